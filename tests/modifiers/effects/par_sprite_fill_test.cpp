// Sprite fills of the particle renderer, written into memory the test
// holds: vertex layouts byte by byte, per-phase grouping, rotation, orbit,
// pivot, the orientation table, the next tile's window and the colour
// product.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/effects/par_model.h"
#include "modifiers/effects/par_renderer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_geometric.h"

namespace {

using V3 = MTH_tt_Vector3;

// A standalone element over a pool the test owns: world-space particles,
// identity matrices, camera right (1, 0, 0), up (0, 0, 1), back (0, -1, 0).
struct SpriteBench {
  SpriteBench(u32 phases, u32 pool) : mo_Pool(pool) {
    MTH_Init();
    for (u32 i = 0; i < phases; ++i) mo_Model.AddPhase();
    mo_Model.mu32_MaxParticles = pool;
    e.mpo_Model = &mo_Model;
    e.mpst_Particles = mo_Pool.data();
    e.mu32_Capacity = pool;
    e.SetPhaseCount(phases);
    e.mf32_ObjectScale = 1.0f;
    MTH_TrMatrixSetIdentity(&e.mst_DisplayMatrix);
    MTH_TrMatrixSetIdentity(&e.mst_DisplayMatrixInv);
    MTH_TrMatrixSetIdentity(&e.mst_OwnerMatrix);
    e.mv_CamRight = {1, 0, 0};
    e.mv_CamUp = {0, 0, 1};
    e.mv_CamDir = {0, 1, 0};
    e.mv_CamBack = {0, -1, 0};
  }
  ~SpriteBench() { e.mpo_Model = nullptr; }
  // A live particle at the list's head: phase, position, sizes, window,
  // colour.
  K3D_tt_Particule& Add(u16 phase, V3 at, f32 sx = 1.0f, f32 sy = 1.0f) {
    const u16 i = static_cast<u16>(mu32_Used++);
    K3D_tt_Particule& p = mo_Pool[i];
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.u16_Phase = phase;
    p.v_Position = at;
    p.st_Blend = {0xFF336699u, sx, sy, 1.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    p.u16_PrevLive = PAR_kNoParticle;
    p.u16_NextLive = e.mu16_LiveHead;
    if (e.mu16_LiveHead != PAR_kNoParticle) mo_Pool[e.mu16_LiveHead].u16_PrevLive = i;
    e.mu16_LiveHead = i;
    ++e.mu32_LiveCount;
    e.pu32_PhaseCounts()[phase]++;
    return p;
  }
  // The fill of that layout; the bytes written.
  std::vector<u8> Fill(u32 format, u32 orbit = 1) {
    e.mu32_NumVertices = 4 * e.mu32_LiveCount;
    const u32 stride = format == PAR_kFormatPlain ? 24u : format == PAR_kFormatLit ? 28u : 36u;
    std::vector<u8> bytes(e.mu32_NumVertices * stride, 0xCD);
    e.WriteSprites(bytes.data(), format, orbit);
    return bytes;
  }

  K3D_PArticleModel mo_Model;
  std::vector<K3D_tt_Particule> mo_Pool;
  u32 mu32_Used = 0;
  K3D_PARticule_Elem e;
};

f32 F32At(const std::vector<u8>& b, size_t offset) {
  f32 v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}
u32 U32At(const std::vector<u8>& b, size_t offset) {
  u32 v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}
V3 PosAt(const std::vector<u8>& b, u32 vertex, u32 stride) {
  return {F32At(b, vertex * stride), F32At(b, vertex * stride + 4), F32At(b, vertex * stride + 8)};
}
f32 Len(const V3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
void ExpectNear(const V3& a, const V3& b, f32 eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

TEST(ParSpriteFill, MulColorTable) {
  struct Case {
    u32 a, b, expected;
  };
  const Case cases[] = {
      {0x12345678u, 0xFFFFFFFFu, 0x12345678u},  // neutral: unchanged
      {0x12345678u, 0x00000000u, 0u},
      {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFEFEFEFDu},  // not neutral: (255 x 255) >> 8 = 254
      {0x80402010u, 0x80808080u, 0x40201008u},
  };
  for (const Case& c : cases) EXPECT_EQ(K3D_PARticule_Elem::u32MulColor(c.a, c.b), c.expected) << std::hex << c.a;
}

TEST(ParSpriteFill, PlainVerticesAreTwentyFourBytesInCornerOrder) {
  SpriteBench s(1, 4);
  s.e.mf32_ObjectScale = 2.0f;
  s.Add(0, {1, 2, 3}, 0.5f, 0.25f);
  const std::vector<u8> b = s.Fill(PAR_kFormatPlain);
  ASSERT_EQ(b.size(), 4u * 24u);
  // Half sizes 0.5 x 2 along right (1, 0, 0) and 0.25 x 2 along up (0, 0, 1).
  const V3 expected[4] = {{0, 2, 3.5f}, {0, 2, 2.5f}, {2, 2, 2.5f}, {2, 2, 3.5f}};
  const f32 u[4] = {0.25f, 0.25f, 0.75f, 0.75f}, v[4] = {1.0f, 0.5f, 0.5f, 1.0f};
  for (u32 i = 0; i < 4; ++i) {
    ExpectNear(PosAt(b, i, 24), expected[i]);
    EXPECT_EQ(F32At(b, i * 24 + 12), u[i]);
    EXPECT_EQ(F32At(b, i * 24 + 16), v[i]);
    EXPECT_EQ(U32At(b, i * 24 + 20), 0xFF336699u);
  }
}

TEST(ParSpriteFill, QuadsAreGroupedByPhase) {
  SpriteBench s(2, 8);
  // Live list from the head: phase 1 at x 30, phase 0 at x 20, phase 1 at
  // x 10.
  s.Add(1, {10, 0, 0});
  s.Add(0, {20, 0, 0});
  s.Add(1, {30, 0, 0});
  s.mo_Model.mpt_Phases[0].mu16_SubMaterial = 3;
  s.mo_Model.mpt_Phases[1].mu16_SubMaterial = 5;
  u32 sub[2] = {};
  s.e.mpt_PhaseSubMaterials = sub;
  const std::vector<u8> b = s.Fill(PAR_kFormatPlain);
  // Phase 0 first (vertices 0-3), then phase 1 in list order.
  EXPECT_NEAR(PosAt(b, 0, 24).x, 19.0f, 1e-5f);
  EXPECT_NEAR(PosAt(b, 4, 24).x, 29.0f, 1e-5f);
  EXPECT_NEAR(PosAt(b, 8, 24).x, 9.0f, 1e-5f);
  EXPECT_EQ(sub[0], 3u << 16);
  EXPECT_EQ(sub[1], 5u << 16);
  s.e.mpt_PhaseSubMaterials = nullptr;
}

TEST(ParSpriteFill, RotationOrbitAndPivot) {
  struct Case {
    const char* name;
    f32 angle, radius;
    V3 pivot;
    V3 corner0;  // vertex 0 for a unit particle at the origin
  };
  const f32 half = 1.5707964f;
  // Right (1, 0, 0), up (0, 0, 1), normal (0, -1, 0); vertex 0 is -R + U.
  const Case cases[] = {
      {"tiny angle not rotated", 0.001f, 0.0f, {0, 0, 0}, {-1, 0, 1}},
      {"negative zero pivot is no pivot", 0.0f, 0.0f, {-0.0f, -0.0f, -0.0f}, {-1, 0, 1}},
      {"quarter turn", half, 0.0f, {0, 0, 0}, {0, 0, 0}},
      {"radius 0.01 does not orbit", half, 0.01f, {0, 0, 0}, {0, 0, 0}},
      {"pivot half right", 0.0f, 0.0f, {0.5f, 0, 0}, {-1.5f, 0, 1}},
      {"pivot depth", 0.0f, 0.0f, {0, 0, 2}, {-1, -2, 1}},
  };
  for (const Case& c : cases) {
    SpriteBench s(1, 1);
    s.mo_Model.mf32_RotationRadius = c.radius;
    s.mo_Model.mv_SpritePivot = c.pivot;
    s.Add(0, {0, 0, 0}).af32_Angles[0] = c.angle;
    const std::vector<u8> b = s.Fill(PAR_kFormatPlain);
    if (c.angle == half) {
      // The quad turned by a quarter about the normal: its corners are
      // still at distance sqrt 2 from the centre, and no longer where the
      // unturned quad has them.
      const V3 p = PosAt(b, 0, 24);
      EXPECT_NEAR(Len(p), std::sqrt(2.0f), 1e-3f) << c.name;
      EXPECT_GT(std::fabs(p.x + 1.0f) + std::fabs(p.z - 1.0f), 0.5f) << c.name;
      continue;
    }
    ExpectNear(PosAt(b, 0, 24), c.corner0);
  }
  // An orbit radius above 0.01 moves the centre by that radius.
  SpriteBench s(1, 1);
  s.mo_Model.mf32_RotationRadius = 0.5f;
  s.Add(0, {0, 0, 0}).af32_Angles[0] = half;
  const std::vector<u8> b = s.Fill(PAR_kFormatPlain);
  V3 centre = {0, 0, 0};
  for (u32 i = 0; i < 4; ++i) {
    const V3 p = PosAt(b, i, 24);
    centre = {centre.x + p.x / 4, centre.y + p.y / 4, centre.z + p.z / 4};
  }
  EXPECT_NEAR(Len(centre), 0.5f, 1e-3f);
  // Without the orbit argument it stays put.
  const std::vector<u8> still = s.Fill(PAR_kFormatPlain, 0);
  const V3 a = PosAt(still, 0, 24), c = PosAt(still, 2, 24);
  EXPECT_NEAR(a.x + c.x, 0.0f, 1e-4f);
  EXPECT_NEAR(a.z + c.z, 0.0f, 1e-4f);
}

TEST(ParSpriteFill, LitAndBlendedLayouts) {
  SpriteBench s(1, 2);
  s.e.mu32_TintColor = 0x80808080u;
  s.mo_Model.mu16_TilesX = 4;
  s.mo_Model.mu16_TilesY = 2;
  s.mo_Model.mf32_TileRate = 0.5f;
  K3D_tt_Particule& p = s.Add(0, {0, 0, 0});
  p.f32_Age = 1.5f;  // frac(0.75) x 255 -> 191
  const std::vector<u8> lit = s.Fill(PAR_kFormatLit);
  ASSERT_EQ(lit.size(), 4u * 28u);
  EXPECT_EQ(U32At(lit, 20), K3D_PARticule_Elem::u32MulColor(0xFF336699u, 0x80808080u));
  // Vertex 3 is +R +U: its normal points to (1, 0, 1) / sqrt 2.
  const f32 r = 0.70710677f;
  EXPECT_EQ(U32At(lit, 3 * 28 + 24), K3D_u32_PackUnitVector(r, 0.0f, r));
  EXPECT_EQ(U32At(lit, 1 * 28 + 24), K3D_u32_PackUnitVector(-r, 0.0f, -r));

  const std::vector<u8> bld = s.Fill(PAR_kFormatBlend);
  ASSERT_EQ(bld.size(), 4u * 36u);
  EXPECT_EQ(U32At(bld, 28), K3D_PARticule_Elem::u32MulColor(0xFF336699u, 0x80808080u));
  EXPECT_EQ(U32At(bld, 32), 191u << 24);
  // Layout 0 forward: the next tile is one step right, 0.25 wide, 0.5 high.
  EXPECT_EQ(F32At(bld, 1 * 36 + 20), 0.5f);   // vertex 1: start u
  EXPECT_EQ(F32At(bld, 1 * 36 + 24), 0.5f);   // start v
  EXPECT_EQ(F32At(bld, 3 * 36 + 20), 0.75f);  // vertex 3: end u
  EXPECT_EQ(F32At(bld, 3 * 36 + 24), 1.0f);   // end v
}

TEST(ParSpriteFill, NextTileWindowByLayout) {
  struct Case {
    u32 layout;
    bool backwards;
    f32 u, v;           // window start
    f32 su, sv, eu, ev;  // next window
  };
  // 4 x 2 tiles: du 0.25, dv 0.5.
  const Case cases[] = {
      {0, false, 0.25f, 0.5f, 0.5f, 0.5f, 0.75f, 1.0f},
      {0, false, 0.75f, 0.5f, 0.0f, 0.0f, 0.25f, 0.5f},   // wraps to the row above
      {0, false, 0.75f, 0.0f, 0.0f, 0.5f, 0.25f, 1.0f},   // and from the top row to the last
      {7, false, 0.25f, 0.5f, 0.5f, 0.5f, 0.75f, 1.0f},   // above 5 acts as 0 forward
      {7, true, 0.25f, 0.5f, 0.5f, 0.5f, 0.75f, 1.0f},
      {0, true, 0.25f, 0.5f, 0.0f, 0.5f, 0.25f, 1.0f},    // direction 1
      {3, false, 0.0f, 0.5f, 0.75f, 0.0f, 1.0f, 0.5f},    // direction 1 wraps past the last row
      {4, false, 0.5f, 0.0f, 0.75f, 0.0f, 1.0f, 0.5f},    // direction 2
      {1, false, 0.0f, 0.25f, 0.0f, 0.0f, 0.5f, 0.25f},   // direction 5: along v, a tile dv wide in u
      {2, false, 0.0f, 0.0f, 0.0f, 0.25f, 0.5f, 0.5f},    // direction 4
  };
  for (const Case& c : cases) {
    SpriteBench s(1, 1);
    s.mo_Model.mu16_TilesX = 4;
    s.mo_Model.mu16_TilesY = 2;
    s.mo_Model.mu32_TileLayout = c.layout;
    K3D_tt_Particule& p = s.Add(0, {0, 0, 0});
    p.st_Blend.f32_U0 = c.u;
    p.st_Blend.f32_V0 = c.v;
    if (c.backwards) p.u16_NextFreeOrFlags |= PAR_kInstTileBackwards;
    K3D_geometric_tt_UV_ start{}, end{};
    s.e.ComputeUV2(&p, &start, &end);
    EXPECT_FLOAT_EQ(start.f32_U, c.su) << c.layout << " " << c.u << "," << c.v;
    EXPECT_FLOAT_EQ(start.f32_V, c.sv) << c.layout << " " << c.u << "," << c.v;
    EXPECT_FLOAT_EQ(end.f32_U, c.eu) << c.layout << " " << c.u << "," << c.v;
    EXPECT_FLOAT_EQ(end.f32_V, c.ev) << c.layout << " " << c.u << "," << c.v;
  }
}

TEST(ParSpriteFill, OrientationTable) {
  // Owner rows: X -> (0, 1, 0), Y -> (-1, 0, 0), Z -> (0, 0, 1) (a quarter
  // turn about Z); particle sizes 2 and 3; moving along (0, 0, 1); emitted
  // along (1, 0, 0); its own axis (1, 0, 0).
  struct Case {
    u32 type;
    V3 r, u, n;
  };
  const Case cases[] = {
      {0, {2, 0, 0}, {0, 0, 3}, {0, -1, 0}},   // camera axes
      {26, {2, 0, 0}, {0, 0, 3}, {0, -1, 0}},  // above 25 as 0
      {1, {-2, 0, 0}, {0, 0, 3}, {0, 1, 0}},   // objY x sx, objZ x sy, objX
      {3, {0, 2, 0}, {-3, 0, 0}, {0, 0, 1}},   // objX, objY, objZ
      {15, {2, 0, 0}, {0, 3, 0}, {0, 0, 1}},   // fixed axes, scaled
      {4, {2, 0, 0}, {0, 0, 3}, {0, -1, 0}},   // camera right flattened, world up
      {14, {0, -2, 0}, {-3, 0, 0}, {0, 0, 1}},   // axis x dir, then R x dir
  };
  for (const Case& c : cases) {
    SpriteBench s(1, 1);
    s.mo_Model.me_OrientType = PAR_ORIENTTYPE{c.type};
    MTH_tt_Matrix44& rot = s.e.mst_OwnerMatrix.t_Rotation;
    rot.m00 = 0, rot.m01 = 1, rot.m02 = 0;
    rot.m10 = -1, rot.m11 = 0, rot.m12 = 0;
    rot.m20 = 0, rot.m21 = 0, rot.m22 = 1;
    K3D_tt_Particule& p = s.Add(0, {0, 0, 0}, 2.0f, 3.0f);
    p.v_Direction = {0, 0, 1};
    p.v_BirthDirection = {5, 0, 0};
    p.v_AxisA = {1, 0, 0};
    V3 r, u, n;
    s.e.ComputeOrientationQuad(&p, &r, &u, &n);
    SCOPED_TRACE(c.type);
    ExpectNear(r, c.r);
    ExpectNear(u, c.u);
    ExpectNear(n, c.n);
  }
}
