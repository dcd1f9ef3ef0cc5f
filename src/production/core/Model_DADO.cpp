#include "Model_DADO.h"
