// Opening, reading, writing, positions, locks, the idle callback and the
// last system error of the engine's file services.

#include <cstdlib>

#include "base/files/std_file.h"
#include "base/text/std_print.h"
#include "platform/sys/file_error.h"

std::atomic<i32> STD_gi_IOLastError{0};

namespace {

std::atomic<STD_tdpfn_IdleCallback> g_IdleCallback{nullptr};
std::atomic<STD_tdpfn_ExpandPath> g_ExpandPath{nullptr};

// Stores the number after successes as well as failures, so it belongs after the system call it
// reports on.
void RecordError() { STD_gi_IOLastError = static_cast<i32>(sys::u32_GetLastError()); }

void Idle(u32 blocking) {
  // The pointer is loaded once into a local, so another thread that clears the callback cannot
  // make it null between the test and the call.
  if (const STD_tdpfn_IdleCallback callback = g_IdleCallback.load(std::memory_order_acquire)) callback(blocking);
}

// One blocking read around the idle callback; the bytes read go to *done.
bool b_BlockingRead(STD_tt_FileHandle h, void* buffer, u32 n, u32* done) {
  Idle(1);
  const bool ok = sys::b_ReadFile(h, buffer, n, done);
  // Runs after a failed read too, so each 1 is matched by a 0; a callback that gives up a lock on
  // 1 relies on this to take it back.
  Idle(0);
  return ok;
}

STD_tt_FileHandle h_Open(const char* path, u32 access, u32 creation, u32 flags) {
  // Every open in this file passes through here, which gives them all the same path expansion and
  // error recording.
  const STD_tt_FileHandle h = sys::h_OpenFile(STD_pz_IOExpandPath(path), access, creation, flags);
  RecordError();
  return h;
}

}  // namespace

STD_tt_FileHandle STD_h_IOCreateFile(const char* path) {
  return h_Open(path, sys::kFileRead | sys::kFileWrite, sys::kFileCreateAlways, sys::kFileWriteThrough);
}

STD_tt_FileHandle STD_h_IOOpenFile(const char* path, u32 shareWrite, u32 readOnly) {
  (void)shareWrite;
  const u32 access = readOnly ? sys::kFileRead : (sys::kFileRead | sys::kFileWrite);
  return h_Open(path, access, sys::kFileOpenExisting, sys::kFileWriteThrough);
}

STD_tt_FileHandle STD_h_IOOpenReadFile(const char* path, u32 shareWrite) {
  (void)shareWrite;
  return h_Open(path, sys::kFileRead, sys::kFileOpenExisting, 0);
}

STD_tt_FileHandle STD_h_IOOpenWriteFile(const char* path, u32 existing) {
  return h_Open(path, sys::kFileWrite, existing ? sys::kFileOpenExisting : sys::kFileCreateAlways,
                sys::kFileWriteThrough);
}

STD_tt_FileHandle STD_h_IOOpenOrCreateWriteFile(const char* path, u32 existing) {
  // Open-always keeps the contents of a file that is already there, where create-always in
  // STD_h_IOOpenWriteFile empties it.
  return h_Open(path, sys::kFileWrite, existing ? sys::kFileOpenExisting : sys::kFileOpenAlways,
                sys::kFileWriteThrough);
}

void STD_IOCloseFile(STD_tt_FileHandle h) { sys::CloseFile(h); }

void STD_IOFlushFile(STD_tt_FileHandle h) { sys::b_FlushFile(h); }

u32 STD_b_IOReadFile(STD_tt_FileHandle h, void* buffer, u32 n) {
  u32 done = 0;
  const bool ok = b_BlockingRead(h, buffer, n, &done);
  RecordError();
  // A short read counts as failure even when the system call succeeded: asking for 100 bytes with
  // 60 left gives 0.
  return ok && done == n;
}

u32 STD_b_IOReadFileSync(STD_tt_FileHandle h, void* buffer, u32 n) {
  if (n <= STD_kReadPiece) return STD_b_IOReadFile(h, buffer, n);
  u8* p = static_cast<u8*>(buffer);
  for (u32 left = n; left > 0;) {
    // A read of 120,000,000 bytes is made as two pieces of 52,428,800 and a last one of
    // 15,142,400.
    const u32 piece = left < STD_kReadPiece ? left : STD_kReadPiece;
    u32 done = 0;
    // Pieces read before the failure stay in the buffer and the file position has moved past them,
    // so a caller that retries must seek back first.
    if (!b_BlockingRead(h, p, piece, &done) || done != piece) return 0;
    p += piece;
    left -= piece;
  }
  return 1;
}

u32 STD_u32_IOReadFileAt(STD_tt_FileHandle h, i64_ position, void* buffer, u32 n) {
  u8* p = static_cast<u8*>(buffer);
  u32 total = 0;
  while (total < n) {
    const u32 piece = n - total < STD_kReadPiece ? n - total : STD_kReadPiece;
    u32 done = 0;
    Idle(1);
    const bool ok = sys::b_ReadFileAt(h, static_cast<u64>(position.Get()) + total, p + total, piece, &done);
    Idle(0);
    // Added before the test below so that a partial piece still counts. With 20 bytes left and 50
    // asked for, the one piece yields 20, the loop ends and 20 is returned.
    total += done;
    if (!ok || done != piece) break;
  }
  RecordError();
  return total;
}

u32 STD_b_IOReadFileAsyncWait(STD_tt_FileHandle h, void* buffer, u32 n, void* request) {
  (void)request;
  return STD_b_IOReadFile(h, buffer, n);
}

u32 STD_b_IOReadFileAsyncNoWait(STD_tt_FileHandle h, i64_ position, void* buffer, u32 n, STD_tdpfn_ReadDone callback,
                                void* user) {
  (void)position;
  u32 done = 0;
  const bool ok = b_BlockingRead(h, buffer, n, &done);
  RecordError();
  // The completion carries what really arrived, so that a failed read is
  // never taken for data.
  if (callback) callback(ok ? done : 0, user);
  return ok && done == n;
}

u32 STD_b_IOWriteFile(STD_tt_FileHandle h, const void* buffer, u32 n) {
  u32 done = 0;
  const bool ok = sys::b_WriteFile(h, buffer, n, &done);
  RecordError();
  return ok && done == n;
}

u32 STD_b_IOReadLine(STD_tt_FileHandle h, char* buffer, u32 size) {
  if (!buffer || size == 0) return 0;
  i64 position = 0, end = 0;
  // Position and size are taken once and the loop then counts for itself, so bytes appended to the
  // file during the call are not read.
  if (!sys::b_SeekFile(h, 0, sys::kSeekCurrent, &position) || !sys::b_GetFileSize(h, &end)) {
    RecordError();
    buffer[0] = 0;
    return 0;
  }
  u32 length = 0;
  for (; position < end; ++position) {
    char c;
    u32 done = 0;
    if (!b_BlockingRead(h, &c, 1, &done) || done != 1) break;
    if (c == '\n') {
      buffer[length] = 0;
      RecordError();
      return 1;
    }
    // Keeps one byte for the terminator: with size 4, the line "abcdef" is stored as "abc" while
    // the loop goes on to consume the rest.
    if (length + 1 < size) buffer[length++] = c;
  }
  buffer[length] = 0;
  RecordError();
  // A last line without a line feed also ends here, with its text in the buffer, so a caller must
  // look at the text before taking 0 as nothing read.
  return 0;
}

i64_ STD_i64_IOGetSeekFile(STD_tt_FileHandle h) {
  i64 position;
  return sys::b_SeekFile(h, 0, sys::kSeekCurrent, &position) ? i64_::From(position) : i64_Absent;
}

i64_ STD_i64_IOSeekFile(STD_tt_FileHandle h, i64_ offset, u32 mode) {
  u32 method;
  // The engine's modes are tested first, so 1 and 2 mean start and end here, not the system's
  // current and end. Of the system's three methods only 0 reaches the default branch.
  switch (mode) {
    case STD_kSeekBegin: method = sys::kSeekBegin; break;
    case STD_kSeekEnd: method = sys::kSeekEnd; break;
    case STD_kSeekCurrent: method = sys::kSeekCurrent; break;
    default: method = mode; break;
  }
  i64 position;
  return sys::b_SeekFile(h, offset.Get(), method, &position) ? i64_::From(position) : i64_Absent;
}

i64_ STD_i64_IOGetFileSize(STD_tt_FileHandle h) {
  i64 size;
  return sys::b_GetFileSize(h, &size) ? i64_::From(size) : i64_Absent;
}

u32 STD_b_IOLockFile(STD_tt_FileHandle h, i64_ offset, u32 bytes, u32 shared) {
  // The platform call takes an exclusive flag, hence the negation.
  const bool ok = sys::b_LockFile(h, static_cast<u64>(offset.Get()), bytes, !shared);
  RecordError();
  return ok;
}

u32 STD_b_IOUnlockFile(STD_tt_FileHandle h, i64_ offset, u32 bytes) {
  const bool ok = sys::b_UnlockFile(h, static_cast<u64>(offset.Get()), bytes);
  RecordError();
  return ok;
}

STD_tdpfn_IdleCallback STD_IOSetIdleCallback(STD_tdpfn_IdleCallback callback) {
  // The release half pairs with the acquire load in Idle, so whatever the installing thread
  // prepared for the callback is visible to the thread that runs it.
  return g_IdleCallback.exchange(callback, std::memory_order_acq_rel);
}

STD_tdpfn_ExpandPath STD_IOSetPathExpansion(STD_tdpfn_ExpandPath expand) {
  return g_ExpandPath.exchange(expand, std::memory_order_acq_rel);
}

const char* STD_pz_IOExpandPath(const char* path) {
  const STD_tdpfn_ExpandPath expand = g_ExpandPath.load(std::memory_order_acquire);
  return expand != nullptr ? expand(path) : path;
}

void STD_IOGetLastSystemError(char* text, u32 size) {
  if (!text || size == 0) return;
  text[0] = 0;
  // Reads and clears in one step, so an error another thread records meanwhile is kept for the
  // next call.
  const i32 code = STD_gi_IOLastError.exchange(0);
  if (code == 0) return;
  // An empty message falls through to the numbered text; the test also guarantees n is at least 1
  // for the write to text[n - 1].
  if (sys::b_GetErrorMessage(static_cast<u32>(code), text, size) && text[0]) {
    u32 n = 0;
    for (; text[n]; ++n)
      if (text[n] == '\n' || text[n] == '\r') text[n] = ' ';
    // A message "Denied\r\n" has both breaks turned into spaces, then the last one becomes the
    // line feed, leaving "Denied \n".
    text[n - 1] = '\n';
  } else {
    STD_snprintf(text, static_cast<i32>(size), "System error number %d\n", code);
  }
}

void STD_qsort(void* items, u32 count, u32 size, int (*compare)(const void*, const void*)) {
  // Null, empty and single-item arrays return without a call to compare.
  if (items && count > 1 && size > 0) std::qsort(items, count, size, compare);
}
