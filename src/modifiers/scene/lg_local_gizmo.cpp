// The local-gizmo modifier: its record and gizmo model, the objects it
// holds and the gizmo array it builds every frame.

#include "modifiers/scene/lg_local_gizmo.h"

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "modifiers/scene/scn_record_load.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// The bytes of one entry that every load stream carries (gizmo index and
// object key); a stored count above what is left by that is refused.
constexpr u32 kLgEntryBytes = 8;
// The fields of an entry of versions 2 and on that only entries carry.
constexpr u32 kLgEntrySkipped = 20;

// The result is null in every case, so a reader can report and refuse in a single return
// statement.
char* pc_LgCut(u32 key, const char* what, const char* field) {
  CFG_Report("[LG]ERR0001: %s $k%x is cut short at its %s\n", what, key, field);
  return nullptr;
}

// Reads a stored count and checks it against what is left.
bool b_LgReadCount(char** c, u32 key, const char* what, u32* count) {
  *count = LOA_u32_Read(c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    pc_LgCut(key, what, "gizmo count");
    return false;
  }
  // The product is taken in 64 bits because a 32-bit one could wrap: 0x20000001 entries x 8 would
  // come out as 8 and pass. Checking here also limits the resize that callers do with the count.
  if (static_cast<u64>(*count) * kLgEntryBytes > SCN_u32_BytesLeft(*c)) {
    CFG_Report("[LG]ERR0002: %s $k%x announces %u gizmos, more than its entry holds\n", what, key, *count);
    return false;
  }
  return true;
}

void ResolveLgObject(sys::Ptr32<OBJ>* slot) {
  // The slot changes in place from a stored key to an object address. A second run would look that
  // address up as a key, so callers guard against it with a flag; 0 means no object.
  u32 word = slot->u32_Raw();
  if (word == 0) return;
  if (ViD_gpo_Engine != nullptr)
    ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &word, 0);
  else
    LOA_ResolveKey(ViD_gpo_Project, &word);
  slot->SetRaw(word);
  // This takes the reference that LG_ReleaseObject later gives back.
  LG_AddObjectRef(slot->get());
}

}  // namespace

void LG_AddObjectRef(OBJ* object) {
  // Duplicates are not counted. LG_ReleaseObject makes the same test, which keeps taking and
  // giving back in balance.
  if (object != nullptr && (object->mu32_Status & OBJ_kStatusDuplicate) == 0) LOA_AddRefToAddress(object, 1);
}

void LG_ReleaseObject(OBJ* object) {
  if (object != nullptr && (object->mu32_Status & OBJ_kStatusDuplicate) == 0) object->Destroy(1, 0);
}

// ---- The model.

char* LG_model::pc_LoadDataFromBuffer(char* c, u32 key) {
  // Emptied first, so a refused count leaves a model without entries rather than with old ones.
  mpt_Gizmos.clear();
  mu32_NbGizmos = 0;
  // Read only to move past it; the value is not kept.
  LOA_u32_Read(&c, LOA_kModeAlways);
  LOA_SkipBytes(4, &c, LOA_kModeNotIn23);
  u32 count = 0;
  if (!b_LgReadCount(&c, key, "gizmo model", &count)) return nullptr;
  mpt_Gizmos.resize(count);
  for (LG_tt_Gizmo& g : mpt_Gizmos) {
    g.u32_Gizmo = LOA_u32_Read(&c, LOA_kModeAlways);
    // Still a key, not an address, until AfterLoading resolves it.
    g.po_Object.SetRaw(LOA_u32_Read(&c, LOA_kModeAlways));
    LOA_SkipBytes(kLgEntrySkipped, &c, LOA_kModeNotIn23);
  }
  // One test after the loop covers all the entries; a partly read list is dropped whole.
  if (LOA_b_ReadFailed()) {
    mpt_Gizmos.clear();
    return pc_LgCut(key, "gizmo model", "entries");
  }
  mu32_NbGizmos = count;
  return c;
}

void* LG_model::p_Callback_LoadLGModel(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  std::unique_ptr<LG_model> model(new LG_model);
  if (model->pc_LoadDataFromBuffer(cursor, ref->h_Key) == nullptr) return nullptr;
  // The entries just read hold keys, so the flag must be clear for AfterLoading to resolve them.
  model->mu16_Flags &= static_cast<u16>(~kFlagResolved);
  // Marks a model that came through the loader: Destroy then goes by the loader's count, and
  // LG::po_Duplicate shares the model instead of copying it.
  model->mb_Shared = 1;
  return model.release();
}

void LG_model::AfterLoading() {
  // Several modifiers can share one model and each calls this; only the first call may turn the
  // keys into addresses and count the objects.
  if ((mu16_Flags & kFlagResolved) != 0) return;
  mu16_Flags |= kFlagResolved;
  for (LG_tt_Gizmo& g : mpt_Gizmos) ResolveLgObject(&g.po_Object);
}

void LG_model::CopyContentFrom(const LG_model& other) {
  mu16_Word = other.mu16_Word;
  mu16_Flags = other.mu16_Flags;
  mpt_Gizmos = other.mpt_Gizmos;
  mu32_NbGizmos = other.mu32_NbGizmos;
  mb_Shared = other.mb_Shared;
  // Both models later release their resolved entries, so the copy needs a reference of its own for
  // each.
  for (LG_tt_Gizmo& g : mpt_Gizmos) LG_AddObjectRef(g.po_Object.get());
}

void LG_model::ReleaseContent() {
  // Only resolved entries hold objects; before, they hold keys.
  if ((mu16_Flags & kFlagResolved) != 0)
    for (LG_tt_Gizmo& g : mpt_Gizmos) LG_ReleaseObject(g.po_Object.get());
  mpt_Gizmos.clear();
  mu32_NbGizmos = 0;
}

void LG_model::Destroy(LG_model* model) {
  if (model == nullptr) return;
  // For a shared model this gives up one reference, and the content stays while others remain. A
  // model that is not shared has a single holder and is deleted directly.
  if (model->mb_Shared != 0 && LOA_b_DeleteAddress(model) == 0) return;
  model->ReleaseContent();
  delete model;
}

// ---- The modifier.

LG::LG() {
  SetType(kEngineType);
  mu32_Control |= MDF_kControlNotMergeable;
}

LG::~LG() = default;

LG* LG::spo_GetNewLGInstance(OBJ* owner, MDF* existing) {
  if (existing != nullptr) {
    existing->mpo_Owner = owner;
    return existing->u16_GetType() == kEngineType ? static_cast<LG*>(existing) : nullptr;
  }
  LG* lg = new LG;
  lg->mpo_Owner = owner;
  return lg;
}

void LG::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  // Until AfterLoading sets the flag, the slot holds a stored key that must not be released as an
  // object.
  if (mb_ReferenceHeld != 0) LG_ReleaseObject(mpo_Reference.get());
  mpo_Reference = nullptr;
  mb_ReferenceHeld = 0;
  LG_model::Destroy(mpo_Model);
  mpo_Model = nullptr;
  mpo_Gizmos.reset();
  if (free != 0) delete this;
}

// Builds, for each entry, the matrix of its object relative to a frame object, and gives the
// resulting array to the owner. Static owners and models still waiting for AfterLoading get
// nothing.
void LG::ApplyAlways() {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr || (owner->mu32_Status & OBJ_kStatusStatic) != 0) return;
  // Before AfterLoading the slots hold stored keys.
  if (mpo_Model == nullptr || mpo_Model->mpt_Gizmos.empty() || (mpo_Model->mu16_Flags & LG_model::kFlagResolved) == 0)
    return;
  if (mpo_Gizmos == nullptr) mpo_Gizmos.reset(new K3D_GizmosArray);
  if (mpo_Gizmos == nullptr) return;
  // The entries are placed relative to the reference object when there is one, else to the owner.
  // The held flag is tested first because the slot may still contain a key.
  OBJ* frame = mb_ReferenceHeld != 0 && mpo_Reference.get() != nullptr ? mpo_Reference.get() : owner;
  K3D_GizmosArray& a = *mpo_Gizmos;
  a.mau16_Words[0] = 3;
  a.mau16_Words[1] = 3;
  // The index slots are bytes: the first 256 entries are placed.
  std::vector<LG_tt_Gizmo>& gizmos = mpo_Model->mpt_Gizmos;
  const u32 count =
      gizmos.size() < K3D_GizmosArray::kIndexSlots ? static_cast<u32>(gizmos.size()) : K3D_GizmosArray::kIndexSlots;
  a.SetGizmosNumber(count);
  a.ResetIndex();
  const MTH_tt_TrMatrix* frameMatrix = frame->pt_GetMatrix(0, 1);
  if (frameMatrix == nullptr) return;
  a.mst_OwnerMatrix = *frameMatrix;
  MTH_TrMatrixInvert(&a.mst_OwnerInverse, &a.mst_OwnerMatrix);
  MTH_tt_Matrix44 working;
  MTH_Matrix44Copy(&working, &a.mst_OwnerInverse);
  for (u32 i = 0; i < count; ++i) {
    LG_tt_Gizmo& g = gizmos[i];
    // A number beyond the index table is changed to 0 in the model itself, so the change lasts and
    // is seen by all who share the model.
    if (g.u32_Gizmo >= K3D_GizmosArray::kIndexSlots) g.u32_Gizmo = 0;
    OBJ* object = g.po_Object.get();
    // An entry without an object or matrix is passed over, but its place in the matrix array stays
    // reserved since i still advances.
    if (object == nullptr) continue;
    const MTH_tt_TrMatrix* global = object->pt_GetMatrix(0, 1);
    if (global == nullptr) continue;
    // The table leads from a gizmo number to a matrix place: entry 2 with gizmo 7 stores 2 in slot
    // 7. When two entries have the same number, the later one wins.
    a.mau8_Index[g.u32_Gizmo] = static_cast<u8>(i);
    MTH_tt_Matrix44 m;
    MTH_Matrix44Copy(&m, global);
    // Multiplying by the frame's inverse takes the frame's own placement out: with no rotation, an
    // object at x = 5 and a frame at x = 2 give an offset of 3.
    MTH_Matrix44Mul(&a.mast_Matrices[i], &m, &working);
  }
  // The owner receives a plain pointer; the array still belongs to this modifier, which refills it
  // on later calls.
  owner->SetGizmo(mpo_Gizmos.get(), this);
}

MDF* LG::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  LG* copy = spo_GetNewLGInstance(owner, reuse);
  if (copy == nullptr) return nullptr;
  MDF::Duplicate(owner, copy, mode);
  if (mpo_Model != nullptr) {
    // A shared model gains one more reference and both modifiers use the same entries, so
    // ChangeReference on one shows in the other. Otherwise the copy gets entries of its own.
    if (mpo_Model->mb_Shared != 0) {
      LOA_AddRefToAddress(mpo_Model, 1);
      copy->mpo_Model = mpo_Model;
    } else if (auto* model = new LG_model) {
      model->CopyContentFrom(*mpo_Model);
      copy->mpo_Model = model;
    }
  }
  // A reference that is still an unresolved key is not passed on.
  if (mb_ReferenceHeld != 0) {
    copy->mpo_Reference = mpo_Reference.get();
    copy->mb_ReferenceHeld = 1;
    LG_AddObjectRef(mpo_Reference.get());
  }
  return copy;
}

void LG::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  if (oldObject == nullptr) return;
  if (mb_ReferenceHeld != 0 && mpo_Reference.get() == oldObject) {
    LG_ReleaseObject(oldObject);
    mpo_Reference = newObject;
    LG_AddObjectRef(newObject);
  }
  // Unresolved slots hold keys, which cannot be compared with an object's address.
  if (mpo_Model == nullptr || (mpo_Model->mu16_Flags & LG_model::kFlagResolved) == 0) return;
  for (LG_tt_Gizmo& g : mpo_Model->mpt_Gizmos) {
    // A duplicate is never counted: its walk goes to the end.
    if ((oldObject->mu32_Status & OBJ_kStatusDuplicate) == 0 && LOA_u32_GetRefCount(oldObject) == 0) break;
    if (g.po_Object.get() != oldObject) continue;
    // Each matching entry moves one reference from the old object to the new one. A null new
    // object simply empties the entry, and ApplyAlways then passes over it.
    g.po_Object = newObject;
    LG_AddObjectRef(newObject);
    LG_ReleaseObject(oldObject);
  }
}

u32 LG::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadLG, sys::ToU32(owner), 0);
  return 1;
}

void LG::AfterLoading() {
  mu32_Control |= MDF_kControlNotMergeable;
  if (mb_ReferenceHeld == 0) ResolveLgObject(&mpo_Reference);
  // Set even when the stored key was 0, so the flag alone does not prove there is an object;
  // ApplyAlways tests the pointer as well.
  mb_ReferenceHeld = 1;
  if (mpo_Model == nullptr) return;
  // The entries must hold addresses before they can be compared with the owner below.
  mpo_Model->AfterLoading();
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return;
  for (LG_tt_Gizmo& g : mpo_Model->mpt_Gizmos)
    if (g.po_Object.get() == owner) {
      // An entry naming the modifier's own owner would make the owner hold a reference to itself.
      // The entry is emptied and the count just taken is given back through the loader, without
      // calling the owner's Destroy.
      g.po_Object = nullptr;
      if ((owner->mu32_Status & OBJ_kStatusDuplicate) == 0) LOA_b_DeleteAddress(owner);
    }
}

void* LG::p_Callback_LoadLG(LOA_tt_Ref* ref) { return SCN_p_LoadRecord(ref, new LG); }

char* LG::pc_ReadEntries(char* c, u32 key, u32 version) {
  u32 count = 0;
  if (!b_LgReadCount(&c, key, "local gizmo", &count)) return nullptr;
  std::unique_ptr<LG_model> model(new LG_model);
  model->mpt_Gizmos.resize(count);
  for (LG_tt_Gizmo& g : model->mpt_Gizmos) {
    // Version 0 stores the object before the gizmo number, the later ones the reverse. In streams
    // that carry the skipped fields, an entry takes 8 bytes in version 0, 12 in version 1 and 28
    // in version 2.
    if (version == 0) {
      g.po_Object.SetRaw(LOA_u32_Read(&c, LOA_kModeAlways));
      g.u32_Gizmo = LOA_u32_Read(&c, LOA_kModeAlways);
      continue;
    }
    g.u32_Gizmo = LOA_u32_Read(&c, LOA_kModeAlways);
    g.po_Object.SetRaw(LOA_u32_Read(&c, LOA_kModeAlways));
    LOA_SkipBytes(version == 1 ? 4 : kLgEntrySkipped, &c, LOA_kModeNotIn23);
  }
  if (LOA_b_ReadFailed()) return pc_LgCut(key, "local gizmo", "entries");
  model->mu32_NbGizmos = count;
  // Handed over only once every entry has been read; a refusal above frees the model and leaves
  // mpo_Model as it was.
  mpo_Model = model.release();
  return c;
}

char* LG::pc_LoadRecord(char* c, u32 key) {
  const u32 w = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return pc_LgCut(key, "local gizmo", "reference object");
  u32 version = mu16_Version;
  u32 reference = w;
  // The first word is normally the reference key. Under header version 0 it may be the marker
  // instead, and the next two words are then the real version and the key: marker, 3, K gives
  // version 3 with reference K.
  if (version == 0 && w == kVersionMarker) {
    version = LOA_u32_Read(&c, LOA_kModeAlways);
    reference = LOA_u32_Read(&c, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return pc_LgCut(key, "local gizmo", "version and reference object");
  }
  mu32_RecordVersion = version;
  mpo_Reference.SetRaw(reference);
  // Versions up to 2 hold their entries here, 3 and 4 go on to a model, and anything higher is
  // read no further than the reference.
  if (version <= 2) return pc_ReadEntries(c, key, version);
  if (version > 4) return c;
  const u32 modelKey = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return pc_LgCut(key, "local gizmo", "model key");
  // A key other than 0 names a model with its own entry, which the loader puts into mpo_Model; 0
  // means the model's data follows right here.
  if (modelKey != 0) {
    LOA_MakeFileRef(modelKey, &mpo_Model, &LG_model::p_Callback_LoadLGModel, 0, 0);
    return c;
  }
  std::unique_ptr<LG_model> model(new LG_model);
  c = model->pc_LoadDataFromBuffer(c, key);
  if (c == nullptr) return nullptr;
  mpo_Model = model.release();
  return c;
}
