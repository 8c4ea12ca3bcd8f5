// K3D_ShadowInstance: a projected shadow. It casts the shadow of one visual
// instance (its caster), or of a group of merged shadow instances whose
// casters it draws together (a skeleton merges the shadows of its bones into
// one).
//
// It holds its parameters and flags, the comparison that decides whether
// two shadows can be drawn as one, the copy of the parameters, the shadow
// matrix and the boxes that follow it, and draws its casters for the
// shadow-fill pass (k3d_shadow_passes.h), which turns it into shadow
// records (k3d_shadow_list.h).
//
// Boxes are kept as plain min/max boxes in the shadow matrix space; an empty
// box has its minimum above its maximum. The visual instance carries neither
// a matrix nor a bounding volume yet, so the owner of a shadow with a caster
// hands them: the caster's matrix through SetMatrix, the caster's box (in
// the caster's own frame) in mst_CasterBox.
#pragma once

#include <vector>

#include "base/containers/mem_pool_allocator.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_graphic_instances.h"

class BV_BoundingVolume;
class K3D_texture;
class K3D_VisualInstance;

// Shadow flags (the bits not named here are carried and compared, not read).
inline constexpr u32 K3D_kShadowMergeable = 0x40000;       // may join a merged shadow (read by its owners only)
inline constexpr u32 K3D_kShadowUseColour = 0x1000000;     // the colour field is used (else black)
inline constexpr u32 K3D_kShadowDrawnAlone = 0x2000000;    // a copied or merged shadow
inline constexpr u32 K3D_kShadowMatrixGiven = 0x10000000;  // the matrix comes from the caller, not computed
inline constexpr u32 K3D_kShadowFlagsDefault = 0x4E041004;
inline constexpr f32 K3D_kShadowLengthDefault = 2.0f;
inline constexpr f32 K3D_kShadowIntensityDefault = 0.4f;
inline constexpr u32 K3D_kShadowAxisModeDefault = 6;

class K3D_ShadowInstance : public K3D_GraphicInstance, public MEM_PoolAllocator_S<K3D_ShadowInstance> {
 public:
  using MEM_PoolAllocator_S<K3D_ShadowInstance>::operator new;
  using MEM_PoolAllocator_S<K3D_ShadowInstance>::operator delete;

  // A shadow of caster (null: a shadow that only draws merged shadows),
  // with the default parameters, empty boxes and a zero matrix.
  explicit K3D_ShadowInstance(K3D_VisualInstance* caster = nullptr);
  // The merged shadows and the texture belong to others: nothing of them is
  // freed. The frame's shadow list is freed (its records may name this
  // shadow).
  ~K3D_ShadowInstance() override;
  K3D_ShadowInstance(const K3D_ShadowInstance&) = delete;
  K3D_ShadowInstance& operator=(const K3D_ShadowInstance&) = delete;

  // The casters changed or moved: box = the caster's box (in the shadow
  // matrix space, where a caster's shadow matrix is the caster's matrix)
  // united with the box of every merged shadow brought from that shadow's
  // matrix space into this one's (every corner); empty without either. Then
  // SetBox. The volume is not read.
  virtual void UpdateBVChange(BV_BoundingVolume* volume);

  // Keeps the box and makes the shadow's own volume: the box grown by
  // length + offset on every side (an empty box stays empty).
  void SetBox(const MTH_tt_Box& box);
  // The shadow matrix of a shadow without caster: the first merged shadow's
  // matrix, each further one's blended in halfway, row by row; unchanged
  // without merged shadows. A caster's shadow keeps the caster's matrix it
  // was given.
  void ComputeMatrix();

  // With flag 0x10000000, or for a caster's shadow, the shadow matrix
  // becomes the transform's 4x4 matrix (scaled 3x3, translation row) and the
  // position its translation; otherwise the matrix is computed
  // (ComputeMatrix). Then UpdateBVChange. Nothing for a null instance or
  // matrix.
  static void SetMatrix(K3D_ShadowInstance* instance, const MTH_tt_TrMatrix* matrix);
  // 1 when a and b can be drawn as one shadow: flags equal apart from
  // 0x2000000, the same texture key, equal scales, offset, length,
  // intensity, centre offsets, axis mode, group, light mask and spare, and
  // the same colour when 0x1000000 is set. 0 when either is null.
  u32 b_IsMergeable(const K3D_ShadowInstance* other) const;
  // The same for two shadows (the owners' form).
  static u32 b_IsMergeable(const K3D_ShadowInstance* a, const K3D_ShadowInstance* b) {
    return a != nullptr ? a->b_IsMergeable(b) : 0u;
  }
  // dst takes src's parameters, flags (with 0x2000000 added), texture,
  // matrix, position and boxes; its caster and merged shadows stay its own.
  static void DuplicateShadow(K3D_ShadowInstance* dst, const K3D_ShadowInstance* src);

  // Draws the caster through its visual, then every merged shadow.
  void Render();
  // 1 when the instance is the caster or the caster of a merged shadow.
  u32 b_Contains(const K3D_GraphicInstance* instance) const;

  // ---- Fields.
  K3D_VisualInstance* mpo_Caster;                // not owned; null for a merged shadow
  std::vector<K3D_ShadowInstance*> mapo_Merged;  // not owned; the shadows this one also draws
  u32 mu32_ShadowFlags = K3D_kShadowFlagsDefault;
  MTH_tt_Box mst_Box{};          // the casters' box in the shadow matrix space
  MTH_tt_Box mst_BV{};           // the shadow's own volume (the box grown), same space
  MTH_tt_Box mst_CasterBox{};    // the caster's box in its own frame (empty: none)
  MTH_tt_Matrix44 mst_ShadowMatrix{};  // rows 0-2 the shadow frame's axes, row 3 its position
  MTH_tt_Vector3 mst_Position{};
  u32 mu32_TextureKey = 0;
  K3D_texture* mpo_Texture = nullptr;  // not owned; the fixed shadow texture
  f32 af32_Scale[3] = {1.0f, 1.0f, 1.0f};
  f32 mf32_Offset = 0.0f;
  f32 mf32_Length = K3D_kShadowLengthDefault;
  f32 mf32_Intensity = K3D_kShadowIntensityDefault;
  u32 mu32_Colour = 0;
  f32 af32_CentreOffset[3] = {0.0f, 0.0f, 0.0f};
  u32 mu32_AxisMode = K3D_kShadowAxisModeDefault;
  u8 mu8_Group = 0;
  u8 mu8_LightMask = 0;
  u32 mu32_Spare = 0;
  void* mp_Light = nullptr;  // not owned; the only light projecting it, when set

 protected:
  // Forwarded to the caster and the merged shadows; the first merged
  // shadow's flags are taken (with 0x2000000 added).
  void Preprocess(u32 frame) override;
  void CleanIfOld() override;
};

// The empty box (minimum above maximum) and the test for it.
void K3D_ShadowBoxSetEmpty(MTH_tt_Box* box);
u32 K3D_b_ShadowBoxIsEmpty(const MTH_tt_Box& box);
