// The demo's grid walker: a low crate on the hall floor left of the sight
// line, a world-level grid over that part of the floor whose cells under the
// crate are static (value 0x87: mark 7, blocked by the default capacity
// filters), and a small cube of its own colour that the script instance
// kDemoWalkerScript (demo/script.txt) walks back and forth between the two
// ends on either side of the crate: every frame it asks GRID_ShortWay_C for
// a way (radius kDemoWalkerRadius) to its goal, shortens it with
// GRID_SmoothWay_C and steps toward the point that keeps; in the goal's cell
// it stands on the goal and turns to the other end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoCrate = 0x2B0000F0;
constexpr uint32_t kDemoCrateKeys = 0x2E0008A0;   // its five mesh entries
constexpr uint32_t kDemoWalker = 0x2B0000F1;
constexpr uint32_t kDemoWalkerKeys = 0x2E0008A8;  // its five mesh entries
constexpr uint32_t kDemoFloorGrid = 0x2E0008B0;   // the ".gri" record
// The script instance the demo's package gives the walker.
constexpr uint32_t kDemoWalkerScript = 0x2C000022;
constexpr float kDemoCratePosition[3] = {-4.5f, 12.5f, -1.7f};
constexpr float kDemoCrateHalf = 0.3f;
constexpr uint32_t kDemoCrateTexel = 0xFF8A6A3A;
constexpr float kDemoWalkerHalf = 0.15f;
constexpr float kDemoWalkerRadius = 0.2f;
constexpr uint32_t kDemoWalkerTexel = 0xFF20E0E0;
// The grid: one tile of 25 x 25 cells of 0.25 from its origin, at the
// walker's height (its centre 0.15 above the floor at -2).
constexpr float kDemoGridOrigin[3] = {-6.0f, 10.0f, -1.85f};
constexpr float kDemoGridCellSize = 0.25f;
// The ends: cell centres on either side of the crate; the walker starts on
// the first.
constexpr float kDemoWalkerEnds[2][3] = {{-5.375f, 12.625f, -1.85f}, {-3.625f, 12.625f, -1.85f}};

// Adds the crate and the walker (with the script instance when `writer`
// already holds it) to `objects` and the grid to `worldModifiers` (a
// reference for the world-modifier list). False with a reason when an entry
// cannot be added.
bool AddDemoGrid(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects,
                 std::vector<bfw::Ref>* worldModifiers);

}  // namespace wtool
