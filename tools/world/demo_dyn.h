// The demo's falling ball: an object with a dynamics holding one sphere
// (radius kDemoBallRadius) starts above a floor plate, an object whose
// collision map is a flat square mesh. The ball falls onto the plate and
// rests there, kDemoBallRadius + 0.001 above it; the close-after-frames run
// prints where it stands. Neither is drawn (the demo's picture stays as it
// is).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"

namespace wtool {

constexpr uint32_t kDemoFloorPlate = 0x2B0000B0;  // objects
constexpr uint32_t kDemoBall = 0x2B0000B1;
constexpr uint32_t kDemoPlateMesh = 0x2E000100;  // entries
constexpr uint32_t kDemoPlateMap = 0x2E000101;
constexpr uint32_t kDemoBallDynamics = 0x2E000102;
// The plate's centre (its square lies in the plane z = its height) and
// half-side, the ball's start and radius.
constexpr float kDemoFloorPlatePosition[3] = {1.5f, 6.0f, -1.5f};
constexpr float kDemoFloorPlateHalf = 1.0f;
constexpr float kDemoBallStart[3] = {1.5f, 6.0f, 0.5f};
constexpr float kDemoBallRadius = 0.5f;

// Adds the plate (mesh and collision map) and the ball (dynamics), whose
// references go into the world's objects; false with a reason when an entry
// cannot be added.
bool AddDemoDyn(bfw::Writer& writer, std::string* error, std::vector<bfw::Ref>* objects);

}  // namespace wtool
