// Sectors of a visibility scene: their volumes (axis-aligned box, oriented
// box, convex hull), the sub-sectors that hold instances and portal links,
// the portals that join two sectors, and the simple sector (one sub-sector).
// The scene (k3d_scene.h) owns sectors and portals; the visibility manager
// (k3d_visibility.h) drives the traversal through them.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"

class BV_BoundingVolume;
class K3D_GraphicInstance;
class K3D_RenderListPool;
class K3D_VisibilityManager;
class K3D_Sector;
class K3D_Portal;
class K3D_FastOccluder;
struct BV_GraphicRegion;

// ---- Volumes.

inline constexpr u32 K3D_kSectorBV_AABox = 0;
inline constexpr u32 K3D_kSectorBV_OOBox = 1;
inline constexpr u32 K3D_kSectorBV_Convex = 2;
// Faces kept of a convex volume's hull.
inline constexpr u16 K3D_kSectorConvexMaxFaces = 32;

class K3D_SectorBV {
 public:
  virtual ~K3D_SectorBV() = default;
  // Largest and smallest signed distance of the volume from the plane.
  virtual void PlaneInterval(const MTH_tt_Plane& plane, f32& largest, f32& smallest) const = 0;
  // Centre and half extents of its world axis-aligned box.
  virtual void WorldBox(MTH_tt_Vector3& centre, MTH_tt_Vector3& half) const = 0;
  // Signed distance of a point: negative inside, 0 on the boundary.
  virtual f32 f_PointDist(const MTH_tt_Vector3& p) const = 0;
  // Largest and smallest signed distance of a query volume (placed by m)
  // from this volume: the smallest below 0 when they overlap, the largest
  // at most 0 when the query volume lies inside.
  virtual void DistFromVolume(BV_BoundingVolume& volume, const MTH_tt_TrMatrix& m, f32& largest,
                              f32& smallest) const = 0;

  MTH_tt_Vector3 st_Centre{};
  u32 u32_Kind = 0;
};

class K3D_SectorBV_AABox : public K3D_SectorBV {
 public:
  K3D_SectorBV_AABox(const MTH_tt_Vector3& min, const MTH_tt_Vector3& max);
  void PlaneInterval(const MTH_tt_Plane& plane, f32& largest, f32& smallest) const override;
  void WorldBox(MTH_tt_Vector3& centre, MTH_tt_Vector3& half) const override;
  f32 f_PointDist(const MTH_tt_Vector3& p) const override;
  void DistFromVolume(BV_BoundingVolume& volume, const MTH_tt_TrMatrix& m, f32& largest,
                      f32& smallest) const override;

  MTH_tt_Vector3 st_Half{};
};

class K3D_SectorBV_OOBox : public K3D_SectorBV {
 public:
  // min and max in the matrix's frame; the matrix may carry a scale per
  // axis (its row lengths), which scales the half sizes.
  K3D_SectorBV_OOBox(const MTH_tt_Matrix44& matrix, const MTH_tt_Vector3& min, const MTH_tt_Vector3& max);
  void PlaneInterval(const MTH_tt_Plane& plane, f32& largest, f32& smallest) const override;
  void WorldBox(MTH_tt_Vector3& centre, MTH_tt_Vector3& half) const override;
  f32 f_PointDist(const MTH_tt_Vector3& p) const override;
  void DistFromVolume(BV_BoundingVolume& volume, const MTH_tt_TrMatrix& m, f32& largest,
                      f32& smallest) const override;

  MTH_tt_Vector3 ast_Axes[3]{};  // unit axes scaled by the half sizes
  MTH_tt_Matrix44 st_Matrix{};   // unit axes, original translation
  MTH_tt_Vector3 st_Half{};
};

class K3D_SectorBV_Convex : public K3D_SectorBV {
 public:
  // The hull of the points (at most K3D_kSectorConvexMaxFaces faces). A
  // cloud that makes no hull leaves the volume without planes
  // (b_IsValid() is 0).
  K3D_SectorBV_Convex(const MTH_tt_Vector3* points, u16 count);
  void PlaneInterval(const MTH_tt_Plane& plane, f32& largest, f32& smallest) const override;
  void WorldBox(MTH_tt_Vector3& centre, MTH_tt_Vector3& half) const override;
  f32 f_PointDist(const MTH_tt_Vector3& p) const override;
  void DistFromVolume(BV_BoundingVolume& volume, const MTH_tt_TrMatrix& m, f32& largest,
                      f32& smallest) const override;
  u32 b_IsValid() const { return !mo_Planes.empty(); }

  std::vector<MTH_tt_Plane> mo_Planes;
  std::vector<MTH_tt_Vector3> mo_Points;
};

// ---- Instance links.

struct K3D_Object_Link_Surface;

// One sector an instance is registered in; the instance heads a chain of
// them in registration order. Pooled by the visibility manager.
struct K3D_Object_Link {
  K3D_Sector* po_Sector = nullptr;
  // Where the sector placed the instance: null for a simple sector.
  K3D_Object_Link_Surface* po_Placement = nullptr;
  K3D_Object_Link* po_Next = nullptr;
};

// An instance's footprint inside a grid or kd-tree sector. Pooled by the
// visibility manager; a free one links the free list through po_NextFree.
struct K3D_Object_Link_Surface {
  f32 f32_MinX = 0.0f;
  f32 f32_MinY = 0.0f;
  f32 f32_MaxX = 0.0f;
  f32 f32_MaxY = 0.0f;
  K3D_GraphicInstance* po_Instance = nullptr;
  K3D_Object_Link_Surface* po_NextFree = nullptr;
};

// ---- Links and sub-sectors.

struct K3D_Sector_Link {
  K3D_Sector* po_Sector;
  K3D_Portal* po_Portal;  // null for an always-visible link
};

class K3D_Sub_Sector {
 public:
  // Sorted by ascending cull distance; an equal distance goes before the
  // equal element.
  void InsertInstance(K3D_GraphicInstance* instance);
  void RemoveInstance(K3D_GraphicInstance* instance);
  void ResortInstance(K3D_GraphicInstance* instance);
  // Index of the first instance whose cull distance is at least `value`.
  u32 u32_FirstAtLeast(f32 value) const;
  void RemovePortal(const K3D_Portal* portal);
  void RemoveSectorLinks(const K3D_Sector* sector);
  void RemoveOccluder(const K3D_FastOccluder* occluder);

  // Widens the instance box by the instance's volume (its world box).
  void GrowInstanceBox(K3D_GraphicInstance* instance);
  // Makes the instance box the union of the instances' current world
  // boxes, at the current volume generation.
  void RecomputeInstanceBox();
  // Whether the instance box was made or kept at the current volume
  // generation.
  u32 b_InstanceBoxCurrent() const;
  // Whether it holds every instance's current world box and stands for
  // them all, so that a traversal may skip the sub-sector when that box is
  // hidden.
  u32 b_InstanceBoxHolds() const { return b_HasInstanceBox != 0 && b_BoxStandsForAll != 0 && b_InstanceBoxCurrent(); }

  std::vector<K3D_GraphicInstance*> mo_Instances;
  // A world box around the volumes of the instances (b_HasInstanceBox 0:
  // none yet). Insertions and moves widen it; removals leave it (an emptied
  // sub-sector drops it). It may thus be wider than needed, or miss a
  // volume or transform changed in place (the sectors are not told). The
  // object pass checks each instance's volume against it, so that costs
  // only speed there. The box holds every instance for sure while
  // mu64_BoxGeneration equals the volume generation (bv_generation.h):
  // RecomputeInstanceBox makes it exact at the current generation, and
  // insertions and moves keep it holding by widening it. An instance without
  // volume or never culled is drawn whenever the sub-sector is visible: the
  // box does not stand for it (b_BoxStandsForAll 0 until a recomputation
  // finds none).
  MTH_tt_Vector3 st_InstanceMin{}, st_InstanceMax{};
  u8 b_HasInstanceBox = 0;
  u8 b_BoxStandsForAll = 0;
  u64 mu64_BoxGeneration = 0;
  std::vector<K3D_Sector_Link> mo_PortalLinks;
  std::vector<K3D_FastOccluder*> mo_Occluders;
  u32 mu32_VisitStamp = 0;
  u16 mu16_Index = 0;
};

// ---- Sectors.

inline constexpr u8 K3D_kSectorKindSimple = 0;
inline constexpr u8 K3D_kSectorKindGrid = 1;

class K3D_Sector {
 public:
  K3D_Sector(u16 number, u8 kind) : mu16_Number(number), mu8_Kind(kind) {}
  virtual ~K3D_Sector() = default;
  K3D_Sector(const K3D_Sector&) = delete;
  K3D_Sector& operator=(const K3D_Sector&) = delete;

  // Returns the placement (null for a simple sector).
  virtual K3D_Object_Link_Surface* AddInstance(K3D_GraphicInstance* instance) = 0;
  virtual void RemoveInstance(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) = 0;
  // The instance moved: its placement follows (sectors with placements).
  virtual void UpdateInstance(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) {
    (void)instance;
    (void)placement;
  }
  virtual void UpdateInstanceSorting(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) = 0;
  virtual void AddLink(K3D_Sector* sector, K3D_Portal* portal) = 0;
  virtual void RemovePortal(const K3D_Portal* portal) = 0;
  virtual void RemoveSectorLinks(const K3D_Sector* sector) = 0;
  // Into the sub-sectors the occluder's footprint covers; out of every one.
  virtual void AddOccluder(K3D_FastOccluder* occluder) = 0;
  virtual void RemoveOccluder(const K3D_FastOccluder* occluder) = 0;
  // Every instance not yet stamped with the manager's visit counter.
  virtual void GetAllInstances(K3D_VisibilityManager& manager, K3D_RenderListPool* pool) = 0;
  virtual void ComputeVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region, u8 frontPlanes,
                                 u32 recursive) = 0;
  virtual void SetFullVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region) = 0;
  // Builds what the sector derives from its volume (DoSectoPreprocess);
  // 0 when it cannot.
  virtual u32 b_Preprocess() { return 1; }
  // The instances the sector holds, for unregistering them all.
  virtual void CollectInstances(std::vector<K3D_GraphicInstance*>& out) const = 0;

  void SetVolume(std::unique_ptr<K3D_SectorBV> volume) { mo_Volume = std::move(volume); }
  const K3D_SectorBV* po_GetVolume() const { return mo_Volume.get(); }

  u32 mu32_VisitStamp = 0;
  u16 mu16_Number;
  u8 mu8_Mask = 1;
  u8 mu8_Kind;
  u8 mb_OcclPerInst = 0;
  u8 mb_BVUsageA = 0;
  u8 mb_BVUsageB = 0;
  u8 mb_Invisible = 0;
  std::unique_ptr<K3D_SectorBV> mo_Volume;
  std::vector<K3D_Sector_Link> mo_AlwaysVisible;
};

class K3D_Sector_Simple : public K3D_Sector {
 public:
  explicit K3D_Sector_Simple(u16 number) : K3D_Sector(number, K3D_kSectorKindSimple) {}
  K3D_Object_Link_Surface* AddInstance(K3D_GraphicInstance* instance) override;
  void RemoveInstance(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) override;
  void UpdateInstanceSorting(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) override;
  void AddLink(K3D_Sector* sector, K3D_Portal* portal) override;
  void RemovePortal(const K3D_Portal* portal) override;
  void RemoveSectorLinks(const K3D_Sector* sector) override;
  void AddOccluder(K3D_FastOccluder* occluder) override { mo_Sub.mo_Occluders.push_back(occluder); }
  void RemoveOccluder(const K3D_FastOccluder* occluder) override { mo_Sub.RemoveOccluder(occluder); }
  void GetAllInstances(K3D_VisibilityManager& manager, K3D_RenderListPool* pool) override;
  void ComputeVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region, u8 frontPlanes,
                         u32 recursive) override;
  void SetFullVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region) override;
  void CollectInstances(std::vector<K3D_GraphicInstance*>& out) const override;

  K3D_Sub_Sector mo_Sub;
};

// ---- Portals.

// Longest portal outline accepted (the crossing clips it in buffers of this
// many points).
inline constexpr u16 K3D_kPortalMaxPoints = 100;
// Outline points closer than this are welded into one.
inline constexpr f32 K3D_kPortalWeld = 0.0001f;


class K3D_Portal {
 public:
  // Builds the geometry from the outline: a point within K3D_kPortalWeld of
  // the one before it (or the last one of the first) is dropped. Returns 0, leaving the
  // portal without geometry, for more than K3D_kPortalMaxPoints points or
  // fewer than 3 distinct ones.
  u32 b_SetGeometry(const MTH_tt_Vector3* points, u16 count);

  std::vector<MTH_tt_Vector3> mo_Points;
  u8 mb_Open = 0;
  u8 mb_Crossing = 0;
  K3D_Sector* po_SectorA = nullptr;  // on the positive side of the plane
  K3D_Sector* po_SectorB = nullptr;
  MTH_tt_Plane st_Plane{};
  MTH_tt_Vector3 st_Centre{};
  f32 f32_Radius = 0.0f;
  MTH_tt_Vector3 st_BoxCentre{};
  MTH_tt_Vector3 st_BoxHalf{};
};
