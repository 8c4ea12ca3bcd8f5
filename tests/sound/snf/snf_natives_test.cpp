// The sound-area natives: the listener's place in each state, the bind
// targets, the occlusion settings, the bank merge of a face's table, and
// the failure values of the faults (bad face, negative index, no table).

#include <gtest/gtest.h>

#include <set>

#include "script/scr_nodes.h"
#include "sound/modifiers/snk_modifier.h"
#include "sound/snf_natives.h"
#include "snf_test_support.h"

namespace snftest {
namespace {

using Natives = SnfTest;

TEST_F(Natives, PlaceInEachState) {
  OBJ* listener = Obj(V3{5, 5, 0});
  SNF* snf = LevelArea(listener);
  ASSERT_NE(snf, nullptr);
  struct Case {
    const char* where;
    V3 at;
    u16 forcedState;  // 0: as located
    i32 area, bind, area1;
    f32 progression;
  };
  const Case cases[] = {
      {"area", {5, 5, 0}, 0, 1, -1, 3, 0.0f},
      {"bind", {8, 5, 0}, 0, -1, 10, -1, 0.25f},
      {"global bind of another", {8, 5, 0}, 3, -1, 10, -1, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Move(listener, c.at);
    snf->Apply();
    if (c.forcedState != 0) snf->mat_Faces[0].u16_State = c.forcedState;
    for (auto areaGet : {&SNF_AreaGet_C, &SNF_AreaGet0_C}) EXPECT_EQ(areaGet(snf), c.area);
    for (auto bindGet : {&SNF_BindGet_C, &SNF_BindGet0_C}) EXPECT_EQ(bindGet(snf), c.bind);
    EXPECT_EQ(SNF_AreaGetExt_C(snf, 0), c.area);
    EXPECT_EQ(SNF_BindGetExt_C(snf, 0), c.bind);
    EXPECT_FLOAT_EQ(SNF_ProgressionGet_C(snf), c.progression);
    EXPECT_FLOAT_EQ(SNF_ProgressionGet0_C(snf), c.progression);
    EXPECT_EQ(SNF_AreaGet1_C(snf), c.area1);
    EXPECT_EQ(SNF_AreaGetExt_C(snf, 1), c.area1);
    // A face other than 0 and 1 gives the failure values.
    EXPECT_EQ(SNF_AreaGetExt_C(snf, 2), -1);
    EXPECT_EQ(SNF_BindGetExt_C(snf, -1), -1);
    EXPECT_EQ(SNF_ProgressionGetExt_C(snf, 2), 0.0f);
  }
  snf->mat_Faces[0].u16_State = 2;
  snf->mpo_Zon.reset();  // without zone set
  EXPECT_EQ(SNF_BindGet_C(snf), -1);
}

TEST_F(Natives, BindTargets) {
  SNF* snf = LevelArea(Obj(V3{5, 5, 0}));
  ASSERT_NE(snf, nullptr);
  struct Case {
    i32 face, bind, index;
    i32 count, target;
  };
  const Case cases[] = {
      {0, 10, 0, 2, 1},   {0, 10, 1, 2, 2},  {0, 10, 2, 2, -1},  // index equal to the count
      {0, 10, -1, 2, -1},                                         // negative index
      {0, 11, 0, 1, 1},   {0, 99, 0, 0, -1},                      // no such bind
      {1, 20, 1, 2, 4},   {1, 10, 0, 0, -1},                      // face 1 lists its own
      {2, 10, 0, 0, -1},                                          // no such face
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.face << " " << c.bind << " " << c.index);
    EXPECT_EQ(SNF_TargetNbGetExt_C(snf, c.face, c.bind), c.count);
    EXPECT_EQ(SNF_TargetGetExt_C(snf, c.face, c.bind, c.index), c.target);
    if (c.face == 0) {
      EXPECT_EQ(SNF_TargetNbGet_C(snf, c.bind), c.count);
      EXPECT_EQ(SNF_TargetGet0_C(snf, c.bind, c.index), c.target);
    }
    if (c.face == 1) {
      EXPECT_EQ(SNF_TargetGet1_C(snf, c.bind, c.index), c.target);
    }
  }
}

TEST_F(Natives, OcclusionSettings) {
  const std::pair<f32, f32> frequencies[] = {{50.9f, 50}, {20001, 20000}, {-3, 50}, {1234.7f, 1234}, {3e10f, 20000}};
  for (auto [set, read] : frequencies) {
    SNF_OcclusionFreqSet_C(set);
    EXPECT_EQ(SNF_OcclusionFreqGet_C(), read) << set;
  }
  for (i32 period : {0, -4, 35}) {
    SNF_OcclusionUpdatePeriodSet_C(period);
    EXPECT_EQ(SNF_OcclusionUpdatePeriodGet_C(), period);
  }
}

TEST_F(Natives, BankMergeAndUnmerge) {
  SNF* snf = LevelArea(Obj(V3{5, 5, 0}));
  ASSERT_NE(snf, nullptr);
  SLib_file theirs;
  SLib_tt_FileTable bankTable;
  bankTable.u32_Count = 3;
  bankTable.ppo_Files.reset(new SLib_file*[3]{nullptr, &theirs, nullptr});
  std::unique_ptr<SNK> bank(new SNK);
  SLib_tt_FileTable& table = mat_Tables[0];

  // Without a table on the bank, or with a bad face, nothing changes.
  SNF_BankMerge_C(snf, bank.get(), 0, SLib_kTableReplace);
  SNF_BankMerge_C(snf, bank.get(), 2, SLib_kTableReplace);
  EXPECT_EQ(table.ppo_Files[1], &mao_Files[1]);

  bank->mpt_FileTable = &bankTable;
  SNF_BankMerge_C(snf, snf, 0, SLib_kTableReplace);  // not a sound bank
  EXPECT_EQ(table.ppo_Files[1], &mao_Files[1]);
  SNF_BankMerge_C(snf, bank.get(), 0, SLib_kTableReplace);
  EXPECT_EQ(table.ppo_Files[1], &theirs);
  EXPECT_EQ(table.ppo_Files[2], &mao_Files[2]);  // the bank has none there
  SNF_BankUnmerge_C(snf, 0);
  EXPECT_EQ(table.ppo_Files[1], &mao_Files[1]);

  // A face without table.
  snf->mat_Faces[1].pt_SoundTable = nullptr;
  SNF_BankMerge_C(snf, bank.get(), 1, SLib_kTableReplace);
  SNF_BankUnmerge_C(snf, 1);
  bank->mpt_FileTable = nullptr;
}

// The rows: ids 1-15, 18-22 and 30-35 of owner 23, registered by the
// prototype's RegisterScript once start-up installed them.
TEST_F(Natives, RowsCoverTheIds) {
  u32 count = 0;
  const SCR_tt_NodeRow* rows = SNF_pst_ScriptRows(&count);
  std::set<u32> ids;
  for (u32 i = 0; i < count; ++i) {
    EXPECT_EQ(rows[i].u32_Key & 0xFFFF, 23u);
    ids.insert(rows[i].u32_Key >> 16);
  }
  std::set<u32> expected;
  for (u32 id = 1; id <= 35; ++id)
    if (id <= 15 || (id >= 18 && id <= 22) || id >= 30) expected.insert(id);
  EXPECT_EQ(ids, expected);
  EXPECT_NE(SNF_gpfn_RegisterScript, nullptr);
}

}  // namespace
}  // namespace snftest
