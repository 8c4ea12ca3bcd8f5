// Writer of the global-zone modifier's record (".gzn"): the common modifier
// header (short form: u32 control, u16 data version, u16 engine type 36),
// then the fields each data version stores (see
// modifiers/scene/gz_global_zone.h): shape always, points from 2, group from
// 3, offset from 5, force settings from 4, three unused words in 6.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace wtool {

struct GzValues {
  uint32_t control = 0xF;
  uint16_t version = 6;
  uint32_t zoneType = 0;
  float radius = 1.0f, length = 2.0f;
  uint32_t mask = 0xFFFFFFFF;
  std::array<rec::Vec3, 4> points{};
  uint32_t group = 0;
  rec::Vec3 offset = {0, 0, 0};
  uint32_t forceFlags = 0, forceKind = 0;
  float rate = 1.0f;
  float strengthLow = -0.1f, strengthHigh = 0.1f;
  float periodShort = 0.5f, periodLong = 1.0f;
};

void WriteGz(rec::Writer& w, const GzValues& v);

}  // namespace wtool
