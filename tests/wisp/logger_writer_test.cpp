// The generic logger writer: queued writes reach the output's device in
// order, Detach waits for the pending write, a write of length 0 is refused
// with BadParameter, and an output whose device appears later is opened on
// the device event.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "container_test_support.h"
#include "wisp/core/error.h"
#include "wisp/device/device_manager.h"
#include "wisp/log/generic_logger_writer.h"
#include "wisp/log/stream.h"
#include "wisp/memory/memory_manager.h"

namespace {

// A file that appends what it is given, slowly.
class SlowFile : public Wisp::File {
 public:
  // The text and its mutex belong to the device, so what was written can still be read after the
  // file is closed.
  SlowFile(Wisp::Device* device, std::string* bytes, std::mutex* guard)
      : File(device, Wisp::kFileWritable), mp_Bytes(bytes), mp_Guard(guard) {}
  bool Read(void*, u32, u32* count) override {
    *count = 0;
    return false;
  }
  bool Write(const void* buffer, u32 size, u32* count) override {
    // The delay keeps a write pending long enough for Detach or WaitWrite to have something to
    // wait for. It comes before the lock, so Bytes() is not held up by it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard<std::mutex> lock(*mp_Guard);
    mp_Bytes->append(static_cast<const char*>(buffer), size);
    *count = size;
    return true;
  }
  bool Remaining(u64* bytes) override {
    *bytes = 0;
    return true;
  }
  bool Seek(i64) override { return false; }
  bool Tell(u64* position) override {
    *position = 0;
    return true;
  }
  u64 Size() override { return 0; }
  bool AtEnd() override { return true; }

 private:
  std::string* mp_Bytes;
  std::mutex* mp_Guard;
};

class LogDevice : public Wisp::Device {
 public:
  explicit LogDevice(const char* prefixes) {
    SetPrefixes(prefixes);
    SetId(7);
    SetSeparator('/');
    SetCapabilities(Wisp::kOpenRead | Wisp::kOpenWrite);
  }
  bool GetAttributes(const Wisp::Path&, u32* flags) override {
    *flags = 0x3;  // read and write
    return true;
  }
  // Each open gives a new file on the heap that appends to the device's one string; Close deletes
  // it.
  Wisp::File* Open(const char*, u32 mode) override {
    ++mi_Opens;
    EXPECT_EQ(mode, Wisp::kOpenWrite);
    return new SlowFile(this, &m_Bytes, &m_Guard);
  }
  void Close(Wisp::File* file) override { delete file; }
  std::string Bytes() {
    // The writer thread may be appending while the test reads, so the copy is made under the lock.
    std::lock_guard<std::mutex> lock(m_Guard);
    return m_Bytes;
  }
  int mi_Opens = 0;

 private:
  std::mutex m_Guard;
  std::string m_Bytes;
};

class WispLoggerWriter : public wisp_test::DefaultHeapTest {
 protected:
  void SetUp() override {
    DefaultHeapTest::SetUp();
    mp_Devices = Wisp::NewObject<Wisp::DeviceManager>(nullptr, "test manager");
    ASSERT_NE(mp_Devices, nullptr);
  }
  void TearDown() override { Wisp::DeleteObject(mp_Devices); }
  Wisp::DeviceManager* mp_Devices = nullptr;
};

// The stream fills its buffer in halves, here 32 bytes each. The 46 bytes fill the first half and
// leave 14 in the second, so Detach has to wait for the queued half and also write the partly
// filled one.
TEST_F(WispLoggerWriter, DetachWaitsForThePendingWrite) {
  LogDevice device("log:\0");
  ASSERT_TRUE(mp_Devices->RegisterDevice(&device));
  Wisp::GenericLoggerWriter writer(mp_Devices);
  ASSERT_TRUE(writer.Start());
  u8 buffer[64];
  Wisp::Stream output(buffer, sizeof(buffer));
  output.SetDeviceName("log:out.txt");
  writer.Attach(&output);
  // The device is already registered, so Attach opens the file at once.
  EXPECT_EQ(device.mi_Opens, 1);
  EXPECT_EQ(output.GetOwnerThread(), writer.GetWriterThreadId());
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";  // 46 bytes
  ASSERT_TRUE(output.WriteText(text.c_str()));
  writer.Detach(&output);
  EXPECT_EQ(device.Bytes(), text);
  EXPECT_EQ(output.mp_WriterData, nullptr);
  EXPECT_EQ(writer.GetAttachedCount(), 0u);
  writer.Stop();
  mp_Devices->UnregisterDevice(&device);
}

TEST_F(WispLoggerWriter, ZeroLengthWriteGivesBadParameter) {
  LogDevice device("log:\0");
  ASSERT_TRUE(mp_Devices->RegisterDevice(&device));
  Wisp::GenericLoggerWriter writer(mp_Devices);
  ASSERT_TRUE(writer.Start());
  u8 buffer[16];
  Wisp::Stream output(buffer, sizeof(buffer));
  output.SetDeviceName("log:x");
  writer.Attach(&output);
  // Fetched while the output is attached: Stop() detaches it and sets mp_WriterData to null.
  auto* data = static_cast<Wisp::GenericLoggerWriter::InternalData*>(output.mp_WriterData);
  // Queued directly, since the length of 0 has to reach the writer itself.
  writer.QueueWrite(&output, buffer, 0);
  writer.WaitWrite(&output);
  EXPECT_EQ(data->u32_LastError, static_cast<u32>(Wisp::Error::BadParameter));
  EXPECT_EQ(device.Bytes(), "");
  writer.Stop();  // detaches everything
  EXPECT_EQ(output.mp_WriterData, nullptr);
  mp_Devices->UnregisterDevice(&device);
}

TEST_F(WispLoggerWriter, DeviceThatAppearsLaterIsOpenedOnTheEvent) {
  Wisp::GenericLoggerWriter writer(mp_Devices);
  ASSERT_TRUE(writer.Start());
  u8 buffer[8];
  Wisp::Stream output(buffer, sizeof(buffer));
  output.SetDeviceName("late:out");
  // No registered device has the prefix yet, so the output is attached without a file.
  writer.Attach(&output);
  output.WriteText("dropped!");  // two full halves, no device to take them
  // Both halves must be dealt with before the device is registered; one still queued could end up
  // in the new file.
  writer.WaitWrite(&output);
  LogDevice device("late:\0");
  ASSERT_TRUE(mp_Devices->RegisterDevice(&device));
  // Checked without a wait: the file has been opened by the time RegisterDevice returns.
  EXPECT_EQ(device.mi_Opens, 1);
  // Four bytes fill one half of the 8-byte buffer exactly, so the text is queued without a flush.
  output.WriteText("kept");
  writer.WaitWrite(&output);
  EXPECT_EQ(device.Bytes(), "kept");
  writer.Stop();
  // Stopping adds nothing: the dropped text does not turn up late.
  EXPECT_EQ(device.Bytes(), "kept");
  // The device is declared after the writer and so is destroyed first; the writer is stopped and
  // the device unregistered before that happens.
  mp_Devices->UnregisterDevice(&device);
}

}  // namespace
