// Sample data of memory and stream files (kinds 1 and 2): the wave data
// record, the RIFF WAVE head reader, everything that reads sample bytes
// (direct, prefetched, cached through the library's read cache, from the
// load stream) and the full decode of memory files; the shared read cache;
// the segment table of the voices.
//
// The stored entry is a RIFF WAVE file in the bigfile. Its head (format,
// cue points with labels and lengths, where the data chunk lies) must lie in
// the first 102400 bytes; b_ReadHeader reads it, opens the streamed access to
// the entry and creates the codec (slib_codec.h). A refused head answers 0
// and writes one report line naming the key and the fault.
//
// Threads: stream reads run on the library's timer thread, loading and full
// decodes on the main thread. The prefetch link is shared with the prefetch
// manager through the prefetch state word.
#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/memory/memory_arena.h"
#include "base/threads/std_threads.h"
#include "platform/sys/types.h"
#include "sound/slib_codec.h"

class BIG;
class SLib_file;

// The head must lie within this many bytes of the entry's start.
constexpr u32 SLib_kHeaderWindow = 102400;
constexpr u32 SLib_kLabelBuffer = 1024;

// One cue point of the file.
struct SLib_marker {
  u32 u32_Id = 0;
  u32 u32_Position = 0;  // in samples
  u32 u32_Length = 0;    // in samples, 0 when none
  char ac_Prefix[4] = {};  // up to four lower-case letters, zero-padded
  u32 u32_Number = 0;      // up to four decimal digits after them
};

// A prefetched head of the data: the first `length` bytes of the data
// chunk. The prefetch manager owns it while it is attached; a detach hands it
// to the record, which frees it at once or when its running read is done.
struct SLib_tt_Prefetch : public MEM_Allocator_S {
  u32 u32_Length = 0;
  std::unique_ptr<u8[]> pu8_Bytes;
  SLib_file* po_File = nullptr;
};

// Prefetch states.
constexpr u32 SLib_kPrefetchIdle = 0;
constexpr u32 SLib_kPrefetchInUse = 1;
constexpr u32 SLib_kPrefetchDetached = 2;     // the reader frees the whole prefetch when done
constexpr u32 SLib_kPrefetchFreeBytes = 3;    // the reader frees only its bytes when done

// Access states.
constexpr u32 SLib_kAccessClosed = 0;
constexpr u32 SLib_kAccessOpen = 1;
constexpr u32 SLib_kAccessDeferred = 2;  // deferred to the load stream
constexpr u32 SLib_kAccessDecoded = 3;   // closed after a full decode (can be reopened)

// Record flags.
constexpr u32 SLib_kWaveMultiChannel = 0x1;
constexpr u32 SLib_kWaveInterleaved = 0x2;

// File kinds with sample data.
constexpr u32 SLib_kFileTypeMemory = 1;
constexpr u32 SLib_kFileTypeStream = 2;

struct SLib_tt_AlignedFree {
  void operator()(u8* p) const { std::free(p); }
};
using SLib_tt_AlignedBytes = std::unique_ptr<u8[], SLib_tt_AlignedFree>;

class SLib_wave_data : public MEM_Allocator_S {
 public:
  SLib_wave_data();
  ~SLib_wave_data();
  SLib_wave_data(const SLib_wave_data&) = delete;
  SLib_wave_data& operator=(const SLib_wave_data&) = delete;

  // ---- The head (slib_wave_head.cpp).
  // Reads the entry's head, sets the source, opens (or defers) the access,
  // creates the codec. 1, or 0 on refusal (one report line).
  u32 b_ReadHeader(BIG* bigfile, u32 key, u32 fileType);
  // The chunk walk over a head already in the loader's read bounds (or the
  // load stream), from the cursor at the entry's start: format, markers and
  // the data chunk's size and offset. 1 when a data chunk was reached;
  // 0 with *fault naming the refusal. Fills the fields; nothing else.
  u32 b_ParseHead(char** cursor, const char** fault);

  // ---- Access.
  void SetSource(BIG* bigfile, u32 key);
  u32 b_OpenAccess(u32 fileType);
  void CloseAccess();
  void ReopenAccess();
  void CreateReadSemaphore();
  void ReleaseAccess();

  // ---- Reads (positions are offsets in the entry).
  u32 u32_Read(void* dest, u32 position, u32 count);
  u32 u32_ReadPrefetched(void* dest, u32 position, u32 count);
  u32 u32_ReadCached(void* dest, u32 position, u32 count);
  u32 u32_ReadLoadStream(void* dest, u32 count);

  // ---- Prefetch link.
  // Links a prefetched head (the prefetch manager's) to the record; 0 while
  // another one is linked.
  u32 b_AttachPrefetch(SLib_tt_Prefetch* prefetch);
  SLib_tt_Prefetch* pt_AcquirePrefetch();
  void ReleasePrefetch();
  void DetachPrefetch();
  // While a read uses the prefetch: only its bytes go when that read is done
  // (state 3). 0 when no read uses it.
  u32 b_FreePrefetchBytesWhenDone();

  // ---- Decoded samples.
  u8* pu8_GetDecoded(u32* size);
  void FreeDecoded();
  u32 u32_GetDecodedSize();
  u32 u32_GetMemorySize();
  // count x channels bytes at position x channels through the codec;
  // returns the bytes per channel.
  u32 u32_ReadFrames(void* dest, u32 position, u32 count, u32 interleave, u32 noWait);

  SLib_codec* po_Codec() const { return mpo_Codec.get(); }
  u32 u32_Channels() const { return mu16_Channels; }

  BIG* mpo_Big = nullptr;
  u32 mu32_Key = 0;
  i64 mi64_KeyPosition = -1;
  u32 mu32_End = 0;
  SLib_tt_Prefetch* mpt_Prefetch = nullptr;  // see SLib_tt_Prefetch
  std::atomic<u32> mu32_PrefetchState{SLib_kPrefetchIdle};
  u32 mu32_AccessState = SLib_kAccessClosed;
  BIG_tt_DynAccess mt_Access{};
  STD_SemaphoreHolder mh_ReadSemaphore = nullptr;
  std::unique_ptr<SLib_codec> mpo_Codec;
  u16 mu16_FormatTag = 0;
  u16 mu16_Channels = 0;
  u32 mu32_SamplesPerSecond = 0;
  u32 mu32_ChannelMask = 0;
  std::vector<SLib_marker> mat_Markers;
  std::vector<u16> mau16_MarkerOrder;
  u32 mu32_DataSize = 0;
  u32 mu32_DataOffset = 0;
  u32 mu32_Flags = 0;
  u32 mu32_SampleCount = 0;
  u32 mu32_DecodedSize = 0;
  u32 mb_DecodedSizeKnown = 0;
  SLib_tt_AlignedBytes mpu8_Decoded;

 private:
  // The prefetched bytes that overlap [position, position + count) copied to
  // dest; returns the bytes copied from the start of the range (0 when the
  // range does not start inside the prefetch).
  u32 u32_CopyFromPrefetch(void* dest, u32 position, u32 count);
  // Fills a read cache block from the position; 0 when the read fails.
  u32 b_FillBlock(struct SLib_tt_CacheBlock* block, u32 position);
  // Closes the bigfile's access and keeps the source (state 3 reopens it).
  void CloseDynAccessOnly();
};

// Reads a label text into the marker: up to four letters (lower-cased), then
// up to four digits.
void SLib_ParseLabel(const char* text, SLib_marker* marker);

// ---- Read cache: streams + 2 blocks of 65536 bytes, least recently used
// replacement, one block per stream at a time. Used by the timer thread only.

constexpr u32 SLib_kCacheBlockBytes = 65536;

struct SLib_tt_CacheBlock {
  const void* p_Owner = nullptr;  // the record the block serves; null: free
  u32 u32_Stamp = 0;
  u32 u32_Start = 0;
  u32 u32_Length = 0;  // valid bytes; 0: empty
  u8 au8_Data[SLib_kCacheBlockBytes];
};

// Makes the cache again (the previous one is freed).
void SLib_ReadCache_Create(u32 streams);
void SLib_ReadCache_Destroy();
SLib_tt_CacheBlock* SLib_ReadCache_pt_GetBlock(const void* owner, u32 position);
// Test access: the block count and a block.
u32 SLib_ReadCache_u32_Count();
SLib_tt_CacheBlock* SLib_ReadCache_pt_Block(u32 index);

// ---- Segment table of a voice: which file's bytes lie at which buffer key.

struct SLib_tt_Segment {
  SLib_file* po_File;
  u32 u32_SourcePosition;
  u16 u16_Key;
};

class SLib_segment_table {
 public:
  // Entries filled with 0xFF bytes; 0 when out of memory.
  u32 b_Create(u16 capacity);
  void Reset();
  void Push(u16 key, u32 sourcePosition, SLib_file* file);
  // The last entry whose key is at most the position; null when empty or
  // below the first key.
  SLib_tt_Segment* pt_Find(u32 position);
  void Destroy();
  void Clear();

  u16 mu16_Capacity = 0;
  u16 mu16_Count = 0;
  std::unique_ptr<SLib_tt_Segment[]> mpt_Entries;
};
