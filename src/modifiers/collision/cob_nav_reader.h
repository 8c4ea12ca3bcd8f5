// The read cursor of a navigation block: little-endian reads bounded by the
// record's entry, with the block's data version. A read past the end reports
// "[COB]ERR0003: navigation block $k<key>: record cut short at <field>"; an
// index past its count reports "[COB]ERR0004: navigation block $k<key>:
// <field> <value> is past its count <count>". After the first fault every
// read gives zeros and every check fails, so a loader can stop at its next
// test of b_Failed.
#pragma once

#include "base/config/cfg_text.h"
#include "modifiers/collision/col_record_reader.h"

struct COB_NavReader : COL_RecordReader {
  COB_NavReader(char* cursor, const char* end, u32 key, u16 version)
      : COL_RecordReader{cursor, end, "[COB]ERR0003", "navigation block", key}, u16_Version(version) {}

  u16 u16_Version;

  // 1 when value < count; otherwise reports the field and fails the block.
  bool b_Index(u32 value, u32 count, const char* field) {
    if (b_Failed) return false;
    if (value < count) return true;
    CFG_Report("[COB]ERR0004: navigation block $k%x: %s %u is past its count %u\n", h_Key, field, value, count);
    b_Failed = true;
    return false;
  }
  // Refuses the block with a fault of its own: "[COB]ERR0005: navigation
  // block $k<key>: <field>: <fault>".
  bool b_Refuse(const char* field, const char* fault) {
    if (!b_Failed) CFG_Report("[COB]ERR0005: navigation block $k%x: %s: %s\n", h_Key, field, fault);
    b_Failed = true;
    return false;
  }
  // 1 when n records of at least `least` bytes each can still follow: a
  // count that cannot fit the bytes left is refused before anything is
  // allocated for it.
  bool b_Room(u64 n, u32 least, const char* field) {
    if (b_Failed) return false;
    if (n * least <= static_cast<u64>(pc_End - pc_Cursor)) return true;
    CFG_Report("%s: %s $k%x: record cut short at %s\n", pc_Tag, pc_What, h_Key, field);
    b_Failed = true;
    return false;
  }
  void Skip(u64 bytes, const char* field) {
    if (!b_Room(bytes, 1, field)) return;
    pc_Cursor += bytes;
  }
  i32 I32(const char* field) { return Read<i32>(field); }
  i16 I16(const char* field) { return Read<i16>(field); }
};
