// The ground and wall solver: sweeps each volume of a dynamics from its
// previous to its current placement against the collision maps the broad
// phase finds, turns every contact into a report, selects the one to act on
// and places the owner there.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/core/vid_engine.h"
#include "engine/records/vid_raycast.h"
#include "math/math_matrix44.h"
#include "math/math_quaternions.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/dyn_modifier.h"
#include "modifiers/collision/dyn_swept.h"
#include "modifiers/collision/snp_broadphase.h"
#include "visual/k3d_octree.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

using V = MTH_tt_Vector3;
using DV = DYN_Vec3;

// Bits of a map's mu32_Control. DYN::CollideCOB reads them to decide which of the map's own
// movements act on the object.
constexpr u32 kMapCarryTranslation = 0x100000;
constexpr u32 kMapCarryRotation = 0x200000;
constexpr u32 kMapCarryScale = 0x400000;

// Contact classes (b_BuildReport).
constexpr u32 kClassInside = 1;
// The caller passes these bits in through cls. b_BuildReport turns the first three into report
// flags and may add kClassNoMove. The sphere test then merges them into the pass's test flags, so
// the values share one word with the DYN_kTest bits.
constexpr u32 kClassPushed = 2;
constexpr u32 kClassLast = 4;
constexpr u32 kClassNoMove = 8;

DV Dv(const V& v) { return DV(v); }

// The three scale factors of a matrix (1 without scale).
DV ScaleFactors(const MTH_tt_TrMatrix& m) {
  if (m.hasScale() == 0) return DV(1, 1, 1);
  const V axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  f32 s[3];
  for (u32 i = 0; i < 3; ++i) {
    V v{};
    MTH_TrMatrixVec3Transform(&v, &m, &axes[i]);
    // The length of a transformed unit axis is its scale factor whatever the rotation, which
    // reading the diagonal would not give.
    s[i] = DYN_f32_Sqrt(Dv(v).SquaredLength());
  }
  return DV(s[0], s[1], s[2]);
}

// Equal scale factors within 1e-4 of the largest. The math library's test
// compares the whole scale matrix within 1e-7, which the rounding of a
// rotation often exceeds: a turned, uniformly scaled map would lose its
// scale.
bool b_Uniform(const DV& s) {
  const f32 hi = std::max({s.x, s.y, s.z}), lo = std::min({s.x, s.y, s.z});
  // The floor of 1 keeps the tolerance from shrinking for small scales. Factors 2 and 2.0001 pass,
  // as 0.0001 is below 0.0002.
  return hi - lo <= 1e-4f * std::max(hi, 1.0f);
}

V Point(const MTH_tt_TrMatrix& m, const V& p, bool scaled) {
  V out{};
  if (scaled)
    MTH_TrMatrixVertex3Transform(&out, &m, &p);
  else
    MTH_TrMatrixVertex3TransformNoScale(&out, &m, &p);
  return out;
}

V Dir(const MTH_tt_TrMatrix& m, const V& v, bool scaled) {
  V out{};
  if (scaled)
    MTH_TrMatrixVec3Transform(&out, &m, &v);
  else
    MTH_TrMatrixVec3TransformNoScale(&out, &m, &v);
  return out;
}

f32 f32_Dist2(const V& a, const V& b) {
  V d{};
  MTH_Vec3Sub(&d, &a, &b);
  return MTH_f32_Vec3Sqr(&d);
}

}  // namespace

// The solver's steps on one dynamics: a friend that reaches its work area.
struct DYN_Solver {
  // Both references belong to the calling DYN::CollideCOB, so a solver must not outlive that call.
  DYN& d;
  DYN::Work& w;
  OBJ* owner;

  // PrepareCOB runs once for a map, then PrepareZDMSweep once for each volume, and only then the
  // Collide methods. They read the matrices and the sweep from w and would otherwise see the
  // values of another map or volume.
  void PrepareCOB(COB* map);
  void PrepareZDMSweep(u32 volume);
  void CollideMesh(u32 volume, u32* flags);
  void CollideOctreeNode(const K3D_geometric& mesh, const K3D_geometric_tt_Octree_& tree, u16 node, u32 volume,
                         const std::vector<u32>& firsts, const V& lo, const V& hi, u32* flags, u32 depth);
  void CollideTriangle(u32 volume, u32 i0, u32 i1, u32 i2, V n, u32 element, u32 triangle, const V& lo, const V& hi,
                       u32* flags);
  void CollideTriangleSphere(u32 volume, const V tri[3], const V& n, u32 element, u32 triangle, u32* flags);
  void CollideTriangleBox(u32 volume, const V tri[3], const V& n, u32 element, u32 triangle);
  void CollideTriangleEllipsoid(u32 volume, const V tri[3], const V& n, u32 element, u32 triangle);
  void CollideCapsule(COB* map, u32 volume);
  u32 b_BuildReport(DYN_tt_Report* r, u32 volume, COB* map, const V& p, const V& x, const V& n, u32 triangle,
                    u32 element, f32 time, u32* cls);
  u32 b_Crossable(const K3D_geometric& mesh, u32 element, u32 triangle);
};

void DYN_Solver::PrepareCOB(COB* map) {
  // Matrices are brought up to date first, as pointers to them and copies of them are taken right
  // after.
  owner->HieValidate(1, 1);
  w.pt_Cur = owner->mpst_GlobalMatrix;
  w.pt_Old = owner->pt_GetMatrixOld();
  OBJ* mapOwner = map->po_GetOwnerObject();
  mapOwner->HieValidate(1, 1);
  // A copy, so that the scale can be dropped below without changing the map itself.
  w.st_Map = *mapOwner->mpst_GlobalMatrix;
  // Under unequal scale a sphere would no longer be a sphere in map space and one radius could not
  // describe it. Such a map is collided as if it had no scale.
  if (w.st_Map.hasScale() != 0 && !b_Uniform(ScaleFactors(w.st_Map))) {
    w.st_Map.u32_Flags &= ~MTH_kTrMatrixHasScale;
    w.st_Map.t_Scaled = w.st_Map.t_Rotation;
  }
  w.st_InvCur = MTH_TrMatrixInverse(w.pt_Cur);
  w.st_InvMap = MTH_TrMatrixInverse(&w.st_Map);
  w.po_Map = map;
  // The cached materials were looked up in one map's library, so they must not survive a change of
  // map.
  w.u32_CacheCount = 0;
}

void DYN_Solver::PrepareZDMSweep(u32 volume) {
  const DYN_tt_ZDM& z = d.mo_ZDM[volume];
  V c = z.st_Centre;
  f32 r = 0.0f;
  switch (z.u8_Type) {
    case DYN_kZDMSphere: r = z.af32_Shape[0]; break;
    case DYN_kZDMBox: {
      // The box is stored as its minimum corner (0 to 2) and maximum corner (3 to 5) relative to
      // the centre. For x from -1 to 3 the centre shifts by 1 and the half extent is 2.
      c = {c.x + (z.af32_Shape[0] + z.af32_Shape[3]) / 2, c.y + (z.af32_Shape[1] + z.af32_Shape[4]) / 2,
           c.z + (z.af32_Shape[2] + z.af32_Shape[5]) / 2};
      w.st_HalfExt = {(z.af32_Shape[3] - z.af32_Shape[0]) / 2, (z.af32_Shape[4] - z.af32_Shape[1]) / 2,
                      (z.af32_Shape[5] - z.af32_Shape[2]) / 2};
      // For a box the radius is the half diagonal, so the sphere used for culling encloses it in
      // any orientation.
      r = DYN_f32_Sqrt(Dv(w.st_HalfExt).SquaredLength());
      break;
    }
    case DYN_kZDMEllipsoid: r = std::max({z.af32_Shape[0], z.af32_Shape[1], z.af32_Shape[2]}); break;
    default: break;
  }
  const bool scaled = (z.u8_Flags & DYN_kZDMNoScale) == 0;
  // Both ends go through the world into the map's current space. The mesh can then stay
  // untransformed and motionless while only the volume moves.
  const V nw = Point(*w.pt_Cur, c, scaled);
  const V ow = Point(*w.pt_Old, c, scaled);
  if (scaled && w.pt_Cur->hasScale() != 0) r *= MTH_f32_TrMatrixGetMaxScaleDiag(w.pt_Cur);
  w.f32_Radius = r;
  w.st_New = Point(w.st_InvMap, nw, true);
  w.st_OldC = Point(w.st_InvMap, ow, true);
  const DV s = Dv(w.st_New) - Dv(w.st_OldC);
  w.st_Sweep = s.ToVector3();
  w.f32_Len = DYN_f32_Sqrt(s.SquaredLength());
  // A volume that did not move gets a zero direction, which avoids dividing by a zero length.
  w.st_Dir = (w.st_Sweep.x == 0.0f && w.st_Sweep.y == 0.0f && w.st_Sweep.z == 0.0f)
                 ? V{}
                 : (s * (1.0f / w.f32_Len)).ToVector3();
  w.st_Mid = (Dv(w.st_OldC) + s * 0.5f).ToVector3();
  // The radius is in world units and must shrink by the map's scale: 2 in a map scaled by 4 is
  // tested as 0.5.
  w.f32_TestRadius = w.st_Map.hasScale() != 0 ? r / MTH_f32_TrMatrixGetMaxScaleDiag(&w.st_Map) : r;
  // A sphere of this radius around the sweep's middle covers the whole path. A length of 4 with
  // radius 1 gives 3.
  w.f32_Bound = w.f32_Len / 2 + w.f32_TestRadius;
  switch (z.u8_Type) {
    case DYN_kZDMSphere: w.st_Sphere = {w.st_OldC, w.f32_TestRadius}; break;
    case DYN_kZDMEllipsoid:
      // Dividing by the radii turns the ellipsoid into a unit sphere. CollideTriangleEllipsoid
      // must scale the triangle and the sweep the same way. A zero radius yields 0 here and is
      // turned away there.
      w.st_Sphere = {{z.af32_Shape[0] != 0 ? w.st_OldC.x / z.af32_Shape[0] : 0.0f,
                      z.af32_Shape[1] != 0 ? w.st_OldC.y / z.af32_Shape[1] : 0.0f,
                      z.af32_Shape[2] != 0 ? w.st_OldC.z / z.af32_Shape[2] : 0.0f},
                     1.0f};
      break;
    case DYN_kZDMBox: {
      MTH_FourVectorsInit(&w.st_Box);
      w.st_Box.at_Vectors[0] = w.st_OldC;
      const V axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      for (u32 i = 0; i < 3; ++i) {
        // The box takes its current orientation for the entire sweep, so a turn during the frame
        // is not swept.
        const V world = Dir(*w.pt_Cur, axes[i], false);
        DV a(Dir(w.st_InvMap, world, false));
        a.Normalize();
        w.st_Box.at_Vectors[i + 1] = a.ToVector3();
      }
      w.st_Box.af32_Floats[0] = w.st_HalfExt.x;
      w.st_Box.af32_Floats[1] = w.st_HalfExt.y;
      w.st_Box.af32_Floats[2] = w.st_HalfExt.z;
      break;
    }
    default: break;
  }
}

u32 DYN_Solver::b_Crossable(const K3D_geometric& mesh, u32 element, u32 triangle) {
  // Without any crossable bits, or without a primary material library, every triangle stays solid.
  if (d.mu32_Crossable == 0 || w.po_Map->mapst_GMatLib[0] == nullptr) return 0;
  const u32 id = mesh.GMatID(0, element, triangle);
  const COB_tt_GameMaterial_* gm = nullptr;
  for (u32 i = 0; i < w.u32_CacheCount; ++i)
    if (w.au32_CacheId[i] == id) {
      gm = w.apt_Cache[i];
      break;
    }
  if (gm == nullptr) {
    gm = COB::pt_SearchGameMaterial(w.po_Map->mapst_GMatLib[0], id);
    // The newest material goes to the front and the oldest of the four drops out. Neighbouring
    // triangles often share a material, so most searches end in the cache.
    for (u32 i = 3; i > 0; --i) {
      w.au32_CacheId[i] = w.au32_CacheId[i - 1];
      w.apt_Cache[i] = w.apt_Cache[i - 1];
    }
    w.au32_CacheId[0] = id;
    w.apt_Cache[0] = gm;
    w.u32_CacheCount = std::min(w.u32_CacheCount + 1, 4u);
  }
  return (gm->u32_Flags & d.mu32_Crossable) != 0 ? 1u : 0u;
}

void DYN_Solver::CollideMesh(u32 volume, u32* flags) {
  const K3D_geometric* mesh = w.po_Map->mpo_Mesh;
  if (mesh == nullptr) return;
  // The box around the bounding sphere of the sweep, used to reject single triangles.
  const V lo{w.st_Mid.x - w.f32_Bound, w.st_Mid.y - w.f32_Bound, w.st_Mid.z - w.f32_Bound};
  const V hi{w.st_Mid.x + w.f32_Bound, w.st_Mid.y + w.f32_Bound, w.st_Mid.z + w.f32_Bound};
  const u32 elements = static_cast<u32>(mesh->mo_Elements.size());
  if (mesh->mpt_Octree != nullptr && !mesh->mpt_Octree->mo_Nodes.empty()) {
    std::vector<u32> firsts(elements + 1, 0);
    // Gives each triangle one number across the elements. Elements of 10 and 5 triangles yield 0,
    // 10, 15, so triangle 2 of element 1 is number 12.
    for (u32 e = 0; e < elements; ++e) firsts[e + 1] = firsts[e] + mesh->mo_Elements[e].u32_GetTriangleCount();
    // The mask is emptied for every volume, since a triangle already seen by one volume still has
    // to be tested against the next.
    COB_gro_TriangleMask().Reset(firsts[elements]);
    CollideOctreeNode(*mesh, *mesh->mpt_Octree, 0, volume, firsts, lo, hi, flags, 0);
    return;
  }
  for (u32 e = 0; e < elements; ++e) {
    const K3D_geometric_tt_ElementIT_& el = mesh->mo_Elements[e];
    // Every triangle needs its own face normal. An element with too few of them is left out
    // instead of being read past its end.
    if (el.mo_FaceNormals.size() < el.mo_Triangles.size()) continue;
    for (u32 t = 0; t < el.u32_GetTriangleCount(); ++t) {
      if (b_Crossable(*mesh, e, t) != 0) continue;
      const K3D_geometric_tt_IT_& tri = el.mo_Triangles[t];
      CollideTriangle(volume, tri.au16_Points[0], tri.au16_Points[1], tri.au16_Points[2], el.mo_FaceNormals[t], e, t,
                      lo, hi, flags);
    }
  }
}

void DYN_Solver::CollideOctreeNode(const K3D_geometric& mesh, const K3D_geometric_tt_Octree_& tree, u16 node,
                                   u32 volume, const std::vector<u32>& firsts, const V& lo, const V& hi, u32* flags,
                                   u32 depth) {
  // The depth limit ends the descent even if the node links formed a cycle.
  if (node >= tree.mo_Nodes.size() || depth > 64) return;
  const K3D_geometric_tt_OctreeNode_& nd = tree.mo_Nodes[node];
  // A minimum above its maximum marks a node without content.
  if (nd.au8_Min[0] > nd.au8_Max[0] || nd.au8_Min[1] > nd.au8_Max[1] || nd.au8_Min[2] > nd.au8_Max[2]) return;
  V bmin{}, bmax{};
  tree.GetNodeMin(&bmin, node);
  tree.GetNodeMax(&bmax, node);
  if (MTH_b_PointInExpandedBox(&w.st_Mid, w.f32_Bound, &bmin, &bmax) == 0) return;
  if (nd.b_IsLeaf()) {
    for (const K3D_geometric_tt_OctreeLeafEntry_& entry : nd.mo_Entries) {
      const u32 e = entry.u16_Element;
      if (e >= mesh.mo_Elements.size()) continue;
      const K3D_geometric_tt_ElementIT_& el = mesh.mo_Elements[e];
      if (el.mo_FaceNormals.size() < el.mo_Triangles.size()) continue;
      for (u16 t : entry.mo_Triangles) {
        if (t >= el.mo_Triangles.size()) continue;
        // Several leaves may list the same triangle. The mask lets only the first one through, so
        // no contact is reported twice.
        if (COB_gro_TriangleMask().b_TestAndSet(firsts[e] + t) != 0) continue;
        if (b_Crossable(mesh, e, t) != 0) continue;
        const K3D_geometric_tt_IT_& tri = el.mo_Triangles[t];
        CollideTriangle(volume, tri.au16_Points[0], tri.au16_Points[1], tri.au16_Points[2], el.mo_FaceNormals[t], e, t,
                        lo, hi, flags);
      }
    }
    return;
  }
  u16 first = 0;
  // The sons lie one after another in the node list, starting at first.
  const u32 sons = tree.u32_GetSons(node, &first);
  for (u32 s = 0; s < sons; ++s)
    CollideOctreeNode(mesh, tree, static_cast<u16>(first + s), volume, firsts, lo, hi, flags, depth + 1);
}

// The normal is taken by value because its rounding noise is cleared below.
void DYN_Solver::CollideTriangle(u32 volume, u32 i0, u32 i1, u32 i2, V n, u32 element, u32 triangle, const V& lo,
                                 const V& hi, u32* flags) {
  const K3D_geometric& mesh = *w.po_Map->mpo_Mesh;
  if (std::fabs(n.x) < 0.00001f) n.x = 0;
  if (std::fabs(n.y) < 0.00001f) n.y = 0;
  if (std::fabs(n.z) < 0.00001f) n.z = 0;
  // A zero normal gives neither a side nor a slope to judge.
  if (n.x == 0 && n.y == 0 && n.z == 0) return;
  // The volume is moving out through the front of this triangle.
  if (Dv(n).Dot(Dv(w.st_Dir)) > 1e-7f) {
    const V up0{0, 0, 1};
    const V up = Dir(w.st_InvMap, up0, true);
    const f32 v = Dv(n).Dot(Dv(up));
    // Such a back face still counts if the static test is on or if it faces up steeply enough to
    // be ground. v is compared through squares: with a wall cosine of 0.6 it must be at least 0.8.
    if ((*flags & DYN_kTestStatic) == 0 && (v < 0.0f || v * v < 1.0f - d.mf32_WallCosAngle * d.mf32_WallCosAngle))
      return;
    *flags |= DYN_kTestBackFaceGround;
  }
  const u32 count = mesh.mo_Points.u32_GetCount();
  if (i0 == i1 || i1 == i2 || i0 == i2 || i0 >= count || i1 >= count || i2 >= count) return;
  const V tri[3] = {mesh.mo_Points[i0], mesh.mo_Points[i1], mesh.mo_Points[i2]};
  // A triangle that lies wholly beyond the sweep's box on one axis cannot be touched. This cheap
  // test comes before the exact sweep.
  for (u32 a = 0; a < 3; ++a) {
    const f32 l = a == 0 ? lo.x : a == 1 ? lo.y : lo.z;
    const f32 h = a == 0 ? hi.x : a == 1 ? hi.y : hi.z;
    auto c = [a](const V& p) { return a == 0 ? p.x : a == 1 ? p.y : p.z; };
    if (std::max({c(tri[0]), c(tri[1]), c(tri[2])}) < l || std::min({c(tri[0]), c(tri[1]), c(tri[2])}) > h) return;
  }
  // Different indices may still name points at the same place, and such a triangle has no area to
  // sweep against.
  if (MTH_b_Vec3EqualEpsilon(&tri[0], &tri[1], 1e-7f) != 0 || MTH_b_Vec3EqualEpsilon(&tri[1], &tri[2], 1e-7f) != 0 ||
      MTH_b_Vec3EqualEpsilon(&tri[0], &tri[2], 1e-7f) != 0)
    return;
  switch (d.mo_ZDM[volume].u8_Type) {
    case DYN_kZDMSphere: CollideTriangleSphere(volume, tri, n, element, triangle, flags); break;
    case DYN_kZDMBox: CollideTriangleBox(volume, tri, n, element, triangle); break;
    case DYN_kZDMEllipsoid: CollideTriangleEllipsoid(volume, tri, n, element, triangle); break;
    default: break;
  }
}

void DYN_Solver::CollideTriangleSphere(u32 volume, const V tri[3], const V& n, u32 element, u32 triangle, u32* flags) {
  const DYN_tt_Triangle t3 = DYN_Triangle(Dv(tri[0]), Dv(tri[1]), Dv(tri[2]));
  const DV still(0, 0, 0);
  const DV sweep(w.st_Sweep);
  f32 t = 0.0f;
  i32 code = 0;
  DV contacts[DYN_kMaxContacts];
  // t is the fraction of the sweep at contact, so anything above 1 lies beyond this move.
  if (DYN_b_SweepSphereTriangle(&t3, &still, &w.st_Sphere, &sweep, &t, FLT_MAX, &code, contacts) == 0 || t > 1.0f)
    return;
  const f32 rr = w.f32_TestRadius;
  DYN_tt_Report r{};
  u32 cls = 0;
  DV nh(n);
  nh.Normalize();
  // The sphere already cuts the face. Its centre is put one radius plus 0.001 above the contact
  // along the normal, and the time of -1 sorts the report ahead of ordinary hits.
  if (code == DYN_kCodeFaceAtStart) {
    const DV p = contacts[0];
    const DV x = p + nh * (rr + 0.001f);
    cls = kClassInside;
    if (b_BuildReport(&r, volume, w.po_Map, p.ToVector3(), x.ToVector3(), n, triangle, element, -1.0f, &cls) != 0) {
      d.pt_AddReport(r);
      *flags |= cls & 0x7;
    }
    return;
  }
  if (code == DYN_kCodeEdgeAtStart) {
    const DV p = contacts[0];
    const DV base = t == -1.0f ? Dv(w.st_OldC) : Dv(w.st_New);
    const DV l = p - base;
    const f32 ln = l.Dot(nh);
    // Finds how far the centre must rise along the normal until the contact point lies exactly on
    // the sphere. With the point 0.6 to the side and a radius of 1 this is sqrt(1 - 0.36) = 0.8.
    const f32 s = ln + DYN_f32_Sqrt(ln * ln + rr * rr - l.SquaredLength());
    // Drops a shift against the normal and, through the negation, a NaN.
    if (!(s >= 0.0f)) return;
    const DV x = base + nh * (s + 0.001f);
    // t = -1 means the overlap was there at the old position, which also makes it an inside
    // contact. Otherwise the centre is corrected from the new position.
    cls = t == -1.0f ? (kClassPushed | kClassInside) : kClassPushed;
    if (b_BuildReport(&r, volume, w.po_Map, p.ToVector3(), x.ToVector3(), n, triangle, element, t, &cls) != 0) {
      d.pt_AddReport(r);
      *flags |= cls & 0x7;
    }
    return;
  }
  // Stops the centre 0.001 short of the contact, so the next sweep does not begin in touch with
  // the surface.
  const DV x = Dv(w.st_OldC) + Dv(w.st_Dir) * (t * w.f32_Len - 0.001f);
  cls = 0;
  if (b_BuildReport(&r, volume, w.po_Map, contacts[0].ToVector3(), x.ToVector3(), n, triangle, element, t, &cls) != 0) {
    d.pt_AddReport(r);
    *flags |= cls & 0xF;
  }
}

void DYN_Solver::CollideTriangleBox(u32 volume, const V tri[3], const V& n, u32 element, u32 triangle) {
  const DYN_tt_Triangle t3 = DYN_Triangle(Dv(tri[0]), Dv(tri[1]), Dv(tri[2]));
  const DV still(0, 0, 0);
  const DV sweep(w.st_Sweep);
  f32 t = 0.0f;
  i32 count = 0;
  DV contacts[DYN_kMaxContacts];
  if (DYN_b_SweepBoxTriangle(&t3, &still, &w.st_Box, &sweep, &t, FLT_MAX, &count, contacts) == 0 || t > 1.0f) return;
  // A contact this early counts as one at the start. The placement then falls 0.001 behind the old
  // centre.
  if (t > 0.0f && t < 0.001f) t = 0.0f;
  // For boxes and ellipsoids the report's time is this travelled length, not the fraction t used
  // for spheres.
  const f32 dist = t * w.f32_Len - 0.001f;
  const DV x = Dv(w.st_OldC) + Dv(w.st_Dir) * dist;
  if (count <= 0) {
    // The sweep gave a hit but no point. One is assumed at the box's radius ahead of its centre.
    contacts[0] = Dv(w.st_OldC) + Dv(w.st_Dir) * (dist + w.f32_Radius);
    count = 1;
  }
  for (i32 i = 0; i < count && i < static_cast<i32>(DYN_kMaxContacts); ++i) {
    DYN_tt_Report r{};
    // Every contact point gets its own report, all with the same centre and time, so they differ
    // in their point only.
    if (b_BuildReport(&r, volume, w.po_Map, contacts[i].ToVector3(), x.ToVector3(), n, triangle, element, dist,
                      nullptr) != 0)
      d.pt_AddReport(r);
  }
}

void DYN_Solver::CollideTriangleEllipsoid(u32 volume, const V tri[3], const V& n, u32 element, u32 triangle) {
  const DYN_tt_ZDM& z = d.mo_ZDM[volume];
  const DV radii(z.af32_Shape[0], z.af32_Shape[1], z.af32_Shape[2]);
  // The scaling below divides by each radius.
  if (radii.x == 0 || radii.y == 0 || radii.z == 0) return;
  auto scale = [&](const V& p) { return DV(p.x / radii.x, p.y / radii.y, p.z / radii.z); };
  const DYN_tt_Triangle t3 = DYN_Triangle(scale(tri[0]), scale(tri[1]), scale(tri[2]));
  const DV still(0, 0, 0);
  // The sweep is scaled like the triangle, and w.st_Sphere already is. t is a fraction and so
  // holds in both spaces.
  const DV sweep = scale(w.st_Sweep);
  f32 t = 0.0f;
  i32 code = 0;
  DV contacts[DYN_kMaxContacts];
  if (DYN_b_SweepSphereTriangle(&t3, &still, &w.st_Sphere, &sweep, &t, FLT_MAX, &code, contacts) == 0 || t > 1.0f)
    return;
  if (t > 0.0f && t < 0.01f) t = 0.0f;
  const f32 dist = t * w.f32_Len - 0.01f;
  const DV x = Dv(w.st_OldC) + Dv(w.st_Dir) * dist;
  // Multiplying by the radii brings the contact back from the unit sphere's space to map space.
  const DV p(contacts[0].x * radii.x, contacts[0].y * radii.y, contacts[0].z * radii.z);
  DYN_tt_Report r{};
  if (b_BuildReport(&r, volume, w.po_Map, p.ToVector3(), x.ToVector3(), n, triangle, element, dist, nullptr) != 0)
    d.pt_AddReport(r);
}

// Unlike the mesh tests this works in world space. The capsule stands along the world's z axis and
// the volume counts as a sphere of its first shape value.
void DYN_Solver::CollideCapsule(COB* map, u32 volume) {
  const DYN_tt_ZDM& z = d.mo_ZDM[volume];
  const V W = Point(w.st_Map, map->mst_CapsuleCentre, true);
  f32 rv = z.af32_Shape[0];
  if ((z.u8_Flags & DYN_kZDMNoScale) == 0 && w.pt_Cur->hasScale() != 0) rv *= MTH_f32_TrMatrixGetMaxScaleDiag(w.pt_Cur);
  const bool scaled = (z.u8_Flags & DYN_kZDMNoScale) == 0;
  const DV pn(Point(*w.pt_Cur, z.st_Centre, scaled));
  const DV po(Point(*w.pt_Old, z.st_Centre, scaled));
  // The centre touches the capsule when it is this far from the axis.
  const f32 F = map->mf32_CapsuleRadius + rv;
  const f32 half = map->mf32_CapsuleHeight / 2;
  // The point of the axis nearest to the old centre: the height is limited to the capsule's
  // straight part, so its ends act as rounded caps.
  const DV A(W.x, W.y, std::clamp(po.z, W.z - half, W.z + half));
  const DV m = A - po;
  const DV move = pn - po;
  DV u(move.x, move.y, 0);
  const bool hasU = u.Normalize() > 0.0f;
  const f32 e = hasU ? u.Dot(DV(m.x, m.y, 0)) : DYN_f32_Sqrt(m.x * m.x + m.y * m.y);
  const f32 c = hasU ? u.Dot(DV(move.x, move.y, 0)) : 0.0f;
  const f32 ml = DYN_f32_Sqrt(m.SquaredLength());
  // e places the axis along the horizontal move, which must come within F of it, and the old
  // centre must already lie within F. A centre exactly on the axis gives no direction to push in
  // and is skipped.
  if (!(-F < e && e < F + c && ml <= F) || ml == 0.0f) return;
  DYN_tt_Report r{};
  r.po_Hit = map;
  DV n = m * (1.0f / ml);
  // ml is at most F here, so K lies behind the old centre, on the side away from the axis.
  const DV K = po + n * (ml - F);
  r.st_ContactPoint = K.ToVector3();
  DV toAxis = DV(W.x, W.y, std::clamp(K.z, W.z - half, W.z + half)) - K;
  toAxis.Normalize();
  n = toAxis;
  r.st_ContactNormal = n.ToVector3();
  r.st_Placement = *w.pt_Old;
  const f32 moveLen = DYN_f32_Sqrt(move.SquaredLength());
  const DV q = DV(0, 0, 1).Cross(n);
  // p is at right angles to n, in the plane of n and the vertical. It vanishes when n is vertical,
  // hence the test before it is normalized.
  DV p = q.Cross(n);
  const V pv = p.ToVector3();
  DV tr(r.st_Placement.t_Translation);
  if (MTH_b_Vec3NullEpsilon(&pv, 0.01f) == 0) {
    p.Normalize();
    tr += (p - n) * moveLen;
  }
  tr += move;
  r.st_Placement.t_Translation = tr.ToVector3();
  r.st_OwnerPos = w.pt_Cur->t_Translation;
  // A move of zero length touches at once.
  r.f32_Time = moveLen > 0.0f ? std::clamp(1.0f - (F - ml) / moveLen, 0.0f, 1.0f) : 0.0f;
  // A capsule always counts as a wall, whatever the direction of its normal, so nothing can stand
  // on it as ground.
  r.u32_Flags = DYN_kReportWall;
  // No triangle stands behind this contact, and this value marks that for readers of the report.
  r.u32_Triangle = r.u32_Element = 0xFFFFFFFF;
  r.i32_Volume = static_cast<i32>(volume);
  r.pt_Primary = COB::pt_SearchGameMaterial(map->mapst_GMatLib[0], map->mau32_CapsuleGMat[0]);
  r.pt_Secondary = COB::pt_SearchGameMaterial(map->mapst_GMatLib[1], map->mau32_CapsuleGMat[1]);
  r.i32_NextSelected = -1;
  d.pt_AddReport(r);
}

u32 DYN_Solver::b_BuildReport(DYN_tt_Report* r, u32 volume, COB* map, const V& p, const V& x, const V& n, u32 triangle,
                              u32 element, f32 time, u32* cls) {
  *r = DYN_tt_Report{};
  r->st_OwnerPos = w.pt_Cur->t_Translation;
  r->po_Hit = map;
  // The normal is turned without scale and normalized, because the angle test below needs a unit
  // vector.
  DV sn(Dir(w.st_Map, n, false));
  sn.Normalize();
  r->st_SurfaceNormal = sn.ToVector3();
  r->st_ContactPoint = Point(w.st_Map, p, true);
  // Up is the opposite of gravity. Without gravity the world's z axis takes its place.
  DV up(0, 0, 1);
  if (d.mst_Gravity.x != 0 || d.mst_Gravity.y != 0 || d.mst_Gravity.z != 0) {
    up = -Dv(d.mst_Gravity);
    up.Normalize();
  }
  // The absolute value makes ceilings count as ground too, and only steep surfaces as walls. With
  // a wall cosine of 0.7, a surface tilted by 60 degrees gives 0.5 and is a wall.
  const bool wall = std::fabs(sn.Dot(up)) < d.mf32_WallCosAngle;
  r->u32_Flags = wall ? DYN_kReportWall : DYN_kReportGround;
  // Step over: an obstacle whose top lies less than MaxStep above the
  // volume's lowest point makes no report.
  if (wall && d.mf32_MaxStep != 0.0f && map->mpo_Mesh != nullptr) {
    // The walk starts at the contact and is given the direction into the wall and the up
    // direction.
    const V dirA = (-sn).ToVector3();
    const V dirB = up.ToVector3();
    V start = r->st_ContactPoint;
    // The walk runs with the default parameters and these two; the
    // parameters a script may have set for its own next walk are given back.
    const VID_tt_MeshReaperParams_ saved = VID_gst_MeshReaperParams;
    VID_tt_MeshReaperParams_& params = VID_gst_MeshReaperParams;
    params = VID_tt_MeshReaperParams_{};
    params.ast_Float[0].f32_Value = 0.5f;
    for (u32 i = 1; i < 5; ++i) params.ast_Float[i].f32_Value = -1.0f;
    params.i32_Param5 = -1;
    params.i32_Param6 = 100;
    params.ast_Int[2] = {1, 1};
    params.ast_Float[3] = {1, w.f32_Radius};
    // The walk's last point counts whether or not it ended on a surface (a
    // walk over the obstacle's top edge ends at the mesh's border).
    VID_gst_MeshReaperResult.st_HitPosition = start;
    (void)COB_u32_MeshWalk(map->po_GetOwnerObject(), &start, &dirA, &dirB, map->mpo_Mesh, element, triangle);
    VID_gst_MeshReaperParams = saved;
    const DV H(VID_gst_MeshReaperResult.st_HitPosition);
    // G is the lowest point of the volume at the start of the sweep, measured along up.
    const DV G = Dv(Point(w.st_Map, w.st_OldC, true)) - up * w.f32_Radius;
    // With MaxStep = 0.3, an obstacle ending 0.2 above G returns 0. The caller then adds no report
    // and the volume passes.
    if (d.mf32_MaxStep > (H - G).Dot(up)) return 0;
  }
  r->f32_Time = time;
  r->u32_Triangle = triangle;
  r->u32_Element = element;
  r->i32_Volume = static_cast<i32>(volume);
  r->i32_NextSelected = -1;
  if (map->mpo_Mesh != nullptr) {
    r->pt_Primary = COB::pt_SearchGameMaterial(map->mapst_GMatLib[0], map->mpo_Mesh->GMatID(0, element, triangle));
    r->pt_Secondary = COB::pt_SearchGameMaterial(map->mapst_GMatLib[1], map->mpo_Mesh->GMatID(1, element, triangle));
  }
  u32 klass = cls != nullptr ? *cls : 0;
  if ((klass & kClassInside) != 0) r->u32_Flags |= DYN_kReportInside;
  if ((klass & kClassPushed) != 0) r->u32_Flags |= DYN_kReportPushedOut;
  if ((klass & kClassLast) != 0) r->u32_Flags |= DYN_kReportLastResort;
  // The pivot test: an offset volume of a turning object.
  const DYN_tt_ZDM& z = d.mo_ZDM[volume];
  // The volume's centre relative to the owner, turned into the world. When the owner turns, the
  // volume swings around it at this distance.
  const DV offset(Dir(*w.pt_Cur, z.st_Centre, false));
  bool pivot = false;
  if (d.mu32_GroundRotation == 0 && (std::fabs(offset.x) > 0.1f || std::fabs(offset.y) > 0.1f)) {
    DV sp(Dir(w.st_InvMap, d.mst_Speed, false));
    const f32 len = sp.Normalize();
    // Compares the owner's speed with the volume's own path. If they differ in direction by more
    // than a cosine of 0.99, the turn moved the volume. A zero speed gives 0 and counts as turning
    // as well.
    const f32 cosine = len > 0.0f ? sp.Dot(Dv(w.st_Dir)) : 0.0f;
    pivot = cosine < 0.99f;
  }
  if (pivot) {
    r->u32_Flags |= DYN_kReportGround;
    r->st_Placement = *w.pt_Cur;
    const DV pw(Point(w.st_Map, x, true));
    const DV prev(w.pt_Old->t_Translation);
    const DV D = DV(w.pt_Cur->t_Translation) - prev;
    const f32 d2 = D.SquaredLength();
    f32 s = 0.0f;
    if (d2 > 1e-6f) {
      const DV L = pw - prev;
      const f32 ld = L.Dot(D);
      // Looks for the place on the owner's path whose distance to the contact centre equals the
      // length of the offset. With a path of 4, a contact centre 3 ahead and an offset of 1, delta
      // is 64 and s = (24 - 8) / 32 = 0.5: position 2, distance 1.
      f32 delta = 4 * ld * ld - 4 * d2 * (L.SquaredLength() - offset.SquaredLength());
      // No place fits exactly. Zero then picks the point of the path nearest to the contact
      // centre.
      if (delta < 0.0f) delta = 0.0f;
      s = (2 * ld - DYN_f32_Sqrt(delta)) / (2 * d2);
      // The earlier solution is preferred, then the later one, and the start of the path if
      // neither lies on it.
      if (s < 0.0f || s > 1.0f) {
        s = (2 * ld + DYN_f32_Sqrt(delta)) / (2 * d2);
        if (s < 0.0f || s > 1.0f) s = 0.0f;
      }
    }
    r->st_Placement.t_Translation = (prev + D * s).ToVector3();
    DV h = pw - DV(r->st_Placement.t_Translation);
    // Heights are dropped, so the correction turns the owner about the vertical only.
    h.z = 0;
    h.Normalize();
    DV o = offset;
    o.z = 0;
    o.Normalize();
    if (h.Dot(o) < 0.9999f) {
      // A quaternion is built from half the angle of its turn, which is why the middle direction m
      // is used and not h.
      const DV m = (o + h) * 0.5f;
      const DV axis = o.Cross(m);
      const MTH_tt_Quaternion q{axis.x, axis.y, axis.z, o.Dot(m)};
      MTH_tt_Matrix44 rot{};
      MTH_QuaternionToMatrix44(&rot, &q);
      MTH_tt_TrMatrix turn{};
      MTH_TrMatrixSetIdentity(&turn);
      MTH_TrMatrixSetRotation(&turn, &rot);
      MTH_tt_TrMatrix turned{};
      MTH_TrMatrixApply(&turned, &turn, w.pt_Cur);
      MTH_TrMatrixSetRotation(&r->st_Placement, &turned.t_Rotation);
    }
  } else {
    // The plain case keeps the old rotation and shifts the old placement by the way from the old
    // centre to x.
    r->st_Placement = *w.pt_Old;
    const DV delta = Dv(x) - Dv(w.st_OldC);
    // A contact right at the start leaves the old placement untouched and is marked, except for an
    // inside contact, which must still move the owner out.
    if (DYN_f32_Sqrt(delta.SquaredLength()) <= 0.001f && (r->u32_Flags & DYN_kReportInside) == 0) {
      r->u32_Flags |= DYN_kReportNoMove;
      klass |= kClassNoMove;
    } else {
      r->st_Placement.t_Translation =
          (DV(r->st_Placement.t_Translation) + DV(Dir(w.st_Map, delta.ToVector3(), false))).ToVector3();
    }
  }
  if (cls != nullptr) *cls = klass;
  switch (z.u8_Type) {
    case DYN_kZDMBox: r->st_ContactNormal = r->st_SurfaceNormal; break;
    case DYN_kZDMSphere:
    case DYN_kZDMEllipsoid: {
      // For round volumes the contact normal runs from the contact point to the centre. On an edge
      // this differs from the face's own normal.
      DV cn(Dir(w.st_Map, (Dv(x) - Dv(p)).ToVector3(), false));
      cn.Normalize();
      r->st_ContactNormal = cn.ToVector3();
      break;
    }
    default: break;
  }
  return 1;
}

// ---- The pass.

void DYN::CollideCOB(COB* map, u32 carry, u32* testFlags) {
  OBJ* owner = po_GetOwnerObject();
  OBJ* mapOwner = map->po_GetOwnerObject();
  if (owner == nullptr || mapOwner == nullptr) return;
  // The work area is new for each map, so nothing is carried over from the one before.
  Work work;
  DYN_Solver s{*this, work, owner};
  if (carry == 0) {
    s.PrepareCOB(map);
    for (u32 v = 0; v < mo_ZDM.size(); ++v) {
      if ((mo_ZDM[v].u8_Flags & DYN_kZDMExcluded) != 0 || mo_ZDM[v].u8_Type > DYN_kZDMEllipsoid) continue;
      s.PrepareZDMSweep(v);
      if (map->mu32_CapsulePresent != 0) s.CollideCapsule(map, v);
      s.CollideMesh(v, testFlags);
    }
    return;
  }
  // The map's motion is the difference to its previous matrix. Without one there is nothing to
  // carry.
  if ((mapOwner->mu32_Control & OBJ_kControlOldPos) == 0) return;
  owner->HieValidate(1, 1);
  mapOwner->HieValidate(1, 1);
  const MTH_tt_TrMatrix& mc = *mapOwner->mpst_GlobalMatrix;
  const MTH_tt_TrMatrix& mp = *mapOwner->pt_GetMatrixOld();
  MTH_tt_TrMatrix* old = owner->pt_GetMatrixOld();
  const DV cur(owner->mpst_GlobalMatrix->t_Translation);
  bool moved = false;
  if ((map->mu32_Control & kMapCarryTranslation) != 0) {
    // The sweep runs in the map's current space, so the map's motion appears as the opposite
    // motion of the owner. If the map rises by 0.2, the sweep starts 0.2 above the owner and comes
    // down on it.
    const DV q = cur + (DV(mc.t_Translation) - DV(mp.t_Translation));
    if (std::fabs(q.x - cur.x) > 0.001f || std::fabs(q.y - cur.y) > 0.001f || std::fabs(q.z - cur.z) > 0.001f) {
      old->t_Translation = q.ToVector3();
      moved = true;
    }
  }
  if ((map->mu32_Control & kMapCarryRotation) != 0 &&
      MTH_b_Matrix44EqualEpsilon(&mc.t_Rotation, &mp.t_Rotation, 0.001f, 0, 0) == 0) {
    const DV r = cur - DV(mc.t_Translation);
    MTH_tt_TrMatrix prevRot = mp;
    prevRot.resetScale();
    prevRot.t_Translation = {};
    MTH_tt_TrMatrix curRot = mc;
    curRot.resetScale();
    curRot.t_Translation = {};
    const MTH_tt_TrMatrix inv = MTH_TrMatrixInverse(&prevRot);
    // Takes the owner's offset back through the map's previous rotation and forward through the
    // current one. For a quarter turn about z, (1, 0, 0) becomes (0, 1, 0) and the start shifts by
    // (-1, 1, 0).
    const V local = Dir(inv, r.ToVector3(), false);
    const DV wv(Dir(curRot, local, false));
    old->t_Translation = (DV(old->t_Translation) + (wv - r)).ToVector3();
    moved = true;
  }
  if ((map->mu32_Control & kMapCarryScale) != 0 && mc.hasScale() != 0 && mp.hasScale() != 0) {
    const DV sc = ScaleFactors(mc), sp = ScaleFactors(mp);
    if (b_Uniform(sc) && b_Uniform(sp) && std::fabs(sc.x - sp.x) > 0.001f) {
      DV r = cur - DV(mc.t_Translation);
      r.Normalize();
      // A growing map moves the start outwards from its centre by the change in scale.
      old->t_Translation = (DV(old->t_Translation) + r * (sc.x - sp.x)).ToVector3();
      // The shifts are now in place, so this calls the plain sweep. It returns at once so that the
      // call at the end does not test the map twice.
      CollideCOB(map, 0, testFlags);
      return;
    }
  }
  if (moved) CollideCOB(map, 0, testFlags);
}

void DYN::CollideCandidates(u32 first, u32 subStep, u32* testFlags) {
  OBJ* owner = po_GetOwnerObject();
  if (mpo_SnPRef == nullptr || owner == nullptr) return;
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ManageDirtyList();
  // The step moves the owner itself between passes: its reference is
  // re-sorted with the others that moved.
  if (SnP_Manager* manager = SnP_Manager::po_GetIfExists())
    if (SnP_Space* space = manager->po_Space(0)) {
      if (mpo_SnPRef != nullptr) space->SetMoved(mpo_SnPRef, 1);
      space->FlushMoved();
    }
  if (mpo_SnPRef == nullptr) return;
  // The list may change while maps are collided (a carried object's
  // parent changes): walk a copy.
  std::vector<SnP_Reference*> refs;
  for (u32 i = 0; i < mpo_SnPRef->mo_Overlaps.u32_GetCount(); ++i) refs.push_back(mpo_SnPRef->mo_Overlaps[i]);
  for (SnP_Reference* ref : refs) {
    if (ref == nullptr || (ref->mu32_Flags & 4) != 0) continue;
    OBJ* mapOwner = ref->po_OwnerObject;
    if (mapOwner == nullptr || COB_b_OwnerCanApply(mapOwner) == 0) continue;
    // The type is checked before the cast below, which has no check of its own.
    MDF* mod = ref->po_OwnerModifier;
    if (mod == nullptr || mod->u16_GetType() != COB::kEngineType) continue;
    auto* map = static_cast<COB*>(mod);
    if (map->mu16_CobType != COB_kTypePlain) continue;
    if (mapOwner == owner || (map->mu32_Control & MDF_kControlApply) == 0 || b_IsUnCol(mapOwner) != 0) continue;
    // The father's map is left out of the carry pass and of the first sub-step. DYN::Step gives a
    // child a further sub-step in which it is tested.
    if ((first != 0 || subStep == 0) && owner->po_HieGetFather() == mapOwner) continue;
    CollideCOB(map, first, testFlags);
  }
}

DYN_tt_Report* DYN::pt_Collide(u32 first, u32 subStep, u32* unresolved, u32* testFlags) {
  OBJ* owner = po_GetOwnerObject();
  *unresolved = 0;
  *testFlags = 0;
  if (owner == nullptr) return nullptr;
  owner->HieValidate(1, 1);
  MTH_tt_TrMatrix* old = owner->pt_GetMatrixOld();
  // Carrying maps overwrite the start translation, so it is kept here for restoring and as the
  // origin of the distances below.
  const V p0 = old->t_Translation;
  if (first != 0) {
    mu32_ReportFlags &= ~(DYN_kReportWall | DYN_kReportGround);
    mo_Reports.clear();
    mi32_PassStart = 0;
    mi32_SelectedHead = mi32_SelectedTail = -1;
    mi32_SelectedCount = 0;
  } else {
    // Later passes append to the list. Only reports from this index on compete in this pass, while
    // the earlier ones stay for readers and for Step.
    mi32_PassStart = static_cast<i32>(mo_Reports.size());
  }
  CollideCandidates(first, subStep, testFlags);
  const size_t start = static_cast<size_t>(mi32_PassStart);
  if (mo_Reports.size() == start) {
    // Undoes the shift of a carrying map that hit nothing.
    if (first != 0) old->t_Translation = p0;
    return nullptr;
  }
  i32 best = -1;
  // If the object is inside something, the way out wins over time: the inside report with the
  // shortest move is chosen.
  if ((*testFlags & DYN_kTestInside) != 0) {
    f32 bd = 0.0f;
    for (size_t i = start; i < mo_Reports.size(); ++i) {
      if ((mo_Reports[i].u32_Flags & DYN_kReportInside) == 0) continue;
      const f32 dd = f32_Dist2(mo_Reports[i].st_Placement.t_Translation, p0);
      if (best < 0 || dd < bd) {
        best = static_cast<i32>(i);
        bd = dd;
      }
    }
  } else {
    f32 tb = FLT_MAX, db = 0.0f;
    for (size_t i = start; i < mo_Reports.size(); ++i) {
      const DYN_tt_Report& c = mo_Reports[i];
      // Reports of last resort are held back and only considered when nothing else was chosen.
      if ((c.u32_Flags & DYN_kReportLastResort) != 0) continue;
      const f32 t = c.f32_Time;
      const f32 dist = f32_Dist2(c.st_Placement.t_Translation, p0);
      bool take;
      if (best < 0)
        take = t < FLT_MAX;
      else if ((mo_Reports[static_cast<size_t>(best)].u32_Flags & DYN_kReportPushedOut) != 0)
        take = t < tb + 0.001f && dist < db;
      else if ((c.u32_Flags & DYN_kReportPushedOut) != 0)
        take = t < tb - 0.001f;
      else
        take = t < tb;
      if (take) {
        best = static_cast<i32>(i);
        tb = t;
        db = dist;
      }
    }
    if (best < 0 && (*testFlags & DYN_kTestBackFaceGround) != 0) {
      f32 bd = 0.0f;
      for (size_t i = start; i < mo_Reports.size(); ++i) {
        if ((mo_Reports[i].u32_Flags & DYN_kReportLastResort) == 0) continue;
        const f32 dd = f32_Dist2(mo_Reports[i].st_Placement.t_Translation, p0);
        if (best < 0 || dd < bd) {
          best = static_cast<i32>(i);
          bd = dd;
        }
      }
    }
  }
  if (best < 0) {
    *unresolved = 1;
    // There were contacts but none could be chosen, so the owner goes back to the start. Step ends
    // its loop on the unresolved mark.
    owner->SetMatrixTranslation(&p0, 1, 1);
    return nullptr;
  }
  // Copies: placing the owner may reach code that adds reports.
  const DYN_tt_Report chosen = mo_Reports[static_cast<size_t>(best)];
  if (DYN_gu32_RotUpdate != 0)
    owner->SetMatrix(&chosen.st_Placement, 1, 1);
  else
    owner->SetMatrixTranslation(&chosen.st_Placement.t_Translation, 1, 1);
  // Tells Step to keep the owner's rotation from here on, and b_BuildReport to skip the pivot
  // test.
  if ((chosen.u32_Flags & DYN_kReportGround) != 0) mu32_GroundRotation = 1;
  if ((chosen.u32_Flags & DYN_kReportWall) != 0) {
    mu32_ReportFlags |= DYN_kReportWall;
    if (first != 0) {
      owner->HieValidate(1, 1);
      V t = owner->mpst_GlobalMatrix->t_Translation;
      // In the first pass a wall may push the owner sideways only; its height stays that of the
      // start.
      t.z = p0.z;
      owner->SetMatrixTranslation(&t, 1, 1);
    }
  } else {
    mu32_ReportFlags |= DYN_kReportGround;
    mu32_Flags |= DYN_kFlagOnGround;
    OBJ* mapOwner = chosen.po_Hit != nullptr ? chosen.po_Hit->po_GetOwnerObject() : nullptr;
    // Standing on a map with this bit makes the owner its child. Landing on any other ground
    // releases it from its father again.
    if (chosen.po_Hit != nullptr && (chosen.po_Hit->mu32_Control & COB_kControlParentsRiders) != 0 &&
        mapOwner != nullptr) {
      if (owner->mpst_Hierarchy != nullptr)
        owner->HieSetFather(mapOwner);
      else
        owner->HieCreate(nullptr, mapOwner, 0);
    } else if (owner->mpst_Hierarchy != nullptr && owner->po_HieGetFather() != nullptr &&
               (chosen.po_Hit == nullptr || (chosen.po_Hit->mu32_Control & COB_kControlParentsRiders) == 0)) {
      owner->HieSetFather(nullptr);
    }
  }
  if (first != 0) {
    owner->HieValidate(1, 1);
    // The owner's own sweep must begin where the moving map has left it.
    owner->SetMatrixOld(&chosen.st_Placement);
  }
  SelectReport(best);
  // The pointer goes into mo_Reports and holds only until the list grows, so Step turns it into an
  // index at once.
  return &mo_Reports[static_cast<size_t>(best)];
}
