// The glow pass: glowing elements (render mask 0x20) are drawn into a glow
// target, which is blurred by halving steps between two further targets
// and added back over the image ("core/Basic_Glow.fx"). In full-screen
// mode the whole glow list shares one glow target and the display's glow
// settings; otherwise each instance gets its own target, its spread and
// intensity from its shading factors 2 and 3, and its blur is kept to its
// screen rectangle.
#pragma once

#include "math/math_records.h"
#include "visual/k3d_renderer.h"

class K3D_texture;

inline constexpr u32 K3D_kPassGlowElements = 0x20;

class K3D_renderer_WiiGlow : public K3D_renderer_AlwaysReady {
 public:
  K3D_renderer_WiiGlow();
  // Once: the effect and its two techniques; 0 afterwards.
  u32 b_InitEffect() override;
  // Nothing for an empty list. In full-screen mode one glow target for
  // the list; the depth biases go back to 0 after the list; the render
  // context is restored.
  void Render(K3D_RenderList* list) override;
  // Base, then the parameter block is reset.
  void BeginRender() override;
  // Outside full-screen mode: a glow target for this instance.
  void BeginInstance() override;
  // Depth bias 0; outside full-screen mode the instance's glow target is
  // blurred and added.
  void EndInstance() override;
  // The first enabled template meeting 0x20.
  void DrawElement(u32 element, K3D_material_atomic* atomic) override;
  void SetupMaterial(K3D_material_atomic* atomic, K3D_material_template* material) override;

  // Every enabled template of the element meeting the pass's element mask.
  virtual void DrawGlowTemplates(u32 element, K3D_material_atomic* atomic);
  // One template: applied, made current, drawn.
  virtual void DrawGlowTemplate(u32 element, K3D_material_template* material);
  // Pushes a render context on the glow target and clears it.
  virtual void BeginGlowTarget();
  virtual void BlurAndComposite();

  // Takes the three targets and the spread and intensity (of the display
  // in full-screen mode, else of the instance); then BeginGlowTarget.
  void OpenGlowTarget();
  // Pops the glow target's context; when something was drawn blurs and
  // adds it, else only restores the context; gives the targets back.
  void CloseGlowTarget();
  // The blur rectangle (normalised, y down): the viewport in full-screen
  // mode, else the screen rectangle of the current instance's box.
  void GetRectangle(MTH_tt_Vector4* rect) const;

  GRD_TECH_HANDLE mo_TechBlur{255u};
  GRD_TECH_HANDLE mo_TechBlend{255u};
  u16 mau16_Registers[3] = {};  // blur offset (VS c), source stage, glow stage
  f32 mf32_Spread = 0.0f;
  f32 mf32_Intensity = 0.0f;
  MTH_tt_Vector3 mast_Params[4] = {};
  MTH_tt_Vector3* mapt_Params[4] = {};
  K3D_texture* mpo_TargetA = nullptr;
  K3D_texture* mpo_TargetB = nullptr;
  K3D_texture* mpo_TargetGlow = nullptr;
  K3D_texture* mpo_Source = nullptr;
  u32 mb_Drawn = 0;
  u32 mu32_FullScreen = 0;
  u32 mb_Initialised = 0;
};
