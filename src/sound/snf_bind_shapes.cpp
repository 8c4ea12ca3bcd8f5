// The bind shapes of the sound-area modifier: inside tests, progressions,
// positions, side points and pan angles of the five bind kinds.

#include <cmath>

#include "math/bv/bv_box_geometry.h"
#include "math/math_2d.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "sound/snf_modifier.h"

namespace {
namespace snfshape {

using V3 = MTH_tt_Vector3;

V3 Add(const V3& a, const V3& b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Sub(const V3& a, const V3& b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Scale(const V3& a, f32 s) { return V3{a.x * s, a.y * s, a.z * s}; }
f32 Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(const V3& a, const V3& b) { return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
f32 Norm(const V3& a) { return std::sqrt(Dot(a, a)); }
// A zero vector stays zero.
V3 Unit(const V3& a) {
  const f32 n = Norm(a);
  return n > 0.0f ? Scale(a, 1.0f / n) : V3{0.0f, 0.0f, 0.0f};
}
V3 Mid(const V3& a, const V3& b) { return Scale(Add(a, b), 0.5f); }
V3 Lerp(const V3& a, const V3& b, f32 t) { return Add(Scale(a, 1.0f - t), Scale(b, t)); }
// Doorway, emitter and polygon band are worked out in plan view with z 0; the segment kind and the
// rail progression keep the height.
V3 Flat(const V3& a) { return V3{a.x, a.y, 0.0f}; }
// (-d.y, d.x, 0): d turned by +90 degrees about z.
V3 Left(const V3& d) { return V3{-d.y, d.x, 0.0f}; }
f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
MTH_tt_Vector2 XY(const V3& a) { return MTH_tt_Vector2{a.x, a.y}; }

// The segment parameter t(q, a, b): 0 at a, 1 at b; 0 for a segment of no
// length (callers that need a segment test its length first).
f32 T(const V3& q, const V3& a, const V3& b) {
  const V3 d = Sub(b, a);
  const f32 length = Norm(d);
  if (length <= 0.0f) return 0.0f;
  // The result is not clamped, so callers can tell a point before a (below 0) from one past b
  // (above 1). With a = (0,0,0), b = (4,0,0) and q = (1,3,0) it is 1 / 4 = 0.25.
  return Dot(Sub(q, a), Scale(d, 1.0f / length)) / length;
}

// Squared distance from q to the line through a and b (to a for a segment
// of no length).
f32 LineDistance2(const V3& q, const V3& a, const V3& b) {
  const V3 u = Unit(Sub(b, a));
  const V3 aq = Sub(q, a);
  // Taking away the part of aq that runs along the line leaves the perpendicular offset. With a
  // zero u nothing is taken away, which gives the distance to a.
  const V3 off = Sub(aq, Scale(u, Dot(aq, u)));
  return Dot(off, off);
}

// Clamps the distance along the segment to its length, so points beyond an end give that end. If s
// and e coincide, direction and length are 0 and the result is s.
V3 NearestOnSegment(const V3& q, const V3& s, const V3& e) {
  const V3 dir = Unit(Sub(e, s));
  const f32 length = Norm(Sub(e, s));
  f32 along = Dot(Sub(q, s), dir);
  along = along < 0.0f ? 0.0f : (along > length ? length : along);
  return Add(s, Scale(dir, along));
}

// d / w, 0 for a width of 0 (only a point at distance 0 lies within it).
f32 Ratio(f32 d, f32 w) { return w != 0.0f ? d / w : 0.0f; }

// The band formulas of the polygon band and the doorway's sides: the side
// whose sound fades out (toward 0) and the side toward 1.
f32 TowardZero(f32 d, f32 inner, f32 outer) {
  // Falls linearly from 0.5 at inner to 0 at outer: with inner 2, outer 6 and d 5 it is (6 - 5) /
  // 8 = 0.125. Equal widths would divide by 0, hence the fixed 0.5 there.
  if (d > outer) return 0.0f;
  if (d < inner) return 0.5f;
  return outer != inner ? (outer - d) / (2.0f * (outer - inner)) : 0.5f;
}
f32 TowardOne(f32 d, f32 inner, f32 outer) {
  // Mirror image of TowardZero: the two add up to 1 for the same arguments. With inner 2, outer 6
  // and d 5 it is (5 + 6 - 4) / 8 = 0.875.
  if (d > outer) return 1.0f;
  if (d < inner) return 0.5f;
  return outer != inner ? (d + outer - 2.0f * inner) / (2.0f * (outer - inner)) : 0.5f;
}

// Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos would
// return NaN.
f32 Acos(f32 c) { return std::acos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c)); }

constexpr f32 kDegrees = 57.29578f;

f32 SignedDegrees(const V3& from, const V3& to) {
  return MTH_f32_Vec3Angle(&from, &to, &MTH_gt_Vec3BaseK) * kDegrees;
}

// The doorway's regions: 0 the main quad, 1 band A, 2 band B, 3 to 6 the
// corner sectors S0 to S3, -1 none.
struct Doorway {
  explicit Doorway(const ZON_ASlot_SNDFxBind* slot) {
    for (u32 i = 0; i < 4; ++i) {
      p[i] = Flat(slot->t_Point(i));
      w[i] = slot->f32_Width(i);
    }
    // Side A runs from p0 to p1 and side B from p3 to p2. The index order is reversed on B so that
    // the left normal points out of the doorway on both sides.
    dA = Unit(Sub(p[1], p[0]));
    nA = Left(dA);
    dB = Unit(Sub(p[2], p[3]));
    nB = Left(dB);
    // The outer corners of both bands. Each corner moves out by its own width, so a band can be
    // wider at one end than at the other.
    const V3 far[4] = {Add(p[0], Scale(nA, w[0])), Add(p[1], Scale(nA, w[1])), Add(p[2], Scale(nB, w[2])),
                       Add(p[3], Scale(nB, w[3]))};
    for (u32 i = 0; i < 4; ++i) {
      a[i] = XY(p[i]);
      b[i] = XY(far[i]);
    }
    // S0 and S3 turn by their angle, S1 and S2 the other way.
    angle[0] = slot->f32_Angle(0);
    angle[1] = -slot->f32_Angle(1);
    angle[2] = -slot->f32_Angle(2);
    angle[3] = slot->f32_Angle(3);
  }
  i32 Region(const V3& l2) const {
    const MTH_tt_Vector2 q = XY(l2);
    // The main quad goes round as 0, 1, 3, 2, so p0 faces p2 and p1 faces p3. The order of the
    // tests matters where regions touch or overlap, since the first match wins and the main quad
    // comes before bands and sectors.
    if (MTH_u32_InsideQuad2D(&q, &a[0], &a[1], &a[3], &a[2])) return 0;
    if (MTH_u32_InsideQuad2D(&q, &a[0], &b[0], &b[1], &a[1])) return 1;
    if (MTH_u32_InsideQuad2D(&q, &b[2], &a[2], &a[3], &b[3])) return 2;
    // Each sector has its centre at an edge corner and starts at that corner's band border; it
    // fills the gap beyond the band's end.
    for (u32 i = 0; i < 4; ++i)
      if (MTH_u32_InsideSlide2D(&q, &a[i], &b[i], w[i], angle[i])) return static_cast<i32>(3 + i);
    return -1;
  }
  V3 p[4];
  f32 w[4];
  V3 dA, nA, dB, nB;
  MTH_tt_Vector2 a[4], b[4];
  f32 angle[4];
};

// How deep l2 lies in a band beyond the edge `from`-`to` (0 at the edge, 1
// at its outer border), with s its place along the edge.
f32 BandDepth(const V3& l2, const V3& from, const V3& to, const V3& dir, const V3& normal, f32 wFrom, f32 wTo,
              f32* s) {
  f32 length = Norm(Sub(to, from));
  // A tiny length in place of 0 keeps the division below finite; the same is done for the width.
  if (length == 0.0f) length = 0.00001f;
  *s = Clamp01(Dot(Sub(l2, from), dir) / length);
  // The width is interpolated along the edge: wFrom 2, wTo 4 and s 0.25 give 2.5, so a point 1
  // away from the edge has depth 0.4.
  f32 width = wTo * *s + wFrom * (1.0f - *s);
  if (width == 0.0f) width = 0.00001f;
  // Not clamped: the depth is negative on the inner side of the edge and above 1 past the outer
  // border. The doorway progression handles both cases.
  return Dot(Sub(l2, from), normal) / width;
}

// The emitter's stretched quad and the side of the listener: 0 in the quad,
// 1 side A, 2 side B.
struct Emitter {
  explicit Emitter(const ZON_ASlot_SNDFxBind* slot) {
    for (u32 i = 0; i < 4; ++i) p[i] = Flat(slot->t_Point(i));
    w1 = slot->f32_Width(1);
    w3 = slot->f32_Width(3);
    const V3 dA = Unit(Sub(p[1], p[0])), dB = Unit(Sub(p[2], p[3]));
    // Each side is lengthened at both ends by its own width, w1 for p0-p1 and w3 for p3-p2. The
    // corners here go round as 0, 1, 2, 3, unlike the doorway's.
    e[0] = XY(Sub(p[0], Scale(dA, w1)));
    e[1] = XY(Add(p[1], Scale(dA, w1)));
    e[2] = XY(Add(p[2], Scale(dB, w3)));
    e[3] = XY(Sub(p[3], Scale(dB, w3)));
  }
  u32 Where(const V3& l2) const {
    const MTH_tt_Vector2 q = XY(l2);
    if (MTH_u32_InsideQuad2D(&q, &e[0], &e[1], &e[2], &e[3])) return 0;
    const V3 mA = Mid(p[0], p[3]), mB = Mid(p[1], p[2]);
    // The line through the middles of p0-p3 and p1-p2 parts the two sides, and a point on it
    // counts as side A. With corners (0,0), (4,0), (4,2), (0,2) and the listener at (2,-1), the
    // cross product is 8, so side A.
    return Cross(Sub(mA, mB), Sub(l2, mB)).z >= -1e-7f ? 1u : 2u;
  }
  V3 p[4];
  f32 w1, w3;
  MTH_tt_Vector2 e[4];
};

}  // namespace snfshape
}  // namespace

// Weight of one emitter side as heard at q: a distance fade times an angular part. It is 1 close
// in front of the segment s-e and 0 from the outer distance on.
f32 SNF_f32_EmitterWeight(const MTH_tt_Vector3* q, const MTH_tt_Vector3* s, const MTH_tt_Vector3* e, f32 inner,
                          f32 outer, f32 innerAngle, f32 outerAngle) {
  using namespace snfshape;
  const V3 dir = Unit(Sub(*e, *s));
  // The difference of the two angles is the angle under which q sees the segment, as a share of a
  // half turn. It is 1 for a point between the ends and goes toward 0 far away.
  const f32 angle = std::fabs(Acos(Dot(Unit(Sub(*q, *e)), dir)) - Acos(Dot(Unit(Sub(*q, *s)), dir))) / 3.1415927f;
  const V3 m = Mid(*s, *e);
  const f32 d = Norm(Sub(*q, m));
  f32 distance = 0.0f;
  // Linear fade between the radii: inner 2, outer 6 and d 5 give (5 - 6) / (2 - 6) = 0.25. Testing
  // inner first means the division runs only when inner < d < outer, so its divisor is never 0.
  if (inner >= d)
    distance = 1.0f;
  else if (d < outer)
    distance = (d - outer) / (inner - outer);
  // The cosine against the segment's direction equals the sine of the angle off its perpendicular,
  // so it can be compared with the sines of the half angles. The absolute value treats front and
  // back alike.
  const f32 g = std::fabs(Dot(Unit(Sub(*q, m)), dir));
  const f32 f = std::sin(innerAngle * 0.5f);
  f32 h = 0.0f;
  if (f >= g) {
    h = 1.0f;
  } else {
    const f32 i = std::sin(outerAngle * 0.5f);
    // Reached only with f < g < i, so f - i cannot be 0. The value drops from 1 at the inner angle
    // to 0 at the outer one.
    if (g < i) h = (g - i) / (f - i);
  }
  // Outside the cone, where h is 0, the seen angle still counts, so a listener near the segment
  // does not drop to silence at the cone's border.
  return (h + (1.0f - h) * angle) * distance;
}

SNF::SNF() {
  SetType(kEngineType);
  // With the identity, t_Forward starts out from (0,1,0) until a listener matrix is set.
  MTH_Matrix44SetIdentity(&mt_ListenerMatrix);
}

MTH_tt_Vector3 SNF::t_World(const MTH_tt_Vector3& local) const {
  MTH_tt_Vector3 out = local;
  // Without a zone the local point is returned unchanged.
  if (mpo_Zon) mpo_Zon->LocalToGlobal(&out, &local);
  return out;
}

// Sizes each face's scratch arrays for the neediest of its binds: a rail bind needs one entry per
// pair, a polygon band two. A face with a 5-pair rail bind and a polygon band gets 5.
void SNF::SizeScratch() {
  using namespace snfshape;
  if (!mpo_Zon) return;
  for (u32 face = 0; face < ZON_kFaces; ++face) {
    // Faces that have arrays are skipped, which makes repeated calls cheap. A failed allocation
    // leaves the size at 0, so the next call tries again.
    if (mau32_ScratchSize[face] != 0) continue;
    const ZON_tt_Face& f = mpo_Zon->mat_Faces[face];
    u32 size = 0;
    for (u32 i = 0; i < f.u32_BindCount; ++i) {
      const ZON_ASlot_SNDFxBind* slot = f.pt_Binds[i].po_BindSlot();
      if (slot == nullptr) continue;
      if (slot->mu32_Kind == ZON_kBindRails && slot->mu32_PairCount > size) size = slot->mu32_PairCount;
      if (slot->mu32_Kind == ZON_kBindPolygonBand && size < 2) size = 2;
    }
    if (size == 0) continue;
    MEM_Owned<f32> values = MEM_Owned<f32>::Alloc(size);
    MEM_Owned<u32> indices = MEM_Owned<u32>::Alloc(size);
    if (!values || !indices) continue;
    mapf32_ScratchValues[face] = std::move(values);
    mapu32_ScratchIndices[face] = std::move(indices);
    mau32_ScratchSize[face] = size;
  }
}

// Makes sure that the current face's arrays hold at least n entries; they only grow. Old contents
// are not carried over, so fetch the array pointers after this call, as InterpolateRail does.
u32 SNF::b_EnsureScratch(u32 n) {
  using namespace snfshape;
  const u32 face = CurrentFace();
  if (mau32_ScratchSize[face] >= n) return 1;
  MEM_Owned<f32> values = MEM_Owned<f32>::Alloc(n);
  MEM_Owned<u32> indices = MEM_Owned<u32>::Alloc(n);
  // Both arrays must exist before either member is replaced; on failure the old arrays and their
  // size still match.
  if (!values || !indices) return 0;
  mapf32_ScratchValues[face] = std::move(values);
  mapu32_ScratchIndices[face] = std::move(indices);
  mau32_ScratchSize[face] = n;
  return 1;
}

// The listener matrix's Y axis (its forward direction) turned into zone
// coordinates by the inverted zone rotation, with z 0.
MTH_tt_Vector3 SNF::t_Forward() const {
  using namespace snfshape;
  const V3 y{mt_ListenerMatrix.m10, mt_ListenerMatrix.m11, mt_ListenerMatrix.m12};
  if (!mpo_Zon) return Flat(y);
  const MTH_tt_Matrix44& r = mpo_Zon->mt_Matrix.t_Rotation;
  // Dot products with the rotation's rows multiply by its transpose, which is the inverse of a
  // pure rotation. The result is not normalised: it gets shorter as the listener looks up or down.
  return V3{Dot(y, V3{r.m00, r.m01, r.m02}), Dot(y, V3{r.m10, r.m11, r.m12}), 0.0f};
}

// ---- Inside test

u32 SNF::b_InsideBind(const ZON_ASlot_SNDFxBind* slot) {
  using namespace snfshape;
  if (slot == nullptr) return 0;
  const V3 l = mt_ListenerLocal;
  const V3 l2 = Flat(l);
  // Height is tested only against the bottom of the box; a listener above its top can still be
  // inside.
  if (slot->mt_Box.t_Min.z > l.z) return 0;
  MTH_tt_Box flat = slot->mt_Box;
  // The copy gets a z range around 0 so that the flattened listener is judged by x and y alone.
  flat.t_Min.z = -1.0f;
  flat.t_Max.z = 1.0f;
  if (!MTH_b_PointInBox(&flat, &l2)) return 0;
  switch (slot->mu32_Kind) {
    case ZON_kBindRails: {
      V3 start, end;
      if (!InterpolateRail(slot, &l2, &start, &end) || Norm(Sub(end, start)) <= 0.0f) return 0;
      // T is not clamped, so a listener before the start or past the end of the interpolated rail
      // is outside.
      const f32 t = T(l2, start, end);
      return t >= 0.0f && t <= 1.0f ? 1u : 0u;
    }
    case ZON_kBindDoorway: return Doorway(slot).Region(l2) >= 0 ? 1u : 0u;
    case ZON_kBindEmitter: {
      const Emitter emitter(slot);
      switch (emitter.Where(l2)) {
        case 0: return 1;
        // Beyond the stretched quad, each side reaches as far as a circle around the middle of its
        // edge, with the side's outer width as radius.
        case 1: return Norm(Sub(l2, Mid(emitter.p[0], emitter.p[1]))) <= emitter.w1 ? 1u : 0u;
        default: return Norm(Sub(l2, Mid(emitter.p[2], emitter.p[3]))) <= emitter.w3 ? 1u : 0u;
      }
    }
    case ZON_kBindPolygonBand: return b_InsidePolygonBand(slot, l2);
    case ZON_kBindSegment: {
      // The points keep their z here: the shape is a tube of radius w0 around the segment in
      // space, without its two end planes. Comparing squares saves the root.
      const V3 p0 = slot->t_Point(0), p1 = slot->t_Point(1);
      if (Norm(Sub(p1, p0)) <= 0.0f) return 0;
      const f32 w0 = slot->f32_Width(0);
      const f32 t = T(l, p0, p1);
      return LineDistance2(l, p0, p1) < w0 * w0 && t > 0.0f && t < 1.0f ? 1u : 0u;
    }
    default: return 0;
  }
}

// ---- Kind 0: rails

u32 SNF::InterpolateRail(const ZON_ASlot_SNDFxBind* slot, const MTH_tt_Vector3* q, MTH_tt_Vector3* start,
                         MTH_tt_Vector3* end) {
  using namespace snfshape;
  // Finds the rail at q by blending the pair whose middle is nearest with a second pair on the
  // side where q lies. Returns 0 only when there are no pairs or points, and then leaves start and
  // end unwritten.
  const u32 n = slot->mu32_PairCount;
  if (n == 0 || !slot->mpst_Points) return 0;
  const MTH_tt_Vector3* p = slot->mpst_Points.Get();
  *start = p[0];
  *end = p[1];
  // A single pair has nothing to blend with, and without scratch memory there is no sorting. Both
  // cases answer with the first pair.
  if (n == 1 || !b_EnsureScratch(n)) return 1;
  const u32 face = CurrentFace();
  f32* values = mapf32_ScratchValues[face].Get();
  u32* indices = mapu32_ScratchIndices[face].Get();
  for (u32 i = 0; i < n; ++i) {
    const V3 d = Sub(*q, Mid(p[2 * i], p[2 * i + 1]));
    values[i] = Dot(d, d);
    indices[i] = i;
  }
  // Nearest first; values within 1e-7 of each other count as equal.
  for (u32 i = 1; i < n; ++i) {
    // Insertion sort of the indices only; the values stay in pair order. Equal entries keep their
    // order: values 9, 4, 4 give the indices 1, 2, 0.
    const u32 moving = indices[i];
    u32 k = i;
    while (k > 0 && values[moving] < values[indices[k - 1]] - 1e-7f) {
      indices[k] = indices[k - 1];
      --k;
    }
    indices[k] = moving;
  }
  const u32 h = indices[0];
  const V3 hStart = p[2 * h], hEnd = p[2 * h + 1];
  *start = hStart;
  *end = hEnd;
  for (u32 k = 1; k < n; ++k) {
    const u32 g = indices[k];
    const V3 gStart = p[2 * g], gEnd = p[2 * g + 1];
    // Pairs that run against the nearest one are passed over; blending opposite directions would
    // shrink or flip the segment.
    if (Dot(Sub(hEnd, hStart), Sub(gEnd, gStart)) < 0.0f) continue;
    const V3 hMid = Mid(hStart, hEnd), gMid = Mid(gStart, gEnd);
    if (Norm(Sub(gMid, hMid)) <= 0.0f) continue;
    // f is the place of q between the two middles. As h is the nearer one, f stays at about 0.5 or
    // below, so the blend leans to h. A negative f means that q lies on the far side of h, and the
    // next pair is tried.
    const f32 f = T(*q, hMid, gMid);
    if (f < 0.0f) continue;
    *start = Lerp(hStart, gStart, f);
    *end = Lerp(hEnd, gEnd, f);
    return 1;
  }
  // No partner fits, so the nearest pair stands as it is.
  return 1;
}

f32 SNF::f32_RailProgression(const ZON_ASlot_SNDFxBind* slot) {
  using namespace snfshape;
  SNF_tt_Face& face = Face();
  V3 start, end;
  const V3 l = mt_ListenerLocal;
  // T is clamped, so a listener beyond the rail's ends holds 0 or 1. A slot without pairs gives 0.
  face.f32_Progression = InterpolateRail(slot, &l, &start, &end) ? Clamp01(T(l, start, end)) : 0.0f;
  return face.f32_Progression;
}

// ---- Kind 2: doorway

f32 SNF::f32_DoorwayProgression(const ZON_ASlot_SNDFxBind* slot) {
  using namespace snfshape;
  SNF_tt_Face& face = Face();
  const V3 l2 = Flat(mt_ListenerLocal);
  const Doorway door(slot);
  const V3 &p0 = door.p[0], &p1 = door.p[1], &p2 = door.p[2], &p3 = door.p[3];
  // 0.5 is the middle of the cross-fade; side A leads from it toward 0 and side B toward 1. Each
  // side writes just one of the two positions, and the other keeps its earlier value.
  f32 p = 0.5f;
  f32 s = 0.0f;
  const i32 region = door.Region(l2);
  switch (region) {
    case 0: break;
    case 1: {
      const f32 q = BandDepth(l2, p0, p1, door.dA, door.nA, door.w[0], door.w[1], &s);
      face.t_SecondPosition = t_World(Lerp(p0, p1, s));
      // Depth 0 at the edge gives 0.5 and depth 1 at the outer border gives 0; depth 0.4 gives
      // 0.3.
      p = q < 0.0f ? 0.5f : (q > 1.0f ? 0.0f : (1.0f - q) * 0.5f);
      break;
    }
    case 2: {
      // The points and widths go in as 3, 2 because dB runs from p3 to p2. Depth 0.4 gives 0.7
      // here.
      const f32 q = BandDepth(l2, p3, p2, door.dB, door.nB, door.w[3], door.w[2], &s);
      face.t_FirstPosition = t_World(Lerp(p3, p2, s));
      p = q < 0.0f ? 0.5f : (q > 1.0f ? 1.0f : q * 0.5f + 0.5f);
      break;
    }
    case 3:
    case 4: {
      // Regions 3 to 6 map to corners 0 to 3. The fade is radial and meets the band's at the
      // shared border: with width 3, a listener 1.5 from the corner gets 0.25.
      const V3& corner = door.p[region - 3];
      p = (1.0f - Ratio(Norm(Sub(corner, l2)), door.w[region - 3])) * 0.5f;
      face.t_SecondPosition = t_World(corner);
      break;
    }
    case 5:
    case 6: {
      const V3& corner = door.p[region - 3];
      p = Ratio(Norm(Sub(corner, l2)), door.w[region - 3]) * 0.5f + 0.5f;
      face.t_FirstPosition = t_World(corner);
      break;
    }
    default: {
      // Outside every region the progression takes an end value, chosen by the side of the line
      // through the middles of p0-p2 and p1-p3 on which the listener lies.
      const V3 mA = Mid(p0, p2), mB = Mid(p1, p3);
      const V3 e = Unit(Sub(mB, mA));
      const V3 u = Flat(Cross(MTH_gt_Vec3BaseK, e));
      p = Dot(Sub(l2, mA), u) > 0.0f ? 0.0f : 1.0f;
      break;
    }
  }
  face.f32_Progression = p;
  if (slot->mu32_Flags & ZON_kBindPanning) face.f32_PanAngle = f32_PanAngle(&p0, &p1, &p2, &p3, p);
  return p;
}

// ---- Kind 3: two-sided emitter

f32 SNF::f32_EmitterProgression(const ZON_ASlot_SNDFxBind* slot) {
  using namespace snfshape;
  SNF_tt_Face& face = Face();
  const V3 l2 = Flat(mt_ListenerLocal);
  const Emitter emitter(slot);
  const V3 &p0 = emitter.p[0], &p1 = emitter.p[1], &p2 = emitter.p[2], &p3 = emitter.p[3];
  f32 p = 0.5f;
  switch (emitter.Where(l2)) {
    case 0: break;
    case 1:
      // Full weight gives 0.5, the value inside the quad, and no weight gives 0. A weight of 0.25
      // gives 0.125 here and 0.875 on side B.
      p = 0.5f * SNF_f32_EmitterWeight(&l2, &p0, &p1, slot->f32_Width(0), emitter.w1, slot->f32_Angle(0),
                                       slot->f32_Angle(1));
      face.t_SecondPosition = t_World(NearestOnSegment(l2, p0, p1));
      break;
    default:
      p = 1.0f - 0.5f * SNF_f32_EmitterWeight(&l2, &p2, &p3, slot->f32_Width(2), emitter.w3, slot->f32_Angle(2),
                                              slot->f32_Angle(3));
      face.t_FirstPosition = t_World(NearestOnSegment(l2, p2, p3));
      break;
  }
  face.f32_Progression = p;
  // p1 comes before p0 because f32_PanAngle pairs its first point with the third and its second
  // with the fourth; in this quad p1 faces p2 and p0 faces p3.
  if (slot->mu32_Flags & ZON_kBindPanning) face.f32_PanAngle = f32_PanAngle(&p1, &p0, &p2, &p3, p);
  return p;
}

// ---- Kind 4: polygon band

u32 SNF::b_InsidePolygonBand(const ZON_ASlot_SNDFxBind* slot, const MTH_tt_Vector3& l2) {
  using namespace snfshape;
  const u32 n = slot->mu32_PairCount;
  const u32 face = CurrentFace();
  if (!b_EnsureScratch(2)) return 0;
  // Entry 0 holds the kind of hit (0 none, 1 edge strip, 2 vertex circle) and entry 1 its place in
  // the leaf's edge list. Clearing them before the early returns keeps f32_PolygonBandProgression
  // from using an earlier hit.
  mapu32_ScratchIndices[face][0] = 0;
  mapu32_ScratchIndices[face][1] = 0;
  if (n < 3 || !slot->mpt_Tree) return 0;
  // Down the box tree to the node whose box holds the listener.
  const ZON_tt_BoxNode* node = slot->mpt_Tree.get();
  auto holds = [&l2](const ZON_tt_BoxNode* child) {
    // The probe takes the middle height of the child's box, so only x and y decide.
    const MTH_tt_Vector3 probe{l2.x, l2.y, (child->t_Box.t_Min.z + child->t_Box.t_Max.z) * 0.5f};
    return MTH_b_PointInBox(&child->t_Box, &probe) != 0;
  };
  for (;;) {
    // A second child is tested only when there is no first one; otherwise it is taken as soon as
    // the first does not hold the listener. The distance tests below still decide about the hit.
    if (node->pt_First) {
      if (holds(node->pt_First.get()))
        node = node->pt_First.get();
      else if (node->pt_Second)
        node = node->pt_Second.get();
      else
        break;
    } else if (node->pt_Second && holds(node->pt_Second.get())) {
      node = node->pt_Second.get();
    } else {
      break;
    }
  }
  const u16* edges = node->pu16_EdgeList();
  const u32 count = node->u16_EdgeCount();
  if (edges == nullptr) return 0;
  // The larger outer width serves both sides of an edge, as the side is only worked out in the
  // progression.
  const f32 w = slot->f32_Width(1) > slot->f32_Width(3) ? slot->f32_Width(1) : slot->f32_Width(3);
  // The index wraps, so edge n - 1 joins the last point to point 0.
  auto point = [slot, n](u32 i) { return Flat(slot->t_Point(i % n)); };
  for (u32 k = 0; k < count; ++k) {
    const u32 e = edges[k];
    if (e >= n) continue;  // an edge the polygon does not have
    const V3 a = point(e), b = point(e + 1);
    if (Norm(Sub(b, a)) <= 0.0f) continue;
    const f32 t = T(l2, a, b);
    if (LineDistance2(l2, a, b) <= w * w && t >= 0.0f && t <= 1.0f) {
      mapu32_ScratchIndices[face][0] = 1;
      // Stores the place in the edge list, not the edge number; the progression resumes its search
      // there.
      mapu32_ScratchIndices[face][1] = k;
      mapt_Leaf[face] = node;
      return 1;
    }
  }
  // Vertices are tried only after no edge strip matched. Their circles cover the wedges that the
  // strips leave open at the outside of a corner.
  for (u32 k = 0; k < count; ++k) {
    const u32 e = edges[k];
    if (e >= n) continue;
    if (Norm(Sub(point(e), l2)) <= w || Norm(Sub(point(e + 1), l2)) <= w) {
      mapu32_ScratchIndices[face][0] = 2;
      mapu32_ScratchIndices[face][1] = k;
      mapt_Leaf[face] = node;
      return 1;
    }
  }
  return 0;
}

f32 SNF::f32_PolygonBandProgression(const ZON_ASlot_SNDFxBind* slot) {
  using namespace snfshape;
  SNF_tt_Face& face = Face();
  const u32 f = CurrentFace();
  const u32 n = slot->mu32_PairCount;
  const ZON_tt_BoxNode* leaf = mapt_Leaf[f];
  // Relies on a preceding b_InsidePolygonBand for the same face and listener, which leaves the
  // leaf and the hit. Without a usable hit the last progression is returned unchanged.
  if (n < 3 || leaf == nullptr || mau32_ScratchSize[f] < 2) return face.f32_Progression;
  const u32 mode = mapu32_ScratchIndices[f][0];
  const u32 from = mapu32_ScratchIndices[f][1];
  const u16* edges = leaf->pu16_EdgeList();
  const u32 count = leaf->u16_EdgeCount();
  if (edges == nullptr || from >= count || (mode != 1 && mode != 2)) return face.f32_Progression;
  const V3 l2 = Flat(mt_ListenerLocal);
  const f32 w0 = slot->f32_Width(0), w1 = slot->f32_Width(1), w2 = slot->f32_Width(2), w3 = slot->f32_Width(3);
  const f32 w = w1 > w3 ? w1 : w3;
  auto point = [slot, n](u32 i) { return Flat(slot->t_Point(i % n)); };
  const V3 forward = t_Forward();
  f32 p = face.f32_Progression;
  if (mode == 1) {
    i64 best = -1;
    f32 bestD2 = 0.0f;
    // Edges before the recorded one have already failed the same test, so the search for the
    // nearest edge starts there.
    for (u32 k = from; k < count; ++k) {
      const u32 e = edges[k];
      if (e >= n) continue;
      const V3 a = point(e), b = point(e + 1);
      if (Norm(Sub(b, a)) <= 0.0f) continue;
      const f32 d2 = LineDistance2(l2, a, b);
      const f32 t = T(l2, a, b);
      if (d2 <= w * w && t >= 0.0f && t <= 1.0f && (best < 0 || d2 < bestD2)) {
        best = e;
        bestD2 = d2;
      }
    }
    if (best < 0) return p;
    const V3 a = point(static_cast<u32>(best)), b = point(static_cast<u32>(best) + 1);
    const f32 d = std::sqrt(bestD2);
    const V3 edge = Sub(b, a);
    // Positive when the listener is left of the edge a-b. The right side uses widths 2 and 3 and
    // goes toward 0, the left side uses widths 0 and 1 and goes toward 1.
    const f32 c = Cross(edge, Sub(l2, a)).z;
    const V3 normal = Unit(Left(edge));
    const V3 z = NearestOnSegment(l2, a, b);
    if (c < 0.0f) {
      p = TowardZero(d, w2, w3);
      // The position sits at the inner width on the listener's side, beside the nearest point of
      // the edge.
      face.t_SecondPosition = t_World(Sub(z, Scale(normal, w2)));
    } else {
      p = TowardOne(d, w0, w1);
      face.t_FirstPosition = t_World(Add(z, Scale(normal, w0)));
    }
    if (slot->mu32_Flags & ZON_kBindPanning) face.f32_PanAngle = SignedDegrees(forward, Left(edge));
  } else {
    i64 best = -1;
    f32 bestD = 0.0f;
    for (u32 k = from; k < count; ++k) {
      const u32 e = edges[k];
      if (e >= n) continue;
      // Both ends of the edge are compared. A vertex shared by two edges comes up twice, which
      // changes nothing as only a smaller distance replaces the best.
      for (u32 v : {e, (e + 1) % n}) {
        const f32 d = Norm(Sub(point(v), l2));
        if (d <= w && (best < 0 || d < bestD)) {
          best = v;
          bestD = d;
        }
      }
    }
    if (best < 0) return p;
    const u32 v = static_cast<u32>(best);
    const V3 vertex = point(v);
    const V3 l = Unit(Sub(l2, vertex));
    // The chord from the previous to the next vertex stands in for the edge direction at the
    // corner. Adding n first keeps v - 1 from wrapping below 0 for vertex 0.
    const V3 o = Unit(Sub(point(v + 1), point(v + n - 1)));
    // The operands are swapped against the edge case, so here a positive value means the right
    // side, which goes toward 0.
    const f32 c = l.x * o.y - l.y * o.x;
    if (c > 0.0f) {
      p = TowardZero(bestD, w2, w3);
      face.t_SecondPosition = t_World(Add(vertex, Scale(l, w2)));
    } else {
      p = TowardOne(bestD, w0, w1);
      face.t_FirstPosition = t_World(Add(vertex, Scale(l, w0)));
    }
    if (slot->mu32_Flags & ZON_kBindPanning) {
      const V3 away = Sub(l2, vertex);
      // Reversing the vector on the left side and taking off 180 degrees on both makes the angle
      // stand for a direction from right to left across the band, up to a full turn, as with the
      // edge's left normal.
      face.f32_PanAngle = SignedDegrees(forward, c <= 0.0f ? Scale(away, -1.0f) : away) - 180.0f;
    }
  }
  face.f32_Progression = p;
  return p;
}

// ---- Kind 5: segment

f32 SNF::f32_SegmentProgression(const ZON_ASlot_SNDFxBind* slot) {
  using namespace snfshape;
  SNF_tt_Face& face = Face();
  const V3 p0 = slot->t_Point(0), p1 = slot->t_Point(1);
  // Measured in space with the points' own heights. The positions are always the two ends,
  // whatever the progression.
  face.f32_Progression = Clamp01(T(mt_ListenerLocal, p0, p1));
  face.t_FirstPosition = t_World(p0);
  face.t_SecondPosition = t_World(p1);
  return face.f32_Progression;
}

// Picks the formula by kind; each one also stores its result in the current face. A polygon band
// needs b_InsideBind first, as that records the edge or vertex to use. A null slot or another kind
// gives 0 and leaves the face untouched.
f32 SNF::f32_Progression(const ZON_ASlot_SNDFxBind* slot) {
  using namespace snfshape;
  if (slot == nullptr) return 0.0f;
  switch (slot->mu32_Kind) {
    case ZON_kBindRails: return f32_RailProgression(slot);
    case ZON_kBindDoorway: return f32_DoorwayProgression(slot);
    case ZON_kBindEmitter: return f32_EmitterProgression(slot);
    case ZON_kBindPolygonBand: return f32_PolygonBandProgression(slot);
    case ZON_kBindSegment: return f32_SegmentProgression(slot);
    default: return 0.0f;
  }
}

// ---- Side points

u32 SNF::b_GetSidePoints(const ZON_ASlot_SNDFxBind* slot, MTH_tt_Vector3* a, MTH_tt_Vector3* b) {
  using namespace snfshape;
  // On 0 the outputs are left unwritten. Ruling out a pair count of 0 also protects the 1 % n and
  // n - 1 of the polygon band. The points are in zone coordinates.
  if (!mpo_Zon || mpo_Zon->mpo_Mesh == nullptr || slot == nullptr || slot->mu32_PairCount == 0) return 0;
  switch (slot->mu32_Kind) {
    case ZON_kBindRails:
      *a = slot->t_Point(0);
      *b = slot->t_Point(1);
      return 1;
    case ZON_kBindDoorway: {
      const V3 p0 = Flat(slot->t_Point(0)), p1 = Flat(slot->t_Point(1));
      const V3 p2 = Flat(slot->t_Point(2)), p3 = Flat(slot->t_Point(3));
      const V3 across = Unit(Sub(p3, p1));  // from side A toward side B
      const V3 dA = Unit(Sub(p1, p0));
      // The double cross product keeps the part of across that is perpendicular to the edge;
      // negated, it points away from side B.
      const V3 outA = Scale(Unit(Cross(Cross(dA, across), dA)), -1.0f);
      const V3 dB = Unit(Sub(p3, p2));
      // This one points back toward side A, so subtracting it below moves the point outward past
      // side B.
      const V3 inB = Scale(Unit(Cross(Cross(dB, across), dB)), -1.0f);
      *a = Mid(Add(p0, Scale(outA, slot->f32_Width(0))), Add(p1, Scale(outA, slot->f32_Width(1))));
      *b = Mid(Sub(p2, Scale(inB, slot->f32_Width(2))), Sub(p3, Scale(inB, slot->f32_Width(3))));
      return 1;
    }
    case ZON_kBindEmitter: {
      const V3 p0 = Flat(slot->t_Point(0)), p1 = Flat(slot->t_Point(1));
      const V3 p2 = Flat(slot->t_Point(2)), p3 = Flat(slot->t_Point(3));
      const V3 mA = Mid(p0, p1), mB = Mid(p2, p3);
      V3 nA = Left(Unit(Sub(p1, p0)));
      // The normal is turned away from the opposite side if needed, so the result does not depend
      // on the order in which the corners go round.
      if (Dot(nA, Sub(mB, mA)) > 0.0f) nA = Scale(nA, -1.0f);
      V3 nB = Left(Unit(Sub(p3, p2)));
      if (Dot(nB, Sub(mA, mB)) > 0.0f) nB = Scale(nB, -1.0f);
      *a = Add(mA, Scale(nA, slot->f32_Width(1)));
      *b = Add(mB, Scale(nB, slot->f32_Width(3)));
      return 1;
    }
    case ZON_kBindPolygonBand: {
      const u32 n = slot->mu32_PairCount;
      const V3 p0 = Flat(slot->t_Point(0));
      const V3 e = Unit(Sub(Flat(slot->t_Point(1 % n)), p0));
      const V3 f = Unit(Sub(p0, Flat(slot->t_Point(n - 1))));
      // Averages the left normals of the two edges that meet in point 0. The first side point lies
      // to the right of the outline and the second to the left, matching the sides that go toward
      // 0 and 1.
      const V3 q = Unit(Add(Cross(MTH_gt_Vec3BaseK, e), Cross(MTH_gt_Vec3BaseK, f)));
      *a = Sub(p0, Scale(q, slot->f32_Width(1)));
      *b = Add(p0, Scale(q, slot->f32_Width(1)));
      return 1;
    }
    // This kind keeps its side points in the slot as points 2 and 3; points 0 and 1 are the
    // segment's ends.
    case ZON_kBindSegment:
      *a = slot->t_Point(2);
      *b = slot->t_Point(3);
      return 1;
    default: return 0;
  }
}

// ---- Pan angle

f32 SNF::f32_PanAngle(const MTH_tt_Vector3* x0, const MTH_tt_Vector3* x1, const MTH_tt_Vector3* x2,
                      const MTH_tt_Vector3* x3, f32 p) {
  using namespace snfshape;
  // Gives the angle from the listener's forward direction to the direction across the bind, from
  // the first side toward the second. x0-x1 is the edge of the first side, x2-x3 that of the
  // second.
  const V3 forward = t_Forward();
  const V3 l2 = Flat(mt_ListenerLocal);
  V3 a, b;
  if (p < 0.5f) {
    a = *x0;
    b = *x1;
  } else if (p > 0.5f) {
    a = *x2;
    b = *x3;
  } else {
    // At exactly 0.5, the value set inside the main quad, neither edge applies. An edge in between
    // is used, blended by the listener's place between the two middles.
    const f32 w = Clamp01(T(l2, Mid(*x0, *x1), Mid(*x2, *x3)));
    a = Lerp(*x0, *x2, w);
    b = Lerp(*x1, *x3, w);
  }
  const f32 m = T(l2, a, b);
  if (m >= 0.0f && m <= 1.0f) {
    const V3 d = Sub(b, a);
    // (d.y, -d.x) is the edge turned by -90 degrees: (1,0) becomes (0,-1). Beside the edge the
    // angle depends only on the edge, not on the listener's place along it.
    return SignedDegrees(forward, Unit(V3{d.y, -d.x, 0.0f}));
  }
  V3 v = m < 0.0f ? Sub(a, l2) : Sub(b, l2);
  // Past an end, v points from the listener to that end. On the second side this looks back toward
  // the bind, so it is reversed to keep the sense from first to second side.
  if (p > 0.5f) v = Scale(v, -1.0f);
  return SignedDegrees(forward, v);
}
