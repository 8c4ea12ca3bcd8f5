// Streams over files of the device manager: the file output of a stream
// writer (the stream's halves written to a file) and a stream that reads a
// file through a buffer of its own.
#pragma once

#include "platform/sys/types.h"
#include "wisp/log/stream.h"

namespace Wisp {

class DeviceManager;
class File;

// The file a stream writer logs to.
class StreamFileOutput {
 public:
  // A null manager means the library's (GetDeviceManager) at each call.
  explicit StreamFileOutput(DeviceManager* manager = nullptr) : mp_Manager(manager) {}
  ~StreamFileOutput() { Close(); }
  StreamFileOutput(const StreamFileOutput&) = delete;
  StreamFileOutput& operator=(const StreamFileOutput&) = delete;

  // Asks the device of `name` which access it allows, requesting write and
  // create (6), and opens the file with the granted bits among write,
  // create and binary (0xE). The new file replaces (and closes) the one
  // held before. False, keeping the held file, for an empty name, without
  // a writable device or when the open fails.
  bool Open(const char* name);
  // Closes the file through the device manager.
  void Close();
  // All the bytes, or false.
  bool Write(const void* data, u32 count);
  // Makes this output the stream's write delegate.
  void Feed(Stream* stream);
  File* Get() const { return mp_File; }

 private:
  DeviceManager* Manager() const;

  DeviceManager* mp_Manager;
  File* mp_File = nullptr;
};

// Reads a file through the device manager into a buffer of the caller's:
// the stream's reads take bytes from the buffer and refill it (FlushFull)
// when it is used up. A read that finds fewer bytes than it asks for fails.
class FileReadStream : public Stream {
 public:
  FileReadStream(u8* buffer, u32 size, DeviceManager* manager = nullptr);
  ~FileReadStream() override { Close(); }

  // Opens `name` for reading; the buffer starts empty.
  bool Open(const char* name);
  void Close() override;
  // Refills the buffer from the file (nothing left: the stream stays empty).
  void FlushFull() override;
  bool IsOpen() const { return mp_File != nullptr; }

 private:
  DeviceManager* Manager() const;

  u8* mp_Buffer;
  u32 mu32_Size;
  DeviceManager* mp_Manager;
  File* mp_File = nullptr;
};

}  // namespace Wisp
