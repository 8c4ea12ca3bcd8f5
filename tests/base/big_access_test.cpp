// Bigfile access layer: per-thread access slots and registration, dynamic
// accesses (synchronous and asynchronous) and the no-write flag.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/bigfile/big_config.h"
#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "big_test_support.h"

using namespace bigtest;

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(BigfileAccess, FourRegisteredThreadsReadDifferentEntriesAtOnce) {
  GlobalStateGuard guard;
  TempFolder folder;
  const std::string path = folder.File("data.bf");
  bfw::Writer writer;
  writer.AddConfig("config", 0xC0, "BIG_ShadowList = tga\n");
  std::vector<std::vector<uint8_t>> data;
  const bfw::Form forms[] = {bfw::Form::Plain, bfw::Form::Lzo, bfw::Form::Chunked, bfw::Form::Link};
  for (uint32_t i = 0; i < 16; ++i) {
    data.push_back(Compressible(20000 + 7919 * i, i));
    const bfw::Form form = forms[i % 4];
    writer.Add(form == bfw::Form::Link ? MakeLink("e", 0x100 + i, data[i], "tga", bfw::Form::Lzo)
                                       : MakeEntry("e", 0x100 + i, data[i], form));
  }
  WriteOrFail(writer, path);
  OpenBig big(path);
  ASSERT_TRUE(big.Opened());
  ASSERT_EQ(CFG_Load(big.get(), 0xC0), 1u);
  EXPECT_EQ(big->u32_GetThreadSlot(), 0u);  // the constructing thread reads through slot 0

  constexpr int kThreads = 4;
  std::barrier registered(kThreads + 1);
  std::barrier checked(kThreads + 1);
  std::atomic<int> failures{0};
  u32 slots[kThreads] = {};
  u32 shadowSlots[kThreads] = {};
  u32 released[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      slots[t] = big->RegisterThread();
      registered.arrive_and_wait();
      checked.arrive_and_wait();
      // Each thread reads its own four entries (one of each form) many times.
      for (int round = 0; round < 40; ++round) {
        for (uint32_t i = static_cast<uint32_t>(t) * 4; i < static_cast<uint32_t>(t) * 4 + 4; ++i) {
          const std::vector<uint8_t> got = big.Read(0x100 + i);
          if (got != data[i]) ++failures;
        }
      }
      shadowSlots[t] = big->p_GetShadow(0) ? big->p_GetShadow(0)->u32_GetThreadSlot() : 0;
      released[t] = big->UnregisterThread();
    });
  }
  registered.arrive_and_wait();
  // Slots 1 to 4 are taken: a fifth thread gets none, and unregistering a
  // thread that never registered changes nothing.
  u32 fifth = 0, unregistered = 99;
  std::thread([&] {
    fifth = big->RegisterThread();
    unregistered = big->UnregisterThread();
  }).join();
  checked.arrive_and_wait();
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(fifth, 0xFFFFFFFFu);
  EXPECT_EQ(unregistered, 0u);
  EXPECT_EQ(failures.load(), 0) << BIG_pz_GetLastError();
  std::vector<u32> sorted(slots, slots + kThreads);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<u32>{1, 2, 3, 4}));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(released[t], slots[t]);
    // The shadow bigfile opened after the threads registered: each still got
    // a slot of its own there, with the number it holds in the main bigfile.
    EXPECT_EQ(shadowSlots[t], slots[t]);
  }
  EXPECT_EQ(big.Read(0x103), data[3]);  // slot 0 still serves the creator
}

TEST(BigfileAccess, DynamicAccessesReadRawStoredBytes) {
  GlobalStateGuard guard;
  TempFolder folder;
  const std::string path = folder.File("data.bf");
  const std::vector<uint8_t> plain = Noise(10000, 1);
  const std::vector<uint8_t> packed = Compressible(30000, 2);
  const std::vector<uint8_t> chunked = Compressible(BIG_kChunkSize + 100, 3);
  const std::vector<uint8_t> linked = Noise(6000, 4);
  bfw::Writer writer;
  writer.AddConfig("config", 0xC0, "BIG_ShadowList = wav\n");
  writer.Add(MakeEntry("plain", 1, plain));
  writer.Add(MakeEntry("lzo", 2, packed, bfw::Form::Lzo));
  writer.Add(MakeEntry("chunked", 3, chunked, bfw::Form::Chunked));
  writer.Add(MakeLink("link", 4, linked, "wav"));
  WriteOrFail(writer, path);
  OpenBig big(path);
  ASSERT_TRUE(big.Opened());
  ASSERT_EQ(CFG_Load(big.get(), 0xC0), 1u);

  BIG_tt_DynAccess access;
  u8 bytes[256];

  // Plain: the bytes at entry position + 32 + offset.
  ASSERT_EQ(big->b_OpenDynAccess(&access, 1, 0), 1u);
  EXPECT_EQ(access.i32_ShadowIndex, -1);
  const i64_ position = big->i64_KeySearchPos(1);
  EXPECT_EQ(access.i64_DataPos.Get(), position.Get() + 32);
  EXPECT_EQ(access.u32_StoredSize, plain.size());
  ASSERT_EQ(big->b_ReadDynAccess(&access, bytes, 5000, 256), 1u);
  EXPECT_EQ(std::memcmp(bytes, plain.data() + 5000, 256), 0);
  big->SeekDynAccess(&access, 100);
  ASSERT_EQ(big->b_ReadDynAccessAsyncWait(&access, bytes, 200, 50, nullptr), 1u);
  EXPECT_EQ(std::memcmp(bytes, plain.data() + 200, 50), 0);

  // Compressed forms give their stored bytes; the flags say which.
  ASSERT_EQ(big->b_OpenDynAccess(&access, 2, 0), 1u);
  const std::vector<uint8_t> lzo = bfw::LzoCompress(packed.data(), packed.size());
  EXPECT_EQ(access.u32_StoredSize, lzo.size());
  EXPECT_EQ(access.u32_RealSize, packed.size());
  ASSERT_EQ(big->b_ReadDynAccess(&access, bytes, 0, 64), 1u);
  EXPECT_EQ(std::memcmp(bytes, lzo.data(), 64), 0);
  ASSERT_EQ(big->b_OpenDynAccess(&access, 3, 0), 1u);
  EXPECT_EQ(access.u32_Flags & BIG_kFlagChunked, BIG_kFlagChunked);
  u32 chunkCount = 0;
  ASSERT_EQ(big->b_ReadDynAccess(&access, &chunkCount, 0, 4), 1u);
  EXPECT_EQ(chunkCount, 2u);

  // A link: the data comes from the shadow bigfile, the sizes and flags from
  // the main entry's header.
  ASSERT_EQ(big->b_OpenDynAccess(&access, 4, 0), 1u);
  EXPECT_EQ(access.i32_ShadowIndex, 0);
  EXPECT_EQ(access.u32_Flags & BIG_kFlagLink, BIG_kFlagLink);
  EXPECT_EQ(access.u32_RealSize, linked.size());
  EXPECT_LT(access.u32_StoredSize, 1024u);  // the compressed link path
  ASSERT_EQ(big->b_ReadDynAccess(&access, bytes, 1000, 128), 1u);
  EXPECT_EQ(std::memcmp(bytes, linked.data() + 1000, 128), 0);

  big->CloseDynAccess(&access);
  EXPECT_EQ(access.i32_ShadowIndex, -1);
  EXPECT_EQ(access.u32_RealSize, 0u);
  EXPECT_EQ(big->b_OpenDynAccess(&access, 99, 0), 0u);  // absent key
}

TEST(BigfileAccess, AsynchronousReadsReportTheBytesReallyRead) {
  TempFolder folder;
  const std::vector<uint8_t> plain = Noise(1000, 1);
  bfw::Writer writer;
  writer.Add(MakeEntry("plain", 1, plain));
  WriteOrFail(writer, folder.File("a.bf"));
  OpenBig big(folder.File("a.bf"));
  ASSERT_TRUE(big.Opened());
  BIG_tt_DynAccess access;
  ASSERT_EQ(big->b_OpenDynAccess(&access, 1, 0), 1u);

  struct Completion {
    int calls = 0;
    u32 bytes = 0;
  } done;
  auto callback = [](u32 bytes, void* context) {
    auto* c = static_cast<Completion*>(context);
    ++c->calls;
    c->bytes = bytes;
  };
  u8 buffer[400];
  EXPECT_EQ(big->b_ReadDynAccessAsyncNoWait(&access, buffer, 10, 300, callback, &done), 1u);
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.bytes, 300u);
  EXPECT_EQ(std::memcmp(buffer, plain.data() + 10, 300), 0);

  // Reading past the end of the file: one completion with what arrived.
  const u64 fileSize = std::filesystem::file_size(folder.File("a.bf"));
  const u32 offset = static_cast<u32>(fileSize - static_cast<u64>(access.i64_DataPos.Get()) - 100);
  done = {};
  EXPECT_EQ(big->b_ReadDynAccessAsyncNoWait(&access, buffer, offset, 400, callback, &done), 0u);
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.bytes, 100u);

  // An access whose shadow bigfile is not open: one completion with nothing.
  access.i32_ShadowIndex = 7;
  done = {};
  EXPECT_EQ(big->b_ReadDynAccessAsyncNoWait(&access, buffer, 0, 10, callback, &done), 0u);
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.bytes, 0u);
}

TEST(BigfileAccess, NoWriteFlagWritesNothing) {
  TempFolder folder;
  bfw::Writer writer;
  writer.Add(MakeEntry("plain", 1, Noise(100, 1)));
  WriteOrFail(writer, folder.File("w.bf"));
  const std::vector<uint8_t> before = FileBytes(folder.File("w.bf"));
  const u8 junk[16] = {1, 2, 3};
  {
    OpenBig big(folder.File("w.bf"), 1);
    ASSERT_TRUE(big.Opened());
    big->i64_IOSeekBigFile(i64_{0, 0}, STD_kSeekBegin);
    EXPECT_EQ(big->b_IOWriteBigFile(junk, sizeof(junk)), 1u);
  }
  {
    OpenBig big(folder.File("w.bf"), 0);
    ASSERT_TRUE(big.Opened());
    big->i64_IOSeekBigFile(i64_{0, 0}, STD_kSeekBegin);
    EXPECT_EQ(big->b_IOWriteBigFile(junk, sizeof(junk)), 0u);  // the bigfile is opened read-only
  }
  EXPECT_EQ(FileBytes(folder.File("w.bf")), before);
}
