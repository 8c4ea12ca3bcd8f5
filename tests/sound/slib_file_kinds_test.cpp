// Scene-mix and microphone-configuration files: their records read through
// the sound file load callback (every version's layout, flags, refusals
// naming the key and the fault), copies and duplicates, memory sizes, and
// the scene mix taking both from the project options.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/random.h"
#include "slib_test_support.h"
#include "sound/slib_aux.h"
#include "sound/slib_file_groups.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_insert.h"
#include "sound/slib_options.h"
#include "sound/sound_kinds_writer.h"
#include "sound_fixtures.h"
#include "streams/stream_builder.h"

using namespace sndtest;

namespace {

class SoundFileKinds : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
    mo_Reports.Clear();
    mt_Saved = SLib_gt_ProjectOptions;
  }
  void TearDown() override {
    SLib_gt_ProjectOptions = mt_Saved;
    LOA_ClearReadFailed();
    SoundLibraryTest::TearDown();
    ViD_gpo_Project = nullptr;
    LOA_Destroy();
  }
  // Loads one entry as a file of the kind through the load callback.
  SLib_file* po_Load(const Bytes& data, u32 kind, u32 key = 0x700) {
    mo_Big.reset(new SoundBig);
    mo_Big->Add(key, data);
    LOA_tt_Ref ref{};
    ref.p_Big = mo_Big->Open();
    ref.h_Key = key;
    ref.u32_Param = kind;
    return static_cast<SLib_file*>(SLib_p_Callback_LoadFile(&ref));
  }
  SLib_smx* po_Scene(const Bytes& data) { return dynamic_cast<SLib_smx*>(po_Load(data, SLib_kFileSceneMix)); }
  SLib_mic* po_Mic(const Bytes& data) { return dynamic_cast<SLib_mic*>(po_Load(data, SLib_kFileMicrophone)); }
  void Release(SLib_file* file) { mpo_Lib->ReleaseFile(file); }

  Reports mo_Reports;
  std::unique_ptr<SoundBig> mo_Big;
  SLib_tt_ProjectOptions mt_Saved;
};

u32 Bits(f32 v) { return sndw::FBits(v); }

Bytes Words32(const std::vector<u32>& words) {
  Bytes b;
  Words(b, words);
  return b;
}

}  // namespace

TEST_F(SoundFileKinds, SceneMixReadsEveryTagOfTheCurrentVersion) {
  Bytes b;
  U16(b, 3);     // entry count
  U16(b, 4100);  // version
  Words(b, {6, 7});                              // priority
  Words(b, {9, Bits(2.5f)});                     // duration
  Words(b, {4, 0, Bits(1.5f)});                  // fade-in: no curve, length
  Words(b, {5, 0, Bits(0.25f)});                 // fade-out
  Words(b, {0, 2, 3, 5, static_cast<u32>(-100), 0xDEAD});  // old entry 2: id 3, parent 5
  Words(b, {8, 0});                              // entry 0 as a category record
  Words(b, {0, 20, 20, static_cast<u32>(-300), 0});       // no flags, id 20, root, volume, no inserts
  Words(b, {0, 0, 0, 0});                        // no sends
  Words(b, {3, 2, SLib_kAuxEcho, 0xFFFFFFFFu});  // an echo in slot 2, empty chunk list
  Words(b, {10, 2, 3});                          // two blocks of three bytes skipped
  b.insert(b.end(), {1, 2, 3, 4, 5, 6});
  Words(b, {11, 2, 0xAAAA, 0xBBBB});             // two words skipped
  Words(b, {99});                                // unknown: nothing follows
  U32(b, 12);
  U16(b, 0xFFFF);                                // flags: only 0x19C kept
  U32(b, 0xFFFFFFFFu);
  SLib_smx* file = po_Scene(b);
  ASSERT_NE(file, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
  EXPECT_EQ(file->mu16_Kind, SLib_kFileSceneMix);
  EXPECT_EQ(file->mu32_Key, 0x700u);
  EXPECT_EQ(file->mu32_Priority, 7u);
  EXPECT_EQ(file->mt_Mix.u32_BasePriority, 7u);
  EXPECT_FLOAT_EQ(file->mf32_Duration, 2.5f);
  EXPECT_FLOAT_EQ(file->mf32_FadeInLength, 1.5f);
  EXPECT_FLOAT_EQ(file->mf32_FadeOutLength, 0.25f);
  EXPECT_EQ(file->mu32_Flags, SLib_kFileRecordFlags);  // current: not old
  ASSERT_EQ(file->mt_Mix.apt_Categories.size(), 3u);
  ASSERT_NE(file->mt_Mix.apt_Categories[0], nullptr);
  EXPECT_EQ(file->mt_Mix.apt_Categories[0]->u32_Id, 20u);
  EXPECT_EQ(file->mt_Mix.apt_Categories[0]->i32_Volume, -300);
  EXPECT_EQ(file->mt_Mix.apt_Categories[1], nullptr);  // no tag filled it
  ASSERT_NE(file->mt_Mix.apt_Categories[2], nullptr);
  EXPECT_EQ(file->mt_Mix.apt_Categories[2]->u32_Id, 3u);
  EXPECT_EQ(file->mt_Mix.apt_Categories[2]->u32_Parent, 5u);
  EXPECT_EQ(file->mt_Mix.apt_Categories[2]->i32_Volume, -100);
  ASSERT_NE(file->mapt_Effects[2], nullptr);
  EXPECT_EQ(file->mapt_Effects[2]->mi32_Type, SLib_kAuxEcho);
  EXPECT_EQ(file->mapt_Effects[0], nullptr);
  // 112 + 4 per entry + two bare categories of 44 + the echo's 312.
  EXPECT_EQ(file->u32_GetMemorySize(1), 112u + 12u + 88u + 312u);
  EXPECT_EQ(mpo_Lib->mapo_Files.size(), 1u);
  EXPECT_TRUE(Reports::Lines().empty());

  // A duplicate is equal and owns its own entries and effects.
  SLib_smx* copy = dynamic_cast<SLib_smx*>(file->po_Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mu16_Kind, SLib_kFileSceneMix);
  EXPECT_EQ(copy->u32_GetMemorySize(1), file->u32_GetMemorySize(1));
  ASSERT_NE(copy->mt_Mix.apt_Categories[2], nullptr);
  EXPECT_NE(copy->mt_Mix.apt_Categories[2].get(), file->mt_Mix.apt_Categories[2].get());
  EXPECT_EQ(copy->mt_Mix.apt_Categories[2]->i32_Volume, -100);
  EXPECT_EQ(copy->mt_Mix.apt_Categories[1], nullptr);
  ASSERT_NE(copy->mapt_Effects[2], nullptr);
  EXPECT_NE(copy->mapt_Effects[2].get(), file->mapt_Effects[2].get());
  EXPECT_EQ(copy->mu32_Priority, 7u);
  copy->Destroy();
  Release(file);
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

// An insert record of the scene mix (tag 2) is read past and dropped: the
// curve reference its record queues must go with it, or resolving would
// write into the dropped insert.
TEST_F(SoundFileKinds, SceneMixInsertsReadPastLeaveNoQueuedReference) {
  const auto pendingAfter = [&](bool withInsert) {
    Bytes b;
    U16(b, 1);     // entry count
    U16(b, 4100);  // version
    // A user insert of version 0x0FFF: flags, then the curve key 0x900.
    if (withInsert) Words(b, {2, 0, 0, SLib_kInsertUserFirst | 0x0FFFu << 16, 1u | 0x01u << 8, 0x900});
    U32(b, 0xFFFFFFFFu);
    const u32 before = LOA_u32_PendingCount();
    SLib_smx* file = po_Scene(b);
    EXPECT_NE(file, nullptr);
    const u32 queued = LOA_u32_PendingCount() - before;
    LOA_DropPending(before);
    if (file != nullptr) Release(file);
    return queued;
  };
  EXPECT_EQ(pendingAfter(true), pendingAfter(false));
}

TEST_F(SoundFileKinds, OlderSceneMixVersionsReadTheirOwnLayoutsAndFlags) {
  struct Case {
    u16 version;
    u32 flags;
  };
  // Below 4099 pause immunities 3 and 4 are forced; below 4100 old (6).
  for (const Case& c : {Case{4096, 0x58}, Case{4097, 0x58}, Case{4098, 0x58}, Case{4099, 0x40}}) {
    SCOPED_TRACE(c.version);
    Bytes b;
    U16(b, 1);
    U16(b, c.version);
    Words(b, {4, 0});
    if (c.version >= 4098) F32(b, 3.0f);  // the length is stored from 4098
    Words(b, {1, 0, 3});                  // entry 0, modulator 3
    if (c.version < 4097) {
      Words(b, {11, 22});  // two words in place of a modulator record
    } else {
      const Bytes modulator = sndw::Modulator(sndw::ModulatorRecord{});
      b.insert(b.end(), modulator.begin(), modulator.end());
    }
    U32(b, 0xFFFFFFFFu);
    SLib_smx* file = po_Scene(b);
    ASSERT_NE(file, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
    EXPECT_EQ(file->mu32_Flags, c.flags);
    EXPECT_FLOAT_EQ(file->mf32_FadeInLength, c.version >= 4098 ? 3.0f : 0.0f);
    EXPECT_EQ(file->mat_Modulators.size(), c.version >= 4097 ? 1u : 0u);
    Release(file);
  }
}

TEST_F(SoundFileKinds, BadSceneMixesAreRefusedNamingKeyAndFault) {
  struct Case {
    const char* name;
    std::vector<u32> words;  // after the head (2 entries, version 4100) unless `head` says otherwise
    const char* fault;
    u16 version = 4100;
  };
  const std::vector<Case> cases = {
      {"newer", {0xFFFFFFFFu}, "its version 4101 is newer than 4100", 4101},
      {"no end tag", {6, 1}, "its end tag is missing"},
      {"entry index", {0, 2, 1, 1, 0, 0, 0xFFFFFFFFu}, "an entry index 2 is not below its entry count"},
      {"category id", {0, 1, 64, 1, 0, 0, 0xFFFFFFFFu}, "category id 64 is not below 64"},
      {"record id", {8, 0, 0, 70, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu}, "an entry is refused"},
      {"modulator index", {1, 0, 4, 0, 0, 0xFFFFFFFFu}, "a modulator index above 3"},
      {"effect slot", {3, 4, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, "an effect's slot 4 is above 3"},
      {"effect kind", {3, 0, 13, 0xFFFFFFFFu}, "an effect's kind 13 is unknown"},
      // A second record of an entry or slot would free the first while the
      // curve references it queued still wait for it.
      {"entry twice", {0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0xFFFFFFFFu}, "entry 0 is stored twice"},
      {"effect twice", {3, 0, 0, 0xFFFFFFFFu, 3, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, "effect slot 0 is stored twice"},
      // An entry whose send queued a curve, then a bad block: the curve
      // reference is taken back with the record.
      {"after a send curve",
       {8, 0, 0, 1, 1, 0, 0, 1, 2, 0, 100, 0x905, 0, 0, 0, 3, 9, 0, 0xFFFFFFFFu},
       "an effect's slot 9 is above 3"},
      {"skipped blocks", {10, 0x40000000, 0x40, 0xFFFFFFFFu}, "a block of tag 10 is cut short"},
      {"cut in a block", {9}, "a block of tag 9 is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mo_Reports.Clear();
    Bytes b;
    U16(b, 2);
    U16(b, c.version);
    Words(b, c.words);
    const u32 pending = LOA_u32_PendingCount();
    EXPECT_EQ(po_Scene(b), nullptr);
    LOA_ClearReadFailed();
    EXPECT_EQ(LOA_u32_PendingCount(), pending);
    EXPECT_TRUE(b_Reported("Scene-mix file with key $k700 is refused")) << c.name;
    EXPECT_TRUE(b_Reported(c.fault)) << (Reports::Lines().empty() ? "" : Reports::Lines().back());
    EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
  }
  // An empty entry is an empty file.
  SLib_smx* empty = po_Scene({});
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->mt_Mix.apt_Categories.empty());
  Release(empty);
}

TEST_F(SoundFileKinds, MicrophoneEntriesOfTheCurrentVersion) {
  Bytes b;
  U32(b, 0x1005u << 16 | 2);  // version, two entries
  // Entry 1: slot 3, -600, parameters stored first, third, second, fourth.
  Words(b, {0x10000, 1, 3, static_cast<u32>(-600), Bits(0.1f), Bits(0.3f), Bits(0.2f), Bits(0.4f), 0});
  // Entry 0: slot 9 with curves (keys that name nothing load as none).
  Words(b, {0x10000, 0, 9, 0, Bits(0.0f), Bits(0.0f), Bits(1.0f), Bits(1.0f), 1, 0x901, 0, 0x902, 0});
  Words(b, {0x10004, 40});          // priority
  Words(b, {0x10006, 2, 2, 0, 0});  // two blocks of two bytes skipped
  Words(b, {0x10007, 1, 5});        // one word skipped
  Words(b, {0x12345});              // unknown: nothing follows
  U32(b, 0x10008);
  U16(b, 0x0104);
  U32(b, 0x10005);
  SLib_mic* file = po_Mic(b);
  ASSERT_NE(file, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
  LOA_Resolve(mo_Big->get(), 0);  // the curve keys: not in the bigfile
  LOA_ClearReadFailed();
  EXPECT_EQ(file->mu32_Flags, 0x0104u);
  EXPECT_EQ(file->mu32_Priority, 40u);
  ASSERT_EQ(file->mt_Config.at_Entries.size(), 2u);
  const SLib_tt_MicroEntry& first = file->mt_Config.at_Entries[0];
  const SLib_tt_MicroEntry& second = file->mt_Config.at_Entries[1];
  EXPECT_EQ(first.u32_Slot, 9u);
  EXPECT_EQ(first.au32_Values[0], 1u);
  EXPECT_NE(first.au32_Values[1], 0u);
  const SLib_tt_Directional* record = file->mt_Config.pt_GetDirectional(first.au32_Values[1]);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->apt_Curves[0], nullptr);
  EXPECT_EQ(second.u32_Slot, 3u);
  EXPECT_EQ(second.i32_Volume, -600);
  EXPECT_FLOAT_EQ(second.af32_Values[0], 0.1f);
  EXPECT_FLOAT_EQ(second.af32_Values[1], 0.2f);
  EXPECT_FLOAT_EQ(second.af32_Values[2], 0.3f);
  EXPECT_FLOAT_EQ(second.af32_Values[3], 0.4f);
  EXPECT_EQ(second.au32_Values[1], 0u);  // no curves, no directional record
  // 36 + 32 per entry + 16 for the entry with curves.
  EXPECT_EQ(file->u32_GetMemorySize(0), 36u + 64u + 16u);
  SLib_mic* copy = dynamic_cast<SLib_mic*>(file->po_Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mt_Config.at_Entries.size(), 2u);
  EXPECT_EQ(copy->mt_Config.at_Directional.size(), 1u);
  EXPECT_EQ(copy->u32_GetMemorySize(0), file->u32_GetMemorySize(0));
  copy->Destroy();
  Release(file);
}

TEST_F(SoundFileKinds, OlderMicrophoneVersionsReadTheirOwnLayouts) {
  const f32 defaults[4] = {0.0436194f, 0.0436194f, 0.9961947f, 0.9961947f};
  struct Case {
    u16 version;
    std::vector<u32> entry;  // after tag, index and slot
    f32 second;              // the second parameter read
  };
  const std::vector<Case> cases = {
      {0x1000, {0xEE, static_cast<u32>(-700)}, defaults[1]},
      {0x1001, {0xEE, static_cast<u32>(-700), 0xEE}, defaults[1]},
      {0x1002, {0xEE, static_cast<u32>(-700)}, defaults[1]},
      // Four parameters and no flags: the next word is already a tag.
      {0x1003, {static_cast<u32>(-700), Bits(0.5f), Bits(0.7f), Bits(0.6f), Bits(0.8f)}, 0.6f},
      {0x1004, {static_cast<u32>(-700), Bits(0.5f), Bits(0.7f), Bits(0.6f), Bits(0.8f), 0}, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes b;
    U32(b, static_cast<u32>(c.version) << 16 | 1);
    Words(b, {0x10000, 0, 15});
    Words(b, c.entry);
    U32(b, 0x10005);
    SLib_mic* file = po_Mic(b);
    ASSERT_NE(file, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
    ASSERT_EQ(file->mt_Config.at_Entries.size(), 1u);
    EXPECT_EQ(file->mt_Config.at_Entries[0].u32_Slot, 15u);
    EXPECT_EQ(file->mt_Config.at_Entries[0].i32_Volume, -700);
    EXPECT_FLOAT_EQ(file->mt_Config.at_Entries[0].af32_Values[1], c.second);
    // Older than 0x1005: immunities 3 and 4 forced, old (6).
    EXPECT_EQ(file->mu32_Flags, 0x58u);
    Release(file);
  }
}

TEST_F(SoundFileKinds, BadMicrophoneFilesAreRefusedNamingKeyAndFault) {
  struct Case {
    u32 head;
    std::vector<u32> words;
    const char* fault;
  };
  const std::vector<Case> cases = {
      {0x1006u << 16, {0x10005}, "its version 0x1006 is newer than 0x1005"},
      {0x1005u << 16 | 17, {0x10005}, "its entry count 17 is above 16"},
      {0x1005u << 16 | 1, {0x10000, 0, 16, 0, 0, 0, 0, 0, 0, 0x10005}, "an entry's slot 16 is not below 16"},
      {0x1005u << 16 | 1, {0x10000, 1, 0, 0, 0, 0, 0, 0, 0, 0x10005}, "an entry index 1 is not below"},
      {0x1005u << 16 | 1,
       {0x10000, 0, 0, 0, 0, 0, 0, 0, 0, 0x10000, 0, 1, 0, 0, 0, 0, 0, 0, 0x10005},
       "entry 0 is stored twice"},
      {0x1005u << 16 | 1, {0x10000, 0, 0, 0, 0, 0, 0, 0, 1, 5, 6}, "a block of tag 0x10000 is cut short"},
      {0x1005u << 16, {0x10007, 0x40000000}, "a block of tag 0x10007 is cut short"},
      {0x1005u << 16, {0x10004, 1}, "its end tag is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    mo_Reports.Clear();
    Bytes b;
    U32(b, c.head);
    Words(b, c.words);
    const u32 pending = LOA_u32_PendingCount();
    EXPECT_EQ(po_Mic(b), nullptr);
    LOA_ClearReadFailed();
    // Nothing it queued stays queued.
    EXPECT_EQ(LOA_u32_PendingCount(), pending);
    EXPECT_TRUE(b_Reported("Microphone file with key $k700 is refused"));
    EXPECT_TRUE(b_Reported(c.fault)) << (Reports::Lines().empty() ? "" : Reports::Lines().back());
  }
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

TEST_F(SoundFileKinds, ProjectOptionsLoadTheSceneMixAndMicrophonesIntoTheMix) {
  ASSERT_EQ(b_Start(), 1u);
  SoundBig big;
  Bytes scene;
  U16(scene, 1);
  U16(scene, 4100);
  Words(scene, {6, 3});
  Words(scene, {0, 0, 4, 4, static_cast<u32>(-250), 0});  // category 4, a root, -250
  U32(scene, 0xFFFFFFFFu);
  big.Add(0x801, scene);
  Bytes mic;
  U32(mic, 0x1005u << 16 | 1);
  Words(mic, {0x10000, 0, 6, static_cast<u32>(-400), Bits(0.1f), Bits(0.3f), Bits(0.2f), Bits(0.4f), 0});
  U32(mic, 0x10005);
  big.Add(0x802, mic);
  Bytes newer;
  U32(newer, 0x1006u << 16);
  big.Add(0x803, newer);
  ViD_gpo_Project = big.Open();
  CFG_Reset(0);
  const std::string text = "SND_SceneMix = 0x00000801\nSND_MicroConfig = 0x00000802\n";
  CFG_LoadText(text.c_str(), static_cast<u32>(text.size()), "project/test.bf");
  mpo_Lib->ReadProjectOptions();
  mpo_Lib->ApplyProjectOptions();
  SLib_mix* mix = mpo_Lib->mpo_Mix;
  ASSERT_NE(mix->po_GetSceneFile(), nullptr);
  ASSERT_NE(mix->po_GetMicroFile(), nullptr);
  EXPECT_TRUE(mix->po_GetSceneFile()->mu32_Flags & SLib_kFileLoaded);
  EXPECT_EQ(mix->pt_GetScene()->u32_BasePriority, 3u);
  EXPECT_EQ(mpo_Lib->mapo_Files.size(), 2u);
  mix->BeginFrame(mpo_Lib.get());
  EXPECT_EQ(mix->pt_GetCategory(4)->i32_Volume, -250);
  EXPECT_EQ(mix->mau32_SendPriority[4][0], 3u);
  u32 cursor = 0;
  SLib_tt_MicrophoneSlot* slot = mix->pt_NextActiveMicrophone(&cursor);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->u32_Index, 6u);
  EXPECT_EQ(slot->i32_Volume, -400);
  EXPECT_FLOAT_EQ(slot->af32_Values[1], 0.2f);
  EXPECT_EQ(mix->pt_NextActiveMicrophone(&cursor), nullptr);
  EXPECT_EQ(mix->i32_GetEffectiveVolume(static_cast<i32>(0x80000040u)), -400);

  // Another microphone key that is refused: the old file is released and no
  // microphone stays active.
  CFG_Reset(0);
  const std::string refused = "SND_SceneMix = 0x00000801\nSND_MicroConfig = 0x00000803\n";
  CFG_LoadText(refused.c_str(), static_cast<u32>(refused.size()), "project/test.bf");
  mpo_Lib->ReadProjectOptions();
  mpo_Lib->ApplyProjectOptions();
  LOA_ClearReadFailed();
  EXPECT_EQ(mix->po_GetMicroFile(), nullptr);
  ASSERT_NE(mix->po_GetSceneFile(), nullptr);
  EXPECT_TRUE(b_Reported("Microphone file with key $k803 is refused"));
  mix->BeginFrame(mpo_Lib.get());
  cursor = 0;
  EXPECT_EQ(mix->pt_NextActiveMicrophone(&cursor), nullptr);
  EXPECT_EQ(mpo_Lib->mapo_Files.size(), 1u);
  mix->UnloadFiles(mpo_Lib.get());
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
  CFG_Reset(0);
}

namespace {

// A group or child record: a 64-byte name, maximum, id.
void GroupRecord(Bytes& b, u32 maximum, u32 id) {
  for (u32 i = 0; i < 64; ++i) U8(b, static_cast<uint8_t>(i == 0 ? 'g' : 0));
  U32(b, maximum);
  U32(b, id);
}

}  // namespace

TEST_F(SoundFileKinds, LimitGroupsFromTheProjectOptionsFindGroupsAndParentsById) {
  ASSERT_EQ(b_Start(), 1u);
  SoundBig big;
  Bytes table;
  U32(table, 1);  // has children
  U32(table, 2);  // groups
  GroupRecord(table, 4, 30);
  U32(table, 2);  // children
  GroupRecord(table, 1, 31);
  GroupRecord(table, 2, 5);
  GroupRecord(table, 8, 10);
  U32(table, 0);
  big.Add(0x901, table);
  ViD_gpo_Project = big.Open();
  CFG_Reset(0);
  const std::string text = "SND_Category = 0x00000901\n";
  CFG_LoadText(text.c_str(), static_cast<u32>(text.size()), "project/test.bf");
  mpo_Lib->ReadProjectOptions();
  mpo_Lib->ApplyProjectOptions();
  ASSERT_NE(SLib_gpt_GroupTable, nullptr);
  struct Case {
    u32 id, maximum, parentMaximum, parentId;
    i32 parent;
  };
  for (const Case& c : {Case{30, 4, 4, 30, 30}, Case{31, 1, 4, 30, 30}, Case{5, 2, 4, 30, 30}, Case{10, 8, 8, 10, 10},
                        Case{11, 0, 77, 77, -1}}) {
    SCOPED_TRACE(c.id);
    u32 parentMaximum = 77;
    u32 parentId = 77;
    EXPECT_EQ(SLib_u32_GetGroupLimit(c.id, &parentMaximum, &parentId), c.maximum);
    EXPECT_EQ(parentMaximum, c.parentMaximum);
    EXPECT_EQ(parentId, c.parentId);
    EXPECT_EQ(SLib_i32_GetGroupParent(c.id), c.parent);
  }
  CFG_Reset(0);
  mpo_Lib->ShutdownDevice();
  mb_Started = false;
  EXPECT_EQ(SLib_gpt_GroupTable, nullptr);
}

TEST_F(SoundFileKinds, GroupTablesOfEachLayoutAndTheirRefusals) {
  auto load = [&](const Bytes& data) {
    SoundBig big;
    big.Add(0x902, data);
    LOA_tt_Ref ref{};
    ref.p_Big = big.Open();
    ref.h_Key = 0x902;
    auto* table = static_cast<SLib_tt_GroupTable*>(SLib_p_Callback_LoadGroupTable(&ref));
    LOA_ClearReadFailed();
    return std::unique_ptr<SLib_tt_GroupTable>(table);
  };
  // Without children no child count is stored.
  Bytes flat;
  U32(flat, 0);
  U32(flat, 2);
  GroupRecord(flat, 3, 7);
  GroupRecord(flat, 6, 2);
  std::unique_ptr<SLib_tt_GroupTable> table = load(flat);
  ASSERT_NE(table, nullptr);
  SLib_BuildGroupIndex(table.get());
  ASSERT_EQ(table->apt_Index.size(), 2u);
  EXPECT_EQ(table->apt_Index[0]->u32_Id, 2u);
  EXPECT_EQ(SLib_pt_FindGroup(table.get(), 7)->u32_Maximum, 3u);

  struct Case {
    const char* name;
    Bytes data;
    const char* fault;
  };
  Bytes many;
  U32(many, 0);
  U32(many, 129);
  for (u32 i = 0; i < 129; ++i) GroupRecord(many, 1, i);
  Bytes children;
  U32(children, 1);
  U32(children, 1);
  GroupRecord(children, 1, 1);
  U32(children, 0x10000000);  // children
  GroupRecord(children, 1, 2);
  Bytes cut = flat;
  cut.resize(cut.size() - 3);
  for (const Case& c : {Case{"129 groups", many, "it has more than 128 groups"},
                        Case{"children", children, "a group's child count is larger than its data"},
                        Case{"cut", cut, "it is cut short"}}) {
    SCOPED_TRACE(c.name);
    mo_Reports.Clear();
    EXPECT_EQ(load(c.data), nullptr);
    EXPECT_TRUE(b_Reported("Limit-group table with key $k902 is refused"));
    EXPECT_TRUE(b_Reported(c.fault));
  }
}

namespace {

Bytes MonoWave() { return Riff({Chunk("fmt ", Fmt(1, 1, 22050)), Chunk("data", Samples16({1, 2, 3, 4}))}); }

}  // namespace

TEST_F(SoundFileKinds, WeightedSampleContainerLoadsItsMembersFromTheReferences) {
  SoundBig big;
  big.Add(0x300, MonoWave());
  big.Add(0x301, MonoWave());
  Bytes b;
  Words(b, {5, 2});  // version, members
  U16(b, 0x0008);    // flags: pause immunity 3
  U32(b, 1);         // weighted
  U16(b, 1);         // running sums of the weights 1 and 3: 1, 4
  U16(b, 4);
  U8(b, 2);          // selection mode 2: played marks
  big.Add(0x700, b, {{0x300, 0, 1}, {0x999, 0x10000000, 1}, {0x301, 0, 2}, {0x302, 0, 1}});
  SLib_file* loaded = nullptr;
  LOA_MakeFileRef(0x700, &loaded, &SLib_p_Callback_LoadFile, SLib_kFileSampleParams, 0);
  LOA_Resolve(big.Open(), 0);
  auto* file = dynamic_cast<SLib_smp*>(loaded);
  ASSERT_NE(file, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
  EXPECT_EQ(file->mu32_Kind, SLib_kSmpWeighted);
  ASSERT_EQ(file->mapo_Members.size(), 2u);
  // The flagged reference left no member slot; the fourth is past the count.
  ASSERT_NE(file->mapo_Members[0], nullptr);
  ASSERT_NE(file->mapo_Members[1], nullptr);
  EXPECT_EQ(file->mapo_Members[0]->mu32_Key, 0x300u);
  EXPECT_EQ(file->mapo_Members[1]->mu32_Key, 0x301u);
  EXPECT_EQ(file->mapo_Members[1]->mu16_Kind, SLib_kFileStream);
  EXPECT_EQ(file->mau16_Weights, (std::vector<u16>{1, 4}));
  EXPECT_EQ(file->mau16_Played.size(), 2u);
  EXPECT_EQ(file->mu32_Flags, 0x0008u);
  EXPECT_EQ(file->u32_GetMemorySize(0), 56u + 7u * 2u);
  // One member counted once even when it is there twice.
  EXPECT_EQ(file->u32_GetMemorySize(1),
            70u + file->mapo_Members[0]->u32_GetMemorySize(1) + file->mapo_Members[1]->u32_GetMemorySize(1));
  EXPECT_EQ(mpo_Lib->mapo_Files.size(), 3u);
  // Loaded: flags 3 and 4 come from the first member.
  file->MarkLoaded();
  EXPECT_EQ(file->mu32_Flags, SLib_kFileLoaded);
  // A duplicate shares the members with one more reference each.
  SLib_file* copy = file->po_Duplicate();
  auto* smp = dynamic_cast<SLib_smp*>(copy);
  ASSERT_NE(smp, nullptr);
  EXPECT_EQ(smp->mapo_Members, file->mapo_Members);
  EXPECT_EQ(smp->mau16_Weights, file->mau16_Weights);
  EXPECT_EQ(LOA_u32_GetRefCount(file->mapo_Members[0]), 2u);
  copy->Destroy();
  EXPECT_EQ(LOA_u32_GetRefCount(file->mapo_Members[0]), 1u);
  Release(file);
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

TEST_F(SoundFileKinds, SampleContainerVersionsKindsAndRefusals) {
  auto load = [&](const Bytes& data, u32 refs) {
    mo_Big.reset(new SoundBig);
    std::vector<bfw::Ref> table(refs, bfw::Ref{0, 0, 1});
    mo_Big->Add(0x700, data, table);
    LOA_tt_Ref ref{};
    ref.p_Big = mo_Big->Open();
    ref.h_Key = 0x700;
    ref.u32_Param = SLib_kFileSampleParams;
    SLib_smp* file = dynamic_cast<SLib_smp*>(static_cast<SLib_file*>(SLib_p_Callback_LoadFile(&ref)));
    LOA_ClearReadFailed();
    return file;
  };
  {
    // Version 0: count only; old.
    SLib_smp* file = load(Words32({0, 2}), 2);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mu32_Kind, SLib_kSmpAll);
    EXPECT_EQ(file->mu32_Flags, SLib_kFileOld);
    EXPECT_EQ(file->u32_GetMemorySize(0), 56u + 8u);
    Release(file);
  }
  {
    // Kind 2: a variable id and one byte per member.
    Bytes b = Words32({5, 3});
    U16(b, 0x0100);
    U32(b, 2);
    U16(b, 17);
    b.insert(b.end(), {4, 5, 6});
    SLib_smp* file = load(b, 3);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mu16_Variable, 17u);
    EXPECT_EQ(file->mau8_Values, (std::vector<u8>{4, 5, 6}));
    EXPECT_EQ(file->mu32_Flags, 0x0100u);
    EXPECT_EQ(file->u32_GetMemorySize(0), 56u + 15u);
    Release(file);
  }
  {
    // Version 2 of kind 1: no selection mode.
    Bytes b = Words32({2, 1});
    U16(b, 0);
    U32(b, 1);
    U16(b, 9);
    SLib_smp* file = load(b, 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mau16_Weights, (std::vector<u16>{9}));
    EXPECT_EQ(file->mu8_SelectionMode, 0u);
    Release(file);
  }
  struct Case {
    const char* name;
    Bytes data;
    u32 refs;
    const char* fault;
  };
  Bytes shortWeights = Words32({5, 2});
  U16(shortWeights, 0);
  U32(shortWeights, 1);
  U16(shortWeights, 1);
  Bytes badKind = Words32({5, 0});
  U16(badKind, 0);
  U32(badKind, 4);
  for (const Case& c : {Case{"newer", Words32({6, 0}), 0, "its version 6 is newer than 5"},
                        Case{"members", Words32({0, 3}), 2, "its member count 3 is larger than its references"},
                        Case{"kind", badKind, 0, "its kind 4 is unknown"},
                        Case{"weights", shortWeights, 2, "its member count is larger than its data"},
                        Case{"head", Bytes{5, 0, 0}, 0, "its head is cut short"}}) {
    SCOPED_TRACE(c.name);
    mo_Reports.Clear();
    EXPECT_EQ(load(c.data, c.refs), nullptr);
    EXPECT_TRUE(b_Reported("Sample container with key $k700 is refused"));
    EXPECT_TRUE(b_Reported(c.fault));
  }
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

// The sample-container record of kind 1: member-count u16
// cumulative weights (running sums of the member weights); weights 1, 3 are
// stored 1, 4. The fixtures are written field by field from the record's
// table; the loader keeps the sums as stored and the picks follow the
// members' weights.
TEST_F(SoundFileKinds, WeightedContainerKeepsItsStoredRunningSums) {
  struct Case {
    const char* name;
    std::vector<u16> stored;  // the running sums, as stored
    u8 mode;                  // selection mode (version 3 on)
    std::vector<u32> shares;  // expected picks out of 4,000
  };
  const Case cases[] = {
      {"weights 1, 3", {1, 4}, 0, {1000, 3000}},
      {"weights 2, 0, 6", {2, 2, 8}, 0, {1000, 0, 3000}},
      {"one member", {9}, 0, {4000}},
      {"weights 1, 3, never the same twice", {1, 4}, 1, {2000, 2000}},
      {"weights 1, 3, each once in turn", {1, 4}, 2, {2000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 n = static_cast<u32>(c.stored.size());
    Bytes b;
    Words(b, {5, n});  // version 5, member count
    U16(b, 0);         // flags
    U32(b, 1);         // kind 1: weighted
    for (u16 sum : c.stored) U16(b, sum);
    U8(b, c.mode);  // selection mode
    mo_Big.reset(new SoundBig);
    std::vector<bfw::Ref> refs;
    for (u32 i = 0; i < n; ++i) {
      mo_Big->Add(0x300 + i, MonoWave());
      refs.push_back({0x300 + i, 0, 1});
    }
    mo_Big->Add(0x700, b, refs);
    SLib_file* loaded = nullptr;
    LOA_MakeFileRef(0x700, &loaded, &SLib_p_Callback_LoadFile, SLib_kFileSampleParams, 0);
    LOA_Resolve(mo_Big->Open(), 0);
    auto* file = dynamic_cast<SLib_smp*>(loaded);
    ASSERT_NE(file, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
    EXPECT_EQ(file->mau16_Weights, c.stored) << "kept as stored, not summed again";
    sys::SeedRand(1234);
    std::vector<u32> picks(n, 0);
    for (int i = 0; i < 4000; ++i) {
      const i32 chosen = file->i32_SelectMember();
      ASSERT_GE(chosen, 0);
      ASSERT_LT(static_cast<u32>(chosen), n);
      ++picks[static_cast<u32>(chosen)];
    }
    for (u32 i = 0; i < n; ++i)
      EXPECT_NEAR(static_cast<double>(picks[i]), static_cast<double>(c.shares[i]), 0.05 * c.shares[i])
          << "member " << i;
    Release(file);
  }
  EXPECT_TRUE(mpo_Lib->mapo_Files.empty());
}

// The container writer of tools/ writes the running sums of the member
// weights: its bytes are the hand-written record's and read back to the
// same values.
TEST_F(SoundFileKinds, SampleContainerWriterRoundTrips) {
  SampleContainerRecord weighted;
  weighted.flags = 0x0008;
  weighted.kind = 1;
  weighted.weights = {1, 3};
  weighted.selectionMode = 2;
  Bytes byHand;
  Words(byHand, {5, 2});
  U16(byHand, 0x0008);
  U32(byHand, 1);
  U16(byHand, 1);
  U16(byHand, 4);
  U8(byHand, 2);
  EXPECT_EQ(SampleContainer(weighted), byHand);
  SampleContainerRecord switched;
  switched.version = 4;
  switched.kind = 2;
  switched.variable = 17;
  switched.values = {4, 5, 6};
  SampleContainerRecord old;
  old.version = 2;
  old.kind = 1;
  old.weights = {0xFFF0, 0x20};  // the second sum is held at 0xFFFF
  for (const SampleContainerRecord* r : {&weighted, &switched, &old}) {
    const u32 n = SampleContainerCount(*r);
    mo_Big.reset(new SoundBig);
    mo_Big->Add(0x700, SampleContainer(*r), std::vector<bfw::Ref>(n, bfw::Ref{0, 0, 1}));
    LOA_tt_Ref ref{};
    ref.p_Big = mo_Big->Open();
    ref.h_Key = 0x700;
    ref.u32_Param = SLib_kFileSampleParams;
    auto* file = dynamic_cast<SLib_smp*>(static_cast<SLib_file*>(SLib_p_Callback_LoadFile(&ref)));
    ASSERT_NE(file, nullptr) << (Reports::Lines().empty() ? "" : Reports::Lines()[0]);
    EXPECT_EQ(file->mu32_Kind, r->kind);
    EXPECT_EQ(file->mu32_MemberCount, n);
    if (r->kind == 1) {
      std::vector<u16> sums;
      u32 sum = 0;
      for (u16 w : r->weights) sums.push_back(static_cast<u16>(sum = std::min<u32>(sum + w, 0xFFFF)));
      EXPECT_EQ(file->mau16_Weights, sums);
      EXPECT_EQ(file->mu8_SelectionMode, r->version >= 3 ? r->selectionMode : 0u);
    } else {
      EXPECT_EQ(file->mu16_Variable, r->variable);
      EXPECT_EQ(file->mau8_Values, r->values);
    }
    Release(file);
  }
}

namespace {

// A file whose data load counts itself, reads `reads` bytes of an open load
// stream and may raise the library's abort flag.
class CountingFile : public SLib_file {
 public:
  u32 b_LoadData() override {
    ++mu32_Loads;
    for (u32 i = 0; i < mu32_Reads; ++i) (void)LOA_u8_Read(nullptr, LOA_kModeAlways);
    if (mpu32_Abort != nullptr) *mpu32_Abort = 1;
    return 1;
  }
  u32 mu32_Loads = 0;
  u32 mu32_Reads = 0;
  u32* mpu32_Abort = nullptr;
};

}  // namespace

TEST_F(SoundFileKinds, LoadAllFileDataStopsAtTheAbortFlag) {
  CountingFile files[3];
  for (u32 i = 0; i < 3; ++i) {
    files[i].mu32_Key = 0x10 + i;
    mpo_Lib->AddFile(&files[i]);
  }
  files[1].mpu32_Abort = &mpo_Lib->mu32_AbortLoading;
  mpo_Lib->LoadAllFileData(0);
  EXPECT_EQ(files[0].mu32_Loads, 1u);
  EXPECT_EQ(files[1].mu32_Loads, 1u);
  EXPECT_EQ(files[2].mu32_Loads, 0u);
  mpo_Lib->mu32_AbortLoading = 0;
  for (CountingFile& file : files) mpo_Lib->RemoveFile(&file);
}

TEST_F(SoundFileKinds, LoadFileDataFromStreamLeavesTheStreamAtEachRecordedCount) {
  constexpr u32 kSet = 0x00ABCDF;
  Bytes content;
  Words(content, {3});
  Words(content, {0x20, 8});  // a registered file that reads 3 of its 8 bytes
  content.insert(content.end(), 8, 0x11);
  Words(content, {0x77, 4});  // no file of that key
  content.insert(content.end(), 4, 0x22);
  Words(content, {0x21, 0});  // a registered file with no bytes
  Words(content, {0xFEED});
  bfw::Writer writer;
  ASSERT_TRUE(writer.Add(lsb::StreamEntry(kSet, 1, 3, content, false)));
  zemtest::TempFolder folder;
  const std::string path = folder.File("sounds.bf");
  ASSERT_TRUE(writer.Write(path));
  BIG_S_P4 big;
  ASSERT_TRUE(big.b_Open(path.c_str(), 0, 1));
  CountingFile reads;
  reads.mu32_Key = 0x20;
  reads.mu32_Reads = 3;
  CountingFile empty;
  empty.mu32_Key = 0x21;
  mpo_Lib->AddFile(&reads);
  mpo_Lib->AddFile(&empty);
  LOA_gu32_StreamVariant = 1;
  ASSERT_NE(LOA_h_BeginStream(&big, kSet, 3), 0u);
  mpo_Lib->LoadFileDataFromStream(0);
  EXPECT_EQ(reads.mu32_Loads, 1u);
  EXPECT_EQ(empty.mu32_Loads, 1u);
  EXPECT_EQ(LOA_u32_Read(nullptr, LOA_kModeAlways), 0xFEEDu);
  EXPECT_FALSE(LOA_b_ReadFailed());
  LOA_EndStream(&big);
  LOA_gu32_StreamVariant = 0;
  mpo_Lib->RemoveFile(&reads);
  mpo_Lib->RemoveFile(&empty);
  big.Destroy();
}
