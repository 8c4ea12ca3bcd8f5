// Building, checking and walking the mesh octree.

#include "visual/k3d_octree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/bv/bv_box_geometry.h"
#include "visual/k3d_geometric.h"

namespace {

using OctNode = K3D_geometric_tt_OctreeNode_;
using OctEntry = K3D_geometric_tt_OctreeLeafEntry_;

constexpr u32 kOctMinPoints = 30;
constexpr f32 kOctMinRootExtent = 2.0f;
constexpr u32 kOctLeafTriangles = 30;
constexpr u32 kOctNodeGrowth = 24;
constexpr u32 kOctMaxListed = 65535;  // triangles one element may list
constexpr f32 kOctCellFraction = 0.008235293f;
constexpr f32 kOctMinCell[3] = {1.3f, 1.3f, 2.0f};
// Each cut halves the cut axes, so no real tree comes near this; it only
// bounds the recursion should rounding keep a son as large as its parent.
constexpr u32 kOctMaxDepth = 48;

f32 OctAxis(const MTH_tt_Vector3& v, u32 a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
f32& OctAxis(MTH_tt_Vector3& v, u32 a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

class OctreeBuilder {
 public:
  OctreeBuilder(const K3D_geometric& mesh, K3D_geometric_tt_Octree_& tree) : mo_Mesh(mesh), mo_Tree(tree) {
    for (u32 a = 0; a < 3; ++a) {
      mf32_Extent[a] = OctAxis(tree.st_RootMax, a) - OctAxis(tree.st_RootMin, a);
      mf32_MinCell[a] = std::max(mf32_Extent[a] * kOctCellFraction, kOctMinCell[a]);
      // Triangles are kept by a son when they meet its half box widened by
      // this much, so that rounding never loses one lying on a cut.
      mf32_Slack[a] = mf32_Extent[a] * 1e-5f + 1e-6f;
    }
  }

  // Splits the nodes in index order, sons after all the nodes of their
  // parent's level: when the 14-bit index runs out, the leaves left whole
  // are spread over the whole tree rather than all in its last branches.
  void SplitAll() {
    mau8_Depth.assign(1, 0);
    for (u32 i = 0; i < mo_Tree.mo_Nodes.size(); ++i) Split(static_cast<u16>(i));
  }

  void Split(u16 index) {
    if (mau8_Depth[index] >= kOctMaxDepth) return;
    u32 triangles = 0;
    for (const OctEntry& e : mo_Tree.mo_Nodes[index].mo_Entries) triangles += static_cast<u32>(e.mo_Triangles.size());
    if (triangles <= kOctLeafTriangles) return;

    MTH_tt_Vector3 lo, hi;
    mo_Tree.GetNodeMin(&lo, index);
    mo_Tree.GetNodeMax(&hi, index);
    f32 d[3];
    for (u32 a = 0; a < 3; ++a) d[a] = OctAxis(hi, a) - OctAxis(lo, a);
    // Cut the long axes; when none stands out, every axis above its minimum.
    bool cut[3];
    cut[2] = (d[2] > 1.5f * d[0] || d[2] > 1.5f * d[1]) && d[2] > mf32_MinCell[2];
    cut[1] = (d[1] > 1.5f * d[0] || d[1] > 1.5f * d[2]) && d[1] > mf32_MinCell[1];
    cut[0] = (d[0] > 1.5f * d[1] || d[0] > 1.5f * d[2]) && d[0] > mf32_MinCell[0];
    if (!cut[0] && !cut[1] && !cut[2])
      for (u32 a = 0; a < 3; ++a) cut[a] = d[a] > mf32_MinCell[a];
    u32 axes[3], axisCount = 0;
    for (u32 a : {2u, 1u, 0u})
      if (cut[a]) axes[axisCount++] = a;
    if (axisCount == 0) return;

    const u32 sons = 1u << axisCount;
    const u32 first = static_cast<u32>(mo_Tree.mo_Nodes.size());
    // Past the 14-bit index the node stays a leaf.
    if (first >= OctNode::kIndexLimit || first + sons > 0xFFFF) return;
    if (first + sons > mo_Tree.mo_Nodes.capacity())
      mo_Tree.mo_Nodes.reserve(mo_Tree.mo_Nodes.capacity() + kOctNodeGrowth);
    mo_Tree.mo_Nodes.resize(first + sons);

    OctNode& parent = mo_Tree.mo_Nodes[index];
    for (u32 k = 0; k < sons; ++k) {
      // Son k: bit i of k picks the half on cut axis axes[i] (clear upper,
      // set lower).
      MTH_tt_Vector3 halfMin = lo, halfMax = hi;
      for (u32 i = 0; i < axisCount; ++i) {
        const u32 a = axes[i];
        const f32 mid = 0.5f * (OctAxis(lo, a) + OctAxis(hi, a));
        if ((k >> i) & 1u)
          OctAxis(halfMax, a) = mid;
        else
          OctAxis(halfMin, a) = mid;
      }
      MTH_tt_Vector3 testMin = halfMin, testMax = halfMax;
      for (u32 a = 0; a < 3; ++a) {
        OctAxis(testMin, a) -= mf32_Slack[a];
        OctAxis(testMax, a) += mf32_Slack[a];
      }
      OctNode son;
      MTH_tt_Vector3 boundsMin{}, boundsMax{};
      bool any = false;
      for (const OctEntry& entry : parent.mo_Entries) {
        OctEntry kept;
        kept.u16_Element = entry.u16_Element;
        for (const u16 t : entry.mo_Triangles) {
          MTH_tt_Vector3 c[3];
          mo_Mesh.GetTriangle(entry.u16_Element, t, c);
          if (!MTH_INT_TriangleAABBox(&c[0], &c[1], &c[2], &testMin, &testMax)) continue;
          kept.mo_Triangles.push_back(t);
          for (const MTH_tt_Vector3& p : c) {
            if (!any) boundsMin = boundsMax = p;
            any = true;
            for (u32 a = 0; a < 3; ++a) {
              OctAxis(boundsMin, a) = std::min(OctAxis(boundsMin, a), OctAxis(p, a));
              OctAxis(boundsMax, a) = std::max(OctAxis(boundsMax, a), OctAxis(p, a));
            }
          }
        }
        if (!kept.mo_Triangles.empty()) son.mo_Entries.push_back(std::move(kept));
      }
      if (any) {
        for (u32 a = 0; a < 3; ++a) {
          const f32 bmin = std::max(OctAxis(boundsMin, a), OctAxis(testMin, a));
          const f32 bmax = std::min(OctAxis(boundsMax, a), OctAxis(testMax, a));
          son.au8_Min[a] = std::max(Quantise(bmin, a, false), parent.au8_Min[a]);
          son.au8_Max[a] = std::min(Quantise(bmax, a, true), parent.au8_Max[a]);
        }
      }
      son.m_indexSon_nbElem = static_cast<u16>(son.mo_Entries.size() << 2);
      mo_Tree.mo_Nodes[first + k] = std::move(son);
    }
    OctNode& inner = mo_Tree.mo_Nodes[index];
    inner.mo_Entries.clear();
    inner.mo_Entries.shrink_to_fit();
    inner.m_indexSon_nbElem = static_cast<u16>(first << 2 | axisCount);
    mau8_Depth.resize(first + sons, static_cast<u8>(mau8_Depth[index] + 1));
  }

  // The byte of v along axis a, rounded down (min) or up (max), clamped.
  u8 Quantise(f32 v, u32 a, bool up) const {
    if (!(mf32_Extent[a] > 0.0f)) return up ? 255 : 0;
    const f32 scaled = (v - OctAxis(mo_Tree.st_RootMin, a)) / mf32_Extent[a] * 255.0f;
    const f32 rounded = up ? std::ceil(scaled) : std::floor(scaled);
    return static_cast<u8>(std::clamp(rounded, 0.0f, 255.0f));
  }

 private:
  const K3D_geometric& mo_Mesh;
  K3D_geometric_tt_Octree_& mo_Tree;
  f32 mf32_Extent[3];
  f32 mf32_MinCell[3];
  f32 mf32_Slack[3];
  std::vector<u8> mau8_Depth;  // per node
};

}  // namespace

namespace {

void OctDequantise(const K3D_geometric_tt_Octree_& tree, const u8 bytes[3], MTH_tt_Vector3* out) {
  for (u32 a = 0; a < 3; ++a) {
    const f32 lo = OctAxis(tree.st_RootMin, a), hi = OctAxis(tree.st_RootMax, a);
    OctAxis(*out, a) = lo + (hi - lo) * static_cast<f32>(bytes[a]) / 255.0f;
  }
}

}  // namespace

void K3D_geometric_tt_Octree_::GetNodeMin(MTH_tt_Vector3* out, u16 node) const {
  OctDequantise(*this, mo_Nodes[node].au8_Min, out);
}

void K3D_geometric_tt_Octree_::GetNodeMax(MTH_tt_Vector3* out, u16 node) const {
  OctDequantise(*this, mo_Nodes[node].au8_Max, out);
}

u32 K3D_geometric_tt_Octree_::u32_GetSons(u16 node, u16* firstSon) const {
  static constexpr u32 kSons[4] = {0, 2, 4, 8};
  const u16 code = mo_Nodes[node].m_indexSon_nbElem;
  *firstSon = static_cast<u16>(code >> 2);
  return kSons[code & 3u];
}

std::unique_ptr<K3D_geometric_tt_Octree_> K3D_geometric_tt_Octree_::po_Build(const K3D_geometric& mesh) {
  const u32 points = mesh.mo_Points.u32_GetCount();
  if (points < kOctMinPoints) return nullptr;
  if (mesh.mo_Elements.size() >= OctNode::kIndexLimit) return nullptr;
  for (const K3D_geometric_tt_ElementIT_& e : mesh.mo_Elements)
    if (e.mo_Triangles.size() > kOctMaxListed) return nullptr;
  auto tree = std::make_unique<K3D_geometric_tt_Octree_>();
  MTH_tt_Vector3 lo, hi;
  mesh.GetBounds(&lo, &hi);
  if (hi.x - lo.x < kOctMinRootExtent && hi.y - lo.y < kOctMinRootExtent && hi.z - lo.z < kOctMinRootExtent)
    return nullptr;
  for (u32 a = 0; a < 3; ++a) {
    const f32 widen = (OctAxis(hi, a) - OctAxis(lo, a)) * 0.00001f;
    OctAxis(lo, a) -= widen;
    OctAxis(hi, a) += widen;
  }
  tree->st_RootMin = lo;
  tree->st_RootMax = hi;
  tree->mo_Nodes.reserve(kOctNodeGrowth);
  OctNode root;
  for (u32 a = 0; a < 3; ++a) {
    root.au8_Min[a] = 0;
    root.au8_Max[a] = 255;
  }
  for (u32 e = 0; e < mesh.mo_Elements.size(); ++e) {
    OctEntry entry;
    entry.u16_Element = static_cast<u16>(e);
    entry.mo_Triangles.resize(mesh.mo_Elements[e].mo_Triangles.size());
    for (u32 t = 0; t < entry.mo_Triangles.size(); ++t) entry.mo_Triangles[t] = static_cast<u16>(t);
    root.mo_Entries.push_back(std::move(entry));
  }
  root.m_indexSon_nbElem = static_cast<u16>(root.mo_Entries.size() << 2);
  tree->mo_Nodes.push_back(std::move(root));
  OctreeBuilder(mesh, *tree).SplitAll();
  tree->MakeWalkLayout(&mesh);
  return tree;
}

u32 K3D_geometric_tt_Octree_::b_Check(const K3D_geometric& mesh, const char** field, const char** fault) const {
  const u32 nodes = static_cast<u32>(mo_Nodes.size());
  std::vector<u8> claimed(nodes, 0);
  for (u32 n = 0; n < nodes; ++n) {
    const OctNode& node = mo_Nodes[n];
    const u32 value = node.m_indexSon_nbElem >> 2u;
    *field = "octree node code";
    if (value >= OctNode::kIndexLimit) return *fault = "is past the node limit", 0;
    if (!node.b_IsLeaf()) {
      u16 first = 0;
      const u32 sons = u32_GetSons(static_cast<u16>(n), &first);
      if (first <= n || first + sons > nodes) return *fault = "names sons outside the nodes after it", 0;
      for (u32 s = first; s < first + sons; ++s) {
        if (claimed[s]) return *fault = "names a son of another node", 0;
        claimed[s] = 1;
      }
      continue;
    }
    if (value != node.mo_Entries.size()) return *fault = "does not match the leaf's entries", 0;
    for (const OctEntry& e : node.mo_Entries) {
      if (e.u16_Element >= mesh.mo_Elements.size()) {
        *field = "octree leaf element";
        return *fault = "is past the element count", 0;
      }
      const size_t triangles = mesh.mo_Elements[e.u16_Element].mo_Triangles.size();
      for (const u16 t : e.mo_Triangles) {
        if (t >= triangles) {
          *field = "octree leaf triangles";
          return *fault = "index past the element", 0;
        }
      }
    }
  }
  return 1;
}

// ---- The walk

void K3D_geometric_tt_Octree_::MakeWalkLayout(K3D_OctreeWalkLayout* out, const K3D_geometric* mesh) const {
  // The slack every box is widened by, so that rounding never drops a
  // triangle lying on a cell's face.
  const f32 slack[3] = {(st_RootMax.x - st_RootMin.x) * 1e-5f + 1e-6f, (st_RootMax.y - st_RootMin.y) * 1e-5f + 1e-6f,
                        (st_RootMax.z - st_RootMin.z) * 1e-5f + 1e-6f};
  out->mo_Nodes.resize(mo_Nodes.size());
  out->mo_Pairs.clear();
  const size_t padded = mo_Nodes.size() + K3D_OctreeWalkLayout::kBoxPadding;
  for (std::vector<f32>& bounds : out->mao_Bounds) bounds.assign(padded, 0.0f);
  out->mai32_Live.assign(padded, 0);
  for (size_t n = 0; n < mo_Nodes.size(); ++n) {
    const OctNode& node = mo_Nodes[n];
    K3D_OctreeWalkLayout::Node& laid = out->mo_Nodes[n];
    MTH_tt_Vector3 lo, hi;
    GetNodeMin(&lo, static_cast<u16>(n));
    GetNodeMax(&hi, static_cast<u16>(n));
    for (u32 a = 0; a < 3; ++a) {
      laid.af32_Lo[a] = OctAxis(lo, a) - slack[a];
      laid.af32_Hi[a] = OctAxis(hi, a) + slack[a];
    }
    laid.b_Empty =
        node.au8_Min[0] > node.au8_Max[0] || node.au8_Min[1] > node.au8_Max[1] || node.au8_Min[2] > node.au8_Max[2];
    laid.b_Leaf = node.b_IsLeaf() ? 1 : 0;
    for (u32 a = 0; a < 3; ++a) {
      out->mao_Bounds[a][n] = laid.af32_Lo[a];
      out->mao_Bounds[3 + a][n] = laid.af32_Hi[a];
    }
    out->mai32_Live[n] = laid.b_Empty ? 0 : -1;
    if (!node.b_IsLeaf()) {
      u16 first = 0;
      laid.u32_Count = u32_GetSons(static_cast<u16>(n), &first);
      laid.u32_First = first;
      continue;
    }
    laid.u32_First = static_cast<u32>(out->mo_Pairs.size());
    for (const OctEntry& entry : node.mo_Entries)
      for (const u16 t : entry.mo_Triangles) out->mo_Pairs.push_back(K3D_OctreeWalkLayout::Pair{entry.u16_Element, t});
    laid.u32_Count = static_cast<u32>(out->mo_Pairs.size()) - laid.u32_First;
  }
  out->mo_Corners.clear();
  out->mo_ElementData.clear();
  out->mo_ElementCounts.clear();
  if (mesh == nullptr) return;
  out->mp_PointData = mesh->mo_Points.u32_GetCount() != 0 ? &mesh->mo_Points[0] : nullptr;
  out->mu32_PointCount = mesh->mo_Points.u32_GetCount();
  for (const K3D_geometric_tt_ElementIT_& e : mesh->mo_Elements) {
    out->mo_ElementData.push_back(e.mo_Triangles.data());
    out->mo_ElementCounts.push_back(e.u32_GetTriangleCount());
  }
  out->mo_Corners.resize(3 * out->mo_Pairs.size());
  for (size_t i = 0; i < out->mo_Pairs.size(); ++i) {
    const K3D_OctreeWalkLayout::Pair& p = out->mo_Pairs[i];
    // A pair the mesh cannot name is skipped by the walk; its corners stay
    // zero.
    if (p.u16_Element >= mesh->mo_Elements.size() || p.u16_Triangle >= out->mo_ElementCounts[p.u16_Element]) continue;
    const K3D_geometric_tt_IT_& t = mesh->mo_Elements[p.u16_Element].mo_Triangles[p.u16_Triangle];
    for (u32 k = 0; k < 3; ++k) {
      if (t.au16_Points[k] >= out->mu32_PointCount) {
        // A triangle naming a point past the array: no corners for the tree.
        out->mo_Corners.clear();
        return;
      }
      out->mo_Corners[3 * i + k] = mesh->mo_Points[t.au16_Points[k]];
    }
  }
}

u32 K3D_OctreeWalkLayout::b_CornersMatch(const K3D_geometric& mesh) const {
  if (mo_Corners.empty() || mesh.mo_Points.u32_GetCount() != mu32_PointCount ||
      mesh.mo_Elements.size() != mo_ElementData.size())
    return 0;
  if (mu32_PointCount != 0 && &mesh.mo_Points[0] != mp_PointData) return 0;
  for (size_t e = 0; e < mo_ElementData.size(); ++e)
    if (mesh.mo_Elements[e].mo_Triangles.data() != mo_ElementData[e] ||
        mesh.mo_Elements[e].u32_GetTriangleCount() != mo_ElementCounts[e])
      return 0;
  return 1;
}

// What one thread's walks reuse from walk to walk: the scratch bits (all
// clear between walks), the words a walk set, each element's first bit and
// the pending nodes.
struct K3D_OctreeRayWalk::Buffers {
  struct Pending {
    u32 u32_Node;
    f32 f32_Entry;
  };
  std::vector<u32> mau32_Scratch;
  std::vector<u32> mau32_Touched;
  std::vector<u32> mau32_FirstBit;
  std::vector<Pending> mo_Stack;
  K3D_OctreeWalkLayout mo_Layout;  // for a tree without its own
  bool b_Busy = false;
};

namespace {

// The segment origin + direction x t, 0 <= t <= length, against the node's
// widened box; the entry parameter when they meet. A direction component of
// zero keeps the origin's coordinate on that axis.
inline bool b_OctMeets(const MTH_tt_Vector3& o, const MTH_tt_Vector3& d, const K3D_OctreeWalkLayout::Node& node,
                       f32 length, f32* entry) {
  if (node.b_Empty) return false;
  f32 t0 = 0.0f, t1 = length;
  for (u32 a = 0; a < 3; ++a) {
    const f32 oa = OctAxis(o, a), da = OctAxis(d, a);
    const f32 bmin = node.af32_Lo[a], bmax = node.af32_Hi[a];
    if (da == 0.0f) {
      if (oa < bmin || oa > bmax) return false;
      continue;
    }
    f32 ta = (bmin - oa) / da, tb = (bmax - oa) / da;
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return false;
  }
  *entry = t0;
  return true;
}

// b_OctMeets for `count` (at most 8) consecutive nodes from `first`, four
// at a time with the same IEEE operations lane by lane: bit s set when node
// first + s is met, its entry parameter then in entries[s]. The lanes run
// every axis where the one-node test may stop early: its start only grows
// and its end only shrinks, so a segment found empty stays empty. A
// direction component of zero is the same for every lane, so that choice
// stays a branch.
u32 OctMeetsRun(const MTH_tt_Vector3& o, const MTH_tt_Vector3& d, const K3D_OctreeWalkLayout& layout, u32 first,
                u32 count, f32 length, f32* entries) {
  using F4 = f32 __attribute__((vector_size(16)));
  using I4 = i32 __attribute__((vector_size(16)));
  const auto load = [](const auto* from, auto* to) { std::memcpy(to, from, 16); };
  u32 bits = 0;
  for (u32 at = 0; at < count; at += 4) {
    F4 lo[3], hi[3];
    for (u32 a = 0; a < 3; ++a) {
      load(layout.mao_Bounds[a].data() + first + at, &lo[a]);
      load(layout.mao_Bounds[3 + a].data() + first + at, &hi[a]);
    }
    I4 met;
    load(layout.mai32_Live.data() + first + at, &met);
    F4 t0 = F4{} + 0.0f, t1 = F4{} + length;
    for (u32 a = 0; a < 3; ++a) {
      const f32 oa = OctAxis(o, a), da = OctAxis(d, a);
      if (da == 0.0f) {
        met &= ~(oa < lo[a] || oa > hi[a]);
        continue;
      }
      const F4 ta = (lo[a] - oa) / da, tb = (hi[a] - oa) / da;
      const I4 swap = ta > tb;
      const F4 near = swap ? tb : ta, far = swap ? ta : tb;
      t0 = t0 < near ? near : t0;  // std::max(t0, near)
      t1 = far < t1 ? far : t1;    // std::min(t1, far)
    }
    met &= ~(t0 > t1);
    std::memcpy(entries + at, &t0, 16);
    u32 laneBits = 0;
    for (u32 l = 0; l < 4; ++l) laneBits |= met[l] != 0 ? 1u << l : 0u;
    bits |= laneBits << at;
  }
  return bits & ((1u << count) - 1u);
}

}  // namespace

u32 K3D_OctreeRayWalk::b_VisitLeaf(const K3D_OctreeWalkLayout& layout, const K3D_OctreeWalkLayout::Node& leaf,
                                   Buffers& buffers, const MTH_tt_Vector3* corners) {
  const u32 elements = static_cast<u32>(buffers.mau32_FirstBit.size());
  const K3D_OctreeWalkLayout::Pair* pair = layout.mo_Pairs.data() + leaf.u32_First;
  const K3D_OctreeWalkLayout::Pair* const end = pair + leaf.u32_Count;
  if (corners != nullptr) corners += 3 * static_cast<size_t>(leaf.u32_First);
  Run run;
  run.u32_Count = 0;
  for (; pair != end; ++pair, corners = corners != nullptr ? corners + 3 : nullptr) {
    // A mesh edited after its tree was made may have lost the element or
    // triangles a leaf names: those are skipped.
    const u32 e = pair->u16_Element, t = pair->u16_Triangle;
    if (e >= elements || t >= mo_Mesh.mo_Elements[e].u32_GetTriangleCount()) continue;
    const u32 bit = buffers.mau32_FirstBit[e] + t;
    u32& word = buffers.mau32_Scratch[bit >> 5];
    if (word & (1u << (bit & 31))) continue;
    if (word == 0) buffers.mau32_Touched.push_back(bit >> 5);
    word |= 1u << (bit & 31);
    run.au32_Element[run.u32_Count] = e;
    run.au32_Triangle[run.u32_Count] = t;
    run.apst_Corners[run.u32_Count] = corners;
    if (++run.u32_Count < kRun) continue;
    if (mpfn_Visit(mp_Context, run) == kStop) return 1;
    run.u32_Count = 0;
  }
  return run.u32_Count != 0 && mpfn_Visit(mp_Context, run) == kStop ? 1 : 0;
}

u32 K3D_OctreeRayWalk::WalkDepthFirst(const K3D_OctreeWalkLayout& layout, Buffers& buffers,
                                      const MTH_tt_Vector3* corners) {
  // Depth first, sons in index order; a checked tree has every son after its
  // parent and one parent per node, so the walk ends.
  std::vector<Buffers::Pending>& stack = buffers.mo_Stack;
  stack.assign(1, Buffers::Pending{0, 0.0f});
  while (!stack.empty()) {
    const K3D_OctreeWalkLayout::Node& n = layout.mo_Nodes[stack.back().u32_Node];
    stack.pop_back();
    f32 entry = 0.0f;
    if (!b_OctMeets(mst_Origin, mst_Direction, n, *mpf32_Length, &entry)) continue;
    if (n.b_Leaf) {
      if (b_VisitLeaf(layout, n, buffers, corners)) return 1;
      continue;
    }
    for (u32 s = n.u32_Count; s-- > 0;) stack.push_back(Buffers::Pending{n.u32_First + s, 0.0f});
  }
  return 0;
}

u32 K3D_OctreeRayWalk::WalkNearFirst(const K3D_OctreeWalkLayout& layout, Buffers& buffers,
                                     const MTH_tt_Vector3* corners) {
  // The box test is the depth-first walk's; a node's entry parameter only
  // grows past the length as the length shrinks, so testing it again when
  // the node is popped gives the same answer as testing the box then.
  using Pending = Buffers::Pending;
  std::vector<Pending>& stack = buffers.mo_Stack;
  stack.clear();
  f32 rootEntry = 0.0f;
  if (b_OctMeets(mst_Origin, mst_Direction, layout.mo_Nodes[0], *mpf32_Length, &rootEntry))
    stack.push_back(Pending{0, rootEntry});
  while (!stack.empty()) {
    const Pending top = stack.back();
    stack.pop_back();
    if (top.f32_Entry > *mpf32_Length) continue;
    const K3D_OctreeWalkLayout::Node& n = layout.mo_Nodes[top.u32_Node];
    if (n.b_Leaf) {
      if (b_VisitLeaf(layout, n, buffers, corners)) return 1;
      continue;
    }
    // The sons' boxes tested together.
    Pending met[8];
    u32 count = 0;
    f32 entries[8];
    for (u32 bits = OctMeetsRun(mst_Origin, mst_Direction, layout, n.u32_First, n.u32_Count, *mpf32_Length,
                                entries);
         bits != 0; bits &= bits - 1) {
      const u32 s = static_cast<u32>(__builtin_ctz(bits));
      met[count++] = Pending{n.u32_First + s, entries[s]};
    }
    // Farthest pushed first, so the nearest is popped next.
    for (u32 i = 1; i < count; ++i)
      for (u32 j = i; j > 0 && met[j - 1].f32_Entry < met[j].f32_Entry; --j) std::swap(met[j - 1], met[j]);
    stack.insert(stack.end(), met, met + count);
  }
  return 0;
}

u32 K3D_OctreeRayWalk::b_Walk(bool nearFirst) {
  // The calling thread's buffers; a walk started from inside another's
  // visit uses buffers of its own.
  static thread_local Buffers threadBuffers;
  std::unique_ptr<Buffers> nested;
  Buffers* buffers = &threadBuffers;
  if (buffers->b_Busy) {
    nested = std::make_unique<Buffers>();
    buffers = nested.get();
  }
  buffers->b_Busy = true;

  u32 total = 0;
  buffers->mau32_FirstBit.resize(mo_Mesh.mo_Elements.size());
  for (size_t e = 0; e < mo_Mesh.mo_Elements.size(); ++e) {
    buffers->mau32_FirstBit[e] = total;
    total += mo_Mesh.mo_Elements[e].u32_GetTriangleCount();
  }
  if (buffers->mau32_Scratch.size() < total / 32 + 1) buffers->mau32_Scratch.resize(total / 32 + 1, 0);
  buffers->mau32_Touched.clear();

  u32 result = 0;
  if (!mo_Tree.mo_Nodes.empty()) {
    const K3D_OctreeWalkLayout* layout = &mo_Tree.mo_WalkLayout;
    if (layout->mo_Nodes.size() != mo_Tree.mo_Nodes.size()) {
      mo_Tree.MakeWalkLayout(&buffers->mo_Layout, nullptr);
      layout = &buffers->mo_Layout;
    }
    const MTH_tt_Vector3* corners = layout->b_CornersMatch(mo_Mesh) ? layout->mo_Corners.data() : nullptr;
    result = nearFirst ? WalkNearFirst(*layout, *buffers, corners) : WalkDepthFirst(*layout, *buffers, corners);
  }
  for (const u32 w : buffers->mau32_Touched) buffers->mau32_Scratch[w] = 0;
  buffers->mau32_Touched.clear();
  buffers->b_Busy = false;
  return result;
}

void K3D_geometric::BuildOctree() {
  mpt_Octree.reset();
  if (mu32_MeshFlags & kFlagNoOctree) return;
  mpt_Octree = K3D_geometric_tt_Octree_::po_Build(*this);
}
