#include "BenchLink.h"
