// The events modifier: its ".eve" record, binding of its track list and
// default objects, duplication, labels, and the global effects.

#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"
#include "engine/core/vid_engine.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "world/obj_object.h"

// Builds the events modifier from its binary record, ties a shared track list to parameters of its
// own, and plays that pair on each Apply. po_ReadEVE reads labels and object keys and queues the
// list. AfterLoading then needs the list in place: it turns keys into objects and builds
// mst_Params, which Reinit, Apply and ChangeReference work on. Duplicates share the list by
// reference count, while parameters, labels and object table belong to one modifier. Apart from
// that, a fixed table of global effects pairs a list with its own parameters under a slot number.
EVE_tt_ListTracks* EVE::mapt_EffTrl[EVE_kMaxEffects] = {};
EVE_tt_ListParams EVE::mat_EffParams[EVE_kMaxEffects] = {};
// Slots 0 to mu32_NumEffects - 1 are filled without gaps; single slots are not released,
// CloseEffects empties them together.
u32 EVE::mu32_NumEffects = 0;

namespace {

// 1 when `count` records of `bytes` each can follow the cursor.
u32 b_EveCountFits(u32 count, u32 bytes, const char* cursor) {
  // The product is taken in 64 bits: 0x20000000 records of 8 bytes would wrap to 0 in 32 bits and
  // pass as fitting.
  const u64 need = static_cast<u64>(count) * bytes;
  // A stream is not measured against read bounds, so a fixed ceiling of 64 MiB stands in, which is
  // 8388608 labels of 8 bytes.
  if (LOA_gt_ReadState.u8_Source == LOA_kSourceStream) return need <= (64u << 20);
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // Without usable bounds only an empty list fits, so a record with zero counts still loads.
  if (bounds.pc_End == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return need == 0;
  return need <= static_cast<u64>(bounds.pc_End - cursor);
}

// Each 32-bit slot holds a raw key before this call and the engine's answer after it, in the same
// place. Run it once per entry: a second pass would hand already resolved words to the engine as
// keys.
void ResolveInPlace(sys::Ptr32<OBJ>* entries, u32 count) {
  if (ViD_gpo_Engine == nullptr) return;
  for (u32 i = 0; i < count; ++i) {
    u32 word = entries[i].u32_Raw();
    ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &word);
    entries[i].SetRaw(word);
  }
}

EVE_tt_ObjArray* pt_NewTable() {
  auto* table = static_cast<EVE_tt_ObjArray*>(MEM_gpo_Main->p_Alloc(sizeof(EVE_tt_ObjArray)));
  // Arena memory comes unset; b_Append and Copy read or free the old entries pointer, so the table
  // must start out empty.
  if (table != nullptr) *table = {};
  return table;
}

void FreeTable(EVE_tt_ObjArray* table) {
  if (table == nullptr) return;
  // The entries go first, since their only pointer lives inside the table.
  table->Clear();
  MEM_gpo_Main->Free(table);
}

// Frees what a modifier owns besides its list and parameters.
void FreeOwned(EVE* eve) {
  // Each pointer is cleared together with its count, because loops such as pt_SearchLabel trust
  // the count alone.
  MEM_gpo_Main->Free(eve->mpst_Labels);
  eve->mpst_Labels = nullptr;
  eve->mu32_LabelCount = 0;
  MEM_gpo_Main->Free(eve->mpst_ExtraKeys);
  eve->mpst_ExtraKeys = nullptr;
  eve->mu32_ExtraKeyCount = 0;
  FreeTable(eve->mpst_ObjArray);
  eve->mpst_ObjArray = nullptr;
}

}  // namespace

// A modifier passed in is reused and only changes owner; its other members stay as they are.
MDF* EVE::spo_GetNewEVEInstance(OBJ* owner, MDF* existing) {
  if (existing != nullptr) {
    existing->mpo_Owner = owner;
    return existing;
  }
  EVE* eve = new EVE;
  eve->mpo_Owner = owner;
  return eve;
}

u32 EVE::Load(OBJ* owner, u32 key, void** slot) {
  // Only queues the record: the modifier is built later in p_Callback_LoadEVE. The owner travels
  // as a 32-bit word and is turned back into a pointer there.
  LOA_MakeFileRef(key, slot, p_Callback_LoadEVE, sys::ToU32(owner), 0);
  return 1;
}

void* EVE::p_Callback_LoadEVE(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  return po_ReadEVE(ref->h_Key, sys::FromU32<OBJ>(ref->u32_Param), cursor);
}

// Record order after the header: list key, label count, labels, then default-object keys from
// version 3 and extra-object keys from version 2. Object keys are stored unresolved, because
// AfterLoading resolves them.
EVE* EVE::po_ReadEVE(u32 key, OBJ* owner, char* cursor) {
  EVE* eve = new EVE;
  eve->mpo_Owner = owner;
  // Every failing return below goes through this lambda, so the report, the release of half-read
  // blocks and the delete stay together.
  const auto refuse = [&](const char* fault, u32 value) -> EVE* {
    CFG_Report("[EVE]ERR0004: Events modifier with key $k%x refused: %s (%u)\n", key, fault, value);
    FreeOwned(eve);
    delete eve;
    return nullptr;
  };
  char* c = eve->pu32_BeginLoad(cursor, key);
  if (c == nullptr) return refuse("header refused", 0);
  const u32 version = eve->mu16_Version;
  const u32 listKey = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 labels = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return refuse("cut short before the labels", 0);
  // 8 bytes, time plus key, is the least a label takes; the further 36 bytes depend on the read
  // mode and are covered by the check inside the loop. The count must pass here before it sizes an
  // allocation.
  if (!b_EveCountFits(labels, 8, c)) return refuse("label count larger than the data", labels);
  if (labels != 0) {
    eve->mpst_Labels = static_cast<EVE_tt_Label*>(MEM_gpo_Main->p_Alloc(labels * sizeof(EVE_tt_Label)));
    if (eve->mpst_Labels == nullptr) return refuse("no memory for the labels", labels);
    eve->mu32_LabelCount = labels;
    for (u32 i = 0; i < labels; ++i) {
      eve->mpst_Labels[i].f32_Time = LOA_f32_Read(&c, LOA_kModeAlways);
      eve->mpst_Labels[i].h_Key = LOA_u32_Read(&c, LOA_kModeAlways);
      // These bytes are read past and dropped, only to bring the cursor to the next label.
      LOA_SkipBytes(32, &c, LOA_kModeNotIn23);
      LOA_u32_Read(&c, LOA_kModeNotIn23);
      if (LOA_b_ReadFailed()) return refuse("label cut short", i);
    }
  }
  // The table is made for every version. Below version 3 it stays empty here and is filled from
  // the list in AfterLoading.
  eve->mpst_ObjArray = pt_NewTable();
  if (eve->mpst_ObjArray == nullptr) return refuse("no memory for the default objects", 0);
  if (version >= 3) {
    const u32 d = LOA_u32_Read(&c, LOA_kModeAlways);
    if (LOA_b_ReadFailed() || !b_EveCountFits(d, 4, c)) return refuse("default-object count larger than the data", d);
    for (u32 i = 0; i < d; ++i)
      if (!eve->mpst_ObjArray->b_Append(LOA_u32_Read(&c, LOA_kModeAlways)))
        return refuse("no memory for the default objects", d);
  }
  if (version >= 2) {
    const u32 e = LOA_u32_Read(&c, LOA_kModeAlways);
    if (LOA_b_ReadFailed() || !b_EveCountFits(e, 4, c)) return refuse("extra-object count larger than the data", e);
    if (e != 0) {
      eve->mpst_ExtraKeys = static_cast<sys::Ptr32<OBJ>*>(MEM_gpo_Main->p_Alloc(e * 4));
      if (eve->mpst_ExtraKeys == nullptr) return refuse("no memory for the extra objects", e);
      eve->mu32_ExtraKeyCount = e;
      for (u32 i = 0; i < e; ++i) eve->mpst_ExtraKeys[i].SetRaw(LOA_u32_Read(&c, LOA_kModeAlways));
    }
  }
  // One check covers both key loops above, which do not test each read.
  if (LOA_b_ReadFailed()) return refuse("object keys cut short", 0);
  // The list is queued only for a record read whole: a refused modifier
  // leaves no reference behind.
  if (listKey != 0) LOA_MakeFileRef(listKey, &eve->mpst_ListTracks, EVE::p_Callback_LoadTrl, 0, 0);
  eve->EndLoad(key);
  return eve;
}

// The order matters: the list is finished first, then the object table, and only then are the
// parameters built from both.
void EVE::AfterLoading() {
  EVE_tt_ListTracks* list = mpst_ListTracks;
  if (list == nullptr) return;
  AfterLoadingTrl(list);
  if (mpst_ObjArray == nullptr) mpst_ObjArray = pt_NewTable();
  if (mpst_ObjArray == nullptr) return;
  const EVE_tt_ObjArray* own = (list->u32_Flags & EVE_kListDefaultObjects) != 0 ? list->pst_DefaultObjects : nullptr;
  // Records below version 3 carry no default objects and take the list's. From version 3 the
  // modifier's own keys win, and the list's table is used only when the count is 0. That copy
  // comes after ResolveInPlace, so the list's words are not sent through it.
  if (mu16_Version < 3) {
    if (own != nullptr) mpst_ObjArray->Copy(*own);
  } else {
    ResolveInPlace(mpst_ObjArray->pst_Entries, mpst_ObjArray->u32_Count);
    if (mpst_ObjArray->u32_Count == 0 && own != nullptr) mpst_ObjArray->Copy(*own);
  }
  InitParamsTrl(&mst_Params, list, 1, mpst_ObjArray);
  ResolveInPlace(mpst_ExtraKeys, mu32_ExtraKeyCount);
}

void EVE::Reinit() {
  MDF::Reinit();
  if (mpst_ListTracks != nullptr) ReinitParamsTrl(po_GetOwnerObject(), &mst_Params, mpst_ListTracks, 0);
}

void EVE::Apply() {
  if (mpst_ListTracks != nullptr) PlayTre(mpst_ListTracks, &mst_Params, f32_FixedTimeStep(), 1);
}

MDF* EVE::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<EVE*>(spo_GetNewEVEInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  copy->mpst_ListTracks = mpst_ListTracks;
  // Destroy calls DestroyTrl for each modifier that holds the list, so the copy needs a reference
  // of its own.
  if (mpst_ListTracks != nullptr) LOA_AddRefToAddress(mpst_ListTracks, 1);
  copy->mpst_ObjArray = pt_NewTable();
  // The entries are copied as they stand, so the copy needs no resolving pass.
  if (copy->mpst_ObjArray != nullptr && mpst_ObjArray != nullptr) copy->mpst_ObjArray->Copy(*mpst_ObjArray);
  InitParamsTrl(&copy->mst_Params, mpst_ListTracks, 1, copy->mpst_ObjArray);
  if (mu32_LabelCount != 0) {
    copy->mpst_Labels = static_cast<EVE_tt_Label*>(MEM_gpo_Main->p_Alloc(mu32_LabelCount * sizeof(EVE_tt_Label)));
    if (copy->mpst_Labels != nullptr) {
      std::memcpy(copy->mpst_Labels, mpst_Labels, mu32_LabelCount * sizeof(EVE_tt_Label));
      // The count is set only once the block exists; if the allocation fails, the label count is
      // left alone and the copy goes on without the labels.
      copy->mu32_LabelCount = mu32_LabelCount;
    }
  }
  Duplicate(owner, copy, mode);
  return copy;
}

void EVE::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  u32 changed = 0;
  if (mpst_ObjArray != nullptr)
    for (u32 i = 0; i < mpst_ObjArray->u32_Count; ++i)
      if (mpst_ObjArray->pst_Entries[i].get() == oldObject) {
        mpst_ObjArray->pst_Entries[i] = newObject;
        changed = 1;
      }
  // Parameters are set up again only if the table really changed. The call below runs either way,
  // because the parameters' owner, their targets and the list's snap events can name the old
  // object without the table doing so.
  if (changed && mpst_ListTracks != nullptr) ReinitParamsTrl(po_GetOwnerObject(), &mst_Params, mpst_ListTracks, 1);
  ChangeReferenceTrl(&mst_Params, mpst_ListTracks, oldObject, newObject);
}

void EVE::Destroy(u32 free, u32 keep) {
  // With keep set, the test stops before LOA_b_DeleteAddress, so nothing at all is released.
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  // The parameters go before the list, since their release is handed the list.
  DestroyParamsTrl(&mst_Params, mpst_ListTracks, 0);
  DestroyTrl(mpst_ListTracks);
  mpst_ListTracks = nullptr;
  FreeOwned(this);
  // With free at 0 the contents are gone but the object's own memory is left to the caller.
  if (free != 0) delete this;
}

EVE_tt_Label* EVE::pt_SearchLabel(u32 id) const {
  // With duplicate keys the first label in record order wins; null means no match.
  for (u32 i = 0; i < mu32_LabelCount; ++i)
    if (mpst_Labels[i].h_Key == id) return &mpst_Labels[i];
  return nullptr;
}

// ---- Global effects.

u32 EVE::AddEffect(OBJ* owner, EVE_tt_ListTracks* list) {
  // EVE_kMaxEffects is the answer for "no slot". EffectSetObj ignores it, because it is never
  // below mu32_NumEffects.
  if (mu32_NumEffects >= EVE_kMaxEffects) return EVE_kMaxEffects;
  if (list == nullptr) return EVE_kMaxEffects;
  for (u32 i = 0; i < list->u32_TrackCount; ++i) {
    // The flags are changed in the list itself, before the parameters are initialised from it: an
    // effect's tracks run at reinit and do not loop.
    list->pst_Tracks[i].u16_Flags |= EVE_kTrackRunAtReinit;
    list->pst_Tracks[i].u16_Flags &= static_cast<u16>(~EVE_kTrackLoop);
  }
  LOA_AddRefToAddress(list, 1);
  const u32 n = mu32_NumEffects;
  mapt_EffTrl[n] = list;
  InitParamsTrl(&mat_EffParams[n], list, 1, nullptr);
  ReinitParamsTrl(owner, &mat_EffParams[n], list, 1);
  // The count goes up last, once the slot holds its list and parameters.
  mu32_NumEffects = n + 1;
  return n;
}

void EVE::EffectSetObj(u32 slot, u32 track, OBJ* object) {
  if (slot >= mu32_NumEffects || track >= mat_EffParams[slot].u32_Count) return;
  mat_EffParams[slot].pst_Params[track].po_Target = object;
}

void EVE::CloseEffects() {
  for (u32 i = 0; i < mu32_NumEffects; ++i) {
    // Same order as in Destroy: parameters first, while their list is still held. Afterwards all
    // slot numbers handed out are void, and the next AddEffect returns 0 again.
    DestroyParamsTrl(&mat_EffParams[i], mapt_EffTrl[i], 0);
    DestroyTrl(mapt_EffTrl[i]);
    mapt_EffTrl[i] = nullptr;
  }
  mu32_NumEffects = 0;
}
