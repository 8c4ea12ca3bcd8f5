#include "world/demo_cube.h"

#include <cstring>
#include <vector>

#include "records/material_writer.h"
#include "records/mesh_writer.h"
#include "records/texture_writer.h"
#include "world/vis_writer.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

// A half float of a multiple of 1/8 in [0, 1].
uint16_t Half(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  if ((bits & 0x7FFFFFFFu) == 0) return static_cast<uint16_t>(bits >> 16);
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
  return static_cast<uint16_t>(static_cast<uint32_t>(exponent) << 10 | ((bits >> 13) & 0x3FFu));
}

void Append(std::vector<uint8_t>& out, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

// The cube's mesh chunk with its device data: main stream of position and
// half-float texture coordinates (16 bytes a vertex), one element.
std::vector<uint8_t> CubeMesh() {
  rec::MeshRecord m;
  rec::MeshElement element;
  rec::IndexBufferRecord indices;
  std::vector<uint8_t> vertices;
  for (uint32_t axis = 0; axis < 3; ++axis)
    for (const float sign : {-1.0f, 1.0f}) {
      const uint32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
      const uint16_t base = static_cast<uint16_t>(m.points.size() / 3);
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      const float texU = (static_cast<float>(axis) + 0.5f) / 4.0f;
      for (const auto& c : corners) {
        float p[3];
        p[axis] = sign;
        p[u] = c[0];
        p[v] = c[1];
        m.points.insert(m.points.end(), {p[0], p[1], p[2]});
        m.uvs.insert(m.uvs.end(), {texU, 0.5f});
        const uint16_t half[2] = {Half(texU), Half(0.5f)};
        Append(vertices, p, 12);
        Append(vertices, half, 4);
      }
      for (const uint16_t a : {0, 1}) {
        rec::MeshTriangle t;
        const uint16_t corner[3] = {0, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 2)};
        for (uint32_t k = 0; k < 3; ++k) t.points[k] = t.uvs[k] = static_cast<uint16_t>(base + corner[k]);
        element.triangles.push_back(t);
        for (uint32_t k = 0; k < 3; ++k) indices.indices.push_back(t.points[k]);
      }
    }
  m.pointCount = m.uvCount = static_cast<uint32_t>(m.points.size() / 3);
  m.elements.push_back(element);
  m.vertexBuffer = rec::StaticVBRecord{};
  m.vertexBuffer->data = vertices;
  indices.vertexCount = m.pointCount;
  rec::IndexBufferSetRecord set;
  rec::IndexSetElement e;
  e.indexCount = static_cast<uint32_t>(indices.indices.size());
  e.elementWord = 0;
  set.elements.push_back(e);
  set.buffers.push_back(indices);
  m.indexBufferSet = set;
  m.volumeKind = 1;  // oriented box: centre, half size
  m.volume[3] = m.volume[4] = m.volume[5] = 1.0f;
  // The visual entry around the chunk: kind 1 (mesh), load flags, a box of
  // three vectors and its word.
  rec::Writer w;
  w.U32(1).U16(0);
  for (int i = 0; i < 10; ++i) w.U32(0);
  w.Bytes(rec::WriteMesh(m));
  return w.take();
}

}  // namespace

bool AddDemoCube(bfw::Writer& writer, std::string* error) {
  rec::TextureRecord texture;
  texture.width = 4;
  texture.height = 1;
  texture.maxLevels = 1;
  texture.dataKey = kDemoCubeTexData;
  rec::TexDataRecord data;
  rec::TexDataLevel level;
  level.width = 4;
  level.height = 1;
  for (uint32_t texel : kDemoCubeTexels) Append(level.bytes, &texel, 4);
  data.levels.push_back(level);
  rec::MaterialRecord material;
  rec::MaterialSub sub;
  sub.flags = 0x80;  // two-sided: the depth test alone hides the far faces
  sub.templates.push_back({"K3D_material_BasicTex", 0, kDemoCubeTexture, 0xFFFFFFFF});
  material.subs.push_back(sub);
  rec::Writer mat;
  rec::WriteMaterial(mat, material);
  VisValues vis;
  vis.visualKey = kDemoCubeMesh;
  vis.materialKey = kDemoCubeMaterial;
  rec::Writer vii;
  WriteVis(vii, vis);
  return writer.Add(MakeEntry("cube.tex", kDemoCubeTexture, rec::WriteTexture(texture)), error) &&
         writer.Add(MakeEntry("cube.texdata", kDemoCubeTexData, rec::WriteTexData(data)), error) &&
         writer.Add(MakeEntry("cube.mat", kDemoCubeMaterial, mat.take()), error) &&
         writer.Add(MakeEntry("cube.gro", kDemoCubeMesh, CubeMesh()), error) &&
         writer.Add(MakeEntry("cube.vii", kDemoCubeVisual, vii.take()), error);
}

}  // namespace wtool
