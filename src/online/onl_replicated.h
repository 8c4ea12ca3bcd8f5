// The replicated object: the networked twin of one world object. The
// station that masters it copies the object's state into eight datasets;
// the kit carries them to every station whose duplication space holds the
// object, where a duplica finds or copies the world object and feeds the
// received state into it. Its remote methods carry action changes, the
// apply switch, migration requests and script messages.
//
// Threads: the kit's thread runs the operation hooks and the served calls;
// they touch the bound object only under m_Lock and hand everything else to
// the main thread through the network event queue. Lock order: kit lock,
// then m_Lock; the main thread never calls the kit while it holds m_Lock.
#pragma once

#include <atomic>
#include <mutex>

#include "online/onl_messages.h"
#include "online/onl_rmc.h"
#include "online/onl_vars.h"
#include "platform/netkit/netkit.h"
#include "platform/sys/types.h"

class OBJ;
class REP;

namespace Quazal {

// The datasets and their wire forms (little-endian, fields back to back).
struct RepOBJAction {
  u16 m_uiCurrentAction = 0xFFFF;  // 0xFFFF: none
  static constexpr u32 kWireSize = 2;
  void Write(u8* out) const;
  void Read(const u8* in);
};
struct RepOBJConstants {
  bool m_bApply = false;
  bool m_bDynamic = false;
  u32 m_uiKey = 0;
  static constexpr u32 kWireSize = 6;
  void Write(u8* out) const;
  void Read(const u8* in);
};
struct RepOBJSector {
  i32 m_Sector = -1;  // -1: no sector
  static constexpr u32 kWireSize = 4;
  void Write(u8* out) const;
  void Read(const u8* in);
};
struct RepOBJOrientation {
  f32 m_fSightX = 0, m_fSightY = 0, m_fSightZ = 0;
};
struct RepOBJPosition {
  f32 m_fX = 0, m_fY = 0, m_fZ = 0;
};

// The class object: the declaration (eight datasets, five methods), the
// names, the field printer and the dispatcher of the served calls.
class _DOC_ReplicatedOBJ {
 public:
  static constexpr const char* kClassName = "ReplicatedOBJ";
  static constexpr u32 kDatasetCount = 8;
  static constexpr u32 kMethodCount = 5;
  static const char* const kMethods[kMethodCount];
  // Dataset indexes in the kit (declaration order, from 0).
  static constexpr u32 kAction = 0, kConstants = 1, kSector = 2, kOrientation = 3, kPosition = 4, kStdVars = 5,
                       kUnreliableVars = 6, kUponRequestVars = 7;
  static netkit::ClassDecl Declaration();
  // Dataset class name by index, 1 to 8 ("Invalid dataset index" else).
  static const char* pz_DatasetName(u32 index);
  // Formats a field of a dataset member ("%d" integers and bools, "%f"
  // floats) of the object; false for a name it does not know and for the
  // three variable datasets.
  static bool b_FieldText(netkit::Facade* facade, netkit::Handle object, const char* member, const char* field,
                          char* out, u32 size);
  // Serves a call on the kit thread; 0x60001 when served.
  static netkit::Result Serve(netkit::Facade* facade, netkit::ServedCall& call);
  // The method index (ONL_kRep...) of a kit method id, or kMethodCount.
  static u32 u32_MethodIndex(const netkit::Facade& facade, u32 methodId);
};

// The duplicated-object base: the datasets, read and written through the
// kit under its lock.
class _DO_ReplicatedOBJ {
 public:
  _DO_ReplicatedOBJ(netkit::Facade* facade, netkit::Handle handle) : mpo_Facade(facade), m_Handle(handle) {}
  virtual ~_DO_ReplicatedOBJ() = default;
  _DO_ReplicatedOBJ(const _DO_ReplicatedOBJ&) = delete;
  _DO_ReplicatedOBJ& operator=(const _DO_ReplicatedOBJ&) = delete;
  netkit::Handle Handle() const { return m_Handle; }
  netkit::Facade* po_Facade() const { return mpo_Facade; }

  RepOBJAction GetAction() const;
  void SetAction(const RepOBJAction& v);
  RepOBJConstants GetConstants() const;
  void SetConstants(const RepOBJConstants& v);
  RepOBJSector GetSector() const;
  // Sets the value and requests its update.
  void SetSector(i32 sector);
  // The visible values: the master's last set, a duplica's extrapolation.
  RepOBJPosition GetPosition() const;
  RepOBJOrientation GetOrientation() const;
  // Master: new values at the kit's time.
  void SetPosition(const RepOBJPosition& v, bool continuityBreak = false);
  void SetOrientation(const RepOBJOrientation& v, bool continuityBreak = false);

 protected:
  netkit::Facade* mpo_Facade;
  netkit::Handle m_Handle;

 private:
  bool b_GetBytes(u32 index, u8* out, u32 size) const;
  void SetBytes(u32 index, const u8* in, u32 size, bool mark);
  template <class T>
  T Get(u32 index) const {
    T v;
    u8 b[T::kWireSize];
    if (b_GetBytes(index, b, sizeof b)) v.Read(b);
    return v;
  }
  template <class T>
  void Put(u32 index, const T& v, bool mark) {
    u8 b[T::kWireSize];
    v.Write(b);
    SetBytes(index, b, sizeof b, mark);
  }
  void GetAxes(u32 index, f32* out) const;
  void SetAxes(u32 index, const f32* in, bool continuityBreak);
};

}  // namespace Quazal

class ReplicatedOBJ : public Quazal::_DO_ReplicatedOBJ {
 public:
  ReplicatedOBJ(netkit::Facade* facade, netkit::Handle handle);
  ~ReplicatedOBJ() override;

  // Master: a new instance of the class, known to the layer, not yet
  // published; null when the kit refuses it.
  static ReplicatedOBJ* po_Create(netkit::Facade* facade);
  // The layer's instance of a handle (any thread), or null.
  static ReplicatedOBJ* po_Find(u32 handle);

  bool b_Publish();
  void SetObject(OBJ* object);
  OBJ* po_GetObject();

  // Senders (main thread).
  bool SendActionSet(u16 mdfId, u16 action, i32 flags);
  bool SendApplySet(bool apply);
  bool AskMigration();
  // A message to this object's stations: target -1 to -4 or a station
  // handle; reliable 1 is reliable. Nothing is sent for target -4 from a
  // station that does not master the object.
  bool SendMsg(u32 sender, i32 target, i32 reliable, i8 mdfIdx, u16 msgId, u8 ctrlFlags,
               const ONL_tt_MessageValues& values);
  // The message natives' form: when the handle names a replicated object
  // of the current session, it sends (id cut to 16 bits, rank 0 to 127);
  // false when nothing was sent.
  static bool SendMsg(u32 handle, u32 sender, i32 station, u32 flagIsOne, i32 rank, i32 id, u8 mask,
                      const ONL_tt_MessageValues* values);

  // Main thread, through the event queue.
  u32 b_IsInitDoReady();
  void ApplyInitDo();
  void SetApply(bool apply);
  void ForceVarsRefresh();
  // The destroy event: unbinds the object (argument 1: it became
  // irrelevant, 0: it was deleted).
  void ApplyDestroy(u32 flag);

  // Kit hooks (kit thread).
  u32 b_Approve();
  void ObjectInitialised();
  // -1 when the other handle is not a ReplicatedOBJ of the layer.
  f32 f32_DistanceTo(u32 otherHandle) const;
  void OperationBegins(const netkit::Operation& op);
  void OperationEnds(const netkit::Operation& op);

  // Served calls (kit thread).
  void ProcessActionSet(u16 mdfId, u16 action, i32 flags);
  void ProcessApplySet(bool apply);
  void QueueMessageBw(u32 sender, i8 mdfIdx, u16 msgId, u8 ctrlFlags, u32 mask, const std::vector<u32>& values,
                      netkit::Handle caller);
  void QueueMessage(u32 sender, i8 mdfIdx, u16 msgId, u8 ctrlFlags, const ONL_tt_MessageValues& values,
                    netkit::Handle caller);

  // Script variables (online/onl_vars.cpp). Master: the datasets built
  // from the bound object and captured; duplica: descriptors of the bound
  // object's variables and the received datasets written into them.
  void BuildVarDatasets();
  void ClearVarDatasets();
  void BuildVarDescriptors();
  bool b_UpdateVarDatasets();
  void RefreshVars();
  // The next update of each variable dataset carries the whole vector
  // (and, ForSending, goes out).
  void MarkVarDatasetsWhole();
  void MarkVarDatasetsForSending();
  void RequestUponRequestVars();
  // Per variable dataset: set by a received update (kit thread), cleared by
  // RefreshVars; 1 at first so that the first refresh always reads.
  std::atomic<u8> m_abVarsReceived[3] = {1, 1, 1};
  std::vector<ONL_tt_VarDescriptor> m_aVarDescriptors[3];
  // Master: the variable datasets as the capture pass reaches them.
  ONL_tt_VarDatasetLinks m_VarDatasets;

  // Own fields (not replicated).
  OBJ* m_pObject = nullptr;
  std::mutex m_Lock;
  std::atomic<u8> m_bMigrated{0};
  std::atomic<u8> m_bMigrationInProgress{0};
  std::atomic<u16> m_uiPendingActionMdfId{0xFFFF};
  std::atomic<u16> m_uiPendingAction{0xFFFF};
  std::atomic<i32> m_iPendingActionFlags{0};
  u8 m_bVarsReady = 0;
  i64 m_tCreation = 0;
  std::atomic<u32> m_uiInitDoState{0};
  // Its creation step was refused (a peer taking over an object it does
  // not own): it never binds a local object.
  u8 m_bRefused = 0;

 private:
  REP* po_Rep() const;  // the bound object's replication modifier (under m_Lock)
  bool b_MayTakeStoredObject(const Quazal::RepOBJConstants& c, OBJ* stored);
  bool b_Call(u32 method, CountedRMCContext* context, netkit::RMCCall* call);
};

// Who may make a served call, as the kit knows it.
struct ONL_tt_CallerView {
  netkit::Handle caller = 0;     // the station of the connection (0: none)
  netkit::Handle master = 0;     // the object's current master station
  bool b_LocalIsMaster = false;  // this station masters the object
  bool b_CallerInSession = false;
  bool b_CallerHoldsDuplica = false;
};
// Serves method `index` on the object with the checks on peers: the action
// and apply calls only from the object's master; migration only on the
// master, for a station of the session that holds a duplica (*migrateTo
// names it). A refused call is counted, reported with the station and
// answered with an error.
netkit::Result ONL_ServeReplicatedMethod(ReplicatedOBJ* object, u32 index, netkit::ServedCall& call,
                                         const ONL_tt_CallerView& view, netkit::Handle* migrateTo);
// The delivery flags of the replicated object's own calls: ProcessActionSet
// and ProcessApplySet to the duplicas (0x200), ProcessAskMigration to the
// master (0x400), both reliable (0x8 cleared).
void ONL_ReplicatedCallFlags(u32 method, CountedRMCContext* context);
// Served calls refused since start-up.
u64 ONL_u64_DroppedCalls();

// What the action layer calls when an object's current action changes on
// its master: the replicated object bound to the object's replication
// modifier sends it to the duplicas. False when nothing was sent.
bool SendActionSet(OBJ* object, u16 mdfId, u16 action, i32 flags);

// Installs the replicated object's hooks into the layer (start-up) and
// forgets every instance once the kit is down (shutdown).
void ONL_InstallReplicatedOBJ();
void ONL_ForgetReplicatedOBJs();
// The operation callback's part for replicated objects (kit thread).
void ONL_ReplicatedOperation(const netkit::Operation& op);
