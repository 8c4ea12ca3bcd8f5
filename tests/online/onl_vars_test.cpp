// Replicated script variables without a session: the number forms, the
// element's wire form and the member vector's refusals of bad updates.
// Expected bytes are written by hand from the forms' tables.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "online/onl_vars.h"
#include "platform/netkit/netkit_dataset.h"
#include "platform/netkit/netkit_wire.h"

namespace {

using Element = Quazal::_Type_NetZZemAIVar;

// Describes count values of 4 bytes each at the given address. The address is kept, not the value,
// so the variable must outlive elements built from it, and later writes to it are seen by a
// capture.
ONL_tt_ScriptVar Var(void* at, u32 type, u32 count, u8 code, u32 flags = ONL_kVarReliable) {
  ONL_tt_ScriptVar v;
  v.pu8_Address = static_cast<u8*>(at);
  v.u32_Type = type;
  v.u32_Count = count;
  v.u32_Size = 4 * count;
  v.u32_Flags = flags;
  v.u8_Compression = code;
  return v;
}

// An element on the wire is one header byte followed by its data. For values the header is 0x80
// plus the number of data bytes.
std::vector<u8> Wire(const Element& e) {
  netkit::wire::Writer w;
  ONL_WriteAIVar(w, e);
  return w.Out();
}

// What a duplica's variable of the same description holds after the
// master's element went over the wire.
template <class T>
T Arrives(T value, u32 type, u8 code) {
  T master = value;
  // Both sides use the same type and code, because the receiver takes the form from its own
  // descriptor; the element on the wire carries just its size.
  const Element sent = ONL_BuildAIVar(Var(&master, type, 1, code));
  const std::vector<u8> bytes = Wire(sent);
  netkit::wire::Reader r(bytes.data(), bytes.size());
  Element got;
  EXPECT_TRUE(ONL_ReadAIVar(r, &got));
  // The reader must have used up the bytes exactly, or the next element in a vector would start at
  // the wrong place.
  EXPECT_EQ(r.Left(), 0u);
  // Starts at zero, so an element without data shows up as 0 in the result.
  T duplica{};
  EXPECT_TRUE(ONL_b_ApplyAIVar(got, ONL_VarDescriptorOf(Var(&duplica, type, 1, code))));
  return duplica;
}

TEST(ReplicatedVars, IntegersKeepTheirLowBitsAndArriveSignExtended) {
  struct Case {
    i32 value;
    u8 code;
    std::vector<u8> wire;
    i32 arrives;
  };
  // Codes 0, 1 and 2 send 4, 2 and 1 bytes, lowest first. 70000 is 0x11170: code 1 keeps 0x1170,
  // which is 4464. 300 is 0x12C, and code 2 keeps 0x2C, which is 44. The top bit that was kept is
  // the sign, so 0xFF 0xFF arrives as -1.
  const Case cases[] = {
      {70000, 0, {0x84, 0x70, 0x11, 0x01, 0x00}, 70000},
      {70000, 1, {0x82, 0x70, 0x11}, 4464},
      {-1, 1, {0x82, 0xFF, 0xFF}, -1},
      {300, 2, {0x81, 0x2C}, 44},
      {-100, 2, {0x81, 0x9C}, -100},
      {12345, 3, {0x80}, 0},  // no data: a wire element size of 0
  };
  for (const Case& c : cases) {
    i32 v = c.value;
    EXPECT_EQ(Wire(ONL_BuildAIVar(Var(&v, ONL_kVarTypeInteger, 1, c.code))), c.wire) << c.value << " code " << +c.code;
    EXPECT_EQ(Arrives(c.value, ONL_kVarTypeInteger, c.code), c.arrives) << c.value << " code " << +c.code;
  }
}

TEST(ReplicatedVars, FloatsInTheirThreeForms) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // The 16-bit form has no values below 2^-7, so 0.005 becomes zero.
  EXPECT_EQ(Arrives(0.005f, ONL_kVarTypeFloat, 1), 0.0f);
  EXPECT_EQ(Arrives(1.5f, ONL_kVarTypeFloat, 1), 1.5f);
  // From 256 up the value is too large for the 16-bit form and arrives as the largest finite
  // float, not as infinity.
  EXPECT_EQ(Arrives(300.0f, ONL_kVarTypeFloat, 1), 3.4028235e38f);
  // 0.5 * 127 + 127 is 190.5, rounded to 191, and decodes to 64 / 127, about 0.504. The loss is
  // part of the form.
  EXPECT_EQ(Arrives(0.5f, ONL_kVarTypeFloat, 2), (191.0f - 127.0f) / 127.0f);
  EXPECT_EQ(Arrives(0.1f, ONL_kVarTypeFloat, 0), 0.1f);
  EXPECT_TRUE(std::isnan(Arrives(nan, ONL_kVarTypeFloat, 1)));
  f32 v = nan;
  // NaN has one fixed pattern per form: 0x7FFF, sent low byte first, and 255 in the 8-bit form.
  EXPECT_EQ(Wire(ONL_BuildAIVar(Var(&v, ONL_kVarTypeFloat, 1, 1))), (std::vector<u8>{0x82, 0xFF, 0x7F}));
  EXPECT_EQ(Wire(ONL_BuildAIVar(Var(&v, ONL_kVarTypeFloat, 1, 2))), (std::vector<u8>{0x81, 0xFF}));
}

TEST(ReplicatedVars, SixteenBitFormBits) {
  const f32 inf = std::numeric_limits<f32>::infinity();
  struct Case {
    f32 value;
    u16 half;
  };
  // The form has a sign bit, 4 exponent bits with a bias of 7 and 11 mantissa bits. For 1.75 the
  // exponent is 7, giving 0x3800, and the mantissa is 0.75 * 2048 = 0x600, together 0x3E00.
  const Case encode[] = {
      {1.0f, 0x3800},          // E 7, M 0
      {-2.0f, 0xC000},         // sign, E 8
      {1.75f, 0x3E00},         // M = top 11 bits of the mantissa
      {0.001f, 0x0000},        // below 2^-7: zero
      {-0.0f, 0x8000},         // the sign stays
      {0.01171875f, 0x0400},   // 1.5 x 2^-7: E 0 is a normal number
      {255.9375f, 0x77FF},     // the largest below 2^8
      {256.0f, 0x7800},        // too large: E 15, M 0
      {-inf, 0xF800},
      {-std::numeric_limits<f32>::quiet_NaN(), 0xFFFF},
  };
  for (const Case& c : encode) EXPECT_EQ(ONL_u16_FloatToHalf(c.value), c.half) << c.value;
  // Decoding has its own table because it does not undo each encoding: 256 becomes 0x7800, which
  // reads back as the largest finite float.
  const Case decode[] = {
      {0.0f, 0x0000}, {1.0f, 0x3800}, {-2.0f, 0xC000}, {0.01171875f, 0x0400},
      {255.9375f, 0x77FF}, {3.4028235e38f, 0x7800}, {-3.4028235e38f, 0xF800},
  };
  for (const Case& c : decode) EXPECT_EQ(ONL_f32_HalfToFloat(c.half), c.value) << std::hex << c.half;
  // Checked through the sign bit, since -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(ONL_f32_HalfToFloat(0x8000)));
  // Exponent 15 with a mantissa of zero is the too-large value; with a mantissa other than zero it
  // is NaN.
  EXPECT_TRUE(std::isnan(ONL_f32_HalfToFloat(0x7801)));
}

TEST(ReplicatedVars, EightBitUnitFormBits) {
  struct Case {
    f32 value;
    u8 unit;
  };
  // The code is value * 127 + 127, rounded to the nearest and limited to 0..254, with 255 kept for
  // NaN. 0.999 gives 253.87 and so 254; -0.5 gives 63.5 and so 64.
  const Case encode[] = {{-2.0f, 0}, {-1.0f, 0}, {0.0f, 127}, {0.5f, 191}, {0.999f, 254}, {1.0f, 254}, {7.0f, 254},
                         {-0.5f, 64}, {std::numeric_limits<f32>::quiet_NaN(), 255}};
  for (const Case& c : encode) EXPECT_EQ(ONL_u8_FloatToUnit(c.value), c.unit) << c.value;
  EXPECT_EQ(ONL_f32_UnitToFloat(0), -1.0f);
  EXPECT_EQ(ONL_f32_UnitToFloat(127), 0.0f);
  EXPECT_EQ(ONL_f32_UnitToFloat(254), 1.0f);
  EXPECT_TRUE(std::isnan(ONL_f32_UnitToFloat(255)));
}

// One number of each form through a run of values: a change is reported
// exactly when the wire form changes, also when the variable returns to
// bits it held before the last change, or leaves them for others of the
// same wire form.
TEST(ReplicatedVars, OneNumberReportsOnlyWireChangesInEveryForm) {
  // Steps are written as raw bits, so integers and floats share one table and a float can be moved
  // by its lowest bit.
  auto f = [](f32 x) { return std::bit_cast<u32>(x); };
  struct Step {
    u32 bits;
    bool changed;
    std::vector<u8> wire;
  };
  struct Case {
    const char* what;
    u32 type;
    u8 code;
    std::vector<Step> steps;  // the first: the value when built
  };
  const u32 kInt = ONL_kVarTypeInteger, kFloat = ONL_kVarTypeFloat;
  // The 16-bit integer case shows why the wire form is compared: from 70001 to 70000 + 0x10000 is
  // a change, as the low half returns to 0x1170, but going on to 70000 is none, since that half
  // stays.
  const Case cases[] = {
      {"integer whole",
       kInt,
       0,
       {{5, false, {0x84, 5, 0, 0, 0}}, {6, true, {0x84, 6, 0, 0, 0}}, {5, true, {0x84, 5, 0, 0, 0}}}},
      {"integer 16 bits",
       kInt,
       1,
       {{70000, false, {0x82, 0x70, 0x11}},
        {70000 + 0x10000, false, {0x82, 0x70, 0x11}},
        {70001, true, {0x82, 0x71, 0x11}},
        {70000 + 0x10000, true, {0x82, 0x70, 0x11}},
        {70000, false, {0x82, 0x70, 0x11}}}},
      {"integer 8 bits",
       kInt,
       2,
       {{0xFFFFFFFF, false, {0x81, 0xFF}},
        {0xFF, false, {0x81, 0xFF}},
        {0, true, {0x81, 0}},
        {0xFFFFFFFF, true, {0x81, 0xFF}}}},
      {"float whole",
       kFloat,
       0,
       {{f(1.5f), false, {0x84, 0, 0, 0xC0, 0x3F}},
        {f(2.0f), true, {0x84, 0, 0, 0, 0x40}},
        {f(1.5f), true, {0x84, 0, 0, 0xC0, 0x3F}}}},
      {"float 16 bits",
       kFloat,
       1,
       {{f(1.5f), false, {0x82, 0x00, 0x3C}},
        {f(1.5f) + 1, false, {0x82, 0x00, 0x3C}},
        {f(2.0f), true, {0x82, 0x00, 0x40}},
        {f(1.5f), true, {0x82, 0x00, 0x3C}},
        {f(1.5f) + 1, false, {0x82, 0x00, 0x3C}},
        {f(1.5f), false, {0x82, 0x00, 0x3C}}}},
      {"float 8 bits",
       kFloat,
       2,
       {{f(0.5f), false, {0x81, 191}},
        {f(0.5001f), false, {0x81, 191}},
        {f(-1.0f), true, {0x81, 0}},
        {f(0.5f), true, {0x81, 191}},
        {f(std::numeric_limits<f32>::quiet_NaN()), true, {0x81, 255}}}},
  };
  for (const Case& c : cases) {
    u32 var = c.steps[0].bits;
    // Built once and used through the whole run. The element refers to var, so the assignment in
    // the loop is all it takes to present a new value.
    Element e = ONL_BuildAIVar(Var(&var, c.type, 1, c.code));
    EXPECT_EQ(Wire(e), c.steps[0].wire) << c.what;
    for (std::size_t i = 1; i < c.steps.size(); ++i) {
      var = c.steps[i].bits;
      // Asked before the capture, which takes the new value into the element; afterwards the two
      // would agree and the answer would be false.
      EXPECT_EQ(ONL_b_AIVarDiffers(e), c.steps[i].changed) << c.what << ", step " << i;
      EXPECT_EQ(ONL_b_CaptureAIVar(&e), c.steps[i].changed) << c.what << ", step " << i;
      // The wire form is compared after unchanged steps as well, so a capture that reports nothing
      // must also leave the bytes alone.
      EXPECT_EQ(Wire(e), c.steps[i].wire) << c.what << ", step " << i;
    }
  }
}

TEST(ReplicatedVars, CaptureReportsOnlyWireChanges) {
  i32 v[3] = {1, 2, 3};
  Element e = ONL_BuildAIVar(Var(v, ONL_kVarTypeInteger, 3, 1));
  // Three values of 2 bytes make 6 data bytes, hence 0x86. The array shares one header.
  EXPECT_EQ(Wire(e), (std::vector<u8>{0x86, 1, 0, 2, 0, 3, 0}));
  EXPECT_FALSE(ONL_b_CaptureAIVar(&e));
  v[1] = 2 + 0x10000;  // the same low 16 bits
  EXPECT_FALSE(ONL_b_AIVarDiffers(e));
  EXPECT_FALSE(ONL_b_CaptureAIVar(&e));
  v[2] = -3;
  EXPECT_TRUE(ONL_b_AIVarDiffers(e));
  EXPECT_TRUE(ONL_b_CaptureAIVar(&e));
  // -3 is 0xFFFFFFFD, and its low half goes out as 0xFD 0xFF. One changed value sends the whole
  // array again.
  EXPECT_EQ(Wire(e), (std::vector<u8>{0x86, 1, 0, 2, 0, 0xFD, 0xFF}));

  // Code 3 on 4-byte elements carries nothing and never changes.
  f32 f = 1.0f;
  Element none = ONL_BuildAIVar(Var(&f, ONL_kVarTypeFloat, 1, 3));
  f = 2.0f;
  EXPECT_FALSE(ONL_b_CaptureAIVar(&none));
  EXPECT_EQ(Wire(none), std::vector<u8>{0x80});
}

TEST(ReplicatedVars, AValueTooLargeForTheHeaderKeepsAnEmptyElement) {
  i32 big[40] = {};
  // The counter runs across tests, so the check below uses the difference from this starting
  // value.
  const u64 refused = ONL_u64_RefusedVars();
  Element e = ONL_BuildAIVar(Var(big, ONL_kVarTypeInteger, 40, 0));
  // The size has 7 bits, at most 127, while 40 values of 4 bytes need 160. The element is left
  // empty and not cut short.
  EXPECT_EQ(Wire(e), std::vector<u8>{0x80}) << "160 wire bytes do not fit 7 bits";
  big[0] = 9;
  EXPECT_FALSE(ONL_b_CaptureAIVar(&e));
  // A null address marks a descriptor that takes no data, so master and duplica refuse the same
  // variable.
  EXPECT_EQ(ONL_VarDescriptorOf(Var(big, ONL_kVarTypeInteger, 40, 0)).pu8_Address, nullptr) << "the duplica too";
  // One refusal for the element and one for the descriptor; the capture in between adds none.
  EXPECT_EQ(ONL_u64_RefusedVars(), refused + 2);
  // 40 elements of code 2 (40 bytes) fit.
  EXPECT_EQ(Wire(ONL_BuildAIVar(Var(big, ONL_kVarTypeInteger, 40, 2))).size(), 41u);
}

TEST(ReplicatedVars, ElementsOfOtherKindsOrSizesLeaveTheVariable) {
  i32 duplica = 7;
  Element values;  // 2 wire bytes where the descriptor wants 4
  values.m_uiWireByteSize = 2;
  values.m_Buffer = {1, 0};
  // The result is true although nothing is written: an element that does not fit the variable is
  // skipped, not treated as a broken update.
  EXPECT_TRUE(ONL_b_ApplyAIVar(values, ONL_VarDescriptorOf(Var(&duplica, ONL_kVarTypeInteger, 1, 0))));
  EXPECT_EQ(duplica, 7);
  Element list;  // an object list for a value variable
  list.m_uiKind = 1;
  EXPECT_TRUE(ONL_b_ApplyAIVar(list, ONL_VarDescriptorOf(Var(&duplica, ONL_kVarTypeInteger, 1, 0))));
  EXPECT_EQ(duplica, 7);
}

// The element reader and the member vector on bad updates.
TEST(ReplicatedVars, BadUpdatesAreRefusedWhole) {
  struct Case {
    const char* what;
    std::vector<u8> bytes;
  };
  // 0x85 promises 5 bytes and 3 follow. A first byte without the top bit, such as 0x10, starts an
  // object list, and that one ends too early.
  const Case cases[] = {
      {"a short element", {0x85, 1, 2, 3}},
      {"an element header with no byte", {}},
      {"a short object list", {0x10, 1, 2}},
  };
  for (const Case& c : cases) {
    netkit::wire::Reader r(c.bytes.data(), c.bytes.size());
    Element e;
    EXPECT_FALSE(ONL_ReadAIVar(r, &e)) << c.what;
    // The failure also stays in the reader, so code that reads on can notice it there.
    EXPECT_FALSE(r.b_Ok()) << c.what;
  }

  ONL_tt_VarDataset ds;
  std::string fault;
  // Whole: one value element of 1 byte and an object list of kind 0.
  const std::vector<u8> whole = {1, 2, 0, 0, 0, 0x81, 0x2A, 0x01, 0x00};
  // The first byte 1 announces a whole vector, then comes the element count in 4 bytes, low byte
  // first, then the elements.
  ASSERT_TRUE(ds.b_Read(whole.data(), whole.size(), 0, &fault)) << fault;
  ASSERT_EQ(ds.Vector().size(), 2u);
  EXPECT_EQ(ds.Vector()[0].m_Buffer, std::vector<u8>{0x2A});
  EXPECT_EQ(ds.Vector()[0].m_bReceived, 1);
  EXPECT_EQ(ds.Vector()[1].m_uiKind, 1);
  // A first byte of 0 announces changes: their count, then for a replace the byte 16, a 4-byte
  // index and the element. In the short element case 0x84 takes the last four bytes as its data,
  // so nothing remains to end the change.
  const Case refused[] = {
      {"more elements than bytes", {1, 0xFF, 0xFF, 0, 0, 0x80}},
      {"more changes than bytes", {0, 9, 0, 0, 0, 16, 0, 0, 0, 0, 0x80, 1, 0, 0, 0}},
      {"a replace beyond the vector", {0, 1, 0, 0, 0, 16, 2, 0, 0, 0, 0x80, 1, 0, 0, 0}},
      {"a short element in a change", {0, 1, 0, 0, 0, 16, 0, 0, 0, 0, 0x84, 1, 0, 0, 0}},
      {"bytes after the vector", {1, 1, 0, 0, 0, 0x80, 0}},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(ds.b_Read(c.bytes.data(), c.bytes.size(), 0, &fault)) << c.what;
    // The same dataset goes through the refusals one after another. A bad update must leave no
    // part of itself behind, even if the fault comes after a readable element.
    EXPECT_EQ(ds.Vector().size(), 2u) << c.what;
    EXPECT_EQ(ds.Vector()[0].m_Buffer, std::vector<u8>{0x2A}) << c.what << ": the vector stays as it was";
  }
  // A replace at index 0: a changed value.
  const std::vector<u8> change = {0, 1, 0, 0, 0, 16, 0, 0, 0, 0, 0x81, 0x2B, 1, 0, 0, 0};
  // The refusals before it do not block the dataset. This update has the same shape as the refused
  // ones, with index 0 and a complete element, and turns 0x2A into 0x2B.
  ASSERT_TRUE(ds.b_Read(change.data(), change.size(), 0, &fault)) << fault;
  EXPECT_EQ(ds.Vector()[0].m_Buffer, std::vector<u8>{0x2B});
}

}  // namespace
