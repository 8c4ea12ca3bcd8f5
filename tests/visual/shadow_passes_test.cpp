// The shadow passes: which projections and lights make records, the limit
// of rendered shadows, how records batch on a receiver, and the draws of a
// cube's shadow over a floor on the Soft device (the fill's intensity, the
// apply draw's block, stages and receiver matrix).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/golden_image.h"
#include "mesh_draw_fixture.h"
#include "visual/k3d_light.h"
#include "visual/k3d_shadow_instance.h"
#include "visual/k3d_shadow_list.h"
#include "visual/k3d_shadow_passes.h"
#include "visual/k3d_trace.h"

namespace {

std::vector<std::string> g_Trace;
void Record(const char* entry) {
  const std::string e = entry;
  if (e.rfind("shadow.", 0) == 0) g_Trace.push_back(e);
}

// A visual that counts its draws.
class CountingVisual : public K3D_visual {
 public:
  void Render(K3D_VisualInstance*) override { ++mu32_Draws; }
  u32 mu32_Draws = 0;
};

// A fixed-texture shadow over a unit box at the origin (shadow matrix the
// identity), projecting with the given flags.
void SetUpShadow(K3D_ShadowInstance& s, K3D_texture* texture, u32 flags) {
  s.mu32_ShadowFlags = flags;
  s.mpo_Texture = texture;
  MTH_Matrix44SetIdentity(&s.mst_ShadowMatrix);
  s.mst_Box.t_Min = {-0.5f, -0.5f, -0.5f};
  s.mst_Box.t_Max = {0.5f, 0.5f, 0.5f};
}

class ShadowRecords : public testing::Test {
 protected:
  using Pool = MEM_PoolAllocator_S<K3D_ShadowInstance>;
  void SetUp() override {
    K3D_ShadowList::EndFrame();
    if (Pool::spst_Pool == nullptr) {
      Pool::InitPool(32);
      mb_OwnPool = true;
    }
  }
  void TearDown() override {
    K3D_ShadowList::EndFrame();
    if (mb_OwnPool) Pool::ReleasePool();
  }
  bool mb_OwnPool = false;
  K3D_texture mo_Texture;
  K3D_renderer_FillShadow mo_Fill;
};

TEST_F(ShadowRecords, EachProjectionFlagAddsItsOwnRecord) {
  struct Case {
    const char* name;
    u32 flags;
    std::vector<MTH_tt_Vector3> directions;  // in list order
  };
  const Case cases[] = {
      {"down and along row 0", K3D_kShadowDown | K3D_kShadowAlongRow0, {{0, 0, -1}, {1, 0, 0}}},
      {"reversed", K3D_kShadowDown | K3D_kShadowAlongRow2 | K3D_kShadowReverse, {{0, 0, -1}, {0, 0, 1}}},
      {"none", 0, {}},
  };
  for (const Case& c : cases) {
    K3D_ShadowList::EndFrame();
    K3D_ShadowInstance s;
    SetUpShadow(s, &mo_Texture, c.flags);
    mo_Fill.AddCasterRecords(&s);
    const auto& records = K3D_ShadowList::ao_Records();
    ASSERT_EQ(records.size(), c.directions.size()) << c.name;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_FLOAT_EQ(records[i].t_Direction.x, c.directions[i].x) << c.name;
      EXPECT_FLOAT_EQ(records[i].t_Direction.z, c.directions[i].z) << c.name;
      // A darkening shadow: blend 6, black inverted to white.
      EXPECT_EQ(records[i].u8_BlendMode, K3D_kShadowBlendDark) << c.name;
      EXPECT_EQ(records[i].u32_Colour, 0xFFFFFFFFu) << c.name;
    }
  }
  // Nothing to draw with: no texture, a zero scale or no reach.
  for (const auto& spoil : {+[](K3D_ShadowInstance& s) { s.mpo_Texture = nullptr; },
                            +[](K3D_ShadowInstance& s) { s.af32_Scale[1] = 0.0f; },
                            +[](K3D_ShadowInstance& s) { s.mf32_Length = 0.0f; }}) {
    K3D_ShadowList::EndFrame();
    K3D_ShadowInstance s;
    SetUpShadow(s, &mo_Texture, K3D_kShadowDown);
    spoil(s);
    mo_Fill.AddCasterRecords(&s);
    EXPECT_TRUE(K3D_ShadowList::ao_Records().empty());
  }
}

TEST_F(ShadowRecords, DownwardFrameCoversTheCasterFootprint) {
  // Axis mode 6 straight down over a 1 x 1 x 1 box: the rectangle's axes
  // lie in the floor plane, square to each other, and the box reaches from
  // the top of the caster to length 2 below its bottom.
  K3D_ShadowInstance s;
  SetUpShadow(s, &mo_Texture, K3D_kShadowDown);
  mo_Fill.AddCasterRecords(&s);
  ASSERT_EQ(K3D_ShadowList::ao_Records().size(), 1u);
  const K3D_tt_ShadowRecord& r = K3D_ShadowList::ao_Records()[0];
  EXPECT_NEAR(r.t_AxisU.z, 0.0f, 1e-6f);
  EXPECT_NEAR(r.t_AxisV.z, 0.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(r.t_AxisU.x * r.t_AxisV.x + r.t_AxisU.y * r.t_AxisV.y), 0.0f, 1e-6f);
  EXPECT_LE(r.t_BoxMin.z, -0.5f - 2.0f);
  EXPECT_GE(r.t_BoxMax.z, 0.5f);
  EXPECT_FLOAT_EQ(r.f32_DepthScale, 0.5f);
}

TEST_F(ShadowRecords, AxisModeSixSizesFollowTheCasterBox) {
  // The projected rectangle of the default axis mode: along B, scale 2 x the
  // footprint's diagonal sqrt(ex^2 + ey^2); along A, scale 1 x
  // (sqrt(1 - w^2) ez + sqrt(ex^2 + ey^2) w) with w = |d.z|. The record's U
  // axis is B and its V axis A, so the U and V scales are the inverses of
  // those sizes, whether the shadow has a fixed texture or is rendered.
  struct Case {
    const char* name;
    MTH_tt_Vector3 extents;
    f32 scale1, scale2;
    MTH_tt_Vector3 direction;
  };
  const Case cases[] = {
      {"unit box down", {1, 1, 1}, 1.0f, 1.0f, {0, 0, -1}},
      {"4 x 2 x 1 down", {4, 2, 1}, 1.0f, 1.0f, {0, 0, -1}},
      {"4 x 2 x 1 down, scales 0.5 and 2", {4, 2, 1}, 0.5f, 2.0f, {0, 0, -1}},
      {"6 x 8 footprint down, scales 0.5 and 2", {6, 8, 3}, 0.5f, 2.0f, {0, 0, -1}},
      {"4 x 2 x 1 sideways", {4, 2, 1}, 1.0f, 1.0f, {1, 0, 0}},
      {"6 x 8 x 3 slanting, scales 0.5 and 2", {6, 8, 3}, 0.5f, 2.0f, {0.6f, 0, -0.8f}},
  };
  for (const Case& c : cases) {
    const f32 w = std::fabs(c.direction.z);
    const f32 flat = std::sqrt(c.extents.x * c.extents.x + c.extents.y * c.extents.y);
    const f32 sizeA = (std::sqrt(1.0f - w * w) * c.extents.z + flat * w) * c.scale1;
    const f32 sizeB = flat * c.scale2;
    for (const u32 rendered : {0u, K3D_kShadowRendered}) {
      K3D_ShadowList::EndFrame();
      K3D_ShadowInstance s;
      SetUpShadow(s, &mo_Texture, rendered);
      s.mst_Box.t_Min = {-c.extents.x / 2, -c.extents.y / 2, -c.extents.z / 2};
      s.mst_Box.t_Max = {c.extents.x / 2, c.extents.y / 2, c.extents.z / 2};
      s.af32_Scale[0] = c.scale1;
      s.af32_Scale[1] = c.scale2;
      ASSERT_NE(K3D_ShadowList::b_AddRecord(&s, c.direction, s.mf32_Length, 1.0f, 0), 0u) << c.name;
      ASSERT_EQ(K3D_ShadowList::ao_Records().size(), 1u) << c.name;
      const K3D_tt_ShadowRecord& r = K3D_ShadowList::ao_Records()[0];
      EXPECT_NEAR(r.f32_UScale, 1.0f / sizeB, 1e-5f) << c.name << (rendered != 0 ? ", rendered" : "");
      EXPECT_NEAR(r.f32_VScale, 1.0f / sizeA, 1e-5f) << c.name << (rendered != 0 ? ", rendered" : "");
    }
  }
}

// The lights come from the display's pool.
class ShadowLights : public k3dtest::DisplayFixture {
 protected:
  void TearDown() override {
    K3D_ShadowList::EndFrame();
    DisplayFixture::TearDown();
  }
  K3D_texture mo_Texture;
  K3D_renderer_FillShadow mo_Fill;
};

TEST_F(ShadowLights, PointLightFadesBetweenItsRangesAndStopsAtFar) {
  Create();
  K3D_LightInstance light;
  light.mo_Light.mu8_Kind = K3D_kLightOmni;
  ASSERT_NE(light.mo_Light.u32_AllocateSpecificData(0), 0u);
  light.mo_Light.pt_GetOmni()->f32_Near = 2.0f;
  light.mo_Light.pt_GetOmni()->f32_Range = 10.0f;
  light.mo_Light.mu32_Flags |= 0x41;
  MTH_TrMatrixSetIdentity(&light.mst_Matrix);
  K3D_RenderList& lights = K3D_gpo_Display->mo_RLPool.mo_Lights;
  lights.Clear();
  lights.Add(&light);
  struct Case {
    f32 distance;
    u32 records;
    f32 fade, length;
  };
  // t = (d - 2) / 8; fade 1 - t^2; reach min(2, 10 - d).
  const Case cases[] = {{1.0f, 1, 1.0f, 2.0f}, {6.0f, 1, 0.75f, 2.0f}, {9.0f, 1, 1.0f - 0.875f * 0.875f, 1.0f},
                        {10.5f, 0, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    K3D_ShadowList::EndFrame();
    K3D_ShadowInstance s;
    SetUpShadow(s, &mo_Texture, K3D_kShadowFromPointLights);
    s.mu8_LightMask = 1;
    s.mst_Position = {c.distance, 0.0f, 0.0f};
    s.mst_ShadowMatrix.m30 = c.distance;
    mo_Fill.AddCasterRecords(&s);
    const auto& records = K3D_ShadowList::ao_Records();
    ASSERT_EQ(records.size(), c.records) << c.distance;
    if (c.records == 0) continue;
    EXPECT_NEAR(records[0].f32_Fade, c.fade, 1e-5f) << c.distance;
    EXPECT_NEAR(records[0].f32_Length, c.length, 1e-5f) << c.distance;
    EXPECT_NEAR(records[0].t_Direction.x, 1.0f, 1e-6f);
    // The apply colour scales each channel by the fade, never wrapping.
    const u32 scaled = K3D_renderer_ApplyShadow::u32_BatchColour(records[0]);
    const u32 channel = scaled & 0xFF;
    EXPECT_LE(channel, records[0].u32_Colour & 0xFF) << c.distance;
    EXPECT_NEAR(static_cast<f32>(channel), (records[0].u32_Colour & 0xFF) * c.fade, 0.51f) << c.distance;
  }
  // A light whose mask meets none of the shadow's projects nothing.
  K3D_ShadowList::EndFrame();
  K3D_ShadowInstance s;
  SetUpShadow(s, &mo_Texture, K3D_kShadowFromPointLights);
  s.mu8_LightMask = 2;
  s.mst_Position = {1.0f, 0.0f, 0.0f};
  mo_Fill.AddCasterRecords(&s);
  EXPECT_TRUE(K3D_ShadowList::ao_Records().empty());
  lights.Clear();
}

TEST_F(ShadowRecords, TheFiftyFirstRenderedShadowIsNotBuilt) {
  K3D_material material;
  K3D_VisualInstance caster;
  caster.mpo_Material = &material;
  std::vector<std::unique_ptr<K3D_ShadowInstance>> shadows;
  for (u32 i = 0; i < K3D_kShadowRenderedMax + 1; ++i) {
    auto s = std::make_unique<K3D_ShadowInstance>(&caster);
    SetUpShadow(*s, nullptr, K3D_kShadowDown | K3D_kShadowRendered);
    mo_Fill.AddCasterRecords(s.get());
    shadows.push_back(std::move(s));
  }
  EXPECT_EQ(K3D_ShadowList::u32_RenderedCount(), K3D_kShadowRenderedMax);
  const auto& records = K3D_ShadowList::ao_Records();
  ASSERT_EQ(records.size(), K3D_kShadowRenderedMax);
  for (const K3D_tt_ShadowRecord& r : records) EXPECT_NE(r.po_Shadow, shadows.back().get());
  // A rendered shadow needs a caster with a material.
  K3D_ShadowList::EndFrame();
  caster.mpo_Material = nullptr;
  mo_Fill.AddCasterRecords(shadows.front().get());
  EXPECT_TRUE(records.empty());
}

TEST_F(ShadowRecords, ReceiverIsDrawnOncePerBatchOfCompatibleRecords) {
  CountingVisual visual;
  K3D_VisualInstance receiver;
  receiver.mpo_CurrentVisual = &visual;
  MTH_TrMatrixSetIdentity(&receiver.mst_Matrix);
  K3D_renderer_ApplyShadow apply;
  const K3D_tdpfn_Trace before = K3D_SetTrace(Record);
  struct Case {
    const char* name;
    std::vector<MTH_tt_Vector3> directions;  // one darkening shadow each
    u32 draws;
    std::vector<std::string> trace;
  };
  const MTH_tt_Vector3 down = {0.0f, 0.0f, -1.0f};
  const Case cases[] = {
      {"six compatible", std::vector<MTH_tt_Vector3>(6, down), 2, {"shadow.apply(5)", "shadow.apply(1)"}},
      {"within 0.0001", {down, {0.00005f, 0.0f, -1.0f}}, 1, {"shadow.apply(2)"}},
      {"beyond 0.0001", {down, {0.001f, 0.0f, -1.0f}}, 2, {"shadow.apply(1)", "shadow.apply(1)"}},
  };
  for (const Case& c : cases) {
    K3D_ShadowList::EndFrame();
    std::vector<std::unique_ptr<K3D_ShadowInstance>> shadows;
    for (const MTH_tt_Vector3& d : c.directions) {
      shadows.push_back(std::make_unique<K3D_ShadowInstance>());
      SetUpShadow(*shadows.back(), &mo_Texture, 0);
      ASSERT_EQ(K3D_ShadowList::b_AddRecord(shadows.back().get(), d, 2.0f, 1.0f, 0), 1u);
    }
    visual.mu32_Draws = 0;
    g_Trace.clear();
    EXPECT_EQ(apply.u32_DrawReceiver(&receiver), c.draws) << c.name;
    EXPECT_EQ(visual.mu32_Draws, c.draws) << c.name;
    EXPECT_EQ(g_Trace, c.trace) << c.name;
  }
  // Records whose depth fade needs four slots: three to a batch.
  K3D_ShadowList::EndFrame();
  std::vector<std::unique_ptr<K3D_ShadowInstance>> shadows;
  for (u32 i = 0; i < 4; ++i) {
    shadows.push_back(std::make_unique<K3D_ShadowInstance>());
    SetUpShadow(*shadows.back(), &mo_Texture, K3D_kShadowDepthFade);
    K3D_ShadowList::b_AddRecord(shadows.back().get(), down, 2.0f, 1.0f, 0);
  }
  g_Trace.clear();
  EXPECT_EQ(apply.u32_DrawReceiver(&receiver), 2u);
  EXPECT_EQ(g_Trace, (std::vector<std::string>{"shadow.apply(3)", "shadow.apply(1)"}));
  // A shadow that spares its caster draws nothing on it.
  K3D_ShadowList::EndFrame();
  K3D_ShadowInstance own(&receiver);
  SetUpShadow(own, &mo_Texture, K3D_kShadowNotOnCaster);
  K3D_ShadowList::b_AddRecord(&own, down, 2.0f, 1.0f, 0);
  EXPECT_EQ(apply.u32_DrawReceiver(&receiver), 0u);
  K3D_SetTrace(before);
}

TEST_F(ShadowRecords, ListKeepsLightShadowsAndSmallerGroupsFirst) {
  K3D_ShadowInstance plain, light, grouped;
  SetUpShadow(plain, &mo_Texture, 0);
  SetUpShadow(light, &mo_Texture, K3D_kShadowLight);
  SetUpShadow(grouped, &mo_Texture, 0);
  grouped.mu8_Group = 1;
  const MTH_tt_Vector3 down = {0.0f, 0.0f, -1.0f};
  K3D_ShadowList::b_AddRecord(&grouped, down, 2.0f, 1.0f, 0);
  K3D_ShadowList::b_AddRecord(&plain, down, 2.0f, 1.0f, 0);
  K3D_ShadowList::b_AddRecord(&light, down, 2.0f, 1.0f, 0x00804020);
  const auto& r = K3D_ShadowList::ao_Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].po_Shadow, &light);
  EXPECT_EQ(r[1].po_Shadow, &plain);
  EXPECT_EQ(r[2].po_Shadow, &grouped);
  // A light shadow adds: blend 17, each channel squared over 255.
  EXPECT_EQ(r[0].u8_BlendMode, K3D_kShadowBlendLight);
  // 0x20, 0x40, 0x80 give 4, 16, 64.
  EXPECT_EQ(r[0].u32_Colour, 0xFF401004u);
}

// ---- A picture on the Soft device ----

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;

class ShadowImage : public drawtest::DrawFixture {
 protected:
  ShadowImage() : DrawFixture(kWidth, kHeight) {}
  void TearDown() override {
    K3D_ShadowList::EndFrame();
    DrawFixture::TearDown();
  }
  static void Project(const K3D_S& d, const MTH_tt_Vector3& p, f32* x, f32* y) {
    const MTH_tt_Matrix44& m = *d.getViewProjMatrix();
    const f32 cx = p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + m.m30;
    const f32 cy = p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + m.m31;
    const f32 cw = p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + m.m33;
    *x = (cx / cw * 0.5f + 0.5f) * static_cast<f32>(kWidth);
    *y = (0.5f - cy / cw * 0.5f) * static_cast<f32>(kHeight);
  }
};

TEST_F(ShadowImage, CubeShadowIsFilledAndAppliedToTheFloor) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(0xFF403020);
  // Device order 0xAARRGGBB.
  const u32 floorColour = 0xFFC8B4A0, cubeColour = 0xFF3050E0;
  drawtest::OwnedMaterial material(1);
  auto* basic = material.Add(0, std::make_unique<K3D_material_BasicTex>());
  basic->mpo_Texture = Texture({floorColour, cubeColour});
  material.Sub(0).mu16_Flags |= 0x80;  // two-sided

  // The floor: z = -1.5 (its instance moved there), x in -4..4, y in 3..12.
  const f32 floorZ = -1.5f;
  K3D_geometric* floorMesh = drawtest::po_MakeMesh(
      {{-4.0f, 3.0f, 0.0f}, {4.0f, 3.0f, 0.0f}, {4.0f, 12.0f, 0.0f}, {-4.0f, 12.0f, 0.0f}},
      std::vector<K3D_geometric_tt_UV_>(4, K3D_geometric_tt_UV_{0.25f, 0.5f}), {{{0, 1, 2, 0, 2, 3}, 0}});
  K3D_VisualInstance* floor = Place(Keep(floorMesh), &material.mo_Material, {0.0f, 0.0f, floorZ});
  // Draw-mask bit 0x40000 keeps shadows off an instance: the floor takes
  // them, the cube keeps it (the apply pass does not draw it at all).
  floor->mu32_DrawMask &= ~0x40000u;
  floor->UpdateInternalDrawMask();
  // The cube: half size 0.5 at (-1, 7, 0), its faces the second texel.
  K3D_geometric* cubeMesh =
      drawtest::po_MakeFaceCube(0.5f, [](u32) { return K3D_geometric_tt_UV_{0.75f, 0.5f}; }, false);
  const MTH_tt_Vector3 at = {-1.0f, 7.0f, 0.0f};
  K3D_VisualInstance* cube = Place(Keep(cubeMesh), &material.mo_Material, at);
  const u16 sector = 0;
  K3D_Scene::RegisterInstanceVisibility(floor, &sector, 1);
  K3D_Scene::RegisterInstanceVisibility(cube, &sector, 1);

  // Its rendered shadow straight down, intensity 0.4.
  K3D_ShadowInstance shadow(cube);
  shadow.mu32_ShadowFlags = K3D_kShadowDown | K3D_kShadowRendered | K3D_kShadowNotOnCaster;
  shadow.mst_CasterBox.t_Min = {-0.5f, -0.5f, -0.5f};
  shadow.mst_CasterBox.t_Max = {0.5f, 0.5f, 0.5f};
  K3D_ShadowInstance::SetMatrix(&shadow, &cube->mst_Matrix);
  K3D_Scene::RegisterInstanceVisibility(&shadow, &sector, 1);

  const size_t before = Trace().draws().size();
  g_Trace.clear();
  const K3D_tdpfn_Trace previous = K3D_SetTrace(Record);
  const gfx::SurfaceImage image = RenderFrame(d);
  K3D_SetTrace(previous);
  // One rendered shadow filled; the floor drawn once with it.
  EXPECT_EQ(g_Trace, (std::vector<std::string>{"shadow.fill(0)", "shadow.apply(1)"}));
  ASSERT_EQ(image.rows, kHeight);
  K3D_Scene::RegisterInstanceVisibility(&shadow, nullptr, 0);

  // The floor under the cube darkened by the intensity (the target holds
  // 0.4 where the cube covers it; the blend keeps dest x (1 - source)); the
  // floor beside the cube untouched.
  const auto pixelAt = [&](const MTH_tt_Vector3& p) {
    f32 x = 0.0f, y = 0.0f;
    Project(d, p, &x, &y);
    return image.pixel(static_cast<u32>(x), static_cast<u32>(y)) & 0xFFFFFFu;
  };
  const u32 under = pixelAt({at.x, at.y, floorZ}), beside = pixelAt({2.5f, at.y, floorZ});
  const f32 keep = 1.0f - static_cast<f32>(std::lround(0.4f * 255.0f)) / 255.0f;
  for (u32 k = 0; k < 3; ++k) {
    const i32 floorChannel = static_cast<i32>((floorColour >> (8 * k)) & 0xFFu);
    const i32 want = static_cast<i32>(std::lround(static_cast<f32>(floorChannel) * keep));
    EXPECT_NEAR(static_cast<i32>((under >> (8 * k)) & 0xFFu), want, 1) << "channel " << k << " of " << std::hex << under;
    EXPECT_EQ(static_cast<i32>((beside >> (8 * k)) & 0xFFu), floorChannel) << "channel " << k;
  }

  // The draw records: the cube filled into the shadow target with the
  // intensity in c25; the floor drawn again (the blended two-triangle draw,
  // not the later copy of the frame) with the batch block from c26 (stage
  // 0's colour, black inverted, at c41), the shadow on stage 6 and the
  // camera's view x projection in c94-c97 (the receiver matrix, not the
  // world-view-projection), its perspective column included.
  const std::vector<gfx::DrawRecord> draws = Trace().draws();
  const gfx::DrawRecord* fill = nullptr;
  const gfx::DrawRecord* apply = nullptr;
  for (size_t i = before; i < draws.size(); ++i) {
    if (draws[i].primitiveCount == 12 && fill == nullptr) fill = &draws[i];
    if (draws[i].primitiveCount == 2 && draws[i].renderState(gfx::RS::AlphaBlendEnable) != 0) apply = &draws[i];
  }
  ASSERT_NE(fill, nullptr);
  ASSERT_NE(apply, nullptr);
  EXPECT_FLOAT_EQ(fill->vsFloat[25][0], 0.4f);
  for (u32 k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(apply->vsFloat[41][k], 1.0f) << k;
  EXPECT_NE(apply->textures[6], 0u);
  EXPECT_NE(apply->textures[6], apply->textures[7]) << "stage 7 holds the default texture";
  const MTH_tt_Matrix44& vp = *d.getViewProjMatrix();
  const f32* column0[4] = {&vp.m00, &vp.m10, &vp.m20, &vp.m30};
  const f32* column3[4] = {&vp.m03, &vp.m13, &vp.m23, &vp.m33};
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_NEAR(apply->vsFloat[94][k], *column0[k], 1e-5f) << k;
    EXPECT_NEAR(apply->vsFloat[97][k], *column3[k], 1e-5f) << k;
  }
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "shadow_cube_on_floor", image);
}

}  // namespace
