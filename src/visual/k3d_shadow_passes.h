// The shadow passes. The fill pass turns the visible shadow casters into
// shadow records (k3d_shadow_list.h) and draws the caster of every rendered
// shadow into a small render target; the apply pass draws every receiver
// of a list again once per batch of up to five overlapping records,
// darkening (or, for light shadows, lighting) it with the projected
// textures. Both use "core/BasicShadow.fx".
#pragma once

#include <vector>

#include "math/math_records.h"
#include "visual/k3d_display.h"
#include "visual/k3d_renderer.h"

struct K3D_tt_ShadowRecord;
class K3D_ShadowInstance;
class K3D_VisualInstance;
class K3D_texture;

// Element mask of the shadow passes.
inline constexpr u32 K3D_kPassShadowElements = 0x82008;
// Pass kinds of the fill and apply passes.
inline constexpr i32 K3D_kPassKindShadowFill = 1;
inline constexpr i32 K3D_kPassKindShadowApply = 35;
// Constant slots and colours of one apply batch.
inline constexpr u32 K3D_kShadowBatchSlots = 13;
inline constexpr u32 K3D_kShadowBatchColours = 4;
inline constexpr u32 K3D_kShadowBatchStages = 5;
// Registers of the apply batch block (VS c26 on): U rows, V rows, depth
// rows and colours of the five stages, then the light direction.
inline constexpr u32 K3D_kShadowBlockRegisters = 21;

class K3D_renderer_BasicShadow : public K3D_renderer_AlwaysReady {
 public:
  explicit K3D_renderer_BasicShadow(i32 kind);
  // Once the effect is known: 0. Else looks it and its three techniques
  // up and sets the register numbers; 1.
  u32 b_InitEffect() override;

  GRD_TECH_HANDLE mo_TechFill{255u};
  GRD_TECH_HANDLE mo_TechApply{255u};
  GRD_TECH_HANDLE mo_TechApplyMasked{255u};
  // Receiver UV matrix (VS c), fill intensity (VS c), apply block (VS c),
  // apply VS bools (b), stages of batch entries 1 to 4, receiver colour
  // (PS c), apply PS bools (b), receiver samplers (two), stage of entry 5.
  u16 mau16_Registers[13] = {};
};

class K3D_renderer_FillShadow : public K3D_renderer_BasicShadow {
 public:
  K3D_renderer_FillShadow();
  // Builds the shadow list from the casters and fills the targets of the
  // rendered shadows.
  void Render(K3D_RenderList* list) override;
  // Base, then the fill technique, solid, no culling, no alpha test, blend
  // preset 21, depth-stencil preset (0, 0).
  void BeginRender() override;
  // World x view into VS c90-c93.
  void BeginInstance() override;
  // Every element, whatever its templates.
  void DrawElement(u32 element, K3D_material_atomic* atomic) override;
  // The intensity vector into VS c25.
  void SetupMaterial(K3D_material_atomic* atomic, K3D_material_template* material) override;

  // The records of one caster (every projection that applies).
  void AddCasterRecords(K3D_ShadowInstance* shadow);
  // The view that maps the record's rectangle onto the target (x and y in
  // -1 to 1, z = 0).
  static void ComputeRecordView(const K3D_tt_ShadowRecord& record, MTH_tt_Matrix44* view);

  f32 maf32_Intensity[4] = {};
};

struct K3D_tt_ShadowBatchEntry {
  const K3D_tt_ShadowRecord* pt_Record = nullptr;
  K3D_texture* po_Texture = nullptr;
  f32 af32_U[4] = {};
  f32 af32_V[4] = {};
  f32 af32_Depth[4] = {};
  u8 au8_Colour[4] = {};
};

class K3D_renderer_ApplyShadow : public K3D_renderer_BasicShadow {
 public:
  K3D_renderer_ApplyShadow();
  // Draws the shadow records onto the accepted instances of the list.
  void Render(K3D_RenderList* list) override;
  // Base, then blend preset 0.
  void BeginRender() override;
  // Uploads the batch (textures, rows, colours, booleans).
  void BeginInstance() override;
  // The first enabled template meeting 0x82008 whose masked state suits
  // the phase.
  void DrawElement(u32 element, K3D_material_atomic* atomic) override;
  void SetupMaterial(K3D_material_atomic* atomic, K3D_material_template* material) override;

  // The colour a record takes into a batch: unchanged with flag 0x4000000,
  // else each RGB channel scaled by the record's light fade.
  static u32 u32_BatchColour(const K3D_tt_ShadowRecord& record);
  // Draws one receiver with every record that reaches it; the number of
  // draws.
  u32 u32_DrawReceiver(K3D_VisualInstance* receiver);
  // The batch's textures on the five shadow stages (the display's default
  // texture where there is no entry).
  void BindStages();

  std::vector<K3D_tt_ShadowBatchEntry> mao_Batch;
  u32 mu32_Masked = 0;
  u32 mu32_TwoSided = 1;
  MTH_tt_Vector3 mst_LightDirection{};
  f32 maf32_Block[K3D_kShadowBlockRegisters * 4] = {};
  K3D_tt_ApplyShadowReceiver mt_Receiver;
};
