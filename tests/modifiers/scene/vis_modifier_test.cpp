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
#include "visual/k3d_shadow_instance.h"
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

// Every version from 19 to 31 reads exactly what it stores, and each gate
// opens at its version: sharp shadow 21, symmetry 22, colours 23, the
// second colour word 24, cull fade 29, render list 30, the RLI byte 31.
TEST_F(VisRecord, EachVersionGate) {
  for (u16 version = 19; version <= 31; ++version) {
    wtool::VisValues v;
    v.version = version;
    v.renderList = 4;
    v.cullFade = 1;
    v.hasLightmap = true;  // key 0: the lightmap is cleared
    v.sharpShadowVersion = 5;
    v.symmetryMode = 1;
    v.symmetryDistance = 2.0f;
    v.colourId = 3;
    v.colourA = 0xA;
    v.colourB = 0xB;
    v.colours = {0xFF00FF00};
    v.rliFlags = 0x5A;
    v.rliFlagWords[1] = 1;
    v.extraWord = 0x77;
    std::vector<uint8_t> bytes = Body(v);
    VIS vis;
    ASSERT_EQ(Read(vis, version, bytes), static_cast<long>(bytes.size())) << version;
    const K3D_VisualInstance& in = vis.mo_Instance;
    EXPECT_EQ(in.mu8_RenderListOrder, version >= 30 ? 4u : 0u) << version;
    EXPECT_EQ(in.mu32_FadeNearCullDistance, version >= 29 ? 1u : 0u) << version;
    EXPECT_EQ(in.mst_Symmetry.u32_Enabled, version >= 22 ? 1u : 0u) << version;
    EXPECT_EQ(in.mi32_InstanceColorKey, version >= 23 ? 3 : -1) << version;
    if (version >= 23) {
      ASSERT_NE(in.mpst_InstanceColors, nullptr);
      EXPECT_EQ(in.mpst_InstanceColors->u32_Flags, version >= 24 ? 0xBu : 0u) << version;
    }
    const u8 flags = version >= 31 ? 0x5A : version >= 26 ? 0x10 : version == 25 ? 0x00 : 0x33;
    EXPECT_EQ(in.mu8_RLIFlags, flags) << version;
    EXPECT_EQ(in.mu32_Spare1, version >= 27 ? 0x77u : 0u) << version;
    EXPECT_EQ(vis.mu32_LightmapKey, 0u);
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

// The basic shadow: "has shadow", the shadow-instance chunk (version 10)
// and the link key, written field by field; then the rest of the record.
// A chunk too new, a chunk cut short and a missing link key are refused
// naming the record's key and the fault.
class VisShadow : public VisRecord {
 protected:
  void SetUp() override {
    VisRecord::SetUp();
    if (MEM_PoolAllocator_S<K3D_ShadowInstance>::spst_Pool == nullptr) {
      MEM_PoolAllocator_S<K3D_ShadowInstance>::InitPool(32);
      mb_OwnPool = true;
    }
  }
  void TearDown() override {
    if (mb_OwnPool) MEM_PoolAllocator_S<K3D_ShadowInstance>::ReleasePool();
    VisRecord::TearDown();
  }
  // The record up to "has shadow" (version 31, no visual, material,
  // lightmap or plane).
  static void Front(rec::Writer& w) {
    w.U32(0xFFFFFFFF).U32(0).U32(0).U8(0).U8(0).U8(1).U8(0).U32(0);
    w.F32(1.0f).F32(1.0f).U32(0).F32(0.0f).F32(1.0f).U32(0).F32(0.0f).U32(0).U32(0).U32(0);
    w.U32(0).U32(0).F32(1.0f).F32(0.0f).F32(0.0f);
  }
  // The chunk of the given version with fixed values.
  static void Chunk(rec::Writer& w, u32 version) {
    w.U32(version);
    w.F32(1.5f).F32(2.5f).F32(0.25f).F32(3.0f).F32(0.75f);  // parameters 1, 2, 5, 3, 4
    w.F32(0.6f);                                            // parameter 6, the intensity
    w.U32(0);                                               // no texture
    w.F32(0.1f).F32(0.2f).F32(0.3f);                        // the vector
    w.U32(0x0204000C);                                      // flags: rendered, down, active, own
    w.U32(6).U32(0xFF102030).U8(0x3);                       // axis mode, colour, light mask
  }
  // The record's end after the shadow: flags, skipped, sharp-shadow and
  // symmetry records, no colours, RLI flags byte, extra word.
  static void Back(rec::Writer& w) {
    w.U32(0).U32(0).U32(0).U32(0).U32(0).F32(0.0f).U32(0xFFFFFFFF).U8(0x33).U32(0);
  }
  bool mb_OwnPool = false;
};

TEST_F(VisShadow, ChunkFillsTheBasicShadow) {
  rec::Writer w;
  Front(w);
  w.U32(1);  // has shadow
  Chunk(w, 10);
  w.U32(0x0C0033AA);  // link key
  Back(w);
  std::vector<uint8_t> bytes = w.take();
  VIS vis;
  ASSERT_EQ(Read(vis, 31, bytes), static_cast<long>(bytes.size()));
  ASSERT_NE(vis.mpo_Shadow, nullptr);
  const K3D_ShadowInstance& s = *vis.mpo_Shadow;
  EXPECT_EQ(s.mpo_Caster, &vis.mo_Instance);
  EXPECT_EQ(vis.mu32_ShadowWanted, 1u);
  EXPECT_EQ(vis.mp_ShadowLink, 0x0C0033AAu);
  EXPECT_EQ(s.af32_Scale[0], 1.5f);
  EXPECT_EQ(s.af32_Scale[1], 2.5f);
  EXPECT_EQ(s.mf32_Offset, 0.25f);
  EXPECT_EQ(s.mf32_Length, 3.0f);
  EXPECT_EQ(s.af32_Scale[2], 0.75f);
  EXPECT_EQ(s.mf32_Intensity, 0.6f);
  EXPECT_EQ(s.mu32_ShadowFlags, 0x0204000Cu) << "version 10 adds no flag";
  EXPECT_EQ(s.mu32_AxisMode, 6u);
  EXPECT_EQ(s.mu32_Colour, 0xFF102030u);
  EXPECT_EQ(s.mu8_LightMask, 3u);
  EXPECT_EQ(s.af32_CentreOffset[2], 0.3f);
  EXPECT_EQ(s.mpo_Texture, nullptr);
  // What follows the shadow is read in its place.
  EXPECT_EQ(vis.mo_Instance.mu8_RLIFlags, 0x33u);

  // The demo's writer makes the same bytes from the same values.
  wtool::VisValues v;
  v.drawMask = 0xFFFFFFFF;
  v.zOrder = 0;
  v.shadow = true;
  v.shadowValues = {{1.5f, 2.5f, 0.25f, 3.0f, 0.75f}, 0.6f, 0, {0.1f, 0.2f, 0.3f}, 0x0204000C, 6, 0xFF102030, 3,
                    0x0C0033AA};
  EXPECT_EQ(Body(v), bytes);
}

TEST_F(VisShadow, BadChunksAreRefusedNamingTheKeyAndTheFault) {
  struct Case {
    const char* name;
    u32 version;
    size_t chunkBytesKept;  // of the chunk (57 bytes at version 10)
    bool linkKey;
    const char* fault;
  } cases[] = {
      {"too new", 11, 57, true, "its shadow chunk is newer than the reader; version 11"},
      {"chunk cut", 10, 30, false, "its shadow chunk is cut short"},
      {"no link key", 10, 57, false, "its link key is cut short"},
  };
  for (const Case& c : cases) {
    worldtest::Reports().clear();
    rec::Writer chunk;
    Chunk(chunk, c.version);
    std::vector<uint8_t> chunkBytes = chunk.take();
    ASSERT_EQ(chunkBytes.size(), 57u);
    rec::Writer w;
    Front(w);
    w.U32(1);
    std::vector<uint8_t> bytes = w.take();
    bytes.insert(bytes.end(), chunkBytes.begin(), chunkBytes.begin() + static_cast<long>(c.chunkBytesKept));
    if (c.linkKey) bytes.insert(bytes.end(), {1, 2, 3, 4});
    VIS vis;
    EXPECT_EQ(Read(vis, 31, bytes), -1) << c.name;
    LOA_ClearReadFailed();
    EXPECT_EQ(vis.mpo_Shadow, nullptr) << c.name;
    EXPECT_TRUE(Reported("visual $kc003300: basic shadow refused: " + std::string(c.fault))) << c.name;
  }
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
