/*
 * Turns a plain mesh, texture and set of keys into the entries of a drawable thing, and places
 * objects that carry modifiers. AddDemoMesh builds the texture, material and visual records, links
 * them by key and adds them along with the mesh from DemoMeshEntry. AddDemoObject then makes an
 * object that refers to such a visual, or to another modifier, and lists it for the world. Both
 * stop at the first entry that cannot be added and leave the earlier ones in the writer.
 */
#include "world/demo_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "records/material_writer.h"
#include "records/mesh_writer.h"
#include "records/texture_writer.h"
#include "world/demo_world.h"
#include "world/vis_writer.h"
#include "world/world_writers.h"

namespace wtool {

namespace {

// A half float of a value in [0, 1], rounded to the nearest (values below
// the smallest normal half become 0).
uint16_t Half(float value) {
  // Written as a negated test so that NaN also gives 0, as do zero and negative values.
  if (!(value > 6.1035156e-5f)) return 0;
  int exponent = 0;
  const float mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent, mantissa in [0.5, 1)
  uint32_t bits = static_cast<uint32_t>(std::lround(mantissa * 2048.0f));  // 11 significant bits
  // Rounding can carry into a twelfth bit: 0.99999 gives 2048, which becomes 1024 with the next
  // exponent, exactly 1.0 (0x3C00).
  if (bits == 2048) {
    bits = 1024;
    ++exponent;
  }
  // frexp's mantissa starts at 0.5 and a half's at 1, hence the -1; 15 is the half's bias. For
  // 0.375 the mantissa is 0.75 and the exponent -1, giving 13 and the result 0x3600.
  const uint32_t biased = static_cast<uint32_t>(exponent - 1 + 15);
  return static_cast<uint16_t>(biased << 10 | (bits & 0x3FFu));
}

// Copies the bytes as they lie in memory, so multi-byte values keep the host's byte order.
void Append(std::vector<uint8_t>& out, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

}  // namespace

// Stores the geometry twice, as points with triangles and as a vertex buffer with an index buffer.
// One index serves both position and texture coordinate, so the mesh needs two uv values for each
// point.
std::vector<uint8_t> DemoMeshEntry(const DemoMesh& mesh) {
  rec::MeshRecord m;
  rec::MeshElement element;
  rec::IndexBufferRecord indices;
  const size_t count = mesh.points.size() / 3;
  m.points = mesh.points;
  m.uvs = mesh.uvs;
  std::vector<uint8_t>& vertices = m.vertexBuffer.emplace().data;
  for (size_t v = 0; v < count; ++v) {
    const uint16_t half[2] = {Half(mesh.uvs[2 * v]), Half(mesh.uvs[2 * v + 1])};
    // A vertex takes 16 bytes: three floats, then two half floats.
    Append(vertices, &mesh.points[3 * v], 12);
    Append(vertices, half, 4);
  }
  // Adding 2 to t rather than subtracting it from the size keeps an empty index list from wrapping
  // around.
  for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    rec::MeshTriangle triangle;
    for (size_t k = 0; k < 3; ++k) triangle.points[k] = triangle.uvs[k] = mesh.indices[t + k];
    element.triangles.push_back(triangle);
  }
  indices.indices.assign(mesh.indices.begin(), mesh.indices.end());
  m.pointCount = m.uvCount = static_cast<uint32_t>(count);
  m.elements.push_back(element);
  indices.vertexCount = m.pointCount;
  rec::IndexBufferSetRecord set;
  rec::IndexSetElement e;
  e.indexCount = static_cast<uint32_t>(indices.indices.size());
  e.elementWord = 0;
  set.elements.push_back(e);
  set.buffers.push_back(indices);
  m.indexBufferSet = set;
  // Oriented box: centre, half size.
  float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
  for (size_t v = 0; v < count; ++v)
    for (size_t a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], mesh.points[3 * v + a]);
      high[a] = std::max(high[a], mesh.points[3 * v + a]);
    }
  m.volumeKind = 1;
  // Without points, low and high still hold their start values, so the volume is left as it was.
  // For the demo's plate the half sizes come out as 1, 1 and 0.
  for (size_t a = 0; a < 3 && count != 0; ++a) {
    m.volume[a] = (low[a] + high[a]) / 2.0f;
    m.volume[3 + a] = (high[a] - low[a]) / 2.0f;
  }
  rec::Writer w;
  w.U32(1).U16(0);
  for (int i = 0; i < 10; ++i) w.U32(0);
  w.Bytes(rec::WriteMesh(m));
  return w.take();
}

// Counter-clockwise seen from +z, both triangles sharing the diagonal from corner 0 to 2.
DemoMesh DemoSquareMesh(float half) {
  const float h = half;
  DemoMesh m;
  m.points = {-h, -h, 0, h, -h, 0, h, h, 0, -h, h, 0};
  m.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

bool AddDemoObject(bfw::Writer& writer, std::string* error, const std::string& name, uint32_t key, const float* at,
                   uint32_t modifierKey, uint32_t modifierType, std::vector<bfw::Ref>* objects) {
  return AddDemoObject(writer, error, name, key, at, {{modifierKey, 0, modifierType}}, objects);
}

bool AddDemoObject(bfw::Writer& writer, std::string* error, const std::string& name, uint32_t key, const float* at,
                   const std::vector<bfw::Ref>& modifiers, std::vector<bfw::Ref>* objects) {
  ObjectValues o;
  o.translation = {at[0], at[1], at[2]};
  o.control = kDemoObjectControl;
  // Derived from the same list that goes into the entry, so the count and the references cannot
  // disagree.
  o.modifierCount = static_cast<uint32_t>(modifiers.size());
  rec::Writer w;
  WriteObject(w, o);
  if (!writer.Add(MakeEntry(name, key, w.take(), modifiers), error)) return false;
  // Listed only once the entry is in, so the world never refers to an object that failed to be
  // added.
  objects->push_back({key, 0, 0});
  return true;
}

bool AddDemoMesh(bfw::Writer& writer, std::string* error, const std::string& name, const DemoMeshKeys& keys,
                 const DemoMesh& mesh, const DemoTexture& texture, const VisValues* visValues,
                 const std::vector<uint8_t>* materialEntry) {
  // Indices are 16 bits, and so is a mesh element's index count.
  if (mesh.points.size() / 3 > 0x10000 || mesh.indices.size() > 0xFFFF) {
    *error = name + ": more than 65536 vertices or 65535 indices";
    return false;
  }
  rec::TextureRecord record;
  record.width = texture.width;
  record.height = texture.height;
  // Matches the single level put into the texture data below.
  record.maxLevels = 1;
  record.dataKey = keys.texData;
  rec::TexDataRecord data;
  rec::TexDataLevel level;
  level.width = texture.width;
  level.height = texture.height;
  // Four bytes a texel, copied without a check against width x height, so the caller has to supply
  // that many.
  for (const uint32_t texel : texture.texels) Append(level.bytes, &texel, 4);
  data.levels.push_back(level);
  rec::MaterialRecord material;
  rec::MaterialSub sub;
  sub.flags = 0x80;  // two-sided: the depth test alone decides
  sub.templates.push_back({"K3D_material_BasicTex", 0, keys.texture, 0xFFFFFFFF});
  material.subs.push_back(sub);
  rec::Writer mat;
  rec::WriteMaterial(mat, material);
  // Works on a copy: the caller's other settings are kept, but its mesh and material keys are
  // always replaced by those in `keys`.
  VisValues vis = visValues != nullptr ? *visValues : VisValues{};
  vis.visualKey = keys.mesh;
  vis.materialKey = keys.material;
  rec::Writer vii;
  WriteVis(vii, vis);
  // A given materialEntry replaces the material built above, so it has to name the texture itself
  // if it is to use it.
  return writer.Add(MakeEntry(name + ".tex", keys.texture, rec::WriteTexture(record)), error) &&
         writer.Add(MakeEntry(name + ".texdata", keys.texData, rec::WriteTexData(data)), error) &&
         writer.Add(MakeEntry(name + ".mat", keys.material, materialEntry != nullptr ? *materialEntry : mat.take()),
                    error) &&
         writer.Add(MakeEntry(name + ".gro", keys.mesh, DemoMeshEntry(mesh)), error) &&
         writer.Add(MakeEntry(name + ".vii", keys.visual, vii.take()), error);
}

}  // namespace wtool
