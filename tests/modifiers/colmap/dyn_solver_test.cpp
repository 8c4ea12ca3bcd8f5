// The dynamics step and the ground and wall solver in a small world: floors,
// slopes and walls as collision maps, dynamics objects moved frame by frame.

#include <cmath>
#include <memory>
#include <random>

#include "base/timer/tim_frame_timer.h"
#include "cob_test_support.h"
#include "collision/dyn_scenario.h"
#include "math/math_transforms.h"
#include "modifiers/collision/dyn_modifier.h"

namespace coltest {
namespace {

using V = V3;

class DynWorld : public ColTest {
 protected:
  using S = coltool::DynScenario;
  void SetUp() override {
    ColTest::SetUp();
    mf32_SavedDT = TIM_gf_DT;
    TIM_gf_DT = 1.0f / 60;
    mo_W = std::make_unique<S>();
  }
  void TearDown() override {
    mo_W.reset();
    TIM_gf_DT = mf32_SavedDT;
    ColTest::TearDown();
  }
  S& W() { return *mo_W; }

  std::unique_ptr<S> mo_W;
  f32 mf32_SavedDT = 0;
};

TEST_F(DynWorld, AFallWithoutContactFollowsTheLaw) {
  DYN* d = W().Ball({0, 0, 10}, 0.5f);
  S::Frame(d);
  EXPECT_NEAR(d->mst_Speed.z, -0.1635f, 1e-6f);
  EXPECT_NEAR(S::Pos(d).z, 10.0f - 0.0013625f, 1e-5f);
  EXPECT_EQ(d->mo_Reports.size(), 0u);
}

TEST_F(DynWorld, MaxRecZeroStaysAndMarksExhaustion) {
  DYN* d = W().Ball({0, 0, 10}, 0.5f);
  d->mu8_MaxRec = 0;
  d->mu32_Flags = DYN_kFlagVerticalOnly;
  S::Frame(d);
  EXPECT_EQ(S::Pos(d).z, 10.0f);
  EXPECT_NEAR(d->mst_Speed.z, -0.1635f, 1e-6f);
  EXPECT_EQ(d->mu32_Flags, DYN_kFlagExhausted);  // 0x100 cleared by the step
}

TEST_F(DynWorld, ASphereFallsOntoAFloorAndRests) {
  COB* floor = W().Floor(5, 0);
  DYN* d = W().Ball({0, 0, 0.6f}, 0.5f);
  bool grounded = false;
  for (int f = 0; f < 120 && (d->mu32_Flags & DYN_kFlagAtRest) == 0; ++f) {
    S::Frame(d);
    if (!grounded && (d->mu32_ReportFlags & DYN_kReportGround) != 0) {
      grounded = true;
      const DYN_tt_Report* r = d->pt_FindReport(0, DYN_kReportGround);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->po_Hit, floor);
      EXPECT_NEAR(r->st_SurfaceNormal.z, 1.0f, 1e-6f);
      EXPECT_NE(d->mu32_Flags & DYN_kFlagOnGround, 0u);
      EXPECT_NEAR(S::Pos(d).z, 0.501f, 1e-4f);  // 0.001 short of touching
    }
    EXPECT_GT(S::Pos(d).z, 0.5f);
  }
  EXPECT_TRUE(grounded);
  EXPECT_NE(d->mu32_Flags & DYN_kFlagAtRest, 0u);
  EXPECT_EQ(d->mst_Speed.z, 0.0f);
  const f32 z = S::Pos(d).z;
  S::Frame(d);
  EXPECT_EQ(S::Pos(d).z, z);  // at rest: the position stays
}

// Slopes by angle: 50 degrees (|n . up| = 0.64) is ground and the ball
// slides down it, 70 degrees (0.34) is a wall.
TEST_F(DynWorld, SlopeAngleDecidesGroundOrWall) {
  struct Case {
    f32 tilt;
    u32 want;
  } cases[] = {{50.0f, DYN_kReportGround}, {70.0f, DYN_kReportWall}};
  for (const Case& c : cases) {
    COB* slope = W().Floor(5, 0, c.tilt);
    DYN* d = W().Ball({0, 0, 0.8f}, 0.5f);
    d->mst_Speed = {0, 0, -3};
    u32 seen = 0;
    for (int f = 0; f < 20; ++f) {
      S::Frame(d);
      seen |= d->mu32_ReportFlags;
    }
    EXPECT_NE(seen & c.want, 0u) << c.tilt;
    EXPECT_EQ(seen & (3u & ~c.want), 0u) << c.tilt;
    if (c.want == DYN_kReportGround) {
      EXPECT_LT(S::Pos(d).y, -0.05f) << "slides down the slope";
    }
    S::Remove(slope);
    S::Remove(d);
  }
}

TEST_F(DynWorld, ABoxLandsTheSkinShortOfTheFloor) {
  W().Floor(5, 0);
  DYN* d = W().Body({0, 0, 1.0f});
  OBJ* o = S::O(d);
  d->u32_AddZDM(DYN_kZDMBox, 1);  // a unit box: its bottom 0.5 above the floor
  d->InitSnP();
  o->HieValidate(1, 1);
  o->SetMatrixOld(o->mpst_GlobalMatrix);
  const V below{0, 0, 0.0f};
  o->SetMatrixTranslation(&below, 1, 1);  // a sweep of 1 straight down
  u32 unresolved = 0, flags = 0;
  const DYN_tt_Report* r = d->pt_Collide(0, 0, &unresolved, &flags);
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(r->f32_Time, 0.499f, 1e-4f);
  EXPECT_NEAR(S::Pos(d).z, 1.0f - 0.499f, 1e-4f);
}

TEST_F(DynWorld, InterpenetrationIsResolvedOutAlongTheNormal) {
  W().Floor(5, 0);
  DYN* d = W().Ball({0, 0, 0.3f}, 0.5f);
  u32 unresolved = 0, flags = 0;
  S::O(d)->SetMatrixOld(S::O(d)->mpst_GlobalMatrix);
  const DYN_tt_Report* r = d->pt_Collide(0, 0, &unresolved, &flags);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->u32_Flags & DYN_kReportInside, 0u);
  EXPECT_EQ(r->f32_Time, -1.0f);
  EXPECT_NE(flags & DYN_kTestInside, 0u);
  EXPECT_NEAR(S::Pos(d).z, 0.501f, 1e-4f);  // r' + 0.001 out from the contact
}

// A ball thrown down past a floor's rim meets the rim from the side, its
// centre already below the floor (at s = 0.38 of the sweep). The edge of a
// floor is not a ceiling's: the ball stops where it touched, instead of
// being pushed up along the floor's normal, which finds no place to put it
// from the end of the sweep and would let it pass under the floor.
TEST_F(DynWorld, ABallThrownAtAFloorsRimStopsAtIt) {
  COB* floor = W().Floor(5, 0);
  DYN* d = W().Ball({0, -7, 1}, 0.5f);
  OBJ* o = S::O(d);
  o->HieValidate(1, 1);
  o->SetMatrixOld(o->mpst_GlobalMatrix);
  const V end{0, -3, -2};
  o->SetMatrixTranslation(&end, 1, 1);
  u32 unresolved = 0, flags = 0;
  const DYN_tt_Report* r = d->pt_Collide(0, 0, &unresolved, &flags);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->po_Hit, floor);
  EXPECT_NEAR(r->f32_Time, 0.38f, 1e-5f);
  EXPECT_EQ(r->u32_Flags & DYN_kReportPushedOut, 0u);
  EXPECT_EQ(flags & DYN_kTestEdgePush, 0u);
  // 0.001 short of the contact along the sweep (length 5).
  const V at = S::Pos(d);
  EXPECT_NEAR(at.y, -7 + 0.8f * (0.38f * 5 - 0.001f), 1e-4f);
  EXPECT_NEAR(at.z, 1 - 0.6f * (0.38f * 5 - 0.001f), 1e-4f);
}

// Maps that are not plain (types 1 to 3), switched off, or whose owner is
// on the un-collide list are never collided with.
TEST_F(DynWorld, MapsLeftOutOfTheSolver) {
  struct Case {
    const char* name;
    std::function<void(COB*, DYN*)> set;
  } cases[] = {
      {"sector map", [](COB* m, DYN*) { m->SetCobType(COB_kTypeSector, 0); }},
      {"type 2", [](COB* m, DYN*) { m->mu16_CobType = 2; }},
      {"type 3", [](COB* m, DYN*) { m->mu16_CobType = 3; }},
      {"apply off", [](COB* m, DYN*) { m->mu32_Control &= ~MDF_kControlApply; }},
      {"un-collide", [](COB* m, DYN* d) { d->UnColAdd(m->po_GetOwnerObject()); }},
  };
  for (const Case& c : cases) {
    COB* floor = W().Floor(5, 0);
    DYN* d = W().Ball({0, 0, 0.52f}, 0.5f);
    c.set(floor, d);
    d->mst_Speed = {0, 0, -3};
    S::Frame(d);
    EXPECT_TRUE(d->mo_Reports.empty()) << c.name;
    EXPECT_LT(S::Pos(d).z, 0.5f) << c.name;
    S::Remove(floor);
    S::Remove(d);
  }
}

// A floor that rises by more than the gap in one frame carries the resting
// ball up; with the riders bit the ball becomes the floor's child.
TEST_F(DynWorld, AMovingPlatformCarriesAndAdopts) {
  COB* lift = W().Platform(5, {0, 0, 0}, 0x20000);
  OBJ* liftOwner = lift->po_GetOwnerObject();
  DYN* d = W().Ball({0, 0, 0.502f}, 0.5f);
  for (int f = 0; f < 3; ++f) S::Frame(d);
  S::MovePlatform(lift, {0, 0, 0.2f});
  S::Frame(d);
  EXPECT_GT(S::Pos(d).z, 0.69f);
  EXPECT_EQ(S::O(d)->po_HieGetFather(), liftOwner);
}

// A door (an upright face along +x from the origin, facing +y) turning
// about the vertical sweeps into a ball resting on the floor in front of it:
// the ball is pushed ahead of the face, never inside it, and stays on the
// floor.
TEST_F(DynWorld, ATurningDoorPushesARestingBall) {
  W().Floor(5, 0);
  COB* door = W().Quads({0, 0, 0}, {V{0.5f, 0, -1}, V{0.5f, 0, 2}, V{4, 0, 2}, V{4, 0, -1}}, S::kCarry);
  ASSERT_GT(door->mpo_Mesh->mo_Elements[0].mo_FaceNormals[0].y, 0.99f);
  DYN* d = W().Ball({2, 0.6f, 0.501f}, 0.5f);
  for (int f = 0; f < 3; ++f) S::Frame(d);
  f32 angle = 0;
  for (int f = 0; f < 4; ++f) {
    const V before = S::Pos(d);
    S::TurnPlatform(door, 10);
    angle += 10 * static_cast<f32>(M_PI) / 180;
    S::Frame(d);
    const V p = S::Pos(d);
    // Distance from the centre to the door's plane, turned with the door.
    const f32 ahead = -std::sin(angle) * p.x + std::cos(angle) * p.y;
    EXPECT_GE(ahead, 0.5f) << "turn " << f;
    EXPECT_GT(p.y, before.y) << "turn " << f;
    EXPECT_NEAR(p.z, 0.501f, 2e-3f) << "turn " << f;
    if (f > 0) {
      const DYN_tt_Report* r = d->pt_FindReport(0, DYN_kReportWall);
      ASSERT_NE(r, nullptr) << "turn " << f;
      EXPECT_EQ(r->po_Hit, door);
    }
  }
}

// A ball that landed on a turning platform whose riders become its children
// turns with it, and keeps standing on it over the next frames.
TEST_F(DynWorld, ARotatingPlatformCarriesItsRider) {
  COB* disc = W().Platform(5, {0, 0, 0}, 0x20000);
  OBJ* discOwner = disc->po_GetOwnerObject();
  DYN* d = W().Ball({3, 0, 0.6f}, 0.5f);
  for (int f = 0; f < 60 && S::O(d)->po_HieGetFather() != discOwner; ++f) S::Frame(d);
  ASSERT_EQ(S::O(d)->po_HieGetFather(), discOwner);
  for (int f = 0; f < 9; ++f) {
    S::TurnPlatform(disc, 10);
    S::Frame(d);
    EXPECT_GT(S::Pos(d).z, 0.5f - 0.002f) << "turn " << f;
  }
  const V p = S::Pos(d);  // a quarter turn: from +x to +y
  EXPECT_NEAR(p.x, 0.0f, 0.01f);
  EXPECT_NEAR(p.y, 3.0f, 0.01f);
  EXPECT_EQ(S::O(d)->po_HieGetFather(), discOwner);
}

// The map its owner hangs from is left out of the initial pass and of
// sub-step 0, and collided with again from sub-step 1 on.
TEST_F(DynWorld, TheFatherMapIsSkippedUntilTheSecondSubStep) {
  struct Case {
    u32 first, subStep;
    bool collided;
  } cases[] = {{1, 0, false}, {0, 0, false}, {0, 1, true}, {0, 3, true}};
  COB* floor = W().Floor(5, 0);
  DYN* d = W().Ball({0, 0, 0.6f}, 0.5f);
  S::O(d)->HieCreate(nullptr, floor->po_GetOwnerObject(), 0);
  for (const Case& c : cases) {
    const V from{1, -0.5f, 0.6f}, to{1, -0.5f, 0.3f};
    S::O(d)->SetMatrixTranslation(&from, 1, 1);
    S::KeepPrevious(S::O(d));
    S::O(d)->SetMatrixTranslation(&to, 1, 1);
    u32 unresolved = 0, flags = 0;
    const DYN_tt_Report* r = d->pt_Collide(c.first, c.subStep, &unresolved, &flags);
    EXPECT_EQ(r != nullptr, c.collided) << c.first << " " << c.subStep;
  }
}

// The initial pass collides only with maps that moved, the object swept by
// their motion seen from them. A wall that moved by (-0.8, 0, 0.4) into a
// ball at (0, 0, 1) pushes it back along that sweep to x = -0.2, but the
// ball keeps its height from before the pass (1, not the sweep's 1.1).
TEST_F(DynWorld, AWallInTheInitialPassKeepsTheHeight) {
  COB* wall = W().Quads({1.1f, 0, 0}, {V{0, -5, -5}, V{0, -5, 5}, V{0, 5, 5}, V{0, 5, -5}}, S::kCarry);
  DYN* d = W().Ball({0, 0, 1}, 0.5f);
  S::MovePlatform(wall, {-0.8f, 0, 0.4f});
  u32 unresolved = 0, flags = 0;
  const DYN_tt_Report* r = d->pt_Collide(1, 0, &unresolved, &flags);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->po_Hit, wall);
  EXPECT_EQ(r->u32_Flags & 3u, DYN_kReportWall);
  EXPECT_NEAR(r->st_Placement.t_Translation.z, 1.1f, 2e-3f);
  EXPECT_NEAR(S::Pos(d).x, -0.201f, 2e-3f);
  EXPECT_EQ(S::Pos(d).z, 1.0f);
}

// Reports whose times lie within 0.001 of each other: a report pushed out
// along the normal (met at the edge of a ceiling) gives way to a plain one
// only when that one is also nearer the start, and replaces a plain one only
// when it is more than 0.001 earlier. One map holds both surfaces, so that
// the order of their triangles is the order of the reports. A ball of
// radius 0.5 rises 1 from (0.3, 0, -1): the edge of the ceiling slab at
// height 0 (x <= 0) is met at t = 0.6 and pushed out to -0.401 (0.599 from
// the start); the ceiling beside it (x from 0.1) at height -z at t = 0.5 - z,
// placed t - 0.001 up. Both face down (corners turning clockwise seen from
// above).
TEST_F(DynWorld, ReportTiesWithinTheSkin) {
  struct Case {
    const char* name;
    bool edgeFirst;
    f32 z;
    bool pushedWins;
  } cases[] = {
      {"pushed first, plain later within 0.001 and farther", true, -0.1005f, true},
      {"plain first within 0.001, pushed earlier", false, -0.1005f, false},
      {"plain first 0.002 later, pushed earlier", false, -0.102f, true},
      {"pushed first, plain earlier and nearer", true, -0.0995f, false},
  };
  for (const Case& c : cases) {
    const std::vector<V> edge = {V{-5, -5, 0}, V{-5, 5, 0}, V{0, 5, 0}, V{0, -5, 0}};
    const std::vector<V> plain = {V{0.1f, -5, -c.z}, V{0.1f, 5, -c.z}, V{5, 5, -c.z}, V{5, -5, -c.z}};
    std::vector<V> corners = c.edgeFirst ? edge : plain;
    const std::vector<V>& second = c.edgeFirst ? plain : edge;
    corners.insert(corners.end(), second.begin(), second.end());
    COB* floors = W().Quads({0, 0, 0}, corners);
    DYN* d = W().Ball({0.3f, 0, -1}, 0.5f);
    const V up{0.3f, 0, 0};
    S::O(d)->SetMatrixTranslation(&up, 1, 1);
    u32 unresolved = 0, flags = 0;
    const DYN_tt_Report* r = d->pt_Collide(0, 0, &unresolved, &flags);
    ASSERT_NE(r, nullptr) << c.name;
    ASSERT_EQ(d->mo_Reports.size(), 2u) << c.name;
    EXPECT_NE((d->mo_Reports[0].u32_Flags ^ d->mo_Reports[1].u32_Flags) & DYN_kReportPushedOut, 0u) << c.name;
    EXPECT_EQ((r->u32_Flags & DYN_kReportPushedOut) != 0, c.pushedWins) << c.name;
    EXPECT_NEAR(r->f32_Time, c.pushedWins ? 0.6f : 0.5f - c.z, 1e-4f) << c.name;
    EXPECT_NEAR(S::Pos(d).z, c.pushedWins ? -0.401f : (0.5f - c.z) - 1.001f, 1e-4f) << c.name;
    S::Remove(floors);
    S::Remove(d);
  }
}

// Random drops onto a floor: no sphere ends below the surface by more than
// the tolerance, and each comes to rest.
TEST_F(DynWorld, RandomDropsRestWithoutPenetration) {
  // Through the octree: triangles listed in several leaves are tested once.
  ASSERT_NE(W().Grid(10)->mpo_Mesh->mpt_Octree, nullptr);
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> pos(-3, 3), height(0.6f, 3), radius(0.1f, 0.8f), speed(-2, 2);
  for (int n = 0; n < 8; ++n) {
    const f32 r = radius(rng);
    DYN* d = W().Ball({pos(rng), pos(rng), r + height(rng)}, r);
    d->mst_Speed = {speed(rng), speed(rng), speed(rng)};
    d->mst_Friction = {0.5f, 0.5f, 0};
    d->mf32_MinSpeed = 10;
    d->mf32_TimeToStop = 0.2f;
    int f = 0;
    for (; f < 600 && (d->mu32_Flags & DYN_kFlagAtRest) == 0; ++f) {
      S::Frame(d);
      ASSERT_GT(S::Pos(d).z, r - 0.002f) << "drop " << n << " frame " << f << " speed " << d->mst_Speed.x << " "
                                      << d->mst_Speed.y << " " << d->mst_Speed.z << " flags " << d->mu32_Flags
                                      << " reports " << d->mo_Reports.size();
    }
    EXPECT_NE(d->mu32_Flags & DYN_kFlagAtRest, 0u) << "drop " << n;
  }
}

// A map's upright capsule touched by a volume that does not move: a wall
// report at time 0 (the sweep has no length), pointing at the axis.
TEST_F(DynWorld, CapsuleContactWithoutMotion) {
  COB* map = W().Map(S::Owner({2, 0, 0}), nullptr);
  map->mu32_CapsulePresent = 1;
  map->mf32_CapsuleRadius = 0.5f;
  map->mf32_CapsuleHeight = 2.0f;
  map->AfterLoading();
  DYN* d = W().Ball({1.2f, 0, 0}, 0.5f);
  S::O(d)->SetMatrixOld(S::O(d)->mpst_GlobalMatrix);
  u32 unresolved = 0, flags = 0;
  const DYN_tt_Report* r = d->pt_Collide(0, 0, &unresolved, &flags);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->f32_Time, 0.0f);
  EXPECT_EQ(r->u32_Flags, DYN_kReportWall);
  EXPECT_EQ(r->u32_Triangle, 0xFFFFFFFFu);
  EXPECT_NEAR(r->st_ContactNormal.x, 1.0f, 1e-5f);
  EXPECT_NEAR(S::Pos(d).x, 1.2f, 1e-5f);
}

// A move below 0.03 x dt is cancelled while the speed keeps growing; a
// mass of 0 cannot be integrated and moves by its speed alone.
TEST_F(DynWorld, SmallMotionAndMasslessSteps) {
  DYN* slow = W().Ball({0, 0, 10}, 0.5f);
  slow->mst_Gravity = {0, 0, -1};
  S::Frame(slow);
  EXPECT_EQ(S::Pos(slow).z, 10.0f);
  EXPECT_NEAR(slow->mst_Speed.z, -1.0f / 60, 1e-7f);
  for (int f = 0; f < 4; ++f) S::Frame(slow);
  EXPECT_LT(S::Pos(slow).z, 10.0f);

  DYN* massless = W().Ball({5, 0, 10}, 0.5f);
  massless->mf32_Mass = 0.0f;
  massless->mst_Speed = {6, 0, 0};
  S::Frame(massless);
  EXPECT_EQ(massless->mst_Speed.x, 6.0f);
  EXPECT_EQ(massless->mst_Speed.z, 0.0f);
  EXPECT_NEAR(S::Pos(massless).x, 5.1f, 1e-5f);
  EXPECT_EQ(S::Pos(massless).z, 10.0f);
}

// An object turning while it moves, with its volume 0.5 to the side of its
// origin, runs into a wall: a pivot report carrying 0x1 and 0x2, and the
// object turned about the vertical.
TEST_F(DynWorld, AnOffsetVolumeOfATurningObjectPivots) {
  // A wall: the plane x = 0.6 facing -x.
  COB* wall = W().Riser(0.6f, 5, -5);
  ASSERT_LT(wall->mpo_Mesh->mo_Elements[0].mo_FaceNormals[0].x, -0.99f);

  DYN* d = W().Ball({0, 0, 0}, 0.3f);
  const V side{0, 0.5f, 0};
  d->ZDMLocalPosSet(0, &side);
  d->UpdateSnPBox();
  d->mst_Gravity = {0, 0, 0};
  OBJ* o = S::O(d);
  o->SetMatrixOld(o->mpst_GlobalMatrix);
  // This frame: moved 1 along x while turning 90 degrees about z, so that
  // the volume sweeps from (0, 0.5) towards (0.5, 0).
  MTH_tt_TrMatrix m = *o->mpst_GlobalMatrix;
  const V up{0, 0, 1};
  MTH_TrMatrixRotate(&m, static_cast<f32>(M_PI) / 2, &up);
  m.t_Translation = {1.0f, 0, 0};
  o->SetMatrix(&m, 1, 1);
  d->mst_Speed = {60, 0, 0};
  u32 unresolved = 0, flags = 0;
  const DYN_tt_Report* r = d->pt_Collide(0, 0, &unresolved, &flags);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->u32_Flags & 3u, 3u);
  EXPECT_EQ(d->mu32_GroundRotation, 1u);
  EXPECT_LT(S::Pos(d).x, 1.0f);  // placed along the move, short of its end
  EXPECT_GE(S::Pos(d).x, 0.0f);
}

// A low wall (a face 0.2 high at x = 1) met by a sphere rolling along the
// floor: with MaxStep above the wall's top over the sphere's lowest point it
// makes no report; below it, or with MaxStep 0, it is a wall report.
TEST_F(DynWorld, StepsBelowMaxStepAreCrossed) {
  struct Case {
    f32 maxStep;
    bool report;
  } cases[] = {{0.0f, true}, {0.1f, true}, {0.3f, false}};
  for (const Case& c : cases) {
    COB* step = W().Riser(1, 0.2f);
    DYN* d = W().Ball({0, 0, 0.501f}, 0.5f);
    d->mf32_MaxStep = c.maxStep;
    S::O(d)->SetMatrixOld(S::O(d)->mpst_GlobalMatrix);
    const V ahead{0.8f, 0, 0.501f};
    S::O(d)->SetMatrixTranslation(&ahead, 1, 1);
    u32 unresolved = 0, flags = 0;
    const DYN_tt_Report* r = d->pt_Collide(0, 0, &unresolved, &flags);
    EXPECT_EQ(r != nullptr, c.report) << c.maxStep;
    if (r != nullptr) {
      EXPECT_EQ(r->u32_Flags & 3u, DYN_kReportWall) << c.maxStep;
    }
    S::Remove(step);
    S::Remove(d);
  }
}

}  // namespace
}  // namespace coltest
