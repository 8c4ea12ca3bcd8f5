// Devices and file objects of the library.
//
// A device owns one or more name prefixes ("disk:", ...), answers requests on
// paths and opens file objects. A file object reads, writes and seeks; the
// free functions FileRead, FileWrite, ... test its capability flags before
// they call it, as every caller in the library does.
#pragma once

#include "platform/sys/types.h"
#include "wisp/core/error.h"

namespace Wisp {

class Device;

// Open-mode bits of Device::Open.
enum OpenMode : u32 {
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

class Device : public ErrorOwner {
 public:
  Device() = default;
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Opens name (the path after the device's prefix, separators already
  // converted) with OpenMode bits; null with the error set on failure. The
  // base supports nothing.
  virtual File* Open(const char* name, u32 mode);
  // Closes and frees a file this device opened.
  virtual void Close(File* file);
  // "Asynch" for the asynchronous devices.
  virtual const char* GetTypeName() const { return "Device"; }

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

  u32 GetId() const { return mu32_Id; }
  void SetId(u32 id) { mu32_Id = id; }
  u32 GetCapabilities() const { return mu32_Capabilities; }
  void SetCapabilities(u32 flags) { mu32_Capabilities = flags; }
  char GetSeparator() const { return mc_Separator; }
  void SetSeparator(char separator) { mc_Separator = separator; }
  bool NamesIgnoreCase() const { return mb_IgnoreCase; }
  void SetNamesIgnoreCase(bool ignore) { mb_IgnoreCase = ignore; }

 private:
  friend class DeviceManager;
  const char* mpz_Prefixes = nullptr;
  u32 mu32_PrefixCount = 0;
  u32 mu32_Id = 0;
  u32 mu32_Capabilities = 0;
  char mc_Separator = 0;
  bool mb_IgnoreCase = true;
  bool mb_Registered = false;
  Device* mp_Next = nullptr;
};

}  // namespace Wisp
