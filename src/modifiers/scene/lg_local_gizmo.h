// The local-gizmo modifier (engine type 31, ".lg") and its gizmo model.
// Gizmos are auxiliary objects whose matrices deform or place the geometry
// of another object. The modifier keeps a list of gizmo objects (the model,
// stored inline in the record or shared as a resource of its own) and every
// frame builds a gizmo array with each gizmo's matrix in the frame of a
// reference object (the owner when none), which it hands to the modifiers
// that follow it on the owner (OBJ::SetGizmo).
//
// Stored record after the common modifier header (data version h):
//   u32 w. h != 0: the record version v is h and w the reference object's
//   key. h == 0 and w == 0xC0DE6660: u32 v, then u32 reference key.
//   Otherwise v = 0 and w is the reference key. Then by v:
//     0: u32 count; per entry u32 object key, u32 gizmo index;
//     1: u32 count; per entry u32 gizmo index, u32 object key, 4 bytes
//        (mode 1);
//     2: as 1 with 20 bytes (mode 1) after each entry;
//     3, 4: u32 model key: non-zero a shared model resource, 0 the model
//        data inline;
//     other versions: no model.
// Model data (inline, or the whole of a model resource): u32 (not kept),
// 4 bytes (mode 1), u32 count, per entry u32 gizmo index, u32 object key
// and 20 bytes (mode 1).
//
// Gizmo objects and the reference object are counted in the loader while
// held (objects made by duplication are not counted).
#pragma once

#include <memory>
#include <vector>

#include "platform/sys/address32.h"
#include "visual/k3d_visual.h"
#include "world/mdf_modifier.h"

struct LOA_tt_Ref;

// One gizmo of a model: the object (a stored key until resolved) and the
// gizmo index (0 to 255; larger values are used as 0).
struct LG_tt_Gizmo {
  sys::Ptr32<OBJ> po_Object;
  u32 u32_Gizmo;
};

class LG_model : public MEM_Allocator_S {
 public:
  static constexpr u16 kFlagResolved = 0x1;

  // Reads the model data at the cursor; the cursor after it, null (the
  // model emptied, the fault reported with the key) when it is cut short or
  // its count cannot fit in what is left.
  char* pc_LoadDataFromBuffer(char* cursor, u32 key);
  // Reads a model resource: a shared, unresolved model, or null.
  static void* p_Callback_LoadLGModel(LOA_tt_Ref* ref);
  // Once per model: resolves every entry's object key and counts the
  // object.
  void AfterLoading();
  // Both words, the entries (each object counted once more) and the shared
  // flag.
  void CopyContentFrom(const LG_model& other);
  // Releases every entry object and frees the entries.
  void ReleaseContent();
  // A shared model goes with its last loader reference, an owned one at
  // once.
  static void Destroy(LG_model* model);

  u16 mu16_Word = 0;
  u16 mu16_Flags = 0;
  u32 mu32_NbGizmos = 0;  // the size of mpt_Gizmos
  std::vector<LG_tt_Gizmo> mpt_Gizmos;
  u32 mb_Shared = 0;
};

class LG : public MDF {
 public:
  static constexpr u16 kEngineType = 31;
  static constexpr u32 kVersionMarker = 0xC0DE6660;

  LG();
  ~LG() override;

  static LG* spo_GetNewLGInstance(OBJ* owner, MDF* existing);

  // Nothing with `keep` or while the loader counts other references;
  // otherwise the base's, the reference object released, the model
  // destroyed, the gizmo array freed, and (free) the modifier deleted.
  void Destroy(u32 free, u32 keep) override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways; }
  // Builds the gizmo array and hands it to the owner's modifiers (see the
  // file comment); nothing for a static owner or a model without entries.
  void ApplyAlways() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewLGInstance(owner, reuse); }
  // A shared model is shared (one more loader reference), an owned one
  // copied; the reference object is shared. The gizmo array is not copied.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  // `oldObject` replaced by `newObject` as reference object and in the
  // model's entries, for as long as the old object keeps loader references.
  void ChangeReference(OBJ* oldObject, OBJ* newObject) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // Control bit 0x80; the reference object and the model's objects
  // resolved and counted; entries naming the owner itself dropped.
  void AfterLoading() override;

  static void* p_Callback_LoadLG(LOA_tt_Ref* ref);
  char* pc_LoadRecord(char* cursor, u32 key);

  // The stored form's version (as read; tests).
  u32 mu32_RecordVersion = 0;
  LG_model* mpo_Model = nullptr;  // owned, or shared through the loader
  sys::Ptr32<OBJ> mpo_Reference;  // null: the owner; a stored key until resolved
  std::unique_ptr<K3D_GizmosArray> mpo_Gizmos;

 private:
  // 1 once the reference slot holds a resolved (and counted) object
  // rather than a stored key.
  u32 mb_ReferenceHeld = 0;
  char* pc_ReadEntries(char* cursor, u32 key, u32 version);
};

// Counting of the objects a gizmo modifier holds: objects made by
// duplication are never counted.
void LG_AddObjectRef(OBJ* object);
void LG_ReleaseObject(OBJ* object);
