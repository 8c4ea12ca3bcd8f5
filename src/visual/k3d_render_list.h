// Render lists: the arrays of graphic instances that one render pass draws
// in one frame (the render contexts are in k3d_render_context.h). The pools
// (k3d_render_pool.h) fill them, sort them once a frame, and the passes
// draw them in array order. A list does not own its instances.
//
// Plain lists keep insertion order. Depth-sorted lists order their
// instances by view depth times a direction (+1 nearest first, -1 farthest
// first) and, around up to 20 instances that carry a sorting plane, by the
// side of each plane the camera and the instances lie on: the plane
// carriers form a small partition tree, higher plane priorities nearer its
// root. The material list groups instances that share a material.
#pragma once

#include "base/containers/too_vector.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_render_context.h"

class K3D_GraphicInstance;
class K3D_material;

class K3D_RenderList {
 public:
  K3D_RenderList() = default;
  virtual ~K3D_RenderList() = default;
  K3D_RenderList(const K3D_RenderList&) = delete;
  K3D_RenderList& operator=(const K3D_RenderList&) = delete;

  // Sets the storage to exactly `capacity` pointers (the count is cut to
  // it); when the storage cannot be had the old storage stays. Returns 1.
  virtual u32 b_Create(u32 capacity);
  // Orders the list for drawing; a plain list keeps its order.
  virtual void Sort() {}
  // Adds the instance where the list's order wants it: appended here.
  virtual void AddSorted(K3D_GraphicInstance* instance) { Add(instance); }

  // Appends (an instance may be present more than once); an append that
  // cannot grow the storage drops the instance.
  void Add(K3D_GraphicInstance* instance) { mo_Instances.x_Add(instance); }
  // The first occurrence is replaced by the last instance and the list
  // shortened by one; nothing when absent.
  void Remove(K3D_GraphicInstance* instance) { mo_Instances.bFindRemove(instance); }
  // Count 0; the storage stays.
  void Clear() { mo_Instances.Clear(); }
  // Count 0, storage freed, capacity 0.
  void Destroy() { mo_Instances.Destroy(); }

  // 1 when the list holds no instance, else 0.
  u32 b_IsEmpty() const { return mo_Instances.u32_GetCount() == 0 ? 1u : 0u; }
  u32 u32_GetCount() const { return mo_Instances.u32_GetCount(); }
  // The instance at `index`; the index must be below the count (not tested).
  K3D_GraphicInstance* po_GetInstance(u32 index) const { return mo_Instances[index]; }

  TOOvector<K3D_GraphicInstance*> mo_Instances;
  u32 mu32_Reserved = 0xFFFFFFFF;
};

// Depth order with sorting planes. Sorting takes its working records from
// the arena's temporary stack and writes the draw order over the list's own
// array; when the stack cannot give them, the list keeps its order.
class K3D_RenderList_Sorted : public K3D_RenderList {
 public:
  static constexpr u32 kMaxPlanes = 20;
  static constexpr u16 kNoNode = 0xFFFF;

  // One sorting-plane node of the current frame.
  struct PlaneInfo {
    MTH_tt_Vector3 st_Position;        // the carrier's sort position (world)
    f32 f32_CameraSide;                // (normal . camera + d) x direction
    K3D_GraphicInstance* po_Instance;  // drawn at the node's place
    u16 u16_FirstChild;                // subtree drawn before the node
    u16 u16_SecondChild;               // subtree drawn after the node
    MTH_tt_Vector3 st_Normal;          // world normal (scale included, not renormalised)
    f32 f32_D;                         // -(normal . world plane point)
    u32 u32_OutputIndex;               // where the last Sort wrote the carrier
    u8 u8_Priority;
  };
  // One ordinary instance during a sort.
  struct ObjectInfo {
    MTH_tt_Vector3 st_Position;
    f32 f32_Key;  // depth x direction
    K3D_GraphicInstance* po_Instance;
  };

  K3D_RenderList_Sorted() = default;
  explicit K3D_RenderList_Sorted(f32 direction) : mf32_Direction(direction) {}

  void Sort() override;
  // Inserts at the place the last Sort's planes and the depth order give:
  // a node whose plane has the instance on its camera-side-times-direction
  // half narrows the search to the part before the node, else to the part
  // after it (the same halves Sort uses); then a bisection on depth among
  // the instances already there.
  void AddSorted(K3D_GraphicInstance* instance) override;

  u16 u16_GetRoot() const { return mu16_Root; }
  u16 u16_GetPlaneCount() const { return mu16_PlaneCount; }
  const PlaneInfo& t_GetPlane(u32 node) const { return mast_Planes[node]; }

  f32 mf32_Direction = 1.0f;
  u32 mb_UseSortingPlanes = 1;

 private:
  void InsertNode(u16 node);
  void SortInfosFromPlane(u16 node, ObjectInfo* first, ObjectInfo* last);
  void AddSortingPlanes(u16 node);
  void Emit(K3D_GraphicInstance* instance) { *mppo_Out++ = instance; }
  static void QuickSortInfos(ObjectInfo* first, ObjectInfo* last);
  static ObjectInfo* po_PartitionInfos(ObjectInfo* first, ObjectInfo* last);
  // An insertion index in [low, high] for `key`, asking the instances
  // already there for their keys again.
  u32 u_FindInstancePlace(u32 low, u32 high, f32 key) const;
  f32 f32_KeyOf(const K3D_GraphicInstance* instance, MTH_tt_Vector3* position) const;

  PlaneInfo mast_Planes[kMaxPlanes] = {};
  u16 mu16_Root = kNoNode;
  u16 mu16_PlaneCount = 0;
  K3D_GraphicInstance** mppo_OutputBase = nullptr;
  K3D_GraphicInstance** mppo_Out = nullptr;  // the next slot Sort writes
};

// Nearest first (opaque geometry).
class K3D_RenderList_FrontToBack : public K3D_RenderList_Sorted {
 public:
  K3D_RenderList_FrontToBack() : K3D_RenderList_Sorted(1.0f) {}
};

// Farthest first (blended geometry).
class K3D_RenderList_BackToFront : public K3D_RenderList_Sorted {
 public:
  K3D_RenderList_BackToFront() : K3D_RenderList_Sorted(-1.0f) {}
};

// Instances sharing a material end up next to each other: descending order
// of the material's address (instances without one last).
class K3D_RenderList_Material : public K3D_RenderList {
 public:
  void Sort() override;
  // Three-way comparison of two list entries (pointers to instance
  // pointers) for a run-time quick sort: -1 when a's material address is
  // above b's, 1 when below, 0 when they share it.
  static int Sort(const void* a, const void* b);
  // The material an instance draws with (visual instances only), or null.
  static const K3D_material* po_GetMaterial(const K3D_GraphicInstance* instance);
};

// The shadow casters: kept in insertion order.
class K3D_RenderList_Shadow : public K3D_RenderList {};
