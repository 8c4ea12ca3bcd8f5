/*
 * Writes the water record as one flat run of fields; the arrays have fixed sizes, so no counts are
 * stored and only the version changes the length.
 */
#include "world/wtr_writer.h"

namespace wtool {

void WriteWtr(rec::Writer& w, const WtrValues& v) {
  w.U32(v.control).U16(v.version).U16(38);
  w.F32(v.waterLevel);
  for (const float f : v.waves) w.F32(f);
  w.F32(v.octaveScale).F32(v.octaveAmp);
  if (v.version >= 10) w.F32(v.pair[0]).F32(v.pair[1]);
  for (const float f : v.foam) w.F32(f);
  w.U32(v.simExponent).U32(v.gridExponent);
  for (const auto& c : v.colours)
    for (const float f : c) w.F32(f);
  w.F32(v.farFactor);
  for (const uint32_t k : v.textures) w.U32(k);
}

}  // namespace wtool
