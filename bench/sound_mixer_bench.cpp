// The sound device's mixer against a plain interpolating loop over the same
// voices, in one run, turn about:
// - one voice resampled at several steps: our voice loop (16-bit mono source
//   into 48 kHz float stereo, with gains) against the loop a programmer
//   writes first for the same voice (per output frame: wrap the 32.32
//   position, read two frames, interpolate, scale, add), 512 output frames
//   a round;
// - 128 mono voices at mixed rates, volumes and pans through the device's
//   mixer against the plain loop over the same 128 voices, 512 output frames
//   a round; the mixer's time for a block is also given as its share of one
//   core in real time (goal: below 10 %);
// - the same two with libsamplerate's linear converter (SRC_LINEAR, float
//   mono into float mono, no gains) as a second peer: a different output,
//   so those rows time the work only;
// - the 5 ms timer's jitter while four threads mix flat out (printed after
//   the benchmarks).
// Before timing, our output and the plain loop's are compared sample by
// sample over 200 blocks: within 1e-6 for one voice, 1e-5 for the sum of
// 128 (the fraction of the position is rounded differently, 2^-24 apart at
// most); a difference prints "answers differ", gives no ratio and fails the
// program.

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/compare.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_debug.h"
#include "platform/audio/mixer.h"
#include "platform/audio/timer.h"

namespace {

using namespace audio;

constexpr u32 kBlock = kSinkBlockFrames;
constexpr u32 kSourceFrames = 96000;

const std::vector<i16>& Source() {
  static const std::vector<i16> source = [] {
    std::vector<i16> s(kSourceFrames);
    std::mt19937 random(7);
    for (u32 i = 0; i < kSourceFrames; ++i) {
      s[i] = static_cast<i16>(12000.0 * std::sin(i * 0.031) + static_cast<i32>(random() % 2001) - 1000);
    }
    return s;
  }();
  return source;
}

const std::vector<f32>& SourceFloat() {
  static const std::vector<f32> source = [] {
    std::vector<f32> f(kSourceFrames);
    src_short_to_float_array(Source().data(), f.data(), static_cast<int>(kSourceFrames));
    return f;
  }();
  return source;
}

// One linear converter streaming through the source, wrapping at its end.
class SrcPeer {
 public:
  explicit SrcPeer(u32 rate) : m_Ratio(static_cast<f64>(kMixRate) / rate) {
    int error = 0;
    mp_State = src_new(SRC_LINEAR, 1, &error);
  }
  ~SrcPeer() { src_delete(mp_State); }
  SrcPeer(const SrcPeer&) = delete;
  SrcPeer& operator=(const SrcPeer&) = delete;

  void Block(f32* out) {
    const u32 needed = static_cast<u32>(kBlock / m_Ratio) + 4;
    if (mu32_At + needed > kSourceFrames) mu32_At = 0;
    SRC_DATA data{};
    data.data_in = SourceFloat().data() + mu32_At;
    data.input_frames = needed;
    data.data_out = out;
    data.output_frames = kBlock;
    data.src_ratio = m_Ratio;
    data.end_of_input = 0;
    src_process(mp_State, &data);
    mu32_At += static_cast<u32>(data.input_frames_used);
    benchmark::DoNotOptimize(out[0]);
  }

 private:
  SRC_STATE* mp_State = nullptr;
  f64 m_Ratio;
  u32 mu32_At = 0;
};

// The plain peer: one looping 16-bit mono voice, its position in 32.32 fixed
// point as the device keeps it.
struct PlainVoice {
  const i16* samples;
  u32 frames;
  u64 step;
  u64 position;
  f32 gainLeft;
  f32 gainRight;
};

// The loop as a programmer writes it first: per output frame, wrap the
// position, read the frame at it and the next one (the first after the
// last), interpolate at the position's fraction, scale and add.
void PlainMix(PlainVoice& voice, f32* out, u32 frames) {
  const u64 end = static_cast<u64>(voice.frames) << 32;
  u64 position = voice.position;
  for (u32 i = 0; i < frames; ++i) {
    if (position >= end) position -= end;
    const u32 index = static_cast<u32>(position >> 32);
    const u32 next = index + 1 == voice.frames ? 0 : index + 1;
    const f32 t = static_cast<f32>(static_cast<u32>(position)) * 0x1p-32f;
    const f32 a = static_cast<f32>(voice.samples[index]) * (1.0f / 32768.0f);
    const f32 b = static_cast<f32>(voice.samples[next]) * (1.0f / 32768.0f);
    const f32 s = a + (b - a) * t;
    out[2 * i] += s * voice.gainLeft;
    out[2 * i + 1] += s * voice.gainRight;
    position += voice.step;
  }
  voice.position = position;
}

// The largest difference between two blocks of samples.
f32 f32_LargestDifference(const std::vector<f32>& a, const std::vector<f32>& b) {
  f32 worst = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

constexpr u32 kCheckedBlocks = 200;
constexpr f32 kOneVoiceTolerance = 1e-6f;
constexpr f32 kManyVoicesTolerance = 1e-5f;

// Checks `blocks` blocks of ours against the peer's, each side mixing into
// a cleared stereo block; false (reported) when a sample differs by more
// than tolerance. Both sides advance as they would in the timing.
template <class Ours, class Peer>
bool b_SameBlocks(const std::string& what, f32 tolerance, Ours&& ours, Peer&& peer) {
  std::vector<f32> a(2 * kBlock), b(2 * kBlock);
  f32 largest = 0.0f;
  for (u32 block = 0; block < kCheckedBlocks; ++block) {
    std::fill(a.begin(), a.end(), 0.0f);
    std::fill(b.begin(), b.end(), 0.0f);
    ours(a.data());
    peer(b.data());
    const f32 worst = f32_LargestDifference(a, b);
    if (!(worst <= tolerance)) {
      bench::ReportDifferentAnswers("%s, block %u: samples %g apart (tolerance %g)", what.c_str(), block,
                                    static_cast<double>(worst), static_cast<double>(tolerance));
      return false;
    }
    largest = std::max(largest, worst);
  }
  // Said once: a benchmark runs several times.
  static std::set<std::string> said;
  if (said.insert(what).second) {
    std::printf("%s: %u blocks alike, samples at most %g apart\n", what.c_str(), kCheckedBlocks,
                static_cast<double>(largest));
  }
  return true;
}

VoiceMix OneVoice(u32 rate) {
  return {reinterpret_cast<const u8*>(Source().data()), kSourceFrames, 1, 16, 0, u64_StepFor(rate), 0.7f, 0.5f, true};
}

// One block of our voice loop: the block cleared, the voice mixed into it.
void OurBlock(VoiceMix& voice, std::vector<f32>* block) {
  std::fill(block->begin(), block->end(), 0.0f);
  b_MixVoice(voice, block->data(), kBlock);
  benchmark::DoNotOptimize(block->data()[0]);
}

void BM_ResampleOneVoice(benchmark::State& state) {
  const u32 rate = static_cast<u32>(state.range(0));
  VoiceMix voice = OneVoice(rate);
  PlainVoice plain{Source().data(), kSourceFrames, voice.step, 0, voice.gainLeft, voice.gainRight};
  const std::string what = "one voice from " + std::to_string(rate) + " Hz";
  if (!b_SameBlocks(
          what, kOneVoiceTolerance, [&](f32* out) { b_MixVoice(voice, out, kBlock); },
          [&](f32* out) { PlainMix(plain, out, kBlock); })) {
    state.SkipWithError("answers differ");
    return;
  }
  std::vector<f32> ours(2 * kBlock), theirs(2 * kBlock);
  bench::RunPaired(
      state, 64,
      [&](int) { OurBlock(voice, &ours); },
      [&](int) {
        std::fill(theirs.begin(), theirs.end(), 0.0f);
        PlainMix(plain, theirs.data(), kBlock);
        benchmark::DoNotOptimize(theirs[0]);
      });
}
BENCHMARK(BM_ResampleOneVoice)->Arg(24000)->Arg(44100)->Arg(48000)->Arg(96000)->Repetitions(3);

void BM_ResampleOneVoiceSrc(benchmark::State& state) {
  const u32 rate = static_cast<u32>(state.range(0));
  VoiceMix voice = OneVoice(rate);
  SrcPeer peer(rate);
  std::vector<f32> ours(2 * kBlock), theirs(kBlock);
  bench::RunPaired(
      state, 64,
      [&](int) { OurBlock(voice, &ours); },
      [&](int) { peer.Block(theirs.data()); });
}
BENCHMARK(BM_ResampleOneVoiceSrc)->Arg(24000)->Arg(44100)->Arg(48000)->Arg(96000)->Repetitions(3);

f64 f64_ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<f64>(t.tv_sec) * 1e9 + static_cast<f64>(t.tv_nsec);
}

f64 g_CorePercent = -1;

// The 128 voices: rates spread over the usual sample rates with pitch
// changes on top, volumes from 0 to -19 dB, pans from left to right, each
// starting at its own place in the sound.
constexpr u32 kVoices = 128;
u32 u32_VoiceRate(u32 i) {
  static const u32 kRates[] = {22050, 32000, 44100, 48000};
  return kRates[i % 4] + (i * 97) % 3000;
}
i32 i32_VoiceVolume(u32 i) { return -static_cast<i32>(i % 20) * 100; }
i32 i32_VoicePan(u32 i) { return static_cast<i32>(i % 9) * 1000 - 4000; }
u32 u32_VoiceStartFrame(u32 i) { return i * 350 % kSourceFrames; }

// A level in hundredths of a decibel as a gain.
f32 f32_Gain(i32 level) { return static_cast<f32>(std::pow(10.0, static_cast<f64>(level) / 2000.0)); }

// The device with the 128 voices playing, looping; released at the end.
struct DeviceVoices {
  Device* device = nullptr;
  std::vector<Buffer*> buffers;
  DeviceVoices() {
    DeviceConfig config;
    config.kind = DeviceKind::Manual;
    if (Failed(CreateDevice(config, &device))) {
      device = nullptr;
      return;
    }
    const WaveFormat format{kFormatPcm, 1, 44100, 88200, 2, 16, 0};
    BufferDesc desc;
    desc.flags = kBufCtrlVolume | kBufCtrlPan | kBufCtrlFrequency;
    desc.bufferBytes = kSourceFrames * 2;
    desc.format = &format;
    for (u32 i = 0; i < kVoices; ++i) {
      Buffer* b = nullptr;
      if (Failed(device->CreateSoundBuffer(&desc, &b, nullptr))) break;
      void* p1 = nullptr;
      void* p2 = nullptr;
      u32 n1 = 0, n2 = 0;
      b->Lock(0, 0, &p1, &n1, &p2, &n2, kLockEntireBuffer);
      std::copy(Source().begin(), Source().end(), static_cast<i16*>(p1));
      b->Unlock(p1, n1, p2, n2);
      b->SetFrequency(u32_VoiceRate(i));
      b->SetVolume(i32_VoiceVolume(i));
      b->SetPan(i32_VoicePan(i));
      b->SetCurrentPosition(2 * u32_VoiceStartFrame(i));
      b->Play(0, 0, kPlayLooping);
      buffers.push_back(b);
    }
  }
  ~DeviceVoices() {
    for (Buffer* b : buffers) b->Release();
    if (device != nullptr) device->Release();
  }
  DeviceVoices(const DeviceVoices&) = delete;
  DeviceVoices& operator=(const DeviceVoices&) = delete;
};

// The device's mixer once all the voices play; null, the benchmark skipped,
// without them.
RenderSource* po_Mixer(benchmark::State& state, const DeviceVoices& voices) {
  if (voices.device == nullptr || voices.buffers.size() != kVoices) {
    state.SkipWithError("no device");
    return nullptr;
  }
  return po_RenderSource(voices.device);
}

// The same voices for the plain loop: a positive pan lowers the left side
// by its level, a negative one the right side.
std::vector<PlainVoice> PlainVoices() {
  std::vector<PlainVoice> voices;
  for (u32 i = 0; i < kVoices; ++i) {
    const i32 volume = i32_VoiceVolume(i), pan = i32_VoicePan(i);
    voices.push_back({Source().data(), kSourceFrames, (static_cast<u64>(u32_VoiceRate(i)) << 32) / kMixRate,
                      static_cast<u64>(u32_VoiceStartFrame(i)) << 32, f32_Gain(volume - std::max(pan, 0)),
                      f32_Gain(volume + std::min(pan, 0))});
  }
  return voices;
}

void BM_Mix128Voices(benchmark::State& state) {
  DeviceVoices voices;
  RenderSource* mixer = po_Mixer(state, voices);
  if (mixer == nullptr) return;
  std::vector<PlainVoice> plain = PlainVoices();
  const auto plainBlock = [&plain](f32* out) {
    std::fill(out, out + 2 * kBlock, 0.0f);
    for (PlainVoice& voice : plain) PlainMix(voice, out, kBlock);
  };
  if (!b_SameBlocks(
          "128 voices", kManyVoicesTolerance, [&](f32* out) { mixer->Render(out, kBlock); }, plainBlock)) {
    state.SkipWithError("answers differ");
    return;
  }
  std::vector<f32> ours(2 * kBlock), theirs(2 * kBlock);
  // The mixer's own processor time (this thread's), which a busy machine
  // does not inflate as it does the elapsed time.
  f64 cpuNs = 0;
  u64 blocks = 0;
  bench::RunPaired(
      state, 8,
      [&](int) {
        const f64 start = f64_ThreadCpuNs();
        mixer->Render(ours.data(), kBlock);
        cpuNs += f64_ThreadCpuNs() - start;
        ++blocks;
        benchmark::DoNotOptimize(ours[0]);
      },
      [&](int) {
        plainBlock(theirs.data());
        benchmark::DoNotOptimize(theirs[0]);
      });
  // Share of one core: mixing time over the block's real-time length.
  const f64 blockNs = 1e9 * kBlock / kMixRate;
  state.counters["core_percent_cpu"] = blocks != 0 ? cpuNs / static_cast<f64>(blocks) / blockNs * 100.0 : 0.0;
  state.counters["core_percent_wall"] = state.counters["subject_ns"] / blockNs * 100.0;
  g_CorePercent = state.counters["core_percent_cpu"];
}
BENCHMARK(BM_Mix128Voices)->Repetitions(3);

void BM_Mix128VoicesSrc(benchmark::State& state) {
  DeviceVoices voices;
  RenderSource* mixer = po_Mixer(state, voices);
  if (mixer == nullptr) return;
  std::vector<std::unique_ptr<SrcPeer>> peers;
  for (u32 i = 0; i < kVoices; ++i) peers.push_back(std::make_unique<SrcPeer>(u32_VoiceRate(i)));
  std::vector<f32> ours(2 * kBlock), theirs(kBlock);
  bench::RunPaired(
      state, 8,
      [&](int) {
        mixer->Render(ours.data(), kBlock);
        benchmark::DoNotOptimize(ours[0]);
      },
      [&](int) {
        for (auto& peer : peers) peer->Block(theirs.data());
      });
}
BENCHMARK(BM_Mix128VoicesSrc)->Repetitions(3);

// The 5 ms timer while four threads mix: how far each callback lands from
// its predecessor plus 5 ms.
struct Jitter {
  std::vector<std::chrono::steady_clock::time_point> at;
};

void Stamp(u32, u32, void* user, u64, u64) {
  auto* jitter = static_cast<Jitter*>(user);
  if (jitter->at.size() < jitter->at.capacity()) jitter->at.push_back(std::chrono::steady_clock::now());
}

void ReportTimerJitter() {
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (u32 t = 0; t < 4; ++t) {
    load.emplace_back([&stop, t] {
      std::vector<f32> out(2 * kBlock);
      VoiceMix voice{reinterpret_cast<const u8*>(Source().data()), kSourceFrames, 1, 16, 0, u64_StepFor(44100 + t),
                     0.5f, 0.5f, true};
      while (!stop.load(std::memory_order_relaxed)) b_MixVoice(voice, out.data(), kBlock);
    });
  }
  TimerClock clock(TimerClock::Mode::Threaded);
  TimerCaps caps{};
  clock.GetDevCaps(&caps);
  const u32 period = u32_TimerPeriod(caps, 5);
  Jitter jitter;
  jitter.at.reserve(401);
  clock.BeginPeriod(period);
  const u32 id = clock.u32_SetEvent(period, 0, &Stamp, &jitter, kTimePeriodic);
  std::this_thread::sleep_for(std::chrono::milliseconds(period * 400 + 50));
  clock.KillEvent(id);
  clock.EndPeriod(period);
  stop = true;
  for (auto& t : load) t.join();
  std::vector<f64> errors;
  for (size_t i = 1; i < jitter.at.size(); ++i) {
    const f64 us = std::chrono::duration<f64, std::micro>(jitter.at[i] - jitter.at[i - 1]).count();
    errors.push_back(std::fabs(us - period * 1000.0));
  }
  if (errors.empty()) return;
  std::sort(errors.begin(), errors.end());
  f64 sum = 0;
  for (f64 e : errors) sum += e;
  std::printf("timer at %u ms under 4 mixing threads: %zu intervals, jitter mean %.1f us, median %.1f us, "
              "p99 %.1f us, max %.1f us\n",
              period, errors.size(), sum / errors.size(), errors[errors.size() / 2],
              errors[std::min(errors.size() - 1, errors.size() * 99 / 100)], errors.back());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  const std::string notCompared = "none (a different output: float mono without gains)";
  for (const char* rate : {"24000", "44100", "48000", "96000"}) {
    comparisons.push_back({std::string("one voice from ") + rate + " Hz vs plain interpolating loop",
                           std::string("BM_ResampleOneVoice/") + rate, "", "every sample within 1e-6"});
    comparisons.push_back({std::string("one voice from ") + rate + " Hz vs libsamplerate linear (speed only)",
                           std::string("BM_ResampleOneVoiceSrc/") + rate, "", notCompared});
  }
  comparisons.push_back({"128 voices vs plain interpolating loop", "BM_Mix128Voices", "", "every sample within 1e-5"});
  comparisons.push_back(
      {"128 voices vs 128 libsamplerate linear (speed only)", "BM_Mix128VoicesSrc", "", notCompared});
  const int result = bench::RunAndCompare(argc, argv, comparisons);
  if (g_CorePercent >= 0) {
    std::printf("128 voices at 48 kHz: %.2f %% of one core (processor time of the mixing thread; goal below 10 %%)\n",
                g_CorePercent);
  }
  ReportTimerJitter();
  return result;
}
