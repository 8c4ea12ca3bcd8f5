// The ocean drawn on the Soft device at 160 x 120: the effect's ten
// techniques resolved and compiled by the driver, and the processor path's
// one strip draw over the grid into the display's frame (the pass binds the
// display's context first, as a renderer pass does). The picture matches its
// golden; the test checks itself that the sky stays empty, that the near
// water covers the whole width and that its grey levels follow the Fresnel
// grey of the flat plane.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "common/golden_image.h"
#include "mesh_draw_fixture.h"
#include "platform/sys/random.h"
#include "visual/k3d_ocean.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_list.h"

namespace {

constexpr u32 kWidth = 160;  // the size of the pictures of the two paths
constexpr u32 kHeight = 120;
constexpr u32 kBackground = 0xFF000000u;
// A perspective of half-angle tangents 1 and 0.75 (the camera's), depth 1
// to 1000 (rows of row vectors).
constexpr f32 kFar = 1000.0f, kNear = 1.0f;
const MTH_tt_Matrix44 kProj = {1, 0, 0, 0, 0, 1.0f / 0.75f, 0, 0, 0, 0, kFar / (kFar - kNear), 1,
                               0, 0, -kNear * kFar / (kFar - kNear), 0};

class OceanImage : public drawtest::DrawFixture {
 protected:
  OceanImage() : DrawFixture(kWidth, kHeight) {}

  // A 32 x 32 grid of a 2^5 field on the given path, water 30 units below
  // the camera (at the origin, x right, z up, looking along y), reaching 180
  // units ahead, not animating, advanced to 3 s.
  static void SetUpOcean(K3D_Ocean& ocean, u32 gpu, f32 foamGain) {
    sys::SeedRand(3);
    ocean.FirstInit();
    ocean.b_GPU = gpu;
    ocean.b_Animate = 0;
    ocean.u32_GridRes = 32;
    ocean.f_FoamGain = foamGain;
    OCN_Export_Struct* exp = ocean.pt_GetExport();
    exp->f_WaterLevel = -30.0f;
    exp->u32_N = 5;
    exp->u32_M = 5;
    ocean.SetExportParams(exp);
    ocean.f_FarFactor = 1.0f;
    ocean.ReInit();
    ocean.ComputeFFT(3.0);
    ocean.st_Camera.st_Matrix = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  }

  // Begins a frame with the display's frame target bound and cleared: the
  // frame ends by copying it to the back buffer, so a draw into the back
  // buffer itself is lost.
  static void BeginFrame(K3D_S& d) {
    ASSERT_EQ(d.b_PrepareFrame(0), 1u);
    d.Render_BeginScene();
    d.AssignViewport(0.0f, 0.0f, 1.0f, 1.0f);
    d.BeforeFrame();
    d.PrepareClassicRendering(1);
  }
};

TEST_F(OceanImage, TechniquesCompileAndTheProcessorPathDrawsTheSurface) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  K3D_Ocean ocean;
  // Without foam the pixels show the grey levels alone.
  SetUpOcean(ocean, 0, 0.0f);
  ASSERT_EQ(ocean.b_ShadersLinked(), 1u);
  // One frame: the ocean drawn alone over the cleared picture.
  BeginFrame(d);
  d.mst_Proj = kProj;
  const u32 before = Now();
  ocean.Render(nullptr);
  const std::vector<gfx::TraceEvent> draws = Since(before, gfx::Op::DrawIndexedPrimitive);
  ASSERT_EQ(draws.size(), 1u);
  d.AfterFrame();
  d.Render_EndScene();
  d.Render_Flip();
  const gfx::SurfaceImage image = Presented();
  ASSERT_EQ(image.rows, kHeight);
  // One strip over the 32 x 32 vertices: 2 n^2 - 6 triangles.
  EXPECT_EQ(draws[0].ints[3], 32 * 32);
  EXPECT_EQ(draws[0].ints[5], 2 * 32 * 32 - 6);
  EXPECT_EQ(ocean.pt_GetSimulation()->b_WaterSeen, 1u);
  // What the test computes itself. The camera looks horizontally from 30
  // units above the still water, so a pixel's ray meets the plane at the
  // depth 30 / (0.75 |ndc y|); the grid reaches 180 units ahead and its
  // waves stay within a few units of the plane.
  auto ndcY = [](u32 row) { return 1.0f - (static_cast<f32>(row) + 0.5f) / (kHeight / 2.0f); };
  // The sky: rows whose ray meets the plane beyond 200 units (or never)
  // keep the background.
  for (u32 y = 0; y < kHeight; ++y) {
    if (ndcY(y) * 0.75f * -200.0f > 30.0f) break;
    for (u32 x = 0; x < kWidth; ++x) ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
  }
  // The water: rows whose ray meets the plane nearer than 150 units, whole
  // width (the grid's region is wider than the view). Without foam the
  // pixel is the vertex's grey level 256 - 255 |n.v| / (|n| |v|): on
  // average along a row close to that of the flat plane, whose normal is z.
  u32 rowsChecked = 0;
  for (u32 y = 0; y < kHeight; ++y) {
    const f32 dz = ndcY(y) * 0.75f;  // the ray's height per unit of depth
    if (dz * -150.0f < 30.0f) continue;
    double seen = 0.0, flat = 0.0;
    for (u32 x = 0; x < kWidth; ++x) {
      const u32 p = image.pixel(x, y);
      ASSERT_NE(p & 0xFFFFFF, 0u) << x << "," << y;
      ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF) << "grey at " << x << "," << y;
      seen += static_cast<double>(p & 0xFF);
      const f32 dx = (static_cast<f32>(x) + 0.5f) / (kWidth / 2.0f) - 1.0f;
      const f32 cosine = std::fabs(dz) / std::sqrt(dx * dx + 1.0f + dz * dz);
      flat += std::clamp(256.0f - 255.0f * cosine, 0.0f, 255.0f);
    }
    EXPECT_NEAR(seen / kWidth, flat / kWidth, 20.0) << "row " << y;
    ++rowsChecked;
  }
  EXPECT_GT(rowsChecked, 30u);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "ocean_cpu_path", image);
}

// The graphics path of one frame: six simulation passes into the grid
// targets, then the strip whose vertex shader reads the positions from them.
// The test checks itself that every shaded vertex lies where the processor
// path puts the same grid vertex, that the sky stays empty and that the
// near water covers the whole width.
TEST_F(OceanImage, GraphicsPathDrawsTheSurfaceTheProcessorPathComputes) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  K3D_Ocean ocean;
  SetUpOcean(ocean, 1, 0.23f);
  constexpr u32 n = 32;
  ASSERT_NE(ocean.GetCurrentDisplayFFTTexture(), nullptr);
  BeginFrame(d);
  const OCN_tt_Camera camera = ocean.st_Camera;
  d.mst_Proj = kProj;
  const u32 before = Now();
  ocean.Render(nullptr);
  // Six passes (two blurs of two each): eight quads, then the strip.
  EXPECT_EQ(Since(before, gfx::Op::DrawPrimitive).size() + Since(before, gfx::Op::DrawPrimitiveUP).size(), 8u);
  ASSERT_EQ(Since(before, gfx::Op::DrawIndexedPrimitive).size(), 1u);
  d.AfterFrame();
  d.Render_EndScene();
  d.Render_Flip();
  const gfx::SurfaceImage image = Presented();
  ASSERT_EQ(image.rows, kHeight);
  EXPECT_EQ(ocean.po_GetTarget(K3D_Ocean::kPositionAndFoam), nullptr);  // given back

  // The processor path's grid of the same field and camera.
  OCN_Generator_Struct* g = ocean.pt_GetSimulation();
  K3D_Ocean::PackCPU(g);
  ASSERT_EQ(K3D_Ocean::Compute_Mesh0(g, camera, 180.0f, ocean.st_FoamDir, ocean.f_FoamGain, ocean.f_OctaveScale,
                                     ocean.f_OctaveAmp, ocean.st_Extra, nullptr),
            1u);
  gfx::DrawRecord strip{};
  for (const gfx::DrawRecord& r : Trace().draws())
    if (r.op == gfx::Op::DrawIndexedPrimitive) strip = r;
  ASSERT_FALSE(strip.skipped);
  // The display's projection of the frame (the passes' contexts set it
  // again for the frame's target).
  const MTH_tt_Matrix44 proj = d.mst_Proj;
  std::vector<u16> indices(2 * n * n - 4);
  K3D_Ocean::BuildStripIndices(n, indices.data());
  ASSERT_EQ(strip.shaded.vertexCount, indices.size());
  for (u32 k = 0; k < indices.size(); k += 7) {
    const MTH_tt_Vector3 p = g->o_Positions[indices[k]];
    // Camera space of this camera: x right, z up, depth y.
    const MTH_tt_Matrix44& m = proj;
    const f32 want[4] = {p.x * m.m00 + p.z * m.m10 + p.y * m.m20 + m.m30, p.x * m.m01 + p.z * m.m11 + p.y * m.m21 + m.m31,
                         p.x * m.m02 + p.z * m.m12 + p.y * m.m22 + m.m32, p.x * m.m03 + p.z * m.m13 + p.y * m.m23 + m.m33};
    const f32* got = strip.shaded.find(k, 0, 0);
    ASSERT_NE(got, nullptr);
    SCOPED_TRACE(k);
    EXPECT_NEAR(got[3], want[3], 0.02f * std::fabs(want[3]) + 0.1f);
    EXPECT_NEAR(got[0] / got[3], want[0] / want[3], 0.01f);
    EXPECT_NEAR(got[1] / got[3], want[1] / want[3], 0.01f);
  }
  // The picture under that projection: a row whose ray meets the plane 30
  // units below beyond 200 units (or never) is sky, nearer than 150 water.
  auto ndcY = [](u32 row) { return 1.0f - (static_cast<f32>(row) + 0.5f) / (kHeight / 2.0f); };
  for (u32 y = 0; y < kHeight; ++y) {
    const f32 dz = ndcY(y) / proj.m11;  // the ray's height per unit of depth
    if (dz * -200.0f <= 30.0f) {
      for (u32 x = 0; x < kWidth; ++x) ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
    }
    if (dz * -150.0f >= 30.0f) {
      for (u32 x = 0; x < kWidth; ++x) ASSERT_NE(image.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
    }
  }
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "ocean_gpu_path", image);
}

// The graphics path's passes as "target<-source" over the letters P
// (position and foam), D (dry position), U (texture coordinates), N
// (normals and colour), T (blur scratch) and F (field texture): the normal
// blur's two passes run only with the blur flag set, the foam blur's two
// always, and the final strip reads the normals target (N) as the normal
// pass or the normal blur left it.
TEST_F(OceanImage, NormalBlurFollowsItsFlagAndFoamBlurAlwaysRuns) {
  Create(SoftConfig());
  K3D_Ocean ocean;
  SetUpOcean(ocean, 1, 0.23f);
  auto passes = [&](u32 blur, std::vector<u32>* shaders) {
    ocean.b_BlurNormals = blur;
    // The targets held before the frame, so their device ids are known.
    ocean.RequestTargets();
    std::map<u32, char> letters;
    auto name = [&](GRD_BaseTexture* t, char letter) {
      if (t == nullptr) return;
      letters[Trace().objectId(t->po_GetDeviceTexture())] = letter;
      if (gfx::Surface* s = t->po_GetSurface()) letters[Trace().objectId(s)] = letter;
    };
    const u32 order[] = {K3D_Ocean::kPositionAndFoam, K3D_Ocean::kDryPosition, K3D_Ocean::kUVs,
                         K3D_Ocean::kNormalsAndColor, K3D_Ocean::kTempForBlur};
    for (u32 i = 0; i < 5; ++i) {
      K3D_texture* t = ocean.po_GetTarget(order[i]);
      if (t == nullptr) return std::vector<std::string>{"no target"};
      name(t->mpo_DeviceTexture, "PDUNT"[i]);
    }
    name(ocean.GetCurrentDisplayFFTTexture(), 'F');
    auto letter = [&](u32 id) { return letters.count(id) ? letters[id] : '?'; };
    Trace().clearTrace();
    BeginFrame(*mpo_Display);
    mpo_Display->mst_Proj = kProj;
    ocean.Render(nullptr);
    mpo_Display->AfterFrame();
    mpo_Display->Render_EndScene();
    mpo_Display->Render_Flip();
    std::vector<std::string> out;
    for (const gfx::DrawRecord& r : Trace().draws()) {
      if (r.op == gfx::Op::DrawIndexedPrimitive) {
        std::string strip = "strip:";
        for (u32 s = 0; s < 4; ++s) strip += letter(r.texture(gfx::kVertexSampler0 + s));
        out.push_back(strip);
        break;  // the frame's own copy to the back buffer follows
      } else {
        out.push_back(std::string{letter(r.targets[0]), '<', '-', letter(r.texture(0))});
        shaders->push_back(r.pixelShader);
      }
    }
    return out;
  };
  std::vector<u32> blurredShaders, plainShaders;
  const std::vector<std::string> blurred = passes(1, &blurredShaders);
  EXPECT_EQ(blurred, (std::vector<std::string>{"P<-F", "D<-F", "U<-F", "N<-P", "T<-N", "N<-T", "T<-P", "P<-T",
                                               "strip:PUND"}));
  const std::vector<std::string> plain = passes(0, &plainShaders);
  EXPECT_EQ(plain, (std::vector<std::string>{"P<-F", "D<-F", "U<-F", "N<-P", "T<-P", "P<-T", "strip:PUND"}));
  // The two blurs are two techniques, and the flag-0 frame's blur passes
  // are the foam blur's.
  ASSERT_EQ(blurredShaders.size(), 8u);
  ASSERT_EQ(plainShaders.size(), 6u);
  EXPECT_EQ(blurredShaders[4], blurredShaders[5]);
  EXPECT_NE(blurredShaders[4], blurredShaders[6]);
  for (u32 i : {4u, 5u}) EXPECT_EQ(plainShaders[i], blurredShaders[6]) << i;
}

// Each texture setter, with the ocean holding the texture's last loader
// reference: the same texture again keeps it (a drop and retake would
// destroy it first) and leaves the display's list alone; another texture
// gives the old one's reference back, which takes it off the list.
TEST_F(OceanImage, SettingTheSameTextureTwiceChangesNothing) {
  K3D_S& d = Create(SoftConfig());
  K3D_texturelist& list = d.o_GetTextureList();
  // The loader's tables for this test alone.
  struct LoaderTables {
    LoaderTables() { LOA_b_Init(); }
    ~LoaderTables() { LOA_Destroy(); }
  } tables;
  K3D_Ocean ocean;
  using Setter = void (K3D_Ocean::*)(K3D_texture*);
  const Setter setters[] = {&K3D_Ocean::SetTextureFoam, &K3D_Ocean::SetTextureWaterNormals,
                            &K3D_Ocean::SetTextureFlotte, &K3D_Ocean::SetTextureMud, &K3D_Ocean::SetTextureCubeMap};
  u32 key = 0x0C000100u;
  for (const Setter set : setters) {
    SCOPED_TRACE(key);
    auto* first = new K3D_texture;
    auto* second = new K3D_texture;
    LOA_AddAddress(key++, first);
    LOA_AddAddress(key++, second);
    const u16 listed = list.u16_GetTextureCount();
    (ocean.*set)(first);
    EXPECT_EQ(LOA_u32_GetRefCount(first), 2u);
    EXPECT_EQ(list.u16_GetTextureCount(), listed + 1u);
    ASSERT_EQ(list.po_GetSlot(first->mu16_ListSlot), first);
    LOA_SubRefToAddress(first, 1);  // the loader's own reference goes
    list.mu32_Dirty = 0;
    (ocean.*set)(first);
    ASSERT_EQ(LOA_u32_GetRefCount(first), 1u);
    EXPECT_EQ(list.u16_GetTextureCount(), listed + 1u);
    EXPECT_EQ(list.po_GetSlot(first->mu16_ListSlot), first);
    EXPECT_EQ(list.mu32_Dirty, 0u);  // not listed again (which would drop its device texture)
    (ocean.*set)(second);
    EXPECT_EQ(LOA_u32_GetRefCount(second), 2u);
    EXPECT_EQ(list.u16_GetTextureCount(), listed + 1u);  // the first one went
    EXPECT_EQ(list.po_GetSlot(second->mu16_ListSlot), second);
    (ocean.*set)(nullptr);  // the ocean's reference back
    EXPECT_EQ(LOA_u32_GetRefCount(second), 1u);
    list.DelTex(second);
    EXPECT_EQ(list.u16_GetTextureCount(), listed);
  }
  EXPECT_EQ(ocean.po_GetTextureFoam(), nullptr);
}

}  // namespace
