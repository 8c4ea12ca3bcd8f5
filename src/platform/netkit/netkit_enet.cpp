// The ENet transport: channel 0 reliable and ordered, channel 1 unreliable
// sequenced; zlib through ENet's compressor hook; discovery datagrams share
// the host's UDP socket (ENet's intercept hook takes those that start with
// the datagram magic before ENet reads them).

#include <arpa/inet.h>
#include <enet/enet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "platform/netkit/netkit_transport.h"
#include "platform/netkit/netkit_wire.h"

namespace netkit {

namespace {

constexpr std::size_t kEnetPeers = 64;

// A failed start is remembered too: later calls return false without trying again.
bool b_EnetReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = enet_initialize() == 0; });
  return ready;
}

// ENet keeps the host in network byte order but the port in the machine's own, so only the host is
// swapped.
ENetAddress ToEnet(const Address& a) {
  ENetAddress out;
  out.host = htonl(a.host);
  out.port = a.port;
  return out;
}
Address FromEnet(const ENetAddress& a) { return Address{ntohl(a.host), a.port}; }

// Maps peer ids to ENet peers; peer->data carries the id back, and null there means the peer has
// none. m_WaitMutex lets Wait run beside Close and b_Open on another thread. The remaining methods
// use the host and the maps without a lock, so they belong on one thread, apart from Wake, which
// touches only the eventfd.
class EnetTransport final : public Transport {
 public:
  // The keep-alive is capped at the timeout because Adopt hands the two to ENet as the lower and
  // upper limit of one range. Window bits of -15 select raw deflate, without zlib header or
  // checksum, and must match in both streams.
  EnetTransport(bool compress, u32 keepAliveMs, u32 timeoutMs)
      : mb_Compress(compress), m_KeepAliveMs(keepAliveMs < timeoutMs ? keepAliveMs : timeoutMs), m_TimeoutMs(timeoutMs) {
    m_WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    deflateInit2(&m_Deflate, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    inflateInit2(&m_Inflate, -15);
  }
  // Close comes first: its disconnects can still send packets through Compress, which needs
  // m_Deflate, and it calls Wake, which needs m_WakeFd.
  ~EnetTransport() override {
    Close();
    deflateEnd(&m_Deflate);
    inflateEnd(&m_Inflate);
    if (m_WakeFd >= 0) close(m_WakeFd);
  }

  bool b_Open(const Address& bind, Address* bound) override {
    if (mp_Host || !b_EnetReady()) return false;
    const ENetAddress address = ToEnet(bind);
    ENetHost* host = enet_host_create(&address, kEnetPeers, 2, 0, 0);
    if (!host) return false;
    ENetCompressor compressor{};
    // Intercept receives only the host, so it too finds this object through the compressor
    // context. The destroy hook stays null, which leaves the context alone when ENet destroys the
    // host.
    compressor.context = this;
    compressor.compress = &EnetTransport::Compress;
    compressor.decompress = &EnetTransport::Decompress;
    enet_host_compress(host, &compressor);
    host->intercept = &EnetTransport::Intercept;
    ENetAddress actual;
    // Asks the socket for its address because a bind to port 0 lets the system choose the port.
    if (enet_socket_get_address(host->socket, &actual) != 0) {
      enet_host_destroy(host);
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(m_WaitMutex);
      mp_Host = host;
    }
    if (bound) *bound = FromEnet(actual);
    return true;
  }
  void Close() override {
    if (!mp_Host) return;
    // Wait holds m_WaitMutex during its poll, so without this wake the lock below could block for
    // the rest of the wait.
    Wake();
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    for (std::size_t i = 0; i < mp_Host->peerCount; ++i) {
      ENetPeer* peer = &mp_Host->peers[i];
      if (peer->state != ENET_PEER_STATE_DISCONNECTED && peer->state != ENET_PEER_STATE_ZOMBIE)
        enet_peer_disconnect_now(peer, 0);
    }
    enet_host_destroy(mp_Host);
    mp_Host = nullptr;
    m_Peers.clear();
    m_Closing.clear();
    m_Datagrams.clear();
  }
  bool b_IsOpen() const override { return mp_Host != nullptr; }
  // Returns the id before the handshake is done; b_Poll later reports Connected with the same id.
  PeerId Connect(const Address& to) override {
    if (!mp_Host) return kNoPeer;
    const ENetAddress address = ToEnet(to);
    ENetPeer* peer = enet_host_connect(mp_Host, &address, 2, 0);
    if (!peer) return kNoPeer;
    return Adopt(peer);
  }
  bool b_Send(PeerId id, u8 channel, const u8* data, std::size_t size) override {
    ENetPeer* peer = Find(id);
    if (!peer || channel > 1) return false;
    ENetPacket* packet = enet_packet_create(data, size, channel == kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet) return false;
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // destroy.
    if (enet_peer_send(peer, channel, packet) != 0) {
      enet_packet_destroy(packet);
      return false;
    }
    return true;
  }
  bool b_SendDatagram(const Address& to, const u8* data, std::size_t size) override {
    if (!mp_Host) return false;
    const ENetAddress address = ToEnet(to);
    ENetBuffer buffer;
    buffer.data = const_cast<u8*>(data);
    buffer.dataLength = size;
    return enet_socket_send(mp_Host->socket, &address, &buffer, 1) >= 0;
  }
  // The id stops working for b_Send at once, while ENet first delivers what is already queued.
  // Clearing peer->data makes b_Poll drop later packets from this peer and end the connection
  // without a Disconnected event. Until then m_Closing keeps u32_Pending at 1.
  void Disconnect(PeerId id) override {
    ENetPeer* peer = Find(id);
    if (!peer) return;
    m_Peers.erase(id);
    m_Closing[id] = peer;
    peer->data = nullptr;
    enet_peer_disconnect_later(peer, 0);
  }
  bool b_Poll(TransportEvent* event) override {
    if (!mp_Host) return false;
    for (;;) {
      if (!m_Datagrams.empty()) {
        *event = std::move(m_Datagrams.front());
        m_Datagrams.pop_front();
        return true;
      }
      ENetEvent ev;
      const int got = enet_host_service(mp_Host, &ev, 0);
      // Intercept may have queued datagrams during the service call although ENet itself has no
      // event, so go round again to hand them out.
      if (!m_Datagrams.empty() && got <= 0) continue;
      if (got <= 0) return false;
      PeerId id = static_cast<PeerId>(reinterpret_cast<std::uintptr_t>(ev.peer->data));
      switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
          // A peer that connected to us has no id yet; one from Connect got its id there.
          if (id == kNoPeer) id = Adopt(ev.peer);
          *event = TransportEvent{TransportEvent::Kind::Connected, id, 0, FromEnet(ev.peer->address), {}};
          return true;
        case ENET_EVENT_TYPE_DISCONNECT:
          for (auto it = m_Closing.begin(); it != m_Closing.end(); ++it) {
            if (it->second == ev.peer) {
              m_Closing.erase(it);
              break;
            }
          }
          if (id == kNoPeer) continue;
          m_Peers.erase(id);
          // ENet reuses peer slots, and a stale id here would keep the next connection in this
          // slot from being adopted.
          ev.peer->data = nullptr;
          *event = TransportEvent{TransportEvent::Kind::Disconnected, id, 0, FromEnet(ev.peer->address), {}};
          return true;
        case ENET_EVENT_TYPE_RECEIVE: {
          if (id == kNoPeer) {
            enet_packet_destroy(ev.packet);
            continue;
          }
          *event = TransportEvent{TransportEvent::Kind::Received, id, ev.channelID, FromEnet(ev.peer->address),
                                  std::vector<u8>(ev.packet->data, ev.packet->data + ev.packet->dataLength)};
          enet_packet_destroy(ev.packet);
          return true;
        }
        case ENET_EVENT_TYPE_NONE:
          return false;
      }
    }
  }
  // Counts ENet commands, not packets: a packet split into fragments counts once for each fragment
  // still listed.
  u32 u32_Pending(PeerId id) const override {
    const auto closing = m_Closing.find(id);
    if (closing != m_Closing.end()) return 1;
    const auto it = m_Peers.find(id);
    if (it == m_Peers.end()) return 0;
    ENetPeer* peer = it->second;
    return static_cast<u32>(enet_list_size(&peer->sentReliableCommands) + enet_list_size(&peer->outgoingCommands));
  }
  i64 i64_NowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Wait(u32 ms) override {
    std::lock_guard<std::mutex> lock(m_WaitMutex);
    pollfd fds[2];
    nfds_t count = 0;
    fds[count++] = pollfd{m_WakeFd, POLLIN, 0};
    if (mp_Host) fds[count++] = pollfd{mp_Host->socket, POLLIN, 0};
    poll(fds, count, static_cast<int>(ms));
    u64 drained;
    // A read resets the eventfd counter, so several wakes end one wait; the next read finds
    // nothing and ends the loop. Left undrained, the descriptor would make each later poll return
    // at once.
    while (read(m_WakeFd, &drained, sizeof drained) > 0) {
    }
  }
  // Takes no lock, since Wait holds it while sleeping. A wake sent before Wait starts is kept in
  // the counter and ends that wait at once.
  void Wake() override {
    const u64 one = 1;
    (void)!write(m_WakeFd, &one, sizeof one);
  }
  bool b_EnableBroadcast() override {
    return mp_Host && enet_socket_set_option(mp_Host->socket, ENET_SOCKOPT_BROADCAST, 1) == 0;
  }
  void Flush() override {
    if (mp_Host) enet_host_flush(mp_Host);
  }

 private:
  PeerId Adopt(ENetPeer* peer) {
    const PeerId id = m_NextPeer++;
    peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    enet_peer_timeout(peer, 0, m_KeepAliveMs, m_TimeoutMs);
    m_Peers[id] = peer;
    return id;
  }
  ENetPeer* Find(PeerId id) const {
    const auto it = m_Peers.find(id);
    return it == m_Peers.end() ? nullptr : it->second;
  }

  static int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
    auto* self = static_cast<EnetTransport*>(host->compressor.context);
    const u8* data = host->receivedData;
    const std::size_t size = host->receivedDataLength;
    if (!self || size < 4) return 0;
    const u32 magic = static_cast<u32>(data[0]) | (static_cast<u32>(data[1]) << 8) | (static_cast<u32>(data[2]) << 16) |
                      (static_cast<u32>(data[3]) << 24);
    if (magic != wire::kDatagramMagic) return 0;
    // With 256 waiting, further datagrams are dropped, yet 1 is still returned so that ENet does
    // not parse them as its own.
    if (self->m_Datagrams.size() < 256) {
      TransportEvent event;
      event.kind = TransportEvent::Kind::Datagram;
      event.from = FromEnet(host->receivedAddress);
      event.data.assign(data, data + size);
      self->m_Datagrams.push_back(std::move(event));
    }
    return 1;
  }
  // Returning 0 makes ENet send the packet uncompressed, as happens for packets under 64 bytes or
  // when deflate saves nothing. The stream is reset for each packet because packets can be lost or
  // reordered, so none may depend on an earlier one.
  static size_t ENET_CALLBACK Compress(void* context, const ENetBuffer* in, size_t inCount, size_t inLimit, enet_uint8* out,
                                       size_t outLimit) {
    auto* self = static_cast<EnetTransport*>(context);
    if (!self->mb_Compress || inLimit < 64) return 0;
    z_stream& z = self->m_Deflate;
    deflateReset(&z);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(outLimit);
    int status = Z_OK;
    for (size_t i = 0; i < inCount; ++i) {
      z.next_in = static_cast<Bytef*>(in[i].data);
      z.avail_in = static_cast<uInt>(in[i].dataLength);
      status = deflate(&z, i + 1 == inCount ? Z_FINISH : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR || (status != Z_STREAM_END && z.avail_out == 0)) return 0;
    }
    if (status != Z_STREAM_END || z.total_out >= inLimit) return 0;
    return z.total_out;
  }
  static size_t ENET_CALLBACK Decompress(void* context, const enet_uint8* in, size_t inLimit, enet_uint8* out,
                                         size_t outLimit) {
    auto* self = static_cast<EnetTransport*>(context);
    z_stream& z = self->m_Inflate;
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(inLimit);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(outLimit);
    // Anything but a complete stream that fits outLimit gives 0, and ENet then discards the
    // packet. mb_Compress is not consulted, so a station that sends uncompressed can still read
    // compressed packets.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) return 0;
    return z.total_out;
  }

  bool mb_Compress;
  u32 m_KeepAliveMs;
  u32 m_TimeoutMs;
  int m_WakeFd = -1;
  z_stream m_Deflate{};
  z_stream m_Inflate{};
  std::mutex m_WaitMutex;
  ENetHost* mp_Host = nullptr;
  std::map<PeerId, ENetPeer*> m_Peers;
  std::map<PeerId, ENetPeer*> m_Closing;
  std::deque<TransportEvent> m_Datagrams;
  PeerId m_NextPeer = 1;
};

}  // namespace

// Null when ENet could not be initialised. The new transport has no socket until b_Open.
std::unique_ptr<Transport> NewEnetTransport(bool compress, u32 keepAliveMs, u32 timeoutMs) {
  if (!b_EnetReady()) return nullptr;
  return std::make_unique<EnetTransport>(compress, keepAliveMs, timeoutMs);
}

}  // namespace netkit
