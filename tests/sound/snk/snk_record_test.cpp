// The stored sound bank record, written field by field: both layouts, the
// version steps, and records cut short.

#include <gtest/gtest.h>

#include <string>

#include "records/record_writer.h"
#include "snk_test_support.h"
#include "world/world_writers.h"

namespace snktest {
namespace {

using Record = SnkTest;

constexpr u32 kKey = 0x0C00B000;

// Short header: control, version, engine type 22.
rec::Writer Header(u16 version) {
  rec::Writer w;
  w.U32(0x1).U16(version).U16(22);
  return w;
}

// A stored trigger: its signal (procedure list key, 64-byte name, object
// key, rank), then its stock without header (5 words, 5 floats, 5 object
// keys, 15 reals).
void Trigger(rec::Writer& w, u32 listKey, const std::string& name) {
  w.U32(listKey).Chars(name, 64).U32(0).U32(0);
  for (int i = 0; i < 5; ++i) w.U32(static_cast<u32>(i + 1));
  for (int i = 0; i < 5; ++i) w.F32(0.5f * static_cast<f32>(i));
  for (int i = 0; i < 5; ++i) w.U32(0);
  for (int i = 0; i < 15; ++i) w.F32(0.0f);
}

// Version 12: every part that has fields (start zone condition, stop
// trigger condition, a stop trigger, mode 6 with two groups).
std::vector<uint8_t> Version12() {
  rec::Writer w = Header(12);
  w.U32(0).U32(0).U32(1);  // file-table key, sound key, sound kind 1
  w.U32(0x01030101);       // start kind 1, negate 1, repeat mode 3, retrigger 1
  w.U32(2).U32(0x64);      // start zone 2, source: microphone 0
  w.U8(0);                 // no start trigger
  w.F32(0.5f).U16(4).U16(9);
  w.U32(0x00030002);  // stop kind 2, stop repeat mode 3
  Trigger(w, 0x0C00C001, "StopWhen");
  w.U8(1);
  Trigger(w, 0x0C00C002, "Stopped");
  w.F32(1.5f);
  w.U16(6).U16(1);        // position mode 6, flags 1
  w.U32(0x65).U32(5);     // position source, bone
  w.U32(4);               // max simultaneous
  w.U32(2);               // two groups
  w.U32(3).U32(2).U32(1).U32(static_cast<u32>(-300)).U32(2).U32(0);
  w.U32(7).U32(0);
  return w.take();
}

TEST_F(Record, Version12ReadsEveryField) {
  Open({wtool::MakeEntry("a.skm", kKey, Version12())});
  SNK* snk = Load<SNK>(kKey, &SNK::p_Callback_LoadSNK);
  ASSERT_NE(snk, nullptr);
  ASSERT_NE(snk->mpt_Activation, nullptr);
  const SNK_tt_Activation& a = *snk->mpt_Activation;
  EXPECT_EQ(a.u8_StartKind, 1);
  EXPECT_EQ(a.u8_StartNegate, 1);
  EXPECT_EQ(a.u8_RepeatMode, 3);
  EXPECT_EQ(a.u8_Retrigger, 1);
  EXPECT_EQ(a.u32_StartParameter, 2u);
  EXPECT_EQ(a.u32_StartSource, 0x64u);
  EXPECT_EQ(a.pt_StartTrigger, nullptr);
  EXPECT_EQ(a.f32_StartDelay, 0.5f);
  EXPECT_EQ(a.u16_MaxPlayCount, 4);
  EXPECT_EQ(a.u16_StopMaxCount, 9);
  EXPECT_EQ(a.u8_StopKind, 2);
  EXPECT_EQ(a.u8_StopRepeatMode, 3);
  ASSERT_NE(a.pt_StopCondition, nullptr);
  EXPECT_EQ(std::string(a.pt_StopCondition->t_Stored.st_Signal.az_ProcName), "StopWhen");
  EXPECT_EQ(a.pt_StopCondition->t_Stored.st_Stock.au32_Words[4], 5u);
  EXPECT_EQ(a.pt_StopCondition->t_Stored.st_Stock.af32_Floats[2], 1.0f);
  ASSERT_NE(a.pt_StopTrigger, nullptr);
  EXPECT_EQ(a.pt_StopTrigger->t_Stored.st_Signal.u32_ProcListKey, 0x0C00C002u);
  EXPECT_EQ(a.f32_StopDelay, 1.5f);
  EXPECT_EQ(a.u16_PositionMode, 6);
  EXPECT_EQ(a.u16_PositionFlags, 1);
  EXPECT_EQ(a.u32_PositionSource, 0x65u);
  EXPECT_EQ(a.u32_PositionBone, 5u);
  EXPECT_EQ(a.u32_MaxSimultaneous, 4u);
  ASSERT_EQ(a.at_PositionGroups.size(), 2u);
  EXPECT_EQ(a.au32_PositionValues, (std::vector<u32>{3, 7}));
  EXPECT_EQ(a.at_PositionGroups[0].au32_Sources, (std::vector<u32>{1, 2}));
  EXPECT_EQ(a.at_PositionGroups[0].au32_Weights, (std::vector<u32>{static_cast<u32>(-300), 0}));
  EXPECT_TRUE(a.at_PositionGroups[1].au32_Sources.empty());
  EXPECT_EQ(a.u32_BankKey, kKey);
  EXPECT_EQ(a.u32_State, SNK_kStateInitial);
  snk->Destroy(1, 0);
}

TEST_F(Record, VersionStepsAndTheOlderLayout) {
  // Version 8 with start kind 0 ends after the start word: a plain sound list
  // (the bytes after it are not read). Sound kind 4 picks the file table.
  rec::Writer v8 = Header(8);
  v8.U32(0x0C00F002).U32(0x0C00F003).U32(4).U32(0).U32(0xDEADBEEF);
  // Version 4 (after a zero header version): a trigger is always stored,
  // kept only when bound; a 32-bit position mode; no max simultaneous.
  rec::Writer v4 = Header(0);
  v4.U32(4).U32(0).U32(0).U32(1).U32(0x00000004);
  Trigger(v4, 0, "");
  v4.F32(0.0f).U16(1).U16(0).U32(0);
  Trigger(v4, 0, "");
  v4.F32(0.0f).U32(3).U32(0xFFFFFFFF).U32(0xFFFFFFFF);
  // Version 2: flags 0x13 (zone start, negate, position mode 1).
  rec::Writer v2 = Header(2);
  v2.U32(0x13).U16(3).U16(1).U16(0).U16(0).U16(2).U32(0).U32(0x0C00F001).U32(1);
  Open({wtool::MakeEntry("a.skm", kKey + 8, v8.take()), wtool::MakeEntry("b.skm", kKey + 4, v4.take()),
        wtool::MakeEntry("c.skm", kKey + 2, v2.take())});

  SNK* list = Load<SNK>(kKey + 8, &SNK::p_Callback_LoadSNK);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->mpt_Activation, nullptr);
  EXPECT_EQ(list->mu32_SoundKey, 0x0C00F002u);
  EXPECT_EQ(list->mpo_Sound, nullptr);

  SNK* v4Bank = Load<SNK>(kKey + 4, &SNK::p_Callback_LoadSNK);
  ASSERT_NE(v4Bank, nullptr);
  ASSERT_NE(v4Bank->mpt_Activation, nullptr);
  EXPECT_EQ(v4Bank->mpt_Activation->u8_StartKind, 4);
  EXPECT_EQ(v4Bank->mpt_Activation->u32_MaxSimultaneous, 1u);
  EXPECT_EQ(v4Bank->mpt_Activation->u16_PositionMode, 3);
  EXPECT_EQ(v4Bank->mpt_Activation->u16_PositionFlags, 0);
  EXPECT_EQ(v4Bank->mpt_Activation->pt_StartTrigger, nullptr);

  SNK* old = Load<SNK>(kKey + 2, &SNK::p_Callback_LoadSNK);
  ASSERT_NE(old, nullptr);
  ASSERT_NE(old->mpt_Activation, nullptr);
  EXPECT_EQ(old->mu32_SoundKey, 0x0C00F001u);
  EXPECT_EQ(old->mpt_Activation->u8_StartKind, 1);
  EXPECT_EQ(old->mpt_Activation->u8_StartNegate, 1);
  EXPECT_EQ(old->mpt_Activation->u32_StartSource, 3u);
  EXPECT_EQ(old->mpt_Activation->u32_StartParameter, 1u);
  EXPECT_EQ(old->mpt_Activation->u8_StopKind, 0);
  EXPECT_EQ(old->mpt_Activation->u16_PositionMode, 1);
  EXPECT_EQ(old->mpt_Activation->u32_PositionSource, 2u);
  EXPECT_EQ(old->mpt_Activation->u32_BankKey, kKey + 2);
  for (SNK* snk : {list, v4Bank, old}) snk->Destroy(1, 0);
}

TEST_F(Record, EveryCutShortRecordAndAnOversizedCountAreRefused) {
  const std::vector<uint8_t> full = Version12();
  std::vector<bfw::Entry> entries;
  for (size_t n = 0; n < full.size(); ++n)
    entries.push_back(wtool::MakeEntry("cut.skm", kKey + 0x100 + static_cast<u32>(n),
                                       std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(n))));
  // A group count that the data cannot hold.
  std::vector<uint8_t> huge = full;
  const size_t countAt = full.size() - 4 * 9;
  huge[countAt + 3] = 0x40;
  entries.push_back(wtool::MakeEntry("huge.skm", kKey + 0x80, huge));
  Open(entries);
  for (size_t n = 0; n < full.size(); ++n) {
    EXPECT_EQ(Load<SNK>(kKey + 0x100 + static_cast<u32>(n), &SNK::p_Callback_LoadSNK), nullptr) << n;
    LOA_ClearReadFailed();
  }
  EXPECT_EQ(Load<SNK>(kKey + 0x80, &SNK::p_Callback_LoadSNK), nullptr);
  LOA_ClearReadFailed();
  bool named = false;
  for (const std::string& r : worldtest::Reports())
    named = named || (r.find("Sound bank with key") != std::string::npos &&
                      r.find("its group count runs past the end") != std::string::npos);
  EXPECT_TRUE(named);
  bool cut = false;
  for (const std::string& r : worldtest::Reports()) cut = cut || r.find("is refused: the record is cut short") != std::string::npos;
  EXPECT_TRUE(cut);
}

}  // namespace
}  // namespace snktest
