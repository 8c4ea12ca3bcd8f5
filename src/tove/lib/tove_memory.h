// The movie library's memory: every block comes from the host through two
// hooks, passing the allocation stub, which checks what the host hands back.
// The holders below own stub memory; the player kit gets its allocator pair
// from a HostAllocatorWrapper.
//
// Page pools are not configured in this system: every request goes to the
// stub (b_PagePoolsConfigured logs the once-only hint and answers false).
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "platform/sys/types.h"
#include "tove/lib/tove_interfaces.h"

namespace tove {

// The allocating source, handed to the host with every allocation.
struct SourceLocation {
  const char* pz_File;
  u32 u32_Line;
};

#define TOVE_SOURCE_LOCATION (::tove::SourceLocation{__FILE__, static_cast<u32>(__LINE__)})

using MemAllocFunction = void* (*)(u32 size, u32 alignment, Player* player, const SourceLocation& location);
using MemFreeFunction = void (*)(void* pointer);

class MemAllocStub {
 public:
  // Installs the host's hooks (both, or both null).
  static void SetFunctions(MemAllocFunction allocate, MemFreeFunction release);
  static MemAllocFunction pfn_GetAllocFunction();

  // A player without an id yet is refused (null). The host's result is
  // checked for its alignment and for null, and returned either way (a
  // misaligned block is the host's fault; its caller checks for null).
  static void* Allocate(u32 size, u32 alignment, Player* player, const char* file, u32 line);
  static void Free(void* pointer);
};

// Deletes an object made in stub memory.
struct StubDeleter {
  template <class T>
  void operator()(T* object) const {
    if (object == nullptr) return;
    object->~T();
    MemAllocStub::Free(object);
  }
};
template <class T>
using StubPtr = std::unique_ptr<T, StubDeleter>;

// Makes an object in stub memory (alignment 8, or the type's when larger);
// null when the host gave no memory.
template <class T, class... Args>
StubPtr<T> MakeStub(Player* player, const SourceLocation& location, Args&&... args) {
  constexpr u32 alignment = alignof(T) > 8 ? alignof(T) : 8;
  void* memory = MemAllocStub::Allocate(sizeof(T), alignment, player, location.pz_File, location.u32_Line);
  if (memory == nullptr) return StubPtr<T>();
  return StubPtr<T>(new (memory) T(std::forward<Args>(args)...));
}

// A block of raw stub memory, freed when the holder goes.
class StubBlock {
 public:
  StubBlock() = default;
  StubBlock(u32 size, u32 alignment, Player* player, const SourceLocation& location)
      : mp_Data(MemAllocStub::Allocate(size, alignment, player, location.pz_File, location.u32_Line)) {}
  ~StubBlock() { MemAllocStub::Free(mp_Data); }
  StubBlock(StubBlock&& other) noexcept : mp_Data(std::exchange(other.mp_Data, nullptr)) {}
  StubBlock& operator=(StubBlock&& other) noexcept {
    std::swap(mp_Data, other.mp_Data);
    return *this;
  }
  StubBlock(const StubBlock&) = delete;
  StubBlock& operator=(const StubBlock&) = delete;
  void* p_Get() const { return mp_Data; }

 private:
  void* mp_Data = nullptr;
};

// The allocator pair a movie hands to its kit player: allocation with
// alignment 8 on behalf of the player, and release.
class HostAllocatorWrapper {
 public:
  explicit HostAllocatorWrapper(Player* player) : mp_Player(player) {}
  static void* Allocate(HostAllocatorWrapper* wrapper, u32 size);
  static void Free(void* ignored, void* pointer);
  Player* p_GetPlayer() const { return mp_Player; }

 private:
  Player* mp_Player;
};

// Where the library's containers take their storage: the stub, on behalf
// of a player (or none).
class DefaultContainerInterface {
 public:
  explicit DefaultContainerInterface(Player* player = nullptr) : mp_Player(player) {}
  void* Allocate(u32 size, const SourceLocation& location) const {
    return MemAllocStub::Allocate(size, 8, mp_Player, location.pz_File, location.u32_Line);
  }
  static void Free(void* pointer) { MemAllocStub::Free(pointer); }
  Player* p_GetPlayer() const { return mp_Player; }

 private:
  Player* mp_Player;
};

// Whether page pools are configured (never in this system); the first call
// of a program run logs the hint at level 64.
bool b_PagePoolsConfigured();

}  // namespace tove
