/*
 * Passes once math/math_module.h compiles as a file's first include.
 */
#include "math/math_module.h"

#include <gtest/gtest.h>

TEST(MathModule, Builds) { SUCCEED(); }
