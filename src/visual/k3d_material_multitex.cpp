// The multi-texture kind: layers, stored data, render mask, variables,
// copies and the kind effects of the family. The draw set-up is in
// k3d_material_multitex_draw.cpp, the kinds built on it in
// k3d_material_kinds.cpp.

#include <cstring>
#include <new>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "visual/k3d_material_multitex.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kRenderMaskOpaque = 0x2000;
constexpr u32 kRenderMaskTransparent = 0x8;
constexpr u32 kRenderMaskLoadCleared = 0x100000;
// Clears 0x60000000 and 0x100, so the switch bits are worked out afresh from the layers on each
// computation instead of piling up.
constexpr u32 kRenderMaskKept = 0x9FFFFEFF;
constexpr u32 kRenderMaskSwitches = 0x60000000;
constexpr u32 kRenderMaskGlowPass = 0x20;
constexpr u32 kExtraFlagTyped = 0x10;
constexpr u32 kBlendLast = 30;
// The fixed part of the stored data and of a stored layer (the UV block
// aside).
constexpr u32 kHeadBytes = 5 * 4;
// Flags, base texture key, second texture key and colour, four bytes each; the UV block follows
// them.
constexpr u32 kLayerHeadBytes = 4 * 4;
// Blend mode, alpha mode and alpha reference, one byte each, behind the UV block.
constexpr u32 kLayerTailBytes = 3;

// The read-failure mark of this thread cleared for a load and given back
// (with what the load added) afterwards.
class ReadMark {
 public:
  // The old mark is read in the initialiser, before the body clears it, so b_Failed reports only
  // reads made during this load.
  ReadMark() : mb_Before(LOA_b_ReadFailed()) { LOA_ClearReadFailed(); }
  ~ReadMark() {
    // Only an earlier failure needs setting again; one raised by this load is still set.
    if (mb_Before != 0) LOA_SetReadFailed();
  }
  bool b_Failed() const { return LOA_b_ReadFailed() != 0; }

 private:
  u32 mb_Before;
};

// Stored blend modes the draw does not know are mapped to their neighbours.
u8 u8_FixBlend(u8 blend) {
  // Modes 0 to 30 pass through except 2 and 8, so 8 becomes 7 and 31 becomes 0.
  if (blend > kBlendLast) return 0;
  if (blend == 2) return 1;
  if (blend == 8) return 7;
  return blend;
}

// Takes the pointer by reference and nulls it, so a second release of the same slot does nothing.
void ReleaseTexture(K3D_texture*& texture) {
  if (texture == nullptr) return;
  K3D_texture::DestroyTexture(texture);
  texture = nullptr;
}

// The kind effects: the display owns the ones it registered; each clears
// its slot when it goes.
class WiiMatKind final : public K3D_WiiMatTemplate_kind {
 public:
  ~WiiMatKind() override {
    // The slot is cleared only by the object it points to, after which po_KindOnce can make a new
    // one.
    if (gpo_Kind == this) gpo_Kind = nullptr;
  }
  static WiiMatKind* gpo_Kind;
};
WiiMatKind* WiiMatKind::gpo_Kind = nullptr;

class CartoonKind final : public K3D_WiiCartoonTemplate_kind {
 public:
  ~CartoonKind() override {
    if (gpo_Kind == this) gpo_Kind = nullptr;
  }
  static CartoonKind* gpo_Kind;
};
CartoonKind* CartoonKind::gpo_Kind = nullptr;

// The kind made and registered on first use while a display exists.
template <class Kind>
Kind* po_KindOnce() {
  // Without a display nothing is made and the result is null, so callers must cope with null. A
  // failed allocation also leaves the slot null, and the next call tries again.
  if (Kind::gpo_Kind == nullptr && K3D_gpo_Display != nullptr) {
    Kind::gpo_Kind = new (std::nothrow) Kind;
    if (Kind::gpo_Kind != nullptr) K3D_gpo_Display->RegisterTemplateKind(Kind::gpo_Kind);
  }
  return Kind::gpo_Kind;
}

}  // namespace

void K3D_ReportTooRecent(const char* what, u32 version, u32 newest) {
  CFG_Report("[K3D]FAT0014: Can't load %s info, too recent for this ZeM version (data version : %d, max supported : %d). \n",
             what, static_cast<int>(version), static_cast<int>(newest));
}

u32 K3D_u32_KindBytesLeft(const char* cursor) {
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // No read bounds, or a cursor outside them, counts as 0 bytes left, so the size checks of the
  // loaders refuse the data. A cursor exactly at the end is valid and also gives 0.
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u32>(bounds.pc_End - cursor);
}

void K3D_RefuseKindData(u32 key, const char* kind, const char* fault) {
  CFG_Report("[K3D]ERR0130: material $k%x: %s data %s\n", key, kind, fault);
}

u32 K3D_u32_ReadKindVersion(char** cursor, u32 key, const char* kind, u32 newest, u32 streaming) {
  // Streamed data skips this size check. The cursor has already moved past the version word when
  // one of the later checks refuses it.
  if (streaming == 0 && K3D_u32_KindBytesLeft(*cursor) < 4) return K3D_RefuseKindData(key, kind, "version is cut short"), 0u;
  const u32 version = LOA_u32_Read(cursor, LOA_kModeAlways);
  // Since 0 is refused as a version, a return of 0 can only mean failure.
  if (version == 0) return K3D_RefuseKindData(key, kind, "version 0 is refused"), 0u;
  if (version > newest) return K3D_ReportTooRecent(kind, version, newest), 0u;
  return version;
}

// ---- Kind effects.

void K3D_WiiMatTemplate_kind::Link() {
  // The effect handle comes first because the techniques and the macro are looked up in it.
  mo_Effect = GRD_FX_HANDLE(kEffect);
  mao_Techniques[0] = GRD_TECH_HANDLE(mo_Effect, "tech_MultiTex");
  mao_Techniques[1] = GRD_TECH_HANDLE(mo_Effect, "tech_MultiTexLightMap");
  mao_Techniques[2] = GRD_TECH_HANDLE(mo_Effect, "tech_MultiTexCopyLightMap");
  const GRD_MACRO_HANDLE macro(mo_Effect, "MULTITEX");
  // An effect without the macro gives mask 0, which sets no macro bit when it is combined with
  // others.
  mu32_MultiTexMacro = macro.b_IsValid() ? macro.u32_GetBitMask() : 0u;
  mst_State.u16_SamplerLightMap = 12;
  mst_State.u16_SamplerBase = 0;
  mst_State.u16_SamplerSecond = 4;
  mst_State.u16_SamplerThird = 8;
  mst_State.u32_Flag = 0;
  mst_State.f32_Float = 0.0f;
  mu8_EffectHandle = mo_Effect.mu8_Index;
}

void K3D_WiiCartoonTemplate_kind::Link() {
  // The base Link fills the effect, techniques and sampler numbers 0, 4, 8 and 12; the ramp then
  // takes 13, which none of them uses.
  K3D_WiiMatTemplate_kind::Link();
  mu8_RampSampler = 13;
}

K3D_WiiMatTemplate_kind* K3D_po_GetWiiMatKind() { return po_KindOnce<WiiMatKind>(); }

K3D_WiiCartoonTemplate_kind* K3D_po_GetWiiCartoonKind() { return po_KindOnce<CartoonKind>(); }

// ---- Construction and destruction.

const char* const K3D_material_WiiMultiTex::kClassName = "K3D_material_WiiMultiTex";

// The count is clamped and stored before InitDefaults reads it to size the layer array. The
// qualified call runs this class's version, as a derived part does not exist yet.
K3D_material_WiiMultiTex::K3D_material_WiiMultiTex(u32 layers) : mu32_LayerCount(layers < kMaxLayers ? layers : kMaxLayers) {
  mu32_RenderMask = kRenderMaskOpaque;
  K3D_material_WiiMultiTex::InitDefaults();
}

u32 K3D_material_WiiMultiTex::InitDefaults() {
  // mu32_Allocated is the size of the array, while mu32_LayerCount is the number in use and can
  // drop below it after a load or a copy. Clean-up loops therefore run over the allocated layers,
  // and render work over the count.
  mu32_Allocated = mu32_LayerCount;
  mast_Layers.reset(mu32_Allocated != 0 ? new K3D_material_tt_TextureLayer[mu32_Allocated] : nullptr);
  for (u32 i = 0; i < mu32_Allocated; ++i) {
    K3D_material_tt_TextureLayer& layer = mast_Layers[i];
    K3D_UVParams_Init(&layer.st_UVParams);
    // Layer 0 starts with the depth state flag; the others start disabled with blend mode 1 until
    // data or a setter enables them.
    if (i == 0) {
      layer.u32_Flags |= K3D_kLayerDepthState;
    } else {
      layer.u8_BlendMode = 1;
      layer.u32_Flags &= ~K3D_kLayerEnabled;
    }
  }
  // Called for its side effect: the kind is made and registered with the display on first use.
  po_GetKind();
  return 1;
}

K3D_WiiMatTemplate_kind* K3D_material_WiiMultiTex::po_GetKind() const { return K3D_po_GetWiiMatKind(); }

K3D_material_WiiMultiTex::~K3D_material_WiiMultiTex() {
  // The destructor gives up the UV data without releasing references and leaves the base and
  // second textures alone; releasing those is the job of Destroy.
  for (u32 i = 0; i < mu32_Allocated; ++i) K3D_UVParams_Destroy(&mast_Layers[i].st_UVParams, 0);
}

// Ends in delete this, so the object must come from new and must not be touched afterwards. With
// release 0, or without a display, the base and second textures are not released.
void K3D_material_WiiMultiTex::Destroy(u32 release) {
  if (K3D_gpo_Display != nullptr)
    for (u32 i = 0; i < mu32_Allocated; ++i) {
      K3D_material_tt_TextureLayer& layer = mast_Layers[i];
      if (release != 0) {
        ReleaseTexture(layer.po_BaseTexture);
        ReleaseTexture(layer.po_SecondTexture);
      }
      // The destructor calls this again for the same layer, so K3D_UVParams_Destroy has to accept
      // UV parameters that were already destroyed.
      K3D_UVParams_Destroy(&layer.st_UVParams, release);
    }
  delete this;
}

// ---- Stored data.

u32 K3D_material_WiiMultiTex::u32_LoadFromBuffer(char* cursor, u32 key) {
  return u32_LoadMultiTex(cursor, key, "WiiMultiTex Material");
}

// Returns the number of bytes used, or 0 when the data is refused. A refusal part way leaves what
// was already stored: if layer 1 is refused, the header fields and layer 0 have changed.
u32 K3D_material_WiiMultiTex::u32_LoadMultiTex(char* cursor, u32 key, const char* kind) {
  ReadMark mark;
  char* c = cursor;
  // One check covers the five header words read below: version, layer count, render mask, extra
  // flags and depth bias.
  if (K3D_u32_KindBytesLeft(c) < kHeadBytes) return K3D_RefuseKindData(key, kind, "header is cut short"), 0u;
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version < kOldestVersion) return K3D_RefuseKindData(key, kind, "version is older than 6"), 0u;
  if (version > kNewestVersion) return K3D_ReportTooRecent(kind, version, kNewestVersion), 0u;
  const u32 count = LOA_u32_Read(&c, LOA_kModeAlways);
  // Measured against the allocated array, because the loop below writes straight into it; a
  // smaller count is fine and leaves the other layers unused.
  if (count > mu32_Allocated) return K3D_RefuseKindData(key, kind, "layer count is above the kind's layers"), 0u;
  const u32 mask = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 extra = LOA_u32_Read(&c, LOA_kModeAlways);
  const f32 bias = LOA_f32_Read(&c, LOA_kModeAlways);
  mu32_LayerCount = count;
  // Only the member loses the load-cleared bit; the local mask keeps the stored value for the glow
  // pass test further down.
  mu32_RenderMask = mask & ~kRenderMaskLoadCleared;
  mu32_ExtraFlags = extra;
  mf32_DepthBias = bias;
  for (u32 i = 0; i < count; ++i) {
    // The cursor goes in by value, so it is advanced here by the size returned. An accepted layer
    // is at least 20 bytes long, which keeps 0 free to mean refusal.
    const u32 used = K3D_u32_LoadTextureLayer(c, &mast_Layers[i], key, kind);
    if (used == 0) return 0;
    c += used;
  }
  // Catches reads that ran past the end without being refused on the spot, for example inside the
  // UV block.
  if (mark.b_Failed()) return K3D_RefuseKindData(key, kind, "is cut short"), 0u;
  // Outside the glow pass, layer 0 is enabled whatever was stored. This comes after the layer
  // loader ran, so a layer 0 stored as disabled has already lost its base texture flag.
  if (count != 0 && (mask & kRenderMaskGlowPass) == 0) mast_Layers[0].u32_Flags |= K3D_kLayerEnabled;
  if (version < 8) {
    // Data before version 8 does not have its stored bit used: it is cleared and set again if one
    // of the loaded layers has the typed second flag.
    mu32_ExtraFlags &= ~kExtraFlagTyped;
    for (u32 i = 0; i < count; ++i)
      if (mast_Layers[i].u32_Flags & K3D_kLayerTypedSecond) mu32_ExtraFlags |= kExtraFlagTyped;
  }
  // Version 9 data and older lose the neutral-state flag.
  if (version <= 9)
    for (u32 i = 0; i < count; ++i) mast_Layers[i].u32_Flags &= ~K3D_kLayerNeutral;
  // Loading overwrote the layer flags, and with them the default from InitDefaults, so data before
  // version 10 gets the depth state flag again here.
  if (version < 10 && count != 0) mast_Layers[0].u32_Flags |= K3D_kLayerDepthState;
  return static_cast<u32>(c - cursor);
}

// Reads one layer and returns its size in bytes, or 0 when refused. Texture references are
// requested only after the last size check, so a refused layer requests neither its base nor its
// second texture.
u32 K3D_u32_LoadTextureLayer(char* cursor, K3D_material_tt_TextureLayer* layer, u32 key, const char* kind) {
  char* c = cursor;
  if (K3D_u32_KindBytesLeft(c) < kLayerHeadBytes) return K3D_RefuseKindData(key, kind, "layer is cut short"), 0u;
  layer->u32_Flags = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 baseKey = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 secondKey = LOA_u32_Read(&c, LOA_kModeAlways);
  layer->u32_Colour = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 uv = K3D_UVParams_u32_Load(c, &layer->st_UVParams, key);
  // The size reported by the UV loader is checked against the bytes left before the cursor moves
  // by it.
  if (uv == 0 || uv > K3D_u32_KindBytesLeft(c)) return K3D_RefuseKindData(key, kind, "layer UV block is refused"), 0u;
  c += uv;
  // Source modes above 4 fall back to 0, so a stored 5 becomes 0.
  if (layer->st_UVParams.mu8_SourceMode > 4) layer->st_UVParams.mu8_SourceMode = 0;
  if (K3D_u32_KindBytesLeft(c) < kLayerTailBytes) return K3D_RefuseKindData(key, kind, "layer modes are cut short"), 0u;
  layer->u8_BlendMode = u8_FixBlend(LOA_u8_Read(&c, LOA_kModeAlways));
  layer->u8_AlphaMode = LOA_u8_Read(&c, LOA_kModeAlways);
  layer->u8_AlphaRef = LOA_u8_Read(&c, LOA_kModeAlways);
  const u32 flags = layer->u32_Flags;
  // The base texture needs a key, the enabled flag and its own flag. If one is missing the flag is
  // cleared, so that it does not announce a texture that was not requested.
  if (baseKey != 0 && (flags & (K3D_kLayerEnabled | K3D_kLayerBaseTexture)) == (K3D_kLayerEnabled | K3D_kLayerBaseTexture))
    LOA_MakeFileRef(baseKey, &layer->po_BaseTexture, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  else
    layer->u32_Flags &= ~K3D_kLayerBaseTexture;
  // Unlike the base texture, the second one does not depend on the enabled flag. Without it, bits
  // 0x100 and 0x400 are cleared and the Switch9 bit is copied one place higher.
  if (secondKey != 0 && (flags & K3D_kLayerSecondTexture) != 0)
    LOA_MakeFileRef(secondKey, &layer->po_SecondTexture, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  else
    layer->u32_Flags = (layer->u32_Flags & ~0x500u) | ((layer->u32_Flags & K3D_kLayerSwitch9) << 1);
  return static_cast<u32>(c - cursor);
}

// Hands the display the base, second and indirect textures of the allocated layers, skipping empty
// slots; without a display it does nothing.
void K3D_material_WiiMultiTex::AfterLoading() {
  if (K3D_gpo_Display == nullptr) return;
  for (u32 i = 0; i < mu32_Allocated; ++i) {
    K3D_material_tt_TextureLayer& layer = mast_Layers[i];
    for (K3D_texture* t : {layer.po_BaseTexture, layer.po_SecondTexture, layer.st_UVParams.mpo_IndirectTexture})
      if (t != nullptr) K3D_gpo_Display->TL_AddTex(t);
  }
}

void K3D_material_WiiMultiTex::CollectResources(std::vector<void*>* out) const {
  for (u32 i = 0; i < mu32_Allocated; ++i) {
    const K3D_material_tt_TextureLayer& layer = mast_Layers[i];
    // Duplicates are kept: a texture shared by two layers is added twice. Entries are appended, so
    // what the caller already had in the list stays.
    for (K3D_texture* t : {layer.po_BaseTexture, layer.po_SecondTexture, layer.st_UVParams.mpo_IndirectTexture})
      if (t != nullptr) out->push_back(t);
  }
}

// ---- Render mask.

u32 K3D_material_WiiMultiTex::u32_ComputeRenderMask() {
  // Opaque is assumed first and dropped if the transparent bit is set, so the two exclude each
  // other: 0x2008 becomes 0x8. Once the transparent bit is gone, the opaque bit comes back by
  // itself.
  u32 mask = mu32_RenderMask | kRenderMaskOpaque;
  if (mask & kRenderMaskTransparent) mask &= ~kRenderMaskOpaque;
  mask &= kRenderMaskKept;
  for (u32 i = 0; i < mu32_LayerCount; ++i) {
    const K3D_material_tt_TextureLayer& layer = mast_Layers[i];
    // One layer lacking bit 0x8 or bit 0x4 is enough to set both switch bits; a layer with 0xC in
    // its flags adds none.
    if ((layer.u32_Flags & 0x8) == 0 || (layer.u32_Flags & 0x4) == 0) mask |= kRenderMaskSwitches;
    mask |= K3D_UVParams_u32_GetRenderMask(&layer.st_UVParams);
  }
  // The result is stored as well as returned, and is the starting point of the next computation.
  return mu32_RenderMask = mask;
}

// ---- Alpha test info, caches.

void K3D_material_WiiMultiTex::GetAlphaTestInfo(K3D_tt_AlphaTestInfo* info) {
  // Cleared first, so that each early return means no alpha test; the other fields are written
  // only when u32_Present is 1.
  info->u32_Present = 0;
  K3D_material_tt_TextureLayer* layer = nullptr;
  // Only the first enabled layer decides. If it has no alpha test, later layers are not tried.
  for (u32 i = 0; i < mu32_LayerCount && layer == nullptr; ++i)
    if (mast_Layers[i].u32_Flags & K3D_kLayerEnabled) layer = &mast_Layers[i];
  if (layer == nullptr || (layer->u32_Flags & K3D_kLayerNoAlphaTest) != 0) return;
  if (layer->u8_BlendMode == 0 && layer->u8_AlphaMode == 0) return;
  K3D_texture* texture = nullptr;
  // The second texture is preferred and the base texture is the fallback. Either counts only with
  // its flag set and a device texture present.
  if ((layer->u32_Flags & K3D_kLayerSecondTexture) && layer->po_SecondTexture != nullptr &&
      layer->po_SecondTexture->mpo_DeviceTexture != nullptr)
    texture = layer->po_SecondTexture;
  else if ((layer->u32_Flags & K3D_kLayerBaseTexture) && layer->po_BaseTexture != nullptr &&
           layer->po_BaseTexture->mpo_DeviceTexture != nullptr)
    texture = layer->po_BaseTexture;
  if (texture == nullptr) return;
  info->u32_Present = 1;
  // The stored byte is scaled to the range 0 to 1, so 128 gives about 0.502; alpha mode 0 gives 0
  // whatever the byte holds.
  info->f32_Reference = layer->u8_AlphaMode != 0 ? static_cast<f32>(layer->u8_AlphaRef) / 255.0f : 0.0f;
  // This points into the layer array, so the info must not outlive the material.
  info->pt_UVParams = &layer->st_UVParams;
  info->po_Texture = texture;
}

void K3D_material_WiiMultiTex::EmptyCache() {
  // Nothing is freed here; the UV parameters are only marked stale.
  for (u32 i = 0; i < mu32_Allocated; ++i) mast_Layers[i].st_UVParams.mu32_Flags |= K3D_material_tt_UVParams::kFlagStale;
}

void K3D_material_WiiMultiTex::Reinit() {
  for (u32 i = 0; i < mu32_Allocated; ++i) {
    K3D_material_tt_UVParams& uv = mast_Layers[i].st_UVParams;
    // Bounded by the array size as well as the count, so a count above kMaxModifiers cannot run
    // past the array.
    for (u32 m = 0; m < uv.mu8_ModifierCount && m < K3D_material_tt_UVParams::kMaxModifiers; ++m)
      if (uv.mapo_Modifiers[m] != nullptr) uv.mapo_Modifiers[m]->Reinit();
  }
}

// ---- Copies.

void K3D_material_WiiMultiTex::CopyLayer(K3D_material_tt_TextureLayer& to, const K3D_material_tt_TextureLayer& from) {
  to.u32_Colour = from.u32_Colour;
  to.u32_Flags = from.u32_Flags;
  to.u8_BlendMode = from.u8_BlendMode;
  to.u8_AlphaMode = from.u8_AlphaMode;
  to.u8_AlphaRef = from.u8_AlphaRef;
  // Plain pointer copies: no reference is added for the copy, and what the target held before is
  // not released. b_CopyFrom adds references afterwards on request.
  to.po_BaseTexture = from.po_BaseTexture;
  to.po_SecondTexture = from.po_SecondTexture;
  // Runs before the indirect fields are assigned below, so those assignments have the last word.
  K3D_UVParams_Copy(&to.st_UVParams, &from.st_UVParams);
  // The copy holds the same indirect texture and its settings.
  to.st_UVParams.mpo_IndirectTexture = from.st_UVParams.mpo_IndirectTexture;
  to.st_UVParams.mu32_IndirectMode = from.st_UVParams.mu32_IndirectMode;
  to.st_UVParams.mu32_IndirectScale = from.st_UVParams.mu32_IndirectScale;
  to.st_UVParams.maf32_IndirectRange[0] = from.st_UVParams.maf32_IndirectRange[0];
  to.st_UVParams.maf32_IndirectRange[1] = from.st_UVParams.maf32_IndirectRange[1];
}

// Returns 1 after a copy and 0 for a null source, for itself or for a class outside the list. With
// addRefs 0 the copy shares the source's textures without references of its own.
u32 K3D_material_WiiMultiTex::b_CopyFrom(const K3D_material_template* source, u32 addRefs) {
  static const char* const kFamily[] = {"K3D_material_WiiMultiTex", "K3D_material_WiiChrome",
                                        "K3D_material_WiiSimpleTex", "K3D_material_WiiBrush",
                                        "K3D_material_WiiGlow",      "K3D_material_WiiCartoon",
                                        "K3D_material_WiiCartoonMultiTex", "K3D_material_WiiSubsurface"};
  if (source == nullptr || source == this) return 0;
  bool family = false;
  // The name check is what makes the unchecked cast below valid, so a class may join the list only
  // if it derives from this one.
  for (const char* name : kFamily) family = family || std::strcmp(name, source->pstr_GetClassName()) == 0;
  if (!family) return 0;
  // Every kind of the list is this class or derives from it.
  const auto& from = static_cast<const K3D_material_WiiMultiTex&>(*source);
  // Compares the name pointers, not their text, so the render mask is copied only when both return
  // the same string object.
  if (source->pstr_GetClassName() == pstr_GetClassName()) mu32_RenderMask = source->mu32_RenderMask;
  // Only layers that both sides have are copied. With 4 allocated here and 2 in the source, layers
  // 0 and 1 are copied and the count becomes at most 2.
  const u32 n = std::min(mu32_Allocated, from.mu32_Allocated);
  for (u32 i = 0; i < n; ++i) CopyLayer(mast_Layers[i], from.mast_Layers[i]);
  mu32_LayerCount = std::min(mu32_Allocated, from.mu32_LayerCount);
  mf32_DepthBias = from.mf32_DepthBias;
  mu32_ExtraFlags = from.mu32_ExtraFlags;
  CloneModifiersFrom(*source);
  // Comes last, once the copied texture pointers are in place to be counted.
  if (addRefs != 0) AddResourceRefs();
  return 1;
}

K3D_material_template* K3D_material_WiiMultiTex::po_Clone(u32 addRefs) const {
  // The copy gets the full kMaxLayers array, and b_CopyFrom then lowers its layer count to that of
  // this material. The caller owns the result.
  auto* copy = new K3D_material_WiiMultiTex(kMaxLayers);
  copy->b_CopyFrom(this, addRefs);
  return copy;
}

// ---- Variables.

intptr_t K3D_material_WiiMultiTex::GetSubTexVarPointer(u32 layer, u32 var) {
  // The colour-adjust modifier reads and writes the first word behind this address as the colour,
  // so u32_Colour has to stay the first member of the layer. An unknown variable or an unused
  // layer gives 0, which the modifier skips.
  return var == kVarLayerRecord && layer < mu32_LayerCount ? reinterpret_cast<intptr_t>(&mast_Layers[layer]) : intptr_t{0};
}

namespace {

template <class T>
T* po_FirstModifier(K3D_material_tt_TextureLayer& layer, u32 type) {
  // The cast is unchecked, so T must fit the type number passed with it; a null result stays null.
  return static_cast<T*>(K3D_UVParams_Find(&layer.st_UVParams, type, 1));
}

}  // namespace

// Returns -1 for a missing layer, modifier or variable. A colour of 0xFFFFFFFF reads as -1 too, so
// the result alone cannot tell the two apart.
i32 K3D_material_WiiMultiTex::i32_GetSubTexVarInt(u32 layer, u32 var) {
  K3D_material_tt_TextureLayer* l = pt_GetLayer(layer);
  if (l == nullptr) return -1;
  switch (var) {
    case kVarColour:
    case kVarColourQuiet: return static_cast<i32>(l->u32_Colour);
    // The top byte of the colour, moved down unsigned: 0x80112233 gives 128.
    case 2: return static_cast<i32>(l->u32_Colour >> 24);
    case 3: return l->u8_AlphaRef;
    case 21:
      if (auto* m = po_FirstModifier<K3D_UVModifier>(*l, K3D_UVModifier::kTileAnimation)) return static_cast<i32>(m->mu32_Enabled);
      return -1;
    case 22:
      if (auto* m = po_FirstModifier<K3D_UVModifier>(*l, K3D_UVModifier::kRotation)) return static_cast<i32>(m->mu32_Enabled);
      return -1;
    case 23:
    case 24:
      if (auto* m = po_FirstModifier<K3D_UVModifier>(*l, K3D_UVModifier::kTranslation)) return static_cast<i32>(m->mu32_Enabled);
      return -1;
    default: return -1;
  }
}

void K3D_material_WiiMultiTex::SetSubTexVarInt(u32 layer, u32 var, u32 v) {
  // All ones addresses the layers in use, one call for each; allocated layers above the count are
  // not touched.
  if (layer == 0xFFFFFFFFu) {
    for (u32 i = 0; i < mu32_LayerCount; ++i) SetSubTexVarInt(i, var, v);
    return;
  }
  K3D_material_tt_TextureLayer* l = pt_GetLayer(layer);
  if (l == nullptr) return;
  switch (var) {
    case kVarColour:
      // While the colour-adjust swap is applied, a colour set here is lost, because AfterDraw puts
      // the saved one back.
      l->u32_Colour = v;
      // Makes instances with their own colours recompute them. The quiet variant and the top-byte
      // variable 2 change the colour without this.
      InvalidateColorAdjust();
      break;
    case kVarColourQuiet: l->u32_Colour = v; break;
    // Only the low byte of v is used: 0x1FF on colour 0x80112233 gives 0xFF112233.
    case 2: l->u32_Colour = (l->u32_Colour & 0x00FFFFFFu) | ((v & 0xFFu) << 24); break;
    case 3: l->u8_AlphaRef = static_cast<u8>(v); break;
    case 5:
      if (auto* m = po_FirstModifier<K3D_UVModifier_TileAnimation>(*l, K3D_UVModifier::kTileAnimation)) m->u32_SetTile(v);
      break;
    case 21:
      if (auto* m = po_FirstModifier<K3D_UVModifier>(*l, K3D_UVModifier::kTileAnimation)) m->mu32_Enabled = v != 0 ? 1u : 0u;
      break;
    case 22:
      if (auto* m = po_FirstModifier<K3D_UVModifier>(*l, K3D_UVModifier::kRotation)) m->mu32_Enabled = v != 0 ? 1u : 0u;
      break;
    case 23:
    case 24:
      if (auto* m = po_FirstModifier<K3D_UVModifier>(*l, K3D_UVModifier::kTranslation)) m->mu32_Enabled = v != 0 ? 1u : 0u;
      break;
    case 26:
      if (v != 0)
        l->u32_Flags |= K3D_kLayerEnabled;
      else
        l->u32_Flags &= ~K3D_kLayerEnabled;
      break;
    default: break;
  }
}

// Gives -1 when the layer, the modifier or the variable is missing; a stored value of -1 looks the
// same. Variables 16 and 19 read the same U value, 17 and 20 the same V value.
f32 K3D_material_WiiMultiTex::f32_GetSubTexVarFloat(u32 layer, u32 var) {
  K3D_material_tt_TextureLayer* l = pt_GetLayer(layer);
  if (l == nullptr) return -1.0f;
  switch (var) {
    case 4:
      if (auto* m = po_FirstModifier<K3D_UVModifier_TileAnimation>(*l, K3D_UVModifier::kTileAnimation)) return m->mf32_FrameTime;
      return -1.0f;
    case 7:
      if (auto* m = po_FirstModifier<K3D_UVModifier_Rotation>(*l, K3D_UVModifier::kRotation)) return m->mf32_Value;
      return -1.0f;
    case 8:
      if (auto* m = po_FirstModifier<K3D_UVModifier_Rotation>(*l, K3D_UVModifier::kRotation)) return m->mf32_CentreU;
      return -1.0f;
    case 16:
    case 19:
      if (auto* m = po_FirstModifier<K3D_UVModifier_Translation>(*l, K3D_UVModifier::kTranslation)) return m->mf32_ValueU;
      return -1.0f;
    case 17:
    case 20:
      if (auto* m = po_FirstModifier<K3D_UVModifier_Translation>(*l, K3D_UVModifier::kTranslation)) return m->mf32_ValueV;
      return -1.0f;
    default: return -1.0f;
  }
}

void K3D_material_WiiMultiTex::SetSubTexVarFloat(u32 layer, u32 var, f32 v, u32 reinit) {
  if (layer == 0xFFFFFFFFu) {
    for (u32 i = 0; i < mu32_LayerCount; ++i) SetSubTexVarFloat(i, var, v, reinit);
    return;
  }
  K3D_material_tt_TextureLayer* l = pt_GetLayer(layer);
  if (l == nullptr) return;
  // Remembers the modifier that was written, so the Reinit at the end runs only when one was found
  // and the caller asked for it.
  K3D_UVModifier* changed = nullptr;
  switch (var) {
    case 4:
      // The frame time goes through its setter, while the other variables write the field
      // directly.
      if (auto* m = po_FirstModifier<K3D_UVModifier_TileAnimation>(*l, K3D_UVModifier::kTileAnimation)) m->SetFrameTime(v), changed = m;
      break;
    case 7:
      if (auto* m = po_FirstModifier<K3D_UVModifier_Rotation>(*l, K3D_UVModifier::kRotation)) m->mf32_Value = v, changed = m;
      break;
    case 8:
      if (auto* m = po_FirstModifier<K3D_UVModifier_Rotation>(*l, K3D_UVModifier::kRotation)) m->mf32_CentreU = v, changed = m;
      break;
    case 16:
    case 19:
      if (auto* m = po_FirstModifier<K3D_UVModifier_Translation>(*l, K3D_UVModifier::kTranslation)) m->mf32_ValueU = v, changed = m;
      break;
    case 17:
    case 20:
      if (auto* m = po_FirstModifier<K3D_UVModifier_Translation>(*l, K3D_UVModifier::kTranslation)) m->mf32_ValueV = v, changed = m;
      break;
    case 25:
      if (auto* m = po_FirstModifier<K3D_UVModifier_Scale>(*l, K3D_UVModifier::kScale)) m->mf32_ScaleU = v, changed = m;
      break;
    default: break;
  }
  if (changed != nullptr && reinit != 0) changed->Reinit();
}

void K3D_material_WiiMultiTex::SetSubTexVarFloat2(u32 layer, u32 var, f32 a, f32 b, u32 reinit) {
  if (layer == 0xFFFFFFFFu) {
    for (u32 i = 0; i < mu32_LayerCount; ++i) SetSubTexVarFloat2(i, var, a, b, reinit);
    return;
  }
  K3D_material_tt_TextureLayer* l = pt_GetLayer(layer);
  if (l == nullptr) return;
  K3D_UVModifier* changed = nullptr;
  // Sets in one call what variables 7 and 8 set singly, so that at most one Reinit follows, with
  // both values in place.
  if (var == 6) {
    if (auto* m = po_FirstModifier<K3D_UVModifier_Rotation>(*l, K3D_UVModifier::kRotation)) {
      m->mf32_Value = a;
      m->mf32_CentreU = b;
      changed = m;
    }
  } else if (var == 9 || var == 18) {
    if (auto* m = po_FirstModifier<K3D_UVModifier_Translation>(*l, K3D_UVModifier::kTranslation)) {
      m->mf32_ValueU = a;
      m->mf32_ValueV = b;
      changed = m;
    }
  }
  if (changed != nullptr && reinit != 0) changed->Reinit();
}

void K3D_material_WiiMultiTex::ReinitSubTex(u32 layer, u32 what) {
  // Only when both arguments are all ones is the whole material restarted, including allocated
  // layers above the count.
  if (layer == 0xFFFFFFFFu && what == 0xFFFFFFFFu) {
    Reinit();
    return;
  }
  K3D_material_tt_TextureLayer* l = pt_GetLayer(layer);
  if (l == nullptr) return;
  K3D_material_tt_UVParams& uv = l->st_UVParams;
  for (u32 m = 0; m < uv.mu8_ModifierCount && m < K3D_material_tt_UVParams::kMaxModifiers; ++m) {
    K3D_UVModifier* modifier = uv.mapo_Modifiers[m].get();
    if (modifier == nullptr) continue;
    // All ones restarts every modifier of the layer, and 1 to 8 restarts those of that type, not
    // just the first; other values, such as 0 or 9, do nothing.
    if (what == 0xFFFFFFFFu || (what >= 1 && what <= 8 && modifier->mu32_Type == what)) modifier->Reinit();
  }
}
