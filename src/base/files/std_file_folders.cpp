// Folder searches, folders, whole-file operations and attributes of the
// engine's file services.

#include "base/files/std_file.h"
#include "base/text/std_print.h"
#include "base/text/std_string.h"
#include "platform/sys/file_error.h"

namespace {

void RecordFolderError() { STD_gi_IOLastError = static_cast<i32>(sys::u32_GetLastError()); }

}  // namespace

STD_tt_FindHandle STD_h_IOFindFirstFile(const char* pattern, STD_tt_FindData* data) {
  return sys::h_FindFirstFile(STD_pz_IOExpandPath(pattern), data);
}

u32 STD_b_IOFindNextFile(STD_tt_FindHandle h, STD_tt_FindData* data) { return sys::b_FindNextFile(h, data); }

void STD_IOFindClose(STD_tt_FindHandle h) { sys::FindClose(h); }

u32 STD_b_IOCountFiles(const char* folder, i32* count) {
  char path[1024];
  if (STD_snprintf(path, sizeof(path), "%s/*.*", folder) < 0) return 0;
  STD_tt_FindData data;
  const STD_tt_FindHandle h = STD_h_IOFindFirstFile(path, &data);
  if (h == STD_kInvalidFindHandle) return 0;
  u32 ok = 1;
  do {
    if (data.u32_Attributes & sys::kAttributeFolder) {
      if (!STD_strcmp(data.az_Name, ".") || !STD_strcmp(data.az_Name, "..")) continue;
      if (STD_snprintf(path, sizeof(path), "%s/%s", folder, data.az_Name) < 0 || !STD_b_IOCountFiles(path, count)) {
        ok = 0;
        break;
      }
    } else {
      ++*count;
    }
  } while (STD_b_IOFindNextFile(h, &data));
  STD_IOFindClose(h);
  return ok;
}

void STD_CreateDir(const char* path) { sys::b_CreateFolder(path); }

void STD_DeleteDir(const char* path, u32 recursive) {
  if (recursive)
    sys::b_DeleteTree(path);
  else
    sys::b_RemoveFolder(path);
}

u32 STD_b_IODeleteFile(const char* path) { return sys::b_DeleteFile(STD_pz_IOExpandPath(path)); }

void STD_DeleteFile(const char* path) {
  sys::b_SetFileAttributes(path, sys::kAttributeNormal);
  sys::b_DeleteFile(path);
}

namespace {

// The checks copy and move share. Returns 1 or 0 when the operation is
// already decided, -1 when it must go on; *sourceAttributes then holds the
// source's attributes.
i32 i32_CheckNames(const char* source, const char* destination, u32* sourceAttributes) {
  if (!source || !destination) {
    sys::SetLastError(sys::kErrorInvalidParameter);
    return 0;
  }
  // Names are compared exactly: on a case-sensitive file system "a" and "A"
  // are two files. Two spellings of one file count as equal too, since
  // deleting the destination would destroy the source.
  if (STD_strcmp(source, destination) == 0 || sys::b_SameFile(source, destination)) {
    sys::SetLastError(sys::kErrorSuccess);
    return 1;
  }
  *sourceAttributes = sys::u32_GetFileAttributes(source);
  if (*sourceAttributes == sys::kInvalidFileAttributes) return 0;
  // Clear the destination's read-only attribute and delete it; either may
  // fail when there is no destination yet.
  sys::b_SetFileAttributes(destination, sys::kAttributeNormal);
  sys::b_DeleteFile(destination);
  return -1;
}

}  // namespace

u32 STD_b_CopyFile(const char* source, const char* destination) {
  u32 attributes;
  const i32 decided = i32_CheckNames(source, destination, &attributes);
  if (decided >= 0) {
    RecordFolderError();
    return static_cast<u32>(decided);
  }
  const bool ok = sys::b_CopyFile(source, destination, false);
  RecordFolderError();
  return ok;
}

u32 STD_b_MoveFile(const char* source, const char* destination) {
  u32 attributes;
  const i32 decided = i32_CheckNames(source, destination, &attributes);
  if (decided >= 0) {
    RecordFolderError();
    return static_cast<u32>(decided);
  }
  const bool readOnly = (attributes & sys::kAttributeReadOnly) != 0;
  if (readOnly) sys::b_SetFileAttributes(source, sys::kAttributeNormal);
  const bool ok = sys::b_MoveFile(source, destination);
  RecordFolderError();
  if (readOnly) sys::b_SetFileAttributes(ok ? destination : source, attributes);
  return ok;
}

void STD_SetFileAttributes(const char* path, u32 attributes) { sys::b_SetFileAttributes(path, attributes); }

u32 STD_u32_GetFileAttributes(const char* path) { return sys::u32_GetFileAttributes(path); }
