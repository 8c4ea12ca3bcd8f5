// Writers of the look-at (".loo"), flexible-bone (".tsr"), bone-table
// (".tbl") and lips (".lip") records, each field in its stored order after
// the common modifier header.
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace animtool {

struct LooValues {
  uint32_t headerControl = 0xF;
  uint8_t kind = 1;
  uint8_t buildMethod = 0;
  uint8_t aimAxis = 0;
  uint8_t unused = 0;
  uint32_t targetKey = 0;
  uint32_t simple = 1;
  uint8_t restAxis = 0;
  float limit = 0, cone = 0, deadZone = 0;  // radians
  float blend = 1.0f;
  rec::Vec3 offset = {0, 0, 0};
};
void WriteLoo(rec::Writer& w, const LooValues& v);

}  // namespace animtool
