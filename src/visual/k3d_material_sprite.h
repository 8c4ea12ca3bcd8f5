// The sprite kind: camera-facing sprites and other blended quads drawn with
// "core/SimpleSprite.fx": up to two textures sampled with the template's
// own addressing, a colour scaled by an intensity (VS c16), one UV block
// with an optional fixed orientation of the UV frame, and a blend mode.
//
// Stored data (little-endian): u32 version (6 and above), u32 first
// texture key, u32 first-texture enabled, four f32 colour stored as the
// fourth, third, second and first component, f32 intensity, the UV block,
// u32 blend mode, from version 7 u32 second texture key and u32
// second-texture enabled.
//
// The 2D renderer draws its pool entries with a template of this kind of
// its own (K3D_2DSpriteTemplate), set up for screen quads.
#pragma once

#include "driver/grd_shader_database.h"
#include "platform/sys/types.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_uv_params.h"

class GRD_Driver;
struct GRD_SamplerState;
class K3D_texture;

// The kind effect of the sprites: made and registered with the display by
// the first sprite template made while one exists.
class K3D_SimpleSprite_kind : public K3D_template_kind {
 public:
  static constexpr const char* kEffect = "core/SimpleSprite.fx";
  // The effect, "tech_Transparency_Sprite" and "tech_Transparency_SpriteBLD",
  // samplers 0 and 1, colour register 16.
  void Link() override;
  GRD_FX_HANDLE mo_Effect{255u};
  u8 mau8_Techniques[2] = {255, 255};
  u16 mu16_FirstSampler = 0;
  u16 mu16_SecondSampler = 0;
  u16 mu16_Zero = 0;
  u16 mu16_ColourRegister = 0;
};

// The sprites' kind effect (null while there is no display).
K3D_SimpleSprite_kind* K3D_po_GetSimpleSpriteKind();

class K3D_material_SimpleSprite : public K3D_material_template {
 public:
  static const char* const kClassName;
  static constexpr u32 kOldestVersion = 6;
  static constexpr u32 kSamplerStates = 16;
  static constexpr u32 kRenderMask = 0x60000008;
  static constexpr u32 kExcludedMask = 0x80043;
  static constexpr u32 kVarAlpha = 2;
  static constexpr u32 kVarAlphaQuiet = 65542;
  // The (U, V, W) address modes of each sampler state, in list order.
  static const u8 kAddressing[kSamplerStates][3];

  K3D_material_SimpleSprite() { K3D_material_SimpleSprite::InitDefaults(); }
  // Gives back the sampler-state references it holds.
  ~K3D_material_SimpleSprite() override;

  // The kind effect once; construction values; UV block initialised; the 16
  // sampler states from the driver's state cache (when there is a driver;
  // otherwise the first draw takes them). 1.
  u32 InitDefaults() override;
  // With release and a display the textures it loaded go back to the
  // texture list; the sampler states are released, the UV block destroyed.
  void Destroy(u32 release) override;
  u32 u32_ComputeRenderMask() override { return mu32_RenderMask = kRenderMask; }
  // Never in the shadow-caster, batching or opaque lists.
  u32 u32_GetExcludedRenderMask() override { return kExcludedMask; }
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  void AfterLoading() override;
  void CollectResources(std::vector<void*>* out) const override;
  void EmptyCache() override;
  void Reinit() override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_SimpleSprite); }
  // Variables 2 and 65542: the colour's fourth component; others 0.0.
  f32 f32_GetVarFloat(u32 var) override;
  void SetVarFloat(u32 var, f32 v) override;
  // Blend preset, textures with their addressing states, colour (VS c16),
  // the two switches (PS b0, b1), the UV block with its orientation, the
  // technique.
  void BeforeDraw() override;

  // The sampler state for an addressing pair: the one whose (U, V) equals
  // it, else the first.
  GRD_SamplerState* po_GetSamplerState(u8 u, u8 v) const;
  // The sampler-state list index of an addressing pair.
  static u32 su32_SamplerIndex(u8 u, u8 v);
  // The 2 x 4 UV matrix of an orientation (0 to 5); false for any other
  // value (the matrix is left as it was).
  static bool sb_OrientationMatrix(u32 orientation, f32* matrix);

  // Shared states, one reference each (null until a driver gave them).
  GRD_SamplerState* mapo_SamplerStates[kSamplerStates] = {};
  f32 maf32_ColourConstant[4] = {};
  u32 mu32_SecondSwitch = 0;
  u32 mu32_Format27Switch = 0;
  u32 mu32_TechniqueSelector = 0;
  u32 mu32_FrameStamp = 0;
  u32 mu32_Value = 0;  // passed through for the 2D renderer
  u8 mau8_Techniques[2] = {255, 255};
  K3D_material_tt_UVParams mst_UVParams;
  K3D_texture* mpo_Texture = nullptr;
  K3D_texture* mpo_SecondTexture = nullptr;
  u32 mu32_TextureEnabled = 1;
  u32 mb_HasSecondTexture = 0;  // the second texture is enabled
  f32 maf32_Colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  f32 mf32_Intensity = 1.0f;
  u32 mu32_BlendMode = 1;
  u8 mu8_AddressU = 1;
  u8 mu8_AddressV = 1;
  u32 mu32_OrientationEnabled = 0;
  u32 mu32_Orientation = 0;
  // Per texture: it came from a stored key, so the template holds a
  // reference it gives back (textures set by code stay their setter's).
  u8 mab_TextureLoaded[2] = {0, 0};

 protected:
  // Every setting but the sampler states, which stay the copy's own.
  void AssignFrom(const K3D_material_template& source, u32 addRefs) override;
  // The 16 states from the current driver (once); each reference given
  // back once.
  void AcquireSamplerStates();
  void ReleaseSamplerStates();

 private:
  // The driver that gave the states: they go back only while it stands.
  const GRD_Driver* mpo_StateDriver = nullptr;
};

// The 2D renderer's own sprite template: its pool entries' textures times
// the vertex colour through "utils.fx" ("tech_Sprite2D"), alpha-blended,
// on stage 0 clamped and point-sampled.
class K3D_2DSpriteTemplate : public K3D_material_SimpleSprite {
 public:
  // Its own drawing needs none of the kind's sampler states.
  K3D_2DSpriteTemplate() { ReleaseSamplerStates(); }
  void Apply() override;
  void Restore() override;
  u32 mu32_Field = 0;  // passed through (the 2D renderer sets 8)
};
