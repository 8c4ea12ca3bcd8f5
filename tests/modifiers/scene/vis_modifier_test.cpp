// The visual modifier's record: a version-31 record written field by field,
// the version gates of the RLI flags (with and without the product
// bigfile's name flag), the alpha-blend clamp, a record cut short, and the
// load through the bigfile that queues the material, and the after-loading
// step that hands the visual to the material.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_readers.h"
#include "modifiers/scene/vis_modifier.h"
#include "records/material_writer.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual.h"
#include "world/vis_writer.h"
#include "world/world_load_support.h"

namespace {

constexpr u32 kKey = 0x0C003300;

class VisRecord : public worldtest::LoadTest {
 protected:
  static bool Reported(const std::string& text) {
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  // Reads the record after the header (data version v) into `vis`; the
  // bytes read, -1 when the record is refused.
  static long Read(VIS& vis, u16 v, std::vector<uint8_t>& bytes, u32 product = 0) {
    vis.mu16_Version = v;
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    char* begin = reinterpret_cast<char*>(bytes.data());
    char* end = vis.pc_LoadRecord(begin, kKey, product);
    return end == nullptr ? -1 : end - begin;
  }
  // The record the writer makes, without its 8-byte header.
  static std::vector<uint8_t> Body(const wtool::VisValues& v) {
    rec::Writer w;
    wtool::WriteVis(w, v);
    std::vector<uint8_t> b = w.take();
    return std::vector<uint8_t>(b.begin() + 8, b.end());
  }
};

TEST_F(VisRecord, Version31LoadsFieldByField) {
  rec::Writer w;
  w.U32(0xFFFFFFFF).U32(0).U32(0);              // draw mask, visual and material keys (none)
  w.U8(2).U8(1).U8(0x7).U8(9).U32(0);           // Z-list order, render list, light byte, extra, skipped
  w.F32(0.5f).F32(2.0f).U32(1);                 // instance value, cull factor, cull fade
  w.F32(0.25f).F32(0.75f);                      // shading values
  w.U32(1).U32(0);                              // has lightmap, lightmap key 0
  w.F32(9.0f).U32(0).U32(0);                    // dropped, skipped
  w.U32(1).F32(1).F32(2).F32(3).F32(0).F32(1).F32(0).U8(4);  // sorting plane
  w.U32(5).U32(0xFFFFFFFE).F32(0.5f).F32(0.25f).F32(1.5f);  // RLI ids, factors, alpha blend
  w.U32(0);                                     // no shadow
  w.U32(0x10).U32(0);                           // instance flags, skipped
  w.U32(0).U32(0);                              // sharp-shadow record, version 0
  w.U32(3).F32(4.5f);                           // symmetry
  w.U32(7).Chars("colours", 32).U32(0xA).U32(0xB).U32(2).U32(0xFF0000FF).U32(0xFF00FF00).U32(0).U32(0);
  w.U8(0x5A);                                   // RLI flags
  w.U32(0xE1);                                  // extra word
  std::vector<uint8_t> bytes = w.take();
  VIS vis;
  ASSERT_EQ(Read(vis, 31, bytes), static_cast<long>(bytes.size()));
  const K3D_VisualInstance& in = vis.mo_Instance;
  EXPECT_EQ(in.mu32_DrawMask, VIS::kDrawMaskKept);
  EXPECT_EQ(in.mpo_Visual, nullptr);
  EXPECT_EQ(in.mpo_Material, nullptr);
  EXPECT_EQ(in.mu8_SortLayer, 2u);
  EXPECT_EQ(in.mu8_RenderListOrder, 1u);
  EXPECT_EQ(in.mu8_LightChannelMask, 7u);
  EXPECT_EQ(vis.mu8_Extra, 9u);
  EXPECT_EQ(in.mf32_ShadingFactor1, 0.5f);
  EXPECT_EQ(in.mf32_CullFactor, 2.0f);
  EXPECT_EQ(in.mu32_FadeNearCullDistance, 1u);
  EXPECT_EQ(in.mf32_ShadingFactor2, 0.25f);
  EXPECT_EQ(in.mf32_ShadingFactor3, 0.75f);
  ASSERT_NE(in.mpst_SortingPlane, nullptr);
  EXPECT_EQ(in.mpst_SortingPlane->st_Point.z, 3.0f);
  EXPECT_EQ(in.mpst_SortingPlane->st_Normal.y, 1.0f);
  EXPECT_EQ(in.mpst_SortingPlane->u8_Flag, 4u);
  EXPECT_EQ(in.mai32_RLIRequest[0], 5);
  EXPECT_EQ(in.mai32_RLIRequest[1], -2);
  EXPECT_EQ(in.maf32_RLIWeight[1], 0.25f);
  EXPECT_EQ(in.mf32_RLIBlendWeight, 0.0f) << "1.5 is out of [0, 1]";
  EXPECT_EQ(in.mu32_Flags, 0x10u);
  EXPECT_EQ(in.mst_Symmetry.u32_Enabled, 3u);
  EXPECT_EQ(in.mst_Symmetry.f32_PlaneHeight, 4.5f);
  EXPECT_EQ(in.mi32_InstanceColorKey, 7);
  ASSERT_NE(in.mpst_InstanceColors, nullptr);
  EXPECT_EQ(in.mpst_InstanceColors->mo_Colors, (std::vector<u32>{0xFF0000FF, 0xFF00FF00}));
  EXPECT_EQ(in.mu8_RLIFlags, 0x5Au);
  EXPECT_EQ(in.mu32_Spare1, 0xE1u);
  EXPECT_EQ(vis.u32_GetAbleFlags(), 0x20u);
  EXPECT_EQ(vis.u32_TestSpecific1(0, 0, 0), 1u);
}

TEST_F(VisRecord, VersionGatesAndClamps) {
  // Version 18: nothing follows the header; the renderer's defaults stay.
  {
    std::vector<uint8_t> none = {1, 2, 3};
    VIS vis;
    EXPECT_EQ(Read(vis, 18, none), 0);
    EXPECT_EQ(vis.mo_Instance.mu32_DrawMask, K3D_kVisualInstanceDrawMask);
    EXPECT_EQ(vis.mo_Instance.mu8_RLIFlags, 0x33u);
  }
  // The RLI alpha blend outside [0, 1] loads as 0.
  for (const float alpha : {1.5f, -0.2f, 1.0f, 0.0f, 0.5f}) {
    wtool::VisValues v;
    v.rliAlpha = alpha;
    std::vector<uint8_t> bytes = Body(v);
    VIS vis;
    ASSERT_EQ(Read(vis, 31, bytes), static_cast<long>(bytes.size()));
    EXPECT_EQ(vis.mo_Instance.mf32_RLIBlendWeight, alpha >= 0.0f && alpha <= 1.0f ? alpha : 0.0f) << alpha;
  }
  // Version 26: in a product bigfile four old flag words and one dropped
  // word end the record; otherwise eight flag words and the extra word.
  struct Case {
    u16 version;
    bool product;
    u8 flags;      // the RLI flag byte read
    u32 extraWord;  // 0 when not read
  } cases[] = {
      {26, true, 0x11, 0}, {26, false, 0x01 | 0x02 | 0x80, 0}, {27, true, 0x11, 0},
      {27, false, 0x01 | 0x02 | 0x80, 0x77}, {25, false, 0x11, 0}, {24, false, 0x33, 0},
  };
  for (const Case& c : cases) {
    wtool::VisValues v;
    v.version = c.version;
    v.product = c.product;
    v.oldRliFlags[0] = v.oldRliFlags[1] = v.oldRliFlags[2] = 1;
    v.rliFlagWords[0] = v.rliFlagWords[2] = v.rliFlagWords[7] = 9;
    v.extraWord = 0x77;
    std::vector<uint8_t> bytes = Body(v);
    VIS vis;
    EXPECT_EQ(Read(vis, c.version, bytes, c.product ? 1u : 0u), static_cast<long>(bytes.size()))
        << c.version << " " << c.product;
    EXPECT_EQ(vis.mo_Instance.mu8_RLIFlags, c.flags) << c.version << " " << c.product;
    EXPECT_EQ(vis.mo_Instance.mu32_Spare1, c.extraWord) << c.version << " " << c.product;
  }
}

TEST_F(VisRecord, CutShortIsRefusedNamingTheKey) {
  std::vector<uint8_t> full = Body(wtool::VisValues{});
  for (const size_t keep : {size_t{10}, full.size() - 1}) {
    std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<long>(keep));
    VIS vis;
    EXPECT_EQ(Read(vis, 31, bytes), -1) << keep;
    LOA_ClearReadFailed();
  }
  EXPECT_TRUE(Reported("visual modifier $k" + std::string("c003300") + " is cut short"));
}

// Through the loader: the header of engine type 3, the material queued and
// filled from its entry; a record cut short after its keys queues nothing
// (its modifier is freed before the loader would fill it).
TEST_F(VisRecord, LoadQueuesTheMaterial) {
  constexpr u32 kMaterial = 0x0C003301;
  wtool::VisValues v;
  v.materialKey = kMaterial;
  rec::Writer vii;
  wtool::WriteVis(vii, v);
  rec::MaterialRecord m;
  m.subs.push_back({0, 0, 1.0f, 0, {{"K3D_material_BasicTex", 0, 0, 0xFFFFFFFF}}});
  rec::Writer mat;
  rec::WriteMaterial(mat, m);
  std::vector<uint8_t> record = vii.take();
  std::vector<uint8_t> cut(record.begin(), record.begin() + 96);  // within the instance flags
  Open({wtool::MakeEntry("a.vii", kKey, record), wtool::MakeEntry("a.mat", kMaterial, mat.take()),
        wtool::MakeEntry("b.vii", kKey + 2, cut)});
  EXPECT_EQ(Load<VIS>(kKey + 2, VIS::p_Callback_LoadVIS), nullptr);
  LOA_ClearReadFailed();
  VIS* vis = Load<VIS>(kKey, VIS::p_Callback_LoadVIS);
  ASSERT_NE(vis, nullptr);
  EXPECT_EQ(vis->u16_GetType(), VIS::kEngineType);
  ASSERT_NE(vis->po_GetMaterial(0), nullptr);
  EXPECT_EQ(vis->po_GetMaterial(1), nullptr);
  EXPECT_EQ(vis->po_GetMaterial(0)->mu16_SubMaterialCount, 1u);
  EXPECT_EQ(vis->po_GetVisual(), nullptr);
  vis->Destroy(1, 0);
}

// A template kind that counts its after-loading calls.
class CountingTemplate : public K3D_material_template {
 public:
  const char* pstr_GetClassName() const override { return "CountingTemplate"; }
  void AfterLoading() override { ++mu32_AfterLoadings; }
  u32 mu32_AfterLoadings = 0;
};

// A visual whose elements use sub-material 1 only.
class SubOneVisual : public K3D_visual {
 public:
  u32 b_RefMaterial(K3D_material* material) override {
    material->po_GetSubMin(1)->mu16_Flags |= 0x1000;
    return 1;
  }
};

TEST_F(VisRecord, AfterLoadingLoadsOnlyTheSubMaterialsItsVisualUses) {
  K3D_material material;
  material.AllocSub(2);
  CountingTemplate* counted[2];
  for (u16 i = 0; i < 2; ++i) {
    counted[i] = new CountingTemplate;
    material.po_GetSub(i)->mo_Templates.emplace_back(counted[i]);
  }
  SubOneVisual visual;
  VIS vis;
  vis.mo_Instance.mpo_Material = &material;
  vis.mo_Instance.mpo_Visual = &visual;
  vis.AfterLoading();
  EXPECT_EQ(counted[0]->mu32_AfterLoadings, 0u);
  EXPECT_EQ(counted[1]->mu32_AfterLoadings, 1u);
  EXPECT_EQ(vis.mo_Instance.mpo_CurrentVisual, &visual);
  vis.mo_Instance.mpo_Visual->UseIt(&vis.mo_Instance, 0);
  vis.mo_Instance.mpo_Material = nullptr;
  vis.mo_Instance.mpo_Visual = nullptr;
  vis.mo_Instance.mpo_CurrentVisual = nullptr;
}

}  // namespace
