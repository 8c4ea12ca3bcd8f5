// Shared by the movie library's tests: host allocation hooks that count
// live blocks, and a recorder of the library's assertions.
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "tove/chunk/assert_hook.h"
#include "tove/lib/tove_memory.h"

namespace tovetest {

struct HostMemory {
  static inline std::atomic<i32> i32_Live{0};
  static inline std::atomic<u32> u32_LastAlignment{0};
  static inline std::atomic<tove::Player*> p_LastPlayer{nullptr};
  static inline bool b_Misalign = false;
  static inline bool b_Fail = false;

  static void* Allocate(u32 size, u32 alignment, tove::Player* player, const tove::SourceLocation&) {
    u32_LastAlignment = alignment;
    p_LastPlayer = player;
    if (b_Fail) return nullptr;
    const size_t align = alignment < 16 ? 16 : alignment;
    void* block = std::aligned_alloc(align, (size + 8 + align - 1) / align * align);
    ++i32_Live;
    return b_Misalign ? static_cast<u8*>(block) + 4 : block;
  }
  static void Free(void* pointer) {
    --i32_Live;
    std::free(pointer);
  }
};

// Installs the hooks for a scope; the library's assertions of the scope are
// recorded instead of stopping the test.
class LibraryScope {
 public:
  LibraryScope() : m_Previous(ToveWisp::pfn_SetAssertHandler(Record, false)) {
    Asserts().clear();
    HostMemory::i32_Live = 0;
    tove::MemAllocStub::SetFunctions(HostMemory::Allocate, HostMemory::Free);
  }
  ~LibraryScope() {
    tove::MemAllocStub::SetFunctions(nullptr, nullptr);
    ToveWisp::pfn_SetAssertHandler(m_Previous == ToveWisp::u32_DefaultAssertHandler ? nullptr : m_Previous, false);
  }
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;

  static std::vector<std::string>& Asserts() {
    static std::vector<std::string> asserts;
    return asserts;
  }

 private:
  static u32 Record(const char* expression, const char*, const char*, u32) {
    Asserts().emplace_back(expression);
    return 0;
  }
  ToveWisp::AssertHandler m_Previous;
};

// A player with the id the test gives it.
class IdPlayer : public tove::Player {
 public:
  explicit IdPlayer(u32 id) : tove::Player(id) {}
};

}  // namespace tovetest
