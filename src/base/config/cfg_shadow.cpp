// Shadow definitions of the configuration text and the "<$shadow$>" path
// expansion.

#include "base/config/cfg_shadow.h"

#include "base/config/cfg_text.h"
#include "base/memory/memory_arena.h"
#include "base/text/std_memory.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"

CFG_tt_ShadowDef** CFG_gap_ShadowTable = nullptr;
u32 CFG_gu_ShadowTableSize = 0;

namespace {

constexpr char kShadowMacro[] = "<$shadow$>";
constexpr u32 kShadowMacroLength = sizeof(kShadowMacro) - 1;

bool b_IsDropped(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a list value at ';' up to the end of its line, dropping blanks,
// tabs and carriage returns. Every item ended by ';' is handed on (an empty
// one too), the last one only when it is not empty. Items are cut to
// itemSize - 1 characters.
template <class Emit>
void SplitList(const char* value, u32 itemSize, Emit emit) {
  char item[CFG_kValueSize];
  u32 n = 0;
  for (const char* p = value; *p && *p != '\n'; ++p) {
    if (b_IsDropped(*p)) continue;
    if (*p == ';') {
      item[n] = 0;
      emit(item);
      n = 0;
    } else if (n + 1 < itemSize) {
      item[n++] = *p;
    }
  }
  if (n) {
    item[n] = 0;
    emit(item);
  }
}

// The value of "<prefix>[name]" copied into value (CFG_kValueSize bytes);
// false when the key is absent.
bool b_GetNamedValue(const char* prefix, const char* name, char* value) {
  char key[64];
  STD_snprintf(key, sizeof(key), "%s[%s]", prefix, name);
  const char* found = CFG_pz_GetStringVal(key);
  if (!found) return false;
  STD_strcpy(value, CFG_kValueSize, found);
  return true;
}

void AppendDefinition(const char* name) {
  auto* def = static_cast<CFG_tt_ShadowDef*>(MEM_gpo_Main->p_Alloc(sizeof(CFG_tt_ShadowDef)));
  if (!def) return;
  STD_memclear(def, sizeof(*def));
  auto** table = static_cast<CFG_tt_ShadowDef**>(
      MEM_gpo_Main->p_Realloc(CFG_gap_ShadowTable, (CFG_gu_ShadowTableSize + 1) * sizeof(CFG_tt_ShadowDef*)));
  if (!table) {
    MEM_gpo_Main->Free(def);
    return;
  }
  STD_strncpy(def->az_Name, name, sizeof(def->az_Name));
  CFG_gap_ShadowTable = table;
  CFG_gap_ShadowTable[CFG_gu_ShadowTableSize++] = def;
}

void AppendBranch(CFG_tt_ShadowDef* def, const char* name) {
  if (def->u16_BranchCount == 0xFFFF) return;
  auto* block = static_cast<char*>(MEM_gpo_Main->p_Alloc(CFG_kShadowBranchSize));
  if (!block) return;
  auto** branches =
      static_cast<char**>(MEM_gpo_Main->p_Realloc(def->ppz_Branches, (def->u16_BranchCount + 1u) * sizeof(char*)));
  if (!branches) {
    MEM_gpo_Main->Free(block);
    return;
  }
  STD_memclear(block, CFG_kShadowBranchSize);
  STD_strncpy(block, name, CFG_kShadowBranchSize);
  def->ppz_Branches = branches;
  def->ppz_Branches[def->u16_BranchCount++] = block;
}

// Copies from `from` into out (CFG_kExpandedSize bytes) up to the end of
// the text, a '$' or a '.'.
void AppendUpToMark(char* out, const char* from) {
  u32 length = STD_strlen(out);
  for (; *from && *from != '$' && *from != '.' && length + 1 < CFG_kExpandedSize; ++from) out[length++] = *from;
  out[length] = 0;
}

}  // namespace

void CFG_FreeShadowTable() {
  for (u32 i = 0; i < CFG_gu_ShadowTableSize; ++i) {
    CFG_tt_ShadowDef* def = CFG_gap_ShadowTable[i];
    for (u32 b = 0; b < def->u16_BranchCount; ++b) MEM_gpo_Main->Free(def->ppz_Branches[b]);
    MEM_gpo_Main->Free(def->ppz_Branches);
    MEM_gpo_Main->Free(def);
  }
  if (CFG_gap_ShadowTable) MEM_gpo_Main->Free(CFG_gap_ShadowTable);
  CFG_gap_ShadowTable = nullptr;
  CFG_gu_ShadowTableSize = 0;
}

void CFG_ReadShadowList() {
  CFG_FreeShadowTable();
  if (!MEM_gpo_Main) return;
  char value[CFG_kValueSize];
  const char* list = CFG_pz_GetStringVal("BIG_ShadowList");
  if (!list) return;
  STD_strcpy(value, list);
  SplitList(value, sizeof(CFG_tt_ShadowDef::az_Name), AppendDefinition);

  for (u32 i = 0; i < CFG_gu_ShadowTableSize; ++i) {
    CFG_tt_ShadowDef* def = CFG_gap_ShadowTable[i];
    if (b_GetNamedValue("BIG_ShadowBranchList", def->az_Name, value))
      SplitList(value, CFG_kShadowBranchSize, [def](const char* item) { AppendBranch(def, item); });
    if (b_GetNamedValue("BIG_ShadowRawData", def->az_Name, value)) {
      u32 n = 0;
      for (const char* p = value; *p && *p != '\n' && n + 1 < sizeof(def->az_RawData); ++p)
        if (!b_IsDropped(*p)) def->az_RawData[n++] = *p;
      def->az_RawData[n] = 0;
    }
    if (def->u16_BranchCount == 0) continue;
    if (!b_GetNamedValue("BIG_ShadowBranchCurr", def->az_Name, value)) {
      CFG_Report("[BIGfile]ERR1208: Bad import section, BIG_ShadowBranchCurr[%s] is not found.\n", def->az_Name);
      continue;
    }
    // The first branch whose name begins the value, in list order.
    for (u32 b = 0; b < def->u16_BranchCount; ++b) {
      const char* branch = def->ppz_Branches[b];
      if (STD_strncmp(value, branch, static_cast<i32>(STD_strlen(branch))) == 0) {
        def->u16_CurBranch = static_cast<u16>(b);
        break;
      }
    }
  }
}

CFG_tt_ShadowDef* CFG_pt_FindShadowDef(const char* extension) {
  if (!extension) return nullptr;
  for (u32 i = 0; i < CFG_gu_ShadowTableSize; ++i)
    if (STD_strcmpi(CFG_gap_ShadowTable[i]->az_Name, extension) == 0) return CFG_gap_ShadowTable[i];
  return nullptr;
}

const char* CFG_pz_GetShadowBranch(const CFG_tt_ShadowDef* def) {
  if (!def || def->u16_BranchCount == 0) return CFG_kDefaultShadowBranch;
  return def->ppz_Branches[def->u16_CurBranch < def->u16_BranchCount ? def->u16_CurBranch : 0];
}

const char* CFG_pz_ExpandShadowPath(const char* path) {
  thread_local char t_az_Expanded[CFG_kExpandedSize];
  if (!path || !CFG_b_MacroTableExists() || STD_strncmp(path, kShadowMacro, kShadowMacroLength) != 0) return path;
  const char* root = CFG_pz_GetMacroValue(kShadowMacro);
  if (!root) return path;
  // Built aside first: the path may be this thread's previous result.
  char buffer[CFG_kExpandedSize];
  STD_snprintf(buffer, sizeof(buffer), "%s%s", root, path + kShadowMacroLength);

  const char* dot = STD_strrchr(buffer, '.');
  const CFG_tt_ShadowDef* def = dot ? CFG_pt_FindShadowDef(dot + 1) : nullptr;
  if (def && def->u16_BranchCount) {
    // A default link's "$hd$" and what follows become "<branch>.<name>".
    if (char* dollar = STD_strchr(buffer, '$')) {
      *dollar = 0;
      STD_strncat(buffer, CFG_pz_GetShadowBranch(def), sizeof(buffer) - STD_strlen(buffer));
      STD_strncat(buffer, ".", sizeof(buffer) - STD_strlen(buffer));
      STD_strncat(buffer, def->az_Name, sizeof(buffer) - STD_strlen(buffer));
    }
  } else if (def) {
    // The older link form: one character after the first '.', eight key
    // digits, one more character, then the extension. It moves into the
    // folder layout of current links. Shorter texts are left alone.
    const char* p = STD_strchr(buffer[0] == '.' ? buffer + 1 : buffer, '.');
    if (p && STD_strncmp(p, ".$hd$.", 6) != 0 && STD_strnlen(p, 11) == 11) {
      char rebuilt[CFG_kExpandedSize];
      STD_snprintf(rebuilt, sizeof(rebuilt), "%s/%.2s/%.2s/%.8s.$hd$.", root, p + 2, p + 8, p + 2);
      AppendUpToMark(rebuilt, p + 11);
      STD_strcpy(buffer, rebuilt);
    }
  }
  STD_strcpy(t_az_Expanded, buffer);
  return t_az_Expanded;
}
