// Video-frame conversions per second: one 640 x 480 frame with alpha
// (Y, half-size Cr and Cb, A planes) converted to 32-bit colour. Our side is
// the video texture's conversion draw (the "core/Bink.fx" technique with
// alpha drawn into its 640 x 480 owner texture) on the Soft back end, the
// frame decoded once through the video library from a bigfile entry; each
// conversion is waited for (an event query) before the next. The peer is
// libyuv's I420AlphaToARGB on the same planes, on the calling thread pinned
// to one processor (it has no threads of its own).
//
// Before anything is timed both sides convert the frame once and their
// pictures are compared channel by channel, with each other and with the
// conversion computed here in double precision. The two round differently:
// the shader in single precision (a level from the exact result at most),
// libyuv in fixed point (3 levels from it on this frame), so a difference
// of up to kTolerance levels between them is the same picture; beyond it
// the program prints "not equivalent" and no ratio. Our side runs with one
// worker and with one worker per processor the program may run on, each
// converting the same frame again (the conversion draw alone) and a frame
// whose planes were given to the device again before it (what a newly
// decoded frame costs the draw: the device reads the planes afresh); the
// ratio is conversions a second of ours over the peer's.

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "base/timer/tim_frame_timer.h"
#include "bigfile/bigfile_writer.h"
#include "common/compare.h"
#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "math/math_records.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_debug.h"
#include "platform/video/bink.h"
#include "platform/window/window.h"
#include "video/zvid_writer.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_texpro_bink.h"
#include "visual/materials/k3d_texture.h"

namespace {

namespace fs = std::filesystem;

constexpr u32 kWidth = 640;
constexpr u32 kHeight = 480;
constexpr u32 kVideoKey = 0x0B000010;
constexpr int kTolerance = 4;

// The frame both sides convert, and the container holding it.
struct Frame {
  zvidw::Video video;
  std::vector<u8> container;
};

const Frame& TheFrame() {
  static const Frame frame = [] {
    Frame f;
    f.video = zvidw::Synthetic(kWidth, kHeight, 1, true, 30, 1);
    f.video.deflate = false;
    std::string error;
    f.container = zvidw::Encode(f.video, &error);
    if (f.container.empty()) {
      std::fprintf(stderr, "video_convert_bench: %s\n", error.c_str());
      std::exit(1);
    }
    return f;
  }();
  return frame;
}

// The processors this program may run on.
cpu_set_t AllowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_SET(0, &set);
  return set;
}

u32 u32_AllWorkers() {
  cpu_set_t set = AllowedProcessors();
  return static_cast<u32>(std::max(1, CPU_COUNT(&set)));
}

// ---- Our side ----

// A display on the Soft back end over a headless window, a bigfile holding
// the video and the video texture playing it, its first frame decoded and
// converted once.
class OurConverter {
 public:
  explicit OurConverter(u32 workers) : mu32_Workers(workers) {
    mo_Folder = fs::temp_directory_path() / ("zem-video-bench-" + std::to_string(::getpid()));
    fs::create_directories(mo_Folder);
    wnd::b_ForceHeadless(true);
    wnd::WindowDesc desc;
    desc.className = "ZeM";
    desc.title = "video";
    desc.width = kWidth;
    desc.height = kHeight;
    mpo_Window = wnd::Window::p_Create(desc);
    if (mpo_Window == nullptr) Fail("no headless window");
    gfx::DeviceConfig config;
    config.backend = gfx::BackendKind::Soft;
    config.workers = workers;
    config.windowSink = false;
    config.modes = {{kWidth, kHeight, 60, gfx::Format::X8R8G8B8}};
    gfx::SetConfig(config);
    mpo_Display = new K3D_S;
    mpo_Display->SetDriverFolders(ZEM_SHADERS_DIR, (mo_Folder / "Cache").c_str());
    if (mpo_Display->b_Create(mpo_Window->u32_Id(), 0) == 0) Fail("the display cannot be made on the Soft device");
    if (LOA_b_Init() == 0) Fail("no loader");

    bfw::Writer writer;
    bfw::Entry entry;
    entry.name = "video";
    entry.key = kVideoKey;
    entry.data = TheFrame().container;
    std::string error;
    const std::string bigfile = (mo_Folder / "video.bf").string();
    if (!writer.Add(std::move(entry), &error) || !writer.Write(bigfile, &error)) Fail(error.c_str());
    if (!mo_Big.b_Open(bigfile.c_str(), 0, 1)) Fail("the bigfile does not open");

    mo_Owner.mu32_Flags = K3D_kTexFlag_Procedural | K3D_kTexFlag_CreatedByCode;
    mo_Owner.mu32_ProKind = K3D_kTexProVideo;
    mo_Owner.mu16_Width = kWidth;
    mo_Owner.mu16_Height = kHeight;
    K3D_texpro_bink prototype;
    mpo_Generator = static_cast<K3D_texpro_bink*>(prototype.po_Create(&mo_Big, &mo_Owner));
    mo_Owner.mp_Procedural = mpo_Generator;
    mo_Owner.mb_OwnsProcedural = 1;
    mpo_Generator->mu32_Key = kVideoKey;
    mpo_Generator->mu8_Options = K3D_kVideoOption_AutoPlay;
    mpo_Display->TexCreateDevice(&mo_Owner);
    if (mo_Owner.mpo_DeviceTexture == nullptr) Fail("no owner texture");
    mpo_Generator->Play();
    if (mpo_Generator->mh_Bink == nullptr) Fail("the video does not open");
    // The first update decodes the frame and converts it (compiling the
    // conversion's shaders).
    TIM_gf_DT = 1.0f / 60.0f;
    mpo_Display->Render_BeginScene();
    mpo_Generator->u32_Update();
    mpo_Display->Render_EndScene();
    TIM_gf_DT = 0.0f;
    if (mpo_Generator->mu32_Conversions != 1) Fail("the first update did not convert the frame");
    if (GRD_po_GetDevice()->CreateQuery(gfx::QueryType::Event, &mpo_Fence) != gfx::Ok) Fail("no event query");
  }

  ~OurConverter() {
    if (mpo_Fence != nullptr) mpo_Fence->Release();
    mpo_Generator->Stop(0);
    mpo_Display->TexReleaseDevice(&mo_Owner);
    mo_Owner.DropProcedural();
    mo_Big.Destroy();
    LOA_Destroy();
    mpo_Display->Destroy();
    delete mpo_Display;
    gfx::ResetConfig();
    wnd::Shutdown();
    std::error_code ignored;
    fs::remove_all(mo_Folder, ignored);
  }

  u32 u32_Workers() const { return mu32_Workers; }

  // One conversion, to its end.
  void Convert() {
    mpo_Generator->ConvertFrame();
    mpo_Fence->Issue(gfx::Issue::End);
    while (mpo_Fence->GetData(nullptr, 0, gfx::GetData::Flush) == gfx::False) {
    }
  }

  // The decoded frame's planes given to the display planes again, as the
  // video texture does when a new frame is decoded: the device then reads
  // them afresh at the next conversion.
  void Upload() {
    const u32 set = mpo_Generator->mt_FrameBuffers.u32_FrameNum % 2;
    for (u32 plane = 0; plane < 4; ++plane)
      GRD_po_GetDevice()->UpdateTexture(
          mpo_Generator->mapo_Decode[set][plane]->mpo_DeviceTexture->po_GetDeviceTexture(),
          mpo_Generator->mapo_Display[plane]->mpo_DeviceTexture->po_GetDeviceTexture());
  }

  void BeginScene() { mpo_Display->Render_BeginScene(); }
  void EndScene() { mpo_Display->Render_EndScene(); }

  // The owner texture's bytes, B, G, R, A a pixel, top row first.
  std::vector<u8> Image() {
    std::vector<u8> out;
    GRD_BaseTexture* copy = GRD_po_CreateTexture(kWidth, kHeight, 0, 1, GRD_kTexture_SystemMem);
    if (copy == nullptr) return out;
    GRD_tt_TextureLockInfo lock(GRD_kTextureLock_ReadOnly, 0, 0);
    if (GRD_gpo_Driver->b_GetRenderTargetData(mo_Owner.mpo_DeviceTexture, copy, 0) != 0 && copy->b_Lock(&lock) != 0) {
      out.resize(static_cast<size_t>(kWidth) * kHeight * 4);
      for (u32 y = 0; y < kHeight; ++y)
        std::memcpy(&out[static_cast<size_t>(y) * kWidth * 4],
                    static_cast<const u8*>(lock.p_Data) + static_cast<size_t>(y) * lock.u32_Pitch, kWidth * 4);
      copy->Unlock(lock);
    }
    copy->Release();
    return out;
  }

 private:
  [[noreturn]] static void Fail(const char* why) {
    std::fprintf(stderr, "video_convert_bench: %s\n", why);
    std::exit(1);
  }

  u32 mu32_Workers;
  fs::path mo_Folder;
  wnd::Window* mpo_Window = nullptr;
  K3D_S* mpo_Display = nullptr;
  BIG_S_P4 mo_Big;
  K3D_texture mo_Owner;
  K3D_texpro_bink* mpo_Generator = nullptr;
  gfx::Query* mpo_Fence = nullptr;
};

// The benchmarks of one worker count share one converter (the display is
// made again only when the count changes).
std::unique_ptr<OurConverter> g_Ours;

OurConverter& Ours(u32 workers) {
  if (g_Ours == nullptr || g_Ours->u32_Workers() != workers) {
    g_Ours.reset();
    g_Ours = std::make_unique<OurConverter>(workers);
  }
  return *g_Ours;
}

// ---- The peer ----

void PeerConvert(const zvidw::Frame& frame, u8* argb) {
  const int chroma = static_cast<int>((kWidth + 1) / 2);
  // libyuv's U is Cb and its V is Cr.
  libyuv::I420AlphaToARGB(frame.planes[0].data(), kWidth, frame.planes[2].data(), chroma, frame.planes[1].data(),
                          chroma, frame.planes[3].data(), kWidth, argb, kWidth * 4, kWidth, kHeight, 0);
}

// Pins the calling thread to one processor for its lifetime.
class PinnedToOne {
 public:
  PinnedToOne() : m_Saved(AllowedProcessors()) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &m_Saved)) {
        CPU_SET(cpu, &one);
        break;
      }
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  ~PinnedToOne() { pthread_setaffinity_np(pthread_self(), sizeof m_Saved, &m_Saved); }
  PinnedToOne(const PinnedToOne&) = delete;
  PinnedToOne& operator=(const PinnedToOne&) = delete;

 private:
  cpu_set_t m_Saved;
};

// ---- Benchmarks ----

// Processor seconds of the whole process (every thread).
double f64_ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor milliseconds a conversion took, by benchmark name (the last,
// measured, run of each): on a loaded machine the wall-clock rates swing
// with the other programs, the processor time far less.
std::map<std::string, double> g_ProcessorMs;

// upload: every conversion is of a newly uploaded frame (the planes given
// to the device again first), as in playback.
void BM_Ours(benchmark::State& state, u32 workers, bool upload) {
  OurConverter& ours = Ours(workers);
  ours.BeginScene();
  const double start = f64_ProcessSeconds();
  for (auto _ : state) {
    if (upload) ours.Upload();
    ours.Convert();
  }
  const double seconds = f64_ProcessSeconds() - start;
  ours.EndScene();
  state.counters["conversions/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  g_ProcessorMs[std::string(upload ? "OursNewFrame" : "Ours") + "/workers:" + std::to_string(workers)] =
      seconds * 1e3 / static_cast<double>(state.iterations());
}

void BM_Peer(benchmark::State& state) {
  const PinnedToOne pinned;
  std::vector<u8> argb(static_cast<size_t>(kWidth) * kHeight * 4);
  const zvidw::Frame& frame = TheFrame().video.frames[0];
  const double start = f64_ProcessSeconds();
  for (auto _ : state) {
    PeerConvert(frame, argb.data());
    benchmark::DoNotOptimize(argb.data());
    benchmark::ClobberMemory();
  }
  const double seconds = f64_ProcessSeconds() - start;
  state.counters["conversions/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  g_ProcessorMs["Peer"] = seconds * 1e3 / static_cast<double>(state.iterations());
}

// The largest difference of two B, G, R, A pictures over every channel, and
// how many channels differ by more than kTolerance.
struct Difference {
  int largest = 0;
  size_t beyond = 0;
};

Difference Compare(const std::vector<u8>& a, const std::vector<u8>& b) {
  Difference d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int delta = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    d.largest = std::max(d.largest, delta);
    if (delta > kTolerance) ++d.beyond;
  }
  if (a.size() != b.size()) d.beyond += std::max(a.size(), b.size()) - std::min(a.size(), b.size());
  return d;
}

// The frame converted in double precision by the formula both sides
// implement (studio-range Y'CbCr of the standard-definition matrix, chroma
// of the 2 x 2 block), B, G, R, A rounded: what each side is measured
// against before the two are compared with each other.
std::vector<u8> ExactImage(const zvidw::Frame& frame) {
  std::vector<u8> out(static_cast<size_t>(kWidth) * kHeight * 4);
  const u32 chroma = (kWidth + 1) / 2;
  auto byte = [](double v) { return static_cast<u8>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kWidth + x, c = static_cast<size_t>(y / 2) * chroma + x / 2;
      const double l = 1.164 * (frame.planes[0][i] / 255.0 - 16.0 / 255.0);
      const double cr = frame.planes[1][c] / 255.0 - 0.5, cb = frame.planes[2][c] / 255.0 - 0.5;
      u8* p = &out[i * 4];
      p[0] = byte(l + 2.018 * cb);
      p[1] = byte(l - 0.813 * cr - 0.391 * cb);
      p[2] = byte(l + 1.596 * cr);
      p[3] = frame.planes[3][i];
    }
  return out;
}

int Run(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const u32 all = u32_AllWorkers();
  // The equivalence check, one conversion each.
  std::vector<u8> ourImage;
  {
    OurConverter& ours = Ours(1);
    ours.BeginScene();
    ours.Convert();
    ours.EndScene();
    ourImage = ours.Image();
  }
  std::vector<u8> peerImage(static_cast<size_t>(kWidth) * kHeight * 4);
  PeerConvert(TheFrame().video.frames[0], peerImage.data());
  const std::vector<u8> exact = ExactImage(TheFrame().video.frames[0]);
  const Difference oursExact = Compare(ourImage, exact), peerExact = Compare(peerImage, exact);
  std::printf("against the exact conversion: ours differs by at most %d, the peer by at most %d\n", oursExact.largest,
              peerExact.largest);
  const Difference d = Compare(ourImage, peerImage);
  const bool equivalent = !ourImage.empty() && d.beyond == 0;
  std::printf("640x480 frame with alpha: largest channel difference %d (tolerance %d), %zu channels beyond: %s\n",
              d.largest, kTolerance, d.beyond, equivalent ? "equivalent" : "not equivalent");

  const std::vector<u32> workerCounts = all > 1 ? std::vector<u32>{1, all} : std::vector<u32>{1};
  for (u32 workers : workerCounts) {
    benchmark::RegisterBenchmark(("Ours/workers:" + std::to_string(workers)).c_str(), BM_Ours, workers, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("OursNewFrame/workers:" + std::to_string(workers)).c_str(), BM_Ours, workers, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("Peer/one_processor", BM_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
  bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n640x480 conversions per second (ours on the Soft back end, peer pinned to one processor):\n");
  const auto peer = reporter.times.find("Peer/one_processor/real_time");
  const double peerRate = peer != reporter.times.end() && peer->second > 0 ? 1e3 / peer->second : 0;
  for (const char* kind : {"Ours", "OursNewFrame"}) {
    for (u32 workers : workerCounts) {
      const auto ours = reporter.times.find(std::string(kind) + "/workers:" + std::to_string(workers) + "/real_time");
      if (ours == reporter.times.end() || ours->second <= 0) continue;
      const double oursRate = 1e3 / ours->second;  // times are in milliseconds
      std::printf("%-13s workers %-3u ours %9.1f", kind[4] == 0 ? "same frame" : "new frame", workers, oursRate);
      if (peerRate > 0) {
        if (equivalent) {
          std::printf("  peer %9.1f  ratio %.4f", peerRate, oursRate / peerRate);
        } else {
          std::printf("  peer %9.1f  not equivalent", peerRate);
        }
      }
      std::printf("\n");
    }
  }
  // With one worker our side is one thread's work, as the peer's is: the
  // same rates counted in processor time.
  const double peerMs = g_ProcessorMs.count("Peer") != 0 ? g_ProcessorMs["Peer"] : 0;
  for (const char* kind : {"Ours", "OursNewFrame"}) {
    const std::string key = std::string(kind) + "/workers:1";
    if (g_ProcessorMs.count(key) == 0 || !(g_ProcessorMs[key] > 0) || !(peerMs > 0)) continue;
    std::printf("%-13s workers 1   per processor second: ours %9.1f  peer %9.1f  ratio %.4f%s\n",
                kind[4] == 0 ? "same frame" : "new frame", 1e3 / g_ProcessorMs[key], 1e3 / peerMs,
                peerMs / g_ProcessorMs[key], equivalent ? "" : "  not equivalent");
  }
  g_Ours.reset();
  benchmark::Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) {
    std::fprintf(stderr, "video_convert_bench: cannot create the engine memory arena\n");
    return 1;
  }
  MTH_Init();
  return Run(argc, argv);
}
