// Sound instances and PC voices played through po_CreateInstance on a
// manual device: rendered output against the source times the expected
// gain, the pan law, the cut-off table, seeks, voice limits, streams across
// many ring wraps, virtual mode, regions, markers and the instance base.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/loader/loa_loader.h"
#include "platform/audio/audio_debug.h"
#include "platform/audio/mixer.h"
#include "platform/sys/clock.h"
#include "platform/sys/random.h"
#include "slib_test_support.h"
#include "sound/slib_files.h"
#include "sound/slib_wave.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

// Drives real sound voices in steps of simulated time and compares what the mixer puts out with
// the source samples. Tests add wave bytes to the archive, load them through po_Load, create
// voices, then alternate Render, which moves audio, counter and timer together, with Frame, which
// lets the library act on the changes. Output gathers interleaved stereo from the start of the
// device, so tests note its length before rendering and index from there. The counter lives in
// this global, which Render advances and the installed counter source reads. The last test
// replaces the manual timer clock with a threaded one, so refills run beside the test.
std::atomic<u64> g_Now{0};
// The counter source is installed as a plain function pointer, so it can't carry state and reads
// the global.
u64 u64_FakeNow() { return g_Now.load(); }

constexpr u32 kRate = 48000;
constexpr u32 kStepFrames = 240;  // 5 ms at 48 kHz

// A ramp that never repeats within a second and is never 0.
std::vector<int16_t> Ramp(size_t n, int seed = 1) {
  // Values run from 100 to 20099, so a zero in the output can't come from the source. Neighbours
  // differ by 37, which makes a slip of one sample visible, and the pattern recurs after 20000
  // samples. The seed shifts the start: seed 1 begins at 1100 and seed 5 at 5100.
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(((i * 37 + seed * 1000) % 20000) + 100);
  return out;
}

// Tests compare with exact equality, so this must give the very float the mixer works with.
// Scaling by a power of two adds no rounding: 16384 becomes exactly 0.5.
f32 f32_Sample(int16_t v) { return static_cast<f32>(v) * (1.0f / 32768.0f); }

// Puts real voices in place of the counting probes of the base fixture, and looks after the
// loader, the counter source and the loaded files.
class SoundVoices : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    // Has to follow the base SetUp, which installs the probe factory; the other way round the
    // tests would get probes that render nothing.
    SLib_gpfn_InstanceFactory = SLib_po_CreateVoiceInstance;
    ASSERT_EQ(LOA_b_Init(), 1u);
    // The time starts at one second rather than zero, and is set before the source is installed so
    // that no reader sees the value left by the previous test.
    g_Now.store(sys::kPerformanceFrequency);
    // The former source is kept so that TearDown can put it back for other tests in the same
    // process.
    mpfn_Counter = sys::SetPerformanceCounterSource(&u64_FakeNow);
  }
  void TearDown() override {
    if (mb_Started) {
      mpo_Lib->ShutdownDevice();
      // Cleared so that the base TearDown doesn't shut the device down a second time.
      mb_Started = false;
    }
    // Files go back while the library and the loader still exist: LOA_Destroy follows, and the
    // base TearDown deletes the library last.
    for (SLib_file* file : mapo_Files) mpo_Lib->ReleaseFile(file);
    LOA_Destroy();
    sys::SetPerformanceCounterSource(mpfn_Counter);
    SoundLibraryTest::TearDown();
  }
  // A file of the bigfile, its data loaded (memory files get their buffers).
  SLib_file_S* po_Load(u32 key, u32 kind) {
    LOA_tt_Ref ref{};
    // The first load opens the archive and later loads reuse it; the tests here add all their
    // entries before their first load.
    ref.p_Big = mo_Big.get() != nullptr ? mo_Big.get() : mo_Big.Open();
    ref.h_Key = key;
    ref.u32_Param = kind;
    auto* file = static_cast<SLib_file_S*>(SLib_p_Callback_LoadFile(&ref));
    if (file != nullptr) {
      // Only memory files are filled here. A stream file is returned without this call.
      if (kind == SLib_kFileMemory) file->b_LoadData();
      // Registered for release in TearDown. A failed load gives null and is not registered.
      mapo_Files.push_back(file);
    }
    return file;
  }
  SLib_instance_S* po_Voice(SLib_file* file, u32 flags = 0) {
    // Null comes through the cast unchanged, which the voice limit test relies on. The cast itself
    // holds only while the installed factory makes instances of this class.
    return static_cast<SLib_instance_S*>(mpo_Lib->po_CreateInstance(file, flags, nullptr, nullptr, nullptr));
  }
  // One library frame. Tests call it after changing a voice or the volume and before rendering,
  // and after DestroyInstanceNow, whose removal is completed in OneFrame.
  void Frame() {
    mpo_Lib->BeginFrame(1);
    mpo_Lib->OneFrame(1);
  }
  // 5 ms steps: the mixer renders, the clock moves, the timer ticks.
  void Render(u32 ms) {
    audio::ManualSink* sink = audio::po_ManualSink(mpo_Lib->po_Device());
    // Works in whole steps, so a remainder is dropped: 12 ms would render only 10.
    for (u32 i = 0; i < ms / 5; ++i) {
      // Sound is rendered before the tick, so a timer callback finds the play position already
      // moved on. The counter moves by the same 5 ms, which keeps positions taken from time and
      // from rendered audio in step.
      sink->Render(kStepFrames);
      g_Now.fetch_add(sys::kPerformanceFrequency / 200);
      mo_Clock.u32_Tick();
    }
  }
  // Renders with a frame every 20 ms.
  void Play(u32 ms) {
    // Rounds up to whole frames: 30 ms would render 40.
    for (u32 t = 0; t < ms; t += 20) {
      Render(20);
      Frame();
    }
  }
  // Everything rendered so far, left and right interleaved: frame i is at 2 * i and 2 * i + 1, and
  // size() / 2 is the number of frames.
  const std::vector<f32>& Output() { return audio::po_ManualSink(mpo_Lib->po_Device())->Output(); }

  SoundBig mo_Big;
  std::vector<SLib_file*> mapo_Files;
  sys::CounterSource mpfn_Counter = nullptr;
};

// Extra chunks go ahead of the data chunk because the head reader stops there. The file's rate
// equals the sink's, 240 frames in 5 ms, so one source sample gives one output frame.
Bytes MonoWave(const std::vector<int16_t>& samples, std::vector<Bytes> extra = {}) {
  std::vector<Bytes> chunks{Chunk("fmt ", Fmt(1, 1, kRate))};
  for (Bytes& b : extra) chunks.push_back(std::move(b));
  chunks.push_back(Chunk("data", Samples16(samples)));
  return Riff(chunks);
}

// ---- The pan law, the gains and the cut-off table.

TEST(SoundPanLaw, SpeakerModesGiveTheLawsGains) {
  i32 first = 0, second = 0;
  // Centred, both sides share the same loss; fully to one side, that side is at 0 and the other at
  // the floor of -10000.
  SLib_PanTwoWay(0.0f, &first, &second);
  EXPECT_EQ(first, -301);
  EXPECT_EQ(second, -301);
  SLib_PanTwoWay(-1.0f, &first, &second);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, -10000);
  // Hand-worked from the tables: P(127.5) = -301; Q(127.5) = -10000,
  // M(127.5) = 0; at the ends P and Q are 0 and -10000, M is -10000.
  const i32 S = -10000;
  // Levels for the two axes add up: in mode 3 at the centre, -301 for left to right and -301 for
  // front to rear give -602. The sum isn't held at the floor, so front left in mode 4 at y = -1
  // reaches -20000.
  const struct {
    u32 mode;
    f32 x, y;
    i32 gains[SLib_kSpeakers];  // FL FR FC RL RR SL SR
  } cases[] = {
      {0, 0, 0, {0, S, S, S, S, S, S}},
      {0, 1, 0, {0, S, S, S, S, S, S}},
      {1, 0, 0, {-301, -301, S, S, S, S, S}},
      {1, 1, 0, {S, 0, S, S, S, S, S}},
      {3, 0, 0, {-602, -602, S, -602, -602, S, S}},
      {3, 1, 0, {-10301, -301, S, -10301, -301, S, S}},
      {3, 0, -1, {-10301, -10301, S, -301, -301, S, S}},
      {4, 0, 0, {-10301, -10301, -301, -602, -602, S, S}},
      {4, 1, 0, {-10301, -301, -10301, -10301, -301, S, S}},
      {4, 0, -1, {-20000, -20000, -10000, -301, -301, S, S}},
      {5, 0, 0, {-20000, -20000, -10000, -10301, -10301, -301, -301}},
      {5, 1, 0, {-20000, -10000, -20000, -20000, -10000, -10000, 0}},
      {5, 0, -1, {-20000, -20000, -10000, -301, -301, -10301, -10301}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.x << ", " << c.y);
    // Left unset on purpose of the comparison below: the call has to write all seven entries, also
    // for speakers the mode doesn't use.
    i32 gains[SLib_kSpeakers];
    SLib_SpeakerGains(c.mode, c.x, c.y, gains);
    for (u32 i = 0; i < SLib_kSpeakers; ++i) EXPECT_EQ(gains[i], c.gains[i]) << i;
  }
}

TEST(SoundPanLaw, CutoffTableAndItsInverse) {
  // Levels between table points are interpolated: 140 Hz lies 23/47 of the way from -9000 to
  // -8000, and -9000 + 489.4 rounds to -8511. The two directions aren't exact inverses at the
  // floor, where both 70 and 50 Hz give -10000 but the way back gives 50.
  const struct {
    u32 hertz;
    i32 level;
  } forward[] = {{20000, 0},   {19999, 0},     {15000, -84},   {70, -10000},
                 {50, -10000}, {117, -9000}, {140, -8511}, {422, -4900}, {493, -4500}};
  for (const auto& c : forward) EXPECT_EQ(SLib_i32_CutoffToLevel(c.hertz), c.level) << c.hertz;
  EXPECT_EQ(SLib_u32_LevelToCutoff(0), 20000u);
  EXPECT_EQ(SLib_u32_LevelToCutoff(-10000), 50u);
  EXPECT_EQ(SLib_u32_LevelToCutoff(-9000), 117u);
  EXPECT_EQ(SLib_u32_LevelToCutoff(-8500), 141u);  // 117 + 47 x 0.5, rounded
}

// ---- Memory files.

TEST_F(SoundVoices, MonoMemoryFilePlaysAtTheMixedGainsOnBothChannels) {
  ASSERT_EQ(b_Start(), 1u);
  const std::vector<int16_t> source = Ramp(kRate);
  mo_Big.Add(0x100, MonoWave(source));
  SLib_file_S* file = po_Load(0x100, SLib_kFileMemory);
  ASSERT_NE(file, nullptr);
  // Volume offset, master volume and pan law add as levels: -600 - 300 - 301 = -1201 on both
  // sides.
  const struct {
    i32 offset, master;
    f32 pan;
    i32 left, right;  // the output levels
  } cases[] = {{0, 0, 0.0f, -301, -301}, {-600, -300, 0.0f, -1201, -1201}, {0, 0, 1.0f, -10000, 0}, {0, 0, -1.0f, 0, -10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.master << " " << c.pan);
    SLib_instance_S* voice = po_Voice(file, SLib_kCreateLoop);
    ASSERT_NE(voice, nullptr);
    voice->mi32_VolumeOffset = c.offset;
    voice->mf32_BasePanX = c.pan;
    mpo_Lib->SetVolume(c.master);
    // Applies the volume and pan set above before the first sample is rendered.
    Frame();
    // The frame where source sample 0 must appear; earlier cases have already filled the output
    // before it.
    const size_t from = Output().size() / 2;
    Render(20);
    const f32 gl = audio::f32_LevelToGain(c.left);
    const f32 gr = audio::f32_LevelToGain(c.right);
    // 20 ms at 48 kHz are 960 frames. Equality is exact, so the expected value uses the mixer's
    // own level conversion, and the level of -10000 has its own gain from the same function.
    for (size_t i = 0; i < 960; ++i) {
      ASSERT_EQ(Output()[2 * (from + i)], f32_Sample(source[i]) * gl) << i;
      ASSERT_EQ(Output()[2 * (from + i) + 1], f32_Sample(source[i]) * gr) << i;
    }
    // The frame after the call completes the removal, so that the next case starts without this
    // voice.
    mpo_Lib->DestroyInstanceNow(voice);
    Frame();
  }
  EXPECT_EQ(audio::u32_VoicesHeld(mpo_Lib->po_Device()), 1u);  // the file's own buffer
}

TEST_F(SoundVoices, SeekRandomStartAndTheVoicePool) {
  audio::DeviceConfig config = slibtest::ManualDevice(3);
  ASSERT_EQ(b_Start(config), 1u);
  mpo_Lib->mu32_ProjectOptions |= 0x2;  // the file's buffers take no voice until played
  mo_Big.Add(0x100, MonoWave(Ramp(kRate)));
  SLib_file_S* file = po_Load(0x100, SLib_kFileMemory);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(mpo_Lib->u32_VoicePoolSize(), 3u);

  SLib_instance_S* a = po_Voice(file, SLib_kCreateLoop);
  ASSERT_NE(a, nullptr);
  a->Seek(5.0f);  // past the end: the last even byte
  // One second of 16-bit mono is 96000 bytes, so the cursor stands at 95998 while the position,
  // counted in samples, is 47999.
  EXPECT_EQ(a->u32_GetRingBytes(), 2 * kRate);
  EXPECT_EQ(a->u32_Cursor(), 2 * kRate - 2);
  EXPECT_EQ(a->u32_GetPosition(0), kRate - 1);

  // The start is drawn at random within the first third of the file, below sample 16000. The flag
  // must already be gone when creation returns.
  for (u32 seed : {1u, 7u, 12345u}) {
    sys::SeedRand(seed);
    SLib_instance_S* b = po_Voice(file, SLib_kCreateLoop | SLib_kCreateRandomStart);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mu32_Flags & SLib_kInstRandomStart, 0u);
    EXPECT_LT(b->u32_GetPosition(0), kRate / 3) << seed;
    // Voice a still holds one of the three places. Without giving this one back, the third round
    // would ask for a fourth voice and get null.
    mpo_Lib->DestroyInstanceNow(b);
    Frame();
  }
  // Three voices play; a fourth sound is not created.
  SLib_instance_S* b = po_Voice(file, SLib_kCreateLoop);
  SLib_instance_S* c = po_Voice(file, SLib_kCreateLoop);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(po_Voice(file, SLib_kCreateLoop), nullptr);
  EXPECT_TRUE(a->b_IsPlaying() && b->b_IsPlaying() && c->b_IsPlaying());
  mpo_Lib->DestroyInstanceNow(c);
  // The place of c is free only once this frame has run.
  Frame();
  EXPECT_NE(po_Voice(file, SLib_kCreateLoop), nullptr);
}

TEST_F(SoundVoices, VirtualModeKeepsTime) {
  ASSERT_EQ(b_Start(), 1u);
  mo_Big.Add(0x100, MonoWave(Ramp(kRate)));
  SLib_file_S* file = po_Load(0x100, SLib_kFileMemory);
  auto* voice = static_cast<SLib_buffer_S*>(po_Voice(file, SLib_kCreateLoop));
  ASSERT_NE(voice, nullptr);
  Frame();
  Play(100);
  // A virtual voice gives up its buffer but still counts as playing, and its position has to go on
  // with the time.
  voice->SetVirtual(1);
  EXPECT_EQ(voice->po_Buffer(0), nullptr);
  EXPECT_TRUE(voice->b_IsPlaying());
  const u32 before = voice->u32_Cursor();
  Play(1200);  // wraps the one-second loop
  voice->SetVirtual(0);
  ASSERT_NE(voice->po_Buffer(0), nullptr);
  EXPECT_TRUE(voice->b_IsPlaying());
  // 1200 ms are 115200 bytes in a ring of 96000. From a cursor of 9600, for example, that gives
  // 124800 % 96000 = 28800.
  const u32 expected = (before + 1200 * kRate / 1000 * 2) % (2 * kRate);
  // Signed, because the cursor may lie on either side of the expected value; one timer step of 480
  // bytes is allowed.
  const i32 error = static_cast<i32>(voice->u32_Cursor()) - static_cast<i32>(expected);
  EXPECT_LE(std::abs(error), static_cast<i32>(kStepFrames * 2)) << voice->u32_Cursor() << " vs " << expected;
}

TEST_F(SoundVoices, InstanceBaseStatesAndModulation) {
  ASSERT_EQ(b_Start(), 1u);
  mo_Big.Add(0x100, MonoWave(Ramp(kRate / 10)));
  SLib_file_S* file = po_Load(0x100, SLib_kFileMemory);

  // A start delay of 0 while a delayed start is pending starts at the next update.
  SLib_instance_S* delayed = po_Voice(file, SLib_kCreateLoop | SLib_kCreateKeep | SLib_kCreateDeferStart);
  delayed->SetStartDelay(10.0f);
  Frame();
  EXPECT_FALSE(delayed->b_IsPlaying());
  EXPECT_EQ(delayed->u32_GetState(), 1u);
  delayed->SetStartDelay(0.0f);
  Frame();
  EXPECT_TRUE(delayed->b_IsPlaying());
  // A looping sound has no end, which the duration reports as -1.
  EXPECT_EQ(delayed->f32_GetDuration(), -1.0f);

  // Keep-alive: refreshed every frame it plays on; left alone it stops after
  // six playing frames.
  delayed->mu32_Flags |= SLib_kInstKeepAlive;
  for (u32 i = 0; i < 10; ++i) {
    delayed->mu16_KeepAlive = 6;
    Frame();
  }
  EXPECT_TRUE(delayed->b_IsPlaying());
  // Set once and no longer refreshed: five frames leave the voice playing and the sixth stops it.
  delayed->mu16_KeepAlive = 6;
  for (u32 i = 0; i < 5; ++i) Frame();
  EXPECT_TRUE(delayed->b_IsPlaying());
  Frame();
  EXPECT_FALSE(delayed->b_IsPlaying());
  EXPECT_EQ(delayed->mu32_PlayState, SLib_kPlayStopped);

  // Pitch products above 100 are clamped.
  SLib_instance_S* pitched = po_Voice(file, SLib_kCreateKeep);
  pitched->mf32_BasePitch = 20.0f;
  pitched->mf32_FramePitch = 10.0f;
  // 20 x 10 = 200 is held at 100 times the file's rate. The duration below stays at 4800 / 48000 =
  // 0.1 s, so it doesn't depend on pitch.
  EXPECT_EQ(pitched->u32_GetFrequency(), 100 * kRate);
  EXPECT_NEAR(pitched->f32_GetDuration(), 0.1f, 1e-6f);

  // The marks of both pause levels add their fade volume (level 1 marks
  // with 0x4, never the keep-alive flag).
  SLib_instance_S* marked = po_Voice(file, SLib_kCreateLoop);
  mpo_Lib->mai32_FadeVolume[0] = -200;
  mpo_Lib->mai32_FadeVolume[1] = -700;
  // Each mark adds its level's fade to the centred -301: level 1 alone gives -301 - 700 = -1001,
  // both together -1201.
  const struct {
    u32 marks;
    i32 volume;
  } fades[] = {{0, -301}, {SLib_kInstMarkLevel1, -1001}, {SLib_kInstMarkLevel0 | SLib_kInstMarkLevel1, -1201}};
  for (const auto& f : fades) {
    // Replaces just the two marks and leaves the voice's other flags as they are.
    marked->mu32_Flags = (marked->mu32_Flags & ~(SLib_kInstMarkLevel0 | SLib_kInstMarkLevel1)) | f.marks;
    Frame();
    i32 volume = 0;
    ASSERT_EQ(marked->po_Buffer(0)->GetVolume(&volume), audio::Ok);
    EXPECT_EQ(volume, f.volume) << f.marks;
  }
  EXPECT_EQ(marked->mu32_Flags & SLib_kInstKeepAlive, 0u);
}

TEST_F(SoundVoices, MarkersAfterALoopIncludeTheEndAndTheStart) {
  ASSERT_EQ(b_Start(), 1u);
  mo_Big.Add(0x100, MonoWave(Ramp(kRate / 10), {Chunk("cue ", CueContent({{1, 100}, {2, 4700}, {3, 2000}})),
                                                List("adtl", {Labl(1, "beg1"), Labl(2, "end2"), Labl(3, "mid3")})}));
  SLib_file_S* file = po_Load(0x100, SLib_kFileMemory);
  SLib_instance_S* voice = po_Voice(file, SLib_kCreateLoop);
  voice->SetMarkerTracking(nullptr, 1);
  const SLib_wave_data* data = voice->pt_GetSampleData();
  // Hits are stored as indices into the file's marker list; the ids are easier to compare with the
  // cue chunk.
  auto hits = [&] {
    std::vector<u32> ids;
    for (u16 index : voice->mau16_MarkerHits) ids.push_back(data->mat_Markers[index].u32_Id);
    return ids;
  };
  // Frames at 1440, 2880, 4320, then 960 after the loop of 4800 samples.
  const std::vector<std::vector<u32>> expected = {{1}, {3}, {}, {2, 1}};
  for (const std::vector<u32>& e : expected) {
    // 30 ms are 1440 samples. The fourth step runs from 4320 to 5760, over the loop point at 4800,
    // so it passes 4700 and then 100, and the hits come in that order.
    Render(30);
    Frame();
    EXPECT_EQ(hits(), e);
  }
  // All bits set means any value. Both hits match, and the first of them, end2, fills in its
  // number and prefix.
  u32 number = 0xFFFFFFFFu, prefix = 0xFFFFFFFFu;
  EXPECT_EQ(voice->u32_GetMarkerHits(&number, &prefix), 2u);
  EXPECT_EQ(number, 2u);
  // The prefix is packed with its first character in the lowest byte.
  EXPECT_EQ(prefix, static_cast<u32>('e' | 'n' << 8 | 'd' << 16));
  // Now the number is a filter: only beg1 matches, and the open prefix is filled from it.
  number = 1;
  prefix = 0xFFFFFFFFu;
  EXPECT_EQ(voice->u32_GetMarkerHits(&number, &prefix), 1u);
  EXPECT_EQ(prefix, static_cast<u32>('b' | 'e' << 8 | 'g' << 16));
}

TEST_F(SoundVoices, TwoFilesAndASilenceAsRegionsRenderTheirConcatenation) {
  ASSERT_EQ(b_Start(), 1u);
  const std::vector<int16_t> a = Ramp(kRate * 3 / 10, 1);
  const std::vector<int16_t> b = Ramp(kRate * 2 / 10, 5);
  mo_Big.Add(0x100, MonoWave(a));
  mo_Big.Add(0x101, MonoWave(b));
  SLib_file_S* fa = po_Load(0x100, SLib_kFileMemory);
  SLib_file_S* fb = po_Load(0x101, SLib_kFileMemory);
  // Kept, because its play state is read after the sound has ended.
  SLib_instance_S* voice = po_Voice(fa, SLib_kCreateKeep);
  // A region without a file is silence given in bytes: 9600 bytes are 4800 samples, which matches
  // the zeros put into the expected samples below.
  const SLib_tt_Region regions[] = {{fa, 0}, {nullptr, kRate / 10 * 2}, {fb, 0}};
  ASSERT_EQ(voice->b_SetRegions(0, 3, regions), 1u);
  EXPECT_EQ(voice->u32_GetRingBytes(), 96000u);
  EXPECT_EQ(voice->u32_GetChunkBytes(), 12000u);
  voice->SetCommand(SLib_kCmdStart);
  Frame();
  const size_t from = Output().size() / 2;
  std::vector<int16_t> expected = a;
  expected.resize(expected.size() + kRate / 10, 0);
  expected.insert(expected.end(), b.begin(), b.end());
  // Longer than the 28800 expected samples, so that the stop and the silence after it are covered
  // too.
  Play(1000);
  const f32 g = audio::f32_LevelToGain(-301);
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(Output()[2 * (from + i)], f32_Sample(expected[i]) * g) << i;
  EXPECT_EQ(voice->mu32_PlayState, SLib_kPlayStopped);
  for (size_t i = from + expected.size(); i < Output().size() / 2; ++i) ASSERT_EQ(Output()[2 * i], 0.0f) << i;
}

// ---- Streams.

TEST_F(SoundVoices, StereoOggStreamPlaysItsDecodeAcrossEveryRingWrap) {
  ASSERT_EQ(b_Start(), 1u);
  const size_t n = static_cast<size_t>(kRate) * 20;
  const Bytes left = VorbisStream(Sine(n, 440.0, kRate), kRate, 1);
  const Bytes right = VorbisStream(Sine(n, 660.0, kRate, 9000.0), kRate, 2);
  // Vorbis is lossy, so the expected samples come from decoding the same streams and not from the
  // sines. The channels differ in pitch, so a swap would show.
  const std::vector<int16_t> dl = DecodeVorbis(left);
  const std::vector<int16_t> dr = DecodeVorbis(right);
  mo_Big.Add(0x200, Riff({Chunk("fmt ", Fmt(0x3156, 2, kRate)), Chunk("data", OggLayout({left, right}, 4096))}));
  SLib_file_S* file = po_Load(0x200, SLib_kFileStream);
  ASSERT_NE(file, nullptr);
  auto* voice = static_cast<SLib_stream_S*>(po_Voice(file, SLib_kCreateKeep));
  ASSERT_NE(voice, nullptr);
  // The ring holds five chunks of 19208 bytes.
  EXPECT_EQ(voice->u32_GetRingBytes(), 96040u);
  EXPECT_EQ(voice->u32_GetChunkBytes(), 19208u);
  ASSERT_NE(voice->po_Buffer(0), nullptr);
  ASSERT_NE(voice->po_Buffer(1), nullptr);
  EXPECT_EQ(audio::u32_VoicesHeld(mpo_Lib->po_Device()), 2u);
  // Each channel to its own side at full level.
  voice->SetChannelPanX(0, -1.0f);
  voice->SetChannelPanX(1, 1.0f);
  Frame();
  size_t endedAt = 0;
  // Ends at the first frame that finds the voice stopped; the limit of 21 s keeps a stream that
  // never ends from looping forever.
  for (u32 t = 0; t < 21000 && endedAt == 0; t += 20) {
    Render(20);
    Frame();
    if (voice->mu32_PlayState == SLib_kPlayStopped) endedAt = Output().size() / 2;
  }
  const size_t samples = file->pt_GetData()->mu32_SampleCount;
  ASSERT_EQ(samples, dl.size());
  EXPECT_GE(endedAt, samples);  // not before its last sample
  // The stop is noticed in a frame update, so up to two frames of 960 samples are allowed.
  EXPECT_LE(endedAt, samples + 2 * 960);
  for (size_t i = 0; i < samples; ++i) {
    ASSERT_EQ(Output()[2 * i], f32_Sample(dl[i])) << i;
    ASSERT_EQ(Output()[2 * i + 1], f32_Sample(dr[i])) << i;
  }
  for (size_t i = samples; i < Output().size() / 2; ++i) ASSERT_EQ(Output()[2 * i], 0.0f) << i;
}

TEST_F(SoundVoices, ANinthStreamGetsNoPlaceAndStaysSilent) {
  ASSERT_EQ(b_Start(), 1u);
  mo_Big.Add(0x300, MonoWave(Ramp(kRate * 2)));
  SLib_file_S* file = po_Load(0x300, SLib_kFileStream);
  ASSERT_NE(file, nullptr);
  std::vector<SLib_instance_S*> streams;
  for (u32 i = 0; i < 9; ++i) {
    streams.push_back(po_Voice(file, SLib_kCreateLoop | SLib_kCreateKeep));
    // The ninth instance is still created; what it lacks is a place in the stream list, so it
    // doesn't play.
    ASSERT_NE(streams.back(), nullptr) << i;
  }
  EXPECT_EQ(mpo_Lib->u32_StreamListCount(), 8u);
  for (u32 i = 0; i < 8; ++i) EXPECT_TRUE(streams[i]->b_IsPlaying()) << i;
  EXPECT_FALSE(streams[8]->b_IsPlaying());
  EXPECT_EQ(mpo_Lib->u32_GetStreamUsagePercent(), 100u);  // the ninth does not count
  // The first stream loops on through the ring: its position follows the time.
  Play(3000);
  EXPECT_TRUE(streams[0]->b_IsPlaying());
  // This position keeps counting across loops: after 3 s it is near 144960 although the file has
  // 96000 samples.
  EXPECT_NEAR(static_cast<f64>(streams[0]->u32_GetPosition(1)), 3.0 * kRate + 960, 2 * 960.0);
  streams[0]->Seek(100.0f);  // past the end
  // A stream takes the file's full length here, 96000, where a memory voice stops at its last
  // sample.
  EXPECT_EQ(static_cast<SLib_stream_S*>(streams[0])->mu32_StartSamples, 2 * kRate);
}

// ---- On the real timer thread.

class SoundVoiceThread : public SoundVoices {};

// Stretches each refill so that destroying the stream is likely to meet one in progress. The flag
// and the counter are atomic because the timer thread writes them while the test thread reads.
class SlowStream : public SLib_stream_S {
 public:
  ~SlowStream() override {
    // Must happen in this destructor: once it returns, the members below are gone and a refill
    // could still reach them. The check after it shows that no refill is running.
    LeaveService();
    EXPECT_EQ(mb_Inside.load(), 0u);
  }
  void Refill() override {
    mb_Inside.store(1);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    SLib_stream_S::Refill();
    mu32_Refills.fetch_add(1);
    mb_Inside.store(0);
  }
  std::atomic<u32> mb_Inside{0};
  std::atomic<u32> mu32_Refills{0};
};

TEST_F(SoundVoiceThread, AStreamDestroyedWhileTheTimerRefillsItIsFreedAfterTheRefill) {
  audio::TimerClock clock(audio::TimerClock::Mode::Threaded);
  // Given to the library before the device starts, in place of the fixture's manual clock.
  mpo_Lib->UseTimerClock(&clock);
  ASSERT_EQ(b_Start(), 1u);
  mo_Big.Add(0x300, MonoWave(Ramp(kRate)));
  SLib_file_S* file = po_Load(0x300, SLib_kFileStream);
  SLib_gpfn_InstanceFactory = [](SLib_file*) -> SLib_instance* { return new SlowStream; };
  for (u32 round = 0; round < 4; ++round) {
    auto* voice = static_cast<SlowStream*>(po_Voice(file, SLib_kCreateLoop));
    ASSERT_NE(voice, nullptr);
    // A deadline, so that a timer that doesn't run fails the test instead of hanging it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (voice->mu32_Refills.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(voice->mu32_Refills.load(), 0u);
    mpo_Lib->DestroyInstanceNow(voice);
    mpo_Lib->OneFrame(1);  // removed and destroyed here, the timer running
  }
  EXPECT_EQ(mpo_Lib->u32_StreamListCount(), 0u);
  // The clock goes with this test: the timer stops here.
  for (SLib_file* f : mapo_Files) mpo_Lib->ReleaseFile(f);
  // Files and device are dealt with here, so the list and the flag are cleared to keep TearDown
  // from doing it again.
  mapo_Files.clear();
  mpo_Lib->ShutdownDevice();
  mb_Started = false;
  EXPECT_EQ(clock.u32_LiveEvents(), 0u);
}

}  // namespace
