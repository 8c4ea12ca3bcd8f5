#include "records/material_writer.h"

namespace rec {

namespace {
void KindData(Writer& w, const MaterialTemplate& t) {
  w.U32(t.mode).U32(t.textureKey).U32(t.colour);
}
}  // namespace

void WriteMaterial(Writer& w, const MaterialRecord& m) {
  const bool keyed = m.version >= 4;
  const size_t count = keyed ? m.keys.size() : m.subs.size();
  w.U16(m.flags).U16(m.marker).U16(m.version).U16(static_cast<uint16_t>(count));
  if (keyed) {
    for (uint32_t key : m.keys) w.U32(key);
    return;
  }
  for (const MaterialSub& s : m.subs) {
    w.U32(s.value).U16(s.flags).F32(s.factor).U32(s.seed).U16(static_cast<uint16_t>(s.templates.size()));
    for (const MaterialTemplate& t : s.templates) {
      w.Chars(t.className, 64);
      KindData(w, t);
    }
    w.Bytes(std::vector<uint8_t>(64, 0), kModeNotIn3);
  }
}

void WriteMaterialAtomic(Writer& w, const MaterialAtomicRecord& m) {
  w.U32(m.version).U16(m.flags).U32(m.value).F32(m.factor).U32(m.seed);
  if (m.version >= 2) w.U32(m.listIndex).U32(m.listValue);
  w.U16(static_cast<uint16_t>(m.templates.size()));
  for (size_t i = 0; i < m.templates.size(); ++i) {
    const MaterialTemplate& t = m.templates[i];
    w.Chars(t.className, 64);
    w.U32(i < m.templateFlags.size() ? m.templateFlags[i] : 0u);
    KindData(w, t);
  }
}

void WriteMaterialList(Writer& w, const MaterialListRecord& m) {
  w.U32(0).U32(static_cast<uint32_t>(m.first.size())).U32(static_cast<uint32_t>(m.second.size()));
  for (const auto* list : {&m.first, &m.second})
    for (const MaterialListRecord::Item& item : *list) w.Chars(item.name, 64, kModeNotIn23).U32(item.value);
}

}  // namespace rec
