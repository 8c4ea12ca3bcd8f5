// Controller schemes: what each element kind writes for raw values, the
// used map, sharing of elements between clones, and the registry's known
// schemes and unknown controllers.

#include <gtest/gtest.h>

#include "container_test_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "wisp/input/controller_scheme.h"

namespace {

// Every test runs with a general heap as the library's default.
class WispSchemeElements : public wisp_test::DefaultHeapTest {};
class WispSchemes : public wisp_test::DefaultHeapTest {};
class WispSchemeRegistry : public wisp_test::DefaultHeapTest {};

using Wisp::ConfigurableScheme;
using Wisp::RawJoystickState;
using Wisp::Input::PadState;

// A pad at rest: buttons released and axes at 0. The hats need all bits set, which reads as -1 and
// means centred, because an angle of 0 would press up.
RawJoystickState CentredState() {
  RawJoystickState raw;
  std::memset(&raw, 0, sizeof raw);
  for (u32& pov : raw.au32_Pov) pov = 0xFFFFFFFFu;
  return raw;
}

// Slots from 129 on number the 4-byte values from the start of the record, so slot 131 lies at
// byte 8 and the first hat, 137, at byte 32. A smaller slot would write outside the record;
// buttons are set through their array instead.
void SetValue(RawJoystickState* raw, u32 slot, i32 value) {
  std::memcpy(reinterpret_cast<char*>(raw) + 4 * (slot - 129), &value, sizeof value);
}

// A raw 128 gives the full 255. Other values are doubled within 8 bits: 64 gives 128, and 200
// gives 400 - 256 = 144.
TEST_F(WispSchemeElements, ButtonTable) {
  const u8 cases[][2] = {{128, 255}, {64, 128}, {0, 0}, {1, 2}, {200, 144}, {255, 254}};
  Wisp::ButtonElement element(9);
  for (const auto& c : cases) {
    RawJoystickState raw = CentredState();
    raw.au8_Buttons[5] = c[0];
    PadState state;
    element.Apply(5, raw, &state);
    EXPECT_EQ(state.mau8_Buttons[9], c[1]) << int(c[0]);
  }
}

TEST_F(WispSchemeElements, AxisToTwoButtons) {
  // The first button takes the positive half of the axis, the second the negative half.
  Wisp::AxisButtonsElement element(13, 15);
  // One state serves all steps on purpose, because the result depends on what earlier values left
  // in it.
  PadState state;
  RawJoystickState raw = CentredState();
  const auto apply = [&](i32 v) {
    SetValue(&raw, 131, v);
    element.Apply(131, raw, &state);
  };
  // 32768 >> 7 is 256, one more than a byte holds, so the end of the range is capped at 255.
  apply(-32768);
  EXPECT_EQ(state.mau8_Buttons[15], 255);
  EXPECT_EQ(state.mau8_Buttons[13], 0);
  apply(-6400);  // 6400 >> 7 = 50
  EXPECT_EQ(state.mau8_Buttons[15], 50);
  apply(12800);  // negative to positive without 0: the negative keeps 50
  EXPECT_EQ(state.mau8_Buttons[13], 100);
  EXPECT_EQ(state.mau8_Buttons[15], 50);
  apply(32768);
  EXPECT_EQ(state.mau8_Buttons[13], 255);
  // Only a 0 releases both buttons, so an axis that jumps over the centre leaves the other side
  // pressed until it comes to rest.
  apply(0);
  EXPECT_EQ(state.mau8_Buttons[13], 0);
  EXPECT_EQ(state.mau8_Buttons[15], 0);
}

// With kNone as second button the whole range goes to one button: the value is limited to the axis
// range, moved up by 32768 and shifted right by 8. So -256 gives 32512 >> 8 = 127 and 256 gives
// 129. An exact 0 is the exception and gives 0, not 128.
TEST_F(WispSchemeElements, AxisToOneButton) {
  const i32 cases[][2] = {{0, 0}, {-40000, 0}, {-32768, 0}, {-256, 127}, {256, 129}, {32767, 255}, {40000, 255}};
  for (const auto& c : cases) {
    Wisp::AxisButtonsElement element(4, Wisp::AxisButtonsElement::kNone);
    RawJoystickState raw = CentredState();
    SetValue(&raw, 133, c[0]);
    PadState state;
    element.Apply(133, raw, &state);
    EXPECT_EQ(state.mau8_Buttons[4], c[1]) << c[0];
    // A result of 0 must leave kNoButton set, or a later reset would treat the pad as having a
    // pressed button.
    EXPECT_EQ((state.GetFlags() & PadState::kNoButton) != 0, c[1] == 0) << c[0];
  }
}

TEST_F(WispSchemeElements, HatTable) {
  // Buttons: up 6, right 7, down 4, left 5.
  struct Case {
    // Hundredths of a degree, clockwise from up. Signed, because negative values mean a centred
    // hat: -36000 is not wrapped round to 0.
    i32 i32_Angle;
    bool up, right, down, left;
  };
  const Case cases[] = {
      {-1, false, false, false, false},   {-36000, false, false, false, false}, {0, true, false, false, false},
      {4499, true, false, false, false},  {4500, true, true, false, false},     {9000, false, true, false, false},
      {13500, false, true, true, false},  {18000, false, false, true, false},   {22500, false, false, true, true},
      {27000, false, false, false, true}, {31500, true, false, false, true},    {31501, true, false, false, false},
  };
  Wisp::HatElement hat(6, 7, 4, 5);
  // Kept across the rows, so each row also proves that the hat writes 0 to the directions it no
  // longer presses. A diagonal such as 4500 presses both neighbours, while 4499 is still up alone.
  PadState state;
  for (const Case& c : cases) {
    RawJoystickState raw = CentredState();
    SetValue(&raw, 137, c.i32_Angle);
    hat.Apply(137, raw, &state);
    EXPECT_EQ(state.mau8_Buttons[6], c.up ? 255 : 0) << c.i32_Angle;
    EXPECT_EQ(state.mau8_Buttons[7], c.right ? 255 : 0) << c.i32_Angle;
    EXPECT_EQ(state.mau8_Buttons[4], c.down ? 255 : 0) << c.i32_Angle;
    EXPECT_EQ(state.mau8_Buttons[5], c.left ? 255 : 0) << c.i32_Angle;
  }
}

TEST_F(WispSchemeElements, Sticks) {
  PadState state;
  RawJoystickState raw = CentredState();
  SetValue(&raw, 130, 16384);
  // 16384 / 32768 is 0.5, and the inversion makes it -0.5. The arguments name stick 0 and its
  // component 1, which is y.
  Wisp::StickAxisElement(0, 1, true).Apply(130, raw, &state);
  EXPECT_EQ(state.mast_Sticks[0].y, -0.5f);
  EXPECT_EQ(state.mast_Sticks[0].x, 0.0f);
  EXPECT_TRUE(state.SticksChanged());

  // Buttons add to whatever the stick holds.
  raw.au8_Buttons[2] = 64;
  raw.au8_Buttons[3] = 32;
  // A raw 128 would be the full step, so 64 adds 0.5 and 32 adds 0.25. Stick 1 thus ends at x =
  // 0.5 + 0.25 and y = -0.25.
  Wisp::ButtonStickElement(1, 1.0f, 0.0f).Apply(2, raw, &state);
  Wisp::ButtonStickElement(1, 0.0f, -1.0f).Apply(3, raw, &state);
  Wisp::ButtonStickElement(1, 1.0f, 0.0f).Apply(3, raw, &state);
  EXPECT_EQ(state.mast_Sticks[1].x, 0.75f);
  EXPECT_EQ(state.mast_Sticks[1].y, -0.25f);
}

TEST_F(WispSchemes, UsedMaskAndClonesKeepSharedElements) {
  auto* scheme = Wisp::NewObject<ConfigurableScheme>(nullptr, ConfigurableScheme::kTag, nullptr);
  EXPECT_EQ(scheme->GetUsedMask(), Wisp::Input::CapabilityMask{});
  auto* hat = Wisp::NewSchemeElement<Wisp::HatElement>(nullptr, u8{6}, u8{7}, u8{4}, u8{5});
  auto* stick = Wisp::NewSchemeElement<Wisp::StickAxisElement>(nullptr, u8{1}, u8{0}, false);
  scheme->SetElement(137, hat);
  scheme->SetElement(132, stick);
  scheme->SetElement(141, hat);  // past the slots: nothing
  // The scheme holds its own reference, so the creator gives up the one it got from
  // NewSchemeElement. The refused slot 141 took none, or the count of 2 after cloning would be 3.
  hat->Release();
  stick->Release();
  EXPECT_TRUE(scheme->IsDirty());
  // SetElement only marks the scheme dirty; the mask is worked out on this request, which also
  // clears the mark. The hat yields bytes 4 to 7, and stick 1 yields byte 23.
  const Wisp::Input::CapabilityMask& used = scheme->GetUsedMask();
  for (u32 i = 0; i < 29; ++i) EXPECT_EQ(used[i], i == 4 || i == 5 || i == 6 || i == 7 || i == 23 ? 1 : 0) << i;
  EXPECT_FALSE(scheme->IsDirty());

  ConfigurableScheme* clone = scheme->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(hat->GetRefCount(), 2);
  // The clone has its own references, so the elements survive the scheme they were first set in
  // and the clone goes on working.
  Wisp::DeleteObject(scheme);
  EXPECT_EQ(hat->GetRefCount(), 1);
  RawJoystickState raw = CentredState();
  SetValue(&raw, 137, 22500);
  PadState state;
  clone->Apply(raw, &state);
  EXPECT_EQ(state.mau8_Buttons[4], 255);
  EXPECT_EQ(state.mau8_Buttons[5], 255);
  Wisp::DeleteObject(clone);
}

struct UnknownCalls {
  std::vector<std::pair<u32, u32>> calls;
  void Heard(u32 vendor, u32 product) { calls.emplace_back(vendor, product); }
};

TEST_F(WispSchemeRegistry, KnownSchemesAndUnknownControllers) {
  Wisp::Input::SchemeRegistry registry;
  UnknownCalls unknown;
  // Set before the schemes are built and looked up, so the later check for no calls covers the
  // building and the known pairs as well.
  registry.unknownControllerCallback =
      Wisp::Input::SchemeRegistry::UnknownControllerCallback::FromMethod(&unknown, &UnknownCalls::Heard);
  registry.BuildKnownSchemes();

  ConfigurableScheme* first = registry.FindScheme(0x045E, 0x028E);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(registry.GetDefaultScheme(), first);
  ConfigurableScheme* second = registry.FindScheme(0x045E, 0x0103);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetElement(137), first->GetElement(137));  // the shared hat
  EXPECT_EQ(second->GetElement(129), nullptr);
  EXPECT_TRUE(unknown.calls.empty());

  // Vendor and product must both match: a known vendor with another product still gets the default
  // scheme. The result is then usable and not null, and the callback is the only sign that the
  // pair was unknown.
  EXPECT_EQ(registry.FindScheme(0x045E, 0x1234), first);
  EXPECT_EQ(registry.FindScheme(0x1111, 0x2222), first);
  ASSERT_EQ(unknown.calls.size(), 2u);
  EXPECT_EQ(unknown.calls[0], (std::pair<u32, u32>{0x045E, 0x1234}));
  EXPECT_EQ(unknown.calls[1], (std::pair<u32, u32>{0x1111, 0x2222}));

  // The 0x046D / 0xC216 layout.
  ConfigurableScheme* logitech = registry.FindScheme(0x046D, 0xC216);
  RawJoystickState raw = CentredState();
  raw.au8_Buttons[0] = 0x80;
  raw.au8_Buttons[7] = 0x80;
  // 32767 / 32768 falls just short of 1, so the inverted result is compared with -0.99 and not
  // with -1.
  SetValue(&raw, 134, 32767);   // lRz: stick 1 y, inverted
  SetValue(&raw, 132, -32768);  // lRx: unmapped
  PadState state;
  logitech->Apply(raw, &state);
  EXPECT_EQ(state.mau8_Buttons[2], 255);
  EXPECT_EQ(state.mau8_Buttons[0], 0);
  EXPECT_EQ(state.mau8_Buttons[15], 255);
  EXPECT_LT(state.mast_Sticks[1].y, -0.99f);
  EXPECT_EQ(state.mast_Sticks[1].x, 0.0f);
  EXPECT_EQ(logitech->GetElement(132), nullptr);
  // Raw button 0 is let go first. In this layout raw 0, 1 and 2 drive pad buttons 2, 0 and 1, so
  // the three are checked one after another.
  raw.au8_Buttons[0] = 0;
  raw.au8_Buttons[1] = 0x80;
  logitech->Apply(raw, &state);
  EXPECT_EQ(state.mau8_Buttons[0], 255);
  raw.au8_Buttons[2] = 0x80;
  logitech->Apply(raw, &state);
  EXPECT_EQ(state.mau8_Buttons[1], 255);

  // The registry's button elements are shared and never deleted by the
  // schemes that let them go.
  EXPECT_GE(registry.GetButtonElement(0)->GetRefCount(), 4);
}

}  // namespace

namespace {

class WispSchemeText : public wisp_test::DefaultHeapTest {
 protected:
  void SetUp() override {
    DefaultHeapTest::SetUp();
    // Done here and not in a constructor, because the members exist before the base SetUp has put
    // the default heap in place.
    m_Registry.BuildKnownSchemes();
  }
  Wisp::Input::SchemeRegistry m_Registry;
};

TEST_F(WispSchemeText, SchemesFromTextReplaceOrAdd) {
  // Vendor and product are hexadecimal with or without 0x, while the other numbers are decimal:
  // raw button 10 is the eleventh. A # starts a comment, also behind an entry.
  const char* text =
      "# a pad of our own\n"
      "scheme 0x1234 ABCD\n"
      "  button 3 9   # raw 3 drives pad button 9\n"
      "  axis rz stick 1 y invert\n"
      "  axis slider0 buttons 20\n"
      "  hat 1 0 1 2 3\n"
      "  stickbutton 10 0 -1 0\n"
      "scheme 045e 028e\n"
      "  button 0 21\n";
  // Filled beforehand so that the empty string checked below proves that a success clears the
  // message.
  char message[200] = "untouched";
  ASSERT_TRUE(m_Registry.LoadSchemes(text, message, sizeof message)) << message;
  EXPECT_STREQ(message, "");

  ConfigurableScheme* mine = m_Registry.FindScheme(0x1234, 0xABCD);
  // FindScheme answers an unknown pair with the default scheme, so being different from it is the
  // proof that the text was stored.
  ASSERT_NE(mine, m_Registry.GetDefaultScheme());
  RawJoystickState raw = CentredState();
  raw.au8_Buttons[3] = 0x80;
  raw.au8_Buttons[10] = 0x80;
  // Inverted, the lowest axis value becomes exactly 1. The next two lines feed slider0, which
  // gives (32767 + 32768) >> 8 = 255 on button 20, and hat 1, where 9000 is right and so presses
  // button 1.
  SetValue(&raw, 134, -32768);
  SetValue(&raw, 135, 32767);
  SetValue(&raw, 138, 9000);
  PadState state;
  mine->Apply(raw, &state);
  EXPECT_EQ(state.mau8_Buttons[9], 255);
  EXPECT_EQ(state.mast_Sticks[1].y, 1.0f);
  EXPECT_EQ(state.mau8_Buttons[20], 255);
  EXPECT_EQ(state.mau8_Buttons[1], 255);
  EXPECT_EQ(state.mast_Sticks[0].x, -1.0f);

  // The replaced first scheme is still the default.
  ConfigurableScheme* replaced = m_Registry.FindScheme(0x045E, 0x028E);
  EXPECT_EQ(m_Registry.GetDefaultScheme(), replaced);
  RawJoystickState pressed = CentredState();
  pressed.au8_Buttons[0] = 0x80;
  PadState replacedState;
  replaced->Apply(pressed, &replacedState);
  // The new scheme starts empty instead of being laid over the old one: raw 0 now drives button 21
  // alone, and the x axis in slot 129 has no element any more.
  EXPECT_EQ(replacedState.mau8_Buttons[21], 255);
  EXPECT_EQ(replacedState.mau8_Buttons[0], 0);
  EXPECT_EQ(replaced->GetElement(129), nullptr);
}

TEST_F(WispSchemeText, BadTextsAreRefusedWholeAndTheSchemesStay) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"scheme 1 2\nbuton 1 2\n", "scheme text, line 2: unknown name \"buton\""},
      {"scheme 1 2\naxis q stick 0 x\n", "scheme text, line 2: unknown name \"q\""},
      {"scheme 1 2\naxis x stick 0 w\n", "scheme text, line 2: unknown name \"w\""},
      {"scheme 1 2\naxis x wheel 0\n", "scheme text, line 2: unknown name \"wheel\""},
      {"scheme 1 2\nbutton 128 2\n", "scheme text, line 2: bad value \"128\""},
      {"scheme 1 2\nbutton 1 22\n", "scheme text, line 2: bad value \"22\""},
      {"scheme 1 2\nbutton -1 2\n", "scheme text, line 2: bad value \"-1\""},
      {"scheme 1 2\nhat 4 0 1 2 3\n", "scheme text, line 2: bad value \"4\""},
      {"scheme 1 2\nstickbutton 1 0 2 0\n", "scheme text, line 2: bad value \"2\""},
      {"scheme 10000 2\n", "scheme text, line 1: bad value \"10000\""},
      {"scheme 0xZZ 2\n", "scheme text, line 1: bad value \"0xZZ\""},
      {"button 1 2\n", "scheme text, line 1: \"button\" before any \"scheme\" line"},
      {"scheme 1 2\n\nbutton 1\n", "scheme text, line 3: \"button\" takes"},
  };
  for (const Case& c : cases) {
    char message[200] = "";
    EXPECT_FALSE(m_Registry.LoadSchemes(c.text, message, sizeof message)) << c.text;
    // Compares only the beginning, since the last message goes on after "takes" with text this
    // table does not fix.
    EXPECT_EQ(std::string(message).rfind(c.message, 0), 0u) << message;
    // Nothing of a refused text is kept, not even its good first lines.
    EXPECT_EQ(m_Registry.FindScheme(0x0001, 0x0002), m_Registry.GetDefaultScheme());
  }
  // The first scheme is correct and names a known pair; the error comes only in the last line,
  // with 99 beyond the last pad button. This shows that a known scheme is not replaced before the
  // whole text has passed.
  const std::string refusedAfterGood = "scheme 045e 028e\nbutton 0 21\nscheme 3 4\nbutton 1 99\n";
  ConfigurableScheme* before = m_Registry.FindScheme(0x045E, 0x028E);
  // A caller that does not want the message may pass null with size 0.
  EXPECT_FALSE(m_Registry.LoadSchemes(refusedAfterGood.c_str(), nullptr, 0));
  EXPECT_EQ(m_Registry.FindScheme(0x045E, 0x028E), before);
  // Raw button 0 still has the registry's own shared element, so the old scheme was not altered in
  // place either.
  EXPECT_EQ(before->GetElement(0), m_Registry.GetButtonElement(0));
}

TEST_F(WispSchemeText, SchemeFiles) {
  char message[300] = "";
  EXPECT_FALSE(m_Registry.LoadSchemeFile("/nonexistent/schemes.txt", message, sizeof message));
  EXPECT_STREQ(message, "scheme file /nonexistent/schemes.txt: cannot be opened");

  const std::string path = ::testing::TempDir() + "wisp_schemes.txt";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("scheme 50 60\nbutton 1 4\n", file);
  // Closed before loading, so that the buffered text is in the file when the registry opens it.
  std::fclose(file);
  EXPECT_TRUE(m_Registry.LoadSchemeFile(path.c_str(), message, sizeof message)) << message;
  // The file's 50 and 60 are read as hexadecimal, as in a text given directly, hence 0x50 and
  // 0x60.
  EXPECT_NE(m_Registry.FindScheme(0x50, 0x60), m_Registry.GetDefaultScheme());
  std::remove(path.c_str());
}

}  // namespace
