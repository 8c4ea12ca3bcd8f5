// The kd-tree sector: a two-dimensional kd-tree (x and y; world z is up)
// over the footprints of its instances, one sub-sector per leaf and an
// overflow sub-sector for what reaches no leaf. The tree is rebuilt lazily:
// the first traversal after construction or Preprocess, and the first after
// more than K3D_kKDTreeRebuildChanges changes, build it again.
#pragma once

#include <memory>
#include <vector>

#include "visual/k3d_sector.h"
#include "visual/k3d_sector_grid.h"

inline constexpr u8 K3D_kSectorKindKDTree = 2;

// 1 when the box (centre, half extents) lies wholly outside one of the
// region's planes (k3d_sector_grid.cpp).
u32 K3D_b_BoxOutsideRegion(const BV_GraphicRegion& region, const MTH_tt_Vector3& centre, const MTH_tt_Vector3& half);

struct K3D_Sector_KDTree_Desc {
  f32 f32_MinNodeSize = 0.0f;  // a node narrower than this on an axis is not split along it
};

struct K3D_Sector_KDTree_Info {
  f32 f32_MinX = 0.0f, f32_MinY = 0.0f, f32_MinZ = 0.0f;
  f32 f32_MaxX = 0.0f, f32_MaxY = 0.0f, f32_MaxZ = 0.0f;
  std::vector<MTH_tt_Vector2> o_LeafMins;  // in leaf order
  std::vector<MTH_tt_Vector2> o_LeafMaxs;
};

struct K3D_Sector_KDTree_Leave {
  K3D_Sub_Sector* po_Sub;
  f32 f32_MinX, f32_MinY, f32_MaxX, f32_MaxY;
};

// Changes after which the next traversal rebuilds the tree; the value a
// new or pre-processed tree starts with.
inline constexpr u32 K3D_kKDTreeRebuildChanges = 10000;
inline constexpr u32 K3D_kKDTreeFresh = 10000000;
// A leaf with fewer elements stays a leaf; a split must leave at least this
// many elements wholly on each side.
inline constexpr u32 K3D_kKDTreeMinToSplit = 12;
inline constexpr u32 K3D_kKDTreeMinPerSide = 4;

class K3D_Sector_KDTree : public K3D_Sector {
 public:
  K3D_Sector_KDTree(u16 number, const K3D_Sector_KDTree_Desc& description);

  u32 b_Preprocess() override;
  void GetInfo(K3D_Sector_KDTree_Info& info);
  // Rebuilds the tree when more than K3D_kKDTreeRebuildChanges changes were
  // made since the last build.
  void RebuildIfDue();

  K3D_Object_Link_Surface* AddInstance(K3D_GraphicInstance* instance) override;
  void RemoveInstance(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) override;
  void UpdateInstance(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) override;
  void UpdateInstanceSorting(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) override;
  void AddLink(K3D_Sector* sector, K3D_Portal* portal) override;
  void RemovePortal(const K3D_Portal* portal) override;
  void RemoveSectorLinks(const K3D_Sector* sector) override;
  void AddOccluder(K3D_FastOccluder* occluder) override;
  void RemoveOccluder(const K3D_FastOccluder* occluder) override;
  void GetAllInstances(K3D_VisibilityManager& manager, K3D_RenderListPool* pool) override;
  void ComputeVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region, u8 frontPlanes,
                         u32 recursive) override;
  void SetFullVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region) override;
  void CollectInstances(std::vector<K3D_GraphicInstance*>& out) const override;

  u32 u32_GetLeafCount() const { return static_cast<u32>(mo_Leaves.size()); }
  const K3D_Sector_KDTree_Leave& t_GetLeaf(u32 i) const { return mo_Leaves[i]; }
  K3D_Sub_Sector* po_GetOverflow() const { return mo_Overflow.get(); }

  f32 mf32_MinNodeSize;
  MTH_tt_Vector3 mst_BoxCentre{};
  MTH_tt_Vector3 mst_BoxHalf{};
  u32 mu32_Changes = K3D_kKDTreeFresh;

 private:
  struct Node {
    i32 i32_Axis = -1;  // -1: a leaf
    f32 f32_Split = 0.0f;
    u32 u32_Lower = 0, u32_Upper = 0;  // children (inner nodes)
    u32 u32_Leaf = 0;                  // index in mo_Leaves (leaves)
    K3D_tt_Footprint t_Box{};
  };
  void Build(u32 node, std::vector<K3D_Object_Link_Surface*>& elements);
  // The leaves a footprint reaches (appended to `out`).
  void Leaves(const K3D_tt_Footprint& f, std::vector<u32>& out) const;
  // The sub-sectors a footprint lands in: its leaves', or the overflow.
  void Targets(const K3D_tt_Footprint& f, std::vector<K3D_Sub_Sector*>& out) const;
  // Every leaf sub-sector and the overflow.
  std::vector<K3D_Sub_Sector*> o_AllSubs() const;
  static K3D_tt_Footprint t_Of(const K3D_Object_Link_Surface& s) {
    return {s.f32_MinX, s.f32_MinY, s.f32_MaxX, s.f32_MaxY};
  }

  std::vector<Node> mo_Nodes;
  std::vector<K3D_Sector_KDTree_Leave> mo_Leaves;
  std::vector<std::unique_ptr<K3D_Sub_Sector>> mo_LeafSubs;
  std::unique_ptr<K3D_Sub_Sector> mo_Overflow;
  // Every placement and every portal link, for rebuilding.
  std::vector<K3D_Object_Link_Surface*> mo_Records;
  std::vector<K3D_Sector_Link> mo_Portals;
  std::vector<K3D_FastOccluder*> mo_Occluders;
  // The leaves a step collects (kept to reuse their storage).
  std::vector<K3D_Sub_Sector*> mo_Collected;
  std::vector<u32> mo_CollectedLeaves;
};
