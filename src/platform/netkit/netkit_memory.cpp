// The in-memory network: endpoints exchange packets through one shared
// state, with latency, jitter and loss on data, acknowledgements and
// datagrams; the reliable channel resends and reorders.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/netkit/netkit_transport.h"

namespace netkit {

namespace kitmemory {

// A connection opens with Syn and SynAck and ends with Fin. Data carries the payload of both
// channels, and Ack answers the reliable one alone. Datagram needs no connection.
enum class PacketKind : u8 { Syn, SynAck, Fin, Data, Ack, Datagram };

struct MemPacket {
  Address from;
  Address to;
  PacketKind kind = PacketKind::Data;
  u8 channel = 0;
  u32 seq = 0;
  std::vector<u8> data;
  // The connection the packet belongs to (its connector's number): a new
  // connection between the same two addresses is told from an old one
  // still closing.
  u32 token = 0;
};

// A reliable packet kept by its sender until an Ack covers it. sentAt is the time of the latest
// attempt, not the first, so each resend starts a new waiting period.
struct Unacked {
  std::vector<u8> data;
  i64 sentAt = 0;
};

// One side's view of a connection. The two ends number their peers independently and share only
// the token. sendSeq counts per channel, because an unreliable packet drawing from the reliable
// counter would leave a gap the receiver waits on forever. expected is the next reliable number to
// hand out, and held keeps those that came early.
struct MemConn {
  PeerId id = kNoPeer;
  Address remote;
  u32 token = 0;
  bool up = false;
  bool closing = false;
  u32 sendSeq[2] = {0, 0};
  std::map<u32, Unacked> unacked;
  u32 expected = 0;
  std::map<u32, std::vector<u8>> held;
  bool seenUnreliable = false;
  u32 lastUnreliable = 0;
};

// Out-of-order packets a connection keeps before it refuses more.
constexpr std::size_t kMaxHeld = 8192;

u64 AddressKey(const Address& a) { return (static_cast<u64>(a.host) << 16) | a.port; }

}  // namespace kitmemory

using namespace kitmemory;

class MemoryTransport;

struct MemEndpoint {
  Address address;
  // Sorted by due time, then by a running number, so packets due in the same millisecond come out
  // in the order they were sent.
  std::multimap<std::pair<i64, u64>, MemPacket> inbox;
  std::deque<TransportEvent> events;
  std::map<PeerId, MemConn> conns;
  PeerId nextPeer = 1;
  bool woken = false;
};

// Shared by the network and its transports through shared_ptr, so it outlives whichever of them
// goes first. The one mutex guards the endpoints, their inboxes and the settings. It is not
// recursive: helpers such as NowLocked and Deliver expect it held and must not lock it again.
struct MemoryNetwork::State {
  std::mutex mutex;
  std::condition_variable changed;
  ClockKind clock = ClockKind::Manual;
  i64 manualNow = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  u32 latency = 0;
  u32 jitter = 0;
  f32 drop = 0.0f;
  u64 random = 1;
  u64 order = 0;
  u16 nextPort = 40000;
  u32 nextToken = 1;
  std::map<u64, MemEndpoint*> endpoints;
  std::vector<MemoryTransport*> transports;
  bool stepping = false;

  i64 NowLocked() const {
    if (clock == ClockKind::Manual) return manualNow;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  }
  // An xorshift generator: the same seed and the same sequence of calls give the same numbers. A
  // state of zero would stay zero forever.
  u32 NextRandom() {
    random ^= random << 13;
    random ^= random >> 7;
    random ^= random << 17;
    return static_cast<u32>(random >> 32);
  }
  // Queues a packet for its destination; lossy packets may be dropped and
  // take a jittered delay.
  void Deliver(MemPacket packet, bool lossy) {
    i64 at = NowLocked() + latency;
    if (lossy) {
      // The draw lies in 0 to 999999, so a drop of 0.25 loses the packets that draw below 250000.
      // With drop at zero no number is drawn, which leaves the random sequence to the jitter
      // alone.
      if (drop > 0.0f && static_cast<f32>(NextRandom() % 1000000u) < drop * 1000000.0f) return;
      if (jitter > 0) {
        // With jitter 10 the remainder is 0 to 20 and the offset -10 to 10, so a latency of 50
        // becomes 40 to 60 ms. Packets can therefore overtake each other. The clamp below keeps a
        // jitter larger than the latency from putting a packet in the past.
        const i64 offset = static_cast<i64>(NextRandom() % (2 * jitter + 1)) - static_cast<i64>(jitter);
        at = std::max(NowLocked(), at + offset);
      }
    }
    const auto it = endpoints.find(AddressKey(packet.to));
    // No endpoint at that address: the packet vanishes and the sender is not told.
    if (it == endpoints.end()) return;
    it->second->inbox.emplace(std::make_pair(at, order++), std::move(packet));
    changed.notify_all();
  }
};

class MemoryTransport final : public Transport {
 public:
  explicit MemoryTransport(std::shared_ptr<MemoryNetwork::State> state) : m_State(std::move(state)) {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->transports.push_back(this);
  }
  ~MemoryTransport() override {
    // Close takes the mutex itself, so it has to finish before the lock below is taken.
    Close();
    std::lock_guard<std::mutex> lock(m_State->mutex);
    auto& list = m_State->transports;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }

  bool b_Open(const Address& bind, Address* bound) override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    if (m_Endpoint) return false;
    Address address = bind;
    if (address.port == 0) {
      do {
        address.port = m_State->nextPort++;
        // After 65535 the u16 counter wraps to 0 and is put back to 40000, which keeps automatic
        // ports in 40000 to 65535.
        if (m_State->nextPort < 40000) m_State->nextPort = 40000;
      } while (m_State->endpoints.count(AddressKey(address)) != 0);
    } else if (m_State->endpoints.count(AddressKey(address)) != 0) {
      return false;  // in use
    }
    m_Endpoint = std::make_unique<MemEndpoint>();
    m_Endpoint->address = address;
    m_State->endpoints[AddressKey(address)] = m_Endpoint.get();
    if (bound) *bound = address;
    return true;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    if (!m_Endpoint) return;
    // Fin goes out at once, without waiting for unacknowledged data as Disconnect does. Data
    // reaching the other side after the Fin no longer matches a connection and is ignored.
    for (auto& [id, conn] : m_Endpoint->conns) SendControl(conn.remote, PacketKind::Fin, conn.token);
    // The shared map holds a plain pointer to the endpoint, so the entry must go before the
    // endpoint is destroyed.
    m_State->endpoints.erase(AddressKey(m_Endpoint->address));
    m_Endpoint.reset();
  }
  bool b_IsOpen() const override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_Endpoint != nullptr;
  }
  // Returns at once with the new peer's number. The connection can carry data only after the
  // SynAck has been polled, which shows as a Connected event. If nobody is bound at the address,
  // that event never comes.
  PeerId Connect(const Address& to) override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    if (!m_Endpoint) return kNoPeer;
    MemConn conn;
    conn.id = m_Endpoint->nextPeer++;
    conn.remote = to;
    conn.token = m_State->nextToken++;
    m_Endpoint->conns[conn.id] = conn;
    SendControl(to, PacketKind::Syn, conn.token);
    return conn.id;
  }
  bool b_Send(PeerId peer, u8 channel, const u8* data, std::size_t size) override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    MemConn* conn = FindConn(peer);
    if (!conn || !conn->up || conn->closing || channel > 1) return false;
    MemPacket packet{m_Endpoint->address, conn->remote, PacketKind::Data, channel, conn->sendSeq[channel]++,
                     std::vector<u8>(data, data + size), conn->token};
    // The copy for resending must be made before the packet is moved into Deliver.
    if (channel == kChannelReliable) conn->unacked[packet.seq] = Unacked{packet.data, m_State->NowLocked()};
    m_State->Deliver(std::move(packet), true);
    return true;
  }
  bool b_SendDatagram(const Address& to, const u8* data, std::size_t size) override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    if (!m_Endpoint) return false;
    m_State->Deliver(MemPacket{m_Endpoint->address, to, PacketKind::Datagram, 0, 0, std::vector<u8>(data, data + size)},
                     true);
    return true;
  }
  void Disconnect(PeerId peer) override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    // Only marks the connection. Service sends the Fin once all reliable data is acknowledged, and
    // the side that asked gets no Disconnected event.
    if (MemConn* conn = FindConn(peer)) conn->closing = true;
  }
  bool b_Poll(TransportEvent* event) override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    if (!m_Endpoint) return false;
    // Packets are taken in, acknowledged and resent only here, so an endpoint that is not polled
    // makes no progress, and its peers keep resending to it.
    Service();
    if (m_Endpoint->events.empty()) return false;
    *event = std::move(m_Endpoint->events.front());
    m_Endpoint->events.pop_front();
    return true;
  }
  u32 u32_Pending(PeerId peer) const override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    if (!m_Endpoint) return 0;
    const auto it = m_Endpoint->conns.find(peer);
    return it == m_Endpoint->conns.end() ? 0 : static_cast<u32>(it->second.unacked.size());
  }
  i64 i64_NowMs() const override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->NowLocked();
  }
  void Wait(u32 ms) override {
    if (m_State->clock == MemoryNetwork::ClockKind::Manual) {
      // On the manual clock waiting means moving time forward. StepNetwork locks the mutex itself,
      // so it must not be held here.
      StepNetwork(m_State, ms);
      return;
    }
    std::unique_lock<std::mutex> lock(m_State->mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (m_Woken || (m_Endpoint && !m_Endpoint->events.empty())) break;
      if (m_Endpoint && !m_Endpoint->inbox.empty() && m_Endpoint->inbox.begin()->first.first <= m_State->NowLocked())
        break;
      // A packet coming due sends no notification, since it was announced when it was queued.
      // Sleeping at most 1 ms at a time lets the loop notice it.
      m_State->changed.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
    }
    // Cleared only on the way out, so a Wake that came before the Wait still ends it at once.
    m_Woken = false;
  }
  void Wake() override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_Woken = true;
    m_State->changed.notify_all();
  }
  bool b_EnableBroadcast() override { return false; }
  void SetPump(std::function<void()> pump) override {
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_Pump = std::move(pump);
  }

  // Advances the clock one millisecond at a time and runs every transport's pump after each, so
  // that packets can be handled in the millisecond they fall due.
  static void StepNetwork(const std::shared_ptr<MemoryNetwork::State>& state, u32 ms) {
    for (u32 i = 0; i < ms; ++i) {
      std::vector<std::function<void()>> pumps;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->manualNow;
        // A pump may call Wait and so come back here. Time then still moves on, but the pumps are
        // not started again from within themselves.
        if (state->stepping) continue;
        state->stepping = true;
        for (MemoryTransport* t : state->transports)
          if (t->m_Pump) pumps.push_back(t->m_Pump);
      }
      // Run from copies with the mutex released, because pumps may call transport methods that
      // lock it.
      for (auto& pump : pumps) pump();
      std::lock_guard<std::mutex> lock(state->mutex);
      state->stepping = false;
    }
  }

 private:
  MemConn* FindConn(PeerId peer) {
    if (!m_Endpoint) return nullptr;
    const auto it = m_Endpoint->conns.find(peer);
    return it == m_Endpoint->conns.end() ? nullptr : &it->second;
  }
  // The address alone is not enough: a late packet of an old connection must not reach a newer one
  // between the same two ends.
  MemConn* FindConnByAddress(const Address& remote, u32 token) {
    for (auto& [id, conn] : m_Endpoint->conns)
      if (conn.remote == remote && conn.token == token) return &conn;
    return nullptr;
  }
  void SendControl(const Address& to, PacketKind kind, u32 token, u32 seq = 0) {
    // Of the control packets only Ack may be lost or jittered, as a later Ack makes up for it.
    // Syn, SynAck and Fin are never resent, so they must not be dropped.
    m_State->Deliver(MemPacket{m_Endpoint->address, to, kind, 0, seq, {}, token}, kind == PacketKind::Ack);
  }
  void Push(TransportEvent::Kind kind, const MemConn& conn, u8 channel, std::vector<u8> data) {
    TransportEvent event;
    event.kind = kind;
    event.peer = conn.id;
    event.channel = channel;
    event.from = conn.remote;
    event.data = std::move(data);
    m_Endpoint->events.push_back(std::move(event));
  }

  // Takes in every packet due now, resends what waits too long for its
  // acknowledgement and ends closing connections whose data arrived.
  void Service() {
    const i64 now = m_State->NowLocked();
    auto& inbox = m_Endpoint->inbox;
    while (!inbox.empty() && inbox.begin()->first.first <= now) {
      MemPacket packet = std::move(inbox.begin()->second);
      inbox.erase(inbox.begin());
      Receive(std::move(packet));
    }
    // A round trip at worst jitter plus 20 ms of slack: latency 50 and jitter 10 give 140 ms.
    const i64 resend = 2 * (static_cast<i64>(m_State->latency) + m_State->jitter) + 20;
    for (auto it = m_Endpoint->conns.begin(); it != m_Endpoint->conns.end();) {
      MemConn& conn = it->second;
      for (auto& [seq, pending] : conn.unacked) {
        if (now - pending.sentAt < resend) continue;
        pending.sentAt = now;
        m_State->Deliver(MemPacket{m_Endpoint->address, conn.remote, PacketKind::Data, 0, seq, pending.data, conn.token},
                         true);
      }
      // Data sent before Disconnect is still resent until acknowledged, and only then does the Fin
      // follow. The other side would drop data arriving after it.
      if (conn.closing && conn.unacked.empty()) {
        SendControl(conn.remote, PacketKind::Fin, conn.token);
        it = m_Endpoint->conns.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Receive(MemPacket packet) {
    if (packet.kind == PacketKind::Datagram) {
      TransportEvent event;
      event.kind = TransportEvent::Kind::Datagram;
      event.from = packet.from;
      event.data = std::move(packet.data);
      m_Endpoint->events.push_back(std::move(event));
      return;
    }
    MemConn* conn = FindConnByAddress(packet.from, packet.token);
    switch (packet.kind) {
      case PacketKind::Syn: {
        if (conn) return;
        MemConn fresh;
        fresh.id = m_Endpoint->nextPeer++;
        fresh.remote = packet.from;
        fresh.token = packet.token;
        fresh.up = true;
        // Points conn at the copy inside the map, whose elements stay in place when others are
        // added or removed.
        conn = &(m_Endpoint->conns[fresh.id] = fresh);
        SendControl(packet.from, PacketKind::SynAck, packet.token);
        Push(TransportEvent::Kind::Connected, *conn, 0, {});
        return;
      }
      case PacketKind::SynAck:
        if (conn && !conn->up) {
          conn->up = true;
          Push(TransportEvent::Kind::Connected, *conn, 0, {});
        }
        return;
      case PacketKind::Fin:
        if (conn) {
          if (!conn->closing) Push(TransportEvent::Kind::Disconnected, *conn, 0, {});
          m_Endpoint->conns.erase(conn->id);
        }
        return;
      case PacketKind::Ack:
        // An Ack names the next number the receiver expects, so Ack 4 clears everything up to 3.
        // An older Ack arriving late finds nothing left to clear.
        if (conn) conn->unacked.erase(conn->unacked.begin(), conn->unacked.lower_bound(packet.seq));
        return;
      case PacketKind::Data:
        // The accepting side may send before our SynAck is in, and jitter can bring that data
        // first. It gets no Ack here, so reliable data is sent again later.
        if (!conn || !conn->up) return;
        if (packet.channel == kChannelUnreliable) {
          // Only newer packets pass: 5 arriving after 7 is discarded. The seen flag is needed
          // because the first number is 0, which would otherwise count as already seen.
          if (conn->seenUnreliable && packet.seq <= conn->lastUnreliable) return;
          conn->seenUnreliable = true;
          conn->lastUnreliable = packet.seq;
          if (!conn->closing) Push(TransportEvent::Kind::Received, *conn, 1, std::move(packet.data));
          return;
        }
        if (packet.seq == conn->expected) {
          ++conn->expected;
          if (!conn->closing) Push(TransportEvent::Kind::Received, *conn, 0, std::move(packet.data));
          // Hands out the run that the new packet completes. With 4 expected and 5 and 6 held, the
          // arrival of 4 delivers all three and leaves 7 expected.
          for (auto it = conn->held.find(conn->expected); it != conn->held.end(); it = conn->held.find(conn->expected)) {
            if (!conn->closing) Push(TransportEvent::Kind::Received, *conn, 0, std::move(it->second));
            conn->held.erase(it);
            ++conn->expected;
          }
        } else if (packet.seq > conn->expected && conn->held.size() < kMaxHeld) {
          conn->held.emplace(packet.seq, std::move(packet.data));
        }
        // Sent for duplicates and refused packets too. A duplicate often means the earlier Ack was
        // lost, and without a new one the sender would resend forever.
        SendControl(packet.from, PacketKind::Ack, conn->token, conn->expected);
        return;
      case PacketKind::Datagram:
        return;
    }
  }

  std::shared_ptr<MemoryNetwork::State> m_State;
  std::unique_ptr<MemEndpoint> m_Endpoint;
  std::function<void()> m_Pump;
  bool m_Woken = false;
};

MemoryNetwork::MemoryNetwork(ClockKind clock, u32 seed) : m_State(std::make_shared<State>()) {
  m_State->clock = clock;
  m_State->random = 0x9E3779B97F4A7C15ull ^ seed;
  if (m_State->random == 0) m_State->random = 1;
}

MemoryNetwork::~MemoryNetwork() = default;

// Applies to packets sent from now on, while those already queued keep their due time. The resend
// interval follows the new values at the next poll.
void MemoryNetwork::SetLink(u32 latencyMs, u32 jitterMs, f32 dropRatio) {
  std::lock_guard<std::mutex> lock(m_State->mutex);
  m_State->latency = latencyMs;
  m_State->jitter = jitterMs;
  m_State->drop = std::clamp(dropRatio, 0.0f, 1.0f);
}

i64 MemoryNetwork::i64_NowMs() const {
  std::lock_guard<std::mutex> lock(m_State->mutex);
  return m_State->NowLocked();
}

void MemoryNetwork::Step(u32 ms) { MemoryTransport::StepNetwork(m_State, ms); }

std::unique_ptr<Transport> MemoryNetwork::NewTransport() { return std::make_unique<MemoryTransport>(m_State); }

bool b_ParseAddress(const std::string& text, u16 defaultPort, Address* out) {
  u32 parts[4] = {};
  std::size_t i = 0;
  for (u32 p = 0; p < 4; ++p) {
    if (p > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    const std::size_t begin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - begin < 3) parts[p] = parts[p] * 10 + static_cast<u32>(text[i++] - '0');
    if (i == begin || parts[p] > 255) return false;
  }
  u32 port = defaultPort;
  if (i < text.size()) {
    if (text[i] != ':' || i + 1 == text.size()) return false;
    port = 0;
    for (++i; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      port = port * 10 + static_cast<u32>(text[i] - '0');
      // Checked after every digit, so a long run of digits cannot overflow the u32.
      if (port > 65535) return false;
    }
  }
  out->host = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
  out->port = static_cast<u16>(port);
  return true;
}

std::string FormatAddress(const Address& a) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a.host >> 24, (a.host >> 16) & 255, (a.host >> 8) & 255,
                a.host & 255, static_cast<u32>(a.port));
  return text;
}

}  // namespace netkit
