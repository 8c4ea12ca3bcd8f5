/*
 * Wraps the online mail service in one lazily created object and makes received names displayable.
 * GetSender and GetFriendNames fetch wide text and pass it through ReplaceUnallowedCharacters,
 * which rewrites it in place with the filter the caller has set. An allowed-characters text takes
 * precedence over an allowed font. A pair of flags and a timer hold the ready and retry state, and
 * Destroy gives the buffers and the object back to the main arena.
 */
#include "engine/mail/vid_mail_manager.h"

#include <cstring>

#include "base/memory/memory_arena.h"
#include "base/timer/tim_frame_timer.h"
#include "visual/materials/k3d_texture.h"

VID_MailManager* VID_MailManager::po_Instance = nullptr;

namespace {

// Consulted by the font filter alone: these become '?' even when the font has a glyph for them.
constexpr char16_t kAlwaysReplaced[] = {0x0023, 0x02C7, 0x2021, 0x20A4, 0x2022, 0x2039, 0x20A3, 0x009B,
                                        0xFB01, 0x2013, 0x2014, 0x2020, 0xFB02, 0x2116, 0x220F, 0x2211,
                                        0x221A, 0x221E, 0x222B, 0x2248, 0x2264, 0x2265, 0x2202, 0x2206};
static_assert(sizeof(kAlwaysReplaced) / sizeof(kAlwaysReplaced[0]) == 24);

bool b_Contains(const char16_t* text, char16_t c) {
  for (; *text != 0; ++text)
    if (*text == c) return true;
  return false;
}

}  // namespace

VID_MailManager* VID_MailManager::poGet() {
  if (po_Instance != nullptr) return po_Instance;
  auto* m = static_cast<VID_MailManager*>(MEM_gpo_Main->p_Alloc(sizeof(VID_MailManager)));
  if (m == nullptr) return nullptr;
  // No constructor runs on the arena block. The zero fill is what makes the pointers null, and the
  // lazy allocations, the filter choice and Destroy all test for that.
  std::memset(static_cast<void*>(m), 0, sizeof(VID_MailManager));
  m->mi32_RetryResult = 1;
  po_Instance = m;
  return m;
}

void VID_MailManager::Destroy() {
  VID_MailManager* m = po_Instance;
  if (m == nullptr) return;
  MEM_gpo_Main->Free(m->mpz_Subject);
  MEM_gpo_Main->Free(m->mp_SecondBuffer);
  MEM_gpo_Main->Free(m->mpz_AllowedChars);
  MEM_gpo_Main->Free(m->mppo_AllowedFont);
  MEM_gpo_Main->Free(m->mpz_Text);
  // The names go before the array, which is the only way to reach them.
  if (m->mapz_FriendNames != nullptr) {
    for (u32 i = 0; i < m->mu32_FriendCount; ++i) MEM_gpo_Main->Free(m->mapz_FriendNames[i]);
    MEM_gpo_Main->Free(m->mapz_FriendNames);
  }
  MEM_gpo_Main->Free(m);
  po_Instance = nullptr;
}

void VID_MailManager::Tick() {
  if (po_Instance != nullptr) po_Instance->TickInstance(TIM_gf_DT);
}

void VID_MailManager::TickInstance(f32 seconds) {
  if (mu32_Retrying == 0) return;
  mf32_RetryTime += seconds;
  // The comparison is strict: with ticks of 0.5 seconds the fourth reaches 2.0 and keeps waiting,
  // and the fifth ends the retry.
  if (mf32_RetryTime > VID_kMailRetryDelay) {
    mu32_Retrying = 0;
    mf32_RetryTime = 0.0f;
    mu32_Ready = 1;
    mi32_RetryResult = 0;
  }
}

i32 VID_MailManager::Begin(u32) {
  mu32_Retrying = 0;
  mi32_RetryResult = 0;
  mu32_Ready = 1;
  return 0;
}

i32 VID_MailManager::GetSender(u32 index, char16_t** text) {
  if (text != nullptr) *text = maz_Sender;
  const i32 code = ONL_MailService::GetSender(index, maz_Sender);
  if (code != ONL_kMailOk) return code;
  // Forces a terminator into the last cell, so the filter's walk to the zero stays inside the
  // buffer whatever the service wrote.
  maz_Sender[ONL_kMailNameChars - 1] = 0;
  ReplaceUnallowedCharacters(maz_Sender);
  return 0;
}

i32 VID_MailManager::GetSubject(u32 index, char** text) {
  if (text != nullptr) *text = mpz_Subject;
  return ONL_MailService::GetSubject(index);
}

i32 VID_MailManager::GetText(u32 index, char16_t** text) {
  if (text != nullptr) *text = mpz_Text;
  return ONL_MailService::GetText(index);
}

i32 VID_MailManager::GetFriendNames(char16_t** names, ONL_tt_MailId* ids, u32 max) {
  // A failed allocation leaves the member null, so the next call tries again; once made, the array
  // is kept until Destroy.
  if (mapz_FriendNames == nullptr) {
    const u32 count = GetNbMaxOfFriends();
    auto* slots = static_cast<char16_t**>(MEM_gpo_Main->p_Alloc(count * sizeof(char16_t*)));
    if (slots == nullptr) return ONL_kMailFailed;
    for (u32 i = 0; i < count; ++i) slots[i] = nullptr;
    mapz_FriendNames = slots;
    mu32_FriendCount = count;
  }
  // Clamped first, because max bounds both the service call and the copy loop over the slots.
  if (max > mu32_FriendCount) max = mu32_FriendCount;
  const i32 n = ONL_MailService::GetFriendNames(mapz_FriendNames, ids, max);
  if (n <= 0) return n;
  if (names != nullptr)
    for (u32 i = 0; i < max; ++i) names[i] = mapz_FriendNames[i];
  // The caller's pointers share these strings, so filtering here also changes what names shows.
  for (i32 i = 0; i < n; ++i) ReplaceUnallowedCharacters(mapz_FriendNames[i]);
  return n;
}

void VID_MailManager::SetCharactersAllowed(const char16_t* text, u32 maxChars) {
  // The old copy is freed before text is read, so text must not point into it.
  MEM_gpo_Main->Free(mpz_AllowedChars);
  mpz_AllowedChars = nullptr;
  if (text == nullptr) return;
  u32 length = 0;
  while (length < maxChars && text[length] != 0) ++length;
  // Two bytes per character and two for the terminator: 3 characters take 8 bytes. An empty text
  // still sets a filter, one that turns every character into '?'.
  auto* copy = static_cast<char16_t*>(MEM_gpo_Main->p_Alloc(length * 2 + 2));
  if (copy == nullptr) return;
  std::memcpy(copy, text, length * 2);
  copy[length] = 0;
  mpz_AllowedChars = copy;
}

// The cell stays once made. Passing null stores a null texture in it, so HasCharactersAllowed
// still gives 1 and the font filter still replaces the fixed set.
void VID_MailManager::SetCharactersAllowedFont(K3D_texture* texture) {
  if (mppo_AllowedFont == nullptr) {
    mppo_AllowedFont = static_cast<K3D_texture**>(MEM_gpo_Main->p_Alloc(sizeof(K3D_texture*)));
    if (mppo_AllowedFont == nullptr) return;
  }
  *mppo_AllowedFont = texture;
}

void VID_MailManager::ReplaceUnallowedCharacters(char16_t* text) const {
  if (mpz_AllowedChars != nullptr)
    ReplaceUnallowedCharactersFromString(text);
  else if (mppo_AllowedFont != nullptr)
    ReplaceUnallowedCharactersFromFont(text);
}

void VID_MailManager::ReplaceUnallowedCharactersFromString(char16_t* text) const {
  if (text == nullptr || mpz_AllowedChars == nullptr) return;
  for (; *text != 0; ++text)
    if (!b_Contains(mpz_AllowedChars, *text)) *text = VID_kMailReplacement;
}

void VID_MailManager::ReplaceUnallowedCharactersFromFont(char16_t* text) const {
  if (text == nullptr || mppo_AllowedFont == nullptr) return;
  const K3D_texture* font = *mppo_AllowedFont;
  for (; *text != 0; ++text)
    if (b_IsAlwaysReplaced(*text) != 0 || (font != nullptr && font->b_IsCharInFont(*text) == 0))
      *text = VID_kMailReplacement;
}

u32 VID_MailManager::b_IsAlwaysReplaced(char16_t character) {
  for (char16_t c : kAlwaysReplaced)
    if (c == character) return 1;
  return 0;
}
