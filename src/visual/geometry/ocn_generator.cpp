// Helpers of the ocean's simulation record that need nothing of the
// renderer: sizes of the packed field, the shared angle table and the two
// bilinear samplers.
#include "visual/geometry/ocn_generator.h"

#include <cmath>

u32 OCN_Generator_Struct::u32_PackedLevelOffset(u32 N, u32 k) {
  u32 offset = 0;
  for (u32 level = N; level > k; --level) {
    const u32 side = (1u << level) + 1u;
    offset += side * side;
  }
  return offset;
}

u32 OCN_Generator_Struct::u32_PackedEntries(u32 N) {
  return u32_PackedLevelOffset(N, 0) + 4u;  // level 0 is 2 x 2
}

namespace {
OCN_Complex ocn_AngleTable[OCN_Generator_Struct::kAngleTable];
}

const OCN_Complex* OCN_pt_AngleTable() { return ocn_AngleTable; }

void OCN_FillAngleTable() {
  for (u32 i = 0; i < OCN_Generator_Struct::kAngleTable; ++i) {
    const double a = 2.0 * M_PI * i / OCN_Generator_Struct::kAngleTable;
    ocn_AngleTable[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
}

namespace {

// Cell and fraction of a field coordinate: the cell below c - 0.5 (floor,
// so that the sample is continuous and periodic on both sides of zero),
// wrapped to 0 .. size - 1.
void OcnCell(float c, u32 size, u32& cell, float& frac) {
  const float shifted = c - 0.5f;
  const float fl = std::floor(shifted);
  frac = shifted - fl;
  const double wrapped = std::fmod(static_cast<double>(fl), static_cast<double>(size));
  i64 w = static_cast<i64>(wrapped);
  if (w < 0) w += size;
  cell = static_cast<u32>(w) % size;
}

}  // namespace

float OCN_f_SampleField(const OCN_Complex* field, u32 N, float u, float v) {
  const u32 n = 1u << N;
  u32 cu, cv;
  float fu, fv;
  OcnCell(u, n, cu, fu);
  OcnCell(v, n, cv, fv);
  const u32 cu1 = (cu + 1u) & (n - 1u), cv1 = (cv + 1u) & (n - 1u);
  const float h00 = field[cv * n + cu].re, h10 = field[cv * n + cu1].re;
  const float h01 = field[cv1 * n + cu].re, h11 = field[cv1 * n + cu1].re;
  return (1 - fu) * (1 - fv) * h00 + fu * (1 - fv) * h10 + (1 - fu) * fv * h01 + fu * fv * h11;
}

OCN_PackedEntry OCN_st_SamplePacked(const OCN_PackedEntry* packed, u32 N, float u, float v) {
  const u32 n = 1u << N, row = n + 1u;
  u32 cu, cv;
  float fu, fv;
  OcnCell(u, n, cu, fu);
  OcnCell(v, n, cv, fv);
  const OCN_PackedEntry& a = packed[cv * row + cu];
  const OCN_PackedEntry& b = packed[cv * row + cu + 1u];
  const OCN_PackedEntry& c = packed[(cv + 1u) * row + cu];
  const OCN_PackedEntry& d = packed[(cv + 1u) * row + cu + 1u];
  const float w00 = (1 - fu) * (1 - fv), w10 = fu * (1 - fv), w01 = (1 - fu) * fv, w11 = fu * fv;
  return {w00 * a.dx + w10 * b.dx + w01 * c.dx + w11 * d.dx, w00 * a.dy + w10 * b.dy + w01 * c.dy + w11 * d.dy,
          w00 * a.h + w10 * b.h + w01 * c.h + w11 * d.h};
}
