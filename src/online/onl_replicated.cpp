/*
 * Ties game objects to their counterparts in the networking kit. On the publishing station
 * po_Create makes the kit object, SetObject binds the game object and b_Publish announces it;
 * elsewhere ONL_ReplicatedOperation sees the duplica arrive, registers an instance and queues the
 * creation that ApplyInitDo carries out. Received calls run through Serve and
 * ONL_ServeReplicatedMethod, which check the caller before the change is stored or queued. A
 * registry owns the instances by handle. The kit's lock comes before m_Lock, so the facade must
 * not be called while m_Lock is held.
 */
#include "online/onl_replicated.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "math/math_transforms.h"
#include "modifiers/anim/anim_modifiers.h"
#include "online/onl_camera.h"
#include "online/onl_classes.h"
#include "online/onl_events.h"
#include "online/onl_session.h"
#include "online/rep_replication.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Object callbacks a dynamic copy receives after its creation step.
constexpr u32 kCallbackCopyMade = 0x1BFFFF;
constexpr u32 kCallbackCopyReady = 0x1CFFFF;

// Guards the map, not the instances. The raw pointer that po_Find returns lasts until Forget,
// ONL_ForgetReplicatedOBJs or a new registration under the same handle destroys the instance.
std::mutex g_RegistryLock;
std::unordered_map<u32, std::unique_ptr<ReplicatedOBJ>> g_Objects;
std::atomic<u64> gu64_Dropped{0};

// Writes the low byte first whatever the machine's own order: 0x1234 becomes 34 12. Higher bits of
// v are cut off, which PutU32 relies on when it passes the whole word for its lower half.
void PutU16(u8* out, u32 v) {
  out[0] = static_cast<u8>(v);
  out[1] = static_cast<u8>(v >> 8);
}
void PutU32(u8* out, u32 v) {
  PutU16(out, v);
  PutU16(out + 2, v >> 16);
}
u32 GetU16(const u8* in) { return static_cast<u32>(in[0]) | static_cast<u32>(in[1]) << 8; }
u32 GetU32(const u8* in) { return GetU16(in) | GetU16(in + 2) << 16; }

ReplicatedOBJ* Register(std::unique_ptr<ReplicatedOBJ> object) {
  std::lock_guard<std::mutex> lock(g_RegistryLock);
  ReplicatedOBJ* raw = object.get();
  // The handle can still be read here: std::move is only a cast, and the pointer changes hands in
  // the assignment, after the index was worked out. The raw pointer had to be taken before.
  g_Objects[object->Handle()] = std::move(object);
  return raw;
}

void Forget(u32 handle) {
  // Declared outside the locked block so that the instance is destroyed after the registry lock is
  // released; its destructor takes m_Lock and writes to the bound object's modifier.
  std::unique_ptr<ReplicatedOBJ> gone;
  {
    std::lock_guard<std::mutex> lock(g_RegistryLock);
    const auto it = g_Objects.find(handle);
    if (it == g_Objects.end()) return;
    gone = std::move(it->second);
    g_Objects.erase(it);
  }
}

// Counts and reports a refused call, and returns the result that tells the kit so, which lets a
// check end with "return Drop(...)".
netkit::Result Drop(const char* method, netkit::Handle caller, const char* why) {
  ++gu64_Dropped;
  ONL_Report("[ONL]call %s from station 0x%x dropped: %s", method, caller, why);
  return netkit::kBadRequest;
}

REP* RepOf(OBJ* object) {
  return object != nullptr ? static_cast<REP*>(object->po_ModifierFindByRank(REP::kEngineType, 0)) : nullptr;
}

// Sets or clears the object's apply bit 0x8 and brings the inherited flag up
// to date.
void SetApplyBit(OBJ* object, bool on) {
  if (on) object->mu32_Control |= OBJ_kControlApply;
  else object->mu32_Control &= ~OBJ_kControlApply;
  object->UpdateInheritApplyFlag();
}

// ---- The layer's hooks ----

u32 HookIsValid(u32 h) { return ReplicatedOBJ::po_Find(h) != nullptr ? 1 : 0; }
u32 HookIsInitDoReady(u32 h) {
  ReplicatedOBJ* o = ReplicatedOBJ::po_Find(h);
  // An unknown handle counts as ready, so that its event does not wait for an object that is gone.
  return o != nullptr ? o->b_IsInitDoReady() : 1;
}
void HookApplyInitDo(u32 h) {
  if (ReplicatedOBJ* o = ReplicatedOBJ::po_Find(h)) o->ApplyInitDo();
}
OBJ* HookLocalObject(u32 h) {
  ReplicatedOBJ* o = ReplicatedOBJ::po_Find(h);
  return o != nullptr ? o->po_GetObject() : nullptr;
}
void HookSetApply(u32 h, u8 state) {
  if (ReplicatedOBJ* o = ReplicatedOBJ::po_Find(h)) o->SetApply(state != 0);
}
void HookApplyDestroy(u32 h, u32 flag) {
  if (ReplicatedOBJ* o = ReplicatedOBJ::po_Find(h)) o->ApplyDestroy(flag);
}
void HookForceVarsRefresh(u32 h) {
  if (ReplicatedOBJ* o = ReplicatedOBJ::po_Find(h)) o->ForceVarsRefresh();
}
u32 HookGetRelevance(u32 h, ONL_tt_ReplicaRelevance* out) {
  ReplicatedOBJ* o = ReplicatedOBJ::po_Find(h);
  // On 0 the output is left unwritten, so the caller must test the result first.
  if (o == nullptr) return 0;
  const Quazal::RepOBJConstants c = o->GetConstants();
  out->b_Dynamic = c.m_bDynamic ? 1 : 0;
  out->i32_Sector = o->GetSector().m_Sector;
  out->i64_CreationTime = o->m_tCreation;
  out->b_HasLocalObject = o->po_GetObject() != nullptr ? 1 : 0;
  out->u32_InitDoState = o->m_uiInitDoState.load();
  return 1;
}

netkit::Result ServeHook(netkit::ServedCall& call) { return Quazal::_DOC_ReplicatedOBJ::Serve(ONL_gpo_Facade, call); }

// Set by the approval query when it refuses; the query runs inside the
// kit's migration call, on the thread that made it.
thread_local bool tb_ApprovalRefused = false;

bool HookApprove(netkit::Handle h) {
  ReplicatedOBJ* o = ReplicatedOBJ::po_Find(h);
  // A handle without an instance is approved, since there is no game object here that could
  // object.
  const bool approved = o == nullptr || o->b_Approve() != 0;
  if (!approved) tb_ApprovalRefused = true;
  return approved;
}

}  // namespace

// ---- Datasets ----

namespace Quazal {

void RepOBJAction::Write(u8* out) const { PutU16(out, m_uiCurrentAction); }
void RepOBJAction::Read(const u8* in) { m_uiCurrentAction = static_cast<u16>(GetU16(in)); }
// Six bytes: apply, dynamic, then the key. Apply set, dynamic clear and key 0x01020304 give 01 00
// 04 03 02 01. The length must agree with the size declared for the dataset, because b_GetBytes
// refuses any other.
void RepOBJConstants::Write(u8* out) const {
  out[0] = m_bApply ? 1 : 0;
  out[1] = m_bDynamic ? 1 : 0;
  PutU32(out + 2, m_uiKey);
}
void RepOBJConstants::Read(const u8* in) {
  m_bApply = in[0] != 0;
  m_bDynamic = in[1] != 0;
  m_uiKey = GetU32(in + 2);
}
// The sign survives the trip through unsigned: -1 travels as FF FF FF FF and reads back as -1.
void RepOBJSector::Write(u8* out) const { PutU32(out, static_cast<u32>(m_Sector)); }
void RepOBJSector::Read(const u8* in) { m_Sector = static_cast<i32>(GetU32(in)); }

// Indexed by the ONL_kRep method numbers, both when b_Call starts a call and when a served call is
// reported, so the order must follow those numbers.
const char* const _DOC_ReplicatedOBJ::kMethods[kMethodCount] = {"ProcessActionSet", "ProcessApplySet",
                                                                "ProcessAskMigration", "ProcessMsg", "ProcessMsgBw"};

netkit::ClassDecl _DOC_ReplicatedOBJ::Declaration() { return ONL_ReplicatedOBJDeclaration(); }

const char* _DOC_ReplicatedOBJ::pz_DatasetName(u32 index) {
  static const char* const names[kDatasetCount] = {
      "RepOBJAction",  "RepOBJConstants", "RepOBJSector",           "RepOBJOrientation",
      "RepOBJPosition", "NetZAIDataset",  "NetZUnreliableAIDataset", "NetZUponRequestAIDataset"};
  // Dataset indices start at 1, so index 1 is the first name; 0 and anything above kDatasetCount
  // give the error text.
  return index >= 1 && index <= kDatasetCount ? names[index - 1] : "Invalid dataset index";
}

bool _DOC_ReplicatedOBJ::b_FieldText(netkit::Facade* facade, netkit::Handle object, const char* member,
                                     const char* field, char* out, u32 size) {
  // Every path that answers false leaves out unwritten, whether a name is null, unknown or belongs
  // to another member.
  if (member == nullptr || field == nullptr) return false;
  const _DO_ReplicatedOBJ o(facade, object);
  const std::string m = member, f = field;
  auto integer = [&](i32 v) {
    std::snprintf(out, size, "%d", v);
    return true;
  };
  auto real = [&](f32 v) {
    std::snprintf(out, size, "%f", static_cast<double>(v));
    return true;
  };
  if (m == "m_dsAction" && f == "m_uiCurrentAction") return integer(o.GetAction().m_uiCurrentAction);
  if (m == "m_dsConstants") {
    const RepOBJConstants c = o.GetConstants();
    if (f == "m_bApply") return integer(c.m_bApply ? 1 : 0);
    if (f == "m_bDynamic") return integer(c.m_bDynamic ? 1 : 0);
    // Printed as a signed number, so a key from 0x80000000 upwards shows as negative.
    if (f == "m_uiKey") return integer(static_cast<i32>(c.m_uiKey));
  }
  if (m == "m_dsCurrentSector" && f == "m_Sector") return integer(o.GetSector().m_Sector);
  if (m == "m_dsOrientation") {
    const RepOBJOrientation s = o.GetOrientation();
    if (f == "m_fSightX") return real(s.m_fSightX);
    if (f == "m_fSightY") return real(s.m_fSightY);
    if (f == "m_fSightZ") return real(s.m_fSightZ);
  }
  if (m == "m_dsPosition") {
    const RepOBJPosition p = o.GetPosition();
    if (f == "m_fX") return real(p.m_fX);
    if (f == "m_fY") return real(p.m_fY);
    if (f == "m_fZ") return real(p.m_fZ);
  }
  return false;  // the three variable datasets print nothing
}

u32 _DOC_ReplicatedOBJ::u32_MethodIndex(const netkit::Facade& facade, u32 methodId) {
  // Asks the kit for the ids each time instead of keeping them, as the kit hands them out.
  // kMethodCount as the answer means that no method matched.
  for (u32 i = 0; i < kMethodCount; ++i)
    if (facade.u32_MethodId(std::string(kClassName) + "::" + kMethods[i]) == methodId) return i;
  return kMethodCount;
}

netkit::Result _DOC_ReplicatedOBJ::Serve(netkit::Facade* facade, netkit::ServedCall& call) {
  if (facade == nullptr) return netkit::kUnknownMethod;
  const u32 index = u32_MethodIndex(*facade, call.u32_Method());
  if (index >= kMethodCount) return netkit::kUnknownMethod;
  const netkit::Handle h = call.Object();
  // Everything the rules need to know about the caller is gathered here, so
  // ONL_ServeReplicatedMethod can decide without asking the facade.
  ONL_tt_CallerView view;
  view.caller = call.CallingStation();
  view.master = facade->MasterStation(h);
  view.b_LocalIsMaster = facade->b_IsMaster(h);
  view.b_CallerInSession =
      netkit::ClassIdOf(view.caller) == netkit::kStationClass && facade->i32_StationState(view.caller) >= 0;
  // Only the host knows which stations hold duplicas; elsewhere the host
  // checks it again when it carries out the migration.
  view.b_CallerHoldsDuplica =
      facade->b_IsMaster(netkit::kSessionHandle) ? facade->b_HoldsDuplica(h, view.caller) : true;
  ReplicatedOBJ* object = ReplicatedOBJ::po_Find(h);
  if (object == nullptr) return Drop(kMethods[index], view.caller, "no replicated object of that handle");
  netkit::Handle migrateTo = 0;
  const netkit::Result result = ONL_ServeReplicatedMethod(object, index, call, view, &migrateTo);
  // Only an accepted ProcessAskMigration sets migrateTo. The migration itself may still fail, and
  // then the dropped call's result replaces the success.
  if (migrateTo != 0) {
    // The kit asks the object's approval (b_Approve) before it migrates.
    tb_ApprovalRefused = false;
    if (!facade->b_MigrateTo(h, migrateTo))
      return Drop(kMethods[index], view.caller,
                  tb_ApprovalRefused ? "the object does not approve its migration" : "the kit cannot migrate the object");
  }
  return result;
}

// ---- _DO_ReplicatedOBJ ----

bool _DO_ReplicatedOBJ::b_GetBytes(u32 index, u8* out, u32 size) const {
  if (mpo_Facade == nullptr) return false;
  mpo_Facade->Lock();
  auto* ds = mpo_Facade->p_DatasetAs<netkit::BytesDataset>(m_Handle, index);
  // The size must match exactly, so a dataset that is missing or has another length leaves out
  // untouched and answers false.
  const bool ok = ds != nullptr && ds->Bytes().size() == size;
  if (ok) std::memcpy(out, ds->Bytes().data(), size);
  mpo_Facade->Unlock();
  return ok;
}

void _DO_ReplicatedOBJ::SetBytes(u32 index, const u8* in, u32 size, bool mark) {
  if (mpo_Facade == nullptr) return;
  mpo_Facade->Lock();
  auto* ds = mpo_Facade->p_DatasetAs<netkit::BytesDataset>(m_Handle, index);
  // Only the sector is written with mark set. The action and the constants are written unmarked,
  // and a later change to them reaches existing duplicas through SendActionSet and SendApplySet.
  if (ds != nullptr && ds->b_Set(std::vector<u8>(in, in + size)) && mark) mpo_Facade->b_MarkChanged(m_Handle, index);
  mpo_Facade->Unlock();
}

void _DO_ReplicatedOBJ::GetAxes(u32 index, f32* out) const {
  // Zeroed first, so a missing facade or, on the master, a missing dataset reads as three zeros.
  out[0] = out[1] = out[2] = 0;
  if (mpo_Facade == nullptr) return;
  mpo_Facade->Lock();
  // The master reads the values it last set; a duplica has the kit work them out for the present
  // session time.
  if (mpo_Facade->b_IsMaster(m_Handle)) {
    auto* ds = mpo_Facade->p_DatasetAs<netkit::ExtrapolatedDataset>(m_Handle, index);
    if (ds != nullptr) std::memcpy(out, ds->p_Current(), 3 * sizeof(f32));
  } else {
    mpo_Facade->b_Refresh(m_Handle, mpo_Facade->i64_SessionTime(), index, out);
  }
  mpo_Facade->Unlock();
}

void _DO_ReplicatedOBJ::SetAxes(u32 index, const f32* in, bool continuityBreak) {
  if (mpo_Facade == nullptr) return;
  mpo_Facade->Lock();
  auto* ds = mpo_Facade->p_DatasetAs<netkit::ExtrapolatedDataset>(m_Handle, index);
  if (ds != nullptr) ds->Set(mpo_Facade->i64_SessionTime(), in, continuityBreak);
  mpo_Facade->Unlock();
}

RepOBJAction _DO_ReplicatedOBJ::GetAction() const { return Get<RepOBJAction>(_DOC_ReplicatedOBJ::kAction); }
void _DO_ReplicatedOBJ::SetAction(const RepOBJAction& v) { Put(_DOC_ReplicatedOBJ::kAction, v, false); }
RepOBJConstants _DO_ReplicatedOBJ::GetConstants() const {
  return Get<RepOBJConstants>(_DOC_ReplicatedOBJ::kConstants);
}
void _DO_ReplicatedOBJ::SetConstants(const RepOBJConstants& v) { Put(_DOC_ReplicatedOBJ::kConstants, v, false); }
RepOBJSector _DO_ReplicatedOBJ::GetSector() const { return Get<RepOBJSector>(_DOC_ReplicatedOBJ::kSector); }
void _DO_ReplicatedOBJ::SetSector(i32 sector) { Put(_DOC_ReplicatedOBJ::kSector, RepOBJSector{sector}, true); }
RepOBJPosition _DO_ReplicatedOBJ::GetPosition() const {
  f32 v[3];
  GetAxes(_DOC_ReplicatedOBJ::kPosition, v);
  return {v[0], v[1], v[2]};
}
RepOBJOrientation _DO_ReplicatedOBJ::GetOrientation() const {
  f32 v[3];
  GetAxes(_DOC_ReplicatedOBJ::kOrientation, v);
  return {v[0], v[1], v[2]};
}
void _DO_ReplicatedOBJ::SetPosition(const RepOBJPosition& v, bool continuityBreak) {
  const f32 a[3] = {v.m_fX, v.m_fY, v.m_fZ};
  SetAxes(_DOC_ReplicatedOBJ::kPosition, a, continuityBreak);
}
void _DO_ReplicatedOBJ::SetOrientation(const RepOBJOrientation& v, bool continuityBreak) {
  const f32 a[3] = {v.m_fSightX, v.m_fSightY, v.m_fSightZ};
  SetAxes(_DOC_ReplicatedOBJ::kOrientation, a, continuityBreak);
}

}  // namespace Quazal

// ---- ReplicatedOBJ ----

ReplicatedOBJ::ReplicatedOBJ(netkit::Facade* facade, netkit::Handle handle) : _DO_ReplicatedOBJ(facade, handle) {
  m_tCreation = facade != nullptr ? facade->i64_SessionTime() : 0;
}

ReplicatedOBJ::~ReplicatedOBJ() {
  std::lock_guard<std::mutex> lock(m_Lock);
  REP* rep = po_Rep();
  // The handle is cleared only if it is still this one, since the modifier may have been bound to
  // another replicated object meanwhile.
  if (rep != nullptr && rep->mu32_ReplicaHandle == m_Handle) rep->mu32_ReplicaHandle = 0;
}

ReplicatedOBJ* ReplicatedOBJ::po_Create(netkit::Facade* facade) {
  // Class id 0 means that the kit has not given out its ids yet, so there is nothing to create
  // from.
  if (facade == nullptr || ONL_gu32_ReplicatedOBJClassId == 0) return nullptr;
  const netkit::Handle h = facade->CreateObject(ONL_gu32_ReplicatedOBJClassId, -1);
  if (h == 0) return nullptr;
  auto object = std::make_unique<ReplicatedOBJ>(facade, h);
  object->SetAction(Quazal::RepOBJAction{});
  object->SetConstants(Quazal::RepOBJConstants{});
  u8 b[Quazal::RepOBJSector::kWireSize];
  Quazal::RepOBJSector{}.Write(b);
  facade->Lock();
  // The starting sector is written directly, because SetSector would also mark the dataset as
  // changed on an object that is not published yet.
  if (auto* ds = facade->p_DatasetAs<netkit::BytesDataset>(h, Quazal::_DOC_ReplicatedOBJ::kSector))
    ds->b_Set(std::vector<u8>(b, b + sizeof b));
  facade->Unlock();
  return Register(std::move(object));
}

ReplicatedOBJ* ReplicatedOBJ::po_Find(u32 handle) {
  std::lock_guard<std::mutex> lock(g_RegistryLock);
  const auto it = g_Objects.find(handle);
  return it != g_Objects.end() ? it->second.get() : nullptr;
}

bool ReplicatedOBJ::b_Publish() { return mpo_Facade != nullptr && mpo_Facade->b_Publish(m_Handle); }

REP* ReplicatedOBJ::po_Rep() const { return RepOf(m_pObject); }

void ReplicatedOBJ::SetObject(OBJ* object) {
  // The constants are read and written before m_Lock is taken, to keep the lock order. A null
  // object only unbinds and leaves the constants as they were.
  Quazal::RepOBJConstants c = GetConstants();
  if (object != nullptr) {
    // A run-time copy names the stored object it copies.
    c.m_bDynamic = (object->mu32_Status & OBJ_kStatusDuplicate) != 0;
    // If a run-time copy was made from the stored object 0x50, 0x50 is sent, and the receiving
    // station duplicates its own 0x50. A stored object sends its own key.
    c.m_uiKey = c.m_bDynamic ? object->mu32_ModelKey : object->mu32_Key;
    SetConstants(c);
  }
  std::lock_guard<std::mutex> lock(m_Lock);
  m_pObject = object;
}

OBJ* ReplicatedOBJ::po_GetObject() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_pObject;
}

bool ReplicatedOBJ::b_Call(u32 method, CountedRMCContext* context, netkit::RMCCall* call) {
  if (mpo_Facade == nullptr) return false;
  // Builds the full method name, for example "ReplicatedOBJ::ProcessMsgBw". The call is only
  // started here: the caller still has to write the arguments and send it.
  const std::string name = std::string(Quazal::_DOC_ReplicatedOBJ::kClassName) + "::" +
                           Quazal::_DOC_ReplicatedOBJ::kMethods[method];
  return mpo_Facade->b_StartCall(call, context, m_Handle, mpo_Facade->u32_MethodId(name));
}

bool ReplicatedOBJ::SendActionSet(u16 mdfId, u16 action, i32 flags) {
  // Stored before the call goes out, so that a station whose duplica is created later finds the
  // current action in the dataset, where ApplyInitDo reads it.
  SetAction(Quazal::RepOBJAction{action});
  CountedRMCContext context;
  ONL_ReplicatedCallFlags(ONL_kRepActionSet, &context);
  netkit::RMCCall call;
  if (!b_Call(ONL_kRepActionSet, &context, &call)) return false;
  call.WriteU16(mdfId);
  call.WriteU16(action);
  call.WriteU32(static_cast<u32>(flags));
  return ONL_b_SendCounted(mpo_Facade, &context, &call);
}

bool ReplicatedOBJ::SendApplySet(bool apply) {
  Quazal::RepOBJConstants c = GetConstants();
  // Kept in the constants as well as sent, for stations that create their duplica after this call.
  // The local modifier is updated at the same time, but the object's own apply bit is not touched
  // here.
  c.m_bApply = apply;
  SetConstants(c);
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (REP* rep = po_Rep()) rep->mu8_Apply = apply ? 1 : 0;
  }
  CountedRMCContext context;
  ONL_ReplicatedCallFlags(ONL_kRepApplySet, &context);
  netkit::RMCCall call;
  if (!b_Call(ONL_kRepApplySet, &context, &call)) return false;
  call.WriteU8(apply ? 1 : 0);
  return ONL_b_SendCounted(mpo_Facade, &context, &call);
}

bool ReplicatedOBJ::AskMigration() {
  CountedRMCContext context;
  ONL_ReplicatedCallFlags(ONL_kRepAskMigration, &context);
  netkit::RMCCall call;
  // The call has no arguments: the master takes the station to migrate to from the caller itself.
  // The return value concerns the sending, not whether the migration took place.
  if (!b_Call(ONL_kRepAskMigration, &context, &call)) return false;
  return ONL_b_SendCounted(mpo_Facade, &context, &call);
}

bool ReplicatedOBJ::SendMsg(u32 sender, i32 target, i32 reliable, i8 mdfIdx, u16 msgId, u8 ctrlFlags,
                            const ONL_tt_MessageValues& values) {
  if (mpo_Facade == nullptr) return false;
  if (target == -4 && !mpo_Facade->b_IsMaster(m_Handle)) return false;  // duplicas: only from the master
  CountedRMCContext context;
  context.SetMessageTarget(target);
  context.SetReliability(reliable);
  netkit::RMCCall call;
  // Messages leave in the packed ProcessMsgBw form; the plain ProcessMsg is accepted by the
  // serving side but not sent from here.
  if (!b_Call(ONL_kRepMsgBw, &context, &call)) return false;
  call.WriteU32(sender);
  ONL_WritePackedMessage(&call, mdfIdx, msgId, ctrlFlags, values);
  return ONL_b_SendCounted(mpo_Facade, &context, &call);
}

u32 ReplicatedOBJ::b_IsInitDoReady() {
  // The master does not wait for a stored object, as SetObject gives it its game object. A duplica
  // waits until the object of its key is loaded.
  if (mpo_Facade == nullptr || mpo_Facade->b_IsMaster(m_Handle)) return 1;
  return ONL_po_LoadedObject(GetConstants().m_uiKey) != nullptr ? 1 : 0;
}

// No station takes over an object it does not own: a stored object is
// replicated only from the session master, and never onto an object whose
// replication modifier is bound to another live replicated object. A
// refusal is reported once, naming the station, and the local object is
// left as it is.
bool ReplicatedOBJ::b_MayTakeStoredObject(const Quazal::RepOBJConstants& c, OBJ* stored) {
  // A dynamic object takes nothing over: it only serves as a model for a new copy.
  if (c.m_bDynamic) return true;
  const netkit::Handle station = mpo_Facade->MasterStation(m_Handle);
  // A handle on the modifier counts as a binding only while po_Find still knows it; one left by an
  // object that is gone does not stand in the way.
  const REP* rep = RepOf(stored);
  const char* why = nullptr;
  if (station != mpo_Facade->SessionMaster()) {
    why = "a stored object is published only by the session master";
  } else if (rep != nullptr && rep->mu32_ReplicaHandle != 0 && rep->mu32_ReplicaHandle != m_Handle &&
             po_Find(rep->mu32_ReplicaHandle) != nullptr) {
    why = "the object is bound to another replicated object";
  }
  if (why == nullptr) return true;
  // Remembered so that ApplyInitDo stops before it comes here again, which keeps the report to
  // one.
  m_bRefused = 1;
  ONL_Report("[ONL]replicated object 0x%x from station 0x%x for object 0x%x refused: %s", m_Handle, station,
             c.m_uiKey, why);
  return false;
}

void ReplicatedOBJ::ApplyInitDo() {
  if (mpo_Facade == nullptr) return;
  // The kit first (its lock comes before m_Lock).
  const bool duplica = mpo_Facade->b_IsDuplica(m_Handle);
  const Quazal::RepOBJConstants c = GetConstants();
  const u16 action = GetAction().m_uiCurrentAction;
  const Quazal::RepOBJPosition pos = GetPosition();
  const Quazal::RepOBJOrientation sight = GetOrientation();
  // The state is 1 while the creation is queued, 2 from here on and 0 after removal. It is set
  // before the early returns, so 2 does not promise that a game object is bound.
  m_uiInitDoState = 2;
  if (!duplica) return;
  // On the session master a duplica also has to pass the sector's relevance check before it gets a
  // game object.
  if (ONL_b_IsSessionMaster() != 0 && !ONL_go_NetSector.b_MasterRelevance(mpo_Facade, m_Handle)) return;
  OBJ* stored = ONL_po_LoadedObject(c.m_uiKey);
  if (stored == nullptr) return;
  if (m_bRefused != 0 || !b_MayTakeStoredObject(c, stored)) return;

  MTH_tt_TrMatrix transform;
  MTH_TrMatrixSetIdentity(&transform);
  transform.t_Translation = {pos.m_fX, pos.m_fY, pos.m_fZ};
  const MTH_tt_Vector3 y = {sight.m_fSightX, sight.m_fSightY, sight.m_fSightZ};
  const MTH_tt_Vector3 z = {0.0f, 0.0f, 1.0f};
  // A zero vector gives no direction to turn to, so the rotation stays the identity.
  // GetOrientation also returns zeros when it has no values.
  if (y.x != 0.0f || y.y != 0.0f || y.z != 0.0f) MTH_TrMatrixMakeRotUsingY(&transform, &y, &z);

  OBJ* object = nullptr;
  if (c.m_bDynamic) {
    // The copy is made from the loaded object at the received position, so it does not appear at
    // the model's place first.
    object = stored->po_Duplicate(1, &transform, 1, 0);
    if (object == nullptr) return;
    object->SetMatrix(&transform, 1, 1);
    OBJ::ReinitPass();
  } else {
    object = stored;
    object->SetMatrix(&transform, 1, 1);
  }
  REP* rep;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_pObject = object;
    // 0xFFFF is treated as no action, and the object keeps the one it has.
    if (action != 0xFFFF) {
      auto* act = static_cast<ACT*>(object->po_ModifierFindByRank(ACT::kEngineType, 0));
      if (act != nullptr) act->SetAction(0, action, 0);
    }
    rep = po_Rep();
  }
  // Bound before the callbacks below, so that a message sent from one of them already refers to
  // this object by its replica handle (MSSG_u32_NetRef).
  if (rep != nullptr) rep->mu32_ReplicaHandle = m_Handle;
  // Called without m_Lock: object code may come back through po_GetObject or SendApplySet, which
  // take the lock, and a std::mutex cannot be taken twice by one thread.
  if (c.m_bDynamic) {
    object->AddInitCallCallbacks();
    object->CallCallback(kCallbackCopyMade, nullptr);
    object->CallCallback(kCallbackCopyReady, nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Follows the callbacks, so the received apply state prevails over what they may have set.
    if (rep != nullptr) rep->mu8_Apply = c.m_bApply ? 1 : 0;
    SetApplyBit(object, c.m_bApply);
  }
  // The received script variables.
  BuildVarDescriptors();
  RefreshVars();
  // Comes last, when the transform, action, apply state and script variables are in place for
  // whoever handles the event.
  ONL_DispatchNetworkEvent(object);
}

void ReplicatedOBJ::SetApply(bool apply) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_pObject == nullptr) return;
  REP* rep = po_Rep();
  if (rep != nullptr) rep->mu8_Apply = apply ? 1 : 0;
  // With this flag the modifier records the state, but the object's own bit is left alone.
  if (rep != nullptr && (rep->mu32_Control & REP_kFlagKeepApplyBit) != 0) return;
  // The object is touched only when the bit really changes, which spares the update of the
  // inherited flag.
  if (((m_pObject->mu32_Control & OBJ_kControlApply) != 0) != apply) SetApplyBit(m_pObject, apply);
}

void ReplicatedOBJ::ForceVarsRefresh() {
  for (auto& received : m_abVarsReceived) received = 1;
}

// May destroy this instance: the last line calls Forget when the kit no longer knows the handle.
// Nothing may use a member after that line, nor may a caller use its pointer after the call.
void ReplicatedOBJ::ApplyDestroy(u32 flag) {
  OBJ* object;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    object = m_pObject;
    // Unbound under the lock before anything else, so po_GetObject already answers null while the
    // object is being taken down.
    m_pObject = nullptr;
  }
  if (object != nullptr) {
    REP* rep = RepOf(object);
    const bool copy = (object->mu32_Status & OBJ_kStatusDuplicate) != 0;
    const bool dying = (object->mu32_Status & OBJ_kStatusDying) != 0;
    // OperationEnds passes 0 when the kit deleted the object and 1 when it was only removed from
    // this station's store. With 0 a copy outlives its replicated object: it is marked orphaned
    // and, unless it is dying, gets its apply bit switched on.
    if (flag == 0) {
      if (rep != nullptr && rep->mu32_ReplicaHandle == m_Handle) {
        rep->mu32_ReplicaHandle = 0;
        if (copy) {
          rep->mu8_Orphaned = 1;
          if (!dying && (object->mu32_Control & OBJ_kControlApply) == 0) SetApplyBit(object, true);
        }
      }
    } else {
      // A copy leaves this station; a stored object or a bone only unbinds.
      if (copy && (object->mu32_Status & OBJ_kStatusStatic) == 0 && !dying) {
        // Apply and render are switched off before Destroy, so that the copy is already inactive
        // and hidden when its removal starts.
        SetApplyBit(object, false);
        object->mu32_Control &= ~OBJ_kControlRenderEnabled;
        object->UpdateInheritRenderFlag();
        object->mu16_DestroyCountdown = 1;
        object->Destroy(1, 0);
      }
      if (rep != nullptr && rep->mu32_ReplicaHandle == m_Handle) rep->mu32_ReplicaHandle = 0;
    }
  }
  // Once the kit has forgotten the object, so does the layer.
  if (mpo_Facade == nullptr || !mpo_Facade->b_IsValid(m_Handle)) Forget(m_Handle);
}

u32 ReplicatedOBJ::b_Approve() {
  // Stored objects may always migrate. A copy needs a bound game object whose modifier has
  // mu32_Approval at exactly 1; with 0 or 2 it stays.
  if (!GetConstants().m_bDynamic) return 1;
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_pObject == nullptr) return 0;
  REP* rep = po_Rep();
  return rep != nullptr && rep->mu32_Approval == 1 ? 1 : 0;
}

void ReplicatedOBJ::ObjectInitialised() {
  ONL_go_EventQueue.Push(new ONLEvents_InitDo(m_Handle));
  m_uiInitDoState = 1;
}

f32 ReplicatedOBJ::f32_DistanceTo(u32 otherHandle) const {
  ReplicatedOBJ* other = po_Find(otherHandle);
  // -1 cannot be mistaken for a distance, which is never negative. Otherwise positions that differ
  // by (3, 4, 0) give 5.
  if (other == nullptr) return -1.0f;
  const Quazal::RepOBJPosition a = GetPosition(), b = other->GetPosition();
  const f32 dx = a.m_fX - b.m_fX, dy = a.m_fY - b.m_fY, dz = a.m_fZ - b.m_fZ;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void ReplicatedOBJ::OperationBegins(const netkit::Operation& op) {
  std::lock_guard<std::mutex> lock(m_Lock);
  // Only a bound object is marked; OperationEnds clears the mark under the same condition.
  if (op.type == netkit::kOpChangeMasterStation && m_pObject != nullptr) m_bMigrationInProgress = 1;
}

void ReplicatedOBJ::OperationEnds(const netkit::Operation& op) {
  // Asked before m_Lock is taken, because the facade has its own lock and that one comes first.
  const netkit::Handle local = mpo_Facade != nullptr ? mpo_Facade->LocalStation() : 0;
  std::unique_ptr<ONLEvents_Destroy> destroy;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (op.type == netkit::kOpRemoveFromStore) {
      // Without a bound object the event only lets the layer forget this
      // instance.
      destroy = std::make_unique<ONLEvents_Destroy>(m_Handle, op.deleted ? 0 : 1);
      m_uiInitDoState = 0;
    } else if (op.type == netkit::kOpChangeMasterStation && m_pObject != nullptr) {
      // Set only when this station gained or lost the object, not when it passed between two
      // others. The test for 0 keeps an unknown local station from matching an unknown master.
      if (local != 0 && (op.oldMaster == local || op.newMaster == local)) m_bMigrated = 1;
      m_bMigrationInProgress = 0;
    }
  }
  // Pushed outside the lock, last: while the kit terminates the queue
  // applies at once, and the event may end this instance.
  if (destroy != nullptr) ONL_go_EventQueue.Push(destroy.release());
}

void ReplicatedOBJ::ProcessActionSet(u16 mdfId, u16 action, i32 flags) {
  // The triple is read together on the main thread: stored as one.
  std::lock_guard<std::mutex> lock(m_Lock);
  // There is room for one action: a second call that arrives before the first is read replaces it.
  m_uiPendingActionMdfId = mdfId;
  m_uiPendingAction = action;
  m_iPendingActionFlags = flags;
}

void ReplicatedOBJ::ProcessApplySet(bool apply) {
  // Queued instead of applied, so a state that arrives before the creation step waits until there
  // is a game object to set it on.
  ONL_go_EventQueue.Push(new ONLEvents_Apply(m_Handle, apply ? 1 : 0));
}

void ReplicatedOBJ::QueueMessageBw(u32 sender, i8 mdfIdx, u16 msgId, u8 ctrlFlags, u32 mask,
                                   const std::vector<u32>& values, netkit::Handle caller) {
  ONL_tt_MessageValues v;
  // Clears the bits above the packed fields: if there were 3 fields, the expression would give 7
  // and keep bits 0 to 2.
  ONL_UnpackMessageValues(mask & ((1u << ONL_kPackedFields) - 1), values, &v);
  QueueMessage(sender, mdfIdx, msgId, ctrlFlags, v, caller);
}

void ReplicatedOBJ::QueueMessage(u32 sender, i8 mdfIdx, u16 msgId, u8 ctrlFlags, const ONL_tt_MessageValues& values,
                                 netkit::Handle caller) {
  auto event = std::make_unique<ONLEvents_MSG>();
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    ONL_FillMessage(msgId, values, &event->mst_Message);
    // The station that made the call, as the kit knows it (never a field).
    event->mst_Message.IdStationSource =
        netkit::ClassIdOf(caller) == netkit::kStationClass ? static_cast<i32>(caller) : 0;
    event->mu32_Sender = sender;
    for (u32 i = 0; i < 5; ++i) event->mau32_Obj[i] = values.au32_Obj[i];
    event->mu8_CtrlFlags = ctrlFlags;
    // b_HasDstKey stays 0, so the event finds its queue through this handle and the rank, not
    // through a key.
    event->mu32_Carrier = m_Handle;
    event->mi8_MdfIdx = mdfIdx;
  }
  ONL_go_EventQueue.Push(event.release());
}

bool ReplicatedOBJ::SendMsg(u32 handle, u32 sender, i32 station, u32 flagIsOne, i32 rank, i32 id, u8 mask,
                            const ONL_tt_MessageValues* values) {
  // The rank goes out as a signed byte, and the receiver's queue search refuses negative ones,
  // which leaves 0 to 127.
  if (ONL_b_InSession() == 0 || rank < 0 || rank > 127) return false;
  ReplicatedOBJ* object = po_Find(handle);
  if (object == nullptr || object->mpo_Facade == nullptr || !object->mpo_Facade->b_IsValid(handle)) return false;
  // Only a flag of exactly 1 asks for reliability; any other value is sent as 0. The id keeps its
  // lower 16 bits.
  return object->SendMsg(sender, station, flagIsOne == 1 ? 1 : 0, static_cast<i8>(rank), static_cast<u16>(id), mask,
                         *values);
}

// ---- Served calls ----

netkit::Result ONL_ServeReplicatedMethod(ReplicatedOBJ* object, u32 index, netkit::ServedCall& call,
                                         const ONL_tt_CallerView& view, netkit::Handle* migrateTo) {
  *migrateTo = 0;
  if (index >= Quazal::_DOC_ReplicatedOBJ::kMethodCount) return netkit::kUnknownMethod;
  const char* method = Quazal::_DOC_ReplicatedOBJ::kMethods[index];
  ONL_tt_ReplicatedCall p;
  const char* fault = nullptr;
  // Decoded before any rule is checked, so a malformed call is dropped with the decoder's reason
  // and changes nothing.
  if (!ONL_b_DecodeReplicatedCall(index, call, &p, &fault)) return Drop(method, view.caller, fault);
  switch (index) {
    // The test for caller 0 below is needed because a caller and a master that are both unknown
    // would otherwise compare as equal.
    case ONL_kRepActionSet:
    case ONL_kRepApplySet:
      // Only the object's master changes its duplicas' action and apply state.
      if (view.caller == 0 || view.caller != view.master) return Drop(method, view.caller, "not from the object's master");
      if (index == ONL_kRepActionSet) object->ProcessActionSet(p.u16_MdfId, p.u16_Action, p.i32_Flags);
      else object->ProcessApplySet(p.b_Apply != 0);
      break;
    case ONL_kRepAskMigration:
      // The conditions run from this station to the caller: it must master the object, and the
      // caller must be another station of the session that holds a duplica. The migration is only
      // requested through migrateTo; Serve carries it out.
      if (!view.b_LocalIsMaster) return Drop(method, view.caller, "this station does not master the object");
      if (!view.b_CallerInSession || view.caller == view.master)
        return Drop(method, view.caller, "not another station of the session");
      if (!view.b_CallerHoldsDuplica) return Drop(method, view.caller, "the station holds no duplica");
      *migrateTo = view.caller;
      break;
    default:
      // Serves both ProcessMsg and ProcessMsgBw, since the decoder has filled st_Values by now. A
      // message need not come from the object's master; the caller is recorded as its source.
      object->QueueMessage(p.u32_Sender, p.i8_MdfIdx, p.u16_MsgId, p.u8_CtrlFlags, p.st_Values, view.caller);
      break;
  }
  return netkit::kCallSuccess;
}

void ONL_ReplicatedCallFlags(u32 method, CountedRMCContext* context) {
  context->SetFlag(method == ONL_kRepAskMigration ? 0x400 : 0x200);
  context->ClearFlag(0x8);
}

u64 ONL_u64_DroppedCalls() { return gu64_Dropped.load(); }

// ---- The layer ----

void ONL_InstallReplicatedOBJ() {
  // Until this has run, ONL_b_ReplicaValid answers 0 for every handle, so queued events apply
  // nothing.
  ONL_tt_ReplicaHooks& h = ONL_gst_ReplicaHooks;
  h.pfn_IsValid = &HookIsValid;
  h.pfn_IsInitDoReady = &HookIsInitDoReady;
  h.pfn_ApplyInitDo = &HookApplyInitDo;
  h.pfn_LocalObject = &HookLocalObject;
  h.pfn_SetApply = &HookSetApply;
  h.pfn_ApplyDestroy = &HookApplyDestroy;
  h.pfn_ForceVarsRefresh = &HookForceVarsRefresh;
  h.pfn_GetRelevance = &HookGetRelevance;
  ONL_gpfn_ReplicatedServe = &ServeHook;
  ONL_gpfn_ReplicatedApprove = &HookApprove;
}

void ONL_ForgetReplicatedOBJs() {
  std::unordered_map<u32, std::unique_ptr<ReplicatedOBJ>> gone;
  {
    std::lock_guard<std::mutex> lock(g_RegistryLock);
    // Emptied by a swap, so that the instances are destroyed after the registry lock is released,
    // as in Forget.
    gone.swap(g_Objects);
  }
}

void ONL_ReplicatedOperation(const netkit::Operation& op) {
  // The class id is part of the handle, so operations on cameras, the world or stations are turned
  // away without a lookup.
  if (ONL_gu32_ReplicatedOBJClassId == 0 || netkit::ClassIdOf(op.object) != ONL_gu32_ReplicatedOBJClassId) return;
  netkit::Facade* f = ONL_gpo_Facade;
  if (f == nullptr) return;
  ReplicatedOBJ* object = ReplicatedOBJ::po_Find(op.object);
  if (op.type == netkit::kOpAddToStore) {
    // A duplica arrived: the class makes its instance, which queues its
    // creation step.
    if (op.phase != netkit::kOpEnds || !f->b_IsDuplica(op.object)) return;
    // An existing instance is kept: registering a new one under the same handle would destroy it
    // along with its binding.
    if (object == nullptr) object = Register(std::make_unique<ReplicatedOBJ>(f, op.object));
    object->ObjectInitialised();
    return;
  }
  if (object == nullptr) return;
  // Nothing may follow this with the same pointer, as OperationEnds can end the instance when the
  // queue is in flush mode.
  if (op.phase == netkit::kOpBegins) object->OperationBegins(op);
  else object->OperationEnds(op);
}

bool SendActionSet(OBJ* object, u16 mdfId, u16 action, i32 flags) {
  const REP* rep = RepOf(object);
  // An unbound modifier holds handle 0, which the registry does not know, so the call answers
  // false without sending.
  ReplicatedOBJ* replicated = rep != nullptr ? ReplicatedOBJ::po_Find(rep->mu32_ReplicaHandle) : nullptr;
  return replicated != nullptr && replicated->SendActionSet(mdfId, action, flags);
}
