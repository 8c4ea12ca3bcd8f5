// Shadow bigfiles: link paths, branch selection and translation, naming and
// opening of shadow bigfiles, the "<$shadow$>" expansion and the swap table.

#include <gtest/gtest.h>

#include "base/bigfile/big_config.h"
#include "base/bigfile/big_file.h"
#include "base/bigfile/big_swap_table.h"
#include "base/config/cfg_shadow.h"
#include "base/config/cfg_text.h"
#include "big_test_support.h"

using namespace bigtest;

namespace {

// Exercises the path from configuration text to shadow data: the text yields a definition per
// extension, the definition picks a branch, and reads of link entries go to the bigfile named
// after branch and extension beside the main one. The swap table tests fill a key-to-key map from
// an entry or from the same kind of text. Configuration and swap table are globals, so the tests
// that load or fill them hold a GlobalStateGuard, whose destructor empties both even after a
// failed assertion.
std::vector<std::string> g_Reports;
// push_back builds a std::string, so a recorded report does not depend on the caller's buffer
// after this returns.
void RecordReport(const char* text) { g_Reports.push_back(text); }

// The folder of bigfilePath becomes the root of shadow paths: with the default, "<$shadow$>"
// stands for "/proj/ZeMshadow". A failed ASSERT_EQ returns from this helper alone, and the calling
// test goes on.
void LoadConfig(const std::string& text, const char* bigfilePath = "/proj/game.bf") {
  ASSERT_EQ(CFG_LoadText(text.c_str(), static_cast<u32>(text.size()), bigfilePath), 1u);
}

// A main bigfile with one plain entry, opened, for the tests that only need
// a shadow-capable object with a path.
struct MainBigfile {
  // Keep this member order: the folder must exist before path is derived from it, and big,
  // destroyed first, must be closed before the folder goes.
  TempFolder folder;
  std::string path = folder.File("data.bf");
  std::unique_ptr<OpenBig> big;
  MainBigfile() {
    bfw::Writer writer;
    writer.Add(MakeEntry("x", 1, {1}));
    writer.Write(path);
    big = std::make_unique<OpenBig>(path);
  }
};

}  // namespace

TEST(BigfileShadow, LinkPathsAndTheirKeys) {
  MainBigfile main;
  char link[BIG_kLinkSize] = "unchanged";
  (*main.big)->Shadow_GetLink(0x12345678, "$hd$", "tga", link);
  // The two folder levels are the highest and lowest bytes of the key, here 12 and 78; the file
  // name starts with the full key in eight hex digits.
  EXPECT_STREQ(link, "<$shadow$>/12/78/12345678.$hd$.tga");
  EXPECT_EQ(bfw::LinkPath(0x12345678, "$hd$", "tga"), link);  // the writer agrees
  (*main.big)->Shadow_GetLink(0x1, nullptr, "tga", link);
  EXPECT_STREQ(link, "<$shadow$>/12/78/12345678.$hd$.tga");  // no branch: nothing written
  EXPECT_EQ((*main.big)->Shadow_h_GetKeyFromLink(link), 0x12345678u);
  // A name that does not start with hex digits, or a link without a slash, yields key 0.
  EXPECT_EQ((*main.big)->Shadow_h_GetKeyFromLink("<$shadow$>/12/78/zz.$hd$.tga"), 0u);
  EXPECT_EQ((*main.big)->Shadow_h_GetKeyFromLink("no-slash.tga"), 0u);
  u8 data[4];
  EXPECT_EQ((*main.big)->Shadow_b_ReadFile("<$shadow$>/12/78/zz.$hd$.tga", data, nullptr, 1, nullptr), 0u);
}

TEST(BigfileShadow, DefinitionsSelectTheFirstBranchThatPrefixesTheCurrentValue) {
  GlobalStateGuard guard;
  g_Reports.clear();
  const CFG_tdpfn_Report previous = CFG_SetReportFunction(RecordReport);
  LoadConfig(
      "BIG_ShadowList = tga ; wav;;longextension\n"
      "BIG_ShadowBranchList[tga] = low;high;high_res;\n"
      "BIG_ShadowBranchCurr[tga] = high_res\n"
      "BIG_ShadowRawData[tga] = a b\tc d e f g h\n"
      "BIG_ShadowBranchList[wav] = mono;averyveryverylongbranchname\n");
  // Restored before the first ASSERT that could leave this test, so a failure cannot leave the
  // recorder installed for later tests.
  CFG_SetReportFunction(previous);

  ASSERT_EQ(CFG_gu_ShadowTableSize, 4u);  // the empty item counts, the cut name too
  const CFG_tt_ShadowDef* tga = CFG_gap_ShadowTable[0];
  EXPECT_STREQ(tga->az_Name, "tga");
  // The ';' after the last branch adds no fourth, empty branch, unlike the empty item between two
  // separators in the shadow list.
  EXPECT_EQ(tga->u16_BranchCount, 3u);
  EXPECT_EQ(tga->u16_CurBranch, 1u);  // "high" is the first prefix of "high_res"
  // Spaces and the tab are removed, which leaves "abcdefgh", and the result is cut to seven
  // characters.
  EXPECT_STREQ(tga->az_RawData, "abcdefg");
  EXPECT_STREQ(CFG_gap_ShadowTable[2]->az_Name, "");
  EXPECT_STREQ(CFG_gap_ShadowTable[3]->az_Name, "longext");
  const CFG_tt_ShadowDef* wav = CFG_gap_ShadowTable[1];
  // Branch names have more room than extensions: 15 characters of this one are kept.
  EXPECT_STREQ(wav->ppz_Branches[1], "averyveryverylo");
  EXPECT_EQ(wav->u16_CurBranch, 0u);
  // Without a current value, wav falls back to branch 0 and is reported. The two items that have
  // no branch list cause no report, hence exactly one.
  ASSERT_EQ(g_Reports.size(), 1u);
  EXPECT_EQ(g_Reports[0], "[BIGfile]ERR1208: Bad import section, BIG_ShadowBranchCurr[wav] is not found.\n");

  MainBigfile main;
  char out[BIG_kLinkSize];
  (*main.big)->Shadow_TranslateLink(0x12345678, "<$shadow$>/12/78/12345678.$hd$.TGA", out);
  // "TGA" finds the tga definition because case is ignored, yet it is written back as it stood in
  // the link. The branch is "high", the one selected above.
  EXPECT_STREQ(out, "<$shadow$>/12/78/12345678.high.TGA");
  (*main.big)->Shadow_TranslateLink(0x12345678, "<$shadow$>/12/78/12345678.$hd$.png", out);
  // out still held the previous translation before this call, so the empty string shows that a
  // failed translation clears the buffer.
  EXPECT_STREQ(out, "");  // no definition
  (*main.big)->Shadow_TranslateLink(0x12345678, "<$shadow$>/no-dot", out);
  EXPECT_STREQ(out, "");
}

TEST(BigfileShadow, ShadowPathExpansion) {
  GlobalStateGuard guard;
  // This check has to stay before LoadConfig, which creates the macro table.
  EXPECT_STREQ(CFG_pz_ExpandShadowPath("<$shadow$>/a.tga"), "<$shadow$>/a.tga");  // no macro table yet
  // dds is listed without a branch list, so its paths keep "$hd$", while tga resolves to "high".
  LoadConfig(
      "BIG_ShadowList = tga;dds\n"
      "BIG_ShadowBranchList[tga] = low;high\n"
      "BIG_ShadowBranchCurr[tga] = high\n");
  const std::string root = "/proj/ZeMshadow";
  struct Case {
    const char* path;
    std::string expanded;
  };
  // In the second older link the eight digits are followed by "bcd$x.dds": the first character is
  // skipped and the text up to '$' becomes the extension, "cd". In the first older link the
  // skipped character is the dot.
  const Case cases[] = {
      {"<$shadow$>/12/78/12345678.$hd$.tga", root + "/12/78/12345678.high.tga"},
      {"<$shadow$>/12/78/12345678.$hd$.dds", root + "/12/78/12345678.$hd$.dds"},
      {"<$shadow$>/12/78/12345678.$hd$.png", root + "/12/78/12345678.$hd$.png"},
      // The older form moves into the current folder layout.
      {"<$shadow$>/old.a12345678.dds", root + "/12/78/12345678.$hd$.dds"},
      {"<$shadow$>/old.a12345678bcd$x.dds", root + "/12/78/12345678.$hd$.cd"},
      // Too short for the older form: left alone, nothing read past the end.
      {"<$shadow$>/x.a1.dds", root + "/x.a1.dds"},
      {"<$shadow$>/12/78/12345678.tga", root + "/12/78/12345678.tga"},  // branch list, no '$'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CFG_pz_ExpandShadowPath(c.path), c.expanded) << c.path;
    // The general expansion must agree with the shadow one, so a change to either has to keep both
    // in step.
    EXPECT_EQ(CFG_pz_ExpandPath(c.path), c.expanded) << c.path;
  }
  const std::string longPath = "<$shadow$>/" + std::string(3000, 'x') + ".tga";
  EXPECT_EQ(std::string(CFG_pz_ExpandShadowPath(longPath.c_str())).size(), CFG_kExpandedSize - 1);
}

TEST(BigfileShadow, ShadowBigfilesAreNamedBesideTheMainOneAndCappedAtFifty) {
  GlobalStateGuard guard;
  TempFolder folder;
  const std::string path = folder.File("data.bf");
  bfw::Writer writer;
  std::string list = "BIG_ShadowList = ";
  // The loop includes kMaxShadows itself, one entry more than may be open. A separate extension
  // puts each entry in its own shadow bigfile, and seeding Noise with i makes a read from the
  // wrong one show up.
  for (uint32_t i = 0; i <= BIG_S_P4::kMaxShadows; ++i) {
    const std::string extension = "e" + std::to_string(i);
    list += extension + ";";
    writer.Add(MakeLink("l" + std::to_string(i), 0x1000 + i, Noise(64, i), extension));
  }
  writer.AddConfig("config", 0xC0, list + "\n");
  WriteOrFail(writer, path);
  OpenBig big(path);
  ASSERT_TRUE(big.Opened());
  // The shadow list is itself an entry of this bigfile, so the bigfile must be open first.
  ASSERT_EQ(CFG_Load(big.get(), 0xC0), 1u);

  EXPECT_STREQ(big->Shadow_GetShadowBFName("<$shadow$>/00/00/00001000.$hd$.e0"),
               folder.File("data.$hd$.e0.bf").c_str());
  // Reading in this order opens the shadow bigfiles one after another, so extension "e1" gets
  // index 1; the p_GetShadow(1) comparison below relies on that.
  for (uint32_t i = 0; i < BIG_S_P4::kMaxShadows; ++i) EXPECT_EQ(big.Read(0x1000 + i), Noise(64, i)) << i;
  bool ok = true;
  big.Read(0x1000 + BIG_S_P4::kMaxShadows, &ok);
  EXPECT_FALSE(ok);  // a 51st shadow bigfile is not opened
  EXPECT_NE(std::string(BIG_pz_GetLastError()).find("shadow bigfiles are open already"), std::string::npos);
  EXPECT_EQ(big->u32_GetShadowCount(), BIG_S_P4::kMaxShadows);
  EXPECT_EQ(big->Shadow_i64_KeyToPosInShadowBF("<$shadow$>/00/00/00001001.$hd$.e1", 0x1001).Get(),
            big->p_GetShadow(1)->i64_KeySearchPos(0x1001).Get());
  BIG_tt_FileHeader_ header;
  ASSERT_EQ(big->Shadow_b_ReadFileHeader("<$shadow$>/00/00/00001002.$hd$.e2", &header, 1), 1u);
  EXPECT_EQ(header.u32_RealSize, 64u);
}

TEST(BigfileShadow, MissingShadowBigfilesAndEscapingLinksAreRefused) {
  GlobalStateGuard guard;
  MainBigfile main;
  BIG_S_P4* big = main.big->get();
  u8 data[16];
  // Nothing beside the main bigfile: not kept, and tried again next time.
  EXPECT_EQ(big->Shadow_b_ReadFile("<$shadow$>/00/00/00000001.$hd$.tga", data, nullptr, 1, nullptr), 0u);
  // A failed open takes up no place, so it does not count towards the limit.
  EXPECT_EQ(big->u32_GetShadowCount(), 0u);
  // A link suffix may not lead out of the main bigfile's folder.
  for (const char* link : {"<$shadow$>/00/00/00000001.$hd$/../../etc.tga", "<$shadow$>/00/00/00000001.a\\b.tga",
                           "<$shadow$>/00/00/00000001.a\nb.tga"}) {
    // Index 0 is a valid shadow bigfile, so failure is marked by 0xFFFFFFFF instead.
    EXPECT_EQ(big->Shadow_u32_GetShadowBFIndex(link), 0xFFFFFFFFu) << link;
    EXPECT_NE(std::string(BIG_pz_GetLastError()).find("leave the bigfile's folder"), std::string::npos);
  }
  EXPECT_EQ(big->Shadow_u32_GetShadowBFIndex("no-dot-at-all"), 0xFFFFFFFFu);
}

TEST(BigfileShadow, SwapTableFromAnEntry) {
  GlobalStateGuard guard;
  TempFolder folder;
  bfw::Writer writer;
  // Twenty bytes hold five words: two pairs of key and replacement, plus half a pair.
  std::vector<uint8_t> pairs(20);
  const u32 words[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
  std::memcpy(pairs.data(), words, sizeof(words));
  writer.Add(MakeEntry("swap", 0x5A, pairs));
  WriteOrFail(writer, folder.File("s.bf"));
  OpenBig big(folder.File("s.bf"));
  ASSERT_TRUE(big.Opened());

  EXPECT_EQ(LOA_h_SwapRef(0x10), 0x10u);  // empty table: every key unchanged
  LOA_ReadSwapRef(big.get(), 0x5A);
  EXPECT_EQ(LOA_go_SwapRef.u32_GetCount(), 2u);  // the fifth word is ignored
  EXPECT_EQ(LOA_h_SwapRef(0x10), 0x20u);
  EXPECT_EQ(LOA_h_SwapRef(0x30), 0x40u);
  EXPECT_EQ(LOA_h_SwapRef(0x50), 0x50u);
  LOA_ReadSwapRef(big.get(), 0);  // key 0 does nothing
  EXPECT_EQ(LOA_go_SwapRef.u32_GetCount(), 2u);
  // Unlike key 0, a real key replaces the table, so the earlier pairs are gone even though this
  // read finds nothing.
  LOA_ReadSwapRef(big.get(), 0x5B);  // an absent entry leaves the table empty
  EXPECT_EQ(LOA_go_SwapRef.u32_GetCount(), 0u);
  EXPECT_EQ(LOA_h_SwapRef(0x10), 0x10u);
}

TEST(BigfileShadow, SwapTableFromTheConfiguration) {
  GlobalStateGuard guard;
  // List items are hex keys without "0x", and an item needs its own BIG_SwapRef line to enter the
  // table. 1a2b has none, so two of the three count.
  LoadConfig(
      "BIG_SwapRefList = 1a2b; 3c4d;5e6f\n"
      "BIG_SwapRef[3c4d] = 0x100\n"
      "BIG_SwapRef[5e6f] = 0x200\n");
  CFG_ReadSwapRefList();
  EXPECT_EQ(LOA_go_SwapRef.u32_GetCount(), 2u);
  EXPECT_EQ(LOA_h_SwapRef(0x3c4d), 0x100u);
  EXPECT_EQ(LOA_h_SwapRef(0x5e6f), 0x200u);  // the last item, without ';'
  EXPECT_EQ(LOA_h_SwapRef(0x1a2b), 0x1a2bu);
  // The new text has no list, and reading it clears the pairs taken from the previous text.
  LoadConfig("OTHER = 1\n");
  CFG_ReadSwapRefList();
  EXPECT_EQ(LOA_go_SwapRef.u32_GetCount(), 0u);
}

TEST(BigfileShadow, OrdinaryFileLinksStayInTheBigfileFolder) {
  TempFolder folder;
  const std::vector<uint8_t> data = Noise(300, 5);
  {
    std::FILE* f = std::fopen(folder.File("linked.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    // Closed before the link is read, so the buffered bytes have been written out by then.
    std::fclose(f);
  }
  bfw::Writer writer;
  bfw::Entry inside = MakeLink("inside", 1, data, "bin");
  inside.linkText = "linked.bin";
  bfw::Entry outside = MakeLink("outside", 2, data, "bin");
  outside.linkText = "../linked.bin";
  writer.Add(inside);
  writer.Add(outside);
  WriteOrFail(writer, folder.File("o.bf"));

  // The core class reads links as ordinary files beside the bigfile.
  BIG_S* big = new BIG_S;
  ASSERT_EQ(big->b_Open(folder.File("o.bf").c_str(), 0, 0), 1u);
  u32 size = 0;
  const auto* got = static_cast<const u8*>(big->p_ReadFileTmpWPos(big->i64_KeySearchPos(1), &size, 0, 0));
  ASSERT_NE(got, nullptr) << BIG_pz_GetLastError();
  // The bytes are copied and compared before the next read, which may reuse the same read buffer.
  EXPECT_EQ(std::vector<uint8_t>(got, got + size), data);
  EXPECT_EQ(big->p_ReadFileTmpWPos(big->i64_KeySearchPos(2), &size, 0, 0), nullptr);
  EXPECT_NE(std::string(BIG_pz_GetLastError()).find("leaves the bigfile's folder"), std::string::npos);
  // Destroy comes before delete, the order OpenBig keeps in its destructor.
  big->Destroy();
  delete big;
}
