// Vegetation generation: the generators that scatter points over the support
// mesh, the geometry-mode callback that turns them into mesh-list records,
// and the sprite grass: quads in a static vertex buffer whose top edges
// follow the wind.

#include <cmath>
#include <cstring>

#include "base/loader/loa_readers.h"
#include "base/timer/tim_frame_timer.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/gom_vgizmo.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_mesh_list.h"
#include "visual/k3d_renderer.h"
#include "visual/k3d_veg.h"

namespace {

using V3 = MTH_tt_Vector3;

constexpr f32 kTwoPi = 6.28318530717958647692f;
constexpr f32 kHalfPi = 1.57079632679489661923f;
constexpr u32 kNoColour = 0xFFFFFFFF;
constexpr u32 kNoSet = 0xFFFFFFFF;
// Low 30 bits of a vertex buffer's mu32_KindFrame, the part compared with the manager's frame
// number. The two bits above them are left untouched when a unit clears its points.
constexpr u32 kFrameBits = 0x3FFFFFFF;
constexpr u32 kVGMeshListColour = 0xFF00FF00;

V3 Add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Mul(const V3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged, so callers get no division by zero but must not count on
// unit length for degenerate input.
V3 Normalise(const V3& v) {
  const f32 n = std::sqrt(Dot(v, v));
  return n > 0.0f ? Mul(v, 1.0f / n) : v;
}

// Non-finite input becomes 0. std::fmod keeps the sign of its argument, hence the added turn for
// negative remainders: -1 becomes about 5.283.
f32 WrapAngle(f32 a) {
  if (!std::isfinite(a)) return 0.0f;
  a = std::fmod(a, kTwoPi);
  return a < 0.0f ? a + kTwoPi : a;
}

// The selector order is not the byte order: for 0x11223344, selector 0 gives 0x11, 1 gives 0x44, 2
// gives 0x33, and 3 or anything higher gives 0x22.
u32 ChannelOf(u32 colour, u32 selector) {
  switch (selector) {
    case 0:
      return colour >> 24;
    case 1:
      return colour & 0xFF;
    case 2:
      return (colour >> 8) & 0xFF;
    default:
      return (colour >> 16) & 0xFF;
  }
}

// Takes the low mantissa byte of x as a repeatable random value: the same position yields the same
// byte, so regenerating unchanged points keeps their look. Round coordinates such as 1.0 (bits
// 0x3F800000) give 0, which the writers treat as "no random variation".
u32 LowXByte(const V3& p) {
  u32 bits;
  std::memcpy(&bits, &p.x, 4);
  return bits & 0xFF;
}

// The colour array of a set of the mesh, when it has one colour per point.
const u32* ColourSet(const K3D_geometric* mesh, u32 key) {
  if (key == 0) return nullptr;
  const u32 index = mesh->u32_SearchRLI(static_cast<i32>(key));
  if (index == kNoSet || index >= mesh->mo_RLI.size()) return nullptr;
  const K3D_geometric_tt_RLI_& set = mesh->mo_RLI[index];
  // A set shorter than the point list is refused here, so the generators can index the returned
  // array by mesh point without a further check. The pointer still belongs to the mesh.
  if (set.mo_Colours.size() < mesh->mo_Points.u32_GetCount() || set.mo_Colours.empty()) return nullptr;
  return set.mo_Colours.data();
}

// Blends each of the four bytes on its own, clamps to 0..255 and truncates: bytes 255 and 0
// weighted 0.5 each give 127. The weights are expected to sum to about 1.
u32 BlendColours(const u32 c[3], const f32 w[3]) {
  u32 out = 0;
  for (u32 shift = 0; shift < 32; shift += 8) {
    const f32 v = w[0] * static_cast<f32>((c[0] >> shift) & 0xFF) + w[1] * static_cast<f32>((c[1] >> shift) & 0xFF) +
                  w[2] * static_cast<f32>((c[2] >> shift) & 0xFF);
    const u32 b = v <= 0.0f ? 0u : v >= 255.0f ? 255u : static_cast<u32>(v);
    out |= b << shift;
  }
  return out;
}

// The frame of a blade and its placement axis.
struct Blade {
  // S is a side vector perpendicular to the normal. P is the normal and U the normal bent by wind,
  // both tilted by the second rotation. T and F are the width axes around U, S1 and F1 those
  // around P, so quad tops follow U, T and F while bases stay on P, S1 and F1.
  V3 S, U, P, T, F, S1, F1;
};

// The axis must have unit length; otherwise the result is scaled as well as turned.
V3 RotateAround(const V3& v, const V3& axis, f32 angle) {
  f32 c = 1.0f;
  f32 s = 0.0f;
  MTH_OptCosSin(angle, &c, &s);
  // Rodrigues: v cos + (k x v) sin + k (k . v)(1 - cos).
  return Add(Add(Mul(v, c), Mul(Cross(axis, v), s)), Mul(axis, Dot(axis, v) * (1.0f - c)));
}

// Everything a quad writer needs of the vegetation this frame.
struct SpriteContext {
  // veg and unit have no default and must be set before BladeFrame or PointQuads runs;
  // PrepareContext fills in the rest.
  const K3D_veg* veg;
  const K3D_VegUnit* unit;
  K3D_tt_GZone zones[K3D_kGZonesPerGroup];
  u32 zoneCount = 0;
  // These axes stay in force when PrepareContext returns before reading the camera. Part 3 is what
  // uses them.
  V3 right{1.0f, 0.0f, 0.0f};
  V3 up{0.0f, 0.0f, 1.0f};
  V3 view{0.0f, 1.0f, 0.0f};
};

// Builds the axes in a fixed order: side vector, wind bend, tilt about the side vector, then the
// turn about the upright axes. Wind acts along x alone: a normal of (0, 0, 1) with a bend of 1
// gives U = (0.707, 0, 0.707).
Blade BladeFrame(const SpriteContext& ctx, const K3D_VertexGizmo& point) {
  const K3D_veg& veg = *ctx.veg;
  const u32 flags = ctx.unit->mu32_Flags;
  V3 n;
  MTH_Vec3UncompressNormal(&n, point.u32_Normal);
  Blade b{};
  // Both formulas give a vector perpendicular to n. The general one shrinks to zero when n is (0,
  // 1, 0) or (0, -1, 0), so normals within 0.0001 of the y axis take the first, which gives (1, 0,
  // 0) for (0, 1, 0).
  b.S = 1.0f - std::fabs(n.y) < 0.0001f ? Normalise({n.y, -n.x, 0.0f})
                                         : Normalise({-n.x * n.y, n.x * n.x - n.z * n.z, n.z * n.y});
  const f32 r = K3D_f32_VegRandom(point.u8_Random);
  // A random byte of 0 switches off both random rotations for the point, whatever value r has.
  const bool random = point.u8_Random != 0;
  const f32 angle1 = random && (flags & K3D_kVegRandomRotation) ? WrapAngle(r * ctx.unit->mf32_RotationRange) : 0.0f;
  const f32 angle2 = random && (flags & K3D_kVegRandomRotation2) ? WrapAngle(r * ctx.unit->mf32_RotationRange2) : 0.0f;
  f32 bend = veg.mst_WindVector.x;
  for (u32 i = 0; i < ctx.zoneCount; ++i) {
    V3 force;
    K3D::GZone_GetForce(&force, &ctx.zones[i], &point.st_Position);
    // The factor 1 + r / 10 varies the zone force from point to point, so blades with different
    // random bytes under the same force do not bend alike.
    bend += force.x * (r * 0.1f + 1.0f);
  }
  // Flutter is left out when its frequency or amplitude is close to zero. The random byte is added
  // to the wind time as a phase shift, which keeps blades from swaying in step.
  if (std::fabs(veg.mf32_FlutterFrequency) > 0.001f && std::fabs(veg.mf32_FlutterAmplitude) > 0.001f)
    bend += veg.mf32_FlutterAmplitude *
            MTH_f32_OptSin(veg.mf32_FlutterFrequency * (veg.mf32_WindTime + static_cast<f32>(point.u8_Random)));
  b.U = Normalise(Add(n, {bend, 0.0f, 0.0f}));
  // The normal and the bent axis turn by the same angle about S, so the tilt leaves the bend
  // between them as it was.
  if (angle2 != 0.0f) {
    b.P = RotateAround(n, b.S, angle2);
    b.U = RotateAround(b.U, b.S, angle2);
  } else {
    b.P = n;
  }
  // The same turn is applied about U for the tops and about P for the bases, so without bend T
  // equals S1 and F equals F1 and the quads come out untwisted.
  MTH_Vec3OptRotate(&b.T, &b.S, angle1, &b.U);
  b.F = Cross(b.T, b.U);
  MTH_Vec3OptRotate(&b.S1, &b.S, angle1, &b.P);
  b.F1 = Cross(b.S1, b.P);
  return b;
}

// One quad: corners 1 to 4 and the colour of each.
struct Quad {
  V3 corner[4];
  u32 colour[4];
};

// c is the centre and the h and t vectors are half extents. Corners 0 and 3 form the bottom edge
// from h0 and t0, corners 1 and 2 the top edge from h1 and t1. With c = (0, 0, 1), both h = (1, 0,
// 0) and both t = (0, 0, 1), the corners are (-1, 0, 0), (-1, 0, 2), (1, 0, 2) and (1, 0, 0).
Quad MakeQuad(const V3& c, const V3& h0, const V3& t0, const V3& h1, const V3& t1, u32 bottom, u32 top) {
  Quad q;
  q.corner[0] = Sub(Sub(c, h0), t0);
  q.corner[1] = Add(Sub(c, h1), t1);
  q.corner[2] = Add(Add(c, h1), t1);
  q.corner[3] = Sub(Add(c, h0), t0);
  q.colour[0] = q.colour[3] = bottom;
  q.colour[1] = q.colour[2] = top;
  return q;
}

// The crossed pair of an upright part: the same quad moved by +-spread
// along `axis` at its base and by -+second spread at its top.
void CrossedQuads(const Quad& base, const V3& axis, f32 s, f32 spread, f32 spread2, Quad out[2]) {
  const V3 bottom = Mul(axis, s * spread);
  // The top moves against the base, so positive spreads make the pair cross in side view. With the
  // default spreads of 0 and 1 both quads share the base edge and open upwards as a V. Multiplying
  // by s keeps the opening in proportion to the blade.
  const V3 top = Mul(axis, -s * spread2);
  for (u32 k = 0; k < 2; ++k) {
    const f32 sign = k == 0 ? 1.0f : -1.0f;
    out[k] = base;
    out[k].corner[0] = Add(base.corner[0], Mul(bottom, sign));
    out[k].corner[3] = Add(base.corner[3], Mul(bottom, sign));
    out[k].corner[1] = Add(base.corner[1], Mul(top, sign));
    out[k].corner[2] = Add(base.corner[2], Mul(top, sign));
  }
}

// The quads of one point in writing order (part 0, 1, 2, 3); the part of
// each in `parts`. Returns the quad count (at most 8).
u32 PointQuads(const SpriteContext& ctx, const K3D_vg_generator& g, const K3D_VertexGizmo& point, Quad out[8],
               u32 parts[8]) {
  const K3D_VegUnit& u = *ctx.unit;
  const u32 flags = u.mu32_Flags;
  const f32 r = K3D_f32_VegRandom(point.u8_Random);
  const bool random = point.u8_Random != 0;
  f32 s = u.mf32_Size;
  if (flags & K3D_kVegChannelSize) s *= static_cast<f32>(point.u8_Channel) / 255.0f;
  // The variation is added after the channel scaling, so a point whose channel is 0 can still get
  // a size of r times the variation.
  if ((flags & K3D_kVegRandomSize) && random) s += r * u.mf32_SizeVariation;
  // Alpha is forced to 255. The choice rests on the generator's key, not on whether the set was
  // found: with a key set but no usable colour array, the points carry 0xFFFFFFFF and the quad is
  // white.
  const u32 a = (g.mu32_Color1RLI != 0 ? point.u32_Color1 : u.mu32_Colour) | 0xFF000000u;
  const u32 bb = flags & K3D_kVegTopFirstColour ? a : (g.mu32_Color2RLI != 0 ? point.u32_Color2 : u.mu32_Colour) | 0xFF000000u;
  const Blade bl = BladeFrame(ctx, point);
  const f32 base = u.mf32_BaseOffset;
  const f32* sh = u.maf32_Shape;
  u32 n = 0;
  for (u32 p = 0; p < 2; ++p) {
    if ((flags & (p == 0 ? K3D_kVegPart0 : K3D_kVegPart1)) == 0) continue;
    // G is half the quad's height. Lifting the centre by G + base along P puts the bottom edge
    // exactly base above the point: with s = 1, height 1, base 0 and no wind, the quad runs from 0
    // to 2.
    const f32 G = s * u.maf32_PartHeights[p];
    const V3 h0 = Mul(p == 0 ? bl.S1 : bl.F1, s);
    const V3 h1 = Mul(p == 0 ? bl.T : bl.F, s);
    const V3 c = Add(point.st_Position, Mul(bl.P, G + base));
    parts[n] = p;
    out[n++] = MakeQuad(c, h0, Mul(bl.P, G), h1, Mul(bl.U, G), a, bb);
    if ((flags & (p == 0 ? K3D_kVegPart0Crossed : K3D_kVegPart1Crossed)) == 0) continue;
    // Each upright part owns four shape values, from 0 for part 0 and from 4 for part 1: the
    // pair's offset along P, its height scale, its base spread and its top spread.
    const u32 o = p == 0 ? 0u : 4u;
    const f32 scale = sh[o + 1];
    const V3 cc = Add(point.st_Position, Mul(bl.P, G * scale + sh[o] + base));
    const Quad q = MakeQuad(cc, h0, Mul(bl.P, G * scale), h1, Mul(bl.U, s * scale), a, bb);
    // The spread runs along the other width axis, which is the thickness direction of this part's
    // quad: F for part 0, T for part 1.
    CrossedQuads(q, p == 0 ? bl.F : bl.T, s, sh[o + 2], sh[o + 3], &out[n]);
    parts[n] = parts[n + 1] = p;
    n += 2;
  }
  // Part 2 lies flat: both its extents are perpendicular to P, so its quad faces along the
  // placement axis and the wind does not move it. It takes the first colour at all four corners.
  if (flags & K3D_kVegPart2) {
    const V3 c = Add(point.st_Position, Mul(bl.P, sh[K3D_VegUnit::kOffset2] + base + sh[K3D_VegUnit::kValue2] * r));
    const V3 h = Mul(bl.F1, s);
    const V3 t = Mul(bl.S1, s * u.maf32_PartHeights[2]);
    parts[n] = 2;
    out[n++] = MakeQuad(c, h, t, h, t, a, a);
  }
  // Part 3 is spanned by the camera's right and up axes. Its centre hangs on U, so the whole quad
  // shifts with the wind and with the camera, and an update has to rewrite all four corners.
  if (flags & K3D_kVegPart3) {
    V3 right = ctx.right;
    V3 up = ctx.up;
    if ((flags & K3D_kVegPart3Turned) && random) {
      // The turn is about the view axis, so the quad keeps facing the camera. A shape value of 1
      // with r = 0.5 gives an eighth of a turn.
      const f32 angle = sh[K3D_VegUnit::kRotation3] * kHalfPi * r;
      V3 tr;
      V3 tu;
      MTH_Vec3Rotate(&tr, &right, angle, &ctx.view);
      MTH_Vec3Rotate(&tu, &up, angle, &ctx.view);
      right = tr;
      up = tu;
    }
    const V3 c = Add(point.st_Position, Mul(bl.U, s + base + sh[K3D_VegUnit::kOffset3] + sh[K3D_VegUnit::kValue3] * r));
    const V3 h = Mul(right, -s);
    const V3 t = Mul(up, -s * u.maf32_PartHeights[3]);
    parts[n] = 3;
    out[n++] = MakeQuad(c, h, t, h, t, a, bb);
  }
  return n;
}

// Writes vertices of the main stream of the sprite format.
struct VertexWriter {
  u8* base;
  const K3D_VertexFormat* format;
  // base must point into a locked buffer with room for the vertex, since there is no bounds check
  // here; WriteQuads does it. Fields are copied by the format's byte offsets, so their order in
  // memory can change without touching this code.
  void Write(u32 vertex, const V3& position, u32 normal, const V3& unpacked, u32 colour, f32 u, f32 v) const {
    u8* p = base + static_cast<size_t>(vertex) * format->mu8_MainStride;
    std::memcpy(p + format->mu8_PosOffset, &position, 12);
    // The main stream holds normals as four unsigned normalised bytes.
    (void)normal;
    const V3 n = Normalise(unpacked);
    const u32 device = K3D_u32_PackUnitVector(n.x, n.y, n.z);
    std::memcpy(p + format->mu8_NormalOffset, &device, 4);
    std::memcpy(p + format->mu8_ColorOffset, &colour, 4);
    const f32 uv[2] = {u, v};
    std::memcpy(p + format->mu8_UV0Offset, uv, 8);
  }
};

// Indexed by quad corner, so it must follow the order set in MakeQuad: the second coordinate is 0
// on the bottom edge (0 and 3) and 1 on the top edge.
constexpr f32 kCornerUV[4][2] = {{1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}};

// Selects the force zones and the camera frame in the vegetation's space.
void PrepareContext(SpriteContext& ctx, K3D_veg* veg, u32 camera) {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr) return;
  const MTH_tt_TrMatrix& m = veg->mo_Instance.mst_Matrix;
  if (veg->mu32_ZoneGroup != 0xFFFFFFFF)
    ctx.zoneCount = d->GZone_GetForMatrixTransform(ctx.zones, veg->mu32_ZoneGroup, veg->mu32_ZoneInclude,
                                                   veg->mu32_ZoneExclude, &m, &veg->mst_Box.t_Min,
                                                   &veg->mst_Box.t_Max, 1);
  // With camera 0 the zones are selected but the default axes stay, which is enough for units
  // without part 3.
  if (camera == 0) return;
  MTH_tt_Matrix44 inverse;
  // The points are in the vegetation's space, so the camera axes are brought there by combining
  // the camera matrix with the inverse of the instance's rotation. Rows 0, 1 and 2 of the product
  // are right, up and view.
  MTH_Matrix44InvertOrtho(&inverse, &m.t_Rotation);
  MTH_tt_Matrix44 local;
  MTH_Matrix43Mul(&local, d->mo_Camera.pt_GetMatrix(), &inverse);
  ctx.right = {local.m00, local.m01, local.m02};
  ctx.up = {local.m10, local.m11, local.m12};
  ctx.view = {local.m20, local.m21, local.m22};
}

// Writes the quads of every point into the locked buffer, quad h at vertices
// 4h to 4h + 3, up to `vertices` vertices. With `topOnly` the base corners
// (1 and 4) of the upright parts stay as they are.
void WriteQuads(const SpriteContext& ctx, const K3D_vg_generator& g, const VertexWriter& w, u32 vertices, bool topOnly) {
  u32 h = 0;
  for (const K3D_VertexGizmo& point : g.mo_Points) {
    Quad quads[8];
    u32 parts[8];
    const u32 count = PointQuads(ctx, g, point, quads, parts);
    V3 normal;
    MTH_Vec3UncompressNormal(&normal, point.u32_Normal);
    for (u32 q = 0; q < count; ++q, ++h) {
      // A quad is written whole or not at all. With 8 vertices, quad 1 ends at vertex 7 and fits;
      // quad 2 would end at 11 and stops the loop.
      if (4 * h + 3 >= vertices) return;
      for (u32 k = 0; k < 4; ++k) {
        // The base corners of a single upright quad depend on the position, P, S1 and F1, which
        // the wind leaves alone. Part 3 is exempt because all its corners move. h still counts
        // every quad, so vertex numbers match those of the full write.
        if (topOnly && parts[q] != 3 && (k == 0 || k == 3)) continue;
        w.Write(4 * h + k, quads[q].corner[k], point.u32_Normal, normal, quads[q].colour[k], kCornerUV[k][0],
                kCornerUV[k][1]);
      }
    }
  }
}

}  // namespace

// ---- K3D_vg_generator

K3D_vg_generator::K3D_vg_generator() { MTH_TrMatrixSetIdentity(&mst_Matrix); }

// clear alone would keep the allocation; shrink_to_fit asks for the memory back. Generate uses
// just clear, since it refills the list at once.
void K3D_vg_generator::Clean() {
  mo_Points.clear();
  mo_Points.shrink_to_fit();
}

// Copies the settings and the matrix but not the points, so the receiver has to be generated
// before it has points of these settings.
void K3D_vg_generator::Copy(const K3D_vg_generator& other) {
  mu32_Mode = other.mu32_Mode;
  mu32_Options = other.mu32_Options;
  mu32_MaskRLI = other.mu32_MaskRLI;
  std::memcpy(mau8_Selectors, other.mau8_Selectors, sizeof(mau8_Selectors));
  mf32_Density = other.mf32_Density;
  mu32_Color1RLI = other.mu32_Color1RLI;
  mu32_Color2RLI = other.mu32_Color2RLI;
  mst_Matrix = other.mst_Matrix;
}

// The read order is the stream layout and must not change. Version 0 has no colour keys, version 1
// has the first and later versions have both; an absent key becomes 0, meaning no set. Failure is
// tested once at the end, so on a return of 0 the fields may already be overwritten.
u32 K3D_vg_generator::b_Load(char** c) {
  const u32 version = LOA_u32_Read(c, LOA_kModeAlways);
  mu32_Mode = LOA_u32_Read(c, LOA_kModeAlways);
  mu32_Options = LOA_u32_Read(c, LOA_kModeAlways);
  for (u8& s : mau8_Selectors) s = LOA_u8_Read(c, LOA_kModeAlways);
  mu32_MaskRLI = LOA_u32_Read(c, LOA_kModeAlways);
  mf32_Density = LOA_f32_Read(c, LOA_kModeAlways);
  mu32_Color1RLI = version >= 1 ? LOA_u32_Read(c, LOA_kModeAlways) : 0u;
  mu32_Color2RLI = version > 1 ? LOA_u32_Read(c, LOA_kModeAlways) : 0u;
  mo_Points.clear();
  return LOA_b_ReadFailed() ? 0u : 1u;
}

// Integer hash to a float from -1 to 1: the 31 bits kept lie below 2^31, and dividing by 2^30
// gives 0 to 2. For h = 0, v is 1376312589 and the result about -0.282. The unsigned arithmetic is
// meant to wrap.
f32 K3D_vg_generator::f32_Noise(u32 h) {
  const u32 m = h ^ (h << 13);
  const u32 v = (m * (m * m * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
  return 1.0f - static_cast<f32>(v) / 1073741824.0f;
}

// Picks the point and normal arrays, lets the mode's generator fill mo_Points, then calls the
// callback. The callback runs even when there is no mesh or no point, so the unit can drop what it
// built from earlier points.
void K3D_vg_generator::Generate(K3D_VegUnit* unit, K3D_VisualInstance* key, K3D_geometric* mesh,
                                K3D_tdpfn_VegCallback callback, K3D_veg* vegetation) {
  mo_Points.clear();
  if (mesh != nullptr) {
    const u32 pointCount = mesh->mo_Points.u32_GetCount();
    const MTH_tt_Vector3* points = pointCount != 0 ? &mesh->mo_Points[0] : nullptr;
    const MTH_tt_Vector3* normals = nullptr;
    u32 normalCount = 0;
    // Mode 1 needs one normal per mesh point. The other modes take the mesh's own normal list,
    // whose length can differ from the point count, hence the separate normalCount.
    if (mu32_Mode == 1) {
      normals = pointCount != 0 ? mesh->pt_GetVertexNormals() : nullptr;
      normalCount = normals != nullptr ? pointCount : 0;
    } else {
      normals = mesh->mo_Normals.empty() ? nullptr : mesh->mo_Normals.data();
      normalCount = static_cast<u32>(mesh->mo_Normals.size());
    }
    auto* gizmo = static_cast<GOM_vgizmo*>(mesh->po_GetGOM(GOM_vgizmo::kType, 0));
    if (gizmo != nullptr && key != nullptr) {
      GOM_tt_VGizmoRecord* record = gizmo->pst_GetRecord(key);
      // The generators index by the mesh's point numbers, so a record with fewer points than the
      // mesh is ignored. Each recorded array then replaces the mesh's own only if it was
      // delivered.
      if (record != nullptr && record->ast_Points.size() >= pointCount) {
        MTH_tt_Vector3* recordedPoints = nullptr;
        MTH_tt_Vector3* recordedNormals = nullptr;
        MTH_tt_Vector3* recordedVertexNormals = nullptr;
        gizmo->GetInstancePoints(key, &mst_Matrix, &recordedPoints, &recordedNormals,
                                 mu32_Mode == 1 ? &recordedVertexNormals : nullptr);
        if (recordedPoints != nullptr) points = recordedPoints;
        if (mu32_Mode == 1 && recordedVertexNormals != nullptr) {
          normals = recordedVertexNormals;
          normalCount = pointCount;
        } else if (mu32_Mode != 1 && recordedNormals != nullptr) {
          normals = recordedNormals;
          normalCount = static_cast<u32>(record->ast_Normals.size());
        }
      }
    }
    if (points != nullptr) {
      if (mu32_Mode == 1)
        GenerateVertices(mesh, points, normals, normalCount);
      else if (mu32_Mode == 2)
        GenerateTriangles(mesh, points, normals, normalCount);
    }
  }
  if (callback != nullptr) callback(unit, vegetation);
}

// Considers each mesh point once. The test compares a hash of the point index with the density, so
// the choice is repeatable and raising the density adds points without dropping earlier ones, up
// to the point limit. Point 0, with noise of about -0.282, appears from a density of about 0.282;
// at 1 all points pass.
void K3D_vg_generator::GenerateVertices(K3D_geometric* mesh, const MTH_tt_Vector3* points,
                                        const MTH_tt_Vector3* normals, u32 normalCount) {
  const u32 count = mesh->mo_Points.u32_GetCount();
  const u32* mask = ColourSet(mesh, mu32_MaskRLI);
  const u32* first = ColourSet(mesh, mu32_Color1RLI);
  const u32* second = ColourSet(mesh, mu32_Color2RLI);
  for (u32 h = 0; h < count && mo_Points.size() < K3D_kVegMaxPoints; ++h) {
    if (std::fabs(f32_Noise(h)) > mf32_Density) continue;
    u8 channel = 255;
    if (mask != nullptr) {
      const u32 o = mask[h];
      bool skip = false;
      for (u32 s = 0; s < 4; ++s) {
        // One masked channel reading 0 is enough to drop the point. Among several value selectors
        // the last one wins. Without a mask the channel stays 255, which is full size.
        if (mau8_Selectors[s] == kSelectMask && ChannelOf(o, s) == 0) skip = true;
        if (mau8_Selectors[s] == kSelectValue) channel = static_cast<u8>(ChannelOf(o, s));
      }
      if (skip) continue;
    }
    K3D_VertexGizmo p{};
    p.st_Position = points[h];
    const V3 n = normals != nullptr && h < normalCount ? normals[h] : V3{0.0f, 0.0f, 1.0f};
    MTH_Vec3CompressNormal(&p.u32_Normal, &n);
    p.u8_Random = static_cast<u8>(LowXByte(p.st_Position));
    p.u8_Channel = channel;
    p.u32_Color1 = first != nullptr ? first[h] : kNoColour;
    p.u32_Color2 = second != nullptr ? second[h] : kNoColour;
    mo_Points.push_back(p);
  }
}

// Scatters points inside triangles. The count comes from the weighted area or from a fixed number
// per triangle; the places come from a barycentric table pulled towards the corners with higher
// mask weight. Normal, colours and channel are interpolated with the same coordinates.
void K3D_vg_generator::GenerateTriangles(K3D_geometric* mesh, const MTH_tt_Vector3* points,
                                         const MTH_tt_Vector3* normals, u32 normalCount) {
  const u32 pointCount = mesh->mo_Points.u32_GetCount();
  const u32* mask = ColourSet(mesh, mu32_MaskRLI);
  const u32* first = ColourSet(mesh, mu32_Color1RLI);
  const u32* second = ColourSet(mesh, mu32_Color2RLI);
  const f32 density = mf32_Density < 0.0f ? 0.0f : mf32_Density;
  // The weighting selector (the last reading 1 in the order alpha, channel
  // 2, 1, 0) and the value selector (the last reading 2).
  i32 weightChannel = -1;
  i32 valueChannel = -1;
  if (mask != nullptr) {
    static constexpr u32 kWeightOrder[4] = {0, 3, 2, 1};
    for (const u32 s : kWeightOrder)
      if (mau8_Selectors[s] == kSelectMask) weightChannel = static_cast<i32>(s);
    for (u32 s = 0; s < 4; ++s)
      if (mau8_Selectors[s] == kSelectValue) valueChannel = static_cast<i32>(s);
  }
  // Holds the weighted area that has not yet earned a point, so that many small triangles together
  // still get some.
  f32 carry = 0.0f;
  // Runs on across triangles, so neighbours use different table entries. The bit mask in the
  // lookup wraps it, which needs a table length that is a power of two.
  u32 index = 0;
  for (const K3D_geometric_tt_ElementIT_& element : mesh->mo_Elements) {
    for (const K3D_geometric_tt_IT_& tri : element.mo_Triangles) {
      if (mo_Points.size() >= K3D_kVegMaxPoints) return;
      const u32 k[3] = {tri.au16_Points[0], tri.au16_Points[1], tri.au16_Points[2]};
      if (k[0] >= pointCount || k[1] >= pointCount || k[2] >= pointCount) continue;
      f32 w[3] = {1.0f, 1.0f, 1.0f};
      // weightChannel is set only when mask is not null, so the mask can be read here without
      // another test. Without a weight channel all corners count fully.
      if (weightChannel >= 0)
        for (u32 j = 0; j < 3; ++j) w[j] = static_cast<f32>(ChannelOf(mask[k[j]], static_cast<u32>(weightChannel))) / 255.0f;
      i64 n = 0;
      // Here the density is a plain count per triangle, whatever its area: 3.7 gives 3 points.
      // Values outside the range, NaN included, give none, and the range test comes before the
      // cast because converting an unrepresentable float is undefined.
      if (mu32_Options & kOptionFixedCount) {
        n = mf32_Density > 0.0f && mf32_Density < 1.0e6f ? static_cast<i64>(mf32_Density) : 0;
      } else {
        const V3 e = Cross(Sub(points[k[1]], points[k[0]]), Sub(points[k[2]], points[k[0]]));
        const f32 area = 0.5f * std::sqrt(Dot(e, e));
        // With full weights a triangle counts for 0.99 of its area. At density 1, two triangles of
        // area 0.6 give 0.594 and no point, then 1.188 and one point; the rest of 0.188 is
        // discarded when carry returns to 0.
        carry += area * (w[0] + w[1] + w[2]) * 0.33f;
        const f32 want = carry * density;
        n = want > 0.0f && want < 1.0e6f ? static_cast<i64>(want) : 0;
        if (n != 0) carry = 0.0f;
      }
      for (i64 i = 0; i < n && mo_Points.size() < K3D_kVegMaxPoints; ++i, ++index) {
        const K3D_tt_VegBarycentric& t = K3D_gat_VegBarycentric[index & (K3D_kVegBarycentricCount - 1)];
        // Weights pull the point towards heavy corners, and dividing by the sum makes the
        // coordinates add up to 1 again. Entry (0.2, 0.3, 0.5) with weights (1, 1, 0) becomes
        // (0.4, 0.6, 0), on the edge away from the third corner.
        f32 b[3] = {t.f32_A * w[0], t.f32_B * w[1], t.f32_C * w[2]};
        const f32 sum = b[0] + b[1] + b[2];
        if (sum > 0.0f) {
          for (f32& x : b) x /= sum;
        } else {
          // Falls back to the unweighted entry when nothing is left to normalise, as in a
          // fixed-count triangle whose three weights are 0.
          b[0] = t.f32_A;
          b[1] = t.f32_B;
          b[2] = t.f32_C;
        }
        K3D_VertexGizmo p{};
        V3 position{0.0f, 0.0f, 0.0f};
        V3 normal{0.0f, 0.0f, 0.0f};
        for (u32 j = 0; j < 3; ++j) {
          position = Add(position, Mul(points[k[j]], b[j]));
          const V3 nj = normals != nullptr && k[j] < normalCount ? normals[k[j]] : V3{0.0f, 0.0f, 1.0f};
          normal = Add(normal, Mul(nj, b[j]));
        }
        // A blend of unit normals that differ is shorter than 1, so it is normalised before being
        // compressed.
        normal = Normalise(normal);
        p.st_Position = position;
        MTH_Vec3CompressNormal(&p.u32_Normal, &normal);
        if (first != nullptr) {
          const u32 c[3] = {first[k[0]], first[k[1]], first[k[2]]};
          p.u32_Color1 = BlendColours(c, b);
        } else {
          p.u32_Color1 = kNoColour;
        }
        if (second != nullptr) {
          const u32 c[3] = {second[k[0]], second[k[1]], second[k[2]]};
          p.u32_Color2 = BlendColours(c, b);
        } else {
          p.u32_Color2 = kNoColour;
        }
        p.u8_Channel = 255;
        if (valueChannel >= 0) {
          f32 v = 0.0f;
          for (u32 j = 0; j < 3; ++j) v += b[j] * static_cast<f32>(ChannelOf(mask[k[j]], static_cast<u32>(valueChannel)));
          p.u8_Channel = v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<u8>(v);
        }
        p.u8_Random = static_cast<u8>(LowXByte(position));
        mo_Points.push_back(p);
      }
    }
  }
}

// ---- K3D_VegUnit

K3D_VegUnit::K3D_VegUnit() : mpo_IBSet(std::make_unique<K3D_IndexBufferSet>(4, 0, K3D_kTopologyIndexedList)) {
  SetDefaultParameters();
}

K3D_VegUnit::~K3D_VegUnit() {
  ReleaseContent(nullptr);
  mo_Generator.Clean();
}

// Resets the settings and the parts' quad counts. Buffers, generator, mesh list and geometry
// visual are left as they are.
void K3D_VegUnit::SetDefaultParameters() {
  for (Part& p : mast_Parts) p = {0, 0};
  mu32_RLIKey = 0;
  mu32_Flags = K3D_kVegBands;
  mf32_Size = 1.0f;
  mf32_BaseOffset = 0.0f;
  for (f32& h : maf32_PartHeights) h = 1.0f;
  mu32_Colour = 0;
  mf32_SizeVariation = 0.0f;
  mf32_RotationRange = 0.0f;
  mf32_RotationRange2 = 0.0f;
  // For both upright parts the crossed pair starts with offset 0, height scale 1, base spread 0
  // and top spread 1.
  static constexpr f32 kShape[13] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0};
  std::memcpy(maf32_Shape, kShape, sizeof(kShape));
}

// Compares with a freshly built unit, so a new default in SetDefaultParameters is picked up here
// by itself. Floats are compared exactly. The generator's settings are not looked at, but a
// geometry visual makes the unit count as changed.
u32 K3D_VegUnit::bAreParametersDefault() const {
  K3D_VegUnit fresh;
  for (u32 i = 0; i < 4; ++i)
    if (mast_Parts[i].u16_SubMaterial != 0 || maf32_PartHeights[i] != fresh.maf32_PartHeights[i]) return 0;
  for (u32 i = 0; i < 13; ++i)
    if (maf32_Shape[i] != fresh.maf32_Shape[i]) return 0;
  return mu32_RLIKey == fresh.mu32_RLIKey && mu32_Flags == fresh.mu32_Flags && mf32_Size == fresh.mf32_Size &&
                 mf32_BaseOffset == fresh.mf32_BaseOffset && mu32_Colour == fresh.mu32_Colour &&
                 mf32_SizeVariation == fresh.mf32_SizeVariation && mf32_RotationRange == fresh.mf32_RotationRange &&
                 mf32_RotationRange2 == fresh.mf32_RotationRange2 && mpo_GeometryVisual == nullptr
             ? 1u
             : 0u;
}

// Collects the render masks of all four sub-materials, including those of parts that are switched
// off. The result is 0 when the unit is no sprite or has no part, no band or no material.
u32 K3D_VegUnit::GetRenderMask(K3D_material* material) const {
  if ((mu32_Flags & K3D_kVegSprite) == 0 || (mu32_Flags & K3D_kVegParts) == 0 || (mu32_Flags & K3D_kVegBands) == 0)
    return 0;
  if (material == nullptr) return 0;
  u32 mask = 0;
  for (const Part& p : mast_Parts) {
    const K3D_material_atomic* sub = material->po_GetSubMin(p.u16_SubMaterial);
    if (sub != nullptr) mask |= sub->mu32_RenderMask;
  }
  return mask;
}

// The zero count makes the next bSetNumPoints report a change, so the indices are filled again.
// Setting all frame bits keeps the buffer from passing as written this frame, which would make
// SPGRender return early. The vertex buffer itself is kept for reuse.
void K3D_VegUnit::vClearPoints() {
  mu32_VertexCount = 0;
  if (mpo_IBSet != nullptr) mpo_IBSet->RemoveAllIndexBuffers();
  if (mpo_VertexBuffer != nullptr) mpo_VertexBuffer->mu32_KindFrame |= kFrameBits;
}

// n counts vertices. A return of 1 tells the caller that the index buffer is new and must be
// filled; 0 means the present indices still hold.
u32 K3D_VegUnit::bSetNumPoints(u32 n) {
  if (n == mu32_VertexCount) return 0;
  mu32_VertexCount = n;
  if (mpo_IBSet == nullptr) mpo_IBSet = std::make_unique<K3D_IndexBufferSet>(4, 0, K3D_kTopologyIndexedList);
  mpo_IBSet->RemoveAllIndexBuffers();
  mpo_IBSet->SetIndexBufferNb(1);
  // Four vertices make a quad of six indices, so 16 vertices need 24 indices.
  mpo_IBSet->AddIndexBuffer(0, n * 6 / 4, 2, 0xFFFFFFFF, 0);
  return 1;
}

// Copies settings, not content: the quad and vertex counts start at 0, so the receiver gets its
// indices filled when it is next generated.
void K3D_VegUnit::Duplicate(K3D_VegUnit* copy) const {
  if (copy == nullptr || copy == this) return;
  for (u32 i = 0; i < 4; ++i) copy->mast_Parts[i] = {mast_Parts[i].u16_SubMaterial, 0};
  copy->mu32_RLIKey = mu32_RLIKey;
  copy->mu32_Flags = mu32_Flags;
  copy->mf32_Size = mf32_Size;
  copy->mf32_BaseOffset = mf32_BaseOffset;
  std::memcpy(copy->maf32_PartHeights, maf32_PartHeights, sizeof(maf32_PartHeights));
  copy->mu32_Colour = mu32_Colour;
  copy->mf32_SizeVariation = mf32_SizeVariation;
  copy->mf32_RotationRange = mf32_RotationRange;
  copy->mf32_RotationRange2 = mf32_RotationRange2;
  std::memcpy(copy->maf32_Shape, maf32_Shape, sizeof(maf32_Shape));
  copy->mo_Generator.Copy(mo_Generator);
  copy->mpo_GeometryVisual = mpo_GeometryVisual;
  copy->mu32_VertexCount = 0;
}

// vClearPoints comes first because it works on the buffers released below. With an instance given,
// the geometry visual is told through UseIt before it is destroyed. The unit can be generated
// again afterwards, since bSetNumPoints and SPGCreateBuffers make the missing buffers anew.
void K3D_VegUnit::ReleaseContent(K3D_VisualInstance* instance) {
  vClearPoints();
  if (mpo_VertexBuffer != nullptr && K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->DestroyVertexBuffer(mpo_VertexBuffer);
  mpo_VertexBuffer = nullptr;
  mpo_IBSet.reset();
  if (mpo_GeometryVisual != nullptr) {
    if (instance != nullptr) mpo_GeometryVisual->UseIt(instance, 0);
    K3D_visual::DestroyVis(mpo_GeometryVisual);
    mpo_GeometryVisual = nullptr;
  }
  mpo_MeshList.reset();
  mpo_UnitInstance.reset();
  mo_Generator.Clean();
}

void K3D_VegUnit::SetVegGeometry(K3D_VertexFormat* format) {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr) return;
  // The quads live in the vertex buffer alone, so the arrays of whatever was current before are
  // cleared; otherwise the display would still point at another mesh's data.
  d->mu32_CurrentPointCount = d->mu32_CurrentNormalCount = d->mu32_CurrentLightPointCount = 0;
  d->mpt_CurrentPoints = nullptr;
  d->mpt_CurrentNormals = nullptr;
  d->mpt_CurrentLightPoints = nullptr;
  d->mpu32_OverrideColors = nullptr;
  // Units of more vertices than the scratch arrays hold grow them first
  // (before the lighting points its colour arrays into them).
  d->NeedScratch(mu32_VertexCount);
  d->LIG_InitLights();
  d->LIG_InitColors(mu32_VertexCount);
  K3D_VertexBuffer* streams[1] = {mpo_VertexBuffer};
  const K3D_renderer* pass = d->mpo_CurrentPass;
  d->SetGeometricStreams(format, mpo_IBSet.get(), streams, 1, pass != nullptr ? pass->mu8_PassByte : 0u);
}

// Must agree with what PointQuads writes, in count and in part order, because the index buffer is
// laid out from these numbers. A crossed part is one flat quad plus the pair, so the highest total
// is 3 + 3 + 1 + 1 = 8.
void K3D_VegUnit::QuadsPerPoint(u32 flags, u32 out[4]) {
  out[0] = flags & K3D_kVegPart0 ? (flags & K3D_kVegPart0Crossed ? 3u : 1u) : 0u;
  out[1] = flags & K3D_kVegPart1 ? (flags & K3D_kVegPart1Crossed ? 3u : 1u) : 0u;
  out[2] = flags & K3D_kVegPart2 ? 1u : 0u;
  out[3] = flags & K3D_kVegPart3 ? 1u : 0u;
}

u32 K3D_VegUnit::b_WrittenThisFrame() const {
  const K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  return mpo_VertexBuffer != nullptr && manager != nullptr && mpo_VertexBuffer->mu32_UserStamp == 0 &&
                 (mpo_VertexBuffer->mu32_KindFrame & kFrameBits) == (manager->u32_GetCPUFrame() & K3D_kVB_FrameMask)
             ? 1u
             : 0u;
}

// Makes the buffers ready for a full write and returns 1, or returns 0 when there is nothing to
// draw, too much to draw or no buffer. A caller must not lock the vertex buffer after a 0.
u32 K3D_VegUnit::SPGCreateBuffers(K3D_vg_generator* generator, K3D_VertexFormat* format) {
  // 64-bit, so the products below cannot wrap before they are compared with the limits.
  const u64 n = generator->u32_GetPointCount();
  if (n == 0) return 0;
  u32 per[4];
  QuadsPerPoint(mu32_Flags, per);
  for (u32 p = 0; p < 4; ++p) mast_Parts[p].u16_QuadCount = static_cast<u16>(n * per[p] <= 0xFFFF ? n * per[p] : 0);
  const u64 quads = n * (per[0] + per[1] + per[2] + per[3]);
  const u64 vertices = quads * 4;
  if (vertices == 0 || vertices >= K3D_kVegMaxSpriteVertices || format == nullptr || K3D_gpo_VBManager == nullptr) {
    for (Part& p : mast_Parts) p.u16_QuadCount = 0;
    return 0;
  }
  const u32 v = static_cast<u32>(vertices);
  const u32 changed = bSetNumPoints(v);
  const u32 bytes = v * format->mu8_MainStride;
  if (mpo_VertexBuffer != nullptr && mpo_VertexBuffer->mu32_Size < bytes) {
    // Never written past its size: a buffer too small for these quads is
    // made again.
    K3D_gpo_VBManager->DestroyVertexBuffer(mpo_VertexBuffer);
    mpo_VertexBuffer = nullptr;
  }
  if (mpo_VertexBuffer == nullptr) mpo_VertexBuffer = K3D_gpo_VBManager->CreateStatic(bytes, 0);
  if (mpo_VertexBuffer == nullptr) return 0;
  // The indices depend on the point count and the parts, not on positions, so they are rebuilt
  // just when the vertex count was reset or changed.
  if (changed != 0) {
    std::vector<u16> indices(static_cast<size_t>(quads) * 6);
    u32 cursor[4];
    u32 start = 0;
    // Vertices are ordered by point, indices by part, so that each part is one index range with
    // its own sub-material. With two points and parts 0 and 3 as single quads, part 0 covers
    // indices 0 to 11 (quads 0 and 2) and part 3 covers 12 to 23 (quads 1 and 3).
    for (u32 p = 0; p < 4; ++p) {
      cursor[p] = start;
      K3D_IndexBufferElementParam param;
      param.mu16_FirstIndex = static_cast<u16>(start);
      param.mu16_IndexCount = static_cast<u16>(mast_Parts[p].u16_QuadCount * 6u);
      param.mi32_ElementWord = static_cast<i32>(mast_Parts[p].u16_SubMaterial);
      mpo_IBSet->SetIBElementParam(p, param);
      start += mast_Parts[p].u16_QuadCount * 6u;
    }
    u32 h = 0;
    for (u64 i = 0; i < n; ++i)
      for (u32 p = 0; p < 4; ++p)
        for (u32 q = 0; q < per[p]; ++q, ++h) {
          const u16 b = static_cast<u16>(4 * h);
          // Two triangles, 0-1-2 and 0-2-3, sharing the diagonal from corner 0 to corner 2.
          const u16 quad[6] = {b, static_cast<u16>(b + 1), static_cast<u16>(b + 2),
                               b, static_cast<u16>(b + 2), static_cast<u16>(b + 3)};
          std::memcpy(&indices[cursor[p]], quad, sizeof(quad));
          cursor[p] += 6;
        }
    mpo_IBSet->FillIndexBuffer(0, indices.data(), v);
  }
  return 1;
}

// Refreshes the quads between generations, rewriting the corners that wind or camera can move. It
// relies on SPGRender having written the whole buffer before, because base corners are skipped.
void K3D_VegUnit::SPGUpdate(K3D_veg* vegetation, u32 moving) {
  const K3D_vg_generator& g = mo_Generator;
  if (g.mo_Points.empty() || mu32_VertexCount == 0 || mpo_VertexBuffer == nullptr || b_WrittenThisFrame() != 0) return;
  const u32 part3 = mu32_Flags & K3D_kVegPart3;
  // Without wind movement and without a camera-facing part the stored vertices are still right, so
  // the lock is avoided.
  if (moving == 0 && part3 == 0) return;
  K3D_VertexFormat* format = vegetation->mpo_VertexFormat;
  if (format == nullptr || K3D_gpo_VBManager == nullptr) return;
  void* data = nullptr;
  if (K3D_gpo_VBManager->LockStatic(mpo_VertexBuffer, &data, 1) == 0 || data == nullptr) return;
  SpriteContext ctx;
  ctx.veg = vegetation;
  ctx.unit = this;
  PrepareContext(ctx, vegetation, part3);
  const VertexWriter w{static_cast<u8*>(data), format};
  // The count written is limited by the buffer's real size as well as by the vertex count. The
  // divisor of 1 guards against a format whose stride is 0.
  const u32 capacity = mpo_VertexBuffer->mu32_Size / (format->mu8_MainStride != 0 ? format->mu8_MainStride : 1);
  WriteQuads(ctx, g, w, capacity < mu32_VertexCount ? capacity : mu32_VertexCount, true);
  K3D_gpo_VBManager->UnlockStatic(mpo_VertexBuffer);
}

// ---- K3D_veg generation

void K3D_veg::GenerateVeg() {
  K3D_geometric* mesh = mpo_RootVisual != nullptr ? mpo_RootVisual->GetGeometric(0) : nullptr;
  // Leaving before mu32_Regenerate is cleared keeps the request pending until the support mesh
  // exists.
  if (mesh == nullptr) return;
  mu32_Regenerate = 0;
  mu32_CameraUpdate = 0;
  // Wind advances once, before the loop, so all units are built with the same wind time.
  WindStep(TIM_gf_DT);
  K3D_S* d = K3D_gpo_Display;
  if (d != nullptr) {
    // VGCallbackGEO sets the unit's RLI key on this instance, so it has to be current while the
    // units are generated; it is cleared again after the loop.
    d->mpo_CurrentVisualInstance = &mo_Instance;
    d->mu32_CurrentLevel = mo_Instance.mu8_LODLevel;
    d->SetDrawCurrentMaterial(mo_Instance.mpo_Material);
  }
  for (auto& owned : mapo_Units) {
    K3D_VegUnit* unit = owned.get();
    // Needed before Generate: it lets SPGRender write again in a frame that already wrote the
    // buffer and forces the indices to be refilled even if the vertex count stays the same.
    unit->vClearPoints();
    unit->mo_Generator.mst_Matrix = mo_Instance.mst_Matrix;
    if (unit->mu32_Flags & K3D_kVegSprite) {
      if (unit->mu32_Flags & K3D_kVegPart3) mu32_CameraUpdate = 1;
      unit->mo_Generator.Generate(unit, mpo_SupportInstance, mesh, &VGCallbackSPG, this);
    } else if (unit->mpo_GeometryVisual != nullptr) {
      unit->mo_Generator.Generate(unit, mpo_SupportInstance, mesh, &VGCallbackGEO, this);
    } else {
      // With neither sprites nor a geometry visual, a list from an earlier setup must not linger.
      unit->mpo_MeshList.reset();
    }
  }
  if (d != nullptr) d->mpo_CurrentVisualInstance = nullptr;
}

// Wind time advances only while moving, but units in the current band are still visited, because
// camera-facing quads need new corners when the air is still.
void K3D_veg::UpdateVeg(u32 moving) {
  if (moving != 0) WindStep(TIM_gf_DT);
  for (auto& unit : mapo_Units)
    if (unit->mu32_Flags & mu32_BandBit) unit->SPGUpdate(this, moving);
}

// Turns each point into one record holding a scaled, turned 3x4 matrix and a colour. Size and
// first rotation follow the same rules as for sprites, so both kinds of unit react alike to these
// settings.
void K3D_veg::VGCallbackGEO(K3D_VegUnit* unit, void* vegetation) {
  auto* veg = static_cast<K3D_veg*>(vegetation);
  const K3D_vg_generator& g = unit->mo_Generator;
  if (g.mo_Points.empty()) {
    unit->mpo_MeshList.reset();
    return;
  }
  const u32 flags = unit->mu32_Flags;
  K3D_S* d = K3D_gpo_Display;
  if (d != nullptr) {
    const u32 global = d->u32_GetDrawGlobalMask();
    const u32 own = veg->mo_Instance.mu32_DrawMask;
    // Bits inside K3D_kDM_BothMustEnable survive if both masks have them; the remaining bits
    // survive if either has them.
    d->SetDrawCurrentMask((global & own & K3D_kDM_BothMustEnable) | ((global | own) & ~K3D_kDM_BothMustEnable));
    d->SetColorObject(kVGMeshListColour);
    if (d->mpo_CurrentVisualInstance != nullptr) d->mpo_CurrentVisualInstance->SetOneRLI(static_cast<i32>(unit->mu32_RLIKey));
  }
  // Moves unit flag bits to the places SetVGFlags expects: 0x1 to 0x2, 0x4 unchanged, 0x8 to 0x10,
  // 0x10 to 0x8, with 0x80 set in any case. Flags 0x9 give 0x92.
  K3D::SetVGFlags(((flags & 0x1) * 2) | (flags & 0x4) | ((flags & 0x8) * 2) | ((flags >> 1) & 0x8) | 0x80);
  K3D::SetVGFactorSize(unit->mf32_SizeVariation);

  const u32 count = g.u32_GetPointCount();
  auto list = std::make_unique<K3D_MeshList>();
  list->Init(count, flags & K3D_kVegListMode2 ? 2u : 1u, 0, 1);
  K3D_tt_MeshListInstance* records = list->pt_GetInstances();
  u32 written = 0;
  for (const K3D_VertexGizmo& point : g.mo_Points) {
    if (written >= list->u32_GetCapacity()) break;
    const f32 r = K3D_f32_VegRandom(point.u8_Random);
    const bool random = point.u8_Random != 0;
    f32 h = unit->mf32_Size;
    if (flags & K3D_kVegChannelSize) h *= static_cast<f32>(point.u8_Channel) / 255.0f;
    if (random && (flags & K3D_kVegRandomSize)) h += r * unit->mf32_SizeVariation;
    const f32 angle = random && (flags & K3D_kVegRandomRotation) ? WrapAngle(r * unit->mf32_RotationRange) : 0.0f;
    MTH_tt_Matrix44 m{};
    m.m00 = m.m11 = m.m22 = m.m33 = 1.0f;
    if (flags & K3D_kVegAlignNormal) {
      V3 z;
      MTH_Vec3UncompressNormal(&z, point.u32_Normal);
      z = Normalise(z);
      // The cross product with the y axis vanishes when the normal lies along it, so x is fixed
      // there. An upward normal (0, 0, 1) gives x = (1, 0, 0) and y = (0, 1, 0), the same as no
      // alignment.
      const V3 x = std::fabs(z.y) > 0.9999f ? V3{1.0f, 0.0f, 0.0f} : Normalise(Cross({0.0f, 1.0f, 0.0f}, z));
      const V3 y = Normalise(Cross(z, x));
      m.m00 = x.x, m.m01 = x.y, m.m02 = x.z;
      m.m10 = y.x, m.m11 = y.y, m.m12 = y.z;
      m.m20 = z.x, m.m21 = z.y, m.m22 = z.z;
    }
    if (angle != 0.0f) MTH_Matrix44RotateAroundGlobalZAxis(&m, angle);
    K3D_tt_MeshListInstance& rec = records[written++];
    const V3 axes[3] = {{m.m00, m.m01, m.m02}, {m.m10, m.m11, m.m12}, {m.m20, m.m21, m.m22}};
    const f32 pos[3] = {point.st_Position.x, point.st_Position.y, point.st_Position.z};
    // Transposes the matrix: its rows are the axes, while the record keeps them in columns with
    // the position last. An unrotated point at (5, 6, 7) with size 2 has the first row 2, 0, 0, 5.
    for (u32 row = 0; row < 3; ++row) {
      const f32 comp[3] = {row == 0 ? axes[0].x : row == 1 ? axes[0].y : axes[0].z,
                           row == 0 ? axes[1].x : row == 1 ? axes[1].y : axes[1].z,
                           row == 0 ? axes[2].x : row == 1 ? axes[2].y : axes[2].z};
      rec.af32_Rows[row][0] = comp[0] * h;
      rec.af32_Rows[row][1] = comp[1] * h;
      rec.af32_Rows[row][2] = comp[2] * h;
      rec.af32_Rows[row][3] = pos[row];
    }
    // Unlike the sprite colours, alpha is passed on as it is, not forced to 255.
    rec.u32_Color = g.mu32_Color1RLI != 0 ? point.u32_Color1 : unit->mu32_Colour;
  }
  list->SetActiveCount(written);
  list->mpo_Mesh = unit->mpo_GeometryVisual != nullptr ? unit->mpo_GeometryVisual->GetGeometric(0) : nullptr;
  list->UpdateVertexFormat();
  unit->mpo_MeshList = std::move(list);
}

// A sprite unit that also has a geometry visual gets both the quads and a mesh list from the same
// points.
void K3D_veg::VGCallbackSPG(K3D_VegUnit* unit, void* vegetation) {
  auto* veg = static_cast<K3D_veg*>(vegetation);
  veg->SPGRender(unit);
  if (unit->mpo_GeometryVisual != nullptr) VGCallbackGEO(unit, vegetation);
}

// Does the full write after a generation, base corners included, which later SPGUpdate calls leave
// in place.
void K3D_veg::SPGRender(K3D_VegUnit* unit) {
  K3D_vg_generator& g = unit->mo_Generator;
  if (g.mo_Points.empty() || unit->b_WrittenThisFrame() != 0) return;
  if (mpo_VertexFormat == nullptr) UpdateVertexFormat();
  SpriteContext ctx;
  ctx.veg = this;
  ctx.unit = unit;
  PrepareContext(ctx, this, 1);
  // Success here also proves that the format, the buffer manager and the vertex buffer exist, so
  // they are used below without tests. The buffer then holds at least mu32_VertexCount vertices,
  // the limit given to WriteQuads.
  if (unit->SPGCreateBuffers(&g, mpo_VertexFormat) == 0) return;
  void* data = nullptr;
  if (K3D_gpo_VBManager->LockStatic(unit->mpo_VertexBuffer, &data, 1) == 0 || data == nullptr) return;
  const VertexWriter w{static_cast<u8*>(data), mpo_VertexFormat};
  WriteQuads(ctx, g, w, unit->mu32_VertexCount, false);
  K3D_gpo_VBManager->UnlockStatic(unit->mpo_VertexBuffer);
}
