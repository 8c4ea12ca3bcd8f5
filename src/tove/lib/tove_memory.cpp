/*
 * Routes the library's allocations and releases through two process-wide hooks that the host
 * installs. Requests from the kit player's allocator pair come in with alignment 8 and pass the
 * same checks as direct ones. The hooks must be set before the first allocation, since without
 * them a request reports an assert and yields null.
 */
#include "tove/lib/tove_memory.h"

#include <atomic>

#include "tove/chunk/assert_hook.h"
#include "tove/lib/wisp_log.h"

namespace tove {

namespace {

std::atomic<MemAllocFunction> g_allocFunction{nullptr};
std::atomic<MemFreeFunction> g_freeFunction{nullptr};

const SourceLocation kWrapperLocation = TOVE_SOURCE_LOCATION;

}  // namespace

void MemAllocStub::SetFunctions(MemAllocFunction allocate, MemFreeFunction release) {
  g_allocFunction.store(allocate);
  g_freeFunction.store(release);
}

MemAllocFunction MemAllocStub::pfn_GetAllocFunction() { return g_allocFunction.load(); }

void* MemAllocStub::Allocate(u32 size, u32 alignment, Player* player, const char* file, u32 line) {
  // A null player is accepted and passed on; only one whose id is still 0 is refused.
  if (player != nullptr && player->GetId() == 0) {
    ToveWisp::ReportAssert("player == 0 || player->GetId() > 0",
                           "Partially initialized player must not be passed to client allocation hook ", "memory",
                           __LINE__);
    return nullptr;
  }
  const MemAllocFunction allocate = g_allocFunction.load();
  void* result = allocate != nullptr ? allocate(size, alignment, player, SourceLocation{file, line}) : nullptr;
  if (result == nullptr) {
    ToveWisp::ReportAssert("result != 0", "Out of memory: MemAllocHook returned 0.", "memory", __LINE__);
  } else if (alignment != 0 && reinterpret_cast<uintptr_t>(result) % alignment != 0) {
    // With alignment 8, a block at 0x1004 leaves a remainder of 4 and is reported, yet still
    // returned.
    ToveWisp::ReportAssert("(result % alignment) == 0",
                           "Pointer returned by client allocation hook is incorrectly aligned ", "memory", __LINE__);
  }
  return result;
}

void MemAllocStub::Free(void* pointer) {
  if (pointer == nullptr) return;
  // The hook is read at release time, so a block that outlives a change of hooks goes to the new
  // one.
  const MemFreeFunction release = g_freeFunction.load();
  if (release != nullptr) release(pointer);
}

void* HostAllocatorWrapper::Allocate(HostAllocatorWrapper* wrapper, u32 size) {
  return MemAllocStub::Allocate(size, 8, wrapper->mp_Player, kWrapperLocation.pz_File, kWrapperLocation.u32_Line);
}

void HostAllocatorWrapper::Free(void*, void* pointer) { MemAllocStub::Free(pointer); }

bool b_PagePoolsConfigured() {
  static std::atomic<bool> s_told{false};
  // The exchange lets only one caller see false, so threads racing here still log the hint once.
  if (!s_told.exchange(true)) {
    ToveWisp::Log(64,
                  "The PageAllocHook has not been set.  It is entirely optional, but highly recommended as it can "
                  "dramatically improve performance.\n");
  }
  return false;
}

}  // namespace tove
