// What the message natives use of the online layer: the session query, the
// send to a stored object (through the session world) and to a replicated
// object (through its ReplicatedOBJ, online/onl_replicated.h), and how an
// object reference travels. Messages from other stations come back through
// the network event queue (online/onl_events.h).
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class OBJ;

// The values a message carries between stations besides its header:
// integers, floats, vectors and the five object references (each a replica
// handle, a key or 0, by the reference mask).
struct ONL_tt_MessageValues {
  i32 ai32_Int[5];
  f32 af32_Float[5];
  MTH_tt_Vector3 ast_Vec[5];
  u32 au32_Obj[5];
};

// The networking kit's current session, or null when none exists.
void* ONL_pv_GetSession();

// Sends a message to a station's queue of rank `rank` on the object loaded
// under `key` (station -1 to -3, the layer's station sets, or a station
// handle), through the session world. Nothing without a session or for a rank outside -128..127.
void ONL_SendWorldMessage(i32 station, u32 flagIsOne, u32 sender, u32 key, i32 rank, u16 id, u8 mask,
                          const ONL_tt_MessageValues* values);

// How an object reference of a message travels to another station: the
// replica handle of its replication modifier (mask bit set), 0 for a
// duplicate without one and for null, else its key (mask bit clear). The
// mask bit is `bit` of *mask.
u32 MSSG_u32_NetRef(const OBJ* object, u8* mask, u32 bit);
