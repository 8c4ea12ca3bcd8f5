// The refraction kind: a refracting surface drawn by the refraction pass.

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "driver/grd_driver.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material_water.h"
#include "visual/k3d_refraction.h"
#include "visual/materials/k3d_texture.h"

namespace {

// Loads, copies and draws a material made of one texture, a UV block and a few switches.
// BeforeDraw sets alpha test and blending on each draw, then works through the registers and the
// technique of the display's refraction pass. An uncached draw chooses the texture, fills the
// pixel constant and stamps mst_Cache with the frame counter; later draws in that frame reuse
// both. EmptyCache clears the stamp so that they are built again.
constexpr u32 kRefrMaskAfterCopy = 0x4000000;
constexpr u32 kRefrMaskBeforeCopy = 0x40010;
constexpr u32 kRefrMaskSwitches = 0x40000000;
constexpr u32 kRefractionBlendPreset = 1;

// The alpha reference as the device takes it: the integer part, low 8 bits
// (a value no integer holds counts as 0).
u32 u32_AlphaRefByte(f32 reference) {
  // NaN fails both comparisons and gives 0 too, so the cast below only sees values an i32 can
  // hold.
  if (!(reference > -2147483648.0f && reference < 2147483648.0f)) return 0;
  // 300.7 becomes 300 (0x12C) and gives 44; -1.0 gives 255.
  return static_cast<u32>(static_cast<i32>(reference)) & 0xFFu;
}

K3D_renderer_WiiRefraction* po_RefractionPass(K3D_S& display) {
  // The cast gives null for a missing pass and for one of another class. The result of
  // b_InitEffect is not looked at; BeforeDraw tests the technique instead.
  auto* pass = dynamic_cast<K3D_renderer_WiiRefraction*>(display.mpo_RendererRefraction);
  if (pass != nullptr && pass->mb_Initialised == 0) pass->b_InitEffect();
  return pass;
}

}  // namespace

const char* const K3D_material_WiiRefraction::kClassName = "K3D_material_WiiRefraction";

// Loading version 2 data does not touch mu32_AfterCopy, mu32_SwitchB or the alpha pair, so the
// values set here stand for them when this runs first.
u32 K3D_material_WiiRefraction::InitDefaults() {
  K3D_UVParams_Init(&mst_UVParams);
  mu32_Enabled = 1;
  mu32_AfterCopy = 0;
  maf32_Floats[0] = maf32_Floats[1] = 0.2f;
  maf32_Floats[2] = 1.0f;
  maf32_Floats[3] = 0.0f;
  mu32_SwitchA = 1;
  mu32_SwitchB = 0;
  mu32_AlphaMode = 0;
  mf32_AlphaRef = 0.0f;
  return 1;
}

K3D_material_WiiRefraction::~K3D_material_WiiRefraction() { K3D_UVParams_Destroy(&mst_UVParams, 0); }

// Deletes the object, so nothing may use it after the call. The destructor then runs
// K3D_UVParams_Destroy on the same block again, which must therefore accept a block already
// destroyed.
void K3D_material_WiiRefraction::Destroy(u32 release) {
  if (release != 0 && mpo_Texture != nullptr) {
    K3D_texture::DestroyTexture(mpo_Texture);
    mpo_Texture = nullptr;
  }
  K3D_UVParams_Destroy(&mst_UVParams, release);
  delete this;
}

u32 K3D_material_WiiRefraction::u32_ComputeRenderMask() {
  u32 mask = 0;
  if (mu32_Enabled != 0) mask = mu32_AfterCopy != 0 ? kRefrMaskAfterCopy : kRefrMaskBeforeCopy;
  // Set for a disabled material too. Example: enabled, mu32_AfterCopy 1 and mu32_SwitchA 0 give
  // 0x4000000 | 0x40000000 = 0x44000000.
  if (mu32_SwitchA == 0) mask |= kRefrMaskSwitches;
  return mu32_RenderMask = mask;
}

u32 K3D_material_WiiRefraction::u32_LoadFromBuffer(char* cursor, u32 key) {
  static constexpr const char* kKind = "WiiRefraction Material";
  char* c = cursor;
  if (K3D_u32_KindBytesLeft(c) < 4) return K3D_RefuseKindData(key, kKind, "version is cut short"), 0u;
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version > kNewestVersion) return K3D_ReportTooRecent(kKind, version, kNewestVersion), 0u;
  if (version < kOldestVersion) return K3D_RefuseKindData(key, kKind, "version is older than 2"), 0u;
  // 24 bytes for version 2 and 28 from version 3: the texture key, the enable word, the optional
  // copy word and four floats. One check covers all these reads.
  const u32 head = 8 + (version >= 3 ? 4u : 0u) + 16;
  if (K3D_u32_KindBytesLeft(c) < head) return K3D_RefuseKindData(key, kKind, "header is cut short"), 0u;
  const u32 textureKey = LOA_u32_Read(&c, LOA_kModeAlways);
  mu32_Enabled = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version >= 3) mu32_AfterCopy = LOA_u32_Read(&c, LOA_kModeAlways);
  for (f32& f : maf32_Floats) f = LOA_f32_Read(&c, LOA_kModeAlways);
  const u32 uv = K3D_UVParams_u32_Load(c, &mst_UVParams, key);
  if (uv == 0 || uv > K3D_u32_KindBytesLeft(c)) return K3D_RefuseKindData(key, kKind, "UV block is refused"), 0u;
  c += uv;
  // 4 bytes for versions 2 and 3, 12 for version 4, 16 for version 5.
  const u32 tail = 4 + (version >= 4 ? 8u : 0u) + (version >= 5 ? 4u : 0u);
  if (K3D_u32_KindBytesLeft(c) < tail) return K3D_RefuseKindData(key, kKind, "switches are cut short"), 0u;
  mu32_SwitchA = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version >= 4) {
    mu32_AlphaMode = LOA_u32_Read(&c, LOA_kModeAlways);
    mf32_AlphaRef = LOA_f32_Read(&c, LOA_kModeAlways);
  }
  if (version >= 5) mu32_SwitchB = LOA_u32_Read(&c, LOA_kModeAlways);
  // Requested last, so refused data leaves no texture request behind, although fields read before
  // the refusal keep their new values.
  if (textureKey != 0) LOA_MakeFileRef(textureKey, &mpo_Texture, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  return static_cast<u32>(c - cursor);
}

void K3D_material_WiiRefraction::AfterLoading() {
  if (K3D_gpo_Display != nullptr && mpo_Texture != nullptr) K3D_gpo_Display->TL_AddTex(mpo_Texture);
}

void K3D_material_WiiRefraction::CollectResources(std::vector<void*>* out) const {
  if (mpo_Texture != nullptr) out->push_back(mpo_Texture);
}

void K3D_material_WiiRefraction::EmptyCache() {
  mst_Cache.u32_Stamp = 0;
  mst_UVParams.mu32_Flags |= K3D_material_tt_UVParams::kFlagStale;
}

void K3D_material_WiiRefraction::Reinit() { mst_UVParams.mu32_Flags |= K3D_material_tt_UVParams::kFlagStale; }

void K3D_material_WiiRefraction::AssignFrom(const K3D_material_template& source, u32 addRefs) {
  K3D_material_template::AssignFrom(source, addRefs);
  // The source must be of this class, as the cast does not check it.
  const auto& from = static_cast<const K3D_material_WiiRefraction&>(source);
  // The pixel constant and the cache are the copy's own: its first draw
  // builds them.
  mb_HasTexture = from.mb_HasTexture;
  mpo_Texture = from.mpo_Texture;
  mu32_Enabled = from.mu32_Enabled;
  mu32_AfterCopy = from.mu32_AfterCopy;
  for (u32 i = 0; i < 4; ++i) maf32_Floats[i] = from.maf32_Floats[i];
  mu32_SwitchA = from.mu32_SwitchA;
  mu32_SwitchB = from.mu32_SwitchB;
  mu32_AlphaMode = from.mu32_AlphaMode;
  mf32_AlphaRef = from.mf32_AlphaRef;
  K3D_UVParams_Copy(&mst_UVParams, &from.mst_UVParams);
}

K3D_material_template* K3D_material_WiiRefraction::po_Clone(u32 addRefs) const {
  auto* copy = new K3D_material_WiiRefraction;
  copy->b_CopyFrom(this, addRefs);
  return copy;
}

f32 K3D_material_WiiRefraction::f32_GetVarFloat(u32 var) { return var == kVarStrength ? maf32_Floats[0] : -1.0f; }

void K3D_material_WiiRefraction::SetVarFloat(u32 var, f32 v) {
  if (var != kVarStrength) return;
  // NaN clamps to 0: neither bound holds it.
  const f32 clamped = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v == v ? v : 0.0f;
  // 1.7 is stored as 1 and -3 as -1. The pixel constant is filled only on an uncached draw, so a
  // change made after a frame's first draw shows from the next frame, unless EmptyCache is called.
  maf32_Floats[0] = maf32_Floats[1] = clamped;
}

void K3D_material_WiiRefraction::BeforeDraw() {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (display == nullptr || driver == nullptr) return;
  display->SetAlphaTestEnable(mu32_AlphaMode != 0 ? 1u : 0u);
  // The mode is both the switch and, in its low 8 bits, the compare function: mode 5 with
  // reference 128.9 turns the test on with 5 and 128.
  display->SetAlphaFunc(mu32_AlphaMode & 0xFFu, u32_AlphaRefByte(mf32_AlphaRef));
  display->SetBlendPreset(kRefractionBlendPreset);
  K3D_renderer_WiiRefraction* pass = po_RefractionPass(*display);
  if (pass == nullptr) return;
  const u32 sampler = pass->mau16_Registers[3];
  const u32 pixelRegister = pass->mau16_Registers[1];
  const u32 frame = display->u32_GetFrameCounter();
  const bool cached = mst_Cache.u32_Stamp == frame;
  if (cached) {
    mst_Cache.RebindFirst();
  } else {
    mb_HasTexture = mpo_Texture != nullptr && mu32_Enabled != 0 ? 1u : 0u;
    K3D_texture* t = mb_HasTexture != 0 ? mpo_Texture : display->po_GetDefaultTexture();
    mst_Cache.Reset();
    display->SetTextureWithLodBias(sampler, t);
    mst_Cache.Record(sampler, t);
    maf32_PixelConstant[0] = maf32_Floats[0];
    maf32_PixelConstant[2] = mu32_SwitchA != 0 ? 1.0f : 0.0f;
    maf32_PixelConstant[3] = mu32_SwitchB != 0 ? 1.0f : 0.0f;
  }
  // Sent on cached draws too: the register belongs to the device, and another draw may have
  // written it since.
  driver->SetPixelShaderConstantF(pixelRegister, maf32_PixelConstant, 1);
  K3D_UVParams_UploadVSOne(&mst_UVParams, 0);
  if (pass->mo_TechRefraction.b_IsValid()) {
    const u32 macros = display->u32_GetGlobalMacroMask();
    driver->SetTechnique(pass->mo_Effect, pass->mo_TechRefraction, macros, macros);
  }
  mst_Cache.u32_Stamp = frame;
}
