// The language state, the lookups with their last-hit indices, text
// evaluation and the narrow copy.

#include <cstring>

#include "engine/core/vid_engine.h"
#include "txt_test_support.h"

namespace txttest {
namespace {

using TextLanguages = TextTest;

TEST_F(TextLanguages, CodesAndIndicesSelectOnlyTheNextLanguage) {
  struct Case {
    const char* code;
    u32 next;  // from next language 7
  };
  for (const Case c : {Case{"EN", 1}, Case{"en", 1}, Case{"enx", 1}, Case{"e", 7}, Case{"xx", 7}, Case{"", 7},
                       Case{nullptr, 7}, Case{"fr", 0}, Case{"U2", 31}, Case{"tw", 28}}) {
    SCOPED_TRACE(c.code == nullptr ? "null" : c.code);
    TXT::mu32_CurrentLang = 5;
    TXT::mu32_NextCurrentLang = 7;
    TXT::SetCurrentLang(c.code);
    EXPECT_EQ(TXT::mu32_NextCurrentLang, c.next);
    EXPECT_EQ(TXT::mu32_CurrentLang, 5u);
  }
  TXT::SetCurrentLang(31u);
  EXPECT_STREQ(TXT::pz_GetLangCode(TXT::mu32_NextCurrentLang), "u2");
  TXT::SetCurrentLang(32u);
  EXPECT_EQ(TXT::mu32_NextCurrentLang, 31u);
  TXT::ForceCurrentLang(32);
  EXPECT_EQ(TXT::mu32_CurrentLang, 5u);
  TXT::ForceCurrentLang(2);
  EXPECT_EQ(TXT::GetCurrentLang(), 2u);
  TXT::ValidateLastLangSetting();
  EXPECT_EQ(TXT::GetCurrentLang(), 31u);
  const char* table[] = {"fr", "en", "da", "nl", "fi", "de", "it", "es", "pt", "sv", "pl",
                         "ru", "ja", "zh", "sq", "ar", "bg", "be", "el", "ko", "no", "ro",
                         "sr", "sk", "sl", "tr", "cs", "hu", "tw", "u0", "u1", "u2"};
  for (u32 i = 0; i < TXT::kLanguageCount; ++i) EXPECT_STREQ(TXT::pz_GetLangCode(i), table[i]) << i;
  EXPECT_STREQ(TXT::pz_GetLangCode(32), "");
}

// Start-up selects the next language only ("fr" without an option); the
// current one stays "en" until the first texts step.
TEST_F(TextLanguages, StartUpLeavesTheCurrentLanguageUntilTheFirstTextsStep) {
  TXT::mu32_CurrentLang = TXT::mu32_NextCurrentLang = 1;
  TXT::SetCurrentLang("fr");
  EXPECT_EQ(TXT::mu32_NextCurrentLang, 0u);
  EXPECT_EQ(TXT::mu32_CurrentLang, 1u);
  ViD::LoadTexts(nullptr, 0, 0);
  EXPECT_EQ(TXT::mu32_CurrentLang, 0u);
}

// A group of three lines with a text list loaded by hand: 'caf\u00e9', a
// line without text, and "x".
class TextLookups : public TextTest {
 protected:
  static constexpr u32 kGroupKey = 0x0C00A0F1;
  void SetUp() override {
    TextTest::SetUp();
    mo_Group.h_Key = kGroupKey;
    mo_Group.pst_Texts = MEM_Owned<TXT_tt_TextID_>::Alloc(3);
    for (u32 i = 0; i < 3; ++i) mo_Group.pst_Texts[i] = {100 + i, 0, 0, 0, 0, 0, 0};
    mo_Group.u32_Count = 3;
    mo_List.pst_Entries = MEM_Owned<TXT_tt_TextIDSpec_>::Alloc(3);
    const u32 offsets[] = {0, TXT_kNoText, 5};
    for (u32 i = 0; i < 3; ++i) mo_List.pst_Entries[i] = {100 + i, offsets[i], nullptr, nullptr, nullptr, 0.0f, 2};
    mo_List.u32_Count = 3;
    const char16_t pool[] = u"caf\u00e9\0x";
    mo_List.pwc_Pool = MEM_Owned<char16_t>::Alloc(8);
    std::memcpy(mo_List.pwc_Pool.Get(), pool, sizeof pool);
    mo_List.u32_PoolLength = 6;
    LOA_AddAddress(kGroupKey, &mo_Group);
  }
  void TearDown() override {
    LOA_b_DeleteAddress(&mo_Group);
    TextTest::TearDown();
  }
  TXT_tt_TextLang_ mo_Group;
  TXT_tt_Text_ mo_List;
};

TEST_F(TextLookups, TextsEvaluateOnlyWhenTheGroupHasItsTextList) {
  EXPECT_EQ(TXT::pwz_EvalToWString({100, kGroupKey}), nullptr);  // no text list yet
  EXPECT_EQ(TXT::pt_IDToTextID(100, &mo_Group), nullptr);
  TXT_tt_TextEval_ rank{};
  TXT::GetEvalByRank(&rank, kGroupKey, 1);
  EXPECT_EQ(rank.u32_Id, 0u);
  mo_Group.pt_Text = &mo_List;
  const char16_t* cafe = TXT::pwz_EvalToWString({100, kGroupKey});
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ(std::u16string(cafe), u"caf\u00e9");
  const char16_t* none = TXT::pwz_EvalToWString({101, kGroupKey});
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], 0);
  EXPECT_EQ(std::u16string(TXT::pwz_EvalToWString({102, kGroupKey})), u"x");
  EXPECT_EQ(TXT::pwz_EvalToWString({103, kGroupKey}), nullptr);  // not in the list
  EXPECT_EQ(TXT::pwz_EvalToWString({100, 0}), nullptr);          // null reference
  EXPECT_EQ(TXT::pwz_EvalToWString({100, 0x0C00A0F2}), nullptr);  // group not loaded
  TXT_tt_TextID_* record = nullptr;
  TXT_tt_TextLang_* group = nullptr;
  TXT::EvalToInternal({102, kGroupKey}, &record, &group);
  EXPECT_EQ(group, &mo_Group);
  EXPECT_EQ(record, &mo_Group.pst_Texts[2]);
  TXT::EvalToInternal({102, 0}, &record, &group);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(group, nullptr);
  // Ranks below both counts give the record's id; others keep 0.
  TXT::GetEvalByRank(&rank, kGroupKey, 2);
  EXPECT_EQ(rank.u32_Id, 102u);
  EXPECT_EQ(rank.h_GroupKey, kGroupKey);
  TXT::GetEvalByRank(&rank, kGroupKey, 3);
  EXPECT_EQ(rank.u32_Id, 0u);
  TXT::GetEvalByRank(&rank, 0x0C00A0F2, 0);
  EXPECT_EQ(rank.u32_Id, 0u);
  EXPECT_EQ(rank.h_GroupKey, 0x0C00A0F2u);
}

TEST_F(TextLookups, RepeatedLookupsHitTheLastIndexAndAMissSetsItToTheCount) {
  mo_Group.pt_Text = &mo_List;
  EXPECT_EQ(TXT::u32_SearchID(&mo_Group, 102), 2u);
  EXPECT_EQ(TXT::su32_SearchIDCache, 2u);
  // A hit on the remembered index needs no scan: a record moved in front of
  // it is not seen.
  mo_Group.pst_Texts[0].u32_Id = 102;
  EXPECT_EQ(TXT::u32_SearchID(&mo_Group, 102), 2u);
  EXPECT_EQ(TXT::u32_SearchID(&mo_Group, 999), TXT_kNoIndex);
  EXPECT_EQ(TXT::su32_SearchIDCache, 3u);
  EXPECT_EQ(TXT::u32_SearchID(&mo_Group, 102), 0u);  // scanned from 0 again
  // The text-list search keeps an index of its own.
  EXPECT_EQ(TXT::u32_SearchIDSpec(&mo_List, 101), 1u);
  EXPECT_EQ(TXT::su32_SearchIDSpecCache, 1u);
  EXPECT_EQ(TXT::su32_SearchIDCache, 0u);
  EXPECT_EQ(TXT::u32_SearchIDSpec(nullptr, 101), TXT_kNoIndex);
}

TEST_F(TextLookups, TheNarrowCopyKeepsTheLowByteOfEveryCharacter) {
  mo_Group.pt_Text = &mo_List;
  const char* narrow = TXT::TEMP_WideCharTextToCharText(TXT::pwz_EvalToWString({100, kGroupKey}));
  EXPECT_STREQ(narrow, "caf\xE9");
  const char16_t wide[] = {0x0141, 0x20AC, 0};  // the low bytes 0x41, 0xAC
  EXPECT_STREQ(TXT::TEMP_WideCharTextToCharText(wide), "A\xAC");
  EXPECT_STREQ(TXT::TEMP_WideCharTextToCharText(TXT::pwz_EvalToWString({101, kGroupKey})), "");
  EXPECT_STREQ(TXT::TEMP_WideCharTextToCharText(nullptr), "");
}

}  // namespace
}  // namespace txttest
