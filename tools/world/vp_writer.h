// Writer of the viewpoint modifier's record (".vp"): the common modifier
// header (short form: u32 control, u16 data version, u16 engine type 24;
// a data version of 0 stores the body's version first), then the body of
// that version, the object slots and the list value (see
// modifiers/scene/vp_viewpoint.h). Skipped words are written as 0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace wtool {

struct VpValues {
  uint32_t control = 0xF;
  uint16_t headerVersion = 8;          // 0: the body's version comes first
  uint32_t version = 8;                // the body's
  uint32_t width = 128, height = 128;  // versions below 7
  float focal = 1.2f;
  uint32_t tag = 1;
  uint32_t flags = 0;
  uint32_t textureKey = 0;
  uint32_t kind = 0;
  uint32_t listMode = 0;  // version 3 on
  std::array<uint32_t, 4> params = {};
  std::vector<uint32_t> objects;  // keys
  uint32_t listValue = 0xFFFFFFFF;
};

void WriteVp(rec::Writer& w, const VpValues& v);

}  // namespace wtool
