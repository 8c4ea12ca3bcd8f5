// Instance handles, the three instance lists, creation and destruction of
// instances, the release queue, priority sorting and the detachment of
// instances from a destroyed object. Main thread only.

#include <cstdint>
#include <cstdlib>

#include "sound/slib_instance.h"
#include "sound/slib_parts.h"
#include "world/obj_object.h"

// The sizes 512, 64 and 32 are hard limits, since b_ListPush refuses an entry beyond them.
template class SLib::InstanceList<SLib_instance, 512>;
template class SLib::InstanceList<SLib_smx_instance, 64>;
template class SLib::InstanceList<SLib_mic_instance, 32>;

// Replaceable at run time. While it is null, po_CreateInstance returns null.
SLib_pfn_InstanceFactory SLib_gpfn_InstanceFactory = SLib_po_CreateVoiceInstance;

// ---- Handles.

namespace {

// The generation outlives the instance: freeing a slot clears only the pointer, and the next
// allocation counts the generation up.
struct HandleEntry {
  u32 u32_Generation;
  SLib_instance* po_Instance;
};

// Slot 0 becomes reserved only when SLib_InitHandles runs; before that it looks free.
HandleEntry g_Handles[SLib_kHandleSlots];

// Entry 0 is never handed out.
SLib_instance* ReservedEntry() { return reinterpret_cast<SLib_instance*>(~std::uintptr_t{0}); }

// The address fixes where probing starts, so allocation and release of the same instance search
// from the same slot.
u32 u32_HomeSlot(const SLib_instance* instance) {
  return static_cast<u32>(reinterpret_cast<std::uintptr_t>(instance) % SLib_kHandleSlots);
}

}  // namespace

void SLib_InitHandles() {
  g_Handles[0] = {0, ReservedEntry()};
  for (u32 i = 1; i < SLib_kHandleSlots; ++i) g_Handles[i] = {0, nullptr};
}

// Takes the first free slot from the home slot onwards and returns 0 for a null instance or a full
// table. It does not look for a handle the instance already has, and SLib_FreeHandle clears only
// the first match, so an instance should ask once.
SLib_Handle SLib_h_AllocHandle(SLib_instance* instance) {
  if (instance == nullptr) return 0;
  u32 slot = u32_HomeSlot(instance);
  for (u32 probe = 0; probe < SLib_kHandleSlots; ++probe, slot = (slot + 1) % SLib_kHandleSlots) {
    HandleEntry& entry = g_Handles[slot];
    if (entry.po_Instance != nullptr) continue;
    entry.po_Instance = instance;
    // Counting up makes handles of the slot's previous occupant fail the comparison in
    // SLib_po_GetInstance.
    entry.u32_Generation = (entry.u32_Generation + 1) % SLib_kGenerationModulo;
    instance->mu32_Flags |= SLib_kInstHasHandle;
    // The slot sits in the low 12 bits, so generation 3 in slot 5 gives 0x3005. The lookup's
    // modulo recovers the slot only if SLib_kHandleSlots divides 4096; change the shift, the mask
    // and the table size together.
    return entry.u32_Generation << 12 | slot;
  }
  return 0;
}

SLib_instance* SLib_po_GetInstance(SLib_Handle handle) {
  // Zero and all ones both stand for no instance.
  if (handle == 0 || handle == 0xFFFFFFFFu) return nullptr;
  const HandleEntry& entry = g_Handles[handle % SLib_kHandleSlots];
  // If slot 5 has been reused with generation 4, the old handle 0x3005 compares 0x4000 with 0x3000
  // and yields null. If it was freed but not reused, the generation still matches and the null
  // pointer is returned below.
  if (entry.u32_Generation << 12 != (handle & ~0xFFFu)) return nullptr;
  return entry.po_Instance == ReservedEntry() ? nullptr : entry.po_Instance;
}

void SLib_FreeHandle(SLib_instance* instance) {
  if (instance == nullptr) return;
  u32 slot = u32_HomeSlot(instance);
  for (u32 probe = 0; probe < SLib_kHandleSlots; ++probe, slot = (slot + 1) % SLib_kHandleSlots) {
    // Empty slots do not end the search, because an earlier release may have left a gap between
    // the home slot and this instance's entry.
    if (g_Handles[slot].po_Instance != instance) continue;
    g_Handles[slot].po_Instance = nullptr;
    instance->mu32_Flags &= ~SLib_kInstHasHandle;
    return;
  }
}

u32 SLib_u32_HandleGeneration(u32 slot) { return g_Handles[slot % SLib_kHandleSlots].u32_Generation; }

// Leaves the slot's instance alone, but changing the generation of an occupied slot makes the
// handle already given out for it stop resolving.
void SLib_SetHandleGeneration(u32 slot, u32 generation) { g_Handles[slot % SLib_kHandleSlots].u32_Generation = generation; }

// ---- Lists.

struct SLib::ReleaseNode {
  // Not owned by the node; the instance must stay alive until ReleaseQueued reaches it.
  SLib_instance* po_Instance;
  ReleaseNode* pt_Next;
};

namespace {

template <class T, u32 N>
u32 b_ListPush(SLib::InstanceList<T, N>* list, SLib_instance* instance) {
  if (list->mu32_Count >= N) return 0;
  // The cast is unchecked, so the caller must have picked the list that matches the instance's
  // real type.
  list->mapo_Entries[list->mu32_Count++] = static_cast<T*>(instance);
  return 1;
}

template <class T, u32 N>
u32 b_ListRemove(SLib::InstanceList<T, N>* list, SLib_instance* instance) {
  for (u32 i = 0; i < list->mu32_Count; ++i) {
    if (list->mapo_Entries[i] != instance) continue;
    // Closes the gap by shifting rather than by swapping in the last entry, so the priority order
    // survives a removal.
    for (u32 j = i + 1; j < list->mu32_Count; ++j) list->mapo_Entries[j - 1] = list->mapo_Entries[j];
    list->mapo_Entries[--list->mu32_Count] = nullptr;
    return 1;
  }
  return 0;
}

template <class T, u32 N>
u32 b_ListHolds(const SLib::InstanceList<T, N>& list, const SLib_instance* instance) {
  for (u32 i = 0; i < list.mu32_Count; ++i)
    if (list.mapo_Entries[i] == instance) return 1;
  return 0;
}

// Higher priorities first; equal priorities by descending address (compared,
// never subtracted).
template <class T>
int i_ComparePriority(const void* left, const void* right) {
  // The qsort callback receives pointers to the array elements, which are themselves pointers.
  const T* a = *static_cast<T* const*>(left);
  const T* b = *static_cast<T* const*>(right);
  // Both 16-bit values are promoted to int, so the difference cannot overflow. With 10 on the left
  // and 50 on the right the result is 40, which puts the 50 first.
  if (a->mi16_Priority != b->mi16_Priority) return b->mi16_Priority - a->mi16_Priority;
  const std::uintptr_t pa = reinterpret_cast<std::uintptr_t>(a);
  const std::uintptr_t pb = reinterpret_cast<std::uintptr_t>(b);
  return pb < pa ? -1 : pb > pa ? 1 : 0;
}

template <class T, u32 N>
void SortList(SLib::InstanceList<T, N>* list) {
  for (u32 i = 0; i < list->mu32_Count; ++i) {
    T* instance = list->mapo_Entries[i];
    // -1 means that no change is pending. New priorities take effect only here, just before the
    // sort, so the order and the values it rests on change together.
    if (instance->mi16_PendingPriority == -1) continue;
    instance->mi16_Priority = instance->mi16_PendingPriority;
    instance->mi16_PendingPriority = -1;
  }
  if (list->mu32_Count > 1) std::qsort(list->mapo_Entries, list->mu32_Count, sizeof(T*), i_ComparePriority<T>);
}

// Does not touch the lists: Remove takes the instance out beforehand, and StopList clears the
// whole list afterwards.
void DestroyInstance(SLib_instance* instance) {
  instance->mu32_PlayState = SLib_kPlayRemoved;
  instance->BeforeDestroy();
  delete instance;
}

// Moves an object's position (and, with matrix, its matrix) into the
// instance's fixed fields.
void KeepObjectPlace(OBJ* object, MTH_tt_Vector3* position, MTH_tt_TrMatrix* matrix) {
  const MTH_tt_TrMatrix* global = object->pt_GetMatrix(0, 1);
  // Without a matrix the instance keeps whatever its fixed fields already held.
  if (global == nullptr) return;
  if (position != nullptr) *position = global->t_Translation;
  if (matrix != nullptr) *matrix = *global;
}

template <class T, u32 N>
void DetachFromObject(SLib::InstanceList<T, N>* list, OBJ* object) {
  for (u32 i = 0; i < list->mu32_Count; ++i) {
    SLib_instance* instance = list->mapo_Entries[i];
    // Position, matrix and owner are separate links, so one instance may need all three cut. The
    // place is copied before the pointer is cleared, which leaves the instance where the object
    // last was.
    if (instance->mpo_PositionObject == object) {
      KeepObjectPlace(object, &instance->mt_FixedPosition, nullptr);
      instance->mpo_PositionObject = nullptr;
    }
    if (instance->mpo_MatrixObject == object) {
      KeepObjectPlace(object, nullptr, &instance->mt_FixedMatrix);
      instance->mpo_MatrixObject = nullptr;
    }
    if (instance->mpo_Owner != object) continue;
    instance->mpo_Owner = nullptr;
    // A looping instance would not end by itself, so it is told to stop with its owner. Others
    // play on unless their file asks for the stop; children are left out.
    const u32 stopWithOwner = instance->mpo_File != nullptr && (instance->mpo_File->mu32_Flags & SLib_kFileStopWithOwner);
    if ((instance->mu32_Loop || stopWithOwner) && !(instance->mu32_Flags & SLib_kInstChild))
      instance->SetCommand(SLib_kCmdStop);
  }
}

template <class T, u32 N>
void StopList(SLib::InstanceList<T, N>* list) {
  // Runs over the whole list before anything is deleted, because children can be entries of these
  // lists and a parent further along could otherwise reach one that is already gone.
  for (u32 i = 0; i < list->mu32_Count; ++i) list->mapo_Entries[i]->StopChildren();
  for (u32 i = 0; i < list->mu32_Count; ++i) {
    SLib_instance* instance = list->mapo_Entries[i];
    // StopAll blocks the release queue around this loop, so an instance deleted here cannot also
    // end up in the queue.
    instance->Release();
    DestroyInstance(instance);
  }
  list->Clear();
}

}  // namespace

// Every kind other than microphone and scene mix lands in the sound list.
SLib::InstanceList_API* SLib::po_ListFor(u16 kind) {
  if (kind == SLib_kFileMicrophone) return &mo_Microphones;
  if (kind == SLib_kFileSceneMix) return &mo_SceneMixes;
  return &mo_Sounds;
}

// Builds an instance, attaches its file, enters it in a list, applies the pause groups in force
// and, if nothing holds it back, starts it. Returns null for a null file, a full list, an absent
// or failing factory, or a failed attach.
SLib_instance* SLib::po_CreateInstance(SLib_file* file, u32 flags, SLib_pfn_EndCallback endCallback,
                                       void* callbackData, SLib_tt_PlayContext* context) {
  if (file == nullptr) return nullptr;
  const InstanceList_API* list = po_ListFor(file->mu16_Kind);
  const u32 capacity = file->mu16_Kind == SLib_kFileMicrophone  ? mo_Microphones.kCapacity
                       : file->mu16_Kind == SLib_kFileSceneMix ? mo_SceneMixes.kCapacity
                                                                : mo_Sounds.kCapacity;
  // Checked before anything is built, because Push ignores the result of b_ListPush and a surplus
  // instance would belong to no list.
  if (list->u32_GetCount() >= capacity) return nullptr;
  if (SLib_gpfn_InstanceFactory == nullptr) return nullptr;
  SLib_instance* instance = SLib_gpfn_InstanceFactory(file);
  if (instance == nullptr) return nullptr;
  instance->mpo_Lib = this;
  // The instance is not in a list yet, so a failed attach can delete it directly.
  if (!instance->b_Attach(this, file)) {
    instance->BeforeDestroy();
    delete instance;
    return nullptr;
  }
  // Must follow the attach, since the list is chosen by the kind of the instance's file.
  Push(instance);
  if (flags & SLib_kCreateLoop) instance->mu32_Loop = 1;
  if (flags & SLib_kCreateKeep) instance->mu32_Flags &= ~SLib_kInstReleaseWhenFinished;
  if (flags & SLib_kCreateRandomStart) instance->mu32_Flags |= SLib_kInstRandomStart;
  instance->mpfn_EndCallback = endCallback;
  instance->mp_CallbackData = callbackData;
  instance->SetPlayContext(context);
  if (!(flags & SLib_kCreateIgnorePause)) {
    // The new instance joins the groups that are paused right now. If its context names the exempt
    // owner, SLib_kPauseAllButExempt is taken out first, unless the context ignores the exemption.
    u32 mask = mu32_PauseMask;
    if (context != nullptr && !(context->u32_Flags & SLib_kContextIgnoreExempt) && context->po_Owner != nullptr &&
        context->po_Owner == mpo_ExemptOwner)
      mask &= ~SLib_kPauseAllButExempt;
    if (mask != 0) instance->Pause(mask);
  }
  // Set even when paused or deferred, so that a later UpdateList carries out the start.
  instance->mu32_Command = SLib_kCmdStart;
  if (!instance->b_IsPaused() && !(flags & SLib_kCreateDeferStart)) instance->RunCommand();
  return instance;
}

namespace {

// Calls f with the list of the instance's file kind.
template <class F>
void WithListOf(SLib* library, const SLib_instance* instance, F&& f) {
  const u16 kind = instance->mpo_File != nullptr ? instance->mpo_File->mu16_Kind : 0;
  if (kind == SLib_kFileMicrophone)
    f(&library->mo_Microphones);
  else if (kind == SLib_kFileSceneMix)
    f(&library->mo_SceneMixes);
  else
    f(&library->mo_Sounds);
}

}  // namespace

void SLib::Push(SLib_instance* instance) {
  WithListOf(this, instance, [&](auto* list) { b_ListPush(list, instance); });
  // The new entry sits at the end regardless of its priority until OneFrame sorts the lists.
  mu32_Resort = 1;
}

// Deletes the instance as well, so the pointer is invalid afterwards.
void SLib::Remove(SLib_instance* instance) {
  // An instance whose file was released no longer names its list.
  if (instance->mpo_File == nullptr)
    (void)(b_ListRemove(&mo_Sounds, instance) || b_ListRemove(&mo_SceneMixes, instance) ||
           b_ListRemove(&mo_Microphones, instance));
  else
    WithListOf(this, instance, [&](auto* list) { b_ListRemove(list, instance); });
  DestroyInstance(instance);
}

void SLib::QueueRelease(SLib_instance* instance) {
  // Set while StopAll deletes everything itself.
  if (mu32_ReleaseBlocked) return;
  // New nodes go to the head, so the instance queued last is handled first.
  mpt_ReleaseHead = new ReleaseNode{instance, mpt_ReleaseHead};
}

void SLib::ReleaseQueued() {
  while (mpt_ReleaseHead != nullptr) {
    ReleaseNode* node = mpt_ReleaseHead;
    // The head moves on before the instance is destroyed, so a release queued during destruction
    // joins an intact list and is handled by this same loop.
    mpt_ReleaseHead = node->pt_Next;
    // An instance that may not be destroyed yet stays in its list but loses its node, so it has to
    // be queued again.
    if (node->po_Instance->b_MayBeDestroyed()) Remove(node->po_Instance);
    delete node;
  }
}

void SLib::StopAll() {
  // Empties the queue first; otherwise its nodes would point to instances deleted below.
  ReleaseQueued();
  mu32_ReleaseBlocked = 1;
  StopList(&mo_Sounds);
  StopList(&mo_Microphones);
  StopList(&mo_SceneMixes);
  mu32_ReleaseBlocked = 0;
}

void SLib::OwnerDestroyed(OBJ* object) {
  if (object == nullptr) return;
  DetachFromObject(&mo_Microphones, object);
  DetachFromObject(&mo_SceneMixes, object);
  DetachFromObject(&mo_Sounds, object);
  if (mpo_Mix != nullptr) mpo_Mix->ForgetObject(object);
}

// Compares addresses without reading the instance, so it also answers for a pointer whose instance
// has been deleted.
u32 SLib::b_IsInstanceValid(const SLib_instance* instance) const {
  if (instance == nullptr) return 0;
  return b_ListHolds(mo_Sounds, instance) || b_ListHolds(mo_SceneMixes, instance) ||
         b_ListHolds(mo_Microphones, instance);
}

void SLib::SortLists() {
  SortList(&mo_Microphones);
  SortList(&mo_SceneMixes);
  SortList(&mo_Sounds);
}

void SLib::DestroyInstanceNow(SLib_instance* instance) {
  if (instance == nullptr) return;
  // Cleared before Release so that the caller's end callback can no longer be reached. The
  // destruction itself is left to Release.
  instance->mpfn_EndCallback = nullptr;
  instance->mp_CallbackData = nullptr;
  instance->Release();
}

void SLib::StopInstance(SLib_instance* instance, u32 fade) {
  if (instance == nullptr) return;
  // Lets UpdateList release the instance once it has finished, even if it was created with
  // SLib_kCreateKeep. SLib_kInstNoAutoRelease still prevents that.
  instance->mu32_Flags |= SLib_kInstReleaseWhenFinished;
  instance->mpfn_EndCallback = nullptr;
  instance->mp_CallbackData = nullptr;
  // A fading stop is issued as a command, while the other branch stops the instance directly in
  // this call.
  if (fade)
    instance->SetCommand(SLib_kCmdStop);
  else
    instance->Stop();
}
