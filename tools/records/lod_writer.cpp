/*
 * Writes a level-of-detail chunk, 49 bytes for version 1 and a lone version byte otherwise, and
 * can wrap it in a visual entry.
 */
#include "records/lod_writer.h"

#include "records/record_writer.h"

namespace rec {

std::vector<uint8_t> WriteLod(const LodRecord& r) {
  // The braces make a one-element vector holding the version, not a vector of that size.
  std::vector<uint8_t> b{r.version};
  if (r.version != 1) return b;
  for (uint32_t i = 0; i < 6; ++i) {
    AppendF32(b, r.distances[i]);
    AppendU32(b, r.keys[i]);
  }
  return b;
}

std::vector<uint8_t> WriteLodEntry(const LodRecord& record, uint16_t loadFlags, uint32_t variant) {
  std::vector<uint8_t> b;
  AppendU32(b, 2);
  b.push_back(static_cast<uint8_t>(loadFlags));
  b.push_back(static_cast<uint8_t>(loadFlags >> 8));
  // The zero run is four bytes longer in variant 1, so the chunk starts at byte 46 there and at 42
  // otherwise.
  b.insert(b.end(), variant < 2 ? 40 : 36, 0);
  const std::vector<uint8_t> chunk = WriteLod(record);
  b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

}  // namespace rec
