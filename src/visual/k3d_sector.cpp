/*
 * Gives each sector a bounding volume, a sorted list of its instances and links to other sectors,
 * and uses them to decide what a visibility pass draws. The three volumes answer the same
 * questions (extent along a plane, world box, point distance, distance from a query volume), each
 * from data its constructor prepares. A sub-sector keeps its instances ordered by cull distance,
 * which its binary searches rely on, and a world box around them that is tied to a volume
 * generation. The simple sector forwards to one sub-sector; during a traversal it gathers
 * occluders first, then reports the sub-sector visible, then crosses its portals. A portal's
 * plane, sphere and box are all derived from its welded outline.
 */
#include "visual/k3d_sector.h"

#include <algorithm>
#include <cmath>

#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_generation.h"
#include "math/math_hulls.h"
#include "math/math_vectors_single.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_occluder.h"
#include "visual/k3d_render_pool.h"
#include "visual/k3d_visibility.h"

namespace {

MTH_tt_Vector3 SectoSub(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Positive on the side the normal points to. The result is a true distance only when the normal
// has unit length; otherwise it is scaled by that length.
f32 SectoPlaneValue(const MTH_tt_Plane& plane, const MTH_tt_Vector3& p) {
  return MTH_f32_DotSingle(plane.t_Normal, p) + plane.f32_D;
}

}  // namespace

// ---- Volumes.

K3D_SectorBV_AABox::K3D_SectorBV_AABox(const MTH_tt_Vector3& min, const MTH_tt_Vector3& max) {
  u32_Kind = K3D_kSectorBV_AABox;
  // min must not exceed max on an axis, or the half size comes out negative. Corners (0,0,0) and
  // (4,2,2) give centre (2,1,1) and half (2,1,1).
  st_Centre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
  st_Half = SectoSub(max, st_Centre);
}

void K3D_SectorBV_AABox::PlaneInterval(const MTH_tt_Plane& plane, f32& largest, f32& smallest) const {
  const f32 s = SectoPlaneValue(plane, st_Centre);
  const MTH_tt_Vector3& n = plane.t_Normal;
  // The box's half extent projected on the normal: the absolute values pick the corner farthest
  // along it without testing all eight. With centre (2,1,1), half (2,1,1) and the plane x - 3 = 0,
  // s is -1 and r is 2, so the interval runs from -3 to 1 and the plane cuts the box.
  const f32 r = std::fabs(n.x * st_Half.x) + std::fabs(n.y * st_Half.y) + std::fabs(n.z * st_Half.z);
  largest = s + r;
  smallest = s - r;
}

void K3D_SectorBV_AABox::WorldBox(MTH_tt_Vector3& centre, MTH_tt_Vector3& half) const {
  centre = st_Centre;
  half = st_Half;
}

f32 K3D_SectorBV_AABox::f_PointDist(const MTH_tt_Vector3& p) const {
  const f32 dx = std::fabs(p.x - st_Centre.x) - st_Half.x;
  const f32 dy = std::fabs(p.y - st_Centre.y) - st_Half.y;
  const f32 dz = std::fabs(p.z - st_Centre.z) - st_Half.z;
  // The axis with the largest excess decides. Inside, this is minus the distance to the nearest
  // face; outside, past an edge or corner, it is less than the straight-line distance: one unit
  // beyond on both x and y gives 1, not 1.41.
  return std::max(dx, std::max(dy, dz));
}

void K3D_SectorBV_AABox::DistFromVolume(BV_BoundingVolume& volume, const MTH_tt_TrMatrix& m, f32& largest,
                                        f32& smallest) const {
  volume.GetDistFromAABox(m, st_Centre, st_Half, largest, smallest);
}

K3D_SectorBV_OOBox::K3D_SectorBV_OOBox(const MTH_tt_Matrix44& matrix, const MTH_tt_Vector3& min,
                                       const MTH_tt_Vector3& max) {
  u32_Kind = K3D_kSectorBV_OOBox;
  const MTH_tt_Vector3 c{(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
  const MTH_tt_Vector3 h = SectoSub(max, c);
  MTH_tt_Vector3 rows[3] = {{matrix.m00, matrix.m01, matrix.m02},
                            {matrix.m10, matrix.m11, matrix.m12},
                            {matrix.m20, matrix.m21, matrix.m22}};
  const f32 halves[3] = {h.x, h.y, h.z};
  f32 scaled[3];
  // Moves each row's length out of the matrix and into the half size. A row (2,0,0) with half size
  // 3 gives scaled 6, unit row (1,0,0) and axis (6,0,0).
  for (u32 i = 0; i < 3; ++i) {
    f32 length = std::sqrt(MTH_f32_DotSingle(rows[i], rows[i]));
    scaled[i] = halves[i] * length;
    // A zero row is left as it is, which avoids a division by zero; its half size and axis then
    // become zero too.
    if (length > 0.0f) rows[i] = {rows[i].x / length, rows[i].y / length, rows[i].z / length};
    ast_Axes[i] = {rows[i].x * scaled[i], rows[i].y * scaled[i], rows[i].z * scaled[i]};
  }
  st_Half = {scaled[0], scaled[1], scaled[2]};
  st_Matrix = matrix;
  // Only the three rows are replaced. The translation copied from the input stays, so it is not
  // the box's centre unless min and max are symmetric about the local origin.
  st_Matrix.m00 = rows[0].x, st_Matrix.m01 = rows[0].y, st_Matrix.m02 = rows[0].z;
  st_Matrix.m10 = rows[1].x, st_Matrix.m11 = rows[1].y, st_Matrix.m12 = rows[1].z;
  st_Matrix.m20 = rows[2].x, st_Matrix.m21 = rows[2].y, st_Matrix.m22 = rows[2].z;
  // The local centre through the normalised matrix (row vectors).
  st_Centre = {c.x * rows[0].x + c.y * rows[1].x + c.z * rows[2].x + matrix.m30,
               c.x * rows[0].y + c.y * rows[1].y + c.z * rows[2].y + matrix.m31,
               c.x * rows[0].z + c.y * rows[1].z + c.z * rows[2].z + matrix.m32};
}

void K3D_SectorBV_OOBox::PlaneInterval(const MTH_tt_Plane& plane, f32& largest, f32& smallest) const {
  const f32 s = SectoPlaneValue(plane, st_Centre);
  f32 r = 0.0f;
  // The axes already carry the half sizes, so the sum of their absolute projections is the box's
  // reach along the normal, as in the axis-aligned case.
  for (const MTH_tt_Vector3& a : ast_Axes) r += std::fabs(MTH_f32_DotSingle(plane.t_Normal, a));
  largest = s + r;
  smallest = s - r;
}

void K3D_SectorBV_OOBox::WorldBox(MTH_tt_Vector3& centre, MTH_tt_Vector3& half) const {
  centre = st_Centre;
  half = {0.0f, 0.0f, 0.0f};
  // Each world extent adds up what the three axes contribute to it. Axes (1,1,0), (-1,1,0) and
  // (0,0,2) give half (2,2,2), the box around a square turned by 45 degrees.
  for (const MTH_tt_Vector3& a : ast_Axes) {
    half.x += std::fabs(a.x);
    half.y += std::fabs(a.y);
    half.z += std::fabs(a.z);
  }
}

f32 K3D_SectorBV_OOBox::f_PointDist(const MTH_tt_Vector3& p) const {
  const MTH_tt_Vector3 d = SectoSub(p, st_Centre);
  // The unit rows are needed here, not ast_Axes: projecting on an axis scaled by its half size
  // would not give a world distance to compare with st_Half.
  const MTH_tt_Vector3 units[3] = {{st_Matrix.m00, st_Matrix.m01, st_Matrix.m02},
                                   {st_Matrix.m10, st_Matrix.m11, st_Matrix.m12},
                                   {st_Matrix.m20, st_Matrix.m21, st_Matrix.m22}};
  const f32 halves[3] = {st_Half.x, st_Half.y, st_Half.z};
  f32 worst = -BV_kf32_Big;
  // Same rule as the axis-aligned box, in the box's own frame. A box with a zero half size never
  // returns less than 0, so no point counts as inside it.
  for (u32 i = 0; i < 3; ++i) worst = std::max(worst, std::fabs(MTH_f32_DotSingle(d, units[i])) - halves[i]);
  return worst;
}

void K3D_SectorBV_OOBox::DistFromVolume(BV_BoundingVolume& volume, const MTH_tt_TrMatrix& m, f32& largest,
                                        f32& smallest) const {
  // The query volumes take the box centred on the matrix's translation.
  MTH_tt_Matrix44 box = st_Matrix;
  // st_Matrix still has the input translation, so it is replaced in a local copy; the member stays
  // unchanged.
  box.m30 = st_Centre.x, box.m31 = st_Centre.y, box.m32 = st_Centre.z;
  volume.GetDistFromOOBox(m, box, st_Half, largest, smallest);
}

K3D_SectorBV_Convex::K3D_SectorBV_Convex(const MTH_tt_Vector3* points, u16 count) {
  u32_Kind = K3D_kSectorBV_Convex;
  // Fewer than four points cannot enclose a volume. Returning here leaves mo_Planes and mo_Points
  // empty, the state the other methods test for.
  if (points == nullptr || count < 4) return;
  std::vector<MTH_tt_Vector3> vertices(count);
  // Room for 16 indices per face on average: 32 faces make 512 entries, shared by all faces.
  constexpr u16 kMaxIndices = K3D_kSectorConvexMaxFaces * 16;
  std::vector<u16> indices(kMaxIndices);
  u16 faceSizes[K3D_kSectorConvexMaxFaces] = {};
  u16 vertexCount = 0, indexCount = 0, faceCount = 0;
  MTH_BuildConvexHull(vertices.data(), &vertexCount, indices.data(), &indexCount, faceSizes, &faceCount, points, count,
                      K3D_kSectorConvexMaxFaces, kMaxIndices);
  if (faceCount == 0 || vertexCount < 4) return;
  // The face indices refer to the hull's own vertices, not to the input points, so these must be
  // stored before the planes are built from them.
  mo_Points.assign(vertices.begin(), vertices.begin() + vertexCount);
  u32 first = 0;
  for (u16 f = 0; f < faceCount; ++f) {
    if (faceSizes[f] >= 3) {
      MTH_tt_Plane plane;
      // The second and third points are swapped, which turns the normal round compared with the
      // face's own order. f_PointDist needs normals that point out of the hull, so this order must
      // stay in step with the winding of MTH_BuildConvexHull.
      MTH_PlaneSetFrom3Points(&plane, &mo_Points[indices[first]], &mo_Points[indices[first + 2]],
                              &mo_Points[indices[first + 1]]);
      mo_Planes.push_back(plane);
    }
    // The indices of all faces lie end to end, so a skipped face must still advance the offset.
    // Sizes 4, 3, 4 start at 0, 4 and 7.
    first += faceSizes[f];
  }
  MTH_tt_Vector3 centre, half;
  // A virtual call in a constructor runs this class's own version. It reads mo_Points, which is
  // filled by now.
  WorldBox(centre, half);
  st_Centre = centre;
}

void K3D_SectorBV_Convex::PlaneInterval(const MTH_tt_Plane& plane, f32& largest, f32& smallest) const {
  largest = -BV_kf32_Big;
  smallest = BV_kf32_Big;
  // A plane's value over a convex body is extreme at a vertex, so the vertices are enough. With no
  // points the loop does not run and largest stays below smallest.
  for (const MTH_tt_Vector3& p : mo_Points) {
    const f32 v = SectoPlaneValue(plane, p);
    largest = std::max(largest, v);
    smallest = std::min(smallest, v);
  }
}

void K3D_SectorBV_Convex::WorldBox(MTH_tt_Vector3& centre, MTH_tt_Vector3& half) const {
  if (mo_Points.empty()) {
    centre = half = {0.0f, 0.0f, 0.0f};
    return;
  }
  MTH_tt_Vector3 lo = mo_Points[0], hi = mo_Points[0];
  for (const MTH_tt_Vector3& p : mo_Points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  half = SectoSub(hi, centre);
}

f32 K3D_SectorBV_Convex::f_PointDist(const MTH_tt_Vector3& p) const {
  if (mo_Planes.empty()) return BV_kf32_Big;  // no hull: never inside
  f32 worst = -BV_kf32_Big;
  // A point is inside only if it is behind every face, so the largest plane value decides; one
  // positive value puts it outside.
  for (const MTH_tt_Plane& plane : mo_Planes) worst = std::max(worst, SectoPlaneValue(plane, p));
  return worst;
}

void K3D_SectorBV_Convex::DistFromVolume(BV_BoundingVolume& volume, const MTH_tt_TrMatrix& m, f32& largest,
                                         f32& smallest) const {
  if (mo_Planes.empty()) {
    largest = smallest = BV_kf32_Big;  // no hull: never overlapped
    return;
  }
  volume.GetDistFromConvex(m, static_cast<u32>(mo_Planes.size()), mo_Planes.data(),
                           static_cast<u32>(mo_Points.size()), mo_Points.data(), largest, smallest);
}

// ---- Sub-sectors.

void K3D_Sub_Sector::GrowInstanceBox(K3D_GraphicInstance* instance) {
  // Must come before the early return below, so that an instance without a volume also clears the
  // flag. An instance that has a volume but is never culled clears it and still widens the box.
  if (instance->mpo_BV == nullptr || (instance->mu32_DrawMask & K3D_kDM_NeverCulled) != 0) b_BoxStandsForAll = 0;
  if (instance->mpo_BV == nullptr) return;
  // Changes of the volume in place now advance the volume generation.
  instance->mpo_BV->Watch();
  MTH_tt_Box box{};
  instance->mpo_BV->ToAABox(instance->mst_Matrix, box);
  // The first box is copied, not merged: the stored corners are zero or left from an earlier set
  // of instances, and merging would stretch the box to include them.
  if (b_HasInstanceBox == 0) {
    st_InstanceMin = box.t_Min;
    st_InstanceMax = box.t_Max;
    b_HasInstanceBox = 1;
    return;
  }
  st_InstanceMin = {std::min(st_InstanceMin.x, box.t_Min.x), std::min(st_InstanceMin.y, box.t_Min.y),
                    std::min(st_InstanceMin.z, box.t_Min.z)};
  st_InstanceMax = {std::max(st_InstanceMax.x, box.t_Max.x), std::max(st_InstanceMax.y, box.t_Max.y),
                    std::max(st_InstanceMax.z, box.t_Max.z)};
}

void K3D_Sub_Sector::RecomputeInstanceBox() {
  // The generation first: a change made while the boxes are read leaves
  // the result stale.
  const u64 generation = BV_u64_GetGeneration();
  // Both flags are reset before the loop because GrowInstanceBox only ever clears
  // b_BoxStandsForAll. With no instances b_HasInstanceBox stays 0, so b_InstanceBoxHolds is 0 as
  // well.
  b_HasInstanceBox = 0;
  b_BoxStandsForAll = 1;
  mu64_BoxGeneration = generation;
  for (K3D_GraphicInstance* instance : mo_Instances) GrowInstanceBox(instance);
}

// The generation is one counter for all sub-sectors, so a change that advances it on behalf of
// another sub-sector makes this box count as stale too. That costs a recomputation, not
// correctness.
u32 K3D_Sub_Sector::b_InstanceBoxCurrent() const { return mu64_BoxGeneration == BV_u64_GetGeneration(); }

void K3D_Sub_Sector::InsertInstance(K3D_GraphicInstance* instance) {
  GrowInstanceBox(instance);
  const f32 d = instance->mf32_CullDistance;
  // First when it is not above the first, last when not below the last;
  // else before the first element whose cull distance is not below d.
  if (mo_Instances.empty() || mo_Instances.front()->mf32_CullDistance >= d) {
    mo_Instances.insert(mo_Instances.begin(), instance);
    return;
  }
  if (d >= mo_Instances.back()->mf32_CullDistance) {
    mo_Instances.push_back(instance);
    return;
  }
  auto at = std::lower_bound(mo_Instances.begin(), mo_Instances.end(), d,
                             [](const K3D_GraphicInstance* i, f32 v) { return i->mf32_CullDistance < v; });
  mo_Instances.insert(at, instance);
}

void K3D_Sub_Sector::RemoveInstance(K3D_GraphicInstance* instance) {
  // A linear search by pointer: several instances may share a cull distance, and the distance may
  // have changed since insertion. An instance that is not in the list is ignored.
  auto at = std::find(mo_Instances.begin(), mo_Instances.end(), instance);
  if (at != mo_Instances.end()) mo_Instances.erase(at);
  if (mo_Instances.empty()) b_HasInstanceBox = 0;
}

// Has to follow a change of an instance's cull distance, since the binary searches assume an
// ascending list. The erase is done here and not through RemoveInstance, which would drop the
// instance box if this were the only instance.
void K3D_Sub_Sector::ResortInstance(K3D_GraphicInstance* instance) {
  auto at = std::find(mo_Instances.begin(), mo_Instances.end(), instance);
  if (at == mo_Instances.end()) return;
  mo_Instances.erase(at);
  InsertInstance(instance);
}

u32 K3D_Sub_Sector::u32_FirstAtLeast(f32 value) const {
  // Mostly nothing is skipped: one look at the first instance spares the
  // search's scattered reads (about 5% of the visibility benchmark's
  // computation).
  if (mo_Instances.empty() || mo_Instances.front()->mf32_CullDistance >= value) return 0;
  // Gives the list's size when every distance is below the value. For 10, 20, 20, 50, a value of
  // 20 gives 1 and a value of 60 gives 4.
  auto at = std::lower_bound(mo_Instances.begin(), mo_Instances.end(), value,
                             [](const K3D_GraphicInstance* i, f32 v) { return i->mf32_CullDistance < v; });
  return static_cast<u32>(at - mo_Instances.begin());
}

void K3D_Sub_Sector::RemovePortal(const K3D_Portal* portal) {
  mo_PortalLinks.erase(std::remove_if(mo_PortalLinks.begin(), mo_PortalLinks.end(),
                                      [portal](const K3D_Sector_Link& l) { return l.po_Portal == portal; }),
                       mo_PortalLinks.end());
}

void K3D_Sub_Sector::RemoveSectorLinks(const K3D_Sector* sector) {
  mo_PortalLinks.erase(std::remove_if(mo_PortalLinks.begin(), mo_PortalLinks.end(),
                                      [sector](const K3D_Sector_Link& l) { return l.po_Sector == sector; }),
                       mo_PortalLinks.end());
}

void K3D_Sub_Sector::RemoveOccluder(const K3D_FastOccluder* occluder) {
  mo_Occluders.erase(std::remove(mo_Occluders.begin(), mo_Occluders.end(), occluder), mo_Occluders.end());
}

// ---- The simple sector.

K3D_Object_Link_Surface* K3D_Sector_Simple::AddInstance(K3D_GraphicInstance* instance) {
  mo_Sub.InsertInstance(instance);
  return nullptr;
}

void K3D_Sector_Simple::RemoveInstance(K3D_GraphicInstance* instance, K3D_Object_Link_Surface*) {
  mo_Sub.RemoveInstance(instance);
}

void K3D_Sector_Simple::UpdateInstanceSorting(K3D_GraphicInstance* instance, K3D_Object_Link_Surface*) {
  mo_Sub.ResortInstance(instance);
}

void K3D_Sector_Simple::AddLink(K3D_Sector* sector, K3D_Portal* portal) {
  // The portal decides the list: ComputeVisibility crosses the sub-sector's links, while links
  // without a portal are kept on the sector and followed through FollowAlwaysVisible.
  if (portal != nullptr)
    mo_Sub.mo_PortalLinks.push_back({sector, portal});
  else
    mo_AlwaysVisible.push_back({sector, nullptr});
}

// Only the sub-sector's list is searched, as the always-visible links carry no portal.
void K3D_Sector_Simple::RemovePortal(const K3D_Portal* portal) { mo_Sub.RemovePortal(portal); }

// The same sector can be linked both through portals and as always visible, so both lists are
// cleared of it.
void K3D_Sector_Simple::RemoveSectorLinks(const K3D_Sector* sector) {
  mo_Sub.RemoveSectorLinks(sector);
  mo_AlwaysVisible.erase(std::remove_if(mo_AlwaysVisible.begin(), mo_AlwaysVisible.end(),
                                        [sector](const K3D_Sector_Link& l) { return l.po_Sector == sector; }),
                         mo_AlwaysVisible.end());
}

void K3D_Sector_Simple::GetAllInstances(K3D_VisibilityManager& manager, K3D_RenderListPool* pool) {
  const u32 stamp = manager.u_GetVisiDrawCount();
  for (K3D_GraphicInstance* instance : mo_Sub.mo_Instances) {
    // An instance may be registered in several sectors; the stamp lets it into the pool once per
    // visit count. It is set even when pool is null, so such a call only marks the instances.
    if (instance->mu32_VisibilityStamp == stamp) continue;
    instance->mu32_VisibilityStamp = stamp;
    if (pool != nullptr) pool->Add(instance);
  }
}

void K3D_Sector_Simple::ComputeVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region,
                                          u8 frontPlanes, u32 recursive) {
  manager.IncSectorDrawCount();
  K3D_tt_Occluders occluders;
  // Without a region nothing is gathered, and the empty occluder set is still what the portals
  // receive below.
  if (!mo_Sub.mo_Occluders.empty() && region != nullptr) {
    const u32 pass = manager.u32_NextOccluderPass();
    occluders.Gather(mo_Sub, *region, frontPlanes, manager.t_GetFrustum(), manager.f32_GetFarCullingDist(), pass);
    occluders.PostProcess(manager.t_GetFrustum());
  }
  const u32 index = manager.AddVisibleSubSector(&mo_Sub, region);
  // The occluders are attached to the entry just added, so this has to follow AddVisibleSubSector
  // and is skipped when that gave no entry. The last argument is 3 for two or more occluders and 1
  // for a single one.
  if (mb_OcclPerInst != 0 && index != K3D_kNoVisibleSub && occluders.u32_Count != 0)
    manager.AddObjectOccluders(index, occluders.apo_List, occluders.u32_Count >= 2 ? 3u : 1u);
  // The portal can be dereferenced because AddLink files links without one elsewhere. Sectors
  // marked mb_Invisible are not entered.
  for (const K3D_Sector_Link& link : mo_Sub.mo_PortalLinks)
    if (link.po_Sector != nullptr && link.po_Sector->mb_Invisible == 0)
      manager.CrossPortal(*link.po_Portal, *link.po_Sector, region, frontPlanes, &occluders);
  if (recursive != 0) manager.FollowAlwaysVisible(*this, region, frontPlanes);
}

void K3D_Sector_Simple::SetFullVisibility(K3D_VisibilityManager& manager, const BV_GraphicRegion* region) {
  // Adds the sub-sector alone: no occluders are gathered and no links are followed.
  manager.AddVisibleSubSector(&mo_Sub, region);
}

void K3D_Sector_Simple::CollectInstances(std::vector<K3D_GraphicInstance*>& out) const {
  // Appends to whatever `out` already holds. The pointers are copied, so the caller can remove
  // instances from the sector while walking `out`.
  out.insert(out.end(), mo_Sub.mo_Instances.begin(), mo_Sub.mo_Instances.end());
}

// ---- Portals.

u32 K3D_Portal::b_SetGeometry(const MTH_tt_Vector3* points, u16 count) {
  mo_Points.clear();
  // The limit applies to the raw count, before welding: 101 points are refused even if some
  // coincide.
  if (points == nullptr || count > K3D_kPortalMaxPoints) return 0;
  // Points closer than the weld distance are one point.
  auto same = [](const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
    const MTH_tt_Vector3 d = SectoSub(a, b);
    return MTH_f32_DotSingle(d, d) < K3D_kPortalWeld * K3D_kPortalWeld;
  };
  // Each point is compared with the last one kept, not the last one read, so a run of tiny steps
  // is not welded away as a whole once it has moved far enough.
  for (u16 i = 0; i < count; ++i)
    if (mo_Points.empty() || !same(mo_Points.back(), points[i])) mo_Points.push_back(points[i]);
  while (mo_Points.size() > 1 && same(mo_Points.back(), mo_Points.front())) mo_Points.pop_back();
  if (mo_Points.size() < 3) {
    mo_Points.clear();
    return 0;
  }
  // The first three points fix the plane, so the order of the outline decides which side is
  // positive, and with it which side po_SectorA belongs on.
  MTH_PlaneSetFrom3Points(&st_Plane, &mo_Points[0], &mo_Points[1], &mo_Points[2]);
  MTH_tt_Vector3 sum{0.0f, 0.0f, 0.0f};
  MTH_tt_Vector3 lo = mo_Points[0], hi = mo_Points[0];
  for (const MTH_tt_Vector3& p : mo_Points) {
    sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const f32 n = static_cast<f32>(mo_Points.size());
  // The mean of the points, which may differ from the box centre. For (0,0,0), (6,0,0), (0,3,0) it
  // is (2,1,0) with radius about 4.12, while the box centre is (3,1.5,0).
  st_Centre = {sum.x / n, sum.y / n, sum.z / n};
  f32_Radius = 0.0f;
  for (const MTH_tt_Vector3& p : mo_Points) {
    const MTH_tt_Vector3 d = SectoSub(p, st_Centre);
    f32_Radius = std::max(f32_Radius, std::sqrt(MTH_f32_DotSingle(d, d)));
  }
  st_BoxCentre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  st_BoxHalf = SectoSub(hi, st_BoxCentre);
  return 1;
}
