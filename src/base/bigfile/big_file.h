// The bigfile store: the objects that open a packed project data file and
// read its stored files (layout in big_format.h).
//
// BIG      the core: opens the file, keeps a sorted index from 32-bit keys to
//          file positions, reads stored files (plain, LZO1X, links) and their
//          reference tables. Abstract: its file operations are virtual.
// BIG_S    the file operations over the engine's file services, links to
//          ordinary files.
// BIG_S_P4 the class of every bigfile the engine opens: chunk-compressed data,
//          the read limit, dynamic accesses and shadow bigfiles (big_shadow.cpp).
//
// Access slots. Each object has 5 access slots, each with its own file handle;
// a thread reads through its own slot, so threads never move each other's
// file position. Slot 0 serves the thread that constructed the object and
// every thread that never registered (such threads must not read at the same
// time); RegisterThread hands out slots 1 to 4. The temporary buffers of a
// slot are class-wide, one set per slot number, shared by all bigfiles.
//
// Temporary reads (p_ReadFileTmpWPos without the persistent flag,
// pt_RefsReadFileTmpWPos) return the calling thread's read buffer: it stays
// valid until that thread's next temporary read from any bigfile through the
// same slot number, so a caller copies what it keeps.
//
// Stored data is outside input. Every size, count and position read from the
// file is checked against the file, the destination and the declared
// capacities; a bad file makes the operation fail (0 or null) and leaves a
// description in BIG_pz_GetLastError. No read or write leaves a buffer.
#pragma once

#include <atomic>

#include "base/bigfile/big_format.h"
#include "base/containers/too_sarray.h"
#include "base/files/std_file.h"
#include "base/memory/memory_arena.h"
#include "platform/sys/locks.h"
#include "platform/sys/types.h"

// The in-memory file-table record, which exists only while b_Open runs.
struct BIG_tt_FatEntry {
  char az_Name[BIG_kNameSize];  // always terminated within the 64 characters
  u32 u32_Extra;
  u32 h_Key;
  i64_ i64_Pos;
  u16 u16_Extra;
};

// A growable temporary buffer. Its contents stay valid until the next
// request on the same buffer.
struct BIG_tt_TmpBuffer_ {
  void* p_Data;
  u32 u32_Size;
  u32 u32_Capacity;
};

// One access slot.
struct BIG_tt_BigAccess_ {
  u32 b_InUse;
  STD_tt_FileHandle h_File;  // STD_kInvalidFileHandle when none
  BIG_tt_TmpBuffer_* p_BufRead;
  BIG_tt_TmpBuffer_* p_BufWrite;
  BIG_tt_TmpBuffer_* p_BufRef;
  // The slot's file position and read-ahead window. Reads go to the file at
  // a position, and a small read fills the window, so that a file header and
  // a small stored file after it arrive in one system read.
  i64 i64_Pos;
  u8* pu8_Window;  // BIG::kReadAheadSize bytes from the arena, or null
  i64 i64_WindowPos;
  u32 u32_WindowBytes;
  // While a temporary read runs: file bytes it has already placed in the
  // caller's destination (from i64_ViewPos on), which reads of those
  // positions take instead of the file. Not owned.
  const u8* pu8_View;
  i64 i64_ViewPos;
  u32 u32_ViewBytes;
};

// A dynamic access: a handle on the raw stored bytes of one entry, filled by
// b_OpenDynAccess and owned by the caller.
struct BIG_tt_DynAccess {
  i64_ i64_DataPos;      // entry position + 32: the first stored byte
  u32 u32_Flags;         // of the main entry's file header
  i32 i32_ShadowIndex;   // shadow bigfile holding the data; -1: the bigfile itself
  u32 u32_StoredSize;    // of the main entry's file header
  u32 u32_RealSize;      // of the main entry's file header
};

// The read limit the resource loader sets around one read: temporary reads
// deliver at most this many bytes (0xFFFFFFFF: no limit).
extern u32 LOA_gu32_MaxBytesRead;

// Expands chunk-compressed data of storedSize bytes at source into
// destination, which holds realSize bytes. *total (when not null) receives
// the bytes produced. Returns 1 when the chunks expand to exactly realSize
// bytes; 0, with an error text, when the chunk table or a chunk does not fit
// the stored data or the destination.
u32 LOA_UncompressChunks(u32 realSize, const void* source, u32 storedSize, void* destination, u32* total);

// One LZO1X block of n bytes expanded into destination, which must receive
// exactly realSize bytes. 1, or 0 with an error text.
u32 BIG_b_UncompressLzo(const void* source, u32 n, void* destination, u32 realSize);

// Set by start-up when the command line asks for a shared open ("openshare",
// "readonly"): every bigfile is then opened with write sharing.
extern u32 BIG_gu32_OpenShared;

// The calling thread's description of the last bigfile failure ("" when
// none yet). Failures are also handed to the report function when one is
// installed; the previous one is returned.
const char* BIG_pz_GetLastError();
using BIG_tdpfn_Report = void (*)(const char* text);
BIG_tdpfn_Report BIG_SetReportFunction(BIG_tdpfn_Report report);
// Records a failure (and returns 0 for the caller's convenience).
u32 BIG_u32_Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A dynamic access opened while a load stream is read takes its record
// (flags, real size, shadow suffix) from the stream instead of the file. The
// loader, which owns the streams, hands its reader over when it begins one;
// until then no thread is streaming.
struct BIG_tt_StreamReader {
  u32 (*pfn_b_IsStreaming)();              // 1 while the calling thread reads a stream
  u32 (*pfn_u32_ReadWord)(const char* name);  // the stream's next 32-bit word
};
void BIG_SetStreamReader(const BIG_tt_StreamReader* reader);

class BIG {
 public:
  static constexpr u32 mcu32_MaxBigAccess = 5;
  static constexpr u32 kPathSize = 1024;
  static constexpr u32 kFlagProduct = 0x1;  // file name "QTZ...", extension ".bf"
  // Reads shorter than half of this fill the slot's read-ahead window.
  static constexpr u32 kReadAheadSize = 8192;
  // The most a temporary read takes in its first read of a stored file
  // whose extent is known; a larger file takes a second read.
  static constexpr u32 kEntryReadMax = 2u << 20;

  BIG();
  // A bigfile object owns handles and a thread-local index: it is not copied.
  BIG(const BIG&) = delete;
  BIG& operator=(const BIG&) = delete;
  // Releases the thread-local index only; Destroy releases the rest.
  virtual ~BIG();
  // Closes every handle, frees the key index and the buffers, clears the flags.
  virtual void Destroy();

  // File operations, on the calling thread's access slot.
  virtual u32 b_IOCreateBigFile(const char* path) = 0;
  virtual u32 b_IOOpenBigFile(const char* path, u32 shareWrite) = 0;
  virtual void IOCloseBigFile() = 0;
  virtual u32 b_IOReadBigFile(void* buffer, u32 n) = 0;
  virtual u32 b_IOWriteBigFile(const void* buffer, u32 n) = 0;
  virtual i64_ i64_IOSeekBigFile(i64_ position, u32 mode) = 0;
  virtual u32 b_IOLockBigFile(i64_ position, u32 length, u32 shared) = 0;
  virtual u32 b_IOUnlockBigFile(i64_ position, u32 length) = 0;
  virtual void IOGetTime64BigFile(u32 time[2]) = 0;
  virtual i32 i32_IOCompareTime64BigFile(const u32 a[2], const u32 b[2]) = 0;
  virtual i64_ i64_IOGetFileLength() = 0;

  // Seeks to the position and reads the 32-byte file header. 1, or 0 (the
  // header zeroed) when it cannot be read.
  virtual u32 ReadFileHeader(i64_ position, BIG_tt_FileHeader_* header);
  // A link to an ordinary file (BIG form of b_ReadFilePriv).
  virtual u32 b_ReadFileShortcutPriv(BIG_tt_FileHeader_* header, void* data, void* refs) = 0;
  // With the file just behind the header: delivers the data into `data`
  // (which holds header->u32_RealSize bytes; null skips the data), then the
  // reference table into `refs` (header->u32_RefSize bytes) when not null.
  virtual u32 b_ReadFilePriv(BIG_tt_FileHeader_* header, void* data, void* refs);

  // Dynamic accesses (BIG_S_P4).
  virtual u32 b_OpenDynAccess(BIG_tt_DynAccess* access, u32 key, u32 fromStream) = 0;
  virtual void CloseDynAccess(BIG_tt_DynAccess* access) = 0;
  virtual void SeekDynAccess(BIG_tt_DynAccess* access, u32 offset) = 0;
  virtual u32 b_ReadDynAccess(BIG_tt_DynAccess* access, void* buffer, u32 offset, u32 n) = 0;
  virtual u32 b_ReadDynAccessAsyncWait(BIG_tt_DynAccess* access, void* buffer, u32 offset, u32 n, void* wait) = 0;
  virtual u32 b_ReadDynAccessAsyncNoWait(BIG_tt_DynAccess* access, void* buffer, u32 offset, u32 n,
                                         STD_tdpfn_ReadDone callback, void* context) = 0;
  virtual void CancelDynAccessAsyncNoWait(BIG_tt_DynAccess* access) = 0;

  // Gives the calling thread a slot of its own (1 to 4) with its own handle;
  // 0xFFFFFFFF when none is free. A thread that holds a slot keeps it.
  virtual u32 RegisterThread();
  // Releases the calling thread's slot; returns its number (0: it had none).
  virtual u32 UnregisterThread();
  // The calling thread's slot (slot 0 for a thread that never registered).
  virtual BIG_tt_BigAccess_* GetBigAccess();
  BIG_tt_BigAccess_* GetBigAccess(u32 slot) { return &ma_Access[slot < mcu32_MaxBigAccess ? slot : 0]; }
  // The calling thread's slot number.
  u32 u32_GetThreadSlot() const;

  // Opens the bigfile (magic, file table, key index, product flag). 1 or 0.
  [[nodiscard]] u32 b_Open(const char* path, u32 shareWrite, u32 noWrite);
  u32 ReadHeader();
  u32 ReadFatFiles();
  void DestroyFat();

  // The key index.
  void KeyAddPos(u32 key, i64_ position);
  void KeyRemovePos(u32 key);
  i64_ i64_KeySearchPos(u32 key) const;
  u32 u32_GetKeyCount() const { return mo_KeyIndex.u32_GetCount(); }
  u32 h_GetKeyAt(u32 index) const { return mo_KeyIndex.u32_GetKeyAt(index); }

  // One read of n bytes at a position through the calling thread's slot
  // `access`, past the slot's window: a stored file's header and the bytes
  // after it. The slot's position is left just behind the header, as after
  // ReadFileHeader. Returns the bytes read (0 when the file operations offer
  // no such read).
  virtual u32 u32_IOReadEntryAt(BIG_tt_BigAccess_* access, i64_ position, void* data, u32 n);

  // Reads a link's path into path (BIG_kLinkSize bytes, terminated).
  u32 b_ReadFileShortcutPathPriv(BIG_tt_FileHeader_* header, char* path);

  // The whole stored file at a position, expanded, with one zero byte
  // appended; *size receives min(real size, LOA_gu32_MaxBytesRead). Into a
  // new block when persistent (from the temporary stack when useTmpStack),
  // else into the calling thread's read buffer. Null on failure.
  void* p_ReadFileTmpWPos(i64_ position, u32* size, u32 persistent, u32 useTmpStack);
  // The same for a file-table index (only while b_Open runs).
  void* p_ReadFileTmp(u32 fatIndex, u32* size, u32 persistent);
  // The reference table of the stored file at a position; *count receives
  // the record count. A file without references gives 12 zero bytes.
  BIG_tt_Ref_* pt_RefsReadFileTmpWPos(i64_ position, u32* count, u32 persistent);

  // Temporary buffers.
  static u32 b_RequestTmpBuf(BIG_tt_TmpBuffer_* buffer, u32 n);
  static void DestroyTmpBuf(BIG_tt_TmpBuffer_* buffer);
  void DestroyAllTmpBuf();
  void InitBigAccessStructs();
  void DestroyBigAccessStructs();

  const char* pz_GetPath() const { return maz_Path; }
  u32 u32_GetFlags() const { return mu32_Flags; }
  const BIG_tt_Header_& GetHeader() const { return mt_Header; }
  u32 b_IsOpen() const { return mb_Open; }
  static u32 u32_GetInstanceCount() { return msu32_NbInstances.load(); }
  // The bytes from the stored file at a position to the next stored file,
  // file-table block or the end of the file: what one read of the file
  // header, the data and the reference table takes. 0 for a position where
  // no stored file of the table starts.
  u32 u32_ExtentAt(i64 position) const;

 protected:
  // Shared body of the b_ReadFilePriv forms once links are handled: the data
  // (expanded when stored < real, or when chunked and chunks are understood)
  // and the references.
  u32 b_ReadStoredData(BIG_tt_FileHeader_* header, void* data, void* refs, u32 chunked, u32 readLimit);
  // The next n bytes when the calling thread's read-ahead window holds them
  // (the position moves past them), else null.
  const u8* p_TakeBuffered(u32 n);
  // Reads the reference table that follows the data.
  u32 b_ReadRefs(const BIG_tt_FileHeader_* header, void* refs);
  // RegisterThread, taking the slot of that number when it is free.
  u32 u32_RegisterThreadPreferring(u32 preferred);
  // Closes a slot's handle and frees its read-ahead window.
  static void CloseSlotFile(BIG_tt_BigAccess_* access);
  // Opens the handle of a slot for the calling thread and points it at the
  // class-wide buffers of its number.
  void InitSlot(u32 slot);
  // The thread-local slot number of this object.
  void SetThreadSlot(u32 slot);
  // Records the file's path; 0 when it does not fit.
  u32 b_SetPath(const char* path);
  // Takes the sorted positions of the stored files and file-table blocks
  // and the file's length (an arena block of count positions).
  void SetExtents(u64* boundaries, u32 count);

  char maz_Path[kPathSize];
  u32 mu32_Flags;
  TOOsarray mo_KeyIndex;  // key -> i64_ position
  BIG_tt_Header_ mt_Header;
  BIG_tt_FatEntry* mpt_Fat;                  // only while b_Open runs
  BIG_tt_FatBlockHeader_* mpt_FatBlocks;     // only while b_Open runs
  u8* mpu8_SecondTable;                      // only while b_Open runs
  u64* mpu64_Extents;                        // sorted, see u32_ExtentAt
  u32 mu32_ExtentCount;
  // Every kExtentRun-th extent boundary: a search looks here first and then
  // inside one run, so that it touches two pages whatever the file count.
  static constexpr u32 kExtentRun = 512;
  u64* mpu64_ExtentRuns;
  u32 mu32_ExtentRunCount;
  u32 mu32_TlsIndex;
  BIG_tt_BigAccess_ ma_Access[mcu32_MaxBigAccess];
  u32 mb_NoWrite;
  u32 mb_Open;
  sys::Mutex m_SlotLock;  // slot hand-out and release

  static std::atomic<u32> msu32_NbInstances;
  static BIG_tt_TmpBuffer_ ms_BufRead[mcu32_MaxBigAccess];
  static BIG_tt_TmpBuffer_ ms_BufWrite[mcu32_MaxBigAccess];
  static BIG_tt_TmpBuffer_ ms_BufRef[mcu32_MaxBigAccess];
};

class BIG_S : public BIG {
 public:
  BIG_S();
  ~BIG_S() override;
  void Destroy() override;

  u32 b_IOCreateBigFile(const char* path) override;
  u32 b_IOOpenBigFile(const char* path, u32 shareWrite) override;
  void IOCloseBigFile() override;
  u32 b_IOReadBigFile(void* buffer, u32 n) override;
  // 1 without writing when the bigfile was opened with the no-write flag.
  u32 b_IOWriteBigFile(const void* buffer, u32 n) override;
  i64_ i64_IOSeekBigFile(i64_ position, u32 mode) override;
  u32 b_IOLockBigFile(i64_ position, u32 length, u32 shared) override;
  u32 b_IOUnlockBigFile(i64_ position, u32 length) override;
  void IOGetTime64BigFile(u32 time[2]) override;
  i32 i32_IOCompareTime64BigFile(const u32 a[2], const u32 b[2]) override;
  i64_ i64_IOGetFileLength() override;
  u32 u32_IOReadEntryAt(BIG_tt_BigAccess_* access, i64_ position, void* data, u32 n) override;

  // The linked path names an ordinary file, relative to the bigfile's folder.
  u32 b_ReadFileShortcutPriv(BIG_tt_FileHeader_* header, void* data, void* refs) override;

  u32 b_OpenDynAccess(BIG_tt_DynAccess*, u32, u32) override { return 0; }
  void CloseDynAccess(BIG_tt_DynAccess*) override {}
  void SeekDynAccess(BIG_tt_DynAccess*, u32) override {}
  u32 b_ReadDynAccess(BIG_tt_DynAccess*, void*, u32, u32) override { return 0; }
  u32 b_ReadDynAccessAsyncWait(BIG_tt_DynAccess*, void*, u32, u32, void*) override { return 0; }
  u32 b_ReadDynAccessAsyncNoWait(BIG_tt_DynAccess*, void*, u32, u32, STD_tdpfn_ReadDone, void*) override {
    return 0;
  }
  void CancelDynAccessAsyncNoWait(BIG_tt_DynAccess*) override {}
};

// Every bigfile of the engine; allocated from the engine arena.
class BIG_S_P4 : public BIG_S, public MEM_Allocator_S {
 public:
  static constexpr u32 kMaxShadows = 50;
  static constexpr u32 kShadowNameSize = 512;  // composed shadow names, terminator included

  BIG_S_P4();
  ~BIG_S_P4() override;
  // BIG_S::Destroy, then every shadow bigfile is destroyed and deleted.
  void Destroy() override;

  // Adds chunk-compressed data, the read limit on plain data and reads
  // through links into shadow bigfiles.
  u32 b_ReadFilePriv(BIG_tt_FileHeader_* header, void* data, void* refs) override;

  u32 b_OpenDynAccess(BIG_tt_DynAccess* access, u32 key, u32 fromStream) override;
  void CloseDynAccess(BIG_tt_DynAccess* access) override;
  void SeekDynAccess(BIG_tt_DynAccess* access, u32 offset) override;
  u32 b_ReadDynAccess(BIG_tt_DynAccess* access, void* buffer, u32 offset, u32 n) override;
  u32 b_ReadDynAccessAsyncWait(BIG_tt_DynAccess* access, void* buffer, u32 offset, u32 n, void* wait) override;
  // Reads at once, then calls callback(bytes really read, context) exactly
  // once, also when the read fails. Returns 1 only when all n bytes arrived.
  u32 b_ReadDynAccessAsyncNoWait(BIG_tt_DynAccess* access, void* buffer, u32 offset, u32 n,
                                 STD_tdpfn_ReadDone callback, void* context) override;
  void CancelDynAccessAsyncNoWait(BIG_tt_DynAccess*) override {}

  // Also with / from every shadow bigfile open now.
  u32 RegisterThread() override;
  u32 UnregisterThread() override;

  // Shadow bigfiles and link paths (big_shadow.cpp).
  // Reads a stored file through a link; the size out is not written.
  virtual u32 Shadow_b_ReadFile(const char* link, void* data, void* refs, u32 translated, u32* size);
  virtual u32 Shadow_b_ReadFileHeader(const char* link, BIG_tt_FileHeader_* header, u32 translated);
  // The hexadecimal key between the link's last '/' and the next '.'; 0
  // without '/'.
  virtual u32 Shadow_h_GetKeyFromLink(const char* link);
  // "<$shadow$>/%02x/%02x/%08x.<branch>.<extension>" into out
  // (BIG_kLinkSize bytes); nothing when branch is null.
  virtual void Shadow_GetLink(u32 key, const char* branch, const char* extension, char* out);
  // The link for the current branch of its extension (empty when the link
  // has no extension or the extension no shadow definition). out holds
  // BIG_kLinkSize bytes.
  void Shadow_TranslateLink(u32 key, const char* link, char* out);
  // Index of the shadow bigfile of a link, opened on first use; 0xFFFFFFFF
  // when it cannot be found or opened. The second argument is not read.
  u32 Shadow_u32_GetShadowBFIndex(const char* link, u32 unused = 0);
  u32 Shadow_u32_OpenShadowBF(const char* name, u32 unused = 0);
  // Path of the shadow bigfile of a link, or null.
  const char* Shadow_GetShadowBFName(const char* link);
  i64_ Shadow_i64_KeyToPosInShadowBF(const char* link, u32 key);

  u32 u32_GetShadowCount() const { return mu32_ShadowCount.load(std::memory_order_acquire); }
  BIG_S_P4* p_GetShadow(u32 index) const { return index < u32_GetShadowCount() ? map_Shadow[index] : nullptr; }

  // Priorities do not exist on this platform.
  void ChangePrio(u32) {}
  void ChangePrioDynAccess(u32, BIG_tt_DynAccess*) {}

 private:
  // The bigfile that holds an access's data, with the calling thread's slot
  // made ready there; null for a bad shadow index.
  BIG* p_DynHolder(const BIG_tt_DynAccess* access);
  // Seeks the holder to data position + offset.
  BIG* p_SeekDyn(BIG_tt_DynAccess* access, u32 offset);
  // The same, moving the holder's system handle there too.
  STD_tt_FileHandle h_SeekDynHandle(BIG_tt_DynAccess* access, u32 offset);
  // A thread registered here also reads a shadow bigfile opened after it
  // registered through a slot of its own.
  void EnsureRegisteredWith(BIG_S_P4* shadow);
  // Reads through a link with the capacities the main entry's header gives
  // (0xFFFFFFFF: the linked header's own sizes are trusted).
  u32 b_ReadThroughLink(const char* link, void* data, u32 dataCapacity, void* refs, u32 refCapacity,
                        u32 translated);
  // The shadow bigfile's file name for a link, into name (kShadowNameSize).
  u32 b_ComposeShadowName(const char* link, char* name);
  // Shadow_u32_OpenShadowBF with the shadow lock held.
  u32 u32_OpenShadowLocked(const char* name);
  // The shadow bigfile of a link made ready for the calling thread, or null.
  BIG_S_P4* p_FindShadow(const char* link, u32 key, u32 translated, i64_* position);

  BIG_S_P4* map_Shadow[kMaxShadows];
  std::atomic<u32> mu32_ShadowCount;
  sys::Mutex m_ShadowLock;  // find-or-open and append
};
