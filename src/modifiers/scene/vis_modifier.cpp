// The visual modifier: its record, its life cycle, its instance's render
// state, boxes and bounding volumes, its basic shadow and its values by id.

#include "modifiers/scene/vis_modifier.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/bv/bv_boxes.h"
#include "math/math_matrix44.h"
#include "modifiers/anim/skl_skeleton.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/gom_registry.h"
#include "visual/gom_skin.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_shadow_chunk.h"
#include "visual/k3d_visual.h"
#include "visual/materials/k3d_texture.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Vertex-format bits every visual of a visual modifier adds. The stored
// engine adds the two colour-set streams (K3D_kVF_RLI1 | K3D_kVF_RLI2);
// until vertex lighting fills them, a mesh without colour sets would take
// the display's default stream (black) and draw black through the basic
// pass, so none is added here.
constexpr u32 kVisFormatBits = 0;
// Id that says no colour block follows; any other stored id, 0 included, is followed by one.
constexpr u32 kNoInstanceColours = 0xFFFFFFFF;
// The skeleton modifier's "on" control bit, without which a bone's volume
// is left as it is.
constexpr u32 kVisSkeletonOn = 0x80000;
// Both bits together put the shadow in the scene as an instance of its own. Mergeable without the
// other bit leaves the drawing to the skeleton's shadow, which then has to be kept up to date as
// well.
constexpr u32 kVisShadowOwnDrawn = K3D_kShadowMergeable | K3D_kShadowDrawnAlone;

// The live visual modifiers: a shadow link names one of them only when its
// address is here.
std::unordered_set<const VIS*>& VisLive() {
  // Built on the first call, so it exists however early the first modifier is constructed.
  static std::unordered_set<const VIS*> live;
  return live;
}

// Bytes from the cursor to the end of the loader's read bounds. Missing bounds or a cursor outside
// them give 0, so a nonzero count checked against the result is refused.
u32 u32_VisLeft(const char* cursor) {
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u32>(bounds.pc_End - cursor);
}

// Separate statements fix the order x, y, z; reads placed in one call's arguments could run in
// another order.
MTH_tt_Vector3 VisReadVector(char** c) {
  MTH_tt_Vector3 v;
  v.x = LOA_f32_Read(c, LOA_kModeAlways);
  v.y = LOA_f32_Read(c, LOA_kModeAlways);
  v.z = LOA_f32_Read(c, LOA_kModeAlways);
  return v;
}

// The volume whose box a visual's boxes are: the mesh's, or for a
// level-of-detail visual its level 0's.
BV_BoundingVolume* po_VisBoxVolume(K3D_visual* visual) {
  // Null for a missing visual, another visual type or a level-of-detail visual without level 0;
  // the box queries then answer 0.
  if (visual == nullptr) return nullptr;
  if (visual->u8_GetType() == K3D_visual::kTypeMesh) return visual->mpo_BoundingVolume;
  if (visual->u8_GetType() == K3D_visual::kTypeLod) {
    K3D_geometric* level0 = visual->GetGeometric(0);
    return level0 != nullptr ? level0->mpo_BoundingVolume : nullptr;
  }
  return nullptr;
}

// 1 when a sub-material of the material has a switched-on brush template.
bool b_VisHasBrush(const K3D_material* material) {
  if (material == nullptr) return false;
  for (u16 i = 0; i < material->mu16_SubMaterialCount; ++i) {
    const K3D_material_atomic* sub = material->po_GetSub(i);
    if (sub == nullptr) continue;
    for (const auto& t : sub->mo_Templates)
      if (t != nullptr && std::string_view(t->pstr_GetClassName()) == "K3D_material_WiiBrush") return true;
  }
  return false;
}

}  // namespace

// The address goes into the live set here and leaves it in the destructor, which is what lets
// spo_FromAddress recognise a modifier without touching its memory.
VIS::VIS() {
  SetType(kEngineType);
  VisLive().insert(this);
  // The skeletons ask the visual modifiers for their shadows: installed by
  // the first visual modifier made (the type's prototype, at engine
  // creation).
  SKL::mpfn_VisualShadow = &VIS::spo_ShadowOf;
}

VIS::~VIS() {
  // Erased first, so a shadow link looked up during the teardown no longer finds this modifier.
  // After Destroy with free set, the steps below run a second time; the shadow and visual pointers
  // cleared by the first pass keep those from being given back twice.
  VisLive().erase(this);
  PaintRemoveAllItems();
  K3D_Scene::RegisterInstanceVisibility(&mo_Instance, nullptr, 0);
  K3D_Scene::ForgetInstance2D(&mo_Instance);
  DestroyBasicShadow();
  DestroyReferences();
}

// The address is compared, not read, so a stale pointer or an unresolved key simply gives null.
VIS* VIS::spo_FromAddress(const void* address) {
  return VisLive().count(static_cast<const VIS*>(address)) != 0 ? static_cast<VIS*>(const_cast<void*>(address))
                                                                 : nullptr;
}

// The type is checked before the cast because the skeletons pass a plain MDF. The shadow returned
// still belongs to the visual modifier.
K3D_ShadowInstance* VIS::spo_ShadowOf(MDF* visual) {
  VIS* vis = visual != nullptr && visual->u16_GetType() == kEngineType ? static_cast<VIS*>(visual) : nullptr;
  return vis != nullptr ? vis->mpo_Shadow.get() : nullptr;
}

VIS* VIS::spo_GetNewVISInstance(OBJ* owner, MDF* existing) {
  if (existing != nullptr) {
    existing->mpo_Owner = owner;
    return existing->u16_GetType() == kEngineType ? static_cast<VIS*>(existing) : nullptr;
  }
  VIS* vis = new VIS;
  if (vis != nullptr) vis->mpo_Owner = owner;
  return vis;
}

void VIS::Destroy(u32 free, u32 keep) {
  // With keep set the loader is not even asked; a 0 answer from it also leaves the modifier
  // untouched. With free 0 the contents go but the object itself stays allocated.
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  PaintRemoveAllItems();
  K3D_Scene::RegisterInstanceVisibility(&mo_Instance, nullptr, 0);
  K3D_Scene::ForgetInstance2D(&mo_Instance);
  DestroyBasicShadow();
  DestroyReferences();
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

void VIS::DestroyReferences() {
  K3D_VisualInstance& in = mo_Instance;
  if (in.mpo_Visual != nullptr) {
    // The visual is told before DestroyVis, which may free it. This undoes the UseIt(&in, 1) of
    // AfterLoading or po_Duplicate.
    in.mpo_Visual->UseIt(&in, 0);
    K3D_visual::DestroyVis(in.mpo_Visual);
  }
  K3D_material::DestroyMat(in.mpo_Material);
  // Both pointers can name the visual just released, so both are cleared.
  in.mpo_Visual = in.mpo_CurrentVisual = nullptr;
  in.mpo_Material = nullptr;
}

void VIS::Reinit() {
  MDF::Reinit();
  PaintRemoveAllItems();
  K3D_VisualInstance& in = mo_Instance;
  if (in.mpo_Visual != nullptr) in.mpo_Visual->Reinit(&in);
  if (in.mpo_Material != nullptr) in.mpo_Material->Reinit();
  in.Reinit();
  // Update 0 makes a wanted but missing shadow, or refreshes the caster, box and light mask of the
  // present one, without touching the render state or the skeleton.
  ComputeShadowInstance(0, 0, nullptr);
}

u32 VIS::Load(OBJ* owner, u32 key, void** slot) {
  // This only queues the request. The owner travels as the 32-bit parameter that the callback
  // turns back into a pointer, and the 1 returned does not mean that the modifier is loaded.
  LOA_MakeFileRef(key, slot, p_Callback_LoadVIS, sys::ToU32(owner), 0);
  return 1;
}

void* VIS::p_Callback_LoadVIS(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  // Held here until the release at the end, so each early return below frees the half-read
  // modifier.
  std::unique_ptr<VIS> vis(spo_GetNewVISInstance(sys::FromU32<OBJ>(ref->u32_Param), nullptr));
  if (vis == nullptr) return nullptr;
  char* c = vis->pu32_BeginLoad(cursor, ref->h_Key);
  if (c == nullptr) return nullptr;
  // Changes how pc_ReadFields reads versions 26 and 27 and nothing else.
  const u32 product = ref->p_Big != nullptr && (ref->p_Big->u32_GetFlags() & BIG::kFlagProduct) != 0 ? 1u : 0u;
  if (vis->pc_LoadRecord(c, ref->h_Key, product) == nullptr) return nullptr;
  vis->EndLoad(ref->h_Key);
  return vis.release();
}

char* VIS::pc_LoadRecord(char* c, u32 key, u32 product) {
  // A refused record takes back what its shadow chunk queued.
  const u32 pending = LOA_u32_PendingCount();
  c = pc_ReadFields(c, key, product);
  if (c == nullptr) {
    // Pending requests are dropped before the shadow is freed, since they may point at its fields.
    LOA_DropPending(pending);
    mpo_Shadow.reset();
    mu32_ShadowWanted = 0;
    return nullptr;
  }
  // Queued once the record is accepted: a refused record's modifier is
  // freed, and the loader must not fill its fields afterwards.
  K3D_VisualInstance& in = mo_Instance;
  // The loader fills these pointers later through their addresses, so the modifier must not move
  // in the meantime. A key of 0 queues nothing.
  if (mu32_VisualKey != 0) LOA_MakeFileRef(mu32_VisualKey, &in.mpo_Visual, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  if (mu32_MaterialKey != 0)
    LOA_MakeFileRef(mu32_MaterialKey, &in.mpo_Material, &K3D_material::p_Callback_LoadMaterial, 0, 0);
  if (mu32_LightmapKey != 0)
    LOA_MakeFileRef(mu32_LightmapKey, &in.mpo_Lightmap, &K3D_texture::p_Callback_LoadTexture, 0, 0);
  return c;
}

char* VIS::pc_ReadFields(char* c, u32 key, u32 product) {
  const u16 v = mu16_Version;
  // An older record has no fields to read: it is accepted with the cursor where it was and the
  // members unchanged.
  if (v < kFirstStoredVersion) return c;
  K3D_VisualInstance& in = mo_Instance;
  // Reports and returns null, so "return cut(...)" both names the spot and refuses the record.
  const auto cut = [key](const char* field) -> char* {
    CFG_Report("[VIS]ERR0001: visual modifier $k%x is cut short at its %s\n", key, field);
    return nullptr;
  };
  in.mu32_DrawMask = LOA_u32_Read(&c, LOA_kModeAlways) & kDrawMaskKept;
  mu32_VisualKey = LOA_u32_Read(&c, LOA_kModeAlways);
  mu32_MaterialKey = LOA_u32_Read(&c, LOA_kModeAlways);
  in.mu8_SortLayer = LOA_u8_Read(&c, LOA_kModeAlways);
  in.mu8_RenderListOrder = v >= 30 ? LOA_u8_Read(&c, LOA_kModeAlways) : 0;
  in.mu8_LightChannelMask = LOA_u8_Read(&c, LOA_kModeAlways);
  mu8_Extra = LOA_u8_Read(&c, LOA_kModeAlways);
  LOA_SkipBytes(4, &c, LOA_kModeNotIn23);
  in.mf32_ShadingFactor1 = LOA_f32_Read(&c, LOA_kModeAlways);
  in.mf32_CullFactor = LOA_f32_Read(&c, LOA_kModeAlways);
  // Before version 29 nothing is stored here, and the instance keeps the distance it had.
  if (v >= 29) in.mu32_FadeNearCullDistance = LOA_u32_Read(&c, LOA_kModeAlways);
  in.mf32_ShadingFactor2 = LOA_f32_Read(&c, LOA_kModeAlways);
  in.mf32_ShadingFactor3 = LOA_f32_Read(&c, LOA_kModeAlways);
  // "Has lightmap" 0 leaves the lightmap as it was; a key 0 clears it.
  if (LOA_u32_Read(&c, LOA_kModeAlways) != 0) {
    mu32_LightmapKey = LOA_u32_Read(&c, LOA_kModeAlways);
    if (mu32_LightmapKey == 0) in.DestroyLightmap();
  }
  LOA_f32_Read(&c, LOA_kModeAlways);
  LOA_SkipBytes(8, &c, LOA_kModeNotIn23);
  // Dropped before the flag is read, so a record without a plane leaves the instance with none.
  in.DestroySortingPlane();
  if (LOA_u32_Read(&c, LOA_kModeAlways) != 0) {
    K3D_geometric_tt_SortingPlane_ plane;
    plane.st_Point = VisReadVector(&c);
    plane.st_Normal = VisReadVector(&c);
    plane.u8_Flag = LOA_u8_Read(&c, LOA_kModeAlways);
    in.CreateSortingPlane(&plane);
  }
  for (i32& request : in.mai32_RLIRequest) request = static_cast<i32>(LOA_u32_Read(&c, LOA_kModeAlways));
  for (f32& weight : in.maf32_RLIWeight) weight = LOA_f32_Read(&c, LOA_kModeAlways);
  const f32 blend = LOA_f32_Read(&c, LOA_kModeAlways);
  // Out of range becomes 0 rather than the nearest limit: 1.5 gives 0, not 1. A NaN fails both
  // comparisons and also gives 0.
  in.mf32_RLIBlendWeight = blend >= 0.0f && blend <= 1.0f ? blend : 0.0f;
  if (LOA_b_ReadFailed()) return cut("fixed fields");
  K3D_tt_BasicShadow shadow;
  c = K3D_pc_ReadBasicShadow(c, key, &in, &shadow);
  if (c == nullptr) return nullptr;
  mpo_Shadow = std::move(shadow.po_Shadow);
  // Still a key at this point; AfterLoading resolves it, and ComputeShadowInstance looks the
  // result up among the live modifiers before using it.
  mp_ShadowLink = shadow.u32_LinkKey;
  mu32_ShadowWanted = mpo_Shadow != nullptr ? 1u : 0u;
  // Whether the instance is registered is run-time state. The stored bit is masked out and the
  // current one put back, so a record cannot make an unregistered instance look registered.
  const u32 registered = in.mu32_Flags & K3D_kInstFlag_Registered;
  in.mu32_Flags = (LOA_u32_Read(&c, LOA_kModeAlways) & ~K3D_kInstFlag_Registered) | registered;
  LOA_SkipBytes(4, &c, LOA_kModeNotIn23);
  if (LOA_b_ReadFailed()) return cut("instance flags");
  if (v >= 21) {
    u8* cursor = reinterpret_cast<u8*>(c);
    // A 0 here ends the reading but accepts the record, and the later fields keep their values. A
    // 0 from the symmetry block below refuses the record instead.
    if (in.mst_SharpShadow.Load(cursor, u32_VisLeft(c)) == 0) return c;
    c = reinterpret_cast<char*>(cursor);
  }
  if (v >= 22 && in.mst_Symmetry.Load(&c, key) == 0) return nullptr;
  if (v >= 23) {
    const u32 id = LOA_u32_Read(&c, LOA_kModeAlways);
    if (id != kNoInstanceColours) {
      LOA_SkipBytes(32, &c, LOA_kModeNotIn3);
      // Filled aside and moved into the instance once complete, so a block cut short leaves the
      // instance's colours as they were.
      auto set = std::make_unique<K3D_tt_InstanceColorSet>();
      set->i32_Key = static_cast<i32>(LOA_u32_Read(&c, LOA_kModeAlways));
      set->u32_Flags = v >= 24 ? LOA_u32_Read(&c, LOA_kModeAlways) : 0u;
      const u32 count = LOA_u32_Read(&c, LOA_kModeAlways);
      // Checked before the resize, so a bad count cannot ask for a huge array. The product is
      // taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
      if (LOA_b_ReadFailed() || static_cast<u64>(count) * 4 > u32_VisLeft(c)) return cut("instance colours");
      set->mo_Colors.resize(count);
      for (u32& colour : set->mo_Colors) colour = LOA_u32_Read(&c, LOA_kModeAlways);
      LOA_SkipBytes(8, &c, LOA_kModeNotIn23);
      in.mi32_InstanceColorKey = static_cast<i32>(id);
      in.mpst_InstanceColors = std::move(set);
    }
  }
  // Version 25 always has the old layout, 26 and 27 only when read from a product big file;
  // otherwise those two take the eight-word layout below.
  const bool oldFlags = v == 25 || ((v == 26 || v == 27) && product != 0);
  if (oldFlags) {
    in.mu8_RLIFlags = 0;
    if (LOA_u32_Read(&c, LOA_kModeAlways) != 0) in.mu8_RLIFlags |= 0x01;
    if (LOA_u32_Read(&c, LOA_kModeAlways) != 0) in.mu8_RLIFlags |= 0x10;
    LOA_u32_Read(&c, LOA_kModeAlways);
    LOA_u32_Read(&c, LOA_kModeAlways);
    // The old layout is four words, five in version 26. Versions 26 and 27 then end the record, so
    // a product version 27 has no mu32_Spare1, while version 25 goes on to the last check.
    if (v == 26) LOA_u32_Read(&c, LOA_kModeAlways);
    if (v != 25) return LOA_b_ReadFailed() ? cut("RLI flags") : c;
  } else if (v >= 26 && v <= 30) {
    // One word per bit, alternating between the low and the high half of the byte. Words 1, 0, 1,
    // 0, 0, 0, 0, 1 give 0x01 | 0x02 | 0x80 = 0x83.
    static constexpr u8 kBits[8] = {0x01, 0x10, 0x02, 0x20, 0x04, 0x40, 0x08, 0x80};
    in.mu8_RLIFlags = 0;
    for (const u8 bit : kBits)
      if (LOA_u32_Read(&c, LOA_kModeAlways) != 0) in.mu8_RLIFlags |= bit;
  } else if (v >= 31) {
    in.mu8_RLIFlags = LOA_u8_Read(&c, LOA_kModeAlways);
  }
  if (v >= 27) in.mu32_Spare1 = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return cut("last fields");
  return c;
}

void VIS::AfterLoading() {
  K3D_VisualInstance& in = mo_Instance;
  // The loader filled mpo_Visual alone, so the current visual has to be set from it here.
  in.mpo_CurrentVisual = in.mpo_Visual;
  if (in.mpo_Material != nullptr) in.mpo_Material->AfterLoading(in.mpo_Visual);
  if (in.mpo_Visual != nullptr) {
    in.mpo_Visual->AfterLoading(ViD_gpo_Project);
    in.mpo_Visual->UseIt(&in, 1);
  }
  if (in.mpo_Lightmap != nullptr && K3D_gpo_Display != nullptr) K3D_gpo_Display->TL_AddTex(in.mpo_Lightmap);
  // Turns the link key stored by pc_ReadFields into the address that spo_FromAddress checks.
  LOA_ResolveKey(ViD_gpo_Project, &mp_ShadowLink);
  if (mpo_Shadow != nullptr && mpo_Shadow->mpo_Texture != nullptr && K3D_gpo_Display != nullptr)
    K3D_gpo_Display->TL_AddTex(mpo_Shadow->mpo_Texture);
  // Computed only for a material with a brush and a mesh that has no proximity data yet, so a mesh
  // shared by several modifiers is not worked on again.
  if (b_VisHasBrush(in.mpo_Material))
    if (K3D_geometric* mesh = in.po_GetGeometric(-1); mesh != nullptr && mesh->b_HasProximity() == 0)
      mesh->ProximityComputeFast();
  ComputeVertexFormat();
  in.ComputeRenderMask();
  if (in.mpo_Visual != nullptr) in.SetBV(in.mpo_Visual->mpo_BoundingVolume);
  if (mpo_Shadow != nullptr) {
    ShadowCasterBox();
    mpo_Shadow->UpdateBVChange(nullptr);
  }
}

void VIS::ShadowCasterBox() {
  K3D_visual* visual = mo_Instance.mpo_Visual;
  // Without a volume the caster box keeps its earlier values.
  if (mpo_Shadow != nullptr && visual != nullptr && visual->mpo_BoundingVolume != nullptr)
    visual->mpo_BoundingVolume->ToOOBox(mpo_Shadow->mst_CasterBox);
}

MDF* VIS::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  VIS* copy = spo_GetNewVISInstance(owner, reuse);
  if (copy == nullptr) return nullptr;
  K3D_VisualInstance& in = mo_Instance;
  // to.Duplicate below copies the pointers, so the copy needs references of its own; its
  // DestroyReferences gives them back.
  if (in.mpo_Visual != nullptr) LOA_AddRefToAddress(in.mpo_Visual, 1);
  if (in.mpo_Material != nullptr) LOA_AddRefToAddress(in.mpo_Material, 1);
  copy->mu8_Extra = mu8_Extra;
  MDF::Duplicate(owner, copy, mode);
  K3D_VisualInstance& to = copy->mo_Instance;
  to.Duplicate(in);
  to.mpo_CurrentVisual = to.mpo_Visual;
  if (to.mpo_Visual != nullptr) {
    to.mpo_Visual->UseIt(&to, 1);
    to.SetBV(to.mpo_Visual->mpo_BoundingVolume);
  }
  // The link and the wanted flag must be set before ComputeShadowInstance, which reads both: with
  // the flag at 0 the copy would get no shadow.
  copy->mp_ShadowLink = mp_ShadowLink;
  if (mpo_Shadow != nullptr) {
    copy->mu32_ShadowWanted = 1;
    copy->ComputeShadowInstance(0, 0, mpo_Shadow.get());
  }
  copy->ComputeVertexFormat();
  return copy;
}

// Goes from the owner to its skeleton's owner to the skeleton modifier; a missing step gives null,
// which the callers test.
SKL* VIS::po_GetOwnerSkeleton() {
  OBJ* owner = po_GetOwnerObject();
  OBJ* sklOwner = owner != nullptr ? owner->po_GetSklOwner() : nullptr;
  MDF* skl = sklOwner != nullptr ? sklOwner->po_ModifierGetByType(SKL::kEngineType, 0) : nullptr;
  return static_cast<SKL*>(skl);
}

void VIS::SetGizmo(K3D_GizmosArray* gizmos) {
  if (gizmos != nullptr) gizmos->LinkClientInstance(&mo_Instance);
}

void VIS::UpdateRenderState(u8) {
  OBJ* owner = po_GetOwnerObject();
  K3D_VisualInstance& in = mo_Instance;
  const bool render = (mu32_Control & MDF_kControlRender) != 0;
  const u32 status = owner != nullptr ? owner->mu32_Status : 0u;
  // Drawing in the scene needs a visual and a material, the 2D path just a visual. Without an
  // owner the status is 0, so both are off, and the owner can be used below without a test.
  const bool scene = (status & OBJ_kStatusRendered) != 0 && in.mpo_Visual != nullptr && in.mpo_Material != nullptr &&
                     render;
  const bool flat = (status & OBJ_kStatusRender2D) != 0 && in.mpo_Visual != nullptr && render;
  UpdateDisplayMatrix();
  // Categories 1 to 3 pass through; any other value, such as 4, becomes 0.
  if (owner != nullptr) in.mu8_ObjectCategory = owner->mu8_Visual >= 1 && owner->mu8_Visual <= 3 ? owner->mu8_Visual : 0;
  if (K3D_gpo_Display != nullptr) {
    K3D_Scene& s = K3D_gpo_Display->mo_Scene;
    if (flat) {
      in.CheckPreprocess(K3D_gpo_Display->u32_GetFrameCounter());
      s.RegisterInstance2D(&in);
    } else {
      s.UnregisterInstance2D(&in);
    }
  }
  if (scene)
    K3D_Scene::RegisterInstanceVisibility(&in, owner->mau16_Sectors, owner->mu8_SectorCount);
  else
    K3D_Scene::RegisterInstanceVisibility(&in, nullptr, 0);
  if (mpo_Shadow != nullptr) {
    // The shadow follows the object's status and the render bit, not the visual or material, so it
    // can be registered while the visual is not.
    const bool drawn = (status & OBJ_kStatusRendered) != 0 && render &&
                       (mpo_Shadow->mu32_ShadowFlags & kVisShadowOwnDrawn) == kVisShadowOwnDrawn;
    if (drawn)
      K3D_Scene::RegisterInstanceVisibility(mpo_Shadow.get(), owner->mau16_Sectors, owner->mu8_SectorCount);
    else
      K3D_Scene::RegisterInstanceVisibility(mpo_Shadow.get(), nullptr, 0);
  }
}

void VIS::UpdateDisplayMatrix() {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return;
  const MTH_tt_TrMatrix* m = owner->pt_GetMatrix(0, 1);
  if (m == nullptr) return;
  mo_Instance.SetMatrix(*m);
  if (mpo_Shadow == nullptr || (mpo_Shadow->mu32_ShadowFlags & K3D_kShadowMergeable) == 0) return;
  K3D_ShadowInstance::SetMatrix(mpo_Shadow.get(), &mo_Instance.GetMatrix());
  // A shadow drawn alone is finished here. Otherwise the skeleton's shadow draws it and takes the
  // matrix of the skeleton's owner, not this object's.
  if ((mpo_Shadow->mu32_ShadowFlags & K3D_kShadowDrawnAlone) != 0) return;
  SKL* skl = po_GetOwnerSkeleton();
  if (skl != nullptr && skl->mpo_ShadowInstance != nullptr)
    K3D_ShadowInstance::SetMatrix(skl->mpo_ShadowInstance, owner->po_GetSklOwner()->pt_GetMatrix(0, 1));
}

void VIS::ComputeVertexFormat() {
  K3D_VisualInstance& in = mo_Instance;
  K3D_VertexFormatManager* formats = K3D_gpo_Display != nullptr ? K3D_gpo_Display->mpo_VertexFormats : nullptr;
  if (formats == nullptr) return;
  // Without a visual the format is given back and cleared, so a later call starts afresh.
  if (in.mpo_Visual == nullptr) {
    if (in.mpo_VertexFormat != nullptr) formats->ReleaseVertexFormat(in.mpo_VertexFormat);
    in.mpo_VertexFormat = nullptr;
    return;
  }
  const u32 flags = in.mpo_Visual->UpdateVertexFormat() | kVisFormatBits;
  if (K3D_geometric* mesh = in.po_GetGeometric(-1)) mesh->mu32_VertexComponents |= kVisFormatBits;
  // The manager is asked again only when the flags differ from those of the format held.
  if (in.mpo_VertexFormat == nullptr || in.mpo_VertexFormat->mu32_Flags != flags)
    formats->SetVertexFormat(&in.mpo_VertexFormat, flags);
}

// The box is in the visual's own space and comes from its mesh, not from the instance's volume, so
// changes made by UpdateBoneBV do not show in it. b_GetAABox uses the same volume but needs the
// owner's matrix too.
u32 VIS::b_GetOOBox(MTH_tt_Box* box) {
  BV_BoundingVolume* volume = po_VisBoxVolume(mo_Instance.mpo_Visual);
  if (volume == nullptr || box == nullptr) return 0;
  volume->ToOOBox(*box);
  return 1;
}

u32 VIS::b_GetAABox(MTH_tt_Box* box, u32) {
  BV_BoundingVolume* volume = po_VisBoxVolume(mo_Instance.mpo_Visual);
  OBJ* owner = po_GetOwnerObject();
  const MTH_tt_TrMatrix* m = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  if (volume == nullptr || box == nullptr || m == nullptr) return 0;
  volume->ToAABox(*m, *box);
  return 1;
}

BV_BoundingVolume* VIS::po_UpdateBVChange(BV_BoundingVolume* volume) {
  K3D_VisualInstance& in = mo_Instance;
  // Kept for comparison only and not read through, since the update may release it. An unchanged
  // pointer skips the shadow update.
  const BV_BoundingVolume* before = in.GetBV();
  in.UpdateBVChange(volume);
  OBJ* owner = po_GetOwnerObject();
  if (owner != nullptr && (owner->mu32_Status & OBJ_kStatusStatic) != 0 && in.mpo_Visual != nullptr)
    UpdateBoneBV(&in);
  if (in.GetBV() != before) UpdateShadowBV();
  return in.GetBV();
}

// Replaces the instance's volume with the box around that volume moved by its bone's reference
// matrix. It starts from the current volume, so calling it twice without a fresh volume in between
// would apply the matrix twice; po_UpdateBVChange updates the volume first.
void VIS::UpdateBoneBV(K3D_VisualInstance* instance) {
  if (instance == nullptr || instance->mpo_Visual == nullptr || instance->GetBV() == nullptr) return;
  K3D_geometric* mesh = instance->mpo_Visual->GetGeometric(0);
  const auto* skin = mesh != nullptr ? static_cast<const GOM_skin*>(mesh->po_GetGOM(GOM_skin::kType, 0)) : nullptr;
  SKL* skl = po_GetOwnerSkeleton();
  OBJ* owner = po_GetOwnerObject();
  if (skin == nullptr || skl == nullptr || (skl->mu32_Control & kVisSkeletonOn) == 0) return;
  const u16 channel = skl->u16_GetChannelByBone(owner);
  // Channels count from 1 and stored bones from 0: bone 0 is channel 1, and channel 0 means that
  // no bone was found.
  if (channel == 0) return;
  const SKIN_tt_VertexPonderationList* entry = nullptr;
  for (const auto& list : skin->mo_Lists)
    if (list != nullptr && list->u16_Bone + 1u == channel) {
      entry = list.get();
      break;
    }
  if (entry == nullptr) return;
  MTH_tt_Box box;
  instance->GetBV()->ToOOBox(box);
  // Centre and half size per axis: from 2 to 6 gives c = 4 and h = 2, hence corners at 2 and 6.
  const MTH_tt_Vector3 c = {(box.t_Min.x + box.t_Max.x) * 0.5f, (box.t_Min.y + box.t_Max.y) * 0.5f,
                            (box.t_Min.z + box.t_Max.z) * 0.5f};
  const MTH_tt_Vector3 h = {box.t_Max.x - c.x, box.t_Max.y - c.y, box.t_Max.z - c.z};
  MTH_tt_Vector3 lo = {0, 0, 0}, hi = {0, 0, 0};
  // Each bit of the corner number picks a side, x from bit 0, y from bit 1, z from bit 2: corner 5
  // is +x, -y, +z. All eight are needed, as a rotation can make any of them the extreme one.
  for (u32 corner = 0; corner < 8; ++corner) {
    const MTH_tt_Vector3 p = {c.x + ((corner & 1) ? h.x : -h.x), c.y + ((corner & 2) ? h.y : -h.y),
                              c.z + ((corner & 4) ? h.z : -h.z)};
    MTH_tt_Vector3 q;
    MTH_Matrix44Vertex3Transform(&q, &entry->st_BoneReference, &p);
    // The first corner seeds both limits; otherwise the starting zeros would stretch the box to
    // the origin.
    if (corner == 0) lo = hi = q;
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
  }
  auto* rebuilt = new BV_OOBox(lo, hi);
  if (rebuilt == nullptr) return;
  instance->SetBV(rebuilt);
  // Gives up the creator's reference, leaving the volume to the instance.
  rebuilt->Release();
}

void VIS::UpdateShadowBV() {
  if (mpo_Shadow == nullptr || (mpo_Shadow->mu32_ShadowFlags & K3D_kShadowMergeable) == 0) return;
  // The modifier's own shadow is updated before the skeleton's, which may have it merged in.
  mpo_Shadow->UpdateBVChange(nullptr);
  if ((mpo_Shadow->mu32_ShadowFlags & K3D_kShadowDrawnAlone) != 0) return;
  SKL* skl = po_GetOwnerSkeleton();
  if (skl != nullptr && skl->mpo_ShadowInstance != nullptr) skl->mpo_ShadowInstance->UpdateBVChange(nullptr);
}

void VIS::ComputeShadowInstance(u32 update, u32 force, const K3D_ShadowInstance* model) {
  // Both are taken before the shadow is made or destroyed below: fresh tells a new shadow from a
  // refreshed one, and had still lets the skeleton rebuild when the shadow has just gone.
  const bool fresh = force != 0 || mpo_Shadow == nullptr;
  const bool had = mu32_ShadowWanted != 0 || mpo_Shadow != nullptr;
  if (mu32_ShadowWanted != 0) {
    // The pool may be out of room: then there is no shadow.
    if (mpo_Shadow == nullptr) mpo_Shadow.reset(new K3D_ShadowInstance(&mo_Instance));
    if (mpo_Shadow != nullptr) {
      if (model != nullptr) K3D_ShadowInstance::DuplicateShadow(mpo_Shadow.get(), model);
      // A link to a modifier that no longer lives is ignored, and the caster stays as it was.
      if (VIS* linked = spo_FromAddress(sys::FromU32<void>(mp_ShadowLink))) mpo_Shadow->mpo_Caster = &linked->mo_Instance;
      ShadowCasterBox();
      mpo_Shadow->UpdateBVChange(nullptr);
      mpo_Shadow->mu8_LightMask = mo_Instance.mu8_LightChannelMask;
    }
  } else if (mpo_Shadow != nullptr) {
    DestroyBasicShadow();
  }
  if (update == 0) return;
  OBJ* owner = po_GetOwnerObject();
  // For such an owner the skeleton rebuilds its shadow; otherwise the render state is updated just
  // for a new or forced shadow.
  if (owner != nullptr && (owner->mu32_Status & OBJ_kStatusStatic) != 0) {
    SKL* skl = po_GetOwnerSkeleton();
    if (had && skl != nullptr) skl->ComputeShadowInstance(update);
  } else if (fresh && mpo_Shadow != nullptr) {
    UpdateRenderState(0);
  }
}

void VIS::DestroyBasicShadow() {
  if (mpo_Shadow != nullptr) {
    K3D_ShadowInstance* shadow = mpo_Shadow.get();
    // Scene registration and the skeleton's merged list hold plain pointers to the shadow, so both
    // must let go of it before the reset frees it.
    K3D_Scene::RegisterInstanceVisibility(shadow, nullptr, 0);
    // A skeleton's merged shadow must not keep drawing it.
    if (SKL* skl = po_GetOwnerSkeleton(); skl != nullptr && skl->mpo_ShadowInstance != nullptr)
      std::erase(skl->mpo_ShadowInstance->mapo_Merged, shadow);
    mpo_Shadow.reset();
  }
  // Without this the next ComputeShadowInstance would make the shadow again.
  mu32_ShadowWanted = 0;
}

GOM* VIS::po_GetNthGOM(u32 n) {
  // Counts from 1: n = 1 is the first GOM and n = 3 is two steps further. 0 or a number past the
  // end of the list gives null.
  K3D_geometric* mesh = n != 0 ? mo_Instance.po_GetGeometric(-1) : nullptr;
  GOM* gom = mesh != nullptr ? mesh->mpo_FirstGOM : nullptr;
  for (u32 i = 1; gom != nullptr && i < n; ++i) gom = gom->mpo_Next;
  return gom;
}

void VIS::IFVSetf(i32 id, f32 value) {
  const u32 u = static_cast<u32>(id);
  // The top byte picks the GOM and the low 16 bits its value: 0x02000005 is value 5 of the second
  // GOM. Smaller ids are the modifier's own values below.
  if (u >= 0x1000000) {
    if (GOM* gom = po_GetNthGOM(u >> 24)) gom->IFVSetf(sys::ToU32(&mo_Instance), u & 0xFFFF, value);
    return;
  }
  K3D_VisualInstance& in = mo_Instance;
  f32* field = nullptr;
  switch (u) {
    case 1: in.maf32_RLIWeight[0] = value; return;
    case 2: in.maf32_RLIWeight[1] = value; return;
    case 3: in.mf32_RLIBlendWeight = value; return;
    case 4: field = mpo_Shadow != nullptr ? &mpo_Shadow->af32_Scale[0] : nullptr; break;
    case 5: field = mpo_Shadow != nullptr ? &mpo_Shadow->af32_Scale[1] : nullptr; break;
    case 6: field = mpo_Shadow != nullptr ? &mpo_Shadow->mf32_Length : nullptr; break;
    case 7: field = mpo_Shadow != nullptr ? &mpo_Shadow->mf32_Offset : nullptr; break;
    default: return;
  }
  // An equal value returns early and spares the rebuild. A field set above also means that the
  // shadow exists, so the flags can be read below.
  if (field == nullptr || *field == value) return;
  *field = value;
  // Only a shadow drawn through the skeleton needs this; update 1 passes the new value on to the
  // skeleton's shadow.
  if ((mpo_Shadow->mu32_ShadowFlags & kVisShadowOwnDrawn) == K3D_kShadowMergeable) ComputeShadowInstance(1, 0, nullptr);
}

void VIS::IFVSetv(i32 id, MTH_tt_Vector3* value) {
  const u32 u = static_cast<u32>(id);
  // The modifier has no vector values of its own. Ids from 0x10000 to 0xFFFFFF have a top byte of
  // 0, for which po_GetNthGOM gives null, so they do nothing either.
  if (u < 0x10000) return;
  if (GOM* gom = po_GetNthGOM(u >> 24)) gom->IFVSetv(&mo_Instance, u & 0xFFFF, value);
}

void VIS::CleanIfOld() {
  if (K3D_geometric* mesh = mo_Instance.po_GetGeometric(-1)) mesh->CleanIfOld();
}
