// Building, checking and walking the mesh octree.

#include "visual/k3d_octree.h"

#include <algorithm>
#include <cmath>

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
    if (first + sons > mo_Tree.mo_Nodes.capacity()) mo_Tree.mo_Nodes.reserve(mo_Tree.mo_Nodes.capacity() + kOctNodeGrowth);
    mo_Tree.mo_Nodes.resize(first + sons);

    OctNode& parent = mo_Tree.mo_Nodes[index];
    for (u32 k = 0; k < sons; ++k) {
      // Son k: bit i of k picks the half on cut axis axes[i] (clear upper,
      // set lower).
      MTH_tt_Vector3 halfMin = lo, halfMax = hi;
      for (u32 i = 0; i < axisCount; ++i) {
        const u32 a = axes[i];
        const f32 mid = 0.5f * (OctAxis(lo, a) + OctAxis(hi, a));
        if ((k >> i) & 1u) OctAxis(halfMax, a) = mid;
        else OctAxis(halfMin, a) = mid;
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
  if (hi.x - lo.x < kOctMinRootExtent && hi.y - lo.y < kOctMinRootExtent && hi.z - lo.z < kOctMinRootExtent) return nullptr;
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

namespace {

// The segment origin + direction x t, 0 <= t <= length, against the box
// widened by `slack`; a direction component of zero keeps the origin's
// coordinate on that axis.
bool OctSegmentMeetsBox(const MTH_tt_Vector3& o, const MTH_tt_Vector3& d, f32 length, const MTH_tt_Vector3& lo,
                     const MTH_tt_Vector3& hi, const f32 slack[3], f32* entry = nullptr) {
  f32 t0 = 0.0f, t1 = length;
  for (u32 a = 0; a < 3; ++a) {
    const f32 oa = OctAxis(o, a), da = OctAxis(d, a);
    const f32 bmin = OctAxis(lo, a) - slack[a], bmax = OctAxis(hi, a) + slack[a];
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
  if (entry != nullptr) *entry = t0;
  return true;
}

}  // namespace

u32 K3D_OctreeRayWalk::b_RayCastOctreeNode(u16 node) {
  const OctNode& leaf = mo_Tree.mo_Nodes[node];
  for (const OctEntry& entry : leaf.mo_Entries) {
    // A mesh edited after its tree was made may have lost the element or
    // triangles a leaf names: those are skipped.
    if (entry.u16_Element >= mau32_FirstTriangle.size()) continue;
    const u32 base = mau32_FirstTriangle[entry.u16_Element];
    const u32 count = mo_Mesh.mo_Elements[entry.u16_Element].u32_GetTriangleCount();
    for (const u16 t : entry.mo_Triangles) {
      if (t >= count) continue;
      const u32 bit = base + t;
      u32& word = mo_Scratch[bit >> 5];
      if (word & (1u << (bit & 31))) continue;
      word |= 1u << (bit & 31);
      if (mpfn_Visit(mp_Context, entry.u16_Element, t) == kStop) return 1;
    }
  }
  return 0;
}

u32 K3D_OctreeRayWalk::RayCastOctreeNodeRecursive(u16 root) {
  // Depth first, sons in index order; a checked tree has every son after its
  // parent and one parent per node, so the walk ends.
  std::vector<u16> stack{root};
  const f32 slack[3] = {(mo_Tree.st_RootMax.x - mo_Tree.st_RootMin.x) * 1e-5f + 1e-6f,
                        (mo_Tree.st_RootMax.y - mo_Tree.st_RootMin.y) * 1e-5f + 1e-6f,
                        (mo_Tree.st_RootMax.z - mo_Tree.st_RootMin.z) * 1e-5f + 1e-6f};
  while (!stack.empty()) {
    const u16 node = stack.back();
    stack.pop_back();
    const OctNode& n = mo_Tree.mo_Nodes[node];
    if (n.au8_Min[0] > n.au8_Max[0] || n.au8_Min[1] > n.au8_Max[1] || n.au8_Min[2] > n.au8_Max[2]) continue;
    MTH_tt_Vector3 lo, hi;
    mo_Tree.GetNodeMin(&lo, node);
    mo_Tree.GetNodeMax(&hi, node);
    if (!OctSegmentMeetsBox(mst_Origin, mst_Direction, *mpf32_Length, lo, hi, slack)) continue;
    if (n.b_IsLeaf()) {
      if (b_RayCastOctreeNode(node)) return 1;
      continue;
    }
    u16 first = 0;
    const u32 sons = mo_Tree.u32_GetSons(node, &first);
    for (u32 s = sons; s-- > 0;) stack.push_back(static_cast<u16>(first + s));
  }
  return 0;
}

u32 K3D_OctreeRayWalk::RayCastOctreeNearFirst() {
  // The box test is the depth-first walk's; a node's entry parameter only
  // grows past the length as the length shrinks, so testing it again when
  // the node is popped gives the same answer as testing the box then.
  struct Pending {
    u16 u16_Node;
    f32 f32_Entry;
  };
  std::vector<Pending> stack;
  const f32 slack[3] = {(mo_Tree.st_RootMax.x - mo_Tree.st_RootMin.x) * 1e-5f + 1e-6f,
                        (mo_Tree.st_RootMax.y - mo_Tree.st_RootMin.y) * 1e-5f + 1e-6f,
                        (mo_Tree.st_RootMax.z - mo_Tree.st_RootMin.z) * 1e-5f + 1e-6f};
  // The node's entry parameter, or false when the segment misses it.
  auto meets = [&](u16 node, f32* entry) {
    const OctNode& n = mo_Tree.mo_Nodes[node];
    if (n.au8_Min[0] > n.au8_Max[0] || n.au8_Min[1] > n.au8_Max[1] || n.au8_Min[2] > n.au8_Max[2]) return false;
    MTH_tt_Vector3 lo, hi;
    mo_Tree.GetNodeMin(&lo, node);
    mo_Tree.GetNodeMax(&hi, node);
    return OctSegmentMeetsBox(mst_Origin, mst_Direction, *mpf32_Length, lo, hi, slack, entry);
  };
  f32 rootEntry = 0.0f;
  if (meets(0, &rootEntry)) stack.push_back(Pending{0, rootEntry});
  while (!stack.empty()) {
    const Pending top = stack.back();
    stack.pop_back();
    if (top.f32_Entry > *mpf32_Length) continue;
    const OctNode& n = mo_Tree.mo_Nodes[top.u16_Node];
    if (n.b_IsLeaf()) {
      if (b_RayCastOctreeNode(top.u16_Node)) return 1;
      continue;
    }
    u16 first = 0;
    const u32 sons = mo_Tree.u32_GetSons(top.u16_Node, &first);
    Pending met[8];
    u32 count = 0;
    for (u32 s = 0; s < sons; ++s) {
      f32 entry = 0.0f;
      if (meets(static_cast<u16>(first + s), &entry)) met[count++] = Pending{static_cast<u16>(first + s), entry};
    }
    // Farthest pushed first, so the nearest is popped next.
    for (u32 i = 1; i < count; ++i)
      for (u32 j = i; j > 0 && met[j - 1].f32_Entry < met[j].f32_Entry; --j) std::swap(met[j - 1], met[j]);
    stack.insert(stack.end(), met, met + count);
  }
  return 0;
}

u32 K3D_OctreeRayWalk::b_Walk(bool nearFirst) {
  u32 total = 0;
  mau32_FirstTriangle.resize(mo_Mesh.mo_Elements.size());
  for (size_t e = 0; e < mo_Mesh.mo_Elements.size(); ++e) {
    mau32_FirstTriangle[e] = total;
    total += mo_Mesh.mo_Elements[e].u32_GetTriangleCount();
  }
  mo_Scratch.assign(total / 32 + 1, 0);
  if (mo_Tree.mo_Nodes.empty()) return 0;
  return nearFirst ? RayCastOctreeNearFirst() : RayCastOctreeNodeRecursive(0);
}

void K3D_geometric::BuildOctree() {
  mpt_Octree.reset();
  if (mu32_MeshFlags & kFlagNoOctree) return;
  mpt_Octree = K3D_geometric_tt_Octree_::po_Build(*this);
}
