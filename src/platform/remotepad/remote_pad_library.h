// The optional remote-pad driver library: a shared library, supplied by the
// user, that exports the remote-pad functions under names beginning with
// "Wrap" (every one optional). This layer only finds, opens and closes it and
// looks entries up by name; the base library binds and calls them.
//
// The library is opened only from an absolute path, never through the
// loader's search order: by default "libwiimote.so" in the executable's
// folder, or the path given to SetLibraryPath. No library is the normal case.
//
// The status record the driver writes (KPADStatus) is declared here: its size
// and the two bytes every reader tests are fixed by the driver's interface.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

namespace remotepad {

// One sample of a remote as the driver writes it: 240 bytes, the device type
// at byte 92 and the error byte at byte 93; the rest is read by the pads that
// map it.
struct KPADStatus {
  u8 au8_Head[92];
  u8 u8_DevType;
  i8 i8_WpadErr;
  u8 au8_Tail[146];
};
static_assert(sizeof(KPADStatus) == 240, "the driver's status record is 240 bytes");
static_assert(offsetof(KPADStatus, u8_DevType) == 92 && offsetof(KPADStatus, i8_WpadErr) == 93);

// Device types and errors the readers test.
constexpr u8 kDevTypeNone = 0xFD;
constexpr i8 kWpadErrNoController = -1;

// The default file name, looked for in the executable's folder.
constexpr const char* kDefaultLibraryName = "libwiimote.so";

// Sets the path of the library to open (null: back to the default). A path
// that is not absolute is kept but never opened.
void SetLibraryPath(const char* path);
// The path the next OpenLibrary uses (empty when the executable's folder is
// unknown).
const char* pz_LibraryPath();

// Opens the library; null when there is none, it cannot be loaded, or the
// path is not absolute.
void* p_OpenLibrary();
// The address of an exported entry, or null.
void* p_FindEntry(void* library, const char* name);
// Closes a library that p_OpenLibrary opened (null does nothing).
void CloseLibrary(void* library);

}  // namespace remotepad
