// The dynamics' motion law and launch solvers against hand-computed values,
// the closed forms against a small Runge-Kutta integration, and launches
// checked by the position law itself.

#include <gtest/gtest.h>

#include <cmath>

#include "math/math_transforms.h"
#include "modifiers/collision/dyn_modifier.h"
#include "modifiers/collision/dyn_motion.h"

namespace dynmotion {
namespace {

using V = MTH_tt_Vector3;
const V kG{0, 0, -9.81f};
const V kNone{0, 0, 0};

TEST(DynMotion, OneFrameOfFreeFall) {
  V v{}, x{};
  const V start{0, 0, 0};
  DYN_ComputeSpeed(1.0f / 60, &kNone, 1.0f, &kNone, &kG, &kNone, &v, nullptr, 0);
  DYN_ComputePos(1.0f / 60, &start, &kNone, 1.0f, &kNone, &kG, &kNone, &x, nullptr, 0);
  EXPECT_NEAR(v.z, -0.1635f, 1e-6f);
  EXPECT_NEAR(x.z, -0.0013625f, 1e-7f);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(x.y, 0.0f);
}

TEST(DynMotion, FlagsFreezeAndVerticalOnly) {
  const V v0{1, 2, 3}, start{0, 0, 0}, push{10, 10, 0};
  V v = v0, x{};
  DYN_ComputeSpeed(0.5f, &v0, 1.0f, &kNone, &kG, &push, &v, nullptr, DYN_kFlagFrozen);
  EXPECT_EQ(v.z, 3.0f);  // untouched
  DYN_ComputePos(0.5f, &start, &v0, 1.0f, &kNone, &kG, &push, &x, nullptr, DYN_kFlagFrozen);
  EXPECT_FLOAT_EQ(x.x, 0.5f);
  EXPECT_FLOAT_EQ(x.z, 1.5f);
  v = v0;
  DYN_ComputeSpeed(0.5f, &v0, 1.0f, &kNone, &kG, &push, &v, nullptr, DYN_kFlagVerticalOnly);
  EXPECT_EQ(v.x, 1.0f);  // the traction along x is not integrated
  EXPECT_NEAR(v.z, 3.0f - 9.81f * 0.5f, 1e-5f);
}

TEST(DynMotion, FrictionTendsToTheTerminalSpeed) {
  const V k{0, 0, 1};
  V v{};
  for (f32 t : {0.5f, 2.0f, 10.0f, 60.0f}) {
    DYN_ComputeSpeed(t, &kNone, 1.0f, &k, &kG, &kNone, &v, nullptr, 0);
    EXPECT_GE(v.z, -9.81f);
  }
  EXPECT_NEAR(v.z, -9.81f, 1e-4f);
}

// The closed forms against a fourth-order Runge-Kutta integration of
// m dv/dt = F - k v, for both k = 0 and k != 0, with a mass of 2.
TEST(DynMotion, ClosedFormsAgreeWithRungeKutta) {
  const f32 m = 2.0f;
  const V k{0, 0.7f, 1.3f}, traction{3, -1, 0.5f}, v0{1, -2, 4}, x0{5, 6, 7};
  const f32 T = 1.5f;
  V v{}, x{};
  DYN_ComputeSpeed(T, &v0, m, &k, &kG, &traction, &v, nullptr, 0);
  DYN_ComputePos(T, &x0, &v0, m, &k, &kG, &traction, &x, nullptr, 0);
  const double F[3] = {m * 0.0 + traction.x, m * 0.0 + traction.y, m * -9.81 + traction.z};
  const double kk[3] = {k.x, k.y, k.z};
  const double vs[3] = {v0.x, v0.y, v0.z}, xs[3] = {x0.x, x0.y, x0.z};
  const f32 vr[3] = {v.x, v.y, v.z}, xr[3] = {x.x, x.y, x.z};
  for (int a = 0; a < 3; ++a) {
    double vv = vs[a], xx = xs[a];
    const int n = 3000;
    const double h = T / n;
    auto acc = [&](double vel) { return (F[a] - kk[a] * vel) / m; };
    for (int i = 0; i < n; ++i) {
      const double k1v = acc(vv), k1x = vv;
      const double k2v = acc(vv + h / 2 * k1v), k2x = vv + h / 2 * k1v;
      const double k3v = acc(vv + h / 2 * k2v), k3x = vv + h / 2 * k2v;
      const double k4v = acc(vv + h * k3v), k4x = vv + h * k3v;
      vv += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
      xx += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
    }
    EXPECT_NEAR(vr[a], vv, 1e-4) << "axis " << a;
    EXPECT_NEAR(xr[a], xx, 1e-4) << "axis " << a;
  }
}

TEST(DynMotion, LocalFrameSolvesInTheMatrixAxes) {
  // A frame turned 90 degrees about z: friction along the frame's x brakes
  // the world's y motion.
  MTH_tt_TrMatrix frame{};
  MTH_TrMatrixSetIdentity(&frame);
  const V axis{0, 0, 1};
  MTH_TrMatrixRotate(&frame, static_cast<f32>(M_PI / 2), &axis);
  const V k{5, 0, 0}, v0{0, 1, 0}, zero{0, 0, 0};
  V local{}, world{};
  DYN_ComputeSpeed(1.0f, &v0, 1.0f, &k, &zero, &zero, &local, &frame, DYN_kFlagLocalFrame);
  DYN_ComputeSpeed(1.0f, &v0, 1.0f, &k, &zero, &zero, &world, &frame, 0);
  EXPECT_NEAR(world.y, 1.0f, 1e-6f);
  EXPECT_NEAR(local.y, std::exp(-5.0f), 1e-5f);
}

TEST(DynMotion, LaunchForHeight) {
  const V from{0, 0, 0};
  const V force{0, 0, -9.81f};
  f32 T = -1;
  V v{};
  DYN_ImpulseForHeight(&from, &from, 1.0f, &kNone, &force, 1.0f, &T, &v, nullptr, 0);
  EXPECT_NEAR(v.z, 4.429f, 1e-3f);
  EXPECT_NEAR(T, 0.903f, 1e-3f);
  EXPECT_EQ(v.x, 0.0f);
}

// Launches reach their targets: the position law at the returned time lands
// on `to` (the Newton solvers stop within their tolerances).
TEST(DynMotion, LaunchesReachTheirTargets) {
  struct Case {
    const char* name;
    V to;
    V k;
    f32 h;  // 0: smallest speed
    f32 tol;
  } cases[] = {
      {"height, no friction", {4, 1, 2}, {0, 0, 0}, 1.5f, 1e-3f},
      {"height, landing below", {3, 0, -2}, {0, 0, 0}, 0.5f, 1e-3f},
      {"smallest speed, no friction", {6, -2, 1}, {0, 0, 0}, 0.0f, 1e-3f},
      {"height, friction", {2, 0, 1}, {0.3f, 0.3f, 0.3f}, 2.0f, 0.05f},
      {"smallest speed, friction", {5, 0, 0}, {0.2f, 0.2f, 0.2f}, 0.0f, 0.05f},
  };
  const V from{0, 0, 0};
  for (const Case& c : cases) {
    f32 T = 0;
    V v{}, x{};
    if (c.h > 0)
      DYN_ImpulseForHeight(&from, &c.to, 1.0f, &c.k, &kG, c.h, &T, &v, nullptr, 0);
    else
      DYN_ImpulseMinSpeed(&from, &c.to, 1.0f, &c.k, &kG, &T, &v, nullptr, 0);
    ASSERT_GT(T, 0.0f) << c.name;
    DYN_ComputePos(T, &from, &v, 1.0f, &c.k, &kG, &kNone, &x, nullptr, 0);
    EXPECT_NEAR(x.x, c.to.x, c.tol) << c.name;
    EXPECT_NEAR(x.y, c.to.y, c.tol) << c.name;
    EXPECT_NEAR(x.z, c.to.z, c.tol) << c.name;
  }
}

// Launches that have no answer give time 0 and no velocity, never a NaN.
TEST(DynMotion, LaunchesWithoutAnswerAreRefused) {
  const V from{0, 0, 0}, to{1, 0, 0}, up{0, 0, 9.81f};
  struct Case {
    const char* name;
    V force;
    f32 h;
    f32 m;
  } cases[] = {
      {"no gravity", {0, 0, 0}, 1.0f, 1.0f},
      {"negative height", kG, -1.0f, 1.0f},
      {"force pulling up", up, 1.0f, 1.0f},
      {"no mass", kG, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    f32 T = 7;
    V v{9, 9, 9};
    DYN_ImpulseForHeight(&from, &to, c.m, &kNone, &c.force, c.h, &T, &v, nullptr, 0);
    EXPECT_EQ(T, 0.0f) << c.name;
    EXPECT_EQ(v.x, 0.0f) << c.name;
    EXPECT_EQ(v.z, 0.0f) << c.name;
  }
  f32 T = 7;
  V v{9, 9, 9};
  DYN_ImpulseMinSpeed(&from, &from, 1.0f, &kNone, &kG, &T, &v, nullptr, 0);  // already there
  EXPECT_EQ(T, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
  DYN_ImpulseForTime(&from, &to, 1.0f, &kNone, &kG, 0.0f, &v, nullptr, 0);
  EXPECT_EQ(v.x, 0.0f);
  // A solver that cannot converge stops at its bound with a finite answer.
  const V heavy{0, 0, 50};
  DYN_ImpulseMinSpeed(&from, &to, 0.01f, &heavy, &kG, &T, &v, nullptr, 0);
  EXPECT_TRUE(std::isfinite(T));
}

}  // namespace
}  // namespace dynmotion
