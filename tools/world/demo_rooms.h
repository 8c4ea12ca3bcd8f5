// The demo's three rooms, one sector each (the far room a grid), joined by two open portals: the
// hall around the views' camera (at the origin, looking along +y), a
// corridor behind a doorway in the hall's far wall, and a wide room behind
// the corridor's far end. A room's inner shell (floor, ceiling and walls cut
// into square cells, the doorways left open) is drawn by two objects at the
// room's centre, each carrying a visual modifier with a two-colour checker
// texture of the room's: one for the floor and ceiling, one for the walls
// (a mesh element holds at most 65535 indices).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "world/demo_mesh.h"
#include "world/world_writers.h"

namespace wtool {

struct DemoRoom {
  uint32_t sector;   // its sector number
  float min[3];      // the room's box (its sector's volume)
  float max[3];
  float cell;        // the side of the shell's square cells
  uint32_t dark;     // the checker's texels (0xAARRGGBB)
  uint32_t light;
};

// The hall is reddish, the corridor greenish, the far room bluish: a pixel
// tells which room it shows by its strongest channel.
constexpr DemoRoom kDemoRooms[3] = {
    {1, {-6.0f, -2.0f, -2.0f}, {6.0f, 14.0f, 4.0f}, 0.25f, 0xFF803020, 0xFFC06040},
    {2, {-1.5f, 14.0f, -2.0f}, {1.5f, 30.0f, 1.5f}, 0.25f, 0xFF307030, 0xFF50B060},
    {3, {-8.0f, 30.0f, -2.0f}, {8.0f, 50.0f, 6.0f}, 0.5f, 0xFF303080, 0xFF5060C0},
};
// The doorways: x within +-kDemoDoorHalfWidth, z from kDemoDoorBottom to
// kDemoDoorTop, in the planes y = kDemoDoorY[i]; portal i joins room i
// (sector A) and room i + 1 (sector B).
constexpr float kDemoDoorHalfWidth = 1.5f;
constexpr float kDemoDoorBottom = -2.0f;
constexpr float kDemoDoorTop = 1.5f;
constexpr float kDemoDoorY[2] = {14.0f, 30.0f};
// The far room is a grid sector of square cells of this side (not snapped);
// the others are simple sectors.
constexpr uint32_t kDemoGridRoom = 2;
constexpr float kDemoGridCell = 4.0f;
// The rooms' objects (floor and ceiling, walls) and the first key of their
// entries (five an object).
constexpr uint32_t kDemoRoomObjects[3][2] = {{0x2B000010, 0x2B000011}, {0x2B000012, 0x2B000013},
                                             {0x2B000014, 0x2B000015}};
constexpr uint32_t kDemoRoomKeyBase = 0x2E000010;
// A grey wall standing in the far room, facing the camera right of the
// sight line (the far wall's centre still shows past its left edge): its
// object carries a visual modifier and an occluder modifier whose outline
// is the wall's rectangle, so the far room's grid sector holds one fast
// occluder. The wall's centre, half width and half height (it lies in the
// plane y = its centre's), its five mesh entries and its occluder entry.
constexpr uint32_t kDemoWall = 0x2B000016;
constexpr float kDemoWallPosition[3] = {2.0f, 34.0f, -0.5f};
constexpr float kDemoWallHalfWidth = 1.5f;
constexpr float kDemoWallHalfHeight = 1.5f;
constexpr uint32_t kDemoWallKeys = 0x2E00002E;
constexpr uint32_t kDemoWallOccluder = 0x2E000033;
constexpr uint32_t kDemoWallTexel = 0xFF808080;

// Part 0 (floor and ceiling) or 1 (walls) of room i's shell, in its
// object's space (the room's centre at the origin).
DemoMesh DemoRoomMesh(uint32_t room, uint32_t part);

// The wall's rectangle in its object's space, counter-clockwise seen from
// the camera.
DemoMesh DemoWallMesh();

// Adds the rooms' entries and objects (the wall's too); appends the objects' references to
// `objects` and the sectors and portals to `secto`. False with a reason when
// an entry cannot be added.
bool AddDemoRooms(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects, SectoValues* secto);

}  // namespace wtool
