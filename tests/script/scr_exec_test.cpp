// The interpreter: tracks and their timers, control flow, calls by name and
// by reference, signals and triggers, rules and rule groups, operators and
// assignments, variables, arrays and lists. Streams are written in the text
// form and assembled at test time; models, instances and rules are built in
// the arena as the loaders would leave them.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assembled_script_test.h"
#include "base/timer/tim_frame_timer.h"
#include "debug/str_debug_strings.h"
#include "engine/core/vid_engine.h"
#include "script/scr_exec.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"
#include "script/scr_module.h"
#include "script/scr_records.h"
#include "script_test_support.h"
#include "visual/materials/photo_store.h"
#include "world/wor_sectors.h"

namespace {

using scripttest::Hex;
using scripttest::Stream;

constexpr u32 kBlock = 256;

u32 Bits(f32 f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  return v;
}

class ScriptExec : public scripttest::AssembledScriptTest {
 protected:
  void SetUp() override {
    AssembledScriptTest::SetUp();
    SCR_BeginRegistration();
    SCR::RegisterKeywords();
    SCR::RegisterFields();
    SCR::RegisterFunctions();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
    m_SavedDt = TIM_gf_DT;
    TIM_gf_DT = 0.125f;
  }
  void TearDown() override {
    TIM_gf_DT = m_SavedDt;
    for (SCR_tt_Model_* m : m_Models) SCR_CallCacheClear(m);
    AssembledScriptTest::TearDown();
  }

  SCR_tt_Model_* Model(SCR_tt_Model_* parent = nullptr, u32 key = 0) {
    SCR_tt_Model_* m = New<SCR_tt_Model_>();
    m->pt_Parent = parent;
    m->h_Key = key;
    m_Models.push_back(m);
    return m;
  }

  SCR* Instance(SCR_tt_Model_* model) { return AssembledScriptTest::Instance(model, kBlock); }

  // A model's function table.
  void Functions(SCR_tt_Model_* model, std::vector<SCR_tt_Function_*> functions) {
    model->ppt_Functions = New<SCR_tt_Function_*>(static_cast<u32>(functions.size()));
    for (u32 i = 0; i < functions.size(); ++i) model->ppt_Functions[i] = functions[i];
    model->u32_FunctionCount = static_cast<u32>(functions.size());
  }

  // A procedure list of (name, body) procedures added to the model.
  SCR_tt_ProcedureList_* Procs(SCR_tt_Model_* model, std::vector<std::pair<std::string, std::string>> procs) {
    auto* list = New<SCR_tt_ProcedureList_>();
    list->u32_Mark = SCR_kProcListMark;
    list->u16_Count = static_cast<u16>(procs.size());
    list->pt_Procs = New<SCR_tt_Procedure_>(list->u16_Count);
    for (u32 i = 0; i < procs.size(); ++i) {
      SCR_tt_Procedure_& p = list->pt_Procs[i];
      char* name = New<char>(64);
      std::strncpy(name, procs[i].first.c_str(), 63);
      p.pz_Name = name;
      p.pu32_Stream = Code(procs[i].second);
      p.pt_List = list;
    }
    if (model != nullptr) {
      auto** lists = New<SCR_tt_ProcedureList_*>(model->u32_ProcListCount + 1);
      for (u32 i = 0; i < model->u32_ProcListCount; ++i) lists[i] = model->ppt_ProcLists[i];
      lists[model->u32_ProcListCount++] = list;
      model->ppt_ProcLists = lists;
    }
    return list;
  }

  // A local table of 4-byte variables at offsets 0, 4, ... (flags per variable).
  SCR_tt_Var_* Locals(std::vector<u16> flags) {
    auto* t = New<SCR_tt_Var_>();
    t->u32_Count = static_cast<u32>(flags.size());
    t->pt_Infos = New<SCR_tt_VarInfo_>(t->u32_Count);
    for (u32 i = 0; i < t->u32_Count; ++i) {
      t->pt_Infos[i].u32_Offset = 4 * i;
      t->pt_Infos[i].u32_Size = 4;
      t->pt_Infos[i].u16_Flags = flags[i];
    }
    t->u32_BlockSize = 4 * t->u32_Count;
    return t;
  }

  u32 Member(SCR* s, u32 offset) {
    u32 v;
    std::memcpy(&v, s->mpu8_CurBlock + offset, 4);
    return v;
  }

  // Runs a body in frame 0 of the instance (a bare one when none): the run's
  // control code, and the bytes of the top operand when it returned one.
  u32 Eval(const std::string& body, std::vector<u8>* top = nullptr, u32 topSize = 4, SCR* on = nullptr) {
    SCR* s = on != nullptr ? on : (m_Bare != nullptr ? m_Bare : (m_Bare = Instance(Model())));
    SCR::ApplyInit(s);
    SCR_gst_Context.ast_Frames[0].i32_Track = 0;
    SCR_gst_Context.ast_Frames[0].i32_Rule = -1;
    u32* stream = Code(body);
    const u32 code = SCR_u32_ResultCode(SCR_pu32_RunFrame(stream, m_Function, nullptr, nullptr, 0));
    if (top != nullptr && code == 2) {
      const u8* p = SCR_TopRef();
      top->assign(p, p + topSize);
    }
    return code;
  }
  i32 EvalInt(const std::string& body) {
    std::vector<u8> top;
    EXPECT_EQ(Eval(body + "\nret 4", &top), 2u) << body;
    i32 v = 0;
    if (top.size() == 4) std::memcpy(&v, top.data(), 4);
    return v;
  }

  f32 m_SavedDt = 0.0f;
  SCR* m_Bare = nullptr;
  SCR_tt_Function_* m_Function = nullptr;
  std::vector<SCR_tt_Model_*> m_Models;
};

// ---- Tracks.

TEST_F(ScriptExec, ATrackCountsOncePerHalfSecondOfFrames) {
  // Runs at frames 1, 5 and 9 with 0.125 s frames: the wait of 0.5 s runs
  // out in the frame in which the timer reaches 0.
  SCR* s = Instance(Model());
  s->mapt_TrackFunction[0] = Function("Bob", "loop:\nmember 0 4\ninc.i\nfloat 0.5\nwait\njmp @loop");
  s->mapu32_TrackResume[0] = s->mapt_TrackFunction[0]->pu32_Stream;
  const u32 expected[] = {1, 1, 1, 1, 2, 2, 2, 2, 3};
  for (u32 frame = 0; frame < 9; ++frame) {
    s->ApplyCommon();
    EXPECT_EQ(Member(s, 0), expected[frame]) << "frame " << frame + 1;
  }
}

TEST_F(ScriptExec, ANegativeTimerLetsTheTrackRunEveryFrameWhileItCountsUp) {
  // timer.test answers 1 for the three frames the -0.375 s take to count up.
  SCR* s = Instance(Model());
  s->mapt_TrackFunction[0] = Function("T",
                                      "float 0.375\ntimer.neg\nloop:\ntimer.test\njz @done\nmember 0 4\ninc.i\n"
                                      "yield @loop\ndone:\nmember 4 4\ninc.i\nyield @done");
  s->mapu32_TrackResume[0] = s->mapt_TrackFunction[0]->pu32_Stream;
  for (u32 frame = 0; frame < 6; ++frame) s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 3u);
  EXPECT_EQ(Member(s, 4), 3u);
  EXPECT_EQ(s->maf32_TrackWait[0], 0.0f);
}

TEST_F(ScriptExec, ATrackSwitchedByItsOwnRunIsLeftAndTheNewFunctionEnteredInTheSameFrame) {
  SCR* s = Instance(Model());
  SCR_tt_Function_* second = Function("Second", "member 8 4\ninc.i");
  SCR_tt_Function_* first = Function("First", "member 0 4\ninc.i\nend.value", SCR_kFunctionRunOnSwitch);
  s->mapt_TrackFunction[0] = first;
  s->mapu32_TrackResume[0] = first->pu32_Stream;
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 1u);
  // The track changes function as a track-change native would, returning 5.
  s->mapt_TrackFunction[0] = second;
  s->mapu32_TrackResume[0] = second->pu32_Stream;
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 2u);  // left once (flag 4)
  EXPECT_EQ(Member(s, 8), 1u);  // entered in the same frame
  EXPECT_EQ(s->mapt_PrevFunction[0], second);
}

// A track held by its wait goes on after the wait when the timer runs out:
// in a straight function each stretch runs once, in a loop the code before
// the loop runs once. With 0.125 s frames a wait of 0.25 s holds the track
// for one frame.
TEST_F(ScriptExec, ATrackHeldByAWaitResumesAfterTheWait) {
  struct Case {
    const char* body;
    std::vector<std::vector<u32>> members;  // members 0, 4, 8 after each frame
  };
  const Case cases[] = {
      {"member 0 4\ninc.i\nfloat 0.25\nwait\nmember 4 4\ninc.i\nfloat 0.25\nwait\nmember 8 4\ninc.i",
       {{1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 1}, {2, 1, 1}}},
      {"member 8 4\ninc.i\nloop:\nmember 0 4\ninc.i\nfloat 0.25\nwait\nmember 4 4\ninc.i\njmp @loop",
       {{1, 0, 1}, {1, 0, 1}, {2, 1, 1}, {2, 1, 1}, {3, 2, 1}}},
  };
  for (const Case& c : cases) {
    SCR* s = Instance(Model());
    s->mapt_TrackFunction[0] = Function("W", c.body);
    s->mapu32_TrackResume[0] = s->mapt_TrackFunction[0]->pu32_Stream;
    for (u32 frame = 0; frame < c.members.size(); ++frame) {
      s->ApplyCommon();
      const std::vector<u32> got = {Member(s, 0), Member(s, 4), Member(s, 8)};
      EXPECT_EQ(got, c.members[frame]) << c.body << "\nframe " << frame + 1;
    }
  }
}

// The context is cleared by a reset: no receivers, no running script.
TEST_F(ScriptExec, AResetClearsTheExecutionContext) {
  SCR* s = Instance(Model());
  SCR::ApplyInit(s);
  SCR_gst_Context.u32_CurModifierRef = 5;
  ASSERT_EQ(SCR_MdfMe_C(), s);
  SCR_SetDepth(2);
  SCR_Reset();
  EXPECT_EQ(SCR_MdfMe_C(), nullptr);
  EXPECT_EQ(SCR_gst_Context.po_CurModifier, nullptr);
  EXPECT_EQ(SCR_gst_Context.u32_CurModifierRef, 0u);
  EXPECT_EQ(SCR_gst_Context.ast_Frames[0].po_Instance, nullptr);
  EXPECT_EQ(SCR_gst_Context.u32_Depth, 0u);
  EXPECT_EQ(&SCR_CurFrame(), &SCR_gst_Context.ast_Frames[0]);
}

// Reinitialising the universe empties the photo store (same capacity) and
// the debug strings.
TEST_F(ScriptExec, AUniverseReinitEmptiesThePhotosAndTheDebugStrings) {
  ASSERT_NE(PHOTO_gpt_Store, nullptr);
  const u32 capacity = PHOTO_gpt_Store->u32_MaxCount;
  const u8 payload[4] = {1, 2, 3, 4};
  ASSERT_EQ(PHOTO_b_AddPhoto(&PHOTO_gpt_Store, 3, 32, 32, 4, payload, PHOTO_kKindJpeg), 1u);
  const MTH_tt_Vector3 at{0.5f, 0.5f, 0.0f};
  const i32 id = STR_i32_Display(-1, u"hi", &at, 0, -1.0f, 0, 0, 0);
  ASSERT_GE(id, 0);
  ASSERT_NE(STR_pt_GetState()->pst_Strings[id].u16_TextCapacity, 0u);
  SCR_ReinitUniverse();
  ASSERT_NE(PHOTO_gpt_Store, nullptr);
  EXPECT_EQ(PHOTO_pt_FindPhoto(PHOTO_gpt_Store, 3), nullptr);
  EXPECT_EQ(PHOTO_gpt_Store->u32_TotalSize, static_cast<u32>(sizeof(PHOTO_tt_Store_)));
  EXPECT_EQ(PHOTO_gpt_Store->u32_MaxCount, capacity);
  EXPECT_EQ(STR_pt_GetState()->pst_Strings[id].u16_TextCapacity, 0u);
  EXPECT_EQ(STR_pt_GetState()->u16_PoolUsed, 0u);
}

// ---- Control flow.

TEST_F(ScriptExec, BranchesSwitchAndShortCircuits) {
  struct Case {
    const char* body;
    i32 expected;
  };
  const Case cases[] = {
      // The later of two equal case values wins.
      {"int 3\nswitch default=@d 3:@a 3:@b\nd:\nint 0\nret 4\na:\nint 1\nret 4\nb:\nint 2", 2},
      // No match, default 0: continue after the table.
      {"int 9\nswitch default=0 3:@a\nint 5\nret 4\na:\nint 1", 5},
      {"int 9\nswitch default=@d 3:@a\nint 5\nret 4\na:\nint 1\nret 4\nd:\nint 6", 6},
      {"int 0\njz @a\nint 1\nret 4\na:\nint 2", 2},
      {"int 4\njnz @a\nint 1\nret 4\na:\nint 2", 2},
      {"int 0\nand.sc @f\nint 5\nf:", 0},
      {"int 1\nand.sc @f\nint 5\nf:", 5},
      {"int 1\nor.sc @t\nint 0\nt:", 1},
      {"int 0\nor.sc @t\nint 7\nt:", 7},
      {"false.jmp @f\nint 5\nf:", 0},
      {"int 0\njz.peek @a\nint 1\nret 4\na:", 0},
      {"int 8\njnz.peek @a\nint 1\nret 4\na:", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalInt(c.body), c.expected) << c.body;
}

TEST_F(ScriptExec, PeekingBranchesKeepTheirValueAndPoppingOnesRemoveIt) {
  for (const char* body : {"int 0\njz.peek @a\na:", "int 1\njz.peek @a\na:", "int 1\njnz.peek @a\na:"}) {
    EXPECT_EQ(Eval(body), 0u);
    EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 1u) << body;
  }
  for (const char* body : {"int 0\njz @a\na:", "int 1\njnz @a\na:"}) {
    EXPECT_EQ(Eval(body), 0u);
    EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 0u) << body;
  }
}

TEST_F(ScriptExec, AYieldOfZeroResumesAtItselfAndReservedNodesEndTheRun) {
  SCR* s = Instance(Model());
  s->mapt_TrackFunction[0] = Function("Y", "member 0 4\ninc.i\nhere:\nyield @here");
  s->mapu32_TrackResume[0] = s->mapt_TrackFunction[0]->pu32_Stream;
  s->ApplyCommon();
  u32* yieldNode = s->mapu32_TrackResume[0];
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 1u);
  EXPECT_EQ(s->mapu32_TrackResume[0], yieldNode);
  EXPECT_EQ(Eval("reserved.812\nint 1\nret 4"), 3u);
  EXPECT_EQ(Eval("end.run"), 4u);
}

// ---- Calls.

TEST_F(ScriptExec, NamedCallsResolveAlongTheModelChainAndAgainForAnotherModel) {
  SCR_tt_Model_* parent = Model(nullptr, 0x100);
  SCR_tt_Model_* child = Model(parent, 0x200);
  Procs(parent, {{"Hit", "int 1\nret 4"}, {"Base", "int 3\nret 4"}});
  Procs(child, {{"Hit", "int 2\nret 4"}});
  SCR* a = Instance(child);
  SCR* b = Instance(parent);
  const std::string body = "mark\ncall \"Hit\"\nmark\ncall \"Base\"\nadd.i\nret 4";
  u32* stream = Code(body);
  auto run = [&](SCR* on) {
    SCR::ApplyInit(on);
    std::vector<u8> top;
    EXPECT_EQ(SCR_u32_ResultCode(SCR_pu32_Execute(stream)), 2u);
    i32 v;
    std::memcpy(&v, SCR_TopRef(), 4);
    return v;
  };
  EXPECT_EQ(run(a), 5);  // the child's Hit, the parent's Base
  // The record follows the mark: tag, entry, length word with the stamp.
  const u32 stampA = stream[3] >> 16;
  EXPECT_EQ(run(b), 4);  // re-resolved for the other model
  EXPECT_NE(stream[3] >> 16, stampA);
  EXPECT_EQ(run(a), 5);
  // A model key starts the search at that model; a name found nowhere runs
  // nothing.
  EXPECT_EQ(Eval("mark\ncall.model 0x100 \"Hit\"\nret 4", nullptr, 4, a), 2u);
  std::vector<u8> top;
  Eval("mark\ncall.model 0x100 \"Hit\"\nret 4", &top, 4, a);
  EXPECT_EQ(top[0], 1);
  EXPECT_EQ(Eval("mark\ncall \"Nowhere\"\nint 6\nret 4", &top, 4, a), 2u);
  EXPECT_EQ(top[0], 6);
}

TEST_F(ScriptExec, CachedCallsUseTheModelsCacheAcrossAProcedureLinkChange) {
  SCR_tt_Model_* model = Model();
  SCR_tt_ProcedureList_* list = Procs(model, {{"Hit", "int 4\nret 4"}});
  SCR* s = Instance(model);
  u32* cached = Code("mark\ncall.cached \"Hit\"\nret 4");
  u32* plain = Code("mark\ncall \"Hit\"");
  SCR::ApplyInit(s);
  EXPECT_EQ(SCR_u32_ResultCode(SCR_pu32_Execute(cached)), 2u);
  SCR::ApplyInit(s);
  EXPECT_EQ(SCR_u32_ResultCode(SCR_pu32_Execute(plain)), 0u);
  EXPECT_EQ(plain[2], sys::ToU32(&list->pt_Procs[0]));
  EXPECT_EQ(SCR_i32_CallCacheFind(model, cached + 1), static_cast<i32>(sys::ToU32(&list->pt_Procs[0])));
  // The universe is reinitialised and the name no longer matches: the cached
  // form keeps its entry, the plain one resolves again and finds nothing.
  ++SCR::mu8_ProcLink;
  list->pt_Procs[0].pz_Name[0] = 'X';
  SCR::ApplyInit(s);
  EXPECT_EQ(SCR_u32_ResultCode(SCR_pu32_Execute(cached)), 2u);
  SCR::ApplyInit(s);
  EXPECT_EQ(SCR_u32_ResultCode(SCR_pu32_Execute(plain)), 0u);
  EXPECT_EQ(plain[2], SCR_kUnresolved);
  --SCR::mu8_ProcLink;
}

TEST_F(ScriptExec, CodesOfANamedCallPassOnlyFromTheDefaultModifier) {
  SCR_tt_Model_* model = Model();
  Procs(model, {{"Stop", "end.run"}});
  SCR* own = Instance(model);
  SCR* other = Instance(model);
  EXPECT_EQ(Eval("mark\ncall \"Stop\"\nint 9\nret 4", nullptr, 4, own), 4u);
  std::vector<u8> top;
  EXPECT_EQ(Eval("int " + Hex(other) + "\nrecv.mdf\nmark\ncall \"Stop\"\nint 9\nret 4", &top, 4, own), 2u);
  EXPECT_EQ(top[0], 9);
  // The receivers are back on the running instance.
  EXPECT_EQ(SCR_gst_Context.po_DefaultModifier, own);
  EXPECT_EQ(SCR_gst_Context.ast_Frames[0].po_Instance, own);
}

TEST_F(ScriptExec, NestedCallsInOneArgumentListRestoreTheOuterMark) {
  // Sum(a, b) = a + b; Sum(Sum(1, 2), 4) = 7.
  SCR_tt_Model_* model = Model();
  SCR_tt_ProcedureList_* list = Procs(model, {{"Sum", "bind 4 4\nbind 4 0\ndrop\nlocal 0\nlocal 1\nadd.i\nret 4"}});
  list->pt_Procs[0].pt_Locals = Locals({0, 0});
  list->pt_Procs[0].u16_LocalSize = 8;
  m_Bare = Instance(model);
  EXPECT_EQ(EvalInt("mark\nint 1\nint 2\ncall \"Sum\""), 3);
  EXPECT_EQ(EvalInt("int 10\nmark\nmark\nint 1\nint 2\ncall \"Sum\"\nint 4\ncall \"Sum\"\nadd.i"), 17);
}

// A named call on the running script runs inside the caller's loop: every
// way a called run can end comes back to the caller as a call would, also
// through two levels, with the depth, the receivers and the marks restored.
TEST_F(ScriptExec, NamedCallsEndingInEveryWayComeBackToTheirCaller) {
  SCR_tt_Model_* model = Model();
  Procs(model, {{"Plain", "int 5"},                                   // ends at its 0 word
                {"Waits", "float 0.25\nwait\nint 1\nret 4"},          // suspends: code 1
                {"Stop", "end.run"},                                  // code 4
                {"Faults", "add.i"},                                  // stack fault: code 3
                {"Outer", "mark\ncall \"Stop\"\nint 7\nret 4"},       // code 4 one level down
                {"Value", "mark\ncall \"Plain\"\nint 6\nret 4"}});    // a value after a call
  SCR* s = Instance(model);
  struct Case {
    const char* callee;
    u32 code;
    i32 top;
  };
  const Case cases[] = {{"Plain", 2, 9}, {"Waits", 2, 9}, {"Stop", 4, 0},
                        {"Faults", 3, 0}, {"Outer", 4, 0}, {"Value", 2, 9}};
  for (const Case& c : cases) {
    std::vector<u8> top;
    const std::string body = std::string("mark\ncall \"") + c.callee + "\"\nint 9\nret 4";
    EXPECT_EQ(Eval(body, &top, 4, s), c.code) << c.callee;
    if (c.code == 2) {
      EXPECT_EQ(top[0], c.top) << c.callee;
    }
    EXPECT_EQ(SCR_gst_Context.u32_Depth, 0u) << c.callee;
    EXPECT_EQ(SCR_gst_Context.po_DefaultModifier, s) << c.callee;
    EXPECT_EQ(SCR_gst_Context.po_CurModifier, s) << c.callee;
    EXPECT_EQ(SCR_gst_Context.ast_Frames[0].po_Instance, s) << c.callee;
    EXPECT_EQ(SCR_gst_Context.ast_Frames[1].u32_Nesting, 0u) << c.callee;
    EXPECT_EQ(SCR_gst_Context.ast_Frames[2].u32_Nesting, 0u) << c.callee;
  }
}

TEST_F(ScriptExec, CallsByReferenceFollowOverridesUpTheChain) {
  SCR_tt_Model_* parent = Model(nullptr, 0x100);
  SCR_tt_Model_* child = Model(parent, 0x200);
  SCR_tt_Function_* base = Function("F", "int 1\nret 4", SCR_kFunctionOverridable);
  SCR_tt_Function_* fixed = Function("G", "int 3\nret 4");
  Functions(parent, {base, fixed});
  Functions(child, {Function("F", "int 2\nret 4"), Function("G", "int 4\nret 4")});
  SCR* s = Instance(child);
  struct Case {
    std::string body;
    i32 expected;
  };
  const Case cases[] = {
      {"mark\nint " + Hex(base) + "\ncall.ref", 2},              // overridden by the child
      {"mark\nint " + Hex(base) + "\ncall.ref.model 0x100", 1},  // search from the parent
      {"mark\nint " + Hex(base) + "\ncall.ref.model 0x999", 1},  // no such model: itself
      {"mark\nint " + Hex(fixed) + "\ncall.ref", 3},             // not overridable
  };
  for (const Case& c : cases) {
    std::vector<u8> top;
    EXPECT_EQ(Eval(c.body + "\nret 4", &top, 4, s), 2u) << c.body;
    EXPECT_EQ(top[0], c.expected) << c.body;
  }
}

TEST_F(ScriptExec, AWaitInACalledFunctionEndsOnlyThatRun) {
  SCR* s = Instance(Model());
  SCR_tt_Function_* waits = Function("W", "member 0 4\ninc.i\nfloat 0.25\nwait\nmember 0 4\ninc.i");
  s->mapt_TrackFunction[0] = Function("T", "mark\nint " + Hex(waits) + "\ncall.ref\nmember 4 4\ninc.i");
  s->mapu32_TrackResume[0] = s->mapt_TrackFunction[0]->pu32_Stream;
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 1u);
  EXPECT_EQ(Member(s, 4), 1u);  // the caller went on
  EXPECT_EQ(s->mapu32_TrackResume[0], s->mapt_TrackFunction[0]->pu32_Stream);
  s->ApplyCommon();  // 0.125 left
  EXPECT_EQ(Member(s, 4), 1u);
  s->ApplyCommon();  // ran out: the track starts again at its first node
  EXPECT_EQ(Member(s, 0), 2u);
  EXPECT_EQ(Member(s, 4), 2u);
}

TEST_F(ScriptExec, ATriggerReturnsItsProceduresValueWithAStockOnTheEngineStack) {
  SCR_tt_Model_* model = Model();
  SCR_tt_ProcedureList_* list = Procs(model, {{"Seven", "bind.ref 140 0\ndrop\nint 7\nret 4"},
                                              {"Where", "bind.ref 140 0\ndrop\nlocal 0\naddr\nret 4"},
                                              {"Ends", "end.run"}});
  for (u32 i = 0; i < 3; ++i) {
    list->pt_Procs[i].pt_Locals = Locals({SCR_kVarLocalRef});
    list->pt_Procs[i].u16_LocalSize = 4;
  }
  SCR* s = Instance(model);
  SCR::ApplyInit(s);
  SCR_tt_Trigger_ trigger;  // on this thread's (low) stack
  std::memset(&trigger, 0, sizeof trigger);
  trigger.st_Signal.u32_Entry = sys::ToU32(&list->pt_Procs[0]);
  EXPECT_EQ(SCR::CallTrigger(&trigger, 1), 7u);
  trigger.st_Signal.u32_Entry = sys::ToU32(&list->pt_Procs[1]);
  EXPECT_EQ(SCR::CallTrigger(&trigger, 1), sys::ToU32(&trigger.st_Stock));
  trigger.st_Signal.u32_Entry = sys::ToU32(&list->pt_Procs[2]);
  EXPECT_EQ(SCR::CallTrigger(&trigger, 1), 0u);
  EXPECT_EQ(SCR_gst_Context.u32_Depth, 0u);
}

TEST_F(ScriptExec, ASignalByNameNamesTheProcedureAndItsTarget) {
  SCR_tt_Model_* model = Model();
  SCR_tt_ProcedureList_* list = Procs(model, {{"Hit", "int 5\nret 4"}});
  SCR* s = Instance(model);
  std::vector<u8> top;
  // Without an owner the modifier is in no list: an unset signal.
  ASSERT_EQ(Eval("signal.byname \"Hit\"\nret 84", &top, 84, s), 2u);
  SCR_tt_Signal_ signal;
  std::memcpy(&signal, top.data(), sizeof signal);
  EXPECT_EQ(signal.u32_Entry, 0u);
  // A signal of the running instance runs in its context.
  signal.u32_Entry = sys::ToU32(&list->pt_Procs[0]);
  signal.po_Modifier = s;
  SCR::ApplyInit(s);
  EXPECT_EQ(SCR::CallEGLTrigger(&signal, nullptr, 0), 5u);
}

// ---- Rules.

class ScriptRules : public ScriptExec {
 protected:
  // One rule list with the rules (order values), all in group 0 of the given
  // mode (or in no group), each counting its runs in member 4 * index.
  SCR* Rules(std::vector<u16> orders, u32 mode, bool grouped = true) {
    SCR* s = Instance(Model());
    const u32 n = static_cast<u32>(orders.size());
    auto* list = New<SCR_tt_RuleList_>();
    list->u16_Count = static_cast<u16>(n);
    list->pt_Rules = New<SCR_tt_Rule_>(n);
    list->pt_Groups = New<SCR_tt_RuleGroup_>();
    list->u32_GroupCount = 1;
    SCR_tt_RuleGroup_& g = list->pt_Groups[0];
    g.u32_Count = n;
    g.ppt_Rules = New<SCR_tt_Rule_*>(n);
    g.u32_Mode = mode;
    g.u32_ExecIndex = 0;
    s->mpt_RuleExecs = New<SCR_tt_RuleExec_>(n);
    s->mu32_RuleExecCount = n;
    s->mpt_GroupExecs = New<SCR_tt_GroupExec_>();
    s->mpt_GroupExecs[0] = {&g, 0xFFFFFFFF};
    s->mu32_GroupExecCount = 1;
    for (u32 i = 0; i < n; ++i) {
      SCR_tt_Rule_& r = list->pt_Rules[i];
      r.u16_Order = orders[i];
      r.u16_Group = grouped ? 0 : SCR_kNoGroup;
      r.u32_ExecIndex = i;
      r.pt_List = list;
      r.apu32_Streams[SCR_kStreamAction] = Code("member " + std::to_string(4 * i) + " 4\ninc.i");
      g.ppt_Rules[i] = &r;
      s->mpt_RuleExecs[i] = {0, &r, r.apu32_Streams[SCR_kStreamAction], 0.0f, i, nullptr};
    }
    return s;
  }
};

TEST_F(ScriptRules, ARuleWithoutConditionsRunsEveryFrameUntilPaused) {
  SCR* s = Rules({0}, 0, false);
  for (u32 i = 0; i < 3; ++i) s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 3u);
  s->mpt_RuleExecs[0].u32_Flags |= SCR_kRuleExecPaused;
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 3u);
  EXPECT_EQ(s->mpt_RuleExecs[0].u32_Flags & SCR_kRuleExecRunning, 0u);
}

// A signal that names no procedure (a name found nowhere gives one) answers
// nothing: the rule that calls it goes on, and so does the apply (the rule
// after it).
TEST_F(ScriptRules, ASignalWithoutProcedureLeavesTheApplyRunning) {
  SCR* s = Rules({0, 0}, 0, false);
  // The run list takes rule 1 first.
  SCR_tt_RuleExec_& caller = s->mpt_RuleExecs[1];
  caller.pu32_Resume = caller.pt_Rule->apu32_Streams[SCR_kStreamAction] =
      Code("member 4 4\ninc.i\nsignal.byname \"Nowhere\"\nstock { }\nSCR_CallSignal_C\nmember 8 4\ninc.i");
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 4), 1u);
  EXPECT_EQ(Member(s, 8), 1u);  // the caller went on
  EXPECT_EQ(Member(s, 0), 1u);  // and the rule after it ran
  EXPECT_EQ(SCR_gst_Context.u32_Depth, 0u);
}

TEST_F(ScriptRules, ARuleOfASectorThatIsNotAppliedStops) {
  ASSERT_NE(ViD_gpo_Engine, nullptr);
  SCR* s = Rules({0}, 0, false);
  s->mpt_RuleExecs[0].pt_Rule->u16_Sector = 5;
  WOR_tt_OneSector sector{};
  ViD_gpo_Engine->mapst_Sectors[5] = &sector;
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 0u);
  sector.i32_ApplyCount = 1;
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 1u);
  ViD_gpo_Engine->mapst_Sectors[5] = nullptr;
}

TEST_F(ScriptRules, StartAndStopConditionsGateTheRule) {
  SCR* s = Rules({0}, 0, false);
  SCR_tt_Rule_* rule = s->mpt_RuleExecs[0].pt_Rule;
  // Starts when member 8 is non-zero, stops when member 12 is.
  rule->apu32_Streams[SCR_kStreamStart] = Code("member 8 4\nret 4");
  rule->apu32_Streams[SCR_kStreamStop] = Code("member 12 4\nret 4");
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 0u);
  s->mpu8_CurBlock[8] = 1;
  s->ApplyCommon();
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 2u);
  s->mpu8_CurBlock[12] = 1;
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 2u);
}

TEST_F(ScriptRules, AnExclusiveGroupRunsTheLowestOrderAndStopsTheOthers) {
  SCR* s = Rules({3, 1}, 0);
  s->ApplyCommon();
  EXPECT_EQ(Member(s, 0), 0u);
  EXPECT_EQ(Member(s, 4), 1u);
  EXPECT_EQ(s->mpt_RuleExecs[0].u32_Flags & SCR_kRuleExecRunning, 0u);
  SCR* tie = Rules({2, 2}, 0);
  tie->ApplyCommon();
  EXPECT_EQ(Member(tie, 0), 0u);
  EXPECT_EQ(Member(tie, 4), 1u);  // the later one
}

TEST_F(ScriptRules, AnInOrderGroupTakesItsRulesInTurn) {
  SCR* s = Rules({2, 1}, SCR_kGroupInOrder);
  const u32 expected[][2] = {{0, 1}, {1, 1}, {1, 2}, {2, 2}};
  for (const auto& e : expected) {
    s->ApplyCommon();
    EXPECT_EQ(Member(s, 0), e[0]);
    EXPECT_EQ(Member(s, 4), e[1]);
  }
}

TEST_F(ScriptRules, RandomGroupsRunOneRuleAFrameAndWithoutRepetitionEachOncePerCycle) {
  SCR* random = Rules({0, 0, 0}, SCR_kGroupRandom);
  for (u32 i = 0; i < 12; ++i) random->ApplyCommon();
  EXPECT_EQ(Member(random, 0) + Member(random, 4) + Member(random, 8), 12u);
  SCR* cycle = Rules({0, 0, 0}, SCR_kGroupRandomNoRepeat);
  for (u32 round = 1; round <= 4; ++round) {
    for (u32 i = 0; i < 3; ++i) cycle->ApplyCommon();
    for (u32 r = 0; r < 3; ++r) EXPECT_EQ(Member(cycle, 4 * r), round) << "rule " << r;
  }
}

// ---- Operators, conversions and assignments.

TEST_F(ScriptExec, OperatorTable) {
  struct Case {
    const char* body;
    u32 expected;  // the 4-byte result
  };
  const u32 one = Bits(1.0f);
  const Case cases[] = {
      {"int 7\nint 2\ndiv.i", 3},
      {"int -7\nint 2\ndiv.i", static_cast<u32>(-3)},
      {"int 7\nint 0\ndiv.i", 0},                     // guarded
      {"int 0x80000000\nint -1\ndiv.i", 0x80000000},  // guarded
      {"int -7\nint 2\nrem.i", static_cast<u32>(-1)},
      {"int 7\nint 0\nrem.i", 0},
      {"int 0x80000000\nint -1\nrem.i", 0},
      {"int 0x7FFFFFFF\nint 1\nadd.i", 0x80000000},  // wraps
      {"int 5\nint 9\nsub.i", static_cast<u32>(-4)},
      {"int 0x10000\nint 0x10000\nmul.i", 0},
      {"int 1\nint 33\nshl.i", 2},
      {"int -8\nint 1\nshr.i", static_cast<u32>(-4)},
      {"int -8\nshr.ik 1", static_cast<u32>(-4)},
      {"int 6\nint 3\nxor.i", 5},
      {"int 6\nint 3\nand.i", 2},
      {"int 6\nint 3\nor.i", 7},
      {"int 6\nnot.i", static_cast<u32>(~6)},
      {"int 0\nlnot.i", 1},
      {"int 5\nneg.i", static_cast<u32>(-5)},
      {"int 5\nbool", 1},
      {"int 10\nadd.ik 5", 15},
      {"int 10\nsub.ik 5", 5},
      {"int 10\nmul.ik 5", 50},
      {"int -10\nrem.ik 3", static_cast<u32>(-1)},
      {"int 10\nrem.ik 0", 0},
      {"int -1\nint 1\nlt.i", 1},
      {"int -1\nint 1\nge.i", 0},
      {"int 2\nint 2\nle.i", 1},
      {"float 2.9\nftoi", 2},
      {"float -2.9\nftoi", static_cast<u32>(-2)},
      {"float 3e10\nftoi", 0x80000000},
      {"int -3\nitof", Bits(-3.0f)},
      {"float 1.5\nfloat 2.0\nmul.f", Bits(3.0f)},
      {"float 1.0\nfloat 4.0\ndiv.f", Bits(0.25f)},
      {"float 1.0\nadd.fk 0.5", Bits(1.5f)},
      {"float 1.0\nfloat 2.0\nlt.f", one},
      {"int 0x7FC00000\nint 0x7FC00000\neq.f", 0},
      {"int 0x7FC00000\nint 0x7FC00000\nne.f", one},
      {"int 0x80000000\nlnot.f", one},
      {"float 2.0\nneg.f", Bits(-2.0f)},
      {"vec 1.0 2.0 3.0\nvec 1.0 2.0 3.0\nveq", 1},
      {"vec 1.0 2.0 3.0\nvec 1.0 2.0 4.0\nvne", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<u32>(EvalInt(c.body)), c.expected) << c.body;
}

TEST_F(ScriptExec, VectorConstructorsAndOperators) {
  struct Case {
    const char* body;
    f32 x, y, z;
  };
  const Case cases[] = {
      {"float 1.0\nfloat 2.0\nfloat 3.0\nmkvec", 1, 2, 3},
      {"vec 1.0 2.0 3.0\nvec 1.0 1.0 1.0\nvadd", 2, 3, 4},
      {"vec 1.0 2.0 3.0\nvec 1.0 1.0 1.0\nvsub", 0, 1, 2},
      {"vec 1.0 2.0 3.0\nvec 2.0 2.0 2.0\nvmul", 2, 4, 6},
      {"vec 1.0 2.0 3.0\nfloat 2.0\nvscale", 2, 4, 6},
      {"float 2.0\nvec 1.0 2.0 3.0\nfscale", 2, 4, 6},
      {"vec 1.0 2.0 3.0\nfloat 4.0\nvdiv", 0.25f, 0.5f, 0.75f},
      {"vec 1.0 2.0 3.0\nvneg", -1, -2, -3},
      {"vec.up", 0, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<u8> top;
    ASSERT_EQ(Eval(std::string(c.body) + "\nret 12", &top, 12), 2u) << c.body;
    f32 v[3];
    std::memcpy(v, top.data(), 12);
    EXPECT_EQ(v[0], c.x) << c.body;
    EXPECT_EQ(v[1], c.y) << c.body;
    EXPECT_EQ(v[2], c.z) << c.body;
  }
}

TEST_F(ScriptExec, AssignmentsStoreAndDropToBase) {
  SCR* s = Instance(Model());
  struct Case {
    const char* body;
    u32 offset;
    u32 expected;
  };
  const Case cases[] = {
      {"member 0 4\nint 5\nset", 0, 5},
      {"member 0 4\nset.k 9", 0, 9},
      {"member 0 4\nint 3\naddset.i", 0, 12},
      {"member 0 4\nint 4\ndivset.i", 0, 3},
      {"member 0 4\nint 0\ndivset.i", 0, 0},
      {"member 0 4\nset.k 7\nmember 0 4\nint 3\nremset.i", 0, 1},
      {"member 0 4\nset.k 1\nmember 0 4\nshlset.ik 33", 0, 2},
      {"member 0 4\naddset.ik 40", 0, 42},
      {"member 0 4\ndec.i", 0, 41},
      {"member 4 4\nfloat 2.0\nset", 4, Bits(2.0f)},
      {"member 4 4\ninc.f", 4, Bits(3.0f)},
      {"member 4 4\nmulset.fk 0.5", 4, Bits(1.5f)},
      {"member 16 12\nvec 1.0 2.0 3.0\nvset\nmember 16 12\nvec 1.0 1.0 1.0\nvaddset", 20, Bits(3.0f)},
      {"member 16 12\nfield 8\nfloat 9.0\nset", 24, Bits(9.0f)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.body, nullptr, 4, s), 0u) << c.body;
    EXPECT_EQ(Member(s, c.offset), c.expected) << c.body;
    EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 0u) << c.body;
    EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 0u) << c.body;
  }
  // Vector *= float pops both entries and keeps what lay below them.
  EXPECT_EQ(Eval("int 1\nmember 16 12\nfloat 2.0\nvscaleset", nullptr, 4, s), 0u);
  EXPECT_EQ(Member(s, 16), Bits(4.0f));
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 1u);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 4u);
}

TEST_F(ScriptExec, TheAddressOfAVariableReadsAndWritesAsARawArray) {
  SCR* s = Instance(Model());
  std::vector<u8> top;
  ASSERT_EQ(Eval("member 8 4\naddr\nret 4", &top, 4, s), 2u);
  u32 address;
  std::memcpy(&address, top.data(), 4);
  EXPECT_EQ(address, sys::ToU32(s->mpu8_CurBlock + 8));
  const std::string p = "member 8 4\naddr\n";
  EXPECT_EQ(Eval(p + "int 1\nint 77\nraw.set.i", nullptr, 4, s), 0u);
  EXPECT_EQ(Member(s, 12), 77u);
  EXPECT_EQ(Eval(p + "int 1\nint -2\nraw.set.h", nullptr, 4, s), 0u);
  EXPECT_EQ(EvalInt("int " + Hex(s->mpu8_CurBlock + 8) + "\nint 1\nraw.get.h"), -2);
  EXPECT_EQ(EvalInt("int " + Hex(s->mpu8_CurBlock + 8) + "\nint 1\nraw.get.i"), static_cast<i32>(Member(s, 12)));
  EXPECT_EQ(Eval("int 0\nint 1\nraw.get.i"), 3u);  // no address
}

// ---- Variables, arrays and lists.

TEST_F(ScriptExec, LocalsAndArraysByIndexWithTheirBoundsChecked) {
  auto* locals = New<SCR_tt_Var_>();
  locals->u32_Count = 3;
  locals->pt_Infos = New<SCR_tt_VarInfo_>(3);
  locals->pt_Infos[0] = {};
  locals->pt_Infos[0].u32_Size = 4;
  locals->pt_Infos[1] = {};
  locals->pt_Infos[1].u32_Offset = 4;
  locals->pt_Infos[1].u32_Size = 24;  // int[2][3]
  locals->pt_Infos[1].u32_D0 = 2;
  locals->pt_Infos[1].u32_D1 = 3;
  locals->pt_Infos[2] = {};
  locals->pt_Infos[2].u32_Offset = 28;
  locals->pt_Infos[2].u32_Size = 4;  // elements of 4 bytes through a pointer
  locals->pt_Infos[2].u16_Flags = SCR_kVarLocalArrayPtr;
  m_Function = Function("L", "");
  m_Function->pt_Locals = locals;
  m_Function->u16_LocalSize = 32;
  EXPECT_EQ(EvalInt("local 0\nset.k 6\nlocal 0"), 6);
  EXPECT_EQ(EvalInt("int 1\nint 2\nlocal.at2 1\nset.k 8\nint 1\nint 2\nlocal.at2 1"), 8);
  EXPECT_EQ(EvalInt("local 0\nset.k 5\ninc.local 0\ninc.local 0\ndec.local 0\nlocal 0"), 6);
  // A step followed by its jump back runs as one step: a count down by a
  // forward test and a count up that jumps over a node.
  EXPECT_EQ(EvalInt("local 0\nset.k 7\nloop:\nlocal 0\nint 2\ngt.i\njz @done\ndec.local 0\njmp @loop\ndone:\nlocal 0"), 2);
  EXPECT_EQ(EvalInt("local 0\nset.k 0\nup:\ninc.local 0\njmp @test\nint 99\ntest:\nlocal 0\nint 9\nlt.i\njnz @up\nlocal 0"),
            9);
  EXPECT_EQ(Eval("int 2\nint 0\nlocal.at2 1\nret 4"), 3u);  // first index past 2
  EXPECT_EQ(Eval("int 0\nint 3\nlocal.at2 1\nret 4"), 3u);
  SCR* s = Instance(Model());
  m_Bare = s;
  EXPECT_EQ(EvalInt("local 2\nmember 0 4\naddr\nset\nint 3\nlocal.at 2\nset.k 31\nmember 12 4"), 31);
  // Members by offset with a count.
  EXPECT_EQ(EvalInt("int 2\nmember.at 16 12 3\nset.k 4\nmember 24 4"), 4);
  EXPECT_EQ(Eval("int 3\nmember.at 16 12 3\nret 4"), 3u);
  EXPECT_EQ(Eval("int -1\nmember.at 16 12 3\nret 4"), 3u);
  // A fixed array under a reference.
  EXPECT_EQ(EvalInt("member 16 12\nint 1\narray.at 0 12 3\nset.k 2\nmember 20 4"), 2);
  EXPECT_EQ(Eval("member 16 12\nint 5\narray.at 0 12 3\nret 4"), 3u);
}

// The room of an array handed to a native: from its address to the end of
// the member variable holding it (a model up the chain may own it); unknown
// for storage no running script's variable holds.
TEST_F(ScriptExec, ArrayRoomReachesTheEndOfTheHoldingVariable) {
  SCR_tt_Model_* parent = Model();
  auto* vars = New<SCR_tt_Var_>();
  vars->u32_Count = 1;
  vars->pt_Infos = New<SCR_tt_VarInfo_>();
  vars->pt_Infos[0].u32_Offset = 8;  // three integers
  vars->pt_Infos[0].u32_Size = 12;
  vars->pt_Infos[0].u32_D0 = 3;
  parent->pt_Vars = vars;
  SCR* s = Instance(Model(parent));
  SCR_SetDepth(0);
  SCR_gst_Context.ast_Frames[0].po_Instance = s;
  const u8* block = s->mpu8_CurBlock;
  static i32 elsewhere[4];
  const struct {
    const void* p;
    u32 u32_ElementSize;
    u32 u32_Room;
  } cases[] = {
      {block + 8, 4, 3},
      {block + 16, 4, 1},
      {block + 12, 12, 0},
      {block + 20, 4, SCR_kUnknownRoom},
      {block + 4, 4, SCR_kUnknownRoom},
      {elsewhere, 4, SCR_kUnknownRoom},
      {nullptr, 4, SCR_kUnknownRoom},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SCR_u32_ArrayRoom(c.p, c.u32_ElementSize), c.u32_Room) << static_cast<const u8*>(c.p) - block;
  SCR_gst_Context.ast_Frames[0].po_Instance = nullptr;
}

TEST_F(ScriptExec, MembersByNameAreLookedUpOnceAndCached) {
  SCR_tt_Model_* model = Model();
  auto* vars = New<SCR_tt_Var_>();
  vars->u32_Count = 1;
  vars->pt_Infos = New<SCR_tt_VarInfo_>();
  vars->pt_Infos[0].u32_Offset = 8;
  vars->pt_Infos[0].u32_Size = 4;
  char* name = New<char>(8);
  std::strcpy(name, "Speed");
  vars->pt_Infos[0].pz_Name = name;
  model->pt_Vars = vars;
  SCR* s = Instance(model);
  SCR* other = Instance(Model());
  u32* stream = Code("member.name \"speed\"\nset.k 3");
  SCR::ApplyInit(s);
  EXPECT_EQ(SCR_u32_ResultCode(SCR_pu32_Execute(stream)), 0u);
  EXPECT_EQ(Member(s, 8), 3u);
  EXPECT_EQ(stream[1], sys::ToU32(&vars->pt_Infos[0]));
  // Another receiver without that name reuses the cached description.
  SCR::ApplyInit(other);
  EXPECT_EQ(SCR_u32_ResultCode(SCR_pu32_Execute(stream)), 0u);
  EXPECT_EQ(Member(other, 8), 3u);
  EXPECT_EQ(Eval("member.name \"none\"\nset.k 3", nullptr, 4, s), 3u);
}

TEST_F(ScriptExec, ListsGrowSetInsertAndRemove) {
  SCR* s = Instance(Model());
  m_Bare = s;
  auto* list = reinterpret_cast<SCR_tt_List_*>(s->mpu8_CurBlock);
  auto element = [&](u32 i) {
    f32 v[3];
    std::memcpy(v, list->pu8_Data.get() + 12 * i, 12);
    return v[0];
  };
  EXPECT_EQ(Eval("member 0 20\nvec 1.0 2.0 3.0\nlist.add 12", nullptr, 4, s), 0u);
  EXPECT_EQ(list->u32_Count, 1u);
  EXPECT_EQ(list->u32_Capacity, 1200u);
  EXPECT_EQ(element(0), 1.0f);
  // Setting past the end fills every element up to it.
  EXPECT_EQ(Eval("member 0 20\nint 3\nvec 4.0 5.0 6.0\nlist.set 12", nullptr, 4, s), 0u);
  EXPECT_EQ(list->u32_Count, 4u);
  EXPECT_EQ(list->u32_Capacity, 12u * 104);
  for (u32 i = 1; i < 4; ++i) EXPECT_EQ(element(i), 4.0f);
  EXPECT_EQ(Eval("member 0 20\nint 1\nvec 7.0 0.0 0.0\nlist.insert 12", nullptr, 4, s), 0u);
  EXPECT_EQ(list->u32_Count, 5u);
  EXPECT_EQ(element(0), 1.0f);
  EXPECT_EQ(element(1), 7.0f);
  EXPECT_EQ(element(2), 4.0f);
  EXPECT_EQ(Eval("member 0 20\nint 0\nlist.remove 12", nullptr, 4, s), 0u);  // the last moves over it
  EXPECT_EQ(list->u32_Count, 4u);
  EXPECT_EQ(element(0), 4.0f);
  EXPECT_EQ(Eval("member 0 20\nint 3\nlist.remove 12", nullptr, 4, s), 0u);  // the last: only the count
  EXPECT_EQ(list->u32_Count, 3u);
  EXPECT_EQ(EvalInt("member 0 20\nlist.count"), 3);
  std::vector<u8> top;
  ASSERT_EQ(Eval("member 0 20\nint 1\nlist.at 12\nret 4", &top, 4, s), 2u);
  EXPECT_EQ(top[3], 0x40);  // 7.0f = 0x40E00000
  for (const char* bad : {"member 0 20\nint 3\nlist.at 12\nret 4", "member 0 20\nint -1\nlist.remove 12",
                          "member 0 20\nint 5\nint 0\nlist.insert 4"})
    EXPECT_EQ(Eval(bad, nullptr, 4, s), 3u) << bad;
  list->u32_Step = 5;
  EXPECT_EQ(Eval("member 0 20\nlist.clear", nullptr, 4, s), 0u);
  EXPECT_EQ(list->u32_Count, 0u);
  EXPECT_NE(list->pu8_Data.get(), nullptr);
  EXPECT_EQ(Eval("member 0 20\nlist.free", nullptr, 4, s), 0u);
  EXPECT_EQ(list->pu8_Data.get(), nullptr);
  EXPECT_EQ(list->u32_Capacity, 0u);
  EXPECT_EQ(list->u32_Step, 5u);
}

TEST_F(ScriptExec, StackFaultsAndTooDeepCallsEndTheRun) {
  EXPECT_EQ(Eval("add.i"), 3u);
  SCR_tt_Model_* model = Model();
  Procs(model, {{"Again", "mark\ncall \"Again\""}});
  SCR* s = Instance(model);
  EXPECT_EQ(Eval("mark\ncall \"Again\"", nullptr, 4, s), 3u);
  EXPECT_EQ(SCR_gst_Context.u32_Depth, 0u);
}

// The benchmark's programs (bench/script_vm_bench, with smaller counts): an
// integer loop, recursive Fibonacci, float arithmetic, filling and summing a
// member array, and calls of a two-argument procedure. Each runs through the
// interpreter, whose common nodes run inline, and is compared with the same
// program written in C++, the form a compiled script takes.
TEST_F(ScriptExec, TheBenchmarkProgramsGiveTheirCompiledResults) {
  constexpr i32 kN = 1000;
  constexpr i32 kFib = 12;
  constexpr i32 kArray = 40;
  const std::string n = std::to_string(kN);
  const std::string a = std::to_string(kArray);
  const std::string member = "member.at 0 " + std::to_string(4 * kArray) + " " + a;
  SCR_tt_Model_* model = Model();
  SCR_tt_ProcedureList_* procs = Procs(
      model, {{"Fib", "bind 4 0\ndrop\nlocal 0\nint 2\nlt.i\njz @rec\nlocal 0\nret 4\nrec:\nmark\nlocal 0\nsub.ik 1\n"
                      "call \"Fib\"\nmark\nlocal 0\nsub.ik 2\ncall \"Fib\"\nadd.i\nret 4"},
              {"Add", "bind 4 4\nbind 4 0\ndrop\nlocal 0\nlocal 1\nadd.i\nret 4"}});
  for (u32 i = 0; i < 2; ++i) {
    procs->pt_Procs[i].pt_Locals = Locals({0, 0});
    procs->pt_Procs[i].u16_LocalSize = 8;
  }
  SCR* on = Instance(model);
  m_Function = Function("Program", "");
  m_Function->pt_Locals = Locals({0, 0});
  m_Function->u16_LocalSize = 8;

  auto fib = [](auto& self, i32 k) -> i32 { return k < 2 ? k : self(self, k - 1) + self(self, k - 2); };
  auto compiled = [&](int program) -> i32 {
    i32 s = 0;
    f32 x = 0.0f;
    switch (program) {
      case 0:
        for (i32 i = 0; i < kN; ++i) s += i;
        return s;
      case 1: return fib(fib, kFib);
      case 2:
        for (i32 i = 0; i < kN; ++i) x = x * 0.999f + 1.5f;
        return static_cast<i32>(x);
      case 3:
        for (i32 i = 0; i < kArray; ++i) s += i;
        return s;
      default:
        for (i32 i = 0; i < kN; ++i) s += i;
        return s;
    }
  };
  const std::string programs[] = {
      "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + n +
          "\nlt.i\njz @done\nlocal 1\nlocal 0\naddset.i\ninc.local 0\njmp @loop\ndone:\nlocal 1",
      "mark\nint " + std::to_string(kFib) + "\ncall \"Fib\"",
      "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + n +
          "\nlt.i\njz @done\nlocal 1\nlocal 1\nmul.fk 0.999\nadd.fk 1.5\nset\ninc.local 0\njmp @loop\ndone:\n"
          "local 1\nftoi",
      "local 0\nset.k 0\nfill:\nlocal 0\nint " + a + "\nlt.i\njz @sum\nlocal 0\n" + member +
          "\nlocal 0\nset\ninc.local 0\njmp @fill\nsum:\nlocal 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + a +
          "\nlt.i\njz @done\nlocal 1\nlocal 0\n" + member + "\naddset.i\ninc.local 0\njmp @loop\ndone:\nlocal 1",
      "local 0\nset.k 0\nlocal 1\nset.k 0\nloop:\nlocal 0\nint " + n +
          "\nlt.i\njz @done\nlocal 1\nmark\nlocal 1\nlocal 0\ncall \"Add\"\nset\ninc.local 0\njmp @loop\ndone:\n"
          "local 1",
  };
  for (int i = 0; i < 5; ++i) {
    std::vector<u8> top;
    ASSERT_EQ(Eval(programs[i] + "\nret 4", &top, 4, on), 2u) << i;
    i32 v = 0;
    std::memcpy(&v, top.data(), 4);
    EXPECT_EQ(v, compiled(i)) << "program " << i;
  }
}

}  // namespace
