// The frame: the order of one frame's calls seen through recording
// neighbours, where requests made during a frame take effect (reinit, init
// calls, pause and unpause), the previous-matrix copy, deferred destruction,
// the object part of a reinitialisation and the pause operations.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "debug/str_debug_strings.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "engine_test_support.h"
#include "frame_recording.h"
#include "input/io_input.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/collision/cob_collision.h"
#include "online/onl_session.h"
#include "platform/sys/clock.h"
#include "script/scr_module.h"
#include "sound/slib_sound.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_interface.h"
#include "visual/k3d_display.h"
#include "engine/records/k3d_render_params.h"
#include "world/obj_object.h"

namespace {

using enginetest::EngineTest;
using enginetest::Log;
using enginetest::RecordingMdf;

// The recording neighbours (frame_recording.h) and the test's own doubles
// record only while a frame test runs.
bool g_Recording = false;
u64 g_Clock = 0;
// Entries recorded while the in-frame flag, and while the in-apply flag, was
// raised.
std::vector<std::string> g_InFrame;
std::vector<std::string> g_InApply;

void Rec(const std::string& entry) {
  if (!g_Recording) return;
  Log().push_back(entry);
  if (ViD_gpo_Engine != nullptr && ViD_gpo_Engine->mu32_InFrame != 0) g_InFrame.push_back(entry);
  if (ViD_gu32_InApply != 0) g_InApply.push_back(entry);
}

std::string Fmt(const char* format, double a, double b = 0, double c = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string Hex(const char* format, u32 a, u32 b = 0, u32 c = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string Joined(const std::vector<std::string>& entries) {
  std::string s;
  for (const std::string& e : entries) s += (s.empty() ? "" : " ") + e;
  return s;
}

// The frame timer reads the counter once as a frame begins and once as it
// ends (the first frame after a reset reads it twice as it begins).
u64 RecordingCounter() {
  Rec(TIM_gu32_FrameDepth != 0 ? "tim.begin" : "tim.end");
  return g_Clock += 20000000;  // 20 ms per reading
}

}  // namespace

namespace {

class RecordingDisplay : public K3D_S {
 public:
  void BeforeEngine() override { Rec("k3d.beforeEngine"); }
  void BeforeApplyAlways() override { Rec("k3d.beforeApplyAlways"); }
  u32 b_PrepareFrame(u32 windowIndex) override {
    Rec(Fmt("k3d.beginFrame(%g)", windowIndex));
    return mb_Accept;
  }
  void Render_BeginScene() override { Rec("k3d.beginScene"); }
  void Render_EndScene() override { Rec("k3d.endScene"); }
  void Render_Flip() override { Rec("k3d.present"); }
  void Clear(u32 flags, u32 colour) override { Rec(Hex("k3d.clear(%#x,%#x)", flags, colour)); }
  void Reinit() override { Rec("k3d.reinit"); }
  u32 mb_Accept = 1;
};

class RecordingSound : public SLib {
 public:
  u32 b_InitDevice(wnd::Window*) override { return 1; }
  void ApplyMaxStream() override {}
  void BeginFrame(u32 state) override { Rec(Fmt("snd.begin(%g)", state)); }
  void Command(u32 code, u32 value) override { Rec(Fmt("snd.pause(%g,%g)", code, value)); }
  void ReinitEngine() override { Rec("snd.reinit"); }
  void OneFrame(u32 state) override { Rec(Fmt("snd.update(%g)", state)); }
};

class RecordingEngine : public ViD_S {
 public:
  void Lock() override {
    Rec("lock");
    ViD_S::Lock();
  }
  void Unlock() override {
    Rec("unlock");
    ViD_S::Unlock();
  }
};

// A modifier that refuses to let its dying owner be freed, and logs its
// reinitialisation and init calls.
class HoldingMdf : public RecordingMdf {
 public:
  using RecordingMdf::RecordingMdf;
  u32 CanBeReallyDestroyed() override { return mb_Refuse ? 0u : 1u; }
  void Reinit() override { Log().push_back("reinit:" + ms_Name); }
  void AddInitCallCallbacks() override { Log().push_back("initcall:" + ms_Name); }
  u32 mb_Refuse = 0;
};

void LogCallback(ViD_tt_EngCallback_* record, void*) { Rec("cb" + std::to_string(record->au32_Params[0])); }

void LogInitCall(ViD_tt_EngCallback_* record, void*) { Rec(Hex("init(%#x)", record->au32_Params[0])); }

bool Contains(const std::vector<std::string>& log, const std::string& entry) {
  for (const std::string& e : log)
    if (e == entry) return true;
  return false;
}

// True when `entries` appear in the log in that order (others may lie
// between).
bool InOrder(const std::vector<std::string>& log, const std::vector<std::string>& entries) {
  size_t next = 0;
  for (const std::string& e : log)
    if (next < entries.size() && e == entries[next]) ++next;
  return next == entries.size();
}

constexpr u32 kClearColour = 0x123456;

class Frame : public EngineTest {
 protected:
  ViD_S* NewEngine() override { return new RecordingEngine; }

  void SetUp() override {
    EngineTest::SetUp();
    mpo_SavedDisplay = K3D_gpo_Display;
    mpo_SavedSound = SLib_gpo_Main;
    K3D_gpo_Display = &mo_Display;
    SLib_gpo_Main = &mo_Sound;
    mst_Params.u32_Color1 = kClearColour;
    mpo_Engine->mpst_DefaultRenderParams = &mst_Params;
    mpo_Engine->mf32_TimeScale = 2.0f;

    mpfn_SavedCounter = sys::SetPerformanceCounterSource(RecordingCounter);
    TIM_InitFrequency();
    TIM_gu32_FrameDepth = 0;
    TIM_gu32_FirstFrame = 0;
    TIM_gf_NextDT = 0.02f;
    TIM_gf_Factor = 1.0f;
    TIM_gf_MaxDT = 0.02f;  // every measured frame publishes 0.02 s

    framerec::gu32_SessionActive = 0;
    framerec::gu32_LoadRunning = 0;
    g_InFrame.clear();
    g_InApply.clear();
    g_Recording = true;
    framerec::gpfn_Recorder = &Rec;
  }

  void TearDown() override {
    g_Recording = false;
    framerec::gpfn_Recorder = nullptr;
    sys::SetPerformanceCounterSource(mpfn_SavedCounter);
    TIM_gf_MaxDT = 0.05f;
    K3D_gpo_Display = mpo_SavedDisplay;
    SLib_gpo_Main = mpo_SavedSound;
    mpo_Engine->mpst_DefaultRenderParams = nullptr;
    EngineTest::TearDown();
  }

  // An object of the all-objects list, in its apply and apply-always lists,
  // carrying one logging modifier named `name`; not applied yet this frame
  // (its parity bits differ from the engine's, which start at 0).
  OBJ* Listed(const std::string& name) {
    OBJ* o = new OBJ;
    o->mu32_Control = OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
    o->mu32_Status = OBJ_kStatusApplyParity | OBJ_kStatusApplyAlwaysParity;
    o->mu8_ApplyPrio = 0;
    o->mu8_ApplyAlwaysPrio = 0;
    auto* m = new HoldingMdf(name);
    m->mpo_Owner = o;
    mo_Modifiers.push_back(m);
    o->b_AddModifier(m);
    mpo_Engine->mst_OBJList.x_Add4(o);
    mpo_Engine->SetApplyAble(o);
    mpo_Engine->SetApplyAlwaysAble(o);
    return o;
  }
  HoldingMdf* Mdf(OBJ* o) const { return static_cast<HoldingMdf*>(o->po_ModifierGetAt(0)); }

  bool b_Listed(OBJ* o) const { return mpo_Engine->mst_OBJList.u32_Search(&o) != kTOO_BadIndex; }

  RecordingDisplay mo_Display;
  RecordingSound mo_Sound;
  K3D_tt_RenderParams mst_Params;
  K3D_S* mpo_SavedDisplay = nullptr;
  SLib* mpo_SavedSound = nullptr;
  sys::CounterSource mpfn_SavedCounter = nullptr;
};

TEST_F(Frame, CallsItsNeighboursInOrder) {
  framerec::gu32_SessionActive = 1;
  OBJ* a = Listed("A");
  RecordingMdf* pass = NewModifier("P", a);
  pass->mu32_Control |= MDF_kControlExtraPass;
  a->b_AddModifier(pass);
  MDF* owner = Mdf(a);
  for (u32 type : {1u, 2u, 3u, 4u}) mpo_Engine->u32_AddCallback(owner, type, LogCallback, type, type, 0, 0, 0, 0);

  mpo_Engine->OneFrame();

  EXPECT_EQ(Joined(Log()),
            "input tim.begin onl snp nav txt k3d.beforeEngine snd.begin(1) scr.com cb2 A snf P cb3 cb4 cb1 eve "
            "ui(0.04) snd.update(1) k3d.beforeApplyAlways ~A ~P k3d.beginFrame(0) k3d.beginScene "
            // The view: its scene cleared to the background colour, then the
            // depth of its 2D layer.
            "k3d.clear(0xb0,0x123456) k3d.clear(0x20,0) k3d.endScene "
            "unlock k3d.present lock str(0.02) loadpost tim.end");
  EXPECT_EQ(Joined(g_InApply), "snp nav txt k3d.beforeEngine snd.begin(1) scr.com cb2 snf cb3 cb4 cb1 eve ui(0.04)");
  EXPECT_EQ(g_InFrame.size(), Log().size() - 5);  // all but input and the modifiers' A, P, ~A, ~P
  EXPECT_FALSE(Contains(g_InFrame, "input"));
  EXPECT_EQ(mpo_Engine->mu32_InFrame, 0u);
  EXPECT_EQ(ViD_gu32_InApply, 0u);

  // No session: no online update. A display that refuses the frame: nothing
  // drawn, and the engine mutex is not handed over.
  framerec::gu32_SessionActive = 0;
  mo_Display.mb_Accept = 0;
  Log().clear();
  mpo_Engine->OneFrame();
  EXPECT_EQ(Joined(Log()),
            "input tim.begin snp nav txt k3d.beforeEngine snd.begin(1) scr.com cb2 A snf P cb4 cb1 eve ui(0.04) "
            "snd.update(1) k3d.beforeApplyAlways ~A ~P k3d.beginFrame(0) str(0.02) loadpost tim.end");
}

// ---- Requests that skip the render of the frame that carries them out.

struct SkipCase {
  const char* pz_What;
  void (*pfn_Setup)(ViD* engine, OBJ* object);
  u32 b_Skips;
  std::vector<std::string> o_InOrder;  // entries the frame shows in this order
  const char* pz_Absent;               // an entry it must not show
};

class SkipRender : public Frame, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipRender, RequestTakesEffectInTheNextFrameOnly) {
  const SkipCase& c = GetParam();
  OBJ* a = Listed("A");
  Mdf(a)->u32_AddCallback(LogInitCall, 0x1BFFFF, 0x1BFFFF, 0, 0, 0, 0);
  Mdf(a)->u32_AddCallback(LogInitCall, 0x1CFFFF, 0x1CFFFF, 0, 0, 0, 0);
  c.pfn_Setup(mpo_Engine, a);

  mpo_Engine->OneFrame();
  EXPECT_TRUE(InOrder(Log(), c.o_InOrder)) << Joined(Log());
  EXPECT_FALSE(Contains(Log(), c.pz_Absent)) << Joined(Log());
  // (A reinitialisation restarts the frame timer, so the frame time varies.)
  const std::vector<std::string> cleared = {"snd.update(1)", Hex("k3d.clear(%#x,%#x)", 0x10, kClearColour),
                                            "loadpost"};
  EXPECT_EQ(InOrder(Log(), cleared), c.b_Skips == 1) << Joined(Log());
  EXPECT_EQ(Contains(Log(), "k3d.present"), c.b_Skips == 0);
  EXPECT_EQ(mpo_Engine->mu32_ReinitRequest, 0u);
  EXPECT_EQ(mpo_Engine->mu32_InitCallRequestA, 0u);
  EXPECT_EQ(mpo_Engine->mu32_InitCallRequestB, 0u);

  // The request is spent: the next frame renders and repeats nothing.
  Log().clear();
  mpo_Engine->OneFrame();
  EXPECT_TRUE(InOrder(Log(), {"snd.update(1)", "k3d.beginFrame(0)", "k3d.present", "loadpost"})) << Joined(Log());
  for (const char* once : {"io.reinit", "init(0x1bffff)", "init(0x1cffff)", "cancel(0)"})
    EXPECT_FALSE(Contains(Log(), once)) << once;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SkipRender,
    ::testing::Values(
        SkipCase{"reinit at the start of the frame",
                 [](ViD* e, OBJ*) { e->mu32_ReinitRequest = 1; },
                 1,
                 {"input", "io.reinit", "snd.reinit", "k3d.reinit", "tim.begin"},
                 "cancel(0)"},
        SkipCase{"reinit dropped while a load that may not be cancelled runs",
                 [](ViD* e, OBJ*) {
                   e->mu32_ReinitRequest = 1;
                   framerec::gu32_LoadRunning = 1;
                 },
                 1,
                 {"input", "tim.begin"},
                 "io.reinit"},
        SkipCase{"reinit cancels a load when allowed",
                 [](ViD* e, OBJ*) {
                   e->mu32_ReinitRequest = 1;
                   e->mu32_LoadCancel = 1;
                   framerec::gu32_LoadRunning = 1;
                 },
                 1,
                 {"input", "cancel(0)", "io.reinit", "tim.begin"},
                 ""},
        SkipCase{"init call A after the script links",
                 [](ViD* e, OBJ*) { e->mu32_InitCallRequestA = 1; },
                 1,
                 {"scr.com", "init(0x1bffff)", "A"},
                 "init(0x1cffff)"},
        SkipCase{"init call B renders",
                 [](ViD* e, OBJ*) { e->mu32_InitCallRequestB = 1; },
                 0,
                 {"scr.com", "init(0x1cffff)", "A"},
                 "init(0x1bffff)"},
        SkipCase{"both init calls, A first",
                 [](ViD* e, OBJ*) { e->mu32_InitCallRequestA = e->mu32_InitCallRequestB = 1; },
                 1,
                 {"scr.com", "init(0x1bffff)", "init(0x1cffff)", "A"},
                 ""}),
    [](const ::testing::TestParamInfo<SkipCase>& c) { return "Case" + std::to_string(c.index); });

// ---- Pause and unpause requests, carried out at the end of the frame.

struct PauseCase {
  const char* pz_What;
  i32 i32_Pause;    // request: mode + 1
  i32 i32_UnPause;  // request: mode + 1
  u32 u32_Control;
  u32 u32_Status;
  u32 u32_Expected;  // status bits 0x300000 after the frame
  const char* pz_Sound;
  u32 u32_DisplayPause;
};

class PauseRequests : public Frame, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseRequests, CarriedOutAtFrameEnd) {
  const PauseCase& c = GetParam();
  OBJ* a = Listed("A");
  a->mu32_Control |= c.u32_Control;
  a->mu32_Status |= c.u32_Status;
  mo_Display.mu32_Pause = c.i32_Pause != 0 ? 0 : 1;
  mpo_Engine->mi32_PauseRequest = c.i32_Pause;
  mpo_Engine->mi32_UnPauseRequest = c.i32_UnPause;

  mpo_Engine->OneFrame();
  EXPECT_EQ(a->mu32_Status & (OBJ_kStatusPaused0 | OBJ_kStatusPaused1), c.u32_Expected);
  std::vector<std::string> sound;
  for (const std::string& e : Log())
    if (e.rfind("snd.pause", 0) == 0) sound.push_back(e);
  EXPECT_EQ(Joined(sound), c.pz_Sound);
  std::vector<std::string> order = {"A", "loadpost"};
  order.insert(order.end(), sound.begin(), sound.end());
  order.push_back("tim.end");
  // The object still applied in this frame when it was not paused before.
  if (c.u32_Status == 0) {
    EXPECT_TRUE(InOrder(Log(), order)) << Joined(Log());
  }
  EXPECT_EQ(mo_Display.mu32_Pause, c.u32_DisplayPause);
  EXPECT_EQ(mpo_Engine->mi32_PauseRequest, 0);
  EXPECT_EQ(mpo_Engine->mi32_UnPauseRequest, 0);
}

constexpr u32 kBoth = OBJ_kStatusPaused0 | OBJ_kStatusPaused1;

INSTANTIATE_TEST_SUITE_P(
    Requests, PauseRequests,
    ::testing::Values(
        PauseCase{"pause mode 1", 2, 0, 0, 0, OBJ_kStatusPaused1, "snd.pause(2,0)", 1},
        PauseCase{"mode 1 spares control 0x8000", 2, 0, OBJ_kControlNoPause1, 0, 0, "snd.pause(2,0)", 1},
        PauseCase{"mode 1 ignores control 0x4000", 2, 0, OBJ_kControlNoPause0, 0, OBJ_kStatusPaused1,
                  "snd.pause(2,0)", 1},
        PauseCase{"pause mode 0", 1, 0, 0, 0, OBJ_kStatusPaused0, "snd.pause(0,0)", 1},
        PauseCase{"mode 0 spares control 0x4000", 1, 0, OBJ_kControlNoPause0, 0, 0, "snd.pause(0,0)", 1},
        PauseCase{"unpause mode 0 keeps 0x200000", 0, 1, 0, kBoth, OBJ_kStatusPaused1, "snd.pause(1,0)", 0},
        PauseCase{"unpause mode 1 keeps 0x100000", 0, 2, 0, kBoth, OBJ_kStatusPaused0, "snd.pause(3,0)", 0},
        PauseCase{"pause then unpause in one frame", 2, 2, 0, 0, 0, "snd.pause(2,0) snd.pause(3,0)", 0}),
    [](const ::testing::TestParamInfo<PauseCase>& c) { return "Case" + std::to_string(c.index); });

TEST_F(Frame, PauseAllBlocksEveryObjectButTheKeptOne) {
  OBJ* a = Listed("A");
  OBJ* b = Listed("B");
  mpo_Engine->mst_OBJList.x_Add4(nullptr);  // empty slots are skipped
  mpo_Engine->PauseAll(nullptr, 1);
  EXPECT_NE(a->mu32_Status & OBJ_kStatusBlocked, 0u);
  EXPECT_NE(b->mu32_Status & OBJ_kStatusBlocked, 0u);
  mpo_Engine->UnPauseAll();
  EXPECT_EQ((a->mu32_Status | b->mu32_Status) & OBJ_kStatusBlocked, 0u);
  mpo_Engine->PauseAll(b, 0);
  EXPECT_NE(a->mu32_Status & OBJ_kStatusBlocked, 0u);
  EXPECT_EQ(b->mu32_Status & OBJ_kStatusBlocked, 0u);
  EXPECT_EQ(Joined(Log()), "snd.pause(4,0) snd.pause(5,0)");

  // A blocked object is not applied.
  Log().clear();
  mpo_Engine->OneFrame();
  EXPECT_FALSE(Contains(Log(), "A"));
  EXPECT_TRUE(Contains(Log(), "B"));
}

// ---- End-of-frame bookkeeping.

MTH_tt_TrMatrix Moved(f32 x) {
  MTH_tt_TrMatrix m{};
  m.t_Translation.x = x;
  return m;
}

TEST_F(Frame, PreviousMatrixCopyHonoursTheSkipBit) {
  // Each object keeps its global matrix and, after it, the previous one.
  auto* blocks = static_cast<MTH_tt_TrMatrix*>(MEM_gpo_Main->p_Alloc(4 * sizeof(MTH_tt_TrMatrix)));
  OBJ* skipping = Listed("S");
  OBJ* stale = Listed("T");
  skipping->mpst_GlobalMatrix = blocks;
  stale->mpst_GlobalMatrix = blocks + 2;
  mpo_Engine->SetOldPosAble(skipping);
  mpo_Engine->SetOldPosAble(stale);
  blocks[0] = Moved(1);
  blocks[1] = Moved(0);
  blocks[2] = Moved(5);
  blocks[3] = Moved(0);
  skipping->mu32_MatrixState |= OBJ_kMatrixSkipOldCopy;
  stale->mu32_Status |= OBJ_kStatusMatrixStale;

  mpo_Engine->OneFrame();
  EXPECT_EQ(blocks[1].t_Translation.x, 0.0f);  // kept one more frame
  EXPECT_EQ(skipping->mu32_MatrixState & OBJ_kMatrixSkipOldCopy, 0u);
  EXPECT_EQ(blocks[3].t_Translation.x, 5.0f);
  EXPECT_EQ(stale->mu32_Status & OBJ_kStatusMatrixStale, 0u);  // validated first

  blocks[0] = Moved(2);
  mpo_Engine->OneFrame();
  EXPECT_EQ(blocks[1].t_Translation.x, 2.0f);
  skipping->mpst_GlobalMatrix = stale->mpst_GlobalMatrix = nullptr;
  MEM_gpo_Main->Free(blocks);
}

TEST_F(Frame, DeferredDestructionWaitsOutDelayAndModifiers) {
  OBJ* refusing = Listed("R");
  Mdf(refusing)->mb_Refuse = 1;
  OBJ* first = Listed("X");
  OBJ* second = Listed("Y");
  OBJ* delayed = Listed("D");
  delayed->mu16_DestroyCountdown = 3;
  TOOarray& dying = mpo_Engine->mast_DestroyList[0];
  for (OBJ* o : {refusing, first, second, delayed}) dying.x_Add4(o);

  // Two destroyable neighbours go in the same frame; the refused one stays.
  mpo_Engine->OneFrame();
  ASSERT_EQ(dying.u32_GetCount(), 2u);
  EXPECT_EQ(dying.p_GetPointerAt(0), refusing);
  EXPECT_EQ(dying.p_GetPointerAt(1), delayed);
  EXPECT_FALSE(b_Listed(first));
  EXPECT_FALSE(b_Listed(second));
  EXPECT_EQ(delayed->mu16_DestroyCountdown, 2u);

  // Delay 3: destroyed at the fourth frame end.
  mpo_Engine->OneFrame();
  mpo_Engine->OneFrame();
  EXPECT_EQ(delayed->mu16_DestroyCountdown, 0u);
  EXPECT_TRUE(b_Listed(delayed));
  mpo_Engine->OneFrame();
  EXPECT_FALSE(b_Listed(delayed));
  ASSERT_EQ(dying.u32_GetCount(), 1u);
  EXPECT_EQ(dying.p_GetPointerAt(0), refusing);
  EXPECT_TRUE(b_Listed(refusing));
  EXPECT_EQ(refusing->mu16_DestroyCountdown, 0u);

  // Once its modifiers agree it goes.
  Mdf(refusing)->mb_Refuse = 0;
  mpo_Engine->OneFrame();
  EXPECT_EQ(dying.u32_GetCount(), 0u);
  EXPECT_FALSE(b_Listed(refusing));
}

// ---- The object part of a reinitialisation.

TEST_F(Frame, ReinitObjSortsObjectsAndFlipsParities) {
  const u32 forced = OBJ_kStatusForcedApply | OBJ_kStatusForcedApplyAlways;
  OBJ* runTime = Listed("R");
  runTime->mu32_Status = OBJ_kStatusDuplicate;
  OBJ* spared = Listed("S");
  spared->mu32_Status = OBJ_kStatusDuplicate | OBJ_kStatusKept | forced | OBJ_kStatusApplyAlwaysParity;
  OBJ* fixed = Listed("T");
  fixed->mu32_Status = OBJ_kStatusStatic | forced;
  OBJ* plain = Listed("N");
  plain->mu32_Status = forced;
  OBJ* linked = Listed("G");
  linked->mu32_Status = OBJ_kStatusDuplicate;
  linked->mpo_Group = NewGroup(plain);
  mpo_Engine->mu32_ApplyParity = 1;
  mpo_Engine->mu32_ApplyAlwaysParity = 0;

  mpo_Engine->ReinitObj();
  EXPECT_FALSE(b_Listed(runTime));
  EXPECT_TRUE(b_Listed(linked));  // not the engine's to handle: left as it is
  EXPECT_EQ(linked->mu32_Status, OBJ_kStatusDuplicate);
  // Spared and static objects only take the engine's parities.
  EXPECT_EQ(spared->mu32_Status, OBJ_kStatusDuplicate | OBJ_kStatusApplyParity);
  EXPECT_EQ(fixed->mu32_Status, OBJ_kStatusStatic | OBJ_kStatusApplyParity);
  EXPECT_EQ(plain->mu32_Status & (forced | OBJ_kStatusApplyParity | OBJ_kStatusApplyAlwaysParity),
            OBJ_kStatusApplyParity);
  EXPECT_EQ(Joined(Log()), "reinit:N initcall:N");
  EXPECT_EQ(mpo_Engine->mu32_ApplyParity, 0u);
  EXPECT_EQ(mpo_Engine->mu32_ApplyAlwaysParity, 1u);
  EXPECT_EQ(mpo_Engine->mst_ReinitPassList.u32_GetCount(), 0u);

  // The next reinitialisation reinitialises the same object again; the
  // spared run-time object was spared once only.
  Log().clear();
  mpo_Engine->ReinitObj();
  EXPECT_EQ(Joined(Log()), "reinit:N initcall:N");
  EXPECT_FALSE(b_Listed(spared));
  EXPECT_EQ(plain->mu32_Status & OBJ_kStatusReinitQueued, 0u);
  EXPECT_EQ(plain->mu32_Status & OBJ_kStatusApplyAlwaysParity, OBJ_kStatusApplyAlwaysParity);
  EXPECT_EQ(mpo_Engine->mu32_ApplyParity, 1u);
  EXPECT_EQ(mpo_Engine->mu32_ApplyAlwaysParity, 0u);
}

}  // namespace
