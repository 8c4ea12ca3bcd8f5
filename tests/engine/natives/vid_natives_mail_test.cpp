// The mail functions and facade: the service's alternating answers, the
// sequence state and its retry timer, friend names, and the character
// filters of received texts.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "engine/mail/vid_mail_manager.h"
#include "natives_test_support.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/photo_store.h"

namespace {

using nativestest::At;
using nativestest::Key;
using nativestest::NativeCall;

// The answer of a toggled operation on its first and third call after ResetToggles, with 0 on the
// second. Tests that want a success therefore make one failing call first.
constexpr i32 kFailed = ONL_kMailFailed;

// Takes the 32-bit address a native left in a slot. A null gives the text "<null>", so a missing
// string shows up as a failed comparison instead of a read through null.
std::u16string TextAt(u32 slot) {
  const char16_t* p = sys::FromU32<const char16_t>(slot);
  return p != nullptr ? std::u16string(p) : std::u16string(u"<null>");
}

class MailNatives : public nativestest::NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    // The expected answers depend on how many calls came before. Without the reset, an odd number
    // of calls in one test would swap failure and success in the next.
    ONL_MailService::ResetToggles();
  }
  void TearDown() override {
    VID_MailManager::Destroy();
    // The store was allocated from MEM_gpo_Main by StoreWithPhoto, so it goes back there; tests
    // that made no store leave the pointer null.
    if (PHOTO_gpt_Store != nullptr) MEM_gpo_Main->Free(PHOTO_gpt_Store);
    PHOTO_gpt_Store = nullptr;
    NativesTest::TearDown();
  }
  VID_MailManager& Mail() { return *VID_MailManager::poGet(); }

  // A store holding one photo of that id with a payload of `bytes` bytes.
  static void StoreWithPhoto(u32 id, u32 bytes) {
    // One block holds the store header, a single entry and its payload, in that order. For 40
    // bytes, the entry size is the entry header plus 40, and the total adds the store header.
    const u32 total = sizeof(PHOTO_tt_Store_) + sizeof(PHOTO_tt_Entry_) + bytes;
    auto* store = static_cast<PHOTO_tt_Store_*>(MEM_gpo_Main->p_Alloc(total));
    std::memset(static_cast<void*>(store), 0, total);
    store->u32_TotalSize = total;
    store->u32_MaxCount = 16;
    auto* entry = reinterpret_cast<PHOTO_tt_Entry_*>(store + 1);
    entry->u32_Id = id;
    entry->u32_EntrySize = sizeof(PHOTO_tt_Entry_) + bytes;
    // Call this at most once per test: TearDown frees the one store this global points to.
    PHOTO_gpt_Store = store;
  }
};

TEST_F(MailNatives, OperationsAlternateAndPhotosShareTheBlobToggle) {
  EXPECT_EQ(NativeCall<i32>(Key(2208)), kFailed);
  EXPECT_EQ(NativeCall<i32>(Key(2208)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(2208)), kFailed);
  // Each operation has its own toggle.
  EXPECT_EQ(NativeCall<i32>(Key(2200), i32{1}), kFailed);
  // The first call of 2223 fails right after 2200 failed. With one common toggle it would have
  // given 0.
  EXPECT_EQ(NativeCall<i32>(Key(2223), i32{1}), kFailed);
  EXPECT_EQ(NativeCall<i32>(Key(2200), i32{1}), 0);

  StoreWithPhoto(3, 40);
  u8 bytes[4] = {1, 2, 3, 4};
  SCR_tt_Buffer_ buffer{};
  buffer.pu8_Data = bytes;
  buffer.u32_Size = 4;
  SCR_tt_Buffer_ empty{};
  // Photos (2206) and blobs (2226) count on one toggle, so these three calls give failure, 0,
  // failure.
  EXPECT_EQ(NativeCall<i32>(Key(2206), i32{3}), kFailed);
  EXPECT_EQ(NativeCall<i32>(Key(2226), At(&buffer, 8)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(2206), i32{3}), kFailed);
  // Nothing to add: 1, and the toggle does not move.
  EXPECT_EQ(NativeCall<i32>(Key(2206), i32{99}), 1);
  EXPECT_EQ(NativeCall<i32>(Key(2226), At(&empty, 8)), 1);
  // The fourth counted call, so 0. Had just one of the two refused calls above moved the toggle,
  // this would be a failure.
  EXPECT_EQ(NativeCall<i32>(Key(2226), At(&buffer, 8)), 0);

  // The two ids of one native share its toggle.
  ONL_tt_MailId id{1, 2};
  EXPECT_EQ(NativeCall<i32>(Key(2203), At(&id, 4)), kFailed);
  EXPECT_EQ(NativeCall<i32>(Key(2229), At(&id, 4)), 0);
  // Filter and own id write zeros on success.
  ONL_tt_MailId ids[2] = {{5, 6}, {7, 8}};
  EXPECT_EQ(NativeCall<i32>(Key(2215), At(ids, 4), i32{2}), kFailed);
  // A failing filter call leaves the ids as they were.
  EXPECT_EQ(ids[0].u32_Low, 5u);
  EXPECT_EQ(NativeCall<i32>(Key(2215), At(ids, 4), i32{2}), 0);
  EXPECT_EQ(ids[0].u32_Low | ids[0].u32_High, 0u);
  // The second id keeps its value although the count given was 2: the success answer clears the
  // first id alone.
  EXPECT_EQ(ids[1].u32_Low, 7u);
  EXPECT_EQ(NativeCall<i32>(Key(2225), At(&id, 4)), kFailed);
  EXPECT_EQ(NativeCall<i32>(Key(2231), At(&id, 4)), 0);
  EXPECT_EQ(id.u32_Low | id.u32_High, 0u);

  // Answers that never depend on the service.
  for (u32 n = 0; n < 3; ++n) {
    // Three rounds, because a toggled operation would change its answer by the second.
    EXPECT_EQ(NativeCall<i32>(Key(2213)), 20);
    EXPECT_EQ(NativeCall<i32>(Key(2209)), 0);
    EXPECT_EQ(NativeCall<i32>(Key(2214)), 0);
  }
}

TEST_F(MailNatives, SequenceStateAndTheRetryTimer) {
  EXPECT_EQ(NativeCall<i32>(Key(2201)), 1);
  EXPECT_EQ(NativeCall<i32>(Key(2224)), 0);
  // 2211 turns both answers round: 2201 goes from 1 to 0 and 2224 from 0 to 1.
  EXPECT_EQ(NativeCall<i32>(Key(2211)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(2201)), 0);
  EXPECT_EQ(NativeCall<i32>(Key(2224)), 1);
  NativeCall(Key(2212));
  EXPECT_EQ(NativeCall<i32>(Key(2224)), 0);
  // Sets the state again, so that the 0 read after 2202 comes from 2202 and not from the earlier
  // 2212.
  NativeCall(Key(2211));
  NativeCall(Key(2202));
  EXPECT_EQ(NativeCall<i32>(Key(2224)), 0);

  // The retry is set directly on the manager. While it runs, 2201 answers 1, not the stored result
  // 5.
  Mail().mu32_Retrying = 1;
  Mail().mi32_RetryResult = 5;
  EXPECT_EQ(NativeCall<i32>(Key(2201)), 1);
  Mail().TickInstance(1.5f);
  EXPECT_EQ(Mail().mu32_Ready, 0u);
  // Tick times add up: 1.5 is too short, and 1.5 + 0.6 = 2.1 is enough, though 0.6 alone would not
  // be.
  Mail().TickInstance(0.6f);
  EXPECT_EQ(Mail().mu32_Ready, 1u);
  EXPECT_EQ(Mail().mu32_Retrying, 0u);
  EXPECT_EQ(Mail().mf32_RetryTime, 0.0f);
  EXPECT_EQ(NativeCall<i32>(Key(2201)), 0);
}

TEST_F(MailNatives, FriendNamesArePlaceholdersInTheFacadesStrings) {
  u32 names[30];
  // The pattern tells slots the native never wrote from slots it set to zero.
  for (u32& n : names) n = 0xAAAAAAAA;
  ONL_tt_MailId ids[30] = {};
  EXPECT_EQ(NativeCall<i32>(Key(2210), At(names, 4), At(ids, 4), i32{30}), kFailed);
  EXPECT_EQ(names[0], 0xAAAAAAAAu);
  // The second call on the toggle that 2210 and 2230 share, so it succeeds. It returns the 10
  // names there are, not the 30 asked for.
  EXPECT_EQ(NativeCall<i32>(Key(2230), At(names, 4), At(ids, 4), i32{30}), 10);
  const char16_t* expected[10] = {u"Fake", u"Bidon", u"Machin", u"Bidule", u"Trucmuche",
                                  u"Inconnu", u"Unknown", u"Guest", u"Toto", u"Glouc"};
  for (u32 i = 0; i < 10; ++i) {
    EXPECT_EQ(TextAt(names[i]), expected[i]) << i;
    EXPECT_EQ(ids[i].u32_High, i);
    EXPECT_EQ(ids[i].u32_Low, 0u);
  }
  // Behind the names the native clears slots up to index 19 and leaves the rest alone, even with a
  // max of 30.
  for (u32 i = 10; i < 20; ++i) EXPECT_EQ(names[i], 0u) << i;
  for (u32 i = 20; i < 30; ++i) EXPECT_EQ(names[i], 0xAAAAAAAAu) << i;

  // A smaller max, a negative one.
  u32 few[3] = {};
  NativeCall<i32>(Key(2210), At(few, 4), At(ids, 4), i32{3});  // fails
  // The max caps the count at 3. The array has just 3 slots, so clearing must stop at the max too.
  EXPECT_EQ(NativeCall<i32>(Key(2210), At(few, 4), At(ids, 4), i32{3}), 3);
  EXPECT_EQ(TextAt(few[2]), u"Machin");
  NativeCall<i32>(Key(2210), At(few, 4), At(ids, 4), i32{-5});
  // A negative max counts as 0 names; the call before it used up the failing turn.
  EXPECT_EQ(NativeCall<i32>(Key(2210), At(few, 4), At(ids, 4), i32{-5}), 0);
}

TEST_F(MailNatives, ReceivedTextsAreFilteredByTheAllowedCharacters) {
  u32 text = 0;
  // No filter: the text as the service gave it; the out text is set even
  // when the service fails.
  EXPECT_EQ(NativeCall<i32>(Key(2216), i32{0}, At(&text, 4)), kFailed);
  // The slot receives the address of the manager's own sender buffer, not a copy.
  EXPECT_EQ(sys::FromU32<char16_t>(text), Mail().maz_Sender);
  EXPECT_EQ(NativeCall<i32>(Key(2216), i32{0}, At(&text, 4)), 0);
  EXPECT_EQ(TextAt(text), u"Fake");

  char16_t allowed[4] = {u'a', u'b', u'c', 0};
  NativeCall(Key(2228), At(allowed, 4));
  EXPECT_EQ(Mail().HasCharactersAllowed(), 1u);
  NativeCall(Key(2216), i32{0}, At(&text, 4));
  EXPECT_EQ(NativeCall<i32>(Key(2216), i32{0}, At(&text, 4)), 0);
  // From "Fake" only the a is in the allowed text "abc"; F, k and e each become a question mark.
  EXPECT_EQ(TextAt(text), u"?a??");

  // Subject and text buffers: as they are (none yet), and the service's code.
  text = 1;
  // The slot starts at 1, so the 0 read next shows that it is written even when the service fails.
  EXPECT_EQ(NativeCall<i32>(Key(2217), i32{0}, At(&text, 4)), kFailed);
  EXPECT_EQ(text, 0u);
  EXPECT_EQ(NativeCall<i32>(Key(2218), i32{0}, At(&text, 4)), kFailed);
  EXPECT_EQ(NativeCall<i32>(Key(2218), i32{0}, At(&text, 4)), 0);
}

TEST_F(MailNatives, TheFontFilterAlwaysReplacesItsListedCharacters) {
  K3D_texture font;
  font.mpz_FontCharacters = u"#Fak";
  constexpr u32 kFontKey = 0x0A000123;
  // 2232 gets a key, not a pointer, so the font must be registered under that key first.
  LOA_AddAddress(kFontKey, &font);
  NativeCall(Key(2232), kFontKey);
  EXPECT_EQ(Mail().HasCharactersAllowed(), 1u);
  char16_t text[] = u"#Fake\u2248";
  Mail().ReplaceUnallowedCharacters(text);
  EXPECT_EQ(std::u16string(text), u"?Fak??");
  // The font is a local object, so its address must leave the loader before the test returns.
  LOA_b_DeleteAddress(&font);

  // A key that names no texture: only the listed characters go.
  NativeCall(Key(2232), u32{0x0A000999});
  char16_t other[] = u"#Zz\u2206";
  Mail().ReplaceUnallowedCharacters(other);
  EXPECT_EQ(std::u16string(other), u"?Zz?");

  // The allowed text wins over the font.
  char16_t allowed[2] = {u'Z', 0};
  NativeCall(Key(2228), At(allowed, 4));
  char16_t third[] = u"Zz";
  Mail().ReplaceUnallowedCharacters(third);
  // With the font setting alone z would stay, as in the text before; the allowed text holds only
  // Z.
  EXPECT_EQ(std::u16string(third), u"Z?");
  EXPECT_EQ(VID_MailManager::b_IsAlwaysReplaced(u'#'), 1u);
  EXPECT_EQ(VID_MailManager::b_IsAlwaysReplaced(u'?'), 0u);
}

TEST_F(MailNatives, AnAllowedTextWithoutTerminatorIsCopiedUpToTheBound) {
  const u32 chars = VID_kMailAllowedMaxChars + 8;
  auto* long_text = static_cast<char16_t*>(MEM_gpo_Main->p_Alloc(2 * (chars + 1)));
  for (u32 i = 0; i < chars; ++i) long_text[i] = u'x';
  // The terminator sits 8 characters past the bound, so the copy has to stop by its own limit.
  long_text[chars] = 0;
  NativeCall(Key(2228), At(long_text, 4));
  EXPECT_EQ(std::u16string(Mail().mpz_AllowedChars).size(), VID_kMailAllowedMaxChars);
  MEM_gpo_Main->Free(long_text);
}

}  // namespace
