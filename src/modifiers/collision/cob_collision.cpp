/*
 * Gives an object a collision map made of a mesh, an optional capsule and two game-material
 * libraries, and answers ray casts and shape tests against it. Loading enters the map in
 * broad-phase space 0, prepares adjacency and face normals, and then computes the box that the
 * space entry carries; later moves recompute that box. A ray cast passes the control bits and the
 * map type, tests the mesh and the capsule, and turns the hit into material records. Duplicates
 * share mesh and libraries through loader references, while each map has its own space entry. A
 * locked set of existing maps and the record of the current ray cast are shared by the whole file.
 */
#include "modifiers/collision/cob_collision.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "engine/core/vid_engine.h"
#include "engine/core/vid_hooks.h"
#include "math/math_transforms.h"
#include "modifiers/collision/dyn_modifier.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

// A ray cast reaches only maps whose type equals this value. The hook added in COB_InstallHooks
// sets it back to 0 when the filters are cleared.
u16 COB::mu16_RayCastType = 0;
// Stands in for a material that cannot be found, so pt_SearchGameMaterial never returns null and
// its result can be read without a test.
const COB_tt_GameMaterial_ COB::mt_DefaultGMAT = {0xFFFFFFFF, 0, 0, 0, 0, {}, {}, {}, 1.0f, 0.0f};
// While this is null, b_RayCast hands the mesh test no triangle filter at all.
COB_tdpfn_TestGameMaterial COB_gpfn_TestGameMaterial = nullptr;
u32 COB::mu32_NavPathDelCount = 0;
u16 COB::mu16_LastNavPathDel = 0;

void COB::NavPathDel(u16 pathId) {
  ++mu32_NavPathDelCount;
  mu16_LastNavPathDel = pathId;
}

namespace {

// Every collision map that exists: records kept across frames name maps
// that may have gone, and are checked here before use.
struct LiveMaps {
  // Guards o_Maps; the constructor, the destructor and b_IsLiveCOB each take it around their
  // access.
  std::mutex o_Lock;
  std::unordered_set<const void*> o_Maps;
};
LiveMaps& Live() {
  // Built on first use, so a map created during static initialisation already finds the set ready.
  static LiveMaps live;
  return live;
}

// The record of the ray cast in progress: the game-material filter reads
// the primary library from it.
ViD_tt_RayCast* gpst_CurrentRayCast = nullptr;

void Validate(OBJ* owner) {
  if (owner != nullptr) owner->HieValidate(1, 1);
}

// The matrix belongs to the owner and is validated before it is handed out. Null means there is no
// owner, and ABBoxCoords then leaves its vectors unturned.
const MTH_tt_TrMatrix* pst_Global(OBJ* owner) {
  if (owner == nullptr) return nullptr;
  Validate(owner);
  return owner->mpst_GlobalMatrix;
}

// The triangle filter of the mesh test: the triangle's first game material
// looked up in the primary library must pass the engine's filters.
u32 b_GameMaterialPasses(ViD_tt_RayCast*, const K3D_geometric* mesh, u32 element, u32 triangle) {
  // During the mesh test p_MaterialContext holds the library; after a hit b_RayCast replaces it
  // with a single material. This cast is therefore valid only while the mesh test runs.
  const auto* library = static_cast<const COB_tt_GameMaterialList_*>(gpst_CurrentRayCast->p_MaterialContext);
  if (library == nullptr) return 1;
  const COB_tt_GameMaterial_* material = COB::pt_SearchGameMaterial(library, mesh->GMatID(0, element, triangle));
  // The hook is called without a null test because b_RayCast passes this filter only when the hook
  // is set. An unknown id reaches it as the default material.
  return COB_gpfn_TestGameMaterial(material) != 0 ? 1u : 0u;
}

// A zero vector is left as it is, which avoids a division by zero.
void Normalise(MTH_tt_Vector3* v) {
  const f32 l = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  if (l > 0.0f) {
    v->x /= l;
    v->y /= l;
    v->z /= l;
  }
}

}  // namespace

// ---- Creation.

COB::COB() {
  SetType(kEngineType);
  mu32_Control |= COB_kControlFollow;
  NavDataInit();
  NavMeshInit();
  NavPathDataInit();
  std::lock_guard<std::mutex> lock(Live().o_Lock);
  Live().o_Maps.insert(this);
}

COB::~COB() {
  // A map freed without Destroy leaves no reference behind in space 0.
  if (mpo_SnPRef != nullptr)
    if (SnP_Manager* manager = SnP_Manager::po_GetIfExists())
      if (SnP_Space* space = manager->po_Space(0)) space->RemoveReference(mpo_SnPRef, 1);
  std::lock_guard<std::mutex> lock(Live().o_Lock);
  Live().o_Maps.erase(this);
}

// Only the address is compared and nothing is read through it, so a pointer to a map that is
// already gone may be passed.
u32 COB::b_IsLiveCOB(const void* modifier) {
  if (modifier == nullptr) return 0;
  std::lock_guard<std::mutex> lock(Live().o_Lock);
  return Live().o_Maps.count(modifier) != 0 ? 1u : 0u;
}

// Storage that is null or of another type is not used, and a new map is made instead. The space
// entry pointer is cleared without being removed, so a reused map must have left space 0
// beforehand.
COB* COB::spo_GetNewCOBInstance(OBJ* owner, MDF* storage) {
  COB* map = dynamic_cast<COB*>(storage);
  if (map == nullptr) map = new COB;
  map->mpo_Owner = owner;
  map->mpo_SnPRef = nullptr;
  return map;
}

MDF* COB::po_GetNewInstance(OBJ* owner, MDF* reuse) { return spo_GetNewCOBInstance(owner, reuse); }

// ---- Game-material libraries.

const COB_tt_GameMaterial_* COB::pt_SearchGameMaterial(const COB_tt_GameMaterialList_* library, u32 id) {
  if (library == nullptr || library->pst_Array == nullptr || library->u32_Count == 0 || id == 0xFFFFFFFF)
    return &mt_DefaultGMAT;
  const COB_tt_GameMaterial_* first = library->pst_Array;
  const COB_tt_GameMaterial_* last = first + library->u32_Count;
  // The binary search needs the array sorted by rising u32_Id. With ids 2, 5 and 9, a search for 6
  // stops at 9, which is not equal, so the default is returned.
  const COB_tt_GameMaterial_* found =
      std::lower_bound(first, last, id, [](const COB_tt_GameMaterial_& m, u32 key) { return m.u32_Id < key; });
  return found != last && found->u32_Id == id ? found : &mt_DefaultGMAT;
}

// The array goes together with the list, and only when the last reference is dropped, because
// duplicated maps share it.
void COB::DestroyGMATLib(COB_tt_GameMaterialList_* library) {
  if (library == nullptr || !LOA_b_DeleteAddress(library)) return;
  delete[] library->pst_Array;
  delete library;
}

// ---- Type and broad phase.

void COB::SetCobType(u16 type, u32) {
  mu16_CobType = type;
  // Types 1 to 3 give up their entry in space 0. Setting another type afterwards does not bring it
  // back; that takes a new registration.
  if (type >= 1 && type <= 3 && mpo_SnPRef != nullptr) {
    if (SnP_Manager* manager = SnP_Manager::po_GetIfExists())
      if (SnP_Space* space = manager->po_Space(0)) space->RemoveReference(mpo_SnPRef, 1);
    mpo_SnPRef = nullptr;
  }
}

namespace {

SnP_Space* pst_Space0() {
  SnP_Manager* manager = SnP_Manager::po_Get();
  return manager != nullptr ? manager->po_Space(0) : nullptr;
}

u32 b_OwnerCanApply(OBJ* owner) {
  return owner != nullptr && ViD_gpo_Engine != nullptr && ViD_gpo_Engine->b_OBJCanApply(owner) != 0 ? 1u : 0u;
}

// The caller's pointer is cleared even when the manager no longer exists, so a second call does
// nothing.
void RemoveRef(SnP_Reference** ref, u32 free) {
  if (*ref == nullptr) return;
  if (SnP_Manager* manager = SnP_Manager::po_GetIfExists())
    if (SnP_Space* space = manager->po_Space(0)) space->RemoveReference(*ref, free);
  *ref = nullptr;
}

// Registers the map in space 0 (owner fields, positions); 0 when no slot.
u32 b_Register(COB* map) { return COB_u32_RegisterInSpace0(map, &map->mpo_SnPRef); }

// Lo and hi must already hold a real point: starting from zeros would pull the origin into the
// box.
void Grow(MTH_tt_Vector3* lo, MTH_tt_Vector3* hi, const MTH_tt_Vector3& p) {
  lo->x = std::min(lo->x, p.x);
  lo->y = std::min(lo->y, p.y);
  lo->z = std::min(lo->z, p.z);
  hi->x = std::max(hi->x, p.x);
  hi->y = std::max(hi->y, p.y);
  hi->z = std::max(hi->z, p.z);
}

}  // namespace

// Returns 1 only when an entry was newly made, which tells the caller that its box still has to be
// computed. An existing entry gives 0, and an owner that cannot apply loses its entry.
u32 COB::RegisterToSnPIfApplyable() {
  OBJ* owner = po_GetOwnerObject();
  if (b_OwnerCanApply(owner)) {
    if (mpo_SnPRef != nullptr) return 0;
    return b_Register(this);
  }
  RemoveRef(&mpo_SnPRef, 0);
  return 0;
}

// The box is relative to the owner's position: its corners are turned as vectors, and the space
// entry gets the position separately.
void COB::ABBoxCoords() {
  if (mpo_Mesh == nullptr && mu32_CapsulePresent == 0) return;
  OBJ* owner = po_GetOwnerObject();
  const MTH_tt_TrMatrix* m = pst_Global(owner);
  // The 3x3 used: the scaled matrix when the scale is uniform, else the
  // rotation alone.
  bool uniform = true;
  if (m != nullptr && m->hasScale()) {
    f32 len[3];
    const MTH_tt_Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (u32 i = 0; i < 3; ++i) {
      MTH_tt_Vector3 v;
      // The length of each transformed unit axis is the scale along it. Lengths 2, 2, 2 count as
      // uniform and 2, 2, 2.5 do not; the tolerance grows with the first length.
      MTH_TrMatrixVec3Transform(&v, m, &axes[i]);
      len[i] = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }
    uniform = std::fabs(len[0] - len[1]) <= 1e-5f * len[0] && std::fabs(len[0] - len[2]) <= 1e-5f * len[0];
  }
  auto turn = [&](const MTH_tt_Vector3& v) {
    MTH_tt_Vector3 out = v;
    if (m == nullptr) return out;
    if (uniform) {
      MTH_TrMatrixVec3Transform(&out, m, &v);
    } else {
      MTH_TrMatrixVec3TransformNoScale(&out, m, &v);
    }
    return out;
  };
  MTH_tt_Box box{};
  bool any = false;
  if (mpo_Mesh != nullptr) {
    MTH_tt_Vector3 lo, hi;
    mpo_Mesh->GetBounds(&lo, &hi);
    for (u32 k = 0; k < 8; ++k) {
      // The three low bits of k choose the corner, so k = 5 is hi.x, lo.y, hi.z. All eight are
      // needed because after a rotation any of them can be the outermost.
      const MTH_tt_Vector3 c = turn({(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z});
      // The first corner replaces the zeroed box, which would otherwise always contain the origin.
      if (!any) box.t_Min = box.t_Max = c;
      Grow(&box.t_Min, &box.t_Max, c);
      any = true;
    }
  }
  if (mu32_CapsulePresent != 0) {
    // The half axis is turned, and its absolute parts plus the radius give the half extents.
    // Upright with height 2 and radius 0.5 this is (0.5, 0.5, 1.5); lying along x it is (1.5, 0.5,
    // 0.5). The height thus runs between the cap centres.
    const MTH_tt_Vector3 h = turn({0, 0, mf32_CapsuleHeight / 2});
    const MTH_tt_Vector3 c = turn(mst_CapsuleCentre);
    const MTH_tt_Vector3 r{std::fabs(h.x) + mf32_CapsuleRadius, std::fabs(h.y) + mf32_CapsuleRadius,
                           std::fabs(h.z) + mf32_CapsuleRadius};
    const MTH_tt_Vector3 lo{c.x - r.x, c.y - r.y, c.z - r.z}, hi{c.x + r.x, c.y + r.y, c.z + r.z};
    // A box from the capsule alone carries the capsule's centre in t_Center; with a mesh involved
    // t_Center stays zero.
    if (!any) {
      box.t_Min = lo;
      box.t_Max = hi;
      box.t_Center = c;
    } else {
      Grow(&box.t_Min, &box.t_Max, lo);
      Grow(&box.t_Min, &box.t_Max, hi);
      box.t_Center = {};
    }
  }
  // Without an entry the result has nowhere to go and is dropped. That is why each new
  // registration is followed by a call to this method.
  if (mpo_SnPRef != nullptr) {
    mpo_SnPRef->SetBox(&box);
    if (SnP_Space* space = pst_Space0()) space->SetMoved(mpo_SnPRef, 1);
  }
}

// Gives the two point indices of the shared edge, then the point opposite it, all taken from
// triangle A. All three are -1 when the triangles are not neighbours.
void COB::CommunEdgeIndexGet(u32 elementA, u32 triangleA, u32 elementB, u32 triangleB, i32* out1, i32* out2,
                             i32* out3) {
  *out1 = *out2 = *out3 = -1;
  // Slot k is the edge from point k to the next, so k = 2 yields points 2, 0, 1. The test for more
  // than 2 also catches the 0xFFFFFFFF of a failed search.
  const u32 k = NeighborNodeIndexGet(elementA, triangleA, elementB, triangleB);
  if (k > 2) return;
  const K3D_geometric_tt_IT_& t = mpo_Mesh->mo_Elements[elementA].mo_Triangles[triangleA];
  *out1 = t.au16_Points[k];
  *out2 = t.au16_Points[(k + 1) % 3];
  *out3 = t.au16_Points[(k + 2) % 3];
}

// Finds which edge of triangle A borders triangle B, as 0 to 2. It reads the mesh's proximity data
// and answers 0xFFFFFFFF where there is none.
u32 COB::NeighborNodeIndexGet(u32 elementA, u32 triangleA, u32 elementB, u32 triangleB) {
  if (mpo_Mesh == nullptr) return 0xFFFFFFFF;
  const K3D_geometric_tt_Proximity_* p = mpo_Mesh->pt_GetProximity(elementA, triangleA);
  if (p == nullptr) return 0xFFFFFFFF;
  for (u32 k = 0; k < 3; ++k)
    if (p->au16_Element[k] == elementB && p->au32_Triangle[k] == triangleB) return k;
  return 0xFFFFFFFF;
}

// ---- Triangle parameters.

void COB::SetTriParam(u32 triangleId, const ViD_tt_Stock_* value) { mo_TriParams[triangleId] = *value; }

// When the triangle has no stored value, out is left untouched, so the return value must be
// checked first.
u32 COB::GetTriParam(u32 triangleId, ViD_tt_Stock_* out) const {
  const auto it = mo_TriParams.find(triangleId);
  if (it == mo_TriParams.end()) return 0;
  *out = it->second;
  return 1;
}

// ---- Lifecycle.

void COB::AfterLoading() {
  // Registration comes first because ABBoxCoords, called at the end, can only store its box in an
  // existing entry.
  RegisterToSnPIfApplyable();
  OBJ* owner = po_GetOwnerObject();
  if (mu16_CobType == COB_kTypeSector && owner != nullptr && owner->mpo_World != nullptr) {
    WOR* world = owner->mpo_World;
    // The first sector map to load claims the world's slot; later ones leave it alone.
    if (world->mpo_SectorColmap == nullptr || world->mpo_SectorColmap == this) world->mpo_SectorColmap = this;
  }
  // Adjacency is computed only for plain maps and only if the mesh lacks it, so a shared mesh is
  // not processed again by each map.
  if (mu16_CobType == COB_kTypePlain && mpo_Mesh != nullptr && !mpo_Mesh->b_HasProximity())
    mpo_Mesh->ProximityComputeFast();
  ProcessGeom();
  if (mpo_Mesh != nullptr) mpo_Mesh->mu16_LoadFlags |= 0x10;  // used for collisions
  NavAfterLoading();
  if (mpo_SnPRef != nullptr) ABBoxCoords();
}

void COB::ProcessGeom() {
  if (mpo_Mesh == nullptr) return;
  mpo_Mesh->AllocFaceNormals();
  mpo_Mesh->ComputeFaceNormals();
}

void COB::DirtyPos() {
  if (mpo_SnPRef != nullptr) ABBoxCoords();
}

void COB::InitSnP() {
  if (RegisterToSnPIfApplyable()) ABBoxCoords();
}

void COB::AfterMatrixReAlloc() {
  OBJ* owner = po_GetOwnerObject();
  if (mpo_SnPRef == nullptr || owner == nullptr) return;
  Validate(owner);
  // The entry is given the addresses of the translations in the matrices that are current now, for
  // both the present and the previous position.
  mpo_SnPRef->SetPosition(&owner->mpst_GlobalMatrix->t_Translation.x);
  mpo_SnPRef->SetPreviousPosition(&owner->pt_GetMatrixOld()->t_Translation.x);
}

void COB::ChangeControlApply(u32 enable, u32 fromSectors) {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return;
  // A change coming from the sectors is ignored while the owner's own apply bit is off, and any
  // other change is ignored while the owner is out of the sectors. One source therefore cannot
  // enter a map that the other keeps out.
  if (fromSectors != 0 ? (owner->mu32_Control & OBJ_kControlApplyEnabled) == 0
                       : (owner->mu32_Status & OBJ_kStatusOutOfSectors) != 0)
    return;
  if (enable != 0) {
    if (mpo_SnPRef == nullptr && b_Register(this)) ABBoxCoords();
  } else {
    RemoveRef(&mpo_SnPRef, 0);
  }
}

void COB::CleanGeometricData() {
  if (mpo_Mesh != nullptr) mpo_Mesh->CleanGeometricData();
}

void COB::CleanIfOld() {
  if (mpo_Mesh != nullptr) mpo_Mesh->CleanIfOld();
}

void COB::Reinit() {
  MDF::Reinit();
  if (mpo_Mesh != nullptr) mpo_Mesh->Reinit(nullptr);
  ABBoxCoords();
  // Parameters set per triangle last only until the next reinit.
  mo_TriParams.clear();
}

void COB::ClearWorldReference() {
  OBJ* owner = po_GetOwnerObject();
  // The slot is cleared only if it still names this map, as a duplicate or another sector map may
  // hold it by now.
  if (owner != nullptr && owner->mpo_World != nullptr && owner->mpo_World->mpo_SectorColmap == this)
    owner->mpo_World->mpo_SectorColmap = nullptr;
}

void COB::DestroyShape() {
  if (mpo_Mesh == nullptr) return;
  K3D_geometric* mesh = mpo_Mesh;
  mpo_Mesh = nullptr;
  if (LOA_b_DeleteAddress(mesh)) delete mesh;
}

void COB::DestroyReferences() {
  DestroyShape();
  for (COB_tt_GameMaterialList_*& library : mapst_GMatLib) {
    DestroyGMATLib(library);
    library = nullptr;
  }
}

void COB::Destroy(u32 free, u32 detachOnly) {
  // Detaching only takes the map out of space 0. Mesh, libraries and the loader reference stay, so
  // it can be registered again later.
  if (detachOnly != 0) {
    RemoveRef(&mpo_SnPRef, 0);
    return;
  }
  // As long as other references remain, nothing below runs and the map stays registered.
  if (!LOA_b_DeleteAddress(this)) return;
  ClearWorldReference();
  mo_TriParams.clear();
  NavDataDestroy(1, 1);
  DestroyReferences();
  // Removed before the object is freed, which also leaves the pointer null so the destructor does
  // not remove it a second time.
  RemoveRef(&mpo_SnPRef, 1);
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

MDF* COB::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  COB* copy = static_cast<COB*>(po_GetNewInstance(owner, reuse));
  copy->mu16_CobType = mu16_CobType;
  copy->mu32_NavValue = mu32_NavValue;
  copy->mpo_Mesh = mpo_Mesh;
  // The copy shares the mesh and the libraries and takes a loader reference on each;
  // DestroyReferences gives them back. The per-triangle parameters are not copied.
  if (mpo_Mesh != nullptr) LOA_AddRefToAddress(mpo_Mesh, 1);
  for (u32 i = 0; i < 2; ++i) {
    copy->mapst_GMatLib[i] = mapst_GMatLib[i];
    if (mapst_GMatLib[i] != nullptr) LOA_AddRefToAddress(mapst_GMatLib[i], 1);
  }
  if (copy->RegisterToSnPIfApplyable()) copy->ABBoxCoords();
  Duplicate(owner, copy, mode);
  OBJ* source = po_GetOwnerObject();
  // If the source was the world's sector map, the copy takes over that role.
  if (source != nullptr && source->mpo_World != nullptr && source->mpo_World->mpo_SectorColmap == this)
    source->mpo_World->mpo_SectorColmap = copy;
  return copy;
}

// ---- Queries.

u32 COB::b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* record) {
  // The const locals select the const overload below; passing the arguments on directly would call
  // this same function without end.
  const MTH_tt_Vector3* from = origin;
  const MTH_tt_Vector3* along = direction;
  return b_RayCast(from, along, record);
}

u32 COB::b_RayCast(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction, ViD_tt_RayCast* record) {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr || (owner->mu32_Control & OBJ_kControlApplyEnabled) == 0) return 0;
  // Either the apply bit or the ray-cast-on bit lets the map answer, but the ray-cast-off bit
  // overrides both.
  if ((mu32_Control & (MDF_kControlApply | COB_kControlRayCastOn)) == 0 || (mu32_Control & COB_kControlRayCastOff) != 0)
    return 0;
  if (mu16_CobType != mu16_RayCastType || mpo_Mesh == nullptr) return 0;
  // The cached element and triangle are indices into one map's mesh. When the record last cached
  // another map they are set to -1, so they are not used on the wrong mesh.
  if (record->po_CachedModifier != this) {
    record->po_CachedModifier = nullptr;
    record->i32_CachedElement = record->i32_CachedTriangle = -1;
    record->ai32_SpareCache[0] = record->ai32_SpareCache[1] = -1;
  }
  const MTH_tt_TrMatrix* matrix = pst_Global(owner);
  // The contexts are borrowed for the libraries during the test. A miss puts the old values back,
  // so the materials of an earlier hit on another map survive in the record.
  void* const saved[2] = {record->p_MaterialContext, record->p_MaterialContext2};
  record->p_MaterialContext = mapst_GMatLib[0];
  record->p_MaterialContext2 = mapst_GMatLib[1];
  gpst_CurrentRayCast = record;
  u32 hit = mpo_Mesh->b_RayCast(matrix, origin, direction, record, &record->i32_Element, &record->i32_Triangle,
                                &record->i32_CachedElement, &record->i32_CachedTriangle,
                                COB_gpfn_TestGameMaterial != nullptr ? b_GameMaterialPasses : nullptr, nullptr);
  if (mu32_CapsulePresent != 0) hit |= b_COBCapsuleRayCast(origin, direction, record);
  if (hit == 0) {
    record->p_MaterialContext = saved[0];
    record->p_MaterialContext2 = saved[1];
    return 0;
  }
  const u32 element = static_cast<u32>(record->i32_Element);
  const u32 triangle = static_cast<u32>(record->i32_Triangle);
  record->po_HitModifier = this;
  record->i32_Shape = -1;
  // An element outside the mesh, including -1 cast to a large unsigned number, gives material id
  // -1.
  record->i32_MaterialId = element < mpo_Mesh->mo_Elements.size() ? mpo_Mesh->mo_Elements[element].u16_MaterialId : -1;
  // A null material here means that the map has no such library. An id missing from an existing
  // library gives the default material instead.
  const COB_tt_GameMaterial_* first =
      mapst_GMatLib[0] != nullptr ? pt_SearchGameMaterial(mapst_GMatLib[0], mpo_Mesh->GMatID(0, element, triangle))
                                  : nullptr;
  const COB_tt_GameMaterial_* second =
      mapst_GMatLib[1] != nullptr ? pt_SearchGameMaterial(mapst_GMatLib[1], mpo_Mesh->GMatID(1, element, triangle))
                                  : nullptr;
  record->p_MaterialContext = const_cast<COB_tt_GameMaterial_*>(first);
  record->p_MaterialContext2 = const_cast<COB_tt_GameMaterial_*>(second);
  return 1;
}

u32 COB::b_COBCapsuleRayCast(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* d, INT_tt_RayCast* record) {
  OBJ* owner = po_GetOwnerObject();
  MTH_tt_Vector3 w = mst_CapsuleCentre;
  if (const MTH_tt_TrMatrix* m = pst_Global(owner)) MTH_TrMatrixVertex3Transform(&w, m, &mst_CapsuleCentre);
  const f32 r = mf32_CapsuleRadius;
  // Distance from the centre to the tip of a cap. The capsule's axis is always taken along world
  // z; only its centre follows the owner's matrix.
  const f32 reach = mf32_CapsuleHeight / 2 + r;
  f32 distance;
  MTH_tt_Vector3 normal;
  MTH_tt_Vector3 point;
  // A vertical ray would make the horizontal length below zero and is handled apart. The direction
  // is expected to have length 1, since t is used directly as a distance.
  if (d->x == 0.0f && d->y == 0.0f) {
    const f32 t = (w.z - origin->z) * d->z;
    const f32 hx = w.x - origin->x, hy = w.y - origin->y;
    if (t < 0.0f || hx * hx + hy * hy > r * r) return 0;
    // With the centre 10 ahead, height 2 and radius 1, reach is 2 and the hit lies at 8. An origin
    // already within reach gives 0 instead of a negative distance.
    distance = std::max(0.0f, t - reach);
    point = {origin->x + distance * d->x, origin->y + distance * d->y, origin->z + distance * d->z};
    normal = {point.x - w.x, point.y - w.y, point.z - (w.z - d->z * mf32_CapsuleHeight / 2)};
    // If the hit point falls exactly on the cap centre there is no direction to normalise, so the
    // normal faces back along the ray.
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) {
      normal = {-d->x, -d->y, -d->z};
    } else {
      Normalise(&normal);
    }
  } else {
    // The other rays are solved in the horizontal plane as a line against a circle, and s gives
    // the climb per unit of horizontal travel.
    const f32 length = std::sqrt(d->x * d->x + d->y * d->y);
    const f32 ux = d->x / length, uy = d->y / length;
    const f32 s = d->z / length;
    const f32 wx = w.x - origin->x, wy = w.y - origin->y;
    // The cross product is the sideways distance of the centre from the ray, p the distance along
    // it and g half the chord. With p = 5, h = 3 and r = 5, g is 4 and the ray crosses at 1 and 9.
    const f32 h = std::fabs(ux * wy - uy * wx);
    if (h > r) return 0;
    const f32 p = ux * wx + uy * wy;
    const f32 g = std::sqrt(r * r - h * h);
    if (p < -g) return 0;
    const f32 nearT = p - g, farT = p + g;
    const f32 zNear = origin->z + nearT * s, zFar = origin->z + farT * s;
    auto inBand = [&](f32 z) { return z > w.z - reach && z < w.z + reach; };
    f32 chosen;
    // The near crossing counts if it lies ahead of the origin and within the capsule's height.
    // Otherwise the far one is tried, which covers an origin inside the circle.
    if (nearT > 0.0f && inBand(zNear)) {
      chosen = nearT;
    } else if (inBand(zFar)) {
      chosen = farT;
    } else {
      return 0;
    }
    // Turns horizontal travel into length along the ray. For direction (0.6, 0, 0.8), s is 4/3, so
    // a horizontal 3 becomes 3 * 5/3 = 5.
    distance = chosen * std::sqrt(1.0f + s * s);
    point = {origin->x + distance * d->x, origin->y + distance * d->y, origin->z + distance * d->z};
    normal = {point.x - w.x, point.y - w.y, point.z - w.z};
    normal.z = 0.0f;
    Normalise(&normal);
  }
  record->st_HitPosition = point;
  record->st_HitNormal = normal;
  std::memcpy(record->au32_Reserved, &normal, sizeof normal);
  record->f32_Length = distance;
  record->i32_Shape = -1;
  return 1;
}

u32 COB::b_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c, MTH_tt_TrMatrix* matrix) {
  if (mpo_Mesh == nullptr || (mu32_Control & MDF_kControlApply) == 0 ||
      (mu32_Control & COB_kControlNoShapeQueries) != 0)
    return 0;
  // Works on copies, so the caller's points stay as they were. The inverse matrix brings them into
  // the mesh's own space, and a null matrix means they are there already.
  MTH_tt_Vector3 p[3] = {*a, *b, *c};
  if (matrix != nullptr) {
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(matrix);
    for (MTH_tt_Vector3& v : p) {
      const MTH_tt_Vector3 in = v;
      MTH_TrMatrixVertex3Transform(&v, &inverse, &in);
    }
  }
  return mpo_Mesh->b_CollisionAgainstTriangle(&p[0], &p[1], &p[2]);
}

u32 COB::b_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius, MTH_tt_TrMatrix* matrix) {
  if (mpo_Mesh == nullptr || (mu32_Control & MDF_kControlApply) == 0 ||
      (mu32_Control & COB_kControlNoShapeQueries) != 0)
    return 0;
  MTH_tt_Vector3 c = *centre;
  if (matrix != nullptr) {
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(matrix);
    // Only the centre is moved into mesh space; the radius is passed on as given.
    MTH_TrMatrixVertex3Transform(&c, &inverse, centre);
  }
  return mpo_Mesh->b_CollisionAgainstSphere(&c, radius);
}

u32 COB::b_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max, MTH_tt_TrMatrix* matrix) {
  if (mpo_Mesh == nullptr || (mu32_Control & MDF_kControlApply) == 0 ||
      (mu32_Control & COB_kControlNoShapeQueries) != 0)
    return 0;
  // The matrix goes along instead of being applied here, because a turned box can no longer be
  // described by a minimum and a maximum.
  return mpo_Mesh->b_CollisionAgainstBox(min, max, matrix);
}

u32 COB::bComputeBV(MTH_tt_Vector3* localMin, MTH_tt_Vector3* localMax, MTH_tt_Vector3* worldMin,
                    MTH_tt_Vector3* worldMax) {
  if (mpo_Mesh == nullptr) return 0;
  return mpo_Mesh->bComputeBV(pst_Global(po_GetOwnerObject()), localMin, localMax, worldMin, worldMax);
}

COB_TriangleMask& COB_gro_TriangleMask() {
  static COB_TriangleMask mask;
  return mask;
}

void DYN_SetRotUpdate(u32 value) { DYN_gu32_RotUpdate = value; }
u32 DYN_u32_GetRotUpdate() { return DYN_gu32_RotUpdate; }

// The caller's pointer is written only on success, and an old entry in it is not removed, so
// callers check that it is null first.
u32 COB_u32_RegisterInSpace0(MDF* modifier, SnP_Reference** ref) {
  OBJ* owner = modifier->po_GetOwnerObject();
  SnP_Space* space = pst_Space0();
  if (owner == nullptr || space == nullptr) return 0;
  SnP_Reference* added = space->AddReference();
  if (added == nullptr) return 0;
  // Must come before the matrix is read, so that the entry starts at the owner's current position.
  Validate(owner);
  added->SetPosition(&owner->mpst_GlobalMatrix->t_Translation.x);
  added->SetPreviousPosition(&owner->pt_GetMatrixOld()->t_Translation.x);
  added->po_OwnerObject = owner;
  added->po_OwnerModifier = modifier;
  *ref = added;
  return 1;
}

void COB_RemoveFromSpace0(SnP_Reference** ref, u32 free) { RemoveRef(ref, free); }

u32 COB_b_OwnerCanApply(OBJ* owner) { return b_OwnerCanApply(owner); }

void COB_InstallHooks() {
  // Clearing the filters brings ray casts back to maps of type 0, so a type chosen for earlier
  // casts does not carry over.
  ViD_go_FilterClearHooks.b_Add([] { COB::mu16_RayCastType = 0; });
}
