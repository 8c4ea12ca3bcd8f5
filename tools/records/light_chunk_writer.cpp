/*
 * Builds a light chunk from a LightRecord in three steps: a header whose form depends on the
 * version, common fields, then the parameters of the kind. Versions 0 to 2 finish inside Write
 * with a short parameter list of their own, while later ones pass through Params. The version and
 * kind alone, plus mode and withInner for some kinds, decide which fields are stored; the rest of
 * the record is ignored.
 */
#include "records/light_chunk_writer.h"

#include "records/record_writer.h"

namespace rec {

namespace {

// Reached only for versions 3 to 17, so the version tests here need not consider older layouts. A
// kind without a case adds nothing.
void Params(Writer& w, const LightRecord& l) {
  const uint32_t v = l.version;
  switch (l.kind) {
    case 0:
    case 1:
    case 8:
    case 3: w.F32(l.nearRadius).F32(l.range); break;
    case 4:
      w.F32(l.nearRadius).F32(l.range).F32(l.innerAngle).F32(l.outerAngle);
      if (v >= 9)
        for (float f : l.three) w.F32(f);
      break;
    case 5:
      w.Vector3(l.vector).Vector3(l.halfExtents);
      if (v >= 10)
        for (float f : l.three) w.F32(f);
      break;
    case 6:
      w.Vector3(l.vector).Vector3(l.halfExtents).F32(l.value1).Vector3(l.vector2).F32(l.value2).U32(l.word);
      if (v >= 6)
        for (float f : l.four) w.F32(f);
      break;
    case 7:
      w.F32(l.nearRadius).F32(l.range).F32(l.value1).Vector3(l.vector).F32(l.value2).U32(l.word);
      if (v >= 6)
        for (float f : l.four) w.F32(f);
      break;
    case 9:
      // The sun's parameters grow from 8 bytes in version 3 to 8 + 2 + 24 + 4 + 120 = 158 from
      // version 15.
      w.F32(l.sunValues[0]).F32(l.sunValues[1]);
      if (v >= 4) w.U8(l.sunByte1).U8(l.sunByte2);
      if (v >= 5) w.Vector3(l.boxMin).Vector3(l.boxMax);
      if (v >= 12) w.F32(l.sunValue);
      if (v >= 15)
        for (float f : l.sunGroups) w.F32(f);
      break;
    case 10:
      // Before version 14 no mode is stored, so the radius is written even when l.mode asks for a
      // box.
      if (v < 14) {
        w.F32(l.radius);
      } else {
        w.U32(l.mode);
        if (l.mode != 0)
          w.Vector3(l.boxMin).Vector3(l.boxMax);
        else
          w.F32(l.radius);
      }
      w.F32(l.topOffset).F32(l.bottomOffset);
      break;
    case 11:
      w.U32(l.withInner).U32(l.mode);
      if (l.mode != 0)
        w.Vector3(l.boxMin).Vector3(l.boxMax);
      else
        w.F32(l.radius);
      // The inner volume has no mode of its own: it takes the outer one's shape, a box of 24 bytes
      // or a radius of 4.
      if (l.withInner != 0) {
        if (l.mode != 0)
          w.Vector3(l.innerMin).Vector3(l.innerMax);
        else
          w.F32(l.innerRadius);
      }
      w.U8(l.modifierChannels);
      if (l.withInner != 0) w.U8(l.modifierFlags);
      break;
    case 12:
      w.F32(l.nearRadius).F32(l.range);
      for (uint32_t c : l.colours) w.U32(c);
      break;
    case 13:
      for (uint32_t c : l.colours) w.U32(c);
      break;
    default: break;
  }
}

}  // namespace

std::vector<uint8_t> LightChunkWriter::Write(const LightRecord& l) {
  const uint32_t v = l.version;
  if (v > 17) return {};
  Writer w;
  // Version 0 puts the kind in a whole word; version 17 gives the header 0x56000011 and a separate
  // kind byte.
  if (v == 0)
    w.U32(l.kind);
  else
    w.U32(0x56000000u | v).U8(l.kind);
  w.U8(l.role).U8(l.channels).U8(l.noSectorRegistration).U8(l.fourth).U32(l.flags).U32(l.colour).F32(l.intensity);
  if (v >= 17) w.U32(l.curveKey);
  // Here a spot light stores its radii and angles only from version 1, and kinds not named below
  // end after the intensity.
  if (v <= 2) {
    if (v == 2) w.U16(0).U16(0);
    if (l.kind == 0 || l.kind == 1 || l.kind == 8 || l.kind == 3) w.F32(l.nearRadius).F32(l.range);
    if (v >= 1 && l.kind == 4) w.F32(l.nearRadius).F32(l.range).F32(l.innerAngle).F32(l.outerAngle);
    return w.take();
  }
  if (v <= 7) w.U16(l.oldFlags);
  // Four zero bytes before version 16, three from then on.
  for (uint32_t i = 0; i < (v < 16 ? 4u : 3u); ++i) w.U8(0);
  if (v >= 11) w.U32(l.renderMask);
  if (v >= 9) w.U32(0).U32(0);
  Params(w, l);
  return w.take();
}

}  // namespace rec
