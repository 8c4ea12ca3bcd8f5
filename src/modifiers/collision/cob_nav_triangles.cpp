// The triangle tests navigation shares: triangle against box (3D and x-y),
// point in triangle on centimetres, walkable triangles, the triangle under
// a position and one step of a walk over the mesh.

#include <cmath>

#include "modifiers/collision/cob_collision.h"
#include "visual/geometry/k3d_mesh_derived.h"

namespace {

// ---- Triangle against box: the outcode test on the unit cube
// [-0.5, 0.5]^3, the triangle first carried into the box's unit frame (an
// affine map keeps overlap).

constexpr f32 kTbEps = 1e-5f;

// A point or a vector in the box's unit frame, where the box spans -0.5 to 0.5 on each axis. In
// the x-y test z is held at 0.
struct TbPoint {
  f32 x, y, z;
};

TbPoint TbSub(const TbPoint& a, const TbPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TbPoint TbCross(const TbPoint& a, const TbPoint& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
f32 TbDot(const TbPoint& a, const TbPoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The face planes a point lies outside of (z ignored in x-y).
u32 u32_TbFaces(const TbPoint& p, bool flat) {
  // Each comparison is strict, so a point exactly on a face gets no bit and counts as inside. The
  // result 0 therefore means "in the box, border included".
  u32 code = 0;
  if (p.x > 0.5f) code |= 0x01;
  if (p.x < -0.5f) code |= 0x02;
  if (p.y > 0.5f) code |= 0x04;
  if (p.y < -0.5f) code |= 0x08;
  if (!flat && p.z > 0.5f) code |= 0x10;
  if (!flat && p.z < -0.5f) code |= 0x20;
  return code;
}

// The twelve edge planes (around the box's centre).
u32 u32_TbBevel2(const TbPoint& p) {
  // The plane x + y = 1 touches the cube along the edge x = y = 0.5, so nothing beyond it can be
  // in the cube. For example (0.9, 0.3, 0) sums to 1.2 and sets 0x001.
  u32 code = 0;
  if (p.x + p.y > 1.0f) code |= 0x001;
  if (p.x - p.y > 1.0f) code |= 0x002;
  if (-p.x + p.y > 1.0f) code |= 0x004;
  if (-p.x - p.y > 1.0f) code |= 0x008;
  if (p.x + p.z > 1.0f) code |= 0x010;
  if (p.x - p.z > 1.0f) code |= 0x020;
  if (-p.x + p.z > 1.0f) code |= 0x040;
  if (-p.x - p.z > 1.0f) code |= 0x080;
  if (p.y + p.z > 1.0f) code |= 0x100;
  if (p.y - p.z > 1.0f) code |= 0x200;
  if (-p.y + p.z > 1.0f) code |= 0x400;
  if (-p.y - p.z > 1.0f) code |= 0x800;
  return code;
}

// The eight corner planes.
u32 u32_TbBevel3(const TbPoint& p) {
  // Each plane touches the cube in one corner, where the three coordinates are 0.5 in size and add
  // up to 1.5.
  u32 code = 0;
  if (p.x + p.y + p.z > 1.5f) code |= 0x01;
  if (p.x + p.y - p.z > 1.5f) code |= 0x02;
  if (p.x - p.y + p.z > 1.5f) code |= 0x04;
  if (p.x - p.y - p.z > 1.5f) code |= 0x08;
  if (-p.x + p.y + p.z > 1.5f) code |= 0x10;
  if (-p.x + p.y - p.z > 1.5f) code |= 0x20;
  if (-p.x - p.y + p.z > 1.5f) code |= 0x40;
  if (-p.x - p.y - p.z > 1.5f) code |= 0x80;
  return code;
}

// The point at `alpha` from a to b lies on the box face (only the face bits
// of `mask` are tested).
bool b_TbOnFace(const TbPoint& a, const TbPoint& b, f32 alpha, u32 mask, bool flat) {
  // The caller leaves the face being crossed out of `mask`, because rounding could put the
  // computed point a hair outside that very face and wrongly reject it.
  const TbPoint p{a.x + alpha * (b.x - a.x), a.y + alpha * (b.y - a.y), a.z + alpha * (b.z - a.z)};
  return (u32_TbFaces(p, flat) & mask) == 0;
}

// Clips the edge a -> b against the faces its end points straddle (`faces`)
// and tests each crossing point on that face.
bool b_TbEdgeMeets(const TbPoint& a, const TbPoint& b, u32 faces, bool flat) {
  // The caller only passes edges whose end codes share no bit. A bit in `faces` is then set for
  // exactly one end, so the two ends differ on that axis and the divisor can't be zero. From x =
  // 0.1 to x = 0.9, the face at 0.5 gives alpha 0.4 / 0.8 = 0.5.
  const u32 all = flat ? 0x0F : 0x3F;
  if ((faces & 0x01) != 0 && b_TbOnFace(a, b, (0.5f - a.x) / (b.x - a.x), all & ~0x01u, flat)) return true;
  if ((faces & 0x02) != 0 && b_TbOnFace(a, b, (-0.5f - a.x) / (b.x - a.x), all & ~0x02u, flat)) return true;
  if ((faces & 0x04) != 0 && b_TbOnFace(a, b, (0.5f - a.y) / (b.y - a.y), all & ~0x04u, flat)) return true;
  if ((faces & 0x08) != 0 && b_TbOnFace(a, b, (-0.5f - a.y) / (b.y - a.y), all & ~0x08u, flat)) return true;
  if (flat) return false;
  if ((faces & 0x10) != 0 && b_TbOnFace(a, b, (0.5f - a.z) / (b.z - a.z), all & ~0x10u, flat)) return true;
  if ((faces & 0x20) != 0 && b_TbOnFace(a, b, (-0.5f - a.z) / (b.z - a.z), all & ~0x20u, flat)) return true;
  return false;
}

// A point of the triangle's plane lies inside it: the three edge cross
// products point the same way as the normal.
bool b_TbInTriangle(const TbPoint& p, const TbPoint t[3], const TbPoint& normal) {
  for (u32 i = 0; i < 3; ++i) {
    const TbPoint& a = t[i];
    const TbPoint& b = t[(i + 1) % 3];
    // The dot product divided by the normal's squared length is the point's share of the
    // triangle's area against this edge. The tolerance is scaled the same way, so a share down to
    // -0.00001 passes whatever the triangle's size.
    if (TbDot(TbCross(TbSub(b, a), TbSub(p, a)), normal) < -kTbEps * TbDot(normal, normal)) return false;
  }
  return true;
}

// The box's centre lies inside the triangle in x-y (either winding).
bool b_TbCentreInFlatTriangle(const TbPoint t[3]) {
  f32 sides[3];
  for (u32 i = 0; i < 3; ++i) {
    const TbPoint& a = t[i];
    const TbPoint& b = t[(i + 1) % 3];
    // The cross product of the edge with the vector from its start to the origin, which is the
    // box's centre in the unit frame. Zero means the centre is on the edge's line, and both sign
    // cases accept it.
    sides[i] = (b.x - a.x) * (0.0f - a.y) - (b.y - a.y) * (0.0f - a.x);
  }
  return (sides[0] >= 0 && sides[1] >= 0 && sides[2] >= 0) || (sides[0] <= 0 && sides[1] <= 0 && sides[2] <= 0);
}

// Goes from cheap to costly: a corner inside accepts, a plane with all three corners beyond it
// rejects, then edges are clipped against the faces, and last comes the case of a triangle that
// passes through the box without any edge entering it. Gives 1 on overlap, touching included.
u32 b_TriangleBox(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, const MTH_tt_Vector3* c,
                  const MTH_tt_Vector3* min, const MTH_tt_Vector3* max, bool flat) {
  const TbPoint centre{(min->x + max->x) * 0.5f, (min->y + max->y) * 0.5f, (min->z + max->z) * 0.5f};
  // A box flat along an axis keeps that axis unscaled.
  auto scale = [](f32 lo, f32 hi) { return hi > lo ? 1.0f / (hi - lo) : 1.0f; };
  // With a box from 2 to 6 on x, the centre is 4 and the scale 0.25, so a corner at x = 7 lands on
  // 0.75, outside the 0.5 face.
  const TbPoint s{scale(min->x, max->x), scale(min->y, max->y), scale(min->z, max->z)};
  TbPoint t[3];
  const MTH_tt_Vector3* v[3] = {a, b, c};
  for (u32 i = 0; i < 3; ++i)
    t[i] = {(v[i]->x - centre.x) * s.x, (v[i]->y - centre.y) * s.y, flat ? 0.0f : (v[i]->z - centre.z) * s.z};

  u32 code[3];
  for (u32 i = 0; i < 3; ++i) {
    code[i] = u32_TbFaces(t[i], flat);
    if (code[i] == 0) return 1;
  }
  // A bit common to all three codes means the whole triangle lies beyond one plane that the box
  // doesn't cross.
  if ((code[0] & code[1] & code[2]) != 0) return 0;
  // Face bits take 0 to 5, edge-plane bits 8 to 19 and corner-plane bits 24 to 31, so the groups
  // never mix in the shared-bit tests. Changing a shift must keep them apart.
  for (u32 i = 0; i < 3; ++i) code[i] |= u32_TbBevel2(t[i]) << 8;
  if ((code[0] & code[1] & code[2]) != 0) return 0;
  if (!flat) {
    for (u32 i = 0; i < 3; ++i) code[i] |= u32_TbBevel3(t[i]) << 24;
    if ((code[0] & code[1] & code[2]) != 0) return 0;
  }
  for (u32 i = 0; i < 3; ++i) {
    const u32 j = (i + 1) % 3;
    // An edge whose ends share a bit is wholly beyond that plane and is skipped. The 0x3F keeps
    // only the face bits, the ones the clipping understands.
    if ((code[i] & code[j]) == 0 && b_TbEdgeMeets(t[i], t[j], (code[i] | code[j]) & 0x3F, flat)) return 1;
  }
  // No edge meets the box here, so a flat triangle can only overlap by surrounding the whole box,
  // and testing one point of the box, its centre, settles it.
  if (flat) return b_TbCentreInFlatTriangle(t) ? 1 : 0;
  // The box's four diagonals against the triangle's plane.
  const TbPoint normal = TbCross(TbSub(t[1], t[0]), TbSub(t[2], t[0]));
  // The plane is normal · x = d, and a diagonal's points are g * k, so k = d / (normal · g). They
  // are in the cube while k is within 0.5 either way. A plane at z = 0.2 gives k = 0.2 on the
  // first diagonal, which is the point (0.2, 0.2, 0.2).
  const f32 d = TbDot(normal, t[0]);
  const TbPoint diagonals[4] = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
  for (const TbPoint& g : diagonals) {
    const f32 denom = TbDot(normal, g);
    // A diagonal nearly parallel to the plane has no usable crossing. A triangle without area has
    // a zero normal, so it skips all four and ends as no overlap.
    if (std::fabs(denom) <= kTbEps) continue;
    const f32 k = d / denom;
    if (std::fabs(k) > 0.5f) continue;
    if (b_TbInTriangle({g.x * k, g.y * k, g.z * k}, t, normal)) return 1;
  }
  return 0;
}

// Positive when b turns counter-clockwise from a, negative when clockwise, zero when they are
// parallel.
f32 f32_Cross2(f32 ax, f32 ay, f32 bx, f32 by) { return ax * by - ay * bx; }

}  // namespace

u32 COB::b_Q3TriangleTB(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, const MTH_tt_Vector3* c,
                        const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  return b_TriangleBox(a, b, c, min, max, false);
}

// The z values of the triangle and the box have no effect on the result, so a triangle far above
// the box still counts when their x-y outlines overlap.
u32 COB::b_2DQ3TriangleTB(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, const MTH_tt_Vector3* c,
                          const MTH_tt_Vector3* min, const MTH_tt_Vector3* max) {
  return b_TriangleBox(a, b, c, min, max, true);
}

// Expects the corners counter-clockwise in x-y, with z unread. Points on an edge count as inside,
// so a point on a shared edge belongs to both triangles. For (0,0), (400,0), (0,300) and the point
// (100,100) the sides are 40000, 50000 and 30000, so the result is 1.
u32 COB::NavPosInTriangle(const COB_tt_Vector3* p, const COB_tt_Vector3* a, const COB_tt_Vector3* b,
                          const COB_tt_Vector3* c) {
  // Differences of centimetre coordinates reach 2^33 and their products
  // 2^66: the products are taken on 128 bits.
  auto side = [p](const COB_tt_Vector3* from, const COB_tt_Vector3* to) {
    const __int128 ex = static_cast<i64>(to->i32_X) - from->i32_X, ey = static_cast<i64>(to->i32_Y) - from->i32_Y;
    const __int128 px = static_cast<i64>(p->i32_X) - from->i32_X, py = static_cast<i64>(p->i32_Y) - from->i32_Y;
    return ex * py - ey * px >= 0;
  };
  return side(a, b) && side(b, c) && side(c, a) ? 1u : 0u;
}

namespace {

// The range tests come before the array reads they protect and must stay first. `slope` is the
// smallest z of the face normal still accepted, so a higher value means flatter ground only.
u32 b_NavWalkable(const K3D_geometric* mesh, u32 element, u32 triangle, f32 slope, const u32 forbidden[8]) {
  if (mesh == nullptr || element == COB_kNavNoTriangle || triangle == COB_kNavNoTriangle) return 0;
  if (element >= mesh->mo_Elements.size()) return 0;
  const K3D_geometric_tt_ElementIT_& elem = mesh->mo_Elements[element];
  if (triangle >= elem.mo_FaceNormals.size() || triangle >= elem.u32_GetTriangleCount()) return 0;
  if (elem.mo_FaceNormals[triangle].z < slope) return 0;
  const u16 material = mesh->GMatID(0, element, triangle);
  // The mask holds 8 * 32 = 256 bits, one per material, so a larger number is refused before it
  // can index past the array. Material 37 is bit 5 of word 1.
  if (material >= 256 || (forbidden[material / 32] & (1u << (material % 32))) != 0) return 0;
  return 1;
}

}  // namespace

// Judges by the slope and mask of the current search parameters; NavNextTriGet crosses into a
// neighbour only if this accepts it.
u32 COB::NavTriangleIsValid(u32 element, u32 triangle) {
  return b_NavWalkable(mpo_Mesh, element, triangle, mt_NavSearchParam.f32_AngleSlope,
                       mt_NavSearchParam.au32_ForbiddenMask);
}

// Same test with the layer's own slope limit and mask. The layer is read without a null test, and
// the position plays no part.
u32 COB::NavTriangleIsValid(const COB_tt_Layer* layer, u32 element, u32 triangle, const MTH_tt_Vector3*) {
  return b_NavWalkable(mpo_Mesh, element, triangle, layer->f32_SlopeLimit, layer->au32_ForbiddenMask);
}

// Casts a ray of length `distance` straight down from the position. Both outputs are set to the
// no-triangle value first, so each return of 0 leaves them that way.
u32 COB::NavTriGet(const MTH_tt_Vector3* position, f32 distance, u32* element, u32* triangle) {
  *element = *triangle = COB_kNavNoTriangle;
  if (mpo_Mesh == nullptr) return 0;
  ViD_tt_RayCast record{};
  record.f32_Length = distance;
  record.i32_Shape = -1;
  record.i32_Element = record.i32_Triangle = -1;
  record.i32_CachedElement = record.i32_CachedTriangle = -1;
  const MTH_tt_Vector3 down{0.0f, 0.0f, -1.0f};
  i32 e = -1, t = -1;
  if (mpo_Mesh->b_RayCast(nullptr, position, &down, &record, &e, &t, &record.i32_CachedElement,
                          &record.i32_CachedTriangle, nullptr, nullptr) == 0 ||
      e < 0 || t < 0)
    return 0;
  *element = static_cast<u32>(e);
  *triangle = static_cast<u32>(t);
  return 1;
}

// Only the position is converted to metres; `distance` is passed on unchanged.
u32 COB::NavTriGet(const COB_tt_Vector3* position, f32 distance, u32* element, u32* triangle) {
  const MTH_tt_Vector3 p = COB_t_NavMetres(*position);
  return NavTriGet(&p, distance, element, triangle);
}

// Tries a walk over the mesh from the cached triangle, and casts the downward ray if that fails.
// The result is 1 even when nothing was found, so callers must look at `cachedId`, which then
// holds the no-triangle value. `distance` matters to the ray alone.
u32 COB::NavTriGet(const MTH_tt_Vector3* position, f32 distance, u32* cachedId, MTH_tt_Vector3* out) {
  if (*cachedId != COB_kNavNoTriangle && mpo_Mesh != nullptr) {
    u32 element = COB_u32_NavTriElement(*cachedId), triangle = COB_u32_NavTriIndex(*cachedId);
    if (element < mpo_Mesh->mo_Elements.size() && triangle < mpo_Mesh->mo_Elements[element].u32_GetTriangleCount()) {
      // From the cached triangle's centre toward the position.
      MTH_tt_Vector3 corners[3];
      mpo_Mesh->GetTriangle(element, triangle, corners);
      MTH_tt_Vector3 point{(corners[0].x + corners[1].x + corners[2].x) / 3.0f,
                           (corners[0].y + corners[1].y + corners[2].y) / 3.0f,
                           (corners[0].z + corners[1].z + corners[2].z) / 3.0f};
      u32 before = COB_kNavNoTriangle;
      // The cap ends a walk that keeps circling; running out of steps leads to the ray cast like
      // the other ways out.
      for (u32 step = 0; step < 1000; ++step) {
        const u32 current = COB_u32_NavTriId(element, triangle);
        f32 fraction = 0.0f;
        MTH_tt_Vector3 next{};
        // The limit is just above 1, so a crossing exactly at the target isn't lost to rounding,
        // while edges beyond the target are ignored.
        NavNextTriGet(&element, &triangle, 1.0000001f, &point, position, &fraction, &next);
        if (element == COB_kNavNoTriangle) break;  // left the mesh
        const u32 reached = COB_u32_NavTriId(element, triangle);
        // No edge was crossed before the target, so this triangle holds it in x-y.
        if (reached == current) {
          *cachedId = current;
          *out = *position;
          return 1;
        }
        if (reached == before) break;  // back where it came from
        before = current;
        point = next;
      }
    }
  }
  u32 element = 0, triangle = 0;
  *cachedId = NavTriGet(position, distance, &element, &triangle) != 0 ? COB_u32_NavTriId(element, triangle)
                                                                      : COB_kNavNoTriangle;
  *out = *position;
  return 1;
}

// `found` is dropped and the caller's own centimetres are returned, so no conversion to metres and
// back can shift them.
u32 COB::NavTriGet(const COB_tt_Vector3* position, f32 distance, u32* cachedId, COB_tt_Vector3* out) {
  const MTH_tt_Vector3 p = COB_t_NavMetres(*position);
  MTH_tt_Vector3 found{};
  const u32 r = NavTriGet(&p, distance, cachedId, &found);
  *out = *position;
  return r;
}

// Moves over at most one edge. Without a crossing, the triangle stays, `point` is the target and
// `fraction` isn't written, so callers must preset it. At a wall the triangle becomes the
// no-triangle value, but `point` and `fraction` still tell where the edge was met.
void COB::NavNextTriGet(u32* element, u32* triangle, f32 limit, const MTH_tt_Vector3* from, const MTH_tt_Vector3* to,
                        f32* fraction, MTH_tt_Vector3* point) {
  *point = *to;
  if (mpo_Mesh == nullptr || *element >= mpo_Mesh->mo_Elements.size() ||
      *triangle >= mpo_Mesh->mo_Elements[*element].u32_GetTriangleCount())
    return;
  MTH_tt_Vector3 c[3];
  mpo_Mesh->GetTriangle(*element, *triangle, c);
  const f32 dx = to->x - from->x, dy = to->y - from->y;
  for (u32 k = 0; k < 3; ++k) {
    const MTH_tt_Vector3& p = c[k];
    const MTH_tt_Vector3& q = c[(k + 1) % 3];
    const f32 ex = q.x - p.x, ey = q.y - p.y;
    // Negative: the segment goes out through the edge (corners turn
    // counter-clockwise seen from above).
    const f32 det = f32_Cross2(ex, ey, dx, dy);
    // Skips edges parallel to the segment and those it enters through. This keeps a walk that
    // starts on the edge it just crossed from going back over it.
    if (std::fabs(det) < 1e-7f || det > 0.0f) continue;
    const f32 wx = p.x - from->x, wy = p.y - from->y;
    const f32 denom = f32_Cross2(dx, dy, ex, ey);
    // t runs along the segment and f along the edge. From (1,1) to (5,1) against the edge (4,0) to
    // (4,4), denom is 16, t is 12 / 16 = 0.75 and f is 4 / 16 = 0.25, which is the point (4,1).
    const f32 t = f32_Cross2(wx, wy, ex, ey) / denom;
    const f32 f = f32_Cross2(wx, wy, dx, dy) / denom;
    if (f < 0.0f || f > 1.0f || t > limit) continue;
    *point = {p.x + f * ex, p.y + f * ey, p.z + f * (q.z - p.z)};
    *fraction = t;
    // The proximity record is indexed by edge: entry k is the neighbour across the edge from
    // corner k to corner k + 1, so it must match the loop's corner order.
    const K3D_geometric_tt_Proximity_* prox = mpo_Mesh->pt_GetProximity(*element, *triangle);
    const u32 ne = prox != nullptr && prox->au16_Element[k] != K3D_geometric_tt_Proximity_::kNoElement
                       ? prox->au16_Element[k]
                       : COB_kNavNoTriangle;
    const u32 nt = prox != nullptr ? prox->au32_Triangle[k] : COB_kNavNoTriangle;
    if (ne != COB_kNavNoTriangle && nt != COB_kNavNoTriangle && NavTriangleIsValid(ne, nt) != 0) {
      *element = ne;
      *triangle = nt;
    } else {
      *element = *triangle = COB_kNavNoTriangle;
    }
    return;
  }
}

void COB::NavNextTriGet(u32* element, u32* triangle, f32 limit, const COB_tt_Vector3* from, const COB_tt_Vector3* to,
                        f32* fraction, COB_tt_Vector3* point) {
  const MTH_tt_Vector3 a = COB_t_NavMetres(*from), b = COB_t_NavMetres(*to);
  MTH_tt_Vector3 p{};
  NavNextTriGet(element, triangle, limit, &a, &b, fraction, &p);
  *point = COB_t_NavCentimetres(p);
}
