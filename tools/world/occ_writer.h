// Writer of the occluder modifier's record (".occ"): the common modifier
// header (short form: u32 control, u16 data version, u16 engine type 35),
// then for data versions 0 and 1 one box record (min, max, centre, spare
// word), from 2 a u8 corner count and the corners (see
// modifiers/scene/occ_occluder.h).
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace wtool {

struct OccValues {
  uint32_t control = 0xF;
  uint16_t version = 2;
  std::vector<rec::Vec3> corners;  // object space
  rec::Vec3 boxMin = {0, 0, 0};    // versions 0 and 1
  rec::Vec3 boxMax = {0, 0, 0};
};

void WriteOcc(rec::Writer& w, const OccValues& v);

}  // namespace wtool
