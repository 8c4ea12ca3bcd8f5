/*
 * Implements the queued network events and the list that holds them. Push links an event at the
 * tail; Process walks the list, applies what is ready and only then unlinks and deletes it, so an
 * event that has to wait keeps its place and is asked again in the next pass. Events know
 * replicated objects by handle alone and reach them through ONL_gst_ReplicaHooks, testing the
 * handle again when they run because the object may have gone since the push.
 */
#include "online/onl_events.h"

#include <algorithm>
#include <cstdio>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "online/onl_session.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

ONL_tt_ReplicaHooks ONL_gst_ReplicaHooks;
ONLEventQueue ONL_go_EventQueue;

namespace {

std::string Hex(const char* what, u32 value) {
  char text[64];
  std::snprintf(text, sizeof text, "%s 0x%x", what, value);
  return text;
}

// Compares the pointer with every object of every world and never reads through it, because the
// address behind a key may belong to a resource that is no OBJ. The price is a full walk for each
// lookup.
bool b_ObjectOfLoadedWorld(const OBJ* object) {
  if (object == nullptr || ViD_gpo_Engine == nullptr) return false;
  for (u32 w = 0; w < ViD_gpo_Engine->u32_GetWorldCount(); ++w) {
    const WOR* world = ViD_gpo_Engine->po_GetWorld(w);
    if (world == nullptr) continue;
    for (u32 i = 0; i < world->u32_OBJGetCount(); ++i)
      if (world->po_OBJGetAt(i) == object) return true;
  }
  return false;
}

// The current world if there is one, else the first in the engine's list; null without an engine
// or a world.
WOR* UniverseWorld() {
  if (ViD_gpo_Engine == nullptr) return nullptr;
  if (ViD_gpo_Engine->mpo_CurrentWorld != nullptr) return ViD_gpo_Engine->mpo_CurrentWorld;
  return ViD_gpo_Engine->u32_GetWorldCount() != 0 ? ViD_gpo_Engine->po_GetWorld(0) : nullptr;
}

}  // namespace

u32 ONL_b_ReplicaValid(u32 handle) {
  return handle != 0 && ONL_gst_ReplicaHooks.pfn_IsValid != nullptr && ONL_gst_ReplicaHooks.pfn_IsValid(handle) != 0
             ? 1
             : 0;
}

OBJ* ONL_po_LoadedObject(u32 key) {
  if (key == 0) return nullptr;
  auto* object = static_cast<OBJ*>(LOA_pt_KeySearchRealAddress(key, 0));
  // A key may name any resource: only an object of a loaded world counts.
  return b_ObjectOfLoadedWorld(object) ? object : nullptr;
}

MDF* ONL_po_FindMessageQueue(u32 key, i32 rank) {
  // A negative rank must stop here: the universe branch casts it to unsigned, where -1 would
  // become 4294967295.
  if (rank < 0) return nullptr;
  if (key == 0) {
    WOR* world = UniverseWorld();
    return world != nullptr ? world->po_ModifierFindByRank(MSSG::kEngineType, static_cast<u32>(rank)) : nullptr;
  }
  OBJ* object = ONL_po_LoadedObject(key);
  return object != nullptr ? MSSG_po_FindQueue(object, rank) : nullptr;
}

u32 ONL_b_ResolveMessageRefs(MSSG_tt_Struct_* message, u32 sender, const u32* objects, u8 ctrlFlags) {
  // Results are gathered here and copied to the message only when all six are settled, so a 0
  // leaves the message untouched and the next pass can start again. With ctrlFlags 0x05 (bits 0
  // and 2), the sender and objects[1] are read as kit handles and the other four as keys.
  OBJ* resolved[6] = {};
  for (u32 i = 0; i < 6; ++i) {
    const u32 reference = i == 0 ? sender : objects[i - 1];
    if (reference == 0) continue;
    if ((ctrlFlags & (1u << i)) != 0) {
      // A kit handle: the replicated object's game object, once it is bound.
      if (!ONL_b_ReplicaValid(reference)) continue;  // not a replicated object: the field stays null
      OBJ* local = ONL_gst_ReplicaHooks.pfn_LocalObject != nullptr ? ONL_gst_ReplicaHooks.pfn_LocalObject(reference)
                                                                     : nullptr;
      if (local == nullptr) return 0;
      resolved[i] = local;
    } else {
      OBJ* loaded = ONL_po_LoadedObject(reference);
      if (loaded == nullptr) return 0;
      resolved[i] = loaded;
    }
  }
  message->Sender = resolved[0];
  for (u32 i = 0; i < 5; ++i) message->Obj[i] = resolved[i + 1];
  return 1;
}

// ---- Events ----

std::string ONLEvents::Describe() const { return Hex("event of kind", mu32_Kind); }

bool ONLEvents_InitDo::b_IsReady() {
  // A handle that no longer names an object counts as ready; otherwise the event would wait in the
  // queue for ever. Apply then reports it.
  if (!ONL_b_ReplicaValid(mu32_Handle)) return true;
  return ONL_gst_ReplicaHooks.pfn_IsInitDoReady == nullptr || ONL_gst_ReplicaHooks.pfn_IsInitDoReady(mu32_Handle) != 0;
}
void ONLEvents_InitDo::Apply() {
  if (!ONL_b_ReplicaValid(mu32_Handle)) {
    // Its replicated object left the store before the object it names was
    // loaded here.
    ONL_Report("[ONL]creation of replicated object 0x%x deleted unapplied: it left the store", mu32_Handle);
    return;
  }
  if (ONL_gst_ReplicaHooks.pfn_ApplyInitDo != nullptr) ONL_gst_ReplicaHooks.pfn_ApplyInitDo(mu32_Handle);
}
std::string ONLEvents_InitDo::Describe() const { return Hex("creation of replicated object", mu32_Handle); }

bool ONLEvents_Apply::b_IsReady() {
  // As for a creation, a vanished object makes the event ready and Apply does nothing. Otherwise
  // it waits until the creation step has bound a game object.
  if (!ONL_b_ReplicaValid(mu32_Handle)) return true;
  return ONL_gst_ReplicaHooks.pfn_LocalObject != nullptr && ONL_gst_ReplicaHooks.pfn_LocalObject(mu32_Handle) != nullptr;
}
void ONLEvents_Apply::Apply() {
  if (ONL_b_ReplicaValid(mu32_Handle) && ONL_gst_ReplicaHooks.pfn_SetApply != nullptr)
    ONL_gst_ReplicaHooks.pfn_SetApply(mu32_Handle, mu8_State);
}
std::string ONLEvents_Apply::Describe() const { return Hex("apply state of replicated object", mu32_Handle); }

bool ONLEvents_MSG::b_IsReady() {
  // Once found, the target is kept, so a message that still waits for its references does not
  // search again at every pass.
  if (b_HasDstKey != 0 && mpo_Target == nullptr) {
    // Looked up here, on the main thread: an unknown key or rank drops the
    // message (applied as nothing).
    mpo_Target = ONL_po_FindMessageQueue(mu32_DstKey, mi8_MdfIdx);
    if (mpo_Target == nullptr) {
      b_Dropped = 1;
      return true;
    }
  }
  return ONL_b_ResolveMessageRefs(&mst_Message, mu32_Sender, mau32_Obj, mu8_CtrlFlags) != 0;
}

void ONLEvents_MSG::Apply() {
  if (b_Dropped != 0) return;
  MDF* target = mpo_Target;
  // A message carried by a replicated object looks for its queue only here, as the game object is
  // reached through the carrier's handle.
  if (target == nullptr && ONL_b_ReplicaValid(mu32_Carrier) && ONL_gst_ReplicaHooks.pfn_LocalObject != nullptr) {
    OBJ* local = ONL_gst_ReplicaHooks.pfn_LocalObject(mu32_Carrier);
    if (local != nullptr) target = MSSG_po_FindQueue(local, mi8_MdfIdx);
    mpo_Target = target;
  }
  // The type is tested before the cast, since mpo_Target is a plain MDF and may have been set by
  // whoever pushed the event.
  if (target != nullptr && target->u16_GetType() == MSSG::kEngineType)
    static_cast<MSSG*>(target)->b_AppendRemote(&mst_Message);
}

std::string ONLEvents_MSG::Describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "message %u to key 0x%x rank %d", static_cast<u32>(mst_Message.Id), mu32_DstKey,
                static_cast<i32>(mi8_MdfIdx));
  return text;
}

void ONLEvents_Destroy::Apply() {
  if (ONL_b_ReplicaValid(mu32_Handle) && ONL_gst_ReplicaHooks.pfn_ApplyDestroy != nullptr)
    ONL_gst_ReplicaHooks.pfn_ApplyDestroy(mu32_Handle, mu32_Flag);
}
std::string ONLEvents_Destroy::Describe() const { return Hex("removal of replicated object", mu32_Handle); }

// ---- Queue ----

void ONLEventQueue::Push(ONLEvents* event) {
  if (event == nullptr) return;
  // In flush mode nothing waits: the event is applied on the pushing thread, and one that is not
  // ready is deleted unapplied.
  if (mu32_Flush != 0) {
    if (event->b_IsReady()) event->Apply();
    delete event;
    return;
  }
  const bool message = event->mu32_Kind == ONL_kEventMSG;
  const u32 station = message ? event->u32_Station() : 0;
  ONLEvents* dropped = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    event->mpo_Prev = mpo_Tail;
    event->mpo_Next = nullptr;
    (mpo_Tail != nullptr ? mpo_Tail->mpo_Next : mpo_Head) = event;
    mpo_Tail = event;
    ++mu32_Count;
    if (message) {
      const u32 bound = std::max<u32>(1, mu32_MaxWaitingMessages.load());
      // The count includes the new message, so with a bound of 4096 the 4097th drops one. With a
      // bound of 1, and the station's other message being the one Process holds, the new message
      // itself is the one dropped.
      if (++mo_WaitingMessages[station] > bound) {
        dropped = po_OldestMessageOf(station);
        if (dropped != nullptr) {
          Unlink(dropped);
          ++mu64_Dropped;
          ++mo_DroppedMessages[station];
        }
      }
    }
  }
  // Deleted after the lock is released; null when nothing was dropped.
  delete dropped;
}

ONLEvents* ONLEventQueue::po_OldestMessageOf(u32 station) const {
  for (ONLEvents* e = mpo_Head; e != nullptr; e = e->mpo_Next)
    if (e != mpo_Current && e->mu32_Kind == ONL_kEventMSG && e->u32_Station() == station) return e;
  return nullptr;
}

// The caller holds m_Lock and still owns the event afterwards. A missing neighbour means that the
// head or the tail moves instead.
void ONLEventQueue::Unlink(ONLEvents* event) {
  (event->mpo_Prev != nullptr ? event->mpo_Prev->mpo_Next : mpo_Head) = event->mpo_Next;
  (event->mpo_Next != nullptr ? event->mpo_Next->mpo_Prev : mpo_Tail) = event->mpo_Prev;
  --mu32_Count;
  if (event->mu32_Kind == ONL_kEventMSG) {
    const auto it = mo_WaitingMessages.find(event->u32_Station());
    if (it != mo_WaitingMessages.end() && --it->second == 0) mo_WaitingMessages.erase(it);
  }
}

void ONLEventQueue::Process(u32 mask) {
  ONLEvents* event;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // Marked in the same locked step that reads the head, so that no push can drop the event
    // before Process has finished with it.
    event = mpo_Current = mpo_Head;
  }
  while (event != nullptr) {
    // Outside the lock: a push may append, or drop a message other than
    // this one.
    const bool ready = (mask & event->mu32_Kind) != 0 && event->b_IsReady();
    if (ready) event->Apply();
    ONLEvents* next;
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      // Read only after Apply and under the lock: Apply may have appended events, and a push may
      // have removed the former successor.
      next = event->mpo_Next;
      if (ready) Unlink(event);
      mpo_Current = next;
    }
    if (ready) delete event;
    event = next;
  }
}

// Detaches the whole list under the lock and deletes it afterwards. The drop counters are left as
// they are.
u32 ONLEventQueue::Clear() {
  ONLEvents* event;
  u32 count;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    event = mpo_Head;
    count = mu32_Count;
    mpo_Head = mpo_Tail = nullptr;
    mu32_Count = 0;
    mo_WaitingMessages.clear();
  }
  while (event != nullptr) {
    ONLEvents* next = event->mpo_Next;
    delete event;
    event = next;
  }
  return count;
}

void ONLEventQueue::ReportDrops() {
  std::map<u32, u32> dropped;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The swap empties the counts for the next frame and lets the reports run without the lock, so
    // a report function may query the queue.
    dropped.swap(mo_DroppedMessages);
  }
  for (const auto& [station, count] : dropped) {
    char text[128];
    std::snprintf(text, sizeof text, "[ONL]station 0x%x: %u waiting messages dropped (more than %u waiting)", station,
                  count, std::max<u32>(1, mu32_MaxWaitingMessages.load()));
    if (mpfn_Report)
      mpfn_Report(text);
    else
      ONL_Report("%s", text);
  }
}

u32 ONLEventQueue::u32_Count() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return mu32_Count;
}
u64 ONLEventQueue::u64_Dropped() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return mu64_Dropped;
}
u32 ONLEventQueue::u32_WaitingMessages(u32 station) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  const auto it = mo_WaitingMessages.find(station);
  return it != mo_WaitingMessages.end() ? it->second : 0;
}
