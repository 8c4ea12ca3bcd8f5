// The sound variables file (kind 8) and the library's store of sound
// variable values.

#include <algorithm>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "sound/slib_modulator.h"

namespace {

constexpr u8 kVarRead = LOA_kModeAlways;
constexpr u32 kVariablesVersion = 1;
// Smallest stored variable: version, id, scope, count, name, skipped word.
constexpr u32 kVariableMinBytes = 4 + 2 + 4 + 1 + 64 + 4;
// One stored value is the value byte followed by 64 bytes that b_LoadFrom skips.
constexpr u32 kValueBytes = 1 + 64;

void ReportVariables(u32 key, const char* fault) {
  CFG_Report("[SND]ERR0014: Sound variables file $k%x is refused: %s\n", key, fault);
}

}  // namespace

// ---- A variable.

u32 SLib_tt_SoundVariable::b_IsAllowed(u8 value) const {
  return std::find(au8_Values.begin(), au8_Values.end(), value) != au8_Values.end();
}

// Keeps the list free of duplicates and within SLib_kVariableMaxValues; 0 means the value was
// already there or the list is full, and nothing changed.
u32 SLib_tt_SoundVariable::b_AddValue(u8 value) {
  if (b_IsAllowed(value) || au8_Values.size() >= SLib_kVariableMaxValues) return 0;
  au8_Values.push_back(value);
  return 1;
}

// An index past the end is ignored. The values behind the removed one move down by one, so indices
// held by a caller shift.
void SLib_tt_SoundVariable::RemoveValue(u32 index) {
  if (index < au8_Values.size()) au8_Values.erase(au8_Values.begin() + index);
}

// ---- The file.

u32 SLib_sound_variable_file::b_Load(LOA_tt_Ref* ref) {
  // The key is stored before anything can fail, because the reports below name the file by it.
  mu32_Key = ref->h_Key;
  if (LOA_b_IsStreaming()) {
    ReportVariables(mu32_Key, "it is read from its entry only, not from a load stream");
    return 0;
  }
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor == nullptr) {
    // An entry of no bytes is an empty file.
    if (!LOA_b_ReadFailed() && size == 0) return 1;
    ReportVariables(mu32_Key, "its entry cannot be read");
    return 0;
  }
  return b_LoadFrom(cursor, size);
}

// Variables are parsed into a local list that replaces mapt_Variables at the very end, so a
// refused file leaves the list empty and not half filled. A size of 0 counts as a valid file
// without variables.
u32 SLib_sound_variable_file::b_LoadFrom(char* cursor, u32 size) {
  mapt_Variables.clear();
  if (size == 0) return 1;
  LOA_ReadBufferScope scope(cursor, size);
  const char* end = cursor + size;
  const u32 version = LOA_u32_Read(&cursor, kVarRead);
  const u16 count = LOA_u16_Read(&cursor, kVarRead);
  if (LOA_b_ReadFailed()) {
    ReportVariables(mu32_Key, "its head is cut short");
    return 0;
  }
  if (version > kVariablesVersion) {
    ReportVariables(mu32_Key, "its version is newer than 1");
    return 0;
  }
  // Checked before the reserve, so a false count cannot ask for memory the data does not back. A
  // variable takes at least 79 bytes: a count of 10 needs 790 bytes after the head. The product is
  // taken in 64 bits.
  if (static_cast<u64>(count) * kVariableMinBytes > static_cast<u64>(end - cursor)) {
    ReportVariables(mu32_Key, "its variable count is larger than its data");
    return 0;
  }
  std::vector<std::unique_ptr<SLib_tt_SoundVariable>> variables;
  variables.reserve(count);
  for (u32 i = 0; i < count; ++i) {
    std::unique_ptr<SLib_tt_SoundVariable> variable(new SLib_tt_SoundVariable);
    const u32 entryVersion = LOA_u32_Read(&cursor, kVarRead);
    // The version is judged only when its read succeeded; a failed read falls through to the
    // cut-short report below.
    if (!LOA_b_ReadFailed() && entryVersion > kVariablesVersion) {
      ReportVariables(mu32_Key, "a variable's version is newer than 1");
      return 0;
    }
    variable->u16_Id = LOA_u16_Read(&cursor, kVarRead);
    variable->u32_Scope = LOA_u32_Read(&cursor, kVarRead);
    const u8 values = LOA_u8_Read(&cursor, kVarRead);
    LOA_SkipBytes(64 + 4, &cursor, LOA_kModeNotIn23);
    // The same test per variable, at 65 bytes a value: 3 values need 195 bytes between the cursor
    // and the end.
    if (!LOA_b_ReadFailed() && static_cast<u64>(values) * kValueBytes > static_cast<u64>(end - cursor)) {
      ReportVariables(mu32_Key, "a variable's value count is larger than its data");
      return 0;
    }
    variable->au8_Values.reserve(values);
    for (u32 v = 0; v < values && !LOA_b_ReadFailed(); ++v) {
      variable->au8_Values.push_back(LOA_u8_Read(&cursor, kVarRead));
      LOA_SkipBytes(64, &cursor, LOA_kModeNotIn23);
    }
    // One check covers the reads of the whole entry, so the variable joins the list only when
    // complete.
    if (LOA_b_ReadFailed()) {
      ReportVariables(mu32_Key, "a variable is cut short");
      return 0;
    }
    variables.push_back(std::move(variable));
  }
  LOA_SkipBytes(4, &cursor, LOA_kModeNotIn23);
  if (LOA_b_ReadFailed()) {
    ReportVariables(mu32_Key, "its closing word is missing");
    return 0;
  }
  mapt_Variables = std::move(variables);
  return 1;
}

void SLib_sound_variable_file::CopyFrom(SLib_file* other) {
  auto* source = dynamic_cast<SLib_sound_variable_file*>(other);
  // A source of another file type changes nothing. Copying from itself has to stop here too, since
  // the clear below would empty the source before it is read.
  if (source == nullptr || source == this) return;
  mu16_Kind = source->mu16_Kind;
  mapt_Variables.clear();
  for (const auto& variable : source->mapt_Variables) {
    // Each variable is built anew, so the two files share no variable object and either may be
    // reloaded or destroyed alone.
    std::unique_ptr<SLib_tt_SoundVariable> copy(new SLib_tt_SoundVariable);
    copy->u16_Id = variable->u16_Id;
    copy->u32_Scope = variable->u32_Scope;
    for (u8 value : variable->au8_Values) copy->b_AddValue(value);
    mapt_Variables.push_back(std::move(copy));
  }
}

// A computed size, not the heap use: two variables with 3 and 1 values give 6 + 8 + 14 + 12 = 40.
u32 SLib_sound_variable_file::u32_GetMemorySize(u32) {
  u32 size = 6 + 4 * u16_GetCount();
  for (const auto& variable : mapt_Variables) size += static_cast<u32>(variable->au8_Values.size()) + 11;
  return size;
}

// With two variables of one id the first in file order is found. The file keeps ownership; the
// pointer dies when the file is loaded or copied into again.
SLib_tt_SoundVariable* SLib_sound_variable_file::pt_FindVariable(u16 id) const {
  for (const auto& variable : mapt_Variables)
    if (variable->u16_Id == id) return variable.get();
  return nullptr;
}

// ---- Values.

void SLib_VariableValues::BindFile(SLib_sound_variable_file* file) {
  // Stored values were checked against the old file's definitions, so they are dropped before the
  // new file takes over.
  ClearKeepFile();
  mpo_File = file;
}

// With no file bound, SetValue does nothing and u8_GetValue returns 0.
void SLib_VariableValues::Clear() {
  ClearKeepFile();
  mpo_File = nullptr;
}

// These are parallel arrays: index i of the global pair, or of the modifier triple, describes one
// entry. They must grow and empty together.
void SLib_VariableValues::ClearKeepFile() {
  mau8_GlobalValues.clear();
  mau16_GlobalKeys.clear();
  mapo_Modifiers.clear();
  mau8_ModifierValues.clear();
  mau16_ModifierKeys.clear();
}

i32 SLib_VariableValues::i32_FindGlobal(u16 key) const {
  for (size_t i = 0; i < mau16_GlobalKeys.size(); ++i)
    if (mau16_GlobalKeys[i] == key) return static_cast<i32>(i);
  return -1;
}

i32 SLib_VariableValues::i32_FindModifier(const MDF* modifier, u16 key) const {
  for (size_t i = 0; i < mau16_ModifierKeys.size(); ++i)
    if (mapo_Modifiers[i] == modifier && mau16_ModifierKeys[i] == key) return static_cast<i32>(i);
  return -1;
}

// Creates the entry with its default on first use; an existing entry keeps its value.
void SLib_VariableValues::AddGlobal(const SLib_tt_SoundVariable& definition) {
  if (i32_FindGlobal(definition.u16_Id) >= 0) return;
  mau16_GlobalKeys.push_back(definition.u16_Id);
  mau8_GlobalValues.push_back(definition.u8_GetDefault());
}

// An entry is identified by modifier address and key together, so two modifiers hold separate
// values for one variable.
void SLib_VariableValues::AddModifier(MDF* modifier, const SLib_tt_SoundVariable& definition) {
  if (i32_FindModifier(modifier, definition.u16_Id) >= 0) return;
  mapo_Modifiers.push_back(modifier);
  mau16_ModifierKeys.push_back(definition.u16_Id);
  mau8_ModifierValues.push_back(definition.u8_GetDefault());
}

// A value outside the variable's list is replaced by the default, not refused. A non-zero scope
// keeps one value for the whole library and ignores the modifier; scope 0 keeps one per modifier,
// and a null modifier then stores nothing.
void SLib_VariableValues::SetValue(MDF* modifier, u16 key, u8 value) {
  const SLib_tt_SoundVariable* definition = mpo_File != nullptr ? mpo_File->pt_FindVariable(key) : nullptr;
  if (definition == nullptr) return;
  if (!definition->b_IsAllowed(value)) value = definition->u8_GetDefault();
  if (definition->u32_Scope != 0) {
    AddGlobal(*definition);
    // AddGlobal has just made sure the key exists, so the search cannot return -1 here.
    mau8_GlobalValues[static_cast<size_t>(i32_FindGlobal(key))] = value;
  } else if (modifier != nullptr) {
    AddModifier(modifier, *definition);
    mau8_ModifierValues[static_cast<size_t>(i32_FindModifier(modifier, key))] = value;
  }
}

// Reading creates a missing entry with its default, so a get can grow the arrays. An undefined
// variable reads as 0; scope 0 without a modifier gives the default and stores nothing.
u8 SLib_VariableValues::u8_GetValue(MDF* modifier, u16 key) {
  const SLib_tt_SoundVariable* definition = mpo_File != nullptr ? mpo_File->pt_FindVariable(key) : nullptr;
  if (definition == nullptr) return 0;
  if (definition->u32_Scope != 0) {
    AddGlobal(*definition);
    return mau8_GlobalValues[static_cast<size_t>(i32_FindGlobal(key))];
  }
  if (modifier == nullptr) return definition->u8_GetDefault();
  AddModifier(modifier, *definition);
  return mau8_ModifierValues[static_cast<size_t>(i32_FindModifier(modifier, key))];
}
