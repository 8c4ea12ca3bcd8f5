/*
 * Generates the cube's mesh face by face and hands it, with a four-texel texture, to AddDemoMesh.
 */
#include "world/demo_cube.h"

#include <iterator>

#include "world/demo_mesh.h"

namespace wtool {

DemoMesh DemoCubeMesh(float half) {
  DemoMesh m;
  for (uint32_t axis = 0; axis < 3; ++axis)
    for (const float sign : {-1.0f, 1.0f}) {
      const uint32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
      const auto base = static_cast<uint16_t>(m.points.size() / 3);
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      // The texel's centre: 0.125, 0.375 and 0.625 for x, y and z, away from the borders between
      // colours.
      const float texU = (static_cast<float>(axis) + 0.5f) / 4.0f;
      for (const auto& c : corners) {
        float p[3];
        p[axis] = sign * half;
        p[u] = c[0] * half;
        p[v] = c[1] * half;
        m.points.insert(m.points.end(), {p[0], p[1], p[2]});
        m.uvs.insert(m.uvs.end(), {texU, 0.5f});
      }
      // Gives the triangles 0 1 2 and 0 2 3 of the face. The corner order is the same for both
      // signs, so opposite faces wind opposite ways seen from outside; the two-sided material lets
      // both show.
      for (const uint16_t a : {0, 1})
        m.indices.insert(m.indices.end(), {base, static_cast<uint16_t>(base + a + 1), static_cast<uint16_t>(base + a + 2)});
    }
  return m;
}

bool AddDemoCube(bfw::Writer& writer, std::string* error) {
  DemoTexture texture;
  texture.width = 4;
  texture.height = 1;
  texture.texels.assign(std::begin(kDemoCubeTexels), std::end(kDemoCubeTexels));
  const DemoMeshKeys keys{kDemoCubeVisual, kDemoCubeMesh, kDemoCubeMaterial, kDemoCubeTexture, kDemoCubeTexData};
  return AddDemoMesh(writer, error, "cube", keys, DemoCubeMesh(1.0f), texture);
}

}  // namespace wtool
