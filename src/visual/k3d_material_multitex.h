// The multi-texture material family: the general kind that blends up to
// four texture layers in one pass of "core/Wii_MaterialsTemplates.fx", and
// the kinds built on it (single texture, chrome, glow, subsurface and the
// two cartoon kinds). Before an element is drawn a template turns its
// layers into the shared draw-state block of its kind effect, binds the
// textures, selects the technique, sets depth, blend and alpha state and
// uploads the block as shader constants.
//
// Stored data of the multi-texture kind (little-endian): u32 version (6 to
// 10), u32 layer count (at most the layers the kind was made with), u32
// render mask (0x100000 cleared), u32 extra flags, f32 depth bias, then per
// layer: u32 flags, u32 base texture key, u32 second texture key, u32
// colour, the UV-parameter block (k3d_uv_params.h), u8 blend mode, u8 alpha
// mode, u8 alpha reference.
#pragma once

#include "driver/grd_shader_database.h"
#include "math/math_records.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_uv_params.h"

class K3D_texture;

// Layer flag bits.
enum : u32 {
  K3D_kLayerEnabled = 0x1,
  K3D_kLayerBaseTexture = 0x2,
  K3D_kLayerNoAlphaTest = 0x80,
  K3D_kLayerTypedSecond = 0x100,
  K3D_kLayerSwitch9 = 0x200,
  K3D_kLayerSecondTexture = 0x400,
  K3D_kLayerDepthPreset4 = 0x800,
  K3D_kLayerDepthPreset1 = 0x1000,
  K3D_kLayerNeutral = 0x2000,
  K3D_kLayerDepthState = 0x20000,
};

// One texture layer. The colour is the first word: the colour-adjust
// modifier reaches it through the layer record's address.
struct K3D_material_tt_TextureLayer {
  u32 u32_Colour = 0xFFFFFFFF;  // lowest byte first component; highest byte alpha
  u32 u32_Flags = 0x9;
  K3D_material_tt_UVParams st_UVParams;
  u8 u8_BlendMode = 0;
  u8 u8_AlphaMode = 0;  // 0: no alpha test
  u8 u8_AlphaRef = 0;
  K3D_texture* po_BaseTexture = nullptr;
  K3D_texture* po_SecondTexture = nullptr;
};

// The state every template of the family fills before drawing (index =
// layer), read by the constant upload.
struct K3D_tt_WiiMatDrawState {
  u32 au32_Enabled[4] = {};
  u32 au32_Mode1[4] = {};
  u32 au32_Mode2[4] = {};
  u32 au32_Mode3[4] = {};
  u32 au32_Mode4[4] = {};
  u32 au32_Mode2Flag2[4] = {};
  u32 u32_Switch = 0;  // 0, or 1 for the cartoon kinds
  f32 af32_Colors[4][4] = {};
  MTH_tt_Matrix44 ast_UVMatrices[4] = {};  // transposed
  u32 au32_Bit2[4] = {};
  u32 au32_Bit3[4] = {};
  u32 au32_Bit6[4] = {};
  u32 au32_Bit4[4] = {};
  u32 au32_Bit5[4] = {};
  u32 au32_Not7[4] = {};
  u32 au32_Bit8[4] = {};
  u32 au32_Bit9[4] = {};
  u32 au32_Bit16[4] = {};
  u32 au32_LightMap[4] = {};
  u8 au8_Blend[4] = {};
  u8 au8_SecondKind[4] = {};
  u32 au32_IndirectPresent[4] = {};
  u8 au8_IndirectMode[4] = {};
  f32 af32_IndirectRange[2][4] = {};
  u8 au8_IndirectScale[4] = {};
  u16 u16_SamplerLightMap = 12;
  u16 u16_SamplerBase = 0;
  u16 u16_SamplerSecond = 4;
  u16 u16_SamplerThird = 8;
  u32 u32_Flag = 0;   // extra flags bit 0x10
  f32 f32_Float = 0;  // the current instance's blend-override value
};

// The kind effect shared by the family.
class K3D_WiiMatTemplate_kind : public K3D_template_kind {
 public:
  static constexpr const char* kEffect = "core/Wii_MaterialsTemplates.fx";
  // The effect, its three techniques and its "MULTITEX" macro.
  void Link() override;
  GRD_FX_HANDLE mo_Effect{255u};
  GRD_TECH_HANDLE mao_Techniques[3] = {GRD_TECH_HANDLE{255u}, GRD_TECH_HANDLE{255u}, GRD_TECH_HANDLE{255u}};
  u32 mu32_MultiTexMacro = 0;
  K3D_tt_WiiMatDrawState mst_State;
};

// The cartoon kinds' effect: the ramp sampler besides (13 once linked).
class K3D_WiiCartoonTemplate_kind : public K3D_WiiMatTemplate_kind {
 public:
  void Link() override;
  u8 mu8_RampSampler = 0;
};

class K3D_material_WiiMultiTex : public K3D_material_template {
 public:
  static const char* const kClassName;
  static constexpr u32 kMaxLayers = 4;
  static constexpr u32 kNewestVersion = 10;
  static constexpr u32 kOldestVersion = 6;
  // Variables of the layers (and of layer 0 at template level).
  static constexpr u32 kVarColour = 1;
  static constexpr u32 kVarColourQuiet = 65537;
  static constexpr u32 kVarLayerRecord = 0xa0001;

  // `layers` texture layers (at most 4), initialised by InitDefaults.
  explicit K3D_material_WiiMultiTex(u32 layers = kMaxLayers);
  ~K3D_material_WiiMultiTex() override;

  // Layer records: colour 0xFFFFFFFF, flags 0x9, UV block initialised;
  // every layer after the first blend 1 and not enabled; layer 0 flag
  // 0x20000. The kind effect made and registered on first use. 1.
  u32 InitDefaults() override;
  // With `release` the textures go back to the display's texture list and
  // the UV blocks give back their indirect textures.
  void Destroy(u32 release) override;
  u32 u32_ComputeRenderMask() override;
  // The stored data (see the file head): the bytes consumed, 0 when
  // refused with a report naming the key, the kind and the fault.
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  void AfterLoading() override;
  void CollectResources(std::vector<void*>* out) const override;
  void GetAlphaTestInfo(K3D_tt_AlphaTestInfo* info) override;
  void EmptyCache() override;
  void Reinit() override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  // From any kind of the family: layers up to the smaller count, UV
  // blocks, depth bias, extra flags, modifiers; the render mask only from
  // the same kind. 0 for another kind.
  u32 b_CopyFrom(const K3D_material_template* source, u32 addRefs) override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiMultiTex); }
  void BeforeDraw() override;
  void AfterDraw() override { ModifiersAfterDraw(); }

  // Template-level variables act on layer 0.
  f32 f32_GetVarFloat(u32 var) override { return f32_GetSubTexVarFloat(0, var); }
  void SetVarFloat(u32 var, f32 v) override { SetSubTexVarFloat(0, var, v, 1); }
  void SetVarFloat2(u32 var, f32 a, f32 b) override { SetSubTexVarFloat2(0, var, a, b, 1); }
  i32 i32_GetVarInt(u32 var) override { return i32_GetSubTexVarInt(0, var); }
  void SetVarInt(u32 var, u32 v) override { SetSubTexVarInt(0, var, v); }
  f32 f32_GetSubTexVarFloat(u32 layer, u32 var) override;
  void SetSubTexVarFloat(u32 layer, u32 var, f32 v, u32 reinit) override;
  void SetSubTexVarFloat2(u32 layer, u32 var, f32 a, f32 b, u32 reinit) override;
  i32 i32_GetSubTexVarInt(u32 layer, u32 var) override;
  void SetSubTexVarInt(u32 layer, u32 var, u32 v) override;
  void ReinitSubTex(u32 layer, u32 what) override;
  intptr_t GetSubTexVarPointer(u32 layer, u32 var) override;

  // The draw set-up (k3d_material_multitex_draw.cpp).
  virtual void SetupDraw();
  // The set-up of a receiver in the apply-shadow pass: the first enabled
  // layer's state goes to the pass's registers and samplers, the camera's
  // view-projection (transposed) to VS c94-c97, alpha test from that
  // layer. Without a shadow texture, or with no layer enabled, only alpha
  // testing is switched off (and the depth bias applied).
  virtual void SetupShadowReceiverDraw();
  // Technique 0 tech_MultiTex, 1 tech_MultiTexLightMap, 2
  // tech_MultiTexCopyLightMap, with "MULTITEX" from two layers on.
  void SelectTechnique(u32 index);

  // Layer i, or null past the count in use.
  K3D_material_tt_TextureLayer* pt_GetLayer(u32 i) { return i < mu32_LayerCount ? &mast_Layers[i] : nullptr; }
  u32 u32_GetAllocatedLayers() const { return mu32_Allocated; }

  u32 mu32_LayerCount;
  std::unique_ptr<K3D_material_tt_TextureLayer[]> mast_Layers;
  f32 mf32_DepthBias = 0.0f;
  u32 mu32_ExtraFlags = 0;

 protected:
  // The kind effect the family's templates fill and draw with.
  virtual K3D_WiiMatTemplate_kind* po_GetKind() const;
  // The multi-texture data at `cursor`, reported under `kind` (the kind's
  // own name in reports).
  u32 u32_LoadMultiTex(char* cursor, u32 key, const char* kind);
  // The apply-shadow pass's receiver record while that pass is current,
  // else null.
  static const K3D_tt_ApplyShadowReceiver* pt_GetShadowReceiverPass();
  // SetupShadowReceiverDraw in the apply-shadow pass, else SetupDraw.
  void SetupForCurrentPass();
  // The per-layer state fill of layer i, its textures bound at sampler
  // slot `slot` of each group (i for a draw of all layers), and the
  // constant upload of the shared block.
  void FillLayerState(K3D_WiiMatTemplate_kind& kind, u32 i, u32 slot);
  void UploadConstants(K3D_WiiMatTemplate_kind& kind);
  // Blend value and shared float from layer 0 and the current instance.
  u32 u32_BlendValue(K3D_WiiMatTemplate_kind& kind) const;
  // The depth-stencil preset for the blend value (`needLayerFlag`: layer 0
  // must carry 0x20000).
  void SetDepthAndBlend(u32 blend, u32 needLayerFlag);
  // Copies every field of a layer record, UV block through its own copy.
  static void CopyLayer(K3D_material_tt_TextureLayer& to, const K3D_material_tt_TextureLayer& from);

  u32 mu32_Allocated = 0;
};

// The single-texture kind: one layer; template-level integers only for
// colour, alpha byte and alpha reference. Stored: u32 version 3, then the
// multi-texture data.
class K3D_material_WiiSimpleTex : public K3D_material_WiiMultiTex {
 public:
  static const char* const kClassName;
  K3D_material_WiiSimpleTex() : K3D_material_WiiMultiTex(1) {}
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiSimpleTex); }
  i32 i32_GetVarInt(u32 var) override;
};

// The chrome kind: two layers, layer 1 an environment layer (blend 14,
// UV source mode 2). Stored: u32 version 3, then the multi-texture data.
class K3D_material_WiiChrome : public K3D_material_WiiMultiTex {
 public:
  static const char* const kClassName;
  K3D_material_WiiChrome();
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiChrome); }
};

// The glow kind: one layer feeding the glow pass (render mask 0x20).
// Stored: u32 version 0 to 4, u32 glow mode, then for 3 and 4 the
// multi-texture data; 2, 1 and 0 carry one, three and two dropped floats.
class K3D_material_WiiGlow : public K3D_material_WiiMultiTex {
 public:
  static const char* const kClassName;
  static constexpr u32 kGlowMask = 0x20;
  K3D_material_WiiGlow();
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiGlow); }
  u32 u32_ComputeRenderMask() override { return mu32_RenderMask = kGlowMask; }
  // With the glow pass on and a current instance: the layer colour scaled
  // by the instance's glow intensity for the draw.
  void BeforeDraw() override;
  u32 mu32_GlowMode = 1;
};

// The subsurface kind: three layers, layer 2 projected from a direction
// per visual instance. Stored: u32 version 3 to 7, the multi-texture data,
// then from 4 u32 projection mode, from 5 f32 first scale, from 6 the
// direction (three f32, normalised), from 7 f32 second scale.
class K3D_material_WiiSubsurface : public K3D_material_WiiMultiTex {
 public:
  static const char* const kClassName;
  static constexpr u32 kTexgenRegister = 102;
  K3D_material_WiiSubsurface();
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiSubsurface); }
  void SetupDraw() override;
  u32 mu32_ProjectionMode = 0;
  f32 mf32_FirstScale = 1.5f;
  MTH_tt_Vector3 mst_Direction = {0.0f, 0.0f, -1.0f};
  f32 mf32_SecondScale = 1.0f;
};

// The cartoon kinds: stepped lighting with the display's ramp on sampler
// 13; no modifier hooks. Stored: u32 version 3, then the multi-texture
// data.
class K3D_material_WiiCartoon : public K3D_material_WiiMultiTex {
 public:
  static const char* const kClassName;
  explicit K3D_material_WiiCartoon(u32 layers = 1);
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  // A one-layer WiiCartoon copy (for both cartoon kinds).
  K3D_material_template* po_Clone(u32 addRefs) const override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiCartoon); }
  i32 i32_GetVarInt(u32 var) override;
  void BeforeDraw() override { SetupForCurrentPass(); }
  void AfterDraw() override {}
  void EmptyCache() override {}
  void SetupDraw() override;

 protected:
  K3D_WiiMatTemplate_kind* po_GetKind() const override;
};

class K3D_material_WiiCartoonMultiTex : public K3D_material_WiiCartoon {
 public:
  static const char* const kClassName;
  K3D_material_WiiCartoonMultiTex() : K3D_material_WiiCartoon(4) {}
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiCartoonMultiTex); }
};

// Reports of the kinds' loaders: the FAT0014 text for data newer than the
// kind reads, and a refusal naming the key, the kind and the fault.
void K3D_ReportTooRecent(const char* what, u32 version, u32 newest);
void K3D_RefuseKindData(u32 key, const char* kind, const char* fault);
// The bytes between the cursor and the end of the kind data being read (0
// outside it or when no bounds are set).
u32 K3D_u32_KindBytesLeft(const char* cursor);
// The leading version word of a kind's data, 1 to newest, the cursor moved
// past it; 0 (reported under `kind`) when cut short, 0 or newer. While
// streaming the stream bounds the reads and the byte count is not checked.
u32 K3D_u32_ReadKindVersion(char** cursor, u32 key, const char* kind, u32 newest, u32 streaming);

// The stored texture-layer record at the cursor (see the file head) into
// the layer: the bytes read, 0 when refused with a report under `kind`.
// Texture references are queued as the record's flags allow.
u32 K3D_u32_LoadTextureLayer(char* cursor, K3D_material_tt_TextureLayer* layer, u32 key, const char* kind);

// The kind effects of the family, made and registered with the display on
// first use (null while there is no display).
K3D_WiiMatTemplate_kind* K3D_po_GetWiiMatKind();
K3D_WiiCartoonTemplate_kind* K3D_po_GetWiiCartoonKind();
// The template of kind id 1 to 6, 9 to 11 of the family (null for others).
K3D_material_template* K3D_po_NewWiiMatTemplate(u32 id);
