// The mesh chunk reader: the stored source geometry, vertex-colour sets,
// game materials, the pre-built device vertex buffer and index-buffer set,
// the vertex source tables, the bounding volume and the batching state.
// Every read is bounded by the bytes given; every count is checked against
// what is left and every index against its array before it is kept.

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_sphere.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/gom_registry.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

namespace {

constexpr u32 kMeshMagic = 0xC0DEC0DE;
constexpr u32 kOldestMeshVersion = 27;
constexpr u32 kModifierListEnd = 0xFFFFFFFF;

// Bounded little-endian reads; the first fault is reported once and every
// later read answers 0.
class MeshChunkReader {
 public:
  MeshChunkReader(const u8* start, u32 size, u32 key, u32 variant)
      : mp_Cur(start), mp_End(start + size), mu32_Key(key), mu32_Variant(variant) {}

  u32 b_Ok() const { return mb_Ok; }
  const u8* p_Cursor() const { return mp_Cur; }
  u64 u64_Left() const { return static_cast<u64>(mp_End - mp_Cur); }
  // Fields of read mode 1 are absent from variants 2 and 3, mode 3 from 3.
  u32 b_InEntry() const { return mu32_Variant < 2; }
  u32 u32_GetKey() const { return mu32_Key; }
  u32 u32_GetVariant() const { return mu32_Variant; }
  u32 b_NotVariant3() const { return mu32_Variant != 3; }

  u32 b_Fail(const char* field, const char* fault) {
    if (mb_Ok) CFG_Report("[K3D]ERR0120: mesh %08X: %s %s\n", mu32_Key, field, fault);
    mb_Ok = 0;
    return 0;
  }

  // Reports a fault the reader recovers from.
  void Report(const char* field, const char* fault, const char* outcome) {
    CFG_Report("[K3D]ERR0120: mesh %08X: %s %s%s\n", mu32_Key, field, fault, outcome);
  }

  u32 b_Take(void* out, u64 bytes, const char* field) {
    if (!mb_Ok) return 0;
    if (bytes > u64_Left()) return b_Fail(field, "runs past the end of the entry");
    if (out != nullptr && bytes > 0) std::memcpy(out, mp_Cur, bytes);
    mp_Cur += bytes;
    return 1;
  }
  u32 U32(const char* field) {
    u8 b[4] = {};
    if (!b_Take(b, 4, field)) return 0;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<u32>(b[3]) << 24);
  }
  u16 U16(const char* field) {
    u8 b[2] = {};
    if (!b_Take(b, 2, field)) return 0;
    return static_cast<u16>(b[0] | (b[1] << 8));
  }
  u8 U8(const char* field) {
    u8 b = 0;
    b_Take(&b, 1, field);
    return b;
  }
  f32 F32(const char* field) {
    const u32 bits = U32(field);
    f32 f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  MTH_tt_Vector3 Vec(const char* field) {
    MTH_tt_Vector3 v{};
    v.x = F32(field);
    v.y = F32(field);
    v.z = F32(field);
    return v;
  }
  // A count of records of `each` bytes must fit in what is left.
  u32 b_Fits(u64 count, u64 each, const char* field) {
    if (!mb_Ok) return 0;
    if (count * each > u64_Left()) return b_Fail(field, "count exceeds the entry");
    return 1;
  }
  void Advance(u64 bytes) { mp_Cur += bytes; }
  // The next `bytes` bytes, taken at once (null after a fault); arrays of
  // fixed-size records are read from it without a check per field.
  const u8* p_TakeBlock(u64 bytes, const char* field) {
    const u8* block = mp_Cur;
    return b_Take(nullptr, bytes, field) ? block : nullptr;
  }

 private:
  const u8* mp_Cur;
  const u8* mp_End;
  u32 mu32_Key;
  u32 mu32_Variant;
  u32 mb_Ok = 1;
};

// Little-endian loads from a block already bounded.
u16 LoadU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
f32 LoadF32(const u8* p) {
  const u32 bits = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24);
  f32 f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Reads `count` full vectors (the chunk stores them at full precision
// whatever compact form the flags ask for; they are kept at full precision).
void ReadVectors(MeshChunkReader& r, std::vector<MTH_tt_Vector3>& out, u32 count, const char* field) {
  out.clear();
  const u8* p = r.b_Fits(count, 12, field) ? r.p_TakeBlock(static_cast<u64>(count) * 12, field) : nullptr;
  if (p == nullptr) return;
  out.resize(count);
  for (u32 i = 0; i < count; ++i, p += 12) out[i] = MTH_tt_Vector3{LoadF32(p), LoadF32(p + 4), LoadF32(p + 8)};
}

void ReadUVs(MeshChunkReader& r, std::vector<K3D_geometric_tt_UV_>& out, u32 count, u32 read, const char* field) {
  out.clear();
  // Without stored arrays the count was bounded by the entry's size.
  if (read && !r.b_Fits(count, 8, field)) return;
  out.assign(count, K3D_geometric_tt_UV_{0.0f, 0.0f});
  if (!read) return;
  const u8* p = r.p_TakeBlock(static_cast<u64>(count) * 8, field);
  if (p == nullptr) return;
  for (u32 i = 0; i < count; ++i, p += 8) out[i] = K3D_geometric_tt_UV_{LoadF32(p), LoadF32(p + 4)};
}

u32 b_ReadElement(MeshChunkReader& r, K3D_geometric& mesh, K3D_geometric_tt_ElementIT_& e, u32 version,
                  u32 pointCount, u32 uvCount, u32 secondUVCount) {
  e.u16_MaterialId = r.U16("element material id");
  e.u16_SecondMaterialId = r.U16("element second material id");
  e.u16_Flags = r.U16("element flags");
  const u32 t = r.U32("element triangle count");
  const u64 triangleBytes = r.b_InEntry() ? 36 : 12;
  if (!r.b_Fits(t, triangleBytes, "element triangle count")) return 0;
  const u8* block = r.p_TakeBlock(t * triangleBytes, "element triangles");
  if (block == nullptr) return 0;
  e.mo_Triangles.resize(t);
  for (u32 i = 0; i < t; ++i, block += triangleBytes) {
    K3D_geometric_tt_IT_& tri = e.mo_Triangles[i];
    for (u32 k = 0; k < 3; ++k) {
      tri.au16_Points[k] = LoadU16(block + 2 * k);
      tri.au16_UVs[k] = LoadU16(block + 6 + 2 * k);
    }
    for (u32 k = 0; k < 3; ++k) {
      if (tri.au16_Points[k] >= pointCount) return r.b_Fail("triangle point index", "is past the point count");
      // A mesh without UVs stores indices it never uses.
      if (uvCount > 0 && tri.au16_UVs[k] >= uvCount) return r.b_Fail("triangle UV index", "is past the UV count");
    }
  }
  if ((version < 35 && (e.u16_Flags & 0x08)) || (mesh.mu32_MeshFlags & 0x4000)) {
    ReadVectors(r, e.mo_FaceNormals, t, "element face normals");
    e.u16_Flags = static_cast<u16>(e.u16_Flags & ~0x08);
  }
  if (r.b_InEntry() && (e.u16_Flags & 0x80)) r.b_Take(nullptr, t, "element triangle bytes");
  if (e.u16_Flags & 0x20) {
    if (!r.b_Fits(t, 6, "element second-UV indices")) return 0;
    e.mo_SecondUVs.resize(static_cast<size_t>(t) * 3);
    for (u16& i : e.mo_SecondUVs) {
      i = r.U16("element second-UV indices");
      if (i >= secondUVCount) return r.b_Fail("element second-UV index", "is past the second UV count");
    }
  }
  return r.b_Ok();
}

u32 b_ReadRLI(MeshChunkReader& r, K3D_geometric& mesh, K3D_geometric_tt_RLI_& set, u32 version, u32 pointCount) {
  if (r.b_NotVariant3()) r.b_Take(nullptr, 32, "RLI name");
  set.i32_Id = static_cast<i32>(r.U32("RLI id"));
  u32 count = pointCount;
  if (version >= 36) {
    set.b_PerLightPoint = r.U32("RLI per-light-point flag") == 1 ? 1 : 0;
    count = r.U32("RLI colour count");
  }
  if (!r.b_Fits(count, 4, "RLI colour count")) return 0;
  set.mo_Colours.resize(count);
  for (u32& c : set.mo_Colours) c = r.U32("RLI colours");
  if (r.b_InEntry()) r.b_Take(nullptr, 8, "RLI obsolete words");
  // A stored count that differs from the mesh's resizes the set to one
  // colour per point (or light point): extra colours are dropped, missing
  // ones are opaque black.
  const u32 lightPoints = static_cast<u32>(mesh.mo_LightPoints.size());
  const u32 expected = set.b_PerLightPoint ? lightPoints : pointCount;
  if (count != expected) set.mo_Colours.resize(expected, 0xFF000000u);
  if (!set.b_PerLightPoint && K3D_gpo_Display != nullptr && K3D_gpo_Display->mb_RLIPerPointNormal) {
    // Each light point takes its point's colour; one whose point is out of
    // range gets opaque black.
    std::vector<u32> perLightPoint(lightPoints, 0xFF000000u);
    for (u32 i = 0; i < lightPoints; ++i) {
      const u16 p = mesh.mo_LightPoints[i].u16_Point;
      if (p < set.mo_Colours.size()) perLightPoint[i] = set.mo_Colours[p];
    }
    set.mo_Colours.swap(perLightPoint);
    set.b_PerLightPoint = 1;
  }
  return r.b_Ok();
}

// Reads the stored octree of N nodes (versions 32 on): the root box, then
// per node its corners, its son code and, for a leaf, its entries (u16
// element, u16 count, count u16 triangle indices). A tree whose sizes hold
// but whose indices do not (sons outside the nodes or shared, elements or
// triangles missing) is reported and dropped: ray casts then go over every
// triangle. A truncated tree refuses the chunk.
u32 b_ReadOctree(MeshChunkReader& r, K3D_geometric& mesh, u32 nodes) {
  auto tree = std::make_unique<K3D_geometric_tt_Octree_>();
  tree->st_RootMin = r.Vec("octree root box");
  tree->st_RootMax = r.Vec("octree root box");
  if (!r.b_Fits(nodes, 8, "octree node count")) return 0;
  tree->mo_Nodes.resize(nodes);
  for (u32 n = 0; n < nodes && r.b_Ok(); ++n) {
    K3D_geometric_tt_OctreeNode_& node = tree->mo_Nodes[n];
    for (u8& b : node.au8_Min) b = r.U8("octree node corners");
    for (u8& b : node.au8_Max) b = r.U8("octree node corners");
    node.m_indexSon_nbElem = r.U16("octree node code");
    if (!node.b_IsLeaf()) continue;
    const u32 entries = node.m_indexSon_nbElem >> 2u;
    if (!r.b_Fits(entries, 4, "octree leaf entry count")) return 0;
    node.mo_Entries.resize(entries);
    for (K3D_geometric_tt_OctreeLeafEntry_& entry : node.mo_Entries) {
      entry.u16_Element = r.U16("octree leaf element");
      const u16 count = r.U16("octree leaf triangle count");
      if (!r.b_Fits(count, 2, "octree leaf triangle count")) return 0;
      const u8* block = r.p_TakeBlock(2ull * count, "octree leaf triangles");
      entry.mo_Triangles.resize(count);
      for (u32 t = 0; t < count; ++t) entry.mo_Triangles[t] = LoadU16(block + 2 * t);
    }
  }
  if (!r.b_Ok()) return 0;
  const char* field = nullptr;
  const char* fault = nullptr;
  if (!tree->b_Check(mesh, &field, &fault)) {
    r.Report(field, fault, " (octree dropped)");
    return 1;
  }
  tree->MakeWalkLayout(&mesh);
  mesh.mpt_Octree = std::move(tree);
  return 1;
}

// Reads past the octree of chunks before version 32: a signed node count M
// (nothing more when M <= 0); M nodes, each a signed entry count, two
// vectors and its entries (u16 element, u16 count, count u16); then the
// tree: u32 value, u32 tag; tag 1 is followed by a subtree and a new tag,
// and a tag of 2 (first or second) by a subtree and one u32. Walked with a
// stack of its own (each level takes at least 8 bytes, so the stack stays
// within the entry's size).
u32 b_SkipOldOctree(MeshChunkReader& r) {
  const i32 nodes = static_cast<i32>(r.U32("old octree node count"));
  if (!r.b_Ok() || nodes <= 0) return r.b_Ok();
  if (!r.b_Fits(static_cast<u32>(nodes), 28, "old octree node count")) return 0;
  for (i32 n = 0; n < nodes && r.b_Ok(); ++n) {
    const i32 entries = static_cast<i32>(r.U32("old octree entry count"));
    r.b_Take(nullptr, 24, "old octree node box");
    if (entries <= 0) continue;
    if (!r.b_Fits(static_cast<u32>(entries), 4, "old octree entry count")) return 0;
    for (i32 e = 0; e < entries && r.b_Ok(); ++e) {
      r.b_Take(nullptr, 2, "old octree entry");
      const u16 count = r.U16("old octree entry");
      r.b_Take(nullptr, 2ull * count, "old octree entry");
    }
  }
  // Each level: 0 its value and tag are still to read; 1 back from the
  // subtree after tag 1 (a new tag follows); 2 back from the subtree after a
  // tag 2 (one u32 follows).
  std::vector<u8> levels{0};
  while (!levels.empty() && r.b_Ok()) {
    u8& state = levels.back();
    u32 tag = 0;
    if (state == 0) {
      r.b_Take(nullptr, 4, "old octree tree");
      tag = r.U32("old octree tree");
    } else if (state == 1) {
      tag = r.U32("old octree tree");
    } else {
      r.b_Take(nullptr, 4, "old octree tree");
      levels.pop_back();
      continue;
    }
    if (tag == 1 && state == 0) {
      state = 1;
      levels.push_back(0);
    } else if (tag == 2) {
      state = 2;
      levels.push_back(0);
    } else {
      levels.pop_back();
    }
  }
  return r.b_Ok();
}

// The stored volume replaces the mesh's: a pooled sphere (kind 0) or
// oriented box (kind 1) built from the record, its flags as stored; none
// when the pools are not there.
void TakeStoredVolume(K3D_geometric& mesh, u32 flags) {
  BV_BoundingVolume* volume = nullptr;
  const MTH_tt_Vector3& c = mesh.mst_VolumeCenter;
  const MTH_tt_Vector3& e = mesh.mst_VolumeExtent;
  if (mesh.mu32_VolumeKind == 0) {
    if (BV_Sphere* sphere = new BV_Sphere) {
      sphere->Build(c, e.x);
      volume = sphere;
    }
  } else if (BV_OOBox* box = new BV_OOBox) {
    box->Build(MTH_tt_Vector3{c.x - e.x, c.y - e.y, c.z - e.z}, MTH_tt_Vector3{c.x + e.x, c.y + e.y, c.z + e.z});
    volume = box;
  }
  if (volume != nullptr) volume->SetFlags(flags);
  if (mesh.mpo_BoundingVolume != nullptr) mesh.mpo_BoundingVolume->Release();
  mesh.mpo_BoundingVolume = volume;
}

// Geometry-modifier records up to the list end: each kind reads its record
// and the modifiers made are chained in order (the placeholder kinds of
// retired modifiers make none). A kind outside the table, a kind without a
// reader, or a record the kind refuses fails the mesh, naming the field.
u32 b_ReadModifierRecords(MeshChunkReader& r, K3D_geometric& mesh, u32 key, u32 variant, u32 pointCount) {
  GOM** end = &mesh.mpo_FirstGOM;
  while (*end != nullptr) end = &(*end)->mpo_Next;
  for (;;) {
    const u32 kind = r.U32("modifier kind");
    if (!r.b_Ok()) return 0;
    if (kind == kModifierListEnd) return 1;
    GOM_Reader reader(r.p_Cursor(), r.p_Cursor() + r.u64_Left(), key, pointCount, variant);
    GOM* modifier = GOM::po_CreateFromBuffer(reader, kind);
    if (!reader.b_Ok()) {
      if (modifier != nullptr) modifier->Destroy();
      return r.b_Fail(reader.pstr_Field(), reader.pstr_Fault());
    }
    r.Advance(static_cast<u64>(reader.p_Cursor() - r.p_Cursor()));
    if (modifier == nullptr) continue;
    modifier->mpo_Owner = &mesh;
    *end = modifier;
    end = &modifier->mpo_Next;
  }
}

// Reads the chunk after the version; 1 when every field was read and
// checked.
u32 b_ReadChunk(MeshChunkReader& r, K3D_geometric& mesh, u32 version, u32 pointCount) {
  const u32 normalCount = r.U32("normal count");
  u32 obsoleteA = 0, obsoleteB = 0;
  if (version >= 31 && version <= 33) {
    obsoleteA = r.U32("obsolete count A");
    obsoleteB = r.U32("obsolete count B");
  }
  const u32 lightPointCount = r.U32("light-point count");
  const u32 uvCount = r.U32("UV count");
  const u32 secondUVCount = r.U32("second UV count");
  const u32 elementCount = r.U32("element count");
  const u32 rliCount = r.U32("RLI count");
  mesh.mu32_MeshFlags = r.U32("mesh flags");
  if (version >= 37) mesh.mu32_Tag = r.U32("tag word");
  if (!r.b_Ok()) return 0;
  const u32 sourceArrays = (mesh.mu32_MeshFlags & 0x80) == 0;

  // Counts that size arrays without data behind them (flag 0x80) still must
  // be sane: each point, normal and UV is at least referenced by a stored
  // light point or triangle byte, so none can exceed the entry's bytes.
  if (!r.b_Fits(pointCount, sourceArrays ? 12 : 0, "point count")) return 0;
  if (!sourceArrays && (pointCount > r.u64_Left() || normalCount > r.u64_Left() || uvCount > r.u64_Left() ||
                        secondUVCount > r.u64_Left()))
    return r.b_Fail("point count", "exceeds the entry");
  std::vector<MTH_tt_Vector3> points;
  if (sourceArrays) ReadVectors(r, points, pointCount, "points");
  else points.assign(pointCount, MTH_tt_Vector3{});
  if (r.b_Ok()) {
    if (!mesh.mo_Points.SetSize(pointCount)) return r.b_Fail("point count", "is more than memory holds");
    for (u32 i = 0; i < pointCount; ++i) mesh.mo_Points[i] = points[i];
  }
  if (sourceArrays) ReadVectors(r, mesh.mo_Normals, normalCount, "normals");
  else mesh.mo_Normals.assign(normalCount, MTH_tt_Vector3{});
  if (r.b_InEntry()) {
    if (r.b_Fits(obsoleteA, 16, "obsolete count A")) r.Advance(static_cast<u64>(obsoleteA) * 16);
    if (r.b_Fits(obsoleteB, 12, "obsolete count B")) r.Advance(static_cast<u64>(obsoleteB) * 12);
  }
  if (!r.b_Fits(lightPointCount, 4, "light-point count")) return 0;
  const u8* lightPoints = r.p_TakeBlock(static_cast<u64>(lightPointCount) * 4, "light points");
  if (lightPoints == nullptr) return 0;
  mesh.mo_LightPoints.resize(lightPointCount);
  for (K3D_geometric_tt_LightPoint_& lp : mesh.mo_LightPoints) {
    lp.u16_Point = LoadU16(lightPoints);
    lp.u16_Normal = LoadU16(lightPoints + 2);
    lightPoints += 4;
    if (lp.u16_Point >= pointCount) return r.b_Fail("light-point point index", "is past the point count");
    if (lp.u16_Normal >= normalCount) return r.b_Fail("light-point normal index", "is past the normal count");
  }
  ReadUVs(r, mesh.mo_UVs, uvCount, sourceArrays, "UVs");
  ReadUVs(r, mesh.mo_SecondUVs, secondUVCount, sourceArrays, "second UVs");
  if (!r.b_Ok()) return 0;

  // Elements: each at least its 10-byte header.
  if (!r.b_Fits(elementCount, 10, "element count")) return 0;
  mesh.mo_Elements.resize(elementCount);
  for (K3D_geometric_tt_ElementIT_& e : mesh.mo_Elements)
    if (!b_ReadElement(r, mesh, e, version, pointCount, uvCount, secondUVCount)) return 0;

  if (!r.b_Fits(rliCount, 4, "RLI count")) return 0;
  mesh.mo_RLI.resize(rliCount);
  for (K3D_geometric_tt_RLI_& set : mesh.mo_RLI)
    if (!b_ReadRLI(r, mesh, set, version, pointCount)) return 0;

  if (!b_ReadModifierRecords(r, mesh, r.u32_GetKey(), r.u32_GetVariant(), pointCount)) return 0;

  if (version < 34 && r.U32("obsolete block flag") != 0) {
    r.b_Take(nullptr, 4, "obsolete block");
    if (r.b_InEntry()) r.b_Take(nullptr, 12 + 32 * 12, "obsolete block");
  }
  mesh.mu32_StaticBufferWord = r.U32("static-buffer word");
  if (r.b_InEntry()) r.b_Take(nullptr, 4, "obsolete float");

  if (r.U32("game-material flag") != 0) {
    for (u32 e = 0; e < elementCount && r.b_Ok(); ++e) {
      const u32 n = r.U32("game-material count");
      if (!r.b_Fits(n, 4, "game-material count")) return 0;
      if (n != mesh.mo_Elements[e].mo_Triangles.size())
        return r.b_Fail("game-material count", "differs from the element's triangle count");
      const u8* ids = r.p_TakeBlock(static_cast<u64>(n) * 4, "game-material ids");
      if (ids == nullptr) return 0;
      mesh.mo_GameMaterials.resize(elementCount);
      std::vector<K3D_geometric_tt_GMatEntry_>& entries = mesh.mo_GameMaterials[e].mo_Entries;
      entries.resize(n);
      for (u32 t = 0; t < n; ++t) entries[t] = K3D_geometric_tt_GMatEntry_{LoadU16(ids + 4 * t), LoadU16(ids + 4 * t + 2)};
    }
  }

  const u32 hasVB = r.U32("vertex-buffer flag");
  if (hasVB != 0 && r.b_Ok()) {
    if (K3D_gpo_VBManager == nullptr) return r.b_Fail("vertex-buffer flag", "is set with no vertex-buffer manager");
    u8* c = const_cast<u8*>(r.p_Cursor());
    mesh.mpo_StaticVB = K3D_gpo_VBManager->LoadStaticFromBuffer(c, static_cast<u32>(r.u64_Left()), 0);
    if (mesh.mpo_StaticVB == nullptr) return r.b_Fail("vertex buffer", "is refused");
    r.Advance(static_cast<u64>(c - r.p_Cursor()));
  }
  const u32 hasIB = r.U32("index-buffer-set flag");
  if (hasIB != 0 && r.b_Ok()) {
    if (K3D_gpo_VBManager == nullptr) return r.b_Fail("index-buffer-set flag", "is set with no vertex-buffer manager");
    u8* c = const_cast<u8*>(r.p_Cursor());
    mesh.mpo_IBSet = K3D_gpo_VBManager->LoadIndexBufferSetFromBuffer(c, static_cast<u32>(r.u64_Left()));
    if (mesh.mpo_IBSet == nullptr) return r.b_Fail("index-buffer set", "is refused");
    r.Advance(static_cast<u64>(c - r.p_Cursor()));
    for (u32 i = 0; i < mesh.mpo_IBSet->u32_GetElementCount(); ++i) {
      K3D_IndexBufferElementParam& p = mesh.mpo_IBSet->t_GetElement(i);
      if (p.mi32_ElementWord != -1) continue;
      if (i >= elementCount) return r.b_Fail("index-buffer element", "has no mesh element for its material");
      p.mi32_ElementWord = mesh.mo_Elements[i].u16_MaterialId;
    }
  }
  mesh.mu32_VertexFormatFlags = r.U32("vertex-format flags");

  const u32 sources = r.U32("vertex source count");
  if (sources > 0) {
    const u32 tables = version >= 28 ? 5 : 3;
    if (!r.b_Fits(sources, 2ull * tables, "vertex source count")) return 0;
    const u32 limits[3] = {pointCount, lightPointCount, normalCount};
    const u8* block = r.p_TakeBlock(2ull * tables * sources, "vertex source tables");
    if (block == nullptr) return 0;
    for (u32 t = 0; t < tables; ++t) {
      mesh.mao_VertexSources[t].resize(sources);
      for (u16& v : mesh.mao_VertexSources[t]) {
        v = LoadU16(block);
        block += 2;
        if (t < 3 && v >= limits[t]) return r.b_Fail("vertex source tables", "index past its array");
      }
    }
  }
  mesh.mu32_VertexComponents = r.U32("vertex components");

  mesh.mu32_VolumeKind = r.U32("bounding-volume kind");
  if (mesh.mu32_VolumeKind <= 1) {
    // Stored volume: u32 skipped, u32 flags, u32 kind version, then the body
    // (sphere: centre and radius; oriented box: centre and half size).
    r.b_Take(nullptr, 4, "bounding volume");
    const u32 flags = r.U32("bounding volume");
    r.b_Take(nullptr, 4, "bounding volume");
    mesh.mst_VolumeCenter = r.Vec("bounding volume");
    if (mesh.mu32_VolumeKind == 0) mesh.mst_VolumeExtent = MTH_tt_Vector3{r.F32("bounding volume"), 0.0f, 0.0f};
    else mesh.mst_VolumeExtent = r.Vec("bounding volume");
    if (r.b_Ok()) TakeStoredVolume(mesh, flags);
  }

  if (version >= 32) {
    const u16 octreeNodes = r.U16("octree node count");
    if (octreeNodes > 0) {
      if (!b_ReadOctree(r, mesh, octreeNodes)) return 0;
    } else if (version == 32) {
      r.b_Take(nullptr, 24, "obsolete octree box");
    }
  } else if (!b_SkipOldOctree(r)) {
    return 0;
  }

  if (version >= 29) {
    const u32 words = r.U32("batch-key word count");
    if (!r.b_Fits(words, 4, "batch-key word count")) return 0;
    mesh.mo_BatchKey.resize(words);
    for (u32& w : mesh.mo_BatchKey) w = r.U32("batch-key words");
    mesh.mu8_BatchFlag = r.U8("batch flag");
  } else {
    r.b_Take(nullptr, 4, "obsolete batch word");
    // An old batched mesh kept its merged element last in the index-buffer
    // set: it goes.
    if (r.U8("old batch flag") != 0 && mesh.mpo_IBSet != nullptr && mesh.mpo_IBSet->u32_GetElementCount() > 0)
      mesh.mpo_IBSet->RemoveElementAt(mesh.mpo_IBSet->u32_GetElementCount() - 1);
    mesh.mu8_BatchFlag = 0;
  }
  mesh.mu8_FirstBatchedElement = r.U8("first batched element");
  mesh.mu8_BatchedElementCount = r.U8("batched element count");
  mesh.mu8_BatchDrawElement = r.U8("batch draw element");

  // Group selections, read and dropped.
  const u32 selections = r.U32("group-selection count");
  if (!r.b_Fits(selections, 4, "group-selection count")) return 0;
  for (u32 s = 0; s < selections && r.b_Ok(); ++s) {
    if (r.b_InEntry()) r.b_Take(nullptr, 4, "group selection");
    const u32 members = r.U32("group-selection member count");
    if (r.b_InEntry()) {
      r.b_Take(nullptr, 64, "group-selection name");
      if (r.b_Fits(members, 4, "group-selection member count")) r.Advance(static_cast<u64>(members) * 4);
    }
  }
  if (r.b_InEntry()) r.b_Take(nullptr, 20, "trailer");
  if (!r.b_Ok()) return 0;

  // A mesh whose chunk stores no volume computes its own from the points;
  // then the derived data: face normals (mesh flag 0x4000) recomputed from
  // the points, the volume fitted to them unless the load flags keep the
  // stored one. No octree is built here.
  BV_BoundingVolume* volume = mesh.mpo_BoundingVolume;
  if (volume != nullptr && mesh.mu32_VolumeKind > 1)
    volume->ComputeFromPoints(mesh.mo_Points.p_GetValAt(0), mesh.mo_Points.u32_GetCount());
  mesh.ComputeThings(0, 0);
  mesh.mu32_Static = (mesh.mu32_VertexComponents & 0x2ff00000u) == 0 ? 1 : 0;
  return 1;
}

}  // namespace

u32 K3D_geometric::b_LoadFromBuffer(u8*& cursor, u32 remaining, u32 key, u32 variant) {
  ClearStoredModel();
  MeshChunkReader r(cursor, remaining, key, variant);
  const u32 magic = r.U32("magic");
  if (!r.b_Ok()) {
    cursor += remaining;
    return 1;
  }
  if (magic != kMeshMagic) {
    CFG_Report("[K3D]ERR0121: mesh %08X: magic %08X is not a mesh chunk\n", key, magic);
    cursor += 4;
    return 1;
  }
  // A version above the newest known is read with the newest layout.
  const u32 version = r.U32("version");
  const u32 pointCount = r.U32("point count");
  if (r.b_Ok() && version < kOldestMeshVersion) {
    CFG_Report("[K3D]ERR0121: mesh %08X: chunk version %u is older than %u\n", key, version, kOldestMeshVersion);
    cursor += 12;
    return 1;
  }
  // Modifier records queue resource references into their own fields
  // (sinus curves): a refused mesh frees them, so it takes those back.
  const u32 pending = LOA_u32_PendingCount();
  if (!b_ReadChunk(r, *this, version, pointCount)) {
    LOA_DropPending(pending);
    ClearStoredModel();
    cursor += remaining;
    return 1;
  }
  cursor = const_cast<u8*>(r.p_Cursor());
  return 1;
}
