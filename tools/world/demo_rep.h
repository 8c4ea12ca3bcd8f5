// The demo's replicated cube: a yellow cube in the hall carrying a visual
// modifier, a replication modifier (record version 8: position, action and
// sight replication, approval 1, a push every apply, no sector) and, when
// the demo's script package has it, the script instance that drives it.
// The script turns the cube a little about z every frame and moves it
// forward along its sight, so that it goes round a circle of radius about
// kDemoRepRadius about kDemoRepCentre, counter-clockwise seen from above; in a session only the cube's master
// moves it, and the other stations show it where replication puts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoRepCube = 0x2B0000E0;     // the object
constexpr uint32_t kDemoRepCubeKeys = 0x2E000880;  // its five mesh entries
constexpr uint32_t kDemoRepRecord = 0x2E000888;    // its replication modifier
// The script instance the demo's package gives the cube (demo/script.txt).
constexpr uint32_t kDemoRepScriptInstance = 0x2C000012;
// Where the cube starts (heading +y), the centre of its circle (on its
// left) and the radius; the cube's half size and texels (faces along x, y
// and z, unused).
constexpr float kDemoRepStart[3] = {3.0f, 10.0f, -1.2f};
constexpr float kDemoRepCentre[3] = {0.0f, 10.0f, -1.2f};
constexpr float kDemoRepRadius = 3.0f;
constexpr float kDemoRepHalf = 0.4f;
constexpr uint32_t kDemoRepTexels[4] = {0xFFF0D020, 0xFFC8A018, 0xFFFFE870, 0xFFF0D020};

// Adds the cube's entries, with the script instance of that key among its
// modifiers when the key is not 0; its reference joins `objects`. False
// with a reason when an entry cannot be added.
bool AddDemoRep(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects, uint32_t scriptInstance);

}  // namespace wtool
