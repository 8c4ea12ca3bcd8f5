// Reading stored files: file headers, the data forms, reference tables and
// the temporary reads.

#include <lzo/lzo1x.h>

#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/memory/mem_owned.h"
#include "base/text/std_memory.h"
#include "base/text/std_string.h"

namespace {

bool b_LzoReady() {
  static const bool sb_Ready = lzo_init() == LZO_E_OK;
  return sb_Ready;
}

// Expands one LZO1X block into at most `capacity` bytes; the bytes produced,
// or -1 when the block is corrupt or would produce more. The decoder checks
// every input and output bound itself.
i64 i64_Lzo(const u8* source, u32 n, u8* destination, u32 capacity) {
  if (!b_LzoReady()) return -1;
  lzo_uint out = capacity;
  const int r = lzo1x_decompress_safe(source, n, destination, &out, nullptr);
  // Bytes left over after the end marker do no harm: the output is complete.
  if (r != LZO_E_OK && r != LZO_E_INPUT_NOT_CONSUMED) return -1;
  return static_cast<i64>(out);
}

}  // namespace

u32 BIG_b_UncompressLzo(const void* source, u32 n, void* destination, u32 realSize) {
  const i64 out = i64_Lzo(static_cast<const u8*>(source), n, static_cast<u8*>(destination), realSize);
  if (out < 0) return BIG_u32_Fail("an LZO1X block is corrupt or expands beyond its %u bytes", realSize);
  if (out != realSize)
    return BIG_u32_Fail("an LZO1X block expands to %lld bytes instead of %u", static_cast<long long>(out), realSize);
  return 1;
}

u32 LOA_UncompressChunks(u32 realSize, const void* source, u32 storedSize, void* destination, u32* total) {
  if (total) *total = 0;
  const u8* in = static_cast<const u8*>(source);
  u8* out = static_cast<u8*>(destination);
  if (storedSize < 4) return BIG_u32_Fail("chunked data of %u bytes has no chunk count", storedSize);
  u32 count;
  STD_memcpy(&count, in, 4);
  // Chunk i starts at output i * 262140, so the output size bounds the count.
  const u64 maxCount = (static_cast<u64>(realSize) + BIG_kChunkSize - 1) / BIG_kChunkSize;
  if (count > maxCount || 4 + 4 * static_cast<u64>(count) > storedSize)
    return BIG_u32_Fail("a chunk count of %u does not fit %u stored and %u real bytes", count, storedSize, realSize);
  u32 offset = 4 + 4 * count;
  u64 produced = 0;
  for (u32 i = 0; i < count; ++i) {
    u32 size;
    STD_memcpy(&size, in + 4 + 4 * static_cast<u64>(i), 4);
    const u32 start = i * BIG_kChunkSize;  // below realSize: i < ceil(realSize / 262140)
    const u32 room = realSize - start < BIG_kChunkSize ? realSize - start : BIG_kChunkSize;
    const u32 left = storedSize - offset;
    u32 length;
    if (size != 0) {
      if (size > left) return BIG_u32_Fail("chunk %u of %u bytes runs past the stored data", i, size);
      const i64 n = i64_Lzo(in + offset, size, out + start, room);
      if (n < 0) return BIG_u32_Fail("chunk %u is corrupt or expands beyond %u bytes", i, room);
      length = static_cast<u32>(n);
      offset += size;
    } else {
      // A raw chunk: the stored bytes as they are, up to a whole chunk.
      length = left < BIG_kChunkSize ? left : BIG_kChunkSize;
      if (length > room) return BIG_u32_Fail("raw chunk %u of %u bytes does not fit its %u bytes", i, length, room);
      STD_memcpy(out + start, in + offset, length);
      offset += length;
    }
    produced += length;
    if (total) *total = static_cast<u32>(produced);
  }
  // Every chunk but the last is whole and the last one ends the data.
  if (produced != realSize)
    return BIG_u32_Fail("chunked data expands to %llu bytes instead of %u", static_cast<unsigned long long>(produced),
                        realSize);
  return 1;
}

// ---- File headers and the data forms

u32 BIG::ReadFileHeader(i64_ position, BIG_tt_FileHeader_* header) {
  if (position.u32_High != 0xFFFFFFFFu && !i64_IOSeekBigFile(position, STD_kSeekBegin).b_IsAbsent() &&
      b_IOReadBigFile(header, sizeof(*header)))
    return 1;
  STD_memclear(header, sizeof(*header));
  return BIG_u32_Fail("%s: no stored file header at 0x%08x%08x", maz_Path, position.u32_High, position.u32_Low);
}

u32 BIG::b_ReadFilePriv(BIG_tt_FileHeader_* header, void* data, void* refs) {
  if (header->u32_Flags & BIG_kFlagLink) return b_ReadFileShortcutPriv(header, data, refs);
  return b_ReadStoredData(header, data, refs, 0, 0);
}

u32 BIG::b_ReadStoredData(BIG_tt_FileHeader_* header, void* data, void* refs, u32 chunked, u32 readLimit) {
  const u32 stored = header->u32_StoredSize;
  const u32 real = header->u32_RealSize;
  if (!data) {
    if (i64_IOSeekBigFile(i64_{0, stored}, STD_kSeekCurrent).b_IsAbsent())
      return BIG_u32_Fail("%s: cannot skip the file header's stored size (%u bytes)", maz_Path, stored);
  } else if ((chunked && (header->u32_Flags & BIG_kFlagChunked)) || stored < real) {
    // Compressed data is expanded straight from the read-ahead window when
    // it came with the header, else staged on the arena's temporary stack.
    const void* source = p_TakeBuffered(stored);
    MEM_TmpScope tmp;
    if (!source && stored) {
      void* staging = tmp.p_Alloc(stored);
      if (!staging)
        return BIG_u32_Fail("%s: no temporary memory for the file header's stored size (%u bytes)", maz_Path, stored);
      if (!b_IOReadBigFile(staging, stored))
        return BIG_u32_Fail("%s: the file header's stored size (%u bytes) runs past the end of the file", maz_Path,
                            stored);
      source = staging;
    }
    const u32 ok = chunked && (header->u32_Flags & BIG_kFlagChunked)
                       ? LOA_UncompressChunks(real, source, stored, data, nullptr)
                       : BIG_b_UncompressLzo(source, stored, data, real);
    if (!ok) return 0;
  } else {
    u32 n = stored;
    if (readLimit && LOA_gu32_MaxBytesRead != 0xFFFFFFFFu && LOA_gu32_MaxBytesRead < n) {
      n = LOA_gu32_MaxBytesRead;
      header->u32_StoredSize = n;
    }
    // The destination holds the real size (or what the caller cut it to).
    if (n > real)
      return BIG_u32_Fail("%s: the file header's stored size (%u plain bytes) does not fit its real size (%u bytes)",
                          maz_Path, n, real);
    if (!b_IOReadBigFile(data, n))
      return BIG_u32_Fail("%s: the file header's stored size (%u bytes) runs past the end of the file", maz_Path, n);
    // The references follow the whole data.
    if (refs && n < stored && i64_IOSeekBigFile(i64_{0, stored - n}, STD_kSeekCurrent).b_IsAbsent())
      return BIG_u32_Fail("%s: cannot skip the rest of the file header's stored size (%u bytes)", maz_Path,
                          stored - n);
  }
  return refs ? b_ReadRefs(header, refs) : 1;
}

const u8* BIG::p_TakeBuffered(u32 n) {
  BIG_tt_BigAccess_* a = GetBigAccess();
  const i64 offset = a->i64_Pos - a->i64_WindowPos;
  if (!a->pu8_Window || n == 0 || offset < 0 || offset + n > a->u32_WindowBytes) return nullptr;
  a->i64_Pos += n;
  return a->pu8_Window + offset;
}

u32 BIG::b_ReadRefs(const BIG_tt_FileHeader_* header, void* refs) {
  if (header->u32_RefSize % BIG_kRefSize)
    return BIG_u32_Fail("%s: the file header's reference-table size (%u bytes) is not made of 12-byte records",
                        maz_Path, header->u32_RefSize);
  if (!b_IOReadBigFile(refs, header->u32_RefSize))
    return BIG_u32_Fail("%s: the file header's reference-table size (%u bytes) runs past the end of the file",
                        maz_Path, header->u32_RefSize);
  return 1;
}

u32 BIG::b_ReadFileShortcutPathPriv(BIG_tt_FileHeader_* header, char* path) {
  const u32 stored = header->u32_StoredSize;
  if (stored >= BIG_kLinkSize)
    return BIG_u32_Fail("%s: an uncompressed link path of %u bytes is not supported", maz_Path, stored);
  // Staged on the stack: several threads may follow links of one bigfile.
  u8 packed[BIG_kLinkSize];
  if (!b_IOReadBigFile(packed, stored)) return BIG_u32_Fail("%s: a link path is cut short", maz_Path);
  const i64 n = i64_Lzo(packed, stored, reinterpret_cast<u8*>(path), BIG_kLinkSize);
  if (n <= 0 || STD_strnlen(path, static_cast<u32>(n)) >= static_cast<u32>(n)) {
    path[0] = 0;
    return BIG_u32_Fail("%s: a link path is corrupt or not terminated within %u bytes", maz_Path, BIG_kLinkSize);
  }
  return 1;
}

// ---- Temporary reads

u32 BIG::u32_IOReadEntryAt(BIG_tt_BigAccess_*, i64_, void*, u32) { return 0; }

namespace {

// Ends the view of a temporary read: the caller owns the buffer again.
struct ViewGuard {
  BIG_tt_BigAccess_* access = nullptr;
  ~ViewGuard() {
    if (access) access->u32_ViewBytes = 0;
  }
};

}  // namespace

// The speed of small reads comes from doing one system read per stored file
// (the extent lookup) into the buffer the caller gets, and nothing else: code
// placement (hot-section grouping, a page-aligned entry), system reads inlined
// into this function and a flag to skip the virtual entry read each bought
// less than 5% in bigfile_bench, so none is kept. The benchmark measures this
// path against pread itself (a 4 KiB plain read at about 0.9-0.95x).
void* BIG::p_ReadFileTmpWPos(i64_ position, u32* size, u32 persistent, u32 useTmpStack) {
  if (position.u32_High == 0xFFFFFFFFu) return nullptr;
  BIG_tt_FileHeader_ header;
  // A temporary read puts the file's bytes after room for its header in the
  // read buffer. When the stored file's extent is known, header and bytes
  // come in one read straight there: plain data is then in place, other
  // forms are taken from there.
  ViewGuard view;
  BIG_tt_BigAccess_* a = GetBigAccess();
  BIG_tt_TmpBuffer_* buffer = a->p_BufRead;
  const u32 extent = persistent ? 0 : u32_ExtentAt(position.Get());
  if (extent > BIG_kFileHeaderSize) {
    u32 want = extent - BIG_kFileHeaderSize;
    if (want > kEntryReadMax) want = kEntryReadMax;
    if (want > LOA_gu32_MaxBytesRead) want = LOA_gu32_MaxBytesRead;
    const u32 got = b_RequestTmpBuf(buffer, BIG_kFileHeaderSize + want + 1)
                        ? u32_IOReadEntryAt(a, position, buffer->p_Data, BIG_kFileHeaderSize + want)
                        : 0;
    if (got >= BIG_kFileHeaderSize) {
      u8* const data = static_cast<u8*>(buffer->p_Data) + BIG_kFileHeaderSize;
      std::memcpy(&header, buffer->p_Data, BIG_kFileHeaderSize);
      const u32 stored = header.u32_StoredSize;
      // Plain data that arrived whole is the result as it lies: no link or
      // chunk flag, stored size equal to the real size and within the read
      // limit, so that every form of b_ReadFilePriv would only take these
      // bytes and move the position past them.
      if (!(header.u32_Flags & (BIG_kFlagLink | BIG_kFlagChunked)) && stored == header.u32_RealSize &&
          stored <= got - BIG_kFileHeaderSize && stored <= LOA_gu32_MaxBytesRead) {
        buffer->u32_Size = BIG_kFileHeaderSize + stored + 1;
        a->i64_Pos += stored;
        if (size) *size = stored;
        data[stored] = 0;
        return data;
      }
      // A small LZO1X block that arrived whole is expanded from the slot's
      // read-ahead window, which takes the stored bytes (they lie where the
      // expanded file goes); again as every form of b_ReadFilePriv would.
      const u32 real = header.u32_RealSize;
      if (!(header.u32_Flags & (BIG_kFlagLink | BIG_kFlagChunked)) && stored < real &&
          stored <= got - BIG_kFileHeaderSize && stored <= kReadAheadSize &&
          real < 0xFFFFFFFFu - BIG_kFileHeaderSize - 1 && b_RequestTmpBuf(buffer, BIG_kFileHeaderSize + real + 1) &&
          (a->pu8_Window || (a->pu8_Window = static_cast<u8*>(MEM_gpo_Main->p_Alloc(kReadAheadSize))) != nullptr)) {
        u8* const out = static_cast<u8*>(buffer->p_Data) + BIG_kFileHeaderSize;  // moved when the buffer grew
        std::memcpy(a->pu8_Window, out, stored);
        a->i64_WindowPos = position.Get() + BIG_kFileHeaderSize;
        a->u32_WindowBytes = stored;
        a->i64_Pos += stored;
        buffer->u32_Size = BIG_kFileHeaderSize + real + 1;
        const u32 delivered = real < LOA_gu32_MaxBytesRead ? real : LOA_gu32_MaxBytesRead;
        if (size) *size = delivered;
        if (!BIG_b_UncompressLzo(a->pu8_Window, stored, out, real)) return nullptr;
        out[delivered] = 0;
        return out;
      }
      view.access = a;
      a->pu8_View = data;
      a->i64_ViewPos = position.Get() + BIG_kFileHeaderSize;
      a->u32_ViewBytes = got - BIG_kFileHeaderSize;
    }
  }
  if (!view.access && !ReadFileHeader(position, &header)) return nullptr;
  const u32 real = header.u32_RealSize;
  const u32 delivered = real < LOA_gu32_MaxBytesRead ? real : LOA_gu32_MaxBytesRead;
  // Expanded forms always produce the whole file, whatever the read limit:
  // their destination holds all of it and the delivered size is cut after.
  const bool expands =
      (header.u32_Flags & (BIG_kFlagLink | BIG_kFlagChunked)) || header.u32_StoredSize < header.u32_RealSize;
  const u32 capacity = expands ? real : delivered;
  if (!expands) header.u32_RealSize = delivered;
  if (size) *size = delivered;
  if (capacity == 0xFFFFFFFFu) {
    BIG_u32_Fail("%s: the file header's real size (%u bytes) is too large", maz_Path, capacity);
    return nullptr;
  }

  // A persistent destination belongs to the caller once the read succeeds.
  MEM_Owned<u8> owned;
  MEM_TmpScope tmp;
  u8* destination;
  if (persistent) {
    if (useTmpStack) {
      destination = tmp.p_Alloc<u8>(capacity + 1);
    } else {
      owned = MEM_Owned<u8>::Alloc(capacity + 1);
      destination = owned.Get();
    }
  } else {
    destination =
        capacity < 0xFFFFFFFFu - BIG_kFileHeaderSize && b_RequestTmpBuf(buffer, BIG_kFileHeaderSize + capacity + 1)
            ? static_cast<u8*>(buffer->p_Data) + BIG_kFileHeaderSize
            : nullptr;
    if (destination) buffer->u32_Size = BIG_kFileHeaderSize + capacity + 1;
    // Growing the buffer keeps its bytes, the view's among them.
    if (view.access) a->pu8_View = destination;
  }
  if (!destination) {
    BIG_u32_Fail("%s: no memory for the file header's real size (%u bytes)", maz_Path, capacity);
    return nullptr;
  }
  if (!b_ReadFilePriv(&header, destination, nullptr)) return nullptr;
  destination[delivered] = 0;
  tmp.Keep();
  static_cast<void>(owned.p_Release());
  return destination;
}

void* BIG::p_ReadFileTmp(u32 fatIndex, u32* size, u32 persistent) {
  if (fatIndex == 0xFFFFFFFFu || !mpt_Fat || fatIndex >= mt_Header.u32_FatCapacity) return nullptr;
  return p_ReadFileTmpWPos(mpt_Fat[fatIndex].i64_Pos, size, persistent, 0);
}

BIG_tt_Ref_* BIG::pt_RefsReadFileTmpWPos(i64_ position, u32* count, u32 persistent) {
  if (position.u32_High == 0xFFFFFFFFu) return nullptr;
  BIG_tt_FileHeader_ header;
  if (!ReadFileHeader(position, &header)) return nullptr;
  const u32 bytes = header.u32_RefSize;
  if (bytes % BIG_kRefSize) {
    BIG_u32_Fail("%s: the file header's reference-table size (%u bytes) is not made of 12-byte records", maz_Path,
                 bytes);
    return nullptr;
  }
  // The table lies in the file: a larger one can only be corrupt, and is
  // refused before its block is allocated. Tables the read-ahead window could
  // hold (nearly all of them) are not worth asking the file's length: one
  // that is cut short fails when it is read.
  if (bytes > kReadAheadSize) {
    const i64_ length = i64_IOGetFileLength();
    if (length.b_IsAbsent() || static_cast<u64>(bytes) > static_cast<u64>(length.Get())) {
      BIG_u32_Fail("%s: the file header's reference-table size (%u bytes) is larger than the file", maz_Path, bytes);
      return nullptr;
    }
  }
  if (count) *count = bytes / BIG_kRefSize;
  const u32 blockSize = bytes ? bytes : BIG_kRefSize;
  MEM_Owned<u8> owned;  // a persistent table belongs to the caller once read
  void* block;
  if (persistent) {
    owned = MEM_Owned<u8>::Alloc(blockSize);
    block = owned.Get();
  } else {
    BIG_tt_TmpBuffer_* buffer = GetBigAccess()->p_BufRead;
    block = b_RequestTmpBuf(buffer, blockSize) ? buffer->p_Data : nullptr;
    if (block) buffer->u32_Size = blockSize;
  }
  if (!block) {
    BIG_u32_Fail("%s: no memory for a reference table of %u bytes", maz_Path, bytes);
    return nullptr;
  }
  if (bytes == 0)
    STD_memclear(block, BIG_kRefSize);
  else if (!b_ReadFilePriv(&header, nullptr, block))
    return nullptr;
  static_cast<void>(owned.p_Release());
  return static_cast<BIG_tt_Ref_*>(block);
}
