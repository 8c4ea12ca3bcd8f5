/*
 * Turns script node streams, vectors of 32-bit words, into text and back, and checks such streams
 * for faults. When assembling, each line adds words to one buffer, and label references become
 * fixups that are filled in once the stream ends. Disassembly first walks the words to find node
 * starts and jump targets, then prints; words it can't walk come out as raw `.word` lines. The
 * verifier walks the words in a similar way and collects findings. All three take node sizes and
 * operand roles from the row registry, so StartRegistration must have succeeded before any of them
 * runs.
 */
#include "scriptasm/script_asm.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "online/onl_session.h"
#include "script/modifier_ref.h"
#include "script/scr_module.h"
#include "script/scr_nodes.h"
#include "startup/stu_startup.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace scrasm {

namespace {

// Twenty one-word cells in four groups of five, then five vectors of three floats: 4 * 5 + 5 * 3 =
// 35.
constexpr uint32_t kStockWords = 35;
// Word 0 is the list, words 1 to 16 the name, 17 the object and 18 the rank; words 19 and 20 have
// no field name and are written as w19 and w20.
constexpr uint32_t kSignalWords = 21;
constexpr uint32_t kNameWords = 16;  // the 64-byte procedure name of a signal
// Marks a value that is not set. As a limit in the verify options it turns that check off, and as
// an operand count it means the node needs more words than it was given.
constexpr uint32_t kNone = 0xFFFFFFFF;

// ---- Rows

const SCR_tt_NodeRow* RowOfKey(uint32_t key) { return SCR_pst_RowOf(key); }

// Mnemonics of the registered rows (a name given to two keys maps to 0).
std::map<std::string, uint32_t> Mnemonics() {
  std::map<std::string, uint32_t> names;
  for (uint32_t rank = 0; rank < SCR_u32_GetRankCount(); ++rank) {
    const SCR_tt_NodeRow* row = SCR_pst_RowAt(rank);
    if (row == nullptr || row->pz_Name == nullptr) continue;
    auto [it, added] = names.emplace(row->pz_Name, row->u32_Key);
    // The entry stays in the map, so a third row of the same name leaves it at 0 too. Line refuses
    // such a name and asks for .node.
    if (!added) it->second = 0;
  }
  return names;
}

// The role of operand word w (1 for the first) of a row.
struct RoleAt {
  SCR_RoleKind kind = SCR_RoleKind::None;
  uint8_t param = 0;
  uint32_t start = 0;  // the word where the role's operand starts
};
// A role can cover several words: a Stock role at word 2 covers words 2 to 36, and each of them
// yields start 2, so callers can tell the first word from the rest. A null row or a word without a
// role yields kind None.
RoleAt FindRole(const SCR_tt_NodeRow* row, uint32_t w) {
  if (row == nullptr) return {};
  for (const SCR_tt_Role& role : row->ast_Roles) {
    if (role.u8_Word == 0) break;
    uint32_t span = 1;
    if (role.e_Kind == SCR_RoleKind::Float) span = role.u8_Param == 0 ? 1 : role.u8_Param;
    if (role.e_Kind == SCR_RoleKind::Stock) span = kStockWords;
    if (role.e_Kind == SCR_RoleKind::Signal) span = kSignalWords;
    if (w >= role.u8_Word && w < role.u8_Word + span) return {role.e_Kind, role.u8_Param, role.u8_Word};
  }
  return {};
}

// Designator1to5 and OddKept can also hold values that are not keys, so Printer::Word and Verify
// handle those two in cases of their own before they ask here.
bool IsKeyRole(SCR_RoleKind k) {
  return k == SCR_RoleKind::Key || k == SCR_RoleKind::Designator1to5 || k == SCR_RoleKind::OddKept ||
         k == SCR_RoleKind::ModelKey || k == SCR_RoleKind::ListKey;
}

// Copying the bytes keeps the exact bit pattern, the sign of zero included, without breaking the
// aliasing rules a pointer cast would.
uint32_t FloatBits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
float BitsFloat(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// The shortest decimal form of a float that reads back to the same bits, or
// nothing (NaN, infinities).
std::optional<std::string> FloatText(uint32_t bits) {
  const float f = BitsFloat(bits);
  // Subnormal values are refused here as well; callers then print the word in another form.
  if (std::fpclassify(f) != FP_NORMAL && std::fpclassify(f) != FP_ZERO) return std::nullopt;
  char text[48];
  // Nine significant digits are enough to bring any 32-bit float back exactly, so the loop ends
  // with a matching text. For 0.1f one digit already does.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
    if (FloatBits(std::strtof(text, nullptr)) == bits) break;
  }
  std::string s = text;
  // The bits 0x3F800000 print as "1" and become "1.0", which Number reads as a float even where
  // the operand has no Float role.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";  // a float, not an integer
  return s;
}

std::string IntText(uint32_t v) {
  const int32_t s = static_cast<int32_t>(v);
  char text[24];
  // Small values of either sign read best in decimal, so 0xFFFFFFFF prints as -1, while 65536
  // prints as 0x00010000. Number turns both forms back into the same word.
  if (s >= -65536 && s <= 65535)
    std::snprintf(text, sizeof text, "%" PRId32, s);
  else
    std::snprintf(text, sizeof text, "0x%08" PRIX32, v);
  return text;
}

// A symbol name wins over the number. The assembler drops either prefix and reads the same number
// after it, so the prefix only tells a reader which kind of word was printed.
std::string KeyText(uint32_t v, const DisasmOptions& o) {
  if (o.names != nullptr) {
    auto it = o.names->find(v);
    if (it != o.names->end()) return "@@" + it->second;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%s:0x%08" PRIX32, o.resolved ? "addr" : "key", v);
  return text;
}

// The words of a name record's text: NUL-terminated, zero-padded.
std::vector<uint32_t> NameWords(const std::string& name) {
  // The extra word leaves room for at least one zero byte: "abc" takes one word, "abcd" takes two,
  // the second all zero.
  std::vector<uint32_t> words(name.size() / 4 + 1, 0);
  std::memcpy(words.data(), name.data(), name.size());
  return words;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      // Two digits are always written because String takes exactly two after \x; a hex digit that
      // follows in the name is then not swallowed.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// ---- Assembler

struct Fixup {
  uint32_t word;  // the word to fill
  uint32_t base;  // the offset counts from this word
  std::string label;
  // Kept so that Finish can report an unknown label where it was written, long after that line was
  // read.
  uint32_t line, column;
};

// Builds the words of one stream at a time. Call Line for each source line and then Finish;
// words() holds unpatched jumps until Finish has returned true. After a fault the state may be
// half updated, so callers stop at the first false. The symbols and the error object are not
// copied and must outlive the assembler.
class Assembler {
 public:
  // The mnemonic table is read from the registry once, here, so a row registered later is unknown
  // to this assembler.
  Assembler(const Symbols& symbols, Error* error) : m_Symbols(symbols), m_Error(error), m_Names(Mnemonics()) {}

  // One line of a stream body; false on a fault.
  bool Line(const std::string& text, uint32_t line);
  // Resolves labels; false on a fault.
  bool Finish();
  std::vector<uint32_t>& words() { return m_Words; }
  // Labels belong to one stream, so the same name may be used again in the next. The mnemonic
  // table is kept, since it does not depend on the stream.
  void Reset() {
    m_Words.clear();
    m_Labels.clear();
    m_Fixups.clear();
    m_Pending.clear();
  }

  // Returns false in every case so that a caller can report and leave in one statement. The
  // position uses m_Line, the line being read.
  bool Fail(uint32_t column, const std::string& text) {
    if (m_Error != nullptr) *m_Error = {m_Line, column, text};
    return false;
  }

 private:
  // Cursor over the current line.
  void Space() {
    while (m_At < m_Text.size() && std::isspace(static_cast<unsigned char>(m_Text[m_At]))) ++m_At;
    // A ';' starts a comment: the cursor jumps to the end of the line, so End is true for it. A
    // ';' inside quotes is not affected, because String reads its characters itself.
    if (m_At < m_Text.size() && m_Text[m_At] == ';') m_At = m_Text.size();
  }
  bool End() {
    Space();
    return m_At >= m_Text.size();
  }
  uint32_t Column() const { return static_cast<uint32_t>(m_At + 1); }
  // A bare token: up to a space, a bracket, '=', ',' or ';'.
  std::string Token() {
    // The result is empty when the cursor already stands on a delimiter; callers must expect that,
    // and Number reports it as a missing operand. A ':' or '@' does not end a token, which label
    // definitions, key prefixes and switch pairs rely on.
    const size_t start = m_At;
    while (m_At < m_Text.size()) {
      const char c = m_Text[m_At];
      if (std::isspace(static_cast<unsigned char>(c)) || std::strchr("{}[]()=,;\"", c) != nullptr) break;
      ++m_At;
    }
    return m_Text.substr(start, m_At - start);
  }
  bool String(std::string* out);
  bool Number(const std::string& token, bool floatWord, uint32_t column, uint32_t* out);
  // One-word operand value (numbers, keys, symbols, descriptors, labels).
  bool Value(uint32_t nodeAt, const SCR_tt_NodeRow* row, uint32_t w, uint32_t* out);
  bool Descriptor(uint32_t* out);
  bool Record(uint32_t nodeAt, SCR_RoleKind kind, std::vector<uint32_t>* out);
  bool Operands(uint32_t nodeAt, const SCR_tt_NodeRow* row, std::vector<uint32_t>* out);
  bool Switch(uint32_t nodeAt, std::vector<uint32_t>* out);
  bool NameRecord(std::vector<uint32_t>* out);

  const Symbols& m_Symbols;
  Error* m_Error;
  std::map<std::string, uint32_t> m_Names;
  std::vector<uint32_t> m_Words;
  // Index in m_Words of the node each label stands before.
  std::map<std::string, uint32_t> m_Labels;
  std::vector<std::pair<std::string, uint32_t>> m_Pending;  // labels of the next node, with their columns
  std::vector<Fixup> m_Fixups;
  std::string m_Text;
  size_t m_At = 0;
  uint32_t m_Line = 0;
};

// Reads a quoted text with the cursor on the opening quote, and leaves it just after the closing
// one.
bool Assembler::String(std::string* out) {
  const uint32_t column = Column();
  ++m_At;  // the opening quote
  out->clear();
  while (m_At < m_Text.size() && m_Text[m_At] != '"') {
    char c = m_Text[m_At++];
    if (c == '\\') {
      if (m_At >= m_Text.size()) break;
      c = m_Text[m_At++];
      if (c == 'x') {
        if (m_At + 2 > m_Text.size()) return Fail(column, "bad escape in string");
        char* end = nullptr;
        // Only two characters are taken, so \x41B reads as 'A' followed by 'B'.
        const std::string hex = m_Text.substr(m_At, 2);
        const long v = std::strtol(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 2) return Fail(column, "bad escape in string");
        c = static_cast<char>(v);
        m_At += 2;
      } else if (c == 'n') {
        c = '\n';
      } else if (c == 't') {
        c = '\t';
      }
    }
    out->push_back(c);
  }
  if (m_At >= m_Text.size()) return Fail(column, "unterminated string");
  ++m_At;
  // An \x00 escape could bring in a NUL. Names are stored NUL-terminated, so the rest of the name
  // would be lost to whoever reads it back.
  if (out->find('\0') != std::string::npos) return Fail(column, "NUL inside a name");
  return true;
}

// Turns one whole token into a 32-bit word; trailing characters are a fault. With floatWord set a
// plain "1" gives the float bits 0x3F800000, otherwise the integer 1.
bool Assembler::Number(const std::string& token, bool floatWord, uint32_t column, uint32_t* out) {
  if (token.empty()) return Fail(column, "operand expected");
  const bool hex = token.size() > 2 && (token.compare(0, 2, "0x") == 0 || token.compare(0, 3, "-0x") == 0);
  // Hex is excluded first because 'e' is also a hex digit: 0x3E must not be taken for a number
  // with an exponent.
  const bool looksFloat = !hex && token.find_first_of(".eE") != std::string::npos;
  char* end = nullptr;
  // Hex in a float word falls through to the integer path, so it sets the raw bits. Printer::Word
  // uses this for floats that have no decimal form.
  if (looksFloat || (floatWord && !hex)) {
    errno = 0;
    const float f = std::strtof(token.c_str(), &end);
    if (end != token.c_str() + token.size() || !std::isfinite(f)) return Fail(column, "bad number '" + token + "'");
    *out = FloatBits(f);
    return true;
  }
  errno = 0;
  const long long v = std::strtoll(token.c_str(), &end, 0);
  // The range joins the signed and the unsigned 32-bit ranges, so -1 and 0xFFFFFFFF are both
  // accepted and give the same word.
  if (end != token.c_str() + token.size() || errno == ERANGE || v < -2147483648LL || v > 0xFFFFFFFFLL)
    return Fail(column, "bad number '" + token + "'");
  *out = static_cast<uint32_t>(v);
  return true;
}

bool Assembler::Descriptor(uint32_t* out) {
  // After "mdf": ( type=T, rank=R, world )
  Space();
  if (m_At >= m_Text.size() || m_Text[m_At] != '(') return Fail(Column(), "'(' expected after mdf");
  ++m_At;
  uint32_t type = 0, rank = 0, world = 0;
  bool haveType = false;
  for (;;) {
    Space();
    if (m_At >= m_Text.size()) return Fail(Column(), "unterminated block: ')' expected");
    if (m_Text[m_At] == ')') {
      ++m_At;
      break;
    }
    // A comma is merely skipped, so separators are optional and the fields may come in any order.
    // Rank and world default to 0; a type must be given.
    if (m_Text[m_At] == ',') {
      ++m_At;
      continue;
    }
    const uint32_t column = Column();
    const std::string name = Token();
    if (name == "world") {
      world = 1;
      continue;
    }
    Space();
    if (m_At >= m_Text.size() || m_Text[m_At] != '=') return Fail(column, "'" + name + "=' expected");
    ++m_At;
    Space();
    const uint32_t valueColumn = Column();
    uint32_t v = 0;
    if (!Number(Token(), false, valueColumn, &v)) return false;
    if (name == "type") {
      // The mask serves as the largest value allowed, so a type that is too big is reported
      // instead of being passed on to the packing call.
      if (v > SCR_kModifierRefTypeMask) return Fail(valueColumn, "engine type out of range");
      type = v;
      haveType = true;
    } else if (name == "rank") {
      if (v > SCR_kModifierRefRankMask) return Fail(valueColumn, "rank out of range");
      rank = v;
    } else {
      return Fail(column, "unknown descriptor field '" + name + "'");
    }
  }
  if (!haveType) return Fail(Column(), "descriptor without type");
  *out = SCR_u32_ModifierRef(type, rank, world);
  return true;
}

// nodeAt is the index of the node's key word and w counts operands from 1, so the value belongs at
// m_Words[nodeAt + w]. The role of that word decides whether a label is allowed and whether a
// plain number is a float.
bool Assembler::Value(uint32_t nodeAt, const SCR_tt_NodeRow* row, uint32_t w, uint32_t* out) {
  Space();
  const uint32_t column = Column();
  if (m_At >= m_Text.size()) return Fail(column, "operand expected");
  const RoleAt role = FindRole(row, w);
  // Must be tested before the single '@', or a symbol would be taken for a label with an empty
  // name.
  if (m_Text.compare(m_At, 2, "@@") == 0) {
    m_At += 2;
    const std::string name = Token();
    auto it = m_Symbols.find(name);
    if (it == m_Symbols.end()) return Fail(column, "unknown symbol @@" + name);
    *out = it->second;
    return true;
  }
  if (m_Text[m_At] == '@') {
    ++m_At;
    const std::string label = Token();
    if (label.empty()) return Fail(column, "label expected after '@'");
    // Without a row there is no role, so .word and nodes with an unregistered key take no labels.
    if (role.kind != SCR_RoleKind::Jump) return Fail(column, "a label where no jump is");
    // The word stays 0 until Finish fills it. With the node at 10, the jump in operand 1 and a
    // role param of 2, a label at word 20 puts 20 - 12 = 8 into word 11.
    m_Fixups.push_back({nodeAt + w, nodeAt + role.param, label, m_Line, column});
    *out = 0;
    return true;
  }
  std::string token = Token();
  if (token == "mdf") return Descriptor(out);
  if (token.compare(0, 4, "key:") == 0 || token.compare(0, 5, "addr:") == 0) {
    const size_t colon = token.find(':');
    return Number(token.substr(colon + 1), false, column, out);
  }
  return Number(token, role.kind == SCR_RoleKind::Float, column, out);
}

// Reads a braced list of field=value pairs into a block of fixed size and appends it to out. The
// words start as zero, so a field left out means 0, and the fields may come in any order.
bool Assembler::Record(uint32_t nodeAt, SCR_RoleKind kind, std::vector<uint32_t>* out) {
  const uint32_t open = Column();
  ++m_At;  // '{'
  const bool stock = kind == SCR_RoleKind::Stock;
  std::vector<uint32_t> words(stock ? kStockWords : kSignalWords, 0);
  for (;;) {
    Space();
    if (m_At >= m_Text.size()) {
      m_At = open - 1;
      return Fail(open, "unterminated block: '}' expected");
    }
    if (m_Text[m_At] == '}') {
      ++m_At;
      break;
    }
    const uint32_t column = Column();
    const std::string field = Token();
    Space();
    if (field.empty() || m_At >= m_Text.size() || m_Text[m_At] != '=') return Fail(column, "field= expected");
    ++m_At;
    Space();
    const char letter = field[0];
    const std::string rest = field.substr(1);
    char* end = nullptr;
    const long n = rest.empty() ? -1 : std::strtol(rest.c_str(), &end, 10);
    // True only when everything after the first letter is a number: "i3" gives letter i and n = 3,
    // while in "list" the rest "ist" is no number.
    const bool numbered = !rest.empty() && end == rest.c_str() + rest.size();
    // Record words take neither labels nor mdf descriptors, so no fixup is ever made from inside a
    // record.
    auto one = [&](uint32_t at, bool isFloat) -> bool {
      // A value in a record word: keys and symbols or numbers.
      const uint32_t valueColumn = Column();
      if (m_Text.compare(m_At, 2, "@@") == 0) {
        m_At += 2;
        const std::string name = Token();
        auto it = m_Symbols.find(name);
        if (it == m_Symbols.end()) return Fail(valueColumn, "unknown symbol @@" + name);
        words[at] = it->second;
        return true;
      }
      std::string token = Token();
      if (token.compare(0, 4, "key:") == 0 || token.compare(0, 5, "addr:") == 0)
        token = token.substr(token.find(':') + 1);
      return Number(token, isFloat, valueColumn, &words[at]);
    };
    bool ok = true;
    if (stock && numbered && n >= 1 && n <= 5 && (letter == 'i' || letter == 'f' || letter == 'o' || letter == 'r')) {
      // The groups lie at words 0, 5, 10 and 15, and fields count from 1: o3 is word 10 + 3 - 1 =
      // 12.
      const uint32_t base = letter == 'i' ? 0 : letter == 'f' ? 5 : letter == 'o' ? 10 : 15;
      ok = one(base + static_cast<uint32_t>(n) - 1, letter == 'f');
    } else if (stock && numbered && n >= 1 && n <= 5 && letter == 'v') {
      if (m_At >= m_Text.size() || m_Text[m_At] != '(') return Fail(Column(), "'(' expected");
      const uint32_t paren = Column();
      ++m_At;
      for (uint32_t i = 0; i < 3 && ok; ++i) {
        Space();
        // The vectors follow the twenty cells, three words each: v2 fills words 23, 24 and 25.
        ok = one(20 + 3 * (static_cast<uint32_t>(n) - 1) + i, true);
      }
      if (!ok) return false;
      Space();
      if (m_At >= m_Text.size() || m_Text[m_At] != ')') return Fail(paren, "unterminated block: ')' expected");
      ++m_At;
    } else if (letter == 'w' && numbered && n >= 0 && static_cast<size_t>(n) < words.size()) {
      ok = one(static_cast<uint32_t>(n), false);
    } else if (!stock && field == "list") {
      ok = one(0, false);
    } else if (!stock && field == "obj") {
      ok = one(17, false);
    } else if (!stock && field == "rank") {
      ok = one(18, false);
    } else if (!stock && field == "proc") {
      if (m_At >= m_Text.size() || m_Text[m_At] != '"') return Fail(Column(), "a quoted name expected");
      const uint32_t nameColumn = Column();
      std::string name;
      if (!String(&name)) return false;
      // 63 characters and the closing NUL fill the 64 bytes of words 1 to 16 exactly; one more
      // would leave no room for the NUL.
      if (name.size() > 63) return Fail(nameColumn, "procedure name over 63 characters");
      std::memcpy(&words[1], name.data(), name.size());
    } else {
      return Fail(column, "unknown field '" + field + "'");
    }
    if (!ok) return false;
  }
  (void)nodeAt;
  out->insert(out->end(), words.begin(), words.end());
  return true;
}

bool Assembler::NameRecord(std::vector<uint32_t>* out) {
  const uint32_t column = Column();
  std::string name;
  if (!String(&name)) return false;
  if (name.empty()) return Fail(column, "empty name");
  const std::vector<uint32_t> text = NameWords(name);
  // The length must fit the low 16 bits, because Printer::Node and Verify take anything in the
  // high half as a sign that the record is not in its stored form.
  if (text.size() > 0xFFFF) return Fail(column, "name too long");
  // The name itself starts two words further on: this marker comes first, then the length in
  // words. Verify expects exactly this value in a stored stream.
  out->push_back(0xFFFFFFFF);
  out->push_back(static_cast<uint32_t>(text.size()));
  out->insert(out->end(), text.begin(), text.end());
  return true;
}

// Reads the rest of the line into a pair count followed by (value, offset) pairs. "default=@A
// 5:@B" becomes 2, 0, offset of A, 5, offset of B, so the default counts as a pair.
bool Assembler::Switch(uint32_t nodeAt, std::vector<uint32_t>* out) {
  // default=X, then value:X pairs; offsets count from word 2.
  std::vector<uint32_t> pairs = {0, 0};
  bool haveDefault = false;
  while (!End()) {
    const uint32_t column = Column();
    const std::string head = Token();
    uint32_t valueWord = 0;
    if (head == "default") {
      if (m_At >= m_Text.size() || m_Text[m_At] != '=') return Fail(column, "default= expected");
      ++m_At;
      haveDefault = true;
    } else {
      const size_t colon = head.find(':');
      if (colon == std::string::npos) return Fail(column, "value:@label expected");
      if (!Number(head.substr(0, colon), false, column, &valueWord)) return false;
      // Token has taken "5:@L3" whole, so the cursor goes back by what follows the colon: 5 - 1 -
      // 1 = 3 characters, to the '@'.
      m_At -= head.size() - colon - 1;  // back to the target
    }
    const uint32_t targetColumn = Column();
    // The index the offset will have once the pair is pushed, so it must be worked out before the
    // pushes. For the first case pairs holds 2 entries, the slot is 3 and the offset lands in node
    // word 5.
    const uint32_t slot = head == "default" ? 1 : static_cast<uint32_t>(pairs.size()) + 1;
    uint32_t offset = 0;
    if (m_At < m_Text.size() && m_Text[m_At] == '@') {
      ++m_At;
      const std::string label = Token();
      if (label.empty()) return Fail(targetColumn, "label expected after '@'");
      m_Fixups.push_back({nodeAt + 2 + slot, nodeAt + 2, label, m_Line, targetColumn});
    } else if (!Number(Token(), false, targetColumn, &offset)) {
      return false;
    }
    if (head == "default") {
      pairs[1] = offset;
    } else {
      pairs.push_back(valueWord);
      pairs.push_back(offset);
    }
  }
  if (!haveDefault) return Fail(Column(), "switch without default=");
  out->push_back(static_cast<uint32_t>(pairs.size() / 2));
  out->insert(out->end(), pairs.begin(), pairs.end());
  return true;
}

bool Assembler::Operands(uint32_t nodeAt, const SCR_tt_NodeRow* row, std::vector<uint32_t>* out) {
  const SCR_tt_Shape shape = row->st_Shape;
  if (shape.e_Kind == SCR_ShapeKind::Switch) return Switch(nodeAt, out);
  const bool named = shape.e_Kind == SCR_ShapeKind::Named || shape.e_Kind == SCR_ShapeKind::Call;
  // The number of operand words that must come before the quoted name: the row's u8_N for a call,
  // none for a named node.
  const uint32_t before = named ? (shape.e_Kind == SCR_ShapeKind::Call ? shape.u8_N : 0u) : kNone;
  while (!End()) {
    const uint32_t w = static_cast<uint32_t>(out->size()) + 1;
    const char c = m_Text[m_At];
    if (c == '"') {
      if (!named || out->size() != before) return Fail(Column(), "a name where none is");
      if (!NameRecord(out)) return false;
      continue;
    }
    if (c == '{') {
      const RoleAt role = FindRole(row, w);
      // A brace is accepted only at the first word of a Stock or Signal role; starting later would
      // shift every field.
      if ((role.kind != SCR_RoleKind::Stock && role.kind != SCR_RoleKind::Signal) || role.start != w)
        return Fail(Column(), "a record where none is");
      if (!Record(nodeAt, role.kind, out)) return false;
      continue;
    }
    // Brackets only group values for the reader. They add no words, and names or records are not
    // accepted between them.
    if (c == '[') {
      const uint32_t open = Column();
      ++m_At;
      for (;;) {
        Space();
        if (m_At >= m_Text.size()) return Fail(open, "unterminated block: ']' expected");
        if (m_Text[m_At] == ']') {
          ++m_At;
          break;
        }
        uint32_t v = 0;
        if (!Value(nodeAt, row, static_cast<uint32_t>(out->size()) + 1, &v)) return false;
        out->push_back(v);
      }
      continue;
    }
    uint32_t v = 0;
    if (!Value(nodeAt, row, w, &v)) return false;
    out->push_back(v);
  }
  // The count is taken from the operands and is not written in the source. Printer::Node leaves it
  // out likewise and starts at word 2.
  if (shape.e_Kind == SCR_ShapeKind::Block) out->insert(out->begin(), static_cast<uint32_t>(out->size()));
  return true;
}

// A line holds any number of labels and then at most one node or directive. Blank and comment
// lines change nothing.
bool Assembler::Line(const std::string& text, uint32_t line) {
  m_Text = text;
  m_At = 0;
  m_Line = line;
  if (End()) return true;
  // Labels.
  for (;;) {
    // The token may turn out to be a mnemonic or a directive, so the cursor is put back when it is
    // not a label.
    const size_t save = m_At;
    const uint32_t column = Column();
    const std::string head = Token();
    if (!head.empty() && head.back() == ':' && head.size() > 1 &&
        (std::isalpha(static_cast<unsigned char>(head[0])) || head[0] == '_')) {
      const std::string label = head.substr(0, head.size() - 1);
      if (label.find(':') != std::string::npos) return Fail(column, "bad label");
      if (m_Labels.count(label) != 0) return Fail(column, "label defined twice: " + label);
      // Labels still waiting for their node are not in m_Labels yet, so the search for duplicates
      // has to cover both places.
      for (const auto& p : m_Pending)
        if (p.first == label) return Fail(column, "label defined twice: " + label);
      // Held back until a node or directive follows, possibly lines later, so several labels can
      // name the same place.
      m_Pending.emplace_back(label, column);
      if (End()) return true;
      continue;
    }
    m_At = save;
    break;
  }
  // Has to run before anything is appended, since the label stands for the first word of what
  // follows.
  for (const auto& p : m_Pending) m_Labels[p.first] = static_cast<uint32_t>(m_Words.size());
  m_Pending.clear();
  const uint32_t column = Column();
  const std::string head = Token();
  const uint32_t nodeAt = static_cast<uint32_t>(m_Words.size());
  if (head == ".word") {
    while (!End()) {
      uint32_t v = 0;
      // There is no row here, so no role applies: a number without a point or exponent is stored
      // as an integer.
      if (!Value(nodeAt, nullptr, 0, &v)) return false;
      m_Words.push_back(v);
    }
    return true;
  }
  // Writes a node by its key and takes its operands word for word: block counts and name records
  // must be spelled out as numbers. This is the form Printer::Raw writes.
  if (head == ".node") {
    Space();
    const uint32_t keyColumn = Column();
    const std::string keyText = Token();
    const size_t colon = keyText.find(':');
    uint32_t id = 0, owner = 0;
    // Both halves are limited to 16 bits, which matches how Printer::Raw splits a key into its
    // high and low half.
    if (colon == std::string::npos || !Number(keyText.substr(0, colon), false, keyColumn, &id) ||
        !Number(keyText.substr(colon + 1), false, keyColumn, &owner) || id > 0xFFFF || owner > 0xFFFF)
      return Fail(keyColumn, "key 0xID:0xOWNER expected");
    const uint32_t key = SCR_u32_Key(id, owner);
    const SCR_tt_NodeRow* row = RowOfKey(key);
    std::vector<uint32_t> operands;
    while (!End()) {
      uint32_t v = 0;
      if (!Value(nodeAt, row, static_cast<uint32_t>(operands.size()) + 1, &v)) return false;
      operands.push_back(v);
    }
    // A key without a row has no shape to check against, so any number of operands is accepted.
    if (row != nullptr) {
      std::vector<uint32_t> node(1, key);
      node.insert(node.end(), operands.begin(), operands.end());
      const uint32_t n = SCR_u32_OperandWords(row->st_Shape, node.data(), static_cast<uint32_t>(operands.size()));
      if (n != operands.size())
        return Fail(column, "bad operand count: " + std::string(row->pz_Name) + " takes " +
                                (n == kNone ? std::string("more") : std::to_string(n)) + " words, " +
                                std::to_string(operands.size()) + " given");
    }
    m_Words.push_back(key);
    m_Words.insert(m_Words.end(), operands.begin(), operands.end());
    return true;
  }
  if (!head.empty() && head[0] == '.') return Fail(column, "unknown directive " + head);
  auto it = m_Names.find(head);
  if (it == m_Names.end()) return Fail(column, "unknown mnemonic '" + head + "'");
  // 0 is the mark Mnemonics leaves on a name shared by several rows.
  if (it->second == 0) return Fail(column, "mnemonic '" + head + "' names several keys: use .node");
  const SCR_tt_NodeRow* row = RowOfKey(it->second);
  // Operands are gathered apart from m_Words, so a node is appended only when its count is right,
  // and nodeAt stays the index the fixups were made with.
  std::vector<uint32_t> operands;
  if (!Operands(nodeAt, row, &operands)) return false;
  std::vector<uint32_t> node(1, row->u32_Key);
  node.insert(node.end(), operands.begin(), operands.end());
  // The size can depend on the operands themselves, as with a block's count, so the node is put
  // together first, key in front, and then measured. kNone means the given words were too few.
  const uint32_t n = SCR_u32_OperandWords(row->st_Shape, node.data(), static_cast<uint32_t>(operands.size()));
  if (n != operands.size())
    return Fail(column, "bad operand count: " + head + " takes " +
                            (n == kNone ? std::string("more") : std::to_string(n)) + " words, " +
                            std::to_string(operands.size()) + " given");
  m_Words.insert(m_Words.end(), node.begin(), node.end());
  return true;
}

bool Assembler::Finish() {
  // Labels after the last node stand for the word just past it, which is where the final 0 goes
  // when one is added.
  for (const auto& p : m_Pending) m_Labels[p.first] = static_cast<uint32_t>(m_Words.size());
  m_Pending.clear();
  for (const Fixup& f : m_Fixups) {
    auto it = m_Labels.find(f.label);
    if (it == m_Labels.end()) {
      // Fail reports m_Line, which is still the last line read, so it is set back to the line of
      // the reference.
      m_Line = f.line;
      return Fail(f.column, "unknown label @" + f.label);
    }
    // The difference is formed in 64 bits and then cut to 32, so a backward jump becomes a two's
    // complement offset: label 4 and base 12 give 0xFFFFFFF8.
    m_Words[f.word] = static_cast<uint32_t>(static_cast<int64_t>(it->second) - static_cast<int64_t>(f.base));
  }
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With <= a text that ends in a newline yields one more, empty line. That does no harm, because
  // empty lines are skipped later.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The first token of a line, spaces and comments skipped.
std::string Head(const std::string& line, std::string* rest) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] == ';') return {};
  size_t end = line.find_first_of(" \t;", i);
  if (end == std::string::npos) end = line.size();
  if (rest != nullptr) {
    *rest = line.substr(end);
    const size_t semi = rest->find(';');
    if (semi != std::string::npos) rest->erase(semi);
    const size_t a = rest->find_first_not_of(" \t");
    *rest = a == std::string::npos ? std::string() : rest->substr(a, rest->find_last_not_of(" \t") - a + 1);
  }
  return line.substr(i, end - i);
}

}  // namespace

bool AssembleBody(const std::vector<std::string>& lines, uint32_t firstLine, const Symbols& symbols,
                  std::vector<uint32_t>* words, Error* error) {
  // Assembles the body of one stream without .stream and .end, which Line would reject as unknown
  // directives. The words are handed over only on success, with the final 0 added. Error lines
  // count from firstLine.
  Assembler a(symbols, error);
  for (size_t i = 0; i < lines.size(); ++i)
    if (!a.Line(lines[i], firstLine + static_cast<uint32_t>(i))) return false;
  if (!a.Finish()) return false;
  *words = a.words();
  words->push_back(0);
  return true;
}

// Reads a text of several streams. Each one is appended to out when its end is reached, so after a
// fault out still holds the streams finished before it.
bool Assemble(const std::string& text, const Symbols& symbols, std::vector<Stream>* out, Error* error) {
  Error local;
  // Lets the code below write errors without testing for a null pointer each time.
  if (error == nullptr) error = &local;
  Assembler a(symbols, error);
  const std::vector<std::string> lines = SplitLines(text);
  bool inStream = false;
  uint32_t streamLine = 0;
  Stream current;
  for (size_t i = 0; i < lines.size(); ++i) {
    const uint32_t line = static_cast<uint32_t>(i + 1);
    std::string rest;
    const std::string head = Head(lines[i], &rest);
    // On a blank line npos + 1 wraps to 0, but no error uses it there, since an empty head is
    // skipped.
    const uint32_t column = static_cast<uint32_t>(lines[i].find_first_not_of(" \t") + 1);
    if (head == ".stream") {
      if (inStream) {
        *error = {line, column, ".stream inside a stream (missing .end)"};
        return false;
      }
      if (rest.empty()) {
        *error = {line, column, ".stream needs a name"};
        return false;
      }
      inStream = true;
      streamLine = line;
      // The name is the whole rest of the line, so it may contain spaces.
      current = {rest, {}};
      a.Reset();
      continue;
    }
    if (head == ".end" || head == ".endraw") {
      if (!inStream) {
        *error = {line, column, head + " outside a stream"};
        return false;
      }
      // Must come before the words are copied, since the jumps are still 0 until then.
      if (!a.Finish()) return false;
      current.words = a.words();
      // .endraw leaves the stream as written; the printer uses it for streams whose last word is
      // not a separate final 0.
      if (head == ".end") current.words.push_back(0);
      out->push_back(current);
      inStream = false;
      continue;
    }
    if (head.empty()) continue;
    if (!inStream) {
      *error = {line, column, "a node outside a stream"};
      return false;
    }
    if (!a.Line(lines[i], line)) return false;
  }
  if (inStream) {
    *error = {streamLine, 1, "unterminated block: .stream " + current.name + " has no .end"};
    return false;
  }
  return true;
}

// ---- Disassembler

namespace {

struct Walked {
  std::vector<uint32_t> starts;  // node starts, in order
  uint32_t stop = 0;             // the first word not walked
};

// In a resolved stream the first word of a node holds the rank of its row instead of the key. A
// rank without a row gives 0, which ends the walk.
uint32_t KeyOf(uint32_t word, bool resolved) {
  if (!resolved) return word;
  const SCR_tt_NodeRow* row = SCR_pst_RowAt(word);
  return row != nullptr ? row->u32_Key : 0;
}

// Walks the nodes that can be printed as nodes: registered keys whose
// operands lie inside the stream (the final 0 excluded).
Walked Walk(const std::vector<uint32_t>& w, bool resolved) {
  Walked walked;
  uint32_t at = 0;
  const uint32_t count = static_cast<uint32_t>(w.size());
  while (at < count) {
    if (w[at] == 0) break;
    const uint32_t key = KeyOf(w[at], resolved);
    const SCR_tt_NodeRow* row = key != 0 ? RowOfKey(key) : nullptr;
    if (row == nullptr || (key >> 16) == 0) break;
    const uint32_t available = count - at - 1;
    const uint32_t n = SCR_u32_OperandWords(row->st_Shape, w.data() + at, available);
    // Covers kNone as well, being the largest value. The walk stops at this node, and its words
    // are later printed with .word.
    if (n > available) break;
    walked.starts.push_back(at);
    at += 1 + n;
  }
  walked.stop = at;
  return walked;
}

// Prints a single stream. Print must fill m_Stop and m_Starts before a node is printed, because
// Target decides by them whether a jump can be shown as a label. The words and options are held by
// reference.
class Printer {
 public:
  Printer(const std::vector<uint32_t>& w, const DisasmOptions& o) : m_W(w), m_O(o) {}

  std::string Print(const std::string& name);

 private:
  // Takes 64 bits because an offset from damaged words may point before the stream or far past its
  // end.
  bool IsStart(int64_t at) const {
    return at >= 0 && at < static_cast<int64_t>(m_Stop) && m_Starts.count(static_cast<uint32_t>(at)) != 0;
  }
  std::string Target(int64_t target, uint32_t raw) {
    // The place just after the last walked node may carry a label too. Any other target has no
    // line to hang a label on, so the raw offset is printed, which reads back as the same word.
    if (IsStart(target) || target == m_Stop) return "@L" + std::to_string(target);
    return IntText(raw);
  }
  std::string Word(const SCR_tt_NodeRow* row, uint32_t at, uint32_t w);
  std::optional<std::string> Record(const SCR_tt_NodeRow* row, uint32_t at, SCR_RoleKind kind);
  std::optional<std::string> Name(uint32_t at, uint32_t length);
  std::string Node(uint32_t at);
  std::string Raw(uint32_t at, uint32_t words);

  const std::vector<uint32_t>& m_W;
  const DisasmOptions& m_O;
  std::set<uint32_t> m_Starts;
  std::set<uint32_t> m_Labels;
  uint32_t m_Stop = 0;
};

std::string Printer::Word(const SCR_tt_NodeRow* row, uint32_t at, uint32_t w) {
  const uint32_t v = m_W[at + w];
  const RoleAt role = FindRole(row, w);
  switch (role.kind) {
    case SCR_RoleKind::Jump: return Target(static_cast<int64_t>(at) + role.param + static_cast<int32_t>(v), v);
    case SCR_RoleKind::Float:
      if (auto f = FloatText(v)) return *f;
      {
        // IntText would not do here: the bits 0x00000001 would print as "1", and a float word
        // reads that as 1.0. Hex is read as raw bits.
        char text[16];
        std::snprintf(text, sizeof text, "0x%08" PRIX32, v);
        return text;
      }
    case SCR_RoleKind::Designator1to5:
      // Values 0 to 5 are plain designators; anything larger is a key.
      if (v <= 5) return IntText(v);
      return KeyText(v, m_O);
    case SCR_RoleKind::OddKept:
      // The lowest bit tells the two uses apart: odd words are modifier descriptors, even ones
      // keys or 0.
      if ((v & 1) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "mdf(type=%u, rank=%u%s)", SCR_u16_ModifierRefType(v),
                      SCR_u16_ModifierRefRank(v), SCR_b_ModifierRefInWorld(v) ? ", world" : "");
        return text;
      }
      return v == 0 ? "0" : KeyText(v, m_O);
    default:
      if (IsKeyRole(role.kind)) return v == 0 ? "0" : KeyText(v, m_O);
      return IntText(v);
  }
}

std::optional<std::string> Printer::Record(const SCR_tt_NodeRow*, uint32_t at, SCR_RoleKind kind) {
  const uint32_t* r = &m_W[at];
  std::string out = "{";
  auto key = [&](uint32_t v) { return v == 0 ? std::string("0") : KeyText(v, m_O); };
  if (kind == SCR_RoleKind::Stock) {
    // Marks the cells that a named field already shows, or that are 0 and can be left out. What
    // stays unmarked is printed as wN at the end.
    std::vector<bool> done(kStockWords, false);
    const char* letters = "ifor";
    for (uint32_t g = 0; g < 4; ++g) {
      for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t cell = 5 * g + i, v = r[cell];
        if (v == 0) {
          done[cell] = true;
          continue;
        }
        const std::string field = " " + std::string(1, letters[g]) + std::to_string(i + 1) + "=";
        if (g == 0) {
          out += field + IntText(v);
        } else if (g == 1) {
          auto f = FloatText(v);
          // The cell stays unmarked, so a NaN in f2, for example, comes out as w6 with its integer
          // form.
          if (!f) continue;
          out += field + *f;
        } else {
          out += field + key(v);
        }
        done[cell] = true;
      }
    }
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t* v = &r[20 + 3 * i];
      auto x = FloatText(v[0]), y = FloatText(v[1]), z = FloatText(v[2]);
      if (v[0] == 0 && v[1] == 0 && v[2] == 0) {
        done[20 + 3 * i] = done[21 + 3 * i] = done[22 + 3 * i] = true;
      } else if (x && y && z) {
        out += " v" + std::to_string(i + 1) + "=(" + *x + " " + *y + " " + *z + ")";
        done[20 + 3 * i] = done[21 + 3 * i] = done[22 + 3 * i] = true;
      }
    }
    for (uint32_t i = 0; i < kStockWords; ++i)
      if (!done[i] && r[i] != 0) out += " w" + std::to_string(i) + "=" + IntText(r[i]);
  } else {
    if (r[0] != 0) out += " list=" + key(r[0]);
    // The 65th byte guarantees a terminator even when all 64 bytes of the name are in use.
    char name[65] = {};
    std::memcpy(name, &r[1], 64);
    const std::string text(name, strnlen(name, 64));
    std::vector<uint32_t> check(kNameWords, 0);
    std::memcpy(check.data(), text.data(), text.size());
    // The words are rebuilt from the text and compared. Bytes after the first NUL, or a name with
    // no NUL in its 64 bytes, could not be written as proc=, so the caller prints the raw form
    // instead.
    if (text.size() >= 64 || !std::equal(check.begin(), check.end(), r + 1)) return std::nullopt;
    if (!text.empty()) out += " proc=" + Quote(text);
    if (r[17] != 0) out += " obj=" + key(r[17]);
    if (r[18] != 0) out += " rank=" + IntText(r[18]);
    if (r[19] != 0) out += " w19=" + IntText(r[19]);
    if (r[20] != 0) out += " w20=" + IntText(r[20]);
  }
  return out + " }";
}

// A name record's text at `at` (length words), when it reads back the same.
std::optional<std::string> Printer::Name(uint32_t at, uint32_t length) {
  if (length == 0) return std::nullopt;
  std::string bytes(reinterpret_cast<const char*>(&m_W[at]), 4 * static_cast<size_t>(length));
  const size_t nul = bytes.find('\0');
  if (nul == std::string::npos || nul == 0) return std::nullopt;
  const std::string text = bytes.substr(0, nul);
  const std::vector<uint32_t> again = NameWords(text);
  // The length must be exactly what NameWords would give: "abcd" passes with 2 words and fails
  // with 3.
  if (again.size() != length || !std::equal(again.begin(), again.end(), m_W.begin() + at)) return std::nullopt;
  return Quote(text);
}

// Prints every operand word one by one, so it can show nodes that the mnemonic syntax would
// rebuild differently. In a resolved stream it still writes the key, not the rank.
std::string Printer::Raw(uint32_t at, uint32_t words) {
  const uint32_t key = KeyOf(m_W[at], m_O.resolved);
  char text[40];
  std::snprintf(text, sizeof text, ".node 0x%04X:0x%04X", key >> 16, key & 0xFFFF);
  std::string out = text;
  const SCR_tt_NodeRow* row = RowOfKey(key);
  for (uint32_t w = 1; w <= words; ++w) out += " " + Word(row, at, w);
  return out;
}

// Called only for starts found by Walk, so the row exists and the operands lie inside the stream.
// Where the mnemonic form could not give back the same words, it falls back on Raw.
std::string Printer::Node(uint32_t at) {
  const uint32_t key = KeyOf(m_W[at], m_O.resolved);
  const SCR_tt_NodeRow* row = RowOfKey(key);
  const uint32_t n = SCR_u32_OperandWords(row->st_Shape, m_W.data() + at, static_cast<uint32_t>(m_W.size() - at - 1));
  std::string out = row->pz_Name;
  const SCR_tt_Shape shape = row->st_Shape;
  switch (shape.e_Kind) {
    case SCR_ShapeKind::Fixed: {
      for (uint32_t w = 1; w <= n;) {
        const RoleAt role = FindRole(row, w);
        if ((role.kind == SCR_RoleKind::Stock || role.kind == SCR_RoleKind::Signal) && role.start == w) {
          auto record = Record(row, at + w, role.kind);
          if (!record) return Raw(at, n);
          out += " " + *record;
          w += role.kind == SCR_RoleKind::Stock ? kStockWords : kSignalWords;
          continue;
        }
        out += " " + Word(row, at, w);
        ++w;
      }
      return out;
    }
    case SCR_ShapeKind::Block: {
      // The mnemonic form leaves out the count, so bits in its high half would be lost; Raw prints
      // that word itself.
      if ((m_W[at + 1] >> 16) != 0) return Raw(at, n);
      for (uint32_t w = 2; w <= n; ++w) out += " " + Word(row, at, w);
      return out;
    }
    case SCR_ShapeKind::Switch: {
      const uint32_t pairs = m_W[at + 1];
      // Assembler::Switch writes a plain count of at least 1 and a 0 before the default offset. A
      // table that differs can't be written in the short form.
      if ((pairs >> 16) != 0 || pairs == 0 || m_W[at + 2] != 0) return Raw(at, n);
      const uint32_t def = m_W[at + 3];
      out += " default=" +
             (def == 0 ? std::string("0") : Target(static_cast<int64_t>(at) + 2 + static_cast<int32_t>(def), def));
      for (uint32_t p = 1; p < pairs; ++p) {
        const uint32_t v = m_W[at + 2 + 2 * p], off = m_W[at + 3 + 2 * p];
        const std::string target = Target(static_cast<int64_t>(at) + 2 + static_cast<int32_t>(off), off);
        out += " " + IntText(v) + ":" + target;
      }
      return out;
    }
    case SCR_ShapeKind::Call:
    case SCR_ShapeKind::Named: {
      const uint32_t p = shape.e_Kind == SCR_ShapeKind::Call ? shape.u8_N : 0u;
      const uint32_t lengthWord = m_W[at + p + 2];
      if (m_W[at + p + 1] != 0xFFFFFFFF || (lengthWord >> 16) != 0) return Raw(at, n);
      auto name = Name(at + p + 3, lengthWord);
      if (!name) return Raw(at, n);
      for (uint32_t w = 1; w <= p; ++w) out += " " + Word(row, at, w);
      return out + " " + *name;
    }
  }
  return Raw(at, n);
}

std::string Printer::Print(const std::string& name) {
  const Walked walked = Walk(m_W, m_O.resolved);
  m_Stop = walked.stop;
  m_Starts.insert(walked.starts.begin(), walked.starts.end());
  // Labels at jump targets.
  for (uint32_t at : walked.starts) {
    const uint32_t key = KeyOf(m_W[at], m_O.resolved);
    const SCR_tt_NodeRow* row = RowOfKey(key);
    for (const SCR_tt_Role& role : row->ast_Roles) {
      if (role.u8_Word == 0) break;
      if (role.e_Kind != SCR_RoleKind::Jump) continue;
      const int64_t t = static_cast<int64_t>(at) + role.u8_Param + static_cast<int32_t>(m_W[at + role.u8_Word]);
      // The same test as in Target, so jumps shown as @L have a label line to refer to. Labels are
      // gathered before printing because a jump can lead backward to a node printed earlier.
      if (IsStart(t) || t == m_Stop) m_Labels.insert(static_cast<uint32_t>(t));
    }
    if (row->st_Shape.e_Kind == SCR_ShapeKind::Switch && (m_W[at + 1] >> 16) == 0) {
      for (uint32_t p = 0; p < m_W[at + 1]; ++p) {
        const uint32_t off = m_W[at + 3 + 2 * p];
        if (p == 0 && off == 0) continue;
        const int64_t t = static_cast<int64_t>(at) + 2 + static_cast<int32_t>(off);
        if (IsStart(t) || t == m_Stop) m_Labels.insert(static_cast<uint32_t>(t));
      }
    }
  }
  std::string out = ".stream " + name + "\n";
  for (uint32_t at : walked.starts) {
    if (m_Labels.count(at) != 0) out += "L" + std::to_string(at) + ":\n";
    out += "    " + Node(at) + "\n";
  }
  if (m_Labels.count(m_Stop) != 0) out += "L" + std::to_string(m_Stop) + ":\n";
  const uint32_t count = static_cast<uint32_t>(m_W.size());
  // .end puts the final 0 back, so it is not printed. The test against m_Stop matters when the
  // last operand of the last node is 0: m_Stop equals count then, that 0 belongs to the node, and
  // .endraw is written.
  const bool zeroEnd = count > m_Stop && m_W.back() == 0;
  for (uint32_t at = m_Stop; at < (zeroEnd ? count - 1 : count); ++at) out += "    .word " + IntText(m_W[at]) + "\n";
  out += zeroEnd ? ".end\n" : ".endraw\n";
  return out;
}

}  // namespace

std::string Disassemble(const Stream& stream, const DisasmOptions& options) {
  Printer printer(stream.words, options);
  return printer.Print(stream.name.empty() ? "Stream" : stream.name);
}

// ---- Verifier

std::vector<Finding> Verify(const std::vector<uint32_t>& w, const VerifyOptions& o) {
  // Works on stored streams, whose nodes start with keys, not ranks. It gathers findings and goes
  // on, except where a node runs past the end.
  std::vector<Finding> findings;
  auto add = [&](uint32_t at, const std::string& text) { findings.push_back({at, text}); };
  const uint32_t count = static_cast<uint32_t>(w.size());
  std::vector<uint8_t> starts(count + 1, 0);
  struct Jump {
    uint32_t from;
    int64_t target;
  };
  std::vector<Jump> jumps;
  uint32_t at = 0;
  auto key = [&](uint32_t v) {
    // 0 means no key and passes; without a key set the check is off. The finding is placed at the
    // current node, since the lambda sees at by reference.
    if (v == 0 || o.packageKeys == nullptr) return;
    if (o.packageKeys->count(v) == 0) {
      char text[64];
      std::snprintf(text, sizeof text, "key 0x%08X names no entry of the package", v);
      findings.push_back({at, text});
    }
  };
  int64_t depth = 0;
  bool ended = false;
  bool unregistered = false;
  while (at < count) {
    const uint32_t word = w[at];
    // Set before the test for 0, so the final 0 counts as a node start and a jump to the end of
    // the stream is accepted.
    starts[at] = 1;
    if (word == 0) {
      ended = true;
      if (at + 1 < count) add(at + 1, "words after the final 0");
      break;
    }
    const SCR_tt_NodeRow* row = (word >> 16) != 0 ? RowOfKey(word) : nullptr;
    if (row == nullptr) {
      // The engine resolves it to 0 (a run that reaches it ends there) and
      // goes on at the next word; past it a word that is no key may be its
      // operand.
      if ((word >> 16) == 0 && !unregistered) {
        add(at, "not a node key");
      } else if ((word >> 16) != 0 && !o.allowUnregistered) {
        findings.push_back({at, "unregistered key: a run that reaches it ends here", true});
      }
      // Also set after a plain word that is no key, so a run of such words gives a single finding.
      unregistered = true;
      ++at;
      continue;
    }
    const uint32_t available = count - at - 1;
    const uint32_t n = SCR_u32_OperandWords(row->st_Shape, w.data() + at, available);
    if (n > available) {
      add(at,
          row->st_Shape.e_Kind == SCR_ShapeKind::Block ? "inline block count past the end" : "operands past the end");
      // Without this node's size the next start is unknown, so the walk ends here and the jumps
      // gathered so far are not checked.
      return findings;
    }
    // Roles.
    for (uint32_t i = 1; i <= n; ++i) {
      const RoleAt role = FindRole(row, i);
      const uint32_t v = w[at + i];
      switch (role.kind) {
        case SCR_RoleKind::Jump:
          // Only noted for now: a forward target has not been walked yet, so its start mark is
          // still missing.
          jumps.push_back({at, static_cast<int64_t>(at) + role.param + static_cast<int32_t>(v)});
          break;
        case SCR_RoleKind::Scratch:
          if (v != 0) add(at, "scratch word is not 0");
          break;
        case SCR_RoleKind::Cache:
          if (v != 0xFFFFFFFF) add(at, "cache word is not -1");
          break;
        case SCR_RoleKind::Local:
          if (o.localCount != kNone && v >= o.localCount) add(at, "local index out of range");
          break;
        case SCR_RoleKind::Plist:
          if (o.plistCount != kNone && v >= o.plistCount) add(at, "procedure-list index out of range");
          break;
        case SCR_RoleKind::Designator1to5:
          if (v > 5) key(v);
          break;
        case SCR_RoleKind::OddKept:
          if ((v & 1) == 0) {
            key(v);
          } else if (o.typeRegistered && !o.typeRegistered(SCR_u16_ModifierRefType(v))) {
            add(at, "descriptor of an unregistered engine type");
          }
          break;
        case SCR_RoleKind::Stock:
          // The loop meets each word of a record, so the record's keys are checked once, at its
          // first word.
          if (role.start == i) {
            // Words 10 to 19 are the o and r groups, the two that Printer::Record prints as keys.
            for (uint32_t k = 10; k < 20; ++k) key(w[at + i + k]);
          }
          break;
        case SCR_RoleKind::Signal:
          if (role.start == i) {
            key(w[at + i]);
            key(w[at + i + 17]);
          }
          break;
        default:
          if (IsKeyRole(role.kind)) key(v);
          break;
      }
    }
    // Offset + size within the owner's locals (binds) or the target model
    // chain's block (members).
    {
      uint32_t offset = kNone, size = kNone;
      uint8_t block = SCR_kOffsetLocals;
      for (const SCR_tt_Role& role : row->ast_Roles) {
        if (role.u8_Word == 0) break;
        if (role.e_Kind == SCR_RoleKind::Offset) {
          offset = w[at + role.u8_Word];
          block = role.u8_Param;
        }
        if (role.e_Kind == SCR_RoleKind::Size) size = w[at + role.u8_Word];
      }
      const uint32_t limit = block == SCR_kOffsetMembers ? o.memberBlockSize : o.localSize;
      // The sum needs 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and
      // pass. The check needs both roles in the row and a known limit.
      if (offset != kNone && size != kNone && limit != kNone && static_cast<uint64_t>(offset) + size > limit)
        add(at, block == SCR_kOffsetMembers ? "member offset and size beyond the model's block"
                                            : "offset and size beyond the local size");
    }
    // Switch targets (a default of 0 continues after the table).
    if (row->st_Shape.e_Kind == SCR_ShapeKind::Switch) {
      const uint32_t pairs = w[at + 1] & SCR_kLengthMask;
      for (uint32_t p = 0; p < pairs; ++p) {
        const uint32_t off = w[at + 3 + 2 * p];
        if (p == 0 && off == 0) continue;
        jumps.push_back({at, static_cast<int64_t>(at) + 2 + static_cast<int32_t>(off)});
      }
    }
    // Name records.
    if (row->st_Shape.e_Kind == SCR_ShapeKind::Call || row->st_Shape.e_Kind == SCR_ShapeKind::Named) {
      const uint32_t p = row->st_Shape.e_Kind == SCR_ShapeKind::Call ? row->st_Shape.u8_N : 0u;
      const uint32_t entry = w[at + p + 1], lengthWord = w[at + p + 2], length = lengthWord & SCR_kLengthMask;
      if (entry != 0xFFFFFFFF || (lengthWord >> 16) != 0) add(at, "name record stored resolved");
      if (length == 0) {
        add(at, "name record of length 0");
      } else {
        const char* text = reinterpret_cast<const char*>(&w[at + p + 3]);
        // The search is bounded by the stated length, so a name without a NUL is noticed instead
        // of being read on into later words.
        const size_t size = strnlen(text, 4 * static_cast<size_t>(length));
        if (size == 4 * static_cast<size_t>(length))
          add(at, "name unterminated within its length");
        else if (size > 63)
          add(at, "name over 63 characters");
      }
    }
    if (o.stackPass) {
      // A running sum of the row's pushes less its pops, taken in word order; jumps are not
      // followed.
      depth += static_cast<int64_t>(row->st_Effect.u16_PushEntries) - row->st_Effect.u16_PopEntries;
      if (depth < 0) {
        add(at, "operands taken below the frame base");
        // Starting again from 0 keeps one shortfall from being reported at every node after it.
        depth = 0;
      }
    }
    at += 1 + n;
  }
  if (!ended) add(count, "no final 0");
  for (const Jump& j : jumps) {
    // The range is tested first, so the cast and the index into starts are valid.
    if (j.target < 0 || j.target >= count || starts[static_cast<uint32_t>(j.target)] == 0)
      add(j.from, "jump target is not a node start");
  }
  return findings;
}

// ---- Registration

bool StartRegistration(const SCR_tt_NodeRow* extra, uint32_t extraCount) {
  // The arena, 64 MiB, is created only if there is none yet. StopRegistration does not take it
  // down.
  if (MEM_gpo_Main->u32_Size() == 0) {
    MEM_gu32_PreArena = 0;
    if (!MEM_gpo_Main->b_Create(64u << 20)) return false;
  }
  if (!LOA_b_Init() || !SCR_b_Init()) return false;
  // Rows are added between this call and SCR_EndRegistration, with the caller's extra rows last.
  SCR_BeginRegistration();
  ViD::RegisterScript();
  MDF::RegisterScriptBase();
  OBJ::RegisterScript();
  WOR::RegisterScript();
  ONL_RegisterScript();
  STU_InstallSubsystems();  // the subsystems' engine types, whose prototypes register natives
  if (!ViD::RegisterModifiers()) return false;
  // With a count of 0 the pointer is not passed on, so it may be null.
  if (extraCount != 0 && !SCR_RegisterRows(extra, extraCount)) return false;
  return SCR_EndRegistration() != 0;
}

void StopRegistration() {
  // Takes things down in reverse order of setup: modifiers, then the script registry, then the
  // loader. Assemblers, printers and Verify depend on the rows and must not be used after this.
  ViD::DestroyModifiers();
  SCR_Destroy();
  LOA_Destroy();
}

}  // namespace scrasm
