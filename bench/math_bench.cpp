// The math core against glm and the C library on the hot paths: 4x4 matrix
// products, transforming a million points, and table sine/cosine.
//
// The engine's functions compute each stored value in double precision from
// f32 operands and round it once; glm and std::sin/std::cos work in f32.
// MTH_Matrix44Mul is the affine product (3x3 part and translation row);
// glm's is the full 4x4 product.

#include <benchmark/benchmark.h>

#include <cmath>
#include <glm/glm.hpp>
#include <random>
#include <vector>

#include "common/compare.h"
#include "math/math_all.h"

namespace {

// Each matrix is multiplied by its successor, so 256 matrices give 256 products per iteration.
constexpr int kMatrices = 256;
constexpr u32 kPoints = 1000000;
constexpr int kAngles = 4096;

// The generator's seed is fixed, so each call returns the same matrices. The MTH and glm
// benchmarks rely on this to work on equal input without sharing a global.
std::vector<MTH_tt_Matrix44> MakeMatrices() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<f32> angle(-3.0f, 3.0f), offset(-100.0f, 100.0f);
  std::vector<MTH_tt_Matrix44> m(kMatrices);
  for (MTH_tt_Matrix44& x : m) {
    x = MTH_gt_Matrix44Identity;
    // Braced initialisers are evaluated left to right, so the order of the random draws is fixed
    // and the angles are reproducible.
    const MTH_tt_Vector3 angles = {angle(rng), angle(rng), angle(rng)};
    MTH_Matrix44MakeRotAngles(&x, &angles, 1);
    // Translation sits in the fourth row, as the row-vector convention wants.
    x.m30 = offset(rng), x.m31 = offset(rng), x.m32 = offset(rng);
  }
  return m;
}

// The glm constructor takes its sixteen values column by column. Passing our rows in order
// therefore makes row 0 into column 0, and m30 lands in glm's [3][0], its x translation. No
// element has to be swapped by hand.
glm::mat4 ToGlm(const MTH_tt_Matrix44& m) {
  // glm is column-major with column vectors: its matrix is our transpose.
  return glm::mat4(m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13, m.m20, m.m21, m.m22, m.m23, m.m30, m.m31,
                   m.m32, m.m33);
}

// Seeded like MakeMatrices, so both point benchmarks transform the same million points.
std::vector<MTH_tt_Vector3> MakePoints() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<f32> d(-1000.0f, 1000.0f);
  std::vector<MTH_tt_Vector3> p(kPoints);
  for (MTH_tt_Vector3& v : p) v = {d(rng), d(rng), d(rng)};
  return p;
}

// The range of -20 to 20 radians covers a little over three full turns each way, so the functions
// under test must also cope with angles outside a single period.
std::vector<f32> MakeAngles() {
  std::mt19937 rng(9);
  std::uniform_real_distribution<f32> d(-20.0f, 20.0f);
  std::vector<f32> a(kAngles);
  for (f32& x : a) x = d(rng);
  return a;
}

// --- 4x4 products ------------------------------------------------------------------

void BM_Matrix44Mul_MTH(benchmark::State& state) {
  const std::vector<MTH_tt_Matrix44> m = MakeMatrices();
  std::vector<MTH_tt_Matrix44> out(kMatrices);
  for (auto _ : state) {
    // The modulo wraps the last pair: i = 255 multiplies m[255] by m[0]. The output is a separate
    // array, so no product overwrites an operand that a later one needs.
    for (int i = 0; i < kMatrices; ++i) MTH_Matrix44Mul(&out[i], &m[i], &m[(i + 1) % kMatrices]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrices);
}
BENCHMARK(BM_Matrix44Mul_MTH);

void BM_Matrix44Mul_glm(benchmark::State& state) {
  std::vector<glm::mat4> m;
  // Conversion to glm's layout is finished before the timed loop, so only the products are
  // measured.
  for (const MTH_tt_Matrix44& x : MakeMatrices()) m.push_back(ToGlm(x));
  std::vector<glm::mat4> out(kMatrices);
  for (auto _ : state) {
    // Row-vector a b is column-vector b^T a^T.
    for (int i = 0; i < kMatrices; ++i) out[i] = m[(i + 1) % kMatrices] * m[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrices);
}
BENCHMARK(BM_Matrix44Mul_glm);

// --- A million points ------------------------------------------------------------------

void BM_TransformPoints_MTH(benchmark::State& state) {
  const std::vector<MTH_tt_Vector3> in = MakePoints();
  std::vector<MTH_tt_Vector3> out(kPoints);
  // Copies the first matrix out of a temporary vector, which is gone after this statement. Keep it
  // a value, not a pointer into that vector.
  const MTH_tt_Matrix44 m = MakeMatrices()[0];
  for (auto _ : state) {
    // One call handles the whole array, whereas the glm benchmark loops over the points itself.
    MTH_Matrix44Vertex3TransformArray(out.data(), &m, in.data(), kPoints);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransformPoints_MTH)->Unit(benchmark::kMillisecond);

void BM_TransformPoints_glm(benchmark::State& state) {
  std::vector<glm::vec3> in;
  for (const MTH_tt_Vector3& v : MakePoints()) in.emplace_back(v.x, v.y, v.z);
  std::vector<glm::vec3> out(kPoints);
  const glm::mat4 m = ToGlm(MakeMatrices()[0]);
  for (auto _ : state) {
    // A w of 1 makes the translation column count. The conversion back to vec3 drops the resulting
    // w without dividing by it.
    for (u32 i = 0; i < kPoints; ++i) out[i] = glm::vec3(m * glm::vec4(in[i], 1.0f));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransformPoints_glm)->Unit(benchmark::kMillisecond);

// --- Sine and cosine -------------------------------------------------------------------

void BM_CosSin_MTH(benchmark::State& state) {
  // Must come before the first MTH_OptCosSin, and stays outside the timed loop so that the setup
  // is not measured.
  MTH_Init();
  const std::vector<f32> angles = MakeAngles();
  for (auto _ : state) {
    f32 sum = 0.0f;
    for (f32 a : angles) {
      f32 c, s;
      MTH_OptCosSin(a, &c, &s);
      // Both results go into the sum, so neither the cosine nor the sine can be discarded as
      // unused.
      sum += c + s;
    }
    benchmark::DoNotOptimize(sum);
  }
  // One item is one angle, meaning a cosine and a sine together. The std and glm versions count
  // the same way, which keeps the rates comparable.
  state.SetItemsProcessed(state.iterations() * kAngles);
}
BENCHMARK(BM_CosSin_MTH);

void BM_CosSin_std(benchmark::State& state) {
  const std::vector<f32> angles = MakeAngles();
  for (auto _ : state) {
    f32 sum = 0.0f;
    // Takes two separate library calls per angle, where MTH_OptCosSin delivers both values from
    // one.
    for (f32 a : angles) sum += std::cos(a) + std::sin(a);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kAngles);
}
BENCHMARK(BM_CosSin_std);

void BM_CosSin_glm(benchmark::State& state) {
  const std::vector<f32> angles = MakeAngles();
  for (auto _ : state) {
    f32 sum = 0.0f;
    for (f32 a : angles) sum += glm::cos(a) + glm::sin(a);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kAngles);
}
BENCHMARK(BM_CosSin_glm);

}  // namespace

int main(int argc, char** argv) {
  // The second and third strings of each row must match the registered benchmark names exactly, so
  // renaming a function means changing them here too. BM_CosSin_MTH appears in two rows, once
  // against each rival.
  return bench::RunAndCompare(
      argc, argv,
      {{"MTH_Matrix44Mul vs glm mat4 product", "BM_Matrix44Mul_MTH", "BM_Matrix44Mul_glm"},
       {"Vertex3TransformArray (1e6) vs glm", "BM_TransformPoints_MTH", "BM_TransformPoints_glm"},
       {"MTH_OptCosSin vs std::cos+std::sin", "BM_CosSin_MTH", "BM_CosSin_std"},
       {"MTH_OptCosSin vs glm::cos+glm::sin", "BM_CosSin_MTH", "BM_CosSin_glm"}});
}
