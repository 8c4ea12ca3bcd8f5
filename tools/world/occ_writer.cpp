/*
 * Writes an occluder record in the box or the corner layout, chosen by version.
 */
#include "world/occ_writer.h"

namespace wtool {

void WriteOcc(rec::Writer& w, const OccValues& v) {
  w.U32(v.control).U16(v.version).U16(35);
  if (v.version < 2) {
    rec::Vec3 centre;
    for (size_t i = 0; i < 3; ++i) centre[i] = (v.boxMin[i] + v.boxMax[i]) / 2;
    w.Vector3(v.boxMin).Vector3(v.boxMax).Vector3(centre).U32(0, rec::kModeNotIn23);
    return;
  }
  // The count takes one byte, so at most 255 corners fit.
  w.U8(static_cast<uint8_t>(v.corners.size()));
  for (const rec::Vec3& c : v.corners) w.Vector3(c);
}

}  // namespace wtool
