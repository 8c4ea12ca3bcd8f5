// Action kits: the ".aci" record, kit, action, item and transition entries
// written field by field, their refusals, merging and durations.

#include <cstring>

#include "animmods_load_support.h"
#include "modifiers/anim/anim_modifiers.h"
#include "records/record_writer.h"

namespace animtest {
namespace {

using ActKit = AnimModsLoad;

// One transition of a version-1+ action: target, via, blend, flags.
void Transition(rec::Writer& w, i16 target, i16 via, u8 blend, u8 flags) {
  // Six bytes per transition. The casts keep negative values as their 16-bit pattern, so -1 is
  // written as 0xFFFF and reads back as -1 through the signed field.
  w.U16(static_cast<u16>(target)).U16(static_cast<u16>(via)).U8(blend).U8(flags);
}

// An item of a version-1+ action without list and with the transitions
// the caller writes through `transitions`.
template <class F>
void Item(rec::Writer& w, u16 count, F transitions, u16 custom, u8 repeat, u8 blend, u8 magic, f32 frequency) {
  // The count goes out before the callback runs and nothing compares the two, so the caller must
  // write exactly `count` transitions or every field after them shifts.
  w.U32(0).U16(count);
  transitions(w);
  w.U16(custom).U8(repeat).U8(blend).U8(magic).F32(frequency);
}

// Builds a version-3 action whose items differ only by their index, so a test can tell which one
// was read.
std::vector<uint8_t> ActionV3(u8 loop, u8 items, u8 flags) {
  rec::Writer w;
  // The two bytes 0xC0 0xDE announce a header with a version; a version-0 action starts directly
  // with its loop item. The flags byte is part of this version only: the version-1 actions below
  // go from the item count straight to the items.
  w.U8(0xC0).U8(0xDE).U32(3).U8(loop).U8(items).U8(flags).U32(0, rec::kModeNotIn23);
  // Item i has one transition to action i + 1 and the custom word 0x100 + i. Item 1, for example,
  // targets 2 and carries 0x101.
  for (u8 i = 0; i < items; ++i)
    Item(
        w, 1, [&](rec::Writer& t) { Transition(t, static_cast<i16>(i + 1), -1, 4, 0x11); }, 0x100 + i, 2, 3, 1,
        1.5f);
  return w.take();
}

TEST_F(ActKit, ReadsHeaderedActionsAndDropsItemsPastSixteen) {
  rec::Writer seventeen;
  seventeen.U8(0xC0).U8(0xDE).U32(1).U8(255).U8(17);
  for (u16 i = 0; i < 17; ++i)
    Item(
        seventeen, i == 16 ? 2 : 0,
        [&](rec::Writer& t) {
          // Only the seventeenth item has transitions, matching the count of 2 passed for it
          // above; the sixteen that are kept have none.
          if (i == 16) {
            Transition(t, 1, -1, 0, 0);
            Transition(t, 2, -1, 0, 0);
          }
        },
        i, 1, 0, 0, 1.0f);
  seventeen.U32(0xDEADBEEF);  // trailing bytes are not read
  Open({wtool::MakeEntry("a.act", 0x0C001500, ActionV3(1, 2, 0x18)),
        wtool::MakeEntry("b.act", 0x0C001501, seventeen.take())});
  ACT_tt_Action* a = Load<ACT_tt_Action>(0x0C001500, ACT::p_Callback_LoadACT);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->u8_Version, 3);
  EXPECT_EQ(a->u8_LoopItem, 1);
  EXPECT_EQ(a->u8_ItemCount, 2);
  EXPECT_EQ(a->u8_Flags, 0x18);
  // Checking the second item rather than the first also proves that the reader stepped over the
  // first item and its transition by the right number of bytes.
  const ACT_tt_Item& item = a->ast_Items[1];
  EXPECT_EQ(item.u16_Custom, 0x101);
  EXPECT_EQ(item.u8_Repeat, 2);
  EXPECT_EQ(item.u8_Blend, 3);
  EXPECT_EQ(item.u8_MagicBox, 1);
  EXPECT_FLOAT_EQ(item.f32_Frequency, 1.5f);
  ASSERT_EQ(item.u16_GetTransitionCount(), 1);
  EXPECT_EQ(item.ast_Transitions[0].i16_Target, 2);
  EXPECT_EQ(item.ast_Transitions[0].i16_Via, -1);
  EXPECT_EQ(item.ast_Transitions[0].u8_Blend, 4);
  EXPECT_EQ(item.ast_Transitions[0].u8_Flags, 0x11);
  // A slot past the item count can still be asked for its transitions and reports zero.
  EXPECT_EQ(a->ast_Items[2].u16_GetTransitionCount(), 0);
  // The lookup takes an item index and a target action, and returns a pointer into that item's own
  // array. Item 1 only leads to action 2, so target 3 finds nothing, and a null action is
  // accepted.
  EXPECT_EQ(ACT::pt_FindTransitionAck(a, 1, 2), &item.ast_Transitions[0]);
  EXPECT_EQ(ACT::pt_FindTransitionAck(a, 1, 3), nullptr);
  EXPECT_EQ(ACT::pt_FindTransitionAck(nullptr, 0, 1), nullptr);
  ACT::DestroyActionAck(a);

  ACT_tt_Action* b = Load<ACT_tt_Action>(0x0C001501, ACT::p_Callback_LoadACT);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->u8_Version, 1);
  EXPECT_EQ(b->u8_Flags, 0);  // below version 2
  EXPECT_EQ(b->u8_ItemCount, 16);
  // The custom words count up from 0, so 15 in the last slot shows that the first sixteen items
  // were kept in order and the one numbered 16 was dropped.
  EXPECT_EQ(b->ast_Items[15].u16_Custom, 15);
  ACT::DestroyActionAck(b);
}

TEST_F(ActKit, VersionZeroActionsStorePercentFrequencyAndExtraWords) {
  rec::Writer w;
  w.U8(0).U8(1).U16(0x7777);  // loop item 0, one item, the ignored word
  w.U32(0).U16(1);
  w.U16(static_cast<u16>(-2)).U16(5).U8(9).U8(0x4).U16(0x1234);  // any action via 5, extra word
  // The frequency is a single byte in percent here, 50 giving 0.5, and it comes before the magic
  // box. From version 1 on it is a float and comes after it.
  w.U16(7).U8(3).U8(2).U8(50).U8(6);  // custom, repeat, blend, 50 %, magic box
  Open({wtool::MakeEntry("a.act", 0x0C001502, w.take())});
  ACT_tt_Action* a = Load<ACT_tt_Action>(0x0C001502, ACT::p_Callback_LoadACT);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->u8_Version, 0);
  EXPECT_EQ(a->u8_LoopItem, 0);
  EXPECT_EQ(a->u8_ItemCount, 1);
  const ACT_tt_Item& item = a->ast_Items[0];
  ASSERT_EQ(item.u16_GetTransitionCount(), 1);
  EXPECT_EQ(item.ast_Transitions[0].i16_Target, ACT_kTargetAny);
  EXPECT_EQ(item.ast_Transitions[0].i16_Via, 5);
  EXPECT_EQ(item.ast_Transitions[0].i16_Extra, 0x1234);
  EXPECT_EQ(item.u16_Custom, 7);
  EXPECT_EQ(item.u8_Repeat, 3);
  EXPECT_FLOAT_EQ(item.f32_Frequency, 0.5f);
  EXPECT_EQ(item.u8_MagicBox, 6);
  ACT::DestroyActionAck(a);
}

TEST_F(ActKit, RefusesActionsCutShortOrNewerNamingTheKey) {
  // The last field of the last item is the four-byte frequency, so removing three bytes leaves one
  // byte of it and everything before it intact.
  std::vector<uint8_t> cut = ActionV3(255, 2, 0);
  cut.resize(cut.size() - 3);
  rec::Writer huge;  // a transition count far beyond the data
  // 65535 transitions of six bytes would need 393210 bytes, while only four follow the count.
  huge.U8(0xC0).U8(0xDE).U32(1).U8(255).U8(1).U32(0).U16(0xFFFF).U32(0);
  rec::Writer newer;
  // With no items there is nothing to cut short, so the version number alone must cause the
  // refusal.
  newer.U8(0xC0).U8(0xDE).U32(4).U8(255).U8(0);
  Open({wtool::MakeEntry("a.act", 0x0C001503, cut), wtool::MakeEntry("b.act", 0x0C001504, huge.take()),
        wtool::MakeEntry("c.act", 0x0C001505, newer.take()), wtool::MakeEntry("d.act", 0x0C001506, {0xC0})});
  const struct {
    u32 key;
    const char* fault;
  } cases[] = {{0x0C001503, "items or transitions cut short"},
               {0x0C001504, "items or transitions cut short"},
               {0x0C001505, "newer than the reader"},
               {0x0C001506, "header cut short"}};
  for (const auto& c : cases) {
    // Reports are emptied for each case so that a match below can only come from this load, not
    // from an earlier refusal.
    worldtest::Reports().clear();
    EXPECT_EQ(Load<ACT_tt_Action>(c.key, ACT::p_Callback_LoadACT), nullptr) << c.fault;
    LOA_ClearReadFailed();
    char key[32];
    // The key is matched as lowercase hex without its leading zero: 0x0C001503 becomes
    // "$kc001503".
    std::snprintf(key, sizeof key, "$k%x", c.key);
    EXPECT_TRUE(Reported(key)) << c.fault;
    EXPECT_TRUE(Reported(c.fault)) << c.fault;
  }
}

TEST_F(ActKit, KitTablesFillTheirSlots) {
  std::vector<bfw::Ref> zeros(512);
  std::vector<bfw::Ref> full(513);
  // The same key in the first and last slots checks both the table's bounds and the sharing of one
  // loaded action.
  full[0].key = 0x0C001500;
  full[511].key = 0x0C001500;
  full[512].key = 0x0C001501;  // past the table's 512: dropped
  std::vector<bfw::Ref> shorter(3);
  shorter[2].key = 0x0C001501;
  Open({wtool::MakeEntry("a.act", 0x0C001500, ActionV3(255, 1, 0)),
        wtool::MakeEntry("b.act", 0x0C001501, ActionV3(255, 1, 0)), wtool::MakeEntry("z.ack", 0x0C001600, {}, zeros),
        wtool::MakeEntry("f.ack", 0x0C001601, {}, full), wtool::MakeEntry("s.ack", 0x0C001602, {}, shorter)});
  ACT_tt_Kit* empty = Load<ACT_tt_Kit>(0x0C001600, ACT::p_Callback_LoadAck);
  ASSERT_NE(empty, nullptr);
  for (ACT_tt_Action* a : empty->apst_Actions) EXPECT_EQ(a, nullptr);
  EXPECT_EQ(empty->pu32_Merged, nullptr);

  ACT_tt_Kit* kit = Load<ACT_tt_Kit>(0x0C001601, ACT::p_Callback_LoadAck);
  ASSERT_NE(kit, nullptr);
  ASSERT_NE(kit->apst_Actions[0], nullptr);
  EXPECT_EQ(kit->apst_Actions[511], kit->apst_Actions[0]);  // one action shared by two slots
  EXPECT_EQ(LOA_u32_GetRefCount(kit->apst_Actions[0]), 2u);
  // The dropped 513th reference is not even loaded. This has to be checked before the short kit
  // below is loaded, because that kit brings in the same key.
  EXPECT_EQ(LOA_pt_KeySearchAddress(0x0C001501, 0), nullptr);

  ACT_tt_Kit* small = Load<ACT_tt_Kit>(0x0C001602, ACT::p_Callback_LoadAck);
  ASSERT_NE(small, nullptr);
  EXPECT_NE(small->apst_Actions[2], nullptr);
  for (u32 i = 3; i < ACT_kKitSlots; ++i) EXPECT_EQ(small->apst_Actions[i], nullptr);

  // Merging with bit 0 keeps what the target holds; without it the other
  // kit's actions replace it. Killing the merge empties the merged slots.
  ACT_tt_Action* mine = kit->apst_Actions[0];
  ACT_tt_Action* theirs = small->apst_Actions[2];
  // A slot filled by hand needs a reference of its own, since destroying the kit releases one per
  // filled slot. The count of `theirs` is now 2.
  small->apst_Actions[0] = theirs;
  LOA_AddRefToAddress(theirs, 1);
  ACT::MergeAck(kit, small, 1, nullptr);
  EXPECT_EQ(kit->apst_Actions[0], mine);
  EXPECT_EQ(kit->apst_Actions[2], theirs);
  EXPECT_TRUE(kit->b_IsMerged(2));
  EXPECT_FALSE(kit->b_IsMerged(0));
  // Slot 0 now trades `mine` for `theirs`, and slot 2 already holds the same action, so its count
  // does not grow again. `theirs` goes from 2 to 3 with the first merge and to 4 with this one.
  ACT::MergeAck(kit, small, 0, nullptr);
  EXPECT_EQ(kit->apst_Actions[0], theirs);
  EXPECT_EQ(LOA_u32_GetRefCount(mine), 1u);  // released once, still in slot 511
  EXPECT_EQ(LOA_u32_GetRefCount(theirs), 4u);
  // Killing the merge does not bring back what was replaced: slot 0 ends up empty, not holding
  // `mine` again. Two merged slots are released, taking `theirs` from 4 back to 2.
  ACT::MergeKill(kit, nullptr);
  EXPECT_EQ(kit->apst_Actions[0], nullptr);
  EXPECT_EQ(kit->apst_Actions[2], nullptr);
  EXPECT_EQ(kit->apst_Actions[511], mine);
  EXPECT_EQ(kit->pu32_Merged, nullptr);
  EXPECT_EQ(LOA_u32_GetRefCount(theirs), 2u);

  ACT::DestroyAck(kit, nullptr);
  ACT::DestroyAck(small, nullptr);
  ACT::DestroyAck(empty, nullptr);
  // Both lookups fail only if every reference taken above was given back; one left over would keep
  // its action registered.
  EXPECT_EQ(LOA_pt_KeySearchAddress(0x0C001500, 0), nullptr);
  EXPECT_EQ(LOA_pt_KeySearchAddress(0x0C001501, 0), nullptr);
}

TEST_F(ActKit, AciRecordsOfBothVersionsAndTheirRefusals) {
  rec::Writer v0;
  v0.U32(0x1).U16(0).U16(15).U32(0x0C001600).U32(2);  // header, kit key, skeleton rank
  rec::Writer v1;
  v1.U32(0x1).U16(1).U16(15).U32(0).U32(0x0C001700).U32(1);  // no kit, a morph-kit key, rank 1
  rec::Writer cut;
  // Version 1 has a morph-kit key between the kit key and the rank, so these two words leave the
  // rank missing. The same length would be a complete version-0 record.
  cut.U32(0x1).U16(1).U16(15).U32(0).U32(0);
  rec::Writer badHeader;
  badHeader.U32(0x1).U16(0);
  Open({wtool::MakeEntry("a.aci", 0x0C001400, v0.take()), wtool::MakeEntry("b.aci", 0x0C001401, v1.take()),
        wtool::MakeEntry("c.aci", 0x0C001402, cut.take()), wtool::MakeEntry("d.aci", 0x0C001403, badHeader.take()),
        wtool::MakeEntry("e.aci", 0x0C001404, {}), wtool::MakeEntry("z.ack", 0x0C001600, {}, std::vector<bfw::Ref>(512))});
  ACT* a = Load<ACT>(0x0C001400, ACT::p_Callback_LoadACI);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->u32_GetAbleFlags(), 0x90u);
  EXPECT_NE(a->mpst_Kit, nullptr);
  EXPECT_EQ(a->mu32_SkeletonRank, 2u);
  ACT* b = Load<ACT>(0x0C001401, ACT::p_Callback_LoadACI);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->mpst_Kit, nullptr);
  // No entry with the morph-kit key was opened, so the pointer stays null, yet the record itself
  // still loads.
  EXPECT_EQ(b->mpst_MorphKit, nullptr);
  EXPECT_EQ(b->mu32_SkeletonRank, 1u);
  ACT* e = Load<ACT>(0x0C001404, ACT::p_Callback_LoadACI);
  ASSERT_NE(e, nullptr);  // an empty record keeps the defaults
  EXPECT_EQ(e->mu32_SkeletonRank, 0u);
  for (const auto& [key, fault] : {std::pair<u32, const char*>{0x0C001402, "record cut short"},
                                   std::pair<u32, const char*>{0x0C001403, "header refused"}}) {
    worldtest::Reports().clear();
    EXPECT_EQ(Load<ACT>(key, ACT::p_Callback_LoadACI), nullptr);
    LOA_ClearReadFailed();
    EXPECT_TRUE(Reported(fault));
    EXPECT_TRUE(Reported("actions with key"));
  }
  a->Destroy(1, 0);
  b->Destroy(1, 0);
  e->Destroy(1, 0);
  // The first record was the only one naming this kit, so destroying its modifier must also have
  // released the kit.
  EXPECT_EQ(LOA_pt_KeySearchAddress(0x0C001600, 0), nullptr);
}

TEST(ActDuration, ItemsScaleByRepeatAndFrequency) {
  // Events are 20 bytes each with the frame number in the first two. Frames 0 and 30 at 60 frames
  // per second make the list 0.5 s long.
  std::vector<uint8_t> events(2 * 20, 0);
  const u16 frames[2] = {0, 30};
  for (int i = 0; i < 2; ++i) std::memcpy(&events[i * 20], &frames[i], 2);
  EVE_tt_Track track{};
  track.u8_Kind = EVE_kKindTranslation;
  track.p_Events = events.data();
  track.u16_EventCount = 2;
  EVE_tt_ListTracks list{};
  list.pst_Tracks = &track;
  list.u32_TrackCount = 1;
  list.u8_FramesPerSecond = 60;
  ACT_tt_Action action;
  action.u8_ItemCount = 3;
  action.ast_Items[0] = {&list, {}, 0, 2, 0, 0, 2.0f};   // 0.5 s twice at double speed
  action.ast_Items[1] = {&list, {}, 0, 1, 0, 0, 0.0f};   // frequency 0: no duration
  action.ast_Items[2] = {nullptr, {}, 0, 1, 0, 0, 1.0f};  // no list
  EXPECT_FLOAT_EQ(ACT::f32_GetItemDuration(&action.ast_Items[0]), 0.5f);
  EXPECT_EQ(ACT::f32_GetItemDuration(&action.ast_Items[1]), 0.0f);
  EXPECT_EQ(ACT::f32_GetItemDuration(&action.ast_Items[2]), 0.0f);
  // The first item lasts 0.5 s * 2 repeats / frequency 2 = 0.5 s. The other two add nothing, so
  // the action lasts just as long.
  EXPECT_FLOAT_EQ(ACT::f32_GetActionDuration(&action), 0.5f);
  EXPECT_EQ(ACT::f32_GetActionDuration(nullptr), 0.0f);
}

}  // namespace
}  // namespace animtest
