// Load streams: the window over the stream entry, the chunk reader and skips.
//
// The window holds the stream's output bytes [delivered - (valid - window),
// delivered) at [window, valid); the readers consume from the cursor. For
// chunked streams every refill expands one whole chunk right after the bytes
// kept, and a skip over the window's end remembers how many bytes of the next
// chunk to drop (whole chunks are passed over without expanding them). So
// the bytes consumed so far are delivered + drop - (valid - cursor).
//
// Reads may go up to the limit: the end of the record being resolved, else
// the end of the stream. The inline readers take bytes up to pt_End =
// min(valid, the limit's place in the window) without any other test.

#include "base/loader/loa_stream.h"

#include "base/bigfile/big_file.h"
#include "base/memory/memory_arena.h"
#include "base/text/std_memory.h"

u32 LOA_gu32_StreamVariant = 0;
u32 LOA_gu32_StreamBufferSize = 0x400000;

namespace {

constexpr u32 kChunk = BIG_kChunkSize;
constexpr u32 kMinWindow = 4096;
// The largest stored size of a chunk of kChunk bytes that LZO1X can produce.
constexpr u32 kMaxStoredChunk = kChunk + kChunk / 16 + 64 + 3;

struct Stream {
  LOA_tt_StreamWindow t_Window;  // cursor and the readers' end
  LOA_tt_ReadState* pt_Owner;    // reader state of the thread that opened it
  BIG* p_Big;
  u32 h_Key;
  u32 u32_Variant;  // 0: closed
  BIG_tt_DynAccess t_Access;
  u32 b_AccessOpen;
  u32 b_Chunked;
  u32 u32_InputSize;
  u32 u32_OutputSize;
  u8* pu8_Window;
  u32 u32_WindowSize;
  u8* pu8_Valid;
  u32 u32_Delivered;
  u32 u32_Drop;
  u32 u32_Limit;
  // Chunked streams.
  u8* pu8_Input;
  u32 u32_InputCapacity;
  u32 u32_InHead;  // first held byte in the input buffer
  u32 u32_InHeld;  // bytes held there
  u32 u32_InputPos;  // input offset of the first byte not yet read
  u32* pu32_ChunkSizes;
  u32 u32_ChunkCount;
  u32 u32_ChunkIndex;
};

Stream g_Stream;

Stream* p_Mine() {
  return g_Stream.u32_Variant && g_Stream.pt_Owner == &LOA_gt_ReadState ? &g_Stream : nullptr;
}

u32 u32_Consumed(const Stream& s) {
  return s.u32_Delivered + s.u32_Drop - static_cast<u32>(s.pu8_Valid - s.t_Window.pu8_Cursor);
}

// The readers' end: the valid bytes, cut at the limit.
void UpdateEnd(Stream& s) {
  const u32 consumed = u32_Consumed(s);
  const u32 allowed = consumed < s.u32_Limit ? s.u32_Limit - consumed : 0;
  const u32 inWindow = static_cast<u32>(s.pu8_Valid - s.t_Window.pu8_Cursor);
  s.t_Window.pu8_End = s.t_Window.pu8_Cursor + (allowed < inWindow ? allowed : inWindow);
}

u32 b_Fail() {
  LOA_SetReadFailed();
  return 0;
}

u32 u32_ChunkOutput(const Stream& s, u32 index) {
  const u32 start = index * kChunk;
  return s.u32_OutputSize - start < kChunk ? s.u32_OutputSize - start : kChunk;
}

// The stored bytes of chunk `index`, whose input starts right after the held
// bytes' predecessors (inputPos - held). A raw chunk (stored size 0) takes
// min(kChunk, input left) bytes.
u32 u32_ChunkStored(const Stream& s, u32 index, u32* raw) {
  const u32 start = s.u32_InputPos - s.u32_InHeld;
  const u32 left = s.u32_InputSize - start;
  const u32 size = s.pu32_ChunkSizes[index];
  *raw = size == 0;
  if (size) return size;
  return left < kChunk ? left : kChunk;
}

// Marks the stream as ending where its valid bytes end (after a read error or
// corrupt data): later reads fail instead of seeing bytes that carry no data.
u32 b_Broken(Stream& s, const char* what) {
  BIG_u32_Fail("load stream of %08x: %s after %u bytes", s.h_Key, what, s.u32_Delivered);
  s.u32_OutputSize = s.u32_Delivered;
  s.u32_Drop = 0;
  s.u32_ChunkIndex = s.u32_ChunkCount;
  if (s.u32_Limit > s.u32_OutputSize) s.u32_Limit = s.u32_OutputSize;
  return 0;
}

u32 b_ReadInput(Stream& s, void* into, u32 offset, u32 n) {
  return n == 0 || s.p_Big->b_ReadDynAccess(&s.t_Access, into, offset, n);
}

// Passes over the stored bytes of the next chunk without expanding it.
u32 b_SkipChunkInput(Stream& s) {
  u32 raw;
  const u32 stored = u32_ChunkStored(s, s.u32_ChunkIndex, &raw);
  if (stored > s.u32_InputSize - (s.u32_InputPos - s.u32_InHeld)) return b_Broken(s, "a chunk runs past the stream");
  if (s.u32_InHeld >= stored) {
    s.u32_InHead += stored;
    s.u32_InHeld -= stored;
  } else {
    s.u32_InputPos += stored - s.u32_InHeld;
    s.u32_InHead = s.u32_InHeld = 0;
  }
  return 1;
}

// Expands the next chunk at the end of the valid bytes.
u32 b_ExpandChunk(Stream& s) {
  const u32 index = s.u32_ChunkIndex;
  const u32 out = u32_ChunkOutput(s, index);
  if (static_cast<u32>(s.pu8_Window + s.u32_WindowSize - s.pu8_Valid) < out)
    return b_Broken(s, "the window cannot take a chunk");
  u32 raw;
  const u32 stored = u32_ChunkStored(s, index, &raw);
  if (stored > s.u32_InputCapacity || stored > s.u32_InputSize - (s.u32_InputPos - s.u32_InHeld))
    return b_Broken(s, "a chunk runs past the stream");
  if (s.u32_InHeld < stored) {
    // Keep the held bytes and fill the input buffer behind them.
    STD_memmove(s.pu8_Input, s.pu8_Input + s.u32_InHead, s.u32_InHeld);
    s.u32_InHead = 0;
    const u32 room = s.u32_InputCapacity - s.u32_InHeld;
    const u32 left = s.u32_InputSize - s.u32_InputPos;
    const u32 n = room < left ? room : left;
    if (!b_ReadInput(s, s.pu8_Input + s.u32_InHeld, s.u32_InputPos, n)) return b_Broken(s, "a read failed");
    s.u32_InputPos += n;
    s.u32_InHeld += n;
  }
  const u8* in = s.pu8_Input + s.u32_InHead;
  if (raw) {
    if (stored != out) return b_Broken(s, "a raw chunk does not fill its output");
    STD_memcpy(s.pu8_Valid, in, out);
  } else if (!BIG_b_UncompressLzo(in, stored, s.pu8_Valid, out)) {
    return b_Broken(s, "a chunk is corrupt");
  }
  s.u32_InHead += stored;
  s.u32_InHeld -= stored;
  ++s.u32_ChunkIndex;
  s.pu8_Valid += out;
  s.u32_Delivered += out;
  if (s.u32_Drop) {
    // The first bytes of this chunk were skipped (the window was empty).
    s.t_Window.pu8_Cursor += s.u32_Drop;
    s.u32_Drop = 0;
  }
  return 1;
}

// Appends the next bytes of the stream at the end of the valid bytes.
u32 b_Refill(Stream& s) {
  if (s.b_Chunked) {
    if (s.u32_ChunkIndex >= s.u32_ChunkCount) return 0;
    return b_ExpandChunk(s);
  }
  const u32 room = static_cast<u32>(s.pu8_Window + s.u32_WindowSize - s.pu8_Valid);
  const u32 left = s.u32_OutputSize - s.u32_Delivered;
  const u32 n = room < left ? room : left;
  if (n == 0) return 0;
  if (!b_ReadInput(s, s.pu8_Valid, s.u32_Delivered, n)) return b_Broken(s, "a read failed");
  s.pu8_Valid += n;
  s.u32_Delivered += n;
  return 1;
}

u32 b_Ensure(Stream& s, u32 n) {
  const u32 consumed = u32_Consumed(s);
  if (static_cast<u64>(consumed) + n > s.u32_Limit) return b_Fail();
  if (static_cast<u32>(s.pu8_Valid - s.t_Window.pu8_Cursor) < n) {
    // A chunk must fit behind the kept bytes.
    const u32 room = s.b_Chunked ? s.u32_WindowSize - kChunk : s.u32_WindowSize;
    if (n > room) return b_Fail();
    const u32 keep = static_cast<u32>(s.pu8_Valid - s.t_Window.pu8_Cursor);
    STD_memmove(s.pu8_Window, s.t_Window.pu8_Cursor, keep);
    s.t_Window.pu8_Cursor = s.pu8_Window;
    s.pu8_Valid = s.pu8_Window + keep;
    while (static_cast<u32>(s.pu8_Valid - s.t_Window.pu8_Cursor) < n) {
      if (!b_Refill(s)) {
        UpdateEnd(s);
        return b_Fail();
      }
    }
  }
  UpdateEnd(s);
  return 1;
}

void Skip(Stream& s, u32 n) {
  if (n == 0) return;
  const u32 consumed = u32_Consumed(s);
  if (static_cast<u64>(consumed) + n > s.u32_Limit) {
    LOA_SetReadFailed();
    if (static_cast<u64>(consumed) + n > s.u32_OutputSize) {
      // Past the end of the stream: it is exhausted.
      s.u32_Delivered = s.u32_OutputSize;
      s.u32_Drop = 0;
      s.u32_ChunkIndex = s.u32_ChunkCount;
      s.t_Window.pu8_Cursor = s.pu8_Valid = s.pu8_Window;
    }
    UpdateEnd(s);
    return;
  }
  const u32 left = static_cast<u32>(s.pu8_Valid - s.t_Window.pu8_Cursor);
  if (n <= left) {
    s.t_Window.pu8_Cursor += n;
    UpdateEnd(s);
    return;
  }
  const u32 need = n - left;
  s.t_Window.pu8_Cursor = s.pu8_Valid = s.pu8_Window;
  if (!s.b_Chunked) {
    s.u32_Delivered += need;
  } else {
    s.u32_Drop += need;
    while (s.u32_ChunkIndex < s.u32_ChunkCount && s.u32_Drop >= u32_ChunkOutput(s, s.u32_ChunkIndex)) {
      if (!b_SkipChunkInput(s)) break;
      const u32 out = u32_ChunkOutput(s, s.u32_ChunkIndex);
      s.u32_Drop -= out;
      s.u32_Delivered += out;
      ++s.u32_ChunkIndex;
    }
  }
  UpdateEnd(s);
}

void Release(Stream& s) {
  if (s.b_AccessOpen && s.p_Big) s.p_Big->CloseDynAccess(&s.t_Access);
  if (MEM_gpo_Main) {
    MEM_gpo_Main->Free(s.pu8_Window);
    if (s.pu8_Input) MEM_gpo_Main->FreeAlign(s.pu8_Input);
    MEM_gpo_Main->Free(s.pu32_ChunkSizes);
  }
  if (s.pt_Owner && s.pt_Owner->u8_Source == LOA_kSourceStream) {
    s.pt_Owner->u8_Source = LOA_kSourceCursor;
    s.pt_Owner->pt_Stream = nullptr;
    s.pt_Owner->u8_AbsentModes = 0;
  }
  STD_memclear(&s, sizeof(s));
}

// Reads the chunk table. 1, or 0 when it does not fit the stream.
u32 b_PrimeChunks(Stream& s) {
  u32 count;
  if (s.u32_InputSize < 4 || !b_ReadInput(s, &count, 0, 4)) return 0;
  const u64 expected = (static_cast<u64>(s.u32_OutputSize) + kChunk - 1) / kChunk;
  if (count != expected || 4 + 4 * static_cast<u64>(count) > s.u32_InputSize)
    return BIG_u32_Fail("load stream of %08x: a chunk count of %u does not fit %u stored and %u real bytes", s.h_Key,
                        count, s.u32_InputSize, s.u32_OutputSize);
  if (count) {
    s.pu32_ChunkSizes = static_cast<u32*>(MEM_gpo_Main->p_Alloc(4 * count));
    if (!s.pu32_ChunkSizes || !b_ReadInput(s, s.pu32_ChunkSizes, 4, 4 * count)) return 0;
  }
  s.u32_ChunkCount = count;
  s.u32_InputPos = 4 + 4 * count;
  // The input buffer takes at least the largest stored chunk; larger reads
  // bring several chunks at once.
  u32 capacity = s.u32_WindowSize > kMaxStoredChunk ? s.u32_WindowSize : kMaxStoredChunk;
  capacity = (capacity + 31) & ~31u;
  s.pu8_Input = static_cast<u8*>(MEM_gpo_Main->p_AllocAlign(capacity, 32));
  if (!s.pu8_Input) return 0;
  s.u32_InputCapacity = capacity;
  return 1;
}

// The bigfile's view of the streams: dynamic accesses opened while the
// calling thread streams read their record from the stream.
u32 u32_ReadStreamWord(const char* name) { return LOA_u32_Read(nullptr, LOA_kModeAlways, name); }
constexpr BIG_tt_StreamReader kStreamReader = {&LOA_b_IsStreaming, &u32_ReadStreamWord};

}  // namespace

u32 LOA_h_StreamKey(u32 key, u32 variant, u32 kind) {
  if (kind == LOA_kStreamTextEntry) return key;
  if (kind < 1 || kind > 5 || variant < 1 || variant > 3) return 0;
  static constexpr u32 kNibble[4] = {0, 0xE, 0xD, 0xF};
  return ((0x100u - kind) << 24) | (kNibble[variant] << 20) | (key & 0xFFFFFu);
}

u32 LOA_h_BeginStream(BIG* bigfile, u32 key, u32 kind) {
  BIG_SetStreamReader(&kStreamReader);
  if (g_Stream.u32_Variant) LOA_EndStream(g_Stream.p_Big);
  Stream& s = g_Stream;
  s.p_Big = bigfile;
  s.h_Key = key;
  const u32 variant = LOA_gu32_StreamVariant;
  if (variant == 0) return 0;
  const u32 streamKey = LOA_h_StreamKey(key, variant, kind);
  if (streamKey == 0 || !bigfile || LOA_gt_ReadState.u8_Source == LOA_kSourceRecord) return streamKey;
  if (bigfile->i64_KeySearchPos(streamKey).b_IsAbsent()) return streamKey;
  if (!bigfile->b_OpenDynAccess(&s.t_Access, streamKey, 0)) return streamKey;
  s.b_AccessOpen = 1;
  s.b_Chunked = (s.t_Access.u32_Flags & BIG_kFlagChunked) != 0;
  const bool plain = !(s.t_Access.u32_Flags & BIG_kFlagLink) && s.t_Access.u32_StoredSize == s.t_Access.u32_RealSize;
  if (!s.b_Chunked && !plain) {
    BIG_u32_Fail("load stream %08x is neither plain nor chunked", streamKey);
    Release(s);
    return streamKey;
  }
  s.u32_OutputSize = s.t_Access.u32_RealSize;
  s.u32_InputSize = s.b_Chunked ? s.t_Access.u32_StoredSize : s.u32_OutputSize;
  u32 window = LOA_gu32_StreamBufferSize;
  const u32 least = s.b_Chunked ? kChunk + kMinWindow : kMinWindow;
  if (window < least) window = least;
  s.u32_WindowSize = window;
  s.pu8_Window = static_cast<u8*>(MEM_gpo_Main->p_Alloc(window));
  s.pu8_Valid = s.pu8_Window;
  s.t_Window.pu8_Cursor = s.t_Window.pu8_End = s.pu8_Window;
  if (!s.pu8_Window || (s.b_Chunked && !b_PrimeChunks(s))) {
    if (!s.pu8_Window) BIG_u32_Fail("load stream %08x: no memory for a window of %u bytes", streamKey, window);
    Release(s);
    return streamKey;
  }
  s.u32_Variant = variant;
  s.u32_Limit = s.u32_OutputSize;
  s.pt_Owner = &LOA_gt_ReadState;
  if (!s.b_Chunked && s.u32_OutputSize != 0 && !b_Refill(s)) {
    Release(s);
    return streamKey;
  }
  UpdateEnd(s);
  LOA_tt_ReadState& r = LOA_gt_ReadState;
  r.pt_Stream = &s.t_Window;
  r.u8_AbsentModes = LOA_u8_AbsentModes(variant);
  r.u8_Source = LOA_kSourceStream;
  return streamKey;
}

u32 LOA_EndStream(BIG*) {
  Release(g_Stream);
  return 0xFFFFFFFFu;
}

u32 LOA_b_IsStreaming() { return p_Mine() != nullptr; }

u32 LOA_u32_GetStreamBytesRead() {
  const Stream* s = p_Mine();
  return s ? u32_Consumed(*s) : 0;
}

u32 LOA_StreamEnsure(u32 n) {
  Stream* s = p_Mine();
  return s ? b_Ensure(*s, n) : 0;
}

void LOA_StreamSkip(u32 n) {
  if (Stream* s = p_Mine()) Skip(*s, n);
}

u32 LOA_b_StreamRead(void* destination, u32 n) {
  Stream* s = p_Mine();
  u8* out = static_cast<u8*>(destination);
  if (!s || static_cast<u64>(u32_Consumed(*s)) + n > s->u32_Limit) {
    STD_memclear(destination, n);
    return b_Fail();
  }
  u32 done = 0;
  while (done < n) {
    u8*& cursor = s->t_Window.pu8_Cursor;
    if (cursor == s->pu8_Valid && !b_Ensure(*s, 1)) {
      STD_memclear(destination, n);
      return 0;
    }
    const u32 inWindow = static_cast<u32>(s->pu8_Valid - cursor);
    const u32 take = n - done < inWindow ? n - done : inWindow;
    STD_memcpy(out + done, cursor, take);
    cursor += take;
    done += take;
  }
  UpdateEnd(*s);
  return 1;
}

u32 LOA_b_StreamReadRecordHeader(u32* key, u32* bodySize) {
  u32 header[2] = {0, 0};
  const u32 ok = LOA_u32_StreamBytesLeft() >= 8 ? LOA_b_StreamRead(header, 8) : b_Fail();
  *key = header[0];
  *bodySize = header[1];
  return ok;
}

u32 LOA_u32_StreamBeginBody(u32 bodySize) {
  Stream* s = p_Mine();
  if (!s) return 0;
  const u64 end = static_cast<u64>(u32_Consumed(*s)) + bodySize;
  s->u32_Limit = end < s->u32_OutputSize ? static_cast<u32>(end) : s->u32_OutputSize;
  UpdateEnd(*s);
  return s->u32_Limit;
}

void LOA_StreamEndBody(u32 bodyEnd) {
  Stream* s = p_Mine();
  if (!s) return;
  s->u32_Limit = s->u32_OutputSize;
  const u32 consumed = u32_Consumed(*s);
  if (consumed < bodyEnd) {
    // A load callback that stopped early must not leave the stream inside
    // its record.
    Skip(*s, bodyEnd - consumed);
  }
  UpdateEnd(*s);
}

u32 LOA_u32_StreamBytesLeft() {
  const Stream* s = p_Mine();
  if (!s) return 0;
  const u32 consumed = u32_Consumed(*s);
  return consumed < s->u32_Limit ? s->u32_Limit - consumed : 0;
}
