#include "platform/sys/address32.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

// The executable's image, from its first mapped byte to the end of its
// static data (symbols of the system linker's default script).
extern "C" char __executable_start[];  // NOLINT
extern "C" char _end[];                // NOLINT

namespace sys {

namespace {

// One registered region; begin 0 marks a free slot. A slot is claimed by
// setting its begin, then its end; a reader that sees the begin before the
// end finds an empty range, which only delays the region's first use.
struct Region {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
};

Region g_Regions[kAddress32MaxRegions];
// Slots at or above this index have never been used.
std::atomic<u32> g_SlotsUsed{0};

std::uintptr_t Num(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

[[noreturn]] void Stop(const char* why, const void* p, const SourcePlace& where) {
  std::fprintf(stderr, "zem: fatal: address %p %s (at %s:%u, %s)\n", p, why, where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void AddressDoesNotFit(const void* p, const SourcePlace& where) {
  Stop("does not fit a 32-bit slot (it was not allocated from the engine arena or static data)", p, where);
}

void AddressOutsideRegions(const void* p, const SourcePlace& where) {
  Stop("is outside the engine arena, the static data and the low stacks, so it may not enter a 32-bit slot", p, where);
}

bool b_RegisterAddress32Region(const void* begin, std::size_t bytes) {
  const std::uintptr_t b = Num(begin);
  if (b == 0) return false;
  const u32 used = g_SlotsUsed.load(std::memory_order_acquire);
  for (u32 i = 0; i < used; ++i)
    if (g_Regions[i].begin.load(std::memory_order_acquire) == b) {
      g_Regions[i].end.store(b + bytes, std::memory_order_release);
      return true;
    }
  for (u32 i = 0; i < kAddress32MaxRegions; ++i) {
    std::uintptr_t expected = 0;
    if (!g_Regions[i].begin.compare_exchange_strong(expected, b, std::memory_order_acq_rel)) continue;
    g_Regions[i].end.store(b + bytes, std::memory_order_release);
    u32 seen = g_SlotsUsed.load(std::memory_order_relaxed);
    while (seen < i + 1 && !g_SlotsUsed.compare_exchange_weak(seen, i + 1, std::memory_order_acq_rel)) {
    }
    return true;
  }
  return false;
}

void UnregisterAddress32Region(const void* begin) {
  const std::uintptr_t b = Num(begin);
  if (b == 0) return;
  const u32 used = g_SlotsUsed.load(std::memory_order_acquire);
  for (u32 i = 0; i < used; ++i)
    if (g_Regions[i].begin.load(std::memory_order_acquire) == b) {
      g_Regions[i].end.store(0, std::memory_order_release);
      g_Regions[i].begin.store(0, std::memory_order_release);
      return;
    }
}

bool b_InAddress32Region(const void* p) {
  const std::uintptr_t v = Num(p);
  if (v >= Num(__executable_start) && v < Num(_end)) return true;
  const u32 used = g_SlotsUsed.load(std::memory_order_acquire);
  for (u32 i = 0; i < used; ++i) {
    const std::uintptr_t b = g_Regions[i].begin.load(std::memory_order_acquire);
    if (b == 0 || v < b) continue;
    if (v < g_Regions[i].end.load(std::memory_order_acquire)) return true;
  }
  return false;
}

}  // namespace sys
