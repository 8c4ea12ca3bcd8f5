// The player's tweener through a loaded movie and the scripted kit: tween
// steps written to the kit's element properties, completion, yoyo turns
// with their finished events, failures; and the ToveTween constructor over
// the interpreter's argument items.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "si_fixture.h"
#include "tove/lib/tove_system_interface.h"
#include "tove/lib/tove_tweener.h"

namespace {

using tovetest::LibraryScope;
using tovetest::SiFixture;

// Gives each test an element registered as "panel", so that a tween naming that id finds something
// to drive. The base set-up has to run first, since registration uses its kit and player.
class Tweener : public SiFixture {
 protected:
  void SetUp() override {
    SiFixture::SetUp();
    panel = kit.p_NewDisplayObject();
    kit.RegisterElement(KitPlayer(), panel, u"panel", false);
  }
  // Curve 0 is EaseNone, so expected values are simple fractions of the way from begin to end. The
  // target is a literal that outlives the description. Unlike the curve functions, the description
  // takes an end value and not a change.
  tove::TweenDescription Description(f64 begin, f64 end, f64 duration) const {
    tove::TweenDescription d;
    d.pz_Target = u"panel";
    d.u32_Property = 0;
    d.u32_Ease = 0;
    d.f64_Begin = begin;
    d.f64_End = end;
    d.f64_Duration = duration;
    return d;
  }
  tove::PlayerTweener& Tweens() { return Private().m_Tweener; }
  // The values the tweens wrote to the kit since the last call.
  std::vector<double> Written() {
    // Only the third argument of each SetProperty call is kept, so writes to different elements or
    // properties appear in one list in call order. The record is cleared afterwards, which is why
    // the tests ask for event counts before they call this.
    std::vector<double> values;
    for (const flkittest::KitCall& call : kit.calls) {
      if (call.name == "SetProperty") values.push_back(call.args[2]);
    }
    kit.ClearCalls();
    return values;
  }
  // Time is given in microseconds while tween durations are in seconds: a tick of 500000 moves a
  // tween of duration 2 by a quarter.
  tove::Result Tick(u64 microseconds) { return player->Tick(microseconds, tove::Player::NORMAL, 1); }

  flkit::DisplayObject* panel = nullptr;
};

// Reaching the end and completing are two separate ticks. Four ticks of half a second write 25,
// 50, 75 and 100 and leave the tween in place. The fifth writes 100 once more, sends the event and
// removes the tween.
TEST_F(Tweener, EaseNoneRunsToTheEndThenCompletes) {
  tove::TweenDescription d = Description(0, 100, 2);
  d.pz_FinishedEvent = u"OnTweenDone";
  ASSERT_EQ(player->GetTweenInterface().AddTween(d), tove::Result(0));
  // Drops whatever was recorded up to here, so that the list below holds only what the ticks
  // wrote.
  kit.ClearCalls();
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Tick(500000), tove::Result(0));
  EXPECT_EQ(Written(), (std::vector<double>{25, 50, 75, 100}));
  EXPECT_EQ(Tweens().u32_GetCount(), 1u);
  EXPECT_EQ(Tick(500000), tove::Result(0));
  EXPECT_EQ(kit.Count("SendEvent"), 1u);
  EXPECT_EQ(kit.lastEvent, std::vector<std::u16string>{u"OnTweenDone"});
  EXPECT_EQ(Written(), std::vector<double>{100});
  EXPECT_EQ(Tweens().u32_GetCount(), 0u);
  // With the tween gone, a further tick must not touch the element.
  Tick(500000);
  EXPECT_TRUE(Written().empty());
}

// Each refusal gives -1 and stores nothing: a duration of 0, a property name that was not found
// and an empty target.
TEST_F(Tweener, AddingRefusesBadTweensAndReplacesTheSameProperty) {
  tove::TweenInterface& tweens = player->GetTweenInterface();
  tove::TweenDescription zero = Description(0, 1, 0);
  EXPECT_EQ(tweens.AddTween(zero), tove::Result(-1));
  tove::TweenDescription noProperty = Description(0, 1, 1);
  noProperty.u32_Property = tove::NameToProperty(u"_X");
  EXPECT_EQ(tweens.AddTween(noProperty), tove::Result(-1));
  tove::TweenDescription noTarget = Description(0, 1, 1);
  noTarget.pz_Target = u"";
  EXPECT_EQ(tweens.AddTween(noTarget), tove::Result(-1));
  EXPECT_EQ(Tweens().u32_GetCount(), 0u);

  // An unknown curve runs as "EaseNone"; a tween of the same element and
  // property replaces the earlier one.
  tove::TweenDescription first = Description(0, 10, 1);
  // The failed lookup gives a number past the last curve. Adding accepts it and stores curve 0,
  // whereas an unknown property is refused.
  first.u32_Ease = tove::NameToEase(u"EaseSideways");
  ASSERT_EQ(tweens.AddTween(first), tove::Result(0));
  EXPECT_EQ(Tweens().p_GetTween(0)->u32_Ease, 0u);
  // Same element and property as the first tween, so the count does not grow and index 0 now
  // starts at 50. The tween of property 1 below takes a place of its own.
  ASSERT_EQ(tweens.AddTween(Description(50, 60, 1)), tove::Result(0));
  tove::TweenDescription other = Description(0, 1, 1);
  other.u32_Property = 1;
  ASSERT_EQ(tweens.AddTween(other), tove::Result(0));
  ASSERT_EQ(Tweens().u32_GetCount(), 2u);
  EXPECT_EQ(Tweens().p_GetTween(0)->f64_Start, 50);

  // Through the kit's entries: names become numbers.
  EXPECT_EQ(Table().SI_RemoveTween(Context(), u"panel", u"_y"), 0);
  // The first removal took the tween away, so the second finds none. "pane" fails too, because the
  // start of an id is not enough.
  EXPECT_EQ(Table().SI_RemoveTween(Context(), u"panel", u"_y"), -1);
  EXPECT_EQ(Table().SI_RemoveTween(Context(), u"pane", u"_x"), -1);
  // The curve and property names arrive as text and are stored as numbers 13 and 4. 0.25 and 0.75
  // are exact as floats, so the comparison after widening to double can be exact. The yoyo value
  // 0x101 shows that it need not be 1 to count as true.
  EXPECT_EQ(Table().SI_AddTween(Context(), u"panel", u"_alpha", u"EaseBezier", 0, 1, 2, 0.25f, 0.75f, 0x101, u""), 0);
  ASSERT_EQ(Tweens().u32_GetCount(), 2u);
  const tove::Tween& alpha = *Tweens().p_GetTween(1);
  EXPECT_EQ(alpha.u32_Property, 4u);
  EXPECT_EQ(alpha.u32_Ease, 13u);
  EXPECT_EQ(alpha.f64_Control2, 0.75);
  EXPECT_TRUE(alpha.b_Yoyo);
}

// A turn takes a tick of its own and restarts the time, so the tick after it writes 5 again. Here
// a cycle of up, turn, down, turn takes six ticks of half a second, and the tween stays in the
// table for the next one.
TEST_F(Tweener, YoyoTurnsAndCallsItsEventAtEachTurn) {
  tove::TweenDescription d = Description(0, 10, 1);
  d.u8_Yoyo = 1;
  d.pz_FinishedEvent = u"OnTurn";
  ASSERT_EQ(player->GetTweenInterface().AddTween(d), tove::Result(0));
  kit.ClearCalls();
  std::vector<u32> events;
  for (u32 i = 0; i < 6; ++i) {
    Tick(500000);
    // The count is a running total, because nothing clears the kit's record inside the loop. It
    // goes up at the third and sixth ticks, the two turns.
    events.push_back(kit.Count("SendEvent"));
  }
  // Up to 10, a turn (writing the new begin), back to 0, a turn.
  EXPECT_EQ(events, (std::vector<u32>{0, 0, 1, 1, 1, 2}));
  EXPECT_EQ(Written(), (std::vector<double>{5, 10, 10, 5, 0, 0}));
  EXPECT_EQ(Tweens().u32_GetCount(), 1u);
  // A tick of 0 moves nothing.
  Tick(0);
  // Even the value already reached is not written again when no time has passed.
  EXPECT_TRUE(Written().empty());
}

// Two ways to fail are kept apart. An element that has gone costs only its own tween, without a
// message and with a tick result of 0. A refused write is logged and becomes the result of the
// tick.
TEST_F(Tweener, FailedTweensAreRemoved) {
  flkit::DisplayObject* menu = kit.p_NewDisplayObject();
  kit.RegisterElement(KitPlayer(), menu, u"menu", false);
  tove::TweenDescription gone = Description(0, 10, 1);
  gone.pz_Target = u"menu";
  ASSERT_EQ(player->GetTweenInterface().AddTween(gone), tove::Result(0));
  ASSERT_EQ(player->GetTweenInterface().AddTween(Description(0, 10, 1)), tove::Result(0));
  // The menu's clip leaves the stage: its tween goes without a word.
  kit.UnregisterElement(KitPlayer(), menu, false);
  EXPECT_EQ(Tick(500000), tove::Result(0));
  // The menu's tween was added first, so its removal in the middle of a tick must leave the later
  // one in place.
  ASSERT_EQ(Tweens().u32_GetCount(), 1u);
  EXPECT_TRUE(LevelsOf("Tween associated to player").empty());
  // The kit refuses the property: reported, removed, the tick's result.
  kit.b_PropertySucceeds = false;
  EXPECT_EQ(Tick(500000), tove::Result(-1));
  EXPECT_EQ(Tweens().u32_GetCount(), 0u);
  EXPECT_EQ(LevelsOf("Tween associated to player " + std::string(player->GetName()) +
                     " failed on a MovieElement: panel It will be removed."),
            std::vector<u32>{8});
}

// The interpreter's side of one ToveTween construction.
class FakeNativeCall : public flkit::NativeCall {
 public:
  // Fills in a complete, valid argument list, so that a test has to spoil only the item it is
  // about. Items start at 2: clip, property, curve, begin, end, duration, two control points, yoyo
  // and event. The numbers are begin 0, end 100 and duration 2, with both control points 0.
  FakeNativeCall(flkit::KitPlayer* player, flkit::DisplayObject* clip) : mp_Player(player) {
    items[2].u8_Type = flkit::ValueType::CLIP;
    items[2].p_Clip = clip;
    String(3, u"_x");
    String(4, u"EaseNone");
    for (u32 i = 5; i <= 9; ++i) {
      items[i].u8_Type = flkit::ValueType::NUMBER;
      items[i].f64_Number = i == 7 ? 2.0 : 0.0;
    }
    items[6].f64_Number = 100;
    items[10].u8_Type = flkit::ValueType::BOOLEAN;
    items[10].b_Boolean = false;
    String(11, u"OnTweenDone");
  }
  void String(u32 index, const char16_t* text) {
    items[index].u8_Type = flkit::ValueType::STRING;
    // The item keeps the caller's pointer and a length in UTF-16 units without the terminator. The
    // text must therefore outlive the call, as the literals used here do.
    items[index].m_String = {text, flkit::kUTF16EncodingForm, static_cast<u32>(std::u16string(text).size())};
  }
  flkit::KitPlayer* p_GetPlayer() override { return mp_Player; }
  i32 i32_ConstructBase() override { return i32_Base; }
  // An erased item reads as null, which is how a test plays an argument list that is too short.
  const flkit::ScriptValue* p_GetItem(u32 index) override {
    auto found = items.find(index);
    return found != items.end() ? &found->second : nullptr;
  }
  void FirstOperation(u32 value) override { firstOperations.push_back(value); }
  // Null means that the clip has no name yet, the case in which the constructor has to make one
  // up.
  const char16_t* pz_GetInstanceName(flkit::DisplayObject* clip) override {
    auto found = names.find(clip);
    return found != names.end() ? found->second.c_str() : nullptr;
  }
  void SetInstanceName(flkit::DisplayObject* clip, const char16_t* name) override { names[clip] = name; }
  void SetTargetId(const char16_t* id) override { targetId = id; }
  void SetPropertyName(const char16_t* name) override { propertyName = name; }

  std::map<u32, flkit::ScriptValue> items;
  i32 i32_Base = 0;
  // Shared by all fake calls, so a name given to a clip in one construction is seen by the next.
  static inline std::map<flkit::DisplayObject*, std::u16string> names;
  std::vector<u32> firstOperations;
  std::u16string targetId;
  std::u16string propertyName;

 private:
  flkit::KitPlayer* mp_Player;
};

// Follows the constructor from argument items to stored tweens: unnamed clips get a name, the name
// goes back to the clip and to the script object, and a hidden element ties the clip to the tween.
TEST_F(Tweener, ToveTweenNamesItsClipsAndBindsThem) {
  flkit::DisplayObject* first = kit.p_NewDisplayObject();
  flkit::DisplayObject* second = kit.p_NewDisplayObject();
  FakeNativeCall a(KitPlayer(), first);
  FakeNativeCall b(KitPlayer(), second);
  ASSERT_EQ(kit.p_GetServices()->pfn_ConstructToveTween(a), 0);
  ASSERT_EQ(kit.p_GetServices()->pfn_ConstructToveTween(b), 0);
  // Two clips without names in a row: the counter of the run numbers them.
  ASSERT_EQ(a.targetId.substr(0, 4), u"Tove");
  // Only the step from one number to the next is checked. The counter belongs to the run, so its
  // value here depends on what was constructed before.
  const int n = std::stoi(std::string(a.targetId.begin() + 4, a.targetId.end()));
  const std::string second_name = "Tove" + std::to_string(n + 1);
  EXPECT_EQ(b.targetId, std::u16string(second_name.begin(), second_name.end()));
  EXPECT_EQ(FakeNativeCall::names[first], a.targetId);
  EXPECT_EQ(a.propertyName, u"_x");
  EXPECT_EQ(a.firstOperations, std::vector<u32>{2});
  ASSERT_NE(kit.p_Slot(first, flkit::ElementSlot::HIDDEN), nullptr);
  // Both tweens drive "_x", but under different ids, so neither replaces the other.
  ASSERT_EQ(Tweens().u32_GetCount(), 2u);
  const tove::Tween& tween = *Tweens().p_GetTween(0);
  EXPECT_EQ(tween.f64_End, 100);
  EXPECT_EQ(tween.f64_Duration, 2);
  // A named clip keeps its name; the tween drives the clip through its
  // hidden element.
  FakeNativeCall named(KitPlayer(), panel);
  FakeNativeCall::names[panel] = u"panel";
  ASSERT_EQ(kit.p_GetServices()->pfn_ConstructToveTween(named), 0);
  EXPECT_EQ(named.targetId, u"panel");
  kit.ClearCalls();
  Tick(1000000);
  // Three tweens from 0 to 100 over 2 seconds, two on the unnamed clips and one on the panel, each
  // stand at 50 after one second.
  EXPECT_EQ(Written(), (std::vector<double>{50, 50, 50}));
  EXPECT_TRUE(LibraryScope::Asserts().empty());
}

// Spoils one item at a time in an otherwise valid call. The result must be -12, the log must name
// that item alone, and the construction must stop before its first operation and before a tween is
// added.
TEST_F(Tweener, ToveTweenRefusesEachBadItemWithItsOwnText) {
  // Indexed by item number. The two nulls fill places 0 and 1, which the loop skips.
  const char* names[] = {nullptr, nullptr,    "movieClip", "propertyType", "easeType", "begin",
                         "end",   "duration", "point1",    "point2",       "yoyo",     "onFinishedEvent"};
  for (u32 item = 2; item <= 11; ++item) {
    SCOPED_TRACE(names[item]);
    // Without this the messages of earlier rounds would stay in the log that is searched below.
    tovetest::SiLogged().clear();
    FakeNativeCall::names[panel] = u"panel";
    FakeNativeCall call(KitPlayer(), panel);
    // A wrong type in the item: a boolean, or a number where a boolean goes.
    call.items[item].u8_Type = item == 10 ? flkit::ValueType::NUMBER : flkit::ValueType::BOOLEAN;
    EXPECT_EQ(kit.p_GetServices()->pfn_ConstructToveTween(call), -12);
    EXPECT_EQ(LevelsOf(std::string("\"The construction of a ToveTween failed because variable '") + names[item] +
                       "' was not found or not of the right type.\n\" on player"),
              std::vector<u32>{8});
    EXPECT_TRUE(call.firstOperations.empty());
  }
  EXPECT_EQ(Tweens().u32_GetCount(), 0u);
  // A missing item, and a base construction that fails first.
  FakeNativeCall shortCall(KitPlayer(), panel);
  // A missing item fails with the same result as one of the wrong type.
  shortCall.items.erase(11);
  EXPECT_EQ(kit.p_GetServices()->pfn_ConstructToveTween(shortCall), -12);
  FakeNativeCall base(KitPlayer(), panel);
  base.i32_Base = -2;
  tovetest::SiLogged().clear();
  // The base construction's own error comes back unchanged and nothing is logged. The log is
  // cleared just before, so that the failure above cannot be mistaken for this one.
  EXPECT_EQ(kit.p_GetServices()->pfn_ConstructToveTween(base), -2);
  EXPECT_TRUE(tovetest::SiLogged().empty());
  EXPECT_EQ(Tweens().u32_GetCount(), 0u);
}

// Two calls named "Tween" must leave a single message of level 64. The name is compared whole, so
// "Tweens" is not taken for "ToveTween", the one name here that gives true.
TEST_F(Tweener, FlashTweenAdviceComesOnce) {
  const flkit::LibraryServices& services = *kit.p_GetServices();
  EXPECT_FALSE(services.pfn_NoteMethodCall(KitPlayer(), u"Tween"));
  EXPECT_FALSE(services.pfn_NoteMethodCall(KitPlayer(), u"Tween"));
  EXPECT_FALSE(services.pfn_NoteMethodCall(KitPlayer(), u"Tweens"));
  EXPECT_TRUE(services.pfn_NoteMethodCall(KitPlayer(), u"ToveTween"));
  EXPECT_EQ(LevelsOf("You are building an ActionScript Tween."), std::vector<u32>{64});
}

}  // namespace
