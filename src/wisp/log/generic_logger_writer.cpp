/*
 * Moves log writes off the logging threads onto one library thread. Attach gives a stream a record
 * and a delegate, so its flushes reach QueueWrite, which puts the record in the queue and wakes
 * Run; Run writes the bytes and sets the record's done event. That event limits an output to one
 * pending request. m_AttachLock guards the list of outputs and m_QueueLock the queue; Detach takes
 * the second while holding the first, so that order must be kept.
 */
#include "wisp/log/generic_logger_writer.h"

#include "platform/sys/locks.h"
#include "wisp/core/error.h"
#include "wisp/core/published.h"
#include "wisp/device/device_manager.h"

namespace Wisp {
namespace {
Published<GenericLoggerWriter> g_pWriter;
}  // namespace

GenericLoggerWriter::GenericLoggerWriter(DeviceManager* devices) : mp_Devices(devices) {
  SetName("Wisp::GenericLoggerWriter");
  SetPriority(kPriorityAboveNormal);
  g_pWriter.Publish(this);
}

GenericLoggerWriter::~GenericLoggerWriter() {
  Stop();
  g_pWriter.Withdraw(this);
}

bool GenericLoggerWriter::Start() {
  if (!Thread::Start()) return false;
  // Run stores the thread id before it sets this event, so once Start returns the id is valid for
  // the outputs that Attach gives it to.
  m_Started.Wait();
  if (mp_Devices == nullptr) mp_Devices = GetDeviceManager();
  if (mp_Devices != nullptr) {
    mp_Devices->AddListener(kDeviceRegistered, &OnDeviceEvent, this);
    mp_Devices->AddListener(kAliasRegistered, &OnDeviceEvent, this);
    mb_Listening = true;
  }
  return true;
}

bool GenericLoggerWriter::Stop() {
  if (GetState() == kNotStarted) return true;
  // Must come while the thread still runs: Detach waits for pending writes, which only Run
  // completes.
  DetachAll();
  // Set before the wake-up, or the thread could test the flag too early and go back to sleep for
  // good.
  mb_Quit = true;
  m_Work.Set();
  const bool ended = Join(0);
  if (mb_Listening) {
    mp_Devices->RemoveListener(kDeviceRegistered, &OnDeviceEvent);
    mp_Devices->RemoveListener(kAliasRegistered, &OnDeviceEvent);
    mb_Listening = false;
  }
  return ended;
}

u32 GenericLoggerWriter::OnDeviceEvent(u32, void*, void* user) {
  static_cast<GenericLoggerWriter*>(user)->ReopenDevices();
  return 0;
}

void GenericLoggerWriter::Run() {
  mi32_Thread = static_cast<i32>(sys::u32_CurrentThreadId());
  m_Started.Set();
  while (!mb_Quit) {
    m_Work.Wait();
    // Empties the whole queue on each wake-up, because several requests queued meanwhile can leave
    // a single signal.
    for (;;) {
      InternalData* data;
      {
        LockScope lock(&m_QueueLock);
        if (m_Queue.empty()) break;
        data = m_Queue.front();
        m_Queue.pop_front();
      }
      u32 code = 0;
      // An output without a device has its request completed with code 0 and nothing written.
      if (data->p_Device != nullptr) {
        if ((data->p_Device->GetCapabilities() & kFileWritable) == 0) {
          code = Error::Unsupported;
        } else if (data->p_Data == nullptr || data->u32_Length == 0) {
          code = Error::BadParameter;
        } else {
          u32 written = 0;
          data->p_Device->Write(data->p_Data, data->u32_Length, &written);
        }
      }
      if (code != 0) SetError(code);
      data->u32_LastError = code;
      // Signalled under the queue lock: Detach takes that lock after its wait,
      // so it frees the record only once this thread has left the event.
      LockScope lock(&m_QueueLock);
      data->o_Done.Set();
    }
  }
}

void GenericLoggerWriter::OpenDevice(InternalData* data) {
  if (data->p_Device != nullptr || mp_Devices == nullptr) return;
  const char* name = data->p_Output->GetDeviceName();
  if (*name == 0) return;
  PathCache cache(name);
  u32 flags = 0;
  // The caller's error code is put back afterwards, so probing a device that is not there yet
  // leaves no trace in it.
  const ErrorCode saved = GetError();
  // At least one of the bits in 0xE must be set: attributes of 0x1 open nothing, 0x7 opens with
  // 0x6.
  if (mp_Devices->GetAttributes(cache, &flags) && (flags & 0xE) != 0)
    data->p_Device = mp_Devices->Open(name, flags & 0xE);
  SetError(saved);
}

void GenericLoggerWriter::Attach(Stream* output) {
  LockScope lock(&m_AttachLock);
  auto* data = static_cast<InternalData*>(output->mp_WriterData);
  if (data == nullptr) {
    data = new InternalData;
    data->p_Output = output;
    output->mp_WriterData = data;
    output->SetOwnerThread(mi32_Thread);
    output->m_WriteDelegate = [this](const StreamWrite& w) { QueueWrite(w.p_Stream, w.p_Data, w.u32_Length); };
    OpenDevice(data);
  }
  m_Attached.push_front(data);
  // No request is pending yet; without this the first QueueWrite or Detach would wait forever.
  data->o_Done.Set();
}

void GenericLoggerWriter::Detach(Stream* output) {
  LockScope lock(&m_AttachLock);
  auto* data = static_cast<InternalData*>(output->mp_WriterData);
  if (data == nullptr) return;
  // The flush can queue one last write through the delegate, so it comes before the wait.
  output->FlushUsed();
  data->o_Done.Wait();
  { LockScope wait(&m_QueueLock); }
  m_Attached.remove(data);
  CloseDevice(output);
  delete data;
  output->mp_WriterData = nullptr;
  output->m_WriteDelegate = nullptr;
  output->SetOwnerThread(mi32_Thread);
}

void GenericLoggerWriter::DetachAll() {
  for (;;) {
    Stream* output;
    {
      LockScope lock(&m_AttachLock);
      if (m_Attached.empty()) return;
      output = m_Attached.front()->p_Output;
    }
    Detach(output);
  }
}

// Stores the pointer, not the bytes, so the caller must leave the buffer untouched until the write
// is done; WaitWrite tells when.
void GenericLoggerWriter::QueueWrite(Stream* output, const u8* data, u32 length) {
  auto* internal = static_cast<InternalData*>(output->mp_WriterData);
  if (internal == nullptr || data == nullptr) return;
  // One request per output in flight: wait for the previous one.
  internal->o_Done.Wait();
  LockScope lock(&m_QueueLock);
  internal->o_Done.Reset();
  internal->p_Data = data;
  internal->u32_Length = length;
  m_Queue.push_back(internal);
  m_Work.Set();
}

void GenericLoggerWriter::WaitWrite(Stream* output) {
  auto* internal = static_cast<InternalData*>(output->mp_WriterData);
  if (internal != nullptr) internal->o_Done.Wait();
}

void GenericLoggerWriter::ReopenDevices() {
  LockScope lock(&m_AttachLock);
  for (InternalData* data : m_Attached) OpenDevice(data);
}

void GenericLoggerWriter::CloseDevice(Stream* output) {
  auto* internal = static_cast<InternalData*>(output->mp_WriterData);
  if (internal == nullptr || internal->p_Device == nullptr) return;
  if (mp_Devices != nullptr) mp_Devices->Close(internal->p_Device);
  internal->p_Device = nullptr;
  output->Close();
}

u32 GenericLoggerWriter::GetAttachedCount() {
  LockScope lock(&m_AttachLock);
  return static_cast<u32>(m_Attached.size());
}

GenericLoggerWriter* GetGenericLoggerWriter() { return g_pWriter.Get(); }

}  // namespace Wisp
