// Texts by id in a language group.

#include "ui/txt_text_list.h"

// Scans the current language's table in order, so the first of duplicate ids wins; the result
// points into the group's own array.
TXT_tt_TextID_* TXT::pt_IDToTextID(u32 id, TXT_tt_TextLang_* group) {
  if (group == nullptr || mu32_CurrentLang >= kLanguageCount) return nullptr;
  TXT_tt_TextID_* texts = group->apst_Texts[mu32_CurrentLang];
  if (texts == nullptr) return nullptr;
  for (u32 i = 0; i < group->au32_Count[mu32_CurrentLang]; ++i)
    if (texts[i].u32_Id == id) return &texts[i];
  return nullptr;
}
