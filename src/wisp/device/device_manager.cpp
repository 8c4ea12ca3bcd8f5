#include "wisp/device/device_manager.h"

#include <cstring>

#include "wisp/memory/memory_manager.h"

namespace Wisp {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; ++prefix, ++text) {
    if (*text == 0 || Lower(*text) != Lower(*prefix)) return false;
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
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

}  // namespace

void DeviceManager::ReleaseAll() {
  while (mp_Aliases != nullptr) {
    Alias* next = mp_Aliases->p_Next;
    DeleteObject(mp_Aliases);
    mp_Aliases = next;
  }
  for (Device* d = mp_Devices; d != nullptr; d = d->mp_Next) d->mb_Registered = false;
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
    if (found != nullptr && found->GetId() == device->GetId()) {
      SetError(Error::Conflict);
      return false;
    }
  }
  LockScope scope(&m_Lock);
  Device** tail = &mp_Devices;
  while (*tail != nullptr) tail = &(*tail)->mp_Next;
  device->mp_Next = nullptr;
  *tail = device;
  device->mb_Registered = true;
  Changed();
  return true;
}

void DeviceManager::UnregisterDevice(Device* device) {
  LockScope scope(&m_Lock);
  for (Device** at = &mp_Devices; *at != nullptr; at = &(*at)->mp_Next) {
    if (*at == device) {
      *at = device->mp_Next;
      device->mp_Next = nullptr;
      device->mb_Registered = false;
      Changed();
      return;
    }
  }
}

bool DeviceManager::RegisterAlias(const char* name, const char* target) {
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
  LockScope scope(&m_Lock);
  Alias** tail = &mp_Aliases;
  for (; *tail != nullptr; tail = &(*tail)->p_Next) {
    if (std::strlen((*tail)->az_Name) == std::strlen(name) && StartsWithNoCase((*tail)->az_Name, name)) {
      DeleteObject(alias);
      SetError(Error::Conflict);
      return false;
    }
  }
  *tail = alias;
  Changed();
  return true;
}

void DeviceManager::UnregisterAlias(const char* name) {
  LockScope scope(&m_Lock);
  for (Alias** at = &mp_Aliases; *at != nullptr; at = &(*at)->p_Next) {
    Alias* alias = *at;
    if (std::strlen(alias->az_Name) == std::strlen(name) && StartsWithNoCase(alias->az_Name, name)) {
      *at = alias->p_Next;
      DeleteObject(alias);
      Changed();
      return;
    }
  }
}

bool DeviceManager::ResolveAlias(const char* path, char* buffer, u32 size) {
  LockScope scope(&m_Lock);
  return ResolveAt(path, buffer, size, 0);
}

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
  if (depth >= kMaxAliasDepth) {
    SetError(Error::Overflow);
    return false;
  }
  const char* rest = path + std::strlen(alias->az_Name);
  if (!StaysInside(rest)) {
    SetError(Error::AccessDenied);
    return false;
  }
  char target[kMaxPath + 1];
  if (!ResolveAt(alias->az_Target, target, sizeof(target), depth + 1)) return false;
  if (std::strlen(target) + std::strlen(rest) >= size) {
    SetError(Error::Overflow);
    return false;
  }
  std::strcpy(buffer, target);
  std::strcat(buffer, rest);
  return true;
}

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
      if (bits == wanted) break;
    }
  }
  if (best != nullptr && prefixLength != nullptr) *prefixLength = bestLength;
  return best;
}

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
  return device->Open(name, mode);
}

void DeviceManager::Close(File* file) {
  if (file != nullptr) file->GetDevice()->Close(file);
}

bool DeviceManager::CopyFile(const char* source, const char* destination) {
  File* from = Open(source, kOpenRead | kOpenBinary);
  if (from == nullptr) return false;
  File* to = Open(destination, kOpenWrite | kOpenCreate | kOpenBinary);
  if (to == nullptr) {
    Close(from);
    return false;
  }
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
    ok = FileWrite(to, buffer, got, &put) && put == got;
  }
  Close(from);
  Close(to);
  return ok;
}

}  // namespace Wisp
