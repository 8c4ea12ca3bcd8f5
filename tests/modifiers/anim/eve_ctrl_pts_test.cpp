/*
 * Checks the evaluation and loading of curve control points against values worked out separately.
 * Points builds a set in memory, Lerp and Casteljau compute the expected positions by repeated
 * blending, and the tests compare these with what the EVE functions return. The last test goes
 * through the stored form instead, reading a whole record back and then refusing truncated copies
 * of it.
 */
#include <random>

#include "anim_test_support.h"
#include "base/loader/loa_readers.h"
#include "records/record_writer.h"
#include "modifiers/anim/eve_ctrl_pts.h"
#include "modifiers/anim/eve_event_tracks.h"

namespace animtest {
namespace {

EVE_tt_CtrlPts Points(std::vector<MTH_tt_Vector3> p, std::vector<f32> times) {
  EVE_tt_CtrlPts pts;
  // The count has to be taken before the move below, which leaves p unspecified.
  pts.u32_Count = static_cast<u32>(p.size());
  pts.ast_Points = std::move(p);
  pts.af32_Times = std::move(times);
  return pts;
}

MTH_tt_Vector3 Lerp(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b, double t) {
  return {static_cast<f32>(a.x + (b.x - a.x) * t), static_cast<f32>(a.y + (b.y - a.y) * t),
          static_cast<f32>(a.z + (b.z - a.z) * t)};
}

// de Casteljau's construction of a cubic.
MTH_tt_Vector3 Casteljau(MTH_tt_Vector3 p0, MTH_tt_Vector3 p1, MTH_tt_Vector3 p2, MTH_tt_Vector3 p3, double t) {
  const MTH_tt_Vector3 a = Lerp(p0, p1, t), b = Lerp(p1, p2, t), c = Lerp(p2, p3, t);
  return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
}

TEST(CtrlPts, SegmentTables) {
  struct Case {
    u32 n;
    std::vector<f32> times;
    f32 t;
    u32 segment;
    f32 local;
  };
  // A joint time belongs to the segment it starts, and local time is rescaled to the segment. With
  // a joint at 0.4, t = 0.2 gives 0.2 / 0.4 = 0.5 in segment 0, and t = 0.7 gives 0.3 / 0.6 = 0.5
  // in segment 1.
  const std::vector<Case> cases = {
      {2, {}, 0.3f, 0, 0.3f},          {5, {0.4f}, 0.2f, 0, 0.5f},     {5, {0.4f}, 0.7f, 1, 0.5f},
      {5, {0.4f}, 0.4f, 1, 0.0f},      {8, {0.2f, 0.6f}, 0.4f, 1, 0.5f}, {8, {0.2f, 0.6f}, 0.6f, 2, 0.0f},
      {8, {0.2f, 0.6f}, 0.8f, 2, 0.5f}, {0, {}, 0.5f, 0xFFFFFFFFu, -1},
  };
  for (const Case& c : cases) {
    EVE_tt_CtrlPts pts = Points(std::vector<MTH_tt_Vector3>(c.n), c.times);
    EXPECT_EQ(EVE::u32_GetNumTimeKeys(&pts), c.times.size());
    // The preset survives when there is no segment, which is what the row with zero points
    // expects.
    f32 local = -1;
    EXPECT_EQ(EVE::u32_GetSegmentAt(&pts, c.t, &local), c.segment) << c.n << " " << c.t;
    EXPECT_NEAR(local, c.local, 1e-6) << c.n << " " << c.t;
  }
  EXPECT_EQ(EVE::u32_GetSegmentAt(nullptr, 0.5f, nullptr), 0xFFFFFFFFu);
}

TEST(CtrlPts, BernsteinFormEqualsDeCasteljau) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-4, 4);
  auto v = [&] { return MTH_tt_Vector3{u(rng), u(rng), u(rng)}; };
  for (int i = 0; i < 50; ++i) {
    const MTH_tt_Vector3 a = v(), b = v();
    // Five inner points plus the ends a and b make two cubics that share the point at index 2.
    EVE_tt_CtrlPts pts = Points({v(), v(), v(), v(), v()}, {0.4f});
    // Maps the generator's range of -4 to 4 onto 0 to 1.
    const f32 t = (u(rng) + 4) / 8;
    MTH_tt_Vector3 got;
    EVE::GetControlPointPosAt(&pts, EVE_kCurveMultiSegment, &a, &b, t, &got);
    f32 local;
    const u32 s = EVE::u32_GetSegmentAt(&pts, t, &local);
    const MTH_tt_Vector3 want = s == 0 ? Casteljau(a, pts.ast_Points[0], pts.ast_Points[1], pts.ast_Points[2], local)
                                       : Casteljau(pts.ast_Points[2], pts.ast_Points[3], pts.ast_Points[4], b, local);
    EXPECT_NEAR(got.x, want.x, 1e-4);
    EXPECT_NEAR(got.y, want.y, 1e-4);
    EXPECT_NEAR(got.z, want.z, 1e-4);
    // The single cubic uses just the first two of the five points and ignores the joint time.
    EVE::GetControlPointPosAt(&pts, EVE_kCurveCubic, &a, &b, t, &got);
    const MTH_tt_Vector3 cubic = Casteljau(a, pts.ast_Points[0], pts.ast_Points[1], b, t);
    EXPECT_NEAR(got.y, cubic.y, 1e-4);
    EVE::GetControlPointPosAt(&pts, EVE_kCurveQuadratic, &a, &b, t, &got);
    const MTH_tt_Vector3 quad = Lerp(Lerp(a, pts.ast_Points[0], t), Lerp(pts.ast_Points[0], b, t), t);
    EXPECT_NEAR(got.z, quad.z, 1e-4);
  }
}

TEST(CtrlPts, NoSegmentBlendsStraightAndNoShapeLeavesTheOutput) {
  const MTH_tt_Vector3 a{0, 0, 0}, b{2, 4, 6};
  EVE_tt_CtrlPts none = Points({}, {});
  MTH_tt_Vector3 out{9, 9, 9};
  // Without points the result is a straight blend: y = 4 x 0.25 = 1.
  EVE::GetControlPointPosAt(&none, EVE_kCurveMultiSegment, &a, &b, 0.25f, &out);
  EXPECT_FLOAT_EQ(out.y, 1.0f);
  out = {9, 9, 9};
  EVE::GetControlPointPosAt(&none, 0, &a, &b, 0.25f, &out);
  EXPECT_FLOAT_EQ(out.x, 9.0f);
}

TEST(CtrlPts, LoaderReadsAndRefusesShortData) {
  // The stored record: u32 count, the points (three f32 each), then
  // (count - 2) / 3 joint times.
  rec::Writer record;
  record.U32(5);
  for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 1.f, 1.f, 1.f, 2.f, 2.f, 2.f}) record.F32(f);
  record.F32(0.25f);
  std::vector<uint8_t> bytes = record.take();
  {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    char* cursor = reinterpret_cast<char*>(bytes.data());
    EVE_tt_CtrlPts* pts = EVE::pt_LoadControlPoints(&cursor);
    ASSERT_NE(pts, nullptr);
    EXPECT_EQ(pts->u32_Count, 5u);
    EXPECT_EQ(pts->ast_Points[2].y, 8.0f);
    ASSERT_EQ(pts->af32_Times.size(), 1u);
    EXPECT_EQ(pts->af32_Times[0], 0.25f);
    // The cursor must end just past the record: 4 + 15 x 4 + 4 = 68 bytes.
    EXPECT_EQ(cursor, reinterpret_cast<char*>(bytes.data() + bytes.size()));
    // Destroying empties the set but leaves the struct itself allocated, so it can still be
    // queried and must then be deleted.
    EVE::DestroyControlPoints(pts);
    EXPECT_EQ(EVE::u32_GetNumSegments(pts), 0u);
    delete pts;
  }
  // The cuts fall inside the count and one byte before the end of the joint time.
  for (const size_t cut : {size_t{3}, bytes.size() - 1}) {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(cut));
    char* cursor = reinterpret_cast<char*>(bytes.data());
    EXPECT_EQ(EVE::pt_LoadControlPoints(&cursor), nullptr) << cut;
  }
  // The refused loads must not leave their read failure set for later tests.
  LOA_ClearReadFailed();
}

}  // namespace
}  // namespace animtest
