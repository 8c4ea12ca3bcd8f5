// The particle renderer as the particle modifier sees it: the visual
// embedded in the modifier (K3D_PARticule) with one render element per
// emitter (K3D_PARticule_Elem). This is its least form: it keeps what the
// modifier and its emitters hand it (pools, models, matrices, counts, the
// render settings, the box, the sector registration) and the emitter clocks
// the element holds, and draws nothing. The vertex filling, traces and tiled
// sprites belong to the full renderer.
#pragma once

#include "base/memory/mem_owned.h"
#include "math/math_records.h"
#include "modifiers/effects/par_particles.h"
#include "platform/sys/types.h"

class K3D_material;
class K3D_texture;
class K3D_PArticleModel;
class BV_BoundingVolume;

class K3D_PARticule_Elem {
 public:
  K3D_PARticule_Elem() = default;
  ~K3D_PARticule_Elem() { ReleaseContent(); }
  K3D_PARticule_Elem(const K3D_PARticule_Elem&) = delete;
  K3D_PARticule_Elem& operator=(const K3D_PARticule_Elem&) = delete;

  // The emitter clocks restart: running time, loop timer, generated count,
  // pre-warm time done.
  void Reinit();
  // Lets go of the material (one loader reference) and the phase counts.
  void ReleaseContent();
  // Takes the material with one more loader reference, releasing the one
  // held before (null allowed).
  void SetMaterial(K3D_material* material);
  void SetTexture(K3D_texture* texture) { mpo_Texture = texture; }
  // The per-phase counts: reallocated and zeroed when the count changes.
  void SetPhaseCount(u32 count);
  u32 u32_GetPhaseCount() const { return mu32_PhaseCount; }
  u32* pu32_PhaseCounts() const { return mo_PhaseCounts.Get(); }

  // ---- What the emitter hands over.
  K3D_material* mpo_Material = nullptr;  // one loader reference held
  K3D_texture* mpo_Texture = nullptr;    // the model's
  u32 mu32_GeomDrawFlags = 0;
  u8 mu8_GeomParam = 1;  // the model's geometry-particle parameter
  u32 mu32_SpriteMode = 0;
  u32 mu32_SpriteParam = 0;
  f32 mf32_SpriteParam = 0.0f;
  K3D_tt_Particule* mpst_Particles = nullptr;  // the emitter's pool
  u32 mu32_Capacity = 0;
  K3D_PArticleModel* mpo_Model = nullptr;
  MTH_tt_TrMatrix mst_Matrix = {};  // the emitter's world matrix
  f32 mf32_ObjectScale = 0.0f;
  u32 mu32_TintColor = 0xFFFFFFFF;
  u32 mu32_SlotCount = 0;
  u32 mu32_LiveCount = 0;
  u16 mu16_LiveHead = PAR_kNoParticle;
  MTH_tt_TrMatrix mst_OwnerMatrix = {};
  MTH_tt_TrMatrix mst_DisplayMatrix = {};     // particle display matrix
  MTH_tt_TrMatrix mst_DisplayMatrixInv = {};  // and its inverse
  // Hand-offs to be drawn since the last Reinit, and the type of the last.
  u32 mu32_HandOffs = 0;
  u32 mu32_LastHandOffType = 0xFFFFFFFF;

  // ---- Emitter clocks.
  f32 mf32_RunningTime = 0.0f;
  f32 mf32_LoopTimer = 0.0f;
  u32 mu32_Generated = 0;
  f32 mf32_PreWarmDone = 0.0f;
  u32 mb_Visible = 0;
  f32 mf32_CameraDistance = 0.0f;  // written by the renderer

 private:
  MEM_Owned<u32> mo_PhaseCounts;
  u32 mu32_PhaseCount = 0;
};

class K3D_PARticule {
 public:
  // The element table takes `count` entries, new ones null.
  void SetNumberSubSystemElement(u32 count);
  u32 u32_GetElementCount() const { return mu32_ElementCount; }
  K3D_PARticule_Elem* po_GetElement(u32 i) const { return i < mu32_ElementCount ? mo_Elements[i] : nullptr; }
  void SetElement(u32 i, K3D_PARticule_Elem* element) {
    if (i < mu32_ElementCount) mo_Elements[i] = element;
  }
  // The instance's set-up: render settings given to it; nothing more here.
  void InitVisualInstance() {}
  // The element table freed.
  void ReleaseContent();
  // The render settings copied into `into` (no element, no box).
  void Duplicate(K3D_PARticule* into) const;
  // The bounding volume built from a world box.
  void BuildBV(const MTH_tt_Box& box);
  // Registration of the visual in the owner's sectors (visible), or in
  // none.
  void RegisterSectors(u32 visible, const u16* sectors, u32 count);
  // A bounding volume handed to the visual instance.
  void UpdateBVChange(BV_BoundingVolume* volume) {
    mpo_LastBVChange = volume;
    ++mu32_BVChanges;
  }

  // ---- Render settings of the owner (stored in the modifier record).
  u8 mu8_RenderByte1 = 0;
  u8 mu8_RenderByte2 = 0;
  u8 mu8_RenderByte3 = 0;
  u32 mu32_DrawWord = 0;
  // The visibility manager's draw count when the visual was last drawn.
  u32 mu32_LastDrawCount = 0;
  // The bounding volume's box and how often it was built.
  MTH_tt_Box mst_WorldBox = {};
  u32 mu32_BoxBuilds = 0;
  u32 mu32_SectorCount = 0;
  u16 mau16_Sectors[8] = {};
  u32 mb_Registered = 0;
  BV_BoundingVolume* mpo_LastBVChange = nullptr;
  u32 mu32_BVChanges = 0;

 private:
  MEM_Owned<K3D_PARticule_Elem*> mo_Elements;  // not owned: each is an emitter's
  u32 mu32_ElementCount = 0;
};
