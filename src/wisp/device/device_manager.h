// The device manager: every file access of the library goes through it. A
// path starts with a device prefix ("disk:", "asynchgeneric:", ...) or an
// alias name; the manager resolves aliases, finds the device that owns the
// prefix, converts the path's separators to the device's own and lets the
// device open the file.
//
// Aliases map a name onto a target text ("game:" -> "disk:/data/game\"). The
// rest of a path after an alias name may not climb above the alias's target
// (a ".." that would leave it is refused with AccessDenied): paths from
// outside stay inside the folder an alias gives them.
#pragma once

#include "platform/sys/types.h"
#include "wisp/device/device.h"
#include "wisp/thread/sync.h"

namespace Wisp {

class DeviceManager {
 public:
  static constexpr u32 kMaxPath = 255;
  static constexpr u32 kMaxAliasDepth = 16;
  static constexpr u32 kCopyBlock = 4096;

  DeviceManager();
  ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // False with Conflict when one of the device's prefixes already resolves to
  // a device with the same id; else appended and the change counter raised.
  bool RegisterDevice(Device* device);
  void UnregisterDevice(Device* device);
  // False with Conflict when name already resolves to a device or an alias
  // of that name exists. Both texts are copied (at most kMaxPath characters).
  bool RegisterAlias(const char* name, const char* target);
  void UnregisterAlias(const char* name);

  // Replaces a leading alias name by its target, recursively (at most
  // kMaxAliasDepth levels), bounded by size. False with AccessDenied when
  // the rest climbs above the alias's target, with Overflow when the text
  // does not fit or aliases nest too deep.
  bool ResolveAlias(const char* path, char* buffer, u32 size);
  // The device whose prefix starts path (aliases resolved first) and that
  // has every required capability flag; among them the one with the fewest
  // capability bits. Null with DeviceNotFound (Unsupported when a device
  // matched but lacked flags).
  Device* FindDevice(const char* path, u32 required = 0, u32* prefixLength = nullptr);

  // Opens path with OpenMode bits through its device; null on failure.
  File* Open(const char* path, u32 mode);
  void Close(File* file);
  // Copies source to destination in reads of up to kCopyBlock bytes.
  bool CopyFile(const char* source, const char* destination);

  u32 GetDeviceCount() const;
  u32 GetChangeCounter() const { return mu32_Changes; }

 private:
  struct Alias {
    char az_Name[kMaxPath + 1];
    char az_Target[kMaxPath + 1];
    Alias* p_Next;
  };
  Device* Search(const char* path, u32 required, u32* prefixLength, bool* matchedUnsupported);
  bool ResolveAt(const char* path, char* buffer, u32 size, u32 depth);
  void ReleaseAll();
  void Changed() { mu32_Changes = (mu32_Changes + 1) & 0x7FFFFFFFu; }

  mutable Lock m_Lock;
  Device* mp_Devices = nullptr;
  Alias* mp_Aliases = nullptr;
  u32 mu32_Changes = 0;
};

// The manager built by start-up (null before it and after shutdown).
DeviceManager* GetDeviceManager();

}  // namespace Wisp
