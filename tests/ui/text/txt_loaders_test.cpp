// The four text loaders: every version gate, what each builds, and the
// refusal of entries cut short or inconsistent.

#include <cstring>

#include "base/loader/loa_readers.h"
#include "txt_test_support.h"

namespace txttest {
namespace {

using txttool::DialogItemValues;
using txttool::DialogueValues;
using txttool::kNone;
using txttool::TextGroupValues;
using txttool::TextListValues;
using txttool::TxtRecordValues;

// Key of the entry under test unless a test writes its own. The refusal tests look for its hex
// form in the reports, and a companion group placed beside it takes kKey + 1.
constexpr u32 kKey = 0x0C00A001;

// The wrappers pass a value struct through the matching writer and loader, so a test sets fields
// by name and checks what the loader makes of them.
class TextLoaders : public TextTest {
 protected:
  // Opens a bigfile holding this entry alone and loads it by the entry's own key. T has to be the
  // type the callback builds, and the caller destroys the result with the matching TXT call.
  template <class T>
  T* LoadOne(const bfw::Entry& entry, LOA_tdpfn_LoadCallback callback, u32 param = 0) {
    Open({entry});
    return Load<T>(entry.key, callback, param);
  }
  TXT_tt_TextLang_* LoadGroup(const TextGroupValues& v) {
    return LoadOne<TXT_tt_TextLang_>(Group(kKey, v), &TXT::p_Callback_LoadTxg);
  }
  TXT_tt_Text_* LoadList(const TextListValues& v) {
    return LoadOne<TXT_tt_Text_>(List(kKey, v), &TXT::p_Callback_LoadTxl);
  }
  TXT_tt_DialogDescriptor_* LoadDialogue(const DialogueValues& v) {
    return LoadOne<TXT_tt_DialogDescriptor_>(Dialogue(kKey, v), &TXT::p_Callback_LoadTxd);
  }
};

// The two records fill different fields. The first leaves its priority unset, to be read as 0 or 3
// depending on the version; the second sets 7, and is found intact only if the reader leaves the
// first record at the right byte.
TextGroupValues TwoRecords(u32 version) {
  TextGroupValues v;
  v.version = version;
  v.word0 = 0x1234;
  v.word1 = 0x5678;
  v.records.resize(2);
  v.records[0].id = 10;
  v.records[0].owner = 0x6001;
  v.records[0].target = 0x6002;
  v.records[0].facial = 4;
  v.records[0].anim = 5;
  v.records[0].spare = 6;
  v.records[1].id = 11;
  v.records[1].owner = 0x6003;
  v.records[1].priority = 7;
  // Every one of the twenty strings of the first record holds something.
  for (u32 s = 0; s < 20; ++s) v.records[0].strings.push_back(std::string(s + 1, static_cast<char>('a' + s)));
  // Language references, read back in this order. The second is flagged unused and must still take
  // its place in the table.
  v.languages = {{0x0C00B001, 0, 1}, {0x0C00B002, txttool::kLangUnused, 0}};
  return v;
}

// The same values are written for versions 1 to 6, so a result that differs between two rounds
// comes from a version gate and not from the input.
TEST_F(TextLoaders, GroupsOfEveryVersionReadTheirRecordsAndKeepTheirLanguageTable) {
  for (u32 version = 1; version <= 6; ++version) {
    SCOPED_TRACE(version);
    TXT_tt_TextLang_* g = LoadGroup(TwoRecords(version));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->h_Key, kKey);
    EXPECT_EQ(g->u16_Word0, 0x1234);
    EXPECT_EQ(g->u16_Word1, 0x5678);
    ASSERT_EQ(g->u32_Count, 2u);
    const TXT_tt_TextID_& a = g->pst_Texts[0];
    EXPECT_EQ(a.u32_Id, 10u);
    EXPECT_EQ(a.h_OwnerKey, 0x6001u);
    EXPECT_EQ(a.h_TargetKey, 0x6002u);
    // Priority 0 reads as 3 before version 2 only.
    EXPECT_EQ(a.u8_Priority, version < 2 ? 3 : 0);
    EXPECT_EQ(a.u8_Facial, 4);
    EXPECT_EQ(a.u8_Anim, 5);
    EXPECT_EQ(a.u8_Spare, 6);
    // The strings were skipped exactly: the second record is whole.
    EXPECT_EQ(g->pst_Texts[1].u32_Id, 11u);
    EXPECT_EQ(g->pst_Texts[1].h_OwnerKey, 0x6003u);
    EXPECT_EQ(g->pst_Texts[1].u8_Priority, 7);
    ASSERT_EQ(g->u32_LangCount, 2u);
    EXPECT_EQ(g->pst_LangTable[0].h_Key, 0x0C00B001u);
    EXPECT_EQ(g->pst_LangTable[1].u32_Flags, txttool::kLangUnused);
    // Loading a group records the keys of its language lists without fetching them: neither list
    // is in the bigfile here, and the load still succeeds.
    EXPECT_EQ(g->u32_TextLoadCount, 0u);
    EXPECT_EQ(g->pt_Text, nullptr);
    // Destroyed in the loop because the next version is loaded under the same key.
    TXT::DestroyTxg(g);
  }
}

TEST_F(TextLoaders, ListsReadDelayKindAndPoolByVersion) {
  struct Case {
    u32 version;
    f32 delay;
    u32 kind;
  };
  // The lines store delay 1.5 and kind 5 whatever the version, so the other expected values are
  // what the loader puts in for a missing field: delay 0 before version 2, kind 2 before version
  // 3.
  for (const Case c : {Case{1, 0.0f, 2}, Case{2, 1.5f, 2}, Case{3, 1.5f, 5}, Case{4, 1.5f, 5}}) {
    SCOPED_TRACE(c.version);
    TextListValues v;
    v.version = c.version;
    // Arguments are id, pool offset, sound key, delay and kind. The three lines cover the three
    // sound cases (-1, 0, a real key) and an offset of -1, which means no text.
    v.lines = {Line(7, 0, kNone, 1.5f, 5), Line(8, kNone, 0, 1.5f, 5), Line(9, 3, 0x0C00E001, 1.5f, 5)};
    // 0xE9 and 0x80 have the top bit set: widened as signed bytes they would become 0xFFE9 and
    // 0xFF80 and fail the comparison below.
    v.pool = {0x48, 0x69, 0x00, 0xE9, 0x80, 0x00};
    TXT_tt_Text_* l = LoadList(v);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->u32_Count, 3u);
    EXPECT_EQ(l->pst_Entries[0].f32_Delay, c.delay);
    EXPECT_EQ(l->pst_Entries[0].u32_SoundKind, c.kind);
    // Sound key -1: no sound, nothing loaded; 0: null; others loaded with
    // the file kind as parameter.
    EXPECT_EQ(l->pst_Entries[0].p_Sound, TXT_p_NoSound());
    EXPECT_EQ(l->pst_Entries[1].p_Sound, nullptr);
    ASSERT_NE(l->pst_Entries[2].p_Sound, nullptr);
    EXPECT_EQ(static_cast<FakeSound*>(l->pst_Entries[2].p_Sound)->u32_Key, 0x0C00E001u);
    EXPECT_EQ(static_cast<FakeSound*>(l->pst_Entries[2].p_Sound)->u32_Kind, c.kind);
    EXPECT_EQ(l->pst_Entries[1].u32_Offset, TXT_kNoText);
    // The length counts the stored characters. The terminator the loader appends is not included,
    // which is why the expected array has seven characters for a length of 6.
    ASSERT_EQ(l->u32_PoolLength, 6u);
    // Old pools widen each byte without sign.
    const char16_t expected[] = {0x48, 0x69, 0, 0xE9, 0x80, 0, 0};
    EXPECT_EQ(std::memcmp(l->pwc_Pool.Get(), expected, sizeof expected), 0);
    // Taken just before the destroy so that the difference belongs to this list. Of the three
    // lines just one holds a real sound, hence one release.
    const u32 releases = Sounds().u32_Releases;
    TXT::DestroyTxl(l);
    EXPECT_EQ(Sounds().u32_Releases, releases + 1);  // the marker is never released
  }
}

TEST_F(TextLoaders, PoolOffsetsOutsideThePoolAreLinesWithoutText) {
  TextListValues v;
  // Offset 2 is the last character of a three-character pool. Offset 3 equals the length, so it
  // would land on the added terminator, and the loader turns it into no text.
  v.lines = {Line(1, 2), Line(2, 3)};
  v.pool = {'a', 0, 'b'};  // no terminator stored: the loader adds one
  TXT_tt_Text_* l = LoadList(v);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->pst_Entries[0].u32_Offset, 2u);
  EXPECT_EQ(l->pst_Entries[1].u32_Offset, TXT_kNoText);
  EXPECT_EQ(l->pwc_Pool[3], 0);
  TXT::DestroyTxl(l);
}

// The ids 101 to 107 are all different and the lists differ in length, so a list read from the
// wrong place or with the wrong count gives a wrong id.
DialogItemValues Item(u32 id, u32 flags) {
  DialogItemValues item;
  item.id = id;
  item.flags = flags;
  item.category = 9;
  item.enable = {101};
  item.disable = {102, 103};
  item.links = {104};
  item.variants = {105, 106};
  item.referencedId = 107;
  item.delay = 0.25f;
  // A text reference is a pair: the key of the group first, then the id of the text in it.
  item.texts[0][0] = 0x0C00A002;
  item.texts[0][1] = 55;
  item.forbidding = 3;
  item.required = 4;
  // Three flags to reset but one to set: versions up to 4 keep just the first reset flag, so 12
  // and 13 are the values expected to disappear there.
  item.resetFlags = {11, 12, 13};
  item.setFlags = {21};
  item.user0 = 31;
  item.user1 = 32;
  item.condition.procName = "cond";
  item.action.procName = "act";
  item.action.words = {1, 2, 3, 4, 5};
  return item;
}

// The procedure name of a loaded trigger block.
std::string TriggerName(const TXT_tt_DialogDescriptor_* d, u32 at) {
  // A null block stands for an item without that trigger and gives "-", so the versions without
  // triggers compare like the others instead of reading through null. The name is a terminated
  // string that starts four bytes into the block.
  const u8* block = d->p_TriggerAt(at);
  return block == nullptr ? std::string("-") : std::string(reinterpret_cast<const char*>(block + 4));
}

TEST_F(TextLoaders, DescriptorsOfEveryVersionReadTheirItems) {
  for (u32 version = 2; version <= 9; ++version) {
    SCOPED_TRACE(version);
    DialogueValues v;
    v.version = version;
    // The first item stores 0x2309: the reference flag 0x2000, the three run-time bits 0x8, 0x100
    // and 0x200, and 0x1. The loader must clear the run-time bits, which leaves 0x2001.
    v.items = {Item(1, 0x2000 | 0x8 | 0x100 | 0x200 | 0x1), Item(2, 0)};
    // Presence 2 announces an action and no condition. The field counts from version 8 on, so in
    // versions 4 to 7 this item still gets both triggers.
    v.items[1].presence = 2;
    // Null group keys keep their slots: the count stays 2 and the pointers are null.
    v.groups = {0, 0};
    TXT_tt_DialogDescriptor_* d = LoadDialogue(v);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->u32_ItemCount, 2u);
    EXPECT_EQ(d->u32_GroupCount, 2u);
    EXPECT_EQ(d->ppt_Groups[0], nullptr);
    EXPECT_EQ(d->u32_Flags & TXT_kDescriptorAfterLoading, TXT_kDescriptorAfterLoading);
    EXPECT_EQ(d->u32_Level0Count, 1u);  // the reference item is not at level 0
    const TXT_tt_DialogItem_& a = d->pst_Items[0];
    EXPECT_EQ(a.u32_Id, 1u);
    EXPECT_EQ(a.u32_Flags, 0x2001u | (version < 7 ? TXT_kItemOldVersion : 0));
    EXPECT_EQ(a.u8_Category, 9);
    EXPECT_EQ(a.f32_Delay, 0.25f);
    EXPECT_EQ(a.ast_Texts[0].h_GroupKey, 0x0C00A002u);
    EXPECT_EQ(a.ast_Texts[0].u32_Id, 55u);
    ASSERT_EQ(a.u8_DisableCount, 2);
    // An item holds a count and a start index per list, and the ids themselves live in the
    // descriptor; pu32_IdsAt turns the index into a pointer.
    EXPECT_EQ(d->pu32_IdsAt(a.u32_DisableAt)[1], 103u);
    EXPECT_EQ(d->pu32_IdsAt(a.u32_LinkAt)[0], 104u);
    // Variants and the referenced item from version 6.
    EXPECT_EQ(a.u8_VariantCount, version >= 6 ? 2 : 0);
    EXPECT_EQ(a.u32_ReferencedId, version >= 6 ? 107u : 0u);
    if (version >= 6) {
      EXPECT_EQ(d->pu32_IdsAt(a.u32_VariantAt)[1], 106u);
    }
    EXPECT_EQ(a.u32_ForbiddingFlag, 3u);
    EXPECT_EQ(a.u32_RequiredFlag, 4u);
    // One reset and one set flag before version 5, then seven -1.
    const u32 reset[8] = {11, version <= 4 ? kNone : 12, version <= 4 ? kNone : 13, kNone, kNone, kNone, kNone, kNone};
    // The set flags are the same in all versions because the item fills just the first one, which
    // the old layout can hold too.
    const u32 set[8] = {21, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    EXPECT_EQ(std::memcmp(a.au32_ResetFlags, reset, sizeof reset), 0);
    EXPECT_EQ(std::memcmp(a.au32_SetFlags, set, sizeof set), 0);
    EXPECT_EQ(a.u16_User0, version >= 5 ? 31 : 0);
    EXPECT_EQ(a.u16_User1, version >= 5 ? 32 : 0);
    // Triggers: none before 4, both from 4 to 7, the presence bits from 8.
    const TXT_tt_DialogItem_& b = d->pst_Items[1];
    EXPECT_EQ(TriggerName(d, a.u32_ConditionAt), version >= 4 ? "cond" : "-");
    EXPECT_EQ(TriggerName(d, a.u32_ActionAt), version >= 4 ? "act" : "-");
    // The second item is where the presence bits show: "-" in 2 and 3, "cond" in 4 to 7, "-" again
    // in 8 and 9.
    EXPECT_EQ(TriggerName(d, b.u32_ConditionAt), version >= 4 && version < 8 ? "cond" : "-");
    EXPECT_EQ(TriggerName(d, b.u32_ActionAt), version >= 4 ? "act" : "-");
    TXT::DestroyTxd(d);
  }
}

TEST_F(TextLoaders, AModifierRecordQueuesItsGroupsAndDescriptorsFromItsReferenceTable) {
  TextGroupValues group = TwoRecords(5);
  DialogueValues dialogue;
  dialogue.items = {Item(1, 0)};
  // The dialogue names the same group as the record, which makes the sharing of one loaded group
  // visible below.
  dialogue.groups = {0x0C00A002};
  for (u16 version : {u16{0}, u16{1}}) {
    SCOPED_TRACE(version);
    TxtRecordValues record;
    record.version = version;
    record.groups = {0x0C00A002, 0, 0x0C00A0FF};  // a null key and a missing one
    record.descriptors = {0x0C00C001};
    Open({Record(0x0C00D001, record), Group(0x0C00A002, group), Dialogue(0x0C00C001, dialogue)});
    TXT* txt = Load<TXT>(0x0C00D001, &TXT::p_Callback_LoadTXT);
    ASSERT_NE(txt, nullptr);
    EXPECT_EQ(txt->u16_GetType(), TXT::kEngineType);
    // The null and the missing key are counted as well, so a group keeps the index it had in the
    // reference table.
    ASSERT_EQ(txt->mu32_GroupCount, 3u);
    ASSERT_EQ(txt->mu32_DescriptorCount, 1u);
    ASSERT_NE(txt->mapt_Groups[0], nullptr);
    EXPECT_EQ(txt->mapt_Groups[1], nullptr);
    EXPECT_EQ(txt->mapt_Groups[2], nullptr);
    ASSERT_NE(txt->mapt_Descriptors[0], nullptr);
    // The descriptor's group is the modifier's: one group, two references.
    EXPECT_EQ(txt->mapt_Descriptors[0]->ppt_Groups[0], txt->mapt_Groups[0]);
    EXPECT_EQ(LOA_u32_GetRefCount(txt->mapt_Groups[0]), 2u);
    // Destroying the modifier has to give up both references to the group, its own and the
    // descriptor's; if one were left, the key search below would still find the group.
    txt->Destroy(1, 0);
    EXPECT_EQ(LOA_pt_KeySearchRealAddress(0x0C00A002, 0), nullptr);
    EXPECT_EQ(LOA_pt_KeySearchRealAddress(0x0C00C001, 0), nullptr);
  }
  // Without a reference table: a modifier with empty tables.
  TxtRecordValues bare;
  // The record claims two groups but its entry carries no references at all. That is accepted as
  // empty, while a table that is present but too short is refused, as the "references" case of the
  // counts test shows.
  bare.groupCount = 2;
  Open({wtool::MakeEntry("t.txt", 0x0C00D002, txttool::TxtRecordWriter::Bytes(bare))});
  TXT* txt = Load<TXT>(0x0C00D002, &TXT::p_Callback_LoadTXT);
  ASSERT_NE(txt, nullptr);
  EXPECT_EQ(txt->mu32_GroupCount, 0u);
  EXPECT_EQ(txt->mu32_DescriptorCount, 0u);
  txt->Destroy(1, 0);
}

// ---- Refused entries

// An entry cut at every length below its full size, and inconsistent ones,
// are refused with the key and the fault named, leaving nothing behind.
TEST_F(TextLoaders, EntriesCutShortOrInconsistentAreRefusedWithNothingLeft) {
  // The loaded objects have unrelated types, so the destroy function takes void* and a lambda
  // without captures restores the type. The name is also the text expected in the report.
  struct Kind {
    const char* name;
    std::vector<uint8_t> bytes;
    LOA_tdpfn_LoadCallback callback;
    void (*destroy)(void*);
  };
  TextListValues list;
  list.version = 4;
  // The line has a real sound key, so a loader that fetched voices before it had checked the whole
  // list would raise the load count checked below.
  list.lines = {Line(1, 0, 0x0C00E001)};
  list.pool = {'h', 'i', 0};
  DialogueValues dialogue;
  dialogue.items = {Item(1, 0x2000)};
  dialogue.groups = {0};
  const Kind kinds[] = {
      {"Text group", txttool::TextGroupWriter::Bytes(TwoRecords(5)), &TXT::p_Callback_LoadTxg,
       [](void* p) { TXT::DestroyTxg(static_cast<TXT_tt_TextLang_*>(p)); }},
      {"Text list", txttool::TextListWriter::Bytes(list), &TXT::p_Callback_LoadTxl,
       [](void* p) { TXT::DestroyTxl(static_cast<TXT_tt_Text_*>(p)); }},
      {"Dialogue descriptor", txttool::DialogueWriter::Bytes(dialogue), &TXT::p_Callback_LoadTxd,
       [](void* p) { TXT::DestroyTxd(static_cast<TXT_tt_DialogDescriptor_*>(p)); }},
      {"Text modifier", txttool::TxtRecordWriter::Bytes(TxtRecordValues{}), &TXT::p_Callback_LoadTXT,
       [](void* p) { static_cast<TXT*>(p)->Destroy(1, 0); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    // The whole entry loads (and warms the read buffers up).
    Open({wtool::MakeEntry("whole", kKey, k.bytes)});
    // Loading the uncut bytes first proves the entry valid, so the refusals that follow are due to
    // the cut alone.
    void* whole = Load<void>(kKey, k.callback);
    ASSERT_NE(whole, nullptr);
    k.destroy(whole);
    for (size_t cut = 0; cut < k.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      std::vector<uint8_t> part(k.bytes.begin(), k.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      Open({wtool::MakeEntry("cut", kKey, part), Group(kKey + 1, TwoRecords(5))});
      // A first load through this bigfile sets its read buffers up.
      TXT::DestroyTxg(Load<TXT_tt_TextLang_>(kKey + 1, &TXT::p_Callback_LoadTxg));
      // Cleared after the companion group has loaded, so that what is found later was reported by
      // the cut entry.
      worldtest::Reports().clear();
      // Measured after the read buffers exist; otherwise their memory would count as lost by the
      // refused load.
      const u32 free = MEM_gpo_Main->u32_GetTotalFreeSize();
      const u32 loads = Sounds().u32_Loads;
      void* loaded = Load<void>(kKey, k.callback);
      EXPECT_EQ(loaded, nullptr);
      // The check above does not stop the test, so an entry accepted by mistake is destroyed here
      // to keep the later cuts measurable.
      if (loaded != nullptr) k.destroy(loaded);
      EXPECT_EQ(LOA_u32_PendingCount(), 0u);
      EXPECT_EQ(Sounds().u32_Loads, loads);  // no voice of a refused list was loaded
      EXPECT_EQ(MEM_gpo_Main->u32_GetTotalFreeSize(), free);
      // Empty data is an entry without data (the loader says so); cut data
      // is this module's refusal.
      if (cut >= 4 && std::string(k.name) != "Text modifier") {
        EXPECT_TRUE(Reported({"[TXT]ERR", k.name, "$k" + Hex(kKey)}));
      }
      // The failed read leaves a state behind that must not reach the next load.
      LOA_ClearReadFailed();
    }
  }
}

TEST_F(TextLoaders, CountsBeyondTheEntryAreRefusedBeforeAnythingIsAllocated) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    LOA_tdpfn_LoadCallback callback;
    std::vector<bfw::Ref> refs;
  };
  TextGroupValues group = TwoRecords(5);
  // The stored count is replaced while two records follow. 0x40000000 times a record size that is
  // a multiple of 4 is 0 in 32 bits, so a size computed that way would look small enough.
  group.countOverride = 0x40000000;
  TextGroupValues longString = TwoRecords(5);
  std::vector<uint8_t> stringBytes = txttool::TextGroupWriter::Bytes(longString);
  // The first string length of the first record (after 12 bytes of header,
  // 16 of record and 80 skipped) becomes huge.
  const uint32_t huge = 0x7FFFFFFF;
  // Byte 108 held the length 1 of the string "a".
  std::memcpy(&stringBytes[12 + 16 + 80], &huge, 4);
  TextListValues list;
  list.lines = {Line(1, 0)};
  list.pool = {'a', 0};
  // The variants are copies of a valid list with one number changed, so the refusal can be tied to
  // that number.
  TextListValues manyLines = list;
  manyLines.countOverride = 0x10000000;
  TextListValues longPool = list;
  longPool.poolLengthOverride = 0x20000000;
  DialogueValues dialogue;
  dialogue.items = {Item(1, 0)};
  DialogueValues manyItems = dialogue;
  manyItems.itemCountOverride = 0x01000000;
  DialogueValues manyGroups = dialogue;
  manyGroups.groupCountOverride = 0x01000000;
  TxtRecordValues record;
  record.groups = {0x0C00A002};
  // Five groups claimed against a reference table that holds one.
  record.groupCount = 5;
  const Case cases[] = {
      {"record count", txttool::TextGroupWriter::Bytes(group), &TXT::p_Callback_LoadTxg, {}},
      {"string length", stringBytes, &TXT::p_Callback_LoadTxg, {}},
      {"entry count", txttool::TextListWriter::Bytes(manyLines), &TXT::p_Callback_LoadTxl, {}},
      {"pool length", txttool::TextListWriter::Bytes(longPool), &TXT::p_Callback_LoadTxl, {}},
      {"item count", txttool::DialogueWriter::Bytes(manyItems), &TXT::p_Callback_LoadTxd, {}},
      {"group count", txttool::DialogueWriter::Bytes(manyGroups), &TXT::p_Callback_LoadTxd, {}},
      {"references", txttool::TxtRecordWriter::Bytes(record), &TXT::p_Callback_LoadTXT,
       txttool::TxtRecordWriter::Refs(record)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open({wtool::MakeEntry("bad", kKey, c.bytes, c.refs)});
    worldtest::Reports().clear();
    EXPECT_EQ(Load<void>(kKey, c.callback), nullptr);
    // The report has to name the faulty number as well as the key, which shows that the intended
    // check refused the entry and not an earlier one.
    EXPECT_TRUE(Reported({"$k" + Hex(kKey), c.what})) << (worldtest::Reports().empty() ? "" : worldtest::Reports()[0]);
    EXPECT_EQ(LOA_u32_PendingCount(), 0u);
    LOA_ClearReadFailed();
  }
}

TEST_F(TextLoaders, AModifierRecordWithAFailingHeaderIsRefusedWhole) {
  TxtRecordValues record;
  record.groups = {0x0C00A002};
  std::vector<uint8_t> bytes = txttool::TxtRecordWriter::Bytes(record);
  bytes[6] = 0xEE;  // an engine type the registry does not hold
  bytes[7] = 0x00;
  // The group is in the bigfile and could be loaded, so its absence afterwards means the record
  // was refused before its references were queued.
  Open({wtool::MakeEntry("t.txt", kKey, bytes, {{0x0C00A002, 0, 0}}), Group(0x0C00A002, TwoRecords(5))});
  EXPECT_EQ(Load<TXT>(kKey, &TXT::p_Callback_LoadTXT), nullptr);
  EXPECT_EQ(LOA_pt_KeySearchRealAddress(0x0C00A002, 0), nullptr);  // nothing was queued
}

}  // namespace
}  // namespace txttest
