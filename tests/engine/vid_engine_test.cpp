// The engine singleton: creation in its fixed order and destruction, the
// version record and texts; and the small members of worlds, event tracks
// and render lists kept with the engine core.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "base/bigfile/big_file.h"
#include "base/containers/too_sarray.h"
#include "engine/core/vid_engine.h"
#include "input/io_input.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_infinite.h"
#include "math/bv/bv_sphere.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "platform/sys/random.h"
#include "script/scr_module.h"
#include "ui/text/txt_text.h"
#include "ui/vlm_manager.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_render_list.h"
#include "engine/records/k3d_render_params.h"
#include "world/obj_object.h"
#include "world/wor_world.h"
#include "startup/stu_startup.h"

namespace {

// Takes one engine through construction, b_Create, SecondInit and Destroy, reading globals, pools
// and lists after each stage, then checks version texts, text lists, event delays and render lists
// in tests of their own. The engine works through process-wide state such as ViD_gpo_Project and
// the static pools, so the first test ends with these null, and the Version fixture removes by
// hand the project that constructing a ViD_S leaves behind. The tests after the version ones use
// no engine.
TEST(Engine, CreateThenDestroy) {
  ViD_S* engine = new ViD_S;
  ASSERT_NE(engine, nullptr);
  ViD_gpo_Engine = engine;
  EXPECT_EQ(engine->mu32_Control, 3u);
  EXPECT_EQ(engine->mu32_ApplyPassMaxSteps, 4u);
  EXPECT_EQ(engine->mf32_ApplyPassDT, 0.0f);
  EXPECT_EQ(engine->mp_LoadingThread, nullptr);
  EXPECT_NE(ViD_gpo_Project, nullptr);

  STU_InstallSubsystems();

  ASSERT_EQ(engine->b_Create(512u << 20), 1u);
  // The random generator was seeded with 0: the first value is
  // (0 * 214013 + 2531011) >> 16 & 0x7FFF.
  EXPECT_EQ(sys::i32_Rand(), 38);
  ASSERT_NE(engine->mpst_DefaultRenderParams, nullptr);
  EXPECT_EQ(engine->mpst_DefaultRenderParams->u32_Color1, 0u);  // second word cleared
  EXPECT_EQ(engine->mpst_DefaultRenderParams->u32_Color2, 0xA3A3A3u);
  EXPECT_NE(MEM_PoolAllocator_S<OBJ>::spst_Pool, nullptr);
  EXPECT_EQ(MEM_PoolAllocator_S<OBJ>::spst_Pool->u32_GetItemsPerBlock(), 200u);
  EXPECT_EQ(MEM_PoolAllocator_S<K3D_FlashInstance>::spst_Pool->u32_GetItemsPerBlock(), 32u);
  EXPECT_EQ(MEM_PoolAllocator_S<K3D_VisualInstance>::spst_Pool->u32_GetAlignment(), 16u);
  ASSERT_NE(BV_AABox::spst_Pool, nullptr);
  ASSERT_NE(BV_Infinite::spst_Pool, nullptr);
  EXPECT_EQ(BV_AABox::spst_Pool->u32_GetItemsPerBlock(), 32u);
  EXPECT_EQ(BV_Infinite::spst_Pool->u32_GetItemsPerBlock(), 8u);
  ASSERT_NE(K3D_gpo_Display, nullptr);
  EXPECT_EQ(SCR_go_KeyHandlers.b_IsFastMode(), 0u);
  EXPECT_EQ(TXT::b_IsModuleOpen(), 1u);
  EXPECT_EQ(engine->mu32_CurDestroyList, 0u);
  EXPECT_EQ(engine->mst_CamFXList.u32_GetStep(), 5u);
  EXPECT_EQ(engine->mst_OBJList.u32_GetStep(), 200u);
  EXPECT_EQ(engine->mast_ApplyAlwaysLists[63].u32_GetStep(), 200u);
  EXPECT_STREQ(engine->mst_Version.az_Text, "ZeM Version (Release) 786.2 (BETA) --  CL 66005");

  wnd::Window* window = reinterpret_cast<wnd::Window*>(engine);  // only passed on, never used here
  engine->SecondInit(window);
  EXPECT_EQ(IO_po_GetWindow(), window);
  EXPECT_EQ(K3D_gpo_Display->po_GetBigFile(), reinterpret_cast<BIG*>(ViD_gpo_Project));
  ASSERT_NE(VLM_Manager::po_Get(), nullptr);
  EXPECT_NE(VLM_Manager::po_Get()->po_GetEngine(), nullptr);

  OBJ* o = new OBJ;
  engine->RegRefAdd(o);
  // Destroy tears the engine down without freeing it, so its members can still be read below and
  // the delete comes last.
  engine->Destroy();
  EXPECT_EQ(ViD_gpo_Project, nullptr);
  EXPECT_EQ(K3D_gpo_Display, nullptr);
  EXPECT_EQ(MEM_PoolAllocator_S<OBJ>::spst_Pool, nullptr);
  EXPECT_EQ(MEM_PoolAllocator_S<K3D_FlashInstance>::spst_Pool, nullptr);
  EXPECT_EQ(BV_Sphere::spst_Pool, nullptr);
  EXPECT_EQ(engine->mpst_DefaultRenderParams, nullptr);
  EXPECT_EQ(TXT::b_IsModuleOpen(), 0u);
  EXPECT_EQ(IO_po_GetWindow(), nullptr);
  EXPECT_EQ(engine->RegRefGetObj(1), nullptr);
  delete engine;
  ViD_gpo_Engine = nullptr;
}

class Version : public ::testing::Test {
 protected:
  void SetUp() override { mpo_Engine = new ViD_S; }
  void TearDown() override {
    // These tests do not call Destroy on the engine, which clears the project in the first test,
    // so the fixture must do it or a stale project would remain.
    ViD_gpo_Project->Destroy();
    delete ViD_gpo_Project;
    ViD_gpo_Project = nullptr;
    delete mpo_Engine;
  }
  ViD_S* mpo_Engine = nullptr;
};

TEST_F(Version, BuiltInRecordAndTexts) {
  const ViD_tt_VersionInfo& v = mpo_Engine->mst_Version;
  EXPECT_EQ(v.i32_Major, 786);
  EXPECT_EQ(v.i32_Minor, 2);
  EXPECT_EQ(v.u16_ProjectVersion, 0);
  EXPECT_EQ(v.u8_Pretest, 0);
  EXPECT_EQ(v.u8_Beta, 0);
  EXPECT_EQ(v.i32_ChangeList, 66005);
  EXPECT_STREQ(v.az_ProjectTag, "ZEM");
  EXPECT_STREQ(v.az_Text, "");

  struct Case {
    i32 minor;
    // Project version in the high 16 bits, then pretest, then beta in the low byte: 0x00010301
    // gives 1, 3 and 1. With resource 0 each text here says (BETA); with 1 a non-zero pretest is
    // named instead. Project version 0 drops the bracketed part, and minor 0 turns 786.2 into 786.
    u32 packed;
    u32 resource;
    const char* text;
  };
  const Case cases[] = {
      {2, 0, 0, "ZeM Version (Release) 786.2 (BETA) --  CL 66005"},
      {2, 0, 1, "ZeM Version (Release) 786.2 --  CL 66005"},
      {2, 0x00010301, 1, "ZeM Version (Release) 786.2 (PRETEST 3) [Project: ZEM / Version : 001] --  CL 66005"},
      {2, 0x00010301, 0, "ZeM Version (Release) 786.2 (BETA) [Project: ZEM / Version : 001] --  CL 66005"},
      {0, 0x00000300, 0, "ZeM Version (Release) 786 (BETA) --  CL 66005"},
  };
  for (const Case& c : cases) {
    mpo_Engine->mst_Version.i32_Minor = c.minor;
    mpo_Engine->mst_Version.u16_ProjectVersion = static_cast<u16>(c.packed >> 16);
    mpo_Engine->mst_Version.u8_Pretest = static_cast<u8>(c.packed >> 8);
    mpo_Engine->mst_Version.u8_Beta = static_cast<u8>(c.packed);
    mpo_Engine->BuildVersionText(c.resource);
    EXPECT_STREQ(v.az_Text, c.text);
  }
  // The base form has no version resource; so far neither has the program.
  mpo_Engine->ViD::GetEngineVersionInfo();
  // Copied because the next call writes the same buffer. The qualified call above runs the ViD
  // version, while the plain one below resolves through ViD_S.
  const std::string base = v.az_Text;
  mpo_Engine->GetEngineVersionInfo();
  EXPECT_EQ(base, v.az_Text);
}

TEST_F(Version, RecordsAreParsedWithinTheirBytes) {
  // The tag follows eight leading bytes, then come the fields 1, 0, 66305 and 9. The 22 bytes have
  // no closing zero, so only the size passed can stop the parser; the change list is expected as
  // 0, neither 66305 nor 9.
  const u8 record[] = {1, 2, 3, 4, 5, 6, 7, 8, 'A', 'B', 'C', '1', '.', '0', '.', '6', '6', '3', '0', '5', '.', '9'};
  mpo_Engine->InitVersionInfoFrom(record, sizeof(record));  // the last field has no '.'
  const ViD_tt_VersionInfo& v = mpo_Engine->mst_Version;
  EXPECT_STREQ(v.az_ProjectTag, "ABC");
  EXPECT_EQ(v.i32_Major, 1);
  EXPECT_EQ(v.i32_Minor, 0);
  EXPECT_EQ(v.u16_ProjectVersion, 1);
  EXPECT_EQ(v.u8_Pretest, 3);
  EXPECT_EQ(v.u8_Beta, 1);
  EXPECT_EQ(v.i32_ChangeList, 0);
  // Five bytes end before the tag begins at offset 8; the values left by the first parse, such as
  // major 1, must be cleared.
  mpo_Engine->InitVersionInfoFrom(record, 5);  // too short for a tag
  EXPECT_EQ(v.i32_Major, 0);
  EXPECT_STREQ(v.az_ProjectTag, "");
}

// ---- World text lists, event-track delays, render lists and contexts.

TEST(WorldTextList, RemovesTheFirstEntryMovingTheLastIntoItsPlace) {
  TXT* t[3];
  for (TXT*& p : t) p = new TXT;
  auto listed = [](const WOR& w) {
    std::vector<TXT*> v;
    for (u32 i = 0; i < w.mst_TextList.u32_GetCount(); ++i)
      v.push_back(static_cast<TXT*>(w.mst_TextList.p_GetPointerAt(i)));
    return v;
  };
  struct Case {
    std::vector<int> before;
    int removed;
    std::vector<int> after;
  };
  // Numbers are indices into t. Removing 0 from {0, 1, 2} puts the last entry, 2, in slot 0 and
  // shortens the list: {2, 1}. With 0 listed twice only the first goes, so {0, 1, 0, 2} becomes
  // {2, 1, 0}; a text that is not listed changes nothing.
  const Case cases[] = {
      {{}, 0, {}},
      {{0, 1, 2}, 0, {2, 1}},
      {{0, 1, 2}, 2, {0, 1}},
      {{0, 1}, 2, {0, 1}},
      {{0, 1, 0, 2}, 0, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    WOR world;
    for (int i : c.before) world.mst_TextList.x_Add4(t[i]);
    world.TXTDel(t[c.removed]);
    std::vector<TXT*> expected;
    for (int i : c.after) expected.push_back(t[i]);
    EXPECT_EQ(listed(world), expected);
  }
  for (TXT* p : t) delete p;
}

TEST(EventTracks, DelayOfAnEventInSeconds) {
  // The frames are 10, 25, 115 and 5. An event's delay is the gap to the next one over the frame
  // rate: (25 - 10) / 30 = 0.5 and (115 - 25) / 60 = 1.5. The last frame is lower than the one
  // before, so the gap of event 2 is -110 and wraps to 65426.
  EVE_tt_ScriptEvent events[] = {{{10, 0}, nullptr}, {{25, 0}, nullptr}, {{115, 0}, nullptr}, {{5, 0}, nullptr}};
  EVE_tt_Track track{};
  track.p_Events = events;
  track.u16_EventCount = 4;
  track.u8_Kind = EVE_kKindScript;
  EVE_tt_ListTracks list{};
  list.pst_Tracks = &track;
  list.u32_TrackCount = 1;
  list.u8_FramesPerSecond = 30;
  EXPECT_EQ(EVE::f32_GetDelayOfEventTrl(&list, &track, 0), 0.5f);
  list.u8_FramesPerSecond = 60;
  EXPECT_EQ(EVE::f32_GetDelayOfEventTrl(&list, &track, 1), 1.5f);
  EXPECT_EQ(EVE::u16_GetDelayOfEventTrl(&track, 2), static_cast<u16>(5 - 115));  // modulo 65536
  // Event 3 has no successor and gets 0, not a gap up to the 0xFFFF used for missing frames.
  EXPECT_EQ(EVE::f32_GetDelayOfEventTrl(&list, &track, 3), 0.0f);                 // the last event
  EXPECT_EQ(EVE::f32_GetDelayOfEventTrl(&list, &track, 9), 0.0f);  // frame 0xFFFF - 0xFFFF
  list.u8_FramesPerSecond = 7;
  EXPECT_EQ(EVE::f32_GetDelayOfEventTrl(&list, &track, 0), 15.0f / 7.0f);  // nearest single
  // A zero rate is no special case: 15.0f / 0 is infinity under IEEE rules.
  list.u8_FramesPerSecond = 0;
  EXPECT_EQ(EVE::f32_GetDelayOfEventTrl(&list, &track, 0), std::numeric_limits<f32>::infinity());
  // The copy keeps an event count of 4, so the null array alone must give 0. The rate returns to
  // 30, as 0 / 0 would be NaN.
  EVE_tt_Track empty = track;
  empty.p_Events = nullptr;
  list.u8_FramesPerSecond = 30;
  EXPECT_EQ(EVE::f32_GetDelayOfEventTrl(&list, &empty, 0), 0.0f);
}

TEST(RenderLists, NewListIsEmptyAndContextsZeroTheirDriverPart) {
  K3D_RenderList list;
  EXPECT_EQ(list.b_IsEmpty(), 1u);
  auto* instance = reinterpret_cast<K3D_GraphicInstance*>(&list);
  list.mo_Instances.x_Add(instance);
  EXPECT_EQ(list.b_IsEmpty(), 0u);
  EXPECT_EQ(list.po_GetInstance(0), instance);

  alignas(K3D_RenderContext) unsigned char storage[sizeof(K3D_RenderContext)];
  // Fills the storage with non-zero bytes first, so the nulls and zeros below must come from the
  // constructor and not from memory that happened to be clear.
  std::memset(storage, 0xAB, sizeof(storage));
  auto* context = new (storage) K3D_RenderContext;
  EXPECT_EQ(context->st_Driver.po_GetDepthBuffer(), nullptr);
  EXPECT_EQ(context->st_Driver.po_GetRenderTarget(3), nullptr);
  EXPECT_EQ(context->st_Driver.ux_GetRTCount(), 0u);
  EXPECT_EQ(context->st_Driver.b_TestFlags(0xFF), 0u);
  // The context was built by placement new in a stack buffer, so its destructor is called by hand;
  // delete would try to free the buffer.
  context->~K3D_RenderContext();
}

}  // namespace
