// The mail and friends service as the program has it on PC: a back end
// whose operations alternately fail and succeed and hand out fixed
// placeholder data. The engine's mail facade (engine/mail) forwards to it.
//
// Each operation has a toggle, a byte that starts at 1: a call fails (-100)
// while its toggle is 1 and succeeds (0) while it is 0, and flips it. So the
// first call of every operation fails, the second succeeds, and so on. Adding
// a photo and adding a binary blob share one toggle. Data handed in (texts,
// photos, blobs, recipients) is not kept. The toggles live for the whole run.
#pragma once

#include "platform/sys/types.h"

// A 64-bit recipient or friend id as scripts hold it: two words, the low
// word first (the file layer's ONL_tt_MailId keeps its high word first).
struct ONL_tt_MailId {
  u32 u32_Low;
  u32 u32_High;
};
static_assert(sizeof(ONL_tt_MailId) == 8);

inline constexpr i32 ONL_kMailOk = 0;
inline constexpr i32 ONL_kMailFailed = -100;
// A friend name: 12 wide characters (24 bytes), terminator included.
inline constexpr u32 ONL_kMailNameChars = 12;
// Friend names the back end hands out at most.
inline constexpr u32 ONL_kMailPlaceholderFriends = 10;

class ONL_MailService {
 public:
  static i32 PrepareMail(u32 kind);
  static i32 AddRecipient(ONL_tt_MailId id);
  static i32 SetSubject(const char* text);
  static i32 SetText(const char* text);
  static i32 SetWText(const char16_t* text);
  static i32 AddPhoto(const u8* data, u32 size);
  static i32 AddBinary(const u8* data, u32 size);
  static i32 Send();
  static i32 DeleteMsg(u32 index);
  static i32 SetType(u32 type);
  // On success: *type := 0.
  static i32 GetType(u32 index, u32* type);
  // On success: ids[0] := 0 (the first element, both words).
  static i32 Filter(ONL_tt_MailId* ids, u32 count);
  // On success: *id := {0, 0}.
  static i32 GetMyId(ONL_tt_MailId* id);
  static i32 GetBinary(u32 index, u8** data, u32* size);
  // On success: "Fake" into the 12-character sender buffer.
  static i32 GetSender(u32 index, char16_t* sender);
  static i32 GetSubject(u32 index);
  static i32 GetText(u32 index);
  // On success: for i below n = min(max, 10), slot i of `names` gets its
  // 24-byte string from the engine arena when it has none (a slot whose
  // allocation fails stays null and gets no name), placeholder name i is
  // copied into it and i goes to the high word of ids[i] (the low word is
  // not written); returns n. Else -100.
  static i32 GetFriendNames(char16_t** names, ONL_tt_MailId* ids, u32 max);

  // Every toggle back to 1, as at the start of a run (the program never
  // calls it; tests do).
  static void ResetToggles();
};
