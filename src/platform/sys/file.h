// Files of the platform layer: open, read, write, seek, size, byte-range
// locks and last-write times of an open file.
//
// Handles are POSIX file descriptors. Reads and writes are complete: they
// loop over short counts and interrupted calls until every byte is done, the
// end of the file is met, or the system reports an error. Every call records
// the thread's last error (file_error.h): 0 on success.
// Paths may use '/' or '\'.
#pragma once

#include <string>
#include <vector>

#include "platform/sys/types.h"

namespace sys {

using FileHandle = i32;
constexpr FileHandle kInvalidFileHandle = -1;

// Access wanted of an open (bits).
enum FileAccess : u32 {
  kFileRead = 1,
  kFileWrite = 2,
};

// What an open does when the file exists or not.
enum FileCreation : u32 {
  kFileCreateAlways = 1,   // create, or truncate an existing file
  kFileOpenExisting = 2,   // fail when the file does not exist
  kFileOpenAlways = 3,     // open, or create when missing
};

// Open flags (bits).
enum FileFlags : u32 {
  kFileWriteThrough = 1,  // every write reaches the device before it returns
};

// Opens a regular file. Anything else is refused at once with access denied:
// folders, as the engine's original system refused them, and FIFOs, sockets
// and devices (opening a FIFO would otherwise wait for a writer). Sharing modes do not exist here: other opens
// of the same file are never refused. Created files get mode 0666 less the
// umask. Returns kInvalidFileHandle on failure.
FileHandle h_OpenFile(const char* path, u32 access, u32 creation, u32 flags);

void CloseFile(FileHandle h);

// Writes the file's buffered data to the device.
bool b_FlushFile(FileHandle h);

// Reads up to n bytes at the current position; *done receives the count.
// Stops short only at the end of the file (last error 38 then). False on a
// system error (bytes read before it are counted in *done).
bool b_ReadFile(FileHandle h, void* buffer, u32 n, u32* done);

// As b_ReadFile at the given offset, leaving the file position unchanged.
bool b_ReadFileAt(FileHandle h, u64 offset, void* buffer, u32 n, u32* done);

// Writes n bytes at the current position; *done receives the count. False
// unless every byte was written.
bool b_WriteFile(FileHandle h, const void* buffer, u32 n, u32* done);

// Seek methods of b_SeekFile.
enum SeekMethod : u32 {
  kSeekBegin = 0,
  kSeekCurrent = 1,
  kSeekEnd = 2,
};

// Moves the position by offset from the origin `method`; *position (may be
// null) receives the new position. A position before the start is refused
// (131), an unknown method too (87).
bool b_SeekFile(FileHandle h, i64 offset, u32 method, i64* position);

bool b_GetFileSize(FileHandle h, i64* size);

// Reads a whole regular file into *out with as few system calls as it
// takes (open, status, reads, close): for the many small files read at
// start-up. False when it cannot be opened, is not a regular file, is 2 GB
// or more, or a read fails; *out is then unspecified.
bool b_ReadWholeFile(const char* path, std::string* out);

// Reads a whole file that a folder listing showed as a regular file into
// scratch[0, *size), growing scratch as needed, with one open, one read
// (more only for a file that fills the buffer) and one close: a read of a
// regular file that returns fewer bytes than asked has met its end, so its
// size is not asked for first. For scans of many small files where every
// system call counts. False when it cannot be opened or a read fails.
bool b_ReadListedFile(const char* path, std::vector<char>* scratch, size_t* size);

// Locks a byte range without waiting: exclusive (refused while any other
// handle holds a lock on an overlapping range) or shared (refused while
// another handle holds an exclusive one). Locks belong to the handle; other
// handles of the same process conflict with it as other processes do. An
// exclusive lock needs a handle opened for writing, a shared one a handle
// opened for reading. A refused lock records 33. Unlocking a range that holds
// no lock of the handle succeeds.
bool b_LockFile(FileHandle h, u64 offset, u64 bytes, bool exclusive);
bool b_UnlockFile(FileHandle h, u64 offset, u64 bytes);

// Last-write time of an open file as a file time (clock.h).
bool b_GetFileWriteTime(FileHandle h, u64* fileTime);
// Sets the last-write time (the access time is left as it is).
bool b_SetFileWriteTime(FileHandle h, u64 fileTime);

}  // namespace sys
