// The grid sector: the horizontal extent of its volume cut into a regular
// grid of cells (x and y; world z is up), one sub-sector per cell. An
// instance is placed in every cell its footprint covers; a traversal makes
// visible only the cells that the region's footprint reaches, scanning them
// row by row.
#pragma once

#include <memory>
#include <vector>

#include "visual/k3d_sector.h"

struct K3D_Sector_Grid_Desc {
  f32 f32_CellSizeX = 1.0f;  // each raised to 1.0 when below it
  f32 f32_CellSizeY = 1.0f;
  u32 b_Snap = 0;  // the box's bounds snap out to multiples of the cell size
};

struct K3D_Sector_Grid_Info {
  f32 f32_MinX = 0.0f, f32_MinY = 0.0f, f32_MinZ = 0.0f;
  f32 f32_MaxX = 0.0f, f32_MaxY = 0.0f, f32_MaxZ = 0.0f;
  u32 u32_Columns = 0;
  u32 u32_Rows = 0;
};

// A grid larger than this many cells is not built: the scene makes the
// sector a simple one instead.
inline constexpr u32 K3D_kGridMaxCells = 1000000;
// Shrink of a footprint's half extents around its centre, so that an
// object touching a cell border stays out of the neighbouring cell.
inline constexpr f32 K3D_kFootprintShrink = 0.99f;
// Distinct portals gathered in one grid step, and the footprint edges the
// scan keeps.
inline constexpr u32 K3D_kGridMaxPortals = 32;
inline constexpr u32 K3D_kGridMaxEdges = 32;

// A footprint in x and y.
struct K3D_tt_Footprint {
  f32 f32_MinX, f32_MinY, f32_MaxX, f32_MaxY;
};

// The footprint of an instance: its volume's world box shrunk to 0.99 of
// its half extents, or its position without a volume.
K3D_tt_Footprint K3D_t_InstanceFootprint(K3D_GraphicInstance* instance);
// The footprint of an occluder: its box shrunk the same way.
K3D_tt_Footprint K3D_t_OccluderFootprint(const K3D_FastOccluder& occluder);

// A vertical plane n.x x + n.y y + d = 0 bounding a region footprint; points
// inside lie on the negative side.
struct K3D_tt_FootprintEdge {
  f32 f32_NX, f32_NY, f32_D;
};

// The footprint of a region in x and y: the region's outline and each
// outline point's counterpart on the far plane of the frustum, reduced to
// a convex outline (tolerance 0.25); its edges in `edges` (at most
// K3D_kGridMaxEdges) and its extent. Returns 0 when fewer than 2 points
// remain.
struct K3D_Frustum;
u32 K3D_b_RegionFootprint(const BV_GraphicRegion& region, const K3D_Frustum& frustum, K3D_tt_FootprintEdge* edges,
                          u32& edgeCount, K3D_tt_Footprint& extent);

class K3D_Sector_Grid : public K3D_Sector {
 public:
  K3D_Sector_Grid(u16 number, const K3D_Sector_Grid_Desc& description);

  // Builds the cells from the volume's box (the old cells and what they
  // held are dropped). Returns 0, leaving no cells, when the grid would
  // have more than K3D_kGridMaxCells cells.
  u32 b_Preprocess() override;
  void GetInfo(K3D_Sector_Grid_Info& info) const;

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

  // The cell range [c0, c1] x [r0, r1] a footprint covers (clamped to the
  // grid).
  void CellRange(const K3D_tt_Footprint& f, u32& c0, u32& r0, u32& c1, u32& r1) const;
  K3D_Sub_Sector* po_Cell(u32 column, u32 row) const { return &mo_Cells[column + row * mu32_Columns]; }
  u32 u32_GetCellCount() const { return mu32_CellCount; }

  f32 mf32_SizeX;
  f32 mf32_SizeY;
  u32 mb_Snap;
  MTH_tt_Vector3 mst_BoxCentre{};
  MTH_tt_Vector3 mst_BoxHalf{};
  f32 mf32_CellWidth = 0.0f;
  f32 mf32_CellHeight = 0.0f;
  f32 mf32_MinX = 0.0f, mf32_MinY = 0.0f, mf32_MaxX = 0.0f, mf32_MaxY = 0.0f;
  u32 mu32_Columns = 0;
  u32 mu32_Rows = 0;
  u32 mu32_CellCount = 0;

 private:
  std::unique_ptr<K3D_Sub_Sector[]> mo_Cells;
  // The cells a step collects (kept to reuse its storage).
  std::vector<K3D_Sub_Sector*> mo_Collected;
};
