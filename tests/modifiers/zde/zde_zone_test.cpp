// The detection zone: its ".zde" record written field by field, the
// registration by space, the point and zone tests and the geometry setters.

#include <cmath>
#include <memory>
#include <random>

#include "collision/zde_writers.h"
#include "math/bv/bv_box_geometry.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/navigation/navigation_modifiers.h"
#include "world/wor_world.h"
#include "zde_test_support.h"

namespace zdetest {
namespace {

constexpr u32 kZde = 0x0C005000;

rec::Writer Head(u16 version) {
  rec::Writer w;
  w.U32(0x0F).U16(version).U16(19);
  return w;
}

using ZoneRecord = ZoneTest;

TEST_F(ZoneRecord, VersionsReadTheirFields) {
  // v0: no space mask, a sphere (radius, centre, reserved), network key.
  rec::Writer v0 = Head(0);
  v0.U8(0).U8(0x3).U32(0xA5).F32(2.5f).F32(1).F32(2).F32(3).U32(0).U32(0x77);
  // v1: mask 0 (no space); shape 2 reads as an oriented box.
  rec::Writer v1 = Head(1);
  v1.U32(0).U8(2).U8(0).U32(0);
  v1.F32(-1).F32(-2).F32(-3).F32(1).F32(2).F32(3).F32(0.5f).F32(0).F32(0).U32(0).U32(0);
  // v1 shape 3 reads as an oriented box too; mask 4 names space 2.
  rec::Writer v1b = Head(1);
  v1b.U32(4).U8(3).U8(0).U32(0);
  v1b.F32(-1).F32(-1).F32(-1).F32(1).F32(1).F32(1).F32(0).F32(0).F32(0).U32(0).U32(0);
  // v3: a reserved word, no initial flags; mask 0x80 names no space: 1.
  rec::Writer v3 = Head(3);
  v3.U32(0x80).U8(2).U8(0x1).U32(0x10).U32(0xDEAD);
  v3.F32(-1).F32(-1).F32(-1).F32(1).F32(1).F32(1).F32(0).F32(0).F32(0).U32(0).U32(0);
  // v4: initial flags; mask 3 (bit 0 lowest) gives space 0; shape 5 stores
  // no geometry.
  rec::Writer v4 = Head(4);
  v4.U32(3).U8(5).U8(0x2).U8(0x1).U32(0x20).U32(0).U32(0x99);
  Open({wtool::MakeEntry("a.zde", kZde, v0.take()), wtool::MakeEntry("b.zde", kZde + 1, v1.take()),
        wtool::MakeEntry("c.zde", kZde + 2, v1b.take()), wtool::MakeEntry("d.zde", kZde + 3, v3.take()),
        wtool::MakeEntry("e.zde", kZde + 4, v4.take())});

  std::unique_ptr<ZDE> a(Load<ZDE>(kZde, ZDE::p_Callback_LoadZDE));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mu8_Space, 1u);
  EXPECT_EQ(a->mu8_Shape, ZDE_kSphere);
  EXPECT_EQ(a->mu8_Flags, 0x3u);
  EXPECT_EQ(a->mu8_InitFlags, 0u);
  EXPECT_EQ(a->mu32_CustomBits, 0xA5u);
  EXPECT_EQ(a->mu32_InitCustomBits, 0xA5u);
  EXPECT_EQ(a->f32_Radius(), 2.5f);
  EXPECT_EQ(a->mst_Geometry.t_Center.z, 3.0f);
  EXPECT_EQ(a->mu32_NetworkKey, 0x77u);

  std::unique_ptr<ZDE> b(Load<ZDE>(kZde + 1, ZDE::p_Callback_LoadZDE));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->mu8_Space, 0u);
  EXPECT_EQ(b->mu8_Shape, ZDE_kOrientedBox);
  EXPECT_EQ(b->mst_Geometry.t_Min.y, -2.0f);
  EXPECT_EQ(b->mst_Geometry.t_Max.z, 3.0f);
  EXPECT_EQ(b->mst_Geometry.t_Center.x, 0.5f);

  std::unique_ptr<ZDE> c(Load<ZDE>(kZde + 2, ZDE::p_Callback_LoadZDE));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mu8_Shape, ZDE_kOrientedBox);
  EXPECT_EQ(c->mu8_Space, 2u);

  std::unique_ptr<ZDE> d(Load<ZDE>(kZde + 3, ZDE::p_Callback_LoadZDE));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mu8_Space, 1u);
  EXPECT_EQ(d->mu8_Shape, ZDE_kAxisBox);
  EXPECT_EQ(d->mu8_Flags, 0x1u);
  d->mu32_CustomBits = 0;
  d->Reinit();  // initial flags 0 for a version below 4
  EXPECT_EQ(d->mu8_Flags, 0u);
  EXPECT_EQ(d->mu32_CustomBits, 0x10u);

  std::unique_ptr<ZDE> e(Load<ZDE>(kZde + 4, ZDE::p_Callback_LoadZDE));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mu8_Space, 0u);
  EXPECT_EQ(e->mu8_Shape, 5u);
  EXPECT_EQ(e->mu8_InitFlags, 1u);
  EXPECT_EQ(e->mu32_NetworkKey, 0x99u);
}

TEST_F(ZoneRecord, CutRecordsAreRefusedNamingTheKeyAndTheField) {
  rec::Writer inShape = Head(4);
  inShape.U32(2);  // stops before the shape
  rec::Writer inBox = Head(2);
  inBox.U32(2).U8(1).U8(0).U32(0).F32(-1).F32(-1);  // inside the box
  rec::Writer noKey = Head(0);
  noKey.U8(0).U8(0).U32(0).F32(1).F32(0).F32(0).F32(0).U32(0);  // no network key
  Open({wtool::MakeEntry("a.zde", kZde, inShape.take()), wtool::MakeEntry("b.zde", kZde + 1, inBox.take()),
        wtool::MakeEntry("c.zde", kZde + 2, noKey.take())});
  EXPECT_EQ(Load<ZDE>(kZde, ZDE::p_Callback_LoadZDE), nullptr);
  EXPECT_TRUE(Reported("[ZDE]ERR0001: detection zone $kc005000: record cut short at the shape"));
  EXPECT_EQ(Load<ZDE>(kZde + 1, ZDE::p_Callback_LoadZDE), nullptr);
  EXPECT_TRUE(Reported("$kc005001: record cut short at the box"));
  EXPECT_EQ(Load<ZDE>(kZde + 2, ZDE::p_Callback_LoadZDE), nullptr);
  EXPECT_TRUE(Reported("$kc005002: record cut short at the network key"));
}

TEST(ZoneWriter, WritesTheFieldsInStoredOrder) {
  coltool::ZdeValues v;
  v.version = 4;
  v.spaceMask = 4;
  v.shape = 0;
  v.flags = 2;
  v.initFlags = 3;
  v.custom = 0x11223344;
  v.radius = 1.0f;
  v.centre = {0, 0, 2.0f};
  v.network = 7;
  rec::Writer w;
  coltool::WriteZde(w, v);
  const std::vector<uint8_t> expected = {
      0x0F, 0, 0, 0, 4, 0, 19, 0,  // header
      4, 0, 0, 0,                  // space mask
      0, 2, 3,                     // shape, flags, initial flags
      0x44, 0x33, 0x22, 0x11,      // custom bits
      0, 0, 0, 0,                  // reserved
      0, 0, 0x80, 0x3F,            // radius 1
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40,  // centre (0, 0, 2)
      0, 0, 0, 0,                  // reserved
      7, 0, 0, 0};                 // network key
  EXPECT_EQ(w.take(), expected);
  // Version 0: no mask, no initial flags, no reserved word; a box.
  coltool::ZdeValues old;
  old.version = 0;
  old.shape = 1;
  old.flags = 0;
  old.min = {-1, -1, -1};
  old.max = {1, 1, 1};
  rec::Writer o;
  coltool::WriteZde(o, old);
  EXPECT_EQ(o.take().size(), 8u + 2 + 4 + 40 + 4);
}

using ZoneSpace = ZoneTest;

TEST_F(ZoneSpace, ShapesRegisterInTheirSpaceAndSpaceZeroNever) {
  OBJ* owner = Owner({0, 0, 0});
  for (u8 shape = 0; shape <= 3; ++shape) {
    ZDE* two = Zone(owner, shape, V3{-1, -1, -1}, V3{1, 1, 1}, true, 2);
    ASSERT_NE(two->mpo_SnPRef, nullptr) << int(shape);
    EXPECT_EQ(two->mpo_SnPRef->mpo_Space, SnP_Manager::po_Get()->po_Space(2));
    ZDE* none = Zone(owner, shape, V3{-1, -1, -1}, V3{1, 1, 1}, true, 0);
    EXPECT_EQ(none->mpo_SnPRef, nullptr);
  }
  // Changing the space moves the reference; the current index or one of 3 or
  // more changes nothing; 0 takes the zone out.
  ZDE* z = Box(owner, 1);
  SnP_Reference* first = z->mpo_SnPRef;
  z->u32_SetSnP(1);
  EXPECT_EQ(z->mpo_SnPRef, first);
  z->u32_SetSnP(3);
  EXPECT_EQ(z->u32_GetSnP(), 1u);
  EXPECT_EQ(z->mpo_SnPRef, first);
  z->u32_SetSnP(2);
  ASSERT_NE(z->mpo_SnPRef, nullptr);
  EXPECT_EQ(z->mpo_SnPRef->mpo_Space, SnP_Manager::po_Get()->po_Space(2));
  z->u32_SetSnP(0);
  EXPECT_EQ(z->mpo_SnPRef, nullptr);
  // The owner's world box: the reference's box (grown by 0.01) at the owner.
  ZDE* at = Box(Owner({5, 0, 0}), 2);
  MTH_tt_Box box{};
  ASSERT_EQ(at->b_GetAABox(&box, 0), 1u);
  EXPECT_NEAR(box.t_Min.x, 2.99f, 1e-5f);
  EXPECT_NEAR(box.t_Max.x, 7.01f, 1e-5f);
  EXPECT_EQ(at->b_GetAABox(&box, 1), 0u);
}

using ZoneGeometry = ZoneTest;

TEST_F(ZoneGeometry, FacesAreInsideAndTheSphereRadiusOutside) {
  OBJ* o = Owner({10, 0, 0});
  ZDE* box = Zone(o, ZDE_kOrientedBox, V3{-1, -2, -3}, V3{1, 2, 3});
  ZDE* aligned = Zone(o, ZDE_kAxisBox, V3{-1, -2, -3}, V3{1, 2, 3});
  ZDE* sphere = Sphere(o, 2);
  struct Case {
    ZDE* zone;
    V3 p;
    u32 inside;
    f32 sqr;
  };
  const Case cases[] = {
      {box, {11, 2, 3}, 1, 0},             // a corner, faces included
      {box, {11.5f, 0, 0}, 0, 0.25f},      // just beyond x
      {aligned, {9, -2, 0}, 1, 0},
      {aligned, {10, 0, 4}, 0, 1},
      {sphere, {12, 0, 0}, 0, 0},          // exactly at the radius
      {sphere, {11.9f, 0, 0}, 1, 0},
      {sphere, {10, 3, 0}, 0, 5},          // 9 - 4
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.zone->b_PosOverlap(&c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_NEAR(c.zone->f32_SqrDistToPos(&c.p, 1), c.sqr, 1e-4f) << c.p.x << " " << c.p.y << " " << c.p.z;
  }
  // A disabled zone overlaps nothing and is far.
  box->mu8_Flags |= ZDE_kFlagDisabled;
  const V3 centre{10, 0, 0};
  EXPECT_EQ(box->b_PosOverlap(&centre), 0u);
  EXPECT_EQ(box->f32_SqrDistToPos(&centre, 1), ZDE_kFarDistance);
}

TEST_F(ZoneGeometry, ATurnedScaledOwnerTurnsTheBoxAndScalesItOnce) {
  OBJ* o = Owner({0, 0, 0});
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  const V3 z{0, 0, 1};
  MTH_TrMatrixRotate(&m, 1.5707964f, &z);  // x turns to y
  MTH_TrMatrixSetScale(&m, 2, 1, 1);
  o->SetMatrix(&m, 0, 0);
  ZDE* box = Zone(o, ZDE_kOrientedBox, V3{-1, -0.5f, -0.5f}, V3{1, 0.5f, 0.5f});
  box->mu8_Flags = 0;  // scaled: the box spans 4 along the owner's x, now the world's y
  const V3 inside{0, 1.9f, 0}, outside{0, 2.1f, 0}, across{0.9f, 0, 0};
  EXPECT_EQ(box->b_PosOverlap(&inside), 1u);
  EXPECT_EQ(box->b_PosOverlap(&outside), 0u);
  EXPECT_EQ(box->b_PosOverlap(&across), 0u);
  EXPECT_NEAR(box->f32_SqrDistToPos(&outside, 1), 0.01f, 1e-4f);
  // The blended point lies on the box: a = 0 picks max, 1 picks min.
  V3 p{};
  box->GetPointInZone(&p, 0.0f, 0.5f, 0.5f);
  EXPECT_NEAR(std::fabs(p.y), 2.0f, 1e-5f);
  EXPECT_NEAR(p.x, 0.0f, 1e-5f);
  // Ignoring the scale: the box spans 2.
  box->mu8_Flags = ZDE_kFlagNoScale;
  EXPECT_EQ(box->b_PosOverlap(&inside), 0u);
}

TEST_F(ZoneGeometry, SettersAndOtherShapes) {
  OBJ* o = Owner({0, 0, 0});
  ZDE* sphere = Sphere(o, 3);
  V3 v{};
  sphere->GetMin(&v);
  EXPECT_EQ(v.x, 3.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(sphere->f32_GetSize(), 3.0f);
  // A box sized about an off-centre position keeps its offsets around it.
  ZDE* box = Box(o, 1);
  const V3 centre{5, 0, 0}, size{2, 4, 6};
  box->SetLocalPos(&centre);
  box->SetSize(&size);
  box->GetMin(&v);
  EXPECT_EQ(v.x, -1.0f);
  EXPECT_EQ(v.z, -3.0f);
  box->GetMax(&v);
  EXPECT_EQ(v.y, 2.0f);
  EXPECT_EQ(box->f32_GetSize(), 6.0f);
  const V3 inBox{5.9f, 0, 0}, outBox{6.1f, 0, 0};
  EXPECT_EQ(box->b_PosOverlap(&inBox), 1u);
  EXPECT_EQ(box->b_PosOverlap(&outBox), 0u);
  // Shape 3: overlaps every point, is far, and meets no zone.
  ZDE* other = Zone(o, 3, V3{-1, -1, -1}, V3{1, 1, 1});
  const V3 far{100, 0, 0};
  EXPECT_EQ(other->b_PosOverlap(&far), 1u);
  EXPECT_EQ(other->f32_SqrDistToPos(&far, 1), ZDE_kFarDistance);
  EXPECT_EQ(ZDE::b_ZoneOverlap(other, box, 0), 0u);
  EXPECT_EQ(ZDE::b_ZoneOverlap(box, other, 1), 0u);
  EXPECT_EQ(other->f32_GetSize(), 0.0f);
  // Custom bits: a wanted bit and no rejected one.
  box->mu32_CustomBits = 0x5;
  EXPECT_EQ(box->u32_TestSpecific1(0x4, 0x2, 0), 1u);
  EXPECT_EQ(box->u32_TestSpecific1(0x4, 0x1, 0), 0u);
  EXPECT_EQ(box->u32_TestSpecific1(0x2, 0x0, 0), 0u);
}

TEST_F(ZoneGeometry, ZonePairsByShape) {
  OBJ* a = Owner({0, 0, 0});
  OBJ* b = Owner({2.5f, 0, 0});
  ZDE* sa = Sphere(a, 1);
  ZDE* sb = Sphere(b, 1.5f);
  EXPECT_EQ(ZDE::b_ZoneOverlap(sa, sb, 0), 0u);  // exactly touching: not closer
  ZDE* sb2 = Sphere(b, 1.6f);
  EXPECT_EQ(ZDE::b_ZoneOverlap(sa, sb2, 0), 1u);
  ZDE* bb = Box(b, 1);  // spans 1.5 .. 3.5
  EXPECT_EQ(ZDE::b_ZoneOverlap(sa, bb, 0), 0u);  // grown by 1: from 0.5
  ZDE* ba = Box(a, 1);                           // -1 .. 1
  EXPECT_EQ(ZDE::b_ZoneOverlap(sb2, ba, 0), 1u);  // grown by 1.6: to 2.6
  ZDE* ab = Zone(b, ZDE_kAxisBox, V3{-0.5f, -0.5f, -0.5f}, V3{0.5f, 0.5f, 0.5f});  // 2 .. 3
  EXPECT_EQ(ZDE::b_ZoneOverlap(ab, sa, 0), 0u);
  EXPECT_EQ(ZDE::b_ZoneOverlap(ba, bb, 0), 0u);
  ba->mst_Geometry.t_Max.x = 1.6f;
  EXPECT_EQ(ZDE::b_ZoneOverlap(ba, bb, 0), 1u);
  EXPECT_EQ(ZDE::b_ZoneOverlap(bb, ba, 1), 1u);
  EXPECT_EQ(ZDE::b_ZoneOverlap(ba, ab, 0), 0u);
  ba->mst_Geometry.t_Max.x = 2.1f;
  EXPECT_EQ(ZDE::b_ZoneOverlap(ba, ab, 1), 1u);
  EXPECT_EQ(ZDE::b_ZoneOverlap(ab, ba, 1), 1u);
  // An apply-current bit cleared on either side: no overlap.
  bb->mu32_Control &= ~MDF_kControlApply;
  EXPECT_EQ(ZDE::b_ZoneOverlap(ba, bb, 0), 0u);
}

// The separating-axis reference in double precision: box A axis-aligned at
// the origin, B with unit axes `axes` and centre t.
bool ReferenceOverlap(const double ha[3], const double hb[3], const double axes[3][3], const double t[3]) {
  auto radius = [&](const double axis[3]) {
    double r = 0;
    for (int i = 0; i < 3; ++i) r += ha[i] * std::fabs(axis[i]);
    for (int k = 0; k < 3; ++k)
      r += hb[k] * std::fabs(axis[0] * axes[k][0] + axis[1] * axes[k][1] + axis[2] * axes[k][2]);
    return r;
  };
  auto separates = [&](const double axis[3]) {
    return std::fabs(axis[0] * t[0] + axis[1] * t[1] + axis[2] * t[2]) > radius(axis);
  };
  for (int i = 0; i < 3; ++i) {
    const double e[3] = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0};
    if (separates(e) || separates(axes[i])) return false;
  }
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      double e[3] = {0, 0, 0};
      e[i] = 1;
      const double* b = axes[k];
      const double c[3] = {e[1] * b[2] - e[2] * b[1], e[2] * b[0] - e[0] * b[2], e[0] * b[1] - e[1] * b[0]};
      if (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] < 1e-10) continue;
      if (separates(c)) return false;
    }
  return true;
}

TEST(ZoneBoxes, PlainAndPreciseAgreeWithADoubleReference) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> size(0.2f, 2.0f), place(-3.0f, 3.0f), angle(-3.14f, 3.14f);
  int separatedByEdgesOnly = 0;
  for (int n = 0; n < 2000; ++n) {
    const V3 minA{-size(rng), -size(rng), -size(rng)}, maxA{size(rng), size(rng), size(rng)};
    const V3 minB{-size(rng), -size(rng), -size(rng)}, maxB{size(rng), size(rng), size(rng)};
    MTH_tt_TrMatrix placement;
    MTH_TrMatrixSetIdentity(&placement);
    const V3 ax{1, 0, 0}, ay{0, 1, 0};
    MTH_TrMatrixRotate(&placement, angle(rng), &ax);
    MTH_TrMatrixRotate(&placement, angle(rng), &ay);
    placement.t_Translation = {place(rng), place(rng), place(rng)};
    double ha[3], hb[3], axes[3][3], t[3];
    for (int i = 0; i < 3; ++i) {
      ha[i] = (static_cast<double>((&maxA.x)[i]) - (&minA.x)[i]) / 2;
      hb[i] = (static_cast<double>((&maxB.x)[i]) - (&minB.x)[i]) / 2;
      t[i] = (&placement.t_Translation.x)[i];
    }
    const f32* rows = &placement.t_Scaled.m00;
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) axes[k][i] = rows[k * 4 + i];
    const bool reference = ReferenceOverlap(ha, hb, axes, t);
    const u32 precise = MTH_b_OBoxOverlapPrecise(&minA, &maxA, &minB, &maxB, &placement, nullptr, nullptr);
    const u32 plain = MTH_b_OBoxOverlap(&minA, &maxA, &minB, &maxB, &placement, nullptr, nullptr);
    EXPECT_EQ(precise != 0, reference) << n;
    // The plain test never misses an overlap; it may keep pairs only an edge
    // axis separates.
    if (reference) {
      EXPECT_EQ(plain, 1u) << n;
    }
    if (!reference && plain != 0) ++separatedByEdgesOnly;
  }
  EXPECT_GT(separatedByEdgesOnly, 0);
}

}  // namespace
}  // namespace zdetest

namespace zdetest {
namespace {

TEST(ZoneMath, NormalizeToGivesTheDirectionAndTheLength) {
  const MTH_tt_Vector3 v{3, 0, 4}, zero{0, 0, 0};
  MTH_tt_Vector3 dir{};
  EXPECT_EQ(MTH_f32_Vec3NormalizeTo(&dir, &v), 5.0f);
  EXPECT_FLOAT_EQ(dir.x, 0.6f);
  EXPECT_FLOAT_EQ(dir.z, 0.8f);
  EXPECT_EQ(MTH_f32_Vec3NormalizeTo(&dir, &zero), 0.0f);
  EXPECT_EQ(dir.x, 0.0f);
  EXPECT_EQ(dir.z, 0.0f);
}

}  // namespace
}  // namespace zdetest

namespace zdetest {
namespace {

using ZoneNetwork = ZoneTest;

TEST_F(ZoneNetwork, TheOwnerJoinsTheNetworksOfItsKeyAndLeavesThemWithTheZone) {
  NAV_InstallZoneHooks();
  ASSERT_NE(ViD_gpo_Engine, nullptr);
  WOR world;
  NET seven, other;
  seven.mu32_Identifier = 7;
  other.mu32_Identifier = 8;
  world.b_AddModifier(&seven);
  world.b_AddModifier(&other);
  WOR* saved = ViD_gpo_Engine->mpo_CurrentWorld;
  ViD_gpo_Engine->mpo_CurrentWorld = &world;
  OBJ* owner = Owner({0, 0, 0});
  ZDE* zone = ZDE::po_Create(owner, nullptr);
  zone->mu32_NetworkKey = 7;
  zone->ComputingPass();
  zone->ComputingPass();
  ASSERT_EQ(seven.mo_Nodes.size(), 1u);
  EXPECT_EQ(seven.mo_Nodes[0], owner);
  EXPECT_TRUE(other.mo_Nodes.empty());
  zone->Destroy(1, 0);
  EXPECT_TRUE(seven.mo_Nodes.empty());
  ViD_gpo_Engine->mpo_CurrentWorld = saved;
  world.ModifierListRemove(&seven);
  world.ModifierListRemove(&other);
  ZDE::mpfn_NetAddPathNode = nullptr;
  ZDE::mpfn_NetDeleteObj = nullptr;
}

}  // namespace
}  // namespace zdetest
