/*
 * Writes a viewpoint record, whose settings block exists only up to version 8.
 */
#include "world/vp_writer.h"

namespace wtool {

void WriteVp(rec::Writer& w, const VpValues& v) {
  w.U32(v.control).U16(v.headerVersion).U16(24);
  if (v.headerVersion == 0) w.U32(v.version);
  const uint32_t n = v.version;
  if (n <= 8) {
    // Versions 7 and 8 store no width or height.
    if (n < 7) w.U32(v.width).U32(v.height);
    if (n >= 4 && n <= 6) w.U32(0).U32(0);
    w.F32(v.focal).U32(v.tag).U32(v.flags).U32(v.textureKey);
    if (n == 1 || n == 5) w.U32(0);
    w.U32(v.kind);
    if (n >= 3) w.U32(v.listMode);
    for (const uint32_t p : v.params) w.U32(p);
    if (n >= 7) w.U16(0, rec::kModeNotIn23).U16(0, rec::kModeNotIn23);
  }
  // Versions above 8 come straight here from the header, so they hold just the object keys and the
  // list value.
  w.U32(static_cast<uint32_t>(v.objects.size()));
  for (const uint32_t k : v.objects) w.U32(k);
  w.U32(v.listValue);
}

}  // namespace wtool
