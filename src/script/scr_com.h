// Communication links: script modifiers paired one to one.
//
// A script declares an emitter on a channel (it offers itself) or a receiver
// (it looks for an emitter). Once per frame SCR_ComUpdate lets every
// receiver without a live link ask the free emitters of its channel; both
// owners are asked through their engine callbacks (keys 0x3E80000 for the
// emitter, 0x3E90000 for the receiver) and may refuse or re-rate the
// request. When a channel's requests settle (an update that makes none, or
// the channel's decide max reached) the best-rated requests become links,
// nearest first by default, each end at most once. A declaration lives one
// update: a slot not declared again before the next update is dropped, with
// its link.
//
// Scripts hold slots through 8-byte identifiers whose stamp must match the
// slot's: a recycled slot gets a new stamp, so an old identifier answers as
// invalid instead of naming someone else's slot.
//
// The tables are global to the engine (128 channels). Main thread only: the
// natives, the update and the callbacks it calls.
#pragma once

#include "base/containers/too_sarray.h"
#include "platform/sys/address32.h"
#include "platform/sys/types.h"
#include "script/scr_modifier.h"
#include "script/scr_nodes.h"
#include "script/scr_records.h"

inline constexpr u32 SCR_kComChannels = 128;
inline constexpr u16 SCR_kComSlotsPerChannel = 200;
inline constexpr u32 SCR_kComEmitterStamp = 0x80000000u;  // stamp bit of an emitter
inline constexpr u16 SCR_kComRefusedChannel = 0xFF00;     // high byte of a refused request's receiver
// Callback keys the update calls on the emitter's owner, then the receiver's.
inline constexpr u32 SCR_kComCallbackEmitter = 0x3E80000;
inline constexpr u32 SCR_kComCallbackReceiver = 0x3E90000;
// The value of a request that asked to be asked again (all bits set).
inline constexpr u32 SCR_kComAskAgain = 0xFFFFFFFFu;

// A request, then, once chosen, the link both ends share.
struct SCR_tt_ComLink_ {
  SCR_tt_ComLinkID_ st_Receiver;  // its channel word gets the high byte 0xFF when refused
  SCR_tt_ComLinkID_ st_Emitter;
  sys::Ptr32<SCR_tt_ComLink_> pst_Next;  // next request in the emitter's candidate list
  f32 f32_TimeLeft;                      // seconds
  u32 u32_Value;                         // f32 rating bits, or SCR_kComAskAgain
};
static_assert(sizeof(SCR_tt_ComLink_) == 28);

// Slot flags.
inline constexpr u16 SCR_kComSlotUndeclared = 0x1;  // not declared again since the last update
inline constexpr u16 SCR_kComSlotFree = 0x2;

// One emitter or one receiver.
struct SCR_tt_ComLinkSlot_ {
  u16 u16_Channel;
  u16 u16_Index;
  u32 u32_Stamp;
  SCR* po_Owner;
  MDF* po_Target;      // receiver: the only emitter owner it accepts, or null
  SCR* po_Concurrent;  // receiver: owner of the receiver holding the last busy emitter met
  SCR_tt_ComLink_* pst_Link;
  SCR_tt_ComLink_* pst_Candidates;  // emitter: pending requests made to it
  SCR_tt_ComLinkSlot_* pst_Next;    // in the active or the free list
  u16 u16_MaxRequests;              // receiver: requests per update (0 and 1 allow one)
  u16 u16_Flags;
  // Receiver: above 0 the link lasts that long; 0 until broken; below 0
  // until broken, and the emitter counts as free to others.
  f32 f32_Duration;
  i32 i32_Param;
};

// Channel flag (emitter table): set at the end of the channel's update,
// cleared when a request is made on it.
inline constexpr u16 SCR_kComChannelQuiet = 0x1;

// One channel of one table.
struct SCR_tt_ComLinkChannel_ {
  u16 u16_Count;     // slots handed out
  u16 u16_Capacity;  // of the slot array
  u16 u16_Step;
  u16 u16_Flags;
  SCR_tt_ComLinkSlot_* pst_Slots;  // allocated with 200 slots at the first declaration
  SCR_tt_ComLinkSlot_* pst_Active;
  SCR_tt_ComLinkSlot_* pst_Free;
  u32 u32_NextStamp;
  // Emitter table: requests keyed by their f32 value, appended unsorted
  // during an update, sorted when the channel decides.
  TOOsarray o_Candidates;
  i32 i32_DecideMax;  // emitter table: 0, or the pending count that decides at once
};

// Zeroes both tables, then SCR_ComReset.
void SCR_ComInit();
// Frees every link, request and slot array; every identifier becomes
// invalid.
void SCR_ComReset();
// The per-frame update (frame time TIM_gf_DT).
void SCR_ComUpdate();
// Decides a channel: its best-rated pending requests become links.
void SCR_ComDecide(u32 channel);

// Declares a slot in `table` (SCR::mat_ComEmitters or SCR::mat_ComReceivers),
// or keeps the one a valid identifier names (whatever its table). Null when
// no slot could be had (channel outside 0-127, 200 slots in use, no memory):
// the identifier is then unchanged.
SCR_tt_ComLinkSlot_* SCR_pt_ComDeclare(SCR* owner, SCR_tt_ComLinkChannel_* table, SCR_tt_ComLinkID_* id, i32 channel,
                                       u32 max, f32 duration, i32 param);
// The slot of a valid identifier, else null.
SCR_tt_ComLinkSlot_* SCR_pt_ComGetSlot(const SCR_tt_ComLinkID_* id);
u32 SCR_b_ComIsValid(const SCR_tt_ComLinkID_* id);
// A slot with a link whose time is not out, or whose receiver lasts until
// broken (duration 0).
u32 SCR_b_ComIsBusy(const SCR_tt_ComLinkSlot_* slot);
// Frees the slot's link and clears both ends; nothing without a link.
void SCR_ComBreakLink(SCR_tt_ComLinkSlot_* slot);
// Drops every slot the modifier owns (its links broken): called when a
// script modifier is destroyed, so that no update calls it afterwards.
void SCR_ComForgetOwner(const SCR* owner);

// Natives (receiver: the declaring or querying script modifier).
void SCR_ComEmitter_C(SCR* s, SCR_tt_ComLinkID_* id, i32 channel, i32 param);
void SCR_ComReceiver_C(SCR* s, SCR_tt_ComLinkID_* id, i32 channel, i32 max, f32 duration, i32 param);
SCR* SCR_ComGetReceiverMdf_C(SCR* s, SCR_tt_ComLinkID_* id);
SCR* SCR_ComGetEmitterMdf_C(SCR* s, SCR_tt_ComLinkID_* id);
void SCR_ComInvalidateLink_C(SCR* s, SCR_tt_ComLinkID_* id);
void SCR_ComChannelDecideMax_C(SCR* s, i32 channel, i32 max);
void SCR_ComReceiverTo_C(SCR* s, MDF* target, SCR_tt_ComLinkID_* id, i32 channel, i32 max, f32 duration, i32 param);
SCR* SCR_ComGetConcurrentMdf_C(SCR* s, SCR_tt_ComLinkID_* id);
i32 SCR_ComGetReceiverParam_C(SCR* s, SCR_tt_ComLinkID_* id);
i32 SCR_ComGetEmitterParam_C(SCR* s, SCR_tt_ComLinkID_* id);

const SCR_tt_NodeRow* SCR_pst_ComRows(u32* count);
