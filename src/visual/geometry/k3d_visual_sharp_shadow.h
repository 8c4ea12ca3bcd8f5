// The sharp-shadow data of a visual instance: one word, kept empty. Its
// stored record is read and dropped.
#pragma once

#include "platform/sys/types.h"

class K3D_SharpShadowInstanceData {
 public:
  static constexpr u32 kNewestVersion = 5;

  // Reads the record at the cursor (`remaining` bytes): u32 version, one
  // u32, two more from version 2, two more from version 4 and one more from
  // version 5, all dropped. 1 with the cursor past the record. A version
  // above 5 is refused with "[K3D]FAT0014 ... too recent", a record cut
  // short with "[K3D]ERR0124"; both set the cursor to null (the caller
  // abandons its load) and answer 0.
  u32 Load(u8*& cursor, u32 remaining);
  // The number of bytes a record of that version takes.
  static u32 u32_GetStoredSize(u32 version);

  u32 mu32_Word = 0;
};
