/*
 * Stands in for a mail service: each operation tests and flips one byte of a shared table, and the
 * byte decides between success and failure. Where a call fills an output, it does so only after
 * its toggle reported success, so a failure leaves the caller's buffers untouched.
 */
#include "online/onl_mail.h"

#include "base/memory/memory_arena.h"

namespace {

enum Toggle : u32 {
  kPrepare,
  kRecipient,
  kSubject,
  kText,
  kWText,
  kData,  // photos and binary blobs
  kSend,
  kDelete,
  kSetType,
  kGetType,
  kFilter,
  kMyId,
  kGetBinary,
  kSender,
  kGetSubject,
  kGetText,
  kFriends,
  kToggleCount
};

// One 1 for each of the 17 toggles. A toggle added to the enum without a 1 here would start at 0,
// and its first call would succeed.
u8 gau8_Toggles[kToggleCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// True when this call succeeds; flips the toggle.
bool b_Succeeds(Toggle t) {
  // Starting from 1, the first call gives false and stores 0; the second gives true and stores 1
  // again.
  const bool ok = gau8_Toggles[t] == 0;
  gau8_Toggles[t] = ok ? 1 : 0;
  return ok;
}

i32 i32_Code(Toggle t) { return b_Succeeds(t) ? ONL_kMailOk : ONL_kMailFailed; }

constexpr const char* kPlaceholderNames[ONL_kMailPlaceholderFriends] = {
    "Fake", "Bidon", "Machin", "Bidule", "Trucmuche", "Inconnu", "Unknown", "Guest", "Toto", "Glouc"};

// An ASCII text into a wide buffer of ONL_kMailNameChars characters.
void CopyName(char16_t* out, const char* name) {
  u32 i = 0;
  // Stops at 11 characters, which leaves room for the terminator in the twelfth; a longer name
  // would be cut.
  for (; i + 1 < ONL_kMailNameChars && name[i] != 0; ++i) out[i] = static_cast<char16_t>(name[i]);
  out[i] = 0;
}

}  // namespace

i32 ONL_MailService::PrepareMail(u32) { return i32_Code(kPrepare); }
i32 ONL_MailService::AddRecipient(ONL_tt_MailId) { return i32_Code(kRecipient); }
i32 ONL_MailService::SetSubject(const char*) { return i32_Code(kSubject); }
i32 ONL_MailService::SetText(const char*) { return i32_Code(kText); }
i32 ONL_MailService::SetWText(const char16_t*) { return i32_Code(kWText); }
// Shares its toggle with AddBinary: after a reset a photo fails, and a blob added next succeeds.
i32 ONL_MailService::AddPhoto(const u8*, u32) { return i32_Code(kData); }
i32 ONL_MailService::AddBinary(const u8*, u32) { return i32_Code(kData); }
i32 ONL_MailService::Send() { return i32_Code(kSend); }
i32 ONL_MailService::DeleteMsg(u32) { return i32_Code(kDelete); }
i32 ONL_MailService::SetType(u32) { return i32_Code(kSetType); }
// Even on success the data pointer and the size are not written.
i32 ONL_MailService::GetBinary(u32, u8**, u32*) { return i32_Code(kGetBinary); }
i32 ONL_MailService::GetSubject(u32) { return i32_Code(kGetSubject); }
i32 ONL_MailService::GetText(u32) { return i32_Code(kGetText); }

i32 ONL_MailService::GetType(u32, u32* type) {
  if (!b_Succeeds(kGetType)) return ONL_kMailFailed;
  if (type != nullptr) *type = 0;
  return ONL_kMailOk;
}

i32 ONL_MailService::Filter(ONL_tt_MailId* ids, u32) {
  if (!b_Succeeds(kFilter)) return ONL_kMailFailed;
  if (ids != nullptr) ids[0] = ONL_tt_MailId{0, 0};
  return ONL_kMailOk;
}

i32 ONL_MailService::GetMyId(ONL_tt_MailId* id) {
  if (!b_Succeeds(kMyId)) return ONL_kMailFailed;
  if (id != nullptr) *id = ONL_tt_MailId{0, 0};
  return ONL_kMailOk;
}

i32 ONL_MailService::GetSender(u32, char16_t* sender) {
  if (!b_Succeeds(kSender)) return ONL_kMailFailed;
  if (sender != nullptr) CopyName(sender, kPlaceholderNames[0]);
  return ONL_kMailOk;
}

i32 ONL_MailService::GetFriendNames(char16_t** names, ONL_tt_MailId* ids, u32 max) {
  if (!b_Succeeds(kFriends)) return ONL_kMailFailed;
  // A max of 25 gives 10 names and a max of 3 gives 3. A max of 0 returns 0 and still flips the
  // toggle.
  const u32 n = max < ONL_kMailPlaceholderFriends ? max : ONL_kMailPlaceholderFriends;
  for (u32 i = 0; i < n; ++i) {
    if (names != nullptr) {
      // A slot that already holds a pointer is reused and must have room for 12 characters.
      // Buffers allocated here are not freed here.
      if (names[i] == nullptr)
        names[i] = static_cast<char16_t*>(MEM_gpo_Main->p_Alloc(ONL_kMailNameChars * sizeof(char16_t)));
      if (names[i] != nullptr) CopyName(names[i], kPlaceholderNames[i]);
    }
    if (ids != nullptr) ids[i].u32_High = i;
  }
  return static_cast<i32>(n);
}

void ONL_MailService::ResetToggles() {
  for (u8& t : gau8_Toggles) t = 1;
}
