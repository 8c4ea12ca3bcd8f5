// Binary reading: the buffered file reader over the kit's in-memory files,
// the archive, and the native and byte-swapping serializers.
#include <cstring>

#include "draw_fixture.h"
#include "velum/factory.h"
#include "velum/serializer.h"

namespace velumtest {
namespace {

// Open() builds a chain in which the archive uses the name and the reader, and the serializer uses
// the archive. The fixture owns all four, and tests read through the returned serializer or
// straight from the reader.
class SerializerTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    name_ = std::make_unique<FileNameStd>();
    name_->SetFullName("data/s.vlb");
  }
  void TearDown() override {
    // Users go before what they use: serializer, archive, reader, name, and all of them before the
    // base fixture is torn down.
    serializer_.reset();
    archive_.reset();
    reader_.reset();
    name_.reset();
    DrawTest::TearDown();
  }
  // An open archive over the bytes; the serializer of the kind asked for.
  Serializer* Open(std::vector<unsigned char> bytes, bool swapping) {
    client().Files().Add("data/s.vlb", std::move(bytes));
    reader_.reset(client().Factory().CreateBufferedFileReader(2));
    archive_ = std::make_unique<ReadFileArchive>(name_.get(), reader_.get());
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(archive_->Open());
    serializer_.reset(swapping ? client().Factory().CreateInvertReadSerializer()
                               : client().Factory().CreateReadSerializer());
    serializer_->SetArchive(archive_.get());
    // Stays owned by the fixture, and the next Open() replaces it, so a test must not keep it
    // across calls.
    return serializer_.get();
  }

  std::unique_ptr<FileNameStd> name_;
  std::unique_ptr<FileReader> reader_;
  std::unique_ptr<ReadFileArchive> archive_;
  std::unique_ptr<Serializer> serializer_;
};

TEST_F(SerializerTest, SwappedValuesAreTheNativeBytesReversed) {
  const std::vector<unsigned char> bytes = {0x12, 0x34, 0x56, 0x78, 0x3F, 0x80, 0x00, 0x00, 0xAB, 0xCD, 0x01};
  UInt32 native32 = 0, swapped32 = 0;
  Float32 nativeF = 0, swappedF = 0;
  UInt16 native16 = 0, swapped16 = 0;
  bool nativeB = false, swappedB = false;
  Open(bytes, false)->Read(native32).Read(nativeF).Read(native16).Read(nativeB);
  Open(bytes, true)->Read(swapped32).Read(swappedF).Read(swapped16).Read(swappedB);
  UInt32 reversed32 = 0;
  const unsigned char r32[4] = {0x78, 0x56, 0x34, 0x12};
  // Copying the reversed bytes gives the expected value in the host's own byte order, without
  // relying on the serializer's swap.
  std::memcpy(&reversed32, r32, 4);
  EXPECT_EQ(swapped32, reversed32);
  Float32 reversedF = 0;
  const unsigned char rf[4] = {0x00, 0x00, 0x80, 0x3F};
  std::memcpy(&reversedF, rf, 4);
  EXPECT_EQ(swappedF, reversedF);
  EXPECT_EQ(swappedF, 1.0f) << "3F800000 is 1.0";
  // On a little-endian host AB CD reads natively as 0xCDAB and swapped as 0xABCD.
  EXPECT_EQ(swapped16, static_cast<UInt16>((native16 >> 8) | (native16 << 8)));
  EXPECT_TRUE(nativeB);
  EXPECT_TRUE(swappedB);
  // The 4 + 4 + 2 + 1 bytes read are the whole file; ending exactly at its end is no overflow.
  EXPECT_FALSE(serializer_->IsOverflow());
}

TEST_F(SerializerTest, SwappedCharactersAreSwappedOneByOne) {
  Serializer* s = Open({0x00, 0x41, 0x30, 0x42}, true);
  WChar chars[2] = {};
  s->ReadChars(chars, 2);
  EXPECT_EQ(chars[0], u'A');
  // Bytes 30 42 become 0x3042. Reversing all four bytes as one run would also exchange the two
  // characters.
  EXPECT_EQ(chars[1], 0x3042);
}

TEST_F(SerializerTest, ZeroLengthReadsTouchNothing) {
  Serializer* s = Open({7, 8}, false);
  unsigned char bytes[2] = {0xEE, 0xEE};
  WChar chars[1] = {0xEEEE};
  s->ReadBytes(bytes, 0).ReadChars(chars, 0);
  EXPECT_EQ(bytes[0], 0xEE);
  EXPECT_EQ(chars[0], 0xEEEE);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  UInt8 first = 0;
  s->Read(first);
  EXPECT_EQ(first, 7) << "the archive did not move";
}

TEST_F(SerializerTest, AReadPastTheEndGivesTheRestThenZerosAndFlagsIt) {
  Serializer* s = Open({1, 2, 3, 4, 5}, false);
  unsigned char bytes[4] = {};
  s->ReadBytes(bytes, 3);
  EXPECT_FALSE(s->IsOverflow());
  // Filled with 0xEE so that the zeros checked below must have been written by the read. Two bytes
  // are left of the five, and four are asked for.
  unsigned char rest[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  s->ReadBytes(rest, 4);
  EXPECT_TRUE(s->IsOverflow());
  EXPECT_EQ(rest[0], 4);
  EXPECT_EQ(rest[1], 5);
  EXPECT_EQ(rest[2], 0);
  EXPECT_EQ(rest[3], 0);
  EXPECT_TRUE(static_cast<FileReaderBuffered*>(reader_.get())->IsBuffered());
}

TEST_F(SerializerTest, AWholeFileReadBypassesTheBuffer) {
  Open({1, 2, 3}, false);
  unsigned char bytes[3] = {};
  // Asks the reader itself for all three bytes at once; the partial reads of the test above leave
  // it buffered instead.
  EXPECT_TRUE(reader_->Read(bytes, 3));
  EXPECT_EQ(bytes[2], 3);
  EXPECT_FALSE(static_cast<FileReaderBuffered*>(reader_.get())->IsBuffered());
}

TEST_F(SerializerTest, AnArchiveThatDidNotOpenReadsNothing) {
  client().Files().Add("data/s.vlb", {1});
  reader_.reset(client().Factory().CreateBufferedFileReader(2));
  auto missing = std::make_unique<FileNameStd>();
  missing->SetFullName("data/none.vlb");
  // Locals go in reverse order, so the serializer below is destroyed before this archive, and the
  // archive before its file name.
  ReadFileArchive archive(missing.get(), reader_.get());
  EXPECT_FALSE(archive.Open());
  EXPECT_FALSE(archive.IsOpen());
  std::unique_ptr<Serializer> s(client().Factory().CreateReadSerializer());
  s->SetArchive(&archive);
  // Starts nonzero to show that the failed read stores 0 and does not leave the variable alone.
  UInt32 value = 0xEEEEEEEE;
  s->Read(value);
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(s->IsOverflow());
  EXPECT_EQ(Reported("GetArchive()->IsOpen()"), 1u);
}

}  // namespace
}  // namespace velumtest
