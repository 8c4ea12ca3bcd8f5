#include "visual/k3d_scene.h"

#include <cstring>

#include "base/text/std_print.h"
#include "math/math_matrix44.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_trace.h"

K3D_tt_SceneSector* K3D_Scene::pt_Sector(u32 sector) {
  return sector < mu32_SectorCount ? &mast_Sectors[sector] : nullptr;
}

const K3D_tt_SceneSector* K3D_Scene::pt_GetSector(u32 sector) const {
  return sector < mu32_SectorCount ? &mast_Sectors[sector] : nullptr;
}

void K3D_Scene::SetNbrSectors(u32 count) {
  K3D_Trace("scene.sectors(%u)", count);
  mu32_SectorCount = count < K3D_kSceneMaxSectors ? count : K3D_kSceneMaxSectors;
  std::memset(static_cast<void*>(mast_Sectors), 0, sizeof mast_Sectors);
  mu32_PortalCount = 0;
  mu32_HashMeshCount = 0;
}

void K3D_Scene::SetSectorTypeSimple(u32 sector) {
  K3D_Trace("scene.simple(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) s->u8_Kind = K3D_kSectorSimple;
}

void K3D_Scene::SetSectorTypeGrid(u32 sector, const K3D_tt_SectorGridDesc*) {
  K3D_Trace("scene.grid(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) s->u8_Kind = K3D_kSectorGrid;
}

void K3D_Scene::SetSectorTypeKDTree(u32 sector, const K3D_tt_SectorKDTreeDesc*) {
  K3D_Trace("scene.kdtree(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) s->u8_Kind = K3D_kSectorKDTree;
}

void K3D_Scene::SetSectorMask(u32 sector, u8 mask) {
  K3D_Trace("scene.mask(%u,%#x)", sector, mask);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) s->u8_Mask = mask;
}

void K3D_Scene::SetSectorOcclPerInst(u32 sector, u32 on) {
  K3D_Trace("scene.occl(%u,%u)", sector, on);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) s->b_OcclPerInst = on != 0;
}

void K3D_Scene::SetSectorBVUsage(u32 sector, u32 first, u32 second) {
  K3D_Trace("scene.usage(%u,%u,%u)", sector, first, second);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->au8_BVUsage[0] = first != 0;
    s->au8_BVUsage[1] = second != 0;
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
}

void K3D_Scene::SetSectorBV_AABox(u32 sector, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  K3D_Trace("scene.aabox(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_BVKind = K3D_kSectorBVAABox;
    s->st_Min = *min;
    s->st_Max = *max;
  }
}

void K3D_Scene::SetSectorBV_Convex(u32 sector, const MTH_tt_Vector3* points, u32 count) {
  K3D_Trace("scene.convex(%u)", sector);
  K3D_tt_SceneSector* s = pt_Sector(sector);
  if (s == nullptr || count == 0) return;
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

void K3D_Scene::RegisterInstanceVisibility(K3D_GraphicInstance* instance, const u16* sectors, u32 count) {
  K3D_Trace("scene.instance(%u)", count);
  if (instance == nullptr) return;
  if (sectors == nullptr) count = 0;
  if (count > K3D_GraphicInstance::kMaxSectors) count = K3D_GraphicInstance::kMaxSectors;
  for (u32 i = 0; i < count; ++i) instance->mau16_Sectors[i] = sectors[i];
  instance->mu8_SectorCount = static_cast<u8>(count);
  // The display's visibility manager draws what is registered.
  K3D_VisibilityManager* visibility = K3D_gpo_Display != nullptr ? &K3D_gpo_Display->mo_Visibility : nullptr;
  if (count != 0) {
    instance->mu32_Flags |= K3D_kInstFlag_Registered;
    if (visibility != nullptr) visibility->RegisterInstance(instance);
  } else {
    instance->mu32_Flags &= ~K3D_kInstFlag_Registered;
    if (visibility != nullptr) visibility->UnregisterInstance(instance);
  }
}

void K3D_Scene::UpdateHierarchicalVisibility(K3D_GraphicInstance* instance) {
  if (instance != nullptr) K3D_Trace("scene.placeInstance(%u)", instance->mu8_SectorCount);
}

void K3D_Scene::UpdateInstanceSorting(K3D_GraphicInstance* instance) {
  if (instance != nullptr) K3D_Trace("scene.sortInstance");
}

void K3D_Scene::SetSectorInvisible(u32 sector, u32 flag) {
  K3D_Trace("scene.invisible(%u,%u)", sector, flag);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) s->b_Invisible = flag != 0;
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
  mab_PortalOpen[mu32_PortalCount] = description->b_Open != 0;
  return static_cast<u16>(mu32_PortalCount++);
}

void K3D_Scene::ChangePortalState(u16 portal, u32 open) {
  K3D_Trace("scene.portalState(%u,%u)", portal, open);
  if (portal < mu32_PortalCount) mab_PortalOpen[portal] = open != 0;
}

namespace {

u32 b_Inside(const MTH_tt_Vector3& p, const MTH_tt_Vector3& min, const MTH_tt_Vector3& max) {
  return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
}

}  // namespace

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
