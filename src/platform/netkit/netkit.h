// netkit: the networking kit the online layer runs on. A facade holds
// everything (no globals), so one process may run several stations.
//
// Topology: a star through the session master (the host). The host keeps
// the authoritative list of stations and objects, answers discovery, admits
// joiners and relays remote calls; other stations talk only to it. There is
// no host migration: when the host leaves, the session ends, and every
// station sees all stations and objects removed (operation 9) before its
// session is gone.
//
// Handles: 32 bits, the class id in the upper 10 bits and the object id in
// the lower 22; 0 is no object. Class 1 is `Station`, class 2 `Session`
// (one object, id 1); the program's classes follow from 3, the declaration
// sets initialised from the most recently registered (see DeclarationSet).
//
// Threads: one kit thread per facade (unless single-threaded) receives from
// the transport and runs every callback and served call, holding the kit
// lock. Every public call takes the kit lock; calls that wait (discovery,
// join, termination) wait without it, and must not be made from a callback
// or while the caller holds the kit lock. In single-threaded mode nothing
// happens between calls to Schedule (one scheduler pass on the caller),
// except inside the waiting calls, which run passes themselves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/netkit/netkit_dataset.h"
#include "platform/netkit/netkit_transport.h"
#include "platform/sys/types.h"

namespace netkit {

using Result = i32;
using Handle = u32;

// ---- Results ----
inline constexpr Result kOk = 0;
inline constexpr Result kCallSuccess = 0x60001;  // a served call's answer when it succeeded
inline constexpr Result kJoinRefused = static_cast<Result>(0x8006000Cu);
inline constexpr Result kNotInitialized = static_cast<Result>(0x80060101u);
inline constexpr Result kNoSession = static_cast<Result>(0x80060102u);
inline constexpr Result kAlreadyInSession = static_cast<Result>(0x80060103u);
inline constexpr Result kTransportFailed = static_cast<Result>(0x80060104u);
inline constexpr Result kTimedOut = static_cast<Result>(0x80060105u);
inline constexpr Result kProtocolMismatch = static_cast<Result>(0x80060106u);
inline constexpr Result kEngineVersionMismatch = static_cast<Result>(0x80060107u);
inline constexpr Result kClassTableMismatch = static_cast<Result>(0x80060108u);
inline constexpr Result kBadRequest = static_cast<Result>(0x80060109u);
inline constexpr Result kUnknownObject = static_cast<Result>(0x8006010Au);
inline constexpr Result kUnknownMethod = static_cast<Result>(0x8006010Bu);
inline constexpr Result kUnknownStation = static_cast<Result>(0x8006010Cu);
inline constexpr Result kNotMaster = static_cast<Result>(0x8006010Du);
inline constexpr Result kSessionEnded = static_cast<Result>(0x8006010Eu);
inline constexpr Result kBadArgument = static_cast<Result>(0x8006010Fu);
inline constexpr Result kMigrationRefused = static_cast<Result>(0x80060110u);

// The text of a result ("unknown result 0x...") for any other value.
std::string ErrorText(Result result);

// ---- Handles ----
inline constexpr u32 kClassIdShift = 22;
inline constexpr u32 kObjectIdMask = (1u << kClassIdShift) - 1;
inline constexpr u32 kMaxClassId = 1023;
inline constexpr u32 kStationClass = 1;
inline constexpr u32 kSessionClass = 2;
inline constexpr u32 kFirstProgramClass = 3;

constexpr Handle MakeHandle(u32 classId, u32 objectId) { return (classId << kClassIdShift) | (objectId & kObjectIdMask); }
constexpr u32 ClassIdOf(Handle handle) { return handle >> kClassIdShift; }
constexpr u32 ObjectIdOf(Handle handle) { return handle & kObjectIdMask; }
inline constexpr Handle kSessionHandle = MakeHandle(kSessionClass, 1);

// ---- Stations ----
inline constexpr u32 kStationJoining = 1;        // asking to join (what join approval sees)
inline constexpr u32 kStationCreating = 2;       // creating its session
inline constexpr u32 kStationParticipating = 3;  // in the session
inline constexpr u32 kStationLeaving = 4;        // its departure is under way; not counted as a player

// ---- Operations and join approval ----
inline constexpr u32 kOpAddToStore = 6;
inline constexpr u32 kOpRemoveFromStore = 9;
inline constexpr u32 kOpChangeMasterStation = 13;

inline constexpr u8 kOpBegins = 1;
inline constexpr u8 kOpEnds = 2;

// Each operation is reported twice: as it begins and as it ends.
struct Operation {
  u32 type = 0;
  Handle object = 0;
  Handle oldMaster = 0;
  Handle newMaster = 0;
  bool deleted = true;  // remove-from-store: deleted (true) or no longer relevant
  u8 phase = kOpEnds;
};
using OperationCallback = std::function<void(const Operation&)>;

inline constexpr u32 kJoinUndecided = 0;
inline constexpr u32 kJoinAccept = 2;
inline constexpr u32 kJoinRefuse = 3;

// What the host knows of a station asking to join: its own records, never
// values the joiner claims (the name is the joiner's, bounded and cleaned).
struct JoinRequest {
  Handle station = 0;
  std::string name;
  u32 state = kStationJoining;
};
struct JoinAnswer {
  u32 decision = kJoinUndecided;
  Result code = kJoinRefused;
};
using JoinApproval = std::function<JoinAnswer(const JoinRequest&)>;

// ---- Remote calls ----
inline constexpr u32 kCallUnreliable = 0x8;
inline constexpr u32 kCallDuplicas = 0x200;
inline constexpr u32 kCallMaster = 0x400;
inline constexpr u32 kCallStation = 0x800;
inline constexpr u32 kCallAll = 0x1000;
inline constexpr u32 kCallIncludeLocal = 0x2000;

class Facade;

// A call context: delivery flags, a target station and, once the call is
// sent (or the termination done), a result that the caller may wait on.
class RMCContext {
 public:
  void SetFlag(u32 flag) { m_Flags |= flag; }
  void ClearFlag(u32 flag) { m_Flags &= ~flag; }
  u32 u32_Flags() const { return m_Flags; }
  void SetTargetStation(Handle station) { m_Target = station; }
  Handle TargetStation() const { return m_Target; }
  bool b_IsDone() const;
  Result GetResult() const;
  // Waits until the context is done (a single-threaded facade runs its
  // passes meanwhile); false when the time ran out.
  bool b_Wait(u32 timeoutMs);

 private:
  friend class Facade;
  void Complete(Result result);

  u32 m_Flags = 0;
  Handle m_Target = 0;
  Facade* mp_Pump = nullptr;
  mutable std::mutex m_Mutex;
  std::condition_variable m_Done;
  bool mb_Done = false;
  Result m_Result = kOk;
};

// An outgoing call: StartCall prepares it, the writes add its fields (little
// endian), SendCall sends it.
class RMCCall {
 public:
  bool b_IsValid() const { return mb_Valid; }
  Handle Object() const { return m_Object; }
  // Bytes of the fields written so far.
  std::size_t FieldBytes() const { return m_Fields.size(); }
  void WriteU8(u8 v);
  void WriteU16(u16 v);
  void WriteU32(u32 v);
  void WriteFloats(const f32* values, u32 count);
  // A member vector of 32-bit words: u16 count, then the words.
  void WriteU32Vector(const std::vector<u32>& values);

 private:
  friend class Facade;
  bool mb_Valid = false;
  Handle m_Object = 0;
  u32 m_Method = 0;
  RMCContext* mp_Context = nullptr;
  std::vector<u8> m_Fields;
};

// A served call: its fields, read in order with bounds (a read past the end
// yields 0 and marks the call failed), and the station that made it, which
// the kit takes from the connection it arrived on, never from its fields.
class ServedCall {
 public:
  ServedCall() = default;
  // A call as the kit would serve it (for the program's own tests and fuzz
  // targets of its served methods).
  ServedCall(Handle object, u32 method, Handle caller, std::vector<u8> fields)
      : m_Object(object), m_Method(method), m_Caller(caller), m_Fields(std::move(fields)) {}
  Handle Object() const { return m_Object; }
  u32 u32_Method() const { return m_Method; }
  Handle CallingStation() const { return m_Caller; }
  u8 u8_Read();
  u16 u16_Read();
  u32 u32_Read();
  bool b_ReadFloats(f32* out, u32 count);
  bool b_ReadU32Vector(std::vector<u32>* out, u32 maxCount);
  bool b_Failed() const { return mb_Failed; }
  std::size_t Left() const { return m_Fields.size() - m_Pos; }

 private:
  friend class Facade;
  bool b_Need(std::size_t n);
  Handle m_Object = 0;
  u32 m_Method = 0;
  Handle m_Caller = 0;
  std::vector<u8> m_Fields;
  std::size_t m_Pos = 0;
  bool mb_Failed = false;
};

// ---- Classes ----

// A dataset of a class: its name, its update filter, whether its updates
// go reliably, and what holds its state (null: a BytesDataset of size bytes,
// or, for the extrapolated filter, an ExtrapolatedDataset of size axes).
struct DatasetDecl {
  DatasetDecl() = default;
  DatasetDecl(const char* n) : name(n) {}         // NOLINT: a name alone is a basic dataset
  DatasetDecl(std::string n) : name(std::move(n)) {}  // NOLINT
  DatasetDecl(std::string n, UpdateFilter f, u32 sz = 0, std::function<std::unique_ptr<Dataset>()> make = {})
      : name(std::move(n)), filter(f), size(sz), factory(std::move(make)) {}
  std::string name;
  UpdateFilter filter = UpdateFilter::Basic;
  u32 size = 0;
  std::function<std::unique_ptr<Dataset>()> factory;
  bool b_Reliable() const { return filter != UpdateFilter::Extrapolated; }
};

struct ClassDecl {
  std::string name;
  std::vector<DatasetDecl> datasets;
  std::vector<std::string> methods;
  // Serves the class's calls; answers kCallSuccess when the call was served.
  std::function<Result(ServedCall&)> dispatch;
  // Called at the begin and the end of an operation that touches a dataset
  // (kOpDatasetUpdate on a received update, kOpChangeMasterStation) for
  // each dataset it touches, under the kit lock.
  std::function<void(Handle object, u32 dataset, u32 opType, u8 phase)> datasetHook;
  // Approval query of the master before the object migrates away; null or
  // true approves.
  std::function<bool(Handle object)> approve;
};
// A declaration set: its classes, the ids it reserves before them, and a
// name by which a second registration of the same set is ignored. The kit
// initialises the sets from the last of Settings::declarationSets (the most
// recently registered) to the first, each taking the next class ids.
struct DeclarationSet {
  DeclarationSet() = default;
  DeclarationSet(std::vector<ClassDecl> c, std::string n = {}, u32 r = 0)  // NOLINT: a list of classes is a set
      : classes(std::move(c)), name(std::move(n)), reserve(r) {}
  std::vector<ClassDecl> classes;
  std::string name;
  u32 reserve = 0;
};

// ---- Settings ----
struct Allocator {
  void* (*alloc)(std::size_t size, void* user) = nullptr;
  void (*release)(void* block, void* user) = nullptr;
  void* user = nullptr;
};

struct Settings {
  std::string title = "ZeM";
  // The kit allocates its message buffers through these (null: new/delete).
  Allocator allocator;
  // Address the session listens on and stations bind to.
  std::string listenAddress = "127.0.0.1";
  u16 sessionPort = 9876;  // 0: the system chooses (see BoundAddress)
  // Where discovery sends its probes ("a.b.c.d" or "a.b.c.d:port"; no port:
  // sessionPort). Empty: listenAddress at sessionPort.
  std::vector<std::string> discoveryAddresses;
  // Also probe 255.255.255.255 at sessionPort; off unless set.
  bool broadcastDiscovery = false;
  u32 protocolVersion = 1;
  u32 engineVersion = 0;
  u32 topology = 0;
  u32 connectionTimeoutMs = 30000;
  // ENet: a peer that acknowledges nothing this long is lost (the connection
  // time-out bounds it).
  u32 keepAliveTimeoutMs = 5000;
  u32 bundlingFlushMs = 0;  // 0: every pass sends at once
  bool compression = true;  // zlib on the ENet transport
  u32 pingIntervalMs = 250;
  u32 terminateGraceMs = 1000;
  // Bytes queued for one peer beyond which it is dropped.
  std::size_t peerQueueBytes = 1u << 20;
  // Reliable packets in flight to one peer before queueing starts.
  u32 peerWindow = 256;
  bool singleThreaded = false;
  // The transport: an in-memory network, or ENet (null).
  MemoryNetwork* memoryNetwork = nullptr;
  // Log lines of the kit (dropped frames and peers, served-call failures).
  std::function<void(const std::string&)> log;
  // Called with each error the kit records as its last error.
  std::function<void(Result)> errorSignal;
  std::vector<DeclarationSet> declarationSets;
};

// A session found by discovery.
struct SessionDescription {
  std::string name;
  u32 sessionId = 0;
  u32 versionField = 0;
  std::vector<std::pair<std::string, std::string>> properties;
  Address address;
  // The value of a property, or null.
  const std::string* p_Property(const std::string& key) const;
};

enum class Selection { All, Masters, Duplicas };

// Duplication space: whether an object is relevant to a station (the host
// asks for every published object and every station but the object's
// master; aged is true when the station already holds a duplica).
using Relevance = std::function<bool(Handle object, Handle station, bool aged)>;

// ---- The facade ----
class Facade {
 public:
  explicit Facade(Settings settings);
  ~Facade();
  Facade(const Facade&) = delete;
  Facade& operator=(const Facade&) = delete;

  bool b_IsInitialized() const;
  void SetOperationCallback(OperationCallback callback);
  void SetJoinApproval(JoinApproval approval);

  // Sessions.
  bool b_CreateSession(const std::string& name, bool networked);
  u32 u32_DiscoverSessions(u32 timeLimitMs, std::vector<SessionDescription>* out);
  bool b_JoinSession(const SessionDescription& description);
  bool b_InSession() const;
  // The session's description as the local station knows it.
  SessionDescription CurrentSession() const;
  // Session master only: changes to the description, sent by Commit.
  bool b_SetSessionVersion(u32 version);
  bool b_SetSessionProperty(const std::string& key, const std::string& value);
  bool b_CommitSession();
  Handle SessionMaster() const;
  // Where the session listens (after a networked create) or the station is
  // bound.
  Address BoundAddress() const;
  // Leaves the session, closes the transport and stops the kit thread; the
  // context completes (kOk) within terminateGraceMs plus a pass; it must
  // live until then.
  void Terminate(RMCContext* context);

  // Stations.
  Handle LocalStation() const;
  void SetStationName(const std::string& name);
  std::string StationName(Handle station) const;
  i32 i32_StationState(Handle station) const;  // -1: no such station
  i32 i32_RoundTrip(Handle station) const;     // ms; -1 before an estimate

  // Duplicated objects.
  Handle CreateObject(u32 classId, i32 objectId);  // -1: the kit chooses
  // Sends the object with its creation data (every dataset, whole).
  bool b_Publish(Handle object);
  bool b_DeleteObject(Handle object);
  bool b_IsValid(Handle object) const;
  bool b_IsA(Handle object, u32 classId) const { return b_IsValid(object) && ClassIdOf(object) == classId; }
  bool b_IsMaster(Handle object) const;
  bool b_IsDuplica(Handle object) const;
  Handle MasterStation(Handle object) const;
  std::vector<Handle> Select(u32 classId, Selection which) const;
  u32 u32_ClassId(const std::string& name) const;  // 0: unknown

  // Datasets (index from 0 in declaration order). The dataset lives as long
  // as the object; on a threaded kit touch it under Lock.
  Dataset* p_Dataset(Handle object, u32 index);
  template <typename T>
  T* p_DatasetAs(Handle object, u32 index) {
    return dynamic_cast<T*>(p_Dataset(object, index));
  }
  // Datasets first .. first + count - 1 of an object into out (null where
  // there is none): one look-up for several.
  void Datasets(Handle object, u32 first, u32 count, Dataset** out);
  // Sets the flag its filter reads: changed (basic), the request (upon
  // request) or the dirty flag.
  bool b_MarkChanged(Handle object, u32 index);
  // Master: sends the updates its datasets' filters let pass at time.
  bool b_Update(Handle object, i64 time);
  // Duplica: the visible values of its extrapolated datasets at time.
  bool b_Refresh(Handle object, i64 time, u32 index, f32* out);
  // Dead reckoning of a class's extrapolated dataset (any station; each
  // uses its own). A refused convergence pair keeps the previous pair.
  bool b_SetDeadReckoning(u32 classId, u32 index, const DeadReckoning& dr);
  bool b_SetConvergenceDelays(u32 classId, u32 index, i32 minMs, i32 maxMs);
  DeadReckoning GetDeadReckoning(u32 classId, u32 index) const;
  // A delay added (signed) to the stamp of every received extrapolated update.
  void SetExtrapolationDelay(i32 ms);
  // Counters of a class's dataset (null for an unknown one).
  const DatasetCounter* p_Counter(u32 classId, u32 index) const;
  void ResetBandwidth();
  // Updates, creations, removals and migrations refused from peers.
  u64 u64_Rejections() const;

  // Duplication space (host): null means every station holds every object.
  void SetRelevance(Relevance relevance);
  bool b_HoldsDuplica(Handle object, Handle station) const;

  // Migration. Ask: a duplica asks the master to hand the object to this
  // station. Attempt: the master hands it to a session station that holds
  // a duplica. Operation 13 begins and ends on every station.
  bool b_AskMigration(Handle object);
  bool b_MigrateTo(Handle object, Handle station);
  bool b_IsMigrating(Handle object) const;

  // Remote calls. Method ids: "Class::Method" or the first method of that
  // name; 0 when unknown.
  u32 u32_MethodId(const std::string& name) const;
  bool b_StartCall(RMCCall* call, RMCContext* context, Handle object, u32 method);
  bool b_SendCall(RMCCall* call);

  // Kit lock, scheduler, clock, errors.
  void Lock();
  void Unlock();
  void Schedule();
  i64 i64_SessionTime() const;
  Result LastError() const;
  u32 u32_ClassDigest() const;

  struct Impl;

 private:
  friend class RMCContext;
  std::unique_ptr<Impl> mp_Impl;
};

}  // namespace netkit
