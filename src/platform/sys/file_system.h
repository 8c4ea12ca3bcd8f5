// Folders and whole files of the platform layer: create and remove folders,
// delete, copy and move files, delete a whole tree, attributes.
//
// Symbolic links are never followed out of the tree being changed: deleting
// a link or a tree that holds links removes the links themselves and leaves
// what they point to alone. Attributes describe an entry itself (a link is
// reported as a link, never as the folder it may point to).
// Every call records the thread's last error (file_error.h). Paths may use
// '/' or '\'.
#pragma once

#include "platform/sys/types.h"

namespace sys {

// Attribute bits; the values are those the engine's stored data and callers
// know.
enum FileAttribute : u32 {
  kAttributeReadOnly = 0x1,
  kAttributeFolder = 0x10,
  kAttributeNormal = 0x80,
  kAttributeLink = 0x400,
};
constexpr u32 kInvalidFileAttributes = 0xFFFFFFFFu;

// Attributes of the entry at path (not following a final link), or
// kInvalidFileAttributes when it does not exist. A file without its owner's
// write permission is read-only.
u32 u32_GetFileAttributes(const char* path);

// The attributes of an entry of the given stat mode (st_mode), as
// u32_GetFileAttributes reports them.
u32 u32_AttributesFromMode(u32 mode);

// Applies the read-only bit to a file: set, every write permission is
// removed; clear, the owner's write permission is given back. Other bits,
// folders and links are left as they are.
bool b_SetFileAttributes(const char* path, u32 attributes);

// Creates one folder level (183 when it exists).
bool b_CreateFolder(const char* path);

// Removes an empty folder (145 when it is not empty).
bool b_RemoveFolder(const char* path);

// Deletes a file or a link (5 for a folder).
bool b_DeleteFile(const char* path);

// Deletes a folder and everything below it without following links: a link
// met on the way is deleted, not entered. A path that is itself a link is
// deleted as a link. Goes on after a failure and returns false when anything
// could not be deleted.
bool b_DeleteTree(const char* path);

// Copies a file's data, permissions and last-write time (a link given as the
// source is followed). The destination is created or truncated, or refused
// (80) when it exists and failIfExists is set; a destination that is a link
// is refused (1921) instead of being written through, and so is a
// destination that is the source itself (32). A partly written copy is
// deleted.
bool b_CopyFile(const char* source, const char* destination, bool failIfExists);

// Moves or renames a file or folder. Refused (183) when the destination
// exists. Across devices a file is copied and the source deleted; a folder is
// refused (17).
bool b_MoveFile(const char* source, const char* destination);

// The status of the entry at path (a final link followed): size, times in
// seconds since 1970 (the creation time is the last status change, the
// nearest this system keeps) and attributes.
struct PathStatus {
  u64 u64_Size;
  u64 u64_AccessTime;
  u64 u64_CreationTime;
  u64 u64_ModificationTime;
  u32 u32_Attributes;
};
bool b_GetPathStatus(const char* path, PathStatus* status);

// Sets the access and modification times of the entry at path to now.
bool b_TouchPath(const char* path);

// True when both paths exist and name the same file (links followed).
bool b_SameFile(const char* a, const char* b);

}  // namespace sys
