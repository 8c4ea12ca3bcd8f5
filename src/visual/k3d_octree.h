// The mesh octree: a tree of boxes over a mesh's triangles that lets a ray
// cast test only the triangles of the cells the ray crosses. Node boxes are
// stored as bytes along the root box; leaves list triangles per element (a
// triangle may sit in several leaves). Built from a mesh's points and
// elements, or loaded from the mesh chunk.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_geometric;

// The triangles of one element that a leaf holds (indices within the
// element).
struct K3D_geometric_tt_OctreeLeafEntry_ {
  u16 u16_Element = 0;
  std::vector<u16> mo_Triangles;
};

struct K3D_geometric_tt_OctreeNode_ {
  // Son codes (bits 0-1 of m_indexSon_nbElem).
  static constexpr u16 kLeaf = 0;
  // Both the first son index and a leaf's entry count stay below this.
  static constexpr u32 kIndexLimit = 16383;

  // Corners as bytes along the root box; a minimum above its maximum on an
  // axis is an empty node.
  u8 au8_Min[3] = {255, 255, 255};
  u8 au8_Max[3] = {0, 0, 0};
  // Bits 0-1: 0 leaf, 1 two sons, 2 four, 3 eight; bits 2-15: the first
  // son's index (inner node) or the entry count (leaf).
  u16 m_indexSon_nbElem = 0;
  std::vector<K3D_geometric_tt_OctreeLeafEntry_> mo_Entries;  // leaves only

  u32 b_IsLeaf() const { return (m_indexSon_nbElem & 3u) == kLeaf; }
};

// The tree as a ray walk reads it: node boxes in floats, already widened by
// the walk's slack, and every leaf's (element, triangle) pairs side by side
// in one array, in the leaf's entry order. Made from the nodes alone.
struct K3D_OctreeWalkLayout {
  struct Node {
    f32 af32_Lo[3];
    f32 af32_Hi[3];
    u32 u32_First;  // the first son, or the leaf's first pair
    u32 u32_Count;  // the sons (0 for a leaf), or the leaf's pairs
    u8 b_Leaf;
    u8 b_Empty;  // a stored minimum above its maximum: never met
  };
  struct Pair {
    u16 u16_Element;
    u16 u16_Triangle;
  };
  std::vector<Node> mo_Nodes;
  std::vector<Pair> mo_Pairs;
  // The nodes' boxes again, one array per bound and axis (lo x, y, z, hi
  // x, y, z), and -1 for a node that is not empty (0 for one that is): a
  // node's sons lie side by side, so a walk loads their boxes a few at a
  // time. Each array has kBoxPadding entries past the last node, so that
  // four lanes may be read from any node.
  static constexpr u32 kBoxPadding = 3;
  std::vector<f32> mao_Bounds[6];
  std::vector<i32> mai32_Live;
  // Made with a mesh: each pair's three corners, side by side with the
  // pairs, so that a walk reads a leaf's triangles in one sweep; and what
  // they were read from (the point array, each element's triangle array, and
  // their counts). A walk uses them only while these still match the mesh;
  // the mesh drops them when it edits a point or a triangle in place.
  std::vector<MTH_tt_Vector3> mo_Corners;
  const void* mp_PointData = nullptr;
  u32 mu32_PointCount = 0;
  std::vector<const void*> mo_ElementData;
  std::vector<u32> mo_ElementCounts;

  // 1 when the corners were read from the mesh as it stands.
  u32 b_CornersMatch(const K3D_geometric& mesh) const;
  void DropCorners() { mo_Corners.clear(); }
};

struct K3D_geometric_tt_Octree_ {
  MTH_tt_Vector3 st_RootMin{};
  MTH_tt_Vector3 st_RootMax{};
  std::vector<K3D_geometric_tt_OctreeNode_> mo_Nodes;  // node 0 is the root
  // Made by po_Build and by the mesh loader once the nodes are final
  // (MakeWalkLayout); a walk over a tree whose layout does not match its
  // node count lays the nodes out for itself.
  K3D_OctreeWalkLayout mo_WalkLayout;

  // With a mesh, the layout keeps the triangles' corners too.
  void MakeWalkLayout(const K3D_geometric* mesh) { MakeWalkLayout(&mo_WalkLayout, mesh); }
  void MakeWalkLayout(K3D_OctreeWalkLayout* out, const K3D_geometric* mesh) const;

  u16 u16_GetNodeCount() const { return static_cast<u16>(mo_Nodes.size()); }
  // The node's box, dequantised: byte b is root min + (root max - root min)
  // x b / 255 on its axis.
  void GetNodeMin(MTH_tt_Vector3* out, u16 node) const;
  void GetNodeMax(MTH_tt_Vector3* out, u16 node) const;
  // The son count (0 for a leaf) and, for an inner node, the first son.
  u32 u32_GetSons(u16 node, u16* firstSon) const;

  // Builds the octree of the mesh's triangles; null when the mesh has fewer
  // than 30 points, when its points fit in a box below 2 units on every
  // axis, or when its elements or triangles pass what the tree's 14-bit
  // codes and 16-bit triangle indices can name. A node whose sons would pass
  // the 14-bit index stays a leaf.
  static std::unique_ptr<K3D_geometric_tt_Octree_> po_Build(const K3D_geometric& mesh);

  // Checks a tree read from outside against the mesh: every inner node's
  // sons lie after it and within the nodes, no node is the son of two
  // parents, every leaf names existing elements and triangles. 0 with the
  // fault's field and text written otherwise.
  u32 b_Check(const K3D_geometric& mesh, const char** field, const char** fault) const;
};

// One ray walked through an octree: the cells the segment (origin +
// direction x t, 0 <= t <= *length) meets, depth first with sons in index
// order, the segment shortened as *length shrinks. Each triangle of a
// visited leaf is handed to the visit once per walk (a scratch bit per
// triangle of the mesh, numbered element by element; the bits live in
// buffers of the calling thread, and only the words a walk set are cleared
// after it), in runs of up to kRun triangles of one leaf, in the leaf's
// order, so that the visit can test a run's triangles together.
class K3D_OctreeRayWalk {
 public:
  // What a visit answers: kStop ends the walk.
  static constexpr u32 kStop = 2;
  static constexpr u32 kRun = 8;
  // Triangle i of a run: its element and index, and its three corners when
  // the tree's layout keeps them (null otherwise).
  struct Run {
    u32 u32_Count;
    u32 au32_Element[kRun];
    u32 au32_Triangle[kRun];
    const MTH_tt_Vector3* apst_Corners[kRun];
  };
  using Visit = u32 (*)(void* context, const Run& run);

  K3D_OctreeRayWalk(const K3D_geometric_tt_Octree_& tree, const K3D_geometric& mesh, const MTH_tt_Vector3& origin,
                    const MTH_tt_Vector3& direction, const f32* length, Visit visit, void* context)
      : mo_Tree(tree),
        mo_Mesh(mesh),
        mst_Origin(origin),
        mst_Direction(direction),
        mpf32_Length(length),
        mpfn_Visit(visit),
        mp_Context(context) {}

  // Walks from the root: 1 when a visit ended it. With `nearFirst` the sons
  // of a node are walked by where the segment enters them, nearest first,
  // and a node entered past the (shrunk) length is skipped when its turn
  // comes: the same cells are met, in another order.
  u32 b_Walk(bool nearFirst = false);

  struct Buffers;

 private:
  u32 WalkDepthFirst(const K3D_OctreeWalkLayout& layout, Buffers& buffers, const MTH_tt_Vector3* corners);
  u32 WalkNearFirst(const K3D_OctreeWalkLayout& layout, Buffers& buffers, const MTH_tt_Vector3* corners);
  u32 b_VisitLeaf(const K3D_OctreeWalkLayout& layout, const K3D_OctreeWalkLayout::Node& leaf, Buffers& buffers,
                  const MTH_tt_Vector3* corners);

  const K3D_geometric_tt_Octree_& mo_Tree;
  const K3D_geometric& mo_Mesh;
  MTH_tt_Vector3 mst_Origin;
  MTH_tt_Vector3 mst_Direction;
  const f32* mpf32_Length;
  Visit mpfn_Visit;
  void* mp_Context;
};
