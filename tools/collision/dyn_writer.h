// Writer of the dynamics record ".dyn" (data versions 0 to 3): the common
// header (engine type 21) and the fields in stored order.
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace coltool {

struct DynVolume {
  uint8_t type = 0;  // 0 sphere, 1 box, 2 ellipsoid; others store only type and flags
  uint8_t flags = 0;
  float radius = 1.0f;                                              // sphere
  rec::Vec3 min = {-0.5f, -0.5f, -0.5f}, max = {0.5f, 0.5f, 0.5f};  // box corners (offsets)
  rec::Vec3 radii = {0.5f, 0.5f, 1.0f};                             // ellipsoid
  rec::Vec3 centre = {0, 0, 0};
};

struct DynValues {
  uint32_t control = 0xF;
  uint16_t version = 3;
  uint8_t maxRec = 5;
  float wallCos = 0.5f;
  float maxStep = 0.0f;  // version >= 2
  // Version 3 stores the count; earlier versions exactly one volume (the
  // first). countOverride, when set, is stored in place of the real count.
  std::vector<DynVolume> volumes = {DynVolume{}};
  int64_t countOverride = -1;
};
void WriteDyn(rec::Writer& w, const DynValues& v);

}  // namespace coltool
