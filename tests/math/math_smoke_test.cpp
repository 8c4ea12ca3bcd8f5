/*
 * Starts the math module and checks one CRC32 table entry to see that start-up filled the table.
 */
#include <gtest/gtest.h>
#include "math/math_all.h"
TEST(Smoke, Init) { MTH_Init(); EXPECT_EQ(MTH_gau32_CRC32Table[128], 0xEDB88320u); }
