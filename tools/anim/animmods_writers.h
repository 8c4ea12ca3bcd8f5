// Writers of the look-at (".loo"), flexible-bone (".tsr"), bone-table
// (".tbl"), lips (".lip") and animation (".ani") records, each field in its
// stored order after the common modifier header.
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

// ".tsr": the kind word, the kind block by data version (kinds 0 chain,
// 1 rope, 2 blend, 3 follow, 4 aim, 5 springs; other kinds none), then the
// bone keys.
struct TsrChain {
  float posSpeed = 0, dirSpeed = 0, lenSpeed = 0, posSpeedStep = 0, dirSpeedStep = 0, lenScale = 1;
  uint8_t axis = 0;
  float bend1 = 0, bend2 = 0, bendStep = 0;  // version >= 4
};
struct TsrRope {
  rec::Vec3 gravity = {0, 0, -10};
  float segment = 1, pushFalloff = 0, pushStrength = 0;
  float damping = 1;                    // version >= 5
  float limits[3] = {-1e6f, -1e6f, -1e6f};
  float frictions[3] = {1, 1, 1};
  uint8_t axis = 0;
  uint8_t iterations = 10;              // version >= 2
  rec::Vec3 customAxis = {0, 0, 1};     // version >= 6
};
struct TsrBlendEntry {
  uint8_t flags = 7;
  float position = 1, rotation = 1, scale = 1;
};
struct TsrSpringEntry {
  uint32_t flags = 0;                   // version >= 7 (with reference and distances)
  int32_t reference = -1;
  float below[3] = {0, 0, 0}, above[3] = {0, 0, 0};
  float stiffness = 1;
  float follow[3] = {1, 1, 1};
};
struct TsrValues {
  uint32_t headerControl = 0xF;
  uint16_t version = 7;
  uint32_t kind = 0;
  TsrChain chain;
  TsrRope rope;
  std::vector<TsrBlendEntry> blend;
  uint32_t aimBone = 0;
  uint8_t orientAxis = 0;
  rec::Vec3 offset = {0, 0, 0};         // follow, written with header flag 0x80000
  uint8_t buildMethod = 0, aimAxis = 0;
  std::vector<TsrSpringEntry> springs;
  std::vector<uint32_t> boneKeys;
};
void WriteTsr(rec::Writer& w, const TsrValues& v);

// ".tbl": group key, shape model key, current shape, skeleton rank.
struct TblValues {
  uint32_t headerControl = 0xF;
  uint32_t groupKey = 0, modelKey = 0, currentShape = 0, skeletonRank = 0;
};
void WriteTbl(rec::Writer& w, const TblValues& v);

// A shape model entry: versioned (marker 0xC0DE, format, count) or the old
// form (count first, format 0); each shape 64 skipped bytes, its kind from
// format 1, its entries {channel, mode, object}.
struct ShapeEntryValues {
  uint32_t channel = 0, mode = 0, object = 0;
};
struct ShapeValues {
  uint16_t kind = 0;
  std::vector<ShapeEntryValues> entries;
};
struct ShapeModelValues {
  bool versioned = true;
  uint16_t version = 3;
  uint16_t flags = 0;
  std::vector<ShapeValues> shapes;
};
void WriteShapeModel(rec::Writer& w, const ShapeModelValues& v);

// ".lip": the common header only.
void WriteLip(rec::Writer& w, uint32_t headerControl = 0xF);

// ".ani": three skeletal list keys, from data version 3 three plain list
// keys, the skeleton rank, from data version 2 five floats and four words.
// Options in the header's control word: 0x10000 translation, 0x20000
// rotation and 0x40000 scale of the magic box move the object, 0x80000 plays
// the skeleton without the translations of channels past 1.
struct AniValues {
  uint32_t headerControl = 0xF;
  uint16_t version = 3;
  uint32_t skeletalKeys[3] = {0, 0, 0};
  uint32_t plainKeys[3] = {0, 0, 0};
  uint32_t skeletonRank = 0;
  float floats[5] = {0, 0, 0, 0, 0};
  uint32_t words[4] = {0, 0, 0, 0};
};
void WriteAni(rec::Writer& w, const AniValues& v);

}  // namespace animtool
