/*
 * Turns a library path into the device that serves it and runs opens, path requests, copies and
 * moves there. Aliases in the path are replaced first, then the device list is searched by prefix,
 * and the text after the prefix goes to the device. A PathCache keeps that result until its
 * counter no longer equals the manager's change count. Devices and aliases are added and removed
 * under one lock, and the event follows once it is released, since Notify takes the same lock. The
 * free functions and FileHolder use the manager that GetDeviceManager returns.
 */
#include "wisp/device/device_manager.h"

#include <cstring>

#include "wisp/memory/memory_manager.h"
#include "wisp/string/text_routines.h"
#include "wisp/system/path_macros.h"

namespace Wisp {
namespace {


bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; ++prefix, ++text) {
    if (*text == 0 || AsciiLower(*text) != AsciiLower(*prefix)) return false;
  }
  return true;
}

u32 BitCount(u32 v) { return static_cast<u32>(__builtin_popcount(v)); }

// True when the components of rest never climb above its start.
bool StaysInside(const char* rest) {
  i32 depth = 0;
  const char* p = rest;
  while (*p != 0) {
    while (*p == '/' || *p == '\\') ++p;
    const char* start = p;
    while (*p != 0 && *p != '/' && *p != '\\') ++p;
    const size_t n = static_cast<size_t>(p - start);
    if (n == 0 || (n == 1 && start[0] == '.')) continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      // "a/../b" runs 1, 0, 1 and passes; "a/../../b" reaches -1 and is refused, even though later
      // parts go down again.
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

}  // namespace

// Frees the aliases but only detaches the devices, without deleting them. Clearing the fields
// keeps a later ~Device from calling this manager.
void DeviceManager::ReleaseAll() {
  while (mp_Aliases != nullptr) {
    Alias* next = mp_Aliases->p_Next;
    DeleteObject(mp_Aliases);
    mp_Aliases = next;
  }
  for (Device* d = mp_Devices; d != nullptr; d = d->mp_Next) {
    d->mb_Registered = false;
    d->mp_Owner = nullptr;
    d->mpfn_Event = nullptr;
  }
}

u32 DeviceManager::OwnerEvent(DeviceManager* owner, u32 event, void* argument) {
  return owner->Notify(event, argument);
}

u32 DeviceManager::GetDeviceCount() const {
  LockScope scope(&m_Lock);
  u32 n = 0;
  for (Device* d = mp_Devices; d != nullptr; d = d->mp_Next) ++n;
  return n;
}

bool DeviceManager::RegisterDevice(Device* device) {
  for (u32 i = 0; i < device->GetPrefixCount(); ++i) {
    // A name that finds no device is no error here.
    bool unsupported = false;
    Device* found = Search(device->GetPrefix(i), 0, nullptr, &unsupported);
    // A shared prefix is a conflict only if the device found has the same id. With different ids
    // both stay, and Search picks between them by capabilities.
    if (found != nullptr && found->GetId() == device->GetId()) {
      SetError(Error::Conflict);
      return false;
    }
  }
  {
    LockScope scope(&m_Lock);
    // New devices go to the tail because order counts: Search keeps the earlier of two equally
    // good devices.
    Device** tail = &mp_Devices;
    while (*tail != nullptr) tail = &(*tail)->mp_Next;
    device->mp_Next = nullptr;
    *tail = device;
    device->mb_Registered = true;
    device->mp_Owner = this;
    device->mpfn_Event = &DeviceManager::OwnerEvent;
    Changed();
  }
  Notify(kDeviceRegistered, device);
  return true;
}

void DeviceManager::UnregisterDevice(Device* device) {
  {
    LockScope scope(&m_Lock);
    Device** at = &mp_Devices;
    while (*at != nullptr && *at != device) at = &(*at)->mp_Next;
    if (*at == nullptr) return;
    *at = device->mp_Next;
    device->mp_Next = nullptr;
    device->mb_Registered = false;
    device->mp_Owner = nullptr;
    device->mpfn_Event = nullptr;
    Changed();
  }
  Notify(kDeviceUnregistered, device);
}

bool DeviceManager::RegisterAlias(const char* name, const char* target) {
  // An empty name would match every path in StartsWithNoCase. The plain strcpy calls below depend
  // on the length limits.
  if (std::strlen(name) > kMaxPath || std::strlen(target) > kMaxPath || name[0] == 0) {
    SetError(Error::BadParameter);
    return false;
  }
  bool unsupported = false;
  if (Search(name, 0, nullptr, &unsupported) != nullptr) {
    SetError(Error::Conflict);
    return false;
  }
  Alias* alias = NewObject<Alias>(nullptr, "Wisp::DeviceManager::Alias");
  if (alias == nullptr) {
    SetError(Error::OutOfMemory);
    return false;
  }
  std::strcpy(alias->az_Name, name);
  std::strcpy(alias->az_Target, target);
  alias->p_Next = nullptr;
  {
    LockScope scope(&m_Lock);
    Alias** tail = &mp_Aliases;
    for (; *tail != nullptr; tail = &(*tail)->p_Next) {
      // Equal length plus a prefix match means equal text without regard to case. "game:" and
      // "game:x" can both exist; ResolveAt then uses whichever was registered first.
      if (std::strlen((*tail)->az_Name) == std::strlen(name) && StartsWithNoCase((*tail)->az_Name, name)) {
        DeleteObject(alias);
        SetError(Error::Conflict);
        return false;
      }
    }
    *tail = alias;
    Changed();
  }
  Notify(kAliasRegistered, const_cast<char*>(name));
  return true;
}

void DeviceManager::UnregisterAlias(const char* name) {
  {
    LockScope scope(&m_Lock);
    Alias** at = &mp_Aliases;
    while (*at != nullptr &&
           !(std::strlen((*at)->az_Name) == std::strlen(name) && StartsWithNoCase((*at)->az_Name, name)))
      at = &(*at)->p_Next;
    if (*at == nullptr) return;
    Alias* alias = *at;
    *at = alias->p_Next;
    DeleteObject(alias);
    Changed();
  }
  // name is read again after the alias is deleted, so it must not point into that alias.
  Notify(kAliasUnregistered, const_cast<char*>(name));
}

bool DeviceManager::RegisterAliasText(const char* text) {
  const char* equals = std::strchr(text, '=');
  // "game:=disk:" splits into "game:" and "disk:" at the first '='. The limit keeps the name and
  // its closing 0 inside the local buffer.
  if (equals == nullptr || static_cast<u32>(equals - text) > kMaxPath) {
    SetError(Error::BadParameter);
    return false;
  }
  char name[kMaxPath + 1];
  std::memcpy(name, text, static_cast<size_t>(equals - text));
  name[equals - text] = 0;
  return RegisterAlias(name, equals + 1);
}

namespace {
// Only the pointers are kept, so the strings must live until DefineStandardAliases has run. The
// order is game, disc, host, as in kNames.
const char* g_apzStandardFolders[3] = {nullptr, nullptr, nullptr};
}  // namespace

void DeviceManager::SetStandardFolders(const char* game, const char* disc, const char* host) {
  g_apzStandardFolders[0] = game;
  g_apzStandardFolders[1] = disc;
  g_apzStandardFolders[2] = host;
}

void DeviceManager::RemoveStandardAliases() {
  UnregisterAlias("game:");
  UnregisterAlias("dvd:");
  UnregisterAlias("host:");
}

// An alias that already exists is kept, since RegisterAlias refuses the duplicate and the result
// is ignored. To apply new folders, call RemoveStandardAliases first.
void DeviceManager::DefineStandardAliases() {
  static const char* const kNames[3] = {"game:=disk:", "dvd:=disk:", "host:=disk:"};
  for (u32 i = 0; i < 3; ++i) {
    // The rooted text ends with '\\'; the disk device converts it.
    RegisterAliasText(MakeRootedPath(kNames[i], g_apzStandardFolders[i]));
  }
}

// Takes the lock once for the whole recursion; ResolveAt itself takes none and relies on this.
bool DeviceManager::ResolveAlias(const char* path, char* buffer, u32 size) {
  LockScope scope(&m_Lock);
  return ResolveAt(path, buffer, size, 0);
}

// Replaces the alias at the start of path and resolves its target in turn. With "dvd:" standing
// for "disk:/data/", "dvd:a/b" has the rest "a/b" and becomes "disk:/data/a/b".
bool DeviceManager::ResolveAt(const char* path, char* buffer, u32 size, u32 depth) {
  if (size == 0) {
    SetError(Error::Overflow);
    return false;
  }
  const Alias* alias = mp_Aliases;
  while (alias != nullptr && !StartsWithNoCase(path, alias->az_Name)) alias = alias->p_Next;
  if (alias == nullptr) {
    if (std::strlen(path) >= size) {
      SetError(Error::Overflow);
      return false;
    }
    std::strcpy(buffer, path);
    return true;
  }
  // Stops aliases that lead back to each other, such as "a:" to "b:" and "b:" to "a:". The test
  // comes after the lookup, so a text without an alias still passes at the limit.
  if (depth >= kMaxAliasDepth) {
    SetError(Error::Overflow);
    return false;
  }
  const char* rest = path + std::strlen(alias->az_Name);
  // The rest may not climb out of the folder the alias stands for: "dvd:../x" is refused.
  if (!StaysInside(rest)) {
    SetError(Error::AccessDenied);
    return false;
  }
  char target[kMaxPath + 1];
  if (!ResolveAt(alias->az_Target, target, sizeof(target), depth + 1)) return false;
  // Using >= leaves room for the closing 0, and buffer is written only once the whole text is
  // known to fit.
  if (std::strlen(target) + std::strlen(rest) >= size) {
    SetError(Error::Overflow);
    return false;
  }
  std::strcpy(buffer, target);
  std::strcat(buffer, rest);
  return true;
}

// Among the devices whose prefix starts path and that have all required flags, picks the one with
// the fewest flags. When 0x1 is required, a device with 0x1 wins over one with 0x3. prefixLength
// is stored only when a device is found.
Device* DeviceManager::Search(const char* path, u32 required, u32* prefixLength, bool* matchedUnsupported) {
  LockScope scope(&m_Lock);
  Device* best = nullptr;
  u32 bestBits = 0;
  u32 bestLength = 0;
  const u32 wanted = BitCount(required);
  for (Device* d = mp_Devices; d != nullptr; d = d->mp_Next) {
    u32 index = 0;
    if (!d->MatchPrefix(path, &index)) continue;
    if ((d->GetCapabilities() & required) != required) {
      *matchedUnsupported = true;
      continue;
    }
    const u32 bits = BitCount(d->GetCapabilities());
    if (best == nullptr || bits < bestBits) {
      best = d;
      bestBits = bits;
      bestLength = static_cast<u32>(std::strlen(d->GetPrefix(index)));
      // A candidate has all the required flags, so an equal count is an exact fit that no later
      // device can beat.
      if (bits == wanted) break;
    }
  }
  if (best != nullptr && prefixLength != nullptr) *prefixLength = bestLength;
  return best;
}

// prefixLength counts in the resolved text, not in path: with "dvd:" standing for "disk:" it is 5
// rather than 4.
Device* DeviceManager::FindDevice(const char* path, u32 required, u32* prefixLength) {
  char resolved[kMaxPath + 1];
  if (!ResolveAlias(path, resolved, sizeof(resolved))) return nullptr;
  bool unsupported = false;
  Device* device = Search(resolved, required, prefixLength, &unsupported);
  if (device == nullptr) SetError(unsupported ? Error::Unsupported : Error::DeviceNotFound);
  return device;
}

File* DeviceManager::Open(const char* path, u32 mode) {
  char resolved[kMaxPath + 1];
  if (!ResolveAlias(path, resolved, sizeof(resolved))) return nullptr;
  bool unsupported = false;
  u32 prefixLength = 0;
  Device* device = Search(resolved, 0, &prefixLength, &unsupported);
  if (device == nullptr) {
    SetError(unsupported ? Error::Unsupported : Error::DeviceNotFound);
    return nullptr;
  }
  char* name = resolved + prefixLength;
  if (*name != 0) device->NormaliseSeparators(name);
  File* file = device->Open(name, mode);
  if (file != nullptr) Notify(kObjectOpened, file);
  return file;
}

void DeviceManager::Close(File* file) {
  if (file == nullptr) return;
  // Listeners hear of it first, because the device frees the file.
  Notify(kObjectClosed, file);
  file->GetDevice()->Close(file);
}

bool DeviceManager::CopyBytes(File* from, File* to) {
  bool ok = true;
  char buffer[kCopyBlock];
  while (ok && !FileAtEnd(from)) {
    u32 got = 0;
    if (!FileRead(from, buffer, kCopyBlock, &got)) {
      // A source that cannot be read ends the copy; reading at the end is
      // not a failure.
      ok = FileAtEnd(from) && got == 0;
      break;
    }
    u32 put = 0;
    // Fewer bytes written than read counts as a failure.
    ok = FileWrite(to, buffer, got, &put) && put == got;
  }
  return ok;
}

bool DeviceManager::CopyFile(const char* source, const char* destination) {
  // The source is opened first, so one that cannot be opened leaves the destination untouched. A
  // copy that fails later leaves the part already written.
  File* from = Open(source, kOpenRead | kOpenBinary);
  if (from == nullptr) return false;
  File* to = Open(destination, kOpenWrite | kOpenCreate | kOpenBinary);
  if (to == nullptr) {
    Close(from);
    return false;
  }
  const bool ok = CopyBytes(from, to);
  Close(from);
  Close(to);
  return ok;
}

// ---------------------------------------------------------------------------
// Listeners

bool DeviceManager::AddEntry(u32 event, const Listener& entry) {
  if (event >= kDeviceEventCount) {
    SetError(Error::BadParameter);
    return false;
  }
  LockScope scope(&m_Lock);
  for (u32 i = 0; i < au32_ListenerCount[event]; ++i) {
    Listener& at = a_Listeners[event][i];
    // Callback and object together identify a listener. Adding it again replaces only the user
    // pointer, and works even when the table is full.
    if (at.pfn_Callback == entry.pfn_Callback && at.p_Object == entry.p_Object) {
      at.p_User = entry.p_User;
      return true;
    }
  }
  if (au32_ListenerCount[event] == kMaxListeners) {
    SetError(Error::Overflow);
    return false;
  }
  a_Listeners[event][au32_ListenerCount[event]++] = entry;
  return true;
}

void DeviceManager::RemoveEntry(u32 event, DeviceEventCallback callback, DeviceListener* object) {
  if (event >= kDeviceEventCount) return;
  LockScope scope(&m_Lock);
  u32& count = au32_ListenerCount[event];
  for (u32 i = 0; i < count; ++i) {
    if (a_Listeners[event][i].pfn_Callback != callback || a_Listeners[event][i].p_Object != object) continue;
    // Moves the later entries down to keep the order in which listeners are called.
    for (u32 k = i + 1; k < count; ++k) a_Listeners[event][k - 1] = a_Listeners[event][k];
    --count;
    return;
  }
}

bool DeviceManager::AddListener(u32 event, DeviceEventCallback callback, void* user) {
  return AddEntry(event, Listener{callback, nullptr, user});
}
bool DeviceManager::AddListener(u32 event, DeviceListener* listener) {
  return AddEntry(event, Listener{nullptr, listener, nullptr});
}
void DeviceManager::RemoveListener(u32 event, DeviceEventCallback callback) { RemoveEntry(event, callback, nullptr); }
void DeviceManager::RemoveListener(u32 event, DeviceListener* listener) { RemoveEntry(event, nullptr, listener); }

u32 DeviceManager::Notify(u32 event, void* argument) {
  if (event >= kDeviceEventCount) return 0;
  // Listeners run outside the lock: they may call the manager.
  Listener copy[kMaxListeners];
  u32 count = 0;
  {
    LockScope scope(&m_Lock);
    count = au32_ListenerCount[event];
    for (u32 i = 0; i < count; ++i) copy[i] = a_Listeners[event][i];
  }
  u32 result = 0;
  // A listener removed while this loop runs is still called from the copy, so it must live until
  // then. Answers are combined bit by bit: 0x1 and 0x4 give 0x5.
  for (u32 i = 0; i < count; ++i) {
    result |= copy[i].p_Object != nullptr ? copy[i].p_Object->OnDeviceEvent(event, argument)
                                          : copy[i].pfn_Callback(event, argument, copy[i].p_User);
  }
  return result;
}

u32 DeviceManager::NotifyCustom(u32 a, u32 b, u32 c) {
  // The values live on the stack, so listeners must not keep the pointer.
  DeviceEventValues values{{a, b, c}};
  return Notify(kCustomEvent, &values);
}

// ---------------------------------------------------------------------------
// Path requests

bool DeviceManager::Refresh(PathCache& cache) {
  if (cache.u32_Counter == mu32_Changes && cache.p_Device != nullptr) return true;
  WispBasicString text = cache.o_Path.GetPathText();
  char resolved[kMaxPath + 1];
  if (!ResolveAlias(text.Data() != nullptr ? text.CStr() : "", resolved, sizeof(resolved))) return false;
  bool unsupported = false;
  u32 prefixLength = 0;
  Device* device = Search(resolved, 0, &prefixLength, &unsupported);
  if (device == nullptr) {
    SetError(unsupported ? Error::Unsupported : Error::DeviceNotFound);
    cache.p_Device = nullptr;
    cache.u32_Counter = PathCache::kStale;
    return false;
  }
  char* rest = resolved + prefixLength;
  if (*rest != 0) device->NormaliseSeparators(rest);
  cache.o_Path.SetResolvedText(rest);
  cache.p_Device = device;
  cache.u32_Counter = mu32_Changes;
  return true;
}

// The device is asked only after Refresh succeeds, which is what makes p_Device usable. The
// requests below work the same way.
bool DeviceManager::GetAttributes(PathCache& cache, u32* flags) {
  return Refresh(cache) && cache.p_Device->GetAttributes(cache.o_Path, flags);
}
bool DeviceManager::SetAttributes(PathCache& cache, u32 flags) {
  return Refresh(cache) && cache.p_Device->SetAttributes(cache.o_Path, flags);
}
bool DeviceManager::Exists(PathCache& cache) { return Refresh(cache) && cache.p_Device->Exists(cache.o_Path); }
bool DeviceManager::IsDirectory(PathCache& cache) {
  return Refresh(cache) && cache.p_Device->IsDirectory(cache.o_Path);
}
bool DeviceManager::IsFile(PathCache& cache) { return Refresh(cache) && cache.p_Device->IsFile(cache.o_Path); }

namespace {
// Existence is tested first because Device::CreateFile may truncate. The call through the member
// pointer is virtual, so the device kind's own version runs.
bool CreateNew(DeviceManager& manager, PathCache& cache, bool (Device::*create)(const Path&)) {
  if (!manager.Refresh(cache)) return false;
  if (cache.p_Device->Exists(cache.o_Path)) {
    SetError(Error::AlreadyExist);
    return false;
  }
  return (cache.p_Device->*create)(cache.o_Path);
}
}  // namespace

bool DeviceManager::CreateFile(PathCache& cache) { return CreateNew(*this, cache, &Device::CreateFile); }
bool DeviceManager::CreateDirectory(PathCache& cache) { return CreateNew(*this, cache, &Device::CreateDirectory); }

u32 DeviceManager::GetAccessTime(PathCache& cache) {
  return Refresh(cache) ? cache.p_Device->GetAccessTime(cache.o_Path) : kNoTime;
}
u32 DeviceManager::GetCreationTime(PathCache& cache) {
  return Refresh(cache) ? cache.p_Device->GetCreationTime(cache.o_Path) : kNoTime;
}
u32 DeviceManager::GetModificationTime(PathCache& cache) {
  return Refresh(cache) ? cache.p_Device->GetModificationTime(cache.o_Path) : kNoTime;
}

bool DeviceManager::Touch(PathCache& cache) {
  if (!Refresh(cache)) return false;
  Device* device = cache.p_Device;
  if (!device->Exists(cache.o_Path)) return device->CreateFile(cache.o_Path);
  if (device->IsDirectory(cache.o_Path)) return false;
  return device->Touch(cache.o_Path);
}

DirectoryIterator* DeviceManager::OpenDirectory(PathCache& cache, const char* pattern) {
  if (!Refresh(cache)) return nullptr;
  if (!cache.p_Device->IsDirectory(cache.o_Path)) {
    SetError(Error::BadParameter);
    return nullptr;
  }
  return cache.p_Device->OpenDirectory(cache.o_Path, pattern);
}

File* DeviceManager::OpenPath(PathCache& cache, u32 mode) {
  if (!Refresh(cache)) return nullptr;
  // Refuses folders but lets a missing path through, so a mode with kOpenCreate can still create
  // it.
  if (cache.p_Device->Exists(cache.o_Path) && cache.p_Device->IsDirectory(cache.o_Path)) return nullptr;
  WispBasicString text = cache.o_Path.GetPathText();
  return Open(text.Data() != nullptr ? text.CStr() : "", mode);
}

// Appends the last name of source to destination. For the folder "disk:/a/b/" the length is 10 and
// the last separator is at 9, so end becomes 9 and at becomes 7; the name is the one character at
// 8. With destination "disk:/out" the result is "disk:/out/b".
void DeviceManager::DestinationName(PathCache& source, PathCache& destination) {
  WispBasicString text = source.o_Path.GetPathText();
  const char* p = text.Data() != nullptr ? text.CStr() : "";
  i32 n = static_cast<i32>(std::strlen(p));
  const char separator = Refresh(source) ? source.p_Device->GetSeparator() : 0;
  auto lastSeparator = [&](i32 before) {
    for (i32 i = before - 1; i >= 0; --i) {
      if (separator != 0 ? p[i] == separator || p[i] == '/' || p[i] == '\\' : p[i] == '/' || p[i] == '\\') return i;
    }
    return static_cast<i32>(-1);
  };
  i32 end = n;
  i32 at = lastSeparator(n);
  if (at == n - 1 && at > 0 && source.p_Device != nullptr && source.p_Device->IsDirectory(source.o_Path)) {
    end = at;
    at = lastSeparator(at);
  }
  if (at < 0) {
    // No separator: the name follows the device prefix.
    const char* colon = std::strchr(p, ':');
    // For "disk:x" the colon is at 4, so the name starts at 5. Without a colon, -1 makes it start
    // at 0.
    at = colon != nullptr && colon - p < end ? static_cast<i32>(colon - p) : -1;
  }
  WispBasicString target = destination.o_Path.GetPathText();
  WispBasicString out(target.Data() != nullptr ? target.Data() : "", target.Length());
  if (out.Length() == 0 || (out[out.Length() - 1] != '/' && out[out.Length() - 1] != '\\')) out.Append("/");
  out.Append(WispBasicString(p + at + 1, static_cast<u32>(end - at - 1)));
  // The new path is not resolved here; callers refresh destination before using its device.
  destination.SetPath(out.CStr());
}

bool DeviceManager::CopyTree(PathCache& source, PathCache& destination) {
  if (!Refresh(source) || !Refresh(destination)) return false;
  if (source.p_Device->IsDirectory(source.o_Path)) {
    // An existing destination folder is kept and filled, so trees merge.
    if (!destination.p_Device->Exists(destination.o_Path) && !destination.p_Device->CreateDirectory(destination.o_Path))
      return false;
    DirectoryIterator* it = source.p_Device->OpenDirectory(source.o_Path, nullptr);
    if (it == nullptr) return false;
    bool ok = true;
    for (; ok && it->HasEntry(); it->Next()) {
      WispBasicString child = it->GetTarget().GetPathText();
      PathCache from(child.CStr());
      WispBasicString parent = destination.o_Path.GetPathText();
      // Made anew for each entry, because DestinationName adds the entry's name to it.
      PathCache to(parent.CStr());
      DestinationName(from, to);
      ok = CopyTree(from, to);
    }
    DeleteObject(it);
    return ok;
  }
  WispBasicString from = source.o_Path.GetPathText();
  WispBasicString to = destination.o_Path.GetPathText();
  return CopyFile(from.CStr(), to.CStr());
}

}  // namespace Wisp

namespace Wisp {

namespace {
bool TransferPath(const char* source, const char* destination, bool move) {
  DeviceManager* manager = GetDeviceManager();
  if (manager == nullptr) {
    SetError(Error::DeviceNotFound);
    return false;
  }
  PathCache from(source), to(destination);
  if (!manager->Refresh(from) || !manager->Refresh(to)) return false;
  if (!from.p_Device->Exists(from.o_Path)) {
    SetError(Error::NotFound);
    return false;
  }
  // A folder copied onto an existing folder goes inside it: "disk:/a" to "disk:/b" becomes
  // "disk:/b/a". The second Refresh is needed because the path has changed.
  if (from.p_Device->IsDirectory(from.o_Path) && to.p_Device->Exists(to.o_Path)) {
    if (!to.p_Device->IsDirectory(to.o_Path)) {
      SetError(Error::BadParameter);
      return false;
    }
    manager->DestinationName(from, to);
    if (!manager->Refresh(to)) return false;
  }
  // One device does the whole job itself; only between two devices is the tree copied entry by
  // entry.
  if (from.p_Device == to.p_Device) {
    return move ? from.p_Device->Move(from.o_Path, to.o_Path) : from.p_Device->Copy(from.o_Path, to.o_Path);
  }
  if (!manager->CopyTree(from, to)) return false;
  // The source is deleted only after the full copy succeeded. If the deletion fails, the move
  // reports false although the copy exists.
  return !move || from.p_Device->Delete(from.o_Path);
}
}  // namespace

bool CopyPath(const char* source, const char* destination) { return TransferPath(source, destination, false); }
bool MovePath(const char* source, const char* destination) { return TransferPath(source, destination, true); }

bool FileHolder::Reopen(const char* path, u32 mode) {
  // The held file is closed before the open is tried, so a failure leaves the holder empty.
  Close();
  DeviceManager* manager = GetDeviceManager();
  if (manager == nullptr) {
    SetError(Error::DeviceNotFound);
    return false;
  }
  mp_File = manager->Open(path, mode != 0 ? mode : mu32_DefaultMode);
  mb_Owned = mp_File != nullptr;
  return mp_File != nullptr;
}

bool FileHolder::Attach(File* file, u32 mode) {
  // Mode bits are compared with capability bits, which works because read is 0x1 and write 0x2 in
  // both. This comes before Close, so a refused file leaves the held one in place.
  if (file == nullptr || (mode & ~file->GetCapabilities()) != 0) {
    SetError(Error::Unsupported);
    return false;
  }
  Close();
  mp_File = file;
  mb_Owned = false;
  return true;
}

bool FileHolder::OpenStream(const char* name, u32 flags) {
  Close();
  // An empty name is a success that leaves the holder without a file.
  if (name == nullptr || name[0] == 0) return true;
  DeviceManager* manager = GetDeviceManager();
  if (manager == nullptr) {
    SetError(Error::DeviceNotFound);
    return false;
  }
  PathCache cache(name);
  u32 attributes = 0;
  if (!manager->GetAttributes(cache, &attributes)) {
    // Attributes that cannot be had are taken to mean a missing file, which a write may create.
    if ((flags & kOpenWrite) != 0) flags |= kOpenCreate;
  } else if ((attributes & kOpenBinary) != 0) {
    flags |= kOpenBinary;
  }
  mp_File = manager->Open(name, flags);
  mb_Owned = mp_File != nullptr;
  return mp_File != nullptr;
}

File* OpenMode(const char* name, u32 mode) {
  DeviceManager* manager = GetDeviceManager();
  if (name == nullptr || manager == nullptr) {
    SetError(name == nullptr ? Error::BadParameter : Error::DeviceNotFound);
    return nullptr;
  }
  return manager->Open(name, mode | kOpenWrite | kOpenCreate);
}

void FileHolder::Close() {
  if (mp_File != nullptr && mb_Owned) {
    DeviceManager* manager = GetDeviceManager();
    if (manager != nullptr) {
      // Going through the manager sends kObjectClosed; without a manager the device closes the
      // file and no event is sent.
      manager->Close(mp_File);
    } else {
      mp_File->GetDevice()->Close(mp_File);
    }
  }
  // Clearing both makes a second Close do nothing.
  mp_File = nullptr;
  mb_Owned = false;
}

}  // namespace Wisp
