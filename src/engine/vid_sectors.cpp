// Engine sectors and portals. Worlds may be cut into up to 256 sectors
// joined by portals; the engine keeps each sector number's record, pushes
// the sectors and portals into the renderer's scene, and keeps per sector an
// apply count and an invisible flag that decide whether the objects in it
// are applied. Every change of a sector's activity (apply count between 0
// and non-zero, invisible flag between 0 and non-zero) bumps one stamp, so
// that each object re-checks its cached activity the next time it is tested.
//
// Sector numbers come from stored data and from scripts: every one is
// checked against the table before it is used. Numbers of 256 and above
// name no sector ("every sector" for SectoSetInvisible's 256).

#include "engine/core/vid_engine.h"
#include "modifiers/collision/cob_collision.h"
#include "visual/k3d_display.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

constexpr u32 kMaxSectorsAtPoint = 10;
constexpr u8 kAllSectorMasks = 0xFF;
constexpr f32 kUnlimited = 3.402822e38f;

K3D_Scene* po_Scene() { return K3D_gpo_Display != nullptr ? &K3D_gpo_Display->mo_Scene : nullptr; }

// The renderer's mask of a sector: 1 shifted left by its mask bit, cut to
// 8 bits.
u8 u8_SectorMask(u8 bit) { return bit < 8 ? static_cast<u8>(1u << bit) : u8{0}; }

void DescribeSector(K3D_Scene* scene, u32 n, const WOR_tt_OneSector& sector) {
  u16 visible[WOR_kSectorLinks];
  u32 count = 0;
  for (u16 other : sector.au16_AlwaysVisible)
    if (other != 0) visible[count++] = other;
  scene->SetSectorVis(n, visible, count);
  switch (sector.u8_BVKind) {
    case WOR_kSectorConvex:
      scene->SetSectorBV_Convex(n, sector.ast_Convex, WOR_kConvexPoints);
      break;
    case WOR_kSectorOOBox:
      scene->SetSectorBV_OOBox(n, &sector.st_Matrix, &sector.st_Box.t_Min, &sector.st_Box.t_Max);
      break;
    default:
      scene->SetSectorBV_AABox(n, &sector.st_Box.t_Min, &sector.st_Box.t_Max);
      break;
  }
  scene->SetSectorMask(n, u8_SectorMask(sector.u8_MaskBit));
  scene->SetSectorOcclPerInst(n, (sector.u32_Flags & WOR_kSectorNoOcclPerInst) == 0);
  scene->SetSectorBVUsage(n, (sector.u32_Flags & WOR_kSectorBVUsage1) != 0,
                          (sector.u32_Flags & WOR_kSectorBVUsage2) != 0);
  scene->SetSectorInvisible(n, 0);
}

}  // namespace

void ViD::AddRemoveSectorApply(u32 n, i32 delta) {
  if (n == 0 || n >= ViD_kSectorCount) return;
  WOR_tt_OneSector* sector = mapst_Sectors[n];
  if (sector == nullptr) return;
  // A count crossing 0 changes the sector's activity.
  auto add = [&](WOR_tt_OneSector* s) { s->i32_ApplyCountAdd(delta); };
  add(sector);
  // Entry 0 of the neighbour list means none.
  for (u16 neighbour : sector->au16_Neighbours)
    if (neighbour != 0 && neighbour < ViD_kSectorCount && mapst_Sectors[neighbour] != nullptr)
      add(mapst_Sectors[neighbour]);
}

u32 ViD::GetSectorByPos(const MTH_tt_Vector3* position) {
  const K3D_Scene* scene = po_Scene();
  if (scene == nullptr) return ViD_kNoSector;
  u32 found[kMaxSectorsAtPoint];
  const u32 count = scene->ComputeSectorListFromPoint(position, kAllSectorMasks, found, kMaxSectorsAtPoint);
  return count != 0 ? found[0] : ViD_kNoSector;
}

void ViD::UpdateSectorApply(u32* sector, const MTH_tt_Vector3* position) {
  const u32 now = GetSectorByPos(position);
  if (mu32_ForceSectorUpdate == 0 && now == *sector) return;
  mu32_ForceSectorUpdate = 0;
  AddRemoveSectorApply(*sector, -1);
  AddRemoveSectorApply(now, 1);
  *sector = now;
}

void ViD::SectoSetInvisible(u32 n, u32 flag) {
  u32 first = n, last = n;
  if (n == ViD_kNoSector) {
    first = 0;
    last = ViD_kSectorCount - 1;
  } else if (n > ViD_kNoSector) {
    return;
  }
  const u8 invisible = flag != 0 ? 1 : 0;
  K3D_Scene* scene = po_Scene();
  for (u32 i = first; i <= last; ++i) {
    WOR_tt_OneSector* sector = mapst_Sectors[i];
    if (sector == nullptr) continue;
    if ((sector->u8_Invisible != 0) != (invisible != 0)) OBJAllWarnSectoChanged();
    sector->u8_Invisible = invisible;
    if (scene != nullptr) scene->SetSectorInvisible(i, flag);
  }
}

WOR_tt_OnePortal* ViD::pt_GetPortalByNameID(u32 key) {
  for (u32 w = u32_GetWorldCount(); w-- > 0;) {
    const WOR* world = po_GetWorld(w);
    if (world == nullptr || world->mpst_Portals == nullptr) continue;
    for (u32 p = 0; p < world->mu32_PortalCount; ++p)
      if (world->mpst_Portals[p].u32_Key == key) return &world->mpst_Portals[p];
  }
  return nullptr;
}

void ViD::SectoSetPortalState(u32 key, u32 open) {
  WOR_tt_OnePortal* portal = pt_GetPortalByNameID(key);
  if (portal == nullptr) return;
  if (open != 0)
    portal->u32_Flags |= WOR_kPortalOpen;
  else
    portal->u32_Flags &= ~WOR_kPortalOpen;
  if (K3D_Scene* scene = po_Scene()) scene->ChangePortalState(portal->u16_ScenePortal, open);
}

void ViD::SectoK3DPortal(K3D_tt_PortalDesc* description, const WOR_tt_OnePortal* portal) {
  description->u32_Kind = K3D_kPortalKindSectors;
  description->p_Link = portal->pst_Link;
  // The stored sector numbers are 32-bit; the renderer takes the low 16 bits.
  description->au16_Sectors[0] = static_cast<u16>(portal->au32_Sectors[0]);
  description->au16_Sectors[1] = static_cast<u16>(portal->au32_Sectors[1]);
  description->b_Open = (portal->u32_Flags & WOR_kPortalOpen) != 0 ? 1u : 0u;
  description->u16_PointCount = 4;
  description->pt_Points = portal->ast_Corners;
}

void ViD::UpdateRenderSecto() {
  K3D_Scene* scene = po_Scene();
  if (scene != nullptr) {
    scene->SetNbrSectors(ViD_kSectorCount);
    for (u32 n = 0; n < ViD_kSectorCount; ++n) {
      const WOR_tt_OneSector* sector = mapst_Sectors[n];
      if (sector == nullptr) continue;
      if (sector->u8_RenderKind == WOR_kSectorGrid)
        scene->SetSectorTypeGrid(n, &sector->st_Grid);
      else if (sector->u8_RenderKind == WOR_kSectorKDTree)
        scene->SetSectorTypeKDTree(n, &sector->st_KDTree);
      else
        scene->SetSectorTypeSimple(n);
    }
    for (u32 n = 0; n < ViD_kSectorCount; ++n)
      if (const WOR_tt_OneSector* sector = mapst_Sectors[n]) DescribeSector(scene, n, *sector);
    for (u32 w = 0; w < u32_GetWorldCount(); ++w) {
      const WOR* world = po_GetWorld(w);
      const WOR_tt_Secto* secto = world != nullptr ? world->mpst_Secto : nullptr;
      if (secto == nullptr || secto->p_HashMesh == nullptr || secto->po_HashMeshObject == nullptr) continue;
      OBJ* object = secto->po_HashMeshObject;
      if ((object->mu32_Status & OBJ_kStatusMatrixStale) != 0) object->HieValidate(1, 1);
      scene->AddSectorHashMesh(secto->p_HashMesh, object->mpst_GlobalMatrix);
    }
    scene->DoSectoPreprocess();
    for (u32 w = 0; w < u32_GetWorldCount(); ++w) {
      const WOR* world = po_GetWorld(w);
      if (world == nullptr || world->mpst_Portals == nullptr) continue;
      for (u32 p = 0; p < world->mu32_PortalCount; ++p) {
        WOR_tt_OnePortal& portal = world->mpst_Portals[p];
        K3D_tt_PortalDesc description;
        SectoK3DPortal(&description, &portal);
        portal.u16_ScenePortal = scene->u16_AddPortal(&description);
      }
    }
  }
  UpdateObjectsSecto();
  UpdateObjectsRenderState();
}

void ViD::SectoReinit() {
  for (WOR_tt_OneSector* sector : mapst_Sectors) {
    if (sector == nullptr) continue;
    if (sector->u8_Invisible != 0) OBJAllWarnSectoChanged();
    sector->u8_Invisible = 0;
  }
  for (u32 w = 0; w < u32_GetWorldCount(); ++w) {
    const WOR* world = po_GetWorld(w);
    if (world == nullptr || world->mpst_Portals == nullptr) continue;
    for (u32 p = 0; p < world->mu32_PortalCount; ++p) world->mpst_Portals[p].u32_Flags |= WOR_kPortalOpen;
  }
  OBJAllWarnSectoChanged();
  UpdateRenderSecto();
}

WOR* ViD::SectorRayCast(const MTH_tt_Vector3* position, u32* sector) {
  ClearFilter();
  f32 best = kUnlimited;
  WOR* found = nullptr;
  *sector = 0;
  const MTH_tt_Vector3 down{0.0f, 0.0f, -1.0f};
  for (u32 w = 0; w < u32_GetWorldCount(); ++w) {
    WOR* world = po_GetWorld(w);
    COB* map = world != nullptr && world->mpst_Secto != nullptr ? world->mpst_Secto->po_CollisionObject : nullptr;
    if (map == nullptr) continue;
    ViD_tt_RayCast cast;
    cast.i32_MaterialId = -1;
    InitRayCast(&cast, 0, nullptr, 1);
    cast.f32_Length = kUnlimited;
    const u16 type = COB::mu16_RayCastType;
    COB::mu16_RayCastType = 1;
    const u32 hit = map->b_RayCast(position, &down, &cast);
    COB::mu16_RayCastType = type;
    if (hit != 0 && cast.i32_MaterialId >= 1 && cast.i32_MaterialId < static_cast<i32>(ViD_kSectorCount) &&
        cast.f32_Length < best) {
      best = cast.f32_Length;
      *sector = static_cast<u32>(cast.i32_MaterialId);
      found = world;
    }
  }
  return found;
}

const char* ViD::pz_GetSectorName(u32 n) const {
  if (n >= ViD_kSectorCount || mapst_Sectors[n] == nullptr) return "";
  return mapst_Sectors[n]->az_Name;
}
