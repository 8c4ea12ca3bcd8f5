/*
 * Keeps a sector's instances, portals and occluders in the cells under their x and y footprints,
 * and finds the cells that a view region can reach. b_Preprocess must lay out the cells first;
 * without cells, instances, portals and occluders are not placed. Placement goes through
 * CellRange, and an instance's footprint is saved in its surface record so that later calls find
 * the same cells again. ComputeVisibility flattens the region to the ground, collects cells,
 * passes them through K3D_ShowBox and finally crosses the portals gathered on the way. The k-d
 * tree sector shares the footprint and box helpers.
 */
#include "visual/k3d_sector_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "math/bv/bv_bounding_volume.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_occluder.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_sector_kdtree.h"
#include "visual/k3d_sector_walk.h"
#include "visual/k3d_visibility.h"

namespace {

// Points of a region footprint closer than this are one.
constexpr f32 kFootprintTolerance = 0.25f;


// A side from 0 to 10 has centre 5 and half extent 4.95, giving 0.05 to 9.95. With cells of 10
// that stays in cell 0, while the unshrunk maximum of 10 would also claim cell 1.
K3D_tt_Footprint t_Shrunk(const MTH_tt_Vector3& min, const MTH_tt_Vector3& max) {
  const f32 cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
  const f32 hx = (max.x - min.x) * 0.5f * K3D_kFootprintShrink, hy = (max.y - min.y) * 0.5f * K3D_kFootprintShrink;
  return {cx - hx, cy - hy, cx + hx, cy + hy};
}

// Twice the signed area of the triangle o, a, b: positive for a left turn, zero when the points
// are in line. The hull loop drops the middle point when the result is not positive.
f32 f_Cross(const MTH_tt_Vector2& o, const MTH_tt_Vector2& a, const MTH_tt_Vector2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

}  // namespace

// Plane normals point out of the region. The centre's signed distance s is compared with r, the
// box's half extent projected on the normal, so 1 means that the whole box lies beyond a single
// plane. The test errs towards 0: a box past a corner, but not wholly beyond one plane, still
// counts as inside.
u32 K3D_b_BoxOutsideRegion(const BV_GraphicRegion& region, const MTH_tt_Vector3& c, const MTH_tt_Vector3& h) {
  for (u32 i = 0; i < region.u8_PlaneCount; ++i) {
    const MTH_tt_Plane& p = region.pt_Planes[i];
    const f32 s = p.t_Normal.x * c.x + p.t_Normal.y * c.y + p.t_Normal.z * c.z + p.f32_D;
    const f32 r = std::fabs(p.t_Normal.x) * h.x + std::fabs(p.t_Normal.y) * h.y + std::fabs(p.t_Normal.z) * h.z;
    if (s - r > 0.0f) return 1;
  }
  return 0;
}

K3D_tt_Footprint K3D_t_InstanceFootprint(K3D_GraphicInstance* instance) {
  if (instance->mpo_BV != nullptr) {
    MTH_tt_Box box{};
    instance->mpo_BV->ToAABox(instance->mst_Matrix, box);
    return t_Shrunk(box.t_Min, box.t_Max);
  }
  // Minimum and maximum coincide, so a grid places such an instance in exactly one cell.
  const MTH_tt_Vector3& p = instance->mst_Matrix.t_Translation;
  return {p.x, p.y, p.x, p.y};
}

// Projects the points, takes their convex hull, merges close neighbours and turns the remaining
// sides into edges. A result of 1 with edgeCount 0 is valid: the outline then had too many sides
// to keep, and a caller that tests edges alone rejects nothing. extent is written only when 1 is
// returned.
u32 K3D_b_RegionFootprint(const BV_GraphicRegion& region, const K3D_Frustum& frustum, K3D_tt_FootprintEdge* edges,
                          u32& edgeCount, K3D_tt_Footprint& extent) {
  edgeCount = 0;
  // The outline and its counterparts on the far plane, flattened.
  constexpr u32 kMaxPoints = 2 * 255;
  MTH_tt_Vector2 points[kMaxPoints];
  u32 count = 0;
  const MTH_tt_Vector3 eye{frustum.st_Camera.m30, frustum.st_Camera.m31, frustum.st_Camera.m32};
  const MTH_tt_Vector3 ahead{frustum.st_Camera.m20, frustum.st_Camera.m21, frustum.st_Camera.m22};
  for (u32 i = 0; i < region.u8_PointCount; ++i) {
    const MTH_tt_Vector3& p = region.pt_Points[i];
    points[count++] = {p.x, p.y};
    MTH_tt_Vector3 far = p;
    if (frustum.b_Orthographic != 0) {
      // An orthographic view has parallel sides, so the point moves straight along the view
      // direction by the depth of the frustum.
      const f32 move = frustum.f32_Far - frustum.f32_Near;
      far = {p.x + ahead.x * move, p.y + ahead.y * move, p.z + ahead.z * move};
    } else {
      const MTH_tt_Vector3 d{p.x - eye.x, p.y - eye.y, p.z - eye.z};
      const f32 depth = d.x * ahead.x + d.y * ahead.y + d.z * ahead.z;
      // The ray from the eye through the point is stretched until its depth equals the far
      // distance: depth 10 with far 1000 scales by 100. A point level with the eye or behind it
      // has no such counterpart and stands for itself.
      if (depth > 1e-6f) {
        const f32 scale = frustum.f32_Far / depth;
        far = {eye.x + d.x * scale, eye.y + d.y * scale, eye.z + d.z * scale};
      }
    }
    points[count++] = {far.x, far.y};
  }
  // The convex outline (monotone chain), points closer than the tolerance
  // merged.
  std::sort(points, points + count,
            [](const MTH_tt_Vector2& a, const MTH_tt_Vector2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  // Each pass can keep up to all the points, hence twice the room.
  MTH_tt_Vector2 hull[2 * kMaxPoints];
  u32 n = 0;
  // The first pass runs left to right along the lower side, the second returns along the upper
  // side, which yields a counterclockwise outline. The start index stops the second pass from
  // removing points that the first one settled.
  for (u32 pass = 0; pass < 2; ++pass) {
    const u32 start = n;
    for (u32 k = 0; k < count; ++k) {
      const MTH_tt_Vector2& p = points[pass == 0 ? k : count - 1 - k];
      while (n >= start + 2 && f_Cross(hull[n - 2], hull[n - 1], p) <= 0.0f) --n;
      hull[n++] = p;
    }
    --n;  // the last point starts the other half
  }
  u32 kept = 0;
  for (u32 i = 0; i < n; ++i) {
    const MTH_tt_Vector2& p = hull[i];
    if (kept != 0 && std::fabs(p.x - hull[kept - 1].x) < kFootprintTolerance &&
        std::fabs(p.y - hull[kept - 1].y) < kFootprintTolerance)
      continue;
    // kept never exceeds i, so compacting in place does not overwrite a point that is still to be
    // read.
    hull[kept++] = p;
  }
  // The outline is a ring, so its tail must also be compared with its first point, which the loop
  // above does not do.
  while (kept > 1 && std::fabs(hull[kept - 1].x - hull[0].x) < kFootprintTolerance &&
         std::fabs(hull[kept - 1].y - hull[0].y) < kFootprintTolerance)
    --kept;
  if (kept < 2) return 0;
  MTH_tt_Vector2 centroid{0.0f, 0.0f};
  extent = {hull[0].x, hull[0].y, hull[0].x, hull[0].y};
  for (u32 i = 0; i < kept; ++i) {
    centroid = {centroid.x + hull[i].x, centroid.y + hull[i].y};
    extent.f32_MinX = std::min(extent.f32_MinX, hull[i].x);
    extent.f32_MinY = std::min(extent.f32_MinY, hull[i].y);
    extent.f32_MaxX = std::max(extent.f32_MaxX, hull[i].x);
    extent.f32_MaxY = std::max(extent.f32_MaxY, hull[i].y);
  }
  centroid = {centroid.x / static_cast<f32>(kept), centroid.y / static_cast<f32>(kept)};
  // More edges than the scan keeps: the extent alone bounds the scan.
  if (kept > K3D_kGridMaxEdges) return 1;
  for (u32 i = 0; i < kept; ++i) {
    const MTH_tt_Vector2& a = hull[i];
    const MTH_tt_Vector2& b = hull[(i + 1) % kept];
    // The side's direction turned by a quarter gives the normal: from (0, 0) to (10, 0) it is (0,
    // -1) with d = 0, and a centroid at (5, 5) gets -5, inside. With only two points left, the two
    // sides give opposite normals on one line, so just the boxes touching that line pass.
    f32 nx = b.y - a.y, ny = a.x - b.x;
    const f32 length = std::sqrt(nx * nx + ny * ny);
    if (length <= 0.0f) continue;
    nx /= length;
    ny /= length;
    f32 d = -(nx * a.x + ny * a.y);
    // The centroid of a convex outline lies inside it, so it tells which way the normal must face.
    if (nx * centroid.x + ny * centroid.y + d > 0.0f) {
      nx = -nx;
      ny = -ny;
      d = -d;
    }
    edges[edgeCount++] = {nx, ny, d};
  }
  return 1;
}

// Several boxes of a step can carry the same portal, which must be crossed once; the portal alone
// is compared, so its first link decides the target. Targets that are null or invisible are left
// out, and beyond K3D_kGridMaxPortals further portals are ignored.
void K3D_tt_StepPortals::Collect(const K3D_Sub_Sector& sub) {
  for (const K3D_Sector_Link& link : sub.mo_PortalLinks) {
    if (link.po_Sector == nullptr || link.po_Sector->mb_Invisible != 0) continue;
    bool known = false;
    for (u32 i = 0; i < u32_Count; ++i) known = known || apo_Portals[i] == link.po_Portal;
    if (known || u32_Count == K3D_kGridMaxPortals) continue;
    apo_Portals[u32_Count] = link.po_Portal;
    apo_Targets[u32_Count++] = link.po_Sector;
  }
}

// Call this after the last box of the step has been shown, when the list is complete. The portals
// get the step's original region, not one cut by occluders for a single box. Links without a
// portal are followed only when recursive is set.
void K3D_tt_StepPortals::Cross(K3D_VisibilityManager& manager, K3D_Sector& from, const BV_GraphicRegion* region,
                               u8 frontPlanes, u32 recursive, const K3D_tt_Occluders& occluders) const {
  for (u32 i = 0; i < u32_Count; ++i)
    manager.CrossPortal(*apo_Portals[i], *apo_Targets[i], region, frontPlanes, &occluders);
  if (recursive != 0) manager.FollowAlwaysVisible(from, region, frontPlanes);
}

namespace {

// Whether the box around the sub-sector's instances, while it holds them
// all, is hidden by an occluder or lies outside the region: then none of its
// instances can be seen, however the cell's own box fares (the cells behind
// a wall whose boxes reach above it are cut, not hidden, by their own box).
// A sub-sector with portal links is left to its own box, which decides
// whether they are crossed; so is every one when objects are not culled, or
// are culled by the other camera's region.
u32 b_InstancesHidden(const K3D_VisibilityManager& manager, const K3D_Sub_Sector& sub, const BV_GraphicRegion* region,
                      const K3D_tt_Occluders& occluders) {
  const u32 flags = manager.u_GetVisibilityFlags();
  // Either camera flag alone rules the shortcut out; with both or neither set, sectors and objects
  // are judged by the same region.
  const u32 cameras = flags & (K3D_kVisiSpecialCamForSecto | K3D_kVisiSpecialCamForObjects);
  if (sub.b_InstanceBoxHolds() == 0 || !sub.mo_PortalLinks.empty() || (flags & K3D_kVisiNoObjectCulling) != 0 ||
      cameras == K3D_kVisiSpecialCamForSecto || cameras == K3D_kVisiSpecialCamForObjects)
    return 0;
  const MTH_tt_Vector3& lo = sub.st_InstanceMin;
  const MTH_tt_Vector3& hi = sub.st_InstanceMax;
  const MTH_tt_Vector3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  const MTH_tt_Vector3 half{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  if (occluders.u32_Count != 0) {
    // The cut planes and the mask are discarded here, because just the verdict that the box is
    // fully hidden is of use.
    MTH_tt_Plane cuts[2 * K3D_kOccluderGatherMax];
    u32 cutCount = 0, mask = 0;
    if (K3D_b_OccluderHidesBox(occluders, centre, half, cuts, cutCount, mask) != 0) return 1;
  }
  // A portal coefficient above 1 lets the object pass accept volumes
  // reaching a little outside the region: the box does not stand for them.
  return manager.f32_GetPortalCoefficient() <= 1.0f && K3D_b_BoxOutsideRegion(*region, centre, half) != 0;
}

}  // namespace

// Tests run from the instance box to the cell's own box, and any rejection returns before the
// portals are collected, so a hidden box opens no portal. region must not be null. cut carries the
// last cut region from box to box and must start fresh for each step, since its key does not
// include the step's region.
void K3D_ShowBox(K3D_VisibilityManager& manager, const K3D_Sector& sector, K3D_Sub_Sector* sub,
                 const MTH_tt_Vector3& centre, const MTH_tt_Vector3& half, const BV_GraphicRegion* region,
                 const K3D_tt_Occluders& occluders, K3D_tt_StepPortals& portals, K3D_tt_StepCut& cut) {
  if (b_InstancesHidden(manager, *sub, region, occluders) != 0) return;
  u32 mask = 0;
  if (occluders.u32_Count != 0) {
    MTH_tt_Plane cuts[2 * K3D_kOccluderGatherMax];
    u32 cutCount = 0;
    if (K3D_b_OccluderHidesBox(occluders, centre, half, cuts, cutCount, mask) != 0) return;  // hidden
    if (cutCount != 0) {
      // The cut region depends only on the step's region and the planes.
      if (cut.b_Kept == 0 || cut.u32_CutCount != cutCount ||
          std::memcmp(cut.ast_Cuts, cuts, cutCount * sizeof(MTH_tt_Plane)) != 0) {
        u32 same = 0;
        // A null result is kept too, so the next box with the same planes is dropped without
        // cutting the region again.
        cut.pt_Region = manager.pt_OccludeBox(occluders, centre, half, region, same);
        std::memcpy(cut.ast_Cuts, cuts, cutCount * sizeof(MTH_tt_Plane));
        cut.u32_CutCount = cutCount;
        cut.b_Kept = 1;
      }
      region = cut.pt_Region;
      if (region == nullptr) return;  // cut away
    }
  }
  if (K3D_b_BoxOutsideRegion(*region, centre, half) != 0) return;
  const u32 index = manager.AddVisibleSubSector(sub, region, &centre, &half);
  // Sectors with this flag also hand the occluders picked by the mask to the visible entry, for
  // use on its objects. That needs a valid index, so an entry that was not registered is skipped.
  if (sector.mb_OcclPerInst != 0 && mask != 0 && index != K3D_kNoVisibleSub)
    manager.AddObjectOccluders(index, occluders.apo_List, mask);
  portals.Collect(*sub);
}

K3D_tt_Footprint K3D_t_OccluderFootprint(const K3D_FastOccluder& occluder) {
  const MTH_tt_Vector3& c = occluder.st_BoxCentre;
  const MTH_tt_Vector3& h = occluder.st_BoxHalf;
  return t_Shrunk({c.x - h.x, c.y - h.y, c.z}, {c.x + h.x, c.y + h.y, c.z});
}

// The lower limit of 1 keeps the divisions by the cell size in b_Preprocess well defined.
K3D_Sector_Grid::K3D_Sector_Grid(u16 number, const K3D_Sector_Grid_Desc& description)
    : K3D_Sector(number, K3D_kSectorKindGrid),
      mf32_SizeX(std::max(description.f32_CellSizeX, 1.0f)),
      mf32_SizeY(std::max(description.f32_CellSizeY, 1.0f)),
      mb_Snap(description.b_Snap) {}

// Clears the counts before anything can return, so a missing volume or an oversized grid leaves
// zero cells, which the other methods test for. Earlier placements are lost with the old cells and
// have to be added again by the caller.
u32 K3D_Sector_Grid::b_Preprocess() {
  mo_Cells.reset();
  mu32_Columns = mu32_Rows = mu32_CellCount = 0;
  if (mo_Volume == nullptr) return 1;
  mo_Volume->WorldBox(mst_BoxCentre, mst_BoxHalf);
  f32 minX = mst_BoxCentre.x - mst_BoxHalf.x, minY = mst_BoxCentre.y - mst_BoxHalf.y;
  f32 maxX = mst_BoxCentre.x + mst_BoxHalf.x, maxY = mst_BoxCentre.y + mst_BoxHalf.y;
  const f32 sx = mf32_SizeX, sy = mf32_SizeY;
  if (mb_Snap != 0) {
    // With cells of 10, bounds 3 and 27 snap to 0 and 30. The 0.01 margin absorbs rounding: a
    // maximum of exactly 30 stays at 30 rather than growing to 40, and a minimum of 9.995 counts
    // as 10.
    minX = sx * std::floor((minX + 0.01f) / sx);
    minY = sy * std::floor((minY + 0.01f) / sy);
    maxX = sx * std::floor((maxX + sx - 0.01f) / sx);
    maxY = sy * std::floor((maxY + sy - 0.01f) / sy);
  }
  // Rounded to the nearest count, at least 1: an extent of 25 with cells of 10 gives 3 columns.
  // The product is checked in f64 before the conversion, so a huge extent cannot overflow u32.
  const f64 columns = std::max(1.0, std::trunc(static_cast<f64>((maxX - minX) / sx) + 0.5));
  const f64 rows = std::max(1.0, std::trunc(static_cast<f64>((maxY - minY) / sy) + 0.5));
  if (columns * rows > static_cast<f64>(K3D_kGridMaxCells)) return 0;
  mu32_Columns = static_cast<u32>(columns);
  mu32_Rows = static_cast<u32>(rows);
  mu32_CellCount = mu32_Columns * mu32_Rows;
  mf32_MinX = minX, mf32_MinY = minY, mf32_MaxX = maxX, mf32_MaxY = maxY;
  // Without snapping the cells are stretched or squeezed to fill the extent exactly, so the 25
  // above becomes three cells of about 8.33. From here on the width and height, not the requested
  // sizes, must be used to locate cells.
  mf32_CellWidth = mb_Snap != 0 ? sx : (maxX - minX) / static_cast<f32>(mu32_Columns);
  mf32_CellHeight = mb_Snap != 0 ? sy : (maxY - minY) / static_cast<f32>(mu32_Rows);
  mo_Cells = std::make_unique<K3D_Sub_Sector[]>(mu32_CellCount);
  mo_Collected.reserve(std::min(mu32_CellCount, K3D_VisibilityManager::K3D_C_MaxSubVisibleSector));
  for (u32 i = 0; i < mu32_CellCount; ++i) mo_Cells[i].mu16_Index = static_cast<u16>(i);
  return 1;
}

void K3D_Sector_Grid::GetInfo(K3D_Sector_Grid_Info& info) const {
  info.f32_MinX = mf32_MinX;
  info.f32_MinY = mf32_MinY;
  info.f32_MaxX = mf32_MaxX;
  info.f32_MaxY = mf32_MaxY;
  info.f32_MinZ = mst_BoxCentre.z - mst_BoxHalf.z;
  info.f32_MaxZ = mst_BoxCentre.z + mst_BoxHalf.z;
  info.u32_Columns = mu32_Columns;
  info.u32_Rows = mu32_Rows;
}

// Both ends of the range are inclusive, so callers loop with <=. The grid needs at least one cell,
// because count - 1 would wrap otherwise.
void K3D_Sector_Grid::CellRange(const K3D_tt_Footprint& f, u32& c0, u32& r0, u32& c1, u32& r1) const {
  const auto cell = [](f32 value, f32 min, f32 size, u32 count) {
    const f32 at = (value - min) / size;
    // With 5 columns of 10 starting at 0, the value 27 gives column 2, -3 gives 0 and 73 gives 4,
    // so anything beyond the grid lands in a border cell. Clamping before the cast matters, as
    // converting an out-of-range float to u32 is undefined; the negated test also sends NaN to 0.
    if (!(at > 0.0f)) return 0u;
    const f32 last = static_cast<f32>(count - 1);
    return at >= last ? count - 1 : static_cast<u32>(at);
  };
  c0 = cell(f.f32_MinX, mf32_MinX, mf32_CellWidth, mu32_Columns);
  c1 = cell(f.f32_MaxX, mf32_MinX, mf32_CellWidth, mu32_Columns);
  r0 = cell(f.f32_MinY, mf32_MinY, mf32_CellHeight, mu32_Rows);
  r1 = cell(f.f32_MaxY, mf32_MinY, mf32_CellHeight, mu32_Rows);
}

// The returned record is the caller's handle for later updates and removal. It holds the footprint
// as placed, which is what identifies the instance's cells once its matrix has changed.
K3D_Object_Link_Surface* K3D_Sector_Grid::AddInstance(K3D_GraphicInstance* instance) {
  K3D_VisibilityManager* manager = K3D_po_DisplayVisibility();
  if (mu32_CellCount == 0 || manager == nullptr) return nullptr;
  K3D_Object_Link_Surface* s = manager->po_GetFreeOLSurface();
  const K3D_tt_Footprint f = K3D_t_InstanceFootprint(instance);
  s->f32_MinX = f.f32_MinX, s->f32_MinY = f.f32_MinY, s->f32_MaxX = f.f32_MaxX, s->f32_MaxY = f.f32_MaxY;
  s->po_Instance = instance;
  u32 c0, r0, c1, r1;
  CellRange(f, c0, r0, c1, r1);
  for (u32 r = r0; r <= r1; ++r)
    for (u32 c = c0; c <= c1; ++c) po_Cell(c, r)->InsertInstance(instance);
  return s;
}

// Looks in the cells of the saved footprint, not of the instance's current position. The record
// goes back to the manager last and must not be used afterwards.
void K3D_Sector_Grid::RemoveInstance(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) {
  if (placement == nullptr || mu32_CellCount == 0) return;
  u32 c0, r0, c1, r1;
  CellRange({placement->f32_MinX, placement->f32_MinY, placement->f32_MaxX, placement->f32_MaxY}, c0, r0, c1, r1);
  for (u32 r = r0; r <= r1; ++r)
    for (u32 c = c0; c <= c1; ++c) po_Cell(c, r)->RemoveInstance(instance);
  if (K3D_VisibilityManager* manager = K3D_po_DisplayVisibility()) manager->GiveBackOLSurface(placement);
}

void K3D_Sector_Grid::UpdateInstance(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) {
  if (placement == nullptr || mu32_CellCount == 0) return;
  u32 a0, b0, a1, b1, c0, r0, c1, r1;
  // The old range has to be read before the record is overwritten, or the instance could stay
  // behind in cells it has left.
  CellRange({placement->f32_MinX, placement->f32_MinY, placement->f32_MaxX, placement->f32_MaxY}, a0, b0, a1, b1);
  const K3D_tt_Footprint f = K3D_t_InstanceFootprint(instance);
  placement->f32_MinX = f.f32_MinX, placement->f32_MinY = f.f32_MinY;
  placement->f32_MaxX = f.f32_MaxX, placement->f32_MaxY = f.f32_MaxY;
  CellRange(f, c0, r0, c1, r1);
  // A move within the same cells keeps the lists as they are, but the instance boxes must still
  // grow to cover the new position, because b_InstancesHidden culls by them.
  if (a0 == c0 && b0 == r0 && a1 == c1 && b1 == r1) {
    for (u32 r = r0; r <= r1; ++r)
      for (u32 c = c0; c <= c1; ++c) po_Cell(c, r)->GrowInstanceBox(instance);
    return;
  }
  for (u32 r = b0; r <= b1; ++r)
    for (u32 c = a0; c <= a1; ++c) po_Cell(c, r)->RemoveInstance(instance);
  for (u32 r = r0; r <= r1; ++r)
    for (u32 c = c0; c <= c1; ++c) po_Cell(c, r)->InsertInstance(instance);
}

// Membership does not change, so the saved footprint is enough to find the lists to reorder.
void K3D_Sector_Grid::UpdateInstanceSorting(K3D_GraphicInstance* instance, K3D_Object_Link_Surface* placement) {
  if (placement == nullptr || mu32_CellCount == 0) return;
  u32 c0, r0, c1, r1;
  CellRange({placement->f32_MinX, placement->f32_MinY, placement->f32_MaxX, placement->f32_MaxY}, c0, r0, c1, r1);
  for (u32 r = r0; r <= r1; ++r)
    for (u32 c = c0; c <= c1; ++c) po_Cell(c, r)->ResortInstance(instance);
}

// A link without a portal belongs to the sector as a whole and is kept outside the cells; Cross
// reaches it through FollowAlwaysVisible. A portal without points has no usable box and is not
// linked.
void K3D_Sector_Grid::AddLink(K3D_Sector* sector, K3D_Portal* portal) {
  if (portal == nullptr) {
    mo_AlwaysVisible.push_back({sector, nullptr});
    return;
  }
  if (mu32_CellCount == 0 || portal->mo_Points.empty()) return;
  const MTH_tt_Vector3& c = portal->st_BoxCentre;
  const MTH_tt_Vector3& h = portal->st_BoxHalf;
  u32 c0, r0, c1, r1;
  CellRange(t_Shrunk({c.x - h.x, c.y - h.y, c.z}, {c.x + h.x, c.y + h.y, c.z}), c0, r0, c1, r1);
  for (u32 r = r0; r <= r1; ++r)
    for (u32 col = c0; col <= c1; ++col) po_Cell(col, r)->mo_PortalLinks.push_back({sector, portal});
}

void K3D_Sector_Grid::AddOccluder(K3D_FastOccluder* occluder) {
  if (mu32_CellCount == 0) return;
  u32 c0, r0, c1, r1;
  CellRange(K3D_t_OccluderFootprint(*occluder), c0, r0, c1, r1);
  for (u32 r = r0; r <= r1; ++r)
    for (u32 c = c0; c <= c1; ++c) po_Cell(c, r)->mo_Occluders.push_back(occluder);
}

// Searches every cell instead of the footprint's range, since no placement is saved for an
// occluder and its box may have changed since it was added.
void K3D_Sector_Grid::RemoveOccluder(const K3D_FastOccluder* occluder) {
  for (u32 i = 0; i < mu32_CellCount; ++i) mo_Cells[i].RemoveOccluder(occluder);
}

void K3D_Sector_Grid::RemovePortal(const K3D_Portal* portal) {
  for (u32 i = 0; i < mu32_CellCount; ++i) mo_Cells[i].RemovePortal(portal);
}

void K3D_Sector_Grid::RemoveSectorLinks(const K3D_Sector* sector) {
  for (u32 i = 0; i < mu32_CellCount; ++i) mo_Cells[i].RemoveSectorLinks(sector);
  // Links without a portal are stored apart from the cells, so they need their own pass.
  mo_AlwaysVisible.erase(std::remove_if(mo_AlwaysVisible.begin(), mo_AlwaysVisible.end(),
                                        [sector](const K3D_Sector_Link& l) { return l.po_Sector == sector; }),
                         mo_AlwaysVisible.end());
}

// An instance can sit in several cells; the stamp of the current draw lets it through once. It is
// stamped even when pool is null, so later calls with the same stamp skip it as well.
void K3D_Sector_Grid::GetAllInstances(K3D_VisibilityManager& manager, K3D_RenderListPool* pool) {
  const u32 stamp = manager.u_GetVisiDrawCount();
  for (u32 i = 0; i < mu32_CellCount; ++i)
    for (K3D_GraphicInstance* instance : mo_Cells[i].mo_Instances) {
      if (instance->mu32_VisibilityStamp == stamp) continue;
      instance->mu32_VisibilityStamp = stamp;
      if (pool != nullptr) pool->Add(instance);
    }
}

void K3D_Sector_Grid::ComputeVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region,
                                        u8 frontPlanes, u32 recursive) {
  manager.IncSectorDrawCount();
  if (mu32_CellCount == 0 || region == nullptr) return;
  K3D_tt_FootprintEdge edges[K3D_kGridMaxEdges];
  u32 edgeCount = 0;
  K3D_tt_Footprint extent{};
  if (K3D_b_RegionFootprint(*region, manager.t_GetFrustum(), edges, edgeCount, extent) == 0) return;
  u32 c0, r0, c1, r1;
  CellRange(extent, c0, r0, c1, r1);
  const f32 w = mf32_CellWidth, h = mf32_CellHeight;
  // The cells with instances inside the footprint, row by row; the list is
  // done with before the portals are crossed (which may walk this grid
  // again).
  mo_Collected.clear();
  // The bound matches the storage reserved in b_Preprocess, so collecting does not reallocate;
  // cells found after the list is full are left out.
  const u32 room = std::min(mu32_CellCount, K3D_VisibilityManager::K3D_C_MaxSubVisibleSector);
  for (u32 row = r0; row <= r1; ++row) {
    // The row's column range, narrowed by each edge.
    i64 first = c0, last = c1;
    const f32 x0 = mf32_MinX + w * 0.5f + static_cast<f32>(c0) * w;
    const f32 y0 = mf32_MinY + h * 0.5f + static_cast<f32>(row) * h;
    bool empty = false;
    for (u32 e = 0; e < edgeCount && !empty; ++e) {
      const K3D_tt_FootprintEdge& edge = edges[e];
      // u is the slack of the cell at c0: its projected half extent minus its centre's distance to
      // the edge, negative when the cell is wholly outside. A step of k columns changes the slack
      // by -k * NX * w, so it reaches zero at k = -u * v.
      const f32 u = std::fabs(edge.f32_NX) * w * 0.5f + std::fabs(edge.f32_NY) * h * 0.5f -
                    (edge.f32_NX * x0 + edge.f32_NY * y0 + edge.f32_D);
      const f32 v = std::fabs(edge.f32_NX) < 1e-7f ? 0.0f : 1.0f / (-edge.f32_NX * w);
      if (u < 0.0f) {
        // The first cell is outside. If moving right does not bring the row closer to the edge,
        // the row is empty; otherwise the start moves to the first touching column. For x >= 25
        // with cells of 10 from 0, u = -15 and v = 0.1 give column 2.
        if (v <= 0.0f)
          empty = true;
        else
          first = std::max<i64>(first, static_cast<i64>(c0) + static_cast<i64>(0.9999f - u * v));
      } else if (v < 0.0f) {
        // Adding 0.9999 above rounds up, while this cast rounds down to the last touching column.
        // For x <= 25 with the same cells, u = 25 and v = -0.1 give column 2, which spans 20 to
        // 30.
        last = std::min<i64>(last, static_cast<i64>(c0) + static_cast<i64>(-u * v));
      }
    }
    if (empty) continue;
    for (i64 col = first; col <= last && mo_Collected.size() < room; ++col) {
      K3D_Sub_Sector* cell = po_Cell(static_cast<u32>(col), row);
      // Cells without instances are not visited (nor their portals).
      if (!cell->mo_Instances.empty()) mo_Collected.push_back(cell);
    }
  }
  K3D_tt_Occluders occluders;
  K3D_GatherStepOccluders(manager, mo_Collected, *region, frontPlanes, occluders);
  K3D_tt_StepPortals portals;
  K3D_tt_StepCut cut;
  const MTH_tt_Vector3 half{w * 0.5f, h * 0.5f, mst_BoxHalf.z};
  for (K3D_Sub_Sector* cell : mo_Collected) {
    // The position in the array gives the cell back: with 7 columns, index 17 is column 3 of row
    // 2.
    const u32 index = static_cast<u32>(cell - mo_Cells.get());
    const u32 col = index % mu32_Columns, row = index / mu32_Columns;
    const MTH_tt_Vector3 centre{mf32_MinX + w * 0.5f + static_cast<f32>(col) * w,
                                mf32_MinY + h * 0.5f + static_cast<f32>(row) * h, mst_BoxCentre.z};
    K3D_ShowBox(manager, *this, cell, centre, half, region, occluders, portals, cut);
  }
  portals.Cross(manager, *this, region, frontPlanes, recursive, occluders);
}

// Registers empty cells as well, with no footprint, occluder or portal step.
void K3D_Sector_Grid::SetFullVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region) {
  for (u32 i = 0; i < mu32_CellCount; ++i) manager.AddVisibleSubSector(&mo_Cells[i], region);
}

// Uses a local set rather than the draw stamps, so that collecting does not make a traversal
// believe these instances were already handled. The output keeps the order of first appearance.
void K3D_Sector_Grid::CollectInstances(std::vector<K3D_GraphicInstance*>& out) const {
  std::unordered_set<K3D_GraphicInstance*> seen;
  for (u32 i = 0; i < mu32_CellCount; ++i)
    for (K3D_GraphicInstance* instance : mo_Cells[i].mo_Instances)
      if (seen.insert(instance).second) out.push_back(instance);
}
