#include "math/math_module.h"
