// The visual modifier's least form: its record, its loads and its instance's
// registration with the display's visibility.

#include "modifiers/scene/vis_modifier.h"

#include <memory>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_shadow_chunk.h"
#include "visual/k3d_visual.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Vertex-format bits every visual of a visual modifier adds. The full
// modifier adds the two colour-set streams (K3D_kVF_RLI1 | K3D_kVF_RLI2);
// until vertex lighting fills them, a mesh without colour sets would take
// the display's default stream (black) and draw black through the basic
// pass, so the least form adds none.
constexpr u32 kVisFormatBits = 0;
constexpr u32 kNoInstanceColours = 0xFFFFFFFF;

u32 u32_VisLeft(const char* cursor) {
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u32>(bounds.pc_End - cursor);
}

MTH_tt_Vector3 VisReadVector(char** c) {
  MTH_tt_Vector3 v;
  v.x = LOA_f32_Read(c, LOA_kModeAlways);
  v.y = LOA_f32_Read(c, LOA_kModeAlways);
  v.z = LOA_f32_Read(c, LOA_kModeAlways);
  return v;
}

}  // namespace

VIS::VIS() { SetType(kEngineType); }

// The instance leaves the visibility as it goes.
VIS::~VIS() {
  if (mpo_Shadow != nullptr) K3D_Scene::RegisterInstanceVisibility(mpo_Shadow.get(), nullptr, 0);
  mpo_Shadow.reset();
  if (mo_Instance.mpo_Visual != nullptr) {
    mo_Instance.mpo_Visual->UseIt(&mo_Instance, 0);
    K3D_visual::DestroyVis(mo_Instance.mpo_Visual);
  }
  if (mo_Instance.mpo_Material != nullptr) mo_Instance.mpo_Material->Destroy();
  mo_Instance.mpo_Visual = mo_Instance.mpo_CurrentVisual = nullptr;
  mo_Instance.mpo_Material = nullptr;
}

void VIS::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  K3D_Scene::RegisterInstanceVisibility(&mo_Instance, nullptr, 0);
  if (mpo_Shadow != nullptr) K3D_Scene::RegisterInstanceVisibility(mpo_Shadow.get(), nullptr, 0);
  mpo_Shadow.reset();
  mu32_ShadowWanted = 0;
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

MDF* VIS::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  if (reuse != nullptr) {
    reuse->mpo_Owner = owner;
    return reuse;
  }
  VIS* vis = new VIS;
  vis->mpo_Owner = owner;
  return vis;
}

u32 VIS::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadVIS, sys::ToU32(owner), 0);
  return 1;
}

void* VIS::p_Callback_LoadVIS(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  std::unique_ptr<VIS> vis(new VIS);
  vis->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  char* c = vis->pu32_BeginLoad(cursor, ref->h_Key);
  if (c == nullptr) return nullptr;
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
    LOA_DropPending(pending);
    mpo_Shadow.reset();
    return nullptr;
  }
  // Queued once the record is accepted: a refused record's modifier is
  // freed, and the loader must not fill its fields afterwards.
  K3D_VisualInstance& in = mo_Instance;
  if (mu32_VisualKey != 0) LOA_MakeFileRef(mu32_VisualKey, &in.mpo_Visual, &K3D_visual::p_Callback_LoadVisual, 0, 0);
  if (mu32_MaterialKey != 0)
    LOA_MakeFileRef(mu32_MaterialKey, &in.mpo_Material, &K3D_material::p_Callback_LoadMaterial, 0, 0);
  return c;
}

char* VIS::pc_ReadFields(char* c, u32 key, u32 product) {
  const u16 v = mu16_Version;
  if (v < kFirstStoredVersion) return c;
  K3D_VisualInstance& in = mo_Instance;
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
  if (v >= 29) in.mu32_FadeNearCullDistance = LOA_u32_Read(&c, LOA_kModeAlways);
  in.mf32_ShadingFactor2 = LOA_f32_Read(&c, LOA_kModeAlways);
  in.mf32_ShadingFactor3 = LOA_f32_Read(&c, LOA_kModeAlways);
  // Lightmaps are not built yet: the key is read past.
  if (LOA_u32_Read(&c, LOA_kModeAlways) != 0) LOA_u32_Read(&c, LOA_kModeAlways);
  LOA_f32_Read(&c, LOA_kModeAlways);
  LOA_SkipBytes(8, &c, LOA_kModeNotIn23);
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
  in.mf32_RLIBlendWeight = blend >= 0.0f && blend <= 1.0f ? blend : 0.0f;
  if (LOA_b_ReadFailed()) return cut("fixed fields");
  K3D_tt_BasicShadow shadow;
  c = K3D_pc_ReadBasicShadow(c, key, &in, &shadow);
  if (c == nullptr) return nullptr;
  mpo_Shadow = std::move(shadow.po_Shadow);
  mp_ShadowLink = shadow.u32_LinkKey;
  mu32_ShadowWanted = mpo_Shadow != nullptr ? 1u : 0u;
  const u32 registered = in.mu32_Flags & K3D_kInstFlag_Registered;
  in.mu32_Flags = (LOA_u32_Read(&c, LOA_kModeAlways) & ~K3D_kInstFlag_Registered) | registered;
  LOA_SkipBytes(4, &c, LOA_kModeNotIn23);
  if (LOA_b_ReadFailed()) return cut("instance flags");
  if (v >= 21) {
    u8* cursor = reinterpret_cast<u8*>(c);
    if (in.mst_SharpShadow.Load(cursor, u32_VisLeft(c)) == 0) return c;
    c = reinterpret_cast<char*>(cursor);
  }
  if (v >= 22 && in.mst_Symmetry.Load(&c, key) == 0) return nullptr;
  if (v >= 23) {
    const u32 id = LOA_u32_Read(&c, LOA_kModeAlways);
    if (id != kNoInstanceColours) {
      LOA_SkipBytes(32, &c, LOA_kModeNotIn3);
      auto set = std::make_unique<K3D_tt_InstanceColorSet>();
      set->i32_Key = static_cast<i32>(LOA_u32_Read(&c, LOA_kModeAlways));
      set->u32_Flags = v >= 24 ? LOA_u32_Read(&c, LOA_kModeAlways) : 0u;
      const u32 count = LOA_u32_Read(&c, LOA_kModeAlways);
      if (LOA_b_ReadFailed() || static_cast<u64>(count) * 4 > u32_VisLeft(c)) return cut("instance colours");
      set->mo_Colors.resize(count);
      for (u32& colour : set->mo_Colors) colour = LOA_u32_Read(&c, LOA_kModeAlways);
      LOA_SkipBytes(8, &c, LOA_kModeNotIn23);
      in.mi32_InstanceColorKey = static_cast<i32>(id);
      in.mpst_InstanceColors = std::move(set);
    }
  }
  const bool oldFlags = v == 25 || ((v == 26 || v == 27) && product != 0);
  if (oldFlags) {
    in.mu8_RLIFlags = 0;
    if (LOA_u32_Read(&c, LOA_kModeAlways) != 0) in.mu8_RLIFlags |= 0x01;
    if (LOA_u32_Read(&c, LOA_kModeAlways) != 0) in.mu8_RLIFlags |= 0x10;
    LOA_u32_Read(&c, LOA_kModeAlways);
    LOA_u32_Read(&c, LOA_kModeAlways);
    if (v == 26) LOA_u32_Read(&c, LOA_kModeAlways);
    if (v != 25) return LOA_b_ReadFailed() ? cut("RLI flags") : c;
  } else if (v >= 26 && v <= 30) {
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
  in.mpo_CurrentVisual = in.mpo_Visual;
  if (in.mpo_Material != nullptr) in.mpo_Material->AfterLoading(in.mpo_Visual);
  if (in.mpo_Visual != nullptr) {
    in.mpo_Visual->AfterLoading(ViD_gpo_Project);
    in.mpo_Visual->UseIt(&in, 1);
  }
  if (mpo_Shadow != nullptr && mpo_Shadow->mpo_Texture != nullptr && K3D_gpo_Display != nullptr)
    K3D_gpo_Display->TL_AddTex(mpo_Shadow->mpo_Texture);
  ComputeVertexFormat();
  in.ComputeRenderMask();
  if (in.mpo_Visual != nullptr) in.SetBV(in.mpo_Visual->mpo_BoundingVolume);
  if (mpo_Shadow != nullptr && in.mpo_Visual != nullptr && in.mpo_Visual->mpo_BoundingVolume != nullptr) {
    in.mpo_Visual->mpo_BoundingVolume->ToOOBox(mpo_Shadow->mst_CasterBox);
    mpo_Shadow->UpdateBVChange(nullptr);
  }
}

void VIS::UpdateRenderState(u8) {
  OBJ* owner = po_GetOwnerObject();
  K3D_VisualInstance& in = mo_Instance;
  const bool render = (mu32_Control & MDF_kControlRender) != 0;
  const bool scene = owner != nullptr && (owner->mu32_Status & OBJ_kStatusRendered) != 0 && in.mpo_Visual != nullptr &&
                     in.mpo_Material != nullptr && render;
  UpdateDisplayMatrix();
  if (scene)
    K3D_Scene::RegisterInstanceVisibility(&in, owner->mau16_Sectors, owner->mu8_SectorCount);
  else
    K3D_Scene::RegisterInstanceVisibility(&in, nullptr, 0);
  if (mpo_Shadow != nullptr) {
    constexpr u32 kDrawn = K3D_kShadowMergeable | K3D_kShadowDrawnAlone;
    const bool drawn = owner != nullptr && (owner->mu32_Status & OBJ_kStatusRendered) != 0 && render &&
                       (mpo_Shadow->mu32_ShadowFlags & kDrawn) == kDrawn;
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
  if (mpo_Shadow != nullptr && (mpo_Shadow->mu32_ShadowFlags & K3D_kShadowMergeable) != 0)
    K3D_ShadowInstance::SetMatrix(mpo_Shadow.get(), m);
}

void VIS::ComputeVertexFormat() {
  K3D_VisualInstance& in = mo_Instance;
  K3D_VertexFormatManager* formats = K3D_gpo_Display != nullptr ? K3D_gpo_Display->mpo_VertexFormats : nullptr;
  if (formats == nullptr) return;
  if (in.mpo_Visual == nullptr) {
    if (in.mpo_VertexFormat != nullptr) formats->ReleaseVertexFormat(in.mpo_VertexFormat);
    in.mpo_VertexFormat = nullptr;
    return;
  }
  const u32 flags = in.mpo_Visual->UpdateVertexFormat() | kVisFormatBits;
  if (K3D_geometric* mesh = in.po_GetGeometric(0)) mesh->mu32_VertexComponents |= kVisFormatBits;
  if (in.mpo_VertexFormat == nullptr || in.mpo_VertexFormat->mu32_Flags != flags)
    formats->SetVertexFormat(&in.mpo_VertexFormat, flags);
}

void VIS::CleanIfOld() {
  if (K3D_geometric* mesh = mo_Instance.po_GetGeometric(0)) mesh->CleanIfOld();
}
