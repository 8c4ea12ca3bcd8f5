/*
 * Serialises five further modifier records and the shape model entry. Each modifier starts with
 * the shared header, whose type number is fixed per writer; the shape model has its own optional
 * marker instead. Fields of later versions are often inserted between older ones rather than
 * appended, so the order of the version checks is part of the format.
 */
#include "anim/animmods_writers.h"

#include "anim/anim_writers.h"

namespace animtool {

void WriteLoo(rec::Writer& w, const LooValues& v) {
  WriteModifierHeader(w, v.headerControl, 0, 16);
  // Fields are packed without padding: restAxis is a single byte, so the floats after it start 13
  // bytes past the header.
  w.U8(v.kind).U8(v.buildMethod).U8(v.aimAxis).U8(v.unused).U32(v.targetKey).U32(v.simple).U8(v.restAxis);
  w.F32(v.limit).F32(v.cone).F32(v.deadZone).F32(v.blend).Vector3(v.offset);
}

void WriteTsr(rec::Writer& w, const TsrValues& v) {
  WriteModifierHeader(w, v.headerControl, v.version, 11);
  w.U32(v.kind);
  // The kind word picks one block. An unlisted kind adds no block, yet the bone keys still follow.
  switch (v.kind) {
    case 0: {
      const TsrChain& c = v.chain;
      w.F32(c.posSpeed);
      // Each direction speed sits beside its position counterpart, so the chain block grows from
      // 17 bytes in version 2 to 25 in version 3 and 37 in version 4.
      if (v.version >= 3) w.F32(c.dirSpeed);
      w.F32(c.lenSpeed).F32(c.posSpeedStep);
      if (v.version >= 3) w.F32(c.dirSpeedStep);
      w.F32(c.lenScale).U8(c.axis);
      if (v.version >= 4) w.F32(c.bend1).F32(c.bend2).F32(c.bendStep);
      break;
    }
    case 1: {
      const TsrRope& r = v.rope;
      w.Vector3(r.gravity).F32(r.segment).F32(r.pushFalloff).F32(r.pushStrength);
      if (v.version >= 5) w.F32(r.damping);
      for (float l : r.limits) w.F32(l);
      for (float f : r.frictions) w.F32(f);
      w.U8(r.axis);
      if (v.version >= 2) w.U8(r.iterations);
      if (v.version >= 6) w.Vector3(r.customAxis);
      break;
    }
    case 2:
      w.U32(static_cast<uint32_t>(v.blend.size()));
      for (const TsrBlendEntry& e : v.blend) w.U8(e.flags).F32(e.position).F32(e.rotation).F32(e.scale);
      w.U32(v.aimBone).U8(v.orientAxis);
      break;
    case 3:
      // The offset depends on a bit of the control word already written in the header, not on the
      // version.
      if ((v.headerControl & 0x80000) != 0) w.Vector3(v.offset);
      break;
    case 4:
      w.U8(v.buildMethod).U8(v.aimAxis).U8(0).U8(0);
      break;
    case 5:
      w.U32(static_cast<uint32_t>(v.springs.size()));
      for (const TsrSpringEntry& e : v.springs) {
        if (v.version >= 7) {
          w.U32(e.flags).I32(e.reference);
          // The distances alternate per axis, below then above, unlike the two separate arrays in
          // the struct.
          for (int a = 0; a < 3; ++a) w.F32(e.below[a]).F32(e.above[a]);
        }
        w.F32(e.stiffness).F32(e.follow[0]).F32(e.follow[1]).F32(e.follow[2]);
      }
      break;
    default:
      break;
  }
  w.U32(static_cast<uint32_t>(v.boneKeys.size()));
  for (uint32_t k : v.boneKeys) w.U32(k);
}

void WriteTbl(rec::Writer& w, const TblValues& v) {
  WriteModifierHeader(w, v.headerControl, 0, 7);
  w.U32(v.groupKey).U32(v.modelKey).U32(v.currentShape).U32(v.skeletonRank);
}

void WriteShapeModel(rec::Writer& w, const ShapeModelValues& v) {
  // The old form counts as version 0 whatever v.version says, which keeps the shape kinds out of
  // it.
  const uint16_t version = v.versioned ? v.version : 0;
  if (v.versioned) w.U16(0xC0DE).U16(version);
  // The shape count is stored in 16 bits, so a model can hold at most 65535 shapes.
  w.U16(static_cast<uint16_t>(v.shapes.size())).U16(v.flags);
  for (const ShapeValues& s : v.shapes) {
    for (int i = 0; i < 16; ++i) w.U32(0, rec::kModeNotIn3);
    if (version >= 1) w.U16(s.kind);
    w.U32(static_cast<uint32_t>(s.entries.size()));
    for (const ShapeEntryValues& e : s.entries) w.U32(e.channel).U32(e.mode).U32(e.object);
  }
}

void WriteLip(rec::Writer& w, uint32_t headerControl) { WriteModifierHeader(w, headerControl, 0, 27); }

void WriteAni(rec::Writer& w, const AniValues& v) {
  WriteModifierHeader(w, v.headerControl, v.version, 14);
  for (uint32_t k : v.skeletalKeys) w.U32(k);
  // These keys go before the rank, so version 3 moves the rank 12 bytes further on than version 2.
  if (v.version >= 3)
    for (uint32_t k : v.plainKeys) w.U32(k);
  w.U32(v.skeletonRank);
  if (v.version >= 2) {
    for (float f : v.floats) w.F32(f);
    for (uint32_t word : v.words) w.U32(word);
  }
}

}  // namespace animtool
