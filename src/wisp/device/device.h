// Devices and file objects of the library.
//
// A device owns one or more name prefixes ("disk:", ...), answers requests on
// paths and opens file objects. A file object reads, writes and seeks; the
// free functions FileRead, FileWrite, ... test its capability flags before
// they call it, as every caller in the library does.
#pragma once

#include "platform/sys/types.h"
#include "wisp/core/error.h"
#include "wisp/string/path.h"

namespace Wisp {

class Device;

// Open-mode bits of Device::Open.
enum OpenFlag : u32 {
  kOpenRead = 0x1,
  kOpenWrite = 0x2,
  kOpenCreate = 0x4,
  kOpenBinary = 0x8,
  kOpenAppend = 0x10,  // with create: open an existing file, positioned at its end
  kOpenRandom = 0x20,  // random access rather than sequential
  kOpenShared = 0x40,  // others may write and delete too
};

// Capability flags of a file object.
enum FileCapability : u32 {
  kFileReadable = 0x1,
  kFileWritable = 0x2,
  kFileSeekable = 0x20,
};

class File : public OwnedObject {
 public:
  File(Device* device, u32 capabilities);
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  virtual bool Read(void* buffer, u32 size, u32* count) = 0;
  virtual bool Write(const void* buffer, u32 size, u32* count) = 0;
  virtual bool Remaining(u64* bytes) = 0;
  // Position -1 means the end.
  virtual bool Seek(i64 position) = 0;
  virtual bool Tell(u64* position) = 0;
  virtual u64 Size() = 0;
  virtual bool AtEnd() = 0;

  Device* GetDevice() const { return mp_Device; }
  u32 GetCapabilities() const { return mu32_Capabilities; }

 private:
  Device* mp_Device;
  u32 mu32_Capabilities;
};

// A window [start, start + length) on another file, with the inner file's
// capabilities; positions are relative to the start. The inner file stays
// the caller's. Release the window with DeleteObject.
class FileWindow : public File {
 public:
  FileWindow(File* inner, u64 start, u64 length);

  // Reads never pass the window's end.
  bool Read(void* buffer, u32 size, u32* count) override;
  bool Write(const void* buffer, u32 size, u32* count) override;
  bool Remaining(u64* bytes) override;
  // -1 means the end; beyond the end: OutOfRange.
  bool Seek(i64 position) override;
  // The inner file's position less the start (0 without an inner file;
  // Unsupported when it is not seekable).
  bool Tell(u64* position) override;
  u64 Size() override { return mu64_Length; }
  bool AtEnd() override;

 private:
  // The window's position; false when the inner file cannot tell it.
  bool Position(u64* position);
  File* mp_Inner;
  u64 mu64_Start;
  u64 mu64_Length;
};

// Calls on any file object, with the capability tests: not readable or
// writable (or not seekable for seek and tell) records Unsupported; a null
// buffer records BadParameter (for a read only when size is not 0); size 0
// succeeds without calling the file. The count (0 when nothing was read) is
// stored when count is not null.
bool FileRead(File* file, void* buffer, u32 size, u32* count);
bool FileWrite(File* file, const void* buffer, u32 size, u32* count);
bool FileRemaining(File* file, u64* bytes);
bool FileSeek(File* file, i64 position);
bool FileTell(File* file, u64* position);
// 0 without the seekable flag.
u64 FileSize(File* file);
bool FileAtEnd(File* file);

// Walks the entries of a folder of a device; each step overwrites the
// target path with the entry's full library path. Release with DeleteObject.
class DirectoryIterator {
 public:
  DirectoryIterator() = default;
  virtual ~DirectoryIterator() = default;
  DirectoryIterator(const DirectoryIterator&) = delete;
  DirectoryIterator& operator=(const DirectoryIterator&) = delete;

  // Advances to the next matching entry, or ends the iteration.
  virtual void Next() = 0;
  virtual bool HasEntry() const = 0;
  virtual const Path& GetTarget() const = 0;
  // The entry's flags byte; 0 unless the kind keeps one.
  virtual u32 GetEntryFlags() const { return 0; }
};

// What the time queries answer on failure.
constexpr u32 kNoTime = 0xFFFFFFFFu;

class DeviceManager;
// How a device tells its manager of events (DeviceEvent numbers): set by
// the manager when the device registers, cleared when it leaves.
using DeviceOwnerCallback = u32 (*)(DeviceManager* owner, u32 event, void* argument);

class Device : public ErrorOwner {
 public:
  Device() = default;
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Opens name (the path after the device's prefix, separators already
  // converted) with OpenFlag bits; null with the error set on failure. The
  // base supports nothing.
  virtual File* Open(const char* name, u32 mode);
  // Closes and frees a file this device opened.
  virtual void Close(File* file);
  // "Asynch" for the asynchronous devices.
  virtual const char* GetTypeName() const { return "Device"; }

  // Two requests whose meaning the device kind gives (a code and its
  // argument). The base records Unsupported and fails.
  virtual bool Control(u32 code, void* argument);
  virtual bool Query(u32 code, void* argument);

  // Requests on paths (their text or resolved text names the entry). The
  // base records Unsupported and fails (false, kNoTime or null); a device
  // kind overrides what it supports.
  // Attribute flags: the permissions (bit 0 read, bit 1 write, ...), with
  // bit 7 when the entry can be written.
  virtual bool GetAttributes(const Path& path, u32* flags);
  // Bit 7 set and bit 1 clear makes the entry read-only, else writable.
  virtual bool SetAttributes(const Path& path, u32 flags);
  virtual bool Exists(const Path& path);
  virtual bool IsDirectory(const Path& path);
  virtual bool IsFile(const Path& path);
  // Creates or truncates a file.
  virtual bool CreateFile(const Path& path);
  virtual bool CreateDirectory(const Path& path);
  // Seconds since 1970, low 32 bits.
  virtual u32 GetAccessTime(const Path& path);
  virtual u32 GetCreationTime(const Path& path);
  virtual u32 GetModificationTime(const Path& path);
  // Sets the entry's times to now.
  virtual bool Touch(const Path& path);
  virtual bool Delete(const Path& path);
  virtual bool Copy(const Path& source, const Path& destination);
  virtual bool Move(const Path& source, const Path& destination);
  // Null unless the kind can walk its folders.
  virtual DirectoryIterator* OpenDirectory(const Path& path, const char* pattern);

  // The prefix list: entries each ending with 0, the list ending with an
  // empty entry (null or empty: no prefix). The list is not copied.
  void SetPrefixes(const char* list);
  // The entry, or null when index is not below the count.
  const char* GetPrefix(u32 index) const;
  u32 GetPrefixCount() const { return mu32_PrefixCount; }
  // The first entry that starts path (case-insensitively over the entry's
  // length): its index into *index and true.
  bool MatchPrefix(const char* path, u32* index) const;
  // Separator 0: nothing; '/': every '\\' becomes '/'; otherwise every '/'
  // becomes the separator.
  void NormaliseSeparators(char* path) const;

  // Names the device "prefix=value" (at most kMaxName characters; no '='
  // gives an empty value): the text before the first '=' becomes its one
  // prefix, the text after it its value. A registered device registers
  // again under the new prefix (false, as registration, on Conflict). Too
  // long: BadParameter, nothing changed.
  static constexpr u32 kMaxName = 255;
  bool SetName(const char* name);
  // The value of the name, "" without one.
  const char* GetValue() const { return mpz_Value; }

  u32 GetId() const { return mu32_Id; }
  void SetId(u32 id) { mu32_Id = id; }
  u32 GetCapabilities() const { return mu32_Capabilities; }
  void SetCapabilities(u32 flags) { mu32_Capabilities = flags; }
  char GetSeparator() const { return mc_Separator; }
  void SetSeparator(char separator) { mc_Separator = separator; }
  bool NamesIgnoreCase() const { return mb_IgnoreCase; }
  void SetNamesIgnoreCase(bool ignore) { mb_IgnoreCase = ignore; }

  // The manager the device is registered with (null when it is not).
  DeviceManager* GetOwner() const { return mp_Owner; }
  DeviceOwnerCallback GetEventCallback() const { return mpfn_Event; }
  // Tells the owner of the event; 0 when the device has no owner.
  u32 RaiseEvent(u32 event, void* argument);

 private:
  friend class DeviceManager;
  const char* mpz_Prefixes = nullptr;
  // SetName's copy: the prefix list (prefix, 0, 0) followed by the value.
  char mac_Name[kMaxName + 3] = {};
  const char* mpz_Value = "";
  u32 mu32_PrefixCount = 0;
  u32 mu32_Id = 0;
  u32 mu32_Capabilities = 0;
  char mc_Separator = 0;
  bool mb_IgnoreCase = true;
  bool mb_Registered = false;
  Device* mp_Next = nullptr;
  DeviceManager* mp_Owner = nullptr;
  DeviceOwnerCallback mpfn_Event = nullptr;
};

}  // namespace Wisp
