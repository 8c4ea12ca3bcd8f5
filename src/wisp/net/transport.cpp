#include "wisp/net/transport.h"

#include "wisp/memory/memory_manager.h"

namespace Wisp {

// --- Socket client ---

Result SocketClientTransport::Open() {
  LockScope hold(&m_Lock);
  if (mb_Opened) return MakeSuccess(Facility::kSocketClient, 1);
  mb_Opened = true;
  return MakeSuccess(Facility::kSocketClient);
}

void SocketClientTransport::Close() {
  LockScope hold(&m_Lock);
  mb_Opened = false;
}

Result SocketClientTransport::Connect(const char* host, u32 port, const ChannelCallbacks* callbacks) {
  LockScope hold(&m_Lock);
  if (host == nullptr || callbacks == nullptr || callbacks->pfn_Message == nullptr) return kBadArgument;
  if (!mb_Opened) Open();
  if (m_Client.IsConnected()) return kSocketClientAlready;
  m_Client.SetOptions(mb_Delay ? 1 : 0);
  const Result r = m_Client.Connect(host, static_cast<u16>(port), callbacks);
  if (Failed(r)) return r;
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
  if (!m_Client.IsConnected()) {
    mi32_Port = -1;
    m_Host.clear();
  }
}

void SocketClientTransport::SetDelay(bool on) {
  LockScope hold(&m_Lock);
  mb_Delay = on;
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
  if (mp_Channel != nullptr) return kPipeEndpointAlready;
  mp_Channel = ConnectPipeChannel(name, count, *callbacks);
  if (mp_Channel == nullptr) return MakeFailure(Facility::kPipeClient, Detail::kCannotConnect);
  return kPipeEndpointCreated;
}

void PipeClientTransport::Disconnect() {
  LockScope hold(&m_Lock);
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
  if (mp_Channel->IsClosed()) Disconnect();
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

template class ServerTransportOf<SocketServer>;
template class ServerTransportOf<PipeServer>;

Result SocketServerTransport::Listen(const char*, u32 port, const ChannelCallbacks* callbacks) {
  LockScope hold(&m_Lock);
  if (!mb_Opened) return MakeFailure(Facility::kSocketServer, Detail::kNotOpen);
  if (mb_Listening) return MakeFailure(Facility::kSocketServer, Detail::kAlreadyListening);
  if (callbacks == nullptr || callbacks->pfn_Message == nullptr) {
    return MakeFailure(Facility::kSocketServer, Detail::kMissingCallback);
  }
  mu32_Port = port;
  m_Server.SetCallbacks(nullptr, nullptr, nullptr, *callbacks);
  const Result r = m_Server.Start(static_cast<u16>(port));
  if (Failed(r)) return MakeFailure(Facility::kSocketServer, Detail::kCannotConnect);
  mb_Listening = true;
  return kSocketServerDone;
}

void SocketServerTransport::StopListening() {
  LockScope hold(&m_Lock);
  m_Server.Stop();
  mb_Listening = false;
}

Result SocketServerTransport::GetPort(i32* port) {
  LockScope hold(&m_Lock);
  if (port == nullptr) return kBadArgument;
  if (!mb_Listening) return MakeFailure(Facility::kSocketServer, Detail::kNotOpen);
  *port = static_cast<i32>(mu32_Port);
  return kSocketServerDone;
}

Result PipeServerTransport::Listen(const char* name, u32 count, const ChannelCallbacks* callbacks) {
  LockScope hold(&m_Lock);
  if (!mb_Opened) return MakeFailure(Facility::kPipeServer, Detail::kNotOpen);
  if (mb_Listening) return MakeFailure(Facility::kPipeServer, Detail::kAlreadyListening);
  if (callbacks == nullptr || callbacks->pfn_Message == nullptr) {
    return MakeFailure(Facility::kPipeServer, Detail::kMissingCallback);
  }
  m_Server.SetCallbacks(nullptr, nullptr, nullptr, *callbacks);
  const Result r = m_Server.Start(name, count);
  if (Failed(r)) return r;
  mb_Listening = true;
  return kPipeServerDone;
}

void PipeServerTransport::StopListening() {
  LockScope hold(&m_Lock);
  m_Server.Stop();
  mb_Listening = false;
}

Result PipeServerTransport::GetPort(i32* port) {
  LockScope hold(&m_Lock);
  if (port == nullptr) return kPipeBadArgument;
  if (!mb_Listening) return MakeFailure(Facility::kPipeServer, Detail::kNotOpen);
  *port = -1;
  return kPipeServerDone;
}

}  // namespace Wisp
