// The engine's modifier application: activation distances against the
// frame's wake-up objects, the callbacks around Apply, the stop of an object
// walk once the object is switched off, the hand-over of extra-pass
// modifiers, and the world and apply-always walks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "world/wor_world.h"

namespace {

using enginetest::EngineTest;
using enginetest::Joined;
using enginetest::Log;
using enginetest::RecordingMdf;

void LogCallback(ViD_tt_EngCallback_* record, void*) {
  Log().push_back(record->u32_Type == MDF_kCallbackBeforeApply ? "<" : ">");
}

class ModifierApply : public EngineTest {
 protected:
  // An object at (x, 0, 0) with a matrix.
  OBJ* At(const std::string& name, f32 x) {
    OBJ* o = NewObject(name, 32);
    o->AllocMatrix(nullptr);
    const MTH_tt_Vector3 p{x, 0.0f, 0.0f};
    o->SetMatrixTranslation(&p, 0, 1);
    return o;
  }
  void Frame() {
    Log().clear();
    mpo_Engine->mu32_WakeUpCount = 0;
  }
};

// Near 10, far 20: the table of the activation test, one call per row, with
// the wake-up objects of each row at the given distances in order.
TEST_F(ModifierApply, ActivationDistancesGateTheApply) {
  struct Row {
    std::vector<f32> o_WakeUps;
    bool b_BeyondBefore;
    bool b_Applied;
    bool b_BeyondAfter;
  };
  const std::vector<Row> rows = {
      {{15.0f}, false, false, false},        // between near and far, never beyond: waits
      {{25.0f}, false, false, true},         // beyond far: marked
      {{15.0f}, true, true, true},           // back inside far once marked: applied
      {{5.0f}, false, true, false},          // inside near
      {{25.0f, 15.0f}, false, true, true},   // the first marks, the second lets it through
      {{15.0f, 25.0f}, false, false, true},  // the mark comes too late for the first
      {{20.0f}, true, false, true},          // d² = far²: neither beyond nor inside
      {{10.0f}, false, false, false},        // d² = near²: not inside
      {{}, false, true, false},              // no wake-up object: ungated
  };
  OBJ* object = At("m", 0.0f);
  RecordingMdf* m = ModifierOf(object);
  m->mu16_ApplyDistMin = 10;
  m->mu16_ApplyDistMax = 20;
  std::vector<OBJ*> wakeUps;
  for (u32 i = 0; i < 2; ++i) wakeUps.push_back(At("w", 0.0f));
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    Frame();
    m->mu32_Control = (m->mu32_Control & ~MDF_kControlBeyondFar) | (row.b_BeyondBefore ? MDF_kControlBeyondFar : 0);
    for (size_t i = 0; i < row.o_WakeUps.size(); ++i) {
      const MTH_tt_Vector3 p{0.0f, row.o_WakeUps[i], 0.0f};
      wakeUps[i]->SetMatrixTranslation(&p, 0, 1);
      ASSERT_EQ(mpo_Engine->b_WakeUpAdd(wakeUps[i]), 1u);
    }
    mpo_Engine->ModifierApply(m, object);
    EXPECT_EQ(Joined(), row.b_Applied ? "m" : "") << "row " << r;
    EXPECT_EQ((m->mu32_Control & MDF_kControlBeyondFar) != 0, row.b_BeyondAfter) << "row " << r;
  }
}

TEST_F(ModifierApply, NearDistanceZeroIsNeverGated) {
  OBJ* object = At("m", 0.0f);
  RecordingMdf* m = ModifierOf(object);
  m->mu16_ApplyDistMax = 1;
  ASSERT_EQ(mpo_Engine->b_WakeUpAdd(At("w", 500.0f)), 1u);
  mpo_Engine->ModifierApply(m, object);
  EXPECT_EQ(Joined(), "m");
  EXPECT_EQ(m->mu32_Control & MDF_kControlBeyondFar, 0u);
}

TEST_F(ModifierApply, StaleWakeUpObjectsAreValidatedBeforeTheDistance) {
  OBJ* object = At("m", 0.0f);
  RecordingMdf* m = ModifierOf(object);
  m->mu16_ApplyDistMin = 10;
  m->mu16_ApplyDistMax = 20;
  OBJ* father = At("f", 100.0f);
  OBJ* wakeUp = At("w", 105.0f);
  SetFather(wakeUp, father);
  const MTH_tt_Vector3 home{0.0f, 0.0f, 0.0f};
  father->SetMatrixTranslation(&home, 0, 1);  // the wake-up object is now 5 away, stale
  ASSERT_NE(wakeUp->mu32_Status & OBJ_kStatusMatrixStale, 0u);
  Frame();
  ASSERT_EQ(mpo_Engine->b_WakeUpAdd(wakeUp), 1u);
  mpo_Engine->ModifierApply(m, object);
  EXPECT_EQ(Joined(), "m");
  EXPECT_EQ(wakeUp->mu32_Status & OBJ_kStatusMatrixStale, 0u);
}

TEST_F(ModifierApply, WakeUpListHoldsSixtyFourAndEmptiesWithTheFrame) {
  OBJ* w = At("w", 0.0f);
  for (u32 i = 0; i < ViD_kMaxWakeUpObjects; ++i) ASSERT_EQ(mpo_Engine->b_WakeUpAdd(w), 1u);
  EXPECT_EQ(mpo_Engine->b_WakeUpAdd(w), 0u);
  EXPECT_EQ(mpo_Engine->b_WakeUpAdd(nullptr), 0u);
  mpo_Engine->RemoveObjectFromLists(w);  // a destroyed wake-up object leaves the list
  EXPECT_EQ(mpo_Engine->mu32_WakeUpCount, 0u);
}

TEST_F(ModifierApply, CallbacksFrameApplyWhileTheModifierStaysOn) {
  OBJ* object = At("a", 0.0f);
  RecordingMdf* a = ModifierOf(object);
  RecordingMdf* b = NewModifier("b", object);
  object->b_AddModifier(b);
  for (RecordingMdf* m : {a, b}) {
    m->u32_AddCallback(LogCallback, MDF_kCallbackBeforeApply, 0, 0, 0, 0, 0);
    m->u32_AddCallback(LogCallback, MDF_kCallbackAfterApply, 0, 0, 0, 0, 0);
  }
  // b switches itself off in its Apply: no closing callback for it.
  b->mpfn_Action = [](RecordingMdf* self) { self->mu32_Control &= ~MDF_kControlApply; };
  Frame();
  object->Apply();
  EXPECT_EQ(Joined(), "<a><b");
  EXPECT_EQ(a->mpo_Owner, object);
  Frame();
  object->Apply();  // b is off now
  EXPECT_EQ(Joined(), "<a>");
  for (RecordingMdf* m : {a, b}) m->DelAllCallback();
}

TEST_F(ModifierApply, ObjectWalkStopsOnceTheObjectIsSwitchedOff) {
  OBJ* object = At("a", 0.0f);
  object->b_AddModifier(NewModifier("b", object));
  ModifierOf(object)->mpfn_Action = [](RecordingMdf* self) {
    static_cast<OBJ*>(self->mpo_Owner)->mu32_Control &= ~OBJ_kControlApplyEnabled;
  };
  Frame();
  object->Apply();
  EXPECT_EQ(Joined(), "a");
}

TEST_F(ModifierApply, ExtraPassModifiersAreQueuedNotApplied) {
  OBJ* object = At("a", 0.0f);
  RecordingMdf* a = ModifierOf(object);
  a->mu32_Control |= MDF_kControlExtraPass;
  a->mpo_Owner = nullptr;
  Frame();
  object->Apply();
  EXPECT_EQ(Joined(), "");
  EXPECT_EQ(a->mpo_Owner, object);
  ASSERT_EQ(mpo_Engine->mst_ApplyPassList.u32_GetCount(), 1u);
  EXPECT_EQ(mpo_Engine->mst_ApplyPassList.p_GetPointerAt(0), static_cast<void*>(a));
  mpo_Engine->mst_ApplyPassList.Clear();
}

// The actions hook runs before the callbacks: the stand-in hook does
// nothing, so an actions modifier is applied like any other.
TEST_F(ModifierApply, ActionsModifiersAreApplied) {
  OBJ* object = At("x", 0.0f);
  RecordingMdf* act = NewModifier("act", object, 15);
  object->b_AddModifier(act);
  Frame();
  object->Apply();
  EXPECT_EQ(Joined(), "xact");
}

TEST_F(ModifierApply, WorldWalksSetTheWorldAsOwnerWithoutGating) {
  WOR world;
  RecordingMdf* m = NewModifier("w");
  m->mu16_ApplyDistMin = 10;
  m->mu16_ApplyDistMax = 20;
  m->u32_AddCallback(LogCallback, MDF_kCallbackBeforeApply, 0, 0, 0, 0, 0);
  m->u32_AddCallback(LogCallback, MDF_kCallbackAfterApply, 0, 0, 0, 0, 0);
  RecordingMdf* off = NewModifier("off");
  off->mu32_Control &= ~MDF_kControlApply;
  world.mst_Modifiers.x_Add4(nullptr);
  world.mst_Modifiers.x_Add4(m);
  world.mst_Modifiers.x_Add4(off);
  ASSERT_EQ(mpo_Engine->b_WakeUpAdd(At("far", 1000.0f)), 1u);
  Log().clear();
  world.Apply();
  world.ApplyAlways();
  EXPECT_EQ(Joined(), "<w>~w");
  EXPECT_EQ(m->mpo_Owner, static_cast<void*>(&world));
  EXPECT_EQ(off->mpo_Owner, nullptr);
  m->DelAllCallback();
}

TEST_F(ModifierApply, ApplyAlwaysAsksTheEngineBeforeEachModifier) {
  OBJ* object = At("a", 0.0f);
  RecordingMdf* b = NewModifier("b", object);
  object->b_AddModifier(b);
  object->mu32_Control |= OBJ_kControlApply;
  Frame();
  object->ApplyAlways();
  EXPECT_EQ(Joined(), "~a~b");
  Frame();
  object->mu32_Control &= ~(OBJ_kControlApplyEnabled | OBJ_kControlApply);
  object->ApplyAlways();
  EXPECT_EQ(Joined(), "");
}

}  // namespace
