// Entry of every test program: the engine arena exists before any test runs,
// as it does in the engine after start-up.
//
// Built a second time with ZEM_TEST_LOW_STACK for suites whose code hands
// addresses of locals to 32-bit slots (callback stocks, script stacks): the
// tests then run on a thread whose stack lies below 4 GiB, as the engine's
// own thread does.

#include <gtest/gtest.h>

#include <cstdio>

#include "base/memory/memory_arena.h"
#if ZEM_TEST_LOW_STACK
#include "platform/sys/low_stack_thread.h"
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) {
    std::fprintf(stderr, "test: cannot create the engine memory arena\n");
    return 1;
  }
#if ZEM_TEST_LOW_STACK
  u32 result = 1;
  if (!sys::b_RunOnLowStack([](void*) -> u32 { return static_cast<u32>(RUN_ALL_TESTS()); }, nullptr, &result)) {
    std::fprintf(stderr, "test: cannot start the low-stack thread\n");
    return 1;
  }
  return static_cast<int>(result);
#else
  return RUN_ALL_TESTS();
#endif
}
