// A fixture world whose object carries a text modifier (two groups with
// French and English lists of versions 3 and 4, a dialogue descriptor of
// version 8 with a group of its own) loads through a load list; the texts
// step loads the next language; a later language change reaches only the
// groups loaded after it; destroying the world gives every reference back.

#include <string>
#include <tuple>
#include <vector>

#include "base/loader/loa_stream.h"
#include "engine/core/vid_engine.h"
#include "streams/stream_builder.h"
#include "platform/sys/address32.h"
#include "txt_test_support.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace txttest {
namespace {

using txttool::kNone;

constexpr u32 kList = 0x0D000001;
constexpr u32 kWorld = 0x0A000001;
constexpr u32 kObject = 0x0B000001;
constexpr u32 kTxt = 0x0C00D001;
constexpr u32 kTxtLater = 0x0C00D002;
constexpr u32 kGroupA = 0x0C00A001, kGroupB = 0x0C00A002, kGroupC = 0x0C00A003, kGroupD = 0x0C00A004;
constexpr u32 kDialogue = 0x0C00C001;
constexpr u32 kSound = 0x0C00E001;
constexpr u32 kFr = 0, kEn = 1;
// The text lists: key base + group number * 0x10 + language.
constexpr u32 ListKey(u32 group, u32 language) { return 0x0C00B000 + group * 0x10 + language; }

// A group of one line (id 1, spoken by the object) and the lists' entries:
// "<word> <group>" per language, version 3 for French, 4 for English, and
// the English line with a voice.
std::vector<bfw::Entry> GroupEntries(u32 key, u32 number, const std::u16string& fr, const std::u16string& en) {
  txttool::TextGroupValues group;
  group.records.resize(1);
  group.records[0].id = 1;
  group.records[0].owner = kObject;
  group.records[0].priority = 2;
  // An unused entry of the English list comes first: it is passed over.
  group.languages = {{ListKey(number, 9), txttool::kLangUnused, kEn},
                     {ListKey(number, kFr), 0, kFr},
                     {ListKey(number, kEn), 0, kEn}};
  std::vector<bfw::Entry> entries = {TextTest::Group(key, group)};
  for (u32 language : {kFr, kEn}) {
    txttool::TextListValues list;
    list.version = language == kFr ? 3 : 4;
    const u32 offset = txttool::TextListWriter::AddText(list, language == kFr ? fr : en);
    list.lines = {Line(1, offset, language == kEn ? kSound : kNone)};
    entries.push_back(TextTest::List(ListKey(number, language), list));
  }
  return entries;
}

class TextWorld : public TextTest {
 protected:
  void TearDown() override {
    mpo_Engine->DestroyWorld();
    TextTest::TearDown();
  }

  void OpenProject(std::vector<bfw::Entry> entries = {}) {
    for (auto [key, number, fr, en] : {std::tuple{kGroupA, 1u, u"bonjour", u"hello"},
                                       std::tuple{kGroupB, 2u, u"oui", u"yes"},
                                       std::tuple{kGroupC, 3u, u"non", u"no"},
                                       std::tuple{kGroupD, 4u, u"salut", u"hi"}})
      for (bfw::Entry& e : GroupEntries(key, number, fr, en)) entries.push_back(std::move(e));
    txttool::DialogueValues dialogue;
    txttool::DialogItemValues item;
    item.id = 1;
    item.texts[0][0] = kGroupC;
    item.texts[0][1] = 1;
    item.presence = 0;
    dialogue.items = {item};
    dialogue.groups = {kGroupC};
    entries.push_back(Dialogue(kDialogue, dialogue));
    entries.push_back(Record(kTxt, Modifier({kGroupA, kGroupB}, {kDialogue})));
    entries.push_back(Record(kTxtLater, Modifier({kGroupA, kGroupD})));
    wtool::ObjectValues object;
    object.modifierCount = 1;
    entries.push_back(wtool::MakeEntry("o.gao", kObject, Object(object), {{kTxt, 0, TXT::kEngineType}}));
    rec::Writer world;
    wtool::WriteWorld(world, wtool::WorldValues{});
    entries.push_back(wtool::MakeEntry("w.wow", kWorld, world.take(), {{kObject, 0, 0}}));
    entries.push_back(wtool::MakeEntry("l.wol", kList, {}, {{kWorld, 0, 0}}));
    bfw::Writer writer;
    for (const bfw::Entry& e : entries) ASSERT_TRUE(writer.Add(e));
    const std::string path = m_Folder.File("texts.bf");
    bigtest::WriteOrFail(writer, path);
    ViD_gpo_Project->Destroy();
    ASSERT_TRUE(ViD_gpo_Project->b_Open(path.c_str(), 0, 0));
  }

  static std::u16string Text(u32 groupKey, u32 id = 1) {
    const char16_t* text = TXT::pwz_EvalToWString({id, groupKey});
    return text != nullptr ? std::u16string(text) : u"(null)";
  }
};

TEST_F(TextWorld, TheTextsStepLoadsTheNextLanguageOnceForEachGroup) {
  OpenProject();
  TXT::SetCurrentLang("EN");
  TXT::mu32_CurrentLang = kFr;
  ASSERT_EQ(mpo_Engine->b_LoadList(kList, 0, 0, 0, nullptr, 0), 1u);
  EXPECT_EQ(TXT::mu32_CurrentLang, kEn);
  auto* object = static_cast<OBJ*>(LOA_pt_KeySearchRealAddress(kObject, 0));
  ASSERT_NE(object, nullptr);
  WOR* world = object->mpo_World;
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->u32_TXTGetCount(), 0u);  // emptied by the texts step
  EXPECT_EQ(Text(kGroupA), u"hello");
  EXPECT_EQ(Text(kGroupB), u"yes");
  EXPECT_EQ(Text(kGroupC), u"no");  // the descriptor's own group
  EXPECT_EQ(Text(kGroupA, 2), u"(null)");
  EXPECT_EQ(Text(0), u"(null)");
  const TXT_tt_TextID_* line = TXT::pt_IDToTextID(1, static_cast<TXT_tt_TextLang_*>(LOA_pt_KeySearchRealAddress(kGroupA, 0)));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->h_OwnerKey, kObject);
  // One voice per English list, loaded once (shared) and filled once per
  // group that uses it.
  EXPECT_EQ(Sounds().u32_Loads, 1u);
  EXPECT_EQ(Sounds().u32_DataLoads, 3u);
  for (u32 key : {kGroupA, kGroupB, kGroupC}) {
    const auto* group = static_cast<const TXT_tt_TextLang_*>(LOA_pt_KeySearchRealAddress(key, 0));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->u32_LangCount, 0u);  // the language tables are gone
    EXPECT_FALSE(group->pst_LangTable);
  }
  EXPECT_EQ(LOA_pt_KeySearchRealAddress(ListKey(1, kFr), 0), nullptr);

  // A later language change reaches only the groups loaded after it.
  TXT::SetCurrentLang("fr");
  TXT* later = nullptr;
  LOA_MakeFileRef(kTxtLater, &later, &TXT::p_Callback_LoadTXT, sys::ToU32(object), 0);
  LOA_Resolve(ViD_gpo_Project, 0);
  ASSERT_NE(later, nullptr);
  later->AfterLoading();
  EXPECT_EQ(world->u32_TXTGetCount(), 1u);
  ViD::LoadTexts(&world, 1, 0);
  EXPECT_EQ(TXT::mu32_CurrentLang, kFr);
  EXPECT_EQ(Text(kGroupA), u"hello");
  EXPECT_EQ(Text(kGroupD), u"salut");
  EXPECT_EQ(LOA_u32_KeyRefCount(kGroupA, 0), 2u);

  // Every reference goes back with the modifiers.
  later->Destroy(1, 0);
  EXPECT_EQ(LOA_pt_KeySearchRealAddress(kGroupD, 0), nullptr);
  mpo_Engine->DestroyWorld();
  for (u32 key : {kTxt, kGroupA, kGroupB, kGroupC, kDialogue, ListKey(1, kEn), ListKey(2, kEn), ListKey(3, kEn),
                  ListKey(4, kFr), kSound})
    EXPECT_EQ(LOA_pt_KeySearchRealAddress(key, 0), nullptr) << std::hex << key;
  EXPECT_EQ(Sounds().u32_Releases, Sounds().u32_Loads);
}

TEST_F(TextWorld, ADuplicateHoldsItsOwnReferencesOnTheSharedGroups) {
  OpenProject();
  ASSERT_EQ(mpo_Engine->b_LoadList(kList, 0, 0, 0, nullptr, 0), 1u);
  auto* object = static_cast<OBJ*>(LOA_pt_KeySearchRealAddress(kObject, 0));
  ASSERT_NE(object, nullptr);
  TXT* txt = static_cast<TXT*>(object->po_ModifierGetAt(0));
  ASSERT_NE(txt, nullptr);
  const u32 before = LOA_u32_KeyRefCount(kGroupA, 0);
  auto* copy = static_cast<TXT*>(txt->po_Duplicate(object, 0, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mu32_GroupCount, 2u);
  EXPECT_EQ(copy->mapt_Groups[0], txt->mapt_Groups[0]);
  EXPECT_EQ(LOA_u32_KeyRefCount(kGroupA, 0), before + 1);
  EXPECT_EQ(LOA_u32_KeyRefCount(kDialogue, 0), 2u);
  copy->Destroy(1, 0);
  EXPECT_EQ(LOA_u32_KeyRefCount(kGroupA, 0), before);
  EXPECT_NE(LOA_pt_KeySearchRealAddress(kGroupA, 0), nullptr);  // still the original's
}

// With load streams, the world's texts stream gives the language table and
// the text entries of the language come from a stream of their own: a byte
// count, then the records the resolution reads.
TEST_F(TextWorld, WithLoadStreamsTheTextListsComeFromTheLanguagesStream) {
  constexpr u32 kVariant = 3;
  constexpr u32 kTextStream = 0x0C00F001;
  lsb::StreamWriter records(kVariant);
  for (auto [number, text] : {std::pair{1u, u"hello (s)"}, std::pair{2u, u"yes (s)"}, std::pair{3u, u"no (s)"}}) {
    txttool::TextListValues list;
    list.lines = {Line(1, txttool::TextListWriter::AddText(list, text), kSound)};
    const std::vector<uint8_t> fields = txttool::TextListWriter::Bytes(list, kVariant);
    rec::Writer body(kVariant);
    body.U32(static_cast<uint32_t>(fields.size())).Bytes(fields);
    records.Reference(ListKey(number, kEn), body.take());
  }
  // A record for each reference resolved: the voice's first (its body
  // unread by the fake library), then its two repeats.
  records.Reference(kSound, {1, 2, 3, 4}).Reference(kSound, {}).Reference(kSound, {});
  records.Fields().U32(0xDEADBEEF);  // counted, left unread by the resolution: skipped
  rec::Writer stream(kVariant);
  stream.U32(static_cast<uint32_t>(records.bytes().size())).Bytes(records.bytes());
  rec::Writer table(kVariant);
  table.U32(3).Ref(0, 0, kEn).Ref(kTextStream, 0, kEn).Ref(0x0C00F002, 0, kFr);
  OpenProject({lsb::StreamEntry(kTextStream, kVariant, LOA_kStreamTextEntry, stream.take(), false),
               lsb::StreamEntry(kWorld, kVariant, LOA_kStreamTexts, table.take(), false)});
  TXT::SetCurrentLang(kEn);
  LOA_gu32_StreamVariant = kVariant;
  const u32 loaded = mpo_Engine->b_LoadList(kList, 0, 0, 0, nullptr, 0);
  LOA_gu32_StreamVariant = 0;
  ASSERT_EQ(loaded, 1u);
  EXPECT_EQ(Text(kGroupA), u"hello (s)");
  EXPECT_EQ(Text(kGroupB), u"yes (s)");
  EXPECT_EQ(Text(kGroupC), u"no (s)");
  EXPECT_EQ(Sounds().u32_DataLoads, 3u);
}

}  // namespace
}  // namespace txttest
