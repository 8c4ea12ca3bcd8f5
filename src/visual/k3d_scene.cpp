#include "visual/k3d_scene.h"

#include <cstring>
#include <utility>

#include "base/text/std_print.h"
#include "math/math_matrix44.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_trace.h"
#include "visual/k3d_visibility.h"

K3D_Scene::K3D_Scene() { ResetSectors(0); }

K3D_Scene::~K3D_Scene() {
  // Instances outlive the scene's sectors: take them out first.
  for (u32 n = 0; n < mo_Sectors.size(); ++n) DropSector(n);
}

void K3D_Scene::DropSector(u32 sector) {
  K3D_Sector* s = po_GetSectorObject(sector);
  if (s == nullptr) return;
  std::vector<K3D_GraphicInstance*> held;
  s->CollectInstances(held);
  for (K3D_GraphicInstance* instance : held) {
    s->RemoveInstance(instance, 0);
    // The instance's chain loses this sector.
    u32 kept = 0;
    for (u32 i = 0; i < instance->mu8_SectorCount; ++i)
      if (instance->mau16_Sectors[i] != sector) instance->mau16_Sectors[kept++] = instance->mau16_Sectors[i];
    instance->mu8_SectorCount = static_cast<u8>(kept);
  }
  for (auto& other : mo_Sectors)
    if (other != nullptr && other.get() != s) other->RemoveSectorLinks(s);
  for (auto& portal : mo_Portals) {
    if (portal->po_SectorA == s) portal->po_SectorA = nullptr;
    if (portal->po_SectorB == s) portal->po_SectorB = nullptr;
  }
  mo_Sectors[sector].reset();
}

void K3D_Scene::ReplaceSector(u32 sector, std::unique_ptr<K3D_Sector> replacement) {
  if (sector >= mo_Sectors.size()) return;
  DropSector(sector);
  mo_Sectors[sector] = std::move(replacement);
}

K3D_tt_SceneSector* K3D_Scene::pt_Sector(u32 sector) {
  return sector < mu32_SectorCount ? &mast_Sectors[sector] : nullptr;
}

const K3D_tt_SceneSector* K3D_Scene::pt_GetSector(u32 sector) const {
  return sector < mu32_SectorCount ? &mast_Sectors[sector] : nullptr;
}

void K3D_Scene::SetNbrSectors(u32 count) {
  K3D_Trace("scene.sectors(%u)", count);
  ResetSectors(count);
}

void K3D_Scene::ResetSectors(u32 count) {
  for (u32 n = 0; n < mo_Sectors.size(); ++n) DropSector(n);
  mo_Sectors.clear();
  mo_Portals.clear();
  mu32_SectorCount = count < K3D_kSceneMaxSectors ? count : K3D_kSceneMaxSectors;
  if (mu32_SectorCount == 0) mu32_SectorCount = 1;
  std::memset(static_cast<void*>(mast_Sectors), 0, sizeof mast_Sectors);
  mast_Sectors[0].u8_Mask = 1;
  mo_Sectors.resize(mu32_SectorCount);
  mo_Sectors[0] = std::make_unique<K3D_Sector_Simple>(0);
  mu32_PortalCount = 0;
  mu32_HashMeshCount = 0;
}

void K3D_Scene::SetSectorTypeSimple(u32 sector) {
  K3D_Trace("scene.simple(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_Kind = K3D_kSectorSimple;
    s->u8_Mask = 1;
    ReplaceSector(sector, std::make_unique<K3D_Sector_Simple>(static_cast<u16>(sector)));
  }
}

void K3D_Scene::SetSectorTypeGrid(u32 sector, const K3D_tt_SectorGridDesc*) {
  K3D_Trace("scene.grid(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_Kind = K3D_kSectorGrid;
    s->u8_Mask = 1;
    // Until cells and leaves are built, the sector keeps its instances in
    // one sub-sector like a simple sector.
    ReplaceSector(sector, std::make_unique<K3D_Sector_Simple>(static_cast<u16>(sector)));
  }
}

void K3D_Scene::SetSectorTypeKDTree(u32 sector, const K3D_tt_SectorKDTreeDesc*) {
  K3D_Trace("scene.kdtree(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_Kind = K3D_kSectorKDTree;
    s->u8_Mask = 1;
    // Until cells and leaves are built, the sector keeps its instances in
    // one sub-sector like a simple sector.
    ReplaceSector(sector, std::make_unique<K3D_Sector_Simple>(static_cast<u16>(sector)));
  }
}

void K3D_Scene::SetSectorMask(u32 sector, u8 mask) {
  K3D_Trace("scene.mask(%u,%#x)", sector, mask);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) s->u8_Mask = mask;
  if (K3D_Sector* o = po_GetSectorObject(sector)) o->mu8_Mask = mask;
}

void K3D_Scene::SetSectorOcclPerInst(u32 sector, u32 on) {
  K3D_Trace("scene.occl(%u,%u)", sector, on);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) s->b_OcclPerInst = on != 0;
  if (K3D_Sector* o = po_GetSectorObject(sector)) o->mb_OcclPerInst = on != 0;
}

void K3D_Scene::SetSectorBVUsage(u32 sector, u32 first, u32 second) {
  K3D_Trace("scene.usage(%u,%u,%u)", sector, first, second);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->au8_BVUsage[0] = first != 0;
    s->au8_BVUsage[1] = second != 0;
  }
  if (K3D_Sector* o = po_GetSectorObject(sector)) {
    o->mb_BVUsageA = first != 0;
    o->mb_BVUsageB = second != 0;
  }
}

void K3D_Scene::SetSectorBV_OOBox(u32 sector, const MTH_tt_Matrix44* matrix, const MTH_tt_Vector3* min,
                                  const MTH_tt_Vector3* max) {
  K3D_Trace("scene.oobox(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_BVKind = K3D_kSectorBVOOBox;
    s->st_Min = *min;
    s->st_Max = *max;
    MTH_Matrix44InvertScaled(&s->st_InvMatrix, matrix);
  }
  if (K3D_Sector* o = po_GetSectorObject(sector)) o->SetVolume(std::make_unique<K3D_SectorBV_OOBox>(*matrix, *min, *max));
}

void K3D_Scene::SetSectorBV_AABox(u32 sector, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  K3D_Trace("scene.aabox(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_BVKind = K3D_kSectorBVAABox;
    s->st_Min = *min;
    s->st_Max = *max;
  }
  if (K3D_Sector* o = po_GetSectorObject(sector)) o->SetVolume(std::make_unique<K3D_SectorBV_AABox>(*min, *max));
}

void K3D_Scene::SetSectorBV_Convex(u32 sector, const MTH_tt_Vector3* points, u32 count) {
  K3D_Trace("scene.convex(%u)", sector);
  K3D_tt_SceneSector* s = pt_Sector(sector);
  if (s == nullptr || count == 0) return;
  if (K3D_Sector* o = po_GetSectorObject(sector))
    o->SetVolume(std::make_unique<K3D_SectorBV_Convex>(points, static_cast<u16>(count > 0xFFFF ? 0xFFFF : count)));
  s->u8_BVKind = K3D_kSectorBVConvex;
  s->st_Min = s->st_Max = points[0];
  for (u32 i = 1; i < count; ++i) {
    const MTH_tt_Vector3& p = points[i];
    if (p.x < s->st_Min.x) s->st_Min.x = p.x;
    if (p.y < s->st_Min.y) s->st_Min.y = p.y;
    if (p.z < s->st_Min.z) s->st_Min.z = p.z;
    if (p.x > s->st_Max.x) s->st_Max.x = p.x;
    if (p.y > s->st_Max.y) s->st_Max.y = p.y;
    if (p.z > s->st_Max.z) s->st_Max.z = p.z;
  }
}

void K3D_Scene::RelinkInstance(K3D_GraphicInstance* instance, const u16* sectors, u32 count) {
  if (sectors == nullptr) count = 0;
  u16 chain[K3D_GraphicInstance::kMaxSectors];
  u32 length = 0;
  // 1. The leading links that match the new list are kept.
  u32 kept = 0;
  while (kept < instance->mu8_SectorCount && kept < count && instance->mau16_Sectors[kept] == sectors[kept]) {
    chain[length++] = sectors[kept];
    ++kept;
  }
  // 2. The other links are dropped.
  for (u32 i = kept; i < instance->mu8_SectorCount; ++i)
    if (K3D_Sector* s = po_GetSectorObject(instance->mau16_Sectors[i])) s->RemoveInstance(instance, 0);
  // 3. The remaining numbers that name a sector are linked.
  for (u32 i = kept; i < count && length < K3D_GraphicInstance::kMaxSectors; ++i) {
    K3D_Sector* s = po_GetSectorObject(sectors[i]);
    if (s == nullptr) continue;
    bool twice = false;
    for (u32 k = 0; k < length; ++k) twice = twice || chain[k] == sectors[i];
    if (twice) continue;
    s->AddInstance(instance);
    chain[length++] = sectors[i];
  }
  // 4. Numbers given but none usable: the universe.
  if (count > kept && length == 0) {
    mo_Sectors[0]->AddInstance(instance);
    chain[length++] = 0;
  }
  for (u32 i = 0; i < K3D_GraphicInstance::kMaxSectors; ++i) instance->mau16_Sectors[i] = i < length ? chain[i] : 0;
  instance->mu8_SectorCount = static_cast<u8>(length);
}

void K3D_Scene::RegisterInstanceVisibility(K3D_GraphicInstance* instance, const u16* sectors, u32 count) {
  K3D_Trace("scene.instance(%u)", count);
  if (instance == nullptr) return;
  if (sectors == nullptr) count = 0;
  K3D_VisibilityManager* visibility = K3D_gpo_Display != nullptr ? &K3D_gpo_Display->mo_Visibility : nullptr;
  if (visibility == nullptr) {
    // No display: only the instance's own record.
    if (count > K3D_GraphicInstance::kMaxSectors) count = K3D_GraphicInstance::kMaxSectors;
    for (u32 i = 0; i < count; ++i) instance->mau16_Sectors[i] = sectors[i];
    instance->mu8_SectorCount = static_cast<u8>(count);
  } else if (count == 0) {
    visibility->UnregisterInstance(instance);
  } else {
    visibility->po_GetCurrentScene()->RelinkInstance(instance, sectors, count);
    visibility->RegisterInstance(instance);
  }
  if (count != 0)
    instance->mu32_Flags |= K3D_kInstFlag_Registered;
  else
    instance->mu32_Flags &= ~K3D_kInstFlag_Registered;
}

void K3D_Scene::UpdateHierarchicalVisibility(K3D_GraphicInstance* instance) {
  if (instance != nullptr) K3D_Trace("scene.placeInstance(%u)", instance->mu8_SectorCount);
}

void K3D_Scene::UpdateInstanceSorting(K3D_GraphicInstance* instance) {
  if (instance == nullptr) return;
  K3D_Trace("scene.sortInstance");
  if (K3D_gpo_Display == nullptr) return;
  K3D_Scene* scene = K3D_gpo_Display->mo_Visibility.po_GetCurrentScene();
  for (u32 i = 0; i < instance->mu8_SectorCount; ++i)
    if (K3D_Sector* s = scene->po_GetSectorObject(instance->mau16_Sectors[i]))
      s->UpdateInstanceSorting(instance, 0);
}

void K3D_Scene::SetSectorInvisible(u32 sector, u32 flag) {
  K3D_Trace("scene.invisible(%u,%u)", sector, flag);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) s->b_Invisible = flag != 0;
  if (K3D_Sector* o = po_GetSectorObject(sector)) o->mb_Invisible = flag != 0;
}

void K3D_Scene::SetSectorVis(u32 sector, const u16* sectors, u32 count) {
  if (K3D_b_Tracing()) {
    // "scene.vis(n:a,b,...)" with the first 16 numbers.
    char list[16 * 6 + 1] = {};
    u32 used = 0;
    for (u32 i = 0; i < count && i < 16; ++i)
      used += static_cast<u32>(STD_snprintf(list + used, static_cast<i32>(sizeof list - used), "%c%u",
                                            i == 0 ? ':' : ',', sectors[i]));
    K3D_Trace("scene.vis(%u%s)", sector, list);
  }
  K3D_tt_SceneSector* s = pt_Sector(sector);
  if (s == nullptr) return;
  s->u8_VisCount = static_cast<u8>(count < K3D_kSectorVisMax ? count : K3D_kSectorVisMax);
  for (u32 i = 0; i < s->u8_VisCount; ++i) s->au16_Vis[i] = sectors[i];
  K3D_Sector* from = po_GetSectorObject(sector);
  if (from == nullptr) return;
  for (u32 i = 0; i < count; ++i) {
    const u32 n = sectors[i];
    K3D_Sector* to = n != 0 && n != sector ? po_GetSectorObject(n) : nullptr;
    if (to != nullptr) from->AddLink(to, nullptr);
  }
}

void K3D_Scene::AddSectorHashMesh(const void*, const MTH_tt_TrMatrix*) {
  K3D_Trace("scene.hash");
  ++mu32_HashMeshCount;
}

void K3D_Scene::DoSectoPreprocess() { K3D_Trace("scene.preprocess"); }

u16 K3D_Scene::u16_AddPortal(const K3D_tt_PortalDesc* description) {
  K3D_Trace("scene.portal(%u,%u,%u,%u)", description->u32_Kind, description->au16_Sectors[0],
            description->au16_Sectors[1], description->b_Open);
  if (mu32_PortalCount >= K3D_kSceneMaxPortals) return K3D_kNoPortal;
  auto portal = std::make_unique<K3D_Portal>();
  // A 4-corner description without an outline (older callers) keeps only
  // its open state.
  // An outline over K3D_kPortalMaxPoints points is refused; a degenerate
  // one (fewer than 3 distinct points) leaves the portal unlinked.
  if (description->u16_PointCount > K3D_kPortalMaxPoints) {
    K3D_Trace("scene.portalRefused(%u points)", description->u16_PointCount);
    return K3D_kNoPortal;
  }
  portal->b_SetGeometry(description->pt_Points, description->u16_PointCount);
  portal->mb_Open = description->b_Open != 0;
  K3D_Sector* a = po_GetSectorObject(description->au16_Sectors[0]);
  K3D_Sector* b = po_GetSectorObject(description->au16_Sectors[1]);
  if (a != nullptr && b != nullptr && a != b && !portal->mo_Points.empty()) {
    auto side = [&portal](const K3D_Sector* s) {
      const MTH_tt_Vector3& c = s->mo_Volume->st_Centre;
      const MTH_tt_Plane& p = portal->st_Plane;
      return p.t_Normal.x * c.x + p.t_Normal.y * c.y + p.t_Normal.z * c.z + p.f32_D;
    };
    const bool swap = a->mu8_Mask < b->mu8_Mask ? (b->mo_Volume != nullptr && side(b) > 0.0f)
                                                : (a->mo_Volume != nullptr && side(a) < 0.0f);
    if (swap) std::swap(a, b);
    portal->po_SectorA = a;
    portal->po_SectorB = b;
    a->AddLink(b, portal.get());
    b->AddLink(a, portal.get());
  }
  mab_PortalOpen[mu32_PortalCount] = portal->mb_Open;
  mo_Portals.push_back(std::move(portal));
  return static_cast<u16>(mu32_PortalCount++);
}

void K3D_Scene::ChangePortalState(u16 portal, u32 open) {
  K3D_Trace("scene.portalState(%u,%u)", portal, open);
  if (portal < mu32_PortalCount) {
    mab_PortalOpen[portal] = open != 0;
    mo_Portals[portal]->mb_Open = open != 0;
  }
}

namespace {

u32 b_Inside(const MTH_tt_Vector3& p, const MTH_tt_Vector3& min, const MTH_tt_Vector3& max) {
  return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
}

}  // namespace

void K3D_Scene::ComputeSectorListFromPoint(u8 mask, const MTH_tt_Vector3& point, u32 max, u16* out,
                                           u32& count) const {
  count = 0;
  if (out == nullptr || max == 0) return;
  // Candidates in sector order, filtered by mask priority: a candidate of a
  // higher mask value than the level replaces the entries below it.
  u32 level = 1;
  for (u32 n = 1; n < mo_Sectors.size(); ++n) {
    const K3D_Sector* s = mo_Sectors[n].get();
    if (s == nullptr || s->mo_Volume == nullptr || s->mb_BVUsageA != 0 || (s->mu8_Mask & mask) == 0) continue;
    if (!(s->mo_Volume->f_PointDist(point) < 0.0f)) continue;
    if (s->mu8_Mask < level) continue;
    if (s->mu8_Mask > level) {
      level = s->mu8_Mask;
      u32 kept = 0;
      for (u32 i = 0; i < count; ++i)
        if (mo_Sectors[out[i]]->mu8_Mask >= level) out[kept++] = out[i];
      count = kept;
    }
    if (count < max) out[count++] = static_cast<u16>(n);
  }
}

// The engine's form answers from the recorded volumes, as the box form does,
// in sector order without the priority filter.
u32 K3D_Scene::ComputeSectorListFromPoint(const MTH_tt_Vector3* point, u8 mask, u32* list, u32 max) const {
  u32 found = 0;
  for (u32 n = 1; n < mu32_SectorCount && found < max; ++n) {
    const K3D_tt_SceneSector& s = mast_Sectors[n];
    if ((s.u8_Mask & mask) == 0 || s.u8_BVKind == K3D_kSectorBVNone) continue;
    MTH_tt_Vector3 p = *point;
    if (s.u8_BVKind == K3D_kSectorBVOOBox) MTH_Matrix44Vertex3Transform(&p, &s.st_InvMatrix, point);
    if (b_Inside(p, s.st_Min, s.st_Max)) list[found++] = n;
  }
  return found;
}

u32 K3D_Scene::ComputeSectorListFromBox(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max, u8 mask, u32* list,
                                        u32 count) const {
  u32 found = 0;
  for (u32 n = 1; n < mu32_SectorCount && found < count; ++n) {
    const K3D_tt_SceneSector& s = mast_Sectors[n];
    if ((s.u8_Mask & mask) == 0 || s.u8_BVKind == K3D_kSectorBVNone) continue;
    // An oriented sector is taken by its bounds (conservative).
    if (s.u8_BVKind == K3D_kSectorBVOOBox) {
      MTH_tt_Vector3 centre{(min->x + max->x) * 0.5f, (min->y + max->y) * 0.5f, (min->z + max->z) * 0.5f};
      MTH_tt_Vector3 p;
      MTH_Matrix44Vertex3Transform(&p, &s.st_InvMatrix, &centre);
      if (b_Inside(p, s.st_Min, s.st_Max)) list[found++] = n;
      continue;
    }
    if (min->x <= s.st_Max.x && max->x >= s.st_Min.x && min->y <= s.st_Max.y && max->y >= s.st_Min.y &&
        min->z <= s.st_Max.z && max->z >= s.st_Min.z)
      list[found++] = n;
  }
  return found;
}
