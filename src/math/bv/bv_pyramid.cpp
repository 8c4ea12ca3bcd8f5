#include "math/bv/bv_pyramid.h"

#include <cmath>

#include "base/loader/loa_readers.h"
#include "math/bv/bv_internal.h"

using bv::F;
using bv::V3;

namespace {

// f32(1/3).
constexpr f32 kOneThird = 0.33333334f;

// The pyramid in world space.
struct WorldPyramid {
  V3 t_Apex;
  V3 t_Axis;   // L S.row1, apex to base centre
  V3 t_HalfX;  // a S.row0
  V3 t_HalfZ;  // b S.row2

  f64 f64_BaseExtent(const V3& n) const { return std::fabs(bv::Dot(n, t_HalfZ)) + std::fabs(bv::Dot(n, t_HalfX)); }
  // Base extent on world axis i.
  f64 f64_BaseAxisHalf(int i) const {
    return std::fabs(static_cast<f64>(bv::Get(t_HalfZ, i))) + std::fabs(static_cast<f64>(bv::Get(t_HalfX, i)));
  }
};

WorldPyramid MakeWorldPyramid(const MTH_tt_TrMatrix& m, f32 length, f32 halfWidth, f32 halfDepth) {
  return {m.t_Translation, mth::Scale(mth::Row(m.t_Scaled, 1), length), mth::Scale(mth::Row(m.t_Scaled, 0), halfWidth),
          mth::Scale(mth::Row(m.t_Scaled, 2), halfDepth)};
}

// Signed distances of the apex (o) and the base centre (r) to a plane, and
// the base extent e: the range over the pyramid is
// [min(o, r) - e, max(o, r) + e].
void PlaneRange(const WorldPyramid& p, const MTH_tt_Plane& plane, f32& max, f32& min) {
  const f32 o = bv::f32_PlaneDist(plane, p.t_Apex);
  const f32 r = F(o + bv::Dot(plane.t_Normal, p.t_Axis));
  const f64 e = p.f64_BaseExtent(plane.t_Normal);
  max = F((o > r ? o : r) + e);
  min = F((o < r ? o : r) - e);
}

}  // namespace

void BV_Pyramid::Build(f32 length, f32 angle) {
  f32_Length = length;
  f32_HalfWidth = f32_HalfDepth = F(std::tan(static_cast<f64>(angle)) * length);
  AfterBuild();
}

void BV_Pyramid::Build(const MTH_tt_Box&) { AfterBuild(); }

BV_BoundingVolume* BV_Pyramid::po_Duplicate() {
  BV_Pyramid* copy = new BV_Pyramid;
  if (copy == nullptr) return nullptr;
  copy->f32_Length = f32_Length;
  copy->f32_HalfWidth = f32_HalfWidth;
  copy->f32_HalfDepth = f32_HalfDepth;
  return copy;
}

void BV_Pyramid::GetWorldCenter(MTH_tt_Vector3& out, const MTH_tt_TrMatrix& m) {
  out = bv::WorldPoint(m, {0.0f, F(f32_Length * 0.5), 0.0f});
}

void BV_Pyramid::GetDistFromPlane(const MTH_tt_TrMatrix& m, const MTH_tt_Plane& plane, f32& max, f32& min) {
  PlaneRange(MakeWorldPyramid(m, f32_Length, f32_HalfWidth, f32_HalfDepth), plane, max, min);
}

// Through the world axis-aligned box, as the oriented box does.
void BV_Pyramid::GetDistFromAABox(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& center, const MTH_tt_Vector3& half,
                                  f32& max, f32& min) {
  MTH_tt_HVecBox world;
  ToAABox(m, world);
  bv::AlignedBoxDistRange(world.t_Center, world.t_HalfSize, center, half, max, min);
}

// As its local box: centre (0, L/2, 0), half extents (a, L/2, b).
void BV_Pyramid::GetDistFromOOBox(const MTH_tt_TrMatrix& m, const MTH_tt_Matrix44& box, const MTH_tt_Vector3& half,
                                  f32& max, f32& min) {
  MTH_tt_HVecBox local;
  ToOOBox(local);
  bv::LocalBoxDistFromOOBox(m, local.t_Center, local.t_HalfSize, box, half, max, min);
}

void BV_Pyramid::GetDistFromConvex(const MTH_tt_TrMatrix& m, u32 planeCount, const MTH_tt_Plane* planes, u32,
                                   const MTH_tt_Vector3*, f32& max, f32& min) {
  const WorldPyramid p = MakeWorldPyramid(m, f32_Length, f32_HalfWidth, f32_HalfDepth);
  bv::ConvexDistRange(
      planeCount, planes, [&p](const MTH_tt_Plane& plane, f32& hi, f32& lo) { PlaneRange(p, plane, hi, lo); }, max,
      min);
}

// The apex distance o first, the base-centre distance r only when o leaves
// the plane undecided, the base extent e last:
// 1. a view plane rejects with o > 0, r > 0 and r > factor x e;
// 2. the extra plane (moved by offset) with o' < 0, r' < 0 and r' < -e;
// 3. an occluder region hides the pyramid unless one of its planes has
//    o > 0, r > 0 or r > -e.
u32 BV_Pyramid::b_InVisiRegion(const MTH_tt_TrMatrix& m, const BV_VisibilityRegion& region, f32 offset,
                               const MTH_tt_Plane& extraPlane, f32 factor) {
  const WorldPyramid p = MakeWorldPyramid(m, f32_Length, f32_HalfWidth, f32_HalfDepth);
  const BV_GraphicRegion& view = *region.pt_ViewRegion;
  for (u32 i = 0; i < view.u8_PlaneCount; ++i) {
    const MTH_tt_Plane& plane = view.pt_Planes[i];
    const f32 o = bv::f32_PlaneDist(plane, p.t_Apex);
    if (!(o > 0.0f)) continue;
    const f32 r = F(o + bv::Dot(plane.t_Normal, p.t_Axis));
    if (!(r > 0.0f)) continue;
    if (r > F(static_cast<f64>(factor) * p.f64_BaseExtent(plane.t_Normal))) return 0;
  }
  {
    const f32 o = F(static_cast<f64>(bv::f32_PlaneDist(extraPlane, p.t_Apex)) + offset);
    if (o < 0.0f) {
      const f32 r = F(o + bv::Dot(extraPlane.t_Normal, p.t_Axis));
      if (r < 0.0f && r < -F(p.f64_BaseExtent(extraPlane.t_Normal))) return 0;
    }
  }
  for (u32 k = 0; k < region.u8_OccluderRegionCount; ++k) {
    const BV_GraphicRegion& occluder = region.pt_OccluderRegions[k];
    u32 hidden = 1;
    for (u32 i = 0; i < occluder.u8_PlaneCount && hidden; ++i) {
      const MTH_tt_Plane& plane = occluder.pt_Planes[i];
      const f32 o = bv::f32_PlaneDist(plane, p.t_Apex);
      if (o > 0.0f) {
        hidden = 0;
        break;
      }
      const f32 r = F(o + bv::Dot(plane.t_Normal, p.t_Axis));
      if (r > 0.0f || r > -F(p.f64_BaseExtent(plane.t_Normal))) hidden = 0;
    }
    if (hidden) return 0;
  }
  return 1;
}

void BV_Pyramid::ToOOBox(MTH_tt_HVecBox& out) {
  const f32 halfLength = F(f32_Length * 0.5);
  out.t_Center = {0.0f, halfLength, 0.0f};
  out.t_HalfSize = {f32_HalfWidth, halfLength, f32_HalfDepth};
}

void BV_Pyramid::ToOOBox(MTH_tt_Box& out) {
  out.t_Center = {0.0f, F(f32_Length * 0.5), 0.0f};
  out.t_Min = {-f32_HalfWidth, 0.0f, -f32_HalfDepth};
  out.t_Max = {f32_HalfWidth, f32_Length, f32_HalfDepth};
}

// Per world axis: the apex as a point, the base centre widened by the base
// extent on that axis.
void BV_Pyramid::ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_Box& out) {
  const WorldPyramid p = MakeWorldPyramid(m, f32_Length, f32_HalfWidth, f32_HalfDepth);
  const V3 base = bv::Add(p.t_Apex, p.t_Axis);
  for (int i = 0; i < 3; ++i) {
    const f64 apex = bv::Get(p.t_Apex, i), centre = bv::Get(base, i), e = p.f64_BaseAxisHalf(i);
    const f32 lo = F(apex < centre - e ? apex : centre - e);
    const f32 hi = F(apex > centre + e ? apex : centre + e);
    const f32 mid = F((static_cast<f64>(lo) + hi) * 0.5);
    bv::Put(out.t_Min, i, lo);
    bv::Put(out.t_Max, i, hi);
    bv::Put(out.t_Center, i, mid);
  }
}

void BV_Pyramid::ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_HVecBox& out) {
  MTH_tt_Box box;
  ToAABox(m, box);
  out.t_Center = box.t_Center;
  out.t_HalfSize = mth::Sub(box.t_Max, box.t_Center);
}

void BV_Pyramid::ToAASphere(const MTH_tt_TrMatrix& m, MTH_tt_Sphere& out) {
  const f64 a = f32_HalfWidth, h = F(f32_Length * 0.5), b = f32_HalfDepth;
  GetWorldCenter(out.t_Center, m);
  out.f32_Radius = F(std::sqrt(a * a + h * h + b * b));
}

u32 BV_Pyramid::b_IsPointInside(const MTH_tt_TrMatrix&, const MTH_tt_Vector3&) { return 0; }

const char* BV_Pyramid::str_GetName() { return "Cone"; }

f32 BV_Pyramid::f32_GetVolume() {
  return F(static_cast<f64>(f32_HalfDepth) * f32_HalfWidth * 4.0 * f32_Length * kOneThird);
}

u32 BV_Pyramid::b_ComputeAlmostSphere() { return 0; }

void BV_Pyramid::ComputeFromPoints(const MTH_tt_Vector3*, u32) {}

u32 BV_Pyramid::u32_Load(const char* cursor) {
  char* c = const_cast<char*>(cursor);  // the readers advance it, never write through it
  const u32 flags = u32_ReadHeader(&c);
  const u32 version = LOA_u32_Read(&c, LOA_kModeAlways, "version");
  f32 length, halfWidth, halfDepth;
  u32 bytes;
  if (version >= 2) {
    length = LOA_f32_Read(&c, LOA_kModeAlways, "length");
    halfWidth = LOA_f32_Read(&c, LOA_kModeAlways, "half width");
    halfDepth = LOA_f32_Read(&c, LOA_kModeAlways, "half depth");
    bytes = C_StoredBytes;
  } else {
    // Five points of the old layout; only the second and the fifth count.
    V3 points[5];
    LOA_ReadVector3Array(points, &c, 5, LOA_kModeAlways);
    LOA_f32_Read(&c, LOA_kModeAlways, "ignored");
    length = -points[1].y;
    halfWidth = points[4].x;
    halfDepth = points[4].z;
    bytes = C_StoredBytesPointForm;
  }
  if (LOA_b_ReadFailed()) return 0;
  mu32_Flags = flags;
  NoteChange();
  f32_Length = length;
  f32_HalfWidth = halfWidth;
  f32_HalfDepth = halfDepth;
  return bytes;
}
