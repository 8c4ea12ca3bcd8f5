/*
 * Turns flat outlines into volumes of hidden space and tests boxes and portals against them. An
 * outline is set once; then, for each camera, Gather collects candidates nearest first,
 * PostProcess builds their planes and ranks them by screen area, and the hide tests read the
 * result. The hidden side of each plane is its negative side, so a thing is hidden when it lies
 * behind all the planes in use. The steps must run in this order, because f32_Key first carries
 * nearness into the volume step and is then overwritten with the area.
 */
#include "visual/k3d_occluder.h"

#include <algorithm>
#include <cmath>

#include "math/bv/bv_bounding_volume.h"
#include "math/math_hulls.h"
#include "math/math_vectors_single.h"
#include "visual/k3d_sector.h"
#include "visual/k3d_visibility.h"

namespace {

// Positive in front and negative behind; a distance as long as the normal has unit length.
f32 OccPlane(const MTH_tt_Plane& plane, const MTH_tt_Vector3& p) {
  return MTH_f32_DotSingle(plane.t_Normal, p) + plane.f32_D;
}

// The box's extent along a plane normal.
f32 OccExtent(const MTH_tt_Vector3& n, const MTH_tt_Vector3& h) {
  // For normal (0.6, 0.8, 0) and half size (1, 2, 5) this is 0.6 + 1.6 = 2.2, the furthest a
  // corner gets from the centre along the normal.
  return std::fabs(n.x * h.x) + std::fabs(n.y * h.y) + std::fabs(n.z * h.z);
}

u32 b_BoxBehind(const MTH_tt_Plane& plane, const MTH_tt_Vector3& c, const MTH_tt_Vector3& h) {
  // Tests the corner furthest in front: a centre at -3 with extent 2.2 reaches -0.8 and is behind.
  // A box just touching the plane counts as behind.
  return OccPlane(plane, c) + OccExtent(plane.t_Normal, h) <= 0.0f ? 1u : 0u;
}

MTH_tt_Plane t_Negated(const MTH_tt_Plane& p) { return {{-p.t_Normal.x, -p.t_Normal.y, -p.t_Normal.z}, -p.f32_D}; }

// Turns the plane so that `inside` lies on its negative side.
void OrientAway(MTH_tt_Plane& plane, const MTH_tt_Vector3& inside) {
  if (OccPlane(plane, inside) > 0.0f) plane = t_Negated(plane);
}

// The vertical plane through a and b (zero normal when they are one above
// the other).
MTH_tt_Plane t_Vertical(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  const MTH_tt_Vector3 up{0.0f, 0.0f, 1.0f};
  MTH_tt_Plane plane;
  MTH_PlaneSetFrom2PointsAndAxis(&plane, &a, &b, &up);
  return plane;
}

// A unit normal has squared length 1 and a failed plane a zero normal, so 0.5 separates the two.
u32 b_Usable(const MTH_tt_Plane& p) { return MTH_f32_DotSingle(p.t_Normal, p.t_Normal) > 0.5f ? 1u : 0u; }

// A portal is behind a plane when its centre is at least `radius` behind
// it, or between that and the plane with no outline point in front.
u32 b_PortalBehind(const MTH_tt_Plane& plane, const MTH_tt_Vector3* points, u32 count, const MTH_tt_Vector3& centre,
                   f32 radius) {
  // With radius 2, a centre at -3 is behind at once, one at 0.5 is not, and one at -1 needs the
  // outline checked. The radius must cover the whole outline for the first shortcut to hold.
  const f32 s = OccPlane(plane, centre);
  if (s <= -radius) return 1;
  if (s > 0.0f) return 0;
  for (u32 i = 0; i < count; ++i)
    if (OccPlane(plane, points[i]) > 0.0f) return 0;
  return 1;
}

}  // namespace

// On failure the outline is left empty and the box keeps its former values.
u32 K3D_FastOccluder::b_SetGeometry(const MTH_tt_Vector3* points, u16 count) {
  mo_Points.clear();
  if (points == nullptr || count < 3) return 0;
  std::vector<MTH_tt_Vector3> outline(count);
  u16 kept = 0;
  MTH_BuildPlanarConvexPolygon(outline.data(), &kept, points, count, K3D_kOccluderWeld);
  if (kept < 3) return 0;
  mo_Points.assign(outline.begin(), outline.begin() + kept);
  MTH_tt_Vector3 lo = mo_Points[0], hi = mo_Points[0];
  for (const MTH_tt_Vector3& p : mo_Points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  // The box reaches down below the outline because the occluder is taken to hide what lies under
  // its top edge. The outline points themselves are not lowered.
  lo.z -= K3D_kOccluderDrop;
  st_BoxCentre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  st_BoxHalf = {hi.x - st_BoxCentre.x, hi.y - st_BoxCentre.y, hi.z - st_BoxCentre.z};
  // Only the horizontal size counts: half sizes 3 and 4 give a reach of 50.
  f32_Reach = 10.0f * std::sqrt(st_BoxHalf.x * st_BoxHalf.x + st_BoxHalf.y * st_BoxHalf.y);
  // Gather skips an occluder whose stamp equals the current pass, so 0 must not be used as a pass
  // stamp.
  u32_PassStamp = 0;
  return 1;
}

u32 K3D_FastOccluder::b_ComputeVolume(const K3D_Frustum& frustum) {
  // The count stays 0 on every failing path, so planes of an earlier camera are not taken for
  // valid ones.
  u8_PlaneCount = 0;
  const MTH_tt_Vector3 eye{frustum.st_Camera.m30, frustum.st_Camera.m31, frustum.st_Camera.m32};
  const MTH_tt_Vector3 ahead{frustum.st_Camera.m20, frustum.st_Camera.m21, frustum.st_Camera.m22};
  // An occluder reaching the camera's vertical back plane keeps its front
  // part only.
  constexpr u16 kRoom = 64;
  MTH_tt_Vector3 front[kRoom];
  // One slot stays free because clipping a convex polygon with one plane can add a point.
  u16 count = static_cast<u16>(std::min<size_t>(mo_Points.size(), kRoom - 1));
  std::copy(mo_Points.begin(), mo_Points.begin() + count, front);
  // Gather sets the key to 0 when the box reaches the back plane; a negative key means the box
  // lies wholly ahead and needs no clipping.
  if (f32_Key == 0.0f) {
    MTH_tt_Vector3 clipped[kRoom];
    count = MTH_u16_ClipPolyWithPlane(&frustum.st_BackPlane, front, count, clipped, kRoom);
    if (count > kRoom) count = kRoom;
    std::copy(clipped, clipped + count, front);
  }
  if (count < 2) return 0;

  // Silhouette points: the outline points seen furthest to either side.
  // At equal measures the higher point wins, so that a wall's top edge
  // bounds what it hides.
  f32 measures[kRoom];
  if (frustum.b_Orthographic != 0) {
    const MTH_tt_Vector3 side{frustum.st_Camera.m10, frustum.st_Camera.m11, frustum.st_Camera.m12};
    for (u16 i = 0; i < count; ++i)
      measures[i] = MTH_f32_DotSingle({front[i].x - eye.x, front[i].y - eye.y, front[i].z - eye.z}, side);
  } else {
    // Angles are measured in the horizontal plane. A camera looking straight up or down has no
    // horizontal direction, so the x axis stands in.
    f32 fx = ahead.x, fy = ahead.y;
    f32 length = std::sqrt(fx * fx + fy * fy);
    if (length <= 0.0f) fx = 1.0f, fy = 0.0f, length = 1.0f;
    fx /= length, fy /= length;
    for (u16 i = 0; i < count; ++i) {
      f32 dx = front[i].x - eye.x, dy = front[i].y - eye.y;
      const f32 dl = std::sqrt(dx * dx + dy * dy);
      if (dl > 0.0f) dx /= dl, dy /= dl;
      const f32 s = fx * dy - fy * dx;
      const f32 c = dx * fx + dy * fy;
      // Gives a value that grows with the signed angle without computing it: 60 degrees to one
      // side gives 0.5, straight ahead 0, and 60 degrees to the other side -0.5.
      measures[i] = s >= 0.0f ? 1.0f - c : c - 1.0f;
    }
  }
  u16 a = 0, b = 0;
  constexpr f32 kTie = 1e-6f;
  for (u16 i = 1; i < count; ++i) {
    // For a wall whose left corners lie at z 0 and z 4 with equal measures, the corner at z 4 is
    // taken.
    if (measures[i] < measures[a] - kTie || (measures[i] <= measures[a] + kTie && front[i].z > front[a].z)) a = i;
    if (measures[i] > measures[b] + kTie || (measures[i] >= measures[b] - kTie && front[i].z > front[b].z)) b = i;
  }
  if (a == b) return 0;
  const MTH_tt_Vector3 pa = front[a], pb = front[b];
  st_SilhouetteA = pa;
  st_SilhouetteB = pb;
  const MTH_tt_Vector3 middle{(pa.x + pb.x) * 0.5f, (pa.y + pb.y) * 0.5f, (pa.z + pb.z) * 0.5f};
  const MTH_tt_Vector3 below{middle.x, middle.y, middle.z - 1.0f};

  MTH_tt_Plane base = t_Vertical(pa, pb);
  MTH_tt_Plane sideA, sideB, top;
  // Orthographic view lines are parallel, so the side and top planes follow the view direction; in
  // perspective they pass through the eye.
  if (frustum.b_Orthographic != 0) {
    const MTH_tt_Vector3 pa2{pa.x + ahead.x, pa.y + ahead.y, pa.z + ahead.z};
    const MTH_tt_Vector3 pb2{pb.x + ahead.x, pb.y + ahead.y, pb.z + ahead.z};
    sideA = t_Vertical(pa, pa2);
    sideB = t_Vertical(pb, pb2);
    MTH_PlaneSetFrom3Points(&top, &pa, &pa2, &pb);
    // The camera side of the base: back along the view direction.
    const MTH_tt_Vector3 before{middle.x - ahead.x, middle.y - ahead.y, middle.z - ahead.z};
    if (OccPlane(base, before) < 0.0f) base = t_Negated(base);
  } else {
    sideA = t_Vertical(eye, pa);
    sideB = t_Vertical(eye, pb);
    MTH_PlaneSetFrom3Points(&top, &pa, &eye, &pb);
    if (OccPlane(base, eye) < 0.0f) base = t_Negated(base);
  }
  // A plane fails when its points do not span it, for example the sides of an orthographic view
  // straight down, where each pair of points is one above the other.
  if (!b_Usable(base) || !b_Usable(sideA) || !b_Usable(sideB) || !b_Usable(top)) return 0;
  // Each side plane is turned by the opposite silhouette point and the top by a point under the
  // edge, so the space between the sides and below the top is negative for all three.
  OrientAway(sideA, pb);
  OrientAway(sideB, pa);
  OrientAway(top, below);
  // Without width seen from the camera there is nothing behind it.
  if (std::fabs(OccPlane(sideA, pb)) < 1e-5f) return 0;
  // A camera on the occluder's own line sees no face of it.
  if (frustum.b_Orthographic == 0 && OccPlane(base, eye) < 1e-5f) return 0;
  // The hide tests address the planes by this order: base, two sides, top.
  ast_Planes[0] = base;
  ast_Planes[1] = sideA;
  ast_Planes[2] = sideB;
  ast_Planes[3] = top;
  u8_PlaneCount = 4;
  return 1;
}

// Adds to the list already there, so several sub-sectors can be gathered in one pass; the count is
// not reset here.
void K3D_tt_Occluders::Gather(const K3D_Sub_Sector& sub, const BV_GraphicRegion& region, u8 frontPlanes,
                              const K3D_Frustum& frustum, f32 farDistance, u32 passStamp) {
  const MTH_tt_Plane& nearPlane = frustum.ast_Planes[4];
  for (K3D_FastOccluder* o : sub.mo_Occluders) {
    // An occluder can be listed in several sub-sectors but may enter the list only once per pass.
    if (o->u32_PassStamp == passStamp) continue;
    const MTH_tt_Vector3& c = o->st_BoxCentre;
    const MTH_tt_Vector3& h = o->st_BoxHalf;
    // Beyond its reach (or the far distance) in front of the near plane.
    const f32 a = OccPlane(nearPlane, c);
    const f32 m = std::min(o->f32_Reach, farDistance);
    // With m = 50 and a centre 60 ahead, a box of extent 5 is left out as its nearest part is 55
    // away, while one of extent 12 reaches to 48 and stays.
    if (m + a < 0.0f && -OccExtent(nearPlane.t_Normal, h) > m + a) continue;
    bool outside = false;
    // The region's planes face outwards, and the first frontPlanes of them are not tested.
    for (u32 i = frontPlanes; i < region.u8_PlaneCount && !outside; ++i) {
      const f32 s = OccPlane(region.pt_Planes[i], c);
      outside = s > 0.0f && s > OccExtent(region.pt_Planes[i].t_Normal, h);
    }
    if (outside) continue;
    // An occluder refused by this region stays unstamped, so another sub-sector's region can still
    // admit it. One behind the camera is stamped, as that result is the same for every region.
    o->u32_PassStamp = passStamp;
    // Wholly behind the camera: left out. Else the key grows as it nears.
    const f32 e = OccExtent(frustum.st_BackPlane.t_Normal, h);
    const f32 l = OccPlane(frustum.st_BackPlane, c);
    if (e < l) continue;
    // With e = 2, l = -10 gives key -8, while l = -1 gives 1, held to 0 for a box that reaches the
    // back plane.
    o->f32_Key = std::min(l + e, 0.0f);
    // Sorted insert by decreasing key; a full list drops its last entry or
    // refuses one that would come last.
    u32 at = 0;
    while (at < u32_Count && apo_List[at]->f32_Key >= o->f32_Key) ++at;
    if (at == K3D_kOccluderGatherMax) continue;
    // With room left, end is the count and a slot opens; in a full list it is the last slot, whose
    // entry is overwritten. With 3 entries and at = 1, entries 2 and 1 move up and the count
    // becomes 4.
    const u32 end = std::min(u32_Count, K3D_kOccluderGatherMax - 1);
    for (u32 i = end; i > at; --i) apo_List[i] = apo_List[i - 1];
    apo_List[at] = o;
    u32_Count = end + 1;
  }
}

void K3D_tt_Occluders::PostProcess(const K3D_Frustum& frustum) { PostProcessOccluders(apo_List, u32_Count, frustum); }

// Each stage compacts the list in place and lowers the count for the next. Volumes come first,
// since the later stages read the planes and silhouette points.
void PostProcessOccluders(K3D_FastOccluder** list, u32& count, const K3D_Frustum& frustum) {
  u32 kept = 0;
  for (u32 i = 0; i < count; ++i)
    if (list[i]->b_ComputeVolume(frustum) != 0) list[kept++] = list[i];
  count = kept;
  // The first three hide the later ones lying wholly in their volumes.
  for (u32 i = 0; i < std::min<u32>(count, 3); ++i) {
    const K3D_FastOccluder& first = *list[i];
    kept = i + 1;
    for (u32 j = i + 1; j < count; ++j) {
      bool inside = true;
      for (const MTH_tt_Plane& p : first.ast_Planes)
        inside = inside && b_BoxBehind(p, list[j]->st_BoxCentre, list[j]->st_BoxHalf) != 0;
      if (!inside) list[kept++] = list[j];
    }
    count = kept;
  }
  // Screen area of the silhouette edge and the same edge lowered, clipped
  // to the view.
  const MTH_tt_Plane sides[5] = {frustum.ast_Planes[0], frustum.ast_Planes[1], frustum.ast_Planes[2],
                                 frustum.ast_Planes[3], frustum.ast_Planes[4]};
  const MTH_tt_Matrix44& vp = frustum.st_ViewProj;
  kept = 0;
  for (u32 i = 0; i < count; ++i) {
    K3D_FastOccluder& o = *list[i];
    const MTH_tt_Vector3& pa = o.st_SilhouetteA;
    const MTH_tt_Vector3& pb = o.st_SilhouetteB;
    const MTH_tt_Vector3 quad[4] = {
        pa, pb, {pb.x, pb.y, pb.z - K3D_kOccluderDrop}, {pa.x, pa.y, pa.z - K3D_kOccluderDrop}};
    constexpr u16 kRoom = 16;
    MTH_tt_Vector3 clipped[kRoom];
    u16 n = 0;
    // Fewer than three points left means nothing of the quad is in view, and the occluder is
    // dropped. Five planes can raise the four corners to nine points at most, which fits the room.
    if (!MTH_ClipPolyWithConvexVolum(quad, 4, sides, 5, clipped, &n, kRoom) || n < 3) continue;
    MTH_tt_Vector2 screen[kRoom];
    for (u16 k = 0; k < n; ++k) {
      const MTH_tt_Vector3& p = clipped[k];
      const f32 x = p.x * vp.m00 + p.y * vp.m10 + p.z * vp.m20 + vp.m30;
      const f32 y = p.x * vp.m01 + p.y * vp.m11 + p.z * vp.m21 + vp.m31;
      f32 w = p.x * vp.m03 + p.y * vp.m13 + p.z * vp.m23 + vp.m33;
      // Keeps the division below from dividing by zero.
      if (std::fabs(w) < 1e-12f) w = 1e-12f;
      screen[k] = {x / w, y / w};
    }
    f32 area = 0.0f;
    // Sums a fan of triangles from point 0. A square from (-1,-1) to (1,1) gives 2 + 2 = 4,
    // whichever way it winds.
    for (u16 k = 1; k + 1 < n; ++k) {
      const f32 ux = screen[k].x - screen[0].x, uy = screen[k].y - screen[0].y;
      const f32 vx = screen[k + 1].x - screen[0].x, vy = screen[k + 1].y - screen[0].y;
      area += 0.5f * std::fabs(ux * vy - uy * vx);
    }
    o.f32_Key = area;
    list[kept++] = &o;
  }
  count = kept;
  // Stable, so occluders of equal area stay nearest first.
  std::stable_sort(list, list + count,
                   [](const K3D_FastOccluder* x, const K3D_FastOccluder* y) { return x->f32_Key > y->f32_Key; });
  count = std::min(count, K3D_kOccluderKeepMax);
  // Such an occluder fills the view, so its base plane alone decides; the hide tests read a count
  // of 1 as that case.
  for (u32 i = 0; i < std::min<u32>(count, 2); ++i)
    if (list[i]->f32_Key > K3D_kOccluderFullScreen) list[i]->u8_PlaneCount = 1;
}

// Returns 1 as soon as one occluder hides the box. Otherwise each occluder adds at most one cut
// or, for the first two only, sets a mask bit when it gives neither. Cuts and mask are added to
// and never cleared, and cuts made before a return of 1 remain.
u32 K3D_b_OccluderHidesBox(const K3D_tt_Occluders& occluders, const MTH_tt_Vector3& centre,
                           const MTH_tt_Vector3& half, MTH_tt_Plane* cuts, u32& cutCount, u32& mask) {
  for (u32 i = 0; i < occluders.u32_Count; ++i) {
    const K3D_FastOccluder& o = *occluders.apo_List[i];
    const u32 bit = i < 2 ? 1u << i : 0u;
    if (b_BoxBehind(o.ast_Planes[0], centre, half) == 0) {
      mask |= bit;
      continue;
    }
    if (o.u8_PlaneCount == 1) return 1;
    const u32 a = b_BoxBehind(o.ast_Planes[1], centre, half);
    const u32 b = b_BoxBehind(o.ast_Planes[2], centre, half);
    const u32 c = b_BoxBehind(o.ast_Planes[3], centre, half);
    if (a && b && c) return 1;
    // Behind all but one plane, the box can only be seen beyond that one, so its negated form is
    // the cut, with the visible part on the negative side. A box centred at z 5 with half height
    // 2, under a level top at z 4, reaches 3 in front and is cut there.
    if (a && b)
      cuts[cutCount++] = t_Negated(o.ast_Planes[3]);
    else if (!c)
      mask |= bit;
    else if (b)
      cuts[cutCount++] = t_Negated(o.ast_Planes[1]);
    else if (a)
      cuts[cutCount++] = t_Negated(o.ast_Planes[2]);
    else
      mask |= bit;
  }
  return 0;
}

// Follows the box test for a single occluder, with the outline and radius in place of a box. A cut
// is added only when exactly one of the side and top planes fails; otherwise a return of 0 leaves
// the cuts unchanged.
u32 K3D_b_OccluderHidesPortal(const K3D_FastOccluder& o, const MTH_tt_Vector3* points, u32 count,
                              const MTH_tt_Vector3& centre, f32 radius, MTH_tt_Plane* cuts, u32& cutCount) {
  if (b_PortalBehind(o.ast_Planes[0], points, count, centre, radius) == 0) return 0;
  if (o.u8_PlaneCount == 1) return 1;
  const u32 a = b_PortalBehind(o.ast_Planes[1], points, count, centre, radius);
  const u32 b = b_PortalBehind(o.ast_Planes[2], points, count, centre, radius);
  const u32 c = b_PortalBehind(o.ast_Planes[3], points, count, centre, radius);
  if (a && b && c) return 1;
  if (a && b)
    cuts[cutCount++] = t_Negated(o.ast_Planes[3]);
  else if (b && c)
    cuts[cutCount++] = t_Negated(o.ast_Planes[1]);
  else if (a && c)
    cuts[cutCount++] = t_Negated(o.ast_Planes[2]);
  return 0;
}
