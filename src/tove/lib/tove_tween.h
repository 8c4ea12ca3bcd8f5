// Tweens: the fourteen easing curves and the table that names them, the
// eight animatable properties, the evaluation of one tween step, and the
// player's TweenInterface through which tweens are added and removed.
#pragma once

#include "platform/sys/types.h"
#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_interfaces.h"
#include "tove/lib/tove_profiler.h"
#include "tove/lib/wisp_clock.h"

namespace tove {

// A curve: (t elapsed, b start, c change, d duration, e and f the control
// values of the Bezier curve) -> the value at t, computed in extended
// precision.
using EaseFunction = f64 (*)(f64 t, f64 b, f64 c, f64 d, f64 e, f64 f);

constexpr u32 kEaseCount = 14;     // "EaseNone" 0 to "EaseBezier" 13; 14 is no curve
constexpr u32 kPropertyCount = 8;  // "_x" 0 to "_rotation" 7; 8 is no property

// The curve of a number below kEaseCount (null for others) and its name.
EaseFunction pfn_GetEase(u32 ease);
const char16_t* pz_EaseName(u32 ease);
const char16_t* pz_PropertyName(u32 property);

// Table lookups by exact UTF-16 name; a null or unknown name gives the
// count (no curve, no property).
u32 NameToEase(const char16_t* name);
u32 NameToProperty(const char16_t* name);

// What a tween animates: a movie element's handle with the setters of the
// eight properties (the element layer implements it).
class TweenElement {
 public:
  virtual ~TweenElement() = default;
  virtual Result SetX(f64 value) = 0;
  virtual Result SetY(f64 value) = 0;
  virtual Result SetXScale(f64 value) = 0;
  virtual Result SetYScale(f64 value) = 0;
  virtual Result SetAlpha(f64 value) = 0;  // 0 to 1
  virtual Result SetWidth(f64 value) = 0;
  virtual Result SetHeight(f64 value) = 0;
  virtual Result SetRotation(f64 value) = 0;
  // The tween lets go of its handle.
  virtual void Release() = 0;
};

// One tween, made in stub memory by the tweener. `f64_Elapsed` is the time
// the curve is evaluated at (the last applied time); `f64_Clock` the time
// the tween has run since it started or last turned.
struct Tween {
  TweenElement* p_Element = nullptr;
  String16 m_ElementId;
  u32 u32_Property = kPropertyCount;
  u32 u32_Ease = kEaseCount;
  f64 f64_Elapsed = 0;
  f64 f64_Start = 0;
  f64 f64_Change = 0;
  f64 f64_Duration = 0;
  f64 f64_Control1 = 0;
  f64 f64_Control2 = 0;
  // The tweener's own fields.
  Player* p_Player = nullptr;
  f64 f64_End = 0;
  f64 f64_Clock = 0;
  bool b_Yoyo = false;
  bool b_Finished = false;
  String16 m_FinishedEvent;
};

// value = curve(elapsed, start, change, duration, control values), then the
// property's setter ("_alpha" clamped to 0 to 1); the setter's result. -12
// for a tween without element, curve or property.
Result EvaluateTween(Tween* tween);
// Releases the element handle and the strings, then frees the tween; null
// does nothing.
void DestroyTween(Tween* tween);
// Whether `id` is the tween's element id: the code units agree over the
// tween's id and `id` ends there.
bool b_MatchesElementId(const Tween& tween, const char16_t* id);

// What a creator hands the tweener: the target element's id, the property
// (0 to 7; 8 not recognised), the curve (0 to 13; 14 and above run as
// "EaseNone"), begin and end values, duration in seconds, the Bezier
// control values, the yoyo flag (runs back and forth for ever) and the
// ActionScript function called when the tween completes or turns (null or
// empty: none).
struct TweenDescription {
  const char16_t* pz_Target = nullptr;
  u32 u32_Property = kPropertyCount;
  u32 u32_Ease = kEaseCount;
  f64 f64_Begin = 0;
  f64 f64_End = 0;
  f64 f64_Duration = 0;
  f64 f64_Point1 = 0;
  f64 f64_Point2 = 0;
  u8 u8_Yoyo = 0;
  const char16_t* pz_FinishedEvent = nullptr;
};

// The tweener of a player (PlayerTweener, tove_tweener.h), behind the seam
// the player's TweenInterface calls.
class Tweener {
 public:
  virtual ~Tweener() = default;
  virtual Result AddTween(Player* player, const TweenDescription& description) = 0;
  // Destroys the first tween of that element and property: 0, or -1.
  virtual Result RemoveTween(const char16_t* elementId, u32 property) = 0;
  // Moves the player's tweens on by `delta` microseconds (each tick).
  virtual Result Tick(Player*, u64) { return 0; }
};

// The part of a player's private part that its tweens reach.
struct TweenBinding {
  Player* p_Player;
  ToveWisp::Mutex* p_Mutex;
  Profiler* p_Profiler;
  Tweener* p_Tweener;
};

// A player's tween entry points. A handle without a binding (the shared one
// of a player built before the library started) answers -13.
class TweenInterface {
 public:
  explicit TweenInterface(TweenBinding* binding = nullptr) : mp_Binding(binding) {}
  Result AddTween(const TweenDescription& description);
  Result RemoveTween(const char16_t* elementId, u32 property);
  static u32 NameToEase(const char16_t* name) { return tove::NameToEase(name); }
  static u32 NameToProperty(const char16_t* name) { return tove::NameToProperty(name); }

 private:
  TweenBinding* mp_Binding;
};

}  // namespace tove
