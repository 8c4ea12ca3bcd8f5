/*
 * Keeps the session's settings in a nine-byte dataset of one well-known kit object and carries
 * calls to and from it. Reads and writes copy the whole record under the facade lock; the setters
 * read it, change one field and write it back. Served calls are matched by method id on the kit
 * thread and go on to ONL_ServeWorldMethod. Ready stations cross threads through a list with its
 * own mutex, which b_AddReady fills and OneFrame empties to raise events. The class id must be set
 * before the object is created or its handle built.
 */
#include "online/onl_world.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "online/onl_events.h"
#include "online/onl_rmc.h"
#include "online/onl_session.h"

namespace Quazal {

// A name's position here is the index handed to ONL_ServeWorldMethod, so a reordering must be
// matched there.
const char* const _DOC_NetZWorld::kMethods[kMethodCount] = {
    "ProcessMsg",  "ProcessMsg0",  "ProcessMsg1i", "ProcessMsg1f", "ProcessMsg1v",
    "ProcessMsg1o", "ProcessMsgBw", "ProcessReady", "ProcessReset",
};
u32 _DOC_NetZWorld::su32_ClassId = 0;

netkit::ClassDecl _DOC_NetZWorld::Declaration() {
  netkit::ClassDecl decl;
  decl.name = kClassName;
  decl.datasets.emplace_back("NetZWorldData", netkit::UpdateFilter::UponRequest, NetZWorldData::kWireSize);
  for (const char* m : kMethods) decl.methods.emplace_back(m);
  // The facade is read when a call arrives, not when the class is declared; Serve copes with a
  // null one.
  decl.dispatch = [](netkit::ServedCall& call) { return Serve(ONL_gpo_Facade, call); };
  return decl;
}

const char* _DOC_NetZWorld::pz_DatasetName(u32 index) {
  return index == 1 ? "NetZWorldData" : "Invalid dataset index";
}

bool _DOC_NetZWorld::b_FieldText(const char* member, u32 value, char* out, u32 size) {
  if (member == nullptr) return false;
  if (std::strcmp(member, "m_bJoinSessionAllowed") != 0 && std::strcmp(member, "m_ulPlayersNumberAllowed") != 0 &&
      std::strcmp(member, "m_ulWorldKey") != 0)
    return false;
  // Printed as signed: 0xFFFFFFFF gives "-1". On a false return the buffer is left untouched.
  std::snprintf(out, size, "%d", static_cast<i32>(value));
  return true;
}

netkit::Result _DOC_NetZWorld::Serve(netkit::Facade* facade, netkit::ServedCall& call) {
  if (facade == nullptr) return netkit::kUnknownMethod;
  for (u32 i = 0; i < kMethodCount; ++i) {
    if (facade->u32_MethodId(std::string(kClassName) + "::" + kMethods[i]) != call.u32_Method()) continue;
    const netkit::Handle caller = call.CallingStation();
    // The caller is the station of the connection the call came in on.
    const bool station = caller != 0 && netkit::ClassIdOf(caller) == netkit::kStationClass &&
                         facade->i32_StationState(caller) >= 0;
    // A caller that is no station is not turned away here; the flag leaves that decision to the
    // served method.
    return ONL_ServeWorldMethod(i, call, station);
  }
  return netkit::kUnknownMethod;
}

// Shifting byte by byte fixes the order whatever the host: 8 players become 08 00 00 00 in out[1]
// to out[4]. The buffer must hold kWireSize bytes.
void NetZWorldData::Write(u8* out) const {
  out[0] = m_bJoinSessionAllowed ? 1 : 0;
  for (u32 b = 0; b < 4; ++b) out[1 + b] = static_cast<u8>(m_ulPlayersNumberAllowed >> (8 * b));
  for (u32 b = 0; b < 4; ++b) out[5 + b] = static_cast<u8>(m_ulWorldKey >> (8 * b));
}

void NetZWorldData::Read(const u8* in) {
  m_bJoinSessionAllowed = in[0] != 0;
  // Both numbers start from zero because their bytes are ORed in below.
  m_ulPlayersNumberAllowed = 0;
  m_ulWorldKey = 0;
  for (u32 b = 0; b < 4; ++b) m_ulPlayersNumberAllowed |= static_cast<u32>(in[1 + b]) << (8 * b);
  for (u32 b = 0; b < 4; ++b) m_ulWorldKey |= static_cast<u32>(in[5 + b]) << (8 * b);
}

NetZWorldData _DO_NetZWorld::GetData() const {
  NetZWorldData data;
  mpo_Facade->Lock();
  auto* ds = mpo_Facade->p_DatasetAs<netkit::BytesDataset>(m_Handle, 0);
  // The size test keeps Read inside the buffer. With no dataset or another size the caller gets
  // the defaults: joining allowed, 8 players, key 0.
  if (ds != nullptr && ds->Bytes().size() == NetZWorldData::kWireSize) data.Read(ds->Bytes().data());
  mpo_Facade->Unlock();
  return data;
}

void _DO_NetZWorld::SetData(const NetZWorldData& data) {
  std::vector<u8> bytes(NetZWorldData::kWireSize);
  data.Write(bytes.data());
  mpo_Facade->Lock();
  auto* ds = mpo_Facade->p_DatasetAs<netkit::BytesDataset>(m_Handle, 0);
  // The pointer is looked up and used under one lock, and the dataset is marked only when b_Set
  // returns true.
  if (ds != nullptr && ds->b_Set(bytes)) mpo_Facade->b_MarkChanged(m_Handle, 0);
  mpo_Facade->Unlock();
}

}  // namespace Quazal

NetZWorld::NetZWorld(netkit::Facade* facade, netkit::Handle handle) : _DO_NetZWorld(facade, handle) {
  ONL_SetWorld(this);
}

NetZWorld::~NetZWorld() {
  // A world that has registered itself since then stays in place.
  if (ONL_po_GetWorld() == this) ONL_SetWorld(nullptr);
}

netkit::Handle NetZWorld::WellKnownHandle() {
  return netkit::MakeHandle(Quazal::_DOC_NetZWorld::su32_ClassId, Quazal::_DOC_NetZWorld::kWellKnownId);
}

NetZWorld* NetZWorld::po_Create(netkit::Facade* facade) {
  const u32 classId = facade->u32_ClassId(Quazal::_DOC_NetZWorld::kClassName);
  // WellKnownHandle builds on su32_ClassId, so a facade that knows the class by another id would
  // make an object that handle does not name.
  if (classId == 0 || classId != Quazal::_DOC_NetZWorld::su32_ClassId) return nullptr;
  const netkit::Handle handle =
      facade->CreateObject(classId, static_cast<i32>(Quazal::_DOC_NetZWorld::kWellKnownId));
  if (handle == 0) return nullptr;
  auto world = std::make_unique<NetZWorld>(facade, handle);
  world->SetData(Quazal::NetZWorldData{});
  return world.release();
}

bool NetZWorld::b_IsMaster() const { return mpo_Facade->b_IsMaster(m_Handle); }
bool NetZWorld::b_IsReachable() const { return mpo_Facade->b_IsValid(m_Handle); }

void NetZWorld::SetWorldKey(u32 key) {
  Quazal::NetZWorldData data = GetData();
  data.m_ulWorldKey = key;
  SetData(data);
}

void NetZWorld::SetMaxPlayers(u32 count) {
  if (!b_IsMaster() || mpo_Facade->b_IsMigrating(m_Handle)) return;
  Quazal::NetZWorldData data = GetData();
  data.m_ulPlayersNumberAllowed = count;
  SetData(data);
}

void NetZWorld::SetJoinAllowed(bool allowed) {
  if (!b_IsMaster() || mpo_Facade->b_IsMigrating(m_Handle)) return;
  Quazal::NetZWorldData data = GetData();
  data.m_bJoinSessionAllowed = allowed;
  SetData(data);
  // The session's "JoinSession" property mirrors the flag outside the dataset; it is set first,
  // then committed.
  if (mpo_Facade->b_InSession()) {
    mpo_Facade->b_SetSessionProperty("JoinSession", allowed ? "Enable" : "Disable");
    mpo_Facade->b_CommitSession();
  }
}

// Slots fill from the front without gaps and a zero ends the list. Handle 0 is therefore refused:
// it equals the first free slot.
bool NetZWorld::b_AddReady(netkit::Handle station) {
  std::lock_guard<std::mutex> lock(m_ReadyLock);
  for (u32 i = 0; i < ONL_kReadySlots; ++i) {
    if (mau32_Ready[i] == station) return false;  // once a frame
    if (mau32_Ready[i] == 0) {
      mau32_Ready[i] = station;
      return true;
    }
  }
  return false;
}

// The caller's array needs room for ONL_kReadySlots entries. Copying and clearing share one lock,
// so a station added meanwhile waits for the next call.
u32 NetZWorld::u32_TakeReady(u32* out) {
  std::lock_guard<std::mutex> lock(m_ReadyLock);
  u32 n = 0;
  while (n < ONL_kReadySlots && mau32_Ready[n] != 0) {
    out[n] = mau32_Ready[n];
    ++n;
  }
  std::memset(mau32_Ready, 0, sizeof mau32_Ready);
  return n;
}

void NetZWorld::OneFrame() {
  u32 ready[ONL_kReadySlots];
  const u32 n = u32_TakeReady(ready);
  // Events are raised from the local copy with m_ReadyLock free, so the kit thread can go on
  // adding stations.
  for (u32 i = 0; i < n; ++i) ONL_RaiseEvent(ONL_kEventStationReady, ready[i], false);
  const i64 now = mpo_Facade->i64_SessionTime();
  if (b_IsMaster()) mpo_Facade->b_Update(m_Handle, now);
}

bool NetZWorld::b_SendReady() {
  CountedRMCContext context;
  context.SetFlag(0x1000);
  context.ClearFlag(0x8);
  netkit::RMCCall call;
  if (!mpo_Facade->b_StartCall(&call, &context, m_Handle, mpo_Facade->u32_MethodId("NetZWorld::ProcessReady")))
    return false;
  return ONL_b_SendCounted(mpo_Facade, &context, &call);
}

bool NetZWorld::b_SendMessage(i32 target, u32 dstKey, i8 mdfIdx, u16 msgId, u32 sender, u8 ctrlFlags,
                              const ONL_tt_MessageValues& values, u32 reliable) {
  if (target == -4) return false;  // object messages only
  CountedRMCContext context;
  context.SetMessageTarget(target);
  context.SetReliability(reliable != 0 ? 1 : 0);
  netkit::RMCCall call;
  if (!mpo_Facade->b_StartCall(&call, &context, m_Handle, mpo_Facade->u32_MethodId("NetZWorld::ProcessMsgBw")))
    return false;
  // Sender and destination key go ahead of the packed message; the receiver must read them in this
  // order.
  call.WriteU32(sender);
  call.WriteU32(dstKey);
  ONL_WritePackedMessage(&call, mdfIdx, msgId, ctrlFlags, values);
  return ONL_b_SendCounted(mpo_Facade, &context, &call);
}
