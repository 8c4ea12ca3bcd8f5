// The ray-triangle test four triangles at a time: the operations of
// MTH_u32_IntersectRayTriangle (math_geometric_queries.cpp) in its order,
// lane by lane; a change to one is a change to the other.
//
// Its helpers pass 32-byte vectors between functions of this file only, all
// inlined: the compiler's note that such arguments are passed differently
// with and without AVX (-Wpsabi) concerns no caller elsewhere, and it is off
// for this file (its CMakeLists.txt).

#include "math/math_geometric_queries.h"

using V3 = MTH_tt_Vector3;

namespace {

// Four lanes of f32 and of f64 (compiler vectors: each operation is the
// IEEE operation of every lane, as the one-lane code does it).
using F4 = f32 __attribute__((vector_size(16)));
using D4 = f64 __attribute__((vector_size(32)));
using M4 = i64 __attribute__((vector_size(32)));  // f64 comparisons

inline D4 Wide(F4 v) { return __builtin_convertvector(v, D4); }
inline F4 Narrow(D4 v) { return __builtin_convertvector(v, F4); }
inline D4 SplatD(f64 v) { return D4{v, v, v, v}; }
// Sub's difference, lane by lane. Sub rounds the f64 difference of two f32
// to f32; f64 has more than twice f32's precision plus two bits, so that is
// the correctly rounded f32 difference, which the f32 subtraction gives.
inline F4 SubLanes(F4 a, F4 b) { return a - b; }

struct V3Lanes {
  F4 a[3];
};

// Cross's products and differences, lane by lane.
inline V3Lanes CrossLanes(const V3Lanes& p, const V3Lanes& q) {
  const D4 px = Wide(p.a[0]), py = Wide(p.a[1]), pz = Wide(p.a[2]);
  const D4 qx = Wide(q.a[0]), qy = Wide(q.a[1]), qz = Wide(q.a[2]);
  return {{Narrow(py * qz - pz * qy), Narrow(pz * qx - px * qz), Narrow(px * qy - py * qx)}};
}

// Dot's sum in f64, lane by lane.
inline D4 DotLanes(const V3Lanes& p, const V3Lanes& q) {
  return Wide(p.a[0]) * Wide(q.a[0]) + Wide(p.a[1]) * Wide(q.a[1]) + Wide(p.a[2]) * Wide(q.a[2]);
}

// MTH_u32_IntersectRayTriangle on four triangles (`count` of them real, the
// last repeated in the lanes past it): bit l for lane l's hit within length.
[[gnu::always_inline]] inline u32 RayTriangles4(const MTH_tt_RayLanes& ray, const V3* const* triangles, u32 count,
                                                f32 length) {
  const V3* tri[4];
  for (u32 l = 0; l < 4; ++l) tri[l] = triangles[l < count ? l : count - 1];
  V3Lanes c[3];
  for (u32 k = 0; k < 3; ++k) {
    c[k].a[0] = F4{tri[0][k].x, tri[1][k].x, tri[2][k].x, tri[3][k].x};
    c[k].a[1] = F4{tri[0][k].y, tri[1][k].y, tri[2][k].y, tri[3][k].y};
    c[k].a[2] = F4{tri[0][k].z, tri[1][k].z, tri[2][k].z, tri[3][k].z};
  }
  const F4 origin[3] = {F4{} + ray.st_Origin.x, F4{} + ray.st_Origin.y, F4{} + ray.st_Origin.z};
  const V3Lanes direction = {{F4{} + ray.st_Direction.x, F4{} + ray.st_Direction.y, F4{} + ray.st_Direction.z}};
  V3Lanes e1, e2;
  for (u32 a = 0; a < 3; ++a) {
    e1.a[a] = SubLanes(c[1].a[a], c[0].a[a]);
    e2.a[a] = SubLanes(c[2].a[a], c[0].a[a]);
  }
  const V3Lanes pv = CrossLanes(direction, e2);
  const F4 det = Narrow(DotLanes(e1, pv));
  const auto flat = __builtin_convertvector(det > -1e-7f && det < 1e-7f, M4);
  // The sheared corners and the three edges' signs.
  const u32 x = ray.au32_Axis[0], y = ray.au32_Axis[1], z = ray.au32_Axis[2];
  const D4 sx = SplatD(ray.af64_Shear[0]), sy = SplatD(ray.af64_Shear[1]);
  F4 px[3], py[3];
  for (u32 k = 0; k < 3; ++k) {
    const D4 depth = Wide(SubLanes(c[k].a[z], origin[z]));
    px[k] = Narrow(Wide(SubLanes(c[k].a[x], origin[x])) - sx * depth);
    py[k] = Narrow(Wide(SubLanes(c[k].a[y], origin[y])) - sy * depth);
  }
  const auto side = [&](u32 p, u32 q) { return Wide(px[p]) * Wide(py[q]) - Wide(py[p]) * Wide(px[q]); };
  const D4 s0 = side(1, 2), s1 = side(2, 0), s2 = side(0, 1);
  const D4 zero = SplatD(0.0);
  const M4 outside = (s0 < zero || s1 < zero || s2 < zero) && (s0 > zero || s1 > zero || s2 > zero);
  const M4 left = ~flat & ~outside;
  // Most triangles of a leaf end here: the distance is computed only when
  // one of the four is left.
  if ((left[0] | left[1] | left[2] | left[3]) == 0) return 0;
  // The distance.
  const F4 inv = Narrow(SplatD(1.0) / Wide(det));
  V3Lanes tv;
  for (u32 a = 0; a < 3; ++a) tv.a[a] = SubLanes(origin[a], c[0].a[a]);
  const V3Lanes qv = CrossLanes(tv, e1);
  const F4 t = Narrow(DotLanes(e2, qv) * Wide(inv));
  const auto within = __builtin_convertvector(t >= 0.0f && t <= length, M4);
  const M4 hit = left & within;
  u32 bits = 0;
  for (u32 l = 0; l < count; ++l) bits |= hit[l] != 0 ? 1u << l : 0u;
  return bits;
}

}  // namespace

// Made twice, and the processor's kind chooses at load time: with AVX2 the
// four f64 lanes are one register (bench/cob_raycast_bench: 0.150 -> 0.165
// of the peer's rate, about a tenth). Made once under ThreadSanitizer,
// whose run-time is not up yet when the choice is made, and by clang (the
// fuzzing build), which names the chosen function apart from the plain name
// the callers in other files link to.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define MTH_RAY_LANES_CLONES
#else
#define MTH_RAY_LANES_CLONES __attribute__((target_clones("avx2", "default")))
#endif
MTH_RAY_LANES_CLONES u32 MTH_u32_RayTrianglesWithin(const MTH_tt_RayLanes* ray, const V3* const* triangles, u32 count,
                                                     f32 length) {
  u32 bits = 0;
  for (u32 first = 0; first < count; first += 4)
    bits |= RayTriangles4(*ray, triangles + first, count - first < 4 ? count - first : 4, length) << first;
  return bits;
}
