/*
 * Holds the module's shared constant records, its sine and CRC-32 tables, and three small vector,
 * box and sphere functions. The constants get their values at static initialisation, but both
 * tables stay zero until MTH_Init fills them, so it must run before a table lookup. MTH_Init also
 * writes the identity records again, which puts back their values if they were changed.
 */
#include "math/math_records.h"

#include <cmath>

#include "math/math_arith_internal.h"
#include "math/math_matrix33.h"
#include "math/math_transforms.h"

using mth::F;

MTH_tt_Quaternion MTH_gt_QuaternionIdentity = {0.0f, 0.0f, 0.0f, 1.0f};
MTH_tt_Vector3 MTH_gt_Vec3BaseI = {1.0f, 0.0f, 0.0f};
MTH_tt_Vector3 MTH_gt_Vec3BaseJ = {0.0f, 1.0f, 0.0f};
MTH_tt_Vector3 MTH_gt_Vec3BaseK = {0.0f, 0.0f, 1.0f};

#define MTH_IDENTITY44 \
  { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f }
MTH_tt_Matrix44 MTH_gt_Matrix44Identity = MTH_IDENTITY44;
MTH_tt_TrMatrix MTH_gt_TrMatrixIdentity = {MTH_IDENTITY44, MTH_IDENTITY44, {0.0f, 0.0f, 0.0f}, 0u};
#undef MTH_IDENTITY44
MTH_tt_Matrix33 MTH_gt_Matrix33Identity = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

f32 MTH_gaf32_SinTable[MTH_kSinTableSize];
u32 MTH_gau32_CRC32Table[256];

namespace {

// Mirrors the low `bits` bits of value and drops those above: Reflect(1, 8) is 0x80.
u32 Reflect(u32 value, int bits) {
  u32 r = 0;
  for (int i = 0; i < bits; ++i)
    if (value & (1u << i)) r |= 1u << (bits - 1 - i);
  return r;
}

}  // namespace

void MTH_InitCRC32Table() {
  for (u32 i = 0; i < 256; ++i) {
    // For entry 128 the mirrored index is 1, placed at bit 24; seven shifts bring it to bit 31,
    // the eighth step leaves 0x04C11DB7, and mirroring that gives 0xEDB88320.
    u32 r = Reflect(i, 8) << 24;
    for (int step = 0; step < 8; ++step) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    MTH_gau32_CRC32Table[i] = Reflect(r, 32);
  }
}

void MTH_Init() {
  MTH_TrMatrixSetIdentity(&MTH_gt_TrMatrixIdentity);
  MTH_gt_Matrix44Identity = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  MTH_Matrix33SetIdentity(&MTH_gt_Matrix33Identity);
  MTH_InitCRC32Table();
  // The step f32(2 pi) / 1024 is exact in f32; each angle is rounded to f32
  // before its sine is taken in double.
  const f32 step = MTH_kf32_TwoPi / static_cast<f32>(MTH_kSinTableSize);
  for (u32 i = 0; i < MTH_kSinTableSize; ++i) {
    const f32 angle = F(static_cast<f64>(i) * step);
    MTH_gaf32_SinTable[i] = F(std::sin(static_cast<f64>(angle)));
  }
}

MTH_tt_Vector3* MTH_Vec3AddEqual(MTH_tt_Vector3* v, const MTH_tt_Vector3* w) {
  v->x += w->x;
  v->y += w->y;
  v->z += w->z;
  return v;
}

u32 MTH_b_PointInExpandedBox(const MTH_tt_Vector3* p, f32 margin, const MTH_tt_Vector3* min,
                             const MTH_tt_Vector3* max) {
  const f64 m = margin;
  const f32 d[6] = {F((max->y + m) - p->y), F((max->z + m) - p->z), F((max->x + m) - p->x),
                    F(p->z - (min->z - m)), F(p->y - (min->y - m)), F(p->x - (min->x - m))};
  // The sign bit is tested instead of v < 0 because a tiny negative difference can round to -0.0,
  // which v < 0 would let through.
  for (f32 v : d)
    if (std::signbit(v)) return 0;
  return 0x80000000u;
}

u32 MTH_b_SpheresOverlap(const MTH_tt_Vector3* c1, f32 r1, const MTH_tt_Vector3* c2, f32 r2) {
  const f64 dx = static_cast<f64>(c1->x) - c2->x, dy = static_cast<f64>(c1->y) - c2->y,
            dz = static_cast<f64>(c1->z) - c2->z;
  // Comparing squares avoids a root. Radii 1 and 2 with centres 3 apart give 9 < 9, so touching
  // spheres do not overlap.
  const f64 r = static_cast<f64>(r1) + r2;
  return dx * dx + dy * dy + dz * dz < r * r ? 1u : 0u;
}
