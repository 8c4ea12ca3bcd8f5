/*
 * Pairs emitters with receivers on numbered channels, so that two script instances can find each
 * other and hold a link for a time. Scripts declare their slots again between updates;
 * SCR_ComUpdate drops the slots that were not, lets searching receivers put requests to active
 * emitters, and asks both owners through callbacks. Requests wait in the emitter channel's
 * candidate array until SCR_ComDecide turns the best ones into links and frees the rest. Scripts
 * hold identifiers, not slot pointers, and each use resolves them through SCR_pt_ComGetSlot, which
 * rejects a slot that was freed or reused.
 */
#include "script/scr_com.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <limits>

#include "base/memory/memory_arena.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/records/vid_stock.h"
#include "script/scr_adapter.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

SCR_tt_ComLinkChannel_ SCR::mat_ComEmitters[SCR_kComChannels];
SCR_tt_ComLinkChannel_ SCR::mat_ComReceivers[SCR_kComChannels];

namespace {

using Slot = SCR_tt_ComLinkSlot_;
using Link = SCR_tt_ComLink_;
using Channel = SCR_tt_ComLinkChannel_;

// The callbacks' parameter block (static: its address may enter 32-bit
// words).
ViD_tt_Stock_ gst_Block;

// Leaves o_Candidates alone: SCR_ComReset destroys and creates that array itself. The slot and
// list pointers are only forgotten here, so what they point to must have been released before.
void ClearChannel(Channel* c) {
  c->u16_Count = 0;
  c->u16_Capacity = 0;
  c->u16_Step = SCR_kComSlotsPerChannel;
  c->u16_Flags = 0;
  c->pst_Slots = nullptr;
  c->pst_Active = nullptr;
  c->pst_Free = nullptr;
  c->u32_NextStamp = 0;
  c->i32_DecideMax = 0;
}

// Only the low byte is the channel number, as in SCR_pt_ComGetSlot; the stamp tells apart two
// successive uses of the same index.
bool b_SameSlot(const SCR_tt_ComLinkID_& a, const SCR_tt_ComLinkID_& b) {
  return (a.u16_Channel & 0xFF) == (b.u16_Channel & 0xFF) && a.u16_Index == b.u16_Index && a.u32_Stamp == b.u32_Stamp;
}

bool b_Refused(const Link* r) {
  return (r->st_Receiver.u16_Channel & SCR_kComRefusedChannel) == SCR_kComRefusedChannel;
}
// A refused request is marked, not freed, because the candidate array still points to it;
// SCR_ComDecide or SCR_ComReset frees it later.
void MarkRefused(Link* r) { r->st_Receiver.u16_Channel |= SCR_kComRefusedChannel; }

SCR_tt_ComLinkID_ IdOf(const Slot* s) { return {s->u16_Channel, s->u16_Index, s->u32_Stamp}; }

// Takes the slot out of the active list and puts it on the free list, its
// link broken.
void Drop(Channel* c, Slot* s, Slot* previous) {
  // The link goes first, while the slot's identifier still resolves. pst_Next is then reused for
  // the free list, so a caller walking the active list must read the next slot before calling
  // this. A null previous means that the slot heads the active list.
  SCR_ComBreakLink(s);
  (previous != nullptr ? previous->pst_Next : c->pst_Active) = s->pst_Next;
  s->u16_Flags |= SCR_kComSlotFree;
  s->pst_Next = c->pst_Free;
  c->pst_Free = s;
}

// The object an owner's position is read from (null: rated as distance 0).
const MTH_tt_Vector3* Position(const SCR* owner) {
  OBJ* object = owner != nullptr ? owner->po_GetOwnerObject() : nullptr;
  if (object == nullptr || object->mpst_GlobalMatrix == nullptr) return nullptr;
  // A stale matrix is brought up to date before its translation is read, otherwise the rating
  // would use an old position.
  if ((object->mu32_Status & OBJ_kStatusMatrixStale) != 0) object->HieValidate(1, 1);
  return &object->mpst_GlobalMatrix->t_Translation;
}

f32 f32_Rating(const SCR* a, const SCR* b) {
  const MTH_tt_Vector3* p = Position(a);
  const MTH_tt_Vector3* q = Position(b);
  f32 d2 = 0.0f;
  if (p != nullptr && q != nullptr) {
    const f32 dx = p->x - q->x, dy = p->y - q->y, dz = p->z - q->z;
    d2 = dx * dx + dy * dy + dz * dz;
  }
  // The nearer pair rates higher, and the 0.01 avoids a division by zero. Distance 0 gives about
  // 100, distance 2 gives 1 / 4.01, about 0.249. A side without a position leaves the distance at
  // 0 and so gets the top rating.
  return 1.0f / (d2 + 0.01f);
}

// The owner being asked sees its own parameter and the other side's owner. Word 0 is the answer
// and starts as 1, so an owner that does not touch it accepts.
void FillBlock(const Slot* own, const Slot* other) {
  gst_Block.au32_Words[0] = 1;
  gst_Block.au32_Words[1] = static_cast<u32>(own->i32_Param);
  gst_Block.au32_Words[2] = own->u16_Channel & 0xFFu;
  gst_Block.apv_Refs[0] = other->po_Owner;
}

// Asks both owners about the request; returns the answer of word 0.
u32 u32_Ask(Link* r, Slot* receiver, Slot* emitter) {
  // The emitter's owner is asked first, and the receiver's only if that answer is not 0. The
  // second FillBlock sets word 0 back to 1, so an emitter's 2 is replaced by what the receiver
  // answers. The rating is written once, before both calls: a float changed by the first owner
  // reaches the second, and what is left at the end becomes the request's value.
  r->f32_TimeLeft = receiver->f32_Duration;
  gst_Block.af32_Floats[0] = f32_Rating(receiver->po_Owner, emitter->po_Owner);
  FillBlock(emitter, receiver);
  if (emitter->po_Owner != nullptr) emitter->po_Owner->CallCallback(SCR_kComCallbackEmitter, &gst_Block);
  if (gst_Block.au32_Words[0] != 0) {
    FillBlock(receiver, emitter);
    if (receiver->po_Owner != nullptr) receiver->po_Owner->CallCallback(SCR_kComCallbackReceiver, &gst_Block);
  }
  const u32 answer = gst_Block.au32_Words[0];
  if (answer == 0)
    MarkRefused(r);
  else if (answer == 2)
    r->u32_Value = SCR_kComAskAgain;
  else
    r->u32_Value = std::bit_cast<u32>(gst_Block.af32_Floats[0]);
  return answer;
}

Link* pt_FindRequest(const Slot* emitter, const SCR_tt_ComLinkID_& receiver) {
  for (Link* r = emitter->pst_Candidates; r != nullptr; r = r->pst_Next.get())
    if (b_SameSlot(r->st_Receiver, receiver)) return r;
  return nullptr;
}

// Also counts the link's time down, so it must run once per receiver and update. A linked receiver
// with duration 0 does not search again. With 0.05 s left and steps of 0.03 s, the first call
// leaves 0.02 and returns false, the second leaves -0.01 and returns true. The expired link is not
// broken here; it stays until something replaces or breaks it.
bool b_Searches(Slot* receiver, f32 dt) {
  Link* link = receiver->pst_Link;
  if (link == nullptr) return true;
  if (receiver->f32_Duration <= 0.0f) return false;
  if (link->f32_TimeLeft <= 0.0f) return true;
  link->f32_TimeLeft -= dt;
  return link->f32_TimeLeft <= 0.0f;
}

void Search(u32 channel, Slot* receiver) {
  Channel* emitters = &SCR::mat_ComEmitters[channel];
  const SCR_tt_ComLinkID_ receiverId = IdOf(receiver);
  // A limit of 0 or 1 both mean one request. Only emitters really asked count: with a limit of 2,
  // a busy or already rated emitter is passed over and the next two are still asked.
  const u32 max = receiver->u16_MaxRequests > 1 ? receiver->u16_MaxRequests : 1u;
  u32 count = 0;
  for (Slot* e = emitters->pst_Active; e != nullptr && count < max; e = e->pst_Next) {
    if (receiver->po_Target != nullptr && e->po_Owner != receiver->po_Target) continue;
    if (SCR_b_ComIsBusy(e) != 0) {
      // A busy emitter has a link, so pst_Link needs no check. The owner at its receiver end is
      // kept as the rival that SCR_ComGetConcurrentMdf_C reports.
      const Slot* holder = SCR_pt_ComGetSlot(&e->pst_Link->st_Receiver);
      receiver->po_Concurrent = holder != nullptr ? holder->po_Owner : nullptr;
      continue;
    }
    Link* r = pt_FindRequest(e, receiverId);
    // A request already answered keeps its value until the channel decides; one whose value is
    // SCR_kComAskAgain is put to the owners again at each search.
    if (r != nullptr && r->u32_Value != SCR_kComAskAgain) continue;
    const bool fresh = r == nullptr;
    if (fresh) {
      // Every request is in the candidate array (keyed again when the
      // channel decides), so that a decision or a reset finds it.
      r = SCR_pt_New<Link>();
      if (r == nullptr) continue;
      // The key given here is a placeholder. A request that cannot enter the array is freed at
      // once, since nothing else would free it.
      if (emitters->o_Candidates.p_Add(0, &r) == nullptr) {
        SCR_Free(r);
        continue;
      }
      r->st_Receiver = receiverId;
      r->st_Emitter = IdOf(e);
    }
    ++count;
    const u32 answer = u32_Ask(r, receiver, e);
    // Asking postpones the decision: UpdateChannel decides when a whole update has passed without
    // a question, or when enough requests are pending.
    emitters->u16_Flags &= static_cast<u16>(~SCR_kComChannelQuiet);
    if (fresh) {
      r->pst_Next = e->pst_Candidates;
      e->pst_Candidates = r;
    }
    // Neither end is busy here, so a refusal only removes links whose time has run out, or does
    // nothing.
    if (answer == 0) {
      SCR_ComBreakLink(e);
      SCR_ComBreakLink(receiver);
    }
  }
}

void UpdateChannel(u32 channel, f32 dt) {
  Channel* receivers = &SCR::mat_ComReceivers[channel];
  Channel* emitters = &SCR::mat_ComEmitters[channel];
  for (Slot *s = receivers->pst_Active, *previous = nullptr; s != nullptr;) {
    Slot* next = s->pst_Next;
    // The flag is set at each update and cleared by SCR_pt_ComDeclare, so a slot survives only if
    // it was declared since the last update. A new slot starts with the flag clear.
    if ((s->u16_Flags & SCR_kComSlotUndeclared) != 0) {
      Drop(receivers, s, previous);
    } else {
      s->u16_Flags |= SCR_kComSlotUndeclared;
      if (b_Searches(s, dt)) Search(channel, s);
      previous = s;
    }
    s = next;
  }
  for (Slot *s = emitters->pst_Active, *previous = nullptr; s != nullptr;) {
    Slot* next = s->pst_Next;
    if ((s->u16_Flags & SCR_kComSlotUndeclared) != 0) {
      Drop(emitters, s, previous);
      // The receivers have searched already and may have asked this emitter in the same update, so
      // its requests are refused before the decision below.
      for (Link* r = s->pst_Candidates; r != nullptr; r = r->pst_Next.get()) MarkRefused(r);
      s->pst_Candidates = nullptr;
    } else {
      s->u16_Flags |= SCR_kComSlotUndeclared;
      previous = s;
    }
    s = next;
  }
  const u32 pending = emitters->o_Candidates.u32_GetCount();
  // A DecideMax of 0 sets no limit. With 4, the fourth pending request forces a decision even
  // though questions were asked in this update.
  if ((emitters->u16_Flags & SCR_kComChannelQuiet) != 0 ||
      (emitters->i32_DecideMax != 0 && static_cast<i64>(pending) >= emitters->i32_DecideMax))
    SCR_ComDecide(channel);
  emitters->u16_Flags |= SCR_kComChannelQuiet;
}

Link* pt_RequestAt(const TOOsarray& a, u32 i) {
  Link* r = nullptr;
  std::memcpy(&r, a.p_GetValAt(i), sizeof r);
  return r;
}

// The sort key of a request: its value; a request asked to be asked again
// sorts below every rated one.
u32 u32_Key(const Link* r) {
  return r->u32_Value == SCR_kComAskAgain ? std::bit_cast<u32>(-std::numeric_limits<f32>::infinity()) : r->u32_Value;
}

void ReleaseChannel(Channel* c, bool receivers) {
  // Breaking a link clears both ends, so going through the receivers frees each link once and
  // leaves the emitters without any. Links are no longer in the candidate array, so the next loop
  // does not free them again.
  for (u32 i = 0; receivers && i < c->u16_Count; ++i) SCR_ComBreakLink(&c->pst_Slots[i]);
  for (u32 i = 0; i < c->o_Candidates.u32_GetCount(); ++i) SCR_Free(pt_RequestAt(c->o_Candidates, i));
  SCR_Free(c->pst_Slots);
  c->o_Candidates.Destroy();
}

}  // namespace

void SCR_ComInit() {
  for (u32 ch = 0; ch < SCR_kComChannels; ++ch) {
    // The tables are cleared first so that SCR_ComReset finds no slot arrays to release.
    ClearChannel(&SCR::mat_ComEmitters[ch]);
    ClearChannel(&SCR::mat_ComReceivers[ch]);
  }
  SCR_ComReset();
}

void SCR_ComReset() {
  // Without the arena nothing can be released or created; the tables are then only cleared.
  const bool arena = MEM_gpo_Main != nullptr;
  // Links first, through their receivers (each once), while both ends'
  // slots still exist; then the pending requests, every one of which the
  // candidate array holds.
  for (u32 ch = 0; arena && ch < SCR_kComChannels; ++ch) {
    ReleaseChannel(&SCR::mat_ComReceivers[ch], true);
    ReleaseChannel(&SCR::mat_ComEmitters[ch], false);
  }
  for (u32 ch = 0; ch < SCR_kComChannels; ++ch) {
    for (Channel* c : {&SCR::mat_ComEmitters[ch], &SCR::mat_ComReceivers[ch]}) ClearChannel(c);
    TOOsarray& candidates = SCR::mat_ComEmitters[ch].o_Candidates;
    if (arena) candidates.b_Create(kTOO_PointerSize, 100, 0);
    // The keys are the bit patterns of float ratings, so they must be compared as floats.
    candidates.SetFloatKeys(1);
    candidates.SetFastMode(1);
  }
}

void SCR_ComUpdate() {
  // Cleared once per update, not per question: words that FillBlock does not set keep what an
  // earlier callback left in them.
  std::memset(static_cast<void*>(&gst_Block), 0, sizeof gst_Block);
  const f32 dt = TIM_gf_DT;
  for (u32 ch = 0; ch < SCR_kComChannels; ++ch) UpdateChannel(ch, dt);
}

void SCR_ComDecide(u32 channel) {
  Channel* emitters = &SCR::mat_ComEmitters[channel];
  TOOsarray& candidates = emitters->o_Candidates;
  const u32 n = candidates.u32_GetCount();
  if (n == 0) return;
  // Requests asked again may have changed their value since they were added.
  for (u32 i = 0; i < n; ++i) {
    const u32 key = u32_Key(pt_RequestAt(candidates, i));
    std::memcpy(candidates.p_GetElemAt(i), &key, 4);
  }
  candidates.Sort();
  // With the keys ascending, the walk from the end serves the best rating first. If one emitter
  // has requests rated 0.25 and 4, the 4 is linked, the emitter becomes busy and the 0.25 is
  // freed. A request still to be asked again comes last but can win if both ends are free.
  for (u32 i = n; i-- > 0;) {
    Link* r = pt_RequestAt(candidates, i);
    Slot* e = b_Refused(r) ? nullptr : SCR_pt_ComGetSlot(&r->st_Emitter);
    Slot* receiver = b_Refused(r) ? nullptr : SCR_pt_ComGetSlot(&r->st_Receiver);
    if (e == nullptr || receiver == nullptr || e->pst_Candidates == nullptr || SCR_b_ComIsBusy(e) != 0 ||
        SCR_b_ComIsBusy(receiver) != 0) {
      SCR_Free(r);
      continue;
    }
    // Links that have run out may still hang on either end and are freed before the new one is
    // set. From here on the request belongs to its two slots, and SCR_ComBreakLink frees it.
    SCR_ComBreakLink(e);
    SCR_ComBreakLink(receiver);
    e->pst_Link = r;
    receiver->pst_Link = r;
    r->pst_Next = nullptr;
    r->f32_TimeLeft = receiver->f32_Duration;
  }
  // The candidate lists still run through requests that were freed or became links, so their heads
  // and the array must be emptied together.
  for (u32 i = 0; i < emitters->u16_Count; ++i) emitters->pst_Slots[i].pst_Candidates = nullptr;
  candidates.Clear();
}

SCR_tt_ComLinkSlot_* SCR_pt_ComGetSlot(const SCR_tt_ComLinkID_* id) {
  // A zeroed identifier has channel 0 and so resolves to nothing.
  if (id == nullptr || id->u16_Channel == 0) return nullptr;
  const u32 ch = id->u16_Channel & 0xFFu;
  if (ch >= SCR_kComChannels) return nullptr;
  // The emitter bit of the stamp chooses the table, so one identifier type serves both sides.
  const Channel& c = ((id->u32_Stamp & SCR_kComEmitterStamp) != 0 ? SCR::mat_ComEmitters : SCR::mat_ComReceivers)[ch];
  if (id->u16_Index >= c.u16_Count) return nullptr;
  Slot* s = &c.pst_Slots[id->u16_Index];
  if (s->u32_Stamp != id->u32_Stamp || (s->u16_Flags & SCR_kComSlotFree) != 0) return nullptr;
  return s;
}

u32 SCR_b_ComIsValid(const SCR_tt_ComLinkID_* id) { return SCR_pt_ComGetSlot(id) != nullptr ? 1u : 0u; }

u32 SCR_b_ComIsBusy(const SCR_tt_ComLinkSlot_* slot) {
  const Link* link = slot->pst_Link;
  if (link == nullptr) return 0;
  if (link->f32_TimeLeft > 0.0f) return 1;
  const Slot* receiver = SCR_pt_ComGetSlot(&link->st_Receiver);
  // A link with no time left still holds if its receiver exists and has duration 0: such a link
  // lasts until it is broken. With duration 2 and no time left, the emitter is open to other
  // receivers, although the link is still there.
  return receiver != nullptr && receiver->f32_Duration == 0.0f ? 1u : 0u;
}

void SCR_ComBreakLink(SCR_tt_ComLinkSlot_* slot) {
  Link* link = slot->pst_Link;
  if (link == nullptr) return;
  // Either end may be passed in. The other one is found by identifier and cleared only if it still
  // points to this link; the given slot is cleared in any case, so no slot keeps the address that
  // is freed next.
  for (const SCR_tt_ComLinkID_* end : {&link->st_Receiver, &link->st_Emitter})
    if (Slot* s = SCR_pt_ComGetSlot(end); s != nullptr && s->pst_Link == link) s->pst_Link = nullptr;
  slot->pst_Link = nullptr;
  SCR_Free(link);
}

// Slots hold plain owner pointers, so this must run before the instance goes away. Requests made
// by its receivers need no mark: the receiver's identifier no longer resolves, and SCR_ComDecide
// frees them.
void SCR_ComForgetOwner(const SCR* owner) {
  if (owner == nullptr) return;
  for (u32 ch = 0; ch < SCR_kComChannels; ++ch) {
    Channel* emitters = &SCR::mat_ComEmitters[ch];
    for (Channel* c : {&SCR::mat_ComReceivers[ch], emitters})
      for (Slot *s = c->pst_Active, *previous = nullptr; s != nullptr;) {
        Slot* next = s->pst_Next;
        if (s->po_Owner != owner) {
          previous = s;
        } else {
          Drop(c, s, previous);
          for (Link* r = s->pst_Candidates; r != nullptr; r = r->pst_Next.get()) MarkRefused(r);
          s->pst_Candidates = nullptr;
        }
        s = next;
      }
  }
}

SCR_tt_ComLinkSlot_* SCR_pt_ComDeclare(SCR* owner, SCR_tt_ComLinkChannel_* table, SCR_tt_ComLinkID_* id, i32 channel,
                                       u32 max, f32 duration, i32 param) {
  // While the identifier is valid, only the parameter is renewed; a different channel, limit or
  // duration takes effect only once the slot has been dropped and is declared anew.
  if (Slot* kept = SCR_pt_ComGetSlot(id)) {
    kept->u16_Flags &= static_cast<u16>(~SCR_kComSlotUndeclared);
    kept->i32_Param = param;
    return kept;
  }
  if (channel < 0 || channel >= static_cast<i32>(SCR_kComChannels)) return nullptr;
  Channel* c = &table[channel];
  Slot* s = c->pst_Free;
  if (s != nullptr) {
    c->pst_Free = s->pst_Next;
  } else {
    if (c->pst_Slots == nullptr) {
      // The array is allocated once and does not grow, so slot pointers stay valid until the
      // reset. When it is full and the free list is empty, the declaration fails with null and
      // leaves the identifier as it was.
      c->pst_Slots = SCR_pt_New<Slot>(SCR_kComSlotsPerChannel);
      if (c->pst_Slots == nullptr) return nullptr;
      c->u16_Capacity = SCR_kComSlotsPerChannel;
    }
    if (c->u16_Count >= c->u16_Capacity) return nullptr;
    s = &c->pst_Slots[c->u16_Count];
    // The index belongs to the place in the array and is kept when the slot is reused.
    s->u16_Index = c->u16_Count++;
  }
  const bool emitter = table == SCR::mat_ComEmitters;
  s->u16_Channel = static_cast<u16>(channel);
  // Each use gets the channel's next number, so identifiers of an earlier use stop resolving. The
  // top-level choice of table is kept in the emitter bit, which the counter may not touch.
  s->u32_Stamp = (c->u32_NextStamp++ & ~SCR_kComEmitterStamp) | (emitter ? SCR_kComEmitterStamp : 0u);
  s->po_Owner = owner;
  s->po_Target = nullptr;
  s->po_Concurrent = nullptr;
  s->pst_Link = nullptr;
  s->pst_Candidates = nullptr;
  s->u16_Flags = 0;
  s->u16_MaxRequests = static_cast<u16>(max);
  s->f32_Duration = duration;
  s->i32_Param = param;
  s->pst_Next = c->pst_Active;
  c->pst_Active = s;
  *id = IdOf(s);
  return s;
}

// ---- Natives.

void SCR_ComEmitter_C(SCR* s, SCR_tt_ComLinkID_* id, i32 channel, i32 param) {
  // Limit and duration are read from receivers only, so an emitter passes 0 for both.
  SCR_pt_ComDeclare(s, SCR::mat_ComEmitters, id, channel, 0, 0.0f, param);
}

void SCR_ComReceiver_C(SCR* s, SCR_tt_ComLinkID_* id, i32 channel, i32 max, f32 duration, i32 param) {
  SCR_pt_ComDeclare(s, SCR::mat_ComReceivers, id, channel, static_cast<u32>(max), duration, param);
}

namespace {
// The slot at one end of the link of the identifier's slot.
Slot* pt_LinkEnd(const SCR_tt_ComLinkID_* id, bool receiverEnd) {
  const Slot* s = SCR_pt_ComGetSlot(id);
  if (s == nullptr || s->pst_Link == nullptr) return nullptr;
  // The identifier may belong to either end; asking for a receiver's own end gives that receiver
  // back.
  return SCR_pt_ComGetSlot(receiverEnd ? &s->pst_Link->st_Receiver : &s->pst_Link->st_Emitter);
}
}  // namespace

SCR* SCR_ComGetReceiverMdf_C(SCR*, SCR_tt_ComLinkID_* id) {
  const Slot* end = pt_LinkEnd(id, true);
  return end != nullptr ? end->po_Owner : nullptr;
}

SCR* SCR_ComGetEmitterMdf_C(SCR*, SCR_tt_ComLinkID_* id) {
  const Slot* end = pt_LinkEnd(id, false);
  return end != nullptr ? end->po_Owner : nullptr;
}

void SCR_ComInvalidateLink_C(SCR*, SCR_tt_ComLinkID_* id) {
  // The slot stays declared; a receiver without a link searches again at the next update.
  if (Slot* s = SCR_pt_ComGetSlot(id)) SCR_ComBreakLink(s);
}

void SCR_ComChannelDecideMax_C(SCR*, i32 channel, i32 max) {
  if (channel >= 0 && channel < static_cast<i32>(SCR_kComChannels)) SCR::mat_ComEmitters[channel].i32_DecideMax = max;
}

void SCR_ComReceiverTo_C(SCR* s, MDF* target, SCR_tt_ComLinkID_* id, i32 channel, i32 max, f32 duration, i32 param) {
  Slot* slot = SCR_pt_ComDeclare(s, SCR::mat_ComReceivers, id, channel, static_cast<u32>(max), duration, param);
  if (slot == nullptr) return;
  // A new slot has neither target nor link, so storing the target is enough.
  if (slot->po_Target == nullptr) {
    slot->po_Target = target;
    return;
  }
  // The link is given up when the target changes, or when the linked emitter belongs to someone
  // else. The rival noted for the old target no longer applies then and is cleared too.
  bool breakLink = slot->po_Target != target;
  if (!breakLink && slot->pst_Link != nullptr) {
    const Slot* emitter = SCR_pt_ComGetSlot(&slot->pst_Link->st_Emitter);
    breakLink = emitter != nullptr && emitter->po_Owner != target;
  }
  if (breakLink) {
    SCR_ComBreakLink(slot);
    slot->po_Concurrent = nullptr;
  }
  slot->po_Target = target;
}

SCR* SCR_ComGetConcurrentMdf_C(SCR*, SCR_tt_ComLinkID_* id) {
  const Slot* slot = SCR_pt_ComGetSlot(id);
  return slot != nullptr ? slot->po_Concurrent : nullptr;
}

i32 SCR_ComGetReceiverParam_C(SCR*, SCR_tt_ComLinkID_* id) {
  const Slot* end = pt_LinkEnd(id, true);
  return end != nullptr ? end->i32_Param : 0;
}

i32 SCR_ComGetEmitterParam_C(SCR*, SCR_tt_ComLinkID_* id) {
  const Slot* end = pt_LinkEnd(id, false);
  return end != nullptr ? end->i32_Param : 0;
}

namespace {
// clang-format off
const SCR_tt_NodeRow kComRows[] = {
    //         id      owner receiver native                      result arguments
    SCR_NATIVE(0x1e78, 0,    Mdf,     SCR_ComEmitter_C,           None,  ComId, I32, I32),
    SCR_NATIVE(0x1e79, 0,    Mdf,     SCR_ComReceiver_C,          None,  ComId, I32, I32, F32, I32),
    SCR_NATIVE(0x1e7a, 0,    Mdf,     SCR_ComGetReceiverMdf_C,    Ref,   ComId),
    SCR_NATIVE(0x1e7b, 0,    Mdf,     SCR_ComGetEmitterMdf_C,     Ref,   ComId),
    SCR_NATIVE(0x1e7c, 0,    Mdf,     SCR_ComInvalidateLink_C,    None,  ComId),
    SCR_NATIVE(0x1e7e, 0,    Mdf,     SCR_ComChannelDecideMax_C,  None,  I32, I32),
    SCR_NATIVE(0x1e7f, 0,    Mdf,     SCR_ComReceiverTo_C,        None,  Mdf, ComId, I32, I32, F32, I32),
    SCR_NATIVE(0x1e80, 0,    Mdf,     SCR_ComGetConcurrentMdf_C,  Ref,   ComId),
    SCR_NATIVE(0x1e81, 0,    Mdf,     SCR_ComGetReceiverParam_C,  I32,   ComId),
    SCR_NATIVE(0x1e82, 0,    Mdf,     SCR_ComGetEmitterParam_C,   I32,   ComId),
};
// clang-format on
}  // namespace

const SCR_tt_NodeRow* SCR_pst_ComRows(u32* count) {
  *count = static_cast<u32>(std::size(kComRows));
  return kComRows;
}
