// Writer of the symmetry record of a visual instance: u32 enabled word, then
// the f32 height of the mirror plane.
#pragma once

#include <cstdint>
#include <vector>

namespace rec {

struct SymmetryRecord {
  uint32_t enabled = 0;
  float planeHeight = 0.0f;
};

std::vector<uint8_t> WriteSymmetry(const SymmetryRecord& record);

}  // namespace rec
