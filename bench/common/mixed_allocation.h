// A game-like mix of allocation requests, shared by the allocator
// benchmarks: many small blocks of exact sizes, some larger ones, resizes and
// short-lived temporary records, replayed from a fixed sequence per thread.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace bench {

enum class MixKind : std::uint8_t { kAllocOrFree, kRealloc, kTemporary };

struct MixOp {
  MixKind kind;
  std::uint16_t slot;
  std::uint32_t size;
};

constexpr int kMixSlots = 2048;
constexpr int kMixOpsPerIteration = 1024;

inline std::vector<MixOp> MakeMixedOps(std::uint32_t seed) {
  static const std::uint32_t kSmall[] = {16, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 256, 320, 384, 512};
  std::mt19937 rng(seed);
  std::vector<MixOp> ops(1u << 16);
  for (MixOp& op : ops) {
    const std::uint32_t roll = rng() % 100;
    op.slot = static_cast<std::uint16_t>(rng() % kMixSlots);
    op.kind = roll < 90 ? MixKind::kAllocOrFree : roll < 97 ? MixKind::kRealloc : MixKind::kTemporary;
    const std::uint32_t sizeRoll = rng() % 100;
    op.size = sizeRoll < 75   ? kSmall[rng() % (sizeof kSmall / sizeof kSmall[0])]
              : sizeRoll < 96 ? 600 + rng() % 16000
                              : 32768 + rng() % 229376;
  }
  return ops;
}

// The C library's allocator, the reference of the allocator benchmarks.
struct Glibc {
  static void* Alloc(std::uint32_t n) { return std::malloc(n); }
  static void* Realloc(void* p, std::uint32_t n) { return std::realloc(p, n); }
  static void Free(void* p) { std::free(p); }
  static void* AllocTmp(std::uint32_t n) { return std::malloc(n); }
  static void FreeTmp(void* p) { std::free(p); }
};

// Runs the mix against allocator A (static Alloc, Realloc, Free, AllocTmp,
// FreeTmp), each thread on its own slots and sequence.
template <class A>
void RunMixed(benchmark::State& state) {
  const std::vector<MixOp> ops = MakeMixedOps(1234 + static_cast<std::uint32_t>(state.thread_index()));
  std::vector<char*> slots(kMixSlots, nullptr);
  std::size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMixOpsPerIteration; ++i) {
      const MixOp& op = ops[next];
      next = (next + 1) & (ops.size() - 1);
      char*& s = slots[op.slot];
      switch (op.kind) {
        case MixKind::kAllocOrFree:
          if (s == nullptr) {
            s = static_cast<char*>(A::Alloc(op.size));
            s[0] = 1;
          } else {
            A::Free(s);
            s = nullptr;
          }
          break;
        case MixKind::kRealloc:
          if (s != nullptr) {
            s = static_cast<char*>(A::Realloc(s, op.size));
            s[op.size - 1] = 2;
          }
          break;
        case MixKind::kTemporary: {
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
  state.SetItemsProcessed(state.iterations() * kMixOpsPerIteration);
}

}  // namespace bench
