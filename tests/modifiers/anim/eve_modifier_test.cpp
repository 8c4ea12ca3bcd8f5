// The events modifier: ".eve" records written field by field, default
// objects, labels and their natives, and the global effects.

#include <string>
#include <vector>

#include "anim_test_support.h"
#include "base/config/cfg_text.h"
#include "engine/core/vid_engine.h"
#include "anim/demo_events.h"
#include "eve_list_writer.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/anim/eve_keys.h"
#include "script/scr_natives_eve.h"

namespace {

using animtest::AnimTest;
using evetest::ListWriter;

std::string g_Reports;
void Collect(const char* text) { g_Reports += text; }

// The common modifier header (control word, data version, engine type 13),
// the list key and the labels.
rec::Writer EveRecord(uint16_t version, const std::vector<std::pair<float, uint32_t>>& labels) {
  rec::Writer w;
  w.U32(0x10).U16(version).U16(13).U32(0).U32(static_cast<uint32_t>(labels.size()));
  for (const auto& l : labels) w.F32(l.first).U32(l.second).Bytes(std::vector<uint8_t>(32, 0), evetest::kM1).U32(0, evetest::kM1);
  return w;
}

class EveTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    g_Reports.clear();
    mpfn_Previous = CFG_SetReportFunction(&Collect);
  }
  void TearDown() override {
    EVE::CloseEffects();
    for (EVE* e : mapo_Eve) e->Destroy(1, 0);
    CFG_SetReportFunction(mpfn_Previous);
    for (OBJ* o : mapo_Objects) delete o;
    AnimTest::TearDown();
  }
  EVE* Read(const std::vector<uint8_t>& bytes, OBJ* owner) {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    EVE* e = EVE::po_ReadEVE(0x4C0001, owner, const_cast<char*>(reinterpret_cast<const char*>(bytes.data())));
    if (e != nullptr) mapo_Eve.push_back(e);
    return e;
  }
  static EVE_tt_ListTracks* List(const std::vector<uint8_t>& bytes) {
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    return EVE::pt_LoadTrl(0x4B0002, reinterpret_cast<const u32*>(bytes.data()));
  }
  OBJ* Object(MTH_tt_Vector3 at) {
    mapo_Objects.push_back(Obj(at));
    return mapo_Objects.back();
  }
  std::vector<EVE*> mapo_Eve;
  std::vector<OBJ*> mapo_Objects;
  CFG_tdpfn_Report mpfn_Previous = nullptr;
};

// A translation track over three keys one second apart, from (0, 0, 0) to
// (10, 0, 0), looping; `tail` follows the tracks (default objects).
std::vector<uint8_t> MovingList(uint32_t listFlags = 0, const std::vector<uint32_t>& tail = {},
                                uint16_t delay = 10) {
  ListWriter l(25, listFlags, EVE_kKindTranslation, 3, 0, EVE_kTrackRunAtReinit | EVE_kTrackLoop);
  l.Key(0, delay).w.Vector3({0, 0, 0});
  l.Key(0, delay).w.Vector3({10, 0, 0});
  l.Key(0, 0).w.Vector3({0, 0, 0});
  return l.End(tail);
}

TEST_F(EveTest, RecordOfVersion3KeepsLabelsDefaultAndExtraObjects) {
  rec::Writer w = EveRecord(3, {{0.5f, 7}, {1.5f, 9}});
  w.U32(1).U32(0xAA).U32(2).U32(0xBB).U32(0xCC);
  EVE* e = Read(w.take(), nullptr);
  ASSERT_NE(e, nullptr) << g_Reports;
  ASSERT_EQ(e->mu32_LabelCount, 2u);
  EXPECT_EQ(e->pt_SearchLabel(9)->f32_Time, 1.5f);
  EXPECT_EQ(e->pt_SearchLabel(8), nullptr);
  ASSERT_EQ(e->mpst_ObjArray->u32_Count, 1u);
  EXPECT_EQ(e->mpst_ObjArray->pst_Entries[0].u32_Raw(), 0xAAu);
  ASSERT_EQ(e->mu32_ExtraKeyCount, 2u);
  EXPECT_EQ(e->mpst_ExtraKeys[1].u32_Raw(), 0xCCu);
  EXPECT_EQ(e->mpst_ListTracks, nullptr);
  // Without a list, AfterLoading, Reinit and Apply do nothing.
  e->AfterLoading();
  e->Reinit();
  e->Apply();
}

TEST_F(EveTest, BadRecordsAreRefusedNamingTheKeyAndTheFault) {
  const struct {
    std::vector<uint8_t> bytes;
    const char* fault;
  } cases[] = {
      {[] {
         auto b = EveRecord(3, {{0.5f, 7}}).take();
         b.resize(b.size() - 10);
         return b;
       }(),
       "label cut short"},
      {EveRecord(3, {}).U32(0x40000000).take(), "default-object count larger than the data"},
      {EveRecord(3, {}).U32(0).U32(3).U32(1).take(), "extra-object count larger than the data"},
      {[] {
         rec::Writer w;
         w.U32(0).U16(3);
         return w.take();
       }(),
       "header refused"},
  };
  for (const auto& c : cases) {
    g_Reports.clear();
    EXPECT_EQ(Read(c.bytes, nullptr), nullptr) << c.fault;
    EXPECT_NE(g_Reports.find(c.fault), std::string::npos) << g_Reports;
    EXPECT_NE(g_Reports.find("$k4c0001"), std::string::npos) << g_Reports;
  }
}

TEST_F(EveTest, Version1UsesTheListsDefaultObjectsAndPlays) {
  OBJ* owner = Object({0, 0, 0});
  OBJ* moved = Object({0, 0, 50});
  // The list's table of one object: after the list's own resolution (the
  // test's key names no object), the object is put in its place.
  EVE_tt_ListTracks* list = List(MovingList(EVE_kListDefaultObjects, {1, 0x1234}));
  ASSERT_NE(list, nullptr) << g_Reports;
  EVE::AfterLoadingTrl(list);
  ASSERT_NE(list->pst_DefaultObjects, nullptr);
  list->pst_DefaultObjects->pst_Entries[0] = moved;
  EVE* e = Read(EveRecord(1, {}).take(), owner);
  ASSERT_NE(e, nullptr) << g_Reports;
  e->mpst_ListTracks = list;
  e->AfterLoading();
  ASSERT_EQ(e->mpst_ObjArray->u32_Count, 1u);
  EXPECT_EQ(e->mpst_ObjArray->pst_Entries[0].get(), moved);
  e->Reinit();
  EXPECT_EQ(e->mst_Params.pst_Params[0].po_Target, moved);
  EXPECT_EQ(EVE_IsTrackRunning_C(e, 0), 1);
  EVE::PlayTre(list, &e->mst_Params, 0.5f, 1);
  EXPECT_NEAR(moved->pt_GetMatrix(0, 1)->t_Translation.x, 5.0f, 1e-5f);
  EXPECT_EQ(owner->pt_GetMatrix(0, 1)->t_Translation.x, 0.0f);
}

// The demo's events modifier (packed by demobf) lifts and turns its owner:
// half a second in, half-way up the first key and a sixth of a turn; at 1.5
// seconds half-way down and half a turn; the label marks the top.
TEST_F(EveTest, TheDemoEventsLiftAndTurnTheirOwner) {
  OBJ* mover = Object({0, 0, 0});
  EVE* e = Read(animtool::DemoEvents(), mover);
  ASSERT_NE(e, nullptr) << g_Reports;
  ASSERT_NE(e->pt_SearchLabel(1), nullptr);
  EXPECT_FLOAT_EQ(e->pt_SearchLabel(1)->f32_Time, 1.0f);
  e->mpst_ListTracks = List(animtool::DemoTrackList());
  ASSERT_NE(e->mpst_ListTracks, nullptr) << g_Reports;
  e->AfterLoading();
  e->Reinit();
  const MTH_tt_TrMatrix* m = mover->pt_GetMatrix(0, 1);
  EVE::PlayTre(e->mpst_ListTracks, &e->mst_Params, 0.5f, 1);
  EXPECT_NEAR(m->t_Translation.x, animtool::kDemoMoverX, 1e-5f);
  EXPECT_NEAR(m->t_Translation.y, 0.5f * animtool::kDemoMoverRise, 1e-4f);
  EXPECT_NEAR(m->t_Rotation.m00, 0.5f, 1e-4f);
  EVE::PlayTre(e->mpst_ListTracks, &e->mst_Params, 1.0f, 1);
  EXPECT_NEAR(m->t_Translation.y, 0.5f * animtool::kDemoMoverRise, 1e-4f);
  EXPECT_NEAR(m->t_Rotation.m00, -1.0f, 1e-4f);
  // At 3.5 seconds: the rise loops every 2 seconds, the turn every 3 (the
  // last rotation key heads back to the first).
  EVE::PlayTre(e->mpst_ListTracks, &e->mst_Params, 2.0f, 1);
  EXPECT_NEAR(m->t_Translation.y, 0.5f * animtool::kDemoMoverRise, 1e-4f);
  EXPECT_NEAR(m->t_Rotation.m00, 0.5f, 1e-4f);
}

TEST_F(EveTest, LabelAndTrackNatives) {
  OBJ* owner = Object({0, 0, 0});
  EVE* e = Read(EveRecord(3, {{1.5f, 7}}).U32(0).U32(0).take(), owner);
  ASSERT_NE(e, nullptr) << g_Reports;
  e->mpst_ListTracks = List(MovingList());
  ASSERT_NE(e->mpst_ListTracks, nullptr) << g_Reports;
  e->AfterLoading();
  e->Reinit();
  EVE_tt_ListTracks* list = e->mpst_ListTracks;
  const auto now = [&] { return EVE::f32_GetCurTimeTrackTrl(list, &e->mst_Params, 0); };
  EVE_SetTimeTrack_C(e, 0, 0.25f);
  EXPECT_NEAR(now(), 0.25f, 1e-4f);
  // A label id that does not exist moves nothing; an existing one does.
  EVE_SetTimeAllToLabel_C(e, 8, 0);
  EXPECT_NEAR(now(), 0.25f, 1e-4f);
  EVE_SetTimeAllToLabel_C(e, 7, 0);
  EXPECT_NEAR(now(), 1.5f, 1e-4f);
  EXPECT_NE(e->mst_Params.pst_Params[0].u16_Flags & EVE_kParamTimeChanged, 0);
  // Only running tracks: a stopped track stays.
  EVE_StopTrack_C(e, 0);
  EXPECT_EQ(EVE_IsTrackRunning_C(e, 0), 0);
  EVE_SetBegAll_C(e, 1);
  EXPECT_NEAR(now(), 1.5f, 1e-4f);
  EVE_SetBegAll_C(e, 0);
  EXPECT_NEAR(now(), 0.0f, 1e-4f);
  EVE_SetEndTrack_C(e, 0);
  EXPECT_NEAR(now(), 2.0f, 1e-4f);
  // Indexes out of range: no effect, 0.
  EVE_StopTrack_C(e, 0);
  EVE_PlayTrack_C(e, 1);
  EVE_PlayTrack_C(e, -1);
  EVE_SetTimeTrack_C(e, 5, 1.0f);
  EXPECT_EQ(EVE_IsTrackRunning_C(e, 0), 0);
  EXPECT_EQ(EVE_IsTrackRunning_C(e, 3), 0);
  EXPECT_EQ(EVE_LabelIDGet_C(e, 1), 0);
  EXPECT_EQ(EVE_LabelTimeGet_C(e, -1), 0.0f);
  EXPECT_EQ(EVE_LabelIDGet_C(e, 0), 7);
  EXPECT_EQ(EVE_LabelTimeGet_C(e, 0), 1.5f);
  EXPECT_EQ(EVE_LabelNumberGet_C(e), 1);
  EXPECT_EQ(EVE_IsRecording_C(e), 0);
  EVE_PlayAll_C(e);
  EXPECT_EQ(EVE_IsTrackRunning_C(e, 0), 1);
  // A duplicate shares the list and copies the labels.
  auto* copy = static_cast<EVE*>(e->po_Duplicate(owner, 0, nullptr));
  mapo_Eve.push_back(copy);
  EXPECT_EQ(copy->mpst_ListTracks, list);
  EXPECT_EQ(copy->pt_SearchLabel(7)->f32_Time, 1.5f);
  EXPECT_EQ(copy->mu32_ExtraKeyCount, 0u);
  // The list is outside the data store here: one owner releases it.
  EVE::DestroyParamsTrl(&copy->mst_Params, list, 0);
  copy->mpst_ListTracks = nullptr;
}

TEST_F(EveTest, GlobalEffectsReleaseMoveAndCount) {
  ASSERT_NE(ViD_gpo_Engine, nullptr);
  ViD_gpo_Engine->mf32_ApplyPassDT = 0.5f;
  OBJ* owner = Object({0, 0, 0});
  OBJ* targets[3] = {Object({0, 0, 0}), Object({0, 1, 0}), Object({0, 2, 0})};
  // Slot 0's track ends within the first step (0.2 s, no loop once added).
  const uint16_t delays[3] = {1, 10, 10};
  for (u32 i = 0; i < 3; ++i) {
    EVE_tt_ListTracks* list = List(MovingList(0, {}, delays[i]));
    ASSERT_NE(list, nullptr) << g_Reports;
    ASSERT_EQ(EVE::AddEffect(owner, list), i);
    EVE::EffectSetObj(i, 0, targets[i]);
    EXPECT_EQ(list->pst_Tracks[0].u16_Flags & EVE_kTrackLoop, 0);
  }
  EVE::EffectSetObj(7, 0, owner);  // out of range: nothing
  EVE::EffectSetObj(0, 3, owner);
  EVE_tt_ListTracks* third = EVE::mapt_EffTrl[2];
  EVE::ApplyEffects();
  EXPECT_EQ(EVE::mu32_NumEffects, 2u);
  EXPECT_EQ(EVE::mapt_EffTrl[0], third);
  EXPECT_NEAR(targets[1]->pt_GetMatrix(0, 1)->t_Translation.x, 5.0f, 1e-5f);
  EXPECT_EQ(targets[2]->pt_GetMatrix(0, 1)->t_Translation.x, 0.0f);  // moved: not played this frame
  EVE::ApplyEffects();
  EXPECT_NEAR(targets[2]->pt_GetMatrix(0, 1)->t_Translation.x, 5.0f, 1e-5f);
  ViD_gpo_Engine->mf32_ApplyPassDT = 0.0f;
}

TEST_F(EveTest, AFullEffectTableStartsNothing) {
  OBJ* owner = Object({0, 0, 0});
  EVE_tt_ListTracks* list = List(MovingList());
  ASSERT_NE(list, nullptr);
  EVE::mu32_NumEffects = EVE_kMaxEffects;
  EXPECT_EQ(EVE::AddEffect(owner, list), EVE_kMaxEffects);
  EXPECT_EQ(list->pst_Tracks[0].u16_Flags & EVE_kTrackLoop, EVE_kTrackLoop);
  EVE::mu32_NumEffects = 0;
  EVE::DestroyTrl(list);
}

}  // namespace
