// Helpers of the memory tests: a page provider that can refuse, an
// allocator that only registers, and a catcher of refused-free reports.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "wisp/core/error.h"
#include "wisp/memory/allocator.h"
#include "wisp/memory/page_provider.h"

namespace wisp_test {

// The system's provider, refusing requests above a size (or all of them)
// and counting what it is asked.
class LimitedProvider : public Wisp::Win32PageProvider {
 public:
  std::size_t u_Limit = SIZE_MAX;
  bool b_RefuseReleases = false;
  std::vector<std::size_t> a_Requests;

  void* AllocatePages(void* address, std::size_t size, u8 flags) override {
    a_Requests.push_back(size);
    if (size > u_Limit) return nullptr;
    return Wisp::Win32PageProvider::AllocatePages(address, size, flags);
  }
  bool FreePages(void* address, std::size_t size, u32 decommitOnly) override {
    if (b_RefuseReleases) return false;
    return Wisp::Win32PageProvider::FreePages(address, size, decommitOnly);
  }
};

// An allocator that holds no memory: it only takes a registry slot.
class SlotAllocator : public Wisp::Allocator {
 public:
  explicit SlotAllocator(Wisp::HeapRegistry* registry) : Wisp::Allocator(registry) {}
  void* Allocate(std::size_t) override { return nullptr; }
  void* AllocateAligned(std::size_t, std::size_t) override { return nullptr; }
  void Free(void*) override {}
  std::size_t GetMaxAllocation() override { return 0; }
  std::size_t GetAllocationSize(const void*, u32* overhead) override {
    if (overhead != nullptr) *overhead = 0;
    return 0;
  }
  u32 GetAlignment() override { return 1; }
  const char* GetName() override { return "slot"; }
  const char* GetVersion() override { return "0"; }
};

// Catches the reports of refused frees (the assertion hook) while it lives.
class RefusedFrees {
 public:
  RefusedFrees() : m_Previous(Wisp::SetAssertHook(&Catch)) { Messages().clear(); }
  ~RefusedFrees() { Wisp::SetAssertHook(m_Previous); }
  RefusedFrees(const RefusedFrees&) = delete;
  RefusedFrees& operator=(const RefusedFrees&) = delete;

  std::size_t Count() const { return Messages().size(); }
  const std::string& Last() const { return Messages().back(); }

 private:
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
  static i32 Catch(const char* expression, const char* message, const char*, u32, i32) {
    Messages().push_back(std::string(expression) + ": " + message);
    return 0;
  }
  Wisp::AssertHook m_Previous;
};

}  // namespace wisp_test
