// The demo's textured cube: a mesh of half size 1 (four vertices per face,
// each face drawn with one texel of a 4 x 1 texture, opposite faces alike),
// its material (one BasicTex template, two-sided) and texture, and the
// visual modifier that shows them. The demo world places the object that
// carries the modifier in front of the default camera (+y).
#pragma once

#include <cstdint>
#include <string>

#include "bigfile/bigfile_writer.h"
#include "world/demo_mesh.h"

namespace wtool {

constexpr uint32_t kDemoCubeVisual = 0x2E000001;  // the visual modifier
constexpr uint32_t kDemoCubeMesh = 0x2E000002;
constexpr uint32_t kDemoCubeMaterial = 0x2E000003;
constexpr uint32_t kDemoCubeTexture = 0x2E000004;
constexpr uint32_t kDemoCubeTexData = 0x2E000005;
// The object carrying the visual modifier, and where it stands: left of and
// above the sight line, so that three faces show.
constexpr uint32_t kDemoCube = 0x2B000005;
constexpr float kDemoCubePosition[3] = {-1.2f, 8.0f, 1.1f};
// The texels in device order (0xAARRGGBB): faces along x, y and z, unused.
constexpr uint32_t kDemoCubeTexels[4] = {0xFFC02010, 0xFF20C040, 0xFF3050E0, 0xFFFFFFFF};

// A cube of half size `half` around the origin, four vertices per face,
// each face drawn with one texel of a 4 x 1 texture (faces along x, y and z
// in that order).
DemoMesh DemoCubeMesh(float half);

// Adds the mesh, material, texture, texture data and visual modifier; false
// with a reason when an entry cannot be added.
bool AddDemoCube(bfw::Writer& writer, std::string* error);

}  // namespace wtool
