// The sound library's work in one frame: SLib::BeginFrame and SLib::OneFrame
// with 512 instances playing (256 sets, each with a pitch, a gain and a 3D
// volume insert, and their 256 members: 96 of them memory voices on the
// device, the rest holes), spread over 64 categories and heard by 16
// microphones. The device is the manual one: nothing is mixed, the voices'
// levels, pans and frequencies are committed as on a sound card.
//
// Each set also gives its first send a level driven by the distance to the
// microphones (its modulator's curve over 0-400 units) and its second a
// fixed one.
// A second run leaves the 3D volume insert and the distance-driven send
// out, to show their share.
// The reference is the frame budget itself: the figures printed after the
// benchmark are the microseconds of one frame, its share of the library's
// 1 ms limit and its share of a 60 Hz frame (goal: at most 0.06).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "bigfile/bigfile_writer.h"
#include "common/compare.h"
#include "math/stored/math_curves.h"
#include "platform/audio/audio.h"
#include "platform/audio/timer.h"
#include "platform/sys/random.h"
#include "sound/slib_file_set.h"
#include "sound/slib_insert.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"
#include "sound/sound_writers.h"

namespace {

constexpr u32 kSets = 256;
constexpr u32 kVoiced = 96;
constexpr u32 kCategories = 64;
constexpr u32 kMicrophones = 16;

class Scene {
 public:
  explicit Scene(bool distance) {
    LOA_b_Init();
    sys::SeedRand(1);
    // A linear send curve: 0 dB at the microphone, -30 dB at 400 units.
    const u32 linear = MTH_kCurveKeyLinear;
    std::memcpy(&maf32_SendKeys[4], &linear, 4);
    maf32_SendKeys[5] = maf32_SendKeys[6] = 1.0f;
    mt_SendCurve = MTH_tt_Curve{0.0f, 400.0f, 0.0f, -30.0f, 10, maf32_SendKeys, 0, nullptr};
    // One memory sample of half a second.
    std::vector<int16_t> samples(24000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(8000.0 * std::sin(i * 0.05));
    bfw::Writer writer;
    bfw::Entry entry;
    entry.name = "snd";
    entry.key = 0x100;
    entry.data = sndw::Riff({sndw::Chunk("fmt ", sndw::Fmt(1, 1, 48000)), sndw::Chunk("data", sndw::Samples16(samples))});
    writer.Add(std::move(entry));
    char folder[] = "/tmp/sound-frame-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    mo_Folder = folder;
    mo_Path = mo_Folder + "/sound.bf";
    std::string error;
    if (!writer.Write(mo_Path, &error)) return;
    mpo_Big = new BIG_S_P4;
    if (!mpo_Big->b_Open(mo_Path.c_str(), 0, 1)) return;

    mpo_Lib = std::make_unique<SLib_S>();
    audio::DeviceConfig config;
    config.kind = audio::DeviceKind::Manual;
    config.voiceLimit = 128;
    mpo_Lib->UseDevice(config);
    mpo_Lib->UseTimerClock(&mo_Clock);
    if (!mpo_Lib->b_InitDevice(nullptr)) return;

    LOA_tt_Ref ref{};
    ref.p_Big = mpo_Big;
    ref.h_Key = 0x100;
    ref.u32_Param = SLib_kFileMemory;
    mpo_Sample = static_cast<SLib_file*>(SLib_p_Callback_LoadFile(&ref));
    if (mpo_Sample == nullptr) return;
    mpo_Sample->b_LoadData();

    // Sixteen microphones on a circle.
    for (u32 i = 0; i < kMicrophones; ++i) {
      SLib_tt_MicroEntry e{};
      e.u32_Slot = i;
      e.i32_Volume = 0;
      e.af32_Values[2] = e.af32_Values[3] = 1.0f;
      mo_Microphones.at_Entries.push_back(e);
      mpo_Lib->mpo_Mix->SetMicrophonePosition(
          i, MTH_tt_Vector3{100.0f * std::cos(i * 0.39f), 100.0f * std::sin(i * 0.39f), 0.0f});
    }
    mpo_Lib->mpo_Mix->mpt_MicroConfig = &mo_Microphones;

    for (u32 i = 0; i < kSets; ++i) {
      auto set = std::make_unique<SLib_set>();
      set->mu32_PlayMode = 0;
      set->mu32_MemberCount = 2;
      set->mapo_Members = {mpo_Sample, nullptr};
      set->mat_Params.resize(2);
      set->mat_Params[1].f32_Length = 1.0e6f;
      set->mu32_Cursor = i < kVoiced ? 0 : 1;
      set->mu32_EffectRouting = i % kCategories;
      set->mapt_Inserts[0].reset(SLib_insert_pt_Create(SLib_kInsertPitch));
      set->mapt_Inserts[1].reset(SLib_insert_pt_Create(SLib_kInsertGain));
      if (distance) set->mapt_Inserts[2].reset(SLib_insert_pt_Create(SLib_kInsert3DVolume));
      if (distance) {
        set->mapt_Modulators[0].reset(new SLib_tt_Modulator);
        set->mapt_Modulators[0]->u32_Flags = SLib_kModSendByDistance;
        set->mapt_Modulators[0]->pt_Curve = &mt_SendCurve;
      }
      set->mapt_Modulators[1].reset(new SLib_tt_Modulator);
      set->mapt_Modulators[1]->f32_Target = -6.0f;
      SLib_instance* instance = mpo_Lib->po_CreateInstance(set.get(), SLib_kCreateLoop | SLib_kCreateKeep, nullptr,
                                                           nullptr, nullptr);
      if (instance == nullptr) return;
      const MTH_tt_Vector3 p{static_cast<f32>(i % 16) * 20.0f - 160.0f, static_cast<f32>(i / 16) * 20.0f - 160.0f,
                             0.0f};
      instance->SetPosition(&p);
      mapo_Sets.push_back(std::move(set));
    }
    mb_Ready = true;
  }
  ~Scene() {
    if (mpo_Lib != nullptr) {
      mpo_Lib->mpo_Mix->mpt_MicroConfig = nullptr;
      mpo_Lib->ShutdownDevice();
    }
    for (auto& set : mapo_Sets) {
      set->mapo_Members.clear();
      if (set->mapt_Modulators[0] != nullptr) set->mapt_Modulators[0]->pt_Curve = nullptr;  // not loaded
    }
    mapo_Sets.clear();
    if (mpo_Lib != nullptr && mpo_Sample != nullptr) mpo_Lib->ReleaseFile(mpo_Sample);
    mpo_Lib.reset();
    if (mpo_Big != nullptr) {
      mpo_Big->Destroy();
      delete mpo_Big;
    }
    if (!mo_Path.empty()) std::remove(mo_Path.c_str());
    if (!mo_Folder.empty()) rmdir(mo_Folder.c_str());
    LOA_Destroy();
  }
  void Frame() {
    mpo_Lib->BeginFrame(1);
    mpo_Lib->OneFrame(1);
  }
  u32 u32_Instances() const { return mpo_Lib != nullptr ? mpo_Lib->mo_Sounds.u32_GetCount() : 0; }

  bool mb_Ready = false;

 private:
  audio::TimerClock mo_Clock{audio::TimerClock::Mode::Manual};
  std::unique_ptr<SLib_S> mpo_Lib;
  BIG_S_P4* mpo_Big = nullptr;
  std::string mo_Folder;
  std::string mo_Path;
  SLib_file* mpo_Sample = nullptr;
  SLib_tt_MicroConfig mo_Microphones;
  f32 maf32_SendKeys[10] = {};
  MTH_tt_Curve mt_SendCurve{};
  std::vector<std::unique_ptr<SLib_set>> mapo_Sets;
};

// Argument 1: the sets carry the 3D volume insert and the distance-driven
// send; 0: without them (their share of the frame).
void BM_SoundFrame(benchmark::State& state) {
  SLib* saved = SLib_gpo_Main;
  {
    Scene scene(state.range(0) != 0);
    if (!scene.mb_Ready || scene.u32_Instances() != 2 * kSets) {
      state.SkipWithError("the scene could not be built");
    } else {
      scene.Frame();
      for (auto _ : state) scene.Frame();
      state.counters["instances"] = scene.u32_Instances();
    }
  }
  SLib_gpo_Main = saved;
}
BENCHMARK(BM_SoundFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto at = reporter.times.find("BM_SoundFrame/1");
  if (at != reporter.times.end()) {
    // Reported in the benchmark's unit (microseconds).
    const f64 micros = at->second;
    std::printf("\nsound frame (512 instances, 64 categories, 16 microphones): %.1f us; %.3f of the 1 ms limit; "
                "%.4f of a 60 Hz frame (goal <= 0.06)\n",
                micros, micros / 1000.0, micros / (1.0e6 / 60.0));
    auto without = reporter.times.find("BM_SoundFrame/0");
    if (without != reporter.times.end())
      std::printf("the same frame without the 3D volume insert and the distance-driven send: %.1f us (%.2f of the "
                  "frame)\n",
                  without->second,
                  without->second / micros);
  }
  benchmark::Shutdown();
  return 0;
}
