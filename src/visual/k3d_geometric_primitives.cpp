// Meshes built in code (a box, a UV sphere, a cone) with fixed point order,
// triangle order and winding, and the reader that steps over the
// group-selection block ending a mesh chunk.

#include <cmath>
#include <cstring>

#include "visual/k3d_geometric.h"

namespace {

constexpr f32 kPrimPi = 3.14159265358979f;

}  // namespace

namespace k3dprim {

// Sizes the mesh for a primitive of that many points and triangles.
u32 b_Start(K3D_geometric& mesh, u32 points, u32 triangles) {
  // Triangle corners are stored as u16, so at most 65535 points are accepted; with more, the casts
  // in SetTri would wrap to wrong points.
  if (points > 0xFFFF) return 0;
  // An octree built for the mesh's earlier triangles no longer describes it once the points are
  // created anew.
  mesh.mpt_Octree.reset();
  if (!mesh.b_Create(points, points, points, 0, 1, 0, 0, 0, 0)) return 0;
  // All triangles go into element 0, which is where SetTri writes, so this has to run before the
  // first SetTri.
  mesh.SetElement(0, triangles, 0, 0xFFFF, 0);
  return 1;
}

// The narrowing casts lose nothing as long as a, b and c are below the point count that b_Start
// accepted.
void SetTri(K3D_geometric& mesh, u32 i, u32 a, u32 b, u32 c) {
  const K3D_geometric_tt_IT_ t{{static_cast<u16>(a), static_cast<u16>(b), static_cast<u16>(c)}, {0, 0, 0}};
  mesh.SetTriangle(0, i, &t);
}

// Light point i = (i, i); the normals are the vertex normals.
void Finish(K3D_geometric& mesh, u32 derived) {
  mesh.SynchroniseITindex();
  mesh.ComputeVertexNormals(mesh.mo_Normals.data(), nullptr);
  if (derived) mesh.ComputeThings(1, 0);
}

}  // namespace k3dprim

u32 K3D_geometric::b_CreateBox(f32 size) {
  if (!k3dprim::b_Start(*this, 8, 12)) return 0;
  const f32 h = size / 2.0f;
  // Bit 0 of k picks the x side, bit 2 the y side and bit 1 the z side. With size 2, point 5
  // (binary 101) is (1, 1, -1). The triangle table depends on this numbering.
  for (u32 k = 0; k < 8; ++k)
    SetPoint(k, -h + size * static_cast<f32>(k & 1), -h + size * static_cast<f32>((k >> 2) & 1),
             -h + size * static_cast<f32>((k >> 1) & 1));
  // Two rows make one face, in the order -y, +y, -z, +x, +z, -x. The cross product of the first
  // two edges points out of the box, so swapping two corners of a row would turn that triangle
  // inward.
  static constexpr u8 kTriangles[12][3] = {{0, 3, 2}, {3, 0, 1}, {4, 7, 5}, {7, 4, 6}, {0, 5, 1}, {5, 0, 4},
                                           {1, 7, 3}, {7, 1, 5}, {3, 6, 2}, {6, 3, 7}, {2, 4, 0}, {4, 2, 6}};
  for (u32 i = 0; i < 12; ++i) k3dprim::SetTri(*this, i, kTriangles[i][0], kTriangles[i][1], kTriangles[i][2]);
  k3dprim::Finish(*this, 0);
  return 1;
}

u32 K3D_geometric::b_CreateSphere(u32 rings, u32 segments, f32 radius) {
  // rings counts both poles, so 3 leaves a single inner ring. The test also keeps rings - 2 from
  // wrapping.
  if (rings < 3 || segments < 1) return 0;
  const u32 n = segments, m = rings - 2;
  // The product is taken in 64 bits so that huge arguments cannot wrap past the limit test below.
  const u64 points = static_cast<u64>(n) * m + 2;
  if (points > 0xFFFF) return 0;
  const u32 south = n * m + 1;
  // Each pole cap has n triangles and each of the m - 1 bands has 2n, which adds up to 2nm. For 4
  // rings and 8 segments that is 18 points and 32 triangles.
  if (!k3dprim::b_Start(*this, static_cast<u32>(points), 2 * n * m)) return 0;
  SetPoint(0, 0.0f, 0.0f, radius);
  SetPoint(south, 0.0f, 0.0f, -radius);
  for (u32 k = 1; k <= m; ++k) {
    const f32 polar = static_cast<f32>(k) * kPrimPi / static_cast<f32>(rings - 1);
    const f32 z = radius * std::cos(polar), rho = radius * std::sin(polar);
    for (u32 s = 0; s < n; ++s) {
      const f32 azimuth = static_cast<f32>(s) * 2.0f * kPrimPi / static_cast<f32>(n);
      SetPoint(1 + (k - 1) * n + s, rho * std::cos(azimuth), rho * std::sin(azimuth), z);
    }
  }
  // Point s of inner ring k (from 1), and the point before it on its ring.
  auto at = [n](u32 k, u32 s) { return 1 + (k - 1) * n + s; };
  // Point 0 of a ring wraps to its last point; s - 1 would underflow there.
  auto before = [n, at](u32 k, u32 s) { return at(k, s == 0 ? n - 1 : s - 1); };
  u32 t = 0;
  for (u32 s = 0; s < n; ++s) k3dprim::SetTri(*this, t++, 0, s == 0 ? n : s, s + 1);
  for (u32 i = 1; i < m; ++i) {
    for (u32 s = 0; s < n; ++s) {
      const u32 a = at(i, s), a1 = before(i, s), b = at(i + 1, s), b1 = before(i + 1, s);
      // The quad between two rings is split along the diagonal from a to b1, and both halves face
      // outward.
      k3dprim::SetTri(*this, t++, a, a1, b1);
      k3dprim::SetTri(*this, t++, b1, b, a);
    }
  }
  const u32 last = at(m, 0);
  // The ring points come in the opposite order to the north cap, because this pole is seen from
  // below. With n = 8 and m = 2 the first triangle is (17, 9, 16).
  for (u32 s = 0; s < n; ++s) k3dprim::SetTri(*this, t++, south, last + s, s == 0 ? last + n - 1 : last + s - 1);
  k3dprim::Finish(*this, 1);
  return 1;
}

u32 K3D_geometric::b_CreateCone(u32 segments, f32 radius, f32 height, u32 capped) {
  // 0xFFFD rim points plus the apex and the cap centre make exactly the 0xFFFF points b_Start
  // allows.
  if (segments < 1 || segments > 0xFFFD) return 0;
  const u32 n = segments;
  if (!k3dprim::b_Start(*this, n + 1 + (capped ? 1 : 0), capped ? 2 * n : n)) return 0;
  SetPoint(0, 0.0f, 0.0f, 0.0f);
  for (u32 i = 1; i <= n; ++i) {
    const f32 angle = static_cast<f32>(i - 1) * 2.0f * kPrimPi / static_cast<f32>(n);
    SetPoint(i, radius * std::cos(angle), height, radius * std::sin(angle));
  }
  if (capped) SetPoint(n + 1, 0.0f, height, 0.0f);
  u32 t = 0;
  for (u32 j = 0; j < n; ++j) {
    // The modulo closes the rim: with 8 segments, j = 7 gives p = 8 and q = 1.
    const u32 p = j + 1, q = (j + 1) % n + 1;
    k3dprim::SetTri(*this, t++, 0, p, q);
    // The cap uses the rim edge in reverse so that it faces away from the apex. Side and cap
    // triangles alternate in the list.
    if (capped) k3dprim::SetTri(*this, t++, n + 1, q, p);
  }
  k3dprim::Finish(*this, 1);
  return 1;
}

// Returns the position after the block, or null when the data ends too early. For variants below
// 2, one selection of 3 members takes 4 + 4 + 4 + 64 + 12 = 88 bytes; for the others it takes 8.
const u8* K3D_geometric::LoadGrpSel(const u8* cursor, const u8* end, u32 variant) {
  auto u32At = [](const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
  };
  auto left = [&]() { return static_cast<u64>(end - cursor); };
  // The order matters: a cursor past the end would make the unsigned result of left() huge.
  if (cursor == nullptr || cursor > end || left() < 4) return nullptr;
  const u32 selections = u32At(cursor);
  cursor += 4;
  const bool entry = variant < 2;
  // Each selection takes at least its member count.
  if (static_cast<u64>(selections) * 4 > left()) return nullptr;
  for (u32 s = 0; s < selections; ++s) {
    if (entry) {
      if (left() < 4) return nullptr;
      cursor += 4;
    }
    if (left() < 4) return nullptr;
    const u32 members = u32At(cursor);
    cursor += 4;
    if (!entry) continue;
    // left() is tested against 64 first, since the unsigned subtraction would otherwise wrap.
    if (left() < 64 || static_cast<u64>(members) * 4 > left() - 64) return nullptr;
    cursor += 64 + static_cast<u64>(members) * 4;
  }
  return cursor;
}
