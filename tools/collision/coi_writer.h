// Writers of the collision-map records: the ".coi" record (data versions 1
// to 4 and 25 to 27, with an empty navigation block) and game-material
// library entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record_writer.h"

namespace coltool {

struct CoiValues {
  uint32_t control = 0xF;  // header control word (from version 27 its bits 0x700000 are kept)
  uint16_t version = 27;   // 1 to 4 or 25 to 27
  uint32_t geometryKey = 0;
  bool capsule = false;  // version >= 25
  float radius = 0, height = 0;
  rec::Vec3 centre = {0, 0, 0};
  uint32_t capsuleIds[2] = {0, 0};
  uint32_t primaryKey = 0;
  uint32_t secondaryKey = 0;  // version >= 3
  uint16_t type = 0;          // version >= 2
  uint16_t secondType = 0;
  // Version 4 on: the navigation block's bytes (nav_writer.h); empty: a
  // block without navigation data.
  std::vector<uint8_t> navBlock;
};
// The common header (engine type 20) and the record, then for version 4 and
// later the navigation block: the bytes given, else one without navigation
// value, layers, zones or routing table.
void WriteCoi(rec::Writer& w, const CoiValues& v);

struct GameMaterialValues {
  uint32_t id = 0, sound = 0, param1 = 0, param2 = 0, flags = 0;
  float factors[5] = {0, 0, 0, 0, 0};
  rec::Vec3 vector = {0, 0, 0};
  uint32_t words[3] = {0, 0, 0};
  float factorA = 1.0f, factorB = 0.0f;  // the factor and the offset
  std::string name;                       // at most 64 characters, not read back
};
// A library entry: count, version, then the records (156 bytes each: id,
// factor, offset, two unused floats, sound, parameters, flags, an unused
// word, the values, vector and words, the name and two unused words), which
// must be sorted by ascending id.
void WriteGameMaterialLibrary(rec::Writer& w, const std::vector<GameMaterialValues>& materials, uint32_t version = 1);

}  // namespace coltool
