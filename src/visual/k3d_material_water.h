// The two material kinds drawn by the screen-effect passes instead of the
// multi-texture effect: water surfaces (K3D_material_WiiWater) and
// refracting surfaces (K3D_material_WiiRefraction). Their render masks route
// their instances to the water and refraction passes (k3d_refraction.h);
// each pass gives the technique, the sampler numbers and the constant
// registers the template fills. Both keep per-frame caches: the second and
// later draws of a template in one frame bind again what the first draw
// computed and upload the same constants.
//
// Also the two vertex-shader uploads of UV blocks shared with the sprite
// kind: matrices at c77 + 2k and c78 + 2k, the generation vector at c74 + k
// and the generated-source switch at b10 + k.
//
// Water stored data (little-endian): u32 version (3 to 5), u32 water flags,
// u32 texture A key, UV block A, u32 texture B key, UV block B, four f32, one
// f32, for version 3 three dropped f32, from version 5 u32 switch, the
// stored texture-layer record of the multi-texture kind, four f32 vertex
// vector.
// Refraction stored data: u32 version (2 to 5), u32 texture key, u32
// enabled, from version 3 u32 after-copy, four f32 (strength first), UV
// block, u32 switch A, from version 4 u32 alpha mode and f32 alpha
// reference, from version 5 u32 switch B.
#pragma once

#include "visual/k3d_material.h"
#include "visual/k3d_material_multitex.h"
#include "visual/k3d_uv_params.h"

class K3D_texture;

// Up to four UV blocks (null: none) to VS c77 + 2k / c78 + 2k and b10 + k,
// sent for positions 0 up to the last block given; a stale or animated
// block's matrix is recomputed first.
void K3D_UVParams_UploadVS4(K3D_material_tt_UVParams* const blocks[4]);
// One UV block at index k: as above, and for source mode 1 the generation
// vector to VS c74 + k.
void K3D_UVParams_UploadVSOne(K3D_material_tt_UVParams* block, u32 k);

// The textures a template bound at the first draw of a frame.
struct K3D_tt_TextureBindCache {
  static constexpr u32 kMaxPairs = 16;
  u32 u32_Stamp = 0;  // the frame counter of the draw that filled it
  u32 u32_Count = 0;
  struct Pair {
    u32 u32_Sampler = 0;
    K3D_texture* po_Texture = nullptr;
  } ast_Pairs[kMaxPairs];

  void Reset() { u32_Count = 0; }
  void Record(u32 sampler, K3D_texture* texture) {
    if (u32_Count < kMaxPairs) ast_Pairs[u32_Count++] = {sampler, texture};
  }
  // The first recorded pair bound again (nothing when empty).
  void RebindFirst() const;
};

class K3D_material_WiiWater : public K3D_material_template {
 public:
  static const char* const kClassName;
  static constexpr u32 kOldestVersion = 3;
  static constexpr u32 kNewestVersion = 5;
  static constexpr u32 kPixelRegisters = 7;
  static constexpr u32 kVertexRegisters = 2;

  K3D_material_WiiWater() { K3D_material_WiiWater::InitDefaults(); }
  ~K3D_material_WiiWater() override;

  // Construction values, UV blocks and layer initialised; 1.
  u32 InitDefaults() override;
  // With release and a display the four textures go back to the texture
  // list; the three UV blocks are destroyed.
  void Destroy(u32 release) override;
  // 0x240000 with water flag 0x1 or 0x2, else 0x40000; 0x40000000 unless
  // water flags and layer flags both have 0x4 and 0x8. Stored.
  u32 u32_ComputeRenderMask() override;
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  void AfterLoading() override;
  void CollectResources(std::vector<void*>* out) const override;
  // Cache stamps 0; the three UV blocks stale.
  void EmptyCache() override;
  void Reinit() override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiWater); }
  // Binds the four textures at the water pass's samplers, uploads the
  // pixel block, the vertex block and the UV blocks and sets the pass's
  // technique; a second draw in the same frame reuses the first's work.
  void BeforeDraw() override;

  // Zeroed: the components the draw leaves unset are sent as 0.
  f32 maf32_PixelBlock[kPixelRegisters][4] = {};
  f32 maf32_VertexBlock[kVertexRegisters][4] = {};
  K3D_tt_TextureBindCache mast_Caches[4];
  K3D_material_tt_UVParams mst_UVParamsA;
  K3D_material_tt_UVParams mst_UVParamsB;
  K3D_texture* mpo_TextureA = nullptr;
  K3D_texture* mpo_TextureB = nullptr;
  K3D_material_tt_TextureLayer mst_Layer;
  u32 mu32_WaterFlags = 15;
  f32 maf32_Floats[4] = {0.2f, 0.2f, 0.0f, 0.0f};
  f32 mf32_Float = 1.0f;
  u32 mu32_Switch = 0;
  f32 maf32_Vector[4] = {0.0f, 0.0f, 1.0f, 0.0f};

 protected:
  void AssignFrom(const K3D_material_template& source, u32 addRefs) override;
};

class K3D_material_WiiRefraction : public K3D_material_template {
 public:
  static const char* const kClassName;
  static constexpr u32 kOldestVersion = 2;
  static constexpr u32 kNewestVersion = 5;
  static constexpr u32 kVarStrength = 0x100001;

  K3D_material_WiiRefraction() { K3D_material_WiiRefraction::InitDefaults(); }
  ~K3D_material_WiiRefraction() override;

  u32 InitDefaults() override;
  void Destroy(u32 release) override;
  // 0 when disabled; else 0x4000000 with after-copy, 0x40010 without; then
  // 0x40000000 when switch A is 0. Stored.
  u32 u32_ComputeRenderMask() override;
  u32 u32_LoadFromBuffer(char* cursor, u32 key) override;
  void AfterLoading() override;
  void CollectResources(std::vector<void*>* out) const override;
  void EmptyCache() override;
  void Reinit() override;
  K3D_material_template* po_Clone(u32 addRefs) const override;
  const char* pstr_GetClassName() const override { return kClassName; }
  u32 u32_GetClassSize() const override { return sizeof(K3D_material_WiiRefraction); }
  // Alpha test and blend preset 1, then the texture at the refraction
  // pass's sampler, the pixel constant and the UV block (reused within a
  // frame) and the pass's technique.
  void BeforeDraw() override;
  // Variable 0x100001: the strength; setting clamps to [-1, 1] and stores
  // it into the first two floats.
  f32 f32_GetVarFloat(u32 var) override;
  void SetVarFloat(u32 var, f32 v) override;

  f32 maf32_PixelConstant[4] = {};  // zeroed: unset components go as 0
  u32 mb_HasTexture = 0;
  K3D_tt_TextureBindCache mst_Cache;
  K3D_material_tt_UVParams mst_UVParams;
  K3D_texture* mpo_Texture = nullptr;
  u32 mu32_Enabled = 1;
  u32 mu32_AfterCopy = 0;
  f32 maf32_Floats[4] = {0.2f, 0.2f, 1.0f, 0.0f};
  u32 mu32_SwitchA = 1;
  u32 mu32_SwitchB = 0;
  u32 mu32_AlphaMode = 0;
  f32 mf32_AlphaRef = 0.0f;

 protected:
  void AssignFrom(const K3D_material_template& source, u32 addRefs) override;
};

// The kinds of this file by id (7 refraction, 8 water); null for others.
K3D_material_template* K3D_po_NewPassTemplate(u32 id);
