// The kinds built on the multi-texture template: single texture, chrome,
// glow, subsurface and the two cartoon kinds (their stored headers,
// presets, copies and variables).

#include <cmath>

#include "base/loader/loa_readers.h"
#include "visual/k3d_material_brush.h"
#include "visual/k3d_material_multitex.h"
#include "visual/k3d_material_paint.h"

namespace {

constexpr u32 kHeaderVersion = 3;
constexpr u32 kGlowNewest = 4;
constexpr u32 kSubsurfaceOldest = 3;
constexpr u32 kSubsurfaceNewest = 7;

// The kind version of a header that holds only version 3: the bytes it
// takes (4), or 0 when refused with a report.
u32 u32_ReadVersion3(char* cursor, u32 key, const char* kind) {
  // A local copy of the cursor is read, so callers step over the 4 bytes themselves and add them
  // to the size they return.
  if (K3D_u32_KindBytesLeft(cursor) < 4) return K3D_RefuseKindData(key, kind, "version is cut short"), 0u;
  char* c = cursor;
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version > kHeaderVersion) return K3D_ReportTooRecent(kind, version, kHeaderVersion), 0u;
  if (version < kHeaderVersion) return K3D_RefuseKindData(key, kind, "version is older than 3"), 0u;
  return 4;
}

// Layer presets of the kinds.
void PresetLayer(K3D_material_tt_TextureLayer& layer, u8 blend, u8 sourceMode, bool enabled) {
  // Alpha mode and reference are reset for every preset. Of the flags only the enabled bit
  // changes; the others keep their values.
  layer.u8_BlendMode = blend;
  layer.u8_AlphaMode = 0;
  layer.u8_AlphaRef = 0;
  layer.st_UVParams.mu8_SourceMode = sourceMode;
  if (enabled)
    layer.u32_Flags |= K3D_kLayerEnabled;
  else
    layer.u32_Flags &= ~K3D_kLayerEnabled;
}

template <class Kind>
K3D_material_template* po_CloneAs(const K3D_material_template& source, u32 addRefs) {
  // Suits kinds without fields of their own to carry over; glow and subsurface write their clones
  // out because they have some. The types always match here, so b_CopyFrom does not refuse the
  // source.
  auto* copy = new Kind;
  copy->b_CopyFrom(&source, addRefs);
  return copy;
}

// Integers of the single-texture and cartoon kinds: colour, alpha byte and
// alpha reference only.
bool b_SimpleVar(u32 var) { return var >= 1 && var <= 3; }

}  // namespace

// ---- Single texture.

const char* const K3D_material_WiiSimpleTex::kClassName = "K3D_material_WiiSimpleTex";

// Returns the bytes used, version word included, or 0 when refused: a body of 40 bytes gives 44.
// The template loader advances its cursor by this number.
u32 K3D_material_WiiSimpleTex::u32_LoadFromBuffer(char* cursor, u32 key) {
  static constexpr const char* kKind = "WiiSimpleTex Material";
  if (u32_ReadVersion3(cursor, key, kKind) == 0) return 0;
  const u32 body = u32_LoadMultiTex(cursor + 4, key, kKind);
  return body != 0 ? body + 4 : 0u;
}

K3D_material_template* K3D_material_WiiSimpleTex::po_Clone(u32 addRefs) const {
  return po_CloneAs<K3D_material_WiiSimpleTex>(*this, addRefs);
}

// Variables outside 1 to 3 answer -1 without asking the multi-texture base.
i32 K3D_material_WiiSimpleTex::i32_GetVarInt(u32 var) {
  return b_SimpleVar(var) ? K3D_material_WiiMultiTex::i32_GetVarInt(var) : -1;
}

// ---- Chrome.

const char* const K3D_material_WiiChrome::kClassName = "K3D_material_WiiChrome";

K3D_material_WiiChrome::K3D_material_WiiChrome() : K3D_material_WiiMultiTex(2) {
  K3D_material_tt_TextureLayer& env = mast_Layers[1];
  // The enabled state set by the base constructor is read first and handed back, so the preset
  // changes how the layer is mixed and sourced but not whether it is on.
  const bool enabled = (env.u32_Flags & K3D_kLayerEnabled) != 0;
  PresetLayer(env, 14, 2, enabled);
}

u32 K3D_material_WiiChrome::u32_LoadFromBuffer(char* cursor, u32 key) {
  static constexpr const char* kKind = "WiiChrome Material";
  if (u32_ReadVersion3(cursor, key, kKind) == 0) return 0;
  const u32 body = u32_LoadMultiTex(cursor + 4, key, kKind);
  return body != 0 ? body + 4 : 0u;
}

K3D_material_template* K3D_material_WiiChrome::po_Clone(u32 addRefs) const {
  return po_CloneAs<K3D_material_WiiChrome>(*this, addRefs);
}

// ---- Glow.

const char* const K3D_material_WiiGlow::kClassName = "K3D_material_WiiGlow";

// The single layer starts disabled and the mask starts at kGlowMask. Loading version 3 or newer
// computes the mask again; older data leaves this one in place.
K3D_material_WiiGlow::K3D_material_WiiGlow() : K3D_material_WiiMultiTex(1) {
  PresetLayer(mast_Layers[0], 1, 0, false);
  mu32_RenderMask = kGlowMask;
}

u32 K3D_material_WiiGlow::u32_LoadFromBuffer(char* cursor, u32 key) {
  static constexpr const char* kKind = "WiiGlow Material";
  // Eight bytes cover the version and the glow mode, which every accepted version stores, so the
  // two reads below need no check of their own.
  if (K3D_u32_KindBytesLeft(cursor) < 8) return K3D_RefuseKindData(key, kKind, "header is cut short"), 0u;
  char* c = cursor;
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version > kGlowNewest) return K3D_ReportTooRecent(kKind, version, kGlowNewest), 0u;
  mu32_GlowMode = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version >= 3) {
    const u32 body = u32_LoadMultiTex(c, key, kKind);
    if (body == 0) return 0;
    c += body;
    // Has to follow the layer data, which may have changed what the mask is computed from.
    u32_ComputeRenderMask();
    return static_cast<u32>(c - cursor);
  }
  // Older data carried floats of their own that nothing reads any more.
  static constexpr u32 kDropped[3] = {2, 3, 1};
  // Only versions 0 to 2 get here, so the index stays inside the table. Version 1 drops 3 floats,
  // 12 bytes, and returns 20 with the 8-byte header. The dropped bytes still count, or the next
  // template would be read from the wrong place.
  const u32 dropped = kDropped[version] * 4;
  if (K3D_u32_KindBytesLeft(c) < dropped) return K3D_RefuseKindData(key, kKind, "values are cut short"), 0u;
  return static_cast<u32>(c - cursor) + dropped;
}

// The glow mode is copied next to b_CopyFrom; another field of this kind would need its own line
// here.
K3D_material_template* K3D_material_WiiGlow::po_Clone(u32 addRefs) const {
  auto* copy = new K3D_material_WiiGlow;
  copy->b_CopyFrom(this, addRefs);
  copy->mu32_GlowMode = mu32_GlowMode;
  return copy;
}

// ---- Subsurface.

const char* const K3D_material_WiiSubsurface::kClassName = "K3D_material_WiiSubsurface";

K3D_material_WiiSubsurface::K3D_material_WiiSubsurface() : K3D_material_WiiMultiTex(3) {
  // Layer 1 starts disabled, layer 2 keeps the enabled state of the base constructor, and layer 0
  // is left as the base made it.
  PresetLayer(mast_Layers[1], 15, 2, false);
  PresetLayer(mast_Layers[2], 14, 4, (mast_Layers[2].u32_Flags & K3D_kLayerEnabled) != 0);
}

u32 K3D_material_WiiSubsurface::u32_LoadFromBuffer(char* cursor, u32 key) {
  static constexpr const char* kKind = "WiiSubsurface Material";
  if (K3D_u32_KindBytesLeft(cursor) < 4) return K3D_RefuseKindData(key, kKind, "version is cut short"), 0u;
  char* c = cursor;
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version > kSubsurfaceNewest) return K3D_ReportTooRecent(kKind, version, kSubsurfaceNewest), 0u;
  if (version < kSubsurfaceOldest) return K3D_RefuseKindData(key, kKind, "version is older than 3"), 0u;
  const u32 body = u32_LoadMultiTex(c, key, kKind);
  if (body == 0) return 0;
  c += body;
  // Each version appends to the one before: version 3 has no tail, 4 has 4 bytes, 5 has 8, 6 has
  // 20 and 7 has 24. The whole tail is checked at once, so the reads below cannot run out halfway.
  // Fields that an older version lacks keep their present values.
  const u32 tail = (version >= 4 ? 4u : 0u) + (version >= 5 ? 4u : 0u) + (version >= 6 ? 12u : 0u) + (version >= 7 ? 4u : 0u);
  if (K3D_u32_KindBytesLeft(c) < tail) return K3D_RefuseKindData(key, kKind, "projection is cut short"), 0u;
  if (version >= 4) mu32_ProjectionMode = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version >= 5) mf32_FirstScale = LOA_f32_Read(&c, LOA_kModeAlways);
  if (version >= 6) {
    MTH_tt_Vector3 d;
    d.x = LOA_f32_Read(&c, LOA_kModeAlways);
    d.y = LOA_f32_Read(&c, LOA_kModeAlways);
    d.z = LOA_f32_Read(&c, LOA_kModeAlways);
    // The direction is stored with length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The
    // three floats are read in any case, as the second scale follows them. Components whose
    // squares overflow give an infinite length and are ignored too.
    const f32 length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A zero or unusable direction keeps the default one.
    if (length > 0.0f && std::isfinite(length)) mst_Direction = {d.x / length, d.y / length, d.z / length};
  }
  if (version >= 7) mf32_SecondScale = LOA_f32_Read(&c, LOA_kModeAlways);
  return static_cast<u32>(c - cursor);
}

K3D_material_template* K3D_material_WiiSubsurface::po_Clone(u32 addRefs) const {
  auto* copy = new K3D_material_WiiSubsurface;
  copy->b_CopyFrom(this, addRefs);
  // These four are the values read from the tail in u32_LoadFromBuffer; a value added there must
  // be copied here too.
  copy->mu32_ProjectionMode = mu32_ProjectionMode;
  copy->mf32_FirstScale = mf32_FirstScale;
  copy->mst_Direction = mst_Direction;
  copy->mf32_SecondScale = mf32_SecondScale;
  return copy;
}

// ---- Cartoon.

const char* const K3D_material_WiiCartoon::kClassName = "K3D_material_WiiCartoon";
const char* const K3D_material_WiiCartoonMultiTex::kClassName = "K3D_material_WiiCartoonMultiTex";

// Within this constructor the call resolves to this class's own po_GetKind, even while a derived
// kind is being built. Its result is not used.
K3D_material_WiiCartoon::K3D_material_WiiCartoon(u32 layers) : K3D_material_WiiMultiTex(layers) { po_GetKind(); }

K3D_WiiMatTemplate_kind* K3D_material_WiiCartoon::po_GetKind() const { return K3D_po_GetWiiCartoonKind(); }

u32 K3D_material_WiiCartoon::u32_LoadFromBuffer(char* cursor, u32 key) {
  static constexpr const char* kKind = "Cartoon Material";
  if (u32_ReadVersion3(cursor, key, kKind) == 0) return 0;
  const u32 body = u32_LoadMultiTex(cursor + 4, key, kKind);
  return body != 0 ? body + 4 : 0u;
}

K3D_material_template* K3D_material_WiiCartoon::po_Clone(u32 addRefs) const {
  return po_CloneAs<K3D_material_WiiCartoon>(*this, addRefs);
}

// Same limit as the single-texture kind: only variables 1 to 3 are passed on, the rest give -1.
i32 K3D_material_WiiCartoon::i32_GetVarInt(u32 var) {
  return b_SimpleVar(var) ? K3D_material_WiiMultiTex::i32_GetVarInt(var) : -1;
}

// ---- The factory of the family.

K3D_material_template* K3D_po_NewWiiMatTemplate(u32 id) {
  // The caller owns the new template. Ids without a case, 7 and 8 among them, give null, so
  // callers have to test the result.
  switch (id) {
    case 1: return new K3D_material_WiiMultiTex(K3D_material_WiiMultiTex::kMaxLayers);
    case 2: return new K3D_material_WiiSimpleTex;
    case 3: return new K3D_material_WiiChrome;
    case 4: return new K3D_material_WiiGlow;
    case 5: return new K3D_material_WiiPaint;
    case 6: return new K3D_material_WiiBrush;
    // The plain cartoon kind is made with one layer, while id 1 gets as many as the multi-texture
    // template allows.
    case 9: return new K3D_material_WiiCartoon(1);
    case 10: return new K3D_material_WiiCartoonMultiTex;
    case 11: return new K3D_material_WiiSubsurface;
    default: return nullptr;
  }
}
