/*
 * Tests capability flags before passing a call to a file object, limits reads and writes to a
 * window on another file, and gives devices their naming, prefix matching and refusing defaults. A
 * window keeps no position of its own: it asks the inner file through the same tested calls, so
 * moving the inner file moves the window too. Renaming a registered device takes it out of its
 * manager and registers it again, because the manager finds devices by these prefixes.
 */
#include "wisp/device/device.h"

#include <cstring>

#include "wisp/device/device_manager.h"
#include "wisp/string/text_routines.h"

namespace Wisp {

File::File(Device* device, u32 capabilities) : mp_Device(device), mu32_Capabilities(capabilities) { p_Owner = device; }

bool FileRead(File* file, void* buffer, u32 size, u32* count) {
  if (count != nullptr) *count = 0;
  if ((file->GetCapabilities() & kFileReadable) == 0) {
    SetError(Error::Unsupported);
    return false;
  }
  if (buffer == nullptr && size != 0) {
    SetError(Error::BadParameter);
    return false;
  }
  if (size == 0) return true;
  // A local count gives the file a valid place to store to even when the caller passes null;
  // FileWindow::Read stores there without a test.
  u32 done = 0;
  const bool ok = file->Read(buffer, size, &done);
  if (count != nullptr) *count = done;
  return ok;
}

bool FileWrite(File* file, const void* buffer, u32 size, u32* count) {
  if (count != nullptr) *count = 0;
  if ((file->GetCapabilities() & kFileWritable) == 0) {
    SetError(Error::Unsupported);
    return false;
  }
  if (buffer == nullptr) {
    SetError(Error::BadParameter);
    return false;
  }
  if (size == 0) return true;
  u32 done = 0;
  const bool ok = file->Write(buffer, size, &done);
  if (count != nullptr) *count = done;
  return ok;
}

bool FileRemaining(File* file, u64* bytes) {
  if ((file->GetCapabilities() & kFileReadable) == 0) {
    SetError(Error::Unsupported);
    return false;
  }
  return file->Remaining(bytes);
}

bool FileSeek(File* file, i64 position) {
  if ((file->GetCapabilities() & kFileSeekable) == 0) {
    SetError(Error::Unsupported);
    return false;
  }
  return file->Seek(position);
}

bool FileTell(File* file, u64* position) {
  if ((file->GetCapabilities() & kFileSeekable) == 0) {
    SetError(Error::Unsupported);
    return false;
  }
  return file->Tell(position);
}

u64 FileSize(File* file) { return (file->GetCapabilities() & kFileSeekable) == 0 ? 0 : file->Size(); }

bool FileAtEnd(File* file) { return file->AtEnd(); }

FileWindow::FileWindow(File* inner, u64 start, u64 length)
    : File(inner != nullptr ? inner->GetDevice() : nullptr, inner != nullptr ? inner->GetCapabilities() : 0),
      mp_Inner(inner),
      mu64_Start(start),
      mu64_Length(length) {
  // Puts the inner file at the window's first byte, so the window opens at position 0. An inner
  // file that is not seekable stays where it is.
  if (inner != nullptr) FileSeek(inner, static_cast<i64>(start));
}

// With a start of 100, an inner position of 150 gives 50. An inner position before the start gives
// 0, as the unsigned difference would wrap round.
bool FileWindow::Position(u64* position) {
  *position = 0;
  if (mp_Inner == nullptr) return true;
  u64 inner = 0;
  if (!FileTell(mp_Inner, &inner)) return false;
  *position = inner > mu64_Start ? inner - mu64_Start : 0;
  return true;
}

bool FileWindow::Read(void* buffer, u32 size, u32* count) {
  *count = 0;
  u64 at = 0;
  if (mp_Inner == nullptr || !Position(&at)) return false;
  const u64 left = at < mu64_Length ? mu64_Length - at : 0;
  // Reading at the end fails with count 0 and records no error here, so callers tell it from a
  // real failure by FileAtEnd.
  if (left == 0) return false;
  return FileRead(mp_Inner, buffer, size < left ? size : static_cast<u32>(left), count);
}

bool FileWindow::Write(const void* buffer, u32 size, u32* count) {
  *count = 0;
  u64 at = 0;
  if (mp_Inner == nullptr || !Position(&at)) return false;
  // A write is refused whole rather than cut short: at 90 of 100 bytes, a size of 20 writes
  // nothing.
  if (at + size > mu64_Length) {
    SetError(Error::OutOfRange);
    return false;
  }
  return FileWrite(mp_Inner, buffer, size, count);
}

bool FileWindow::Remaining(u64* bytes) {
  u64 at = 0;
  if (!Position(&at)) return false;
  *bytes = at < mu64_Length ? mu64_Length - at : 0;
  return true;
}

bool FileWindow::Seek(i64 position) {
  if (mp_Inner == nullptr) return false;
  // The end is the window's own: with start 100 and length 50, -1 seeks the inner file to 150,
  // wherever that file itself ends.
  const u64 target = position == -1 ? mu64_Length : static_cast<u64>(position);
  if (position < -1 || target > mu64_Length) {
    SetError(Error::OutOfRange);
    return false;
  }
  return FileSeek(mp_Inner, static_cast<i64>(mu64_Start + target));
}

bool FileWindow::Tell(u64* position) { return Position(position); }

bool FileWindow::AtEnd() {
  u64 at = 0;
  // An unknown position counts as the end, so a loop that runs until the end stops.
  return !Position(&at) || at >= mu64_Length;
}

// Keeps the manager's list from pointing at a destroyed device. DeviceManager::ReleaseAll clears
// both fields, so a device may outlive its manager.
Device::~Device() {
  if (mb_Registered && mp_Owner != nullptr) mp_Owner->UnregisterDevice(this);
}

bool Device::SetName(const char* name) {
  const size_t length = std::strlen(name);
  if (length > kMaxName) {
    SetError(Error::BadParameter);
    return false;
  }
  DeviceManager* owner = mb_Registered ? mp_Owner : nullptr;
  if (owner != nullptr) owner->UnregisterDevice(this);
  const char* equals = std::strchr(name, '=');
  const size_t prefix = equals != nullptr ? static_cast<size_t>(equals - name) : length;
  // The buffer is wiped before the copy, so name must not point into it, as GetValue() may. For
  // "usb:=data" the prefix fills 0 to 3, zeros stand at 4 and 5, and the value starts at 6.
  std::memset(mac_Name, 0, sizeof(mac_Name));
  std::memcpy(mac_Name, name, prefix);
  // The list ends with the empty entry at prefix + 1; the value follows it.
  char* value = mac_Name + prefix + 2;
  if (equals != nullptr) std::memcpy(value, equals + 1, length - prefix - 1);
  mpz_Value = value;
  SetPrefixes(mac_Name);
  // On a conflict the device keeps its new name but stays unregistered.
  return owner == nullptr || owner->RegisterDevice(this);
}

u32 Device::RaiseEvent(u32 event, void* argument) {
  return mpfn_Event != nullptr ? mpfn_Event(mp_Owner, event, argument) : 0;
}

File* Device::Open(const char*, u32) {
  SetError(Error::Unsupported);
  return nullptr;
}

void Device::Close(File*) { SetError(Error::Unsupported); }

namespace {
// Returns the caller's failure value, with its type taken from the argument; OpenDirectory names
// the type because nullptr alone would not give a pointer to an iterator.
template <class T>
T Unsupported(T failure) {
  SetError(Error::Unsupported);
  return failure;
}
}  // namespace

bool Device::Control(u32, void*) { return Unsupported(false); }
bool Device::Query(u32, void*) { return Unsupported(false); }
bool Device::GetAttributes(const Path&, u32*) { return Unsupported(false); }
bool Device::SetAttributes(const Path&, u32) { return Unsupported(false); }
bool Device::Exists(const Path&) { return Unsupported(false); }
bool Device::IsDirectory(const Path&) { return Unsupported(false); }
bool Device::IsFile(const Path&) { return Unsupported(false); }
bool Device::CreateFile(const Path&) { return Unsupported(false); }
bool Device::CreateDirectory(const Path&) { return Unsupported(false); }
u32 Device::GetAccessTime(const Path&) { return Unsupported(kNoTime); }
u32 Device::GetCreationTime(const Path&) { return Unsupported(kNoTime); }
u32 Device::GetModificationTime(const Path&) { return Unsupported(kNoTime); }
bool Device::Touch(const Path&) { return Unsupported(false); }
bool Device::Delete(const Path&) { return Unsupported(false); }
bool Device::Copy(const Path&, const Path&) { return Unsupported(false); }
bool Device::Move(const Path&, const Path&) { return Unsupported(false); }
DirectoryIterator* Device::OpenDirectory(const Path&, const char*) { return Unsupported<DirectoryIterator*>(nullptr); }

void Device::SetPrefixes(const char* list) {
  mpz_Prefixes = list;
  mu32_PrefixCount = 0;
  if (list == nullptr) return;
  for (const char* p = list; *p != 0; p += std::strlen(p) + 1) ++mu32_PrefixCount;
}

const char* Device::GetPrefix(u32 index) const {
  if (index >= mu32_PrefixCount) return nullptr;
  const char* p = mpz_Prefixes;
  for (u32 i = 0; i < index; ++i) p += std::strlen(p) + 1;
  return p;
}

bool Device::MatchPrefix(const char* path, u32* index) const {
  for (u32 i = 0; i < mu32_PrefixCount; ++i) {
    const char* prefix = GetPrefix(i);
    u32 k = 0;
    while (prefix[k] != 0 && path[k] != 0 && AsciiLower(prefix[k]) == AsciiLower(path[k])) ++k;
    // The match holds only when the entry is used up: "disk:" matches "DISK:x" but not "dis".
    if (prefix[k] == 0) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}

void Device::NormaliseSeparators(char* path) const {
  if (mc_Separator == 0) return;
  for (char* p = path; *p != 0; ++p) {
    if (mc_Separator == '/' && *p == '\\') *p = '/';
    if (mc_Separator != '/' && *p == '/') *p = mc_Separator;
  }
}

}  // namespace Wisp
