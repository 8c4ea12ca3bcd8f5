#include "visual/k3d_visibility.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "base/config/cfg_text.h"
#include "math/bv/bv_generation.h"
#include "math/math_geometric_queries.h"
#include "math/math_hulls.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "math/math_vectors_single.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_occluder.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_render_pool.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_sector.h"
#include "visual/k3d_sector_grid.h"
#include "visual/k3d_sector_kdtree.h"
#include "visual/k3d_trace.h"

u32 K3D_VisibilityManager::K3D_C_VisibilityStackSize = 153600;
u32 K3D_VisibilityManager::K3D_C_MaxVisibleSector = 30;
u32 K3D_VisibilityManager::K3D_C_MaxSubVisibleSector = 1000;

namespace {

constexpr f32 kVisiNearPortal = 0.1f;
constexpr f32 kVisiOnPortal = 0.001f;
constexpr u32 kVisiCleanPerEntry = 10;
// How many instances ahead the object pass fetches (their volumes half as
// many).
constexpr u32 kVisiFetchAhead = 4;

f32 VisiPlane(const MTH_tt_Plane& plane, const MTH_tt_Vector3& p) {
  return MTH_f32_DotSingle(plane.t_Normal, p) + plane.f32_D;
}

// How far inside (or outside) a plane a cell or leaf box must lie for the
// object pass to rely on it: the rounding of the box's and the volumes'
// plane values stays well below this.
f32 f_BoxMargin(const MTH_tt_Plane& plane, const MTH_tt_Vector3& centre, f32 extent) {
  const f32 dot = MTH_f32_DotSingle(plane.t_Normal, centre);
  return 1e-3f + 1e-5f * (std::fabs(dot) + std::fabs(plane.f32_D) + extent);
}

f32 f_BoxExtent(const MTH_tt_Vector3& n, const MTH_tt_Vector3& half) {
  return std::fabs(n.x) * half.x + std::fabs(n.y) * half.y + std::fabs(n.z) * half.z;
}

// The object pass settles the instances of a visible cell or leaf whose
// volume lies wholly inside its settled box: the cell's box cut to the box
// around the cell's instances (K3D_Sub_Sector). Each instance's world box is
// checked against the settled box as it comes, so the drawn set is exactly
// what the full test gives. A volume is rejected by a region plane only when
// its tested point (its centre, or a cone's apex, inside its world box) lies
// outside that plane (the portal coefficient not being negative), and hidden
// by an occluder entry only when that point lies inside all its planes. So:
// - the region planes the box lies wholly inside, and the occluder entries
//   with a plane the box lies wholly outside, reject none of its instances:
//   they are left out of the instances' test (the reduced region);
// - with none left, the instances are accepted; the far test is settled for
//   every test distance of at least f32_FarNeeded (the whole box then lies
//   within it);
// - when the box lies wholly outside a plane of the region or wholly inside
//   every plane of an occluder entry, its instances are rejected, for the
//   volumes whose test measures them by no more than their world box: an
//   axis-aligned box, and an oriented box when the portal coefficient
//   (which scales its extent against the region's planes) is at most 1 or
//   an occluder entry rejects.
// A volume reaching out of the box, of another kind or with a shorter test
// distance, takes the whole test. (The visibility benchmark's views gain
// 5 to 25% over a cell box that only accepts: its cells behind the walls
// are cut rather than hidden, and its frustum's edges run along cell
// corners and through cell centres.)
struct K3D_tt_BoxVerdict {
  enum : u8 { kNone, kAccept, kReduced, kRejectView, kRejectOccluder };
  static constexpr u32 kMaxPlanes = 16;
  static constexpr u32 kMaxEntries = 4;

  // kNone when the box settles nothing.
  u8 u8_Build(const K3D_SubSectorVisibility& entry, const MTH_tt_Plane& nearPlane, f32 coefficient) {
    u8_Verdict = kNone;
    if (entry.b_HasBox == 0) return kNone;
    const K3D_Sub_Sector& sub = *entry.po_SubSector;
    st_Min = {entry.st_BoxCentre.x - entry.st_BoxHalf.x, entry.st_BoxCentre.y - entry.st_BoxHalf.y,
              entry.st_BoxCentre.z - entry.st_BoxHalf.z};
    st_Max = {entry.st_BoxCentre.x + entry.st_BoxHalf.x, entry.st_BoxCentre.y + entry.st_BoxHalf.y,
              entry.st_BoxCentre.z + entry.st_BoxHalf.z};
    if (sub.b_HasInstanceBox != 0) {
      st_Min = {std::max(st_Min.x, sub.st_InstanceMin.x), std::max(st_Min.y, sub.st_InstanceMin.y),
                std::max(st_Min.z, sub.st_InstanceMin.z)};
      st_Max = {std::min(st_Max.x, sub.st_InstanceMax.x), std::min(st_Max.y, sub.st_InstanceMax.y),
                std::min(st_Max.z, sub.st_InstanceMax.z)};
      if (!(st_Min.x <= st_Max.x && st_Min.y <= st_Max.y && st_Min.z <= st_Max.z)) return kNone;
    }
    const MTH_tt_Vector3 c{(st_Min.x + st_Max.x) * 0.5f, (st_Min.y + st_Max.y) * 0.5f, (st_Min.z + st_Max.z) * 0.5f};
    const MTH_tt_Vector3 h{(st_Max.x - st_Min.x) * 0.5f, (st_Max.y - st_Min.y) * 0.5f, (st_Max.z - st_Min.z) * 0.5f};
    const BV_VisibilityRegion& region = *entry.pt_Region;
    const BV_GraphicRegion& view = *region.pt_ViewRegion;
    u32 planes = 0;
    bool fits = true;  // what is left fits the reduced region
    for (u32 i = 0; i < view.u8_PlaneCount; ++i) {
      const MTH_tt_Plane& p = view.pt_Planes[i];
      const f32 e = f_BoxExtent(p.t_Normal, h), s = VisiPlane(p, c), margin = f_BoxMargin(p, c, e);
      if (s - e > margin) return u8_Verdict = kRejectView;
      if (s + e < -margin) continue;
      if (planes < kMaxPlanes)
        ast_Planes[planes] = p;
      else
        fits = false;
      ++planes;
    }
    u32 entries = 0;
    for (u32 r = 0; r < region.u8_OccluderRegionCount; ++r) {
      const BV_GraphicRegion& o = region.pt_OccluderRegions[r];
      bool outside = false, within = true;
      for (u32 i = 0; i < o.u8_PlaneCount; ++i) {
        const MTH_tt_Plane& p = o.pt_Planes[i];
        const f32 e = f_BoxExtent(p.t_Normal, h), s = VisiPlane(p, c), margin = f_BoxMargin(p, c, e);
        outside = outside || s - e > margin;
        within = within && s + e < -margin;
      }
      if (within) return u8_Verdict = kRejectOccluder;
      if (outside) continue;
      if (entries < kMaxEntries)
        ast_Entries[entries] = o;
      else
        fits = false;
      ++entries;
    }
    if (!(coefficient >= 0.0f) || !fits) return kNone;
    if (planes != 0 || entries != 0) {
      st_View = BV_GraphicRegion{static_cast<u8>(planes), 0, ast_Planes, nullptr};
      st_Reduced = BV_VisibilityRegion{&st_View, ast_Entries, static_cast<u8>(entries)};
      return u8_Verdict = kReduced;
    }
    const f32 e = f_BoxExtent(nearPlane.t_Normal, h);
    f32_FarNeeded = e - VisiPlane(nearPlane, c) + f_BoxMargin(nearPlane, c, e);
    return u8_Verdict = kAccept;
  }

  // Whether the volume lies wholly inside the settled box (and is settled
  // by its verdict).
  bool b_Inside(BV_BoundingVolume& volume, const MTH_tt_TrMatrix& m, f32 coefficient) const {
    if (u8_Verdict == kRejectView || u8_Verdict == kRejectOccluder) {
      const u32 type = volume.u32_GetType();
      const bool measured = type == BV_BoundingVolume::C_type_AABox ||
                            (type == BV_BoundingVolume::C_type_OOBox &&
                             (u8_Verdict == kRejectOccluder || (coefficient >= 0.0f && coefficient <= 1.0f)));
      if (!measured) return false;
    }
    MTH_tt_HVecBox box;
    volume.ToAABox(m, box);
    const MTH_tt_Vector3& b = box.t_Center;
    const MTH_tt_Vector3& e = box.t_HalfSize;
    return e.x >= 0.0f && e.y >= 0.0f && e.z >= 0.0f && b.x - e.x >= st_Min.x && b.x + e.x <= st_Max.x &&
           b.y - e.y >= st_Min.y && b.y + e.y <= st_Max.y && b.z - e.z >= st_Min.z && b.z + e.z <= st_Max.z;
  }

  u8 u8_Verdict = kNone;
  MTH_tt_Vector3 st_Min{}, st_Max{};
  f32 f32_FarNeeded = 0.0f;
  MTH_tt_Plane ast_Planes[kMaxPlanes];
  BV_GraphicRegion ast_Entries[kMaxEntries];
  BV_GraphicRegion st_View{};
  BV_VisibilityRegion st_Reduced{};
};

void VisiNormalise(MTH_tt_Plane& plane) {
  const f32 length = std::sqrt(MTH_f32_DotSingle(plane.t_Normal, plane.t_Normal));
  if (length <= 0.0f) return;
  plane.t_Normal = {plane.t_Normal.x / length, plane.t_Normal.y / length, plane.t_Normal.z / length};
  plane.f32_D /= length;
}

}  // namespace

K3D_VisibilityManager::K3D_VisibilityManager(K3D_Scene* mainScene) {
  if (mainScene == nullptr) {
    mo_OwnedScenes.push_back(std::make_unique<K3D_Scene>());
    mainScene = mo_OwnedScenes.back().get();
  }
  mo_Scenes.push_back(mainScene);
  mst_NormalGraph.pt_Planes = mast_NormalPlanes;
  mst_NormalGraph.pt_Points = mast_NormalPoints;
  mst_NormalRegion.pt_ViewRegion = &mst_NormalGraph;
  mst_SpecialGraph.pt_Planes = mast_SpecialPlanes;
  mst_SpecialGraph.pt_Points = mast_SpecialPoints;
  mst_SpecialRegion.pt_ViewRegion = &mst_SpecialGraph;
  MTH_Matrix44SetIdentity(&mst_SpecialCamera);
}

K3D_VisibilityManager::~K3D_VisibilityManager() = default;

void K3D_VisibilityManager::SetSpecialCamera(const MTH_tt_Matrix44* matrix) {
  K3D_Trace("visi.special(%g,%g,%g)", static_cast<double>(matrix->m30), static_cast<double>(matrix->m31),
            static_cast<double>(matrix->m32));
  mst_SpecialCamera = *matrix;
}

void K3D_VisibilityManager::PushMode(u32 mode) {
  K3D_Trace("visi.push(%u)", mode);
  if (mu32_ModeDepth < K3D_kVisibilityModeDepth) mau32_Modes[mu32_ModeDepth] = mode;
  ++mu32_ModeDepth;
}

void K3D_VisibilityManager::PopMode() {
  K3D_Trace("visi.pop");
  if (mu32_ModeDepth > 0) --mu32_ModeDepth;
}

u32 K3D_VisibilityManager::u32_GetMode() const {
  if (mu32_ModeDepth == 0) return 0;
  const u32 top = mu32_ModeDepth - 1;
  return top < K3D_kVisibilityModeDepth ? mau32_Modes[top] : mau32_Modes[K3D_kVisibilityModeDepth - 1];
}

// ---- Scenes.

u32 K3D_VisibilityManager::u_CreateNewScene() {
  if (mo_Scenes.size() >= 0xFFFF) return 0xFFFFFFFFu;
  mo_OwnedScenes.push_back(std::make_unique<K3D_Scene>());
  mo_Scenes.push_back(mo_OwnedScenes.back().get());
  return static_cast<u32>(mo_Scenes.size() - 1);
}

void K3D_VisibilityManager::SetCurrentScene(u32 index) {
  if (index < mo_Scenes.size()) mu16_CurrentScene = static_cast<u16>(index);
}

void K3D_VisibilityManager::ComputeSectorListFromPoint(u8 mask, const MTH_tt_Vector3& point, u32 max, u16* out,
                                                       u32& count) {
  po_GetCurrentScene()->ComputeSectorListFromPoint(mask, point, max, out, count);
}

void K3D_VisibilityManager::ComputeSectorListFromBV(u8 mask, const MTH_tt_TrMatrix* transform,
                                                    BV_BoundingVolume* volume, u32 max, u16* out, u32& count) {
  po_GetCurrentScene()->ComputeSectorListFromBV(mask, transform, volume, max, out, count);
}

void K3D_VisibilityManager::RemoveSector(u32 sector) { po_GetCurrentScene()->RemoveSector(sector); }

u32 K3D_VisibilityManager::b_ChangePortalData(u16 portal, const K3D_tt_PortalDesc* description) {
  return po_GetCurrentScene()->b_ChangePortalData(portal, description);
}

void K3D_VisibilityManager::DelSectorHashMesh(const void* mesh) { po_GetCurrentScene()->DelSectorHashMesh(mesh); }

// ---- Flags.

u32 K3D_VisibilityManager::ChangeVisibilityFlags(u32 keep, u32 set) {
  if (mu16_FlagDepth >= K3D_kVisiFlagStackDepth) {
    K3D_Trace("visi.flagsRefused");
    return 0;
  }
  mau32_FlagStack[mu16_FlagDepth++] = mu32_Flags;
  mu32_Flags = set | (keep & mu32_Flags);
  return 1;
}

u32 K3D_VisibilityManager::RestoreVisibilityFlags() {
  if (mu16_FlagDepth == 0) {
    K3D_Trace("visi.restoreRefused");
    return 0;
  }
  mu32_Flags = mau32_FlagStack[--mu16_FlagDepth];
  return 1;
}

// ---- Stack and counters.

void K3D_VisibilityManager::SetUpVisibilityStorage() {
  if (mo_Stack != nullptr) return;
  u32 found = 0;
  u32 value = CFG_GetVal("SECTO_VisibilityStackSize", &found);
  if (found) K3D_C_VisibilityStackSize = value;
  value = CFG_GetVal("SECTO_MaxVisibleSector", &found);
  if (found) K3D_C_MaxVisibleSector = value;
  value = CFG_GetVal("SECTO_MaxSubVisibleSector", &found);
  if (found) K3D_C_MaxSubVisibleSector = value;
  mo_Stack.reset(new u8[K3D_C_VisibilityStackSize]);
  mpu8_StackTop = mo_Stack.get();
  mpu8_StackEnd = mo_Stack.get() + K3D_C_VisibilityStackSize;
  mo_VisibleSubs.reset(new K3D_SubSectorVisibility[K3D_C_MaxSubVisibleSector]);
  mo_VisibleSectors.reset(new K3D_Sector*[K3D_C_MaxVisibleSector]);
}

void* K3D_VisibilityManager::p_PushVisiStack(u32 bytes) {
  bytes = (bytes + 15u) & ~15u;
  if (mpu8_StackTop == nullptr || static_cast<std::size_t>(mpu8_StackEnd - mpu8_StackTop) < bytes) {
    if (mu32_StackOverflows++ == 0)
      std::fprintf(stderr, "visibility: the visibility stack is full; raise SECTO_VisibilityStackSize\n");
    return nullptr;
  }
  void* at = mpu8_StackTop;
  mpu8_StackTop += bytes;
  return at;
}

void* K3D_VisibilityManager::p_PopVisiStack(u32 bytes) {
  bytes = (bytes + 15u) & ~15u;
  const std::size_t used = static_cast<std::size_t>(mpu8_StackTop - mo_Stack.get());
  mpu8_StackTop = used < bytes ? mo_Stack.get() : mpu8_StackTop - bytes;
  return mpu8_StackTop;
}

void K3D_VisibilityManager::IncVisiDrawCount() {
  if (++mu32_VisitCounter == 0) mu32_VisitCounter = 1;
}

void K3D_VisibilityManager::IncSectorDrawCount() {
  if (++mu32_OccluderCounter == 0) mu32_OccluderCounter = 1;
}

// ---- Instances.

void K3D_VisibilityManager::RegisterInstance(K3D_GraphicInstance* instance) {
  if (instance == nullptr) return;
  instance->mu32_Flags |= K3D_kInstFlag_Registered;
  if (instance->mpo_SectorLinks == nullptr) {
    const u16 universe = 0;
    mo_Scenes[0]->RelinkInstance(instance, &universe, 1);
  }
  if (mo_InstanceIndex.emplace(instance, static_cast<u32>(mo_Instances.size())).second)
    mo_Instances.push_back(instance);
}

void K3D_VisibilityManager::UnregisterInstance(K3D_GraphicInstance* instance) {
  if (instance == nullptr) return;
  // Each link names its sector, in whichever scene: the scene current now
  // need not be the one it was registered in.
  K3D_Object_Link* link = instance->mpo_SectorLinks;
  instance->mpo_SectorLinks = nullptr;
  while (link != nullptr) {
    K3D_Object_Link* next = link->po_Next;
    link->po_Sector->RemoveInstance(instance, link->po_Placement);
    GiveBackObjLink(link);
    link = next;
  }
  instance->mu32_Flags &= ~K3D_kInstFlag_Registered;
  const auto at = mo_InstanceIndex.find(instance);
  if (at == mo_InstanceIndex.end()) return;
  const u32 index = at->second;
  mo_InstanceIndex.erase(at);
  K3D_GraphicInstance* last = mo_Instances.back();
  mo_Instances.pop_back();
  if (last != instance) {
    mo_Instances[index] = last;
    mo_InstanceIndex[last] = index;
  }
}

// ---- Pools.

namespace {

// A free list of records handed out from blocks; `Next` is the member that
// links free records.
template <class T, T* T::*Next>
struct VisiRecordPool {
  std::vector<std::unique_ptr<T[]>>& blocks;
  T*& free;
  u32& made;
  u32& freeCount;

  void AllocMany(u16 count) {
    if (count == 0) return;
    blocks.push_back(std::make_unique<T[]>(count));
    T* block = blocks.back().get();
    for (u32 i = 0; i < count; ++i) {
      block[i].*Next = free;
      free = &block[i];
    }
    made += count;
    freeCount += count;
  }
  T* po_Take() {
    if (free == nullptr) AllocMany(K3D_kLinkPoolRefill);
    T* record = free;
    free = record->*Next;
    --freeCount;
    *record = T{};
    return record;
  }
  void GiveBack(T* record) {
    if (record == nullptr) return;
    *record = T{};
    record->*Next = free;
    free = record;
    ++freeCount;
  }
};

}  // namespace

void K3D_VisibilityManager::AllocManyObjectLinks(u16 count) {
  VisiRecordPool<K3D_Object_Link, &K3D_Object_Link::po_Next>{mo_LinkBlocks, mpo_FreeLinks, mu32_LinksMade, mu32_LinksFree}
      .AllocMany(count);
}

K3D_Object_Link* K3D_VisibilityManager::po_GetFreeObjLink() {
  return VisiRecordPool<K3D_Object_Link, &K3D_Object_Link::po_Next>{mo_LinkBlocks, mpo_FreeLinks, mu32_LinksMade,
                                                                    mu32_LinksFree}
      .po_Take();
}

void K3D_VisibilityManager::GiveBackObjLink(K3D_Object_Link* link) {
  VisiRecordPool<K3D_Object_Link, &K3D_Object_Link::po_Next>{mo_LinkBlocks, mpo_FreeLinks, mu32_LinksMade, mu32_LinksFree}
      .GiveBack(link);
}

void K3D_VisibilityManager::AllocManyObjectLinkSurfaces(u16 count) {
  VisiRecordPool<K3D_Object_Link_Surface, &K3D_Object_Link_Surface::po_NextFree>{
      mo_SurfaceBlocks, mpo_FreeSurfaces, mu32_SurfacesMade, mu32_SurfacesFree}
      .AllocMany(count);
}

K3D_Object_Link_Surface* K3D_VisibilityManager::po_GetFreeOLSurface() {
  return VisiRecordPool<K3D_Object_Link_Surface, &K3D_Object_Link_Surface::po_NextFree>{
      mo_SurfaceBlocks, mpo_FreeSurfaces, mu32_SurfacesMade, mu32_SurfacesFree}
      .po_Take();
}

void K3D_VisibilityManager::GiveBackOLSurface(K3D_Object_Link_Surface* surface) {
  VisiRecordPool<K3D_Object_Link_Surface, &K3D_Object_Link_Surface::po_NextFree>{
      mo_SurfaceBlocks, mpo_FreeSurfaces, mu32_SurfacesMade, mu32_SurfacesFree}
      .GiveBack(surface);
}

void K3D_VisibilityManager::Clean() {
  // Records come in blocks: a block is freed whole, so only when no record
  // of its pool is in use.
  if (mu32_LinksFree == mu32_LinksMade) {
    mo_LinkBlocks.clear();
    mpo_FreeLinks = nullptr;
    mu32_LinksMade = mu32_LinksFree = 0;
  }
  if (mu32_SurfacesFree == mu32_SurfacesMade) {
    mo_SurfaceBlocks.clear();
    mpo_FreeSurfaces = nullptr;
    mu32_SurfacesMade = mu32_SurfacesFree = 0;
  }
}

void K3D_VisibilityManager::RegisterInstance2D(K3D_GraphicInstance* instance) {
  po_GetCurrentScene()->RegisterInstance2D(instance);
}

void K3D_VisibilityManager::UnregisterInstance2D(K3D_GraphicInstance* instance) {
  if (instance == nullptr || (instance->mu32_Flags & K3D_kInstFlag_In2DList) == 0) return;
  for (K3D_Scene* scene : mo_Scenes) scene->po_Get2DRenderList()->Remove(instance);
  instance->mu32_Flags &= ~K3D_kInstFlag_In2DList;
}

K3D_RenderList_BackToFront* K3D_VisibilityManager::po_GetCurrent2DRenderList() const {
  return po_GetCurrentScene()->po_Get2DRenderList();
}

void K3D_VisibilityManager::GetAllGraphicInstances(K3D_RenderListPool* pool) {
  IncVisiDrawCount();
  K3D_Scene* scene = po_GetCurrentScene();
  for (u32 n = 0; n < scene->u32_GetSectorSlots(); ++n)
    if (K3D_Sector* s = scene->po_GetSectorObject(n)) s->GetAllInstances(*this, pool);
}

// ---- Frustum.

void K3D_VisibilityManager::ComputeFrustum(const MTH_tt_Matrix44& view, const MTH_tt_Matrix44& p,
                                           f32 cullingDistance, K3D_Frustum& f) {
  MTH_tt_Matrix44 vp;
  MTH_Matrix44RealMul(&vp, &view, &p);
  MTH_Matrix44InvertOrtho(&f.st_Camera, &view);
  f.st_ViewProj = vp;
  const MTH_tt_Vector3 c0{vp.m00, vp.m10, vp.m20}, c1{vp.m01, vp.m11, vp.m21}, c2{vp.m02, vp.m12, vp.m22},
      c3{vp.m03, vp.m13, vp.m23};
  const f32 d0 = vp.m30, d1 = vp.m31, d2 = vp.m32, d3 = vp.m33;
  auto make = [](const MTH_tt_Vector3& n, f32 d) {
    MTH_tt_Plane plane{n, d};
    VisiNormalise(plane);
    return plane;
  };
  f.ast_Planes[0] = make({-(c0.x + c3.x), -(c0.y + c3.y), -(c0.z + c3.z)}, -(d0 + d3));
  f.ast_Planes[1] = make({-(c3.x - c0.x), -(c3.y - c0.y), -(c3.z - c0.z)}, -(d3 - d0));
  f.ast_Planes[2] = make({-(c3.x - c1.x), -(c3.y - c1.y), -(c3.z - c1.z)}, -(d3 - d1));
  f.ast_Planes[3] = make({-(c1.x + c3.x), -(c1.y + c3.y), -(c1.z + c3.z)}, -(d1 + d3));
  f.ast_Planes[4] = make({-c2.x, -c2.y, -c2.z}, -d2);
  f.ast_Planes[5] = make({-(c3.x - c2.x), -(c3.y - c2.y), -(c3.z - c2.z)}, -(d3 - d2));
  const MTH_tt_Vector3 camera{f.st_Camera.m30, f.st_Camera.m31, f.st_Camera.m32};
  MTH_tt_Plane back{{f.ast_Planes[4].t_Normal.x, f.ast_Planes[4].t_Normal.y, 0.0f}, 0.0f};
  VisiNormalise(back);
  if (back.t_Normal.x == 0.0f && back.t_Normal.y == 0.0f) back.t_Normal = {1.0f, 0.0f, 0.0f};
  back.f32_D = -MTH_f32_DotSingle(back.t_Normal, camera);
  f.st_BackPlane = back;
  // A centred projection; an off-centre one is taken as centred.
  f.b_Orthographic = p.m23 == 0.0f ? 1 : 0;
  f.b_PlainPerspective = f.b_Orthographic ? 0 : 1;
  f.f32_Near = p.m22 != 0.0f ? -p.m32 / p.m22 : 0.0f;
  if (f.b_Orthographic)
    f.f32_Far = p.m22 != 0.0f ? f.f32_Near + 1.0f / p.m22 : cullingDistance;
  else
    f.f32_Far = p.m22 != 1.0f ? f.f32_Near * (-p.m22 / (1.0f - p.m22)) : cullingDistance;
  if (f.f32_Far > cullingDistance) f.f32_Far = cullingDistance;
  const f32 s = f.b_Orthographic ? 1.0f : f.f32_Near;
  f.f32_HalfWidth = p.m00 != 0.0f ? s / p.m00 : 0.0f;
  f.f32_HalfHeight = p.m11 != 0.0f ? s / p.m11 : 0.0f;
  const f32 w = f.f32_HalfWidth, h = f.f32_HalfHeight;
  const MTH_tt_Vector3 local[4] = {{-w, h, f.f32_Near}, {w, h, f.f32_Near}, {w, -h, f.f32_Near}, {-w, -h, f.f32_Near}};
  for (u32 i = 0; i < 4; ++i) MTH_Matrix44Vertex3Transform(&f.ast_NearCorners[i], &f.st_Camera, &local[i]);
}

// ---- The computation.

void K3D_VisibilityManager::ComputeVisibility(K3D_RenderListPool* pool, u32 frame, const MTH_tt_Matrix44& view) {
  MTH_tt_Matrix44 projection;
  MTH_Matrix44SetIdentity(&projection);
  f32 culling = 100000.0f, coefficient = 1.0f;
  if (K3D_gpo_Display != nullptr) {
    projection = K3D_gpo_Display->mst_CameraProj;
    culling = K3D_gpo_Display->mf32_CullingDistance;
    coefficient = K3D_gpo_Display->mf32_PortalDistCoeff;
  }
  ComputeVisibility(pool, frame, view, projection, culling, coefficient);
}

void K3D_VisibilityManager::ComputeVisibility(K3D_RenderListPool* pool, u32 frame, const MTH_tt_Matrix44& view,
                                              const MTH_tt_Matrix44& projection, f32 cullingDistance,
                                              f32 portalCoefficient) {
  mst_CameraPlane = MTH_tt_Plane{{-view.m02, -view.m12, -view.m22}, -view.m32};
  mu32_Frame = frame;
  mf32_CullingDistance = cullingDistance;
  mf32_PortalCoefficient = portalCoefficient;
  // Making the boxes around the walked cells' instances exact again pays
  // only when no watched volume has changed since the last computation:
  // while some change every frame, they would be stale at once.
  const u64 generation = BV_u64_GetGeneration();
  mb_QuietVolumes = generation == mu64_LastGeneration;
  mu64_LastGeneration = generation;
  if (pool != nullptr) pool->Clear();
  SetUpVisibilityStorage();
  mu32_VisibleSubCount = 0;
  mu32_VisibleSectorCount = 0;
  EmptyVisiStack();

  // A nested computation leaves the published results as it found them.
  const u32 nested = mu32_Flags & K3D_kVisiNested;
  K3D_Frustum savedFrustum;
  f32 savedFar = 0.0f;
  const BV_VisibilityRegion* savedRegion = mpt_PublishedRegion;
  BV_GraphicRegion* savedGraph = nullptr;
  if (nested) {
    savedFrustum = mst_CurFrustum;
    savedFar = mf32_FarCullingDist;
    if (savedRegion != nullptr && savedRegion->pt_ViewRegion != nullptr)
      savedGraph = pt_DuplicateRegion(*savedRegion->pt_ViewRegion);
  }

  // The camera's region, and the special camera's when a flag asks for it.
  ComputeFrustum(view, projection, cullingDistance, mst_Frustum);
  ComputeCameraVisibilityRegion(mst_NormalRegion, mst_Frustum);
  if ((mu32_Flags & (K3D_kVisiSpecialCamForSecto | K3D_kVisiSpecialCamForObjects)) != 0) {
    MTH_tt_Matrix44 specialView;
    MTH_Matrix44InvertOrtho(&specialView, &mst_SpecialCamera);
    ComputeFrustum(specialView, projection, cullingDistance, mst_SpecialFrustum);
    ComputeCameraVisibilityRegion(mst_SpecialRegion, mst_SpecialFrustum);
  }

  ComputeSectorVisibility();

  // With full sector visibility (sectors off, or a camera in no sector)
  // every sub-sector is visible with the plain region, which culls the
  // objects as it does in a start sector.
  if (pool != nullptr)
    for (u32 i = 0; i < mu32_VisibleSubCount; ++i) ComputeObjectVisibility(pool, mo_VisibleSubs[i]);

  if (nested) {
    mst_CurFrustum = savedFrustum;
    mf32_FarCullingDist = savedFar;
    mpt_PublishedRegion = savedRegion;
    if (savedGraph != nullptr) {
      BV_GraphicRegion* target = savedRegion->pt_ViewRegion;
      target->u8_PlaneCount = savedGraph->u8_PlaneCount;
      target->u8_PointCount = savedGraph->u8_PointCount;
      std::memcpy(target->pt_Planes, savedGraph->pt_Planes, savedGraph->u8_PlaneCount * sizeof(MTH_tt_Plane));
      std::memcpy(target->pt_Points, savedGraph->pt_Points, savedGraph->u8_PointCount * sizeof(MTH_tt_Vector3));
    }
  }
}

BV_GraphicRegion* K3D_VisibilityManager::pt_DuplicateRegion(const BV_GraphicRegion& region) {
  auto* copy = static_cast<BV_GraphicRegion*>(p_PushVisiStack(sizeof(BV_GraphicRegion)));
  auto* planes = static_cast<MTH_tt_Plane*>(p_PushVisiStack(region.u8_PlaneCount * sizeof(MTH_tt_Plane) + 1));
  auto* points = static_cast<MTH_tt_Vector3*>(p_PushVisiStack(region.u8_PointCount * sizeof(MTH_tt_Vector3) + 1));
  if (copy == nullptr || planes == nullptr || points == nullptr) return nullptr;
  std::memcpy(planes, region.pt_Planes, region.u8_PlaneCount * sizeof(MTH_tt_Plane));
  std::memcpy(points, region.pt_Points, region.u8_PointCount * sizeof(MTH_tt_Vector3));
  *copy = BV_GraphicRegion{region.u8_PlaneCount, region.u8_PointCount, planes, points};
  return copy;
}

// Near, left, right, top, bottom and the near corners; no occluders.
void K3D_VisibilityManager::ComputeCameraVisibilityRegion(BV_VisibilityRegion& region, const K3D_Frustum& frustum) {
  BV_GraphicRegion& graph = *region.pt_ViewRegion;
  const u32 order[5] = {4, 0, 1, 2, 3};
  for (u32 i = 0; i < 5; ++i) graph.pt_Planes[i] = frustum.ast_Planes[order[i]];
  for (u32 i = 0; i < 4; ++i) graph.pt_Points[i] = frustum.ast_NearCorners[i];
  graph.u8_PlaneCount = 5;
  graph.u8_PointCount = 4;
  region.pt_OccluderRegions = nullptr;
  region.u8_OccluderRegionCount = 0;
}

// 1.05 times the distance between the published near and far planes, at
// most the culling distance.
void K3D_VisibilityManager::UpdateFarCullingDist() {
  const f32 planes = -(mst_CurFrustum.ast_Planes[4].f32_D + mst_CurFrustum.ast_Planes[5].f32_D);
  mf32_FarCullingDist = 1.05f * std::min(planes, mf32_CullingDistance);
}

void K3D_VisibilityManager::SetFullSectorVisibility() {
  IncVisiDrawCount();
  mu32_StartCount = 0;
  K3D_Scene* scene = po_GetCurrentScene();
  for (u32 n = 0; n < scene->u32_GetSectorSlots(); ++n)
    if (K3D_Sector* s = scene->po_GetSectorObject(n)) s->SetFullVisibility(*this, &mst_NormalGraph);
  mst_CurFrustum = mst_Frustum;
  UpdateFarCullingDist();
  mpt_PublishedRegion = &mst_NormalRegion;
}

// The sectors holding the start position; on a boundary the small sphere
// around it prefers sectors of a higher mask; standing in none, a larger
// sphere finds the sectors close by.
void K3D_VisibilityManager::FindStartSectors() {
  K3D_Scene* scene = po_GetCurrentScene();
  u32 count = 0;
  ComputeSectorListFromPoint(255, mst_StartPosition, K3D_kMaxStartSectors, mau16_StartSectors, count);
  MTH_tt_TrMatrix identity;
  MTH_TrMatrixSetIdentity(&identity);
  if (count != 0) {
    mo_StartSphere.Build(mst_StartPosition, 0.05f);
    u16 around[K3D_kMaxStartSectors];
    u32 found = 0;
    ComputeSectorListFromBV(255, &identity, &mo_StartSphere, K3D_kMaxStartSectors, around, found);
    const u8 firstMask = scene->po_GetSectorObject(mau16_StartSectors[0])->mu8_Mask;
    u32 retained = 0;
    for (u32 i = 0; i < found; ++i)
      if (scene->po_GetSectorObject(around[i])->mu8_Mask > firstMask) around[retained++] = around[i];
    if (retained != 0) {
      std::memcpy(mau16_StartSectors, around, retained * sizeof(u16));
      count = retained;
    }
  } else {
    mo_StartSphere.Build(mst_StartPosition, 0.1f);
    ComputeSectorListFromBV(255, &identity, &mo_StartSphere, K3D_kMaxStartSectors, mau16_StartSectors, count);
  }
  mu32_StartCount = count;
}

void K3D_VisibilityManager::ComputeSectorVisibility() {
  mu32_StartCount = 0;
  if ((mu32_Flags & K3D_kVisiUseSecto) == 0) {
    SetFullSectorVisibility();
    return;
  }
  // Sectors are walked from the special camera with flag 0x2, objects are
  // culled by its region with flag 0x4.
  const u32 specialSecto = (mu32_Flags & K3D_kVisiSpecialCamForSecto) != 0;
  const u32 specialObjects = (mu32_Flags & K3D_kVisiSpecialCamForObjects) != 0;
  const BV_VisibilityRegion& sectoRegion = specialSecto ? mst_SpecialRegion : mst_NormalRegion;
  if (specialSecto) {
    mst_StartPosition = {mst_SpecialCamera.m30, mst_SpecialCamera.m31, mst_SpecialCamera.m32};
    mst_CurFrustum = mst_SpecialFrustum;
  } else {
    mst_StartPosition = {mst_Frustum.st_Camera.m30, mst_Frustum.st_Camera.m31, mst_Frustum.st_Camera.m32};
    mst_CurFrustum = mst_Frustum;
  }
  UpdateFarCullingDist();
  FindStartSectors();
  if (mu32_StartCount == 0) {
    SetFullSectorVisibility();
    return;
  }
  K3D_Scene* scene = po_GetCurrentScene();
  for (u32 i = 0; i < mu32_StartCount && mu32_VisibleSectorCount < K3D_C_MaxVisibleSector; ++i)
    mo_VisibleSectors[mu32_VisibleSectorCount++] = scene->po_GetSectorObject(mau16_StartSectors[i]);
  IncVisiDrawCount();
  for (u32 i = 0; i < mu32_VisibleSectorCount; ++i)
    mo_VisibleSectors[i]->ComputeVisibility(*this, sectoRegion.pt_ViewRegion, 1, 1);

  const BV_VisibilityRegion& objectRegion = specialObjects ? mst_SpecialRegion : mst_NormalRegion;
  mst_CurFrustum = specialObjects ? mst_SpecialFrustum : mst_Frustum;
  UpdateFarCullingDist();
  // Walked from one camera, culled by the other: the walk's clipped
  // regions and occluders do not apply.
  if (specialSecto != specialObjects)
    for (u32 i = 0; i < mu32_VisibleSubCount; ++i)
      *mo_VisibleSubs[i].pt_Region = BV_VisibilityRegion{objectRegion.pt_ViewRegion, nullptr, 0};
  // The universe is always visible with the plain object region.
  scene->po_GetSectorObject(0)->ComputeVisibility(*this, objectRegion.pt_ViewRegion, 1, 0);
  mpt_PublishedRegion = &objectRegion;
}

u32 K3D_VisibilityManager::AddVisibleSubSector(K3D_Sub_Sector* sub, const BV_GraphicRegion* region,
                                               const MTH_tt_Vector3* boxCentre, const MTH_tt_Vector3* boxHalf) {
  if (mu32_VisibleSubCount >= K3D_C_MaxSubVisibleSector) return K3D_kNoVisibleSub;
  auto* record = static_cast<BV_VisibilityRegion*>(p_PushVisiStack(sizeof(BV_VisibilityRegion)));
  if (record == nullptr) return K3D_kNoVisibleSub;
  *record = BV_VisibilityRegion{const_cast<BV_GraphicRegion*>(region), nullptr, 0};
  sub->mu32_VisitStamp = mu32_VisitCounter;
  sub->mu16_Index = static_cast<u16>(mu32_VisibleSubCount);
  K3D_SubSectorVisibility& entry = mo_VisibleSubs[mu32_VisibleSubCount];
  entry = {sub, record, 0, {}, {}};
  if (boxCentre != nullptr && boxHalf != nullptr) {
    entry.b_HasBox = 1;
    entry.st_BoxCentre = *boxCentre;
    entry.st_BoxHalf = *boxHalf;
  }
  return mu32_VisibleSubCount++;
}

u32 K3D_VisibilityManager::u32_NextOccluderPass() {
  if (++mu32_OccluderCounter == 0) ++mu32_OccluderCounter;
  return mu32_OccluderCounter;
}

void K3D_VisibilityManager::AddObjectOccluders(u32 index, K3D_FastOccluder* const* list, u32 mask) {
  mask &= 3u;
  if (mask == 0 || index >= mu32_VisibleSubCount) return;
  const u8 count = static_cast<u8>((mask & 1u) + ((mask >> 1) & 1u));
  auto* entries = static_cast<BV_GraphicRegion*>(p_PushVisiStack(count * sizeof(BV_GraphicRegion)));
  if (entries == nullptr) return;
  u8 written = 0;
  for (u32 i = 0; i < 2; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    const K3D_FastOccluder& o = *list[i];
    auto* planes = static_cast<MTH_tt_Plane*>(p_PushVisiStack(o.u8_PlaneCount * sizeof(MTH_tt_Plane)));
    if (planes == nullptr) break;
    std::memcpy(planes, o.ast_Planes, o.u8_PlaneCount * sizeof(MTH_tt_Plane));
    entries[written++] = BV_GraphicRegion{o.u8_PlaneCount, 1, planes, nullptr};
  }
  BV_VisibilityRegion& region = *mo_VisibleSubs[index].pt_Region;
  region.pt_OccluderRegions = entries;
  region.u8_OccluderRegionCount = written;
}

const BV_GraphicRegion* K3D_VisibilityManager::pt_OccludeBox(const K3D_tt_Occluders& occluders,
                                                             const MTH_tt_Vector3& centre, const MTH_tt_Vector3& half,
                                                             const BV_GraphicRegion* region, u32& mask) {
  MTH_tt_Plane cuts[2 * K3D_kOccluderGatherMax];
  u32 cutCount = 0;
  mask = 0;
  if (K3D_b_OccluderHidesBox(occluders, centre, half, cuts, cutCount, mask) != 0) return nullptr;
  if (cutCount == 0 || region->u8_PointCount < 3) return region;
  MTH_tt_Vector3 clipped[K3D_kPortalMaxPoints + 8];
  u16 n = 0;
  if (!MTH_ClipPolyWithConvexVolum(region->pt_Points, region->u8_PointCount, cuts, static_cast<u16>(cutCount),
                                   clipped, &n, static_cast<u16>(K3D_kPortalMaxPoints + 8)))
    return region;  // too long to cut: the whole region stays
  if (n < 3) return nullptr;
  if (n == region->u8_PointCount &&
      std::memcmp(clipped, region->pt_Points, n * sizeof(MTH_tt_Vector3)) == 0)
    return region;
  const BV_GraphicRegion* cut = pt_ComputePolygonGraphRegion(clipped, n, 0);
  return cut != nullptr ? cut : region;
}

BV_GraphicRegion* K3D_VisibilityManager::pt_ComputePolygonGraphRegion(const MTH_tt_Vector3* points, u32 count,
                                                                      u32 reverse) {
  if (count < 3 || count > 255) return nullptr;
  auto* graph = static_cast<BV_GraphicRegion*>(p_PushVisiStack(sizeof(BV_GraphicRegion)));
  auto* planes = static_cast<MTH_tt_Plane*>(p_PushVisiStack(count * sizeof(MTH_tt_Plane)));
  auto* outline = static_cast<MTH_tt_Vector3*>(p_PushVisiStack(count * sizeof(MTH_tt_Vector3)));
  if (graph == nullptr || planes == nullptr || outline == nullptr) return nullptr;
  MTH_tt_Vector3 centroid{0.0f, 0.0f, 0.0f};
  for (u32 i = 0; i < count; ++i) {
    outline[i] = points[reverse != 0 ? count - 1 - i : i];
    centroid = {centroid.x + outline[i].x, centroid.y + outline[i].y, centroid.z + outline[i].z};
  }
  const f32 n = static_cast<f32>(count);
  centroid = {centroid.x / n, centroid.y / n, centroid.z / n};
  const MTH_tt_Vector3 ahead{mst_CurFrustum.st_Camera.m20, mst_CurFrustum.st_Camera.m21, mst_CurFrustum.st_Camera.m22};
  u32 planeCount = 0;
  for (u32 i = 0; i < count; ++i) {
    const MTH_tt_Vector3& previous = outline[(i + count - 1) % count];
    MTH_tt_Plane plane;
    if (mst_CurFrustum.b_Orthographic != 0)
      MTH_PlaneSetFrom2PointsAndAxis(&plane, &previous, &outline[i], &ahead);
    else
      MTH_PlaneSetFrom3Points(&plane, &previous, &mst_StartPosition, &outline[i]);
    if (MTH_f32_DotSingle(plane.t_Normal, plane.t_Normal) == 0.0f) continue;
    // Facing out of the outline.
    if (VisiPlane(plane, centroid) > 0.0f) {
      plane.t_Normal = {-plane.t_Normal.x, -plane.t_Normal.y, -plane.t_Normal.z};
      plane.f32_D = -plane.f32_D;
    }
    planes[planeCount++] = plane;
  }
  if (planeCount < 3) return nullptr;  // edge-on: nothing seen through it
  *graph = BV_GraphicRegion{static_cast<u8>(planeCount), static_cast<u8>(count), planes, outline};
  return graph;
}

u32 K3D_VisibilityManager::b_SectorSeen(u32 sector) const {
  const K3D_Sector* s = po_GetCurrentScene()->po_GetSectorObject(sector);
  if (const auto* grid = dynamic_cast<const K3D_Sector_Grid*>(s)) {
    if (grid->u32_GetCellCount() == 0) return 0;
    const K3D_Sub_Sector* first = grid->po_Cell(0, 0);
    const K3D_Sub_Sector* end = first + grid->u32_GetCellCount();
    for (u32 i = 0; i < mu32_VisibleSubCount; ++i)
      if (std::less_equal<>()(first, mo_VisibleSubs[i].po_SubSector) && std::less<>()(mo_VisibleSubs[i].po_SubSector, end))
        return 1;
    return 0;
  }
  if (const auto* tree = dynamic_cast<const K3D_Sector_KDTree*>(s)) {
    for (u32 i = 0; i < mu32_VisibleSubCount; ++i)
      for (u32 l = 0; l < tree->u32_GetLeafCount(); ++l)
        if (mo_VisibleSubs[i].po_SubSector == tree->t_GetLeaf(l).po_Sub) return 1;
    return 0;
  }
  const auto* simple = dynamic_cast<const K3D_Sector_Simple*>(s);
  if (simple == nullptr) return 0;
  for (u32 i = 0; i < mu32_VisibleSubCount; ++i)
    if (mo_VisibleSubs[i].po_SubSector == &simple->mo_Sub) return 1;
  return 0;
}

void K3D_VisibilityManager::CopyStartViewSector(u32& count, u16* out) const {
  count = mu32_StartCount;
  for (u32 i = 0; i < count; ++i) out[i] = mau16_StartSectors[i];
}

void K3D_VisibilityManager::CrossPortal(K3D_Portal& portal, K3D_Sector& target, const BV_GraphicRegion* region,
                                        u8 frontPlanes, const K3D_tt_Occluders* occluders) {
  if (portal.mb_Open == 0 || portal.mb_Crossing != 0 || portal.mo_Points.size() < 3) return;
  const u32 count = static_cast<u32>(portal.mo_Points.size());
  // From A towards B the camera must stand on the positive side, and the
  // other way round on the negative side.
  const bool towardsB = &target == portal.po_SectorB;
  const f32 s = VisiPlane(portal.st_Plane, mst_StartPosition);
  const f32 facing = towardsB ? s : -s;
  bool unclipped = false;
  if (facing <= 0.0f) {
    // On the far side: only a camera standing within 0.1 of the outline
    // sees through it, with its region unchanged.
    const f32 d = MTH_f32_PointConvexPolygonDistance(&mst_StartPosition, count, portal.mo_Points.data());
    if (!(d < kVisiNearPortal)) return;
    portal.mb_Crossing = 1;
    target.ComputeVisibility(*this, region, frontPlanes, 1);
    portal.mb_Crossing = 0;
    return;
  }
  if (facing < kVisiOnPortal) unclipped = true;
  // Region test of the portal's bounding sphere and points.
  for (u32 i = 0; i < region->u8_PlaneCount; ++i) {
    const MTH_tt_Plane& plane = region->pt_Planes[i];
    const f32 v = VisiPlane(plane, portal.st_Centre);
    if (v > portal.f32_Radius) return;
    if (v >= 0.0f) {
      bool inner = false;
      for (const MTH_tt_Vector3& p : portal.mo_Points) inner = inner || VisiPlane(plane, p) < 0.0f;
      if (!inner) return;
    }
  }
  const MTH_tt_Plane& nearPlane = mst_CurFrustum.ast_Planes[4];
  const f32 m = -VisiPlane(nearPlane, portal.st_Centre) - mf32_FarCullingDist;
  if (m > portal.f32_Radius) return;
  if (m >= 0.0f) {
    bool nearer = false;
    for (const MTH_tt_Vector3& p : portal.mo_Points) nearer = nearer || -VisiPlane(nearPlane, p) < mf32_FarCullingDist;
    if (!nearer) return;
  }
  // The outline, reversed from A towards B, clipped by the region's side
  // planes; buffers on the call stack.
  MTH_tt_Vector3 outline[K3D_kPortalMaxPoints];
  for (u32 i = 0; i < count; ++i) outline[i] = portal.mo_Points[towardsB ? count - 1 - i : i];
  MTH_tt_Vector3 clipped[K3D_kPortalMaxPoints + 8];
  u16 clippedCount = static_cast<u16>(count);
  const u32 sides = region->u8_PlaneCount > frontPlanes ? region->u8_PlaneCount - frontPlanes : 0;
  if (sides != 0 && !unclipped) {
    if (!MTH_ClipPolyWithConvexVolum(outline, static_cast<u16>(count), region->pt_Planes + frontPlanes,
                                     static_cast<u16>(sides), clipped, &clippedCount,
                                     static_cast<u16>(K3D_kPortalMaxPoints + 8)))
      return;
  } else {
    std::memcpy(clipped, outline, count * sizeof(MTH_tt_Vector3));
  }
  if (clippedCount < 3) return;
  // The step's occluders hide the portal or cut its outline.
  if (occluders != nullptr && occluders->u32_Count != 0) {
    MTH_tt_Plane cuts[K3D_kOccluderGatherMax];
    u32 cutCount = 0;
    for (u32 i = 0; i < occluders->u32_Count; ++i)
      if (K3D_b_OccluderHidesPortal(*occluders->apo_List[i], portal.mo_Points.data(), count, portal.st_Centre,
                                    portal.f32_Radius, cuts, cutCount) != 0)
        return;
    if (cutCount != 0) {
      MTH_tt_Vector3 recut[K3D_kPortalMaxPoints + 8];
      u16 recutCount = 0;
      if (!MTH_ClipPolyWithConvexVolum(clipped, clippedCount, cuts, static_cast<u16>(cutCount), recut, &recutCount,
                                       static_cast<u16>(K3D_kPortalMaxPoints + 8)) ||
          recutCount < 3)
        return;
      std::memcpy(clipped, recut, recutCount * sizeof(MTH_tt_Vector3));
      clippedCount = recutCount;
    }
  }
  // The portal region: one plane per edge through the camera, facing out.
  BV_GraphicRegion* graph = pt_ComputePolygonGraphRegion(clipped, clippedCount, 0);
  if (graph == nullptr) return;  // that branch ends
  portal.mb_Crossing = 1;
  target.ComputeVisibility(*this, graph, 0, 1);
  portal.mb_Crossing = 0;
}

void K3D_VisibilityManager::FollowAlwaysVisible(K3D_Sector& sector, const BV_GraphicRegion* region, u8 frontPlanes) {
  for (const K3D_Sector_Link& link : sector.mo_AlwaysVisible) {
    K3D_Sector* other = link.po_Sector;
    if (other == nullptr || other->mb_Invisible != 0) continue;
    const BV_GraphicRegion* through = region;
    u8 front = frontPlanes;
    if (other->mb_BVUsageB == 0 && other->mo_Volume != nullptr) {
      // Planes that cannot cut the volume are dropped; a plane it lies
      // wholly outside of hides it.
      u32 keep[256];
      u32 kept = 0, keptFront = 0;
      bool outside = false;
      for (u32 i = 0; i < region->u8_PlaneCount && !outside; ++i) {
        f32 largest, smallest;
        other->mo_Volume->PlaneInterval(region->pt_Planes[i], largest, smallest);
        if (smallest > 0.0f) outside = true;
        if (largest < 0.0f) continue;
        keep[kept++] = i;
        if (i < frontPlanes) ++keptFront;
      }
      if (outside) continue;
      if (kept != region->u8_PlaneCount) {
        auto* graph = static_cast<BV_GraphicRegion*>(p_PushVisiStack(sizeof(BV_GraphicRegion)));
        auto* planes = static_cast<MTH_tt_Plane*>(p_PushVisiStack(kept * sizeof(MTH_tt_Plane) + 1));
        if (graph == nullptr || planes == nullptr) continue;
        for (u32 i = 0; i < kept; ++i) planes[i] = region->pt_Planes[keep[i]];
        *graph = BV_GraphicRegion{static_cast<u8>(kept), region->u8_PointCount, planes, region->pt_Points};
        through = graph;
        front = static_cast<u8>(keptFront);
      }
    }
    other->ComputeVisibility(*this, through, front, 0);
  }
}

void K3D_VisibilityManager::ComputeObjectVisibility(K3D_RenderListPool* pool, const K3D_SubSectorVisibility& entry) {
  const std::vector<K3D_GraphicInstance*>& list = entry.po_SubSector->mo_Instances;
  const MTH_tt_Plane& nearPlane = mst_CurFrustum.ast_Planes[4];
  // A cell or leaf walked while its instance box may not hold its instances
  // gets it exact again (when the volumes are quiet): the next traversals
  // may skip it by that box.
  if (mb_QuietVolumes != 0 && entry.b_HasBox != 0 && entry.po_SubSector->b_InstanceBoxCurrent() == 0)
    entry.po_SubSector->RecomputeInstanceBox();
  K3D_tt_BoxVerdict box;
  const bool settles = box.u8_Build(entry, nearPlane, mf32_PortalCoefficient) != K3D_tt_BoxVerdict::kNone;
  u32 cleaned = 0;
  const u32 listed = static_cast<u32>(list.size());
  for (u32 i = entry.po_SubSector->u32_FirstAtLeast(mf32_FarThreshold); i < listed; ++i) {
    K3D_GraphicInstance* instance = list[i];
    // The instances and their volumes lie scattered in memory and are
    // mostly out of the cache: fetching those of the next ones ahead hides
    // much of the wait (the visibility benchmark's views gain 5 to 12%;
    // fetching further ahead gains nothing more).
    if (i + kVisiFetchAhead < listed) __builtin_prefetch(list[i + kVisiFetchAhead]);
    if (i + kVisiFetchAhead / 2 < listed && list[i + kVisiFetchAhead / 2]->mpo_BV != nullptr)
      __builtin_prefetch(list[i + kVisiFetchAhead / 2]->mpo_BV);
    bool added = false;
    instance->UpdateRenderMask();
    if (pool->b_Accepts(instance) && instance->mu32_VisibilityStamp != mu32_VisitCounter) {
      bool visible = (instance->mu32_DrawMask & K3D_kDM_NeverCulled) != 0 ||
                     (mu32_Flags & K3D_kVisiNoObjectCulling) != 0 || instance->mpo_BV == nullptr;
      if (!visible) {
        f32 distance = mf32_FarCullingDist;
        if ((mu32_Flags & K3D_kVisiObjFarPlane) != 0) distance = std::min(distance, instance->mf32_CullDistance);
        const BV_VisibilityRegion* test = entry.pt_Region;
        if (settles && (box.u8_Verdict != K3D_tt_BoxVerdict::kAccept || distance >= box.f32_FarNeeded) &&
            box.b_Inside(*instance->mpo_BV, instance->mst_Matrix, mf32_PortalCoefficient)) {
          if (box.u8_Verdict == K3D_tt_BoxVerdict::kReduced) {
            test = &box.st_Reduced;
          } else {
            test = nullptr;
            visible = box.u8_Verdict == K3D_tt_BoxVerdict::kAccept;
          }
        }
        if (test != nullptr)
          visible = instance->mpo_BV->b_InVisiRegion(instance->mst_Matrix, *test, distance, nearPlane,
                                                     mf32_PortalCoefficient) != 0;
      }
      if (visible) {
        instance->mu32_VisibilityStamp = mu32_VisitCounter;
        instance->CheckPreprocess(mu32_Frame);
        pool->Add(instance);
        added = true;
      }
    }
    if (!added && cleaned < kVisiCleanPerEntry) {
      u32 count = 0;
      instance->CheckCleanIfOld(mu32_Frame, count);
      cleaned += count;
    }
  }
}

K3D_VisibilityManager* K3D_po_DisplayVisibility() {
  return K3D_gpo_Display != nullptr ? &K3D_gpo_Display->mo_Visibility : nullptr;
}
