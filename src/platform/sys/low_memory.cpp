#include "platform/sys/low_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/sys/checked.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace sys {
namespace {

// First choice for the arena: leaves the program break of a non-PIE
// executable (which starts a few MiB above 4 MiB) room to grow.
constexpr std::uintptr_t kDefaultHint = 0x40000000u;
// Ranges below this floor are used only when nothing above it is free.
constexpr std::uintptr_t kPreferredFloor = 0x10000000u;
constexpr std::uintptr_t kAbsoluteFloor = 0x00010000u;

struct Range {
  std::uintptr_t begin;
  std::uintptr_t end;
};

// Mappings of this process, sorted by address.
std::vector<Range> ReadMappings() {
  std::vector<Range> ranges;
  std::FILE* f = std::fopen("/proc/self/maps", "r");
  if (f == nullptr) return ranges;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long b = 0, e = 0;
    if (std::sscanf(line, "%llx-%llx", &b, &e) == 2) ranges.push_back({static_cast<std::uintptr_t>(b),
                                                                        static_cast<std::uintptr_t>(e)});
  }
  std::fclose(f);
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  return ranges;
}

// Maps exactly at `addr` or not at all (also on kernels that treat the
// no-replace flag as a mere hint).
void* MapAt(std::uintptr_t addr, std::size_t bytes) {
  void* p = mmap(reinterpret_cast<void*>(addr), bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(p) != addr) {
    munmap(p, bytes);
    return nullptr;
  }
  return p;
}

bool Fits(std::uintptr_t addr, std::size_t bytes, std::uintptr_t limit) {
  return addr >= kAbsoluteFloor && bytes <= limit && addr <= limit - bytes;
}

// Lowest free address at or above `floor` where `bytes` fit below `limit`.
bool FindGap(const std::vector<Range>& maps, std::uintptr_t floor, std::size_t bytes, std::uintptr_t limit,
             std::uintptr_t* out) {
  const std::uintptr_t page = PageSize();
  std::uintptr_t cursor = floor;
  for (const Range& r : maps) {
    if (r.end <= cursor) continue;
    if (r.begin > cursor && r.begin - cursor >= bytes && Fits(cursor, bytes, limit)) {
      *out = cursor;
      return true;
    }
    cursor = (r.end + page - 1) & ~(page - 1);
    if (cursor >= limit) return false;
  }
  if (Fits(cursor, bytes, limit)) {
    *out = cursor;
    return true;
  }
  return false;
}

}  // namespace

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

u64 u64_LowLimit() {
#if ZEM_ASAN
  // AddressSanitizer's low shadow memory starts at 0x7fff8000.
  return 0x7fff0000u;
#else
  // Stay a page short of 4 GiB so that 0xFFFFFFFF is never inside a mapping.
  return 0xFFFFF000u;
#endif
}

void* p_MapLow(std::size_t bytes, std::uintptr_t hint) {
  if (bytes == 0) return nullptr;
  const std::uintptr_t page = PageSize();
  bytes = (bytes + page - 1) & ~(page - 1);
  const std::uintptr_t limit = static_cast<std::uintptr_t>(u64_LowLimit());
  if (bytes > limit) return nullptr;

  if (hint == 0) hint = kDefaultHint;
  hint &= ~(page - 1);
  if (Fits(hint, bytes, limit)) {
    if (void* p = MapAt(hint, bytes)) return p;
  }

  // Another mapping may take a gap between the scan and the map: retry a few
  // times with a fresh view of the address space.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::vector<Range> maps = ReadMappings();
    std::uintptr_t addr = 0;
    if (FindGap(maps, kPreferredFloor, bytes, limit, &addr) || FindGap(maps, kAbsoluteFloor, bytes, limit, &addr)) {
      if (void* p = MapAt(addr, bytes)) return p;
      continue;
    }
    break;
  }

#ifdef MAP_32BIT
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1,
                 0);
  if (p != MAP_FAILED) {
    if (Fits(reinterpret_cast<std::uintptr_t>(p), bytes, limit)) return p;
    munmap(p, bytes);
  }
#endif
  return nullptr;
}

bool b_GrowLowInPlace(void* base, std::size_t bytes, std::size_t extra) {
  const std::uintptr_t page = PageSize();
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(base);
  if (extra == 0) return true;
  if ((bytes & (page - 1)) != 0 || (extra & (page - 1)) != 0) return false;
  const std::uintptr_t limit = static_cast<std::uintptr_t>(u64_LowLimit());
  if (!Fits(b, bytes + extra, limit)) return false;
  return MapAt(b + bytes, extra) != nullptr;
}

void UnmapLow(void* base, std::size_t bytes) {
  if (base == nullptr || bytes == 0) return;
  const std::uintptr_t page = PageSize();
  munmap(base, (bytes + page - 1) & ~(page - 1));
}

}  // namespace sys
