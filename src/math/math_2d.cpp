/*
 * Answers plane geometry questions on f32 points: lengths and comparisons, whether a point lies in
 * a quadrilateral, triangle or sector, where lines cross, and whether two triangles overlap. The
 * inside and crossing tests rest on the sign of a 2D cross product, compared with a small fixed
 * tolerance. The three segment tests share one set of crossing numerators, so they can compare
 * these with the denominator instead of dividing. The triangle overlap test clips one triangle by
 * the edges of the other and takes its cut points from the general line intersection. No state is
 * kept between calls.
 */
#include "math/math_2d.h"

#include <bit>
#include <cmath>

#include "math/math_arith_internal.h"

namespace {

using V2 = MTH_tt_Vector2;

// Held in double so that bounds such as den - kE are not rounded away: in f32, 4 - 1e-7 would give
// 4 again.
constexpr f64 kE = MTH_kf32_2DEpsilon;

using mth::F;

inline V2 Sub(const V2& a, const V2& b) { return {a.x - b.x, a.y - b.y}; }

// Positive when t points counterclockwise of s; the size is twice the area of the triangle they
// span, so the tolerance acts on an area and not on a distance.
inline f32 Cross(const V2& s, const V2& t) { return F(static_cast<f64>(s.x) * t.y - static_cast<f64>(s.y) * t.x); }

// |x| + |y|, the distance measure of the degenerate triangles.
inline f32 Manhattan(const V2& q) { return F(std::fabs(static_cast<f64>(q.x)) + std::fabs(static_cast<f64>(q.y))); }

// x strictly within (0, den) by the tolerance (den not zero).
inline bool StrictlyWithin(f64 x, f64 den) {
  // Negative denominators mirror the range. With den = -4, x = -1 passes as it lies between -4 and
  // 0, which is the parameter 0.25.
  return den > 0.0 ? (kE <= x && x <= den - kE) : (den + kE <= x && x <= -kE);
}

inline bool WithinEpsilonBits(f32 c, f32 e) {
  // Patterns of non-negative floats order like signed integers, so clearing the sign bit of c is
  // enough to compare magnitudes.
  return static_cast<i32>(std::bit_cast<u32>(c) & 0x7FFFFFFFu) <= std::bit_cast<i32>(e);
}

// The sign test shared by the quadrilateral and triangle tests: all values
// >= -e or all <= e.
template <int N>
bool AllOnOneSide(const f32 (&k)[N]) {
  // Both flags survive when all values are within the tolerance of zero, and the answer is then
  // true. A NaN clears both and gives false.
  bool positive = true, negative = true;
  for (f32 v : k) {
    positive = positive && v >= -kE;
    negative = negative && v <= kE;
  }
  return positive || negative;
}

// The crossing parameters of the lines p1 p2 and p3 p4; false when parallel.
struct Crossing {
  // A / den is the place on the first line, 0 at p2 and 1 at p1. D / den is the same place
  // measured from p1, so D equals den - A up to rounding. B / den is the place on the second line,
  // 0 at p4 and 1 at p3.
  f64 den, A, B, D;
};
bool Cross4(const V2& p1, const V2& p2, const V2& p3, const V2& p4, Crossing* c) {
  // For p1 (0,0), p2 (4,0), p3 (1,-1) and p4 (1,1): den = 8, A = 6, B = 4 and D = 2. The crossing
  // (1,0) is thus a quarter of the way from p1 and halfway along p4 p3.
  c->den = Cross(Sub(p1, p2), Sub(p3, p4));
  if (std::fabs(c->den) <= kE) return false;
  c->A = Cross(Sub(p3, p4), Sub(p2, p4));
  c->B = Cross(Sub(p4, p2), Sub(p1, p2));
  c->D = Cross(Sub(p1, p4), Sub(p3, p4));
  return true;
}

}  // namespace

// --- Vector operations -------------------------------------------------------

void MTH_Vec2Sub(V2* out, const V2* a, const V2* b) { *out = Sub(*a, *b); }

void MTH_Vec2Exchange(V2* a, V2* b) {
  const V2 t = *a;
  *a = *b;
  *b = t;
}

f32 MTH_f32_Vec2SqrNorm(const V2* a) { return F(static_cast<f64>(a->x) * a->x + static_cast<f64>(a->y) * a->y); }

f32 MTH_f32_Vec2Norm(const V2* a) {
  return F(std::sqrt(static_cast<f64>(a->x) * a->x + static_cast<f64>(a->y) * a->y));
}

f32 MTH_f32_Vec2Distance(const V2* a, const V2* b) {
  const V2 d = Sub(*a, *b);
  return MTH_f32_Vec2Norm(&d);
}

void MTH_Vec2NormalizeEqual(V2* v) {
  // The length stays in double: squares of tiny f32 components do not underflow there, so only a
  // true zero vector takes the branch below.
  const f64 length = std::sqrt(static_cast<f64>(v->x) * v->x + static_cast<f64>(v->y) * v->y);
  if (length == 0.0) {
    *v = {0.0f, 0.0f};
    return;
  }
  *v = {F(v->x / length), F(v->y / length)};
}

f32 MTH_f32_Vec2CrossSegments(const V2* a, const V2* b, const V2* c, const V2* d) {
  return Cross(Sub(*b, *a), Sub(*d, *c));
}

u32 MTH_b_Vec2Null(const V2* a) {
  return ((std::bit_cast<u32>(a->x) | std::bit_cast<u32>(a->y)) & 0x7FFFFFFFu) == 0 ? 1 : 0;
}

u32 MTH_b_Vec2NullEpsilon(const V2* a, f32 e) { return WithinEpsilonBits(a->x, e) && WithinEpsilonBits(a->y, e); }

u32 MTH_b_Vec2Equal(const V2* a, const V2* b) { return a->x == b->x && a->y == b->y; }

u32 MTH_b_Vec2EqualEpsilon(const V2* a, const V2* b, f32 e) {
  const V2 d = Sub(*a, *b);
  return MTH_b_Vec2NullEpsilon(&d, e);
}

// --- Inside tests -------------------------------------------------------------

u32 MTH_u32_InsideQuad2D(const V2* p, const V2* a, const V2* b, const V2* c, const V2* d) {
  const V2 ap = Sub(*a, *p), bp = Sub(*b, *p), cp = Sub(*c, *p), dp = Sub(*d, *p);
  // One cross product per side, in corner order. For p inside they share a sign, whichever way the
  // corners wind; passing the corners out of order breaks this.
  const f32 k[4] = {Cross(ap, bp), Cross(bp, cp), Cross(cp, dp), Cross(dp, ap)};
  return AllOnOneSide(k) ? 1 : 0;
}

u32 MTH_u32_InsideTriangle2D(const V2* p, const V2* a, const V2* b, const V2* c) {
  const V2 ap = Sub(*a, *p), bp = Sub(*b, *p), cp = Sub(*c, *p);
  const f32 k[3] = {Cross(ap, bp), Cross(bp, cp), Cross(cp, ap)};
  return AllOnOneSide(k) ? 1 : 0;
}

u32 MTH_u32_InsideTriangle2DEx(const V2* p, const V2* a, const V2* b, const V2* c) {
  const V2 ap = Sub(*a, *p), bp = Sub(*b, *p), cp = Sub(*c, *p);
  const f32 k[3] = {Cross(ap, bp), Cross(bp, cp), Cross(cp, ap)};
  if (!AllOnOneSide(k)) return 0;
  // k[1] belongs to the side b-c, hence the answer 2 near that line.
  return std::fabs(static_cast<f64>(k[1])) <= kE ? 2 : 1;
}

u32 MTH_u32_InsideSlide2D(const V2* p, const V2* centre, const V2* start, f32 radius, f32 angle) {
  if (radius <= kE) return 0;
  if (MTH_f32_Vec2Distance(p, centre) > radius) return 0;
  // Beyond half a turn the complement sector is tested and the answer turned.
  const bool complement = std::fabs(angle) > MTH_kf32_Pi;
  // A pair of cross products can only bound a sector of up to half a turn. For a sweep of 270
  // degrees the flipped signs select the remaining 90 degrees between r and s, and the last line
  // inverts the result.
  const f64 sign = complement ? -1.0 : 1.0;
  const V2 s = Sub(*start, *centre), w = Sub(*p, *centre);
  const f64 cs = std::cos(static_cast<f64>(angle)), sn = std::sin(static_cast<f64>(angle));
  const V2 r = {F(s.x * cs - s.y * sn), F(s.y * cs + s.x * sn)};
  bool inside;
  if (angle >= 0.0f)
    inside = sign * Cross(s, w) >= -kE && sign * Cross(w, r) >= -kE;
  else
    inside = sign * Cross(r, w) >= -kE && sign * Cross(w, s) >= -kE;
  return inside != complement ? 1 : 0;
}

// --- Intersections --------------------------------------------------------------

u32 MTH_u32_IntersectSegment(V2* point, f32* t, const V2* p1, const V2* p2, const V2* p3, const V2* p4) {
  Crossing c;
  if (!Cross4(*p1, *p2, *p3, *p4, &c) || !StrictlyWithin(c.A, c.den)) return 0;
  const f32 tt = F(c.B / c.den);
  // The second segment is checked on the divided f32 parameter and not on B. The negated form also
  // turns away a NaN, and nothing has been written yet when 0 is returned.
  if (!(tt >= 1e-7f && tt <= 0.99999988f)) return 0;
  if (t != nullptr) *t = tt;
  if (point != nullptr)
    *point = {F(static_cast<f64>(p3->x) * tt + static_cast<f64>(p4->x) * (1.0 - tt)),
              F(static_cast<f64>(p3->y) * tt + static_cast<f64>(p4->y) * (1.0 - tt))};
  return 1;
}

u32 MTH_u32_IntersectSegmentWithHalfLine(const V2* p1, const V2* p2, const V2* p3, const V2* p4) {
  Crossing c;
  if (!Cross4(*p1, *p2, *p3, *p4, &c)) return 0;
  // D grows from 0 at p1 towards p2 and gets no upper bound, which lets the half-line run on past
  // p2.
  const bool ahead = c.den > 0.0 ? c.D >= kE : c.D <= -kE;
  return ahead && StrictlyWithin(c.B, c.den) ? 1 : 0;
}

u32 MTH_u32_IntersectSegmentWithExtremities(const V2* p1, const V2* p2, const V2* p3, const V2* p4) {
  Crossing c;
  if (!Cross4(*p1, *p2, *p3, *p4, &c)) return 0;
  return StrictlyWithin(c.D, c.den) && StrictlyWithin(c.B, c.den) ? 1 : 0;
}

u32 MTH_b_GeneralLineIntersection(const V2* a, u8 kindA, const V2* b, u8 kindB, const V2* c, u8 kindC, const V2* d,
                                  u8 kindD, u32 parallelResult, f32* s, f32* t) {
  const f64 den = Cross(Sub(*a, *b), Sub(*c, *d));
  if (std::fabs(den) <= kE) return parallelResult;
  const f64 O = Cross(Sub(*c, *d), Sub(*b, *d));
  const f64 U = Cross(Sub(*d, *b), Sub(*a, *b));
  // With den < 0 every comparison is mirrored: x / den > 1 becomes x < den.
  const f64 g = den > 0.0 ? 1.0 : -1.0;
  // The far end (parameter 1) of a line rejects x beyond den, the near end
  // (parameter 0) x below 0; a closed end allows e of slack, an open end
  // requires e of margin.
  auto rejectsFar = [&](u8 kind, f64 x) {
    return (kind == MTH_kLineEndClosed && g * x > g * den + kE) || (kind == MTH_kLineEndOpen && g * x > g * den - kE);
  };
  auto rejectsNear = [&](u8 kind, f64 x) {
    return (kind == MTH_kLineEndClosed && g * x < -kE) || (kind == MTH_kLineEndOpen && g * x < kE);
  };
  // O / den is the place on a-b and U / den the one on c-d. With den = -8 and O = -6, g turns them
  // into 8 and 6, so closed ends accept s = 0.75. The outputs are written only after all four ends
  // agree.
  if (rejectsFar(kindA, O) || rejectsNear(kindB, O) || rejectsFar(kindC, U) || rejectsNear(kindD, U)) return 0;
  if (s != nullptr) *s = F(O / den);
  if (t != nullptr) *t = F(U / den);
  return 1;
}

// --- Triangles ------------------------------------------------------------------

void MTH_InTriangle(f32* u, f32* v, const V2* p, const V2* a, const V2* b, const V2* c) {
  const V2 ca = Sub(*c, *a), ba = Sub(*b, *a), pa = Sub(*p, *a);
  const f64 den = Cross(ca, ba);
  if (std::fabs(den) > kE) {
    // Crossing p - a with one edge cancels that edge's share and leaves the other coordinate times
    // den.
    f32 uu = F(Cross(ca, pa) / den), vv = F(Cross(pa, ba) / den);
    if (uu < 0.0f) uu = 0.0f;
    if (vv < 0.0f) vv = 0.0f;
    if (static_cast<f64>(uu) + vv > 1.0) {
      // The order matters, as the second line reads the reduced uu. From (1, 0.5) the excess 0.5
      // gives uu = 0.75, then the remaining 0.25 gives vv = 0.375.
      uu = F(uu - (static_cast<f64>(uu) + vv - 1.0) / 2.0);
      vv = F(vv - (static_cast<f64>(uu) + vv - 1.0) / 2.0);
    }
    *u = uu;
    *v = vv;
    return;
  }
  // No area to divide by: the position becomes a ratio of distances from a, capped at 1. The
  // distances carry no sign, so the side of a on which p lies is lost.
  const f32 mb = Manhattan(ba), mc = Manhattan(ca), mp = Manhattan(pa);
  if (mb > kE) {
    *u = std::fmin(1.0f, F(static_cast<f64>(mp) / mb));
    *v = 0.0f;
  } else if (mc > kE) {
    *u = 0.0f;
    *v = std::fmin(1.0f, F(static_cast<f64>(mp) / mc));
  } else {
    *u = *v = 0.0f;
  }
}

u32 MTH_TestVertexInTriangle(const V2* p, const V2* a, const V2* b, const V2* c, f32* u, f32* v) {
  const V2 ca = Sub(*c, *a), ba = Sub(*b, *a), pa = Sub(*p, *a);
  const f64 den = Cross(ca, ba);
  f32 uu, vv;
  if (std::fabs(den) > kE) {
    uu = F(Cross(ca, pa) / den);
    vv = F(Cross(pa, ba) / den);
  } else {
    const f32 mc = Manhattan(ca);
    // A flat triangle is accepted only as the segment a-c, and only for p almost on its line; this
    // exit leaves u and v unwritten.
    if (mc <= kE || std::fabs(static_cast<f64>(Cross(pa, ca))) >= static_cast<f64>(5e-7f)) return 0;
    uu = 0.0f;
    vv = F(static_cast<f64>(Manhattan(pa)) / mc);
  }
  *u = uu;
  *v = vv;
  // v near 0 is the line a-b and is refused, as is the corner c at (0, 1). The middle of a-c at
  // (0, 0.5) and the middle of b-c at (0.5, 0.5) pass.
  if (uu < -kE || vv < kE || static_cast<f64>(uu) + vv > static_cast<f64>(1.0000001f) || (uu < kE && vv > 0.99999988f))
    return 0;
  return 1;
}

u32 MTH_IntersectionBeetwenTriangle(const V2* a, const V2* b, const V2* c, const V2* d, const V2* e2, const V2* f,
                                    u32 touching) {
  // A corner exactly on an edge has a cross product of 0: below kE it is outside, but not below
  // -kE, so `touching` decides it.
  const f64 tol = touching != 0 ? -kE : kE;
  // Both triangles counterclockwise.
  V2 slots[3] = {*a, *b, *c};
  if (Cross(Sub(*b, *a), Sub(*c, *a)) < 0.0f) slots[1] = *c, slots[2] = *b;
  V2 g = *e2, h = *f;
  if (Cross(Sub(*e2, *d), Sub(*f, *d)) < 0.0f) g = *f, h = *e2;
  const V2 edges[3][2] = {{*d, g}, {g, h}, {h, *d}};

  for (const auto& edge : edges) {
    const V2 q0 = edge[0], along = Sub(edge[1], edge[0]);
    bool outside[3];
    // Left of the edge is inside, which holds only because both windings were made
    // counterclockwise above.
    for (int i = 0; i < 3; ++i) outside[i] = Cross(along, Sub(slots[i], q0)) < tol;
    // At most three crossings and three kept slots.
    V2 list[6];
    int n = 0;
    auto addCrossing = [&](int from, int to) {
      if (outside[from] == outside[to]) return;
      f32 w;
      // The clip edge counts as an endless line. A parallel result of 0 adds no point, so w is
      // read only after it was written; w runs from 0 at `from` to 1 at `to`.
      if (MTH_b_GeneralLineIntersection(&slots[to], MTH_kLineEndClosed, &slots[from], MTH_kLineEndClosed, &edge[0],
                                        MTH_kLineEndUnbounded, &edge[1], MTH_kLineEndUnbounded, 0, &w, nullptr))
        list[n++] = {F(slots[from].x + static_cast<f64>(w) * (static_cast<f64>(slots[to].x) - slots[from].x)),
                     F(slots[from].y + static_cast<f64>(w) * (static_cast<f64>(slots[to].y) - slots[from].y))};
    };
    // Walking the sides in this order keeps the list in winding order. If only slot 1 is outside,
    // the list is slot 0, two cuts and slot 2; the fourth entry is then dropped.
    addCrossing(2, 0);
    if (!outside[0]) list[n++] = slots[0];
    addCrossing(0, 1);
    if (!outside[1]) list[n++] = slots[1];
    addCrossing(1, 2);
    if (!outside[2]) list[n++] = slots[2];
    // Empty only when all three corners are outside this edge, which separates the triangles.
    if (n == 0) return 0;
    // The first three entries replace the slots; with fewer, the remaining
    // slots keep their previous vertices.
    for (int i = 0; i < n && i < 3; ++i) slots[i] = list[i];
  }
  return 1;
}
