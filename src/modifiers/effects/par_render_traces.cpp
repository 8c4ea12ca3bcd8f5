// Trace fills of the particle renderer: one ribbon a particle through its
// ring of recent points (modes 0 and 1), or one ribbon through every live
// particle (mode 2). Every trace writes 28-byte vertices (word 27); its
// indices go into the display's shared 16-bit ring, at most 65535 a frame.

#include <cmath>

#include "base/memory/memory_arena.h"
#include "math/math_colors.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/effects/par_math.h"
#include "modifiers/effects/par_model.h"
#include "modifiers/effects/par_renderer.h"
#include "visual/geometry/k3d_vertex_format.h"

namespace pm = par_math;

namespace {

using V3 = MTH_tt_Vector3;

f32 ParTrace_Distance(const V3& a, const V3& b) { return pm::Length(pm::Sub(b, a)); }

// The unit vector, or `otherwise` when every component is within 0.001.
V3 ParTrace_UnitOr(const V3& v, const V3& otherwise) { return pm::b_Near0(v, 0.001f) ? otherwise : pm::Unit(v); }

// A point takes the particle's place and look.
void ParTrace_SetPoint(PAR_tt_TrailPoint& point, const K3D_tt_Particule& p, u16 index) {
  // The point's drift, v_Speed, is not touched, so a point refreshed in place keeps what the
  // update has stored there.
  point.v_Position = p.v_Position;
  point.u32_Color = p.st_Blend.u32_Color;
  point.f32_Size = p.st_Blend.f32_SizeX;
  point.f32_Roll = p.af32_Angles[0];
  point.u16_Index = index;
}

// RGB and alpha of a trace end: from the particle or the point, each
// blended toward the end colour by the model's modes.
u32 ParTrace_Colour(const K3D_PArticleModel* m, const K3D_tt_Particule& p, const PAR_tt_TrailPoint& point, f32 f,
                    f32 total) {
  // Colour and alpha choose their source separately, so a trace can take its RGB from the live
  // particle and its alpha from the stored point. `f` is the fraction of the length, 0 at the
  // oldest point and 1 at the newest; mode 2 mirrors mode 1 by passing 1 - f.
  const u32 rgbFrom = m->mu32_TrailColorFromParticle != 0 ? p.st_Blend.u32_Color : point.u32_Color;
  const u32 alphaFrom = m->mu32_TrailAlphaFromParticle != 0 ? p.st_Blend.u32_Color : point.u32_Color;
  u32 rgb = rgbFrom & 0x00FFFFFFu;
  u32 alpha = alphaFrom & 0xFF000000u;
  const u32 end = m->mu32_TrailEndColor;
  if (m->mu16_TrailColorMode == 1) rgb = COLOR_u32_Blend(end, rgbFrom, f) & 0x00FFFFFFu;
  if (m->mu16_TrailColorMode == 2) rgb = COLOR_u32_Blend(end, rgbFrom, 1.0f - f) & 0x00FFFFFFu;
  // On a trace of 0.001 or shorter, alpha keeps its source value whatever the mode, while the RGB
  // blend above still applies.
  if (total > 0.001f) {
    if (m->mu16_TrailAlphaMode == 1) alpha = COLOR_u32_Blend(end, alphaFrom, f) & 0xFF000000u;
    if (m->mu16_TrailAlphaMode == 2) alpha = COLOR_u32_Blend(end, alphaFrom, 1.0f - f) & 0xFF000000u;
  }
  return rgb | alpha;
}

}  // namespace

// Returns the indices to lock for the frame, 6 for each point of each slot, and may lower
// mu32_SlotCount as a side effect. 10922 is 65535 / 6 rounded down: with a length of 20 the slots
// drop to 546 and the budget to 65520. The product is made in 64 bits so that a large pool cannot
// wrap before the comparison.
u32 K3D_PARticule_Elem::u32_TraceIndexBudget() {
  const u32 length = mpo_Model != nullptr ? mpo_Model->mu32_TrailLength : 0u;
  if (length == 0) return 0;
  u64 budget = static_cast<u64>(mu32_SlotCount) * length * 6;
  if (budget > PAR_kTraceIndexBudget) {
    mu32_SlotCount = 10922 / length;
    budget = static_cast<u64>(mu32_SlotCount) * length * 6;
  }
  return static_cast<u32>(budget);
}

// Redraws the oldest part of a trace as a smooth curve from the particle's birth place, taken
// through the owner matrix as it stands now, to a joint further along the ring. The start of the
// trace thus follows a moving emitter. It returns early when the newest index is below the oldest,
// so newest - oldest is a plain count of steps.
void K3D_PARticule_Elem::RecomputeTrailPosCramp(K3D_tt_Particule* p) {
  const K3D_PArticleModel* m = mpo_Model;
  const u32 n = m->mu32_TrailLength;
  if (n < 2 || p->p_Trail == nullptr || p->u16_TrailOldest > p->u16_TrailNewest) return;
  auto* ring = static_cast<PAR_tt_TrailPoint*>(p->p_Trail);
  const u32 oldest = p->u16_TrailOldest, newest = p->u16_TrailNewest;
  // With oldest 0, newest 10 and a ratio of 0.5, k is 5: points 0 to 4 are rewritten and point 5,
  // the joint J, stays where it is.
  const u32 k = static_cast<u32>(static_cast<f32>(newest - oldest) * m->mf32_CrampRatio);
  if (k == 0) return;
  const V3 J = ring[(oldest + k) % n].v_Position;
  const V3 T1 = pm::WithLength(pm::Sub(ring[(oldest + k + 1) % n].v_Position, J), m->mf32_CrampTangentEnd);
  V3 T0;
  MTH_TrMatrixVec3Transform(&T0, &mst_OwnerMatrix, &p->v_BirthDirection);
  T0 = pm::WithLength(T0, m->mf32_CrampTangentStart);
  V3 S;
  MTH_TrMatrixVec3Transform(&S, &mst_OwnerMatrix, &p->v_EmitterOffset);
  S = pm::Add(S, mst_OwnerMatrix.t_Translation);
  const f32 s[3] = {S.x, S.y, S.z}, j[3] = {J.x, J.y, J.z}, t0[3] = {T0.x, T0.y, T0.z}, t1[3] = {T1.x, T1.y, T1.z};
  for (u32 i = 0; i < k; ++i) {
    const u32 at = (oldest + i) % n;
    if (at == newest) break;
    const f32 t = static_cast<f32>(i) / static_cast<f32>(k);
    f32 out[3];
    for (u32 c = 0; c < 3; ++c) {
      const f32 span = j[c] - s[c];
      const f32 a = span != 0.0f ? t0[c] / span : 0.0f;
      const f32 b = span != 0.0f ? t1[c] / span : 0.0f;
      // A cubic in t that is 0 at the start and 1 at the joint, with slopes a and b there. The
      // tangents were divided by the span, so multiplying by the span again restores them. With
      // both tangents zero, t = 0.5 gives 0.75 - 0.25 = 0.5, the midpoint. On an axis where start
      // and joint coincide, the value stays constant and the tangents have no effect.
      const f32 h = a * t + (3.0f - 2.0f * a - b) * t * t + (a + b - 2.0f) * t * t * t;
      out[c] = s[c] + span * h;
    }
    ring[at].v_Position = {out[0], out[1], out[2]};
  }
}

// Makes the ring on first use, then brings it up to date for this frame. A null return means the
// allocation failed; p_Trail is then still null, so a later call tries again.
PAR_tt_TrailPoint* K3D_PARticule_Elem::pt_TraceRing(K3D_tt_Particule* p, u32 mode) {
  const K3D_PArticleModel* m = mpo_Model;
  const u32 n = m->mu32_TrailLength;
  if (p->p_Trail == nullptr) {
    p->p_Trail = MEM_gpo_Main->p_Alloc(n * static_cast<u32>(sizeof(PAR_tt_TrailPoint)));
    if (p->p_Trail == nullptr) return nullptr;
    auto* fresh = static_cast<PAR_tt_TrailPoint*>(p->p_Trail);
    // All points start at the particle's place, so the ring holds valid positions from the outset.
    // Outside mode 2 the newest index starts at 1, as two points are the least that make a
    // segment.
    for (u32 i = 0; i < n; ++i) {
      fresh[i] = {};
      ParTrace_SetPoint(fresh[i], *p, 0);
    }
    p->u16_TrailOldest = 0;
    p->u16_TrailNewest = mode == 2 ? 0 : 1;
    p->f32_TraceLength = 0.0f;
    p->v_Slide = {};
    p->f32_SlideLength = 0.0f;
  }
  auto* ring = static_cast<PAR_tt_TrailPoint*>(p->p_Trail);
  if (mode == 2) {
    // The whole pool: from the one before the last particle back along the
    // previous links.
    u16 last = mu16_LiveHead;
    while (last != PAR_kNoParticle && mpst_Particles[last].u16_NextLive != PAR_kNoParticle)
      last = mpst_Particles[last].u16_NextLive;
    u32 count = 0;
    f32 length = 0.0f;
    u16 at = last != PAR_kNoParticle ? mpst_Particles[last].u16_PrevLive : PAR_kNoParticle;
    // Stops at n - 1 points. The last particle itself is left out, so a list of 5 gives at most 4
    // points, and a single particle gives none and draws nothing.
    while (at != PAR_kNoParticle && count + 1 < n) {
      ParTrace_SetPoint(ring[count], mpst_Particles[at], at);
      if (count != 0) length += ParTrace_Distance(ring[count - 1].v_Position, ring[count].v_Position);
      ++count;
      at = mpst_Particles[at].u16_PrevLive;
    }
    p->f32_TraceLength = length;
    p->u16_TrailOldest = 0;
    p->u16_TrailNewest = static_cast<u16>(count != 0 ? count - 1 : 0);
    if (m->mu32_TrailClampLength != 0) {
      f32 walked = 0.0f;
      // Walks from the end of the ring back to its start and sets the size to zero once the
      // distance passes the limit. With points 1 apart and a limit of 2.5, the third point back,
      // at 3, is the first to be cut. The points stay in the ring, so the cut shows in width mode
      // 0, which reads the point's size.
      for (u32 i = count; i-- > 1;) {
        walked += ParTrace_Distance(ring[i].v_Position, ring[i - 1].v_Position);
        if (walked > m->mf32_TrailMaxLength) ring[i - 1].f32_Size = 0.0f;
      }
    }
    return ring;
  }
  if (p->f32_TrailTimer > m->mf32_TrailSpacing) {
    p->f32_TrailTimer = 0.0f;
    p->u16_TrailNewest = static_cast<u16>((p->u16_TrailNewest + 1u) % n);
    // The ring is full when the newest index catches the oldest. With n 4, oldest 0 and newest 3,
    // the step makes newest 0 and oldest 1. The dropped segment has to be measured before the
    // oldest index moves and before its slot is overwritten with the particle's new place further
    // down.
    if (p->u16_TrailNewest == p->u16_TrailOldest) {
      const u32 o = p->u16_TrailOldest;
      p->f32_TraceLength += p->f32_SlideLength - ParTrace_Distance(ring[o].v_Position, ring[(o + 1) % n].v_Position);
      p->u16_TrailOldest = static_cast<u16>((o + 1) % n);
      if (mode == 0 && n > 2) {
        const u32 o2 = p->u16_TrailOldest;
        p->v_Slide = pm::Sub(ring[(o2 + 1) % n].v_Position, ring[o2].v_Position);
      }
    }
    if (mode == 0 && p->u16_TrailNewest + 1u == n) {
      const u32 o2 = p->u16_TrailOldest;
      p->v_Slide = pm::Sub(ring[(o2 + 1) % n].v_Position, ring[o2].v_Position);
    }
  }
  // The newest point follows the particle.
  const u32 nw = p->u16_TrailNewest;
  // Adding n first keeps the unsigned subtraction from wrapping: with n 8, slot 0 is preceded by
  // slot 7.
  const u32 before = (nw + n - 1) % n;
  const f32 old = nw != p->u16_TrailOldest ? ParTrace_Distance(ring[before].v_Position, ring[nw].v_Position) : 0.0f;
  ParTrace_SetPoint(ring[nw], *p, 0);
  const f32 now = nw != p->u16_TrailOldest ? ParTrace_Distance(ring[before].v_Position, ring[nw].v_Position) : 0.0f;
  p->f32_TraceLength += now - old;
  return ring;
}

u32 K3D_PARticule_Elem::WriteTraces(PAR_p_VBdata* vertices, u16* indices) {
  K3D_PArticleModel* m = mpo_Model;
  mu32_TraceVertices = mu32_Traced = 0;
  if (m == nullptr || mpst_Particles == nullptr || vertices == nullptr || indices == nullptr) return 0;
  const u32 n = m->mu32_TrailLength;
  const u32 mode = m->mu32_TrailMode;
  const u32 type = static_cast<u32>(m->me_OrientType);
  // This must come before the loop, because it may lower mu32_SlotCount, which the loop tests.
  const u32 budget = u32_TraceIndexBudget();
  const f32 global = mf32_ObjectScale;
  u32 written = 0, vtx = 0;
  // Trace mode 2: the width of the pool's last particle.
  f32 lastSize = 0.0f;
  if (mode == 2)
    for (u16 i = mu16_LiveHead; i != PAR_kNoParticle; i = mpst_Particles[i].u16_NextLive) lastSize = mpst_Particles[i].st_Blend.f32_SizeX;
  for (u16 index = mu16_LiveHead; index != PAR_kNoParticle && index < mu32_Capacity && mu32_Traced < mu32_SlotCount;) {
    K3D_tt_Particule* p = mpst_Particles + index;
    // Mode 2 draws a single ribbon whose ring belongs to the head of the live list, so the walk
    // ends after one particle.
    index = mode == 2 ? PAR_kNoParticle : p->u16_NextLive;
    // Runs before pt_TraceRing, so it reshapes the points left by the previous fill, and the
    // newest point is then moved to the particle. A particle without a ring yet is passed over.
    if (mode == 1) RecomputeTrailPosCramp(p);
    PAR_tt_TrailPoint* ring = pt_TraceRing(p, mode);
    if (ring == nullptr) continue;
    ++mu32_Traced;
    const u32 oldest = p->u16_TrailOldest % n;
    // Counts across the wrap: with n 8, oldest 6 and newest 1, (1 + 8 - 6) % 8 + 1 is 4 points.
    const u32 points = (p->u16_TrailNewest + n - oldest) % n + 1;
    if (points < 2) continue;
    const f32 total = p->f32_TraceLength;
    V3 offset = {};
    // One shift, taken from the oldest point, serves the whole trace. A shift computed for each
    // point would bend the ribbon.
    if (m->mf32_CameraOffset != 0.0f)
      offset = pm::Scale(pm::Unit(pm::Sub(mv_CamPosition, ring[oldest].v_Position)), m->mf32_CameraOffset);
    const f32 H = (mode == 2 ? lastSize : p->st_Blend.f32_SizeX) * global * 0.5f;
    const f32 H2 = p->st_Blend.f32_SizeX * global * 0.5f;
    // Gives the half width at fraction f. Mode 1 grows from 0 at the oldest point to H at the
    // newest, mode 2 does the reverse, and modes 3 and 4 go from H to an end width, which mode 4
    // multiplies by H2. In mode 3, H 2, end width 0.5 and f 0.5 give 1 + 0.25 = 1.25. Modes 1 to 4
    // fall back to a sliver when the trace has no real length.
    auto width = [&](const PAR_tt_TrailPoint& point, f32 f) {
      if (m->mu32_TrailWidthMode != 0 && m->mu32_TrailWidthMode <= 4 && total <= 0.001f) return 0.001f;
      switch (m->mu32_TrailWidthMode) {
        case 0: return global * point.f32_Size * 0.5f;
        case 1: return f * H;
        case 2: return (1.0f - f) * H;
        case 3: return (1.0f - f) * H + f * m->mf32_TrailEndWidth;
        case 4: return (1.0f - f) * H + f * m->mf32_TrailEndWidth * H2;
        default: return 1.0f;
      }
    };
    const K3D_tt_ParBlend& look = p->st_Blend;
    auto vOf = [&](f32 d) {
      f32 v = total > 0.0f ? d / total : 0.0f;
      // Tiled texture is anchored at the newest end, where v is 1, and falls by 1 for each
      // mf32_TrailUVLength going back. With a total of 10 and a tile of 4, distance 2 gives -1.
      // The V window of the particle merely decides whether the result is flipped.
      if (m->mb_TrailUVTiled != 0 && m->mf32_TrailUVLength != 0.0f) v = (d - total) / m->mf32_TrailUVLength + 1.0f;
      return look.f32_V1 < look.f32_V0 ? 1.0f - v : v;
    };
    f32 dist = 0.0f;
    V3 prevD = {};
    for (u32 s = 0; s + 1 < points; ++s) {
      // Four vertices must fit even though most segments advance by two, since each one writes all
      // four.
      if (written + 6 > budget || vtx + 4 > mu32_NumVertices) break;
      const PAR_tt_TrailPoint& G = ring[(oldest + s) % n];
      const PAR_tt_TrailPoint& N = ring[(oldest + s + 1) % n];
      const f32 segment = ParTrace_Distance(G.v_Position, N.v_Position);
      V3 A, B;
      if (type == 1)
        A = B = {1, 0, 0};
      else if (type == 2)
        A = B = {0, 1, 0};
      else if (type == 3 || type == 26)
        A = B = {0, 0, 1};
      else
        A = B = pm::Sub(mv_CamPosition, N.v_Position);
      if (type != 0 && mode != 2) {
        const V3 axis = ParTrace_UnitOr(pm::Sub(N.v_Position, G.v_Position), {1, 0, 0});
        if (std::fabs(G.f32_Roll) > 0.001f) MTH_Vec3OptRotate(&A, &A, G.f32_Roll, &axis);
        if (std::fabs(N.f32_Roll) > 0.001f) MTH_Vec3OptRotate(&B, &B, N.f32_Roll, &axis);
      }
      const V3 D = ParTrace_UnitOr(pm::Sub(N.v_Position, G.v_Position), {0, 0, 1});
      V3 SA = pm::Unit(pm::Cross(A, D)), SB = pm::Unit(pm::Cross(B, D));
      if (s != 0) {
        // Averages the sides of this segment and the one before, so neighbouring quads meet at the
        // joint. The average is not made unit again: sides at right angles give a length of about
        // 0.71, which narrows the ribbon at a sharp bend.
        SA = pm::Scale(pm::Add(SA, pm::Unit(pm::Cross(A, prevD))), 0.5f);
        SB = pm::Scale(pm::Add(SB, pm::Unit(pm::Cross(B, prevD))), 0.5f);
      }
      const V3 nAv = pm::Unit(pm::Cross(D, SA)), nBv = pm::Unit(pm::Cross(D, SB));
      const u32 nA = K3D_u32_PackUnitVector(nAv.x, nAv.y, nAv.z);
      const u32 nB = K3D_u32_PackUnitVector(nBv.x, nBv.y, nBv.z);
      const f32 fA = total > 0.0f ? dist / total : 0.0f, fB = total > 0.0f ? (dist + segment) / total : 0.0f;
      const f32 wA = width(G, fA), wB = width(N, fB);
      V3 pos[4] = {pm::Sub(G.v_Position, pm::Scale(SA, wA)), pm::Add(G.v_Position, pm::Scale(SA, wA)),
                   pm::Sub(N.v_Position, pm::Scale(SB, wB)), pm::Add(N.v_Position, pm::Scale(SB, wB))};
      for (V3& q : pos) {
        q = pm::Add(q, offset);
        if (type == 26) {
          // Type 26 points are treated as camera-relative. The call applies the rotation part, so
          // the translation is added separately.
          MTH_TrMatrixVec3TransformEqual(&q, &mst_CameraMatrix);
          q = pm::Add(q, mst_CameraMatrix.t_Translation);
        }
      }
      f32 u[4] = {look.f32_U1, look.f32_U0, look.f32_U1, look.f32_U0};
      f32 v[4] = {vOf(dist), vOf(dist), vOf(dist + segment), vOf(dist + segment)};
      if (total <= 0.001f) {
        const f32 u0[4] = {1, 0, 1, 0};
        for (u32 c = 0; c < 4; ++c) u[c] = u0[c], v[c] = 0.0f;
      }
      const u32 cA = ParTrace_Colour(m, *p, G, fA, total), cB = ParTrace_Colour(m, *p, N, fB, total);
      const u32 colours[4] = {cA, cA, cB, cB}, normals[4] = {nA, nA, nB, nB};
      for (u32 c = 0; c < 4; ++c) vertices[vtx + c] = {pos[c].x, pos[c].y, pos[c].z, u[c], v[c], colours[c], normals[c]};
      const u16 b = static_cast<u16>(vtx);
      const u16 quad[6] = {static_cast<u16>(b + 2), static_cast<u16>(b + 1), b,
                           static_cast<u16>(b + 2), static_cast<u16>(b + 3), static_cast<u16>(b + 1)};
      for (u32 c = 0; c < 6; ++c) indices[written + c] = quad[c];
      written += 6;
      const bool last = s + 2 == points;
      // Advancing by two lets the next segment overwrite this one's far pair as its own near pair,
      // so both quads share the joint's vertices. The last segment advances by four, which keeps
      // the next trace off them. A trace of 4 points takes 2 + 2 + 4 = 8 vertices and 18 indices.
      vtx += last ? 4 : 2;
      mu32_TraceVertices = vtx;
      dist += segment;
      prevD = D;
    }
  }
  mu32_TraceIndices = written;
  return written;
}

// A small budget, counted in bytes as two per index, takes a piece of the shared ring, and `first`
// receives its start. A larger one moves the set to a buffer of its own, where `first` stays 0.
// The flag is raised after that buffer exists, so a failed creation is tried again at the next
// call; once raised, small budgets use the own buffer too.
u16* K3D_PARticule_Elem::pu16_LockTraceIndices(u32 budget, u32* first) {
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  K3D_IndexBufferSet* set = mpo_TraceIndexSet;
  *first = 0;
  if (manager == nullptr || set == nullptr || budget == 0) return nullptr;
  void* out = nullptr;
  if (mb_TraceOwnIndices == 0 && budget * 2 <= K3D_kSharedIndexMargin) {
    *first = manager->u_LockIndexBufferShared(budget, 2, set->pGetIndexBuffer(0), &out);
    return static_cast<u16*>(out);
  }
  // More than one draw may take of the shared ring: the set's own buffer,
  // large enough for any frame, from then on.
  if (mb_TraceOwnIndices == 0) {
    set->RemoveAllIndexBuffers();
    set->SetIndexBufferNb(1);
    set->AddIndexBuffer(0, PAR_kTraceIndexBudget, 2, K3D_kTopologyIndexedList, 1);
    if (set->pGetIndexBuffer(0) == nullptr) return nullptr;
    mb_TraceOwnIndices = 1;
  }
  if (manager->LockIndexBuffer(set->pGetIndexBuffer(0), &out) == 0) return nullptr;
  return static_cast<u16*>(out);
}

void K3D_PARticule_Elem::FillTraceVertexBuffer() {
  K3D_PArticleModel* m = mpo_Model;
  K3D_IndexBufferSet* set = mpo_TraceIndexSet;
  if (m == nullptr || mpst_Particles == nullptr || set == nullptr || mu32_NumVertices == 0) return;
  PAR_p_VBdata* vertices = nullptr;
  if (LockVertexBuffer(&mst_FillRecord, &vertices) != kLockWrite) return;
  if (mpt_PhaseSubMaterials != nullptr && m->mpt_Phases != nullptr && m->mu32_NumPhases != 0)
    mpt_PhaseSubMaterials[0] = static_cast<u32>(m->mpt_Phases[0].mu16_SubMaterial) << 16;
  K3D_IndexBufferElementParam& element = set->t_GetElement(0);
  // Cleared before the index lock, and `written` stays 0 if that lock fails, so the element then
  // draws nothing instead of the previous frame's range.
  element.mu16_IndexCount = 0;
  const u32 budget = u32_TraceIndexBudget();
  u32 first = 0;
  u16* indices = pu16_LockTraceIndices(budget, &first);
  u32 written = 0;
  if (indices != nullptr) {
    written = WriteTraces(vertices, indices);
    // The flag is tested after the lock because pu16_LockTraceIndices may have just changed it;
    // the unlock has to match the route that was taken.
    if (mb_TraceOwnIndices != 0)
      K3D_gpo_VBManager->UnlockIndexBuffer(set->pGetIndexBuffer(0));
    else
      K3D_gpo_VBManager->UnlockIndexBufferShared(set->pGetIndexBuffer(0));
  }
  element.mu16_FirstIndex = static_cast<u16>(first);
  element.mu16_IndexCount = static_cast<u16>(written);
  if (K3D_IndexBuffer* ib = set->pGetIndexBuffer(0)) ib->mu32_VertexCount = mu32_TraceVertices;
  UnLockVertexBuffer(&mst_FillRecord);
}
