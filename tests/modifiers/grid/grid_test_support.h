// The grid fixture: the world load fixture, grids made with the one-tile
// layout (or sized by hand) and freed with the fixture, the capacity filters
// emptied before and after each test.
#pragma once

#include <vector>

#include "modifiers/navigation/gri_grid.h"
#include "world/world_load_support.h"

namespace gridtest {

class GridTest : public worldtest::LoadTest {
 protected:
  void SetUp() override {
    worldtest::LoadTest::SetUp();
    GRI_ResetCapacityFilters();
  }
  void TearDown() override {
    for (GRI* g : mo_Grids) g->Destroy(1, 0);
    GRI_ResetCapacityFilters();
    worldtest::LoadTest::TearDown();
  }
  // A grid with the one-tile layout at the origin.
  GRI* Grid(MTH_tt_Vector3 origin = {0, 0, 0}) {
    GRI maker;
    auto* g = static_cast<GRI*>(maker.po_GetNewInstance(nullptr, nullptr));
    g->mst_StoredOrigin = origin;
    mo_Grids.push_back(g);
    return g;
  }
  // A grid of w x h tiles of `tile` cells whose window covers it all.
  GRI* Sized(u16 w, u16 h, u8 tile, MTH_tt_Vector3 origin = {0, 0, 0}) {
    GRI* g = Grid(origin);
    g->mu16_GridWidth = g->mu16_WindowWidth = w;
    g->mu16_GridHeight = g->mu16_WindowHeight = h;
    g->mu8_TileWidth = g->mu8_TileHeight = tile;
    g->mo_TileOffsets.assign(static_cast<size_t>(w) * h, GRI_kNoTile);
    g->mo_TileOverrides.assign(static_cast<size_t>(w) * h, {});
    const size_t cells = static_cast<size_t>(w) * tile * h * tile;
    g->mo_WindowCells.assign(cells, 0);
    g->mo_SearchCells.assign(cells, GRI_tt_SearchCell{});
    return g;
  }
  static MTH_tt_Vector3 Centre(i32 x, i32 y, f32 z = 0.0f) {
    return {static_cast<f32>(x) + 0.5f, static_cast<f32>(y) + 0.5f, z};
  }

  std::vector<GRI*> mo_Grids;
};

}  // namespace gridtest
