// A textured mesh of the demo: the mesh chunk (positions with half-float
// texture coordinates, one element), a one-template BasicTex material
// (two-sided), its texture and texture data (one level, 0xAARRGGBB texels)
// and the visual modifier that shows them. The mesh's volume is the oriented
// box around its points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "world/vis_writer.h"

namespace wtool {

struct DemoMesh {
  std::vector<float> points;       // 3 per vertex, in the object's space
  std::vector<float> uvs;          // 2 per vertex, each in [0, 1]
  std::vector<uint16_t> indices;   // 3 per triangle
  uint32_t u32_TriangleCount() const { return static_cast<uint32_t>(indices.size() / 3); }
};

struct DemoTexture {
  uint16_t width = 1;
  uint16_t height = 1;
  std::vector<uint32_t> texels;  // width x height, row by row
};

// The keys of the five entries; `name` prefixes their file names.
struct DemoMeshKeys {
  uint32_t visual = 0;
  uint32_t mesh = 0;
  uint32_t material = 0;
  uint32_t texture = 0;
  uint32_t texData = 0;
};

// A square of half-side `half` facing +z (two triangles wound
// counter-clockwise seen from above) in its object's space, its texture
// coordinates over [0, 1].
DemoMesh DemoSquareMesh(float half);

// An object entry at `at` (flags kDemoObjectControl) carrying one modifier
// of that key and engine type; its reference joins `objects`. False with a
// reason when the entry cannot be added.
bool AddDemoObject(bfw::Writer& writer, std::string* error, const std::string& name, uint32_t key, const float* at,
                   uint32_t modifierKey, uint32_t modifierType, std::vector<bfw::Ref>* objects);
// The same with its modifiers in that order.
bool AddDemoObject(bfw::Writer& writer, std::string* error, const std::string& name, uint32_t key, const float* at,
                   const std::vector<bfw::Ref>& modifiers, std::vector<bfw::Ref>* objects);

// The mesh entry alone (loaded as a visual): kind 1 (mesh), load flags, a
// box of three vectors and its word, then the mesh chunk with its device
// data (main stream of position and half-float texture coordinates, 16
// bytes a vertex).
std::vector<uint8_t> DemoMeshEntry(const DemoMesh& mesh);

// Adds the five entries; false with a reason when one cannot be added (or
// the mesh has more than 65536 vertices or 65535 indices: one element).
// `vis`: the visual modifier's values (its visual and material keys are
// set here); null: the defaults. `material`: the material entry's bytes;
// null: one two-sided BasicTex template on the texture.
bool AddDemoMesh(bfw::Writer& writer, std::string* error, const std::string& name, const DemoMeshKeys& keys,
                 const DemoMesh& mesh, const DemoTexture& texture, const VisValues* vis = nullptr,
                 const std::vector<uint8_t>* material = nullptr);

}  // namespace wtool
