// TXT: the text-list modifier and the text module. Here only what the engine
// core needs of it today: the class (a modifier that worlds keep in their
// text lists), the module's opening, per-frame tick and closing, and the
// language choice with its table of two-letter codes, and its engine type id
// and able flags (applied every frame). The UI-integration subsystem gives
// texts their loading and dialogues.
//
// A test program may link a recording library in place of this one.
#pragma once

#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

struct TXT_tt_TextLang_;

// A text of a language group: its id, then the data-store key of the object
// that speaks it (0: none).
struct TXT_tt_TextID_ {
  u32 u32_Id;
  u32 h_SpeakerKey;
};

class TXT : public MDF_StandIn<8, 0x10> {
 public:
  static constexpr u32 kLanguageCount = 32;

  // Start, per-frame tick (ages the dialogue history by the frame time) and
  // shutdown of the text module.
  static void OpenModule();
  static void OneFrame();
  static void CloseModule();
  static u32 b_IsModuleOpen();

  // Selects the language the text module uses (now and for the next load
  // list), by its two-letter code
  // compared without regard to ASCII case; an unknown code (or null)
  // changes nothing.
  static void SetCurrentLang(const char* code);
  // The lower-case two-letter code of entry `index` of the language table,
  // "" past its end.
  static const char* pz_GetLangCode(u32 index);

  // Index of the current language in the table (initially "en"), and the
  // language asked for next (taken by the next load list).
  static u32 mu32_CurrentLang;
  static u32 mu32_NextCurrentLang;
  // The index of the current language.
  static u32 GetCurrentLang() { return mu32_CurrentLang; }
  // Sets the current language at once (ignored unless below 32).
  static void ForceCurrentLang(u32 language);
  // Queues the language's text lists of this modifier; 1 when anything was
  // queued. The stand-in has no text lists to queue.
  u32 TXT_LoadLangData(u32) { return 0; }
  void TXT_LoadLangData2(u32) {}
  // Frees the language tables after a switch.
  void TXT_AfterLoadingLangData() {}
  // The text with that id in the group's table of the current language, or
  // null (null group, no such text).
  static TXT_tt_TextID_* pt_IDToTextID(u32 id, TXT_tt_TextLang_* group);
};

// A language group: one table of texts per language. Here the least of it,
// which the text loading of the UI integration fills.
struct TXT_tt_TextLang_ {
  u32 au32_Count[TXT::kLanguageCount];
  TXT_tt_TextID_* apst_Texts[TXT::kLanguageCount];
};
