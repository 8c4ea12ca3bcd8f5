/*
 * Steps one atomic state shared by all callers.
 */
#include "platform/sys/random.h"

#include <atomic>

namespace sys {
namespace {
std::atomic<u32> g_State{1};
}

i32 i32_Rand() {
  u32 state = g_State.load(std::memory_order_relaxed);
  u32 next;
  // A failed exchange reloads `state`, so `next` is computed afresh.
  do {
    next = state * 214013u + 2531011u;
  } while (!g_State.compare_exchange_weak(state, next, std::memory_order_relaxed));
  // From state 1, `next` is 2745024 and the result 41.
  return static_cast<i32>((next >> 16) & 0x7FFFu);
}

void SeedRand(u32 seed) { g_State.store(seed, std::memory_order_relaxed); }

}  // namespace sys
