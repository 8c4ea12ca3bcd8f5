// An in-memory transport for the message channels: a channel whose peer's
// bytes are handed over whole, and a server that accepts such channels.
//
// Nothing waits and nothing depends on timing or on how a network cuts the
// stream: the same bytes give the same run every time. Tests and the fuzz
// targets use it to play a peer exactly (a saved input replays its run).
// The server answers with the socket server's result codes: it stands in
// for one.
#pragma once

#include <cstddef>
#include <vector>

#include "wisp/net/channel.h"
#include "wisp/net/transport.h"

namespace Wisp {

class MemoryChannel : public Channel {
 public:
  explicit MemoryChannel(const ChannelCallbacks& callbacks) : Channel(callbacks) {}
  ~MemoryChannel() override;

  // Bytes the peer sent; they wait to be read by Receive.
  void Feed(const u8* data, std::size_t size);
  // The peer shut its sending side: once what was fed is read, the channel
  // reads the end of the stream and closes.
  void Shut() { mb_Shut = true; }
  // Everything the channel has sent.
  const std::vector<u8>& Sent() const { return m_Sent; }

  const char* Name() override { return "memory"; }
  u32 Clock() override;

 protected:
  i64 SendBytes(const u8* data, u32 size) override;
  i64 ReadBytes(u8* data, u32 size) override;
  u32 LatencyMs(u32 half) override { return half; }
  void CloseTransport() override { mb_TransportClosed = true; }

 private:
  std::vector<u8> m_Incoming;
  std::size_t mu_Read = 0;
  bool mb_Shut = false;
  bool mb_TransportClosed = false;
  std::vector<u8> m_Sent;
};

// Accepts memory channels: each Connect makes one, adopted at the next poll
// as a socket server adopts a connection that waits.
class MemoryServer : public ChannelServer {
 public:
  ~MemoryServer() override;
  Result Start();
  void Stop();
  // A new channel for a peer (null when not started or out of memory). The
  // server owns it: it stays valid until the poll that finds it closed.
  MemoryChannel* Connect();

 protected:
  void AcceptPending() override;
  Result Done() const override { return kSocketServerDone; }
  Result NotStarted() const override { return kSocketServerNotListening; }
  bool IsStarted() const override { return mb_Started; }
  Result Bad() const override { return kBadArgument; }

 private:
  bool mb_Started = false;
  std::vector<MemoryChannel*> m_Waiting;
};

class MemoryServerTransport : public ServerTransportOf<MemoryServer> {
 public:
  ~MemoryServerTransport() override { Close(); }
  // Name and count are not used.
  Result Listen(const char* unused, u32 unusedCount, const ChannelCallbacks* callbacks) override;
  const char* AddressText() override { return "memory"; }
  const char* HostText() override { return "memory"; }
  // MemoryServer::Connect.
  MemoryChannel* Connect() { return m_Server.Connect(); }

 protected:
  u32 FacilityCode() const override { return Facility::kSocketServer; }
};

}  // namespace Wisp
