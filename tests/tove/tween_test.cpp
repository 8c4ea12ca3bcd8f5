// The easing curves against values worked out by hand from their formulas,
// the name tables, and one tween step through a recording element.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tove/lib/tove_tween.h"
#include "tove_test_support.h"

using tovetest::LibraryScope;

// Rows are looked up by ease number, so they must stay in the order that pfn_GetEase counts. A
// curve added to kEaseCount without a row here gets a row of zeros, which fails at time 1 if the
// curve ends at 1. As an example, EaseStrongIn is the fifth power of the time: 0.25 gives
// 0.0009765625 and 0.5 gives 0.03125.
TEST(ToveTweenCurves, EveryCurveAtItsQuarters) {
  // b = 0, c = 1, d = 1; the Bezier curve with e = 2 and f = -1.
  const f64 expected[tove::kEaseCount][4] = {
      {0, 0.25, 0.5, 1},                  // EaseNone
      {0, 0.0625, 0.25, 1},               // EaseRegularIn
      {0, 0.4375, 0.75, 1},               // EaseRegularOut
      {0, 0.125, 0.5, 1},                 // EaseRegularInOut
      {0, 0.0009765625, 0.03125, 1},      // EaseStrongIn
      {0, 0.7626953125, 0.96875, 1},      // EaseStrongOut
      {0, 0.015625, 0.5, 1},              // EaseStrongInOut
      {0, -0.0641365625, -0.0876975, 1},  // EaseBackIn
      {0, 0.8174096875, 1.0876975, 1},    // EaseBackOut
      {0, -0.09968184375, 0.5, 1},        // EaseBackInOut
      {0, 0.02734375, 0.234375, 1},       // EaseBounceIn
      {0, 0.47265625, 0.765625, 1},       // EaseBounceOut
      {0, 0.1171875, 0.5, 1},             // EaseBounceInOut
      {0, 0.71875, 0.5, 1},               // EaseBezier
  };
  // The arguments are time, begin, change, duration and two control values. For the Bezier row at
  // 0.25 the terms are 3 * 0.5625 * 0.25 * 2 = 0.84375, 3 * 0.75 * 0.0625 * -1 = -0.140625 and
  // 0.015625 * 1, which add up to 0.71875.
  const f64 times[4] = {0, 0.25, 0.5, 1};
  for (u32 ease = 0; ease < tove::kEaseCount; ++ease) {
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_NEAR(tove::pfn_GetEase(ease)(times[i], 0, 1, 1, 2, -1), expected[ease][i], 1e-12)
          << "curve " << ease << " at " << times[i];
    }
  }
}

// The third argument is a change and not an end value: bounceOut with begin 10 and change 5 must
// finish at 15.
TEST(ToveTweenCurves, StartChangeAndDurationScale) {
  EXPECT_DOUBLE_EQ(tove::pfn_GetEase(tove::NameToEase(u"EaseNone"))(1.5, 0, 100, 3, 0, 0), 50.0);
  const tove::EaseFunction bounceOut = tove::pfn_GetEase(tove::NameToEase(u"EaseBounceOut"));
  EXPECT_DOUBLE_EQ(bounceOut(0, 10, 5, 3, 0, 0), 10.0);
  EXPECT_DOUBLE_EQ(bounceOut(3, 10, 5, 3, 0, 0), 15.0);
  const tove::EaseFunction bezier = tove::pfn_GetEase(tove::NameToEase(u"EaseBezier"));
  // The control values are absolute positions, not offsets from the begin. Halfway from 10 to 16
  // with controls 10 and 16, the sum is (10 + 3 * 10 + 3 * 16 + 16) / 8 = 13.
  EXPECT_DOUBLE_EQ(bezier(2, 10, 6, 4, 10, 16), 13.0);
}

// Each curve name must lead back to its own number. A failed lookup gives 14, one past EaseBezier,
// for curves and 8 for properties. Neither case nor a trailing blank is forgiven, and null counts
// as an unknown name.
TEST(ToveTweenCurves, NamesCompareExactly) {
  for (u32 ease = 0; ease < tove::kEaseCount; ++ease) EXPECT_EQ(tove::NameToEase(tove::pz_EaseName(ease)), ease);
  EXPECT_EQ(tove::NameToEase(u"easenone"), 14u);
  EXPECT_EQ(tove::NameToEase(nullptr), 14u);
  EXPECT_EQ(tove::NameToProperty(u"_rotation"), 7u);
  EXPECT_EQ(tove::NameToProperty(u"_X"), 8u);
  EXPECT_EQ(tove::NameToProperty(u"_x "), 8u);
  EXPECT_EQ(tove::NameToProperty(nullptr), 8u);
}

namespace {

// Stands in for a movie element and writes each setter call down as "name=value", with the six
// decimals of std::to_string. That lets one comparison check the property, the value and the order
// of calls.
class RecordingElement : public tove::TweenElement {
 public:
  tove::Result SetX(f64 value) override { return Record("x", value); }
  tove::Result SetY(f64 value) override { return Record("y", value); }
  tove::Result SetXScale(f64 value) override { return Record("xscale", value); }
  tove::Result SetYScale(f64 value) override { return Record("yscale", value); }
  tove::Result SetAlpha(f64 value) override { return Record("alpha", value); }
  tove::Result SetWidth(f64 value) override { return Record("width", value); }
  tove::Result SetHeight(f64 value) override { return Record("height", value); }
  tove::Result SetRotation(f64 value) override { return Record("rotation", value); }
  // Counts and does not delete, because the test keeps the element on its stack.
  void Release() override { ++u32_Released; }
  std::vector<std::string> m_Calls;
  u32 u32_Released = 0;

 private:
  tove::Result Record(const char* name, f64 value) {
    m_Calls.push_back(std::string(name) + "=" + std::to_string(value));
    // A value other than 0, so that the test can tell the setter's result from a plain success.
    return 3;
  }
};

}  // namespace

// At the end of the curve alpha would be 0 + 1.2, and the element must receive 1. Rotation at half
// time gets 0.6 from the same start and change.
TEST(ToveTweenStep, SetsThePropertyAndClampsAlpha) {
  // Must come before MakeStub: it sets the live count to 0 and installs the counting hooks, so the
  // tween's block is part of the balance checked at the end.
  LibraryScope scope;
  RecordingElement element;
  tove::StubPtr<tove::Tween> tween = tove::MakeStub<tove::Tween>(nullptr, TOVE_SOURCE_LOCATION);
  tween->p_Element = &element;
  tween->m_ElementId = tove::String16(u"panel");
  tween->u32_Ease = 0;
  tween->u32_Property = tove::NameToProperty(u"_alpha");
  tween->f64_Start = 0;
  tween->f64_Change = 1.2;
  tween->f64_Duration = 1;
  tween->f64_Elapsed = 1;
  EXPECT_EQ(tove::EvaluateTween(tween.get()), tove::Result(3));  // the setter's result
  tween->u32_Property = tove::NameToProperty(u"_rotation");
  tween->f64_Elapsed = 0.5;
  EXPECT_EQ(tove::EvaluateTween(tween.get()), tove::Result(3));
  EXPECT_EQ(element.m_Calls, (std::vector<std::string>{"alpha=1.000000", "rotation=0.600000"}));
  // The first number past the curves gives the error -12 in place of a setter's result.
  tween->u32_Ease = tove::kEaseCount;
  EXPECT_EQ(tove::EvaluateTween(tween.get()), tove::Result(-12));
  EXPECT_TRUE(tove::b_MatchesElementId(*tween, u"panel"));
  // The id must match over its whole length: one longer and one shorter text with the same
  // beginning are both refused.
  EXPECT_FALSE(tove::b_MatchesElementId(*tween, u"panel2"));
  EXPECT_FALSE(tove::b_MatchesElementId(*tween, u"pan"));
  // release() takes the tween out of the StubPtr, so DestroyTween alone frees it. Destroying it
  // also releases the element once, while a null tween is accepted and changes nothing.
  tove::DestroyTween(tween.release());
  tove::DestroyTween(nullptr);
  EXPECT_EQ(element.u32_Released, 1u);
  EXPECT_EQ(tovetest::HostMemory::i32_Live.load(), 0);
}

namespace {

// Gives the two results the interface has to pass on: removal works for property 0 and fails with
// -1 for others.
class CountingTweener : public tove::Tweener {
 public:
  tove::Result AddTween(tove::Player*, const tove::TweenDescription&) override {
    ++u32_Added;
    return 0;
  }
  tove::Result RemoveTween(const char16_t*, u32 property) override { return property == 0 ? 0 : -1; }
  u32 u32_Added = 0;
};

}  // namespace

TEST(ToveTweenInterface, EntryPointsRunInsideTheOverallContext) {
  LibraryScope scope;
  tovetest::IdPlayer player(1);
  ToveWisp::Mutex mutex;
  tove::Profiler profiler(&player, mutex, [] { return u64{7}; });
  CountingTweener tweener;
  tove::TweenBinding binding{&player, &mutex, &profiler, &tweener};
  const tove::TweenInterface bound(&binding);
  const tove::TweenInterface unbound;
  // The description is the tweener's own record; this tweener never reads it.
  const auto& description = reinterpret_cast<const tove::TweenDescription&>(binding);
  // The calls go through a copy, which shows that a copied interface keeps its binding. The
  // binding holds plain pointers, so the player, mutex, profiler and tweener must outlive it.
  tove::TweenInterface handle = bound;
  EXPECT_EQ(handle.AddTween(description), tove::Result(0));
  EXPECT_EQ(handle.RemoveTween(u"panel", 0), tove::Result(0));
  EXPECT_EQ(handle.RemoveTween(u"panel", 1), tove::Result(-1));
  EXPECT_EQ(tweener.u32_Added, 1u);
  // Each entry point must close the profiler context it opened, on the failing removal as well.
  EXPECT_TRUE(profiler.b_IsIdle());
  tove::TweenInterface inert = unbound;
  // An interface without a binding answers -13 and raises no assertion.
  EXPECT_EQ(inert.AddTween(description), tove::Result(-13));
  EXPECT_EQ(inert.RemoveTween(u"panel", 0), tove::Result(-13));
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}
