// BIG_S: the bigfile's file operations over the engine's file services, and
// links to ordinary files.

#include "base/bigfile/big_file.h"
#include "base/text/std_memory.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"

namespace {

// A link to an ordinary file must stay inside the bigfile's folder: a
// relative path without "..", drive or macro.
bool b_IsContainedPath(const char* path) {
  // An empty path is refused along with rooted ones. The colon is looked for in the whole path, so
  // "c:x" and "a/b:c" both fail, while '<' is refused only as the first character.
  if (!path[0] || path[0] == '/' || path[0] == '\\' || path[0] == '<' || STD_strchr(path, ':')) return false;
  // Walks the path one component at a time, with either slash as separator.
  for (const char* p = path; *p;) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    // Only a component that is exactly ".." is refused: "a/../b" fails on its second component,
    // while "a/..b" passes.
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    // The cast keeps bytes from 0x80 up out of the refused range; as a signed char they would be
    // negative and compare below 0x20.
    for (const char* c = p; c < end; ++c)
      if (static_cast<u8>(*c) < 0x20) return false;
    // Steps over one separator, so a doubled one yields an empty component, which passes.
    p = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace

BIG_S::BIG_S() { InitBigAccessStructs(); }

BIG_S::~BIG_S() = default;

void BIG_S::Destroy() { BIG::Destroy(); }

u32 BIG_S::b_IOCreateBigFile(const char* path) {
  if (!b_SetPath(path)) return 0;
  BIG_tt_BigAccess_* a = GetBigAccess();
  // The slot's current file must be closed before h_File is overwritten, or its handle would be
  // lost.
  CloseSlotFile(a);
  a->h_File = STD_h_IOCreateFile(maz_Path);
  return a->h_File != STD_kInvalidFileHandle;
}

u32 BIG_S::b_IOOpenBigFile(const char* path, u32 shareWrite) {
  if (!b_SetPath(path)) return 0;
  BIG_tt_BigAccess_* a = GetBigAccess();
  CloseSlotFile(a);
  a->h_File = STD_h_IOOpenFile(maz_Path, shareWrite, 1);
  return a->h_File != STD_kInvalidFileHandle;
}

void BIG_S::IOCloseBigFile() { CloseSlotFile(GetBigAccess()); }

// Serves the request from the view, then from the read-ahead window, then from the file. Returns 1
// only if all n bytes arrived; on a short read the position still moves past the bytes that were
// delivered.
u32 BIG_S::b_IOReadBigFile(void* buffer, u32 n) {
  BIG_tt_BigAccess_* a = GetBigAccess();
  if (a->h_File == STD_kInvalidFileHandle) return 0;
  u8* out = static_cast<u8*>(buffer);
  u32 left = n;
  i64 position = a->i64_Pos;
  auto fromView = [&] {
    if (position < a->i64_ViewPos || position >= a->i64_ViewPos + a->u32_ViewBytes) return;
    const u32 offset = static_cast<u32>(position - a->i64_ViewPos);
    const u32 take = left < a->u32_ViewBytes - offset ? left : a->u32_ViewBytes - offset;
    // Plain data read in place is where the caller wants it already.
    if (out != a->pu8_View + offset) STD_memmove(out, a->pu8_View + offset, take);
    out += take;
    left -= take;
    position += take;
  };
  // Copies what the window holds from the current position on. With a window of 100 bytes at 1000
  // and 60 bytes wanted at 1070, offset is 70 and take is 30; the other 30 bytes are then looked
  // for at 1100.
  auto fromWindow = [&] {
    if (position < a->i64_WindowPos || position >= a->i64_WindowPos + a->u32_WindowBytes) return;
    const u32 offset = static_cast<u32>(position - a->i64_WindowPos);
    const u32 take = left < a->u32_WindowBytes - offset ? left : a->u32_WindowBytes - offset;
    STD_memcpy(out, a->pu8_Window + offset, take);
    out += take;
    left -= take;
    position += take;
  };
  if (a->u32_ViewBytes) fromView();
  fromWindow();
  // Small remainders refill the window so that following reads can be served from memory. Larger
  // ones, and small ones when the window cannot be allocated, go straight into the caller's
  // buffer.
  if (left > 0 && left < kReadAheadSize / 2 &&
      (a->pu8_Window || (a->pu8_Window = static_cast<u8*>(MEM_gpo_Main->p_Alloc(kReadAheadSize))) != nullptr)) {
    a->i64_WindowPos = position;
    // The window may come back partly filled or empty near the end of the file; fromWindow() then
    // copies only what is there and left stays above zero.
    a->u32_WindowBytes = STD_u32_IOReadFileAt(a->h_File, i64_::From(position), a->pu8_Window, kReadAheadSize);
    fromWindow();
  } else if (left > 0) {
    const u32 got = STD_u32_IOReadFileAt(a->h_File, i64_::From(position), out, left);
    position += got;
    left -= got;
  }
  a->i64_Pos = position;
  return left == 0;
}

u32 BIG_S::b_IOWriteBigFile(const void* buffer, u32 n) {
  // Reports success without writing, and the slot's position does not move either.
  if (mb_NoWrite) return 1;
  BIG_tt_BigAccess_* a = GetBigAccess();
  a->u32_WindowBytes = 0;  // they may hold the bytes being replaced
  a->u32_ViewBytes = 0;
  // Reads and seeks keep the position in the slot only, so the system handle may be elsewhere and
  // must be placed before a write.
  if (STD_i64_IOSeekFile(a->h_File, i64_::From(a->i64_Pos), STD_kSeekBegin).b_IsAbsent()) return 0;
  const u32 ok = STD_b_IOWriteFile(a->h_File, buffer, n);
  const i64_ now = STD_i64_IOGetSeekFile(a->h_File);
  // Taken from the handle even when the write failed, so the slot follows however far it got.
  if (!now.b_IsAbsent()) a->i64_Pos = now.Get();
  return ok;
}

i64_ BIG_S::i64_IOSeekBigFile(i64_ position, u32 mode) {
  // The position is the slot's own: reads take it with them, so seeking
  // costs no system call.
  BIG_tt_BigAccess_* a = GetBigAccess();
  if (a->h_File == STD_kInvalidFileHandle) return i64_Absent;
  i64 base;
  switch (mode) {
    case STD_kSeekBegin: base = 0; break;
    case STD_kSeekCurrent: base = a->i64_Pos; break;
    case STD_kSeekEnd: {
      const i64_ size = STD_i64_IOGetFileSize(a->h_File);
      if (size.b_IsAbsent()) return i64_Absent;
      base = size.Get();
      break;
    }
    default: {
      // The system's own seek methods.
      const i64_ now = STD_i64_IOSeekFile(a->h_File, position, mode);
      if (!now.b_IsAbsent()) a->i64_Pos = now.Get();
      return now;
    }
  }
  // From the end of a 5000-byte file, a position of -32 gives 4968. A target before the start is
  // refused and leaves the slot where it was; one past the end is accepted, and a later read there
  // comes up short.
  const i64 target = base + position.Get();
  if (target < 0) return i64_Absent;
  a->i64_Pos = target;
  return i64_::From(target);
}

// Returns the number of bytes read, not a success flag. For an entry at 5536 the slot is left at
// 5568, the first data byte, however large n is.
u32 BIG_S::u32_IOReadEntryAt(BIG_tt_BigAccess_* a, i64_ position, void* data, u32 n) {
  if (a->h_File == STD_kInvalidFileHandle || position.b_IsAbsent()) return 0;
  // Placed before the read, which then ends the call: a caller that gets
  // less than the header seeks again before it reads.
  a->i64_Pos = position.Get() + BIG_kFileHeaderSize;
  return STD_u32_IOReadFileAt(a->h_File, position, data, n);
}

// The range is given by the caller; the slot's own position is neither used nor moved.
u32 BIG_S::b_IOLockBigFile(i64_ position, u32 length, u32 shared) {
  return STD_b_IOLockFile(GetBigAccess()->h_File, position, length, shared);
}

u32 BIG_S::b_IOUnlockBigFile(i64_ position, u32 length) {
  return STD_b_IOUnlockFile(GetBigAccess()->h_File, position, length);
}

void BIG_S::IOGetTime64BigFile(u32 time[2]) { STD_IOGetTime64(time); }

i32 BIG_S::i32_IOCompareTime64BigFile(const u32 a[2], const u32 b[2]) { return STD_i32_IOCompareTime64(a, b); }

i64_ BIG_S::i64_IOGetFileLength() { return STD_i64_IOGetFileSize(GetBigAccess()->h_File); }

u32 BIG_S::b_ReadFileShortcutPriv(BIG_tt_FileHeader_* header, void* data, void*) {
  // An empty link counts as read, and data is left untouched.
  if (header->u32_StoredSize == 0) return 1;
  char link[BIG_kLinkSize];
  if (!b_ReadFileShortcutPathPriv(header, link)) return 0;
  if (!b_IsContainedPath(link)) return BIG_u32_Fail("%s: the link \"%s\" leaves the bigfile's folder", maz_Path, link);
  // The linked file lies beside the bigfile.
  const char* slash = STD_strrchr(maz_Path, '/');
  const char* backslash = STD_strrchr(maz_Path, '\\');
  // The later of the two separators ends the folder part. For "data/game.bf" folderLength is 5, so
  // the link "snd/a.bin" becomes "data/snd/a.bin".
  const char* separator = slash > backslash ? slash : backslash;
  const int folderLength = separator ? static_cast<int>(separator - maz_Path) + 1 : 0;
  char path[kPathSize];
  if (STD_snprintf(path, sizeof(path), "%.*s%s", folderLength, maz_Path, link) < 0)
    return BIG_u32_Fail("%s: the link \"%s\" makes too long a path", maz_Path, link);
  if (!data) return 0;
  const STD_tt_FileHandle h = STD_h_IOOpenReadFile(path, 0);
  if (h == STD_kInvalidFileHandle) return BIG_u32_Fail("%s: cannot open the linked file %s", maz_Path, path);
  // The size comes from the link's header, so data must have room for u32_RealSize bytes; whatever
  // the linked file holds beyond that is not read.
  const u32 ok = STD_b_IOReadFileSync(h, data, header->u32_RealSize);
  STD_IOCloseFile(h);
  return ok ? 1 : BIG_u32_Fail("%s: the linked file %s is shorter than %u bytes", maz_Path, path, header->u32_RealSize);
}
