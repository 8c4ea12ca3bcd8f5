// World entries written field by field from the stored layout (not with the
// tools' world writer): headers of versions 0 to 2, render parameters of the
// newest main version (246 bytes) or a legacy block, and the sectorisation
// block that follows the render parameters directly unless their reader
// hands back version 0, in every sectorisation version, with and without
// sectors; portals keep sector numbers above 65535 whole.

#include <gtest/gtest.h>

#include <random>

#include "base/text/std_hash.h"
#include "engine/core/vid_engine.h"
#include "fuzz/world_fuzz_driver.h"
#include "records/view_writer.h"
#include "world_load_support.h"

namespace worldtest {
namespace {

constexpr u32 kWorldKey = 0x0A000101;
constexpr u32 kModListKey = 0x0A000102;
constexpr u32 kMdfKey = 0x0C000101;
constexpr u32 kPortalA = 0x10003;  // low 16 bits: 3
constexpr u32 kPortalB = 0x20004;  // low 16 bits: 4
constexpr u32 kNameId = 0x1234;

// The render-parameter block of main version 9 with the newest sub-blocks.
void RenderParams9(rec::Writer& w) {
  const size_t start = w.size();
  w.U32(9);
  w.U8(1).U8(2).U8(0xFF).U8(0xFF);          // header byte 0, priority, view mask, header byte 3
  w.U32(0x111111).U32(0x222222).U32(0x333333);  // background, ambient, second ambient
  w.U32(0x40000000);                        // SHV colour
  w.U8(0).U8(0);                            // masked and forced light channels
  for (int i = 0; i < 8; ++i) w.F32(1.0f);  // light scales
  // "Culling" 5: far, near, reference, distance, 4 bytes, 2 values, 2 fades.
  w.U32(5).F32(9000.0f).F32(0.5f).F32(100.0f).F32(100000.0f).U8(0).U8(0).U8(0).U8(0);
  w.F32(0).F32(0).F32(0).F32(0);
  // "Fog" 1: flags, colour, start, end, density, 4 f32, 4 u32, 2 f32.
  w.U32(1).U32(0).U32(0);
  for (int i = 0; i < 7; ++i) w.F32(0);
  for (int i = 0; i < 4; ++i) w.U32(0);
  w.F32(0).F32(0);
  // "WiiGlow" 2: word, switch, spread, intensity.
  w.U32(2).U32(0).U32(1).F32(0.0f).F32(1.0f);
  // "Cartoon" 2: step count, 6 colours, 5 thresholds, ramp.
  w.U32(2).U32(3);
  for (int i = 0; i < 6; ++i) w.U32(0);
  for (int i = 0; i < 5; ++i) w.F32(0);
  w.F32(0.3f);
  // "Wii" 1.
  w.U32(1).U32(0);
  ASSERT_EQ(w.size() - start, 246u);
}

// A legacy block of legacy version 0 or 5 (main version 0; the version word
// is the first of its eight leading words).
void LegacyRenderParams(rec::Writer& w, u32 legacy) {
  w.U32(0);
  for (int i = 0; i < 7; ++i) w.U32(0xAAAA0000u + static_cast<u32>(i));
  w.U32(legacy);
  if (legacy == 5) {
    w.U32(1).U32(2);                 // L >= 2
    w.U32(3).U32(5);                 // L >= 3, L >= 5
    w.U32(0x12345678).U32(0);        // L >= 4: a marker that is not 0xC0DEC0DE, then one word
  }
}

void Box(rec::Writer& w) {
  // Box-loader format: minimum, maximum, centre, one word.
  w.Vector3({-1, -2, -3}).Vector3({1, 2, 3}).Vector3({0.5f, 0.25f, 0.125f}).U32(0);
}

void Portal(rec::Writer& w, u32 version) {
  w.Chars("door", 64);
  if (version == 13) w.U32(kNameId);
  w.U32(kPortalA).U32(kPortalB).U32(0x8);
  for (int i = 0; i < 4; ++i) w.Vector3({static_cast<float>(i), 0, 0});
}

// The sectorisation block: one sector "hall" (number 3 in versions 12 and 13)
// seeing sector 4, with a box from version 5 and one portal from version 6;
// or no sector and no portal.
void Secto(rec::Writer& w, u32 version, bool withSectors) {
  w.U32(version);
  if (version >= 12) {
    w.U32(withSectors ? 1 : 0);
    if (withSectors) {
      w.U16(3).Chars("hall", 64).U32(1).U8(2).U8(0).U8(0).F32(7.5f);
      w.U32(1).U32(4);  // visible sectors
      w.U32(0);         // apply-linked sectors
      Box(w);
    }
    w.U32(withSectors ? 1 : 0);
    if (withSectors) Portal(w, version);
    return;
  }
  if (version == 3) w.U32(0);
  w.U32(withSectors ? 1 : 0);
  if (!withSectors) return;
  w.Chars("hall", 64).U32(1);
  if (version >= 7) w.U8(2).U8(0);
  if (version >= 8) w.U8(0);
  if (version >= 11) w.F32(7.5f);
  w.U32(1).U32(4);  // visible sectors
  w.U32(0);         // apply-linked sectors
  if (version >= 2) w.U32(0);
  w.U32(0);
  if (version >= 5) Box(w);
  if (version >= 6) {
    w.U32(1);
    Portal(w, version);
  }
}

enum class Params { kNewest, kLegacy0, kLegacy5 };

std::vector<uint8_t> WorldEntry(int header, Params params, u32 sectoVersion, bool withSectors) {
  rec::Writer w;
  if (header < 0)
    w.U32(0x12345678);  // no magic: version 0, the word is lost
  else
    w.U32(0xC0DEC0DE).U32(static_cast<u32>(header)).U32(0);
  for (int i = 0; i < 4; ++i) rec::WriteView(w, 5, rec::ViewValues{});
  if (params == Params::kNewest)
    RenderParams9(w);
  else
    LegacyRenderParams(w, params == Params::kLegacy0 ? 0 : 5);
  if (params != Params::kLegacy0) Secto(w, sectoVersion, withSectors);
  if (header == 1 || header == 2) {
    w.U32(2);
    for (int i = 0; i < 2 * (header == 1 ? 28 : 32); ++i) w.U8(0xAB, rec::kModeNotIn23);
  }
  w.U32(kModListKey);
  return w.take();
}

class WorldLayout : public LoadTest {
 protected:
  WOR* LoadEntry(const std::vector<uint8_t>& entry) {
    Open({wtool::MakeEntry("w.wow", kWorldKey, entry), wtool::MakeEntry("w.wml", kModListKey, {}, {{kMdfKey, 0, kLoadingType}}),
          wtool::MakeEntry("m.mdf", kMdfKey, Word(1))});
    WOR* world = Load<WOR>(kWorldKey, WOR::p_Callback_LoadWorld);
    LOA_Resolve(Big(), 0);
    return world;
  }
  // Read to its last word: the world-modifier list key names one modifier.
  static void ExpectReadToTheEnd(WOR* world) { EXPECT_EQ(world->u32_ModifierGetCount(), 1u); }
  // Destroys the world and starts the loader's tables afresh.
  static void Unload(WOR* world) {
    if (world != nullptr) world->Destroy(0);
    LOA_ClearReadFailed();
    LOA_Reset();
    LOA_Destroy();
    ASSERT_EQ(LOA_b_Init(), 1u);
  }
};

TEST_F(WorldLayout, EverySectorisationVersionFollowsTheRenderParametersDirectly) {
  for (int header = -1; header <= 2; ++header) {
    for (u32 version = 1; version <= 13; ++version) {
      for (bool withSectors : {true, false}) {
        SCOPED_TRACE(testing::Message() << "header " << header << " sectorisation " << version << " sectors "
                                        << withSectors);
        WOR* world = LoadEntry(WorldEntry(header, Params::kNewest, version, withSectors));
        ASSERT_NE(world, nullptr);
        ExpectReadToTheEnd(world);
        EXPECT_EQ(world->mst_RenderParams.u32_Color2, 0x222222u);
        EXPECT_EQ(world->mst_RenderParams.st_Culling.af32_Values1to4[0], 9000.0f);
        // A loaded world has room for 10 text lists.
        EXPECT_EQ(world->mst_TextList.u32_GetCapacity(), 10u);
        if (!withSectors) {
          // Old layouts always allocate both tables; 12 and 13 keep none.
          EXPECT_EQ(world->mpst_Secto != nullptr, version < 12);
          EXPECT_EQ(world->mu32_PortalCount, 0u);
        } else {
          ASSERT_NE(world->mpst_Secto, nullptr);
          const WOR_tt_OneSector& s = world->mpst_Secto->pst_Sectors[version >= 12 ? 3 : 0];
          EXPECT_STREQ(s.az_Name, "hall");
          EXPECT_EQ(s.u32_Flags, 1u);
          EXPECT_EQ(s.u8_MaskBit, version >= 7 ? 2 : 0);
          EXPECT_EQ(s.f32_Distance, version >= 11 ? 7.5f : 10.0f);
          EXPECT_EQ(s.au16_AlwaysVisible[0], 4);
          if (version >= 5) {
            EXPECT_EQ(s.st_Box.t_Min.y, -2.0f);
            EXPECT_EQ(s.st_Box.t_Max.z, 3.0f);
            EXPECT_EQ(s.st_Box.t_Center.x, 0.5f);
            EXPECT_EQ(s.st_Box.t_Center.z, 0.125f);
          }
          EXPECT_EQ(world->mu32_PortalCount, version >= 6 ? 1u : 0u);
          if (version >= 6) {
            const WOR_tt_OnePortal& p = world->mpst_Portals[0];
            EXPECT_EQ(p.au32_Sectors[0], kPortalA);
            EXPECT_EQ(p.au32_Sectors[1], kPortalB);
            EXPECT_EQ(p.u32_Key, version == 13 ? kNameId : STD_HashString("door"));
            K3D_tt_PortalDesc description;
            ViD::SectoK3DPortal(&description, &p);
            EXPECT_EQ(description.au16_Sectors[0], 3);
            EXPECT_EQ(description.au16_Sectors[1], 4);
          }
        }
        Unload(world);
      }
    }
  }
}

// A legacy render-parameter block of version 0 announces no sectorisation;
// one of another version does. Either leaves the defaults.
TEST_F(WorldLayout, ALegacyRenderParameterBlockAnnouncesSectorisationByItsVersion) {
  for (int header = -1; header <= 2; ++header) {
    SCOPED_TRACE(header);
    WOR* world = LoadEntry(WorldEntry(header, Params::kLegacy0, 0, false));
    ASSERT_NE(world, nullptr);
    ExpectReadToTheEnd(world);
    EXPECT_EQ(world->mpst_Secto, nullptr);
    EXPECT_EQ(world->mst_RenderParams.u32_Color1, 0x56595Eu);
    Unload(world);

    world = LoadEntry(WorldEntry(header, Params::kLegacy5, 12, true));
    ASSERT_NE(world, nullptr);
    ExpectReadToTheEnd(world);
    ASSERT_NE(world->mpst_Secto, nullptr);
    EXPECT_STREQ(world->mpst_Secto->pst_Sectors[3].az_Name, "hall");
    Unload(world);
  }
}

// A sectorisation block of version 0 or above 13 refuses the world.
TEST_F(WorldLayout, SectorisationVersionZeroOrAbove13IsRefused) {
  for (u32 version : {0u, 14u, 300u}) {
    SCOPED_TRACE(version);
    Reports().clear();
    EXPECT_EQ(LoadEntry(WorldEntry(-1, Params::kNewest, version, false)), nullptr);
    ASSERT_FALSE(Reports().empty());
    EXPECT_NE(Reports().back().find("ERR4102"), std::string::npos) << Reports().back();
    Unload(nullptr);
  }
}

// The fuzz driver's seeds reach the sectorisation reader and load with their
// sectors; mutated and cut seeds are refused cleanly or load, and many of
// them still reach the sectorisation reader.
TEST_F(WorldLayout, TheFuzzDriverReachesTheSectorisationReader) {
  const std::vector<std::vector<uint8_t>> seeds = worldfuzz::SeedInputs();
  u32 sectorised = 0;
  for (const std::vector<uint8_t>& seed : seeds) {
    const worldfuzz::Outcome outcome = worldfuzz::ExerciseWorldEntry(seed.data(), seed.size(), m_Folder.Path());
    EXPECT_TRUE(outcome.loaded);
    sectorised += outcome.sectorised ? 1 : 0;
    LOA_Reset();
  }
  EXPECT_EQ(sectorised, 4u * 13u);
  std::mt19937 random(67);
  u32 mutatedSectorised = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> bytes = seeds[random() % seeds.size()];
    if (i % 3 == 0) {
      bytes.resize(random() % bytes.size());
    } else {
      for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
        bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    const worldfuzz::Outcome outcome = worldfuzz::ExerciseWorldEntry(bytes.data(), bytes.size(), m_Folder.Path());
    mutatedSectorised += outcome.sectorised ? 1 : 0;
    LOA_ClearReadFailed();
    LOA_Reset();
  }
  EXPECT_GT(mutatedSectorised, 0u);
}

}  // namespace
}  // namespace worldtest
