// What the mixer makes of a buffer: gains, pan law, resampling, loops and
// one-shot ends, rendered through the test rig.

#include <cmath>

#include "audio_fixture.h"
#include "platform/audio/mixer.h"

namespace audio_test {
namespace {

// Gain is 10^(level / 2000), so -600 gives 10^-0.3 = 0.501187 and -2000 gives 0.1. The curve is
// cut at -10000: -9999 still passes about 1e-5, while -10000 and anything lower is zero.
TEST(SoundGains, LevelsBecomeGainsByTheTwoThousandthPowerOfTen) {
  const struct {
    i32 level;
    f32 gain;
  } cases[] = {{0, 1.0f}, {-600, 0.501187f}, {-2000, 0.1f}, {-6000, 0.001f}, {-9999, 1.0011e-5f},
               {-10000, 0.0f}, {-20000, 0.0f}};
  for (const auto& c : cases) {
    // The tolerance scales with the gain, so -9999 is held as tightly as 0; the 1e-9 leaves room
    // where the expected gain is zero.
    EXPECT_NEAR(f32_LevelToGain(c.level), c.gain, c.gain * 1e-4f + 1e-9f) << c.level;
  }
  // The loop would accept a gain of up to 1e-9 here, but silence has to be exactly zero.
  EXPECT_EQ(f32_LevelToGain(-10000), 0.0f);
}

// A negative pan lowers the right side, a positive one the left, and the amount adds to the volume
// before the conversion to gain. Volume -600 with pan 600 gives left -1200 (0.251189) and right
// -600 (0.501187).
TEST(SoundGains, PanAttenuatesOnlyTheFarSideAndLevelsBelowSilenceAreSilent) {
  const struct {
    i32 volume, pan;
    f32 left, right;
  } cases[] = {
      {0, -10000, 1.0f, 0.0f},    {0, 0, 1.0f, 1.0f},           {0, 10000, 0.0f, 1.0f},
      {0, -600, 1.0f, 0.501187f}, {-600, 600, 0.251189f, 0.501187f},
      {-5000, 6000, 0.0f, 0.003162f},  // left level -11000: silent
  };
  for (const auto& c : cases) {
    // No gain is negative, so a side that PanGains leaves unwritten fails the comparison.
    f32 l = -1, r = -1;
    PanGains(c.volume, c.pan, 1.0f, &l, &r);
    EXPECT_NEAR(l, c.left, 1e-5f) << c.volume << " " << c.pan;
    EXPECT_NEAR(r, c.right, 1e-5f) << c.volume << " " << c.pan;
  }
}

using SoundMixer = RigTest;

// Both buffers play in one render, each panned hard to its own side, so each channel carries one
// of them alone and the ratio of the channels is the volume's gain.
TEST_F(SoundMixer, SineAtMinus600HasHalfTheRms) {
  const std::vector<i16> sine = Sine(4800, 480.0);  // 48 whole periods
  Buffer* loud = po_MakeMono16(Dev(), sine);
  Buffer* soft = po_MakeMono16(Dev(), sine);
  ASSERT_EQ(soft->SetVolume(-600), Ok);
  ASSERT_EQ(soft->SetPan(-10000), Ok);  // soft on the left only
  ASSERT_EQ(loud->SetPan(10000), Ok);   // loud on the right only
  ASSERT_EQ(loud->Play(0, 0, kPlayLooping), Ok);
  ASSERT_EQ(soft->Play(0, 0, kPlayLooping), Ok);
  // 100 ms is 4800 frames, exactly one pass of the loop, so both RMS values cover whole periods.
  m_Rig.Advance(100);
  const f64 ratio = f64_Rms(Channel(m_Rig.Output(), 0)) / f64_Rms(Channel(m_Rig.Output(), 1));
  EXPECT_NEAR(ratio, 0.501187, 1e-4);
  loud->Release();
  soft->Release();
}

TEST_F(SoundMixer, PanPutsAConstantSignalOnTheExpectedSides) {
  const struct {
    i32 pan;
    f32 left, right;
  } cases[] = {{-10000, 0.5f, 0.0f}, {0, 0.5f, 0.5f}, {10000, 0.0f, 0.5f}};
  const std::vector<i16> half(480, 16384);
  for (const auto& c : cases) {
    // The cases share one rig; without this the loop below would read the previous case's frames
    // first.
    m_Rig.Sink().ClearOutput();
    Buffer* b = po_MakeMono16(Dev(), half);
    ASSERT_EQ(b->SetPan(c.pan), Ok);
    ASSERT_EQ(b->Play(0, 0, kPlayLooping), Ok);
    m_Rig.Advance(5);
    const auto& out = m_Rig.Output();
    for (size_t i = 0; i < out.size(); i += 2) {
      // Exact equality holds because 16384 / 32768 is exactly 0.5 and the gains at these pans are
      // exactly 0 or 1.
      ASSERT_EQ(out[i], c.left) << "pan " << c.pan << " frame " << i / 2;
      ASSERT_EQ(out[i + 1], c.right) << "pan " << c.pan << " frame " << i / 2;
    }
    b->Release();
  }
}

TEST_F(SoundMixer, PrimaryVolumeScalesTheWholeOutput) {
  BufferDesc desc;
  desc.flags = kBufPrimary | kBufCtrlVolume;
  Buffer* primary = nullptr;
  ASSERT_EQ(Dev()->CreateSoundBuffer(&desc, &primary, nullptr), Ok);
  ASSERT_EQ(primary->SetVolume(-2000), Ok);
  Buffer* b = po_MakeMono16(Dev(), std::vector<i16>(480, 16384));
  ASSERT_EQ(b->Play(0, 0, kPlayLooping), Ok);
  m_Rig.Advance(5);
  // 0.5 from the samples times 0.1 for the primary's -2000 gives 0.05.
  EXPECT_NEAR(m_Rig.Output()[0], 0.05f, 1e-7f);
  b->Release();
  primary->Release();
}

// Source formats: each output sample at step 1.0 is exactly the source
// sample scaled to [-1, 1), stereo sources keep their channels apart.
TEST_F(SoundMixer, StepOneCopiesEverySourceFormatExactly) {
  // Unsigned wraparound and a fixed seed give the same noise on every run, spread over positive
  // and negative values.
  std::vector<i16> noise(1000);
  u32 seed = 12345;
  for (auto& s : noise) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<i16>(seed >> 16);
  }
  {
    Buffer* b = po_MakeMono16(Dev(), noise);
    ASSERT_EQ(b->Play(0, 0, 0), Ok);
    // 25 ms is 1200 frames, enough to hold all 1000 samples; the tail is not compared.
    m_Rig.Advance(25);
    const auto& out = m_Rig.Output();
    for (u32 i = 0; i < noise.size(); ++i) {
      ASSERT_EQ(out[2 * i], noise[i] / 32768.0f) << i;
      ASSERT_EQ(out[2 * i + 1], noise[i] / 32768.0f) << i;
    }
    b->Release();
  }
  {
    m_Rig.Sink().ClearOutput();
    // The same noise is now read as interleaved left and right pairs, so output sample i must be
    // noise sample i with no doubling. The size is in bytes: 500 frames of 4.
    Buffer* b = po_MakeBuffer(Dev(), Pcm(2, 16, kMixRate), noise.data(), 2000);  // 500 stereo frames
    ASSERT_EQ(b->Play(0, 0, 0), Ok);
    m_Rig.Advance(15);
    const auto& out = m_Rig.Output();
    for (u32 i = 0; i < 1000; ++i) ASSERT_EQ(out[i], noise[i] / 32768.0f) << i;
    b->Release();
  }
  {
    m_Rig.Sink().ClearOutput();
    // 8-bit samples are unsigned with silence at 0x80: 0xC0 gives (192 - 128) / 128 = 0.5, 0x00
    // gives -1 and 0xFF gives 127 / 128.
    const u8 bytes[4] = {0x80, 0xC0, 0x00, 0xFF};
    Buffer* b = po_MakeBuffer(Dev(), Pcm(1, 8, kMixRate), bytes, 4);
    ASSERT_EQ(b->Play(0, 0, 0), Ok);
    m_Rig.Advance(5);
    const f32 expected[4] = {0.0f, 0.5f, -1.0f, 127.0f / 128.0f};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(m_Rig.Output()[2 * i], expected[i]) << i;
    b->Release();
  }
}

TEST_F(SoundMixer, DoublingTheFrequencyDoublesTheZeroCrossings) {
  // 4800 samples hold 30 whole periods, so the wrap joins smoothly and adds no crossings of its
  // own.
  const std::vector<i16> sine = Sine(4800, 300.0);
  Buffer* normal = po_MakeMono16(Dev(), sine);
  Buffer* doubled = po_MakeMono16(Dev(), sine);
  ASSERT_EQ(normal->SetPan(-10000), Ok);
  ASSERT_EQ(doubled->SetPan(10000), Ok);
  ASSERT_EQ(doubled->SetFrequency(2 * kMixRate), Ok);
  ASSERT_EQ(normal->Play(0, 0, kPlayLooping), Ok);
  ASSERT_EQ(doubled->Play(0, 0, kPlayLooping), Ok);
  m_Rig.Advance(200);
  const u32 slow = u32_ZeroCrossings(Channel(m_Rig.Output(), 0));
  const u32 fast = u32_ZeroCrossings(Channel(m_Rig.Output(), 1));
  // 60 periods with two crossings each make 120; the slack covers a crossing right at either edge
  // of the render.
  EXPECT_NEAR(slow, 120u, 1u);  // 300 Hz over 0.2 s
  EXPECT_NEAR(fast, 2 * slow, 2u);
  normal->Release();
  doubled->Release();
}

// A looping buffer at a rate other than the output's: every output frame,
// across many wraps, is the interpolation the contract defines, with the
// first frame following the last.
TEST_F(SoundMixer, LoopsWrapSeamlesslyAtAnyStep) {
  // An odd length makes the passes differ: at 96000 the step is 2, so the first pass reads the
  // even frames up to 996 and the next one starts at frame 1.
  const u32 frames = 997;
  std::vector<i16> ramp(frames);
  // Neighbouring samples lie at least 976 apart, so reading a wrong frame shows up far above the
  // tolerance. Values stay between -16000 and 15984.
  for (u32 i = 0; i < frames; ++i) ramp[i] = static_cast<i16>(static_cast<i32>(i * 61 % 2000) * 16 - 16000);
  for (u32 rate : {kMixRate, 44100u, 22050u, 96000u}) {
    m_Rig.Sink().ClearOutput();
    Buffer* b = po_MakeMono16(Dev(), ramp, rate);
    ASSERT_EQ(b->Play(0, 0, kPlayLooping), Ok);
    m_Rig.Advance(100);  // several wraps at every rate
    const auto& out = m_Rig.Output();
    // Positions are 32.32 fixed point, whole frames above and the fraction below; 44100 gives a
    // step of 0.91875 frames. The cast must come before the shift, which would not fit 32 bits.
    const u64 step = (static_cast<u64>(rate) << 32) / kMixRate;
    u64 position = 0;
    const u64 end = static_cast<u64>(frames) << 32;
    for (size_t i = 0; i < out.size() / 2; ++i) {
      const u32 index = static_cast<u32>(position >> 32);
      // The top 24 bits of the fraction are used: half a frame is 0x80000000, shifted to 0x800000,
      // and divided by 2^24 gives 0.5.
      const f64 t = static_cast<f64>(static_cast<u32>(position) >> 8) / (1 << 24);
      const f64 a = ramp[index] / 32768.0;
      const f64 next = ramp[(index + 1) % frames] / 32768.0;
      ASSERT_NEAR(out[2 * i], a + (next - a) * t, 2e-6) << "rate " << rate << " frame " << i;
      // The remainder keeps the overshoot past the end; restarting at 0 would shift the phase on
      // each wrap.
      position = (position + step) % end;
    }
    b->Release();
  }
}

TEST_F(SoundMixer, AOneShotEndsClearsItsPlayingBitAndRestartsFromTheBeginning) {
  Buffer* b = po_MakeMono16(Dev(), std::vector<i16>(1000, 8192));
  ASSERT_EQ(b->Play(0, 0, 0), Ok);
  u32 status = 0;
  m_Rig.Advance(15);  // 720 frames
  ASSERT_EQ(b->GetStatus(&status), Ok);
  // Masking both bits also proves that a one-shot does not report itself as looping.
  EXPECT_EQ(status & (kStatusPlaying | kStatusLooping), kStatusPlaying);
  m_Rig.Advance(15);  // through the end at frame 1000
  ASSERT_EQ(b->GetStatus(&status), Ok);
  EXPECT_EQ(status & kStatusPlaying, 0u);
  const auto& out = m_Rig.Output();
  for (u32 i = 0; i < 1440; ++i) ASSERT_EQ(out[2 * i], i < 1000 ? 0.25f : 0.0f) << i;
  // A nonzero start shows that the call really writes the 0 expected after the end.
  u32 play = 99;
  ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), Ok);
  EXPECT_EQ(play, 0u);
  // Played again, it starts from its first frame.
  m_Rig.Sink().ClearOutput();
  ASSERT_EQ(b->Play(0, 0, 0), Ok);
  m_Rig.Advance(5);
  EXPECT_EQ(m_Rig.Output()[0], 0.25f);
  b->Release();
}

// At a step that lands beyond the end the last frame fades toward silence,
// and a voice mixed directly reports its end.
TEST(SoundMixVoice, AOneShotInterpolatesTowardSilenceAfterItsLastFrame) {
  const i16 samples[2] = {16384, 16384};
  // 24000 is half the output rate, so the voice reads positions 0, 0.5, 1 and 1.5. The last lies
  // halfway between 0.5 and the silence after the end, hence 0.25; position 2 is past the end.
  VoiceMix voice{reinterpret_cast<const u8*>(samples), 2, 1, 16, 0, u64_StepFor(24000), 1.0f, 1.0f, false};
  f32 out[2 * 8] = {};
  // False means the voice has ended within these eight frames.
  EXPECT_FALSE(b_MixVoice(voice, out, 8));
  const f32 expected[8] = {0.5f, 0.5f, 0.5f, 0.25f, 0, 0, 0, 0};
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], expected[i]) << i;
  // The end also rewinds the voice, so mixing it again would start at its first frame.
  EXPECT_EQ(voice.position, 0u);
}

}  // namespace
}  // namespace audio_test
