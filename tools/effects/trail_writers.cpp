/*
 * Serialises one Trail as a fixed-order record: a header, a body chosen by the mode, then the box
 * and material tail. Both functions append to the caller's writer and gate fields on the trail's
 * own version, so a reader must apply the same gates in the same order to stay aligned.
 */
#include "effects/trail_writers.h"

namespace effects {

namespace {

constexpr uint16_t kTrailType = 39;

void WriteTrailMode(rec::Writer& w, const Trail& t) {
  const uint16_t v = t.version;
  switch (t.mode) {
    case 1:
      w.U32(t.rectCapacity).F32(t.rectWidth).F32(t.rectHeight);
      if (v >= 3) w.U32(t.rectFlags);
      if (v >= 6) w.F32(t.rectFade).F32(t.rectLife).U32(t.rectColour);
      break;
    case 2:
      w.U32(t.skidCapacity).F32(t.skidTextureLength).F32(t.skidMinDistance).F32(t.skidWidth);
      if (v >= 3) w.U32(t.skidFlags);
      if (v >= 4) w.U32(t.skidTextureMode);
      if (v >= 5) w.U32(t.alphaCurveKey);
      if (v >= 6) w.U32(t.skidColour);
      if (v >= 11) w.U32(t.widthCurveKey);
      break;
    case 3:
      // Below version 10 the body is empty and the box follows the header directly.
      if (v < 10) break;
      w.U32(t.hasProfile);
      // A zero here ends the body, so points and segments are dropped even when filled.
      if (t.hasProfile == 0) break;
      w.U32(t.kind).Vector3(t.damping).F32(t.gravity).F32(t.minSpacing).Vector3(t.normal);
      for (float r : t.rotation) w.F32(r);
      w.Vector3(t.frameX).Vector3(t.frameY).Vector3(t.frameZ).Vector3(t.frameOrigin);
      w.U16(t.vSteps).U32(t.follow).U32(t.computeNormals).U32(t.perSegment);
      // Both counts come before both arrays; the segment count is first although the points are
      // written first.
      w.U32(t.slices).U32(static_cast<uint32_t>(t.segments.size())).U32(static_cast<uint32_t>(t.points.size()));
      for (const TrailProfilePoint& p : t.points) {
        w.Vector3(p.position).Vector3(p.velocity).Vector3(p.velocityJitter).Vector3(p.positionJitter);
        w.Vector3(p.acceleration).F32(p.floor).U32(p.colour).U32(p.extra);
      }
      for (const TrailProfileSegment& s : t.segments) w.U32(s.first).U32(s.second).F32(s.u0).F32(s.u1);
      break;
    case 4:
      if (v < 8) break;
      w.U32(t.ribbonFlags).F32(t.period).U32(t.exponent).U32(static_cast<uint32_t>(t.ribbons.size()));
      w.U32(t.widthMode).U32(t.ribbonColour);
      for (const TrailRibbon& r : t.ribbons) {
        w.U32(r.bone).F32(r.length);
        if (v >= 9) w.Vector3(r.offset).Vector3(r.direction);
      }
      break;
    default: break;
  }
}

}  // namespace

void WriteTrail(rec::Writer& w, const Trail& t) {
  const uint16_t v = t.version;
  w.U32(t.control).U16(v).U16(kTrailType);
  // At version 2, mode 4 is stored as 3, while WriteTrailMode still switches on the unshifted 4.
  w.U32(v < 3 ? t.mode - 1 : t.mode);
  if (v >= 2) w.U16(t.materialIndex).U8(t.sortLayer);
  if (v >= 12) w.U8(t.viewIndex);
  if (v >= 7) w.U32(t.drawMask);
  WriteTrailMode(w, t);
  w.Vector3(t.boxMin).Vector3(t.boxMax).Vector3(t.boxCentre).U32(0);
  w.U32(t.materialKey);
  if (v < 3) w.U32(0);
}

}  // namespace effects
