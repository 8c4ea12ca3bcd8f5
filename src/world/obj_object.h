// OBJ: a game object. Here only what the engine core needs of it today: its
// control and status words, apply ranks, hierarchy father and link group,
// sector cache, custom bits, destruction delay, modifier list and reference
// handle, and the per-frame operations the engine calls. The objects-and-
// worlds subsystem gives the class its loading, matrices, hierarchy upkeep,
// bounding volumes and the rest.
//
// Objects are items of a class pool (200 per block) that the engine creates.
#pragma once

#include "base/containers/mem_pool_allocator.h"
#include "base/containers/too_array.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "world/obj_bits.h"

class MDF;
class OBJ;
class GRP;
struct ViD_tt_RayCast;

inline constexpr u32 OBJ_kMaxSectors = 8;

// The hierarchy record: the object's father, or none.
struct OBJ_tt_Hierarchy {
  OBJ* po_Father;
};

// The ray-cast box record (created by the object, freed by the ray-cast
// manager).
struct OBJ_tt_RayCastBox {
  MTH_tt_Vector3 st_Min;
  f32 f32_Radius;
  MTH_tt_Vector3 st_Max;
  MTH_tt_Vector3 st_LocalCenter;
  u32 u32_QueryStamp;
};

// The engine's modifier apply and apply-always: the engine installs its own
// when it is constructed (fixed-step modifiers go to its extra passes). Until
// then, and for code that runs without an engine, a modifier is applied at
// once.
using OBJ_tdpfn_ModifierApply = void (*)(OBJ* object, MDF* modifier);
extern OBJ_tdpfn_ModifierApply OBJ_gpfn_ModifierApply;
extern OBJ_tdpfn_ModifierApply OBJ_gpfn_ModifierApplyAlways;

// What an object asks of the engine about itself, installed by the engine
// when it is constructed (null: no engine, nothing to do): queue it in the
// reinit-pass list; release its reference handle; take it out of the
// engine's object lists as it is freed.
using OBJ_tdpfn_EngineCall = void (*)(OBJ* object);
extern OBJ_tdpfn_EngineCall OBJ_gpfn_QueueReinit;
extern OBJ_tdpfn_EngineCall OBJ_gpfn_ReleaseHandle;
extern OBJ_tdpfn_EngineCall OBJ_gpfn_LeaveEngine;

class OBJ : public MEM_PoolAllocator_S<OBJ> {
 public:
  // An empty object: no modifiers, no father, no group; control word 0xC7C,
  // both ranks 32.
  OBJ();
  // Releases the modifier list's storage (the modifiers are the type code's).
  ~OBJ();
  OBJ(const OBJ&) = delete;
  OBJ& operator=(const OBJ&) = delete;

  // Applies the modifiers in list order through the engine's modifier apply.
  void Apply();
  // Runs the apply-always operation of the modifiers in list order.
  void ApplyAlways();
  // MDF::CallCallback on each non-null modifier in list order.
  void CallCallback(u32 id, void* parameter);
  // Index of the first modifier of `type` after `start` (-1: from the start
  // of the list), or -1.
  u32 u32_ModifierFindByType(u16 type, u32 start) const;
  // in = 0: the object left the active sectors (status 0x10000 set);
  // in = 1: it is back (cleared).
  void UpdateSectoApply(u32 in);
  // Display, bounding-volume and sector upkeep after a move; with no
  // graphic instance, volume or sector data yet there is nothing to update.
  void UpdateDisplayMatrix() {}
  void UpdateBVChange(void*) {}
  void UpdateSecto() {}
  // Recomputes the render state of the object's modifiers (the engine passes
  // 2); with no graphic instance yet there is nothing to recompute.
  void UpdateRenderState(u32 mode) { (void)mode; }
  // The render-viewpoint pass: each non-null modifier adds its viewpoints to
  // the engine's viewpoint list (MDF::RenderVP).
  void RenderVP();

  // When the global matrix is stale (status 0x8000000): brings the father up
  // to date first, then the object (the local matrix it is derived from
  // belongs to the hierarchy code; here the stale bit is cleared).
  void HieValidate(u32 force, u32 clearOnly);
  // The previous-frame matrix: the block after the global matrix (after the
  // initial block too when the object keeps one) when the object keeps a
  // previous matrix (control 0x100), else the global matrix itself.
  MTH_tt_TrMatrix* pt_GetMatrixOld() const;
  // 1 when every non-null modifier agrees to be freed.
  u32 CanBeReallyDestroyed() const;
  // Destroys the object: its reference handle is released; an object the
  // loader still shares stays alive; otherwise it leaves the engine's lists
  // and the script lists and is freed. The modifiers and the hierarchy
  // record belong to their own code.
  void Destroy(u32 first, u32 second);
  // Queues the object once in the engine's reinit-pass list and marks it
  // (status 0x10); nothing when already queued.
  void AskForReinit();
  // Back to the loaded state: the global matrix from the initial one when
  // the object keeps one, and every modifier's Reinit.
  void Reinit();
  // The init-call operation of each non-null modifier.
  void AddInitCallCallbacks();

  // Appends a modifier to the list (null entries are allowed); 0 when the
  // list cannot grow.
  u32 b_AddModifier(MDF* modifier);
  u32 u32_GetModifierCount() const { return mst_Modifiers.u32_GetCount(); }
  MDF* po_GetModifier(u32 index) const { return static_cast<MDF*>(mst_Modifiers.p_GetPointerAt(index)); }
  // The object's father, or null.
  OBJ* po_GetFather() const { return mpst_Hierarchy != nullptr ? mpst_Hierarchy->po_Father : nullptr; }
  // The leader of the object's link group, or null (no group or no leader).
  OBJ* po_GetLinkLeader() const;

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

  // Registers the object script functions (none yet).
  static void RegisterScript();

  MTH_tt_TrMatrix* mpst_GlobalMatrix;
  OBJ_tt_Hierarchy* mpst_Hierarchy;
  u32 mu32_Control;
  u32 mu32_Status;
  u32 mu32_SectoCache;
  u32 mu32_CustomBits;
  u32 mu32_ExtraFlags;
  u8 mu8_ApplyPrio;        // apply rank, 0 to 63
  u8 mu8_ApplyAlwaysPrio;  // apply-always rank, 0 to 63
  u16 mu16_DestroyCountdown;
  u16 mau16_Sectors[OBJ_kMaxSectors];  // 0 = none
  u8 mu8_SectorCount;
  TOOarray mst_Modifiers;  // MDF pointers in apply order; slots may be null
  GRP* mpo_Group;          // the link group the object belongs to, or null
  void* mpo_RenderGroup;
  OBJ_tt_RayCastBox* mpst_RayCastBox;
  u32 mu32_RefHandle;  // handle in the engine's reference registry; 0 when none
};

// The engine's 16 script object lists (TOOarray of object pointers each),
// created and filled by the object script functions; the engine frees them
// at its destruction.
inline constexpr u32 OBJ_kScriptListCount = 16;
extern TOOarray OBJ_gast_ScriptLists[OBJ_kScriptListCount];
