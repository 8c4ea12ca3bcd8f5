// The cost of one frame of the empty engine: start-up as the program runs it
// (without a bigfile, on the headless window), then ViD::OneFrame over and
// over, and one turn of the main loop (messages, window rectangle, frame).
// The reference is the frame's own timing alone, a frame-timer begin and end:
// what any frame costs before it does anything.
//
// Everything runs on a thread with a low stack, as the program's engine
// thread does.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "app/program_entry.h"
#include "base/memory/memory_arena.h"
#include "base/timer/tim_frame_timer.h"
#include "common/compare.h"
#include "engine/core/command_line.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/low_stack_thread.h"
#include "platform/window/window.h"

namespace {

void BM_EmptyEngineFrame(benchmark::State& state) {
  for (auto _ : state) ViD_gpo_Engine->OneFrame();
}
BENCHMARK(BM_EmptyEngineFrame)->Unit(benchmark::kMicrosecond);

void BM_MainLoopTurn(benchmark::State& state) {
  for (auto _ : state) MainLoopTurn();
}
BENCHMARK(BM_MainLoopTurn)->Unit(benchmark::kMicrosecond);

void BM_TimerFrameOnly(benchmark::State& state) {
  for (auto _ : state) {
    TIM_FrameBegin();
    TIM_FrameEnd();
    benchmark::DoNotOptimize(TIM_gf_Time);
  }
}
BENCHMARK(BM_TimerFrameOnly)->Unit(benchmark::kMicrosecond);

struct Arguments {
  int argc;
  char** argv;
};

u32 EngineThread(void* user) {
  auto* args = static_cast<Arguments*>(user);
  wnd::b_ForceHeadless(true);
  MEM_gu32_PreArena = 0;
  ParseCommandLine("/offlineTool /mem268435456");
  if (!b_StartUp(nullptr)) {
    std::fprintf(stderr, "frame_bench: the engine cannot be created\n");
    return 1;
  }
  return static_cast<u32>(bench::RunAndCompare(
      args->argc, args->argv,
      {{"empty engine frame vs timer frame", "BM_EmptyEngineFrame", "BM_TimerFrameOnly"},
       {"main loop turn vs timer frame", "BM_MainLoopTurn", "BM_TimerFrameOnly"}}));
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args{argc, argv};
  u32 result = 1;
  if (!sys::b_RunOnLowStack(EngineThread, &args, &result)) return 1;
  return static_cast<int>(result);
}
