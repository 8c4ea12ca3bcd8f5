// Light selection for the instance being drawn, the hardware-style light
// constants and the software per-vertex lighting.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/grd_driver.h"
#include "math/math_all.h"
#include "math/math_colors.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/stored/math_curves.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_light.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_visual_instance.h"

namespace {

using LigV3 = MTH_tt_Vector3;

// Largest finite f32. As an influence it sorts a light behind those with a real value, and it
// replaces results that would need a division by zero.
constexpr f32 kLigFar = 3.4028235e38f;
constexpr u32 kLigMaxSelected = 8;
// Selection can return eight lights but only seven blocks exist; LIG_ComputeWiiHWLight gives up
// its slot when the count passes this.
constexpr u32 kLigHWLast = 7;          // lights programmed per draw
// The light count is already raised when the constants are sent, so n starts at 1: the first light
// fills registers 54 to 57 and the seventh 78 to 81.
constexpr u32 kLigHWFirstRegister = 50;  // light n at 50 + 4n
// One bit per kind number: 0x41D has bits 0, 2, 3, 4 and 10. LIG_EnumBy_ tests a light with (mask
// >> kind) & 1.
constexpr u32 kLigMainKinds = 0x41D;   // omni, direct, direct attenuated, spot, depth darkening
constexpr u32 kLigDepthKinds = 0x400;
constexpr u32 kLigModifierKinds = 0x800;
// Bits 0, 2, 3, 4 and 10 to 13: the main kinds plus the modifier and both six-colour kinds, which
// the software path adds.
constexpr u32 kLigSoftKinds = 0x3C1D;
// LIG_u32_Select ORs these flags into what its caller excludes, so lights carrying 0x4 or 0x8 are
// left out even when the caller passes 0.
constexpr u32 kLigAlwaysExcluded = K3D_kLightFlagNoNormal | K3D_kLightFlagSpecular;
constexpr u32 kLigHWExcluded = 0xC;
constexpr u32 kLigFadeDrawMask = 0x2000000;
constexpr u32 kLigRLIColours = 0x40;
constexpr u32 kLigNoDynLight = 0x1000000;
// A direct light has no position of its own, so the hardware block gets one this far from the
// camera, against the light's direction.
constexpr f32 kLigDirectDistance = 10000.0f;

LigV3 LigSub(const LigV3& a, const LigV3& b) { return LigV3{a.x - b.x, a.y - b.y, a.z - b.z}; }
f32 LigDot(const LigV3& a, const LigV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
f32 LigLen(const LigV3& a) { return std::sqrt(LigDot(a, a)); }
LigV3 LigScaled(const LigV3& a, f32 s) { return LigV3{a.x * s, a.y * s, a.z * s}; }
LigV3 LigNormalised(const LigV3& a) {
  const f32 l = LigLen(a);
  // A zero vector comes back unchanged rather than being divided by zero, so callers can receive a
  // direction of length 0.
  return l > 0.0f ? LigScaled(a, 1.0f / l) : a;
}
// The light's Y axis (its rotation's second row).
LigV3 LightAxis(const K3D_LightInstance& light) { return MTH_Matrix44Row(&light.mst_Matrix.t_Rotation, 1); }

u32 u32_Rgb(u32 c) { return c & 0x00FFFFFFu; }
u32 u32_Byte(u32 c, u32 i) { return (c >> (8 * i)) & 0xFFu; }

// Each channel times f, clamped to 0..255.
u32 u32_ColorTimes(u32 c, f32 f) {
  u32 out = 0;
  for (u32 i = 0; i < 4; ++i) {
    f32 v = static_cast<f32>(u32_Byte(c, i)) * f;
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    // The clamp has to come before this cast, since converting a negative or too large float to
    // u32 is undefined. The cast cuts the fraction: 101 x 0.5 = 50.5 gives 50.
    out |= static_cast<u32>(v) << (8 * i);
  }
  return out;
}

// Alpha kept only with flag 0x10, red-green-blue only with flag 0x20.
u32 u32_MaskedColor(const K3D_light& light) {
  // With the default flags 0x21 only bit 0x20 of the two is set, so a new light keeps red, green
  // and blue and loses its alpha.
  u32 c = light.mu32_Color;
  if ((light.mu32_Flags & K3D_kLightFlagAlpha) == 0) c &= 0x00FFFFFFu;
  if ((light.mu32_Flags & K3D_kLightFlagColor) == 0) c &= 0xFF000000u;
  return c;
}

// Range of the kinds that have one (0 for the others).
f32 f32_LightRange(const K3D_light& light) {
  if (light.pt_GetParams() == nullptr) return 0.0f;
  switch (light.mu8_Kind) {
    case K3D_kLightOmni:
    case K3D_kLightDirectAttenuate:
    case K3D_kLightSpot:
    case K3D_kLightSphereEnv:
    // One accessor serves all five kinds because each of their records begins with the near and
    // range floats. A kind added here must keep that layout.
    case K3D_kLightMultiDirectAttenuate: return light.pt_GetOmni()->f32_Range;
    default: return 0.0f;
  }
}

// The first field is the sort key of u32_Insert; the second becomes the weight of the light's
// colour in the cartoon light colour.
struct Influence {
  f32 f32_Influence;
  f32 f32_Closeness;
};

// Smaller is stronger.
Influence t_Influence(const K3D_LightInstance& instance, const LigV3& centre) {
  const K3D_light& light = instance.mo_Light;
  const LigV3& lp = instance.mst_Matrix.t_Translation;
  const f32 d = LigLen(LigSub(lp, centre));
  // Sum of the three colour bytes times intensity, so plain white at intensity 1 gives 765.
  // Dividing by it lets a brighter light outrank a dimmer one at the same relative distance.
  const f32 brightness = static_cast<f32>(u32_Byte(light.mu32_Color, 0) + u32_Byte(light.mu32_Color, 1) +
                                          u32_Byte(light.mu32_Color, 2)) *
                         light.mf32_Intensity;
  const Influence far{kLigFar, kLigFar};
  const K3D_tt_LightParams* p = light.pt_GetParams();
  auto byBrightness = [&](f32 value, f32 closeness) {
    return Influence{brightness == 0.0f ? kLigFar : value / brightness, closeness};
  };
  const f32 facing = 1.0f - std::fmax(0.0f, LigDot(LightAxis(instance), LigSub(lp, centre)));
  // A spot lights what lies ahead of it along its Y axis (as the hardware
  // and software lighting do): an instance that way ranks stronger.
  const f32 ahead = 1.0f - std::fmax(0.0f, LigDot(LightAxis(instance), LigSub(centre, lp)));
  switch (light.mu8_Kind) {
    case K3D_kLightOmni:
    case K3D_kLightSphereEnv:
    case K3D_kLightSpot: {
      const f32 range = f32_LightRange(light);
      // Tested before the divisions below; a light without a record also reports range 0 and ends
      // here.
      if (range == 0.0f) return far;
      // The offset behind `ahead` is not normalised, so the factor can go below zero. With range
      // 10, a shape 5 units straight ahead along a unit axis gives 0.5 x (1 - 5) = -2, while one 5
      // units behind gives 0.5 x 1.
      const f32 value = light.mu8_Kind == K3D_kLightSpot ? (d / range) * ahead : d / range;
      return byBrightness(value, (range - d) / range);
    }
    case K3D_kLightBoxDir: {
      const f32 hy = p != nullptr ? p->t_BoxDir.t_HalfExtents.y : 0.0f;
      if (hy == 0.0f) return far;
      // Closeness is 1 at the light's centre, 0 at distance hy and negative beyond, where the
      // cartoon sum cuts it to 0.
      return byBrightness((d - hy) * facing, (hy - d) / hy);
    }
    case K3D_kLightBoxEnv: {
      const LigV3 h = p != nullptr ? p->t_BoxEnv.t_HalfExtents : LigV3{};
      // The largest half extent acts as the box's radius, so d / m reads like the d / range of an
      // omni light.
      const f32 m = std::fmax(h.x, std::fmax(h.y, h.z));
      if (m == 0.0f) return far;
      return byBrightness(d / m, (m - d) / m);
    }
    case K3D_kLightDepthDark:
    case K3D_kLightModifier: {
      f32 r = 0.0f;
      if (p != nullptr && light.mu8_Kind == K3D_kLightDepthDark)
        r = p->t_DepthDark.u32_Mode == 0 ? p->t_DepthDark.f32_Radius : LigLen(p->t_DepthDark.t_Box.t_Min);
      else if (p != nullptr)
        r = p->t_Modifier.u32_Mode == 0 ? p->t_Modifier.f32_OuterRadius : LigLen(p->t_Modifier.t_OuterBox.t_Max);
      if (r == 0.0f) return far;
      // Brightness plays no part here: these kinds darken or tint, so a dark colour must not push
      // them down the ranking.
      return Influence{d / r, d};
    }
    // The remaining kinds rank by brightness alone, wherever they stand. Closeness 0.5 becomes
    // weight 2 x 0.5 = 1, so their colour enters the cartoon sum unscaled.
    default: return byBrightness(1.0f, 0.5f);
  }
}

// Inserts by influence, ascending, into arrays of `max`; returns the count.
u32 u32_Insert(K3D_LightInstance** out, f32* influence, f32* closeness, u32 count, u32 max, K3D_LightInstance* light,
               const Influence& value) {
  u32 at = 0;
  while (at < count && influence[at] <= value.f32_Influence) ++at;
  // Reached when the array is full and the new light is no stronger than any entry held; max 0
  // also ends here, before anything is written.
  if (at >= max) return count;
  // A full array loses its weakest entry. With max 4 and count 4, last is 3, so entry 2 moves over
  // entry 3 and the count stays 4.
  const u32 last = count < max ? count : max - 1;
  for (u32 i = last; i > at; --i) {
    out[i] = out[i - 1];
    influence[i] = influence[i - 1];
    closeness[i] = closeness[i - 1];
  }
  out[at] = light;
  influence[at] = value.f32_Influence;
  closeness[at] = value.f32_Closeness;
  return count < max ? count + 1 : count;
}

// A light without a bounding volume counts as meeting every shape, so it is never culled by place.
template <class Shape>
u32 b_Meets(K3D_LightInstance& light, const Shape& shape) {
  BV_BoundingVolume* volume = light.GetBV();
  return volume == nullptr || volume->b_Intersect(light.mst_Matrix, shape);
}

LigV3 v3_Centre(const MTH_tt_Sphere& s) { return s.t_Center; }
LigV3 v3_Centre(const MTH_tt_Box& b) {
  return LigV3{(b.t_Min.x + b.t_Max.x) * 0.5f, (b.t_Min.y + b.t_Max.y) * 0.5f, (b.t_Min.z + b.t_Max.z) * 0.5f};
}

// A light modifier's factor for the instance at x (flag 0x4): 1 inside the
// inner shape, 0 outside the outer, between them by distance.
f32 f32_ModifierFactor(const K3D_LightInstance& modifier, const LigV3& x) {
  const K3D_tt_LightModifier_* m = modifier.mo_Light.pt_GetModifier();
  if (m == nullptr || (m->u8_Flags & K3D_kLightModFade) == 0) return 1.0f;
  const LigV3& mp = modifier.mst_Matrix.t_Translation;
  // Sphere mode: with inner radius 4 and outer radius 10, an instance at distance 7 gets 1 - 3 / 6
  // = 0.5. The span test keeps equal radii from dividing by zero.
  if (m->u32_Mode == 0) {
    const f32 d = LigLen(LigSub(x, mp));
    if (d >= m->f32_OuterRadius) return 0.0f;
    const f32 span = m->f32_OuterRadius - m->f32_InnerRadius;
    if (d - m->f32_InnerRadius >= 0.0f && span > 0.0f) return 1.0f - (d - m->f32_InnerRadius) / span;
    return 1.0f;
  }
  // The offset stays on the world axes, so the boxes are placed by the modifier's translation and
  // do not turn with it.
  const f32 px[3] = {x.x - mp.x, x.y - mp.y, x.z - mp.z};
  // The pointers step over x, y and z as three consecutive floats, which ties this loop to the
  // layout of the vector type.
  const f32* outerMin = &m->t_OuterBox.t_Min.x;
  const f32* outerMax = &m->t_OuterBox.t_Max.x;
  const f32* innerMin = &m->t_InnerBox.t_Min.x;
  const f32* innerMax = &m->t_InnerBox.t_Max.x;
  f32 dOuter = kLigFar;
  f32 dInner2 = 0.0f;
  for (u32 i = 0; i < 3; ++i) {
    if (px[i] < outerMin[i] || px[i] > outerMax[i]) return 0.0f;
    // Keeps the distance to the nearest outer face over the three axes.
    dOuter = std::fmin(dOuter, std::fmin(px[i] - outerMin[i], outerMax[i] - px[i]));
    const f32 below = innerMin[i] - px[i], above = px[i] - innerMax[i];
    // Zero while the coordinate lies within the inner box on this axis, so the sum below is the
    // squared distance to the inner box's nearest point.
    const f32 out = std::fmax(0.0f, std::fmax(below, above));
    dInner2 += out * out;
  }
  const f32 dInner = std::sqrt(dInner2);
  // The factor falls by the share of the way out: 2 units outside the inner box and 3 from the
  // nearest outer face gives 1 - 2 / 5 = 0.6.
  if (dInner != 0.0f && dOuter != 0.0f) return 1.0f - dInner / (dInner + dOuter);
  return 1.0f;
}

// White blended towards c by f.
u32 u32_TowardsFromWhite(u32 c, f32 f) { return COLOR_u32_Lerp(0xFFFFFFFFu, c, f); }

// Absolute scale factors of a transform (row lengths of its scaled part).
LigV3 v3_ScaleFactors(const MTH_tt_TrMatrix& m) {
  if (!m.hasScale()) return LigV3{1.0f, 1.0f, 1.0f};
  return LigV3{LigLen(MTH_Matrix44Row(&m.t_Scaled, 0)), LigLen(MTH_Matrix44Row(&m.t_Scaled, 1)),
               LigLen(MTH_Matrix44Row(&m.t_Scaled, 2))};
}

// Saturating per-channel add or subtract of c into *dst.
void AddColor(u32* dst, u32 c, u32 subtract) {
  u32 out = 0;
  for (u32 i = 0; i < 4; ++i) {
    // Signed arithmetic, so that 40 - 100 becomes -60 and is cut to 0 instead of wrapping round to
    // a large value. Alpha is treated like the other channels.
    i32 v = static_cast<i32>(u32_Byte(*dst, i)) + (subtract ? -1 : 1) * static_cast<i32>(u32_Byte(c, i));
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    out |= static_cast<u32>(v) << (8 * i);
  }
  *dst = out;
}

}  // namespace

u32 K3D::LIG_u32_ScaleColor(u32 c, u32 f) {
  // Without this shortcut full strength would darken, because (255 x 255) >> 8 is 254. Other
  // factors do round down: 255 scaled by 128 gives 127.
  if (f == 255) return c;
  if (f == 0) return 0;
  u32 out = 0;
  for (u32 i = 0; i < 4; ++i) out |= ((u32_Byte(c, i) * f) >> 8) << (8 * i);
  return out;
}

// A resumable search: the caller starts with index 0 and passes the same variable back each time.
// Null marks the end and resets index to 0, so a new walk can follow at once.
K3D_LightInstance* K3D::LIG_EnumBy_(K3D_RenderList* list, u32& index, u32 kindMask, u32 key, u32 exclude, u32 channels) {
  if (list != nullptr) {
    while (index < list->u32_GetCount()) {
      // The index moves on before any test, so a rejected entry is not looked at again and the
      // next call starts after the light returned here.
      auto* light = dynamic_cast<K3D_LightInstance*>(list->po_GetInstance(index++));
      if (light == nullptr) continue;
      const K3D_light& l = light->mo_Light;
      // One shared bit is enough to drop the light, even when its other channels are not in
      // mu32_ZeroFactors.
      if (l.mu8_Channels & mu32_ZeroFactors) continue;
      // The bound is tested first because shifting a 32-bit mask by 32 or more is undefined.
      if (l.mu8_Kind >= 32 || ((kindMask >> l.mu8_Kind) & 1u) == 0) continue;
      if (l.mu8_Role != key) continue;
      if (l.mu32_Flags & exclude) continue;
      // A channel passes when it is clear in mu8_A or set in mu8_B. With mu8_A 0x06 and mu8_B 0x02
      // only channel bit 0x04 is blocked. The light must then share a passing channel with the
      // caller's mask.
      if (((~static_cast<u32>(mu8_A) | mu8_B) & l.mu8_Channels & channels) == 0) continue;
      return light;
    }
  }
  index = 0;
  return nullptr;
}

namespace {

// Both forms of the search: the box form also puts the instance's attached
// modifier light first and leaves out modifiers of shape mode 100.
template <class Shape>
u32 u32_FindLights(K3D& d, K3D_RenderList* list, u32 kindMask, u32 key, u32 exclude, u32 channels, const Shape& shape,
                   K3D_LightInstance** out, u32 max, u32 sorted, bool boxForm) {
  // The influence and closeness arrays hold eight entries, so a larger max is cut here; out must
  // have room for the smaller of the two.
  max = max < kLigMaxSelected ? max : kLigMaxSelected;
  u32 count = 0, index = 0;
  f32 influence[kLigMaxSelected], closeness[kLigMaxSelected];
  for (u32 i = 0; i < kLigMaxSelected; ++i) influence[i] = closeness[i] = kLigFar;
  K3D_VisualInstance* instance = d.mpo_CurrentVisualInstance;
  // The attached modifier skips the kind, role, flag and channel tests of LIG_EnumBy_. Entered
  // with influence 0, it stays in front even of a modifier centred on the shape, since u32_Insert
  // places ties after what is already held.
  if (boxForm && sorted && (kindMask & kLigModifierKinds) && instance != nullptr && instance->mpo_ModifierLight != nullptr && max > 0)
    count = u32_Insert(out, influence, closeness, count, max, instance->mpo_ModifierLight, Influence{0.0f, 0.0f});
  while (K3D_LightInstance* light = d.LIG_EnumBy_(list, index, kindMask, key, exclude, channels)) {
    if (!b_Meets(*light, shape)) continue;
    // Unsorted searches take the first lights in list order and stop when full, so which lights
    // survive depends on the order of the list. Influence is not computed and closeness stays at
    // kLigFar.
    if (!sorted) {
      if (count >= max) break;
      out[count++] = light;
      continue;
    }
    const K3D_tt_LightModifier_* m = light->mo_Light.pt_GetModifier();
    // The accessor does not check the kind, so the kind has to be tested before u32_Mode is read;
    // for another kind those bytes belong to a different record.
    if (boxForm && light->mo_Light.mu8_Kind == K3D_kLightModifier && m != nullptr && m->u32_Mode == K3D_kLightModifierUnranked)
      continue;
    count = u32_Insert(out, influence, closeness, count, max, light, t_Influence(*light, v3_Centre(shape)));
  }
  // Only a sorted search fills closeness, which the cartoon colour uses as its weights.
  if (sorted && d.mb_CartoonLights) d.LIG_ComputeGlobalCartoonLightColor(out, closeness, count, kindMask);
  return count;
}

}  // namespace

u32 K3D::LIG_u32_FindMostInfluentLights(K3D_RenderList* list, u32 kindMask, u32 key, u32 exclude, u32 channels,
                                        const MTH_tt_Sphere& shape, K3D_LightInstance** out, u32 max, u32 sorted) {
  return u32_FindLights(*this, list, kindMask, key, exclude, channels, shape, out, max, sorted, false);
}

u32 K3D::LIG_u32_FindMostInfluentLights(K3D_RenderList* list, u32 kindMask, u32 key, u32 exclude, u32 channels,
                                        const MTH_tt_Box& shape, K3D_LightInstance** out, u32 max, u32 sorted) {
  return u32_FindLights(*this, list, kindMask, key, exclude, channels, shape, out, max, sorted, true);
}

void K3D::LIG_ComputeGlobalCartoonLightColor(K3D_LightInstance* const* lights, const f32* closeness, u32 count, u32 kindMask) {
  // LIG_ComputeWiiHW searches for modifiers after its main lights. Leaving here keeps that second
  // search from overwriting the colour the first one produced.
  if (kindMask == kLigModifierKinds) return;
  f32 sum[4] = {};
  for (u32 i = 0; i < count; ++i) {
    // Closeness 0.5 gives weight 1 and closeness 1 gives 2. Lights whose closeness is negative, as
    // beyond their range, add nothing.
    const f32 weight = std::fmax(0.0f, 2.0f * closeness[i]);
    for (u32 b = 0; b < 4; ++b) sum[b] += weight * static_cast<f32>(u32_Byte(lights[i]->mo_Light.mu32_Color, b));
  }
  u32 colour = 0;
  // Only the upper end needs a limit, because neither the weights nor the colour bytes can be
  // negative. With no lights the colour becomes 0.
  for (u32 b = 0; b < 4; ++b) colour |= static_cast<u32>(std::fmin(255.0f, sum[b])) << (8 * b);
  mu32_CartoonLightColor = colour;
}

// Collects the pool lights that meet the current instance, for both lighting paths. It returns 0
// and leaves out unwritten when there is no instance, no bounding volume or no output array.
u32 K3D::LIG_u32_Select(K3D_LightInstance** out, u32 max, u32 sorted, u32 kindMask, u32 key, u32 exclude) {
  K3D_VisualInstance* instance = mpo_CurrentVisualInstance;
  if (instance == nullptr || instance->GetBV() == nullptr || out == nullptr) return 0;
  BV_BoundingVolume* volume = instance->GetBV();
  exclude |= kLigAlwaysExcluded;
  K3D_RenderList* list = &mo_RLPool.mo_Lights;
  // The volume picks the overload, and with it the rules: only the box search adds the instance's
  // attached modifier and leaves out modifiers of mode 100.
  if (volume->u32_GetFlags() & BV_BoundingVolume::F_AlmostSphere) {
    MTH_tt_Sphere sphere{};
    volume->ToAASphere(instance->mst_Matrix, sphere);
    return LIG_u32_FindMostInfluentLights(list, kindMask, key, exclude, instance->mu8_LightChannelMask, sphere, out, max, sorted);
  }
  MTH_tt_Box box{};
  volume->ToAABox(instance->mst_Matrix, box);
  return LIG_u32_FindMostInfluentLights(list, kindMask, key, exclude, instance->mu8_LightChannelMask, box, out, max, sorted);
}

// Stores the blend mode in mu32_RLIBlendMode and returns whether dynamic lights may be added. Set
// 0 contributes 2 and set 1 contributes 3, so 5 means both; modes 1 and 4 replace these when the
// weights make blending pointless. The mode is stored even without an instance.
u32 K3D::LIG_b_ComputeRLIMode() {
  u32 mode = 0;
  K3D_VisualInstance* instance = mpo_CurrentVisualInstance;
  if (instance != nullptr && (instance->mu32_RenderMask & K3D_kRM_RLIBlend) && mpo_CurrentVertexFormat != nullptr &&
      (mu32_DrawCurrentMask & kLigRLIColours)) {
    const u32 format = mpo_CurrentVertexFormat->mu32_Flags;
    i32 sel = -1;
    if ((mu32_VertexColorOptions & 0x8) && instance->mai32_RLISelected[0] != K3D_kRLINone && (format & 0x801008u)) {
      sel = (instance->mu8_RLIFlags & 0x1) ? 0 : 1;
      mode += 2;
    }
    if ((mu32_VertexColorOptions & 0x10) && instance->mai32_RLISelected[1] != K3D_kRLINone && (format & 0x1002000u)) {
      // When set 0 was taken as well, sel goes back to -1: with two sets in play the single-set
      // shortcut below must not run.
      sel = mode != 2 ? 1 : -1;
      mode += 3;
    }
    if (sel != -1) {
      const f32 weight = instance->mu32_RLIInEntryOrder ? instance->maf32_RLIWeight[sel] : instance->maf32_RLIWeight[1];
      const i32 w = static_cast<i32>(std::lround(weight * 255.0f));
      const i32 b = static_cast<i32>(instance->mf32_RLIBlendWeight * 255.0f + 0.5f);
      // The shortcut needs the blend weight to sit fully at the chosen end, 0 for sel 0 or 255 for
      // sel 1. With only set 1 present, blend weight 1 and set weight 1 give b = 255 and w = 255,
      // so mode 3 becomes 1.
      if (b == sel * 255) {
        if (w == 0) mode = 4;
        if (w == 255) mode = 1;
      }
    }
  }
  mu32_RLIBlendMode = mode;
  if (instance == nullptr) return 0;
  const u32 wantsLight = instance->mu8_LightChannelMask != 0 || (instance->mu32_RenderMask & K3D_kRM_DynLightAlways);
  // Modes 2, 3 and 5 still have sets to blend, so dynamic lights are refused for them.
  return wantsLight && (mu32_DrawCurrentMask & kLigNoDynLight) == 0 && (mode == 0 || mode == 1 || mode == 4);
}

// Fills lights in list order, unsorted, and needs room for eight pointers. When mb_RLIInVIIAllowed
// is set the mode is not computed, and mu32_RLIBlendMode keeps its earlier value.
u32 K3D::LIG_u32_ComputeSelectLight(K3D_LightInstance** lights) {
  if (!mb_RLIInVIIAllowed && !LIG_b_ComputeRLIMode()) return 0;
  return LIG_u32_Select(lights, kLigMaxSelected, 0, kLigSoftKinds, 0, 0);
}

// Scales the current light's tint by the instance's strength and, when the fade bit is set, by
// distance. It reads mu32_LightTint, so LIG_ComputeWiiHW must have prepared the tint for this
// light first.
u32 K3D::LIG_WiiHWu32_FadedColor(const K3D_LightInstance* light) const {
  const K3D_VisualInstance* instance = mpo_CurrentVisualInstance;
  f32 g = instance != nullptr ? static_cast<f32>(instance->mu8_DynLightStrength) : 255.0f;
  const u8 kind = light->mo_Light.mu8_Kind;
  if (instance != nullptr && (instance->mu32_InternalDrawMask & kLigFadeDrawMask)) {
    switch (kind) {
      case K3D_kLightOmni:
      case K3D_kLightDirectAttenuate:
      case K3D_kLightSpot:
      case K3D_kLightMultiDirectAttenuate: {
        const f32 range = f32_LightRange(light->mo_Light);
        const f32 d = LigLen(LigSub(light->mst_Matrix.t_Translation, instance->mst_Matrix.t_Translation));
        // A zero colour makes LIG_ComputeWiiHWLight hand its slot back, so a light out of range
        // costs no registers.
        if (d >= range) return 0;
        // A linear fade over the last tenth of the range: about full strength at 0.9 x range,
        // about half at 0.95 and nothing at the range itself, which avoids a visible pop.
        if (d >= 0.9f * range) g = g * (9.999998f - 9.999998f * d / range);
        break;
      }
      case K3D_kLightDirect:
      case K3D_kLightMultiDirect: break;
      // Other kinds return the tint as it stands, without the instance's strength.
      default: return mu32_LightTint;
    }
  }
  const f32 clamped = std::fmin(255.0f, std::fmax(0.0f, g));
  return LIG_u32_ScaleColor(mu32_LightTint, static_cast<u32>(clamped));
}

// Turns one light into a block of sixteen floats in object space and sends it to the driver. It
// relies on mst_LightObjectInverse and mst_LightInverseScale, which LIG_ComputeWiiHW sets before
// its first light, and on the tint of this light.
void K3D::LIG_ComputeWiiHWLight(K3D_LightInstance* light) {
  const K3D_light& l = light->mo_Light;
  const u8 kind = l.mu8_Kind;
  MTH_tt_TrMatrix object{};
  MTH_TrMatrixMul(&object, &light->mst_Matrix, &mst_LightObjectInverse);
  // The object's inverse may carry scale, so the row is brought back to unit length before it
  // serves as a direction.
  const LigV3 direction = LigNormalised(MTH_Matrix44Row(&object.t_Scaled, 1));
  LigV3 position = object.t_Translation;
  if (kind == K3D_kLightDirect) {
    LigV3 camera{};
    const LigV3 world = *mo_Camera.pt_GetTranslation();
    // The camera goes through the same inverse, so the stand-off position is measured in object
    // space like the direction it is combined with.
    MTH_TrMatrixVertex3Transform(&camera, &mst_LightObjectInverse, &world);
    position = LigSub(camera, LigScaled(direction, kLigDirectDistance));
  }

  // The slot is claimed first and given back on both early exits, so the count ends as the number
  // of blocks really written.
  ++mu32_HWLightCount;
  if (mu32_HWLightCount > kLigHWLast) {
    --mu32_HWLightCount;
    return;
  }
  const u32 colour = K3D_u32_ColorMul(u32_MaskedColor(l), LIG_WiiHWu32_FadedColor(light));
  // Only red, green and blue are tested, so a light left with nothing but alpha takes no slot.
  if (u32_Rgb(colour) == 0) {
    --mu32_HWLightCount;
    return;
  }

  // Distance terms k, angle terms a.
  f32 k[3] = {1.0f, 0.0f, 0.0f};
  f32 a[3] = {1.0f, 0.0f, 0.0f};
  if (kind != K3D_kLightDirect) {
    const LigV3& s = mst_LightInverseScale;
    // The mean of the three inverse scale factors carries the range into object space. An object
    // scaled by 2 has factors of 0.5, so a range of 10 becomes 0.333 x 1.5 x 10, about 5. With
    // uneven scale this is an approximation.
    const f32 r = 0.333f * (s.x + s.y + s.z) * f32_LightRange(l);
    if (r > 0.0f) {
      // For r = 10, model 1 gives k = (1, 0.2, 0.08) and the other model gives (1, 0, 0.04).
      if (mu8_LightDistAttModel == 1) {
        k[1] = 2.0f / r;
        k[2] = 8.0f / (r * r);
      } else {
        const f32 half2 = (r * 0.5f) * (r * 0.5f);
        // A very small r can underflow to 0 when squared, hence the fixed large term in place of a
        // division by zero.
        k[2] = half2 == 0.0f ? 10000.0f : 1.0f / half2;
      }
    }
  }
  if (kind == K3D_kLightDirect || kind == K3D_kLightDirectAttenuate) {
    // Angle terms (0, 1, 0) leave just the linear one, whereas the initial (1, 0, 0) is a
    // constant.
    a[0] = 0.0f;
    a[1] = 1.0f;
  } else if (kind == K3D_kLightSpot && l.pt_GetSpot() != nullptr) {
    const f32 inner = l.pt_GetSpot()->f32_InnerAngle, outer = l.pt_GetSpot()->f32_OuterAngle;
    // 0.5235988 radians is 30 degrees, added to the inner angle to find where the quadratic
    // falloff below reaches zero.
    constexpr f32 kWidening = 0.5235988f;
    if (inner <= 0.01f) {
      const f32 m = MTH_f32_OptCos(outer);
      if (1.0f - m == 0.0f) {
        a[0] = -10000.0f, a[1] = 10000.0f, a[2] = 0.0f;
      } else {
        // As a0 + a1 c, with c the cosine from the axis, this is (c - m) / (1 - m): 1 on the axis
        // and 0 at the outer angle. An outer angle of 60 degrees has m = 0.5 and gives (-1, 2, 0).
        a[0] = -m / (1.0f - m), a[1] = 1.0f / (1.0f - m), a[2] = 0.0f;
      }
    } else if (inner < outer && inner + kWidening <= 1.5707964f) {
      const f32 m = MTH_f32_OptCos(inner + kWidening);
      if (1.0f - m == 0.0f) {
        a[0] = -10000.0f, a[1] = 20000.0f, a[2] = -10000.0f;
      } else {
        // The quadratic is 1 on the axis with zero slope there, and 0 at cosine m. An inner angle
        // of 30 degrees gives m = 0.5 and o = 4, so the terms are (-3, 8, -4): 1 at cosine 1 and 0
        // at cosine 0.5.
        const f32 o = 1.0f / ((1.0f - m) * (1.0f - m));
        a[0] = m * (m - 2.0f) * o, a[1] = 2.0f * o, a[2] = -o;
      }
    } else {
      // A steep line that crosses zero at the inner angle, which makes the edge of the cone almost
      // hard.
      a[0] = -1000.0f * MTH_f32_OptCos(inner), a[1] = 1000.0f, a[2] = 0.0f;
    }
  }

  // A negative light gets a negative colour, so adding it in the sum takes light away.
  const f32 sign = (l.mu32_Flags & K3D_kLightFlagNegative) ? -1.0f : 1.0f;
  const u32 isDefault = a[0] == 1.0f && a[1] == 0.0f && a[2] == 0.0f && k[0] == 1.0f && k[1] == 0.0f && k[2] == 0.0f;
  f32* r = maf32_HWLightRegisters[mu32_HWLightCount - 1];
  // The fourth float of each row carries something else: the three distance terms, then 0 when
  // both term sets are still at their defaults and 1 otherwise.
  const f32 block[16] = {a[0], a[1], a[2], k[0],
                         direction.x, direction.y, direction.z, k[1],
                         sign * static_cast<f32>(u32_Byte(colour, 0)) / 255.0f, sign * static_cast<f32>(u32_Byte(colour, 1)) / 255.0f,
                         sign * static_cast<f32>(u32_Byte(colour, 2)) / 255.0f, k[2],
                         position.x, position.y, position.z, isDefault ? 0.0f : 1.0f};
  for (u32 i = 0; i < 16; ++i) r[i] = block[i];
  // The block stays in maf32_HWLightRegisters even when there is no driver to send it to.
  if (GRD_gpo_Driver != nullptr)
    GRD_gpo_Driver->SetVertexShaderConstantF(kLigHWFirstRegister + 4 * mu32_HWLightCount, r, 4);
}

namespace {

// What both lighting paths start from: no light programmed, a neutral tint,
// the working ambient colours the display's own, no depth darkening.
void LightingReset(K3D& d) {
  d.mu32_HWLightCount = 0;
  d.mu32_LightTint = 0xFFFFFFFFu;
  d.mu32_CurrentColorAmbiant = d.mu32_ColorAmbiant;
  d.mu32_CurrentColorAmbiant2 = d.mu32_ColorAmbiant2;
  d.mf32_DepthDarkTop = d.mf32_DepthDarkBottom = 0.0f;
  // Clearing these flags is what lets the specular colours and vectors be built again for this
  // draw; their functions return at once while the flags are set.
  d.mb_SpecularColorsDone = d.mb_SpecularVectorsDone = 0;
}

// The draw's lighting-mode word is the instance's RLI blend mode; the
// vertex-colour blend words go with it: the weight of the set drawn first
// (weight 0, or weight 1 when the sets are not in entry order), weight 1 and
// the RLI blend weight.
void PublishLightingMode(K3D& d) {
  // Dereferenced untested, so callers must rule out a null instance first. LIG_b_ComputeRLIMode
  // must also have run, or the mode copied here belongs to an earlier draw.
  const K3D_VisualInstance& instance = *d.mpo_CurrentVisualInstance;
  d.mu32_LightingMode = d.mu32_RLIBlendMode;
  const f32 first = instance.mu32_RLIInEntryOrder ? instance.maf32_RLIWeight[0] : instance.maf32_RLIWeight[1];
  // The words are u32 but hold floats; memcpy moves the bit pattern without converting the value.
  std::memcpy(&d.mau32_InstanceLightWords[0], &first, 4);
  std::memcpy(&d.mau32_InstanceLightWords[1], &instance.maf32_RLIWeight[1], 4);
  std::memcpy(&d.mau32_InstanceLightWords[2], &instance.mf32_RLIBlendWeight, 4);
}

}  // namespace

// Sets up the register lights for the current instance. The order matters: reset, blend mode,
// selection, ambient colours from the modifiers, and then each light with its own tint. The
// modifier factors worked out for the ambient pass are used again for the tints.
void K3D::LIG_ComputeWiiHW() {
  LightingReset(*this);
  if (mpo_CurrentVisualInstance == nullptr) return;

  const u32 max = mu32_LightMaxRealTime < kLigMaxSelected ? mu32_LightMaxRealTime : kLigMaxSelected;
  K3D_LightInstance* main[kLigMaxSelected];
  K3D_LightInstance* mods[kLigMaxSelected];
  // When dynamic lights are refused, depth darkening is still selected, since it takes no light
  // slot. The call also refreshes the blend mode that the next line publishes.
  const u32 kinds = LIG_b_ComputeRLIMode() ? kLigMainKinds : kLigDepthKinds;
  PublishLightingMode(*this);
  const u32 mainCount = LIG_u32_Select(main, max, mb_SortRealTimeLights, kinds, 0, kLigHWExcluded);
  const u32 modCount = LIG_u32_Select(mods, max, mb_SortRealTimeLights, kLigModifierKinds, 0, kLigHWExcluded);

  // Light modifiers: the working ambient colours.
  const LigV3 x = mpo_CurrentVisualInstance->mst_Matrix.t_Translation;
  f32 factors[kLigMaxSelected];
  // White is the neutral start for both ways of combining: the product returns the other colour
  // unchanged and the minimum picks the other colour.
  u32 accumulated[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  u32* ambient[2] = {&mu32_CurrentColorAmbiant, &mu32_CurrentColorAmbiant2};
  for (u32 i = 0; i < modCount; ++i) {
    const K3D_tt_LightModifier_* m = mods[i]->mo_Light.pt_GetModifier();
    // Computed before the skip below, because the tint loop reads factors[j] for modifiers that
    // touch no ambient colour too.
    factors[i] = f32_ModifierFactor(*mods[i], x);
    if (m == nullptr || (m->u8_Flags & (K3D_kLightModAmbient1 | K3D_kLightModAmbient2)) == 0) continue;
    const u32 c = u32_ColorTimes(mods[i]->mo_Light.mu32_Color, mods[i]->mo_Light.mf32_Intensity);
    for (u32 which = 0; which < 2; ++which) {
      if ((m->u8_Flags & (which == 0 ? K3D_kLightModAmbient1 : K3D_kLightModAmbient2)) == 0) continue;
      // This kind of modifier blends the working ambient at once, in selection order. The others
      // gather in `accumulated` and are multiplied in after the loop.
      if (m->u8_Flags & K3D_kLightModBlendAmb) {
        *ambient[which] = COLOR_u32_Lerp(*ambient[which], c, factors[i]);
      } else {
        const u32 towards = u32_TowardsFromWhite(c, factors[i]);
        accumulated[which] = (m->u8_Flags & K3D_kLightModMin) ? K3D_u32_ColorMin(accumulated[which], towards)
                                                              : K3D_u32_ColorMul(accumulated[which], towards);
      }
    }
  }
  // Without modifiers the accumulated colour is still white, for which K3D_u32_ColorMul returns
  // the ambient exactly, with no rounding loss.
  for (u32 which = 0; which < 2; ++which) *ambient[which] = K3D_u32_ColorMul(*ambient[which], accumulated[which]);

  for (u32 i = 0; i < mainCount; ++i) {
    K3D_LightInstance* light = main[i];
    const K3D_light& l = light->mo_Light;
    // The inverse is the same for all lights of the draw, so it is computed once, and only when
    // there is a light to use it.
    if (i == 0) {
      const MTH_tt_TrMatrix& current = mpt_CurrentMatrix != nullptr ? *mpt_CurrentMatrix : mpo_CurrentVisualInstance->mst_Matrix;
      MTH_TrMatrixInvert(&mst_LightObjectInverse, &current);
      mst_LightInverseScale = v3_ScaleFactors(mst_LightObjectInverse);
    }
    // The tint belongs to one light; starting from white keeps the modifiers of the previous light
    // from leaking in.
    mu32_LightTint = 0xFFFFFFFFu;
    for (u32 j = 0; j < modCount; ++j) {
      const K3D_tt_LightModifier_* m = mods[j]->mo_Light.pt_GetModifier();
      // A modifier tints only lights that share a bit with its own channel byte, and those that
      // blend the ambient colours do not tint lights at all.
      if (m == nullptr || (m->u8_Flags & K3D_kLightModBlendAmb) || (m->u8_Channels & l.mu8_Channels) == 0) continue;
      const u32 towards = u32_TowardsFromWhite(u32_ColorTimes(mods[j]->mo_Light.mu32_Color, mods[j]->mo_Light.mf32_Intensity), factors[j]);
      mu32_LightTint = (m->u8_Flags & K3D_kLightModMin) ? K3D_u32_ColorMin(mu32_LightTint, towards) : K3D_u32_ColorMul(mu32_LightTint, towards);
    }
    if (mb_NonUnitFactors) {
      for (u32 s = 0; s < 8; ++s) {
        if ((l.mu8_Channels & (1u << s)) == 0) continue;
        const u32 f = static_cast<u32>(std::fmax(0.0f, std::fmin(255.0f, maf32_Factors[s] * 255.0f)));
        // Factors multiply for a light on several channels. Two factors of 0.5 each become 127,
        // and 255 goes to 126 and then to 62.
        mu32_LightTint = LIG_u32_ScaleColor(mu32_LightTint, f);
      }
    }
    switch (l.mu8_Kind) {
      case K3D_kLightOmni: LIG_ComputeWiiHWKind0(light); break;
      case K3D_kLightDirect: LIG_ComputeWiiHWKind2(light); break;
      case K3D_kLightDirectAttenuate: LIG_ComputeWiiHWKind3(light); break;
      case K3D_kLightSpot: LIG_ComputeWiiHWKind4(light); break;
      case K3D_kLightDepthDark:
        if (l.pt_GetDepthDark() != nullptr) {
          // The offsets are added to the light's world height, so the band moves with the light. A
          // later depth-darkening light in the selection replaces an earlier one.
          mf32_DepthDarkTop = l.pt_GetDepthDark()->f32_TopOffset + light->mst_Matrix.t_Translation.z;
          mf32_DepthDarkBottom = l.pt_GetDepthDark()->f32_BottomOffset + light->mst_Matrix.t_Translation.z;
          mu32_DepthDarkColor = u32_ColorTimes(l.mu32_Color, l.mf32_Intensity);
        }
        break;
      default: break;
    }
  }
}

// ---- Software per-vertex lighting.

namespace {

// A light brought into the object's space, so the vertex loops can use the stored points and
// normals without transforming them.
struct SoftLight {
  LigV3 t_Position;       // object space
  LigV3 t_Direction;      // unit, object space
  f32 f32_Near = 0.0f;  // scaled by the object's inverse scale where the kind says
  f32 f32_Range = 0.0f;
  u32 u32_Color = 0;
  const K3D_light* pt_Light = nullptr;
};

// The attenuation of role-1 lights: negatives cut, then through the curve.
f32 f32_RoleAtt(const K3D_light& light, f32 att) {
  if (light.mu8_Role != K3D_kLightRoleCurve) return att;
  if (att < 0.0f) att = 0.0f;
  // The curve is read from 0 at full attenuation factor to 1 at none: att 0.25 samples it at 0.75.
  // A role-1 light without a curve keeps the clamped value.
  if (light.mpt_Curve != nullptr) att = MTH_f32_CurveGetValue(light.mpt_Curve, 1.0f - att);
  return att;
}

// What a spot's pass over the light points needs, in object space.
struct SpotTerms {
  LigV3 t_Position;
  LigV3 t_Direction;  // unit
  f32 f32_Near;
  f32 f32_Range;
  f32 f32_SinOuter;
  f32 f32_SinInner;
  const K3D_light* pt_Light;
};

// A spot's factors for four light points at once, each the very value the
// one-point pass computes (the same operations in the same order, lane by
// lane); bit k of the result says light point k is lit. Light points with an
// index past their arrays are not lit.
u32 u32_SpotFactors4(const SpotTerms& t, const K3D_geometric_tt_LightPoint_* lp, const LigV3* points, u32 pointCount,
                     const LigV3* normals, u32 normalCount, f32* factors) {
  // Lanes with a bad index keep these zeros. They still go through the arithmetic, and `valid`
  // strips their bits at the end.
  alignas(16) f32 px[4] = {}, py[4] = {}, pz[4] = {}, nx[4] = {}, ny[4] = {}, nz[4] = {};
  u32 valid = 0;
  for (u32 k = 0; k < 4; ++k) {
    if (lp[k].u16_Point >= pointCount || lp[k].u16_Normal >= normalCount) continue;
    valid |= 1u << k;
    const LigV3& p = points[lp[k].u16_Point];
    const LigV3& n = normals[lp[k].u16_Normal];
    px[k] = p.x, py[k] = p.y, pz[k] = p.z;
    nx[k] = n.x, ny[k] = n.y, nz[k] = n.z;
  }
  alignas(16) f32 att[4];
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const auto select = [](__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
  const __m128 vx = _mm_sub_ps(_mm_load_ps(px), _mm_set1_ps(t.t_Position.x));
  const __m128 vy = _mm_sub_ps(_mm_load_ps(py), _mm_set1_ps(t.t_Position.y));
  const __m128 vz = _mm_sub_ps(_mm_load_ps(pz), _mm_set1_ps(t.t_Position.z));
  const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz));
  const __m128 range2 = _mm_set1_ps(t.f32_Range * t.f32_Range), near2 = _mm_set1_ps(t.f32_Near * t.f32_Near);
  const __m128 d = _mm_sqrt_ps(d2);
  const __m128 along = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, _mm_set1_ps(t.t_Direction.x)), _mm_mul_ps(vy, _mm_set1_ps(t.t_Direction.y))),
                                  _mm_mul_ps(vz, _mm_set1_ps(t.t_Direction.z)));
  // The falloff is linear in squared distance. With near 2, range 10 and d2 = 52 it is 1 - 48 / 96
  // = 0.5.
  __m128 a = select(_mm_cmpgt_ps(d2, near2), _mm_sub_ps(one, _mm_div_ps(_mm_sub_ps(d2, near2), _mm_sub_ps(range2, near2))), one);
  const __m128 cosine = select(_mm_cmpgt_ps(d, zero), _mm_div_ps(along, d), one);
  // Rounding can push the cosine slightly past 1; the maximum with zero keeps the square root from
  // producing NaN.
  const __m128 sine = _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(one, _mm_mul_ps(cosine, cosine)), zero));
  const __m128 sinOuter = _mm_set1_ps(t.f32_SinOuter), sinInner = _mm_set1_ps(t.f32_SinInner);
  // Between the inner and outer cone the factor falls linearly in the sine of the angle, not in
  // the angle itself.
  a = select(_mm_cmpgt_ps(sine, sinInner), _mm_mul_ps(a, _mm_div_ps(_mm_sub_ps(sinOuter, sine), _mm_sub_ps(sinOuter, sinInner))), a);
  _mm_store_ps(att, a);
  // The curve lookup takes one value at a time, so the four lanes are stored, passed through it
  // singly and loaded again for the product.
  for (f32& value : att) value = f32_RoleAtt(*t.pt_Light, value);
  const __m128 nv = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(nx), vx), _mm_mul_ps(_mm_load_ps(ny), vy)),
                               _mm_mul_ps(_mm_load_ps(nz), vz));
  // Flipping the sign bit negates all four lanes. The result is positive where the normal faces
  // the light.
  const __m128 c = _mm_xor_ps(nv, _mm_set1_ps(-0.0f));
  const __m128 normalTerm = select(_mm_cmpgt_ps(d, zero), _mm_div_ps(c, d), one);
  _mm_storeu_ps(factors, _mm_mul_ps(_mm_mul_ps(normalTerm, _mm_load_ps(att)), _mm_set1_ps(t.pt_Light->mf32_Intensity)));
  // The negated comparisons are true for NaN, just as the one-point pass only skips a point when
  // its comparison holds. Plain less-or-equal tests would make the two passes differ there.
  const __m128 lit = _mm_and_ps(_mm_and_ps(_mm_cmpngt_ps(d2, range2), _mm_cmpnlt_ps(along, zero)),
                                _mm_and_ps(_mm_cmpngt_ps(sine, sinOuter), _mm_cmpnlt_ps(c, zero)));
  return valid & static_cast<u32>(_mm_movemask_ps(lit));
#else
  u32 lit = 0;
  for (u32 k = 0; k < 4; ++k) {
    const LigV3 v{px[k] - t.t_Position.x, py[k] - t.t_Position.y, pz[k] - t.t_Position.z};
    const f32 d2 = LigDot(v, v), d = std::sqrt(d2), along = LigDot(v, t.t_Direction);
    const f32 range2 = t.f32_Range * t.f32_Range, near2 = t.f32_Near * t.f32_Near;
    att[k] = d2 > near2 ? 1.0f - (d2 - near2) / (range2 - near2) : 1.0f;
    const f32 cosine = d > 0.0f ? along / d : 1.0f;
    const f32 sine = std::sqrt(std::fmax(0.0f, 1.0f - cosine * cosine));
    if (sine > t.f32_SinInner) att[k] *= (t.f32_SinOuter - sine) / (t.f32_SinOuter - t.f32_SinInner);
    att[k] = f32_RoleAtt(*t.pt_Light, att[k]);
    const f32 c = -LigDot(LigV3{nx[k], ny[k], nz[k]}, v);
    factors[k] = (d > 0.0f ? c / d : 1.0f) * att[k] * t.pt_Light->mf32_Intensity;
    if (!(d2 > range2) && !(along < 0.0f) && !(sine > t.f32_SinOuter) && !(c < 0.0f)) lit |= 1u << k;
  }
  return valid & lit;
#endif
}

}  // namespace

// Lights the current light points in software: it picks up to eight lights, moves each into object
// space and adds it to the colours at mpu32_CurrentColors. It adds to what is there, so the caller
// must have filled that array first, as LIG_InitLights does.
void K3D::LIG_Compute() {
  LightingReset(*this);
  K3D_LightInstance* lights[kLigMaxSelected];
  u32 count = 0;
  if (mb_RLIInVIIAllowed || LIG_b_ComputeRLIMode()) count = LIG_u32_Select(lights, kLigMaxSelected, 0, kLigSoftKinds, 0, 0);
  if (count == 0 || mpo_CurrentVisualInstance == nullptr) return;
  const MTH_tt_TrMatrix& current = mpt_CurrentMatrix != nullptr ? *mpt_CurrentMatrix : mpo_CurrentVisualInstance->mst_Matrix;
  MTH_TrMatrixInvert(&mst_LightObjectInverse, &current);
  mst_LightInverseScale = v3_ScaleFactors(mst_LightObjectInverse);
  // The mean inverse scale turns stored radii into object-space ones, as in the hardware path.
  const f32 s = 0.333f * (mst_LightInverseScale.x + mst_LightInverseScale.y + mst_LightInverseScale.z);

  u32* colours = mpu32_CurrentColors;
  const bool canWrite = colours != nullptr && mpt_CurrentLightPoints != nullptr && mpt_CurrentPoints != nullptr &&
                        mpt_CurrentNormals != nullptr;

  // One direct or direct-attenuated pass of colour c along direction d.
  auto directPass = [&](const SoftLight& L, const LigV3& d, u32 c, u32 attenuated) {
    const K3D_light& light = *L.pt_Light;
    for (u32 i = 0; i < mu32_CurrentLightPointCount; ++i) {
      const K3D_geometric_tt_LightPoint_& lp = mpt_CurrentLightPoints[i];
      // Points and normals are indexed separately per light point, so both indices are checked; a
      // bad one leaves that colour as it was.
      if (lp.u16_Point >= mu32_CurrentPointCount || lp.u16_Normal >= mu32_CurrentNormalCount) continue;
      const LigV3& n = mpt_CurrentNormals[lp.u16_Normal];
      // The direction is the way the light travels, so a surface facing it has a normal pointing
      // against it, and the minus sign makes that cosine positive.
      const f32 cosine = -LigDot(n, d);
      f32 att = 1.0f;
      if (attenuated) {
        const LigV3 v = LigSub(mpt_CurrentPoints[lp.u16_Point], L.t_Position);
        const f32 d2 = LigDot(v, v);
        if (d2 > L.f32_Range * L.f32_Range || cosine <= 0.0f) continue;
        // Linear in distance, unlike the spot: near 2, range 10 and distance 6 give (10 - 6) / 8 =
        // 0.5.
        if (d2 > L.f32_Near * L.f32_Near) att = (L.f32_Range - std::sqrt(d2)) / (L.f32_Range - L.f32_Near);
        att = f32_RoleAtt(light, att);
      } else if (cosine <= 0.0f) {
        continue;
      }
      AddColor(&colours[i], COLOR_u32_Scale(c, cosine * light.mf32_Intensity * att), light.mu32_Flags & K3D_kLightFlagNegative);
    }
  };

  for (u32 li = 0; li < count && canWrite; ++li) {
    const K3D_LightInstance& instance = *lights[li];
    const K3D_light& light = instance.mo_Light;
    MTH_tt_TrMatrix object{};
    MTH_TrMatrixMul(&object, &instance.mst_Matrix, &mst_LightObjectInverse);
    SoftLight L;
    L.pt_Light = &light;
    L.t_Position = object.t_Translation;
    L.t_Direction = LigNormalised(MTH_Matrix44Row(&object.t_Scaled, 1));
    L.u32_Color = u32_MaskedColor(light);
    const K3D_tt_LightParams* p = light.pt_GetParams();
    switch (light.mu8_Kind) {
      case K3D_kLightDirect: directPass(L, L.t_Direction, L.u32_Color, 0); break;
      case K3D_kLightDirectAttenuate:
        if (p == nullptr) break;
        L.f32_Near = s * p->t_DirectAttenuate.f32_Near;
        L.f32_Range = s * p->t_DirectAttenuate.f32_Range;
        directPass(L, L.t_Direction, L.u32_Color, 1);
        break;
      case K3D_kLightOmni:
      case K3D_kLightSpot: {
        if (p == nullptr) break;
        const bool spot = light.mu8_Kind == K3D_kLightSpot;
        const f32 nearR = spot ? p->t_Spot.f32_Near : s * p->t_Omni.f32_Near;
        const f32 range = spot ? p->t_Spot.f32_Range : s * p->t_Omni.f32_Range;
        const f32 sinOuter = spot ? std::sin(p->t_Spot.f32_OuterAngle) : 0.0f;
        const f32 sinInner = spot ? std::sin(p->t_Spot.f32_InnerAngle) : 0.0f;
        const u32 negative = light.mu32_Flags & K3D_kLightFlagNegative;
        u32 i = 0;
        if (spot && mb_LightSpotsByFour) {
          const SpotTerms terms{L.t_Position, L.t_Direction, nearR, range, sinOuter, sinInner, &light};
          // Takes whole groups of four only. The counter i is shared with the loop below, which
          // finishes the rest: with 10 light points, two groups are done here and points 8 and 9
          // there.
          for (; i + 4 <= mu32_CurrentLightPointCount; i += 4) {
            f32 factors[4];
            const u32 lit = u32_SpotFactors4(terms, mpt_CurrentLightPoints + i, mpt_CurrentPoints, mu32_CurrentPointCount,
                                             mpt_CurrentNormals, mu32_CurrentNormalCount, factors);
            for (u32 k = 0; k < 4; ++k)
              if (lit & (1u << k)) AddColor(&colours[i + k], COLOR_u32_Scale(L.u32_Color, factors[k]), negative);
          }
        }
        for (; i < mu32_CurrentLightPointCount; ++i) {
          const K3D_geometric_tt_LightPoint_& lp = mpt_CurrentLightPoints[i];
          if (lp.u16_Point >= mu32_CurrentPointCount || lp.u16_Normal >= mu32_CurrentNormalCount) continue;
          const LigV3 v = LigSub(mpt_CurrentPoints[lp.u16_Point], L.t_Position);
          const f32 d2 = LigDot(v, v);
          // Compares squares, so points out of range are dropped before the square root is taken.
          if (d2 > range * range) continue;
          const f32 d = std::sqrt(d2);
          f32 att = 1.0f;
          if (spot) {
            // Only what lies in front of the spot (along its axis).
            if (LigDot(v, L.t_Direction) < 0.0f) continue;
            if (d2 > nearR * nearR) att = 1.0f - (d2 - nearR * nearR) / (range * range - nearR * nearR);
            const f32 along = d > 0.0f ? LigDot(v, L.t_Direction) / d : 1.0f;
            const f32 sine = std::sqrt(std::fmax(0.0f, 1.0f - along * along));
            if (sine > sinOuter) continue;
            if (sine > sinInner) att *= (sinOuter - sine) / (sinOuter - sinInner);
          } else if (d2 > nearR * nearR) {
            att = (range - d) / (range - nearR);
          }
          att = f32_RoleAtt(light, att);
          const LigV3& n = mpt_CurrentNormals[lp.u16_Normal];
          // The vector v is not unit length here, so c still holds the distance as a factor; the
          // normal term divides it out.
          const f32 c = -LigDot(n, v);
          if (c < 0.0f) continue;
          // A vertex at the light itself takes the whole normal term.
          const f32 normalTerm = d > 0.0f ? c / d : 1.0f;
          AddColor(&colours[i], COLOR_u32_Scale(L.u32_Color, normalTerm * att * light.mf32_Intensity), negative);
        }
        break;
      }
      case K3D_kLightMultiDirect:
      case K3D_kLightMultiDirectAttenuate: {
        if (p == nullptr) break;
        const bool attenuated = light.mu8_Kind == K3D_kLightMultiDirectAttenuate;
        const u32* six = attenuated ? p->t_MultiDirectAttenuate.au32_Colors : p->t_MultiDirect.au32_Colors;
        if (attenuated) {
          L.f32_Near = s * p->t_MultiDirectAttenuate.f32_Near;
          L.f32_Range = s * p->t_MultiDirectAttenuate.f32_Range;
        }
        const LigV3 y = LigNormalised(MTH_Matrix44Row(&object.t_Scaled, 1)),
                    xAxis = LigNormalised(MTH_Matrix44Row(&object.t_Scaled, 0)),
                    z = LigNormalised(MTH_Matrix44Row(&object.t_Scaled, 2));
        // The order must match the six stored colours: +Y, -X, -Y, +X, +Z, -Z.
        const LigV3 axes[6] = {y, LigScaled(xAxis, -1.0f), LigScaled(y, -1.0f), xAxis, z, LigScaled(z, -1.0f)};
        // Opposite axes give opposite cosines and directPass drops those not above zero, so a
        // vertex receives at most three of the six colours.
        for (u32 a = 0; a < 6; ++a) directPass(L, axes[a], K3D_u32_ColorMul(L.u32_Color, six[a]), attenuated);
        break;
      }
      case K3D_kLightDepthDark:
        if (p == nullptr) break;
        mf32_DepthDarkTop = p->t_DepthDark.f32_TopOffset + instance.mst_Matrix.t_Translation.z;
        mf32_DepthDarkBottom = p->t_DepthDark.f32_BottomOffset + instance.mst_Matrix.t_Translation.z;
        mu32_DepthDarkColor = u32_ColorTimes(light.mu32_Color, light.mf32_Intensity);
        break;
      default: break;
    }
  }
}

// Starts the light points at opaque black and lets LIG_Compute add the lights on top.
void K3D::LIG_InitLights() {
  NeedScratch(mu32_CurrentLightPointCount);
  // Fetched after NeedScratch, since growing the array may move its storage.
  u32* base = mo_ColorScratch.data();
  std::fill(base, base + mu32_CurrentLightPointCount, 0xFF000000u);
  // Must be set before LIG_Compute, which writes through mpu32_CurrentColors.
  mpu32_LightPointColors = mpu32_CurrentColors = base;
  LIG_Compute();
}

// Gives the draw a colour array of its own, in the override buffer if there is one and otherwise
// in scratch. It copies the current colours, or fills with white when there are none. The source
// must hold at least count entries.
void K3D::LIG_InitColors(u32 count) {
  const u32* source = mpu32_CurrentColors;
  u32* out = mpu32_OverrideColors;
  if (out == nullptr) {
    // Current colours in a scratch array hold count entries already, so
    // growing leaves them in place.
    NeedScratch(count);
    out = mo_ColorScratch.data();
  }
  if (source == nullptr)
    std::fill(out, out + count, 0xFFFFFFFFu);
  else if (source != out)
    std::memmove(out, source, count * sizeof(u32));
  mpu32_LightPointColors = mpu32_CurrentColors = out;
}

// ---- Specular support.

void K3D::LIG_InitSpecularColors(u32 n) {
  // Later calls in the same draw keep what has been gathered so far; LightingReset reopens this
  // for the next draw.
  if (mb_SpecularColorsDone) return;
  mb_SpecularColorsDone = 1;
  mo_SpecularColors.assign(n, 0u);
}

void K3D::LIG_ComputeSpecularVectors() {
  if (mb_SpecularVectorsDone) return;
  mb_SpecularVectorsDone = 1;
  // Zeroed and sized before the checks, so there is one vector per light point even when the
  // inputs are missing or an index is bad.
  mo_SpecularVectors.assign(mu32_CurrentLightPointCount, LigV3{0.0f, 0.0f, 0.0f});
  if (mpt_CurrentLightPoints == nullptr || mpt_CurrentPoints == nullptr || mpt_CurrentNormals == nullptr) return;
  MTH_tt_TrMatrix inverse{};
  if (mpt_CurrentMatrix != nullptr)
    MTH_TrMatrixInvert(&inverse, mpt_CurrentMatrix);
  else
    MTH_TrMatrixSetIdentity(&inverse);
  LigV3 camera{};
  const LigV3 world = *mo_Camera.pt_GetTranslation();
  MTH_TrMatrixVertex3Transform(&camera, &inverse, &world);
  for (u32 i = 0; i < mu32_CurrentLightPointCount; ++i) {
    const K3D_geometric_tt_LightPoint_& lp = mpt_CurrentLightPoints[i];
    if (lp.u16_Point >= mu32_CurrentPointCount || lp.u16_Normal >= mu32_CurrentNormalCount) continue;
    const LigV3 v = LigSub(mpt_CurrentPoints[lp.u16_Point], camera);
    const f32 length = LigLen(v);
    // A point at the camera has no view direction, so its vector stays zero instead of being
    // divided by zero.
    if (length == 0.0f) continue;
    const LigV3& n = mpt_CurrentNormals[lp.u16_Normal];
    // Reflects the view vector about the normal with 1.9 where an exact mirror has 2, so the
    // result is not quite unit length. With n = (0, 0, 1) and v = (0, 0, -2) it is (0, 0, 1.8) / 2
    // = (0, 0, 0.9).
    mo_SpecularVectors[i] = LigScaled(LigSub(v, LigScaled(n, 1.9f * LigDot(n, v))), 1.0f / length);
  }
}

// Computes the vectors on first use. The pointer leads into mo_SpecularVectors, so it must not be
// kept once a later draw builds them again.
const MTH_tt_Vector3* K3D::LIG_pt_GetSpecularVectors() {
  LIG_ComputeSpecularVectors();
  return mo_SpecularVectors.data();
}
