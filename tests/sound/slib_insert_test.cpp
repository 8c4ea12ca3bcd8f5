// Inserts: the factories and the chain, gain and pitch, and the user insert
// (inputs, out-of-range modes, outputs, old records, triggers).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "sound/slib_insert.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_sound.h"
#include "sound/sound_records_writer.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

// Decibels as the inserts add them: x 100, + 0.5, truncated.
i32 Hundredths(f32 db) { return static_cast<i32>(db * 100.0f + 0.5f); }

class SoundInserts : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    mo_Lib.mf32_FrameTime = 0.25f;
    mo_Sound.mu32_Channels = 1;
  }
  // Loads a record into a new definition of the type word; null when refused.
  std::unique_ptr<SLib_insert> Load(u32 typeWord, Bytes data) {
    std::unique_ptr<SLib_insert> insert(SLib_insert_pt_Create(typeWord));
    if (insert == nullptr) return nullptr;
    LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
    if (insert->pc_Load(reinterpret_cast<char*>(data.data()), typeWord >> 16) == nullptr) return nullptr;
    return insert;
  }
  // A user insert with the flags over the curve.
  SLib_insert_user* User(u32 flags, const MTH_tt_Curve* curve) {
    mapt_Defs.emplace_back(new SLib_insert_user(SLib_kInsertUserFirst));
    auto* user = static_cast<SLib_insert_user*>(mapt_Defs.back().get());
    user->mu32_Flags = flags;
    user->mpt_Curve = const_cast<MTH_tt_Curve*>(curve);
    return user;
  }
  std::unique_ptr<SLib_insert_instance> Instance(const SLib_insert* def) {
    return std::unique_ptr<SLib_insert_instance>(SLib_insert_instance_pt_Create(def->mu16_Type, def));
  }
  // One event on a fresh frame; the frame volume it leaves.
  i32 Event(SLib_insert_instance* insert, u32 event) {
    mo_Sound.mi32_FrameVolume = 0;
    insert->Apply(event, &mo_Sound, &mo_Lib);
    return mo_Sound.mi32_FrameVolume;
  }
  void TearDownDefs() {
    for (auto& d : mapt_Defs) static_cast<SLib_insert_user*>(d.get())->mpt_Curve = nullptr;
  }
  ~SoundInserts() override {
    TearDownDefs();
    mapt_Instances.clear();
  }

  // The library made here becomes the main one while the test runs.
  struct Restore {
    SLib* po_Saved = SLib_gpo_Main;
    ~Restore() { SLib_gpo_Main = po_Saved; }
  } mo_Restore;
  SLib_S mo_Lib;
  SLib_instance mo_Sound;
  std::vector<std::unique_ptr<SLib_insert>> mapt_Defs;
  std::vector<std::unique_ptr<SLib_insert_instance>> mapt_Instances;
};

}  // namespace

TEST_F(SoundInserts, FactoriesAndChain) {
  // The low half is the type; the high half the version.
  std::unique_ptr<SLib_insert> user(SLib_insert_pt_Create(sndw::InsertTypeWord(12, 0x1003)));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->mu16_Type, 12u);
  EXPECT_EQ(static_cast<SLib_insert_user*>(user.get())->mu32_Flags, 0x800101u);
  for (u32 type : {0u, 3u, 26u, 28u, 0x10000u}) EXPECT_EQ(SLib_insert_pt_Create(type), nullptr) << type;
  EXPECT_EQ(SLib_insert_instance_pt_Create(99, user.get()), nullptr);
  std::unique_ptr<SLib_insert_instance> u(SLib_insert_instance_pt_Create(12, user.get()));
  EXPECT_EQ(u->mu32_EventMask, 0x17u);

  // Gain acts in event 1 only; the chain skips null entries and other events.
  std::unique_ptr<SLib_insert> gain = Load(sndw::InsertTypeWord(SLib_kInsertGain, 0), sndw::GainInsert(-250));
  ASSERT_NE(gain, nullptr);
  std::unique_ptr<SLib_insert_instance> g = Instance(gain.get());
  SLib_insert_instance* chain[3] = {g.get(), nullptr, g.get()};
  SLib_insert_RunChain(chain, 3, SLib_kInsertPrepared, &mo_Sound, &mo_Lib);
  EXPECT_EQ(mo_Sound.mi32_FrameVolume, 0);
  SLib_insert_RunChain(chain, 3, SLib_kInsertFrame, &mo_Sound, &mo_Lib);
  EXPECT_EQ(mo_Sound.mi32_FrameVolume, -500);

  // Pitch with the defaults: a factor in [0.98, 1.02] kept for the instance.
  std::unique_ptr<SLib_insert> pitch(SLib_insert_pt_Create(SLib_kInsertPitch));
  for (int i = 0; i < 50; ++i) {
    std::unique_ptr<SLib_insert_instance> p = Instance(pitch.get());
    mo_Sound.mf32_FramePitch = 1.0f;
    p->Apply(SLib_kInsertPrepared, &mo_Sound, &mo_Lib);
    p->Apply(SLib_kInsertFrame, &mo_Sound, &mo_Lib);
    EXPECT_GE(mo_Sound.mf32_FramePitch, 0.98f * 0.99999f);
    EXPECT_LE(mo_Sound.mf32_FramePitch, 1.02f * 1.00001f);
  }
  std::unique_ptr<SLib_insert> loaded =
      Load(sndw::InsertTypeWord(SLib_kInsertPitch, 0), sndw::PitchInsert(2.0f, 1.0f, 1.0f));
  std::unique_ptr<SLib_insert_instance> p = Instance(loaded.get());
  mo_Sound.mf32_FramePitch = 1.0f;
  p->Apply(SLib_kInsertPrepared, &mo_Sound, &mo_Lib);
  p->Apply(SLib_kInsertFrame, &mo_Sound, &mo_Lib);
  EXPECT_EQ(mo_Sound.mf32_FramePitch, 2.0f);
}

TEST_F(SoundInserts, UserInsertOverTimeInEachOutOfRangeMode) {
  LinearCurve c(0.0f, 2.0f, 0.0f, -30.0f);
  const u32 timeToVolume = SLib_kUserInputTime | SLib_kUserOutVolume << 8;
  // Frame time 0.25: event 0 takes the input to 0.25, each event 1 adds 0.25.
  auto run = [&](u32 mode, int frames, SLib_insert_instance_user** out = nullptr) {
    mapt_Instances.push_back(Instance(User(timeToVolume | mode, &c.curve)));
    auto* u = static_cast<SLib_insert_instance_user*>(mapt_Instances.back().get());
    i32 volume = Event(u, SLib_kInsertPrepared);
    for (int i = 0; i < frames; ++i) volume = Event(u, SLib_kInsertFrame);
    if (out != nullptr) *out = u;
    return volume;
  };
  EXPECT_EQ(run(SLib_kUserClamp, 0), Hundredths(-3.75f));
  EXPECT_EQ(run(SLib_kUserClamp, 3), Hundredths(-15.0f));  // one second
  EXPECT_EQ(run(SLib_kUserClamp, 7), Hundredths(-30.0f));  // two seconds
  EXPECT_EQ(run(SLib_kUserClamp, 20), Hundredths(-30.0f));
  // Wrap: 2.5 s is 0.5 s into the curve again.
  EXPECT_EQ(run(SLib_kUserWrap, 9), Hundredths(-7.5f));
  // Hold: the end's value, then state 3 keeps it.
  SLib_insert_instance_user* u = nullptr;
  EXPECT_EQ(run(SLib_kUserHold, 8, &u), Hundredths(-30.0f));
  EXPECT_EQ(u->mu32_State, SLib_kUserHolding);
  EXPECT_EQ(Event(u, SLib_kInsertFrame), Hundredths(-30.0f));
  // Stop without 0x400000: idle, the volume no longer changes.
  EXPECT_EQ(run(0, 8, &u), 0);
  EXPECT_EQ(u->mu32_State, SLib_kUserIdle);
  // Stop with 0x400000: ramping by the input's speed towards the ramp end.
  run(SLib_kUserStopRamps, 8, &u);
  EXPECT_EQ(u->mu32_State, SLib_kUserRamping);

  // Triggers: a running insert is left alone; null resets (to the minimum
  // and parked with the flags).
  std::unique_ptr<SLib_insert_instance> keep =
      Instance(User(timeToVolume | SLib_kUserClamp | SLib_kUserResetToMin | SLib_kUserResetParks, &c.curve));
  auto* t = static_cast<SLib_insert_instance_user*>(keep.get());
  Event(t, SLib_kInsertPrepared);
  Event(t, SLib_kInsertFrame);
  const f32 one = 1.0f;
  t->Trigger(&one);
  EXPECT_EQ(t->mu32_State, SLib_kUserEvaluating);
  EXPECT_EQ(t->mf32_Input, 0.5f);
  t->Trigger(nullptr);
  EXPECT_EQ(t->mu32_State, SLib_kUserParked);
  EXPECT_EQ(t->mf32_Input, 0.0f);
  EXPECT_EQ(Event(t, SLib_kInsertFrame), 0);
  // Event 2 with reset-on-stop resets.
  std::unique_ptr<SLib_insert_instance> stop =
      Instance(User(timeToVolume | SLib_kUserClamp | SLib_kUserResetOnStop, &c.curve));
  Event(stop.get(), SLib_kInsertPrepared);
  EXPECT_EQ(Event(stop.get(), SLib_kInsertStopAsked), 0);
  EXPECT_EQ(static_cast<SLib_insert_instance_user*>(stop.get())->mu32_State, SLib_kUserIdle);
  // Without a curve nothing happens.
  SLib_insert_user* noCurve = User(timeToVolume, nullptr);
  std::unique_ptr<SLib_insert_instance> idle = Instance(noCurve);
  EXPECT_EQ(Event(idle.get(), SLib_kInsertPrepared), 0);
  EXPECT_EQ(static_cast<SLib_insert_instance_user*>(idle.get())->mu32_State, SLib_kUserIdle);
}

TEST_F(SoundInserts, UserInsertLowPassIsCombinedAndClamped) {
  LinearCurve identity(0.0f, 40000.0f, 0.0f, 40000.0f);
  const u32 paramToLowPass = 3u | SLib_kUserOutLowPass << 8 | SLib_kUserClamp;
  struct Case {
    std::vector<f32> params;  // one insert per value, on parameters 0, 1
    u32 cutoff;
  } cases[] = {{{10.0f}, 50}, {{30000.0f}, 20000}, {{800.0f, 400.0f}, 400}, {{400.0f, 800.0f}, 400}};
  for (const Case& k : cases) {
    mo_Sound.mu32_FrameLowPass = 0;
    mo_Sound.mu32_Flags &= ~SLib_kInstLowPassUsed;
    for (u32 i = 0; i < k.params.size(); ++i) {
      mo_Sound.maf32_Parameters[i] = k.params[i];
      std::unique_ptr<SLib_insert_instance> u = Instance(User(paramToLowPass + i, &identity.curve));
      u->Apply(SLib_kInsertPrepared, &mo_Sound, &mo_Lib);
    }
    EXPECT_EQ(mo_Sound.mu32_FrameLowPass, k.cutoff) << k.params[0];
    EXPECT_TRUE(mo_Sound.mu32_Flags & SLib_kInstLowPassUsed);
  }
}

TEST_F(SoundInserts, UserInsertRecordsOfEachVersion) {
  // 0x1001 with output 0x0B: channel 2's volume.
  sndw::UserInsertRecord old;
  old.version = 0x1001;
  old.flags = 3u | 0x0B << 8 | 0x6000000 | SLib_kUserClamp;
  old.rampEnd = 4.0f;
  std::unique_ptr<SLib_insert> def = Load(sndw::InsertTypeWord(8, 0x1001), sndw::UserInsert(old));
  ASSERT_NE(def, nullptr);
  auto* user = static_cast<SLib_insert_user*>(def.get());
  EXPECT_EQ(user->u32_Output(), SLib_kUserOutVolume);
  EXPECT_EQ(user->mu32_ChannelMask, 0x4u);
  EXPECT_EQ(user->mu32_Flags & 0x6000000u, 0u);
  EXPECT_EQ(user->mf32_RampEnd, 4.0f);
  LinearCurve c(0.0f, 10.0f, 0.0f, -10.0f);
  user->mpt_Curve = &c.curve;
  mo_Sound.mu32_Channels = 4;
  mo_Sound.maf32_Parameters[0] = 5.0f;
  std::unique_ptr<SLib_insert_instance> u = Instance(user);
  u->Apply(SLib_kInsertPrepared, &mo_Sound, &mo_Lib);
  EXPECT_EQ(mo_Sound.mi32_FrameVolume, 0);
  ASSERT_NE(mo_Sound.pt_GetChannel(2), nullptr);
  EXPECT_EQ(mo_Sound.pt_GetChannel(2)->i32_VolumeOffset, Hundredths(-5.0f));
  EXPECT_EQ(mo_Sound.pt_GetChannel(1)->i32_VolumeOffset, 0);
  user->mpt_Curve = nullptr;

  // 0x1003: the mask read; the mode normalised (input 51 forces clamp,
  // another input without a mode gets clamp); a channel with a pitch output
  // drives the volume.
  struct Case {
    u32 flags;
    u32 mask;
    u32 expectFlags;
  } cases[] = {
      {51u | 1 << 8 | SLib_kUserWrap, 0, 51u | 1 << 8 | SLib_kUserClamp},
      {1u | 1 << 8, 0, 1u | 1 << 8 | SLib_kUserClamp},
      {1u | 1 << 8 | SLib_kUserHold, 0, 1u | 1 << 8 | SLib_kUserHold},
      {4u | 2 << 8 | SLib_kUserClamp, 0x101, 4u | 1 << 8 | SLib_kUserClamp},
  };
  for (const Case& k : cases) {
    sndw::UserInsertRecord r;
    r.flags = k.flags;
    r.channelMask = k.mask;
    std::unique_ptr<SLib_insert> d = Load(sndw::InsertTypeWord(9, 0x1003), sndw::UserInsert(r));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<SLib_insert_user*>(d.get())->mu32_Flags, k.expectFlags) << std::hex << k.flags;
    EXPECT_EQ(d->mu32_ChannelMask, k.mask);
  }

  // Cut short: refused with the key and the fault.
  sndw::UserInsertRecord full;
  const Bytes data = sndw::UserInsert(full);
  for (size_t cut : {size_t{0}, size_t{6}, data.size() - 1}) {
    mo_Reports.Clear();
    EXPECT_EQ(Load(sndw::InsertTypeWord(8, 0x1003), Bytes(data.begin(), data.begin() + static_cast<long>(cut))),
              nullptr);
    EXPECT_TRUE(b_Reported("User insert in $k")) << cut;
    EXPECT_TRUE(b_Reported("cut short")) << cut;
  }
  mo_Reports.Clear();
  EXPECT_EQ(Load(sndw::InsertTypeWord(SLib_kInsertGain, 0), Bytes{1, 2}), nullptr);
  EXPECT_TRUE(b_Reported("Gain insert"));
}

// ---- DSP inserts, heard by one microphone at the origin.

namespace {

class SoundDspInserts : public SoundInserts {
 protected:
  void SetUp() override {
    SoundInserts::SetUp();
    mo_Lib.mpo_Mix = &mo_Mix;
    mo_Lib.mf32_FrameTime = 1.0f / 60.0f;
    std::unique_ptr<SLib_tt_MicroConfig> config(new SLib_tt_MicroConfig);
    config->at_Entries.push_back(SLib_tt_MicroEntry{0, 0, {}, {}});
    mo_Mix.SetMicroConfig(std::move(config));
    mo_Mix.BeginFrame(nullptr);
    mo_Mix.PublishMicrophones();
  }
  void TearDown() override {
    mo_Lib.mpo_Mix = nullptr;
    LoaderTest::TearDown();
  }
  // The frame volume and pitch one frame event leaves with the source at x.
  i32 Frame(SLib_insert_instance* insert, f32 x) {
    mo_Sound.mt_Position = {x, 0.0f, 0.0f};
    mo_Sound.mi32_FrameVolume = 0;
    mo_Sound.mf32_FramePitch = 1.0f;
    insert->Apply(SLib_kInsertFrame, &mo_Sound, &mo_Lib);
    return mo_Sound.mi32_FrameVolume;
  }
  SLib_mix mo_Mix;
};

}  // namespace

TEST_F(SoundDspInserts, VolumeByDistanceWithRolloffCacheAndCategory) {
  std::unique_ptr<SLib_insert> def = Load(sndw::InsertTypeWord(6, 3), sndw::Volume3DInsert({}));
  ASSERT_NE(def, nullptr);
  std::unique_ptr<SLib_insert_instance> v = Instance(def.get());
  EXPECT_EQ(v->mu32_EventMask, 0xBu);
  // 10 x log10(20 / d) x 2.8205557 dB inside the maximum distance; then the
  // amplitude falls on a line to silence at the cut-off distance.
  EXPECT_EQ(Frame(v.get(), 10.0f), 0);
  EXPECT_EQ(Frame(v.get(), 84.0f), -1757);
  EXPECT_EQ(Frame(v.get(), 168.0f), -2606);
  EXPECT_NEAR(Frame(v.get(), 334.0f), SLib_i32_GainToLevel(0.049717516f / 2.0f), 1);
  EXPECT_EQ(Frame(v.get(), 500.0f), -10000);
  EXPECT_EQ(Frame(v.get(), 900.0f), -10000);

  // Rolloff 0.5: the near range in half the decibels; the far line built once.
  mo_Lib.mf32_Rolloff = 0.5f;
  auto* volume = static_cast<SLib_insert_instance_3dVolume*>(v.get());
  EXPECT_EQ(Frame(v.get(), 84.0f), -878);
  const f32 edge = std::pow(20.0f / 168.0f, 0.5f * 2.8205557f / 2.0f);
  EXPECT_NEAR(Frame(v.get(), 334.0f), SLib_i32_GainToLevel(edge / 2.0f), 1);
  EXPECT_NEAR(Frame(v.get(), 334.0f), SLib_i32_GainToLevel(edge / 2.0f), 1);
  EXPECT_EQ(volume->mu32_LineBuilds, 1u);
  mo_Lib.mf32_Rolloff = 1.0f;

  // The category's 3D volume global insert scales the distances by its
  // weight; out-of-order results fall back to the definition's own.
  SLib_ginsert_3dvolume global;
  global.mf32_Weight = 1.0f;
  mo_Mix.mapt_EffectiveInsert[0][SLib_kGInsert3DVolume] = &global;
  global.mf32_MinDistanceFactor = 0.5f;
  EXPECT_EQ(Frame(v.get(), 84.0f), static_cast<i32>(1000.0f * SLib_f32_GainToLog(10.0f / 84.0f) * 2.8205557f + 0.5f));
  global.mf32_MinDistanceFactor = 1.0f;
  global.mf32_MaxDistanceFactor = 0.1f;  // maximum below the minimum
  EXPECT_EQ(Frame(v.get(), 84.0f), -1757);
  mo_Mix.mapt_EffectiveInsert[0][SLib_kGInsert3DVolume] = nullptr;
  // Routed to a microphone mask naming no active slot: nothing added.
  mo_Sound.mi32_Routing = static_cast<i32>(0x80000002u);
  EXPECT_EQ(Frame(v.get(), 84.0f), 0);
  mo_Sound.mi32_Routing = 0;
}

TEST_F(SoundDspInserts, DopplerShiftsByRadialSpeed) {
  std::unique_ptr<SLib_insert> def = Load(sndw::InsertTypeWord(2, 1), sndw::DopplerInsert(1, 1.0f, 10.0f, 0.5f, 0, 0));
  ASSERT_NE(def, nullptr);
  std::unique_ptr<SLib_insert_instance> d = Instance(def.get());
  d->Apply(SLib_kInsertPrepared, &mo_Sound, &mo_Lib);
  // Approaching a still microphone at 30 units/s: 1 + 30 / 300.
  mo_Sound.mt_Velocity = {-30.0f, 0.0f, 0.0f};
  Frame(d.get(), 100.0f);
  EXPECT_NEAR(mo_Sound.mf32_FramePitch, 1.1f, 1e-5f);
  // Receding: below 1, above the minimum.
  mo_Sound.mt_Velocity = {30.0f, 0.0f, 0.0f};
  Frame(d.get(), 100.0f);
  EXPECT_NEAR(mo_Sound.mf32_FramePitch, 0.9f, 1e-5f);
  // A microphone moving at the speed of sound along the line: no shift.
  mo_Mix.pt_Slot(0)->t_PublishedVelocity = {300.0f, 0.0f, 0.0f};
  mo_Sound.mt_Velocity = {0.0f, 0.0f, 0.0f};
  Frame(d.get(), 100.0f);
  EXPECT_EQ(mo_Sound.mf32_FramePitch, 1.0f);
  mo_Mix.pt_Slot(0)->t_PublishedVelocity = {};
  // At the microphone: factor 1.
  mo_Sound.mt_Velocity = {-30.0f, 0.0f, 0.0f};
  Frame(d.get(), 0.0f);
  EXPECT_EQ(mo_Sound.mf32_FramePitch, 1.0f);
  // Version 0 keeps the default minimum (1): receding is not lowered.
  std::unique_ptr<SLib_insert> v0 = Load(sndw::InsertTypeWord(2, 0), sndw::DopplerInsert(0, 1.0f, 10.0f, 0, 0, 0));
  ASSERT_NE(v0, nullptr);
  std::unique_ptr<SLib_insert_instance> d0 = Instance(v0.get());
  mo_Sound.mt_Velocity = {30.0f, 0.0f, 0.0f};
  Frame(d0.get(), 100.0f);
  EXPECT_EQ(mo_Sound.mf32_FramePitch, 1.0f);
}

namespace {

u32 s_Occlusion = 0;
u32 Occlusion(SLib_instance*) { return s_Occlusion; }

}  // namespace

TEST_F(SoundDspInserts, FilterCombinesOcclusionAndTheCategory) {
  std::unique_ptr<SLib_insert> def =
      Load(sndw::InsertTypeWord(24, 2), sndw::FilterInsert(2, 5000, 0, 0x80000000u, 1000));
  ASSERT_NE(def, nullptr);
  std::unique_ptr<SLib_insert_instance> f = Instance(def.get());
  mo_Lib.mpfn_OcclusionQuery = &Occlusion;
  auto cutoff = [&](u32 occlusion) {
    s_Occlusion = occlusion;
    mo_Sound.mu32_FrameLowPass = 0;
    Frame(f.get(), 10.0f);
    return mo_Sound.mu32_FrameLowPass;
  };
  EXPECT_EQ(cutoff(0), 5000u);    // an answer of 0 is ignored
  EXPECT_EQ(cutoff(3000), 3000u);
  EXPECT_EQ(cutoff(200), 1000u);  // raised to the minimum occlusion cut-off
  // A 1000 Hz category filter at weight 0.5 over 5000: 3000.
  SLib_ginsert_filter global;
  global.mu32_Cutoff = 1000;
  global.mf32_Weight = 0.5f;
  mo_Mix.mapt_EffectiveInsert[0][SLib_kGInsertFilter] = &global;
  EXPECT_EQ(cutoff(0), 3000u);
  mo_Mix.mapt_EffectiveInsert[0][SLib_kGInsertFilter] = nullptr;
  mo_Lib.mpfn_OcclusionQuery = nullptr;
  // Version 0 stores a level; a cut-off curve by distance.
  std::unique_ptr<SLib_insert> v0 = Load(sndw::InsertTypeWord(24, 0), sndw::FilterInsert(0, 0, 0, 0, 0));
  EXPECT_EQ(static_cast<SLib_insert_filter*>(v0.get())->mu32_Cutoff, 20000u);
  LinearCurve byDistance(0.0f, 100.0f, 10000.0f, 0.0f);
  static_cast<SLib_insert_filter*>(v0.get())->mpt_Curve = &byDistance.curve;
  std::unique_ptr<SLib_insert_instance> c = Instance(v0.get());
  mo_Sound.mu32_FrameLowPass = 0;
  Frame(c.get(), 25.0f);
  EXPECT_EQ(mo_Sound.mu32_FrameLowPass, 7500u);
  Frame(c.get(), 99.9f);
  EXPECT_EQ(mo_Sound.mu32_FrameLowPass, 50u);
  static_cast<SLib_insert_filter*>(v0.get())->mpt_Curve = nullptr;
}

TEST_F(SoundDspInserts, OldVolumeRecordsAndCutRecords) {
  struct Case {
    sndw::Volume3DRecord record;
    u32 mask;
    u32 flags;
  };
  sndw::Volume3DRecord v1;
  v1.version = 1;
  v1.channel = 2;
  sndw::Volume3DRecord v1flag = v1;
  v1flag.channel = 0xFFFF;
  v1flag.flags = 0x31;
  sndw::Volume3DRecord v2;
  v2.version = 2;
  v2.channelMask = 0x103;
  for (const Case& k : {Case{v1, 0x4, 1}, Case{v1flag, 0x100, 1}, Case{v2, 0x103, 1}}) {
    std::unique_ptr<SLib_insert> d =
        Load(sndw::InsertTypeWord(6, static_cast<u16>(k.record.version)), sndw::Volume3DInsert(k.record));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mu32_ChannelMask, k.mask);
    EXPECT_EQ(static_cast<SLib_insert_3dVolume*>(d.get())->mu32_Flags, k.flags);
  }
  const Bytes full = sndw::Volume3DInsert({});
  for (size_t cut : {size_t{3}, size_t{40}, full.size() - 1}) {
    mo_Reports.Clear();
    EXPECT_EQ(Load(sndw::InsertTypeWord(6, 3), Bytes(full.begin(), full.begin() + static_cast<long>(cut))), nullptr);
    EXPECT_TRUE(b_Reported("3D volume insert in $k")) << cut;
  }
  EXPECT_EQ(Load(sndw::InsertTypeWord(2, 1), sndw::DopplerInsert(0, 1, 1, 0, 0, 0)), nullptr);
  EXPECT_TRUE(b_Reported("Doppler insert"));
  EXPECT_EQ(Load(sndw::InsertTypeWord(24, 2), sndw::FilterInsert(1, 1, 0, 0, 0)), nullptr);
  EXPECT_TRUE(b_Reported("Filter insert"));
}
