// Scalar script math: float and integer functions, random draws on the shared
// 15-bit generator, bit arrays kept in integer arrays and array clearing.
//
// Results are rounded to f32; intermediates are taken in double where the
// steps below say so. Nothing is reported: bad numbers flow through as IEEE
// results.

#include <cmath>
#include <cstring>

#include "math/math_numeric_utils.h"
#include "platform/sys/random.h"
#include "script/scr_adapter.h"
#include "script/scr_natives.h"

namespace {

// Scripts call these natives through the rows of kMathRows, which SCR_pst_MathRows hands out
// together with their count. Float functions widen to f64 where precision matters and come back
// through F, so a result is narrowed to f32 at the end. Wrapping, rounding, truncating and the
// float modulo share Trunc, which goes through a 32-bit integer and so bounds the quotients they
// can handle. The bit functions treat an i32 array as one long run of bits, addressed by Word and
// Mask, and the caller must supply an array long enough, since no index is checked. Apart from the
// random draws, nothing here keeps state between calls.
f32 F(f64 v) { return static_cast<f32>(v); }

// Truncation toward zero; infinite, NaN or out-of-range quotients give the
// most negative integer (the processor's conversion).
f64 Trunc(f64 v) { return static_cast<f64>(MTH_i32_TruncToInt(v)); }

// The float nearest 2 pi, widened.
constexpr f64 kTwoPi = static_cast<f64>(static_cast<f32>(6.283185307179586));
// The bound is inclusive in MTH_FloatNullEpsilon_C, so a value of exactly this float still counts
// as null.
constexpr f32 kEpsilon = 0.0001f;

// Clamp of the inverse trigonometric functions, tested in this order.
f64 ClampUnit(f32 x) {
  // Slight rounding overshoot such as 1.0000001 becomes 1, which keeps asin and acos inside their
  // domain. NaN fails both tests and is returned as it is, so it reaches the result.
  if (x - 1.0f >= 0.0f) return 1.0;
  if (x + 1.0f < 0.0f) return -1.0;
  return x;
}

// The shift by 5 divides by 32 and the mask keeps the remainder: bit 37 lies in word 1 at position
// 5, mask 0x20. A negative n would select a word before the array, so callers must pass n >= 0.
u32* Word(i32* bits, i32 n) { return reinterpret_cast<u32*>(bits) + (n >> 5); }
// The shift is done on an unsigned 1 so that bit 31 gives 0x80000000 without signed overflow.
u32 Mask(i32 n) { return 1u << (static_cast<u32>(n) & 31); }

// Bits first to last (first <= last) set or cleared, whole words between.
void Range(i32* bits, i32 first, i32 last, bool set) {
  const i32 wf = first >> 5;
  const i32 wl = last >> 5;
  // lo keeps the bits from first upward and hi those up to and including last. For first 30 and
  // last 70, lo is 0xC0000000 in word 0 and hi is 0x7F in word 2, with word 1 filled whole.
  const u32 lo = 0xFFFFFFFFu << (static_cast<u32>(first) & 31);
  const u32 hi = 0xFFFFFFFFu >> (31 - (static_cast<u32>(last) & 31));
  u32* w = reinterpret_cast<u32*>(bits);
  auto apply = [&](i32 index, u32 mask) { w[index] = set ? (w[index] | mask) : (w[index] & ~mask); };
  // When both ends share a word the masks must be intersected, since applying them one after the
  // other would touch the whole word. Bits 3 to 6 give 0xFFFFFFF8 & 0x7F = 0x78.
  if (wf == wl) {
    apply(wf, lo & hi);
    return;
  }
  apply(wf, lo);
  apply(wl, hi);
  // Only the words strictly between the ends are overwritten whole; the two end words were merged
  // above to keep their bits outside the range.
  for (i32 i = wf + 1; i < wl; ++i) w[i] = set ? 0xFFFFFFFFu : 0u;
}

}  // namespace

// Brings an angle in radians into one turn by subtracting whole turns: 7 gives k = 1 and about
// 0.717. The trigonometric natives call it first, so they work on a small argument.
f32 MTH_f32_WrapAngle(f32 x) {
  const f64 v = x;
  f64 k = Trunc(v / kTwoPi);
  // Truncation goes toward zero, so a negative angle needs one more turn to become positive: -1
  // gives k = 0, then -1, and the result is about 5.283. An exact negative multiple ends at a full
  // turn instead of 0.
  if (!(v >= 0.0)) k -= 1.0;
  return F(v - k * kTwoPi);
}

// Rounds the magnitude to the nearest multiple of step and puts the sign back last, so x and -x
// round alike. It expects a positive step.
f32 MTH_f32_RoundStep(f32 x, f32 step) {
  const f32 f = std::fabs(x);
  const f64 n = Trunc(static_cast<f64>(f) * (1.0 / static_cast<f64>(step)));
  f32 e = F(n * step);
  // The comparison is strict, so a tie goes toward zero: with step 5, 8 leaves 3 > 2.5 and becomes
  // 10, while 7.5 leaves exactly 2.5 and stays at 5.
  if (static_cast<f64>(f) - e > static_cast<f64>(step) * 0.5) e = F(static_cast<f64>(e) + step);
  return x >= 0.0f ? e : -e;
}

f32 MTH_FloatAbs_C(f32 x) { return std::fabs(x); }
// Zero counts as positive and gives 1, so the result is never 0; NaN fails the comparison and
// gives -1.
f32 MTH_FloatSign_C(f32 x) { return x >= 0.0f ? 1.0f : -1.0f; }
f32 MTH_FloatSqrt_C(f32 x) { return F(std::sqrt(static_cast<f64>(x))); }
// If either argument is NaN the second one is returned, so the order of arguments matters: (NaN,
// 3) gives 3 but (3, NaN) gives NaN. MTH_FloatMax_C follows the same rule.
f32 MTH_FloatMin_C(f32 a, f32 b) { return (b - a < 0.0f || std::isnan(a) || std::isnan(b)) ? b : a; }
f32 MTH_FloatMax_C(f32 a, f32 b) { return (a - b < 0.0f || std::isnan(a) || std::isnan(b)) ? b : a; }
// Picks the median by first ordering a and b, then placing c. For 1, 5, 3, b is above a but not
// below c, and a < c, so c = 3 is returned.
f32 MTH_FloatMid_C(f32 a, f32 b, f32 c) {
  if (b > a) return b < c ? b : (a < c ? c : a);
  return c < b ? b : (c < a ? c : a);
}
// The upper bound is tested first, so max wins when the bounds are crossed and x reaches it. NaN
// fails both tests and falls through to min.
f32 MTH_FloatLimit_C(f32 x, f32 min, f32 max) {
  if (x - max >= 0.0f) return max;
  if (x - min >= 0.0f) return x;
  return min;
}
f32 MTH_FloatBlend_C(f32 a, f32 b, f32 t) { return MTH_f32_FloatBlend(a, b, t); }
// Gives the position of x between min and max without clamping: for 10 to 20, 15 gives 0.5 and 25
// gives 1.5. An empty, reversed or NaN range gives 0, which also avoids the division by zero.
f32 MTH_FloatRatioGet_C(f32 min, f32 max, f32 x) {
  const f32 d = max - min;
  return d > 0.0f ? F((static_cast<f64>(x) - min) / d) : 0.0f;
}
// Scales one draw to a fraction t and interpolates from a to b, so a may be above b. A draw of
// kRandMax makes t 1 and gives b itself. A draw is consumed even when a equals b, unlike in
// MTH_IntRand_C.
f32 MTH_FloatRand_C(f32 a, f32 b) {
  const f32 t = F(sys::i32_Rand() / static_cast<f64>(sys::kRandMax));
  return F(a + (static_cast<f64>(b) - a) * t);
}
f32 MTH_FloatRound_C(f32 x, f32 step) { return MTH_f32_RoundStep(x, step); }
// Cuts to a multiple of step toward zero: 1.8 with step 0.5 gives a quotient of 3.6, then 3, and
// returns 1.5; -1.8 gives -1.5.
f32 MTH_FloatTrunc_C(f32 x, f32 step) {
  return F(static_cast<f64>(step) * Trunc(static_cast<f64>(x) * (1.0 / static_cast<f64>(step))));
}
// The quotient is truncated, so the result takes the sign of x: -7 with m = 5 gives -7 + 5 = -2,
// as the integer modulo does.
f32 MTH_FloatModulo_C(f32 x, f32 m) {
  return F(static_cast<f64>(x) - static_cast<f64>(m) * Trunc(static_cast<f64>(x) / m));
}
i32 MTH_FloatNullEpsilon_C(f32 x) { return std::fabs(x) <= kEpsilon ? 1 : 0; }
// The sign of the tolerance is ignored and the bound is inclusive; a NaN on either side gives 0.
i32 MTH_FloatNullToler_C(f32 x, f32 tol) { return std::fabs(x) <= std::fabs(tol) ? 1 : 0; }
i32 MTH_FloatIsValid_C(f32 x) {
  u32 bits = 0;
  std::memcpy(&bits, &x, 4);
  // An exponent field of all ones marks infinity or NaN in IEEE 754. Testing the bits does not
  // depend on how the compiler treats floating-point comparisons.
  return (bits & 0x7F800000u) == 0x7F800000u ? 0 : 1;
}
f32 MTH_FloatSin_C(f32 angle) { return F(std::sin(static_cast<f64>(MTH_f32_WrapAngle(angle)))); }
f32 MTH_FloatCos_C(f32 angle) { return F(std::cos(static_cast<f64>(MTH_f32_WrapAngle(angle)))); }
f32 MTH_FloatTan_C(f32 angle) { return F(std::tan(static_cast<f64>(MTH_f32_WrapAngle(angle)))); }
f32 MTH_FloatASin_C(f32 x) { return F(std::asin(ClampUnit(x))); }
f32 MTH_FloatACos_C(f32 x) { return F(std::acos(ClampUnit(x))); }
f32 MTH_FloatATan_C(f32 x) { return F(std::atan(ClampUnit(x))); }
f32 MTH_FloatATan2_C(f32 y, f32 x) { return F(std::atan2(static_cast<f64>(y), static_cast<f64>(x))); }
f32 MTH_FloatExp_C(f32 x) { return F(std::exp(static_cast<f64>(x))); }
f32 MTH_FloatLn_C(f32 x) { return F(std::log(static_cast<f64>(x))); }
f32 MTH_FloatTanH_C(f32 x) { return F(std::tanh(static_cast<f64>(x))); }
f32 MTH_FloatPow_C(f32 base, f32 exponent) { return F(std::pow(static_cast<f64>(base), static_cast<f64>(exponent))); }

// Negating in unsigned arithmetic avoids signed overflow; the most negative integer has no
// positive counterpart and comes back unchanged.
i32 MTH_IntAbs_C(i32 a) { return a < 0 ? static_cast<i32>(0u - static_cast<u32>(a)) : a; }
// As with the float version, 0 gives 1.
i32 MTH_IntSign_C(i32 a) { return a < 0 ? -1 : 1; }
i32 MTH_IntMin_C(i32 a, i32 b) { return a < b ? a : b; }
i32 MTH_IntMax_C(i32 a, i32 b) { return a > b ? a : b; }
// Division by 0 would trap, and the most negative integer divided by -1 overflows, so both
// divisors are answered with 0, which is the true remainder for -1. Otherwise the sign follows a:
// -7 and 5 give -2.
i32 MTH_IntModulo_C(i32 a, i32 b) { return b == 0 || b == -1 ? 0 : a % b; }
i32 MTH_IntRand_C(i32 a, i32 b) {
  // Equal bounds would make the span 0 and the modulo below a division by zero; no draw is
  // consumed here.
  if (a == b) return a;
  // The unsigned difference stays correct even where b - a would overflow an i32. With a = 3 and b
  // = 7 the span is 4 and the results are 3 to 6, so b itself is excluded.
  u32 span = static_cast<u32>(b) - static_cast<u32>(a);
  if (b < a) span = 0u - span;
  return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(sys::i32_Rand()) % span);
}
// The count is taken modulo 32, since shifting by 32 or more is undefined in C++: a count of 33
// shifts by 1.
i32 MTH_UIntShiftL_C(i32 value, i32 count) {
  return static_cast<i32>(static_cast<u32>(value) << (static_cast<u32>(count) & 31));
}
i32 MTH_UIntShiftR_C(i32 value, i32 count) {
  // The value is shifted as unsigned, so zeros come in from the top: -1 shifted by 28 gives 15,
  // not -1.
  return static_cast<i32>(static_cast<u32>(value) >> (static_cast<u32>(count) & 31));
}

void MTH_ArrayIntBitChange_C(i32* bits, i32 n) { *Word(bits, n) ^= Mask(n); }
void MTH_ArrayIntBitSet_C(i32* bits, i32 n) { *Word(bits, n) |= Mask(n); }
void MTH_ArrayIntBitClear_C(i32* bits, i32 n) { *Word(bits, n) &= ~Mask(n); }
i32 MTH_ArrayIntBitTest_C(i32* bits, i32 n) { return (*Word(bits, n) & Mask(n)) != 0 ? 1 : 0; }
// Both ends are included, and first must not exceed last.
void MTH_ArrayIntBitSetRange_C(i32* bits, i32 first, i32 last) { Range(bits, first, last, true); }
void MTH_ArrayIntBitClearRange_C(i32* bits, i32 first, i32 last) { Range(bits, first, last, false); }
// Gives 1 when every compared bit has its wanted state, where a non-zero entry in states means
// set. Entries whose index equals skip are passed over before the bit is read, so skip may be a
// value that is no valid index, such as -1.
i32 MTH_ArrayIntBitAnd_C(i32* bits, i32* indices, i32* states, i32 count, i32 skip) {
  bool compared = false;
  for (i32 i = 0; i < count; ++i) {
    if (indices[i] == skip) continue;
    compared = true;
    if ((MTH_ArrayIntBitTest_C(bits, indices[i]) != 0) != (states[i] != 0)) return 0;
  }
  // With a count of 0 or every entry skipped there was nothing to match, and the answer is 0
  // instead of 1.
  return compared ? 1 : 0;
}
// Gives 1 at the first compared bit that has its wanted state, which may be the cleared state; an
// empty or fully skipped list gives 0.
i32 MTH_ArrayIntBitOr_C(i32* bits, i32* indices, i32* states, i32 count, i32 skip) {
  for (i32 i = 0; i < count; ++i) {
    if (indices[i] == skip) continue;
    if ((MTH_ArrayIntBitTest_C(bits, indices[i]) != 0) == (states[i] != 0)) return 1;
  }
  return 0;
}

void MTH_ArrayReset_C(u8* array, i32 bytes) {
  // The guard keeps a negative count from turning into a huge size_t.
  if (bytes > 0) std::memset(array, 0, static_cast<size_t>(bytes));
}
// Integers, floats and references alike: n 4-byte words of zero bits.
void MTH_ArrayIntReset_C(i32* array, i32 n) {
  if (n > 0) std::memset(array, 0, static_cast<size_t>(n) * 4);
}
void MTH_ArrayFloatReset_C(f32* array, i32 n) { MTH_ArrayIntReset_C(reinterpret_cast<i32*>(array), n); }
void MTH_ArrayObjectReset_C(sys::Ptr32<OBJ>* array, i32 n) { MTH_ArrayIntReset_C(reinterpret_cast<i32*>(array), n); }
void MTH_ArrayModifierReset_C(sys::Ptr32<MDF>* array, i32 n) { MTH_ArrayIntReset_C(reinterpret_cast<i32*>(array), n); }
void MTH_ArrayVectorReset_C(MTH_tt_Vector3* array, i32 n) {
  // Here n counts whole vectors, so the size comes from the type and not from the 4-byte word of
  // the other resets.
  if (n > 0) std::memset(static_cast<void*>(array), 0, static_cast<size_t>(n) * sizeof(MTH_tt_Vector3));
}

namespace {
// clang-format off
const SCR_tt_NodeRow kMathRows[] = {
    //         id      owner receiver native                        result  arguments
    SCR_NATIVE(0x2007, 0,    None,    MTH_FloatTan_C,               F32,    F32),
    SCR_NATIVE(0x2008, 0,    None,    MTH_FloatSin_C,               F32,    F32),
    SCR_NATIVE(0x2009, 0,    None,    MTH_FloatCos_C,               F32,    F32),
    SCR_NATIVE(0x200a, 0,    None,    MTH_FloatAbs_C,               F32,    F32),
    SCR_NATIVE(0x200b, 0,    None,    MTH_FloatSign_C,              F32,    F32),
    SCR_NATIVE(0x200c, 0,    None,    MTH_FloatSqrt_C,              F32,    F32),
    SCR_NATIVE(0x200d, 0,    None,    MTH_FloatBlend_C,             F32,    F32, F32, F32),
    SCR_NATIVE(0x200e, 0,    None,    MTH_FloatRand_C,              F32,    F32, F32),
    SCR_NATIVE(0x200f, 0,    None,    MTH_FloatMin_C,               F32,    F32, F32),
    SCR_NATIVE(0x2010, 0,    None,    MTH_FloatMax_C,               F32,    F32, F32),
    SCR_NATIVE(0x2011, 0,    None,    MTH_FloatMid_C,               F32,    F32, F32, F32),
    SCR_NATIVE(0x201b, 0,    None,    MTH_FloatLimit_C,             F32,    F32, F32, F32),
    SCR_NATIVE(0x201c, 0,    None,    MTH_FloatRound_C,             F32,    F32, F32),
    SCR_NATIVE(0x201d, 0,    None,    MTH_FloatASin_C,              F32,    F32),
    SCR_NATIVE(0x201e, 0,    None,    MTH_FloatACos_C,              F32,    F32),
    SCR_NATIVE(0x201f, 0,    None,    MTH_FloatATan_C,              F32,    F32),
    SCR_NATIVE(0x2020, 0,    None,    MTH_FloatExp_C,               F32,    F32),
    SCR_NATIVE(0x2021, 0,    None,    MTH_FloatLn_C,                F32,    F32),
    SCR_NATIVE(0x2022, 0,    None,    MTH_FloatTanH_C,              F32,    F32),
    SCR_NATIVE(0x2023, 0,    None,    MTH_FloatPow_C,               F32,    F32, F32),
    SCR_NATIVE(0x2025, 0,    None,    MTH_FloatNullToler_C,         I32,    F32, F32),
    SCR_NATIVE(0x2026, 0,    None,    MTH_FloatTrunc_C,             F32,    F32, F32),
    SCR_NATIVE(0x202b, 0,    None,    MTH_FloatNullEpsilon_C,       I32,    F32),
    SCR_NATIVE(0x202c, 0,    None,    MTH_FloatIsValid_C,           I32,    F32),
    SCR_NATIVE(0x2030, 0,    None,    MTH_FloatModulo_C,            F32,    F32, F32),
    SCR_NATIVE(0x2031, 0,    None,    MTH_FloatATan2_C,             F32,    F32, F32),
    SCR_NATIVE(0x1ff2, 0,    None,    MTH_FloatRatioGet_C,          F32,    F32, F32, F32),
    SCR_NATIVE(0x203a, 0,    None,    MTH_IntRand_C,                I32,    I32, I32),
    SCR_NATIVE(0x203b, 0,    None,    MTH_IntAbs_C,                 I32,    I32),
    SCR_NATIVE(0x203c, 0,    None,    MTH_IntMin_C,                 I32,    I32, I32),
    SCR_NATIVE(0x203d, 0,    None,    MTH_IntMax_C,                 I32,    I32, I32),
    SCR_NATIVE(0x203e, 0,    None,    MTH_IntSign_C,                I32,    I32),
    SCR_NATIVE(0x203f, 0,    None,    MTH_IntModulo_C,              I32,    I32, I32),
    SCR_NATIVE(0x2040, 0,    None,    MTH_UIntShiftL_C,             I32,    I32, I32),
    SCR_NATIVE(0x2041, 0,    None,    MTH_UIntShiftR_C,             I32,    I32, I32),
    SCR_NATIVE(0x206c, 0,    None,    MTH_ArrayIntBitChange_C,      None,   Arr<i32>, I32),
    SCR_NATIVE(0x206d, 0,    None,    MTH_ArrayIntBitSet_C,         None,   Arr<i32>, I32),
    SCR_NATIVE(0x206e, 0,    None,    MTH_ArrayIntBitClear_C,       None,   Arr<i32>, I32),
    SCR_NATIVE(0x206f, 0,    None,    MTH_ArrayIntBitTest_C,        I32,    Arr<i32>, I32),
    SCR_NATIVE(0x2070, 0,    None,    MTH_ArrayIntBitSetRange_C,    None,   Arr<i32>, I32, I32),
    SCR_NATIVE(0x2071, 0,    None,    MTH_ArrayIntBitClearRange_C,  None,   Arr<i32>, I32, I32),
    SCR_NATIVE(0x2072, 0,    None,    MTH_ArrayIntBitAnd_C,         I32,    Arr<i32>, Arr<i32>, Arr<i32>, I32, I32),
    SCR_NATIVE(0x2073, 0,    None,    MTH_ArrayIntBitOr_C,          I32,    Arr<i32>, Arr<i32>, Arr<i32>, I32, I32),
    SCR_NATIVE(0x2074, 0,    None,    MTH_ArrayReset_C,             None,   Arr<u8>, I32),
    SCR_NATIVE(0x2075, 0,    None,    MTH_ArrayIntReset_C,          None,   Arr<i32>, I32),
    // The element resets clear 4-byte words alike: one adapter for the four.
    SCR_NATIVE_AS(0x2076, 0, "MTH_ArrayFloatReset_C",    None, MTH_ArrayIntReset_C, None, Arr<i32>, I32),
    SCR_NATIVE(0x2077, 0,    None,    MTH_ArrayVectorReset_C,       None,   Arr<MTH_tt_Vector3>, I32),
    SCR_NATIVE_AS(0x2078, 0, "MTH_ArrayObjectReset_C",   None, MTH_ArrayIntReset_C, None, Arr<i32>, I32),
    SCR_NATIVE_AS(0x2079, 0, "MTH_ArrayModifierReset_C", None, MTH_ArrayIntReset_C, None, Arr<i32>, I32),
};
// clang-format on
}  // namespace

// The table has static storage, so the returned pointer stays valid while the program runs; count
// must not be null, as it is written unconditionally.
const SCR_tt_NodeRow* SCR_pst_MathRows(u32* count) {
  *count = static_cast<u32>(std::size(kMathRows));
  return kMathRows;
}
