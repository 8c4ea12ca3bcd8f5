#include "online/onl_messages.h"

#include <cstring>

#include "base/loader/loa_loader.h"
#include "online/onl_replicated.h"
#include "online/onl_session.h"
#include "online/onl_world.h"
#include "online/rep_replication.h"
#include "world/mssg_message_queue.h"
#include "world/obj_object.h"

ONL_tt_MessageLog ONL_gst_MessageLog;

namespace {

void Record(const ONL_tt_SentMessage& sent) {
  ONL_gst_MessageLog.ast_Sent[ONL_gst_MessageLog.u32_SentCount % ONL_kMessageLogSize] = sent;
  ++ONL_gst_MessageLog.u32_SentCount;
}

// A reference of an arrived message: *ok cleared when it names nothing.
OBJ* Resolve(u32 reference, u32 isHandle, bool* ok) {
  if (reference == 0) return nullptr;
  OBJ* object =
      isHandle != 0 ? ONL_po_ReplicaObject(reference) : static_cast<OBJ*>(LOA_pt_KeySearchRealAddress(reference, 0));
  if (object == nullptr) *ok = false;
  return object;
}

}  // namespace

void* ONL_pv_GetSession() {
  if (ONL_b_InSession() != 0) return ONL_gpo_Facade;
  return ONL_gst_MessageLog.pv_Session;
}

OBJ* ONL_po_ReplicaObject(u32 handle) {
  if (handle == 0) return nullptr;
  if (ReplicatedOBJ* replicated = ReplicatedOBJ::po_Find(handle)) return replicated->po_GetObject();
  for (u32 i = 0; i < ONL_kReplicaSlots; ++i)
    if (ONL_gst_MessageLog.au32_ReplicaHandles[i] == handle) return ONL_gst_MessageLog.apo_ReplicaObjects[i];
  return nullptr;
}

u32 KitDORef_b_IsValid(u32 handle) {
  if (ONL_b_InSession() != 0 && ReplicatedOBJ::po_Find(handle) != nullptr && ONL_gpo_Facade->b_IsValid(handle)) return 1;
  return ONL_gst_MessageLog.pv_Session != nullptr && ONL_po_ReplicaObject(handle) != nullptr ? 1 : 0;
}

void KitDORef_Release(u32) { ++ONL_gst_MessageLog.u32_Released; }

void ONL_SendWorldMessage(i32 station, u32 flagIsOne, u32 sender, u32 key, i32 rank, u16 id, u8 mask,
                          const ONL_tt_MessageValues* values) {
  Record({ONL_kSentWorld, station, flagIsOne, sender, key, rank, id, mask, *values});
  NetZWorld* world = ONL_po_GetWorld();
  if (world != nullptr && ONL_b_InSession() != 0 && rank >= -128 && rank <= 127)
    world->b_SendMessage(station, key, static_cast<i8>(rank), id, sender, mask, *values, flagIsOne);
}

void ONL_RecordReplicatedSend(u32 handle, u32 sender, i32 station, u32 flagIsOne, i32 rank, i32 id, u8 mask,
                              const ONL_tt_MessageValues* values) {
  Record({ONL_kSentReplicated, station, flagIsOne, sender, handle, rank, id, mask, *values});
}

u32 ONL_b_ApplyMessageEvent(const ONL_tt_ArrivedMessage* arrived) {
  bool ok = true;
  MSSG_tt_Struct_ message;
  std::memset(&message, 0, sizeof message);
  message.Id = arrived->u16_Id;
  message.IdStationSource = arrived->i32_StationSource;
  message.Sender = Resolve(arrived->u32_Sender, arrived->u8_Mask & 0x1u, &ok);
  const ONL_tt_MessageValues& v = arrived->st_Values;
  for (u32 i = 0; i < 5; ++i) {
    message.Int[i] = v.ai32_Int[i];
    message.Float[i] = v.af32_Float[i];
    message.Vec[i] = v.ast_Vec[i];
    message.Obj[i] = Resolve(v.au32_Obj[i], arrived->u8_Mask & (1u << (i + 1)), &ok);
  }
  if (!ok) return 0;
  const auto* target = static_cast<const OBJ*>(LOA_pt_KeySearchRealAddress(arrived->u32_TargetKey, 0));
  MSSG* queue = MSSG_po_FindQueue(target, arrived->i8_Rank);
  return queue != nullptr ? queue->b_AppendRemote(&message) : 0;
}

u32 MSSG_u32_NetRef(const OBJ* object, u8* mask, u32 bit) {
  if (object == nullptr) return 0;
  const auto* replication = static_cast<const REP*>(object->po_ModifierFindByRank(REP::kEngineType, 0));
  if (replication != nullptr && replication->mu32_ReplicaHandle != 0) {
    *mask = static_cast<u8>(*mask | (1u << bit));
    return replication->mu32_ReplicaHandle;
  }
  if ((object->mu32_Status & OBJ_kStatusDuplicate) != 0) return 0;
  return object->mu32_Key;
}
