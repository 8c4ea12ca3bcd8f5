// Writers of the animation records: the ".skl" skeleton record, the ".ik3"
// record, skeleton-model entries (reference table and data) and stored
// control-point curves. Each field is written in its stored order with its
// read mode, so that a writer for a load-stream variant leaves out what such
// a stream does not carry.
#pragma once

#include <cstdint>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "records/record_writer.h"

namespace animtool {

// The common modifier header, short form (8 bytes), or the long form with
// an id and an extra word.
void WriteModifierHeader(rec::Writer& w, uint32_t control, uint16_t version, uint16_t type, bool longForm = false,
                         uint16_t id = 0, uint16_t extra = 0);

struct SklValues {
  uint32_t control = 0xF;
  uint16_t version = 3;  // data version in the header
  uint32_t modelKey = 0;
  rec::Vec3 min = {-1, -1, -1}, max = {1, 1, 1}, centre = {0, 0, 0};  // version >= 2
  uint32_t lodReference = 0;                                         // version >= 3
  std::vector<uint32_t> thresholds;                                  // version >= 3
};
void WriteSkl(rec::Writer& w, const SklValues& v);

struct Ik3Values {
  uint32_t headerControl = 0xF;
  uint32_t rootKey = 0;
  uint32_t endKey = 0;
  uint32_t flags = 0;
  float weight = 1.0f;
};
void WriteIk3(rec::Writer& w, const Ik3Values& v);

struct ModelBoneValues {
  uint16_t flags = 1;       // version >= 2
  uint16_t symmetric = 255;
  uint16_t lod = 0;         // version >= 3
};

struct MorphEntryValues {
  uint16_t channel = 0;
  uint16_t flags = 0;  // bit 0 translation, bit 1 rotation
  rec::Vec3 translation = {0, 0, 0};
  rec::Mat44 rotation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct ModelValues {
  uint32_t version = 9;
  std::vector<ModelBoneValues> bones;
  // version >= 4: written only when hasMorph (else a zero present word).
  bool hasMorph = false;
  std::vector<std::vector<MorphEntryValues>> targets;
  // version >= 7: skipped blocks, each with this many entries.
  std::vector<uint32_t> skippedBlocks;
  // version >= 8.
  std::vector<uint8_t> evaluator;
  std::vector<uint8_t> trailing;  // written when writeTrailing (entries; not streams)
  bool writeTrailing = true;
};
void WriteModelData(rec::Writer& w, const ModelValues& v);

// The model's reference table: {bone object key, 0, channel} per bone.
std::vector<bfw::Ref> ModelRefs(const std::vector<uint32_t>& boneKeys, const std::vector<uint32_t>& channels);

// u32 N, N points, then (N - 2) / 3 joint times for N >= 3.
void WriteCtrlPts(rec::Writer& w, const std::vector<rec::Vec3>& points, const std::vector<float>& times);

}  // namespace animtool
