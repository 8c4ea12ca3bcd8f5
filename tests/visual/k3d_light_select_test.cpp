// Light selection for the instance being drawn: the enumeration filter, the
// influence ranking, light modifiers on the working ambient colour, the
// hardware-light registers a draw receives, and the software per-vertex
// lighting of a few light points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "display_fixture.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_sphere.h"
#include "math/math_all.h"
#include "math/math_colors.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_light.h"
#include "visual/k3d_visual_instance.h"

namespace {

constexpr u32 kLights = 10;

class LightSelect : public k3dtest::DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    ASSERT_EQ(BV_b_InitPools(), 1u);
    Create();
    K3D_S& d = *mpo_Display;
    d.mo_RLPool.mo_Lights.b_Create(16);
    // The instance: a unit sphere at the origin, light channel 1.
    auto* sphere = new BV_Sphere;
    sphere->Build(MTH_tt_Vector3{0, 0, 0}, 1.0f);
    mo_Instance.SetBV(sphere);
    sphere->Release();
    MTH_TrMatrixSetIdentity(&mo_Instance.mst_Matrix);
    d.mpo_CurrentVisualInstance = &mo_Instance;
    d.mpt_CurrentMatrix = &mo_Instance.mst_Matrix;
  }
  void TearDown() override {
    mpo_Display->mpo_CurrentVisualInstance = nullptr;
    mpo_Display->mpt_CurrentMatrix = nullptr;
    mpo_Display->mo_RLPool.mo_Lights.Clear();
    mo_Instance.SetBV(nullptr);
    DisplayFixture::TearDown();
    BV_ReleasePools();
  }
  // Light i made of that kind at the position, white, intensity 1, in the
  // display's light list.
  K3D_LightInstance& Light(u32 i, u8 kind, const MTH_tt_Vector3& at, f32 range = 10.0f) {
    K3D_LightInstance& light = mao_Lights[i];
    light.mo_Light.mu8_Kind = kind;
    light.mo_Light.u32_AllocateSpecificData(0);
    if (light.mo_Light.pt_GetParams() != nullptr) light.mo_Light.pt_GetOmni()->f32_Range = range;
    MTH_tt_TrMatrix m{};
    MTH_TrMatrixSetIdentity(&m);
    m.t_Translation = at;
    light.mst_Matrix = m;
    mpo_Display->mo_RLPool.mo_Lights.Add(&light);
    return light;
  }
  u32 Select(K3D_LightInstance** out, u32 sorted, u32 kinds = 0x3FFF) {
    return mpo_Display->LIG_u32_Select(out, 8, sorted, kinds, 0, 0);
  }

  K3D_VisualInstance mo_Instance;
  K3D_LightInstance mao_Lights[kLights];
};

}  // namespace

TEST_F(LightSelect, FilterKeepsOnlyMatchingLights) {
  struct Case {
    const char* what;
    std::function<void(K3D_LightInstance&, K3D_S&)> change;
    bool selected;
  };
  const Case cases[] = {
      {"a plain omni", [](K3D_LightInstance&, K3D_S&) {}, true},
      {"role 1 with key 0", [](K3D_LightInstance& l, K3D_S&) { l.mo_Light.mu8_Role = 1; }, false},
      {"flag 0x4 (no normal term)", [](K3D_LightInstance& l, K3D_S&) { l.mo_Light.mu32_Flags |= 0x4; }, false},
      {"flag 0x8 (specular)", [](K3D_LightInstance& l, K3D_S&) { l.mo_Light.mu32_Flags |= 0x8; }, false},
      {"kind outside the mask", [](K3D_LightInstance& l, K3D_S&) { l.mo_Light.mu8_Kind = K3D_kLightSun; }, false},
      {"channel of a zero light scale", [](K3D_LightInstance&, K3D_S& d) { d.mu32_ZeroFactors = 0x1; }, false},
      {"channels the instance lacks", [](K3D_LightInstance& l, K3D_S&) { l.mo_Light.mu8_Channels = 0x2; }, false},
      {"masked channel", [](K3D_LightInstance&, K3D_S& d) { d.mu8_A = 0x1; }, false},
      {"masked but forced channel", [](K3D_LightInstance&, K3D_S& d) { d.mu8_A = d.mu8_B = 0x1; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    K3D_S& d = *mpo_Display;
    d.mo_RLPool.mo_Lights.Clear();
    d.mu32_ZeroFactors = 0;
    d.mu8_A = d.mu8_B = 0;
    mao_Lights[0].mo_Light.mu8_Role = 0;
    mao_Lights[0].mo_Light.mu32_Flags = 0x21;
    mao_Lights[0].mo_Light.mu8_Channels = 1;
    K3D_LightInstance& light = Light(0, K3D_kLightOmni, {0, 3, 0});
    c.change(light, d);
    K3D_LightInstance* out[8] = {};
    EXPECT_EQ(d.LIG_u32_Select(out, 8, 0, 0x1D, 0, 0), c.selected ? 1u : 0u);
  }
}

TEST_F(LightSelect, RankingPutsTheStrongestFirstAndDarkOrRangelessLightsLast) {
  K3D_S& d = *mpo_Display;
  // At distance 2 from the instance's centre.
  Light(0, K3D_kLightOmni, {0, 2, 0}).mo_Light.mu32_Color = 0;                 // colour 0
  Light(1, K3D_kLightOmni, {0, 2, 0}).mo_Light.mf32_Intensity = 0.0f;          // intensity 0
  Light(2, K3D_kLightOmni, {0, 2, 0}, 0.0f);                                   // range 0
  Light(3, K3D_kLightDirect, {0, 50, 0});                                      // 1 / 765
  Light(4, K3D_kLightOmni, {0, 2, 0}, 10.0f);                                  // (2 / 10) / 765
  Light(5, K3D_kLightOmni, {0, 4, 0}, 10.0f).mo_Light.mf32_Intensity = 4.0f;   // (4 / 10) / 3060
  K3D_LightInstance* out[8] = {};
  ASSERT_EQ(Select(out, 1), 6u);
  // Equal influences keep their list order.
  const u32 expected[6] = {5, 4, 3, 0, 1, 2};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(out[i], &mao_Lights[expected[i]]) << "place " << i;

  // Unsorted: list order, at most max.
  EXPECT_EQ(d.LIG_u32_Select(out, 2, 0, 0x3FFF, 0, 0), 2u);
  EXPECT_EQ(out[0], &mao_Lights[0]);
  EXPECT_EQ(out[1], &mao_Lights[1]);
  // Sorted with a full array: the weakest fall off.
  EXPECT_EQ(d.LIG_u32_Select(out, 2, 1, 0x3FFF, 0, 0), 2u);
  EXPECT_EQ(out[0], &mao_Lights[5]);
  EXPECT_EQ(out[1], &mao_Lights[4]);
}

TEST_F(LightSelect, SpotRanksStrongerForWhatLiesAlongItsAxis) {
  // Two equal spots pointing along their Y axis (+y), 3 from the instance:
  // the one behind the instance (the instance ahead of it, along its axis)
  // ranks first although it comes last in the list, as the spot lights
  // what lies ahead of it (the shader and the software lighting alike).
  Light(0, K3D_kLightSpot, {0, 3, 0});   // the instance behind it: (3 / 10) / 765
  Light(1, K3D_kLightSpot, {0, -3, 0});  // ahead of it: (3 / 10) / 765 x (1 - 3)
  K3D_LightInstance* out[8] = {};
  ASSERT_EQ(Select(out, 1, 1u << K3D_kLightSpot), 2u);
  EXPECT_EQ(out[0], &mao_Lights[1]);
  EXPECT_EQ(out[1], &mao_Lights[0]);
}

TEST_F(LightSelect, ModifierFadesBetweenItsInnerAndOuterSpheres) {
  K3D_S& d = *mpo_Display;
  d.SetDefaultColorAmbiant(0xFFC0C0C0u);
  d.SetDefaultColorAmbiant2(0xFFC0C0C0u);
  K3D_LightInstance& m = Light(0, K3D_kLightModifier, {0, 0, 0});
  K3D_tt_LightModifier_& shape = *m.mo_Light.pt_GetModifier();
  shape.u32_Mode = 0;
  shape.f32_InnerRadius = 2.0f;
  shape.f32_OuterRadius = 4.0f;
  shape.u8_Channels = 1;
  shape.u8_Flags = K3D_kLightModFade | K3D_kLightModAmbient1;  // product into ambient 1
  m.mo_Light.mu32_Color = 0x00404040u;
  struct Case {
    f32 x;
    u32 ambient;
  };
  // On the inner sphere the factor is 1 (ambient times the modifier's
  // colour); on the outer sphere 0 (white: unchanged); half way between a
  // blend half way from white.
  // The accumulator starts white and takes the product (each channel
  // (a x b) >> 8), then multiplies the ambient colour.
  auto through = [](u32 towards) {
    u32 accumulated = 0;
    for (u32 shift = 0; shift < 32; shift += 8) accumulated |= ((255u * ((towards >> shift) & 0xFFu)) >> 8) << shift;
    return K3D_u32_ColorMul(0xFFC0C0C0u, accumulated);
  };
  const u32 half = COLOR_u32_Lerp(0xFFFFFFFFu, 0x00404040u, 0.5f);
  for (const Case& c : {Case{2.0f, through(0x00404040u)}, Case{4.0f, 0xFFC0C0C0u}, Case{3.0f, through(half)},
                        Case{1.0f, through(0x00404040u)}}) {
    SCOPED_TRACE(c.x);
    mo_Instance.mst_Matrix.t_Translation = MTH_tt_Vector3{c.x, 0, 0};
    d.LIG_ComputeWiiHW();
    EXPECT_EQ(d.mu32_CurrentColorAmbiant, c.ambient);
    EXPECT_EQ(d.mu32_CurrentColorAmbiant2, 0xFFC0C0C0u) << "ambient 2 is not flagged";
  }
}

TEST_F(LightSelect, EightLightsProgramSevenRegisterBlocks) {
  K3D_S& d = *mpo_Display;
  for (u32 i = 0; i < 8; ++i) Light(i, K3D_kLightOmni, {0, 3.0f + static_cast<f32>(i), 0});
  // A light whose masked colour is black (flag 0x20 off) takes no register.
  Light(8, K3D_kLightOmni, {0, 1, 0}).mo_Light.mu32_Flags = 0x1;
  // Unsorted selection of at most 8: the black light is the ninth, so move
  // it first to show that it is dropped, not counted.
  d.mo_RLPool.mo_Lights.Clear();
  d.mo_RLPool.mo_Lights.Add(&mao_Lights[8]);
  for (u32 i = 0; i < 8; ++i) d.mo_RLPool.mo_Lights.Add(&mao_Lights[i]);
  d.SetHardwareLightConstants();
  EXPECT_EQ(d.mu32_HWLightCount, 7u);
  EXPECT_EQ(GRD_gpo_Driver->pf32_GetVertexConstant(87)[3], 7.0f) << "the count goes with the ambient colour";
  for (u32 n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    const f32* position = GRD_gpo_Driver->pf32_GetVertexConstant(50 + 4 * n + 3);
    // Lights 0..6 of the list after the black one, in order.
    EXPECT_EQ(position[1], 3.0f + static_cast<f32>(n - 1));
    const f32* colour = GRD_gpo_Driver->pf32_GetVertexConstant(50 + 4 * n + 2);
    EXPECT_EQ(colour[0], 1.0f);
    // Omni with range 10, quadratic: k = (1, 0, 1 / 5^2), a = (1, 0, 0).
    const f32* angle = GRD_gpo_Driver->pf32_GetVertexConstant(50 + 4 * n);
    EXPECT_EQ(angle[0], 1.0f);
    EXPECT_EQ(angle[3], 1.0f);
    EXPECT_FLOAT_EQ(colour[3], 1.0f / ((0.333f * 3.0f * 10.0f * 0.5f) * (0.333f * 3.0f * 10.0f * 0.5f)));
    EXPECT_EQ(position[3], 1.0f) << "k differs from (1, 0, 0)";
  }
}

TEST_F(LightSelect, HardwareTermsOfDirectAndSpotLights) {
  K3D_S& d = *mpo_Display;
  // Camera at (0, -5, 0); a direct light pointing along -z (its Y axis).
  MTH_tt_Matrix44 camera{};
  MTH_Matrix44SetIdentity(&camera);
  camera.m31 = -5.0f;
  d.mo_Camera.SetMatrix(&camera);
  K3D_LightInstance& direct = Light(0, K3D_kLightDirect, {7, 7, 7});
  const MTH_tt_Vector3 down{0, 0, -1}, hint{1, 0, 0};
  MTH_TrMatrixMakeRotUsingY(&direct.mst_Matrix, &down, &hint);
  K3D_LightInstance& spot = Light(1, K3D_kLightSpot, {0, 0, 3});
  spot.mo_Light.pt_GetSpot()->f32_InnerAngle = 0.0f;
  spot.mo_Light.pt_GetSpot()->f32_OuterAngle = 0.5f;
  spot.mo_Light.mu32_Flags |= K3D_kLightFlagNegative;
  d.mu8_LightDistAttModel = 1;
  d.LIG_ComputeWiiHW();
  ASSERT_EQ(d.mu32_HWLightCount, 2u);
  const f32* r = d.maf32_HWLightRegisters[0];
  // 10000 behind the camera along the direction; no attenuation.
  EXPECT_NEAR(r[12], 0.0f, 1e-3);
  EXPECT_NEAR(r[13], -5.0f, 1e-3);
  EXPECT_NEAR(r[14], 10000.0f, 1e-2);
  EXPECT_EQ(r[3], 1.0f);
  EXPECT_EQ(r[7], 0.0f);
  EXPECT_EQ(r[11], 0.0f);
  EXPECT_EQ(r[0], 0.0f);  // angle terms (0, 1, 0)
  EXPECT_EQ(r[1], 1.0f);
  EXPECT_EQ(r[15], 1.0f);
  // The spot: inner angle 0, so a = (-m / (1 - m), 1 / (1 - m), 0) with the
  // table cosine of the outer angle; linear and quadratic distance terms;
  // a negative light's colour is negated.
  const f32* s = d.maf32_HWLightRegisters[1];
  const f32 m = MTH_f32_OptCos(0.5f);
  EXPECT_FLOAT_EQ(s[0], -m / (1.0f - m));
  EXPECT_FLOAT_EQ(s[1], 1.0f / (1.0f - m));
  const f32 range = 0.333f * 3.0f * 10.0f;
  EXPECT_FLOAT_EQ(s[7], 2.0f / range);
  EXPECT_FLOAT_EQ(s[11], 8.0f / (range * range));
  EXPECT_EQ(s[8], -1.0f);
}

TEST_F(LightSelect, SoftwareLightingOfLightPoints) {
  K3D_S& d = *mpo_Display;
  // Four light points on the plane z = 0 facing +z, an omni 2 above the
  // first: range 4, near 1 (object and light unscaled).
  const MTH_tt_Vector3 points[4] = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {0, 0, 5}};
  const MTH_tt_Vector3 normals[1] = {{0, 0, 1}};
  const K3D_geometric_tt_LightPoint_ lp[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  u32 colours[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  d.mpt_CurrentPoints = points;
  d.mpt_CurrentNormals = normals;
  d.mpt_CurrentLightPoints = lp;
  d.mu32_CurrentPointCount = 4;
  d.mu32_CurrentNormalCount = 1;
  d.mu32_CurrentLightPointCount = 4;
  d.mpu32_CurrentColors = colours;
  K3D_LightInstance& omni = Light(0, K3D_kLightOmni, {0, 0, 2}, 4.0f);
  omni.mo_Light.pt_GetOmni()->f32_Near = 1.0f;
  omni.mo_Light.mu32_Color = 0x00FF8040u;
  d.LIG_Compute();
  // The factor the software path scales the colour by, for each point:
  // (-N.v / d) x att, att = (R - d) / (R - n) beyond the near radius; the
  // fourth point lies behind the light's reach of its normal (above it).
  const f32 s = 0.333f * 3.0f;  // the inverse-scale factor of an unscaled object
  const f32 near = s * 1.0f, range = s * 4.0f;
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const f32 dx = points[i].x, dist = std::sqrt(dx * dx + 4.0f);
    u32 expected = 0xFF000000u;
    if (dist <= range) {
      const f32 att = dist <= near ? 1.0f : (range - dist) / (range - near);
      expected = 0xFF000000u | COLOR_u32_Scale(0x00FF8040u, (2.0f / dist) * att);
    }
    EXPECT_EQ(colours[i], expected) << std::hex << colours[i];
  }
  EXPECT_EQ(colours[3], 0xFF000000u);
  EXPECT_NE(colours[0], 0xFF000000u) << "the point under the light is lit";
  d.mpu32_CurrentColors = nullptr;
  d.mpt_CurrentLightPoints = nullptr;
  d.mpt_CurrentPoints = nullptr;
  d.mpt_CurrentNormals = nullptr;
}

// Spots lit four light points at a time give the colours of one at a time,
// bit for bit: a 6 x 6 grid under two spots (one negative) with a point at
// a spot's centre, one behind it, one turned away, one whose index is past
// the points, and a count that leaves a remainder of one.
TEST_F(LightSelect, SpotsByFourMatchOneAtATime) {
  K3D_S& d = *mpo_Display;
  std::vector<MTH_tt_Vector3> points;
  for (u32 y = 0; y < 6; ++y)
    for (u32 x = 0; x < 6; ++x) points.push_back({-2.5f + static_cast<f32>(x), -2.5f + static_cast<f32>(y), 0.0f});
  points.push_back({0, 0, 3});   // at the first spot
  points.push_back({0, 0, 5});   // behind it
  points.push_back({0.5f, 0.5f, 0});  // turned away (normal 1)
  const MTH_tt_Vector3 normals[2] = {{0, 0, 1}, {0, 0, -1}};
  std::vector<K3D_geometric_tt_LightPoint_> lp;
  for (u16 i = 0; i < points.size(); ++i) lp.push_back({i, static_cast<u16>(static_cast<size_t>(i) + 1 == points.size() ? 1 : 0)});
  lp.push_back({500, 0});  // past the points
  lp.push_back({0, 0});
  d.mpt_CurrentPoints = points.data();
  d.mpt_CurrentNormals = normals;
  d.mpt_CurrentLightPoints = lp.data();
  d.mu32_CurrentPointCount = static_cast<u32>(points.size());
  d.mu32_CurrentNormalCount = 2;
  d.mu32_CurrentLightPointCount = static_cast<u32>(lp.size());
  ASSERT_EQ(lp.size() % 4, 1u);

  const MTH_tt_Vector3 down{0, 0, -1}, hint{1, 0, 0};
  K3D_LightInstance& first = Light(0, K3D_kLightSpot, {0, 0, 3});
  MTH_TrMatrixMakeRotUsingY(&first.mst_Matrix, &down, &hint);
  *first.mo_Light.pt_GetSpot() = K3D_tt_LightSpot_{1.0f, 6.0f, 0.2f, 0.6f, {1.0f, 1.0f, 1.0f}};
  first.mo_Light.mu32_Color = 0x00C08040u;
  K3D_LightInstance& second = Light(1, K3D_kLightSpot, {1, 0, 2});
  MTH_TrMatrixMakeRotUsingY(&second.mst_Matrix, &down, &hint);
  *second.mo_Light.pt_GetSpot() = K3D_tt_LightSpot_{0.5f, 4.0f, 0.0f, 0.9f, {1.0f, 1.0f, 1.0f}};
  second.mo_Light.mu32_Color = 0x00102030u;
  second.mo_Light.mu32_Flags |= K3D_kLightFlagNegative;
  second.mo_Light.mf32_Intensity = 0.75f;

  std::vector<u32> byOne(lp.size(), 0xFF404040u), byFour(lp.size(), 0xFF404040u);
  d.mb_LightSpotsByFour = 0;
  d.mpu32_CurrentColors = byOne.data();
  d.LIG_Compute();
  d.mb_LightSpotsByFour = 1;
  d.mpu32_CurrentColors = byFour.data();
  d.LIG_Compute();
  d.mpu32_CurrentColors = nullptr;
  d.mpt_CurrentLightPoints = nullptr;
  d.mpt_CurrentPoints = nullptr;
  d.mpt_CurrentNormals = nullptr;

  u32 changed = 0;
  for (u32 i = 0; i < lp.size(); ++i) {
    EXPECT_EQ(byFour[i], byOne[i]) << "light point " << i;
    changed += byOne[i] != 0xFF404040u ? 1u : 0u;
  }
  EXPECT_GE(changed, 6u);
  EXPECT_LE(changed, 30u) << "points outside both cones stay";
  for (const u32 i : {37u, 38u, 39u}) EXPECT_EQ(byOne[i], 0xFF404040u) << "behind, turned away or past the points: " << i;
  // The grid point (0.5, 0.5, 0), between the inner and outer cones of
  // both spots: att = (1 - (d2 - near2) / (range2 - near2)) x (sin outer -
  // sin) / (sin outer - sin inner), normal term -N.v / d; the first adds,
  // the second (negative) takes off.
  const auto factor = [](const MTH_tt_Vector3& v, f32 near, f32 range, f32 inner, f32 outer) {
    const f32 d2 = v.x * v.x + v.y * v.y + v.z * v.z, dist = std::sqrt(d2);
    const f32 cosine = -v.z / dist, sine = std::sqrt(1.0f - cosine * cosine);
    const f32 att = (1.0f - (d2 - near * near) / (range * range - near * near)) *
                    ((std::sin(outer) - sine) / (std::sin(outer) - std::sin(inner)));
    return (-v.z / dist) * att;
  };
  const u32 lit = COLOR_u32_Scale(0x00C08040u, factor({0.5f, 0.5f, -3.0f}, 1.0f, 6.0f, 0.2f, 0.6f));
  const u32 dark = COLOR_u32_Scale(0x00102030u, factor({-0.5f, 0.5f, -2.0f}, 0.5f, 4.0f, 0.0f, 0.9f) * 0.75f);
  for (u32 shift = 0; shift < 24; shift += 8) {
    const i32 c = 0x40 + static_cast<i32>((lit >> shift) & 0xFF) - static_cast<i32>((dark >> shift) & 0xFF);
    EXPECT_NEAR(static_cast<f32>((byOne[21] >> shift) & 0xFF), static_cast<f32>(std::clamp(c, 0, 255)), 1.0f) << "bits " << shift;
  }
  EXPECT_NE(byOne[21], 0xFF404040u);
}

// The lit colours the mesh code gets: the explicit colours when a visual set
// them, else the colour scratch array (grown to the count); started from the
// current colours, white without any. LIG_InitLights starts its own from
// black.
TEST_F(LightSelect, InitColorsChoosesItsBufferAndKeepsTheCurrentColours) {
  K3D_S& d = *mpo_Display;
  u32 source[3] = {0xFF010203u, 0xFF040506u, 0xFF070809u};
  u32 explicitColours[3] = {};
  struct Case {
    const char* name;
    u32* current;
    u32* override;
    u32 expected[3];
  };
  const Case cases[] = {
      {"scratch from the current colours", source, nullptr, {source[0], source[1], source[2]}},
      {"explicit colours from the current ones", source, explicitColours, {source[0], source[1], source[2]}},
      {"no current colours", nullptr, nullptr, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.mpu32_CurrentColors = c.current;
    d.mpu32_OverrideColors = c.override;
    d.LIG_InitColors(3);
    u32* const expectedBuffer = c.override != nullptr ? c.override : d.mo_ColorScratch.data();
    EXPECT_EQ(d.mpu32_CurrentColors, expectedBuffer);
    EXPECT_EQ(d.mpu32_LightPointColors, expectedBuffer);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(d.mpu32_CurrentColors[i], c.expected[i]) << i;
  }
  d.mpu32_OverrideColors = nullptr;

  // More light points than the scratch array holds: it grows to the count.
  const u32 size = static_cast<u32>(d.mo_ColorScratch.size());
  std::vector<u32> many(size + 10, 0xFF112233u);
  many.back() = 0xFF445566u;
  d.mpu32_CurrentColors = many.data();
  d.LIG_InitColors(size + 10);
  ASSERT_GE(d.mo_ColorScratch.size(), size + 10u);
  EXPECT_EQ(d.mpu32_CurrentColors, d.mo_ColorScratch.data());
  EXPECT_EQ(d.mpu32_CurrentColors[0], 0xFF112233u);
  EXPECT_EQ(d.mpu32_CurrentColors[size + 9], 0xFF445566u);

  // No light: the light points keep black.
  const MTH_tt_Vector3 points[1] = {{0, 0, 0}};
  const K3D_geometric_tt_LightPoint_ lp[2] = {{0, 0}, {0, 0}};
  d.mpt_CurrentPoints = points;
  d.mpt_CurrentNormals = points;
  d.mpt_CurrentLightPoints = lp;
  d.mu32_CurrentPointCount = d.mu32_CurrentNormalCount = 1;
  d.mu32_CurrentLightPointCount = 2;
  d.mo_ColorScratch[0] = d.mo_ColorScratch[1] = 0x12345678u;
  d.LIG_InitLights();
  EXPECT_EQ(d.mpu32_CurrentColors, d.mo_ColorScratch.data());
  EXPECT_EQ(d.mpu32_LightPointColors, d.mo_ColorScratch.data());
  EXPECT_EQ(d.mo_ColorScratch[0], 0xFF000000u);
  EXPECT_EQ(d.mo_ColorScratch[1], 0xFF000000u);
  d.mpu32_CurrentColors = d.mpu32_LightPointColors = nullptr;
  d.mpt_CurrentLightPoints = nullptr;
  d.mpt_CurrentPoints = d.mpt_CurrentNormals = nullptr;
}

TEST_F(LightSelect, SpecularVectorsOncePerDraw) {
  K3D_S& d = *mpo_Display;
  // The camera at the origin; a point 2 ahead facing it, and one at 45
  // degrees.
  const MTH_tt_Vector3 points[2] = {{0, 2, 0}, {1, 1, 0}};
  const MTH_tt_Vector3 normals[2] = {{0, -1, 0}, {-1, 0, 0}};
  const K3D_geometric_tt_LightPoint_ lp[2] = {{0, 0}, {1, 1}};
  d.mpt_CurrentPoints = points;
  d.mpt_CurrentNormals = normals;
  d.mpt_CurrentLightPoints = lp;
  d.mu32_CurrentPointCount = d.mu32_CurrentNormalCount = d.mu32_CurrentLightPointCount = 2;
  d.LIG_Compute();  // starts a draw
  const MTH_tt_Vector3* r = d.LIG_pt_GetSpecularVectors();
  // (V - 1.9 (N.V) N) / |V|: ((0, 2, 0) - 3.8 (0, 1, 0)) / 2; and
  // ((1, 1, 0) - 1.9 (-1) (-1, 0, 0)) / sqrt 2.
  EXPECT_FLOAT_EQ(r[0].y, -0.9f);
  EXPECT_FLOAT_EQ(r[1].x, -0.9f / std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(r[1].y, 1.0f / std::sqrt(2.0f));
  // Kept until the next draw starts.
  const MTH_tt_Vector3 moved[2] = {{2, 2, 0}, {1, 1, 0}};
  d.mpt_CurrentPoints = moved;
  EXPECT_FLOAT_EQ(d.LIG_pt_GetSpecularVectors()[0].y, -0.9f);
  d.LIG_ComputeWiiHW();
  EXPECT_FLOAT_EQ(d.LIG_pt_GetSpecularVectors()[0].y, -1.8f / std::sqrt(8.0f));
  d.LIG_InitSpecularColors(3);
  EXPECT_EQ(d.mo_SpecularColors.size(), 3u);
  d.mpt_CurrentPoints = nullptr;
  d.mpt_CurrentNormals = nullptr;
  d.mpt_CurrentLightPoints = nullptr;
}

TEST_F(LightSelect, BoxFormPutsTheAttachedModifierFirstAndSkipsUnrankedModifiers) {
  K3D_S& d = *mpo_Display;
  // A flat box volume: the box form of the search.
  MTH_tt_Box box{};
  box.t_Min = MTH_tt_Vector3{-1.0f, -0.1f, -1.0f};
  box.t_Max = MTH_tt_Vector3{1.0f, 0.1f, 1.0f};
  auto* volume = new BV_AABox(box);
  volume->SetFlags(volume->u32_GetFlags() & ~BV_BoundingVolume::F_AlmostSphere);
  mo_Instance.SetBV(volume);
  volume->Release();
  Light(0, K3D_kLightModifier, {0, 0, 2}).mo_Light.pt_GetModifier()->u32_Mode = K3D_kLightModifierUnranked;
  Light(1, K3D_kLightModifier, {0, 0, 2}).mo_Light.pt_GetModifier()->f32_OuterRadius = 1.0f;
  K3D_LightInstance& attached = mao_Lights[5];
  attached.mo_Light.mu8_Kind = K3D_kLightModifier;
  attached.mo_Light.u32_AllocateSpecificData(0);
  mo_Instance.mpo_ModifierLight = &attached;
  K3D_LightInstance* out[8] = {};
  ASSERT_EQ(d.LIG_u32_Select(out, 8, 1, 0x800, 0, 0), 2u);
  EXPECT_EQ(out[0], &attached);
  EXPECT_EQ(out[1], &mao_Lights[1]);
  // Unsorted: the list as it stands.
  ASSERT_EQ(d.LIG_u32_Select(out, 8, 0, 0x800, 0, 0), 2u);
  EXPECT_EQ(out[0], &mao_Lights[0]);
  EXPECT_EQ(out[1], &mao_Lights[1]);
  mo_Instance.mpo_ModifierLight = nullptr;
}
