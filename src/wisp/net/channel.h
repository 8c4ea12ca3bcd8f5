// Message channels: whole messages over a TCP socket or a local pipe.
//
// Every message travels as an 8-byte header (kind, payload length, both
// little-endian 32-bit words) and its payload: kind 0xF0000001 a user
// message, 0xF0000002 a ping (32 bytes; the first word is the sender's
// clock: milliseconds on sockets, microseconds on pipes), 0xF0000003 the
// pong (the ping sent back). Messages go out in pieces of at most 16384
// bytes and are queued until the transport takes them; they arrive through
// a receive state machine that reads the header, then the payload, and
// dispatches the whole message.
//
// Two limits keep a peer from making memory grow without bound: a received
// payload longer than the channel's limit closes the channel before anything
// is allocated, and a send that would put more than the queue limit in the
// channel's queue is refused (kQueueFull) — so a peer that stops reading
// only stalls its own channel.
//
// A channel takes no lock: it belongs to the thread that polls its owner.
// The servers and the client below lock every operation.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/net/pipe.h"
#include "platform/sys/types.h"
#include "wisp/net/message.h"
#include "wisp/net/named_pipe.h"
#include "wisp/net/socket.h"
#include "wisp/thread/sync.h"

namespace Wisp {

class Channel;

// The six callback words of a channel.
struct ChannelCallbacks {
  void (*pfn_Message)(Channel* channel, MessageBuffer* message, void* user) = nullptr;
  void* p_MessageUser = nullptr;
  // Half the round trip of a ping, in milliseconds.
  void (*pfn_Latency)(Channel* channel, u32 milliseconds, void* user) = nullptr;
  void* p_LatencyUser = nullptr;
  void (*pfn_Closed)(Channel* channel, void* user) = nullptr;
  void* p_ClosedUser = nullptr;
};

constexpr Result kChannelQueued = MakeSuccess(Facility::kChannel);                       // 0x02010000
constexpr Result kChannelClosed = MakeFailure(Facility::kChannel, Detail::kNotStarted);  // 0x82015021
constexpr Result kQueueFull = MakeFailure(Facility::kChannel, Detail::kOutOfMemory);     // 0x8201000E
constexpr Result kSocketServerDone = MakeSuccess(Facility::kSocketServer);               // 0x02020000
constexpr Result kSocketServerNotListening = MakeFailure(Facility::kSocketServer, Detail::kNotStarted);
constexpr Result kSocketClientConnected = MakeSuccess(Facility::kSocketClient);  // 0x02030000
constexpr Result kSocketClientAlready = MakeFailure(Facility::kSocketClient, Detail::kAlreadyStarted);
constexpr Result kSocketClientFailed = MakeFailure(Facility::kSocketClient, Detail::kCannotConnect);
constexpr Result kSocketClientNotConnected = MakeFailure(Facility::kSocketClient, Detail::kNotConnected);
constexpr Result kPipeServerDone = MakeSuccess(Facility::kPipeServer);  // 0x02090000
constexpr Result kPipeServerNotStarted = MakeFailure(Facility::kPipeServer, Detail::kNotStarted);
constexpr Result kPipeEndpointCreated = MakeSuccess(Facility::kPipeClient);  // 0x020A0000
constexpr Result kPipeEndpointAlready = MakeFailure(Facility::kPipeClient, Detail::kAlreadyStarted);
constexpr Result kPipeEndpointNotOpen = MakeFailure(Facility::kPipeClient, Detail::kNotConnected);

class Channel {
 public:
  static constexpr u32 kPieceSize = 16384;
  static constexpr u32 kPingSize = 32;
  // Default limits: the largest payload received, the most bytes queued.
  static constexpr u32 kDefaultMessageLimit = 16u << 20;
  static constexpr u32 kDefaultQueueLimit = 32u << 20;

  explicit Channel(const ChannelCallbacks& callbacks) : m_Callbacks(callbacks) {}
  virtual ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues a complete message (state 2) as a user message and flushes:
  // 0x02010000; 0x82015021 when the channel is or becomes closed;
  // the bad-argument code for a null or incomplete message; kQueueFull.
  Result SendMessage(MessageBuffer* message);
  // Queues a ping with the current clock and flushes.
  Result SendPing();
  // Sends what is queued; false when the channel is (or became) closed.
  bool Flush();
  // Reads and dispatches what has arrived.
  void Receive();
  // Calls the closed callback when asked, drops every message and closes
  // the transport when owned. Once only.
  void Close(bool callCallback);

  bool IsClosed() const { return mb_Closed; }
  ChannelCallbacks& Callbacks() { return m_Callbacks; }
  u64 QueuedBytes() const { return mu64_Queued; }
  u32 QueuedMessages() const { return static_cast<u32>(m_Queue.size()); }
  void SetLimits(u32 messageLimit, u64 queueLimit) {
    mu32_MessageLimit = messageLimit;
    mu64_QueueLimit = queueLimit;
  }
  // The name in channel lists: the peer's dotted address or the pipe name.
  virtual const char* Name() = 0;
  // The clock ping messages carry (milliseconds or microseconds).
  virtual u32 Clock() = 0;

 protected:
  // Transport primitives. Send: bytes taken, 0 when the transport would
  // block, -1 on failure. Read: bytes read, 0 when nothing is waiting, -1
  // when the peer closed or on failure.
  virtual i64 SendBytes(const u8* data, u32 size) = 0;
  virtual i64 ReadBytes(u8* data, u32 size) = 0;
  // Before sending: false when the transport cannot send yet (closed).
  virtual bool ReadyToSend() { return true; }
  // Half a round trip of the clock in milliseconds.
  virtual u32 LatencyMs(u32 halfRoundTrip) = 0;
  virtual void CloseTransport() = 0;
  Result BadArgument() const;
  virtual bool IsPipe() const { return false; }

 private:
  struct Node {
    MessageBuffer* p_Message;
    u32 u32_Sent;
  };
  Result Queue(MessageBuffer* message, u32 tag);
  void Dispatch(MessageBuffer* message);

  ChannelCallbacks m_Callbacks;
  bool mb_Closed = false;
  std::deque<Node> m_Queue;
  u64 mu64_Queued = 0;
  u64 mu64_QueueLimit = kDefaultQueueLimit;
  u32 mu32_MessageLimit = kDefaultMessageLimit;
  // Receive state.
  MessageBuffer* mp_Current = nullptr;
  u32 mu32_Position = 0;
  u32 mu32_Expected = 0;
  bool mb_HeaderComplete = false;
};

// A channel on a TCP socket (non-blocking); it closes the socket when it
// owns it.
class SocketChannel : public Channel {
 public:
  SocketChannel(TcpSocket* socket, bool owned, const ChannelCallbacks& callbacks);
  ~SocketChannel() override;
  const char* Name() override { return mac_Name; }
  u32 Clock() override;
  TcpSocket* Socket() { return mp_Socket; }

 protected:
  i64 SendBytes(const u8* data, u32 size) override;
  i64 ReadBytes(u8* data, u32 size) override;
  u32 LatencyMs(u32 half) override { return half; }
  void CloseTransport() override;

 private:
  TcpSocket* mp_Socket;
  bool mb_Owned;
  char mac_Name[16];
};

// A channel on a named pipe (owned). A pipe that still waits for its peer
// takes it in the first flush (waiting at most 5000 ms when overlapped) or
// receive (without waiting).
class PipeChannel : public Channel {
 public:
  static constexpr u32 kConnectWaitMs = NamedPipe::kConnectWaitMs;

  // `number`: the pipe's number after "PipeNum" (-1 when not numbered).
  PipeChannel(NamedPipe* pipe, i32 number, const ChannelCallbacks& callbacks);
  ~PipeChannel() override;
  const char* Name() override { return m_Name.c_str(); }
  u32 Clock() override;
  i32 Number() const { return mi32_Number; }
  bool IsConnected() const { return mp_Pipe != nullptr && mp_Pipe->IsConnected(); }
  NamedPipe* Pipe() { return mp_Pipe; }

 protected:
  i64 SendBytes(const u8* data, u32 size) override;
  i64 ReadBytes(u8* data, u32 size) override;
  bool ReadyToSend() override;
  u32 LatencyMs(u32 half) override { return half / 1000; }
  void CloseTransport() override;
  bool IsPipe() const override { return true; }

 private:
  NamedPipe* mp_Pipe;
  std::string m_Name;
  i32 mi32_Number;
};

// Names of numbered pipes: the text after "PipeNum" replaced by a number.
std::string NumberedPipeName(const std::string& base, i32 number);
// The number after "PipeNum" in `name`; -1 without one.
i32 PipeNumberOf(const char* name);

// One entry of ListChannels.
struct ChannelEntry {
  Channel* p_Channel;
  char ac_Name[16];
};

// The part of the servers the socket and pipe kinds share.
class ChannelServer {
 public:
  // Called for each accepted channel; fills its callbacks.
  using AcceptCallback = void (*)(Channel* channel, void* user);
  using ConnectedCallback = void (*)(Channel* channel, void* user);

  virtual ~ChannelServer();
  void SetCallbacks(AcceptCallback accept, ConnectedCallback connected, void* user, const ChannelCallbacks& defaults);
  // Accepts waiting peers, flushes and receives every channel and deletes
  // the closed ones.
  void Poll();
  Result Send(Channel* channel, MessageBuffer* message);
  Result Ping(Channel* channel);
  Result Broadcast(MessageBuffer* message);
  Result CloseChannel(Channel* channel);
  Result CloseAll();
  Result ListChannels(std::vector<ChannelEntry>* entries);
  // Fills `entry` with `channel` and its name when the channel is one of
  // this server's; false otherwise.
  bool FindChannel(Channel* channel, ChannelEntry* entry);
  u32 ChannelCount();
  Lock& GetLock() { return m_Lock; }

 protected:
  virtual void AcceptPending() = 0;
  virtual Result Done() const = 0;
  virtual Result NotStarted() const = 0;
  virtual bool IsStarted() const = 0;
  virtual Result Bad() const = 0;
  virtual void Forget(Channel*) {}
  // Gives the new channel its callbacks and adds it.
  void Adopt(Channel* channel);
  void DeleteChannel(Channel* channel);

  Lock m_Lock;
  std::vector<Channel*> m_Channels;
  AcceptCallback pfn_Accept = nullptr;
  ConnectedCallback pfn_Connected = nullptr;
  void* p_User = nullptr;
  ChannelCallbacks m_Defaults;
};

// Accepts TCP connections on a port of the loopback address (any address
// only when asked).
class SocketServer : public ChannelServer {
 public:
  ~SocketServer() override;
  // Listens on `port` (0: the system chooses; Port() tells which).
  Result Start(u16 port, bool anyAddress = false);
  void Stop();
  u16 Port() { return mp_Listener != nullptr ? mp_Listener->GetAddress().Port() : 0; }
  // The listening socket's dotted address; empty when not started.
  const char* AddressText() { return mp_Listener != nullptr ? mp_Listener->GetAddress().Text() : ""; }

 protected:
  void AcceptPending() override;
  Result Done() const override { return kSocketServerDone; }
  Result NotStarted() const override { return kSocketServerNotListening; }
  bool IsStarted() const override { return mp_Listener != nullptr; }
  Result Bad() const override { return kBadArgument; }

 private:
  TcpSocket* mp_Listener = nullptr;
};

// Accepts pipe clients, one numbered instance each: a client gets the
// oldest freed number, else the next one (from 1); the listening instance
// is named by its number when the base name holds "PipeNum".
class PipeServer : public ChannelServer {
 public:
  ~PipeServer() override;
  Result Start(const char* name, u32 limit);
  void Stop();

 protected:
  void AcceptPending() override;
  Result Done() const override { return kPipeServerDone; }
  Result NotStarted() const override { return kPipeServerNotStarted; }
  bool IsStarted() const override { return mb_Started; }
  Result Bad() const override { return kPipeBadArgument; }
  void Forget(Channel* channel) override;

 private:
  bool OpenInstance();
  void CloseInstance();
  bool AdoptInstance();

  bool mb_Started = false;
  std::string m_Base;
  bool mb_Numbered = false;
  u32 mu32_Limit = 0;
  i32 mi32_Next = 1;
  std::deque<i32> m_Freed;
  NamedPipe* mp_Instance = nullptr;
  i32 mi32_Waiting = -1;
};

// Connects one channel to a TCP server.
class SocketClient {
 public:
  ~SocketClient() { Disconnect(); }
  Result Connect(const char* address, u16 port, const ChannelCallbacks* callbacks);
  void Disconnect();
  Result Send(MessageBuffer* message);
  Result Ping();
  // Flushes and receives; disconnects when the channel closed.
  void Poll();
  bool IsConnected();
  Channel* GetChannel() { return mp_Channel; }
  const std::string& AddressText() const { return m_Address; }
  // Applied to the socket before it connects: bit 0 clear = no delay.
  void SetOptions(u8 options) { mu8_Options = options; }

 private:
  Lock m_Lock;
  TcpSocket* mp_Socket = nullptr;
  SocketChannel* mp_Channel = nullptr;
  std::string m_Address;
  u8 mu8_Options = 0;
};

// One pipe instance that waits for its single peer.
class PipeEndpoint {
 public:
  ~PipeEndpoint() { Close(); }
  // Takes the first free name of base + 0 .. count - 1 when the name holds
  // "PipeNum" (the name itself otherwise).
  Result Open(const char* name, u32 count, const ChannelCallbacks* callbacks);
  void Close();
  Result Send(MessageBuffer* message);
  Result Ping();
  void Poll();
  PipeChannel* GetChannel() { return mp_Channel; }

 private:
  Lock m_Lock;
  PipeChannel* mp_Channel = nullptr;
};

// A pipe channel connected to a listening pipe: tries base + 0 .. count - 1
// (the name itself when it holds no "PipeNum"); null when none answers.
PipeChannel* ConnectPipeChannel(const char* name, u32 count, const ChannelCallbacks& callbacks);

}  // namespace Wisp
