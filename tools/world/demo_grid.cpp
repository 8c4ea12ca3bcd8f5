/*
 * Adds the grid, the crate and the walker to the demo. AddDemoGrid marks the crate's cells from
 * the same constants that place the crate, so the obstacle in the grid follows the drawn one. The
 * grid goes to the world's modifiers, while both boxes go through AddDemoBox into the world's
 * objects.
 */
#include "world/demo_grid.h"

#include <cmath>

#include "navigation/gri_writer.h"
#include "world/demo_cube.h"
#include "world/demo_mesh.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

constexpr uint32_t kScriptType = 0, kVisualType = 3, kGridType = 44;

bool AddDemoBox(bfw::Writer& writer, std::string* error, const std::string& name, uint32_t firstKey, float half,
                uint32_t texel, const float* at, uint32_t objectKey, uint32_t script, std::vector<bfw::Ref>* objects) {
  DemoTexture texture;
  texture.texels = {texel};
  // Takes five consecutive keys from firstKey on, so the ranges of two boxes must not overlap.
  const DemoMeshKeys keys{firstKey, firstKey + 1, firstKey + 2, firstKey + 3, firstKey + 4};
  std::vector<bfw::Ref> modifiers{{keys.visual, 0, kVisualType}};
  if (script != 0) modifiers.push_back({script, 0, kScriptType});
  return AddDemoMesh(writer, error, name, keys, DemoCubeMesh(half), texture) &&
         AddDemoObject(writer, error, name + ".gao", objectKey, at, modifiers, objects);
}

}  // namespace

bool AddDemoGrid(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects,
                 std::vector<bfw::Ref>* worldModifiers) {
  navtool::Grid grid;
  grid.origin = {kDemoGridOrigin[0], kDemoGridOrigin[1], kDemoGridOrigin[2]};
  grid.windowOriginX = kDemoGridOrigin[0];
  grid.windowOriginY = kDemoGridOrigin[1];
  grid.cellSize = kDemoGridCellSize;
  grid.Clear();
  // The cells the crate stands on.
  for (uint32_t y = 0; y < grid.Rows(); ++y)
    for (uint32_t x = 0; x < grid.RowCells(); ++x) {
      const float cx = kDemoGridOrigin[0] + (static_cast<float>(x) + 0.5f) * kDemoGridCellSize;
      const float cy = kDemoGridOrigin[1] + (static_cast<float>(y) + 0.5f) * kDemoGridCellSize;
      // A cell overlaps the crate when the centres are closer than both half sizes together, 0.3 +
      // 0.125 = 0.425 on each axis. That marks columns 4 to 7 and rows 8 to 11; the walker's ends
      // lie in row 10, columns 2 and 9, so the straight way is blocked.
      const float reach = kDemoCrateHalf + 0.5f * kDemoGridCellSize;
      if (std::fabs(cx - kDemoCratePosition[0]) < reach && std::fabs(cy - kDemoCratePosition[1]) < reach)
        grid.At(x, y) = 0x87;
    }
  bool scripted = false;
  // The script has to be in the writer before this call; otherwise the walker is added without it.
  for (const bfw::Entry& e : writer.entries()) scripted = scripted || e.key == kDemoWalkerScript;
  if (!writer.Add(MakeEntry("floor.gri", kDemoFloorGrid, navtool::GriBytes(grid)), error)) return false;
  worldModifiers->push_back({kDemoFloorGrid, 0, kGridType});
  return AddDemoBox(writer, error, "crate", kDemoCrateKeys, kDemoCrateHalf, kDemoCrateTexel, kDemoCratePosition,
                    kDemoCrate, 0, objects) &&
         AddDemoBox(writer, error, "walker", kDemoWalkerKeys, kDemoWalkerHalf, kDemoWalkerTexel, kDemoWalkerEnds[0],
                    kDemoWalker, scripted ? kDemoWalkerScript : 0, objects);
}

}  // namespace wtool
