/*
 * Carries out the library's file and directory requests on the platform's file system. Path
 * requests turn their Path into system text through GetSystemText, and many then query its
 * attributes so that a missing path gets NotFound. Open gives out a DiskFile that owns the system
 * handle and tracks its own position; OpenDirectory gives out an iterator that owns a search
 * handle. Delete, Copy and Move handle a single file directly and walk a folder recursively.
 * Failures are mostly left in SetError, and ReportWin32Error also calls the device's error
 * callback.
 */
#include "wisp/device/disk_device.h"

#include <cstring>

#include "platform/sys/file_error.h"
#include "platform/sys/file_system.h"
#include "wisp/device/device_manager.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/string/text_routines.h"

namespace Wisp {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool EndsWith(const WispBasicString& text, char c) { return text.Length() != 0 && text[text.Length() - 1] == c; }

// The text with a '\\' added unless it already ends with a separator.
WispBasicString WithSeparator(const WispBasicString& text) {
  // Data() can be null, so "" stands in for it. An empty text comes out as a lone backslash.
  WispBasicString out(text.Data() != nullptr ? text.Data() : "", text.Length());
  if (out.Length() == 0 || !IsSeparator(out[out.Length() - 1])) out.Append("\\");
  return out;
}

WispBasicString Join(const WispBasicString& prefix, const char* name) {
  WispBasicString out(prefix.Data() != nullptr ? prefix.Data() : "", prefix.Length());
  out.Append(name);
  return out;
}

const char* Text(WispBasicString& s) { return s.CStr(); }

// A letter and ':' alone.
bool IsDriveText(const WispBasicString& text) {
  if (text.Length() != 2 || text[1] != ':') return false;
  // Setting bit 0x20 folds an ASCII capital to lower case, so 'C' (0x43) becomes 'c' (0x63) and
  // one range test covers both cases.
  const char c = static_cast<char>(text[0] | 0x20);
  return c >= 'a' && c <= 'z';
}

bool IsLink(u32 attributes) { return (attributes & sys::kAttributeLink) != 0; }
// An entry with the link attribute is never a folder here, even if the folder attribute is set
// too. The tree walks rely on this to avoid descending through a link into a tree outside the one
// they work on.
bool IsFolder(u32 attributes) { return (attributes & sys::kAttributeFolder) != 0 && !IsLink(attributes); }

// The attributes of a tree operation's source; NotFound when it is missing.
u32 SourceAttributes(WispBasicString& text) {
  const u32 attributes = sys::u32_GetFileAttributes(Text(text));
  if (attributes == sys::kInvalidFileAttributes) SetError(Error::NotFound);
  return attributes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Iterator

DiskDirectoryIterator::~DiskDirectoryIterator() {
  if (mh_Search != sys::kInvalidFindHandle) sys::FindClose(mh_Search);
}

// Filters names on the library's side, since the system search always asks for "*.*". An empty
// pattern lets every name through.
bool DiskDirectoryIterator::Matches(const char* name) const {
  if (m_Pattern.IsEmpty()) return true;
  WispBasicString pattern = m_Pattern;
  return WildcardMatch(pattern.CStr(), name);
}

// Makes an entry current. The target keeps the library path, device prefix included, because
// m_Prefix comes from the Path's own text and not from the system text.
void DiskDirectoryIterator::Take(const char* name, u32 attributes) {
  m_Target.SetPath(Join(m_Prefix, name));
  mu32_EntryFlags = attributes;
  mu8_HasEntry = 1;
}

// Moves on to the next matching entry. At the end the flag is cleared and the search handle closed
// and marked invalid, so a further call does nothing and the destructor does not close it a second
// time.
void DiskDirectoryIterator::Next() {
  while (mu8_HasEntry != 0) {
    sys::FindData data;
    if (!sys::b_FindNextFile(mh_Search, &data)) {
      mu8_HasEntry = 0;
      break;
    }
    if (Matches(data.az_Name)) {
      Take(data.az_Name, data.u32_Attributes);
      return;
    }
  }
  if (mh_Search != sys::kInvalidFindHandle) {
    sys::FindClose(mh_Search);
    mh_Search = sys::kInvalidFindHandle;
  }
}

// ---------------------------------------------------------------------------
// Files

DiskFile::DiskFile(Device* device, sys::FileHandle handle, u32 capabilities)
    : File(device, capabilities), mh_File(handle) {}

// The file owns its handle, so nothing else may close it once the DiskFile has been built.
DiskFile::~DiskFile() { sys::CloseFile(mh_File); }

// Returns true for a short read and false once nothing more comes. Reading a 10-byte file in
// blocks of 8 gives 8 (true), 2 (true), then 0 (false). That last false sets no error, so a caller
// can tell the end of the file from a failed read only by the error.
bool DiskFile::Read(void* buffer, u32 size, u32* count) {
  u32 done = 0;
  const bool ok = sys::b_ReadFile(mh_File, buffer, size, &done);
  // Bytes transferred before a failure still count, which keeps the tracked position in step with
  // the handle.
  mu64_Position += done;
  *count = done;
  if (!ok) {
    SetErrorAndNotify(ErrorFromWin32(sys::u32_GetLastError()), this);
    return false;
  }
  return done != 0 || size == 0;
}

bool DiskFile::Write(const void* buffer, u32 size, u32* count) {
  u32 done = 0;
  const bool ok = sys::b_WriteFile(mh_File, buffer, size, &done);
  mu64_Position += done;
  *count = done;
  if (!ok) SetErrorAndNotify(ErrorFromWin32(sys::u32_GetLastError()), this);
  return ok;
}

// Measures by seeking to the end, which moves the handle, so it is then put back at the tracked
// position; otherwise the next read would start at the end. A position at or past the end gives 0
// and not a wrapped unsigned difference.
bool DiskFile::Remaining(u64* bytes) {
  i64 end = 0;
  if (!sys::b_SeekFile(mh_File, 0, sys::kSeekEnd, &end)) return false;
  sys::b_SeekFile(mh_File, static_cast<i64>(mu64_Position), sys::kSeekBegin, nullptr);
  *bytes = static_cast<u64>(end) > mu64_Position ? static_cast<u64>(end) - mu64_Position : 0;
  return true;
}

// Any negative position means the end of the file; Open uses -1 this way for append. Seeking to
// the position already tracked returns at once without a system call, so mu64_Position must match
// the handle whenever a method returns.
bool DiskFile::Seek(i64 position) {
  if (position >= 0 && static_cast<u64>(position) == mu64_Position) return true;
  i64 now = 0;
  const bool ok = position < 0 ? sys::b_SeekFile(mh_File, 0, sys::kSeekEnd, &now)
                               : sys::b_SeekFile(mh_File, position, sys::kSeekBegin, &now);
  if (!ok) {
    SetErrorAndNotify(Error::OutOfRange, this);
    return false;
  }
  mu64_Position = static_cast<u64>(now);
  return true;
}

bool DiskFile::Tell(u64* position) {
  i64 now = 0;
  if (!sys::b_SeekFile(mh_File, 0, sys::kSeekCurrent, &now)) return false;
  *position = static_cast<u64>(now);
  return true;
}

// A failed size query also gives 0, the same answer as an empty file.
u64 DiskFile::Size() {
  i64 size = 0;
  return sys::b_GetFileSize(mh_File, &size) ? static_cast<u64>(size) : 0;
}

bool DiskFile::AtEnd() { return Size() == mu64_Position; }

// ---------------------------------------------------------------------------
// Device

DiskDevice::DiskDevice() {
  SetPrefixes("disk:\0");
  SetSeparator('/');
  SetNamesIgnoreCase(false);
  SetCapabilities(kOpenRead | kOpenWrite | kOpenCreate);
  // The device registers itself only if a manager exists at this moment; nothing here registers it
  // later.
  if (GetDeviceManager() != nullptr) GetDeviceManager()->RegisterDevice(this);
}

// Gives the mask of mode bits that Open accepts for a name. A missing path gets the full 0xFF, so
// that a file that does not exist yet can be created. The read-only mask 0x2D lacks bit 0x2, which
// GetAttributes and SetAttributes test as well.
u32 DiskDevice::Permissions(const char* name) {
  const u32 attributes = sys::u32_GetFileAttributes(name);
  if (attributes == sys::kInvalidFileAttributes) return 0xFF;
  return (attributes & sys::kAttributeReadOnly) != 0 ? 0x2D : 0xFF;
}

File* DiskDevice::Open(const char* name, u32 mode) {
  // The mode must ask for at least one of read, write and create, and may hold no bit outside the
  // permission mask. This is settled before the system open, so a refused mode cannot touch the
  // file.
  if ((mode & (kOpenRead | kOpenWrite | kOpenCreate)) == 0 || (mode & ~Permissions(name)) != 0) {
    SetError(Error::Unsupported);
    if (pfn_ErrorCallback != nullptr) pfn_ErrorCallback(p_ErrorUser, this, nullptr, Error::Unsupported);
    return nullptr;
  }
  u32 access = 0;
  if ((mode & kOpenRead) != 0) access |= sys::kFileRead;
  if ((mode & (kOpenWrite | kOpenCreate)) != 0) access |= sys::kFileWrite;
  u32 creation = sys::kFileOpenExisting;
  // Create with append keeps an existing file's contents, while create alone starts the file anew.
  // Without create the file has to exist already.
  if ((mode & kOpenCreate) != 0) creation = (mode & kOpenAppend) != 0 ? sys::kFileOpenAlways : sys::kFileCreateAlways;
  const sys::FileHandle h = sys::h_OpenFile(name, access, creation, 0);
  if (h == sys::kInvalidFileHandle) {
    ReportWin32Error(sys::u32_GetLastError());
    return nullptr;
  }
  // The capabilities follow the access asked for. A file opened with create alone is therefore
  // writable too, as create also sets write access.
  u32 capabilities = kFileSeekable;
  if ((access & sys::kFileRead) != 0) capabilities |= kFileReadable;
  if ((access & sys::kFileWrite) != 0) capabilities |= kFileWritable;
  DiskFile* file = NewObject<DiskFile>(nullptr, "Wisp::DiskFile", this, h, capabilities);
  if (file == nullptr) {
    // No DiskFile took the handle over, so it has to be closed here or it would leak.
    sys::CloseFile(h);
    SetError(Error::OutOfMemory);
    return nullptr;
  }
  if ((mode & kOpenAppend) != 0) file->Seek(-1);
  return file;
}

// Destroying the DiskFile closes its system handle; the pointer must not be used afterwards.
void DiskDevice::Close(File* file) { DeleteObject(file); }

// Prefers the resolved text the manager stored in the path. Otherwise it uses the path's own text
// and drops a leading "disk:" in any letter case, so "Disk:/data" becomes "/data". Aliases are not
// resolved here.
WispBasicString DiskDevice::GetSystemText(const Path& path) {
  if (!path.GetResolvedText().IsEmpty()) return path.GetResolvedText();
  WispBasicString text = path.GetPathText();
  const char* p = text.Data();
  if (p != nullptr && text.Length() >= 5 && (p[0] | 0x20) == 'd' && (p[1] | 0x20) == 'i' && (p[2] | 0x20) == 's' &&
      (p[3] | 0x20) == 'k' && p[4] == ':') {
    return text.Substring(5, text.Length());
  }
  return text;
}

// Creates the missing parent levels first, then the folder itself. For "/data/a/b" it creates
// "/data", then "/data/a", then the full path. Only the last step decides the result: if a parent
// cannot be made, the final create fails in turn.
bool DiskDevice::CreateDirectory(const Path& path) {
  WispBasicString text = GetSystemText(path);
  text.MakeUnique();
  const char* full = Text(text);
  const u32 n = text.Length();
  // This limit also protects the buffer below: with at most 255 characters, any part copied and
  // its terminator fit into 256 bytes.
  if (n > DeviceManager::kMaxPath) {
    ReportWin32Error(sys::kErrorFilenameTooLong);
    return false;
  }
  char partial[DeviceManager::kMaxPath + 1];
  for (u32 i = 0; i < n; ++i) {
    // A separator at the start, after a drive's ':' or after another separator ends no new folder
    // name, so "c:\a\\b" creates "c:\a" just once before the full path.
    if (i > 0 && IsSeparator(full[i]) && full[i - 1] != ':' && !IsSeparator(full[i - 1])) {
      std::memcpy(partial, full, i);
      partial[i] = 0;
      sys::b_CreateFolder(partial);  // an existing level is no error
    }
  }
  if (!sys::b_CreateFolder(full)) {
    ReportWin32Error(sys::u32_GetLastError());
    return false;
  }
  return true;
}

bool DiskDevice::Exists(const Path& path) {
  WispBasicString text = GetSystemText(path);
  // A bare drive such as "c:" counts as existing without asking the system.
  if (IsDriveText(text)) return true;
  return sys::u32_GetFileAttributes(Text(text)) != sys::kInvalidFileAttributes;
}

bool DiskDevice::IsDirectory(const Path& path) {
  WispBasicString text = GetSystemText(path);
  // Any text ending in ':' is taken as a device or drive root and answered without a query.
  if (text.Length() != 0 && text[text.Length() - 1] == ':') return true;
  const u32 attributes = sys::u32_GetFileAttributes(Text(text));
  if (attributes == sys::kInvalidFileAttributes) {
    SetError(Error::NotFound);
    return false;
  }
  return IsFolder(attributes);
}

// Everything that exists and is not a folder counts as a file, including an entry with the link
// attribute.
bool DiskDevice::IsFile(const Path& path) {
  WispBasicString text = GetSystemText(path);
  const u32 attributes = sys::u32_GetFileAttributes(Text(text));
  if (attributes == sys::kInvalidFileAttributes) {
    SetError(Error::NotFound);
    return false;
  }
  return !IsFolder(attributes);
}

bool DiskDevice::GetAttributes(const Path& path, u32* flags) {
  WispBasicString text = GetSystemText(path);
  if (sys::u32_GetFileAttributes(Text(text)) == sys::kInvalidFileAttributes) {
    SetError(Error::NotFound);
    return false;
  }
  u32 permissions = Permissions(Text(text));
  if ((permissions & 0x2) != 0) permissions |= 0x80;
  *flags = permissions;
  return true;
}

bool DiskDevice::SetAttributes(const Path& path, u32 flags) {
  WispBasicString text = GetSystemText(path);
  if (sys::u32_GetFileAttributes(Text(text)) == sys::kInvalidFileAttributes) {
    SetError(Error::NotFound);
    return false;
  }
  // Only bit 0x80 set with 0x2 clear makes the path read-only: 0x80 does, while 0x82 and 0 both
  // set normal attributes.
  const bool readOnly = (flags & 0x80) != 0 && (flags & 0x2) == 0;
  if (!sys::b_SetFileAttributes(Text(text), readOnly ? sys::kAttributeReadOnly : sys::kAttributeNormal)) {
    SetError(ErrorFromWin32(sys::u32_GetLastError()));
    return false;
  }
  return true;
}

// This does not refuse an existing file. The AlreadyExist check belongs to
// DeviceManager::CreateFile, so a direct caller has to check for itself.
bool DiskDevice::CreateFile(const Path& path) {
  WispBasicString text = GetSystemText(path);
  const sys::FileHandle h = sys::h_OpenFile(Text(text), sys::kFileWrite, sys::kFileCreateAlways, 0);
  if (h == sys::kInvalidFileHandle) {
    SetError(ErrorFromWin32(sys::u32_GetLastError()));
    return false;
  }
  sys::CloseFile(h);
  return true;
}

namespace {
// One time of a path's status: NotFound when it is missing, the mapped error
// when the query fails; kNoTime then.
u32 StatusTime(const Path& path, u64 sys::PathStatus::*field) {
  WispBasicString text = DiskDevice::GetSystemText(path);
  if (sys::u32_GetFileAttributes(Text(text)) == sys::kInvalidFileAttributes) {
    SetError(Error::NotFound);
    return kNoTime;
  }
  sys::PathStatus status;
  if (!sys::b_GetPathStatus(Text(text), &status)) {
    SetError(ErrorFromWin32(sys::u32_GetLastError()));
    return kNoTime;
  }
  // The status holds 64-bit times; only the low 32 bits are returned. The member pointer chooses
  // the time, so the three getters below share the same error handling.
  return static_cast<u32>(status.*field);
}
}  // namespace

u32 DiskDevice::GetAccessTime(const Path& path) { return StatusTime(path, &sys::PathStatus::u64_AccessTime); }
u32 DiskDevice::GetCreationTime(const Path& path) { return StatusTime(path, &sys::PathStatus::u64_CreationTime); }
u32 DiskDevice::GetModificationTime(const Path& path) {
  return StatusTime(path, &sys::PathStatus::u64_ModificationTime);
}

bool DiskDevice::Touch(const Path& path) {
  WispBasicString text = GetSystemText(path);
  if (sys::u32_GetFileAttributes(Text(text)) == sys::kInvalidFileAttributes) {
    SetError(Error::NotFound);
    return false;
  }
  // Missing paths were turned away above, so a not-found code here means the path vanished in
  // between or could not be reached. System codes without a case of their own become BadParameter.
  if (sys::b_TouchPath(Text(text))) return true;
  switch (sys::u32_GetLastError()) {
    case sys::kErrorFileNotFound:
    case sys::kErrorPathNotFound: SetError(Error::PathNotFound); break;
    case sys::kErrorAccessDenied:
    case sys::kErrorTooManyOpenFiles: SetError(Error::AccessDenied); break;
    default: SetError(Error::BadParameter); break;
  }
  return false;
}

// On failure the three outputs stay untouched and no error is set here, so the caller must check
// the result before reading them.
bool DiskDevice::GetStatus(const Path& path, u64* size, u32* modification, u32* creation) {
  WispBasicString text = GetSystemText(path);
  sys::PathStatus status;
  if (!sys::b_GetPathStatus(Text(text), &status)) return false;
  *size = status.u64_Size;
  *modification = static_cast<u32>(status.u64_ModificationTime);
  *creation = static_cast<u32>(status.u64_CreationTime);
  return true;
}

bool DiskDevice::TestExists(const Path& path) {
  if (Exists(path)) return true;
  SetError(Error::NotFound);
  return false;
}

// Returns the callback's answer, or 0 when no callback is set. The error is stored first, so the
// callback can already read it.
u32 DiskDevice::ReportWin32Error(u32 win32Error) {
  SetError(ErrorFromWin32(win32Error));
  if (pfn_ErrorCallback == nullptr) return 0;
  return pfn_ErrorCallback(p_ErrorUser, this, nullptr, ErrorFromWin32(win32Error));
}

bool DiskDevice::Delete(const Path& path) {
  WispBasicString text = GetSystemText(path);
  const u32 attributes = SourceAttributes(text);
  if (attributes == sys::kInvalidFileAttributes) return false;
  // A link fails the folder test and goes to the plain delete below, which keeps the tree it
  // points to out of the recursion.
  if (IsFolder(attributes)) return DeleteTree(text);
  if (!sys::b_DeleteFile(Text(text))) {
    ReportWin32Error(sys::u32_GetLastError());
    return false;
  }
  return true;
}

// Works depth first, because a folder can be removed only once it is empty. The first failure
// stops the walk, and what was deleted before it stays deleted. Files get normal attributes before
// deletion so that a read-only one does not block it.
bool DiskDevice::DeleteTree(const WispBasicString& folder) {
  WispBasicString d = WithSeparator(folder);
  WispBasicString pattern = Join(d, "*.*");
  sys::FindData data;
  sys::FindHandle h = sys::h_FindFirstFile(Text(pattern), &data);
  if (h != sys::kInvalidFindHandle) {
    do {
      // Passing over names that begin with '.' keeps "." and ".." out of the recursion, which
      // would otherwise never end. The continue jumps to the loop's FindNextFile test, so the walk
      // still advances.
      if (data.az_Name[0] == '.') continue;
      WispBasicString full = Join(d, data.az_Name);
      if (IsFolder(data.u32_Attributes)) {
        // The inner call has already reported its error, so this level only closes its own search
        // and passes the failure up.
        if (!DeleteTree(full)) {
          sys::FindClose(h);
          return false;
        }
        continue;
      }
      // A file or a link: the entry itself goes, never what a link names.
      if ((!IsLink(data.u32_Attributes) && !sys::b_SetFileAttributes(Text(full), sys::kAttributeNormal)) ||
          !sys::b_DeleteFile(Text(full))) {
        // Saved before FindClose, which may change the system's last error.
        const u32 e = sys::u32_GetLastError();
        sys::FindClose(h);
        ReportWin32Error(e);
        return false;
      }
    } while (sys::b_FindNextFile(h, &data));
    sys::FindClose(h);
  }
  if (!sys::b_RemoveFolder(Text(d))) {
    ReportWin32Error(sys::u32_GetLastError());
    return false;
  }
  return true;
}

bool DiskDevice::Copy(const Path& source, const Path& destination) {
  WispBasicString from = GetSystemText(source);
  WispBasicString to = GetSystemText(destination);
  const u32 attributes = SourceAttributes(from);
  if (attributes == sys::kInvalidFileAttributes) return false;
  if (IsFolder(attributes)) return CopyTree(from, to, false);
  // A single link is refused with an error, whereas a link met inside a folder copy is skipped
  // silently.
  if (IsLink(attributes)) {
    ReportWin32Error(sys::kErrorCantResolveFilename);
    return false;
  }
  if (!sys::b_CopyFile(Text(from), Text(to), true)) {
    ReportWin32Error(sys::u32_GetLastError());
    return false;
  }
  return true;
}

bool DiskDevice::Move(const Path& source, const Path& destination) {
  WispBasicString from = GetSystemText(source);
  WispBasicString to = GetSystemText(destination);
  const u32 attributes = SourceAttributes(from);
  if (attributes == sys::kInvalidFileAttributes) return false;
  if (IsFolder(attributes)) {
    // The walk empties the source folder but leaves the folder itself, so it is removed here. The
    // result is that of the walk alone.
    const bool result = CopyTree(from, to, true);
    sys::b_RemoveFolder(Text(from));
    return result;
  }
  if (!sys::b_MoveFile(Text(from), Text(to))) {
    ReportWin32Error(sys::u32_GetLastError());
    return false;
  }
  return true;
}

// Copies or moves the contents of source into destination, one level per call. It stops at the
// first failure without undoing the entries already done, so a failed move can leave the tree
// split between both places.
bool DiskDevice::CopyTree(const WispBasicString& source, const WispBasicString& destination, bool move) {
  WispBasicString target(destination.Data() != nullptr ? destination.Data() : "", destination.Length());
  // The result is ignored so that an existing destination is filled instead of refused.
  sys::b_CreateFolder(Text(target));
  WispBasicString s = WithSeparator(source);
  WispBasicString t = WithSeparator(destination);
  WispBasicString pattern = Join(s, "*.*");
  sys::FindData data;
  sys::FindHandle h = sys::h_FindFirstFile(Text(pattern), &data);
  if (h == sys::kInvalidFindHandle) return true;
  bool ok = true;
  do {
    if (data.az_Name[0] == '.') continue;
    WispBasicString from = Join(s, data.az_Name);
    WispBasicString to = Join(t, data.az_Name);
    if (IsFolder(data.u32_Attributes)) {
      if (!CopyTree(from, to, move)) {
        ok = false;
        break;
      }
      // The inner call has moved everything it handles out of this subfolder, so the emptied
      // source folder can go now. If it cannot be removed, the move fails.
      if (move && !sys::b_RemoveFolder(Text(from))) {
        ReportWin32Error(sys::u32_GetLastError());
        ok = false;
        break;
      }
      continue;
    }
    // A link is moved as itself (a rename) but never copied through.
    if (IsLink(data.u32_Attributes) && !move) continue;
    const bool done = move ? sys::b_MoveFile(Text(from), Text(to)) : sys::b_CopyFile(Text(from), Text(to), true);
    if (!done) {
      // Reported before FindClose, while the last error still belongs to the failed copy or move.
      ReportWin32Error(sys::u32_GetLastError());
      ok = false;
      break;
    }
  } while (sys::b_FindNextFile(h, &data));
  sys::FindClose(h);
  return ok;
}

// Returns an iterator already standing on its first match. A directory without a match still gives
// an iterator, just one without an entry; null is kept for a missing path or lack of memory.
DiskDirectoryIterator* DiskDevice::OpenDirectory(const Path& path, const char* pattern) {
  if (!Exists(path)) {
    SetError(Error::NotFound);
    return nullptr;
  }
  DiskDirectoryIterator* it = NewObject<DiskDirectoryIterator>(nullptr, "Wisp::DiskDirectoryIterator");
  if (it == nullptr) {
    SetError(Error::OutOfMemory);
    return nullptr;
  }
  // Two texts are built: the prefix from the library path, for the targets given out, and the
  // search text from the system path. For "disk:/data" the targets look like "disk:/data\a.txt",
  // while the system is asked for "/data\*.*".
  WispBasicString text = path.GetPathText();
  it->m_Prefix = WispBasicString(text.Data() != nullptr ? text.Data() : "", text.Length());
  if (!EndsWith(it->m_Prefix, '\\') && !EndsWith(it->m_Prefix, ':')) it->m_Prefix.Append("\\");
  it->m_Pattern = WispBasicString(pattern != nullptr ? pattern : "");
  WispBasicString search = GetSystemText(path);
  search = WispBasicString(search.Data() != nullptr ? search.Data() : "", search.Length());
  search.Append(EndsWith(search, '\\') ? "*.*" : "\\*.*");
  sys::FindData data;
  it->mh_Search = sys::h_FindFirstFile(Text(search), &data);
  if (it->mh_Search != sys::kInvalidFindHandle) {
    // The first entry reported is passed over, as is every name beginning
    // with '.' until the first match.
    while (sys::b_FindNextFile(it->mh_Search, &data)) {
      if (data.az_Name[0] != '.' && it->Matches(data.az_Name)) {
        it->Take(data.az_Name, data.u32_Attributes);
        break;
      }
    }
    // Nothing matched, so the search is closed at once instead of being held until the iterator is
    // destroyed.
    if (it->mu8_HasEntry == 0) {
      sys::FindClose(it->mh_Search);
      it->mh_Search = sys::kInvalidFindHandle;
    }
  }
  return it;
}

}  // namespace Wisp
