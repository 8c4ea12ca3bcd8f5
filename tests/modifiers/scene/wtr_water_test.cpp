// The water modifier: records of versions 9 and 10 laid down field by field,
// where each value lands in the ocean, refusals, and the set-up that makes
// one ocean only.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modifiers/scene/scene_record_test.h"
#include "modifiers/scene/wtr_water.h"
#include "records/record_writer.h"
#include "visual/geometry/ocn_generator.h"
#include "visual/k3d_ocean.h"

namespace {

constexpr u32 kWtrKey = 0x0C003800;

// The record after the common header: every value distinct so that a
// value read into the wrong place shows.
std::vector<uint8_t> WtrBytes(u16 version, u32 simExponent, u32 gridExponent) {
  rec::Writer w;
  w.F32(20.0f);                                  // water level
  w.F32(0.5f).F32(0.6f).F32(0.07f).F32(0.002f);  // height, displacement, tile, time scale
  w.F32(2.5f).F32(3.5f);                         // octave scale, amplitude
  if (version >= 10) w.F32(1.25f).F32(1.75f);    // the pair
  w.F32(0.3f).F32(0.1f).F32(-0.9f);              // foam gain, direction x, y
  w.U32(simExponent).U32(gridExponent);
  for (int i = 0; i < 7; ++i) w.F32(0.1f * i).F32(0.2f).F32(0.3f).F32(static_cast<float>(i));  // colours
  w.F32(1.5f).F32(1.9f).F32(2.6f).F32(0.5f);                                                   // constant B 7
  w.F32(600.0f);                                                                               // far factor
  for (int i = 0; i < 5; ++i) w.U32(0);                                                        // texture keys
  return w.take();
}

class WtrRecord : public scenetest::RecordTest {
 protected:
  static WTR* Fresh() { return static_cast<WTR*>(WTR().po_GetNewInstance(nullptr, nullptr)); }
  static long Read(WTR& water, u16 version, std::vector<uint8_t>& bytes) {
    return RecordTest::Read(water, version, bytes, kWtrKey);
  }
  using Free = Destroy;
};

TEST_F(WtrRecord, EachVersionPutsItsSettingsIntoTheOcean) {
  for (const u16 version : {u16{9}, u16{10}}) {
    SCOPED_TRACE(version);
    std::unique_ptr<WTR, Free> water(Fresh());
    std::vector<uint8_t> bytes = WtrBytes(version, 7, 5);
    ASSERT_EQ(Read(*water, version, bytes), static_cast<long>(bytes.size()));
    const K3D_Ocean* o = water->po_GetOcean();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->pt_GetExport()->f_WaterLevel, 20.0f);
    EXPECT_EQ(o->f_HeightScale, 0.5f);
    EXPECT_EQ(o->f_TimeScale, 0.002f);
    EXPECT_EQ(o->f_OctaveAmp, 3.5f);
    // Version 9 stores no pair: the ocean's 1.0 and 1.0 stay.
    EXPECT_EQ(o->ast_ConstantsA[13].x, version >= 10 ? 1.25f : 1.0f);
    EXPECT_EQ(o->ast_ConstantsA[13].y, version >= 10 ? 1.75f : 1.0f);
    EXPECT_EQ(o->f_FoamGain, 0.3f);
    EXPECT_EQ(o->st_FoamDir.y, -0.9f);
    // Exponent 7: an FFT of 128 and a grid size of 128; grid exponent 5: 32.
    ASSERT_NE(o->pt_GetSimulation(), nullptr);
    EXPECT_EQ(o->pt_GetSimulation()->u32_N, 7u);
    EXPECT_EQ(water->mu32_GridSize, 128u);
    EXPECT_EQ(o->u32_GridRes, 32u);
    EXPECT_EQ(o->ast_ConstantsB[6].w, 6.0f);
    EXPECT_EQ(o->ast_ConstantsB[7].z, 2.6f);
    EXPECT_EQ(o->f_FarFactor, 600.0f);
    for (K3D_texture* t : water->mapo_Textures) EXPECT_EQ(t, nullptr);
  }
}

TEST_F(WtrRecord, CutShortOrOversizedRecordsAreRefused) {
  const std::vector<uint8_t> whole = WtrBytes(10, 6, 7);
  for (const size_t cut : {size_t{3}, size_t{50}, size_t{58}, size_t{100}, whole.size() - 1}) {
    std::unique_ptr<WTR, Free> water(Fresh());
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    EXPECT_EQ(Read(*water, 10, bytes), -1) << cut;
    EXPECT_NE(worldtest::Reports().back().find("$kc003800"), std::string::npos) << worldtest::Reports().back();
  }
  for (const auto& e : {std::pair<u32, u32>{40, 7}, std::pair<u32, u32>{6, 32}}) {
    std::unique_ptr<WTR, Free> water(Fresh());
    std::vector<uint8_t> bytes = WtrBytes(10, e.first, e.second);
    EXPECT_EQ(Read(*water, 10, bytes), -1);
    EXPECT_NE(worldtest::Reports().back().find("size exponents"), std::string::npos) << worldtest::Reports().back();
  }
}

TEST_F(WtrRecord, TheSetUpAfterLoadingMakesNoSecondOcean) {
  std::unique_ptr<WTR, Free> water(Fresh());
  EXPECT_EQ(water->u32_GetAbleFlags(), 0xA0u);
  EXPECT_EQ(water->mu32_Control, 0xCu) << "render initial and current, no apply";
  const K3D_Ocean* first = water->po_GetOcean();
  ASSERT_NE(first, nullptr);
  water->AfterLoading();
  EXPECT_EQ(water->po_GetOcean(), first);
  EXPECT_EQ(water->mo_Instance.mpo_Visual, first);
  EXPECT_EQ(water->mo_Instance.mu32_RenderMask, K3D_Ocean::kRenderMask);
  EXPECT_EQ(water->mo_Instance.mu32_DrawMask, WTR::kInstanceWord);
  ASSERT_NE(water->mo_Instance.GetBV(), nullptr);
  EXPECT_EQ(water->po_UpdateBVChange(nullptr), water->mo_Instance.GetBV());
  EXPECT_EQ(WTR_Unused_C(water.get(), 5), -1);
}

}  // namespace
