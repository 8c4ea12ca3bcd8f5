/*
 * Serialises skeleton, model and curve records field by field into a rec::Writer. The two modifier
 * records open with WriteModifierHeader, while model data and control points begin directly with
 * their own words. The version in each value struct decides which fields go out, so a value set
 * for a later version is silently dropped in an earlier one.
 */
#include "anim/anim_writers.h"

namespace animtool {

void WriteModifierHeader(rec::Writer& w, uint32_t control, uint16_t version, uint16_t type, bool longForm, uint16_t id,
                         uint16_t extra) {
  // The long form puts 0xFFFF where the short form has its type, then the real type, so a short
  // header must not use 0xFFFF as its type.
  w.U32(control).U16(version).U16(longForm ? 0xFFFF : type);
  if (!longForm) return;
  w.U16(type).U16(id).U16(extra);
  if (extra >= 1) w.U16(0, rec::kModeNotIn23).U32(0, rec::kModeNotIn23);
}

void WriteSkl(rec::Writer& w, const SklValues& v) {
  WriteModifierHeader(w, v.control, v.version, 6);
  w.U32(v.modelKey);
  if (v.version >= 2) w.Vector3(v.min).Vector3(v.max).Vector3(v.centre).U32(0, rec::kModeNotIn23);
  if (v.version >= 3) {
    w.U32(v.lodReference).U32(static_cast<uint32_t>(v.thresholds.size()));
    for (uint32_t t : v.thresholds) w.U32(t);
  }
}

void WriteIk3(rec::Writer& w, const Ik3Values& v) {
  WriteModifierHeader(w, v.headerControl, 0, 12);
  w.U32(v.rootKey).U32(v.endKey).U32(v.flags).F32(v.weight);
}

void WriteModelData(rec::Writer& w, const ModelValues& v) {
  w.U32(v.version).U32(static_cast<uint32_t>(v.bones.size()));
  for (const ModelBoneValues& b : v.bones) {
    if (v.version >= 2) w.U16(b.flags);
    w.U16(b.symmetric);
    if (v.version >= 3) w.U16(b.lod);
    // Exactly version 3 carries this zero word: a bone takes 8 bytes in version 3 but 6 in version
    // 4.
    if (v.version == 3) w.U16(0);
    if (v.version >= 6) w.Vector3({0.5f, 0.25f, 0.125f}, rec::kModeNotIn23);
    if (v.version >= 9) w.F32(2.0f, rec::kModeNotIn23);
  }
  if (v.version >= 4) {
    w.U32(v.hasMorph ? 1 : 0);
    if (v.hasMorph) {
      w.U32(static_cast<uint32_t>(v.targets.size()));
      for (const auto& target : v.targets) {
        w.U32(static_cast<uint32_t>(target.size()));
        for (const MorphEntryValues& e : target) {
          w.U16(e.channel).U16(e.flags);
          // The flags precede the parts they announce; with neither bit set the entry ends after
          // its two 16-bit words.
          if (e.flags & 1) w.Vector3(e.translation);
          if (e.flags & 2) w.Matrix44(e.rotation);
        }
        w.Bytes(std::vector<uint8_t>(64, 0xEE), rec::kModeNotIn3);
      }
    }
  }
  if (v.version >= 7) {
    w.U32(static_cast<uint32_t>(v.skippedBlocks.size()));
    for (uint32_t j : v.skippedBlocks) {
      w.Bytes(std::vector<uint8_t>(64, 0x11), rec::kModeNotIn23).U32(7, rec::kModeNotIn23).U32(j);
      // Where the tagged fields are left out, only the count j remains of a block.
      for (uint32_t e = 0; e < j; ++e) w.U32(1, rec::kModeNotIn23).U32(2, rec::kModeNotIn23).F32(3, rec::kModeNotIn23);
    }
  }
  if (v.version >= 8) {
    w.U32(static_cast<uint32_t>(v.evaluator.size())).Bytes(v.evaluator);
    if (v.writeTrailing) w.U32(static_cast<uint32_t>(v.trailing.size()), rec::kModeNotIn23).Bytes(v.trailing, rec::kModeNotIn23);
  }
}

std::vector<bfw::Ref> ModelRefs(const std::vector<uint32_t>& boneKeys, const std::vector<uint32_t>& channels) {
  std::vector<bfw::Ref> refs;
  // Pairs by position, so channels needs at least as many elements as boneKeys.
  for (size_t i = 0; i < boneKeys.size(); ++i) refs.push_back({boneKeys[i], 0, channels[i]});
  return refs;
}

// The number of times is not stored, so it must follow from the point count: 7 points take (7 - 2)
// / 3 = 1 time.
void WriteCtrlPts(rec::Writer& w, const std::vector<rec::Vec3>& points, const std::vector<float>& times) {
  w.U32(static_cast<uint32_t>(points.size())).Vector3Array(points);
  for (float t : times) w.F32(t);
}

}  // namespace animtool
