// The object's life cycle: empty creation, reinitialisation and the deferred
// reinit and reference-change passes, duplication (with the reuse of dynamic
// shells), merged modifiers, dying and destruction.
//
// Deferred work lives in engine lists: the reinit list (objects), the
// change-reference list (pairs {new object, source object} as two entries),
// the dying list (mast_DestroyList[0], visited once per frame by the frame
// loop; while a threaded load flushes worlds, mast_DestroyList[1] takes its
// place), the asynchronous destroy list and the dead-dynamic list
// (mst_DynKeyObjects: shells kept under their dynamic key).

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_hooks.h"
#include "engine/records/vid_stock.h"
#include "math/bv/bv_bounding_volume.h"
#include "world/grp_group.h"
#include "world/mdf_modifier.h"
#include "math/math_transforms.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

// Status bits a reinitialisation clears.
constexpr u32 kReinitClearedStatus = OBJ_kStatusBlocked | OBJ_kStatusHidden0 | OBJ_kStatusHidden1 | 0x20000 |
                                     OBJ_kStatusPaused0 | OBJ_kStatusPaused1 | OBJ_kStatusRender2D;
// Status bits a duplicate does not take from its source.
constexpr u32 kDuplicateClearedStatus = OBJ_kStatusStatic | OBJ_kStatusInEngineLists | OBJ_kStatusMatrixChange |
                                        OBJ_kStatusScaleChanged | OBJ_kStatusRayCastMove;
// The initial father chain of a reinit is followed at most this far (a
// longer chain is a loop in damaged links).
constexpr u32 kMaxFatherHops = 1024;

// Sets or clears `to` according to `from` within the same word, leaving the other bits alone.
void CopyBit(u32& word, u32 from, u32 to) { word = (word & from) != 0 ? word | to : word & ~to; }

// Removes the first occurrence of an object from an engine list of objects.
void RemoveFrom(TOOarray& list, const OBJ* object) {
  for (u32 i = 0; i < list.u32_GetCount(); ++i)
    if (list.p_GetPointerAt(i) == static_cast<const void*>(object)) {
      list.RemoveAtOrdered(i);
      return;
    }
}

void ReinitOne(OBJ* object, u32 depth);

}  // namespace

u32 OBJ::b_Create(u32 key, const char*) {
  mst_Modifiers.Destroy();
  // On failure the object gets neither a matrix nor the new key.
  if (mst_Modifiers.b_Create(kTOO_PointerSize, 1, 1) == 0) return 0;
  AllocMatrix(nullptr);
  mu32_Key = key;
  return 1;
}

// ---- Reinitialisation.

namespace {

void ReinitOne(OBJ* o, u32 depth) {
  const u32 oldStatus = o->mu32_Status;
  // Cleared before anything else, so that ReinitPass skips this object when it was already handled
  // as someone's initial father, and the recursion below cannot enter it twice.
  o->mu32_Status &= ~OBJ_kStatusReinitQueued;
  // The initial settings are copied over the live ones, undoing changes made while running.
  CopyBit(o->mu32_Control, OBJ_kControlApplyInit, OBJ_kControlApply);
  CopyBit(o->mu32_Control, OBJ_kControlRenderInit, OBJ_kControlRenderEnabled);
  CopyBit(o->mu32_Control, OBJ_kControlIgnoreSectorsInit, OBJ_kControlIgnoreSectors);
  o->mu32_Control &= ~OBJ_kControlRenderSuppressed;
  o->mu32_Status &= ~kReinitClearedStatus;
  ViD* engine = ViD_gpo_Engine;
  if ((oldStatus & OBJ_kStatusDirty) != 0 && engine != nullptr) engine->RemoveFromListDirty(o);
  OBJ* initialFather = o->po_HieGetFatherInit();
  // A queued initial father is reinitialised first, because this object's initial matrix is
  // relative to it.
  if (initialFather != nullptr && initialFather != o && (initialFather->mu32_Status & OBJ_kStatusReinitQueued) != 0 &&
      depth < kMaxFatherHops)
    ReinitOne(initialFather, depth + 1);
  if (o->mpst_SkeletonLink != nullptr) o->mpst_SkeletonLink->u32_BoneFlags = 0;
  // The initial links must be back before the initial matrix is restored, since that matrix is
  // expressed under the initial father.
  o->HieReinit();
  if (o->mpst_GlobalMatrix != nullptr) o->RestoreMatrixFromInit();
  o->mu32_CustomBits = o->mu32_CustomBitsInit;
  ViD::OBJScriptListSet(o, o->mu16_ScriptListsInit);
  for (u32 i = 0; i < o->u32_ModifierGetCount();) {
    MDF* m = o->po_ModifierGetAt(i);
    // Modifiers with the run-time flag are dropped, not reinitialised. The index stays put after a
    // removal because the next modifier moves into its place.
    if (m != nullptr && (m->mu32_Control & MDF_kControlRunTime) != 0) {
      o->ModifierListRemoveAt(i);
      m->Destroy(1, 0);
      continue;
    }
    if (m != nullptr) m->Reinit();
    ++i;
  }
  o->UpdateDisplayMatrix();
  o->UpdateBVChange(nullptr);
  if (engine != nullptr) engine->SectoUpdateOneObj(o);
  // A separate pass, so that each modifier left has been through Reinit and the object's matrix is
  // restored before the first InitSnP.
  MDF_ForEach(*o, [](MDF* m) { m->InitSnP(); });
  o->RecomputeAbleFlags();
  o->UpdateInheritApplyFlag();
  o->UpdateInheritRenderFlag();
}

}  // namespace

void OBJ::Reinit() { ReinitOne(this, 0); }

void OBJ::AskForReinit() {
  // The queued bit keeps an object from entering the list twice.
  if ((mu32_Status & OBJ_kStatusReinitQueued) != 0) return;
  ViD* engine = ViD_gpo_Engine;
  if (engine != nullptr) engine->mst_ReinitPassList.x_Add4(this);
  mu32_Status |= OBJ_kStatusReinitQueued;
  // The members of the groups it carries are queued with it, once each.
  if (engine != nullptr) GRP::AddObjListGrp(this, &engine->mst_ReinitPassList, 0x1);
}

namespace {

void AddEntry(OBJ* object, TOOarray* list, u32 flags) {
  const OBJ_tt_ListEntry entry{object, flags};
  list->x_Add(&entry);
  // This sets the bit without touching the engine's reinit list, so AskForReinit on the object
  // returns at once until the bit is cleared.
  if ((flags & 0x1) != 0) object->mu32_Status |= OBJ_kStatusReinitQueued;
}

}  // namespace

void OBJ::AddAllObjList(TOOarray* list, u32 flags) {
  if (list == nullptr) return;
  AddEntry(this, list, flags);
  // The content of the groups it carries follows, with the same flags.
  TOOarray members;
  // If the temporary array cannot be created, the object itself is already listed and only the
  // group content is left out.
  if (members.b_Create(kTOO_PointerSize, 8, 0) == 0) return;
  GRP::AddObjListGrp(this, &members, 0);
  for (u32 i = 0; i < members.u32_GetCount(); ++i) AddEntry(static_cast<OBJ*>(members.p_GetPointerAt(i)), list, flags);
  members.Destroy();
}

void OBJ::ChangeRefPass() {
  ViD* engine = ViD_gpo_Engine;
  if (engine == nullptr) return;
  TOOarray& list = engine->mst_ChangeRefPassList;
  // Rounded down to whole pairs: 5 entries give 4.
  const u32 count = list.u32_GetCount() & ~1u;
  for (u32 i = 0; i < count; i += 2) {
    OBJ* target = static_cast<OBJ*>(list.p_GetPointerAt(i));
    if (target == nullptr) continue;
    // Every new object is offered every pair, so duplicates made together end up referring to each
    // other. If A and B were copied to A2 and B2, a reference to B inside A2 becomes B2. Three
    // pairs make nine calls.
    for (u32 j = 0; j < count; j += 2)
      target->ChangeReference(static_cast<OBJ*>(list.p_GetPointerAt(j + 1)), static_cast<OBJ*>(list.p_GetPointerAt(j)));
  }
  list.Clear();
}

void OBJ::ReinitPass() {
  ViD* engine = ViD_gpo_Engine;
  if (engine == nullptr) return;
  // References are changed first, because reinitialising follows the initial father links, which
  // must already lead to the new objects.
  if (engine->mst_ChangeRefPassList.u32_GetCount() != 0) ChangeRefPass();
  TOOarray& list = engine->mst_ReinitPassList;
  // The count is read again at each step, so objects queued during the pass are handled in it as
  // well.
  for (u32 i = 0; i < list.u32_GetCount(); ++i) {
    OBJ* o = static_cast<OBJ*>(list.p_GetPointerAt(i));
    if ((o->mu32_Status & OBJ_kStatusReinitQueued) != 0) o->Reinit();
  }
  // Runs once the whole list is reinitialised, so an object can rely on the others being ready.
  for (u32 i = 0; i < list.u32_GetCount(); ++i) static_cast<OBJ*>(list.p_GetPointerAt(i))->AfterReinitPass();
  // Bits set again during the pass are cleared with the list. A bit left on without an entry would
  // make later calls to AskForReinit do nothing.
  for (u32 i = 0; i < list.u32_GetCount(); ++i)
    static_cast<OBJ*>(list.p_GetPointerAt(i))->mu32_Status &= ~OBJ_kStatusReinitQueued;
  list.Clear();
}

// ---- Duplication.

OBJ* OBJ::po_Duplicate(u32 duplicate, const MTH_tt_TrMatrix* matrix, u32 insert, u32 dynamicKey) {
  ViD* engine = ViD_gpo_Engine;
  OBJ* o = nullptr;
  if (dynamicKey != 0) {
    if (LOA_tt_KeyAdr* entry = LOA_pt_KeySearchAddress(dynamicKey, 0); entry != nullptr && entry->p_Address != nullptr) {
      o = static_cast<OBJ*>(entry->p_Address);
      // A global matrix tells a live object from a shell: Destroy frees and clears it before
      // keeping the shell. The live object is returned unchanged, with no copy made.
      if (o->mpst_GlobalMatrix != nullptr) return o;  // a live object already has the key
      if (engine != nullptr) RemoveFrom(engine->mst_DynKeyObjects, o);  // a shell: reused as it is
    } else {
      o = new OBJ;
      if (o == nullptr) return nullptr;
      LOA_AddAddress(dynamicKey, o);
    }
  } else {
    o = new OBJ;
    if (o == nullptr) return nullptr;
  }

  if (engine != nullptr) {
    // The new object goes first and its source second, the order in which ChangeRefPass reads each
    // pair.
    engine->mst_ChangeRefPassList.x_Add4(o);
    engine->mst_ChangeRefPassList.x_Add4(this);
  }

  o->mu32_Control = mu32_Control | OBJ_kControlMarkScriptMoves;
  o->mu32_Status = (mu32_Status & ~kDuplicateClearedStatus) | OBJ_kStatusForcedApply | OBJ_kStatusForcedApplyAlways;
  o->mu32_CustomBits = mu32_CustomBits;
  o->mu32_CustomBitsInit = mu32_CustomBitsInit;
  o->mu16_ScriptListsInit = mu16_ScriptListsInit;
  o->mu8_SectorMask = mu8_SectorMask;
  o->mu8_ApplyPrio = mu8_ApplyPrio;
  o->mu8_ApplyAlwaysPrio = mu8_ApplyAlwaysPrio;
  o->mu8_Spare = mu8_Spare;
  o->mu8_AnimTuningBlend = mu8_AnimTuningBlend;
  o->mu8_Visual = mu8_Visual;
  ViD::OBJScriptListSet(o, mu16_ScriptLists);

  const MTH_tt_TrMatrix global = *pt_GetMatrix(0, 1);
  // The matrix comes before the hierarchy, since HieCreate reads the global matrix to set the
  // initial one.
  o->AllocMatrix(&global);
  o->HieDuplicate(mpst_Hierarchy);

  if (o->mpst_GlobalMatrix != nullptr) {
    // The given matrix is in world space, while an initial matrix under a father is relative to
    // it. With plain translations, a father at 10 and a matrix at 12 store an offset of 2.
    if (matrix != nullptr && o->po_HieGetFather() != nullptr && (o->mu32_Control & OBJ_kControlInitMatrix) != 0) {
      OBJ* father = o->po_HieGetFather();
      MTH_tt_TrMatrix inverse;
      MTH_TrMatrixInvert(&inverse, father->pt_GetMatrix(0, 1));
      MTH_tt_TrMatrix local;
      MTH_TrMatrixMul(&local, matrix, &inverse);
      o->SetLocalMatrixInit(&local);
    } else if (matrix != nullptr) {
      o->SetLocalMatrixInit(matrix);
    } else {
      const MTH_tt_TrMatrix init = *pt_GetMatrixInit();
      o->SetLocalMatrixInit(&init);
    }
    o->SetMatrixOld(matrix != nullptr ? matrix : &global);
  }

  o->mpo_World = engine != nullptr ? engine->mpo_CurrentWorld : nullptr;
  // The model key is the source's own key, or the source's model key when it has none, so a copy
  // of a keyless copy still leads back to the model.
  o->mu32_ModelKey = mu32_Key != 0 ? mu32_Key : mu32_ModelKey;
  o->mu32_Key = dynamicKey;
  if (duplicate != 0) {
    o->mu32_Status |= OBJ_kStatusDuplicate;
    o->mpo_World = mpo_World;
  }

  const u32 count = u32_ModifierGetCount();
  // The list is rebuilt from nothing, which also covers a reused shell. Copies that fail to be
  // made or added are left out, so the new list may be shorter than the source's.
  o->mst_Modifiers.Destroy();
  o->mst_Modifiers.b_Create(kTOO_PointerSize, count != 0 ? count : 1, count != 0 ? 1 : 0);
  o->ClearTypeCache();
  for (u32 i = 0; i < count; ++i) {
    MDF* m = po_ModifierGetAt(i);
    if (m == nullptr) continue;
    MDF* copy = m->po_Duplicate(o, duplicate, nullptr);
    if (copy == nullptr) continue;
    if (o->b_AddModifier(copy) != 0)
      copy->mpo_Owner = o;
    else
      copy->Destroy(1, 0);
  }

  // The status copied from the source may carry the queued bit; AskForReinit would then return
  // without listing the new object.
  o->mu32_Status &= ~OBJ_kStatusReinitQueued;
  o->AskForReinit();

  if (insert != 0 && (engine == nullptr || (engine->mu32_Control & ViD_kControlListsFrozen) == 0)) {
    // Only an object made with `duplicate` at 0 is entered in the world's own list. Both kinds
    // join the engine's lists.
    if (duplicate == 0 && o->mpo_World != nullptr) o->mpo_World->OBJListInsert(o);
    ViD::OBJListInsert(o);
  }
  return o;
}

// ---- Merged modifiers.

void OBJ::MergeModifiers(OBJ* from, u32 skipUnmerged) {
  if (from == nullptr) return;
  u32 added = 0;
  for (u32 i = 0; i < from->u32_ModifierGetCount(); ++i) {
    MDF* m = from->po_ModifierGetAt(i);
    if (m == nullptr || (skipUnmerged != 0 && (m->mu32_Control & MDF_kControlNotMergeable) != 0)) continue;
    MDF* copy = m->po_Duplicate(this, 1, nullptr);
    if (copy == nullptr) continue;
    // The mark is how DelMergeModifiers later tells these copies from the object's own modifiers.
    copy->mu32_Control |= MDF_kControlMerged;
    if (b_AddModifier(copy) == 0) {
      copy->Destroy(1, 0);
      continue;
    }
    copy->mpo_Owner = this;
    // The copy's graphic instances are built for this object.
    copy->FullUpdateGraphicInstances();
    ++added;
  }
  // The flags are recomputed once after the loop, and only if something was added.
  if (added != 0) RecomputeAbleFlags();
}

void OBJ::DelMergeModifiers() {
  u32 removed = 0;
  for (u32 i = 0; i < u32_ModifierGetCount();) {
    MDF* m = po_ModifierGetAt(i);
    if (m != nullptr && (m->mu32_Control & MDF_kControlMerged) != 0) {
      // The modifier leaves the list before it is destroyed, and the index stays put because the
      // next one slides into its place.
      ModifierListRemoveAt(i);
      m->Destroy(1, 0);
      ++removed;
      continue;
    }
    ++i;
  }
  if (removed != 0) RecomputeAbleFlags();
}

// ---- Dying and destruction.

void OBJ::SetDying() {
  if ((mu32_Status & OBJ_kStatusDying) != 0) return;
  ViD_tt_Stock_ stock{};
  stock.apo_Objects[0] = this;
  // The callback runs while the reference handle and the modifiers are still in place.
  CallCallback(OBJ_kCallbackDying, &stock);
  ViD* engine = ViD_gpo_Engine;
  if (engine != nullptr) {
    engine->RegVariableTest(ViD_kWatchDies, this);
    if (mu32_RefHandle != 0) engine->RegRefDel(this);
    mu32_RefHandle = 0;
  }
  MDF_ForEach(*this, [engine](MDF* m) {
    // Every modifier's registry slot is freed here: a modifier's own
    // Destroy may return early while it is dying (the data store, the
    // message queue and the group do).
    if (engine != nullptr && m->mu32_RefHandle != 0) engine->RegRefDel(m);
    m->mu32_RefHandle = 0;
    m->Destroy(0, 1);
  });
  mu32_Status |= OBJ_kStatusDying;
  // A countdown already running is kept; only a zero one gets the default.
  if (mu16_DestroyCountdown == 0) mu16_DestroyCountdown = OBJ_kDyingFrames;
}

void OBJ::Destroy(u32 request, u32 force) {
  ViD* engine = ViD_gpo_Engine;
  // A requested destruction of such an object is only queued, and nothing is torn down yet.
  // Setting `force` goes past this.
  if (request != 0 && force == 0 && (mu32_Control & OBJ_kControlDeferredDestroy) != 0) {
    if (engine != nullptr) engine->mst_AsyncDestroyList.x_Add4(this);
    return;
  }
  ViD_go_ObjectForgetHooks.Call(this);
  if (engine != nullptr && mu32_RefHandle != 0) {
    engine->RegRefDel(this);
    mu32_RefHandle = 0;
  }
  ViD_go_ObjectDestroyHooks.Call(this);
  if (force == 0) {
    const u32 isDuplicate = (mu32_Status & OBJ_kStatusDuplicate) != 0 ? 1 : 0;
    // Dying starts only when the object is really going: a duplicate, or a loaded object on its
    // last reference.
    if (request != 0 && (isDuplicate != 0 || LOA_u32_GetRefCount(this) == 1)) SetDying();
    // Duplicates skip the loader's reference count. For the others, a zero result ends the call
    // with the object still alive, and its world pointer is dropped if the world has no references
    // left.
    if (isDuplicate == 0 && LOA_b_DeleteAddress(this) == 0) {
      if (mpo_World != nullptr && LOA_u32_GetRefCount(mpo_World) == 0) mpo_World = nullptr;
      return;
    }
    // A request ends on a destroy list instead of freeing memory here. The code further down is
    // reached with `request` at 0 or with `force` set.
    if (request != 0) {
      ResetApplyRenderModifiers(0);
      // The world lets go of it (its list would otherwise keep the freed
      // object).
      if (mpo_World != nullptr) mpo_World->OBJListRemove(this);
      mpo_World = nullptr;
      if (engine != nullptr) {
        engine->RemoveObjectFromLists(this);
        engine->mast_DestroyList[engine->mu32_CurDestroyList != 0 ? 1 : 0].x_Add4(this);
      }
      return;
    }
    if (engine != nullptr) engine->RemoveObjectFromLists(this);
  } else if (engine != nullptr) {
    engine->RemoveObjectFromLists(this);
  }

  // Immediate destruction.
  if (mpo_World != nullptr) mpo_World->OBJListRemove(this);
  ViD::OBJScriptListSet(this, 0);
  // Leaves the father's children list and brings the global matrix up to date before the children
  // are released.
  HieDestroy(0, 1);
  if (mpst_SkeletonLink != nullptr) {
    MEM_gpo_Main->Free(mpst_SkeletonLink);
    mpst_SkeletonLink = nullptr;
  }
  // Must come before the global matrix is freed: a child losing its record may multiply by this
  // object's matrix to keep its world place.
  ChildDestroy(request);
  while (u32_ModifierGetCount() != 0) {
    MDF* m = po_ModifierGetAt(0);
    // Taken off the list first, so the list does not hold a modifier that is being destroyed.
    ModifierListRemoveAt(0);
    if (m != nullptr) m->Destroy(1, 0);
  }
  mst_Modifiers.Destroy();
  MEM_gpo_Main->Free(mpst_GlobalMatrix);
  mpst_GlobalMatrix = nullptr;
  MEM_gpo_Main->Free(mpi16_SectorExceptions);
  mpi16_SectorExceptions = nullptr;
  mu8_SectorExceptionCount = 0;
  if (mpo_BV != nullptr) mpo_BV->Release();
  mpo_BV = nullptr;
  mb_BVMerged = 0;
  if (engine != nullptr) engine->RegVariableTest(ViD_kWatchDies, this);

  if (IsDynID() != 0) {
    // A dynamic object stays as a shell, registered under its key.
    LOA_AddAddress(mu32_Key, this);
    // Clears the pointers, so that po_Duplicate sees an empty shell when the same dynamic key is
    // asked for again.
    ResetContent();
    mpo_Group = nullptr;
    if (engine != nullptr) engine->mst_DynKeyObjects.x_Add4(this);
    return;
  }
  delete this;
}

void OBJ::ForgetDynID() {
  if ((mu32_Status & OBJ_kStatusDuplicate) == 0 || IsDynID() == 0) return;
  // The registry entry is removed only if the key leads to this very object, so another holder of
  // the key is not touched.
  if (LOA_pt_KeySearchRealAddress(mu32_Key, 0) == this) LOA_b_DeleteAddress(this);
  mu32_Key = 0;
}

void OBJ::Detach() {
  ViD_go_ObjectForgetHooks.Call(this);
  ResetApplyRenderModifiers(0);
  ViD_tt_Stock_ stock{};
  stock.apo_Objects[0] = this;
  CallCallback(OBJ_kCallbackDetach, &stock);
  // The control word is saved and put back, so that whatever leaving the lists does to it is
  // undone and the object can be inserted again with the same settings.
  const u32 control = mu32_Control;
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->RemoveObjectFromLists(this);
  mu32_Control = control;
}

// Only forgets pointers and frees nothing, so what they held must be released, or owned elsewhere,
// before the call.
void OBJ::ResetContent() {
  mpst_GlobalMatrix = nullptr;
  mpst_Hierarchy = nullptr;
  mpst_Children = nullptr;
  mpo_World = nullptr;
  mpo_Group = nullptr;
  mpo_BV = nullptr;
  mpst_RayCastBox = nullptr;
  if (mpst_SkeletonLink != nullptr) mpst_SkeletonLink->po_Owner = nullptr;
}
