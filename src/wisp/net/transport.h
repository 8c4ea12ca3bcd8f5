// Remote-object transports: a client end (socket or pipe) that connects one
// channel, and a server end (socket or pipe) that accepts many. Each locks
// itself in every operation and answers result codes whose facility names
// it: 3 socket client, 2 socket server, 10 pipe client, 9 pipe server.
// The channels they carry are the message channels (channel.h).
#pragma once

#include <string>

#include "wisp/net/channel.h"
#include "wisp/net/socket.h"

namespace Wisp {

// What a server knows of one accepted connection: the connection and its
// name (the peer's dotted address, or the pipe's name).
using PeerInfo = ChannelEntry;

class ClientTransport {
 public:
  virtual ~ClientTransport() = default;
  virtual Result Open() = 0;
  virtual void Close() = 0;
  // A host name and port (sockets), or a pipe name and the number of
  // numbered names to try (pipes).
  virtual Result Connect(const char* name, u32 portOrCount, const ChannelCallbacks* callbacks) = 0;
  virtual void Disconnect() = 0;
  virtual bool IsConnected() = 0;
  virtual Result Send(MessageBuffer* message) = 0;
  virtual Result SendKeepAlive() = 0;
  // Sends what is queued, reads what arrived, disconnects when closed.
  virtual void Pump() = 0;
  virtual void SetDelay(bool on) = 0;
  virtual bool GetDelay() = 0;
  virtual const char* GetHostName() = 0;
  virtual i32 GetPort() = 0;
  // The connected socket's dotted address (pipes: null).
  virtual const char* AddressText() = 0;
  // The local host's name and address (pipes: null).
  virtual HostInfo* LocalHostInfo() = 0;
  // Whether a message can go out now: connected and the channel's
  // transport ready.
  virtual bool CanSend() = 0;
};

class SocketClientTransport : public ClientTransport {
 public:
  SocketClientTransport() = default;
  Result Open() override;
  void Close() override;
  Result Connect(const char* host, u32 port, const ChannelCallbacks* callbacks) override;
  void Disconnect() override;
  bool IsConnected() override;
  Result Send(MessageBuffer* message) override;
  Result SendKeepAlive() override;
  void Pump() override;
  void SetDelay(bool on) override;
  bool GetDelay() override { return mb_Delay; }
  const char* GetHostName() override { return m_Host.c_str(); }
  i32 GetPort() override { return mi32_Port; }
  const char* AddressText() override;
  HostInfo* LocalHostInfo() override;
  bool CanSend() override;
  Channel* GetChannel() { return m_Client.GetChannel(); }

 private:
  Lock m_Lock;
  bool mb_Opened = false;
  bool mb_Delay = true;
  i32 mi32_Port = -1;
  std::string m_Host;
  std::string m_Address;
  HostInfo m_LocalHost{nullptr};  // looked up when first asked for
  SocketClient m_Client;
};

class PipeClientTransport : public ClientTransport {
 public:
  ~PipeClientTransport() override { Disconnect(); }
  Result Open() override;
  void Close() override;
  Result Connect(const char* name, u32 count, const ChannelCallbacks* callbacks) override;
  void Disconnect() override;
  bool IsConnected() override;
  Result Send(MessageBuffer* message) override;
  Result SendKeepAlive() override;
  void Pump() override;
  void SetDelay(bool) override {}
  bool GetDelay() override { return false; }
  const char* GetHostName() override { return nullptr; }
  i32 GetPort() override { return 0; }
  const char* AddressText() override { return nullptr; }
  HostInfo* LocalHostInfo() override { return nullptr; }
  bool CanSend() override;
  Channel* GetChannel() { return mp_Channel; }

 private:
  Lock m_Lock;
  bool mb_Opened = false;
  PipeChannel* mp_Channel = nullptr;
};

class ServerTransport {
 public:
  virtual ~ServerTransport() = default;
  virtual Result Open() = 0;
  virtual void Close() = 0;
  // A port (sockets) or the most pipe instances (pipes); the callbacks every
  // accepted channel gets.
  virtual Result Listen(const char* name, u32 portOrCount, const ChannelCallbacks* callbacks) = 0;
  virtual void StopListening() = 0;
  virtual Result GetConnectionCount(u32* count) = 0;
  virtual Result SendTo(Channel* channel, MessageBuffer* message) = 0;
  // Accepts waiting clients and pumps the accepted channels.
  virtual void PumpListener() = 0;
  virtual bool IsListening() = 0;
  // The listener's dotted address, and the text naming its host.
  virtual const char* AddressText() = 0;
  virtual const char* HostText() = 0;
  // `channel` and its name: 0x02010000; not listening: the facility's
  // not-started code; no connections, a null or unknown channel or record:
  // the bad-argument code.
  virtual Result GetPeerInfo(Channel* channel, PeerInfo* info) = 0;
};

// Both server kinds over one channel server.
template <class Server>
class ServerTransportOf : public ServerTransport {
 public:
  Result Open() override;
  void Close() override;
  Result GetConnectionCount(u32* count) override;
  Result SendTo(Channel* channel, MessageBuffer* message) override { return m_Server.Send(channel, message); }
  void PumpListener() override;
  bool IsListening() override;
  Result GetPeerInfo(Channel* channel, PeerInfo* info) override;
  // Stops the server; not listening any more.
  void StopListening() override;
  Server& GetServer() { return m_Server; }

 protected:
  virtual u32 FacilityCode() const = 0;
  // What every Listen checks first (opened, not listening yet, a message
  // callback), then hands the callbacks to the server: the failure, or
  // success. Called with the lock held.
  Result PrepareListen(const ChannelCallbacks* callbacks);
  Lock m_Lock;
  bool mb_Opened = false;
  bool mb_Listening = false;
  Server m_Server;
};

class SocketServerTransport : public ServerTransportOf<SocketServer> {
 public:
  ~SocketServerTransport() override { Close(); }
  Result Listen(const char* unused, u32 port, const ChannelCallbacks* callbacks) override;
  // The port asked for in Listen (0 when the system chose one).
  Result GetPort(i32* port);
  u16 BoundPort() { return m_Server.Port(); }
  const char* AddressText() override;
  // The local host's name.
  const char* HostText() override;

 protected:
  u32 FacilityCode() const override { return Facility::kSocketServer; }

 private:
  u32 mu32_Port = 0;
  std::string m_Address;
  std::string m_HostName;
};

class PipeServerTransport : public ServerTransportOf<PipeServer> {
 public:
  // With numbering on, the pipe name ends in "PipeNum" and a number.
  explicit PipeServerTransport(bool numbered = true) : mb_Numbered(numbered) {}
  ~PipeServerTransport() override { Close(); }
  // A null name listens on the name set by SetPipeBaseName; a numbered
  // name's first client gets the number it carries (1 when it has none).
  Result Listen(const char* name, u32 count, const ChannelCallbacks* callbacks) override;
  // -1 and success when listening.
  Result GetPort(i32* port);
  const char* AddressText() override { return "127.0.0.1"; }
  const char* HostText() override { return "localhost"; }
  // The pipe name: `name`, plus "PipeNum" and the current number when
  // numbering is on.
  void SetPipeBaseName(const char* name);
  // Replaces the number after "PipeNum" in the pipe name.
  void SetPipeNumber(i32 number);
  // The number after "PipeNum" in `name`; -1 when not numbering.
  i32 GetPipeNumber(const char* name) const { return mb_Numbered ? PipeNumberOf(name) : -1; }
  const char* PipeName() const { return m_Name.c_str(); }

 protected:
  u32 FacilityCode() const override { return Facility::kPipeServer; }

 private:
  bool mb_Numbered;
  i32 mi32_Number = 1;
  std::string m_Name;
};

}  // namespace Wisp
