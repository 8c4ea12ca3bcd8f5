// The facade: sessions, stations, the least object table, remote calls and
// the scheduler pass that the kit thread (or the caller, single-threaded)
// runs.

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "platform/netkit/netkit.h"
#include "platform/netkit/netkit_wire.h"
#include "platform/sys/crc32.h"

namespace netkit {

namespace kitfacade {

// Buffers of queued messages go through the facade's allocator.
template <typename T>
struct KitAlloc {
  using value_type = T;
  // Queue hands in the address of the facade's settings, so the settings must outlive the buffers
  // made through this pointer. A null pointer, as in a default-made allocator, falls back to the
  // global heap.
  const Allocator* hooks = nullptr;
  KitAlloc() = default;
  explicit KitAlloc(const Allocator* a) : hooks(a) {}
  template <typename U>
  KitAlloc(const KitAlloc<U>& other) : hooks(other.hooks) {}  // NOLINT: allocator conversion
  // Standard containers expect a failed allocation to be thrown. Passing a null from the hook on
  // would let the vector write through it.
  T* allocate(std::size_t n) {
    if (hooks && hooks->alloc) {
      void* block = hooks->alloc(n * sizeof(T), hooks->user);
      if (!block) throw std::bad_alloc();
      return static_cast<T*>(block);
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t) {
    if (hooks && hooks->release)
      hooks->release(block, hooks->user);
    else
      ::operator delete(block);
  }
  // Two allocators are equal when they share the same hooks, which tells a container that one may
  // release what the other allocated.
  template <typename U>
  bool operator==(const KitAlloc<U>& o) const { return hooks == o.hooks; }
  template <typename U>
  bool operator!=(const KitAlloc<U>& o) const { return hooks != o.hooks; }
};
using KitBytes = std::vector<u8, KitAlloc<u8>>;

// One encoded frame, waiting in a peer's queue until FlushQueues hands it to the transport on its
// channel.
struct Outgoing {
  u8 channel = 0;
  KitBytes bytes;
};

// On the host, a remote station has its own connection in peer. On a client just the host's record
// has one, so whatever is meant for another station travels through the host.
struct StationRec {
  Handle handle = 0;
  std::string name;
  u32 state = kStationParticipating;
  PeerId peer = kNoPeer;  // the connection that reaches it directly
  // Milliseconds, smoothed by TakeRoundTrip; -1 until a first sample arrives. Lag counts a station
  // without a sample as 0.
  i32 rtt = -1;
};

struct DatasetSlot {
  std::unique_ptr<Dataset> data;
  bool flag = false;  // changed, requested or dirty, as the filter reads it
};

// An object as this station knows it, either as its master or as a holder of a duplica. The
// datasets stand in the order of the class declaration, and that index is what update frames and
// the per-class tables use.
struct ObjectRec {
  Handle handle = 0;
  Handle master = 0;
  // False from CreateObject until b_Publish. Up to then the object raises no store operations,
  // goes into no frame and is left out of Select.
  bool published = false;
  std::vector<DatasetSlot> datasets;
  std::set<Handle> holders;  // host: stations other than the master holding a duplica
  bool migrating = false;    // master: a migration asked of the host is under way
};

// A connection, kept apart from the station it may become: the host makes this record when the
// transport connects, and Admit fills in the station later.
struct PeerRec {
  PeerId id = kNoPeer;
  Address address;
  Handle station = 0;  // 0 until admitted
  std::deque<Outgoing> queue;
  // The byte total of queue. It must change together with queue, since Queue compares it with the
  // limit that gets a slow peer dropped.
  std::size_t queued = 0;
  u32 badFrames = 0;
};

// A call to be served on this station. Receiving code appends it and Drain serves it later, after
// the operation callbacks that were queued before it.
struct PendingCall {
  Handle object = 0;
  u32 method = 0;
  Handle caller = 0;
  std::vector<u8> fields;
};

// A method's id is its position in the table plus 1, counted across all classes, so 0 can mean "no
// such method". With a class of two methods followed by a class of one, the ids are 1, 2 and 3.
struct MethodRec {
  u32 classId = 0;
  std::string name;
};

enum class Role { None, Host, Client };
// A join that succeeds runs Idle, Connecting, Requested, Accepted, Done. Done stays set after the
// session has ended, so it is no proof of being in a session; role is.
enum class JoinState { Idle, Connecting, Requested, Accepted, Done, Failed };

// Frames a peer may send before it is dropped for sending bad ones.
constexpr u32 kMaxBadFrames = 16;
// Bounds the list that answers from the network can fill; further announces are ignored.
constexpr std::size_t kMaxDiscovered = 64;
// Object ids the kit chooses: the station's id above 12 bits of a counter.
constexpr u32 kObjectCounterBits = 12;

// The address comes from the caller, not from the record: for a discovered session it is the
// address the announce arrived from.
SessionDescription Describe(const wire::SessionRecord& record, const Address& address) {
  SessionDescription d;
  d.name = record.name;
  d.sessionId = record.sessionId;
  d.versionField = record.versionField;
  d.properties = record.properties;
  d.address = address;
  return d;
}

}  // namespace kitfacade

using namespace kitfacade;

struct Facade::Impl {
  explicit Impl(Settings settings) : s(std::move(settings)) {}

  // Declared first and therefore destroyed last, since the queued messages in peers keep a pointer
  // to its allocator.
  Settings s;
  // Recursive, because operation callbacks and served calls run inside Pass with the lock held and
  // may call facade methods that take it again.
  mutable std::recursive_mutex kit;
  std::unique_ptr<Transport> transport;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::mutex passMutex;
  // WaitStep sleeps on this with passMutex, not with the kit lock, so the kit thread can go on
  // working while a caller waits.
  std::condition_variable passed;

  bool initialized = false;
  Result lastError = kOk;
  OperationCallback operationCallback;
  JoinApproval approval;

  std::vector<ClassDecl> classes;  // class id kFirstProgramClass + index
  std::vector<std::vector<std::unique_ptr<DatasetCounter>>> counters;  // per class, per dataset
  std::vector<std::vector<DeadReckoning>> reckoning;                   // per class, per dataset
  i32 stampDelay = 0;
  Relevance relevance;
  u64 rejections = 0;
  std::vector<MethodRec> methods;  // method id index + 1
  u32 digest = 0;

  Role role = Role::None;
  bool networked = false;
  wire::SessionRecord session;
  // The host's edits to version and properties gather here. Joiners and probes get session, which
  // b_CommitSession overwrites with this copy.
  wire::SessionRecord pendingSession;
  Handle local = 0;
  Handle host = 0;
  i64 sessionStart = 0;
  // What a client adds to its own clock to get session time. Accept sets a first value and later
  // Pong frames refine it.
  i64 clockOffset = 0;
  std::string stationName;
  std::map<Handle, StationRec> stations;
  std::map<Handle, ObjectRec> objects;
  std::map<PeerId, PeerRec> peers;
  PeerId hostPeer = kNoPeer;
  // Starts at 2 because the host takes 1. It only grows during a session, so a departed station's
  // number, and with it the range of object ids built on it, is not handed out again.
  u32 nextStation = 2;
  // Counter for the ids CreateObject chooses. It is not wound back when an object is deleted.
  u32 nextObject = 1;
  Address bound;
  std::mt19937 random{std::random_device{}()};

  JoinState join = JoinState::Idle;
  Result joinResult = kOk;

  bool discovering = false;
  u32 nonce = 0;
  std::vector<Address> probed;
  std::set<u64> answered;
  std::vector<SessionDescription> found;

  // Operations are queued, not reported on the spot, because they are raised while the tables are
  // being changed. Drain delivers them once the receiving code has finished.
  std::vector<Operation> ops;
  std::deque<PendingCall> served;
  bool inDrain = false;

  // Non-null from Terminate until the last TerminateStep; other methods also read it as the sign
  // that the facade is shutting down.
  RMCContext* terminating = nullptr;
  // The connections TerminateStep is waiting for, kept as ids because peers is already empty by
  // then.
  std::vector<PeerId> closing;
  bool terminateStarted = false;
  i64 terminateDeadline = 0;
  i64 lastPing = 0;
  i64 lastFlush = 0;

  // ---- small helpers ----
  i64 Now() const { return transport->i64_NowMs(); }
  // The host counts from the moment it created the session, a client shifts its own clock by
  // clockOffset. With a host start of 1000 and a clock of 1500 the result is 500. Outside a
  // session it is 0, without touching the transport.
  i64 SessionTime() const {
    if (role == Role::Host) return Now() - sessionStart;
    if (role == Role::Client) return Now() + clockOffset;
    return 0;
  }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!s.log) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    s.log(line);
  }
  // Returns false so that a caller can write "return Fail(...)". The signal runs at once on the
  // thread that failed, which in most places holds the kit lock.
  bool Fail(Result result) {
    lastError = result;
    if (s.errorSignal) s.errorSignal(result);
    return false;
  }
  // Needs the peer's record for the address, so log lines must be built before the record is
  // erased; afterwards only the number is left to print.
  std::string PeerName(PeerId peer) const {
    const auto it = peers.find(peer);
    if (it == peers.end()) return "peer " + std::to_string(peer);
    char text[64];
    std::snprintf(text, sizeof text, "%s (station 0x%x)", FormatAddress(it->second.address).c_str(), it->second.station);
    return text;
  }
  // Null for stations, the session, ids past the table and reserved classes, which have an empty
  // name. Program objects are created only when this is non-null, so later code uses their
  // declaration without a check.
  const ClassDecl* ClassOf(Handle object) const {
    const u32 id = ClassIdOf(object);
    if (id < kFirstProgramClass || id - kFirstProgramClass >= classes.size()) return nullptr;
    const ClassDecl& decl = classes[id - kFirstProgramClass];
    return decl.name.empty() ? nullptr : &decl;
  }
  // A station is its own master and the session belongs to the host. 0 stands for an unknown
  // handle, which is also the value of local outside a session, so a comparison of the two needs
  // Known first.
  Handle MasterOf(Handle object) const {
    if (ClassIdOf(object) == kStationClass) return stations.count(object) ? object : 0;
    if (object == kSessionHandle) return role == Role::None ? 0 : host;
    const auto it = objects.find(object);
    return it == objects.end() ? 0 : it->second.master;
  }
  bool Known(Handle object) const {
    if (role == Role::None) return false;
    if (ClassIdOf(object) == kStationClass) return stations.count(object) != 0;
    if (object == kSessionHandle) return true;
    return objects.count(object) != 0;
  }
  // Stations and the session are not in objects and have no unpublished phase: for them, being
  // known is enough.
  bool Published(Handle object) const {
    const auto it = objects.find(object);
    return it != objects.end() ? it->second.published : Known(object);
  }
  // Reports the beginning and the end of an operation that has nothing in between. ApplyMigration
  // pushes its two halves itself, because dataset hooks run between them.
  void Emit(u32 type, Handle object, Handle oldMaster, Handle newMaster, bool deleted = true) {
    ops.push_back(Operation{type, object, oldMaster, newMaster, deleted, kOpBegins});
    ops.push_back(Operation{type, object, oldMaster, newMaster, deleted, kOpEnds});
  }
  // Counts a refused frame even when no log is set. The peer stays connected; dropping it is the
  // work of DropPeer and Forged.
  void Reject(PeerId peer, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    ++rejections;
    if (!s.log) return;
    char line[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Log("netkit: %s from %s refused", line, PeerName(peer).c_str());
  }

  // ---- class table ----
  void RegisterClasses() {
    // The checksum runs over names, filters, sizes and their order. Admit compares it with a
    // joiner's, because class and method ids are mere positions and mean the same on two stations
    // only if both tables were built alike.
    u32 crc = sys::u32_Crc32String("netkit classes");
    const char sep = 0x1F;
    // Sets initialise from the most recently registered (the last of the
    // list) to the first; registering a set again (by name) does nothing.
    std::set<std::string> seen;
    std::vector<const DeclarationSet*> kept;
    // Of several sets with the same name the first in the list is kept. Sets without a name are
    // not compared and are kept each time.
    for (const DeclarationSet& set : s.declarationSets)
      if (set.name.empty() || seen.insert(set.name).second) kept.push_back(&set);
    // Walking backwards gives the last kept set the lowest class ids: sets A, B, C are entered as
    // C, B, A. Changing this order changes the ids and the digest.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      const DeclarationSet* set = *it;
      for (u32 r = 0; r < set->reserve; ++r) {
        // A reserved id: a class without a name, which nothing can make.
        classes.emplace_back();
        // The three tables share one index, the class id minus kFirstProgramClass, so a reserved
        // id needs an empty entry in each of them.
        counters.emplace_back();
        reckoning.emplace_back();
        crc = sys::u32_Crc32Continue(crc, "r", 1);
      }
      for (const ClassDecl& decl : set->classes) {
        classes.push_back(decl);
        const u32 classId = kFirstProgramClass + static_cast<u32>(classes.size() - 1);
        crc = sys::u32_Crc32Continue(crc, decl.name.data(), decl.name.size());
        // The separator keeps neighbouring names apart: without it "ab" then "c" would add the
        // same bytes as "a" then "bc".
        crc = sys::u32_Crc32Continue(crc, &sep, 1);
        std::vector<std::unique_ptr<DatasetCounter>> classCounters;
        for (const DatasetDecl& d : decl.datasets) {
          const u8 kind[2] = {static_cast<u8>(d.filter), static_cast<u8>(d.size)};
          crc = sys::u32_Crc32Continue(crc, "d", 1);
          crc = sys::u32_Crc32Continue(crc, d.name.data(), d.name.size());
          crc = sys::u32_Crc32Continue(crc, kind, sizeof kind);
          crc = sys::u32_Crc32Continue(crc, &sep, 1);
          // Held by pointer, so that p_Counter can give out an address that stays put while the
          // outer tables grow.
          classCounters.push_back(std::make_unique<DatasetCounter>());
          classCounters.back()->name = d.name;
        }
        counters.push_back(std::move(classCounters));
        reckoning.emplace_back(decl.datasets.size());
        for (const std::string& m : decl.methods) {
          // The position in methods becomes the id that calls carry, so entries may only be
          // appended here and not sorted or removed.
          methods.push_back(MethodRec{classId, m});
          crc = sys::u32_Crc32Continue(crc, "m", 1);
          crc = sys::u32_Crc32Continue(crc, m.data(), m.size());
          crc = sys::u32_Crc32Continue(crc, &sep, 1);
        }
      }
    }
    digest = crc;
  }

  // ---- sending ----
  void Queue(PeerId peer, u8 channel, const std::vector<u8>& bytes) {
    // A peer that is already gone is passed over in silence, as is kNoPeer on a client that has
    // lost its host.
    const auto it = peers.find(peer);
    if (it == peers.end()) return;
    PeerRec& rec = it->second;
    Outgoing out{channel, KitBytes(bytes.begin(), bytes.end(), KitAlloc<u8>(&s.allocator))};
    rec.queued += bytes.size();
    rec.queue.push_back(std::move(out));
    // The check comes after the message is added, so one that crosses the limit ends the
    // connection. DropPeer erases the record, which leaves rec dangling, and can also remove a
    // station and its objects. Callers must expect their tables to have changed.
    if (rec.queued > s.peerQueueBytes) {
      char reason[96];
      std::snprintf(reason, sizeof reason, "send queue over %zu bytes", s.peerQueueBytes);
      DropPeer(peer, reason);
    }
  }
  void QueueFrame(PeerId peer, const wire::Frame& frame, u8 channel = kChannelReliable) {
    Queue(peer, channel, wire::EncodeFrame(frame));
  }
  // Host: to every admitted peer but one.
  void Broadcast(const wire::Frame& frame, PeerId except = kNoPeer) {
    // Encodes once for all the targets. The ids are collected first because Queue may drop a peer,
    // which erases it from the map being walked.
    const std::vector<u8> bytes = wire::EncodeFrame(frame);
    std::vector<PeerId> targets;
    for (const auto& [id, rec] : peers)
      if (rec.station != 0 && id != except) targets.push_back(id);
    for (PeerId id : targets) Queue(id, kChannelReliable, bytes);
  }
  // Moves queued messages to the transport. Unless forced, it waits until the bundling time since
  // the last flush has passed: with 10 ms and a flush at 100, a pass at 107 sends nothing and one
  // at 110 sends.
  void FlushQueues(bool force) {
    if (!force && s.bundlingFlushMs > 0 && Now() - lastFlush < static_cast<i64>(s.bundlingFlushMs)) return;
    lastFlush = Now();
    for (auto& [id, rec] : peers) {
      while (!rec.queue.empty()) {
        Outgoing& out = rec.queue.front();
        // Leaves the loop and does not skip ahead, so the messages behind a held reliable one wait
        // too and the queue keeps its order. Unreliable messages that reach the front are not held
        // by the window.
        if (out.channel == kChannelReliable && transport->u32_Pending(id) >= s.peerWindow) break;
        transport->b_Send(id, out.channel, out.bytes.data(), out.bytes.size());
        rec.queued -= out.bytes.size();
        rec.queue.pop_front();
      }
    }
    transport->Flush();
  }

  // ---- peers and stations ----
  void DropPeer(PeerId peer, const char* reason) {
    // Logged first, while the record with the address still exists. PeerLost then does the
    // bookkeeping at once; a Disconnected event that arrives later for the same peer finds no
    // record and does nothing.
    Log("netkit: %s dropped: %s", PeerName(peer).c_str(), reason);
    transport->Disconnect(peer);
    PeerLost(peer);
  }
  void PeerLost(PeerId peer) {
    const auto it = peers.find(peer);
    if (it == peers.end()) return;
    const Handle station = it->second.station;
    // The record goes before the station does, so the removal frames RemoveStation broadcasts are
    // not queued to the peer that has just left.
    peers.erase(it);
    if (role == Role::Host) {
      if (station != 0) RemoveStation(station);
      return;
    }
    // A client's only way into the session is the host. Losing it during a join marks the join as
    // failed for b_JoinSession to report; losing it afterwards ends the session here.
    if (peer == hostPeer) {
      hostPeer = kNoPeer;
      if (join == JoinState::Connecting || join == JoinState::Requested || join == JoinState::Accepted) {
        join = JoinState::Failed;
        if (joinResult == kOk) joinResult = kTransportFailed;
        ResetSession();
        return;
      }
      if (role == Role::Client) {
        Fail(kSessionEnded);
        EndSession();
      }
    }
  }
  // Host: a station left; its objects go first.
  void RemoveStation(Handle station) {
    // Collected first, because the loop below erases from objects.
    std::vector<Handle> owned;
    for (const auto& [handle, obj] : objects)
      if (obj.master == station) owned.push_back(handle);
    // The station is taken out of the holder lists before frames go out, so nothing is addressed
    // to it any more.
    for (auto& [handle, obj] : objects) obj.holders.erase(station);
    for (Handle handle : owned) {
      const bool published = objects[handle].published;
      // Moved out before the erase, since the list is still needed to tell the holders.
      const std::set<Handle> holders = std::move(objects[handle].holders);
      objects.erase(handle);
      // An object that was not published was not announced to anyone, so there is nothing to take
      // back.
      if (!published) continue;
      Emit(kOpRemoveFromStore, handle, station, station, true);
      wire::Frame f;
      f.type = wire::FrameType::ObjectRemove;
      f.a = handle;
      f.small = 1;
      for (Handle h : holders) QueueToStation(h, f);
    }
    // Objects have been reported as removed by now; the station follows, so receivers do not see
    // an object whose master is already unknown.
    if (stations.erase(station) == 0) return;
    Emit(kOpRemoveFromStore, station, station, station, true);
    wire::Frame f;
    f.type = wire::FrameType::StationRemove;
    f.a = station;
    Broadcast(f);
  }
  // Every object and station leaves the local store, then the session.
  void EndSession() {
    // Raises the removals, objects before stations, and then clears the tables. The operations
    // survive the reset in ops and reach the callback at the next Drain.
    for (const auto& [handle, obj] : objects)
      if (obj.published) Emit(kOpRemoveFromStore, handle, obj.master, obj.master, true);
    for (const auto& [handle, st] : stations) Emit(kOpRemoveFromStore, handle, handle, handle, true);
    ResetSession();
  }
  void ResetSession() {
    // Leaves join, peers and ops alone: the callers still need the join result, the connection and
    // the undelivered operations.
    objects.clear();
    stations.clear();
    role = Role::None;
    local = host = 0;
    session = pendingSession = wire::SessionRecord{};
    nextStation = 2;
    nextObject = 1;
  }

  // ---- receiving ----
  void HandleEvent(TransportEvent& ev) {
    switch (ev.kind) {
      case TransportEvent::Kind::Datagram:
        HandleDatagram(ev);
        break;
      case TransportEvent::Kind::Connected:
        // On the host a new connection is just a peer without a station; it must send a
        // JoinRequest to become one.
        if (role == Role::Host && !terminating) {
          PeerRec rec;
          rec.id = ev.peer;
          rec.address = ev.from;
          peers[ev.peer] = std::move(rec);
        } else if (ev.peer == hostPeer && join == JoinState::Connecting) {
          // The client speaks first: the two versions and the class digest go out together, so
          // that the host can decide on a single frame.
          join = JoinState::Requested;
          wire::Frame f;
          f.type = wire::FrameType::JoinRequest;
          f.a = s.protocolVersion;
          f.b = s.engineVersion;
          f.c = digest;
          f.text = stationName;
          QueueFrame(hostPeer, f);
        } else {
          transport->Disconnect(ev.peer);
        }
        break;
      case TransportEvent::Kind::Disconnected:
        PeerLost(ev.peer);
        break;
      case TransportEvent::Kind::Received: {
        // Frames may still come out of the transport after the peer was dropped here; without its
        // record they are ignored.
        if (!peers.count(ev.peer)) break;
        wire::Frame frame;
        std::string fault;
        if (!wire::b_DecodeFrame(ev.data.data(), ev.data.size(), &frame, &fault)) {
          Log("netkit: frame from %s dropped: %s", PeerName(ev.peer).c_str(), fault.c_str());
          // With kMaxBadFrames at 16, the seventeenth undecodable frame drops the peer. The count
          // is not reset by good frames.
          if (++peers[ev.peer].badFrames > kMaxBadFrames) DropPeer(ev.peer, "too many bad frames");
          break;
        }
        if (role == Role::Host)
          HostFrame(ev.peer, frame);
        else
          ClientFrame(ev.peer, frame);
        break;
      }
      case TransportEvent::Kind::None:
        break;
    }
  }

  void HandleDatagram(const TransportEvent& ev) {
    wire::Datagram d;
    std::string fault;
    if (!wire::b_DecodeDatagram(ev.data.data(), ev.data.size(), &d, &fault)) {
      Log("netkit: datagram from %s dropped: %s", FormatAddress(ev.from).c_str(), fault.c_str());
      return;
    }
    if (d.type == wire::DatagramType::Probe) {
      // Only a host whose session is networked answers a probe. The nonce goes back unchanged, so
      // the asker can match the answer to its own search.
      if (role != Role::Host || !networked || terminating) return;
      wire::Datagram answer;
      answer.type = wire::DatagramType::Announce;
      answer.nonce = d.nonce;
      answer.session = session;
      const std::vector<u8> bytes = wire::EncodeDatagram(answer);
      transport->b_SendDatagram(ev.from, bytes.data(), bytes.size());
      return;
    }
    // An answer to an earlier search carries another nonce and is ignored, as is one that comes
    // after the time limit.
    if (!discovering || d.nonce != nonce) return;
    // Without broadcast, just the addresses that were probed may answer. With broadcast the
    // answering addresses cannot be known beforehand, so the nonce alone decides.
    const bool probedHere = std::find(probed.begin(), probed.end(), ev.from) != probed.end();
    if (!probedHere && !s.broadcastDiscovery) {
      Log("netkit: announce from %s dropped: not an address discovery probed", FormatAddress(ev.from).c_str());
      return;
    }
    // Host and port packed into one number, the port in the low 16 bits: host 0x0A000001 with port
    // 0x1388 gives 0x0A0000011388. b_DiscoverSessions' wait builds the same key, so both must
    // change together.
    const u64 key = (static_cast<u64>(ev.from.host) << 16) | ev.from.port;
    if (!answered.insert(key).second || found.size() >= kMaxDiscovered) return;
    found.push_back(Describe(d.session, ev.from));
  }

  // For frames that a peer's role does not allow, as opposed to frames that merely came too late
  // or do not fit, which Reject counts. The peer is dropped and its record erased, so callers
  // return at once.
  void Forged(PeerId peer, wire::FrameType type) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "sent frame type %u, which it may not send", static_cast<u32>(type));
    DropPeer(peer, reason);
  }

  void HostFrame(PeerId peer, const wire::Frame& f) {
    PeerRec& rec = peers[peer];
    // Until Admit has given the peer a station, a JoinRequest is the one frame it may send. The
    // cases below can therefore rely on rec.station being set.
    if (rec.station == 0 && f.type != wire::FrameType::JoinRequest) return Forged(peer, f.type);
    switch (f.type) {
      case wire::FrameType::JoinRequest:
        if (rec.station != 0) return Forged(peer, f.type);
        return Admit(peer, f);
      case wire::FrameType::Call:
        return RouteCall(rec.station, f.a, f.b, f.c, f.d, f.fields, peer);
      case wire::FrameType::ObjectCreate: {
        const Handle handle = f.a;
        const char* fault = nullptr;
        // A client may create objects only for itself and only with ids of its own range, so two
        // stations cannot choose the same one. Station 2 owns the object ids 0x2000 to 0x2FFF;
        // 0x3001 shifted right by 12 bits gives 3 and is refused.
        if (f.b != rec.station)
          fault = "names another station as master";
        else if (!ClassOfIdOk(handle))
          fault = "has an unknown class";
        else if ((ObjectIdOf(handle) >> kObjectCounterBits) != ObjectIdOf(rec.station))
          fault = "has an id outside the station's range";
        else if (objects.count(handle))
          fault = "exists already";
        if (fault) return Reject(peer, "object 0x%x: it %s", handle, fault);
        std::vector<DatasetSlot> datasets;
        std::string why;
        if (!b_ReadCreation(handle, f.fields, &datasets, &why))
          return Reject(peer, "object 0x%x: %s", handle, why.c_str());
        ObjectRec& obj = objects[handle];
        // Stored as published from the start, because a client sends this frame no earlier than
        // b_Publish. The holder list begins empty and Spread fills it.
        obj = ObjectRec{handle, rec.station, true, std::move(datasets), {}, false};
        Emit(kOpAddToStore, handle, rec.station, rec.station);
        return Spread(obj);
      }
      case wire::FrameType::ObjectRemove: {
        const auto it = objects.find(f.a);
        // The sender is judged by the station of its connection, not by a field of the frame,
        // which it could fill in freely.
        if (it == objects.end() || it->second.master != rec.station)
          return Reject(peer, "removal of 0x%x: not its master", f.a);
        const std::set<Handle> holders = std::move(it->second.holders);
        objects.erase(it);
        Emit(kOpRemoveFromStore, f.a, rec.station, rec.station, true);
        for (Handle h : holders) QueueToStation(h, f);
        return;
      }
      case wire::FrameType::ObjectUpdate:
        return TakeUpdate(peer, rec.station, f);
      case wire::FrameType::Migrate: {
        if (b_HostMigrate(f.a, rec.station, f.c, peer)) return;
        const auto it = objects.find(f.a);
        if (it == objects.end() || it->second.master != rec.station) return;
        // Refused: the master hears its own station back as the master.
        wire::Frame refused;
        refused.type = wire::FrameType::Migrate;
        refused.a = f.a;
        refused.b = rec.station;
        refused.c = rec.station;
        return QueueFrame(peer, refused);
      }
      case wire::FrameType::MigrateAsk:
        if (f.b != rec.station) return Reject(peer, "migration of 0x%x asked for another station 0x%x", f.a, f.b);
        return HostAsk(f.a, f.b, peer);
      case wire::FrameType::StationState:
        // A station may only announce its own departure.
        if (f.a != rec.station || f.small != kStationLeaving) return Forged(peer, f.type);
        stations[rec.station].state = kStationLeaving;
        return Broadcast(f, peer);
      case wire::FrameType::Ping:
        return Pong(peer, f.t0);
      case wire::FrameType::Pong:
        return TakeRoundTrip(rec.station, f.t0);
      default:
        return Forged(peer, f.type);
    }
  }
  bool ClassOfIdOk(Handle handle) const { return ClassOf(handle) != nullptr; }

  void Admit(PeerId peer, const wire::Frame& f) {
    // Checks the joiner in a fixed order, protocol, engine, class table, and reports the first
    // difference. The program's approval is asked only after these have passed.
    Result refusal = kOk;
    if (f.a != s.protocolVersion)
      refusal = kProtocolMismatch;
    else if (f.b != s.engineVersion)
      refusal = kEngineVersionMismatch;
    else if (f.c != digest)
      refusal = kClassTableMismatch;
    if (refusal != kOk) {
      Log("netkit: join of %s refused: %s", PeerName(peer).c_str(), ErrorText(refusal).c_str());
      return Refuse(peer, refusal);
    }
    // The number is tried out here and counted up after the approval, so a refused joiner does not
    // use one up.
    const Handle station = MakeHandle(kStationClass, nextStation);
    JoinRequest request{station, f.text, kStationJoining};
    JoinAnswer answer;
    if (approval) answer = approval(request);
    if (answer.decision == kJoinRefuse) return Refuse(peer, answer.code);
    // A station's number must fit into an object id above the 12 counter bits, or the ids of its
    // objects would run into the class part of the handle.
    if (nextStation >= (1u << (kClassIdShift - kObjectCounterBits))) return Refuse(peer, kJoinRefused);
    ++nextStation;
    PeerRec& rec = peers[peer];
    // Setting the station is what admits the peer: from here Broadcast includes it and HostFrame
    // takes its other frames.
    rec.station = station;
    stations[station] = StationRec{station, f.text, kStationParticipating, peer, -1};

    wire::Frame accept;
    accept.type = wire::FrameType::Accept;
    accept.a = station;
    accept.b = host;
    accept.t0 = static_cast<u64>(SessionTime());
    accept.session = session;
    QueueFrame(peer, accept);
    // The order of the frames matters. Accept comes first, since a client drops session frames
    // until it has its role; stations come before objects, since a client refuses an object whose
    // master it does not know. The newcomer's own entry is sent along and also broadcast to the
    // others.
    for (const auto& [handle, st] : stations) {
      wire::Frame add;
      add.type = wire::FrameType::StationAdd;
      add.a = handle;
      add.small = static_cast<u8>(st.state);
      add.text = st.name;
      QueueFrame(peer, add);
      if (handle == station) Broadcast(add, peer);
    }
    for (auto& [handle, obj] : objects) {
      if (!obj.published || !b_Relevant(handle, station, false)) continue;
      // Entered in step with the creation frame: the frame holds the datasets as they are now, and
      // later updates follow through the holder list.
      obj.holders.insert(station);
      QueueFrame(peer, CreateFrame(obj));
    }
    // Marks the end of the initial state. The client's join becomes Done with this frame, so
    // b_JoinSession returns with stations and objects already in place.
    wire::Frame synced;
    synced.type = wire::FrameType::Synced;
    QueueFrame(peer, synced);
    Emit(kOpAddToStore, station, station, station);
  }
  void Refuse(PeerId peer, Result code) {
    wire::Frame f;
    f.type = wire::FrameType::Refuse;
    f.a = static_cast<u32>(code);
    QueueFrame(peer, f);
    // Forced, so that the refusal is handed to the transport before the disconnect. The record is
    // erased directly because the peer has no station to remove.
    FlushQueues(true);
    transport->Disconnect(peer);
    peers.erase(peer);
  }

  void ClientFrame(PeerId peer, const wire::Frame& f) {
    // A client takes frames from its host and from no one else; the other stations reach it
    // through the host's relays.
    if (peer != hostPeer) {
      DropPeer(peer, "not the session master");
      return;
    }
    // Two steps: this switch has the frames that can arrive before the session stands, the next
    // one those that need it. A break falls through to the log line at the end, while a handled
    // frame returns.
    switch (f.type) {
      case wire::FrameType::Accept:
        if (join != JoinState::Requested) break;
        role = Role::Client;
        local = f.a;
        host = f.b;
        // A first estimate that leaves out the travel time of the frame. With t0 at 5000 and a
        // local clock of 1200 the offset is 3800.
        clockOffset = static_cast<i64>(f.t0) - Now();
        session = pendingSession = f.session;
        peers[peer].station = host;
        join = JoinState::Accepted;
        return;
      case wire::FrameType::Refuse:
        if (join != JoinState::Requested) break;
        join = JoinState::Failed;
        // The join is only marked as failed here; b_JoinSession sees it, closes the connection and
        // resets the state.
        joinResult = static_cast<Result>(f.a);
        return;
      case wire::FrameType::Synced:
        if (join != JoinState::Accepted) break;
        join = JoinState::Done;
        return;
      case wire::FrameType::Pong:
        TakeRoundTrip(host, f.t0);
        // The host read its clock about half a round trip ago. With t1 at 5000, a round trip of 40
        // and a local clock of 1200, the offset becomes 5000 + 20 - 1200 = 3820.
        if (stations.count(host) && stations[host].rtt >= 0)
          clockOffset = static_cast<i64>(f.t1) + stations[host].rtt / 2 - Now();
        return;
      case wire::FrameType::Ping:
        return Pong(peer, f.t0);
      default:
        break;
    }
    if (role != Role::Client) {
      Log("netkit: frame type %u from %s dropped: not in the session yet", static_cast<u32>(f.type),
          PeerName(peer).c_str());
      return;
    }
    switch (f.type) {
      case wire::FrameType::StationAdd:
        if (ClassIdOf(f.a) != kStationClass || stations.count(f.a)) break;
        // The host is the one station a client has a connection to, so the others get kNoPeer.
        stations[f.a] = StationRec{f.a, f.text, f.small, f.a == host ? hostPeer : kNoPeer, -1};
        Emit(kOpAddToStore, f.a, f.a, f.a);
        return;
      case wire::FrameType::StationRemove:
        if (f.a == local || stations.erase(f.a) == 0) break;
        Emit(kOpRemoveFromStore, f.a, f.a, f.a, true);
        return;
      case wire::FrameType::ObjectCreate: {
        // The master must already be a known station, which is why the host announces stations
        // before objects.
        if (!ClassOfIdOk(f.a) || objects.count(f.a) || !stations.count(f.b)) break;
        std::vector<DatasetSlot> datasets;
        std::string why;
        if (!b_ReadCreation(f.a, f.fields, &datasets, &why)) return Reject(peer, "object 0x%x: %s", f.a, why.c_str());
        objects[f.a] = ObjectRec{f.a, f.b, true, std::move(datasets), {}, false};
        Emit(kOpAddToStore, f.a, f.b, f.b);
        return;
      }
      case wire::FrameType::ObjectUpdate:
        return TakeUpdate(peer, host, f);
      case wire::FrameType::Migrate: {
        const auto it = objects.find(f.a);
        if (it == objects.end()) break;
        // Equal old and new masters are the host's way of saying no. It clears migrating, so that
        // b_Update on this object sends again.
        if (f.b == f.c) {
          if (it->second.master == local && f.b == local) {
            it->second.migrating = false;
            Log("netkit: migration of 0x%x refused by the session master", f.a);
            return;
          }
          break;
        }
        // The old master named in the frame must be the one known here; otherwise the two views of
        // the object have parted and the change is not applied.
        if (it->second.master != f.b || !stations.count(f.c))
          return Reject(peer, "migration of 0x%x from 0x%x to 0x%x: the master is 0x%x", f.a, f.b, f.c,
                        it->second.master);
        ApplyMigration(it->second, f.c);
        return;
      }
      case wire::FrameType::MigrateAsk: {
        const auto it = objects.find(f.a);
        if (it == objects.end() || it->second.master != local || !stations.count(f.b)) break;
        b_StartMigration(f.a, f.b);
        return;
      }
      case wire::FrameType::ObjectRemove: {
        const auto it = objects.find(f.a);
        // An object mastered here is removed by b_DeleteObject, not by a frame from the host.
        if (it == objects.end() || it->second.master == local) break;
        const Handle master = it->second.master;
        objects.erase(it);
        Emit(kOpRemoveFromStore, f.a, master, master, f.small != 0);
        return;
      }
      case wire::FrameType::SessionUpdate:
        session = pendingSession = f.session;
        return;
      case wire::FrameType::StationState:
        if (!stations.count(f.a) || f.a == local) break;
        stations[f.a].state = f.small;
        return;
      case wire::FrameType::CallRelay:
        // The caller travels in the frame, since the connection it came over is the host's. A call
        // of this station's own is not taken back: b_SendCall has already queued it here if it was
        // to be served here.
        if (!stations.count(f.e) || f.e == local) break;
        if (!CallFits(f.a, f.b)) break;
        served.push_back(PendingCall{f.a, f.b, f.e, f.fields});
        return;
      default:
        break;
    }
    Log("netkit: frame type %u from %s dropped: it does not fit the session", static_cast<u32>(f.type),
        PeerName(peer).c_str());
  }

  void Pong(PeerId peer, u64 echo) {
    wire::Frame f;
    f.type = wire::FrameType::Pong;
    // The echo goes back untouched, so the asker measures the round trip on its own clock alone.
    // t1 adds this station's session time, which clients use to set their offset.
    f.t0 = echo;
    f.t1 = static_cast<u64>(SessionTime());
    QueueFrame(peer, f, kChannelUnreliable);
  }
  void TakeRoundTrip(Handle station, u64 echo) {
    const auto it = stations.find(station);
    // The echo comes from the network, so a negative sample or one above ten minutes is thrown
    // away before it can spoil the average.
    const i64 sample = Now() - static_cast<i64>(echo);
    if (it == stations.end() || sample < 0 || sample > 600000) return;
    StationRec& st = it->second;
    // The first sample is taken as it is, later ones weigh one eighth: 80 followed by a sample of
    // 120 gives (560 + 120) / 8 = 85.
    st.rtt = st.rtt < 0 ? static_cast<i32>(sample) : static_cast<i32>((7 * static_cast<i64>(st.rtt) + sample) / 8);
  }

  // ---- calls ----
  bool CallFits(Handle object, u32 method) const {
    // The range check must come before the lookup below, because method comes from the network and
    // methods is indexed with method - 1.
    if (!Known(object) || method == 0 || method > methods.size()) return false;
    return methods[method - 1].classId == ClassIdOf(object);
  }
  // The stations a call reaches (the caller only when it is meant to serve it).
  std::vector<Handle> Recipients(u32 flags, Handle object, Handle caller, Handle target) const {
    std::vector<Handle> out;
    const Handle master = MasterOf(object);
    // The flags are tried in this order and the first that is set decides; with none the call goes
    // to the master. With stations 1 (master), 2 (caller) and 3: no flag gives 1, kCallDuplicas
    // gives 3, kCallAll gives 1 and 3, and kCallIncludeLocal with it adds 2.
    if (flags & kCallAll) {
      for (const auto& [handle, st] : stations)
        if (handle != caller || (flags & kCallIncludeLocal)) out.push_back(handle);
    } else if (flags & kCallDuplicas) {
      // Goes by the station list, not by the holders. A station that lacks the object drops the
      // relayed call in CallFits.
      for (const auto& [handle, st] : stations)
        if (handle != master && handle != caller) out.push_back(handle);
    } else if (flags & kCallStation) {
      if (stations.count(target)) out.push_back(target);
    } else if (master != 0) {
      out.push_back(master);
    }
    return out;
  }
  void RouteCall(Handle caller, Handle object, u32 method, u32 flags, Handle target, const std::vector<u8>& fields,
                 PeerId from) {
    // The target is checked only when it will be used, that is when neither of the wider flags
    // overrides kCallStation.
    if (!CallFits(object, method) || ((flags & kCallStation) && !(flags & (kCallAll | kCallDuplicas)) &&
                                      !stations.count(target))) {
      Log("netkit: call %u on 0x%x from %s dropped: no such object, method or station", method, object,
          PeerName(from).c_str());
      return;
    }
    wire::Frame relay;
    relay.type = wire::FrameType::CallRelay;
    // The receiver gets this frame from the host, so the real caller has to be named in it.
    relay.e = caller;
    relay.a = object;
    relay.b = method;
    relay.c = flags;
    relay.d = target;
    relay.fields = fields;
    const std::vector<u8> bytes = wire::EncodeFrame(relay);
    const u8 channel = (flags & kCallUnreliable) ? kChannelUnreliable : kChannelReliable;
    for (Handle r : Recipients(flags, object, caller, target)) {
      // The caller's own copy, if it is to serve the call, was queued by b_SendCall. Sending it
      // here as well would serve the call twice.
      if (r == caller) continue;
      if (r == local) {
        served.push_back(PendingCall{object, method, caller, fields});
        continue;
      }
      const auto it = stations.find(r);
      if (it != stations.end() && it->second.peer != kNoPeer) Queue(it->second.peer, channel, bytes);
    }
  }
  void Serve(PendingCall& call) {
    // Checked again at this point, since a callback or an earlier call may have removed the object
    // while this one was waiting.
    if (!CallFits(call.object, call.method)) return;
    // Not null here: CallFits has matched the object's class with that of a registered method, and
    // only named classes taken from a declaration reach that table through normal registration.
    const ClassDecl* decl = ClassOf(call.object);
    ServedCall sc;
    sc.m_Object = call.object;
    sc.m_Method = call.method;
    sc.m_Caller = call.caller;
    sc.m_Fields = std::move(call.fields);
    // The result stays on this station, where a failure is logged; no frame carries it back to the
    // caller.
    const Result result = decl->dispatch ? decl->dispatch(sc) : kUnknownMethod;
    if (result != kCallSuccess)
      Log("netkit: call %s on 0x%x from 0x%x answered 0x%x", methods[call.method - 1].name.c_str(), call.object,
          call.caller, static_cast<u32>(result));
  }

  // ---- objects and datasets ----
  const DatasetDecl* DeclOf(Handle object, u32 index) const {
    const ClassDecl* decl = ClassOf(object);
    return decl && index < decl->datasets.size() ? &decl->datasets[index] : nullptr;
  }
  DatasetCounter* CounterOf(Handle object, u32 index) const {
    // For a station or session handle this subtraction wraps to a huge value, which does no harm
    // because DeclOf returns null for them and c is then not used.
    const u32 c = ClassIdOf(object) - kFirstProgramClass;
    return DeclOf(object, index) ? counters[c][index].get() : nullptr;
  }
  std::vector<DatasetSlot> MakeDatasets(Handle object) const {
    std::vector<DatasetSlot> out;
    const ClassDecl* decl = ClassOf(object);
    if (!decl) return out;
    const u32 c = ClassIdOf(object) - kFirstProgramClass;
    for (std::size_t i = 0; i < decl->datasets.size(); ++i) {
      const DatasetDecl& d = decl->datasets[i];
      DatasetSlot slot;
      // The class's factory has the first say. If there is none, or it returns nothing, the filter
      // decides: an extrapolated dataset, with 3 in place of a size of 0, or plain bytes.
      if (d.factory) slot.data = d.factory();
      if (!slot.data && d.filter == UpdateFilter::Extrapolated)
        slot.data = std::make_unique<ExtrapolatedDataset>(d.size ? d.size : 3);
      if (!slot.data) slot.data = std::make_unique<BytesDataset>(d.size);
      // Asks for the actual type and not the filter, since a factory may supply either kind under
      // either filter.
      if (auto* e = dynamic_cast<ExtrapolatedDataset*>(slot.data.get())) {
        e->SetReckoning(reckoning[c][i]);
        e->SetStampDelay(stampDelay);
      }
      out.push_back(std::move(slot));
    }
    return out;
  }
  std::vector<u8> CreationData(ObjectRec& obj) {
    std::vector<Dataset*> sources;
    for (DatasetSlot& slot : obj.datasets) sources.push_back(slot.data.get());
    return WriteCreationData(sources);
  }
  // Reads creation data into fresh datasets; false (with the fault) when any
  // of it does not fit.
  bool b_ReadCreation(Handle object, const std::vector<u8>& data, std::vector<DatasetSlot>* out, std::string* fault) {
    // Read into new datasets, so creation data that fails halfway leaves neither a partial object
    // nor a changed output.
    std::vector<DatasetSlot> fresh = MakeDatasets(object);
    std::vector<Dataset*> targets;
    for (DatasetSlot& slot : fresh) targets.push_back(slot.data.get());
    if (!b_ReadCreationData(data.data(), data.size(), targets, SessionTime(), fault)) return false;
    *out = std::move(fresh);
    return true;
  }
  wire::Frame CreateFrame(ObjectRec& obj) {
    wire::Frame f;
    f.type = wire::FrameType::ObjectCreate;
    f.a = obj.handle;
    f.b = obj.master;
    f.fields = CreationData(obj);
    return f;
  }
  // Host-side helper. A handle without a direct connection, such as the host's own, is skipped.
  void QueueToStation(Handle station, const wire::Frame& f, u8 channel = kChannelReliable) {
    const auto it = stations.find(station);
    if (it != stations.end() && it->second.peer != kNoPeer) QueueFrame(it->second.peer, f, channel);
  }
  // Without a relevance function each object is relevant to each station.
  bool b_Relevant(Handle object, Handle station, bool aged) const {
    return !relevance || relevance(object, station, aged);
  }
  // Host: a published object goes to every station it is relevant to.
  void Spread(ObjectRec& obj) {
    // The one frame serves all receivers. The host's own station is not entered as a holder, since
    // the host keeps a copy of published objects anyway.
    const wire::Frame f = CreateFrame(obj);
    for (const auto& [handle, st] : stations) {
      if (handle == obj.master || handle == local || !b_Relevant(obj.handle, handle, false)) continue;
      obj.holders.insert(handle);
      QueueToStation(handle, f);
    }
  }
  // Host: asks the duplication space again; creates and removes duplicas.
  void Relevances() {
    // Without a relevance function the holder lists made by Spread and Admit stand as they are.
    if (role != Role::Host || !relevance) return;
    for (auto& [handle, obj] : objects) {
      if (!obj.published) continue;
      for (const auto& [station, st] : stations) {
        // A station that is leaving gets no further creations or removals.
        if (station == obj.master || station == local || st.state != kStationParticipating) continue;
        const bool holds = obj.holders.count(station) != 0;
        // The third argument says whether the station holds the object now, so the function can
        // answer differently for keeping and for gaining. Frames go out only where the answer
        // differs from the present state.
        const bool relevant = relevance(handle, station, holds);
        if (relevant == holds) continue;
        if (relevant) {
          obj.holders.insert(station);
          QueueToStation(station, CreateFrame(obj));
        } else {
          obj.holders.erase(station);
          wire::Frame f;
          f.type = wire::FrameType::ObjectRemove;
          f.a = handle;
          // 0 tells the receiver that the object has only left its view and still exists; a real
          // deletion sends 1. It becomes the deleted field of the operation.
          f.small = 0;
          QueueToStation(station, f);
        }
      }
    }
  }
  // The lag the master's tolerance is reckoned with: the largest of the
  // stations it reaches (half a round trip).
  f32 Lag() const {
    // Starting at 0 makes stations without a sample, which hold -1, drop out of the maximum. Round
    // trips of 40 and 100 give a lag of 50. A client has a sample only for its host.
    i32 rtt = 0;
    for (const auto& [handle, st] : stations)
      if (handle != local) rtt = std::max(rtt, st.rtt);
    return static_cast<f32>(rtt) / 2.0f;
  }
  // Sends one frame for each dataset whose filter lets it through: the host to the holders, a
  // client to the host, which relays it. True when at least one was queued.
  bool b_UpdateObject(ObjectRec& obj, i64 time) {
    const ClassDecl* decl = ClassOf(obj.handle);
    bool any = false;
    for (u32 i = 0; i < obj.datasets.size(); ++i) {
      DatasetSlot& slot = obj.datasets[i];
      const DatasetDecl& d = decl->datasets[i];
      i64 stamp = time;
      bool pass = false;
      switch (d.filter) {
        // A constant dataset travels in the creation data alone and is not sent by updates.
        case UpdateFilter::Const:
          break;
        case UpdateFilter::Basic:
        case UpdateFilter::UponRequest:
        case UpdateFilter::Dirty:
          pass = slot.flag;
          break;
        case UpdateFilter::Extrapolated: {
          auto* e = dynamic_cast<ExtrapolatedDataset*>(slot.data.get());
          const DeadReckoning& dr = reckoning[ClassIdOf(obj.handle) - kFirstProgramClass][i];
          if (e) {
            // The lag is worked out only for a tolerance that depends on time. The frame then
            // carries the stamp the dataset gives for its own state, not the time passed in.
            pass = e->b_Due(dr, time, dr.tolerance.b_DependsOnTime() ? Lag() : 0.0f);
            stamp = e->i64_Stamp();
          } else {
            pass = slot.flag;
          }
          break;
        }
      }
      if (!pass) continue;
      slot.flag = false;
      wire::Frame f;
      f.type = wire::FrameType::ObjectUpdate;
      f.a = obj.handle;
      f.small = static_cast<u8>(i);
      f.t0 = static_cast<u64>(stamp);
      wire::Writer w;
      slot.data->Write(w, false);
      slot.data->Sent();
      f.fields = std::move(w.Out());
      if (f.fields.size() > wire::kMaxObjectData) {
        Log("netkit: update of dataset %u of 0x%x not sent: %zu bytes", i, obj.handle, f.fields.size());
        continue;
      }
      const u8 channel = d.b_Reliable() ? kChannelReliable : kChannelUnreliable;
      const std::vector<u8> bytes = wire::EncodeFrame(f);
      if (role == Role::Host) {
        for (Handle h : obj.holders) {
          const auto it = stations.find(h);
          if (it != stations.end() && it->second.peer != kNoPeer) Queue(it->second.peer, channel, bytes);
        }
      } else {
        Queue(hostPeer, channel, bytes);
      }
      // Counters belong to the class and dataset, so all objects of a class add to the same one. A
      // frame counts once, however many holders it goes to.
      DatasetCounter* counter = CounterOf(obj.handle, i);
      ++counter->sent;
      counter->bandwidth.Add(static_cast<u32>(bytes.size()), Now());
      any = true;
    }
    return any;
  }
  // An update from a peer: only the object's master may send it (the host
  // relays it with the master's authority).
  void TakeUpdate(PeerId peer, Handle from, const wire::Frame& f) {
    const auto it = objects.find(f.a);
    if (it == objects.end() || !it->second.published) {
      return Reject(peer, "update of dataset %u of unknown object 0x%x", f.small, f.a);
    }
    ObjectRec& obj = it->second;
    // The host checks the sender against the master. A client gets updates through the host and
    // can check only that it is not the master itself.
    if (obj.master == local || (role == Role::Host && obj.master != from)) {
      return Reject(peer, "update of dataset %u of 0x%x: not from its master 0x%x", f.small, f.a, obj.master);
    }
    if (f.small >= obj.datasets.size()) {
      return Reject(peer, "update of dataset %u of 0x%x: the class has %zu datasets", f.small, f.a,
                    obj.datasets.size());
    }
    const ClassDecl* decl = ClassOf(f.a);
    // The hook brackets the read, and its end is reported even when the read fails, so a program
    // can pair the two.
    if (decl->datasetHook) decl->datasetHook(f.a, f.small, kOpDatasetUpdate, kOpBegins);
    std::string fault;
    const bool ok = obj.datasets[f.small].data->b_Read(f.fields.data(), f.fields.size(), static_cast<i64>(f.t0), &fault);
    if (decl->datasetHook) decl->datasetHook(f.a, f.small, kOpDatasetUpdate, kOpEnds);
    DatasetCounter* counter = CounterOf(f.a, f.small);
    if (!ok) {
      ++counter->refused;
      return Reject(peer, "update of dataset %u of 0x%x (%s)", f.small, f.a, fault.c_str());
    }
    ++counter->received;
    if (role != Role::Host) return;
    const u8 channel = decl->datasets[f.small].b_Reliable() ? kChannelReliable : kChannelUnreliable;
    // Re-encoded with the master's own time stamp, so the relay does not make the data look newer
    // than it is.
    const std::vector<u8> bytes = wire::EncodeFrame(f);
    for (Handle h : obj.holders) {
      const auto st = stations.find(h);
      if (h != from && st != stations.end() && st->second.peer != kNoPeer) Queue(st->second.peer, channel, bytes);
    }
  }
  // Operation 13 on this station.
  void ApplyMigration(ObjectRec& obj, Handle newMaster) {
    const Handle old = obj.master;
    const ClassDecl* decl = ClassOf(obj.handle);
    ops.push_back(Operation{kOpChangeMasterStation, obj.handle, old, newMaster, true, kOpBegins});
    for (u32 i = 0; i < obj.datasets.size(); ++i)
      if (decl->datasetHook) decl->datasetHook(obj.handle, i, kOpChangeMasterStation, kOpBegins);
    obj.master = newMaster;
    obj.migrating = false;
    // The new master leaves the holder list and the old one enters it, unless it is the local
    // station, which is not tracked there. On host 1, moving from 2 to 3 with holders {3} leaves
    // {2}.
    obj.holders.erase(newMaster);
    if (old != local && stations.count(old)) obj.holders.insert(old);
    for (u32 i = 0; i < obj.datasets.size(); ++i) {
      // A change marked under the old master is not passed on; the new master marks its own.
      obj.datasets[i].flag = false;
      obj.datasets[i].data->MasterChanged();
      if (decl->datasetHook) decl->datasetHook(obj.handle, i, kOpChangeMasterStation, kOpEnds);
    }
    ops.push_back(Operation{kOpChangeMasterStation, obj.handle, old, newMaster, true, kOpEnds});
  }
  // Host: checks and carries out a change of master asked by the master
  // (from) or made here; false when refused.
  bool b_HostMigrate(Handle object, Handle from, Handle to, PeerId peer) {
    const auto it = objects.find(object);
    const char* fault = nullptr;
    // The order matters, as the later tests use the iterator that the first has checked. A remote
    // new master must hold a duplica, because the Migrate frame carries no data with it.
    if (it == objects.end() || !it->second.published)
      fault = "unknown object";
    else if (it->second.master != from)
      fault = "not from its master";
    else if (to == from || !stations.count(to) || stations[to].state != kStationParticipating)
      fault = "the new master is not a station of the session";
    else if (to != local && !it->second.holders.count(to))
      fault = "the new master holds no duplica";
    if (fault) {
      if (peer != kNoPeer) Reject(peer, "migration of 0x%x to 0x%x: %s", object, to, fault);
      else Log("netkit: migration of 0x%x to 0x%x refused: %s", object, to, fault);
      return false;
    }
    // Applied here first, then announced. The frame goes to all admitted peers, and a client that
    // does not have the object drops it.
    ApplyMigration(it->second, to);
    wire::Frame f;
    f.type = wire::FrameType::Migrate;
    f.a = object;
    f.b = from;
    f.c = to;
    Broadcast(f);
    return true;
  }
  // The master: checks its side of a change of master and starts it.
  bool b_StartMigration(Handle object, Handle to) {
    const auto it = objects.find(object);
    if (it == objects.end() || !it->second.published) return Fail(kUnknownObject);
    ObjectRec& obj = it->second;
    if (obj.master != local) return Fail(kNotMaster);
    // A request while one is under way counts as granted, even if it names another station; the
    // first one goes on.
    if (obj.migrating) return true;
    if (to == local || !stations.count(to) || stations[to].state != kStationParticipating) return Fail(kUnknownStation);
    const ClassDecl* decl = ClassOf(object);
    // The program may veto here, before anything has been sent or marked.
    if (decl->approve && !decl->approve(object)) return Fail(kMigrationRefused);
    // Fail returns false, so the expression both records the error and gives the result.
    if (role == Role::Host) return b_HostMigrate(object, local, to, kNoPeer) || Fail(kMigrationRefused);
    // The client stays the master until the host's Migrate frame comes back. In between b_Update
    // sends nothing, so no update of the old master can arrive at the host after the change.
    obj.migrating = true;
    wire::Frame f;
    f.type = wire::FrameType::Migrate;
    f.a = object;
    f.b = local;
    f.c = to;
    QueueFrame(hostPeer, f);
    return true;
  }
  // Host: a station asks for an object; its master is asked in turn.
  void HostAsk(Handle object, Handle asker, PeerId peer) {
    const auto it = objects.find(object);
    // A remote asker must hold a duplica. The host itself passes, since it has each published
    // object without being in the holder list.
    if (it == objects.end() || !it->second.published || (asker != local && !it->second.holders.count(asker)))
      return Reject(peer, "migration of 0x%x asked by 0x%x: it holds no duplica", object, asker);
    if (it->second.master == local) {
      b_StartMigration(object, asker);
      return;
    }
    // The host does not take the object away by itself: the master gets the question, runs its own
    // checks and answers with a Migrate frame.
    wire::Frame f;
    f.type = wire::FrameType::MigrateAsk;
    f.a = object;
    f.b = asker;
    QueueToStation(it->second.master, f);
  }

  // ---- the pass ----
  void Pass() {
    // Held for the whole pass, callbacks included; calls from other threads wait until it is over.
    std::lock_guard<std::recursive_mutex> lock(kit);
    if (!transport) return;
    if (transport->b_IsOpen()) {
      TransportEvent ev;
      // The cap keeps a flood of events from holding the lock without end. What is left over comes
      // in the next pass.
      for (u32 n = 0; n < 4096 && transport->b_Poll(&ev); ++n) HandleEvent(ev);
      Relevances();
      const i64 now = Now();
      if (role != Role::None && s.pingIntervalMs > 0 && now - lastPing >= static_cast<i64>(s.pingIntervalMs)) {
        lastPing = now;
        wire::Frame ping;
        ping.type = wire::FrameType::Ping;
        // The raw local clock, not session time: it comes back in the Pong and is compared with
        // the same clock.
        ping.t0 = static_cast<u64>(now);
        for (const auto& [id, rec] : peers)
          if (rec.station != 0) QueueFrame(id, ping, kChannelUnreliable);
      }
    }
    // Comes before the flush, so that frames queued by callbacks and served calls can leave in
    // this very pass.
    Drain();
    if (transport->b_IsOpen()) FlushQueues(false);
    if (terminating) TerminateStep();
    {
      // Taken and released with nothing inside, so that the notification does not overlap with a
      // waiter that is just going to sleep.
      std::lock_guard<std::mutex> pl(passMutex);
    }
    passed.notify_all();
  }
  // Runs the operation callbacks and the served calls queued so far (and
  // those they queue).
  void Drain() {
    // A callback may lead to another pass, by Schedule or by waiting in single-threaded mode. The
    // inner one returns here and the outer loop picks up whatever was added.
    if (inDrain) return;
    inDrain = true;
    while (!ops.empty() || !served.empty()) {
      std::vector<Operation> batch;
      // Callbacks may raise new operations; swapping keeps them from growing the list that is
      // being walked.
      batch.swap(ops);
      for (const Operation& op : batch)
        if (operationCallback) operationCallback(op);
      // Served after the operations, so a call on an object that has just arrived finds the
      // program already told of it.
      while (!served.empty()) {
        PendingCall call = std::move(served.front());
        served.pop_front();
        Serve(call);
      }
    }
    inDrain = false;
  }
  void TerminateStep() {
    // The first step says goodbye and empties the session; later passes only wait for the
    // transport to send what is left.
    if (!terminateStarted) {
      terminateStarted = true;
      terminateDeadline = Now() + s.terminateGraceMs;
      if (role == Role::Client && hostPeer != kNoPeer) {
        wire::Frame leaving;
        leaving.type = wire::FrameType::StationState;
        leaving.a = local;
        leaving.small = static_cast<u8>(kStationLeaving);
        QueueFrame(hostPeer, leaving);
      }
      // Forced and ahead of the disconnects, so the leaving notice is not held back by bundling.
      if (transport->b_IsOpen()) FlushQueues(true);
      closing.clear();
      for (const auto& [id, rec] : peers) closing.push_back(id);
      for (PeerId id : closing) transport->Disconnect(id);
      if (role != Role::None) EndSession();
      peers.clear();
      hostPeer = kNoPeer;
      // Delivers the removals raised by EndSession before the context is completed and its waiter
      // goes on.
      Drain();
    }
    bool pending = false;
    // Peers still receiving what was sent keep the transport open a while.
    if (transport->b_IsOpen()) {
      TransportEvent ev;
      // The tables these events refer to are already empty, so they are taken out and discarded.
      while (transport->b_Poll(&ev)) {
      }
      for (PeerId id : closing)
        if (transport->u32_Pending(id) != 0) pending = true;
    }
    // Returns and is called again by the next pass until nothing is pending or the grace time is
    // over.
    if (pending && Now() < terminateDeadline) return;
    transport->Close();
    initialized = false;
    stop.store(true);
    // Copied and cleared before Complete, since the waiter may destroy the context as soon as it
    // is done. The caller must keep it alive until then.
    RMCContext* context = terminating;
    terminating = nullptr;
    context->Complete(kOk);
  }

  // Waits (without the kit lock) until done() holds, the time runs out or the
  // facade stops.
  template <typename Done>
  bool WaitUntil(Done done, u32 timeoutMs) {
    i64 deadline;
    {
      // The caller must not hold the facade's lock in threaded mode: it is recursive, so releasing
      // it here would not let the kit thread in, and the wait would run to its time limit.
      std::lock_guard<std::recursive_mutex> lock(kit);
      deadline = Now() + timeoutMs;
    }
    for (;;) {
      {
        std::lock_guard<std::recursive_mutex> lock(kit);
        // The condition is tested before the clock, so even a time limit of 0 gets one look at it.
        if (done()) return true;
        if (Now() >= deadline) return false;
      }
      WaitStep();
    }
  }
  void WaitStep() {
    // There is no kit thread in this mode, so the waiting caller has to run the passes itself.
    if (s.singleThreaded) {
      Pass();
      transport->Wait(1);
      return;
    }
    std::unique_lock<std::mutex> pl(passMutex);
    // The short limit covers a notification that falls between the caller's test and this sleep;
    // it then costs 2 ms at most.
    passed.wait_for(pl, std::chrono::milliseconds(2));
  }

  bool EnsureOpen(u16 port) {
    // A transport that is already open is kept, whatever its port. b_CreateSession closes it first
    // when it needs another one.
    if (transport->b_IsOpen()) return true;
    Address bind;
    if (!b_ParseAddress(s.listenAddress, port, &bind)) return Fail(kBadArgument);
    // The port asked for wins over one written in the listen address. Port 0 lets the system
    // choose, and bound receives the result.
    bind.port = port;
    if (!transport->b_Open(bind, &bound)) return Fail(kTransportFailed);
    return true;
  }

  void KitThread() {
    while (!stop.load()) {
      // The pass takes and releases the kit lock; the wait after it runs without the lock, which
      // is when other threads get their turn. Wake cuts the wait short.
      Pass();
      transport->Wait(5);
    }
  }
};

// ---- RMCContext, RMCCall, ServedCall ----

bool RMCContext::b_IsDone() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return mb_Done;
}
Result RMCContext::GetResult() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Result;
}
void RMCContext::Complete(Result result) {
  // Notified under the lock: a waiter may destroy the context as soon as it
  // sees it done.
  std::lock_guard<std::mutex> lock(m_Mutex);
  mb_Done = true;
  m_Result = result;
  m_Done.notify_all();
}
bool RMCContext::b_Wait(u32 timeoutMs) {
  // Set in single-threaded mode by Terminate and b_StartCall. The context then has to drive the
  // facade itself, as nobody else would complete it.
  if (mp_Pump) {
    Facade::Impl& impl = *mp_Pump->mp_Impl;
    const i64 deadline = impl.transport->i64_NowMs() + timeoutMs;
    while (!b_IsDone() && impl.transport->i64_NowMs() < deadline) impl.WaitStep();
    return b_IsDone();
  }
  std::unique_lock<std::mutex> lock(m_Mutex);
  // The predicate guards against spurious wake-ups and against a completion that came before the
  // wait began.
  return m_Done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return mb_Done; });
}

void RMCCall::WriteU8(u8 v) { m_Fields.push_back(v); }
// Low byte first, whatever the machine: 0x1234 is written as 34 12. ServedCall reads the same
// order.
void RMCCall::WriteU16(u16 v) {
  WriteU8(static_cast<u8>(v));
  WriteU8(static_cast<u8>(v >> 8));
}
void RMCCall::WriteU32(u32 v) {
  WriteU16(static_cast<u16>(v));
  WriteU16(static_cast<u16>(v >> 16));
}
void RMCCall::WriteFloats(const f32* values, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    // The bits are copied as they are, so the value arrives exactly, without a conversion to text
    // or a rounding.
    u32 bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    WriteU32(bits);
  }
}
void RMCCall::WriteU32Vector(const std::vector<u32>& values) {
  // The count has 16 bits, so a longer vector is cut to its first 65535 elements. The loop below
  // ends even then, because its index reaches n without passing it.
  const u16 n = static_cast<u16>(std::min<std::size_t>(values.size(), 0xFFFF));
  WriteU16(n);
  for (u16 i = 0; i < n; ++i) WriteU32(values[i]);
}

// Failure is sticky: after one read too many, later reads fail as well, even if they would fit. A
// server can thus read its arguments in a row and test for failure once at the end.
bool ServedCall::b_Need(std::size_t n) {
  if (mb_Failed || Left() < n) {
    mb_Failed = true;
    return false;
  }
  return true;
}
u8 ServedCall::u8_Read() { return b_Need(1) ? m_Fields[m_Pos++] : 0; }
u16 ServedCall::u16_Read() {
  if (!b_Need(2)) return 0;
  // Both bytes were checked together, so the second index is within the data.
  const u16 v = static_cast<u16>(m_Fields[m_Pos] | (m_Fields[m_Pos + 1] << 8));
  m_Pos += 2;
  return v;
}
u32 ServedCall::u32_Read() {
  // The two halves are checked one by one. With just two bytes left, the low half is returned and
  // the failure flag is set, so the value must not be used without asking for the flag.
  const u32 low = u16_Read();
  return low | (static_cast<u32>(u16_Read()) << 16);
}
bool ServedCall::b_ReadFloats(f32* out, u32 count) {
  // Checks the whole array at once, so out is left untouched when the data is too short.
  if (!b_Need(static_cast<std::size_t>(count) * 4)) return false;
  for (u32 i = 0; i < count; ++i) {
    const u32 bits = u32_Read();
    std::memcpy(&out[i], &bits, sizeof bits);
  }
  return true;
}
bool ServedCall::b_ReadU32Vector(std::vector<u32>* out, u32 maxCount) {
  const u16 n = u16_Read();
  // The count comes from the network. It is held against the caller's limit and the bytes present
  // before the vector is resized.
  if (mb_Failed || n > maxCount || !b_Need(static_cast<std::size_t>(n) * 4)) {
    mb_Failed = true;
    return false;
  }
  out->resize(n);
  for (u16 i = 0; i < n; ++i) (*out)[i] = u32_Read();
  return true;
}

// ---- Facade ----

Facade::Facade(Settings settings) : mp_Impl(std::make_unique<Impl>(std::move(settings))) {
  Impl& impl = *mp_Impl;
  // Comes first, as the class table and digest must be complete before another thread or a joiner
  // can see them. They are not changed afterwards, so lookups such as u32_ClassId take no lock.
  impl.RegisterClasses();
  // The left side is the highest class id in use. On failure the facade stays uninitialised and
  // without a transport, and methods that need them answer kNotInitialized.
  if (impl.classes.size() + kFirstProgramClass - 1 > kMaxClassId) {
    impl.Fail(kBadArgument);
    return;
  }
  if (impl.s.memoryNetwork)
    impl.transport = impl.s.memoryNetwork->NewTransport();
  else
    impl.transport = NewEnetTransport(impl.s.compression, impl.s.keepAliveTimeoutMs, impl.s.connectionTimeoutMs);
  if (!impl.transport) {
    impl.Fail(kTransportFailed);
    return;
  }
  impl.stationName = wire::CleanText(impl.s.title, wire::kMaxStationName);
  // Set before the thread starts, which is why no lock is needed here.
  impl.initialized = true;
  if (impl.s.singleThreaded) {
    Impl* p = mp_Impl.get();
    // Without a thread of its own the facade lets the transport run passes through this hook.
    impl.transport->SetPump([p] { p->Pass(); });
  } else {
    impl.thread = std::thread([p = mp_Impl.get()] { p->KitThread(); });
  }
}

Facade::~Facade() {
  Impl& impl = *mp_Impl;
  // The order is what makes the end clean: stop the loop, wake the thread from its wait, join it,
  // and only then close the transport it was using.
  impl.stop.store(true);
  if (impl.transport) {
    impl.transport->SetPump(nullptr);
    impl.transport->Wake();
  }
  if (impl.thread.joinable()) impl.thread.join();
  if (impl.transport) impl.transport->Close();
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  // Gives the queued buffers back through the settings' allocator while those are still there.
  impl.peers.clear();
}

bool Facade::b_IsInitialized() const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return mp_Impl->initialized;
}
void Facade::SetOperationCallback(OperationCallback callback) {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  mp_Impl->operationCallback = std::move(callback);
}
void Facade::SetJoinApproval(JoinApproval approval) {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  mp_Impl->approval = std::move(approval);
}

bool Facade::b_CreateSession(const std::string& name, bool networked) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  if (!impl.initialized || impl.terminating) return impl.Fail(kNotInitialized);
  // Done is accepted along with Idle, because it is left over from a session that was joined and
  // has ended since.
  if (impl.role != Role::None ||
      (impl.join != JoinState::Idle && impl.join != JoinState::Failed && impl.join != JoinState::Done))
    return impl.Fail(kAlreadyInSession);
  if (networked) {
    // Discovery may have bound an ephemeral port: the session takes its own.
    if (impl.transport->b_IsOpen() && impl.bound.port != impl.s.sessionPort) impl.transport->Close();
    if (!impl.EnsureOpen(impl.s.sessionPort)) return false;
  }
  // From here Pass treats new connections as joiners. A session that is not networked opens
  // nothing, but otherwise runs through the same code with one station.
  impl.role = Role::Host;
  impl.networked = networked;
  impl.session = wire::SessionRecord{};
  impl.session.sessionId = impl.random();
  impl.session.name = wire::CleanText(name, wire::kMaxSessionName);
  impl.pendingSession = impl.session;
  // The session's creator is station 1 and the host; nextStation goes on from 2.
  impl.local = impl.host = MakeHandle(kStationClass, 1);
  impl.stations[impl.local] = StationRec{impl.local, impl.stationName, kStationParticipating, kNoPeer, -1};
  impl.sessionStart = impl.Now();
  impl.lastPing = impl.Now();
  impl.join = JoinState::Idle;
  impl.Emit(kOpAddToStore, impl.local, impl.local, impl.local);
  return true;
}

u32 Facade::u32_DiscoverSessions(u32 timeLimitMs, std::vector<SessionDescription>* out) {
  Impl& impl = *mp_Impl;
  {
    std::lock_guard<std::recursive_mutex> lock(impl.kit);
    out->clear();
    // The comma lets Fail record the error while the function returns its own value for "nothing".
    if (!impl.initialized || impl.terminating) return impl.Fail(kNotInitialized), 0;
    if (!impl.EnsureOpen(0)) return 0;
    // A new nonce for each search, so that late answers to the previous one are not mixed in.
    impl.nonce = impl.random();
    impl.found.clear();
    impl.answered.clear();
    impl.probed.clear();
    std::vector<std::string> targets = impl.s.discoveryAddresses;
    // With no addresses configured, the listen address is the one that is probed.
    if (targets.empty()) targets.push_back(impl.s.listenAddress);
    for (const std::string& text : targets) {
      Address a;
      if (b_ParseAddress(text, impl.s.sessionPort, &a)) impl.probed.push_back(a);
      else impl.Log("netkit: discovery address \"%s\" ignored: not a.b.c.d[:port]", text.c_str());
    }
    wire::Datagram probe;
    probe.type = wire::DatagramType::Probe;
    probe.nonce = impl.nonce;
    const std::vector<u8> bytes = wire::EncodeDatagram(probe);
    for (const Address& a : impl.probed) impl.transport->b_SendDatagram(a, bytes.data(), bytes.size());
    if (impl.s.broadcastDiscovery && impl.transport->b_EnableBroadcast())
      impl.transport->b_SendDatagram(Address{0xFFFFFFFFu, impl.s.sessionPort}, bytes.data(), bytes.size());
    impl.discovering = true;
  }
  // Waits without the lock, so that passes can collect the answers. It ends early once each probed
  // address has answered; with broadcast the number of answers is unknown, so the full time is
  // used.
  impl.WaitUntil(
      [&impl] {
        if (impl.s.broadcastDiscovery) return false;
        for (const Address& a : impl.probed)
          if (!impl.answered.count((static_cast<u64>(a.host) << 16) | a.port)) return false;
        return true;
      },
      timeLimitMs);
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  // Cleared under the lock, so an answer that comes later no longer touches the list.
  impl.discovering = false;
  *out = impl.found;
  return static_cast<u32>(out->size());
}

bool Facade::b_JoinSession(const SessionDescription& description) {
  Impl& impl = *mp_Impl;
  {
    std::lock_guard<std::recursive_mutex> lock(impl.kit);
    if (!impl.initialized || impl.terminating) return impl.Fail(kNotInitialized);
    if (impl.role != Role::None) return impl.Fail(kAlreadyInSession);
    if (!impl.EnsureOpen(0)) return false;
    impl.joinResult = kOk;
    impl.hostPeer = impl.transport->Connect(description.address);
    if (impl.hostPeer == kNoPeer) return impl.Fail(kTransportFailed);
    // The record must exist before the first events are handled: frames from a peer without one
    // are ignored, and the join request could not be queued.
    PeerRec rec;
    rec.id = impl.hostPeer;
    rec.address = description.address;
    impl.peers[impl.hostPeer] = std::move(rec);
    impl.join = JoinState::Connecting;
  }
  // The handshake itself runs in the passes; this call only watches join until it ends or the time
  // is up.
  impl.WaitUntil([&impl] { return impl.join == JoinState::Done || impl.join == JoinState::Failed; },
                 impl.s.connectionTimeoutMs);
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  if (impl.join == JoinState::Done) {
    impl.lastPing = impl.Now();
    return true;
  }
  // Three outcomes meet here: refused by the host, connection lost, or neither within the time. A
  // refusal leaves the connection open and a lost one has cleared hostPeer, hence the test below.
  const Result result = impl.join == JoinState::Failed ? impl.joinResult : kTimedOut;
  if (impl.hostPeer != kNoPeer) {
    impl.transport->Disconnect(impl.hostPeer);
    impl.peers.erase(impl.hostPeer);
    impl.hostPeer = kNoPeer;
  }
  impl.ResetSession();
  impl.join = JoinState::Idle;
  return impl.Fail(result);
}

bool Facade::b_InSession() const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return mp_Impl->role != Role::None;
}

SessionDescription Facade::CurrentSession() const {
  const Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  return Describe(impl.session, impl.bound);
}

bool Facade::b_SetSessionVersion(u32 version) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  if (impl.role != Role::Host) return impl.Fail(kNotMaster);
  // Other stations see this only after b_CommitSession.
  impl.pendingSession.versionField = version;
  return true;
}

bool Facade::b_SetSessionProperty(const std::string& key, const std::string& value) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  if (impl.role != Role::Host) return impl.Fail(kNotMaster);
  // Text that CleanText would alter is refused and not quietly changed, so the program finds its
  // property under exactly the key it set.
  if (key.empty() || key.size() > wire::kMaxPropertyKey || value.size() > wire::kMaxPropertyValue ||
      wire::CleanText(key, wire::kMaxPropertyKey) != key || wire::CleanText(value, wire::kMaxPropertyValue) != value)
    return impl.Fail(kBadArgument);
  auto& props = impl.pendingSession.properties;
  for (auto& [k, v] : props) {
    if (k == key) {
      v = value;
      return true;
    }
  }
  // The limit applies to new keys; an existing one was replaced above and can be changed even when
  // the list is full.
  if (props.size() >= wire::kMaxProperties) return impl.Fail(kBadArgument);
  props.emplace_back(key, value);
  return true;
}

bool Facade::b_CommitSession() {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  if (impl.role != Role::Host) return impl.Fail(kNotMaster);
  // The whole record is sent, not the differences, so a client simply overwrites its copy.
  impl.session = impl.pendingSession;
  wire::Frame f;
  f.type = wire::FrameType::SessionUpdate;
  f.session = impl.session;
  impl.Broadcast(f);
  impl.transport->Wake();
  return true;
}

Handle Facade::SessionMaster() const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return mp_Impl->role == Role::None ? 0 : mp_Impl->host;
}

Address Facade::BoundAddress() const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return mp_Impl->bound;
}

// Only registers the context; the work is done by TerminateStep in the following passes. In
// single-threaded mode someone must therefore go on calling Schedule or wait on the context.
void Facade::Terminate(RMCContext* context) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  context->mp_Pump = impl.s.singleThreaded ? this : nullptr;
  if (!impl.initialized || impl.terminating) {
    // With nothing to shut down the context completes at once with kOk. A second request while one
    // is running gets kNotInitialized, and the first goes on.
    context->Complete(impl.initialized ? kNotInitialized : kOk);
    return;
  }
  impl.terminating = context;
  impl.terminateStarted = false;
  if (impl.thread.joinable()) impl.transport->Wake();
}

Handle Facade::LocalStation() const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return mp_Impl->local;
}

void Facade::SetStationName(const std::string& name) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  impl.stationName = wire::CleanText(name, wire::kMaxStationName);
  const auto it = impl.stations.find(impl.local);
  // In a session this changes the local record alone and sends no frame. The others keep the name
  // that was given on joining.
  if (it != impl.stations.end()) it->second.name = impl.stationName;
}

std::string Facade::StationName(Handle station) const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  const auto it = mp_Impl->stations.find(station);
  return it == mp_Impl->stations.end() ? std::string() : it->second.name;
}

i32 Facade::i32_StationState(Handle station) const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  const auto it = mp_Impl->stations.find(station);
  return it == mp_Impl->stations.end() ? -1 : static_cast<i32>(it->second.state);
}

i32 Facade::i32_RoundTrip(Handle station) const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  // local is 0 outside a session, so 0 must not count as the own station here.
  if (station != 0 && station == mp_Impl->local) return 0;
  const auto it = mp_Impl->stations.find(station);
  return it == mp_Impl->stations.end() ? -1 : it->second.rtt;
}

Handle Facade::CreateObject(u32 classId, i32 objectId) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  if (impl.role == Role::None) return impl.Fail(kNoSession), 0;
  // Builds a trial handle just to ask whether the class exists; reserved ids fail here as well.
  if (classId > kMaxClassId || !impl.ClassOf(MakeHandle(classId, 1))) return impl.Fail(kBadArgument), 0;
  u32 id;
  if (objectId < 0) {
    if (impl.nextObject >= (1u << kObjectCounterBits)) return impl.Fail(kBadArgument), 0;
    // Station number above a 12-bit counter: the first object of station 2 gets (2 << 12) | 1 =
    // 8193. The counter starts at 1 and stops before 4096, so a station can draw 4095 ids in a
    // session.
    id = (ObjectIdOf(impl.local) << kObjectCounterBits) | impl.nextObject++;
  } else {
    // A program may choose its own id, but a client's must lie in its station's range, because the
    // host checks that when the object is published.
    if (static_cast<u32>(objectId) > kObjectIdMask || objectId == 0) return impl.Fail(kBadArgument), 0;
    id = static_cast<u32>(objectId);
  }
  const Handle handle = MakeHandle(classId, id);
  if (impl.objects.count(handle)) return impl.Fail(kBadArgument), 0;
  // The object exists only here until b_Publish, so its datasets can be filled in first and travel
  // with the creation frame.
  impl.objects[handle] = ObjectRec{handle, impl.local, false, impl.MakeDatasets(handle), {}, false};
  return handle;
}

bool Facade::b_Publish(Handle object) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  const auto it = impl.objects.find(object);
  // An object that another station masters is reported as unknown here, not as kNotMaster.
  if (it == impl.objects.end() || it->second.master != impl.local) return impl.Fail(kUnknownObject);
  // Publishing twice does nothing more and raises no second operation.
  if (it->second.published) return true;
  it->second.published = true;
  impl.Emit(kOpAddToStore, object, impl.local, impl.local);
  // The host sends to the stations itself; a client sends one frame to the host, which checks it
  // and spreads it.
  if (impl.role == Role::Host)
    impl.Spread(it->second);
  else
    impl.QueueFrame(impl.hostPeer, impl.CreateFrame(it->second));
  impl.transport->Wake();
  return true;
}

bool Facade::b_DeleteObject(Handle object) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  const auto it = impl.objects.find(object);
  if (it == impl.objects.end()) return impl.Fail(kUnknownObject);
  if (it->second.master != impl.local) return impl.Fail(kNotMaster);
  const bool published = it->second.published;
  // Taken before the erase, which destroys the record they are in.
  const std::set<Handle> holders = std::move(it->second.holders);
  impl.objects.erase(it);
  if (!published) return true;
  impl.Emit(kOpRemoveFromStore, object, impl.local, impl.local, true);
  wire::Frame f;
  f.type = wire::FrameType::ObjectRemove;
  f.a = object;
  f.small = 1;
  if (impl.role == Role::Host) {
    for (Handle h : holders) impl.QueueToStation(h, f);
  } else {
    impl.QueueFrame(impl.hostPeer, f);
  }
  impl.transport->Wake();
  return true;
}

bool Facade::b_IsValid(Handle object) const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return object != 0 && mp_Impl->Known(object);
}
bool Facade::b_IsMaster(Handle object) const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  // Known comes first: for an unknown handle outside a session the master and the local station
  // are both 0 and would compare as equal.
  return mp_Impl->Known(object) && mp_Impl->MasterOf(object) == mp_Impl->local;
}
bool Facade::b_IsDuplica(Handle object) const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return mp_Impl->Known(object) && mp_Impl->MasterOf(object) != mp_Impl->local;
}
Handle Facade::MasterStation(Handle object) const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return mp_Impl->MasterOf(object);
}

std::vector<Handle> Facade::Select(u32 classId, Selection which) const {
  const Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  std::vector<Handle> out;
  auto take = [&](Handle handle) {
    const bool master = impl.MasterOf(handle) == impl.local;
    // The inner comparison is true when masters are wanted and this is one, or when duplicas are
    // wanted and it is none.
    if (which == Selection::All || (which == Selection::Masters) == master) out.push_back(handle);
  };
  if (impl.role == Role::None) return out;
  if (classId == kStationClass) {
    for (const auto& [handle, st] : impl.stations) take(handle);
  } else if (classId == kSessionClass) {
    take(kSessionHandle);
  } else {
    // Objects that are not published yet stay out, even on the station that made them.
    for (const auto& [handle, obj] : impl.objects)
      if (ClassIdOf(handle) == classId && obj.published) take(handle);
  }
  return out;
}

u32 Facade::u32_ClassId(const std::string& name) const {
  const Impl& impl = *mp_Impl;
  if (name == "Station") return kStationClass;
  if (name == "Session") return kSessionClass;
  // The position gives the id. Reserved classes have an empty name, so an empty search must not
  // match them; 0 means not found.
  for (std::size_t i = 0; i < impl.classes.size(); ++i)
    if (!name.empty() && impl.classes[i].name == name) return kFirstProgramClass + static_cast<u32>(i);
  return 0;
}

u32 Facade::u32_MethodId(const std::string& name) const {
  const Impl& impl = *mp_Impl;
  // Takes "Class::method" or the bare method name. A bare name gives the first match in the order
  // of registration, so a name that several classes share should be qualified.
  const std::size_t colon = name.find("::");
  const std::string method = colon == std::string::npos ? name : name.substr(colon + 2);
  const u32 classId = colon == std::string::npos ? 0 : u32_ClassId(name.substr(0, colon));
  // A class that was named but not found must end the search here, since a classId of 0 would
  // match any class below.
  if (colon != std::string::npos && classId == 0) return 0;
  for (std::size_t i = 0; i < impl.methods.size(); ++i)
    if (impl.methods[i].name == method && (classId == 0 || impl.methods[i].classId == classId))
      return static_cast<u32>(i + 1);
  return 0;
}

bool Facade::b_StartCall(RMCCall* call, RMCContext* context, Handle object, u32 method) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  *call = RMCCall{};
  if (impl.role == Role::None || impl.terminating) return impl.Fail(kNoSession);
  // An object that is not published is unknown to the other stations, so no call can be made on
  // it, not even by its master.
  if (!impl.Known(object) || !impl.Published(object)) return impl.Fail(kUnknownObject);
  if (!impl.CallFits(object, method)) return impl.Fail(kUnknownMethod);
  const u32 flags = context->u32_Flags();
  if ((flags & kCallStation) && !(flags & (kCallAll | kCallDuplicas)) && !impl.stations.count(context->TargetStation()))
    return impl.Fail(kUnknownStation);
  call->mb_Valid = true;
  call->m_Object = object;
  call->m_Method = method;
  // The call keeps only a pointer, so the context has to live until b_SendCall has completed it.
  call->mp_Context = context;
  context->mp_Pump = impl.s.singleThreaded ? this : nullptr;
  return true;
}

bool Facade::b_SendCall(RMCCall* call) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  if (!call->mb_Valid) return impl.Fail(kBadArgument);
  // A started call can be sent once; another send needs a new b_StartCall.
  call->mb_Valid = false;
  RMCContext* context = call->mp_Context;
  // Checked again, because the session may have ended or the object gone while the arguments were
  // being written.
  if (impl.role == Role::None || !impl.CallFits(call->m_Object, call->m_Method) ||
      call->m_Fields.size() > wire::kMaxCallFields) {
    const Result fault = impl.role == Role::None ? kNoSession : kBadArgument;
    context->Complete(fault);
    return impl.Fail(fault);
  }
  const u32 flags = context->u32_Flags();
  const Handle target = context->TargetStation();
  bool remote = false;
  bool self = false;
  // The conditional picks which of the two flags is set for each recipient, so afterwards it is
  // known whether the call is served here, sent away, or both.
  for (Handle r : impl.Recipients(flags, call->m_Object, impl.local, target)) (r == impl.local ? self : remote) = true;
  // Takes a copy of the arguments, as the remote part below still needs them. The call is served
  // in Drain, not inside this function.
  if (self) impl.served.push_back(PendingCall{call->m_Object, call->m_Method, impl.local, call->m_Fields});
  if (remote) {
    if (impl.role == Role::Host) {
      impl.RouteCall(impl.local, call->m_Object, call->m_Method, flags, target, call->m_Fields, kNoPeer);
    } else {
      wire::Frame f;
      f.type = wire::FrameType::Call;
      f.a = call->m_Object;
      f.b = call->m_Method;
      f.c = flags;
      f.d = target;
      f.fields = std::move(call->m_Fields);
      impl.QueueFrame(impl.hostPeer, f, (flags & kCallUnreliable) ? kChannelUnreliable : kChannelReliable);
    }
  }
  // Completed as soon as the call is queued: success means that it was sent, not that a station
  // has served it. A call without recipients succeeds too.
  context->Complete(kCallSuccess);
  impl.transport->Wake();
  return true;
}

// Lets a program hold the kit still over several steps, such as using a dataset pointer. Each Lock
// needs its Unlock on the same thread.
void Facade::Lock() { mp_Impl->kit.lock(); }
void Facade::Unlock() { mp_Impl->kit.unlock(); }
void Facade::Schedule() { mp_Impl->Pass(); }

i64 Facade::i64_SessionTime() const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return mp_Impl->SessionTime();
}
Result Facade::LastError() const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return mp_Impl->lastError;
}
u32 Facade::u32_ClassDigest() const { return mp_Impl->digest; }

Dataset* Facade::p_Dataset(Handle object, u32 index) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  const auto it = impl.objects.find(object);
  if (it == impl.objects.end() || index >= it->second.datasets.size()) return nullptr;
  // The object owns the dataset. A pass may write to it or delete the object, so the pointer
  // should be used between Lock and Unlock and not kept.
  return it->second.datasets[index].data.get();
}

void Facade::Datasets(Handle object, u32 first, u32 count, Dataset** out) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  const auto it = impl.objects.find(object);
  // Fills each place in out, with null where the object or the dataset does not exist, so the
  // caller can test the entries one by one.
  for (u32 i = 0; i < count; ++i)
    out[i] = it != impl.objects.end() && first + i < it->second.datasets.size()
                 ? it->second.datasets[first + i].data.get()
                 : nullptr;
}

bool Facade::b_MarkChanged(Handle object, u32 index) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  const auto it = impl.objects.find(object);
  if (it == impl.objects.end() || index >= it->second.datasets.size()) return impl.Fail(kUnknownObject);
  if (it->second.master != impl.local) return impl.Fail(kNotMaster);
  // Only a mark: the data goes out with the next b_Update. An extrapolated dataset does not look
  // at it and decides by its tolerance.
  it->second.datasets[index].flag = true;
  return true;
}

bool Facade::b_Update(Handle object, i64 time) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  const auto it = impl.objects.find(object);
  if (it == impl.objects.end()) return impl.Fail(kUnknownObject);
  if (it->second.master != impl.local) return impl.Fail(kNotMaster);
  // Not an error, so lastError is left alone. A false from here, or because no dataset was due,
  // differs from a failure only in that.
  if (!it->second.published || it->second.migrating || impl.role == Role::None) return false;
  const bool sent = impl.b_UpdateObject(it->second, time);
  if (sent) impl.transport->Wake();
  return sent;
}

bool Facade::b_Refresh(Handle object, i64 time, u32 index, f32* out) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  const auto it = impl.objects.find(object);
  if (it == impl.objects.end() || index >= it->second.datasets.size()) return impl.Fail(kUnknownObject);
  auto* e = dynamic_cast<ExtrapolatedDataset*>(it->second.datasets[index].data.get());
  if (!e) return impl.Fail(kBadArgument);
  // Works on masters and duplicas alike. out must have room for the values of the dataset, as no
  // size is passed.
  e->At(time, out);
  return true;
}

namespace {
// Shared bounds check for the reckoning calls. Reserved classes have an empty list and give null
// for each index.
DeadReckoning* ReckoningOf(Facade::Impl& impl, u32 classId, u32 index) {
  if (classId < kFirstProgramClass || classId - kFirstProgramClass >= impl.classes.size()) return nullptr;
  auto& list = impl.reckoning[classId - kFirstProgramClass];
  return index < list.size() ? &list[index] : nullptr;
}
}  // namespace

bool Facade::b_SetDeadReckoning(u32 classId, u32 index, const DeadReckoning& dr) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  DeadReckoning* to = ReckoningOf(impl, classId, index);
  if (!to) return impl.Fail(kBadArgument);
  // The new values replace the old ones as a whole, but the previous convergence pair is put back
  // before the new one is offered to its own check. The cap at 0x7FFFFFFF keeps a large unsigned
  // delay from turning negative in the conversion.
  const u32 min = to->convergenceMinMs, max = to->convergenceMaxMs;
  *to = dr;
  to->convergenceMinMs = min;
  to->convergenceMaxMs = max;
  // The convergence pair goes through its own check.
  to->b_SetConvergenceDelays(static_cast<i32>(std::min<u32>(dr.convergenceMinMs, 0x7FFFFFFF)),
                             static_cast<i32>(std::min<u32>(dr.convergenceMaxMs, 0x7FFFFFFF)));
  return true;
}

bool Facade::b_SetConvergenceDelays(u32 classId, u32 index, i32 minMs, i32 maxMs) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  DeadReckoning* to = ReckoningOf(impl, classId, index);
  if (!to || !to->b_SetConvergenceDelays(minMs, maxMs)) return impl.Fail(kBadArgument);
  return true;
}

DeadReckoning Facade::GetDeadReckoning(u32 classId, u32 index) const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  const DeadReckoning* dr = ReckoningOf(*mp_Impl, classId, index);
  return dr ? *dr : DeadReckoning{};
}

void Facade::SetExtrapolationDelay(i32 ms) {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  // Handed over by MakeDatasets when an object is made, so this call does not touch datasets that
  // already exist.
  mp_Impl->stampDelay = ms;
}

const DatasetCounter* Facade::p_Counter(u32 classId, u32 index) const {
  const Impl& impl = *mp_Impl;
  // The subtraction needs the first test: for a class id below kFirstProgramClass it would wrap.
  if (classId < kFirstProgramClass || classId - kFirstProgramClass >= impl.counters.size()) return nullptr;
  const auto& list = impl.counters[classId - kFirstProgramClass];
  return index < list.size() ? list[index].get() : nullptr;
}

void Facade::ResetBandwidth() {
  for (auto& list : mp_Impl->counters)
    for (auto& counter : list) counter->bandwidth.Reset();
}

u64 Facade::u64_Rejections() const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  return mp_Impl->rejections;
}

void Facade::SetRelevance(Relevance relevance) {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  mp_Impl->relevance = std::move(relevance);
}

bool Facade::b_HoldsDuplica(Handle object, Handle station) const {
  const Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  const auto it = impl.objects.find(object);
  // The master's own copy is not a duplica.
  if (it == impl.objects.end() || !it->second.published || it->second.master == station) return false;
  // A published object in the local table that another station masters is a duplica held here. For
  // other stations just the host keeps a list, so a client gets false for them.
  if (station == impl.local) return true;
  return impl.role == Role::Host && it->second.holders.count(station) != 0;
}

bool Facade::b_AskMigration(Handle object) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  const auto it = impl.objects.find(object);
  if (it == impl.objects.end() || !it->second.published) return impl.Fail(kUnknownObject);
  // Nothing to ask for. Otherwise true means that the question was sent on; whether the object has
  // changed hands shows later in the kOpChangeMasterStation operation or in b_IsMaster.
  if (it->second.master == impl.local) return true;
  if (impl.role == Role::Host) {
    impl.HostAsk(object, impl.local, kNoPeer);
  } else {
    wire::Frame f;
    f.type = wire::FrameType::MigrateAsk;
    f.a = object;
    f.b = impl.local;
    impl.QueueFrame(impl.hostPeer, f);
  }
  impl.transport->Wake();
  return true;
}

bool Facade::b_MigrateTo(Handle object, Handle station) {
  Impl& impl = *mp_Impl;
  std::lock_guard<std::recursive_mutex> lock(impl.kit);
  // On the host the change is done when this returns true. On a client it has only been requested,
  // and b_IsMigrating stays true until the host has answered.
  const bool ok = impl.b_StartMigration(object, station);
  impl.transport->Wake();
  return ok;
}

bool Facade::b_IsMigrating(Handle object) const {
  std::lock_guard<std::recursive_mutex> lock(mp_Impl->kit);
  const auto it = mp_Impl->objects.find(object);
  return it != mp_Impl->objects.end() && it->second.migrating;
}

// Points into this description, so it is valid only as long as the description and its properties
// are not changed.
const std::string* SessionDescription::p_Property(const std::string& key) const {
  for (const auto& [k, v] : properties)
    if (k == key) return &v;
  return nullptr;
}

std::string ErrorText(Result result) {
  switch (result) {
    case kOk: return "no error";
    case kCallSuccess: return "call served";
    case kJoinRefused: return "join refused by the session";
    case kNotInitialized: return "the kit is not initialised";
    case kNoSession: return "no session";
    case kAlreadyInSession: return "already in a session";
    case kTransportFailed: return "the transport failed";
    case kTimedOut: return "timed out";
    case kProtocolMismatch: return "protocol version differs from the session's";
    case kEngineVersionMismatch: return "engine version differs from the session's";
    case kClassTableMismatch: return "class table differs from the session's";
    case kBadRequest: return "bad request";
    case kUnknownObject: return "unknown object";
    case kUnknownMethod: return "unknown method for the object";
    case kUnknownStation: return "unknown station";
    case kNotMaster: return "not the master";
    case kSessionEnded: return "the session ended";
    case kBadArgument: return "bad argument";
    case kMigrationRefused: return "migration refused";
    default: break;
  }
  // Codes without a text of their own, such as one an approval callback made up for a refusal, are
  // shown as a number.
  char text[48];
  std::snprintf(text, sizeof text, "unknown result 0x%08x", static_cast<u32>(result));
  return text;
}

}  // namespace netkit
