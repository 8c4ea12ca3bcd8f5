/*
 * Serialises five kinds of scene-item modifier, plus the model data that an ".lg" record can hold
 * inline. Each modifier writer begins with SceneHeader and then emits its fields in stored order,
 * so the sequence of calls is the format itself. For ".lg", ".vif" and ".pnp" the version also
 * decides which fields appear.
 */
#include "world/scene_items_writer.h"

namespace wtool {

namespace {

void SceneHeader(rec::Writer& w, uint32_t control, uint16_t version, uint16_t type) {
  w.U32(control).U16(version).U16(type);
}

const rec::Mat44 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void WriteGbv(rec::Writer& w, const GbvValues& v) {
  SceneHeader(w, v.control, v.version, 53);
  w.F32(v.threshold).U32(v.kind);
  // From here on the kind is 0 or 1, which is why a plain else can mean the box.
  if (v.kind > 1) return;
  w.U32(0).U32(0).U32(0).Vector3(v.centre);
  if (v.kind == 0)
    w.F32(v.radius);
  else
    w.Vector3(v.half);
}

void WriteGg(rec::Writer& w, uint32_t gizmo, uint16_t version, uint32_t control) {
  SceneHeader(w, control, version, 28);
  w.U32(gizmo);
}

void WriteLgModel(rec::Writer& w, const std::vector<LgEntry>& entries) {
  w.U32(0).U32(0, rec::kModeNotIn23).U32(static_cast<uint32_t>(entries.size()));
  for (const LgEntry& e : entries) {
    w.U32(e.gizmo).U32(e.objectKey);
    w.U32(0, rec::kModeNotIn23).F32(0, rec::kModeNotIn23).U32(0, rec::kModeNotIn23);
    w.F32(0, rec::kModeNotIn23).F32(0, rec::kModeNotIn23);
  }
}

void WriteLg(rec::Writer& w, const LgValues& v) {
  SceneHeader(w, v.control, v.headerVersion, 31);
  // The version that gates the body: a header version other than 0 wins, then the marked one, and
  // an unmarked record counts as 0. Header 2 with version 4 gives 2; header 0, marked, with
  // version 4 gives 4.
  const uint32_t version = v.headerVersion != 0 ? v.headerVersion : (v.marked ? v.version : 0);
  if (v.headerVersion == 0 && v.marked) w.U32(0xC0DE6660).U32(v.version);
  w.U32(v.referenceKey);
  if (version >= 3 && version <= 4) {
    w.U32(v.modelKey);
    // With a shared model key the entries are not written here; they belong in that model's own
    // data.
    if (v.modelKey == 0) WriteLgModel(w, v.entries);
    return;
  }
  // Versions above 4 end after the reference key.
  if (version > 2) return;
  w.U32(static_cast<uint32_t>(v.entries.size()));
  for (const LgEntry& e : v.entries) {
    if (version == 0) {
      // Version 0 stores the object key before the gizmo, the reverse of the later versions.
      w.U32(e.objectKey).U32(e.gizmo);
      continue;
    }
    w.U32(e.gizmo).U32(e.objectKey).U32(0, rec::kModeNotIn23);
    if (version == 2)
      w.F32(0, rec::kModeNotIn23).U32(0, rec::kModeNotIn23).F32(0, rec::kModeNotIn23).F32(0, rec::kModeNotIn23);
  }
}

void WriteVif(rec::Writer& w, const VifValues& v) {
  SceneHeader(w, v.control, v.version, 42);
  w.U32(0, rec::kModeNotIn23).U32(static_cast<uint32_t>(v.visuals.size()));
  for (const VifVisual& s : v.visuals) {
    w.U32(s.drawMask).U32(s.visualKey).U32(s.materialKey).U8(s.zOrder);
    if (v.version >= 3) w.U8(s.renderList);
    w.U8(s.lightByte).F32(s.instanceValue).F32(s.cullFactor).F32(s.shading1).F32(s.shading2);
    w.U32(s.rliIds[0]).U32(s.rliIds[1]).F32(s.rliFactors[0]).F32(s.rliFactors[1]);
    if (v.version >= 2) w.U32(s.rliFlags[0]).U32(s.rliFlags[1]);
    w.F32(s.rliAlpha).U32(s.instanceFlags).U32(0, rec::kModeNotIn23);
    if (v.version >= 4) w.U32(s.cullFade);
  }
  // A second pass, because the transforms come after all the visual blocks: two visuals give
  // block, block, transforms, transforms.
  for (const VifVisual& s : v.visuals) {
    w.U32(s.data).U32(static_cast<uint32_t>(s.positions.size()));
    for (const rec::Vec3& p : s.positions) w.TrMatrix(kIdentity, kIdentity, p, 0);
  }
}

void WritePnp(rec::Writer& w, const PnpValues& v) {
  SceneHeader(w, v.control, v.version, 66);
  w.U16(v.flags).F32(v.brightness).F32(v.contrast).F32(v.saturation);
  if (v.version >= 1) w.U32(v.tint);
}

}  // namespace wtool
