/*
 * Checks the three-joint solver, which is given a root, a middle and an end object, keeps the root
 * and the end where they are and places the middle so that both bones keep their rest lengths.
 * Most tests build a chain at rest, move the end to a target and call the solver directly, reading
 * its result of 1 or 0 and then the objects' places. The last one goes through the modifier, which
 * finds the middle joint itself and may decline to solve.
 */
#include <cmath>

#include "anim_test_support.h"
#include "math/math_matrix44.h"
#include "modifiers/anim/ik3_ik.h"

namespace animtest {
namespace {

using Ik = AnimTest;

f32 Dist(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
MTH_tt_Vector3 Pos(OBJ* o) { return *o->pt_GetTranslation(1); }
void MoveTo(OBJ* o, MTH_tt_Vector3 at) { o->SetMatrixTranslation(&at, 1, 1); }

// A chain at rest R (0,0,0), M (1,1,0), E (2,0,0): both lengths sqrt(2),
// the knee towards +y. Unlinked objects: the solver reads world positions.
struct Chain {
  OBJ* r = AnimTest::Obj({0, 0, 0});
  OBJ* m = AnimTest::Obj({1, 1, 0});
  OBJ* e = AnimTest::Obj({2, 0, 0});
};

TEST_F(Ik, SolveKeepsBothLengthsAndTheKneeSideOnRequest) {
  const f32 l = std::sqrt(2.0f);
  struct Case {
    u32 flags;
    MTH_tt_Vector3 target;
    f32 kneeSign;
  };
  // The first two cases share a target and differ only in the flag: without it the knee comes out
  // on the other side. The last target, at 2.8, is just inside the full reach of 2 * sqrt(2),
  // about 2.8284.
  for (const Case& c : {Case{IK3_kKeepSide, {2.5f, 0.3f, 0.2f}, 1}, Case{0, {2.5f, 0.3f, 0.2f}, -1},
                        Case{IK3_kKeepSide, {0.5f, 0.5f, 0.5f}, 1}, Case{IK3_kKeepSide, {0, 0, 2.8f}, 1}}) {
    Chain ch;
    MoveTo(ch.e, c.target);
    ASSERT_EQ(IK3_u32_Solve(ch.r, ch.m, ch.e, c.flags), 1u);
    EXPECT_NEAR(Dist(Pos(ch.m), Pos(ch.r)), l, 1e-5);
    EXPECT_NEAR(Dist(Pos(ch.e), Pos(ch.m)), l, 1e-5);
    EXPECT_NEAR(Dist(Pos(ch.e), c.target), 0.0f, 1e-6);
    // The knee's side: the middle's offset from the root-end line along +y.
    const MTH_tt_Vector3 m = Pos(ch.m);
    const f32 along = (m.x * c.target.x + m.y * c.target.y + m.z * c.target.z) /
                      (c.target.x * c.target.x + c.target.y * c.target.y + c.target.z * c.target.z);
    const f32 side = m.y - along * c.target.y;
    EXPECT_GT(side * c.kneeSign, 0.0f) << c.flags;
  }
}

TEST_F(Ik, OutOfReachMovesNothing) {
  // 2.8287 lies just past the full reach, so even a small excess must be refused and not
  // stretched.
  for (const MTH_tt_Vector3 target : {MTH_tt_Vector3{5, 0, 0}, MTH_tt_Vector3{2.8287f, 0, 0}}) {
    Chain ch;
    MoveTo(ch.e, target);
    EXPECT_EQ(IK3_u32_Solve(ch.r, ch.m, ch.e, IK3_kKeepSide), 0u);
    EXPECT_EQ(Pos(ch.m).x, 1.0f);
    EXPECT_EQ(Pos(ch.m).y, 1.0f);
  }
  // A consistent chain is left as it is, even turned about the root-end line.
  Chain ch;
  // From (1, 0, 1) both distances are still sqrt(2), so the solver reports success without moving
  // the knee back towards +y.
  MoveTo(ch.m, {1, 0, 1});
  EXPECT_EQ(IK3_u32_Solve(ch.r, ch.m, ch.e, 0), 1u);
  EXPECT_EQ(Pos(ch.m).z, 1.0f);
  // A single point: no direction to solve in.
  Chain same;
  MoveTo(same.e, {0, 0, 0});
  MoveTo(same.m, {0.5f, 0, 0});
  EXPECT_EQ(IK3_u32_Solve(same.r, same.m, same.e, 0), 0u);
  EXPECT_EQ(Pos(same.m).x, 0.5f);
}

// Both bones are 1 long at rest. A root scale of 2 on all axes makes them 2, giving a reach of 4
// that covers the end at 3.5; with uneven scale the solve returns 0.
TEST_F(Ik, UniformRootScaleScalesTheLengths) {
  for (const bool uniform : {true, false}) {
    OBJ* r = Obj({0, 0, 0});
    OBJ* m = Obj({1, 0, 0});
    OBJ* e = Obj({2, 0, 0});
    MTH_tt_TrMatrix scaled = *r->pt_GetMatrix(0, 1);
    MTH_TrMatrixSetScale(&scaled, 2.0f, uniform ? 2.0f : 1.0f, 2.0f);
    r->SetMatrix(&scaled, 0, 0);
    MoveTo(m, {1, 1, 0});
    MoveTo(e, {3.5f, 0, 0});
    EXPECT_EQ(IK3_u32_Solve(r, m, e, IK3_kKeepSide), uniform ? 1u : 0u);
    if (uniform) {
      EXPECT_NEAR(Dist(Pos(m), Pos(r)), 2.0f, 1e-5);
      EXPECT_NEAR(Dist(Pos(e), Pos(m)), 2.0f, 1e-5);
    }
  }
}

TEST_F(Ik, OrientAimsTheZAxesAtTheChildren) {
  OBJ* r = Obj({0, 0, 0});
  OBJ* m = Obj({0, 0, 1});
  OBJ* e = Obj({0, 0, 2});
  MoveTo(e, {0.6f, 0.2f, 1.5f});
  ASSERT_EQ(IK3_u32_Solve(r, m, e, IK3_kKeepSide | IK3_kOrient), 1u);
  // Row 2 of a rotation is its Z axis: the root's has to point at the middle and the middle's at
  // the end.
  for (auto [x, y] : {std::pair{r, m}, std::pair{m, e}}) {
    const MTH_tt_Matrix44& rot = x->pt_GetMatrix(0, 1)->t_Rotation;
    const MTH_tt_Vector3 from = Pos(x), to = Pos(y);
    const f32 d = Dist(from, to);
    EXPECT_NEAR(rot.m20, (to.x - from.x) / d, 1e-5);
    EXPECT_NEAR(rot.m21, (to.y - from.y) / d, 1e-5);
    EXPECT_NEAR(rot.m22, (to.z - from.z) / d, 1e-5);
    // Orthonormal rows.
    EXPECT_NEAR(MTH_Matrix44Determinant33(&rot), 1.0f, 1e-5);
  }
}

TEST_F(Ik, ModifierSolvesOnlyChainsNotHandledElsewhere) {
  OBJ* owner = Obj({0, 0, 0});
  OBJ* r = Obj({0, 0, 0});
  OBJ* m = Obj({1, 1, 0}, r);
  OBJ* e = Obj({2, 0, 0}, m);
  auto* ik = static_cast<IK3*>(IK3().po_GetNewInstance(owner, nullptr));
  EXPECT_EQ(ik->mu32_Control & IK3_kControlDefault, IK3_kControlDefault);
  // Only the root and the end are set. The middle is the end's father, which is why these objects
  // are linked.
  ik->mpo_Root = r;
  ik->mpo_End = e;
  MoveTo(e, {2.2f, 0, 0});
  m->mu32_Status |= OBJ_kStatusIKEnd;  // the middle is another chain's end
  EXPECT_EQ(ik->b_ApplyChain(), 0u);
  EXPECT_EQ(Pos(m).y, 1.0f);
  // The end is marked as a chain's end even though the solve was declined.
  EXPECT_NE(e->mu32_Status & OBJ_kStatusIKEnd, 0u);
  m->mu32_Status &= ~OBJ_kStatusIKEnd;
  EXPECT_EQ(ik->b_ApplyChain(), 1u);
  EXPECT_NEAR(Dist(Pos(m), Pos(r)), std::sqrt(2.0f), 1e-5);
  EXPECT_NEAR(Pos(e).x, 2.2f, 1e-6);
  // An end without father has no middle joint.
  ik->mpo_End = owner;
  EXPECT_EQ(ik->b_ApplyChain(), 0u);
  ik->Destroy(1, 0);
}

}  // namespace
}  // namespace animtest
