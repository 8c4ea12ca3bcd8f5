/*
 * Measures, searches, copies, compares, matches and parses zero-terminated texts. The length and
 * character searches step singly to an 8-byte boundary, then test whole words, and walk the last
 * word again to find the exact place. Bounded copies share CopyBounded, and both path comparisons
 * share ComparePaths. The only shared data is a constant upper-case table, so no call depends on
 * an earlier one.
 */
#include "wisp/string/text_routines.h"

#include <cstdint>
#include <cstring>
#include <cwctype>

namespace Wisp {
namespace {

using AliasedU64 = u64 __attribute__((may_alias));

constexpr u64 kOnes = 0x0101010101010101ull;
constexpr u64 kHighs = 0x8080808080808080ull;

// Subtracting 1 sets the top bit of a zero byte (0x00 becomes 0xFF), and ~w drops bytes that had
// that bit already, such as 0x81. The result says only that the word holds a zero byte; a borrow
// can mark a higher byte as well, so callers look for the place byte by byte.
inline bool HasZeroByte(u64 w) { return ((w - kOnes) & ~w & kHighs) != 0; }
inline bool HasZeroUnit16(u64 w) { return ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) != 0; }
inline bool TextAligned8(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 7) == 0; }

// Whether plain char is signed depends on the platform; the cast makes 0xE9 count as -23
// everywhere.
inline i32 Signed(char c) { return static_cast<signed char>(c); }
inline char PathChar(char c) { return c == '/' ? '\\' : c; }

// Built at compile time. The ranges skip 0xF0 and 0xF7, which stay as they are; 0xE9 maps to 0xC9.
constexpr struct UpperTable {
  u8 a[256];
  constexpr UpperTable() : a() {
    for (int i = 0; i < 256; ++i) a[i] = static_cast<u8>(i);
    for (int i = 'a'; i <= 'z'; ++i) a[i] = static_cast<u8>(i - 32);
    for (int i = 0xE0; i <= 0xEF; ++i) a[i] = static_cast<u8>(i - 32);
    for (int i = 0xF1; i <= 0xF6; ++i) a[i] = static_cast<u8>(i - 32);
    for (int i = 0xF8; i <= 0xFD; ++i) a[i] = static_cast<u8>(i - 32);
  }
} kUpper;

template <bool kNoCase>
i32 ComparePaths(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = PathChar(*a), cb = PathChar(*b);
    if (kNoCase) {
      ca = AsciiLower(ca);
      cb = AsciiLower(cb);
    }
    // A text that ends first also stops here, since its zero differs from the other's character.
    // The order is that of the mapped characters, so "a/b" and "a\b" are equal.
    if (ca != cb) return Signed(ca) < Signed(cb) ? -1 : 1;
    if (ca == 0) return 0;
  }
}

}  // namespace

// The word reads are not checked by the sanitizers: past the terminator they
// read bytes of the same aligned word (never another page) that the text
// does not own, harmlessly.
__attribute__((no_sanitize("address", "thread"))) std::size_t TextLength(const char* text) {
  const char* p = text;
  for (; !TextAligned8(p); ++p)
    if (*p == 0) return static_cast<std::size_t>(p - text);
  while (!HasZeroByte(*reinterpret_cast<const AliasedU64*>(p))) p += 8;
  while (*p != 0) ++p;
  return static_cast<std::size_t>(p - text);
}

// The text must lie at an even address: from an odd one, steps of two bytes never reach an 8-byte
// boundary.
__attribute__((no_sanitize("address", "thread"))) std::size_t WideTextLength(const char16_t* text) {
  const char16_t* p = text;
  for (; !TextAligned8(p); ++p)
    if (*p == 0) return static_cast<std::size_t>(p - text);
  while (!HasZeroUnit16(*reinterpret_cast<const AliasedU64*>(p))) p += 4;
  while (*p != 0) ++p;
  return static_cast<std::size_t>(p - text);
}

__attribute__((no_sanitize("address", "thread"))) const char* FindChar(const char* text, char c) {
  const char* p = text;
  for (; !TextAligned8(p); ++p) {
    if (*p == c) return p;
    if (*p == 0) return nullptr;
  }
  // The multiplication repeats c in all eight bytes, so w ^ pattern has a zero byte exactly where
  // the text holds c.
  const u64 pattern = kOnes * static_cast<u8>(c);
  for (;; p += 8) {
    const u64 w = *reinterpret_cast<const AliasedU64*>(p);
    if (HasZeroByte(w) || HasZeroByte(w ^ pattern)) break;
  }
  for (;; ++p) {
    // The character is tested before the terminator, which lets a search for 0 return the
    // terminator's position.
    if (*p == c) return p;
    if (*p == 0) return nullptr;
  }
}

u32 StrCopy(char* destination, const char* source) {
  const std::size_t n = TextLength(source);
  // Copies n + 1 bytes to include the zero. The destination must have that room and must not
  // overlap the source, as memcpy requires.
  std::memcpy(destination, source, n + 1);
  return static_cast<u32>(n);
}

u32 StrAppend(char* destination, const char* source) {
  return StrCopy(destination + TextLength(destination), source);
}

namespace {

template <class C>
u32 CopyBounded(C* destination, const C* source, u32 count, u32 size) {
  // Without this test size - 1 would wrap and lift the bound. With count 10 and size 4, "hello"
  // becomes "hel" and 3 is returned.
  if (size == 0) return 0;
  const u32 limit = count < size - 1 ? count : size - 1;
  u32 i = 0;
  if (source != nullptr)
    for (; i < limit && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
  return i;
}

}  // namespace

u32 StrCopyBounded(char* destination, const char* source, u32 count, u32 size) {
  return CopyBounded(destination, source, count, size);
}

u32 WStrCopyBounded(char16_t* destination, const char16_t* source, u32 count, u32 size) {
  return CopyBounded(destination, source, count, size);
}

void StrCopy64(char* destination, const char* source) { CopyBounded(destination, source, 63, 64); }

void StrCopy255(char* destination, const char* source) { CopyBounded(destination, source, 254, 255); }

i32 StrCompareN(const char* a, const char* b, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    if (a[i] != b[i]) return Signed(a[i]) < Signed(b[i]) ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

i32 StrCompareCounted(const char* bytes, u32 count, const char* text) {
  u32 i = 0;
  for (; i < count; ++i) {
    if (bytes[i] != text[i]) return Signed(bytes[i]) - Signed(text[i]);
    if (text[i] == 0) break;
  }
  // All counted bytes matched, so the text's next character decides: 2 bytes "ab" against "abc"
  // give -1.
  if (i == count) return text[count] != 0 ? -1 : 0;
  // The text ended inside the counted bytes: the rest compares with zeros
  // (never with bytes past the text).
  for (++i; i < count; ++i)
    if (bytes[i] != 0) return Signed(bytes[i]);
  return 0;
}

i32 PathCompare(const char* a, const char* b) { return ComparePaths<false>(a, b); }

i32 PathCompareNoCase(const char* a, const char* b) { return ComparePaths<true>(a, b); }

const char* StrFindLast(const char* text, char c) {
  // Decrementing inside the body makes index 1 the last one examined, and texts of length 0 or 1
  // give null.
  for (std::size_t i = TextLength(text); i > 1;) {
    --i;
    if (text[i] == c) return text + i;
  }
  return nullptr;
}

const char* StrFindLastSubstring(const char* bytes, u32 count, const char* pattern) {
  const std::size_t n = TextLength(pattern);
  if (n == 0 || count == 0) return bytes;
  if (n > count) return nullptr;
  // Starts at the last position where the pattern still fits: 5 bytes and a pattern of 2 try 3
  // down to 0. The length test before it keeps the subtraction from wrapping.
  for (std::size_t i = count - n + 1; i > 0;) {
    --i;
    if (std::memcmp(bytes + i, pattern, n) == 0) return bytes + i;
  }
  return nullptr;
}

u32 StrUpper(char* text) {
  u32 n = 0;
  // The cast to u8 keeps bytes from 0x80 up from becoming negative indexes.
  for (; text[n] != 0; ++n) text[n] = static_cast<char>(kUpper.a[static_cast<u8>(text[n])]);
  return n;
}

// Each 16-bit unit is converted alone, so the length stays the same; the destination needs room
// for it plus the zero. A null source gives an empty text.
u32 WStrUpper(char16_t* destination, const char16_t* source) {
  u32 n = 0;
  if (source != nullptr)
    for (; source[n] != 0; ++n) destination[n] = static_cast<char16_t>(std::towupper(static_cast<wint_t>(source[n])));
  destination[n] = 0;
  return n;
}

bool WildcardMatch(const char* pattern, const char* text) {
  const char* star = nullptr;       // the pattern after the last '*'
  const char* starText = nullptr;   // the text position that '*' was last tried at
  while (*text != 0) {
    if (*pattern == '*') {
      star = ++pattern;
      starText = text;
    } else if (*pattern != 0 && (*pattern == '?' || *pattern == *text)) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      // On a mismatch the last '*' takes one more character and matching resumes after it. For
      // "a*bc" and "abbc", 'c' fails against the second 'b', the '*' takes the first 'b', and "bc"
      // then matches. Earlier stars need no retry, since the last one can take up any further
      // characters.
      pattern = star;
      text = ++starText;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

const char* ParseInt(const char* text, i32* value) {
  // Unsigned arithmetic makes overflow wrap instead of being undefined, and negation works as 0 -
  // v.
  u32 v = 0;
  if (text != nullptr) {
    while (*text == ' ') ++text;
    const bool negative = *text == '-';
    if (negative) ++text;
    for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<u32>(*text - '0');
    if (negative) v = 0 - v;
  }
  // Without digits, or for a null text, the value is 0. A '-' stays consumed even when no digit
  // follows it.
  if (value != nullptr) *value = static_cast<i32>(v);
  return text;
}

}  // namespace Wisp
