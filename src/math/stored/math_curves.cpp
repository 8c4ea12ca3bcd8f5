#include "math/stored/math_curves.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "base/memory/memory_arena.h"
#include "math/math_arith_internal.h"
#include "math/math_colors.h"
#include "math/math_vectors.h"

namespace {

using mth::F;

// 1 when the data the readers take from (the open load stream, or the
// cursor's read bounds) still holds n bytes. Checked before a count read
// from the data sizes a block, so that a damaged count allocates nothing.
u32 b_DataHolds(char** cursor, u64 n) {
  if (LOA_b_IsStreaming()) return n <= LOA_u32_StreamBytesLeft();
  if (cursor == nullptr || *cursor == nullptr) return n == 0;
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  const auto c = reinterpret_cast<std::uintptr_t>(*cursor);
  const auto begin = reinterpret_cast<std::uintptr_t>(bounds.pc_Begin);
  const auto end = reinterpret_cast<std::uintptr_t>(bounds.pc_End);
  return c >= begin && c <= end && n <= end - c;
}

u32 u32_KeyKind(const f32* key) {
  u32 kind;
  std::memcpy(&kind, key + 4, sizeof kind);
  return kind & 0xFFFFu;
}

f32 Clamp01(f32 v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }

// The curve's normalised input: (x - min x) / (max x - min x), wrapped past 1
// for looping curves (2 wraps to 0, 1 stays 1; below 0 is left alone).
f32 f32_CurveInput(const MTH_tt_Curve* curve, f32 x) {
  f32 u = F((static_cast<f64>(x) - curve->f32_MinX) / (static_cast<f64>(curve->f32_MaxX) - curve->f32_MinX));
  if (u > 1.0f && (curve->u32_Flags & MTH_kCurveLoop)) u = F(static_cast<f64>(u) - std::floor(static_cast<f64>(u)));
  return u;
}

// Index of the key a scan by `value(key) <= v` stops on: the first key whose
// value is above v, or the last key (kind 0, or the last whole key).
template <class Value>
u32 u32_ScanKeys(const f32* keys, u32 keyCount, f32 v, Value value) {
  u32 i = 0;
  while (value(keys + MTH_kCurveKeyWords * i) <= v) {
    if (i + 1 >= keyCount) break;
    ++i;
    if (u32_KeyKind(keys + MTH_kCurveKeyWords * i) == MTH_kCurveKeyLast) break;
  }
  return i;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading and ownership
// ---------------------------------------------------------------------------

MTH_tt_Curve* MTH_pt_CurveLoadFromBuffer(char** cursor) {
  auto* curve = static_cast<MTH_tt_Curve*>(MEM_gpo_Main->p_Alloc(sizeof(MTH_tt_Curve)));
  if (curve == nullptr) return nullptr;
  std::memset(curve, 0, sizeof *curve);

  const u32 version = LOA_u32_Read(cursor, LOA_kModeAlways, "version");
  // Stored order: min x, min y, max x, max y.
  curve->f32_MinX = LOA_f32_Read(cursor, LOA_kModeAlways, "min x");
  curve->f32_MinY = LOA_f32_Read(cursor, LOA_kModeAlways, "min y");
  curve->f32_MaxX = LOA_f32_Read(cursor, LOA_kModeAlways, "max x");
  curve->f32_MaxY = LOA_f32_Read(cursor, LOA_kModeAlways, "max y");
  const u32 count = LOA_u32_Read(cursor, LOA_kModeAlways, "key float count");
  curve->u32_Flags = version > 2 ? LOA_u32_Read(cursor, LOA_kModeAlways, "flags") : 0;
  if (version > 0) {
    LOA_u32_Read(cursor, LOA_kModeNotIn23);
    LOA_u32_Read(cursor, LOA_kModeNotIn23);
  }

  // One colour per whole key: a count below one key stores an empty colour
  // block, which leaves the colours null.
  const u32 colorCount = count / MTH_kCurveKeyWords;
  const u32 hasColors = version > 3 && colorCount != 0 && (curve->u32_Flags & MTH_kCurveColor) != 0;
  if (count != 0 && !LOA_b_ReadFailed()) {
    const u64 bytes = (static_cast<u64>(count) + (hasColors ? colorCount : 0)) * 4;
    if (!b_DataHolds(cursor, bytes)) {
      LOA_SetReadFailed();
    } else {
      curve->u32_KeyFloatCount = count;
      curve->pf32_Keys = static_cast<f32*>(MEM_gpo_Main->p_Alloc(count * 4));
      if (curve->pf32_Keys != nullptr)
        LOA_ReadU32Array(reinterpret_cast<u32*>(curve->pf32_Keys), cursor, count, LOA_kModeAlways);
      if (hasColors && curve->pf32_Keys != nullptr) {
        curve->pu32_Colors = static_cast<u32*>(MEM_gpo_Main->p_Alloc(colorCount * 4));
        if (curve->pu32_Colors != nullptr) LOA_ReadU32Array(curve->pu32_Colors, cursor, colorCount, LOA_kModeAlways);
      }
    }
  }

  const u32 incomplete = count != 0 && (curve->pf32_Keys == nullptr || (hasColors && curve->pu32_Colors == nullptr));
  if (LOA_b_ReadFailed() || incomplete) {
    MTH_CurveFree(curve);
    return nullptr;
  }

  // Versions 0 and 1 store the kind word as an f32: it becomes its value
  // truncated toward zero, up to and including the first key of kind 0.
  if (version < 2) {
    for (u32 w = 4; w < count; w += MTH_kCurveKeyWords) {
      const u32 kind = static_cast<u32>(MTH_i32_TruncToInt(curve->pf32_Keys[w]));
      std::memcpy(curve->pf32_Keys + w, &kind, sizeof kind);
      if (kind == 0) break;
    }
  }
  return curve;
}

void* MTH_p_Callback_LoadCurve(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor == nullptr) return nullptr;
  return MTH_pt_CurveLoadFromBuffer(&cursor);
}

MTH_tt_Curve* MTH_pt_CurveDuplicate(const MTH_tt_Curve* curve) {
  if (curve == nullptr) return nullptr;
  auto* copy = static_cast<MTH_tt_Curve*>(MEM_gpo_Main->p_Alloc(sizeof(MTH_tt_Curve)));
  if (copy == nullptr) return nullptr;
  *copy = *curve;
  copy->pf32_Keys = nullptr;
  copy->pu32_Colors = nullptr;
  const u32 count = curve->u32_KeyFloatCount;
  if (count != 0 && curve->pf32_Keys != nullptr) {
    copy->pf32_Keys = static_cast<f32*>(MEM_gpo_Main->p_Alloc(count * 4));
    if (copy->pf32_Keys == nullptr) {
      MTH_CurveFree(copy);
      return nullptr;
    }
    std::memcpy(copy->pf32_Keys, curve->pf32_Keys, count * 4);
  }
  if (curve->pu32_Colors != nullptr && count / MTH_kCurveKeyWords != 0) {
    const u32 colorBytes = count / MTH_kCurveKeyWords * 4;
    copy->pu32_Colors = static_cast<u32*>(MEM_gpo_Main->p_Alloc(colorBytes));
    if (copy->pu32_Colors == nullptr) {
      MTH_CurveFree(copy);
      return nullptr;
    }
    std::memcpy(copy->pu32_Colors, curve->pu32_Colors, colorBytes);
  }
  return copy;
}

void MTH_CurveFree(MTH_tt_Curve* curve) {
  if (curve == nullptr) return;
  MEM_gpo_Main->Free(curve->pf32_Keys);
  MEM_gpo_Main->Free(curve->pu32_Colors);
  MEM_gpo_Main->Free(curve);
}

void MTH_CurveRelease(MTH_tt_Curve* curve) {
  if (curve == nullptr) return;
  if (LOA_b_DeleteAddress(curve)) MTH_CurveFree(curve);
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

f32 MTH_f32_CurveHermiteSegment(f32 u, const f32* k0) {
  const f32* k1 = k0 + MTH_kCurveKeyWords;
  const f64 y0 = k0[1], y1 = k1[1];
  const f64 span = static_cast<f64>(k1[0]) - k0[0];
  const f64 m0 = k0[2] * span, m1 = k0[3] * span;
  const f64 t = u;
  return F(y0 + t * (m0 + t * ((3.0 * (y1 - y0) - 2.0 * m0 - m1) + t * (2.0 * (y0 - y1) + m0 + m1))));
}

f32 MTH_f32_CurveEvalKeys(u32 count, const f32* keys, f32 t) {
  const u32 keyCount = count / MTH_kCurveKeyWords;
  if (keys == nullptr || keyCount == 0) return 0.0f;
  if (!(t <= 1.0f))
    t = 1.0f;  // NaN too
  else if (t < 0.0f)
    t = 0.0f;
  if (u32_KeyKind(keys) == MTH_kCurveKeyLast) return 0.0f;

  const u32 end = u32_ScanKeys(keys, keyCount, t, [](const f32* key) { return key[0]; });
  if (end == 0) return 0.0f;

  const f32* k0 = keys + MTH_kCurveKeyWords * (end - 1);
  const f32* k1 = k0 + MTH_kCurveKeyWords;
  const f64 x0 = k0[0], y0 = k0[1], x1 = k1[0], y1 = k1[1];
  // u is one f32 value, the same for every kind (the Hermite segment takes it
  // as its f32 argument); dt and the offset stay in double.
  const f64 dt = static_cast<f64>(t) - x0;
  const f32 u = F(dt / (x1 - x0));
  f64 d = 0.0;
  switch (u32_KeyKind(k0)) {
    case MTH_kCurveKeyLinear:
      d = (y1 - y0) / (x1 - x0) * dt;
      break;
    case MTH_kCurveKeyQuadratic:
      d = (y1 - y0) * u * u;
      break;
    case MTH_kCurveKeySine: {
      // The wave starts at y0 (sine of 3 pi / 2) and ends at y1 after p + 1/2
      // periods.
      const f32 a = F(u * (static_cast<f64>(k0[2]) * MTH_kf32_TwoPi + MTH_kf32_Pi) + 4.71238899230957);
      d = (0.5 * MTH_f32_OptSin(MTH_f32_PositiveModulo(a, 6.2831855f)) + 0.5) * (y1 - y0);
      break;
    }
    case MTH_kCurveKeySquare:
      if (MTH_i32_TruncToInt(u * (2.0 * k0[2] + 1.0) + 0.5) & 1) d = y1 - y0;
      break;
    case MTH_kCurveKeyHermite:
      return Clamp01(MTH_f32_CurveHermiteSegment(u, k0));
    default:
      break;
  }
  return Clamp01(F(y0 + d));
}

f32 MTH_f32_CurveGetValue(const MTH_tt_Curve* curve, f32 x) {
  const f32 e = MTH_f32_CurveEvalKeys(curve->u32_KeyFloatCount, curve->pf32_Keys, f32_CurveInput(curve, x));
  return F(curve->f32_MinY + static_cast<f64>(e) * (static_cast<f64>(curve->f32_MaxY) - curve->f32_MinY));
}

u32 MTH_u32_CurveGetColor(const MTH_tt_Curve* curve, f32 x) {
  // A colour flag without colours (stored curves before version 4) gives 0
  // too.
  const u32 keyCount = curve->u32_KeyFloatCount / MTH_kCurveKeyWords;
  const f32* keys = curve->pf32_Keys;
  if (!(curve->u32_Flags & MTH_kCurveColor) || curve->pu32_Colors == nullptr || keys == nullptr || keyCount == 0)
    return 0;
  const f32 c = MTH_f32_CurveEvalKeys(curve->u32_KeyFloatCount, keys, f32_CurveInput(curve, x));

  // The colour interval, located by the keys' y.
  u32 i = 0;
  if (u32_KeyKind(keys) != MTH_kCurveKeyLast) {
    i = u32_ScanKeys(keys, keyCount, c, [](const f32* key) { return key[1]; });
    if (i != 0) --i;
  }
  // A curve of one key has no second colour: its only colour answers.
  const u32 next = i + 1 < keyCount ? i + 1 : i;
  const f64 y0 = keys[MTH_kCurveKeyWords * i + 1], y1 = keys[MTH_kCurveKeyWords * next + 1];
  const f32 f = F((static_cast<f64>(c) - y0) / (y1 - y0));
  return COLOR_u32_Blend(curve->pu32_Colors[i], curve->pu32_Colors[next], f);
}

// ---------------------------------------------------------------------------
// Script adapters
// ---------------------------------------------------------------------------

f32 MTH_FloatCurve_C(const MTH_tt_Curve* curve, f32 x) { return curve ? MTH_f32_CurveGetValue(curve, x) : 0.0f; }
u32 MTH_ColorCurve_C(const MTH_tt_Curve* curve, f32 x) { return curve ? MTH_u32_CurveGetColor(curve, x) : 0u; }
f32 MTH_FloatCurveMinXGet_C(const MTH_tt_Curve* curve) { return curve ? curve->f32_MinX : 0.0f; }
f32 MTH_FloatCurveMaxXGet_C(const MTH_tt_Curve* curve) { return curve ? curve->f32_MaxX : 0.0f; }
f32 MTH_FloatCurveMinYGet_C(const MTH_tt_Curve* curve) { return curve ? curve->f32_MinY : 0.0f; }
f32 MTH_FloatCurveMaxYGet_C(const MTH_tt_Curve* curve) { return curve ? curve->f32_MaxY : 0.0f; }

void MTH_FloatCurvePointGet_C(const MTH_tt_Curve* curve, i32 index, MTH_tt_Vector3* out) {
  *out = {0.0f, 0.0f, 0.0f};
  if (curve == nullptr || curve->pf32_Keys == nullptr || index < 0 ||
      static_cast<i64>(index) * MTH_kCurveKeyWords + 1 >= static_cast<i64>(curve->u32_KeyFloatCount))
    return;
  const f32* key = curve->pf32_Keys + static_cast<u32>(index) * MTH_kCurveKeyWords;
  out->x = F(curve->f32_MinX + static_cast<f64>(key[0]) * (static_cast<f64>(curve->f32_MaxX) - curve->f32_MinX));
  out->y = F(curve->f32_MinY + static_cast<f64>(key[1]) * (static_cast<f64>(curve->f32_MaxY) - curve->f32_MinY));
}
