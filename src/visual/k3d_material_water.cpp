// The water kind, the per-frame texture caches and the UV-block uploads
// shared with the refraction and sprite kinds.

#include "visual/k3d_material_water.h"

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "driver/grd_driver.h"
#include "visual/k3d_display.h"
#include "visual/k3d_refraction.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kUVGenVectorRegister = 74;
// Block k takes two registers from 77 + 2k, so four blocks fill 77 to 84; its boolean is 10 + k.
constexpr u32 kUVMatrixRegister = 77;
constexpr u32 kUVGeneratedBool = 10;
constexpr u32 kWaterMaskRefracting = 0x240000;
constexpr u32 kWaterMaskPlain = 0x40000;
constexpr u32 kWaterMaskSwitches = 0x40000000;
constexpr u32 kWaterBlendMode = 1;

// The matrix is computed again only for a stale or animated block; otherwise the upload sends the
// one already stored.
void UVUpdateMatrix(K3D_material_tt_UVParams* block) {
  if ((block->mu32_Flags & (K3D_material_tt_UVParams::kFlagStale | K3D_material_tt_UVParams::kFlagAnimated)) != 0)
    K3D_UVParams_ComputeMatrix(block);
}

f32 f32_WaterSwitch(bool on) { return on ? 1.0f : 0.0f; }

void WaterReleaseTexture(K3D_texture*& texture) {
  if (texture == nullptr) return;
  K3D_texture::DestroyTexture(texture);
  texture = nullptr;
}

void WaterQueueTexture(u32 key, K3D_texture** slot) {
  if (key != 0) LOA_MakeFileRef(key, slot, &K3D_texture::p_Callback_LoadTexture, 0, 0);
}

// The modifiers of a UV block restarted.
void WaterReinitBlock(K3D_material_tt_UVParams& uv) {
  for (u32 m = 0; m < uv.mu8_ModifierCount && m < K3D_material_tt_UVParams::kMaxModifiers; ++m)
    if (uv.mapo_Modifiers[m] != nullptr) uv.mapo_Modifiers[m]->Reinit();
}

// The water pass with its effect looked up; null without one.
K3D_renderer_WiiWater* po_WaterPass(K3D_S& display) {
  // The cast gives null when there is no water renderer or it is of another type. The effect is
  // looked up on first use, and the pass comes back whatever b_InitEffect returns, so BeforeDraw
  // tests the technique itself.
  auto* pass = dynamic_cast<K3D_renderer_WiiWater*>(display.mpo_RendererWater);
  if (pass != nullptr && pass->mb_Initialised == 0) pass->b_InitEffect();
  return pass;
}

}  // namespace

// ---- UV uploads.

void K3D_UVParams_UploadVS4(K3D_material_tt_UVParams* const blocks[4]) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  // The count ends one past the last block given, so gaps are sent as well. Blocks at 0 and 2 give
  // a count of 3: registers 77 to 82 are written, with zeros in 79 and 80 for the gap, and
  // booleans 10 to 12. Matrix registers past the last block keep their values.
  f32 rows[8][4] = {};
  i32 generated[4] = {};
  u32 count = 0;
  for (u32 k = 0; k < 4; ++k) {
    K3D_material_tt_UVParams* block = blocks[k];
    if (block == nullptr) continue;
    UVUpdateMatrix(block);
    for (u32 c = 0; c < 4; ++c) {
      rows[2 * k][c] = block->maf32_Matrix[c];
      rows[2 * k + 1][c] = block->maf32_Matrix[4 + c];
    }
    generated[k] = block->mu8_SourceMode == 1 ? 1 : 0;
    count = k + 1;
  }
  if (count == 0) return;
  driver->SetVertexShaderConstantF(kUVMatrixRegister, &rows[0][0], 2 * count);
  driver->SetVertexShaderConstantB(kUVGeneratedBool, generated, count);
}

// Sends one block at position k without resending the ones before it. For k = 2 the matrix goes to
// 81 and 82 and the boolean to 12; a null block or a k above 3 writes nothing.
void K3D_UVParams_UploadVSOne(K3D_material_tt_UVParams* block, u32 k) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr || block == nullptr || k > 3) return;
  UVUpdateMatrix(block);
  if (block->mu8_SourceMode == 1) driver->SetVertexShaderConstantF(kUVGenVectorRegister + k, block->maf32_GenVector, 1);
  driver->SetVertexShaderConstantF(kUVMatrixRegister + 2 * k, block->maf32_Matrix, 2);
  const i32 generated = block->mu8_SourceMode == 1 ? 1 : 0;
  driver->SetVertexShaderConstantB(kUVGeneratedBool + k, &generated, 1);
}

// Puts a recorded texture back on its sampler when a later draw in the same frame skips the full
// setup. Pair 0 is enough for water, whose BeforeDraw records one pair per cache.
void K3D_tt_TextureBindCache::RebindFirst() const {
  if (u32_Count != 0 && K3D_gpo_Display != nullptr && ast_Pairs[0].po_Texture != nullptr)
    K3D_gpo_Display->SetTextureWithLodBias(ast_Pairs[0].u32_Sampler, ast_Pairs[0].po_Texture);
}

// ---- Water.

const char* const K3D_material_WiiWater::kClassName = "K3D_material_WiiWater";

u32 K3D_material_WiiWater::InitDefaults() {
  K3D_UVParams_Init(&mst_UVParamsA);
  K3D_UVParams_Init(&mst_UVParamsB);
  K3D_UVParams_Init(&mst_Layer.st_UVParams);
  mst_Layer.u8_BlendMode = 1;
  mu32_WaterFlags = 15;
  maf32_Floats[0] = maf32_Floats[1] = 0.2f;
  maf32_Floats[2] = maf32_Floats[3] = 0.0f;
  mf32_Float = 1.0f;
  mu32_Switch = 0;
  maf32_Vector[0] = maf32_Vector[1] = maf32_Vector[3] = 0.0f;
  maf32_Vector[2] = 1.0f;
  return 1;
}

K3D_material_WiiWater::~K3D_material_WiiWater() {
  for (K3D_material_tt_UVParams* uv : {&mst_UVParamsA, &mst_UVParamsB, &mst_Layer.st_UVParams}) K3D_UVParams_Destroy(uv, 0);
}

// There are no per-texture load flags here: with a display, a nonzero release gives back whichever
// of the four textures are set. The object deletes itself last, after which nothing may use it.
void K3D_material_WiiWater::Destroy(u32 release) {
  if (release != 0 && K3D_gpo_Display != nullptr) {
    for (K3D_texture** t : {&mpo_TextureA, &mpo_TextureB, &mst_Layer.po_BaseTexture, &mst_Layer.po_SecondTexture})
      WaterReleaseTexture(*t);
  }
  for (K3D_material_tt_UVParams* uv : {&mst_UVParamsA, &mst_UVParamsB, &mst_Layer.st_UVParams})
    K3D_UVParams_Destroy(uv, release);
  delete this;
}

// Bits 0 and 1, which select textures A and B, choose the refracting mask if either is set. The
// extra switch bit stays out only when bits 2 and 3 are set in both the water and the layer flags:
// water flags 15 with layer flags 0xC give 0x240000, while layer flags 0 give 0x40240000.
u32 K3D_material_WiiWater::u32_ComputeRenderMask() {
  u32 mask = (mu32_WaterFlags & 0x3u) != 0 ? kWaterMaskRefracting : kWaterMaskPlain;
  const bool opaque = (mu32_WaterFlags & 0xCu) == 0xCu && (mst_Layer.u32_Flags & 0xCu) == 0xCu;
  if (!opaque) mask |= kWaterMaskSwitches;
  return mu32_RenderMask = mask;
}

u32 K3D_material_WiiWater::u32_LoadFromBuffer(char* cursor, u32 key) {
  static constexpr const char* kKind = "WiiWater Material";
  char* c = cursor;
  if (K3D_u32_KindBytesLeft(c) < 12) return K3D_RefuseKindData(key, kKind, "header is cut short"), 0u;
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways);
  if (version > kNewestVersion) return K3D_ReportTooRecent(kKind, version, kNewestVersion), 0u;
  if (version < kOldestVersion) return K3D_RefuseKindData(key, kKind, "version is older than 3"), 0u;
  mu32_WaterFlags = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 keyA = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 uvA = K3D_UVParams_u32_Load(c, &mst_UVParamsA, key);
  if (uvA == 0 || uvA > K3D_u32_KindBytesLeft(c)) return K3D_RefuseKindData(key, kKind, "UV block A is refused"), 0u;
  c += uvA;
  if (K3D_u32_KindBytesLeft(c) < 4) return K3D_RefuseKindData(key, kKind, "texture B is cut short"), 0u;
  const u32 keyB = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 uvB = K3D_UVParams_u32_Load(c, &mst_UVParamsB, key);
  if (uvB == 0 || uvB > K3D_u32_KindBytesLeft(c)) return K3D_RefuseKindData(key, kKind, "UV block B is refused"), 0u;
  c += uvB;
  // Five floats take 20 bytes; version 3 adds 12 and version 5 onward adds 4, so versions 3, 4 and
  // 5 need 32, 20 and 24.
  const u32 values = 5 * 4 + (version == 3 ? 12u : 0u) + (version >= 5 ? 4u : 0u);
  if (K3D_u32_KindBytesLeft(c) < values) return K3D_RefuseKindData(key, kKind, "values are cut short"), 0u;
  for (f32& f : maf32_Floats) f = LOA_f32_Read(&c, LOA_kModeAlways);
  mf32_Float = LOA_f32_Read(&c, LOA_kModeAlways);
  // Version 3 carried three more floats that nothing reads any more.
  if (version == 3) c += 12;
  // Older data leaves the switch as it was, which is 0 after InitDefaults.
  if (version >= 5) mu32_Switch = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 layer = K3D_u32_LoadTextureLayer(c, &mst_Layer, key, kKind);
  if (layer == 0) return 0;
  c += layer;
  if (K3D_u32_KindBytesLeft(c) < 16) return K3D_RefuseKindData(key, kKind, "vertex vector is cut short"), 0u;
  for (f32& f : maf32_Vector) f = LOA_f32_Read(&c, LOA_kModeAlways);
  // Keys A and B are held back until the last check has passed, so a refusal above queues neither.
  WaterQueueTexture(keyA, &mpo_TextureA);
  WaterQueueTexture(keyB, &mpo_TextureB);
  return static_cast<u32>(c - cursor);
}

void K3D_material_WiiWater::AfterLoading() {
  if (K3D_gpo_Display == nullptr) return;
  for (K3D_texture* t : {mpo_TextureA, mpo_TextureB, mst_Layer.po_BaseTexture, mst_Layer.po_SecondTexture})
    if (t != nullptr) K3D_gpo_Display->TL_AddTex(t);
}

void K3D_material_WiiWater::CollectResources(std::vector<void*>* out) const {
  for (K3D_texture* t : {mpo_TextureA, mpo_TextureB, mst_Layer.po_BaseTexture, mst_Layer.po_SecondTexture})
    if (t != nullptr) out->push_back(t);
}

// Clearing the stamps sends the next BeforeDraw through its full path, because 0 differs from any
// frame number above 0, and the stale flags have the UV matrices computed again.
void K3D_material_WiiWater::EmptyCache() {
  for (K3D_tt_TextureBindCache& cache : mast_Caches) cache.u32_Stamp = 0;
  for (K3D_material_tt_UVParams* uv : {&mst_UVParamsA, &mst_UVParamsB, &mst_Layer.st_UVParams})
    uv->mu32_Flags |= K3D_material_tt_UVParams::kFlagStale;
}

void K3D_material_WiiWater::Reinit() {
  for (K3D_material_tt_UVParams* uv : {&mst_UVParamsA, &mst_UVParamsB, &mst_Layer.st_UVParams}) WaterReinitBlock(*uv);
}

void K3D_material_WiiWater::AssignFrom(const K3D_material_template& source, u32 addRefs) {
  K3D_material_template::AssignFrom(source, addRefs);
  const auto& from = static_cast<const K3D_material_WiiWater&>(source);
  // The constant blocks and caches are the copy's own: its first draw
  // builds them.
  mpo_TextureA = from.mpo_TextureA;
  mpo_TextureB = from.mpo_TextureB;
  // The layer goes field by field because its UV block holds pointers to modifiers and has to pass
  // through K3D_UVParams_Copy below.
  mst_Layer.u32_Colour = from.mst_Layer.u32_Colour;
  mst_Layer.u32_Flags = from.mst_Layer.u32_Flags;
  mst_Layer.u8_BlendMode = from.mst_Layer.u8_BlendMode;
  mst_Layer.u8_AlphaMode = from.mst_Layer.u8_AlphaMode;
  mst_Layer.u8_AlphaRef = from.mst_Layer.u8_AlphaRef;
  mst_Layer.po_BaseTexture = from.mst_Layer.po_BaseTexture;
  mst_Layer.po_SecondTexture = from.mst_Layer.po_SecondTexture;
  mu32_WaterFlags = from.mu32_WaterFlags;
  for (u32 i = 0; i < 4; ++i) maf32_Floats[i] = from.maf32_Floats[i];
  mf32_Float = from.mf32_Float;
  mu32_Switch = from.mu32_Switch;
  for (u32 i = 0; i < 4; ++i) maf32_Vector[i] = from.maf32_Vector[i];
  K3D_UVParams_Copy(&mst_UVParamsA, &from.mst_UVParamsA);
  K3D_UVParams_Copy(&mst_UVParamsB, &from.mst_UVParamsB);
  K3D_UVParams_Copy(&mst_Layer.st_UVParams, &from.mst_Layer.st_UVParams);
}

K3D_material_template* K3D_material_WiiWater::po_Clone(u32 addRefs) const {
  auto* copy = new K3D_material_WiiWater;
  copy->b_CopyFrom(this, addRefs);
  return copy;
}

// The first draw in a frame binds the textures and fills the constant blocks; later draws with the
// same frame number reuse them. A setting changed between two such draws therefore shows up in the
// next frame, unless EmptyCache is called in between. Without a water pass nothing is set, since
// the sampler and constant registers come from it.
void K3D_material_WiiWater::BeforeDraw() {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (display == nullptr || driver == nullptr) return;
  K3D_renderer_WiiWater* pass = po_WaterPass(*display);
  if (pass == nullptr) return;
  const u16* reg = pass->mau16_Registers;
  const u32 pixelRegister = reg[8];
  const u32 vertexRegister = reg[9];
  display->SetAlphaTestEnable(0);
  const u32 frame = display->u32_GetFrameCounter();
  // Two stamps stand for all four, which are stamped together below and cleared together in
  // EmptyCache.
  const bool cached = mast_Caches[0].u32_Stamp == frame && mast_Caches[1].u32_Stamp == frame;
  if (cached) {
    for (const K3D_tt_TextureBindCache& cache : mast_Caches) cache.RebindFirst();
  } else {
    const u32 layerFlags = mst_Layer.u32_Flags;
    // The base layer texture needs bits 0 and 1 together, the second one bits 0 and 10. Where
    // nothing is chosen the default texture is bound, so none of the four samplers keeps a texture
    // from an earlier draw.
    K3D_texture* chosen[4] = {
        (mu32_WaterFlags & 0x1u) != 0 ? mpo_TextureA : nullptr,
        (mu32_WaterFlags & 0x2u) != 0 ? mpo_TextureB : nullptr,
        (layerFlags & 0x3u) == 0x3u ? mst_Layer.po_BaseTexture : nullptr,
        (layerFlags & 0x401u) == 0x401u ? mst_Layer.po_SecondTexture : nullptr,
    };
    for (u32 i = 0; i < 4; ++i) {
      K3D_texture* t = chosen[i] != nullptr ? chosen[i] : display->po_GetDefaultTexture();
      mast_Caches[i].Reset();
      display->SetTextureWithLodBias(reg[i], t);
      mast_Caches[i].Record(reg[i], t);
    }
    f32(&p)[kPixelRegisters][4] = maf32_PixelBlock;
    // Maps -1 to 1 onto 0 to 1: the default 0.2 is sent as 0.6.
    p[0][0] = (maf32_Floats[0] + 1.0f) * 0.5f;
    p[0][2] = mf32_Float;
    p[0][3] = f32_WaterSwitch(mu32_Switch != 0);
    p[1][0] = f32_WaterSwitch((mu32_WaterFlags & 0x4u) != 0);
    p[1][1] = f32_WaterSwitch((mu32_WaterFlags & 0x8u) != 0);
    // The low byte comes first: 0x80FF0040 gives 0.251, 0, 1 and 0.502.
    for (u32 c = 0; c < 4; ++c) p[2][c] = static_cast<f32>((mst_Layer.u32_Colour >> (8 * c)) & 0xFFu) / 255.0f;
    p[3][0] = p[3][1] = p[3][2] = f32_WaterSwitch((layerFlags & 0x40u) != 0);
    p[3][3] = f32_WaterSwitch((layerFlags & 0x10u) != 0);
    p[4][0] = p[4][1] = p[4][2] = f32_WaterSwitch((layerFlags & 0x4u) != 0);
    p[4][3] = f32_WaterSwitch((layerFlags & 0x8u) != 0);
    p[5][0] = f32_WaterSwitch((layerFlags & 0x80u) != 0);
    p[5][1] = f32_WaterSwitch((layerFlags & 0x100u) != 0);
    p[5][2] = f32_WaterSwitch((layerFlags & 0x400u) != 0);
    p[5][3] = f32_WaterSwitch((layerFlags & 0x20u) != 0);
    // Stays 0 without a second texture or the typed flag. Format 27 forces 1; otherwise bits 14
    // and 15 give 0 to 3, so 0x8000 in the flags adds up to 2.
    u32 secondKind = 0;
    if (mst_Layer.po_SecondTexture != nullptr && (layerFlags & K3D_kLayerTypedSecond) != 0)
      secondKind = mst_Layer.po_SecondTexture->mu8_Format == 27 ? 1u : (layerFlags >> 14) & 0x3u;
    p[6][0] = static_cast<f32>(secondKind);
    maf32_VertexBlock[0][0] = maf32_Vector[0];
    maf32_VertexBlock[0][1] = maf32_Vector[1];
    maf32_VertexBlock[1][0] = maf32_Vector[2];
    maf32_VertexBlock[1][2] = maf32_Vector[3];
  }
  // Sent on cached draws too, as other materials may have used these registers since.
  driver->SetPixelShaderConstantF(pixelRegister, &maf32_PixelBlock[0][0], kPixelRegisters);
  driver->SetVertexShaderConstantF(vertexRegister, &maf32_VertexBlock[0][0], kVertexRegisters);
  K3D_material_tt_UVParams* const blocks[4] = {&mst_UVParamsA, &mst_UVParamsB, &mst_Layer.st_UVParams, nullptr};
  K3D_UVParams_UploadVS4(blocks);
  if (pass->mo_TechDouble.b_IsValid()) {
    const u32 macros = display->u32_GetGlobalMacroMask();
    driver->SetTechnique(pass->mo_Effect, pass->mo_TechDouble, macros, macros);
  }
  // A cached draw stops here: its stamps already hold this frame, and the fog mode was set by the
  // draw that wrote them.
  if (cached) return;
  for (K3D_tt_TextureBindCache& cache : mast_Caches) cache.u32_Stamp = frame;
  display->SetFogForBlendMode(kWaterBlendMode);
}

// ---- Kind factory.

K3D_material_template* K3D_po_NewPassTemplate(u32 id) {
  // The caller owns the new object and gets null for other ids, so the result must be tested.
  switch (id) {
    case 7: return new K3D_material_WiiRefraction;
    case 8: return new K3D_material_WiiWater;
    default: return nullptr;
  }
}
