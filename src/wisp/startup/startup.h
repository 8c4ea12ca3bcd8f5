// The library's start-up and shutdown.
//
// Every service of the library lives in one environment in static storage,
// built by the first `WispStartUp` and torn down by the matching last
// `WispShutdown` (a plain count: later start-ups only count up). Each step
// builds one service and publishes its process-wide pointer; later services
// use earlier ones through those pointers, so the order is binding:
//
//   1 log output registry            9 default heap (DL heap, the library
//   2 random number service            default from here on)
//   3 allocation front end,         10 generic logger writer, started
//     page provider                 11 network layer, started
//   4 device manager, TLS manager   12 remote-object server: lock, manager,
//   5 heap registry                    "RemoteObjectThread" (never started)
//   6 per-thread error slots: the   13 input device manager, initialised
//     error code is per thread      14 asynchronous device registry, a list
//     from here on                  15 LoggerAssertHandler becomes the
//   7 counting memory manager,         assertion hook
//     when counting is switched on  16 the heap registry's total is kept,
//   8 host callback (1)                then the marker "WispStartUp-End"
//
// Shutdown: 1 the marker "WispShutdown"; 2 the log outputs are detached;
// 3 the list, the asynchronous device registry and the input device manager
// go; 4 the remote-object server stops and goes; 5 the network layer stops,
// the logger writer stops and goes; 6 the default heap goes, host callback
// (0); 7 the counting manager, the error slots (the error hook and the
// assertion hook put back), heap registry, TLS manager, device manager,
// page provider, random number service and log output registry go.
//
// A marker goes to the current memory manager (MemoryFacade::Mark) and to
// the log sinks (channel 1).
//
// The program calls WispStartUp before it creates the engine and registers
// WispShutdown with atexit, on the same thread; the count is not atomic.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

void WispStartUp();
void WispShutdown();

namespace Wisp {

class CountingMemoryManager;

inline void StartUp() { WispStartUp(); }
inline void Shutdown() { WispShutdown(); }

u32 GetStartUpCount();
// The heap registry's total when start-up ended (0 without an environment).
std::size_t GetStartUpRegistryTotal();

// Settings read by the next first start-up.
// Allocation counting (off by default): a CountingMemoryManager above the
// heap manager.
void SetAllocationCounting(bool on);
// The counting manager while the library runs with counting on, else null.
CountingMemoryManager* GetCountingMemoryManager();
// A host callback, called with 1 during start-up and 0 during shutdown
// (none in this program; null removes it).
using HostCallback = void (*)(i32 phase);
void SetHostCallback(HostCallback callback);

// Tests: called after each step of start-up and shutdown with the step's
// name (null removes it).
using StartUpObserver = void (*)(void* user, const char* step);
void SetStartUpObserver(StartUpObserver observer, void* user);

}  // namespace Wisp
