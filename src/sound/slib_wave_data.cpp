// The wave data record: access to the entry, the reads of sample bytes, the
// prefetch link, the full decode; the read cache; the segment table.

#include <algorithm>
#include <cstring>

#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "sound/slib_instance.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"

// ---- Record.

SLib_wave_data::SLib_wave_data() { mt_Access.i32_ShadowIndex = -1; }

SLib_wave_data::~SLib_wave_data() {
  mat_Markers.clear();
  mau16_MarkerOrder.clear();
  FreeDecoded();
  mpo_Codec.reset();
  ReleaseAccess();
}

// ---- Access.

void SLib_wave_data::SetSource(BIG* bigfile, u32 key) {
  mpo_Big = bigfile;
  mu32_Key = key;
  mu32_End = 0;
  mi64_KeyPosition = -1;
  if (bigfile != nullptr && bigfile->b_IsOpen()) {
    const i64_ position = bigfile->i64_KeySearchPos(key);
    if (!position.b_IsAbsent()) mi64_KeyPosition = position.Get();
  }
}

u32 SLib_wave_data::b_OpenAccess(u32 fileType) {
  if (mpo_Big == nullptr || mi64_KeyPosition < 0) return 0;
  if (!mpo_Big->b_OpenDynAccess(&mt_Access, mu32_Key, fileType == SLib_kFileTypeStream)) return 0;
  mu32_AccessState = SLib_kAccessOpen;
  mu32_End = mt_Access.u32_RealSize;
  return 1;
}

void SLib_wave_data::CloseDynAccessOnly() {
  if (mpo_Big != nullptr && mu32_AccessState == SLib_kAccessOpen) mpo_Big->CloseDynAccess(&mt_Access);
  std::memset(&mt_Access, 0, sizeof mt_Access);
  mt_Access.i32_ShadowIndex = -1;
}

void SLib_wave_data::CloseAccess() {
  CloseDynAccessOnly();
  mpo_Big = nullptr;
  mu32_Key = 0;
  mi64_KeyPosition = -1;
  mu32_End = 0;
  mu32_AccessState = SLib_kAccessClosed;
}

void SLib_wave_data::ReopenAccess() {
  const u32 state = mu32_AccessState;
  if (!(state == SLib_kAccessDecoded || (state == SLib_kAccessClosed && mi64_KeyPosition >= 0))) return;
  if (mpo_Big != nullptr && mpo_Big->b_OpenDynAccess(&mt_Access, mu32_Key, 0)) {
    mu32_AccessState = SLib_kAccessOpen;
    mu32_End = mt_Access.u32_RealSize;
  } else if (state == SLib_kAccessDecoded) {
    mu32_AccessState = SLib_kAccessClosed;
  }
}

void SLib_wave_data::CreateReadSemaphore() {
  if (mh_ReadSemaphore == nullptr) STD_CreateSemaphore(&mh_ReadSemaphore, nullptr, 0, 666666);
}

void SLib_wave_data::ReleaseAccess() {
  CloseAccess();
  if (mh_ReadSemaphore != nullptr) STD_CloseSyncHandle(&mh_ReadSemaphore);
}

// ---- Prefetch link.

u32 SLib_wave_data::b_AttachPrefetch(SLib_tt_Prefetch* prefetch) {
  if (mpt_Prefetch != nullptr || mu32_PrefetchState.load(std::memory_order_acquire) != SLib_kPrefetchIdle) return 0;
  mpt_Prefetch = prefetch;
  return 1;
}

SLib_tt_Prefetch* SLib_wave_data::pt_AcquirePrefetch() {
  u32 expected = SLib_kPrefetchIdle;
  if (!mu32_PrefetchState.compare_exchange_strong(expected, SLib_kPrefetchInUse, std::memory_order_acq_rel))
    return nullptr;
  if (mpt_Prefetch == nullptr) {
    mu32_PrefetchState.store(SLib_kPrefetchIdle, std::memory_order_release);
    return nullptr;
  }
  return mpt_Prefetch;
}

void SLib_wave_data::ReleasePrefetch() {
  for (;;) {
    u32 state = mu32_PrefetchState.load(std::memory_order_acquire);
    if (state == SLib_kPrefetchInUse) {
      if (mu32_PrefetchState.compare_exchange_weak(state, SLib_kPrefetchIdle, std::memory_order_acq_rel)) return;
      continue;
    }
    if (state == SLib_kPrefetchDetached) {
      delete mpt_Prefetch;
      mpt_Prefetch = nullptr;
    } else if (state == SLib_kPrefetchFreeBytes) {
      if (mpt_Prefetch != nullptr) {
        mpt_Prefetch->pu8_Bytes.reset();
        mpt_Prefetch->u32_Length = 0;
      }
      mpt_Prefetch = nullptr;
    }
    mu32_PrefetchState.store(SLib_kPrefetchIdle, std::memory_order_release);
    return;
  }
}

void SLib_wave_data::DetachPrefetch() {
  for (;;) {
    u32 state = mu32_PrefetchState.load(std::memory_order_acquire);
    if (state == SLib_kPrefetchIdle) {
      // Nobody reads it: freed at once.
      if (!mu32_PrefetchState.compare_exchange_weak(state, SLib_kPrefetchDetached, std::memory_order_acq_rel))
        continue;
      delete mpt_Prefetch;
      mpt_Prefetch = nullptr;
      mu32_PrefetchState.store(SLib_kPrefetchIdle, std::memory_order_release);
      return;
    }
    if (state == SLib_kPrefetchDetached) return;
    // In use: the running read frees it when it releases it.
    if (mu32_PrefetchState.compare_exchange_weak(state, SLib_kPrefetchDetached, std::memory_order_acq_rel)) return;
  }
}

u32 SLib_wave_data::b_FreePrefetchBytesWhenDone() {
  u32 expected = SLib_kPrefetchInUse;
  return mu32_PrefetchState.compare_exchange_strong(expected, SLib_kPrefetchFreeBytes, std::memory_order_acq_rel);
}

u32 SLib_wave_data::u32_CopyFromPrefetch(void* dest, u32 position, u32 count) {
  SLib_tt_Prefetch* prefetch = pt_AcquirePrefetch();
  u32 copied = 0;
  if (prefetch != nullptr && prefetch->pu8_Bytes && position >= mu32_DataOffset) {
    const u32 inside = position - mu32_DataOffset;
    if (inside < prefetch->u32_Length) {
      copied = std::min(count, prefetch->u32_Length - inside);
      std::memcpy(dest, prefetch->pu8_Bytes.get() + inside, copied);
    }
  }
  if (prefetch != nullptr) ReleasePrefetch();
  return copied;
}

// ---- Reads.

u32 SLib_wave_data::u32_Read(void* dest, u32 position, u32 count) {
  if (dest == nullptr || count == 0) return 0;
  if (mu32_AccessState != SLib_kAccessOpen && mu32_AccessState != SLib_kAccessDeferred) return 0;
  if (position > mu32_End) return 0;
  const u32 bytes = std::min(count, mu32_End - position);
  u8* out = static_cast<u8*>(dest);
  u32 delivered = u32_CopyFromPrefetch(out, position, bytes);
  if (delivered < bytes) {
    const u32 left = bytes - delivered;
    if (LOA_b_IsStreaming()) {
      delivered += u32_ReadLoadStream(out + delivered, left);
    } else if (mpo_Big != nullptr && mpo_Big->b_ReadDynAccess(&mt_Access, out + delivered, position + delivered, left)) {
      delivered += left;
    }
  }
  if (delivered < count) std::memset(out + delivered, 0, count - delivered);
  return delivered;
}

u32 SLib_wave_data::u32_ReadPrefetched(void* dest, u32 position, u32 count) {
  if (dest == nullptr || count == 0 || mu32_AccessState != SLib_kAccessOpen || position > mu32_End) return 0;
  return u32_CopyFromPrefetch(dest, position, std::min(count, mu32_End - position));
}

u32 SLib_wave_data::u32_ReadLoadStream(void* dest, u32 count) {
  if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
  LOA_ReadCharArray(static_cast<char*>(dest), nullptr, static_cast<i32>(count), LOA_kModeAlways);
  return count;
}

namespace {

struct AsyncRead {
  u32 u32_Bytes = 0;
  sys::Semaphore* po_Semaphore = nullptr;
};

void OnCacheReadDone(u32 bytes, void* user) {
  AsyncRead* read = static_cast<AsyncRead*>(user);
  read->u32_Bytes = bytes;
  sys::b_ReleaseSemaphore(read->po_Semaphore);
}

}  // namespace

u32 SLib_wave_data::b_FillBlock(SLib_tt_CacheBlock* block, u32 position) {
  const u32 length = std::min(SLib_kCacheBlockBytes, mu32_End - position);
  block->p_Owner = this;
  block->u32_Start = position;
  block->u32_Length = length;
  u32 ok = 0;
  if (mpo_Big != nullptr) {
    if (mh_ReadSemaphore != nullptr) {
      AsyncRead read;
      read.po_Semaphore = mh_ReadSemaphore;
      mpo_Big->b_ReadDynAccessAsyncNoWait(&mt_Access, block->au8_Data, position, length, &OnCacheReadDone, &read);
      sys::b_WaitSemaphore(mh_ReadSemaphore);
      ok = read.u32_Bytes == length;
    } else {
      ok = mpo_Big->b_ReadDynAccess(&mt_Access, block->au8_Data, position, length);
    }
  }
  if (!ok) block->u32_Length = 0;
  return ok;
}

u32 SLib_wave_data::u32_ReadCached(void* dest, u32 position, u32 count) {
  if (dest == nullptr || count == 0 || position > mu32_End) return 0xFFFFFFFFu;
  if (mu32_AccessState != SLib_kAccessOpen) return 0;
  const u32 bytes = std::min(count, mu32_End - position);
  u8* out = static_cast<u8*>(dest);
  u32 delivered = u32_CopyFromPrefetch(out, position, bytes);
  if (delivered < bytes) {
    SLib_tt_CacheBlock* block = SLib_ReadCache_pt_GetBlock(this, position + delivered);
    while (block != nullptr && delivered < bytes) {
      const u32 at = position + delivered;
      if (block->u32_Length == 0 || at < block->u32_Start || at >= block->u32_Start + block->u32_Length) {
        if (!b_FillBlock(block, at)) break;
      }
      const u32 inside = at - block->u32_Start;
      const u32 n = std::min(bytes - delivered, block->u32_Length - inside);
      std::memcpy(out + delivered, block->au8_Data + inside, n);
      delivered += n;
    }
  }
  if (delivered < count) std::memset(out + delivered, 0, count - delivered);
  return delivered;
}

// ---- Decoded samples.

u32 SLib_wave_data::u32_GetDecodedSize() {
  if (!mb_DecodedSizeKnown && mpo_Codec) {
    mu32_DecodedSize = mpo_Codec->u32_GetDecodedSize();
    mb_DecodedSizeKnown = 1;
  }
  return mpo_Codec ? mu32_DecodedSize : 0;
}

u8* SLib_wave_data::pu8_GetDecoded(u32* size) {
  if (!mpu8_Decoded && mpo_Codec) {
    if (mu32_Flags & SLib_kWaveMultiChannel) mu32_Flags |= SLib_kWaveInterleaved;
    const u32 wholeFile = mpo_Codec->u32_Flags() & SLib_kCodecWholeFile;
    if (wholeFile) ReopenAccess();
    const u32 bytes = u32_GetDecodedSize();
    if (bytes != 0) {
      const size_t rounded = (static_cast<size_t>(bytes) + 31) & ~static_cast<size_t>(31);
      mpu8_Decoded.reset(static_cast<u8*>(std::aligned_alloc(32, rounded)));
      if (mpu8_Decoded) {
        std::memset(mpu8_Decoded.get(), 0, rounded);
        mpo_Codec->u32_Decode(0, mpu8_Decoded.get(), bytes, 0);
      }
    }
    if (wholeFile && mu32_AccessState == SLib_kAccessOpen) {
      CloseDynAccessOnly();
      mu32_AccessState = SLib_kAccessDecoded;
    }
  }
  if (size != nullptr) *size = mpu8_Decoded ? mu32_DecodedSize : 0;
  return mpu8_Decoded.get();
}

void SLib_wave_data::FreeDecoded() { mpu8_Decoded.reset(); }

u32 SLib_wave_data::u32_GetMemorySize() {
  u32 size = static_cast<u32>(mat_Markers.size()) * 22 + (mh_ReadSemaphore != nullptr ? 116 : 112);
  if (mpo_Codec) {
    size += mpo_Codec->u32_GetMemorySize();
    if (mpo_Codec->u32_Flags() & SLib_kCodecWholeFile) size += u32_GetDecodedSize();
  }
  return size;
}

u32 SLib_wave_data::u32_ReadFrames(void* dest, u32 position, u32 count, u32 interleave, u32 noWait) {
  if (!mpo_Codec || mu16_Channels == 0) return 0;
  const u32 channels = mu16_Channels;
  const u64 at = static_cast<u64>(position) * channels;
  const u64 bytes = static_cast<u64>(count) * channels;
  if (at > 0xFFFFFFFFu || bytes > 0xFFFFFFFFu) return 0;
  const u32 engineState = SLib_gpo_Main != nullptr ? (SLib_gpo_Main->mu32_State & SLib_kStateEngineMask) : 0;
  const u32 prefetchOnly = noWait != 0 && engineState != 4;
  if (prefetchOnly) mpo_Codec->SetFlags(SLib_kCodecPrefetchOnly, 0);
  const u32 decoded = mpo_Codec->u32_Decode(static_cast<u32>(at), dest, static_cast<u32>(bytes), interleave);
  if (prefetchOnly) mpo_Codec->SetFlags(0, SLib_kCodecPrefetchOnly);
  return decoded / channels;
}

// ---- Read cache.

namespace {

std::unique_ptr<SLib_tt_CacheBlock[]> g_CacheBlocks;
u32 g_CacheCount = 0;
u32 g_CacheStamp = 0;

void ClaimBlock(SLib_tt_CacheBlock* block, const void* owner) {
  block->p_Owner = owner;
  block->u32_Start = 0;
  block->u32_Length = 0;
  block->u32_Stamp = 0;
}

}  // namespace

void SLib_ReadCache_Create(u32 streams) {
  SLib_ReadCache_Destroy();
  g_CacheCount = streams + 2;
  g_CacheBlocks = std::make_unique<SLib_tt_CacheBlock[]>(g_CacheCount);
}

void SLib_ReadCache_Destroy() {
  g_CacheBlocks.reset();
  g_CacheCount = 0;
}

SLib_tt_CacheBlock* SLib_ReadCache_pt_GetBlock(const void* owner, u32 position) {
  if (!g_CacheBlocks) return nullptr;
  SLib_tt_CacheBlock* free = nullptr;
  for (u32 i = 0; i < g_CacheCount; ++i) {
    SLib_tt_CacheBlock* block = &g_CacheBlocks[i];
    if (block->p_Owner == owner) {
      if (position < block->u32_Start || position > block->u32_Start + block->u32_Length) block->u32_Length = 0;
      block->u32_Stamp = ++g_CacheStamp;
      return block;
    }
    if (block->p_Owner == nullptr && free == nullptr) free = block;
  }
  if (free == nullptr) {
    free = &g_CacheBlocks[0];
    for (u32 i = 1; i < g_CacheCount; ++i)
      if (g_CacheBlocks[i].u32_Stamp < free->u32_Stamp) free = &g_CacheBlocks[i];
  }
  ClaimBlock(free, owner);
  free->u32_Stamp = ++g_CacheStamp;
  return free;
}

u32 SLib_ReadCache_u32_Count() { return g_CacheCount; }
SLib_tt_CacheBlock* SLib_ReadCache_pt_Block(u32 index) {
  return index < g_CacheCount ? &g_CacheBlocks[index] : nullptr;
}

// ---- Segment table.

u32 SLib_segment_table::b_Create(u16 capacity) {
  mpt_Entries.reset(new (std::nothrow) SLib_tt_Segment[capacity]);
  if (!mpt_Entries) return 0;
  mu16_Capacity = capacity;
  Reset();
  return 1;
}

void SLib_segment_table::Reset() {
  mu16_Count = 0;
  if (mpt_Entries) std::memset(static_cast<void*>(mpt_Entries.get()), 0xFF, sizeof(SLib_tt_Segment) * mu16_Capacity);
}

void SLib_segment_table::Push(u16 key, u32 sourcePosition, SLib_file* file) {
  if (mu16_Count >= mu16_Capacity) return;
  mpt_Entries[mu16_Count++] = SLib_tt_Segment{file, sourcePosition, key};
}

SLib_tt_Segment* SLib_segment_table::pt_Find(u32 position) {
  if (mu16_Count == 0 || position < mpt_Entries[0].u16_Key) return nullptr;
  u32 low = 0;
  u32 high = mu16_Count;  // the answer lies in [low, high)
  while (high - low > 1) {
    const u32 mid = (low + high) / 2;
    if (mpt_Entries[mid].u16_Key <= position)
      low = mid;
    else
      high = mid;
  }
  return &mpt_Entries[low];
}

void SLib_segment_table::Destroy() {
  mpt_Entries.reset();
  mu16_Capacity = 0;
  mu16_Count = 0;
}

void SLib_segment_table::Clear() {
  mu16_Capacity = 0;
  mu16_Count = 0;
}
