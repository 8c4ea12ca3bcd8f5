// Writer of the level-of-detail resource: a version byte (0: an empty lod;
// 1: six pairs of a f32 view distance and the u32 key of that level's
// visual, 0 for none; any other version is written as the byte alone), and
// of the visual entry around it (kind 2, load flags, a zero stored box and,
// in the bigfile entry, the box word).
#pragma once

#include <cstdint>
#include <vector>

namespace rec {

struct LodRecord {
  uint8_t version = 1;
  float distances[6] = {};
  uint32_t keys[6] = {};
};

std::vector<uint8_t> WriteLod(const LodRecord& record);
// The entry: variant 1 (bigfile) has the box word, 2 and 3 do not.
std::vector<uint8_t> WriteLodEntry(const LodRecord& record, uint16_t loadFlags = 0, uint32_t variant = 1);

}  // namespace rec
