// Force zones: the force of sphere and capsule zones, the selection of a
// group's zones (plain and in an object's frame), the checked group and zone
// numbers, and a moving point against a box zone.

#include <gtest/gtest.h>

#include <cmath>

#include "instance_fixture.h"
#include "math/math_transforms.h"
#include "visual/k3d_display.h"

namespace {

using GZone = instancetest::InstanceFixture;

K3D_tt_GZone Zone(u32 type, f32 radius, f32 length, MTH_tt_Vector3 direction, u32 kind, f32 strength) {
  K3D_tt_GZone z;
  z.u32_Type = type;
  z.f32_Radius = radius;
  z.f32_Length = length;
  z.st_Direction = direction;
  z.st_Position = {0.0f, 0.0f, 0.0f};
  z.st_Force.u32_Kind = kind;
  z.st_Force.f32_Strength = strength;
  return z;
}

// Sphere of radius 2 and capsule of half-length 2 and radius 1 along x,
// both at the origin with strength 4: u = 1 - d^2 / r^2 scales the force.
TEST_F(GZone, ForcesOfSpheresAndCapsules) {
  const MTH_tt_Vector3 x = {1.0f, 0.0f, 0.0f};
  const K3D_tt_GZone sphere = Zone(0, 2.0f, 0.0f, x, 0, 4.0f);
  const K3D_tt_GZone windy = Zone(0, 2.0f, 0.0f, {0.0f, 0.0f, 1.0f}, 1, 4.0f);
  const K3D_tt_GZone capsule = Zone(1, 1.0f, 2.0f, x, 0, 4.0f);
  const K3D_tt_GZone box = Zone(2, 2.0f, 2.0f, x, 0, 4.0f);
  struct Case {
    const char* what;
    const K3D_tt_GZone* zone;
    MTH_tt_Vector3 point, force;
  };
  const Case cases[] = {
      {"sphere centre: no pull", &sphere, {0, 0, 0}, {0, 0, 0}},
      {"sphere at r/2: 0.75 s towards the centre", &sphere, {1, 0, 0}, {-3, 0, 0}},
      {"sphere at r/2 on y", &sphere, {0, -1, 0}, {0, 3, 0}},
      {"on the sphere", &sphere, {2, 0, 0}, {0, 0, 0}},
      {"directional sphere at r/2", &windy, {0, 1, 0}, {0, 0, 3}},
      {"capsule side", &capsule, {1, 0.5f, 0}, {0, -3, 0}},
      {"capsule end cap", &capsule, {2.5f, 0, 0}, {-3, 0, 0}},
      {"capsule other end cap", &capsule, {-2.5f, 0, 0}, {3, 0, 0}},
      {"beyond the end cap", &capsule, {3.5f, 0, 0}, {0, 0, 0}},
      {"outside the capsule radius", &capsule, {0, 1.5f, 0}, {0, 0, 0}},
      {"box: no force", &box, {0.5f, 0.5f, 0.5f}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MTH_tt_Vector3 f = {9, 9, 9};
    K3D::GZone_GetForce(&f, c.zone, &c.point);
    EXPECT_NEAR(f.x, c.force.x, 1e-5f);
    EXPECT_NEAR(f.y, c.force.y, 1e-5f);
    EXPECT_NEAR(f.z, c.force.z, 1e-5f);
  }
}

// The zones of a group matching the include mask, none of the exclusion,
// and the side; nothing for group 32; numbers of 32 or more are refused by
// every accessor.
TEST_F(GZone, SelectionAndCheckedNumbers) {
  K3D_S& d = Display();
  const struct {
    u32 mask, side;
  } zones[] = {{0x1, 1}, {0x3, 0}, {0x5, 1}, {0x8, 1}, {0x1, 1}};
  for (u32 i = 0; i < 5; ++i) {
    d.GZone_SetMask(3, i, zones[i].mask);
    K3D_tt_GZoneForce_ force{zones[i].side, 0, 1.0f};
    d.GZone_SetForce(3, i, &force);
  }
  d.SetNumGZone(3, 4);  // the fifth zone is not counted
  K3D_tt_GZone* out[32] = {};
  ASSERT_EQ(d.GZone_GetForMatrix(out, 3, 0x1, 0x4, nullptr, nullptr, nullptr, 7), 1u);
  EXPECT_EQ(out[0], d.GZone_pt_GetGZone(3, 0));
  ASSERT_EQ(d.GZone_GetForMatrix(out, 3, 0x1, 0, nullptr, nullptr, nullptr, 1), 2u);
  EXPECT_EQ(out[1], d.GZone_pt_GetGZone(3, 2));
  EXPECT_EQ(d.GZone_GetForMatrix(out, 3, 0x2, 0, nullptr, nullptr, nullptr, 0), 1u);

  K3D_tt_GZone* untouched[32];
  for (K3D_tt_GZone*& p : untouched) p = reinterpret_cast<K3D_tt_GZone*>(0x10);
  EXPECT_EQ(d.GZone_GetForMatrix(untouched, 32, ~0u, 0, nullptr, nullptr, nullptr, 1), 0u);
  EXPECT_EQ(untouched[0], reinterpret_cast<K3D_tt_GZone*>(0x10));

  EXPECT_EQ(d.GZone_pt_GetGZone(32, 0), nullptr);
  EXPECT_EQ(d.GZone_pt_GetGZone(0, 32), nullptr);
  d.SetNumGZone(32, 5);
  d.IncNumGZone(40);
  d.GZone_SetMask(32, 0, 1);
  EXPECT_EQ(d.u32_GetNumGZone(32), 0u);
  d.SetNumGZone(5, 1000);
  EXPECT_EQ(d.u32_GetNumGZone(5), 32u);
  d.IncNumGZone(5);
  EXPECT_EQ(d.u32_GetNumGZone(5), 32u);
  d.SetNumGZone(6, 31);
  d.IncNumGZone(6);
  EXPECT_EQ(d.u32_GetNumGZone(6), 32u);
}

// In an object's frame: the copy's position and direction map back onto
// the zone's world position and direction through the object's matrix.
TEST_F(GZone, SelectionInAnObjectsFrame) {
  K3D_S& d = Display();
  const MTH_tt_Vector3 position = {10.0f, 2.0f, 1.0f}, direction = {0.0f, 1.0f, 0.0f};
  d.GZone_SetPos(0, 0, &position);
  d.GZone_DirNormalize(0, 0, &direction);
  d.GZone_SetMask(0, 0, 1);
  d.GZone_SetRadius(0, 0, 3.0f);
  d.SetNumGZone(0, 1);
  MTH_tt_TrMatrix m = Identity();
  const MTH_tt_Vector3 axis = {0.0f, 0.0f, 1.0f}, shift = {9.0f, 0.0f, 0.0f};
  MTH_TrMatrixRotate(&m, 1.5707963f, &axis);
  MTH_TrMatrixSetTranslation(&m, &shift);
  K3D_tt_GZone local[32];
  ASSERT_EQ(d.GZone_GetForMatrixTransform(local, 0, 1, 0, &m, nullptr, nullptr, 0), 1u);
  EXPECT_EQ(local[0].f32_Radius, 3.0f);
  MTH_tt_Vector3 back, backDir;
  MTH_TrMatrixVertex3Transform(&back, &m, &local[0].st_Position);
  MTH_TrMatrixVec3Transform(&backDir, &m, &local[0].st_Direction);
  EXPECT_NEAR(back.x, 10.0f, 1e-5f);
  EXPECT_NEAR(back.y, 2.0f, 1e-5f);
  EXPECT_NEAR(back.z, 1.0f, 1e-5f);
  EXPECT_NEAR(backDir.y, 1.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(local[0].st_Direction.x), 1.0f, 1e-5f) << "the y axis is x in the turned frame";
}

// The box of corner 0 and edges of 2 along x, y and z.
TEST_F(GZone, MovingPointAgainstABox) {
  K3D_tt_GZone box;
  box.u32_Type = 2;
  box.ast_Points[0] = {2, 0, 0};
  box.ast_Points[1] = {0, 2, 0};
  box.ast_Points[2] = {0, 0, 2};
  struct Case {
    const char* what;
    MTH_tt_Vector3 start, motion;
    u32 mode, hit;
    MTH_tt_Vector3 contact, normal;
  };
  const Case cases[] = {
      {"inside to inside", {1, 1, 1}, {0.5f, 0, 0}, 0, 0, {}, {}},
      {"outside to outside across the box", {-1, 1, 1}, {4, 0, 0}, 0, 0, {}, {}},
      {"entering through x = 0", {-1, 1, 1}, {2, 0, 0}, 0, 1, {-0.001f, 1, 1}, {-1, 0, 0}},
      {"leaving through z = 2", {1, 1, 1}, {0, 0, 2}, 0, 1, {1, 1, 2.001f}, {0, 0, 1}},
      {"leaving through y = 0", {1, 0.5f, 1}, {0, -1, 0}, 0, 1, {1, -0.001f, 1}, {0, -1, 0}},
      {"mode 2 ignores an end inside", {-1, 1, 1}, {2, 0, 0}, 2, 0, {}, {}},
      // Just behind the corner is outside: the mirror of the box behind
      // its corner is not part of it.
      {"from behind the corner", {-0.5f, 1, 1}, {1, 0, 0}, 0, 1, {-0.001f, 1, 1}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MTH_tt_Vector3 contact = {7, 7, 7}, normal = {7, 7, 7};
    ASSERT_EQ(K3D::GZone_IntersectBox(&box, &c.start, &c.motion, &contact, &normal, c.mode), c.hit);
    if (c.hit == 0) continue;
    EXPECT_NEAR(contact.x, c.contact.x, 1e-5f);
    EXPECT_NEAR(contact.y, c.contact.y, 1e-5f);
    EXPECT_NEAR(contact.z, c.contact.z, 1e-5f);
    EXPECT_NEAR(normal.x, c.normal.x, 1e-5f);
    EXPECT_NEAR(normal.y, c.normal.y, 1e-5f);
    EXPECT_NEAR(normal.z, c.normal.z, 1e-5f);
  }
}

}  // namespace
