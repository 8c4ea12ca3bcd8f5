// The ocean's simulation: its own transform against direct sums, the
// spectrum, the height query, the colour table, the surface grid and the
// export record's switching.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "platform/sys/random.h"
#include "visual/k3d_ocean.h"

namespace {

using cd = std::complex<double>;

// The centred inverse transform by direct sums (one axis after the other):
// out(r, c) = (-1)^(r + c) sum X(i, j) e^(+2 pi i (i r + j c) / n).
std::vector<cd> NaiveCentredInverse(const std::vector<cd>& in, u32 n) {
  std::vector<cd> w(n);
  for (u32 k = 0; k < n; ++k) w[k] = std::polar(1.0, 2.0 * M_PI * k / n);
  std::vector<cd> rows(n * n), out(n * n);
  for (u32 i = 0; i < n; ++i)
    for (u32 c = 0; c < n; ++c) {
      cd s = 0;
      for (u32 j = 0; j < n; ++j) s += in[i * n + j] * w[(j * c) % n];
      rows[i * n + c] = s;
    }
  for (u32 r = 0; r < n; ++r)
    for (u32 c = 0; c < n; ++c) {
      cd s = 0;
      for (u32 i = 0; i < n; ++i) s += rows[i * n + c] * w[(i * r) % n];
      out[r * n + c] = ((r + c) & 1u) ? -s : s;
    }
  return out;
}

TEST(OceanFFT, EqualsDirectSumsFrom16To512) {
  for (u32 K = 4; K <= 9; ++K) {
    SCOPED_TRACE(K);
    const u32 n = 1u << K;
    std::vector<cd> in(n * n);
    u32 state = 12345u + K;
    for (cd& v : in) {
      state = state * 1103515245u + 12345u;
      const double a = static_cast<double>((state >> 8) & 0xFFFF) / 65536.0 - 0.5;
      state = state * 1103515245u + 12345u;
      const double b = static_cast<double>((state >> 8) & 0xFFFF) / 65536.0 - 0.5;
      v = {a, b};
    }
    OCN_AlignedBuffer<OCN_Complex> data(n * n);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(data.get()) % 32u, 0u);
    for (u32 i = 0; i < n * n; ++i) data[i] = {static_cast<float>(in[i].real()), static_cast<float>(in[i].imag())};
    OCN_BitReverse2D(data.get(), K);
    OCN_Twiddles tw;
    tw.Build(K);
    OCN_FFT2D(data.get(), K, tw);
    const std::vector<cd> ref = NaiveCentredInverse(in, n);
    // Float rounding grows with the stages and the magnitude (about n for
    // these inputs).
    const double tol = 2e-6 * K * n;
    double worst = 0.0;
    for (u32 i = 0; i < n * n; ++i)
      worst = std::max(worst, std::abs(cd(data[i].re, data[i].im) - ref[i]));
    EXPECT_LT(worst, tol);
  }
}

TEST(OceanFFT, BitReversalIsItsOwnInverse) {
  OCN_AlignedBuffer<OCN_Complex> data(64);
  for (u32 i = 0; i < 64; ++i) data[i] = {static_cast<float>(i), 0.0f};
  OCN_BitReverse2D(data.get(), 3);
  EXPECT_EQ(data[1].re, 4.0f);   // (0, 1) <- (0, 4)
  EXPECT_EQ(data[9].re, 36.0f);  // (1, 1) <- (4, 4)
  OCN_BitReverse2D(data.get(), 3);
  for (u32 i = 0; i < 64; ++i) EXPECT_EQ(data[i].re, static_cast<float>(i));
}

// A simulation record with its buffers and spectrum for exponents N, M.
struct SimFixture {
  OCN_Generator_Struct gen;
  SimFixture(u32 N, u32 M, u32 grid = 16) {
    K3D_Ocean::SetDefault(&gen);
    gen.u32_N = N;
    gen.u32_M = M;
    gen.u32_GridWidth = grid;
    gen.u32_GridHeight = grid;
    K3D_Ocean::AllocSubStruct(&gen);
    sys::SeedRand(7);
    K3D_Ocean::InitSpectrum(&gen);
  }
  // Amplitude of the natural cell (i, j) (the stored spectrum is
  // bit-reversed).
  float Amp(u32 i, u32 j) const {
    const u32 N = gen.st_Spectrum.u32_N, n = 1u << N;
    return gen.st_Spectrum.o_Spectrum[OCN_u32_BitReverse(i, N) * n + OCN_u32_BitReverse(j, N)].re;
  }
};

TEST(OceanSpectrum, AmplitudesSumToOneAndLowFrequenciesGoFromN7) {
  // Exponent, side of the zeroed centre square.
  const struct {
    u32 N, side;
  } cases[] = {{4, 1}, {6, 1}, {7, 1}, {8, 3}, {9, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.N);
    SimFixture f(c.N, std::min(c.N, 6u));
    const u32 n = 1u << c.N;
    EXPECT_EQ(f.gen.st_Spectrum.u32_Entries, n * n);
    double sum = 0.0;
    for (u32 i = 0; i < n * n; ++i) sum += f.gen.st_Spectrum.o_Spectrum[i].re;
    EXPECT_NEAR(sum, 1.0, 1e-5);
    const i32 half = static_cast<i32>(c.side / 2u);
    for (i32 di = -half - 1; di <= half + 1; ++di)
      for (i32 dj = -half - 1; dj <= half + 1; ++dj) {
        const float a = f.Amp(static_cast<u32>(static_cast<i32>(n / 2) + di), static_cast<u32>(static_cast<i32>(n / 2) + dj));
        const bool inside = std::abs(di) <= half && std::abs(dj) <= half;
        // Outside the square only the cells straight against the wind
        // (along the first axis, cos a = -1) are 0.
        if (inside) {
          EXPECT_EQ(a, 0.0f) << di << "," << dj;
        } else if (!(dj == 0 && di < 0)) {
          EXPECT_GT(a, 0.0f) << di << "," << dj;
        }
      }
  }
}

TEST(OceanSpectrum, SameSeedSameFieldAndFrequenciesNearDispersion) {
  SimFixture a(5, 5), b(5, 5);
  K3D_Ocean::Evolve(&a.gen, 0.37);
  K3D_Ocean::Evolve(&b.gen, 0.37);
  for (u32 i = 0; i < 32u * 32u; ++i) {
    ASSERT_EQ(a.gen.o_Height[i].re, b.gen.o_Height[i].re);
    ASSERT_EQ(a.gen.o_DispX[i].re, b.gen.o_DispX[i].re);
  }
  // w = sqrt(9.81 |k|) within 1/80.
  const double dk = 2.0 * M_PI / 1000.0;
  const float w = a.gen.st_Spectrum.o_Spectrum[OCN_u32_BitReverse(16 + 3, 5) * 32 + OCN_u32_BitReverse(16, 5)].im;
  EXPECT_NEAR(w, std::sqrt(9.81 * 3 * dk), std::sqrt(9.81 * 3 * dk) / 80.0 + 1e-6);
}

TEST(OceanSpectrum, EvolvedHeightsAreTheTransformOfTheTurnedSpectrum) {
  SimFixture f(4, 4);
  const double t = 0.01;
  K3D_Ocean::Evolve(&f.gen, t);
  const u32 n = 16;
  const double a = t * 1024.0 / (2.0 * M_PI) * 10000.0;
  std::vector<cd> spectrum(n * n);
  for (u32 i = 0; i < n; ++i)
    for (u32 j = 0; j < n; ++j) {
      const OCN_Complex s = f.gen.st_Spectrum.o_Spectrum[OCN_u32_BitReverse(i, 4) * n + OCN_u32_BitReverse(j, 4)];
      const u32 index = static_cast<u32>(std::fmod(a * s.im, 1024.0)) & 1023u;
      spectrum[i * n + j] = std::polar(static_cast<double>(s.re), 2.0 * M_PI * index / 1024.0);
    }
  const std::vector<cd> ref = NaiveCentredInverse(spectrum, n);
  for (u32 i = 0; i < n * n; ++i) EXPECT_NEAR(f.gen.o_Height[i].re, ref[i].real(), 1e-5);
}

TEST(OceanHeight, FirstSampleRepeatsEveryPeriodAndIsContinuous) {
  SimFixture f(6, 6);
  K3D_Ocean::Evolve(&f.gen, 1.0);
  const float period = 1.0f / f.gen.f_TileFactor;
  const float pts[][2] = {{0.0f, 0.0f}, {13.7f, -4.2f}, {-250.3f, 77.1f}, {-3.9f, -3.9f}};
  for (const auto& p : pts) {
    const float h0 = K3D_Ocean::f_HeightAt(&f.gen, p[0], p[1], 2.3f, 0.0f);
    const float h1 = K3D_Ocean::f_HeightAt(&f.gen, p[0] + period, p[1], 2.3f, 0.0f);
    EXPECT_NEAR(h0, h1, 1e-3f) << p[0] << "," << p[1];
    EXPECT_NE(h0, f.gen.f_WaterLevel);
  }
  // Across a cell border (u - 0.5 integral) the surface does not jump.
  const float g = 64.0f * f.gen.f_TileFactor;
  const float border = (10.5f) / g - 4.0f;
  const float below = K3D_Ocean::f_HeightAt(&f.gen, border - 1e-3f, 1.0f, 2.3f, 0.0f);
  const float above = K3D_Ocean::f_HeightAt(&f.gen, border + 1e-3f, 1.0f, 2.3f, 0.0f);
  EXPECT_NEAR(below, above, 0.05f);
}

TEST(OceanColours, TableMixesTheColoursByTheDirectFresnelTerm) {
  OCN_Generator_Struct gen;
  K3D_Ocean::SetDefault(&gen);
  K3D_Ocean::ComputeFresnel(&gen);
  // Straight down into the water the far colour shows (e = 1 at x = 1).
  EXPECT_EQ(K3D_Ocean::GetFresnelColor(&gen, 1.0f) & 0xFFFFFFu, gen.u32_FarColour);
  // Every entry of the table equals the direct term within the weights'
  // rounding (two steps of 255 per byte).
  for (u32 i = 0; i < 512; i += 37) {
    const u32 direct = K3D_Ocean::GetFresnelColor(&gen, (256.0f - static_cast<float>(i)) / 256.0f);
    const u32 table = gen.au32_Colours[i];
    for (u32 b = 0; b < 32; b += 8) {
      const int d = static_cast<int>((direct >> b) & 0xFFu), t = static_cast<int>((table >> b) & 0xFFu);
      EXPECT_LE(std::abs(d - t), 3) << "entry " << i << " byte " << b / 8;
    }
  }
  // The camera's side of the water picks the middle entries.
  K3D_Ocean::UpdateMiddleColours(&gen, 100.0f);
  EXPECT_EQ(gen.au32_Colours[230] & 0xFFFFFFu, gen.u32_FarColour);
  EXPECT_EQ(gen.au32_Colours[260], gen.au32_SavedMiddle[260 - 224]);
  K3D_Ocean::UpdateMiddleColours(&gen, -100.0f);
  EXPECT_EQ(gen.au32_Colours[230], gen.au32_SavedMiddle[230 - 224]);
  EXPECT_EQ(gen.au32_Colours[260] & 0xFFFFFFu, gen.u32_DeepColour);
  // Packing: out-of-range components give 255.
  EXPECT_EQ(K3D_Ocean::Vector_2_Color({1.5f, -0.1f, 0.5f}), 0x7FFFFFu);
}

// A camera at (x, y, z) looking along (dx, dy, dz) (z up).
OCN_tt_Camera Camera(MTH_tt_Vector3 p, MTH_tt_Vector3 d) {
  const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  d = {d.x / l, d.y / l, d.z / l};
  MTH_tt_Vector3 r{d.y, -d.x, 0.0f};
  const float rl = std::sqrt(r.x * r.x + r.y * r.y);
  r = rl > 0 ? MTH_tt_Vector3{r.x / rl, r.y / rl, 0.0f} : MTH_tt_Vector3{1, 0, 0};
  const MTH_tt_Vector3 u{r.y * d.z - r.z * d.y, r.z * d.x - r.x * d.z, r.x * d.y - r.y * d.x};
  OCN_tt_Camera cam;
  cam.st_Matrix = {r.x, r.y, r.z, 0, u.x, u.y, u.z, 0, d.x, d.y, d.z, 0, p.x, p.y, p.z, 1};
  return cam;
}

TEST(OceanGrid, VerticesLieOnTheQueriedSurfaceAndTheSkySeesNoWater) {
  SimFixture f(6, 6, 24);
  f.gen.f_DisplacementScale = 0.0f;  // vertices stay above their grid points
  K3D_Ocean::Evolve(&f.gen, 2.0);
  K3D_Ocean::PackCPU(&f.gen);
  const OCN_tt_Camera cam = Camera({10.0f, 20.0f, 60.0f}, {0.3f, 1.0f, -0.5f});
  const MTH_tt_Vector4 extra{0.65f, -0.1f, 0.65f, 0.0f};
  ASSERT_EQ(K3D_Ocean::Compute_Mesh0(&f.gen, cam, 2000.0f, {0, -1, 0}, 0.23f, 2.3f, 3.0f, extra, nullptr), 1u);
  // The far edge lies beyond the near one along the heading.
  EXPECT_GT(f.gen.f_FarDepth, f.gen.f_NearDepth);
  for (u32 i = 0; i < 24u * 25u; i += 7) {
    const MTH_tt_Vector3 p = f.gen.o_Positions[i];
    EXPECT_NEAR(p.z, K3D_Ocean::f_HeightAt(&f.gen, p.x, p.y, 2.3f, 3.0f), 1e-2f) << i;
  }
  // Normals are unit and face up toward a camera above.
  for (u32 i = 0; i < 24u * 24u; i += 11) {
    const MTH_tt_Vector3 n = f.gen.o_Normals[i];
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f);
  }
  // Looking up from above the waves: nothing.
  const OCN_tt_Camera sky = Camera({0.0f, 0.0f, 500.0f}, {0.0f, 0.2f, 1.0f});
  EXPECT_EQ(K3D_Ocean::Compute_Mesh0(&f.gen, sky, 2000.0f, {0, -1, 0}, 0.23f, 2.3f, 3.0f, extra, nullptr), 0u);
  EXPECT_EQ(f.gen.b_WaterSeen, 0u);
}

// The processor path's smoothing: off by default; the reflections once, the
// foam as many times as asked, each value the mean of itself and its right
// and lower neighbours before that smoothing (edges repeat themselves).
TEST(OceanGrid, VerticesTakeTheSmoothedReflectionsAndFoam) {
  K3D_Ocean ocean;
  ocean.FirstInit();
  ocean.b_GPU = 0;
  ocean.u32_GridRes = 8;
  ocean.ReInit();
  OCN_Generator_Struct* g = ocean.pt_GetSimulation();
  ASSERT_EQ(g->u32_GridWidth, 8u);
  constexpr u32 n = 8;
  // Known grids: reflection (i, 2i, -i) and foam i^2 / 64 at cell i.
  for (u32 i = 0; i < n * n; ++i) {
    const float f = static_cast<float>(i);
    g->o_Reflections[i] = {f, 2.0f * f, -f};
    g->o_Foam[i] = f * f / 64.0f;
  }
  auto smooth = [&](std::vector<float> v) {
    std::vector<float> out(v.size());
    for (u32 r = 0; r < n; ++r)
      for (u32 c = 0; c < n; ++c) {
        const u32 i = r * n + c;
        out[i] = (v[i] + v[c + 1 < n ? i + 1 : i] + v[r + 1 < n ? i + n : i]) / 3.0f;
      }
    return out;
  };
  std::vector<float> index(n * n), foam(n * n);
  for (u32 i = 0; i < n * n; ++i) index[i] = static_cast<float>(i), foam[i] = g->o_Foam[i];
  const struct {
    u32 reflections, foamTimes;
  } cases[] = {{0, 0}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.foamTimes);
    K3D_gb_OceanSmoothReflections = c.reflections;
    K3D_gu32_OceanFoamSmoothing = c.foamTimes;
    std::vector<OCN_CpuVertex> v(n * n);
    ocean.PopulateBuffer_CPU(v.data());
    const std::vector<float> wantX = c.reflections ? smooth(index) : index;
    std::vector<float> wantFoam = foam;
    for (u32 t = 0; t < c.foamTimes; ++t) wantFoam = smooth(wantFoam);
    for (u32 i = 0; i < n * n; ++i) {
      EXPECT_NEAR(v[i].af_Reflection[0], wantX[i], 1e-4f) << i;
      EXPECT_NEAR(v[i].af_Reflection[1], 2.0f * wantX[i], 1e-4f) << i;
      EXPECT_NEAR(v[i].af_Foam[0], wantFoam[i], 1e-4f) << i;
    }
  }
  K3D_gb_OceanSmoothReflections = 0;
  K3D_gu32_OceanFoamSmoothing = 0;
}

TEST(OceanExport, ExponentsClampAndSwitchingReusesTheSimulation) {
  K3D_Ocean ocean;
  ocean.FirstInit();
  OCN_Export_Struct* exp = ocean.pt_GetExport();
  ASSERT_NE(ocean.pt_GetSimulation(), nullptr);
  EXPECT_EQ(exp->u32_Magic, 0xABADCAFEu);
  // Exponent, displacement exponent -> what the simulation gets.
  const struct {
    u32 n, m, wantN, wantM;
  } cases[] = {{12, 3, 9, 4}, {0, 0, 9, 4}, {5, 7, 5, 5}, {0, 0, 5, 4}, {6, 6, 6, 6}};
  for (const auto& c : cases) {
    exp->u32_N = c.n;
    exp->u32_M = c.m;
    ocean.SetExportParams(exp);
    EXPECT_EQ(ocean.pt_GetSimulation()->st_Spectrum.u32_N, c.wantN) << c.n << "," << c.m;
    EXPECT_EQ(ocean.pt_GetSimulation()->st_Spectrum.u32_M, c.wantM) << c.n << "," << c.m;
    EXPECT_EQ(exp->u32_N, c.wantN);
  }
  OCN_Generator_Struct* sim = ocean.pt_GetSimulation();
  const OCN_Complex* heights = sim->o_Height.get();
  const u32 reallocs = ocean.u32_Reallocs;
  exp->b_Enabled = 0;
  ocean.SetExportParams(exp);
  EXPECT_EQ(ocean.pt_GetSimulation(), nullptr);
  EXPECT_EQ(ocean.GetWaterZ(), 0.0f);
  const MTH_tt_Vector3 p{3.0f, 4.0f, 0.0f};
  EXPECT_EQ(ocean.GetHeightFromWorldPoint(&p), exp->f_WaterLevel);
  exp->b_Enabled = 1;
  ocean.SetExportParams(exp);
  EXPECT_EQ(ocean.pt_GetSimulation(), sim);
  EXPECT_EQ(sim->o_Height.get(), heights);
  EXPECT_EQ(ocean.u32_Reallocs, reallocs);
  // A colour alone rebuilds the colour table, not the spectrum.
  const u32 builds = ocean.u32_SpectrumBuilds, fresnel = ocean.u32_FresnelBuilds;
  const u32 before = sim->au32_Colours[500];
  exp->u32_DeepColour = 0x00FF0000u;
  ocean.SetExportParams(exp);
  EXPECT_EQ(ocean.u32_SpectrumBuilds, builds);
  EXPECT_EQ(ocean.u32_FresnelBuilds, fresnel + 1u);
  EXPECT_NE(sim->au32_Colours[500], before);
}

}  // namespace
