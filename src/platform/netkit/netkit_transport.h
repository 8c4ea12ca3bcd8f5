// Transports under the networking kit: a connection-oriented link with one
// reliable ordered channel (0) and one unreliable sequenced channel (1),
// plus unconnected datagrams for discovery.
//
// Two implementations: ENet over UDP (NewEnetTransport) and an in-memory
// network (MemoryNetwork) with latency, jitter and loss, whose clock is
// either advanced by hand (deterministic tests) or the real one.
//
// Threads: every call but Wait and Wake is made under the owner's lock (the
// kit lock); Wait and Wake may be called from any thread at any time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/types.h"

namespace netkit {

using PeerId = u32;
inline constexpr PeerId kNoPeer = 0;

inline constexpr u8 kChannelReliable = 0;
inline constexpr u8 kChannelUnreliable = 1;

// An IPv4 address and port, both in host order.
struct Address {
  u32 host = 0;
  u16 port = 0;
  bool operator==(const Address& other) const { return host == other.host && port == other.port; }
};

inline constexpr u32 kLoopbackHost = 0x7F000001u;

// "a.b.c.d" or "a.b.c.d:port" (defaultPort when none is given); false on any
// other text, on a port above 65535 or on a part above 255.
bool b_ParseAddress(const std::string& text, u16 defaultPort, Address* out);
std::string FormatAddress(const Address& address);

struct TransportEvent {
  enum class Kind { None, Connected, Disconnected, Received, Datagram };
  Kind kind = Kind::None;
  PeerId peer = kNoPeer;
  u8 channel = 0;
  Address from;  // the peer's or the datagram's address
  std::vector<u8> data;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Binds the endpoint (port 0: the system chooses); *bound receives the
  // address in use.
  virtual bool b_Open(const Address& bind, Address* bound) = 0;
  // Drops every peer at once and unbinds.
  virtual void Close() = 0;
  virtual bool b_IsOpen() const = 0;
  // Starts a connection; a Connected (or Disconnected) event follows.
  virtual PeerId Connect(const Address& to) = 0;
  virtual bool b_Send(PeerId peer, u8 channel, const u8* data, std::size_t size) = 0;
  virtual bool b_SendDatagram(const Address& to, const u8* data, std::size_t size) = 0;
  // Ends the connection after what is queued for it has been delivered; the
  // local side gets no event, the peer a Disconnected one.
  virtual void Disconnect(PeerId peer) = 0;
  // The next event, without waiting; false when there is none.
  virtual bool b_Poll(TransportEvent* event) = 0;
  // Reliable packets sent to the peer and not yet acknowledged.
  virtual u32 u32_Pending(PeerId peer) const = 0;
  // Milliseconds of the transport's clock.
  virtual i64 i64_NowMs() const = 0;
  // Waits until something arrives, Wake is called or ms pass.
  virtual void Wait(u32 ms) = 0;
  virtual void Wake() = 0;
  // Sends what the calls above queued.
  virtual void Flush() {}
  // Allows datagrams to broadcast addresses.
  virtual bool b_EnableBroadcast() = 0;
  // Hand-pumped transports call the pump when their clock moves (see
  // MemoryNetwork::Step); others ignore it.
  virtual void SetPump(std::function<void()> pump) { (void)pump; }
};

// ENet over UDP, with zlib compression of its packets when compress is set.
// A peer that acknowledges nothing for keepAliveMs (once ENet's resends of a
// packet have run out), or for timeoutMs whatever the resends, is lost.
std::unique_ptr<Transport> NewEnetTransport(bool compress, u32 keepAliveMs, u32 timeoutMs);

// An in-memory network of endpoints. Data packets and datagrams take the
// link's latency plus or minus a random jitter (so they may arrive out of
// order) and are lost at the drop ratio; acknowledgements too. The reliable
// channel resends what is not acknowledged and delivers in order. Connection
// set-up and tear-down packets are never lost.
class MemoryNetwork {
 public:
  enum class ClockKind { Manual, Real };
  explicit MemoryNetwork(ClockKind clock = ClockKind::Manual, u32 seed = 1);
  ~MemoryNetwork();
  MemoryNetwork(const MemoryNetwork&) = delete;
  MemoryNetwork& operator=(const MemoryNetwork&) = delete;

  void SetLink(u32 latencyMs, u32 jitterMs, f32 dropRatio);
  i64 i64_NowMs() const;
  // Manual clock: moves it on by ms, one millisecond at a time, running every
  // transport's pump after each (a pump running a pump does not recurse).
  void Step(u32 ms);
  std::unique_ptr<Transport> NewTransport();

  struct State;

 private:
  std::shared_ptr<State> m_State;
};

}  // namespace netkit
