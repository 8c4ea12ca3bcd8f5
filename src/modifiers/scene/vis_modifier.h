// The visual modifier (engine type 3, ".vii"): makes its object visible
// through a visual instance embedded in the modifier, showing one visual
// (a mesh or a level-of-detail visual) with one material, and an optional
// basic shadow. It keeps the instance in step with its object (sectors or
// the 2D list, matrix, vertex format, bounding volumes, the skinned bone
// volume and the skeleton's merged shadow), answers box queries, opens its
// mesh to the engine's ray casts and collision queries (vis_queries.cpp)
// and registers the visual and material natives (vis_natives.h,
// mat_natives.h).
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
class SKL;
class K3D_material_template;
struct K3D_material_template_PaintItemDef;
struct K3D_material_template_PaintItemInfos;

class VIS : public MDF {
 public:
  static constexpr u16 kEngineType = 3;
  // Record versions with the fields noted above.
  static constexpr u16 kFirstStoredVersion = 19;
  static constexpr u32 kDrawMaskKept = 0xCDCFFFFF;
  // Control bits of this type: out of ray casts, out of collision queries.
  static constexpr u32 kControlNoRayCast = 0x10000;
  static constexpr u32 kControlNoCollision = 0x40000;

  VIS();
  // Leaves the scene and the 2D list, gives back the shadow, the visual
  // and the material.
  ~VIS() override;

  // An existing modifier takes the owner and is returned; otherwise a new
  // one from engine memory (null when none can be had).
  static VIS* spo_GetNewVISInstance(OBJ* owner, MDF* existing);

  // Nothing with `keep` or while the loader counts other references;
  // otherwise the instance leaves every sector and the 2D list, the shadow
  // and the references go, then the modifier base, then (free) the
  // modifier itself.
  void Destroy(u32 free, u32 keep) override;
  // The visual and material re-initialised, the animated sub-material
  // clones dropped, the shadow recomputed.
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleRender; }
  u32 u32_TestSpecific1(u32, u32, u32) override { return 1; }
  // The visual, material and material-animation natives (vis_natives.cpp).
  void RegisterScript() override;
  // The instance becomes a client of the gizmo array.
  void SetGizmo(K3D_GizmosArray* gizmos) override;
  // The instance joins the object's sectors while the object is drawn
  // through the scene (0x800), a visual and a material are set and the
  // render bit is on; the 2D list while the object is drawn there
  // (0x800000), a visual is set and the render bit is on; its class byte
  // follows the object's (1 to 3, else 0). The basic shadow joins the
  // sectors when the object is drawn, the render bit is on and the shadow
  // is active (0x40000) and its own (0x2000000).
  void UpdateRenderState(u8 mode) override;
  // The instance takes the volume; a bone's skinned volume is rebuilt, and
  // the shadow's when the instance's volume changed. The instance's volume.
  BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume* volume) override;
  // The instance takes the object's global matrix, an active shadow the
  // instance's; a shadow not its own moves the skeleton's merged shadow to
  // the skeleton owner's matrix.
  void UpdateDisplayMatrix() override;
  void ComputeVertexFormat() override;
  K3D_VisualInstance* po_GetVisualInstance() override { return &mo_Instance; }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewVISInstance(owner, reuse); }
  // A copy sharing the visual and the material (one loader reference
  // each), with its own instance settings and its own shadow made from
  // this one's.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;

  // ---- Ray casts and collisions (vis_queries.cpp).
  u32 b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* query) override;
  u32 b_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c,
                                 MTH_tt_TrMatrix* matrix) override;
  u32 b_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius, MTH_tt_TrMatrix* matrix) override;
  u32 b_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max, MTH_tt_TrMatrix* matrix) override;
  u32 bComputeBV(MTH_tt_Vector3* localMin, MTH_tt_Vector3* localMax, MTH_tt_Vector3* worldMin,
                 MTH_tt_Vector3* worldMax) override;

  // Values by id: 1, 2 the RLI factors, 3 the RLI alpha blend, 4 to 7 the
  // shadow's x scale, y scale, length and Z start (a changed value of a
  // shadow drawn merged recomputes the shadow); from 0x1000000 the float
  // parameter id & 0xFFFF of the (id >> 24)-th geometry modifier of the
  // current mesh (1 the first).
  void IFVSetf(i32 id, f32 value) override;
  // From 0x10000: the vector parameter id & 0xFFFF of the (id >> 24)-th
  // geometry modifier (0 none).
  void IFVSetv(i32 id, MTH_tt_Vector3* value) override;
  K3D_material* po_GetMaterial(u32 index) override { return index == 0 ? mo_Instance.mpo_Material : nullptr; }
  K3D_visual* po_GetVisual() override { return mo_Instance.mpo_Visual; }
  // The box of the visual's volume (a level-of-detail visual: of its level
  // 0), in object space or under the object's matrix; 0 for another kind
  // of visual or none.
  u32 b_GetOOBox(MTH_tt_Box* box) override;
  u32 b_GetAABox(MTH_tt_Box* box, u32 renderedOnly) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // Material and visual after-loading, the lightmap and the shadow's
  // texture into the display's list, the shadow link resolved, the
  // proximity tables of a brush-painted mesh, the vertex format, the
  // render mask and the visual's bounding volume.
  void AfterLoading() override;
  void CleanIfOld() override;

  // Reads the record; null when the entry or its header cannot be read or
  // the record is cut short (reported with the key and the field).
  static void* p_Callback_LoadVIS(LOA_tt_Ref* ref);
  // The record after the common header at the cursor; the cursor after it,
  // null when it is cut short. `product`: the bigfile's product-name flag.
  // The visual, the material and the lightmap are queued only for a record
  // accepted.
  char* pc_LoadRecord(char* cursor, u32 key, u32 product);

  // A skinned bone's volume: the instance's box through the bone's skin
  // reference matrix, when the mesh has a skin and the skeleton owner's
  // skeleton is on (0x80000) and knows the bone.
  void UpdateBoneBV(K3D_VisualInstance* instance);
  // An active shadow (and a skeleton's merged shadow this one is part of)
  // recomputes its volume.
  void UpdateShadowBV();
  // Makes (or drops) the basic shadow as mu32_ShadowWanted says, copying
  // `model` when given; with `update`, a bone's skeleton rebuilds its
  // merged shadow, any other object refreshes its render state when the
  // shadow is new (or `force`).
  void ComputeShadowInstance(u32 update, u32 force, const K3D_ShadowInstance* model);
  // The shadow leaves the scene (and a skeleton's merged shadow) and is
  // deleted; no shadow wanted.
  void DestroyBasicShadow();
  // The visual (told first) and the material lose this modifier's loader
  // reference and are cleared.
  void DestroyReferences();
  u32 b_CanApply() const { return mo_Instance.mpo_Visual != nullptr ? 1u : 0u; }

  // ---- Paint and brush items on the material's paint and brush templates
  // (vis_paint.cpp). Codes: 0 done; -1 no paint template; -2 no brush
  // template, or a paint texture key not loaded; -3 bad item or backup
  // index; -4 a brush texture key not loaded; -5 no backups.
  // The switched-on template of that class among the sub-materials the
  // current mesh's elements draw with, or null.
  K3D_material_template* PaintFindTemplate(const char* className);
  // The template of that class in element `element`'s sub-material; null
  // for an element outside the current mesh.
  K3D_material_template* po_GetTemplateFromType(u32 element, const char* className);
  i32 PaintAddItem(u32 key, const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size, f32 angle);
  i32 PaintUpdateItem(u32 index, u32 key, const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size,
                      f32 angle);
  i32 PaintUpdateTile(u32 index, u32 a, u32 b);
  i32 PaintUpdateColor(u32 index, u32 colour);
  void PaintRemoveAllItems();
  // 1 done or nothing to do, 0 for a bad index.
  u32 PaintRemoveItem(u32 index);
  // The texture coordinates and barycentric weights of the world point on
  // the definition's element and triangle; 0 (uv cleared) without a mesh or
  // for an element or triangle outside it.
  u32 PaintGetUV(const MTH_tt_Vector3* point, K3D_material_template_PaintItemDef* def);
  // The index of the item nearest the point within `radius` (ties to the
  // later item), or -1.
  i32 PaintGetClosestItem(const MTH_tt_Vector3* point, f32 radius);
  // The world point of a definition over the mesh's points under the
  // matrix; 0 (nothing written) when it names no triangle of the mesh.
  static u32 PaintComputePosition(MTH_tt_Vector3* out, const K3D_material_template_PaintItemDef* def,
                                  K3D_geometric* mesh, const MTH_tt_Vector3* points, const MTH_tt_TrMatrix* matrix);
  // The object's global matrix, or the identity.
  MTH_tt_TrMatrix t_PaintMatrix();
  i32 BrushDoDrawItem(K3D_material_template_PaintItemInfos* item);
  i32 BrushDrawItem(u32 index);
  i32 BrushDrawFullItem(u32 colour);
  i32 BrushAddItem(u32 key, const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size, f32 angle,
                   u32 colour, u32 extra);
  i32 BrushReset();
  i32 BrushGenerateMipMapLevels();
  i32 BrushCreateBackups(u32 count);
  i32 BrushDeleteBackups();
  i32 BrushRestoreBackup(u32 backup);
  i32 BrushBackupBaseTexture(u32 backup);
  i32 BrushCopyBackup(u32 from, u32 to);
  i32 BrushEraserSet(u32 keyA, u32 keyB);
  u32 BrushGetLevelColor(const MTH_tt_Vector3* uv);

  // The skeleton modifier of the object's skeleton owner, or null.
  SKL* po_GetOwnerSkeleton();
  // The visual modifier at `address` when it is a live one, else null.
  static VIS* spo_FromAddress(const void* address);
  // The basic shadow of a visual modifier (the skeleton's query).
  static K3D_ShadowInstance* spo_ShadowOf(MDF* visual);

  K3D_VisualInstance mo_Instance;
  u32 mu32_VisualKey = 0;  // as stored
  u32 mu32_MaterialKey = 0;
  u32 mu32_LightmapKey = 0;  // 0: none stored
  u8 mu8_Extra = 0;
  u32 mu32_ShadowWanted = 0;
  std::unique_ptr<K3D_ShadowInstance> mpo_Shadow;  // the basic shadow, on mo_Instance
  // The linked resource's key as stored; after loading, its address as a
  // 32-bit slot (0 when it is not loaded).
  u32 mp_ShadowLink = 0;

 private:
  char* pc_ReadFields(char* cursor, u32 key, u32 product);
  // The (n)-th geometry modifier of the current mesh, 1 the first.
  class GOM* po_GetNthGOM(u32 n);
  // The shadow's caster box from the visual's volume.
  void ShadowCasterBox();
};

// The ray-cast record of the visual ray cast in progress (kept after the
// cast; read only during one), which the material filter reads.
extern ViD_tt_RayCast* VIS_gpt_CurrentRayCast;
// The material filter of the visual ray cast: 1 to test the triangles of
// an element whose sub-material index is `index`, 0 to skip them. The
// record's hit material's sub-material `index` (sub-material 0 past the
// count) must pass the engine's material filters; no material or no such
// sub-material passes.
u32 VIS_u32_FilterMaterial(u32 index);
