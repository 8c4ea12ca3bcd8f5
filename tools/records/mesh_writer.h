// Writer of mesh chunks, versions 32 to 37, as a bigfile entry (variant 1)
// or a pre-built load stream (variants 2 and 3, which leave out the fields
// the reader skips for them): the
// header counts, mesh flags and tag word; points, normals, light points, UV
// sets (unless mesh flag 0x80); elements with their triangles (36 bytes
// each, the dropped 24 zero), face normals (mesh flag 0x4000) and second-UV
// triples (element flag 0x20); per-light-point or per-point colour sets;
// the empty modifier list; game materials; the static vertex buffer and the
// index-buffer set through the vertex/index writers; the vertex source
// tables; the bounding volume (sphere or oriented box); octree count 0; the
// batch key and bytes; no group selections; the trailer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/vbib_writer.h"

namespace rec {

struct MeshTriangle {
  uint16_t points[3] = {};
  uint16_t uvs[3] = {};
};

struct MeshElement {
  uint16_t material = 0;
  uint16_t secondMaterial = 0xFFFF;
  uint16_t flags = 0;
  std::vector<MeshTriangle> triangles;
  std::vector<float> faceNormals;   // 3 per triangle, written with mesh flag 0x4000
  std::vector<uint16_t> secondUVs;  // 3 per triangle, written with element flag 0x20
};

struct MeshRLI {
  std::string name;  // up to 32 bytes
  uint32_t id = 0;
  uint32_t perLightPoint = 0;
  std::vector<uint32_t> colours;
};

struct MeshRecord {
  uint32_t version = 37;  // 32 to 37
  uint32_t variant = 1;
  uint32_t meshFlags = 0;
  uint32_t tag = 0;
  uint32_t pointCount = 0, normalCount = 0, uvCount = 0, secondUVCount = 0;  // counts (arrays give them when
                                                                             // the flags store arrays)
  std::vector<float> points;     // 3 per point
  std::vector<float> normals;    // 3 per normal
  std::vector<uint16_t> lightPoints;  // point, normal pairs
  std::vector<float> uvs;        // 2 per UV
  std::vector<float> secondUVs;  // 2 per UV
  std::vector<MeshElement> elements;
  std::vector<MeshRLI> rli;
  uint32_t staticBufferWord = 0;
  std::vector<std::vector<uint32_t>> gameMaterials;  // per element, one (first | second << 16) per triangle
  std::optional<StaticVBRecord> vertexBuffer;
  std::optional<IndexBufferSetRecord> indexBufferSet;
  uint32_t vertexFormatFlags = 0;
  std::vector<uint16_t> vertexSources[5];  // all of one length
  uint32_t vertexComponents = 0;
  uint32_t volumeKind = 0xFFFFFFFF;  // 0 sphere, 1 oriented box, other none
  float volume[6] = {};              // centre, then radius or half size
  std::vector<uint32_t> batchKey;
  uint8_t batchBytes[4] = {};  // batch flag, first, count, draw element

  // A unit quad: 4 points, 1 normal, 4 light points, 4 UVs, one element of
  // material 3 with two triangles, a per-point colour set, game materials,
  // five vertex source tables, a sphere and a two-word batch key.
  static MeshRecord Quad();
};

std::vector<uint8_t> WriteMesh(const MeshRecord& mesh);

}  // namespace rec
