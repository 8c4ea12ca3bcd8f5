// The visual-farm modifier: records of versions 1 to 4 written field by
// field (the version gates), refusals, entries (free slots reused, explicit
// indices, reinit trimming), mesh-list mode with its swap-remove, the
// farm's volume, and the script natives.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "math/bv/bv_boxes.h"
#include "math/math_all.h"
#include "modifiers/scene/vif_visual_farm.h"
#include "modifiers/scene/vis_modifier.h"
#include "records/record_writer.h"
#include "scene_record_test.h"
#include "visual/k3d_material.h"
#include "visual/k3d_mesh_list.h"
#include "visual/k3d_visual.h"

namespace {

constexpr u32 kVifKey = 0x0C004200;
const rec::Mat44 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class VifTest : public scenetest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    K3D_VisualInstance::InitPool(64);
  }
  void TearDown() override {
    K3D_VisualInstance::ReleasePool();
    RecordTest::TearDown();
  }
  static long Read(VIF& vif, u16 v, std::vector<uint8_t>& bytes) { return ReadRecord(vif, v, bytes, kVifKey); }
  // A farm of one visual (with a template) and n entries at x = 0, 1, ...
  static void Fill(VIF& vif, u32 n) {
    vif.SetVisualNumber(1);
    for (u32 i = 0; i < n; ++i) ASSERT_EQ(vif.u32_AddInstance(0, VIF::kBad, At(static_cast<f32>(i)), 0), i);
  }
  static MTH_tt_TrMatrix At(f32 x) {
    MTH_tt_TrMatrix t;
    MTH_TrMatrixSetIdentity(&t);
    t.t_Translation = {x, 0, 0};
    return t;
  }
  static std::vector<VIF_tt_Instance_>& Entries(VIF& vif, u32 row = 0) { return vif.mpt_Visuals[row].mpt_Instances; }
};

// A visual with a box volume, as a loaded mesh would have.
struct BoxVisual : K3D_visual {
  BoxVisual() { mpo_BoundingVolume = new BV_OOBox(MTH_tt_Vector3{-1, -1, -1}, MTH_tt_Vector3{1, 1, 1}); }
  ~BoxVisual() override { mpo_BoundingVolume->Release(); }
};

// One visual block of version v with recognisable values, then one entry
// list of two transforms.
std::vector<uint8_t> Record(u16 v) {
  rec::Writer w;
  w.U32(0, rec::kModeNotIn23).U32(1);
  w.U32(0xFFFFFFFF).U32(0).U32(0).U8(2);  // draw mask, visual key, material key, Z-list order
  if (v >= 3) w.U8(4);                    // render-list index
  w.U8(7).F32(0.5f).F32(2.0f).F32(0.25f).F32(0.75f);
  w.U32(3).U32(5).F32(0.1f).F32(0.9f);
  if (v >= 2) w.U32(0).U32(1);  // RLI entries: 0 off, 1 on
  w.F32(1.5f).U32(0x44).U32(0, rec::kModeNotIn23);
  if (v >= 4) w.U32(1);  // cull fade
  w.U32(0xDA7A).U32(2);
  w.TrMatrix(kIdentity, kIdentity, {1, 2, 3}, 0).TrMatrix(kIdentity, kIdentity, {4, 5, 6}, 0);
  return w.take();
}

TEST_F(VifTest, RecordVersionGates) {
  for (u16 v = 1; v <= 4; ++v) {
    SCOPED_TRACE(v);
    std::vector<uint8_t> bytes = Record(v);
    VIF vif;
    ASSERT_EQ(Read(vif, v, bytes), static_cast<long>(bytes.size()));
    ASSERT_EQ(vif.mu32_NbVisuals, 1u);
    const K3D_VisualInstance& t = *vif.mpt_Visuals[0].mpo_Template;
    EXPECT_EQ(t.mu32_DrawMask, 0xCDCFFFFFu);
    EXPECT_EQ(t.mu8_SortLayer, 2u);
    EXPECT_EQ(t.mu8_RenderListOrder, v >= 3 ? 4u : 0u);
    EXPECT_EQ(t.mu8_LightChannelMask, 7u);
    EXPECT_EQ(t.mf32_ShadingFactor1, 0.5f);
    EXPECT_EQ(t.mf32_CullFactor, 2.0f);
    EXPECT_EQ(t.mai32_RLIRequest[1], 5);
    EXPECT_EQ(t.maf32_RLIWeight[1], 0.9f);
    // Version 1 leaves the flags as constructed (0x33); from 2 entry 0 off
    // and entry 1 on, the other bits kept.
    EXPECT_EQ(t.mu8_RLIFlags, v >= 2 ? 0x32u : 0x33u);
    EXPECT_EQ(t.mf32_RLIBlendWeight, 1.5f) << "stored as read";
    EXPECT_EQ(t.mu32_Flags, 0x44u);
    EXPECT_EQ(t.mu32_FadeNearCullDistance, v >= 4 ? 1u : 0u);
    EXPECT_EQ(vif.mpt_Visuals[0].mu32_Data, 0xDA7Au);
    ASSERT_EQ(Entries(vif).size(), 2u);
    EXPECT_EQ(Entries(vif)[1].mt_Matrix.t_Translation.z, 6.0f);
    EXPECT_EQ(Entries(vif)[1].mu32_Flags, 0u);
  }
}

TEST_F(VifTest, RecordsCutShortOrOverCountedAreRefused) {
  const std::vector<uint8_t> full = Record(4);
  rec::Writer many;
  many.U32(0).U32(1000);
  rec::Writer entries;
  entries.U32(0).U32(0);
  const struct {
    std::vector<uint8_t> bytes;
    const char* report;
  } cases[] = {
      {{0, 0, 0, 0, 1}, "visual farm $kc004200 is cut short at its visual count"},
      {many.take(), "announces 1000 visuals, more than its entry holds"},
      {std::vector<uint8_t>(full.begin(), full.begin() + 40), "announces 1 visuals"},
      {std::vector<uint8_t>(full.begin(), full.end() - 1), "announces 2 entries for visual 0"},
      {std::vector<uint8_t>(full.begin(), full.begin() + 85), "is cut short at its entry count"},
  };
  for (const auto& c : cases) {
    worldtest::Reports().clear();
    std::vector<uint8_t> bytes = c.bytes;
    VIF vif;
    EXPECT_EQ(Read(vif, 4, bytes), -1) << c.report;
    EXPECT_TRUE(Reported(c.report)) << c.report;
    EXPECT_TRUE(vif.mpt_Visuals.empty());
  }
}

TEST_F(VifTest, EntriesReuseFreeSlotsAndReinitTrims) {
  VIF vif;
  Fill(vif, 5);
  EXPECT_EQ(vif.u32_AddInstance(0, VIF::kBad, At(9), 1), 5u) << "all live: appended";
  vif.DelInstance(0, 2);
  EXPECT_EQ(vif.u32_AddInstance(0, VIF::kBad, At(9), 1), 2u) << "the deleted entry is reused";
  // An explicit index must name a deleted entry.
  EXPECT_EQ(vif.u32_AddInstance(0, 1, At(9), 0), VIF::kBad);
  EXPECT_EQ(vif.u32_AddInstance(0, 6, At(9), 0), VIF::kBad);
  EXPECT_EQ(vif.u32_AddInstance(1, VIF::kBad, At(9), 0), VIF::kBad) << "no visual 1";
  vif.DelInstance(0, 4);
  EXPECT_EQ(vif.u32_AddInstance(0, 4, At(7), 0), 4u);
  EXPECT_EQ(Entries(vif)[4].mt_Matrix.t_Translation.x, 7.0f);
  EXPECT_NE(vif.mu32_Control & VIF::kControlEntriesPending, 0u);
  vif.ApplyAlways();
  EXPECT_NE(Entries(vif)[0].mpo_Instance, nullptr) << "the check made the drawn copies";
  EXPECT_EQ(vif.mu32_Control & (VIF::kControlEntriesPending | VIF::kControlMatricesPending), 0u);

  // Reinit: the generated entries 2 and 5 go; 5 was last, so the array ends
  // at the last loaded entry, 4.
  vif.Reinit();
  ASSERT_EQ(Entries(vif).size(), 5u);
  EXPECT_FALSE(Entries(vif)[2].b_IsLive());
  EXPECT_EQ(Entries(vif)[2].mpo_Instance, nullptr);
  EXPECT_TRUE(Entries(vif)[3].b_IsLive());
  // DelGenerated deletes loaded entries too; a reinit then frees the array.
  vif.DelGenerated(VIF::kBad);
  vif.Reinit();
  EXPECT_TRUE(Entries(vif).empty());
  EXPECT_EQ(vif.mpt_Visuals[0].mu32_NbInstances, 0u);
}

TEST_F(VifTest, MeshListSwapRemove) {
  VIF vif;
  vif.mu32_Control |= VIF::kControlMeshList;
  Fill(vif, 4);
  VIF_tt_Visual_& v = vif.mpt_Visuals[0];
  ASSERT_NE(v.mpo_MeshList, nullptr);
  ASSERT_NE(v.mpo_MeshListInstance, nullptr);
  EXPECT_EQ(v.mpo_MeshList->u32_GetCapacity(), 100u);
  EXPECT_EQ(v.mpo_MeshList->u32_GetActiveCount(), 4u);
  EXPECT_EQ(v.mpo_MeshList->pt_GetInstances()[3].u32_Color, 0xFF7F7F7Fu);
  const auto recordX = [&](u32 slot) { return v.mpo_MeshList->pt_GetInstances()[slot].af32_Rows[0][3]; };
  // The entry holding the last record: the list only shortens.
  vif.DelInstance(0, 3);
  EXPECT_EQ(v.mpo_MeshList->u32_GetActiveCount(), 3u);
  EXPECT_EQ(Entries(vif)[3].mi32_MeshSlot, -1);
  // Another entry: the last record (entry 2's) moves into its slot.
  vif.DelInstance(0, 0);
  EXPECT_EQ(v.mpo_MeshList->u32_GetActiveCount(), 2u);
  EXPECT_EQ(Entries(vif)[2].mi32_MeshSlot, 0);
  EXPECT_EQ(Entries(vif)[0].mu32_SlotOwner, 2u);
  EXPECT_EQ(recordX(0), 2.0f);
  EXPECT_EQ(recordX(1), 1.0f);
  // A reused entry takes the next record.
  EXPECT_EQ(vif.u32_AddInstance(0, VIF::kBad, At(5), 1), 0u);
  EXPECT_EQ(Entries(vif)[0].mi32_MeshSlot, 2);
  EXPECT_EQ(recordX(2), 5.0f);
  // Mesh-list mode draws no copies, so the farm reports no volume.
  vif.CheckVisualInstance();
  EXPECT_EQ(Entries(vif)[1].mpo_Instance, nullptr);
  EXPECT_EQ(vif.po_UpdateBVChange(nullptr), nullptr);
}

TEST_F(VifTest, AThousandCopiesShareOneMeshList) {
  VIF vif;
  vif.mu32_Control |= VIF::kControlMeshList;
  Fill(vif, 1000);
  vif.ApplyAlways();
  const VIF_tt_Visual_& v = vif.mpt_Visuals[0];
  EXPECT_EQ(v.mpo_MeshList->u32_GetActiveCount(), 1000u);
  EXPECT_GE(v.mpo_MeshList->u32_GetCapacity(), 1000u);
  for (const VIF_tt_Instance_& e : v.mpt_Instances) ASSERT_EQ(e.mpo_Instance, nullptr);
  EXPECT_EQ(v.mpo_MeshListInstance->mpo_Visual, v.mpo_MeshList);
}

TEST_F(VifTest, VolumeOverTheDrawnCopiesAndVisualDeletion) {
  BoxVisual box;
  VIF vif;
  Fill(vif, 2);
  vif.SetTemplateVisual(0, &box, nullptr);
  vif.DestroyInstanceList(0);
  vif.CheckVisualInstance();
  ASSERT_NE(Entries(vif)[0].mpo_Instance, nullptr);
  // Copies at x = 0 and x = 1 with boxes of half size 1.
  BV_BoundingVolume* bv = vif.po_UpdateBVChange(nullptr);
  ASSERT_NE(bv, nullptr);
  MTH_tt_Box b;
  bv->ToOOBox(b);
  EXPECT_FLOAT_EQ(b.t_Min.x, -1.0f);
  EXPECT_FLOAT_EQ(b.t_Max.x, 2.0f);
  // A second visual with one entry; deleting visual 0 moves it to 0.
  vif.SetVisualNumber(2);
  EXPECT_EQ(vif.u32_AddInstance(1, VIF::kBad, At(8), 0), 0u);
  ASSERT_EQ(vif.b_DelVisual(0), 1u);
  EXPECT_EQ(vif.b_DelVisual(1), 0u);
  ASSERT_EQ(vif.mu32_NbVisuals, 1u);
  EXPECT_EQ(Entries(vif)[0].mt_Matrix.t_Translation.x, 8.0f);
  // Its copy has no visual, hence no volume: the farm's goes.
  vif.CheckVisualInstance();
  EXPECT_EQ(vif.po_UpdateBVChange(nullptr), nullptr);
  EXPECT_EQ(vif.mpo_BV, nullptr);
}

TEST_F(VifTest, NativesOnEntriesAndVisuals) {
  VIF vif;
  Fill(vif, 1);
  EXPECT_EQ(VIF_Add_C(&vif, 0), 1) << "the old entry count";
  VIF_Del_C(&vif, 0, 0);
  EXPECT_EQ(VIF_Add_C(&vif, 0), 0);

  MTH_tt_Vector3 pos{1, 2, 3}, sight{0, 1, 0}, banking{0, 0, 1}, scale{2, 3, 4};
  ASSERT_EQ(VIF_AddMatrixScale_C(&vif, 0, &pos, &sight, &banking, &scale), 2);
  MTH_tt_Matrix44 s;
  VIF_ScaleGet_C(&vif, 0, 2, &s);
  EXPECT_FLOAT_EQ(s.m11, 3.0f);
  // ScaleSet keeps rotation and position; MatrixSet drops the scale.
  MTH_tt_Vector3 other{5, 5, 5};
  VIF_ScaleSet_C(&vif, 0, 2, &other);
  MTH_tt_Vector3 out;
  VIF_PosGet_C(&vif, 0, 2, &out);
  EXPECT_EQ(out.y, 2.0f);
  VIF_SightGet_C(&vif, 0, 2, &out);
  EXPECT_FLOAT_EQ(out.y, 1.0f);
  VIF_ScaleGet_C(&vif, 0, 2, &s);
  EXPECT_FLOAT_EQ(s.m22, 5.0f);
  VIF_MatrixSet_C(&vif, 0, 2, &pos, &sight, &banking);
  VIF_ScaleGet_C(&vif, 0, 2, &s);
  EXPECT_FLOAT_EQ(s.m00, 1.0f);
  EXPECT_FLOAT_EQ(s.m22, 1.0f);
  // Bad entries: zero vectors, the identity scale, no count.
  VIF_HorizonGet_C(&vif, 0, 9, &out);
  EXPECT_EQ(out.x, 0.0f);
  VIF_ScaleGet_C(&vif, 3, 0, &s);
  EXPECT_EQ(s.m00, 1.0f);
  EXPECT_EQ(s.m33, 1.0f);
  EXPECT_EQ(VIF_Visual_InstanceNumberGet_C(&vif, -1), 0);
  EXPECT_EQ(VIF_NoRenderingTimeGet_C(&vif, 0, 9), 0.0f);
  EXPECT_EQ(MATANIM_CreateVisualFarmInstanceAnim_C(&vif, 0, 0, 0), 0) << "no drawn copy yet";
  VIF_DrawMaskSet_C(&vif, 0, 0x30, 0x10);
  EXPECT_EQ(VIF_DrawMaskGet_C(&vif, 0) & 0x30, 0x20);

  // Search: the first visual whose template shows the same visual and
  // material as the visual modifier.
  BoxVisual a, b;
  vif.SetVisualNumber(4);
  vif.SetTemplateVisual(1, &a, nullptr);
  vif.SetTemplateVisual(2, &b, nullptr);
  vif.SetTemplateVisual(3, &a, nullptr);
  VIS vis;
  vis.mo_Instance.mpo_Visual = &a;
  EXPECT_EQ(VIF_Visual_Search_C(&vif, &vis), 1);
  EXPECT_EQ(VIF_Visual_Search_C(&vif, &vif), -1) << "not a visual modifier";
  vis.mo_Instance.mpo_Visual = nullptr;
  // Adding a visual resizes, which reinitialises: generated entries go.
  VIS shown;
  shown.mo_Instance.mpo_Visual = &b;
  EXPECT_EQ(VIF_Visual_Add_C(&vif, &shown), 4);
  EXPECT_EQ(VIF_VisualNumberGet_C(&vif), 5);
  EXPECT_EQ(vif.mpt_Visuals[4].mpo_Template->mpo_Visual, &b);
  EXPECT_EQ(VIF_Visual_Search_C(&vif, &shown), 2);
  shown.mo_Instance.mpo_Visual = nullptr;
  for (const VIF_tt_Instance_& e : Entries(vif)) EXPECT_FALSE(e.b_IsLive());
}

}  // namespace
