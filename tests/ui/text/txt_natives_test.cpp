// The text and dialogue natives, run through the rows TXT::RegisterScript
// enters, as script nodes run them: the inline reference constants, the
// reference helpers, missing texts, a dialogue driven through contexts, the
// descriptor walks and the refusals of unknown or modifier-less contexts.

#include <cstring>
#include <string>

#include "base/memory/mem_owned.h"
#include "platform/sys/address32.h"
#include "script/native_call.h"
#include "script/scr_exec.h"
#include "script/scr_module.h"
#include "script/scr_nodes.h"
#include "script/scr_stack.h"
#include "txt_dialog_support.h"
#include "world/demo_texts.h"

// References compare word by word (found by argument lookup: global).
static bool operator==(const TXT_tt_TextEval_& a, const TXT_tt_TextEval_& b) {
  return a.u32_Id == b.u32_Id && a.h_GroupKey == b.h_GroupKey;
}
static bool operator==(const TXT_tt_DialogId_& a, const TXT_tt_DialogId_& b) {
  return a.u32_Id == b.u32_Id && a.h_DescriptorKey == b.h_DescriptorKey;
}

namespace txttest {
namespace dialogues {
namespace {

using scripttest::At;
using scripttest::NativeCall;

constexpr u32 Key(u32 number) { return SCR_u32_Key(number, TXT::kEngineType); }

class Natives : public Dialogues {
 protected:
  void SetUp() override {
    Dialogues::SetUp();
    ASSERT_EQ(SCR_b_Init(), 1u);
    SCR_SetDefaultReceivers(nullptr, nullptr);
    SCR_BeginRegistration();
    // The rows come through the type's registration, as at engine creation.
    TXT::mst_ScriptOps.pfn_RegisterScript = mt_SavedScript.pfn_RegisterScript;
    ASSERT_NE(TXT::mst_ScriptOps.pfn_RegisterScript, nullptr);
    TXT prototype;
    prototype.RegisterScript();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  void TearDown() override {
    SCR_Destroy();
    Dialogues::TearDown();
  }
  // A native on a text modifier: the receiver is the current modifier.
  template <class R, class... Ops>
  static R On(TXT* txt, u32 number, const Ops&... operands) {
    SCR_gst_Context.po_CurModifier = txt;
    return NativeCall<R>(Key(number), operands...);
  }
};

TEST_F(Natives, TheConstantNodePushesItsInlineReference) {
  MEM_Owned<u32> stream = MEM_Owned<u32>::Alloc(4);
  ASSERT_TRUE(stream);
  stream[0] = SCR_u32_GetRankID(Key(1));
  stream[1] = 7;
  stream[2] = 0x1234;
  stream[3] = 0;
  const u32 values = SCR_gu32_NumGlobalStack_Val;
  EXPECT_EQ(SCR_pu32_Execute(stream.Get()), stream.Get() + 3);  // the next node, three words on
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, values + 8);
  ASSERT_EQ(SCR_TopRef(), reinterpret_cast<u8*>(stream.Get() + 1));
  const TXT_tt_TextEval_ constant = *reinterpret_cast<const TXT_tt_TextEval_*>(SCR_TopRef());
  EXPECT_EQ(constant, (TXT_tt_TextEval_{7, 0x1234}));
  EXPECT_EQ(SCR_pst_RowOf(Key(1))->u32_Info, 16u);
  EXPECT_EQ(SCR_pst_RowOf(Key(101))->u32_Info, 0u);
  SCR_ResetOperands();

  const auto built = NativeCall<TXT_tt_TextEval_>(Key(101), u32{0x1234}, u32{7});
  EXPECT_EQ(built, constant);
  EXPECT_EQ(NativeCall<i32>(Key(102), built), 0);
  EXPECT_EQ(NativeCall<i32>(Key(102), NativeCall<TXT_tt_TextEval_>(Key(101), u32{0}, u32{7})), 1);
  // The shared pairs read and clear the same words of either kind.
  for (u32 keyNative : {118u, 122u}) EXPECT_EQ(NativeCall<i32>(Key(keyNative), built), 0x1234);
  for (u32 idNative : {119u, 121u}) EXPECT_EQ(NativeCall<i32>(Key(idNative), built), 7);
  EXPECT_EQ(SCR_pst_RowOf(Key(117))->pfn_Handler, SCR_pst_RowOf(Key(206))->pfn_Handler);
  TXT_tt_DialogId_ variable = NativeCall<TXT_tt_DialogId_>(Key(112), u32{kDescA}, u32{3});
  EXPECT_EQ(variable, (TXT_tt_DialogId_{3, kDescA}));
  NativeCall(Key(206), At{&variable, 8});
  EXPECT_EQ(variable, (TXT_tt_DialogId_{3, 0}));
  EXPECT_EQ(NativeCall<i32>(Key(113), variable), 1);
}

TEST_F(Natives, AMissingTextReadsAsInvalidText) {
  const TXT_tt_TextEval_ missing{1, 0x0C00FFFF};
  const u32 address = NativeCall<u32>(Key(123), missing);
  const auto* text = sys::FromU32<const char16_t>(address);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"INVALID TEXT");
  EXPECT_EQ(text, TXT::spwz_InvalidText());
  EXPECT_EQ(NativeCall<i32>(Key(109), missing), 0);
  // Count 1: four bytes, three characters and the terminator.
  u32 words[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  NativeCall(Key(160), At{words, 4}, missing, i32{1});
  EXPECT_EQ(std::memcmp(words, "INV", 4), 0);
  EXPECT_EQ(words[1], 0xFFFFFFFFu);
  words[0] = 0xFFFFFFFF;
  NativeCall(Key(160), At{words, 4}, missing, i32{0});
  EXPECT_EQ(words[0], 0xFFFFFFFFu);
  EXPECT_EQ(NativeCall<i32>(Key(202), missing), 0);
  EXPECT_EQ(NativeCall<u32>(Key(200), missing), 0u);
  EXPECT_EQ(NativeCall<f32>(Key(207), missing), 0.0f);
}

TEST_F(Natives, AScriptDrivesADialogueThroughItsContext) {
  txttool::DialogItemValues greeting = Item(10, TXT_kItemEnabled | TXT_kLinkSequential, {11, 12});
  greeting.texts[1][0] = kGroup;
  greeting.texts[1][1] = 40;
  greeting.category = 2;
  greeting.user0 = 0xBEEF;
  txttool::DialogItemValues entry = Item(13, TXT_kItemReference);
  entry.referencedId = 10;
  TXT* txt = Load({greeting, Item(11), Item(12), entry});
  ASSERT_NE(txt, nullptr);
  const u32 context = NativeCall<u32>(Key(107), sys::ToU32(txt));
  ASSERT_NE(TXT::po_FindDialogContext(context), nullptr);
  TXT_tt_DialogId_ offered[4] = {};
  ASSERT_EQ(NativeCall<i32>(Key(150), context, i32{-1}, At{offered, 4}, i32{4}), 3);
  EXPECT_EQ(offered[0], (TXT_tt_DialogId_{10, kDescA}));
  NativeCall(Key(151), context, At{&offered[0], 4});
  ASSERT_EQ(NativeCall<i32>(Key(150), context, i32{-1}, At{offered, 4}, i32{4}), 1);
  EXPECT_EQ(offered[0], (TXT_tt_DialogId_{11, kDescA}));

  // The texts of an item, at most four whatever the count asked.
  TXT_tt_TextEval_ texts[6];
  std::memset(texts, 0xAB, sizeof texts);
  TXT_tt_DialogId_ greetingRef{10, kDescA};
  EXPECT_EQ((On<i32>(txt, 111, At{&greetingRef, 4}, At{texts, 4}, i32{9})), 2);
  EXPECT_EQ(texts[1], (TXT_tt_TextEval_{40, kGroup}));
  EXPECT_EQ(texts[3], (TXT_tt_TextEval_{0, 0}));
  EXPECT_EQ(texts[4].u32_Id, 0xABABABABu);  // untouched past four

  // The entry item answers for its referenced item.
  EXPECT_EQ((On<i32>(txt, 114, TXT_tt_DialogId_{13, kDescA})), 2);
  EXPECT_EQ((On<i32>(txt, 115, TXT_tt_DialogId_{13, kDescA})), 0xBEEF);
  EXPECT_EQ((On<i32>(txt, 114, TXT_tt_DialogId_{99, kDescA})), -1);

  NativeCall(Key(108), context);
  EXPECT_EQ(TXT::po_FindDialogContext(context), nullptr);
}

TEST_F(Natives, DescriptorWalksAndVariantCounts) {
  txttool::DialogItemValues listed = Item(20);
  listed.variants = {21, 22};
  txttool::DialogItemValues container = Item(23, TXT_kItemContainer);
  container.variants = {21, 22};
  txttool::DialogItemValues entry = Item(24, TXT_kItemReference);
  entry.referencedId = 21;
  TXT* txt = Load({listed, Item(21), entry, Item(22), container});
  ASSERT_NE(txt, nullptr);
  EXPECT_EQ((On<i32>(txt, 157, TXT_tt_DialogId_{20, kDescA})), -1);  // variants listed, not a container
  EXPECT_EQ((On<i32>(txt, 157, TXT_tt_DialogId_{23, kDescA})), 2);
  EXPECT_EQ((On<i32>(txt, 157, TXT_tt_DialogId_{99, kDescA})), -1);
  EXPECT_EQ((On<i32>(txt, 155)), 1);
  EXPECT_EQ((On<TXT_tt_DialogId_>(txt, 153, i32{0})), (TXT_tt_DialogId_{20, kDescA}));
  EXPECT_EQ((On<TXT_tt_DialogId_>(txt, 153, i32{1})), (TXT_tt_DialogId_{0, 0}));
  struct Case {
    i32 row, column;
    TXT_tt_DialogId_ expected;
  };
  // Level-0 items: 20, 21, 22, 23 (24 is an entry item).
  for (const Case& c : {Case{1, -1, {21, kDescA}}, Case{1, 0, {24, kDescA}}, Case{1, 1, {22, kDescA}},
                        Case{3, 0, {0, kDescA}}, Case{-1, -1, {0, 0}}, Case{4, -1, {0, 0}}})
    EXPECT_EQ((On<TXT_tt_DialogId_>(txt, 154, i32{0}, c.row, c.column)), c.expected) << c.row << "," << c.column;
  TXT_tt_DialogId_ ref{20, kDescA};
  EXPECT_EQ(NativeCall<i32>(Key(156), At{&ref, 4}), 4);
  EXPECT_EQ((On<i32>(txt, 130)), 0);
  EXPECT_EQ((On<i32>(txt, 131, i32{0})), 0);
}

// The default context has no modifier, and a handle that names no live
// context (made up, or gone with a re-initialisation) does nothing.
TEST_F(Natives, ContextsWithoutModifierOrUnknownDoNothing) {
  TXT* txt = Load({Item(1), Item(2)});
  ASSERT_NE(txt, nullptr);
  const u32 byDefault = sys::ToU32(TXT::CreateDialogContext(nullptr, nullptr, 0));
  const u32 live = NativeCall<u32>(Key(107), sys::ToU32(txt));
  TXT_tt_DialogId_ offered[2] = {};
  TXT_tt_DialogId_ one{1, kDescA};
  for (u32 handle : {byDefault, live + 8, 0u}) {
    EXPECT_EQ(NativeCall<i32>(Key(150), handle, i32{-1}, At{offered, 4}, i32{2}), 0) << handle;
    NativeCall(Key(151), handle, At{&one, 4});
    NativeCall(Key(120), handle, At{&one, 4});
    NativeCall(Key(108), handle);
  }
  EXPECT_EQ(TXT::HistoryGetItemFlag(1), TXT_kHistoryNoFlag);  // nothing validated
  EXPECT_EQ(NativeCall<TXT_tt_DialogId_>(Key(152), At{&one, 4}), (TXT_tt_DialogId_{0, 0}));
  EXPECT_EQ(TXT::mu_DialogContextNb, 2u);
  txt->Reinit();
  EXPECT_EQ(NativeCall<i32>(Key(150), live, i32{-1}, At{offered, 4}, i32{2}), 0);
  // A modifier argument of another type makes no context.
  EXPECT_EQ(NativeCall<u32>(Key(107), u32{0}), 0u);
}

// The demo's texts and dialogue, taken as the demo's script takes them: a
// context over the world's text modifier, then four turns of the first
// offer validated and its first text read; in French and in English.
class DemoTalk : public Natives, public ::testing::WithParamInterface<u32> {};

TEST_P(DemoTalk, GreetingThenTheAnswersInTurnInTheRunsLanguage) {
  bfw::Writer writer;
  std::string error;
  std::vector<bfw::Ref> modifiers;
  ASSERT_TRUE(wtool::AddDemoTexts(writer, &error, &modifiers)) << error;
  ASSERT_EQ(modifiers.size(), 1u);
  EXPECT_EQ(modifiers[0].kind, TXT::kEngineType);
  const std::string path = m_Folder.File("texts.bf");
  bigtest::WriteOrFail(writer, path);
  m_Big = std::make_unique<bigtest::OpenBig>(path);
  ASSERT_TRUE(m_Big->Opened());
  TXT* txt = LoadTest::Load<TXT>(wtool::kDemoTexts, &TXT::p_Callback_LoadTXT);
  ASSERT_NE(txt, nullptr);
  mapo_Loaded.push_back(txt);
  txt->AfterLoading();
  // The texts step of the run's language.
  const u32 lang = GetParam();
  ASSERT_EQ(txt->TXT_LoadLangData(lang), 1u);
  LOA_Resolve(Big(), 0);
  txt->TXT_LoadLangData2(lang);
  txt->TXT_AfterLoadingLangData();

  const u32 context = NativeCall<u32>(Key(107), sys::ToU32(txt));
  std::vector<u32> trace;
  std::vector<i32> counts;
  std::vector<std::u16string> shown;
  for (u32 turn = 0; turn < 4; ++turn) {
    TXT_tt_DialogId_ refs[4] = {};
    counts.push_back(NativeCall<i32>(Key(150), context, i32{-1}, At{refs, 4}, i32{4}));
    ASSERT_GE(counts.back(), 1) << turn;
    trace.push_back(refs[0].u32_Id);
    NativeCall(Key(151), context, At{&refs[0], 4});
    TXT_tt_TextEval_ texts[4];
    ASSERT_EQ((On<i32>(txt, 111, At{&refs[0], 4}, At{texts, 4}, i32{4})), 1);
    shown.emplace_back(sys::FromU32<const char16_t>(NativeCall<u32>(Key(123), texts[0])));
  }
  // The top level offers all three items; then the greeting stays current
  // and offers its answers one at a time.
  EXPECT_EQ(counts, (std::vector<i32>{3, 1, 1, 1}));
  EXPECT_EQ(trace, (std::vector<u32>{wtool::kDemoGreeting, wtool::kDemoAnswers[0], wtool::kDemoAnswers[1],
                                     wtool::kDemoAnswers[0]}));
  const char16_t* const* lines = lang == 0 ? wtool::kDemoLinesFr : wtool::kDemoLinesEn;
  EXPECT_EQ(shown, (std::vector<std::u16string>{lines[0], lines[1], lines[2], lines[1]}));
}
INSTANTIATE_TEST_SUITE_P(FrenchAndEnglish, DemoTalk, ::testing::Values(0u, 1u));

}  // namespace
}  // namespace dialogues
}  // namespace txttest
