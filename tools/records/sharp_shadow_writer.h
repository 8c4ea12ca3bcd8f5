// Writer of the sharp-shadow record of a visual instance, versions 0 to 5
// (a later version is written with the layout of 5): u32 version, one u32,
// two more from version 2, two more from 4, one more from 5.
#pragma once

#include <cstdint>
#include <vector>

namespace rec {

struct SharpShadowRecord {
  uint32_t version = 5;
  uint32_t words[6] = {};  // as many as the version stores, in order
};

std::vector<uint8_t> WriteSharpShadow(const SharpShadowRecord& record);

}  // namespace rec
