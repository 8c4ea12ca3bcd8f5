/*
 * Sends messages through the session world and turns object pointers into the 32-bit references
 * they travel as, which ONL_b_ResolveMessageRefs turns back into objects.
 */
#include "online/onl_messages.h"

#include "online/onl_session.h"
#include "online/onl_world.h"
#include "online/rep_replication.h"
#include "world/obj_object.h"

void* ONL_pv_GetSession() { return ONL_b_InSession() != 0 ? ONL_gpo_Facade : nullptr; }

void ONL_SendWorldMessage(i32 station, u32 flagIsOne, u32 sender, u32 key, i32 rank, u16 id, u8 mask,
                          const ONL_tt_MessageValues* values) {
  NetZWorld* world = ONL_po_GetWorld();
  // The rank is narrowed to a signed byte, where 130 would turn into -126 and name another queue.
  if (world != nullptr && ONL_b_InSession() != 0 && rank >= -128 && rank <= 127)
    world->b_SendMessage(station, key, static_cast<i8>(rank), id, sender, mask, *values, flagIsOne);
}

u32 MSSG_u32_NetRef(const OBJ* object, u8* mask, u32 bit) {
  if (object == nullptr) return 0;
  const auto* replication = static_cast<const REP*>(object->po_ModifierFindByRank(REP::kEngineType, 0));
  // The handle goes before the key. For bit 2 the mask gains 0x04.
  if (replication != nullptr && replication->mu32_ReplicaHandle != 0) {
    *mask = static_cast<u8>(*mask | (1u << bit));
    return replication->mu32_ReplicaHandle;
  }
  if ((object->mu32_Status & OBJ_kStatusDuplicate) != 0) return 0;
  return object->mu32_Key;
}
