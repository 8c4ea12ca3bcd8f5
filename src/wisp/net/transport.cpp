/*
 * Implements the client and server transports as thin, locked wrappers over the socket and pipe
 * endpoints that move the messages. A client goes through Open, Connect, repeated Pump calls and
 * Disconnect; a server goes through Open, Listen, repeated PumpListener calls and StopListening.
 * The shared server steps live in one template, and each server kind adds its own Listen and
 * naming. Methods call one another with the lock already held, for instance Connect calling Open,
 * so the lock must let its owning thread enter again.
 */
#include "wisp/net/transport.h"

#include "wisp/memory/memory_manager.h"
#include "wisp/net/memory_channel.h"

namespace Wisp {

// --- Socket client ---

Result SocketClientTransport::Open() {
  LockScope hold(&m_Lock);
  // Opening twice is still a success; the extra 1 in the code lets a caller tell it from a first
  // opening.
  if (mb_Opened) return MakeSuccess(Facility::kSocketClient, 1);
  mb_Opened = true;
  return MakeSuccess(Facility::kSocketClient);
}

void SocketClientTransport::Close() {
  LockScope hold(&m_Lock);
  // Clears the flag only. Disconnect is what drops the connection.
  mb_Opened = false;
}

Result SocketClientTransport::Connect(const char* host, u32 port, const ChannelCallbacks* callbacks) {
  LockScope hold(&m_Lock);
  if (host == nullptr || callbacks == nullptr || callbacks->pfn_Message == nullptr) return kBadArgument;
  // Opens on demand, so a caller may go straight to Connect. The nested call takes the lock a
  // second time on this thread.
  if (!mb_Opened) Open();
  if (m_Client.IsConnected()) return kSocketClientAlready;
  // The delay setting goes in before the connection is made; a later change reaches the live
  // socket through SetDelay.
  m_Client.SetOptions(mb_Delay ? 1 : 0);
  const Result r = m_Client.Connect(host, static_cast<u16>(port), callbacks);
  if (Failed(r)) return r;
  // Port and host are stored only after success, so a failed attempt never shows up in GetPort or
  // GetHostName.
  mi32_Port = static_cast<i32>(port);
  m_Host = host;
  return r;
}

void SocketClientTransport::Disconnect() {
  LockScope hold(&m_Lock);
  m_Client.Disconnect();
  mi32_Port = -1;
  m_Host.clear();
}

bool SocketClientTransport::IsConnected() { return m_Client.IsConnected(); }

Result SocketClientTransport::Send(MessageBuffer* message) {
  LockScope hold(&m_Lock);
  if (!m_Client.IsConnected()) return kSocketClientNotConnected;
  return m_Client.Send(message);
}

Result SocketClientTransport::SendKeepAlive() {
  LockScope hold(&m_Lock);
  if (!m_Client.IsConnected()) return kSocketClientNotConnected;
  return m_Client.Ping();
}

void SocketClientTransport::Pump() {
  LockScope hold(&m_Lock);
  m_Client.Poll();
  // Polling can find that the connection has gone. Port and host are then reset just as Disconnect
  // does, so the getters stop naming the old peer.
  if (!m_Client.IsConnected()) {
    mi32_Port = -1;
    m_Host.clear();
  }
}

const char* SocketClientTransport::AddressText() {
  LockScope hold(&m_Lock);
  // The text is kept in a member so that the returned pointer outlives the lock. The next call
  // overwrites it, so callers should copy what they want to keep.
  m_Address = m_Client.AddressText();
  return m_Address.c_str();
}

HostInfo* SocketClientTransport::LocalHostInfo() {
  LockScope hold(&m_Lock);
  // An empty name means no lookup has filled the record yet. A lookup that leaves the name empty
  // is tried again on the next call.
  if (m_LocalHost.ac_Name[0] == 0) m_LocalHost = HostInfo();
  return &m_LocalHost;
}

bool SocketClientTransport::CanSend() {
  LockScope hold(&m_Lock);
  return m_Client.IsConnected();
}

void SocketClientTransport::SetDelay(bool on) {
  LockScope hold(&m_Lock);
  mb_Delay = on;
  // The stored flag serves the next Connect, while a live connection is changed at once. The cast
  // relies on the client's channel being a SocketChannel.
  if (Channel* c = m_Client.GetChannel()) static_cast<SocketChannel*>(c)->Socket()->SetDelay(on);
}

// --- Pipe client ---

Result PipeClientTransport::Open() {
  LockScope hold(&m_Lock);
  if (mb_Opened) return MakeSuccess(Facility::kPipeClient, 1);
  mb_Opened = true;
  return MakeSuccess(Facility::kPipeClient);
}

void PipeClientTransport::Close() {
  LockScope hold(&m_Lock);
  mb_Opened = false;
}

Result PipeClientTransport::Connect(const char* name, u32 count, const ChannelCallbacks* callbacks) {
  LockScope hold(&m_Lock);
  if (name == nullptr || callbacks == nullptr) return kPipeBadArgument;
  if (!mb_Opened) Open();
  // A channel that has closed but not been freed still counts here, so Pump or Disconnect must run
  // before a new Connect can succeed.
  if (mp_Channel != nullptr) return kPipeEndpointAlready;
  mp_Channel = ConnectPipeChannel(name, count, *callbacks);
  if (mp_Channel == nullptr) return MakeFailure(Facility::kPipeClient, Detail::kCannotConnect);
  return kPipeEndpointCreated;
}

void PipeClientTransport::Disconnect() {
  LockScope hold(&m_Lock);
  // The transport owns the channel that ConnectPipeChannel returned. Clearing the pointer
  // afterwards makes the other methods report the endpoint as not open.
  DeleteObject(mp_Channel);
  mp_Channel = nullptr;
}

bool PipeClientTransport::IsConnected() {
  LockScope hold(&m_Lock);
  return mp_Channel != nullptr && !mp_Channel->IsClosed();
}

Result PipeClientTransport::Send(MessageBuffer* message) {
  LockScope hold(&m_Lock);
  if (mp_Channel == nullptr) return kPipeEndpointNotOpen;
  return mp_Channel->SendMessage(message);
}

Result PipeClientTransport::SendKeepAlive() {
  LockScope hold(&m_Lock);
  if (mp_Channel == nullptr) return kPipeEndpointNotOpen;
  return mp_Channel->SendPing();
}

void PipeClientTransport::Pump() {
  LockScope hold(&m_Lock);
  if (mp_Channel == nullptr) return;
  mp_Channel->Flush();
  mp_Channel->Receive();
  // Closing is checked last, after the flush and the receive, because Disconnect deletes the
  // channel and nothing may touch it afterwards.
  if (mp_Channel->IsClosed()) Disconnect();
}

bool PipeClientTransport::CanSend() {
  LockScope hold(&m_Lock);
  // Stricter than IsConnected: the channel may exist and not be closed, yet still report that it
  // is not connected.
  return mp_Channel != nullptr && !mp_Channel->IsClosed() && mp_Channel->IsConnected();
}

// --- Servers ---

template <class Server>
Result ServerTransportOf<Server>::Open() {
  LockScope hold(&m_Lock);
  if (mb_Opened) return MakeSuccess(FacilityCode(), 1);
  mb_Opened = true;
  return MakeSuccess(FacilityCode());
}

template <class Server>
void ServerTransportOf<Server>::Close() {
  LockScope hold(&m_Lock);
  if (!mb_Opened) return;
  // Stopping comes before the flag is cleared, so a closed transport is never left listening. The
  // derived destructors rely on this through Close.
  StopListening();
  mb_Opened = false;
}

template <class Server>
Result ServerTransportOf<Server>::GetConnectionCount(u32* count) {
  LockScope hold(&m_Lock);
  if (count == nullptr) return FacilityCode() == Facility::kPipeServer ? kPipeBadArgument : kBadArgument;
  *count = m_Server.ChannelCount();
  return MakeSuccess(FacilityCode());
}

template <class Server>
void ServerTransportOf<Server>::PumpListener() {
  LockScope hold(&m_Lock);
  if (mb_Listening) m_Server.Poll();
}

template <class Server>
bool ServerTransportOf<Server>::IsListening() {
  LockScope hold(&m_Lock);
  return mb_Listening;
}

template <class Server>
Result ServerTransportOf<Server>::GetPeerInfo(Channel* channel, PeerInfo* info) {
  LockScope hold(&m_Lock);
  const bool pipes = FacilityCode() == Facility::kPipeServer;
  if (!mb_Listening) return MakeFailure(FacilityCode(), Detail::kNotStarted);
  // The tests run left to right, so the server is searched only with a record to fill and at least
  // one channel present. On success FindChannel has filled in the record.
  if (info == nullptr || m_Server.ChannelCount() == 0 || !m_Server.FindChannel(channel, info)) {
    return pipes ? kPipeBadArgument : kBadArgument;
  }
  return kChannelQueued;
}

template <class Server>
void ServerTransportOf<Server>::StopListening() {
  LockScope hold(&m_Lock);
  m_Server.Stop();
  mb_Listening = false;
}

template <class Server>
Result ServerTransportOf<Server>::PrepareListen(const ChannelCallbacks* callbacks) {
  if (!mb_Opened) return MakeFailure(FacilityCode(), Detail::kNotOpen);
  if (mb_Listening) return MakeFailure(FacilityCode(), Detail::kAlreadyListening);
  if (callbacks == nullptr || callbacks->pfn_Message == nullptr) {
    return MakeFailure(FacilityCode(), Detail::kMissingCallback);
  }
  // The callbacks are handed over before Listen starts the server, so they are in place when the
  // first client is accepted.
  m_Server.SetCallbacks(nullptr, nullptr, nullptr, *callbacks);
  return MakeSuccess(FacilityCode());
}

// The template bodies are in this source file, so the server kinds used elsewhere must be
// instantiated here. A new kind needs its own line.
template class ServerTransportOf<SocketServer>;
template class ServerTransportOf<PipeServer>;
template class ServerTransportOf<MemoryServer>;

Result SocketServerTransport::Listen(const char*, u32 port, const ChannelCallbacks* callbacks) {
  LockScope hold(&m_Lock);
  const Result ready = PrepareListen(callbacks);
  if (Failed(ready)) return ready;
  mu32_Port = port;
  const Result r = m_Server.Start(static_cast<u16>(port));
  if (Failed(r)) return MakeFailure(Facility::kSocketServer, Detail::kCannotConnect);
  // Set only once Start has succeeded; until then PumpListener does not poll and GetPort answers
  // with a failure.
  mb_Listening = true;
  return kSocketServerDone;
}

Result SocketServerTransport::GetPort(i32* port) {
  LockScope hold(&m_Lock);
  if (port == nullptr) return kBadArgument;
  if (!mb_Listening) return MakeFailure(Facility::kSocketServer, Detail::kNotOpen);
  *port = static_cast<i32>(mu32_Port);
  return kSocketServerDone;
}

const char* SocketServerTransport::AddressText() {
  LockScope hold(&m_Lock);
  m_Address = m_Server.AddressText();
  return m_Address.c_str();
}

const char* SocketServerTransport::HostText() {
  LockScope hold(&m_Lock);
  // Looked up once and then reused. The name is copied into the string before the temporary
  // HostInfo goes away.
  if (m_HostName.empty()) m_HostName = HostInfo().ac_Name;
  return m_HostName.c_str();
}

void PipeServerTransport::SetPipeBaseName(const char* name) {
  LockScope hold(&m_Lock);
  m_Name = name != nullptr ? name : "";
  // With numbering on and the initial number 1, the base name "pad" becomes "padPipeNum1".
  if (mb_Numbered) m_Name += "PipeNum" + std::to_string(mi32_Number);
}

void PipeServerTransport::SetPipeNumber(i32 number) {
  LockScope hold(&m_Lock);
  // The number is remembered as well as written into the name, so a later SetPipeBaseName carries
  // it on.
  mi32_Number = number;
  m_Name = NumberedPipeName(m_Name, number);
}

Result PipeServerTransport::Listen(const char* name, u32 count, const ChannelCallbacks* callbacks) {
  LockScope hold(&m_Lock);
  // This pointer refers to the member string, which stays unchanged while the lock is held because
  // SetPipeBaseName and SetPipeNumber take the same lock.
  if (name == nullptr) name = m_Name.c_str();
  if (*name == 0) return kPipeBadArgument;
  const Result ready = PrepareListen(callbacks);
  if (Failed(ready)) return ready;
  const Result r = m_Server.Start(name, count);
  if (Failed(r)) return r;
  mb_Listening = true;
  return kPipeServerDone;
}

Result PipeServerTransport::GetPort(i32* port) {
  LockScope hold(&m_Lock);
  if (port == nullptr) return kPipeBadArgument;
  if (!mb_Listening) return MakeFailure(Facility::kPipeServer, Detail::kNotOpen);
  *port = -1;
  return kPipeServerDone;
}

}  // namespace Wisp
