// libFuzzer target: ".gri" grid records. A loaded grid is reinitialised,
// its window moved to the corners and back (re-encoding and expanding its
// tiles), searched across at each stop and let go.

#include "fuzz/engine_fuzz_env.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/navigation/gri_grid.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return enginefuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &GRI::p_Callback_LoadGRI, [](void* p) {
    auto* grid = static_cast<GRI*>(p);
    grid->AfterLoading();
    grid->Reinit();
    const i32 w = grid->mu16_GridWidth * grid->mu8_TileWidth, h = grid->mu16_GridHeight * grid->mu8_TileHeight;
    const i32 corners[5][2] = {{w - 1, h - 1}, {0, h - 1}, {w - 1, 0}, {w / 2, h / 2}, {0, 0}};
    for (const auto& c : corners) {
      grid->CenterOn(c[0], c[1]);
      const MTH_tt_Vector3 from = grid->st_CellCentre(0, 0);
      const MTH_tt_Vector3 to = grid->st_CellCentre(grid->i32_RowCells() - 1, grid->i32_Rows() - 1);
      MTH_tt_Vector3 way[16];
      GRI::u32_ShortWay(nullptr, grid, grid, &from, &to, way, 1, 0, 1e9f, 64, 16, 0.4f, 1);
    }
    grid->Destroy(1, 0);
  });
  GRI_ResetCapacityFilters();
  return 0;
}
