// Script records whose words hold addresses: the fields are 32-bit slots
// (sys::Ptr32), so the records keep their stored sizes on a 64-bit machine.
// Streams, variable blocks and saves embed them by byte offset.
#pragma once

#include <cstddef>

#include "engine/records/vid_stock.h"
#include "platform/sys/address32.h"
#include "platform/sys/types.h"

class MDF;

// A signal: the procedure a trigger, a callback or a task runs. Word 20 holds
// the interpreted procedure's entry (a node address), or in compiled mode a
// 1-based index into the table of trigger handlers.
struct SCR_tt_Signal_ {
  u32 u32_ProcListKey;          // key of the procedure list holding the procedure
  char az_ProcName[64];         // procedure name
  u32 u32_ObjectKey;            // key of the target object or world (0: none)
  u32 u32_Rank;                 // rank of the target script among its script modifiers
  sys::Ptr32<MDF> po_Modifier;  // word 19: the resolved target script modifier
  u32 u32_Entry;                // word 20: procedure entry slot, or handler index
};
static_assert(sizeof(SCR_tt_Signal_) == 84);
static_assert(offsetof(SCR_tt_Signal_, u32_ObjectKey) == 68);
static_assert(offsetof(SCR_tt_Signal_, po_Modifier) == 76);

// A trigger: a signal and the stock handed to its procedure.
struct SCR_tt_Trigger_ {
  SCR_tt_Signal_ st_Signal;
  ViD_tt_Stock_ st_Stock;
};
static_assert(sizeof(SCR_tt_Trigger_) == 224);
static_assert(offsetof(SCR_tt_Trigger_, st_Stock) == 84);

// A rule descriptor: a rule name and its 1-based index among the receiver's
// rules (0 until resolved).
struct SCR_tt_TypeRule_ {
  char az_Name[64];
  u32 u32_Index;
};
static_assert(sizeof(SCR_tt_TypeRule_) == 68);

// A script list value: growth step in elements (0: 100), element count,
// capacity in bytes, data (engine arena), a spare word.
struct SCR_tt_List_ {
  u32 u32_Step;
  u32 u32_Count;
  u32 u32_Capacity;
  sys::Ptr32<u8> pu8_Data;
  u32 u32_Spare;
};
static_assert(sizeof(SCR_tt_List_) == 20);

// A growable byte buffer {data, size}.
struct SCR_tt_Buffer_ {
  sys::Ptr32<u8> pu8_Data;
  u32 u32_Size;
};
static_assert(sizeof(SCR_tt_Buffer_) == 8);

// A fixed-capacity byte buffer {start, end, capacity}.
struct SCR_tt_FixedBuffer_ {
  sys::Ptr32<u8> pu8_Start;
  sys::Ptr32<u8> pu8_End;
  u32 u32_Capacity;
};
static_assert(sizeof(SCR_tt_FixedBuffer_) == 12);

// A communication-link identifier: names a link slot safely after the slot
// was recycled (the stamp no longer matches).
struct SCR_tt_ComLinkID_ {
  u16 u16_Channel;  // low byte: the channel; 0: no link
  u16 u16_Index;    // slot in the channel's table
  u32 u32_Stamp;    // stamp of the slot when declared; bit 31: an emitter
};
static_assert(sizeof(SCR_tt_ComLinkID_) == 8);

// A string identifier: two words; both 0 is the null identifier.
struct SCR_tt_StringID_ {
  u32 au32_Words[2];
};
static_assert(sizeof(SCR_tt_StringID_) == 8);
