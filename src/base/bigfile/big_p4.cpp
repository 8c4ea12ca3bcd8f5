// BIG_S_P4: the engine's bigfile class. Chunk-compressed data, the read limit
// on plain data, links into shadow bigfiles, thread registration across
// shadow bigfiles and dynamic accesses.

#include <atomic>

#include "base/bigfile/big_file.h"
#include "base/text/std_memory.h"

namespace {

// The reader is referenced, not copied, so it must stay alive for as long as it is set.
std::atomic<const BIG_tt_StreamReader*> g_StreamReader{nullptr};

u32 b_Streaming() {
  const BIG_tt_StreamReader* reader = g_StreamReader.load(std::memory_order_acquire);
  return reader != nullptr && reader->pfn_b_IsStreaming();
}

// Does not test for a null reader: b_OpenDynAccess calls it only on the branch where b_Streaming()
// has found one.
u32 u32_StreamWord(const char* name) { return g_StreamReader.load(std::memory_order_acquire)->pfn_u32_ReadWord(name); }

// Adds in 64 bits so that a carry reaches the high word: 0xFFFFFFF0 plus 32 gives 0x100000010.
i64_ i64_Add(i64_ position, u32 offset) { return i64_::From(position.Get() + offset); }

}  // namespace

// The release store pairs with the acquire loads above, so a thread that sees the pointer also
// sees the function pointers filled in before it was set. Null turns streaming off.
void BIG_SetStreamReader(const BIG_tt_StreamReader* reader) { g_StreamReader.store(reader, std::memory_order_release); }

BIG_S_P4::BIG_S_P4() : map_Shadow{}, mu32_ShadowCount(0) {}

BIG_S_P4::~BIG_S_P4() = default;

// The shadow bigfiles are owned here, and each one destroys its own shadows in turn.
// RegisterThread and UnregisterThread walk map_Shadow without holding this lock, so they must not
// run at the same time.
void BIG_S_P4::Destroy() {
  BIG_S::Destroy();
  sys::ScopedLock<sys::Mutex> lock(m_ShadowLock);
  const u32 count = mu32_ShadowCount.load();
  for (u32 i = 0; i < count; ++i) {
    map_Shadow[i]->Destroy();
    delete map_Shadow[i];
    map_Shadow[i] = nullptr;
  }
  mu32_ShadowCount.store(0, std::memory_order_release);
}

u32 BIG_S_P4::b_ReadFilePriv(BIG_tt_FileHeader_* header, void* data, void* refs) {
  // Tested first because a link stores a path instead of file data. The sizes passed on come from
  // the link's own header.
  if (header->u32_Flags & BIG_kFlagLink) {
    char link[BIG_kLinkSize];
    if (!b_ReadFileShortcutPathPriv(header, link)) return 0;
    return b_ReadThroughLink(link, data, header->u32_RealSize, refs, header->u32_RefSize, 0);
  }
  return b_ReadStoredData(header, data, refs, 1, 1);
}

// ---- Thread registration

u32 BIG_S_P4::RegisterThread() {
  const u32 slot = BIG::RegisterThread();
  // A thread that got no slot here is not registered with the shadows either.
  if (slot == 0xFFFFFFFFu) return slot;
  const u32 count = u32_GetShadowCount();
  // The shadow is asked for the same slot number but may give another, so a slot number is only
  // meaningful for the bigfile that returned it.
  for (u32 i = 0; i < count; ++i) map_Shadow[i]->u32_RegisterThreadPreferring(slot);
  return slot;
}

u32 BIG_S_P4::UnregisterThread() {
  const u32 slot = BIG::UnregisterThread();
  const u32 count = u32_GetShadowCount();
  // This also covers shadows the thread joined later through EnsureRegisteredWith. The result is
  // this bigfile's slot; those of the shadows are dropped.
  for (u32 i = 0; i < count; ++i) map_Shadow[i]->UnregisterThread();
  return slot;
}

void BIG_S_P4::EnsureRegisteredWith(BIG_S_P4* shadow) {
  // Without this, every registered thread would share slot 0 of a shadow
  // bigfile opened after it registered, and their seeks and reads would mix.
  const u32 slot = u32_GetThreadSlot();
  // Slot 0 here means the thread has no slot of its own, so there is nothing to pass on. Once the
  // shadow has given it another slot, further calls change nothing, which lets p_DynHolder call
  // this on each use.
  if (slot != 0 && shadow->u32_GetThreadSlot() == 0) shadow->u32_RegisterThreadPreferring(slot);
}

// ---- Dynamic accesses

u32 BIG_S_P4::b_OpenDynAccess(BIG_tt_DynAccess* access, u32 key, u32 fromStream) {
  STD_memclear(access, sizeof(*access));
  // Zero is a valid shadow index, so clearing the structure is not enough to say "this bigfile".
  access->i32_ShadowIndex = -1;
  i64_ position;
  if (!fromStream || !b_Streaming()) {
    position = i64_KeySearchPos(key);
    if (position.u32_High == 0xFFFFFFFFu) return 0;
    BIG_tt_FileHeader_ header;
    if (!ReadFileHeader(position, &header)) return 0;
    access->u32_Flags = header.u32_Flags;
    access->u32_StoredSize = header.u32_StoredSize;
    access->u32_RealSize = header.u32_RealSize;
    // For a link, only the position moves to the shadow bigfile, to the entry with the same key.
    // Flags and sizes stay those of the link's header, so u32_StoredSize is the size of the stored
    // path.
    if (header.u32_Flags & BIG_kFlagLink) {
      char link[BIG_kLinkSize];
      char translated[BIG_kLinkSize];
      if (!b_ReadFileShortcutPathPriv(&header, link)) return 0;
      Shadow_TranslateLink(key, link, translated);
      const u32 index = Shadow_u32_GetShadowBFIndex(translated);
      if (index == 0xFFFFFFFFu) return 0;
      access->i32_ShadowIndex = static_cast<i32>(index);
      position = map_Shadow[index]->i64_KeySearchPos(key);
      if (position.u32_High == 0xFFFFFFFFu) return 0;
    }
  } else {
    // The stream holds the flags, the real size and the shadow bigfile's
    // suffix (".<branch>.<extension>") of an access opened while recording.
    access->u32_Flags = u32_StreamWord("flags");
    // The words must be read in the order they were recorded: flags, real size, then the suffix.
    // The stored size is not among them and stays 0.
    access->u32_RealSize = u32_StreamWord("real size");
    char suffix[32];
    // Eight words of four bytes fill the suffix; the last byte is then forced to zero, leaving at
    // most 31 characters.
    for (u32 i = 0; i < sizeof(suffix); i += 4) {
      const u32 word = u32_StreamWord("shadow suffix");
      STD_memcpy(suffix + i, &word, 4);
    }
    suffix[sizeof(suffix) - 1] = 0;
    const u32 index = Shadow_u32_GetShadowBFIndex(suffix);
    if (index == 0xFFFFFFFFu) return 0;
    access->i32_ShadowIndex = static_cast<i32>(index);
    position = map_Shadow[index]->i64_KeySearchPos(key);
    if (position.u32_High == 0xFFFFFFFFu) {
      // The shadow index is already set at this point, so the absent position is what makes
      // p_SeekDyn refuse the access.
      access->i64_DataPos = i64_Absent;
      return 0;
    }
  }
  // A key search gives the position of the file header; the data starts 32 bytes later, so an
  // entry at 5536 has its data at 5568.
  access->i64_DataPos = i64_Add(position, BIG_kFileHeaderSize);
  return 1;
}

// Opening stores only values in the access and no handle of its own, so there is nothing to
// release.
void BIG_S_P4::CloseDynAccess(BIG_tt_DynAccess* access) {
  STD_memclear(access, sizeof(*access));
  access->i32_ShadowIndex = -1;
}

BIG* BIG_S_P4::p_DynHolder(const BIG_tt_DynAccess* access) {
  if (access->i32_ShadowIndex < 0) return this;
  BIG_S_P4* shadow = p_GetShadow(static_cast<u32>(access->i32_ShadowIndex));
  if (!shadow) {
    BIG_u32_Fail("%s: a dynamic access names shadow bigfile %d, which is not open", maz_Path,
                 access->i32_ShadowIndex);
    return nullptr;
  }
  EnsureRegisteredWith(shadow);
  return shadow;
}

// Returns the bigfile to read from, with the calling thread's slot placed, or null. The offset is
// not compared with the sizes in the access, so callers must stay within the data themselves.
BIG* BIG_S_P4::p_SeekDyn(BIG_tt_DynAccess* access, u32 offset) {
  BIG* holder = p_DynHolder(access);
  if (!holder || access->i64_DataPos.u32_High == 0xFFFFFFFFu) return nullptr;
  if (holder->i64_IOSeekBigFile(i64_Add(access->i64_DataPos, offset), STD_kSeekBegin).b_IsAbsent()) return nullptr;
  return holder;
}

void BIG_S_P4::SeekDynAccess(BIG_tt_DynAccess* access, u32 offset) { p_SeekDyn(access, offset); }

// Delivers the bytes as stored: chunked or LZO1X data is not expanded here.
u32 BIG_S_P4::b_ReadDynAccess(BIG_tt_DynAccess* access, void* buffer, u32 offset, u32 n) {
  BIG* holder = p_SeekDyn(access, offset);
  return holder ? holder->b_IOReadBigFile(buffer, n) : 0;
}

// The asynchronous reads of the file layer read at the handle's own position.
STD_tt_FileHandle BIG_S_P4::h_SeekDynHandle(BIG_tt_DynAccess* access, u32 offset) {
  BIG* holder = p_SeekDyn(access, offset);
  if (!holder) return STD_kInvalidFileHandle;
  BIG_tt_BigAccess_* slot = holder->GetBigAccess();
  // p_SeekDyn moves only the position kept in the slot, so the system handle needs a seek of its
  // own.
  if (STD_i64_IOSeekFile(slot->h_File, i64_Add(access->i64_DataPos, offset), STD_kSeekBegin).b_IsAbsent())
    return STD_kInvalidFileHandle;
  // The handle still belongs to the slot, and callers must not close it.
  return slot->h_File;
}

u32 BIG_S_P4::b_ReadDynAccessAsyncWait(BIG_tt_DynAccess* access, void* buffer, u32 offset, u32 n, void* wait) {
  const STD_tt_FileHandle h = h_SeekDynHandle(access, offset);
  return h != STD_kInvalidFileHandle ? STD_b_IOReadFileAsyncWait(h, buffer, n, wait) : 0;
}

u32 BIG_S_P4::b_ReadDynAccessAsyncNoWait(BIG_tt_DynAccess* access, void* buffer, u32 offset, u32 n,
                                         STD_tdpfn_ReadDone callback, void* context) {
  const STD_tt_FileHandle h = h_SeekDynHandle(access, offset);
  if (h == STD_kInvalidFileHandle) {
    // The caller still gets its one completion, with nothing read.
    if (callback) callback(0, context);
    return 0;
  }
  return STD_b_IOReadFileAsyncNoWait(h, i64_Add(access->i64_DataPos, offset), buffer, n, callback, context);
}
