// Force-zone queries: selecting the zones of a group, the force of a
// sphere or capsule zone on a point, and a moving point against a box zone.

#include <cmath>

#include "math/math_geometric_queries.h"
#include "math/math_transforms.h"
#include "visual/k3d_display.h"

namespace {

using V3 = MTH_tt_Vector3;

V3 GzSub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 GzAdd(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 GzScale(const V3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 GzDot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 GzCross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 GzUnit(const V3& a) {
  const f32 n = std::sqrt(GzDot(a, a));
  return n > 0.0f ? GzScale(a, 1.0f / n) : a;
}
// Every component within 0.001 of 0.
bool b_GzNearZero(const V3& a) { return std::fabs(a.x) < 0.001f && std::fabs(a.y) < 0.001f && std::fabs(a.z) < 0.001f; }

// `pull` normalised and scaled (radial) or the zone's direction scaled
// (directional), by strength x u.
void GzApply(V3* force, const K3D_tt_GZone* zone, const V3& pull, f32 u) {
  const f32 s = zone->st_Force.f32_Strength * u;
  if (zone->st_Force.u32_Kind == 1) {
    *force = GzScale(zone->st_Direction, s);
  } else if (!b_GzNearZero(pull)) {
    *force = GzScale(GzUnit(pull), s);
  }
}

// Inside the box of corner c and edges e: for each edge the point's
// parameter along it lies in [0, 1) (the box itself, not its mirror behind
// the corner).
bool b_GzInsideBox(const V3& p, const V3& c, const V3 e[3]) {
  const V3 d = GzSub(p, c);
  for (u32 i = 0; i < 3; ++i) {
    const f32 along = GzDot(d, e[i]);
    if (along < 0.0f || along >= GzDot(e[i], e[i])) return false;
  }
  return true;
}

// The twelve face triangles of the box whose corners are numbered by bits
// (bit 0 along edge 1, bit 1 along edge 2, bit 2 along edge 3), two per
// face; the first corner is the one both edges leave, wound outward for a
// right-handed box.
const u8 kGzFaces[12][3] = {
    {0, 2, 1}, {3, 1, 2},  // the face through the corner normal to edge 3
    {4, 5, 6}, {7, 6, 5},  // its opposite
    {0, 1, 4}, {5, 4, 1},  // normal to edge 2
    {2, 6, 3}, {7, 3, 6},  // opposite
    {0, 4, 2}, {6, 2, 4},  // normal to edge 1
    {1, 3, 5}, {7, 5, 3},  // opposite
};

}  // namespace

u32 K3D::GZone_GetForMatrix(K3D_tt_GZone** out, u32 group, u32 mask, u32 exclusion, const MTH_tt_TrMatrix* matrix,
                            const MTH_tt_Vector3* point, const MTH_tt_Vector3* vector, u32 side) {
  (void)matrix;
  (void)point;
  (void)vector;
  if (group >= K3D_kGZoneGroups) return 0;
  const u32 wanted = side != 0 ? 1 : 0;
  const u32 count = mau32_GZoneCounts[group] < K3D_kGZonesPerGroup ? mau32_GZoneCounts[group] : K3D_kGZonesPerGroup;
  u32 n = 0;
  for (u32 i = 0; i < count; ++i) {
    K3D_tt_GZone& zone = mast_GZones[group][i];
    if ((zone.u32_Mask & mask) == 0 || (zone.u32_Mask & exclusion) != 0) continue;
    if ((zone.st_Force.u32_Flags & 1) != wanted) continue;
    out[n++] = &zone;
  }
  return n;
}

u32 K3D::GZone_GetForMatrixTransform(K3D_tt_GZone* out, u32 group, u32 mask, u32 exclusion,
                                     const MTH_tt_TrMatrix* matrix, const MTH_tt_Vector3* point,
                                     const MTH_tt_Vector3* vector, u32 side) {
  K3D_tt_GZone* selected[K3D_kGZonesPerGroup];
  const u32 n = GZone_GetForMatrix(selected, group, mask, exclusion, matrix, point, vector, side);
  const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(matrix);
  for (u32 i = 0; i < n; ++i) {
    out[i] = *selected[i];
    const V3 offset = GzSub(selected[i]->st_Position, matrix->t_Translation);
    MTH_TrMatrixVec3Transform(&out[i].st_Position, &inverse, &offset);
    MTH_TrMatrixVec3Transform(&out[i].st_Direction, &inverse, &selected[i]->st_Direction);
  }
  return n;
}

void K3D::GZone_GetForce(MTH_tt_Vector3* force, const K3D_tt_GZone* zone, const MTH_tt_Vector3* point) {
  *force = {};
  const V3 d = GzSub(*point, zone->st_Position);
  if (zone->u32_Type == 0) {
    const f32 r2 = zone->f32_Radius * zone->f32_Radius;
    const f32 d2 = GzDot(d, d);
    if (d2 >= r2) return;
    GzApply(force, zone, GzSub(zone->st_Position, *point), 1.0f - d2 / r2);
  } else if (zone->u32_Type == 1) {
    const f32 e = GzDot(zone->st_Direction, d);
    if (e > zone->f32_Radius + zone->f32_Length) return;
    const f32 len = zone->f32_Length;
    const f32 along = std::fabs(e) <= len ? e : (e > 0.0f ? len : -len);
    const V3 axis = GzAdd(zone->st_Position, GzScale(zone->st_Direction, along));
    const V3 f = GzSub(*point, axis);
    const f32 r2 = zone->f32_Radius * zone->f32_Radius;
    const f32 f2 = GzDot(f, f);
    if (f2 > r2) return;
    GzApply(force, zone, GzScale(f, -1.0f), 1.0f - f2 / r2);
  }
}

u32 K3D::GZone_IntersectBox(const K3D_tt_GZone* zone, const MTH_tt_Vector3* start, const MTH_tt_Vector3* motion,
                            MTH_tt_Vector3* contact, MTH_tt_Vector3* normal, u32 mode) {
  const V3 c = zone->st_Position;
  const V3 e[3] = {GzSub(zone->ast_Points[0], c), GzSub(zone->ast_Points[1], c), GzSub(zone->ast_Points[2], c)};
  const V3 end = GzAdd(*start, *motion);
  const bool startIn = b_GzInsideBox(*start, c, e), endIn = b_GzInsideBox(end, c, e);
  if (startIn == endIn || (mode == 2 && endIn)) return 0;
  V3 corners[8];
  for (u32 k = 0; k < 8; ++k) {
    V3 p = c;
    for (u32 i = 0; i < 3; ++i)
      if ((k >> i) & 1) p = GzAdd(p, e[i]);
    corners[k] = p;
  }
  const f32 motion2 = GzDot(*motion, *motion);
  f32 best = motion2 - 0.001f;
  i32 bestFace = -1;
  V3 bestHit = {};
  for (u32 t = 0; t < 12; ++t) {
    f32 distance = 0.0f;
    V3 hit = {};
    if (!MTH_u32_IntersectRayTriangle(start, motion, &corners[kGzFaces[t][0]], &corners[kGzFaces[t][1]],
                                      &corners[kGzFaces[t][2]], &distance, &hit))
      continue;
    const V3 away = GzSub(hit, *start);
    const f32 d2 = GzDot(away, away);
    if (d2 < best) {
      best = d2;
      bestFace = static_cast<i32>(t);
      bestHit = hit;
    }
  }
  if (bestFace < 0) return 0;
  const u8* tri = kGzFaces[bestFace];
  const V3 a = GzUnit(GzSub(corners[tri[1]], corners[tri[0]]));
  const V3 b = GzUnit(GzSub(corners[tri[2]], corners[tri[0]]));
  *normal = GzCross(a, b);
  *contact = GzAdd(bestHit, GzScale(GzUnit(*normal), 0.001f));
  return 1;
}
