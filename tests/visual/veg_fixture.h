// What the vegetation tests share: a little-endian byte builder for stored
// chunks, written field by field, and support meshes made in code.
#pragma once

#include <cstring>
#include <vector>

#include "visual/k3d_geometric.h"

namespace vegtest {

struct Bytes {
  std::vector<u8> b;
  Bytes& U8(u8 v) {
    b.push_back(v);
    return *this;
  }
  Bytes& U16(u16 v) {
    const auto* p = reinterpret_cast<const u8*>(&v);
    b.insert(b.end(), p, p + 2);
    return *this;
  }
  Bytes& U32(u32 v) {
    const auto* p = reinterpret_cast<const u8*>(&v);
    b.insert(b.end(), p, p + 4);
    return *this;
  }
  Bytes& F32(f32 v) {
    const auto* p = reinterpret_cast<const u8*>(&v);
    b.insert(b.end(), p, p + 4);
    return *this;
  }
};

// A flat grid in the z = 0 plane: (n + 1)^2 points spaced `step` apart from
// the origin, two triangles per cell, facing +z.
inline K3D_geometric* po_MakeGrid(u32 n, f32 step) {
  auto* mesh = new K3D_geometric(nullptr);
  for (u32 j = 0; j <= n; ++j)
    for (u32 i = 0; i <= n; ++i) mesh->b_AddPoint({static_cast<f32>(i) * step, static_cast<f32>(j) * step, 0.0f});
  std::vector<u32> indices;
  for (u32 j = 0; j < n; ++j)
    for (u32 i = 0; i < n; ++i) {
      const u32 a = j * (n + 1) + i;
      const u32 b = a + 1;
      const u32 c = a + n + 1;
      const u32 d = c + 1;
      indices.insert(indices.end(), {a, b, d, a, d, c});
    }
  mesh->b_AddElement(indices.data(), static_cast<u32>(indices.size() / 3), 0);
  return mesh;
}

}  // namespace vegtest
