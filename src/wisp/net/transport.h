// Remote-object transports: a client end (socket or pipe) that connects one
// channel, and a server end (socket or pipe) that accepts many. Each locks
// itself in every operation and answers result codes whose facility names
// it: 3 socket client, 2 socket server, 10 pipe client, 9 pipe server.
// The channels they carry are the message channels (channel.h).
#pragma once

#include <string>

#include "wisp/net/channel.h"

namespace Wisp {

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
  Channel* GetChannel() { return m_Client.GetChannel(); }

 private:
  Lock m_Lock;
  bool mb_Opened = false;
  bool mb_Delay = true;
  i32 mi32_Port = -1;
  std::string m_Host;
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
  Server& GetServer() { return m_Server; }

 protected:
  virtual u32 FacilityCode() const = 0;
  Lock m_Lock;
  bool mb_Opened = false;
  bool mb_Listening = false;
  Server m_Server;
};

class SocketServerTransport : public ServerTransportOf<SocketServer> {
 public:
  ~SocketServerTransport() override { Close(); }
  Result Listen(const char* unused, u32 port, const ChannelCallbacks* callbacks) override;
  void StopListening() override;
  // The port asked for in Listen (0 when the system chose one).
  Result GetPort(i32* port);
  u16 BoundPort() { return m_Server.Port(); }

 protected:
  u32 FacilityCode() const override { return Facility::kSocketServer; }

 private:
  u32 mu32_Port = 0;
};

class PipeServerTransport : public ServerTransportOf<PipeServer> {
 public:
  ~PipeServerTransport() override { Close(); }
  Result Listen(const char* name, u32 count, const ChannelCallbacks* callbacks) override;
  void StopListening() override;
  // -1 and success when listening.
  Result GetPort(i32* port);

 protected:
  u32 FacilityCode() const override { return Facility::kPipeServer; }
};

}  // namespace Wisp
