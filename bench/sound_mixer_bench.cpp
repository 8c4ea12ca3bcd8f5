// The sound device's mixer against libsamplerate's linear converter, in one
// run, turn about:
// - one voice resampled at several steps: our voice loop (16-bit mono source
//   into 48 kHz float stereo, with gains) against src_process with
//   SRC_LINEAR (float mono into float mono), 512 output frames a round;
// - 128 mono voices at mixed rates through the device's mixer against 128
//   linear converters, 512 output frames a round; the mixer's time for a
//   block is also given as its share of one core in real time (goal: below
//   10 %);
// - the 5 ms timer's jitter while four threads mix flat out (printed after
//   the benchmarks).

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
class Peer {
 public:
  explicit Peer(u32 rate) : m_Ratio(static_cast<f64>(kMixRate) / rate) {
    int error = 0;
    mp_State = src_new(SRC_LINEAR, 1, &error);
  }
  ~Peer() { src_delete(mp_State); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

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

void BM_ResampleOneVoice(benchmark::State& state) {
  const u32 rate = static_cast<u32>(state.range(0));
  VoiceMix voice{reinterpret_cast<const u8*>(Source().data()), kSourceFrames, 1, 16, 0, u64_StepFor(rate), 0.7f,
                 0.5f, true};
  Peer peer(rate);
  std::vector<f32> ours(2 * kBlock), theirs(kBlock);
  bench::RunPaired(
      state, 64,
      [&](int) {
        std::fill(ours.begin(), ours.end(), 0.0f);
        b_MixVoice(voice, ours.data(), kBlock);
        benchmark::DoNotOptimize(ours[0]);
      },
      [&](int) { peer.Block(theirs.data()); });
}
BENCHMARK(BM_ResampleOneVoice)->Arg(24000)->Arg(44100)->Arg(48000)->Arg(96000)->Repetitions(3);

f64 f64_ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<f64>(t.tv_sec) * 1e9 + static_cast<f64>(t.tv_nsec);
}

f64 g_CorePercent = -1;

// The rates of the 128 voices: a spread over the usual sample rates with
// pitch changes on top.
u32 u32_VoiceRate(u32 i) {
  static const u32 kRates[] = {22050, 32000, 44100, 48000};
  return kRates[i % 4] + (i * 97) % 3000;
}

void BM_Mix128Voices(benchmark::State& state) {
  DeviceConfig config;
  config.kind = DeviceKind::Manual;
  Device* device = nullptr;
  if (Failed(CreateDevice(config, &device))) {
    state.SkipWithError("no device");
    return;
  }
  const WaveFormat format{kFormatPcm, 1, 44100, 88200, 2, 16, 0};
  BufferDesc desc;
  desc.flags = kBufCtrlVolume | kBufCtrlPan | kBufCtrlFrequency;
  desc.bufferBytes = kSourceFrames * 2;
  desc.format = &format;
  std::vector<Buffer*> buffers;
  std::vector<std::unique_ptr<Peer>> peers;
  for (u32 i = 0; i < 128; ++i) {
    Buffer* b = nullptr;
    if (Failed(device->CreateSoundBuffer(&desc, &b, nullptr))) break;
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 n1 = 0, n2 = 0;
    b->Lock(0, 0, &p1, &n1, &p2, &n2, kLockEntireBuffer);
    std::copy(Source().begin(), Source().end(), static_cast<i16*>(p1));
    b->Unlock(p1, n1, p2, n2);
    b->SetFrequency(u32_VoiceRate(i));
    b->SetVolume(-static_cast<i32>(i % 20) * 100);
    b->SetPan(static_cast<i32>(i % 9) * 1000 - 4000);
    b->SetCurrentPosition(i * 700 % (kSourceFrames * 2));
    b->Play(0, 0, kPlayLooping);
    buffers.push_back(b);
    peers.push_back(std::make_unique<Peer>(u32_VoiceRate(i)));
  }
  RenderSource* mixer = po_RenderSource(device);
  std::vector<f32> ours(2 * kBlock), theirs(kBlock);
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
      },
      [&](int) {
        for (auto& peer : peers) peer->Block(theirs.data());
      });
  // Share of one core: mixing time over the block's real-time length.
  const f64 blockNs = 1e9 * kBlock / kMixRate;
  state.counters["core_percent_cpu"] = blocks != 0 ? cpuNs / static_cast<f64>(blocks) / blockNs * 100.0 : 0.0;
  state.counters["core_percent_wall"] = state.counters["subject_ns"] / blockNs * 100.0;
  g_CorePercent = state.counters["core_percent_cpu"];
  for (Buffer* b : buffers) b->Release();
  device->Release();
}
BENCHMARK(BM_Mix128Voices)->Repetitions(3);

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
  for (const char* rate : {"24000", "44100", "48000", "96000"}) {
    comparisons.push_back({std::string("one voice from ") + rate + " Hz vs libsamplerate linear",
                           std::string("BM_ResampleOneVoice/") + rate, ""});
  }
  comparisons.push_back({"128 voices vs 128 libsamplerate linear", "BM_Mix128Voices", ""});
  const int result = bench::RunAndCompare(argc, argv, comparisons);
  if (g_CorePercent >= 0) {
    std::printf("128 voices at 48 kHz: %.2f %% of one core (processor time of the mixing thread; goal below 10 %%)\n",
                g_CorePercent);
  }
  ReportTimerJitter();
  return result;
}
