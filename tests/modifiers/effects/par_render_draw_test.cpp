// The particle renderer on a display (the recording Null device): sprites
// filled into the discardable ring read back from the device buffer, the
// display's shared quad index set made and replaced, pools past 16-bit
// quads refused, and trace indices in the shared ring or, past what one
// draw may take of it, in the trace set's own buffer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../visual/display_fixture.h"
#include "driver/grd_resource.h"
#include "math/math_transforms.h"
#include "modifiers/effects/par_model.h"
#include "modifiers/effects/par_renderer.h"

namespace {

class ParRenderDraw : public k3dtest::DisplayFixture {
 protected:
  // An element over a pool the test owns, linked to a one-phase model.
  void Link(u32 pool, u32 type, u32 trailLength = 2) {
    mo_Pool.assign(pool, K3D_tt_Particule{});
    mo_Model.mu32_MaxParticles = pool;
    mo_Model.me_Type = static_cast<PAR_TYPE>(type);
    mo_Model.mu32_TrailLength = trailLength;
    if (mo_Model.mu32_NumPhases == 0) mo_Model.AddPhase();
    e.mpo_Model = &mo_Model;
    e.mpst_Particles = mo_Pool.data();
    e.mu32_Capacity = pool;
    e.SetPhaseCount(1);
    e.mf32_ObjectScale = 1.0f;
    MTH_TrMatrixSetIdentity(&e.mst_DisplayMatrix);
    MTH_TrMatrixSetIdentity(&e.mst_DisplayMatrixInv);
    MTH_TrMatrixSetIdentity(&e.mst_OwnerMatrix);
    e.InitBuffer();
  }
  void Live(u32 count) {
    for (u32 i = 0; i < count; ++i) {
      K3D_tt_Particule& p = mo_Pool[i];
      std::memset(static_cast<void*>(&p), 0, sizeof p);
      p.v_Position = {static_cast<f32>(i), 1, 2};
      p.st_Blend = {0xFF000000u | i, 0.5f, 0.5f, 0.5f, 0, 0, 1, 1};
      p.u16_PrevLive = i == 0 ? PAR_kNoParticle : static_cast<u16>(i - 1);
      p.u16_NextLive = i + 1 == count ? PAR_kNoParticle : static_cast<u16>(i + 1);
    }
    e.mu16_LiveHead = count != 0 ? 0 : PAR_kNoParticle;
    e.mu32_LiveCount = e.mu32_SlotCount = count;
    e.pu32_PhaseCounts()[0] = count;
    e.SetParams();
  }
  void TearDown() override {
    for (K3D_tt_Particule& p : mo_Pool) PAR_FreeTrail(&p);
    e.ReleaseContent();
    DisplayFixture::TearDown();
  }

  K3D_PArticleModel mo_Model;
  std::vector<K3D_tt_Particule> mo_Pool;
  K3D_PARticule_Elem e;
};

TEST_F(ParRenderDraw, SpritesFilledIntoTheRingMatchTheWrittenBytes) {
  Create();
  Link(8, PAR_kTypeSprite);
  Live(3);
  // The shared quad set: 20 elements, 6 indices a pool particle.
  K3D_IndexBufferSet* set = mpo_Display->mpo_SpriteIndexSet.get();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->u32_GetElementCount(), 20u);
  K3D_IndexBuffer* ib = set->pGetIndexBuffer(0);
  ASSERT_EQ(ib->uGetIndexNumber(), 48u);
  void* data = nullptr;
  ASSERT_EQ(K3D_gpo_VBManager->LockIndexBuffer(ib, &data), 1u);
  const u16 expected[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
  EXPECT_EQ(std::memcmp(data, expected, sizeof expected), 0);
  K3D_gpo_VBManager->UnlockIndexBuffer(ib);

  for (u32 format : {PAR_kFormatPlain, PAR_kFormatLit, PAR_kFormatBlend}) {
    SCOPED_TRACE(format);
    if (format == PAR_kFormatPlain) e.FillParticuleVertexBuffer(1);
    if (format == PAR_kFormatLit) e.FillParticuleVertexBufferLight(1);
    if (format == PAR_kFormatBlend) e.FillParticuleVertexBufferBLD(1);
    ASSERT_NE(e.mpo_VertexBuffer, nullptr);
    const u32 stride = format == PAR_kFormatPlain ? 24u : format == PAR_kFormatLit ? 28u : 36u;
    const u32 bytes = 12 * stride;
    void* ring = nullptr;
    ASSERT_EQ(e.mpo_VertexBuffer->mpo_Buffer->b_Lock(&ring, e.mpo_VertexBuffer->mu32_Offset, bytes, GRD_kLock_NoOverwrite),
              1u);
    std::vector<u8> mine(bytes);
    e.WriteSprites(mine.data(), format, 1);
    EXPECT_EQ(std::memcmp(ring, mine.data(), bytes), 0);
    e.mpo_VertexBuffer->mpo_Buffer->Unlock();
    K3D_gpo_VBManager->EndDraw();
  }
  // One phase: its draw range is the three live quads.
  EXPECT_EQ(set->t_GetElement(0).mu16_FirstIndex, 0u);
  EXPECT_EQ(set->t_GetElement(0).mu16_IndexCount, 18u);
  EXPECT_EQ(ib->mu32_VertexCount, 12u);
}

TEST_F(ParRenderDraw, TheSharedSetGrowsAndLargePoolsAreRefused) {
  Create();
  Link(8, PAR_kTypeSprite);
  K3D_IndexBufferSet* first = mpo_Display->mpo_SpriteIndexSet.get();
  Link(4, PAR_kTypeSprite);  // smaller: kept
  EXPECT_EQ(mpo_Display->mpo_SpriteIndexSet.get(), first);
  Link(100, PAR_kTypeSprite);  // larger: replaced
  ASSERT_NE(mpo_Display->mpo_SpriteIndexSet.get(), nullptr);
  EXPECT_EQ(mpo_Display->mpo_SpriteIndexSet->pGetIndexBuffer(0)->uGetIndexNumber(), 600u);
  EXPECT_EQ(e.mu32_PoolSize, 100u);
  // 16,385 quads would pass vertex index 65535: refused, nothing drawn.
  Link(16385, PAR_kTypeSprite);
  EXPECT_EQ(e.mu32_PoolSize, 0u);
  EXPECT_EQ(mpo_Display->mpo_SpriteIndexSet->pGetIndexBuffer(0)->uGetIndexNumber(), 600u);
}

TEST_F(ParRenderDraw, TraceIndicesGoToTheSharedRingOrTheSetsOwnBuffer) {
  Create();
  Link(16, PAR_kTypeTrace, 4);
  Live(10);
  e.FillTraceVertexBuffer();
  // 10 x 4 x 6 = 240 indices fit the shared ring; a new ring of two points
  // a particle draws one segment each.
  EXPECT_EQ(e.b_TraceOwnIndices(), 0u);
  EXPECT_EQ(e.mpo_TraceIndexSet->t_GetElement(0).mu16_IndexCount, 60u);
  K3D_gpo_VBManager->EndDraw();
  for (K3D_tt_Particule& p : mo_Pool) PAR_FreeTrail(&p);

  // 11,000 particles of length 2: 5,461 traced, 32,766 indices, more than
  // one draw may take of the shared ring.
  Link(11000, PAR_kTypeTrace, 2);
  Live(11000);
  e.FillTraceVertexBuffer();
  EXPECT_EQ(e.b_TraceOwnIndices(), 1u);
  EXPECT_EQ(e.mu32_Traced, 5461u);
  EXPECT_EQ(e.mpo_TraceIndexSet->t_GetElement(0).mu16_IndexCount, 32766u);
  EXPECT_EQ(e.mpo_TraceIndexSet->t_GetElement(0).mu16_FirstIndex, 0u);
  K3D_gpo_VBManager->EndDraw();
}

}  // namespace
