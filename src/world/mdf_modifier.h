// MDF: the base of every modifier, a typed behaviour attached to an object
// or to a world (a visual, a skeleton, a script, a data store, ...).
//
// MDF holds what every modifier shares (control word, data version, engine
// type, ID, activation distances, reference handle, owner, callback list),
// fixes the order and the default behaviour of the virtual operations through
// which the engine drives every modifier, keeps the modifier's own list of
// engine callbacks, and reads the common header every stored modifier record
// begins with. Each engine type (vid_engine_types.h) derives one class and
// overrides what it needs; the defaults almost always do nothing or answer 0.
//
// The virtual operations are declared in their fixed slot order (0 to 57);
// other subsystems cite them by those numbers. No code indexes the table of a
// modifier: derived classes override by name.
//
// Instances come from the engine arena (MEM_Allocator_S). In memory only: the
// owner and callback list are native pointers, so the base is larger than the
// 32 bytes of its 32-bit layout.
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"
#include "engine/core/vid_eng_callback.h"

class OBJ;
class WOR;
class BV_BoundingVolume;
class K3D_GizmosArray;
class K3D_VisualInstance;
class K3D_visual;
class K3D_geometric;
class K3D_material;
struct MTH_tt_Vector3;
struct MTH_tt_TrMatrix;
struct MTH_tt_Box;
struct ViD_tt_RayCast;

// ---- Control word (MDF::mu32_Control). Bits from 0x10000 up belong to each
// engine type.

inline constexpr u32 MDF_kControlApplyInit = 0x1;    // apply enabled, as stored
inline constexpr u32 MDF_kControlApply = 0x2;        // apply enabled, current: only such modifiers are applied
inline constexpr u32 MDF_kControlRenderInit = 0x4;   // render enabled, as stored
inline constexpr u32 MDF_kControlRender = 0x8;       // render enabled, current
inline constexpr u32 MDF_kControlMerged = 0x10;      // added by an object's merge, removed by its unmerge
inline constexpr u32 MDF_kControlTypeOwn = 0x20;     // free for the engine type; cleared on load
inline constexpr u32 MDF_kControlWorldOwned = 0x40;  // the owner is a world
inline constexpr u32 MDF_kControlNotMergeable = 0x80;
// Created at run time: the object's reinit destroys it, and ray-cast hits on
// it are not cached.
inline constexpr u32 MDF_kControlRunTime = 0x100;
inline constexpr u32 MDF_kControlSpared = 0x200;     // spared by the object's apply and render resets
inline constexpr u32 MDF_kControlBeyondFar = 0x400;  // found beyond its far activation distance
inline constexpr u32 MDF_kControlExtraPass = 0x800;  // applied in the fixed-step extra passes

inline constexpr u32 MDF_kControlDefault = 0xF;
// What the common header does to a stored control word.
inline constexpr u32 MDF_kControlLoadedClear = MDF_kControlTypeOwn;
inline constexpr u32 MDF_kControlLoadedSet = MDF_kControlApply | MDF_kControlRender;

// ---- Able flags (u32_GetAbleFlags): the engine passes a type needs. An
// object keeps its control word and the engine lists in line with the OR of
// its modifiers' able flags.

inline constexpr u32 MDF_kAbleApply = 0x10;        // applied every frame
inline constexpr u32 MDF_kAbleRender = 0x20;       // mirrored into the object's control bit 0x2
inline constexpr u32 MDF_kAbleDirtyPos = 0x40;     // wants dirty-position calls
inline constexpr u32 MDF_kAbleApplyAlways = 0x80;  // applied always
inline constexpr u32 MDF_kAbleRenderVP = 0x400;    // takes part in the render-view-point pass

// ---- Callback keys the engine sends to modifiers.

inline constexpr u32 MDF_kCallbackBeforeApply = 0x1FFFF;
inline constexpr u32 MDF_kCallbackAfterApply = 0x2FFFF;
inline constexpr u32 MDF_kCallbackDying = 0xDFFFF;     // data: a stock whose first object is the owner
inline constexpr u32 MDF_kCallbackDetached = 0xFFFFF;  // data: the same kind of stock
inline constexpr u32 MDF_kCallbackApplyOn = 0x14FFFF;  // script modifiers, to themselves
inline constexpr u32 MDF_kCallbackApplyOff = 0x15FFFF;
inline constexpr u32 MDF_kCallbackRenderOn = 0x16FFFF;
inline constexpr u32 MDF_kCallbackRenderOff = 0x17FFFF;
inline constexpr u32 MDF_kCallbackInitCallA = 0x1BFFFF;  // one-shot: marked for deletion once called
inline constexpr u32 MDF_kCallbackInitCallB = 0x1CFFFF;
inline constexpr u32 MDF_kCallbackMovie = 0x1DFFFF;

// ---- The common record header.

inline constexpr u16 MDF_kHeaderLongForm = 0xFFFF;  // type word of the long form
inline constexpr u32 MDF_kHeaderShortBytes = 8;
inline constexpr u32 MDF_kHeaderLongBytes = 14;
inline constexpr u32 MDF_kHeaderLongExtraBytes = 20;

class MDF : public MEM_Allocator_S {
 public:
  // Control word 15 (apply and render enabled, initial and current), every
  // other field 0 or null.
  MDF();
  // Copies every field as it is, the callback list head included: the copy
  // shares the records, so only one of the two may ever free them. Engine
  // code duplicates modifiers with po_Duplicate instead.
  MDF(const MDF& other) = default;
  MDF& operator=(const MDF& other) = default;

  // ---- Virtual operations, in slot order.

  // 0. Releases nothing but the object's own memory (clean-up belongs to
  // Destroy).
  virtual ~MDF() = default;
  // 1. 1: a dying owner may be freed. A type answers 0 to hold the final
  // freeing back.
  virtual u32 CanBeReallyDestroyed();
  // 2. 0 for a world-owned modifier (or one without owner); else non-zero
  // while the owner object's dying bit is set.
  virtual u32 IsDying();
  // 3. Releases the reference-table slot, clears the engine's watched
  // variables that name this modifier and frees every callback. free != 0
  // asks the type to delete the modifier; dying != 0: the owner starts to
  // die and only the dying-time part is to be done. Types call this from
  // their own Destroy.
  virtual void Destroy(u32 free, u32 dying);
  // 4. Back to the loaded state: current apply and render bits from the
  // initial ones, 0x400 cleared, activation distances 0, callbacks freed;
  // then the change handlers when the owner is active and a bit changed.
  virtual void Reinit();
  // 5, 6. The group number in the collision broad phase; 0, nothing.
  virtual u32 u32_GetSnP();
  virtual void u32_SetSnP(u32 group);
  // 7. Which engine passes the type needs (table in vid_engine_types.h); 0.
  virtual u32 u32_GetAbleFlags();
  // 8 to 11. Type-specific tests (the query filters use the first); 0.
  virtual u32 u32_TestSpecific1(u32 a, u32 b, u32 c);
  virtual u32 u32_TestSpecific2(u32 a, u32 b, u32 c);
  virtual u32 u32_TestSpecific3(u32 a, u32 b, u32 c);
  virtual u32 u32_TestSpecific4(u32 a, u32 b, u32 c);
  // 12. The owner's matrix storage moved; nothing.
  virtual void AfterMatrixReAlloc();
  // 13. Each type's prototype registers its script functions here; nothing.
  virtual void RegisterScript();
  // 14, 15. The per-frame work of the apply and apply-always passes; nothing.
  virtual void Apply();
  virtual void ApplyAlways();
  // 16. Nothing.
  virtual void SetGizmo(K3D_GizmosArray* gizmos);
  // 17. UpdateDisplayMatrix.
  virtual void UpdateRenderState(u8 mode);
  // 18. Null.
  virtual BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume* volume);
  // 19. Nothing.
  virtual void PropagateSecto(u16* sectors, u8 count);
  // 20 to 22. Nothing.
  virtual void UpdateDisplayMatrix();
  virtual void RenderVP();
  virtual void ComputeVertexFormat();
  // 23. Null.
  virtual K3D_VisualInstance* po_GetVisualInstance();
  // 24. Sets this modifier's owner and returns null. A type returns `reuse`
  // (owned by owner) when given one, else a new modifier of its type.
  virtual MDF* po_GetNewInstance(OBJ* owner, MDF* reuse);
  // 25. The owner moved and the type asked for it (able flag 0x40); nothing.
  virtual void DirtyPos();
  // 26. Null: the type cannot be duplicated. See Duplicate below.
  virtual MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse);
  // 27 to 31. Ray casts, collisions and bounding volumes; 0.
  virtual u32 b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* query);
  virtual u32 b_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c,
                                         MTH_tt_TrMatrix* matrix);
  virtual u32 b_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius, MTH_tt_TrMatrix* matrix);
  virtual u32 b_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max, MTH_tt_TrMatrix* matrix);
  virtual u32 bComputeBV(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c, MTH_tt_Vector3* d);
  // 32, 33. Nothing.
  virtual void SAVValidate();
  virtual void SAVUnValidate(u32 a, u32 b, void* data);
  // 34 to 40. Typed access of scripts to numbered fields (the field packs
  // the script's two numbers as low and high 16 bits); nothing, 0, null.
  virtual void IFVSeti(i32 field, i32 value);
  virtual void IFVSetf(i32 field, f32 value);
  virtual void IFVSetv(i32 field, MTH_tt_Vector3* value);
  virtual i32 IFVGeti(i32 field);
  virtual f32 IFVGetf(i32 field);
  virtual void IFVSetmat(i32 field, K3D_material* material);
  virtual const MTH_tt_Vector3* IFVGetv(i32 field);
  // 41. The effective apply state changed; nothing.
  virtual void ChangeControlApply(u32 on, u32 fromSectors);
  // 42. UpdateRenderState(0).
  virtual void ChangeControlRender(u32 on);
  // 43, 44. Nothing (a type replaces its references to old by new).
  virtual void ChangeOBJControlApply(u32 on);
  virtual void ChangeReference(OBJ* oldObject, OBJ* newObject);
  // 45, 46. Null.
  virtual K3D_material* po_GetMaterial(u32 index);
  virtual K3D_visual* po_GetVisual();
  // 47. The script type registers its one-shot initial calls here; nothing.
  virtual void AddInitCallCallbacks();
  // 48, 49. 0.
  virtual u32 b_GetOOBox(MTH_tt_Box* box);
  virtual u32 b_GetAABox(MTH_tt_Box* box, u32 renderedOnly);
  // 50. 1 without reading anything. A type queues the load of its record for
  // the key and has the finished modifier stored into slot.
  virtual u32 Load(OBJ* owner, u32 key, void** slot);
  // 51 to 54. Passes after loading and after a reinitialisation; nothing.
  virtual void AfterLoading();
  virtual void AfterLoadingPass2();
  virtual void ComputingPass();
  virtual void AfterReinitPass();
  // 55. The visual's CleanGeometricData when the visual instance has a
  // visual; else nothing.
  virtual void CleanGeometricData();
  // 56, 57. Nothing.
  virtual void CleanIfOld();
  virtual void InitSnP();

  // ---- Other operations.

  u16 u16_GetType() const { return mu16_Type; }
  void SetType(u16 type) { mu16_Type = type; }
  u16 u16_GetID() const { return mu16_ID; }
  void SetID(u16 id) { mu16_ID = id; }
  // The owner object, or null when there is none or the owner is a world.
  OBJ* po_GetOwnerObject() const;

  // Reads the common record header at the cursor into this modifier and
  // returns the cursor past it (8, 14 or 20 bytes). A header cut short by
  // the end of the data, or naming an engine type the registry does not
  // hold, is refused: the error is reported, the modifier is left as it
  // was and the result is null. The key only names the record in reports.
  // The cursor is a byte cursor (the 14-byte form leaves it unaligned).
  char* pu32_BeginLoad(char* cursor, u32 key);
  // Called by loaders after the type's record; does nothing.
  void EndLoad(u32 key);

  // Pushes a new record at the head of the modifier's list; returns its
  // handle (the record's 32-bit address), 0 when it cannot be allocated.
  u32 u32_AddCallback(ViD_tdpfn_EngCallback function, u32 key, u32 p1, u32 p2, u32 p3, u32 p4, u32 flags);
  // Calls, head first, every record listening to `key`. Records marked for
  // deletion are freed on the way, whatever the key; records of keys
  // 0x1BFFFF and 0x1CFFFF are marked after their call (one-shot). A callback
  // may add records and mark records for deletion, but must not unlink or
  // free records of the list.
  void CallCallback(u32 key, void* data);
  // Unlinks and destroys the record of that handle; nothing when absent.
  void DelCallback(u32 handle);
  // Unlinks and destroys the first record (from the head) listening to key.
  void DelCallbackByType(u32 key);
  // Marks the record of that handle for deletion by the next CallCallback or
  // DelAllCallback: the form to use from inside a callback.
  void DelCallbackDelayed(u32 handle);
  // Frees the parameters the flags mark as owned, then the record (unless
  // it is a caller's record, flag 0x20). Does not unlink.
  static void DestroyOneCallBack(ViD_tt_EngCallback_* record);
  // Frees every record of the list, head first.
  void DelAllCallback();

  // Copies the base fields a duplicate keeps (control word, ID, activation
  // distances) into copy and makes object its owner. mode is the duplication
  // mode po_Duplicate received; it is not used here.
  void Duplicate(OBJ* object, MDF* copy, u32 mode);
  // For types whose data the loader shares: with a dying owner, 1 when the
  // resource's loader reference count is already 0, releasing nothing;
  // otherwise releases one loader reference and answers 1 when that was the
  // last (the caller then frees the resource).
  u32 b_CheckLastReference(void* resource, u32 key);
  // Brings the graphic instances up to date after a run-time creation:
  // render state (mode 2), display matrix, then the bounding volume (the
  // world modifier's own, or its owner object's).
  void FullUpdateGraphicInstances();
  // The mesh behind the visual instance: -1 the one the visual shows now,
  // other indices the visual's mesh of that index; null without a visual.
  K3D_geometric* po_GetGeometric(i32 index);

  // Registers the natives common to all modifiers
  // (script/scr_natives_modifier.cpp).
  static void RegisterScriptBase();

  u32 mu32_Control;
  u16 mu16_Version;       // data version of the stored record
  u16 mu16_Type;          // engine type
  u16 mu16_ID;            // 0 when the short header form was stored
  u16 mu16_HeaderExtra;   // the extra word of the long header form
  u16 mu16_ApplyDistMin;  // near activation distance; 0: no gating
  u16 mu16_ApplyDistMax;  // far activation distance
  u32 mu32_RefHandle;     // handle in the engine's reference registry; 0 when none
  void* mpo_Owner;        // an OBJ, or a WOR when the control word has 0x40
  ViD_tt_EngCallback_* mpt_CallbackList;
};

// Calls `call` on each modifier of an owner (an object or a world) in order,
// skipping empty slots. The count is read again at every step, so modifiers
// added meanwhile are reached too.
template <class Owner, class Call>
void MDF_ForEach(const Owner& owner, Call call) {
  for (u32 i = 0; i < owner.mst_Modifiers.u32_GetCount(); ++i)
    if (MDF* modifier = static_cast<MDF*>(owner.mst_Modifiers.p_GetPointerAt(i))) call(modifier);
}

// The stand-in of an engine type whose subsystem is not built yet: the type
// id its constructor writes and the able flags it answers, nothing else.
template <u16 Type, u32 AbleFlags>
class MDF_StandIn : public MDF {
 public:
  static constexpr u16 kEngineType = Type;
  MDF_StandIn() { SetType(Type); }
  u32 u32_GetAbleFlags() override { return AbleFlags; }
};
