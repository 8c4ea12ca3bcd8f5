/*
 * Draws meshes with a single texture, either opaque or blended with a colour. The material itself
 * holds only mode, colour and texture; the effect handles sit in one shared kind object that is
 * created on demand, handed to the display and linked at the first Apply. Loading fills a material
 * from a 12-byte record. A flag records whether the material holds a loader reference to its
 * texture, and release, destruction and copying go by that flag, not by the pointer.
 */
#include <new>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "driver/grd_driver.h"
#include "driver/grd_shader_database.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr u32 kSamplerWrapPoint = 4;
constexpr u32 kBlendOpaque = 0;
constexpr u32 kBlendAlpha = 1;
constexpr u32 kColourRegister = 16;
// Depth modes: tested, not written (blended) and tested and written.
constexpr u32 kDepthTest = 1;
constexpr u32 kDepthTestWrite = 4;

// The effect handles of the kind, linked at the first scene after it was
// registered. The display owns and deletes the kind.
class BasicTexKind : public K3D_template_kind {
 public:
  ~BasicTexKind() override {
    // Clears the shared pointer when the display deletes the kind, so the next po_Kind() call
    // builds a new one instead of returning a dangling pointer.
    if (gpo_Kind == this) gpo_Kind = nullptr;
  }
  void Link() override {
    mo_Opaque = GRD_FX_HANDLE("core/basic_rendering.fx");
    mo_Transparent = GRD_FX_HANDLE("core/basic_transparency.fx");
    mo_BasicTex = GRD_TECH_HANDLE(mo_Opaque, "tech_BasicTex");
    mo_Transparency = GRD_TECH_HANDLE(mo_Transparent, "tech_Transparency_Basic");
    // Apply tests this index against 255 to decide whether linking is still due, so it is set
    // last, from the opaque effect.
    mu8_EffectHandle = mo_Opaque.mu8_Index;
  }
  GRD_FX_HANDLE mo_Opaque{255u};
  GRD_FX_HANDLE mo_Transparent{255u};
  GRD_TECH_HANDLE mo_BasicTex{255u};
  GRD_TECH_HANDLE mo_Transparency{255u};
  static BasicTexKind* gpo_Kind;
};
BasicTexKind* BasicTexKind::gpo_Kind = nullptr;

// Returns null while there is no display or when allocation fails; a later call tries again.
BasicTexKind* po_Kind() {
  if (BasicTexKind::gpo_Kind == nullptr && K3D_gpo_Display != nullptr) {
    BasicTexKind::gpo_Kind = new (std::nothrow) BasicTexKind;
    if (BasicTexKind::gpo_Kind != nullptr) K3D_gpo_Display->RegisterTemplateKind(BasicTexKind::gpo_Kind);
  }
  return BasicTexKind::gpo_Kind;
}

}  // namespace

const char* const K3D_material_BasicTex::kClassName = "K3D_material_BasicTex";

K3D_material_BasicTex::K3D_material_BasicTex(u32 mode) : mu32_Mode(mode) {
  mu32_RenderMask = mode == kTransparent ? 0x8u : 0x2000u;
  po_Kind();
}

void K3D_material_BasicTex::Apply() {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  BasicTexKind* kind = po_Kind();
  if (display == nullptr || driver == nullptr || kind == nullptr) return;
  // Linking waits until the first draw because the constructor, which registers the kind, may run
  // before any scene is drawn.
  if (kind->mu8_EffectHandle == 255) kind->Link();
  const u32 macros = display->u32_GetGlobalMacroMask();
  if (mu32_Mode == kTransparent) {
    driver->SetTechnique(kind->mo_Transparent, kind->mo_Transparency, macros, macros);
    driver->SetPixelShaderConstantF(kColourRegister, maf32_Colour, 1);
    display->SetBlendPreset(kBlendAlpha);
    display->SetDepthStencilPreset(kDepthTest, 0);
  } else {
    driver->SetTechnique(kind->mo_Opaque, kind->mo_BasicTex, macros, macros);
    display->SetBlendPreset(kBlendOpaque);
    display->SetDepthStencilPreset(kDepthTestWrite, 0);
  }
  display->SetTexture(0, mpo_Texture, kSamplerWrapPoint);
}

void K3D_material_BasicTex::Restore() {
  // Only the transparent mode leaves alpha blending on, so only it has to be undone; the depth
  // preset stays as Apply set it.
  if (K3D_gpo_Display != nullptr && mu32_Mode == kTransparent) K3D_gpo_Display->SetBlendPreset(kBlendOpaque);
}

u32 K3D_material_BasicTex::u32_LoadFromBuffer(char* cursor, u32 key) {
  constexpr u32 kBytes = 12;
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // The null tests come before the pointer subtraction. With 11 bytes left the record is refused,
  // with 12 it is read.
  if (cursor == nullptr || bounds.pc_End == nullptr || cursor < bounds.pc_Begin || bounds.pc_End - cursor < kBytes) {
    CFG_Report("[K3D]ERR0130: material $k%x: BasicTex data is cut short\n", key);
    return 0;
  }
  char* c = cursor;
  const u32 mode = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 texture = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 colour = LOA_u32_Read(&c, LOA_kModeAlways);
  // Checked before any member is written, so a refused record leaves the material as it was.
  if (mode > kTransparent) {
    CFG_Report("[K3D]ERR0130: material $k%x: BasicTex mode %u is not 0 or 1\n", key, mode);
    return 0;
  }
  mu32_Mode = mode;
  mu32_RenderMask = mode == kTransparent ? 0x8u : 0x2000u;
  // The lowest byte becomes component 0: 0x80FF0000 gives 0, 0, 1.0 and about 0.502.
  for (u32 i = 0; i < 4; ++i) maf32_Colour[i] = static_cast<f32>((colour >> (8 * i)) & 0xFFu) / 255.0f;
  if (texture != 0) {
    mb_TextureLoaded = 1;
    LOA_MakeFileRef(texture, &mpo_Texture, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  }
  return kBytes;
}

void K3D_material_BasicTex::AfterLoading() {
  if (mb_TextureLoaded != 0 && mpo_Texture != nullptr && K3D_gpo_Display != nullptr) K3D_gpo_Display->TL_AddTex(mpo_Texture);
}

void K3D_material_BasicTex::ReleaseTexture() {
  // The flag is cleared on release, so a second call, such as the one from the destructor, does
  // nothing.
  if (mb_TextureLoaded == 0 || mpo_Texture == nullptr) return;
  mb_TextureLoaded = 0;
  // The list drops the loader reference and frees the texture at the last.
  K3D_texture::DestroyTexture(mpo_Texture);
}

K3D_material_BasicTex::~K3D_material_BasicTex() { ReleaseTexture(); }

void K3D_material_BasicTex::Destroy(u32 release) {
  // With release 0 the destructor finds the flag cleared and leaves the texture reference alone.
  if (release == 0) mb_TextureLoaded = 0;
  delete this;
}

void K3D_material_BasicTex::AssignFrom(const K3D_material_template& source, u32 addRefs) {
  const auto& from = static_cast<const K3D_material_BasicTex&>(source);
  // Has to run before mpo_Texture is overwritten, or the reference to the old texture would be
  // lost.
  ReleaseTexture();
  K3D_material_template::AssignFrom(source, addRefs);
  mu32_Mode = from.mu32_Mode;
  mpo_Texture = from.mpo_Texture;
  for (u32 i = 0; i < 4; ++i) maf32_Colour[i] = from.maf32_Colour[i];
  // With addRefs 0 the copy only borrows the texture and will not release it.
  mb_TextureLoaded = addRefs != 0 ? from.mb_TextureLoaded : 0u;
}

K3D_material_template* K3D_material_BasicTex::po_Clone(u32 addRefs) const {
  auto* copy = new K3D_material_BasicTex(mu32_Mode);
  copy->b_CopyFrom(this, addRefs);
  return copy;
}

void K3D_material_BasicTex::CollectResources(std::vector<void*>* out) const {
  if (mpo_Texture != nullptr) out->push_back(mpo_Texture);
}
