// Apply passes: the order of the rank walk (fathers and link leaders pulled
// forward, each object once per frame, rank changes, objects added during
// the walk), parity, the apply-always walk, the apply test with sectors and
// pauses, and the fixed-step extra passes.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "base/timer/tim_frame_timer.h"
#include "engine_test_support.h"
#include "world/wor_world.h"

namespace {

using enginetest::EngineTest;
using enginetest::Joined;
using enginetest::Log;
using enginetest::RecordingMdf;

// One object of a set-up: its name (one letter, also its modifier's log
// entry), its apply rank, its father and link leader (letters, 0 = none), a
// second rank list it also sits in (0xFF = none) and extra status bits.
struct ObjSetup {
  char c_Name;
  u8 u8_Rank;
  char c_Father;
  char c_Leader;
  u8 u8_AlsoRank;
  u32 u32_Status;
};

struct ApplyCase {
  const char* pz_What;
  std::vector<ObjSetup> o_Objects;
  const char* pz_Expected;
};

constexpr u8 kNone = 0xFF;

class ApplyOrder : public EngineTest {
 protected:
  std::string Run(const ApplyCase& c) {
    std::map<char, OBJ*> objects;
    for (const ObjSetup& s : c.o_Objects) {
      objects[s.c_Name] = NewObject(std::string(1, s.c_Name), s.u8_Rank);
      objects[s.c_Name]->mu32_Status |= s.u32_Status;
      if (s.u8_AlsoRank != kNone) mpo_Engine->mast_ApplyLists[s.u8_AlsoRank].x_Add4(objects[s.c_Name]);
    }
    std::map<char, GRP*> groups;
    for (const ObjSetup& s : c.o_Objects) {
      OBJ* o = objects[s.c_Name];
      if (s.c_Father != 0) SetFather(o, objects[s.c_Father]);
      if (s.c_Leader != 0) {
        if (!groups[s.c_Leader]) groups[s.c_Leader] = NewGroup(objects[s.c_Leader]);
        o->mpo_Group = groups[s.c_Leader];
      }
    }
    mpo_Engine->Apply();
    return Joined();
  }
};

TEST_F(ApplyOrder, RanksFathersLeadersAndSingleApply) {
  const u32 paused = OBJ_kStatusPaused0;
  const u32 forced = OBJ_kStatusForcedApply;
  // Parity bit equal to the engine's parity (0): counts as applied already.
  const u32 applied = 0;
  const u32 notApplied = OBJ_kStatusApplyParity;
  const std::vector<ApplyCase> cases = {
      {"ranks in order, list order inside a rank",
       {{'A', 5, 0, 0, kNone, notApplied}, {'B', 1, 0, 0, kNone, notApplied}, {'C', 5, 0, 0, kNone, notApplied}},
       "BAC"},
      {"a father at a later rank is applied first and skipped later",
       {{'C', 10, 'F', 0, kNone, notApplied}, {'F', 20, 0, 0, kNone, notApplied}},
       "FC"},
      {"fathers are followed up the hierarchy",
       {{'C', 1, 'F', 0, kNone, notApplied}, {'F', 2, 'G', 0, kNone, notApplied}, {'G', 3, 0, 0, kNone, notApplied}},
       "GFC"},
      {"the link leader is applied first, also when it leads itself",
       {{'C', 10, 0, 'L', kNone, notApplied}, {'L', 30, 0, 'L', kNone, notApplied}},
       "LC"},
      {"a father in another link group is not pulled forward",
       {{'L', 0, 0, 'L', kNone, notApplied}, {'C', 10, 'F', 'L', kNone, notApplied},
        {'F', 20, 0, 0, kNone, notApplied}},
       "LCF"},
      {"an object in two rank lists is applied once",
       {{'A', 3, 0, 0, 7, notApplied}, {'B', 5, 0, 0, kNone, notApplied}},
       "AB"},
      {"a paused object counts as applied but does not run",
       {{'P', 1, 0, 0, kNone, notApplied | paused}, {'A', 2, 0, 0, kNone, notApplied}},
       "A"},
      {"an object applied this frame is skipped unless forced",
       {{'A', 1, 0, 0, kNone, applied}, {'B', 2, 0, 0, kNone, applied | forced}},
       "B"},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.pz_What);
    TearDown();
    SetUp();
    EXPECT_EQ(Run(c), c.pz_Expected);
    EXPECT_EQ(mpo_Engine->mu32_ApplyParity, 1u);
    // Every object now counts as applied: parity bit = the old parity (0),
    // forced bit cleared.
    for (u32 r = 0; r < ViD_kRankCount; ++r)
      for (u32 i = 0; i < mpo_Engine->mast_ApplyLists[r].u32_GetCount(); ++i) {
        const OBJ* o = static_cast<OBJ*>(mpo_Engine->mast_ApplyLists[r].p_GetPointerAt(i));
        EXPECT_EQ(o->mu32_Status & (OBJ_kStatusApplyParity | OBJ_kStatusForcedApply), 0u);
      }
  }
}

TEST_F(ApplyOrder, ParityFlipsSoEveryFrameAppliesEachObjectOnce) {
  NewObject("A", 2);
  NewObject("B", 0);
  for (int frame = 0; frame < 3; ++frame) mpo_Engine->Apply();
  // Objects start with parity bit 0 = engine parity 0: applied already in
  // frame 1; frames 2 and 3 apply each once.
  EXPECT_EQ(Joined(), "BABA");
  EXPECT_EQ(mpo_Engine->mu32_ApplyParity, 1u);
}

// An apply that moves its object from rank 4 to rank 9.
void MoveToRank9(RecordingMdf* m) {
  ViD* e = ViD_gpo_Engine;
  OBJ* o = static_cast<OBJ*>(m->mpo_Owner);
  e->ResetApplyAble(o, e->u32_SearchApplyAbleObject(o, o->mu8_ApplyPrio));
  o->mu8_ApplyPrio = 9;
  e->SetApplyAble(o);
}

// An apply that lists a new object in its own rank.
void AddToMyRank(RecordingMdf* m) { ViD_gpo_Engine->SetApplyAble(static_cast<OBJ*>(m->mp_User)); }

TEST_F(ApplyOrder, RankChangesAndObjectsAddedDuringTheWalk) {
  OBJ* a = NewObject("A", 4);
  OBJ* b = NewObject("B", 4);
  NewObject("C", 4);
  for (OBJ* o : {a, b}) o->mu32_Status |= OBJ_kStatusApplyParity;
  static_cast<OBJ*>(mpo_Engine->mast_ApplyLists[4].p_GetPointerAt(2))->mu32_Status |= OBJ_kStatusApplyParity;
  ModifierOf(a)->mpfn_Action = MoveToRank9;
  // A leaves rank 4 and C moves into its place: C is examined next.
  mpo_Engine->Apply();
  EXPECT_EQ(Joined(), "ACB");
  EXPECT_EQ(mpo_Engine->mast_ApplyLists[9].u32_GetCount(), 1u);

  Log().clear();
  ModifierOf(a)->mpfn_Action = nullptr;
  OBJ* late = new OBJ;
  late->mu32_Control = OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
  late->mu32_Status = mpo_Engine->mu32_ApplyParity != 0 ? 0 : OBJ_kStatusApplyParity;  // needs apply
  late->mu8_ApplyPrio = 4;
  late->b_AddModifier(NewModifier("D", late));
  ModifierOf(b)->mpfn_Action = AddToMyRank;
  ModifierOf(b)->mp_User = late;
  mpo_Engine->Apply();
  EXPECT_EQ(Joined(), "CBA");  // D was appended to rank 4 during the walk
  ModifierOf(b)->mpfn_Action = nullptr;
  Log().clear();
  late->mu32_Status |= OBJ_kStatusForcedApply;  // still due: the next walk visits it
  mpo_Engine->Apply();
  EXPECT_NE(Joined().find('D'), std::string::npos);
}

TEST_F(ApplyOrder, ApplyAlwaysWalkUsesItsOwnListsBitsAndParity) {
  OBJ* a = NewObject("A", 1);
  a->mu32_Status = OBJ_kStatusApplyAlwaysParity;  // needs apply-always, counts as applied for apply
  a->mu8_ApplyAlwaysPrio = 3;
  mpo_Engine->SetApplyAlwaysAble(a);
  WOR world;
  world.b_AddModifier(NewModifier("W"));
  mpo_Engine->b_AddWorld(&world);
  mpo_Engine->Apply();
  mpo_Engine->ApplyAlways();
  EXPECT_EQ(Joined(), "W~A~W");
  EXPECT_EQ(mpo_Engine->mu32_ApplyAlwaysParity, 1u);
  EXPECT_EQ(a->mu32_Status & OBJ_kStatusApplyAlwaysParity, 0u);
  ForgetWorlds();
}

TEST_F(EngineTest, ObjectMayApplyByPauseSectorsAndApplyBit) {
  WOR_tt_OneSector active{1, 0}, idle{0, 0}, hidden{2, 1};
  mpo_Engine->mapst_Sectors[3] = &active;
  mpo_Engine->mapst_Sectors[4] = &idle;
  mpo_Engine->mapst_Sectors[5] = &hidden;
  OBJ* o = NewObject("A", 0);
  o->mu32_Control &= ~OBJ_kControlIgnoreSectors;

  o->mau16_Sectors[0] = 4;
  o->mau16_Sectors[1] = 5;
  EXPECT_EQ(mpo_Engine->b_OBJCanApply(o), 0u);
  EXPECT_NE(o->mu32_Status & OBJ_kStatusOutOfSectors, 0u);  // told it left
  // The cached answer holds until the sector stamp changes.
  o->mau16_Sectors[2] = 3;
  EXPECT_EQ(mpo_Engine->b_OBJCanApply(o), 0u);
  ++mpo_Engine->mu32_SectoStamp;
  EXPECT_EQ(mpo_Engine->b_OBJCanApply(o), 1u);
  EXPECT_EQ(o->mu32_Status & OBJ_kStatusOutOfSectors, 0u);  // told it is back
  // In an active sector the apply-enabled bit decides.
  o->mu32_Control &= ~OBJ_kControlApplyEnabled;
  EXPECT_EQ(mpo_Engine->b_OBJCanApply(o), 0u);
  o->mu32_Control |= OBJ_kControlApplyEnabled;
  // Sector numbers past the table are not looked up.
  o->mau16_Sectors[2] = 700;
  ++mpo_Engine->mu32_SectoStamp;
  EXPECT_EQ(mpo_Engine->b_OBJCanApply(o), 0u);

  OBJ* free = NewObject("B", 0);
  EXPECT_EQ(mpo_Engine->b_OBJCanApply(free), 1u);
  for (u32 bit : {OBJ_kStatusBlocked, OBJ_kStatusPaused0, OBJ_kStatusPaused1}) {
    free->mu32_Status = bit;
    EXPECT_EQ(mpo_Engine->b_OBJCanApply(free), 0u) << bit;
  }
}

// ---- Fixed-step extra passes.

struct PassLog {
  std::vector<std::string> events;
  std::vector<f32> times;
};
PassLog g_Pass;

void OnPassCallback(ViD_tt_EngCallback_* record, void*) {
  g_Pass.events.push_back(record->u32_Type == 0x1FFFF ? "before" : "after");
}

class TimedMdf : public MDF {
 public:
  void Apply() override {
    g_Pass.events.push_back("apply");
    g_Pass.times.push_back(TIM_gf_DT);
  }
};

struct PassCase {
  f32 f32_Step;
  u32 u32_MaxSteps;
  f32 f32_Carried;
  std::vector<f32> o_Frames;
  u32 u32_Passes;
  f32 f32_CarriedAfter;
};

TEST_F(EngineTest, ExtraPassesRunFixedStepsAndCarryTheRest) {
  const std::vector<PassCase> cases = {
      {0.0f, 4, 0.0f, {1.0f / 30}, 1, 0.0f},                             // no step: one pass of the frame time
      {1.0f / 60, 4, 0.0f, {1.0f / 30}, 2, 0.0f},                        // two steps in a 1/30 s frame
      {0.01f, 4, 0.0f, {0.1f}, 4, 0.0f},                                 // the step limit ends the frame
      {0.015625f, 0, 0.0f, {0.125f}, 8, 0.0f},                           // a limit of 0: time alone decides
      {1.0f / 60, 4, 0.0f, {1.0f / 90, 1.0f / 90, 1.0f / 90}, 2, 0.0f},  // two frames out of three
      {0.01f, 4, 0.02f, {0.0f}, 1, 0.0f},                                // no frame time: one pass, nothing carried
      {0.01f, 4, 0.005f, {0.0f}, 0, 0.005f},                             // less than a step carried: no pass
  };
  const f32 savedDT = TIM_gf_DT;
  for (const PassCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.f32_Step << " carried " << c.f32_Carried);
    g_Pass = {};
    mpo_Engine->mf32_ApplyPassDT = c.f32_Step;
    mpo_Engine->mu32_ApplyPassMaxSteps = c.u32_MaxSteps;
    mpo_Engine->mf32_ApplyPassCarried = c.f32_Carried;
    auto* m = new TimedMdf;
    m->mu32_Control |= MDF_kControlExtraPass;
    m->u32_AddCallback(OnPassCallback, 0x1FFFF, 0, 0, 0, 0, 0);
    m->u32_AddCallback(OnPassCallback, 0x2FFFF, 0, 0, 0, 0, 0);
    for (f32 frame : c.o_Frames) {
      TIM_gf_DT = frame;
      mpo_Engine->ModifierApply(m, nullptr);  // collected, not applied
      EXPECT_EQ(mpo_Engine->mst_ApplyPassList.u32_GetCount(), 1u);
      mpo_Engine->ApplyOnePass(&mpo_Engine->mst_ApplyPassList);
      EXPECT_EQ(mpo_Engine->mst_ApplyPassList.u32_GetCount(), 0u);
      EXPECT_EQ(TIM_gf_DT, frame);
    }
    EXPECT_EQ(g_Pass.times.size(), c.u32_Passes);
    const f32 step = c.f32_Step >= 0.0001f ? c.f32_Step : c.o_Frames[0];
    for (f32 t : g_Pass.times) EXPECT_EQ(t, step);
    for (size_t i = 0; i < g_Pass.events.size(); i += 3) {
      EXPECT_EQ(g_Pass.events[i], "before");
      EXPECT_EQ(g_Pass.events[i + 1], "apply");
      EXPECT_EQ(g_Pass.events[i + 2], "after");
    }
    EXPECT_NEAR(mpo_Engine->mf32_ApplyPassCarried, c.f32_CarriedAfter, 1e-6);
    m->DelAllCallback();
    delete m;
  }
  TIM_gf_DT = savedDT;
}

// A modifier whose first extra pass lists a second one.
class ListingMdf : public MDF {
 public:
  MDF* mpo_Next = nullptr;
  void Apply() override {
    g_Pass.events.push_back("first");
    if (mpo_Next != nullptr) ViD_gpo_Engine->AddModifierToApplyPass(mpo_Next);
    mpo_Next = nullptr;
  }
};

class SecondMdf : public MDF {
 public:
  void Apply() override { g_Pass.events.push_back("second"); }
};

TEST_F(EngineTest, AModifierListedDuringAPassRunsFromTheNextPass) {
  g_Pass = {};
  auto* first = new ListingMdf;
  auto* second = new SecondMdf;
  first->mpo_Next = second;
  mpo_Engine->mf32_ApplyPassDT = 0.015625f;
  mpo_Engine->mu32_ApplyPassMaxSteps = 4;
  mpo_Engine->mf32_ApplyPassCarried = 0.0f;
  mpo_Engine->AddModifierToApplyPass(first);
  const f32 savedDT = TIM_gf_DT;
  TIM_gf_DT = 0.03125f;  // two passes
  mpo_Engine->ApplyOnePass(&mpo_Engine->mst_ApplyPassList);
  TIM_gf_DT = savedDT;
  EXPECT_EQ(g_Pass.events, (std::vector<std::string>{"first", "first", "second"}));
  EXPECT_EQ(mpo_Engine->mst_ApplyPassList.u32_GetCount(), 0u);
  delete first;
  delete second;
}

TEST_F(EngineTest, ExtraPassSkipsTheAfterCallbackOfAnInactiveModifier) {
  g_Pass = {};
  auto* m = new TimedMdf;
  m->mu32_Control = MDF_kControlExtraPass;  // not active (no 0x2)
  m->u32_AddCallback(OnPassCallback, 0x1FFFF, 0, 0, 0, 0, 0);
  m->u32_AddCallback(OnPassCallback, 0x2FFFF, 0, 0, 0, 0, 0);
  mpo_Engine->AddModifierToApplyPass(m);
  TIM_gf_DT = 0.02f;
  mpo_Engine->ApplyOnePass(&mpo_Engine->mst_ApplyPassList);
  TIM_gf_DT = 0.0f;
  EXPECT_EQ(g_Pass.events, (std::vector<std::string>{"before", "apply"}));
  m->DelAllCallback();
  delete m;
}

}  // namespace
