// The configuration text: private copy, directive scan, value readers,
// targets, defines, path macros and platform words.

#include "base/config/cfg_text.h"

#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

#include "base/config/cfg_shadow.h"
#include "base/files/std_file.h"
#include "base/memory/memory_arena.h"
#include "base/text/std_memory.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"

namespace {

struct Define {
  char* pz_Name;
  i32 i32_Target;  // target current when the symbol was defined (kept, not read)
};

struct Target {
  char* pz_Name;
  i32 i32_Parent;  // index of the enclosing target, -1 at top level
  char* pz_FullName;  // "Parent+Name"
};

struct Macro {
  const char* pz_Name;
  const char* pz_Value;
};

char* g_pz_Text = nullptr;
// Only the first g_u32_DefineCount slots are live. Their order means nothing, since CFG_Undef
// moves the last entry into the gap it makes.
Define g_aDefines[CFG_kMaxDefines];
u32 g_u32_DefineCount = 0;
// Records are only appended until CFG_Reset, so the indexes kept in i32_Parent and
// g_i32_CurrentTarget stay valid from one scan to the next.
Target g_aTargets[CFG_kMaxTargets];
u32 g_u32_TargetCount = 0;
i32 g_i32_CurrentTarget = -1;
// "begintarget" sections opened past the full table: ignored, each until its
// own "endtarget".
u32 g_u32_IgnoredTargetDepth = 0;
// Owned copy, null when no target is selected; every target section is then inactive. It survives
// CFG_LoadText, which resets with keepTarget set.
char* g_pz_SelectedTarget = nullptr;
// Null until BuildMacroTable succeeds. CFG_pz_GetMacroValue takes that null as the signal to look
// names up in the text instead.
Macro* g_pMacros = nullptr;
u32 g_u32_MacroCount = 0;
// One block holding the names and values of all macros. The Macro entries point into it, so table
// and pool are allocated and released together.
char* g_pz_MacroPool = nullptr;
char g_az_Value[CFG_kValueSize];
thread_local char t_az_Token[CFG_kTokenSize];
thread_local char t_az_Expanded[CFG_kExpandedSize];
CFG_tdpfn_Report g_pfn_Report = nullptr;

// Indexed by CFG_te_Platform, so the order must match the enum values 0 to 4.
constexpr const char* kPlatformWords[] = {"PC", "WII", "X360", "PS3", "EDITOR"};
// Same order as builtInValues in BuildMacroTable, which pairs the two arrays by index.
constexpr const char* kBuiltInMacros[] = {"<$exepath$>", "<$currpath$>", "<$projectpath$>", "<$shadow$>"};

// ---- Memory and text helpers (ASCII rules, as the engine's string
// services define them).

void* p_Alloc(std::size_t n) {
  // The upper bound keeps the narrowing to u32 below exact: a larger size would otherwise be cut
  // to a small block.
  if (!MEM_gpo_Main || n == 0 || n > 0xFFFFFFF0u) return nullptr;
  return MEM_gpo_Main->p_Alloc(static_cast<u32>(n));
}

void Free(void* p) {
  if (p && MEM_gpo_Main) MEM_gpo_Main->Free(p);
}

char* pz_Copy(const char* s, std::size_t n) {
  char* copy = static_cast<char*>(p_Alloc(n + 1));
  if (copy) {
    STD_memcpy(copy, s, static_cast<u32>(n));
    copy[n] = 0;
  }
  return copy;
}

char* pz_Copy(const char* s) {
  if (!MEM_gpo_Main) return nullptr;
  char* copy;
  STD_strdup(&copy, s);
  return copy;
}

bool b_IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool b_IsDigit(char c) { return c >= '0' && c <= '9'; }
bool b_IsIdentifierChar(char c) { return b_IsLetter(c) || b_IsDigit(c) || c == '_'; }
char c_Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// 1 when text begins with prefix, ignoring ASCII case.
bool b_BeginsWithNoCase(const char* text, const char* prefix) {
  return STD_strncmpi(text, prefix, static_cast<i32>(STD_strlen(prefix))) == 0;
}

// Byte order of the macro table: differences of the first differing
// characters taken as signed bytes.
int i_Compare(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Bytes from 0x80 up count as negative, so 0xE9 (-23) sorts before 'a' (97). Sorting and
    // searching the macro table must share this order, or the search misses entries.
    const int d = static_cast<signed char>(*a) - static_cast<signed char>(*b);
    if (d != 0 || !*a) return d;
  }
}

// Reads the identifier after a directive word: blanks skipped, then the
// longest run of letters, digits and '_' (cut to the value size).
void ReadIdentifier(const char* p, char* out) {
  while (*p == ' ' || *p == '\t') ++p;
  u32 n = 0;
  while (b_IsIdentifierChar(p[n]) && n < CFG_kValueSize - 1) {
    out[n] = p[n];
    ++n;
  }
  out[n] = 0;
}

const char* pz_NextLine(const char* p) {
  while (*p && *p != '\n') ++p;
  // At the last line this yields the terminator itself, which is what ends the scanning loops.
  return *p ? p + 1 : p;
}

bool b_SelectedBeginsWith(const char* fullName) {
  // The selected target must begin with the section's name, not the reverse: with "PC+Demo"
  // selected, sections "PC" and "PC+Demo" are active, while "PC+Demo+Intro" is not.
  return g_pz_SelectedTarget && b_BeginsWithNoCase(g_pz_SelectedTarget, fullName);
}

// ---- The scan

enum Directive { kDefine, kUndef, kEndif, kIfdef, kElse, kBeginTarget, kEndTarget, kNone };

struct DirectiveWord {
  const char* pz_Word;
  Directive e_Kind;
};

// Tried as prefixes in this order.
constexpr DirectiveWord kDirectives[] = {
    {"define", kDefine}, {"undef", kUndef},           {"endif", kEndif},         {"ifdef", kIfdef},
    {"else", kElse},     {"begintarget", kBeginTarget}, {"endtarget", kEndTarget},
};

// The value of the first active line that begins with key and holds an '=',
// or null. Directives act as they are met.
const char* pz_FindValue(const char* key) {
  if (!g_pz_Text || !key || !*key) return nullptr;
  const std::size_t keyLength = STD_strlen(key);
  // Number of open #ifdef levels counted from the outermost inactive one; 0 means active. With A
  // undefined, "#ifdef A" gives 1, a nested #ifdef 2, its #else leaves 2, its #endif gives 1, and
  // the #else of A gives 0.
  u32 inactiveDepth = 0;
  u32 ifdefCount = 0;
  u32 targetActive = 1;
  // A scan returns as soon as it finds its value, possibly inside a target section, so the section
  // state left by the previous scan is cleared here. The define table is not cleared and carries
  // over.
  g_i32_CurrentTarget = -1;
  g_u32_IgnoredTargetDepth = 0;
  char identifier[CFG_kValueSize];
  for (const char* p = g_pz_Text; *p; p = pz_NextLine(p)) {
    while (*p == ' ' || *p == '\t') ++p;
    // Directives are handled before the activity test further down: an inactive section can only
    // be left if its #else, #endif or #endtarget is still seen.
    if (*p == '#') {
      const char* word = p + 1;
      for (const DirectiveWord& d : kDirectives) {
        const std::size_t n = STD_strlen(d.pz_Word);
        if (STD_strncmp(word, d.pz_Word, n) != 0) continue;
        ReadIdentifier(word + n, identifier);
        switch (d.e_Kind) {
          case kDefine: CFG_Define(identifier); break;
          case kUndef: CFG_Undef(identifier); break;
          case kEndif:
            if (inactiveDepth > 0) --inactiveDepth;
            if (ifdefCount > 0) --ifdefCount;
            break;
          case kIfdef:
            ++ifdefCount;
            if (inactiveDepth > 0)
              ++inactiveDepth;
            else if (!CFG_b_IsDefined(identifier))
              inactiveDepth = 1;
            break;
          case kElse:
            // Flips 0 and 1 only. At 2 or more an enclosing section is inactive, so neither half
            // of the inner one may become active.
            if (inactiveDepth <= 1) inactiveDepth = 1 - inactiveDepth;
            break;
          case kBeginTarget: targetActive = CFG_BeginTarget(identifier); break;
          case kEndTarget: targetActive = CFG_EndTarget(); break;
          case kNone: break;
        }
        break;
      }
      continue;
    }
    if (inactiveDepth != 0 || !targetActive) continue;
    if (p[0] == '/' && p[1] == '/') continue;
    // Keys start with a letter, or with '<' for a macro definition; other lines are passed over.
    if (!b_IsLetter(*p) && *p != '<') continue;
    // Only the beginning of the line is compared, case-sensitively. When one key is the start of
    // another, the active line that comes first in the text answers for the shorter key.
    if (STD_strncmp(p, key, keyLength) != 0) continue;
    const char* q = p;
    while (*q && *q != '\n' && *q != '=') ++q;
    if (*q != '=') continue;
    ++q;
    while (*q == ' ' || *q == '\t') ++q;
    // An empty value ends the search as absent; later lines with the same key are not tried.
    if (*q == 0 || *q == '\n') return nullptr;
    return q;
  }
  return nullptr;
}

const char* pz_FindValue(const char* key, u32* found) {
  const char* value = pz_FindValue(key);
  if (found) *found = value != nullptr;
  return value;
}

// ---- Load-time passes

void CheckReservedWords() {
  // Only reports, and walks the lines without regard to #ifdef or target sections, so a reserved
  // word in an inactive part is reported too.
  if (!g_pz_Text) return;
  char identifier[CFG_kValueSize];
  for (const char* p = g_pz_Text; *p; p = pz_NextLine(p)) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '#') continue;
    std::size_t n;
    if (STD_strncmp(p + 1, "define", 6) == 0)
      n = 6;
    else if (STD_strncmp(p + 1, "undef", 5) == 0)
      n = 5;
    else
      continue;
    ReadIdentifier(p + 1 + n, identifier);
    for (const char* word : kPlatformWords) {
      if (STD_strcmp(identifier, word) == 0) {
        CFG_Report("[ConFiG]ERR0000: Users can not use #define/#undef with reserved keyword \"%s\".\n", identifier);
        break;
      }
    }
  }
}

void FreeMacroTable() {
  Free(g_pMacros);
  Free(g_pz_MacroPool);
  g_pMacros = nullptr;
  g_pz_MacroPool = nullptr;
  g_u32_MacroCount = 0;
}

void BuildMacroTable(const char* bigfilePath) {
  FreeMacroTable();
  struct Entry {
    std::string name;
    std::string value;
  };
  // Names and values are held as strings because each lookup below overwrites the shared value
  // buffer.
  std::vector<Entry> entries;

  // Candidate tokens run from a '<' to the next '>'; one too long for the
  // token buffer, or cut by the end of the text, ends the collection.
  if (g_pz_Text) {
    for (const char* p = g_pz_Text; (p = STD_strchr(p, '<')) != nullptr;) {
      // k stops at the closing '>': for "<data>" it is 5, and the token takes k + 1 = 6
      // characters. The longest accepted token has 255, which fits CFG_kTokenSize with its
      // terminator.
      u32 k = 1;
      while (k < CFG_kTokenSize - 1 && p[k] && p[k] != '>') ++k;
      if (k >= CFG_kTokenSize - 1 || p[k] != '>') break;
      std::string token(p, k + 1);
      p += k + 1;
      // A token that occurs only inside values is no key and gets no entry. One that occurs
      // several times is looked up and entered each time.
      const char* value = CFG_pz_GetTrimmedStringVal(token.c_str());
      if (value && *value) entries.push_back({std::move(token), value});
    }
  }

  const std::string projectPath = STD_IOGetProjectPath(bigfilePath);
  const std::string builtInValues[] = {STD_IOGetExecPath(), STD_IOGetCurrPath(), projectPath,
                                       projectPath + "/ZeMshadow"};
  for (u32 i = 0; i < 4; ++i) entries.push_back({kBuiltInMacros[i], builtInValues[i]});
  // A text line may define a built-in name as well. Overwriting every entry of that name makes the
  // computed value win, whichever duplicate the binary search lands on.
  for (Entry& e : entries)
    for (u32 i = 0; i < 4; ++i)
      if (e.name == kBuiltInMacros[i]) e.value = builtInValues[i];

  std::size_t poolSize = 0;
  // The 2 covers both terminators: "<data>" with value "/x/data" takes 6 + 7 + 2 = 15 bytes.
  for (const Entry& e : entries) poolSize += e.name.size() + e.value.size() + 2;
  g_pMacros = static_cast<Macro*>(p_Alloc(entries.size() * sizeof(Macro)));
  g_pz_MacroPool = static_cast<char*>(p_Alloc(poolSize));
  // If either block is missing both are dropped, so the table exists completely or not at all.
  if (!g_pMacros || !g_pz_MacroPool) {
    FreeMacroTable();
    return;
  }
  char* pool = g_pz_MacroPool;
  for (const Entry& e : entries) {
    Macro& m = g_pMacros[g_u32_MacroCount++];
    STD_memcpy(pool, e.name.c_str(), static_cast<u32>(e.name.size() + 1));
    m.pz_Name = pool;
    pool += e.name.size() + 1;
    STD_memcpy(pool, e.value.c_str(), static_cast<u32>(e.value.size() + 1));
    m.pz_Value = pool;
    pool += e.value.size() + 1;
  }
  // CFG_pz_GetMacroValue searches by halving and needs this order. Only the pointer pairs move;
  // the pool stays as written.
  std::sort(g_pMacros, g_pMacros + g_u32_MacroCount,
            [](const Macro& a, const Macro& b) { return i_Compare(a.pz_Name, b.pz_Name) < 0; });
}

}  // namespace

// ---- Loading and state

u32 CFG_LoadText(const char* text, u32 size, const char* bigfilePath) {
  // The old macro pool is freed here before the arguments are read, so neither text nor
  // bigfilePath may point into a macro value obtained earlier.
  CFG_Reset(1);
  u32 loaded = 0;
  if (text) {
    g_pz_Text = pz_Copy(text, size);
    loaded = g_pz_Text != nullptr;
  }
  CheckReservedWords();
  // Must precede the macro table and the shadow definitions: both are read by scans, in which
  // "#ifdef PC" has to hold.
  CFG_Define("PC");
  BuildMacroTable(bigfilePath);
  CFG_ReadShadowList();
  return loaded;
}

void CFG_Reset(u32 keepTarget) {
  Free(g_pz_Text);
  g_pz_Text = nullptr;
  for (u32 i = 0; i < g_u32_DefineCount; ++i) Free(g_aDefines[i].pz_Name);
  g_u32_DefineCount = 0;
  for (u32 i = 0; i < g_u32_TargetCount; ++i) {
    Free(g_aTargets[i].pz_Name);
    Free(g_aTargets[i].pz_FullName);
  }
  g_u32_TargetCount = 0;
  g_i32_CurrentTarget = -1;
  g_u32_IgnoredTargetDepth = 0;
  // Pointers that CFG_pz_GetMacroValue returned from the table end here, since they point into the
  // pool.
  FreeMacroTable();
  CFG_FreeShadowTable();
  if (!keepTarget) {
    Free(g_pz_SelectedTarget);
    g_pz_SelectedTarget = nullptr;
  }
}

void CFG_Define(const char* name) {
  // The test for an existing name is what keeps the table from filling up: every lookup rescans
  // the text and meets the same #define lines again.
  if (!name || g_u32_DefineCount >= CFG_kMaxDefines || CFG_b_IsDefined(name)) return;
  char* copy = pz_Copy(name);
  if (!copy) return;
  g_aDefines[g_u32_DefineCount++] = {copy, g_i32_CurrentTarget};
}

void CFG_Undef(const char* name) {
  if (!name) return;
  for (u32 i = 0; i < g_u32_DefineCount; ++i) {
    if (STD_strcmp(g_aDefines[i].pz_Name, name) == 0) {
      Free(g_aDefines[i].pz_Name);
      g_aDefines[i] = g_aDefines[--g_u32_DefineCount];
      return;
    }
  }
}

u32 CFG_b_IsDefined(const char* name) {
  if (!name) return 0;
  for (u32 i = 0; i < g_u32_DefineCount; ++i)
    if (STD_strcmp(g_aDefines[i].pz_Name, name) == 0) return 1;
  return 0;
}

void CFG_SetTarget(const char* name) {
  Free(g_pz_SelectedTarget);
  // The old string is freed before name is copied, so name must not be the pointer returned by
  // CFG_pz_GetTarget.
  g_pz_SelectedTarget = (name && STD_strcmp(name, "Default") != 0) ? pz_Copy(name) : nullptr;
}

const char* CFG_pz_GetTarget() { return g_pz_SelectedTarget; }

void CFG_ReadTarget() {
  // An absent key leaves the selection as it was, while "Default" clears it. The lookup itself
  // runs under the target selected so far.
  if (const char* value = CFG_pz_GetTrimmedStringVal("CFG_Target")) CFG_SetTarget(value);
}

u32 CFG_BeginTarget(const char* name) {
  // Inside an ignored section every nested one is ignored too.
  if (g_u32_IgnoredTargetDepth > 0) {
    ++g_u32_IgnoredTargetDepth;
    return 0;
  }
  if (!name) name = "";
  const char* parentFull = g_i32_CurrentTarget >= 0 ? g_aTargets[g_i32_CurrentTarget].pz_FullName : nullptr;
  const std::size_t nameLength = STD_strlen(name);
  // The extra 1 is for the '+': "PC" and "Demo" give 2 + 1 + 4 = 7 characters, allocated as 8 with
  // the terminator.
  const std::size_t fullLength = parentFull ? STD_strlen(parentFull) + 1 + nameLength : nameLength;
  char* full = static_cast<char*>(p_Alloc(fullLength + 1));
  if (!full) return 1;  // no record can exist for it: treated as outside every target
  if (parentFull)
    STD_snprintf(full, static_cast<i32>(fullLength + 1), "%s+%s", parentFull, name);
  else
    STD_strcpy(full, static_cast<u32>(fullLength + 1), name);

  i32 index = -1;
  for (u32 i = 0; i < g_u32_TargetCount; ++i) {
    // Later scans open the same sections again and reuse their records here, so the table grows
    // only by new full names.
    if (STD_strcmp(g_aTargets[i].pz_FullName, full) == 0) {
      index = static_cast<i32>(i);
      break;
    }
  }
  if (index >= 0) {
    Free(full);
  } else if (g_u32_TargetCount >= CFG_kMaxTargets) {
    // A target past the first 32 is ignored: its section is inactive. The
    // targets already recorded (every scan meets them again) keep working.
    Free(full);
    g_u32_IgnoredTargetDepth = 1;
    return 0;
  } else {
    char* copy = pz_Copy(name);
    if (!copy) {
      Free(full);
      return 1;
    }
    index = static_cast<i32>(g_u32_TargetCount++);
    // The record takes over both strings; CFG_Reset frees them.
    g_aTargets[index] = {copy, g_i32_CurrentTarget, full};
  }
  g_i32_CurrentTarget = index;
  // The innermost full name is enough to test: a selected target that begins with "PC+Demo" also
  // begins with "PC", so an active section implies active parents.
  return b_SelectedBeginsWith(g_aTargets[index].pz_FullName);
}

u32 CFG_EndTarget() {
  if (g_u32_IgnoredTargetDepth > 0) {
    // Back in the section around the ignored one.
    if (--g_u32_IgnoredTargetDepth > 0) return 0;
    return g_i32_CurrentTarget < 0 ? 1u : b_SelectedBeginsWith(g_aTargets[g_i32_CurrentTarget].pz_FullName);
  }
  // An "endtarget" with no section open changes nothing.
  if (g_i32_CurrentTarget < 0) return 1;
  g_i32_CurrentTarget = g_aTargets[g_i32_CurrentTarget].i32_Parent;
  if (g_i32_CurrentTarget < 0) return 1;
  return b_SelectedBeginsWith(g_aTargets[g_i32_CurrentTarget].pz_FullName);
}

// ---- Value readers

u32 CFG_GetVal(const char* key, u32* found) {
  const char* v = pz_FindValue(key, found);
  u32 value = 0;
  if (v)
    for (; b_IsDigit(*v); ++v) value = value * 10u + static_cast<u32>(*v - '0');
  return value;
}

u32 CFG_GetHexVal(const char* key, u32* found) {
  const char* v = pz_FindValue(key, found);
  u32 value = 0;
  // The 'x' must be lower case, while the digits may be either. "0x1F" builds 1, then 1 * 16 + 15
  // = 31.
  if (v && v[0] == '0' && v[1] == 'x') {
    v += 2;
    for (u32 i = 0; i < 8; ++i, ++v) {
      const char c = c_Upper(*v);
      if (b_IsDigit(c))
        value = (value << 4) | static_cast<u32>(c - '0');
      else if (c >= 'A' && c <= 'F')
        value = (value << 4) | static_cast<u32>(c - 'A' + 10);
      else
        break;
    }
  }
  return value;
}

f32 CFG_f32_GetFloatVal(const char* key, u32* found) {
  const char* v = pz_FindValue(key, found);
  if (!v) return 0.0f;
  const bool negative = *v == '-';
  if (negative) ++v;
  u32 whole = 0;
  for (; b_IsDigit(*v); ++v) whole = whole * 10u + static_cast<u32>(*v - '0');
  f32 value = static_cast<f32>(whole);
  if (*v == '.') {
    // Each fraction digit weighs a tenth of the one before: "-2.25" gives 2, then 2 + 0.2, then
    // 2.2 + 0.05, and the sign is applied last. Exponents are not read.
    f32 weight = 0.1f;
    for (++v; b_IsDigit(*v); ++v) {
      value += static_cast<f32>(*v - '0') * weight;
      weight *= 0.1f;
    }
  }
  return negative ? -value : value;
}

char* CFG_pz_GetStringVal(const char* key, u32* next) {
  // Emptied before the scan, so key must not point into this buffer.
  g_az_Value[0] = 0;
  const char* v = pz_FindValue(key);
  if (!v) return nullptr;
  u32 n = 0;
  // "//" ends the value wherever it stands, even inside a path: "a//b" is read as "a".
  while (n < CFG_kValueSize - 1 && v[n] && v[n] != '\n' && v[n] != '\r' && !(v[n] == '/' && v[n + 1] == '/')) {
    g_az_Value[n] = v[n];
    ++n;
  }
  g_az_Value[n] = 0;
  if (next) *next = n + 1;
  return g_az_Value;
}

char* CFG_pz_GetTrimmedStringVal(const char* key) {
  char* value = CFG_pz_GetStringVal(key);
  if (value) {
    std::size_t n = STD_strlen(value);
    while (n > 0 && value[n - 1] == ' ') value[--n] = 0;
  }
  return value;
}

// ---- Path macros

const char* CFG_pz_GetMacroValue(const char* name) {
  if (!name || name[0] != '<') return nullptr;
  // Returns the shared value buffer, so here the result lasts only until the next string lookup,
  // and the per-thread use of this function depends on the table being there.
  if (!g_pMacros) return CFG_pz_GetTrimmedStringVal(name);
  u32 low = 0, high = g_u32_MacroCount;
  // A match, if there is one, lies in [low, high). With just the four built-ins, "<$exepath$>" is
  // sorted second: mid 2 is "<$projectpath$>", high becomes 2, and mid 1 hits.
  while (low < high) {
    const u32 mid = (low + high) / 2;
    const int d = i_Compare(g_pMacros[mid].pz_Name, name);
    if (d == 0) return g_pMacros[mid].pz_Value;
    if (d < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return nullptr;
}

u32 CFG_b_MacroTableExists() { return g_pMacros != nullptr; }

const char* CFG_pz_ExpandPath(const char* path) {
  // One call replaces one macro. With "<data> = <$exepath$>/data", the path "<data>/x" becomes
  // "<$exepath$>/data/x", and a further call resolves the rest.
  if (!path || path[0] != '<') return path;
  if (STD_strncmp(path, "<$shadow$>", 10) == 0) return CFG_pz_ExpandShadowPath(path);
  const char* close = STD_strchr(path, '>');
  if (!close) return path;
  // The name includes both brackets, as in the table: 6 characters for "<data>/x".
  const std::size_t nameLength = static_cast<std::size_t>(close - path) + 1;
  if (nameLength >= CFG_kTokenSize) return path;  // longer than any macro name
  STD_strncpy(t_az_Token, path, static_cast<u32>(nameLength + 1));
  const char* value = CFG_pz_GetMacroValue(t_az_Token);
  if (!value) return path;
  // Built aside first: the path may be this thread's previous result.
  char expanded[CFG_kExpandedSize];
  STD_strncpy(expanded, value, sizeof(expanded));
  STD_strncat(expanded, close + 1, sizeof(expanded) - STD_strlen(expanded));
  STD_strcpy(t_az_Expanded, expanded);
  return t_az_Expanded;
}

// ---- Platforms

const char* CFG_pz_GetPlatformString(i32 platform) {
  return (platform >= 0 && platform <= CFG_e_EDITOR) ? kPlatformWords[platform] : "Unknown";
}

CFG_te_Platform CFG_e_GetPlatformFromString(const char* text) {
  if (!text) return CFG_e_PlatformNone;
  // Only the start of text has to match, so "ps3" and "PS3+Demo" both give CFG_e_PS3.
  for (i32 i = 0; i <= CFG_e_EDITOR; ++i)
    if (b_BeginsWithNoCase(text, kPlatformWords[i])) return static_cast<CFG_te_Platform>(i);
  return CFG_e_PlatformNone;
}

const char* CFG_pz_GetCurrentPlatformString() { return kPlatformWords[CFG_e_PC]; }

CFG_te_Platform CFG_e_GetCurrentPlatform() { return CFG_e_PC; }

// ---- Reports

CFG_tdpfn_Report CFG_SetReportFunction(CFG_tdpfn_Report report) {
  const CFG_tdpfn_Report previous = g_pfn_Report;
  g_pfn_Report = report;
  return previous;
}

void CFG_Report(const char* format, ...) {
  if (!g_pfn_Report) return;
  char text[1536];
  va_list args;
  va_start(args, format);
  STD_vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The text lives on this stack frame, so a receiver that wants to keep it must copy it.
  g_pfn_Report(text);
}
