// The sprite template: what the 2D renderer draws every pool entry with,
// and what a sub-material carries to be drawn as 2D quads and sprites (the
// texture, an optional second texture and a value word). A least template
// until the materials subsystem brings its own: the texture times the
// vertex colour through "utils.fx" ("tech_Sprite2D"), alpha-blended.
#pragma once

#include "platform/sys/types.h"
#include "visual/k3d_material.h"

class K3D_texture;

class K3D_material_SimpleSprite : public K3D_material_template {
 public:
  static const char* const kClassName;

  K3D_material_SimpleSprite() { mu32_RenderMask = 0x8; }
  // Technique, alpha blending and the texture on stage 0 (clamped,
  // point-sampled; the display's default texture without one).
  void Apply() override;
  void Restore() override;
  const char* pstr_GetClassName() const override { return kClassName; }

  K3D_texture* mpo_Texture = nullptr;        // not owned
  K3D_texture* mpo_SecondTexture = nullptr;  // not owned; used with the switch
  u32 mb_HasSecondTexture = 0;
  u32 mu32_Value = 0;
  u8 mau8_Bytes[2] = {1, 1};
  u32 mu32_Field = 0;  // passed through (the 2D renderer sets 8)
};
