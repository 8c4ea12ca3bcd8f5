// A bumpy sphere of radius about 50 at the origin (rings + 1 rows of
// `segments` points, pole rows included) and rays around it: a quarter start
// within 30 of the centre (inside), the rest within 120, each aimed at a
// point within 20 of the centre; unit directions.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "math/math_records.h"

namespace bench {

// Hands each point of the sphere to add(point), row by row.
template <class Add>
void BumpySpherePoints(u32 segments, u32 rings, Add add) {
  constexpr f32 kPi = 3.14159265f;
  for (u32 j = 0; j <= rings; ++j) {
    const f32 theta = kPi * static_cast<f32>(j) / static_cast<f32>(rings);
    for (u32 i = 0; i < segments; ++i) {
      const f32 phi = 2.0f * kPi * static_cast<f32>(i) / static_cast<f32>(segments);
      const f32 r = 50.0f + 1.5f * std::sin(7.0f * theta) * std::cos(5.0f * phi);
      add(MTH_tt_Vector3{r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                         r * std::cos(theta)});
    }
  }
}

// The triangles of the sphere's half `half` (0 the rows from the first pole,
// 1 the rest), three point indices each; the first pole band's triangles,
// all degenerate, are left out.
inline std::vector<u32> BumpySphereHalf(u32 segments, u32 rings, u32 half) {
  std::vector<u32> tris;
  for (u32 j = half * rings / 2; j < (half + 1) * rings / 2; ++j) {
    if (j == 0) continue;
    for (u32 i = 0; i < segments; ++i) {
      const u32 a = j * segments + i, b = j * segments + (i + 1) % segments;
      const u32 d = a - segments, e = b - segments;
      tris.insert(tris.end(), {a, b, e, a, e, d});
    }
  }
  return tris;
}

// `count` rays around the sphere, from a seed.
inline void SphereRays(u32 count, u32 seed, std::vector<MTH_tt_Vector3>* origins,
                       std::vector<MTH_tt_Vector3>* directions) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
  for (u32 k = 0; k < count; ++k) {
    const f32 reach = k % 4 == 0 ? 30.0f : 120.0f;
    const MTH_tt_Vector3 o{reach * u(rng), reach * u(rng), reach * u(rng)};
    MTH_tt_Vector3 d{20.0f * u(rng) - o.x, 20.0f * u(rng) - o.y, 20.0f * u(rng) - o.z};
    const f32 n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    origins->push_back(o);
    directions->push_back(MTH_tt_Vector3{d.x / n, d.y / n, d.z / n});
  }
}

}  // namespace bench
