// Entry of every test program: the engine arena exists before any test runs,
// as it does in the engine after start-up.

#include <gtest/gtest.h>

#include <cstdio>

#include "base/memory/memory_arena.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) {
    std::fprintf(stderr, "test: cannot create the engine memory arena\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
