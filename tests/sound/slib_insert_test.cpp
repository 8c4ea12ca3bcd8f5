// Inserts: the factories and the chain, gain and pitch, and the user insert
// (inputs, out-of-range modes, outputs, old records, triggers).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "sound/slib_insert.h"
#include "sound/slib_instance.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_mix.h"
#include "sound/slib_set_instance.h"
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
  for (u32 type : {0u, 28u, 0x10000u}) EXPECT_EQ(SLib_insert_pt_Create(type), nullptr) << type;
  EXPECT_EQ(SLib_insert_instance_pt_Create(99, user.get()), nullptr);
  // Every kind of the table, with the events its instances act in.
  const u32 masks[28] = {0,    0x3,  0x3,  0x3,  0x7,  0xB,  0xB,  0x2,  0x17, 0x17, 0x17, 0x17, 0x17, 0x17,
                         0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x3,  0x3,  0xB,  0x2};
  for (u32 type = 1; type <= 27; ++type) {
    std::unique_ptr<SLib_insert> def(SLib_insert_pt_Create(type | 0x20000));
    ASSERT_NE(def, nullptr) << type;
    EXPECT_EQ(def->mu16_Type, type);
    std::unique_ptr<SLib_insert> clone(def->pt_Clone());
    EXPECT_EQ(clone->mu16_Type, type);
    std::unique_ptr<SLib_insert_instance> made(SLib_insert_instance_pt_Create(type, def.get()));
    ASSERT_NE(made, nullptr) << type;
    EXPECT_EQ(made->mu32_EventMask, masks[type]) << type;
  }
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
    SLib_mic* config = new SLib_mic;
    config->mt_Config.at_Entries.push_back(SLib_tt_MicroEntry{0, 0, {}, {}});
    mo_Mix.SetMicroConfig(config);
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

// ---- Fades, the low-frequency send, the cone, the directional microphone,
// pan, and the 3D volume's shapes.

namespace {

MTH_tt_TrMatrix Identity() {
  MTH_tt_TrMatrix m{};
  for (MTH_tt_Matrix44* r : {&m.t_Scaled, &m.t_Rotation}) r->m00 = r->m11 = r->m22 = r->m33 = 1.0f;
  return m;
}

class SoundShapeInserts : public SoundDspInserts {
 protected:
  void SetUp() override {
    SoundDspInserts::SetUp();
    mo_Lib.mf32_FrameTime = 0.25f;
    mo_Sound.mt_Matrix = Identity();
    mo_Set.mt_Matrix = Identity();
    mo_Set.mu32_Channels = 1;
  }
  void Fresh(SLib_instance* sound) {
    sound->mi32_FrameVolume = 0;
    sound->mu32_FrameLowPass = 0;
    for (i32& e : sound->mai32_FrameExtra) e = 0;
  }
  // One event on a fresh frame with the source at p.
  i32 At(SLib_insert_instance* insert, MTH_tt_Vector3 p, SLib_instance* sound = nullptr, u32 event = 1) {
    if (sound == nullptr) sound = &mo_Sound;
    sound->mt_Position = p;
    Fresh(sound);
    insert->Apply(event, sound, &mo_Lib);
    return sound->mi32_FrameVolume;
  }
  SLib_set_instance mo_Set;
};

}  // namespace

TEST_F(SoundShapeInserts, FadeInRunsItsCurveWhilePlayingOnce) {
  // -30 dB to 0 over x 0..2, run in one second: 0.5 of x per 0.25 s frame.
  LinearCurve c(0.0f, 2.0f, -30.0f, 0.0f);
  SLib_insert_fadein def;
  def.mpt_Curve = &c.curve;
  def.mf32_Duration = 1.0f;
  std::unique_ptr<SLib_insert_instance> fade = Instance(&def);
  EXPECT_EQ(fade->mu32_EventMask, 0x3u);
  EXPECT_EQ(At(fade.get(), {}, nullptr, SLib_kInsertPrepared), Hundredths(-30.0f));
  mo_Sound.mu32_PlayState = SLib_kPlayIdle;
  EXPECT_EQ(At(fade.get(), {}), Hundredths(-30.0f));
  mo_Sound.mu32_PlayState = SLib_kPlayPlaying;
  for (f32 db : {-30.0f, -22.5f, -15.0f, -7.5f, 0.0f}) EXPECT_EQ(At(fade.get(), {}), Hundredths(db)) << db;
  // Over: nothing added while it keeps playing; a stop brings the last level
  // back and waits again.
  EXPECT_EQ(At(fade.get(), {}), 0);
  auto* state = static_cast<SLib_insert_instance_fade*>(fade.get());
  EXPECT_EQ(state->mu32_State, static_cast<u32>(SLib_kFadeDone));
  mo_Sound.mu32_PlayState = SLib_kPlayOther;
  At(fade.get(), {});
  EXPECT_EQ(state->mu32_State, static_cast<u32>(SLib_kFadeWaiting));
  // Without a curve nothing happens.
  def.mpt_Curve = nullptr;
  EXPECT_EQ(At(fade.get(), {}, nullptr, SLib_kInsertPrepared), 0);
}

TEST_F(SoundShapeInserts, FadeOutHoldsTheMembersUntilItsCurveEndsThenStopsTheSet) {
  // 0 to -100 dB over x 0..1 in half a second: two frames.
  LinearCurve c(0.0f, 1.0f, 0.0f, -100.0f);
  SLib_insert_fadeout def;
  def.mpt_Curve = &c.curve;
  def.mf32_Duration = 0.5f;
  std::unique_ptr<SLib_insert_instance> fade = Instance(&def);
  EXPECT_EQ(fade->mu32_EventMask, 0x7u);
  SLib_instance member;
  member.mu32_PlayState = SLib_kPlayPlaying;
  mo_Set.mpo_Member = &member;
  mo_Set.mu32_PlayState = SLib_kPlayPlaying;
  EXPECT_EQ(At(fade.get(), {}, &mo_Set, SLib_kInsertPrepared), 0);
  EXPECT_EQ(At(fade.get(), {}, &mo_Set), 0);
  // The set's stop: the member's stop command becomes "keep playing".
  member.SetCommand(SLib_kCmdStop);
  mo_Set.mu32_PlayState = SLib_kPlayOther;
  At(fade.get(), {}, &mo_Set, SLib_kInsertStopAsked);
  EXPECT_EQ(member.mu32_Command, 3u);
  member.SetCommand(SLib_kCmdNone);
  EXPECT_EQ(At(fade.get(), {}, &mo_Set), Hundredths(-50.0f));
  EXPECT_EQ(member.mu32_Command, 3u);
  EXPECT_EQ(mo_Set.mpo_Member, &member);
  // The end: the last level, the members stopped and released, the set ended.
  EXPECT_EQ(At(fade.get(), {}, &mo_Set), Hundredths(-100.0f));
  EXPECT_EQ(mo_Set.mpo_Member, nullptr);
  EXPECT_EQ(member.mu32_Command, SLib_kCmdRelease);
  EXPECT_EQ(mo_Set.mu32_PlayState, SLib_kPlayStopped);
  EXPECT_EQ(At(fade.get(), {}, &mo_Set), Hundredths(-100.0f));  // ended: the level stays

  // Stopping without event 2 starts the fade in the frame; every member of
  // a list is held.
  std::unique_ptr<SLib_insert_instance> second = Instance(&def);
  SLib_instance a, b;
  mo_Set.mapo_Members = {&a, nullptr, &b};
  mo_Set.mu32_PlayState = SLib_kPlayOther;
  second->Apply(SLib_kInsertPrepared, &mo_Set, &mo_Lib);
  EXPECT_EQ(At(second.get(), {}, &mo_Set), 0);
  EXPECT_EQ(a.mu32_Command, 3u);
  EXPECT_EQ(b.mu32_Command, 3u);
  mo_Set.mapo_Members.clear();
  def.mpt_Curve = nullptr;
}

TEST_F(SoundShapeInserts, LowFrequencySendLevelOrCurveEnd) {
  SLib_insert_lfe def;
  def.mi32_Level = -600;
  std::unique_ptr<SLib_insert_instance> lfe = Instance(&def);
  mo_Sound.mai32_BaseExtra[0] = SLib_kSilence;
  At(lfe.get(), {}, nullptr, SLib_kInsertPrepared);
  EXPECT_EQ(mo_Sound.mai32_BaseExtra[0], 0);
  EXPECT_EQ(mo_Sound.mai32_FrameExtra[0], -600);
  At(lfe.get(), {});
  EXPECT_EQ(mo_Sound.mai32_FrameExtra[0], -600);
  // Flag bit 0: the curve at its maximum x; without a curve 0.
  def.mu32_Flags = 1;
  At(lfe.get(), {});
  EXPECT_EQ(mo_Sound.mai32_FrameExtra[0], 0);
  LinearCurve c(0.0f, 4.0f, 0.0f, -12.0f);
  def.mpt_Curve = &c.curve;
  At(lfe.get(), {});
  EXPECT_EQ(mo_Sound.mai32_FrameExtra[0], Hundredths(-12.0f));
  def.mpt_Curve = nullptr;
}

TEST_F(SoundShapeInserts, ConeLevelsAheadBetweenAndBehindWithChannelCompensation) {
  SLib_insert_3dCone def;
  std::unique_ptr<SLib_insert_instance> cone = Instance(&def);
  EXPECT_EQ(cone->mu32_EventMask, 0xBu);
  // The source looks along +X; the microphone sits at the origin.
  // 45 degrees off: between the cones at t = (cos 45 - inner) / (outer - inner).
  const f32 t = (std::sqrt(0.5f) - 0.867f) / (0.506f - 0.867f);
  struct Case {
    MTH_tt_Vector3 source;
    i32 plain;  // without curves
    i32 curved;
    f32 lowPass;
  } cases[] = {
      {{-10.0f, 0.0f, 0.0f}, 0, Hundredths(-5.0f), 20000.0f},      // straight ahead
      {{10.0f, 0.0f, 0.0f}, -10000, Hundredths(-20.0f), 1000.0f},  // straight behind
      {{-10.0f, 10.0f, 0.0f},
       static_cast<i32>(t * -10000.0f + 0.5f),  // 45 degrees
       Hundredths(-5.0f - 15.0f * t),
       20000.0f - 19000.0f * t},
  };
  LinearCurve level(0.0f, 1.0f, -5.0f, -20.0f);
  LinearCurve lowPass(0.0f, 1.0f, 20000.0f, 1000.0f);
  for (const Case& k : cases) {
    EXPECT_NEAR(At(cone.get(), k.source), k.plain, 1) << k.source.x << "," << k.source.y;
    EXPECT_EQ(mo_Sound.mu32_FrameLowPass, 0u);
  }
  def.mpt_LevelCurve = &level.curve;
  def.mpt_LowPassCurve = &lowPass.curve;
  At(cone.get(), {}, nullptr, SLib_kInsertPrepared);
  EXPECT_TRUE(mo_Sound.mu32_Flags & SLib_kInstLowPassUsed);
  for (const Case& k : cases) {
    EXPECT_NEAR(At(cone.get(), k.source), k.curved, 1) << k.source.x << "," << k.source.y;
    EXPECT_NEAR(static_cast<f64>(mo_Sound.mu32_FrameLowPass), k.lowPass, 2.0);
  }
  // The direction turns with the source: facing -X, the microphone behind
  // it is now ahead.
  mo_Sound.mt_Matrix.t_Rotation.m00 = -1.0f;
  EXPECT_EQ(At(cone.get(), {10.0f, 0.0f, 0.0f}), Hundredths(-5.0f));
  mo_Sound.mt_Matrix = Identity();

  // Four channels, the mask selecting channel 0: the others get the
  // attenuation back.
  def.mu32_ChannelMask = 0x1;
  mo_Sound.mu32_Channels = 4;
  At(cone.get(), {10.0f, 0.0f, 0.0f});
  for (u32 i = 1; i < 4; ++i) {
    ASSERT_NE(mo_Sound.pt_GetChannel(i), nullptr);
    EXPECT_EQ(mo_Sound.pt_GetChannel(i)->i32_VolumeOffset, -Hundredths(-20.0f)) << i;
    EXPECT_TRUE(mo_Sound.pt_GetChannel(i)->u32_Flags & SLib_kChanVolume);
  }
  EXPECT_EQ(mo_Sound.pt_GetChannel(0)->i32_VolumeOffset, 0);
  def.mpt_LevelCurve = nullptr;
  def.mpt_LowPassCurve = nullptr;
}

TEST_F(SoundShapeInserts, DirectionalMicrophoneByAngleAndDistance) {
  SLib_insert_dirmic def;
  std::unique_ptr<SLib_insert_instance> dir = Instance(&def);
  EXPECT_EQ(dir->mu32_EventMask, 0x2u);
  // No directional record: nothing but a cut-off of 20000.
  EXPECT_EQ(At(dir.get(), {0.0f, 10.0f, 0.0f}), 0);
  EXPECT_EQ(mo_Sound.mu32_FrameLowPass, 20000u);
  LinearCurve byAngle(0.0f, 180.0f, 0.0f, -30.0f);
  LinearCurve lowByAngle(0.0f, 180.0f, 20000.0f, 2000.0f);
  LinearCurve byDistance(0.0f, 100.0f, 0.0f, -10.0f);
  SLib_tt_Directional record;
  record.u32_Key = 7;
  record.apt_Curves[0] = &byAngle.curve;
  record.apt_Curves[1] = &lowByAngle.curve;
  record.apt_Curves[2] = &byDistance.curve;
  mo_Mix.mpt_MicroConfig->at_Directional.push_back(record);
  mo_Mix.pt_Slot(0)->au32_Values[1] = 7;
  // The microphone faces +Y (the second row of its matrix).
  // The angle level and the distance level add.
  EXPECT_EQ(At(dir.get(), {0.0f, 10.0f, 0.0f}), Hundredths(0.0f) + Hundredths(-1.0f));  // ahead, 10 away
  EXPECT_EQ(mo_Sound.mu32_FrameLowPass, 20000u);
  EXPECT_NEAR(At(dir.get(), {10.0f, 0.0f, 0.0f}), Hundredths(-15.0f) + Hundredths(-1.0f), 1);  // 90 degrees
  EXPECT_EQ(mo_Sound.mu32_FrameLowPass, 11000u);
  EXPECT_EQ(At(dir.get(), {0.0f, -50.0f, 0.0f}), Hundredths(-30.0f) + Hundredths(-5.0f));  // behind, 50 away
  EXPECT_EQ(mo_Sound.mu32_FrameLowPass, 2000u);
  EXPECT_TRUE(mo_Sound.mu32_Flags & SLib_kInstLowPassUsed);
  mo_Mix.pt_Slot(0)->au32_Values[1] = 0;
}

TEST_F(SoundShapeInserts, PanFrom3DFixedPositionsAndTheMixByDistance) {
  SLib_insert_pan def;
  def.mu32_Flags = SLib_kPan3D;
  def.mau32_ChannelFlags[0] = SLib_kPan3D;
  std::unique_ptr<SLib_insert_instance> pan = Instance(&def);
  EXPECT_EQ(pan->mu32_EventMask, 0xBu);
  At(pan.get(), {}, nullptr, SLib_kInsertPrepared);
  EXPECT_EQ(mo_Sound.mf32_FramePanXWeight, 1.0f);
  // The microphone at the origin with the identity: right is +X, front +Y;
  // its dead zones and full scales the slot's defaults.
  const f32 zones[4] = {0.0436194f, 0.0436194f, 0.9961947f, 0.9961947f};
  std::copy(std::begin(zones), std::end(zones), mo_Mix.pt_Slot(0)->af32_Values);
  auto panAt = [&](MTH_tt_Vector3 p) {
    At(pan.get(), p);
    return std::make_pair(mo_Sound.mf32_FramePanX, mo_Sound.mf32_FramePanY);
  };
  EXPECT_EQ(panAt({10.0f, 0.0f, 0.0f}), std::make_pair(1.0f, 0.0f));
  EXPECT_EQ(panAt({0.0f, -10.0f, 0.0f}), std::make_pair(0.0f, -1.0f));
  // Between the dead zone and the full scale: the fraction of the span.
  const f32 p = 0.5f;
  const f32 expected = (p - 0.0436194f) / (0.9961947f - 0.0436194f);
  EXPECT_NEAR(panAt({p * 10.0f, std::sqrt(1.0f - p * p) * 10.0f, 0.0f}).first, expected, 1e-5f);
  // Inside the dead zone: 0.
  EXPECT_NEAR(panAt({0.4f, 10.0f, 0.0f}).first, 0.0f, 1e-6f);
  // The library's surround factor, and the category's ranges by weight.
  mo_Lib.mf32_Surround = 0.5f;
  EXPECT_NEAR(panAt({10.0f, 0.0f, 0.0f}).first, 0.5f, 1e-6f);
  mo_Lib.mf32_Surround = 1.0f;
  SLib_ginsert_pan global;
  global.mf32_Weight = 1.0f;
  global.mf32_MinLR = -0.5f;
  global.mf32_MaxLR = 0.5f;
  mo_Mix.mapt_EffectiveInsert[0][SLib_kGInsertPan] = &global;
  EXPECT_NEAR(panAt({10.0f, 0.0f, 0.0f}).first, 0.5f, 1e-6f);
  global.mf32_MinLR = 0.0f;
  global.mf32_MaxLR = 1.0f;
  EXPECT_NEAR(panAt({-10.0f, 0.0f, 0.0f}).first, 0.0f, 1e-6f);  // centre 0.5, half 0.5
  mo_Mix.mapt_EffectiveInsert[0][SLib_kGInsertPan] = nullptr;

  // Channel 0 mixes its fixed position (0.5) with the 3D pan (1) by the
  // distance between near 10 and far 20, then by the blend; inverted.
  def.mau32_ChannelFlags[0] = SLib_kPan3D | SLib_kPanFixed;
  def.maf32_Fixed[0][0] = 0.5f;
  def.mf32_Near = 10.0f;
  def.mf32_Far = 20.0f;
  def.maf32_Blend[0] = 1.0f;
  EXPECT_NEAR(panAt({5.0f, 0.0f, 0.0f}).first, 0.5f, 1e-6f);
  EXPECT_NEAR(panAt({15.0f, 0.0f, 0.0f}).first, 0.75f, 1e-6f);
  EXPECT_NEAR(panAt({25.0f, 0.0f, 0.0f}).first, 1.0f, 1e-6f);
  def.maf32_Blend[0] = 0.5f;
  EXPECT_NEAR(panAt({5.0f, 0.0f, 0.0f}).first, 0.75f, 1e-6f);
  def.maf32_Blend[0] = 1.0f;
  def.mau32_ChannelFlags[0] |= SLib_kPanInvert;
  EXPECT_NEAR(panAt({5.0f, 0.0f, 0.0f}).first, 1.0f, 1e-6f);
  // Routed to no active microphone: the targets stay as they were.
  mo_Sound.mi32_Routing = static_cast<i32>(0x80000002u);
  mo_Sound.mf32_FramePanX = 0.25f;
  At(pan.get(), {5.0f, 0.0f, 0.0f});
  EXPECT_EQ(mo_Sound.mf32_FramePanX, 0.25f);
  mo_Sound.mi32_Routing = 0;
}

TEST_F(SoundShapeInserts, PanChannelsFixedPositionsNoPanAndExtraOutputs) {
  // Two channels at fixed positions left and right; a third with none.
  SLib_insert_pan def;
  def.mau32_ChannelFlags[0] = SLib_kPanFixed | SLib_kPanExtra;
  def.mau32_ChannelFlags[1] = SLib_kPanFixed;
  def.maf32_Fixed[0][0] = -1.0f;
  def.maf32_Fixed[1][0] = 1.0f;
  def.maf32_Fixed[1][1] = 0.5f;
  def.mai32_Levels[0][0] = -300;
  def.mai32_Levels[0][4] = 0;
  std::unique_ptr<SLib_insert_instance> pan = Instance(&def);
  mo_Sound.mu32_Channels = 3;
  At(pan.get(), {}, nullptr, SLib_kInsertPrepared);
  EXPECT_TRUE(mo_Sound.pt_GetChannel(0)->u32_Flags & SLib_kChanExtra);
  EXPECT_EQ(mo_Sound.pt_GetChannel(0)->ai32_BaseExtra[0], 0);
  At(pan.get(), {});
  const SLib_tt_Channel* c0 = mo_Sound.pt_GetChannel(0);
  EXPECT_EQ(c0->f32_PanX, -1.0f);
  EXPECT_EQ(c0->ai32_FrameExtra[0], -300);
  EXPECT_EQ(c0->ai32_FrameExtra[1], SLib_kSilence);
  EXPECT_EQ(mo_Sound.pt_GetChannel(1)->f32_PanX, 1.0f);
  EXPECT_EQ(mo_Sound.pt_GetChannel(1)->f32_PanY, 0.5f);
  EXPECT_EQ(mo_Sound.mf32_FramePanX, -1.0f);  // the instance follows channel 0
  EXPECT_TRUE(mo_Sound.pt_GetChannel(2)->u32_Flags & SLib_kChanNoPan);
  EXPECT_FALSE(mo_Sound.pt_GetChannel(1)->u32_Flags & SLib_kChanNoPan);

  // 3D pan on every channel: a channel carrying its own position is placed
  // from there, the others from the source.
  SLib_insert_pan spread;
  spread.mu32_Flags = SLib_kPan3D;
  spread.mau32_ChannelFlags[0] = spread.mau32_ChannelFlags[1] = SLib_kPan3D;
  const f32 zones[4] = {0.0436194f, 0.0436194f, 0.9961947f, 0.9961947f};
  std::copy(std::begin(zones), std::end(zones), mo_Mix.pt_Slot(0)->af32_Values);
  SLib_instance stereo;
  stereo.mu32_Channels = 2;
  const MTH_tt_Vector3 left{-10.0f, 0.0f, 0.0f};
  stereo.SetChannelPosition(1, &left);
  stereo.pt_GetChannel(1)->t_Position = left;
  std::unique_ptr<SLib_insert_instance> s3 = Instance(&spread);
  At(s3.get(), {10.0f, 0.0f, 0.0f}, &stereo);
  EXPECT_EQ(stereo.pt_GetChannel(0)->f32_PanX, 1.0f);
  EXPECT_EQ(stereo.pt_GetChannel(1)->f32_PanX, -1.0f);

  // One channel, no placement: the instance is not panned; its extra
  // outputs are channel 0's levels.
  SLib_instance mono;
  mono.mu32_Channels = 1;
  SLib_insert_pan flat;
  flat.mu32_Flags = SLib_kPanExtra;
  flat.mai32_Levels[0][2] = -50;
  std::unique_ptr<SLib_insert_instance> p = Instance(&flat);
  At(p.get(), {}, &mono, SLib_kInsertPrepared);
  EXPECT_TRUE(mono.mu32_Flags & 0x1000u);
  EXPECT_EQ(mono.mai32_BaseExtra[2], 0);
  At(p.get(), {}, &mono);
  EXPECT_TRUE(mono.mu32_Flags & SLib_kInstNoPan);
  EXPECT_EQ(mono.mai32_FrameExtra[2], -50);
}

TEST_F(SoundShapeInserts, VolumeShapesTheSourceAndCompensatesChannels) {
  // A line source 100 long along X: a microphone 40 along and 84 across
  // hears it from 84 away.
  SLib_insert_3dVolume line;
  line.mu32_Flags = 1 | 2;
  line.mf32_Segment = 100.0f;
  std::unique_ptr<SLib_insert_instance> v = Instance(&line);
  At(v.get(), {}, &mo_Set, SLib_kInsertPrepared);
  EXPECT_EQ(At(v.get(), {-40.0f, 84.0f, 0.0f}, &mo_Set), -1757);
  // Beyond the segment's end the distance is to the end.
  EXPECT_EQ(At(v.get(), {-134.0f, 84.0f, 0.0f}, &mo_Set), At(v.get(), {-84.0f, 84.0f, 0.0f}));
  // A plain instance has no shape: the distance to its position.
  std::unique_ptr<SLib_insert_instance> plain = Instance(&line);
  plain->Apply(SLib_kInsertPrepared, &mo_Sound, &mo_Lib);
  EXPECT_EQ(At(plain.get(), {-40.0f, 84.0f, 0.0f}),
            static_cast<i32>(
                1000.0f * SLib_f32_GainToLog(20.0f / std::sqrt(40.0f * 40.0f + 84.0f * 84.0f)) * 2.8205557f + 0.5f));
  // The shape also places the other inserts' source: a box (per axis, X
  // measured) reaches Y and Z to the minimum distance 20.
  SLib_insert_3dVolume box;
  box.mu32_Flags = 2;
  std::unique_ptr<SLib_insert_instance> b = Instance(&box);
  b->Apply(SLib_kInsertPrepared, &mo_Set, &mo_Lib);
  mo_Set.mt_Position = {84.0f, 10.0f, -30.0f};
  MTH_tt_Vector3 offset;
  mo_Set.GetSourceOffset(&offset, 0, 0);
  EXPECT_EQ(offset.x, 0.0f);
  EXPECT_EQ(offset.y, -10.0f);
  EXPECT_EQ(offset.z, 20.0f);
  EXPECT_EQ(At(b.get(), {84.0f, 10.0f, -30.0f}, &mo_Set), -1757);

  // Two channels, the mask selecting channel 0: channel 1 gets the
  // attenuation back. A channel with its own position hears its own level.
  SLib_insert_3dVolume def;
  def.mu32_ChannelMask = 0x1;
  std::unique_ptr<SLib_insert_instance> c = Instance(&def);
  mo_Sound.mu32_Channels = 2;
  EXPECT_EQ(At(c.get(), {84.0f, 0.0f, 0.0f}), -1757);
  EXPECT_EQ(mo_Sound.pt_GetChannel(1)->i32_VolumeOffset, 1757);
  mo_Sound.pt_GetChannel(1)->i32_VolumeOffset = 0;
  SLib_tt_Channel* own = mo_Sound.pt_GetChannel(0);
  own->u32_Flags |= SLib_kChanPosition;
  own->t_Position = {168.0f, 0.0f, 0.0f};
  EXPECT_EQ(At(c.get(), {84.0f, 0.0f, 0.0f}), -1757);
  EXPECT_EQ(mo_Sound.pt_GetChannel(0)->i32_VolumeOffset, -2606 + 1757);
}
