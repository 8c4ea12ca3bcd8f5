// Movie elements: named handles on display objects of a running movie.
// The kit registers a display object under its id (the movie's DPS id); the
// host reaches it through a MovieElement built from the player and the same
// id. An element lives from its first GetOrCreate until no handle holds it
// and no display object is bound to it; it outlives its player (detached).
#pragma once

#include <functional>
#include <map>

#include "platform/flkit/flkit.h"
#include "platform/sys/types.h"
#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_interfaces.h"
#include "tove/lib/tove_tween.h"

namespace tove {

class MutexObject;
class MovieElement;

// Allocates a map's nodes through the stub.
template <class T>
struct ElementMapAllocator {
  using value_type = T;
  ElementMapAllocator() = default;
  template <class U>
  ElementMapAllocator(const ElementMapAllocator<U>&) {}  // NOLINT: rebinding
  T* allocate(size_t n) {
    void* memory = MemAllocStub::Allocate(static_cast<u32>(n * sizeof(T)), alignof(T) > 8 ? alignof(T) : 8, nullptr,
                                          __FILE__, __LINE__);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* pointer, size_t) { MemAllocStub::Free(pointer); }
  template <class U>
  bool operator==(const ElementMapAllocator<U>&) const {
    return true;
  }
};

// Orders ids code unit by code unit; a prefix comes first.
struct ElementIdLess {
  bool operator()(const String16& a, const String16& b) const;
};

struct MovieElementPrivate;
using ElementMap = std::map<String16, MovieElementPrivate*, ElementIdLess,
                            ElementMapAllocator<std::pair<const String16, MovieElementPrivate*>>>;

using DrawCallback = Result (*)(MovieElement& element);

struct MovieElementPrivate {
  i32 i32_HandleCount = 0;
  MutexObject* p_Mutex = nullptr;  // one counted reference
  String16 m_Id;
  PlayerPrivate* p_Player = nullptr;
  flkit::DisplayObject* p_DisplayObject = nullptr;
  DrawCallback apfn_DrawCallbacks[2] = {nullptr, nullptr};

  // Finds the player's element of that id or creates it (handle count 0).
  static MovieElementPrivate* p_GetOrCreate(PlayerPrivate* player, const char16_t* id);
  static void RegisterDisplayObject(MovieElementPrivate* element, flkit::DisplayObject* object);
  static void RegisterHiddenDisplayObject(MovieElementPrivate* element, flkit::DisplayObject* object);
  static void UnregisterDisplayObject(MovieElementPrivate* element);
  static void UnregisterHiddenDisplayObject(MovieElementPrivate* element);
  static bool HasDrawCallback(const MovieElementPrivate* element, u32 phase);
  static Result InvokeDrawCallback(MovieElementPrivate* element, u32 phase);
  // Drops one handle; destroys the element when no handle and no display
  // object hold it.
  static void Release(MovieElementPrivate* element);
  // Erases it from its player's map, releases the id and the mutex
  // reference, frees it.
  static void Destroy(MovieElementPrivate* element);
};

// The public handle. Every operation runs under the player's mutex, which
// the element keeps alive, so a handle may go after its player.
class MovieElement : public TweenElement {
 public:
  MovieElement() = default;
  MovieElement(Player* player, const char16_t* id);
  // A temporary handle on an element (draw callbacks); empty without player.
  explicit MovieElement(MovieElementPrivate* element);
  ~MovieElement() override;
  MovieElement(const MovieElement&) = delete;
  MovieElement& operator=(const MovieElement&) = delete;

  Result SetX(f64 value) override;
  Result SetY(f64 value) override;
  Result SetXScale(f64 value) override;
  Result SetYScale(f64 value) override;
  // 0 to 1; outside -12.
  Result SetAlpha(f64 value) override;
  Result SetWidth(f64 value) override;
  Result SetHeight(f64 value) override;
  Result SetRotation(f64 value) override;
  void Release() override;

  MovieElementPrivate* p_GetPrivate() const { return mp_Element; }

 private:
  Result SetProperty(u32 index, f64 value);
  MovieElementPrivate* mp_Element = nullptr;
};

}  // namespace tove
