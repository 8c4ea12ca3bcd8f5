/*
 * Keeps the sectors of a scene with the portals, occluders, hash meshes and 2D instances that
 * belong to them, and answers which sectors hold a point or a volume. A sector has a plain record
 * in mast_Sectors and, once given a type, an object in mo_Sectors; setters write both, because the
 * two families of queries read different ones. Instances reach sectors through chains of links
 * taken from the display's visibility manager. Changes to sectors or volumes mark the BSP stale,
 * and the next query that needs it rebuilds it. Sector 0 is the universe, the fallback for
 * instances whose sector numbers name nothing.
 */
#include "visual/k3d_scene.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/text/std_print.h"
#include "engine/records/vid_raycast.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_sector_kdtree.h"
#include "visual/k3d_trace.h"
#include "visual/k3d_visibility.h"

// Room for this many 2D instances at creation.
inline constexpr u32 K3D_kScene2DListRoom = 16;

K3D_Scene::K3D_Scene() : mo_2DList(std::make_unique<K3D_RenderList_BackToFront>()) {
  mo_2DList->b_Create(K3D_kScene2DListRoom);
  // A count of 0 is raised to 1, so a new scene starts with the universe sector in place.
  ResetSectors(0);
}

K3D_Scene::~K3D_Scene() {
  // Instances outlive the scene's sectors and 2D list: take them out first.
  for (u32 n = 0; n < mo_Sectors.size(); ++n) DropSector(n);
  DropOccluders();
  while (!mo_2DList->b_IsEmpty()) UnregisterInstance2D(mo_2DList->po_GetInstance(0));
}

// The flag mirrors membership of the list and keeps an instance from being added twice. The
// destructor empties the list through UnregisterInstance2D, which does nothing without the flag,
// so an instance in the list must keep its flag or that loop would not end.
void K3D_Scene::RegisterInstance2D(K3D_GraphicInstance* instance) {
  if (instance == nullptr || (instance->mu32_Flags & K3D_kInstFlag_In2DList) != 0) return;
  mo_2DList->Add(instance);
  instance->mu32_Flags |= K3D_kInstFlag_In2DList;
}

void K3D_Scene::ForgetInstance2D(K3D_GraphicInstance* instance) {
  if (instance == nullptr) return;
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->mo_Visibility.UnregisterInstance2D(instance);
  instance->mu32_Flags &= ~K3D_kInstFlag_In2DList;
}

void K3D_Scene::UnregisterInstance2D(K3D_GraphicInstance* instance) {
  if (instance == nullptr || (instance->mu32_Flags & K3D_kInstFlag_In2DList) == 0) return;
  mo_2DList->Remove(instance);
  instance->mu32_Flags &= ~K3D_kInstFlag_In2DList;
}

// Takes a sector object out of everything that refers to it, then deletes it. The slot stays,
// null, so the other sectors keep their numbers. Occluder entries keep the sector's number, which
// lets ReplaceOccluders put them into a successor.
void K3D_Scene::DropSector(u32 sector) {
  K3D_Sector* s = po_GetSectorObject(sector);
  if (s == nullptr) return;
  std::vector<K3D_GraphicInstance*> held;
  // The instances are copied out first because RemoveInstance changes the sector's contents during
  // the loop.
  s->CollectInstances(held);
  for (K3D_GraphicInstance* instance : held) {
    // The instance's chain loses its links to this sector.
    K3D_Object_Link** at = &instance->mpo_SectorLinks;
    // `at` is the address of the pointer that leads to the current link, so a link is cut out
    // without tracking its predecessor. After a cut it already leads to the next link and is not
    // advanced. Links to other sectors stay.
    while (*at != nullptr) {
      K3D_Object_Link* link = *at;
      if (link->po_Sector != s) {
        at = &link->po_Next;
        continue;
      }
      *at = link->po_Next;
      s->RemoveInstance(instance, link->po_Placement);
      GiveBack(link);
    }
  }
  // Other sectors may link to this one through a portal or a visibility list, and those pointers
  // would dangle after the delete.
  for (auto& other : mo_Sectors)
    if (other != nullptr && other.get() != s) other->RemoveSectorLinks(s);
  // The portals themselves stay, with an empty side, because their index is the number callers
  // hold.
  for (auto& portal : mo_Portals) {
    if (portal->po_SectorA == s) portal->po_SectorA = nullptr;
    if (portal->po_SectorB == s) portal->po_SectorB = nullptr;
  }
  mo_Sectors[sector].reset();
  // The tree still holds a pointer to the deleted sector; the flag makes EnsureBSP rebuild it
  // before the next query walks it.
  mb_BSPStale = 1;
}

// Puts a new object into a sector's slot. Only the occluders are carried over: instances lose
// their link to the sector and portals their side, so both have to be linked again afterwards.
void K3D_Scene::ReplaceSector(u32 sector, std::unique_ptr<K3D_Sector> replacement) {
  if (sector >= mo_Sectors.size()) return;
  DropSector(sector);
  mo_Sectors[sector] = std::move(replacement);
  mb_BSPStale = 1;
  // Must follow the move above, since it looks the sector up by number and has to find the new
  // object.
  ReplaceOccluders(sector);
}

void K3D_Scene::ReplaceOccluders(u32 sector) {
  K3D_Sector* s = po_GetSectorObject(sector);
  if (s == nullptr) return;
  for (Occluder& entry : mo_Occluders)
    for (u16 n : entry.o_Sectors)
      if (n == sector) {
        // Removing first keeps the occluder from being held twice when the sector is the same
        // object with rebuilt contents, as after b_Preprocess.
        s->RemoveOccluder(entry.o_Occluder.get());
        s->AddOccluder(entry.o_Occluder.get());
      }
}

// Nulls the callers' handles before the occluders are freed. Sectors are not told, so they must be
// dropped first, as the destructor and ResetSectors do.
void K3D_Scene::DropOccluders() {
  for (Occluder& entry : mo_Occluders)
    if (entry.o_Occluder->ppo_Handle != nullptr) *entry.o_Occluder->ppo_Handle = nullptr;
  mo_Occluders.clear();
}

void K3D_Scene::AddOccluder(const K3D_FastOccluder_Desc& description, K3D_FastOccluder** handle) {
  K3D_Trace("scene.occluder(%u)", static_cast<u32>(description.u16_PointCount));
  // Cleared up front so that a refused outline leaves the caller with null rather than an old
  // pointer.
  if (handle != nullptr) *handle = nullptr;
  auto occluder = std::make_unique<K3D_FastOccluder>();
  if (occluder->b_SetGeometry(description.pt_Points, description.u16_PointCount) == 0) return;
  Occluder entry;
  for (u16 i = 0; i < description.u16_SectorCount && description.pu16_Sectors != nullptr; ++i) {
    const u16 n = description.pu16_Sectors[i];
    K3D_Sector* s = n < mu32_SectorCount ? po_GetSectorObject(n) : nullptr;
    if (s == nullptr) continue;  // no such sector: ignored
    s->AddOccluder(occluder.get());
    entry.o_Sectors.push_back(n);
  }
  // The address of the caller's pointer is kept and written through when the occluder goes, so
  // that pointer variable must live as long as the occluder does.
  occluder->ppo_Handle = handle;
  if (handle != nullptr) *handle = occluder.get();
  // Moving the unique_ptr leaves the occluder at its address, so the raw pointers given to the
  // sectors and to the handle stay valid.
  entry.o_Occluder = std::move(occluder);
  mo_Occluders.push_back(std::move(entry));
}

void K3D_Scene::RemoveOccluder(K3D_FastOccluder* occluder) {
  K3D_Trace("scene.occluder.remove");
  for (u32 i = 0; i < mo_Occluders.size(); ++i) {
    if (mo_Occluders[i].o_Occluder.get() != occluder) continue;
    // Sectors hold raw pointers, so all of them are asked to let go before the entry is destroyed
    // below. The handle, too, has to be cleared while the occluder still exists.
    for (auto& sector : mo_Sectors)
      if (sector != nullptr) sector->RemoveOccluder(occluder);
    if (occluder->ppo_Handle != nullptr) *occluder->ppo_Handle = nullptr;
    // The last entry takes its place.
    if (i + 1 != mo_Occluders.size()) mo_Occluders[i] = std::move(mo_Occluders.back());
    mo_Occluders.pop_back();
    return;
  }
}

u32 K3D_Scene::u32_GetSectorOccluderCount(u32 sector) const {
  u32 count = 0;
  // Counts mentions, not occluders: one whose sector list is {3, 3} adds 2 for sector 3.
  for (const Occluder& o : mo_Occluders)
    for (const u16 s : o.o_Sectors) count += s == sector ? 1u : 0u;
  return count;
}

void K3D_Scene::RemoveSector(u32 sector) {
  K3D_Trace("scene.remove(%u)", sector);
  // The universe stays: instances fall back to it.
  K3D_Sector* s = sector != 0 ? po_GetSectorObject(sector) : nullptr;
  if (s == nullptr) return;
  // Its instances leave every sector they are in.
  std::vector<K3D_GraphicInstance*> held;
  s->CollectInstances(held);
  for (K3D_GraphicInstance* instance : held) {
    // An instance in sectors 2 and 5 loses both links when sector 2 is removed. Without a display,
    // relinking to an empty list does the same job.
    if (K3D_gpo_Display != nullptr)
      K3D_gpo_Display->mo_Visibility.UnregisterInstance(instance);
    else
      RelinkInstance(instance, nullptr, 0);
  }
  DropSector(sector);
  // Clearing the record sets its mask to 0, so the queries that read records skip this sector from
  // now on.
  std::memset(static_cast<void*>(&mast_Sectors[sector]), 0, sizeof mast_Sectors[sector]);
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

// Returns the scene to an empty state with `count` slots. The sectors go first, while the portals
// and instance chains that DropSector edits are intact. Portal numbers and occluder handles from
// before are void afterwards.
void K3D_Scene::ResetSectors(u32 count) {
  for (u32 n = 0; n < mo_Sectors.size(); ++n) DropSector(n);
  DropOccluders();
  mo_BSP.reset();
  mb_BSPStale = 1;
  mo_Sectors.clear();
  mo_HashMeshes.clear();
  mo_Portals.clear();
  // The count is clamped to 1..K3D_kSceneMaxSectors, so slot 0 exists in every case.
  mu32_SectorCount = count < K3D_kSceneMaxSectors ? count : K3D_kSceneMaxSectors;
  if (mu32_SectorCount == 0) mu32_SectorCount = 1;
  std::memset(static_cast<void*>(mast_Sectors), 0, sizeof mast_Sectors);
  mast_Sectors[0].u8_Mask = 1;
  // Slots other than 0 stay null until a SetSectorType call fills them. A count of 5 gives one
  // simple sector and four empty slots.
  mo_Sectors.resize(mu32_SectorCount);
  mo_Sectors[0] = std::make_unique<K3D_Sector_Simple>(0);
  mu32_PortalCount = 0;
}

// The new object takes nothing over from the old one but its occluders, so the type has to be
// chosen before the mask, volume, portals and visibility list are set, and before instances are
// registered. The same holds for the grid and KD-tree setters.
void K3D_Scene::SetSectorTypeSimple(u32 sector) {
  K3D_Trace("scene.simple(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_Kind = K3D_kSectorSimple;
    s->u8_Mask = 1;
    ReplaceSector(sector, std::make_unique<K3D_Sector_Simple>(static_cast<u16>(sector)));
  }
}

void K3D_Scene::SetSectorTypeGrid(u32 sector, const K3D_tt_SectorGridDesc* description) {
  K3D_Trace("scene.grid(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_Kind = K3D_kSectorGrid;
    s->u8_Mask = 1;
    K3D_Sector_Grid_Desc grid;
    if (description != nullptr) {
      // The first two words hold the bits of floats, so they are copied byte for byte; a plain
      // assignment would convert the integer value instead. The third word is a real integer. A
      // null description keeps the defaults of K3D_Sector_Grid_Desc.
      std::memcpy(&grid.f32_CellSizeX, &description->au32_Words[0], 4);
      std::memcpy(&grid.f32_CellSizeY, &description->au32_Words[1], 4);
      grid.b_Snap = description->au32_Words[2];
    }
    SetSectorTypeGrid(sector, grid);
  }
}

void K3D_Scene::SetSectorTypeGrid(u32 sector, const K3D_Sector_Grid_Desc& description) {
  if (pt_Sector(sector) != nullptr)
    ReplaceSector(sector, std::make_unique<K3D_Sector_Grid>(static_cast<u16>(sector), description));
}

void K3D_Scene::GetSectorGridInfo(u32 sector, K3D_Sector_Grid_Info& info) const {
  // A sector that is not a grid leaves `info` as the caller passed it.
  if (const auto* grid = dynamic_cast<const K3D_Sector_Grid*>(po_GetSectorObject(sector))) grid->GetInfo(info);
}

void K3D_Scene::SetSectorTypeKDTree(u32 sector, const K3D_tt_SectorKDTreeDesc* description) {
  K3D_Trace("scene.kdtree(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_Kind = K3D_kSectorKDTree;
    s->u8_Mask = 1;
    K3D_Sector_KDTree_Desc tree;
    if (description != nullptr) std::memcpy(&tree.f32_MinNodeSize, &description->au32_Words[0], 4);
    SetSectorTypeKDTree(sector, tree);
  }
}

void K3D_Scene::SetSectorTypeKDTree(u32 sector, const K3D_Sector_KDTree_Desc& description) {
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_Kind = K3D_kSectorKDTree;
    ReplaceSector(sector, std::make_unique<K3D_Sector_KDTree>(static_cast<u16>(sector), description));
  }
}

void K3D_Scene::GetSectorKDTreeInfo(u32 sector, K3D_Sector_KDTree_Info& info) const {
  if (auto* tree = dynamic_cast<K3D_Sector_KDTree*>(po_GetSectorObject(sector))) {
    // A pending rebuild is done first so that the figures describe the tree as it now stands.
    tree->RebuildIfDue();
    tree->GetInfo(info);
  }
}



// The BSP queries test the object's mask and the record queries the record's, so both must change
// together. LinkPortal reads the mask when it orients a portal, so portals linked earlier keep
// their orientation.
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
  // BuildBSP leaves out sectors whose first usage flag is set, so changing it changes which
  // sectors belong in the tree.
  mb_BSPStale = 1;
}

// The record keeps the inverse matrix, so a query can bring a point into the box's own space and
// compare it with min and max directly. The matrix and both corners are read without a null test.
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
  mb_BSPStale = 1;
}

void K3D_Scene::SetSectorBV_AABox(u32 sector, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  K3D_Trace("scene.aabox(%u)", sector);
  if (K3D_tt_SceneSector* s = pt_Sector(sector)) {
    s->u8_BVKind = K3D_kSectorBVAABox;
    s->st_Min = *min;
    s->st_Max = *max;
  }
  if (K3D_Sector* o = po_GetSectorObject(sector)) o->SetVolume(std::make_unique<K3D_SectorBV_AABox>(*min, *max));
  mb_BSPStale = 1;
}

// The object gets the convex volume and the record just the box around the points, so a query on
// the records can accept a point that lies in the box but outside the hull. A count of 0 is
// refused because points[0] seeds that box.
void K3D_Scene::SetSectorBV_Convex(u32 sector, const MTH_tt_Vector3* points, u32 count) {
  K3D_Trace("scene.convex(%u)", sector);
  K3D_tt_SceneSector* s = pt_Sector(sector);
  if (s == nullptr || count == 0) return;
  // The volume takes a 16-bit count: of 70000 points it gets the first 65535, while the box below
  // covers all 70000.
  if (K3D_Sector* o = po_GetSectorObject(sector))
    o->SetVolume(std::make_unique<K3D_SectorBV_Convex>(points, static_cast<u16>(count > 0xFFFF ? 0xFFFF : count)));
  mb_BSPStale = 1;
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

void K3D_Scene::GiveBack(K3D_Object_Link* link) {
  // Without a display (its manager gone) the link stays in its block, which
  // the manager frees.
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->mo_Visibility.GiveBackObjLink(link);
}

// Makes the instance's chain follow the given sector numbers while reusing the leading links that
// already agree. With links 1, 2, 3 and a new list 1, 4, 2, link 1 is kept, 2 and 3 are dropped,
// then 4 and 2 are linked. A null or empty list drops the whole chain.
void K3D_Scene::RelinkInstance(K3D_GraphicInstance* instance, const u16* sectors, u32 count) {
  if (sectors == nullptr) count = 0;
  K3D_VisibilityManager* manager = K3D_po_DisplayVisibility();
  // 1. The leading links that match the new list are kept; their
  // placements follow the instance.
  K3D_Object_Link** tail = &instance->mpo_SectorLinks;
  u32 kept = 0;
  while (*tail != nullptr && kept < count && (*tail)->po_Sector->mu16_Number == sectors[kept]) {
    if ((*tail)->po_Placement != nullptr) (*tail)->po_Sector->UpdateInstance(instance, (*tail)->po_Placement);
    tail = &(*tail)->po_Next;
    ++kept;
  }
  // 2. The other links are dropped.
  K3D_Object_Link* rest = *tail;
  *tail = nullptr;
  // The next pointer is read before GiveBack, because the link then belongs to the manager and may
  // be reused.
  while (rest != nullptr) {
    K3D_Object_Link* next = rest->po_Next;
    rest->po_Sector->RemoveInstance(instance, rest->po_Placement);
    GiveBack(rest);
    rest = next;
  }
  // New links come from the manager's stock, so without one the work ends after the dropping.
  if (manager == nullptr) return;
  // 3. The remaining numbers that name a sector are linked (a number given
  // twice links once).
  const auto link = [&](K3D_Sector* sector) {
    K3D_Object_Link* l = manager->po_GetFreeObjLink();
    l->po_Sector = sector;
    l->po_Placement = sector->AddInstance(instance);
    *tail = l;
    tail = &l->po_Next;
  };
  // Starts after the kept prefix. `tail` still addresses the end of the chain, so new links are
  // appended in list order.
  for (u32 i = kept; i < count; ++i) {
    K3D_Sector* s = po_GetSectorObject(sectors[i]);
    if (s == nullptr) continue;
    bool twice = false;
    for (const K3D_Object_Link* l = instance->mpo_SectorLinks; l != nullptr; l = l->po_Next)
      twice = twice || l->po_Sector == s;
    if (!twice) link(s);
  }
  // 4. Numbers given but none usable: the universe.
  if (count > kept && instance->mpo_SectorLinks == nullptr) link(mo_Sectors[0].get());
}

// Links an instance into the current scene of the display's visibility manager, or takes it out
// when the list is null or empty. The links are made before RegisterInstance is called. The
// Registered flag follows the count even when there is no display.
void K3D_Scene::RegisterInstanceVisibility(K3D_GraphicInstance* instance, const u16* sectors, u32 count) {
  K3D_Trace("scene.instance(%u)", count);
  if (instance == nullptr) return;
  if (sectors == nullptr) count = 0;
  K3D_VisibilityManager* visibility = K3D_po_DisplayVisibility();
  if (visibility == nullptr) {
    // No display: no scene to link into; only the flag is recorded.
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

// Refreshes the instance's place inside the sectors it is already linked to, for example after it
// moved. It does not choose sectors again; that takes a call of RegisterInstanceVisibility with a
// new list.
void K3D_Scene::UpdateHierarchicalVisibility(K3D_GraphicInstance* instance) {
  if (instance == nullptr) return;
  u32 links = 0;
  for (const K3D_Object_Link* l = instance->mpo_SectorLinks; l != nullptr; l = l->po_Next) {
    ++links;
    if (l->po_Placement != nullptr) l->po_Sector->UpdateInstance(instance, l->po_Placement);
  }
  K3D_Trace("scene.placeInstance(%u)", links);
}

void K3D_Scene::UpdateInstanceSorting(K3D_GraphicInstance* instance) {
  if (instance == nullptr) return;
  K3D_Trace("scene.sortInstance");
  // Links without a placement are passed on here too, whereas UpdateHierarchicalVisibility skips
  // them.
  for (const K3D_Object_Link* l = instance->mpo_SectorLinks; l != nullptr; l = l->po_Next)
    l->po_Sector->UpdateInstanceSorting(instance, l->po_Placement);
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
    // The buffer fits the worst case: a separator and up to five digits of a u16 make 6
    // characters, times 16 numbers is 96, plus the terminator.
    u32 used = 0;
    for (u32 i = 0; i < count && i < 16; ++i)
      used += static_cast<u32>(STD_snprintf(list + used, static_cast<i32>(sizeof list - used), "%c%u",
                                            i == 0 ? ':' : ',', sectors[i]));
    K3D_Trace("scene.vis(%u%s)", sector, list);
  }
  K3D_tt_SceneSector* s = pt_Sector(sector);
  if (s == nullptr) return;
  // The record keeps at most K3D_kSectorVisMax numbers, while the loop over the sector objects
  // below goes through the whole list.
  s->u8_VisCount = static_cast<u8>(count < K3D_kSectorVisMax ? count : K3D_kSectorVisMax);
  for (u32 i = 0; i < s->u8_VisCount; ++i) s->au16_Vis[i] = sectors[i];
  K3D_Sector* from = po_GetSectorObject(sector);
  if (from == nullptr) return;
  for (u32 i = 0; i < count; ++i) {
    const u32 n = sectors[i];
    // The universe, the sector itself and numbers without an object get no link. The sectors named
    // must therefore have been given their type before this call.
    K3D_Sector* to = n != 0 && n != sector ? po_GetSectorObject(n) : nullptr;
    // The link has no portal and runs one way, from this sector to the other; LinkPortal, by
    // contrast, links both ways.
    if (to != nullptr) from->AddLink(to, nullptr);
  }
}

void K3D_Scene::AddSectorHashMesh(const void* mesh, const MTH_tt_TrMatrix* matrix) {
  K3D_Trace("scene.hash");
  if (mesh == nullptr || matrix == nullptr) return;
  // The matrix is copied but the mesh is kept by pointer, so it must stay alive until
  // DelSectorHashMesh or a reset removes it.
  mo_HashMeshes.push_back({*matrix, static_cast<const K3D_geometric*>(mesh)});
}

void K3D_Scene::DelSectorHashMesh(const void* mesh) {
  K3D_Trace("scene.hashDel");
  for (std::size_t i = 0; i < mo_HashMeshes.size();) {
    if (mo_HashMeshes[i].po_Mesh == mesh) {
      // The last entry fills the gap, so `i` stays put to test that entry next. Every entry of
      // this mesh goes, and the order of the others may change.
      mo_HashMeshes[i] = mo_HashMeshes.back();
      mo_HashMeshes.pop_back();
    } else {
      ++i;
    }
  }
}

void K3D_Scene::DoSectoPreprocess() {
  K3D_Trace("scene.preprocess");
  for (std::size_t n = 0; n < mo_Sectors.size(); ++n) {
    K3D_Sector* sector = mo_Sectors[n].get();
    if (sector == nullptr) continue;
    if (sector->b_Preprocess() != 0) {
      ReplaceOccluders(static_cast<u32>(n));  // new cells or leaves
      continue;
    }
    // A grid too large to build: the sector becomes a simple one, keeping
    // its settings, volume and links.
    std::fprintf(stderr, "visibility: sector %u: grid over %u cells, made a simple sector\n", static_cast<u32>(n),
                 K3D_kGridMaxCells);
    auto simple = std::make_unique<K3D_Sector_Simple>(sector->mu16_Number);
    simple->mu8_Mask = sector->mu8_Mask;
    simple->mb_OcclPerInst = sector->mb_OcclPerInst;
    simple->mb_BVUsageA = sector->mb_BVUsageA;
    simple->mb_BVUsageB = sector->mb_BVUsageB;
    simple->mb_Invisible = sector->mb_Invisible;
    // The volume is moved out before ReplaceSector, which deletes the object that owned it.
    simple->mo_Volume = std::move(sector->mo_Volume);
    ReplaceSector(static_cast<u32>(n), std::move(simple));
  }
  // Built here so that the first query does not have to pay for it.
  BuildBSP();
}

// Const because queries call it: it changes nothing but the cached tree and its stale flag.
void K3D_Scene::BuildBSP() const {
  mo_BSP.reset();
  // Cleared before the early return, so a scene with no sector to sort is not rebuilt on each
  // query. The tree is then null and the gather functions return at once.
  mb_BSPStale = 0;
  if (mo_Sectors.size() < 2) return;
  std::vector<K3D_Sector*> sectors;
  for (std::size_t n = 1; n < mo_Sectors.size(); ++n) {
    K3D_Sector* s = mo_Sectors[n].get();
    // Only sectors with a volume enter the tree, and GatherFromPoint and GatherFromBV count on
    // that when they use mo_Volume without a test. The loop starts at 1, so the universe is not
    // found through the tree.
    if (s != nullptr && s->mo_Volume != nullptr && s->mb_BVUsageA == 0) sectors.push_back(s);
  }
  if (!sectors.empty()) ComputeSectorBSP(mo_BSP, static_cast<u32>(sectors.size()), sectors.data());
}

void K3D_Scene::EnsureBSP() const {
  if (mb_BSPStale != 0) BuildBSP();
}

// Adds a portal and returns its number, which indexes both mo_Portals and mab_PortalOpen. Portals
// are not removed singly, so a number holds until ResetSectors. A full table gives K3D_kNoPortal.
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
  LinkPortal(*portal, *description);
  mab_PortalOpen[mu32_PortalCount] = portal->mb_Open;
  mo_Portals.push_back(std::move(portal));
  return static_cast<u16>(mu32_PortalCount++);
}

// Joins two sectors through a portal and orders them so that sector A lies on the positive side of
// the portal's plane and B on the negative side. The portal stays unlinked when a sector is
// missing, both are the same, or it has no outline.
void K3D_Scene::LinkPortal(K3D_Portal& portal, const K3D_tt_PortalDesc& description) {
  portal.po_SectorA = portal.po_SectorB = nullptr;
  K3D_Sector* a = po_GetSectorObject(description.au16_Sectors[0]);
  K3D_Sector* b = po_GetSectorObject(description.au16_Sectors[1]);
  if (a == nullptr || b == nullptr || a == b || portal.mo_Points.empty()) return;
  // Signed distance of the sector volume's centre from the portal plane, positive in front. The
  // sector must have a volume, which the test below checks first.
  auto side = [&portal](const K3D_Sector* s) {
    const MTH_tt_Vector3& c = s->mo_Volume->st_Centre;
    const MTH_tt_Plane& p = portal.st_Plane;
    return p.t_Normal.x * c.x + p.t_Normal.y * c.y + p.t_Normal.z * c.z + p.f32_D;
  };
  // The sector with the higher mask value decides, and the first one on a tie. With masks 1 and 4
  // and the second centre at +2, the second is in front and becomes A. If the deciding sector has
  // no volume, the described order stands.
  const bool swap = a->mu8_Mask < b->mu8_Mask ? (b->mo_Volume != nullptr && side(b) > 0.0f)
                                              : (a->mo_Volume != nullptr && side(a) < 0.0f);
  if (swap) std::swap(a, b);
  portal.po_SectorA = a;
  portal.po_SectorB = b;
  // Both sectors keep the portal's address. It stays valid when mo_Portals grows, because the
  // vector holds pointers and not the portals themselves.
  a->AddLink(b, &portal);
  b->AddLink(a, &portal);
}

u32 K3D_Scene::b_ChangePortalData(u16 portal, const K3D_tt_PortalDesc* description) {
  K3D_Trace("scene.portalData(%u)", portal);
  if (portal >= mu32_PortalCount || description == nullptr) return 0;
  K3D_Portal& p = *mo_Portals[portal];
  // The outline is tried on a scratch portal first, so a refused one returns 0 with the existing
  // portal and its links untouched.
  K3D_Portal rebuilt;
  if (description->u16_PointCount > K3D_kPortalMaxPoints ||
      rebuilt.b_SetGeometry(description->pt_Points, description->u16_PointCount) == 0)
    return 0;
  // Both old links go before the sides are overwritten, since afterwards nothing here would name
  // the sectors that still refer to this portal.
  if (p.po_SectorA != nullptr) p.po_SectorA->RemovePortal(&p);
  if (p.po_SectorB != nullptr) p.po_SectorB->RemovePortal(&p);
  p.b_SetGeometry(description->pt_Points, description->u16_PointCount);
  p.mb_Open = description->b_Open != 0;
  p.mb_Crossing = 0;
  mab_PortalOpen[portal] = p.mb_Open;
  LinkPortal(p, *description);
  return 1;
}

void K3D_Scene::ChangePortalState(u16 portal, u32 open) {
  K3D_Trace("scene.portalState(%u,%u)", portal, open);
  if (portal < mu32_PortalCount) {
    mab_PortalOpen[portal] = open != 0;
    // The portal object and the mab_PortalOpen entry hold the same state and are changed together.
    mo_Portals[portal]->mb_Open = open != 0;
  }
}

namespace {

// The bounds belong to the box, so a point on a face is inside. A coordinate that is not a number
// fails its comparisons and counts as outside.
u32 b_Inside(const MTH_tt_Vector3& p, const MTH_tt_Vector3& min, const MTH_tt_Vector3& max) {
  return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
}

}  // namespace

// A sector-list query: the candidates it gathers, on the caller's stack.
struct K3D_Scene::Query {
  struct Candidate {
    K3D_Sector* po_Sector;
    // 1 when the sector holds the whole of what was asked about; FilterCandidates lets only such a
    // candidate raise its level.
    u32 b_Inside;
  };
  u8 u8_Mask;
  u32 u32_Stamp;
  u32 u32_Capacity;  // twice the caller's limit, capped
  u32 u32_Count;
  Candidate ast_Candidates[K3D_kSectorQueryCandidates];

  // Room for twice the limit is kept because the filter may drop early candidates in favour of
  // later ones. Comparing with half the array size first also keeps 2 * max from overflowing for a
  // huge limit.
  Query(u8 mask, u32 stamp, u32 max)
      : u8_Mask(mask),
        u32_Stamp(stamp),
        u32_Capacity(max < K3D_kSectorQueryCandidates / 2 ? 2 * max : K3D_kSectorQueryCandidates),
        u32_Count(0) {}
  // 1 when the sector is seen for the first time by this query and its
  // mask meets the query's (it is then stamped).
  u32 b_Visit(K3D_Sector* s) const {
    // A sector can lie in several leaves of the tree, and the stamp makes it count once. The stamp
    // is kept in the sector itself, so two queries over the same sectors must not overlap in time.
    if (s->mu32_VisitStamp == u32_Stamp || (s->mu8_Mask & u8_Mask) == 0) return 0;
    s->mu32_VisitStamp = u32_Stamp;
    return 1;
  }
  void Add(K3D_Sector* s, u32 inside) {
    if (u32_Count < u32_Capacity) ast_Candidates[u32_Count++] = {s, inside};
  }
};

// Queries are stamped with the display's visit counter (a scene without a
// display counts its own).
u32 K3D_Scene::u32_NextQueryStamp() const {
  // A new number for each query makes all older stamps out of date at once, with no pass over the
  // sectors to clear them.
  if (K3D_gpo_Display != nullptr) {
    K3D_VisibilityManager& manager = K3D_gpo_Display->mo_Visibility;
    manager.IncVisiDrawCount();
    return manager.u_GetVisiDrawCount();
  }
  // When the counter wraps around it skips 0.
  if (++mu32_OwnStamp == 0) mu32_OwnStamp = 1;
  return mu32_OwnStamp;
}

// Walks down to the single leaf that holds the point and tests the sectors listed there. For the
// plane z = 5 with its normal up, z = 7 gives +2 and goes to the front, z = 3 gives -2 and goes to
// the back, and z = 5 counts as front.
void K3D_Scene::GatherFromPoint(Query& query, const K3D_SectorBSP_Node* node, const MTH_tt_Vector3& point) const {
  while (node != nullptr && node->b_Leaf == 0) {
    const MTH_tt_Plane& plane = node->st_Plane;
    const f32 v = plane.t_Normal.x * point.x + plane.t_Normal.y * point.y + plane.t_Normal.z * point.z + plane.f32_D;
    if (v >= 0.0f)
      node = node->po_Front.get();
    else if (v < 0.0f)
      node = node->po_Back.get();
    else
      return;  // not a number
  }
  if (node == nullptr) return;
  for (K3D_Sector* s : node->mo_Sectors)
    if (query.b_Visit(s) && s->mo_Volume->f_PointDist(point) < 0.0f) query.Add(s, 1);
}

// Works like GatherFromPoint, but a volume can reach both sides of a plane. Distances from -1 to 3
// send it into both children, while 1 to 3 sends it into the front one alone.
void K3D_Scene::GatherFromBV(Query& query, const K3D_SectorBSP_Node* node, const MTH_tt_TrMatrix& m,
                             BV_BoundingVolume& volume) const {
  if (node == nullptr) return;
  if (node->b_Leaf == 0) {
    f32 largest, smallest;
    volume.GetDistFromPlane(m, node->st_Plane, largest, smallest);
    if (largest > 0.0f) GatherFromBV(query, node->po_Front.get(), m, volume);
    if (smallest < 0.0f) GatherFromBV(query, node->po_Back.get(), m, volume);
    return;
  }
  for (K3D_Sector* s : node->mo_Sectors) {
    if (!query.b_Visit(s)) continue;
    f32 largest, smallest;
    s->mo_Volume->DistFromVolume(volume, m, largest, smallest);
    // Negative distances are inside the sector. From -2 to -0.5 the volume is wholly inside, from
    // -0.5 to 1 it is partly inside, and with a smallest distance of 0 or more it does not
    // overlap.
    if (smallest < 0.0f) query.Add(s, largest <= 0.0f);
  }
}

// Finds sectors by casting a ray straight down from the point onto the hash meshes: the material
// id of the triangle it hits is taken as a sector number.
void K3D_Scene::ProbeHashMeshes(Query& query, const MTH_tt_Vector3& point) const {
  static const MTH_tt_Vector3 kDown{0.0f, 0.0f, -1.0f};
  for (const K3D_SectorMesh& entry : mo_HashMeshes) {
    ViD_tt_RayCast record{};
    record.f32_Length = K3D_kSectorHashRayLength;
    i32 element = -1, triangle = -1, cachedElement = -1, cachedTriangle = -1;
    if (entry.po_Mesh->b_RayCast(&entry.st_Matrix, &point, &kDown, &record, &element, &triangle, &cachedElement,
                                 &cachedTriangle, nullptr, nullptr) == 0)
      continue;
    if (element < 0 || triangle < 0) continue;
    const u16 id = entry.po_Mesh->GMatID(0, static_cast<u32>(element), static_cast<u32>(triangle));
    // Ids that name no sector are ignored.
    K3D_Sector* s = id != 0 ? po_GetSectorObject(id) : nullptr;
    // Added as not inside, so such a sector cannot raise the filter's level. b_Visit also refuses
    // a sector the tree search has already tested, whether that search took it or not.
    if (s != nullptr && query.b_Visit(s)) query.Add(s, 0);
  }
}

// In candidate order with a running level: a lower mask value is dropped,
// an equal one kept; a higher one is kept too, and when it holds the query
// wholly it raises the level and drops what was kept below it.
void K3D_Scene::FilterCandidates(const Query& query, u32 max, u16* out, u32& count) {
  // Take masks 1 (inside), 2 (partly), 4 (inside), 2 (partly). The first two are kept at level 1;
  // 4 raises the level and drops both; the last 2 is below 4 and is left out, so only the sector
  // with mask 4 remains.
  u32 level = 1;
  K3D_Sector* kept[K3D_kSectorQueryCandidates];
  u32 n = 0;
  for (u32 i = 0; i < query.u32_Count; ++i) {
    K3D_Sector* s = query.ast_Candidates[i].po_Sector;
    if (s->mu8_Mask < level) continue;
    if (s->mu8_Mask > level && query.ast_Candidates[i].b_Inside != 0) {
      level = s->mu8_Mask;
      u32 left = 0;
      // Packs the survivors to the front in place and in order; `left` cannot pass `k`, so no
      // entry is overwritten before it is read.
      for (u32 k = 0; k < n; ++k)
        if (kept[k]->mu8_Mask >= level) kept[left++] = kept[k];
      n = left;
    }
    // At the limit, further candidates are dropped, but one that raises the level can still make
    // room. `n` cannot pass the candidate count, so `kept` does not overflow even when `max` is
    // larger.
    if (n < max) kept[n++] = s;
  }
  count = n;
  for (u32 i = 0; i < n; ++i) out[i] = kept[i]->mu16_Number;
}

void K3D_Scene::ComputeSectorListFromPoint(u8 mask, const MTH_tt_Vector3& point, u32 max, u16* out,
                                           u32& count) const {
  // Set first, so a refused call reports an empty list. Neither search yields sector 0, so an
  // empty result means that no other sector was found.
  count = 0;
  if (out == nullptr || max == 0) return;
  // Has to come before mo_BSP is read below, since a stale tree may point to deleted sectors.
  EnsureBSP();
  Query query(mask, u32_NextQueryStamp(), max);
  GatherFromPoint(query, mo_BSP.get(), point);
  ProbeHashMeshes(query, point);
  FilterCandidates(query, max, out, count);
}

void K3D_Scene::ComputeSectorListFromBV(u8 mask, const MTH_tt_TrMatrix* transform, BV_BoundingVolume* volume,
                                        u32 max, u16* out, u32& count) const {
  count = 0;
  if (out == nullptr || max == 0 || volume == nullptr) return;
  MTH_tt_TrMatrix identity;
  // Without a transform the volume is taken to be in world space already.
  if (transform == nullptr) {
    MTH_TrMatrixSetIdentity(&identity);
    transform = &identity;
  }
  EnsureBSP();
  Query query(mask, u32_NextQueryStamp(), max);
  GatherFromBV(query, mo_BSP.get(), *transform, *volume);
  if (!mo_HashMeshes.empty()) {
    // The hash meshes from the volume's box centre, and from its sides
    // along x and y when the box is wider than 4.
    MTH_tt_Box box;
    volume->ToAABox(*transform, box);
    const MTH_tt_Vector3 c{(box.t_Min.x + box.t_Max.x) * 0.5f, (box.t_Min.y + box.t_Max.y) * 0.5f,
                           (box.t_Min.z + box.t_Max.z) * 0.5f};
    // Half widths of the box. If x runs from 0 to 10, the centre is 5 and hx is 5, so rays start
    // at x = 0, 5 and 10; if y runs from 0 to 3, hy is 1.5 and adds none. The z sides need no rays
    // of their own, as the rays run along z.
    const f32 hx = box.t_Max.x - c.x, hy = box.t_Max.y - c.y;
    ProbeHashMeshes(query, c);
    if (hx > 2.0f) {
      ProbeHashMeshes(query, {c.x - hx, c.y, c.z});
      ProbeHashMeshes(query, {c.x + hx, c.y, c.z});
    }
    if (hy > 2.0f) {
      ProbeHashMeshes(query, {c.x, c.y - hy, c.z});
      ProbeHashMeshes(query, {c.x, c.y + hy, c.z});
    }
  }
  FilterCandidates(query, max, out, count);
}

// The engine's form answers from the recorded volumes, as the box form does,
// in sector order without the priority filter.
u32 K3D_Scene::ComputeSectorListFromPoint(const MTH_tt_Vector3* point, u8 mask, u32* list, u32 max) const {
  u32 found = 0;
  // Starts at 1, so the universe is not reported, and stops once the caller's list is full. The
  // numbers come out in ascending order.
  for (u32 n = 1; n < mu32_SectorCount && found < max; ++n) {
    const K3D_tt_SceneSector& s = mast_Sectors[n];
    if ((s.u8_Mask & mask) == 0 || s.u8_BVKind == K3D_kSectorBVNone) continue;
    MTH_tt_Vector3 p = *point;
    // An oriented box keeps min and max in its own space, so the point is brought there first.
    // Other kinds, convex ones included, are compared with their recorded box in world space.
    if (s.u8_BVKind == K3D_kSectorBVOOBox) MTH_Matrix44Vertex3Transform(&p, &s.st_InvMatrix, point);
    if (b_Inside(p, s.st_Min, s.st_Max)) list[found++] = n;
  }
  return found;
}

u32 K3D_Scene::ComputeSectorListFromBox(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max, u8 mask, u32* list,
                                        u32 count) const {
  u32 found = 0;
  // `count` is the room in the caller's list here, since `max` already names the box's upper
  // corner.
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
    // Two boxes overlap when their ranges meet on all three axes, and touching is enough: 0..2
    // against 2..5 passes on that axis, 0..1 against 2..5 does not.
    if (min->x <= s.st_Max.x && max->x >= s.st_Min.x && min->y <= s.st_Max.y && max->y >= s.st_Min.y &&
        min->z <= s.st_Max.z && max->z >= s.st_Min.z)
      list[found++] = n;
  }
  return found;
}
