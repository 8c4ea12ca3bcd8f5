// The instancing manager: grouping and batching a render list into mesh
// lists, the holders' round trip through BeginNewFrame, the shadow pool
// using it, and 150 quads drawn through mesh lists giving the picture of
// 150 single draws (a golden backed by the single draws and by the quads'
// own texels).

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/golden_image.h"
#include "mesh_draw_fixture.h"
#include "visual/k3d_instancing.h"
#include "visual/k3d_mesh_list.h"

namespace {

class Instancing : public drawtest::DrawFixture {
 protected:
  using DrawFixture::DrawFixture;
  void TearDown() override {
    mo_Manager.reset();
    mo_Lists.clear();
    DrawFixture::TearDown();
  }
  // A manager with `lists` mesh lists of `capacity` reserved for meshes,
  // batches of at most `limit`.
  K3D_InstancingManager& Manager(u32 lists, u32 capacity, u32 limit) {
    mo_Manager = std::make_unique<K3D_InstancingManager>();
    std::vector<K3D_visual*> visuals;
    for (u32 i = 0; i < lists; ++i) {
      mo_Lists.push_back(std::make_unique<K3D_MeshList>());
      mo_Lists.back()->Init(capacity, 1, 0, 1);
      visuals.push_back(mo_Lists.back().get());
    }
    mo_Manager->ReservGroupList(K3D_visual::kTypeMesh, visuals.data(), lists, limit);
    return *mo_Manager;
  }
  K3D_VisualInstance* Instance(K3D_geometric* mesh, K3D_material* material, const MTH_tt_Vector3& at) {
    K3D_VisualInstance* i = Place(mesh, material, at);
    i->ComputeRenderMask();
    return i;
  }
  std::unique_ptr<K3D_InstancingManager> mo_Manager;
  std::vector<std::unique_ptr<K3D_MeshList>> mo_Lists;
};

u32 u32_Holders(const K3D_RenderList& list) {
  u32 n = 0;
  for (u32 i = 0; i < list.u32_GetCount(); ++i)
    if (static_cast<K3D_VisualInstance*>(list.po_GetInstance(i))->mpo_CurrentVisual->u8_GetType() == 5) ++n;
  return n;
}

TEST_F(Instancing, GroupsBatchesAndLeavesTheRest) {
  Create();
  drawtest::OwnedMaterial material(1);
  material.Add(0, std::make_unique<K3D_material_BasicTex>());
  K3D_geometric* shared = Keep(drawtest::po_MakeQuad(1.0f, 0));
  K3D_geometric* alone = Keep(drawtest::po_MakeQuad(1.0f, 0));
  K3D_InstancingManager& m = Manager(2, 10, 2);
  EXPECT_EQ(m.u32_GetReservedCount(1), 2u);
  EXPECT_EQ(m.u32_GetBatchLimit(1), 2u);

  K3D_RenderList list;
  K3D_VisualInstance* single = Instance(alone, &material.mo_Material, {0, 0, 0});
  K3D_VisualInstance* three[3];
  for (u32 i = 0; i < 3; ++i) three[i] = Instance(shared, &material.mo_Material, {f32(i), 0, 0});
  K3D_VisualInstance* noMaterial = Instance(shared, nullptr, {0, 0, 0});
  K3D_VisualInstance* refused = Instance(shared, &material.mo_Material, {0, 0, 0});
  refused->mu32_RenderMask |= K3D_kRM_NoInstancing;
  for (K3D_VisualInstance* i : {single, three[0], noMaterial, three[1], refused, three[2]}) list.Add(i);

  m.ProcessInstancing(&list, 2);
  // One holder draws two of the three; the third, the single instance and
  // the two that cannot be batched stay.
  ASSERT_EQ(list.u32_GetCount(), 5u);
  EXPECT_EQ(u32_Holders(list), 1u);
  EXPECT_EQ(m.u32_GetUsedCount(1), 1u);
  EXPECT_EQ(m.u32_GetReservedCount(1), 1u);
  std::vector<K3D_GraphicInstance*> listed(list.mo_Instances.begin(), list.mo_Instances.end());
  for (K3D_VisualInstance* i : {single, noMaterial, refused})
    EXPECT_NE(std::find(listed.begin(), listed.end(), i), listed.end());
  u32 left = 0;
  for (K3D_VisualInstance* i : three) left += std::count(listed.begin(), listed.end(), i) != 0 ? 1u : 0u;
  EXPECT_EQ(left, 1u);
  for (u32 i = 0; i < list.u32_GetCount(); ++i)
    EXPECT_EQ(static_cast<K3D_VisualInstance*>(list.po_GetInstance(i))->mu8_InstancedThisFrame, 0u) << i;
  // The holder carries the head's drawing words and its list the two.
  const K3D_InstancingManager::Holder* holder = m.po_GetUsedHolders(1);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->po_Instance->mpo_Material, &material.mo_Material);
  EXPECT_EQ(holder->po_Instance->mu32_RenderMask, three[0]->mu32_RenderMask);
  EXPECT_EQ(holder->po_Instance->mu16_InstancingSlot, 0xFFFF);
  auto* meshList = static_cast<K3D_MeshList*>(holder->po_Visual);
  EXPECT_EQ(meshList->u32_GetActiveCount(), 2u);
  EXPECT_EQ(meshList->mpo_Mesh, shared);

  // A new frame takes the holder back, its list emptied.
  m.BeginNewFrame();
  EXPECT_EQ(m.u32_GetUsedCount(1), 0u);
  EXPECT_EQ(m.u32_GetReservedCount(1), 2u);
  EXPECT_EQ(meshList->u32_GetActiveCount(), 0u);

  // Minimum 3: the two of the same visual left (3 - 2 batched) stay alone.
  K3D_RenderList pair;
  pair.Add(three[0]);
  pair.Add(three[1]);
  m.ProcessInstancing(&pair, 3);
  EXPECT_EQ(pair.u32_GetCount(), 2u);
  EXPECT_EQ(u32_Holders(pair), 0u);
  EXPECT_EQ(m.u32_GetUsedCount(1), 0u);
}

TEST_F(Instancing, DisplayReservesMeshListsAndTheShadowPoolBatches) {
  K3D_S& d = Create();
  K3D_InstancingManager* m = K3D_po_GetInstancingManager();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->u32_GetReservedCount(1), 200u);
  EXPECT_EQ(m->u32_GetBatchLimit(1), 100u);
  drawtest::OwnedMaterial material(1);
  material.Add(0, std::make_unique<K3D_material_BasicTex>());
  K3D_geometric* mesh = Keep(drawtest::po_MakeQuad(1.0f, 0));
  K3D_RL_PoolShadow pool;
  for (u32 i = 0; i < 3; ++i) pool.mao_Lists[0].Add(Instance(mesh, &material.mo_Material, {f32(i), 0, 0}));
  d.mb_InstancingOn = 0;
  pool.PostProcess();
  EXPECT_EQ(pool.mao_Lists[0].u32_GetCount(), 3u);
  d.mb_InstancingOn = 1;
  pool.PostProcess();
  ASSERT_EQ(pool.mao_Lists[0].u32_GetCount(), 1u);
  EXPECT_EQ(u32_Holders(pool.mao_Lists[0]), 1u);
  d.BeforeFrame();  // the holder goes back
  EXPECT_EQ(m->u32_GetUsedCount(1), 0u);
}

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
constexpr u32 kBackground = 0xFF403020;

class InstancingImage : public Instancing {
 protected:
  InstancingImage() : Instancing(kWidth, kHeight) {}
  // One frame drawing the list through the basic pass; `prepare` runs after
  // BeforeFrame (where the manager takes its holders back).
  template <class Prepare>
  gfx::SurfaceImage Frame(K3D_RenderList* list, Prepare prepare) {
    K3D_S& d = *mpo_Display;
    d.SetDefaultColorBack(kBackground);
    return RenderFrame(d, d.mpo_RendererBasic, list, prepare);
  }
  // Draws since `seq`, and those made while stream 0 was instanced.
  void CountDraws(u32 seq, u32* draws, u32* instanced) {
    *draws = *instanced = 0;
    bool on = false;
    for (const gfx::TraceEvent& e : Trace().since(seq)) {
      if (e.op == gfx::Op::SetStreamSourceFreq && e.ints[0] == 0) on = (e.ints[1] & gfx::StreamFreq::IndexedData) != 0;
      if (e.op != gfx::Op::DrawIndexedPrimitive) continue;
      ++*draws;
      if (on) ++*instanced;
    }
  }
};

TEST_F(InstancingImage, HundredFiftyQuadsThroughMeshListsLookLikeSingleDraws) {
  K3D_S& d = Create(SoftConfig());
  drawtest::OwnedMaterial material(1);
  auto* basic = material.Add(0, std::make_unique<K3D_material_BasicTex>());
  // Four texels across the quad: the texture shows which way it is placed.
  const std::vector<u32> texels = {0xFFC02010, 0xFF20C040, 0xFF3050E0, 0xFFF0F0F0};
  basic->mpo_Texture = Texture(texels);
  K3D_geometric* mesh = Keep(drawtest::po_MakeQuad(0.12f, 0));
  // 15 x 10 quads on a plane 6 units ahead.
  K3D_RenderList list;
  std::vector<MTH_tt_Vector3> places;
  for (u32 row = 0; row < 10; ++row)
    for (u32 column = 0; column < 15; ++column) {
      const MTH_tt_Vector3 at = {(static_cast<f32>(column) - 7.0f) * 0.5f, 6.0f, (static_cast<f32>(row) - 4.5f) * 0.45f};
      places.push_back(at);
      list.Add(Instance(mesh, &material.mo_Material, at));
    }

  u32 seq = Now();
  const gfx::SurfaceImage single = Frame(&list, [] {});
  u32 draws = 0, instanced = 0;
  CountDraws(seq, &draws, &instanced);
  EXPECT_EQ(draws, 150u);
  EXPECT_EQ(instanced, 0u);

  K3D_RenderList batched;
  for (u32 i = 0; i < list.u32_GetCount(); ++i) batched.Add(list.po_GetInstance(i));
  seq = Now();
  const gfx::SurfaceImage image = Frame(&batched, [&] {
    K3D_po_GetInstancingManager()->ProcessInstancing(&batched, 2);
    EXPECT_EQ(batched.u32_GetCount(), 2u);
  });
  CountDraws(seq, &draws, &instanced);
  EXPECT_EQ(draws, 2u);
  EXPECT_EQ(instanced, 2u);

  ASSERT_EQ(image.rows, kHeight);
  ASSERT_EQ(single.rows, kHeight);
  u32 differing = 0;
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) differing += (image.pixel(x, y) & 0xFFFFFF) != (single.pixel(x, y) & 0xFFFFFF);
  EXPECT_EQ(differing, 0u);
  // Each quad's centre shows a texel of the texture, and the corner of the
  // window the background.
  const MTH_tt_Matrix44& vp = *d.getViewProjMatrix();
  u32 wrong = 0;
  for (const MTH_tt_Vector3& p : places) {
    const f32 cx = p.x * vp.m00 + p.y * vp.m10 + p.z * vp.m20 + vp.m30;
    const f32 cy = p.x * vp.m01 + p.y * vp.m11 + p.z * vp.m21 + vp.m31;
    const f32 cw = p.x * vp.m03 + p.y * vp.m13 + p.z * vp.m23 + vp.m33;
    const u32 x = static_cast<u32>((cx / cw * 0.5f + 0.5f) * kWidth);
    const u32 y = static_cast<u32>((0.5f - cy / cw * 0.5f) * kHeight);
    if (x >= kWidth || y >= kHeight) {
      ++wrong;
      continue;
    }
    const u32 pixel = image.pixel(x, y) & 0xFFFFFF;
    bool texel = false;
    for (u32 t : texels) texel = texel || pixel == (t & 0xFFFFFF);
    if (!texel) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x00203040u);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "instanced_quads", image);
}

}  // namespace
