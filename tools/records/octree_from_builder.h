// The octree record (records/octree_writer.h) of a tree the engine's
// builder made, for programs that link the visual library (tests, tools
// storing built meshes).
#pragma once

#include "records/octree_writer.h"
#include "visual/k3d_octree.h"

namespace rec {

inline OctreeRecord OctreeRecordFromTree(const K3D_geometric_tt_Octree_& tree) {
  OctreeRecord r;
  const MTH_tt_Vector3* corners[2] = {&tree.st_RootMin, &tree.st_RootMax};
  float* out[2] = {r.rootMin, r.rootMax};
  for (int c = 0; c < 2; ++c) {
    out[c][0] = corners[c]->x;
    out[c][1] = corners[c]->y;
    out[c][2] = corners[c]->z;
  }
  for (const K3D_geometric_tt_OctreeNode_& node : tree.mo_Nodes) {
    OctreeNodeRecord n;
    for (int a = 0; a < 3; ++a) n.min[a] = node.au8_Min[a], n.max[a] = node.au8_Max[a];
    n.code = node.m_indexSon_nbElem;
    for (const K3D_geometric_tt_OctreeLeafEntry_& e : node.mo_Entries)
      n.entries.push_back({e.u16_Element, e.mo_Triangles});
    r.nodes.push_back(std::move(n));
  }
  return r;
}

}  // namespace rec
