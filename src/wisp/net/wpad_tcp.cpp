/*
 * Keeps a loopback TCP connection to a peer that reports the state of four remote channels, and
 * offers that state to callers through plain functions. WPADTCP_Init starts a reader thread, which
 * waits on a stop event, the socket and a send event together. Incoming messages update the
 * channel records and may run callbacks on that thread; callers read the records without touching
 * the socket. Commands travel the other way through a locked queue, with the send event waking the
 * reader to write them out.
 */
#include "wisp/net/wpad_tcp.h"

#include <atomic>
#include <cstring>
#include <deque>

#include "platform/net/loopback_socket.h"
#include "platform/sys/event.h"
#include "platform/sys/locks.h"
#include "platform/sys/thread.h"

namespace {

// How long the rest of a message may take once its first byte arrived.
constexpr u32 kMessageRestMs = 1000;
// Upper limit of a single wait; when it passes with nothing ready, the reader loop simply waits
// again.
constexpr u32 kWaitSliceMs = 10000;
// Channel 4, first status bytes 6, three u32 values 12, five flags 20, second status bytes 4,
// twelve i16 values 24 and trailing bytes 6 add up to 76.
constexpr std::size_t kStatusBodyBytes = 76;
// Buttons 2, acceleration 6, four pointer objects 32, extension kind 1 and status code 1 make 42.
// The full form adds three i16 values and two stick bytes, giving 50.
constexpr std::size_t kCoreBytes = 42;
constexpr std::size_t kFullBytes = 50;

struct WPADTCP_Command {
  u32 u32_Kind;
  u32 u32_Channel;
  u32 u32_Value;
};

// The top byte is widened to u32 before the shift, since shifting a byte of 0x80 or more by 24
// would not fit a signed int. The bytes 2C 01 00 00 give 300.
u32 ReadU32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }
i16 ReadI16(const u8* p) { return static_cast<i16>(p[0] | (p[1] << 8)); }
void WriteU32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// One remote's last known state. The reader thread writes the status fields; those that callers
// read are atomic, so each value is whole, but two fields read in turn may come from different
// status messages. The lock guards the sample stack alone. The device type starts as "no device",
// so probing fails until a first status arrives.
struct WPADTCP_Channel {
  i32 i32_Channel = -1;
  u8 au8_StatusA[6] = {};
  std::atomic<u32> u32_DeviceType{kWPADTCP_NoDevice};
  std::atomic<u32> u32_DataFormat{0};
  std::atomic<u32> u32_PointerState{0};
  u32 au32_Flags[5] = {};
  u8 au8_StatusB[4] = {};
  std::atomic<i16> ai16_Calibration[12] = {};
  u8 au8_Trailing[6] = {};
  std::atomic<WPADTCP_SamplingCallback> p_Sampling{nullptr};
  std::atomic<WPADTCP_PointerCallback> p_PointerControl{nullptr};
  sys::Mutex m_Lock;
  std::deque<WPADTCP_Sample> m_Stack;
};

// Owns the reader thread, its two events, the socket and the command queue. The socket is used by
// the reader thread alone; other threads reach it only by queueing a command.
class WPADTCP_Connection {
 public:
  WPADTCP_Connection() {
    for (i32 i = 0; i < 4; ++i) ma_Channels[i].i32_Channel = i;
  }
  ~WPADTCP_Connection() { b_Stop(); }

  bool b_Start(u32 port);
  bool b_Stop();
  void QueueCommand(u32 kind, u32 channel, u32 value);

  WPADTCP_Channel ma_Channels[4];
  std::atomic<u32> mu32_Port{0};
  std::atomic<u32> mu32_Status{kWPADTCP_Idle};
  std::atomic<u8> mu8_SensorBar{1};
  std::atomic<u32> mu32_MotorEnabled{1};

 private:
  static u32 u32_ReaderThread(void* self);
  u32 u32_Run();
  u32 u32_Close();
  bool b_HandleMessage(u8 kind);
  bool b_ReadStatus(bool clearSampling, bool callPointer);
  bool b_ReadSample();
  void DrainCommands();

  sys::Thread* mp_Thread = nullptr;
  std::atomic<u32> mu32_ThreadId{0};
  sys::Event m_Stop;
  sys::Event m_Send;
  i32 mi32_Socket = net::kNoSocket;
  sys::Mutex m_QueueLock;
  std::deque<WPADTCP_Command> m_Queue;
};

WPADTCP_Connection* gp_Connection = nullptr;
u32 gu32_FeedPort = kWPADTCP_Port;

WPADTCP_Channel* p_Channel(i32 channel) {
  if (!gp_Connection || channel < 0 || channel > 3) return nullptr;
  return &gp_Connection->ma_Channels[channel];
}

bool WPADTCP_Connection::b_Start(u32 port) {
  // A thread that ended on its own is collected before a new one starts.
  if (mp_Thread) b_Stop();
  // Port and status are set before the thread exists: the thread reads the port to connect, and a
  // later store here could overwrite the Connected status it sets. When a step below fails,
  // WPADTCP_Init calls b_Stop to clear up.
  mu32_Port.store(port);
  mu32_Status.store(kWPADTCP_Starting);
  if (!m_Stop.b_Create(true, false) || !m_Send.b_Create(true, false)) return false;
  sys::ThreadOptions options;
  options.name = "WPADTCPReader";
  mp_Thread = sys::Thread::p_Create(&WPADTCP_Connection::u32_ReaderThread, this, options);
  if (!mp_Thread) return false;
  mu32_ThreadId.store(mp_Thread->u32_Id());
  return true;
}

bool WPADTCP_Connection::b_Stop() {
  // A zero port makes QueueCommand drop new commands from here on.
  mu32_Port.store(0);
  mu32_Status.store(kWPADTCP_Stopping);
  if (mp_Thread) {
    if (!m_Stop.b_Set()) {
      mu32_Status.store(kWPADTCP_Closed);
      return false;
    }
    // A thread cannot wait for its own end, so a stop called on the reader thread skips the wait.
    // For other callers the wait comes before the queue is cleared and the events are closed,
    // because the reader uses both.
    if (sys::u32_CurrentThreadId() != mu32_ThreadId.load() && !mp_Thread->b_Wait()) {
      mu32_Status.store(kWPADTCP_Closed);
      return false;
    }
    mu32_ThreadId.store(0);
    sys::Thread::Close(mp_Thread);
    mp_Thread = nullptr;
  }
  {
    sys::ScopedLock<sys::Mutex> hold(m_QueueLock);
    m_Queue.clear();
  }
  m_Stop.Close();
  m_Send.Close();
  mu32_Status.store(kWPADTCP_Idle);
  return true;
}

void WPADTCP_Connection::QueueCommand(u32 kind, u32 channel, u32 value) {
  if (mu32_Port.load() == 0) return;
  {
    sys::ScopedLock<sys::Mutex> hold(m_QueueLock);
    m_Queue.push_back(WPADTCP_Command{kind, channel, value});
  }
  // Signalled after the queue lock is released, so the woken reader does not run straight into it.
  m_Send.b_Set();
}

u32 WPADTCP_Connection::u32_ReaderThread(void* self) { return static_cast<WPADTCP_Connection*>(self)->u32_Run(); }

u32 WPADTCP_Connection::u32_Run() {
  mi32_Socket = net::i32_ConnectLoopback(static_cast<u16>(mu32_Port.load()));
  if (mi32_Socket == net::kNoSocket) return 1;
  if (!net::b_SetNonBlocking(mi32_Socket)) {
    net::b_Close(mi32_Socket);
    mi32_Socket = net::kNoSocket;
    return 1;
  }
  mu32_Status.store(kWPADTCP_Connected);
  // The stop event is looked at first, so a peer that keeps sending cannot
  // hold a stop off.
  const i32 descriptors[3] = {m_Stop.i32_Descriptor(), mi32_Socket, m_Send.i32_Descriptor()};
  for (;;) {
    // The result is an index into the descriptor list: 0 stop, 1 socket, 2 send. A result of -1
    // waits again; the stop event and other results end in the last branch, which closes the
    // connection.
    const i32 ready = net::i32_WaitReadable(descriptors, 3, kWaitSliceMs);
    if (ready == -1) continue;
    if (ready == 1) {
      u8 kind = 0;
      // Just the kind byte is read here, and the handler reads the rest. A receive that does not
      // deliver that byte, as when the peer has closed, ends the connection.
      if (net::i64_ReceiveOnce(mi32_Socket, &kind, 1) != 1 || !b_HandleMessage(kind)) return u32_Close();
    } else if (ready == 2) {
      // Reset before draining, not after: a command queued during the drain then sets the event
      // again, whereas a later reset could wipe out that signal and leave the command waiting.
      if (!m_Send.b_Reset()) {
        mu32_Status.store(kWPADTCP_Closed);
        u32_Close();
        return 1;
      }
      DrainCommands();
    } else {
      return u32_Close();
    }
  }
}

void WPADTCP_Connection::DrainCommands() {
  // Held through the sends, so QueueCommand callers wait until the drain is over. Commands leave
  // in the order they were queued, and each is removed only after all 12 bytes went out. Kind 5,
  // channel 2, value 1 goes out as 05 00 00 00 02 00 00 00 01 00 00 00.
  sys::ScopedLock<sys::Mutex> hold(m_QueueLock);
  while (!m_Queue.empty()) {
    const WPADTCP_Command& command = m_Queue.front();
    u8 wire[12];
    WriteU32(wire, command.u32_Kind);
    WriteU32(wire + 4, command.u32_Channel);
    WriteU32(wire + 8, command.u32_Value);
    if (net::i64_SendOnce(mi32_Socket, wire, sizeof(wire)) != 12) {
      mu32_Status.store(kWPADTCP_Closed);
      return;
    }
    m_Queue.pop_front();
  }
}

// Ends the reader's use of the socket and supplies the thread's exit code: 0 when both calls
// worked, otherwise 1. Both results are taken before they are combined, so a failed shutdown does
// not skip the close.
u32 WPADTCP_Connection::u32_Close() {
  mu32_Status.store(kWPADTCP_Closed);
  const bool b_Shut = net::b_Shutdown(mi32_Socket);
  const bool b_Closed = net::b_Close(mi32_Socket);
  mi32_Socket = net::kNoSocket;
  return b_Shut && b_Closed ? 0 : 1;
}

// Reads the rest of one message by its kind. False tells the reader loop to close the connection,
// because the start of the next message can no longer be found.
bool WPADTCP_Connection::b_HandleMessage(u8 kind) {
  switch (kind) {
    case 1: {
      u8 body[5];
      if (!net::b_ReceiveExact(mi32_Socket, body, sizeof(body), kMessageRestMs)) return false;
      mu8_SensorBar.store(body[0]);
      // Only the exact value 1 enables the motor; 2, for example, counts as off.
      const bool b_Motor = ReadU32(body + 1) == 1;
      mu32_MotorEnabled.store(b_Motor ? 1 : 0);
      // Queued directly because WPADTCP_ControlMotor refuses commands once the flag is 0. The
      // reader sends these four when it next sees the send event.
      if (!b_Motor)
        for (u32 n = 0; n < 4; ++n) QueueCommand(kWPADTCP_CommandMotor, n, 0);
      return true;
    }
    // Kinds 2 and 3 also drop the sampling callback, and kind 6 also runs the pointer callback;
    // the remaining status kinds only store the body.
    case 2:
    case 3:
      return b_ReadStatus(true, false);
    case 4:
    case 5:
    case 7:
      return b_ReadStatus(false, false);
    case 6:
      return b_ReadStatus(false, true);
    case 8:
      return b_ReadSample();
    default:
      return false;
  }
}

bool WPADTCP_Connection::b_ReadStatus(bool clearSampling, bool callPointer) {
  u8 body[kStatusBodyBytes];
  if (!net::b_ReceiveExact(mi32_Socket, body, sizeof(body), kMessageRestMs)) return false;
  const u32 number = ReadU32(body);
  // No framing to resynchronise on: a channel out of range ends the connection.
  if (number > 3) return false;
  WPADTCP_Channel& channel = ma_Channels[number];
  // Cleared before the new status shows: a caller that sees the device and
  // then sets its callback keeps it.
  if (clearSampling) channel.p_Sampling.store(nullptr);
  std::memcpy(channel.au8_StatusA, body + 4, 6);
  channel.u32_DeviceType.store(ReadU32(body + 10));
  channel.u32_DataFormat.store(ReadU32(body + 14));
  channel.u32_PointerState.store(ReadU32(body + 18));
  // A flag is stored as 1 only when its word is exactly 1. The five words lie at bytes 22, 26, 30,
  // 34 and 38.
  for (int i = 0; i < 5; ++i) channel.au32_Flags[i] = ReadU32(body + 22 + 4 * i) == 1 ? 1 : 0;
  std::memcpy(channel.au8_StatusB, body + 42, 4);
  for (int i = 0; i < 12; ++i) channel.ai16_Calibration[i].store(ReadI16(body + 46 + 2 * i));
  std::memcpy(channel.au8_Trailing, body + 70, 6);
  if (callPointer) {
    // Called after the fields are stored, so the callback sees the new pointer state. It runs on
    // the reader thread and holds up further messages until it returns.
    if (WPADTCP_PointerCallback callback = channel.p_PointerControl.load()) callback(static_cast<i32>(number), 0);
  }
  return true;
}

bool WPADTCP_Connection::b_ReadSample() {
  u8 head[4];
  if (!net::b_ReceiveExact(mi32_Socket, head, sizeof(head), kMessageRestMs)) return false;
  const u32 number = ReadU32(head);
  if (number > 3) return false;
  WPADTCP_Channel& channel = ma_Channels[number];
  // The message carries no length, so its size follows from the device type of the last status: 42
  // bytes for type 0, 50 for type 1 and none for others. A status must therefore arrive before
  // samples of a new type, or the reader loses its place in the stream.
  const u32 type = channel.u32_DeviceType.load();
  WPADTCP_Sample sample;
  std::memset(&sample, 0, sizeof(sample));
  if (type == 0 || type == 1) {
    u8 body[kFullBytes];
    if (!net::b_ReceiveExact(mi32_Socket, body, type == 1 ? kFullBytes : kCoreBytes, kMessageRestMs)) return false;
    sample.u16_Buttons = static_cast<u16>(body[0] | (body[1] << 8));
    for (int i = 0; i < 3; ++i) sample.ai16_Acc[i] = ReadI16(body + 2 + 2 * i);
    for (int n = 0; n < 4; ++n) {
      // Objects start at byte 8 and take 8 bytes each, so object 2 starts at byte 24 and the last
      // one ends at byte 39, just before the extension kind.
      const u8* p = body + 8 + 8 * n;
      sample.ast_Pointer[n] = WPADTCP_PointerObject{ReadI16(p), ReadI16(p + 2), ReadI16(p + 4), p[6], 0};
    }
    sample.u8_ExtensionKind = body[40];
    sample.u8_StatusCode = body[41];
    if (type == 1) {
      for (int i = 0; i < 3; ++i) sample.ai16_NunchukAcc[i] = ReadI16(body + 42 + 2 * i);
      sample.u8_StickX = body[48];
      sample.u8_StickY = body[49];
    }
  }
  {
    sys::ScopedLock<sys::Mutex> hold(channel.m_Lock);
    // Bounded: a reader that stops reading keeps the newest samples only.
    if (channel.m_Stack.size() >= kWPADTCP_MaxStoredSamples) channel.m_Stack.pop_front();
    channel.m_Stack.push_back(sample);
  }
  // Runs after the block above has released the channel lock, so the callback can call
  // WPADTCP_Read, which takes the same lock.
  if (WPADTCP_SamplingCallback callback = channel.p_Sampling.load()) callback(static_cast<i32>(number));
  return true;
}

}  // namespace

// Takes effect at the next WPADTCP_Init; a running connection keeps its port.
void WPADTCP_SetFeedPort(u32 port) { gu32_FeedPort = port; }

void WPADTCP_Init() {
  if (!gp_Connection) gp_Connection = new WPADTCP_Connection();
  // With a connection already present this restarts it, since b_Start first stops the old thread.
  // The channel records are not reset, so the last known status stays visible.
  if (!gp_Connection->b_Start(gu32_FeedPort)) gp_Connection->b_Stop();
}

void WPADTCP_Shutdown() {
  if (!gp_Connection) return;
  // The destructor calls b_Stop, which ends the reader thread before the records it writes are
  // freed.
  delete gp_Connection;
  gp_Connection = nullptr;
}

// Returns -1 for a channel outside 0..3, without a connection or with no device, and then leaves
// deviceType untouched. A 0 also tells the functions below that gp_Connection exists and the
// channel is a valid index.
i32 WPADTCP_s32_Probe(i32 channel, u32* deviceType) {
  WPADTCP_Channel* record = p_Channel(channel);
  const u32 type = record ? record->u32_DeviceType.load() : kWPADTCP_NoDevice;
  if (type == kWPADTCP_NoDevice) return -1;
  if (deviceType) *deviceType = type;
  return 0;
}

u32 WPADTCP_u32_GetDataFormat(i32 channel) {
  WPADTCP_Channel* record = p_Channel(channel);
  return record ? record->u32_DataFormat.load() : 0;
}

i32 WPADTCP_s32_SetDataFormat(i32 channel, u32 format) {
  if (WPADTCP_s32_Probe(channel, nullptr) != 0) return -1;
  // Only asks the peer. WPADTCP_u32_GetDataFormat keeps giving the old format until a status
  // message brings the new one.
  gp_Connection->QueueCommand(kWPADTCP_CommandDataFormat, static_cast<u32>(channel), format);
  return 0;
}

void WPADTCP_GetGravityUnit(i32 channel, i32 kind, i16* xyz) {
  WPADTCP_Channel* record = p_Channel(channel);
  if (!xyz || (kind != 0 && kind != 1)) return;
  for (int i = 0; i < 3; ++i) {
    // Each axis is the second calibration triple minus the first, times 4: 600 and 500 give 400.
    // Kind 1 or a missing record gives zeros, while other kinds have already returned with xyz
    // unchanged.
    xyz[i] = kind == 1 || !record ? 0
                                  : static_cast<i16>((record->ai16_Calibration[3 + i].load() -
                                                      record->ai16_Calibration[i].load()) * 4);
  }
}

void WPADTCP_GetZeroPoint(i32 channel, i16* xyz) {
  WPADTCP_Channel* record = p_Channel(channel);
  if (!xyz) return;
  for (int i = 0; i < 3; ++i) xyz[i] = record ? record->ai16_Calibration[i].load() : 0;
}

WPADTCP_SamplingCallback WPADTCP_p_SetSamplingCallback(i32 channel, WPADTCP_SamplingCallback callback) {
  WPADTCP_Channel* record = p_Channel(channel);
  // Swaps in one atomic step and returns the previous callback; null means either none was set or
  // no such channel. Status kinds 2 and 3 clear the callback, so it has to be set again after
  // them.
  return record ? record->p_Sampling.exchange(callback) : nullptr;
}

bool WPADTCP_b_IsPointerOn(i32 channel) {
  WPADTCP_Channel* record = p_Channel(channel);
  // Only the low byte counts, so a state of 0x100 reads as off.
  return record && (record->u32_PointerState.load() & 0xFF) != 0;
}

i32 WPADTCP_s32_ControlPointer(i32 channel, u32 mode, WPADTCP_PointerCallback callback) {
  if (WPADTCP_s32_Probe(channel, nullptr) != 0) return -1;
  // Stored before the command is queued, so the peer's answer cannot arrive ahead of it. It stays
  // in place afterwards and runs again for each later kind 6 status.
  gp_Connection->ma_Channels[channel].p_PointerControl.store(callback);
  gp_Connection->QueueCommand(kWPADTCP_CommandPointer, static_cast<u32>(channel), mode);
  return 0;
}

void WPADTCP_ControlMotor(i32 channel, u32 command) {
  if (gp_Connection && gp_Connection->mu32_MotorEnabled.load() == 1)
    gp_Connection->QueueCommand(kWPADTCP_CommandMotor, static_cast<u32>(channel), command);
}

u8 WPADTCP_u8_GetSensorBarPosition() { return gp_Connection ? gp_Connection->mu8_SensorBar.load() : 1; }

u8 WPADTCP_u8_GetFixedSetting() { return 2; }

// Takes the newest stored sample first: after samples A, B and C, the first read gives C and the
// next gives B. With a device present but nothing stored, the output is left as it was, so callers
// should fill it beforehand.
void WPADTCP_Read(i32 channel, WPADTCP_Sample* out) {
  if (!out) return;
  WPADTCP_Channel* record = p_Channel(channel);
  const u32 type = record ? record->u32_DeviceType.load() : kWPADTCP_NoDevice;
  if (type == kWPADTCP_NoDevice) {
    // Clears the 42 core bytes only; the nunchuk fields keep what the caller had there.
    std::memset(out, 0, kCoreBytes);
    out->u8_StatusCode = 255;
    return;
  }
  if (type != 0 && type != 1) return;
  sys::ScopedLock<sys::Mutex> hold(record->m_Lock);
  if (record->m_Stack.empty()) return;
  // The device type decides how much is copied, so for type 0 the nunchuk fields are left alone.
  // The sample is removed under the same lock, so two readers never get the same one.
  std::memcpy(out, &record->m_Stack.back(), type == 1 ? kFullBytes : kCoreBytes);
  record->m_Stack.pop_back();
}

bool WPADTCP_b_IsMotorEnabled() { return gp_Connection && gp_Connection->mu32_MotorEnabled.load() == 1; }

u32 WPADTCP_u32_Status() { return gp_Connection ? gp_Connection->mu32_Status.load() : kWPADTCP_Idle; }
