/*
 * Writes the dynamics values in stored order, with the version deciding which fields exist and how
 * many volumes follow.
 */
#include "collision/dyn_writer.h"

namespace coltool {

void WriteDyn(rec::Writer& w, const DynValues& v) {
  w.U32(v.control).U16(v.version).U16(21);
  if (v.version >= 1) w.U32(0);  // reserved
  w.U8(v.maxRec);
  for (int i = 0; i < 4; ++i) w.F32(0);  // reserved
  w.F32(v.wallCos);
  if (v.version >= 2) w.F32(v.maxStep);
  w.U32(0).U32(0);  // reserved
  // countOverride changes the stored count but not the loop: 5 with one volume stores 5, then one
  // volume. Before version 3 an empty list writes no volume.
  size_t count = v.volumes.size();
  if (v.version >= 3)
    w.U32(v.countOverride >= 0 ? static_cast<uint32_t>(v.countOverride) : static_cast<uint32_t>(count));
  else
    count = count != 0 ? 1 : 0;
  for (size_t i = 0; i < count; ++i) {
    const DynVolume& z = v.volumes[i];
    w.U8(z.type).U8(z.flags);
    switch (z.type) {
      case 0: w.F32(z.radius).Vector3(z.centre).U32(0); break;
      case 1: w.Vector3(z.min).Vector3(z.max).Vector3(z.centre).U32(0); break;
      case 2: w.Vector3(z.radii).Vector3(z.centre).U32(0); break;
      default: break;
    }
  }
}

}  // namespace coltool
