// The configuration text: directives, targets, outside defines, macros and
// the value readers.

#include "base/config/cfg_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/files/std_file.h"

namespace {

// Loads small configuration texts into the global configuration and checks what the readers
// answer. Lookups scan the loaded text and run its directives on the way, so defining a symbol or
// selecting a target after the load changes the next answer without a reload. Scans also record
// the symbols and targets they meet, up to fixed limits. Because this state is global, the
// ConfigText fixture resets it after a test, and the loops that load several texts reset it in
// each round.
void Load(const std::string& text, const char* bigfile = "/projects/demo/demo.bf") {
  CFG_LoadText(text.c_str(), static_cast<u32>(text.size()), bigfile);
}

struct Case {
  const char* pz_Name;
  const char* pz_Text;
  const char* pz_Target;  // selected before loading, or null
  void (*pfn_Check)();
};

// Maps null to a marker, because building a std::string from a null pointer is undefined; a
// missing key is then readable in failure output too.
std::string StringVal(const char* key) {
  const char* v = CFG_pz_GetStringVal(key);
  return v ? v : "<absent>";
}

const Case kCases[] = {
    {"define then key", "#define A\nB = 1\n#ifdef A\nC = 2\n#endif\n", nullptr,
     [] {
       // found starts at 9, neither of its two answers, so the check proves that the call wrote
       // it.
       u32 found = 9;
       EXPECT_EQ(CFG_GetVal("B", &found), 1u);
       EXPECT_EQ(found, 1u);
       EXPECT_EQ(CFG_GetVal("C"), 2u);
     }},
    {"ifdef on an undefined symbol", "#ifdef X\nK = hidden\n#else\nK = shown\n#endif\n", nullptr,
     [] { EXPECT_EQ(StringVal("K"), "shown"); }},
    {"nested ifdef stays inactive through its else",
     "#ifdef X\n  #ifdef PC\nK = a\n  #else\nK = b\n  #endif\n#else\nL = outer\n#endif\nK = c\n", nullptr,
     [] {
       // X is undefined, so both halves of the inner section stay hidden although PC is defined.
       // If the inner #else simply flipped the state, K would be "b", as the first match wins.
       EXPECT_EQ(StringVal("K"), "c");
       EXPECT_EQ(StringVal("L"), "outer");
     }},
    {"defines act even inside hidden sections", "#ifdef NOPE\n#define Y\n#endif\n#ifdef Y\nK = y\n#endif\n", nullptr,
     [] { EXPECT_EQ(StringVal("K"), "y"); }},
    {"undef of the platform word", "#undef PC\n#ifdef PC\nK = pc\n#endif\nK = other\n", nullptr,
     [] {
       EXPECT_EQ(StringVal("K"), "other");
       EXPECT_EQ(CFG_b_IsDefined("PC"), 0u);
     }},
    {"empty value ends the search", "K =   \nK = 2\n", nullptr,
     [] {
       // The first K line matches with nothing but spaces after '=', so the search stops there and
       // reports the key as absent; K = 2 is not reached.
       u32 found = 9;
       EXPECT_EQ(CFG_GetVal("K", &found), 0u);
       EXPECT_EQ(found, 0u);
       EXPECT_EQ(CFG_pz_GetStringVal("K"), nullptr);
     }},
    {"first line beginning with the key wins", "KEYLONG = 7\nKEY = 8\nOTHER 9\nOTHER = 10\n", nullptr,
     [] {
       // A line matches when it begins with the key, so "KEY" is answered by KEYLONG. Where one
       // key is the beginning of another, the shorter one must come first in the text.
       EXPECT_EQ(CFG_GetVal("KEY"), 7u);
       EXPECT_EQ(CFG_GetVal("OTHER"), 10u);  // a line without '=' never matches
       EXPECT_EQ(CFG_GetVal("key"), 0u);     // case counts
     }},
    {"comments", "// K = 1\n   \t K = 2 // note\n# K = 3\n", nullptr,
     [] {
       EXPECT_EQ(CFG_GetVal("K"), 2u);
       // The value is cut at "//", but the space before it stays until the trimmed reader removes
       // it.
       EXPECT_EQ(StringVal("K"), "2 ");
       EXPECT_STREQ(CFG_pz_GetTrimmedStringVal("K"), "2");
     }},
    {"decimal values", "A = 12abc\nB = -5\nC = 4294967297\nD = x\n", nullptr,
     [] {
       // Digits are read up to the first other character: "12abc" gives 12 and "-5" gives 0, with
       // found still 1 because the key has a value. 4294967297 is 2^32 + 1 and wraps to 1.
       u32 found = 0;
       EXPECT_EQ(CFG_GetVal("A"), 12u);
       EXPECT_EQ(CFG_GetVal("B", &found), 0u);
       EXPECT_EQ(found, 1u);
       EXPECT_EQ(CFG_GetVal("C"), 1u);  // modulo 2^32
       EXPECT_EQ(CFG_GetVal("D", &found), 0u);
       EXPECT_EQ(found, 1u);
     }},
    {"hexadecimal values", "A = 0X1F\nB = 0x1F\nC = 0x123456789\nD = 0xabcdefg\nE = 12\n", nullptr,
     [] {
       u32 found = 0;
       // The prefix must be a lower-case "0x", so "0X1F" and "12" give 0. At most eight digits
       // follow: 0x123456789 loses its 9, and 0xabcdefg stops at 'g' after six.
       EXPECT_EQ(CFG_GetHexVal("A", &found), 0u);
       EXPECT_EQ(found, 1u);
       EXPECT_EQ(CFG_GetHexVal("B"), 31u);
       EXPECT_EQ(CFG_GetHexVal("C"), 0x12345678u);
       EXPECT_EQ(CFG_GetHexVal("D"), 0xABCDEFu);
       EXPECT_EQ(CFG_GetHexVal("E"), 0u);
       EXPECT_EQ(CFG_GetHexVal("Z", &found), 0u);
       EXPECT_EQ(found, 0u);
     }},
    {"float values", "A = -2.5\nB = .5\nC = 3.\nD = 1.25x\nE = -\n", nullptr,
     [] {
       EXPECT_FLOAT_EQ(CFG_f32_GetFloatVal("A"), -2.5f);
       EXPECT_FLOAT_EQ(CFG_f32_GetFloatVal("B"), 0.5f);
       EXPECT_FLOAT_EQ(CFG_f32_GetFloatVal("C"), 3.0f);
       EXPECT_FLOAT_EQ(CFG_f32_GetFloatVal("D"), 1.25f);
       // found tells whether the key has a value, not whether that value is a valid number.
       u32 found = 0;
       EXPECT_EQ(CFG_f32_GetFloatVal("E", &found), 0.0f);
       EXPECT_EQ(found, 1u);
     }},
    {"nested targets selected", "#begintarget PC\nA = pc\n#begintarget Demo\nB = demo\n#endtarget\nC = pc again\n"
     "#endtarget\nD = outside\n", "PC+Demo",
     [] {
       EXPECT_EQ(StringVal("A"), "pc");
       EXPECT_EQ(StringVal("B"), "demo");
       EXPECT_EQ(StringVal("C"), "pc again");
       EXPECT_EQ(StringVal("D"), "outside");
     }},
    {"target case is ignored", "#begintarget PC\nA = pc\n#begintarget Demo\nB = demo\n#endtarget\nC = back\n"
     "#endtarget\n", "pc",
     [] {
       EXPECT_EQ(StringVal("A"), "pc");
       EXPECT_EQ(StringVal("B"), "<absent>");
       EXPECT_EQ(StringVal("C"), "back");  // the enclosing section is active again
     }},
    {"Default selects nothing", "#begintarget PC\nA = pc\n#endtarget\nB = out\n", "Default",
     [] {
       // "Default" ends up as no target: target sections are hidden, and lines outside them stay
       // active.
       EXPECT_EQ(CFG_pz_GetTarget(), nullptr);
       EXPECT_EQ(StringVal("A"), "<absent>");
       EXPECT_EQ(StringVal("B"), "out");
     }},
    {"target chosen by the text", "CFG_Target = PC+Demo  \n#begintarget PC\n#begintarget Demo\nK = demo\n"
     "#endtarget\n#endtarget\n", nullptr,
     [] {
       // The target named in the text has no effect until CFG_ReadTarget selects it; the same
       // loaded text then answers "demo".
       EXPECT_EQ(StringVal("K"), "<absent>");
       CFG_ReadTarget();
       EXPECT_STREQ(CFG_pz_GetTarget(), "PC+Demo");
       EXPECT_EQ(StringVal("K"), "demo");
     }},
    {"defines from outside", "#ifdef DEMO\nK = demo\n#endif\nK = plain\n", nullptr,
     [] {
       EXPECT_EQ(StringVal("K"), "plain");
       CFG_Define("DEMO");
       EXPECT_EQ(StringVal("K"), "demo");
       CFG_Undef("DEMO");
       EXPECT_EQ(StringVal("K"), "plain");
       EXPECT_EQ(CFG_b_IsDefined("PC"), 1u);
       EXPECT_EQ(CFG_b_IsDefined("pc"), 0u);
     }},
    {"string values are cut to the buffer", "", nullptr,
     [] {
       const std::string text = "LONG = " + std::string(2000, 'v') + "\n";
       Load(text);
       u32 next = 0;
       const char* v = CFG_pz_GetStringVal("LONG", &next);
       ASSERT_NE(v, nullptr);
       EXPECT_EQ(std::strlen(v), CFG_kValueSize - 1);
       // next is one more than the length of the cut string.
       EXPECT_EQ(next, CFG_kValueSize);
     }},
    {"keys read as paths", "<data> = /srv/game/data   \nTEX_Path = <data>/textures // comment\n", nullptr,
     [] {
       EXPECT_STREQ(CFG_pz_ExpandPath(CFG_pz_GetTrimmedStringVal("TEX_Path")), "/srv/game/data/textures");
     }},
};

class ConfigText : public testing::Test {
 protected:
  // Runs after a failed ASSERT as well, so nothing leaks into the next test. Argument 0 drops the
  // selected target too, where 1 would keep it.
  void TearDown() override { CFG_Reset(0); }
};

TEST_F(ConfigText, TableOfTexts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pz_Name);
    // The fixture cleans up once per test, not per row, so the previous row's text, symbols and
    // target are dropped here.
    CFG_Reset(0);
    CFG_SetTarget(c.pz_Target);
    Load(c.pz_Text);
    c.pfn_Check();
  }
}

std::vector<std::string> g_Reports;
void RecordReport(const char* text) { g_Reports.emplace_back(text); }

TEST_F(ConfigText, ReservedWordsAreReportedButStillAct) {
  g_Reports.clear();
  const CFG_tdpfn_Report previous = CFG_SetReportFunction(RecordReport);
  Load("#define X360\n  #undef EDITOR\n#define PCX\n#defineWII\nK = 1\n");
  CFG_SetReportFunction(previous);
  // "PCX" merely begins with a reserved word and is not reported, while "#defineWII" acts even
  // without a space. The reports come from a scan made by the load itself.
  ASSERT_EQ(g_Reports.size(), 3u);
  EXPECT_EQ(g_Reports[0], "[ConFiG]ERR0000: Users can not use #define/#undef with reserved keyword \"X360\".\n");
  EXPECT_EQ(g_Reports[2], "[ConFiG]ERR0000: Users can not use #define/#undef with reserved keyword \"WII\".\n");
  EXPECT_EQ(CFG_GetVal("K"), 1u);  // every scan runs the directives (the load's shadow-list lookup too)
  EXPECT_EQ(CFG_b_IsDefined("X360"), 1u);
  EXPECT_EQ(CFG_b_IsDefined("PCX"), 1u);
}

TEST_F(ConfigText, TablesStopAtTheirLimits) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "#define S" + std::to_string(i) + "\n";
  // One nested section more than the 32 targets that can be recorded. The surplus one must still
  // pair with its #endtarget, or TOP would stay hidden.
  for (int i = 0; i < 33; ++i) text += "#begintarget T" + std::to_string(i) + "\n";
  text += "DEEP = 1\n";
  for (int i = 0; i < 33; ++i) text += "#endtarget\n";
  text += "TOP = 2\n";
  CFG_SetTarget("T0");
  Load(text);
  EXPECT_EQ(CFG_GetVal("TOP"), 2u);
  EXPECT_EQ(CFG_b_IsDefined("S30"), 1u);  // "PC" and S0 to S30 fill the table
  EXPECT_EQ(CFG_b_IsDefined("S31"), 0u);
  u32 found = 1;
  CFG_GetVal("DEEP", &found);
  EXPECT_EQ(found, 0u);
  CFG_Reset(1);
  EXPECT_STREQ(CFG_pz_GetTarget(), "T0");  // kept through the reset
  CFG_Reset(0);
  EXPECT_EQ(CFG_pz_GetTarget(), nullptr);
}

TEST_F(ConfigText, TheFirst32TargetsKeepWorkingWhenMoreAreNamed) {
  // Each target section holds its own key; a line after all of them stays
  // active. Targets are recorded as scans meet them, so the load's own scans
  // have recorded every one of them before the first lookup.
  for (const int count : {31, 32, 40}) {
    SCOPED_TRACE(count);
    std::string text;
    // T5 holds K5 = 105, so a value tells which section it came from. K1 and K10 share a beginning
    // but do not clash, because only the selected target's section is active.
    for (int i = 0; i < count; ++i)
      text += "#begintarget T" + std::to_string(i) + "\nK" + std::to_string(i) + " = " + std::to_string(i + 100) +
              "\n#endtarget\n";
    text += "TOP = 7\n";
    for (int selected = 0; selected < count; ++selected) {
      CFG_Reset(0);
      CFG_SetTarget(("T" + std::to_string(selected)).c_str());
      Load(text);
      const std::string key = "K" + std::to_string(selected);
      u32 found = 0;
      const u32 value = CFG_GetVal(key.c_str(), &found);
      // With 40 targets, T32 to T39 find no free place, and selecting one of them by name leaves
      // its section hidden.
      if (selected < static_cast<int>(CFG_kMaxTargets)) {
        EXPECT_EQ(found, 1u) << key;
        EXPECT_EQ(value, static_cast<u32>(selected + 100)) << key;
      } else {
        EXPECT_EQ(found, 0u) << key;  // an extra target's section is inactive
      }
      EXPECT_EQ(CFG_GetVal("TOP"), 7u);
    }
  }
}

TEST_F(ConfigText, AnIgnoredTargetDoesNotUnbalanceTheOneAroundIt) {
  std::string text;
  // Takes up the 32 places, T0 among them, before Extra and Inner appear.
  for (int i = 0; i < 32; ++i) text += "#begintarget T" + std::to_string(i) + "\n#endtarget\n";
  // T0 opens active, Extra and Inner open hidden, two #endtarget lines close them and the third
  // closes T0. If the extra openings were simply skipped, HIDDEN would be read as part of T0.
  text += "#begintarget T0\n#begintarget Extra\n#begintarget Inner\nHIDDEN = 1\n#endtarget\n#endtarget\n"
          "AFTER = 2\n#endtarget\nTOP = 3\n";
  CFG_SetTarget("T0");
  Load(text);
  u32 found = 1;
  CFG_GetVal("HIDDEN", &found);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(CFG_GetVal("AFTER"), 2u);  // still inside T0
  EXPECT_EQ(CFG_GetVal("TOP"), 3u);
}

TEST_F(ConfigText, MacrosAndTheirExpansion) {
  Load("<data> = <$exepath$>/data\n<tex>=  /textures  \nplain = <notamacro>\n<$exepath$> = /fake\n"
       "<empty> =   \n",
       "/projects/demo/demo.bf");
  const std::string exec = STD_IOGetExecPath();
  EXPECT_STREQ(CFG_pz_GetMacroValue("<data>"), "<$exepath$>/data");  // values are not expanded again
  EXPECT_STREQ(CFG_pz_GetMacroValue("<tex>"), "/textures");
  // Brackets make a macro when they enclose the key; a bracketed value on an ordinary line defines
  // nothing.
  EXPECT_EQ(CFG_pz_GetMacroValue("<notamacro>"), nullptr);
  EXPECT_EQ(CFG_pz_GetMacroValue("<empty>"), nullptr);
  EXPECT_EQ(CFG_pz_GetMacroValue("tex"), nullptr);
  // The built-in value wins over the "/fake" line in the text.
  EXPECT_EQ(std::string(CFG_pz_GetMacroValue("<$exepath$>")), exec);
  EXPECT_STREQ(CFG_pz_GetMacroValue("<$currpath$>"), STD_IOGetCurrPath());
  // Derived from the bigfile path given to the load, by dropping the file name.
  EXPECT_STREQ(CFG_pz_GetMacroValue("<$projectpath$>"), "/projects/demo");
  EXPECT_STREQ(CFG_pz_GetMacroValue("<$shadow$>"), "/projects/demo/ZeMshadow");

  EXPECT_STREQ(CFG_pz_ExpandPath("<tex>/a.dds"), "/textures/a.dds");
  EXPECT_EQ(std::string(CFG_pz_ExpandPath("<$exepath$>/Shaders")), exec + "/Shaders");
  // No shadow definition exists for dds here, so "$hd$" stays in the path.
  EXPECT_STREQ(CFG_pz_ExpandPath("<$shadow$>/01/02/01000002.$hd$.dds"),
               "/projects/demo/ZeMshadow/01/02/01000002.$hd$.dds");
  const char* unknown = "<none>/x";
  // EXPECT_EQ on two const char* compares addresses, so this check and the next two require the
  // input pointer itself back, not a copy.
  EXPECT_EQ(CFG_pz_ExpandPath(unknown), unknown);
  const char* plain = "plain/x";
  EXPECT_EQ(CFG_pz_ExpandPath(plain), plain);
  const char* unclosed = "<tex/x";
  EXPECT_EQ(CFG_pz_ExpandPath(unclosed), unclosed);
  // Expanding a previous result works, and long results are cut.
  const char* first = CFG_pz_ExpandPath("<data>/x");
  // One call expands one level: first holds "<$exepath$>/data/x", and the second call resolves the
  // macro that remains.
  EXPECT_EQ(std::string(CFG_pz_ExpandPath(first)), exec + "/data/x");
  const std::string longPath = "<tex>/" + std::string(2000, 'p');
  EXPECT_EQ(std::strlen(CFG_pz_ExpandPath(longPath.c_str())), CFG_kExpandedSize - 1);
}

TEST_F(ConfigText, AbsentTextAnswersAbsentButKeepsBuiltInMacros) {
  EXPECT_EQ(CFG_LoadText(nullptr, 0, "demo.bf"), 0u);
  u32 found = 1;
  EXPECT_EQ(CFG_GetVal("ANY", &found), 0u);
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(CFG_pz_GetTrimmedStringVal("ANY"), nullptr);
  // "demo.bf" has no folder part, so the project path becomes ".".
  EXPECT_STREQ(CFG_pz_GetMacroValue("<$projectpath$>"), ".");
  EXPECT_EQ(CFG_b_IsDefined("PC"), 1u);
  // After the reset there is no macro table, so even built-in names have no value and a path comes
  // back as the same pointer.
  CFG_Reset(0);
  EXPECT_EQ(CFG_b_MacroTableExists(), 0u);
  EXPECT_EQ(CFG_pz_GetMacroValue("<$exepath$>"), nullptr);
  const char* path = "<$shadow$>/x";
  EXPECT_EQ(CFG_pz_ExpandPath(path), path);
}

TEST(ConfigPlatforms, Words) {
  // Case is ignored and trailing characters are allowed, so "x360abc" counts as X360; "xbox" and
  // null give CFG_e_PlatformNone.
  EXPECT_EQ(CFG_e_GetPlatformFromString("x360abc"), CFG_e_X360);
  EXPECT_EQ(CFG_e_GetPlatformFromString("X360"), CFG_e_X360);
  EXPECT_EQ(CFG_e_GetPlatformFromString("editor"), CFG_e_EDITOR);
  EXPECT_EQ(CFG_e_GetPlatformFromString("xbox"), CFG_e_PlatformNone);
  EXPECT_EQ(CFG_e_GetPlatformFromString(nullptr), CFG_e_PlatformNone);
  EXPECT_STREQ(CFG_pz_GetPlatformString(3), "PS3");
  // Numbers without a platform, negative ones included, still give a printable string.
  EXPECT_STREQ(CFG_pz_GetPlatformString(5), "Unknown");
  EXPECT_STREQ(CFG_pz_GetPlatformString(-1), "Unknown");
  EXPECT_STREQ(CFG_pz_GetCurrentPlatformString(), "PC");
  EXPECT_EQ(CFG_e_GetCurrentPlatform(), CFG_e_PC);
}

}  // namespace
