// The base library's text natives (narrow and wide text in integer arrays,
// checked formats, packed letter codes, string identifiers) and the data-set
// readers with their per-data-set field cache.

#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "base/text/std_convert.h"
#include "script/scr_adapter.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"

namespace {

// ---- Bounded text.

template <class C>
u32 u32_Length(const C* s, u32 limit) {
  // With a limit of 0 nothing is read, so an array without room is never touched. When no
  // terminator lies within the limit, the limit itself comes back; CopyBounded and Append take a
  // length equal to the capacity as the sign of an unterminated array.
  u32 n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}
// Without a limit the text must be terminated, or the count runs on past its array. The two length
// natives use this form because a script passes them no array size.
template <class C>
u32 u32_Length(const C* s) {
  u32 n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Writes into cap characters (cap >= 1), always terminated.
template <class C>
struct Writer {
  C* p;
  // Counts the terminator too, so the longest text that fits has cap - 1 characters.
  u32 cap;
  // Index of the next character to write. It must start below cap, and Put keeps it there, which
  // is what lets End write at p[len] without a check.
  u32 len;
  void Put(C c) {
    // The last element is held back for the terminator: with cap 8 the writer takes 7 characters
    // and drops the rest without an error, so a long text comes out cut.
    if (len + 1 < cap) p[len++] = c;
  }
  template <class S>
  void PutAll(const S* s) {
    // The detour over the unsigned type stops a narrow byte above 0x7F from being sign-extended
    // when it is widened: 0xE9 becomes 0x00E9 and not 0xFFE9.
    for (; *s != 0; ++s) Put(static_cast<C>(static_cast<std::make_unsigned_t<S>>(*s)));
  }
  void End() { p[len] = 0; }
};

// Copies src behind the first len characters of dst (cap characters), at
// most cap - len - 1 of them, terminated. A text that fills the array gets
// its last character as terminator.
template <class C>
void CopyBounded(C* dst, u32 cap, u32 len, const C* src) {
  if (cap == 0) return;
  if (len >= cap) {
    dst[cap - 1] = 0;
    return;
  }
  Writer<C> w{dst, cap, len};
  // A null source adds nothing, and End still terminates at len: a plain copy (len 0) then leaves
  // an empty text, an append leaves the old one.
  if (src != nullptr) w.PutAll(src);
  w.End();
}

// ---- Checked formats: literal text, "%%" and exactly one conversion of the
// wanted kind with flags, width and precision (at most 3 digits each). The
// conversion is printed alone from a rebuilt ASCII specification.
constexpr u32 kSpecMax = 16;
// Walks the format as printf would and copies its one conversion to spec, which Format then prints
// on its own: "HP %5.2f" gives "%5.2f". On false, spec may be partly filled and must not be used.
// Length modifiers such as l and the star width end the check with false, since they are in
// neither accepted set.
template <class C>
bool b_ParseFormat(const C* f, bool floating, char* spec) {
  u32 conversions = 0;
  for (u32 i = 0; f[i] != 0; ++i) {
    if (f[i] != '%') continue;
    if (f[i + 1] == '%') {
      // Steps over the second percent sign as well, which would otherwise be taken for the start
      // of a conversion.
      ++i;
      continue;
    }
    // One value is passed to the print call, so a second conversion would read an argument that is
    // not there.
    if (++conversions > 1) return false;
    u32 k = 0;
    spec[k++] = '%';
    ++i;
    while (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0') {
      if (k >= 8) return false;
      spec[k++] = static_cast<char>(f[i++]);
    }
    // A leading 0 has already been taken as a flag, so %05d gives the flag 0 and the width 5. A
    // fourth digit refuses the format, which limits the width to 999.
    for (u32 d = 0; f[i] >= '0' && f[i] <= '9'; ++d) {
      if (d == 3) return false;
      spec[k++] = static_cast<char>(f[i++]);
    }
    if (f[i] == '.') {
      spec[k++] = static_cast<char>(f[i++]);
      for (u32 d = 0; f[i] >= '0' && f[i] <= '9'; ++d) {
        if (d == 3) return false;
        spec[k++] = static_cast<char>(f[i++]);
      }
    }
    const C c = f[i];
    const char* kinds = floating ? "feEgG" : "diuxXco";
    // The end of the text is tested first because strchr also finds the terminator of kinds, and a
    // format ending in a bare percent sign would pass.
    if (c == 0 || c > 0x7F || std::strchr(kinds, static_cast<int>(c)) == nullptr) return false;
    spec[k++] = static_cast<char>(c);
    spec[k] = 0;
  }
  // A format without a conversion fails too, so plain literal text such as "done" makes Format
  // write an empty text.
  return conversions == 1;
}

// Prints the checked format with one value into dst (cap characters); an
// unchecked format prints nothing.
template <class C, class V>
void Format(C* dst, u32 cap, const C* format, V value) {
  if (cap == 0) return;
  Writer<C> w{dst, cap, 0};
  char spec[kSpecMax];
  constexpr bool floating = std::is_floating_point_v<V>;
  // The whole format is checked before the first character is written, so a bad conversion near
  // its end yields an empty text and not a half-printed one. The walk below can then take a single
  // percent sign as the checked conversion.
  if (format != nullptr && b_ParseFormat(format, floating, spec)) {
    for (const C* f = format; *f != 0; ++f) {
      if (*f != '%') {
        w.Put(*f);
        continue;
      }
      if (f[1] == '%') {
        w.Put('%');
        ++f;
        continue;
      }
      // Large enough for the longest print: the largest f32 with a precision of 999 takes a sign,
      // 39 digits, the point and 999 decimals, 1040 characters in all.
      char text[1200];
      const u32 specLen = static_cast<u32>(std::strlen(spec));
      // These kinds read an unsigned argument, so the value is cast to match: -1 prints as
      // 4294967295 with %u and as ffffffff with %x. For floating values the check has admitted
      // none of these letters.
      if (spec[specLen - 1] == 'u' || spec[specLen - 1] == 'x' || spec[specLen - 1] == 'X' || spec[specLen - 1] == 'o')
        std::snprintf(text, sizeof text, spec, static_cast<unsigned>(value));
      else
        std::snprintf(text, sizeof text, spec, value);
      w.PutAll(text);
      // Skip the conversion's characters.
      ++f;
      while (std::strchr("-+ #0123456789.", static_cast<int>(*f)) != nullptr && *f != 0) ++f;
    }
  }
  w.End();
  dst[cap - 1] = 0;
}

// Script array sizes are in 32-bit elements: n = 8 gives 32 narrow or 16 wide characters. A zero
// or negative n gives 0, on which the writing helpers return without touching the array.
u32 u32_Chars(i32 n, u32 perElement) { return n > 0 ? static_cast<u32>(n) * perElement : 0u; }
char* Narrow(i32* array) { return reinterpret_cast<char*>(array); }
char16_t* Wide(i32* array) { return reinterpret_cast<char16_t*>(array); }

// Appends the value printed with a fixed format behind the text.
template <class C, class V>
void Append(C* dst, u32 cap, const char* format, V value) {
  if (cap == 0) return;
  const u32 len = u32_Length(dst, cap);
  if (len >= cap) {
    dst[cap - 1] = 0;
    return;
  }
  // The fixed formats fit: %d needs at most 11 characters, and %f of the largest f32 needs a sign,
  // 39 digits, the point and 6 decimals, 47 in all.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  Writer<C> w{dst, cap, len};
  w.PutAll(text);
  w.End();
  dst[cap - 1] = 0;
}

// Packs letters lowest first: "Ab1" gives 0x6261 with 8 bits per letter and 0x00620061 with 16, as
// the capital is lowered and the digit ends the loop. A null text or a len of 0 or less gives 0.
template <class C>
i32 i32_PackLetters(const C* s, i32 len, u32 bitsPerLetter) {
  if (s == nullptr) return 0;
  // 4 letters at 8 bits, 2 at 16; further ones would be shifted out of the 32-bit result.
  const u32 most = 32 / bitsPerLetter;
  u32 result = 0;
  for (i32 i = 0; i < len && static_cast<u32>(i) < most; ++i) {
    u32 c = static_cast<u32>(s[i]);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    // The terminator fails this test as well, so a len beyond the text's end does not read past
    // it.
    if (c < 'a' || c > 'z') break;
    result |= c << (bitsPerLetter * static_cast<u32>(i));
  }
  return static_cast<i32>(result);
}

// ---- Data sets.

// The field cache of a data set (one arena block): open addressing on the
// address of the field-name text; the index is -1 for a name that is not a
// field. A hit on a field is confirmed by its name, so a text whose contents
// changed at the same address is looked up again.
struct CacheEntry {
  // Null marks a free slot. The text belongs to the caller and is compared by address when
  // probing, not by content.
  const char* pz_Key;
  i32 i32_Index;
};
struct FieldCache {
  u32 u32_Count;
  // Must stay a power of two, because u32_Slot masks with capacity - 1. It starts at 32 and
  // doubles.
  u32 u32_Capacity;
  // The first of u32_Capacity entries; the rest lie behind it in the same block, so one SCR_Free
  // releases the whole cache.
  CacheEntry ast_Entries[1];
};
constexpr u32 kCacheStart = 32;

FieldCache* pt_NewCache(u32 capacity) {
  // The record already holds one entry, hence capacity - 1 more. The zeroed block starts with null
  // keys, which makes every slot free.
  const u32 bytes = static_cast<u32>(sizeof(FieldCache) + (capacity - 1) * sizeof(CacheEntry));
  auto* c = static_cast<FieldCache*>(SCR_p_AllocZero(bytes));
  if (c != nullptr) c->u32_Capacity = capacity;
  return c;
}
// Gives the slot that holds the key or, failing that, the free slot where it belongs. Probing
// steps to the next slot and wraps at the end; it ends because CachePut keeps at least half of the
// slots free.
u32 u32_Slot(const FieldCache& c, const char* key) {
  const u32 h = (sys::ToU32(key) >> 2) * 2654435761u;
  for (u32 i = h & (c.u32_Capacity - 1);; i = (i + 1) & (c.u32_Capacity - 1))
    if (c.ast_Entries[i].pz_Key == key || c.ast_Entries[i].pz_Key == nullptr) return i;
}
void CachePut(SCR_tt_DataSet_* set, const char* key, i32 index) {
  auto* c = static_cast<FieldCache*>(set->p_Runtime);
  if (c == nullptr) return;
  // Grows before the table is more than half full: with 32 slots, 16 names fit and the next one
  // doubles it to 64.
  if (2 * (c->u32_Count + 1) > c->u32_Capacity) {
    FieldCache* bigger = pt_NewCache(2 * c->u32_Capacity);
    // Losing the new entry is harmless to results: the field is then found by the scan in
    // i32_FieldIndex.
    if (bigger == nullptr) return;
    // Entries are placed anew, since a slot depends on the capacity. The old block may go only
    // after this loop.
    for (u32 i = 0; i < c->u32_Capacity; ++i)
      if (c->ast_Entries[i].pz_Key != nullptr)
        bigger->ast_Entries[u32_Slot(*bigger, c->ast_Entries[i].pz_Key)] = c->ast_Entries[i];
    bigger->u32_Count = c->u32_Count;
    SCR_Free(c);
    set->p_Runtime = c = bigger;
  }
  CacheEntry& e = c->ast_Entries[u32_Slot(*c, key)];
  // An entry renewed for the same address is already counted.
  if (e.pz_Key == nullptr) ++c->u32_Count;
  e = {key, index};
}

// Finds a field's position in the set's own table, first through the cache and then by name. The
// set must have a variable table; b_ReadField checks this before the call. The cache is made on
// first use, and without memory for it the scan still answers.
i32 i32_FieldIndex(SCR_tt_DataSet_* set, const char* field) {
  const SCR_tt_Var_& vars = *set->pt_Vars;
  if (set->p_Runtime == nullptr) set->p_Runtime = pt_NewCache(kCacheStart);
  if (const auto* c = static_cast<const FieldCache*>(set->p_Runtime)) {
    const CacheEntry& e = c->ast_Entries[u32_Slot(*c, field)];
    // An entry of -1 has no name to confirm it with, so it goes on to the scan.
    if (e.pz_Key == field && e.i32_Index >= 0 && static_cast<u32>(e.i32_Index) < vars.u32_Count) {
      const char* name = vars.pt_Infos[e.i32_Index].pz_Name;
      if (name != nullptr && std::strcmp(name, field) == 0) return e.i32_Index;
    }
  }
  i32 found = -1;
  for (u32 i = 0; i < vars.u32_Count; ++i)
    if (vars.pt_Infos[i].pz_Name != nullptr && std::strcmp(vars.pt_Infos[i].pz_Name, field) == 0) {
      found = static_cast<i32>(i);
      // With duplicate names the first description wins.
      break;
    }
  CachePut(set, field, found);
  return found;
}

// Data sets inheriting from one another: a walk longer than this is a cycle.
constexpr u32 kMaxInheritance = 256;

// Reads element `index` of a field of that type; false on any failure.
bool b_ReadField(SCR* receiver, SCR_tt_DataSet_* set, const char* field, i32 index, u32 type, u32 size, void* out) {
  // The nearest set that has the field decides. A wrong type, an index out of range or missing
  // initial values there end the read with false, and the inherited sets are not tried.
  if (field == nullptr) return false;
  for (u32 hop = 0; set != nullptr && hop < kMaxInheritance; ++hop) {
    if (set->pt_Vars != nullptr) {
      const i32 i = i32_FieldIndex(set, field);
      if (i >= 0) {
        const SCR_tt_Var_& vars = *set->pt_Vars;
        const SCR_tt_VarInfo_& info = vars.pt_Infos[i];
        if (info.u32_Type != type || info.u32_Size < size) return false;
        // A negative index turns into a huge unsigned one, and the 64-bit product cannot wrap, so
        // the range test below refuses it.
        const u64 at = static_cast<u64>(static_cast<u32>(index)) * size;
        // The whole element must fit: with a field of 12 bytes and elements of 4, index 2 starts
        // at 8 and passes, index 3 starts at 12 and fails. The size test above keeps the
        // subtraction from wrapping.
        if (at > info.u32_Size - size) return false;
        // Descriptions count offsets from the table's base, while the initial values start at 0.
        const u64 offset = static_cast<u64>(info.u32_Offset - SCR_u32_BaseOf(vars)) + at;
        if (vars.pu8_Init == nullptr || offset + size > vars.u32_BlockSize) return false;
        std::memcpy(out, vars.pu8_Init + offset, size);
        return true;
      }
    }
    // The name is searched from the receiver's own model again, so a set of the same name in a
    // derived model takes the place of the parent's.
    set = set->pz_SecondName != nullptr ? SCR_DataSetIdGet_C(receiver, set->pz_SecondName) : nullptr;
  }
  return false;
}

// Turns the outcome into the natives' convention: error, where given, becomes 0 on success and 1
// on failure, and a failed read yields a zero value. A stored zero and a failure differ only in
// error.
template <class T>
T ReadOr(SCR* receiver, SCR_tt_DataSet_* set, const char* field, i32 index, i32* error, u32 type) {
  T value{};
  const bool ok = b_ReadField(receiver, set, field, index, type, static_cast<u32>(sizeof(T)), &value);
  if (error != nullptr) *error = ok ? 0 : 1;
  return ok ? value : T{};
}

}  // namespace

// ---- Narrow text.

void SCR_strcpy_C(i32* dst, i32* src, i32 n) { SCR_string2unichar_C(dst, Narrow(src), n); }
void SCR_string2unichar_C(i32* dst, const char* src, i32 n) { CopyBounded(Narrow(dst), u32_Chars(n, 4), 0, src); }
void SCR_strcat_C(i32* dst, i32* src, i32 n) {
  const u32 cap = u32_Chars(n, 4);
  CopyBounded(Narrow(dst), cap, u32_Length(Narrow(dst), cap), static_cast<const char*>(Narrow(src)));
}
i32 SCR_strlen_C(i32* array) { return static_cast<i32>(u32_Length(Narrow(array))); }
void SCR_strformat_i_C(i32* dst, i32* format, i32 n, i32 value) {
  Format(Narrow(dst), u32_Chars(n, 4), static_cast<const char*>(Narrow(format)), value);
}
void SCR_strformat_f_C(i32* dst, i32* format, i32 n, f32 value) {
  // printf takes floating arguments as double, and the floating type also makes Format accept the
  // float conversions in place of the integer ones.
  Format(Narrow(dst), u32_Chars(n, 4), static_cast<const char*>(Narrow(format)), static_cast<double>(value));
}
void SCR_strappend_i_C(i32* dst, i32 n, i32 value) { Append(Narrow(dst), u32_Chars(n, 4), "%d", value); }
void SCR_strappend_f_C(i32* dst, i32 n, f32 value) {
  Append(Narrow(dst), u32_Chars(n, 4), "%f", static_cast<double>(value));
}
void SCR_strappend_s_C(i32* dst, i32 n, const char* text) {
  const u32 cap = u32_Chars(n, 4);
  CopyBounded(Narrow(dst), cap, u32_Length(Narrow(dst), cap), text != nullptr ? text : "");
}
i32 SCR_StringToInt_C(const char* text, i32 len) { return i32_PackLetters(text, len, 8); }

// ---- Wide text.

void SCR_wcscpy_C(i32* dst, i32* src, i32 n) { SCR_wstring2widechar_C(dst, Wide(src), n); }
void SCR_wstring2widechar_C(i32* dst, const char16_t* src, i32 n) { CopyBounded(Wide(dst), u32_Chars(n, 2), 0, src); }
void SCR_wcscat_C(i32* dst, i32* src, i32 n) {
  const u32 cap = u32_Chars(n, 2);
  CopyBounded(Wide(dst), cap, u32_Length(Wide(dst), cap), static_cast<const char16_t*>(Wide(src)));
}
i32 SCR_wcslen_C(i32* array) { return static_cast<i32>(u32_Length(Wide(array))); }
void SCR_wcsformat_i_C(i32* dst, i32* format, i32 n, i32 value) {
  Format(Wide(dst), u32_Chars(n, 2), static_cast<const char16_t*>(Wide(format)), value);
}
void SCR_wcsformat_f_C(i32* dst, i32* format, i32 n, f32 value) {
  Format(Wide(dst), u32_Chars(n, 2), static_cast<const char16_t*>(Wide(format)), static_cast<double>(value));
}
void SCR_wcsappend_i_C(i32* dst, i32 n, i32 value) { Append(Wide(dst), u32_Chars(n, 2), "%d", value); }
void SCR_wcsappend_f_C(i32* dst, i32 n, f32 value) {
  Append(Wide(dst), u32_Chars(n, 2), "%f", static_cast<double>(value));
}
void SCR_wcsappend_ws_C(i32* dst, i32 n, const char16_t* text) {
  const u32 cap = u32_Chars(n, 2);
  if (cap == 0) return;
  CopyBounded(Wide(dst), cap, u32_Length(Wide(dst), cap), text != nullptr ? text : u"");
  Wide(dst)[cap - 1] = 0;
}
i32 SCR_WStringToInt_C(const char16_t* text, i32 len) { return i32_PackLetters(text, len, 16); }

// ---- Conversions.

char16_t* SCR_string2wstring_C(const char* text) { return STD_strtowcs(text); }
char* SCR_wstring2string_C(const char16_t* text) { return STD_wcstostr(text); }
char* SCR_stringdbg2string_C(MDF*, u32) { return nullptr; }
char16_t* SCR_stringdbg2wstring_C(MDF*, u32) { return nullptr; }

// ---- String identifiers.

void SCR_vector2stringID_C(MTH_tt_Vector3* v, SCR_tt_StringID_* id) { std::memmove(id, v, sizeof *id); }
i32 SCR_StringIDIsEqual_C(SCR_tt_StringID_* a, SCR_tt_StringID_* b) {
  return a->au32_Words[0] == b->au32_Words[0] && a->au32_Words[1] == b->au32_Words[1] ? 1 : 0;
}
// Both words zero is the one invalid identifier.
i32 SCR_StringIDIsValid_C(SCR_tt_StringID_* id) { return (id->au32_Words[0] | id->au32_Words[1]) != 0 ? 1 : 0; }

// ---- Data sets.

SCR_tt_DataSet_* SCR_DataSetIdGet_C(SCR* receiver, const char* name) {
  if (name == nullptr) return nullptr;
  // The own model comes first and its parents after it, so the first match lets a derived model
  // replace a parent's set.
  for (SCR_tt_Model_* m = receiver->mpt_Model; m != nullptr; m = m->pt_Parent)
    for (u32 l = 0; l < m->u32_DataSetListCount; ++l) {
      SCR_tt_DataSetList_* list = m->ppt_DataSetLists[l];
      // A list whose loader refused its data leaves this slot null.
      if (list == nullptr) continue;
      for (u32 i = 0; i < list->u32_Count; ++i) {
        SCR_tt_DataSet_& set = list->pt_Sets[i];
        if (set.pz_Name != nullptr && std::strcmp(set.pz_Name, name) == 0) return &set;
      }
    }
  return nullptr;
}
i32 SCR_DataSetIntGet_C(SCR* receiver, SCR_tt_DataSet_* set, const char* field, i32 index, i32* error) {
  return ReadOr<i32>(receiver, set, field, index, error, SCR_kTypeDataInt);
}
f32 SCR_DataSetFloatGet_C(SCR* receiver, SCR_tt_DataSet_* set, const char* field, i32 index, i32* error) {
  return ReadOr<f32>(receiver, set, field, index, error, SCR_kTypeDataFloat);
}
void SCR_DataSetVectorGet_C(SCR* receiver, SCR_tt_DataSet_* set, const char* field, i32 index, i32* error,
                            MTH_tt_Vector3* out) {
  *out = ReadOr<MTH_tt_Vector3>(receiver, set, field, index, error, SCR_kTypeDataVector);
}
MTH_tt_Curve* SCR_DataSetCurveGet_C(SCR* receiver, SCR_tt_DataSet_* set, const char* field, i32 index, i32* error) {
  // The field holds a 32-bit word that the loader's resource pass uses as the slot for the curve,
  // so it is read as u32 and then turned into a pointer.
  return sys::FromU32<MTH_tt_Curve>(ReadOr<u32>(receiver, set, field, index, error, SCR_kTypeDataCurve));
}
// Points into the reference itself, so the text lives only as long as the reference does.
const char* SCR_DataSetNameGet_C(SCR_tt_DataSetRef_* ref) { return ref->az_Name; }
i32 SCR_DataSetIsValid_C(SCR_tt_DataSetRef_* ref) { return ref->az_Name[0] != 0 ? 1 : 0; }

namespace {

using DataSetRef = SCR_Kinds::ByAddress<SCR_tt_DataSetRef_, 64>;

// clang-format off
const SCR_tt_NodeRow kTextRows[] = {
    //         id      owner receiver native                    result  arguments
    SCR_NATIVE(0x2198, 0,    None,    SCR_strcpy_C,             None,   Arr<i32>, Arr<i32>, I32),
    SCR_NATIVE(0x2199, 0,    None,    SCR_strcat_C,             None,   Arr<i32>, Arr<i32>, I32),
    SCR_NATIVE(0x219a, 0,    None,    SCR_strlen_C,             I32,    Arr<i32>),
    SCR_NATIVE(0x219b, 0,    None,    SCR_string2unichar_C,     None,   Arr<i32>, Ref<const char>, I32),
    SCR_NATIVE(0x219c, 0,    None,    SCR_strformat_i_C,        None,   Arr<i32>, Arr<i32>, I32, I32),
    SCR_NATIVE(0x219d, 0,    None,    SCR_strformat_f_C,        None,   Arr<i32>, Arr<i32>, I32, F32),
    SCR_NATIVE(0x219f, 0,    None,    SCR_strappend_i_C,        None,   Arr<i32>, I32, I32),
    SCR_NATIVE(0x21a0, 0,    None,    SCR_strappend_f_C,        None,   Arr<i32>, I32, F32),
    SCR_NATIVE(0x21a1, 0,    None,    SCR_strappend_s_C,        None,   Arr<i32>, I32, Ref<const char>),
    SCR_NATIVE(0x21a3, 0,    None,    SCR_StringToInt_C,        I32,    Ref<const char>, I32),
    SCR_NATIVE(0x21ca, 0,    None,    SCR_wcscpy_C,             None,   Arr<i32>, Arr<i32>, I32),
    SCR_NATIVE(0x21cb, 0,    None,    SCR_wcscat_C,             None,   Arr<i32>, Arr<i32>, I32),
    SCR_NATIVE(0x21cc, 0,    None,    SCR_wcslen_C,             I32,    Arr<i32>),
    SCR_NATIVE(0x21cd, 0,    None,    SCR_wstring2widechar_C,   None,   Arr<i32>, Ref<const char16_t>, I32),
    SCR_NATIVE(0x21ce, 0,    None,    SCR_wcsformat_i_C,        None,   Arr<i32>, Arr<i32>, I32, I32),
    SCR_NATIVE(0x21cf, 0,    None,    SCR_wcsformat_f_C,        None,   Arr<i32>, Arr<i32>, I32, F32),
    SCR_NATIVE(0x21d1, 0,    None,    SCR_wcsappend_i_C,        None,   Arr<i32>, I32, I32),
    SCR_NATIVE(0x21d2, 0,    None,    SCR_wcsappend_f_C,        None,   Arr<i32>, I32, F32),
    SCR_NATIVE(0x21d3, 0,    None,    SCR_wcsappend_ws_C,       None,   Arr<i32>, I32, Ref<const char16_t>),
    SCR_NATIVE(0x21d5, 0,    None,    SCR_WStringToInt_C,       I32,    Ref<const char16_t>, I32),
    SCR_NATIVE(0x21d6, 0,    None,    SCR_string2wstring_C,     Ref,    Ref<const char>),
    SCR_NATIVE(0x21d7, 0,    None,    SCR_wstring2string_C,     Ref,    Ref<const char16_t>),
    SCR_NATIVE(0x21fc, 0,    Mdf,     SCR_DataSetIdGet_C,       Ref,    Ref<const char>),
    SCR_NATIVE(0x21fd, 0,    Mdf,     SCR_DataSetFloatGet_C,    F32,    Ref<SCR_tt_DataSet_>, Ref<const char>, I32, Out<i32>),
    SCR_NATIVE(0x21fe, 0,    Mdf,     SCR_DataSetIntGet_C,      I32,    Ref<SCR_tt_DataSet_>, Ref<const char>, I32, Out<i32>),
    SCR_NATIVE(0x21ff, 0,    Mdf,     SCR_DataSetVectorGet_C,   Vec,    Ref<SCR_tt_DataSet_>, Ref<const char>, I32, Out<i32>),
    SCR_NATIVE(0x2200, 0,    None,    SCR_DataSetNameGet_C,     Ref,    DataSetRef),
    SCR_NATIVE(0x2201, 0,    Mdf,     SCR_DataSetCurveGet_C,    Ref,    Ref<SCR_tt_DataSet_>, Ref<const char>, I32, Out<i32>),
    SCR_NATIVE(0x2202, 0,    None,    SCR_DataSetIsValid_C,     I32,    DataSetRef),
    SCR_NATIVE(0x2260, 0,    MdfAny,  SCR_stringdbg2string_C,   Ref,    U32),
    SCR_NATIVE(0x2261, 0,    MdfAny,  SCR_stringdbg2wstring_C,  Ref,    U32),
    SCR_NATIVE(0x226a, 0,    None,    SCR_vector2stringID_C,    None,   Vec, StrId),
    SCR_NATIVE(0x226b, 0,    None,    SCR_StringIDIsEqual_C,    I32,    StrId, StrId),
    SCR_NATIVE(0x226c, 0,    None,    SCR_StringIDIsValid_C,    I32,    StrId),
};
// clang-format on

}  // namespace

const SCR_tt_NodeRow* SCR_pst_LibTextRows(u32* count) {
  *count = static_cast<u32>(std::size(kTextRows));
  return kTextRows;
}
