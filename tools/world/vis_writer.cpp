/*
 * Writes a visual modifier record as one long sequence of fields, where the data version opens or
 * closes each group. Optional parts such as the lightmap, plane and shadow are preceded by a 1 or
 * 0 word that tells whether they follow. The order of the statements is the stored order, so a new
 * field must go exactly where its version expects it.
 */
#include "world/vis_writer.h"

namespace wtool {

void WriteVis(rec::Writer& w, const VisValues& v) {
  w.U32(v.control).U16(v.version).U16(3);
  const uint16_t n = v.version;
  if (n < 19) return;
  w.U32(v.drawMask).U32(v.visualKey).U32(v.materialKey).U8(v.zOrder);
  if (n >= 30) w.U8(v.renderList);
  w.U8(v.lightByte).U8(v.extra).U32(0, rec::kModeNotIn23);
  w.F32(v.instanceValue).F32(v.cullFactor);
  if (n >= 29) w.U32(v.cullFade);
  w.F32(v.shading1).F32(v.shading2);
  w.U32(v.hasLightmap ? 1 : 0);
  if (v.hasLightmap) w.U32(v.lightmapKey);
  w.F32(0.0f).U32(0, rec::kModeNotIn23).U32(0, rec::kModeNotIn23);
  w.U32(v.hasPlane ? 1 : 0);
  if (v.hasPlane) w.Vector3(v.planePoint).Vector3(v.planeVector).U8(v.planeByte);
  w.U32(v.rliIds[0]).U32(v.rliIds[1]).F32(v.rliFactors[0]).F32(v.rliFactors[1]).F32(v.rliAlpha);
  w.U32(v.shadow ? 1 : 0);
  if (v.shadow) {
    const VisShadowValues& s = v.shadowValues;
    w.U32(10);
    for (const float p : s.params) w.F32(p);
    w.F32(s.intensity).U32(s.textureKey).Vector3(s.centre);
    w.U32(s.flags).U32(s.axisMode).U32(s.colour).U8(s.lightMask);
    w.U32(s.linkKey);
  }
  w.U32(v.instanceFlags).U32(0, rec::kModeNotIn23);
  if (n >= 21) {
    // Sharp-shadow record: version, one word, two more from 2, two more
    // from 4, one more from 5.
    const uint32_t sv = v.sharpShadowVersion;
    // A record of version 5 comes to its version and seven zero words.
    w.U32(sv).U32(0);
    if (sv >= 2) w.U32(0).U32(0);
    if (sv >= 4) w.U32(0).U32(0);
    if (sv >= 5) w.U32(0);
  }
  if (n >= 22) w.U32(v.symmetryMode).F32(v.symmetryDistance);
  if (n >= 23) {
    w.U32(v.colourId);
    // An id of 0xFFFFFFFF ends the colour part right after the id itself.
    if (v.colourId != 0xFFFFFFFF) {
      w.Chars("", 32, rec::kModeNotIn3);
      w.U32(v.colourA);
      if (n >= 24) w.U32(v.colourB);
      w.U32(static_cast<uint32_t>(v.colours.size()));
      for (uint32_t c : v.colours) w.U32(c);
      w.U32(0, rec::kModeNotIn23).U32(0, rec::kModeNotIn23);
    }
  }
  // Picks one of three flag forms; versions below 25 match none of them and store no flags here.
  const bool old = n == 25 || ((n == 26 || n == 27) && v.product);
  if (old) {
    for (uint32_t f : v.oldRliFlags) w.U32(f);
    if (n == 26) w.U32(0);
    // Of the old forms, only version 25 ends here. A product 27 goes on to the extra word, while
    // 26 stores none.
    if (n != 25) return;
  } else if (n >= 26 && n <= 30) {
    for (uint32_t f : v.rliFlagWords) w.U32(f);
  } else if (n >= 31) {
    w.U8(v.rliFlags);
  }
  if (n >= 27) w.U32(v.extraWord);
}

}  // namespace wtool
