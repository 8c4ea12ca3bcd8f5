// Stand-in for the load streams (see loa_stream.h).

#include "base/loa_stream.h"

#include "base/std_memory.h"

u32 LOA_b_IsStreaming() { return 0; }

u32 LOA_u32_Read(char** cursor, u8, const char*) {
  if (!cursor || !*cursor) return 0;
  u32 value;
  STD_memcpy(&value, *cursor, 4);
  *cursor += 4;
  return value;
}
