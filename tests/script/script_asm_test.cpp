// The node-stream tools: the worked example, round trips over every shape
// and role, the assembler's refusals with line and column, the verifier's
// refusals, and the fuzz driver over generated streams and texts.

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fuzz/script_fuzz_driver.h"
#include "scriptasm/script_asm.h"
#include "tool_rows_test_support.h"

namespace {

class ScriptAsm : public scripttest::ToolRowsTest {
 protected:
  std::vector<u32> One(const std::string& text, const scrasm::Symbols& symbols = {}) {
    std::vector<scrasm::Stream> streams;
    scrasm::Error error;
    EXPECT_TRUE(scrasm::Assemble(text, symbols, &streams, &error))
        << error.line << ":" << error.column << ": " << error.text;
    EXPECT_EQ(streams.size(), 1u);
    return streams.empty() ? std::vector<u32>{} : streams[0].words;
  }
};

TEST_F(ScriptAsm, TheWorkedExampleAssemblesToItsWords) {
  const std::string text = R"(
.stream Bob
loop:
    member 0 4              ;  reference to member 0 (4 bytes)
    inc.i
    OBJ_PosGet_C
    vec 0.0 0.0 0.1
    vadd
    OBJ_PosSet_C
    float 0.5
    wait
    jmp @loop
.end
.stream Call
    call "Hit"
.end
)";
  std::vector<scrasm::Stream> streams;
  scrasm::Error error;
  ASSERT_TRUE(scrasm::Assemble(text, {}, &streams, &error)) << error.text;
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].name, "Bob");
  EXPECT_EQ(streams[0].words,
            (std::vector<u32>{0x0C1E0000, 0, 4, 0x0A2F0000, 0x189CFFFF, 0x00160000, 0, 0, 0x3DCCCCCD, 0x0AF30000,
                              0x18A0FFFF, 0x00150000, 0x3F000000, 0x081C0000, 0x08350000, 0xFFFFFFF1, 0}));
  EXPECT_EQ(streams[1].words, (std::vector<u32>{0x08220000, 0xFFFFFFFF, 0x00000001, 0x00746948, 0}));
  EXPECT_TRUE(scrasm::Verify(streams[0].words).empty());
}

// Texts in the disassembler's own form: text -> stream -> text gives the
// text back, and stream -> text -> stream the same words.
TEST_F(ScriptAsm, TextRoundTripsOverEveryShapeAndRole) {
  const scrasm::Symbols symbols = {{"Door", 0x02000010}, {"Model", 0x03000001}, {"List", 0x03000002}};
  const std::map<u32, std::string> names = {{0x02000010, "Door"}, {0x03000001, "Model"}, {0x03000002, "List"}};
  const std::vector<std::string> texts = {
      // Fixed shapes, jump bases 0 and 1, float words, a negative integer.
      ".stream A\nL0:\n    int -3\n    float 0.5\n    vec 1.0 -2.5 1e-07\n    jz @L12\n    yield @L0\n"
      "L12:\n    jmp @L0\n.end\n",
      // Keys: literal, symbol, designators, descriptors.
      ".stream B\n    obj 3\n    obj @@Door\n    obj key:0x02000011\n    mdf mdf(type=6, rank=1, world)\n"
      "    mdf mdf(type=0, rank=0)\n    mdf key:0x04000002\n    curve 0\n.end\n",
      // Blocks, a switch with a default, and one whose default continues.
      ".stream C\n    block.17 1 2 0x12345678\n    int 2\n    switch default=@L17 1:@L15 2:@L17\n"
      "L15:\n    int 1\nL17:\n    switch default=0 5:@L17\n.end\n",
      // Calls and names.
      ".stream D\n    call \"Hit\"\n    call.model @@Model \"Open\"\n    call.list @@Model @@List \"LongerName\"\n"
      "    member.name \"x\"\n.end\n",
      // Records: a stock, a trigger (signal and stock), a matrix, a node with a stock at word 5.
      ".stream E\n    stock { i1=3 f2=0.5 o1=@@Door r2=key:0x05000001 v1=(0.0 0.0 1.0) w34=7 }\n"
      "    trigger { list=@@List proc=\"OnHit\" obj=@@Door rank=1 } { i5=-1 }\n"
      "    m44 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0\n"
      "    msg.node 1 2 3 4 { o2=@@Door }\n.end\n",
      // Locals, scratch, bind, a typerule.
      ".stream F\n    local 2\n    plist 0\n    recv.script 0\n    bind 8 4\n"
      "    typerule 0x64636261 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n.end\n",
  };
  for (const std::string& text : texts) {
    std::vector<scrasm::Stream> streams;
    scrasm::Error error;
    ASSERT_TRUE(scrasm::Assemble(text, symbols, &streams, &error))
        << text << "\n"
        << error.line << ":" << error.column << ": " << error.text;
    ASSERT_EQ(streams.size(), 1u);
    const std::string again = scrasm::Disassemble(streams[0], {false, &names});
    EXPECT_EQ(again, text);
    std::vector<scrasm::Stream> back;
    ASSERT_TRUE(scrasm::Assemble(again, symbols, &back, &error)) << again << error.text;
    EXPECT_EQ(back[0].words, streams[0].words) << again;
  }
}

// Streams no text writer would make still come back word for word: stamped
// length words, names that do not read back, NaN floats, unregistered keys,
// words after the final 0, no final 0.
TEST_F(ScriptAsm, OddStreamsRoundTripWordForWord) {
  const std::vector<std::vector<u32>> streams = {
      {0x08220000, 0xFFFFFFFF, 0x00050001, 0x00746948, 0},                 // stamped length word
      {0x08220000, 0x00001000, 0x00000001, 0x00746948, 0},                 // resolved entry word
      {0x08220000, 0xFFFFFFFF, 0x00000001, 0x74746948, 0},                 // unterminated name
      {0x0C280000, 0xFFFFFFFF, 0x00000002, 0x00000041, 0x42, 0},           // bytes after the NUL
      {0x00150000, 0x7FC00001, 0x00160000, 0xFF800000, 1, 0x80000000, 0},  // NaN, -inf, denormal, -0
      {0x00140000, 5, 0x12345678, 9, 0},                                   // an unregistered key
      {0x00140000, 5, 0, 7, 0},                                            // words after the final 0
      {0x00140000, 5, 0x00140000},                                         // no final 0, operands past the end
      {0x00170000, 0x00010002, 1, 2, 0},                                   // stamped block count
      {0x07D30000, 1, 9, 0, 0},                                            // switch whose pair 0 has a value
      {0x00310000, 0x03000002, 0x41414141, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       0,          0,          0,          0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       0,          0,          0,          0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x08350000, 0x100, 0},  // a jump out of the stream
      {0},
      {},
  };
  for (const std::vector<u32>& words : streams) {
    const std::string text = scrasm::Disassemble({"S", words});
    std::vector<scrasm::Stream> back;
    scrasm::Error error;
    ASSERT_TRUE(scrasm::Assemble(text, {}, &back, &error)) << text << error.line << ": " << error.text;
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].words, words) << text;
  }
}

// A resolved stream prints from the rows' keys; key operands as addresses.
TEST_F(ScriptAsm, AResolvedStreamPrintsItsKeysFromTheRanks) {
  const std::string text = ".stream R\nL0:\n    int 3\n    obj 2\n    jmp @L0\n.end\n";
  scripttest::Stream s(One(text));
  ASSERT_EQ(SCR::ResolveNodes(s.p(), s.u32_Count(), nullptr, 0), 1u);
  EXPECT_NE(s[0], 0x00140000u);  // a rank now
  EXPECT_EQ(scrasm::Disassemble({"R", s.Words()}, {true, nullptr}), text);
}

TEST_F(ScriptAsm, RefusalsNameTheLineAndColumn) {
  struct Case {
    const char* text;
    u32 line, column;
    const char* what;
  };
  const Case cases[] = {
      {".stream S\n    frobnicate 1\n.end\n", 2, 5, "unknown mnemonic"},
      {".stream S\n    int 1 2\n.end\n", 2, 5, "bad operand count"},
      {".stream S\n    vec 1.0 2.0\n.end\n", 2, 5, "bad operand count"},
      {".stream S\n  call \"\"\n.end\n", 2, 8, "empty name"},
      {".stream S\n    mdf mdf(type=1, rank=40000)\n.end\n", 2, 26, "rank out of range"},
      {".stream S\n    stock { i1=3\n.end\n", 2, 11, "unterminated block"},
      {".stream S\n    int 1\n", 1, 1, "unterminated block"},
      {".stream S\n    jmp @nowhere\n.end\n", 2, 9, "unknown label"},
      {".stream S\n    int @x\n.end\n", 2, 9, "a label where no jump is"},
      {".stream S\n    obj @@Nobody\n.end\n", 2, 9, "unknown symbol"},
      {".stream S\n    int 0x1FFFFFFFF\n.end\n", 2, 9, "bad number"},
      {".stream S\n    .node 0x0835:0x0000 1 2\n.end\n", 2, 5, "bad operand count"},
      {".stream S\n    int 1\n    stock { q=1 }\n.end\n", 3, 13, "unknown field"},
      {"    int 1\n", 1, 5, "outside a stream"},
      {".stream S\nx:\nx:\n    int 1\n.end\n", 3, 1, "label defined twice"},
  };
  for (const Case& c : cases) {
    std::vector<scrasm::Stream> streams;
    scrasm::Error error;
    EXPECT_FALSE(scrasm::Assemble(c.text, {}, &streams, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text << error.text;
    EXPECT_EQ(error.column, c.column) << c.text << error.text;
    EXPECT_NE(error.text.find(c.what), std::string::npos) << c.text << " gave: " << error.text;
  }
}

TEST_F(ScriptAsm, TheVerifierRefusesEachFaultAtItsWord) {
  const std::set<u32> keys = {0x02000010};
  scrasm::VerifyOptions owner;
  owner.localCount = 2;
  owner.plistCount = 1;
  owner.localSize = 8;
  owner.memberBlockSize = 16;
  owner.packageKeys = &keys;
  owner.typeRegistered = [](u16 type) { return type < 10; };
  scrasm::VerifyOptions stack;
  stack.stackPass = true;
  struct Case {
    std::vector<u32> words;
    const scrasm::VerifyOptions* options;
    u32 word;
    const char* what;
  };
  const scrasm::VerifyOptions plain;
  const std::vector<Case> cases = {
      {{0x00140000, 1, 0x1234, 0}, &plain, 2, "not a node key"},
      {{0x00140000}, &plain, 0, "operands past the end"},
      {{0x00140000, 1}, &plain, 2, "no final 0"},
      {{0x00140000, 1, 0, 5}, &plain, 3, "words after the final 0"},
      {{0x00170000, 9, 1, 0}, &plain, 0, "inline block count past the end"},
      {{0x08350000, 0, 0x00140000, 1, 0}, &plain, 0, "jump target is not a node start"},  // into its own operand
      {{0x07D30000, 2, 0, 0, 1, 3, 0}, &plain, 0, "jump target is not a node start"},
      {{0x08220000, 0xFFFFFFFF, 0, 0}, &plain, 0, "name record of length 0"},
      {{0x08220000, 0xFFFFFFFF, 1, 0x41414141, 0}, &plain, 0, "unterminated within its length"},
      {{0x08220000, 0xFFFFFFFF, 17,         0x41414141, 0x41414141, 0x41414141, 0x41414141,
        0x41414141, 0x41414141, 0x41414141, 0x41414141, 0x41414141, 0x41414141, 0x41414141,
        0x41414141, 0x41414141, 0x41414141, 0x41414141, 0x41414141, 0,          0},
       &plain,
       0,
       "over 63 characters"},
      {{0x08220000, 0x00001000, 1, 0x41, 0}, &plain, 0, "stored resolved"},
      {{0x08220000, 0xFFFFFFFF, 0x00030001, 0x41, 0}, &plain, 0, "stored resolved"},
      {{0x0C280000, 0, 1, 0x41, 0}, &plain, 0, "cache word is not -1"},
      {{0x08100000, 4, 0}, &plain, 0, "scratch word is not 0"},
      {{0x0BBA0000, 2, 0}, &owner, 0, "local index out of range"},
      {{0x0BEC0000, 1, 0}, &owner, 0, "procedure-list index out of range"},
      {{0x08210000, 6, 4, 0}, &owner, 0, "beyond the local size"},
      {{0x0C1E0000, 14, 4, 0}, &owner, 0, "beyond the model's block"},
      {{0x00140000, 1, 0x00190000, 0x02000011, 0}, &owner, 2, "names no entry of the package"},
      {{0x001A0000, 0x00000000 | (12u << 17) | 1, 0}, &owner, 0, "unregistered engine type"},
      {{0x08320000, 0x03000001, 0xFFFFFFFF, 1, 0x41, 0}, &owner, 0, "names no entry of the package"},
      {{0x0A2F0000, 0}, &stack, 0, "below the frame base"},
  };
  for (const Case& c : cases) {
    const std::vector<scrasm::Finding> findings = scrasm::Verify(c.words, *c.options);
    ASSERT_FALSE(findings.empty()) << c.what;
    EXPECT_EQ(findings[0].word, c.word) << c.what;
    EXPECT_NE(findings[0].text.find(c.what), std::string::npos) << c.what << " gave: " << findings[0].text;
  }
  // What it accepts: designators, odd descriptors of registered types, keys
  // of the package, a member inside the model's block (beyond the locals),
  // an unregistered key when the test opts in, a switch whose default
  // continues after the table.
  const std::vector<u32> good = {0x00190000, 3, 0x00190000, 0x02000010, 0x001A0000, (6u << 17) | 1, 0x0C1E0000, 12, 4,
                                 0x07D30000, 1, 0,          0,          0};
  EXPECT_TRUE(scrasm::Verify(good, owner).empty());
  scrasm::VerifyOptions opted;
  opted.allowUnregistered = true;
  EXPECT_TRUE(scrasm::Verify({0x00140000, 1, 0x12340000, 0x08350000, 1, 0}, opted).empty());
}

// An unregistered key is a note, not a fault: the engine resolves it to 0
// and goes on, so the walk goes on too and the nodes after it are checked
// (a word that is no key may follow it as its operand).
TEST_F(ScriptAsm, AnUnregisteredKeyIsANoteAndTheWalkGoesOn) {
  const std::vector<scrasm::Finding> accepted = scrasm::Verify({0x12340000, 5, 0x00140000, 1, 0x08350000, 1, 0});
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].word, 0u);
  EXPECT_TRUE(accepted[0].note);
  EXPECT_NE(accepted[0].text.find("unregistered key"), std::string::npos);
  const std::vector<scrasm::Finding> refused = scrasm::Verify({0x12340000, 0x08350000, 0x100, 0});
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_TRUE(refused[0].note);
  EXPECT_FALSE(refused[1].note);
  EXPECT_EQ(refused[1].word, 1u);
  EXPECT_NE(refused[1].text.find("jump target is not a node start"), std::string::npos);
}

// The fuzz driver: generated streams (registered keys among random words)
// disassemble and assemble back; mutated texts never crash the assembler.
TEST_F(ScriptAsm, FuzzDriverRunsCleanOverGeneratedInputs) {
  std::mt19937 random(1234);
  std::vector<u32> keys;
  for (u32 rank = 0; rank < SCR_u32_GetRankCount(); ++rank) keys.push_back(SCR_pst_RowAt(rank)->u32_Key);
  for (int round = 0; round < 400; ++round) {
    std::vector<u32> words(random() % 40);
    for (u32& w : words) {
      switch (random() % 4) {
        case 0: w = keys[random() % keys.size()]; break;
        case 1: w = random() % 4; break;
        case 2: w = 0xFFFFFFFF; break;
        default: w = static_cast<u32>(random()); break;
      }
    }
    std::vector<u8> bytes(4 * words.size() + 1);
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), 4 * words.size());
    ASSERT_EQ(scriptfuzz::RunStream(bytes.data(), 4 * words.size()), 0) << round;
  }
  const std::string seed =
      ".stream S\nL0:\n  stock { i1=3 v1=(1 2 3) }\n  switch default=@L0 1:@L0\n"
      "  call.list @@M @@L \"N\"\n  mdf mdf(type=3, rank=2, world)\n  jmp @L0\n.end\n";
  for (int round = 0; round < 400; ++round) {
    std::string text = seed;
    for (int k = 0; k < 3; ++k) {
      const size_t at = random() % text.size();
      text[at] = "{}[]()@\":;=. x0\n"[random() % 16];
    }
    scriptfuzz::RunText(reinterpret_cast<const u8*>(text.data()), text.size());
  }
}

}  // namespace
