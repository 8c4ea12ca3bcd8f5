// The chunk reader over a list of chunks held by the test: reads that
// straddle chunks, short counts when the chunks run out, and the fast path.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tove/chunk/assert_hook.h"
#include "tove/chunk/chunk_reader.h"

namespace {

class ListReader : public ToveWisp::ChunkReader {
 public:
  explicit ListReader(std::vector<std::string> chunks) : m_Chunks(std::move(chunks)) {}
  void Refill() override {
    ++mu32_Refills;
    if (mu32_Next >= m_Chunks.size()) {
      mp_Cursor = nullptr;
      mu32_Remaining = 0;
      return;
    }
    std::string& chunk = m_Chunks[mu32_Next++];
    mp_Cursor = reinterpret_cast<u8*>(chunk.data());
    mu32_Remaining = static_cast<u32>(chunk.size());
  }
  u32 mu32_Refills = 0;

 private:
  std::vector<std::string> m_Chunks;
  u32 mu32_Next = 0;
};

std::vector<std::string> g_chunkAsserts;
u32 RecordChunkAssert(const char* expression, const char*, const char*, u32) {
  g_chunkAsserts.emplace_back(expression);
  return 0;
}

}  // namespace

TEST(ToveChunkReader, ReadsStraddleChunksAndCountShortWhenTheyRunOut) {
  ListReader reader({"abc", "defg", "h"});
  char out[16] = {};
  // Crosses from the first chunk into the second.
  EXPECT_EQ(reader.u32_ReadData(out, 5), 5u);
  EXPECT_EQ(std::string(out, 5), "abcde");
  u16 half = 0;
  EXPECT_EQ(reader.u32_ReadU16(&half), 2u);
  EXPECT_EQ(half, u16('f' | ('g' << 8)));
  // Only "h" is left: a short count, and the reader stays empty after.
  EXPECT_EQ(reader.u32_ReadData(out, 4), 1u);
  EXPECT_EQ(out[0], 'h');
  u32 word = 0;
  EXPECT_EQ(reader.u32_ReadU32(&word), 0u);
  EXPECT_EQ(reader.GetBytesLeft(), 0u);
}

TEST(ToveChunkReader, FastPathCopiesInPlaceAndRefillsWhenTheChunkEmpties) {
  ListReader reader({"wxyz", "12"});
  u8 byte = 0;
  EXPECT_EQ(reader.u32_ReadU8(&byte), 1u);  // first chunk fetched by the slow path
  const u32 refills = reader.mu32_Refills;
  EXPECT_EQ(reader.u32_Skip(2), 2u);
  EXPECT_EQ(reader.mu32_Refills, refills);  // still inside the chunk
  EXPECT_EQ(reader.u32_ReadU8(&byte), 1u);  // the chunk's last byte
  EXPECT_EQ(byte, 'z');
  EXPECT_EQ(reader.mu32_Refills, refills + 1);
  EXPECT_EQ(reader.GetBytesLeft(), 2u);
}

TEST(ToveChunkReader, CallerErrorsAreReportedAndMoveNothing) {
  const ToveWisp::AssertHandler previous = ToveWisp::pfn_SetAssertHandler(RecordChunkAssert, false);
  g_chunkAsserts.clear();
  ListReader reader({"ab"});
  EXPECT_EQ(reader.u32_ReadData(nullptr, 0), 0u);  // length 0 answers 0 without a report
  EXPECT_EQ(reader.u32_ReadBytes(nullptr, 0, ToveWisp::ChunkReader::NoCopy), 0u);
  char c = 0;
  EXPECT_EQ(reader.u32_ReadData(&c, 1), 1u);
  EXPECT_EQ(reader.u32_ReadBytes(nullptr, 1, ToveWisp::ChunkReader::MemoryCopy), 1u);
  EXPECT_EQ(g_chunkAsserts, (std::vector<std::string>{"Len > 0", "pUserData"}));
  ToveWisp::pfn_SetAssertHandler(previous == ToveWisp::u32_DefaultAssertHandler ? nullptr : previous, false);
}

TEST(ToveAssertHook, CustomHookIsKeptOnRequestAndDefaultStopsTheProcess) {
  const ToveWisp::AssertHandler previous = ToveWisp::pfn_SetAssertHandler(nullptr, false);
  EXPECT_EQ(ToveWisp::pfn_SetAssertHandler(RecordChunkAssert, true), ToveWisp::u32_DefaultAssertHandler);
  EXPECT_EQ(ToveWisp::pfn_SetAssertHandler(nullptr, true), RecordChunkAssert);  // kept
  EXPECT_EQ(ToveWisp::pfn_GetAssertHandler(), RecordChunkAssert);
  EXPECT_EQ(ToveWisp::pfn_SetAssertHandler(nullptr, false), RecordChunkAssert);
  char text[512];
  ToveWisp::FormatAssertText(text, sizeof(text), "x > 0", "bad", "str", 12);
  EXPECT_STREQ(text, "\n\nstr(12) : ASSERT FAILURE: x > 0(bad)\n");
  EXPECT_DEATH(ToveWisp::ReportAssert("x > 0", "", "str", 12), "ASSERT FAILURE: x > 0");
  ToveWisp::pfn_SetAssertHandler(previous == ToveWisp::u32_DefaultAssertHandler ? nullptr : previous, false);
}
