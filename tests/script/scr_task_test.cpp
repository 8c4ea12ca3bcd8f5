// Tasks: a tree through the monitor, evaluation and execution passes, the
// add errors, the choice of the current task, and destroy-all from inside a
// callback of the update.

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "modifiers/collision/cob_collision.h"
#include "native_call.h"
#include "script/modifier_ref.h"
#include "script/scr_exec.h"
#include "script/scr_modifier.h"
#include "script/scr_task.h"
#include "script_test_support.h"
#include "scriptasm/script_asm.h"
#include "engine/core/vid_eng_callback.h"

using scripttest::At;
using scripttest::NativeCall;

namespace {

u32 Key(u32 id) { return SCR_u32_Key(id, 0); }

// What the modifier's callbacks answer, per task: evaluation result and
// weight, execution result. Every call is recorded.
struct Answers {
  std::map<const SCR_tt_Task_*, std::pair<u32, f32>> eval;
  std::map<const SCR_tt_Task_*, std::vector<u32>> exec;  // one result per call, the last repeats
  std::vector<const SCR_tt_Task_*> executed;
  void (*onEval)(SCR_tt_Task_*) = nullptr;
};
Answers* g_Answers = nullptr;
SCR_tt_Signal_* g_Signal = nullptr;
ViD_tt_Stock_* g_Stock = nullptr;

SCR_tt_Task_* TaskOf(void* stock) {
  return sys::FromU32<SCR_tt_Task_>(static_cast<ViD_tt_Stock_*>(stock)->au32_Words[1]);
}
void Evaluate(ViD_tt_EngCallback_*, void* stock) {
  auto* s = static_cast<ViD_tt_Stock_*>(stock);
  SCR_tt_Task_* t = TaskOf(stock);
  if (g_Answers->onEval != nullptr) g_Answers->onEval(t);
  const auto it = g_Answers->eval.find(t);
  s->au32_Words[0] = it != g_Answers->eval.end() ? it->second.first : 1;
  s->af32_Floats[0] = it != g_Answers->eval.end() ? it->second.second : 0.0f;
}
void Execute(ViD_tt_EngCallback_*, void* stock) {
  SCR_tt_Task_* t = TaskOf(stock);
  std::vector<u32>& results = g_Answers->exec[t];
  const u32 n = static_cast<u32>(std::count(g_Answers->executed.begin(), g_Answers->executed.end(), t));
  g_Answers->executed.push_back(t);
  static_cast<ViD_tt_Stock_*>(stock)->au32_Words[0] =
      results.empty() ? 0 : results[std::min<u32>(n, results.size() - 1)];
}

class ScriptTasks : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    SCR_BeginRegistration();
    SCR::RegisterKeywords();
    SCR::RegisterFields();
    SCR::RegisterFunctions();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
    g_Answers = &m_Answers;
    m_Model = SCR_pt_New<SCR_tt_Model_>();
    m_Scr = new SCR;
    m_Scr->mpt_Model = m_Model;
    m_Scr->u32_AddCallback(Evaluate, SCR_kTaskEvaluate, 0, 0, 0, 0, 0);
    m_Scr->u32_AddCallback(Execute, SCR_kTaskExecute, 0, 0, 0, 0, 0);
    m_Signal = SCR_pt_New<SCR_tt_Signal_>();
    m_Stock = SCR_pt_New<ViD_tt_Stock_>();
    g_Signal = m_Signal;
    g_Stock = m_Stock;
    m_SavedDt = TIM_gf_DT;
    TIM_gf_DT = 0.25f;
  }
  void TearDown() override {
    TIM_gf_DT = m_SavedDt;
    m_Scr->TaskDestroyAll();
    m_Scr->DelAllCallback();
    m_Scr->mpt_Model = nullptr;
    delete m_Scr;
    SCR_Free(m_Model);
    SCR_Free(m_Signal);
    SCR_Free(m_Stock);
    for (void* p : m_Blocks) SCR_Free(p);
    g_Answers = nullptr;
    ScriptTest::TearDown();
  }

  SCR_tt_Task_* Add(SCR_tt_Task_* mother = nullptr, SCR_tt_Task_* alternative = nullptr, i32 command = 0, u32 flags = 0,
                    f32 period = 0.0f) {
    return SCR_TaskAdd_C(m_Scr, mother, alternative, command, m_Signal, m_Stock, period, flags);
  }
  void Update() { m_Scr->ApplyCommon(); }

  Answers m_Answers;
  SCR_tt_Model_* m_Model = nullptr;
  SCR* m_Scr = nullptr;
  SCR_tt_Signal_* m_Signal = nullptr;
  ViD_tt_Stock_* m_Stock = nullptr;
  std::vector<void*> m_Blocks;
  f32 m_SavedDt = 0.0f;
};

TEST_F(ScriptTasks, ATreeOfAlternativesIsEvaluatedExecutedAndEnded) {
  // Root R with a leaf C and the alternatives A | B.
  SCR_tt_Task_* r = Add();
  SCR_tt_Task_* c = Add(r, nullptr, 1);
  SCR_tt_Task_* a = Add(r, nullptr, 2);
  SCR_tt_Task_* b = Add(r, a, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->pt_NextAlt, a);
  EXPECT_EQ(a->pt_NextAlt, b);
  EXPECT_EQ(m_Scr->mpt_FirstTask, c) << "children go before their mother, alternatives before theirs";
  EXPECT_EQ(SCR_TaskSubTreeStateGet_C(m_Scr, r), 2) << "new tasks are running";
  m_Answers.eval = {{r, {1, 1.0f}}, {c, {2, 2.0f}}, {a, {0, 0.0f}}, {b, {2, 0.5f}}};
  Update();
  EXPECT_EQ(SCR_TaskSubTreeStateGet_C(m_Scr, r), 1) << "C and one of A | B succeeded";
  EXPECT_EQ(b->f32_Pound, 1.5f) << "the root's weight and its own";
  EXPECT_EQ(c->f32_Pound, 3.0f);
  EXPECT_EQ(SCR_TaskCurGet_C(m_Scr), b) << "the executable leaf of lowest pound";
  ASSERT_EQ(m_Answers.executed.size(), 1u);

  // B is done: the group has no member left that succeeds.
  m_Answers.exec[b] = {1};
  Update();
  EXPECT_EQ(m_Scr->mpt_CurTask, nullptr);
  EXPECT_NE(b->u32_Flags & SCR_kTaskDying, 0u);
  EXPECT_EQ(SCR_TaskSubTreeStateGet_C(m_Scr, r), 0);
  m_Answers.exec[c] = {0};
  Update();  // B is freed; nothing can run under a failed root
  EXPECT_EQ(SCR_TaskNbGet_C(m_Scr), 3);
  EXPECT_EQ(a->pt_NextAlt, nullptr) << "A is alone in its ring";
  EXPECT_EQ(m_Scr->mpt_CurTask, nullptr);

  // A due again and accepted: the root succeeds and C (the only executable)
  // runs; killing the root ends the whole tree.
  m_Answers.eval[a] = {2, 5.0f};
  SCR_TaskEvalTimerSet_C(m_Scr, a, 0.0f);
  a->u32_Flags |= SCR_kTaskDue;
  Update();
  EXPECT_EQ(SCR_TaskSubTreeStateGet_C(m_Scr, r), 1);
  EXPECT_EQ(m_Scr->mpt_CurTask, c);
  m_Answers.eval[r] = {4, 0.0f};
  r->u32_Flags |= SCR_kTaskDue;
  Update();
  EXPECT_EQ(m_Scr->mpt_CurTask, nullptr);
  Update();
  EXPECT_EQ(SCR_HasTask_C(m_Scr), 0);
}

TEST_F(ScriptTasks, AMonitorThatAnswersOneEndsItsTaskAndItsChildren) {
  // A procedure writing 1 into the stock's integer 1.
  auto* proc = SCR_pt_New<SCR_tt_Procedure_>();
  auto* locals = SCR_pt_New<SCR_tt_Var_>();
  auto* info = SCR_pt_New<SCR_tt_VarInfo_>();
  m_Blocks = {proc, locals, info};
  info->u32_Size = 4;
  info->u16_Flags = SCR_kVarLocalRef;
  locals->u32_Count = 1;
  locals->pt_Infos = info;
  proc->pt_Locals = locals;
  proc->u16_LocalSize = 4;
  std::vector<std::string> lines = {"bind.ref 140 0", "drop", "local 0", "set.k 1"};
  std::vector<uint32_t> words;
  scrasm::Error error;
  ASSERT_TRUE(scrasm::AssembleBody(lines, 1, {}, &words, &error)) << error.text;
  scripttest::Stream stream(std::vector<u32>(words.begin(), words.end()));
  ASSERT_EQ(SCR::ResolveNodes(stream.p(), stream.u32_Count(), nullptr, 0), 1u);
  proc->pu32_Stream = stream.p();

  SCR_tt_Task_* mother = Add(nullptr, nullptr, 0, 0, 1.0f);
  SCR_tt_Task_* child = Add(mother, nullptr, 9);
  SCR_tt_Task_* grandchild = Add(child);
  // The same signal as precondition refuses an add (error 0).
  SCR_tt_Signal_ ends = *m_Signal;
  ends.u32_Entry = sys::ToU32(proc);
  ends.po_Modifier = m_Scr;
  SCR::ApplyInit(m_Scr);
  EXPECT_EQ(SCR_TaskAdd_C(m_Scr, nullptr, nullptr, 0, &ends, m_Stock, 0.0f, SCR_kTaskAddTestMonitor), nullptr);
  EXPECT_EQ(SCR_TaskAddErrorGet_C(), 0);
  EXPECT_EQ(SCR_TaskNbGet_C(m_Scr), 3);

  Update();
  child->st_Monitor = ends;
  Update();
  EXPECT_EQ(SCR_TaskIsValid_C(m_Scr, child), 0) << "ended, then freed by the evaluation pass";
  EXPECT_EQ(SCR_TaskIsValid_C(m_Scr, grandchild), 0);
  EXPECT_EQ(mother->f32_Countdown, 1.0f) << "evaluated again at once: countdown 0, then the period";
  EXPECT_EQ(SCR_TaskNbGet_C(m_Scr), 1) << "the dying tasks were freed by the same update";
  EXPECT_EQ(SCR_TaskHasChild_C(m_Scr, mother), 0);
}

TEST_F(ScriptTasks, AddErrors) {
  SCR_tt_Task_* mother = Add(nullptr, nullptr, 7, 0x1000);
  SCR_tt_Task_* child = Add(mother, nullptr, 5, 0x1000);
  ASSERT_NE(child, nullptr);
  SCR_TaskChildMustMaintain_C(m_Scr, mother);
  EXPECT_NE(child->u32_Flags & SCR_kTaskKillRequested, 0u);
  // Equal to a child of the same mother: -1, and the child is kept.
  EXPECT_EQ(Add(mother, nullptr, 5, 0x1000), nullptr);
  EXPECT_EQ(SCR_TaskAddErrorGet_C(), -1);
  EXPECT_EQ(SCR_TaskAddErrorTaskGet_C(), child);
  EXPECT_EQ(child->u32_Flags & SCR_kTaskKillRequested, 0u);
  // Equal to its own mother: 1.
  EXPECT_EQ(Add(child, nullptr, 7, 0x1000), nullptr);
  EXPECT_EQ(SCR_TaskAddErrorGet_C(), 1);
  EXPECT_EQ(SCR_TaskAddErrorTaskGet_C(), mother);
  // Stock options select comparisons; a differing vector makes another task.
  m_Stock->af32_Reals[0] = 1.0f;
  SCR_tt_Task_* other = Add(mother, nullptr, 5, 0x1000 | 0x10000);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(SCR_TaskAddErrorGet_C(), 0);
  m_Stock->af32_Reals[0] = 1.0005f;
  EXPECT_EQ(Add(mother, nullptr, 5, 0x1000 | 0x10000), nullptr) << "within 0.001 of the new one";
  EXPECT_EQ(SCR_TaskAddErrorTaskGet_C(), other);
  m_Stock->af32_Reals[0] = 0.0f;
  EXPECT_EQ(SCR_TaskIsChildOf_C(m_Scr, other, other), 1);
  EXPECT_EQ(SCR_TaskIsChildOf_C(m_Scr, other, mother), 1);
  EXPECT_EQ(SCR_TaskIsChildOf_C(m_Scr, mother, other), 0);
  EXPECT_EQ(SCR_TaskIsChildOf_C(m_Scr, other, nullptr), 0);
  // Handles that are no task of the receiver do nothing.
  auto* stranger = SCR_pt_New<SCR_tt_Task_>();
  m_Blocks.push_back(stranger);
  SCR_TaskUserIntsMaxSet_C(m_Scr, stranger, 5);
  EXPECT_EQ(stranger->pi32_UserInts, nullptr);
  EXPECT_EQ(Add(stranger), nullptr);
  SCR_SetDefaultReceivers(nullptr, m_Scr);
  EXPECT_EQ(NativeCall<i32>(Key(0x1eb8), sys::ToU32(stranger)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x1eb8), sys::ToU32(other)), 1);
  // User ints: at most 1000, kept across a resize, indices checked.
  NativeCall(Key(0x1ec4), sys::ToU32(other), i32{5000});
  EXPECT_EQ(NativeCall<i32>(Key(0x1ec5), sys::ToU32(other)), 1000);
  SCR_TaskUserIntsSet_C(m_Scr, other, 999, 4);
  SCR_TaskUserIntsSet_C(m_Scr, other, 1000, 4);
  SCR_TaskUserIntsSet_C(m_Scr, other, 1, 11);
  SCR_TaskUserIntsMaxSet_C(m_Scr, other, 2);
  EXPECT_EQ(SCR_TaskUserIntsGet_C(m_Scr, other, 1), 11);
  EXPECT_EQ(SCR_TaskUserIntsGet_C(m_Scr, other, 2), 0);
  SCR_TaskUserIntsMaxSet_C(m_Scr, other, -3);
  EXPECT_EQ(other->pi32_UserInts, nullptr);

  // 499 tasks take one more; the 501st add destroys them all.
  while (SCR_TaskNbGet_C(m_Scr) < 499) ASSERT_NE(Add(), nullptr);
  EXPECT_NE(Add(), nullptr);
  EXPECT_EQ(Add(), nullptr);
  EXPECT_EQ(SCR_TaskAddErrorGet_C(), 2);
  EXPECT_EQ(SCR_TaskNbGet_C(m_Scr), 0);
  EXPECT_EQ(m_Scr->mpt_FirstTask, nullptr);
}

TEST_F(ScriptTasks, TheCurrentTaskIsChosenByPoundAndReplacedWhenItCannotRun) {
  SCR_tt_Task_* first = Add();
  SCR_tt_Task_* second = Add();  // at the head
  m_Answers.eval = {{first, {2, 1.0f}}, {second, {2, 1.0f}}};
  m_Answers.exec[second] = {2, 0};
  Update();
  // The earlier one in the list is picked; it cannot run, so the later one
  // of the same pound runs in its place and stays current provisionally.
  ASSERT_EQ(m_Answers.executed.size(), 2u);
  EXPECT_EQ(m_Answers.executed[0], second);
  EXPECT_EQ(m_Answers.executed[1], first);
  EXPECT_EQ(m_Scr->mpt_CurTask, first);
  EXPECT_NE(first->u32_Flags & SCR_kTaskProvisional, 0u);

  // Alone and unable to run: executed twice, then provisional.
  m_Scr->TaskDestroyAll();
  m_Answers = {};
  SCR_tt_Task_* only = Add();
  m_Answers.eval = {{only, {2, 0.0f}}};
  m_Answers.exec[only] = {2};
  Update();
  EXPECT_EQ(m_Answers.executed.size(), 2u);
  EXPECT_EQ(m_Scr->mpt_CurTask, only);
  EXPECT_NE(only->u32_Flags & SCR_kTaskProvisional, 0u);

  // Postponed: flags and weight as before, due again with its period.
  only->u32_Flags &= ~SCR_kTaskProvisional;
  only->f32_Period = 10.0f;
  only->u32_Flags |= SCR_kTaskDue;
  const u32 flags = only->u32_Flags;
  m_Answers.eval[only] = {3, 7.0f};
  m_Answers.exec[only] = {0};
  m_Answers.executed.clear();
  Update();
  EXPECT_EQ(only->u32_Flags & ~SCR_kTaskTried, flags & ~SCR_kTaskTried);
  EXPECT_EQ(only->st_Stock.af32_Floats[0], 0.0f);
  EXPECT_EQ(only->f32_Countdown, 0.0f);
}

// A destroyed task's navigation path is deleted with it (the id as 16 bits);
// a task without path (-1) deletes none.
TEST_F(ScriptTasks, DestroyingATaskDeletesItsNavigationPath) {
  SCR_tt_Task_* killed = Add();
  SCR_tt_Task_* kept = Add();
  Add();  // no path
  SCR_TaskPathIDSet_C(m_Scr, killed, 0x12345);
  SCR_TaskPathIDSet_C(m_Scr, kept, 7);
  const u32 before = COB::mu32_NavPathDelCount;
  m_Answers.eval = {{killed, {4, 0.0f}}};
  Update();  // killed: dying
  Update();  // unlinked and destroyed
  EXPECT_EQ(SCR_TaskNbGet_C(m_Scr), 2);
  EXPECT_EQ(COB::mu32_NavPathDelCount, before + 1);
  EXPECT_EQ(COB::mu16_LastNavPathDel, 0x2345u);
  m_Scr->TaskDestroyAll();
  EXPECT_EQ(COB::mu32_NavPathDelCount, before + 2);
  EXPECT_EQ(COB::mu16_LastNavPathDel, 7u);
}

// The task native that does nothing still takes the receiver and resets it,
// so the next native finds the running script again.
TEST_F(ScriptTasks, TheNativeThatDoesNothingResetsTheReceiver) {
  SCR other;
  const u32 descriptor = SCR_u32_ModifierRef(0, 0, 0);  // the object's first script modifier (no object: none)
  for (u32 way = 0; way < 2; ++way) {
    SCR_SetDefaultReceivers(nullptr, m_Scr);
    SCR_gst_Context.po_CurModifier = way == 0 ? &other : nullptr;
    SCR_gst_Context.u32_CurModifierRef = way == 0 ? 0 : descriptor;
    NativeCall(Key(0x1eb4), i32{1}, i32{2});
    EXPECT_EQ(SCR_gst_Context.po_CurModifier, m_Scr) << way;
    EXPECT_EQ(SCR_gst_Context.u32_CurModifierRef, 0u) << way;
  }
  SCR_SetDefaultReceivers(nullptr, nullptr);
}

TEST_F(ScriptTasks, DestroyingAllTasksInsideAnUpdateEndsItWithTheModifierSound) {
  for (int way = 0; way < 3; ++way) {
    SCR_tt_Task_* r = Add();
    Add(r);
    Add(r);
    // A reset, an add over the limit, a reinitialisation of the instance.
    static int s_Way;
    static SCR* s_Scr;
    s_Way = way;
    s_Scr = m_Scr;
    m_Answers.onEval = [](SCR_tt_Task_*) {
      if (s_Way == 0) {
        SCR_TaskReset_C(s_Scr);
      } else if (s_Way == 1) {
        s_Scr->mu32_TaskCount = SCR_kTaskMax;
        static_cast<void>(SCR_TaskAdd_C(s_Scr, nullptr, nullptr, 0, g_Signal, g_Stock, 0.0f, 0));
      } else {
        s_Scr->Reinit();
      }
    };
    Update();
    EXPECT_EQ(m_Scr->mpt_FirstTask, nullptr) << way;
    EXPECT_EQ(m_Scr->mpt_CurTask, nullptr) << way;
    EXPECT_EQ(SCR_TaskNbGet_C(m_Scr), 0) << way;
    m_Answers = {};
    if (m_Scr->mpt_CallbackList == nullptr) {  // a reinitialisation drops them
      m_Scr->u32_AddCallback(Evaluate, SCR_kTaskEvaluate, 0, 0, 0, 0, 0);
      m_Scr->u32_AddCallback(Execute, SCR_kTaskExecute, 0, 0, 0, 0, 0);
    }
    SCR_tt_Task_* again = Add();
    ASSERT_NE(again, nullptr) << way;
    m_Answers.eval = {{again, {2, 0.0f}}};
    Update();
    EXPECT_EQ(m_Scr->mpt_CurTask, again) << way;
    m_Scr->TaskDestroyAll();
  }
}

}  // namespace
