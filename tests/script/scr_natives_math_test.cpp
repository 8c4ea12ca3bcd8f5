// The flag set and the scalar math natives, called through their registered
// rows (row, adapter and native together).

#include <cmath>
#include <cstring>
#include <limits>

#include "native_call.h"
#include "platform/sys/random.h"
#include "script/scr_natives.h"
#include "script_test_support.h"

using scripttest::At;
using scripttest::NativeCall;

namespace {

// The flag and math rows belong to no engine type, hence the 0.
u32 Key(u32 id) { return SCR_u32_Key(id, 0); }

// Registers the script functions anew for each test, so the calls below go through real rows. The
// short helpers give the table values their argument types before the row is called.
class ScriptNatives : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    SCR_BeginRegistration();
    SCR::RegisterFunctions();
    // A failed registration ends the set-up with a fatal failure, and the test body is then not
    // run.
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  f32 F1(u32 id, f32 x) { return NativeCall<f32>(Key(id), x); }
  f32 F2(u32 id, f32 a, f32 b) { return NativeCall<f32>(Key(id), a, b); }
  i32 I2(u32 id, i32 a, i32 b) { return NativeCall<i32>(Key(id), a, b); }
};

constexpr f32 kT = 6.2831854820251465f;  // the float nearest 2 pi
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kInf = std::numeric_limits<f32>::infinity();

// ---- Flags.

TEST_F(ScriptNatives, FlagsSetClearSwapAndTest) {
  NativeCall(Key(0x17d4), i32{9999});
  // 10000 flags need 312.5 words of 32 bits, rounded up to 313 words or 1252 bytes. Flag 9999 is
  // 312 * 32 + 15.
  EXPECT_EQ(SF_go_Flags.u32_GetSizeInBytes(), 1252u);
  EXPECT_EQ(SF_go_Flags.p_GetWords()[312], 1u << 15) << "flag 9999 is bit 15 of word 312";
  EXPECT_EQ(NativeCall<i32>(Key(0x17d7), i32{9999}), 1);
  NativeCall(Key(0x17d6), i32{77});
  EXPECT_EQ(NativeCall<i32>(Key(0x17d7), i32{77}), 1);
  NativeCall(Key(0x17d6), i32{77});
  EXPECT_EQ(NativeCall<i32>(Key(0x17d7), i32{77}), 0) << "two swaps leave the flag as it was";
  NativeCall(Key(0x17d5), i32{9999});
  EXPECT_EQ(SF_go_Flags.p_GetWords()[312], 0u);
  NativeCall(Key(0x17d4), i32{0});
  // This row judges the id alone: 0 and -1 count as null, 5 does not.
  EXPECT_EQ(NativeCall<i32>(Key(0x17d8), i32{0}), 1) << "the null test does not look at the set";
  EXPECT_EQ(NativeCall<i32>(Key(0x17d8), i32{-1}), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x17d8), i32{5}), 0);
  SF_ClearAll();
  EXPECT_EQ(SF_Test_C(0), 0);
}

TEST_F(ScriptNatives, FlagIdsOutsideTheSetAreHarmless) {
  const u32* words = SF_go_Flags.p_GetWords();
  // Word 312 covers ids 9984 to 10015, so 10000 and 10015 have storage but are no flags, while
  // 10016 is the first id past the storage. The negative ids must not turn into an index before
  // the array.
  for (i32 flag : {10000, 10015, 10016, 1 << 30, -1, -2, std::numeric_limits<i32>::min()}) {
    SF_Set_C(flag);
    SF_Swap_C(flag);
    EXPECT_EQ(SF_Test_C(flag), 0) << flag;
    SF_Reset_C(flag);
  }
  for (u32 i = 0; i < 313; ++i) EXPECT_EQ(words[i], 0u) << "word " << i;
}

TEST_F(ScriptNatives, FlagsWithoutStorageDoNothing) {
  SF_Destroy();
  SF_Set_C(3);
  EXPECT_EQ(SF_Test_C(3), 0);
  // Puts the storage back, so that the fixture is left as the set-up made it.
  SF_Create();
}

// ---- Float functions.

TEST_F(ScriptNatives, AnglesWrapIntoZeroToTwoPi) {
  struct Case {
    f32 x, wrapped;
  };
  // The wrapped range includes both ends: T itself becomes 0, but -T and -2T become T. 7 becomes
  // about 0.717.
  const Case cases[] = {{-kT, kT}, {0.0f, 0.0f}, {kT, 0.0f}, {7.0f, 7.0f - kT}, {-1.0f, kT - 1.0f}, {-2 * kT, kT}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(MTH_f32_WrapAngle(c.x), c.wrapped) << c.x;
  // The angle is wrapped as f32, then the sine is taken in f64 and rounded once. The comparison is
  // exact: the sine of T is about 1.7e-7 and not 0, because T is slightly more than 2 pi.
  EXPECT_EQ(F1(0x2008, -kT), static_cast<f32>(std::sin(static_cast<f64>(kT)))) << "sin(-2 pi) is sin of T";
  EXPECT_EQ(F1(0x2008, 7.0f), static_cast<f32>(std::sin(static_cast<f64>(static_cast<f32>(7.0 - kT)))));
  EXPECT_EQ(F1(0x2009, -kT), static_cast<f32>(std::cos(static_cast<f64>(kT))));
  EXPECT_EQ(F1(0x2007, 0.5f), static_cast<f32>(std::tan(0.5)));
}

TEST_F(ScriptNatives, FloatFunctionTable) {
  // 0x201c rounds a to a multiple of b, so 0.74 with step 0.5 gives 0.5, and step 0 gives 0.
  // 0x2026 cuts towards zero. 0x2030 is a remainder with the sign of a, and divisor 0 returns a.
  // 0x201d and 0x201e treat arguments beyond 1 as the limit. 0x200f and 0x2010 return the second
  // argument when a NaN spoils the comparison.
  struct Case {
    u32 id;
    f32 a, b, want;
  };
  const f32 pi2 = static_cast<f32>(M_PI / 2);
  // One-argument functions ignore b.
  const Case cases[] = {
      {0x201c, 2.5f, 1.0f, 2.0f},     {0x201c, 2.6f, 1.0f, 3.0f}, {0x201c, -2.6f, 1.0f, -3.0f},
      {0x201c, -2.5f, 1.0f, -2.0f},   {0x201c, 7.0f, 0.0f, 0.0f}, {0x201c, 0.74f, 0.5f, 0.5f},
      {0x2026, -2.6f, 1.0f, -2.0f},   {0x2026, 2.6f, 0.5f, 2.5f}, {0x2030, -7.0f, 3.0f, -1.0f},
      {0x2030, 7.0f, -3.0f, 1.0f},    {0x2030, 5.0f, 0.0f, 5.0f}, {0x201f, 2.0f, 0, static_cast<f32>(M_PI / 4)},
      {0x201d, -3.0f, 0, -pi2},       {0x201e, 2.0f, 0, 0.0f},    {0x200b, -0.0f, 0, 1.0f},
      {0x200b, kNaN, 0, -1.0f},       {0x200b, -2.0f, 0, -1.0f},  {0x200a, -2.0f, 0, 2.0f},
      {0x200f, 1.0f, 2.0f, 1.0f},     {0x200f, 2.0f, 1.0f, 1.0f}, {0x200f, kNaN, 1.0f, 1.0f},
      {0x2010, 1.0f, 2.0f, 2.0f},     {0x2010, 1.0f, kNaN, kNaN}, {0x2031, 1.0f, 0.0f, pi2},
      {0x2023, 2.0f, 10.0f, 1024.0f}, {0x2021, 0.0f, 0, -kInf},   {0x2020, 0.0f, 0, 1.0f},
      {0x2022, 0.0f, 0, 0.0f},        {0x200c, 9.0f, 0, 3.0f},
  };
  for (const Case& c : cases) {
    // Lists the ids whose rows take one argument. A new one-argument case needs its id here too,
    // or the row is called with two.
    const u32 one[] = {0x201f, 0x201d, 0x201e, 0x200b, 0x200a, 0x2021, 0x2020, 0x2022, 0x200c};
    const bool unary = std::find(std::begin(one), std::end(one), c.id) != std::end(one);
    const f32 got = unary ? F1(c.id, c.a) : F2(c.id, c.a, c.b);
    // NaN is unequal even to itself, so it needs its own check.
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << std::hex << c.id;
    else
      EXPECT_FLOAT_EQ(got, c.want) << std::hex << c.id << std::dec << " (" << c.a << ", " << c.b << ")";
  }
  EXPECT_TRUE(std::isnan(F1(0x200c, -1.0f)));
  EXPECT_TRUE(std::isnan(F1(0x2021, -1.0f)));
}

TEST_F(ScriptNatives, ThreeArgumentFloatFunctions) {
  // 0x2011 gives the middle value and 0x201b limits a to the range b to c. 0x200d blends a and b
  // with a weight held in 0 to 1, where NaN counts as 0. 0x1ff2 gives the place of c between a and
  // b without a limit, (7 - 2) / (6 - 2) = 1.25, but 0 when b is not above a.
  struct Case {
    u32 id;
    f32 a, b, c, want;
  };
  const Case cases[] = {
      {0x2011, 1, 2, 3, 2},    {0x2011, 3, 2, 1, 2},  {0x2011, 2, 3, 1, 2},        {0x2011, 1, 3, 2, 2},
      {0x201b, 5, 0, 4, 4},    {0x201b, -1, 0, 4, 0}, {0x201b, 2, 0, 4, 2},        {0x200d, 2, 4, -1, 2},
      {0x200d, 2, 4, kNaN, 2}, {0x200d, 2, 4, 1, 4},  {0x200d, 2, 4, 0.25f, 2.5f}, {0x1ff2, 2, 6, 7, 1.25f},
      {0x1ff2, 6, 2, 4, 0},    {0x1ff2, 2, 2, 4, 0},
  };
  for (const Case& k : cases) EXPECT_FLOAT_EQ(NativeCall<f32>(Key(k.id), k.a, k.b, k.c), k.want) << std::hex << k.id;
}

TEST_F(ScriptNatives, FloatTests) {
  // The tolerance around zero includes 0.0001 itself and applies to both signs.
  EXPECT_EQ(NativeCall<i32>(Key(0x202b), 0.0001f), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x202b), -0.00011f), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x2025), -0.5f, -0.5f), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x2025), 0.6f, 0.5f), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x202c), kInf), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x202c), kNaN), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x202c), std::numeric_limits<f32>::max()), 1);
}

// ---- Integers and random draws.

TEST_F(ScriptNatives, IntegerFunctionTable) {
  // The lowest i32 has no positive counterpart, so its absolute value stays as it is. Its
  // remainder by -1 is undefined in plain C++, and the table fixes the answer at 0, as for divisor
  // 0. Shift counts wrap at 32, so 33 shifts by 1, and right shifts fill with zeros: -1 by 28
  // gives 15.
  constexpr i32 kMin = std::numeric_limits<i32>::min();
  struct Case {
    u32 id;
    i32 a, b, want;
  };
  const Case cases[] = {
      {0x203b, -5, 0, 5}, {0x203b, kMin, 0, kMin}, {0x203e, 0, 0, 1},     {0x203e, -3, 0, -1}, {0x203c, 3, -4, -4},
      {0x203d, 3, -4, 3}, {0x203f, -7, 3, -1},     {0x203f, 7, -3, 1},    {0x203f, 7, 0, 0},   {0x203f, kMin, -1, 0},
      {0x2040, 1, 33, 2}, {0x2041, -1, 28, 15},    {0x2041, kMin, 31, 1},
  };
  for (const Case& c : cases) {
    const bool unary = c.id == 0x203b || c.id == 0x203e;
    EXPECT_EQ(unary ? NativeCall<i32>(Key(c.id), c.a) : I2(c.id, c.a, c.b), c.want) << std::hex << c.id;
  }
}

TEST_F(ScriptNatives, RandomDrawsUseTheShared15BitGenerator) {
  struct Case {
    i32 a, b, base, span;
  };
  // For b < a the draws lie above a, not between b and a.
  const Case cases[] = {{0, 3, 0, 3}, {10, 5, 10, 5}, {-4, 4, -4, 8}, {0, 100000, 0, 100000}};
  for (const Case& c : cases) {
    sys::SeedRand(7);
    // Records the raw draws and then seeds again, so that the native must consume exactly the same
    // sequence, one draw per call.
    i32 draws[64];
    for (i32& d : draws) d = sys::i32_Rand();
    sys::SeedRand(7);
    // The second bound is never reached: {-4, 4} gives -4 to 3, and {10, 5} gives 10 to 14. With
    // span 100000 the modulo changes nothing, and no result exceeds 32767.
    for (i32 d : draws) EXPECT_EQ(I2(0x203a, c.a, c.b), c.base + d % c.span) << c.a << ", " << c.b;
  }
  sys::SeedRand(3);
  const i32 next = sys::i32_Rand();
  sys::SeedRand(3);
  EXPECT_EQ(I2(0x203a, 9, 9), 9);
  // The next draw is still the first one of the seed, so the shared sequence has not moved.
  EXPECT_EQ(sys::i32_Rand(), next) << "equal bounds draw nothing";

  sys::SeedRand(11);
  for (int i = 0; i < 200; ++i) {
    const i32 r = sys::i32_Rand();
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 32767);
  }
  sys::SeedRand(11);
  i32 r = sys::i32_Rand();
  sys::SeedRand(11);
  // Dividing by 32767 lets t reach both 0 and 1, so both bounds can be returned. The rounding to
  // f32 at this point matters for the exact comparison.
  const f32 t = static_cast<f32>(r / 32767.0);
  EXPECT_EQ(F2(0x200e, 2.0f, 1.0f), static_cast<f32>(2.0 + (1.0 - 2.0) * t)) << "a > b gives values between them";
  for (int i = 0; i < 200; ++i) {
    const f32 v = F2(0x200e, -1.0f, 1.0f);
    EXPECT_GE(v, -1.0f);
    EXPECT_LE(v, 1.0f);
  }
}

// ---- Bit arrays and resets.

TEST_F(ScriptNatives, BitRangesAcrossWords) {
  struct Case {
    i32 first, last;
    u32 w0, w1, w2, w3;
  };
  // Both ends belong to the range: 3 to 5 is 8 + 16 + 32 = 0x38. For 4 to 99 the last bit is 3 *
  // 32 + 3, so word 3 gets its lowest four bits.
  const Case cases[] = {
      {3, 5, 0x38, 0, 0, 0},         {0, 31, 0xFFFFFFFF, 0, 0, 0},
      {31, 32, 0x80000000, 1, 0, 0}, {4, 99, 0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFF, 0xF},
      {64, 64, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    // The fifth word is beyond every range in the table and shows any write past the end.
    u32 bits[5] = {};
    NativeCall(Key(0x2070), At(bits, 4), c.first, c.last);
    EXPECT_EQ(bits[0], c.w0) << c.first << ".." << c.last;
    EXPECT_EQ(bits[1], c.w1) << c.first << ".." << c.last;
    EXPECT_EQ(bits[2], c.w2) << c.first << ".." << c.last;
    EXPECT_EQ(bits[3], c.w3) << c.first << ".." << c.last;
    EXPECT_EQ(bits[4], 0u);
    NativeCall(Key(0x2071), At(bits, 4), c.first, c.last);
    for (u32 w : bits) EXPECT_EQ(w, 0u) << "clearing the same range leaves nothing";
  }
  u32 bits[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  // Clears the top two bits of word 0, all of word 1 and the lowest two bits of word 2.
  NativeCall(Key(0x2071), At(bits, 4), 30, 65);
  EXPECT_EQ(bits[0], 0x3FFFFFFFu);
  EXPECT_EQ(bits[1], 0u);
  EXPECT_EQ(bits[2], 0xFFFFFFFCu);
}

TEST_F(ScriptNatives, SingleBits) {
  u32 bits[2] = {};
  // Bit 33 is bit 1 of word 1, hence the value 2.
  NativeCall(Key(0x206d), At(bits, 4), i32{33});
  EXPECT_EQ(bits[1], 2u);
  EXPECT_EQ(NativeCall<i32>(Key(0x206f), At(bits, 4), i32{33}), 1);
  // 0x206c toggles: it sets bit 0, which was clear, and clears bit 33, which was set.
  NativeCall(Key(0x206c), At(bits, 4), i32{0});
  NativeCall(Key(0x206c), At(bits, 4), i32{33});
  EXPECT_EQ(bits[0], 1u);
  EXPECT_EQ(bits[1], 0u);
  NativeCall(Key(0x206e), At(bits, 4), i32{0});
  EXPECT_EQ(bits[0], 0u);
}

TEST_F(ScriptNatives, ExpectedBitStates) {
  u32 bits[2] = {0x5, 0x1};  // bits 0, 2 and 32 set
  i32 indices[] = {0, 1, 32, 7};
  // Any state other than 0 means set, so the 5 matches bit 32.
  i32 states[] = {1, 0, 5, 1};  // index 7 is skipped below
  struct Case {
    u32 id;
    i32 count, skip, want;
  };
  // 0x2072 wants all compared bits to match, 0x2073 at least one. Index 7 is clear but expected
  // set, so four entries fail unless 7 is skipped. The skip value is a bit index, not a place in
  // the array. When nothing is left to compare, the answer is 0.
  const Case cases[] = {
      {0x2072, 3, -1, 1}, {0x2072, 4, -1, 0}, {0x2072, 4, 7, 1},  {0x2072, 0, -1, 0},
      {0x2072, 1, 0, 0},  {0x2073, 4, -1, 1}, {0x2073, 0, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NativeCall<i32>(Key(c.id), At(bits, 4), At(indices, 4), At(states, 4), c.count, c.skip), c.want)
        << std::hex << c.id << std::dec << " count " << c.count << " skip " << c.skip;
  // Each of the three states is the opposite of the real bit, so not even one matches.
  i32 wrong[] = {0, 1, 0, 0};
  EXPECT_EQ(NativeCall<i32>(Key(0x2073), At(bits, 4), At(indices, 4), At(wrong, 4), i32{3}, i32{-1}), 0);
}

TEST_F(ScriptNatives, ArrayResets) {
  u32 words[4] = {1, 2, 3, 4};
  for (u32 id : {0x2075u, 0x2076u, 0x2078u, 0x2079u}) {
    // Refilled for each id, since the previous round has left zeros behind.
    std::memcpy(words, (const u32[]){1, 2, 3, 4}, sizeof words);
    NativeCall(Key(id), At(words, 4), i32{3});
    EXPECT_EQ(words[2], 0u) << std::hex << id;
    EXPECT_EQ(words[3], 4u) << std::hex << id;
  }
  u8 bytes[4] = {1, 2, 3, 4};
  NativeCall(Key(0x2074), At(bytes, 4), i32{3});
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 4);
  // A negative count clears nothing.
  NativeCall(Key(0x2074), At(bytes, 4), i32{-5});
  EXPECT_EQ(bytes[3], 4);
  MTH_tt_Vector3 v[2] = {{1, 2, 3}, {4, 5, 6}};
  // The count is in whole vectors: 1 clears x, y and z of the first and leaves the second alone.
  NativeCall(Key(0x2077), At(v, 4), i32{1});
  EXPECT_EQ(v[0].z, 0.0f);
  EXPECT_EQ(v[1].x, 4.0f);
}

}  // namespace
