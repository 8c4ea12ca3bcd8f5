#include "math/math_hulls.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "base/memory/memory_arena.h"
#include "math/math_arith_internal.h"
#include "math/math_vectors.h"

namespace {

using V3 = MTH_tt_Vector3;
using mth::Cross;
using mth::Dot;
using mth::F;
using mth::Normalized;
using mth::Sub;

constexpr f64 kWeldDistance = static_cast<f64>(1e-4f);
constexpr f64 kKeyTolerance = static_cast<f64>(1e-4f);
constexpr f64 kAligned = static_cast<f64>(0.9999f);

inline f64 SqrDistance(const V3& a, const V3& b) {
  const V3 d = Sub(a, b);
  return Dot(d, d);
}

// Sum of the points times the f32 reciprocal of their count.
template <class PointAt>
V3 Centroid(u32 count, PointAt pointAt) {
  f64 x = 0.0, y = 0.0, z = 0.0;
  for (u32 i = 0; i < count; ++i) {
    const V3& p = pointAt(i);
    x += p.x, y += p.y, z += p.z;
  }
  const f64 inv = F(1.0 / count);
  return {F(x * inv), F(y * inv), F(z * inv)};
}

// Outline key of direction d about normal n from reference u (b = u x n
// normalised).
inline f32 OutlineKey(const V3& d, const V3& u, const V3& b) {
  const f64 s = Dot(d, b), c = Dot(d, u);
  return F(s >= 0.0 ? -c - 1.0 : c + 1.0);
}

inline f32 WrapKey(const V3& d, const MTH_PolyEdge& e) {
  const f64 q = Dot(e.t_Inward, d), r = Dot(e.t_Side, d);
  if (q == 0.0 && r == 0.0) return std::numeric_limits<f32>::quiet_NaN();
  f64 k = r / std::sqrt(q * q + r * r);
  if (q < 0.0) k = (r >= 0.0 ? 2.0 : -2.0) - k;
  return F(k);
}

// A sort record: three payload f32 (a point, or an index in the first) and
// the key as fourth f32.
struct KeyRecord {
  f32 af32_Payload[3];
  f32 f32_Key;
};
static_assert(sizeof(KeyRecord) == 16);

KeyRecord* AllocRecords(u32 count) {
  return static_cast<KeyRecord*>(MEM_gpo_Main->p_Alloc(count * static_cast<u32>(sizeof(KeyRecord))));
}

// Removes the middle vertex of every three consecutive ones that does not
// lie strictly on the outer side of the chord, rescanning from the start
// after each removal, until the outline is strictly convex (counterclockwise
// about n). removeAt(j, count) removes position j of count. Returns the
// count left.
template <class PointAt, class RemoveAt>
u32 DropNonConvex(u32 count, const V3& n, PointAt pointAt, RemoveAt removeAt) {
  u32 j = 0;
  while (j < count) {
    const V3 a = pointAt(j), b = pointAt((j + 2) % count);
    const V3 m = Normalized(Cross(Sub(b, a), n));
    const u32 middle = (j + 1) % count;
    if (Dot(m, Sub(pointAt(middle), a)) <= 0.0) {
      removeAt(middle, count);
      --count;
      j = 0;
    } else {
      ++j;
    }
  }
  return count;
}

void DestroyFace(MTH_PolyFace* face) {
  face->~MTH_PolyFace();
  MEM_gpo_Main->Free(face);
}

MTH_PolyFace* NewFace() {
  void* p = MEM_gpo_Main->p_Alloc(sizeof(MTH_PolyFace));
  return p != nullptr ? new (p) MTH_PolyFace : nullptr;
}

// Interpolation a (1 - t) + b t.
inline V3 Mix(const V3& a, const V3& b, f32 t) {
  const f64 s = 1.0 - static_cast<f64>(t);
  return {F(a.x * s + static_cast<f64>(b.x) * t), F(a.y * s + static_cast<f64>(b.y) * t),
          F(a.z * s + static_cast<f64>(b.z) * t)};
}

}  // namespace

// --- Planes and edges ----------------------------------------------------------

void MTH_PlaneSetFrom3Points(MTH_tt_Plane* plane, const V3* a, const V3* b, const V3* c) {
  plane->t_Normal = Normalized(Cross(Sub(*b, *a), Sub(*c, *a)));
  plane->f32_D = F(-Dot(plane->t_Normal, *a));
}

void MTH_PlaneSetFrom2PointsAndAxis(MTH_tt_Plane* plane, const V3* a, const V3* b, const V3* axis) {
  plane->t_Normal = Normalized(Cross(Sub(*b, *a), *axis));
  plane->f32_D = F(-Dot(plane->t_Normal, *a));
}

void MTH_PolyEdgeSetFromPoints(MTH_PolyEdge* edge, const V3* points, u32 first, u32 second, const V3* reference) {
  edge->u32_First = first;
  edge->u32_Second = second;
  const V3 e = Normalized(Sub(points[second], points[first]));
  const V3 t = Sub(*reference, points[first]);
  edge->t_Inward = Normalized(Sub(t, mth::Scale(e, F(Dot(t, e)))));
  edge->t_Side = Normalized(Cross(edge->t_Inward, e));
}

i32 MTH_i32_CompareAngleKeys(const void* a, const void* b) {
  return static_cast<const KeyRecord*>(b)->f32_Key > static_cast<const KeyRecord*>(a)->f32_Key ? 1 : -1;
}

// --- Faces ----------------------------------------------------------------------

void MTH_PolyFace::MakeConvex(const V3* points, const V3* reference) {
  const u32 count = mo_Indices.size();
  if (count < 3) return;
  auto pointAt = [&](u32 j) -> const V3& { return points[mo_Indices[j]]; };
  MTH_tt_Plane plane;
  MTH_PlaneSetFrom3Points(&plane, &pointAt(0), &pointAt(1), &pointAt(2));
  const bool facesAway = Dot(Sub(*reference, pointAt(0)), plane.t_Normal) < 0.0;
  if (count == 3) {
    if (facesAway) {
      const u32 t = mo_Indices[1];
      mo_Indices[1] = mo_Indices[2];
      mo_Indices[2] = t;
    }
    return;
  }
  V3 n = plane.t_Normal;
  if (facesAway) n = {-n.x, -n.y, -n.z};

  // Counterclockwise about n: by decreasing outline key around the centroid.
  const V3 g = Centroid(count, pointAt);
  const V3 u = Normalized(Sub(pointAt(0), g));
  const V3 b = Normalized(Cross(u, n));
  KeyRecord* records = AllocRecords(count);
  if (records == nullptr) return;
  for (u32 j = 0; j < count; ++j)
    records[j] = {{static_cast<f32>(mo_Indices[j]), 0.0f, 0.0f}, OutlineKey(Normalized(Sub(pointAt(j), g)), u, b)};
  std::qsort(records, count, sizeof(KeyRecord), MTH_i32_CompareAngleKeys);
  for (u32 j = 0; j < count; ++j) mo_Indices[j] = static_cast<u32>(records[j].af32_Payload[0]);
  MEM_gpo_Main->Free(records);

  DropNonConvex(count, n, pointAt, [&](u32 j, u32) { mo_Indices.RemoveAtOrdered(j); });
}

// --- Convex hull ----------------------------------------------------------------

u32 MTH_BuildConvexHull(V3* vertices, u16* vertexCount, u16* indices, u16* indexCount, u16* faceSizes, u16* faceCount,
                        const V3* points, u16 pointCount, u16 maxFaces, u16 maxIndices) {
  // 1. Weld.
  TOOvector<V3> welded;
  for (u32 i = 0; i < pointCount; ++i) {
    bool near = false;
    for (const V3& kept : welded)
      if (std::sqrt(SqrDistance(points[i], kept)) < kWeldDistance) {
        near = true;
        break;
      }
    if (!near) welded.x_Add(points[i]);
  }
  const u32 count = welded.size();
  if (count < 4) {
    *vertexCount = *indexCount = *faceCount = 0;
    return 0;
  }
  const V3* p = welded.p_GetArray();
  const V3 c = Centroid(count, [&](u32 i) -> const V3& { return p[i]; });

  // 2. The first hull edge: the lexicographically smallest point, then the
  // point seen from it in the direction with the smallest x component (the
  // farther of two aligned candidates).
  u32 f = 0;
  for (u32 i = 1; i < count; ++i)
    if (p[i].x < p[f].x || (p[i].x == p[f].x && (p[i].y < p[f].y || (p[i].y == p[f].y && p[i].z < p[f].z)))) f = i;
  constexpr u32 kNone = 0xFFFFFFFFu;
  u32 g = kNone;
  f64 best = 2.0;
  for (u32 m = 0; m < count; ++m) {
    if (m == f) continue;
    const V3 d = Normalized(Sub(p[m], p[f]));
    const f64 w = d.x;
    if (std::fabs(w - best) < kKeyTolerance && g != kNone) {
      if (Dot(Normalized(Sub(p[g], p[f])), d) > kAligned && SqrDistance(p[g], p[f]) < SqrDistance(p[m], p[f]))
        g = m, best = w;
    } else if (w < best) {
      g = m, best = w;
    }
  }

  TOOvector<MTH_PolyEdge> queue;
  TOOvector<MTH_PolyFace*> faces;
  MTH_PolyEdge start;
  MTH_PolyEdgeSetFromPoints(&start, p, f, g, &c);
  queue.x_Add(start);
  bool firstFace = true;

  // 3. Wrap around the queued edges, one face per edge that finds a winner.
  while (!queue.b_IsEmpty() && faces.size() < maxFaces) {
    const MTH_PolyEdge e = queue[0];
    queue.RemoveAtOrdered(0);
    MTH_PolyFace* face = NewFace();
    if (face == nullptr) break;
    TOOvector<u32>& idx = face->mo_Indices;
    TOOvector<f32>& keys = face->mo_Keys;

    // The points at the smallest wrap key (within the tolerance) about e.
    f64 bestKey = 2.0;
    u32 winner = kNone;
    for (u32 m = 0; m < count; ++m) {
      if (m == e.u32_First || m == e.u32_Second) continue;
      const f32 k = WrapKey(Normalized(Sub(p[m], p[e.u32_First])), e);
      if (std::fabs(bestKey - k) < kKeyTolerance) {
        idx.x_Add(m);
        keys.x_Add(k);
        if (k < bestKey) bestKey = k, winner = m;
      } else if (k < bestKey) {
        idx.Clear();
        keys.Clear();
        idx.x_Add(m);
        keys.x_Add(k);
        bestKey = k, winner = m;
      }
    }
    if (winner == kNone) {
      DestroyFace(face);
      continue;
    }
    // The best key may have dropped after earlier candidates were accepted.
    if (idx.size() > 2) {
      for (u32 i = 0; i < idx.size();) {
        if (std::fabs(keys[i] - bestKey) >= kKeyTolerance) {
          idx.RemoveAtOrdered(i);
          keys.RemoveAtOrdered(i);
        } else {
          ++i;
        }
      }
    }
    idx.x_Add(e.u32_First);
    idx.x_Add(e.u32_Second);

    if (firstFace && idx.size() >= 3) {
      // Gather every point in the plane of the first face.
      MTH_tt_Plane p0;
      MTH_PlaneSetFrom3Points(&p0, &p[idx[0]], &p[idx[1]], &p[idx[2]]);
      for (u32 m = 0; m < count; ++m) {
        if (idx.x_Find(m) != kTOO_BadIndex) continue;
        MTH_tt_Plane p1;
        MTH_PlaneSetFrom3Points(&p1, &p[m], &p[e.u32_First], &p[e.u32_Second]);
        if (std::fabs(Dot(p1.t_Normal, p0.t_Normal)) > kAligned) idx.x_Add(m);
      }
    }
    face->MakeConvex(p, &c);
    if (faces.x_Add(face) == kTOO_BadIndex) {
      DestroyFace(face);
      continue;
    }

    // Queue the face's edges, closing those already queued from the other
    // side; the edge just wrapped is not queued back (except around the
    // first face, whose other side is still unknown).
    const u32 n = idx.size();
    for (u32 k = 0; k < n; ++k) {
      const u32 a = idx[k], b = idx[(k + 1) % n];
      if (!firstFace && a == e.u32_Second && b == e.u32_First) continue;
      MTH_PolyEdge edge;
      MTH_PolyEdgeSetFromPoints(&edge, p, a, b, &c);
      u32 found = kTOO_BadIndex;
      for (u32 q = 0; q < queue.size(); ++q)
        if (queue[q].u32_First == b && queue[q].u32_Second == a) {
          found = q;
          break;
        }
      if (found != kTOO_BadIndex)
        queue.RemoveAtOrdered(found);
      else
        queue.x_Add(edge);
    }
    firstFace = false;
  }

  // 4. Output the faces that fit, in the order found; count those that do
  // not.
  u32 usedIndices = 0, usedFaces = 0, leftOut = 0;
  for (MTH_PolyFace* face : faces) {
    const u32 n = face->mo_Indices.size();
    if (leftOut == 0 && usedIndices + n <= maxIndices) {
      for (u32 k = 0; k < n; ++k) indices[usedIndices + k] = static_cast<u16>(face->mo_Indices[k]);
      usedIndices += n;
      faceSizes[usedFaces++] = static_cast<u16>(n);
    } else {
      ++leftOut;
    }
    DestroyFace(face);
  }

  // 5. Vertex compaction: each index becomes a position among the distinct
  // points written (exact equality).
  u32 usedVertices = 0;
  for (u32 i = 0; i < usedIndices; ++i) {
    const V3& q = p[indices[i]];
    u32 v = 0;
    while (v < usedVertices && !(vertices[v].x == q.x && vertices[v].y == q.y && vertices[v].z == q.z)) ++v;
    if (v == usedVertices) vertices[usedVertices++] = q;
    indices[i] = static_cast<u16>(v);
  }
  *vertexCount = static_cast<u16>(usedVertices);
  *indexCount = static_cast<u16>(usedIndices);
  *faceCount = static_cast<u16>(usedFaces);
  return leftOut;
}

// --- Planar convex polygon --------------------------------------------------------

void MTH_BuildPlanarConvexPolygon(V3* out, u16* count, const V3* in, u16 inCount, f32 tolerance) {
  for (u32 i = 0; i < inCount; ++i) out[i] = in[i];
  u32 n = inCount;
  for (u32 i = 0; i < n; ++i) {
    for (u32 j = i + 1; j < n;) {
      if (std::sqrt(SqrDistance(out[i], out[j])) < tolerance) {
        for (u32 k = j; k + 1 < n; ++k) out[k] = out[k + 1];
        --n;
      } else {
        ++j;
      }
    }
  }
  if (inCount < 3) {
    *count = 0;
    return;
  }
  auto pointAt = [&](u32 j) -> const V3& { return out[j]; };
  const V3 c = Centroid(n, pointAt);

  // The normal of the fan around the centroid; the first non-degenerate
  // triangle fixes its orientation.
  V3 acc = {0.0f, 0.0f, 0.0f};
  for (u32 j = 0; j < n; ++j) {
    MTH_tt_Plane fan;
    MTH_PlaneSetFrom3Points(&fan, &c, &out[j], &out[(j + 1) % n]);
    const V3& nj = fan.t_Normal;
    acc = Dot(nj, acc) >= 0.0 ? V3{acc.x + nj.x, acc.y + nj.y, acc.z + nj.z}
                              : V3{acc.x - nj.x, acc.y - nj.y, acc.z - nj.z};
  }
  const V3 normal = Normalized(acc);
  const f64 d = -Dot(normal, c);
  for (u32 j = 0; j < n; ++j) out[j] = Sub(out[j], mth::Scale(normal, F(Dot(normal, out[j]) + d)));

  if (n > 0) {
    const V3 u = Normalized(Sub(out[0], c));
    const V3 b = Normalized(Cross(u, normal));
    KeyRecord* records = AllocRecords(n);
    if (records == nullptr) {
      *count = 0;
      return;
    }
    for (u32 j = 0; j < n; ++j)
      records[j] = {{out[j].x, out[j].y, out[j].z}, OutlineKey(Normalized(Sub(out[j], c)), u, b)};
    std::qsort(records, n, sizeof(KeyRecord), MTH_i32_CompareAngleKeys);
    for (u32 j = 0; j < n; ++j)
      out[j] = {records[j].af32_Payload[0], records[j].af32_Payload[1], records[j].af32_Payload[2]};
    MEM_gpo_Main->Free(records);
  }
  n = DropNonConvex(n, normal, pointAt, [&](u32 j, u32 left) {
    for (u32 k = j; k + 1 < left; ++k) out[k] = out[k + 1];
  });
  *count = static_cast<u16>(n);
}

// --- Clipping -----------------------------------------------------------------------

u32 MTH_b_ClipEdgeWithPlane(const MTH_tt_Plane* plane, const V3* edge, V3* out) {
  const f32 da = mth::f32_PlaneDist(*plane, edge[0]), db = mth::f32_PlaneDist(*plane, edge[1]);
  if (da <= 0.0f) {
    out[0] = edge[0];
    out[1] = db <= 0.0f ? edge[1] : Mix(edge[0], edge[1], F(static_cast<f64>(da) / (static_cast<f64>(da) - db)));
    return 0;
  }
  if (db > 0.0f) return 1;
  out[0] = Mix(edge[0], edge[1], F(static_cast<f64>(da) / (static_cast<f64>(da) - db)));
  out[1] = edge[1];
  return 0;
}

u16 MTH_u16_ClipPolyWithPlane(const MTH_tt_Plane* plane, const V3* polygon, u16 count, V3* out, u16 outCapacity) {
  if (count == 0) return 0;
  // Every vertex is counted, the written ones and those past the room; the
  // room stops below the largest result so that a cut output always counts
  // more than the room.
  const u32 room = outCapacity < MTH_kClipCountMax ? outCapacity : MTH_kClipCountMax - 1u;
  u32 n = 0;
  auto emit = [&](const V3& v) {
    if (n < room) out[n] = v;
    ++n;
  };
  const V3* prev = &polygon[count - 1];
  f32 dprev = mth::f32_PlaneDist(*plane, *prev);
  for (u32 i = 0; i < count; ++i) {
    const V3& cur = polygon[i];
    const f32 dcur = mth::f32_PlaneDist(*plane, cur);
    if (static_cast<f64>(dprev) * dcur < 0.0)
      emit(Mix(*prev, cur, F(static_cast<f64>(dprev) / (static_cast<f64>(dprev) - dcur))));
    if (dcur <= 0.0f) emit(cur);
    prev = &cur;
    dprev = dcur;
  }
  return static_cast<u16>(n < MTH_kClipCountMax ? n : MTH_kClipCountMax);
}

u32 MTH_ClipPolyWithConvexVolum(const V3* polygon, u16 count, const MTH_tt_Plane* planes, u16 planeCount, V3* out,
                                u16* outCount, u16 outCapacity) {
  V3 scratch[2][MTH_kClipScratchVertices];
  const V3* source = polygon;
  u16 n = count;
  for (u32 i = 0; i + 1 < planeCount; ++i) {
    V3* target = scratch[i & 1];
    n = MTH_u16_ClipPolyWithPlane(&planes[i], source, n, target, MTH_kClipScratchVertices);
    if (n > MTH_kClipScratchVertices) {
      *outCount = 0;
      return 0;
    }
    source = target;
  }
  const u32 last = planeCount > 0 ? planeCount - 1u : 0u;
  n = MTH_u16_ClipPolyWithPlane(&planes[last], source, n, out, outCapacity);
  if (n > outCapacity) {
    *outCount = outCapacity;
    return 0;
  }
  *outCount = n;
  return 1;
}
