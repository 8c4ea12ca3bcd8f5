// Named single-instance locks: one running copy of the program per user.
//
// A lock is a file in the per-user run-time folder (paths.h), named after the
// lock, held with an exclusive flock for as long as the handle is open. The
// system drops the lock when the process ends, however it ends, so a crashed
// copy never blocks the next start. A second holder (another process, or a
// second handle in the same process) is told that the lock already exists.
//
// The file itself is left in place: removing it would let a third process
// lock a new file of the same name while a second still waits on the old one.
// When the run-time folder is the shared /tmp, the user id is added to the
// file name, and a file that belongs to another user is not used, so users do
// not lock each other out.
#pragma once

#include "platform/sys/types.h"

namespace sys {

class InstanceLock;

enum class InstanceLockResult : i32 {
  kCreated,        // the lock is ours until CloseInstanceLock or process end
  kAlreadyExists,  // another holder has it
  kInvalidName,    // empty, too long, or holding '/' or a control character
  kFailed,         // the lock file cannot be opened or locked
};

// Longest lock name accepted (the file name adds a suffix).
constexpr u32 kMaxInstanceLockName = 200;

// Takes the named lock. Returns the handle with kCreated, else null and the
// reason in *result (result may be null).
InstanceLock* p_CreateInstanceLock(const char* name, InstanceLockResult* result);

// Releases the lock and frees the handle. Null is ignored.
void CloseInstanceLock(InstanceLock* lock);

// True when the name can name a lock file (see kInvalidName).
bool b_IsValidInstanceLockName(const char* name);

}  // namespace sys
