// The ray-cast manager: the engine's kd-tree over its ray-castable objects
// (TOOkdTree, base/containers/too_kdtree.h), the candidates of the last
// segment or box query, the tree's state and the search results.
//
// Each object in the tree owns a ray-cast box record (OBJ_tt_RayCastBox):
// the tree reads its world min and max and its query stamp. The engine's
// members that drive the tree (ViD::StartRayCastOptim and its siblings)
// are in world/vid_raycast_tree.cpp.
//
// State: -1 off (after construction and when stopped: queries walk the
// object list), 2 and 1 requested (each update counts down), 0 active
// (queries use the tree; the build goes on a few milliseconds per frame
// until its stack is empty).
#pragma once

#include "base/containers/too_kdtree.h"
#include "base/containers/too_vector.h"
#include "math/math_geometric_queries.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "world/obj_object.h"

// How the tree reads an object's box.
struct VID_tt_RayCastTraits {
  using Element = OBJ;
  using Vector = MTH_tt_Vector3;
  static const MTH_tt_Vector3& Min(const OBJ* object) { return object->mpst_RayCastBox->st_Min; }
  static const MTH_tt_Vector3& Max(const OBJ* object) { return object->mpst_RayCastBox->st_Max; }
  static u32& Stamp(OBJ* object) { return object->mpst_RayCastBox->u32_QueryStamp; }
  static u32 b_SegmentMeetsBox(const OBJ* object, const MTH_tt_Vector3* p0, const MTH_tt_Vector3* p1,
                               const MTH_tt_Vector3* segmentMin, const MTH_tt_Vector3* segmentMax) {
    return MTH_b_IntersectSegmentAABox(&Min(object), &Max(object), p0, p1, segmentMin, segmentMax);
  }
};

inline constexpr i32 VID_kRayCastOff = -1;
inline constexpr i32 VID_kRayCastRequested = 2;
inline constexpr i32 VID_kRayCastActive = 0;
// The build's time budget per frame, in seconds.
inline constexpr f32 VID_kRayCastBuildBudget = 0.003f;

class VID_RayCastManager : public TOOkdTree<VID_tt_RayCastTraits> {
 public:
  // The tree's fields as TOOkdTreeBase sets them (no cells until Init),
  // candidates and results empty, state -1.
  VID_RayCastManager();
  // Frees the results and candidates, then the tree.
  ~VID_RayCastManager();

  // Every node and the cell storage freed, then the candidate and result
  // storage.
  void Destroy();

  TOOvector<OBJ*> mo_Candidates;
  i32 mi32_State;
  // ViD::SearchAABB's results and the read cursor of the search script
  // functions.
  TOOvector<OBJ*> mo_SearchResults;
  u32 mu32_SearchCursor;
};
