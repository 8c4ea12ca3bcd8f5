// The visual modifier (engine type 3, ".vii"): makes its object visible
// through a visual instance embedded in the modifier, showing one visual
// with one material. A least form until the scene subsystem brings the
// whole modifier: it reads the stored record, loads the visual and the
// material, and keeps the instance registered with the display's
// visibility while the object is drawn, at the object's matrix. Basic
// shadows, lightmaps, the 2D list, ray casts, collisions, boxes, script
// values and duplication are not built yet. The basic shadow is read and
// drawn; its merging into a skeleton's shadow, its link and its script
// values are not built yet.
//
// Stored record after the common modifier header (data version v; nothing
// follows before 19):
//   u32 draw mask (ANDed with 0xCDCFFFFF); u32 visual key; u32 material
//   key; u8 Z-list order; u8 render-list order (v >= 30); u8 light byte;
//   u8 extra; 4 bytes (mode 1); f32 instance value; f32 cull factor; u32
//   cull fade (v >= 29); f32 shading 1; f32 shading 2; u32 has lightmap and,
//   when set, u32 lightmap key; f32 dropped; 2 x 4 bytes (mode 1); u32 has
//   sorting plane and, when set, 3 f32, 3 f32, u8; 2 u32 RLI ids; 2 f32 RLI
//   factors; f32 RLI alpha blend (outside [0, 1] stored as 0); u32 has
//   shadow and, when set, the shadow-instance chunk and u32 link key; u32
//   instance flags; 4 bytes (mode 1); the sharp-shadow record (v >= 21);
//   u32 + f32 symmetry (v >= 22); the instance colours (v >= 23): u32 id,
//   unless 0xFFFFFFFF 32 bytes (mode 3), u32 A, u32 B (v >= 24), u32
//   count, count u32, 2 x 4 bytes (mode 1); the RLI flags: 4 u32 (v 25, or
//   26 and 27 in a product bigfile, then for 26 one u32 more and the end),
//   8 u32 (26 to 30 otherwise), u8 (v >= 31); u32 extra word (v >= 27,
//   except 27 in a product bigfile).
#pragma once

#include <memory>

#include "visual/k3d_shadow_instance.h"
#include "visual/k3d_visual_instance.h"
#include "world/mdf_modifier.h"

struct LOA_tt_Ref;

class VIS : public MDF {
 public:
  static constexpr u16 kEngineType = 3;
  // Record versions with the fields noted above.
  static constexpr u16 kFirstStoredVersion = 19;
  static constexpr u32 kDrawMaskKept = 0xCDCFFFFF;

  VIS();
  ~VIS() override;

  void Destroy(u32 free, u32 keep) override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleRender; }
  u32 u32_TestSpecific1(u32, u32, u32) override { return 1; }
  // Registers the instance with the display's visibility (with the
  // object's sectors) while the object is drawn through the scene, a
  // visual and a material are set and the modifier's render bit is on;
  // otherwise it leaves every sector. The basic shadow joins the object's
  // sectors when the object is drawn through the scene, the render bit is
  // on and the shadow is active (0x40000) and its own (0x2000000).
  void UpdateRenderState(u8 mode) override;
  // The instance takes the object's global matrix, and an active basic
  // shadow the instance's.
  void UpdateDisplayMatrix() override;
  void ComputeVertexFormat() override;
  K3D_VisualInstance* po_GetVisualInstance() override { return &mo_Instance; }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  K3D_material* po_GetMaterial(u32 index) override { return index == 0 ? mo_Instance.mpo_Material : nullptr; }
  K3D_visual* po_GetVisual() override { return mo_Instance.mpo_Visual; }
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // Material and visual after-loading, the shadow's texture into the
  // display's list, the vertex format, the render mask and the visual's
  // bounding volume (whose box becomes the shadow's caster box).
  void AfterLoading() override;
  void CleanIfOld() override;

  // Reads the record; null when the entry or its header cannot be read or
  // the record is cut short (reported with the key and the field).
  static void* p_Callback_LoadVIS(LOA_tt_Ref* ref);
  // The record after the common header at the cursor; the cursor after it,
  // null when it is cut short. `product`: the bigfile's product-name flag.
  // The visual and the material are queued only for a record accepted.
  char* pc_LoadRecord(char* cursor, u32 key, u32 product);

  K3D_VisualInstance mo_Instance;
  u32 mu32_VisualKey = 0;  // as stored
  u32 mu32_MaterialKey = 0;
  u8 mu8_Extra = 0;
  u32 mu32_ShadowWanted = 0;
  std::unique_ptr<K3D_ShadowInstance> mpo_Shadow;  // the basic shadow, on mo_Instance
  u32 mp_ShadowLink = 0;                            // the linked resource's key, as stored

 private:
  char* pc_ReadFields(char* cursor, u32 key, u32 product);
};
