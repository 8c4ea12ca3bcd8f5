// A white cube with normals lit by an omni and a spot through visibility,
// the pool's light list, the basic pass and tech_BasicTex on the Soft
// device at 160 x 120. The golden is backed by the colour the test works
// out itself at the centre of every face the camera sees, from the light
// registers of the draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "common/golden_image.h"
#include "display_fixture.h"
#include "math/bv/bv_sphere.h"
#include "mesh_draw_fixture.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_light.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
using V3 = MTH_tt_Vector3;

// A cube of half size 1, four vertices a face, each with the face's
// normal; the vertex order of face f: 4f + (0..3) around the face.
struct Cube {
  std::vector<V3> points;
  std::vector<V3> normals;
};

Cube MakeCubeData() {
  Cube cube;
  for (u32 axis = 0; axis < 3; ++axis)
    for (const f32 sign : {-1.0f, 1.0f}) {
      const u32 u = (axis + 1) % 3, v = (axis + 2) % 3;
      const f32 corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (const auto& c : corners) {
        f32 p[3], n[3] = {0, 0, 0};
        p[axis] = sign;
        p[u] = c[0];
        p[v] = c[1];
        n[axis] = sign;
        cube.points.push_back({p[0], p[1], p[2]});
        cube.normals.push_back({n[0], n[1], n[2]});
      }
    }
  return cube;
}

// The mesh of positions and texture coordinates, one element.
K3D_geometric* po_MakeUnlitCube(const Cube& cube) {
  std::vector<u16> indices;
  for (u16 f = 0; f < 6; ++f)
    for (const u16 i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<u16>(4 * f + i));
  return drawtest::po_MakeMesh(cube.points, {}, {{indices, 0}});
}

// The mesh: position, half-float coordinates and the packed normal
// (stride 20), one element.
K3D_geometric* po_MakeLitCube(const Cube& cube) {
  K3D_geometric* mesh = po_MakeUnlitCube(cube);
  mesh->mo_Normals = cube.normals;
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  manager->DestroyStatic(mesh->mpo_StaticVB);
  constexpr u32 kStride = 20;
  const u32 vertices = static_cast<u32>(cube.points.size());
  mesh->mpo_StaticVB = manager->CreateStatic(vertices * kStride, 0);
  void* out = nullptr;
  EXPECT_EQ(manager->LockStatic(mesh->mpo_StaticVB, &out, 0), 1u);
  for (u32 i = 0; i < vertices; ++i) {
    u8* v = static_cast<u8*>(out) + i * kStride;
    std::memcpy(v, &cube.points[i], 12);
    std::memset(v + 12, 0, 4);
    const u32 packed = K3D_u32_PackUnitVector(cube.normals[i].x, cube.normals[i].y, cube.normals[i].z);
    std::memcpy(v + 16, &packed, 4);
  }
  manager->UnlockStatic(mesh->mpo_StaticVB);
  mesh->UpdateVertexFormat();
  return mesh;
}

// What tech_BasicTex computes for a vertex from the draw's registers
// (the ambient colour and count lights), each channel clamped to 0..1.
V3 Lit(const f32* ambient, const f32 (*regs)[16], u32 count, const V3& p, const V3& packedNormal) {
  // The normal as the shader sees it: unpacked from 8 bits, normalised.
  const u32 packed = K3D_u32_PackUnitVector(packedNormal.x, packedNormal.y, packedNormal.z);
  f32 n[3];
  for (u32 i = 0; i < 3; ++i) n[i] = static_cast<f32>((packed >> (8 * i)) & 0xFF) / 255.0f * 2.0f - 1.0f;
  const f32 nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (f32& c : n) c /= nl;
  f32 sum[3] = {ambient[0], ambient[1], ambient[2]};
  for (u32 i = 0; i < count; ++i) {
    const f32* r = regs[i];
    const f32 to[3] = {r[12] - p.x, r[13] - p.y, r[14] - p.z};
    const f32 d = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    f32 l[3];
    for (u32 k = 0; k < 3; ++k) l[k] = to[k] / std::fmax(d, 0.0001f);
    const f32 c = std::clamp(-(l[0] * r[4] + l[1] * r[5] + l[2] * r[6]), 0.0f, 1.0f);
    const f32 spot = std::clamp(r[0] + r[1] * c + r[2] * c * c, 0.0f, 1.0f);
    const f32 distance = r[3] + r[7] * d + r[11] * d * d;
    const f32 diffuse = std::fmax(n[0] * l[0] + n[1] * l[1] + n[2] * l[2], 0.0f);
    for (u32 k = 0; k < 3; ++k) sum[k] += r[8 + k] * (diffuse * spot / std::fmax(distance, 0.0001f));
  }
  return V3{std::clamp(sum[0], 0.0f, 1.0f), std::clamp(sum[1], 0.0f, 1.0f), std::clamp(sum[2], 0.0f, 1.0f)};
}

// The one-texture template with render-mask bit 0x40000000: the instances
// drawn with it get their RLI blend mode computed.
class RLIBlendBasicTex : public K3D_material_BasicTex {
 public:
  RLIBlendBasicTex() { mu32_RenderMask |= K3D_kRM_RLIBlend; }
  u32 u32_ComputeRenderMask() override { return K3D_material_BasicTex::u32_ComputeRenderMask() | K3D_kRM_RLIBlend; }
};

class LightImages : public drawtest::DrawFixture {
 protected:
  LightImages() : DrawFixture(kWidth, kHeight) {}
  void TearDown() override {
    for (K3D_LightInstance& light : mao_Lights) light.SetBV(nullptr);
    DrawFixture::TearDown();
  }
  static void Project(const K3D_S& d, const V3& p, f32* x, f32* y) {
    const MTH_tt_Matrix44& m = *d.getViewProjMatrix();
    const f32 cx = p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + m.m30;
    const f32 cy = p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + m.m31;
    const f32 cw = p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + m.m33;
    *x = (cx / cw * 0.5f + 0.5f) * static_cast<f32>(kWidth);
    *y = (0.5f - cy / cw * 0.5f) * static_cast<f32>(kHeight);
  }
  K3D_LightInstance& AddLight(u32 i, u8 kind, const V3& at, f32 range, u32 colour, bool registered) {
    K3D_LightInstance& light = mao_Lights[i];
    light.mo_Light.mu8_Kind = kind;
    light.mo_Light.u32_AllocateSpecificData(0);
    light.mo_Light.pt_GetOmni()->f32_Range = range;
    light.mo_Light.mu32_Color = colour;
    MTH_TrMatrixSetIdentity(&light.mst_Matrix);
    light.mst_Matrix.t_Translation = at;
    auto* volume = new BV_Sphere;
    volume->Build(V3{0, 0, 0}, range);
    light.SetBV(volume);
    volume->Release();
    const u16 sector = 0;
    if (registered) K3D_Scene::RegisterInstanceVisibility(&light, &sector, 1);
    return light;
  }
  // A white one-texel material drawn on both sides.
  void MakeMaterial() {
    auto* basic = mo_Material.Add(0, std::make_unique<K3D_material_BasicTex>());
    basic->mpo_Texture = Texture({0xFFFFFFFFu});
    mo_Material.Sub(0).mu16_Flags |= 0x80;
  }
  // The instance of the mesh at the turned transform, with the volume that
  // lights are chosen by, registered in the scene.
  K3D_VisualInstance* PlaceCube(K3D_geometric* mesh) {
    K3D_VisualInstance* cube = DrawFixture::Place(Keep(mesh), &mo_Material.mo_Material, mo_Matrix.t_Translation);
    cube->mst_Matrix = mo_Matrix;
    auto* volume = new BV_Sphere;
    volume->Build(V3{0, 0, 0}, 1.7320508f);
    cube->SetBV(volume);
    volume->Release();
    const u16 sector = 0;
    K3D_Scene::RegisterInstanceVisibility(cube, &sector, 1);
    return cube;
  }
  // A white omni up and to the left and a spot to the right pointing at the
  // cube (its Y axis), of that colour; registered in the scene or not.
  void AddLights(u32 spotColour, bool registered) {
    AddLight(0, K3D_kLightOmni, {-3.0f, 3.0f, 2.0f}, 12.0f, 0x00FFFFFFu, registered);
    K3D_LightInstance& spot = AddLight(1, K3D_kLightSpot, {3.0f, 3.0f, -1.0f}, 12.0f, spotColour, registered);
    const V3 axis{-3.0f, 3.0f, 1.0f}, hint{0, 0, 1};
    MTH_TrMatrixMakeRotUsingY(&spot.mst_Matrix, &axis, &hint);
    spot.mo_Light.pt_GetSpot()->f32_OuterAngle = 0.6f;
  }
  // One frame of one full view over black; the presented image.
  gfx::SurfaceImage Frame(K3D_S& d) {
    d.SetDefaultColorBack(0xFF000000u);
    return RenderFrame(d);
  }
  // Every face turned to the camera shows, at its centre, the average of
  // its two diagonal vertices' colours (the centre lies on the diagonal
  // both triangles share); colourOf gives a vertex's colour (0..1 each).
  u32 CheckFaces(const K3D_S& d, const gfx::SurfaceImage& image, const Cube& data,
                 const std::function<V3(u32 vertex)>& colourOf) {
    u32 checked = 0;
    for (u32 f = 0; f < 6; ++f) {
      const V3& n = data.normals[4 * f];
      V3 centre{}, worldNormal{};
      MTH_TrMatrixVertex3Transform(&centre, &mo_Matrix, &n);
      MTH_TrMatrixVec3Transform(&worldNormal, &mo_Matrix, &n);
      // The camera sits at the origin.
      if (-(centre.x * worldNormal.x + centre.y * worldNormal.y + centre.z * worldNormal.z) <= 0.2f) continue;
      const V3 c0 = colourOf(4 * f), c2 = colourOf(4 * f + 2);
      f32 x = 0, y = 0;
      Project(d, centre, &x, &y);
      const u32 pixel = image.pixel(static_cast<u32>(x), static_cast<u32>(y));
      const f32 expected[3] = {(c0.x + c2.x) * 0.5f * 255.0f, (c0.y + c2.y) * 0.5f * 255.0f, (c0.z + c2.z) * 0.5f * 255.0f};
      const u32 got[3] = {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF};
      for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(static_cast<f32>(got[k]), expected[k], 4.0f) << "face " << f << " channel " << k;
      ++checked;
    }
    return checked;
  }

  K3D_LightInstance mao_Lights[2];
  drawtest::OwnedMaterial mo_Material{1};
  const MTH_tt_TrMatrix mo_Matrix = drawtest::TurnedAhead();
};

}  // namespace

TEST_F(LightImages, CubeLitByAnOmniAndASpot) {
  K3D_S& d = Create(SoftConfig());
  MakeMaterial();
  const Cube data = MakeCubeData();
  K3D_VisualInstance* cube = PlaceCube(po_MakeLitCube(data));
  AddLights(0x00FFC020u, true);
  d.SetDefaultColorAmbiant(0xFF080810u);
  d.SetDefaultColorAmbiant2(0xFF080810u);
  const gfx::SurfaceImage image = Frame(d);
  ASSERT_EQ(image.rows, kHeight);
  ASSERT_EQ(d.mu32_HWLightCount, 2u) << "both lights programmed for the cube";

  // The ambient colour the draw received: the display's (both alike here)
  // when the instance's draw mask has bit 0x80, else none.
  const bool withAmbient = (cube->mu32_InternalDrawMask & 0x80) != 0;
  const f32 ambient[3] = {withAmbient ? 16.0f / 255.0f : 0.0f, withAmbient ? 8.0f / 255.0f : 0.0f, withAmbient ? 8.0f / 255.0f : 0.0f};
  const u32 checked = CheckFaces(d, image, data, [&](u32 v) {
    return Lit(ambient, d.maf32_HWLightRegisters, 2, data.points[v], data.normals[v]);
  });
  EXPECT_EQ(checked, 3u) << "three faces turned to the camera";
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "light_cube_omni_spot", image);
}

// The same cube and lights lit per vertex in software: the colours of its
// light points go into the mesh's first colour set, which the draw
// multiplies in (the lights themselves are not in the scene, so the draw
// has none of its own).
TEST_F(LightImages, CubeLitPerVertexInSoftware) {
  K3D_S& d = Create(SoftConfig());
  MakeMaterial();
  const Cube data = MakeCubeData();
  K3D_geometric* mesh = po_MakeUnlitCube(data);
  K3D_VisualInstance* cube = PlaceCube(mesh);
  // White lights: the colours are grey, whatever order the channels take.
  AddLights(0x00FFFFFFu, false);
  for (K3D_LightInstance& light : mao_Lights) d.mo_RLPool.mo_Lights.Add(&light);

  // The light points (i, i) over the points and their face normals.
  std::vector<K3D_geometric_tt_LightPoint_> lightPoints;
  for (u16 i = 0; i < data.points.size(); ++i) lightPoints.push_back({i, i});
  std::vector<u32> colours(data.points.size(), 0xFF000000u);
  d.mpo_CurrentVisualInstance = cube;
  d.mpt_CurrentMatrix = &cube->mst_Matrix;
  d.mpt_CurrentPoints = data.points.data();
  d.mpt_CurrentNormals = data.normals.data();
  d.mpt_CurrentLightPoints = lightPoints.data();
  d.mu32_CurrentPointCount = d.mu32_CurrentNormalCount = d.mu32_CurrentLightPointCount = static_cast<u32>(data.points.size());
  d.mpu32_CurrentColors = colours.data();
  d.LIG_Compute();
  d.mpu32_CurrentColors = nullptr;
  d.mpt_CurrentLightPoints = nullptr;
  d.mpt_CurrentPoints = d.mpt_CurrentNormals = nullptr;
  d.mpt_CurrentMatrix = nullptr;
  d.mpo_CurrentVisualInstance = nullptr;
  d.mo_RLPool.mo_Lights.Clear();
  u32 lit = 0;
  for (u32 c : colours) lit += (c & 0xFFFFFF) != 0 ? 1u : 0u;
  EXPECT_GE(lit, 8u) << "the faces turned to the lights are lit";

  mesh->mo_RLI.push_back({});
  mesh->mo_RLI[0].mo_Colours = colours;
  mesh->mo_RLI[0].i32_Id = 7;
  cube->mai32_RLIRequest[0] = 7;  // the pre-process selects the set
  d.mpo_VertexFormats->SetVertexFormat(&cube->mpo_VertexFormat, 0x803u | K3D_kVF_RLI1);
  const gfx::SurfaceImage image = Frame(d);
  ASSERT_EQ(image.rows, kHeight);
  const u32 checked = CheckFaces(d, image, data, [&](u32 v) {
    const f32 grey = static_cast<f32>(colours[v] & 0xFF) / 255.0f;
    return V3{grey, grey, grey};
  });
  EXPECT_EQ(checked, 3u);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "light_cube_software", image);
}

// The lighting-mode vector (c86) the draw receives follows the instance's
// RLI blend mode, and tech_BasicTex weighs the colour sets by it: one set at
// weight 0.5 (mode 2), two sets at 0.5 and 0.25 (mode 5) and one set at full
// weight (mode 1). No light is in the scene, so the colours are the sets'.
TEST_F(LightImages, ColourSetsWeighedByTheLightingMode) {
  K3D_S& d = Create(SoftConfig());
  // A white template that asks for the RLI blend mode.
  auto* basic = mo_Material.Add(0, std::make_unique<RLIBlendBasicTex>());
  basic->mpo_Texture = Texture({0xFFFFFFFFu});
  mo_Material.Sub(0).mu16_Flags |= 0x80;
  const Cube data = MakeCubeData();
  K3D_geometric* mesh = po_MakeUnlitCube(data);
  K3D_VisualInstance* cube = PlaceCube(mesh);
  cube->ComputeRenderMask();
  ASSERT_NE(cube->mu32_RenderMask & K3D_kRM_RLIBlend, 0u);
  // Two grey sets, different on every vertex: the second darker.
  const u32 vertices = static_cast<u32>(data.points.size());
  for (u32 set = 0; set < 2; ++set) {
    mesh->mo_RLI.push_back({});
    mesh->mo_RLI[set].i32_Id = static_cast<i32>(7 + set);
    for (u32 v = 0; v < vertices; ++v) {
      const u32 grey = (set == 0 ? 120u : 60u) + 5u * v;
      mesh->mo_RLI[set].mo_Colours.push_back(0xFF000000u | grey * 0x010101u);
    }
  }
  auto grey = [&](u32 set, u32 v) { return static_cast<f32>(mesh->mo_RLI[set].mo_Colours[v] & 0xFF) / 255.0f; };

  struct Case {
    f32 w0, w1;
    bool both;
    f32 mode[4];  // c86: the first set's weight, weight 1, the blend weight, the mode
  };
  const Case cases[] = {
      {0.5f, 0.0f, false, {0.5f, 0.0f, 0.0f, 1.0f}},
      {0.5f, 0.25f, true, {0.5f, 0.25f, 0.0f, 3.0f}},
      {1.0f, 0.0f, false, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode[3]);
    cube->mai32_RLIRequest[0] = 7;
    cube->mai32_RLIRequest[1] = c.both ? 8 : -1;
    cube->maf32_RLIWeight[0] = c.w0;
    cube->maf32_RLIWeight[1] = c.w1;
    d.mpo_VertexFormats->SetVertexFormat(&cube->mpo_VertexFormat, 0x803u | K3D_kVF_RLI1 | (c.both ? K3D_kVF_RLI2 : 0u));
    const size_t before = Trace().draws().size();
    const gfx::SurfaceImage image = Frame(d);
    ASSERT_EQ(image.rows, kHeight);
    // The cube's draw: its twelve triangles.
    const std::vector<gfx::DrawRecord> draws = Trace().draws();
    const gfx::DrawRecord* cubeDraw = nullptr;
    for (size_t i = before; i < draws.size(); ++i)
      if (draws[i].primitiveCount == 12) cubeDraw = &draws[i];
    ASSERT_NE(cubeDraw, nullptr);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(cubeDraw->vsFloat[86][k], c.mode[k]) << "c86 component " << k;
    const u32 checked = CheckFaces(d, image, data, [&](u32 v) {
      const f32 value = c.mode[3] == 0.0f ? grey(0, v) : std::fmin(1.0f, grey(0, v) * c.w0 + (c.both ? grey(1, v) * c.w1 : 0.0f));
      return V3{value, value, value};
    });
    EXPECT_EQ(checked, 3u);
  }
}
