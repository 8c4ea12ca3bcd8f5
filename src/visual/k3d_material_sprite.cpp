#include "visual/k3d_material_sprite.h"

#include "driver/grd_driver.h"
#include "driver/grd_shader_database.h"
#include "visual/k3d_display.h"

namespace {

constexpr u32 kSpriteSamplerClampPoint = 0;
constexpr u32 kSpriteBlendOpaque = 0;
constexpr u32 kSpriteBlendAlpha = 1;

}  // namespace

const char* const K3D_material_SimpleSprite::kClassName = "K3D_material_SimpleSprite";

void K3D_material_SimpleSprite::Apply() {
  K3D_S* display = K3D_gpo_Display;
  GRD_Driver* driver = GRD_gpo_Driver;
  if (display == nullptr || driver == nullptr) return;
  const GRD_FX_HANDLE utils("utils.fx");
  if (utils.b_IsValid()) {
    const GRD_TECH_HANDLE tech(utils, "tech_Sprite2D");
    const u32 macros = display->u32_GetGlobalMacroMask();
    if (tech.b_IsValid()) driver->SetTechnique(utils, tech, macros, macros);
  }
  display->SetBlendPreset(kSpriteBlendAlpha);
  display->SetTexture(0, mpo_Texture, kSpriteSamplerClampPoint);
}

void K3D_material_SimpleSprite::Restore() {
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->SetBlendPreset(kSpriteBlendOpaque);
}
