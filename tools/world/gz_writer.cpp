/*
 * Writes a global-zone record in stored order, with the data version choosing the fields.
 */
#include "world/gz_writer.h"

namespace wtool {

void WriteGz(rec::Writer& w, const GzValues& v) {
  w.U32(v.control).U16(v.version).U16(36);
  w.U32(v.zoneType).F32(v.radius).F32(v.length).U32(v.mask);
  if (v.version > 1)
    for (const rec::Vec3& p : v.points) w.Vector3(p);
  if (v.version > 2) w.U32(v.group);
  // Precedes the force settings despite its higher gate: version 4 stores those without an offset.
  if (v.version > 4) w.Vector3(v.offset);
  if (v.version > 3) {
    w.U32(v.forceFlags).U32(v.forceKind).F32(v.rate);
    w.F32(v.strengthLow).F32(v.strengthHigh).F32(v.periodShort).F32(v.periodLong);
  }
  if (v.version == 6) w.F32(0).F32(0).U32(0);
}

}  // namespace wtool
