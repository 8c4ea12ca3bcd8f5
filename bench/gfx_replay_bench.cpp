// Replay of a captured call stream through the Soft back end with 1, 2, 4
// and all workers, with shaders compiled to machine code and on the
// interpreter: milliseconds per frame (median and 95th percentile), frames
// per second and the speed-up over one worker. The capture is the demo's:
// the demo bigfile (packed by demobf) run by the program on the headless
// window at 640 x 480 through the Soft device for 30 frames, the engine's
// capture closed by the benchmark (common/demo_capture.h). There is no peer:
// the peer cannot run our shader bytecode.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/demo_capture.h"
#include "common/processors.h"
#include "platform/gfx/capture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr u32 kFrames = 30;

// The demo's capture in `folder`; empty when the demo cannot be packed or
// the program fails.
std::string RecordCapture(const std::filesystem::path& folder) {
  if (!bench::b_PackDemo((folder / "demo.bf").string())) return {};
  const std::string path = (folder / "demo.zcap").string();
  const std::string command = "cd " + folder.string() + " && env XDG_RUNTIME_DIR=" + folder.string() +
                              " ZEM_HEADLESS=1 ZEM_GFX_HEADLESS=1 ZEM_GFX_BACKEND=soft ZEM_SOUND_DEVICE=null"
                              " ZEM_FRAME_PACING=0 ZEM_TEST_CLOSE_AFTER_FRAMES=" + std::to_string(kFrames) +
                              " ZEM_GFX_CAPTURE=" + path + " " + ZEM_PROGRAM_PATH +
                              " demo.bf /wol:2A000001 /res640x480 > /dev/null";
  return std::system(command.c_str()) == 0 ? path : std::string();
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zem_gfx_replay_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = RecordCapture(folder);
  std::string error = "the demo could not be recorded";
  const std::optional<gfx::CaptureFile> capture =
      path.empty() ? std::nullopt : bench::LoadEndedCapture(path, &error);
  std::filesystem::remove_all(folder);
  if (!capture) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("capture: %zu calls, %u frames\n", capture->Records().size(), capture->u32_Presents());
  for (const bool jit : {true, false}) {
    std::printf("%s:\n", jit ? "shaders compiled (JIT)" : "shaders on the interpreter (ZEM_GFX_JIT=0)");
    double oneWorker = 0;
    for (const u32 workers : bench::ThreadCounts()) {
      // The faster of two replays per frame: the least disturbed by the rest
      // of the machine.
      const u32 frames = capture->u32_Presents();
      std::vector<double> best(frames, 1e30);
      for (u32 round = 0; round < 2; ++round) {
        gfx::ReplayOptions options;
        options.config.backend = gfx::BackendKind::Soft;
        options.config.workers = workers;
        options.config.windowSink = false;
        options.config.jit = jit;
        Clock::time_point last = Clock::now();
        u32 frame = 0;
        options.onPresent = [&](gfx::Device&, u32) {
          const Clock::time_point now = Clock::now();
          const double ms = std::chrono::duration<double, std::milli>(now - last).count();
          if (frame < frames) best[frame] = std::min(best[frame], ms);
          ++frame;
          last = now;
        };
        if (!gfx::b_Replay(*capture, options, &error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
      }
      // The first frame also creates every resource: left out.
      std::vector<double> times(best.begin() + 1, best.end());
      std::sort(times.begin(), times.end());
      const double median = times[times.size() / 2];
      const double p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
      if (workers == 1) oneWorker = median;
      std::printf("workers %-3u ms/frame median %7.2f  p95 %7.2f  frames/s %6.2f  speed-up over 1 worker x%.2f\n",
                  workers, median, p95, 1000.0 / median, oneWorker / median);
    }
  }
  return 0;
}
