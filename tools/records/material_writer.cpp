#include "records/material_writer.h"

namespace rec {

void WriteMaterial(Writer& w, const MaterialRecord& m) {
  w.U16(m.flags).U16(m.marker).U16(m.version).U16(static_cast<uint16_t>(m.subs.size()));
  for (const MaterialSub& s : m.subs) {
    w.U32(s.value).U16(s.flags).F32(s.factor).U32(s.seed).U16(static_cast<uint16_t>(s.templates.size()));
    for (const MaterialTemplate& t : s.templates) {
      w.Chars(t.className, 64);
      w.U32(t.mode).U32(t.textureKey).U32(t.colour);
    }
    w.Bytes(std::vector<uint8_t>(64, 0), kModeNotIn3);
  }
}

}  // namespace rec
