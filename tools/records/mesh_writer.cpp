/*
 * Serialises a MeshRecord in one forward pass into a flat byte vector, and supplies a small quad
 * as ready input. Nothing is aligned or patched afterwards, so the order of the appends is the
 * format. The version and mesh flags written near the start decide which later fields exist; the
 * variant does so too but is not stored, so a reader has to know it beforehand. Element,
 * colour-set and light-point counts come from the arrays, while point, normal and UV counts are
 * written as given and must be kept in step by the caller.
 */
#include "records/mesh_writer.h"

#include <cstring>

#include "records/record_writer.h"

namespace rec {

namespace {

void U16(std::vector<uint8_t>& out, uint16_t v) { AppendU16(out, v); }
void F32(std::vector<uint8_t>& out, float f) { AppendF32(out, f); }
void Floats(std::vector<uint8_t>& out, const std::vector<float>& values) {
  for (float f : values) F32(out, f);
}

}  // namespace

MeshRecord MeshRecord::Quad() {
  MeshRecord m;
  m.tag = 0x7A6;
  m.pointCount = 4;
  m.normalCount = 1;
  m.uvCount = 4;
  m.points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  m.normals = {0, 0, 1};
  m.lightPoints = {0, 0, 1, 0, 2, 0, 3, 0};
  m.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  MeshElement e;
  e.material = 3;
  e.triangles = {MeshTriangle{{0, 1, 2}, {0, 1, 2}}, MeshTriangle{{0, 2, 3}, {0, 2, 3}}};
  m.elements.push_back(e);
  MeshRLI rli;
  rli.name = std::string(32, 'n');
  rli.id = 9;
  rli.colours = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
  m.rli.push_back(rli);
  m.staticBufferWord = 5;
  m.gameMaterials = {{11u | 12u << 16, 21u | 22u << 16}};
  for (uint32_t t = 0; t < 5; ++t)
    m.vertexSources[t] = t == 2 ? std::vector<uint16_t>{0, 0, 0, 0} : std::vector<uint16_t>{0, 1, 2, 3};
  m.vertexComponents = 0x10;
  m.volumeKind = 0;
  m.volume[0] = m.volume[1] = m.volume[2] = 5;
  m.volume[3] = 2;
  m.batchKey = {0xA, 0xB};
  m.batchBytes[0] = 1;
  m.batchBytes[2] = 1;
  return m;
}

std::vector<uint8_t> WriteMesh(const MeshRecord& m) {
  std::vector<uint8_t> b;
  // Mesh flag 0x80 drops points, normals and both UV sets, but their counts and the light points
  // are still written.
  const bool arrays = (m.meshFlags & 0x80) == 0;
  const bool entry = m.variant < 2;
  AppendU32(b, 0xC0DEC0DE);
  AppendU32(b, m.version);
  AppendU32(b, m.pointCount);
  AppendU32(b, m.normalCount);
  const bool obsoleteCounts = m.version >= 31 && m.version <= 33;
  if (obsoleteCounts) {
    AppendU32(b, m.obsoleteA);
    AppendU32(b, m.obsoleteB);
  }
  AppendU32(b, static_cast<uint32_t>(m.lightPoints.size() / 2));
  AppendU32(b, m.uvCount);
  AppendU32(b, m.secondUVCount);
  AppendU32(b, static_cast<uint32_t>(m.elements.size()));
  AppendU32(b, static_cast<uint32_t>(m.rli.size()));
  AppendU32(b, m.meshFlags);
  if (m.version >= 37) AppendU32(b, m.tag);
  if (arrays) {
    Floats(b, m.points);
    Floats(b, m.normals);
  }
  // Each A takes 16 bytes and each B 12: A = 2 and B = 1 give 44 zeros. Other variants still store
  // both counts.
  if (obsoleteCounts && entry) b.insert(b.end(), 16 * m.obsoleteA + 12 * m.obsoleteB, 0);
  for (uint16_t v : m.lightPoints) U16(b, v);
  if (arrays) {
    Floats(b, m.uvs);
    Floats(b, m.secondUVs);
  }
  for (const MeshElement& e : m.elements) {
    U16(b, e.material);
    U16(b, e.secondMaterial);
    U16(b, e.flags);
    AppendU32(b, static_cast<uint32_t>(e.triangles.size()));
    for (const MeshTriangle& t : e.triangles) {
      for (uint16_t p : t.points) U16(b, p);
      for (uint16_t uv : t.uvs) U16(b, uv);
      if (entry) b.insert(b.end(), 24, 0);
    }
    // Before version 35 the element's own flag 0x08 is enough; mesh flag 0x4000 works in every
    // version. No length is stored, so faceNormals must match the triangle count.
    if ((m.version < 35 && (e.flags & 0x08)) || (m.meshFlags & 0x4000)) Floats(b, e.faceNormals);
    if (entry && (e.flags & 0x80)) b.insert(b.end(), e.triangles.size(), 0);
    if (e.flags & 0x20)
      for (uint16_t i : e.secondUVs) U16(b, i);
  }
  for (const MeshRLI& r : m.rli) {
    // The name field is a fixed 32 bytes: a shorter name is padded with zeros, a longer one is
    // cut, and one of exactly 32 has no terminator.
    char name[32] = {};
    std::memcpy(name, r.name.data(), r.name.size() < 32 ? r.name.size() : 32);
    if (m.variant != 3) b.insert(b.end(), name, name + 32);
    AppendU32(b, r.id);
    if (m.version >= 36) {
      AppendU32(b, r.perLightPoint);
      AppendU32(b, static_cast<uint32_t>(r.colours.size()));
    }
    for (uint32_t c : r.colours) AppendU32(b, c);
    if (entry) {
      AppendU32(b, 0);
      AppendU32(b, 0);
    }
  }
  b.insert(b.end(), m.modifierRecords.begin(), m.modifierRecords.end());
  AppendU32(b, 0xFFFFFFFF);  // modifier list end
  if (m.version < 34) {
    AppendU32(b, m.obsoleteBlockFlag);
    // In variants 0 and 1 the block is 4 + 12 + 384 = 400 bytes; in the others just 4.
    if (m.obsoleteBlockFlag != 0) b.insert(b.end(), entry ? 4 + 12 + 32 * 12 : 4, 0);
  }
  AppendU32(b, m.staticBufferWord);
  if (entry) F32(b, 0);
  AppendU32(b, m.gameMaterials.empty() ? 0 : 1);
  // Only a presence flag precedes these lists, not their number, so a non-empty gameMaterials
  // needs one list for each element.
  for (const std::vector<uint32_t>& ids : m.gameMaterials) {
    AppendU32(b, static_cast<uint32_t>(ids.size()));
    for (uint32_t id : ids) {
      U16(b, static_cast<uint16_t>(id));
      U16(b, static_cast<uint16_t>(id >> 16));
    }
  }
  AppendU32(b, m.vertexBuffer ? 1 : 0);
  if (m.vertexBuffer) AppendStaticVB(b, *m.vertexBuffer);
  AppendU32(b, m.indexBufferSet ? 1 : 0);
  if (m.indexBufferSet) AppendIndexBufferSet(b, *m.indexBufferSet);
  AppendU32(b, m.vertexFormatFlags);
  // Table 0 gives the only stored length; a table of another length would shift everything after
  // it.
  AppendU32(b, static_cast<uint32_t>(m.vertexSources[0].size()));
  if (!m.vertexSources[0].empty())
    for (uint32_t t = 0; t < (m.version >= 28 ? 5u : 3u); ++t)
      for (uint16_t v : m.vertexSources[t]) U16(b, v);
  AppendU32(b, m.vertexComponents);
  AppendU32(b, m.volumeKind);
  if (m.volumeKind <= 1) {
    AppendU32(b, 0);
    AppendU32(b, 0);
    AppendU32(b, 0);
    // A sphere takes 28 bytes after the kind (three zero words, four floats), a box 36; any other
    // kind takes none.
    for (int i = 0; i < (m.volumeKind == 0 ? 4 : 6); ++i) F32(b, m.volume[i]);
  }
  if (m.version >= 32) {
    U16(b, m.octreeNodes);
    b.insert(b.end(), m.octree.begin(), m.octree.end());
    if (m.version == 32 && m.octreeNodes == 0) b.insert(b.end(), 24, 0);  // obsolete octree box
  } else if (m.oldOctree.empty()) {
    AppendU32(b, 0);  // old octree: no node
  } else {
    // The old record begins with its own node count, so none is added here.
    b.insert(b.end(), m.oldOctree.begin(), m.oldOctree.end());
  }
  if (m.version >= 29) {
    AppendU32(b, static_cast<uint32_t>(m.batchKey.size()));
    for (uint32_t w : m.batchKey) AppendU32(b, w);
  } else {
    AppendU32(b, 0);  // obsolete batch word
  }
  b.insert(b.end(), m.batchBytes, m.batchBytes + 4);
  AppendU32(b, 0);  // group selections
  if (entry)
    for (int i = 0; i < 5; ++i) AppendU32(b, 0);
  return b;
}

}  // namespace rec
