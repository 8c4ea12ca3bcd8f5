// The command lines of the stream tools: scr-asm assembles, verifies and
// disassembles files; scr-pkg packs a package text into a bigfile.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"

namespace {

// Each test writes a text into a temporary folder, runs a tool on it through std::system and
// judges the exit status and the files left behind. Output is read back whole and in binary by
// Read, or through bfw::List for a bigfile. A path that cannot be opened reads as an empty string,
// so missing output shows up as a failed comparison.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ScriptToolsCommandLine, AssembleVerifyDisassemble) {
  zemtest::TempFolder folder("scrasm");
  ASSERT_FALSE(folder.Path().empty());
  const std::string text = ".stream Bob\nL0:\n    int 3\n    wait\n    jmp @L0\n.end\n";
  folder.Write("a.txt", text);
  const std::string tool = SCR_ASM_PATH;
  ASSERT_EQ(std::system((tool + " assemble " + folder.File("a.txt") + " " + folder.File("a.bin")).c_str()), 0);
  const std::string bytes = Read(folder.File("a.bin"));
  // Six words and no header. The jump's operand is word 4 and holds -4, which counted from that
  // word leads back to L0 at word 0.
  const std::vector<uint32_t> expected = {0x00140000, 3, 0x081C0000, 0x08350000, 0xFFFFFFFC, 0};
  ASSERT_EQ(bytes.size(), 4 * expected.size());
  EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0);
  EXPECT_EQ(std::system((tool + " verify " + folder.File("a.bin") + " > /dev/null").c_str()), 0);
  ASSERT_EQ(std::system((tool + " disassemble " + folder.File("a.bin") + " Bob > " + folder.File("a.out")).c_str()), 0);
  EXPECT_EQ(Read(folder.File("a.out")), text);
  // An unregistered key is a note: the stream is accepted.
  folder.Write("n.txt", ".stream N\n    int 3\n    .node 0x7FFF:0x0000\n    int 4\n.end\n");
  ASSERT_EQ(std::system((tool + " assemble " + folder.File("n.txt") + " " + folder.File("n.bin")).c_str()), 0);
  EXPECT_EQ(std::system((tool + " verify " + folder.File("n.bin") + " > " + folder.File("n.out")).c_str()), 0);
  // int and its value take words 0 and 1, so the node is word 2.
  EXPECT_NE(Read(folder.File("n.out")).find("word 2: note: unregistered key"), std::string::npos);
  // A refused text names the file, line and column; exit status 1.
  folder.Write("b.txt", ".stream S\n  frob\n.end\n");
  const int refused = std::system(
      (tool + " assemble " + folder.File("b.txt") + " " + folder.File("b.bin") + " 2> " + folder.File("b.err"))
          .c_str());
  // std::system returns a wait status, so the exit code has to be taken out of it before it is
  // compared.
  EXPECT_EQ(WEXITSTATUS(refused), 1);
  // frob follows two spaces on the second line: line and column both count from 1.
  EXPECT_NE(Read(folder.File("b.err")).find("b.txt:2:3: unknown mnemonic"), std::string::npos);
}

TEST(ScriptToolsCommandLine, PackAPackageIntoABigfile) {
  zemtest::TempFolder folder("scrpkg");
  ASSERT_FALSE(folder.Path().empty());
  folder.Write("p.txt",
               ".model M key=0x03000001\n.function F key=0x03000002 default=0\n    int 1\n.end\n"
               ".instance I key=0x03000003 model=@@M\n");
  const std::string tool = SCR_PKG_PATH;
  ASSERT_EQ(std::system((tool + " " + folder.File("p.txt") + " " + folder.File("p.bf")).c_str()), 0);
  std::vector<bfw::ListedEntry> listed;
  ASSERT_TRUE(bfw::List(folder.File("p.bf"), &listed, nullptr, nullptr));
  ASSERT_EQ(listed.size(), 3u);
  // Entries come neither in text order nor in key order: the function precedes the model that
  // refers to it.
  EXPECT_EQ(listed[0].key, 0x03000002u);
  EXPECT_EQ(listed[2].key, 0x03000001u);
  EXPECT_EQ(listed[2].refSize, 12u);  // one reference: the function
}

}  // namespace
