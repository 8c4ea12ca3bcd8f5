// The dialogue tests' fixture: the text fixture with the module open, a
// fake of the scripts (script flags in a set, a condition trigger answering
// what the test says, action triggers counted), a seeded generator, and a
// modifier loaded over one or two descriptors written with the writers.
#pragma once

#include <set>
#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "platform/sys/random.h"
#include "txt_test_support.h"

namespace txttest {
namespace dialogues {

using Context = TXT::DIAL_Context;

inline constexpr u32 kTxt = 0x0C00D101;
inline constexpr u32 kDescA = 0x0C00C101, kDescB = 0x0C00C102;
inline constexpr u32 kGroup = 0x0C00A101;
inline constexpr u32 kAny = 0xFFFFFFFF;

inline std::set<u32>& Flags() {
  static std::set<u32> flags;
  return flags;
}
inline u32 gu32_ConditionAnswer = 1;
inline u32 gu32_Actions = 0;
inline u32 FakeResolve(void*) { return 1; }
inline u32 FakeCall(void* trigger) {
  // The action triggers of the fixtures name procedure "act".
  if (static_cast<const char*>(trigger)[4] == 'a') return ++gu32_Actions;
  return gu32_ConditionAnswer;
}
inline u32 FakeTest(u32 flag) { return Flags().count(flag) != 0 ? 1 : 0; }
inline void FakeSet(u32 flag) { Flags().insert(flag); }
inline void FakeReset(u32 flag) { Flags().erase(flag); }

// An item whose first text is {kGroup, id}, enabled by default unless said.
inline txttool::DialogItemValues Item(u32 id, u32 flags = TXT_kItemEnabled, std::vector<uint32_t> links = {},
                               float delay = 0.0f) {
  txttool::DialogItemValues item;
  item.id = id;
  item.flags = flags;
  item.links = std::move(links);
  item.delay = delay;
  item.texts[0][0] = kGroup;
  item.texts[0][1] = id;
  item.presence = 0;
  return item;
}

class Dialogues : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    TXT::OpenModule();
    mt_SavedScript = TXT::mst_ScriptOps;
    TXT::mst_ScriptOps = {&FakeResolve, &FakeCall, &FakeTest, &FakeSet, &FakeReset, nullptr};
    Flags().clear();
    gu32_ConditionAnswer = 1;
    gu32_Actions = 0;
    sys::SeedRand(7);
  }
  void TearDown() override {
    for (TXT* txt : mapo_Loaded) txt->Destroy(1, 0);
    TXT::CloseModule();
    TXT::mst_ScriptOps = mt_SavedScript;
    TextTest::TearDown();
  }

  // A modifier over descriptors kDescA (and kDescB), after-loaded.
  TXT* Load(const std::vector<txttool::DialogItemValues>& a, const std::vector<txttool::DialogItemValues>& b = {},
            uint32_t version = 8) {
    txttool::DialogueValues da;
    da.version = version;
    da.items = a;
    std::vector<bfw::Entry> entries = {Dialogue(kDescA, da)};
    std::vector<uint32_t> keys = {kDescA};
    if (!b.empty()) {
      txttool::DialogueValues db;
      db.items = b;
      entries.push_back(Dialogue(kDescB, db));
      keys.push_back(kDescB);
    }
    return LoadEntries(std::move(entries), keys);
  }
  // A modifier over the descriptors of the entries, after-loaded.
  TXT* LoadEntries(std::vector<bfw::Entry> entries, const std::vector<uint32_t>& keys) {
    entries.push_back(Record(kTxt, Modifier({}, keys)));
    Open(entries);
    TXT* txt = LoadTest::Load<TXT>(kTxt, &TXT::p_Callback_LoadTXT);
    EXPECT_NE(txt, nullptr);
    if (txt == nullptr) return nullptr;
    txt->AfterLoading();
    mapo_Loaded.push_back(txt);
    return txt;
  }

  static std::vector<u32> Offered(const TXT* txt, const Context* context, u32 category = kAny, u32 max = 8) {
    u32 ids[8] = {};
    const u32 n = txt->GetValidableDialogList(context, category, ids, max);
    return std::vector<u32>(ids, ids + n);
  }
  static u32 Validate(const TXT* txt, Context* context, u32 id, u32 key = kDescA) {
    const TXT_tt_DialogId_ ref{id, key};
    return txt->ValidateDialog(context, &ref);
  }
  static u32 Valid(const TXT* txt, const Context* context, u32 id) {
    return txt->bItemIsValidable(context, txt->ItemGetPointer(id), 1);
  }
  static void Frame(f32 dt) {
    TIM_gf_DT = dt;
    TXT::OneFrame();
  }

  std::vector<TXT*> mapo_Loaded;
  TXT_tt_ScriptOps mt_SavedScript{};
};

}  // namespace dialogues
}  // namespace txttest
