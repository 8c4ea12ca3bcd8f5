/*
 * Writes materials, atomic materials, material lists and UV blocks into the caller's Writer. A
 * material either refers to others by key or holds its sub-materials inline, and both inline subs
 * and atomic materials store templates as a 64-byte class name followed by KindData. UV modifiers
 * carry no length, so their class name and sub-version alone fix how many bytes follow.
 */
#include "records/material_writer.h"

namespace rec {

namespace {
void KindData(Writer& w, const MaterialTemplate& t) {
  w.U32(t.mode).U32(t.textureKey).U32(t.colour);
}
}  // namespace

void WriteMaterial(Writer& w, const MaterialRecord& m) {
  // From version 4 only keys is used and subs is ignored; before that it is the other way round.
  // The count must come from the same list as the loop below.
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
    // Templates without a matching entry in templateFlags get 0, and surplus entries are ignored.
    w.U32(i < m.templateFlags.size() ? m.templateFlags[i] : 0u);
    KindData(w, t);
  }
}

void WriteMaterialList(Writer& w, const MaterialListRecord& m) {
  w.U32(0).U32(static_cast<uint32_t>(m.first.size())).U32(static_cast<uint32_t>(m.second.size()));
  // Both counts are already written, so the lists follow each other without a separator, first
  // before second.
  for (const auto* list : {&m.first, &m.second})
    for (const MaterialListRecord::Item& item : *list) w.Chars(item.name, 64, kModeNotIn23).U32(item.value);
}

namespace {
void UVValues(Writer& w, const std::vector<float>& values, size_t first, size_t count) {
  // Pads a short list with zeros, so the stored size depends on count and not on what the caller
  // filled in.
  for (size_t i = first; i < first + count; ++i) w.F32(i < values.size() ? values[i] : 0.0f);
}
}  // namespace

void WriteUVModifier(Writer& w, const UVModifierRecord& m) {
  w.U32(m.type).U32(m.enabled).U32(m.subVersion);
  const std::string& n = m.className;
  // Sub-versions above 1 store two more floats for rotation and scale: a rotation has one float at
  // sub-version 1 and three at 2.
  const bool centre = m.subVersion > 1;
  if (n == "K3D_UVModifier_Translation") {
    UVValues(w, m.values, 0, 2);
    w.U32(m.flags);
  } else if (n == "K3D_UVModifier_Rotation") {
    UVValues(w, m.values, 0, centre ? 3 : 1);
    w.U32(m.flags);
  } else if (n == "K3D_UVModifier_Scale") {
    UVValues(w, m.values, 0, centre ? 4 : 2);
  } else if (n == "K3D_UVModifier_TileAnimation") {
    w.U16(m.columns).U16(m.rows);
    UVValues(w, m.values, 0, 1);
  } else if (n == "K3D_UVModifier_TileAnimationFixedDT") {
    w.U16(m.columns).U16(m.rows).U32(m.framesPerTile);
  } else if (n == "K3D_UVModifier_Sinus" || n == "K3D_UVModifier_SinusRotation") {
    UVValues(w, m.values, 0, 4);
  } else if (n == "K3D_UVModifier_SinusScale") {
    UVValues(w, m.values, 0, 6);
  } else {
    // Other class names get all their values as given, without padding or a count.
    UVValues(w, m.values, 0, m.values.size());
  }
}

void WriteUVBlock(Writer& w, const UVBlockRecord& b) {
  // A count of 0 or more replaces only the stored byte; the loop still writes every modifier. The
  // byte holds at most 255.
  const size_t count = b.count >= 0 ? static_cast<size_t>(b.count) : b.modifiers.size();
  w.U32(b.version).U8(b.sourceMode).U8(b.subMode).U8(b.gizmo).U8(static_cast<uint8_t>(count));
  for (const UVModifierRecord& m : b.modifiers) {
    w.Chars(m.className, 64);
    WriteUVModifier(w, m);
  }
  // The tail is absent below version 7, then takes 16 bytes in 7, 20 in 8 with the flags and 24
  // from 9 with the scale, which sits before the range.
  if (b.version < 7) return;
  w.U32(b.indirectKey).U32(b.indirectMode);
  if (b.version >= 9) w.U32(b.indirectScale);
  w.F32(b.rangeFirst).F32(b.rangeSecond);
  if (b.version >= 8) w.U32(b.flags);
}

}  // namespace rec
