// The effect description: comment stripping, the defines files, include
// expansion, the technique, define and boolean-constant scans, the merge of
// a new scan into the stored description, and the description file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "driver/grd_shader_database.h"
#include "platform/sys/crc32.h"

namespace {

// Operators, quotes and ':' are not in the set, so a run goes on through them: "a+b" is one run,
// while "main()" stops at the bracket and gives "main".
bool IsDelimiter(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '(' || c == ')' || c == ',' || c == ';' ||
         c == '{' || c == '}';
}
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run from `at` up to the next delimiter (or the end).
std::string RunToDelimiter(const std::string& text, size_t at) {
  size_t end = at;
  while (end < text.size() && !IsDelimiter(text[end])) ++end;
  return text.substr(at, end - at);
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The suffix test is case-sensitive. Expand passes a name already in lower case, so "Sky.FXH" in
// an include still counts as source.
bool IsSourceName(const std::string& name) { return EndsWith(name, ".fx") || EndsWith(name, ".fxh"); }

// The entry name after "VertexShader" or "PixelShader" at `at`: two words
// skipped ("compile" and the profile), then anything but letters; "pnull"
// means none.
std::string EntryAfter(const std::string& text, size_t at) {
  // For " = compile vs_3_0 main();" the first round passes "compile", the second passes "vs_3_0",
  // and the run from 'm' gives "main".
  size_t i = at;
  for (int word = 0; word < 2; ++word) {
    while (i < text.size() && !IsLetter(text[i])) ++i;
    while (i < text.size() && !IsDelimiter(text[i])) ++i;
  }
  while (i < text.size() && !IsLetter(text[i])) ++i;
  std::string entry = RunToDelimiter(text, i);
  return entry == "pnull" ? std::string() : entry;
}

void ScanTechniques(const std::string& text, GRD_tt_Fx_Enum* effect) {
  for (size_t at = text.find("technique"); at != std::string::npos; at = text.find("technique", at + 1)) {
    // Further techniques are dropped here, which keeps a scan within the limit that MergeList and
    // t_Read apply.
    if (effect->o_Techniques.size() >= GRD_FxDescription::kMaxTechniques) break;
    GRD_tt_Tech_Enum tech;
    size_t i = at + 9;
    while (i < text.size() && !IsLetter(text[i])) ++i;
    tech.o_Name = RunToDelimiter(text, i);
    const size_t vs = text.find("VertexShader", at);
    // Flags are taken only from the technique up to the end of the word "VertexShader"; without
    // that word the search runs to the end of the text. The 12 here and the 11 below are the
    // lengths of the two shader words.
    const size_t flagsEnd = vs == std::string::npos ? text.size() : vs + 12;
    for (size_t f = text.find("COMPIL_FLAG_", at); f != std::string::npos && f < flagsEnd;
         f = text.find("COMPIL_FLAG_", f + 1)) {
      const std::string flag = RunToDelimiter(text, f);
      size_t v = f + flag.size();
      while (v < text.size() && !(IsLetter(text[v]) || IsDigit(text[v]) || text[v] == '_')) ++v;
      const std::string value = RunToDelimiter(text, v);
      // SIGNTEX is read as hexadecimal and REGCOUNT as decimal: the digits "10" give 16 in flag 0
      // but 10 in flag 1. Values are cut to 16 bits, and other COMPIL_FLAG_ names are passed over.
      if (flag == "COMPIL_FLAG_SIGNTEX")
        tech.au16_Flags[0] = static_cast<u16>(std::strtoul(value.c_str(), nullptr, 16));
      else if (flag == "COMPIL_FLAG_REGCOUNT")
        tech.au16_Flags[1] = static_cast<u16>(std::strtoul(value.c_str(), nullptr, 10));
    }
    if (vs != std::string::npos) tech.o_VertexEntry = EntryAfter(text, vs + 12);
    const size_t ps = text.find("PixelShader", at);
    if (ps != std::string::npos) tech.o_PixelEntry = EntryAfter(text, ps + 11);
    effect->o_Techniques.push_back(std::move(tech));
  }
}

// Tells which words ScanDefines must not take for a switch of the effect: directive words, a few
// fixed names, and macros already listed in the global tables. The comparison is exact, case
// included.
bool IsPreprocessorWord(const std::string& id, const GRD_tt_ShaderSources& sources) {
  static const char* const kWords[] = {"ifdef", "ifndef", "define", "elif", "defined", "undef", "endif", "else",
                                       "if",    "start",  "index",  "name", "_PS3",    "_XBOX", "_PC_",  "__cplusplus"};
  for (const char* w : kWords)
    if (id == w) return true;
  for (const auto& table : sources.ao_Globals)
    for (const GRD_tt_GlobalMacroEntry& e : table)
      if (id == e.az_Name) return true;
  return false;
}

// Collects the macro names that an effect tests in its directives. Names on "define " lines go to
// `own`, the others to `candidates`; then the names the text defines itself and the repeats are
// taken out, and what is left is appended to o_Defines with age 0.
void ScanDefines(const std::string& text, const GRD_tt_ShaderSources& sources, GRD_tt_Fx_Enum* effect) {
  std::vector<std::string> own, candidates;
  for (size_t hash = text.find('#'); hash != std::string::npos; hash = text.find('#', hash + 1)) {
    size_t end = hash + 1;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r' && text[end] != '/') ++end;
    // The line also ends at a '/', so the words of a trailing comment add no names.
    const std::string line = text.substr(hash + 1, end - hash - 1);
    const bool defines = line.find("define ") != std::string::npos;
    for (size_t i = 0; i < line.size();) {
      if (!(IsLetter(line[i]) || line[i] == '_')) {
        ++i;
        continue;
      }
      const std::string id = RunToDelimiter(line, i);
      i += id.size();
      if (defines)
        own.push_back(id);
      else if (!IsPreprocessorWord(id, sources))
        candidates.push_back(id);
    }
  }
  // Removal puts the last candidate into the freed position.
  auto remove = [&](size_t i) {
    // With X defined in the text, [X, A, B] becomes [B, A]. This order passes into o_Defines,
    // where the position of a define counts, so an erase that keeps the order would give new scans
    // other positions.
    candidates[i] = candidates.back();
    candidates.pop_back();
  };
  for (bool found = true; found && !candidates.empty();) {
    // One removal per pass and then a fresh start, because the swap has put an untested name at
    // the freed index.
    found = false;
    for (size_t i = 0; i < candidates.size() && !found; ++i)
      if (std::find(own.begin(), own.end(), candidates[i]) != own.end()) {
        remove(i);
        found = true;
      }
  }
  for (bool found = true; found && !candidates.empty();) {
    found = false;
    for (size_t i = 0; i < candidates.size() && !found; ++i)
      for (size_t j = 0; j < candidates.size(); ++j)
        if (j != i && candidates[j] == candidates[i]) {
          // Since i is the lowest index with a repeat, the later copy goes: [A, B, A, C] loses
          // index 2, C moves there, and the result is [A, B, C].
          remove(j);
          found = true;
          break;
        }
  }
  for (std::string& name : candidates) effect->o_Defines.push_back({std::move(name), 0});
}

// The decimal number that starts at or after `at`; `at` moves past it.
u32 NextNumber(const std::string& text, size_t* at) {
  size_t i = *at;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  // Once the value reaches 100000000, further digits are consumed but not added, so it cannot
  // overflow: "1234567890" gives 123456789. Without any digit the result is 0 and `at` moves to
  // the end of the text.
  u32 value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i)
    if (value < 100000000u) value = value * 10 + static_cast<u32>(text[i] - '0');
  *at = i;
  return value;
}

void SetBoolName(tt_BoolParsingInfo* info, const std::string& name) {
  // A name too long for az_Name is cut to fit and stays zero-terminated.
  std::snprintf(info->az_Name, sizeof info->az_Name, "%s", name.c_str());
}

size_t CountOccurrences(const std::string& text, const char* word) {
  size_t n = 0;
  const size_t len = std::strlen(word);
  // An empty word matches at every position and would advance the search by 0, so the loop below
  // would not end.
  if (len == 0) return 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + len)) ++n;
  return n;
}

// Tests each occurrence of "bool" against three declaration forms: the array macro, the single
// macro, and a plain declaration with a register. The registers of the constants in use are then
// gathered into the effect's mask.
void ScanBools(const std::string& text, GRD_tt_Fx_Enum* effect) {
  // The last element is a blank for the loop to fill. A complete declaration keeps it by adding a
  // new blank behind it, `continue` leaves it for the next match, and the pop_back after the loop
  // removes the one left over.
  std::vector<tt_BoolParsingInfo> found(1);
  const size_t npos = std::string::npos;
  for (size_t at = text.find("bool"); at != npos; at = text.find("bool", at + 1)) {
    // A macro name stands before the word "bool" on its line, so the macros are searched from the
    // start of the line and not from `at`.
    const size_t previousBreak = text.find_last_of("\n\r", at);
    const size_t lineStart = previousBreak == npos ? 0 : previousBreak + 1;
    const size_t arr = text.find("M_DECL_ARRBCONST", lineStart);
    const size_t single = text.find("M_DECL_BCONST", lineStart);
    const size_t semi = text.find(';', at);
    const size_t reg = text.find("register", at);
    tt_BoolParsingInfo& info = found.back();
    bool declared = false;
    if (arr != npos && arr < (single != npos ? single : semi)) {
      // "M_DECL_ARRBCONST(bool, b_Light, 4, 3);" gives the name b_Light, first register 4 and
      // count 3.
      size_t i = text.find(',', arr);
      if (i == npos) continue;
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      const std::string name = RunToDelimiter(text, i);
      i += name.size();
      SetBoolName(&info, name);
      info.u8_FirstRegister = static_cast<u8>(NextNumber(text, &i));
      info.u8_Count = static_cast<u8>(NextNumber(text, &i));
      info.u32_Offset = static_cast<u32>(arr);
      declared = true;
    } else if (single != npos && single < semi) {
      // In this form the name is the third argument, after the second comma, and the next number
      // behind it is the register.
      size_t i = text.find(',', single);
      if (i != npos) i = text.find(',', i + 1);
      if (i == npos) continue;
      ++i;
      while (i < text.size() && text[i] == ' ') ++i;
      size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != ',') ++end;
      SetBoolName(&info, text.substr(i, end - i));
      info.u8_FirstRegister = static_cast<u8>(NextNumber(text, &end));
      info.u8_Count = 1;
      info.u32_Offset = static_cast<u32>(single);
      declared = true;
    } else if (reg != npos && semi != npos && reg < semi) {
      // The word "register" has no 'b' in it, so the first one found is the register letter: "bool
      // b_Fog : register(b5);" gives b_Fog and register 5.
      size_t b = text.find('b', reg);
      if (b == npos) continue;
      info.u8_FirstRegister = static_cast<u8>(NextNumber(text, &b));
      size_t i = at + 4;
      while (i < text.size() && text[i] == ' ') ++i;
      size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != ':' && !IsDelimiter(text[end])) ++end;
      SetBoolName(&info, text.substr(i, end - i));
      info.u8_Count = 1;
      // This form stores the position of the line break before the declaration, or 0 on the first
      // line, while the macro forms store the position of the macro itself.
      info.u32_Offset = static_cast<u32>(previousBreak == npos ? 0 : previousBreak);
      declared = true;
    }
    if (declared) found.emplace_back();
  }
  found.pop_back();
  effect->o_Bools = found;
  effect->u16_BoolMask = 0;
  for (const tt_BoolParsingInfo& b : effect->o_Bools) {
    // A name found only once is just its declaration. Its registers stay out of the mask, but its
    // entry stays in o_Bools.
    if (CountOccurrences(text, b.az_Name) < 2) {
      std::printf("%s is only declared but not used!\n", b.az_Name);
      continue;
    }
    // First register 4 with count 3 sets bits 4, 5 and 6, which is 0x70. Registers from 16 up have
    // no bit in the mask.
    for (u32 r = b.u8_FirstRegister; r < static_cast<u32>(b.u8_FirstRegister) + b.u8_Count && r < 16; ++r)
      effect->u16_BoolMask = static_cast<u16>(effect->u16_BoolMask | (1u << r));
  }
}

}  // namespace

// ---- Texts ----

std::string GRD_o_StripComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Text up to the next '/' is copied as it stands.
    const size_t slash = text.find('/', i);
    if (slash == std::string_view::npos) {
      out.append(text, i, std::string_view::npos);
      break;
    }
    out.append(text, i, slash - i);
    i = slash;
    if (i + 1 < text.size() && text[i + 1] == '*') {
      const size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) break;  // an unclosed comment ends the text
      i = close + 2;
    } else if (i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    } else {
      // A '/' that opens no comment, such as a division, is kept.
      out += text[i++];
    }
  }
  return out;
}

// Gives file names one spelling for comparison: "Lib/Sky.FXH" becomes "lib\sky.fxh". Only A to Z
// are lowered, whatever the locale, and null gives an empty name.
std::string GRD_o_NormaliseName(const char* name) {
  std::string out = name != nullptr ? name : "";
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return out;
}

// Reads pairs of a name and a 0x mask, and appends them to `table` without clearing it. The result
// is a checksum of the stripped text, so rewording a comment does not change it, while new spacing
// outside comments does.
u32 GRD_u32_ReadDefines(const std::string& text, std::vector<GRD_tt_GlobalMacroEntry>* table) {
  const std::string stripped = GRD_o_StripComments(text);
  for (size_t i = 0; i < stripped.size();) {
    if (!IsLetter(stripped[i])) {
      ++i;
      continue;
    }
    const std::string id = RunToDelimiter(stripped, i);
    // Whatever lies between the name and its mask is skipped. A last name with no mask after it
    // ends the reading.
    const size_t x = stripped.find("0x", i + id.size());
    if (x == std::string::npos) break;
    u32 mask = 0;
    size_t d = x + 2;
    for (; d < stripped.size() && IsDigit(stripped[d]); ++d) mask = (mask << 4) | static_cast<u32>(stripped[d] - '0');
    GRD_tt_GlobalMacroEntry entry;
    std::snprintf(entry.az_Name, sizeof entry.az_Name, "%s", id.c_str());
    entry.u32_Mask = mask;
    // A zero mask could never be switched on: such an entry is left out.
    if (mask != 0) table->push_back(entry);
    i = d;
  }
  return sys::u32_Crc32(stripped.data(), stripped.size());
}

// Only the requested name is normalised here, so o_Files must already hold its names in that form.
// The pointer leads into o_Files and is good only until that list changes.
const std::string* GRD_tt_ShaderSources::po_Find(const char* name) const {
  const std::string key = GRD_o_NormaliseName(name);
  for (const auto& file : o_Files)
    if (file.first == key) return &file.second;
  return nullptr;
}

namespace {

// Copies `text` with each quoted include replaced by the expanded content of its file, depth
// first. `from` marks the first character not yet copied. `stack` holds just the names being
// expanded at this moment, so a file may be included twice in a row but not inside itself.
std::string Expand(const GRD_tt_ShaderSources& sources, const std::string& text, std::vector<std::string>* stack) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find("#include"); at != std::string::npos; at = text.find("#include", from)) {
    const size_t open = text.find('"', at + 8);
    const size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
    // An include without both quotes ends the search; it and the rest of the text are copied
    // unchanged after the loop.
    if (close == std::string::npos) break;
    out.append(text, from, at - from);
    from = close + 1;
    const std::string name = GRD_o_NormaliseName(text.substr(open + 1, close - open - 1).c_str());
    if (!IsSourceName(name)) continue;  // dropped with its include
    const std::string* included = sources.po_Find(name.c_str());
    // A file already being expanded would expand without end.
    if (included == nullptr || std::find(stack->begin(), stack->end(), name) != stack->end()) {
      // The notice is itself a comment in the shader text, and it stands both for files not found
      // and for cycles.
      out += "// ERROR! Missing included file!\n";
      continue;
    }
    stack->push_back(name);
    out += Expand(sources, *included, stack);
    stack->pop_back();
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace

std::string GRD_tt_ShaderSources::o_ExpandIncludes(const std::string& text) const {
  // The outer text has no name here and so is not on the stack. If an included file names it in
  // turn, it is expanded once more before the cycle is cut.
  std::vector<std::string> stack;
  return Expand(*this, text, &stack);
}

// Techniques and defines are appended while boolean constants are replaced, so `effect` should
// arrive with empty lists. The global tables in `sources` must be filled first, or their macros
// would be taken for switches of the effect.
void GRD_ParseEffect(const std::string& text, const GRD_tt_ShaderSources& sources, GRD_tt_Fx_Enum* effect) {
  ScanTechniques(text, effect);
  ScanDefines(text, sources, effect);
  ScanBools(text, effect);
  effect->u32_Changed = 1;
}

// ---- Merge ----

namespace {

// Stops at 254, so an entry that stays missing does not wrap round to 0, the age of one that is
// present.
u8 AgeUp(u8 age) { return age >= 254 ? 254 : static_cast<u8>(age + 1); }

template <class T>
bool HasName(const std::vector<T>& list, const std::string& name) {
  for (const T& e : list)
    if (e.o_Name == name) return true;
  return false;
}

// Merges `scanned` into `old` index by index; a full list (limit entries)
// reuses the entry of the highest age. `both` runs for every old entry found
// in the new list (by name).
template <class T, class Both>
bool MergeList(std::vector<T>* old, const std::vector<T>& scanned, size_t limit, Both both) {
  // Old [A, B] with scanned [B, C]: at index 0 A is missing and ages, at index 1 B is reset and C
  // is appended, which gives [A, B, C] with A at age 1. No entry moves, so an index into the list
  // keeps its meaning until a full list reuses it.
  bool changed = old->size() != scanned.size();
  // Taken before the loop, so that entries appended during it are not treated as old ones.
  const size_t oldCount = old->size(), n = std::max(oldCount, scanned.size());
  auto add = [&](const T& entry) {
    changed = true;
    if (old->size() < limit) {
      old->push_back(entry);
      return;
    }
    // With equal ages the lowest index is replaced: ages 2, 5, 5 give index 1. The index then
    // belongs to another name.
    size_t oldest = 0;
    for (size_t k = 1; k < old->size(); ++k)
      if ((*old)[k].u8_Age > (*old)[oldest].u8_Age) oldest = k;
    (*old)[oldest] = entry;
  };
  auto reset = [&](T& entry) {
    if (entry.u8_Age != 0) changed = true;
    entry.u8_Age = 0;
  };
  for (size_t i = 0; i < n; ++i) {
    const bool inOld = i < oldCount, inNew = i < scanned.size();
    if (inOld && !inNew) {
      T& o = (*old)[i];
      if (!HasName(scanned, o.o_Name)) {
        o.u8_Age = AgeUp(o.u8_Age);
        changed = true;
      }
    } else if (!inOld && inNew) {
      if (!HasName(*old, scanned[i].o_Name)) add(scanned[i]);
    } else if ((*old)[i].o_Name != scanned[i].o_Name) {
      // The add below can reallocate the list, so `o` must not be used after it.
      T& o = (*old)[i];
      if (HasName(scanned, o.o_Name)) {
        reset(o);
      } else {
        o.u8_Age = AgeUp(o.u8_Age);
        changed = true;
      }
      if (!HasName(*old, scanned[i].o_Name)) add(scanned[i]);
    } else {
      reset((*old)[i]);
    }
  }
  for (T& o : *old)
    for (const T& s : scanned)
      if (o.o_Name == s.o_Name) {
        both(o, s);
        break;
      }
  return changed;
}

}  // namespace

// Works on two levels: first the list of effects, then the contents of each effect of age 0 whose
// stamp differs from the scan. With an equal stamp the techniques and defines are left alone. The
// result is also 1 when the only change is that a missing effect has aged.
u32 GRD_b_MergeDescription(GRD_FxDescription* old, const GRD_FxDescription& scanned) {
  // Nothing is copied for matching effects here, because the loop below decides by stamp what to
  // take over.
  bool changed = MergeList(&old->mo_Effects, scanned.mo_Effects, GRD_FxDescription::kMaxEffects,
                           [](GRD_tt_Fx_Enum&, const GRD_tt_Fx_Enum&) {});
  for (GRD_tt_Fx_Enum& o : old->mo_Effects) {
    if (o.u8_Age != 0) continue;
    const i32 k = scanned.i32_Find(o.o_Name);
    if (k < 0) continue;
    const GRD_tt_Fx_Enum& s = scanned.mo_Effects[static_cast<size_t>(k)];
    if (o.u32_Stamp != s.u32_Stamp) {
      changed = true;
      o.u32_Stamp = s.u32_Stamp;
      MergeList(&o.o_Techniques, s.o_Techniques, GRD_FxDescription::kMaxTechniques,
                [](GRD_tt_Tech_Enum& ot, const GRD_tt_Tech_Enum& st) {
                  ot.o_VertexEntry = st.o_VertexEntry;
                  ot.o_PixelEntry = st.o_PixelEntry;
                  std::memcpy(ot.au16_Flags, st.au16_Flags, sizeof ot.au16_Flags);
                });
      // A define keeps its bit for good: old ones only age, new ones append.
      for (GRD_tt_Fx_Macros_Elem& d : o.o_Defines)
        d.u8_Age = HasName(s.o_Defines, d.o_Name) ? 0 : static_cast<u8>(d.u8_Age < 31 ? d.u8_Age + 1 : 31);
      // Old [A, B] with scanned [C, B] becomes [A, B, C], with A at age 1. A define that comes
      // back later gets age 0 again at its old position.
      for (const GRD_tt_Fx_Macros_Elem& d : s.o_Defines)
        if (!HasName(o.o_Defines, d.o_Name)) o.o_Defines.push_back({d.o_Name, 0});
    }
    o.u32_Changed = s.u32_Changed;
    o.o_Bools = s.o_Bools;
  }
  return changed ? 1 : 0;
}

// ---- The description file ----

i32 GRD_FxDescription::i32_Find(const std::string& name) const {
  for (size_t i = 0; i < mo_Effects.size(); ++i)
    if (mo_Effects[i].o_Name == name) return static_cast<i32>(i);
  return -1;
}

namespace {

class Writer {
 public:
  explicit Writer(u32 bigEndian) : mb_Big(bigEndian) {}
  void U8(u32 v) { o_Bytes.push_back(static_cast<u8>(v)); }
  void U16(u32 v) { Put(v, 2); }
  void U32(u32 v) { Put(v, 4); }
  void Text(const std::string& s) {
    // The length goes first and no terminator follows, which is the form Reader::Text expects.
    U32(static_cast<u32>(s.size()));
    o_Bytes.insert(o_Bytes.end(), s.begin(), s.end());
  }
  std::vector<u8> o_Bytes;

 private:
  void Put(u32 v, int n) {
    // 0x1234 in two bytes becomes 12 34 in big-endian order and 34 12 in little-endian order.
    // Reader::Get applies the same shifts in reverse.
    for (int i = 0; i < n; ++i) U8(v >> (8 * (mb_Big ? n - 1 - i : i)));
  }
  u32 mb_Big;
};

// Reads with every length checked against what is left; the first fault
// stops it and is kept.
class Reader {
 public:
  Reader(const u8* data, size_t size, u32 bigEndian) : mp_Data(data), mu_Size(size), mb_Big(bigEndian) {}
  bool b_Need(size_t n, const char* what) {
    // After a fault the reads return 0 or an empty string without moving on, so a caller can run
    // through a whole record and test b_Ok once at its end.
    if (!mo_Fault.empty()) return false;
    // mu_At stays within mu_Size, so the subtraction cannot wrap, whereas mu_At + n could for a
    // huge n. Skip has no test of its own and relies on this one.
    if (n <= mu_Size - mu_At) return true;
    mo_Fault = std::string(what) + " runs past the end (byte " + std::to_string(mu_At) + ")";
    return false;
  }
  u32 U8(const char* what) { return b_Need(1, what) ? mp_Data[mu_At++] : 0; }
  u32 U16(const char* what) { return Get(2, what); }
  u32 U32(const char* what) { return Get(4, what); }
  std::string Text(const char* what, size_t maxLength) {
    const u32 n = U32(what);
    if (!mo_Fault.empty()) return {};
    if (n > maxLength) {
      Fail(std::string(what) + " length " + std::to_string(n) + " is over " + std::to_string(maxLength));
      return {};
    }
    if (!b_Need(n, what)) return {};
    std::string s(reinterpret_cast<const char*>(mp_Data + mu_At), n);
    mu_At += n;
    return s;
  }
  // A count of records each at least `minBytes` long.
  u32 Count(const char* what, u32 limit, size_t minBytes) {
    const u32 n = U32(what);
    if (!mo_Fault.empty()) return 0;
    // The product is taken in 64 bits, so a huge count cannot wrap to a small one. With 100 bytes
    // left and records of at least 23, a count of 4 needs 92 and passes; 5 needs 115 and fails
    // before a loop starts on it.
    if (n > limit || static_cast<u64>(n) * minBytes > mu_Size - mu_At) {
      Fail(std::string(what) + " " + std::to_string(n) + " does not fit");
      return 0;
    }
    return n;
  }
  // Steps over bytes b_Need has checked.
  void Skip(size_t n) { mu_At += n; }
  void Fail(const std::string& fault) {
    if (mo_Fault.empty()) mo_Fault = fault;
  }
  bool b_Ok() const { return mo_Fault.empty(); }
  size_t u_At() const { return mu_At; }
  std::string mo_Fault;

 private:
  u32 Get(int n, const char* what) {
    if (!b_Need(static_cast<size_t>(n), what)) return 0;
    u32 v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<u32>(mp_Data[mu_At + static_cast<size_t>(i)]) << (8 * (mb_Big ? n - 1 - i : i));
    mu_At += static_cast<size_t>(n);
    return v;
  }
  const u8* mp_Data;
  size_t mu_Size;
  size_t mu_At = 0;
  u32 mb_Big;
};

// A longer name in the file fails the read before a string is built for it.
constexpr size_t kMaxNameLength = 4096;

}  // namespace

// t_Read follows this layout field by field, so a change of order or width here needs the same
// change there and a new kVersion. u32_Changed is not stored.
std::vector<u8> GRD_FxDescription::o_Write(u32 bigEndian, u32 vertexStamp, u32 pixelStamp) const {
  Writer w(bigEndian);
  w.U32(0);  // body length, filled at the end
  w.U32(kVersion);
  w.U32(vertexStamp);
  w.U32(pixelStamp);
  w.U32(static_cast<u32>(mo_Effects.size()));
  for (const GRD_tt_Fx_Enum& e : mo_Effects) {
    w.Text(e.o_Name);
    w.U32(e.u32_Stamp);
    w.U16(e.u16_BoolMask);
    w.U8(e.u8_Age);
    w.U32(static_cast<u32>(e.o_Techniques.size()));
    // The count of boolean constants stands here, ahead of the techniques, although their records
    // come last, after the defines.
    w.U32(static_cast<u32>(e.o_Bools.size()));
    for (const GRD_tt_Tech_Enum& t : e.o_Techniques) {
      w.Text(t.o_Name);
      w.Text(t.o_VertexEntry);
      w.Text(t.o_PixelEntry);
      // Must equal the length of au16_Flags, since the reader takes as many 16-bit values as this
      // byte says.
      w.U8(4);
      for (u16 f : t.au16_Flags) w.U16(f);
      w.U8(t.u8_Age);
    }
    w.U32(static_cast<u32>(e.o_Defines.size()));
    for (const GRD_tt_Fx_Macros_Elem& d : e.o_Defines) {
      w.Text(d.o_Name);
      w.U8(d.u8_Age);
    }
    for (const tt_BoolParsingInfo& b : e.o_Bools) {
      w.Text(b.az_Name);
      w.U8(b.u8_FirstRegister);
      w.U8(b.u8_Count);
      w.U32(b.u32_Offset);
    }
  }
  Writer length(bigEndian);
  // The length leaves out its own four bytes. A second Writer puts it into the same byte order
  // before it replaces the placeholder.
  length.U32(static_cast<u32>(w.o_Bytes.size() - 4));
  std::copy(length.o_Bytes.begin(), length.o_Bytes.end(), w.o_Bytes.begin());
  // o_Bytes is a member of a local and not a local itself, so without std::move the whole vector
  // would be copied.
  return std::move(w.o_Bytes);
}

// Replaces mo_Effects, and leaves it empty on each failure path, so a half-read description does
// not remain. Another version and other define stamps set flags of their own beside the fault
// text; damage gives the text alone.
GRD_tt_ReadResult GRD_FxDescription::t_Read(const u8* data, size_t size, u32 bigEndian, u32 vertexStamp, u32 pixelStamp) {
  GRD_tt_ReadResult result;
  mo_Effects.clear();
  Reader head(data, size, bigEndian);
  const u32 body = head.U32("body length");
  // b_Ok is tested first: it proves that at least four bytes are there, so size - 4 cannot wrap.
  if (head.b_Ok() && body > size - 4) head.Fail("body length " + std::to_string(body) + " runs past the end");
  if (!head.b_Ok()) {
    result.o_Fault = head.mo_Fault;
    return result;
  }
  // The body length decides: a longer file keeps an old tail.
  Reader r(data + 4, body, bigEndian);
  const u32 version = r.U32("version");
  // The layout of what follows depends on the version, so it is tested before the rest. If the
  // read itself failed, this test and the stamp test are passed over, the effect count comes out
  // as 0, and the fault is reported at the end.
  if (r.b_Ok() && version != kVersion) {
    result.b_OtherVersion = 1;
    result.o_Fault = "version " + std::to_string(version) + ", not " + std::to_string(kVersion);
    return result;
  }
  const u32 vs = r.U32("vertex define stamp"), ps = r.U32("pixel define stamp");
  if (r.b_Ok() && (vs != vertexStamp || ps != pixelStamp)) {
    result.b_OtherStamps = 1;
    result.o_Fault = "made with other define files";
    return result;
  }
  // Smallest stored records: effect 4+4+2+1+4+4+4, technique 4+4+4+1+1,
  // define 4+1, boolean constant 4+1+1+4.
  const u32 effects = r.Count("effect count", kMaxEffects, 23);
  for (u32 i = 0; i < effects && r.b_Ok(); ++i) {
    GRD_tt_Fx_Enum e;
    e.o_Name = r.Text("effect name", kMaxNameLength);
    e.u32_Stamp = r.U32("effect stamp");
    e.u16_BoolMask = static_cast<u16>(r.U16("boolean-register mask"));
    e.u8_Age = static_cast<u8>(r.U8("effect age"));
    const u32 techniques = r.Count("technique count", kMaxTechniques, 14);
    // Tested against all the bytes left, although techniques and defines still come before these
    // records. The loop that reads them stops at the first fault in any case.
    const u32 bools = r.Count("boolean-constant count", 0xFFFFFFFFu, 10);
    for (u32 t = 0; t < techniques && r.b_Ok(); ++t) {
      GRD_tt_Tech_Enum tech;
      tech.o_Name = r.Text("technique name", kMaxNameLength);
      tech.o_VertexEntry = r.Text("vertex entry name", kMaxNameLength);
      tech.o_PixelEntry = r.Text("pixel entry name", kMaxNameLength);
      const u32 flags = r.U8("flag count");
      for (u32 f = 0; f < flags && r.b_Ok(); ++f) {
        const u32 v = r.U16("technique flag");
        // Values after the fourth are read and dropped, which keeps the position right for a file
        // that stores more flags.
        if (f < 4) tech.au16_Flags[f] = static_cast<u16>(v);
      }
      tech.u8_Age = static_cast<u8>(r.U8("technique age"));
      e.o_Techniques.push_back(std::move(tech));
    }
    const u32 defines = r.Count("define count", 0xFFFFFFFFu, 5);
    for (u32 d = 0; d < defines && r.b_Ok(); ++d) {
      GRD_tt_Fx_Macros_Elem m;
      m.o_Name = r.Text("define name", kMaxNameLength);
      m.u8_Age = static_cast<u8>(r.U8("define age"));
      e.o_Defines.push_back(std::move(m));
    }
    for (u32 b = 0; b < bools && r.b_Ok(); ++b) {
      tt_BoolParsingInfo info;
      // The limit leaves room for the terminating zero, so SetBoolName does not cut a name here.
      SetBoolName(&info, r.Text("boolean-constant name", sizeof info.az_Name - 1));
      info.u8_FirstRegister = static_cast<u8>(r.U8("first register"));
      info.u8_Count = static_cast<u8>(r.U8("register count"));
      info.u32_Offset = r.U32("declaration offset");
      e.o_Bools.push_back(info);
    }
    mo_Effects.push_back(std::move(e));
  }
  if (!r.b_Ok()) {
    // The effect being read when the fault came was added half filled; it goes with the others.
    mo_Effects.clear();
    result.o_Fault = r.mo_Fault;
    return result;
  }
  result.b_Ok = 1;
  return result;
}

// ---- Compiled-shader cache records ----

namespace {

// Writes 16 bytes (1 + 1 + 2 + 4 + 4 + 2 + 2). ReadKey and the direct path in
// GRD_b_ReadFxListRecord depend on this order.
void WriteKey(Writer* w, const GRD_ShaderKey& key, u32 bigEndian, u32 targetPlatform) {
  w->U8(key.u8_Effect);
  w->U8(key.u8_Technique);
  u32 flags = key.u16_Flags;
  // For targets 2 and 3 only bit 0 counts and is spread over the field: 5 becomes 0xFFFF and 4
  // becomes 0. ReadKey does not undo this, so the flags read back can differ from those written.
  if (targetPlatform == 2 || targetPlatform == 3) flags = (flags & 1) ? 0xFFFF : 0;
  w->U16(flags);
  w->U32(key.u32_VertexMask);
  w->U32(key.u32_PixelMask);
  w->U16(key.au16_Bools[0]);
  w->U16(key.au16_Bools[1]);
  (void)bigEndian;
}

GRD_ShaderKey ReadKey(Reader* r) {
  GRD_ShaderKey key;
  key.u8_Effect = static_cast<u8>(r->U8("key"));
  key.u8_Technique = static_cast<u8>(r->U8("key"));
  key.u16_Flags = static_cast<u16>(r->U16("key"));
  key.u32_VertexMask = r->U32("key");
  key.u32_PixelMask = r->U32("key");
  key.au16_Bools[0] = static_cast<u16>(r->U16("key"));
  key.au16_Bools[1] = static_cast<u16>(r->U16("key"));
  return key;
}

}  // namespace

// Appends one record: a 16-byte key, the stamp and the size, then what the size calls for. Code is
// followed by its checksum, kSharedCode by a second key and a 0, and kNoCode by nothing, so a
// record takes 28 + size, 44 or 24 bytes.
void GRD_WriteFxListRecord(std::vector<u8>* out, u32 targetPlatform, const GRD_ShaderKey& key, u32 stamp,
                           const void* code, u32 size, const GRD_ShaderKey* sharedKey) {
  const u32 big = targetPlatform == 2 || targetPlatform == 3;
  Writer w(big);
  WriteKey(&w, key, big, targetPlatform);
  w.U32(stamp);
  w.U32(size);
  if (size == GRD_tt_FxListRecord::kSharedCode) {
    // Without a shared key a default one is written, which keeps the record at its full length.
    WriteKey(&w, sharedKey != nullptr ? *sharedKey : GRD_ShaderKey(), big, targetPlatform);
    w.U32(0);
  } else if (size != GRD_tt_FxListRecord::kNoCode) {
    const u8* bytes = static_cast<const u8*>(code);
    w.o_Bytes.insert(w.o_Bytes.end(), bytes, bytes + size);
    w.U32(sys::u32_Crc32(code, size));
  }
  out->insert(out->end(), w.o_Bytes.begin(), w.o_Bytes.end());
}

// Moves *offset past the record only on success, so after a failure it still points at the record
// that failed, while `record` may be partly overwritten. An offset beyond the end returns 0
// without touching `fault`; one exactly at the end gives a fault text.
u32 GRD_b_ReadFxListRecord(const u8* data, size_t size, size_t* offset, u32 targetPlatform, GRD_tt_FxListRecord* record,
                           std::string* fault) {
  if (*offset > size) return 0;
  const u32 big = targetPlatform == 2 || targetPlatform == 3;
  // The usual record (little-endian, with code that fits and a matching
  // hash) is read straight; any other goes through the checked reader,
  // which names the fault. The checked reader's per-field tests cost the
  // start-up with 2,000 cached permutations about 9%.
  if (!big && size - *offset >= 28) {
    const u8* p = data + *offset;
    auto le = [](const u8* b, int n) {
      u32 v = 0;
      for (int i = 0; i < n; ++i) v |= static_cast<u32>(b[i]) << (8 * i);
      return v;
    };
    // The fixed offsets mirror the writer: stamp at 16, size at 20, code at 24. The size is tested
    // against the bytes left before the hash behind the code is fetched. With 100 bytes of code
    // the hash is at 124 and the record is 128 long.
    const u32 bytes = le(p + 20, 4);
    if (bytes != GRD_tt_FxListRecord::kNoCode && bytes != GRD_tt_FxListRecord::kSharedCode &&
        bytes <= size - *offset - 28) {
      const u32 hash = le(p + 24 + bytes, 4);
      if (hash == sys::u32_Crc32(p + 24, bytes)) {
        // Filled only after the hash has matched. t_SharedKey is not touched on this path and
        // keeps its earlier content.
        GRD_ShaderKey& key = record->t_Key;
        key.u8_Effect = p[0];
        key.u8_Technique = p[1];
        key.u16_Flags = static_cast<u16>(le(p + 2, 2));
        key.u32_VertexMask = le(p + 4, 4);
        key.u32_PixelMask = le(p + 8, 4);
        key.au16_Bools[0] = static_cast<u16>(le(p + 12, 2));
        key.au16_Bools[1] = static_cast<u16>(le(p + 14, 2));
        record->u32_Stamp = le(p + 16, 4);
        record->u32_Size = bytes;
        record->o_Code.assign(p + 24, p + 24 + bytes);
        record->u32_Hash = hash;
        *offset += 28 + size_t{bytes};
        return 1;
      }
    }
  }
  Reader r(data + *offset, size - *offset, big);
  record->t_Key = ReadKey(&r);
  record->u32_Stamp = r.U32("effect stamp");
  record->u32_Size = r.U32("code size");
  record->o_Code.clear();
  record->u32_Hash = 0;
  if (record->u32_Size == GRD_tt_FxListRecord::kSharedCode) {
    // No code follows in this form, so the hash is read to pass over it but is not compared.
    record->t_SharedKey = ReadKey(&r);
    record->u32_Hash = r.U32("hash");
  } else if (record->u32_Size != GRD_tt_FxListRecord::kNoCode && r.b_Need(record->u32_Size, "code")) {
    // b_Need has shown that the whole code is present, so both the copy and the Skip after it stay
    // inside the data.
    record->o_Code.assign(data + *offset + r.u_At(), data + *offset + r.u_At() + record->u32_Size);
    r.Skip(record->u32_Size);
    record->u32_Hash = r.U32("hash");
    if (r.b_Ok() && record->u32_Hash != sys::u32_Crc32(record->o_Code.data(), record->o_Code.size()))
      r.Fail("code hash does not match");
  }
  if (!r.b_Ok()) {
    if (fault != nullptr) *fault = r.mo_Fault;
    return 0;
  }
  *offset += r.u_At();
  return 1;
}

// Walks the tokens of a compiled shader and returns 1 when its end token lies within `bytes`. The
// buffer must hold whole 32-bit words, at least two of them: the version token and the end token.
u32 GRD_b_CodeEndsInside(const void* code, size_t bytes) {
  if (code == nullptr || bytes < 8 || bytes % 4 != 0) return 0;
  const size_t words = bytes / 4;
  auto token = [&](size_t i) {
    u32 t;
    // Copied with memcpy because `code` need not be aligned to four bytes.
    std::memcpy(&t, static_cast<const u8*>(code) + i * 4, 4);
    return t;
  };
  // The version token, then instructions (bits 24-27: following tokens) and
  // comments (bits 16-30: length) up to the end token.
  for (size_t i = 1; i < words;) {
    const u32 t = token(i);
    if (t == 0x0000FFFFu) return 1;
    // The instruction token 0x02000001 has 2 tokens after it, so the next one is 3 words on. The
    // comment token 0x0003FFFE has a length of 3, so the next one is 4 words on.
    const size_t follow = (t & 0xFFFFu) == 0xFFFEu ? (t >> 16) & 0x7FFFu : (t >> 24) & 0xFu;
    // Operands and comment data are stepped over, so a word among them equal to 0x0000FFFF is not
    // taken for the end. Each step is at least one word, and a length that leads past the buffer
    // ends the loop with 0.
    i += 1 + follow;
  }
  return 0;
}
