// The scene mix: level conversions, category records, the category tree
// (roots, effective volumes, counts, inserts, sends), contributions by
// priority and blend, and the microphone slots.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_mix.h"
#include "sound/slib_sound.h"
#include "sound/sound_records_writer.h"
#include "sound_fixtures.h"
#include "world/obj_object.h"

using namespace sndtest;

namespace {

// Loads a stored category record; null when refused. `used` gets the bytes
// consumed.
std::unique_ptr<SLib_tt_Category> Load(Bytes data, long* used = nullptr) {
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  std::unique_ptr<SLib_tt_Category> category(new SLib_tt_Category);
  char* begin = reinterpret_cast<char*>(data.data());
  char* end = category->pc_Load(begin);
  if (end == nullptr) return nullptr;
  if (used != nullptr) *used = static_cast<long>(end - begin);
  return category;
}

sndw::CategoryRecord Record(u32 id, u32 parent, i32 volume) {
  sndw::CategoryRecord r;
  r.id = id;
  r.parent = parent;
  r.volume = volume;
  return r;
}

u32 PlayStateOf(const void* instance) { return *static_cast<const u32*>(instance); }

class SoundMix : public LoaderTest {
 protected:
  // Makes a scene of the given records (base priority 1) and runs a frame's
  // begin.
  void Scene(const std::vector<sndw::CategoryRecord>& records) {
    std::unique_ptr<SLib_smx> scene(new SLib_smx);
    scene->mt_Mix.u32_BasePriority = 1;
    for (const sndw::CategoryRecord& r : records) {
      std::unique_ptr<SLib_tt_Category> category = Load(sndw::Category(r));
      ASSERT_NE(category, nullptr);
      scene->mt_Mix.apt_Categories.push_back(std::move(category));
    }
    mo_Mix.SetSceneMix(scene.release());
    mo_Mix.pfn_PlayState = &PlayStateOf;
  }
  void Frame() {
    mo_Mix.BeginFrame(nullptr);
    Contribute();
    mo_Mix.Evaluate(nullptr);
  }
  std::function<void()> Contribute = [] {};
  SLib_mix mo_Mix;
};

}  // namespace

TEST(SoundLevels, ConversionsFollowTheTables) {
  EXPECT_EQ(SLib_i32_GainToLevel(0.5f), -602);
  EXPECT_EQ(SLib_i32_GainToLevel(1.0f), 0);
  EXPECT_EQ(SLib_i32_GainToLevel(1.9922f), 600);  // above 1.99217
  EXPECT_EQ(SLib_i32_GainToLevel(0.000004f), -10000);
  EXPECT_NEAR(SLib_f32_LevelToGain(-600), 0.501f, 0.0005f);
  EXPECT_EQ(SLib_f32_LevelToGain(0), 1.0f);
  EXPECT_EQ(SLib_f32_LevelToGain(599), 2.0f);
  EXPECT_EQ(SLib_f32_LevelToGain(-8001), 0.0f);
  // Between the table's points the two conversions undo each other.
  for (i32 level : {-3000, -1200, -250, 0, 300})
    EXPECT_NEAR(SLib_i32_GainToLevel(SLib_f32_LevelToGain(level)), level, 2) << level;
  EXPECT_EQ(SLib_f32_GainToLog(1.5f), 0.0f);
  EXPECT_EQ(SLib_f32_GainToLog(0.0076f), -1000.0f);
  for (f32 g : {0.9f, 20.0f / 84.0f, 0.05f, 0.01f}) EXPECT_NEAR(SLib_f32_GainToLog(g), std::log10(g), 0.002f) << g;
  EXPECT_EQ(SLib_i32_LerpLevel(0, -1000, 0.2506f), -251);
  EXPECT_EQ(SLib_i32_LerpLevel(-10000, 2147483647, 1.0f), 2147483647);  // no overflow
  SLib_tt_MicrophoneSlot slot;
  slot.i32_Volume = -602;
  f32 v = 10.0f;
  SLib_ScaleByMicrophone(&slot, &v);
  EXPECT_NEAR(v, 5.0f, 0.01f);
  v = 1e-8f;
  SLib_ScaleByMicrophone(&slot, &v);
  EXPECT_EQ(v, 0.0f);
}

TEST_F(SoundMix, CategoryRecordsLoadAndRefuseBadData) {
  sndw::CategoryRecord r = Record(7, 3, -450);
  r.hasFlags = 1;
  r.flags = SLib_kCategoryOverride;
  r.inserts.push_back({SLib_kGInsertFilter, sndw::GInsertFilter(1, 900)});
  r.inserts.push_back({9, {}});  // outside the table: nothing read for it
  r.inserts.push_back({SLib_kGInsertPan, sndw::GInsertPan(0, {})});
  r.sendPresent[0] = 1;
  r.sends[0] = {0, 0x22, -300, 0};  // version 0: bits 1 and 5 become 0 and 1
  r.sendPresent[2] = 1;
  r.sends[2] = {2, SLib_kSendOverride, 250, 0};
  const Bytes data = sndw::Category(r);
  long used = 0;
  std::unique_ptr<SLib_tt_Category> c = Load(data, &used);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(used, static_cast<long>(data.size()));
  EXPECT_EQ(c->u32_Id, 7u);
  EXPECT_EQ(c->u32_Parent, 3u);
  EXPECT_EQ(c->i32_Volume, -450);
  EXPECT_EQ(c->u32_Flags, SLib_kCategoryOverride);
  ASSERT_EQ(c->apt_Inserts.size(), 2u);
  EXPECT_EQ(static_cast<SLib_ginsert_filter*>(c->pt_GetInsert(SLib_kGInsertFilter))->mu32_Cutoff, 900u);
  ASSERT_NE(c->apt_Sends[0], nullptr);
  EXPECT_EQ(c->apt_Sends[0]->u32_Flags, 3u);
  EXPECT_EQ(c->apt_Sends[0]->i32_GetLevel(0.0f), -300);
  EXPECT_EQ(c->apt_Sends[1], nullptr);
  EXPECT_EQ(c->apt_Sends[2]->u32_Flags, SLib_kSendOverride);
  EXPECT_EQ(c->u32_GetMemorySize(0), 44 + 8 + c->apt_Inserts[0]->u32_GetMemorySize() +
                                         c->apt_Inserts[1]->u32_GetMemorySize() + 24);

  // Every cut of the record is refused with the key and the fault, and the
  // curve reference of a send read before the cut is taken back.
  r.sends[0].curveKey = 0x0C0000F1;
  const Bytes withCurve = sndw::Category(r);
  for (size_t cut = 0; cut < withCurve.size(); cut += 4) {
    mo_Reports.Clear();
    EXPECT_EQ(Load(Bytes(withCurve.begin(), withCurve.begin() + static_cast<long>(cut))), nullptr) << cut;
    EXPECT_TRUE(b_Reported("cut short")) << cut;
    EXPECT_TRUE(b_Reported("$k")) << cut;
    EXPECT_EQ(LOA_u32_PendingCount(), 0u) << cut;
  }
  std::unique_ptr<SLib_tt_Category> curved = Load(withCurve);
  ASSERT_NE(curved, nullptr);
  EXPECT_TRUE(curved->apt_Sends[0]->u32_Flags & SLib_kSendHasCurve);
  EXPECT_EQ(LOA_u32_PendingCount(), 1u);
  LOA_Reset();
  mo_Reports.Clear();
  EXPECT_EQ(Load(sndw::Category(Record(64, 0, 0))), nullptr);
  EXPECT_TRUE(b_Reported("id 64 is not below 64"));
}

TEST_F(SoundMix, TreeRootsVolumesCountsAndInserts) {
  sndw::CategoryRecord root = Record(0, 0, 0);
  root.inserts.push_back({SLib_kGInsertFilter, sndw::GInsertFilter(1, 700)});
  // 2 -> 1 -> 0; 5 names a parent beyond 63 (a root); 8 and 9 name each other.
  Scene({root, Record(1, 0, 0), Record(2, 1, -100), Record(5, 80, -200), Record(8, 9, -10), Record(9, 8, -20)});
  EXPECT_EQ(mo_Mix.i32_GetRoot(2), 0);
  EXPECT_EQ(mo_Mix.i32_GetRoot(5), 5);
  EXPECT_EQ(mo_Mix.i32_GetRoot(30), 30);
  (void)mo_Mix.i32_GetRoot(8);  // the walk ends
  EXPECT_EQ(mo_Mix.i32_GetEffectiveVolume(5), -200);
  mo_Mix.SetUserVolume(5, 50);
  EXPECT_EQ(mo_Mix.i32_GetEffectiveVolume(5), -150);
  EXPECT_EQ(mo_Mix.i32_GetEffectiveVolume(64), 0);
  EXPECT_EQ(mo_Mix.i32_GetUserVolume(64), 0);
  EXPECT_EQ(mo_Mix.pt_GetCategory(64), nullptr);
  EXPECT_EQ(mo_Mix.pt_GetCategory(0x80000002u), mo_Mix.pt_GetCategory(2));
  // User volume 500 on the root and 300 on the child: clamped to 600.
  mo_Mix.SetUserVolume(0, 500);
  mo_Mix.SetUserVolume(1, 300);
  mo_Mix.AddInstance(0);
  mo_Mix.AddInstance(1);
  mo_Mix.AddInstance(2);
  mo_Mix.AddInstance(2);
  Frame();
  EXPECT_EQ(mo_Mix.pt_GetCategory(1)->i32_Volume, 600);
  EXPECT_EQ(mo_Mix.pt_GetCategory(2)->i32_Volume, 600);
  EXPECT_EQ(mo_Mix.pt_GetCategory(0)->i32_Volume, 500);
  EXPECT_EQ(mo_Mix.u16_GetCount(2), 4u);
  EXPECT_EQ(mo_Mix.u16_GetCount(1), 2u);
  EXPECT_EQ(mo_Mix.u16_GetCount(0), 1u);
  EXPECT_EQ(mo_Mix.u32_GetCountWithAncestors(2), 0u);  // own counts cleared
  // The nearest ancestor's insert is the effective one.
  SLib_ginsert* filter = mo_Mix.pt_GetInsert(2, SLib_kGInsertFilter);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(static_cast<SLib_ginsert_filter*>(filter)->mu32_Cutoff, 700u);
  EXPECT_EQ(filter->mf32_Weight, 1.0f);
  EXPECT_EQ(mo_Mix.pt_GetInsert(5, SLib_kGInsertFilter), nullptr);
  EXPECT_EQ(mo_Mix.pt_GetInsert(2, 3), nullptr);
  // The loop of 8 and 9 ends after 64 steps, whatever the sum.
  (void)mo_Mix.i32_GetEffectiveVolume(8);
}

TEST_F(SoundMix, OverrideContributionsKeepTheTwoBestAndBlendWhenTheWinnerEnds) {
  Scene({Record(4, 4, 0)});
  auto entry = [](i32 volume) {
    sndw::CategoryRecord r = Record(4, 4, volume);
    r.hasFlags = 1;
    r.flags = SLib_kCategoryOverride;
    return Load(sndw::Category(r));
  };
  auto a = entry(-1000), b = entry(-3000), c = entry(-2000);
  u32 stateA = 1, stateB = 1, stateC = 1;
  f32 factorB = 1.0f;
  Contribute = [&] {
    mo_Mix.AddContribution(a.get(), 10, 1.0f, &stateA);
    mo_Mix.AddContribution(c.get(), 5, 1.0f, &stateC);  // third: dropped
    mo_Mix.AddContribution(b.get(), 20, factorB, &stateB);
  };
  Frame();
  EXPECT_EQ(mo_Mix.mat_Contributions[4].pt_Second, a.get());
  EXPECT_EQ(mo_Mix.pt_GetCategory(4)->i32_Volume, -3000);
  // The winner ends, fading out: the blend starts from the second.
  stateB = 2;
  factorB = 0.25f;
  Frame();
  EXPECT_EQ(mo_Mix.pt_GetCategory(4)->i32_Volume, -1000 + (-3000 + 1000) / 4);

  // Plain contributions add volume x factor, clamped.
  Contribute = [&] {
    auto plain = Load(sndw::Category(Record(4, 4, -400)));
    mo_Mix.AddContribution(plain.get(), 3, 0.5f, &stateA);
    mo_Mix.AddContribution(plain.get(), 3, 0.5f, &stateA);
  };
  Frame();
  EXPECT_EQ(mo_Mix.pt_GetCategory(4)->i32_Volume, -400);
}

TEST_F(SoundMix, SendsMergeUpTheTree) {
  sndw::CategoryRecord root = Record(0, 0, 0), child = Record(1, 0, 0), other = Record(2, 0, 0);
  root.sendPresent[0] = child.sendPresent[0] = 1;
  root.sends[0] = {2, 0, 100, 0};
  child.sends[0] = {2, 0, 50, 0};
  root.sendPresent[1] = other.sendPresent[2] = 1;
  root.sends[1] = {2, SLib_kSendOverride, -700, 0};
  other.sends[2] = {2, SLib_kSendRemove, 0, 0};
  Scene({root, child, other});
  // A contribution's override send with a higher priority replaces the root's.
  sndw::CategoryRecord louder = Record(0, 0, 0);
  louder.sendPresent[1] = 1;
  louder.sends[1] = {2, SLib_kSendOverride, -100, 0};
  auto entry = Load(sndw::Category(louder));
  u32 state = 1;
  Contribute = [&] { mo_Mix.AddContribution(entry.get(), 9, 1.0f, &state); };
  Frame();
  ASSERT_NE(mo_Mix.pt_GetCategory(1)->apt_Sends[0], nullptr);
  EXPECT_EQ(mo_Mix.pt_GetCategory(1)->apt_Sends[0]->i32_Level, 150);
  EXPECT_EQ(mo_Mix.pt_GetCategory(0)->apt_Sends[0]->i32_Level, 100);
  ASSERT_NE(mo_Mix.pt_GetCategory(1)->apt_Sends[1], nullptr);
  EXPECT_EQ(mo_Mix.pt_GetCategory(1)->apt_Sends[1]->i32_Level, -100);
  // The removing send of 2 takes the send away.
  EXPECT_EQ(mo_Mix.pt_GetCategory(2)->apt_Sends[2], nullptr);
  EXPECT_EQ(mo_Mix.pt_GetCategory(2)->apt_Sends[1]->i32_Level, -100);
}

TEST_F(SoundMix, MicrophoneSlotsVolumesVelocityAndContributions) {
  // Without a configuration no microphone is active and masks answer 0.
  EXPECT_EQ(mo_Mix.i32_GetEffectiveVolume(static_cast<i32>(0x80000009u)), 0);
  Bytes config;
  const f32 values[4] = {0.1f, 0.2f, 0.5f, 0.6f};
  sndw::MicroEntry(config, 0, 0, values, 0, 0);
  sndw::MicroEntry(config, 3, -600, values, 0, 0);
  std::unique_ptr<SLib_mic> micro(new SLib_mic);
  ASSERT_EQ(micro->mt_Config.b_Load(reinterpret_cast<const char*>(config.data()), static_cast<u32>(config.size())), 1u);
  mo_Mix.SetMicroConfig(micro.release());
  // The mean gain of the two slots, back as a level.
  const i32 mean = mo_Mix.i32_GetEffectiveVolume(static_cast<i32>(0x80000009u));
  EXPECT_EQ(mean, SLib_i32_GainToLevel((1.0f + SLib_f32_LevelToGain(-600)) / 2.0f));
  EXPECT_NEAR(mean, -249, 2);
  EXPECT_EQ(mo_Mix.i32_GetEffectiveVolume(static_cast<i32>(0x80000020u)), -10000);

  // A microphone moving 1 unit per frame (60 units/s) gains speed by the
  // accumulation maximum (10) x the frame time (1/60 s) per frame.
  MTH_tt_Vector3 at{};
  mo_Mix.BindMicrophone(3, nullptr, &at, nullptr);
  f32 previous = 0.0f;
  for (int frame = 1; frame <= 8; ++frame) {
    mo_Mix.BeginFrame(nullptr);
    at.x = static_cast<f32>(frame);
    mo_Mix.Evaluate(nullptr);
    const f32 v = mo_Mix.pt_Slot(3)->t_Velocity.x;
    EXPECT_NEAR(v, previous + 10.0f / 60.0f, 0.01f) << frame;
    previous = v;
  }
  mo_Mix.PublishMicrophones();
  EXPECT_EQ(mo_Mix.pt_GetMicrophonePosition(3)->x, 8.0f);
  EXPECT_EQ(mo_Mix.pt_GetMicrophonePosition(16), nullptr);

  // Active slots in configuration order.
  u32 cursor = 0;
  EXPECT_EQ(mo_Mix.pt_NextActiveMicrophone(&cursor), mo_Mix.pt_Slot(0));
  EXPECT_EQ(mo_Mix.pt_NextActiveMicrophone(&cursor), mo_Mix.pt_Slot(3));
  EXPECT_EQ(mo_Mix.pt_NextActiveMicrophone(&cursor), nullptr);

  // Contributions: the highest priority's floats, weighted and normalised.
  mo_Mix.BeginFrame(nullptr);
  SLib_tt_MicroEntry one{0, -200, {1, 1, 1, 1}, {5, 6}}, three{0, -100, {3, 3, 3, 3}, {7, 8}};
  SLib_tt_MicroEntry low{0, -50, {9, 9, 9, 9}, {0, 0}};
  mo_Mix.AddMicrophoneContribution(one, 1.0f, 2);
  mo_Mix.AddMicrophoneContribution(three, 1.0f, 2);
  mo_Mix.AddMicrophoneContribution(low, 1.0f, 1);
  mo_Mix.Evaluate(nullptr);
  const SLib_tt_MicrophoneSlot* slot = mo_Mix.pt_Slot(0);
  EXPECT_EQ(slot->i32_Volume, -350);
  EXPECT_EQ(slot->af32_Values[2], 2.0f);
  EXPECT_EQ(slot->au32_Values[1], 6u);

  // Bad configurations are refused.
  SLib_tt_MicroConfig bad;
  Bytes wrong;
  sndw::MicroEntry(wrong, 16, 0, values, 0, 0);
  EXPECT_EQ(bad.b_Load(reinterpret_cast<const char*>(wrong.data()), static_cast<u32>(wrong.size())), 0u);
  EXPECT_TRUE(b_Reported("slot 16 is not below 16"));
  EXPECT_EQ(bad.b_Load(reinterpret_cast<const char*>(wrong.data()), 31), 0u);
}

namespace {

OBJ* s_Actors[4] = {};
OBJ* ActorOf(i32 number) { return number >= 0 && number < 4 ? s_Actors[number] : nullptr; }

}  // namespace

TEST(SoundTargets, MainActorsThroughTheInstalledHook) {
  const bool ownPool = OBJ::spst_Pool == nullptr;
  if (ownPool) OBJ::InitPool(4);
  OBJ* actor = new OBJ;
  ASSERT_NE(actor, nullptr);
  MTH_tt_TrMatrix place{};
  place.t_Rotation.m00 = place.t_Rotation.m11 = place.t_Rotation.m22 = place.t_Rotation.m33 = 1.0f;
  place.t_Scaled = place.t_Rotation;
  place.t_Translation = {1.0f, 2.0f, 3.0f};
  actor->AllocMatrix(&place);
  const SLib_pfn_MainActor saved = SLib_gpfn_MainActor;
  // Without the hook no actor is reachable.
  SLib_gpfn_MainActor = nullptr;
  EXPECT_EQ(SLib_pt_GetTargetPosition(2, -1), nullptr);
  SLib_gpfn_MainActor = &ActorOf;
  s_Actors[0] = actor;
  s_Actors[2] = actor;
  const MTH_tt_Vector3* at = SLib_pt_GetTargetPosition(2, -1);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->z, 3.0f);
  ASSERT_NE(SLib_pt_GetTargetMatrix(2, -1), nullptr);
  EXPECT_EQ(SLib_pt_GetTargetMatrix(2, -1)->t_Translation.y, 2.0f);
  // Target 0: no position, but main actor 0's matrix; a number without an
  // actor and -1: null.
  EXPECT_EQ(SLib_pt_GetTargetPosition(0, -1), nullptr);
  EXPECT_EQ(SLib_pt_GetTargetMatrix(0, -1), SLib_pt_GetTargetMatrix(2, -1));
  for (i32 target : {1, 3, 99, -1}) {
    EXPECT_EQ(SLib_pt_GetTargetPosition(target, -1), nullptr) << target;
    EXPECT_EQ(SLib_pt_GetTargetMatrix(target, -1), nullptr) << target;
  }
  s_Actors[0] = s_Actors[2] = nullptr;
  SLib_gpfn_MainActor = saved;
  delete actor;
  if (ownPool) OBJ::ReleasePool();
}
