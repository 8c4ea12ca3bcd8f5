// The effect extension as the mixer hears it: a voice's direct level,
// direct HF low-pass and speaker levels (folded into stereo, or each on its
// own channel of a wider speaker mode), and its sends into the four slots at
// their volume (every effect passing its input through).

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio_fixture.h"
#include "platform/audio/eax5.h"

namespace {

using namespace audio_test;

template <class T>
std::vector<u8> Bytes(const T& value) {
  std::vector<u8> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

struct Write {
  Guid set;
  u32 id;
  std::vector<u8> data;
};

struct SendRecord {
  Guid slot;
  i32 level;
  i32 levelHF;
};

std::vector<u8> Speakers(i32 fl, i32 fr, i32 c, i32 rl, i32 rr, i32 sl, i32 sr) {
  const i32 pairs[16] = {0, fl, 1, fr, 2, c, 3, rl, 4, rr, 5, sl, 6, sr, 7, 0};
  return Bytes(pairs);
}

DeviceConfig Eax5Config(bool hasEax5 = true, u32 speakerMode = 1) {
  DeviceConfig config;
  config.kind = DeviceKind::Manual;
  config.has3D = true;
  config.hasEax5 = hasEax5;
  config.speakerMode = speakerMode;
  return config;
}

// A rig with one looping mono 3D voice of the samples at 48 kHz, and the
// voice's property set.
struct Eax5Voice {
  explicit Eax5Voice(const std::vector<i16>& samples, bool hasEax5 = true, u32 speakerMode = 1)
      : rig(Eax5Config(hasEax5, speakerMode)) {
    voice = po_MakeMono16(rig.po_Device(), samples, kMixRate, k3DFlags | kBufLocHardware);
    if (voice == nullptr) return;
    Buffer3D* voice3D = nullptr;
    EXPECT_EQ(voice->Get3DBuffer(&voice3D), Ok);
    if (voice3D == nullptr) return;
    EXPECT_EQ(voice3D->GetPropertySet(&set), Ok);
    voice3D->Release();
    EXPECT_EQ(voice->Play(0, 0, kPlayLooping), Ok);
  }
  ~Eax5Voice() {
    if (set != nullptr) set->Release();
    if (voice != nullptr) voice->Release();
  }
  void Apply(const std::vector<Write>& writes) {
    for (const Write& w : writes)
      EXPECT_EQ(set->Set(w.set, w.id, nullptr, 0, w.data.data(), static_cast<u32>(w.data.size())), Ok);
  }

  SoundTestRig rig;
  Buffer* voice = nullptr;
  PropertySet* set = nullptr;
};

TEST(Eax5Mixer, DirectSpeakerAndSendLevelsShapeAConstantSignal) {
  const f32 g600 = f32_LevelToGain(-600);
  const Guid noSlot{};
  const Guid toSlot1[4] = {kEax5Slot[1], noSlot, noSlot, noSlot};
  const std::vector<u8> silentDirect = Bytes(-10000);
  struct Case {
    const char* what;
    std::vector<Write> writes;
    f32 left, right;
  };
  const Case cases[] = {
      {"nothing written", {}, 0.5f, 0.5f},
      {"direct -600", {{kEax5Source, kEax5SourceDirect, Bytes(-600)}}, 0.5f * g600, 0.5f * g600},
      {"all parameters: direct -600", {{kEax5Source, kEax5SourceAll, Bytes(std::array<i32, 19>{-600})}},
       0.5f * g600, 0.5f * g600},
      {"front right silent",
       {{kEax5Source, kEax5SourceSpeakerLevels, Speakers(0, -10000, 0, -10000, -10000, -10000, -10000)}},
       0.5f, 0.5f * 0.70710678f},
      {"rear right alone",
       {{kEax5Source, kEax5SourceSpeakerLevels, Speakers(-10000, -10000, -10000, -10000, -600, -10000, -10000)}},
       0.0f, 0.5f * g600},
      {"send to slot 1 with an effect at -600",
       {{kEax5Source, kEax5SourceDirect, silentDirect},
        {kEax5Source, kEax5SourceActiveSlots, Bytes(toSlot1)},
        {kEax5Source, kEax5SourceSend, Bytes(SendRecord{kEax5Slot[1], 0, 0})},
        {kEax5Slot[1], kEax5SlotLoadEffect, Bytes(kEax5Echo)},
        {kEax5Slot[1], kEax5SlotVolume, Bytes(-600)}},
       0.5f * g600, 0.5f * g600},
      {"send to a slot without effect",
       {{kEax5Source, kEax5SourceDirect, silentDirect},
        {kEax5Source, kEax5SourceActiveSlots, Bytes(toSlot1)},
        {kEax5Source, kEax5SourceSend, Bytes(SendRecord{kEax5Slot[1], 0, 0})}},
       0.0f, 0.0f},
      {"send to a slot the voice does not reach",
       {{kEax5Source, kEax5SourceDirect, silentDirect},
        {kEax5Source, kEax5SourceSend, Bytes(SendRecord{kEax5Slot[2], 0, 0})},
        {kEax5Slot[2], kEax5SlotLoadEffect, Bytes(kEax5Reverb)}},
       0.0f, 0.0f},
      {"a wrong size changes nothing", {{kEax5Source, kEax5SourceDirect, Bytes(i16{-600})}}, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Eax5Voice v(std::vector<i16>(480, 16384));
    ASSERT_NE(v.set, nullptr);
    v.Apply(c.writes);
    v.rig.Advance(10);
    const std::vector<f32>& out = v.rig.Output();
    ASSERT_GE(out.size(), 4u);
    EXPECT_NEAR(out[out.size() - 2], c.left, 1e-5f);
    EXPECT_NEAR(out[out.size() - 1], c.right, 1e-5f);
  }
}

TEST(Eax5Mixer, DirectHFIsAOnePoleLowPass) {
  // Alternating full-band samples: y += c (x - y) with c = 0.1 leaves an
  // amplitude of c / (2 - c) of the input.
  std::vector<i16> nyquist(480);
  for (size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = i % 2 == 0 ? 16384 : -16384;
  Eax5Voice v(nyquist);
  ASSERT_NE(v.set, nullptr);
  v.Apply({{kEax5Source, kEax5SourceDirectHF, Bytes(-2000)}});
  v.rig.Advance(20);
  EXPECT_NEAR(f64_Rms(Channel(v.rig.Output(), 0, 480)), 0.5 * 0.1 / 1.9, 2e-3);
  // Back to 0: the signal is whole again.
  v.Apply({{kEax5Source, kEax5SourceDirectHF, Bytes(0)}});
  const size_t before = v.rig.Output().size() / 2;
  v.rig.Advance(5);
  EXPECT_NEAR(f64_Rms(Channel(v.rig.Output(), 0, before)), 0.5, 1e-5);
}

// The last frame of a rendered output, `channels` samples.
std::vector<f32> LastFrame(const std::vector<f32>& out, u32 channels) {
  if (out.size() < channels) return {};
  return std::vector<f32>(out.end() - channels, out.end());
}

// 10^(level / 2000), as the device's gains are stated.
f32 f32_Gain(i32 level) { return static_cast<f32>(std::pow(10.0, level / 2000.0)); }

TEST(Eax5Mixer, EachSpeakerModeHearsItsSpeakersOnTheirOwnChannels) {
  // Every speaker at a level of its own (property 29 order: front left,
  // front right, centre, rear left, rear right, side left, side right, low
  // frequency), the direct level on top; a constant signal of 0.5.
  const i32 levels[8] = {0, -300, -600, -900, -1200, -1500, -1800, -2100};
  i32 pairs[16];
  for (i32 k = 0; k < 8; ++k) {
    pairs[2 * k] = k;
    pairs[2 * k + 1] = levels[k];
  }
  const i32 direct = -200;
  enum { FL, FR, C, RL, RR, SL, SR, LF };
  struct Case {
    u32 mode;
    std::vector<i32> speakerOfChannel;  // the speaker each output channel plays
  };
  const Case cases[] = {
      {2, {FL, FR, LF}},
      {3, {FL, FR, RL, RR}},
      {4, {FL, FR, C, LF, RL, RR}},
      {5, {FL, FR, C, LF, RL, RR, SL, SR}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Eax5Voice v(std::vector<i16>(480, 16384), true, c.mode);
    ASSERT_NE(v.set, nullptr);
    const u32 channels = static_cast<u32>(c.speakerOfChannel.size());
    EXPECT_EQ(v.rig.Sink().u32_Channels(), channels);
    v.Apply({{kEax5Source, kEax5SourceSpeakerLevels, Bytes(pairs)}, {kEax5Source, kEax5SourceDirect, Bytes(direct)}});
    v.rig.Advance(10);
    ASSERT_EQ(v.rig.Output().size(), static_cast<size_t>(2 * SoundTestRig::kStepFrames) * channels);
    const std::vector<f32> frame = LastFrame(v.rig.Output(), channels);
    for (u32 k = 0; k < channels; ++k)
      EXPECT_NEAR(frame[k], 0.5f * f32_Gain(levels[c.speakerOfChannel[k]] + direct), 1e-5f) << "channel " << k;
  }
}

TEST(Eax5Mixer, InSevenPointOneSlotsFillEveryChannelButTheLowFrequencyOneAndPlainVoicesTheFrontPair) {
  const Guid noSlot{};
  const Guid toSlot0[4] = {kEax5Slot[0], noSlot, noSlot, noSlot};
  Eax5Voice v(std::vector<i16>(480, 16384), true, 5);
  ASSERT_NE(v.set, nullptr);
  // Only the send is heard: the direct path is silent.
  v.Apply({{kEax5Source, kEax5SourceDirect, Bytes(-10000)},
           {kEax5Source, kEax5SourceActiveSlots, Bytes(toSlot0)},
           {kEax5Source, kEax5SourceSend, Bytes(SendRecord{kEax5Slot[0], -400, 0})},
           {kEax5Slot[0], kEax5SlotLoadEffect, Bytes(kEax5Reverb)},
           {kEax5Slot[0], kEax5SlotVolume, Bytes(-300)}});
  // A plain stereo buffer panned hard left beside it: 0.25 on front left.
  Buffer* plain = po_MakeBuffer(v.rig.po_Device(), Pcm(2, 16, kMixRate), std::vector<i16>(960, 8192).data(), 1920);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->SetPan(kPanLeft), Ok);
  ASSERT_EQ(plain->Play(0, 0, kPlayLooping), Ok);
  v.rig.Advance(10);
  const f32 wet = 0.5f * f32_Gain(-400) * f32_Gain(-300);
  const f32 expected[8] = {wet + 0.25f, wet, wet, 0.0f, wet, wet, wet, wet};
  const std::vector<f32> frame = LastFrame(v.rig.Output(), 8);
  ASSERT_EQ(frame.size(), 8u);
  for (u32 k = 0; k < 8; ++k) EXPECT_NEAR(frame[k], expected[k], 1e-5f) << "channel " << k;
  plain->Release();
}

TEST(Eax5Mixer, WithoutTheExtensionSourcePropertiesAreRefused) {
  Eax5Voice v(std::vector<i16>(480, 16384), false);
  ASSERT_NE(v.set, nullptr);
  const std::vector<u8> direct = Bytes(-600);
  EXPECT_EQ(v.set->Set(kEax5Source, kEax5SourceDirect, nullptr, 0, direct.data(), 4), PropertyUnsupported);
  v.rig.Advance(5);
  EXPECT_NEAR(v.rig.Output().back(), 0.5f, 1e-6f);
}

}  // namespace
