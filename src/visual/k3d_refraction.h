// Screen-effect passes over what is already drawn: refraction (refracting
// instances write a perturbation target, through which a copy of the back
// buffer is drawn again), water (water surfaces write two perturbation
// targets and a shininess target, then composite over the back-buffer
// copy) and the occlusion silhouette (instances hidden behind other
// geometry shown through the alpha channel).
#pragma once

#include "visual/k3d_renderer.h"

class K3D_texture;

inline constexpr u32 K3D_kPassRefractionElements = 0x4000010;
inline constexpr u32 K3D_kPassWaterElements = 0x200000;
inline constexpr u32 K3D_kPassSilhouetteElements = 0x100;
// Display draw-infos bit set while the refraction pass draws its list.
inline constexpr u32 K3D_kInfosRefraction = 0x100;
// The perturbation target's clear colour: no displacement (0xAARRGGBB).
inline constexpr u32 K3D_kRefractionNeutral = 0xFF808000;

// The display's rectangle draw: depth-stencil preset (0, 4), colour writes
// off (blend preset 20), a quad over the normalised rectangle; with
// `restore` blend preset 0 afterwards.
void K3D_DrawStencilRect(f32 x0, f32 y0, f32 x1, f32 y1, u32 restore);

class K3D_renderer_WiiRefraction : public K3D_renderer_AlwaysReady {
 public:
  K3D_renderer_WiiRefraction();
  // Once: the effect and its techniques.
  u32 b_InitEffect() override;
  // Nothing for an empty list; else the list into the perturbation target,
  // then the back-buffer copy drawn through it.
  void Render(K3D_RenderList* list) override;
  void BeginRender() override;
  void BeginInstance() override;
  // The last enabled template meeting 0x4000010.
  void DrawElement(u32 element, K3D_material_atomic* atomic) override;

  GRD_TECH_HANDLE mo_TechRefraction{255u};
  GRD_TECH_HANDLE mo_TechBackBuffer{255u};
  u16 mau16_Registers[4] = {};  // back-buffer stage, PS block, perturbation stage, material sampler
  u32 mb_Initialised = 0;
};

class K3D_renderer_WiiWater : public K3D_renderer_AlwaysReady {
 public:
  K3D_renderer_WiiWater();
  u32 b_InitEffect() override;
  // Nothing for an empty list; else the three targets, the list, the
  // composite over the back-buffer copy.
  void Render(K3D_RenderList* list) override;
  void BeginInstance() override;
  // The last enabled template meeting 0x200000, drawn four times: into the
  // first perturbation target (its own technique), the second (shifted),
  // the shininess target and the back-buffer copy (fake reflection).
  void DrawElement(u32 element, K3D_material_atomic* atomic) override;

  GRD_TECH_HANDLE mo_TechDouble{255u};
  GRD_TECH_HANDLE mo_TechDoubleShifted{255u};
  GRD_TECH_HANDLE mo_TechFakeReflection{255u};
  GRD_TECH_HANDLE mo_TechBackBuffer{255u};
  GRD_TECH_HANDLE mo_TechShininess{255u};
  // Material samplers S0-S3, composite stages (back buffer, perturbation,
  // second perturbation, shininess), two spare.
  u16 mau16_Registers[10] = {};
  K3D_texture* mpo_Perturbation = nullptr;
  K3D_texture* mpo_Perturbation2 = nullptr;
  K3D_texture* mpo_Shininess = nullptr;
  u32 mb_Initialised = 0;

 private:
  void DrawInto(K3D_texture* target, const GRD_TECH_HANDLE* technique, u32 element);
};

class K3D_renderer_OcclusionSilhouette : public K3D_renderer {
 public:
  K3D_renderer_OcclusionSilhouette();
  // Looks the effect up every time: 0 while the shader database does not
  // know it.
  u32 b_InitEffect() override;
  // A full-screen quad writing alpha before each instance.
  void PrepareInstance() override;
  void BeginInstance() override;
  // Templates meeting 0x100, as the basic pass draws them.
  void DrawElement(u32 element, K3D_material_atomic* atomic) override;
  // Depth bias 0, world reset, a full-screen quad blending the marked
  // alpha back.
  void EndInstance() override;

  GRD_TECH_HANDLE mo_TechRenderQuad{255u};

 private:
  void Quad(const f32* colour, u32 blend);
};
