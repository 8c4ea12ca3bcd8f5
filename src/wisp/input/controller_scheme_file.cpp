// Controller schemes described in a text (SchemeRegistry::LoadSchemes).

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sys/file.h"
#include "wisp/input/controller_scheme.h"

namespace Wisp::Input {
namespace {

// The longest valid directives, "hat" and an inverted "axis", have six words. The spare room lets
// a line of seven or eight words reach b_Line, which names the directive in its message.
constexpr u32 kMaxTokens = 8;
// Counts the terminating zero, so a line may hold 255 characters, its comment included.
constexpr u32 kMaxLine = 256;
constexpr u32 kMaxFileBytes = 1u << 20;

// The order is that of the value slots: b_Axis adds the index to 129, so "rx" at index 3 gives
// slot 132 and "slider1" at index 7 gives 136.
const char* const kAxisNames[] = {"x", "y", "z", "rx", "ry", "rz", "slider0", "slider1"};

// One "scheme" block. It owns p_Scheme until LoadSchemes hands the scheme to the registry and
// nulls the pointer.
struct Parsed {
  u32 u32_Vendor;
  u32 u32_Product;
  ConfigurableScheme* p_Scheme;
};

// Builds the schemes apart from the registry, so that a fault on a late line leaves the registered
// ones untouched.
class Parser {
 public:
  Parser(Allocator* heap, SchemeRegistry* registry, char* message, u32 messageSize)
      : mp_Heap(heap), mp_Registry(registry), mpz_Message(message), mu32_MessageSize(messageSize) {}
  // After a refused text this frees what was built so far; after a successful load the entries
  // hold null.
  ~Parser() {
    for (Parsed& p : m_Schemes) DeleteObject(p.p_Scheme);
  }
  // A copy would hold the same scheme pointers and delete them a second time.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool b_Parse(const char* text);
  std::vector<Parsed>& Schemes() { return m_Schemes; }

 private:
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool b_Line(char** tokens, u32 count);
  bool b_Number(const char* token, u32 lo, u32 hi, u32* out);
  bool b_Hex(const char* token, u32* out);
  bool b_Float(const char* token, f32* out);
  bool b_Axis(const char* token, u32* slot);
  bool b_Set(u32 slot, SchemeElement* element);

  Allocator* mp_Heap;
  SchemeRegistry* mp_Registry;
  char* mpz_Message;
  u32 mu32_MessageSize;
  u32 mu32_Line = 0;
  std::vector<Parsed> m_Schemes;
};

// Returns false in every case, so a caller can report and refuse in one statement, with or without
// a message buffer.
bool Parser::Fail(const char* format, ...) {
  if (mpz_Message == nullptr || mu32_MessageSize == 0) return false;
  const int used = std::snprintf(mpz_Message, mu32_MessageSize, "scheme text, line %u: ", mu32_Line);
  // When the prefix alone fills the buffer, there is no room for the reason, and the unsigned
  // subtraction below would wrap at a larger prefix.
  if (used < 0 || static_cast<u32>(used) >= mu32_MessageSize) return false;
  va_list args;
  va_start(args, format);
  std::vsnprintf(mpz_Message + used, mu32_MessageSize - static_cast<u32>(used), format, args);
  va_end(args);
  return false;
}

// Writes `out` only on success. The first character must be a digit because strtoul also takes
// spaces and signs, and would turn "-1" into a huge value.
bool Parser::b_Number(const char* token, u32 lo, u32 hi, u32* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(token, &end, 10);
  if (token[0] < '0' || token[0] > '9' || *end != '\0' || value < lo || value > hi)
    return Fail("bad value \"%s\" (a number from %u to %u)", token, lo, hi);
  *out = static_cast<u32>(value);
  return true;
}

// Skips an optional "0x" and then demands a hex digit, so "0x" alone and signed values are
// refused; "045E" and "0x45e" give the same id.
bool Parser::b_Hex(const char* token, u32* out) {
  const char* digits = token[0] == '0' && (token[1] == 'x' || token[1] == 'X') ? token + 2 : token;
  char* end = nullptr;
  const unsigned long value = std::strtoul(digits, &end, 16);
  const bool hex = (digits[0] >= '0' && digits[0] <= '9') || (digits[0] >= 'a' && digits[0] <= 'f') ||
                   (digits[0] >= 'A' && digits[0] <= 'F');
  if (!hex || *end != '\0' || value > 0xFFFFu) return Fail("bad value \"%s\" (an id from 0 to 0xFFFF)", token);
  *out = static_cast<u32>(value);
  return true;
}

bool Parser::b_Float(const char* token, f32* out) {
  char* end = nullptr;
  const f32 value = std::strtof(token, &end);
  // The range test is negated as a whole so that NaN, which strtof accepts and which fails both
  // comparisons, is refused too.
  if (end == token || *end != '\0' || !(value >= -1.0f && value <= 1.0f))
    return Fail("bad value \"%s\" (a direction from -1 to 1)", token);
  *out = value;
  return true;
}

bool Parser::b_Axis(const char* token, u32* slot) {
  for (u32 i = 0; i < sizeof kAxisNames / sizeof kAxisNames[0]; ++i)
    if (std::strcmp(token, kAxisNames[i]) == 0) {
      *slot = ConfigurableScheme::kFirstValueSlot + i;
      return true;
    }
  return Fail("unknown name \"%s\" (an axis: x, y, z, rx, ry, rz, slider0, slider1)", token);
}

// Consumes the caller's reference. A new element starts with one, so after Release it lives on
// only through the reference of the scheme's slot. A later directive for the same slot replaces
// the element.
bool Parser::b_Set(u32 slot, SchemeElement* element) {
  if (element == nullptr) return Fail("out of memory");
  m_Schemes.back().p_Scheme->SetElement(slot, element);
  element->Release();
  return true;
}

// Runs one directive of n words, n being at least 1. Entries of `t` from n on are not set, so each
// branch checks the count before it reads further words.
bool Parser::b_Line(char** t, u32 n) {
  const char* word = t[0];
  if (std::strcmp(word, "scheme") == 0) {
    if (n != 3) return Fail("\"scheme\" takes a vendor and a product id");
    Parsed parsed{};
    // Both ids are checked before the scheme is allocated, so a bad id leaves nothing to free.
    if (!b_Hex(t[1], &parsed.u32_Vendor) || !b_Hex(t[2], &parsed.u32_Product)) return false;
    parsed.p_Scheme = NewObject<ConfigurableScheme>(mp_Heap, "Wisp::Input::KnownControllerSchemes", mp_Heap);
    if (parsed.p_Scheme == nullptr) return Fail("out of memory");
    m_Schemes.push_back(parsed);
    return true;
  }
  // Tested before the check for an open scheme, so a misspelt first word is reported as unknown
  // and not as misplaced.
  const bool known = std::strcmp(word, "button") == 0 || std::strcmp(word, "axis") == 0 ||
                     std::strcmp(word, "hat") == 0 || std::strcmp(word, "stickbutton") == 0;
  if (!known) return Fail("unknown name \"%s\"", word);
  // b_Set uses the last scheme in the list, which must therefore exist.
  if (m_Schemes.empty()) return Fail("\"%s\" before any \"scheme\" line", word);
  u32 a = 0, b = 0, c = 0, d = 0, e = 0;
  if (std::strcmp(word, "button") == 0) {
    if (n != 3) return Fail("\"button\" takes a raw button and a pad button");
    if (!b_Number(t[1], 0, 127, &a) || !b_Number(t[2], 0, PadState::kButtons - 1, &b)) return false;
    // A raw button's number is its slot. The false marks the element as not embedded in a
    // registry, so its last release deletes it.
    return b_Set(a, NewSchemeElement<ButtonElement>(mp_Heap, static_cast<u8>(b), false));
  }
  if (std::strcmp(word, "hat") == 0) {
    if (n != 6) return Fail("\"hat\" takes a hat and four pad buttons");
    const u32 top = PadState::kButtons - 1;
    if (!b_Number(t[1], 0, 3, &a) || !b_Number(t[2], 0, top, &b) || !b_Number(t[3], 0, top, &c) ||
        !b_Number(t[4], 0, top, &d) || !b_Number(t[5], 0, top, &e))
      return false;
    // Hats take the slots from 137, so hat 3 lands in 140, the last one.
    return b_Set(137 + a, NewSchemeElement<HatElement>(mp_Heap, static_cast<u8>(b), static_cast<u8>(c),
                                                       static_cast<u8>(d), static_cast<u8>(e)));
  }
  if (std::strcmp(word, "stickbutton") == 0) {
    f32 x = 0.0f, y = 0.0f;
    if (n != 5) return Fail("\"stickbutton\" takes a raw button, a stick and a direction");
    if (!b_Number(t[1], 0, 127, &a) || !b_Number(t[2], 0, 1, &b) || !b_Float(t[3], &x) || !b_Float(t[4], &y))
      return false;
    return b_Set(a, NewSchemeElement<ButtonStickElement>(mp_Heap, static_cast<u8>(b), x, y));
  }
  // axis
  if (n < 3) return Fail("\"axis\" takes an axis and what it drives");
  if (!b_Axis(t[1], &a)) return false;
  if (std::strcmp(t[2], "stick") == 0) {
    // t[5] is read only when there are six words, and a wrong sixth word is refused with this same
    // message.
    if (n != 5 && !(n == 6 && std::strcmp(t[5], "invert") == 0))
      return Fail("\"axis ... stick\" takes a stick, x or y and an optional \"invert\"");
    if (!b_Number(t[3], 0, 1, &b)) return false;
    if (std::strcmp(t[4], "x") != 0 && std::strcmp(t[4], "y") != 0)
      return Fail("unknown name \"%s\" (a stick component: x or y)", t[4]);
    // The component is 0 for x and 1 for y; six words can only mean that "invert" was given.
    return b_Set(a, NewSchemeElement<StickAxisElement>(mp_Heap, static_cast<u8>(b), u8{t[4][0] == 'y'}, n == 6));
  }
  if (std::strcmp(t[2], "buttons") == 0) {
    if (n != 4 && n != 5) return Fail("\"axis ... buttons\" takes one or two pad buttons");
    // Stays in place when no negative button is named. It cannot clash with a real button, since
    // those end at kButtons - 1.
    c = AxisButtonsElement::kNone;
    if (!b_Number(t[3], 0, PadState::kButtons - 1, &b) || (n == 5 && !b_Number(t[4], 0, PadState::kButtons - 1, &c)))
      return false;
    return b_Set(a, NewSchemeElement<AxisButtonsElement>(mp_Heap, static_cast<u8>(b), static_cast<u8>(c)));
  }
  return Fail("unknown name \"%s\" (an axis drives a \"stick\" or \"buttons\")", t[2]);
}

// Splits the text into lines and stops at the first fault. Blank and comment lines are counted
// too, so the reported number matches a text editor's.
bool Parser::b_Parse(const char* text) {
  const char* p = text;
  while (*p != '\0') {
    ++mu32_Line;
    const char* end = std::strchr(p, '\n');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (length >= kMaxLine) return Fail("line longer than %u characters", kMaxLine - 1);
    char line[kMaxLine];
    // strtok writes zeros into what it splits, so it works on a copy. The tokens point into this
    // buffer and are good for this line only.
    std::memcpy(line, p, length);
    line[length] = '\0';
    // A last line without a newline moves p onto the terminating zero, which ends the loop.
    p = end != nullptr ? end + 1 : p + length;
    if (char* hash = std::strchr(line, '#')) *hash = '\0';
    char* tokens[kMaxTokens];
    u32 count = 0;
    // Treating the carriage return as a separator makes text with Windows line ends parse the
    // same.
    for (char* token = std::strtok(line, " \t\r"); token != nullptr; token = std::strtok(nullptr, " \t\r")) {
      if (count == kMaxTokens) return Fail("too many words");
      tokens[count++] = token;
    }
    if (count != 0 && !b_Line(tokens, count)) return false;
  }
  return true;
}

}  // namespace

// Swaps the scheme in place when the ids are taken, because RegisterScheme would keep the old
// scheme and delete the new one.
void SchemeRegistry::ReplaceScheme(u32 vendor, u32 product, ConfigurableScheme* scheme) {
  ConfigurableScheme* old = po_Registered(vendor, product);
  if (old == nullptr) {
    RegisterScheme(vendor, product, scheme);
    return;
  }
  auto vendorIt = vendors.Find(vendor);
  vendorIt->value.p_Products->Find(product)->value = scheme;
  // The default may be the scheme about to be deleted, so it must move to the new one first.
  if (defaultScheme == old) defaultScheme = scheme;
  DeleteObject(old);
}

// Parses everything first and changes the registry only afterwards. When a text names the same ids
// twice, the later block wins, as its turn in the loop replaces the earlier one. A null text is
// refused with an empty message.
bool SchemeRegistry::LoadSchemes(const char* text, char* message, u32 messageSize) {
  if (message != nullptr && messageSize != 0) message[0] = '\0';
  Parser parser(mp_Heap, this, message, messageSize);
  if (text == nullptr || !parser.b_Parse(text)) return false;
  for (Parsed& parsed : parser.Schemes()) {
    ReplaceScheme(parsed.u32_Vendor, parsed.u32_Product, parsed.p_Scheme);
    // The registry owns the scheme now; without this the parser's destructor would delete it.
    parsed.p_Scheme = nullptr;
  }
  return true;
}

bool SchemeRegistry::LoadSchemeFile(const char* path, char* message, u32 messageSize) {
  const auto fail = [&](const char* why) {
    if (message != nullptr && messageSize != 0) std::snprintf(message, messageSize, "scheme file %s: %s", path, why);
    return false;
  };
  sys::FileHandle file = sys::h_OpenFile(path, sys::kFileRead, sys::kFileOpenExisting, 0);
  if (file == sys::kInvalidFileHandle) return fail("cannot be opened");
  i64 size = 0;
  std::vector<char> text;
  // The size is bounded before it is narrowed to 32 bits and used for the allocation.
  bool read = sys::b_GetFileSize(file, &size) && size >= 0 && size <= static_cast<i64>(kMaxFileBytes);
  if (read) {
    // The extra byte is the terminating zero that the parser's string calls need.
    text.resize(static_cast<std::size_t>(size) + 1, '\0');
    u32 done = 0;
    // A short read counts as a failure, so a partly read file is never parsed.
    read = sys::b_ReadFile(file, text.data(), static_cast<u32>(size), &done) && done == static_cast<u32>(size);
  }
  sys::CloseFile(file);
  if (!read) return fail("cannot be read (or is larger than 1 MiB)");
  // A zero byte inside would end the parse early and silently drop the rest, as with UTF-16 text.
  if (std::memchr(text.data(), '\0', static_cast<std::size_t>(size)) != nullptr) return fail("is not text");
  return LoadSchemes(text.data(), message, messageSize);
}

}  // namespace Wisp::Input
