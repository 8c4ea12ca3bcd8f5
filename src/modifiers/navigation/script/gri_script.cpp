/*
 * Gives scripts their access to the navigation grids: thin functions convert the script's signed
 * integers, hold array counts to the real array size and leave the grid work to GRI. Start-up
 * calls GRI_InstallScript, which stores a hook; once that hook runs, the table at the end ties ids
 * to these functions. A function that takes a grid uses it without a null test, while the others
 * that need one grid look it up from a position. Where that lookup finds nothing, the calls that
 * act on the grid return 0, give the zero vector or do nothing.
 */
#include "modifiers/navigation/script/gri_script.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/core/vid_engine.h"
#include "math/math_matrix44.h"
#include "modifiers/navigation/gri_grid.h"
#include "script/scr_adapter.h"
#include "script/scr_exec.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

// u32_GriRoom compares the result with a count of elements, so a replacement must answer in
// elements of elementSize, not in bytes.
u32 (*GRI_gpfn_ScriptArrayRoom)(const void* p, u32 elementSize) = &SCR_u32_ArrayRoom;

namespace {

using V3 = MTH_tt_Vector3;

// A count the script gives, held to the real length of its array when the
// scripts know it.
template <class T>
u32 u32_GriRoom(const T* array, i32 count) {
  // A negative count becomes 0 before the cast; -1 would otherwise turn into 4294967295 and stop
  // limiting anything. A count of 10 on an array with room for 6 gives 6.
  return std::min(count > 0 ? static_cast<u32>(count) : 0u, GRI_gpfn_ScriptArrayRoom(array, static_cast<u32>(sizeof(T))));
}

u32 u32_GriNonNegative(i32 v) { return v > 0 ? static_cast<u32>(v) : 0u; }

}  // namespace

// The start and target grids may differ, and both are handed on. biasOff, ignored and mode are
// cast bit for bit, whereas a negative reach becomes 0. Without a grid at either end the result is
// 0 and way is left as it was.
i32 GRID_ShortWay_C(OBJ* object, V3* way, V3* from, V3* to, i32 biasOff, i32 ignored, f32 maxDistance, i32 reach,
                    i32 maxPoints, f32 radius, i32 mode) {
  GRI* start = GRI_po_GetBestGrid(from);
  GRI* target = GRI_po_GetBestGrid(to);
  if (start == nullptr || target == nullptr) return 0;
  return static_cast<i32>(GRI::u32_ShortWay(object, start, target, from, to, way, static_cast<u32>(biasOff),
                                            static_cast<u32>(ignored), maxDistance, u32_GriNonNegative(reach),
                                            u32_GriRoom(way, maxPoints), radius, static_cast<u32>(mode)));
}

i32 GRID_SmoothWay_C(V3* way, i32 count, i32) {
  const u32 n = u32_GriRoom(way, count);
  // Must come before the lookups: with n at 0, way[0] need not exist and n - 1 would wrap round.
  if (n == 0) return 0;
  GRI* g = GRI_po_GetBestGrid(&way[0]);
  // The last point needs a grid too, but the grid of the first point does the smoothing.
  if (g == nullptr || GRI_po_GetBestGrid(&way[n - 1]) == nullptr) return 0;
  return static_cast<i32>(g->u32_SmoothWay(way, n));
}

void GRID_ComputeDest_C(OBJ* object, V3* target, f32 maxDistance, V3* out) {
  *out = {0, 0, 0};
  GRI* g = GRI_po_GetBestGrid(target);
  if (g == nullptr) return;
  const V3 at = *object->pt_GetTranslation(1);
  const f32 vx = target->x - at.x, vy = target->y - at.y, vz = target->z - at.z;
  const f32 length = std::sqrt(vx * vx + vy * vy + vz * vz);
  // Written as a negated test so that a NaN length also leaves here, as does a zero length, which
  // could not be divided by.
  if (!(length > 0.0f)) return;
  // The share of the way to the target to travel; maxDistance 0 stands for a step of one unit. For
  // a target 10 away, 0 gives 0.1, 4 gives 0.4 and 25 gives 1, the target itself.
  const f32 step = (maxDistance == 0.0f ? 1.0f : std::min(length, maxDistance)) / length;
  V3 p{at.x + vx * step, at.y + vy * step, at.z + vz * step};
  if (g->b_ComputeDest(&p) != 0) *out = p;
}

GRI* GRID_GetBestGrid_C(V3* p) { return GRI_po_GetBestGrid(p); }

void GRID_CenterSet_C(V3* p) {
  ViD* engine = ViD_gpo_Engine;
  if (engine == nullptr) return;
  // Unlike the other position natives, this one moves all grids of all worlds, not just the best
  // one for p.
  for (u32 w = 0; w < engine->u32_GetWorldCount(); ++w) {
    WOR* world = engine->po_GetWorld(w);
    if (world == nullptr) continue;
    for (u32 i = 0; i < world->u32_ModifierGetCount(); ++i) {
      MDF* m = world->po_ModifierGetAt(i);
      // The type test is what makes the cast below valid.
      if (m == nullptr || m->u16_GetType() != GRI::kEngineType) continue;
      auto* g = static_cast<GRI*>(m);
      i32 x, y;
      // Cell numbers count from a grid's own origin in its own cell size, so they are worked out
      // afresh for each grid.
      g->b_GetCell(p, &x, &y);
      g->CenterOn(x, y);
    }
  }
}

void GRID_CapaSet_C(V3* p, i32 value) {
  if (GRI* g = GRI_po_GetBestGrid(p)) g->CapaSet(p, static_cast<u32>(value));
}

// A result of 0 means either a capacity of 0 or no grid at p.
i32 GRID_CapaGet_C(V3* p) {
  GRI* g = GRI_po_GetBestGrid(p);
  return g != nullptr ? static_cast<i32>(g->u32_CapaGet(p)) : 0;
}

void GRID_CapaAdd_C(V3* p, i32 value) {
  if (GRI* g = GRI_po_GetBestGrid(p)) g->b_CapaAdd(p, static_cast<u32>(value));
}

i32 GRID_GetCapaGroup_C(GRI* grid, f32 radius, V3* p, V3* offset, i32* out, i32 size) {
  return static_cast<i32>(grid->u32_GetCapaGroup(radius, p, offset, out, u32_GriRoom(out, size)));
}

i32 GRID_Tag_C(GRI* grid, V3* p, i32 shape, i32 value) {
  return static_cast<i32>(grid->b_Tag(p, static_cast<u32>(shape), static_cast<u32>(value)));
}

i32 GRID_TagVec_C(GRI* grid, V3* p, i32 shape, i32 value, V3* direction) {
  return static_cast<i32>(grid->b_TagVec(p, static_cast<u32>(shape), static_cast<u32>(value), direction));
}

i32 GRID_TagDyn_C(GRI* grid, V3* p, V3* out4, f32 radius, i32 value) {
  // b_TagDyn is given no length, so the room for its four vectors has to be tested before the
  // call.
  if (u32_GriRoom(out4, 4) < 4) return 0;
  return static_cast<i32>(grid->b_TagDyn(p, radius, out4, static_cast<u32>(value)));
}

i32 GRID_TagBox_C(GRI* grid, V3* a, V3* b, i32 value) {
  return static_cast<i32>(grid->b_TagBox(a, b, static_cast<u32>(value)));
}

i32 GRID_IsIn_C(GRI* grid, V3* p) {
  i32 x, y;
  return static_cast<i32>(grid->b_GetWindowCell(p, &x, &y));
}

void GRID_PosGet_C(GRI* grid, V3* p, V3* out) {
  i32 x, y;
  grid->b_GetCell(p, &x, &y);
  const V3 o = grid->st_Origin();
  // Half a cell is added to reach the middle: with origin x 100, cell size 2 and cell 3, the
  // result is 100 + 6 + 1 = 107. The height is the grid origin's, not that of p.
  const f32 c = grid->mf32_CellSize, h = 0.5f * c;
  *out = {o.x + static_cast<f32>(x) * c + h, o.y + static_cast<f32>(y) * c + h, o.z};
}

i32 GRID_Surround_C(OBJ* object) {
  const V3 at = *object->pt_GetTranslation(1);
  GRI* g = GRI_po_GetBestGrid(&at);
  if (g == nullptr) return 0;
  // Row 1 of the object's rotation serves as its sight direction.
  const V3 sight = MTH_Matrix44Row(object->pt_GetRotation(1), 1);
  return static_cast<i32>(g->b_Surround(&at, &sight));
}

// The unnamed integer keeps the parameters in step with the F32, I32, Vec of the table row.
void GRID_ValidatePosition_C(GRI* grid, f32 radius, i32, V3* p, V3* out) { grid->ValidatePosition(radius, p, out); }

void GRID_ResetCapacityFilters_C() { GRI_ResetCapacityFilters(); }

void GRID_AddCapacityFilter_C(i32 value) { GRI_u8_AddCapacityFilter(static_cast<u32>(value)); }

i32 GRID_GridCapaGet_C(GRI* grid, V3* p) { return static_cast<i32>(grid->u32_CapaGet(p)); }

namespace {

// Goes into each row below. A row's argument types leave out the receiver and, for a Vec result,
// the trailing out pointer, so a changed signature needs its row changed too.
constexpr u16 kOwner = GRI::kEngineType;

// clang-format off
const SCR_tt_NodeRow kRows[] = {
    SCR_NATIVE(0x28A, kOwner, Obj,  GRID_ShortWay_C,             I32,  Arr<V3>, Vec, Vec, I32, I32, F32, I32, I32, F32, I32),
    SCR_NATIVE(0x28B, kOwner, None, GRID_SmoothWay_C,            I32,  Arr<V3>, I32, I32),
    SCR_NATIVE(0x28C, kOwner, Obj,  GRID_ComputeDest_C,          Vec,  Vec, F32),
    SCR_NATIVE(0x28D, kOwner, None, GRID_GetBestGrid_C,          Ref,  Vec),
    SCR_NATIVE(0x28E, kOwner, None, GRID_CenterSet_C,            None, Vec),
    SCR_NATIVE(0x28F, kOwner, None, GRID_CapaSet_C,              None, Vec, I32),
    SCR_NATIVE(0x290, kOwner, None, GRID_CapaGet_C,              I32,  Vec),
    SCR_NATIVE(0x291, kOwner, None, GRID_CapaAdd_C,              None, Vec, I32),
    SCR_NATIVE(0x292, kOwner, Mdf,  GRID_GetCapaGroup_C,         I32,  F32, Vec, Vec, Arr<i32>, I32),
    SCR_NATIVE(0x293, kOwner, Mdf,  GRID_Tag_C,                  I32,  Vec, I32, I32),
    SCR_NATIVE(0x294, kOwner, Mdf,  GRID_TagVec_C,               I32,  Vec, I32, I32, Vec),
    SCR_NATIVE(0x295, kOwner, Mdf,  GRID_TagDyn_C,               I32,  Vec, Arr<V3>, F32, I32),
    SCR_NATIVE(0x296, kOwner, Mdf,  GRID_TagBox_C,               I32,  Vec, Vec, I32),
    SCR_NATIVE(0x297, kOwner, Mdf,  GRID_IsIn_C,                 I32,  Vec),
    SCR_NATIVE(0x298, kOwner, Mdf,  GRID_PosGet_C,               Vec,  Vec),
    SCR_NATIVE(0x299, kOwner, Obj,  GRID_Surround_C,             I32),
    SCR_NATIVE(0x29A, kOwner, Mdf,  GRID_ValidatePosition_C,     Vec,  F32, I32, Vec),
    SCR_NATIVE(0x29B, kOwner, None, GRID_ResetCapacityFilters_C, None),
    SCR_NATIVE(0x29C, kOwner, None, GRID_AddCapacityFilter_C,    None, I32),
    SCR_NATIVE(0x29D, kOwner, Mdf,  GRID_GridCapaGet_C,          I32,  Vec),
};
// clang-format on
static_assert(std::size(kRows) == 20);

void RegisterGriRows() { SCR_RegisterRows(kRows); }

}  // namespace

// Stores the hook and enters no rows itself, so it has to run before GRI registers its scripts.
void GRI_InstallScript() { GRI::mpfn_RegisterScript = &RegisterGriRows; }
