// The engine program.
//
// For now it brings up the engine memory arena and reports it; the engine's
// start-up sequence (command line, bigfile, window, frame loop) comes next.

#include <cstdio>

#include "base/memory_arena.h"

int main() {
  constexpr u32 kArenaBytes = 512u << 20;
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(kArenaBytes)) {
    std::fprintf(stderr, "zem: cannot reserve the %u MiB engine memory arena\n", kArenaBytes >> 20);
    return 255;
  }
  std::printf("zem: engine memory arena of %u MiB ready at %p; the engine start-up is not built yet\n",
              MEM_gpo_Main->u32_Size() >> 20, static_cast<const void*>(MEM_gpo_Main->p_Base()));
  MEM_gpo_Main->Destroy();
  return 0;
}
