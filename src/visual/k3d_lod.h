// The level-of-detail visual: up to six visuals as levels, one of which
// each visual instance shows, chosen every frame from the camera's
// visibility distance to the instance (farther: coarser levels).
#pragma once

#include "platform/sys/types.h"
#include "visual/k3d_visual.h"

class K3D_lod : public K3D_visual {
 public:
  static constexpr u32 kLevelCount = 6;
  static constexpr u8 kNewestVersion = 1;

  // Type 2, current level 0, no distances or levels; no volume, or the one
  // given (taken over).
  K3D_lod();
  explicit K3D_lod(BV_BoundingVolume* volume);
  // Gives back every present level (Destroy) and the volume.
  ~K3D_lod() override;

  // Level 0; every present level re-initialised for the instance; the
  // volume becomes the first present level's.
  void Reinit(K3D_VisualInstance* instance) override;
  // The mesh of level i (null past level 5 or for an absent level).
  K3D_geometric* GetGeometric(i32 index) override;
  // The mesh of the level the instance shows.
  K3D_geometric* GetCurGeometric(K3D_VisualInstance* instance) override;
  // From level 0, while a next level exists and its distance is below the
  // camera's visibility distance to the instance's box, one level further
  // (none with the instance's draw-mask bit 0x100000 or the display's
  // level-of-detail freeze); one more while a mirror renders (display flag
  // 0x100000) when that level exists. The instance's level and current
  // visual, and the lod's current level, are set.
  void ApplyLod(K3D_VisualInstance* instance) override;
  // The OR of the present levels' vertex formats (kept as the lod's).
  u32 UpdateVertexFormat() override;
  // One loader reference given back; at the last, every present level is
  // destroyed with the volume and the lod.
  void Destroy() override;
  u8 u8_GetType() const override { return kTypeLod; }
  void UseIt(K3D_VisualInstance* instance, u32 value) override;
  // The volume becomes level 0's (shared; the old one given back).
  void AfterLoading(BIG* bigfile) override;
  // Forwarded to every present level; 1.
  u32 b_RefMaterial(K3D_material* material) override;
  void CleanGeometricData() override;
  // The OR of the present levels' answers.
  u32 CleanIfOld() override;
  // The level the instance shows draws it.
  void Render(K3D_VisualInstance* instance) override;
  // Forwarded to the current level (0 and null without it).
  u32 u32_GetElementCount() const override;
  K3D_geometric_tt_ElementIT_* pt_GetElement(u32 i) override;

  // Reads the lod resource at the cursor (`remaining` bytes): a version
  // byte (0: empty; 1: six pairs of a f32 distance and a u32 visual key, 0 =
  // absent) and queues a load reference per level key. The cursor after
  // it, or null (with a report naming the key and the fault) for a version
  // above 1 or data cut short. A level naming the lod's own key stays
  // absent.
  const u8* pu32_LoadFromBuffer(const u8* cursor, u32 remaining, u32 key);
  // A lod reading the visual entry envelope (kind 2) at the cursor; null
  // (with a report) when refused.
  static K3D_lod* po_LoadFromEntry(const u8* cursor, u32 remaining, u32 key, u32 variant);
  // A new lod with a duplicate of the volume, the same distances and the
  // same levels (one more loader reference each).
  static K3D_lod* po_Duplicate(const K3D_lod* lod);

  u8 mu8_CurrentLevel = 0;
  f32 maf32_Distances[kLevelCount] = {};
  K3D_visual* mapo_Levels[kLevelCount] = {};

 private:
  void SetVolume(BV_BoundingVolume* volume);
  void ReleaseAll();
};
