// The modulated parameters of set instances (the levels of their four
// effect sends): the scene-mix records that give a category its overrides,
// the set's modulators under those overrides, the values driven by the
// distance to the microphones, and a set routed to a category through the
// library's frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "slib_test_support.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_file_set.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"
#include "sound/sound_records_writer.h"
#include "sound_fixtures.h"

using namespace sndtest;
using sndw::Words;

namespace {

u32 FloatBits(f32 v) {
  u32 bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}

// A modulator record of version 2, field by field: version, flags, glide
// time, target, source scale, id, curve key, 256 bytes of name, destination.
void Modulator(Bytes& b, u32 flags, f32 target, u32 id) {
  Words(b, {2, flags, FloatBits(0.0f), FloatBits(target), FloatBits(0.0f), id, 0});
  b.insert(b.end(), 256, 0);
  U32(b, 0);
}

// A category record without flags, inserts or sends (tag 8's body).
void Category(Bytes& b, u32 id) { Words(b, {0, id, id, 0, 0, 0, 0, 0, 0}); }

class SoundCategoryOverrides : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
    mo_Reports.Clear();
  }
  void TearDown() override {
    LOA_ClearReadFailed();
    SoundLibraryTest::TearDown();
    LOA_Destroy();
  }
  SLib_smx* po_Scene(const Bytes& data) {
    mo_Big.reset(new SoundBig);
    mo_Big->Add(0x710, data);
    LOA_tt_Ref ref{};
    ref.p_Big = mo_Big->Open();
    ref.h_Key = 0x710;
    ref.u32_Param = SLib_kFileSceneMix;
    return dynamic_cast<SLib_smx*>(static_cast<SLib_file*>(SLib_p_Callback_LoadFile(&ref)));
  }
  Reports mo_Reports;
  std::unique_ptr<SoundBig> mo_Big;
};

}  // namespace

TEST_F(SoundCategoryOverrides, SceneMixEntriesTakeTheirModulatorRecords) {
  Bytes b;
  U16(b, 3);     // entries
  U16(b, 4100);  // version
  Words(b, {1, 1, 2});  // entry 1's override 2, before the entry's record
  Modulator(b, 0x5, -3.0f, 77);
  Words(b, {8, 0});
  Category(b, 12);
  Words(b, {8, 1});
  Category(b, 13);
  Words(b, {1, 0, 0});
  Modulator(b, 0x3, 2.5f, 78);
  Words(b, {1, 2, 1});  // entry 2 has no record: kept aside, read by nothing
  Modulator(b, 0x1, 0.0f, 79);
  U32(b, 0xFFFFFFFFu);
  SLib_smx* file = po_Scene(b);
  ASSERT_NE(file, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
  const SLib_tt_Category* e0 = file->mt_Mix.apt_Categories[0].get();
  const SLib_tt_Category* e1 = file->mt_Mix.apt_Categories[1].get();
  ASSERT_NE(e0, nullptr);
  ASSERT_NE(e1, nullptr);
  ASSERT_NE(e0->apt_Overrides[0], nullptr);
  EXPECT_EQ(e0->apt_Overrides[0]->u32_Flags, 0x3u);
  EXPECT_EQ(e0->apt_Overrides[0]->u32_Id, 78u);
  EXPECT_EQ(e0->apt_Overrides[0]->i32_GetLevel(), 250);
  ASSERT_NE(e1->apt_Overrides[2], nullptr);
  EXPECT_EQ(e1->apt_Overrides[2]->u32_Id, 77u);
  EXPECT_EQ(e1->apt_Overrides[2]->i32_GetLevel(), -300);
  for (u32 i : {1u, 2u, 3u}) EXPECT_EQ(e0->apt_Overrides[i], nullptr) << i;
  ASSERT_EQ(file->mat_Modulators.size(), 1u);
  EXPECT_EQ(file->mat_Modulators[0].u32_Entry, 2u);

  // A duplicate carries them, and the mix's runtime category of the entry's
  // id takes them at each frame's beginning (copied in place).
  SLib_mix mix;
  mix.SetSceneMix(static_cast<SLib_smx*>(file->po_Duplicate()));
  for (int frame = 0; frame < 2; ++frame) {
    mix.BeginFrame(nullptr);
    const SLib_tt_Category* runtime = mix.pt_GetCategory(13);
    ASSERT_NE(runtime->apt_Overrides[2], nullptr);
    EXPECT_EQ(runtime->apt_Overrides[2]->u32_Flags, 0x5u);
    EXPECT_EQ(mix.pt_GetCategory(12)->apt_Overrides[0]->i32_GetLevel(), 250);
  }
  mpo_Lib->ReleaseFile(file);
}

TEST_F(SoundCategoryOverrides, BadOverrideRecordsAreRefusedNamingKeyAndFault) {
  struct Case {
    const char* name;
    std::vector<u32> head;  // the tag 1 words before the record
    u32 version;            // of the modulator record
    size_t cut;             // bytes of the record kept (0: whole)
    const char* fault;
  };
  const Case cases[] = {
      {"entry past the count", {1, 2, 0}, 2, 0, "a modulator names entry 2 or a modulator index above 3"},
      {"index above 3", {1, 0, 4}, 2, 0, "a modulator names entry 0 or a modulator index above 3"},
      {"newer record", {1, 0, 1}, 3, 0, "a modulator is refused"},
      {"record cut short", {1, 0, 1}, 2, 40, "a modulator is refused"},
      {"stored twice", {1, 1, 3}, 2, 0, "a modulator of entry 1 is stored twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mo_Reports.Clear();
    Bytes b;
    U16(b, 2);
    U16(b, 4100);
    Words(b, {8, 1});
    Category(b, 4);
    if (std::string(c.name) == "stored twice") {
      Words(b, {1, 1, 3});
      Modulator(b, 0, 1.0f, 1);
    }
    Words(b, c.head);
    Bytes record;
    Modulator(record, 0x1, -1.0f, 5);
    std::memcpy(record.data(), &c.version, 4);
    if (c.cut != 0) record.resize(c.cut);
    b.insert(b.end(), record.begin(), record.end());
    if (c.cut == 0) U32(b, 0xFFFFFFFFu);
    EXPECT_EQ(po_Scene(b), nullptr);
    EXPECT_TRUE(b_Reported("Scene-mix file with key $k710 is refused")) << Reports::Lines().size();
    EXPECT_TRUE(b_Reported(c.fault));
  }
}

// ---- The set's modulators under a category's overrides.

namespace {

// The set, its instance and a category live in the engine's arena (made
// after the loader's start, gone before its end).
class SoundSetModulated : public LoaderTest {
 protected:
  struct Objects {
    SLib_set o_Set;
    SLib_set_instance o_Instance;
    SLib_tt_Category o_Category;
  };
  void SetUp() override {
    LoaderTest::SetUp();
    mpt_Objects = std::make_unique<Objects>();
    SLib_set& set = mpt_Objects->o_Set;
    set.mu32_MemberCount = 1;
    set.mapo_Members.push_back(nullptr);
    set.mat_Params.emplace_back();
    mpt_Objects->o_Instance.mpo_File = &set;
  }
  void TearDown() override {
    for (auto& m : mpt_Objects->o_Set.mapt_Modulators)
      if (m != nullptr) m->pt_Curve = nullptr;
    for (auto& m : mpt_Objects->o_Category.apt_Overrides)
      if (m != nullptr) m->pt_Curve = nullptr;
    mpt_Objects->o_Instance.mpo_File = nullptr;
    mpt_Objects->o_Set.mapo_Members.clear();
    mpt_Objects.reset();
    LoaderTest::TearDown();
  }
  // Puts a modulator in a place; the one there before lets go of its curve
  // first (the curves here are made in code, not loaded).
  static void Put(std::unique_ptr<SLib_tt_Modulator>& place, std::unique_ptr<SLib_tt_Modulator> m) {
    if (place != nullptr) place->pt_Curve = nullptr;
    place = std::move(m);
  }
  static std::unique_ptr<SLib_tt_Modulator> Make(u32 flags, f32 target, const MTH_tt_Curve* curve = nullptr) {
    std::unique_ptr<SLib_tt_Modulator> m(new SLib_tt_Modulator);
    m->u32_Flags = flags;
    m->f32_Target = target;
    m->pt_Curve = const_cast<MTH_tt_Curve*>(curve);
    return m;
  }

  std::unique_ptr<Objects> mpt_Objects;
};

}  // namespace

TEST_F(SoundSetModulated, OverridesReplaceOrAddToTheSetsModulators) {
  SLib_set& set = mpt_Objects->o_Set;
  SLib_set_instance& instance = mpt_Objects->o_Instance;
  SLib_tt_Category& category = mpt_Objects->o_Category;
  constexpr u32 kNone = 0xFFFFFFFFu;  // no modulator
  struct Case {
    u32 ownFlags;
    f32 own;
    u32 overFlags;
    f32 over;
    i32 level;
    int ownFlag;  // the send's own-level flag after: 1 set, 0 clear, -1 as before
  };
  const Case cases[] = {
      {kNone, 0.0f, kNone, 0.0f, -10000, -1},  // nothing: silent
      {0x0, -6.0f, kNone, 0.0f, -600, -1},     // the set's value
      {0x2, -6.0f, 0x0, 2.0f, -400, -1},       // plus the override's
      {0x0, -6.0f, 0x1, -12.0f, -1200, 0},     // replaced; bit 1 clear clears the flag
      {0x0, -6.0f, 0x3, -0.5f, -50, 1},        // replaced; bit 1 sets it
      {kNone, 0.0f, 0x0, 3.0f, -10000, -1},    // an override alone adds to nothing
      {kNone, 0.0f, 0x3, -3.0f, -300, 1},      // but replaces alone
  };
  const u32 flagOf[4] = {0x40000, 0x20000, 0x10000, 0x8000};
  for (u32 n = 0; n < sizeof cases / sizeof cases[0]; ++n) {
    const Case& c = cases[n];
    const u32 i = n % 4;
    SCOPED_TRACE(n);
    for (auto& m : set.mapt_Modulators) m.reset();
    for (auto& m : category.apt_Overrides) m.reset();
    if (c.ownFlags != kNone) set.mapt_Modulators[i] = Make(c.ownFlags, c.own);
    if (c.overFlags != kNone) category.apt_Overrides[i] = Make(c.overFlags, c.over);
    for (u32 before : {0u, 1u}) {
      instance.mu32_Flags = before ? 0x78000u : 0u;
      instance.UpdateModulated(&category, nullptr);
      EXPECT_EQ(instance.mai32_Modulated[i], c.level);
      EXPECT_EQ(instance.mai32_BaseSends[i], c.level);
      const bool expected = c.ownFlag < 0 ? before != 0 : c.ownFlag == 1;
      EXPECT_EQ((instance.mu32_Flags & flagOf[i]) != 0, expected) << "flag before " << before;
      for (u32 other = 0; other < 4; ++other) {
        if (other != i) {
          EXPECT_EQ(instance.mai32_BaseSends[other], SLib_kSilence);
        }
      }
    }
  }
  // Without a category the set's own values hold.
  set.mapt_Modulators[0] = Make(0, -1.0f);
  instance.UpdateModulated(nullptr, nullptr);
  EXPECT_EQ(instance.mai32_BaseSends[0], -100);
}

TEST_F(SoundSetModulated, DistanceDrivenValuesAreWeightedByTheMicrophones) {
  SLib_set& set = mpt_Objects->o_Set;
  SLib_set_instance& instance = mpt_Objects->o_Instance;
  SLib_tt_Category& category = mpt_Objects->o_Category;
  // 0 dB at distance 0 falling to -20 dB at 100 (-20 per 100 units, so a
  // level of -20 x d hundredths); microphones at x = 0 (level 0) and x = 10
  // (level -600).
  LinearCurve fall(0.0f, 100.0f, 0.0f, -20.0f);
  SLib* const saved = SLib_gpo_Main;
  SLib_mix mix;
  SLib_S library;
  struct Detach {
    SLib_S* po_Library;
    SLib* po_Saved;
    ~Detach() {
      po_Library->mpo_Mix = nullptr;
      SLib_gpo_Main = po_Saved;
    }
  } detach{&library, saved};
  library.mpo_Mix = &mix;
  SLib_mic* config = new SLib_mic;
  config->mt_Config.at_Entries.push_back(SLib_tt_MicroEntry{0, 0, {}, {}});
  config->mt_Config.at_Entries.push_back(SLib_tt_MicroEntry{1, -600, {}, {}});
  mix.SetMicroConfig(config);
  mix.BeginFrame(nullptr);
  mix.SetMicrophonePosition(1, MTH_tt_Vector3{10.0f, 0.0f, 0.0f});
  mix.PublishMicrophones();
  const auto level = [](f32 d) { return static_cast<i32>(std::lround(-20.0 * d)); };
  const f32 g0 = SLib_f32_LevelToGain(0);
  const f32 g1 = SLib_f32_LevelToGain(-600);
  const auto mean = [&](f32 d0, f32 d1) {
    const f64 w0 = g0 / d0;
    const f64 w1 = g1 / d1;
    return static_cast<i32>(std::floor((w0 * level(d0) + w1 * level(d1)) / (w0 + w1) + 0.5));
  };

  struct Case {
    const char* name;
    MTH_tt_Vector3 position;
    i32 routing;
    MTH_tt_Vector3 offset;  // the source callback's, for every microphone
    i32 level;
  };
  const Case cases[] = {
      {"both microphones", {2.0f, 0.0f, 0.0f}, 0, {}, mean(2.0f, 8.0f)},
      {"offset source", {0.0f, 0.0f, 0.0f}, 0, {4.0f, 0.0f, 0.0f}, mean(4.0f, 6.0f)},
      {"mask of microphone 1", {2.0f, 0.0f, 0.0f}, static_cast<i32>(0x80000002u), {}, level(8.0f)},
      {"on microphone 0", {0.0f, 0.0f, 0.0f}, static_cast<i32>(0x80000001u), {}, 0},
      {"a mask naming none", {50.0f, 0.0f, 0.0f}, static_cast<i32>(0x80000004u), {}, 0},
  };
  static MTH_tt_Vector3 s_Offset;
  const auto offsetOf = [](void*, const SLib_set_instance*, u32, u32, MTH_tt_Vector3* out) { *out = s_Offset; };
  for (u32 replace : {0u, 1u}) {
    // The same value whether the set's modulator or a replacing override
    // is the distance-driven one.
    Put(set.mapt_Modulators[1], Make(replace ? 0x0 : SLib_kModSendByDistance, 50.0f, &fall.curve));
    Put(category.apt_Overrides[1], replace ? Make(0x1 | SLib_kModSendByDistance, 50.0f, &fall.curve) : nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (replace ? " (override)" : ""));
      instance.mt_Position = c.position;
      instance.mi32_Routing = c.routing;
      s_Offset = c.offset;
      instance.SetSourceCallback(offsetOf, nullptr);
      instance.UpdateModulated(&category, &library);
      EXPECT_EQ(instance.mai32_Modulated[1], c.level);
    }
  }
  // Without microphones: the value at distance 0; the source scale divides
  // the distance; a modulator without curve gives its own level.
  library.mpo_Mix = nullptr;
  Put(category.apt_Overrides[1], nullptr);
  Put(set.mapt_Modulators[1], Make(SLib_kModSendByDistance, 50.0f, &fall.curve));
  instance.UpdateModulated(&category, &library);
  EXPECT_EQ(instance.mai32_Modulated[1], 0);
  library.mpo_Mix = &mix;
  instance.mi32_Routing = static_cast<i32>(0x80000001u);
  instance.SetSourceCallback(nullptr, nullptr);
  instance.mt_Position = {30.0f, 0.0f, 0.0f};
  set.mapt_Modulators[1]->f32_SourceScale = 2.0f;
  instance.UpdateModulated(&category, &library);
  EXPECT_EQ(instance.mai32_Modulated[1], level(15.0f));
  set.mapt_Modulators[1]->pt_Curve = nullptr;
  instance.UpdateModulated(&category, &library);
  EXPECT_EQ(instance.mai32_Modulated[1], 5000);
}

// ---- Through the library: a set routed to a category of the scene mix.

namespace {

SLib_instance* po_SetsAndProbes(SLib_file* file) {
  if (file->mu16_Kind == SLib_kFileSet) return SLib_instance_po_Create(file->mu16_Kind);
  return slibtest::po_ProbeFactory(file);
}

class SoundSetRouted : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    SLib_gpfn_InstanceFactory = po_SetsAndProbes;
  }
};

}  // namespace

TEST_F(SoundSetRouted, MembersTakeTheCategorysModulatedSends) {
  ASSERT_EQ(b_Start(), 1u);
  SLib_file member;
  member.mu16_Kind = SLib_kFileMemory;
  member.mpt_Data = std::make_unique<SLib_wave_data>();
  member.mpt_Data->mu16_Channels = 1;
  member.mpt_Data->mu32_SamplesPerSecond = 48000;
  member.mpt_Data->mu32_SampleCount = 48000;
  SLib_set set;
  set.mu32_PlayMode = 0;
  set.mu32_MemberCount = 1;
  set.mapo_Members.push_back(&member);
  set.mat_Params.emplace_back();
  set.mu32_EffectRouting = 5;
  std::unique_ptr<SLib_tt_Modulator> send0(new SLib_tt_Modulator);
  send0->u32_Flags = SLib_kModSendOwn;
  send0->f32_Target = -3.0f;
  set.mapt_Modulators[0] = std::move(send0);
  std::unique_ptr<SLib_tt_Modulator> send1(new SLib_tt_Modulator);
  send1->f32_Target = -1.0f;
  set.mapt_Modulators[1] = std::move(send1);

  // Category 5 replaces send 1 (following the volume) and adds 1 dB to send 0.
  SLib_smx* scene = new SLib_smx;
  std::unique_ptr<SLib_tt_Category> category(new SLib_tt_Category);
  category->u32_Id = 5;
  category->u32_Parent = 5;
  category->apt_Overrides[0].reset(new SLib_tt_Modulator);
  category->apt_Overrides[0]->f32_Target = 1.0f;
  category->apt_Overrides[1].reset(new SLib_tt_Modulator);
  category->apt_Overrides[1]->u32_Flags = SLib_kModSendReplace;
  category->apt_Overrides[1]->f32_Target = -9.0f;
  scene->mt_Mix.apt_Categories.push_back(std::move(category));
  mpo_Lib->mpo_Mix->SetSceneMix(scene, mpo_Lib.get());

  auto* instance = static_cast<SLib_set_instance*>(
      mpo_Lib->po_CreateInstance(&set, SLib_kCreateKeep, nullptr, nullptr, nullptr));
  ASSERT_NE(instance, nullptr);
  mpo_Lib->BeginFrame(1);
  mpo_Lib->OneFrame(1);
  SLib_instance* played = instance->mpo_Member;
  ASSERT_NE(played, nullptr);
  const i32 sends[4] = {-200, -900, SLib_kSilence, SLib_kSilence};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(played->mai32_BaseSends[i], sends[i]) << i;
  // Send 0 keeps its own level (the set's bit 1); the replacing override
  // makes send 1 follow the volume.
  EXPECT_TRUE(instance->mu32_Flags & SLib_kInstSend0Own);
  EXPECT_FALSE(instance->mu32_Flags & SLib_kInstSend1Own);
  EXPECT_TRUE(played->mu32_Flags & SLib_kInstSend0Own);
  EXPECT_FALSE(played->mu32_Flags & SLib_kInstSend1Own);
  // The use counted this frame shows in the next evaluation.
  mpo_Lib->BeginFrame(1);
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(mpo_Lib->mpo_Mix->u16_GetCount(5), 1u);
  EXPECT_EQ(played->mai32_BaseSends[1], -900);
  mpo_Lib->ShutdownDevice();
  mb_Started = false;
  set.mapo_Members.clear();
}
