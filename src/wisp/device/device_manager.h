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

// Events the manager tells its listeners of, with their argument.
enum DeviceEvent : u32 {
  kDeviceRegistered = 0,    // the device
  kDeviceUnregistered = 1,  // the device
  kAliasRegistered = 2,     // the alias name
  kAliasUnregistered = 3,   // the alias name
  kObjectOpened = 4,        // the file
  kObjectClosed = 5,        // the file, before its device closes it
  kCustomEvent = 6,         // a DeviceEventValues
  kDeviceEventCount = 7,
};

struct DeviceEventValues {
  u32 au32_Values[3];
};

// A listener object; its answers are ORed together.
class DeviceListener {
 public:
  virtual ~DeviceListener() = default;
  virtual u32 OnDeviceEvent(u32 event, void* argument) = 0;
};
using DeviceEventCallback = u32 (*)(u32 event, void* argument, void* user);

// A path with the device it resolved to, kept until the manager's devices
// or aliases change. The path's resolved text is the text the device takes.
struct PathCache {
  PathCache() = default;
  explicit PathCache(const char* text) { o_Path.SetPath(text); }
  void SetPath(const char* text) {
    o_Path.SetPath(text);
    p_Device = nullptr;
    u32_Counter = kStale;
  }

  static constexpr u32 kStale = 0xFFFFFFFFu;  // never a change counter
  Path o_Path;
  Device* p_Device = nullptr;
  u32 u32_Counter = kStale;
};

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

  // Registers "name=target" (cut at the first '=').
  bool RegisterAliasText(const char* text);
  // The folders of the standard aliases (null: not configured); set before
  // start-up defines them.
  static void SetStandardFolders(const char* game, const char* disc, const char* host);
  // "game:", "dvd:" and "host:" onto the configured folders on the disk
  // device, each an unconfigured folder replaced by the current directory.
  void DefineStandardAliases();
  void RemoveStandardAliases();

  // Opens path with OpenFlag bits through its device; null on failure.
  // Listeners hear kObjectOpened.
  File* Open(const char* path, u32 mode);
  // Listeners hear kObjectClosed, then the device closes the file.
  void Close(File* file);
  // Copies source to destination in reads of up to kCopyBlock bytes.
  bool CopyFile(const char* source, const char* destination);

  // Listeners, per event. Adding a callback the event already holds only
  // replaces its user data. False with Overflow when the event's list is
  // full.
  bool AddListener(u32 event, DeviceEventCallback callback, void* user);
  bool AddListener(u32 event, DeviceListener* listener);
  void RemoveListener(u32 event, DeviceEventCallback callback);
  void RemoveListener(u32 event, DeviceListener* listener);
  // Calls the event's listeners in order; the OR of their answers.
  u32 Notify(u32 event, void* argument);
  u32 NotifyCustom(u32 a, u32 b, u32 c);

  // Resolves the cache again when devices or aliases changed: the device is
  // found and the text after its prefix (separators converted) becomes the
  // path's resolved text. False with DeviceNotFound (Unsupported when a
  // device matched but lacked flags).
  bool Refresh(PathCache& cache);

  // Path requests: each refreshes the cache (false, or kNoTime for the
  // times, when that fails) and forwards to the device.
  bool GetAttributes(PathCache& cache, u32* flags);
  bool SetAttributes(PathCache& cache, u32 flags);
  bool Exists(PathCache& cache);
  bool IsDirectory(PathCache& cache);
  bool IsFile(PathCache& cache);
  // Both fail with AlreadyExist when the path exists.
  bool CreateFile(PathCache& cache);
  bool CreateDirectory(PathCache& cache);
  u32 GetAccessTime(PathCache& cache);
  u32 GetCreationTime(PathCache& cache);
  u32 GetModificationTime(PathCache& cache);
  // A missing path is created as a file; a directory gives false; else
  // the times are set to now.
  bool Touch(PathCache& cache);
  // BadParameter when the path is not a directory.
  DirectoryIterator* OpenDirectory(PathCache& cache, const char* pattern);
  // Null for a directory.
  File* OpenPath(PathCache& cache, u32 mode);

  // Appends the source's last component to the destination's text.
  void DestinationName(PathCache& source, PathCache& destination);
  // A directory: the destination directory is made and every entry copied
  // into it recursively; a file: its bytes. False when any step fails.
  bool CopyTree(PathCache& source, PathCache& destination);

  u32 GetDeviceCount() const;
  u32 GetChangeCounter() const { return mu32_Changes; }

 private:
  struct Alias {
    char az_Name[kMaxPath + 1];
    char az_Target[kMaxPath + 1];
    Alias* p_Next;
  };
  struct Listener {
    DeviceEventCallback pfn_Callback;
    DeviceListener* p_Object;
    void* p_User;
  };
  static constexpr u32 kMaxListeners = 16;

  // A registered device's event callback.
  static u32 OwnerEvent(DeviceManager* owner, u32 event, void* argument);
  bool AddEntry(u32 event, const Listener& entry);
  void RemoveEntry(u32 event, DeviceEventCallback callback, DeviceListener* object);
  bool CopyBytes(File* from, File* to);
  Device* Search(const char* path, u32 required, u32* prefixLength, bool* matchedUnsupported);
  bool ResolveAt(const char* path, char* buffer, u32 size, u32 depth);
  void ReleaseAll();
  void Changed() { mu32_Changes = (mu32_Changes + 1) & 0x7FFFFFFFu; }

  mutable Lock m_Lock;
  Device* mp_Devices = nullptr;
  Alias* mp_Aliases = nullptr;
  u32 mu32_Changes = 0;
  Listener a_Listeners[kDeviceEventCount][kMaxListeners] = {};
  u32 au32_ListenerCount[kDeviceEventCount] = {};
};

// Keeps one open file of the manager.
class FileHolder {
 public:
  explicit FileHolder(u32 defaultMode = kOpenRead | kOpenBinary) : mu32_DefaultMode(defaultMode) {}
  ~FileHolder() { Close(); }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // Closes the held file (when owned), then opens path with mode (the
  // default mode when 0) and owns it. False when the open fails.
  bool Reopen(const char* path, u32 mode = 0);
  // Holds an open file without owning it, when every bit of mode is among
  // its capability flags.
  bool Attach(File* file, u32 mode);
  // Opens a stream on name: the held file is released first; no name (null
  // or empty) is true without opening. A name that has no attributes (it
  // does not exist) and is opened for writing is created; attribute bit 3
  // adds kOpenBinary.
  bool OpenStream(const char* name, u32 flags);
  // Closes an owned file; forgets an attached one.
  void Close();
  File* Get() const { return mp_File; }

 private:
  File* mp_File = nullptr;
  bool mb_Owned = false;
  u32 mu32_DefaultMode;
};

// The manager built by start-up (null before it and after shutdown).
DeviceManager* GetDeviceManager();

// Opens name through the manager with write and create (6) added to mode;
// null without a name.
File* OpenMode(const char* name, u32 mode);

// Copy or move between library paths through the manager. Both paths must
// find a device; a missing source: NotFound. A folder onto an existing
// folder goes inside it, under its own name; onto an existing file:
// BadParameter. On one device its own Copy or Move; across devices the
// bytes are copied (a move then deletes the source).
bool CopyPath(const char* source, const char* destination);
bool MovePath(const char* source, const char* destination);

}  // namespace Wisp
