// The ray-cast, collision, search and mesh-reaper script functions. They
// pass their queries and results through three static records shared by
// every script: the scripts' ray cast, the mesh-reaper result and the
// mesh-reaper parameters (engine/records/vid_raycast.h).

#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/records/vid_raycast.h"
#include "engine/core/vid_engine.h"
#include "engine/vid_natives.h"
#include "modifiers/collision/cob_collision.h"
#include "script/scr_adapter.h"
#include "world/obj_object.h"

namespace {

// Runs the scripts' ray casts, collision tests, box searches and mesh-reaper walks. A cast leaves
// its result in a shared static record that the getters read later, so a script has to fetch what
// it needs before another cast replaces it. Casts, collision tests and searches clear the engine's
// filters when done, and a reaper walk puts its parameters back to their defaults, so both kinds
// of setting last for one query. Box searches keep their results and a cursor in the engine's
// ray-cast manager instead. The table at the end ties the functions to script ids and describes
// their receivers, results and arguments.
ViD_tt_RayCast& ScriptRay() { return VID_gst_ScriptRayCast; }
ViD_tt_RayCast& ReaperResult() { return VID_gst_MeshReaperResult; }
VID_tt_MeshReaperParams_& ReaperParams() { return VID_gst_MeshReaperParams; }

constexpr u32 kReaperParams = 5;  // integer and float parameters 0 to 4
// Types 5 and 6 lie past the two parameter arrays and have integer fields of their own.
constexpr i32 kParam5 = 5;
constexpr i32 kParam6 = 6;

// The ray normalised (a zero ray gives a zero direction).
MTH_tt_Vector3 Direction(const MTH_tt_Vector3& ray) {
  // The squares are summed in f64 because they can leave the f32 range: a component of 1e30
  // squares to 1e60. A ray of (3, 0, 4) has length 5 and gives (0.6, 0, 0.8).
  const f64 n = std::sqrt(static_cast<f64>(ray.x) * ray.x + static_cast<f64>(ray.y) * ray.y +
                          static_cast<f64>(ray.z) * ray.z);
  // Without this test the divisions below would be 0 / 0 and give NaN components.
  if (n == 0.0) return {};
  return {static_cast<f32>(ray.x / n), static_cast<f32>(ray.y / n), static_cast<f32>(ray.z / n)};
}

// Prepares the scripts' ray cast for a ray: the flags, the ray's length, the
// cache reset; the unit direction goes to *direction.
void PrepareCast(const MTH_tt_Vector3* ray, u32 flags, MTH_tt_Vector3* direction) {
  // The ray goes in unnormalised, since its length would be lost once it is a unit vector.
  ViD::InitRayCast(&ScriptRay(), flags, ray, 1);
  *direction = Direction(*ray);
}

void ClearFilters() {
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ClearFilter();
}

i32 i32_Node(const ViD_tt_RayCast& r) {
  // The element takes the low 8 bits and the triangle the bits above: element 3 and triangle 5
  // give 5 x 256 + 3 = 1283. An element above 255 loses its upper bits, and -1 becomes 0xFF. The
  // casts to u32 keep the shift off signed values.
  return static_cast<i32>((static_cast<u32>(r.i32_Element) & 0xFF) | static_cast<u32>(r.i32_Triangle) << 8);
}

// Word w of a game-material record (0 for a null record or a word past it).
u32 u32_MaterialWord(const void* record, u32 w) {
  if (record == nullptr || w >= COB_kGameMaterialWords) return 0;
  u32 value = 0;
  // Copies the bytes rather than reading through a u32 pointer, so the record needs no particular
  // type or alignment. Word 13 starts at byte 52.
  std::memcpy(&value, static_cast<const u8*>(record) + 4 * w, 4);
  return value;
}

// The hit's game-material records, when the scripts' ray cast hit a
// collision map.
bool b_HitCollisionMap() {
  const MDF* hit = ScriptRay().po_HitModifier;
  // The material pointers of the ray cast are read as game-material records only for a hit on this
  // modifier type; the callers below give 0 for other types.
  return hit != nullptr && hit->u16_GetType() == COB::kEngineType;
}

// The reaper walk from the receiver, then the parameters back to their
// defaults.
u32 u32_Reap(OBJ* receiver, MTH_tt_Vector3* dir1, MTH_tt_Vector3* dir2, i32 kind) {
  MTH_tt_Vector3 start{};
  // The walk gets a zero start vector; callers choose only the two directions and the kind.
  const u32 found = COB_u32_MeshReaperCast(receiver, &start, dir1, dir2, static_cast<u32>(kind));
  // Has to follow the walk, which would otherwise run on defaults instead of the script's
  // settings. The result is a separate record, so it can still be read afterwards.
  ViD::ReinitMeshReaperParams(&ReaperParams());
  return found;
}

// The sign is tested before the cast, and the valid types are 0 to 4. Callers index the parameter
// arrays with the type once this holds.
bool b_ParamType(i32 type) { return type >= 0 && static_cast<u32>(type) < kReaperParams; }

}  // namespace

// ---- Ray casts and their results.

MDF* RAY_CastWorld_C(MTH_tt_Vector3* origin, MTH_tt_Vector3* ray, u32 flags) {
  MTH_tt_Vector3 direction;
  PrepareCast(ray, flags, &direction);
  // The cast takes a non-const pointer, so it gets a copy and the caller's origin stays as it was.
  MTH_tt_Vector3 from = *origin;
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->b_RayCast(&from, &direction, &ScriptRay());
  // Runs after the cast so that a filter set by the script applies to this cast and not to the
  // next one.
  ClearFilters();
  return ScriptRay().po_HitModifier;
}

MDF* RAY_CastObject_C(OBJ* receiver, MTH_tt_Vector3* origin, MTH_tt_Vector3* ray, u32 flags) {
  MTH_tt_Vector3 direction;
  PrepareCast(ray, flags, &direction);
  MTH_tt_Vector3 from = *origin;
  // Tests this one object instead of the whole world; the receiver must not be null. The result
  // goes into the same record as a world cast, so the same getters serve both.
  receiver->b_RayCast(&from, &direction, &ScriptRay());
  ClearFilters();
  return ScriptRay().po_HitModifier;
}

// The script row declares a Vec result, which reaches the native as the out pointer. The position
// is that of the latest world or object cast, not of a reaper walk.
void RAY_PosGet_C(MTH_tt_Vector3* out) { *out = ScriptRay().st_HitPosition; }
void RAY_NormalGet_C(MTH_tt_Vector3* out) { *out = ScriptRay().st_HitNormal; }
i32 RAY_ElementGet_C() { return ScriptRay().i32_Element; }
i32 RAY_TriangleGet_C() { return ScriptRay().i32_Triangle; }
i32 RAY_ShapeGet_C() { return ScriptRay().i32_Shape; }
i32 RAY_MatIdGet_C() { return ScriptRay().i32_MaterialId; }
i32 RAY_NodeGet_C() { return i32_Node(ScriptRay()); }

i32 RAY_GMat_Geti_C(i32 index) {
  const ViD_tt_RayCast& r = ScriptRay();
  if (r.po_HitModifier == nullptr) return 0;
  // The material id is in the ray-cast record itself, so it is answered before the collision-map
  // test and works for a hit on another modifier type too.
  if (index == 6) return r.i32_MaterialId;
  if (!b_HitCollisionMap()) return 0;
  const void* first = r.p_MaterialContext;
  const void* second = r.p_MaterialContext2;
  u32 value = 0;
  // Script indices do not follow the word order of the records. Indices 0, 1 and 3 to 5 read the
  // first record, 2 and 7 to 9 the second; an index outside 0 to 9 leaves the value at 0.
  switch (index) {
    case 0: value = u32_MaterialWord(first, 0); break;
    case 1: value = u32_MaterialWord(first, 13); break;
    case 2: value = u32_MaterialWord(second, 1); break;
    case 3:
    case 4:
    // Indices 3, 4 and 5 read words 2, 3 and 4.
    case 5: value = u32_MaterialWord(first, static_cast<u32>(index) - 1); break;
    case 7: value = u32_MaterialWord(second, 0); break;
    case 8:
    // Indices 8 and 9 read words 2 and 3 of the second record.
    case 9: value = u32_MaterialWord(second, static_cast<u32>(index) - 6); break;
    default: break;
  }
  return static_cast<i32>(value);
}

f32 RAY_GMat_Getf_C(i32 index) {
  if (ScriptRay().po_HitModifier == nullptr || !b_HitCollisionMap() || index < 0 || index > 4) return 0.0f;
  // Indices 0 to 4 read words 5 to 9 of the first record, just after the integer words 2 to 4.
  const u32 bits = u32_MaterialWord(ScriptRay().p_MaterialContext, 5 + static_cast<u32>(index));
  f32 value;
  // Reinterprets the bits instead of converting the number: 0x3F800000 comes out as 1.0, not as
  // 1065353216.0.
  std::memcpy(&value, &bits, 4);
  return value;
}

// ---- Collision queries and the box search.

i32 COL_TriangleIntersect_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c) {
  // The answer is kept in a local so that the filters can be cleared before returning. Without an
  // engine the answer is 0, the same as for no hit.
  const i32 hit = ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->i_CollisionAgainstTriangle(a, b, c) : 0;
  ClearFilters();
  return hit;
}

i32 COL_SphereIntersect_C(MTH_tt_Vector3* centre, f32 radius) {
  const i32 hit = ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->i_CollisionAgainstSphere(centre, radius) : 0;
  ClearFilters();
  return hit;
}

i32 COL_BoxIntersect_C(MTH_tt_Vector3* min, MTH_tt_Vector3* max) {
  const i32 hit = ViD_gpo_Engine != nullptr ? ViD_gpo_Engine->i_CollisionAgainstBox(min, max) : 0;
  ClearFilters();
  return hit;
}

void FIND_SearchAABB_C(MTH_tt_Vector3* min, MTH_tt_Vector3* max) {
  // Returns nothing itself: the objects found stay in the manager's result list, which
  // FIND_FirstGet_C and FIND_NextGet_C walk.
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->SearchAABB(min, max);
  ClearFilters();
}

OBJ* FIND_FirstGet_C() {
  if (ViD_gpo_Engine == nullptr) return nullptr;
  VID_RayCastManager& m = ViD_gpo_Engine->mo_RayCastManager;
  // Rewinds the cursor, so a script can walk the same results again without a new search.
  m.mu32_SearchCursor = 0;
  return m.mo_SearchResults.u32_GetCount() != 0 ? m.mo_SearchResults[0] : nullptr;
}

OBJ* FIND_NextGet_C() {
  if (ViD_gpo_Engine == nullptr) return nullptr;
  VID_RayCastManager& m = ViD_gpo_Engine->mo_RayCastManager;
  const u32 count = m.mo_SearchResults.u32_GetCount();
  // The cursor stops at the count, so further calls keep giving null.
  const u32 next = m.mu32_SearchCursor + 1;
  // With three results, FIND_FirstGet_C gives result 0, the next calls give 1 and 2, and the one
  // after that gives null and leaves the cursor at 3. The step comes before the read, so result 0
  // is left to FIND_FirstGet_C.
  if (next >= count) {
    m.mu32_SearchCursor = count;
    return nullptr;
  }
  m.mu32_SearchCursor = next;
  return m.mo_SearchResults[next];
}

void COB_SetRaycastSensitive_C(COB* receiver, i32 sensitive, i32 second) {
  // A reference, so the assignments below change the receiver's own control word.
  u32& control = receiver->mu32_Control;
  if (sensitive == 0) {
    // Chooses among three states: off, on, or neither bit set. Setting one bit clears the other,
    // so the two are not left set together.
    control = (control & ~COB_kControlRayCastOn) | COB_kControlRayCastOff;
  } else if (second != 0) {
    control = (control & ~COB_kControlRayCastOff) | COB_kControlRayCastOn;
  } else {
    // Sensitive without the second argument forces nothing: both bits are cleared.
    control &= ~(COB_kControlRayCastOff | COB_kControlRayCastOn);
  }
}

// ---- Mesh reaper.

i32 RAY_ReaperCast_C(OBJ* receiver, MTH_tt_Vector3* dir1, MTH_tt_Vector3* dir2, i32 kind) {
  return static_cast<i32>(u32_Reap(receiver, dir1, dir2, kind));
}

void RAY_MeshReaperCast_C(OBJ* receiver, MTH_tt_Vector3* dir1, MTH_tt_Vector3* dir2, i32 kind, MTH_tt_Vector3* out) {
  // The count found is dropped; the position is then copied from the result record whatever that
  // count was.
  u32_Reap(receiver, dir1, dir2, kind);
  *out = ReaperResult().st_HitPosition;
}

void RAY_MeshReaper_C(OBJ* receiver, MTH_tt_Vector3* dir1, MTH_tt_Vector3* dir2, i32 kind, f32 f0, f32 f1, i32 i4,
                      i32 i3, i32 i0, i32 i2, i32 i1, MTH_tt_Vector3* out) {
  VID_tt_MeshReaperParams_& p = ReaperParams();
  // Writes only the value halves of these entries. Their first members, float parameters 2 to 4
  // and parameters 5 and 6 keep what earlier setter calls gave them.
  p.ast_Float[0].f32_Value = f0;
  p.ast_Float[1].f32_Value = f1;
  // The integers arrive in the order 4, 3, 0, 2, 1, which the argument names follow; sorting the
  // parameters would change what scripts pass. They are stored as given, not reduced to 0 or 1.
  p.ast_Int[4].u32_Value = static_cast<u32>(i4);
  p.ast_Int[3].u32_Value = static_cast<u32>(i3);
  p.ast_Int[0].u32_Value = static_cast<u32>(i0);
  p.ast_Int[2].u32_Value = static_cast<u32>(i2);
  p.ast_Int[1].u32_Value = static_cast<u32>(i1);
  RAY_MeshReaperCast_C(receiver, dir1, dir2, kind, out);
}

void RAY_MeshReaperParamSetF_C(i32 type, f32 value) {
  // Sets the entry's first member to 1 along with the value; RAY_ReaperParamSetF_C lets the script
  // choose it. Other types are ignored.
  if (b_ParamType(type)) ReaperParams().ast_Float[type] = {1, value};
}

void RAY_MeshReaperParamSetI_C(i32 type, i32 value) {
  VID_tt_MeshReaperParams_& p = ReaperParams();
  // Types 0 to 4 hold a switch, so 7 is stored as 1, and the entry's first member is left alone.
  // Types 5 and 6 keep the full number.
  if (b_ParamType(type))
    p.ast_Int[type].u32_Value = value != 0 ? 1 : 0;
  else if (type == kParam5)
    p.i32_Param5 = value;
  else if (type == kParam6)
    p.i32_Param6 = value;
}

void RAY_ReaperParamSetF_C(i32 type, f32 value, i32 flag) {
  // The flag becomes the entry's first member, 0 or 1, and the float is stored even when the flag
  // is 0.
  if (b_ParamType(type)) ReaperParams().ast_Float[type] = {flag != 0 ? 1u : 0u, value};
}

void RAY_ReaperParamSetI_C(i32 type, i32 value, i32 flag) {
  VID_tt_MeshReaperParams_& p = ReaperParams();
  // Here both halves of the entry are written. The flag has no effect for types 5 and 6, which
  // have no such member.
  if (b_ParamType(type))
    p.ast_Int[type] = {flag != 0 ? 1u : 0u, value != 0 ? 1u : 0u};
  else if (type == kParam5)
    p.i32_Param5 = value;
  else if (type == kParam6)
    p.i32_Param6 = value;
}

void RAY_MeshReaperPosGet_C(MTH_tt_Vector3* out) { *out = ReaperResult().st_HitPosition; }
void RAY_MeshReaperNormalGet_C(MTH_tt_Vector3* out) { *out = ReaperResult().st_HitNormal; }
void RAY_MeshReaperNextNormalGet_C(MTH_tt_Vector3* out) {
  // The next normal is kept in the record's reserved words; the build stops if their size no
  // longer matches a vector, as the copy below would then be wrong.
  static_assert(sizeof(ReaperResult().au32_Reserved) == sizeof(MTH_tt_Vector3));
  std::memcpy(static_cast<void*>(out), ReaperResult().au32_Reserved, sizeof(MTH_tt_Vector3));
}
// The reaper's record carries the two edge points in its spare cache slots, A in slot 0 and B in
// slot 1.
i32 RAY_MeshReaperEdgePointAGet_C() { return ReaperResult().ai32_SpareCache[0]; }
i32 RAY_MeshReaperEdgePointBGet_C() { return ReaperResult().ai32_SpareCache[1]; }
i32 RAY_MeshReaperNodeGet_C() { return i32_Node(ReaperResult()); }

// ---- Rows.

namespace {

// clang-format off
const SCR_tt_NodeRow kRayRows[] = {
    //         id    owner   receiver      native                          result  arguments
    SCR_NATIVE(1700, GLOBAL, None,         RAY_CastWorld_C,                Ref,    Vec, Vec, U32),
    SCR_NATIVE(1701, GLOBAL, Obj,          RAY_CastObject_C,               Ref,    Vec, Vec, U32),
    SCR_NATIVE(1702, GLOBAL, None,         RAY_PosGet_C,                   Vec),
    SCR_NATIVE(1703, GLOBAL, None,         RAY_NormalGet_C,                Vec),
    SCR_NATIVE(1704, GLOBAL, None,         RAY_ElementGet_C,               I32),
    SCR_NATIVE(1705, GLOBAL, None,         RAY_GMat_Getf_C,                F32,    I32),
    SCR_NATIVE(1706, GLOBAL, None,         RAY_GMat_Geti_C,                I32,    I32),
    SCR_NATIVE(1707, GLOBAL, None,         RAY_TriangleGet_C,              I32),
    SCR_NATIVE(1708, GLOBAL, Obj,          RAY_MeshReaper_C,               Vec,    Vec, Vec, I32, F32, F32, I32, I32, I32, I32, I32),
    SCR_NATIVE(1709, GLOBAL, None,         RAY_NodeGet_C,                  I32),
    SCR_NATIVE(1710, GLOBAL, None,         RAY_ShapeGet_C,                 I32),
    SCR_NATIVE(1711, GLOBAL, Obj,          RAY_MeshReaperCast_C,           Vec,    Vec, Vec, I32),
    SCR_NATIVE(1712, GLOBAL, None,         RAY_MeshReaperParamSetF_C,      None,   I32, F32),
    SCR_NATIVE(1713, GLOBAL, None,         RAY_MeshReaperParamSetI_C,      None,   I32, I32),
    SCR_NATIVE(1714, GLOBAL, Obj,          RAY_ReaperCast_C,               I32,    Vec, Vec, I32),
    SCR_NATIVE(1715, GLOBAL, None,         RAY_ReaperParamSetF_C,          None,   I32, F32, I32),
    SCR_NATIVE(1716, GLOBAL, None,         RAY_ReaperParamSetI_C,          None,   I32, I32, I32),
    SCR_NATIVE(1717, GLOBAL, None,         RAY_MatIdGet_C,                 I32),
    SCR_NATIVE(1718, GLOBAL, None,         COL_TriangleIntersect_C,        I32,    Vec, Vec, Vec),
    SCR_NATIVE(1719, GLOBAL, None,         COL_SphereIntersect_C,          I32,    Vec, F32),
    SCR_NATIVE(1720, GLOBAL, None,         COL_BoxIntersect_C,             I32,    Vec, Vec),
    SCR_NATIVE(1721, GLOBAL, MdfOf<COB>,   COB_SetRaycastSensitive_C,      None,   I32, I32),
    SCR_NATIVE(1750, GLOBAL, None,         RAY_MeshReaperPosGet_C,         Vec),
    SCR_NATIVE(1751, GLOBAL, None,         RAY_MeshReaperNormalGet_C,      Vec),
    SCR_NATIVE(1752, GLOBAL, None,         RAY_MeshReaperNextNormalGet_C,  Vec),
    SCR_NATIVE(1753, GLOBAL, None,         RAY_MeshReaperEdgePointAGet_C,  I32),
    SCR_NATIVE(1754, GLOBAL, None,         RAY_MeshReaperEdgePointBGet_C,  I32),
    SCR_NATIVE(1755, GLOBAL, None,         RAY_MeshReaperNodeGet_C,        I32),
    SCR_NATIVE(1770, GLOBAL, None,         FIND_SearchAABB_C,              None,   Vec, Vec),
    SCR_NATIVE(1771, GLOBAL, None,         FIND_FirstGet_C,                Ref),
    SCR_NATIVE(1772, GLOBAL, None,         FIND_NextGet_C,                 Ref),
};
// clang-format on

}  // namespace

// The count is taken from the table, so a new row needs no other change. The table has static
// storage: callers may keep the pointer and must not free it.
const SCR_tt_NodeRow* ViD_pst_RayNativeRows(u32* count) {
  *count = static_cast<u32>(std::size(kRayRows));
  return kRayRows;
}
