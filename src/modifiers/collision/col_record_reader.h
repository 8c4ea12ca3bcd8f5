// Little-endian reads of a stored record of the collision library, inside
// [cursor, end): the first read past the end reports the record kind, its
// key and the field ("<tag>: <what> $k<key>: record cut short at <field>")
// and fails every later read, which then gives zeros.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/config/cfg_text.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

struct COL_RecordReader {
  char* pc_Cursor;
  const char* pc_End;
  const char* pc_Tag;   // "[COB]ERR0001"
  const char* pc_What;  // "collision map"
  u32 h_Key;
  bool b_Failed = false;

  bool b_Take(void* out, u32 bytes, const char* field) {
    if (b_Failed) return false;
    if (pc_End - pc_Cursor < static_cast<std::ptrdiff_t>(bytes)) {
      CFG_Report("%s: %s $k%x: record cut short at %s\n", pc_Tag, pc_What, h_Key, field);
      b_Failed = true;
      std::memset(out, 0, bytes);
      return false;
    }
    std::memcpy(out, pc_Cursor, bytes);
    pc_Cursor += bytes;
    return true;
  }
  template <class T>
  T Read(const char* field) {
    T v{};
    b_Take(&v, sizeof v, field);
    return v;
  }
  u32 U32(const char* field) { return Read<u32>(field); }
  u16 U16(const char* field) { return Read<u16>(field); }
  u8 U8(const char* field) { return Read<u8>(field); }
  f32 F32(const char* field) { return Read<f32>(field); }
  MTH_tt_Vector3 Vec(const char* field) {
    MTH_tt_Vector3 v{};
    v.x = F32(field);
    v.y = F32(field);
    v.z = F32(field);
    return v;
  }
};
