// Small integer helpers and the CRC-32 of a byte string.
#pragma once

#include "platform/sys/types.h"

// -1 when x < 0, else 1 (0 gives 1).
i32 MTH_i32_Sign(i32 x);
// high when x > high, else low when x < low, else x: the high bound is
// tested first, so (5, 10, 0) gives 0.
i32 MTH_i32_Clamp(i32 x, i32 low, i32 high);
// a when a = b, else a + (r mod |b - a|) with r drawn from the shared
// generator (0 to 32767): the base is always a, so (10, 5) draws 10 to 14.
// |b - a| must fit in a positive i32.
i32 MTH_i32_RandRange(i32 a, i32 b);
// Index (0-31) of the highest set bit; -1 for 0.
i32 MTH_i32_HighestBit(u32 x);
// The standard CRC-32 (reflected, polynomial 0xEDB88320, initial and final
// inversion; the shared sys::u32_Crc32). A negative length measures the
// bytes as a zero-terminated string.
u32 MTH_u32_ComputeCRC32(const void* bytes, i32 length);
// a when t <= 0 or t is not a number, b when t >= 1, else a (1 - t) + b t
// worked in double.
inline f32 MTH_f32_FloatBlend(f32 a, f32 b, f32 t) {
  if (!(t > 0.0f)) return a;
  if (t >= 1.0f) return b;
  return static_cast<f32>(static_cast<f64>(a) * (1.0 - t) + static_cast<f64>(b) * t);
}
