/*
 * Keeps one table of text pointers in which a linear scan finds the pointer that stands for a
 * name. InternName fills the first empty slot it meets or appends, ReleaseName empties a slot, and
 * composed names are built in the caller's buffer before taking the same path. CachedInternName
 * skips the scan while a cache's generation matches the table's.
 */
#include "wisp/string/interning.h"

#include <cstring>

#include "wisp/core/error.h"

namespace Wisp {
namespace {

struct InternTable {
  const char* a_Slots[kInternSlots] = {};
  u32 u32_Count = 0;
  u32 u32_Generation = 1;

  // At exit the count falls to 0; pointers interned before must not be used
  // after it.
  ~InternTable() { Reset(); }
  void Reset() {
    // The slots keep their old pointers: scans stop at the count, and appends overwrite them. The
    // new generation makes each cache look its name up again.
    u32_Count = 0;
    ++u32_Generation;
  }
};

InternTable g_Table;

bool Same(const char* stored, const char* text) { return stored == text || std::strcmp(stored, text) == 0; }

}  // namespace

const char* InternName(const char* text) {
  if (text == nullptr) return nullptr;
  for (u32 i = 0; i < g_Table.u32_Count; ++i) {
    const char*& slot = g_Table.a_Slots[i];
    if (slot == nullptr) {
      slot = text;
      return slot;
    }
    if (Same(slot, text)) return slot;
  }
  // Reached only when the scan found neither a match nor an empty slot.
  if (g_Table.u32_Count == kInternSlots) {
    g_Hooks.pfn_Assert("InternName", "the intern table is full", __FILE__, __LINE__, 0);
    return nullptr;
  }
  g_Table.a_Slots[g_Table.u32_Count++] = text;
  return text;
}

void ReleaseName(const char* text) {
  if (text == nullptr) return;
  for (u32 i = 0; i < g_Table.u32_Count; ++i) {
    const char*& slot = g_Table.a_Slots[i];
    if (slot != nullptr && Same(slot, text)) {
      slot = nullptr;
      return;
    }
  }
}

const char* InternComposedName(char* buffer, const char* first, const char* const* others, u32 otherCount) {
  u32 n = 0;
  auto append = [&](const char* part) {
    // Stopping at 199 leaves index 199 for the zero.
    for (; part != nullptr && *part != 0 && n < kComposedNameSize - 1; ++part) buffer[n++] = *part;
  };
  append(first);
  for (u32 i = otherCount; i > 0; --i) {
    append("|");
    append(others[i - 1]);
  }
  buffer[n] = 0;
  return InternName(buffer);
}

u32 GetInternedCount() { return g_Table.u32_Count; }

void ResetInternTable() { g_Table.Reset(); }

const char* CachedInternName(InternedNameCache& cache, const char* text) {
  if (cache.p_Name == nullptr || cache.u32_Generation != g_Table.u32_Generation) {
    cache.p_Name = InternName(text);
    cache.u32_Generation = g_Table.u32_Generation;
  }
  return cache.p_Name;
}

}  // namespace Wisp
