// Shadow records: the projection frame of a shadow along one direction,
// its world box, its prepared colour, and the sorted list of the frame.

#include "visual/k3d_shadow_list.h"

#include <cmath>

#include "math/math_matrix44.h"
#include "math/math_vectors.h"
#include "math/math_vectors_single.h"
#include "visual/k3d_display.h"
#include "visual/k3d_render_target.h"
#include "visual/k3d_shadow_instance.h"
#include "visual/k3d_visibility.h"

namespace {

using V3 = MTH_tt_Vector3;
namespace sm = MTH_Single;

// Flips w when it points against d: w = (0,0,1) with d = (0,0,-1) gives (0,0,-1). A perpendicular
// w is kept.
V3 SdwFacing(const V3& w, const V3& d) { return sm::Dot(w, d) < 0.0f ? sm::Scale(w, -1.0f) : w; }

// The per-shadow part of a record, rebuilt when the shadow changes between
// two records.
struct SdwShadowCache {
  // The key is the address alone. Parameters changed between two records of the same shadow are
  // not seen until another shadow, EndFrame or Free replaces the entry, so finish the changes
  // before adding records.
  const K3D_ShadowInstance* po_Shadow = nullptr;
  V3 t_Extents{};
  // Extents used for the cached sizes: (1,1,1) for a fixed texture, otherwise the same as
  // t_Extents.
  V3 t_SizeExtents{};
  V3 t_Centre{};
  V3 t_Rows[3]{};
  // Axis modes 0 to 2 fill t_R, and modes 3 to 5 fill t_A, t_B and t_W. The ones a mode does not
  // fill may still hold an earlier shadow's values, so SdwFrame must read only those of its mode.
  V3 t_A{}, t_B{}, t_W{}, t_R{};
  f32 f32_SizeA = 0.0f;
  f32 f32_SizeB = 0.0f;
};

// State shared by the functions below: b_AddRecord fills the records through the cache, EndFrame
// empties it for the next frame, and Free drops the records and the cache whenever a shadow
// instance is destroyed.
struct SdwListState {
  std::vector<K3D_tt_ShadowRecord> records;
  u32 rendered = 0;
  K3D_texture* targets[K3D_kShadowRenderedMax] = {};
  SdwShadowCache cache;
  f32 fadeStart = 0.0f;
  // An end below the start turns distance fading off, which holds until SetFadeDistances is
  // called.
  f32 fadeEnd = -1.0f;
};

SdwListState& SdwState() {
  static SdwListState state;
  return state;
}

void SdwBuildCache(SdwShadowCache& c, const K3D_ShadowInstance& s) {
  c.po_Shadow = &s;
  const MTH_tt_Box& box = s.mst_Box;
  // An empty box must count as zero size: subtracting its inverted limits would overflow to minus
  // infinity.
  c.t_Extents = K3D_b_ShadowBoxIsEmpty(box) != 0 ? V3{0.0f, 0.0f, 0.0f} : sm::Sub(box.t_Max, box.t_Min);
  const bool fixedTexture = (s.mu32_ShadowFlags & K3D_kShadowRendered) == 0;
  c.t_SizeExtents = fixedTexture ? V3{1.0f, 1.0f, 1.0f} : c.t_Extents;
  for (u32 r = 0; r < 3; ++r) c.t_Rows[r] = MTH_Matrix44Row(&s.mst_ShadowMatrix, r);
  // Taken from the limits, since growing a box does not maintain t_Center.
  V3 local = K3D_b_ShadowBoxIsEmpty(box) != 0 ? V3{0.0f, 0.0f, 0.0f} : sm::Scale(sm::Add(box.t_Min, box.t_Max), 0.5f);
  V3 centre;
  MTH_Matrix44Vertex3Transform(&centre, &s.mst_ShadowMatrix, &local);
  // The offset runs along the matrix rows as they are, so their scale counts: an offset of 0.5 on
  // a row of length 2 moves the centre by 1.
  for (u32 r = 0; r < 3; ++r) centre = sm::Add(centre, sm::Scale(c.t_Rows[r], s.af32_CentreOffset[r]));
  c.t_Centre = centre;
  const V3& e = c.t_SizeExtents;
  c.f32_SizeA = s.af32_Scale[0];
  c.f32_SizeB = s.af32_Scale[1];
  // With extents (2,4,6), unit scales and a rendered shadow, mode 4 gives sizes 2 and 6, with row
  // 1 as the depth axis. Modes 0 to 2 settle only the first size, and modes above 5 leave both at
  // the bare scales, because the rest depends on the direction.
  switch (s.mu32_AxisMode) {
    case 0: c.f32_SizeA = s.af32_Scale[0] * e.x, c.t_R = c.t_Rows[0]; break;
    case 1: c.f32_SizeA = s.af32_Scale[0] * e.y, c.t_R = c.t_Rows[1]; break;
    case 2: c.f32_SizeA = s.af32_Scale[0] * e.z, c.t_R = c.t_Rows[2]; break;
    case 3:
      c.t_A = c.t_Rows[0], c.t_B = c.t_Rows[1], c.t_W = c.t_Rows[2];
      c.f32_SizeA = s.af32_Scale[0] * e.x, c.f32_SizeB = s.af32_Scale[1] * e.y;
      break;
    case 4:
      c.t_A = c.t_Rows[0], c.t_B = c.t_Rows[2], c.t_W = c.t_Rows[1];
      c.f32_SizeA = s.af32_Scale[0] * e.x, c.f32_SizeB = s.af32_Scale[1] * e.z;
      break;
    case 5:
      c.t_A = c.t_Rows[1], c.t_B = c.t_Rows[2], c.t_W = c.t_Rows[0];
      c.f32_SizeA = s.af32_Scale[0] * e.y, c.f32_SizeB = s.af32_Scale[1] * e.z;
      break;
    default: break;
  }
}

// The frame of the projection along d: the two rectangle axes (scaled by
// their sizes) and the depth axis.
void SdwFrame(const SdwShadowCache& c, const K3D_ShadowInstance& s, const V3& d, V3* outA, V3* outB, V3* outW) {
  // The caster's own extents: a fixed texture's unit size extents only set
  // the sizes of step one (the cache).
  const V3& e = c.t_Extents;
  // Worked on as copies, because the cached sizes serve further directions of the same shadow.
  f32 sizeA = c.f32_SizeA, sizeB = c.f32_SizeB;
  V3 a{}, b{}, w{};
  const u32 mode = s.mu32_AxisMode;
  if (mode <= 2) {
    a = sm::Unit(c.t_R);
    b = sm::Unit(sm::Cross(a, d));
    w = sm::Cross(a, b);
    // q tells how far b lies along the nearer of the two remaining rows, and blends their extents.
    // In mode 0 with extents (2,4,6), b along row 1 gives 4, b along row 2 gives 6, and q = 0.5
    // gives 5.
    const f32 q = std::fabs(sm::Dot(sm::Unit(mode == 0 ? c.t_Rows[1] : c.t_Rows[0]), b));
    const f32 far = mode == 2 ? e.y : e.z;
    const f32 near = mode == 0 ? e.y : e.x;
    sizeB = s.af32_Scale[1] * ((1.0f - q) * far + q * near);
  } else if (mode <= 5) {
    a = c.t_A, b = c.t_B;
    // Facing d first keeps the turn below to at most a quarter circle.
    w = SdwFacing(c.t_W, d);
    const V3 axis = sm::Cross(w, d);
    const V3 diff = sm::Sub(w, d);
    const bool differs = std::fabs(diff.x) > K3D_kShadowDirectionEpsilon ||
                         std::fabs(diff.y) > K3D_kShadowDirectionEpsilon || std::fabs(diff.z) > K3D_kShadowDirectionEpsilon;
    // The matrix row may be scaled, so w can differ from d and still be parallel to it. The cross
    // product is then zero and gives no axis to turn about.
    if (differs && sm::Dot(axis, axis) != 0.0f) {
      // Turn the frame so that W lies along d: of the two senses of the
      // angle, the one that brings W onto d.
      const f32 angle = MTH_f32_Vec3AbsAngle(&d, &w);
      V3 plus, minus;
      MTH_Vec3Rotate(&plus, &w, angle, &axis);
      MTH_Vec3Rotate(&minus, &w, -angle, &axis);
      const f32 turn = sm::Dot(plus, d) >= sm::Dot(minus, d) ? angle : -angle;
      V3 t;
      MTH_Vec3Rotate(&t, &a, turn, &axis), a = t;
      MTH_Vec3Rotate(&t, &b, turn, &axis), b = t;
      MTH_Vec3Rotate(&t, &w, turn, &axis), w = t;
    }
    a = sm::Unit(a), b = sm::Unit(b);
  } else {
    const f32 wz = std::fabs(d.z);
    // The height and the flat diagonal are mixed by the slope of d, which must have unit length.
    // With extents (3,4,12) the diagonal is 5; before scaling, the first size is 5 for a vertical
    // d, 12 for a horizontal one and 12.6 for d.z = 0.6. The fmax keeps rounding from putting a
    // negative number under the root.
    const f32 flat = std::sqrt(e.x * e.x + e.y * e.y);
    sizeB *= flat;
    sizeA = (std::sqrt(std::fmax(0.0f, 1.0f - wz * wz)) * e.z + flat * wz) * sizeA;
    V3 ref = sm::Unit(c.t_Rows[2]);
    // Within about 2.6 degrees of d the cross product is nearly zero and its direction unreliable,
    // so another row takes over.
    if (std::fabs(sm::Dot(ref, d)) > 0.999f) ref = sm::Unit(c.t_Rows[0]);
    b = sm::Unit(sm::Cross(ref, d));
    a = sm::Cross(b, d);
    // This comes out opposite to d; the final SdwFacing turns it round.
    w = sm::Cross(b, a);
  }
  // Negating both axes is a half turn within the rectangle.
  if ((s.mu32_ShadowFlags & K3D_kShadowMirror) != 0) a = sm::Scale(a, -1.0f), b = sm::Scale(b, -1.0f);
  // A quarter turn: the sizes change places with their axes, so sizes 2 and 3 become 3 and 2.
  if ((s.mu32_ShadowFlags & K3D_kShadowSwapAxes) != 0) {
    const V3 oldA = a;
    a = sm::Scale(b, -1.0f), b = oldA;
    const f32 t = sizeA;
    sizeA = sizeB, sizeB = t;
  }
  // Removes the part along d, so the rectangle stands square to the projection. The axes are not
  // made unit length again: one at 30 degrees to d keeps half its length, and its size shrinks
  // with it.
  a = sm::Sub(a, sm::Scale(d, sm::Dot(a, d)));
  b = sm::Sub(b, sm::Scale(d, sm::Dot(b, d)));
  *outA = sm::Scale(a, sizeA);
  *outB = sm::Scale(b, sizeB);
  *outW = SdwFacing(w, d);
}

// The record's box must start inverted, as b_AddRecord sets it, or the starting values would stay
// part of it.
void SdwGrow(K3D_tt_ShadowRecord& r, const V3& p) {
  r.t_BoxMin = {std::fmin(r.t_BoxMin.x, p.x), std::fmin(r.t_BoxMin.y, p.y), std::fmin(r.t_BoxMin.z, p.z)};
  r.t_BoxMax = {std::fmax(r.t_BoxMax.x, p.x), std::fmax(r.t_BoxMax.y, p.y), std::fmax(r.t_BoxMax.z, p.z)};
}

// 0 when the box lies wholly outside one plane of the view's frustum (an
// unset frustum keeps everything).
u32 b_SdwBoxInView(const V3& lo, const V3& hi) {
  const K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return 1;
  const K3D_Frustum& f = display->mo_Visibility.t_GetFrustum();
  for (const MTH_tt_Plane& p : f.ast_Planes) {
    // Picks the corner with the lowest signed distance, as the plane normals point outwards. For
    // normal (1,0,0) and D = -10, a box from x = 12 gives 2 and is dropped, while one from 8 to 12
    // gives -2 and is kept. A box outside the frustum but not wholly beyond a single plane is kept
    // too.
    const V3 nearest = {p.t_Normal.x >= 0.0f ? lo.x : hi.x, p.t_Normal.y >= 0.0f ? lo.y : hi.y,
                        p.t_Normal.z >= 0.0f ? lo.z : hi.z};
    if (sm::Dot(p.t_Normal, nearest) + p.f32_D > 0.0f) return 0;
  }
  return 1;
}

// The depth along the view of the box's point nearest the camera.
f32 f32_SdwNearestDepth(const V3& lo, const V3& hi) {
  const K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return 0.0f;
  const MTH_tt_Matrix44& v = *display->getViewMatrix();
  // Smaller view z is nearer. The transform is linear, so the minimum over the box lies at one of
  // its corners.
  f32 depth = 3.402822e38f;
  for (u32 k = 0; k < 8; ++k) {
    const V3 p = {(k & 1) != 0 ? hi.x : lo.x, (k & 2) != 0 ? hi.y : lo.y, (k & 4) != 0 ? hi.z : lo.z};
    V3 view;
    MTH_Matrix44Vertex3Transform(&view, &v, &p);
    depth = std::fmin(depth, view.z);
  }
  return depth;
}

u32 u32_SdwChannel(u32 colour, u32 i) { return (colour >> (8 * i)) & 0xFFu; }

// A light shadow squares each channel, so 128 becomes 64; a dark one inverts it, so black becomes
// 255. The colour's top byte is dropped and the result's is 0xFF.
u32 u32_SdwPrepareColour(u32 colour, u32 light, f32 fade, f32 length) {
  u32 c[3];
  for (u32 i = 0; i < 3; ++i) {
    const u32 v = u32_SdwChannel(colour, i);
    c[i] = light != 0 ? static_cast<u32>(std::lround(static_cast<f32>(v * v) / 255.0f)) : (~v & 0xFFu);
  }
  if (fade < 1.0f) {
    // A longer shadow fades less: fade 0.5 at length 2 becomes 0.75, which takes a channel of 255
    // to 191.
    if (length > 1.0f) fade = (fade - 1.0f) / length + 1.0f;
    for (u32& v : c) v = static_cast<u32>(std::lround(static_cast<f32>(v) * std::fmax(0.0f, fade))) & 0xFFu;
  }
  return c[0] | (c[1] << 8) | (c[2] << 16) | 0xFF000000u;
}

// -1, 0 or 1 by the first of x, y, z that differs by more than the
// direction tolerance.
i32 i32_SdwCompareDirections(const V3& a, const V3& b) {
  const f32 pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  for (u32 i = 0; i < 3; ++i) {
    // Components this close count as equal, so records with nearly the same direction are ordered
    // by colour next.
    if (std::fabs(pa[i] - pb[i]) < K3D_kShadowDirectionEpsilon) continue;
    return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace

namespace K3D_ShadowList {

// This is the live list: a later b_AddRecord can move its elements, so do not keep pointers into
// it across one.
std::vector<K3D_tt_ShadowRecord>& ao_Records() { return SdwState().records; }
u32 u32_RenderedCount() { return SdwState().rendered; }
// A number outside the array falls back to slot 0. The reference lets the caller fill the slot,
// which EndFrame releases.
K3D_texture*& po_Target(u32 n) { return SdwState().targets[n < K3D_kShadowRenderedMax ? n : 0]; }

void SetFadeDistances(f32 start, f32 end) {
  SdwState().fadeStart = start;
  SdwState().fadeEnd = end;
}

// The light flag weighs most, then the group, the two variant flags, the blend mode, the direction
// and the colour. A null shadow counts as flags 0 and group 0.
u32 b_Before(const K3D_tt_ShadowRecord& n, const K3D_tt_ShadowRecord& r) {
  const u32 fn = n.po_Shadow != nullptr ? n.po_Shadow->mu32_ShadowFlags : 0u;
  const u32 fr = r.po_Shadow != nullptr ? r.po_Shadow->mu32_ShadowFlags : 0u;
  const u8 gn = n.po_Shadow != nullptr ? n.po_Shadow->mu8_Group : 0u;
  const u8 gr = r.po_Shadow != nullptr ? r.po_Shadow->mu8_Group : 0u;
  for (const u32 bit : {K3D_kShadowLight}) {
    if ((fn & bit) != (fr & bit)) return (fn & bit) != 0 ? 1u : 0u;
  }
  if (gn != gr) return gn < gr ? 1u : 0u;
  for (const u32 bit : {K3D_kShadowVariantA, K3D_kShadowVariantB}) {
    if ((fn & bit) != (fr & bit)) return (fn & bit) != 0 ? 1u : 0u;
  }
  if (n.u8_BlendMode != r.u8_BlendMode) return n.u8_BlendMode < r.u8_BlendMode ? 1u : 0u;
  const i32 dir = i32_SdwCompareDirections(n.t_Direction, r.t_Direction);
  if (dir != 0) return dir < 0 ? 1u : 0u;
  if (n.u32_Colour != r.u32_Colour) return n.u32_Colour < r.u32_Colour ? 1u : 0u;
  // Equal records answer 1, so a new record goes ahead of its equals. For the same reason this is
  // not a strict order and does not fit std::sort.
  return fr >= fn ? 1u : 0u;
}

u32 b_AddRecord(K3D_ShadowInstance* shadow, const MTH_tt_Vector3& d, f32 length, f32 fade, u32 colour) {
  if (shadow == nullptr) return 0;
  SdwListState& st = SdwState();
  if (st.cache.po_Shadow != shadow) SdwBuildCache(st.cache, *shadow);
  const SdwShadowCache& c = st.cache;
  const u32 flags = shadow->mu32_ShadowFlags;

  K3D_tt_ShadowRecord r;
  r.po_Shadow = shadow;
  r.t_Direction = d;
  r.f32_Length = length;
  V3 a, b, w;
  SdwFrame(c, *shadow, d, &a, &b, &w);
  r.t_Centre = c.t_Centre;
  r.t_BoxMin = {3.402822e38f, 3.402822e38f, 3.402822e38f};
  r.t_BoxMax = sm::Scale(r.t_BoxMin, -1.0f);
  // This box reaches the full extents to both sides of the centre and ignores direction and
  // length: extents of 2 give -2 to 2 around it.
  if ((flags & K3D_kShadowBoxOnly) != 0) {
    SdwGrow(r, sm::Sub(c.t_Centre, c.t_Extents));
    SdwGrow(r, sm::Add(c.t_Centre, c.t_Extents));
  } else {
    // Each corner is also taken at the far end of the shadow, so the box covers the whole swept
    // volume.
    const V3 reach = sm::Scale(d, length);
    for (u32 k = 0; k < 8; ++k) {
      const V3 corner = sm::Add(sm::Add(sm::Add(c.t_Centre, (k & 1) != 0 ? a : sm::Scale(a, -1.0f)), (k & 2) != 0 ? b : sm::Scale(b, -1.0f)),
                            (k & 4) != 0 ? w : sm::Scale(w, -1.0f));
      SdwGrow(r, corner);
      SdwGrow(r, sm::Add(corner, reach));
    }
  }
  // Shifts the centre and the box together against the direction; with d = (0,0,-1) and offset 0.5
  // both rise by 0.5. It has to come before the view and distance tests, which use the shifted
  // box.
  const V3 back = sm::Scale(d, -shadow->mf32_Offset);
  r.t_Centre = sm::Add(r.t_Centre, back);
  r.t_BoxMin = sm::Add(r.t_BoxMin, back);
  r.t_BoxMax = sm::Add(r.t_BoxMax, back);

  // A record dropped here or by distance has not yet taken a number from the rendered count.
  if (b_SdwBoxInView(r.t_BoxMin, r.t_BoxMax) == 0) return 0;
  if (st.fadeEnd >= st.fadeStart) {
    const f32 depth = f32_SdwNearestDepth(r.t_BoxMin, r.t_BoxMax);
    if (depth > st.fadeEnd) return 0;
    if (depth > st.fadeStart) {
      // Replaces the caller's fade, which is kept only up to the start distance. With start 10 and
      // end 20, depth 15 gives 0.5.
      fade = st.fadeEnd > st.fadeStart ? 1.0f - (depth - st.fadeStart) / (st.fadeEnd - st.fadeStart) : 0.0f;
      if (fade <= 0.0f) return 0;
    }
  }

  // Half of the skew between the two rectangle axes goes to each.
  const f32 la = sm::Length(a), lb = sm::Length(b);
  const V3 ua = lb > 0.0f ? sm::Scale(b, 1.0f / lb) : b;
  const V3 ub = la > 0.0f ? sm::Scale(a, 1.0f / la) : a;
  // ua is the unit of b and ub the unit of a, so U follows b and V follows a. For a = (1,0,0) and
  // b = (0.6,0.8,0), k is 0.3, u is (0.3,0.8,0) and v is (0.82,-0.24,0). Their dot product falls
  // from 0.6 to 0.054: nearly square, not exactly.
  const f32 k = sm::Dot(ua, ub) * 0.5f;
  const V3 u = sm::Sub(b, sm::Scale(ub, lb * k));
  const V3 v = sm::Sub(a, sm::Scale(ua, la * k));
  const f32 lu = sm::Length(u), lv = sm::Length(v);
  // The inverse length makes an offset of u from the centre measure 1 along the unit axis. A zero
  // length gives scale 0 instead of a division by zero.
  r.f32_UScale = lu > 0.0f ? 1.0f / lu : 0.0f;
  r.f32_VScale = lv > 0.0f ? 1.0f / lv : 0.0f;
  r.t_AxisU = sm::Unit(u);
  r.t_AxisV = sm::Unit(v);
  r.t_ThirdAxis = w;
  r.f32_DepthScale = length > 0.0f ? 1.0f / length : 0.0f;

  const u32 light = flags & K3D_kShadowLight;
  r.u8_BlendMode = light != 0 ? K3D_kShadowBlendLight : K3D_kShadowBlendDark;
  r.f32_Fade = fade;
  r.u32_Colour = u32_SdwPrepareColour(colour, light, fade, length);
  if ((flags & K3D_kShadowRendered) != 0) r.u32_Number = st.rendered++;

  std::vector<K3D_tt_ShadowRecord>& list = st.records;
  // The room is made before the iterator is taken, so the insert cannot reallocate.
  if (list.size() == list.capacity()) list.reserve(list.capacity() + 10);
  auto at = list.begin();
  while (at != list.end() && b_Before(r, *at) == 0) ++at;
  list.insert(at, r);
  return 1;
}

void EndFrame() {
  SdwListState& st = SdwState();
  st.records.clear();
  st.rendered = 0;
  // Makes the next frame read the parameters of its first shadow afresh.
  st.cache = SdwShadowCache();
  K3D_S* display = K3D_gpo_Display;
  for (K3D_texture*& target : st.targets) {
    if (target != nullptr && display != nullptr && display->mpo_RenderTargets != nullptr)
      display->mpo_RenderTargets->ReleaseRenderTarget(&target);
    // The slot is emptied even when there was no display to release the target to.
    target = nullptr;
  }
}

void Free() {
  SdwListState& st = SdwState();
  // Swapping with an empty vector gives the memory back, which the clear in EndFrame does not. The
  // rendered count and the targets are left for EndFrame.
  std::vector<K3D_tt_ShadowRecord>().swap(st.records);
  st.cache = SdwShadowCache();
}

}  // namespace K3D_ShadowList
