// The four text loaders read entries put down here byte by byte from their
// stored layouts (newest version of each kind), and every field lands where
// the layout says.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "txt_test_support.h"

namespace txttest {
namespace {

// Little-endian bytes of one stored entry.
struct Bytes {
  // The writers append here and return the object, so the order of a chain of calls is the order
  // of the stored fields.
  std::vector<uint8_t> b;
  Bytes& U8(u32 v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Low byte first: 0xBEEF is stored as EF BE. U8 keeps the low eight bits of what it is given, so
  // the upper bits need no mask here.
  Bytes& U16(u32 v) { return U8(v).U8(v >> 8); }
  Bytes& U32(u32 v) { return U16(v).U16(v >> 16); }
  // Stores the bit pattern, not a converted number: 0.75 is 0x3F400000 and is written as 00 00 40
  // 3F.
  Bytes& F32(f32 v) {
    u32 bits = 0;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  // A count of 0 adds nothing, which the empty strings of the group entries rely on.
  Bytes& Fill(u32 n, u8 value) {
    b.insert(b.end(), n, value);
    return *this;
  }
};

// Distinct keys let a modifier record, a group and a descriptor stand in one bigfile and refer to
// each other.
constexpr u32 kGroupKey = 0x0C00A101;
constexpr u32 kListKey = 0x0C00A201;
constexpr u32 kDialogueKey = 0x0C00A301;
constexpr u32 kRecordKey = 0x0C00A401;
constexpr u32 kSoundKey = 0x0C00A501;

// Text group, version 5: two records, a two-entry language table.
std::vector<uint8_t> GroupV5() {
  Bytes e;
  // Twelve bytes of header: version, record count and two 16-bit words.
  e.U32(5).U32(2).U16(0xBEEF).U16(0x0102);
  for (u32 r = 0; r < 2; ++r) {
    e.U32(40 + r).U32(0x6100 + r).U32(0x6200 + r);
    // The first record has priority 0, the value that versions before 2 read differently. The
    // other bytes depend on r, so mixing up the records shows.
    e.U8(r == 0 ? 0 : 9).U8(4 + r).U8(6 + r).U8(0xA0 + r);
    // These 64 bytes and the four words after them are 80 bytes the loader steps over. They are
    // not zero, so a reader that stops inside them picks up values no check expects.
    e.Fill(64, 0xCC);
    for (u32 i = 0; i < 4; ++i) e.U32(0xDDDD0000 + i);
    // A string is a length followed by that many bytes. The lengths run 0, 1, 2 and repeat, which
    // makes 19 characters in all; a record is then 275 bytes long and the second one starts at
    // byte 287.
    for (u32 s = 0; s < 20; ++s) e.U32(s % 3).Fill(s % 3, static_cast<u8>('a' + s));
    e.U32(0x11111111).U32(0x22222222).Fill(64, 0xEE);  // from version 3
    e.U32(0x33333333);                                 // from version 4
    e.U32(0x44444444);                                 // from version 5
  }
  return e.b;
}

// Text list, version 4: three entries, a pool of 16-bit characters.
std::vector<uint8_t> ListV4() {
  Bytes e;
  e.U32(4).U32(3);
  // An entry is nine words: id, pool offset, delay, sound kind, sound key, two words for the
  // tracks, and two more. The last two are not zero here, and the next entry must still be read
  // from its own start.
  e.U32(70).U32(0).F32(0.75f).U32(5).U32(0xFFFFFFFF).U32(0).U32(0).U32(0x99).U32(0x98);
  // No text, a negative delay to show that the sign survives, and a real sound key.
  e.U32(71).U32(0xFFFFFFFF).F32(-2.5f).U32(7).U32(kSoundKey).U32(0).U32(0).U32(0).U32(0);
  e.U32(72).U32(9).F32(0.0f).U32(1).U32(0).U32(0).U32(0).U32(0).U32(0);  // 9 is past the pool
  // The length counts characters, so 4 stands for eight bytes. 0x00E9 and 0xFFE9 differ in the
  // high byte alone and must stay different.
  e.U32(4).U16('H').U16(0x00E9).U16(0xFFE9).U16(0x4E2D);
  return e.b;
}

// Dialogue descriptor, version 8: a level-0 item and a reference item, no
// triggers, one null group key.
std::vector<uint8_t> DialogueV8() {
  Bytes e;
  // Version, number of items, number of groups; the group keys come after the last item.
  e.U32(8).U32(2).U32(1);
  // Item 0: the run-time flags 0x8, 0x100 and 0x200 are stored set.
  e.U32(500).U32(0x1 | 0x8 | 0x100 | 0x200 | 0x40).U8(3).U8(1).U8(2).U8(1).U8(2).F32(1.25f);
  // Four pairs of group key and text id, present even when unused, as the zero pairs of the second
  // item show.
  for (u32 t = 0; t < 4; ++t) e.U32(0x0C00F000 + t).U32(60 + t);
  // The four lists follow one another without separators. Their counts 1, 2, 1 and 2 in the item's
  // header are the sole way to tell which of the six ids belongs to which.
  e.U32(601).U32(602).U32(603).U32(604).U32(605).U32(606);  // enable, disable x2, link, variant x2
  e.Fill(64, 0x5A).U32(0x77).U32(0x78);
  e.U32(0xFFFFFFFF).U32(12);
  // Eight flags to reset, of which three are used and the rest hold -1, then eight to set, all
  // used. A reader that took fewer than eight of the first kind would shift the second.
  for (u32 i = 0; i < 8; ++i) e.U32(i < 3 ? 20 + i : 0xFFFFFFFF);
  for (u32 i = 0; i < 8; ++i) e.U32(30 + i);
  // A spare word, the presence byte, then two user values. Presence 0 means that no trigger block
  // follows, so the user values come next; 0xFFFF checks that they are read unsigned.
  e.U32(0xCAFE).U8(0).U16(0x1234).U16(0xFFFF);
  // Item 1: a reference item with no lists.
  e.U32(501).U32(0x2000).U8(0).U8(0).U8(0).U8(0).U8(0).F32(0.0f);
  for (u32 t = 0; t < 4; ++t) e.U32(0).U32(0);
  // This word exists because the item has flag 0x2000. The first item lacks the flag and stores
  // none, so reading one there would throw off what follows.
  e.U32(500);  // the referenced item
  e.Fill(64, 0).U32(0).U32(0);
  e.U32(7).U32(0xFFFFFFFF);
  for (u32 i = 0; i < 16; ++i) e.U32(0xFFFFFFFF);
  e.U32(0).U8(0).U16(1).U16(2);
  // A null key: the descriptor gets one group slot that stays empty.
  e.U32(0);  // group keys
  return e.b;
}

// Text modifier record, data version 1: short common header, two groups
// (one null) and one descriptor in the reference table.
std::vector<uint8_t> RecordV1() {
  Bytes e;
  // The header is a word, the data version and the engine type; the two counts follow. The keys
  // are not in these bytes but in the entry's reference table, groups before descriptors.
  e.U32(0).U16(1).U16(TXT::kEngineType).U32(2).U32(1);
  return e.b;
}

// Text group, version 1: one record with priority 0 and none of the fields
// of later versions.
std::vector<uint8_t> GroupV1() {
  Bytes e;
  e.U32(1).U32(2).U16(1).U16(2);
  for (u32 r = 0; r < 2; ++r) {
    e.U32(80 + r).U32(0x6300).U32(0x6400).U8(r == 0 ? 0 : 1).U8(2).U8(3).U8(4);
    e.Fill(64, 0).Fill(16, 0);
    // Nineteen empty strings and a last one of two characters. The second record begins right
    // after "y", at byte 190, so taking any of the later versions' extra fields here would lose
    // it.
    for (u32 s = 0; s < 20; ++s) e.U32(s == 19 ? 2 : 0);
    e.U8('x').U8('y');
  }
  return e.b;
}

// Text list, version 3: no wide pool yet, a byte a character.
std::vector<uint8_t> ListV3() {
  Bytes e;
  e.U32(3).U32(1);
  e.U32(90).U32(1).F32(0.5f).U32(6).U32(0xFFFFFFFF).U32(0).U32(0).U32(0).U32(0);
  // Three characters in three bytes and no terminator, which the loader has to add.
  e.U32(3).U8('A').U8('b').U8('!');
  return e.b;
}

// Dialogue descriptor, version 3: no variant count, one flag to reset and
// one to set, 136 bytes after the item, no triggers nor user values, and a
// word after the items.
std::vector<uint8_t> DialogueV3() {
  Bytes e;
  e.U32(3).U32(1).U32(0);
  // Three counts instead of four: one id to enable, none to disable, one link. The delay follows
  // at once, so reading a variant count here would shift it by a byte.
  e.U32(700).U32(0x2000 | 0x4).U8(5).U8(1).U8(0).U8(1).F32(2.0f);
  for (u32 t = 0; t < 4; ++t) e.U32(0).U32(t);
  e.U32(701).U32(702);  // enable, link; no referenced item before version 6
  e.Fill(64, 0x11);
  // Forbidding flag, required flag, one flag to reset, one to set, then the spare word, where
  // version 8 stores eight of the reset and set flags.
  e.U32(8).U32(9).U32(10).U32(11).U32(0x5EED);
  e.Fill(136, 0x22);
  e.U32(0xDEADBEEF);  // discarded
  return e.b;
}

// Text modifier record, data version 0: a word before the counts.
std::vector<uint8_t> RecordV0() {
  Bytes e;
  // The extra word must be stepped over: taken as the group count it would claim 0x12345678 groups
  // against one reference.
  e.U32(0).U16(0).U16(TXT::kEngineType).U32(0x12345678).U32(1).U32(0);
  return e.b;
}

// The entries after the first are there to be found through its references. The check receives the
// loaded object and has to destroy it, since the loop does not.
struct Case {
  const char* name;
  std::vector<bfw::Entry> entries;  // the first is loaded
  LOA_tdpfn_LoadCallback callback;
  std::function<void(void*)> check;
};

class TextRecordTable : public TextTest {};

TEST_F(TextRecordTable, EntriesWrittenFromTheirLayoutsLoadFieldByField) {
  const Case cases[] = {
      {"group v5",
       {wtool::MakeEntry("g.txg", kGroupKey, GroupV5(), {{0x0C00B001, 0, 3}, {0x0C00B002, TXT_kLangRefUnused, 31}})},
       &TXT::p_Callback_LoadTxg,
       [](void* p) {
         auto* g = static_cast<TXT_tt_TextLang_*>(p);
         EXPECT_EQ(g->h_Key, kGroupKey);
         EXPECT_EQ(g->u16_Word0, 0xBEEF);
         EXPECT_EQ(g->u16_Word1, 0x0102);
         ASSERT_EQ(g->u32_Count, 2u);
         for (u32 r = 0; r < 2; ++r) {
           const TXT_tt_TextID_& t = g->pst_Texts[r];
           EXPECT_EQ(t.u32_Id, 40 + r);
           EXPECT_EQ(t.h_OwnerKey, 0x6100 + r);
           EXPECT_EQ(t.h_TargetKey, 0x6200 + r);
           EXPECT_EQ(t.u8_Priority, r == 0 ? 0 : 9);  // 0 stays 0 from version 2
           EXPECT_EQ(t.u8_Facial, 4 + r);
           EXPECT_EQ(t.u8_Anim, 6 + r);
           EXPECT_EQ(t.u8_Spare, 0xA0 + r);
         }
         ASSERT_EQ(g->u32_LangCount, 2u);
         EXPECT_EQ(g->pst_LangTable[0].h_Key, 0x0C00B001u);
         // Flags and language come from the second and third members of the bigfile reference, not
         // from the entry's bytes.
         EXPECT_EQ(g->pst_LangTable[0].u32_Flags, 0u);
         EXPECT_EQ(g->pst_LangTable[0].u32_Lang, 3u);
         EXPECT_EQ(g->pst_LangTable[1].h_Key, 0x0C00B002u);
         EXPECT_EQ(g->pst_LangTable[1].u32_Flags, TXT_kLangRefUnused);
         EXPECT_EQ(g->pst_LangTable[1].u32_Lang, 31u);
         EXPECT_EQ(g->u32_TextLoadCount, 0u);
         EXPECT_EQ(g->pt_Text, nullptr);
         TXT::DestroyTxg(g);
       }},
      {"list v4",
       {wtool::MakeEntry("l.txl", kListKey, ListV4())},
       &TXT::p_Callback_LoadTxl,
       [](void* p) {
         auto* l = static_cast<TXT_tt_Text_*>(p);
         ASSERT_EQ(l->u32_Count, 3u);
         const TXT_tt_TextIDSpec_* e = l->pst_Entries.Get();
         EXPECT_EQ(e[0].u32_Id, 70u);
         EXPECT_EQ(e[0].u32_Offset, 0u);
         EXPECT_EQ(e[0].f32_Delay, 0.75f);
         EXPECT_EQ(e[0].u32_SoundKind, 5u);
         EXPECT_EQ(e[0].p_Sound, TXT_p_NoSound());
         EXPECT_EQ(e[0].pt_Tracks1, nullptr);
         EXPECT_EQ(e[0].pt_Tracks2, nullptr);
         EXPECT_EQ(e[1].u32_Id, 71u);
         // The stored -1 and, in the third entry, the offset 9 in a pool of 4 end in the same
         // value, so code using the list has one case to test for.
         EXPECT_EQ(e[1].u32_Offset, TXT_kNoText);
         EXPECT_EQ(e[1].f32_Delay, -2.5f);
         EXPECT_EQ(e[1].u32_SoundKind, 7u);
         ASSERT_NE(e[1].p_Sound, nullptr);
         EXPECT_EQ(static_cast<FakeSound*>(e[1].p_Sound)->u32_Key, kSoundKey);
         EXPECT_EQ(static_cast<FakeSound*>(e[1].p_Sound)->u32_Kind, 7u);
         EXPECT_EQ(e[2].u32_Id, 72u);
         EXPECT_EQ(e[2].u32_Offset, TXT_kNoText);
         EXPECT_EQ(e[2].u32_SoundKind, 1u);
         EXPECT_EQ(e[2].p_Sound, nullptr);
         ASSERT_EQ(l->u32_PoolLength, 4u);
         const char16_t pool[] = {u'H', 0x00E9, 0xFFE9, 0x4E2D, 0};
         // Five characters are compared, the four stored ones and the terminator after them.
         EXPECT_EQ(std::memcmp(l->pwc_Pool.Get(), pool, sizeof pool), 0);
         TXT::DestroyTxl(l);
       }},
      {"dialogue v8",
       {wtool::MakeEntry("d.txd", kDialogueKey, DialogueV8())},
       &TXT::p_Callback_LoadTxd,
       [](void* p) {
         auto* d = static_cast<TXT_tt_DialogDescriptor_*>(p);
         EXPECT_EQ(d->h_Key, kDialogueKey);
         EXPECT_NE(d->u32_Flags & TXT_kDescriptorAfterLoading, 0u);
         ASSERT_EQ(d->u32_ItemCount, 2u);
         EXPECT_EQ(d->u32_Level0Count, 1u);
         const TXT_tt_DialogItem_& a = d->pst_Items[0];
         EXPECT_EQ(a.u32_Id, 500u);
         // Stored as 0x349; without 0x8, 0x100 and 0x200 it is 0x41.
         EXPECT_EQ(a.u32_Flags, 0x41u);  // run-time flags cleared; no old-version flag at 8
         EXPECT_EQ(a.u8_Category, 3);
         EXPECT_EQ(a.f32_Delay, 1.25f);
         for (u32 t = 0; t < 4; ++t) {
           EXPECT_EQ(a.ast_Texts[t].h_GroupKey, 0x0C00F000 + t);
           EXPECT_EQ(a.ast_Texts[t].u32_Id, 60 + t);
         }
         const struct {
           u8 count;
           u32 at;
           std::vector<u32> ids;
         } lists[] = {{a.u8_EnableCount, a.u32_EnableAt, {601}},
                      {a.u8_DisableCount, a.u32_DisableAt, {602, 603}},
                      {a.u8_LinkCount, a.u32_LinkAt, {604}},
                      {a.u8_VariantCount, a.u32_VariantAt, {605, 606}}};
         // The count is asserted before the ids are copied, so a wrong count ends the check
         // instead of reading past the list.
         for (const auto& list : lists) {
           ASSERT_EQ(list.count, list.ids.size());
           const u32* ids = d->pu32_IdsAt(list.at);
           ASSERT_NE(ids, nullptr);
           EXPECT_EQ(std::vector<u32>(ids, ids + list.count), list.ids);
         }
         EXPECT_EQ(a.u32_ReferencedId, 0u);  // no reference flag: none stored
         EXPECT_EQ(a.u32_ForbiddingFlag, 0xFFFFFFFFu);
         EXPECT_EQ(a.u32_RequiredFlag, 12u);
         for (u32 i = 0; i < 8; ++i) {
           EXPECT_EQ(a.au32_ResetFlags[i], i < 3 ? 20 + i : 0xFFFFFFFF);
           EXPECT_EQ(a.au32_SetFlags[i], 30 + i);
         }
         EXPECT_EQ(a.u32_Spare, 0xCAFEu);
         // Without a trigger the position is the no-index value, not 0.
         EXPECT_EQ(a.u32_ConditionAt, TXT_kNoIndex);
         EXPECT_EQ(a.u32_ActionAt, TXT_kNoIndex);
         EXPECT_EQ(a.u16_User0, 0x1234);
         EXPECT_EQ(a.u16_User1, 0xFFFF);
         const TXT_tt_DialogItem_& b = d->pst_Items[1];
         EXPECT_EQ(b.u32_Id, 501u);
         EXPECT_EQ(b.u32_Flags, TXT_kItemReference);
         EXPECT_EQ(b.u32_ReferencedId, 500u);
         EXPECT_EQ(b.u32_ForbiddingFlag, 7u);
         EXPECT_EQ(b.u16_User0, 1);
         EXPECT_EQ(b.u16_User1, 2);
         ASSERT_EQ(d->u32_GroupCount, 1u);
         EXPECT_EQ(d->ppt_Groups[0], nullptr);
         TXT::DestroyTxd(d);
       }},
      {"modifier record v1",
       {wtool::MakeEntry("t.txt", kRecordKey, RecordV1(), {{kGroupKey, 0, 0}, {0, 0, 0}, {kDialogueKey, 0, 0}}),
        wtool::MakeEntry("g.txg", kGroupKey, GroupV5()), wtool::MakeEntry("d.txd", kDialogueKey, DialogueV8())},
       &TXT::p_Callback_LoadTXT,
       [](void* p) {
         auto* txt = static_cast<TXT*>(p);
         EXPECT_EQ(txt->u16_GetType(), TXT::kEngineType);
         ASSERT_EQ(txt->mu32_GroupCount, 2u);
         ASSERT_EQ(txt->mu32_DescriptorCount, 1u);
         ASSERT_NE(txt->mapt_Groups[0], nullptr);
         EXPECT_EQ(txt->mapt_Groups[0]->h_Key, kGroupKey);
         // The null key holds its place, and the descriptor is still taken from the third
         // reference, after both groups.
         EXPECT_EQ(txt->mapt_Groups[1], nullptr);
         ASSERT_NE(txt->mapt_Descriptors[0], nullptr);
         EXPECT_EQ(txt->mapt_Descriptors[0]->h_Key, kDialogueKey);
         txt->Destroy(1, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.entries);
    void* loaded = Load<void>(c.entries[0].key, c.callback);
    ASSERT_NE(loaded, nullptr);
    // An assertion that fails inside the check leaves that function alone, so the remaining cases
    // still run.
    c.check(loaded);
  }
}

// One earlier version of each kind, on the far side of its gates.
TEST_F(TextRecordTable, OlderVersionsReadWithoutTheFieldsTheyPrecede) {
  const Case cases[] = {
      {"group v1",
       {wtool::MakeEntry("g.txg", kGroupKey, GroupV1())},
       &TXT::p_Callback_LoadTxg,
       [](void* p) {
         auto* g = static_cast<TXT_tt_TextLang_*>(p);
         ASSERT_EQ(g->u32_Count, 2u);
         EXPECT_EQ(g->pst_Texts[0].u32_Id, 80u);
         EXPECT_EQ(g->pst_Texts[0].u8_Priority, 3);  // 0 reads as 3 before version 2
         EXPECT_EQ(g->pst_Texts[1].u32_Id, 81u);
         EXPECT_EQ(g->pst_Texts[1].u8_Priority, 1);
         EXPECT_EQ(g->pst_Texts[1].u8_Spare, 4);
         // The entry was made without references, which gives an empty language table and no
         // refusal.
         EXPECT_EQ(g->u32_LangCount, 0u);
         TXT::DestroyTxg(g);
       }},
      {"list v3",
       {wtool::MakeEntry("l.txl", kListKey, ListV3())},
       &TXT::p_Callback_LoadTxl,
       [](void* p) {
         auto* l = static_cast<TXT_tt_Text_*>(p);
         ASSERT_EQ(l->u32_Count, 1u);
         EXPECT_EQ(l->pst_Entries[0].u32_Id, 90u);
         EXPECT_EQ(l->pst_Entries[0].u32_Offset, 1u);
         EXPECT_EQ(l->pst_Entries[0].f32_Delay, 0.5f);
         EXPECT_EQ(l->pst_Entries[0].u32_SoundKind, 6u);
         ASSERT_EQ(l->u32_PoolLength, 3u);
         const char16_t pool[] = {u'A', u'b', u'!', 0};
         EXPECT_EQ(std::memcmp(l->pwc_Pool.Get(), pool, sizeof pool), 0);
         TXT::DestroyTxl(l);
       }},
      {"dialogue v3",
       {wtool::MakeEntry("d.txd", kDialogueKey, DialogueV3())},
       &TXT::p_Callback_LoadTxd,
       [](void* p) {
         auto* d = static_cast<TXT_tt_DialogDescriptor_*>(p);
         ASSERT_EQ(d->u32_ItemCount, 1u);
         // The single item is a reference item, and those are not counted at level 0.
         EXPECT_EQ(d->u32_Level0Count, 0u);
         const TXT_tt_DialogItem_& a = d->pst_Items[0];
         EXPECT_EQ(a.u32_Id, 700u);
         // 0x2004 as stored, plus the mark the loader sets on items older than version 7.
         EXPECT_EQ(a.u32_Flags, 0x2000u | 0x4u | TXT_kItemOldVersion);
         EXPECT_EQ(a.u8_Category, 5);
         EXPECT_EQ(a.u8_VariantCount, 0);
         EXPECT_EQ(a.f32_Delay, 2.0f);
         EXPECT_EQ(a.ast_Texts[3].u32_Id, 3u);
         ASSERT_NE(d->pu32_IdsAt(a.u32_EnableAt), nullptr);
         EXPECT_EQ(*d->pu32_IdsAt(a.u32_EnableAt), 701u);
         ASSERT_NE(d->pu32_IdsAt(a.u32_LinkAt), nullptr);
         EXPECT_EQ(*d->pu32_IdsAt(a.u32_LinkAt), 702u);
         // The item has the reference flag, yet version 3 stores no id for it, so the field stays
         // 0 and the word after the link is not consumed.
         EXPECT_EQ(a.u32_ReferencedId, 0u);
         EXPECT_EQ(a.u32_ForbiddingFlag, 8u);
         EXPECT_EQ(a.u32_RequiredFlag, 9u);
         EXPECT_EQ(a.au32_ResetFlags[0], 10u);
         EXPECT_EQ(a.au32_SetFlags[0], 11u);
         // The old layout has one flag of each kind; the other seven places are filled with -1,
         // not 0.
         for (u32 i = 1; i < 8; ++i) {
           EXPECT_EQ(a.au32_ResetFlags[i], 0xFFFFFFFFu);
           EXPECT_EQ(a.au32_SetFlags[i], 0xFFFFFFFFu);
         }
         EXPECT_EQ(a.u32_Spare, 0x5EEDu);
         EXPECT_EQ(a.u32_ConditionAt, TXT_kNoIndex);
         EXPECT_EQ(a.u32_ActionAt, TXT_kNoIndex);
         EXPECT_EQ(a.u16_User0, 0);
         EXPECT_EQ(a.u16_User1, 0);
         EXPECT_EQ(d->u32_GroupCount, 0u);
         TXT::DestroyTxd(d);
       }},
      {"modifier record v0",
       {wtool::MakeEntry("t.txt", kRecordKey, RecordV0(), {{kGroupKey, 0, 0}}),
        wtool::MakeEntry("g.txg", kGroupKey, GroupV1())},
       &TXT::p_Callback_LoadTXT,
       [](void* p) {
         auto* txt = static_cast<TXT*>(p);
         ASSERT_EQ(txt->mu32_GroupCount, 1u);
         EXPECT_EQ(txt->mu32_DescriptorCount, 0u);
         ASSERT_NE(txt->mapt_Groups[0], nullptr);
         // The group behind the old record is itself of version 1: the version is taken from each
         // entry, not handed down by the modifier.
         EXPECT_EQ(txt->mapt_Groups[0]->pst_Texts[0].u32_Id, 80u);
         txt->Destroy(1, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.entries);
    void* loaded = Load<void>(c.entries[0].key, c.callback);
    ASSERT_NE(loaded, nullptr);
    c.check(loaded);
  }
}

}  // namespace
}  // namespace txttest
