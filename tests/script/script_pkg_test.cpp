// The script package writer: a small package against its hand-written bytes,
// variable tables in their header forms and formats, rule lists of formats 0
// and 3, the streamed variants, and refused package texts.

#include <cstring>
#include <string>
#include <vector>

#include "scriptpkg/script_pkg.h"
#include "tool_rows_test_support.h"

namespace {

// Hand-written expectations.
class Bytes {
 public:
  // Emits the low byte first whatever the host's byte order, so the expected bytes don't depend on
  // the machine. Like the other appenders it returns the object, which lets a record be written as
  // one chain.
  Bytes& W(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_B.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& H(uint16_t v) {
    m_B.push_back(static_cast<uint8_t>(v));
    m_B.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& B(uint8_t v) {
    m_B.push_back(v);
    return *this;
  }
  // Appends the characters alone, without a length or a terminating 0. A caller writes the length
  // itself, as in W(4).S("Open"), and can also use this to splice in bytes that are already built.
  Bytes& S(const std::string& s) {
    m_B.insert(m_B.end(), s.begin(), s.end());
    return *this;
  }
  // The count is in bytes, not words: Z(28) stands for seven zero words.
  Bytes& Z(size_t n) {
    m_B.insert(m_B.end(), n, 0);
    return *this;
  }
  const std::vector<uint8_t>& v() const { return m_B; }

 private:
  std::vector<uint8_t> m_B;
};

// The tests that build a package from text use this fixture; those that call the writers directly
// are plain TESTs.
class ScriptPkg : public scripttest::ToolRowsTest {};

TEST_F(ScriptPkg, ASmallPackageHasItsHandWrittenBytes) {
  const std::string text = R"(
; a door that counts its openings
.model Door key=0x03000001
.var count 0x140000 0 4 flags=0x400
.init 0 7
.function Open key=0x03000002 default=0
    int 1
.end
.proclist Events key=0x03000003
.proc Hit flags=1
    call.model @@Door "Open"
.end
.instance DoorA key=0x03000004 model=@@Door
)";
  std::vector<bfw::Entry> entries;
  std::string error;
  ASSERT_TRUE(scrpkg::BuildPackage(text, &entries, &error)) << error;
  // The model comes last although its line is first in the text: its function, procedure list and
  // instance precede it. The indices below rely on this order, so a wrong count has to stop the
  // test here.
  ASSERT_EQ(entries.size(), 4u);
  const Bytes noVars = Bytes().W(0).W(0).W(0);  // count 0, block 0, no initial values

  EXPECT_EQ(entries[0].name, "Open");
  EXPECT_EQ(entries[0].key, 0x03000002u);
  Bytes open;
  open.W(0xC0DEC0DE).W(1).W(0).W(4).S("Open").W(0).W(0).W(0).W(0).W(0);
  // "int 1" assembles to three words, the key, the operand and the final 0, so the count is 3 and
  // three mode-1 words follow the mode 3 word.
  open.W(3).W(0x00140000).W(1).W(0).W(0).W(0).W(0).W(0);  // stream, mode 3 word, 3 mode-1 words
  EXPECT_EQ(entries[0].data, open.v());

  Bytes events;
  events.W(0).W(0).W(0);  // list variables
  events.H(1);
  events.W(0).W(0).W(0).W(3).S("Hit").H(1).W(0);
  // The stream has 7 words: key, model key, -1, name length, two name words and the final 0.
  // "Open" fills one word and its terminator needs another, hence length 2. @@Door is already the
  // key 0x03000001 here.
  events.W(7).W(0x08320000).W(0x03000001).W(0xFFFFFFFF).W(2).S("Open").W(0).W(0);
  events.Z(28).W(0);  // 7 mode-1 words, the trailing word
  EXPECT_EQ(entries[1].data, events.v());

  Bytes instance;
  instance.W(0).H(0).H(0).W(0x03000001).W(0).W(0).W(0);
  EXPECT_EQ(entries[2].data, instance.v());

  EXPECT_EQ(entries[3].name, "Door");
  Bytes model;
  model.W(0).W(1);
  // The name's length, 5, stands in the middle of the descriptor, while its characters come at the
  // very end, after the flags and one more word.
  model.W(0).W(0x140000).W(0).W(4).W(0).W(0).W(0).W(5).W(0).W(0).W(0).H(0x400).B(0).B(0).W(0).S("count");
  // Block size 4, then 4 bytes of initial values, then the 7 that .init puts at offset 0.
  model.W(4).W(4).W(7);
  model.W(1).W(0x03000002).Z(4 * 128);
  EXPECT_EQ(entries[3].data, model.v());
  // Only the function and the procedure list are referenced. The instance is not among them; the
  // link runs the other way, through the model key in the instance's own data.
  ASSERT_EQ(entries[3].refs.size(), 2u);
  EXPECT_EQ(entries[3].refs[0].key, 0x03000002u);
  EXPECT_EQ(entries[3].refs[0].kind, scrpkg::kRefFunction);
  EXPECT_EQ(entries[3].refs[1].key, 0x03000003u);
  EXPECT_EQ(entries[3].refs[1].kind, scrpkg::kRefProcList);
}

// The three header forms; format 3 stores the dimension, the mode-1 word
// and the save id; a structure without members stores 0xABCD6666, with
// members their table; a list has members only from format 2.
TEST(ScriptPkgFormats, VariableTablesInTheirHeaderFormsAndFormats) {
  // The one member keeps the descriptor's defaults apart from its name; memberTable below shows
  // them as type 0x140000 and size 4.
  scrpkg::VarTable members;
  members.vars.push_back({});
  members.vars[0].name = "m";
  members.blockSize = 4;
  scrpkg::VarDesc st;
  st.type = scrpkg::kTypeStruct;
  st.name = "s";
  scrpkg::VarDesc list;
  list.type = scrpkg::kTypeList;
  list.slot = 1;
  list.name = "l";
  list.saveId = 9;
  // The list gets members and the structure st gets none, so one table covers both the member
  // table and the 0xABCD6666 marker.
  list.members = std::make_shared<scrpkg::VarTable>(members);

  struct Case {
    scrpkg::VarHeader header;
    uint32_t format;
    std::vector<uint8_t> bytes;
  };
  // The nested table begins directly with its count and uses the format 0 descriptor, whatever the
  // format of the table around it.
  const std::vector<uint8_t> memberTable = Bytes()
                                               .W(1)
                                               .W(0)
                                               .W(0x140000)
                                               .W(0)
                                               .W(4)
                                               .W(0)
                                               .W(0)
                                               .W(0)
                                               .W(1)
                                               .W(0)
                                               .W(0)
                                               .W(0)
                                               .H(0)
                                               .B(0)
                                               .B(0)
                                               .W(0)
                                               .S("m")
                                               .W(4)
                                               .W(0)
                                               .v();
  // Builds the expected descriptor. Each format keeps the additions of the one before: with a
  // one-letter name it takes 53 bytes in format 0, 57 in format 1, 61 in format 2 and 62 in format
  // 3. The save id is a single byte, so what follows it is not aligned to words.
  auto desc = [](Bytes& b, uint32_t slot, uint32_t type, uint32_t format, uint8_t saveId, const char* name) {
    b.W(slot).W(type);
    if (format >= 1) b.W(0x10000);
    if (format >= 2) b.W(0);
    b.W(0).W(4).W(0).W(0).W(0).W(1).W(0).W(0).W(0).H(0).B(0).B(0);
    if (format >= 3) b.B(saveId);
    b.W(0).S(name);
  };
  std::vector<Case> cases;
  for (uint32_t format : {0u, 1u, 2u, 3u}) {
    Bytes b;
    // This header form is the only one with a format word; the DE form below stops after base and
    // count, and the last form has the count alone.
    b.W(0xC0DEC0DF).W(0x20).W(2).W(format);
    desc(b, 0, scrpkg::kTypeStruct, format, 0, "s");
    b.W(0xABCD6666);
    desc(b, 1, scrpkg::kTypeList, format, 9, "l");
    // Below format 2 the list writes nothing in place of its members, not even the marker that the
    // structure gets.
    if (format >= 2) b.S(std::string(memberTable.begin(), memberTable.end()));
    b.W(8).W(0);
    cases.push_back({scrpkg::VarHeader::DF, format, b.v()});
  }
  {
    Bytes b;
    b.W(0xC0DEC0DE).W(0x20).W(2);
    desc(b, 0, scrpkg::kTypeStruct, 0, 0, "s");
    b.W(0xABCD6666);
    desc(b, 1, scrpkg::kTypeList, 0, 0, "l");
    b.W(8).W(0);
    cases.push_back({scrpkg::VarHeader::DE, 0, b.v()});
  }
  {
    Bytes b;
    b.W(2);
    desc(b, 0, scrpkg::kTypeStruct, 0, 0, "s");
    b.W(0xABCD6666);
    desc(b, 1, scrpkg::kTypeList, 0, 0, "l");
    b.W(8).W(0);
    cases.push_back({scrpkg::VarHeader::None, 0, b.v()});
  }
  for (const Case& c : cases) {
    // The same variables go through every case, with base 0x20 and save id 9 always set. Where the
    // header or format has no room for them, the comparison also proves that they are left out.
    scrpkg::VarTable t;
    t.header = c.header;
    t.base = 0x20;
    t.format = c.format;
    t.vars = {st, list};
    t.blockSize = 8;
    rec::Writer w;
    scrpkg::WriteVarTable(w, t);
    EXPECT_EQ(w.bytes(), c.bytes) << static_cast<int>(c.header) << " format " << c.format;
  }
}

// Rule lists: format 0 has no header, groups or sectors; format 3 puts the
// flags, group and order first and stores sectors and groups.
TEST(ScriptPkgFormats, RuleListsOfFormatsZeroAndThree) {
  scrpkg::Rule rule;
  rule.name = "R";
  rule.flags = 1;
  rule.group = 0;
  // Order 2 and sector 3 are values that format 0 has no place for: neither appears in b0, while
  // both appear in b3.
  rule.order = 2;
  rule.action = {0x00140000, 5, 0};
  rule.sector = 3;
  scrpkg::RuleList old;
  old.header = false;
  old.rules = {rule};
  rec::Writer w0;
  scrpkg::WriteRuleList(w0, old);
  Bytes b0;
  // Z(12) is one mode-1 word for each of the three action words; the last word is the list's
  // trailing word, left at its default of 0.
  b0.H(1).W(0).W(0).W(0).W(1).S("R").H(1).W(0).W(0).W(3).W(0x00140000).W(5).W(0).Z(12).W(0);
  EXPECT_EQ(w0.bytes(), b0.v());

  scrpkg::RuleList now;
  now.format = 3;
  now.rules = {rule};
  now.groupModes = {4};
  now.trailing = 0x55;
  rec::Writer w3;
  scrpkg::WriteRuleList(w3, now);
  Bytes b3;
  // After the marker and format come the rule count 1, then flags 1, group 0 and order 2. The
  // flags therefore no longer follow the name as they do in b0.
  b3.H(0xC0DE).H(3).H(1).H(1).H(0).H(2).W(0).W(0).W(0).W(1).S("R").W(0).W(0).W(3).W(0x00140000).W(5).W(0).Z(12);
  // The sector closes the rule. The list then ends with one group, its mode 4, and the trailing
  // word.
  b3.H(3).H(0).W(1).W(4).W(0x55);
  EXPECT_EQ(w3.bytes(), b3.v());
}

// A streamed variant leaves out the mode-1 words (and, variant 3, the mode-3
// word) that the entry form carries.
TEST(ScriptPkgFormats, StreamedVariantsLeaveOutTheirModes) {
  scrpkg::Function f;
  f.name = "F";
  f.stream = {0x00140000, 1, 0};
  std::vector<size_t> sizes;
  // Only the sizes are compared, so the three-word stream fixes the differences: 3 * 4 = 12 bytes
  // from variant 0 to 2, and one word more to variant 3.
  for (uint32_t variant : {0u, 2u, 3u}) {
    rec::Writer w(variant);
    scrpkg::WriteFunction(w, f);
    sizes.push_back(w.size());
  }
  EXPECT_EQ(sizes[0] - sizes[1], 12u);  // three mode-1 words
  EXPECT_EQ(sizes[1] - sizes[2], 4u);   // the mode-3 word
}

// The global library: an entry without data whose references (function
// kind) are its procedure lists.
TEST_F(ScriptPkg, TheGlobalLibraryNamesItsProcedureLists) {
  const std::string text =
      ".library Lib key=0x03000010\n.proclist A key=0x03000011\n.proc P\n    int 1\n.end\n"
      ".proclist B key=0x03000012\n";
  std::vector<bfw::Entry> entries;
  std::string error;
  ASSERT_TRUE(scrpkg::BuildPackage(text, &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  // The library follows its two lists, as a model follows its parts. This is a reference into
  // entries, so it must not be read after the BuildPackage call below, which is given the same
  // vector.
  const bfw::Entry& lib = entries.back();
  EXPECT_EQ(lib.key, 0x03000010u);
  EXPECT_TRUE(lib.data.empty());
  ASSERT_EQ(lib.refs.size(), 2u);
  EXPECT_EQ(lib.refs[0].key, 0x03000011u);
  EXPECT_EQ(lib.refs[1].key, 0x03000012u);
  EXPECT_EQ(lib.refs[1].kind, scrpkg::kRefFunction);
  EXPECT_FALSE(scrpkg::BuildPackage(".library L key=1\n.function F key=2\n.end\n", &entries, &error));
  EXPECT_NE(error.find("inside the global library"), std::string::npos) << error;
}

TEST_F(ScriptPkg, RefusedPackagesNameTheLine) {
  struct Case {
    const char* text;
    const char* what;
  };
  const Case cases[] = {
      {".function F key=1\n.end\n", "1: .function outside a model"},
      {".model M\n", "1: key= missing"},
      {".model M key=1\n.function F key=2\n    frob\n.end\n", "3:5: unknown mnemonic"},
      {".model M key=1\n.function F key=2\n    int 1\n", "unterminated block"},
      {".model M key=1\n.function F key=2 default=5\n.end\n", "2: a model has at most 5 default functions"},
      {".model M key=1\n.model N key=1\n.model M key=2\n", "3: name defined twice"},
      {".model M key=1\n.var x 0x140000 0 4\n.init 4 1\n", "3: .init beyond the variable block"},
      {".model M key=1\n.instance I key=2 model=@@Nobody\n", "2: unknown symbol"},
  };
  for (const Case& c : cases) {
    std::vector<bfw::Entry> entries;
    // Declared afresh for each case, so a message left from an earlier one cannot satisfy the
    // search.
    std::string error;
    EXPECT_FALSE(scrpkg::BuildPackage(c.text, &entries, &error)) << c.text;
    EXPECT_NE(error.find(c.what), std::string::npos) << c.text << " gave: " << error;
  }
}

}  // namespace
