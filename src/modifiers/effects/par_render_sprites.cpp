// Sprite fills of the particle renderer: one quad a live particle, written
// grouped by phase, its corners from the particle's orientation, rotation,
// orbit and pivot; and the next tile's window of tile-blended sprites.

#include <cmath>
#include <vector>

#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/effects/par_math.h"
#include "modifiers/effects/par_model.h"
#include "modifiers/effects/par_renderer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

namespace pm = par_math;

namespace {

using V3 = MTH_tt_Vector3;

// Rows of the pure rotation of a transform.
V3 ParSprite_RotRow(const MTH_tt_TrMatrix& m, u32 i) { return pm::Row(m.t_Rotation, i); }

// v through the transform's scaled rotation.
V3 ParSprite_Through(const MTH_tt_TrMatrix& m, const V3& v) {
  V3 out;
  MTH_TrMatrixVec3Transform(&out, &m, &v);
  return out;
}

// The quad's corner normal before the pivot: (+-R +-U) over |R + U|.
u32 ParSprite_PackNormal(const V3& v) { return K3D_u32_PackUnitVector(v.x, v.y, v.z); }

}  // namespace

// Multiplies channel by channel and drops the low byte of each product: 0x80 by 0x80 gives 16384
// >> 8 = 0x40. Because 255 * 255 >> 8 is 254, a white second colour returns early; through the
// loop it would lower each non-zero channel by one.
u32 K3D_PARticule_Elem::u32MulColor(u32 a, u32 b) {
  if (b == 0xFFFFFFFFu) return a;
  if (b == 0) return 0;
  u32 out = 0;
  for (u32 shift = 0; shift < 32; shift += 8) {
    const u32 c = (((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu)) >> 8;
    out |= c << shift;
  }
  return out;
}

// The `then` state tells what a case still owes after the switch: kLocal vectors go through
// mst_DisplayMatrixInv and then take the sizes, kScale vectors take the sizes, and kAsIs vectors
// were scaled in their case. A new case must set it to match the space its vectors are in.
// WriteSprites adds and subtracts the results around the centre, so the sizes act as half extents.
// Without a model the type is 0, the camera-facing default.
void K3D_PARticule_Elem::ComputeOrientationQuad(K3D_tt_Particule* p, V3* right, V3* up, V3* normal) {
  const f32 sx = p->st_Blend.f32_SizeX * mf32_ObjectScale;
  const f32 sy = p->st_Blend.f32_SizeY * mf32_ObjectScale;
  const u32 type = mpo_Model != nullptr ? static_cast<u32>(mpo_Model->me_OrientType) : 0u;
  const V3 objX = ParSprite_RotRow(mst_OwnerMatrix, 0);
  const V3 objY = ParSprite_RotRow(mst_OwnerMatrix, 1);
  const V3 objZ = ParSprite_RotRow(mst_OwnerMatrix, 2);
  const V3 dir = p->v_Direction;
  const V3 vel = pm::Unit(p->v_BirthDirection);
  V3 R{}, U{}, N{};
  enum { kLocal, kScale, kAsIs } then = kLocal;
  switch (type) {
    case 1: R = pm::Scale(objY, sx), U = pm::Scale(objZ, sy), N = objX, then = kAsIs; break;
    case 2: R = pm::Scale(objX, -sx), U = pm::Scale(objZ, sy), N = objY, then = kAsIs; break;
    case 3: R = pm::Scale(objX, sx), U = pm::Scale(objY, sy), N = objZ, then = kAsIs; break;
    // Types 4 to 6 keep one quad vector on a fixed axis (up on Z, right on X, right on -Y) and
    // take the other from the camera with that axis's component dropped. The two are therefore
    // perpendicular, and the quad turns toward the camera about the fixed axis alone.
    case 4:
      R = pm::Unit(V3{mv_CamRight.x, mv_CamRight.y, 0.0f});
      U = V3{0, 0, 1};
      N = pm::Cross(R, U);
      break;
    case 5:
      R = V3{1, 0, 0};
      U = pm::Unit(V3{0.0f, mv_CamUp.y, mv_CamUp.z});
      N = pm::Cross(R, U);
      break;
    case 6:
      R = V3{0, -1, 0};
      U = pm::Unit(V3{mv_CamUp.x, 0.0f, mv_CamUp.z});
      N = pm::Cross(R, U);
      break;
    case 7:
    case 8:
    case 9:
      // Up stays on an object axis and right is built across both it and the view, so the sprite
      // swings about that axis to show its face.
      U = type == 7 ? objX : type == 8 ? objZ : objY;
      N = mv_CamBack;
      R = pm::Unit(pm::Cross(U, N));
      break;
    case 10:
      // The direction goes through mst_DisplayMatrix first, so that the cross product with the
      // camera vector is made in one space; the kLocal step afterwards takes all three vectors
      // back. U is not made unit, so the length of v_Direction carries into the sprite's height.
      U = ParSprite_Through(mst_DisplayMatrix, dir);
      N = mv_CamDir;
      R = pm::Unit(pm::Cross(U, N));
      break;
    case 11:
    case 12:
    case 13:
      U = ParSprite_Through(mst_DisplayMatrix, dir);
      N = type == 11 ? objX : type == 12 ? objY : objZ;
      // The sizes are applied here because kAsIs skips both later steps: these types keep the
      // result of mst_DisplayMatrix.
      R = pm::Scale(pm::Unit(pm::Cross(U, N)), sx);
      U = pm::Scale(U, sy);
      then = kAsIs;
      break;
    case 14:
      N = dir;
      R = pm::Unit(pm::Cross(p->v_AxisA, dir));
      U = pm::Cross(R, dir);
      break;
    case 15: R = V3{1, 0, 0}, U = V3{0, 1, 0}, N = V3{0, 0, 1}; break;
    case 16:
      U = p->v_AxisA;
      N = p->v_AxisB;
      R = pm::Cross(U, N);
      break;
    case 17:
      U = ParSprite_Through(mst_DisplayMatrix, vel);
      N = mv_CamDir;
      R = pm::Unit(pm::Cross(U, N));
      break;
    case 18:
    case 19:
      N = type == 18 ? dir : vel;
      R = pm::Unit(pm::Cross(N, mv_ViewColumn));
      U = pm::Cross(N, R);
      then = kScale;
      break;
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25: {
      // Types pair up by axis and alternate by direction: even ones use the current direction, odd
      // ones the birth direction. Type 23, for example, crosses the birth direction with the
      // object's Y axis.
      const V3 axis = type <= 21 ? objX : type <= 23 ? objY : objZ;
      N = (type & 1u) == 0 ? dir : vel;
      R = pm::Unit(pm::Cross(N, axis));
      U = pm::Cross(N, R);
      then = kScale;
      break;
    }
    default: R = mv_CamRight, U = mv_CamUp, N = mv_CamBack; break;
  }
  if (then == kLocal) {
    R = ParSprite_Through(mst_DisplayMatrixInv, R);
    U = ParSprite_Through(mst_DisplayMatrixInv, U);
    N = ParSprite_Through(mst_DisplayMatrixInv, N);
  }
  if (then != kAsIs) {
    R = pm::Scale(R, sx);
    U = pm::Scale(U, sy);
  }
  *right = R;
  *up = U;
  *normal = N;
}

// Steps the particle's current tile to the following one, for the second texture window of blended
// sprites. With 4 by 4 tiles and direction 0, a tile at U 0.75, V 0.5 steps to U 1.0, which wraps
// to 0 and moves V to 0.25; from V 0 the row wraps to 0.75. The limit is 0.999 rather than 1 so
// that a sum of rounded tile widths just short of 1 still wraps. A zero tile count is taken as 1,
// which avoids the division by zero.
void K3D_PARticule_Elem::ComputeUV2(K3D_tt_Particule* p, K3D_geometric_tt_UV_* start, K3D_geometric_tt_UV_* end) {
  const K3D_PArticleModel* m = mpo_Model;
  const f32 du = 1.0f / static_cast<f32>(m->mu16_TilesX != 0 ? m->mu16_TilesX : 1);
  const f32 dv = 1.0f / static_cast<f32>(m->mu16_TilesY != 0 ? m->mu16_TilesY : 1);
  f32 u = p->st_Blend.f32_U0;
  f32 v = p->st_Blend.f32_V0;
  const bool back = (p->u16_NextFreeOrFlags & PAR_kInstTileBackwards) != 0;
  // Direction by layout: {forward, backwards}; other layouts step as 0.
  static constexpr u32 kDirections[6][2] = {{0, 1}, {5, 4}, {4, 5}, {1, 0}, {2, 3}, {3, 2}};
  const u32 layout = m->mu32_TileLayout;
  const u32 d = layout < 6 ? kDirections[layout][back ? 1 : 0] : 0u;
  switch (d) {
    case 0:
      u += du;
      if (u > 0.999f) {
        u = 0.0f;
        v -= dv;
        if (v < 0.0f) v = 1.0f - dv;
      }
      break;
    case 1:
      u -= du;
      if (u < 0.0f) {
        u = 1.0f - du;
        v += dv;
        if (v > 0.999f) v = 0.0f;
      }
      break;
    case 2:
      u += du;
      if (u > 0.999f) {
        u = 0.0f;
        v += dv;
        if (v > 0.999f) v = 0.0f;
      }
      break;
    case 3:
      u -= du;
      if (u < 0.0f) {
        u = 1.0f - du;
        v -= dv;
        if (v < 0.0f) v = 1.0f - dv;
      }
      break;
    // In directions 4 and 5 the steps trade places: V moves by du and U by dv. The end corner
    // below must use the same swap, or the window would not match the tile stepped to.
    case 4:
      v += du;
      if (v > 0.999f) {
        v = 0.0f;
        u += dv;
        if (u > 0.999f) u = 0.0f;
      }
      break;
    default:
      v -= du;
      if (v < 0.0f) {
        v = 1.0f - du;
        u -= dv;
        if (u < 0.0f) u = 1.0f - dv;
      }
      break;
  }
  start->f32_U = u;
  start->f32_V = v;
  end->f32_U = d < 4 ? u + du : u + dv;
  end->f32_V = d < 4 ? v + dv : v + du;
}

// Works in two passes. The first turns the phase counts into start offsets, the second walks the
// live list and puts each quad in its phase's range, so one index range can draw one phase
// although the list mixes them. With counts 3 and 2, phase 0 has vertices 0 to 11 and indices 0 to
// 17, and phase 1 starts at vertex 12 and index 18 with 12 indices.
void K3D_PARticule_Elem::WriteSprites(void* out, u32 format, u32 orbit) {
  K3D_PArticleModel* m = mpo_Model;
  if (out == nullptr || m == nullptr || mpst_Particles == nullptr) return;
  const u32 phases = mu32_PhaseCount != 0 ? mu32_PhaseCount : 1u;
  const u32* counts = mo_PhaseCounts.Get();
  // Each phase's first vertex and write counter.
  std::vector<u32> first(phases, 0), written(phases, 0);
  K3D_IndexBufferSet* set = K3D_gpo_Display != nullptr ? K3D_gpo_Display->mpo_SpriteIndexSet.get() : nullptr;
  u32 before = 0;
  for (u32 i = 0; i < phases; ++i) {
    const u32 live = counts != nullptr ? counts[i] : mu32_LiveCount;
    // `phases` is at least 1 even when mu32_PhaseCount is 0, so the index is tested against the
    // real count before the table is written. The sub-material goes in the upper 16 bits.
    if (mpt_PhaseSubMaterials != nullptr && i < mu32_PhaseCount)
      mpt_PhaseSubMaterials[i] = static_cast<u32>(m->mpt_Phases[i].mu16_SubMaterial) << 16;
    if (set != nullptr && i < set->u32_GetElementCount()) {
      set->t_GetElement(i).mu16_FirstIndex = static_cast<u16>(6 * before);
      set->t_GetElement(i).mu16_IndexCount = static_cast<u16>(6 * live);
    }
    first[i] = 4 * before;
    before += live;
  }
  if (set != nullptr && set->u32_GetIndexBufferCount() != 0 && set->pGetIndexBuffer(0) != nullptr)
    set->pGetIndexBuffer(0)->mu32_VertexCount = 4 * mu32_LiveCount;

  // These strides must equal the sizes of the three vertex records written below: 6, 7 and 9
  // four-byte fields.
  const u32 stride = format == PAR_kFormatPlain ? 24u : format == PAR_kFormatLit ? 28u : 36u;
  const u32 limit = mu32_NumVertices;
  u8* base = static_cast<u8*>(out);
  for (u16 index = mu16_LiveHead; index != PAR_kNoParticle && index < mu32_Capacity;) {
    K3D_tt_Particule* p = mpst_Particles + index;
    // The link is read before any `continue`, so a skipped particle cannot stall the walk.
    index = p->u16_NextLive;
    // A phase number past the end is folded into the last phase, which keeps the lookups in
    // `first` and `written` in range.
    const u32 phase = p->u16_Phase < phases ? p->u16_Phase : phases - 1;
    const u32 at = first[phase] + written[phase];
    // The phase counts are the emitter's: a particle beyond them is not
    // written rather than written past the locked vertices.
    const u32 live = counts != nullptr ? counts[phase] : mu32_LiveCount;
    if (written[phase] >= 4 * live || at + 4 > limit) continue;
    written[phase] += 4;

    V3 centre = p->v_Position;
    if (m->mf32_CameraOffset != 0.0f)
      centre = pm::Add(centre, pm::Scale(pm::Unit(pm::Sub(mv_CamPosition, centre)), m->mf32_CameraOffset));
    V3 R, U, N;
    ComputeOrientationQuad(p, &R, &U, &N);
    const f32 angle = p->af32_Angles[0];
    if (std::fabs(angle) > 0.001f) {
      // Brings the angle into one turn from 0 up to two pi; -1 becomes about 5.283, since the
      // floor of -0.159 is -1.
      const f32 a = angle - std::floor(angle / pm::kTwoPi) * pm::kTwoPi;
      if (orbit != 0 && m->mf32_RotationRadius > 0.01f) {
        V3 arm;
        // The arm starts from U as it was before the spin, so it must be computed before R and U
        // are replaced. It turns by -a while the quad turns by +a about the same normal.
        MTH_Vec3OptRotate(&arm, &U, -a, &N);
        centre = pm::Add(centre, pm::Scale(pm::Unit(arm), m->mf32_RotationRadius));
      }
      V3 r2, u2;
      MTH_Vec3OptRotate(&r2, &R, a, &N);
      MTH_Vec3OptRotate(&u2, &U, a, &N);
      R = r2;
      U = u2;
    }
    // Corners in vertex order: (-R, +U), (-R, -U), (+R, -U), (+R, +U).
    V3 corner[4];
    u32 normals[4] = {};
    if (format == PAR_kFormatLit) {
      // The normals fan out from the centre to the four corners in the plane of the quad, not
      // along N. R and U at right angles make R + U and R - U equally long, so one factor serves
      // both. A zero length gives zero vectors instead of a division by zero.
      const f32 l = pm::Length(pm::Add(R, U));
      const f32 k = l > 0.0f ? 1.0f / l : 0.0f;
      const V3 d1 = pm::Scale(pm::Add(R, U), k), d2 = pm::Scale(pm::Sub(R, U), k);
      normals[0] = ParSprite_PackNormal(pm::Scale(d2, -1.0f));
      normals[1] = ParSprite_PackNormal(pm::Scale(d1, -1.0f));
      normals[2] = ParSprite_PackNormal(d2);
      normals[3] = ParSprite_PackNormal(d1);
    }
    const V3& pivot = m->mv_SpritePivot;
    if (pm::b_NonZero(pivot)) {
      const f32 sx = mf32_ObjectScale * p->st_Blend.f32_SizeX;
      const f32 sy = p->st_Blend.f32_SizeY * mf32_ObjectScale;
      // The pivot's x and y are fractions of the half extents, while z is a plain distance along
      // N. With sx 2 and pivot.x 1, the right edge lands on the centre and the left edge 4 away,
      // so the width stays 4. R and U are made unit first, so any length beyond the sizes that
      // they carried is dropped here.
      const f32 px = pivot.x * sx, py = pivot.y * sy;
      const V3 r = pm::Unit(R), u = pm::Unit(U);
      const V3 right = pm::Scale(r, sx - px), left = pm::Scale(r, -(sx + px));
      const V3 top = pm::Scale(u, sy - py), bottom = pm::Scale(u, -(sy + py));
      centre = pm::Add(centre, pm::Scale(N, pivot.z));
      corner[0] = pm::Add(pm::Add(centre, left), top);
      corner[1] = pm::Add(pm::Add(centre, left), bottom);
      corner[2] = pm::Add(pm::Add(centre, right), bottom);
      corner[3] = pm::Add(pm::Add(centre, right), top);
    } else {
      corner[0] = pm::Add(pm::Sub(centre, R), U);
      corner[1] = pm::Sub(pm::Sub(centre, R), U);
      corner[2] = pm::Sub(pm::Add(centre, R), U);
      corner[3] = pm::Add(pm::Add(centre, R), U);
    }
    const K3D_tt_ParBlend& b = p->st_Blend;
    // Both tables follow the corner order above: the -R corners take U0, and the +U corners take
    // V1.
    const f32 us[4] = {b.f32_U0, b.f32_U0, b.f32_U1, b.f32_U1};
    const f32 vs[4] = {b.f32_V1, b.f32_V0, b.f32_V0, b.f32_V1};
    u8* at_bytes = base + static_cast<size_t>(at) * stride;
    if (format == PAR_kFormatPlain) {
      auto* vtx = reinterpret_cast<PAR_p_VBdataNOL*>(at_bytes);
      for (u32 c = 0; c < 4; ++c) vtx[c] = {corner[c].x, corner[c].y, corner[c].z, us[c], vs[c], b.u32_Color};
    } else if (format == PAR_kFormatLit) {
      const u32 colour = u32MulColor(b.u32_Color, mu32_TintColor);
      auto* vtx = reinterpret_cast<PAR_p_VBdata*>(at_bytes);
      for (u32 c = 0; c < 4; ++c) vtx[c] = {corner[c].x, corner[c].y, corner[c].z, us[c], vs[c], colour, normals[c]};
    } else {
      const u32 colour = u32MulColor(b.u32_Color, mu32_TintColor);
      // The fraction of tiles elapsed becomes the weight of the blend, in the top byte. A rate of
      // 2 at age 0.75 gives 1.5, so 0.5 * 255 is cut to 127 and stored as 0x7F000000.
      const f32 t = m->mf32_TileRate * p->f32_Age;
      const u32 blend = static_cast<u32>(static_cast<i32>((t - std::floor(t)) * 255.0f)) << 24;
      K3D_geometric_tt_UV_ s{}, e{};
      ComputeUV2(p, &s, &e);
      const f32 u2[4] = {s.f32_U, s.f32_U, e.f32_U, e.f32_U};
      const f32 v2[4] = {e.f32_V, s.f32_V, s.f32_V, e.f32_V};
      auto* vtx = reinterpret_cast<PAR_p_VBdataBLD*>(at_bytes);
      for (u32 c = 0; c < 4; ++c)
        vtx[c] = {corner[c].x, corner[c].y, corner[c].z, us[c], vs[c], u2[c], v2[c], colour, blend};
    }
  }
}

// The format picks the lock and must agree with the record WriteSprites fills; a value other than
// plain or lit is treated as blended. If the lock does not answer kLockWrite, nothing is written
// and no unlock is made.
void K3D_PARticule_Elem::FillSprites(u32 format, u32 orbit) {
  if (mpst_Particles == nullptr || mu32_NumVertices == 0) return;
  void* out = nullptr;
  eLock lock = kLockNone;
  if (format == PAR_kFormatPlain)
    lock = LockVertexBufferNOL(&mst_FillRecord, reinterpret_cast<PAR_p_VBdataNOL**>(&out));
  else if (format == PAR_kFormatLit)
    lock = LockVertexBuffer(&mst_FillRecord, reinterpret_cast<PAR_p_VBdata**>(&out));
  else
    lock = LockVertexBufferBLD(&mst_FillRecord, reinterpret_cast<PAR_p_VBdataBLD**>(&out));
  if (lock != kLockWrite) return;
  WriteSprites(out, format, orbit);
  UnLockVertexBuffer(&mst_FillRecord);
}

void K3D_PARticule_Elem::FillParticuleVertexBuffer(u32 orbit) { FillSprites(PAR_kFormatPlain, orbit); }
void K3D_PARticule_Elem::FillParticuleVertexBufferLight(u32 orbit) { FillSprites(PAR_kFormatLit, orbit); }
void K3D_PARticule_Elem::FillParticuleVertexBufferBLD(u32 orbit) { FillSprites(PAR_kFormatBlend, orbit); }
