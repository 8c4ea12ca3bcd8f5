// The navigation block of a collision map's record, written from a map's
// navigation data in memory for a data version from 4 to 24 (what that
// version does not store is left out, what it stores but no longer reads
// is written empty), and collision meshes made from a grid for navigation
// fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "modifiers/collision/cob_collision.h"
#include "records/record_writer.h"

namespace coltool {

// The block as the map holds it: navigation word (16 on), layers with the
// quadtree (a layer count of 0 without layers), reserved word (18 on),
// zones (14 on) and routing rows (24 on).
void WriteNavBlock(rec::Writer& w, const COB& map, uint16_t version);

// A grid of nx x ny square cells of `cell` metres from the origin, two
// triangles per cell (element 0, triangle 2i below the cell's diagonal and
// 2i + 1 above it for cell i = y * nx + x). Cells in a hole are left out
// (a hole across the grid makes two islands); cells in a raised block are
// lifted by `raise` on points of their own; the ground rises by `slope`
// metres per metre of x. Each triangle gets its first game-material id
// (ground material) and second id (zone number) from the functions.
struct NavGrid {
  struct Rect {
    uint32_t x0, y0, x1, y1;  // cells [x0, x1) x [y0, y1)
    bool Has(uint32_t x, uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  };
  uint32_t nx = 4, ny = 4;
  float cell = 1.0f;
  std::vector<Rect> holes;
  std::vector<Rect> raised;
  float raise = 1.0f;
  float slope = 0.0f;
  std::function<uint16_t(uint32_t x, uint32_t y, uint32_t half)> material;  // null: 0
  std::function<uint16_t(uint32_t x, uint32_t y, uint32_t half)> zone;      // null: 0
};
// The mesh with face normals, game materials and proximity tables.
K3D_geometric* NewNavGridMesh(const NavGrid& grid);

// Gives a map with a mesh (of at least one triangle) sample navigation
// data: one layer over the mesh's elements with a square wall (vertices at
// 0.5 m and 1.5 m), a node at each corner with two-point silhouettes, two
// links over triangle 0, the quadtree built and the nodes entered in it,
// two zones and a routing table of the mesh's triangles (at most 300).
void FillNavSample(COB* map);

}  // namespace coltool
