// Name interning (canonical pointers, slot reuse, the full table, composed
// names) and the type names built on it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "wisp/core/error.h"
#include "wisp/string/interning.h"

namespace {

// Every test starts from an empty table (the table is process-wide).
class WispInterning : public ::testing::Test {
 protected:
  void SetUp() override { Wisp::ResetInternTable(); }
  void TearDown() override { Wisp::ResetInternTable(); }
};

i32 g_Asserts = 0;
i32 CountAssert(const char*, const char*, const char*, u32, i32) {
  ++g_Asserts;
  return 0;
}

TEST_F(WispInterning, EqualTextsGiveTheFirstPointer) {
  static const char kFirst[] = "Keyboard";
  static char s_Copy[16];
  std::strcpy(s_Copy, "Keyboard");
  const char* a = Wisp::InternName(kFirst);
  EXPECT_EQ(a, kFirst);
  EXPECT_EQ(Wisp::InternName(kFirst), a);
  EXPECT_EQ(Wisp::InternName(s_Copy), a);  // equal bytes, other buffer
  EXPECT_EQ(Wisp::InternString("Keyboard"), a);
  EXPECT_EQ(Wisp::GetInternedCount(), 1u);
  EXPECT_NE(Wisp::InternName("GamePadWin"), a);
  EXPECT_EQ(Wisp::GetInternedCount(), 2u);
  EXPECT_EQ(Wisp::InternName(nullptr), nullptr);
}

TEST_F(WispInterning, AReleasedSlotTakesTheNextNewNameAndTheCountStays) {
  static const char kA[] = "A";
  static const char kB[] = "B";
  static const char kC[] = "C";
  Wisp::InternName(kA);
  Wisp::InternName(kC);
  Wisp::ReleaseName("A");  // equal text, other pointer
  EXPECT_EQ(Wisp::GetInternedCount(), 2u);
  EXPECT_EQ(Wisp::InternName(kB), kB);
  EXPECT_EQ(Wisp::GetInternedCount(), 2u);  // "B" went into A's slot
  EXPECT_STREQ(Wisp::InternName("A"), "A");
  EXPECT_EQ(Wisp::GetInternedCount(), 3u);  // "A" appended again

  // An emptied slot before an equal name is refilled by the next lookup,
  // whatever it is: the equal name further on stays reachable.
  Wisp::ResetInternTable();
  static char s_X1[4] = "X";
  static char s_X2[4] = "X";
  Wisp::InternName(kA);
  Wisp::InternName(s_X1);
  Wisp::ReleaseName(kA);
  EXPECT_EQ(Wisp::InternName(s_X2), s_X2);  // the empty first slot wins
  EXPECT_EQ(Wisp::InternName("X"), s_X2);
  Wisp::ReleaseName(s_X2);
  EXPECT_EQ(Wisp::InternName(kB), kB);  // refills the first slot
  EXPECT_EQ(Wisp::InternName("X"), s_X1);
}

TEST_F(WispInterning, The514thNameIsRefused) {
  static char s_Names[Wisp::kInternSlots + 1][8];
  for (u32 i = 0; i < Wisp::kInternSlots; ++i) {
    std::snprintf(s_Names[i], sizeof s_Names[i], "n%u", i);
    ASSERT_EQ(Wisp::InternName(s_Names[i]), s_Names[i]);
  }
  EXPECT_EQ(Wisp::GetInternedCount(), 513u);
  g_Asserts = 0;
  Wisp::AssertHook previous = Wisp::SetAssertHook(&CountAssert);
  std::snprintf(s_Names[Wisp::kInternSlots], sizeof s_Names[0], "n%u", Wisp::kInternSlots);
  EXPECT_EQ(Wisp::InternName(s_Names[Wisp::kInternSlots]), nullptr);
  EXPECT_EQ(g_Asserts, 1);
  EXPECT_EQ(Wisp::GetInternedCount(), 513u);
  // Known names are still found, and a released slot makes room again.
  EXPECT_EQ(Wisp::InternName("n7"), s_Names[7]);
  Wisp::ReleaseName("n7");
  EXPECT_EQ(Wisp::InternName(s_Names[Wisp::kInternSlots]), s_Names[Wisp::kInternSlots]);
  Wisp::SetAssertHook(previous);
}

TEST_F(WispInterning, ComposedNamesTakeTheFurtherPartsInReverseOrder) {
  static char s_Two[Wisp::kComposedNameSize];
  static char s_Three[Wisp::kComposedNameSize];
  static char s_Seven[Wisp::kComposedNameSize];
  EXPECT_STREQ(Wisp::InternComposedName(s_Two, "x", "y"), "x|y");
  const char* three = Wisp::InternComposedName(s_Three, "x", "y", "z");
  EXPECT_STREQ(three, "x|z|y");
  EXPECT_EQ(three, s_Three);
  EXPECT_STREQ(Wisp::InternComposedName(s_Seven, "a", "b", "c", "d", "e", "f", "g"), "a|g|f|e|d|c|b");

  // Cut at 199 characters with the terminator in the 200th.
  static char s_Long[Wisp::kComposedNameSize + 8];
  std::memset(s_Long, '#', sizeof s_Long);
  const std::string first(150, 'a');
  const std::string second(100, 'b');
  const char* cut = Wisp::InternComposedName(s_Long, first.c_str(), second.c_str());
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(std::strlen(cut), 199u);
  EXPECT_EQ(std::string(cut), first + "|" + std::string(48, 'b'));
  EXPECT_EQ(s_Long[200], '#');  // nothing written past the buffer
}

class Root : public Wisp::TypeNamed {};
class Pad : public Root {
 public:
  WISP_TYPE_NAME(Pad, Root, "HardwareGamePad")
};
class WiiPad : public Pad {
 public:
  WISP_TYPE_NAME(WiiPad, Pad, "GamePadWii")
};

TEST_F(WispInterning, TypeNamesCompareByPointerUpTheClassChain) {
  WiiPad wii;
  Pad pad;
  const char* wiiName = wii.GetTypeName();
  EXPECT_STREQ(wiiName, "GamePadWii");
  EXPECT_EQ(Wisp::InternName("GamePadWii"), wiiName);
  EXPECT_TRUE(wii.IsKindOf(wiiName));
  EXPECT_TRUE(wii.IsKindOf(Wisp::InternName("HardwareGamePad")));
  EXPECT_FALSE(pad.IsKindOf(wiiName));
  static char s_Equal[16];
  std::strcpy(s_Equal, "GamePadWii");
  EXPECT_FALSE(wii.IsKindOf(s_Equal));  // pointers only
  Wisp::InternedNameCache cache;
  EXPECT_TRUE(Wisp::IsOfType(&wii, cache, "HardwareGamePad"));
  EXPECT_FALSE(Wisp::IsOfType(nullptr, cache, "HardwareGamePad"));
  EXPECT_FALSE(Root().IsKindOf(wiiName));

  // After the table is reset the cached names are looked up again.
  Wisp::ResetInternTable();
  EXPECT_EQ(Wisp::GetInternedCount(), 0u);
  EXPECT_TRUE(wii.IsKindOf(wii.GetTypeName()));
  EXPECT_EQ(Wisp::GetInternedCount(), 1u);
}

}  // namespace
