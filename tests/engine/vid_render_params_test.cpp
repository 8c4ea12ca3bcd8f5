// Render parameters: defaults, the stored form in every main version and
// sub-block version (written by the tools' writer), the legacy layout,
// refusals of cut and too-recent data, and the choice of the record in
// force.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "engine/records/k3d_render_params.h"
#include "engine_test_support.h"
#include "records/render_params_writer.h"
#include "visual/k3d_display.h"
#include "world/wor_world.h"

namespace {

using enginetest::DisplayTest;

std::vector<std::string> g_Reports;
void RecordReport(const char* text) { g_Reports.emplace_back(text); }

// A record holding every default.
K3D_tt_RenderParams Defaults() {
  K3D_tt_RenderParams r;
  ViD::ResetRenderParams_All(&r);
  return r;
}

bool SameRecord(const K3D_tt_RenderParams& a, const K3D_tt_RenderParams& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Loads bytes into a record; returns the bytes consumed, or -1 when the
// loader refused them. Reports go to g_Reports.
long Load(const std::vector<uint8_t>& bytes, K3D_tt_RenderParams* record, u32* version) {
  std::vector<char> data(bytes.begin(), bytes.end());
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  const CFG_tdpfn_Report previous = CFG_SetReportFunction(RecordReport);
  char* end = ViD::pu32_LoadRenderParam(record, data.data(), version);
  CFG_SetReportFunction(previous);
  return end == nullptr ? -1 : end - data.data();
}

std::vector<uint8_t> Written(const rec::RenderParamsVersions& versions, const rec::RenderParamsValues& values = {}) {
  rec::Writer w;
  rec::WriteRenderParams(w, values, versions);
  return w.take();
}

// A bigfile object whose product flag can be raised.
class ProductBigFile : public BIG_S_P4 {
 public:
  void SetProduct() { mu32_Flags |= kFlagProduct; }
};

class RenderParams : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    g_Reports.clear();
  }
};

TEST_F(RenderParams, DefaultsOfEachBlock) {
  K3D_tt_RenderParams r;  // zero after construction
  ViD::ResetRenderParams(&r);
  EXPECT_EQ(r.u8_ViewMask, 0xFF);
  EXPECT_EQ(r.u8_Fourth, 0xFF);
  EXPECT_EQ(r.u32_Color1, 0x56595Eu);
  EXPECT_EQ(r.u32_Word5, 0x40000000u);
  EXPECT_EQ(r.af32_Factors[7], 1.0f);
  EXPECT_EQ(r.st_Culling.af32_Values1to4[0], 10000.0f);
  EXPECT_EQ(r.st_Culling.af32_Values1to4[1], 0.05f);
  EXPECT_EQ(r.st_Culling.af32_Values1to4[2], 100.0f);
  EXPECT_EQ(r.st_Culling.af32_Values1to4[3], 100000.0f);
  EXPECT_EQ(r.st_Glow.u32_Word2, 1u);
  EXPECT_EQ(r.st_Glow.f32_Float1, 1.0f);
  EXPECT_EQ(r.st_Cartoon.af32_Floats1to5[1], 0.5f);
  EXPECT_EQ(r.st_Cartoon.f32_Float6, 0.3f);
  EXPECT_EQ(r.st_Cartoon.au32_Colors[1], 0xFF7F7F7Fu);
  EXPECT_EQ(r.st_Cartoon.u32_Mode, 3u);
  EXPECT_EQ(r.st_Fog.f32_Float2, 0.0f);  // no fog defaults
  K3D_tt_RenderParams all;
  ViD::ResetRenderParams_All(&all);
  EXPECT_TRUE(SameRecord(all, r));
}

// The newest form, checked at the byte offsets the format fixes (so that a
// misreading shared by the writer and the loader shows).
TEST_F(RenderParams, NewestFormHas246BytesAtFixedOffsets) {
  const std::vector<uint8_t> bytes = Written({});
  ASSERT_EQ(bytes.size(), rec::kRenderParamsNewestSize);
  const rec::RenderParamsValues v;
  EXPECT_EQ(rec::ReadU32(bytes, 0), 9u);
  EXPECT_EQ(bytes[6], v.viewMask);
  EXPECT_EQ(rec::ReadU32(bytes, 12), v.colors[1]);
  EXPECT_EQ(rec::ReadU32(bytes, 20), v.word5);
  EXPECT_EQ(bytes[24], v.a);
  EXPECT_EQ(bytes[25], v.b);
  EXPECT_EQ(rec::ReadU32(bytes, 58), 5u);   // culling version
  EXPECT_EQ(rec::ReadU32(bytes, 98), 1u);   // fog version
  EXPECT_EQ(rec::ReadU32(bytes, 162), 2u);  // glow version
  EXPECT_EQ(rec::ReadU32(bytes, 182), 2u);  // cartoon version
  EXPECT_EQ(rec::ReadU32(bytes, 238), 1u);  // Wii version
  EXPECT_EQ(rec::ReadU32(bytes, 242), v.wii);

  K3D_tt_RenderParams r = Defaults();
  u32 version = 0;
  EXPECT_EQ(Load(bytes, &r, &version), 246);
  EXPECT_EQ(version, 9u);
  EXPECT_EQ(r.u8_Kind, v.kind);
  EXPECT_EQ(r.u8_Priority, v.priority);
  EXPECT_EQ(r.u32_Color3, v.colors[2]);
  EXPECT_EQ(r.af32_Factors[3], v.factors[3]);
  EXPECT_EQ(r.st_Culling.au8_Bytes[2], v.cullingBytes[2]);
  EXPECT_EQ(r.st_Culling.af32_Values5to8[3], v.culling[7]);
  EXPECT_EQ(r.st_Fog.u32_Word2, v.fogWord2);
  EXPECT_EQ(r.st_Fog.af32_Floats3to7[4], v.fogFloats[6]);
  EXPECT_EQ(r.st_Fog.au32_Words3to6[3], v.fogWords3to6[3]);
  EXPECT_EQ(r.st_Fog.f32_Float9, v.fogFloats[8]);
  EXPECT_EQ(r.st_Glow.f32_Float1, v.glowFloat1);
  EXPECT_EQ(r.st_Glow.f32_Float2, v.glowFloat2);
  EXPECT_EQ(r.st_Cartoon.u32_Mode, v.cartoonMode);
  EXPECT_EQ(r.st_Cartoon.au32_Words[0], v.cartoonWords[0]);
  EXPECT_EQ(r.st_Cartoon.f32_Float6, v.cartoonFloats[5]);
  EXPECT_EQ(r.st_Wii.u32_Word, v.wii);
  EXPECT_TRUE(g_Reports.empty());
}

// Main versions: which parts each one stores (what is not stored keeps its
// default).
struct MainCase {
  const char* pz_Name;
  u32 u32_Version;
  bool b_Product;
  bool b_Word5, b_AB, b_Factors, b_Cartoon, b_Wii;
  long l_Size;  // bytes the record takes
};

class MainVersions : public RenderParams, public ::testing::WithParamInterface<MainCase> {};

TEST_P(MainVersions, ReadWhatTheVersionStores) {
  const MainCase& c = GetParam();
  ProductBigFile product;
  BIG_S_P4* project = ViD_gpo_Project;
  if (c.b_Product) {
    product.SetProduct();
    ViD_gpo_Project = &product;
  }
  rec::RenderParamsVersions versions;
  versions.main = c.u32_Version;
  versions.product = c.b_Product;
  const rec::RenderParamsValues v;
  const K3D_tt_RenderParams d = Defaults();
  K3D_tt_RenderParams r = d;
  u32 version = 0;
  const long used = Load(Written(versions, v), &r, &version);
  ViD_gpo_Project = project;
  ASSERT_EQ(used, c.l_Size);
  EXPECT_EQ(version, c.u32_Version);
  EXPECT_EQ(r.u32_Color1, v.colors[0]);
  EXPECT_EQ(r.u8_Fourth, v.fourth);
  EXPECT_EQ(r.u32_Word5, c.b_Word5 ? v.word5 : d.u32_Word5);
  EXPECT_EQ(r.u8_A, c.b_AB ? v.a : d.u8_A);
  EXPECT_EQ(r.u8_B, c.b_AB ? v.b : d.u8_B);
  EXPECT_EQ(r.af32_Factors[0], c.b_Factors ? v.factors[0] : d.af32_Factors[0]);
  EXPECT_EQ(r.st_Culling.af32_Values1to4[0], v.culling[0]);
  EXPECT_EQ(r.st_Fog.f32_Float1, v.fogFloats[0]);
  EXPECT_EQ(r.st_Glow.u32_Word1, v.glowWord1);
  EXPECT_EQ(r.st_Cartoon.u32_Mode, c.b_Cartoon ? v.cartoonMode : d.st_Cartoon.u32_Mode);
  EXPECT_EQ(r.st_Wii.u32_Word, c.b_Wii ? v.wii : d.st_Wii.u32_Word);
  // Only versions this engine does not know are reported.
  EXPECT_EQ(g_Reports.size(), c.u32_Version > 9 ? 1u : 0u);
  if (c.u32_Version > 9) {
    EXPECT_EQ(g_Reports[0],
              "[ViD]FAT4022: Can't load render params (Main version), too recent for this ZeM version (data version: " +
                  std::to_string(c.u32_Version) + ", max supported: 9). \n");
  }
}

// Sizes: header 20, word 5 4, bytes A and B 2, factors 32, AO 16, culling
// 40, fog 64, HDR 136 (version 6, entries), AA 36, Deferred 16, glow 20,
// cartoon 56, Wii 8, post-process 156 (version 6).
INSTANTIATE_TEST_SUITE_P(
    RenderParams, MainVersions,
    ::testing::Values(MainCase{"header, culling, fog and glow (and the skipped blocks)", 1, false, false, false, false,
                               false, false, 20 + 16 + 40 + 64 + 136 + 36 + 16 + 20},
                      MainCase{"cartoon from 2", 2, false, false, false, false, true, false, 348 + 56},
                      MainCase{"Wii from 3", 3, false, false, false, false, true, true, 348 + 56 + 8},
                      MainCase{"4: the skipped blocks and post-process", 4, false, false, false, false, true, true,
                               20 + 16 + 40 + 64 + 136 + 36 + 16 + 20 + 56 + 8 + 156},
                      MainCase{"5: bytes A and B", 5, false, false, true, false, true, true, 210},
                      MainCase{"6: word 5", 6, false, true, true, false, true, true, 214},
                      MainCase{"6 from a product bigfile", 6, true, false, false, false, true, true, 208},
                      MainCase{"7: no word 5", 7, false, false, true, false, true, true, 210},
                      MainCase{"9: factors", 9, false, true, true, true, true, true, 246},
                      MainCase{"12 read like 9", 12, false, true, true, true, true, true, 246},
                      MainCase{"99 read like 9", 99, false, true, true, true, true, true, 246}),
    [](const ::testing::TestParamInfo<MainCase>& c) { return "V" + std::to_string(c.index); });

// Sub-block versions under main version 9.
TEST_F(RenderParams, SubBlockVersions) {
  const rec::RenderParamsValues v;
  const K3D_tt_RenderParams d = Defaults();
  for (u32 culling = 0; culling <= 5; ++culling) {
    rec::RenderParamsVersions versions;
    versions.culling = culling;
    K3D_tt_RenderParams r = d;
    ASSERT_GT(Load(Written(versions), &r, nullptr), 0) << culling;
    EXPECT_EQ(r.st_Culling.af32_Values1to4[1], culling >= 3 ? v.culling[1] : d.st_Culling.af32_Values1to4[1])
        << culling;
    EXPECT_EQ(r.st_Culling.af32_Values1to4[3], v.culling[3]);
    EXPECT_EQ(r.st_Culling.af32_Values5to8[1], v.culling[5]);
    EXPECT_EQ(r.st_Culling.af32_Values5to8[2], culling >= 2 ? v.culling[6] : 0.0f) << culling;
  }
  for (u32 glow = 0; glow <= 2; ++glow) {
    rec::RenderParamsVersions versions;
    versions.glow = glow;
    K3D_tt_RenderParams r = d;
    ASSERT_GT(Load(Written(versions), &r, nullptr), 0);
    EXPECT_EQ(r.st_Glow.u32_Word2, glow >= 2 ? v.glowWord2 : 0u);
    EXPECT_EQ(r.st_Glow.f32_Float1, v.glowFloat1);
  }
  for (u32 cartoon = 0; cartoon <= 2; ++cartoon) {
    rec::RenderParamsVersions versions;
    versions.cartoon = cartoon;
    K3D_tt_RenderParams r = d;
    ASSERT_GT(Load(Written(versions), &r, nullptr), 0);
    EXPECT_EQ(r.st_Cartoon.af32_Floats1to5[4], v.cartoonFloats[4]);
    EXPECT_EQ(r.st_Cartoon.f32_Float6, cartoon > 1 ? v.cartoonFloats[5] : d.st_Cartoon.f32_Float6);
  }
  // A stored glow float 2 above 0.25 is loaded as 0.25.
  rec::RenderParamsValues bright;
  bright.glowFloat2 = 0.7f;
  K3D_tt_RenderParams r = d;
  ASSERT_GT(Load(Written({}, bright), &r, nullptr), 0);
  EXPECT_EQ(r.st_Glow.f32_Float2, 0.25f);
}

// The skipped blocks of version 4 in each of their versions: the record
// reads to its end and keeps the values after them.
TEST_F(RenderParams, SkippedBlocksInEveryVersion) {
  const rec::RenderParamsValues v;
  struct Row {
    u32 rec::RenderParamsVersions::*pu32_Block;
    u32 u32_Max;
  };
  for (const Row& row : {Row{&rec::RenderParamsVersions::ao, 1}, Row{&rec::RenderParamsVersions::hdr, 6},
                         Row{&rec::RenderParamsVersions::aa, 2}, Row{&rec::RenderParamsVersions::deferred, 1},
                         Row{&rec::RenderParamsVersions::postProcess, 6}}) {
    for (u32 version = 0; version <= row.u32_Max; ++version) {
      rec::RenderParamsVersions versions;
      versions.main = 4;
      versions.*row.pu32_Block = version;
      const std::vector<uint8_t> bytes = Written(versions);
      K3D_tt_RenderParams r = Defaults();
      EXPECT_EQ(Load(bytes, &r, nullptr), static_cast<long>(bytes.size())) << row.u32_Max << " " << version;
      EXPECT_EQ(r.st_Glow.u32_Word1, v.glowWord1);
      EXPECT_EQ(r.st_Wii.u32_Word, v.wii);
    }
  }
}

// The legacy layout is read past whatever its versions store and leaves
// every default; its own version comes back.
TEST_F(RenderParams, LegacyLayoutIsSkippedAndGivesDefaults) {
  for (u32 main : {0u, 100u, 150u}) {
    for (u32 legacy : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
      for (u32 sub : {0u, 1u, 2u, 3u}) {
        rec::Writer w;
        rec::WriteLegacyRenderParams(w, main, legacy, sub);
        const std::vector<uint8_t> bytes = w.take();
        K3D_tt_RenderParams r;
        std::memset(static_cast<void*>(&r), 0x5C, sizeof r);
        u32 version = 77;
        ASSERT_EQ(Load(bytes, &r, &version), static_cast<long>(bytes.size())) << main << "/" << legacy << "/" << sub;
        EXPECT_EQ(version, legacy);
        EXPECT_EQ(r.u32_Color1, 0x56595Eu);
        EXPECT_EQ(r.st_Culling.af32_Values1to4[3], 100000.0f);
        EXPECT_EQ(r.st_Cartoon.u32_Mode, 3u);
      }
    }
  }
  EXPECT_TRUE(g_Reports.empty());
}

// Legacy blocks written word by word from the layout: the main version word
// is the first of the eight leading words, so the block ends exactly where
// the layout says and the word after it is left for the next field.
TEST_F(RenderParams, LegacyBlocksEndWhereTheirLayoutEnds) {
  // The legacy layout for version L (marker word not 0xC0DEC0DE).
  auto legacyBlock = [](u32 main, u32 legacy) {
    rec::Writer w;
    w.U32(main);                                          // leading word 1
    for (u32 i = 2; i <= 8; ++i) w.U32(0x0A0A0000u + i);  // leading words 2 to 8
    w.U32(legacy);
    if (legacy >= 2) {
      w.U32(0).U32(0);
      for (u32 threshold : {3u, 6u, 7u, 5u, 12u, 15u})
        if (legacy >= threshold) w.U32(0);
      if (legacy >= 10) {
        for (int i = 0; i < 7; ++i) w.U32(0);
        if (legacy == 10)
          for (int i = 0; i < 3; ++i) w.U32(0);
        for (int i = 0; i < 3; ++i) w.U32(0);
      }
    }
    if (legacy >= 4) w.U32(0x12345678).U32(0);  // marker, then one word (sub-version 0)
    if (legacy >= 8) {
      if (legacy >= 9) w.U32(0);
      for (int i = 0; i < 15; ++i) w.U32(0);
    }
    if (legacy >= 13)
      for (int i = 0; i < 3; ++i) w.U32(0);
    if (legacy >= 14)
      for (int i = 0; i < 4; ++i) w.U32(0);
    return w.take();
  };
  // Block sizes counted by hand from the layout.
  struct Row {
    u32 u32_Legacy;
    size_t u32_Bytes;
  };
  const Row rows[] = {{0, 36}, {3, 48}, {5, 60}, {9, 132}, {10, 184}, {14, 204}, {15, 208}};
  for (u32 main : {0u, 100u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "main " << main << " legacy " << row.u32_Legacy);
      std::vector<uint8_t> bytes = legacyBlock(main, row.u32_Legacy);
      ASSERT_EQ(bytes.size(), row.u32_Bytes);
      for (uint8_t b : {0x78, 0x56, 0x34, 0x12}) bytes.push_back(b);  // the next field
      K3D_tt_RenderParams r;
      std::memset(static_cast<void*>(&r), 0x5C, sizeof r);
      u32 version = 77;
      EXPECT_EQ(Load(bytes, &r, &version), static_cast<long>(row.u32_Bytes));
      EXPECT_EQ(version, row.u32_Legacy);
      EXPECT_EQ(r.u32_Color1, 0x56595Eu);
    }
  }
  // The marker 0xC0DEC0DE with sub-version 3: marker, sub-version, one word,
  // two bytes, two words, two more words.
  rec::Writer w;
  w.U32(150);
  for (int i = 0; i < 7; ++i) w.U32(0);
  w.U32(4).U32(0).U32(0).U32(0);  // L = 4: two words, one for L >= 3
  w.U32(0xC0DEC0DE).U32(3).U32(0).U8(1).U8(2).U32(0).U32(0).U32(0).U32(0);
  std::vector<uint8_t> bytes = w.take();
  ASSERT_EQ(bytes.size(), 78u);
  bytes.resize(bytes.size() + 4, 0xEE);
  u32 version = 0;
  K3D_tt_RenderParams r = Defaults();
  EXPECT_EQ(Load(bytes, &r, &version), 78);
  EXPECT_EQ(version, 4u);
  EXPECT_TRUE(g_Reports.empty());
}

// Stored data is outside input: a record cut anywhere, or with a block newer
// than this engine knows, is refused and the record keeps what it held.
TEST_F(RenderParams, CutOrTooRecentDataIsRefusedAndLeavesTheRecord) {
  const K3D_tt_RenderParams d = Defaults();
  for (u32 main : {1u, 4u, 9u}) {
    rec::RenderParamsVersions versions;
    versions.main = main;
    const std::vector<uint8_t> full = Written(versions);
    for (size_t cut = 0; cut < full.size(); ++cut) {
      const std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<long>(cut));
      K3D_tt_RenderParams r = d;
      ASSERT_EQ(Load(bytes, &r, nullptr), -1) << main << " cut at " << cut;
      ASSERT_TRUE(SameRecord(r, d)) << main << " cut at " << cut;
    }
  }
  for (u32 cut : {4u, 20u, 40u}) {
    rec::Writer w;
    rec::WriteLegacyRenderParams(w, 0, 15, 3);
    std::vector<uint8_t> bytes = w.take();
    bytes.resize(bytes.size() - cut);
    K3D_tt_RenderParams r = d;
    EXPECT_EQ(Load(bytes, &r, nullptr), -1);
    EXPECT_TRUE(SameRecord(r, d));
  }

  struct Row {
    u32 rec::RenderParamsVersions::*pu32_Block;
    u32 u32_Main;
    const char* pz_Name;
    u32 u32_Max;
  };
  for (const Row& row : {Row{&rec::RenderParamsVersions::culling, 9, "Culling", 5},
                         Row{&rec::RenderParamsVersions::fog, 9, "Fog", 1},
                         Row{&rec::RenderParamsVersions::glow, 9, "WiiGlow", 2},
                         Row{&rec::RenderParamsVersions::cartoon, 9, "Cartoon", 2},
                         Row{&rec::RenderParamsVersions::wii, 9, "Wii", 1},
                         Row{&rec::RenderParamsVersions::ao, 4, "AO", 1},
                         Row{&rec::RenderParamsVersions::hdr, 4, "HDR", 6},
                         Row{&rec::RenderParamsVersions::aa, 4, "AA", 2},
                         Row{&rec::RenderParamsVersions::deferred, 4, "Deferred", 1},
                         Row{&rec::RenderParamsVersions::postProcess, 4, "PostProcess", 6}}) {
    rec::RenderParamsVersions versions;
    versions.main = row.u32_Main;
    versions.*row.pu32_Block = row.u32_Max + 1;
    g_Reports.clear();
    K3D_tt_RenderParams r = d;
    EXPECT_EQ(Load(Written(versions), &r, nullptr), -1) << row.pz_Name;
    EXPECT_TRUE(SameRecord(r, d)) << row.pz_Name;
    ASSERT_EQ(g_Reports.size(), 1u) << row.pz_Name;
    EXPECT_EQ(g_Reports[0], std::string("[ViD]FAT4022: Can't load render params (") + row.pz_Name +
                                "), too recent for this ZeM version (data version: " +
                                std::to_string(row.u32_Max + 1) + ", max supported: " + std::to_string(row.u32_Max) +
                                "). \n");
  }
}

// The caller's failure mark survives a good load, and a refused load marks
// it.
TEST_F(RenderParams, LoadKeepsTheCallersFailureMark) {
  const std::vector<uint8_t> bytes = Written({});
  std::vector<char> data(bytes.begin(), bytes.end());
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  K3D_tt_RenderParams r = Defaults();
  LOA_SetReadFailed();
  EXPECT_NE(ViD::pu32_LoadRenderParam(&r, data.data(), nullptr), nullptr);
  EXPECT_EQ(LOA_b_ReadFailed(), 1u);
  LOA_ClearReadFailed();
  EXPECT_EQ(ViD::pu32_LoadRenderParam(&r, data.data() + 200, nullptr), nullptr);
  EXPECT_EQ(LOA_b_ReadFailed(), 1u);
  LOA_ClearReadFailed();
}

// ---- The record in force.

TEST_F(RenderParams, RecordInForce) {
  K3D_S* display = mpo_Display;
  K3D_tt_RenderParams engine = Defaults(), current = Defaults();
  mpo_Engine->mpst_DefaultRenderParams = &engine;
  EXPECT_EQ(mpo_Engine->pt_GetActiverRenderParams(), &engine);
  WOR world;
  mpo_Engine->b_AddWorld(&world);
  EXPECT_EQ(mpo_Engine->pt_GetActiverRenderParams(), &world.mst_RenderParams);
  mpo_Engine->mpst_CurRenderParams = &current;
  EXPECT_EQ(mpo_Engine->pt_GetActiverRenderParams(), &current);

  // Local records: priority at least the one taken so far, view bit set;
  // the last one taken wins.
  K3D_tt_RenderParams p5a = Defaults(), p5b = Defaults(), p3 = Defaults(), p9 = Defaults();
  p5a.u8_Priority = 5;
  p5b.u8_Priority = 5;
  p3.u8_Priority = 3;
  p9.u8_Priority = 9;
  p9.u8_ViewMask = 0x1;  // view 0 only
  display->mo_RenderParamsManager.x_Add(&p5a);
  display->mo_RenderParamsManager.x_Add(&p5b);
  display->mo_RenderParamsManager.x_Add(&p3);
  EXPECT_EQ(mpo_Engine->pt_GetActiverRenderParams(), &p5b);
  display->mo_RenderParamsManager.x_Add(&p9);
  display->SetEngineViewNum(0);
  EXPECT_EQ(mpo_Engine->pt_GetActiverRenderParams(), &p9);
  display->SetEngineViewNum(2);
  EXPECT_EQ(mpo_Engine->pt_GetActiverRenderParams(), &p5b);
  display->SetEngineViewNum(9);  // no view bit: no local record matches
  EXPECT_EQ(mpo_Engine->pt_GetActiverRenderParams(), &current);

  mpo_Engine->mb_EngineRenderParamsOnly = 1;
  EXPECT_EQ(mpo_Engine->pt_GetActiverRenderParams(), &engine);
  mpo_Engine->mb_EngineRenderParamsOnly = 0;

  mpo_Engine->mpst_CurRenderParams = nullptr;
}

}  // namespace
