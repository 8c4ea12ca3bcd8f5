// The dialogue runtime over descriptors loaded from their stored form:
// validity with delays aged by the frame, enable and disable lists, the
// link modes under a seeded generator, variant containers, the offered list
// at the top level, contexts and the history. The scripts are faked: script
// flags are a set, a condition trigger answers what the test says.

#include <algorithm>
#include <set>
#include <vector>


#include "txt_dialog_support.h"

namespace txttest {
namespace dialogues {
namespace {


TEST_F(Dialogues, ValidatingGivesTheDelayThatTheFrameTimeAgesAway) {
  TXT* txt = Load({Item(1, TXT_kItemEnabled, {}, 2.5f), Item(2, TXT_kItemEnabled | TXT_kItemNeverAgain, {}, 2.5f),
                   Item(3, TXT_kItemEnabled, {}, 0.0005f)});
  ASSERT_NE(txt, nullptr);
  Context* context = TXT::CreateDialogContext(txt, nullptr, 0);
  for (u32 id : {1u, 2u, 3u}) ASSERT_EQ(Validate(txt, context, id), 1u) << id;
  EXPECT_EQ(TXT::HistoryGetItemTime(2), -1.0f);
  struct Step {
    f32 dt;
    u32 valid1, valid2, valid3;
  };
  for (const Step& s : {Step{0.0f, 0, 0, 1}, Step{2.4f, 0, 0, 1}, Step{0.2f, 1, 0, 1}, Step{100.0f, 1, 0, 1}}) {
    Frame(s.dt);
    EXPECT_EQ(Valid(txt, context, 1), s.valid1) << "after " << s.dt;
    EXPECT_EQ(Valid(txt, context, 2), s.valid2) << "after " << s.dt;
    EXPECT_EQ(Valid(txt, context, 3), s.valid3) << "after " << s.dt;
  }
  EXPECT_EQ(TXT::HistoryGetItemTime(1), 0.0f);  // clamped at 0, not below
}

TEST_F(Dialogues, EnableAndDisableListsOverrideTheDefaultPerContext) {
  txttool::DialogItemValues enabler = Item(2), disabler = Item(3);
  enabler.enable = {1};
  disabler.disable = {1, 4};
  TXT* txt = Load({Item(1, 0), enabler, disabler, Item(4)});
  ASSERT_NE(txt, nullptr);
  Context* first = TXT::CreateDialogContext(txt, nullptr, 0);
  Context* second = TXT::CreateDialogContext(txt, nullptr, 0);
  EXPECT_EQ(Valid(txt, first, 1), 0u);
  EXPECT_EQ(Validate(txt, first, 2), 1u);
  EXPECT_EQ(Valid(txt, first, 1), 1u);
  EXPECT_EQ(Valid(txt, second, 1), 0u);  // the state is the context's
  EXPECT_EQ(Validate(txt, first, 3), 1u);
  EXPECT_EQ(Valid(txt, first, 1), 0u);
  EXPECT_EQ(Valid(txt, first, 4), 0u);  // disabled in spite of 0x4
  EXPECT_EQ(Valid(txt, second, 4), 1u);
}

// A version-8 descriptor laid down field by field: item 1 with both
// triggers (presence bits 3), item 2 with an action trigger only (2).
std::vector<uint8_t> TriggeredDialogue() {
  rec::Writer w;
  w.U32(8).U32(2).U32(0);  // version, items, groups
  const auto trigger = [&](const char* procedure) {
    w.U32(0x2C00F001).Chars(procedure, 64).U32(0).U32(0);  // list, name, object, rank
    for (u32 i = 0; i < 10; ++i) w.U32(0);                  // stock words and floats
    for (u32 i = 0; i < 20; ++i) w.U32(0);                  // objects and reals
  };
  for (const auto& [id, presence] : {std::pair{1u, 3u}, std::pair{2u, 2u}}) {
    w.U32(id).U32(TXT_kItemEnabled).U8(0).U8(0).U8(0).U8(0).U8(0).F32(0.0f);  // category, counts, delay
    for (u32 t = 0; t < 4; ++t) w.U32(0).U32(0);
    w.Chars("", 64).U32(0).U32(0);
    w.U32(txttool::kNone).U32(txttool::kNone);              // forbidding, required
    for (u32 i = 0; i < 16; ++i) w.U32(txttool::kNone);     // flags to reset, to set
    w.U32(0).U8(presence);
    if (presence & 1) trigger("cond");
    if (presence & 2) trigger("act");
    w.U16(0).U16(0);
  }
  return w.take();
}

TEST_F(Dialogues, PresenceBitsSayWhichTriggersFollow) {
  TXT* txt = LoadEntries({wtool::MakeEntry("d.txd", kDescA, TriggeredDialogue())}, {kDescA});
  ASSERT_NE(txt, nullptr);
  const TXT_tt_DialogItem_* both = txt->ItemGetPointer(1);
  const TXT_tt_DialogItem_* action = txt->ItemGetPointer(2);
  ASSERT_TRUE(both != nullptr && action != nullptr);
  EXPECT_NE(both->p_Condition, nullptr);
  EXPECT_NE(both->p_Action, nullptr);
  EXPECT_EQ(action->p_Condition, nullptr);
  ASSERT_NE(action->p_Action, nullptr);
  EXPECT_STREQ(static_cast<const char*>(action->p_Action) + 4, "act");
  Context* context = TXT::CreateDialogContext(txt, nullptr, 0);
  gu32_ConditionAnswer = 0;
  EXPECT_EQ(Valid(txt, context, 1), 0u);
  EXPECT_EQ(Valid(txt, context, 2), 1u);
  EXPECT_EQ(Validate(txt, context, 2), 1u);
  EXPECT_EQ(gu32_Actions, 1u);
}

TEST_F(Dialogues, ScriptFlagsConditionAndActionTriggers) {
  txttool::DialogItemValues gated = Item(1), flagger = Item(2), conditioned = Item(3);
  gated.required = 10;
  gated.forbidding = 11;
  flagger.setFlags = {10, 12};
  flagger.resetFlags = {12};
  flagger.presence = 2;
  flagger.action.procName = "act";
  conditioned.presence = 1;
  conditioned.condition.procName = "cond";
  TXT* txt = Load({gated, flagger, conditioned});
  ASSERT_NE(txt, nullptr);
  Context* context = TXT::CreateDialogContext(txt, nullptr, 0);
  EXPECT_EQ(Valid(txt, context, 1), 0u);  // flag 10 not set
  Flags().insert(12);
  EXPECT_EQ(Validate(txt, context, 2), 1u);
  EXPECT_EQ(Flags(), (std::set<u32>{10, 12}));  // reset first, then set
  EXPECT_EQ(gu32_Actions, 1u);
  EXPECT_EQ(Valid(txt, context, 1), 1u);
  Flags().insert(11);
  EXPECT_EQ(Valid(txt, context, 1), 0u);
  EXPECT_EQ(Valid(txt, context, 3), 1u);
  gu32_ConditionAnswer = 0;
  EXPECT_EQ(Valid(txt, context, 3), 0u);
}

// A parent (id 10) offering links 1, 2 and 3 under a mode: the offers of
// each turn, the first offer of each validated.
class LinkModes : public Dialogues {
 protected:
  std::vector<std::vector<u32>> Run(u32 mode, u32 turns = 6) {
    TXT* txt = Load({Item(10, TXT_kItemEnabled | mode, {1, 2, 3}), Item(1), Item(2), Item(3)});
    std::vector<std::vector<u32>> offers;
    if (txt == nullptr) return offers;
    mpo_Txt = txt;
    Context* context = TXT::CreateDialogContext(txt, nullptr, 0);
    EXPECT_EQ(Validate(txt, context, 10), 1u);
    for (u32 t = 0; t < turns; ++t) {
      offers.push_back(Offered(txt, context));
      if (!offers.back().empty()) {
        EXPECT_EQ(Validate(txt, context, offers.back()[0]), 1u);
      }
    }
    return offers;
  }
  static std::vector<u32> Firsts(const std::vector<std::vector<u32>>& offers, u32 from, u32 to) {
    std::vector<u32> firsts;
    for (u32 i = from; i < to; ++i) firsts.push_back(offers[i].empty() ? 0 : offers[i][0]);
    std::sort(firsts.begin(), firsts.end());
    return firsts;
  }
  TXT* mpo_Txt = nullptr;
};

TEST_F(LinkModes, EachOnceOffersEveryLinkOnceThenNothing) {
  const auto offers = Run(TXT_kLinkOnce | TXT_kItemKeepParent);
  ASSERT_EQ(offers.size(), 6u);
  for (u32 t = 0; t < 3; ++t) EXPECT_EQ(offers[t].size(), 1u);
  EXPECT_EQ(Firsts(offers, 0, 3), (std::vector<u32>{1, 2, 3}));
  for (u32 t = 3; t < 6; ++t) EXPECT_TRUE(offers[t].empty());
}

TEST_F(LinkModes, WithoutRepetitionStartsAgainAfterTheThird) {
  const auto offers = Run(TXT_kLinkRandomNoRepeat | TXT_kItemKeepParent);
  ASSERT_EQ(offers.size(), 6u);
  EXPECT_EQ(Firsts(offers, 0, 3), (std::vector<u32>{1, 2, 3}));
  EXPECT_EQ(Firsts(offers, 3, 6), (std::vector<u32>{1, 2, 3}));
}

TEST_F(LinkModes, SequentialGoesRoundInOrder) {
  std::vector<u32> firsts;
  for (const auto& o : Run(TXT_kLinkSequential | TXT_kItemKeepParent)) firsts.push_back(o.at(0));
  EXPECT_EQ(firsts, (std::vector<u32>{1, 2, 3, 1, 2, 3}));
}

TEST_F(LinkModes, NeverLastTwiceAvoidsTheLinkUsedLast) {
  const auto offers = Run(TXT_kLinkRandomNotLast | TXT_kItemKeepParent, 12);
  std::set<u32> seen;
  for (u32 t = 0; t < offers.size(); ++t) {
    ASSERT_EQ(offers[t].size(), 1u);
    seen.insert(offers[t][0]);
    if (t != 0) {
      EXPECT_NE(offers[t][0], offers[t - 1][0]) << t;
    }
  }
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(LinkModes, RandomOffersOneValidLink) {
  for (const auto& o : Run(TXT_kLinkRandom | TXT_kItemKeepParent)) EXPECT_EQ(o.size(), 1u);
}

TEST_F(LinkModes, NoModeOffersEveryLinkAndReturnsToTheTopLevel) {
  const auto offers = Run(0, 2);
  EXPECT_EQ(offers[0], (std::vector<u32>{1, 2, 3}));
  EXPECT_EQ(offers[1], (std::vector<u32>{10, 1, 2, 3}));
}

// Once every link of a once-only or no-repetition parent was used, the
// parent is no longer valid at the top level of another context, until its
// choice state is reset.
class UsedUpParents : public LinkModes, public ::testing::WithParamInterface<u32> {};

TEST_P(UsedUpParents, LeaveTheTopLevelUntilRandomReset) {
  Run(GetParam() | TXT_kItemKeepParent, 3);
  ASSERT_NE(mpo_Txt, nullptr);
  Context* top = TXT::CreateDialogContext(mpo_Txt, nullptr, 0);
  EXPECT_EQ(Offered(mpo_Txt, top), (std::vector<u32>{1, 2, 3}));  // 10 is used up
  const TXT_tt_DialogId_ parent{10, kDescA};
  mpo_Txt->RandomReset(top, &parent);
  EXPECT_EQ(Offered(mpo_Txt, top), (std::vector<u32>{10, 1, 2, 3}));
}
INSTANTIATE_TEST_SUITE_P(OnceAndNoRepeat, UsedUpParents, ::testing::Values(TXT_kLinkOnce, TXT_kLinkRandomNoRepeat));

TEST_F(Dialogues, VariantContainersChooseByTheirMode) {
  txttool::DialogItemValues noRepeat = Item(20, TXT_kItemContainer | TXT_kVariantRandomNoRepeat);
  noRepeat.variants = {1, 2, 3};
  txttool::DialogItemValues single = Item(21, TXT_kItemContainer | TXT_kVariantRandomNotLast);
  single.variants = {2};
  txttool::DialogItemValues plain = Item(22);
  plain.variants = {1, 2};  // listed, but not a container
  plain.texts[1][0] = kGroup;
  plain.texts[1][1] = 99;
  TXT* txt = Load({noRepeat, single, plain, Item(1), Item(2), Item(3)});
  ASSERT_NE(txt, nullptr);
  const auto play = [&](u32 id) {
    TXT_tt_TextEval_ texts[4];
    EXPECT_EQ(txt->GetDialogText(id, texts, 4), 1u);
    EXPECT_EQ(texts[0].h_GroupKey, kGroup);
    return texts[0].u32_Id;
  };
  for (u32 round = 0; round < 3; ++round) {
    std::vector<u32> played;
    for (u32 i = 0; i < 3; ++i) played.push_back(play(20));
    const u32 last = played.back();
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, (std::vector<u32>{1, 2, 3})) << round;  // all before any repeat
    EXPECT_NE(play(20), last) << round;                         // never the last one again
    play(20);
    play(20);
  }
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(play(21), 2u);
  TXT_tt_TextEval_ texts[4];
  EXPECT_EQ(txt->GetDialogText(22, texts, 9), 2u);  // the count is clamped to 4
  EXPECT_EQ(texts[1].u32_Id, 99u);
  EXPECT_EQ(txt->GetDialogText(77, texts, 4), 0u);
}

TEST_F(Dialogues, TheTopLevelOffersGlobalItemsFirstThenLevelZeroItemsByCategory) {
  txttool::DialogItemValues global = Item(50, TXT_kItemEnabled | TXT_kItemGlobal);
  txttool::DialogItemValues entry = Item(6, TXT_kItemEnabled | TXT_kItemReference);
  entry.referencedId = 5;
  txttool::DialogItemValues other = Item(7);
  other.category = 3;
  TXT* txt = Load({Item(5), entry, other}, {global});
  ASSERT_NE(txt, nullptr);
  Context* context = TXT::CreateDialogContext(txt, nullptr, 0);
  EXPECT_EQ(Offered(txt, context, kAny, 1), (std::vector<u32>{50}));
  EXPECT_EQ(Offered(txt, context, 3), (std::vector<u32>{7}));
  EXPECT_EQ(Validate(txt, context, 6), 0u);  // an entry item is never validated
  // A context over descriptor A only: the global item of B is not covered,
  // nor can B's items be validated.
  const u32 keys[] = {kDescA, 0x1234};
  Context* partial = TXT::CreateDialogContext(txt, keys, 2);
  EXPECT_EQ(partial->u32_DescriptorCount, 1u);
  EXPECT_EQ(Offered(txt, partial), (std::vector<u32>{5, 7}));
  EXPECT_EQ(Validate(txt, partial, 50, kDescB), 0u);
  // The reference form carries each id's descriptor key.
  TXT_tt_DialogId_ refs[3];
  ASSERT_EQ(txt->GetValidableDialogList(context, kAny, refs, 3), 3u);
  EXPECT_EQ(refs[0].u32_Id, 50u);
  EXPECT_EQ(refs[0].h_DescriptorKey, kDescB);
  EXPECT_EQ(refs[2].u32_Id, 7u);
  EXPECT_EQ(refs[2].h_DescriptorKey, kDescA);
}

TEST_F(Dialogues, ContextsGoWithTheirModifierAndAllGoAtReinit) {
  TXT* txt = Load({Item(1)});
  ASSERT_NE(txt, nullptr);
  TXT* other = static_cast<TXT*>(txt->po_Duplicate(nullptr, 0, nullptr));
  ASSERT_NE(other, nullptr);
  Context* byDefault = TXT::CreateDialogContext(nullptr, nullptr, 0);
  EXPECT_EQ(byDefault, TXT::map_DialogContextTable[0]);
  EXPECT_EQ(TXT::CreateDialogContext(nullptr, nullptr, 0), byDefault);
  Context* mine[3];
  mine[0] = TXT::CreateDialogContext(txt, nullptr, 0);
  Context* kept = TXT::CreateDialogContext(other, nullptr, 0);
  mine[1] = TXT::CreateDialogContext(txt, nullptr, 0);
  mine[2] = TXT::CreateDialogContext(txt, nullptr, 0);
  ASSERT_EQ(TXT::mu_DialogContextNb, 5u);
  EXPECT_EQ(TXT::mu_DialogContextTableSize, 8u);
  TXT::DestroyDialogContext(byDefault);  // never destroyed
  EXPECT_EQ(TXT::mu_DialogContextNb, 5u);
  const u32 handle = sys::ToU32(mine[1]);
  EXPECT_EQ(TXT::po_FindDialogContext(handle), mine[1]);
  txt->Destroy(1, 0);
  mapo_Loaded.clear();
  EXPECT_EQ(TXT::mu_DialogContextNb, 2u);
  EXPECT_EQ(TXT::po_FindDialogContext(handle), nullptr);
  EXPECT_EQ(TXT::po_FindDialogContext(sys::ToU32(kept)), kept);
  other->Reinit();
  EXPECT_EQ(TXT::mu_DialogContextNb, 0u);
  EXPECT_NE(TXT::CreateDialogContext(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(TXT::mu_DialogContextNb, 1u);
  other->Destroy(1, 0);
}

TEST_F(Dialogues, HistoryRecordsOfAbsentItems) {
  TXT::HistorySetItemFlag(5, 0x40);
  EXPECT_EQ(TXT::HistoryGetItemTime(5), 0.0f);
  EXPECT_EQ(TXT::HistoryGetItemFlag(5), 0x40u);
  EXPECT_EQ(TXT::HistoryGetItemLast(5), 255u);
  TXT::HistoryResetItem(6);  // absent stays absent
  EXPECT_EQ(TXT::HistoryGetItemFlag(6), TXT_kHistoryNoFlag);
  EXPECT_EQ(TXT::mo_History.u32_GetCount(), 1u);
  TXT::HistoryAddItem(5, 3.0f, 7, 2);
  TXT::HistoryResetItem(5);
  EXPECT_EQ(TXT::HistoryGetItemTime(5), 0.0f);
  EXPECT_EQ(TXT::HistoryGetItemFlag(5), TXT_kHistoryNoFlag);
  EXPECT_EQ(TXT::HistoryGetItemLast(5), 255u);
}

// Positions past 64 keep no masked state (and the load says so once); the
// sequential mode stores the position itself and reaches them.
TEST_F(Dialogues, LinksPast64WarnAndStaySequential) {
  std::vector<uint32_t> links;
  std::vector<txttool::DialogItemValues> items;
  for (u32 i = 0; i < 70; ++i) {
    links.push_back(100 + i);
    items.push_back(Item(100 + i));
  }
  items.insert(items.begin(), Item(10, TXT_kItemEnabled | TXT_kLinkSequential | TXT_kItemKeepParent, links));
  TXT* txt = Load(items);
  ASSERT_NE(txt, nullptr);
  EXPECT_TRUE(Reported({"WAR0005", Hex(kDescA), "1 items"}));
  Context* context = TXT::CreateDialogContext(txt, nullptr, 0);
  ASSERT_EQ(Validate(txt, context, 10), 1u);
  TXT::HistoryAddItem(10, 0.0f, 65, 65);
  EXPECT_EQ(Offered(txt, context), (std::vector<u32>{166}));
  ASSERT_EQ(Validate(txt, context, 166), 1u);
  EXPECT_EQ(TXT::HistoryGetItemFlag(10), 66u);
  EXPECT_EQ(Offered(txt, context), (std::vector<u32>{167}));
}

}  // namespace
}  // namespace dialogues
}  // namespace txttest
