/*
 * Carries whole messages over sockets and pipes that may deliver them in pieces. Sending puts a
 * message in a channel's queue and flushes at once; what the transport will not take waits for a
 * later flush, while polling also reads and hands complete messages to the callbacks. The derived
 * channels supply the transport: a positive count is progress, 0 means try later, a negative value
 * closes the channel. Channels take no lock themselves; servers and clients hold m_Lock around
 * them, also while callbacks run.
 */
#include "wisp/net/channel.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/net/pipe.h"

#include "wisp/core/time.h"
#include "wisp/memory/memory_manager.h"

namespace Wisp {

// --- Channel ---

Channel::~Channel() {
  // The transport is closed by the derived destructor; only messages here.
  if (mp_Current != nullptr) mp_Current->Release();
  for (Node& n : m_Queue) n.p_Message->Release();
}

Result Channel::BadArgument() const { return IsPipe() ? kPipeBadArgument : kBadArgument; }

// Takes a reference of its own for the queue and tries to send at once. A message counts against
// the limit with its full size until its last byte is sent. kChannelQueued means accepted, not
// delivered.
Result Channel::Queue(MessageBuffer* message, u32 tag) {
  if (mu64_Queued + message->Size() > mu64_QueueLimit) return kQueueFull;
  message->AddRef();
  message->SetHeader(tag);
  m_Queue.push_back(Node{message, 0});
  mu64_Queued += message->Size();
  if (!Flush() || mb_Closed) return kChannelClosed;
  return kChannelQueued;
}

Result Channel::SendMessage(MessageBuffer* message) {
  if (mb_Closed) return kChannelClosed;
  if (message == nullptr || message->State() != MessageBuffer::kComplete ||
      message->Kind() != MessageBuffer::kHeaderKind) {
    return BadArgument();
  }
  return Queue(message, Tag::kUser);
}

Result Channel::SendPing() {
  if (mb_Closed) return kChannelClosed;
  MessageBuffer* ping = MessageBuffer::Create(kPingSize);
  if (ping == nullptr) return IsPipe() ? kPipeOutOfMemory : kOutOfMemory;
  std::memset(ping->Data(), 0, kPingSize);
  // A peer running this code sends the payload back unchanged, so Dispatch can measure the round
  // trip against the same clock when the pong arrives.
  WriteWord(ping->Data(), Clock());
  const Result r = Queue(ping, Tag::kPing);
  ping->Release();
  return r;
}

bool Channel::Flush() {
  if (mb_Closed) return false;
  // Tested before ReadyToSend, which on a pipe may wait for a client and closes the channel
  // without one; an idle channel thus stays open.
  if (m_Queue.empty()) return true;
  if (!ReadyToSend()) {
    Close(true);
    return false;
  }
  while (!m_Queue.empty()) {
    Node& head = m_Queue.front();
    MessageBuffer* m = head.p_Message;
    // A 40000-byte block goes out as 16384, 16384 and 7232 bytes if the transport takes the pieces
    // whole; after a partial send u32_Sent tells where to go on.
    const u32 piece = std::min(kPieceSize, m->Size() - head.u32_Sent);
    const i64 sent = SendBytes(m->Block() + head.u32_Sent, piece);
    if (sent == 0) return true;  // the rest goes out on a later flush
    if (sent < 0) {
      Close(true);
      return false;
    }
    head.u32_Sent += static_cast<u32>(sent);
    if (head.u32_Sent == m->Size()) {
      mu64_Queued -= m->Size();
      // pop_front destroys the node that head refers to, so the message pointer was copied out
      // earlier and is released last.
      m_Queue.pop_front();
      m->Release();
    }
  }
  return true;
}

// Assembles one message at a time in mp_Current, header first and then body. The position and the
// bytes still expected are members, so a message cut anywhere by the transport continues on the
// next call. The loop goes on until the transport has nothing more or the channel closes.
void Channel::Receive() {
  while (!mb_Closed) {
    if (mp_Current == nullptr) {
      mp_Current = MessageBuffer::Create(0);
      if (mp_Current == nullptr) return;  // try again on the next receive
      mu32_Position = 0;
      mu32_Expected = MessageBuffer::kHeaderSize;
      mb_HeaderComplete = false;
    }
    u8* target = mp_Current->Block() + mu32_Position;
    if (mu32_Expected != 0) {
      const i64 got = ReadBytes(target, mu32_Expected);
      if (got == 0) return;
      if (got < 0) {
        Close(true);
        return;
      }
      mu32_Position += static_cast<u32>(got);
      mu32_Expected -= static_cast<u32>(got);
      if (mu32_Expected != 0) continue;
    }
    if (!mb_HeaderComplete) {
      const u32 length = ReadWord(mp_Current->Block() + 4);
      if (length > mu32_MessageLimit) {
        // A peer that announces more than the limit is out of step or hostile.
        Close(true);
        return;
      }
      if (Failed(mp_Current->Resize(length, MessageBuffer::kHeaderKind))) {
        Close(true);
        return;
      }
      mb_HeaderComplete = true;
      mu32_Expected = length;
      if (length != 0) continue;
    }
    MessageBuffer* complete = mp_Current;
    // Detached before the callback runs, so a Close from inside it does not release this message;
    // the local pointer keeps the reference until Dispatch is done.
    mp_Current = nullptr;
    complete->SetState(MessageBuffer::kComplete);
    Dispatch(complete);
    complete->Release();
  }
}

void Channel::Dispatch(MessageBuffer* message) {
  switch (message->HeaderTag()) {
    case Tag::kUser:
      if (m_Callbacks.pfn_Message != nullptr) m_Callbacks.pfn_Message(this, message, m_Callbacks.p_MessageUser);
      break;
    // The received ping itself becomes the pong: Queue adds a reference and sets the new header
    // tag, the payload stays as it came. The result is ignored, so a full queue just loses the
    // pong.
    case Tag::kPing: Queue(message, Tag::kPong); break;
    case Tag::kPong:
      if (message->Length() >= 4 && m_Callbacks.pfn_Latency != nullptr) {
        // Unsigned subtraction stays right when the clock wraps: sent at 0xFFFFFFF0 and back at
        // 0x10 makes 0x20, so half is 16 ticks. Half the round trip stands for one way.
        const u32 half = (Clock() - ReadWord(message->Data())) / 2;
        m_Callbacks.pfn_Latency(this, LatencyMs(half), m_Callbacks.p_LatencyUser);
      }
      break;
    default: break;
  }
}

// Takes effect once. The flag is set before the callback so that a Close or a send from inside it
// returns at once, and the callback comes before the cleanup, while the queue and transport are
// still in place.
void Channel::Close(bool callCallback) {
  if (mb_Closed) return;
  mb_Closed = true;
  if (callCallback && m_Callbacks.pfn_Closed != nullptr) m_Callbacks.pfn_Closed(this, m_Callbacks.p_ClosedUser);
  if (mp_Current != nullptr) mp_Current->Release();
  mp_Current = nullptr;
  for (Node& n : m_Queue) n.p_Message->Release();
  m_Queue.clear();
  mu64_Queued = 0;
  CloseTransport();
}

// --- Socket channels ---

SocketChannel::SocketChannel(TcpSocket* socket, bool owned, const ChannelCallbacks& callbacks)
    : Channel(callbacks), mp_Socket(socket), mb_Owned(owned), mac_Name{} {
  // One byte less than the buffer is copied into zeroed memory, so a longer name is cut and still
  // ends in a zero.
  std::strncpy(mac_Name, socket->GetAddress().Text(), sizeof(mac_Name) - 1);
}

// Closed here and not in the base destructor, because CloseTransport is virtual and by then this
// class's part would be gone. No callback is made.
SocketChannel::~SocketChannel() { Close(false); }

u32 SocketChannel::Clock() { return static_cast<u32>(GetMicroseconds64() / 1000); }

i64 SocketChannel::SendBytes(const u8* data, u32 size) {
  const i32 sent = mp_Socket->Send(data, static_cast<i32>(size));
  if (sent >= 0) return sent;
  const i32 error = mp_Socket->GetLastError();
  // A full send buffer is not an error: 0 makes Flush keep the rest for later.
  return error == kWsaEwouldblock || error == kWsaEnobufs ? 0 : -1;
}

i64 SocketChannel::ReadBytes(u8* data, u32 size) {
  const i32 got = mp_Socket->Receive(data, static_cast<i32>(size));
  if (got > 0) return got;
  if (got < 0 && mp_Socket->GetLastError() == kWsaEwouldblock) return 0;
  // Zero bytes from a stream socket mean the peer has finished sending, so that closes the channel
  // just as an error does.
  return -1;
}

void SocketChannel::CloseTransport() {
  if (mb_Owned && mp_Socket != nullptr) {
    DeleteObject(mp_Socket);
    mp_Socket = nullptr;
  }
}

// --- Pipe channels ---

PipeChannel::PipeChannel(NamedPipe* pipe, i32 number, const ChannelCallbacks& callbacks)
    : Channel(callbacks), mp_Pipe(pipe), m_Name(PipeFileName(pipe->Name().c_str())), mi32_Number(number) {
  // Pieces are at most 16384 bytes: a larger pipe message is no peer's.
  mp_Pipe->SetReadLimit(kPieceSize);
}

PipeChannel::~PipeChannel() {
  Close(false);
  CloseTransport();
}

u32 PipeChannel::Clock() { return GetMicroseconds(); }

bool PipeChannel::ReadyToSend() { return mp_Pipe != nullptr && mp_Pipe->WaitForClient(kConnectWaitMs); }

i64 PipeChannel::SendBytes(const u8* data, u32 size) {
  if (!IsConnected()) return -1;
  return mp_Pipe->Write(data, size);
}

i64 PipeChannel::ReadBytes(u8* data, u32 size) {
  if (mp_Pipe == nullptr) return -1;
  // No client yet is no failure: 0 leaves the channel open, and the zero wait keeps a poll from
  // stalling.
  if (!mp_Pipe->IsConnected() && !mp_Pipe->WaitForClient(0)) return 0;
  return mp_Pipe->Read(data, size);
}

void PipeChannel::CloseTransport() {
  DeleteObject(mp_Pipe);
  mp_Pipe = nullptr;
}

// --- Pipe names ---

namespace {
constexpr char kNumberMark[] = "PipeNum";
}  // namespace

// Puts the number in place of the digits after the mark and keeps what follows: aPipeNum7b with 3
// becomes aPipeNum3b. A name without the mark comes back unchanged.
std::string NumberedPipeName(const std::string& base, i32 number) {
  const std::size_t at = base.find(kNumberMark);
  if (at == std::string::npos) return base;
  std::size_t end = at + sizeof(kNumberMark) - 1;
  while (end < base.size() && base[end] >= '0' && base[end] <= '9') ++end;
  return base.substr(0, at + sizeof(kNumberMark) - 1) + std::to_string(number) + base.substr(end);
}

i32 PipeNumberOf(const char* name) {
  const char* at = name != nullptr ? std::strstr(name, kNumberMark) : nullptr;
  if (at == nullptr) return -1;
  at += sizeof(kNumberMark) - 1;
  if (*at < '0' || *at > '9') return -1;
  // The loop stops once n reaches 0x7FFFFFFF, so the 64-bit value cannot overflow on a long row of
  // digits; the result is capped at that limit.
  i64 n = 0;
  while (*at >= '0' && *at <= '9' && n < 0x7FFFFFFF) n = n * 10 + (*at++ - '0');
  return static_cast<i32>(std::min<i64>(n, 0x7FFFFFFF));
}


namespace {
// The names a single instance or a client tries, with their numbers: base +
// 0 .. count - 1 for a numbered name, the name itself (-1) otherwise.
std::vector<std::pair<std::string, i32>> CandidateNames(const char* name, u32 count) {
  const std::string base = PipeFileName(name);
  if (base.find(kNumberMark) == std::string::npos) return {{base, -1}};
  std::vector<std::pair<std::string, i32>> names;
  for (u32 i = 0; i < count; ++i) names.emplace_back(NumberedPipeName(base, static_cast<i32>(i)), static_cast<i32>(i));
  return names;
}
}  // namespace

// --- Servers ---

ChannelServer::~ChannelServer() {
  for (Channel* c : m_Channels) DeleteObject(c);
  m_Channels.clear();
}

void ChannelServer::SetCallbacks(AcceptCallback accept, ConnectedCallback connected, void* user,
                                 const ChannelCallbacks& defaults) {
  LockScope hold(&m_Lock);
  pfn_Accept = accept;
  pfn_Connected = connected;
  p_User = user;
  m_Defaults = defaults;
}

// The accept callback runs first so that it can give the channel its own callbacks; without a
// message callback the whole default set replaces them. The connected callback runs once the
// channel is listed, so Send can already find it.
void ChannelServer::Adopt(Channel* channel) {
  if (pfn_Accept != nullptr) pfn_Accept(channel, p_User);
  if (channel->Callbacks().pfn_Message == nullptr) channel->Callbacks() = m_Defaults;
  m_Channels.push_back(channel);
  if (pfn_Connected != nullptr) pfn_Connected(channel, p_User);
}

void ChannelServer::DeleteChannel(Channel* channel) {
  // Forget comes first because a pipe server reads the channel's number from it.
  Forget(channel);
  DeleteObject(channel);
}

void ChannelServer::Poll() {
  LockScope hold(&m_Lock);
  if (!IsStarted()) return;
  AcceptPending();
  for (Channel* c : m_Channels) {
    c->Flush();
    c->Receive();
  }
  // Closed channels are removed in a second pass, since the loop above must not erase from the
  // list it walks. The index moves on only when nothing was erased.
  for (std::size_t i = 0; i < m_Channels.size();) {
    if (m_Channels[i]->IsClosed()) {
      Channel* closed = m_Channels[i];
      m_Channels.erase(m_Channels.begin() + static_cast<std::ptrdiff_t>(i));
      DeleteChannel(closed);
    } else {
      ++i;
    }
  }
}

Result ChannelServer::Send(Channel* channel, MessageBuffer* message) {
  LockScope hold(&m_Lock);
  if (!IsStarted()) return NotStarted();
  // The pointer is compared with the listed ones before it is followed, so a channel the server
  // has already dropped is not touched.
  if (channel == nullptr || std::find(m_Channels.begin(), m_Channels.end(), channel) == m_Channels.end()) {
    return Bad();
  }
  return channel->SendMessage(message);
}

Result ChannelServer::Ping(Channel* channel) {
  LockScope hold(&m_Lock);
  if (!IsStarted()) return NotStarted();
  if (channel == nullptr || std::find(m_Channels.begin(), m_Channels.end(), channel) == m_Channels.end()) {
    return Bad();
  }
  return channel->SendPing();
}

Result ChannelServer::Broadcast(MessageBuffer* message) {
  LockScope hold(&m_Lock);
  if (!IsStarted()) return NotStarted();
  if (message == nullptr) return Bad();
  // Results are ignored: a channel that is closed or whose queue is full misses the message, and
  // the others still get it. The queues share the one message by reference.
  for (Channel* c : m_Channels) c->SendMessage(message);
  return Done();
}

Result ChannelServer::CloseChannel(Channel* channel) {
  LockScope hold(&m_Lock);
  if (!IsStarted()) return NotStarted();
  const auto at = std::find(m_Channels.begin(), m_Channels.end(), channel);
  if (channel == nullptr || at == m_Channels.end()) return Bad();
  // Taken off the list before the closed callback runs, so the server no longer accepts the
  // channel from inside it.
  m_Channels.erase(at);
  channel->Close(true);
  DeleteChannel(channel);
  return Done();
}

Result ChannelServer::CloseAll() {
  LockScope hold(&m_Lock);
  if (!IsStarted()) return NotStarted();
  std::vector<Channel*> all;
  // The list is emptied first, so callbacks find none of these channels while they are closed, and
  // changes to the list do not disturb this loop.
  all.swap(m_Channels);
  for (Channel* c : all) {
    c->Close(true);
    DeleteChannel(c);
  }
  return Done();
}

Result ChannelServer::ListChannels(std::vector<ChannelEntry>* entries) {
  LockScope hold(&m_Lock);
  if (!IsStarted()) return NotStarted();
  if (entries == nullptr) return Bad();
  for (Channel* c : m_Channels) {
    ChannelEntry e{c, {}};
    std::strncpy(e.ac_Name, c->Name(), sizeof(e.ac_Name) - 1);
    entries->push_back(e);
  }
  return Done();
}

bool ChannelServer::FindChannel(Channel* channel, ChannelEntry* entry) {
  LockScope hold(&m_Lock);
  if (channel == nullptr || std::find(m_Channels.begin(), m_Channels.end(), channel) == m_Channels.end()) return false;
  *entry = ChannelEntry{channel, {}};
  std::strncpy(entry->ac_Name, channel->Name(), sizeof(entry->ac_Name) - 1);
  return true;
}

u32 ChannelServer::ChannelCount() {
  LockScope hold(&m_Lock);
  return static_cast<u32>(m_Channels.size());
}

SocketServer::~SocketServer() { Stop(); }

Result SocketServer::Start(u16 port, bool anyAddress) {
  LockScope hold(&m_Lock);
  if (mp_Listener != nullptr) return MakeFailure(Facility::kSocketServer, Detail::kAlreadyListening);
  TcpSocket* listener = NewObject<TcpSocket>(nullptr, "Wisp::TcpSocket", nullptr);
  if (listener == nullptr) return kOutOfMemory;
  listener->SetReuseAddress(true);
  const bool bound = anyAddress ? listener->Bind(port) : listener->BindLoopback(port);
  // A blocking listener would hold up AcceptPending, which calls Accept until it gives null.
  if (!bound || !listener->Listen(10) || !listener->SetBlocking(false)) {
    DeleteObject(listener);
    return MakeFailure(Facility::kSocketServer, Detail::kCannotConnect);
  }
  mp_Listener = listener;
  return kSocketServerDone;
}

void SocketServer::Stop() {
  LockScope hold(&m_Lock);
  if (mp_Listener == nullptr) return;
  // Deleting calls no closed callback, unlike CloseAll.
  for (Channel* c : m_Channels) DeleteObject(c);
  m_Channels.clear();
  DeleteObject(mp_Listener);
  mp_Listener = nullptr;
}

void SocketServer::AcceptPending() {
  for (;;) {
    TcpSocket* accepted = mp_Listener->Accept();
    if (accepted == nullptr) return;
    SocketChannel* channel = nullptr;
    if (accepted->SetBlocking(false)) {
      channel = NewObject<SocketChannel>(nullptr, "Wisp::SocketChannel", accepted, true, ChannelCallbacks{});
    }
    if (channel == nullptr) {
      DeleteObject(accepted);
      continue;
    }
    Adopt(channel);
  }
}

PipeServer::~PipeServer() { Stop(); }

Result PipeServer::Start(const char* name, u32 limit) {
  LockScope hold(&m_Lock);
  if (name == nullptr || limit == 0) return kPipeBadArgument;
  if (mb_Started) return MakeFailure(Facility::kPipeServer, Detail::kAlreadyListening);
  m_Base = PipeFileName(name);
  mb_Numbered = m_Base.find(kNumberMark) != std::string::npos;
  mu32_Limit = limit;
  // A base name that already carries a number starts counting there.
  mi32_Next = mb_Numbered && PipeNumberOf(m_Base.c_str()) > 0 ? PipeNumberOf(m_Base.c_str()) : 1;
  m_Freed.clear();
  mb_Started = true;
  // The first instance is opened at once, so a name that cannot be created fails Start rather than
  // a later poll.
  if (!OpenInstance()) {
    mb_Started = false;
    return MakeFailure(Facility::kPipeServer, Detail::kCannotConnect);
  }
  return kPipeServerDone;
}

void PipeServer::Stop() {
  LockScope hold(&m_Lock);
  if (!mb_Started) return;
  CloseInstance();
  for (Channel* c : m_Channels) DeleteObject(c);
  m_Channels.clear();
  mb_Started = false;
}

bool PipeServer::OpenInstance() {
  if (mp_Instance != nullptr) return true;
  // The number is only looked at here and used up in AdoptInstance, so a failed attempt leaves it
  // for the next poll.
  const i32 number = mb_Numbered ? (m_Freed.empty() ? mi32_Next : m_Freed.front()) : -1;
  NamedPipe* instance = NewObject<NamedPipe>(nullptr, "FilePipe", false);
  if (instance == nullptr) return false;
  const std::string name = mb_Numbered ? NumberedPipeName(m_Base, number) : m_Base;
  if (!instance->CreatePipe(name.c_str())) {
    DeleteObject(instance);
    return false;
  }
  mp_Instance = instance;
  mi32_Waiting = number;
  return true;
}

void PipeServer::CloseInstance() {
  DeleteObject(mp_Instance);
  mp_Instance = nullptr;
  mi32_Waiting = -1;
}

// Takes connected clients until the limit is reached or nobody is waiting, with at most one open
// instance. If channels 1 and 2 are in use and instance 3 waits when 1 is freed, instance 3 is
// closed and 1 opened in its place; the next fresh number is still 3.
void PipeServer::AcceptPending() {
  while (m_Channels.size() < mu32_Limit) {
    // A freed number goes before a fresh one: move the waiting instance.
    if (mp_Instance != nullptr && mb_Numbered && !m_Freed.empty() && mi32_Waiting != m_Freed.front()) {
      // A client may already have reached the waiting instance; it is then adopted, and the freed
      // number waits for the next turn.
      if (mp_Instance->WaitForClient(PipeChannel::kConnectWaitMs)) {
        if (!AdoptInstance()) return;
        continue;
      }
      CloseInstance();
    }
    if (!OpenInstance()) return;
    // The server's instances have no overlap: one try, never a wait.
    if (!mp_Instance->WaitForClient(PipeChannel::kConnectWaitMs)) {
      std::this_thread::yield();
      return;
    }
    if (!AdoptInstance()) return;
  }
}

bool PipeServer::AdoptInstance() {
  const i32 number = mi32_Waiting;
  if (mb_Numbered) {
    if (!m_Freed.empty() && m_Freed.front() == number) {
      m_Freed.pop_front();
    } else {
      mi32_Next = number + 1;
    }
  }
  // The channel takes the connected instance; the next poll makes a new one.
  NamedPipe* pipe = mp_Instance;
  mp_Instance = nullptr;
  mi32_Waiting = -1;
  PipeChannel* channel = NewObject<PipeChannel>(nullptr, "FilePipe", pipe, number, ChannelCallbacks{});
  if (channel == nullptr) {
    DeleteObject(pipe);
    // The number goes back for another try, as no channel will return it through Forget.
    if (mb_Numbered) m_Freed.push_back(number);
    return false;
  }
  Adopt(channel);
  return true;
}

void PipeServer::Forget(Channel* channel) {
  // The cast holds because this server adopts only PipeChannel objects. Unnumbered ones carry -1
  // and are not kept for reuse.
  const i32 number = static_cast<PipeChannel*>(channel)->Number();
  if (mb_Numbered && number > 0) m_Freed.push_back(number);
}

// --- Clients ---

Result SocketClient::Connect(const char* address, u16 port, const ChannelCallbacks* callbacks) {
  LockScope hold(&m_Lock);
  if (address == nullptr || callbacks == nullptr) return kBadArgument;
  if (mp_Channel != nullptr) return kSocketClientAlready;
  TcpSocket* socket = NewObject<TcpSocket>(nullptr, "Wisp::TcpSocket", nullptr);
  if (socket == nullptr) return kOutOfMemory;
  socket->SetDelay((mu8_Options & 1) != 0);
  if (!socket->ConnectToHost(address, port) || !socket->SetBlocking(false)) {
    DeleteObject(socket);
    return kSocketClientFailed;
  }
  SocketChannel* channel = NewObject<SocketChannel>(nullptr, "Wisp::SocketChannel", socket, false, *callbacks);
  if (channel == nullptr) {
    DeleteObject(socket);
    return kOutOfMemory;
  }
  mp_Socket = socket;
  mp_Channel = channel;
  m_Address = socket->GetAddress().Text();
  return kSocketClientConnected;
}

void SocketClient::Disconnect() {
  LockScope hold(&m_Lock);
  // The channel goes first because it still uses the socket, which the client owns.
  DeleteObject(mp_Channel);
  mp_Channel = nullptr;
  DeleteObject(mp_Socket);
  mp_Socket = nullptr;
  m_Address.clear();
}

Result SocketClient::Send(MessageBuffer* message) {
  LockScope hold(&m_Lock);
  if (mp_Channel == nullptr) return kSocketClientNotConnected;
  return mp_Channel->SendMessage(message);
}

Result SocketClient::Ping() {
  LockScope hold(&m_Lock);
  if (mp_Channel == nullptr) return kSocketClientNotConnected;
  return mp_Channel->SendPing();
}

void SocketClient::Poll() {
  LockScope hold(&m_Lock);
  if (mp_Channel == nullptr) return;
  mp_Channel->Flush();
  mp_Channel->Receive();
  // Disconnect takes m_Lock again, so the lock has to let the same thread in twice.
  if (mp_Channel->IsClosed()) Disconnect();
}

bool SocketClient::IsConnected() {
  LockScope hold(&m_Lock);
  return mp_Channel != nullptr && !mp_Channel->IsClosed();
}

Result PipeEndpoint::Open(const char* name, u32 count, const ChannelCallbacks* callbacks) {
  LockScope hold(&m_Lock);
  if (name == nullptr || callbacks == nullptr) return kPipeBadArgument;
  if (mp_Channel != nullptr) return kPipeEndpointAlready;
  for (const auto& [instanceName, number] : CandidateNames(name, count)) {
    NamedPipe* pipe = NewObject<NamedPipe>(nullptr, "FilePipe", true);
    if (pipe == nullptr) return kPipeOutOfMemory;
    if (!pipe->CreatePipe(instanceName.c_str())) {
      DeleteObject(pipe);
      continue;
    }
    mp_Channel = NewObject<PipeChannel>(nullptr, "FilePipe", pipe, number, *callbacks);
    if (mp_Channel == nullptr) {
      DeleteObject(pipe);
      return kPipeOutOfMemory;
    }
    return kPipeEndpointCreated;
  }
  return MakeFailure(Facility::kPipeClient, Detail::kCannotConnect);
}

void PipeEndpoint::Close() {
  LockScope hold(&m_Lock);
  DeleteObject(mp_Channel);
  mp_Channel = nullptr;
}

Result PipeEndpoint::Send(MessageBuffer* message) {
  LockScope hold(&m_Lock);
  if (mp_Channel == nullptr) return kPipeEndpointNotOpen;
  return mp_Channel->SendMessage(message);
}

Result PipeEndpoint::Ping() {
  LockScope hold(&m_Lock);
  if (mp_Channel == nullptr) return kPipeEndpointNotOpen;
  return mp_Channel->SendPing();
}

// Unlike in SocketClient, a closed channel is kept: Send then answers kChannelClosed, and Open
// answers kPipeEndpointAlready until Close is called.
void PipeEndpoint::Poll() {
  LockScope hold(&m_Lock);
  if (mp_Channel == nullptr) return;
  mp_Channel->Flush();
  mp_Channel->Receive();
}

// The channel returned belongs to the caller, who must flush, receive and delete it, with locking
// of its own if threads share it. Null means that no candidate could be connected or an object
// could not be created.
PipeChannel* ConnectPipeChannel(const char* name, u32 count, const ChannelCallbacks& callbacks) {
  if (name == nullptr) return nullptr;
  for (const auto& [instanceName, number] : CandidateNames(name, count)) {
    NamedPipe* pipe = NewObject<NamedPipe>(nullptr, "FilePipe", true);
    if (pipe == nullptr) return nullptr;
    // Each name is tried once: a numbered client walks through them.
    if (!pipe->ConnectByName(instanceName.c_str(), 0)) {
      DeleteObject(pipe);
      continue;
    }
    PipeChannel* channel = NewObject<PipeChannel>(nullptr, "FilePipe", pipe, number, callbacks);
    if (channel == nullptr) DeleteObject(pipe);
    return channel;
  }
  return nullptr;
}

}  // namespace Wisp
