// The loading thread and the engine mutex.
//
// World loading may run on a second thread while the main thread keeps
// drawing frames. Both work on the same engine data, so they hand one mutex
// back and forth and whoever runs engine code holds it:
// - the main thread holds it through every frame and releases it only while
//   the display presents (ViD::Render);
// - the loading thread holds it while it works and releases it inside every
//   blocking read of the file layer (through the layer's idle callback) and
//   at its yields (ViD_S::Yield, ViD_S::YieldNoSleep).
// The mutex exists only while a loading thread runs; otherwise lock, unlock
// and the yields do nothing. While the thread runs, an assertion failing on
// it shows nothing and answers 3 (OK); on other threads the hook in place
// before the thread started answers.
//
// The mutex is one process-wide object that is never destroyed (a thread may
// still be waiting on it when the loading thread ends); "creating" it gives it
// to the loading thread and "closing" it only marks it absent.
//
// ViD_S::StartLoadingThread runs the function on the calling thread instead
// when no thread can be started: its record cannot be allocated, the thread
// cannot be created, or a loading thread already runs.
#pragma once

#include "engine/core/vid_engine.h"
#include "platform/sys/types.h"

// Views of the process-wide state, for diagnostics and tests (the loading
// thread's id: ViD_u32_LoadingThreadId, engine/core/vid_engine.h).
u32 ViD_b_EngineMutexExists();
// 1 when the calling thread holds the engine mutex (whether it exists or
// not: a thread that held it when the loading thread ended still counts).
u32 ViD_b_EngineMutexHeldByCaller();
// The last value the file layer passed to the idle callback on the loading
// thread: 1 inside a blocking read.
u32 ViD_u32_InBlockingRead();

// The pause a yield takes when vsync is off: a 1 ms sleep unless replaced
// (tests count the calls). Null puts the sleep back. Returns the previous
// one.
using ViD_tdpfn_YieldSleep = void (*)(u32 milliseconds);
ViD_tdpfn_YieldSleep ViD_SetYieldSleep(ViD_tdpfn_YieldSleep sleep);
