// Brush strokes: the walk over the mesh from the hit triangle in order of
// distance, the triangle rasteriser, the per-texel stamp sampling and
// blend, and the seam extension.
//
// Distances live in the stamp plane: the hit triangle is laid flat around
// the hit point (its first edge along x, its normal along z) and every
// vertex the walk takes is unfolded from its placed neighbours, turning the
// direction back toward the hit point by the angle the edge makes with it
// in the neighbour's tangent plane.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <queue>
#include <vector>

#include "visual/k3d_geometric.h"
#include "visual/k3d_material_brush.h"
#include "visual/k3d_material_brush_lock.h"
#include "visual/k3d_material_brush_span_lanes.h"
#include "visual/k3d_uv_modifier.h"
#include "visual/materials/k3d_texture.h"

namespace {

constexpr f32 kSeamEpsilon = 0.00001f;
constexpr f32 kTiny = 1e-12f;

struct V3 {
  f32 x = 0.0f, y = 0.0f, z = 0.0f;
};
V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Mul(const V3& a, f32 k) { return {a.x * k, a.y * k, a.z * k}; }
f32 Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
f32 Length(const V3& a) { return std::sqrt(Dot(a, a)); }
V3 Normalised(const V3& a) {
  const f32 l = Length(a);
  return l > kTiny ? Mul(a, 1.0f / l) : V3{};
}
V3 Of(const MTH_tt_Vector3& v) { return {v.x, v.y, v.z}; }
// a without its component along the unit vector n.
V3 Tangent(const V3& a, const V3& n) { return Sub(a, Mul(n, Dot(a, n))); }

// The 2 x 4 UV matrix of enabled modifiers applied to the identity, without
// advancing any animation (each sees its own last stamp).
void ComposeModifiers(std::unique_ptr<K3D_UVModifier>* modifiers, u32 count, f32* m) {
  static constexpr f32 kIdentity[8] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  std::copy(kIdentity, kIdentity + 8, m);
  for (u32 i = 0; i < count && i < K3D_material_tt_UVParams::kMaxModifiers; ++i) {
    K3D_UVModifier* modifier = modifiers[i].get();
    if (modifier != nullptr && modifier->mu32_Enabled != 0) modifier->Apply(0.0f, modifier->mu32_LastStamp, m);
  }
}

struct Triangle {
  u16 p[3];
  u16 uv[3];
  u32 painted = 0;
};

struct Vertex {
  u32 placed = 0;
  f32 d = 0.0f;   // stamp-plane distance from the hit point
  f32 px = 0.0f;  // stamp-plane position, hit point at the origin
  f32 py = 0.0f;
  V3 back;        // unit 3D direction back toward the hit point
  f32 key = 0.0f;
  f32 key2 = 0.0f;
  u32 waiting = 0;
};

struct Candidate {
  f32 key;
  f32 key2;
  u32 vertex;
  bool operator>(const Candidate& o) const { return key != o.key ? key > o.key : key2 > o.key2; }
};

}  // namespace

struct K3D_material_WiiBrush::Stroke {
  // Canvas level 0, locked for writing.
  u8* pu8_Canvas = nullptr;
  u32 u32_CanvasPitch = 0;
  i32 i32_CanvasW = 0;  // width (texels)
  i32 i32_CanvasH = 0;
  // The stamp, locked for reading (or a copy at least 2 x 2, the first
  // column or row repeated, of one a texel wide or high): its texels, pitch,
  // width - 1 and height - 1.
  const u8* pu8_StampBits = nullptr;
  u32 u32_StampPitch = 0;
  i32 i32_StampMaxX = 0;
  i32 i32_StampMaxY = 0;
  // The mask (null: none).
  const K3D_BrushLock* po_Mask = nullptr;
  u32 b_Inverted = 0;
  std::vector<u32> o_Visited;
  std::vector<u32> o_PaddedStamp;
  // Canvas texel (x, y) -> stamp texel: (m0 x + m1 y + m2, m3 x + m4 y + m5).
  f32 maf32_Map[6] = {};
  // The colour as B, G, R factors: colour bytes 2, 1, 0 / 255.
  f32 af32_Tint[3] = {1.0f, 1.0f, 1.0f};
  const u32* pu32_Backup = nullptr;

  // The texels of the row being painted (the canvas width and
  // kBrushMostLanes - 1 more),
  // and the mask's weight (255 - mask when inverted) at each.
  std::vector<i32> o_Span;
  std::vector<f32> o_MaskWeight;
  // The stamp, map and colour for the span loop (the rest set per span).
  K3D_BrushSpan o_Job;

  bool b_Visit(i32 x, i32 y) {
    const u32 bit = static_cast<u32>(x) + static_cast<u32>(y) * static_cast<u32>(i32_CanvasW);
    u32& word = o_Visited[bit >> 5];
    const u32 mask = 1u << (bit & 31u);
    if (word & mask) return false;
    word |= mask;
    return true;
  }
  u8* pu8_Texel(i32 x, i32 y) const { return pu8_Canvas + static_cast<size_t>(y) * u32_CanvasPitch + 4u * static_cast<u32>(x); }
  // Marks texels first..last (first <= last) of row y for painting: the
  // first and last words by a mask each, whole words between (inline, no
  // loop over pieces of words: about 3.5% less time a stroke).
  void MarkSpan(i32 y, i32 first, i32 last) {
    u32* const visited = o_Visited.data();
    const u32 rowStart = static_cast<u32>(y) * static_cast<u32>(i32_CanvasW);
    const u32 from = rowStart + static_cast<u32>(first);
    const u32 to = rowStart + static_cast<u32>(last);
    const u32 low = ~0u << (from & 31u);
    const u32 high = ~0u >> (31u - (to & 31u));
    const u32 fromWord = from >> 5, toWord = to >> 5;
    if (fromWord == toWord) {
      visited[fromWord] |= low & high;
      return;
    }
    visited[fromWord] |= low;
    for (u32 w = fromWord + 1; w < toWord; ++w) visited[w] = ~0u;
    visited[toWord] |= high;
  }
  // Paints each marked texel once (after the walk, before the seam
  // extension copies painted texels outward).
  void PaintVisited();
};

namespace {
// The most texels a step the processor allows up to `most`.
u32 u32_Lanes(u32 most) {
  __builtin_cpu_init();  // may run before the run-time's own start-up code
  if (most >= 16 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
    return 16;
  if (most >= 8 && __builtin_cpu_supports("avx2")) return 8;
  return 4;
}
u32 gu32_Lanes = u32_Lanes(kBrushMostLanes);
}  // namespace

u32 K3D_BrushUseLanes(u32 most) {
  gu32_Lanes = u32_Lanes(most);
  return gu32_Lanes;
}

void K3D_material_WiiBrush::Stroke::PaintVisited() {
  // Each texel reads only itself from the canvas, so the order texels are
  // painted in changes nothing: the walk only marks them, and they are
  // painted here a row at a time, several at a time, one texel a lane
  // (whole rows rather than each triangle's spans: fewer, longer runs of
  // lanes side by side: about a quarter less time a stroke).
  // Four lanes: about a quarter less than one at a time; eight where the
  // processor has AVX2: about a quarter less again; sixteen where it has
  // AVX-512: a fifth less again (the step is bound by its chain of
  // dependent operations, and a wider step keeps more texels in flight for
  // the same instructions). Each lane does the scalar operations in the
  // scalar order, so every byte comes out as one texel at a time gives it.
  const u32 width = static_cast<u32>(i32_CanvasW);
  i32* const list = o_Span.data();
  f32* const weights = o_MaskWeight.data();
  for (i32 y = 0; y < i32_CanvasH; ++y) {
    const u32 rowStart = static_cast<u32>(y) * width;
    u32 count = 0;
    for (u32 x = 0; x < width;) {
      const u32 bit = rowStart + x;
      const u32 shift = bit & 31u;
      const u32 bits = std::min(32u - shift, width - x);
      u32 marked = o_Visited[bit >> 5] & ((bits == 32u ? ~0u : (1u << bits) - 1u) << shift);
      const i32 base = static_cast<i32>(x) - static_cast<i32>(shift);
      if (marked == ~0u) {
        // A full word (most of a stroke's): 32 texels side by side, in a
        // loop the compiler widens (about 5% less time a stroke than bit
        // by bit).
        for (i32 k = 0; k < 32; ++k) list[count + static_cast<u32>(k)] = base + k;
        count += 32;
        x += bits;
        continue;
      }
      for (; marked != 0; marked &= marked - 1u) list[count++] = base + std::countr_zero(marked);
      x += bits;
    }
    if (count == 0) continue;
    // The last step is filled up with the last texel again.
    const u32 filled = (count + kBrushMostLanes - 1) / kBrushMostLanes * kBrushMostLanes;
    for (u32 n = count; n < filled; ++n) list[n] = list[count - 1];
    if (po_Mask != nullptr)
      for (u32 n = 0; n < filled; ++n) {
        const f32 v = static_cast<f32>(po_Mask->u8_ScaledByte(static_cast<u32>(list[n]), static_cast<u32>(y), width,
                                                               static_cast<u32>(i32_CanvasH)));
        weights[n] = b_Inverted != 0 ? 255.0f - v : v;
      }
    K3D_BrushSpan& span = o_Job;
    span.pi32_X = list;
    span.u32_Count = count;
    span.i32_Y = y;
    span.pf32_Mask = po_Mask != nullptr ? weights : nullptr;
    span.pu8_CanvasRow = pu8_Canvas + static_cast<size_t>(y) * u32_CanvasPitch;
    span.pu8_BackupRow =
        pu32_Backup != nullptr ? reinterpret_cast<const u8*>(pu32_Backup + static_cast<size_t>(rowStart)) : nullptr;
    if (gu32_Lanes == 16)
      K3D_BrushPaintSpanAvx512(span);
    else if (gu32_Lanes == 8)
      K3D_BrushPaintSpanAvx2(span);
    else
      PaintLanes<Sse2Lanes>(span);
  }
}

// ---- Drawers.

namespace {
// The rows of a triangle, each row's span handed to `fill` (y, first, last).
template <class S, class Fill>
void DrawRows(S& stroke, const f32* a, const f32* b, const f32* c, Fill&& fill) {
  const f32* corners[3] = {a, b, c};
  f32 ymin = std::min({a[1], b[1], c[1]});
  f32 ymax = std::max({a[1], b[1], c[1]});
  if (!(ymin <= ymax)) return;
  const i32 last = stroke.i32_CanvasH - 1;
  const f32 top = std::floor(ymin + 0.5f);
  const f32 bottom = std::floor(ymax + 0.5f);
  if (bottom < 0.0f || top > static_cast<f32>(last)) return;
  const i32 y0 = std::max(0, static_cast<i32>(top));
  const i32 y1 = std::min(last, static_cast<i32>(bottom));
  const f32 right = static_cast<f32>(stroke.i32_CanvasW - 1);
  // Per edge, what every row needs, worked out once (about 5% less time a
  // stroke than per row; each crossing takes the same operations as ever,
  // so every span is the same).
  struct Edge {
    f32 low, high;  // y range
    f32 px, py, qx, dx, dy;
    bool flat;
  } edges[3];
  for (u32 e = 0; e < 3; ++e) {
    const f32* p = corners[e];
    const f32* q = corners[(e + 1) % 3];
    edges[e] = {std::min(p[1], q[1]), std::max(p[1], q[1]), p[0], p[1], q[0], q[0] - p[0], q[1] - p[1],
                p[1] == q[1]};
  }
  for (i32 y = y0; y <= y1; ++y) {
    const f32 yy = std::clamp(static_cast<f32>(y), ymin, ymax);
    f32 lo = 0.0f, hi = 0.0f;
    bool any = false;
    auto take = [&](f32 x) {
      lo = any ? std::min(lo, x) : x;
      hi = any ? std::max(hi, x) : x;
      any = true;
    };
    for (const Edge& edge : edges) {
      if (yy < edge.low || yy > edge.high) continue;
      if (edge.flat) {
        take(edge.px);
        take(edge.qx);
      } else {
        take(edge.px + (yy - edge.py) * edge.dx / edge.dy);
      }
    }
    if (!any) continue;
    const f32 first = std::clamp(std::floor(lo + 0.5f), 0.0f, right);
    const f32 lastX = std::clamp(std::floor(hi + 0.5f), 0.0f, right);
    if (std::floor(hi + 0.5f) < 0.0f || std::floor(lo + 0.5f) > right) continue;
    fill(y, static_cast<i32>(first), static_cast<i32>(lastX));
  }
}
}  // namespace

void K3D_material_WiiBrush::Drawer::DrawTriangle(Stroke& stroke, const f32* a, const f32* b, const f32* c) const {
  DrawRows(stroke, a, b, c, [&](i32 y, i32 first, i32 last) { FillSpan(stroke, y, first, last); });
}

// The two drawers call their own FillSpan directly, not through the table of
// virtual functions, so it and MarkSpan are inlined into the row loop (with
// the inline MarkSpan: about 4.7% less time a stroke, 5.5% more brush texels
// a second against the copy).
void K3D_material_WiiBrush::DrawerL2R::DrawTriangle(Stroke& stroke, const f32* a, const f32* b, const f32* c) const {
  DrawRows(stroke, a, b, c, [&](i32 y, i32 first, i32 last) { DrawerL2R::FillSpan(stroke, y, first, last); });
}

void K3D_material_WiiBrush::DrawerL2R::FillSpan(Stroke& stroke, i32 y, i32 first, i32 last) const {
  if (first <= last) stroke.MarkSpan(y, first, last);
}

void K3D_material_WiiBrush::DrawerR2L::FillSpan(Stroke& stroke, i32 y, i32 first, i32 last) const {
  if (first >= last) stroke.MarkSpan(y, last, first);
}

void K3D_material_WiiBrush::DrawerR2L::DrawTriangle(Stroke& stroke, const f32* a, const f32* b, const f32* c) const {
  // The rows are the same; each span is walked from its right end.
  DrawRows(stroke, a, b, c, [&](i32 y, i32 first, i32 last) { DrawerR2L::FillSpan(stroke, y, last, first); });
}

// ---- The stroke.

void K3D_material_WiiBrush::DoDrawItem(K3D_material_template_PaintItemInfos* item) {
  K3D_geometric* mesh = mpo_CurrentMesh;
  if (item == nullptr || mesh == nullptr || mesh->mo_Elements.empty() || mu32_Allocated == 0) return;
  // The hit element and triangle, and the backup image, must exist.
  const K3D_material_template_PaintItemDef& def = item->st_Def;
  if (def.u32_Element >= mesh->mo_Elements.size() ||
      def.u32_Triangle >= mesh->mo_Elements[def.u32_Element].mo_Triangles.size())
    return;
  const u32* backup = nullptr;
  if (item->u32_Extra != kNoBackup) {
    if (item->u32_Extra >= mo_Backups.size()) return;
    backup = mo_Backups[item->u32_Extra].data();
  }
  // The Scale modifier of the item gives the reach.
  const K3D_UVModifier_Scale* scale = nullptr;
  for (u32 i = 0; i < item->u8_ModifierCount && i < K3D_material_template_PaintItemInfos::kMaxModifiers && scale == nullptr; ++i)
    if (item->apo_Modifiers[i] != nullptr && item->apo_Modifiers[i]->mu32_Type == K3D_UVModifier::kScale)
      scale = static_cast<const K3D_UVModifier_Scale*>(item->apo_Modifiers[i].get());
  if (scale == nullptr || scale->mf32_ScaleU == 0.0f || scale->mf32_ScaleV == 0.0f) return;
  const f32 reach2 = 0.25f / (scale->mf32_ScaleU * scale->mf32_ScaleU) + 0.25f / (scale->mf32_ScaleV * scale->mf32_ScaleV);

  K3D_texture* canvasTexture = po_GetCanvas();
  if (canvasTexture == nullptr || canvasTexture->mu8_Format != K3D_kTexFormatBGRA) return;
  if (backup != nullptr && canvasTexture->mpo_DeviceTexture != nullptr &&
      mo_Backups[item->u32_Extra].size() !=
          static_cast<size_t>(canvasTexture->mpo_DeviceTexture->ux_GetWidth()) * canvasTexture->mpo_DeviceTexture->ux_GetHeight())
    return;
  K3D_BrushLock canvas(canvasTexture, 0, 1);
  if (!canvas.b_Locked()) return;
  if (item->po_Texture == nullptr || item->po_Texture->mu8_Format != K3D_kTexFormatBGRA) return;
  K3D_BrushLock stamp(item->po_Texture, 0, 0);
  if (!stamp.b_Locked()) return;
  u32 inverted = 0;
  K3D_texture* maskTexture = po_GetMask(&inverted);
  K3D_BrushLock mask(maskTexture, 0, 0);
  if (maskTexture != nullptr && !mask.b_Locked()) return;

  Stroke st;
  st.pu8_Canvas = canvas.pu8_Row(0);
  st.u32_CanvasPitch = canvas.u32_Pitch();
  st.i32_CanvasW = static_cast<i32>(canvas.u32_Width());
  st.i32_CanvasH = static_cast<i32>(canvas.u32_Height());
  st.pu8_StampBits = stamp.pu8_Row(0);
  st.u32_StampPitch = stamp.u32_Pitch();
  st.i32_StampMaxX = static_cast<i32>(stamp.u32_Width()) - 1;
  st.i32_StampMaxY = static_cast<i32>(stamp.u32_Height()) - 1;
  if (st.i32_StampMaxX == 0 || st.i32_StampMaxY == 0) {
    // Texels are read in pairs side by side and two rows at a time.
    const u32 w = std::max(2u, stamp.u32_Width()), h = std::max(2u, stamp.u32_Height());
    st.o_PaddedStamp.resize(static_cast<size_t>(w) * h);
    for (u32 y = 0; y < h; ++y)
      for (u32 x = 0; x < w; ++x)
        std::memcpy(&st.o_PaddedStamp[static_cast<size_t>(y) * w + x],
                    stamp.pu8_Row(std::min(y, stamp.u32_Height() - 1)) + 4 * std::min(x, stamp.u32_Width() - 1), 4);
    st.pu8_StampBits = reinterpret_cast<const u8*>(st.o_PaddedStamp.data());
    st.u32_StampPitch = 4 * w;
  }
  st.po_Mask = maskTexture != nullptr ? &mask : nullptr;
  st.b_Inverted = inverted;
  st.o_Visited.assign((static_cast<size_t>(st.i32_CanvasW) * static_cast<size_t>(st.i32_CanvasH) + 31) / 32, 0u);
  st.o_Span.assign(static_cast<size_t>(st.i32_CanvasW) + kBrushMostLanes - 1, 0);
  if (st.po_Mask != nullptr) st.o_MaskWeight.assign(st.o_Span.size(), 0.0f);
  st.pu32_Backup = backup;
  f32 colour[3];
  for (u32 b = 0; b < 3; ++b) colour[b] = static_cast<f32>((item->u32_Colour >> (8 * b)) & 0xFFu) / 255.0f;
  st.af32_Tint[0] = colour[2];
  st.af32_Tint[1] = colour[1];
  st.af32_Tint[2] = colour[0];

  // Canvas: mesh UV -> texel through layer 0's modifiers; stamp: mesh UV
  // -> stamp texel through the item's. Both affine: compose canvas texel
  // -> mesh UV -> stamp texel.
  f32 cm[8];
  ComposeModifiers(mast_Layers[0].st_UVParams.mapo_Modifiers, mast_Layers[0].st_UVParams.mu8_ModifierCount, cm);
  f32 sm[8];
  ComposeModifiers(item->apo_Modifiers, item->u8_ModifierCount, sm);
  const f32 cw = static_cast<f32>(st.i32_CanvasW - 1);
  const f32 chh = static_cast<f32>(st.i32_CanvasH - 1);
  const f32 swd = static_cast<f32>(st.i32_StampMaxX);
  const f32 shd = static_cast<f32>(st.i32_StampMaxY);
  // Canvas texel = C (u, v): rows (a, b, c), (d, e, f).
  const f32 a = cw * cm[0], b = cw * cm[1], c = cw * cm[3];
  const f32 d = chh * cm[4], e = chh * cm[5], f = chh * cm[7];
  const f32 det = a * e - b * d;
  if (!(std::fabs(det) > kTiny)) return;
  // Inverse: u = (e (X - c) - b (Y - f)) / det, v = (-d (X - c) + a (Y - f)) / det.
  const f32 iu[3] = {e / det, -b / det, (-e * c + b * f) / det};
  const f32 iv[3] = {-d / det, a / det, (d * c - a * f) / det};
  const f32 s0 = swd * sm[0], s1 = swd * sm[1], s3 = swd * sm[3];
  const f32 s4 = shd * sm[4], s5 = shd * sm[5], s7 = shd * sm[7];
  st.maf32_Map[0] = s0 * iu[0] + s1 * iv[0];
  st.maf32_Map[1] = s0 * iu[1] + s1 * iv[1];
  st.maf32_Map[2] = s0 * iu[2] + s1 * iv[2] + s3;
  st.maf32_Map[3] = s4 * iu[0] + s5 * iv[0];
  st.maf32_Map[4] = s4 * iu[1] + s5 * iv[1];
  st.maf32_Map[5] = s4 * iu[2] + s5 * iv[2] + s7;
  st.o_Job.pf32_Map = st.maf32_Map;
  st.o_Job.pu8_Stamp = st.pu8_StampBits;
  st.o_Job.u32_StampPitch = st.u32_StampPitch;
  st.o_Job.i32_StampMaxX = st.i32_StampMaxX;
  st.o_Job.i32_StampMaxY = st.i32_StampMaxY;
  std::copy(st.af32_Tint, st.af32_Tint + 3, st.o_Job.af32_Tint);
  auto canvasPoint = [&](u16 uvIndex, f32* out) {
    const K3D_geometric_tt_UV_ uv = uvIndex < mesh->mo_UVs.size() ? mesh->mo_UVs[uvIndex] : K3D_geometric_tt_UV_{0.0f, 0.0f};
    out[0] = a * uv.f32_U + b * uv.f32_V + c;
    out[1] = d * uv.f32_U + e * uv.f32_V + f;
  };

  // Adjacency: triangles in element order; per mesh point the triangles
  // using it.
  const u32 pointCount = static_cast<u32>(mesh->mo_Points.size());
  std::vector<Triangle> tris;
  u32 start = 0;
  for (u32 el = 0; el < mesh->mo_Elements.size(); ++el) {
    if (el == def.u32_Element) start = static_cast<u32>(tris.size()) + def.u32_Triangle;
    for (const K3D_geometric_tt_IT_& t : mesh->mo_Elements[el].mo_Triangles) {
      Triangle tri;
      for (u32 k = 0; k < 3; ++k) {
        tri.p[k] = t.au16_Points[k];
        tri.uv[k] = t.au16_UVs[k];
      }
      tris.push_back(tri);
    }
  }
  for (const Triangle& t : tris)
    for (u16 p : t.p)
      if (p >= pointCount) return;  // a triangle naming no point: nothing is painted
  std::vector<std::vector<u32>> around(pointCount);
  for (u32 t = 0; t < tris.size(); ++t)
    for (u32 k = 0; k < 3; ++k)
      if (std::find(around[tris[t].p[k]].begin(), around[tris[t].p[k]].end(), t) == around[tris[t].p[k]].end())
        around[tris[t].p[k]].push_back(t);
  auto point = [&](u32 p) { return Of(mesh->mo_Points[p]); };
  const MTH_tt_Vector3* normals = mesh->pt_GetVertexNormals();
  auto normalAt = [&](u32 p, const Triangle& t) {
    V3 n = normals != nullptr ? Normalised(Of(normals[p])) : V3{};
    if (Length(n) < 0.5f) n = Normalised(Cross(Sub(point(t.p[1]), point(t.p[0])), Sub(point(t.p[2]), point(t.p[0]))));
    return n;
  };
  // The triangles other than t sharing mesh points p and q.
  auto across = [&](u32 t, u32 p, u32 q, auto&& fn) {
    for (u32 other : around[p]) {
      if (other == t) continue;
      const Triangle& o = tris[other];
      if (o.p[0] == q || o.p[1] == q || o.p[2] == q) fn(other);
    }
  };

  // The start triangle laid flat around the hit point.
  std::vector<Vertex> verts(pointCount);
  const Triangle& first = tris[start];
  const V3 A = point(first.p[0]), B = point(first.p[1]), C = point(first.p[2]);
  const f32 wa = 1.0f - def.f32_B - def.f32_C;
  const V3 hit = Add(Add(Mul(A, wa), Mul(B, def.f32_B)), Mul(C, def.f32_C));
  V3 n0 = Normalised(Cross(Sub(B, A), Sub(C, A)));
  V3 t1 = Normalised(Sub(B, A));
  if (Length(t1) < 0.5f) t1 = Normalised(Sub(C, A));
  if (Length(t1) < 0.5f) t1 = {1.0f, 0.0f, 0.0f};
  if (Length(n0) < 0.5f) n0 = Normalised(Cross(t1, std::fabs(t1.z) < 0.9f ? V3{0.0f, 0.0f, 1.0f} : V3{1.0f, 0.0f, 0.0f}));
  const V3 t2 = Cross(n0, t1);
  for (u32 k = 0; k < 3; ++k) {
    Vertex& v = verts[first.p[k]];
    const V3 rel = Sub(point(first.p[k]), hit);
    v.placed = 1;
    v.px = Dot(rel, t1);
    v.py = Dot(rel, t2);
    v.d = std::sqrt(v.px * v.px + v.py * v.py);
    v.back = Normalised(Mul(rel, -1.0f));
    if (Length(v.back) < 0.5f) v.back = Mul(t1, -1.0f);
  }

  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<Candidate>> queue;
  // A vertex reached past the placed segment (pa, pb) (or point).
  auto offer = [&](u32 vertex, const Vertex& pa, const Vertex* pb) {
    Vertex& v = verts[vertex];
    if (v.placed != 0) return;
    f32 nx = pa.px, ny = pa.py, key2 = 0.0f;
    if (pb != nullptr) {
      const f32 ex = pb->px - pa.px, ey = pb->py - pa.py;
      const f32 len2 = ex * ex + ey * ey;
      const f32 t = len2 > kTiny ? std::clamp(-(pa.px * ex + pa.py * ey) / len2, 0.0f, 1.0f) : 0.0f;
      nx = pa.px + t * ex;
      ny = pa.py + t * ey;
      const f32 nl = std::sqrt(nx * nx + ny * ny);
      key2 = nl > kTiny && len2 > kTiny ? std::fabs((nx * ex + ny * ey) / (nl * std::sqrt(len2))) : 0.0f;
    }
    const f32 key = nx * nx + ny * ny;
    if (v.waiting != 0 && (key > v.key || (key == v.key && key2 >= v.key2))) return;
    v.waiting = 1;
    v.key = key;
    v.key2 = key2;
    queue.push({key, key2, vertex});
  };
  std::vector<std::pair<u32, u32>> seams;  // (triangle, edge)
  auto mesh2uv = [&](const Triangle& t, u32 p) -> const K3D_geometric_tt_UV_* {
    for (u32 k = 0; k < 3; ++k)
      if (t.p[k] == p) return t.uv[k] < mesh->mo_UVs.size() ? &mesh->mo_UVs[t.uv[k]] : nullptr;
    return nullptr;
  };
  auto sameUV = [&](const Triangle& t, const Triangle& o, u32 p) {
    u16 ti = 0, oi = 0;
    for (u32 k = 0; k < 3; ++k) {
      if (t.p[k] == p) ti = t.uv[k];
      if (o.p[k] == p) oi = o.uv[k];
    }
    if (ti == oi) return true;
    const K3D_geometric_tt_UV_* a1 = mesh2uv(t, p);
    const K3D_geometric_tt_UV_* b1 = mesh2uv(o, p);
    return a1 != nullptr && b1 != nullptr && std::fabs(a1->f32_U - b1->f32_U) <= kSeamEpsilon &&
           std::fabs(a1->f32_V - b1->f32_V) <= kSeamEpsilon;
  };
  auto paintTriangle = [&](u32 ti) {
    Triangle& t = tris[ti];
    t.painted = 1;
    f32 corners[3][2];
    for (u32 k = 0; k < 3; ++k) canvasPoint(t.uv[k], corners[k]);
    const f32 winding = (corners[1][0] - corners[0][0]) * (corners[2][1] - corners[0][1]) -
                        (corners[1][1] - corners[0][1]) * (corners[2][0] - corners[0][0]);
    const Drawer& drawer = winding >= 0.0f ? static_cast<const Drawer&>(mo_DrawerL2R) : mo_DrawerR2L;
    drawer.DrawTriangle(st, corners[0], corners[1], corners[2]);
    for (u32 k = 0; k < 3; ++k) {
      const u32 p = t.p[k], q = t.p[(k + 1) % 3];
      bool seam = false;
      across(ti, p, q, [&](u32 other) {
        const Triangle& o = tris[other];
        const bool distinct = o.uv[0] != o.uv[1] && o.uv[1] != o.uv[2] && o.uv[0] != o.uv[2];
        if (distinct && !(sameUV(t, o, p) && sameUV(t, o, q))) seam = true;
      });
      if (seam) seams.emplace_back(ti, k);
    }
    // A triangle whose mask is fully transparent at its UV centroid ends
    // the walk there.
    if (st.po_Mask != nullptr) {
      f32 u = 0.0f, v = 0.0f;
      for (u16 uv : t.uv)
        if (uv < mesh->mo_UVs.size()) u += mesh->mo_UVs[uv].f32_U, v += mesh->mo_UVs[uv].f32_V;
      u /= 3.0f;
      v /= 3.0f;
      u -= std::floor(u);
      v -= std::floor(v);
      if (!(u >= 0.0f && u < 1.0f)) u = 0.0f;
      if (!(v >= 0.0f && v < 1.0f)) v = 0.0f;
      const u32 mx = static_cast<u32>(u * static_cast<f32>(mask.u32_Width() - 1));
      const u32 my = static_cast<u32>(v * static_cast<f32>(mask.u32_Height() - 1));
      const u8 m = mask.pu8_Row(my)[mx];
      if (m == (st.b_Inverted != 0 ? 255 : 0)) return;
    }
    // Vertices across the edges, and the triangle's own unplaced ones.
    std::vector<u32> placedCorners;
    for (u32 k = 0; k < 3; ++k)
      if (verts[t.p[k]].placed != 0) placedCorners.push_back(t.p[k]);
    for (u32 k = 0; k < 3; ++k) {
      const u32 p = t.p[k], q = t.p[(k + 1) % 3];
      if (verts[p].placed == 0 || verts[q].placed == 0) continue;
      across(ti, p, q, [&](u32 other) {
        if (tris[other].painted != 0) return;
        for (u16 r : tris[other].p)
          if (r != p && r != q) offer(r, verts[p], &verts[q]);
      });
    }
    for (u32 k = 0; k < 3; ++k) {
      if (verts[t.p[k]].placed != 0 || placedCorners.empty()) continue;
      offer(t.p[k], verts[placedCorners[0]], placedCorners.size() > 1 ? &verts[placedCorners[1]] : nullptr);
    }
  };

  paintTriangle(start);
  while (!queue.empty()) {
    const Candidate next = queue.top();
    queue.pop();
    Vertex& v = verts[next.vertex];
    if (v.placed != 0 || next.key != v.key || next.key2 != v.key2) continue;
    if (!(next.key < reach2)) break;
    // Unfold v from its placed neighbours (the placed corners of the
    // triangles around it, painted ones included: a vertex reached through
    // a painted triangle may have no placed corner elsewhere).
    const V3 X = point(next.vertex);
    f32 largest = 0.0f, smallest = -1.0f, sumx = 0.0f, sumy = 0.0f, firstx = 0.0f, firsty = 0.0f;
    bool any = false;
    for (u32 ti : around[next.vertex]) {
      const Triangle& t = tris[ti];
      for (u16 g : t.p) {
        if (g == next.vertex || verts[g].placed == 0) continue;
        const Vertex& G = verts[g];
        const V3 E = Sub(X, point(g));
        const f32 el = Length(E);
        const V3 n = normalAt(g, t);
        const V3 et = Tangent(E, n);
        const V3 bt = Tangent(G.back, n);
        f32 qx = 0.0f, qy = 0.0f;
        if (G.d > kTiny && Length(et) > kTiny && Length(bt) > kTiny) {
          const f32 cosA = std::clamp(Dot(et, bt) / (Length(et) * Length(bt)), -1.0f, 1.0f);
          f32 sinA = std::sqrt(std::max(0.0f, 1.0f - cosA * cosA));
          if (Dot(n, Cross(bt, et)) < 0.0f) sinA = -sinA;
          // The direction back toward the hit point, turned by the angle.
          const f32 bx = -G.px / G.d, by = -G.py / G.d;
          qx = G.px + el * (bx * cosA - by * sinA);
          qy = G.py + el * (bx * sinA + by * cosA);
        } else {
          // From the hit point itself: the edge seen in the start plane.
          const V3 dir = Normalised(V3{Dot(E, t1), Dot(E, t2), 0.0f});
          qx = G.px + el * dir.x;
          qy = G.py + el * dir.y;
        }
        const f32 ql = std::sqrt(qx * qx + qy * qy);
        largest = std::max(largest, ql);
        smallest = smallest < 0.0f ? G.d : std::min(smallest, G.d);
        if (!any) firstx = qx, firsty = qy;
        if (ql > kTiny) sumx += qx / ql, sumy += qy / ql;
        any = true;
      }
    }
    if (!any) continue;
    v.placed = 1;
    v.d = std::max(largest, smallest);
    const f32 sl = std::sqrt(sumx * sumx + sumy * sumy);
    if (sl > kTiny) {
      v.px = v.d * sumx / sl;
      v.py = v.d * sumy / sl;
    } else {
      v.px = firstx;
      v.py = firsty;
    }
    // The back direction, carried into 3D through a triangle around v
    // whose two other corners are placed.
    v.back = Normalised(Sub(hit, X));
    for (u32 ti : around[next.vertex]) {
      const Triangle& t = tris[ti];
      u32 others[2];
      u32 n = 0;
      for (u16 g : t.p)
        if (g != next.vertex && verts[g].placed != 0 && n < 2) others[n++] = g;
      if (n < 2) continue;
      const Vertex& P = verts[others[0]];
      const Vertex& Q = verts[others[1]];
      const f32 ax = P.px - v.px, ay = P.py - v.py, bx = Q.px - v.px, by = Q.py - v.py;
      const f32 dt = ax * by - ay * bx;
      if (std::fabs(dt) <= kTiny) continue;
      const f32 wx = -v.px, wy = -v.py;
      const f32 al = (wx * by - wy * bx) / dt;
      const f32 be = (ax * wy - ay * wx) / dt;
      const V3 back = Normalised(Add(Mul(Sub(point(others[0]), X), al), Mul(Sub(point(others[1]), X), be)));
      if (Length(back) > 0.5f) v.back = back;
      break;
    }
    for (u32 ti : around[next.vertex])
      if (tris[ti].painted == 0) paintTriangle(ti);
  }

  st.PaintVisited();

  // Seam extension: texels just outside a seam edge copy the edge texel.
  const i32 lastX = st.i32_CanvasW - 1;
  const i32 lastY = st.i32_CanvasH - 1;
  auto extend = [&](i32 x, i32 y, i32 fromX, i32 fromY) {
    if (x < 0 || y < 0 || x > lastX || y > lastY) return;
    if (!st.b_Visit(x, y)) return;
    const u8* src = st.pu8_Texel(fromX, fromY);
    u8* dst = st.pu8_Texel(x, y);
    for (u32 k = 0; k < 4; ++k) dst[k] = src[k];
  };
  for (const auto& [ti, edge] : seams) {
    const Triangle& t = tris[ti];
    f32 pa[2], pb[2], pc[2];
    canvasPoint(t.uv[edge], pa);
    canvasPoint(t.uv[(edge + 1) % 3], pb);
    canvasPoint(t.uv[(edge + 2) % 3], pc);
    const f32 dx = pb[0] - pa[0], dy = pb[1] - pa[1];
    if (dy != 0.0f) {
      // Rows: the outside is the side away from the third corner.
      const f32 xAtC = pa[0] + (pc[1] - pa[1]) * dx / dy;
      const i32 sx = pc[0] < xAtC ? 1 : -1;
      const i32 y0 = std::max(0, static_cast<i32>(std::floor(std::min(pa[1], pb[1]) + 0.5f)));
      const i32 y1 = std::min(lastY, static_cast<i32>(std::floor(std::max(pa[1], pb[1]) + 0.5f)));
      for (i32 y = y0; y <= y1; ++y) {
        const f32 yy = std::clamp(static_cast<f32>(y), std::min(pa[1], pb[1]), std::max(pa[1], pb[1]));
        const i32 xe = std::clamp(static_cast<i32>(std::floor(pa[0] + (yy - pa[1]) * dx / dy + 0.5f)), 0, lastX);
        extend(xe + sx, y, xe, y);
        extend(xe + 2 * sx, y, xe, y);
      }
    }
    if (std::fabs(dx) > std::fabs(dy)) {
      // A top or bottom edge: the row just outside.
      const f32 yAtC = pa[1] + (pc[0] - pa[0]) * dy / dx;
      const i32 sy = pc[1] < yAtC ? 1 : -1;
      const i32 x0 = std::max(0, static_cast<i32>(std::floor(std::min(pa[0], pb[0]) + 0.5f)));
      const i32 x1 = std::min(lastX, static_cast<i32>(std::floor(std::max(pa[0], pb[0]) + 0.5f)));
      for (i32 x = x0; x <= x1; ++x) {
        const f32 xx = std::clamp(static_cast<f32>(x), std::min(pa[0], pb[0]), std::max(pa[0], pb[0]));
        const i32 ye = std::clamp(static_cast<i32>(std::floor(pa[1] + (xx - pa[0]) * dy / dx + 0.5f)), 0, lastY);
        extend(x, ye + sy, x, ye);
      }
    }
  }
}
