// The buffered stream and the memory logger: half flushes, owner-thread
// dropping, the error left alone, and a logger file read back by a decoder
// written here from the file layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/locks.h"
#include "wisp/core/error.h"
#include "wisp/log/memory_logger.h"
#include "wisp/log/stream.h"

namespace {

struct Capture {
  std::vector<std::pair<const u8*, u32>> writes;
  std::vector<u8> bytes;
  void Attach(Wisp::Stream& s) {
    s.m_WriteDelegate = [this](const Wisp::StreamWrite& w) {
      writes.emplace_back(w.p_Data, w.u32_Length);
      bytes.insert(bytes.end(), w.p_Data, w.p_Data + w.u32_Length);
    };
  }
};

TEST(WispStream, FlushesHalfAFullBufferAlternatingHalves) {
  u8 buffer[512];
  Wisp::Stream s(buffer, sizeof(buffer));
  Capture c;
  c.Attach(s);
  std::vector<u8> data(700);
  for (u32 i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7);
  ASSERT_TRUE(s.Write(data.data(), 100));
  EXPECT_TRUE(c.writes.empty());
  ASSERT_TRUE(s.Write(data.data() + 100, 600));
  ASSERT_EQ(c.writes.size(), 2u);
  EXPECT_EQ(c.writes[0].first, buffer);
  EXPECT_EQ(c.writes[1].first, buffer + 256);
  EXPECT_EQ(c.writes[0].second, 256u);
  EXPECT_EQ(c.writes[1].second, 256u);
  EXPECT_EQ(s.GetUsed(), 700u - 512u);
  s.FlushUsed();
  ASSERT_EQ(c.writes.size(), 3u);
  EXPECT_EQ(c.writes[2].first, buffer);
  EXPECT_EQ(c.bytes, data);
}

TEST(WispStream, ExactlyFullHalfFlushesAtOnce) {
  u8 buffer[16];
  Wisp::Stream s(buffer, sizeof(buffer));
  Capture c;
  c.Attach(s);
  ASSERT_TRUE(s.Write64(0x0102030405060708ull));
  EXPECT_EQ(c.writes.size(), 1u);
  EXPECT_EQ(s.GetCurrentHalf(), buffer + 8);
}

TEST(WispStream, PrimitivesLayOutTheirBytes) {
  u8 buffer[64];
  Wisp::Stream s(buffer, sizeof(buffer));
  Capture c;
  c.Attach(s);
  const f32 v[3] = {1.0f, 2.0f, 3.0f};
  s.Write8(0xAA);
  s.Write16(0x1234);
  s.WriteText("ab");
  s.WriteText("");
  s.WriteWideText(u"c");
  s.Fill(0x5A, 3);
  s.WriteVector2(v);
  s.FlushUsed();
  std::vector<u8> expect = {0xAA, 0x34, 0x12, 'a', 'b', 'c', 0, 0x5A, 0x5A, 0x5A};
  expect.resize(expect.size() + 8);
  std::memcpy(expect.data() + 10, v, 8);
  EXPECT_EQ(c.bytes, expect);
}

TEST(WispStream, PieceThatDoesNotFitSetsOverflow) {
  // Without a write delegate a reading stream has nothing after its halves:
  // a reader over a fixed buffer refuses to go past it.
  struct Fixed : Wisp::Stream {
    using Wisp::Stream::Stream;
    void FlushFull() override { mu32_Remaining = 0; }
  };
  u8 buffer[16];
  Fixed s(buffer, sizeof(buffer));
  const u8 data[12] = {};
  const Wisp::Stream::Piece pieces[] = {{4, data}, {12, data}};
  Wisp::SetError(Wisp::Error::Ok);
  EXPECT_FALSE(s.WritePieces(pieces, 2));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Overflow);
  u8 out[4];
  EXPECT_FALSE(s.Read(out, 4));
}

TEST(WispStream, OwnerThreadNeverLocks) {
  u8 buffer[64];
  Wisp::Stream s(buffer, sizeof(buffer));
  s.SetOwnerThread(static_cast<i32>(sys::u32_CurrentThreadId()));
  EXPECT_FALSE(s.Lock());
  EXPECT_FALSE(s.LockAndWritePair(1, 2));
  s.SetOwnerThread(-1);
  ASSERT_TRUE(s.LockAndWritePair(1, 2));
  s.Unlock();
  u32 words[2];
  std::memcpy(words, buffer, 8);
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[1], 1u);
}

// An independent reader of logger files, from the file layout alone.
struct Decoded {
  u8 tag;
  u16 flags;
  u32 thread = 0, context = 0, value = 0, size = 0, sequence = 0;
  u8 kind = 0;
  std::string name;
};

class Decoder {
 public:
  Decoder(const std::vector<u8>& b, bool compact, bool context, bool names)
      : b_(b), compact_(compact), context_(context), names_(names) {}
  bool Header(u32* a, u8* bb, u8* flags, u16* features) {
    if (b_.size() < 32 || std::memcmp(b_.data(), "MEMORYLOGGERFILE", 16) != 0 || b_[16] != 27) return false;
    *flags = b_[17];
    *bb = b_[18];
    std::memcpy(a, &b_[19], 4);
    std::memcpy(features, &b_[26], 2);
    for (u32 i = 28; i < 32; ++i)
      if (b_[i] != 0xFF) return false;
    p_ = 32;
    return true;
  }
  bool Next(Decoded* d) {
    if (p_ >= b_.size()) return false;
    *d = Decoded{};
    d->tag = b_[p_++];
    if (d->tag == 0xBB) return true;
    if (d->tag == 15) {
      d->sequence = W32();
      return true;
    }
    d->flags = static_cast<u16>(b_[p_] | b_[p_ + 1] << 8);
    p_ += 2;
    if (d->flags & 0x0001) d->thread = last_thread_ = Num();
    d->thread = last_thread_;
    if (d->flags & 0x0002) last_context_ = Num();
    d->context = last_context_;
    if (d->tag == 10) {
      d->value = W32();
    } else if (d->tag == 2) {
      d->name = Name();
    } else if (d->tag == 9) {
      d->value = W32();
      if (d->flags & 0x0004) last_size_ = Num();
      d->size = last_size_;
      if (d->flags & 0x0020) last_kind_ = b_[p_++];
      d->kind = last_kind_;
      if (names_ && (d->flags & 0x0040)) last_name_ = Name();
      if (names_ && (d->flags & 0x0080)) Name();
      d->name = last_name_;
    }
    return true;
  }
  size_t Position() const { return p_; }

 private:
  u32 W32() {
    u32 v;
    std::memcpy(&v, &b_[p_], 4);
    p_ += 4;
    return v;
  }
  u32 Num() {
    if (!compact_) return W32();
    u32 v = 0;
    for (u32 shift = 0;; shift += 7) {
      u8 byte = b_[p_++];
      v |= static_cast<u32>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return v;
    }
  }
  std::string Name() {
    u8 n = b_[p_++];
    std::string s(reinterpret_cast<const char*>(&b_[p_]), n);
    p_ += n;
    return s;
  }
  const std::vector<u8>& b_;
  bool compact_, context_, names_;
  size_t p_ = 0;
  u32 last_thread_ = 0, last_context_ = 0, last_size_ = 0;
  u8 last_kind_ = 0;
  std::string last_name_;
};

std::vector<Decoded> WriteSession(bool compact, std::vector<u8>* bytes) {
  Wisp::MemoryLoggerOptions o;
  o.b_Compact = compact;
  o.b_Context = true;
  o.b_Names = true;
  auto logger = std::make_unique<Wisp::MemoryLogger>(o);
  Capture c;
  c.Attach(*logger);
  std::string named;
  logger->m_NameNotification = [&](Wisp::Stream*, const char* name) { named = name; };
  logger->Start(0x11223344, 5, "memory.log");
  EXPECT_EQ(named, "memory.log");
  Wisp::MemoryBlockEvent e;
  e.u32_Sequence = 100;
  e.u32_Context = 300;
  e.u32_Value = 0xA000;
  e.u32_Size = 5000;
  e.u8_Kind = 3;
  e.p_Name = "Heap";
  e.p_FileName = "src\\game/alloc.cpp";
  logger->LogBlock(e);
  e.u32_Sequence = 101;  // follows on: no sequence record
  e.u32_Value = 0xB000;
  e.u32_Size = 8000;     // rounds to the same 8192
  logger->LogBlock(e);
  logger->LogFree(500, 301, 0xA000);
  std::thread([&] { logger->LogName(0, 301, "Other thread"); }).join();
  logger->LogEnd();
  logger->FlushUsed();
  *bytes = c.bytes;
  Decoder d(*bytes, compact, true, true);
  u32 a;
  u8 b, flags;
  u16 features;
  EXPECT_TRUE(d.Header(&a, &b, &flags, &features));
  EXPECT_EQ(a, 0x11223344u);
  EXPECT_EQ(b, 5u);
  EXPECT_EQ(flags, compact ? 0x0C : 0x08);
  EXPECT_EQ(features, 0x0403);
  std::vector<Decoded> out;
  Decoded r;
  while (d.Next(&r)) out.push_back(r);
  EXPECT_EQ(d.Position(), bytes->size());
  return out;
}

TEST(WispMemoryLogger, DecodesToTheRecordsWritten) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact);
    std::vector<u8> bytes;
    std::vector<Decoded> r = WriteSession(compact, &bytes);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].tag, 15);
    EXPECT_EQ(r[0].sequence, 100u);
    EXPECT_EQ(r[1].tag, 9);
    EXPECT_EQ(r[1].flags, 0x0001 | 0x0002 | 0x0004 | 0x0020 | 0x0040 | 0x0080);
    EXPECT_EQ(r[1].size, 8192u);
    EXPECT_EQ(r[1].context, 300u);
    EXPECT_EQ(r[1].name, "Heap");
    // Same thread, context, size, kind and names: only the value.
    EXPECT_EQ(r[2].tag, 9);
    EXPECT_EQ(r[2].flags, 0);
    EXPECT_EQ(r[2].value, 0xB000u);
    EXPECT_EQ(r[2].size, 8192u);
    EXPECT_EQ(r[3].tag, 15);
    EXPECT_EQ(r[3].sequence, 500u);
    EXPECT_EQ(r[4].tag, 10);
    EXPECT_EQ(r[4].flags, 0x0002);
    EXPECT_EQ(r[5].tag, 2);
    EXPECT_EQ(r[5].flags, 0x0001);
    EXPECT_NE(r[5].thread, r[4].thread);
    EXPECT_EQ(r[5].name, "Other thread");
    EXPECT_EQ(r[6].tag, 0xBB);
  }
}

TEST(WispMemoryLogger, OwnerThreadRecordsDroppedAndErrorKept) {
  Wisp::MemoryLoggerOptions o;
  auto logger = std::make_unique<Wisp::MemoryLogger>(o);
  Capture c;
  c.Attach(*logger);
  logger->Start(1, 2, "x");
  const u32 used = logger->GetUsed();
  Wisp::SetError(Wisp::Error::Overflow);
  logger->SetOwnerThread(static_cast<i32>(sys::u32_CurrentThreadId()));
  EXPECT_FALSE(logger->LogFree(0, 0, 1));
  EXPECT_EQ(logger->GetUsed(), used);
  logger->SetOwnerThread(-1);
  EXPECT_TRUE(logger->LogFree(0, 0, 1));
  EXPECT_GT(logger->GetUsed(), used);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Overflow);
  Wisp::SetError(Wisp::Error::Ok);
}

}  // namespace
