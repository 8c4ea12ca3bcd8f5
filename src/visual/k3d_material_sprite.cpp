/*
 * Turns stored or code-set sprite settings into shader constants, texture bindings and a technique
 * of one shared effect. K3D_po_GetSimpleSpriteKind makes that effect object on demand, and
 * BeforeDraw links it if needed and copies its technique indices. Sampler states come from the
 * driver's cache, at construction or at the first draw with a driver, and are kept together with
 * the driver that gave them. Loading queues the textures last and flags them, so that Destroy
 * gives back the flagged ones alone. The 2D template has an Apply and Restore pair of its own.
 */
#include "visual/k3d_material_sprite.h"

#include <cmath>
#include <new>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "driver/grd_driver.h"
#include "driver/grd_state_cache.h"
#include "visual/k3d_material_multitex.h"
#include "visual/k3d_material_water.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u8 kSpriteSamplerFilter = 4;
constexpr u8 kSpriteFormat27 = 27;
constexpr u32 kSpritePSBoolSwitches = 0;
constexpr u32 kSpriteSamplerClampPoint = 0;
constexpr u32 kSpriteBlendOpaque = 0;
constexpr u32 kSpriteBlendAlpha = 1;

// The kind effect: the display owns it once registered; it clears its slot
// when it goes.
class SpriteKind final : public K3D_SimpleSprite_kind {
 public:
  ~SpriteKind() override {
    if (gpo_Kind == this) gpo_Kind = nullptr;
  }
  static SpriteKind* gpo_Kind;
};
SpriteKind* SpriteKind::gpo_Kind = nullptr;

void SpriteReleaseTexture(K3D_texture*& texture) {
  if (texture == nullptr) return;
  K3D_texture::DestroyTexture(texture);
  texture = nullptr;
}

}  // namespace

// The effect comes first because both technique lookups take its handle. BeforeDraw reads 255 in
// mu8_EffectHandle as not linked, so while the value stays 255 this runs again at the next draw.
void K3D_SimpleSprite_kind::Link() {
  mo_Effect = GRD_FX_HANDLE(kEffect);
  mau8_Techniques[0] = GRD_TECH_HANDLE(mo_Effect, "tech_Transparency_Sprite").mu8_Index;
  mau8_Techniques[1] = GRD_TECH_HANDLE(mo_Effect, "tech_Transparency_SpriteBLD").mu8_Index;
  mu16_FirstSampler = 0;
  mu16_SecondSampler = 1;
  mu16_Zero = 0;
  mu16_ColourRegister = 16;
  mu8_EffectHandle = mo_Effect.mu8_Index;
}

// With an empty slot and no display, or when the allocation fails, the result is null and a later
// call tries again, so callers must test it. Registration follows a successful allocation directly
// and happens once for that kind.
K3D_SimpleSprite_kind* K3D_po_GetSimpleSpriteKind() {
  if (SpriteKind::gpo_Kind == nullptr && K3D_gpo_Display != nullptr) {
    SpriteKind::gpo_Kind = new (std::nothrow) SpriteKind;
    if (SpriteKind::gpo_Kind != nullptr) K3D_gpo_Display->RegisterTemplateKind(SpriteKind::gpo_Kind);
  }
  return SpriteKind::gpo_Kind;
}

// ---- Construction, sampler states.

const char* const K3D_material_SimpleSprite::kClassName = "K3D_material_SimpleSprite";

// The U and V columns hold all sixteen pairings of 0, 1, 2 and 4, once apiece. A row's position is
// also its index in mapo_SamplerStates, and row 0 doubles as the fallback for an unlisted pair, so
// moving it changes what such a pair gets.
const u8 K3D_material_SimpleSprite::kAddressing[kSamplerStates][3] = {
    {1, 1, 1}, {0, 0, 0}, {2, 2, 2}, {4, 4, 4}, {0, 1, 1}, {1, 0, 0}, {2, 1, 1}, {2, 0, 0},
    {2, 4, 4}, {1, 2, 1}, {0, 2, 0}, {4, 2, 4}, {4, 1, 1}, {4, 0, 0}, {1, 4, 1}, {0, 4, 0}};

u32 K3D_material_SimpleSprite::InitDefaults() {
  K3D_po_GetSimpleSpriteKind();
  K3D_UVParams_Init(&mst_UVParams);
  mu32_TechniqueSelector = 0;
  mu32_Value = 0;
  mu32_TextureEnabled = 1;
  mb_HasSecondTexture = 0;
  for (f32& c : maf32_Colour) c = 1.0f;
  mf32_Intensity = 1.0f;
  mu32_BlendMode = 1;
  mu8_AddressU = mu8_AddressV = 1;
  mu32_OrientationEnabled = mu32_Orientation = 0;
  AcquireSamplerStates();
  return 1;
}

K3D_material_SimpleSprite::~K3D_material_SimpleSprite() {
  ReleaseSamplerStates();
  K3D_UVParams_Destroy(&mst_UVParams, 0);
}

// Does nothing while states are held: mpo_StateDriver marks them as taken and is set after the
// loop has filled the list.
void K3D_material_SimpleSprite::AcquireSamplerStates() {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr || mpo_StateDriver != nullptr) return;
  GRD_StateCache& cache = driver->o_GetStateCache();
  for (u32 i = 0; i < kSamplerStates; ++i) {
    GRD_tt_SamplerStateDesc desc;
    desc.u8_Filter = kSpriteSamplerFilter;
    for (u32 a = 0; a < 3; ++a) desc.au8_Address[a] = kAddressing[i][a];
    mapo_SamplerStates[i] = cache.po_GetSamplerState(desc);
  }
  mpo_StateDriver = driver;
}

// The slots are emptied whether or not the references can be given back, so the list can be filled
// again and a repeated call does nothing.
void K3D_material_SimpleSprite::ReleaseSamplerStates() {
  // States of a driver that is gone went with its cache.
  const bool live = mpo_StateDriver != nullptr && mpo_StateDriver == GRD_gpo_Driver;
  for (GRD_SamplerState*& state : mapo_SamplerStates) {
    if (live && state != nullptr) state->Release();
    state = nullptr;
  }
  mpo_StateDriver = nullptr;
}

// A linear search on U and V that ignores W. The pair (2, 1) matches row 6, while (3, 1) matches
// none and gives 0, the (1, 1) row.
u32 K3D_material_SimpleSprite::su32_SamplerIndex(u8 u, u8 v) {
  for (u32 i = 0; i < kSamplerStates; ++i)
    if (kAddressing[i][0] == u && kAddressing[i][1] == v) return i;
  return 0;
}

GRD_SamplerState* K3D_material_SimpleSprite::po_GetSamplerState(u8 u, u8 v) const {
  return mapo_SamplerStates[su32_SamplerIndex(u, v)];
}

// A texture goes back only if its flag says this material loaded it. The last step deletes the
// object, so it must come from new and nothing may touch it afterwards.
void K3D_material_SimpleSprite::Destroy(u32 release) {
  if (release != 0 && K3D_gpo_Display != nullptr) {
    if (mab_TextureLoaded[0] != 0) SpriteReleaseTexture(mpo_Texture);
    if (mab_TextureLoaded[1] != 0) SpriteReleaseTexture(mpo_SecondTexture);
  }
  ReleaseSamplerStates();
  K3D_UVParams_Destroy(&mst_UVParams, release);
  delete this;
}

// ---- Stored data, resources, copies.

u32 K3D_material_SimpleSprite::u32_LoadFromBuffer(char* cursor, u32 key) {
  static constexpr const char* kKind = "SimpleSprite Material";
  char* c = cursor;
  // A refusal returns 0, but fields read before it keep their new values, so a refused material is
  // partly overwritten.
  if (K3D_u32_KindBytesLeft(c) < 4) return K3D_RefuseKindData(key, kKind, "version is cut short"), 0u;
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version < kOldestVersion) return K3D_RefuseKindData(key, kKind, "version is older than 6"), 0u;
  if (K3D_u32_KindBytesLeft(c) < 7 * 4) return K3D_RefuseKindData(key, kKind, "colour is cut short"), 0u;
  const u32 firstKey = LOA_u32_Read(&c, LOA_kModeAlways);
  mu32_TextureEnabled = LOA_u32_Read(&c, LOA_kModeAlways);
  // The test sees i before the decrement, so the body runs with 3, 2, 1 and 0. The first stored
  // float lands in component 3, the one SetVarFloat changes.
  for (u32 i = 4; i-- > 0;) maf32_Colour[i] = LOA_f32_Read(&c, LOA_kModeAlways);
  mf32_Intensity = LOA_f32_Read(&c, LOA_kModeAlways);
  const u32 uv = K3D_UVParams_u32_Load(c, &mst_UVParams, key);
  if (uv == 0 || uv > K3D_u32_KindBytesLeft(c)) return K3D_RefuseKindData(key, kKind, "UV block is refused"), 0u;
  c += uv;
  // Version 6 needs 4 more bytes and version 7 needs 12. Without the extra words secondKey stays 0
  // and no second texture is queued.
  const u32 tail = 4 + (version >= 7 ? 8u : 0u);
  if (K3D_u32_KindBytesLeft(c) < tail) return K3D_RefuseKindData(key, kKind, "blend mode is cut short"), 0u;
  mu32_BlendMode = LOA_u32_Read(&c, LOA_kModeAlways);
  u32 secondKey = 0;
  if (version >= 7) {
    secondKey = LOA_u32_Read(&c, LOA_kModeAlways);
    mb_HasSecondTexture = LOA_u32_Read(&c, LOA_kModeAlways);
  }
  // Textures are queued after the last check, so a refused block requests neither. The flag is set
  // as soon as the load is queued, and Destroy later relies on it.
  const u32 keys[2] = {firstKey, secondKey};
  K3D_texture** slots[2] = {&mpo_Texture, &mpo_SecondTexture};
  for (u32 i = 0; i < 2; ++i)
    if (keys[i] != 0) {
      LOA_MakeFileRef(keys[i], slots[i], &K3D_texture::p_Callback_LoadTexture, 0, 0);
      mab_TextureLoaded[i] = 1;
    }
  return static_cast<u32>(c - cursor);
}

void K3D_material_SimpleSprite::AfterLoading() {
  if (K3D_gpo_Display == nullptr) return;
  for (K3D_texture* t : {mpo_Texture, mpo_SecondTexture})
    if (t != nullptr) K3D_gpo_Display->TL_AddTex(t);
}

void K3D_material_SimpleSprite::CollectResources(std::vector<void*>* out) const {
  for (K3D_texture* t : {mpo_Texture, mpo_SecondTexture})
    if (t != nullptr) out->push_back(t);
}

void K3D_material_SimpleSprite::EmptyCache() {
  mu32_FrameStamp = 0;
  mst_UVParams.mu32_Flags |= K3D_material_tt_UVParams::kFlagStale;
}

void K3D_material_SimpleSprite::Reinit() {
  for (u32 m = 0; m < mst_UVParams.mu8_ModifierCount && m < K3D_material_tt_UVParams::kMaxModifiers; ++m)
    if (mst_UVParams.mapo_Modifiers[m] != nullptr) mst_UVParams.mapo_Modifiers[m]->Reinit();
}

// The cast is unchecked, so the source must be a sprite material. Texture pointers are shared;
// with addRefs 0 the load flags are cleared, which keeps the copy's Destroy from giving back the
// source's textures.
void K3D_material_SimpleSprite::AssignFrom(const K3D_material_template& source, u32 addRefs) {
  K3D_material_template::AssignFrom(source, addRefs);
  const auto& from = static_cast<const K3D_material_SimpleSprite&>(source);
  for (u32 i = 0; i < 4; ++i) {
    maf32_ColourConstant[i] = from.maf32_ColourConstant[i];
    maf32_Colour[i] = from.maf32_Colour[i];
  }
  mu32_SecondSwitch = from.mu32_SecondSwitch;
  mu32_Format27Switch = from.mu32_Format27Switch;
  mu32_TechniqueSelector = from.mu32_TechniqueSelector;
  mu32_FrameStamp = from.mu32_FrameStamp;
  mu32_Value = from.mu32_Value;
  mau8_Techniques[0] = from.mau8_Techniques[0];
  mau8_Techniques[1] = from.mau8_Techniques[1];
  mpo_Texture = from.mpo_Texture;
  mpo_SecondTexture = from.mpo_SecondTexture;
  mu32_TextureEnabled = from.mu32_TextureEnabled;
  mb_HasSecondTexture = from.mb_HasSecondTexture;
  mf32_Intensity = from.mf32_Intensity;
  mu32_BlendMode = from.mu32_BlendMode;
  mu8_AddressU = from.mu8_AddressU;
  mu8_AddressV = from.mu8_AddressV;
  mu32_OrientationEnabled = from.mu32_OrientationEnabled;
  mu32_Orientation = from.mu32_Orientation;
  // With references of its own the copy gives back what the source loaded.
  for (u32 i = 0; i < 2; ++i) mab_TextureLoaded[i] = addRefs != 0 ? from.mab_TextureLoaded[i] : u8{0};
  K3D_UVParams_Copy(&mst_UVParams, &from.mst_UVParams);
}

K3D_material_template* K3D_material_SimpleSprite::po_Clone(u32 addRefs) const {
  auto* copy = new K3D_material_SimpleSprite;
  copy->b_CopyFrom(this, addRefs);
  return copy;
}

f32 K3D_material_SimpleSprite::f32_GetVarFloat(u32 var) {
  return var == kVarAlpha || var == kVarAlphaQuiet ? maf32_Colour[3] : 0.0f;
}

void K3D_material_SimpleSprite::SetVarFloat(u32 var, f32 v) {
  if (var == kVarAlpha || var == kVarAlphaQuiet) maf32_Colour[3] = v;
}

// ---- Drawing.

bool K3D_material_SimpleSprite::sb_OrientationMatrix(u32 orientation, f32* m) {
  // Each row holds two factors, a zero and a shift: the new u is m00 * u + m01 * v + du, and the
  // second row gives v likewise. The start values are the identity, which orientation 0 keeps.
  f32 m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f, du = 0.0f, dv = 0.0f;
  switch (orientation) {
    case 0: break;
    case 1:
    case 2:
    case 3: {
      static constexpr f32 kPi = 3.14159265358979f;
      static constexpr f32 kAngles[3] = {kPi / 2.0f, -kPi / 2.0f, kPi};
      // A rotation about the origin carries the unit square out of the 0 to 1 range, and the shift
      // brings it back. Orientation 1 has cosine about 0 and sine 1, so the new u is 1 - v and the
      // new v is u: (0, 0) goes to (1, 0) and (1, 1) to (0, 1).
      static constexpr f32 kShift[3][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
      const f32 a = kAngles[orientation - 1];
      m00 = m11 = std::cos(a);
      m10 = std::sin(a);
      m01 = -m10;
      du = kShift[orientation - 1][0];
      dv = kShift[orientation - 1][1];
      break;
    }
    case 4:
      m11 = -1.0f;
      dv = 1.0f;
      break;
    case 5:
      m00 = -1.0f;
      du = 1.0f;
      break;
    default: return false;
  }
  const f32 rows[8] = {m00, m01, 0.0f, du, m10, m11, 0.0f, dv};
  for (u32 i = 0; i < 8; ++i) m[i] = rows[i];
  return true;
}

void K3D_material_SimpleSprite::BeforeDraw() {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (display == nullptr || driver == nullptr) return;
  K3D_SimpleSprite_kind* kind = K3D_po_GetSimpleSpriteKind();
  if (kind == nullptr) return;
  if (kind->mu8_EffectHandle == 255) kind->Link();
  AcquireSamplerStates();
  display->SetBlendPreset(mu32_BlendMode);
  mau8_Techniques[0] = kind->mau8_Techniques[0];
  mau8_Techniques[1] = kind->mau8_Techniques[1];
  mu32_SecondSwitch = mb_HasSecondTexture;
  mu32_Format27Switch = mpo_SecondTexture != nullptr && mpo_SecondTexture->mu8_Format == kSpriteFormat27 ? 1u : 0u;
  for (u32 c = 0; c < 4; ++c) maf32_ColourConstant[c] = maf32_Colour[c] * mf32_Intensity;
  mu32_FrameStamp = display->u32_GetFrameCounter();
  GRD_SamplerState* state = po_GetSamplerState(mu8_AddressU, mu8_AddressV);
  const struct {
    K3D_texture* po_Texture;
    u32 b_Enabled;
    u32 u32_Sampler;
  } stages[2] = {{mpo_Texture, mu32_TextureEnabled, kind->mu16_FirstSampler},
                 {mpo_SecondTexture, mb_HasSecondTexture, kind->mu16_SecondSampler}};
  for (const auto& s : stages) {
    if (s.po_Texture != nullptr && s.b_Enabled != 0) {
      driver->SetTexture(s.u32_Sampler, s.po_Texture->mpo_DeviceTexture);
      if (state != nullptr) driver->SetSamplerState(s.u32_Sampler, state);
    } else {
      // Unbinds the stage, so a texture left by an earlier draw cannot stay on it.
      driver->SetTexture(s.u32_Sampler, nullptr);
    }
  }
  driver->SetVertexShaderConstantF(kind->mu16_ColourRegister, maf32_ColourConstant, 1);
  const i32 switches[2] = {mu32_SecondSwitch != 0 ? 1 : 0, mu32_Format27Switch != 0 ? 1 : 0};
  driver->SetPixelShaderConstantB(kSpritePSBoolSwitches, switches, 2);
  if (mu32_OrientationEnabled != 0) sb_OrientationMatrix(mu32_Orientation, mst_UVParams.maf32_Matrix);
  // With slot 0 alone filled, the upload writes two matrix registers and one boolean and leaves
  // those of the other blocks as they are.
  K3D_material_tt_UVParams* const blocks[4] = {&mst_UVParams, nullptr, nullptr, nullptr};
  K3D_UVParams_UploadVS4(blocks);
  const GRD_TECH_HANDLE technique(mau8_Techniques[mu32_TechniqueSelector != 0 ? 1 : 0]);
  if (technique.b_IsValid()) {
    const u32 macros = display->u32_GetGlobalMacroMask();
    driver->SetTechnique(kind->mo_Effect, technique, macros, macros);
  }
}

// ---- The 2D renderer's template.

void K3D_2DSpriteTemplate::Apply() {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (display == nullptr || driver == nullptr) return;
  // The blend preset and the texture below are set even when this effect or its technique is
  // missing.
  const GRD_FX_HANDLE utils("utils.fx");
  if (utils.b_IsValid()) {
    const GRD_TECH_HANDLE tech(utils, "tech_Sprite2D");
    const u32 macros = display->u32_GetGlobalMacroMask();
    if (tech.b_IsValid()) driver->SetTechnique(utils, tech, macros, macros);
  }
  display->SetBlendPreset(kSpriteBlendAlpha);
  display->SetTexture(0, mpo_Texture, kSpriteSamplerClampPoint);
}

// Puts back the blend preset alone; the technique and the texture on stage 0 stay as Apply left
// them.
void K3D_2DSpriteTemplate::Restore() {
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->SetBlendPreset(kSpriteBlendOpaque);
}
