// Load lists: unthreaded loads (two worlds, reload, refusals), the load-mask
// selection, the statistics table, and threaded loads stepped frame by frame
// through their actions (destruction pace, the end action's wait, cancel,
// worlds kept across the load).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_stream.h"
#include "engine/core/command_line.h"
#include "engine/core/vid_engine.h"
#include "engine/vid_loading_thread.h"
#include "engine/scr_natives_world.h"
#include "visual/k3d_display.h"
#include "world/demo_world.h"
#include "world/wol_world_list.h"
#include "streams/stream_builder.h"
#include "world_load_support.h"

namespace worldtest {
namespace {

constexpr u32 kListA = 0x0D000001;  // worlds 1 and 2
constexpr u32 kListB = 0x0D000002;  // world 3
constexpr u32 kListAB = 0x0D000003;  // worlds 1 and 3
constexpr u32 kListMissing = 0x0D000004;  // world 1 and a key not in the bigfile
constexpr u32 kListCorrupt = 0x0D000005;  // world 1 and a corrupt world
constexpr u32 kListMask = 0x0D000006;  // worlds 1 to 4
constexpr u32 kMaskDB = 0x0E000001;
constexpr u32 kWorld[5] = {0, 0x0A000001, 0x0A000002, 0x0A000003, 0x0A000004};
constexpr u32 kCorruptWorld = 0x0A0000CC;
constexpr u32 kAbsentWorld = 0x0A0000AA;
// Objects of world n: keys kObjectBase + n * 0x1000 + i.
constexpr u32 kObjectBase = 0x0B000000;
// World 1 holds enough objects for three destruction frames.
constexpr u32 kWorldObjects[5] = {0, 120, 2, 3, 1};

class LoadLists : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    ViD_gt_CommandLine.b_LoadMask = 1;
  }
  void TearDown() override {
    if (mpo_Engine->b_LoadList_HasAsync() != 0) mpo_Engine->LoadList_Cancel(0);
    mpo_Engine->DestroyWorld();
    mpo_Engine->mo_LoadMaskDB.Destroy();
    ViD_gt_CommandLine.b_LoadMask = 1;
    LoadTest::TearDown();
  }

  static std::vector<uint8_t> World() {
    rec::Writer w;
    wtool::WriteWorld(w, wtool::WorldValues{});
    return w.take();
  }

  // The bigfile of the fixture's worlds and lists, opened as the engine's
  // project.
  void OpenProject() { OpenAsProject(ProjectEntries(), "project.bf"); }
  void OpenAsProject(const std::vector<bfw::Entry>& entries, const std::string& name) {
    bfw::Writer writer;
    for (const bfw::Entry& e : entries) ASSERT_TRUE(writer.Add(e));
    const std::string path = m_Folder.File(name);
    bigtest::WriteOrFail(writer, path);
    ViD_gpo_Project->Destroy();
    ASSERT_TRUE(ViD_gpo_Project->b_Open(path.c_str(), 0, 0));
    mpo_Engine->mo_LoadMaskDB.Destroy();
    mpo_Engine->mo_LoadMaskDB.mh_Key = kMaskDB;
    mpo_Engine->mo_LoadMaskDB.Create(ViD_gpo_Project);
  }
  std::vector<bfw::Entry> ProjectEntries() {
    std::vector<bfw::Entry> entries;
    for (u32 n = 1; n <= 4; ++n) {
      std::vector<bfw::Ref> objects;
      for (u32 i = 0; i < kWorldObjects[n]; ++i) {
        const u32 key = kObjectBase + n * 0x1000 + i;
        objects.push_back({key, 0, 0});
        entries.push_back(wtool::MakeEntry("o" + std::to_string(key) + ".gao", key, Object({})));
      }
      entries.push_back(wtool::MakeEntry("w" + std::to_string(n) + ".wow", kWorld[n], World(), objects));
    }
    std::vector<uint8_t> truncated = World();
    truncated.resize(truncated.size() / 2);
    entries.push_back(wtool::MakeEntry("bad.wow", kCorruptWorld, truncated));  // cut short
    auto list = [&](const char* name, u32 key, std::vector<u32> worlds) {
      std::vector<bfw::Ref> refs;
      for (u32 w : worlds) refs.push_back({w, 0, 0});
      entries.push_back(wtool::MakeEntry(name, key, {}, refs));
    };
    list("a.wol", kListA, {kWorld[1], kWorld[2]});
    list("b.wol", kListB, {kWorld[3]});
    list("ab.wol", kListAB, {kWorld[1], kWorld[3]});
    list("missing.wol", kListMissing, {kWorld[1], kAbsentWorld});
    list("corrupt.wol", kListCorrupt, {kWorld[1], kCorruptWorld});
    list("mask.wol", kListMask, {kWorld[1], kWorld[2], kWorld[3], kWorld[4]});
    // Worlds 2, 3 and 4 carry the load-mask ids 0, 1 and 5.
    rec::Writer db;
    db.U32(1).U32(3).U32(kWorld[2]).U32(0).U32(kWorld[3]).U32(1).U32(kWorld[4]).U32(5);
    entries.push_back(wtool::MakeEntry("mask.db", kMaskDB, db.take()));
    return entries;
  }

  std::vector<u32> WorldKeys() const {
    std::vector<u32> keys;
    for (u32 i = 0; i < mpo_Engine->u32_GetWorldCount(); ++i) keys.push_back(mpo_Engine->po_GetWorld(i)->mh_Key);
    return keys;
  }
  WOR* FindWorld(u32 key) const {
    for (u32 i = 0; i < mpo_Engine->u32_GetWorldCount(); ++i)
      if (mpo_Engine->po_GetWorld(i)->mh_Key == key) return mpo_Engine->po_GetWorld(i);
    return nullptr;
  }
  u32 LiveDying() const {
    const TOOarray& dying = mpo_Engine->mast_DestroyList[1];
    u32 n = 0;
    for (u32 i = 0; i < dying.u32_GetCount(); ++i) n += dying.p_GetPointerAt(i) != nullptr ? 1 : 0;
    return n;
  }
  bool HasReport(const char* code) const {
    for (const std::string& r : Reports())
      if (r.find(code) != std::string::npos) return true;
    return false;
  }
  // Frames (the engine's per-frame post) until the main thread holds the
  // action (hand-off word 1); false after many frames.
  bool FramesUntil(ViD_tdpfn_LoadAction action) {
    for (u32 frame = 0; frame < 20000; ++frame) {
      if (mpo_Engine->mu32_HandOff.load() == 1 && mpo_Engine->mpfn_LoadAction == action) return true;
      mpo_Engine->LoadList_AsyncPost();
    }
    return false;
  }
};

TEST_F(LoadLists, AnUnthreadedLoadOfTwoWorldsCommitsThemWithTheirObjectsInTheEngineLists) {
  OpenProject();
  ASSERT_EQ(mpo_Engine->b_LoadList(kListA, 0, 0, 0, nullptr, 0), 1u);
  EXPECT_EQ(WorldKeys(), (std::vector<u32>{kWorld[1], kWorld[2]}));
  EXPECT_EQ(mpo_Engine->mpo_CurrentWorld, FindWorld(kWorld[2]));
  EXPECT_EQ(mpo_Engine->u32_OBJGetCount(), kWorldObjects[1] + kWorldObjects[2]);
  for (u32 i = 0; i < mpo_Engine->u32_OBJGetCount(); ++i) {
    const OBJ* o = mpo_Engine->po_OBJGetAt(i);
    EXPECT_NE(o->mu32_Status & OBJ_kStatusInEngineLists, 0u);
    EXPECT_NE(o->mu32_Status & OBJ_kStatusAfterLoadingDone, 0u);
  }
  EXPECT_EQ(mpo_Engine->mh_CurrentListKey, kListA);
  ASSERT_NE(mpo_Engine->mpo_CurrentList, nullptr);
  EXPECT_EQ(K3D::mb_Loading, 0u);
  // The phases, each recorded as it closed: the whole load last.
  std::vector<std::string> names;
  const char* name = nullptr;
  f32 seconds = 0.0f;
  u32 mem1 = 1, mem2 = 1;
  while (mpo_Engine->b_GetLoadStatsItem(name, seconds, mem1, mem2) != 0) {
    names.push_back(name);
    EXPECT_GE(seconds, 0.0f);
    EXPECT_EQ(mem1, 0u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Preload", "CleanBeforeLoading", "wors", "Textures", "Sounds", "Texts",
                                             "Velum_LoadPackages", "all_nothread"}));

  // A second unthreaded load flushes every world, even those it names again.
  ASSERT_EQ(mpo_Engine->b_LoadList(kListAB, 0, 0, 0, nullptr, 0), 1u);
  EXPECT_EQ(WorldKeys(), (std::vector<u32>{kWorld[1], kWorld[3]}));
  EXPECT_EQ(mpo_Engine->u32_OBJGetCount(), kWorldObjects[1] + kWorldObjects[3]);
  EXPECT_EQ(LOA_u32_GetRefCount(FindWorld(kWorld[1])), 1u);  // loaded once, not kept twice
}

TEST_F(LoadLists, AListNamingAMissingWorldIsRefusedAndTheLoadedWorldsStay) {
  OpenProject();
  ASSERT_EQ(mpo_Engine->b_LoadList(kListB, 0, 0, 0, nullptr, 0), 1u);
  WOR* loaded = FindWorld(kWorld[3]);
  for (u32 list : {kListMissing, 0x0D0000FFu}) {
    SCOPED_TRACE(list);
    Reports().clear();
    EXPECT_EQ(mpo_Engine->b_LoadList(list, 0, 0, 0, nullptr, 0), 0u);
    EXPECT_EQ(WorldKeys(), std::vector<u32>{kWorld[3]});
    EXPECT_EQ(FindWorld(kWorld[3]), loaded);
    EXPECT_EQ(mpo_Engine->u32_OBJGetCount(), kWorldObjects[3]);
    EXPECT_TRUE(HasReport(list == kListMissing ? "ERR4202" : "ERR4201")) << (Reports().empty() ? "" : Reports()[0]);
  }
  // A list whose second world is cut short fails with its message before
  // anything is flushed: the worlds loaded before it stay, and its first
  // world is not loaded.
  Reports().clear();
  EXPECT_EQ(mpo_Engine->b_LoadList(kListCorrupt, 0, 0, 0, nullptr, 0), 0u);
  EXPECT_TRUE(HasReport("ERR4204"));
  EXPECT_EQ(WorldKeys(), std::vector<u32>{kWorld[3]});
  EXPECT_EQ(FindWorld(kWorld[3]), loaded);
  EXPECT_EQ(mpo_Engine->u32_OBJGetCount(), kWorldObjects[3]);
  for (u32 key : {kWorld[1], kCorruptWorld}) {
    const LOA_tt_KeyAdr* entry = LOA_pt_KeySearchAddress(key, 0);
    EXPECT_TRUE(entry == nullptr || entry->p_Address == nullptr) << key;
  }
  // The engine is still able to load.
  ASSERT_EQ(mpo_Engine->b_LoadList(kListA, 0, 0, 0, nullptr, 0), 1u);
  EXPECT_EQ(WorldKeys(), (std::vector<u32>{kWorld[1], kWorld[2]}));
}

// The load throttle is 0.0 after every engine reinitialisation, the one
// that ends an unthreaded load among them.
TEST_F(LoadLists, TheThrottleIsZeroAfterEveryReinit) {
  OpenProject();
  mpo_Engine->f32_LoadList_SetThrottle(0.5f);
  ASSERT_EQ(mpo_Engine->b_LoadList(kListB, 0, 0, 0, nullptr, 0), 1u);
  EXPECT_EQ(mpo_Engine->f32_LoadList_SetThrottle(0.75f), 0.0f);
  mpo_Engine->Reinit();
  EXPECT_EQ(mpo_Engine->f32_LoadList_SetThrottle(0.0f), 0.0f);
}

TEST_F(LoadLists, TheMaskSelectsWorldsThatCarryAnId) {
  OpenProject();
  // World 1 has no id, worlds 2, 3 and 4 have ids 0, 1 and 5.
  struct Case {
    const char* what;
    std::vector<u32> mask;
    bool withMask;
    u32 switchOn;
    std::vector<u32> expected;
  };
  const std::vector<Case> cases = {
      {"all ones", {1, 1}, true, 1, {kWorld[1], kWorld[2], kWorld[3], kWorld[4]}},
      {"all zeros: only the world without an id", {0, 0, 0, 0, 0, 0}, true, 1, {kWorld[1]}},
      {"a short mask lets ids beyond it load", {0, 1}, true, 1, {kWorld[1], kWorld[3], kWorld[4]}},
      {"no mask, switch on", {}, false, 1, {kWorld[1], kWorld[2], kWorld[3], kWorld[4]}},
      {"no mask, loadmask:0", {}, false, 0, {kWorld[1]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViD_gt_CommandLine.b_LoadMask = c.switchOn;
    std::vector<u32> mask = c.mask;
    ASSERT_EQ(mpo_Engine->b_LoadList(kListMask, 0, 0, 0, c.withMask ? mask.data() : nullptr,
                                     static_cast<u32>(mask.size())),
              1u);
    EXPECT_EQ(WorldKeys(), c.expected);
  }
}

TEST_F(LoadLists, OnlyTheFirstFifteenPhaseRecordsAreKept) {
  const char* names[16] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7",
                           "p8", "p9", "p10", "p11", "p12", "p13", "p14", "p15"};
  mpo_Engine->LoadList_Init(0, 0, 0, 0, nullptr, 0, WOL::p_Callback_LoadWorldList);
  for (const char* name : names) mpo_Engine->LoadStatsEnd(mpo_Engine->u32_LoadStatsBegin(name));
  mpo_Engine->LoadList_Exit(0);
  const char* name = nullptr;
  f32 seconds = 0.0f;
  u32 mem1 = 0, mem2 = 0;
  for (u32 round = 0; round < 2; ++round) {
    for (u32 i = 0; i < ViD_kLoadStatsMax; ++i) {
      ASSERT_EQ(mpo_Engine->b_GetLoadStatsItem(name, seconds, mem1, mem2), 1u);
      EXPECT_STREQ(name, names[i]);
    }
    seconds = 2.0f;
    mem1 = 3;
    EXPECT_EQ(mpo_Engine->b_GetLoadStatsItem(name, seconds, mem1, mem2), 0u);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(seconds, 0.0f);
    EXPECT_EQ(mem1, 0u);
  }
}

TEST_F(LoadLists, TheDemoWorldLoadsThroughItsListWithItsHierarchy) {
  bfw::Writer writer;
  std::string error;
  ASSERT_TRUE(wtool::AddDemoWorld(writer, &error)) << error;
  const std::string path = m_Folder.File("demo.bf");
  bigtest::WriteOrFail(writer, path);
  ASSERT_TRUE(ViD_gpo_Project->b_Open(path.c_str(), 0, 0));
  ASSERT_EQ(mpo_Engine->b_LoadList(wtool::kDemoWorldList, 0, 0, 0, nullptr, 0), 1u);
  ASSERT_EQ(WorldKeys(), std::vector<u32>{wtool::kDemoWorld});
  const WOR* world = mpo_Engine->po_GetWorld(0);
  ASSERT_EQ(world->u32_OBJGetCount(), 3u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(world->po_OBJGetAt(i)->mu32_Key, wtool::kDemoObjects[i]);
  EXPECT_EQ(world->po_OBJGetAt(0)->po_HieGetFather(), nullptr);
  EXPECT_EQ(world->po_OBJGetAt(1)->po_HieGetFather(), world->po_OBJGetAt(0));
  EXPECT_EQ(world->po_OBJGetAt(2)->po_HieGetFather(), world->po_OBJGetAt(1));
}

TEST_F(LoadLists, WorldsLoadFromTheLoadStreamOfEachVariant) {
  // The streams of world 3 recorded over the ordinary entries...
  std::vector<bfw::Entry> entries = ProjectEntries();
  OpenAsProject(entries, "plain.bf");
  WOR* loaded = nullptr;
  lsb::Set set;
  set.key = kWorld[3];
  set.kind = LOA_kStreamWorldList;
  set.load = [&] {
    LOA_MakeFileRef(kWorld[3], &loaded, WOR::p_Callback_LoadWorld, 0, 0);
    LOA_Resolve(ViD_gpo_Project, 0);
  };
  set.unload = [&] {
    if (loaded != nullptr) loaded->Destroy(0);
    loaded = nullptr;
    LOA_Reset();
  };
  bfw::Writer streams;
  std::string error;
  ASSERT_TRUE(lsb::AddStreams(streams, set, false, &error)) << error;
  // ...then the ordinary world entry damaged: only its streams can load it.
  for (bfw::Entry& e : entries)
    if (e.key == kWorld[3]) e.data = Word(7);
  for (const bfw::Entry& e : streams.entries()) entries.push_back(e);
  OpenAsProject(entries, "streams.bf");
  for (u32 variant = 1; variant <= 3; ++variant) {
    SCOPED_TRACE(variant);
    LOA_gu32_StreamVariant = variant;
    EXPECT_EQ(mpo_Engine->b_LoadList(kListB, 0, 0, 0, nullptr, 0), 1u);
    EXPECT_EQ(WorldKeys(), std::vector<u32>{kWorld[3]});
    EXPECT_EQ(mpo_Engine->u32_OBJGetCount(), kWorldObjects[3]);
  }
  LOA_gu32_StreamVariant = 0;
  EXPECT_EQ(mpo_Engine->b_LoadList(kListB, 0, 0, 0, nullptr, 0), 0u);  // the damaged entry
}

// ---- Threaded loads (labelled for ThreadSanitizer).

class LoadListThreaded : public LoadLists {};

TEST_F(LoadListThreaded, StepsFrameByFrameThroughItsActionsAndSwapsOnFlush) {
  OpenProject();
  ASSERT_EQ(mpo_Engine->b_LoadList(kListA, 0, 0, 0, nullptr, 0), 1u);
  WOR* world2 = FindWorld(kWorld[2]);
  ASSERT_NE(world2, nullptr);

  // List B names neither world 1 nor world 2: both are flushed; world 3 is
  // new.
  ASSERT_EQ(mpo_Engine->b_LoadList(kListB, 1, 0, 0, nullptr, 0), 1u);
  EXPECT_EQ(mpo_Engine->b_LoadList_HasAsync(), 1u);
  EXPECT_EQ(mpo_Engine->b_LoadList(kListA, 1, 0, 0, nullptr, 0), 0u);  // one threaded load at a time

  ASSERT_TRUE(FramesUntil(&ViD::LoadList_ActionPrepare));
  mpo_Engine->LoadList_AsyncPost();  // Prepare: both worlds flushed, their objects dying
  EXPECT_EQ(mpo_Engine->mpfn_LoadAction, &ViD::LoadList_ActionDestroy);
  EXPECT_EQ(mpo_Engine->u32_GetWorldCount(), 0u);
  EXPECT_EQ(LiveDying(), kWorldObjects[1] + kWorldObjects[2]);
  EXPECT_EQ(mpo_Engine->mast_DestroyList[0].u32_GetCount(), 0u);
  // Destroy: the countdown of 8 frames first, then 50 objects a frame.
  for (u32 frame = 0; frame < OBJ_kDyingFrames; ++frame) {
    mpo_Engine->LoadList_AsyncPost();
    EXPECT_EQ(LiveDying(), kWorldObjects[1] + kWorldObjects[2]) << frame;
  }
  std::vector<u32> left;
  while (mpo_Engine->mu32_HandOff.load() == 1 && mpo_Engine->mpfn_LoadAction == &ViD::LoadList_ActionDestroy) {
    mpo_Engine->LoadList_AsyncPost();
    left.push_back(LiveDying());
  }
  EXPECT_EQ(left, (std::vector<u32>{72, 22, 0}));
  EXPECT_EQ(K3D::mb_AsyncLoading, 1u);

  // Loading on the thread, then Reinit, then the end action, which waits.
  ASSERT_TRUE(FramesUntil(&ViD::LoadList_ActionEnd));
  EXPECT_EQ(mpo_Engine->b_LoadList_HasAsync(), 2u);
  for (u32 frame = 0; frame < 5; ++frame) mpo_Engine->LoadList_AsyncPost();
  EXPECT_EQ(mpo_Engine->b_LoadList_HasAsync(), 2u);
  EXPECT_EQ(mpo_Engine->u32_GetWorldCount(), 0u);  // the new world is not committed yet
  EXPECT_EQ(mpo_Engine->b_LoadList(kListA, 1, 0, 0, nullptr, 0), 0u);

  mpo_Engine->mu32_FlushRequested = 1;
  mpo_Engine->LoadList_AsyncPost();
  EXPECT_EQ(mpo_Engine->b_LoadList_HasAsync(), 0u);
  EXPECT_EQ(WorldKeys(), std::vector<u32>{kWorld[3]});
  EXPECT_EQ(mpo_Engine->u32_OBJGetCount(), kWorldObjects[3]);
  EXPECT_EQ(mpo_Engine->mpo_CurrentWorld, FindWorld(kWorld[3]));
  EXPECT_EQ(mpo_Engine->mh_CurrentListKey, kListB);
  EXPECT_EQ(mpo_Engine->mpfn_LoadAction, nullptr);
  EXPECT_EQ(K3D::mb_AsyncLoading, 0u);
  EXPECT_EQ(K3D::TL_b_LoadLocked(), 0u);
  std::vector<std::string> names;
  const char* name = nullptr;
  f32 seconds = 0.0f;
  u32 mem1 = 0, mem2 = 0;
  while (mpo_Engine->b_GetLoadStatsItem(name, seconds, mem1, mem2) != 0) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Preload", "CleanBeforeLoading", "Destruction", "wors", "Reinit",
                                             "Textures", "Sounds", "Texts", "Velum_LoadPackages", "all_thread",
                                             "End"}));
}

TEST_F(LoadListThreaded, AWorldAlreadyLoadedIsKeptAndNotReadAgain) {
  OpenProject();
  ASSERT_EQ(mpo_Engine->b_LoadList(kListB, 0, 0, 0, nullptr, 0), 1u);
  WOR* world3 = FindWorld(kWorld[3]);
  OBJ* object = world3->po_OBJGetAt(0);
  ASSERT_EQ(mpo_Engine->b_LoadList(kListAB, 1, 0, 0, nullptr, 0), 1u);
  ASSERT_TRUE(FramesUntil(&ViD::LoadList_ActionReinit));
  EXPECT_EQ(mpo_Engine->mu32_RegisteredCount, 2u);
  EXPECT_EQ(mpo_Engine->mau32_RegisteredKeys[0], kWorld[1]);
  EXPECT_EQ(mpo_Engine->mau32_RegisteredKeys[1], 0u);  // already loaded
  ASSERT_TRUE(FramesUntil(&ViD::LoadList_ActionEnd));
  mpo_Engine->mu32_FlushRequested = 1;
  mpo_Engine->LoadList_AsyncPost();
  EXPECT_EQ(WorldKeys(), (std::vector<u32>{kWorld[3], kWorld[1]}));
  EXPECT_EQ(FindWorld(kWorld[3]), world3);
  EXPECT_EQ(world3->po_OBJGetAt(0), object);
  EXPECT_EQ(LOA_u32_GetRefCount(world3), 1u);
  EXPECT_EQ(mpo_Engine->u32_OBJGetCount(), kWorldObjects[1] + kWorldObjects[3]);
  EXPECT_EQ(object->mu32_Status & OBJ_kStatusKept, 0u);  // the closing reinit clears it
}

TEST_F(LoadListThreaded, ASecondListIsSwappedInAtTheFlush) {
  OpenProject();
  ASSERT_EQ(mpo_Engine->b_LoadList(kListA, 0, 0, 0, nullptr, 0), 1u);
  // Loading list B with the second list AB: the load registers AB's worlds;
  // world 2, which AB does not name, stays while the load runs (list B does
  // not name it either) and goes at the flush, when AB becomes the list.
  ASSERT_EQ(mpo_Engine->b_LoadList(kListB, 1, kListAB, 0, nullptr, 0), 1u);
  EXPECT_EQ(mpo_Engine->mu32_LoadCancel, 1u);  // a reinitialisation would cancel it
  ASSERT_TRUE(FramesUntil(&ViD::LoadList_ActionDestroy));
  EXPECT_EQ(WorldKeys(), (std::vector<u32>{kWorld[1], kWorld[2]}));
  EXPECT_EQ(mpo_Engine->mau32_RegisteredKeys[0], 0u);  // world 1: loaded already
  EXPECT_EQ(mpo_Engine->mau32_RegisteredKeys[1], kWorld[3]);
  ASSERT_TRUE(FramesUntil(&ViD::LoadList_ActionEnd));
  mpo_Engine->mu32_FlushRequested = 1;
  mpo_Engine->LoadList_AsyncPost();
  EXPECT_EQ(mpo_Engine->b_LoadList_HasAsync(), 0u);
  EXPECT_EQ(WorldKeys(), (std::vector<u32>{kWorld[1], kWorld[3]}));
  EXPECT_EQ(mpo_Engine->mh_CurrentListKey, kListAB);
  EXPECT_EQ(mpo_Engine->mh_SecondListKey, 0u);
  EXPECT_EQ(mpo_Engine->u32_OBJGetCount(), kWorldObjects[1] + kWorldObjects[3]);
  for (u32 i = 0; i < mpo_Engine->u32_OBJGetCount(); ++i)
    EXPECT_EQ(mpo_Engine->po_OBJGetAt(i)->mu32_Status & OBJ_kStatusKept, 0u);
}

TEST_F(LoadListThreaded, CancelReturnsOnceTheLoadHasEndedAndDestroysItsNewWorlds) {
  OpenProject();
  ASSERT_EQ(mpo_Engine->b_LoadList(kListB, 0, 0, 0, nullptr, 0), 1u);
  ASSERT_EQ(mpo_Engine->b_LoadList(kListAB, 1, 0, 0, nullptr, 0), 1u);
  ASSERT_TRUE(FramesUntil(&ViD::LoadList_ActionReinit));
  mpo_Engine->LoadList_AsyncPost();  // world 1 read and after-loaded in its new slot
  ASSERT_EQ(mpo_Engine->mu32_NewWorldCount, 2u);
  ASSERT_NE(mpo_Engine->mapo_NewWorlds[0], nullptr);
  mpo_Engine->LoadList_Cancel(0);
  EXPECT_EQ(mpo_Engine->b_LoadList_HasAsync(), 0u);
  EXPECT_EQ(mpo_Engine->mpfn_LoadAction, nullptr);
  EXPECT_EQ(mpo_Engine->mu32_NewWorldCount, 0u);
  const LOA_tt_KeyAdr* entry = LOA_pt_KeySearchAddress(kWorld[1], 0);
  EXPECT_TRUE(entry == nullptr || entry->p_Address == nullptr);
  EXPECT_EQ(WorldKeys(), std::vector<u32>{kWorld[3]});  // the kept world stays committed
  EXPECT_EQ(K3D::mb_AbortLoading, 0u);
  EXPECT_EQ(K3D::mb_Loading, 0u);
  // A new load may start.
  ASSERT_EQ(mpo_Engine->b_LoadList(kListA, 0, 0, 0, nullptr, 0), 1u);
  EXPECT_EQ(WorldKeys(), (std::vector<u32>{kWorld[1], kWorld[2]}));
}

// The world script functions drive the same loads: a second load while a
// threaded one runs answers 0; a flush request made while nothing waits is
// cleared by the next threaded load.
TEST_F(LoadListThreaded, ScriptLoadsRefuseASecondLoadWhileOneRuns) {
  OpenProject();
  EXPECT_EQ(WOR_LoadList_C(kListA, 0, 0), 1);
  EXPECT_EQ(WOR_CountGet_C(), 2);
  EXPECT_EQ(WOR_FlushList_C(), 1);
  EXPECT_EQ(mpo_Engine->mu32_FlushRequested, 1u);
  ViD_tt_Stock_ stats{};
  u32 records = 0;
  while (WOR_GetLoadingStats_C(&stats) != 0 && records < 100) ++records;
  EXPECT_GT(records, 0u);
  EXPECT_EQ(WOR_GetLoadingStats_C(&stats), 1) << "reading starts again after the last record";

  EXPECT_EQ(WOR_LoadList_C(kListB, 1, 0), 1);
  EXPECT_EQ(mpo_Engine->mu32_FlushRequested, 0u);
  EXPECT_EQ(WOR_IsLoading_C(), 1);
  EXPECT_EQ(WOR_LoadList_C(kListA, 1, 0), 0);
  EXPECT_EQ(WOR_PreloadGroup_C(kListA, 0, 0), 0);
  WOR_LoadCancel_C(0);
  EXPECT_EQ(WOR_IsLoading_C(), 0);
}

}  // namespace
}  // namespace worldtest
