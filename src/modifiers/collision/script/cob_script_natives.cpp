// The collision and navigation natives: reads of the map's mesh and game
// materials, the search parameters, and the natives that forward to the
// navigation operations.

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "math/math_transforms.h"
#include "modifiers/collision/script/cob_script.h"
#include "modifiers/navigation/services/nav_services.h"
#include "script/scr_exec.h"
#include "script/scr_stack.h"
#include "world/obj_object.h"

namespace {

using V3 = MTH_tt_Vector3;

// ---- Frames.

// The owner's global matrix, validated first; null without an owner.
const MTH_tt_TrMatrix* pst_Global(const COB* map) {
  // HieValidate runs before the matrix pointer is read, because callers transform with the matrix
  // at once and do no refresh of their own. A map without an owner gives null, which the three
  // helpers below take to mean that no transform applies.
  OBJ* owner = map->po_GetOwnerObject();
  if (owner == nullptr) return nullptr;
  owner->HieValidate(1, 1);
  return owner->mpst_GlobalMatrix;
}

// Without an owner the map's frame and the world are treated as one, so the point comes back
// unchanged. t_ToMap and t_TurnToWorld keep the same rule, so a point taken to the map and back
// stays where it was.
V3 t_ToWorld(const COB* map, const V3& p) {
  const MTH_tt_TrMatrix* m = pst_Global(map);
  if (m == nullptr) return p;
  V3 out;
  MTH_TrMatrixVertex3Transform(&out, m, &p);
  return out;
}

// The opposite way to t_ToWorld. The owner is validated and the matrix inverted on every call, so
// converting an array through t_ToMapArray repeats that work for each point.
V3 t_ToMap(const COB* map, const V3& p) {
  const MTH_tt_TrMatrix* m = pst_Global(map);
  if (m == nullptr) return p;
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(m);
  V3 out;
  MTH_TrMatrixVertex3Transform(&out, &inverse, &p);
  return out;
}

// A direction turned by the owner's scaled 3x3.
V3 t_TurnToWorld(const COB* map, const V3& v) {
  // For normals: no translation is applied, and nothing here renormalises the result, so a unit
  // normal leaves with the owner's scale in its length.
  const MTH_tt_TrMatrix* m = pst_Global(map);
  if (m == nullptr) return v;
  V3 out;
  MTH_TrMatrixVec3Transform(&out, m, &v);
  return out;
}

// ---- Mesh reads.

K3D_geometric* po_Mesh(const COB* map) { return map != nullptr ? map->mpo_Mesh : nullptr; }

// A triangle id (element in bits 0-7, triangle from bit 8) split and checked
// against the mesh.
struct Tri {
  // Once b_Tri has filled the two indices they are in range for the mesh it checked; the natives
  // index mo_Elements with them without testing again.
  u32 u32_Element;
  u32 u32_Triangle;
};
// Splits and checks a packed id. For example 770 (0x302) gives element 2 and triangle 3. It also
// accepts a null map or a map without a mesh and answers false, so callers need no test of their
// own. On false, out keeps its old contents.
bool b_Tri(const COB* map, i32 id, Tri* out) {
  const K3D_geometric* mesh = po_Mesh(map);
  // The sign is tested before the casts: -1, which COB_TriProximityGet_C hands out for "no
  // neighbour", would otherwise become element 255 with a huge triangle index.
  if (mesh == nullptr || id < 0) return false;
  const u32 element = static_cast<u32>(id) & 0xFF;
  const u32 triangle = static_cast<u32>(id) >> 8;
  if (element >= mesh->mo_Elements.size() || triangle >= mesh->mo_Elements[element].u32_GetTriangleCount())
    return false;
  *out = {element, triangle};
  return true;
}
// The inverse of b_Tri: element 2 and triangle 3 give 3 * 256 + 2 = 770. Only eight bits hold the
// element, so ids can name elements 0 to 255, and the triangle index has to stay below 0x800000
// for the id to remain non-negative.
i32 i32_TriId(u32 element, u32 triangle) { return static_cast<i32>((element & 0xFF) | triangle << 8); }

// The corner'th point of the triangle (corner modulo 3), map frame.
V3 t_Corner(const COB* map, const Tri& t, u32 corner) {
  // The map and the triangle must already have passed b_Tri, since the mesh is used without a null
  // test. A corner whose point index lies past the mesh's points gives the zero vector instead of
  // a read beyond the array.
  const K3D_geometric* mesh = map->mpo_Mesh;
  const u16 point = mesh->mo_Elements[t.u32_Element].mo_Triangles[t.u32_Triangle].au16_Points[corner % 3];
  return point < mesh->mo_Points.size() ? mesh->mo_Points[point] : V3{};
}

// Takes a signed index because CommunEdgeIndexGet delivers signed ones. The mesh is not tested for
// null, so the caller has to have checked it; EdgeVertices does so through b_Tri.
V3 t_Point(const COB* map, i32 point) {
  const K3D_geometric* mesh = map->mpo_Mesh;
  return point >= 0 && static_cast<u32>(point) < mesh->mo_Points.size() ? mesh->mo_Points[static_cast<u32>(point)]
                                                                        : V3{};
}

// The shared edge of A and B (COB::CommunEdgeIndexGet: A's corners k, k+1,
// k+2 of the edge k that borders B): first = corner k+1, second = corner k
// in the map's frame; the other order in world space. Nothing is written
// when B does not border A or either id is not a triangle of the mesh.
void EdgeVertices(COB* map, i32 a, i32 b, V3* first, V3* second, V3* third, bool world) {
  Tri ta, tb;
  if (!b_Tri(map, a, &ta) || !b_Tri(map, b, &tb)) return;
  i32 p[3];
  map->CommunEdgeIndexGet(ta.u32_Element, ta.u32_Triangle, tb.u32_Element, tb.u32_Triangle, &p[0], &p[1], &p[2]);
  // A negative first index means that no shared edge was found. It has to be caught here, because
  // t_Point would turn it into the zero vector and the caller would receive it as a real vertex.
  if (p[0] < 0) return;
  // Entries 0 and 1 are the ends of the shared edge and entry 2 is the corner of A that lies off
  // it. Only the first two change places between the map and world variants.
  V3 c[3] = {t_Point(map, p[0]), t_Point(map, p[1]), t_Point(map, p[2])};
  if (world) {
    for (V3& v : c) v = t_ToWorld(map, v);
    *first = c[0];
    *second = c[1];
  } else {
    *first = c[1];
    *second = c[0];
  }
  *third = c[2];
}

// Library 0 serves the flag and parameter natives and library 1 the sound native, so one id is
// looked up in a different table depending on which native asks.
const COB_tt_GameMaterial_* pt_Material(const COB* map, u32 library, i32 id) {
  return COB::pt_SearchGameMaterial(map->mapst_GMatLib[library], static_cast<u32>(id));
}

// ---- Modifier arguments.

// The collision map a modifier argument names, null when it is none.
COB* po_Map(MDF* modifier) {
  // The order of the tests matters: u16_GetType is called only on a pointer that b_IsLiveCOB has
  // accepted, as a script may still hold a modifier that has since been destroyed. The type test
  // is what makes the downcast below valid.
  if (modifier == nullptr || !COB::b_IsLiveCOB(modifier) || modifier->u16_GetType() != COB::kEngineType) return nullptr;
  return static_cast<COB*>(modifier);
}

// The calling script: the receiver of the native's context, which owns what
// the native creates.
MDF* po_Caller() { return SCR_po_CurrentModifier(); }

// ---- "Not available".

// Reports, once per native, that the navigation operations are not there.
std::set<std::string>& Reported() {
  // A local static is built on first use, so a native may report at any time without depending on
  // the order in which the program's static objects are set up.
  static std::set<std::string> reported;
  return reported;
}
// insert().second is true only for a name not yet in the set, so a native called every frame
// prints one line, not one per frame. Clearing the set lets each native report once more.
void ReportNotAvailable(const char* native) {
  if (Reported().insert(native).second) CFG_Report("[COB] %s: navigation not available\n", native);
}
// The forwarded operation's answer, or the native's failure value when the
// operation answered "not available".
template <class T>
T Answer(const char* native, T value, T failure) {
  // The forwarded call is written as the value argument, so it has finished before this body asks
  // whether it was available. Value and failure share one type T, which is why the natives cast
  // unsigned results to i32 at the call.
  if (!NAV_b_TakeNotAvailable()) return value;
  ReportNotAvailable(native);
  return failure;
}
// The same question as Answer, for natives that have no single value to return or that must stop
// before a further operation. Natives that return nothing call it last, just for the report, and
// drop the result.
bool b_Available(const char* native) {
  if (!NAV_b_TakeNotAvailable()) return true;
  ReportNotAvailable(native);
  return false;
}

// A negative count becomes 0. Cast directly, -1 would turn into 4294967295 and pass for an
// enormous amount of room.
u32 u32_Max(i32 max) { return max > 0 ? static_cast<u32>(max) : 0u; }

// The entries a native may write to or read from a script array: at most
// the count the script gave, and never past the array's end when the script
// library knows where it lies.
template <class T>
u32 u32_Room(const T* array, i32 count) {
  // The smaller of the two limits wins: a script that passes 64 for an array with room for 10 gets
  // 10, and a count of -1 gives 0 whatever the array holds.
  return std::min(u32_Max(count), SCR_u32_ArrayRoom(array, static_cast<u32>(sizeof(T))));
}

// Layer, node, wall and path checks: each asks the navigation operation,
// which may answer "not available".
bool b_Layer(COB* map, i32 layer) {
  // A negative layer is refused without asking anything. Otherwise the count comes from a
  // navigation operation, so false can mean either a missing layer or a missing operation; callers
  // keep the result and consult b_Available before acting on it.
  if (layer < 0) return false;
  return static_cast<u32>(layer) < map->NavLayerCount();
}
// The node is looked up only in a layer that exists. As with b_Layer, a null answer has to be
// followed by the availability question to tell a missing node from a missing operation.
COB_tt_NavNode_* pt_Node(COB* map, i32 layer, i32 node) {
  if (!b_Layer(map, layer) || node < 0) return nullptr;
  return map->NavNodeGet(static_cast<u32>(layer), static_cast<u32>(node));
}
COB_tt_NavDynWall_* pt_Wall(COB* map, i32 layer, i32 wall) {
  if (!b_Layer(map, layer) || wall < 0) return nullptr;
  return map->NavDynWallGet(static_cast<u32>(layer), static_cast<u32>(wall));
}
// Paths are found through a static function of COB, so path natives need only the id and no map
// argument.
COB_tt_NavPath_* pt_Path(i32 path) { return path >= 0 ? COB::NavPathGet(static_cast<u32>(path)) : nullptr; }

// The zones of a map.
struct Zones {
  COB_tt_NavZone_* pt_Zones = nullptr;
  u32 u32_Count = 0;
};
// A null map asks no operation and gives an empty list.
Zones t_Zones(COB* map) {
  Zones z;
  if (map != nullptr) z.pt_Zones = map->NavZones(&z.u32_Count);
  // The count is forced to 0 whenever there is no array, so loops over the result need no null
  // test of their own.
  if (z.pt_Zones == nullptr) z.u32_Count = 0;
  return z;
}
// Returns the first zone with that id. The setters below instead change every zone carrying it.
// The 16-bit id is compared as an int, so -1 or a value above 65535 matches no zone.
COB_tt_NavZone_* pt_Zone(const Zones& z, i32 id) {
  for (u32 i = 0; i < z.u32_Count; ++i)
    if (z.pt_Zones[i].u16_Id == id) return &z.pt_Zones[i];
  return nullptr;
}
// Guards two uses of the group: the index into a zone's af32_Cost array and the bit chosen by
// SetCurrentGroup.
bool b_Group(i32 group) { return group >= 0 && static_cast<u32>(group) < COB_kNavZoneGroups; }
// Changes static state shared by all maps, and it stays changed after the calling native returns.
// The modulo keeps the shift below 32, beyond which it would be undefined. Group 5 selects bit
// 0x20, and group 37 would select the same one.
void SetCurrentGroup(i32 group) {
  COB::mu32_NavZoneGroupID = static_cast<u32>(group);
  COB::mu32_NavZoneForbiddenBit = 1u << (static_cast<u32>(group) % 32);
}
// Sets or clears the group's forbidden bit of one zone (-1: every zone).
void ForbiddenFlag(MDF* modifier, i32 group, i32 zone, bool set, const char* native) {
  // The group is made current before the map is looked at, so a valid group stays selected even
  // when the modifier is no collision map and no zone is changed.
  if (!b_Group(group)) return;
  SetCurrentGroup(group);
  const Zones z = t_Zones(po_Map(modifier));
  if (!b_Available(native)) return;
  for (u32 i = 0; i < z.u32_Count; ++i) {
    COB_tt_NavZone_& r = z.pt_Zones[i];
    if (zone != -1 && r.u16_Id != zone) continue;
    // Only the current group's bit is touched. With group 3 (bit 0x8), a mask of 0x1 becomes 0x9
    // when set and returns to 0x1 when cleared, so the other groups' bits survive.
    if (set)
      r.u32_ForbiddenMask |= COB::mu32_NavZoneForbiddenBit;
    else
      r.u32_ForbiddenMask &= ~COB::mu32_NavZoneForbiddenBit;
  }
}

// World positions of a script array, in the map's frame.
std::vector<V3> t_ToMapArray(const COB* map, const V3* positions, u32 n) {
  // A null array gives an empty vector whatever n says. Callers pass on the vector's own size and
  // data, so count and pointer agree. n must already be limited by u32_Room, as each of the n
  // entries is read.
  std::vector<V3> out;
  if (positions == nullptr) return out;
  out.reserve(n);
  for (u32 i = 0; i < n; ++i) out.push_back(t_ToMap(map, positions[i]));
  return out;
}

}  // namespace

void COB_ForgetNotAvailableReports() { Reported().clear(); }

// ---- Zone rules.

u32 COB_b_ZoneNameSet(COB_tt_NavZone_* zones, u32 count, i32 id, const char* name) {
  u32 found = 0;
  // strnlen must not be given a null pointer, so a null name is replaced before it is measured.
  const char* text = name != nullptr ? name : "";
  // Measuring stops one short of the field's size, which leaves the last byte for the terminator
  // and also keeps a name without a terminator from being read any further.
  const std::size_t length = strnlen(text, COB_kNavZoneNameSize - 1);
  for (u32 i = 0; i < count; ++i) {
    if (zones[i].u16_Id != id) continue;
    std::memcpy(zones[i].az_Name, text, length);
    // The terminator goes right after the copied text; bytes of a longer earlier name may remain
    // behind it and are not part of the string.
    zones[i].az_Name[length] = '\0';
    found = 1;
  }
  return found;
}

i32 COB_i32_ZoneNeighborGet(const COB_tt_NavZone_* zones, u32 count, i32 id, i32 max, i32* out) {
  const COB_tt_NavZone_* zone = nullptr;
  // The search ends at the first match through the loop condition, so with duplicate ids the
  // earliest zone supplies the neighbours.
  for (u32 i = 0; i < count && zone == nullptr; ++i)
    if (zones[i].u16_Id == id) zone = &zones[i];
  if (zone == nullptr) return -1;
  // The count is clamped here too, because this function is public and can be called without the
  // u32_Room limit that NAV_ZoneNeighborGet_C applies.
  const u32 room = u32_Max(max);
  u32 written = 0;
  // Stops at whichever ends first, the neighbours or the room: five neighbours with max 3 give 3,
  // and max -2 gives 0. A null out also gives 0, which stays distinct from the -1 for an absent
  // zone.
  for (u32 i = 0; i < zone->u16_NeighbourNb && written < room && out != nullptr; ++i)
    out[written++] = zone->pu16_Neighbours[i];
  return static_cast<i32>(written);
}

// ---- Game materials and the collision mesh.

i32 COB_GMATGetCrossable_C(COB* map, i32 id) { return static_cast<i32>(pt_Material(map, 0, id)->u32_Flags); }
i32 COB_GMATGetParam1_C(COB* map, i32 id) { return static_cast<i32>(pt_Material(map, 0, id)->u32_Param1); }
i32 COB_GMATGetParam2_C(COB* map, i32 id) { return static_cast<i32>(pt_Material(map, 0, id)->u32_Param2); }
i32 COB_GMATGetSound_C(COB* map, i32 id) { return static_cast<i32>(pt_Material(map, 1, id)->u32_Sound); }
i32 COB_TypeGet_C(COB* map) { return map->mu16_CobType; }
// Static, so the type applies to every map until it is set again; only the low 16 bits are kept.
void COB_RayCastTypeSet_C(i32 type) { COB::mu16_RayCastType = static_cast<u16>(type); }

// On a refused id the three outputs keep their old values, unlike the point natives further down,
// which write a zero vector.
void COB_TriGetVertices_C(COB* map, i32 triangle, V3* a, V3* b, V3* c) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return;
  *a = t_Corner(map, t, 0);
  *b = t_Corner(map, t, 1);
  *c = t_Corner(map, t, 2);
}

void COB_TriGetGlobalVertices_C(COB* map, i32 triangle, V3* a, V3* b, V3* c) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return;
  *a = t_ToWorld(map, t_Corner(map, t, 0));
  *b = t_ToWorld(map, t_Corner(map, t, 1));
  *c = t_ToWorld(map, t_Corner(map, t, 2));
}

// The return value counts the bordered edges, 0 to 3. A triangle with neighbours at entries 0 and
// 2 returns 2 and puts -1 in n1. A refused id also returns 0 but leaves the outputs untouched.
i32 COB_TriProximityGet_C(COB* map, i32 triangle, i32* n0, i32* n1, i32* n2) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return 0;
  K3D_geometric* mesh = map->mpo_Mesh;
  // The neighbour tables are built on first demand, so the first query on a mesh pays for them.
  // This has to come before pt_GetProximity, which reads them.
  if (!mesh->b_HasProximity()) mesh->ProximityComputeFast();
  const K3D_geometric_tt_Proximity_* p = mesh->pt_GetProximity(t.u32_Element, t.u32_Triangle);
  i32* const out[3] = {n0, n1, n2};
  i32 found = 0;
  for (u32 k = 0; k < 3; ++k) {
    // A missing record, a missing element and a missing triangle all count as an open edge, so the
    // "no" markers are never packed into an id.
    const bool none = p == nullptr || p->au16_Element[k] == K3D_geometric_tt_Proximity_::kNoElement ||
                      p->au32_Triangle[k] == K3D_geometric_tt_Proximity_::kNoTriangle;
    *out[k] = none ? -1 : i32_TriId(p->au16_Element[k], p->au32_Triangle[k]);
    if (!none) ++found;
  }
  return found;
}

void COB_TriSetParam_C(COB* map, i32 triangle, ViD_tt_Stock_* value) {
  Tri t;
  // The split indices are not used: b_Tri serves only as the check, and SetTriParam takes the
  // packed id. COB_TriGetParam_C works the same way.
  if (b_Tri(map, triangle, &t)) map->SetTriParam(static_cast<u32>(triangle), value);
}

i32 COB_TriGetParam_C(COB* map, i32 triangle, ViD_tt_Stock_* out) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return 0;
  return static_cast<i32>(map->GetTriParam(static_cast<u32>(triangle), out));
}

i32 COB_GeomElemNbGet_C(COB* map) {
  const K3D_geometric* mesh = po_Mesh(map);
  return mesh != nullptr ? static_cast<i32>(mesh->mo_Elements.size()) : 0;
}

i32 COB_GeomElemTriangleNbGet_C(COB* map, i32 element) {
  const K3D_geometric* mesh = po_Mesh(map);
  if (mesh == nullptr || element < 0 || static_cast<u32>(element) >= mesh->mo_Elements.size()) return 0;
  return static_cast<i32>(mesh->mo_Elements[static_cast<u32>(element)].u32_GetTriangleCount());
}

// The index counts through the points of the whole mesh and is not a packed triangle id. Out is
// written in every case; an index out of range gives the zero vector.
void COB_PointPosGet_C(COB* map, i32 point, V3* out) {
  const K3D_geometric* mesh = po_Mesh(map);
  *out = mesh != nullptr && point >= 0 && static_cast<u32>(point) < mesh->mo_Points.size()
             ? mesh->mo_Points[static_cast<u32>(point)]
             : V3{};
}

void COB_PointPosGlobalGet_C(COB* map, i32 point, V3* out) {
  // The zero vector for a bad index is not transformed, so a failure reads as the world origin and
  // not as the owner's position.
  const K3D_geometric* mesh = po_Mesh(map);
  *out = mesh != nullptr && point >= 0 && static_cast<u32>(point) < mesh->mo_Points.size()
             ? t_ToWorld(map, mesh->mo_Points[static_cast<u32>(point)])
             : V3{};
}

// ---- Navigation mesh queries.

i32 COB_NavShortPath_C(COB* map, i32* out, i32 max, i32 start, V3* from, i32 end, V3* to) {
  Tri a, b;
  // Both ids are checked before any navigation operation is asked, so a bad id answers -1 without
  // a "not available" report.
  if (!b_Tri(map, start, &a) || !b_Tri(map, end, &b)) return -1;
  // Scripts give world positions while the search works on the mesh, so both ends are brought into
  // the map's frame first.
  const V3 s = t_ToMap(map, *from), e = t_ToMap(map, *to);
  const u32 n = map->u32_NavShortWay(out, u32_Room(out, max), start, &s, end, &e);
  return Answer(__func__, static_cast<i32>(n), -1);
}

i32 COB_NavShortPathToValidPos_C(COB* map, i32* out, i32 max, i32 triangle, V3* position) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return -1;
  const V3 p = t_ToMap(map, *position);
  return Answer(__func__, static_cast<i32>(map->u32_NavShortWayToValidPos(out, u32_Room(out, max), triangle, &p)), -1);
}

i32 COB_NavHidePosGet_C(COB* map, i32* out, i32 max, i32 triangle, V3* point, i32 n, V3* positions,
                        SCR_tt_Signal_* signal) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return 0;
  const V3 p = t_ToMap(map, *point);
  // The converted copies have to outlive the call below, which receives a pointer into this
  // vector. Its size, already cut to the script array's room, is the count that goes with it.
  const std::vector<V3> local = t_ToMapArray(map, positions, u32_Room(positions, n));
  const u32 r = map->u32_NavHidePosGet(out, u32_Room(out, max), triangle, &p, static_cast<u32>(local.size()),
                                       local.data(), signal);
  return Answer(__func__, static_cast<i32>(r), 0);
}

i32 COB_NavSpawnPosGet_C(COB* map, i32 mode, V3* position, SCR_tt_Signal_* signal) {
  // There is no triangle id to check here, so the mesh test alone guards the call; it covers a
  // null map as well.
  if (po_Mesh(map) == nullptr) return 0;
  const V3 p = t_ToMap(map, *position);
  return Answer(__func__, static_cast<i32>(map->NavSpawnPosGet(static_cast<u32>(mode), &p, signal)), 0);
}

void COB_NavEdgeVerticesGet_C(COB* map, i32 a, i32 b, V3* first, V3* second, V3* third) {
  EdgeVertices(map, a, b, first, second, third, false);
}

void COB_NavEdgeGlobalVerticesGet_C(COB* map, i32 a, i32 b, V3* first, V3* second, V3* third) {
  EdgeVertices(map, a, b, first, second, third, true);
}

// The position is used as given, in the map's frame; the Global variant below is the one that
// converts. Out is cleared before the position is read, so the two must be different vectors.
void COB_NavNodeNearestPosGet_C(COB* map, i32 triangle, V3* position, V3* out) {
  *out = V3{};
  Tri t;
  if (!b_Tri(map, triangle, &t)) return;
  // The operation writes to a local, so whatever it leaves there when not available does not reach
  // out.
  V3 r{};
  map->NavComputePosTri2(t.u32_Element, t.u32_Triangle, position, &r);
  *out = Answer(__func__, r, V3{});
}

void COB_NavNodeGlobalNearestPosGet_C(COB* map, i32 triangle, V3* position, V3* out) {
  *out = V3{};
  Tri t;
  if (!b_Tri(map, triangle, &t)) return;
  const V3 p = t_ToMap(map, *position);
  V3 r{};
  map->NavComputePosTri2(t.u32_Element, t.u32_Triangle, &p, &r);
  // Only an available answer is taken to the world; otherwise out keeps the zero vector written at
  // the start.
  if (b_Available(__func__)) *out = t_ToWorld(map, r);
}

void COB_NavNodeNormalGet_C(COB* map, i32 triangle, V3* out) {
  *out = V3{};
  Tri t;
  if (!b_Tri(map, triangle, &t)) return;
  const K3D_geometric_tt_ElementIT_& e = map->mpo_Mesh->mo_Elements[t.u32_Element];
  // b_Tri checked the triangle against the triangle count, but the normals are a separate array
  // that may be shorter or empty. In that case the zero vector written above stands.
  if (t.u32_Triangle >= e.mo_FaceNormals.size()) return;
  *out = t_TurnToWorld(map, e.mo_FaceNormals[t.u32_Triangle]);
}

i32 COB_NavNodeGmatIDGet_C(COB* map, i32 triangle) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return 0;
  return map->mpo_Mesh->GMatID(0, t.u32_Element, t.u32_Triangle);
}

i32 COB_NeighborNodeIndexGet_C(COB* map, i32 a, i32 b) {
  Tri ta, tb;
  if (!b_Tri(map, a, &ta) || !b_Tri(map, b, &tb)) return -1;
  return static_cast<i32>(map->NeighborNodeIndexGet(ta.u32_Element, ta.u32_Triangle, tb.u32_Element, tb.u32_Triangle));
}

i32 COB_FollowGroundRayCast_C(COB* map, V3* from, i32* triangle, V3* to, i32* out) {
  // From and to are handed on as they are; no change of frame happens here.
  if (po_Mesh(map) == nullptr) return 0;
  return Answer(__func__, static_cast<i32>(map->FollowGroundRayCast(from, triangle, to, out)), 0);
}

void COB_FollowGroundRayCastFlagSet_C(i32 set, i32 clear) {
  // Setting comes before clearing, so a bit named in both masks ends up clear. From 0x1, with set
  // 0x6 and clear 0x2, the flag becomes 0x5.
  COB::mu32_FollowGroundRayCastFlag =
      (COB::mu32_FollowGroundRayCastFlag | static_cast<u32>(set)) & ~static_cast<u32>(clear);
}

void COB_NavRoutingDataCompute_C(COB* map) {
  if (po_Mesh(map) == nullptr) return;
  map->NavRoutingDataCompute(0);
  b_Available(__func__);
}

i32 COB_NavRoutingNextNodeGet_C(COB* map, i32 from, i32 to, i32* next) {
  Tri a, b;
  if (!b_Tri(map, from, &a) || !b_Tri(map, to, &b)) return 0;
  return Answer(__func__, static_cast<i32>(map->NavRoutingNextNodeGet(from, to, next)), 0);
}

namespace {
// The uncrossable bits of an edge, or failure when an id is not a triangle
// or the operation is not available.
bool b_Uncrossable(COB* map, i32 a, i32 b, i32 edge, i32 mask, u32* bits, const char* native) {
  // Bits is written before availability is known, so callers may use it only when this returns
  // true. The native's name is passed in because __func__ in here would report the helper.
  Tri ta, tb;
  if (!b_Tri(map, a, &ta) || !b_Tri(map, b, &tb)) return false;
  *bits = map->NavEdgeUncrossableBitGet(ta.u32_Element, ta.u32_Triangle, tb.u32_Element, tb.u32_Triangle,
                                        static_cast<u32>(edge), static_cast<u32>(mask));
  return b_Available(native);
}
}  // namespace

i32 COB_NavEdgeCrossable_C(COB* map, i32 a, i32 b, i32 edge) {
  u32 bits = 0;
  // Mask -1 asks for all 32 bits, and the edge is crossable only when none comes back. A bad id or
  // a missing operation answers 0, so an unknown edge counts as closed.
  if (!b_Uncrossable(map, a, b, edge, -1, &bits, __func__)) return 0;
  return bits == 0 ? 1 : 0;
}

i32 COB_NavEdgeUncrossableBitGet_C(COB* map, i32 a, i32 b, i32 edge, i32 mask) {
  u32 bits = 0;
  if (!b_Uncrossable(map, a, b, edge, mask, &bits, __func__)) return -1;
  return static_cast<i32>(bits);
}

void COB_NavNodeInfoSet_C(COB* map, i32 triangle, i32 filterBits, i32 pondBits, MDF* modifier, i32 value1, i32 value2,
                          f32 value3) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return;
  // Node information is kept by the mesh itself, so this native and the four after it ask no
  // navigation operation and make no "not available" report.
  map->mpo_Mesh->ProximityNavNodeInfoSet(t.u32_Element, t.u32_Triangle, static_cast<u32>(filterBits),
                                         static_cast<u32>(pondBits), modifier, static_cast<u32>(value1),
                                         static_cast<u32>(value2), value3);
}

void COB_NavNodeInfoDel_C(COB* map, i32 triangle) {
  Tri t;
  if (b_Tri(map, triangle, &t)) map->mpo_Mesh->ProximityNavNodeInfoDel(t.u32_Element, t.u32_Triangle);
}

MDF* COB_NavNodeMdfGet_C(COB* map, i32 triangle) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return nullptr;
  return static_cast<MDF*>(map->mpo_Mesh->ProximityNavNodeMdfGet(t.u32_Element, t.u32_Triangle));
}

i32 COB_NavNodeFilterBitGet_C(COB* map, i32 triangle) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return 0;
  return static_cast<i32>(map->mpo_Mesh->ProximityNavNodeFilterBitGet(t.u32_Element, t.u32_Triangle));
}

i32 COB_NavNodePondBitGet_C(COB* map, i32 triangle) {
  Tri t;
  if (!b_Tri(map, triangle, &t)) return 0;
  return static_cast<i32>(map->mpo_Mesh->ProximityNavNodePondBitGet(t.u32_Element, t.u32_Triangle));
}

// ---- Search parameters.

void NAV_PonderationSet_C(f32* groundWeights, f32* furtherWeights) {
  // 256 material weights and 32 bit weights: shorter arrays are refused.
  if (groundWeights == nullptr || furtherWeights == nullptr || u32_Room(groundWeights, 256) < 256 ||
      u32_Room(furtherWeights, 32) < 32) {
    // All or nothing: if either array is too short, neither set of weights changes.
    CFG_Report("%s: the weight arrays hold fewer than 256 and 32 values: weights left unchanged\n", __func__);
    return;
  }
  // The call passes no lengths, so it relies on the room checks above having been made.
  COB::NavPonderationSet(groundWeights, furtherWeights);
}
// The field holds the square: size 3 is stored as 9, and so is -3. mt_NavSearchParam is static, so
// this value and those of the setters below apply to all maps until set again.
void NAV_HorSizeSet_C(f32 size) { COB::mt_NavSearchParam.f32_HorSizeSq = size * size; }
void NAV_AngleSlopeSet_C(f32 angle) { COB::mt_NavSearchParam.f32_AngleSlope = angle; }
void NAV_FilterBitSet_C(i32 first, i32 second) {
  COB::mt_NavSearchParam.au32_FilterBits[0] = static_cast<u32>(first);
  COB::mt_NavSearchParam.au32_FilterBits[1] = static_cast<u32>(second);
}
void NAV_UncolIterationNbSet_C(i32 count) { COB::mt_NavSearchParam.i32_UncolIterationNb = count; }
void NAV_ShortWayFlagSet_C(i32 flag) { COB::mt_NavSearchParam.u32_ShortWayFlag = static_cast<u32>(flag); }
void NAV_JumpAngleSlopeSet_C(f32 angle) { COB::mt_NavSearchParam.f32_JumpAngleSlope = angle; }
void NAV_EdgeSizeSet_C(f32 size) { COB::mt_NavSearchParam.f32_EdgeSizeSq = size * size; }
void NAV_HideDynWallBitSet_C(i32 first, i32 second) {
  COB::mt_NavSearchParam.au32_HideDynWallBits[0] = static_cast<u32>(first);
  COB::mt_NavSearchParam.au32_HideDynWallBits[1] = static_cast<u32>(second);
}
void NAV_HideOffsetSet_C(f32 offset) { COB::mt_NavSearchParam.f32_HideOffset = offset; }
void NAV_AvoidanceCostSet_C(MDF* modifier, V3* position, f32 first, f32 second) {
  COB* map = po_Map(modifier);
  if (map == nullptr) return;
  // Stored in the frame of the map given here, though the parameter record is shared by all maps,
  // so the position is meaningful only to a search on this map. A refused modifier leaves the
  // previous position and costs in place.
  COB::mt_NavSearchParam.st_AvoidancePos = t_ToMap(map, *position);
  COB::mt_NavSearchParam.af32_Avoidance[0] = first;
  COB::mt_NavSearchParam.af32_Avoidance[1] = second;
}
void NAV_ZoneGroupIDSet_C(i32 group) { SetCurrentGroup(group); }

// ---- Layers, zones and walls.

i32 NAV_BuildData_C(MDF* modifier, f32 agentRadius) {
  COB* map = po_Map(modifier);
  if (map == nullptr) return 0;
  return Answer(__func__, static_cast<i32>(map->NavLayerBuild(agentRadius, 0xFFFF)), 0);
}

void NAV_DataRecompute_C(MDF*) {}

i32 NAV_LayerNbGet_C(MDF* modifier) {
  COB* map = po_Map(modifier);
  // 0 can mean no collision map, no navigation or simply no layers; only the second of these is
  // reported.
  if (map == nullptr) return 0;
  return Answer(__func__, static_cast<i32>(map->NavLayerCount()), 0);
}

i32 NAV_WallRayCast_C(MDF* modifier, i32 layer, V3* from, i32* triangle, V3* to, i32 flags) {
  COB* map = po_Map(modifier);
  if (map == nullptr) return 0;
  const bool layerOk = b_Layer(map, layer);
  // Availability is asked first on purpose. A missing operation also makes the layer check fail,
  // and testing layerOk first would return without the report. The other layer natives keep the
  // same order.
  if (!b_Available(__func__) || !layerOk) return 0;
  const u32 r = map->NavWallRayCast3(static_cast<u32>(layer), from, triangle, to, static_cast<u32>(flags));
  // The ray cast is a second operation after the layer count, so it gets its own availability
  // check.
  return Answer(__func__, static_cast<i32>(r), 0);
}

void NAV_WallRayCast_PosGet_C(V3* out) {
  // Reads the ray state held in COB's statics, so it is useful only after a ray cast. The map may
  // have been destroyed since, hence the live test. The end position is turned into metres before
  // the owner's transform is applied.
  COB* map = COB::mpo_Ray_Cob;
  *out = map != nullptr && COB::b_IsLiveCOB(map) ? t_ToWorld(map, COB_t_NavMetres(COB::mt_Ray_End_Pos)) : V3{};
}

i32 NAV_ReachableNodeListGet_C(MDF* modifier, i32 layer, i32 max, i32* out, V3* position, i32 mode) {
  COB* map = po_Map(modifier);
  if (map == nullptr) return 0;
  const bool layerOk = b_Layer(map, layer);
  if (!b_Available(__func__) || !layerOk) return 0;
  const V3 p = t_ToMap(map, *position);
  const u32 r =
      map->NavBuildReachableNodeList(static_cast<u32>(layer), static_cast<u32>(mode), &p, u32_Room(out, max), out);
  return Answer(__func__, static_cast<i32>(r), 0);
}

i32 NAV_PosInfoGet_C(MDF* modifier, V3* position, f32 height, i32* triangle, V3* out) {
  COB* map = po_Map(modifier);
  if (map == nullptr || po_Mesh(map) == nullptr) return 0;
  const V3 p = t_ToMap(map, *position);
  // The position goes in converted to the map's frame, but out is filled by the operation and is
  // not taken back to the world here.
  return Answer(__func__, static_cast<i32>(map->NavTriGet(&p, height, triangle, out)), 0);
}

i32 NAV_TriangleZoneGet_C(MDF* modifier, i32 triangle) {
  COB* map = po_Map(modifier);
  Tri t;
  // b_Tri also refuses a null map, so po_Map's result needs no test of its own.
  if (!b_Tri(map, triangle, &t)) return -1;
  // Index 1 selects the zone id of the triangle, where COB_NavNodeGmatIDGet_C reads index 0 for
  // its material.
  return map->mpo_Mesh->GMatID(1, t.u32_Element, t.u32_Triangle);
}

i32 NAV_ZoneNeighborNbGet_C(MDF* modifier, i32 zone) {
  const Zones z = t_Zones(po_Map(modifier));
  // Asked before the lookup, so that an empty list due to missing navigation is reported and not
  // mistaken for an unknown zone. A zone that exists without neighbours answers 0, not -1.
  if (!b_Available(__func__)) return -1;
  const COB_tt_NavZone_* r = pt_Zone(z, zone);
  return r != nullptr ? static_cast<i32>(r->u16_NeighbourNb) : -1;
}

i32 NAV_ZoneNeighborGet_C(MDF* modifier, i32 zone, i32 max, i32* out) {
  const Zones z = t_Zones(po_Map(modifier));
  if (!b_Available(__func__)) return -1;
  return COB_i32_ZoneNeighborGet(z.pt_Zones, z.u32_Count, zone, static_cast<i32>(u32_Room(out, max)), out);
}

void NAV_ZoneNameSet_C(MDF* modifier, i32 zone, char* name) {
  const Zones z = t_Zones(po_Map(modifier));
  if (b_Available(__func__)) COB_b_ZoneNameSet(z.pt_Zones, z.u32_Count, zone, name);
}

// Returns a pointer into the zone record, not a copy: a later NAV_ZoneNameSet_C changes the text
// behind it, and it is valid only as long as the map's zone array is.
char* NAV_ZoneNameGet_C(MDF* modifier, i32 zone) {
  const Zones z = t_Zones(po_Map(modifier));
  if (!b_Available(__func__)) return nullptr;
  COB_tt_NavZone_* r = pt_Zone(z, zone);
  return r != nullptr ? r->az_Name : nullptr;
}

void NAV_ZoneForbiddenFlagReset_C(MDF* modifier, i32 group, i32 zone) {
  ForbiddenFlag(modifier, group, zone, false, __func__);
}
void NAV_ZoneForbiddenFlagSet_C(MDF* modifier, i32 group, i32 zone) {
  ForbiddenFlag(modifier, group, zone, true, __func__);
}

// Every failure answers 1, so a zone that cannot be read counts as forbidden. Like the setters,
// this read also makes the group current.
i32 NAV_ZoneForbiddenFlagGet_C(MDF* modifier, i32 group, i32 zone) {
  if (!b_Group(group)) return 1;
  SetCurrentGroup(group);
  const Zones z = t_Zones(po_Map(modifier));
  if (!b_Available(__func__)) return 1;
  const COB_tt_NavZone_* r = pt_Zone(z, zone);
  // The raw bit is returned, not 0 or 1: group 4 gives 16, and bit 31 comes out negative. Callers
  // should compare with 0.
  return r != nullptr ? static_cast<i32>(r->u32_ForbiddenMask & COB::mu32_NavZoneForbiddenBit) : 1;
}

void NAV_ZoneCostSet_C(MDF* modifier, i32 group, i32 zone, f32 cost) {
  if (!b_Group(group)) return;
  SetCurrentGroup(group);
  const Zones z = t_Zones(po_Map(modifier));
  if (!b_Available(__func__)) return;
  // As with the forbidden flags, -1 addresses all zones, and otherwise each zone with the id is
  // changed. The group was checked above, which keeps the index inside af32_Cost.
  for (u32 i = 0; i < z.u32_Count; ++i)
    if (zone == -1 || z.pt_Zones[i].u16_Id == zone) z.pt_Zones[i].af32_Cost[group] = cost;
}

f32 NAV_ZoneCostGet_C(MDF* modifier, i32 group, i32 zone) {
  // Unlike the cost setter and the forbidden flag natives, this read leaves the current group as
  // it was.
  if (!b_Group(group)) return -1.0f;
  const Zones z = t_Zones(po_Map(modifier));
  if (!b_Available(__func__)) return -1.0f;
  const COB_tt_NavZone_* r = pt_Zone(z, zone);
  return r != nullptr ? r->af32_Cost[group] : -1.0f;
}

i32 NAV_DynObjectAdd_C(MDF* modifier, i32 layer, OBJ* object, V3* a, V3* b, f32 size, i32 flags, i32 bits, MDF* owner) {
  COB* map = po_Map(modifier);
  if (map == nullptr) return -1;
  const bool layerOk = b_Layer(map, layer);
  if (!b_Available(__func__) || !layerOk) return -1;
  const u32 wall = map->NavDynWallAdd(static_cast<u32>(layer), object, a, b, size, static_cast<u32>(flags),
                                      static_cast<u32>(bits), owner);
  return Answer(__func__, static_cast<i32>(wall), -1);
}

namespace {
// The wall a native names, null (and the report made) when the map, the
// layer or the wall is not there.
COB_tt_NavDynWall_* pt_WallOf(MDF* modifier, i32 layer, i32 wall, const char* native, COB** map) {
  *map = po_Map(modifier);
  // A modifier that is no collision map ends here without a report, since no operation was asked.
  // The caller's map pointer has been written by then in either case, so callers may declare it
  // without a value.
  if (*map == nullptr) return nullptr;
  COB_tt_NavDynWall_* w = pt_Wall(*map, layer, wall);
  return b_Available(native) ? w : nullptr;
}
}  // namespace

void NAV_DynWallDel_C(MDF* modifier, i32 layer, i32 wall) {
  COB* map;
  // The lookup only proves that the wall exists. The deletion is a separate operation, which is
  // why availability is asked again after it.
  if (pt_WallOf(modifier, layer, wall, __func__, &map) == nullptr) return;
  map->NavDynWallDel(static_cast<u32>(layer), static_cast<u32>(wall));
  b_Available(__func__);
}

MDF* NAV_DynWallMdfGet_C(MDF* modifier, i32 layer, i32 wall) {
  COB* map;
  const COB_tt_NavDynWall_* w = pt_WallOf(modifier, layer, wall, __func__, &map);
  return w != nullptr ? w->po_Owner : nullptr;
}

void NAV_DynWallBitSet_C(MDF* modifier, i32 layer, i32 wall, i32 set, i32 clear) {
  COB* map;
  if (pt_WallOf(modifier, layer, wall, __func__, &map) == nullptr) return;
  map->NavDynWallBitSet(static_cast<u32>(layer), static_cast<u32>(wall), static_cast<u32>(set),
                        static_cast<u32>(clear));
  b_Available(__func__);
}

void NAV_DynWallFlagSet_C(MDF* modifier, i32 layer, i32 wall, i32 set, i32 clear) {
  COB* map;
  if (pt_WallOf(modifier, layer, wall, __func__, &map) == nullptr) return;
  map->NavDynWallFlagSet(static_cast<u32>(layer), static_cast<u32>(wall), static_cast<u32>(set),
                         static_cast<u32>(clear));
  b_Available(__func__);
}

i32 NAV_DynWallFlagGet_C(MDF* modifier, i32 layer, i32 wall) {
  COB* map;
  const COB_tt_NavDynWall_* w = pt_WallOf(modifier, layer, wall, __func__, &map);
  // 0 stands both for a wall without flags and for a wall that is not there.
  return w != nullptr ? static_cast<i32>(w->u32_Flags) : 0;
}

i32 NAV_DynWallBitGet_C(MDF* modifier, i32 layer, i32 wall) {
  COB* map;
  const COB_tt_NavDynWall_* w = pt_WallOf(modifier, layer, wall, __func__, &map);
  return w != nullptr ? static_cast<i32>(w->u32_FilterBits) : 0;
}

namespace {
// The shared body of the two activity natives. They pass their own __func__ so that a report names
// the native the script called.
void WallFlag(MDF* modifier, i32 layer, i32 wall, u32 set, u32 clear, const char* native) {
  COB* map;
  if (pt_WallOf(modifier, layer, wall, native, &map) == nullptr) return;
  map->NavDynWallFlagSet(static_cast<u32>(layer), static_cast<u32>(wall), set, clear);
  b_Available(native);
}
}  // namespace

void NAV_DynWallInactiveSet_C(MDF* modifier, i32 layer, i32 wall) {
  // Activity is stored negatively: this native sets the inactive bit and NAV_DynWallActiveSet_C
  // clears it, leaving the wall's other flags out of both masks.
  WallFlag(modifier, layer, wall, COB_kNavDynWallInactive, 0, __func__);
}
void NAV_DynWallActiveSet_C(MDF* modifier, i32 layer, i32 wall) {
  WallFlag(modifier, layer, wall, 0, COB_kNavDynWallInactive, __func__);
}

i32 NAV_DynWallActiveFlagGet_C(MDF* modifier, i32 layer, i32 wall) {
  COB* map;
  const COB_tt_NavDynWall_* w = pt_WallOf(modifier, layer, wall, __func__, &map);
  // A missing wall answers 0, just like an inactive one, so this cannot be used to test whether a
  // wall exists.
  return w != nullptr && (w->u32_Flags & COB_kNavDynWallInactive) == 0 ? 1 : 0;
}

// ---- Nodes, links and paths.

namespace {
// Both node natives end here with the same operation and differ only in the name they report. The
// position is passed on without a change of frame, and the calling script's modifier is handed
// over as the owner.
i32 NodeAdd(MDF* modifier, i32 layer, V3* position, f32 radius, const char* native) {
  COB* map = po_Map(modifier);
  if (map == nullptr) return -1;
  const bool layerOk = b_Layer(map, layer);
  if (!b_Available(native) || !layerOk) return -1;
  const u32 node = map->NavNodeExternalAdd(static_cast<u32>(layer), position, radius, po_Caller());
  return Answer(native, static_cast<i32>(node), -1);
}
// The node a native names, null (and the report made) when the map, the
// layer or the node is not there.
COB_tt_NavNode_* pt_NodeOf(MDF* modifier, i32 layer, i32 node, const char* native, COB** map) {
  *map = po_Map(modifier);
  if (*map == nullptr) return nullptr;
  COB_tt_NavNode_* n = pt_Node(*map, layer, node);
  return b_Available(native) ? n : nullptr;
}
i32 LinkAdd(MDF* modifier, i32 layer, i32 a, i32 b, i32 flags, f32 cost, const char* native) {
  COB* map = po_Map(modifier);
  if (map == nullptr) return -1;
  // Both ends must exist in the same layer. The second node is not looked up when the first is
  // missing.
  const bool ok = pt_Node(map, layer, a) != nullptr && pt_Node(map, layer, b) != nullptr;
  if (!b_Available(native) || !ok) return -1;
  const u32 link = map->NavLinkExternalAdd(static_cast<u32>(layer), static_cast<u32>(a), static_cast<u32>(b),
                                           static_cast<u32>(flags), cost, po_Caller());
  return Answer(native, static_cast<i32>(link), -1);
}
// The path slot a native names, null (and the report made) when there is
// none.
COB_tt_NavPath_* pt_PathOf(i32 path, const char* native) {
  COB_tt_NavPath_* p = pt_Path(path);
  // A negative id asked no operation, so p is already null and no report is due. For other ids, a
  // missing operation overrides whatever pointer came back.
  if (path >= 0 && !b_Available(native)) return nullptr;
  return p;
}
}  // namespace

i32 NAV_NodeAdd_C(MDF* modifier, i32 layer, V3* position, f32 radius) {
  return NodeAdd(modifier, layer, position, radius, __func__);
}
i32 NAV_ExternalNodeAdd_C(MDF* modifier, i32 layer, V3* position, f32 radius) {
  return NodeAdd(modifier, layer, position, radius, __func__);
}

void NAV_NodePosGet_C(MDF* modifier, i32 layer, i32 node, V3* out) {
  COB* map;
  // Nodes keep their positions in the navigation unit and the map's frame, so the value is turned
  // into metres first and into the world second. A missing node or position gives the zero vector.
  const COB_tt_NavNode_* n = pt_NodeOf(modifier, layer, node, __func__, &map);
  *out = n != nullptr && n->pst_Pos != nullptr ? t_ToWorld(map, COB_t_NavMetres(*n->pst_Pos)) : V3{};
}

MDF* NAV_NodeMdfGet_C(MDF* modifier, i32 layer, i32 node) {
  COB* map;
  const COB_tt_NavNode_* n = pt_NodeOf(modifier, layer, node, __func__, &map);
  return n != nullptr ? n->po_Owner : nullptr;
}

void NAV_NodeNormalsGet_C(MDF* modifier, i32 layer, i32 node, V3* first, V3* second) {
  COB* map;
  if (pt_NodeOf(modifier, layer, node, __func__, &map) == nullptr) return;
  // The normals go to locals first, so first and second keep their old values if the operation
  // turns out not to be available. They are directions, hence turned without translation.
  V3 a{}, b{};
  map->NavNodeNormalsGet(static_cast<u32>(layer), static_cast<u32>(node), &a, &b);
  if (!b_Available(__func__)) return;
  *first = t_TurnToWorld(map, a);
  *second = t_TurnToWorld(map, b);
}

i32 NAV_NodeIsValid_C(MDF* modifier, i32 layer, i32 node) {
  COB* map;
  const COB_tt_NavNode_* n = pt_NodeOf(modifier, layer, node, __func__, &map);
  if (n == nullptr) return 0;
  const u32 count = map->NavNodeCount(static_cast<u32>(layer));
  if (!b_Available(__func__)) return 0;
  // Finding a record is not enough: the index must also lie below the layer's node count and the
  // invalid flag must be clear.
  return static_cast<u32>(node) < count && (n->u32_Flags & COB_kNavNodeInvalid) == 0 ? 1 : 0;
}

i32 NAV_NodeTriGet_C(MDF* modifier, i32 layer, i32 node) {
  COB* map;
  const COB_tt_NavNode_* n = pt_NodeOf(modifier, layer, node, __func__, &map);
  return n != nullptr ? static_cast<i32>(n->u32_Triangle) : -1;
}

i32 NAV_ExternalNodeRealNodeGet_C(MDF* modifier, i32 layer, i32 node) {
  COB* map;
  if (pt_NodeOf(modifier, layer, node, __func__, &map) == nullptr) return -1;
  const u32 real = map->NavExternalNodeRealNodeGet(static_cast<u32>(layer), static_cast<u32>(node));
  return Answer(__func__, static_cast<i32>(real), -1);
}

i32 NAV_LinkAdd_C(MDF* modifier, i32 layer, i32 a, i32 b, i32 flags, f32 cost) {
  return LinkAdd(modifier, layer, a, b, flags, cost, __func__);
}
i32 NAV_ExternalLinkAdd_C(MDF* modifier, i32 layer, i32 a, i32 b, i32 flags, f32 cost) {
  return LinkAdd(modifier, layer, a, b, flags, cost, __func__);
}

void NAV_PathCompute_C(MDF* modifier, i32 layer, i32* path, i32 mode, V3* start, V3* end, f32 value) {
  COB* map = po_Map(modifier);
  if (map == nullptr) return;
  const bool layerOk = b_Layer(map, layer);
  if (!b_Available(__func__) || !layerOk) return;
  // The frame is changed before the unit, because the owner's matrix works in metres. With an
  // owner moved 2 m along x, a world x of 5 m becomes 3 m in the map and then 300 cm.
  const COB_tt_Vector3 s = COB_t_NavCentimetres(t_ToMap(map, *start)), e = COB_t_NavCentimetres(t_ToMap(map, *end));
  map->NavPathCompute(path, static_cast<u32>(layer), static_cast<u16>(mode), &s, &e, value, po_Caller(), 0);
  b_Available(__func__);
}

void NAV_HidePathCompute_C(MDF* modifier, i32 layer, i32* path, i32 mode, V3* point, f32 value, i32 n, V3* positions,
                           SCR_tt_Signal_* signal) {
  COB* map = po_Map(modifier);
  if (map == nullptr) return;
  const bool layerOk = b_Layer(map, layer);
  if (!b_Available(__func__) || !layerOk) return;
  // Only the point is turned into centimetres; the positions below are moved to the map's frame
  // but stay in metres.
  const COB_tt_Vector3 p = COB_t_NavCentimetres(t_ToMap(map, *point));
  const std::vector<V3> local = t_ToMapArray(map, positions, u32_Room(positions, n));
  map->NavPathHideCompute(path, static_cast<u32>(layer), static_cast<u16>(mode), &p, value,
                          static_cast<u32>(local.size()), local.data(), signal, po_Caller());
  b_Available(__func__);
}

f32 NAV_PathLengthGet_C(i32 path) {
  const COB_tt_NavPath_* p = pt_PathOf(path, __func__);
  // -1 marks a path that is not there, so a stored length of 0 can be told apart from a failure.
  return p != nullptr ? p->f32_Length : -1.0f;
}

i32 NAV_PathNodeGet_C(i32 path, i32* out) {
  if (pt_PathOf(path, __func__) == nullptr) return 0;
  return Answer(__func__, static_cast<i32>(COB::NavPathNodeGet(static_cast<u32>(path), out)), 0);
}

i32 NAV_PathFlagGet_C(i32 path) {
  const COB_tt_NavPath_* p = pt_PathOf(path, __func__);
  return p != nullptr ? static_cast<i32>(p->u32_Flags) : 0;
}

void NAV_PathDel_C(i32* path) {
  if (path == nullptr) return;
  // The range is checked before the cast to 16 bits: 65536 would otherwise become 0 and delete
  // path 0. The variable is then set to -1 in either case, so a second call with it deletes
  // nothing.
  if (*path >= 0 && *path <= 0xFFFF) COB::NavPathDel(static_cast<u16>(*path));
  *path = -1;
}

i32 NAV_PathDynWallIDGet_C(i32 path, i32 max, i32* out) {
  if (pt_PathOf(path, __func__) == nullptr) return 0;
  return Answer(__func__, static_cast<i32>(COB::NavPathDynWallIDGet(static_cast<u32>(path), u32_Room(out, max), out)),
                0);
}

void NAV_PathDBGColorSet_C(i32, u32) {}
void NAV_PathDBGNameSet_C(i32, char*) {}

i32 NAV_PathNextGmatChangePosGet_C(i32 path, i32 mode, f32 distance, i32* a, i32* b, i32* c, f32* d, V3* position) {
  if (pt_PathOf(path, __func__) == nullptr) return 0;
  const u32 r =
      COB::NavPathNextGmatChangePosGet(static_cast<u32>(path), static_cast<u32>(mode), distance, a, b, c, d, position);
  return Answer(__func__, static_cast<i32>(r), 0);
}

void NAV_PathNextNodeSkip_C(i32 path) {
  if (pt_PathOf(path, __func__) == nullptr) return;
  COB::NavPathNextNodeSkip(static_cast<u32>(path));
  b_Available(__func__);
}

i32 NAV_PathLayerGet_C(i32 path) {
  const COB_tt_NavPath_* p = pt_PathOf(path, __func__);
  // Failure is -1 because 0 is a valid layer. The two status natives below answer 0 for a missing
  // path instead.
  return p != nullptr ? p->u16_Layer : -1;
}

i32 NAV_PathStartPosStatusGet_C(i32 path) {
  const COB_tt_NavPath_* p = pt_PathOf(path, __func__);
  return p != nullptr ? static_cast<i32>(p->u32_StartPosStatus) : 0;
}

i32 NAV_PathDestPosStatusGet_C(i32 path) {
  const COB_tt_NavPath_* p = pt_PathOf(path, __func__);
  return p != nullptr ? static_cast<i32>(p->u32_DestPosStatus) : 0;
}

i32 NAV_PathLinkMdfGet_C(i32 path, i32 max, i32* out, u32* modifiers) {
  if (pt_PathOf(path, __func__) == nullptr) return 0;
  // A single count governs both arrays, so the smaller room is used: space for 10 ids and 6
  // modifiers allows 6 entries.
  const u32 r = COB::NavPathLinkMdfGet(static_cast<u32>(path), std::min(u32_Room(out, max), u32_Room(modifiers, max)),
                                       out, modifiers);
  return Answer(__func__, static_cast<i32>(r), 0);
}

MDF* NAV_PathCobGet_C(i32 path) {
  const COB_tt_NavPath_* p = pt_PathOf(path, __func__);
  return p != nullptr ? p->po_Map : nullptr;
}
