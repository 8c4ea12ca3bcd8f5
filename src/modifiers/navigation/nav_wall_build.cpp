// Building walls: an obstacle outline grown by the agent's shape (the
// Minkowski sum, with its self-cuts at concave corners), the convexity of
// a mesh boundary corner, and grounding a wall on the mesh with its corner
// nodes and its segments entered in the triangles it crosses.

#include <cmath>

#include "modifiers/navigation/nav_internal.h"
#include "visual/geometry/k3d_mesh_derived.h"

namespace {

struct NavBuild_Vertex {
  COB_tt_Vector3 st_Pos;
  u16 u16_Source;
};

__int128 NavBuild_Cross(i64 ux, i64 uy, i64 vx, i64 vy) {
  return static_cast<__int128>(ux) * vy - static_cast<__int128>(uy) * vx;
}

// The crossing of segments a-b (older) and c-d (newer), z taken along c-d:
// 1 with the point when they meet (ends included), 0 when parallel or apart.
u32 NavBuild_b_Cut(const COB_tt_Vector3& a, const COB_tt_Vector3& b, const COB_tt_Vector3& c,
                   const COB_tt_Vector3& d, COB_tt_Vector3* at) {
  const i64 wx = i64{b.i32_X} - a.i32_X, wy = i64{b.i32_Y} - a.i32_Y;
  const i64 qx = i64{d.i32_X} - c.i32_X, qy = i64{d.i32_Y} - c.i32_Y;
  __int128 den = NavBuild_Cross(wx, wy, qx, qy);
  if (den == 0) return 0;
  const i64 sx = i64{c.i32_X} - a.i32_X, sy = i64{c.i32_Y} - a.i32_Y;
  __int128 t = NavBuild_Cross(sx, sy, qx, qy), s = NavBuild_Cross(sx, sy, wx, wy);
  if (den < 0) {
    den = -den;
    t = -t;
    s = -s;
  }
  if (t < 0 || t > den || s < 0 || s > den) return 0;
  const f64 f = static_cast<f64>(s) / static_cast<f64>(den);
  *at = {static_cast<i32>(c.i32_X + static_cast<f64>(qx) * f), static_cast<i32>(c.i32_Y + static_cast<f64>(qy) * f),
         static_cast<f32>(c.f32_Z + (d.f32_Z - c.f32_Z) * f)};
  return 1;
}

// The wall being grown, with its cut mark (the last vertex of the arc around
// a concave corner; none before one).
struct NavBuild_Sum {
  std::vector<NavBuild_Vertex> mo_V;
  i32 i32_Mark = -1;

  // Adds a vertex; once the wall holds more than two vertices past the
  // mark, the newest edge cuts the first earlier edge it meets (from the
  // mark back): the loop an arc made around a concave corner goes.
  void Add(const COB_tt_Vector3& p, u16 source) {
    mo_V.push_back({p, source});
    const i32 last = static_cast<i32>(mo_V.size()) - 1;
    if (i32_Mark < 0 || last - i32_Mark < 2) return;
    const COB_tt_Vector3 c = mo_V[last - 1].st_Pos, d = mo_V[last].st_Pos;
    for (i32 i = std::min(i32_Mark, last - 2); i >= 1; --i) {
      COB_tt_Vector3 x{};
      if (NavBuild_b_Cut(mo_V[i - 1].st_Pos, mo_V[i].st_Pos, c, d, &x) == 0) continue;
      const NavBuild_Vertex newest = mo_V[last];
      mo_V[i].st_Pos = x;
      mo_V.resize(static_cast<size_t>(i) + 2);
      mo_V[i + 1] = newest;
      return;
    }
  }
};

COB_tt_Vector3 NavBuild_Plus(const COB_tt_Vector3& a, const COB_tt_Vector3& b) {
  return {a.i32_X + b.i32_X, a.i32_Y + b.i32_Y, a.f32_Z + b.f32_Z};
}

// The z of the triangle's plane at (x, y) (centimetres).
f32 NavBuild_f32_PlaneZ(const K3D_geometric* mesh, u32 id, const COB_tt_Vector3& p) {
  MTH_tt_Vector3 c[3];
  mesh->GetTriangle(COB_u32_NavTriElement(id), COB_u32_NavTriIndex(id), c);
  const f32 ux = c[1].x - c[0].x, uy = c[1].y - c[0].y, uz = c[1].z - c[0].z;
  const f32 vx = c[2].x - c[0].x, vy = c[2].y - c[0].y, vz = c[2].z - c[0].z;
  const f32 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  if (std::fabs(nz) < 1e-12f) return p.f32_Z;
  const f32 x = static_cast<f32>(p.i32_X) * 0.01f, y = static_cast<f32>(p.i32_Y) * 0.01f;
  return 100.0f * (c[0].z - (nx * (x - c[0].x) + ny * (y - c[0].y)) / nz);
}

}  // namespace

u32 COB::NavMinkowski_Sum(COB_tt_Layer* layer, u16 index, u16 shapeNb, const COB_tt_Vector3* shape, u16 outlineNb,
                          const MTH_tt_Vector3* outline, const u16* indices, const u32* triangles) {
  COB_tt_NavWall_* wall = NavWallGet(layer, index);
  // The outline points in centimetres with their outline indices: an index
  // list whose ends are equal closes the outline.
  bool closed = true;
  u16 n = outlineNb;
  if (indices != nullptr && outlineNb > 0) {
    closed = indices[0] == indices[outlineNb - 1];
    if (closed && outlineNb > 1) --n;
  }
  std::vector<COB_tt_Vector3> p(n);
  std::vector<u16> source(n);
  for (u16 k = 0; k < n; ++k) {
    source[k] = indices != nullptr ? indices[k] : k;
    p[k] = COB_t_NavCentimetres(outline[source[k]]);
  }
  // Without a triangle list a corner is convex when the clockwise outline
  // turns right there (or runs straight on). A closed outline starts at
  // such a corner (with a triangle list too: the boundary of a layer's
  // ground runs straight through most of its points), so that only its
  // other corners loop and are cut.
  const auto turnsRight = [&](u16 k) {
    const COB_tt_Vector3 &a = p[k], &b = p[(k + 1u) % n], &c = p[(k + 2u) % n];
    return NavBuild_Cross(i64{b.i32_X} - a.i32_X, i64{b.i32_Y} - a.i32_Y, i64{c.i32_X} - b.i32_X,
                          i64{c.i32_Y} - b.i32_Y) <= 0;
  };
  std::vector<u32> tris(triangles != nullptr ? n : 0);
  for (u16 k = 0; k < tris.size(); ++k) tris[k] = triangles[k];
  if (closed && n >= 3) {
    u16 r = 0;
    while (r < n && !turnsRight(static_cast<u16>((r + n - 1u) % n))) ++r;
    if (r < n && r > 0) {
      std::rotate(p.begin(), p.begin() + r, p.end());
      std::rotate(source.begin(), source.begin() + r, source.end());
      if (!tris.empty()) std::rotate(tris.begin(), tris.begin() + r, tris.end());
    }
  }
  // The supporting shape point of edge k (point k to k + 1): the greatest
  // cross product of the edge with the point, the first one on ties.
  std::vector<u16> sup(n, 0);
  const u16 edges = closed ? n : static_cast<u16>(n > 0 ? n - 1 : 0);
  for (u16 k = 0; k < edges; ++k) {
    const COB_tt_Vector3& a = p[k];
    const COB_tt_Vector3& b = p[(k + 1u) % n];
    const i64 dx = i64{b.i32_X} - a.i32_X, dy = i64{b.i32_Y} - a.i32_Y;
    __int128 best = 0;
    for (u16 j = 0; j < shapeNb; ++j) {
      const __int128 c = NavBuild_Cross(dx, dy, shape[j].i32_X, shape[j].i32_Y);
      if (j == 0 || c > best) {
        best = c;
        sup[k] = j;
      }
    }
  }
  if (!closed && n >= 2) sup[n - 1] = sup[n - 2];
  const auto arc = [&](NavBuild_Sum* sum, u16 from, u16 to, const COB_tt_Vector3& at, u16 src) {
    for (u16 j = from; shapeNb > 0 && j != to; j = static_cast<u16>((j + 1u) % shapeNb))
      sum->Add(NavBuild_Plus(at, shape[j]), src);
  };
  const auto convex = [&](u16 k) {
    if (triangles == nullptr) return n < 3 || turnsRight(k);
    const u32 t = tris[k];
    return NavEdgeConvex(COB_u32_NavTriElement(t), COB_u32_NavTriIndex(t), source[k], source[(k + 1u) % n],
                         source[(k + 2u) % n]) != 0;
  };
  NavBuild_Sum sum;
  u16 initialArc = 0;
  if (closed && n > 0 && shapeNb > 0) {
    arc(&sum, sup[n - 1], sup[0], p[0], source[0]);
    initialArc = static_cast<u16>(sum.mo_V.size());
  }
  bool lastConvex = true;
  for (u16 k = 0; k < n && shapeNb > 0; ++k) {
    sum.Add(NavBuild_Plus(p[k], shape[sup[k]]), source[k]);
    if (!closed && k + 1u == n) break;
    const bool isConvex = convex(k);
    if (closed && k + 1u == n) {
      lastConvex = isConvex;
      if (isConvex) break;
    }
    const u16 next = static_cast<u16>((k + 1u) % n);
    const size_t before = sum.mo_V.size();
    arc(&sum, sup[k], sup[next], p[next], source[next]);
    // (An empty arc makes no loop: a mark still waiting for its cut stays.)
    if (!isConvex && sum.mo_V.size() > before) sum.i32_Mark = static_cast<i32>(sum.mo_V.size()) - 1;
  }
  std::vector<NavBuild_Vertex>& v = sum.mo_V;
  if (closed && v.size() >= 3 && sum.i32_Mark >= 0) {
    // The closing edge truncates the wall at the first later edge it meets.
    const COB_tt_Vector3 c = v.back().st_Pos, d = v.front().st_Pos;
    for (i32 i = std::min<i32>(sum.i32_Mark, static_cast<i32>(v.size()) - 2); i > initialArc && i >= 2; --i) {
      COB_tt_Vector3 x{};
      if (NavBuild_b_Cut(v[i - 1].st_Pos, v[i].st_Pos, c, d, &x) == 0) continue;
      v[i].st_Pos = x;
      v.resize(static_cast<size_t>(i) + 1);
      break;
    }
    if (!lastConvex) {
      // And it cuts off the front up to the first early edge it meets.
      const COB_tt_Vector3 c2 = v.back().st_Pos, d2 = v.front().st_Pos;
      for (size_t i = 1; i + 1 < v.size(); ++i) {
        COB_tt_Vector3 x{};
        if (NavBuild_b_Cut(v[i - 1].st_Pos, v[i].st_Pos, c2, d2, &x) == 0) continue;
        v[i - 1].st_Pos = x;
        v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i - 1));
        break;
      }
    }
  }
  if (closed && v.size() < 3) {
    // No wall: a static wall is taken out again when it is the last one.
    if (index < layer->u16_StaticWallNb && index + 1u == layer->u16_StaticWallNb) NavWallDel(layer, index);
    return 0;
  }
  const u16 count = static_cast<u16>(std::min<size_t>(v.size(), 0xFFFF));
  wall->u16_VertNb = count;
  wall->u32_Flags = (wall->u32_Flags & ~COB_kNavWallNotBuilt) | (closed ? 0u : COB_kNavWallOpen);
  wall->pst_Verts.reset(new (std::nothrow) COB_tt_Vector3[count]);
  wall->pu16_Sources.reset(new (std::nothrow) u16[count]);
  wall->pf32_SegLengths.reset(new (std::nothrow) f32[count]);
  wall->pu32_SegMask.reset(new (std::nothrow) u32[count / 32u + 1]());
  if (!wall->pst_Verts || !wall->pu16_Sources || !wall->pf32_SegLengths || !wall->pu32_SegMask) {
    CFG_Report("[COB]ERR0009: navigation: no memory for a wall of %u vertices: wall left empty\n", count);
    *wall = COB_tt_NavWall_{};
    wall->u32_Flags = COB_kNavWallNotBuilt;
    return 0;
  }
  for (u16 i = 0; i < count; ++i) {
    wall->pst_Verts[i] = v[i].st_Pos;
    wall->pu16_Sources[i] = v[i].u16_Source;
  }
  for (u16 i = 0; i < count; ++i) {
    const COB_tt_Vector3& a = wall->pst_Verts[i];
    const COB_tt_Vector3& b = wall->pst_Verts[(i + 1u) % count];
    const f64 dx = static_cast<f64>(i64{b.i32_X} - a.i32_X), dy = static_cast<f64>(i64{b.i32_Y} - a.i32_Y);
    wall->pf32_SegLengths[i] = static_cast<f32>(std::sqrt(dx * dx + dy * dy) * 0.01);
  }
  return 1;
}

u32 COB::NavEdgeConvex(u32 element, u32 triangle, u32 a, u32 corner, u32 b) {
  if (mpo_Mesh == nullptr || element >= mpo_Mesh->mo_Elements.size()) return 1;
  const TOOvector<MTH_tt_Vector3>& points = mpo_Mesh->mo_Points;
  if (a >= points.size() || corner >= points.size() || b >= points.size()) return 1;
  const MTH_tt_Vector3 &pa = points[a], &pc = points[corner], &pb = points[b];
  const f32 dx = pc.x - pa.x, dy = pc.y - pa.y;
  const auto turnsRight = [&](const MTH_tt_Vector3& v) { return dx * (v.y - pc.y) - dy * (v.x - pc.x) < 0.0f; };
  if (turnsRight(pb)) return 1;
  // Around the corner through the valid neighbouring triangles.
  const u32 first = COB_u32_NavTriId(element, triangle);
  u32 e = element, t = triangle, before = COB_kNavNoTriangle;
  for (u32 guard = 0; guard < 4096; ++guard) {
    if (e >= mpo_Mesh->mo_Elements.size() || t >= mpo_Mesh->mo_Elements[e].u32_GetTriangleCount()) return 1;
    const u16* idx = mpo_Mesh->mo_Elements[e].mo_Triangles[t].au16_Points;
    if (idx[0] == b || idx[1] == b || idx[2] == b) return turnsRight(pb) ? 1u : 0u;
    const K3D_geometric_tt_Proximity_* prox = mpo_Mesh->pt_GetProximity(e, t);
    u32 ne = COB_kNavNoTriangle, nt = COB_kNavNoTriangle, far = 0;
    for (u32 k = 0; prox != nullptr && k < 3; ++k) {
      const u32 p0 = idx[k], p1 = idx[(k + 1) % 3];
      if (p0 != corner && p1 != corner) continue;
      if (prox->au16_Element[k] == K3D_geometric_tt_Proximity_::kNoElement) continue;
      const u32 ce = prox->au16_Element[k], ct = prox->au32_Triangle[k];
      if (COB_u32_NavTriId(ce, ct) == before || NavTriangleIsValid(ce, ct) == 0) continue;
      ne = ce;
      nt = ct;
      far = p0 == corner ? p1 : p0;
      break;
    }
    if (ne == COB_kNavNoTriangle || far >= points.size() || turnsRight(points[far])) return 1;
    before = COB_u32_NavTriId(e, t);
    e = ne;
    t = nt;
    if (COB_u32_NavTriId(e, t) == first) return 0;
  }
  return 1;
}

u32 COB::NavBuildWallInfo(COB_tt_Layer* layer, u16 index, f32 probe, MDF* owner) {
  COB_tt_NavWall_* wall = NavWallGet(layer, index);
  const u32 n = wall->u16_VertNb;
  if (n == 0 || wall->pst_Verts == nullptr || mpo_Mesh == nullptr) return 1;
  const bool open = (wall->u32_Flags & COB_kNavWallOpen) != 0;
  // A table or list that refused an entry fails the build.
  bool refused = false;
  const auto under = [&](u32 v) {
    const u32 id = NAV_u32_TriUnder(this, wall->pst_Verts[v], probe);
    if (id == COB_kNavNoTriangle ||
        NavTriangleIsValid(layer, COB_u32_NavTriElement(id), COB_u32_NavTriIndex(id), nullptr) == 0)
      return COB_kNavNoTriangle;
    return id;
  };
  // A segment entered in a triangle's list (a dynamic wall also keeps the
  // triangles it touches, once each).
  const auto enterSegment = [&](u32 id, u16 segment) {
    if (TriangleWallAdd(layer, COB_u32_NavTriElement(id), COB_u32_NavTriIndex(id), index, segment) == 0) refused = true;
    if (index < layer->u16_StaticWallNb) return;
    COB_tt_NavDynWall_& dyn = layer->pst_DynWalls[index - layer->u16_StaticWallNb];
    if (std::find(dyn.mo_Touched.begin(), dyn.mo_Touched.end(), id) == dyn.mo_Touched.end()) {
      dyn.mo_Touched.push_back(id);
      dyn.u16_TouchedNb = static_cast<u16>(std::min<size_t>(dyn.mo_Touched.size(), 0xFFFF));
    }
  };
  u32 first = 0, tri = COB_kNavNoTriangle;
  for (; first < n && tri == COB_kNavNoTriangle; ++first) tri = under(first);
  if (tri == COB_kNavNoTriangle) return 1;
  --first;
  u32 lastFound = tri;
  for (u32 step = 0; step < n; ++step) {
    const u32 v = (first + step) % n;
    const bool endOfOpen = open && v == n - 1, startOfOpen = open && v == 0;
    if (tri == COB_kNavNoTriangle) {
      tri = under(v);
      if (tri == COB_kNavNoTriangle) {
        wall->pst_Verts[v].f32_Z = NavBuild_f32_PlaneZ(mpo_Mesh, lastFound, wall->pst_Verts[v]);
        continue;
      }
      if (!startOfOpen) enterSegment(tri, static_cast<u16>((v + n - 1) % n));
    }
    lastFound = tri;
    COB_tt_Vector3& c = wall->pst_Verts[v];
    c.f32_Z = NavBuild_f32_PlaneZ(mpo_Mesh, tri, c);
    // A convex corner gets a node (a static wall's in the static table, a
    // dynamic wall's through NavNodeAdd, at most 18).
    const COB_tt_Vector3& prev = wall->pst_Verts[(v + n - 1) % n];
    const COB_tt_Vector3& next = wall->pst_Verts[(v + 1) % n];
    const bool convex = NavBuild_Cross(i64{next.i32_X} - c.i32_X, i64{next.i32_Y} - c.i32_Y, i64{prev.i32_X} - c.i32_X,
                                       i64{prev.i32_Y} - c.i32_Y) < 0;
    const bool nodes = (wall->u32_Flags & COB_kNavWallNoNodes) == 0 && !endOfOpen && !startOfOpen && convex;
    if (nodes && index >= layer->u16_StaticWallNb) {
      COB_tt_NavDynWall_& dyn = layer->pst_DynWalls[index - layer->u16_StaticWallNb];
      if (dyn.u16_NodeNb < COB_kNavDynWallMaxVerts) {
        const u16 node = NavNodeAdd(layer, &c, COB_u32_NavTriElement(tri), COB_u32_NavTriIndex(tri), index,
                                    static_cast<u16>(v), COB_kNavNodeQueued, owner, COB_kNavNone);
        if (node != COB_kNavNone) dyn.au16_Nodes[dyn.u16_NodeNb++] = node;
      }
    }
    if (nodes && index < layer->u16_StaticWallNb) {
      {
        const u32 room = 0xFFFFu - layer->u16_StaticNodeNb - layer->u16_DynNodeCap;
        if (layer->u16_StaticNodeNb == layer->u16_StaticNodeCap &&
            (room == 0 || COB_b_NavGrow(&layer->pst_StaticNodes, layer->u16_StaticNodeNb, &layer->u16_StaticNodeCap,
                                        std::min<u32>(500, room), "the static nodes") == 0)) {
          if (room == 0) CFG_Report("[COB]ERR0009: navigation: the static nodes cannot grow: node refused\n");
          refused = true;
        } else {
          for (u16 i = 0; i < layer->u16_StaticNodeNb; ++i) {  // the table may have moved
            COB_tt_NavNode_& moved = layer->pst_StaticNodes[i];
            if ((moved.u32_Flags & COB_kNavNodeOwnPos) != 0) moved.pst_Pos = &moved.st_OwnPos;
          }
          COB_tt_NavNode_& node = layer->pst_StaticNodes[layer->u16_StaticNodeNb++];
          node = COB_tt_NavNode_{};
          node.pst_Pos = &c;
          node.u32_Triangle = tri;
          node.u16_Wall = index;
          node.u16_Corner = static_cast<u16>(v);
          node.po_Owner = owner;
        }
      }
    }
    if (endOfOpen) continue;
    // Along the segment to the next vertex, entering it in every triangle.
    const auto enter = [&](u32 id) { enterSegment(id, static_cast<u16>(v)); };
    enter(tri);
    NAV_RayWalk walk{this, COB_t_NavMetres(c), COB_t_NavMetres(wall->pst_Verts[(v + 1) % n]), 1.0000001f};
    walk.Begin(tri);
    // It stops off the mesh, where the triangle stops changing, or back in
    // the triangle of two steps before.
    for (;;) {
      const NAV_te_Step s = walk.e_Step();
      if (s == NAV_kStepLeft) {
        tri = COB_kNavNoTriangle;
        break;
      }
      tri = walk.u32_Current;
      if (s != NAV_kStepMoved) break;
      enter(tri);
    }
  }
  return refused ? 0u : 1u;
}
