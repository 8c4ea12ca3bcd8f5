// Ray casts, collision queries and box searches over the engine's objects:
// through the ray-cast tree while it is active, else over the object list.
// The query filters narrow each of them.

#include <cmath>

#include "engine/core/vid_engine.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"

namespace {

// An object of the list that a query may visit: present, with modifiers,
// without `skipBit` in its control word, and accepted by the object filter.
bool b_Visitable(const ViD* engine, OBJ* object, u32 skipBit) {
  return object != nullptr && object->u32_ModifierGetCount() != 0 && (object->mu32_Control & skipBit) == 0 &&
         engine->b_TestFilterObject(object) != 0;
}

// 1 at the first object of the list that the collision queries visit (not
// flagged out of them) and whose test answers non-zero.
template <class Test>
i32 i_FirstCollision(const ViD* engine, Test test) {
  for (u32 i = 0; i < engine->u32_OBJGetCount(); ++i) {
    OBJ* object = engine->po_OBJGetAt(i);
    if (b_Visitable(engine, object, OBJ_kControlNoCollisionQuery) && test(object) != 0) return 1;
  }
  return 0;
}

// The end of the segment origin + length x direction, kept finite.
f32 f32_SegmentEnd(f32 origin, f32 direction, f32 length) {
  const f64 c = static_cast<f64>(origin) + static_cast<f64>(direction) * length;
  constexpr f64 kMax = 3.4028234663852886e38;
  return static_cast<f32>(c > kMax ? kMax : c < -kMax ? -kMax : c);
}

}  // namespace

u32 ViD::b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* record) {
  const u32 firstHit = record->u32_QueryFlags & ViD_kRayCastFirstHit;
  u32 result = 0;
  // 1. The previous hit first.
  MDF* cached = record->po_CachedModifier;
  if (cached != nullptr && cached->b_RayCast(origin, direction, record) != 0) {
    result = 1;
    record->po_HitModifier = cached;
  }
  if (result == 0 || firstHit == 0) {
    // 2. The hit modifier and the length stay: later hits must be nearer.
    // The material fields stay with a hit of step 1 too (they are that
    // hit's).
    record->po_CachedModifier = nullptr;
    record->i32_CachedElement = -1;
    record->i32_CachedTriangle = -1;
    record->ai32_SpareCache[0] = -1;
    record->ai32_SpareCache[1] = -1;
    if (result == 0) {
      record->i32_MaterialId = -1;
      record->p_MaterialContext = nullptr;
      record->p_MaterialContext2 = nullptr;
    }
    auto visit = [&](OBJ* object) {
      if (object->b_RayCast(origin, direction, record) == 0) return false;
      result = 1;
      return firstHit != 0;
    };
    VID_RayCastManager& tree = mo_RayCastManager;
    if (tree.mi32_State == VID_kRayCastActive) {
      // 3. The objects whose boxes the segment meets.
      UpdateDisplayRaycastMatrixChange();
      const f32 length = record->f32_Length;
      const MTH_tt_Vector3 end{f32_SegmentEnd(origin->x, direction->x, length),
                               f32_SegmentEnd(origin->y, direction->y, length),
                               f32_SegmentEnd(origin->z, direction->z, length)};
      tree.CollectSegment(&tree.mo_Candidates, *origin, end);
      for (u32 i = 0; i < tree.mo_Candidates.u32_GetCount(); ++i) {
        OBJ* object = tree.mo_Candidates[i];
        if ((object->mu32_Control & OBJ_kControlNoRayCast) != 0 || b_TestFilterObject(object) == 0) continue;
        if (visit(object)) break;
      }
    } else {
      // 4. Every object.
      for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
        OBJ* object = po_OBJGetAt(i);
        if (!b_Visitable(this, object, OBJ_kControlNoRayCast)) continue;
        if (visit(object)) break;
      }
    }
  }
  // 5.
  OBJ::CacheRayCastHit(record);
  return result;
}

i32 ViD::i_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c) {
  return i_FirstCollision(this, [&](OBJ* object) { return object->b_CollisionAgainstTriangle(a, b, c); });
}

i32 ViD::i_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius) {
  return i_FirstCollision(this, [&](OBJ* object) { return object->b_CollisionAgainstSphere(centre, radius); });
}

i32 ViD::i_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max) {
  return i_FirstCollision(this, [&](OBJ* object) { return object->b_CollisionAgainstBox(min, max); });
}

void ViD::SearchAABB(MTH_tt_Vector3* min, MTH_tt_Vector3* max) {
  VID_RayCastManager& tree = mo_RayCastManager;
  tree.mo_SearchResults.Clear();
  tree.mu32_SearchCursor = 0;
  if (tree.mi32_State == VID_kRayCastActive) {
    UpdateDisplayRaycastMatrixChange();
    tree.mo_Candidates.Clear();
    ++tree.mu32_QueryStamp;
    tree.SearchBox(TOOkdTreeBase::kRoot, &tree.mo_Candidates, *min, *max);
    for (u32 i = 0; i < tree.mo_Candidates.u32_GetCount(); ++i) {
      OBJ* object = tree.mo_Candidates[i];
      if (b_TestFilterObject(object) != 0) tree.mo_SearchResults.x_Add(object);
    }
    return;
  }
  for (u32 i = 0; i < u32_OBJGetCount(); ++i) {
    OBJ* object = po_OBJGetAt(i);
    if (b_Visitable(this, object, 0)) tree.mo_SearchResults.x_Add(object);
  }
}

void ViD::ReinitMeshReaperParams(VID_tt_MeshReaperParams_* params) {
  if (params == nullptr) return;
  *params = VID_tt_MeshReaperParams_{};
  params->ast_Float[0].f32_Value = 0.5f;
  for (u32 i = 1; i < 5; ++i) params->ast_Float[i].f32_Value = -1.0f;
  params->i32_Param5 = -1;
  params->i32_Param6 = 100;
}
