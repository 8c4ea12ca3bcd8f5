// The engine arena against the C library's allocator on a game-like mix:
// many small blocks of exact sizes, some larger ones, resizes and short-lived
// temporary records, on one thread and on four threads sharing the allocator.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "base/memory/memory_arena.h"
#include "common/compare.h"

namespace {

enum class Kind : u8 { kAllocOrFree, kRealloc, kTemporary };

struct Op {
  Kind kind;
  u16 slot;
  u32 size;
};

constexpr int kSlots = 2048;
constexpr int kOpsPerIteration = 1024;

std::vector<Op> MakeOps(u32 seed) {
  static const u32 kSmall[] = {16, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 256, 320, 384, 512};
  std::mt19937 rng(seed);
  std::vector<Op> ops(1u << 16);
  for (Op& op : ops) {
    const u32 roll = rng() % 100;
    op.slot = static_cast<u16>(rng() % kSlots);
    op.kind = roll < 90 ? Kind::kAllocOrFree : roll < 97 ? Kind::kRealloc : Kind::kTemporary;
    const u32 sizeRoll = rng() % 100;
    op.size = sizeRoll < 75   ? kSmall[rng() % (sizeof kSmall / sizeof kSmall[0])]
              : sizeRoll < 96 ? 600 + rng() % 16000
                              : 32768 + rng() % 229376;
  }
  return ops;
}

struct Arena {
  static void* Alloc(u32 n) { return MEM_gpo_Main->p_Alloc(n); }
  static void* Realloc(void* p, u32 n) { return MEM_gpo_Main->p_Realloc(p, n); }
  static void Free(void* p) { MEM_gpo_Main->Free(p); }
  static void* AllocTmp(u32 n) { return MEM_gpo_Main->p_AllocTmp(n); }
  static void FreeTmp(void* p) { MEM_gpo_Main->FreeTmp(p); }
};

struct Glibc {
  static void* Alloc(u32 n) { return std::malloc(n); }
  static void* Realloc(void* p, u32 n) { return std::realloc(p, n); }
  static void Free(void* p) { std::free(p); }
  static void* AllocTmp(u32 n) { return std::malloc(n); }
  static void FreeTmp(void* p) { std::free(p); }
};

template <class A>
void BM_Mixed(benchmark::State& state) {
  const std::vector<Op> ops = MakeOps(1234 + static_cast<u32>(state.thread_index()));
  std::vector<char*> slots(kSlots, nullptr);
  std::size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < kOpsPerIteration; ++i) {
      const Op& op = ops[next];
      next = (next + 1) & (ops.size() - 1);
      char*& s = slots[op.slot];
      switch (op.kind) {
        case Kind::kAllocOrFree:
          if (s == nullptr) {
            s = static_cast<char*>(A::Alloc(op.size));
            s[0] = 1;
          } else {
            A::Free(s);
            s = nullptr;
          }
          break;
        case Kind::kRealloc:
          if (s != nullptr) {
            s = static_cast<char*>(A::Realloc(s, op.size));
            s[op.size - 1] = 2;
          }
          break;
        case Kind::kTemporary: {
          char* t[4];
          for (int k = 0; k < 4; ++k) {
            t[k] = static_cast<char*>(A::AllocTmp(64u << k));
            t[k][0] = 3;
          }
          for (int k = 3; k >= 0; --k) A::FreeTmp(t[k]);
          break;
        }
      }
      benchmark::DoNotOptimize(s);
    }
  }
  for (char* s : slots) A::Free(s);
  state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

BENCHMARK_TEMPLATE(BM_Mixed, Arena)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, Glibc)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, Arena)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, Glibc)->Threads(4)->UseRealTime();

template <class A>
void BM_SmallExact(benchmark::State& state) {
  std::vector<void*> live(256, nullptr);
  for (auto _ : state) {
    for (void*& p : live) p = A::Alloc(48);
    for (void* p : live) A::Free(p);
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK_TEMPLATE(BM_SmallExact, Arena);
BENCHMARK_TEMPLATE(BM_SmallExact, Glibc);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(1536u << 20)) return 1;
  return bench::RunAndCompare(
      argc, argv,
      {{"mixed, one thread: arena vs glibc", "BM_Mixed<Arena>/real_time", "BM_Mixed<Glibc>/real_time"},
       {"mixed, four threads: arena vs glibc", "BM_Mixed<Arena>/real_time/threads:4",
        "BM_Mixed<Glibc>/real_time/threads:4"},
       {"small exact size: arena vs glibc", "BM_SmallExact<Arena>", "BM_SmallExact<Glibc>"}});
}
