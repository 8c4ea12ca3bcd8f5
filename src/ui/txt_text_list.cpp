/*
 * Keeps the text module's open flag and its language choice, an index into a fixed table of 32
 * two-letter codes. Text groups are indexed with the current value, so both setters only store an
 * index below 32.
 */
#include "ui/txt_text_list.h"

#include "base/text/std_string.h"

namespace {
u32 gb_Open = 0;

// The languages texts may be written in, in table order.
constexpr const char* kLanguageCodes[TXT::kLanguageCount] = {
    "fr", "en", "da", "nl", "fi", "de", "it", "es", "pt", "sv", "pl", "ru", "ja", "zh", "sq", "ar",
    "bg", "be", "el", "ko", "no", "ro", "sr", "sk", "sl", "tr", "cs", "hu", "tw", "u0", "u1", "u2",
};
}  // namespace

u32 TXT::mu32_CurrentLang = 1;
u32 TXT::mu32_NextCurrentLang = 1;

void TXT::ForceCurrentLang(u32 language) {
  if (language < kLanguageCount) mu32_CurrentLang = language;
}

void TXT::OpenModule() { gb_Open = 1; }
void TXT::CloseModule() { gb_Open = 0; }
u32 TXT::b_IsModuleOpen() { return gb_Open; }

// Only the first two characters are compared, so "en-GB" selects index 1 just as "en" does.
void TXT::SetCurrentLang(const char* code) {
  if (code == nullptr) return;
  for (u32 i = 0; i < kLanguageCount; ++i)
    if (STD_strncmpi(code, kLanguageCodes[i], 2) == 0) {
      mu32_CurrentLang = mu32_NextCurrentLang = i;
      return;
    }
}

const char* TXT::pz_GetLangCode(u32 index) { return index < kLanguageCount ? kLanguageCodes[index] : ""; }
