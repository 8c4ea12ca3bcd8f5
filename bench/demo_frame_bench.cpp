// Frames of the demo world (the demo bigfile, packed by demobf) drawn at
// 640 x 480 through the Soft device on the headless window: the median
// frames per second over 300 frames with 1, 2, 4 and all rasterizer
// workers, each count in a process of its own (the engine starts once per
// process). Beside them, the device alone: the capture of the same frames,
// recorded by the run with all workers, replayed into a new Soft device
// with each worker count. The ratio device / engine (milliseconds) is the
// share of the engine's frame that the device's drawing takes; the rest is
// the engine's own work (script, visibility, render lists, driver).
// The goal is 30 frames per second with all workers.
//
//   demo_frame_bench                      the whole comparison
//   demo_frame_bench --frames <bigfile> <workers> <capture or ->
//                                         one process's frames (internal)
//   demo_frame_bench --replay <capture> <workers>
//                                         the device alone on a capture left
//                                         by --frames (for profiling)
// Run the binary where the build put it: the program finds its effect
// sources from its own path (a copy elsewhere draws empty frames).

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "base/memory/memory_arena.h"
#include "common/demo_capture.h"
#include "common/processors.h"
#include "engine/core/command_line.h"
#include "platform/sys/low_stack_thread.h"
#include "platform/window/window.h"
#include "wisp/startup/startup.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kWarmFrames = 20;  // loading and the first uploads
constexpr unsigned kFrames = 300;

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---- One process's frames.

const char* gpz_Bigfile = nullptr;

u32 EngineFrames(void*) {
  wnd::b_ForceHeadless(true);
  MEM_gu32_PreArena = 0;
  // Relative to the bigfile's folder: the command line reads a token
  // starting with '/' as an option.
  const std::filesystem::path bigfile(gpz_Bigfile);
  std::filesystem::current_path(bigfile.parent_path());
  const std::string line = bigfile.filename().string() + " /wol:2A000001 /res640x480 /nocrashreporter";
  ParseCommandLine(line.c_str());
  if (!b_StartUp(nullptr)) {
    std::fprintf(stderr, "demo_frame_bench: the engine cannot be created\n");
    return 1;
  }
  for (unsigned i = 0; i < kWarmFrames; ++i) MainLoopTurn();
  std::vector<double> ms;
  for (unsigned i = 0; i < kFrames; ++i) {
    const Clock::time_point start = Clock::now();
    MainLoopTurn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("median_ms %.4f\n", Median(ms));
  return 0;
}

int RunFrames(const char* bigfile, const char* workers, const char* capture) {
  setenv("ZEM_GFX_BACKEND", "soft", 1);
  setenv("ZEM_GFX_HEADLESS", "1", 1);
  setenv("ZEM_GFX_THREADS", workers, 1);
  setenv("ZEM_SOUND_DEVICE", "null", 1);
  if (std::strcmp(capture, "-") != 0) setenv("ZEM_GFX_CAPTURE", capture, 1);
  gpz_Bigfile = bigfile;
  WispStartUp();
  u32 result = 1;
  if (!sys::b_RunOnLowStack(EngineFrames, nullptr, &result)) return 1;
  // The engine is left as it stands (as the program leaves it when its
  // window closes); the capture's buffered records go to the file first.
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(result));
}

// ---- The comparison.

// The median frame time of a child process drawing the demo with
// `workers` workers; 0 when it fails.
double ChildMedian(const std::string& bigfile, unsigned workers, const std::string& capture) {
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --frames " + bigfile + " " +
                              std::to_string(workers) + " " + (capture.empty() ? "-" : capture);
  std::FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return 0.0;
  double ms = 0.0;
  char text[256];
  while (std::fgets(text, sizeof text, out) != nullptr) std::sscanf(text, "median_ms %lf", &ms);
  return pclose(out) == 0 ? ms : 0.0;
}

double ReplayMedian(const gfx::CaptureFile& capture, unsigned workers, std::string* error) {
  gfx::ReplayOptions options;
  options.config.backend = gfx::BackendKind::Soft;
  options.config.workers = workers;
  options.config.windowSink = false;
  std::vector<double> ms;
  Clock::time_point last = Clock::now();
  options.onPresent = [&](gfx::Device&, u32) {
    const Clock::time_point now = Clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  };
  if (!gfx::b_Replay(capture, options, error)) return 0.0;
  // The frames the engine's run timed: the last ones.
  if (ms.size() > kFrames) ms.erase(ms.begin(), ms.end() - kFrames);
  return Median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--frames") == 0) return RunFrames(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "--replay") == 0) {
    std::string error;
    const std::optional<gfx::CaptureFile> capture = bench::LoadEndedCapture(argv[2], &error);
    const double ms = capture ? ReplayMedian(*capture, static_cast<unsigned>(std::atoi(argv[3])), &error) : 0.0;
    if (ms <= 0.0) {
      std::fprintf(stderr, "demo_frame_bench: replay: %s\n", error.c_str());
      return 1;
    }
    std::printf("median_ms %.4f\n", ms);
    return 0;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zem_demo_frame_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string bigfile = (folder / "demo.bf").string();
  const std::string capturePath = (folder / "demo.zcap").string();
  int status = 0;
  if (!bench::b_PackDemo(bigfile)) {
    std::fprintf(stderr, "demo_frame_bench: the demo cannot be packed\n");
    status = 1;
  }
  const std::vector<unsigned> counts = bench::ThreadCounts();
  std::vector<double> engine;
  for (size_t i = 0; i < counts.size() && status == 0; ++i) {
    engine.push_back(ChildMedian(bigfile, counts[i], i + 1 == counts.size() ? capturePath : std::string()));
    if (engine.back() <= 0.0) {
      std::fprintf(stderr, "demo_frame_bench: the run with %u workers failed\n", counts[i]);
      status = 1;
    }
  }
  std::string error;
  std::optional<gfx::CaptureFile> capture;
  if (status == 0 && !(capture = bench::LoadEndedCapture(capturePath, &error))) {
    std::fprintf(stderr, "demo_frame_bench: capture: %s\n", error.c_str());
    status = 1;
  }
  if (status == 0) {
    std::printf("demo world, 640 x 480, Soft device, headless; median of %u frames after %u\n", kFrames, kWarmFrames);
    std::printf("capture: %zu calls, %u frames\n", capture->Records().size(), capture->u32_Presents());
    std::printf("%8s %12s %12s %12s %12s %13s\n", "workers", "engine ms", "engine fps", "device ms", "device fps",
                "device/engine");
    for (size_t i = 0; i < counts.size(); ++i) {
      const double device = ReplayMedian(*capture, counts[i], &error);
      if (device <= 0.0) {
        std::fprintf(stderr, "demo_frame_bench: replay: %s\n", error.c_str());
        status = 1;
        break;
      }
      std::printf("%8u %12.3f %12.1f %12.3f %12.1f %13.2f\n", counts[i], engine[i], 1000.0 / engine[i], device,
                  1000.0 / device, device / engine[i]);
    }
    const double fps = 1000.0 / engine.back();
    std::printf("goal: >= 30 fps with all workers: %.1f fps, %s\n", fps, fps >= 30.0 ? "met" : "not met");
  }
  std::filesystem::remove_all(folder);
  return status;
}
