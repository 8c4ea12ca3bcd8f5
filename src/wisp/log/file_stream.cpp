/*
 * Carries stream bytes to and from files opened through a device manager. On the way out, Feed
 * makes a stream hand its written bytes to Write, which passes them to the open file. On the way
 * in, FlushFull loads the caller's buffer and sets the cursor and remaining count that the base
 * stream reads by. Both classes close through CloseFile.
 */
#include "wisp/log/file_stream.h"

#include "wisp/core/error.h"
#include "wisp/device/device.h"
#include "wisp/device/device_manager.h"

namespace Wisp {

namespace {

constexpr u32 kGrantable = kOpenWrite | kOpenCreate | kOpenBinary;

void CloseFile(DeviceManager* manager, File* file) {
  if (manager != nullptr) {
    manager->Close(file);
  } else if (file->GetDevice() != nullptr) {
    file->GetDevice()->Close(file);
  }
}

}  // namespace

DeviceManager* StreamFileOutput::Manager() const { return mp_Manager != nullptr ? mp_Manager : GetDeviceManager(); }

bool StreamFileOutput::Open(const char* name) {
  DeviceManager* manager = Manager();
  if (name == nullptr || name[0] == '\0' || manager == nullptr) return false;
  Device* device = manager->FindDevice(name, kOpenWrite);
  if (device == nullptr) return false;
  // Only the write, create and binary bits pass: capabilities of 0x7 open the file with 0x6.
  File* file = manager->Open(name, device->GetCapabilities() & kGrantable);
  if (file == nullptr) return false;
  // The old file is closed only after the new one has opened, so a failed open loses nothing.
  Close();
  mp_File = file;
  return true;
}

void StreamFileOutput::Close() {
  if (mp_File == nullptr) return;
  File* file = mp_File;
  mp_File = nullptr;
  CloseFile(Manager(), file);
}

bool StreamFileOutput::Write(const void* data, u32 count) {
  if (mp_File == nullptr) return false;
  u32 written = 0;
  return FileWrite(mp_File, data, count, &written) && written == count;
}

void StreamFileOutput::Feed(Stream* stream) {
  // The delegate holds this object's address, so the output must outlive the stream's use of it.
  stream->m_WriteDelegate = [this](const StreamWrite& w) { Write(w.p_Data, w.u32_Length); };
}

FileReadStream::FileReadStream(u8* buffer, u32 size, DeviceManager* manager)
    : Stream(buffer, size), mp_Buffer(buffer), mu32_Size(size), mp_Manager(manager) {
  mp_Cursor = mp_Buffer;
  mu32_Remaining = 0;
}

DeviceManager* FileReadStream::Manager() const { return mp_Manager != nullptr ? mp_Manager : GetDeviceManager(); }

bool FileReadStream::Open(const char* name) {
  // Closes first, so unlike StreamFileOutput::Open a failed open leaves no file held.
  Close();
  DeviceManager* manager = Manager();
  if (name == nullptr || name[0] == '\0' || manager == nullptr) return false;
  mp_File = manager->Open(name, kOpenRead | kOpenBinary);
  mp_Cursor = mp_Buffer;
  mu32_Remaining = 0;
  return mp_File != nullptr;
}

void FileReadStream::Close() {
  mp_Cursor = mp_Buffer;
  mu32_Remaining = 0;
  if (mp_File == nullptr) return;
  File* file = mp_File;
  mp_File = nullptr;
  CloseFile(Manager(), file);
}

void FileReadStream::FlushFull() {
  // Reset before the read, so no old bytes are served again if it fails.
  mp_Cursor = mp_Buffer;
  mu32_Remaining = 0;
  if (mp_File == nullptr) return;
  u32 count = 0;
  // A failed read (the end of the file) leaves the stream empty.
  if (FileRead(mp_File, mp_Buffer, mu32_Size, &count) && count <= mu32_Size) mu32_Remaining = count;
}

}  // namespace Wisp
