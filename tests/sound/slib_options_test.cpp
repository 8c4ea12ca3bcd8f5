// Project options: the record read from a configuration text, its
// application to the library (twice changing nothing), the memory budgets,
// the variables file it binds, and the Ogg allocation hooks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "slib_test_support.h"
#include "sound/slib_modulator.h"
#include "sound/slib_options.h"
#include "sound/sound_records_writer.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

// The occlusion hook is a plain function pointer that carries no context, so the calls go into
// this function-local static. It lives for the whole run, which is why SetUp empties it before
// each test.
std::vector<std::pair<u32, i32>>& OcclusionCalls() {
  static std::vector<std::pair<u32, i32>> calls;
  return calls;
}
// The value is read as an i32 and stored as a copy, so the list never points back at the caller's
// variable.
void RecordOcclusion(u32 code, void* value) { OcclusionCalls().push_back({code, *static_cast<i32*>(value)}); }

class SoundOptions : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
    // The options record is a global, so it is saved here and put back in TearDown; otherwise one
    // test's keys would shape the next test's library.
    mt_Saved = SLib_gt_ProjectOptions;
    OcclusionCalls().clear();
  }
  void TearDown() override {
    SLib_gt_ProjectOptions = mt_Saved;
    CFG_Reset(0);
    SoundLibraryTest::TearDown();
    // This also covers a test that leaves early on a failed ASSERT, before its own line that
    // clears the pointer.
    ViD_gpo_Project = nullptr;
    LOA_Destroy();
  }
  // Reads the options from a configuration text.
  void Read(const std::string& text) {
    // A test may call Read twice, as the variables file test does, so keys of the earlier text are
    // dropped first. The options are then only read; the test calls ApplyProjectOptions itself and
    // can look at the record in between.
    CFG_Reset(0);
    CFG_LoadText(text.empty() ? nullptr : text.c_str(), static_cast<u32>(text.size()), "project/test.bf");
    mpo_Lib->ReadProjectOptions();
  }
  SLib_tt_ProjectOptions mt_Saved;
};

// What applying the options leaves in the library.
struct Applied {
  f32 rolloff, doppler, surround, mic;
  u32 options, streams, budget, prefetch, routes[4], mixKeys[2], reloads, resets, categoryKey, categorySetups;
  const void* variables;
  // The defaulted comparison covers every member and compares floats exactly, which suits two
  // snapshots that must be identical.
  bool operator==(const Applied&) const = default;
};

// Besides the values, the snapshot takes the reload, reset and set-up counters. Work that is done
// twice but ends in the same values would still make two snapshots differ.
Applied Snapshot(SLib* lib) {
  Applied a{};
  a.rolloff = lib->mf32_Rolloff;
  a.doppler = lib->mf32_Doppler;
  a.surround = lib->mf32_Surround;
  a.mic = lib->mf32_MicAccumulationMax;
  a.options = lib->mu32_ProjectOptions;
  a.streams = lib->mu32_MaxStreams;
  a.budget = lib->u32_GetMemorySize(0);
  a.prefetch = lib->u32_GetMemorySize(1);
  // Outputs count from 1 in the library and from 0 here, so routes[1] is output 2.
  for (u32 i = 0; i < 4; ++i) a.routes[i] = lib->mau32_XtraRoutes[i + 1];
  a.mixKeys[0] = lib->mpo_Mix->mu32_SceneMixKey;
  a.mixKeys[1] = lib->mpo_Mix->mu32_MicroConfigKey;
  a.reloads = lib->mpo_Mix->mu32_FileReloads;
  a.resets = lib->mapo_AuxSlots[0]->mu32_Resets;
  a.categoryKey = lib->mu32_CategoryKey;
  a.categorySetups = lib->mu32_CategorySetups;
  a.variables = lib->mpo_VariablesFile;
  return a;
}

}  // namespace

TEST_F(SoundOptions, AnEmptyConfigurationGivesTheDefaults) {
  ASSERT_EQ(b_Start(), 1u);
  // The roll-off and budget 0 are moved off their defaults first, so the checks below prove that
  // applying writes the defaults rather than leaving them alone.
  mpo_Lib->mf32_Rolloff = 3.0f;
  mpo_Lib->SetMemorySize(0, 5);
  Read("");
  mpo_Lib->mpfn_OcclusionControl = &RecordOcclusion;
  mpo_Lib->ApplyProjectOptions();
  EXPECT_EQ(mpo_Lib->mf32_Rolloff, 1.0f);
  EXPECT_EQ(mpo_Lib->mf32_Doppler, 1.0f);
  EXPECT_EQ(mpo_Lib->mf32_Surround, 1.0f);
  EXPECT_EQ(mpo_Lib->mf32_MicAccumulationMax, 10.0f);
  EXPECT_EQ(mpo_Lib->mu32_MaxStreams, 8u);
  EXPECT_EQ(mpo_Lib->u32_GetMemorySize(0), 10485760u);
  EXPECT_EQ(mpo_Lib->u32_GetMemorySize(1), 4194304u);
  EXPECT_EQ(mpo_Lib->u32_GetMemorySize(2), 0u);
  // Budget 3 is what remains of the total after the prefetch part: 10485760 - 4194304 = 6291456.
  EXPECT_EQ(mpo_Lib->u32_GetMemorySize(3), 10485760u - 4194304u);
  EXPECT_EQ(mpo_Lib->u32_GetMemorySize(4), 0u);
  // 7 is what the library holds for an output without a reroute; the options record marks the same
  // case with -1.
  for (u32 output = 1; output <= 4; ++output) EXPECT_EQ(mpo_Lib->mau32_XtraRoutes[output], 7u) << output;
  EXPECT_EQ(mpo_Lib->mpo_VariablesFile, nullptr);
  EXPECT_EQ(mpo_Lib->mpo_Variables->pt_GetFile(), nullptr);
  for (MTH_tt_Curve* curve : mpo_Lib->mapt_FadeCurves) EXPECT_EQ(curve, nullptr);
  EXPECT_EQ(mpo_Lib->mu32_CategorySetups, 0u);
  EXPECT_EQ(mpo_Lib->mpo_Mix->mu32_FileReloads, 0u);
  // The occlusion code gets its two start-up values, frequency first.
  EXPECT_EQ(OcclusionCalls(), (std::vector<std::pair<u32, i32>>{{0, 800}, {2, 20}}));
}

TEST_F(SoundOptions, ValuesComeFromThePlatformKeysAndApplyingTwiceChangesNothing) {
  ASSERT_EQ(b_Start(), 1u);
  // Roll-off, Doppler and the microphone maximum are given in hundredths: 50 becomes 0.5, 250
  // becomes 2.5 and 5 becomes 0.05. SND_MaxStream stands twice to show that the [PC] value 3 wins
  // over the plain 5.
  Read(
      "SND_Rolloff = 50\n"
      "SND_Doppler = 250\n"
      "SND_MicAccMax = 5\n"
      "SND_ProjectOptions = 255\n"
      "SND_MaxStream = 5\n"
      "SND_MaxStream[PC] = 3\n"
      "SND_XtraReroute[Out2][PC] = 2\n"
      "SND_MemorySize[Total][PC] = 3000000\n"
      "SND_MemorySize[Prefetch][WII] = 7\n"
      "SND_SceneMix = 0x00001234\n"
      "SND_Category = 0x00000abc\n"
      "SND_OcclusionInitFreq = 1600\n");
  const SLib_tt_ProjectOptions& o = SLib_gt_ProjectOptions;
  EXPECT_EQ(o.f32_Rolloff, 0.5f);
  EXPECT_EQ(o.f32_Doppler, 2.5f);
  EXPECT_EQ(o.u32_MaxStreams, 3u);
  // Out2 lands at index 1, as the record's array starts with output 1.
  EXPECT_EQ(o.ai32_XtraReroutes[1], 2);
  EXPECT_EQ(o.ai32_XtraReroutes[0], -1);
  EXPECT_EQ(o.u32_MemoryPrefetch, 0x400000u);  // only the PC key counts
  EXPECT_EQ(o.h_SceneMix, 0x1234u);
  EXPECT_EQ(o.i32_OcclusionFrequency, 1600);
  mpo_Lib->mpfn_OcclusionControl = &RecordOcclusion;
  mpo_Lib->ApplyProjectOptions();
  const Applied first = Snapshot(mpo_Lib.get());
  EXPECT_EQ(first.rolloff, 0.5f);
  EXPECT_FLOAT_EQ(first.mic, 0.05f);
  // Six low bits of the option word reach the library: 255 & 0x3F = 63.
  EXPECT_EQ(first.options, 0x3Fu);
  EXPECT_EQ(first.streams, 3u);
  EXPECT_EQ(first.budget, 3000000u);
  EXPECT_EQ(first.routes[1], 2u);
  EXPECT_EQ(first.routes[0], 7u);
  EXPECT_EQ(first.mixKeys[0], 0x1234u);
  EXPECT_EQ(first.reloads, 1u);
  EXPECT_EQ(first.resets, 1u);
  EXPECT_EQ(first.categoryKey, 0xABCu);
  EXPECT_EQ(first.categorySetups, 1u);
  EXPECT_EQ(OcclusionCalls()[0], (std::pair<u32, i32>{0, 1600}));
  // A second run that loaded the scene mix again would raise reloads from 1 to 2 and fail the
  // comparison; the same holds for the slot reset and the category set-up.
  mpo_Lib->ApplyProjectOptions();
  EXPECT_EQ(Snapshot(mpo_Lib.get()), first);
}

TEST_F(SoundOptions, TheVariablesFileIsLoadedBoundAndKeptAcrossReinit) {
  ASSERT_EQ(b_Start(), 1u);
  SoundBig big;
  big.Add(0x500, SoundVariablesFile(1, {{1, 10, 1, {4, 2}}}));
  big.Add(0x501, {});
  ViD_gpo_Project = big.Open();
  Read("SND_SoundVariablesFile = 0x00000500\n");
  mpo_Lib->ApplyProjectOptions();
  SLib_file* file = mpo_Lib->mpo_VariablesFile;
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->mu16_Kind, SLib_kFileVariables);
  EXPECT_EQ(mpo_Lib->mpo_Variables->pt_GetFile(), file);
  // 2 is allowed but is not the default 4, so a second apply that bound the file afresh and
  // emptied the values would show up below.
  mpo_Lib->mpo_Variables->SetValue(nullptr, 10, 2);
  mpo_Lib->ApplyProjectOptions();
  EXPECT_EQ(mpo_Lib->mpo_VariablesFile, file);
  EXPECT_EQ(mpo_Lib->mpo_Variables->u8_GetValue(nullptr, 10), 2);
  // Engine reinit empties the values and keeps the file.
  mpo_Lib->ReinitEngine();
  EXPECT_EQ(mpo_Lib->mpo_Variables->pt_GetFile(), file);
  EXPECT_EQ(mpo_Lib->mpo_Variables->u8_GetValue(nullptr, 10), 4);
  // Another key: the old file goes, an empty entry is an empty file.
  Read("SND_SoundVariablesFile = 0x00000501\n");
  mpo_Lib->ApplyProjectOptions();
  ASSERT_NE(mpo_Lib->mpo_VariablesFile, nullptr);
  EXPECT_EQ(mpo_Lib->mpo_VariablesFile->mu32_Key, 0x501u);
  // The new file defines no variable 10, so the read gives 0 and not the old default 4.
  EXPECT_EQ(mpo_Lib->mpo_Variables->u8_GetValue(nullptr, 10), 0);
  EXPECT_EQ(mpo_Lib->mapo_Files.size(), 1u);
  // The archive is a local that is destroyed before TearDown runs, so the global pointer to it is
  // cleared here.
  ViD_gpo_Project = nullptr;
}

TEST(SoundOggHooks, RunTimeBlocksZeroFilled) {
  u8* block = static_cast<u8*>(SLib_ogg_malloc(32));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::vector<u8>(block, block + 32), std::vector<u8>(32, 0));
  // The last byte of the old block is marked to show that growing from 32 to 64 bytes keeps the
  // old contents up to their end.
  block[31] = 9;
  block = static_cast<u8*>(SLib_ogg_realloc(block, 64));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[31], 9);
  SLib_ogg_free(block);
  u8* many = static_cast<u8*>(SLib_ogg_calloc(8, 4));
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(std::vector<u8>(many, many + 32), std::vector<u8>(32, 0));
  SLib_ogg_free(many);
  // No elements: a block of no size or null, either freeable.
  SLib_ogg_free(SLib_ogg_calloc(0, 16));
  // A product that overflows gives nothing.
  EXPECT_EQ(SLib_ogg_calloc(SIZE_MAX / 2, 4), nullptr);
  SLib_ogg_free(nullptr);
}
