// The physics-shape modifier: fixed answers and its four script handlers.

#include "modifiers/collision/nox_modifier.h"
#include "base/timer/tim_frame_timer.h"
#include "cob_test_support.h"
#include "script/scr_nodes.h"

namespace coltest {
namespace {

using Nox = ColTest;

// Checks the constant answers of the shapes and of a NOX holding one, then copies the NOX and
// calls script handlers directly, without a running script.
TEST_F(Nox, ShapesAnswerFixedResultsAndCopiesKeepFields) {
  NOX_Generic generic;
  NOX_Actor actor;
  NOX_Generic& asGeneric = actor;
  EXPECT_EQ(generic.ShapeAdd(1, 2), -1);
  EXPECT_EQ(generic.ShapeGetI(0, 0), -1);
  // The call goes through a NOX_Generic reference, so 0 instead of -1 shows that the actor's
  // override is reached.
  EXPECT_EQ(asGeneric.ShapeAdd(1, 2), 0);
  EXPECT_EQ(asGeneric.ShapeGetI(0, 0), 0);
  EXPECT_EQ(asGeneric.ShapeGetF(0, 0), -1.0f);
  NOX nox;
  nox.SetInstance(&actor);
  nox.SetNoxType(4);
  const NOX copy(nox);
  EXPECT_EQ(copy.po_GetInstance(), &actor);
  EXPECT_EQ(copy.u32_GetNoxType(), 4u);
  EXPECT_EQ(nox.u16_GetType(), 0u);
  EXPECT_EQ(nox.mu32_Control, 15u);
  EXPECT_EQ(nox.u32_GetAbleFlags(), 0x10u);
  EXPECT_EQ(nox.u32_TestSpecific1(0, 0, 0), 1u);
  EXPECT_EQ(nox.po_Duplicate(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(nox.Load(nullptr, 1, nullptr), 0u);
  EXPECT_EQ(NOX_Native32_C(), -1);
  const f32 saved = TIM_gf_DT;
  // The handler returns this global frame time, so the old value is put back for later tests.
  TIM_gf_DT = 0.25f;
  EXPECT_EQ(NOX_NativeD1_C(7), 0.25f);
  TIM_gf_DT = saved;
}

}  // namespace
}  // namespace coltest
