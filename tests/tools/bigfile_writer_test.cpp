// The bigfile writer: its bytes checked by hand against the stored layout (so
// that the writer and the engine's reader cannot share one misreading of
// it), duplicate keys, the listing, and the command line.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"

namespace {

// A private temporary folder; `path` names it.
struct Folder {
  // Must stay ahead of path: members are initialised in the order of declaration, and path is a
  // reference obtained from temp.
  zemtest::TempFolder temp{"zem-bfw"};
  const std::string& path = temp.Path();
};

// A file that cannot be opened gives an empty vector and no error, so callers check the size or
// compare the contents before they index.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The top byte is cast before its shift, because a byte of 0x80 or more promoted to int would be
// shifted into the sign bit. There is no bounds check: at + 3 must lie inside b.
uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

TEST(BigfileWriter, BytesOfASmallBigfile) {
  Folder folder;
  bfw::Writer writer;
  bfw::Entry e;
  e.name = "a";
  e.key = 0x01020304;
  e.data = {'x', 'y', 'z'};
  e.extraWord = 0xAABBCCDD;
  e.extraHalf = 0x1122;
  e.refs = {{5, 6, 7}};
  ASSERT_TRUE(writer.Add(e));
  writer.layout().configKey = 0x01020304;
  ASSERT_TRUE(writer.Write(folder.path + "/s.bf"));
  const std::vector<uint8_t> b = Bytes(folder.path + "/s.bf");

  // Header: "ABE\0", one block at 0x14D8 + 35 + 12 = 0x1507 (high word first),
  // capacity 1, entry count 1, configuration key.
  ASSERT_EQ(b.size(), 0x1507u + 12 + 200);
  // The length 4 is given on purpose. Built from the literal alone, the string would end before
  // the zero byte and have only three characters.
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), std::string("ABE\0", 4));
  EXPECT_EQ(At32(b, 0x0C), 1u);
  EXPECT_EQ(At32(b, 0x10), 0u);
  EXPECT_EQ(At32(b, 0x14), 0u);
  EXPECT_EQ(At32(b, 0x18), 0x1507u);
  EXPECT_EQ(At32(b, 0x24), 1u);
  EXPECT_EQ(At32(b, 0x2C), 1u);
  EXPECT_EQ(At32(b, 0x44), 0x01020304u);
  // The stored file right after the 5336-byte header: stored 3, real 3,
  // 12 reference bytes, no flags, 16 reserved bytes, the data, the reference.
  const size_t f = 5336;
  EXPECT_EQ(At32(b, f), 3u);
  EXPECT_EQ(At32(b, f + 4), 3u);
  EXPECT_EQ(At32(b, f + 8), 12u);
  EXPECT_EQ(At32(b, f + 12), 0u);
  // Four words and 16 reserved bytes make 32, where the data starts. The reference follows at 35
  // without padding, so its three words lie at 35, 39 and 43.
  EXPECT_EQ(std::string(b.begin() + f + 32, b.begin() + f + 35), "xyz");
  EXPECT_EQ(At32(b, f + 35), 5u);
  EXPECT_EQ(At32(b, f + 43), 7u);
  // The block: one slot, no next block, then the entry.
  const size_t k = 0x1507;
  EXPECT_EQ(At32(b, k), 1u);
  // The position of the next block is two words, and all ones in both means that the chain ends
  // here.
  EXPECT_EQ(At32(b, k + 4), 0xFFFFFFFFu);
  EXPECT_EQ(At32(b, k + 8), 0xFFFFFFFFu);
  const size_t s = k + 12;
  EXPECT_EQ(b[s], 'a');
  EXPECT_EQ(b[s + 1], 0);
  EXPECT_EQ(At32(b, s + 88), 0xAABBCCDDu);
  EXPECT_EQ(At32(b, s + 100), 0x01020304u);
  // The position of the stored file, again with the high word first: 0 and then 0x14D8, which is
  // 5336, the end of the header.
  EXPECT_EQ(At32(b, s + 104), 0u);
  EXPECT_EQ(At32(b, s + 108), 0x14D8u);
  EXPECT_EQ(b[s + 112] | b[s + 113] << 8, 0x1122);
}

TEST(BigfileWriter, RefusesDuplicateKeysAndListsWhatItWrote) {
  Folder folder;
  bfw::Writer writer;
  bfw::Entry e;
  e.name = "one";
  e.key = 7;
  // One repeated byte compresses well, so the stored size must come out below the real size of
  // 100000.
  e.data.assign(100000, 'q');
  e.form = bfw::Form::Lzo;
  ASSERT_TRUE(writer.Add(e));
  std::string error;
  // A refused entry leaves the writer as it was, with one entry, and it can still be written.
  EXPECT_FALSE(writer.Add(e, &error));
  EXPECT_EQ(error, "key 00000007 is used twice");
  EXPECT_EQ(writer.entries().size(), 1u);
  // Two blocks, of 1 and 3 slots, with slot 0 left empty. The entry therefore lands in slot 1, the
  // first of the second block, and the listing has to pass an empty slot and follow the chain to
  // find it.
  writer.layout().blockSlots = {1, 3};
  writer.layout().emptySlots = {0};
  ASSERT_TRUE(writer.Write(folder.path + "/l.bf", &error)) << error;

  std::vector<bfw::ListedEntry> listed;
  // Starts at 1 so that the 0 expected below can only have been written by List.
  uint32_t configKey = 1;
  ASSERT_TRUE(bfw::List(folder.path + "/l.bf", &listed, &configKey, &error)) << error;
  EXPECT_EQ(configKey, 0u);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].slot, 1u);
  EXPECT_EQ(listed[0].name, "one");
  EXPECT_EQ(listed[0].realSize, 100000u);
  EXPECT_LT(listed[0].storedSize, 100000u);
}

TEST(BigfileWriter, CommandLinePacksAFolderAndListsIt) {
  Folder folder;
  std::filesystem::create_directory(folder.path + "/in");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the tool reads it.
  std::ofstream(folder.path + "/in/config.txt") << "KEY = 1\n";
  std::ofstream(folder.path + "/in/text.txt") << std::string(300000, 'w');
  // Keys are hexadecimal with or without the 0x prefix: 11 is read back as 0x11. The word config
  // makes 0xC0 the configuration key.
  std::ofstream(folder.path + "/manifest") << "# entries\n0xC0 config.txt config\n11 text.txt chunked\n";
  const std::string tool = BFWRITER_PATH;
  const std::string pack = tool + " pack " + folder.path + "/in " + folder.path + "/manifest " + folder.path + "/o.bf";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  std::vector<bfw::ListedEntry> listed;
  uint32_t configKey = 0;
  ASSERT_TRUE(bfw::List(folder.path + "/o.bf", &listed, &configKey, nullptr));
  EXPECT_EQ(configKey, 0xC0u);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].key, 0x11u);
  EXPECT_EQ(listed[1].flags, 4u);
  const std::string list = tool + " list " + folder.path + "/o.bf > " + folder.path + "/listing";
  ASSERT_EQ(std::system(list.c_str()), 0);
  std::ifstream in(folder.path + "/listing");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("text.txt"), std::string::npos);
  // Two lines with the same key must make the tool exit with a nonzero status. Its error text is
  // discarded to keep the test output short.
  std::ofstream(folder.path + "/duplicate") << "11 config.txt\n11 text.txt\n";
  const std::string duplicate = tool + " pack " + folder.path + "/in " + folder.path + "/duplicate " + folder.path +
                                "/d.bf 2>/dev/null";
  EXPECT_NE(std::system(duplicate.c_str()), 0);
}

// Manifest references: each ref=KEY:KIND adds one reference to its entry;
// a reference without its kind, with key 0 or a bad number is refused.
TEST(BigfileWriter, ManifestReferences) {
  Folder folder;
  std::ofstream(folder.path + "/a.txt") << "a";
  std::ofstream(folder.path + "/good") << "21 a.txt ref=0x22:45 ref=23:0\n";
  bfw::Writer writer;
  std::string error;
  ASSERT_TRUE(bfw::AddManifest(writer, folder.path, folder.path + "/good", &error)) << error;
  ASSERT_TRUE(writer.Write(folder.path + "/r.bf", &error)) << error;
  std::vector<bfw::ListedEntry> listed;
  uint32_t configKey = 0;
  ASSERT_TRUE(bfw::List(folder.path + "/r.bf", &listed, &configKey, &error)) << error;
  ASSERT_EQ(listed.size(), 1u);
  // Two references of three words each take 24 bytes. A kind of 0, as in the second, is valid,
  // whereas a key of 0 is not.
  EXPECT_EQ(listed[0].refSize, 24u);
  // In order: no kind, key 0, a kind that is no number, a key that is no number, and a character
  // left over after the kind.
  for (const char* bad : {"ref=22", "ref=0:3", "ref=22:x", "ref=zz:1", "ref=22:1x"}) {
    SCOPED_TRACE(bad);
    std::ofstream(folder.path + "/bad") << "21 a.txt " << bad << "\n";
    bfw::Writer refused;
    EXPECT_FALSE(bfw::AddManifest(refused, folder.path, folder.path + "/bad", &error));
    EXPECT_NE(error.find(":1: bad reference"), std::string::npos) << error;
  }
}
