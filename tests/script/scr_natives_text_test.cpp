// The on-screen text natives through their registered rows, on the debug
// strings the script library starts, and the debug natives' stack effects.

#include <string>
#include <vector>

#include "debug/str_debug_strings.h"
#include "native_call.h"
#include "platform/sys/address32.h"
#include "script/scr_natives_text.h"
#include "script_test_support.h"

using scripttest::At;
using scripttest::NativeCall;

namespace {

// The id goes in the high half of the key and the owner, here 0, in the low half, so 0x17b6
// becomes 0x17B60000.
u32 Key(u32 id) { return SCR_u32_Key(id, 0); }

// Copies the text, so a later change to the string leaves the returned value alone. A null pointer
// becomes an empty text because a std::u16string must not be built from null.
std::u16string Text(i32 id) {
  const char16_t* w = STR_pwz_StringGet(id);
  return w == nullptr ? std::u16string() : std::u16string(w);
}

// The starting text of each test string. The inserts are called with position -1 and their text
// lands after it, so the expected results begin with "v=".
const char kHello[] = "v=";
// The hex escape stops before the t, which is no hex digit, so the array holds 0xE9, 't' and the
// closing 0. The high bit of 0xE9 is what the sign-widening case needs.
const char kAccent[] = "\xE9t";
// The values start non-zero so that clearing is visible, and the fourth element stands guard
// behind the three that get cleared.
u32 gau32_Array[4] = {1, 2, 3, 4};

class TextNatives : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // A failed assertion in SetUp makes googletest skip the test body, so the tests may use the
    // state pointer without checking it again.
    ASSERT_NE(STR_pt_GetState(), nullptr) << "the script library starts the debug strings";
    SCR_BeginRegistration();
    SCR::RegisterFunctions();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  // The returned id also indexes pst_Strings in the debug string state. The check is an EXPECT
  // because the fatal ASSERT macros need a function that returns void.
  i32 NewString() {
    const i32 id = NativeCall<i32>(Key(0x17b6), sys::ToU32(kHello), MTH_tt_Vector3{0.5f, 0.5f, 0.0f}, -1.0f);
    EXPECT_GE(id, 0);
    return id;
  }
};

TEST_F(TextNatives, FormattedInserts) {
  struct Case {
    const char* what;
    // Natives differ in their argument lists, so each case wraps its own call. The lambdas capture
    // nothing, which lets them convert to a plain function pointer, and the string id has to come
    // in as the argument.
    void (*insert)(i32 id);
    const char16_t* expected;
  };
  // For the float native a precision of -1 gives the six decimals of %f, 1000000 is cut to 20
  // decimals, and -7 gives none, where 2.5 ends as 2. A null expected text means that the length
  // is checked instead of the characters.
  const Case cases[] = {
      {"float 2 decimals", [](i32 id) { NativeCall(Key(0x17bc), id, i32{-1}, 2.5f, i32{2}); }, u"v=2.50"},
      {"float %f", [](i32 id) { NativeCall(Key(0x17bc), id, i32{-1}, 2.5f, i32{-1}); }, u"v=2.500000"},
      {"float huge decimals clamped",
       [](i32 id) { NativeCall(Key(0x17bc), id, i32{-1}, 1.0f, i32{1000000}); }, u"v=1.00000000000000000000"},
      {"float negative decimals", [](i32 id) { NativeCall(Key(0x17bc), id, i32{-1}, 2.5f, i32{-7}); }, u"v=2"},
      {"float huge value", [](i32 id) { NativeCall(Key(0x17bc), id, i32{-1}, 3.0e38f, i32{20}); }, nullptr},
      {"hexa", [](i32 id) { NativeCall(Key(0x17bb), id, i32{-1}, i32{255}); }, u"v=FF"},
      {"int", [](i32 id) { NativeCall(Key(0x17ba), id, i32{-1}, i32{-3}); }, u"v=-3"},
      {"vector", [](i32 id) { NativeCall(Key(0x17bd), id, i32{-1}, MTH_tt_Vector3{1.0f, -2.0f, 0.5f}); },
       u"v=(1.000, -2.000, 0.500)"},
      {"null object key", [](i32 id) { NativeCall(Key(0x17be), id, i32{-1}, u32{0}); }, u"v=<Invalid Key>"},
      {"null object name", [](i32 id) { NativeCall(Key(0x17bf), id, i32{-1}, u32{0}); }, u"v=<Invalid Key>"},
      {"key name", [](i32 id) { NativeCall(Key(0x17c6), id, i32{-1}, i32{12}); }, u"v=<Not Engine Available>"},
      {"byte text widened with sign",
       [](i32 id) { NativeCall(Key(0x17b9), id, i32{-1}, sys::ToU32(kAccent)); }, u"v=\xFFE9t"},
  };
  for (const Case& c : cases) {
    const i32 id = NewString();
    c.insert(id);
    if (c.expected != nullptr) {
      EXPECT_EQ(Text(id), std::u16string(c.expected)) << c.what;
    } else {
      // 3.0e38 has 39 digits before the point. With the point, 20 decimals and "v=" that makes 62
      // characters, well inside both limits, so the check does not depend on the exact digits.
      const std::u16string t = Text(id);
      EXPECT_GT(t.size(), 40u) << c.what;
      EXPECT_LT(t.size(), 128u) << c.what << ": the text stays bounded";
    }
    // Each case deletes its own string, so strings do not pile up over the table. The slot is
    // still read afterwards to see that the shown flag is gone.
    NativeCall(Key(0x17c3), id);
    EXPECT_EQ(STR_pt_GetState()->pst_Strings[id].u32_Flags & STR_kShown, 0u) << c.what << ": deleted";
  }
}

TEST_F(TextNatives, ShowGroupsArraysAndText) {
  EXPECT_EQ(NativeCall<i32>(Key(0x17c2), i32{-1}, i32{1}), 0);
  const i32 id = NewString();
  EXPECT_EQ(NativeCall<i32>(Key(0x17c2), id, i32{5}), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x17c2), id, i32{5}), 1) << "asking leaves it shown";
  // Of the values tried, 0 hides and 1 shows, while 5 and 7 just report the state. 5 is tried on a
  // shown string and 7 on a hidden one, to prove that neither changes it.
  EXPECT_EQ(NativeCall<i32>(Key(0x17c2), id, i32{0}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x17c2), id, i32{7}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x17c2), id, i32{1}), 1);

  // Bit 0 is in both arguments and ends clear, bit 1 is in the first alone and ends set, and other
  // bits keep their value. A mask of 0x5 before the call would become 0x6.
  const u32 before = STR_pt_GetState()->u32_VisibleMask;
  const u32 mask = static_cast<u32>(NativeCall<i32>(Key(0x17ad), i32{0x3}, i32{0x1}));
  EXPECT_EQ(mask, (before | 0x2u) & ~0x1u);

  // Both fields are one byte wide, so the low byte is what arrives: 0x1203 is stored as 3 and
  // 0x1207 as 7.
  NativeCall(Key(0x17c1), id, i32{0x1203});
  NativeCall(Key(0x17c5), id, i32{0x1207});
  EXPECT_EQ(STR_pt_GetState()->pst_Strings[id].u8_View, 3u);
  EXPECT_EQ(STR_pt_GetState()->pst_Strings[id].u8_Order, 7u);
  // These calls return nothing to compare. The loop passes when ids outside the strings do no harm
  // to the run.
  for (i32 bad : {-1, 100000}) {
    NativeCall(Key(0x17c1), bad, i32{1});
    NativeCall(Key(0x17c5), bad, i32{1});
    NativeCall(Key(0x17c0), bad, u32{0}, i32{1});
  }

  const u32 wide = NativeCall<u32>(Key(0x17d1), id);
  EXPECT_EQ(std::u16string(sys::FromU32<char16_t>(wide)), u"v=");

  // The count is 3, so the OR of the first three elements must be 0, which holds only if each of
  // them is 0. The fourth must keep its 4.
  NativeCall(Key(0x17d0), At(gau32_Array, 4), i32{3});
  EXPECT_EQ(gau32_Array[0] | gau32_Array[1] | gau32_Array[2], 0u);
  EXPECT_EQ(gau32_Array[3], 4u);
}

// Every debug id pops the bytes its arguments take and pushes only its result.
TEST_F(TextNatives, DebugIdsLeaveTheStacksBalanced) {
  // Operand sizes in bytes: 12 is a vector of three floats and 64 a matrix of sixteen.
  constexpr u32 V = 12, M = 64, S = 8;
  struct Case {
    u32 id;
    std::vector<u32> args;
    // The marker 1 cannot be mistaken for a result, since the two rows that do return a value
    // expect 0 and -1.
    i32 result;  // 1: no result
  };
  // A row such as {V, V, 4} puts 28 bytes on the value stack and three entries on the address
  // stack, and the native has to take exactly these off again.
  const Case cases[] = {
      {0x1779, {}, 1}, {0x178d, {}, 1}, {0x1798, {}, 1},
      {0x1778, {4}, 1}, {0x1787, {4}, 1}, {0x178a, {4}, 1}, {0x178b, {4}, 1},
      {0x1771, {4}, 1}, {0x1783, {4}, 1}, {0x1785, {4}, 1}, {0x1786, {4}, 1},
      {0x177c, {4, 4}, 1}, {0x1793, {4, 4}, 1}, {0x17a3, {4, 4}, 1}, {0x17a4, {4, 4}, 1},
      {0x17a5, {4, 4}, 1}, {0x17a8, {4, 4}, 1}, {0x17a6, {4, 4, 4}, 1}, {0x17a7, {4, V}, 1},
      {0x1772, {4, 4}, 1}, {0x1773, {4, 4}, 1}, {0x1774, {4, 4}, 1}, {0x1776, {4, 4}, 1},
      {0x1777, {4, 4}, 1}, {0x1780, {4, 4}, 1}, {0x178e, {4, 4}, 1}, {0x1790, {4, 4}, 1},
      {0x1795, {4, 4}, 1}, {0x1789, {4, 4}, 1}, {0x1775, {4, V}, 1}, {0x1797, {4, S}, 1},
      {0x1796, {4, M}, 1}, {0x177a, {V, V, 4}, 1}, {0x177f, {V, V, 4}, 1}, {0x1791, {V, V, 4}, 1},
      {0x177d, {V, 4, 4}, 1}, {0x1781, {V, V, 4, 4, 4}, 1},
      {0x177b, {V, V, 4, 4}, 1}, {0x177e, {V, V, 4, 4}, 1}, {0x1782, {V, V, 4, 4}, 1},
      {0x1784, {V, V, 4, 4}, 1}, {0x1788, {V, V, 4, 4}, 1}, {0x1792, {V, V, 4, 4}, 1},
      {0x178c, {V, V, V, 4}, 1}, {0x1799, {M, V, V, 4}, 1}, {0x1794, {V, V, V, V, 4, 4}, 1},
      {0x178f, {4, 4}, 0}, {0x17a2, {4, V, 4, 4}, -1},
  };
  // All operands refer to this one buffer. It is as large as the biggest operand, a 64-byte
  // matrix, and starts zeroed because it is static.
  static u8 operand[64];
  for (const Case& c : cases) {
    const u32 valBefore = SCR_gu32_NumGlobalStack_Val;
    const u32 addrBefore = SCR_gu32_NumGlobalStack_Addr;
    // An operand takes room on both stacks: its size in bytes on the value stack and one entry on
    // the address stack.
    for (u32 bytes : c.args) {
      ASSERT_NE(SCR_PushValue(bytes), nullptr);
      ASSERT_NE(SCR_PushRef(operand), 0u);
    }
    // The handler is run directly on a stream of one rank and a closing 0. It must return node +
    // 1, since these natives have no operand words in the stream.
    u32 node[2] = {SCR_u32_GetRankID(Key(c.id)), 0};
    // An unregistered key also yields rank 0, which belongs to a real base node. The row lookup
    // tells the two apart before a wrong handler is run.
    ASSERT_NE(SCR_pst_RowOf(Key(c.id)), nullptr) << std::hex << c.id;
    EXPECT_EQ(SCR_pfn_HandlerAt(node[0])(node), node + 1) << std::hex << c.id;
    if (c.result == 1) {
      EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, valBefore) << std::hex << c.id;
      EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, addrBefore) << std::hex << c.id;
    } else {
      EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, valBefore + 4) << std::hex << c.id;
      ASSERT_EQ(SCR_gu32_NumGlobalStack_Addr, addrBefore + 1) << std::hex << c.id;
      i32 got = 7;
      std::memcpy(&got, SCR_TopRef(), 4);
      EXPECT_EQ(got, c.result) << std::hex << c.id;
      // Takes the result off again, so results do not pile up on the stacks over the cases.
      SCR_PopRef(4);
    }
  }
}

}  // namespace
