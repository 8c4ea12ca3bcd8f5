// The command line: every option, the prefix and exact-case rules, quoted
// paths and values longer than their fields.

#include "engine/core/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Check = void (*)(const ViD_tt_CommandLine&);

// A table pairs command lines with small check functions, and one test parses each text into a
// fresh record and hands that record to its check, so no row depends on another. The remaining
// tests cover what a row cannot show well: defaults for a null text, values longer than their
// fields, the matching helper on its own, and the process-wide record. The last one joins an
// argument list into one text and parses it back, which ties the joining and parsing rules
// together.
struct CommandLineCase {
  const char* pz_Text;
  Check pfn_Check;
};

// The two-argument form of the parser fills the record it is given; the one-argument form, used
// further down, fills ViD_gt_CommandLine instead.
ViD_tt_CommandLine Parse(const char* text) {
  ViD_tt_CommandLine settings;
  ParseCommandLine(text, &settings);
  return settings;
}

// Options match by prefix, so what follows a matched option without a space is its value or, if it
// cannot be one, often the start of the next item. Fallbacks differ when the value is missing or
// too short: "/lang/e" leaves "fr", while "/binbuffersize" gives 0. The buffer size is given in
// units of 1024 bytes, so 8 becomes 8192.
const CommandLineCase kCases[] = {
    // Memory and editions.
    {"/memento", [](const ViD_tt_CommandLine& s) {
       // The size equals the default, so the empty path is the telling check: read as "mem", the
       // option would have given size 0 and left "ento" as a path.
       EXPECT_EQ(s.u32_ArenaSize, 0x20000000u);
       EXPECT_STREQ(s.az_BigFilePath, "");
     }},
    {"/MEMENTO", [](const ViD_tt_CommandLine& s) {  // not the exact form: "mem" without digits
       EXPECT_EQ(s.u32_ArenaSize, 0u);
       // "mem" matches in either case and takes three letters; the other four then stand where a
       // new item may begin and are read as a path.
       EXPECT_STREQ(s.az_BigFilePath, "ENTO");
     }},
    {"/mem268435456", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.u32_ArenaSize, 268435456u); }},
    {"/mem game.bf", [](const ViD_tt_CommandLine& s) {
       // Without digits the size becomes 0; it does not stay at the default of 0x20000000.
       EXPECT_EQ(s.u32_ArenaSize, 0u);
       EXPECT_STREQ(s.az_BigFilePath, "game.bf");
     }},
    {"/pcversionCD3", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.i32_Edition, 3); }},
    {"/PCVERSIONDVD", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.i32_Edition, 5); }},
    // Configuration lists.
    {"/cfg-defineA;B /CFG-DEFINEC", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_Defines, "A;B;C;"); }},
    {"/cfg-undefX /cfg-undefY", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_Undefines, "X;Y;"); }},
    {"/cfg-targetPC /cfg-targetDemo", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_Targets, "PC+Demo"); }},
    // Display and driver switches.
    {"/fps /nodirectXhardware /NONETTHREADS /hiresshadowbuffer", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.b_Fps, 1u);
       EXPECT_EQ(s.b_NoHardware, 1u);
       EXPECT_EQ(s.b_NoNetThreads, 1u);
       EXPECT_EQ(s.b_HiResShadowBuffer, 1u);
       EXPECT_EQ(s.b_FullScreen, 0u);
     }},
    {"/fullscreenX", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.b_FullScreen, 1u);
       // The switch takes exactly its own letters, so the X directly behind it is read as a path.
       EXPECT_STREQ(s.az_BigFilePath, "X");
     }},
    {"/res1280x720@60", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.i32_ScreenWidth, 1280);
       EXPECT_EQ(s.i32_ScreenHeight, 720);
       EXPECT_EQ(s.i32_RefreshRate, 60);
     }},
    {"/res*600", [](const ViD_tt_CommandLine& s) {
       // The star takes the place of the width and leaves it at -1, the value for "not given"; the
       // height after it is still read. A missing refresh rate stays -1 in the same way.
       EXPECT_EQ(s.i32_ScreenWidth, -1);
       EXPECT_EQ(s.i32_ScreenHeight, 600);
       EXPECT_EQ(s.i32_RefreshRate, -1);
     }},
    {"/res1024", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.i32_ScreenWidth, 1024);
       EXPECT_EQ(s.i32_ScreenHeight, -1);
     }},
    {"/restart", [](const ViD_tt_CommandLine& s) {  // "res" with no digits; the rest is a path
       EXPECT_EQ(s.i32_ScreenWidth, -1);
       EXPECT_EQ(s.b_ReadOnly, 0u);
       EXPECT_STREQ(s.az_BigFilePath, "tart");
     }},
    {"/vsync", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.i32_VSync, 1); }},
    {"/vsync:2", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.i32_VSync, 2); }},
    {"/vsync:", [](const ViD_tt_CommandLine& s) {
       // The colon is consumed even when no number follows, so the value stays at 1 and no stray
       // ":" ends up as a path.
       EXPECT_EQ(s.i32_VSync, 1);
       EXPECT_STREQ(s.az_BigFilePath, "");
     }},
    {"/versionIndex:3", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.i32_VersionIndex, 3); }},
    {"/VERSIONINDEX", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.i32_VersionIndex, 1); }},
    // Start keys (exact case).
    {"/WOG1A", [](const ViD_tt_CommandLine& s) {  // an unknown option, noted
       EXPECT_EQ(s.u32_StartKey, 0u);
       EXPECT_STREQ(s.az_StartOption, "");
       EXPECT_STREQ(s.az_UnknownOptions, "WOG1A ");
       EXPECT_STREQ(s.az_BigFilePath, "");
     }},
    {"/wogff", [](const ViD_tt_CommandLine& s) {
       // Both start options read a hexadecimal key; "wog" also marks it as a group, which "wol"
       // does not.
       EXPECT_EQ(s.u32_StartKey, 0xFFu);
       EXPECT_EQ(s.b_StartKeyIsGroup, 1u);
     }},
    {"/wogff /wol12zz34", [](const ViD_tt_CommandLine& s) {
       // The later start option wins completely: it replaces the key, clears the group mark and
       // becomes the noted text. Letters that are not hexadecimal digits are skipped, so 12zz34
       // reads as 0x1234.
       EXPECT_EQ(s.u32_StartKey, 0x1234u);
       EXPECT_EQ(s.b_StartKeyIsGroup, 0u);
       EXPECT_STREQ(s.az_StartOption, "wol12zz34");
     }},
    // A start option without a hexadecimal digit gives no key; start-up
    // names the option as written.
    {"/wol:zzz game.bf", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.u32_StartKey, 0u);
       // The option text is kept although the key is 0, which lets a failed start option be told
       // from none at all.
       EXPECT_STREQ(s.az_StartOption, "wol:zzz");
       EXPECT_STREQ(s.az_BigFilePath, "game.bf");
     }},
    {"/wol:", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.u32_StartKey, 0u);
       EXPECT_STREQ(s.az_StartOption, "wol:");
     }},
    // Unknown options, in command-line order; a lone slash is none.
    {"/nosuchoption game.bf / /Other:1", [](const ViD_tt_CommandLine& s) {
       // Each unknown option is noted without its slash and followed by one space, and it is
       // consumed up to the next blank, so nothing of it reaches the path.
       EXPECT_STREQ(s.az_UnknownOptions, "nosuchoption Other:1 ");
       EXPECT_STREQ(s.az_BigFilePath, "game.bf");
     }},
    // Loading.
    {"/loadmask:0", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.b_LoadMask, 0u); }},
    {"/LoadMask:1xyz", [](const ViD_tt_CommandLine& s) {
       // Unlike "/fullscreenX", the letters after the digit are consumed with the option and do
       // not become a path.
       EXPECT_EQ(s.b_LoadMask, 1u);
       EXPECT_STREQ(s.az_BigFilePath, "");
     }},
    {"/binload/ED", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.u32_StreamVariant, 1u); }},
    {"/binload/fe /binload", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.u32_StreamVariant, 3u); }},
    {"/binload/de/no", [](const ViD_tt_CommandLine& s) {  // "/no" is then an unknown option
       // The variant ends after "/de", so the next slash opens a new option. "no" is only the
       // beginning of "nocpp" and of "noiadll", and a part of a name is not a match, so scripts
       // stay compiled.
       EXPECT_EQ(s.u32_StreamVariant, 2u);
       EXPECT_EQ(s.b_CompiledScripts, 1u);
       EXPECT_STREQ(s.az_UnknownOptions, "no ");
     }},
    {"/tracebin1F/map/10-20", [](const ViD_tt_CommandLine& s) {
       // Key and range are hexadecimal without a prefix: 1F is 31, and 10-20 covers 0x10 to 0x20,
       // not ten to twenty.
       EXPECT_EQ(s.u32_TraceKey, 0x1Fu);
       EXPECT_EQ(s.u32_TraceKind, 1u);
       EXPECT_EQ(s.u32_TraceFirst, 0x10u);
       EXPECT_EQ(s.u32_TraceLast, 0x20u);
     }},
    {"/tracebinab/VLM", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.u32_TraceKey, 0xABu);
       // The kind is matched in either case, and the range may be left out.
       EXPECT_EQ(s.u32_TraceKind, 5u);
     }},
    {"/binbuffersize8", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.u32_StreamBufferSize, 8192u); }},
    {"/binbuffersize", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.u32_StreamBufferSize, 0u); }},
    {"/lang/en", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_Language, "en"); }},
    {"/lang", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_Language, "fr"); }},
    {"/lang/e", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_Language, "fr"); }},
    // Scripts, crash reporter, bigfile access ("nocpp" is tried before
    // "nocrashreporter").
    {"/nocpp", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.b_CompiledScripts, 0u);
       EXPECT_EQ(s.b_NoCrashReporter, 0u);
     }},
    {"/noiadll", [](const ViD_tt_CommandLine& s) {
       // This switch and "/nocpp" are independent: each turns off its own field and leaves the
       // other at 1.
       EXPECT_EQ(s.b_PlugIns, 0u);
       EXPECT_EQ(s.b_CompiledScripts, 1u);
     }},
    {"/nocrashreporter", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.b_NoCrashReporter, 1u);
       EXPECT_EQ(s.b_CompiledScripts, 1u);
     }},
    {"/openshare", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.b_OpenShared, 1u);
       EXPECT_EQ(s.b_ReadOnly, 0u);
     }},
    {"/readonly", [](const ViD_tt_CommandLine& s) {
       // Read-only access implies shared opening, but "/openshare" alone, in the row above, does
       // not imply read-only.
       EXPECT_EQ(s.b_OpenShared, 1u);
       EXPECT_EQ(s.b_ReadOnly, 1u);
     }},
    // Sessions and records.
    {"/numbersession:42", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.i32_SessionNumber, 42); }},
    {"/numbersession", [](const ViD_tt_CommandLine& s) { EXPECT_EQ(s.i32_SessionNumber, 0); }},
    {"/createsession /joinsession:Lobby", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.b_CreateSession, 1u);
       EXPECT_STREQ(s.az_JoinSession, "Lobby");
     }},
    {"/joinsession", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_JoinSession, ""); }},
    {"/joinsession:ABCDEFGHIJKLMNOPQRST", [](const ViD_tt_CommandLine& s) {
       // Twenty letters are given and fifteen kept, A to O.
       EXPECT_STREQ(s.az_JoinSession, "ABCDEFGHIJKLMNO");
     }},
    {"/gobs /offlineTool /saverecord /lobbatch", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.b_Gobs, 1u);
       EXPECT_EQ(s.b_OfflineTool, 1u);
       EXPECT_EQ(s.b_SaveRecord, 1u);
       EXPECT_EQ(s.b_LobbyBatch, 1u);
     }},
    {"/loadrecord:run1 game.bf", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.b_PlayRecord, 1u);
       // The name ends at the blank, so the path after it is parsed as an item of its own.
       EXPECT_STREQ(s.az_RecordName, "run1");
       EXPECT_STREQ(s.az_BigFilePath, "game.bf");
     }},
    // Files for the scripts.
    {"/inputfile \"my save.sav\" game.bf", [](const ViD_tt_CommandLine& s) {
       EXPECT_EQ(s.b_InputFileGiven, 1u);
       // The quotes protect the blank and are not part of the stored value.
       EXPECT_STREQ(s.az_InputFile, "my save.sav");
       EXPECT_STREQ(s.az_BigFilePath, "game.bf");
     }},
    {"/inputfile \t data.bin", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_InputFile, "data.bin"); }},
    {"/outputdir \"out dir", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_OutputDir, "out dir"); }},
    {"/outputdir", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_OutputDir, ""); }},
    // Paths.
    {"first.bf second.bf", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_BigFilePath, "second.bf"); }},
    {"\"my game.bf\" /fps", [](const ViD_tt_CommandLine& s) {
       EXPECT_STREQ(s.az_BigFilePath, "my game.bf");
       EXPECT_EQ(s.b_Fps, 1u);
     }},
    {"\r\n\"unterminated path", [](const ViD_tt_CommandLine& s) {
       // Leading line breaks count as blanks, and a quote that is never closed runs to the end of
       // the text.
       EXPECT_STREQ(s.az_BigFilePath, "unterminated path");
     }},
    {"/unknown/x game.bf /", [](const ViD_tt_CommandLine& s) { EXPECT_STREQ(s.az_BigFilePath, "game.bf"); }},
};

TEST(CommandLine, EveryOptionAsTheTableSays) {
  for (const CommandLineCase& c : kCases) {
    // The command line names the row in a failure message, since all rows share one test.
    SCOPED_TRACE(c.pz_Text);
    c.pfn_Check(Parse(c.pz_Text));
  }
}

TEST(CommandLine, DefaultsAndNullText) {
  // A null text is accepted and leaves a record of defaults.
  const ViD_tt_CommandLine s = Parse(nullptr);
  EXPECT_EQ(s.u32_ArenaSize, 0x20000000u);
  EXPECT_EQ(s.u32_StreamBufferSize, 0x400000u);
  EXPECT_EQ(s.b_LoadMask, 1u);
  EXPECT_EQ(s.b_CompiledScripts, 1u);
  // -1 means the option was absent; "/VERSIONINDEX" without a number gives 1, so the two cases
  // stay distinct.
  EXPECT_EQ(s.i32_VersionIndex, -1);
  EXPECT_STREQ(s.az_Language, "fr");
  EXPECT_STREQ(s.az_InputFile, "save.sav");
  EXPECT_STREQ(s.az_OutputDir, ".");
}

TEST(CommandLine, OverLongValuesAreCutAndTerminated) {
  const std::string longName(400, 'p');
  ViD_tt_CommandLine s = Parse(longName.c_str());
  // The cut leaves one character of the field for the terminator, hence the size minus 1 here and
  // below.
  EXPECT_EQ(std::strlen(s.az_BigFilePath), ViD_kCommandBigFileSize - 1);

  // The long values cover three ways of reading one: quoted, ended by a blank, and after a colon.
  const std::string quoted = "/inputfile \"" + std::string(300, 'i') + "\" /outputdir " + std::string(500, 'o') +
                             " /loadrecord:" + std::string(300, 'r') + " next.bf";
  s = Parse(quoted.c_str());
  EXPECT_EQ(std::strlen(s.az_InputFile), ViD_kCommandPathSize - 1);
  EXPECT_EQ(std::strlen(s.az_OutputDir), ViD_kCommandOutputDirSize - 1);
  EXPECT_EQ(std::strlen(s.az_RecordName), ViD_kCommandPathSize - 1);
  EXPECT_STREQ(s.az_BigFilePath, "next.bf");  // the long values were consumed whole

  std::string defines;
  // The hundred rounds offer 890 characters of defines, each name followed by a semicolon, and 889
  // of targets, joined by plus signs. Both lists have to overflow for the length checks below to
  // mean anything.
  for (int i = 0; i < 100; ++i) defines += "/cfg-defineSYMBOL" + std::to_string(i) + " /cfg-targetTARGET" + std::to_string(i) + " ";
  s = Parse(defines.c_str());
  EXPECT_EQ(std::strlen(s.az_Defines), ViD_kCommandListSize - 1);
  // The cut falls at the end: the earliest entries stay whole and in order.
  EXPECT_EQ(std::strncmp(s.az_Defines, "SYMBOL0;SYMBOL1;", 16), 0);
  EXPECT_EQ(std::strlen(s.az_Targets), ViD_kCommandListSize - 1);
}

TEST(CommandLine, MatchOptionMovesOnlyOnAMatch) {
  const char* text = "NoCpp rest";
  const char* cursor = text;
  // The first three letters agree in lower case, so a cursor moved during the comparison would now
  // stand inside the word and the "nocpp" attempt below would fail.
  EXPECT_EQ(b_MatchOption(&cursor, "nocrashreporter"), 0u);
  EXPECT_EQ(cursor, text);
  EXPECT_EQ(b_MatchOption(&cursor, "nocpp"), 1u);
  // The match ignores case and moves past the five letters only, leaving the blank for the caller.
  EXPECT_EQ(cursor, text + 5);
  const char* shortText = "no";
  cursor = shortText;
  EXPECT_EQ(b_MatchOption(&cursor, "nocpp"), 0u);  // the end of the text is never passed
  EXPECT_EQ(cursor, shortText);
}

TEST(CommandLine, ParseFillsTheProcessRecordAndKeepsTheText) {
  // The one-argument parser overwrites the record shared by the whole process, so it is saved here
  // and put back at the end. The checks between are EXPECTs, which do not leave the test early and
  // skip the restore.
  const ViD_tt_CommandLine saved = ViD_gt_CommandLine;
  ParseCommandLine("/mem1024 demo.bf");
  EXPECT_EQ(ViD_gt_CommandLine.u32_ArenaSize, 1024u);
  EXPECT_STREQ(ViD_gt_CommandLine.az_BigFilePath, "demo.bf");
  EXPECT_STREQ(ViD_pz_GetCommandLineText(), "/mem1024 demo.bf");
  ViD_gt_CommandLine = saved;
}

TEST(CommandLine, JoinedArgumentsParseBackToTheSameSettings) {
  const char* argv[] = {"/mem4096", "my game.bf", "", "/lang/de"};
  char text[64];
  ASSERT_EQ(ViD_b_JoinArguments(4, argv, text, sizeof(text)), 1u);
  // Arguments with a blank and empty ones are quoted. Without its quotes the empty argument would
  // vanish, and parsing would give "my game.bf" as the path.
  EXPECT_STREQ(text, "/mem4096 \"my game.bf\" \"\" /lang/de");
  const ViD_tt_CommandLine s = Parse(text);
  EXPECT_EQ(s.u32_ArenaSize, 4096u);
  EXPECT_STREQ(s.az_BigFilePath, "");  // the empty argument is a path too, and the last one
  EXPECT_STREQ(s.az_Language, "de");

  char small[16];
  // The first argument takes 8 characters; a blank and the quoted second one add 13, which makes
  // 21 and does not fit in 16. The call reports 0 but still leaves a terminated text.
  EXPECT_EQ(ViD_b_JoinArguments(4, argv, small, sizeof(small)), 0u);
  EXPECT_STREQ(small, "/mem4096");  // only whole arguments

  // An absolute path the caller asks to quote stays a path, not an option.
  const char* withPath[] = {"/mem4096", "/games/demo.bf"};
  // The callback tells the two arguments apart by the letter after the slash: "/games" is to be
  // quoted, "/mem4096" is not.
  const auto quotePaths = [](const char* arg) -> u32 { return arg[1] == 'g' ? 1u : 0u; };
  ASSERT_EQ(ViD_b_JoinArguments(2, withPath, text, sizeof(text), quotePaths), 1u);
  EXPECT_STREQ(text, "/mem4096 \"/games/demo.bf\"");
  // A slash inside quotes does not start an option, so the parser takes the whole item as the
  // path.
  EXPECT_STREQ(Parse(text).az_BigFilePath, "/games/demo.bf");
}

}  // namespace
