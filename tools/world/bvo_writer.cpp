/*
 * Writes BvoValues in one pass, the version deciding which fields go out.
 */
#include "world/bvo_writer.h"

namespace wtool {

void WriteBvo(rec::Writer& w, const BvoValues& v) {
  w.U32(v.control).U16(v.version).U16(46);
  // The key count is one byte, so at most 255 generator keys can be recorded.
  w.U32(1).U8(v.options).U8(v.options2).U8(0).U8(0).U8(static_cast<uint8_t>(v.generatorKeys.size()));
  for (const uint32_t k : v.generatorKeys) w.U32(k);
  w.F32(v.offsetU).F32(v.offsetV).F32(v.scaleU).F32(v.scaleV).U8(v.fitMode);
  // Version 0 alone has this byte before the viewports.
  if (v.version == 0) w.U8(0);
  w.U8(v.viewports);
  if (v.version >= 1) w.U32(v.syncObject).U32(v.syncRank);
  if (v.version >= 2) w.U8(v.noBackground);
  if (v.version >= 3) {
    w.U32(static_cast<uint32_t>(v.videos.size()));
    for (const uint32_t k : v.videos) w.U32(k);
  }
  if (v.version >= 4) w.U8(v.autoPlay);
}

}  // namespace wtool
