// The demo project's world: a world list naming one world whose three
// objects hang in a hierarchy (root, child, grandchild). The root may carry
// one modifier (the demo's script instance). With its visuals, the world is
// cut into the three rooms of world/demo_rooms.h (three sectors, two
// portals, a wall with an occluder in the far room) with the textured cube
// in the first, and the camera object that view 0 follows along its path
// (world/demo_camera.h). `make run` packs it with the
// demo folder (demobf) and starts the engine on the list.
#pragma once

#include <cstdint>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoWorldList = 0x2A000001;
constexpr uint32_t kDemoWorld = 0x2A000002;
// The objects, fathers before children.
constexpr uint32_t kDemoObjects[3] = {0x2B000001, 0x2B000002, 0x2B000003};
// Stored control word of the objects: apply and render enabled, applied
// whatever the active sectors.
constexpr uint32_t kDemoObjectControl = 0x20014;
// The script instance the demo's script package gives the root.
constexpr uint32_t kDemoScriptInstance = 0x2C000003;
// A fourth object outside the hierarchy, present when it carries a modifier
// (the demo's events modifier).
constexpr uint32_t kDemoMover = 0x2B000004;

// The world-modifier list: the world-level modifiers of the demo objects
// (the grid walker's grid, world/demo_grid.h), present when there are any.
constexpr uint32_t kDemoWorldModifiers = 0x2A000003;

// Adds the list, the world and its objects, the root with the modifier of
// that key and engine type when the key is not 0, the mover with its
// modifier when that key is not 0, and with `visuals` the rooms and their
// sectors (world/demo_rooms.h), the cube (world/demo_cube.h) with its
// visual modifier and the other demo objects, among them the replicated
// cube (world/demo_rep.h) with the script instance `repScript` when that
// key is not 0; false with a reason when an entry cannot be added.
bool AddDemoWorld(bfw::Writer& writer, std::string* error, uint32_t rootModifierKey = 0,
                  uint32_t rootModifierType = 0, uint32_t moverModifierKey = 0, uint32_t moverModifierType = 0,
                  bool visuals = false, uint32_t repScript = 0);

}  // namespace wtool
