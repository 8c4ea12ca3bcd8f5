// Keyframe curves: evaluation of every key kind, looping and colours on
// curves built in code, and stored curves of every version written with the
// record writer into a bigfile and loaded through the resource loader (from
// entries and from load streams), shared by count and refused when cut short.

#include "math/stored/math_curves.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/big_test_support.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "base/memory/memory_arena.h"
#include "math/math_colors.h"
#include "math_test_support.h"
#include "records/record_writer.h"
#include "streams/stream_builder.h"

namespace {

// One key is five 32-bit words in this order. What p and q mean depends on the kind: for sine and
// square p counts extra oscillations, for Hermite p and q are the slopes at the two ends.
struct Key {
  f32 x, y, p, q;
  u32 kind;
};

// A curve over keys held by the test (for evaluation only; the record points
// into the vectors, so it is never copied).
struct CodeCurve {
  std::vector<f32> words;
  std::vector<u32> colors;
  MTH_tt_Curve curve{};

  CodeCurve(const std::vector<Key>& keys, f32 minX, f32 maxX, f32 minY, f32 maxY, u32 flags = 0,
            std::vector<u32> keyColors = {})
      : colors(std::move(keyColors)) {
    // The kind goes into the float array as raw integer bits, so kind 1 is the word 0x00000001 and
    // not 1.0f.
    for (const Key& k : keys) words.insert(words.end(), {k.x, k.y, k.p, k.q, std::bit_cast<f32>(k.kind)});
    // The count is in floats, not keys: two keys give 10. Empty vectors become null pointers, the
    // form a curve without keys or colours has.
    curve = {minX,
             maxX,
             minY,
             maxY,
             static_cast<u32>(words.size()),
             words.empty() ? nullptr : words.data(),
             flags,
             colors.empty() ? nullptr : colors.data()};
  }
  CodeCurve(const CodeCurve&) = delete;
  CodeCurve& operator=(const CodeCurve&) = delete;
  f32 Value(f32 x) const { return MTH_f32_CurveGetValue(&curve, x); }
};

// The segment runs from (0, 0) to (1, 1) and takes its kind, p and q from its first key; the
// second key has kind 0, which ends the curve.
std::vector<Key> TwoKeys(u32 kind, f32 p = 0.0f, f32 q = 0.0f) { return {{0, 0, p, q, kind}, {1, 1, 0, 0, 0}}; }

class MathCurves : public mathtest::MathTest {};

TEST_F(MathCurves, EveryKeyKindEvaluates) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    u32 flags;
    f32 x;
    f32 expected;
  };
  // The curves map x 0..10 to 0..1 and the key value 0..1 to 0..100, so quadratic at 2.5 is 0.25 *
  // 0.25 * 100 = 6.25. With one oscillation the square takes the parity of trunc(3u + 0.5): x = 3
  // gives 1, the high value, and x = 5 gives 2, the low one. Hermite slopes of 20 reach about 2.03
  // at u = 0.25 and are cut to 1.
  const std::vector<Case> cases = {
      {"linear inside", TwoKeys(MTH_kCurveKeyLinear), 0, 2.5f, 25.0f},
      {"linear below the range", TwoKeys(MTH_kCurveKeyLinear), 0, -5.0f, 0.0f},
      {"linear above the range", TwoKeys(MTH_kCurveKeyLinear), 0, 15.0f, 100.0f},
      {"looping past the end", TwoKeys(MTH_kCurveKeyLinear), MTH_kCurveLoop, 15.0f, 50.0f},
      {"looping at 2 wraps to 0", TwoKeys(MTH_kCurveKeyLinear), MTH_kCurveLoop, 20.0f, 0.0f},
      {"looping at 1 stays 1", TwoKeys(MTH_kCurveKeyLinear), MTH_kCurveLoop, 10.0f, 100.0f},
      {"looping does not wrap below 0", TwoKeys(MTH_kCurveKeyLinear), MTH_kCurveLoop, -5.0f, 0.0f},
      {"quadratic eases in", TwoKeys(MTH_kCurveKeyQuadratic), 0, 2.5f, 6.25f},
      {"square before its step", TwoKeys(MTH_kCurveKeySquare), 0, 4.9f, 0.0f},
      {"square from its step", TwoKeys(MTH_kCurveKeySquare), 0, 5.0f, 100.0f},
      {"square with one oscillation: third half period", TwoKeys(MTH_kCurveKeySquare, 1.0f), 0, 5.0f, 0.0f},
      {"square with one oscillation: second half period", TwoKeys(MTH_kCurveKeySquare, 1.0f), 0, 3.0f, 100.0f},
      {"sine half way", TwoKeys(MTH_kCurveKeySine), 0, 5.0f, 50.0f},
      {"sine starts at y0", TwoKeys(MTH_kCurveKeySine), 0, 0.0f, 0.0f},
      {"sine ends at y1", TwoKeys(MTH_kCurveKeySine), 0, 10.0f, 100.0f},
      {"sine with one oscillation peaks at a third", TwoKeys(MTH_kCurveKeySine, 1.0f), 0, 10.0f / 3.0f, 100.0f},
      {"Hermite with flat ends is a smooth step", TwoKeys(MTH_kCurveKeyHermite), 0, 5.0f, 50.0f},
      {"Hermite overshoot is clamped", TwoKeys(MTH_kCurveKeyHermite, 20.0f, 20.0f), 0, 2.5f, 100.0f},
      {"Hermite undershoot is clamped", TwoKeys(MTH_kCurveKeyHermite, -20.0f, -20.0f), 0, 2.5f, 0.0f},
      {"an unknown kind is constant", TwoKeys(9), 0, 7.0f, 0.0f},
      {"only the low 16 bits of the kind count", TwoKeys(0x10001), 0, 2.5f, 25.0f},
      {"a first key of kind 0 gives min y", TwoKeys(MTH_kCurveKeyLast), 0, 5.0f, 0.0f},
      {"below the first key gives 0, not its y", {{0.5f, 0.8f, 0, 0, 1}, {1, 1, 0, 0, 0}}, 0, 2.5f, 0.0f},
      {"a NaN input counts as the end", TwoKeys(MTH_kCurveKeyLinear), 0, std::numeric_limits<f32>::quiet_NaN(), 100.0f},
      {"three keys, second segment", {{0, 0, 0, 0, 1}, {0.5f, 0.2f, 0, 0, 1}, {1, 1, 0, 0, 0}}, 0, 7.5f, 60.0f},
  };
  for (const Case& c : cases) {
    const CodeCurve curve(c.keys, 0.0f, 10.0f, 0.0f, 100.0f, c.flags);
    // 1e-3: the sine comes from the 1024-entry table.
    EXPECT_NEAR(curve.Value(c.x), c.expected, 1e-3) << c.name;
  }
  // The output range is applied to the keys' normalised value.
  const CodeCurve shifted(TwoKeys(MTH_kCurveKeyLast), 0.0f, 10.0f, -3.0f, 7.0f);
  EXPECT_EQ(shifted.Value(5.0f), -3.0f);
}

TEST_F(MathCurves, KeyEvaluationMatchesTheSegmentFormulas) {
  // Random curves of every kind against the formulas, evaluated here in
  // double.
  std::mt19937 random(7);
  std::uniform_real_distribution<f32> unit(0.0f, 1.0f);
  for (int round = 0; round < 200; ++round) {
    // Kinds 1 to 5 come round in turn, 40 rounds each.
    const u32 kind = 1 + round % 5;
    // x0 stays at or below 0.4 and x1 starts at 0.6, so the segment is never narrower than about
    // 0.2 and the division by its width stays well conditioned.
    const f32 x0 = unit(random) * 0.4f, x1 = 0.6f + unit(random) * 0.4f;
    // p is floored to a whole number because sine and square count oscillations with it; Hermite
    // takes the same p and q as slopes.
    const f32 y0 = unit(random), y1 = unit(random), p = std::floor(unit(random) * 3), q = unit(random) * 2 - 1;
    const std::vector<Key> keys = {{x0, y0, p, q, kind}, {x1, y1, 0, 0, 0}};
    const CodeCurve curve(keys, 0.0f, 1.0f, 0.0f, 1.0f);
    for (int s = 0; s <= 10; ++s) {
      const f32 t = x0 + (x1 - x0) * static_cast<f32>(s) / 10.0f;
      // u is one f32 value; the rest in double.
      const f64 u = static_cast<f32>((static_cast<f64>(t) - x0) / (static_cast<f64>(x1) - x0));
      f64 expected = 0;
      switch (kind) {
        case 1:
          expected = y0 + (y1 - static_cast<f64>(y0)) * u;
          break;
        case 2:
          expected = y0 + (y1 - static_cast<f64>(y0)) * u * u;
          break;
        case 3:
          // 2p + 1 half periods is an odd number, so the curve starts at y0 and ends at y1
          // whatever p is.
          expected = y0 + (y1 - static_cast<f64>(y0)) * (0.5 - 0.5 * std::cos(u * (2 * p + 1) * M_PI));
          break;
        case 4:
          // The sum is truncated first and then tested for oddness: odd half periods give y1, even
          // ones y0.
          expected = static_cast<i32>(u * (2 * p + 1) + 0.5) & 1 ? y1 : y0;
          break;
        case 5: {
          // Slopes are per unit of x, while the Hermite basis works in u, so each is multiplied by
          // the width of the segment.
          const f64 m0 = p * (x1 - static_cast<f64>(x0)), m1 = q * (x1 - static_cast<f64>(x0));
          const f64 u2 = u * u, u3 = u2 * u;
          expected = (2 * u3 - 3 * u2 + 1) * y0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * y1 + (u3 - u2) * m1;
          break;
        }
      }
      // Hermite segments can leave 0..1 between their keys, and the evaluated value is clamped
      // there.
      expected = std::clamp(expected, 0.0, 1.0);
      // The sine comes from the 1024-entry table; the square's step may fall
      // on either side of a sample that lands on it.
      const f64 tolerance = kind == 3 ? 4e-3 * std::fabs(y1 - y0) + 1e-6 : 1e-5;
      // Samples at or just past a step are skipped, since the last bit of u decides their side.
      // With p = 0 the middle sample has u = 0.5, giving 1.0 and a fraction of 0.
      if (kind == 4 && std::fabs(std::fmod(u * (2 * p + 1) + 0.5, 1.0)) < 1e-4) continue;
      EXPECT_NEAR(MTH_f32_CurveEvalKeys(10, curve.words.data(), t), expected, tolerance)
          << "kind " << kind << " round " << round << " t " << t;
    }
  }
}

TEST_F(MathCurves, EveryKindTakesUAsOneF32Value) {
  // Worked by hand, bit for bit: u = dt / (x1 - x0) rounded to f32 once, dt
  // and the offset in double, the sine from the table. Where a segment would
  // read u in double the quadratic gives 0x3E76555D and the square y1.
  struct Case {
    // The input and the result are given as bit patterns so that no decimal rounding gets in. For
    // the linear case 0x3E9DB22D is about 0.308, so u is about 0.26 and the result 0.2 + 0.6 *
    // 0.26 = 0.356.
    const char* name;
    u32 kind;
    f32 p, q, x0, x1, y0, y1;
    u32 t, expected;
  } cases[] = {
      {"linear uses dt", MTH_kCurveKeyLinear, 0, 0, 0.1f, 0.9f, 0.2f, 0.8f, 0x3E9DB22D, 0x3EB645A2},
      {"quadratic", MTH_kCurveKeyQuadratic, 0, 0, 0.1f, 0.9f, 0.2f, 0.8f, 0x3E9DB22D, 0x3E76555C},
      // u = 0.3: a = f32(0.3 pi + 3 pi / 2) = 0x40B4F4AB, table entry 922
      // = 0xBF15F6D5 (-0.5857976), so (0.5 s + 0.5) = 0.2071012.
      {"sine from the table", MTH_kCurveKeySine, 0, 0, 0.0f, 1.0f, 0.0f, 1.0f, 0x3E99999A, 0x3E541256},
      // u lies just below 5/6 in double and rounds up to it: trunc(3 u +
      // 0.5) = 3 is odd in double, 2 with the f32 u.
      {"square", MTH_kCurveKeySquare, 1, 0, 0.1f, 0.9f, 0.2f, 0.8f, 0x3F444444, 0x3E4CCCCD},
      {"Hermite", MTH_kCurveKeyHermite, 0.5f, -1, 0.1f, 0.9f, 0.2f, 0.8f, 0x3E9DB22D, 0x3ECB8CC6},
  };
  for (const Case& c : cases) {
    const std::vector<Key> keys = {{c.x0, c.y0, c.p, c.q, c.kind}, {c.x1, c.y1, 0, 0, 0}};
    const CodeCurve curve(keys, 0.0f, 1.0f, 0.0f, 1.0f);
    const f32 got = MTH_f32_CurveEvalKeys(10, curve.words.data(), std::bit_cast<f32>(c.t));
    // Comparing bits makes a difference in the last place fail, which is the size of error that
    // reading u in double causes here.
    EXPECT_EQ(std::bit_cast<u32>(got), c.expected) << c.name << " gives " << got;
  }
}

TEST_F(MathCurves, TheScanNeverPassesTheKeyArray) {
  // No key of kind 0: the last whole key ends the curve. The keys sit in a
  // vector of exactly their size, so a read past them is reported.
  const std::vector<f32> keys = {0, 0, 0, 0, std::bit_cast<f32>(1u), 0.5f, 0.5f, 0, 0, std::bit_cast<f32>(1u)};
  EXPECT_EQ(MTH_f32_CurveEvalKeys(10, keys.data(), 0.25f), 0.25f);
  // x = 1 lies past the last key at 0.5. The result is not held at that key's y of 0.5: the line
  // goes on to u = 2, which gives 1.0.
  EXPECT_EQ(MTH_f32_CurveEvalKeys(10, keys.data(), 1.0f), 1.0f);
  // A count below one key, or null keys, evaluates to 0.
  EXPECT_EQ(MTH_f32_CurveEvalKeys(4, keys.data(), 0.5f), 0.0f);
  EXPECT_EQ(MTH_f32_CurveEvalKeys(10, nullptr, 0.5f), 0.0f);
  // Flat ends: half way between y 0 and 0.5 at u = 1/2.
  EXPECT_EQ(MTH_f32_CurveHermiteSegment(0.5f, keys.data()), 0.25f);
}

TEST_F(MathCurves, ColourCurvesBlendTheColoursAroundTheValue) {
  constexpr u32 kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
  const std::vector<Key> keys = {{0, 0, 0, 0, 1}, {0.5f, 0.5f, 0, 0, 1}, {1, 1, 0, 0, 0}};
  // There is one colour per key, in key order.
  const CodeCurve curve(keys, 0.0f, 1.0f, 0.0f, 1.0f, MTH_kCurveColor, {kRed, kGreen, kBlue});
  EXPECT_EQ(MTH_u32_CurveGetColor(&curve.curve, 0.0f), kRed);
  EXPECT_EQ(MTH_u32_CurveGetColor(&curve.curve, 0.5f), kGreen);
  // The value 0.75 lies half way between the y of the second and third keys, hence their colours
  // at factor 0.5.
  EXPECT_EQ(MTH_u32_CurveGetColor(&curve.curve, 0.75f), COLOR_u32_Blend(kGreen, kBlue, 0.5f));
  EXPECT_EQ(MTH_u32_CurveGetColor(&curve.curve, 1.0f), kBlue);
  EXPECT_EQ(MTH_u32_CurveGetColor(&curve.curve, 0.25f), COLOR_u32_Blend(kRed, kGreen, 0.5f));

  // Without the colour flag: 0.
  CodeCurve plain(keys, 0.0f, 1.0f, 0.0f, 1.0f, 0, {kRed, kGreen, kBlue});
  // The colour array is present here, so it is the flag alone that decides.
  EXPECT_EQ(MTH_u32_CurveGetColor(&plain.curve, 0.5f), 0u);
  // One key: its only colour answers (the colours are exactly one long).
  const CodeCurve single({{0, 0.5f, 0, 0, 0}}, 0.0f, 1.0f, 0.0f, 1.0f, MTH_kCurveColor, {kGreen});
  EXPECT_EQ(MTH_u32_CurveGetColor(&single.curve, 0.7f), kGreen);
}

TEST_F(MathCurves, ScriptAdaptersAnswerForNullCurves) {
  const CodeCurve curve({{0, 0.25f, 0, 0, 1}, {1, 1, 0, 0, 0}}, 2.0f, 4.0f, 10.0f, 20.0f);
  // A null curve must give 0 rather than be read.
  EXPECT_EQ(MTH_FloatCurve_C(nullptr, 1.0f), 0.0f);
  EXPECT_EQ(MTH_ColorCurve_C(nullptr, 1.0f), 0u);
  EXPECT_EQ(MTH_FloatCurveMinXGet_C(&curve.curve), 2.0f);
  EXPECT_EQ(MTH_FloatCurveMaxYGet_C(&curve.curve), 20.0f);
  EXPECT_EQ(MTH_FloatCurveMaxXGet_C(nullptr), 0.0f);
  MTH_tt_Vector3 point;
  // Points come back in curve units, not in the keys' 0..1: key 1 gives 2 + 1 * (4 - 2) = 4 for x.
  // Key 0 below has y 0.25, which becomes 10 + 0.25 * 10 = 12.5.
  MTH_FloatCurvePointGet_C(&curve.curve, 1, &point);
  EXPECT_EQ(point.x, 4.0f);
  EXPECT_EQ(point.y, 20.0f);
  MTH_FloatCurvePointGet_C(&curve.curve, 0, &point);
  EXPECT_EQ(point.y, 12.5f);
  // Index 2 is one past the last key. The far negative index would overflow i32 if it were
  // multiplied by the five words of a key before being checked.
  for (i32 outside : {2, -1, -0x7FFFFFFF}) {
    MTH_FloatCurvePointGet_C(&curve.curve, outside, &point);
    EXPECT_EQ(point.x, 0.0f);
    EXPECT_EQ(point.y, 0.0f);
  }
}

// ---------------------------------------------------------------------------
// Stored curves
// ---------------------------------------------------------------------------

struct StoredCurve {
  // The range is stored as min x, min y, max x, max y, while the loaded record and CodeCurve take
  // both x limits first. Mixing up the two orders swaps max x and min y.
  u32 version;
  f32 minX, minY, maxX, maxY;
  u32 flags;
  std::vector<Key> keys;
  std::vector<u32> colors;
};

// The stored form of a variant (0: the entry form).
std::vector<uint8_t> Store(const StoredCurve& c, u32 variant = 0) {
  rec::Writer w(variant);
  w.U32(c.version).F32(c.minX).F32(c.minY).F32(c.maxX).F32(c.maxY);
  // The stored count is in floats, five per key, so the six shared keys store 30.
  w.U32(static_cast<u32>(c.keys.size() * 5));
  // The layout grows with the version: two extra words from 1, integer kinds from 2, flags from 3
  // and colours from 4. The extra words have no place in the loaded curve, and a reader that
  // mishandled them would shift the keys after them.
  if (c.version > 2) w.U32(c.flags);
  if (c.version > 0) w.U32(0xDEADBEEF, rec::kModeNotIn23).U32(0x12345678, rec::kModeNotIn23);
  for (const Key& k : c.keys) {
    w.F32(k.x).F32(k.y).F32(k.p).F32(k.q);
    if (c.version < 2)
      w.F32(static_cast<f32>(k.kind));
    else
      w.U32(k.kind);
  }
  // Colours follow the keys without a count of their own, so the reader has to derive it from the
  // key count; the list must hold one colour per key.
  if (c.version > 3 && !c.keys.empty() && (c.flags & MTH_kCurveColor)) w.U32Array(c.colors);
  return w.take();
}

// The five segments use each kind from 1 to 5 once, and the last key has kind 0.
const std::vector<Key> kKeys = {{0, 0.1f, 0, 0, 1},    {0.25f, 0.9f, 1, 0, 3}, {0.5f, 0.3f, 0.5f, -2, 5},
                                {0.7f, 0.6f, 1, 0, 4}, {0.8f, 0.2f, 0, 0, 2},  {1, 1, 0, 0, 0}};
const std::vector<u32> kColors = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80808080, 0xFFFFFFFF, 0x00000000};

// One stored curve per version, keyed 0x500 + version.
std::vector<StoredCurve> EveryVersion() {
  std::vector<StoredCurve> curves;
  // Min y is 5 and max y is -5, so the output range runs downwards, and a loader that sorted or
  // swapped the limits would be caught.
  for (u32 version = 0; version <= 5; ++version)
    curves.push_back({version, -1.0f, 5.0f, 3.0f, -5.0f, MTH_kCurveLoop | MTH_kCurveColor, kKeys, kColors});
  return curves;
}

// What each version loads to, built in code.
CodeCurve Expected(const StoredCurve& c) {
  // Versions below 3 store no flags and load with 0, so they neither loop nor answer with colours.
  const u32 flags = c.version > 2 ? c.flags : 0;
  // The curve is built directly in the caller's object. This matters because CodeCurve cannot be
  // copied and its record points into its own vectors.
  return CodeCurve(c.keys, c.minX, c.maxX, c.minY, c.maxY, flags,
                   c.version > 3 && (flags & MTH_kCurveColor) ? c.colors : std::vector<u32>{});
}

void ExpectSameCurve(const MTH_tt_Curve* loaded, const CodeCurve& expected) {
  // An ASSERT here leaves just this helper; it keeps a null curve from being read, but the calling
  // test goes on.
  ASSERT_NE(loaded, nullptr);
  const MTH_tt_Curve& e = expected.curve;
  EXPECT_EQ(loaded->f32_MinX, e.f32_MinX);
  EXPECT_EQ(loaded->f32_MaxX, e.f32_MaxX);
  EXPECT_EQ(loaded->f32_MinY, e.f32_MinY);
  EXPECT_EQ(loaded->f32_MaxY, e.f32_MaxY);
  EXPECT_EQ(loaded->u32_Flags, e.u32_Flags);
  ASSERT_EQ(loaded->u32_KeyFloatCount, e.u32_KeyFloatCount);
  // Words are compared as bits because every fifth one is an integer kind, not a float.
  for (u32 i = 0; i < e.u32_KeyFloatCount; ++i)
    EXPECT_EQ(std::bit_cast<u32>(loaded->pf32_Keys[i]), std::bit_cast<u32>(e.pf32_Keys[i])) << "word " << i;
  ASSERT_EQ(loaded->pu32_Colors != nullptr, e.pu32_Colors != nullptr);
  for (u32 i = 0; e.pu32_Colors && i < e.u32_KeyFloatCount / 5; ++i)
    EXPECT_EQ(loaded->pu32_Colors[i], e.pu32_Colors[i]);
  // The samples go past both ends of the x range -1..3, so holding at the ends and looping are
  // compared too.
  for (f32 x = -2.0f; x <= 8.0f; x += 0.37f) {
    EXPECT_EQ(MTH_f32_CurveGetValue(loaded, x), expected.Value(x)) << x;
    EXPECT_EQ(MTH_u32_CurveGetColor(loaded, x), MTH_u32_CurveGetColor(&e, x)) << x;
  }
}

class MathCurveLoading : public mathtest::MathTest {
 protected:
  void SetUp() override {
    MathTest::SetUp();
    // The loader must be up before any reference is queued. The failure mark is global, so it is
    // cleared here and again after the test.
    ASSERT_EQ(LOA_b_Init(), 1u);
    LOA_ClearReadFailed();
  }
  void TearDown() override {
    // A test stopped by an ASSERT can leave a stream open and the variant set. Both are global, so
    // they are reset before the loader is taken down.
    LOA_EndStream(nullptr);
    LOA_gu32_StreamVariant = 0;
    LOA_Reset();
    LOA_Destroy();
    LOA_ClearReadFailed();
  }
  std::string Write(const std::string& name, std::vector<bfw::Entry> entries) {
    bfw::Writer writer;
    for (bfw::Entry& e : entries) EXPECT_TRUE(writer.Add(std::move(e)));
    const std::string path = m_Folder.File(name);
    bigtest::WriteOrFail(writer, path);
    return path;
  }
  // Queues one reference per key and resolves them.
  std::vector<MTH_tt_Curve*> Load(BIG* big, const std::vector<u32>& keys) {
    // The vector gets its full size first: the loader keeps the address of each element until it
    // resolves the references, and growing the vector would move them.
    std::vector<MTH_tt_Curve*> curves(keys.size(), nullptr);
    for (size_t i = 0; i < keys.size(); ++i) LOA_MakeFileRef(keys[i], &curves[i], MTH_p_Callback_LoadCurve, 0, 0);
    LOA_Resolve(big, 0);
    return curves;
  }
  bigtest::TempFolder m_Folder;
  bigtest::GlobalStateGuard m_Guard;
};

constexpr u32 kCurveKey = 0x500;

TEST_F(MathCurveLoading, EveryVersionLoadsFromItsEntryAsBuiltInCode) {
  std::vector<bfw::Entry> entries;
  std::vector<u32> keys;
  const std::vector<StoredCurve> curves = EveryVersion();
  for (const StoredCurve& c : curves) {
    // Odd versions are stored compressed and even ones plain, so both entry forms are read.
    keys.push_back(kCurveKey + c.version);
    entries.push_back(bigtest::MakeEntry("curve" + std::to_string(c.version), keys.back(), Store(c),
                                         c.version % 2 ? bfw::Form::Lzo : bfw::Form::Plain));
  }
  // A curve without keys.
  entries.push_back(bigtest::MakeEntry("empty", 0x600, Store({4, 0, 0, 1, 1, MTH_kCurveColor, {}, {}})));
  keys.push_back(0x600);
  bigtest::OpenBig big(Write("curves.bf", std::move(entries)));
  ASSERT_TRUE(big.Opened());
  const std::vector<MTH_tt_Curve*> loaded = Load(big.get(), keys);
  EXPECT_FALSE(LOA_b_ReadFailed());
  // The loop runs over the stored versions; the curve without keys comes last in loaded and is
  // checked on its own below.
  for (size_t i = 0; i < curves.size(); ++i) {
    SCOPED_TRACE(curves[i].version);
    ExpectSameCurve(loaded[i], Expected(curves[i]));
    // Versions 0 and 1 store f32 kinds and load integer kinds.
    EXPECT_EQ(std::bit_cast<u32>(loaded[i]->pf32_Keys[4]), 1u);
  }
  ASSERT_NE(loaded.back(), nullptr);
  // The colour flag is set but there are no keys, so neither block exists and evaluation gives 0.
  EXPECT_EQ(loaded.back()->pf32_Keys, nullptr);
  EXPECT_EQ(loaded.back()->pu32_Colors, nullptr);
  EXPECT_EQ(MTH_f32_CurveGetValue(loaded.back(), 0.5f), 0.0f);
  for (MTH_tt_Curve* c : loaded) MTH_CurveRelease(c);
}

TEST_F(MathCurveLoading, AColourCurveShorterThanOneKeyHasAnEmptyColourBlock) {
  // Version 4, colour flag, 1 to 4 key floats: no whole key, so no colour.
  for (u32 count = 1; count <= 4; ++count) {
    rec::Writer w(0);
    // The last two zeros are the extra words that come before the keys from version 1 on.
    w.U32(4).F32(0).F32(0).F32(1).F32(1).U32(count).U32(MTH_kCurveColor).U32(0).U32(0);
    for (u32 i = 0; i < count; ++i) w.F32(0.25f * static_cast<f32>(i));
    std::vector<uint8_t> bytes = w.take();
    char* cursor = reinterpret_cast<char*>(bytes.data());
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    MTH_tt_Curve* curve = MTH_pt_CurveLoadFromBuffer(&cursor);
    ASSERT_NE(curve, nullptr) << count;
    EXPECT_FALSE(LOA_b_ReadFailed());
    // The cursor must stop right at the end of the data: count / 5 is 0, so no colour may be read
    // after the floats.
    EXPECT_EQ(cursor, reinterpret_cast<char*>(bytes.data() + bytes.size()));
    EXPECT_EQ(curve->u32_KeyFloatCount, count);
    // The floats are kept even though they do not make up a whole key.
    EXPECT_EQ(curve->pf32_Keys[count - 1], 0.25f * static_cast<f32>(count - 1));
    EXPECT_EQ(curve->pu32_Colors, nullptr);
    EXPECT_EQ(MTH_u32_CurveGetColor(curve, 0.5f), 0u);
    MTH_CurveFree(curve);
  }
}

TEST_F(MathCurveLoading, OldVersionsConvertKindsUpToTheFirstLastKey) {
  // Version 1: the conversion stops after the first kind that truncates to 0
  // (0.7 here); what follows keeps its stored bits.
  StoredCurve c{1, 0, 0, 1, 1, 0, {{0, 0, 0, 0, 1}, {0.5f, 1, 0, 0, 2}, {1, 1, 0, 0, 0}}, {}};
  std::vector<uint8_t> bytes = Store(c);
  // Version 1 has no colours, so its last four bytes are the third key's kind; the second key's
  // kind lies one key, 5 * 4 = 20 bytes, before it.
  const size_t thirdKind = bytes.size() - 4, secondKind = thirdKind - 20;
  const f32 fraction = 0.7f, two = 2.0f;
  // The bytes are patched afterwards because a Key holds its kind as an integer and Store cannot
  // write a fraction.
  std::memcpy(&bytes[secondKind], &fraction, 4);
  std::memcpy(&bytes[thirdKind], &two, 4);
  char* cursor = reinterpret_cast<char*>(bytes.data());
  LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
  MTH_tt_Curve* curve = MTH_pt_CurveLoadFromBuffer(&cursor);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(cursor, reinterpret_cast<char*>(bytes.data() + bytes.size()));
  EXPECT_EQ(std::bit_cast<u32>(curve->pf32_Keys[4]), 1u);
  EXPECT_EQ(std::bit_cast<u32>(curve->pf32_Keys[9]), 0u);
  // The word still reads as the float 2.0, so it was not turned into the integer 2 like the kinds
  // before it.
  EXPECT_EQ(curve->pf32_Keys[14], 2.0f);
  MTH_CurveFree(curve);
}

TEST_F(MathCurveLoading, EveryVersionLoadsFromLoadStreamsOfEveryVariant) {
  constexpr u32 kSet = 0x700;
  const std::vector<StoredCurve> curves = EveryVersion();
  std::vector<bfw::Entry> entries;
  std::vector<u32> keys;
  for (const StoredCurve& c : curves) keys.push_back(kCurveKey + c.version);
  for (u32 variant = 1; variant <= 3; ++variant) {
    lsb::StreamWriter stream(variant);
    // Each record: the entry's data size, then the curve in the variant's form.
    for (const StoredCurve& c : curves) {
      const size_t body = stream.BeginReference(kCurveKey + c.version);
      // The size given first is that of the entry form, while the bytes that follow are in the
      // variant's form, so the two lengths need not agree.
      stream.WholeData(static_cast<u32>(Store(c).size())).Fields().Bytes(Store(c, variant));
      stream.EndReference(body);
    }
    entries.push_back(lsb::StreamEntry(kSet, variant, LOA_kStreamWorldList, stream.bytes(), variant == 2));
  }
  bigtest::OpenBig big(Write("streams.bf", std::move(entries)));
  ASSERT_TRUE(big.Opened());
  for (u32 variant = 1; variant <= 3; ++variant) {
    SCOPED_TRACE(variant);
    // The variant is set before the stream is opened, as the stream entries are made per variant
    // under the same set key.
    LOA_gu32_StreamVariant = variant;
    LOA_h_BeginStream(big.get(), kSet, LOA_kStreamWorldList);
    ASSERT_TRUE(LOA_b_IsStreaming());
    const std::vector<MTH_tt_Curve*> loaded = Load(big.get(), keys);
    EXPECT_FALSE(LOA_b_ReadFailed());
    LOA_EndStream(big.get());
    LOA_gu32_StreamVariant = 0;
    // The stream is already closed here, so the loaded curves must own their data and not point
    // into it.
    for (size_t i = 0; i < curves.size(); ++i) ExpectSameCurve(loaded[i], Expected(curves[i]));
    // The next variant loads the same keys, so these curves are released first and cannot stand in
    // for the new ones.
    for (MTH_tt_Curve* c : loaded) MTH_CurveRelease(c);
  }
}

TEST_F(MathCurveLoading, ACurveReferencedTwiceLoadsOnceAndGoesWithItsLastOwner) {
  // Version 4 is the first to store colours, so each part of a curve is present.
  const StoredCurve c = EveryVersion()[4];
  bigtest::OpenBig big(Write("shared.bf", {bigtest::MakeEntry("curve", kCurveKey, Store(c))}));
  const std::vector<MTH_tt_Curve*> loaded = Load(big.get(), {kCurveKey, kCurveKey});
  ASSERT_NE(loaded[0], nullptr);
  // Two references to one key share a single curve, and each holds one count on it.
  EXPECT_EQ(loaded[0], loaded[1]);
  EXPECT_EQ(LOA_u32_GetRefCount(loaded[0]), 2u);
  MTH_CurveRelease(loaded[0]);
  EXPECT_EQ(LOA_u32_GetRefCount(loaded[1]), 1u);
  EXPECT_NE(MEM_gpo_Main->u32_BlockSizeOf(loaded[1]), 0u);  // still alive
  ExpectSameCurve(loaded[1], Expected(c));
  MTH_CurveRelease(loaded[1]);
  // The pointer is now just an address to look up; the curve behind it must not be read any more.
  EXPECT_EQ(LOA_u32_GetRefCount(loaded[1]), 0u);
  EXPECT_EQ(MEM_gpo_Main->u32_BlockSizeOf(loaded[1]), 0u);  // freed
  MTH_CurveRelease(nullptr);
}

TEST_F(MathCurveLoading, TruncatedCurvesAreRefused) {
  const StoredCurve c = EveryVersion()[4];
  const std::vector<uint8_t> whole = Store(c);
  std::vector<bfw::Entry> entries;
  std::vector<u32> keys;
  // The cuts take 1, 4, 7 and so on bytes off the end, reaching the colours, the keys and finally
  // the header. Each cut entry gets its own key.
  for (size_t cut = 1; cut < whole.size(); cut += 3) {
    keys.push_back(0x1000 + static_cast<u32>(cut));
    entries.push_back(bigtest::MakeEntry("cut" + std::to_string(cut), keys.back(),
                                         std::vector<uint8_t>(whole.begin(), whole.end() - static_cast<long>(cut))));
  }
  // A key count far beyond the data (its blocks would not even fit in 32
  // bits with the colours).
  std::vector<uint8_t> huge = whole;
  const u32 hugeCount = 0x3FFFFFF0u;
  // The count sits at byte 20, after the version and four range floats. 0x3FFFFFF0 floats take
  // 0xFFFFFFC0 bytes, which just fits in 32 bits, and adding a colour per key passes the limit.
  std::memcpy(&huge[20], &hugeCount, 4);
  keys.push_back(0x2000);
  entries.push_back(bigtest::MakeEntry("huge", 0x2000, huge));
  bigtest::OpenBig big(Write("cut.bf", std::move(entries)));
  const std::vector<MTH_tt_Curve*> loaded = Load(big.get(), keys);
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(loaded[i], nullptr) << std::hex << keys[i];
  EXPECT_TRUE(LOA_b_ReadFailed());
  // A refused curve must not stay registered under its key, or a later reference would find it.
  EXPECT_EQ(LOA_pt_KeySearchAddress(0x2000, 0), nullptr);
}

TEST_F(MathCurveLoading, CurvesCutShortInALoadStreamAreRefused) {
  constexpr u32 kSet = 0x710;
  const std::vector<uint8_t> whole = Store(EveryVersion()[4], 1);
  std::vector<uint8_t> huge = whole;
  const u32 hugeCount = 0x3FFFFFF0u;
  std::memcpy(&huge[20], &hugeCount, 4);
  lsb::StreamWriter stream(1);
  // Six keys need 120 bytes, so 60 bytes cannot hold them. The whole curve comes last to show that
  // two bad records do not upset the one after them.
  const std::vector<std::vector<uint8_t>> bodies = {std::vector<uint8_t>(whole.begin(), whole.begin() + 60), huge,
                                                    whole};
  for (u32 i = 0; i < bodies.size(); ++i) {
    const size_t body = stream.BeginReference(kCurveKey + i);
    // Each record states the size of the whole curve, even the shortened one, so that size does
    // not reveal the cut.
    stream.WholeData(static_cast<u32>(whole.size())).Fields().Bytes(bodies[i]);
    stream.EndReference(body);
  }
  bigtest::OpenBig big(
      Write("cut-stream.bf", {lsb::StreamEntry(kSet, 1, LOA_kStreamWorldList, stream.bytes(), false)}));
  LOA_gu32_StreamVariant = 1;
  LOA_h_BeginStream(big.get(), kSet, LOA_kStreamWorldList);
  const std::vector<MTH_tt_Curve*> loaded = Load(big.get(), {kCurveKey, kCurveKey + 1, kCurveKey + 2});
  LOA_EndStream(big.get());
  EXPECT_EQ(loaded[0], nullptr);
  EXPECT_EQ(loaded[1], nullptr);
  EXPECT_TRUE(LOA_b_ReadFailed());
  // The records that follow still load.
  ExpectSameCurve(loaded[2], Expected(EveryVersion()[4]));
  // The two refused references stayed null, so this is the one curve to release.
  MTH_CurveRelease(loaded[2]);
}

TEST_F(MathCurveLoading, DuplicatesAreDeepCopies) {
  EXPECT_EQ(MTH_pt_CurveDuplicate(nullptr), nullptr);
  const StoredCurve c = EveryVersion()[4];
  std::vector<uint8_t> bytes = Store(c);
  char* cursor = reinterpret_cast<char*>(bytes.data());
  MTH_tt_Curve* original;
  {
    // The read scope closes before the copy is made, so the duplicate has to come from the loaded
    // curve and not from the buffer.
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    original = MTH_pt_CurveLoadFromBuffer(&cursor);
  }
  ASSERT_NE(original, nullptr);
  MTH_tt_Curve* copy = MTH_pt_CurveDuplicate(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->pf32_Keys, original->pf32_Keys);
  EXPECT_NE(copy->pu32_Colors, original->pu32_Colors);
  // The original is freed before the copy is compared; a key or colour block still shared between
  // them would be gone by then.
  MTH_CurveFree(original);
  ExpectSameCurve(copy, Expected(c));
  MTH_CurveFree(copy);
  // Freeing null must do nothing.
  MTH_CurveFree(nullptr);
}

}  // namespace
