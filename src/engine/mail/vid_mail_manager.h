// The mail facade: the engine's one way to the console mail and friends
// service. It composes messages (recipients, subject, text, photos, data
// blobs), sends them, reads received messages and the friend list, and
// replaces the characters of received texts that the UI cannot show. On PC
// the service is the online layer's back end (online/onl_mail.h); the facade
// and its character filters are the same for every back end.
//
// One instance, from the engine arena, created by the first poGet (every
// mail script function calls it), ticked once per frame, destroyed with the
// engine. The texts handed to scripts (sender, subject and text buffers,
// friend names) belong to the facade and stay valid until the next call that
// rewrites them or until destruction.
#pragma once

#include "online/onl_mail.h"
#include "platform/sys/types.h"

class K3D_texture;

// The friend list has room for this many names.
inline constexpr u32 VID_kMailMaxFriends = 20;
// Seconds the retry timer runs.
inline constexpr f32 VID_kMailRetryDelay = 2.0f;
// The character that replaces one the UI cannot show.
inline constexpr char16_t VID_kMailReplacement = u'?';
// An allowed-characters text is copied up to its terminator or this many
// characters, whichever comes first.
inline constexpr u32 VID_kMailAllowedMaxChars = 4096;

class VID_MailManager {
 public:
  // The instance, created on first call; null when it cannot be allocated.
  static VID_MailManager* poGet();
  // Frees every owned buffer and the instance; nothing without an instance.
  static void Destroy();
  // Once per frame (nothing without an instance): while retrying, adds the
  // frame time; past 2 seconds the sequence is open again and the retry
  // result 0.
  static void Tick();

  // Sequence state.
  i32 Begin(u32 flags);
  void End() { mu32_Ready = 0; }
  void Cancel() {
    mu32_Retrying = 0;
    mu32_Ready = 0;
  }
  u32 IsReady() const { return mu32_Ready; }
  i32 GetRetryResult() const { return mu32_Retrying != 0 ? 1 : mi32_RetryResult; }
  void TickInstance(f32 seconds);

  // Service operations: forwarded, the service's code returned (0 success,
  // -100 failure).
  i32 PrepareMail(u32 kind) { return ONL_MailService::PrepareMail(kind); }
  i32 AddRecipient(ONL_tt_MailId id) { return ONL_MailService::AddRecipient(id); }
  i32 SetSubject(const char* text) { return ONL_MailService::SetSubject(text); }
  i32 SetText(const char* text) { return ONL_MailService::SetText(text); }
  i32 SetWText(const char16_t* text) { return ONL_MailService::SetWText(text); }
  i32 AddPhoto(const u8* data, u32 size) { return ONL_MailService::AddPhoto(data, size); }
  i32 AddBinary(const u8* data, u32 size) { return ONL_MailService::AddBinary(data, size); }
  i32 Send() { return ONL_MailService::Send(); }
  i32 DeleteMsg(u32 index) { return ONL_MailService::DeleteMsg(index); }
  i32 SetType(u32 type) { return ONL_MailService::SetType(type); }
  i32 GetType(u32 index, u32* type) { return ONL_MailService::GetType(index, type); }
  i32 Filter(ONL_tt_MailId* ids, u32 count) { return ONL_MailService::Filter(ids, count); }
  i32 GetMyId(ONL_tt_MailId* id) { return ONL_MailService::GetMyId(id); }
  i32 GetBinary(u32 index, u8** data, u32* size) { return ONL_MailService::GetBinary(index, data, size); }

  // *text := the sender buffer, then the service fills it; on success the
  // buffer is filtered. The service's code.
  i32 GetSender(u32 index, char16_t** text);
  // *text := the subject (text) buffer as it is, then the service's code.
  i32 GetSubject(u32 index, char** text);
  i32 GetText(u32 index, char16_t** text);
  static u32 GetNbMaxOfFriends() { return VID_kMailMaxFriends; }
  // Makes the friend-name array on first use (20 null slots); max := min(max,
  // 20); asks the service for the names; when it gives n > 0 names, copies
  // the first max slots into names (null ones included) and filters names 0
  // to n - 1. Returns n (the service's code when it failed, and then names
  // is not written).
  i32 GetFriendNames(char16_t** names, ONL_tt_MailId* ids, u32 max);

  // Keeps a copy of the text (the previous one freed; null keeps none),
  // at most maxChars characters.
  void SetCharactersAllowed(const char16_t* text, u32 maxChars = VID_kMailAllowedMaxChars);
  void SetCharactersAllowedFont(K3D_texture* texture);
  u32 HasCharactersAllowed() const { return mpz_AllowedChars != nullptr || mppo_AllowedFont != nullptr ? 1 : 0; }
  // In place; a null text is left alone. The first uses the allowed text
  // when set, else the font when set, else changes nothing.
  void ReplaceUnallowedCharacters(char16_t* text) const;
  // Every character missing from the allowed text becomes '?'.
  void ReplaceUnallowedCharactersFromString(char16_t* text) const;
  // Every character the font has no glyph for, and every always-replaced
  // character, becomes '?'. With the font key resolved to no texture there
  // is no glyph to test: only the always-replaced characters are replaced.
  void ReplaceUnallowedCharactersFromFont(char16_t* text) const;
  // 1 for the 24 characters the font filter always replaces.
  static u32 b_IsAlwaysReplaced(char16_t character);

  static i32 GetErrorCode() { return 0; }
  static i32 NewMsgIsArrived() { return 0; }
  static void SetPattern(u32) {}

  static VID_MailManager* po_Instance;

  // In the Part's order.
  u32 mu32_FriendCount;
  u32 mu32_Ready;
  u32 mu32_Retrying;
  f32 mf32_RetryTime;
  i32 mi32_RetryResult;
  char* mpz_Subject;
  void* mp_SecondBuffer;
  char16_t* mpz_AllowedChars;
  K3D_texture** mppo_AllowedFont;  // a one-pointer cell, owned
  char16_t* mpz_Text;
  char16_t** mapz_FriendNames;  // mu32_FriendCount slots, each 12 wide characters or null
  char16_t maz_Sender[ONL_kMailNameChars];
};
