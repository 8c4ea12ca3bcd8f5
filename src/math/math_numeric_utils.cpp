/*
 * Answers small integer questions by plain comparison or bit counting, and hands random draws,
 * string length and the checksum to shared routines.
 */
#include "math/math_numeric_utils.h"

#include <bit>

#include "base/text/std_string.h"
#include "math/math_records.h"
#include "platform/sys/crc32.h"
#include "platform/sys/random.h"

i32 MTH_i32_Sign(i32 x) { return x < 0 ? -1 : 1; }

i32 MTH_i32_Clamp(i32 x, i32 low, i32 high) {
  if (x > high) return high;
  if (x < low) return low;
  return x;
}

i32 MTH_i32_RandRange(i32 a, i32 b) {
  if (a == b) return a;
  // 64-bit arithmetic: no overflow even outside the callers' range.
  const i64 span = b > a ? static_cast<i64>(b) - a : static_cast<i64>(a) - b;
  // The draw r reaches 32767 at most, so a wider span is not covered in full: (0, 100000) yields 0
  // to 32767.
  return static_cast<i32>(a + sys::i32_Rand() % span);
}

i32 MTH_i32_HighestBit(u32 x) { return x == 0 ? -1 : 31 - std::countl_zero(x); }

u32 MTH_u32_ComputeCRC32(const void* bytes, i32 length) {
  const u32 n = length < 0 ? STD_strlen(static_cast<const char*>(bytes)) : static_cast<u32>(length);
  return sys::u32_Crc32(bytes, n);
}
