// The engine's file, folder, path and clock services.
//
// Thin calls over the platform layer: they pass their arguments on, record
// the system error number in STD_gi_IOLastError where noted, and answer 1 or
// 0. Paths use '/' ('\' is accepted too). Calls marked (m) first expand the
// path's leading configuration macro ("<$exepath$>/...", see cfg_text.h);
// calls marked (e) record the error number (2 file not found, 3 path not
// found, 5 access denied, ...; 0 after a success).
//
// Blocking reads call the idle callback with 1 just before and 0 just after
// the read, so that a thread that holds a lock while it loads can let other
// threads run meanwhile.
#pragma once

#include <atomic>

#include "platform/sys/file.h"
#include "platform/sys/file_search.h"
#include "platform/sys/file_system.h"
#include "platform/sys/types.h"

// A 64-bit file position or size as two 32-bit words, high word first, in
// memory as in stored data. All ones in both words means failure or absence.
struct i64_ {
  u32 u32_High;
  u32 u32_Low;

  static constexpr i64_ From(i64 v) {
    return i64_{static_cast<u32>(static_cast<u64>(v) >> 32), static_cast<u32>(static_cast<u64>(v))};
  }
  constexpr i64 Get() const { return static_cast<i64>((static_cast<u64>(u32_High) << 32) | u32_Low); }
  constexpr bool b_IsAbsent() const { return u32_High == 0xFFFFFFFFu && u32_Low == 0xFFFFFFFFu; }
};
static_assert(sizeof(i64_) == 8);
inline constexpr i64_ i64_Absent{0xFFFFFFFFu, 0xFFFFFFFFu};

using STD_tt_FileHandle = sys::FileHandle;
inline constexpr STD_tt_FileHandle STD_kInvalidFileHandle = sys::kInvalidFileHandle;
using STD_tt_FindHandle = sys::FindHandle;
inline constexpr STD_tt_FindHandle STD_kInvalidFindHandle = sys::kInvalidFindHandle;
// The search record: attributes (0x10 folder, 0x1 read-only, 0x400 link),
// times, size and name of one entry.
using STD_tt_FindData = sys::FindData;

// Capacity of the path buffers of this module and of STD_GetConsolePath's
// output, terminator included.
inline constexpr u32 STD_kPathSize = 260;

// Largest piece STD_b_IOReadFileSync reads at once (50 MiB).
inline constexpr u32 STD_kReadPiece = 52428800;

// The system error number recorded by the calls marked (e); the last writer
// wins when several threads use the file layer.
extern std::atomic<i32> STD_gi_IOLastError;

// ---- Paths

// The executable's folder with '/' separators, without the file name and
// without a trailing '/'; computed on the first call and kept.
char* STD_IOGetExecPath();
// The process's current folder with '/' separators (recomputed on each call,
// into a buffer shared by all callers).
char* STD_IOGetCurrPath();
// The folder of a file path: a copy with '/' separators cut before its last
// '/'; "." for a bare file name.
char* STD_IOGetProjectPath(const char* path);
// The storage folder of a named area, into out (STD_kPathSize bytes).
// "Cache": the user's cache folder, then "Marvick" and "QTZ" (each created
// when missing), then the name. Any other name: the executable's folder, then
// the name.
void STD_GetConsolePath(const char* name, char* out);

// ---- Opening. Each returns the handle, or STD_kInvalidFileHandle. Sharing
// flags are accepted for the callers' sake; this system never refuses an
// open because another handle has the file open.

// Read and write; the file is created or truncated; writes go through. (m)(e)
STD_tt_FileHandle STD_h_IOCreateFile(const char* path);
// Read, or read and write when readOnly is 0; the file must exist; writes go
// through. (m)(e)
STD_tt_FileHandle STD_h_IOOpenFile(const char* path, u32 shareWrite, u32 readOnly);
// Read; the file must exist. (m)(e)
STD_tt_FileHandle STD_h_IOOpenReadFile(const char* path, u32 shareWrite);
// Write; the file must exist when `existing` is set, else it is created or
// truncated; writes go through. (m)(e)
STD_tt_FileHandle STD_h_IOOpenWriteFile(const char* path, u32 existing);
// Write; the file must exist when `existing` is set, else it is opened or
// created (never truncated); writes go through. (m)(e)
STD_tt_FileHandle STD_h_IOOpenOrCreateWriteFile(const char* path, u32 existing);

void STD_IOCloseFile(STD_tt_FileHandle h);
void STD_IOFlushFile(STD_tt_FileHandle h);

// ---- Reading, writing, positions

// One blocking read of n bytes around the idle callback; 1 only when exactly
// n bytes were read. (e)
u32 STD_b_IOReadFile(STD_tt_FileHandle h, void* buffer, u32 n);
// As STD_b_IOReadFile for n up to STD_kReadPiece; larger reads are made in
// consecutive pieces of STD_kReadPiece bytes (the last one shorter), stopping
// at the first failed or short piece. 1 only when all n bytes were read.
u32 STD_b_IOReadFileSync(STD_tt_FileHandle h, void* buffer, u32 n);
// Reads up to n bytes at a position without moving the file position, in
// pieces of at most STD_kReadPiece bytes, each around the idle callback.
// Returns the bytes read (fewer at the end of the file or after an error). (e)
u32 STD_u32_IOReadFileAt(STD_tt_FileHandle h, i64_ position, void* buffer, u32 n);
// The same as STD_b_IOReadFile; the request record is not used here.
u32 STD_b_IOReadFileAsyncWait(STD_tt_FileHandle h, void* buffer, u32 n, void* request);
// Reads n bytes at once at the current position (the position argument is
// not used here), then calls callback(bytes read, user) when callback is not
// null. Returns 1 only when all n bytes were read.
using STD_tdpfn_ReadDone = void (*)(u32 bytes, void* user);
u32 STD_b_IOReadFileAsyncNoWait(STD_tt_FileHandle h, i64_ position, void* buffer, u32 n, STD_tdpfn_ReadDone callback,
                                void* user);
// Writes n bytes; 1 only when all of them were written. (e)
u32 STD_b_IOWriteFile(STD_tt_FileHandle h, const void* buffer, u32 n);

// Reads one line, a byte at a time (each read around the idle callback), up
// to a line feed, which is not stored; a carriage return before it stays.
// Returns 1 when a line feed ended the line; 0 at the end of the file or on a
// failed read, with the text read so far. The text is always terminated
// within `size` bytes: a longer line is cut and the rest of it, up to its
// line feed, is read and dropped. (e)
u32 STD_b_IOReadLine(STD_tt_FileHandle h, char* buffer, u32 size);
template <u32 N>
u32 STD_b_IOReadLine(STD_tt_FileHandle h, char (&buffer)[N]) {
  return STD_b_IOReadLine(h, buffer, N);
}

// Seek modes of STD_i64_IOSeekFile.
inline constexpr u32 STD_kSeekBegin = 1;
inline constexpr u32 STD_kSeekEnd = 2;
inline constexpr u32 STD_kSeekCurrent = 4;

// Current position, or i64_Absent.
i64_ STD_i64_IOGetSeekFile(STD_tt_FileHandle h);
// Mode 1 seeks from the start, 2 from the end, 4 from the current position;
// any other value goes to the system as its own seek method (0 start,
// 1 current, 2 end). Returns the new position, or i64_Absent on failure.
i64_ STD_i64_IOSeekFile(STD_tt_FileHandle h, i64_ offset, u32 mode);
// Size of the open file, or i64_Absent.
i64_ STD_i64_IOGetFileSize(STD_tt_FileHandle h);

// Locks `bytes` bytes from offset without waiting: exclusive (the handle must
// be open for writing) unless shared is set (the handle must be open for
// reading). Another handle's conflicting lock refuses it (33). (e)
u32 STD_b_IOLockFile(STD_tt_FileHandle h, i64_ offset, u32 bytes, u32 shared);
u32 STD_b_IOUnlockFile(STD_tt_FileHandle h, i64_ offset, u32 bytes);

// ---- Folders, searches, attributes

// The folder search of the platform layer (see platform/sys/file_search.h
// for the wildcard rules). (m)
STD_tt_FindHandle STD_h_IOFindFirstFile(const char* pattern, STD_tt_FindData* data);
u32 STD_b_IOFindNextFile(STD_tt_FindHandle h, STD_tt_FindData* data);
void STD_IOFindClose(STD_tt_FindHandle h);

// Adds to *count the files (not folders) of folder and, recursively, of its
// sub-folders; 0 when a folder cannot be listed. Links are counted as files
// and never entered.
u32 STD_b_IOCountFiles(const char* folder, i32* count);

// Creates one folder level.
void STD_CreateDir(const char* path);
// Removes a folder; when recursive, everything below it first. Links below
// the folder are removed, never followed.
void STD_DeleteDir(const char* path, u32 recursive);

// Deletes a file; the system's result. (m)
u32 STD_b_IODeleteFile(const char* path);
// Clears the read-only attribute, then deletes.
void STD_DeleteFile(const char* path);

// Copies source over destination (which is deleted first). 1 at once when
// the two names are equal (exactly: names are case-sensitive here) or name
// the same file; 0 when the source does not exist. (e)
u32 STD_b_CopyFile(const char* source, const char* destination);
// Moves source to destination (which is deleted first); a read-only source
// stays read-only. 1 at once for equal names or the same file; 0 when the
// source does not exist. (e)
u32 STD_b_MoveFile(const char* source, const char* destination);

void STD_SetFileAttributes(const char* path, u32 attributes);
// Attributes, or 0xFFFFFFFF when the entry does not exist.
u32 STD_u32_GetFileAttributes(const char* path);

// ---- File times (100-ns units since 1601, two words, low word first) and
// clocks

// time := 0, then the file's last-write time when it opens for reading. (m)(e)
void STD_IOGetFileTime64(const char* path, u32 time[2]);
// Sets the file's last-write time (it is opened for writing); 0 when it
// cannot be opened. (m)(e)
u32 STD_b_IOSetFileTime64(const char* path, const u32 time[2]);
// The current time as a file time.
void STD_IOGetTime64(u32 time[2]);
// -1, 0 or 1.
i32 STD_i32_IOCompareTime64(const u32 a[2], const u32 b[2]);
// out := a - b, in 64 bits.
void STD_IOGetRelativeTime64(u32 out[2], const u32 a[2], const u32 b[2]);

// Seconds since 1 January 1970, truncated to 32 bits.
u32 STD_u32_TimeGetTime();
// Fields of the current local time.
u8 STD_u8_TimeGetCurrentSec();
u8 STD_u8_TimeGetCurrentMin();
u8 STD_u8_TimeGetCurrentHour();
u8 STD_u8_TimeGetCurrentDay();    // 1 to 31
u8 STD_u8_TimeGetCurrentMonth();  // 0 to 11
u16 STD_u16_TimeGetCurrentYear();  // full year

// ---- Other

// Installs the idle callback and returns the previous one. A module that
// installs one restores the previous one when done.
using STD_tdpfn_IdleCallback = void (*)(u32 blocking);
STD_tdpfn_IdleCallback STD_IOSetIdleCallback(STD_tdpfn_IdleCallback callback);

// Paths handed to the file services may begin with a path macro ("<data>/x");
// the configuration expands them. Start-up installs that expansion here
// (returning the previous one); until then, and with null, paths are used as
// given. The expansion is called from any thread and returns a path valid
// until the calling thread's next expansion.
using STD_tdpfn_ExpandPath = const char* (*)(const char* path);
STD_tdpfn_ExpandPath STD_IOSetPathExpansion(STD_tdpfn_ExpandPath expand);
// The path as the file services open it: expanded when an expansion is
// installed.
const char* STD_pz_IOExpandPath(const char* path);

// The text of STD_gi_IOLastError (empty when it is 0), its line breaks turned
// into spaces and ending in one line feed, into text (at most size bytes,
// always terminated); then clears STD_gi_IOLastError.
void STD_IOGetLastSystemError(char* text, u32 size);
template <u32 N>
void STD_IOGetLastSystemError(char (&text)[N]) {
  STD_IOGetLastSystemError(text, N);
}

// The run-time library's quick sort (the order of equal items is not kept).
void STD_qsort(void* items, u32 count, u32 size, int (*compare)(const void*, const void*));
