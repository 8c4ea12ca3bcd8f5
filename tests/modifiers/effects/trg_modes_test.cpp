// Trail modes stepped headless, and what the trail renderer writes for them.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_hooks.h"
#include "modifiers/effects/script/trg_script.h"
#include "modifiers/effects/trg_test_support.h"
#include "platform/sys/random.h"

namespace {

using trgtest::Frame;
using trgtest::TrgTest;

// ---- Rectangles.

class TrgRectTest : public TrgTest {
 protected:
  TRG* Rectangles(u32 capacity, f32 life, f32 fade, OBJ* owner = nullptr) {
    return Trail(
        TRG_kModeRectangles,
        [&](TRG& t) {
          TRG_tt_RectangleData& d = *t.pt_Rectangles();
          d.u32_Capacity = capacity;
          d.f32_Life = life;
          d.f32_Fade = fade;
        },
        owner);
  }
  static u32 Alive(TRG* t) { return t->pt_Rectangles()->u32_Alive; }
  // One rectangle made at the next step.
  static void Request(TRG* t) { t->IFVSeti(10, 1); }
};

TEST_F(TrgRectTest, LifeAndFade) {
  // Fade 0: killed by the first update that finds its life spent.
  TRG* sharp = Rectangles(4, 1.0f, 0.0f);
  Request(sharp);
  Step(sharp, 0.5f);  // made, life 1.0 -> 0.5
  Step(sharp, 0.5f);  // 0.5 -> 0.0
  EXPECT_EQ(Alive(sharp), 1u);
  Step(sharp, 0.5f);
  EXPECT_EQ(Alive(sharp), 0u);
  EXPECT_EQ(Capture(sharp).u32_Count, 0u);

  // Fade 0.5: drawn fading for 0.5 s once its life is spent.
  TRG* soft = Rectangles(4, 1.0f, 0.5f);
  soft->pt_Rectangles()->u32_Color = 0xFF102030;
  Request(soft);
  Step(soft, 0.25f);  // made: 1.0 -> 0.75
  for (int i = 0; i < 3; ++i) Step(soft, 0.25f);  // 0.0
  EXPECT_EQ(soft->pt_Rectangles()->pst_Rects[0].u32_Flags & TRG_kRectFading, 0u);
  Step(soft, 0.25f);  // fading, life -0.25: half the fade
  const TRG_tt_Rectangle_Link_& r = soft->pt_Rectangles()->pst_Rects[0];
  EXPECT_NE(r.u32_Flags & TRG_kRectFading, 0u);
  EXPECT_FLOAT_EQ(r.f32_LifeLeft, -0.25f);
  const Frame f = Capture(soft);
  ASSERT_EQ(f.vertices.size(), 4u);
  for (const TRG_tt_Vertex& v : f.vertices) EXPECT_EQ(v.u32_Color, 0x7F102030u);  // trunc(0.5 x 255), RGB kept
  Step(soft, 0.25f);  // -0.5: not below minus the fade
  Step(soft, 0.25f);  // -0.75: faded out, killed by the next update
  EXPECT_EQ(Alive(soft), 1u);
  EXPECT_EQ(Capture(soft).vertices[0].u32_Color, 0x00102030u);
  Step(soft, 0.25f);
  EXPECT_EQ(Alive(soft), 0u);
}

TEST_F(TrgRectTest, QuadCornersAndSlotsReused) {
  TRG* t = Rectangles(3, 60.0f, 0.5f);
  TRG_tt_RectangleData& d = *t->pt_Rectangles();
  d.f32_Width = 1.0f;
  d.f32_Height = 2.0f;
  d.st_Position = {10, 0, 0};
  d.st_Direction = {0, 1, 0};  // length along y
  d.st_Normal = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    Request(t);
    Step(t);
  }
  Request(t);
  Step(t);
  EXPECT_EQ(d.u32_Alive, 3u);  // full: the request does nothing
  const Frame f = Capture(t);
  ASSERT_EQ(f.vertices.size(), 12u);
  // X = cross(normal, direction) = (-1, 0, 0), S = -X, L = -(cross(Y, X)) ...:
  // the corners are Q -/+ S -/+ L with |S| = 1 along x and |L| = 2 along y.
  std::set<std::pair<int, int>> corners;
  for (u32 i = 0; i < 4; ++i) corners.insert({static_cast<int>(std::lround(f.vertices[i].st_Position.x)),
                                              static_cast<int>(std::lround(f.vertices[i].st_Position.y))});
  EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{9, -2}, {9, 2}, {11, -2}, {11, 2}}));
  EXPECT_EQ(f.vertices[0].f32_U, 0.0f);
  EXPECT_EQ(f.vertices[0].f32_V, 1.0f);
  EXPECT_EQ(f.vertices[2].f32_U, 1.0f);
  EXPECT_EQ(f.vertices[2].f32_V, 0.0f);
  // The normal (0, 0, 1) packed: x and y at 127, z at 255.
  EXPECT_EQ(f.vertices[0].u32_Normal, 127u | 127u << 8 | 255u << 16);

  // A middle slot killed goes on the free list and is taken first.
  d.pst_Rects[1].i32_Id = 7;
  TRG_Rect_KillFirstId_C(t, 7);
  EXPECT_EQ(d.i32_FreeHead, 1);
  EXPECT_EQ(d.u32_Used, 3u);
  Request(t);
  Step(t);
  EXPECT_EQ(d.i32_FreeHead, TRG_kNoSlot);
  EXPECT_NE(d.pst_Rects[1].u32_Flags & TRG_kRectAlive, 0u);
}

TEST_F(TrgRectTest, KillById) {
  TRG* t = Rectangles(8, 60.0f, 0.5f);
  for (const i32 id : {-1, 5, 5, 6}) {
    t->IFVSeti(13, id);
    Request(t);
    Step(t);
  }
  // New rectangles carry -1 by default, yet -1 kills nothing.
  TRG_Rect_KillFirstId_C(t, -1);
  TRG_Rect_KillAllSameID_C(t, -1);
  EXPECT_EQ(Alive(t), 4u);
  TRG_Rect_KillFirstId_C(t, 5);
  EXPECT_EQ(Alive(t), 3u);
  EXPECT_NE(t->pt_Rectangles()->pst_Rects[2].u32_Flags & TRG_kRectAlive, 0u);
  TRG_Rect_KillAllSameID_C(t, 5);
  TRG_Rect_KillAllSameID_C(t, 6);
  EXPECT_EQ(Alive(t), 1u);
  // Natives of another mode do nothing.
  TRG* skid = Trail(TRG_kModeSkidmarks);
  TRG_Rect_KillAllSameID_C(skid, 5);
  TRG_Rect_CreateRectangle_C(skid);
  EXPECT_EQ(skid->pt_Rectangles(), nullptr);
}

TEST_F(TrgRectTest, LinkedRectangleRidesOnItsObjectAndOutlivesItsDestruction) {
  OBJ* ship = Owner({5, 0, 0});
  LOA_AddAddress(0x4E0001, ship);  // a loaded object: the loader counts it
  TRG* t = Rectangles(4, 60.0f, 0.5f);
  TRG_Rect_LinkToObjSet_C(t, ship);
  t->pt_Rectangles()->st_Position = {6, 0, 0};  // 1 unit ahead of the ship
  Request(t);
  Step(t);
  EXPECT_EQ(LOA_u32_GetRefCount(ship), 2u);
  const MTH_tt_Vector3 moved = {20, 0, 0};
  ship->SetMatrixTranslation(&moved, 0, 0);
  Frame f = Capture(t);
  ASSERT_EQ(f.vertices.size(), 4u);
  f32 x = 0;
  for (const TRG_tt_Vertex& v : f.vertices) x += v.st_Position.x / 4.0f;
  EXPECT_FLOAT_EQ(x, 21.0f);

  // The world lets the ship go: the rectangle keeps it and rides on.
  TRG_Rect_LinkToObjUnSet_C(t);
  ship->Destroy(0, 0);
  EXPECT_EQ(LOA_u32_GetRefCount(ship), 1u);
  f = Capture(t);
  ASSERT_EQ(f.vertices.size(), 4u);
  // Killing the rectangle lets go of the last reference.
  TRG_Rect_KillAllSameID_C(t, -1);
  t->pt_Rectangles()->pst_Rects[0].i32_Id = 1;
  TRG_Rect_KillAllSameID_C(t, 1);
  EXPECT_EQ(Alive(t), 0u);
  EXPECT_EQ(LOA_u32_GetRefCount(ship), 0u);
}

TEST_F(TrgRectTest, ObjectTheLoaderDoesNotCountLeavesItsRectanglesInWorldSpace) {
  OBJ* buoy = Owner({3, 4, 0});
  TRG* t = Rectangles(4, 60.0f, 0.5f);
  TRG_Rect_LinkToObjSet_C(t, buoy);
  t->pt_Rectangles()->st_Position = {3, 4, 1};
  Request(t);
  Step(t);
  ViD_go_ObjectForgetHooks.Call(buoy);  // what the object's destruction calls
  const TRG_tt_Rectangle_Link_& r = t->pt_Rectangles()->pst_Rects[0];
  EXPECT_EQ(r.pt_LinkedMatrix, nullptr);
  EXPECT_EQ(t->pt_Rectangles()->po_Linked, nullptr);
  EXPECT_FLOAT_EQ(r.st_Position.x, 3.0f);
  EXPECT_FLOAT_EQ(r.st_Position.y, 4.0f);
  EXPECT_FLOAT_EQ(r.st_Position.z, 1.0f);
}

// ---- Skid marks.

class TrgSkidTest : public TrgTest {
 protected:
  TRG* Skid(u32 capacity) {
    return Trail(TRG_kModeSkidmarks, [capacity](TRG& t) {
      t.pt_Skid()->u32_Capacity = capacity;
      t.pt_Skid()->u32_SideMode = 0;  // side from each point's direction
    });
  }
  static void At(TRG* t, MTH_tt_Vector3 p, i32 command = -1) {
    t->IFVSetv(20, &p);
    if (command >= 0) TRG_Skid_StartStop_C(t, command);
    TRG_Skid_Update_C(t);
  }
};

TEST_F(TrgSkidTest, PointsStrideAndMove) {
  TRG* t = Skid(16);
  TRG_tt_SkidData& d = *t->pt_Skid();
  At(t, {0, 0, 0}, 1);
  EXPECT_EQ(d.u32_Alive, 1u);
  EXPECT_EQ(Capture(t).u32_Count, 0u);  // one point draws nothing
  // A start while running lays nothing.
  At(t, {5, 0, 0}, 1);
  EXPECT_EQ(d.u32_Alive, 1u);
  // Near the strip's first point: a new point all the same.
  At(t, {0.1f, 0, 0});
  EXPECT_EQ(d.u32_Alive, 2u);
  // Near a following point: it moves.
  At(t, {0.3f, 0, 0});
  EXPECT_EQ(d.u32_Alive, 2u);
  EXPECT_FLOAT_EQ(d.pst_Points[1].st_Position.x, 0.3f);
  EXPECT_FLOAT_EQ(d.pst_Points[1].st_Anchor.x, 0.1f);
  EXPECT_FLOAT_EQ(d.pst_Points[0].st_Position.x, 0.0f);
  // Two points of one strip: one quad.
  Frame f = Capture(t);
  EXPECT_EQ(f.vertices.size(), 4u);
  EXPECT_EQ(f.indices, (std::vector<u16>{0, 2, 3, 3, 1, 0}));
  // Side mode 0: +/- direction x width around each point.
  EXPECT_FLOAT_EQ(f.vertices[0].st_Position.x, 0.15f);
  EXPECT_FLOAT_EQ(f.vertices[1].st_Position.x, -0.15f);
  EXPECT_FLOAT_EQ(f.vertices[2].st_Position.x, 0.45f);
  EXPECT_EQ(f.vertices[0].f32_U, 1.0f);
  EXPECT_EQ(f.vertices[1].f32_U, 0.0f);
}

TEST_F(TrgSkidTest, StripsSplitByStopAndStartAreNotJoined) {
  TRG* t = Skid(16);
  At(t, {0, 0, 0}, 1);
  At(t, {0, 1, 0});
  At(t, {0, 2, 0});
  At(t, {0, 2, 0}, 0);  // stop
  At(t, {10, 0, 0}, 1);
  At(t, {10, 1, 0});
  EXPECT_EQ(t->pt_Skid()->u32_Alive, 5u);
  const Frame f = Capture(t);
  // Strip one: 3 points, 6 vertices, 4 triangles; strip two: 2 points, 4
  // vertices, 2 triangles.
  ASSERT_EQ(f.vertices.size(), 10u);
  ASSERT_EQ(f.indices.size(), 18u);
  for (size_t k = 0; k < f.indices.size(); k += 3) {
    const bool first = f.indices[k] < 6;
    for (size_t j = 1; j < 3; ++j) EXPECT_EQ(f.indices[k + j] < 6, first) << "triangle " << k / 3;
  }
  for (u32 i = 6; i < 10; ++i) EXPECT_GT(f.vertices[i].st_Position.x, 9.0f);
}

TEST_F(TrgSkidTest, FullTrailRecyclesItsOldestPointAndCapacityZeroDrawsNothing) {
  TRG* t = Skid(3);
  At(t, {0, 0, 0}, 1);
  for (int i = 1; i <= 4; ++i) At(t, {0, static_cast<f32>(i), 0});
  const TRG_tt_SkidData& d = *t->pt_Skid();
  EXPECT_EQ(d.u32_Alive, 3u);
  const Frame f = Capture(t);
  EXPECT_EQ(f.vertices.size(), 6u);
  EXPECT_EQ(f.indices.size(), 12u);

  TRG* none = Skid(0);
  At(none, {0, 0, 0}, 1);
  At(none, {0, 1, 0});
  EXPECT_EQ(none->pt_Skid()->u32_Alive, 0u);
  EXPECT_EQ(Capture(none).u32_Count, 0u);
  EXPECT_EQ(none->mo_Renderer.FillVertexBuffer(), 0u);
}

// ---- Profiler.

class TrgProfilerTest : public TrgTest {
 protected:
  void SetUp() override {
    TrgTest::SetUp();
    sys::SeedRand(1);
  }
  TRG* Profiler(u32 kind) {
    TRG* t = Trail(TRG_kModeProfiler);
    t->Profiler_SetKind(kind);
    return t;
  }
  static u32 NonEmpty(const TRG_tt_ProfilerData& d) {
    u32 n = 0;
    for (u32 i = 0; i < d.u32_SliceCount; ++i) n += d.pu32_SliceFlags[i] != 0 ? 1u : 0u;
    return n;
  }
  static void MoveOrigin(TRG* t, f32 x) {
    MTH_tt_Vector3 origin = {x, 0, 0};
    t->IFVSetv(106, &origin);
  }
  static void MoveOwner(TRG* t, f32 x) {
    const MTH_tt_Vector3 at = {x, 0, 0};
    t->po_GetOwnerObject()->SetMatrixTranslation(&at, 0, 0);
  }
};

TEST_F(TrgProfilerTest, BuildersRaiseSmallPointCounts) {
  struct Case {
    u32 kind;  // the builder: line (1) or circle (4)
    u32 asked, points, segments;
  };
  for (const Case c : {Case{1, 0, 2, 1}, Case{1, 2, 2, 1}, Case{1, 3, 3, 2}, Case{4, 4, 4, 4}, Case{4, 5, 5, 5}}) {
    TRG* t = Profiler(c.kind);
    TRG_tt_ProfilerData& d = *t->pt_Profiler();
    d.u32_RequestedPoints = c.asked;
    if (c.kind == 1)
      t->Profiler_BuildLine();
    else
      t->Profiler_BuildCircle();
    EXPECT_EQ(d.u32_StoredPointCount, c.points) << c.kind << " " << c.asked;
    EXPECT_EQ(d.u32_StoredSegmentCount, c.segments) << c.kind << " " << c.asked;
    EXPECT_EQ(d.u32_PointCount, c.points);
    EXPECT_EQ(d.pst_Segments[c.segments - 1].u32_Second, c.kind == 1 ? c.points - 1 : 0u);
  }
}

TEST_F(TrgProfilerTest, RingAdvancesPastTheSpacingAndNeverJoinsNewestToOldest) {
  TRG* t = Profiler(TRG_kProfileLine);  // 10 points, 9 segments, 10 slices, spacing 1
  const TRG_tt_ProfilerData& d = *t->pt_Profiler();
  t->IFVSetf(100, 0.0f);  // no gravity: the slices stay where emitted
  for (int i = 0; i < 4; ++i) Step(t);
  // Emitted in place: the same slice is written again and again.
  EXPECT_EQ(d.u32_CurrentSlice, 1u);
  EXPECT_EQ(NonEmpty(d), 2u);
  for (int i = 0; i < 30; ++i) {
    MoveOrigin(t, 2.0f * static_cast<f32>(i + 1));
    Step(t);
    EXPECT_EQ(d.pu32_SliceFlags[(d.u32_CurrentSlice + 1) % d.u32_SliceCount], 0u);
  }
  EXPECT_EQ(NonEmpty(d), 9u);
  // Nine slices in a chain broken once: eight joins.
  EXPECT_EQ(d.u32_TriangleCount, 9u * 8u * 2u);
  EXPECT_EQ(d.u32_VertexCount, 10u * 9u);
  const Frame f = Capture(t);
  ASSERT_EQ(f.vertices.size(), 90u);
  ASSERT_EQ(f.indices.size(), 3u * 144u);
  // No triangle joins the newest slice to the oldest: their vertex blocks
  // (ordinals in storage order) never meet in one triangle.
  const u32 newest = d.u32_CurrentSlice, oldest = (newest + 2) % d.u32_SliceCount;
  const u32 newestBlock = (d.pu32_SliceFlags[newest] >> 1) / 10, oldestBlock = (d.pu32_SliceFlags[oldest] >> 1) / 10;
  u32 touching = 0;
  for (size_t k = 0; k < f.indices.size(); k += 3) {
    std::set<u32> blocks;
    for (size_t j = 0; j < 3; ++j) blocks.insert(f.indices[k + j] / 10u);
    EXPECT_LE(blocks.size(), 2u);
    EXPECT_FALSE(blocks.count(newestBlock) != 0 && blocks.count(oldestBlock) != 0);
    touching += blocks.count(newestBlock) != 0 ? 1u : 0u;
  }
  EXPECT_EQ(touching, 9u * 2u);  // the newest slice joins its one neighbour
}

TEST_F(TrgProfilerTest, FloorAndAlphaAndClosingTheSlice) {
  TRG* t = Profiler(TRG_kProfileLine);
  TRG_tt_ProfilerData& d = *t->pt_Profiler();
  t->IFVSeti(104, 3);
  t->IFVSetf(103, 0.0f);  // the third point's floor
  t->IFVSeti(104, 99);    // a selection outside the points is refused
  EXPECT_EQ(d.u32_SelectedPoint, 3u);
  MTH_tt_Vector3 down = {0, 0, -1};
  t->IFVSetv(101, &down);  // its velocity: it falls below its floor
  Step(t);
  const TRG_tt_ProfileState* s = d.pst_States + 0 * d.u32_PointCount;
  EXPECT_EQ(s[3].u32_Color >> 24, 0xE0u);  // emitted with the top three alpha bits
  u32 alpha = s[3].u32_Color >> 24;
  for (int i = 0; i < 5; ++i) {
    Step(t);
    EXPECT_EQ(s[3].st_Position.z, 0.0f);
    EXPECT_EQ(s[3].u32_Color >> 24, alpha - 2) << i;
    alpha = s[3].u32_Color >> 24;
  }
  // Alpha 3 is left as it is.
  d.pst_States[0].u32_Color = 0x03FFFFFF;
  t->Profiler_Move();
  EXPECT_EQ(d.pst_States[0].u32_Color, 0x03FFFFFFu);

  // IFV int 103 = 0 closes the current slice and moves the ring on.
  const u32 current = d.u32_CurrentSlice;
  t->IFVSeti(103, 0);
  EXPECT_EQ(d.pu32_SliceFlags[current], 0u);
  EXPECT_EQ(d.u32_CurrentSlice, (current + 1) % d.u32_SliceCount);
}

TEST_F(TrgProfilerTest, PerSegmentVerticesAndRefusedSelections) {
  TRG* t = Profiler(TRG_kProfileCircle);  // 10 points, 10 segments, 20 slices, own vertices per segment
  const TRG_tt_ProfilerData& d = *t->pt_Profiler();
  ASSERT_EQ(d.u32_PerSegmentVertices, 1u);
  for (int i = 0; i < 3; ++i) {
    MoveOwner(t, 5.0f * static_cast<f32>(i));  // the circles follow their owner
    Step(t);
  }
  const u32 filled = NonEmpty(d);
  ASSERT_GE(filled, 2u);
  const Frame f = Capture(t);
  ASSERT_EQ(f.vertices.size(), filled * 10u * 2u);
  // Each segment's two vertices: its ends' texture coordinates.
  EXPECT_FLOAT_EQ(f.vertices[2].f32_V, 0.1f);
  EXPECT_FLOAT_EQ(f.vertices[3].f32_V, 0.2f);
  // A segment may not name a point past the working points.
  t->IFVSeti(105, 2);
  t->IFVSeti(106, 10);
  EXPECT_EQ(d.pst_Segments[2].u32_First, 2u);
  t->IFVSeti(106, 9);
  EXPECT_EQ(d.pst_Segments[2].u32_First, 9u);
  // Counts whose ring would pass 16-bit indices keep the working buffers
  // unmade.
  t->IFVSeti(102, 7000);
  EXPECT_EQ(d.u32_Active, 0u);
  EXPECT_EQ(Capture(t).u32_Count, 0u);
}

TEST_F(TrgProfilerTest, SprayWakeEmitsOnlyNearTheSurface) {
  TRG* t = Profiler(TRG_kProfileSpray);
  const TRG_tt_ProfilerData& d = *t->pt_Profiler();
  Step(t);
  ASSERT_EQ(d.u32_PointCount, 6u);
  EXPECT_EQ(d.u32_SliceCount, 30u);
  EXPECT_EQ(d.u16_VSteps, 8u);
  EXPECT_FLOAT_EQ(d.f32_MinSpacing, 0.1f);
  // g = max((0 - cos 30 rad) / (1 - cos 30 rad), 0.3) = 0.3.
  EXPECT_FLOAT_EQ(d.f32_Gravity, -95.5f * 0.3f);
  // The inner points leave sideways at 2 x (1 - jitter share).
  EXPECT_FLOAT_EQ(d.pst_Points[2].st_Velocity.x, 2.0f * 0.85f);
  // Far above the surface: the current slice closes.
  const MTH_tt_Vector3 high = {0, 0, 50};
  t->mpo_Owner = Owner(high);
  Step(t);
  EXPECT_EQ(d.pu32_SliceFlags[d.u32_CurrentSlice], 0u);
}

// ---- Bone ribbons.

class TrgXMenTest : public TrgTest {
 protected:
  TRG* Ribbons(u32 count, u32 exponent, u32 flags = 0) {
    return Trail(TRG_kModeXMen, [=](TRG& t) {
      t.b_XMen_AllocRibbons(count);
      t.pt_XMen()->u32_Exponent = exponent;
      t.pt_XMen()->u32_Flags = flags;
    });
  }
  static void MoveOwner(TRG* t, f32 x) {
    const MTH_tt_Vector3 at = {x, 0, 0};
    t->po_GetOwnerObject()->SetMatrixTranslation(&at, 0, 0);
  }
};

TEST_F(TrgXMenTest, MissedFrameRestartsTheRingWithTheNewestPair) {
  TRG* t = Ribbons(1, 2);
  TRG_tt_XMenData& d = *t->pt_XMen();
  for (int i = 0; i < 6; ++i) {
    MoveOwner(t, static_cast<f32>(i));
    Step(t);
  }
  EXPECT_NE(d.pst_Ring[0].st_A.x, d.pst_Ring[1].st_A.x);
  ++d.u32_FrameCounter;  // a frame without an apply
  MoveOwner(t, 100.0f);
  Step(t);
  EXPECT_EQ(d.u32_Head, 0u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(d.pst_Ring[i].st_A.x, 100.0f) << i;
    // Width mode 0: B along the owner's Z axis by the ribbon's length.
    EXPECT_FLOAT_EQ(d.pst_Ring[i].st_B.z, 1.0f) << i;
  }
}

TEST_F(TrgXMenTest, StoppedRibbonCollapsesThenHides) {
  TRG* t = Ribbons(1, 2);
  for (int i = 0; i < 4; ++i) {
    MoveOwner(t, static_cast<f32>(i));
    Step(t);
  }
  TRG_XMen_StopBone_C(t, 0);
  EXPECT_EQ(TRG_XMen_GetBoneMode_C(t, 0), 2);
  MoveOwner(t, 10.0f);
  Step(t);
  EXPECT_EQ(TRG_XMen_GetBoneMode_C(t, 0), 3);
  int frames = 0;
  while (TRG_XMen_GetBoneMode_C(t, 0) == 3 && frames < 10) {
    MoveOwner(t, 20.0f + static_cast<f32>(frames));  // the frozen pair stays where it was
    Step(t);
    ++frames;
    if (TRG_XMen_GetBoneMode_C(t, 0) == 3) {
      EXPECT_EQ(Capture(t).vertices.size(), 8u);
    }
  }
  EXPECT_EQ(TRG_XMen_GetBoneMode_C(t, 0), 0);
  EXPECT_LE(frames, 5);
  for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(t->pt_XMen()->pst_Ring[i].st_A.x, 10.0f);
  // Ribbon numbers outside the ribbons, negative ones too, name nothing.
  EXPECT_EQ(TRG_XMen_GetBoneMode_C(t, 1), 0);
  TRG_XMen_RunBone_C(t, -1);
  TRG_XMen_RunBone_C(t, 0);
  EXPECT_EQ(TRG_XMen_GetBoneMode_C(t, 0), 1);
}

TEST_F(TrgXMenTest, DirectionWidthModeAndExponentLimits) {
  TRG* t = Ribbons(2, 0);
  EXPECT_EQ(t->pt_XMen()->u32_Exponent, 1u);  // 0 raised to 1
  MTH_tt_Vector3 dir = {0, 2, 0};
  TRG_XMen_SetDirToBone_C(t, 1, &dir);
  EXPECT_EQ(t->IFVGeti(31), 7);
  Step(t);
  // Mode 7: the normalised direction, B one length from A along y.
  const TRG_tt_PointPair& p = t->pt_XMen()->pst_Ring[2 + 0];
  EXPECT_FLOAT_EQ(p.st_B.y - p.st_A.y, 1.0f);

  // 64 ribbons x 8 x 2^10 would pass 16-bit indices: the exponent comes down
  // until they fit (64 x 8 x 2^7 = 65536).
  TRG* many = Ribbons(64, 10);
  EXPECT_EQ(many->pt_XMen()->u32_Exponent, 7u);
  TRG* few = Ribbons(2, 12);
  EXPECT_EQ(few->pt_XMen()->u32_Exponent, 10u);
}

TEST_F(TrgXMenTest, HiddenRibbonIsNotDrawnAndTheGapIsNeverJoined) {
  for (const u32 flags : {0u, TRG_kXMenSmooth}) {
    TRG* t = Ribbons(2, 3, flags);
    for (int i = 0; i < 12; ++i) {
      MoveOwner(t, static_cast<f32>(i * i));
      Step(t);
    }
    TRG_XMen_HideBone_C(t, 0);
    const u32 pairs = flags != 0 ? 32u : 8u;
    const Frame f = Capture(t);
    ASSERT_EQ(f.vertices.size(), 2u * pairs) << flags;
    ASSERT_EQ(f.indices.size(), 3u * (2u * pairs - (flags != 0 ? 8u : 2u))) << flags;
    // The newest pair is the one before the head; the oldest the head's.
    const u32 steps = pairs / 8u;
    const u32 oldest = t->pt_XMen()->u32_Head * steps, newest = (oldest + pairs - steps) % pairs;
    for (size_t k = 0; k < f.indices.size(); k += 6) {
      const u32 c = f.indices[k] / 2, q = f.indices[k + 5] / 2;
      EXPECT_EQ(c, (q + 1) % pairs) << flags;
      EXPECT_GE((q + pairs - newest) % pairs, steps) << flags;  // no join inside the gap
    }
    // Texture v runs from 0 at the oldest pair to 1 at the newest.
    EXPECT_FLOAT_EQ(f.vertices[2 * oldest].f32_V, 0.0f);
    EXPECT_FLOAT_EQ(f.vertices[2 * newest].f32_V, 1.0f);
    // Hidden word: nothing drawn at all.
    t->IFVSeti(30, 1);
    EXPECT_EQ(t->IFVGeti(30), 1);
  }
}

// ---- Capacities of every mode, with and without smoothing.

TEST_F(TrgTest, CapacitiesByMode) {
  struct Case {
    const char* name;
    TRG* trail;
    u32 vertices, indices;
  };
  TRG* rect = Trail(TRG_kModeRectangles, [](TRG& t) { t.pt_Rectangles()->u32_Capacity = 5; });
  TRG* skid = Trail(TRG_kModeSkidmarks, [](TRG& t) { t.pt_Skid()->u32_Capacity = 7; });
  TRG* prof = Trail(TRG_kModeProfiler);
  prof->Profiler_SetKind(TRG_kProfileLineWake);  // 10 points, 9 segments, 8 slices
  TRG* plain = Trail(TRG_kModeXMen, [](TRG& t) {
    t.b_XMen_AllocRibbons(3);
    t.pt_XMen()->u32_Exponent = 4;
  });
  TRG* smooth = Trail(TRG_kModeXMen, [](TRG& t) {
    t.b_XMen_AllocRibbons(3);
    t.pt_XMen()->u32_Exponent = 4;
    t.pt_XMen()->u32_Flags = TRG_kXMenSmooth;
  });
  for (const Case& c : {Case{"rectangles", rect, 20, 30}, Case{"skid marks", skid, 28, 42},
                        Case{"profiler", prof, 80, 6 * 8 * 9}, Case{"ribbons", plain, 3 * 8 * 16, 3 * 3 * (128 - 8)},
                        Case{"smoothed ribbons", smooth, 3 * 8 * 16, 3 * 3 * (128 - 8)}}) {
    c.trail->mo_Renderer.SetVertexBufferInfo();
    EXPECT_EQ(c.trail->mo_Renderer.mu32_VertexCapacity, c.vertices) << c.name;
    EXPECT_EQ(c.trail->mo_Renderer.mu32_IndexCapacity, c.indices) << c.name;
  }
  // What a frame draws stays within them.
  for (int i = 0; i < 4; ++i) {
    Step(plain);
    Step(smooth);
  }
  EXPECT_EQ(Capture(plain).vertices.size(), 3u * 2u * 16u);
  EXPECT_EQ(Capture(plain).indices.size(), 3u * 3u * (32u - 2u));
  EXPECT_EQ(Capture(smooth).vertices.size(), 3u * 8u * 16u);
  EXPECT_EQ(Capture(smooth).indices.size(), 3u * 3u * (128u - 8u));
}

}  // namespace
