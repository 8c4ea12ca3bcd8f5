// The PC voices with the effect extension active: their levels written as
// source properties of their own voice, only when changed, and the
// rendered output following the direct and speaker levels written, in
// stereo and on a 7.1 output.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/audio/audio_debug.h"
#include "platform/audio/mixer.h"
#include "slib_test_support.h"
#include "sound/slib_eax.h"

namespace {

// A voice instance on one ring of constant samples (0.5), playing looping.
class RingProbe : public slibtest::SoundProbe {
 public:
  u32 b_Start() {
    mu32_Frequency = 48000;
    mat_Voices.assign(1, SLib_tt_ChannelVoice{});
    if (!b_CreateRings(48000, 9600)) return 0;
    audio::Buffer* buffer = po_Buffer(0);
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 n1 = 0, n2 = 0;
    if (audio::Failed(buffer->Lock(0, 9600, &p1, &n1, &p2, &n2, 0))) return 0;
    std::vector<i16> half(n1 / 2, 16384);
    std::memcpy(p1, half.data(), n1);
    buffer->Unlock(p1, n1, p2, n2);
    PlayChannels(1);
    return 1;
  }
};

i32 i32_At(const std::vector<u8>& data, size_t offset) {
  i32 v = 0;
  std::memcpy(&v, data.data() + offset, 4);
  return v;
}

class SoundEaxVoices : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    SLib_gpfn_InstanceFactory = [](SLib_file*) -> SLib_instance* { return new RingProbe; };
    audio::DeviceConfig config = slibtest::ManualDevice();
    config.has3D = true;
    config.hasEax5 = true;
    config.speakerMode = mu32_DeviceSpeakerMode;
    ASSERT_EQ(b_Start(config), 1u);
    ASSERT_EQ(SLib_b_EaxVoices(mpo_Lib.get()), 1u);
    mpo_Voice = static_cast<RingProbe*>(po_PlayAny(&mo_Sample, SLib_kCreateKeep));
    ASSERT_NE(mpo_Voice, nullptr);
    ASSERT_EQ(mpo_Voice->b_Start(), 1u);
    mu32_Object = audio::u32_ObjectId(mpo_Voice->po_Buffer(0));
  }
  // One commit: the property ids written on the voice, in order.
  std::vector<u32> Commit() {
    audio::ClearPropertyLog(mpo_Lib->po_Device());
    mpo_Voice->AccumulateFrame(mpo_Lib.get());
    std::vector<u32> ids;
    for (const audio::PropertyWrite& w : audio::GetPropertyLog(mpo_Lib->po_Device())) {
      EXPECT_EQ(w.object, mu32_Object);
      EXPECT_TRUE(w.set == SLib_gat_EaxIds[SLib_kEaxIdSource]);
      ids.push_back(w.id);
      mat_Last.push_back(w);
    }
    return ids;
  }
  // The last value written of a property.
  const audio::PropertyWrite* pt_Last(u32 id) const {
    for (auto it = mat_Last.rbegin(); it != mat_Last.rend(); ++it)
      if (it->id == id) return &*it;
    return nullptr;
  }
  // The left output of the last frame rendered after 10 ms.
  f32 f32_Left() {
    audio::ManualSink* sink = audio::po_ManualSink(mpo_Lib->po_Device());
    sink->ClearOutput();
    sink->Render(480);
    return sink->Output()[sink->Output().size() - 2];
  }
  // What the written levels give: 0.5 x direct x the larger left speaker.
  f32 f32_Expected() const {
    const audio::PropertyWrite* direct = pt_Last(SLib_kEaxSourceDirect);
    const audio::PropertyWrite* speakers = pt_Last(SLib_kEaxSourceSpeakerLevels);
    if (direct == nullptr || speakers == nullptr) return -1.0f;
    f32 left = 0.0f;
    for (u32 speaker : {0u, 3u, 5u})
      left = std::max(left, audio::f32_LevelToGain(i32_At(speakers->data, 8 * speaker + 4)));
    left = std::max(left, 0.70710678f * audio::f32_LevelToGain(i32_At(speakers->data, 8 * 2 + 4)));
    return 0.5f * audio::f32_LevelToGain(i32_At(direct->data, 0)) * left;
  }

  u32 mu32_DeviceSpeakerMode = 1;
  RingProbe* mpo_Voice = nullptr;
  u32 mu32_Object = 0;
  std::vector<audio::PropertyWrite> mat_Last;
};

TEST_F(SoundEaxVoices, LevelsAreWrittenOnceThenOnlyWhenTheyChange) {
  const std::vector<u32> first = Commit();
  const std::vector<u32> all = {SLib_kEaxSourceSpeakerLevels, SLib_kEaxSourceDirect, SLib_kEaxSourceDirectHF,
                                SLib_kEaxSourceActiveSlots,   SLib_kEaxSourceSend,   SLib_kEaxSourceSend,
                                SLib_kEaxSourceSend,          SLib_kEaxSourceSend};
  EXPECT_EQ(first, all);
  EXPECT_TRUE(Commit().empty());
  // A quieter master: the direct level alone.
  const i32 before = i32_At(pt_Last(SLib_kEaxSourceDirect)->data, 0);
  mpo_Lib->mi32_MasterVolume -= 600;
  EXPECT_EQ(Commit(), std::vector<u32>{SLib_kEaxSourceDirect});
  EXPECT_EQ(i32_At(pt_Last(SLib_kEaxSourceDirect)->data, 0), std::max(before - 600, -10000));
  // A send above silence: the slot identifiers, then that send.
  mpo_Voice->mai32_BaseSends[1] = 0;
  mpo_Voice->mai32_FrameSends[1] = 0;
  const std::vector<u32> send = Commit();
  ASSERT_EQ(send.size(), 2u);
  EXPECT_EQ(send[0], SLib_kEaxSourceActiveSlots);
  EXPECT_EQ(send[1], SLib_kEaxSourceSend);
  const audio::PropertyWrite* slots = pt_Last(SLib_kEaxSourceActiveSlots);
  audio::Guid second{};
  std::memcpy(&second, slots->data.data() + 16, 16);
  EXPECT_TRUE(second == SLib_gat_EaxIds[SLib_kEaxIdSlot0 + 1]);
}

TEST_F(SoundEaxVoices, TheRenderedOutputFollowsTheDirectAndSpeakerLevels) {
  Commit();
  const f32 expected = f32_Expected();
  ASSERT_GT(expected, 0.0f);
  EXPECT_NEAR(f32_Left(), expected, 1e-4f);
  mpo_Lib->mi32_MasterVolume -= 1200;
  Commit();
  EXPECT_NEAR(f32_Left(), f32_Expected(), 1e-4f);
  EXPECT_NEAR(f32_Left() / expected, audio::f32_LevelToGain(-1200), 1e-3f);
}

// The device's output in 7.1: front left, front right, centre, low
// frequency, rear pair, side pair.
class SoundEaxVoicesSevenOne : public SoundEaxVoices {
 protected:
  SoundEaxVoicesSevenOne() { mu32_DeviceSpeakerMode = 5; }
};

TEST_F(SoundEaxVoicesSevenOne, EachSpeakerLevelIsHeardOnItsOwnChannel) {
  mpo_Lib->SetSpeakerMode(5);
  ASSERT_EQ(mpo_Lib->u32_GetSpeakerMode(), 5u);
  // Off centre both ways: the seven speakers get levels of their own.
  mpo_Voice->mf32_BasePanX = -0.4f;
  mpo_Voice->mf32_BasePanY = 0.3f;
  mpo_Voice->mai32_BaseExtra[0] = -700;  // the low-frequency output
  Commit();
  const audio::PropertyWrite* direct = pt_Last(SLib_kEaxSourceDirect);
  const audio::PropertyWrite* speakers = pt_Last(SLib_kEaxSourceSpeakerLevels);
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(speakers, nullptr);
  ASSERT_EQ(speakers->data.size(), 64u);
  i32 level[8];
  for (u32 k = 0; k < 8; ++k) {
    ASSERT_EQ(i32_At(speakers->data, 8 * k), static_cast<i32>(k));
    level[k] = i32_At(speakers->data, 8 * k + 4);
  }
  EXPECT_NE(level[0], level[1]);  // left and right differ
  EXPECT_NE(level[3], level[5]);  // rear and side differ
  EXPECT_GT(level[7], -10000);     // the low-frequency output is heard
  audio::ManualSink* sink = audio::po_ManualSink(mpo_Lib->po_Device());
  ASSERT_EQ(sink->u32_Channels(), 8u);
  sink->ClearOutput();
  sink->Render(480);
  ASSERT_EQ(sink->Output().size(), 480u * 8);
  // The speaker (property order) of each output channel.
  const u32 speakerOfChannel[8] = {0, 1, 2, 7, 3, 4, 5, 6};
  const f32 gainDirect = audio::f32_LevelToGain(i32_At(direct->data, 0));
  for (u32 c = 0; c < 8; ++c) {
    const f32 expected = 0.5f * gainDirect * audio::f32_LevelToGain(level[speakerOfChannel[c]]);
    EXPECT_NEAR(sink->Output()[479 * 8 + c], expected, 1e-4f) << "channel " << c;
  }
}

}  // namespace
