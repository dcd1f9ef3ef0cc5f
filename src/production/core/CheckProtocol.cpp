#include "CheckProtocol.h"
