// The save-position modifier: its record, its lists and their objects.

#include "modifiers/scene/sp_save_positions.h"

#include <cstdio>
#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "modifiers/scene/scn_record_load.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

// A stored object word, then a stored transform.
constexpr u32 kSpEntryBytes = 4 + sizeof(MTH_tt_TrMatrix);

// The index is the list's place in mo_Lists, so the 32 default lists run from "Save List 0" to
// "Save List 31".
void SP_NameList(SP_tt_SaveList* list, u32 index) {
  std::snprintf(list->az_Name, sizeof list->az_Name, "Save List %u", index);
}

}  // namespace

SP::SP() {
  SetType(kEngineType);
  // AfterLoading sets this flag again for a record that was read.
  mu32_Control |= MDF_kControlNotMergeable;
  SetListCount(kDefaultLists);
}

// Lists below the old count keep their names and entries. Going from 32 to 34 names only 32 and
// 33, and going to 0 also asks the vector to give back its storage.
void SP::SetListCount(u32 count) {
  const u32 before = u32_GetListCount();
  if (count == before) return;
  mo_Lists.resize(count);
  for (u32 i = before; i < count; ++i) SP_NameList(&mo_Lists[i], i);
  if (count == 0) mo_Lists.shrink_to_fit();
}

void SP::Destroy(u32 free, u32 keep) {
  // The order matters: a kept modifier returns before the loader is asked to delete its address.
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  // With free at zero the object outlives this call, so its vectors are emptied here rather than
  // left to the destructor.
  mo_Objects.clear();
  mo_Lists.clear();
  if (free != 0) delete this;
}

// A reused modifier only changes owner here and keeps its lists, while a new one starts with the
// 32 defaults.
MDF* SP::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  MDF* sp = reuse != nullptr ? reuse : new SP;
  sp->mpo_Owner = owner;
  return sp;
}

MDF* SP::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<SP*>(po_GetNewInstance(owner, reuse));
  copy->SetListCount(0);
  MDF::Duplicate(owner, copy, mode);
  // The object words are copied as they stand. Version and table key go with them, because
  // AfterLoading needs both to read words that are still unresolved.
  copy->mu32_DataVersion = mu32_DataVersion;
  copy->mu32_ObjectTableKey = mu32_ObjectTableKey;
  copy->mo_Objects = mo_Objects;
  copy->mo_Lists = mo_Lists;
  return copy;
}

u32 SP::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadSP, sys::ToU32(owner), 0);
  return 1;
}

void* SP::p_Callback_LoadSP(LOA_tt_Ref* ref) { return SCN_p_LoadRecord(ref, new SP); }

char* SP::pc_LoadRecord(char* c, u32 key) {
  const auto cut = [&](const char* field) {
    if (!LOA_b_ReadFailed()) return false;
    CFG_Report("[SP]ERR0001: save positions $k%x are cut short at %s\n", key, field);
    return true;
  };
  // The product is taken in 64 bits: 0x40000000 objects of 4 bytes would wrap to 0 in 32 bits and
  // pass. Each count is tested before the resize that uses it, so a damaged count cannot ask for a
  // huge allocation.
  const auto tooMany = [&](const char* field, u32 count, u32 each) {
    if (static_cast<u64>(count) * each <= SCN_u32_BytesLeft(c)) return false;
    CFG_Report("[SP]ERR0002: save positions $k%x: %s %u does not fit in what is left\n", key, field, count);
    return true;
  };
  u32 version = mu16_Version;
  if (version == 0) version = LOA_u32_Read(&c, LOA_kModeAlways);
  mu32_DataVersion = version;
  mu32_ObjectTableKey = version >= kTableVersion ? LOA_u32_Read(&c, LOA_kModeAlways) : 0;
  const u32 objects = LOA_u32_Read(&c, LOA_kModeAlways);
  if (cut("the object count") || tooMany("object count", objects, 4)) return nullptr;
  mo_Objects.resize(objects);
  // These slots hold raw numbers, not addresses, and must not be followed until AfterLoading has
  // run.
  for (sys::Ptr32<OBJ>& o : mo_Objects) o.SetRaw(LOA_u32_Read(&c, LOA_kModeAlways));
  const u32 lists = LOA_u32_Read(&c, LOA_kModeAlways);
  // The least a list can take is 68 bytes with a name and 4 without, so 10 named lists need at
  // least 680 bytes left.
  const u32 listBytes = 4 + (version != 0 ? SP_kNameSize : 0);
  if (cut("the list count") || tooMany("list count", lists, listBytes)) return nullptr;
  // The constructor's 32 lists are cut or extended to the stored count; a record of 3 lists drops
  // 29.
  SetListCount(lists);
  for (u32 i = 0; i < lists; ++i) {
    SP_tt_SaveList& list = mo_Lists[i];
    if (version != 0) {
      LOA_ReadCharArray(list.az_Name, &c, static_cast<i32>(SP_kNameSize), LOA_kModeAlways);
      // A stored name may fill all 64 characters, so the last one is given up for the terminator.
      list.az_Name[SP_kNameSize - 1] = 0;
    } else {
      SP_NameList(&list, i);
    }
    const u32 entries = LOA_u32_Read(&c, LOA_kModeAlways);
    if (cut("a list's name or entry count") || tooMany("entry count", entries, kSpEntryBytes)) return nullptr;
    list.ao_Entries.resize(entries);
    for (SP_tt_SaveEntry& e : list.ao_Entries) {
      e.po_Object.SetRaw(LOA_u32_Read(&c, LOA_kModeAlways));
      LOA_ReadTrMatrix(&e.st_Matrix, &c, LOA_kModeAlways);
    }
    if (cut("the entries")) return nullptr;
  }
  return c;
}

// With keys set, the engine rewrites the local word in place and the result is taken as the
// object. Otherwise the word is an index: word 5 in a table of 5 objects is out of range and gives
// null.
OBJ* SP::po_Resolve(u32 word, const WOR* table, bool keys) {
  if (keys) {
    if (ViD_gpo_Engine == nullptr) return nullptr;
    ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &word, 0);
    sys::Ptr32<OBJ> o;
    o.SetRaw(word);
    return o.get();
  }
  return table != nullptr && word < table->u32_OBJGetCount() ? table->po_OBJGetAt(word) : nullptr;
}

void SP::AfterLoading() {
  mu32_Control |= MDF_kControlNotMergeable;
  const bool keys = mu32_DataVersion < kTableVersion;
  // Resolving works on a local copy, so mu32_ObjectTableKey keeps the key as read.
  u32 tableWord = mu32_ObjectTableKey;
  if (!keys) LOA_ResolveKey(ViD_gpo_Project, &tableWord);
  sys::Ptr32<WOR> table;
  table.SetRaw(tableWord);
  // Each slot is read as a raw word and then overwritten by its object, so the stored words are
  // gone after this pass.
  for (sys::Ptr32<OBJ>& o : mo_Objects) o = po_Resolve(o.u32_Raw(), table.get(), keys);
  for (SP_tt_SaveList& list : mo_Lists)
    for (SP_tt_SaveEntry& e : list.ao_Entries) e.po_Object = po_Resolve(e.po_Object.u32_Raw(), table.get(), keys);
}
