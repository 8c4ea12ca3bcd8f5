// The buffered stream and the memory logger: half flushes, owner-thread
// dropping, the error left alone, and a logger file read back by a decoder
// written here from the file layout.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_folder.h"
#include "container_test_support.h"
#include "platform/sys/locks.h"
#include "wisp/core/error.h"
#include "wisp/device/device_manager.h"
#include "wisp/device/disk_device.h"
#include "wisp/log/log_output_registry.h"
#include "wisp/log/memory_logger.h"
#include "wisp/log/stream.h"

namespace {

// Records what a stream hands to its write delegate. The bytes are copied inside the callback
// because the stream reuses its buffer halves; the saved pointers serve only for comparing
// addresses.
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

// The 512-byte buffer works as two halves of 256. After 100 bytes nothing is full; the next 600
// bring the total to 700, which fills one half at 256 and the other at 512. Two writes go out and
// 188 bytes wait in the first half again until FlushUsed sends them.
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
  // Eight bytes fill the half exactly. The flush comes with the write that fills it, not with the
  // next one, so the current half is already the second.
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
  // Narrow text goes out without a length or terminator, and empty text adds nothing. The one wide
  // character takes two bytes, low byte first.
  s.WriteText("ab");
  s.WriteText("");
  s.WriteWideText(u"c");
  s.Fill(0x5A, 3);
  s.WriteVector2(v);
  s.FlushUsed();
  std::vector<u8> expect = {0xAA, 0x34, 0x12, 'a', 'b', 'c', 0, 0x5A, 0x5A, 0x5A};
  // Only two of the three floats are expected, 8 bytes after the ten literal ones. The 18 bytes
  // stay under the 32-byte half, so all of them leave with FlushUsed.
  expect.resize(expect.size() + 8);
  std::memcpy(expect.data() + 10, v, 8);
  EXPECT_EQ(c.bytes, expect);
}

TEST(WispStream, PieceThatDoesNotFitSetsOverflow) {
  // Without a write delegate a reading stream has nothing after its halves:
  // a reader over a fixed buffer refuses to go past it.
  struct Fixed : Wisp::Stream {
    using Wisp::Stream::Stream;
    // Setting the room to zero instead of switching halves makes the end of the first half the end
    // of the stream.
    void FlushFull() override { mu32_Remaining = 0; }
  };
  u8 buffer[16];
  Fixed s(buffer, sizeof(buffer));
  const u8 data[12] = {};
  // With halves of 8 bytes the first piece leaves room for 4, so the 12-byte piece cannot be
  // finished. Together the pieces match the whole buffer, but the second half is never opened.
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
  // While the current thread is the owner, both calls return false, which tells the caller that it
  // holds no lock and has nothing to release. The value -1 below removes the owner.
  s.SetOwnerThread(static_cast<i32>(sys::u32_CurrentThreadId()));
  EXPECT_FALSE(s.Lock());
  EXPECT_FALSE(s.LockAndWritePair(1, 2));
  s.SetOwnerThread(-1);
  // On success the lock stays held after the pair is written, so the caller has to release it.
  ASSERT_TRUE(s.LockAndWritePair(1, 2));
  s.Unlock();
  u32 words[2];
  // Eight bytes do not fill a 32-byte half, so they can still be read straight from the buffer;
  // the second argument lies first.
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
  std::string second;  // the second name kind, or a file name
  u32 word = 0, word2 = 0, more[2] = {};
  u16 extraA = 0, extraB = 0, stackId = 0;
  std::vector<u32> stack;
  std::string extra;
};

// What the logger was told to write besides the framing.
struct Layout {
  // The decoder does not work these out from the header, so they must match the logger's options
  // exactly. A wrong one shifts every field that follows.
  bool compact = false, context = false, names = false, extras = false, word = false, word2 = false, block = false;
  u32 stackDepth = 0;
};

// Walks the bytes record by record. Many fields are written only when a flag bit says that they
// changed, and the last_ members carry the previous value into records that omit them. Records
// therefore have to be read in order from the start: Header first, then Next until it returns
// false.
class Decoder {
 public:
  Decoder(const std::vector<u8>& b, bool compact, bool context, bool names) : b_(b) {
    l_.compact = compact;
    l_.context = context;
    l_.names = names;
  }
  Decoder(const std::vector<u8>& b, const Layout& layout) : b_(b), l_(layout) {}
  // The header takes 32 bytes: 16 of text, the value 27, flags at 17, bb at 18, a at 19 to 22,
  // features at 26 and 27, then four bytes of 0xFF. Bytes 23 to 25 are not checked. The position
  // moves to the first record only when everything matches.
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
    // The end tag and the sequence tag have no flag word, thread or context, so they must be
    // handled before the common fields are read.
    if (d->tag == 0xBB) return true;
    if (d->tag == 15) {
      d->sequence = W32();
      return true;
    }
    d->flags = static_cast<u16>(b_[p_] | b_[p_ + 1] << 8);
    p_ += 2;
    // A set bit means that a new value follows; a clear one means that the previous value still
    // holds.
    if (d->flags & 0x0001) last_thread_ = Num();
    d->thread = last_thread_;
    if (d->flags & 0x0002) last_context_ = Num();
    d->context = last_context_;
    switch (d->tag) {
      case 1:
        d->kind = b_[p_++];
        d->name = Name();
        // The first name is present in every record with this tag, but the second only when its
        // flag is set, so it stays empty in a repeat.
        if (l_.names && (d->flags & 0x1000)) d->second = Name();
        if (l_.word) d->word = W32();
        if (l_.word2) d->word2 = W32();
        break;
      case 2: d->name = Name(); break;
      case 10: d->value = W32(); break;
      case 11:
        d->value = W32();
        SizeExtrasKind(d);
        Stack(d);
        Extra(d);
        d->more[0] = W32();
        break;
      case 12:
      case 13:
        d->value = W32();
        Kind(d);
        Stack(d);
        break;
      case 14:
        d->value = W32();
        d->more[0] = W32();
        d->name = Name();
        break;
      case 16:
        d->value = W32();
        d->more[0] = W32();
        d->more[1] = W32();
        Kind(d);
        Stack(d);
        break;
      case 32:
        if (d->flags & 0x2000) d->name = Name();
        break;
      case 33: break;
      default:  // the block family: tags 2 + code
        d->value = W32();
        SizeExtrasKind(d);
        if (l_.word && (d->flags & 0x0800)) last_word_ = Num();
        d->word = last_word_;
        if (l_.names && (d->flags & 0x0040)) last_name_ = Name();
        if (l_.names && (d->flags & 0x0080)) last_file_ = Name();
        d->name = last_name_;
        d->second = last_file_;
        Stack(d);
        Extra(d);
        break;
    }
    return true;
  }
  size_t Position() const { return p_; }

 private:
  // Marks, triples, ranges and blocks share one remembered kind. Tag 1 reads its own kind byte and
  // leaves this one alone.
  void Kind(Decoded* d) {
    if (d->flags & 0x0020) last_kind_ = b_[p_++];
    d->kind = last_kind_;
  }
  void SizeExtrasKind(Decoded* d) {
    if (d->flags & 0x0004) last_size_ = Num();
    d->size = last_size_;
    if (l_.extras && (d->flags & 0x0008)) last_a_ = W16();
    if (l_.extras && (d->flags & 0x0010)) last_b_ = W16();
    d->extraA = last_a_;
    d->extraB = last_b_;
    Kind(d);
  }
  // A stack is stored as its difference from the previous one: a count of leading frames to keep,
  // then new frames up to a zero word. With {0x1000, 0x2000, 0x3000, 0x4000} remembered, a count
  // of 2 followed by 0x9000 and 0 gives {0x1000, 0x2000, 0x9000}. The count may not exceed the
  // remembered frames, and zero cannot be a frame.
  void Stack(Decoded* d) {
    if (l_.stackDepth == 0) return;
    const u8 shared = b_[p_++];
    std::vector<u32> frames(last_stack_.begin(), last_stack_.begin() + shared);
    for (u32 f = W32(); f != 0; f = W32()) frames.push_back(f);
    d->stack = last_stack_ = frames;
    if (d->flags & 0x0400) last_id_ = W16();
    d->stackId = last_id_;
  }
  // With the option on, the length byte is there even for a record without extra bytes, which then
  // holds just a zero.
  void Extra(Decoded* d) {
    if (!l_.block) return;
    const u8 n = b_[p_++];
    d->extra.assign(reinterpret_cast<const char*>(&b_[p_]), n);
    p_ += n;
  }
  u16 W16() {
    u16 v;
    std::memcpy(&v, &b_[p_], 2);
    p_ += 2;
    return v;
  }
  u32 W32() {
    u32 v;
    std::memcpy(&v, &b_[p_], 4);
    p_ += 4;
    return v;
  }
  // Compact numbers take seven bits per byte, lowest first, with the high bit set on all bytes but
  // the last. 300 is stored as 0xAC 0x02, which reads as 44 + (2 << 7). Without the option a
  // number is four plain bytes.
  u32 Num() {
    if (!l_.compact) return W32();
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
  // Held by reference, so the vector must outlive the decoder.
  const std::vector<u8>& b_;
  Layout l_;
  size_t p_ = 0;
  u32 last_thread_ = 0, last_context_ = 0, last_size_ = 0, last_word_ = 0;
  u16 last_a_ = 0, last_b_ = 0, last_id_ = 0;
  u8 last_kind_ = 0;
  std::string last_name_, last_file_;
  std::vector<u32> last_stack_;
};

// Writes one fixed session in the chosen number form, decodes it and returns the records, with the
// raw bytes passed back through the pointer. The header is checked here, so callers compare
// records only.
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
  e.u32_Size = 8000;  // rounds to the same 8192
  logger->LogBlock(e);
  // Sequence 500 does not follow 101, so a sequence record goes out before the free.
  logger->LogFree(500, 301, 0xA000);
  // A second thread forces a new thread id into the stream, and the join before LogEnd keeps the
  // record order fixed. Sequence 0 adds no sequence record.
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
  // Next stops at or beyond the end, so equality shows that the last record ended exactly on the
  // last byte.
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
    // Context 301 was already written with the free, so it is omitted although another thread logs
    // it: the remembered values belong to the stream, not to each thread.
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
  // An error is planted beforehand; neither the dropped record nor the accepted one may change it.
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

TEST(WispMemoryLogger, DecodesEveryRecordKind) {
  // The layout repeats by hand the options set below. Both must change together, or the decoder
  // loses its place in the records.
  Layout l;
  l.compact = true;
  l.names = l.extras = l.word = l.word2 = l.block = true;
  l.stackDepth = 4;
  Wisp::MemoryLoggerOptions o;
  o.b_Compact = true;
  o.b_Names = o.b_Extras = o.b_ExtraWord = o.b_SecondWord = o.b_ExtraBlock = true;
  o.u8_StackDepth = 4;
  auto logger = std::make_unique<Wisp::MemoryLogger>(o);
  Capture c;
  c.Attach(*logger);
  logger->Start(7, 1, "log");
  Wisp::MemoryAllocationEvent a;
  a.u8_Kind = 4;
  a.p_Name = "Pool";
  a.p_SecondName = "Second";
  a.u32_Word = 70;
  a.u32_SecondWord = 80;
  logger->LogAllocation(a);
  logger->LogAllocation(a);  // same second name: not written again
  const u32 stack[] = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000};
  Wisp::MemoryBlockEvent e;
  e.u32_Value = 0xAA;
  e.u32_Size = 1;
  e.u16_ExtraA = 1;
  e.u16_ExtraB = 2;
  e.u8_Kind = 6;
  e.u32_Word = 0x1234;
  e.p_Name = "Block";
  e.p_FileName = "dir/file.cpp";
  e.p_Stack = stack;
  e.u32_Frames = 5;  // cut to the depth of 4
  e.u16_StackId = 9;
  e.p_Extra = "xyz";
  e.u32_ExtraLength = 3;
  logger->LogCoded(5, e);  // tag 7
  const u32 stack2[] = {0x1000, 0x2000, 0x9000};
  e.p_Stack = stack2;
  e.u32_Frames = 3;
  // The length still says 3, but a null pointer yields an empty block.
  e.p_Extra = nullptr;
  e.au32_More[0] = 0xC105ED;
  logger->LogRange(e);
  // The changed kind is written with the first mark only; the second mark has nothing new and
  // carries no flags.
  e.u8_Kind = 2;
  logger->LogMark(false, e);
  logger->LogMark(true, e);
  logger->LogPair(0, 0, 5, 6, "pair");
  e.au32_More[1] = 0xBEEF;
  logger->LogTriple(e);
  const std::string longName(40, 'n');
  // The cache compares more than the 32 characters it writes, so this name counts as new.
  // Comparing only the cut text would leave r[10] without its flag.
  const std::string otherTail = std::string(32, 'n') + "other";
  logger->LogCachedName(0, 0, longName.c_str());
  logger->LogCachedName(0, 0, longName.c_str());
  logger->LogCachedName(0, 0, otherTail.c_str());  // same first 32 characters
  logger->LogPlain(0, 0);
  logger->LogEnd();
  logger->FlushUsed();
  Decoder d(c.bytes, l);
  u32 first;
  u8 second, flags;
  u16 features;
  ASSERT_TRUE(d.Header(&first, &second, &flags, &features));
  EXPECT_EQ(flags, 0x08 | 0x02 | 0x04);
  EXPECT_EQ(features, 0x0001 | 0x000C | 0x0100 | 0x0200 | 0x0400 | 0x0800 | 0x1000);
  std::vector<Decoded> r;
  Decoded one;
  while (d.Next(&one)) r.push_back(one);
  EXPECT_EQ(d.Position(), c.bytes.size());
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(r[0].tag, 1);
  EXPECT_EQ(r[0].flags, 0x0001 | 0x1000);
  EXPECT_EQ(r[0].kind, 4);
  EXPECT_EQ(r[0].name, "Pool");
  EXPECT_EQ(r[0].second, "Second");
  EXPECT_EQ(r[0].word, 70u);
  EXPECT_EQ(r[0].word2, 80u);
  EXPECT_EQ(r[1].flags, 0);
  EXPECT_EQ(r[1].name, "Pool");
  EXPECT_EQ(r[2].tag, 7);
  EXPECT_EQ(r[2].flags, 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x0400 | 0x0800);
  EXPECT_EQ(r[2].size, 4096u);
  EXPECT_EQ(r[2].extraA, 1);
  EXPECT_EQ(r[2].extraB, 2);
  EXPECT_EQ(r[2].word, 0x1234u);
  EXPECT_EQ(r[2].second, "file.cpp");
  EXPECT_EQ(r[2].stack, (std::vector<u32>{0x1000, 0x2000, 0x3000, 0x4000}));
  EXPECT_EQ(r[2].stackId, 9);
  EXPECT_EQ(r[2].extra, "xyz");
  EXPECT_EQ(r[3].tag, 11);
  EXPECT_EQ(r[3].flags, 0);  // size, extras, kind and stack id unchanged
  EXPECT_EQ(r[3].stack, (std::vector<u32>{0x1000, 0x2000, 0x9000}));
  EXPECT_EQ(r[3].extra, "");
  EXPECT_EQ(r[3].more[0], 0xC105EDu);
  EXPECT_EQ(r[4].tag, 12);
  EXPECT_EQ(r[4].flags, 0x0020);
  EXPECT_EQ(r[4].kind, 2);
  EXPECT_EQ(r[5].tag, 13);
  EXPECT_EQ(r[5].flags, 0);
  EXPECT_EQ(r[6].tag, 14);
  EXPECT_EQ(r[6].value, 5u);
  EXPECT_EQ(r[6].more[0], 6u);
  EXPECT_EQ(r[6].name, "pair");
  EXPECT_EQ(r[7].tag, 16);
  EXPECT_EQ(r[7].more[0], 0xC105EDu);
  EXPECT_EQ(r[7].more[1], 0xBEEFu);
  EXPECT_EQ(r[8].tag, 32);
  EXPECT_EQ(r[8].flags, 0x2000);
  EXPECT_EQ(r[8].name, std::string(32, 'n'));
  EXPECT_EQ(r[9].flags, 0);        // the cached name again
  EXPECT_EQ(r[10].flags, 0x2000);  // differs after the written part
  EXPECT_EQ(r[11].tag, 33);
  EXPECT_EQ(r[12].tag, 0xBB);
}

class WispMemoryLoggerFile : public wisp_test::DefaultHeapTest {
 protected:
  // Members are destroyed in reverse order, so the device goes before the manager and the folder
  // goes last.
  zemtest::TempFolder m_Folder{"zem-wisp-memlog"};
  Wisp::DeviceManager m_Manager;
  Wisp::DiskDevice m_Disk;
};

TEST_F(WispMemoryLoggerFile, JoinsTheRegistryAndWritesItsExpandedFile) {
  Wisp::LogOutputRegistry registry;
  std::vector<Wisp::Stream*> added, removed;
  registry.m_Added = [&](Wisp::Stream* s) { added.push_back(s); };
  registry.m_Removed = [&](Wisp::Stream* s) { removed.push_back(s); };
  Wisp::MemoryLoggerOptions o;
  auto logger = std::make_unique<Wisp::MemoryLogger>(o);
  EXPECT_TRUE(logger->IsRegistered());
  EXPECT_EQ(registry.GetOutputCount(), 1u);
  {
    auto other = std::make_unique<Wisp::MemoryLogger>(o);
    EXPECT_EQ(registry.GetOutputCount(), 2u);
  }
  EXPECT_EQ(registry.GetOutputCount(), 1u);  // destroyed: left the list
  ASSERT_EQ(added.size(), 2u);
  ASSERT_EQ(removed.size(), 1u);
  // The removed logger no longer exists here, so only the addresses are compared.
  EXPECT_EQ(removed[0], added[1]);

  const std::string pattern = "disk:" + m_Folder.File("mem_$N.log");
  logger->Start(3, 4, pattern.c_str());
  const std::string name = logger->GetFileName();
  EXPECT_EQ(name.find('$'), std::string::npos);
  // A search from the end limited to position 0 acts as a starts-with test.
  EXPECT_EQ(name.rfind("disk:" + m_Folder.File("mem_"), 0), 0u);
  ASSERT_TRUE(logger->HasFile());
  logger->LogFree(0, 0, 0x1234);
  logger->LogEnd();
  registry.DetachAll();  // closes the writer: flushed and the file closed
  EXPECT_EQ(registry.GetOutputCount(), 0u);
  EXPECT_FALSE(logger->IsRegistered());
  EXPECT_FALSE(logger->HasFile());
  EXPECT_EQ(removed.size(), 2u);
  // Dropping the five characters of "disk:" leaves a path that the standard library can open.
  std::ifstream in(name.substr(5), std::ios::binary);
  const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), {});
  Decoder d(bytes, false, false, false);
  u32 a;
  u8 b, flags;
  u16 features;
  ASSERT_TRUE(d.Header(&a, &b, &flags, &features));
  EXPECT_EQ(a, 3u);
  Decoded r;
  ASSERT_TRUE(d.Next(&r));
  EXPECT_EQ(r.tag, 10);
  EXPECT_EQ(r.value, 0x1234u);
  ASSERT_TRUE(d.Next(&r));
  EXPECT_EQ(r.tag, 0xBB);
  EXPECT_EQ(d.Position(), bytes.size());
}

}  // namespace
