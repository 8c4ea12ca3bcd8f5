/*
 * Turns geometry modifiers into byte records. Each Write function appends the type id and then the
 * fields to a local Writer in stored order, with the version, where it matters, deciding which
 * fields follow, and returns the bytes through take(). AppendModifier joins finished records into
 * a mesh's list. No record stores its own length, so its end can only be worked out from its
 * fields, and one field too many or too few shifts everything after it.
 */
#include "records/gom_writer.h"

namespace rec {

std::vector<uint8_t> WritePlaceholderModifier(uint32_t typeId) {
  Writer w;
  w.U32(typeId);
  // Only id 11 gets a body, 4 + 1 + 4 + 16 = 25 zero bytes; any other id is written alone,
  // unchecked.
  if (typeId == 11) w.U32(0).U8(0).U32(0).F32(0).F32(0).F32(0).F32(0);
  return w.take();
}

std::vector<uint8_t> WriteSkinModifier(const SkinRecord& skin, uint32_t variant) {
  Writer w(variant);
  w.U32(2).U32(skin.version).U32(skin.flags).U8(0, kModeNotIn23).U8(skin.bonesPerVertex);
  // The count is cut to 16 bits, so it matches the lists that follow only up to 65535 of them.
  w.U16(static_cast<uint16_t>(skin.lists.size()));
  for (const SkinList& list : skin.lists) {
    w.U16(list.bone).U16(static_cast<uint16_t>(list.weights.size())).Matrix44(list.reference);
    for (const SkinWeight& weight : list.weights) w.F32(weight.weight).U16(weight.vertex);
  }
  // Versions up to 5 store no tolerances, version 6 stores one float and version 7 five, the
  // stitch tolerance being three of them.
  if (skin.version <= 7) {
    if (skin.version >= 6) w.F32(skin.stitchTolerance);
    if (skin.version == 7)
      w.F32(skin.stitchTolerance).F32(skin.stitchTolerance).F32(skin.weightThreshold).F32(skin.mergeTolerance);
  } else {
    if (skin.version >= 9)
      for (uint8_t bias : skin.shadowBias) w.U8(bias);
    w.U8(skin.levelCount);
    // Version 9 with levelCount 1 stores the byte 1 and still four levels; version 10 stores just
    // the one. Levels beyond this number are dropped, and missing ones are filled from SkinLevel's
    // defaults.
    const size_t stored = skin.version < 10 ? 4 : skin.levelCount;
    for (size_t i = 0; i < stored; ++i) {
      const SkinLevel level = i < skin.levels.size() ? skin.levels[i] : SkinLevel{};
      w.F32(level.stitchTolerance)
          .F32(level.weightThreshold)
          .F32(level.mergeTolerance)
          .U32(level.flags)
          .F32(level.distance);
    }
  }
  w.U32(0, kModeNotIn23).U32(skin.matrixCount);
  // The blocks carry a mode and the count above does not, so variants 2 and 3 keep matrixCount but
  // store no blocks.
  for (uint32_t i = 0; i < skin.matrixCount; ++i) w.Matrix44(Mat44{}, kModeNotIn23);
  return w.take();
}

std::vector<uint8_t> WriteMorphModifier(const MorphRecord& morph, uint32_t variant) {
  Writer w(variant);
  w.U32(3).U32(morph.version).U32(morph.flags).U32(morph.pointCount).U32(static_cast<uint32_t>(morph.targets.size()));
  if (morph.version <= 1) w.U32(morph.retiredCount);
  for (const MorphTarget& t : morph.targets) {
    if (morph.version >= 3) w.U32(0, kModeNotIn3);
    if (morph.version >= 1) w.U32(t.kind);
    // Version 0 has no kind field, so there a target is written in the plain form even when its
    // kind is not 0.
    if (morph.version >= 1 && t.kind != 0) {
      for (uint32_t s : t.subTargets) w.U32(s);
      for (float f : t.factors) w.F32(f);
      w.Chars(t.name, 64, kModeNotIn3);
      continue;
    }
    // This one count, taken from indices, covers both arrays, so offsets must have the same number
    // of elements.
    w.U32(static_cast<uint32_t>(t.indices.size())).Chars(t.name, 64, kModeNotIn3);
    w.U32Array(t.indices).Vector3Array(t.offsets);
  }
  if (morph.version <= 1)
    for (uint32_t r = 0; r < morph.retiredCount; ++r) {
      // In variant 1 a retired record takes 4 + 64 + 4 * (48 + 4 + 4) = 292 bytes.
      w.F32(0).Chars("", 64, kModeNotIn3);
      for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 12; ++i) w.U32(0);
        w.F32(0).U32(0, kModeNotIn23);
      }
    }
  return w.take();
}

std::vector<uint8_t> WriteSinusModifier(const SinusRecord& sinus) {
  Writer w;
  w.U32(0).U32(sinus.version).U32(sinus.flags).F32(sinus.speed[0]).F32(sinus.amplitude[0]).F32(sinus.frequency[0]);
  if (sinus.version == 0) return w.take();
  w.F32(sinus.speed[1]).F32(sinus.amplitude[1]).F32(sinus.frequency[1]);
  w.F32(sinus.speed[2]).F32(sinus.amplitude[2]).F32(sinus.frequency[2]);
  w.F32(sinus.phase[0]).F32(sinus.phase[1]).F32(sinus.phase[2]);
  // The record grows from 60 bytes in version 1 to 96 in version 2 and 97 in version 3; the fourth
  // key per axis makes it 109 in version 4.
  if (sinus.version >= 2)
    for (const auto& axis : sinus.curves) {
      w.U32(axis[0]).U32(axis[1]).U32(axis[2]);
      if (sinus.version >= 4) w.U32(axis[3]);
    }
  if (sinus.version >= 3) w.U8(sinus.colorSource);
  return w.take();
}

std::vector<uint8_t> WriteSpringModifier(const SpringRecord& spring) {
  Writer w;
  w.U32(5).U32(spring.version).U32(spring.flags).U32(spring.iterations);
  if (spring.version > 2) w.U32(spring.zoneGroup).U32(spring.zoneInclude).U32(spring.zoneExclude);
  w.Vector3(spring.gravity).Vector3(spring.wind);
  w.F32(spring.springDamping).F32(spring.springStiffness).F32(spring.damping).F32(spring.windAmplitude);
  w.F32(spring.inertia);
  // Between inertia and the weight count lie no words in version 0, one in version 1 and two from
  // version 2.
  if (spring.version >= 1) w.F32(spring.shapeStiffness);
  if (spring.version > 1) w.U32(spring.skipped);
  w.U32(static_cast<uint32_t>(spring.weights.size()));
  for (float weight : spring.weights) w.F32(weight);
  w.U32(static_cast<uint32_t>(spring.springs.size()));
  for (const SpringLink& link : spring.springs) w.U32(link.a).U32(link.b).F32(link.rest);
  return w.take();
}

std::vector<uint8_t> WriteLatticeModifier(const LatticeRecord& lattice) {
  Writer w;
  w.U32(6).U32(lattice.version).U32(lattice.flags);
  if (lattice.version == 0) return w.take();
  w.U32(lattice.size[0]).U32(lattice.size[1]).U32(lattice.size[2]);
  w.F32(lattice.max[0]).F32(lattice.max[1]).F32(lattice.max[2]).F32(lattice.min[0]).F32(lattice.min[1]).F32(lattice.min[2]);
  // The sizes above tell a reader how many points to expect: the default 3, 3, 3 calls for 27.
  w.Vector3Array(lattice.points);
  return w.take();
}

std::vector<uint8_t> WriteFurModifier(const FurRecord& fur) {
  Writer w;
  w.U32(10).U32(fur.version).U32(fur.flags).U32(fur.maxShells).F32(fur.shellLength);
  w.F32(fur.spare[0]).F32(fur.spare[1]).F32(fur.nearDistance).F32(fur.farDistance);
  return w.take();
}

std::vector<uint8_t> WriteBodilessModifier(uint32_t typeId) {
  Writer w;
  w.U32(typeId);
  return w.take();
}

// Records are stored in the order of the calls, with nothing between them. The record must not be
// mesh.modifierRecords itself, as a vector cannot insert a range of its own elements.
void AppendModifier(MeshRecord& mesh, const std::vector<uint8_t>& record) {
  mesh.modifierRecords.insert(mesh.modifierRecords.end(), record.begin(), record.end());
}

}  // namespace rec
