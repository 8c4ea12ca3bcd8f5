// The ocean's simulation: spectrum, evolution, packing, colour table,
// surface grid and height query (the record is OCN_Generator_Struct).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/math_vectors_single.h"
#include "platform/sys/random.h"
#include "visual/k3d_ocean.h"

namespace {

namespace ms = MTH_Single;

// The factor s is not clamped, so a value above 1 extrapolates past b. Compute_Mesh0 relies on
// that for its extra row beyond the near edge.
MTH_tt_Vector3 OcnLerp(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b, float s) {
  return ms::Add(a, ms::Scale(ms::Sub(b, a), s));
}

// A colour byte: values outside 0 .. 255 become 255.
u32 OcnByte(float v) {
  // The product is truncated, not rounded: 0.5 gives 127.5 and so 127. The negated test below also
  // catches a NaN, which would make the cast undefined.
  const float s = v * 255.0f;
  if (!(s >= 0.0f) || s > 255.0f) return 255u;
  return static_cast<u32>(s);
}

// Cosine and sine of 10 degrees. The second octave is turned by this angle so that its crests do
// not line up with the first; the height query and the grid must share the pair to describe one
// surface.
constexpr float kOctaveCos = 0.9848077f;
constexpr float kOctaveSin = 0.17364818f;

}  // namespace

// x goes to the low byte and the top byte stays zero, so callers can OR an alpha in. For example
// {0.3, 0.4, 0.5} becomes bytes 76, 102, 127, or 0x7F664C.
u32 K3D_Ocean::Vector_2_Color(const MTH_tt_Vector3& v) {
  return OcnByte(v.x) | (OcnByte(v.y) << 8) | (OcnByte(v.z) << 16);
}

MTH_tt_Vector3 K3D_Ocean::Color_2_Vector(u32 c) {
  return {static_cast<float>(c & 0xFFu) / 255.0f, static_cast<float>((c >> 8) & 0xFFu) / 255.0f,
          static_cast<float>((c >> 16) & 0xFFu) / 255.0f};
}

// Returns the record to its start state with all buffers released. AllocSubStruct, InitSpectrum
// and ComputeFresnel have to run again before the fields, the spectrum and the colour table can be
// used.
void K3D_Ocean::SetDefault(OCN_Generator_Struct* gen) {
  FreeSubStruct(gen);
  gen->st_Spectrum = OCN_Spectrum{};
  // A default-constructed record supplies the start values, so the defaults are kept in one place,
  // the struct's own initialisers.
  OCN_Generator_Struct fresh;
  gen->u32_GridWidth = fresh.u32_GridWidth;
  gen->u32_GridHeight = fresh.u32_GridHeight;
  gen->f_HeightScale = fresh.f_HeightScale;
  gen->f_DisplacementScale = fresh.f_DisplacementScale;
  gen->f_TileFactor = fresh.f_TileFactor;
  gen->f_TimeScale = fresh.f_TimeScale;
  gen->f_WaterLevel = fresh.f_WaterLevel;
  gen->u32_N = fresh.u32_N;
  gen->u32_M = fresh.u32_M;
  gen->af_Wind[0] = fresh.af_Wind[0];
  gen->af_Wind[1] = fresh.af_Wind[1];
  gen->f_DirectionalExponent = fresh.f_DirectionalExponent;
  gen->f_PatchSize = fresh.f_PatchSize;
  gen->f_WaveNumberExponent = fresh.f_WaveNumberExponent;
  gen->d_Time = 0.0;
  std::memset(gen->au32_Colours, 0, sizeof gen->au32_Colours);
  std::memset(gen->au32_Weights, 0, sizeof gen->au32_Weights);
  // Clearing this makes the next ComputeFresnel rebuild the weights zeroed above; left set, it
  // would mix the colour table from zeros.
  gen->b_WeightsBuilt = 0;
  gen->u32_MiddleState = 0;
  gen->u32_FarColour = Vector_2_Color({0.6f, 0.6f, 0.6f});
  gen->u32_DeepColour = Vector_2_Color({0.03f, 0.04f, 0.05f});
  gen->u32_ShallowColour = Vector_2_Color({0.3f, 0.4f, 0.5f});
  gen->f_SnapFactor = fresh.f_SnapFactor;
  gen->b_WaterSeen = 0;
  gen->b_LowWaterSeen = 0;
}

// Sizes the buffers from the record's current settings, so grid size, u32_N and u32_M must be
// final before the call. Raising N or M later leaves the fields too small, and Evolve then returns
// without computing them.
void K3D_Ocean::AllocSubStruct(OCN_Generator_Struct* gen) {
  // One row more than the grid height: Compute_Mesh0 fills row H so that the normals of row H - 1
  // have a next row to subtract.
  const std::size_t cells = static_cast<std::size_t>(gen->u32_GridHeight + 1u) * gen->u32_GridWidth;
  gen->o_Positions.Allocate(cells);
  gen->o_Normals.Allocate(cells);
  gen->o_Reflections.Allocate(cells);
  gen->o_Foam.Allocate(cells);
  gen->o_PairGrid.Allocate(cells);
  gen->o_Colours.Allocate(cells);
  // A square field of side 2^N has 2^(2N) cells: N = 6 gives 64 x 64 = 4096.
  gen->o_Height.Allocate(std::size_t{1} << (2u * gen->u32_N));
  gen->o_DispX.Allocate(std::size_t{1} << (2u * gen->u32_M));
  gen->o_DispY.Allocate(std::size_t{1} << (2u * gen->u32_M));
  gen->o_Packed.Allocate(OCN_Generator_Struct::u32_PackedEntries(gen->u32_N));
}

void K3D_Ocean::FreeSubStruct(OCN_Generator_Struct* gen) {
  gen->o_Positions.Free();
  gen->o_Normals.Free();
  gen->o_Reflections.Free();
  gen->o_Foam.Free();
  gen->o_PairGrid.Free();
  gen->o_Colours.Free();
  gen->o_Height.Free();
  gen->o_DispX.Free();
  gen->o_DispY.Free();
  gen->o_Packed.Free();
}

// Builds the time-independent part that Evolve reads. The settings are copied into the spectrum
// first, so later changes to wind, patch size or exponents in the record have no effect until this
// runs again. The two halves of an entry are separate numbers, not one complex value: re is the
// amplitude, im the angular frequency.
void K3D_Ocean::InitSpectrum(OCN_Generator_Struct* gen) {
  OCN_Spectrum& sp = gen->st_Spectrum;
  sp.u32_N = gen->u32_N;
  sp.u32_M = gen->u32_M;
  sp.af_Wind[0] = gen->af_Wind[0];
  sp.af_Wind[1] = gen->af_Wind[1];
  sp.f_DirectionalExponent = gen->f_DirectionalExponent;
  sp.f_PatchSize = gen->f_PatchSize;
  sp.f_WaveNumberExponent = gen->f_WaveNumberExponent;
  const u32 N = sp.u32_N, n = 1u << N, M = sp.u32_M, m = 1u << M;
  sp.u32_Entries = n * n;
  sp.o_Spectrum.Allocate(sp.u32_Entries);
  OCN_Complex* s = sp.o_Spectrum.get();

  // Amplitudes: S(k) = (0.5 + 0.5 cos a)^p / |k|^q, cos a the angle to the
  // wind.
  const double dk = 2.0 * M_PI / sp.f_PatchSize;
  const double windLen = std::hypot(sp.af_Wind[0], sp.af_Wind[1]);
  for (u32 i = 0; i < n; ++i)
    for (u32 j = 0; j < n; ++j) {
      // Wave vectors are centred: index n/2 is k = 0 and lower indices are negative, in steps of 2
      // pi over the patch size.
      const double kx = (static_cast<double>(i) - n / 2) * dk, ky = (static_cast<double>(j) - n / 2) * dk;
      const double len = std::hypot(kx, ky);
      double amp = 0.0;
      // k = 0 has no direction and would divide by zero, so its amplitude stays 0. Waves along the
      // wind get the factor 1, waves against it 0; without wind cosA is 0 and the spectrum has no
      // preferred direction.
      if (len > 0.0) {
        const double cosA = windLen > 0.0 ? (kx * sp.af_Wind[0] + ky * sp.af_Wind[1]) / (len * windLen) : 0.0;
        amp = std::pow(0.5 + 0.5 * cosA, static_cast<double>(sp.f_DirectionalExponent)) /
              std::pow(len, static_cast<double>(sp.f_WaveNumberExponent));
      }
      s[i * n + j].re = static_cast<float>(amp);
    }
  // The lowest frequencies of the large grids go: a square of side 2N - 13.
  if (N >= 7) {
    // The integer division gives the half-width around the centre: N = 7 gives 0, just the centre
    // cell; N = 8 gives 1, a 3 x 3 square; N = 9 gives 2, a 5 x 5 square.
    const u32 half = (2u * N - 13u) / 2u;
    for (u32 i = n / 2 - half; i <= n / 2 + half; ++i)
      for (u32 j = n / 2 - half; j <= n / 2 + half; ++j) s[i * n + j].re = 0.0f;
  }
  // Scales the amplitudes to a sum of 1, so that exponents and grid size alter the shape of the
  // spectrum but not its total; the height comes from f_HeightScale later. An all-zero spectrum is
  // left as it is.
  double sum = 0.0;
  for (u32 c = 0; c < n * n; ++c) sum += s[c].re;
  if (sum > 0.0)
    for (u32 c = 0; c < n * n; ++c) s[c].re = static_cast<float>(s[c].re / sum);
  // Angular frequencies, drawn row by row from the shared generator.
  for (u32 i = 0; i < n; ++i)
    for (u32 j = 0; j < n; ++j) {
      const double kx = (static_cast<double>(i) - n / 2) * dk, ky = (static_cast<double>(j) - n / 2) * dk;
      // Each cell takes one draw, even where the amplitude is zero, so n * n values leave the
      // shared generator. Changing the loop order or skipping cells would change the waves
      // obtained from a given generator state.
      const double u = static_cast<double>(sys::i32_Rand()) / sys::kRandMax * 2.0 - 1.0;
      // Deep-water dispersion, the square root of g times |k|, scattered by up to 1/80 (1.25 %)
      // either way so that waves of equal length drift apart.
      s[i * n + j].im = static_cast<float>(std::sqrt(9.81 * std::hypot(kx, ky)) * (1.0 + u / 80.0));
    }
  OCN_FillAngleTable();
  // The reordering must follow the loops above, which address cells by their natural row and
  // column. Evolve multiplies cell by cell, so it can work directly in the stored order.
  OCN_BitReverse2D(s, N);

  // Directions of the displacement grid, stored in the same order.
  sp.o_Directions.Allocate(std::size_t{m} * m);
  OCN_Complex* d = sp.o_Directions.get();
  for (u32 i = 0; i < m; ++i)
    for (u32 j = 0; j < m; ++j) {
      const float x = static_cast<float>(j) - m / 2, y = static_cast<float>(i) - m / 2;
      const float len = std::sqrt(x * x + y * y);
      // The centre has length 0 and gets a zero direction, so it adds no displacement and no
      // division by zero takes place.
      d[i * m + j] = len > 0.0f ? OCN_Complex{x / len, y / len} : OCN_Complex{0.0f, 0.0f};
    }
  OCN_BitReverse2D(d, M);
  sp.o_CentreIndex.Allocate(m);
  for (u32 p = 0; p < m; ++p)
    sp.o_CentreIndex[p] = OCN_u32_BitReverse(OCN_u32_BitReverse(p, M) + (n - m) / 2u, N);
  sp.o_TwiddlesN.Build(N);
  sp.o_TwiddlesM.Build(M);
}

// Computes height and displacement fields for time t from the spectrum alone, not from the
// previous frame, so times may be skipped or repeated. The results stay in o_Height, o_DispX and
// o_DispY until PackCPU or PackGPU gathers them. The time is recorded even when missing buffers
// end the call early.
void K3D_Ocean::Evolve(OCN_Generator_Struct* gen, double t) {
  OCN_Spectrum& sp = gen->st_Spectrum;
  gen->d_Time = t;
  const u32 N = sp.u32_N, n = 1u << N, M = sp.u32_M, m = 1u << M;
  if (sp.o_Spectrum.empty() || gen->o_Height.size() < std::size_t{n} * n || gen->o_DispX.size() < std::size_t{m} * m)
    return;
  const OCN_Complex* table = OCN_pt_AngleTable();
  // Converts time times angular frequency from radians to table steps, so a full turn of 2 pi
  // equals kAngleTable entries.
  const double a = t * OCN_Generator_Struct::kAngleTable / (2.0 * M_PI) * OCN_Generator_Struct::kGlobalTimeFactor;
  const OCN_Complex* s = sp.o_Spectrum.get();
  OCN_Complex* h = gen->o_Height.get();
  for (u32 c = 0; c < n * n; ++c) {
    // The phase index modulo the table (fmod keeps a long run from leaving
    // the integer range).
    const double phase = std::fmod(a * s[c].im, static_cast<double>(OCN_Generator_Struct::kAngleTable));
    // fmod keeps the sign, so negative times give negative phases. Going through i64 and masking
    // wraps them round: -3 becomes kAngleTable - 3. The mask needs a table size that is a power of
    // two.
    const u32 index = static_cast<u32>(static_cast<i64>(phase)) & (OCN_Generator_Struct::kAngleTable - 1u);
    h[c] = {s[c].re * table[index].re, s[c].re * table[index].im};
  }
  // Displacements: i dir h over the central 2^M x 2^M wave vectors.
  const OCN_Complex* dir = sp.o_Directions.get();
  OCN_Complex* dx = gen->o_DispX.get();
  OCN_Complex* dy = gen->o_DispY.get();
  for (u32 i = 0; i < m; ++i)
    for (u32 j = 0; j < m; ++j) {
      const OCN_Complex& hv = h[sp.o_CentreIndex[i] * n + sp.o_CentreIndex[j]];
      const OCN_Complex& dv = dir[i * m + j];
      // Multiplying by i turns (re, im) into (-im, re), a quarter-period shift: horizontal
      // displacement is greatest where the height passes through zero, which sharpens the crests.
      dx[i * m + j] = {-dv.re * hv.im, dv.re * hv.re};
      dy[i * m + j] = {-dv.im * hv.im, dv.im * hv.re};
    }
  OCN_FFT2D(dx, M, sp.o_TwiddlesM);
  OCN_FFT2D(dy, M, sp.o_TwiddlesM);
  // The height transform works in place, so it must come after the displacement loop, which still
  // needs h as wave coefficients.
  OCN_FFT2D(h, N, sp.o_TwiddlesN);
}

// Gathers the three fields into a pyramid of levels, level k having 2^k cells a side plus one
// repeated row and column. The repeats let a reader take the next cell at the border without
// wrapping the index. Call it after Evolve.
void K3D_Ocean::PackCPU(OCN_Generator_Struct* gen) {
  const u32 N = gen->st_Spectrum.u32_N, n = 1u << N, M = gen->st_Spectrum.u32_M, m = 1u << M;
  if (gen->o_Packed.size() < OCN_Generator_Struct::u32_PackedEntries(N) || gen->o_Height.size() < std::size_t{n} * n)
    return;
  OCN_PackedEntry* base = gen->o_Packed.get();
  const OCN_Complex* h = gen->o_Height.get();
  const OCN_Complex* dx = gen->o_DispX.get();
  const OCN_Complex* dy = gen->o_DispY.get();
  const auto level = [&](u32 k) { return base + OCN_Generator_Struct::u32_PackedLevelOffset(N, k); };
  // Copies the first column into the last and the first row into the last.
  const auto wrap = [](OCN_PackedEntry* l, u32 size) {
    const u32 row = size + 1u;
    // Columns first, then the row including its last cell: in that order the corner entry also
    // receives a copy of cell (0, 0).
    for (u32 r = 0; r < size; ++r) l[r * row + size] = l[r * row];
    for (u32 c = 0; c < row; ++c) l[size * row + c] = l[c];
  };
  OCN_PackedEntry* top = level(N);
  for (u32 r = 0; r < n; ++r)
    for (u32 c = 0; c < n; ++c) {
      const bool full = M == N;
      // A displacement field of lower resolution cannot be indexed with n here, so zeros hold its
      // place until the last part of the function fills this level.
      top[r * (n + 1u) + c] = {full ? dx[r * n + c].re : 0.0f, full ? dy[r * n + c].re : 0.0f, h[r * n + c].re};
    }
  wrap(top, n);
  // Averages of 2 x 2 blocks, down to a single cell.
  for (u32 k = N; k-- > 0;) {
    const u32 size = 1u << k;
    const OCN_PackedEntry* up = level(k + 1u);
    OCN_PackedEntry* l = level(k);
    const u32 upRow = 2u * size + 1u;
    for (u32 r = 0; r < size; ++r)
      for (u32 c = 0; c < size; ++c) {
        // The level above has rows of 2 * size + 1 entries because of its repeated column, hence
        // upRow rather than 2 * size.
        const OCN_PackedEntry& a = up[2u * r * upRow + 2u * c];
        const OCN_PackedEntry& b = up[2u * r * upRow + 2u * c + 1u];
        const OCN_PackedEntry& e = up[(2u * r + 1u) * upRow + 2u * c];
        const OCN_PackedEntry& f = up[(2u * r + 1u) * upRow + 2u * c + 1u];
        l[r * (size + 1u) + c] = {(a.dx + b.dx + e.dx + f.dx) * 0.25f, (a.dy + b.dy + e.dy + f.dy) * 0.25f,
                                  (a.h + b.h + e.h + f.h) * 0.25f};
      }
    wrap(l, size);
  }
  if (M >= N) return;
  // A coarser displacement field: its own level first, then each finer
  // level from the one below it (midpoints interpolated).
  OCN_PackedEntry* lm = level(M);
  for (u32 r = 0; r < m; ++r)
    for (u32 c = 0; c < m; ++c) {
      lm[r * (m + 1u) + c].dx = dx[r * m + c].re;
      lm[r * (m + 1u) + c].dy = dy[r * m + c].re;
    }
  wrap(lm, m);
  for (u32 k = M + 1u; k <= N; ++k) {
    const u32 size = 1u << k, low = size / 2u;
    const OCN_PackedEntry* lo = level(k - 1u);
    OCN_PackedEntry* l = level(k);
    for (u32 r = 0; r < size; ++r)
      for (u32 c = 0; c < size; ++c) {
        // Even indices fall on a coarse cell, odd ones between two. For r = 5, c = 4 this gives r0
        // = 2, r1 = 3 and c0 = c1 = 2, so the sum of four is the mean of two cells. At the last
        // odd index r1 or c1 equals low, the repeated border, which is why the coarser level is
        // wrapped first.
        const u32 r0 = r / 2u, c0 = c / 2u, r1 = r0 + (r & 1u), c1 = c0 + (c & 1u);
        const OCN_PackedEntry& a = lo[r0 * (low + 1u) + c0];
        const OCN_PackedEntry& b = lo[r0 * (low + 1u) + c1];
        const OCN_PackedEntry& e = lo[r1 * (low + 1u) + c0];
        const OCN_PackedEntry& f = lo[r1 * (low + 1u) + c1];
        // Just dx and dy are written: this level's heights are already in place from the passes
        // above.
        l[r * (size + 1u) + c].dx = (a.dx + b.dx + e.dx + f.dx) * 0.25f;
        l[r * (size + 1u) + c].dy = (a.dy + b.dy + e.dy + f.dy) * 0.25f;
      }
    wrap(l, size);
  }
}

// Writes one texel of four floats per cell: both displacements, height and 1. The fields share a
// texel, so they must have equal resolution; with N different from M nothing is written.
void K3D_Ocean::PackGPU(const OCN_Generator_Struct* gen, u8* out, u32 pitch) {
  const u32 N = gen->st_Spectrum.u32_N, n = 1u << N;
  if (N != gen->st_Spectrum.u32_M || gen->o_Height.size() < std::size_t{n} * n) return;
  for (u32 r = 0; r < n; ++r) {
    // Rows start pitch bytes apart, which may be more than n * 16, so the row address is computed
    // in bytes.
    float* row = reinterpret_cast<float*>(out + static_cast<std::size_t>(r) * pitch);
    for (u32 c = 0; c < n; ++c) {
      row[4u * c + 0u] = gen->o_DispX[r * n + c].re;
      row[4u * c + 1u] = gen->o_DispY[r * n + c].re;
      row[4u * c + 2u] = gen->o_Height[r * n + c].re;
      row[4u * c + 3u] = 1.0f;
    }
  }
}

// Gives the water colour for x from 1 to -1, with alpha in the top byte. Each branch sets three
// numbers: e, the share of the far colour; d, the blend from deep to shallow; and c, from which
// alpha is made.
u32 K3D_Ocean::GetFresnelColor(const OCN_Generator_Struct* gen, float x) {
  constexpr double kIndex = 1.34;
  double c, e, d;
  if (x > 0.0f) {
    const double s = kIndex * std::sin(std::acos(static_cast<double>(x)));
    // Past the critical angle s reaches 1 and e is held at 0. With index 1.34 that happens for x
    // below about 0.666; c is then 1 and alpha 255.
    e = s >= 1.0 ? 0.0 : 1.0 - s;
    c = 1.0 - e;
    d = static_cast<double>(x) * x;
  } else {
    const double y = std::sqrt(std::fabs(static_cast<double>(x)));
    const double ai = std::acos(y);
    const double at = std::asin(std::sin(ai) / kIndex);
    double r = 0.0;
    if (ai > 0.0) {
      // The Fresnel terms for the two polarisations, averaged below for unpolarised light. At x =
      // 0 the incidence is grazing and r is 1, so the result is the far colour alone.
      const double rs = std::sin(at - ai) / std::sin(at + ai), rp = std::tan(at - ai) / std::tan(at + ai);
      r = (rs * rs + rp * rp) / 2.0;
    } else {
      // Normal incidence: the limit of both terms.
      const double q = (kIndex - 1.0) / (kIndex + 1.0);
      r = q * q;
    }
    c = e = r;
    d = (1.0 - y) * (1.0 - y) * (1.0 - y);
  }
  const MTH_tt_Vector3 far = Color_2_Vector(gen->u32_FarColour);
  const MTH_tt_Vector3 deep = Color_2_Vector(gen->u32_DeepColour);
  const MTH_tt_Vector3 shallow = Color_2_Vector(gen->u32_ShallowColour);
  // The result is linear in the three colours, with weights e for far, (1 - e) d for shallow and
  // (1 - e)(1 - d) for deep. ComputeFresnel depends on this when it measures the weights with pure
  // colours.
  const auto channel = [&](float fa, float de, float sh) {
    const double f = de + (sh - de) * d;
    return static_cast<float>(f + e * (fa - f));
  };
  const MTH_tt_Vector3 out{channel(far.x, deep.x, shallow.x), channel(far.y, deep.y, shallow.y),
                           channel(far.z, deep.z, shallow.z)};
  const double q = 1.0 - c;
  const u32 alpha = OcnByte(static_cast<float>(1.0 - q * q * q * q));
  return Vector_2_Color(out) | (alpha << 24);
}

// Rebuilds the colour table after a colour change. The angle-dependent weights are computed once
// and kept; later calls just mix the three current colours with them.
void K3D_Ocean::ComputeFresnel(OCN_Generator_Struct* gen) {
  if (!gen->b_WeightsBuilt) {
    OCN_Generator_Struct pure;
    // Each colour fills one byte alone, so the bytes of the result read directly as weights: low
    // byte far, second shallow, third deep.
    pure.u32_FarColour = 0x0000FFu;
    pure.u32_ShallowColour = 0x00FF00u;
    pure.u32_DeepColour = 0xFF0000u;
    // Entry 0 stands for x = 1, entry 256 for x = 0, and higher entries for negative x.
    for (u32 i = 0; i < OCN_Generator_Struct::kColourEntries; ++i)
      gen->au32_Weights[i] = GetFresnelColor(&pure, (256.0f - static_cast<float>(i)) / 256.0f);
    gen->b_WeightsBuilt = 1;
  }
  const MTH_tt_Vector3 far = Color_2_Vector(gen->u32_FarColour);
  const MTH_tt_Vector3 deep = Color_2_Vector(gen->u32_DeepColour);
  const MTH_tt_Vector3 shallow = Color_2_Vector(gen->u32_ShallowColour);
  for (u32 i = 0; i < OCN_Generator_Struct::kColourEntries; ++i) {
    const u32 w = gen->au32_Weights[i];
    // Dividing by 256 keeps the sum of the three weights below 1, so a mixed channel cannot exceed
    // 1 and trip OcnByte's out-of-range rule.
    const float w0 = static_cast<float>(w & 0xFFu) / 256.0f, w1 = static_cast<float>((w >> 8) & 0xFFu) / 256.0f;
    const float w2 = static_cast<float>((w >> 16) & 0xFFu) / 256.0f;
    const MTH_tt_Vector3 mix = ms::Add(ms::Add(ms::Scale(far, w0), ms::Scale(shallow, w1)), ms::Scale(deep, w2));
    gen->au32_Colours[i] = Vector_2_Color(mix) | (w & 0xFF000000u);
  }
  // Keeps the untouched middle entries, since UpdateMiddleColours overwrites half of them. State 0
  // matches neither of its states, so its next call applies the override to the new table.
  std::memcpy(gen->au32_SavedMiddle, gen->au32_Colours + OCN_Generator_Struct::kMiddleFirst,
              sizeof gen->au32_SavedMiddle);
  gen->u32_MiddleState = 0;
}

// Overrides half of the middle entries according to whether z lies above the lowest wave trough.
// With level 0 and a wave height of 2, z = -1 selects state 2 and z = -3 state 1. Nothing is
// rewritten while the state stays the same.
void K3D_Ocean::UpdateMiddleColours(OCN_Generator_Struct* gen, float z) {
  const u32 state = gen->f_WaterLevel - gen->f_HeightScale / gen->f_TileFactor < z ? 2u : 1u;
  if (state == gen->u32_MiddleState) return;
  u32* entries = gen->au32_Colours + OCN_Generator_Struct::kMiddleFirst;
  // Restoring first undoes the other state's half; otherwise both halves would end up overridden
  // after one change of side.
  std::memcpy(entries, gen->au32_SavedMiddle, sizeof gen->au32_SavedMiddle);
  const u32 half = OCN_Generator_Struct::kMiddleCount / 2u;
  if (state == 2u)
    for (u32 i = 0; i < half; ++i) entries[i] = (entries[i] & 0xFF000000u) | gen->u32_FarColour;
  else
    for (u32 i = half; i < 2u * half; ++i) entries[i] = (entries[i] & 0xFF000000u) | gen->u32_DeepColour;
  gen->u32_MiddleState = state;
}

// Sums the two octaves that Compute_Mesh0 uses, so scales and rotation must stay the same in both.
// Horizontal displacement is not undone: the answer is for the grid point that starts at (x, y).
// Without a height field or tile factor it is the plain water level.
float K3D_Ocean::f_HeightAt(const OCN_Generator_Struct* gen, float x, float y, float octaveScale, float octaveAmp) {
  float h = gen->f_WaterLevel;
  const u32 N = gen->st_Spectrum.u32_N;
  if (gen->o_Height.size() < (std::size_t{1} << (2u * N)) || gen->f_TileFactor == 0.0f) return h;
  const float a0 = gen->f_HeightScale / gen->f_TileFactor;
  // Field cells per world unit. With N = 6 and a tile factor of 0.05 this is 3.2, so the 64 cells
  // span 20 units.
  const float g = static_cast<float>(1u << N) * gen->f_TileFactor;
  h += a0 * OCN_f_SampleField(gen->o_Height.get(), N, (x + 4.0f) * g, (y + 4.0f) * g);
  const float k = 0.1f * 0.9f * octaveScale;
  const float x2 = k * (x * kOctaveCos + y * kOctaveSin), y2 = k * (y * kOctaveCos - x * kOctaveSin);
  h += octaveAmp * a0 * OCN_f_SampleField(gen->o_Height.get(), N, (x2 + 4.0f) * g, (y2 + 4.0f) * g);
  return h;
}

// Finds the four corners, at the given level, of a trapezoid covering the water the camera can
// see. Returns 0 and leaves the corners unwritten when the frustum misses the slab.
u32 K3D_Ocean::b_ComputeRegion(const OCN_Generator_Struct* gen, const OCN_tt_Camera& cam, float level,
                               float farDist, MTH_tt_Vector3 corners[4]) {
  const MTH_tt_Matrix44& m = cam.st_Matrix;
  const MTH_tt_Vector3 right{m.m00, m.m01, m.m02}, up{m.m10, m.m11, m.m12}, view{m.m20, m.m21, m.m22};
  const MTH_tt_Vector3 pos{m.m30, m.m31, m.m32};
  // The slightly widened frustum gives the grid a margin at the screen edges.
  const float tx = cam.f_TanHalfX * 1.05f, ty = cam.f_TanHalfY * 1.04f;
  const float waveH = gen->f_TileFactor != 0.0f ? gen->f_HeightScale / gen->f_TileFactor : 0.0f;
  const float waveD = gen->f_TileFactor != 0.0f ? gen->f_DisplacementScale / gen->f_TileFactor : 0.0f;
  const float slabLow = level - 2.0f * waveH, slabHigh = level + 2.0f * waveH;
  // The frustum as a pyramid from the camera to its far rectangle: its
  // four side faces, each clipped against the slab around the water level;
  // every point kept is projected on the plane.
  MTH_tt_Vector3 far[4];
  const float sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, sy[4] = {1.0f, 1.0f, -1.0f, -1.0f};
  for (u32 i = 0; i < 4; ++i)
    far[i] = ms::Add(pos, ms::Scale(ms::Add(view, ms::Add(ms::Scale(right, sx[i] * tx), ms::Scale(up, sy[i] * ty))), farDist));
  // Clipping by two planes adds at most two points to a face: four triangles give up to 20 and the
  // far quad up to 6, so 64 is enough.
  float pts[64][2];
  u32 count = 0;
  const auto clip = [&](std::vector<MTH_tt_Vector3> poly, float z, bool keepAbove) {
    std::vector<MTH_tt_Vector3> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const MTH_tt_Vector3& a = poly[i];
      const MTH_tt_Vector3& b = poly[(i + 1) % poly.size()];
      const bool ina = keepAbove ? a.z >= z : a.z <= z, inb = keepAbove ? b.z >= z : b.z <= z;
      if (ina) out.push_back(a);
      // The end points lie on different sides, so their heights differ and the divisor is not
      // zero.
      if (ina != inb) out.push_back(OcnLerp(a, b, (z - a.z) / (b.z - a.z)));
    }
    return out;
  };
  std::vector<std::vector<MTH_tt_Vector3>> faces;
  for (u32 i = 0; i < 4; ++i) faces.push_back({pos, far[i], far[(i + 1) % 4]});
  faces.push_back({far[0], far[1], far[2], far[3]});
  for (const auto& face : faces) {
    const auto kept = clip(clip(face, slabLow, true), slabHigh, false);
    for (const MTH_tt_Vector3& p : kept)
      if (count < 64) {
        pts[count][0] = p.x;
        pts[count][1] = p.y;
        ++count;
      }
  }
  if (count == 0) return 0;
  // A trapezoid around the seen points in the frame of the camera's
  // horizontal heading: far edge c0 c1, near edge c2 c3; its sides follow
  // the view wedge from the camera when all points lie ahead, else a box.
  float fx = view.x, fy = view.y;
  float fl = std::sqrt(fx * fx + fy * fy);
  // A camera looking straight down or up has no horizontal heading, so its up vector supplies one;
  // the x axis is the last resort.
  if (fl < 1e-4f) {
    fx = up.x;
    fy = up.y;
    fl = std::sqrt(fx * fx + fy * fy);
    if (fl < 1e-4f) {
      fx = 1.0f;
      fy = 0.0f;
      fl = 1.0f;
    }
  }
  fx /= fl;
  fy /= fl;
  const float sxv = fy, syv = -fx;  // right of the heading
  float tMin = 1e30f, tMax = -1e30f, uMin = 1e30f, uMax = -1e30f, rMin = 1e30f, rMax = -1e30f;
  for (u32 i = 0; i < count; ++i) {
    const float dxp = pts[i][0] - pos.x, dyp = pts[i][1] - pos.y;
    const float t = dxp * fx + dyp * fy, u = dxp * sxv + dyp * syv;
    tMin = std::min(tMin, t);
    tMax = std::max(tMax, t);
    uMin = std::min(uMin, u);
    uMax = std::max(uMax, u);
    // The slope u / t is meaningful just for points ahead. The camera itself, kept when it is
    // inside the slab, has t = 0 and is left out.
    if (t > 0.0f) {
      rMin = std::min(rMin, u / t);
      rMax = std::max(rMax, u / t);
    }
  }
  tMin -= 2.0f * waveD;
  tMax += 2.0f * waveD;
  float farU0 = uMin - 2.0f * waveD, farU1 = uMax + 2.0f * waveD, nearU0 = farU0, nearU1 = farU1;
  // With all points ahead, the sides follow the extreme slopes: slopes of -0.5 and 0.5 with t from
  // 10 to 100 give a near edge 10 wide and a far edge 100 wide, before the wave margin. Otherwise
  // the box set above stays.
  if (tMin > 0.01f * tMax) {
    farU0 = rMin * tMax - 2.0f * waveD;
    farU1 = rMax * tMax + 2.0f * waveD;
    nearU0 = rMin * tMin - 2.0f * waveD;
    nearU1 = rMax * tMin + 2.0f * waveD;
  }
  const auto at = [&](float t, float u) {
    return MTH_tt_Vector3{pos.x + t * fx + u * sxv, pos.y + t * fy + u * syv, level};
  };
  corners[0] = at(tMax, farU0);
  corners[1] = at(tMax, farU1);
  corners[2] = at(tMin, nearU1);
  corners[3] = at(tMin, nearU0);
  return 1;
}

// Lays the grid over the visible region and returns whether water is seen. With constantsA it
// stores the grid's parameters for the shaders and stops; without it, it computes positions, foam,
// normals, reflections and grey levels here. The CPU path needs PackCPU to have run for the
// current time.
u32 K3D_Ocean::Compute_Mesh0(OCN_Generator_Struct* gen, const OCN_tt_Camera& cam, float farDist,
                             const MTH_tt_Vector3& foamDir, float foamGain, float octaveScale, float octaveAmp,
                             const MTH_tt_Vector4& extra, MTH_tt_Vector4* constantsA) {
  const MTH_tt_Matrix44& m = cam.st_Matrix;
  const MTH_tt_Vector3 view{m.m20, m.m21, m.m22}, pos{m.m30, m.m31, m.m32};
  MTH_tt_Vector3 c[4];
  gen->b_WaterSeen = b_ComputeRegion(gen, cam, gen->f_WaterLevel, farDist, c);
  // The second build, well below the water: kept apart, nothing draws it.
  gen->b_LowWaterSeen = b_ComputeRegion(gen, cam, gen->f_WaterLevel - 10000.0f, farDist, gen->ast_LowCorners);
  if (!gen->b_WaterSeen) return 0;
  for (u32 i = 0; i < 4; ++i) gen->ast_Corners[i] = c[i];
  const u32 W = gen->u32_GridWidth, H = gen->u32_GridHeight, N = gen->st_Spectrum.u32_N;
  const float snap = gen->f_SnapFactor != 0.0f ? 1.0f / gen->f_SnapFactor : 0.0f;
  const float midX = 0.5f * (c[2].x + c[3].x), midY = 0.5f * (c[2].y + c[3].y);
  // Snaps the near edge's midpoint to whole steps, towards zero: a factor of 0.5 makes steps of 2,
  // so 7.3 becomes 6. Grid coordinates then shift by whole units as the camera moves.
  gen->st_GridOrigin = {snap != 0.0f ? std::trunc(midX / snap) * snap : midX,
                        snap != 0.0f ? std::trunc(midY / snap) * snap : midY};
  const float g = static_cast<float>(1u << N) * gen->f_TileFactor;
  float d0 = std::max(ms::Dot(ms::Sub(c[0], pos), view), 1e-3f);
  float d3 = ms::Dot(ms::Sub(c[3], pos), view);
  // Keeps the near depth positive even when the near edge lies behind the camera, since 1 / d3 is
  // used below. For d0 = 320, H = 101 and g = 3.2 the minimum is 1.
  const float minD3 = d0 / (static_cast<float>(H - 1u) * g);
  if (d3 < minD3) d3 = minD3;
  gen->f_FarDepth = d0;
  gen->f_NearDepth = d3;
  const float rows = static_cast<float>(H - 1u);
  if (constantsA) {
    const MTH_tt_Vector3 m03 = OcnLerp(c[0], c[3], 0.5f), m12 = OcnLerp(c[1], c[2], 0.5f);
    const MTH_tt_Vector3 side = ms::Sub(m12, m03);
    const float len = std::sqrt(ms::Dot(side, side));
    const float q = len > 0.0f ? (1.0f / gen->f_TileFactor / static_cast<float>(1u << N)) / len : 0.0f;
    MTH_tt_Vector3 fd = foamDir;
    const float fdl = std::sqrt(ms::Dot(fd, fd));
    if (fdl > 0.0f) fd = ms::Scale(fd, 1.0f / fdl);
    const float n2 = static_cast<float>(1u << N);
    // With these values row r lies at s = r z / (r w + y), the same spacing the CPU loop computes.
    constantsA[0] = {0.0f, 1.0f / d0, 1.0f / (rows * d3), (1.0f / d3 - 1.0f / d0) / rows};
    constantsA[1] = {1.0f - static_cast<float>(H) * q, q, 1.0f / static_cast<float>(W - 1u), n2};
    for (u32 i = 0; i < 4; ++i) constantsA[2 + i] = {c[i].x, c[i].y, c[i].z, 0.0f};
    constantsA[6] = {fd.x, fd.y, fd.z, 1.0f / n2};
    constantsA[7] = {1.0f / 128.0f, foamGain, octaveScale, octaveAmp};
    constantsA[8] = {gen->f_DisplacementScale / gen->f_TileFactor, gen->f_HeightScale / gen->f_TileFactor, 4.0f,
                     n2 * gen->f_TileFactor};
    constantsA[9] = {static_cast<float>(W), 0.0886327f, 0.0156283f, 0.0f};
    constantsA[10] = {gen->st_GridOrigin.x, gen->st_GridOrigin.y, gen->f_SnapFactor, 0.0f};
    constantsA[11] = {pos.x, pos.y, pos.z, 0.0f};
    constantsA[12] = extra;
    return 1;
  }
  if (gen->o_Positions.size() < std::size_t{H + 1u} * W || gen->o_Packed.empty()) return 1;
  MTH_tt_Vector3 fd = foamDir;
  const float fdl = std::sqrt(ms::Dot(fd, fd));
  if (fdl > 0.0f) fd = ms::Scale(fd, 1.0f / fdl);
  const float ds = gen->f_DisplacementScale / gen->f_TileFactor, hs = gen->f_HeightScale / gen->f_TileFactor;
  const float k2 = 0.1f * 0.9f * octaveScale;
  const OCN_PackedEntry* packed = gen->o_Packed.get();
  for (u32 r = 0; r <= H; ++r) {
    const float x = static_cast<float>(r) / rows;
    // Makes 1 / depth linear in the row number, so rows are spread evenly on screen and crowd
    // towards the camera. With d0 = 100 and d3 = 10, the middle row gets s = 0.909 and depth 18.2,
    // whose inverse 0.055 is midway between 0.01 and 0.1.
    float s = (x / d3) / (x * (1.0f / d3 - 1.0f / d0) + 1.0f / d0);
    if (!(s >= 0.0f)) s = 0.0f;
    const MTH_tt_Vector3 e0 = OcnLerp(c[0], c[3], s), e1 = OcnLerp(c[1], c[2], s);
    for (u32 j = 0; j < W; ++j) {
      const MTH_tt_Vector3 p = OcnLerp(e0, e1, static_cast<float>(j) / static_cast<float>(W - 1u));
      const OCN_PackedEntry a = OCN_st_SamplePacked(packed, N, (p.x + 4.0f) * g, (p.y + 4.0f) * g);
      const float x2 = k2 * (p.x * kOctaveCos + p.y * kOctaveSin), y2 = k2 * (p.y * kOctaveCos - p.x * kOctaveSin);
      const OCN_PackedEntry b = OCN_st_SamplePacked(packed, N, (x2 + 4.0f) * g, (y2 + 4.0f) * g);
      const MTH_tt_Vector3 sum{a.dx * ds + octaveAmp * b.dx * ds, a.dy * ds + octaveAmp * b.dy * ds,
                               a.h * hs + octaveAmp * b.h * hs};
      const std::size_t at = std::size_t{r} * W + j;
      gen->o_Positions[at] = ms::Add(p, sum);
      // Foam is the wave displacement measured along the unit foam direction, so it turns negative
      // where the water moves the other way.
      gen->o_Foam[at] = foamGain * ms::Dot(fd, sum);
      gen->o_PairGrid[at] = {(p.x - gen->st_GridOrigin.x) * gen->f_SnapFactor,
                             (p.y - gen->st_GridOrigin.y) * gen->f_SnapFactor};
    }
  }
  // Normals, reflected view vectors and Fresnel grey levels.
  for (u32 r = 0; r < H; ++r)
    for (u32 j = 0; j < W; ++j) {
      const std::size_t at = std::size_t{r} * W + j;
      const MTH_tt_Vector3& p = gen->o_Positions[at];
      // The last column has no right neighbour and uses the difference from its left one.
      const MTH_tt_Vector3 a =
          j + 1u < W ? ms::Sub(gen->o_Positions[at + 1], p) : ms::Sub(p, gen->o_Positions[at - (W > 1u ? 1u : 0u)]);
      const MTH_tt_Vector3 b = ms::Sub(gen->o_Positions[at + W], p);
      // a runs to the right and b towards the near edge, so this order makes the normal of flat
      // water point up.
      const MTH_tt_Vector3 n = ms::Cross(b, a);
      const MTH_tt_Vector3 v = ms::Sub(p, pos);
      float nv = ms::Dot(n, v);
      // A face turned away from the camera counts as edge-on: its view vector passes unreflected
      // and its grey becomes 255.
      if (nv > 0.0f) nv = 0.0f;
      const float nn = ms::Dot(n, n), vl = std::sqrt(ms::Dot(v, v));
      MTH_tt_Vector3 refl{0.0f, 0.0f, 0.0f};
      if (vl > 0.0f) refl = ms::Scale(v, 1.0f / vl);
      // n is not normalised yet, hence the division by its squared length.
      if (nn > 0.0f && vl > 0.0f) refl = ms::Sub(refl, ms::Scale(n, 2.0f * nv / (nn * vl)));
      gen->o_Reflections[at] = refl;
      if (nn > 0.0f) gen->o_Normals[at] = ms::Scale(n, 1.0f / std::sqrt(nn));
      float grey = 256.0f;
      // Looking straight at the face gives 1, a 60 degree angle 128, and edge-on 256, which the
      // clamp lowers to 255.
      if (nn > 0.0f && vl > 0.0f) grey = 256.0f - 255.0f * std::fabs(nv) / (std::sqrt(nn) * vl);
      const u32 gb = static_cast<u32>(std::clamp(grey, 0.0f, 255.0f));
      gen->o_Colours[at] = 0xFF000000u | gb | (gb << 8) | (gb << 16);
    }
  return 1;
}
