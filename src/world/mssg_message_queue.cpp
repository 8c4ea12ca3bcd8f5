/*
 * Carries script messages through two lists. Push picks either list, network arrivals enter the
 * current one, and ApplyStep prunes the current list before it appends the next-frame list, so a
 * handed-over message keeps its whole lifetime until the following step. Loaded, new and
 * duplicated queues get only the modifier header and an owner; their lists start empty.
 */
#include "world/mssg_message_queue.h"

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

MSSG::MSSG() {
  SetType(kEngineType);
  CreateLists();
}

MSSG::~MSSG() {
  mst_Current.Destroy();
  mst_Next.Destroy();
}

void MSSG::CreateLists() {
  mst_Current.b_Create(sizeof(MSSG_tt_Struct_), kGrowStep, 0);
  mst_Next.b_Create(sizeof(MSSG_tt_Struct_), kGrowStep, 0);
}

void MSSG::Destroy(u32 free, u32 dying) {
  if (dying != 0) return;
  if (LOA_b_DeleteAddress(this) == 0) return;
  mst_Current.Destroy();
  mst_Next.Destroy();
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

void MSSG::Reinit() {
  MDF::Reinit();
  Clear();
}

void MSSG::Clear() {
  mst_Current.Clear();
  mst_Next.Clear();
}

void MSSG::Apply() { ApplyStep(TIM_gf_DT); }

void MSSG::ApplyStep(f32 dt) {
  // The index advances only when a message stays: after a removal the next one has moved into slot
  // i, and stepping on would skip it.
  for (u32 i = 0; i < mst_Current.u32_GetCount();) {
    MSSG_tt_Struct_* m = pt_GetAt(i);
    bool gone = false;
    // A timed message is removed in the very step that brings it to 0 or below, so it cannot
    // linger at 0 and become permanent. With dt 0.02, 0.05 goes to 0.03, 0.01, then out.
    if (m->Lifetime != 0.0f) {
      m->Lifetime -= dt;
      gone = m->Lifetime <= 0.0f;
    }
    if (!gone) {
      const OBJ* sender = m->Sender.get();
      gone = sender != nullptr && (sender->mu32_Status & OBJ_kStatusDying) != 0;
    }
    if (gone)
      mst_Current.RemoveAtOrdered(i);
    else
      ++i;
  }
  for (u32 i = 0; i < mst_Next.u32_GetCount(); ++i) mst_Current.x_Add(mst_Next.p_GetValAt(i));
  mst_Next.Clear();
}

void MSSG::Push(const MSSG_tt_Struct_* message, u32 list) {
  ((list & 0x1) != 0 ? mst_Next : mst_Current).x_Add(message);
}

u32 MSSG::b_AppendRemote(const MSSG_tt_Struct_* message) {
  // Local messages count towards the cap too. A failed append also answers 0 but leaves the drop
  // counter alone.
  if (mst_Current.u32_GetCount() >= kRemoteCap) {
    ++mu32_RemoteDropped;
    return 0;
  }
  return mst_Current.x_Add(message) != kTOO_BadIndex ? 1 : 0;
}

MDF* MSSG::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  MSSG* queue = reuse != nullptr ? static_cast<MSSG*>(reuse) : new MSSG;
  if (queue == nullptr) return nullptr;
  queue->CreateLists();
  queue->mpo_Owner = owner;
  return queue;
}

MDF* MSSG::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  MDF* copy = po_GetNewInstance(owner, reuse);
  if (copy != nullptr) Duplicate(owner, copy, mode);
  return copy;
}

u32 MSSG::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadMSSG, sys::ToU32(owner), 0);
  return 1;
}

void* MSSG::p_Callback_LoadMSSG(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  MSSG* queue = new MSSG;
  if (queue == nullptr) return nullptr;
  queue->mpo_Owner = sys::FromU32<OBJ>(ref->u32_Param);
  if (queue->pu32_BeginLoad(cursor, ref->h_Key) == nullptr) {
    delete queue;
    return nullptr;
  }
  queue->EndLoad(ref->h_Key);
  return queue;
}

MSSG* MSSG_po_FindQueue(const OBJ* object, i32 rank) {
  // A negative rank must stop here: the cast below would turn -1 into 4294967295.
  if (object == nullptr || rank < 0) return nullptr;
  return static_cast<MSSG*>(object->po_ModifierFindByRank(MSSG::kEngineType, static_cast<u32>(rank)));
}
