// Writer of the save-position modifier's record (".sp"): the common
// modifier header (short form: u32 control, u16 data version, u16 engine
// type 37; a data version of 0 stores the body's version first), then the
// object table key (version 2 on), the object list and the save lists, each
// a 64-character name (versions other than 0), an entry count and its
// entries: an object word and a transform of 144 bytes (two 4 x 4 matrices,
// a translation and a flag word). See modifiers/scene/sp_save_positions.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record_writer.h"

namespace wtool {

struct SpEntryValues {
  uint32_t object = 0;             // a key (versions 0 and 1) or a table number
  rec::Vec3 position = {0, 0, 0};  // the rest of the transform the identity
};

struct SpListValues {
  std::string name;  // at most 63 characters
  std::vector<SpEntryValues> entries;
};

struct SpValues {
  uint32_t control = 0xF;
  uint16_t headerVersion = 2;  // 0: the body's version comes first
  uint32_t version = 2;
  uint32_t tableKey = 0;  // version 2 on: a world whose objects the numbers index
  std::vector<uint32_t> objects;
  std::vector<SpListValues> lists;
};

void WriteSp(rec::Writer& w, const SpValues& v);

}  // namespace wtool
