// The language state and the module's life.

#include "base/text/std_string.h"
#include "ui/text/txt_text.h"

namespace {

// Makes OpenModule idempotent: a second call returns before TXT_OpenDialogs runs again.
// CloseModule has no such test and runs its releases on each call.
u32 txtlang_gb_Open = 0;

// The language table, index = language index.
constexpr const char* kTxtLangCodes[TXT::kLanguageCount] = {
    "fr", "en", "da", "nl", "fi", "de", "it", "es", "pt", "sv", "pl", "ru", "ja", "zh", "sq", "ar",
    "bg", "be", "el", "ko", "no", "ro", "sr", "sk", "sl", "tr", "cs", "hu", "tw", "u0", "u1", "u2",
};

}  // namespace

// Releases the narrow-text buffer (txt_lookup.cpp).
void TXT_FreeNarrowBuffer();

u32 TXT::mu32_CurrentLang = 1;
// SetCurrentLang writes only this pending index; it becomes current when ValidateLastLangSetting
// copies it over. ForceCurrentLang skips the pending index, so a later validation replaces the
// forced language.
u32 TXT::mu32_NextCurrentLang = 1;

void TXT::SetCurrentLang(u32 index) {
  if (index < kLanguageCount) mu32_NextCurrentLang = index;
}

void TXT::SetCurrentLang(const char* code) {
  if (code == nullptr || code[0] == 0 || code[1] == 0) return;
  // Only the first two characters are compared, so "en-US" picks index 1. An unmatched code leaves
  // the pending language as it was.
  for (u32 i = 0; i < kLanguageCount; ++i)
    if (STD_strncmpi(code, kTxtLangCodes[i], 2) == 0) {
      mu32_NextCurrentLang = i;
      return;
    }
}

void TXT::ForceCurrentLang(u32 index) {
  if (index < kLanguageCount) mu32_CurrentLang = index;
}

void TXT::ValidateLastLangSetting() { mu32_CurrentLang = mu32_NextCurrentLang; }

const char* TXT::pz_GetLangCode(u32 index) { return index < kLanguageCount ? kTxtLangCodes[index] : ""; }

void TXT::OpenModule() {
  if (txtlang_gb_Open != 0) return;
  TXT_OpenDialogs();
  txtlang_gb_Open = 1;
}
void TXT::CloseModule() {
  TXT_FreeNarrowBuffer();
  TXT_CloseDialogs();
  txtlang_gb_Open = 0;
}
u32 TXT::b_IsModuleOpen() { return txtlang_gb_Open; }
