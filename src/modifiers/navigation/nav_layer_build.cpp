// Building navigation layers of collision maps: the boundary edges of the
// walkable ground chained into polygons, walls grown from them by the
// agent's octagon, the visibility graph between their corner nodes; and the
// life of a layer (destroy, recompute) with the dropping of a map's dynamic
// navigation data.

#include "modifiers/navigation/nav_hooks.h"
#include "modifiers/navigation/nav_internal.h"
#include "visual/k3d_geometric.h"

namespace {

// The layers stop short of 0xFFFF (a layer number is a u16, 0xFFFF asks for
// a new one).
constexpr u32 kNavLayerMax = 0xFFFE;

bool NavLayer_b_Bit(const u32 mask[8], u32 m) { return (mask[m / 32] & (1u << (m % 32))) != 0; }

// Drops or invalidates a layer's dynamic part: dynamic walls, external
// nodes and links (deleted with `remove`, else kept to come back), dynamic
// nodes and links (always deleted).
void NavLayer_DropDynamic(COB* map, COB_tt_Layer* layer, u32 remove) {
  if (remove != 0) {
    map->NavDynWallDel(layer);
    map->NavNodeExternalDel(layer);
    COB::NavLinkExternalDel(layer);
  } else {
    map->NavDynWallInvalidate(layer);
    map->NavNodeExternalInvalidate(layer);
    COB::NavLinkExternalInvalidate(layer);
  }
  map->NavNodeDynDel(layer);
  map->NavLinkDynDel(layer);
}

// The per-element triangle tables of a layer, sized to the mesh.
u32 NavLayer_b_MakeElements(const K3D_geometric* mesh, COB_tt_Layer* layer) {
  const u32 elements = static_cast<u32>(mesh->mo_Elements.size());
  layer->pst_Elems.reset(new (std::nothrow) COB_tt_NavElem_[elements]);
  if (layer->pst_Elems == nullptr) return 0;
  layer->u32_ElemNb = elements;
  for (u32 e = 0; e < elements; ++e) {
    COB_tt_NavElem_& elem = layer->pst_Elems[e];
    elem.u32_TriNb = mesh->mo_Elements[e].u32_GetTriangleCount();
    elem.ppst_Tris.reset(new (std::nothrow) std::unique_ptr<COB_tt_NavTri_>[elem.u32_TriNb]);
    elem.pst_MeshPoints = mesh->mo_Points.p_GetArray();
    if (elem.ppst_Tris == nullptr && elem.u32_TriNb > 0) return 0;
  }
  return 1;
}

}  // namespace

// ---- Boundary edges and polygons.

void COB::NavEdgeListBuild(const COB_tt_Layer* layer, std::vector<u16>* vertices, std::vector<u32>* triangles) {
  vertices->clear();
  triangles->clear();
  if (mpo_Mesh == nullptr) return;
  K3D_geometric* mesh = mpo_Mesh;
  for (u32 e = 0; e < mesh->mo_Elements.size(); ++e) {
    const K3D_geometric_tt_ElementIT_& elem = mesh->mo_Elements[e];
    for (u32 t = 0; t < elem.u32_GetTriangleCount(); ++t) {
      if (NavTriangleIsValid(e, t) == 0) continue;
      const K3D_geometric_tt_Proximity_* prox = mesh->pt_GetProximity(e, t);
      const u16* idx = elem.mo_Triangles[t].au16_Points;
      for (u32 l = 0; l < 3; ++l) {
        const bool missing = prox == nullptr || prox->au16_Element[l] == K3D_geometric_tt_Proximity_::kNoElement;
        const u32 ne = missing ? 0 : prox->au16_Element[l], nt = missing ? 0 : prox->au32_Triangle[l];
        if (!missing && NavTriangleIsValid(ne, nt) != 0) continue;
        // With a layer: only edges towards ground the layer itself walks.
        if (layer != nullptr && (missing || NavTriangleIsValid(layer, ne, nt, nullptr) == 0)) continue;
        vertices->push_back(idx[l]);
        vertices->push_back(idx[(l + 1) % 3]);
        triangles->push_back(COB_u32_NavTriId(e, t));
        triangles->push_back(COB_u32_NavTriId(e, t));
      }
    }
  }
}

void COB::NavPolyBuild(std::vector<u16>* vertices, std::vector<u32>* triangles, std::vector<u32>* polygons, u32 pass) {
  std::vector<u16>& v = *vertices;
  std::vector<u32>& tri = *triangles;
  polygons->clear();
  const u32 pairs = static_cast<u32>(v.size() / 2);
  if (pairs == 0) {
    polygons->push_back(0);
    return;
  }
  const auto swapPairs = [&](u32 a, u32 b) {
    std::swap(v[2 * a], v[2 * b]);
    std::swap(v[2 * a + 1], v[2 * b + 1]);
    std::swap(tri[2 * a], tri[2 * b]);
    std::swap(tri[2 * a + 1], tri[2 * b + 1]);
  };
  u32 first = 0;
  polygons->push_back(0);
  for (u32 i = 0; i + 1 < pairs; ++i) {
    const u16 end = v[2 * i + 1];
    u32 j = i + 1;
    while (j < pairs && v[2 * j] != end) ++j;
    if (j < pairs) {
      swapPairs(i + 1, j);
      continue;
    }
    if (pass != 0) {
      // A pair ending where the polygon starts goes to its front.
      const u16 start = v[2 * first];
      j = i + 1;
      while (j < pairs && v[2 * j + 1] != start) ++j;
      if (j < pairs) {
        swapPairs(i + 1, j);
        // Pair i + 1 now holds the old pair i: the chain's end is unchanged.
        for (u32 k = i + 1; k > first; --k) swapPairs(k, k - 1);
        continue;
      }
    }
    first = i + 1;
    polygons->push_back(2 * first);
  }
  polygons->push_back(2 * pairs);
}

// ---- The visibility graph.

void COB::NavBuildVisibilityGraph(COB_tt_Layer* layer) {
  NavPonderationSet(layer, 1);
  const u16 n = layer->u16_StaticNodeNb;
  for (u16 i = 0; i < n; ++i) {
    for (u16 j = static_cast<u16>(i + 1); j < n; ++j) {
      const COB_tt_NavNode_* a = &layer->pst_StaticNodes[i];
      const COB_tt_NavNode_* b = &layer->pst_StaticNodes[j];
      if (a->pst_Pos == nullptr || b->pst_Pos == nullptr) continue;
      const u32 e = NavNodeInSilhouetteZone(layer, i, b->pst_Pos);
      if (e == 0) continue;
      const u32 f = NavNodeInSilhouetteZone(layer, j, a->pst_Pos);
      if (f == 0) continue;
      if (NavWallRayCast(layer, a->pst_Pos, a->u32_Triangle, a->u16_Wall, a->u16_Corner, b->pst_Pos, b->u32_Triangle,
                         b->u16_Wall, b->u16_Corner, COB_kNavNone, COB_kNavNone, 0x80) != 0)
        continue;
      NavLinkStaticAdd(layer, i, j, (e == 2 ? COB_kNavLinkSideAt0 : 0u) | (f == 2 ? COB_kNavLinkSideAt1 : 0u), 0,
                       0.0f, nullptr);
    }
    NavNodeBuildSilhouette(layer, i);
  }
}

// ---- Building a layer.

u32 COB::NavLayerBuild(f32 agentRadius, u16 number) {
  constexpr u32 kFailed = 0xFFFFFFFF;
  if (mpo_Mesh == nullptr) return kFailed;
  if (!mpo_Mesh->b_HasProximity()) mpo_Mesh->ProximityComputeFast();
  COB_tt_NavSearchParam_& p = mt_NavSearchParam;
  u32 forbidden[8] = {}, weighted[8] = {};
  f32 radius = agentRadius;
  COB_tt_Layer* layer = nullptr;
  if (number == COB_kNavNone) {
    p.f32_AngleSlope = std::max(p.f32_AngleSlope, COB_kNavMinSlope);
    for (u32 m = 0; m < 256; ++m) {
      const f32 w = p.af32_MaterialWeights[m];
      if (w == 0.0f) forbidden[m / 32] |= 1u << (m % 32);
      if (w != 0.0f && w != 1.0f) weighted[m / 32] |= 1u << (m % 32);
    }
    // One layer per slope limit, radius and forbidden ground.
    for (u16 l = 0; l < mu16_NavLayerNb; ++l) {
      const COB_tt_Layer* other = mappst_NavLayers[l].get();
      if (other != nullptr && other->f32_SlopeLimit == p.f32_AngleSlope && other->f32_AgentSize == radius &&
          std::equal(std::begin(forbidden), std::end(forbidden), other->au32_ForbiddenMask))
        return l;
    }
    if (mu16_NavLayerNb >= kNavLayerMax) {
      CFG_Report("[COB]ERR0009: navigation: the layers cannot grow past %u: layer refused\n", kNavLayerMax);
      return kFailed;
    }
  } else {
    if (number >= mu16_NavLayerNb || mappst_NavLayers[number] == nullptr) return kFailed;
    layer = mappst_NavLayers[number].get();
    std::copy(std::begin(layer->au32_WeightedMask), std::end(layer->au32_WeightedMask), weighted);
    std::copy(std::begin(layer->au32_ForbiddenMask), std::end(layer->au32_ForbiddenMask), forbidden);
    radius = layer->f32_AgentSize;
    NavPonderationSet(layer, 1);
    // The dynamic part names static nodes and links: it goes first (dynamic
    // walls, external nodes and links come back at the end).
    NavLayer_DropDynamic(this, layer, 0);
    NavLayerDestroy(number, 0);
  }
  std::vector<u16> vertices;
  std::vector<u32> triangles;
  NavEdgeListBuild(nullptr, &vertices, &triangles);
  if (vertices.empty()) return kFailed;
  Q3Build(0);
  if (layer == nullptr) {
    auto grown = std::unique_ptr<std::unique_ptr<COB_tt_Layer>[]>(
        new (std::nothrow) std::unique_ptr<COB_tt_Layer>[mu16_NavLayerNb + 1u]);
    auto record = std::unique_ptr<COB_tt_Layer>(new (std::nothrow) COB_tt_Layer);
    if (grown == nullptr || record == nullptr) {
      CFG_Report("[COB]ERR0009: navigation: no memory for a new layer: layer refused\n");
      return kFailed;
    }
    for (u16 l = 0; l < mu16_NavLayerNb; ++l) grown[l] = std::move(mappst_NavLayers[l]);
    number = mu16_NavLayerNb;
    NavLayerInit(record.get());
    record->u16_Id = number;
    record->f32_SlopeLimit = p.f32_AngleSlope;
    record->f32_AgentSize = radius;
    std::copy(std::begin(forbidden), std::end(forbidden), record->au32_ForbiddenMask);
    std::copy(std::begin(weighted), std::end(weighted), record->au32_WeightedMask);
    grown[number] = std::move(record);
    mappst_NavLayers = std::move(grown);
    ++mu16_NavLayerNb;
    layer = mappst_NavLayers[number].get();
  }
  if (NavLayer_b_MakeElements(mpo_Mesh, layer) == 0) {
    CFG_Report("[COB]ERR0009: navigation: no memory for the triangles of layer %u: left empty\n", number);
    layer->pst_Elems.reset();
    layer->u32_ElemNb = 0;
    return number;
  }
  // The agent's octagon (centimetres), from the engine's sine table.
  COB_tt_Vector3 octagon[8];
  for (u32 k = 0; k < 8; ++k) {
    f32 c = 0.0f, s = 0.0f;
    MTH_OptCosSin(static_cast<f32>(k) * 0.7853982f, &c, &s);
    octagon[k] = {static_cast<i32>(100.0f * radius * c), static_cast<i32>(-100.0f * radius * s), 0.0f};
  }
  const MTH_tt_Vector3* points = mpo_Mesh->mo_Points.p_GetArray();
  bool failed = false;
  std::vector<u32> polygons;
  // Pass 0: the border of the walkable ground; then one pass per weighted
  // material with edges, around its regions.
  const auto pass = [&](u32 passNumber, i32 material) {
    NavPolyBuild(&vertices, &triangles, &polygons, passNumber);
    for (size_t k = 0; k + 1 < polygons.size() && !failed; ++k) {
      const u32 from = polygons[k], to = polygons[k + 1];
      // The outline: each pair's start vertex, then the last pair's end
      // (equal to the first start on a closed polygon).
      std::vector<u16> indices;
      std::vector<u32> tris;
      for (u32 e = from; e < to; e += 2) {
        indices.push_back(vertices[e]);
        tris.push_back(triangles[e]);
      }
      indices.push_back(vertices[to - 1]);
      tris.push_back(triangles[to - 1]);
      if (indices.size() > 0xFFFF) continue;
      const u16 wall = NavWallAdd(layer, 10);
      if (wall == COB_kNavNone) {
        failed = true;
        break;
      }
      COB_tt_NavWall_* w = NavWallGet(layer, wall);
      if (material >= 0) {
        w->u32_Flags |= COB_kNavWallMaterial;
        w->i16_Material = static_cast<i16>(material);
      }
      if (NavMinkowski_Sum(layer, wall, 8, octagon, static_cast<u16>(indices.size()), points, indices.data(),
                           tris.data()) == 0)
        continue;
      if (NavBuildWallInfo(layer, wall, 0.3f, nullptr) == 0) failed = true;
    }
  };
  pass(0, -1);
  u32 passNumber = 1;
  for (u32 m = 0; m < 256 && !failed; ++m) {
    if (!NavLayer_b_Bit(weighted, m)) continue;
    p.au32_ForbiddenMask[m / 32] |= 1u << (m % 32);
    NavEdgeListBuild(layer, &vertices, &triangles);
    if (vertices.empty()) continue;  // its bit stays set for the rest of the build
    pass(passNumber++, static_cast<i32>(m));
    p.au32_ForbiddenMask[m / 32] &= ~(1u << (m % 32));
  }
  if (!failed) NavBuildVisibilityGraph(layer);
  NavNodeExternalUpdate(layer);
  NavLinkExternalUpdate(layer);
  for (u16 s = 0; s < layer->u16_DynWallCap; ++s) NavDynWallUpdate(layer, s);
  return number;
}

// ---- The life of a layer.

void COB::NavLayerDestroy(u16 number, u32 freeRecord) {
  if (number >= mu16_NavLayerNb || mappst_NavLayers[number] == nullptr) return;
  COB_tt_Layer* layer = mappst_NavLayers[number].get();
  if (layer->u16_StaticWallNb == 0) return;
  NavWallDel(layer);
  NavLinkStaticDel(layer);
  NavNodeStaticDel(layer);
  layer->pst_Elems.reset();
  layer->u32_ElemNb = 0;
  if (freeRecord != 0) mappst_NavLayers[number].reset();
}

void COB::NavLayerRecomputeAll() {
  if (mpo_Mesh == nullptr) {
    NavDataDestroy(1, 1);
    return;
  }
  NavDynDataDel(0);
  // The static nodes leave the quadtree before it is built again.
  for (u16 l = 0; l < mu16_NavLayerNb; ++l) {
    COB_tt_Layer* layer = mappst_NavLayers[l].get();
    for (u16 n = 0; layer != nullptr && n < layer->u16_StaticNodeNb; ++n) Q3NavNodeDel(mpst_Q3.get(), layer, n);
  }
  Q3Build(1);
  ProcessGeom();
  for (u16 l = 0; l < mu16_NavLayerNb; ++l) NavLayerBuild(0.0f, l);
}

void COB::NavDynDataDel(u32 flag) {
  // The zones' forbidden groups are cleared.
  if (mpst_NavZones != nullptr)
    for (u16 z = 0; z < mpst_NavZones->u16_Nb; ++z) mpst_NavZones->pst_Zones[z].u32_ForbiddenMask = 0;
  // This map's queued rebuilds go (the queue is shared by every map).
  for (u32 i = mu32_NavBufferedNode_nb; i-- > 0;) {
    const COB_tt_NavBufferedNode_ e =
        mpt_NavBufferedNode[(mu32_NavBufferedNode_start_index + i) % mu32_NavBufferedNode_fifo_size];
    if (e.po_Map != this || e.u16_Layer >= mu16_NavLayerNb || mappst_NavLayers[e.u16_Layer] == nullptr) continue;
    NavNodeBufferDel(mappst_NavLayers[e.u16_Layer].get(), e.u16_Node);
  }
  for (u16 l = 0; l < mu16_NavLayerNb; ++l)
    if (mappst_NavLayers[l] != nullptr) NavLayer_DropDynamic(this, mappst_NavLayers[l].get(), flag);
}
