// The disk device: library paths "disk:<folder path>" mapped onto the file
// system, with the tree operations (delete, copy and move of files and whole
// folders) and a folder iterator.
//
// Tree walks never follow symbolic links: a link met while deleting or moving
// is removed or moved as the link itself, and a link is never copied through
// (a link inside a copied tree is left out; a link given as the source of a
// copy is refused with Unknown).
//
// Failures set the per-thread error code from the system's error number
// (2 FileNotFound, 3 PathNotFound, 4 Overflow, 5 AccessDenied, 80/183
// AlreadyExist, ... else Unknown) and call the device's error callback; a
// source that does not exist sets NotFound. A failure ends the operation at
// once: work done before it stays done.
#pragma once

#include "platform/sys/file.h"
#include "platform/sys/file_search.h"
#include "platform/sys/types.h"
#include "wisp/core/error.h"
#include "wisp/device/device.h"
#include "wisp/string/path.h"

namespace Wisp {

class DiskDevice;

// Walks the entries of one folder whose names match a pattern. Each step
// overwrites the target path with the entry's full library path.
class DiskDirectoryIterator : public DirectoryIterator {
 public:
  DiskDirectoryIterator() = default;
  // Closes the search.
  ~DiskDirectoryIterator() override;

  void Next() override;
  bool HasEntry() const override { return mu8_HasEntry != 0; }
  const Path& GetTarget() const override { return m_Target; }
  // The flags byte of the entry (0x10 for a folder, 0x1 read-only, ...).
  u32 GetEntryFlags() const override { return mu32_EntryFlags & 0xFF; }

 private:
  friend class DiskDevice;
  bool Matches(const char* name) const;
  void Take(const char* name, u32 attributes);

  u8 mu8_HasEntry = 0;
  u32 mu32_EntryFlags = 0;
  Path m_Target;
  WispBasicString m_Prefix;
  WispBasicString m_Pattern;
  sys::FindHandle mh_Search = sys::kInvalidFindHandle;
};

// A file of the disk device. Its position is kept in step with every read,
// write and seek.
class DiskFile : public File {
 public:
  DiskFile(Device* device, sys::FileHandle handle, u32 capabilities);
  ~DiskFile() override;

  // True when the read succeeded and some bytes were read or size was 0
  // (reading at the end returns false with count 0).
  bool Read(void* buffer, u32 size, u32* count) override;
  bool Write(const void* buffer, u32 size, u32* count) override;
  bool Remaining(u64* bytes) override;
  // A failed move records OutOfRange.
  bool Seek(i64 position) override;
  bool Tell(u64* position) override;
  u64 Size() override;
  bool AtEnd() override;

 private:
  sys::FileHandle mh_File;
  u64 mu64_Position = 0;
};

// Registered under "disk:" with the device manager when one exists. Names
// are the file system's own ('/' separator, case-sensitive).
class DiskDevice : public Device {
 public:
  DiskDevice();
  ~DiskDevice() override = default;

  // Mode bits: one of read, write or create must be present, and the bits
  // must be among those the file allows (a missing file allows all).
  File* Open(const char* name, u32 mode) override;
  void Close(File* file) override;
  // 0xFF for a missing, or a readable and writable file; 0x2D for a file
  // that cannot be written.
  static u32 Permissions(const char* name);

  // The text the file system takes for a path: its resolved text when it has
  // one, else its text without a leading "disk:".
  static WispBasicString GetSystemText(const Path& path);

  // Missing: NotFound. Else the permissions, with bit 7 when bit 1 is set.
  bool GetAttributes(const Path& path, u32* flags) override;
  // Read-only when flags has bit 7 set and bit 1 clear, else writable.
  bool SetAttributes(const Path& path, u32 flags) override;
  // A drive text (a letter and ':') exists and is a directory.
  bool Exists(const Path& path) override;
  bool IsDirectory(const Path& path) override;
  // Not a directory; a missing path: NotFound and false.
  bool IsFile(const Path& path) override;
  // Creates or truncates the file.
  bool CreateFile(const Path& path) override;
  // Creates every missing folder along the path, then the path itself; the
  // last step fails (AlreadyExist when it exists) with the error callback.
  bool CreateDirectory(const Path& path) override;
  // Missing: NotFound and kNoTime. The creation time is the last status
  // change, the nearest this file system keeps.
  u32 GetAccessTime(const Path& path) override;
  u32 GetCreationTime(const Path& path) override;
  u32 GetModificationTime(const Path& path) override;
  // Sets the times to now. Missing: NotFound; failures: PathNotFound,
  // AccessDenied or BadParameter.
  bool Touch(const Path& path) override;
  // Deletes a file, or a folder with everything in it (names beginning with
  // '.' are left, so such a folder cannot be removed).
  bool Delete(const Path& path) override;
  // Copies a file (never over an existing file) or a whole folder tree.
  bool Copy(const Path& source, const Path& destination) override;
  // Moves a file, or the contents of a folder tree, removing the emptied
  // source folders.
  bool Move(const Path& source, const Path& destination) override;
  // An iterator over the folder's entries matching pattern (null or empty:
  // every entry); null with NotFound when the path does not exist or no
  // memory is left. Release it with DeleteObject.
  DiskDirectoryIterator* OpenDirectory(const Path& path, const char* pattern) override;

  // Size, modification and creation time; false when the query fails.
  bool GetStatus(const Path& path, u64* size, u32* modification, u32* creation);
  // Exists; a missing path records NotFound.
  bool TestExists(const Path& path);

  // Sets the per-thread code of a system error number and returns the error
  // callback's answer (0 without a callback).
  u32 ReportWin32Error(u32 win32Error);

 private:
  bool DeleteTree(const WispBasicString& folder);
  bool CopyTree(const WispBasicString& source, const WispBasicString& destination, bool move);
};

}  // namespace Wisp
