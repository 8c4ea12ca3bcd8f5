// OBJ: the game object. Every placed thing of a world (a character, a prop, a
// camera, a bone, a trigger volume) is one OBJ. The object carries placement
// and bookkeeping only: its matrices, a place in a father/child hierarchy,
// its control and status words (world/obj_bits.h), apply ranks, a list of
// modifiers and the links the engine lists need. All behaviour lives in its
// modifiers (MDF); the object forwards most operations to them in list order.
//
// Matrices. The matrix storage is one arena block of 1 to 3 consecutive
// MTH_tt_TrMatrix: the global (world) matrix, then the initial matrix when
// control bit 0x80 is set, then the previous-frame matrix when control bit
// 0x100 is set. A hierarchy child also owns a local matrix relative to its
// father; its global matrix is derived from the local one lazily: a change
// above marks the whole subtree stale (status 0x8000000) in one walk and each
// child's global matrix is recomputed at most once, when it is read with
// validation. Products use row vectors: global = local x father's global.
//
// Hierarchy links are kept acyclic: a father or initial father that already
// hangs below the object (through fathers or initial fathers), the object
// itself, or an object of another world is refused with a report, and the
// link stays as it was.
//
// Objects are items of a class pool (200 per block). Main thread only, or the
// loading thread while it holds the engine's loading lock.
#pragma once

#include "base/containers/mem_pool_allocator.h"
#include "base/containers/too_array.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "world/obj_bits.h"

class MDF;
class OBJ;
class GRP;
class WOR;
class BV_BoundingVolume;
class K3D_GizmosArray;
struct ViD_tt_EngCallback_;
struct ViD_tt_RayCast;
struct LOA_tt_Ref;

inline constexpr u32 OBJ_kMaxSectors = 8;
inline constexpr u32 OBJ_kTypeCacheSize = 4;
// Keys of dynamic duplicates: 0x02000000 to 0x02FFFFFF.
inline constexpr u32 OBJ_kDynamicKeyTop = 0x02;

// One entry of an object list that OBJ::AddAllObjList fills (element size 8
// on the 32-bit layout; native here).
struct OBJ_tt_ListEntry {
  OBJ* po_Object;
  u32 u32_Flags;
};

// Destroy countdown that OBJ::SetDying sets (frames).
inline constexpr u16 OBJ_kDyingFrames = 8;
// Callback keys sent to the modifiers of a dying and a detached object.
inline constexpr u32 OBJ_kCallbackDying = 0xDFFFF;
inline constexpr u32 OBJ_kCallbackDetach = 0xFFFFF;

// The hierarchy record (arena), present while the object has a father link.
struct OBJ_tt_Hierarchy {
  OBJ* po_FatherInit;  // the father the data gives; reinit returns here
  OBJ* po_Father;      // current father, or null
  u32 u32_Flags;       // OBJ_kHieDetached, OBJ_kHieLocked
  MTH_tt_TrMatrix* pst_LocalMatrix;  // own arena block
  i32 i32_Spare;                     // -1 at creation; not used by the hierarchy
  // The initial father's key between loading and OBJ::HieAfterLoading.
  u32 u32_FatherInitKey;
};

// The force-links flag: 1 while the actions modifier poses a skeleton, when
// detached hierarchy links are followed like attached ones (defined with the
// hierarchy, which reads it; the animation library sets it).
extern u32 ACT_gu32_ForceLinks;

// The children record (arena), present while at least one object names this
// one as father. The array grows by 4 entries; entries are unique.
struct OBJ_tt_Children {
  OBJ** ppo_Children;
  u32 u32_Count;
};

// A bone object's link to its skeleton owner (allocated by the skeleton
// modifier).
struct OBJ_tt_SkeletonLink {
  OBJ* po_Owner;
  u32 u32_BoneFlags;
};

// The ray-cast box record (created by the object, freed by the ray-cast
// manager): world corners, half the local box's diagonal, the local box's
// centre in object space and a counter other subsystems keep.
struct OBJ_tt_RayCastBox {
  MTH_tt_Vector3 st_Min;
  f32 f32_Radius;
  MTH_tt_Vector3 st_Max;
  MTH_tt_Vector3 st_LocalCenter;
  u32 u32_QueryStamp;
};

// One entry of the modifier type cache: a type and the index of its first
// modifier (-1: the object has none).
struct OBJ_tt_TypeCacheEntry {
  i16 i16_Type;
  i16 i16_Index;
};

class OBJ : public MEM_PoolAllocator_S<OBJ> {
 public:
  // An empty object: control word 0xC7C, both ranks 32, sector mask 0xFF,
  // the type cache empty, both parity marks opposite to the engine's current
  // parities (not yet applied in this pass), no matrix storage, an empty
  // modifier list without storage.
  OBJ();
  // Frees what the object owns: its matrix storage, hierarchy record, children
  // record, modifier-list storage and sector exceptions. Touches no other
  // object (the pool destroys its live items in any order).
  ~OBJ();
  OBJ(const OBJ&) = delete;
  OBJ& operator=(const OBJ&) = delete;

  // ---- Accessors.

  u8 u8_GetApplyPrio() const { return mu8_ApplyPrio; }
  u8 u8_GetApplyAlwaysPrio() const { return mu8_ApplyAlwaysPrio; }
  // 1 when any bit of the mask is set in the control word.
  u32 b_TestControlFlag(u32 mask) const { return (mu32_Control & mask) != 0 ? 1 : 0; }
  u32 u32_ModifierGetCount() const { return mst_Modifiers.u32_GetCount(); }
  // No bound check: callers keep index < count.
  MDF* po_ModifierGetAt(u32 index) const { return static_cast<MDF*>(mst_Modifiers.p_GetPointerAt(index)); }
  OBJ* po_HieGetFather() const { return mpst_Hierarchy != nullptr ? mpst_Hierarchy->po_Father : nullptr; }
  OBJ* po_HieGetFatherInit() const { return mpst_Hierarchy != nullptr ? mpst_Hierarchy->po_FatherInit : nullptr; }
  MTH_tt_TrMatrix* pt_GetMatrixLocal() const {
    return mpst_Hierarchy != nullptr ? mpst_Hierarchy->pst_LocalMatrix : nullptr;
  }
  // The leader of the object's link group (the group modifier's owner), or
  // null.
  OBJ* po_GetLinkLeader() const;

  // Skeleton link: bone flags (0 without the record), set then clear, owner.
  u32 u32_GetBoneFlags() const { return mpst_SkeletonLink != nullptr ? mpst_SkeletonLink->u32_BoneFlags : 0; }
  void SetBoneFlags(u32 set, u32 clear);
  OBJ* po_GetSklOwner() const { return mpst_SkeletonLink != nullptr ? mpst_SkeletonLink->po_Owner : nullptr; }

  // Ray-cast box corners (null without the record) and its counter (0, and
  // nothing set, without it).
  MTH_tt_Vector3* pGetMin() const { return mpst_RayCastBox != nullptr ? &mpst_RayCastBox->st_Min : nullptr; }
  MTH_tt_Vector3* pGetMax() const { return mpst_RayCastBox != nullptr ? &mpst_RayCastBox->st_Max : nullptr; }
  u32 GetCounter() const { return mpst_RayCastBox != nullptr ? mpst_RayCastBox->u32_QueryStamp : 0; }
  void SetCounter(u32 counter) {
    if (mpst_RayCastBox != nullptr) mpst_RayCastBox->u32_QueryStamp = counter;
  }

  // ---- Modifier list (the engine's list operations on the object's list).
  // Every insertion or removal empties the type cache.

  // The n-th modifier of a type (from 0), null slots skipped; or null. The
  // two give the same answer.
  MDF* po_ModifierGetByType(u16 type, u32 n) const;
  MDF* po_ModifierFindByRank(u16 type, u32 n) const;
  // The modifier of the type whose ID is the low 16 bits of id, or null.
  MDF* po_ModifierFindByID(u16 type, u32 id) const;
  // Index of the modifier, or -1.
  u32 u32_ModifierFind(const MDF* modifier) const;
  // Index of the first modifier of the type after `start`, or -1. With
  // start = -1 the type cache answers first; on a miss the list is searched
  // and, while the cache holds fewer than 4 entries, the answer (also -1) is
  // cached.
  u32 u32_ModifierFindByType(u16 type, u32 start) const;
  u32 u32_ModifierGetCountByType(u16 type) const;
  // Inserts in type order and makes the object the modifier's owner.
  void ModifierListInsert(MDF* modifier);
  void ModifierListRemove(MDF* modifier);
  void ModifierListRemoveAt(u32 index);
  // Removes the modifier, then its Destroy(1, 0).
  void ModifierDestroy(MDF* modifier);
  // Appends a modifier as it is (null entries allowed, owner untouched); 0
  // when the list cannot grow.
  u32 b_AddModifier(MDF* modifier);
  void ClearTypeCache() const;

  // ---- Forwarding to every non-null modifier, in list order.

  void CallCallback(u32 key, void* data);
  void AddInitCallCallbacks();
  void AfterMatrixReAlloc();
  void CleanGeometricData();
  void CleanIfOld();
  void ComputingPass();
  void AfterLoadingPass2();
  void AfterReinitPass();
  // The hierarchy first (HieChangeReference), then each modifier.
  void ChangeReference(OBJ* oldObject, OBJ* newObject);

  // ---- Able flags and the engine lists they decide.

  // OR of the modifiers' able flags.
  u32 u32_GetAbleFlags() const;
  // Brings the control word and the engine's apply, apply-always and
  // render-view-point lists in line with the able flags. A bone (an object
  // whose skeleton link has an owner) only mirrors its apply and render bits,
  // flags its owner (status 0x2000) and hands the rest to the owner, up the
  // chain. Returns the able flags of the object where the walk stopped.
  u32 RecomputeAbleFlags();
  // 1 when every non-null modifier agrees to be freed.
  u32 CanBeReallyDestroyed() const;

  // ---- Apply ticks: the object counts as applied in the current pass when
  // its mark bit equals the engine's parity (and it is not forced).

  u32 b_SameTickApply() const;
  void SetTickApply();
  void ResetTickApply();
  u32 b_SameTickApplyAlways() const;
  void SetTickApplyAlways();
  void ResetTickApplyAlways();
  // Engine callback (list 0, type 3) of the rank script function: parameter 1
  // holds the object's 32-bit address, parameter 2 the new rank. Moves the
  // object from the apply list of its old rank to the new one.
  static void ChangeApplyRank(ViD_tt_EngCallback_* callback, void* data);

  // ---- Apply and render control.

  // Effective apply (control 0x400): the own current bit 0x8 and every link
  // up the group and skeleton chains; on a change, ChangeControlApply.
  void UpdateInheritApplyFlag();
  // Effective render (control 0x40) likewise from 0x20; ChangeControlRender.
  void UpdateInheritRenderFlag();
  // The effective apply state changed: watch variables of kind 2 cleared when
  // off, then the modifiers told.
  void ChangeControlApply(u32 on, u32 fromSectors);
  void ChangeControlRender(u32 on);
  // inside = 0: the object left the active sectors (status 0x10000 set);
  // non-zero: it is back. On a flip the modifiers are told (fromSectors 1).
  void UpdateSectoApply(u32 inside);
  // Clear the modifiers' render-current (and apply-current) bits, sparing
  // modifiers with bit 0x200 when asked, telling those that change while the
  // object is effectively on; the same-type form acts only on types `other`
  // also carries; Restore sets the current bits from the initial ones.
  void ResetRenderModifiers(u32 spare);
  void ResetApplyRenderModifiers(u32 spare);
  void ResetApplyRenderSameTypeModifiers(OBJ* other, u32 spare);
  void RestoreApplyRenderModifiers(u32 spare);

  // ---- Dynamic keys, filter, boxes, dirty position.

  u32 IsDynID() const { return (mu32_Key >> 24) == OBJ_kDynamicKeyTop ? 1 : 0; }
  void ResetDynID() {
    if (IsDynID()) mu32_Key = 0;
  }
  // Before a duplicate is destroyed for good: its dynamic key is cleared
  // and the loader forgets the object under it (so that the key does not
  // keep naming freed memory).
  void ForgetDynID();
  // Drops null entries and objects the engine's filters refuse (the last
  // entry takes the place); returns the new count. Order is not kept.
  static u32 u32_FilterArray(OBJ** objects, u32 count);
  // Merged oriented box of the modifiers' boxes (centre at the middle), or
  // the 0.4-wide box around the origin (centre untouched) when none answers.
  void GetOOBox(MTH_tt_Box* box);
  // Merged axis-aligned box (only render-enabled modifiers when asked), or
  // the 0.2-wide box around the object's position; the centre is not set.
  void GetAABox(MTH_tt_Box* box, u32 renderedOnly);
  void ComputeBoxObject(MTH_tt_Box* box, u32 reset, u32 renderedOnly);
  // Queues the object in the engine's dirty-position list.
  void DirtyPos();

  // ---- Per-frame entry points the engine calls.

  // The engine's modifier apply over the list.
  void Apply();
  // Validates a stale matrix, the engine's apply-always over the list, then
  // clears status 0x2000.
  void ApplyAlways();
  // The engine's render-view-point pass over the list.
  void RenderVP();

  // ---- Object apply, sectors, render state and volumes (obj_apply.cpp).
  // The update gate: the render-state, display-matrix, sector and volume
  // updates run only for objects in the engine lists (status 0x400000) or
  // while the visibility manager's current scene is not scene 0. A bone
  // (skeleton link with an owner) gets sector updates only in such a scene.

  // Without `after`, every modifier's SetGizmo; with it, only the modifiers
  // that follow it in the list.
  void SetGizmo(K3D_GizmosArray* gizmos, MDF* after);
  // With control bits 0x2 and 0x20: UpdateDisplayMatrix of every modifier
  // whose render-current bit is set.
  void UpdateDisplayMatrix();
  // Status 0x1000, 0x800 (the two render states) and 0x800000 (would be
  // rendered but suppressed) from the group, the control word, the hide
  // bits, the skeleton owner and the world's hide switch; with notify, every
  // modifier is told.
  void UpdateRenderState(u32 notify);
  // The object's sectors from the current scene (point, volume centre or
  // volume, by the control bits; none for an infinite volume), the sector
  // exceptions applied (-n removes n, +n adds n while fewer than 8), sector
  // 0 when none; the modifiers hear of a change only.
  void UpdateSecto();
  // With a list: stored as the object's and passed on; null: the object's
  // own list is passed to the modifiers.
  void PropagateSecto(u16* sectors, u8 count);
  // The object's volume from its modifiers' answers: one modifier's volume
  // (shared), one merged oriented box owned by the object, or an infinite
  // volume. A static object only passes the change on.
  void UpdateBVChange(BV_BoundingVolume* changed);

  // ---- Loading (obj_load.cpp).

  // Load callback of object keys: reads the object entry, creates the object
  // in the world the reference's parameter names and queues the loading of
  // its modifiers into its list. Null for missing or refused data.
  static void* p_Callback_LoadObject(LOA_tt_Ref* ref);
  // Reads the hierarchy block; the advanced cursor.
  char* pu32_HieLoad(char* cursor);
  // Once per object: resolves the initial father, drops the null slots of
  // the modifier list, runs each modifier's AfterLoading and leaves the
  // object outside the ray-cast tree without a ray-cast box.
  void AfterLoading();

  // ---- Life cycle (obj_lifecycle.cpp).

  // An empty object under the key: modifier list (grow step 1) and identity
  // matrix storage; 0 when the list cannot be created. The name is not kept.
  u32 b_Create(u32 key, const char* name);
  // Back to the loaded state (reinit list pass).
  void Reinit();
  // Queues the object once in the engine's reinit list (status 0x10).
  void AskForReinit();
  // Appends {object, flags} to a list of OBJ_tt_ListEntry (nothing for a
  // null list); flags bit 0x1 also marks the object queued.
  void AddAllObjList(TOOarray* list, u32 flags);
  // The engine's deferred passes: reference changes after duplication, then
  // the reinit of every queued object and their AfterReinitPass.
  static void ReinitPass();
  static void ChangeRefPass();
  // A copy of the object (see obj_lifecycle.cpp); matrix may be null.
  OBJ* po_Duplicate(u32 duplicate, const MTH_tt_TrMatrix* matrix, u32 insert, u32 dynamicKey);
  void MergeModifiers(OBJ* from, u32 skipUnmerged);
  void DelMergeModifiers();
  // Once per object: modifiers told (callback 0xDFFFF, Destroy(0, 1)),
  // watch variables cleared, status 0x2, countdown 8 when it was 0.
  void SetDying();
  // request != 0: the object dies and is freed by the engine's dying list
  // (or waits in the asynchronous list with control 0x80000); request 0:
  // freed now. An object the loader still shares survives.
  void Destroy(u32 request, u32 force);
  // Out of the running game, not destroyed.
  void Detach();
  // Forgets the matrix storage, hierarchy, children, world, group, volume,
  // ray-cast box and skeleton owner without freeing them.
  void ResetContent();

  // ---- Hierarchy (obj_hierarchy.cpp).

  // Creates the hierarchy record with a father (and an initial father when
  // withInitial is set, which also gives the object an initial matrix set
  // from its global one); the local matrix follows from the global one.
  void HieCreate(OBJ* initialFather, OBJ* father, u32 withInitial);
  // keepWorld: an initial matrix relative to the initial father becomes
  // world-space; unlink: leave the father's children.
  void HieDestroy(u32 keepWorld, u32 unlink);
  // Changes the father keeping the world placement. Needs the record.
  void HieSetFather(OBJ* father);
  // Changes the initial father; the initial matrix is converted so that it
  // stays the same placement. Needs the record.
  void HieSetFatherInit(OBJ* initialFather);
  // Back to the initial father; the detached bit is cleared unless locked.
  void HieReinit();
  void HieDuplicate(const OBJ_tt_Hierarchy* record);
  // Resolves the initial father's key; the father becomes the initial father.
  void HieAfterLoading();
  void HieChangeReference(OBJ* oldObject, OBJ* newObject);
  void HieLockSet(u32 on);
  // on: reattach (the local matrix is recomputed so the object does not
  // jump); off: detach, the global matrix brought up to date first.
  void HieActivationSet(u32 on);
  // 1 when the object is the father or linked to it, or (when it differs)
  // the initial father or linked to it.
  u32 b_HieIsLinkedTo(const OBJ* object) const;
  // Walks the current fathers: 1 when it meets the object; at the end of the
  // chain 1 only for a null object.
  u32 b_HieHasAncestor(const OBJ* object) const;
  // The father the global matrix derives from: a non-null father other than
  // the object, attached (or links forced); else null.
  OBJ* po_HieGetEffectiveFather() const;

  void ChildAdd(OBJ* child);
  // The child's father becomes null; order of the others kept.
  void ChildDel(OBJ* child);
  // The object is being destroyed: request != 0 clears each child's father;
  // request 0 drops the hierarchy of a child whose father is its initial
  // father (keeping its world placement) and clears the father of others.
  void ChildDestroy(u32 request);
  u32 u32_GetChildIdx(const OBJ* child) const;
  u32 u32_GetChildCount() const { return mpst_Children != nullptr ? mpst_Children->u32_Count : 0; }
  OBJ* po_GetChildAt(u32 index) const { return mpst_Children->ppo_Children[index]; }
  u32 u32_GetNumberOfDescendants(i32 depth) const;
  u32 u32_GetRankOfDescendant(i32 depth, const OBJ* object) const;
  OBJ* po_GetDescendantByRank(i32 depth, u32 rank) const;

  // ---- Validation (obj_hierarchy.cpp).

  // Nothing unless stale. With an effective father: the father chain first,
  // the stale bit cleared, the global matrix recomputed unless clearOnly is
  // set and force is not. Readers pass (1, 1).
  void HieValidate(u32 force, u32 clearOnly);
  // skipSelf 0: stop if already stale, else queue the display change and
  // mark stale; then recurse into attached children.
  void HieUnvalidateChildren(u32 skipSelf, u32 scaleChanged);
  void HieComputeGlobalWithLocal();
  void HieComputeLocalWithGlobal();
  void HieComputeLocalTranslationWithGlobal();
  void ComputeGlobalMatrix();
  // out = own initial matrix times the initial matrices up the chain of
  // initial fathers.
  void HieComputeGlobalInitMatrix(MTH_tt_TrMatrix* out) const;

  // ---- Matrices (obj_matrices.cpp).

  void SetMatrix(const MTH_tt_TrMatrix* matrix, u32 computeLocal, u32 propagate);
  void SetMatrixTranslation(const MTH_tt_Vector3* vector, u32 computeLocal, u32 propagate);
  void SetMatrixRotation(const MTH_tt_Matrix44* rotation, u32 computeLocal, u32 propagate);
  void SetMatrixScale(const MTH_tt_Matrix44* scale, u32 computeLocal, u32 propagate);
  void SetMatrixIdentity(u32 computeLocal, u32 propagate);
  void SetMatrixTranslationNull(u32 computeLocal, u32 propagate);
  // Moves the object without moving its children (their local matrices are
  // recomputed from their unchanged global ones).
  void SetMatrixSpecial(const MTH_tt_TrMatrix* matrix);

  // Need a hierarchy record (nothing without one).
  void SetLocalMatrix(const MTH_tt_TrMatrix* matrix);
  void SetLocalMatrixTranslation(const MTH_tt_Vector3* vector);
  void SetLocalMatrixRotation(const MTH_tt_Matrix44* rotation);
  void SetLocalMatrixScale(const MTH_tt_Matrix44* scale);
  void SetLocalMatrixScaleIdentity();

  void SetMatrixInit(const MTH_tt_TrMatrix* matrix);
  void SetMatrixInitTranslation(const MTH_tt_Vector3* vector);
  void SetLocalMatrixInit(const MTH_tt_TrMatrix* matrix);
  void SetMatrixOld(const MTH_tt_TrMatrix* matrix);
  void RestoreMatrixFromInit();
  void ReinitTranslation();
  void ReinitRotation();
  void ReinitScale();

  // Fills every kept block with the matrix (identity when null).
  void AllocMatrix(const MTH_tt_TrMatrix* matrix);
  void AllocMatrixInit(u32 on);
  void AllocMatrixOld(u32 on);

  MTH_tt_TrMatrix* pt_GetMatrix(u32 ignored, u32 validate);
  MTH_tt_Vector3* pt_GetTranslation(u32 validate);
  MTH_tt_Matrix44* pt_GetRotation(u32 validate);
  MTH_tt_Matrix44* pt_GetScale(MTH_tt_Matrix44* out, u32 validate);
  // The initial and previous-frame blocks, or the global matrix when the
  // object keeps none.
  MTH_tt_TrMatrix* pt_GetMatrixInit() const;
  MTH_tt_Vector3* pt_GetTranslationInit() const { return &pt_GetMatrixInit()->t_Translation; }
  MTH_tt_TrMatrix* pt_GetMatrixOld() const;
  MTH_tt_Vector3* pt_GetTranslationOld() const { return &pt_GetMatrixOld()->t_Translation; }
  MTH_tt_TrMatrix* pt_GetGlobalMatrixInit(MTH_tt_TrMatrix* scratch) const;

  // Queues the display change (status 0x400, or 0x200 when already queued
  // and the scale changed) and the ray-cast box update.
  void MarkDisplayMatrixChange(u32 scaleChanged);
  void MarkDisplayMatrixChangeNoScale();

  // ---- Ray casts, collision queries and the ray-cast tree
  // (obj_raycast.cpp).

  // The object's ray cast (unit direction, record prepared by
  // ViD::InitRayCast). A cached modifier of another object empties the
  // record's cache; a cached modifier of this object is asked first, without
  // the modifier filter (a hit makes it the hit modifier and, with query flag
  // bit 0, ends the cast). Then the cache is emptied and every modifier the
  // engine's modifier filter accepts is asked in list order (with query flag
  // bit 0, until one hits). Last, the hit modifier is cached
  // (CacheRayCastHit). 1 when a modifier of this object reported a hit in
  // this call.
  u32 b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* record);
  // Unless the record's hit modifier is excluded (its owner object was
  // created at run time, status 0x10000000, or the modifier is a merged copy,
  // control 0x10, or was created at run time, 0x100), it becomes the cached
  // modifier (null too) with the record's element and triangle.
  static void CacheRayCastHit(ViD_tt_RayCast* record);
  // The collision queries: each modifier the engine's modifier filter
  // accepts, in list order, gets the object's global matrix (brought up to
  // date first when stale); 1 at the first that reports a collision.
  u32 b_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c);
  u32 b_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius);
  u32 b_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max);
  // The ray-cast box record: from the boxes the modifiers answer (MDF
  // bComputeBV), world min and max their union, local centre the middle of
  // the union of their local boxes, radius half that box's diagonal, query
  // stamp 0. No record when no modifier answers or the arena refuses.
  void ComputeRayCastBV();
  // Moves the record with the object: the local centre placed by the global
  // matrix (brought up to date first), min and max that point minus and plus
  // the radius on each axis. Nothing without a record.
  void UpdateRaycastAABB();
  // Computes the record when the object has none; with one, inserts the
  // object into the engine's ray-cast tree by its min and max.
  void AddToRayCastKdTree();
  // Frees the record (from the engine arena) and clears the pointer.
  void FreeRayCastBox();

  // Registers the object and script-list natives (script/scr_natives_object.cpp).
  static void RegisterScript();

  // ---- Fields.

  MTH_tt_TrMatrix* mpst_GlobalMatrix;  // matrix storage; block 0 is the global matrix
  u8 mu8_Spare;                        // loaded and duplicated, not interpreted (the kind byte)
  OBJ_tt_Hierarchy* mpst_Hierarchy;
  OBJ_tt_Children* mpst_Children;
  u32 mu32_MatrixState;  // OBJ_kMatrix... bits
  u32 mu32_Control;
  u32 mu32_Status;
  u32 mu32_SectoCache;
  u32 mu32_CustomBitsInit;
  u32 mu32_CustomBits;
  u8 mu8_ApplyPrio;        // apply rank, 0 to 63
  u8 mu8_ApplyAlwaysPrio;  // apply-always rank, 0 to 63
  u8 mu8_AnimTuningBlend;
  TOOarray mst_Modifiers;  // MDF pointers in apply order; slots may be null
  // The type cache is a lookup's memory, filled by const lookups.
  mutable OBJ_tt_TypeCacheEntry mast_TypeCache[OBJ_kTypeCacheSize];
  mutable u32 mu32_TypeCacheCount;
  u32 mu32_ModelKey;
  u32 mu32_Key;
  u16 mau16_Sectors[OBJ_kMaxSectors];  // 0 = none
  u8 mu8_SectorCount;
  u8 mu8_Visual;  // the visual byte (render category)
  u16 mu16_DestroyCountdown;
  u8 mu8_SectorMask;
  u8 mu8_SectorExceptionCount;
  u16 mu16_ScriptListsInit;  // bit i: script list i
  u16 mu16_ScriptLists;
  WOR* mpo_World;
  OBJ_tt_SkeletonLink* mpst_SkeletonLink;
  GRP* mpo_Group;  // the group modifier whose members include this object, or null
  BV_BoundingVolume* mpo_BV;
  u8 mb_BVMerged;  // mpo_BV is a merged oriented box the object built (and owns)
  OBJ_tt_RayCastBox* mpst_RayCastBox;
  i16* mpi16_SectorExceptions;
  u32 mu32_RefHandle;  // handle in the engine's reference registry; 0 when none
};

