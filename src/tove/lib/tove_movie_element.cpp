/*
 * Ties named movie elements to the kit's display objects and lets host code set their properties.
 * A player has one MovieElementPrivate per id, found through m_Elements and shared by the
 * MovieElement handles for that id. The kit side links and unlinks the display object, while
 * handles raise and lower a count; the element is destroyed when both are gone. Setters go from
 * the handle, under the player's mutex, to Movie::SetProperty.
 */
#include "tove/lib/tove_movie_element.h"

#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_movie.h"
#include "tove/lib/tove_player_private.h"

namespace tove {

namespace {

// Meant for log messages: the low byte of each code unit is kept and long ids are cut to fit. The
// size must be at least 1 for the terminator.
void ElementNarrowId(const String16& id, char* buffer, u32 size) {
  u32 i = 0;
  for (; i < id.GetLength() && i + 1 < size; ++i) buffer[i] = static_cast<char>(id[i] & 0xFF);
  buffer[i] = 0;
}

// An element has at most one display object. A former one has its slot cleared before the new one
// is set, so it no longer points to this element; registering the same object again does nothing.
void ElementRegister(MovieElementPrivate* element, flkit::DisplayObject* object, flkit::ElementSlot slot,
                     const char* warning) {
  if (element == nullptr || object == nullptr || element->p_DisplayObject == object) return;
  flkit::Kit* kit = flkit::p_GetKit();
  if (element->p_DisplayObject != nullptr) {
    char id[256];
    ElementNarrowId(element->m_Id, id, sizeof(id));
    Log(LogLevel::WARNING, warning, id, element->p_Player != nullptr ? element->p_Player->pz_GetName() : "");
    if (kit != nullptr) kit->SetElementSlot(element->p_DisplayObject, nullptr, slot);
  }
  if (kit != nullptr) kit->SetElementSlot(object, element, slot);
  element->p_DisplayObject = object;
}

}  // namespace

// Orders by code unit values, not by language rules: "Z" sorts before "a", and a prefix such as
// "ab" before "abc".
bool ElementIdLess::operator()(const String16& a, const String16& b) const {
  const u32 n = a.GetLength() < b.GetLength() ? a.GetLength() : b.GetLength();
  for (u32 i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return a.GetLength() < b.GetLength();
}

// The returned element is not yet counted as a handle; the caller raises the count. The map stores
// a plain pointer, and ownership ends in Destroy.
MovieElementPrivate* MovieElementPrivate::p_GetOrCreate(PlayerPrivate* player, const char16_t* id) {
  if (player == nullptr || id == nullptr || id[0] == 0) {
    TOVE_INTERNAL_ERROR("player != 0 && elementId !=0 && elementId[0] != 0");
    return nullptr;
  }
  String16 key(id, DefaultContainerInterface(player->mp_Owner));
  auto found = player->m_Elements.find(key);
  if (found != player->m_Elements.end()) return found->second;
  StubPtr<MovieElementPrivate> element = MakeStub<MovieElementPrivate>(player->mp_Owner, TOVE_SOURCE_LOCATION);
  if (!element) return nullptr;
  // Taken after the allocation has succeeded and balanced by the release in Destroy. The element
  // thus keeps the mutex alive on its own account.
  player->mp_Mutex->AddRef();
  element->p_Mutex = player->mp_Mutex;
  element->m_Id = key;
  element->p_Player = player;
  player->m_Elements.emplace(key, element.get());
  return element.release();
}

void MovieElementPrivate::RegisterDisplayObject(MovieElementPrivate* element, flkit::DisplayObject* object) {
  ElementRegister(element, object, flkit::ElementSlot::NORMAL,
                  "Registering a Tove DPS ID (\"%s\") already assigned to another movie element. The first movie "
                  "element registration is replaced by the second one.\n");
}

void MovieElementPrivate::RegisterHiddenDisplayObject(MovieElementPrivate* element, flkit::DisplayObject* object) {
  ElementRegister(element, object, flkit::ElementSlot::HIDDEN,
                  "Registering a Hidden Tove DPS ID (\"%s\") already assigned to another movie element. The first "
                  "movie element registration is replaced by the second one.\n");
}

// An element that still has handles survives without a display object, and its setters return -27
// until an object is registered again. Without handles it is destroyed here.
void MovieElementPrivate::UnregisterDisplayObject(MovieElementPrivate* element) {
  if (element == nullptr) return;
  if (element->p_DisplayObject != nullptr) {
    flkit::Kit* kit = flkit::p_GetKit();
    if (kit != nullptr) kit->SetElementSlot(element->p_DisplayObject, nullptr, flkit::ElementSlot::NORMAL);
    element->p_DisplayObject = nullptr;
  }
  if (element->i32_HandleCount == 0) Destroy(element);
}

void MovieElementPrivate::UnregisterHiddenDisplayObject(MovieElementPrivate* element) {
  // With two or more handles the link is kept. With one, the object is unlinked but the element
  // stays for that handle.
  if (element == nullptr || element->p_DisplayObject == nullptr || element->i32_HandleCount > 1) return;
  flkit::Kit* kit = flkit::p_GetKit();
  if (kit != nullptr) kit->SetElementSlot(element->p_DisplayObject, nullptr, flkit::ElementSlot::HIDDEN);
  element->p_DisplayObject = nullptr;
  if (element->i32_HandleCount == 0) Destroy(element);
}

bool MovieElementPrivate::HasDrawCallback(const MovieElementPrivate* element, u32 phase) {
  if (phase > 1) {
    TOVE_INTERNAL_ERROR("phase < 2");
    return false;
  }
  return element != nullptr && element->apfn_DrawCallbacks[phase] != nullptr;
}

Result MovieElementPrivate::InvokeDrawCallback(MovieElementPrivate* element, u32 phase) {
  if (!HasDrawCallback(element, phase)) return 0;
  // The handle counts as a user of the element, so the element cannot be destroyed while the
  // callback runs. Without a player the callback gets an empty handle.
  MovieElement handle(element->p_Player != nullptr ? element : nullptr);
  return element->apfn_DrawCallbacks[phase](handle);
}

// A linked display object keeps the element alive after the last handle; the unregister functions
// then destroy it.
void MovieElementPrivate::Release(MovieElementPrivate* element) {
  if (--element->i32_HandleCount == 0 && element->p_DisplayObject == nullptr) Destroy(element);
}

// The id is needed to leave the player's map, so that comes first. The mutex pointer is copied out
// because the element is freed before its mutex reference is given up.
void MovieElementPrivate::Destroy(MovieElementPrivate* element) {
  if (element->p_Player != nullptr) element->p_Player->m_Elements.erase(element->m_Id);
  MutexObject* mutex = element->p_Mutex;
  StubPtr<MovieElementPrivate> freed(element);
  freed.reset();
  mutex->Release();
}

MovieElement::MovieElement(Player* player, const char16_t* id) {
  PlayerPrivate* owner = player != nullptr ? player->p_GetPrivate() : nullptr;
  if (owner == nullptr || id == nullptr || id[0] == 0) return;
  // The lock spans both lookup and count, so another handle's Release cannot destroy the element
  // in between.
  ToveWisp::MutexScope lock(owner->mp_Mutex->GetMutex());
  mp_Element = MovieElementPrivate::p_GetOrCreate(owner, id);
  if (mp_Element != nullptr) ++mp_Element->i32_HandleCount;
}

MovieElement::MovieElement(MovieElementPrivate* element) : mp_Element(element) {
  if (mp_Element != nullptr) ++mp_Element->i32_HandleCount;
}

MovieElement::~MovieElement() { Release(); }

void MovieElement::Release() {
  // Clearing the member first makes a second Release, such as the destructor's after an explicit
  // one, do nothing.
  MovieElementPrivate* element = std::exchange(mp_Element, nullptr);
  if (element == nullptr) return;
  MutexObjectScope lock(element->p_Mutex);
  MovieElementPrivate::Release(element);
}

Result MovieElement::SetProperty(u32 index, f64 value) {
  if (mp_Element == nullptr || mp_Element->p_DisplayObject == nullptr) return -27;
  MutexObjectScope lock(mp_Element->p_Mutex);
  PlayerPrivate* player = mp_Element->p_Player;
  // Repeats the display object test under the lock, since the object may have been unregistered
  // while waiting for it.
  if (player == nullptr || !player->m_Movie || mp_Element->p_DisplayObject == nullptr) return -27;
  ProfilerScope overall(player->m_Profiler, ProfilerContext::OVERALL);
  return player->m_Movie->SetProperty(mp_Element->p_DisplayObject, index, value);
}

Result MovieElement::SetX(f64 value) { return SetProperty(0, value); }
Result MovieElement::SetY(f64 value) { return SetProperty(1, value); }
// The kit takes scale in percent, so 1.5 is sent as 150.
Result MovieElement::SetXScale(f64 value) { return SetProperty(2, value * 100.0); }
Result MovieElement::SetYScale(f64 value) { return SetProperty(3, value * 100.0); }
Result MovieElement::SetAlpha(f64 value) {
  // Written as a negated range so that NaN is refused too. The test applies to linked elements
  // alone; unlinked ones get -27 from SetProperty whatever the value.
  if (mp_Element != nullptr && mp_Element->p_DisplayObject != nullptr && !(value >= 0.0 && value <= 1.0)) return -12;
  return SetProperty(6, value * 100.0);
}
Result MovieElement::SetWidth(f64 value) { return SetProperty(8, value); }
Result MovieElement::SetHeight(f64 value) { return SetProperty(9, value); }
Result MovieElement::SetRotation(f64 value) { return SetProperty(10, value); }

}  // namespace tove
