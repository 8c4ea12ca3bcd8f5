// Writer of mesh chunks, versions 27 to 37, as a bigfile entry (variant 1)
// or a pre-built load stream (variants 2 and 3, which leave out the fields
// the reader skips for them): the
// header counts, mesh flags and tag word; points, normals, light points, UV
// sets (unless mesh flag 0x80); elements with their triangles (36 bytes
// each, the dropped 24 zero), face normals (mesh flag 0x4000) and second-UV
// triples (element flag 0x20); per-light-point or per-point colour sets;
// the modifier records given (raw) and the list end; game materials; the
// static vertex buffer and the index-buffer set through the vertex/index
// writers; the vertex source tables (three before version 28); the bounding
// volume (sphere or oriented box); the octree (a node count and the record
// given, from version 32; an old octree record before); the batch key and
// bytes (the old batch word and flag before version 29); no group
// selections; the trailer. The obsolete blocks of the older versions are
// written as zeros of the counts given.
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
  uint32_t version = 37;  // 27 to 37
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
  uint8_t batchBytes[4] = {};  // batch flag (the old batch flag before 29), first, count, draw element
  // Obsolete counts A and B (versions 31 to 33; their blocks, in the entry
  // only, are written as zeros) and the obsolete block flag (before 34).
  uint32_t obsoleteA = 0, obsoleteB = 0, obsoleteBlockFlag = 0;
  // The geometry-modifier records before the list end, as they are stored.
  std::vector<uint8_t> modifierRecords;
  // From version 32: the octree node count and its record as it is stored
  // (empty with count 0; version 32 then writes the obsolete box). Before
  // 32: the old octree record as it is stored (empty: node count 0).
  uint16_t octreeNodes = 0;
  std::vector<uint8_t> octree;
  std::vector<uint8_t> oldOctree;

  // A unit quad: 4 points, 1 normal, 4 light points, 4 UVs, one element of
  // material 3 with two triangles, a per-point colour set, game materials,
  // five vertex source tables, a sphere and a two-word batch key.
  static MeshRecord Quad();
};

std::vector<uint8_t> WriteMesh(const MeshRecord& mesh);

}  // namespace rec
