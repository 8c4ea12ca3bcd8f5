/*
 * Computes the value of one tween step and hands it to the element's property setter. One switch
 * holds the curve formulas, a template turns each case into a function of its own, and a table
 * indexed by curve number serves EvaluateTween and pfn_GetEase. The name tables use the same
 * numbering, so a case, its function and its name must stay at the same index. The TweenInterface
 * methods hold the player's mutex while they pass a request on to its tweener.
 */
#include "tove/lib/tove_tween.h"

namespace tove {

namespace {

using Real = long double;

// Four parabolas of equal steepness, each shifted to its own bounce and raised so that neighbours
// meet. At p = 1 / 2.75 the first gives 7.5625 / 7.5625 = 1 and the second 0.25 + 0.75 = 1.
Real BounceOut(Real t, Real b, Real c, Real d) {
  Real p = t / d;
  if (p < 1 / 2.75L) return c * (7.5625L * p * p) + b;
  if (p < 2 / 2.75L) {
    p -= 1.5L / 2.75L;
    return c * (7.5625L * p * p + 0.75L) + b;
  }
  if (p < 2.5L / 2.75L) {
    p -= 2.25L / 2.75L;
    return c * (7.5625L * p * p + 0.9375L) + b;
  }
  p -= 2.625L / 2.75L;
  return c * (7.5625L * p * p + 0.984375L) + b;
}

constexpr Real kBack = 1.70158L;
constexpr Real kBackInOut = 2.5949095L;  // 1.70158 x 1.525

Real Ease(u32 ease, Real t, Real b, Real c, Real d, Real e, Real f) {
  switch (ease) {
    case 0: return c * t / d + b;
    case 1: {
      const Real p = t / d;
      return c * p * p + b;
    }
    case 2: {
      const Real p = t / d;
      return b - c * p * (p - 2);
    }
    case 3: {
      // Here p runs from 0 to 2. The halves meet at p = 1, where both formulas give b + c / 2; p =
      // 2 gives b + c.
      const Real p = t / (d / 2);
      if (p < 1) return b + c / 2 * p * p;
      return b - c / 2 * ((p - 1) * (p - 3) - 1);
    }
    case 4: {
      const Real p = t / d;
      return c * p * p * p * p * p + b;
    }
    case 5: {
      const Real p = t / d - 1;
      return c * (p * p * p * p * p + 1) + b;
    }
    case 6: {
      const Real p = t / (d / 2);
      if (p < 1) return b + c / 2 * p * p * p * p * p;
      const Real q = p - 2;
      return b + c / 2 * (q * q * q * q * q + 2);
    }
    case 7: {
      const Real p = t / d;
      // The bracket is negative for small p, so the value first moves away from its target: b 0, c
      // 100 and p 0.5 give about -8.8.
      return c * p * p * ((kBack + 1) * p - kBack) + b;
    }
    case 8: {
      const Real p = t / d - 1;
      return c * (p * p * ((kBack + 1) * p + kBack) + 1) + b;
    }
    case 9: {
      const Real p = t / (d / 2);
      if (p < 1) return b + c / 2 * (p * p * ((kBackInOut + 1) * p - kBackInOut));
      const Real q = p - 2;
      return b + c / 2 * (q * q * ((kBackInOut + 1) * q + kBackInOut) + 2);
    }
    case 10: return c - BounceOut(d - t, 0, c, d) + b;
    case 11: return BounceOut(t, b, c, d);
    case 12:
      if (t < d / 2) return (c - BounceOut(d - 2 * t, 0, c, d)) / 2 + b;
      return BounceOut(2 * t - d, 0, c, d) / 2 + c / 2 + b;
    default: {
      const Real p = t / d;
      // A cubic Bezier through the points b, e, f and b + c, so e and f are absolute values, not
      // offsets from b. With b 0, c 100, e 0, f 100 and p 0.5 it gives 0.5 * (75 + 25) = 50.
      return b + p * (3 * (1 - p) * ((1 - p) * (e - b) + p * (f - b)) + p * p * c);
    }
  }
}

template <u32 N>
f64 EaseN(f64 t, f64 b, f64 c, f64 d, f64 e, f64 f) {
  return static_cast<f64>(Ease(N, t, b, c, d, e, f));
}

constexpr EaseFunction kEases[kEaseCount] = {EaseN<0>, EaseN<1>, EaseN<2>, EaseN<3>,  EaseN<4>,  EaseN<5>,  EaseN<6>,
                                             EaseN<7>, EaseN<8>, EaseN<9>, EaseN<10>, EaseN<11>, EaseN<12>, EaseN<13>};

const char16_t* const kEaseNames[kEaseCount] = {
    u"EaseNone",      u"EaseRegularIn",   u"EaseRegularOut",  u"EaseRegularInOut", u"EaseStrongIn",
    u"EaseStrongOut", u"EaseStrongInOut", u"EaseBackIn",      u"EaseBackOut",      u"EaseBackInOut",
    u"EaseBounceIn",  u"EaseBounceOut",   u"EaseBounceInOut", u"EaseBezier"};

const char16_t* const kPropertyNames[kPropertyCount] = {u"_x",     u"_y",     u"_xscale", u"_yscale",
                                                        u"_alpha", u"_width", u"_height", u"_rotation"};

bool SameText(const char16_t* a, const char16_t* b) {
  for (; *a == *b; ++a, ++b) {
    if (*a == 0) return true;
  }
  return false;
}

u32 Lookup(const char16_t* const* names, u32 count, const char16_t* name) {
  if (name == nullptr) return count;
  for (u32 i = 0; i < count; ++i) {
    if (SameText(names[i], name)) return i;
  }
  return count;
}

}  // namespace

EaseFunction pfn_GetEase(u32 ease) { return ease < kEaseCount ? kEases[ease] : nullptr; }
const char16_t* pz_EaseName(u32 ease) { return ease < kEaseCount ? kEaseNames[ease] : nullptr; }
const char16_t* pz_PropertyName(u32 property) { return property < kPropertyCount ? kPropertyNames[property] : nullptr; }
u32 NameToEase(const char16_t* name) { return Lookup(kEaseNames, kEaseCount, name); }
u32 NameToProperty(const char16_t* name) { return Lookup(kPropertyNames, kPropertyCount, name); }

// The curves divide by the duration, which is not tested here; the tweener makes sure it is above
// 0 in TweenerIsValid before calling.
Result EvaluateTween(Tween* tween) {
  if (tween == nullptr || tween->p_Element == nullptr || tween->u32_Ease >= kEaseCount ||
      tween->u32_Property >= kPropertyCount) {
    return -12;
  }
  const f64 value = kEases[tween->u32_Ease](tween->f64_Elapsed, tween->f64_Start, tween->f64_Change,
                                            tween->f64_Duration, tween->f64_Control1, tween->f64_Control2);
  TweenElement& element = *tween->p_Element;
  switch (tween->u32_Property) {
    case 0: return element.SetX(value);
    case 1: return element.SetY(value);
    case 2: return element.SetXScale(value);
    case 3: return element.SetYScale(value);
    // The back curves overshoot their end values, so a fade from 0 to 1 can pass 1 on its way.
    case 4: return element.SetAlpha(value < 0 ? 0 : value > 1 ? 1 : value);
    case 5: return element.SetWidth(value);
    case 6: return element.SetHeight(value);
    default: return element.SetRotation(value);
  }
}

void DestroyTween(Tween* tween) {
  if (tween == nullptr) return;
  // The tween holds its element as a plain pointer that its destructor does not release, so this
  // must come before the tween's memory goes.
  if (tween->p_Element != nullptr) tween->p_Element->Release();
  StubPtr<Tween> owned(tween);
}

bool b_MatchesElementId(const Tween& tween, const char16_t* id) {
  if (id == nullptr) return false;
  const u32 length = tween.m_ElementId.GetLength();
  for (u32 i = 0; i < length; ++i) {
    if (id[i] != tween.m_ElementId[i]) return false;
  }
  // Without this test a longer id would match: for a tween on "clip", the id "clip1" agrees over
  // four units and fails here.
  return id[length] == 0;
}

Result TweenInterface::AddTween(const TweenDescription& description) {
  if (mp_Binding == nullptr) return -13;
  // Taken first and so released last: the profiler scope opens and closes while the mutex is held.
  ToveWisp::MutexScope lock(*mp_Binding->p_Mutex);
  ProfilerScope overall(*mp_Binding->p_Profiler, ProfilerContext::OVERALL);
  return mp_Binding->p_Tweener->AddTween(mp_Binding->p_Player, description);
}

Result TweenInterface::RemoveTween(const char16_t* elementId, u32 property) {
  if (mp_Binding == nullptr) return -13;
  ToveWisp::MutexScope lock(*mp_Binding->p_Mutex);
  ProfilerScope overall(*mp_Binding->p_Profiler, ProfilerContext::OVERALL);
  return mp_Binding->p_Tweener->RemoveTween(elementId, property);
}

}  // namespace tove
