// The mesh's proximity tables: each triangle's neighbour across each of its
// edges, found through per-point lists (or by a pairwise search), and the
// navigation information the engine keeps per triangle.

#include <vector>

#include "visual/k3d_geometric.h"

namespace {

using ProxRecord = K3D_geometric_tt_Proximity_;

// 1 when the triangle holds point p.
bool b_ProxHasPoint(const K3D_geometric_tt_IT_& t, u16 p) {
  return t.au16_Points[0] == p || t.au16_Points[1] == p || t.au16_Points[2] == p;
}

// Edge m of a triangle runs from corner m to corner (m + 1) % 3. The element index is stored in 16
// bits, so it must be below 65536.
void ProxSetNeighbour(ProxRecord& record, u32 edge, u32 element, u32 triangle) {
  record.au32_Triangle[edge] = triangle;
  record.au16_Element[edge] = static_cast<u16>(element);
}

}  // namespace

// Both tables are derived from the triangle lists and would refer to old triangles after a change.
// Navigation information is lost with the proximity table, since it lives in the same records.
void K3D_geometric::ElementsChanged() {
  BasicNormalInfoDestroy();
  ProximityDestroy();
}

// Does nothing when a table exists, which is why both compute methods destroy the old one first to
// get fresh records of the right size.
void K3D_geometric::ProximityAllocate() {
  if (!mo_Proximity.empty() || mo_Elements.empty()) return;
  mo_Proximity.resize(mo_Elements.size());
  for (size_t e = 0; e < mo_Elements.size(); ++e) {
    K3D_geometric_tt_ProximityElement_& table = mo_Proximity[e];
    table.u32_TriangleCount = mo_Elements[e].u32_GetTriangleCount();
    table.mo_Triangles.resize(table.u32_TriangleCount);
  }
}

void K3D_geometric::ProximityDestroy() { mo_Proximity.clear(); }

// Drops the navigation information but keeps the neighbours, unlike ProximityDestroy.
void K3D_geometric::ProximityNavNodeDestroy() {
  for (K3D_geometric_tt_ProximityElement_& table : mo_Proximity)
    for (ProxRecord& record : table.mo_Triangles) record.pt_NavNode.reset();
}

// Only triangles listed at an edge's first point are tried as its neighbours, which avoids
// comparing every pair. For triangles (0,1,2) and (2,1,3), edge 1 of the first runs from 1 to 2;
// the list of point 1 holds the second triangle, which also has point 2, so it is the neighbour.
// Corner order plays no part in the match.
void K3D_geometric::ProximityComputeFast() {
  ProximityDestroy();
  if (mo_Elements.empty()) return;
  ProximityAllocate();
  // One list per point of the triangles using it, in mesh order.
  struct Use {
    u32 u32_Element;
    u32 u32_Triangle;
  };
  const u32 points = mo_Points.u32_GetCount();
  std::vector<std::vector<Use>> byPoint(points);
  for (u32 e = 0; e < mo_Elements.size(); ++e) {
    const std::vector<K3D_geometric_tt_IT_>& triangles = mo_Elements[e].mo_Triangles;
    for (u32 t = 0; t < triangles.size(); ++t)
      for (u16 p : triangles[t].au16_Points)
        if (p < points) byPoint[p].push_back(Use{e, t});
  }
  for (u32 e = 0; e < mo_Elements.size(); ++e) {
    const std::vector<K3D_geometric_tt_IT_>& triangles = mo_Elements[e].mo_Triangles;
    for (u32 t = 0; t < triangles.size(); ++t) {
      ProxRecord& record = mo_Proximity[e].mo_Triangles[t];
      for (u32 m = 0; m < 3; ++m) {
        const u16 from = triangles[t].au16_Points[m];
        const u16 to = triangles[t].au16_Points[(m + 1) % 3];
        // An index outside the mesh has no list to search, so this edge gets no neighbour.
        if (from >= points) continue;
        // A later match in list order replaces an earlier one.
        for (const Use& use : byPoint[from]) {
          // A triangle holds both ends of its own edges and would otherwise match itself.
          if (use.u32_Element == e && use.u32_Triangle == t) continue;
          if (b_ProxHasPoint(mo_Elements[use.u32_Element].mo_Triangles[use.u32_Triangle], to))
            ProxSetNeighbour(record, m, use.u32_Element, use.u32_Triangle);
        }
      }
      record.u32_Spare = 0;
      record.pt_NavNode.reset();
    }
  }
}

// Compares each triangle with the others until all three of its edges have a neighbour. Where more
// than two triangles share an edge the result can differ from ProximityComputeFast: that one reads
// its lists to the end, while this search stops early and keeps the last match seen so far.
void K3D_geometric::ProximityCompute() {
  ProximityDestroy();
  if (mo_Elements.empty()) return;
  ProximityAllocate();
  for (u32 e = 0; e < mo_Elements.size(); ++e) {
    const std::vector<K3D_geometric_tt_IT_>& triangles = mo_Elements[e].mo_Triangles;
    for (u32 t = 0; t < triangles.size(); ++t) {
      ProxRecord& record = mo_Proximity[e].mo_Triangles[t];
      record.u32_Spare = 0;
      const K3D_geometric_tt_IT_& mine = triangles[t];
      u32 found = 0;  // one bit per edge with a neighbour
      for (u32 oe = 0; oe < mo_Elements.size() && found != 7; ++oe) {
        const std::vector<K3D_geometric_tt_IT_>& others = mo_Elements[oe].mo_Triangles;
        for (u32 ot = 0; ot < others.size() && found != 7; ++ot) {
          if (oe == e && ot == t) continue;
          for (u32 m = 0; m < 3; ++m) {
            if (!b_ProxHasPoint(others[ot], mine.au16_Points[m]) ||
                !b_ProxHasPoint(others[ot], mine.au16_Points[(m + 1) % 3]))
              continue;
            ProxSetNeighbour(record, m, oe, ot);
            // Edges 0 and 2 give 1 | 4 = 5 and the search goes on; edge 1 adds 2, and 7 ends it.
            found |= 1u << m;
          }
        }
      }
    }
  }
}

// Returns null for an index out of range and also while no table is built. The pointer is good
// only until the table is destroyed or computed again.
K3D_geometric_tt_Proximity_* K3D_geometric::pt_GetProximity(u32 element, u32 triangle) {
  if (element >= mo_Proximity.size() || triangle >= mo_Proximity[element].mo_Triangles.size()) return nullptr;
  return &mo_Proximity[element].mo_Triangles[triangle];
}

void K3D_geometric::ProximityNavNodeInfoSet(u32 element, u32 triangle, u32 filterBits, u32 pondBits, void* modifier,
                                            u32 value1, u32 value2, f32 value3) {
  // The neighbours are computed on first use. Computing them again later clears the records and
  // this information with them, so it has to be set after the last compute.
  if (mo_Proximity.empty()) ProximityComputeFast();
  ProxRecord* record = pt_GetProximity(element, triangle);
  if (record == nullptr) return;
  // An existing node is reused and overwritten as a whole, so no earlier value survives a second
  // call.
  if (record->pt_NavNode == nullptr) record->pt_NavNode = std::make_unique<K3D_geometric_tt_NavNodeInfo_>();
  *record->pt_NavNode = K3D_geometric_tt_NavNodeInfo_{filterBits, pondBits, modifier, value1, value2, value3};
}

// The neighbours in the record stay, and a triangle without a record or node is ignored.
void K3D_geometric::ProximityNavNodeInfoDel(u32 element, u32 triangle) {
  if (ProxRecord* record = pt_GetProximity(element, triangle)) record->pt_NavNode.reset();
}

// Null can mean no record, no node, or a node stored with a null modifier.
void* K3D_geometric::ProximityNavNodeMdfGet(u32 element, u32 triangle) {
  const ProxRecord* record = pt_GetProximity(element, triangle);
  return record != nullptr && record->pt_NavNode != nullptr ? record->pt_NavNode->p_Modifier : nullptr;
}

// A result of 0 does not tell a triangle without a node from one whose bits are all clear.
u32 K3D_geometric::ProximityNavNodeFilterBitGet(u32 element, u32 triangle) {
  const ProxRecord* record = pt_GetProximity(element, triangle);
  return record != nullptr && record->pt_NavNode != nullptr ? record->pt_NavNode->u32_FilterBits : 0;
}

u32 K3D_geometric::ProximityNavNodePondBitGet(u32 element, u32 triangle) {
  const ProxRecord* record = pt_GetProximity(element, triangle);
  return record != nullptr && record->pt_NavNode != nullptr ? record->pt_NavNode->u32_PondBits : 0;
}
