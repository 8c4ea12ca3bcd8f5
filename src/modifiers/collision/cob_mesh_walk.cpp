// The mesh walk (the scripts' mesh reaper): a point slides over a collision
// mesh from triangle to triangle along a direction kept on the surface,
// until one of the engine-wide walk parameters stops it.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/math_transforms.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/dyn_modifier.h"
#include "visual/geometry/k3d_mesh_derived.h"
#include "world/obj_object.h"

namespace {

using V3 = MTH_tt_Vector3;

V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Scale(const V3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged instead of causing a division by zero, so the result can have
// length 0.
V3 Unit(const V3& a) {
  const f32 l = std::sqrt(Dot(a, a));
  return l > 0.0f ? Scale(a, 1.0f / l) : a;
}

// Marks an edge that cannot be the exit. The sign flip in b_ExitEdge must skip it, or it would
// turn into the farthest edge ahead.
constexpr f32 kAbsent = -100000.0f;
// Starting value for the edge last crossed, so that no edge of the first triangle is ruled out.
constexpr u16 kNoPoint = 0xFFFF;

// State of one walk, shared by COB_u32_MeshWalk and u32_Cross. i32_Element and i32_Triangle name
// the triangle stood on, or -1 once the point has left the mesh or a stopping test cleared them.
// The Block pair names the neighbour at which a test stopped the walk, -1 for none; ai32_BlockEdge
// holds the point indices of the last edge that had a neighbour.
struct Walker {
  OBJ* po_Owner;
  K3D_geometric* po_Mesh;
  const MTH_tt_TrMatrix* pst_Matrix;  // null: mesh space is world space
  const VID_tt_MeshReaperParams_& p;
  i32 i32_Element;
  i32 i32_Triangle;
  i32 i32_BlockElement = -1;
  i32 i32_BlockTriangle = -1;
  i32 ai32_BlockEdge[2] = {-1, -1};

  V3 ToWorld(const V3& v) const {
    V3 out = v;
    if (pst_Matrix != nullptr) MTH_TrMatrixVertex3Transform(&out, pst_Matrix, &v);
    return out;
  }
  V3 Turn(const V3& v) const {
    V3 out = v;
    if (pst_Matrix != nullptr) MTH_TrMatrixVec3Transform(&out, pst_Matrix, &v);
    return out;
  }
  // The stored face normal (computed from the points when the mesh keeps none).
  V3 FaceNormal(u32 e, u32 t) const {
    const K3D_geometric_tt_ElementIT_& element = po_Mesh->mo_Elements[e];
    // The result is in mesh space; callers that need it in world space pass it through Turn.
    if (t < element.mo_FaceNormals.size()) return element.mo_FaceNormals[t];
    V3 c[3];
    po_Mesh->GetTriangle(e, t, c);
    return Unit(Cross(Sub(c[1], c[0]), Sub(c[2], c[0])));
  }
  bool b_Flat(const V3& worldNormal) const {
    // Both ends of the z range count as flat and the bounds are strict: with ast_Float[0] at 0.5,
    // a normal with z 0.8 is flat, while one at exactly 0.5 is not unless ast_Float[4] lets it in.
    return worldNormal.z > p.ast_Float[0].f32_Value || worldNormal.z < p.ast_Float[4].f32_Value;
  }
  const K3D_geometric_tt_IT_& Tri(u32 e, u32 t) const { return po_Mesh->mo_Elements[e].mo_Triangles[t]; }
};

// f32_T is the crossing's place on the edge, 0 at st_E0 and 1 at st_E1. u32_Code is the row of
// kCorners: 0 for corners 0 and 1, 1 for 0 and 2, 2 for 1 and 2.
struct ExitEdge {
  V3 st_E0, st_E1;
  f32 f32_T;
  u32 u32_Code;
};

// The edge the point leaves the triangle by, along the walking direction.
bool b_ExitEdge(const V3 pt[3], const u16 index[3], const V3& P, const V3& A, const V3& B, const u16 previous[2],
                u32 counter, ExitEdge* out) {
  // The search runs in a frame with its origin at P, x along the first side and z along the
  // normal, so the crossings can be solved in x and y alone.
  const V3 n = Unit(Cross(Sub(pt[1], pt[0]), Sub(pt[2], pt[0])));
  const V3 e = Unit(Sub(pt[1], pt[0]));
  const bool aPushes = std::fabs(Dot(A, n)) > std::fabs(Dot(B, n));
  const V3& Qw = aPushes ? A : B;
  const V3& Gw = aPushes ? B : A;
  const V3 ne = Cross(n, e);
  auto localPoint = [&](const V3& v) {
    const V3 d = Sub(v, P);
    return V3{Dot(d, e), Dot(d, ne), Dot(d, n)};
  };
  auto localDir = [&](const V3& d) { return V3{Dot(d, e), Dot(d, ne), Dot(d, n)}; };
  const V3 lp[3] = {localPoint(pt[0]), localPoint(pt[1]), localPoint(pt[2])};
  const V3 Q = localDir(Qw), G = localDir(Gw);
  // Adds the multiple of Q that brings G to the height of the triangle's plane, which is 0 when P
  // lies on it. For G = (1, 0, -0.2) and Q = (0, 0, -1) the multiple is -0.2 and D = (1, 0, 0). Q
  // has the larger normal part of the two; when even that is nearly 0, the division is avoided and
  // Q itself gives the direction.
  V3 D = std::fabs(Dot(Qw, n)) < 0.001f ? Q : Add(G, Scale(Q, (lp[0].z - G.z) / Q.z));
  D = Unit(D);
  static constexpr u32 kCorners[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  f32 distance[3];
  f32 param[3] = {0, 0, 0};
  for (u32 k = 0; k < 3; ++k) {
    distance[k] = kAbsent;
    const u16 i0 = index[kCorners[k][0]], i1 = index[kCorners[k][1]];
    // The edge the point came in by is left out, in either point order, or the walk could turn
    // straight back.
    if ((i0 == previous[0] && i1 == previous[1]) || (i0 == previous[1] && i1 == previous[0])) continue;
    const V3& E0 = lp[kCorners[k][0]];
    const V3 E = Sub(lp[kCorners[k][1]], E0);
    const f32 cross = D.x * E.y - D.y * E.x;
    if (std::fabs(cross) < 0.00001f) continue;
    // Finds where E0 + t * E meets the line through the origin along D. For D = (1, 0), E0 = (2,
    // -1) and E = (0, 4), cross is 4 and t is 0.25: the point (2, 0), at distance 2. The margin on
    // t keeps crossings at a corner from being lost to rounding.
    const f32 t = -(D.x * E0.y - D.y * E0.x) / cross;
    if (t < -0.00001f || t > 1.00001f) continue;
    param[k] = t;
    distance[k] = Dot(D, Add(E0, Scale(E, t)));
  }
  bool anyAhead = false;
  for (f32 d : distance)
    if (d != kAbsent && d >= 0.0f) anyAhead = true;
  bool negated = false;
  // With no edge ahead, those behind are used by flipping their signs. The nearest then wins on
  // the walk's first triangle, the farthest on later ones.
  if (!anyAhead) {
    for (f32& d : distance)
      if (d != kAbsent) d = -d;
    negated = true;
  }
  const bool nearest = negated && counter == 0;
  for (u32 k = 0; k < 3; ++k) {
    if (distance[k] == kAbsent || distance[k] < 0.0f) continue;
    bool wins = true;
    for (u32 j = 0; j < 3 && wins; ++j) {
      if (j == k || !(distance[j] > 0.0f)) continue;
      wins = nearest ? distance[k] < distance[j] : distance[k] > distance[j];
    }
    if (!wins) continue;
    out->st_E0 = pt[kCorners[k][0]];
    out->st_E1 = pt[kCorners[k][1]];
    out->f32_T = param[k];
    out->u32_Code = k;
    return true;
  }
  return false;
}

bool b_Holds(const K3D_geometric_tt_IT_& t, u16 point) {
  return t.au16_Points[0] == point || t.au16_Points[1] == point || t.au16_Points[2] == point;
}

// Crossing the edge `code` of the walker's triangle: the result and, through
// next, the neighbour to walk on (false: none).
u32 u32_Cross(Walker& w, u32 code, bool* next) {
  // The same table stands in b_ExitEdge and COB_u32_MeshWalk. The edge code indexes all three, so
  // they must change together.
  static constexpr u32 kCorners[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  *next = false;
  const u32 e = static_cast<u32>(w.i32_Element), t = static_cast<u32>(w.i32_Triangle);
  const K3D_geometric_tt_IT_& tri = w.Tri(e, t);
  const u16 a = tri.au16_Points[kCorners[code][0]], b = tri.au16_Points[kCorners[code][1]];
  const K3D_geometric_tt_Proximity_* prox = w.po_Mesh->pt_GetProximity(e, t);
  i32 ne = -1, nt = -1;
  // The neighbour is recognised by holding both ends of the edge, not by its place in the
  // proximity record. Indices are compared across elements, so they must refer to the same points
  // throughout the mesh.
  for (u32 k = 0; prox != nullptr && k < 3; ++k) {
    const u16 pe = prox->au16_Element[k];
    const u32 pt = prox->au32_Triangle[k];
    if (pe == K3D_geometric_tt_Proximity_::kNoElement || pt == K3D_geometric_tt_Proximity_::kNoTriangle) continue;
    if (pe >= w.po_Mesh->mo_Elements.size() || pt >= w.po_Mesh->mo_Elements[pe].mo_Triangles.size()) continue;
    const K3D_geometric_tt_IT_& other = w.Tri(pe, pt);
    if (b_Holds(other, a) && b_Holds(other, b)) {
      ne = pe;
      nt = static_cast<i32>(pt);
      break;
    }
  }
  // An open border: no neighbour shares the edge, so the walk ends with result 0 and the caller
  // reports element and triangle as -1.
  if (ne < 0) {
    w.i32_Element = w.i32_Triangle = -1;
    w.i32_BlockElement = w.i32_BlockTriangle = -1;
    return 0;
  }
  w.ai32_BlockEdge[0] = a;
  w.ai32_BlockEdge[1] = b;
  const VID_tt_MeshReaperParams_& p = w.p;
  bool remembered = false;
  // A stopping test: 0 at once for result flag 0; flag 1 is remembered.
  auto stop = [&](u32 flag, bool clearWalker) {
    // Clearing the walker does not disturb the tests that follow, since they use the copies e and
    // t. After a nonzero flag those tests still run, and one whose flag is 0 can still turn the
    // result into 0.
    w.i32_BlockElement = ne;
    w.i32_BlockTriangle = nt;
    if (clearWalker) w.i32_Element = w.i32_Triangle = -1;
    if (flag == 0) return true;
    remembered = true;
    return false;
  };
  const bool hasIds = !w.po_Mesh->mo_GameMaterials.empty();
  if (p.ast_Int[0].u32_Value != 0 && static_cast<u32>(ne) != e && stop(p.ast_Int[0].u32_Set, true)) return 0;
  if (p.ast_Int[3].u32_Value != 0 && hasIds &&
      w.po_Mesh->GMatID(0, e, t) != w.po_Mesh->GMatID(0, static_cast<u32>(ne), static_cast<u32>(nt)) &&
      stop(p.ast_Int[3].u32_Set, true))
    return 0;
  if (p.ast_Int[4].u32_Value != 0 && hasIds &&
      w.po_Mesh->GMatID(1, e, t) != w.po_Mesh->GMatID(1, static_cast<u32>(ne), static_cast<u32>(nt)) &&
      stop(p.ast_Int[4].u32_Set, true))
    return 0;
  const V3 own = w.FaceNormal(e, t);
  const V3 theirs = w.FaceNormal(static_cast<u32>(ne), static_cast<u32>(nt));
  // Compares the cosine between the two faces with the limit: 0.5 stops the walk at bends sharper
  // than 60 degrees.
  if (Dot(own, theirs) < p.ast_Float[1].f32_Value && stop(p.ast_Float[1].u32_Set, false)) return 0;
  // Flatness depends on the world's z axis, so the normal is turned first; the bend test above can
  // stay in mesh space.
  const bool flat = w.b_Flat(w.Turn(theirs));
  if (p.ast_Int[2].u32_Value != 0 && flat && stop(p.ast_Int[2].u32_Set, false)) return 0;
  // A nonzero ast_Int[1] keeps the walk on flat faces, as ast_Int[2] keeps it off them. A
  // remembered stop returns 1 with next still false, which ends the walk at this edge.
  if (p.ast_Int[1].u32_Value == 0 || flat) {
    if (remembered) return 1;
    w.i32_Element = ne;
    w.i32_Triangle = nt;
    *next = true;
    return 1;
  }
  w.i32_BlockElement = ne;
  w.i32_BlockTriangle = nt;
  return p.ast_Int[1].u32_Set != 0 ? 1u : 0u;
}

}  // namespace

// Walks from the world-space point *start, which is only read; the end point, normals and triangle
// go to VID_gst_MeshReaperResult. A null mesh or a triangle out of range returns 0 and leaves that
// result untouched.
u32 COB_u32_MeshWalk(OBJ* owner, MTH_tt_Vector3* start, const MTH_tt_Vector3* dirA, const MTH_tt_Vector3* dirB,
                     K3D_geometric* mesh, u32 element, u32 triangle) {
  if (mesh == nullptr || element >= mesh->mo_Elements.size() ||
      triangle >= mesh->mo_Elements[element].mo_Triangles.size())
    return 0;
  // u32_Cross finds neighbours through the proximity records, so they are computed here if the
  // mesh has none yet.
  if (!mesh->b_HasProximity()) mesh->ProximityComputeFast();
  const MTH_tt_TrMatrix* matrix = nullptr;
  if (owner != nullptr) {
    owner->HieValidate(1, 1);
    matrix = owner->mpst_GlobalMatrix;
  }
  const VID_tt_MeshReaperParams_& p = VID_gst_MeshReaperParams;
  ViD_tt_RayCast& out = VID_gst_MeshReaperResult;
  Walker w{owner, mesh, matrix, p, static_cast<i32>(element), static_cast<i32>(triangle)};
  V3 P = *start;
  const V3 P0 = P;
  auto writeNormals = [&](const V3& hit, const V3& second) {
    out.st_HitNormal = hit;
    // The second normal has no vector field of its own; its three floats are copied as raw bytes
    // into the reserved words.
    std::memcpy(out.au32_Reserved, &second, sizeof second);
  };

  // Start check.
  if (p.ast_Int[1].u32_Value != 0 || p.ast_Int[2].u32_Value != 0) {
    // A start triangle of the kind that stops the walk ends it before any step: the start point is
    // the result and both normals are that face's.
    const V3 n = w.Turn(w.FaceNormal(element, triangle));
    const bool flat = w.b_Flat(n);
    if ((flat && p.ast_Int[2].u32_Value != 0) || (!flat && p.ast_Int[1].u32_Value != 0)) {
      out.st_HitPosition = P;
      out.i32_Element = static_cast<i32>(element);
      out.i32_Triangle = static_cast<i32>(triangle);
      writeNormals(n, n);
      return flat && p.ast_Int[2].u32_Value != 0 ? p.ast_Int[2].u32_Set : p.ast_Int[1].u32_Set;
    }
  }

  // The step limit: the counter is 8 bits wide, so limits past 256 would
  // not bound the walk; they are taken as 256.
  const u32 limit = static_cast<u32>(std::clamp<i32>(p.i32_Param6, 0, 256));
  // The distance and height limits are measured from P0, and a value of 0 or less turns a limit
  // off.
  const f32 f2 = p.ast_Float[2].f32_Value, f3 = p.ast_Float[3].f32_Value;
  u16 previous[2] = {kNoPoint, kNoPoint};
  u32 result = 1;
  bool stopAfter = false;
  bool hasLeft = false;
  u32 leftElement = 0, leftTriangle = 0;
  u8 counter = 0;
  bool current = true;  // the walker is on a triangle
  bool noResult = false;
  auto tooFar = [&]() { return f2 > 0.0f && Dot(Sub(P, P0), Sub(P, P0)) > f2 * f2; };
  auto tooHigh = [&]() { return f3 > 0.0f && std::fabs(P.z - P0.z) > f3; };
  for (;;) {
    if (tooFar()) {
      result = p.ast_Float[2].u32_Set;
      break;
    }
    if (tooHigh()) {
      result = p.ast_Float[3].u32_Set;
      break;
    }
    if (stopAfter) break;
    const u32 e = static_cast<u32>(w.i32_Element), t = static_cast<u32>(w.i32_Triangle);
    const K3D_geometric_tt_IT_& tri = w.Tri(e, t);
    V3 local[3], world[3];
    mesh->GetTriangle(e, t, local);
    for (u32 k = 0; k < 3; ++k) world[k] = w.ToWorld(local[k]);
    ExitEdge edge;
    // Without an exit edge the walk ends where it is and keeps the result of the last crossing. On
    // the first triangle hasLeft is still false, so that case reports no result.
    if (!b_ExitEdge(world, tri.au16_Points, P, *dirA, *dirB, previous, counter, &edge)) {
      current = false;
    } else {
      static constexpr u32 kCorners[3][2] = {{0, 1}, {0, 2}, {1, 2}};
      previous[0] = tri.au16_Points[kCorners[edge.u32_Code][0]];
      previous[1] = tri.au16_Points[kCorners[edge.u32_Code][1]];
      hasLeft = true;
      leftElement = e;
      leftTriangle = t;
      // The point is rebuilt from the edge's own world corners, so it stays on the edge and small
      // errors in the direction do not pile up.
      P = Add(edge.st_E0, Scale(Sub(edge.st_E1, edge.st_E0), edge.f32_T));
      bool ended = false;
      for (const auto& [over, flag] :
           {std::pair{tooFar(), p.ast_Float[2].u32_Set}, std::pair{tooHigh(), p.ast_Float[3].u32_Set}}) {
        // Past a limit, flag 0 ends the walk before the crossing. Another flag lets the crossing
        // run first, so its result and neighbour are recorded, and then ends the walk. The point
        // is not pulled back, so it can lie beyond the limit.
        if (!over) continue;
        if (flag == 0) {
          result = 0;
          ended = true;
        } else {
          stopAfter = true;
        }
      }
      if (ended) break;
      bool next = false;
      result = u32_Cross(w, edge.u32_Code, &next);
      current = result != 0 && stopAfter ? false : next;
    }
    ++counter;
    // A limit of 10 ends the walk after 9 steps and keeps its result. Limits 0 and 1 miss this
    // test, so unless the first step ended the walk, the next test drops the result. With 256 the
    // counter stops at 255, before it can wrap.
    if (counter == static_cast<u8>(limit - 1) || !current) break;
    if (counter >= limit) {
      noResult = true;
      break;
    }
  }

  out.st_HitPosition = P;
  if (!hasLeft || noResult) {
    out.i32_Element = out.i32_Triangle = -1;
    out.ai32_SpareCache[0] = out.ai32_SpareCache[1] = -1;
    writeNormals(V3{}, V3{});
    return 0;
  }
  V3 c[3];
  mesh->GetTriangle(leftElement, leftTriangle, c);
  // The hit normal belongs to the triangle last left and is worked out from its corners, not taken
  // from the stored normals.
  const V3 hitNormal = w.Turn(Unit(Cross(Sub(c[1], c[0]), Sub(c[2], c[0]))));
  // When a stopping test named a neighbour, that triangle is reported with its normal and the
  // shared edge's points. Otherwise the walker's own triangle is reported, which is -1 at an open
  // border.
  if (w.i32_BlockElement >= 0) {
    writeNormals(hitNormal,
                 w.Turn(w.FaceNormal(static_cast<u32>(w.i32_BlockElement), static_cast<u32>(w.i32_BlockTriangle))));
    out.i32_Element = w.i32_BlockElement;
    out.i32_Triangle = w.i32_BlockTriangle;
    out.ai32_SpareCache[0] = w.ai32_BlockEdge[0];
    out.ai32_SpareCache[1] = w.ai32_BlockEdge[1];
  } else {
    writeNormals(hitNormal, V3{});
    out.i32_Element = w.i32_Element;
    out.i32_Triangle = w.i32_Triangle;
    out.ai32_SpareCache[0] = out.ai32_SpareCache[1] = -1;
  }
  return result;
}

namespace {

// The walk from a hit on `hit` at (element, triangle): only a collision map
// that still exists, has an owner and a mesh, and holds that triangle is
// walked on.
u32 u32_WalkFromHit(MDF* hit, MTH_tt_Vector3* start, const MTH_tt_Vector3* dirA, const MTH_tt_Vector3* dirB,
                    u32 element, u32 triangle) {
  // This test must come before the cast and before any use of the map, because the pointer may be
  // left from an earlier cast.
  if (!COB::b_IsLiveCOB(hit)) return 0;
  COB* map = static_cast<COB*>(hit);
  OBJ* owner = map->po_GetOwnerObject();
  K3D_geometric* mesh = map->mpo_Mesh;
  if (owner == nullptr || mesh == nullptr) return 0;
  // A stored index of -1 arrives here as 4294967295 and is refused by the same range test.
  if (element >= mesh->mo_Elements.size() || triangle >= mesh->mo_Elements[element].mo_Triangles.size()) return 0;
  return COB_u32_MeshWalk(owner, start, dirA, dirB, mesh, element, triangle);
}

}  // namespace

// Picks the start from the source: 0 is the script's ray cast, 4 goes on from the last walk's
// result, 1 and 2 use contact reports. The caller's two directions are normalised in place, and
// *out receives the start point, not the end of the walk; it stays zero when no start is found.
u32 COB_u32_MeshReaperCast(OBJ* object, MTH_tt_Vector3* out, MTH_tt_Vector3* dirA, MTH_tt_Vector3* dirB, u32 source) {
  *dirA = Unit(*dirA);
  *dirB = Unit(*dirB);
  *out = V3{};
  VID_tt_MeshReaperParams_& params = VID_gst_MeshReaperParams;
  VID_tt_MeshReaperParams_::FloatParam& f0 = params.ast_Float[0];
  ViD_tt_RayCast& result = VID_gst_MeshReaperResult;
  if (source == 1 || source == 2) {
    // From a contact report of the object's dynamics: ground for 1, wall
    // for 2, the I5-th newest (-1: the newest).
    DYN* dynamics = DYN::po_Find(object);
    if (dynamics == nullptr) return 0;
    // The value -1 asks for a default. It is written into the engine-wide parameters, so later
    // casts find the filled-in value; it must be set before the walk, whose flatness test reads
    // it.
    if (f0.f32_Value == -1.0f) f0.f32_Value = dynamics->mf32_WallCosAngle;
    const u32 n = params.i32_Param5 == -1 ? 0u : static_cast<u32>(params.i32_Param5);
    const DYN_tt_Report* report = dynamics->pt_FindReport(n, source == 1 ? DYN_kReportGround : DYN_kReportWall);
    if (report == nullptr || report->po_Hit == nullptr) return 0;
    *out = report->st_ContactPoint;
    result.po_HitModifier = report->po_Hit;
    result.i32_Shape = -1;
    return u32_WalkFromHit(report->po_Hit, out, dirA, dirB, report->u32_Element, report->u32_Triangle);
  }
  if (source != 0 && source != 4) return 0;
  // This has to be a copy: for source 4 it comes from the very result that the lines below and the
  // walk overwrite.
  const ViD_tt_RayCast from = source == 0 ? VID_gst_ScriptRayCast : VID_gst_MeshReaperResult;
  if (from.po_HitModifier == nullptr) return 0;
  if (f0.f32_Value == -1.0f) f0.f32_Value = 0.5f;
  *out = from.st_HitPosition;
  result.po_HitModifier = from.po_HitModifier;
  // The hit modifier was kept from an earlier cast: it is walked only while
  // it is a collision map that still exists.
  if (!COB::b_IsLiveCOB(from.po_HitModifier)) return 0;
  result.i32_Shape = -1;
  return u32_WalkFromHit(from.po_HitModifier, out, dirA, dirB, static_cast<u32>(from.i32_Element),
                         static_cast<u32>(from.i32_Triangle));
}
