// MDF: the base of every modifier (a typed behaviour attached to an object
// or a world). Here only what the engine core needs of it today: the common
// fields, the per-frame virtual operations the engine drives, the modifier's
// own callback list, and the base registration of script functions. The
// objects-and-worlds subsystem gives the class its other operations.
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"
#include "world/vid_eng_callback.h"

class OBJ;
class WOR;
class K3D_visual;

// Control word bits used by the engine core.
inline constexpr u32 MDF_kControlApplyInit = 0x1;
inline constexpr u32 MDF_kControlApply = 0x2;      // applied; owner of active engine callbacks
inline constexpr u32 MDF_kControlRenderInit = 0x4;
inline constexpr u32 MDF_kControlRender = 0x8;
inline constexpr u32 MDF_kControlMerged = 0x10;
inline constexpr u32 MDF_kControlWorldOwned = 0x40;  // the owner is a world
inline constexpr u32 MDF_kControlNoHitCache = 0x100;
inline constexpr u32 MDF_kControlExtraPass = 0x800;  // applied in the fixed-step extra passes

class MDF : public MEM_Allocator_S {
 public:
  // Control word 15 (apply and render enabled, initial and current), every
  // other field 0.
  MDF();
  // Copies every field as it is, the callback list head included (the copy
  // shares the records: only one of the two may free them).
  MDF(const MDF& other) = default;
  MDF& operator=(const MDF& other) = default;
  // Releases nothing: clean-up belongs to the type's Destroy.
  virtual ~MDF() = default;

  // 0 in the base class; a type answers its own test for the modifier
  // query filter.
  virtual u32 u32_TestSpecific1(u32 a, u32 b, u32 c);
  // The per-frame work and that of the apply-always pass; nothing here.
  virtual void Apply() {}
  virtual void ApplyAlways() {}
  // Called when the owner moved; nothing here.
  virtual void DirtyPos() {}
  // 1: the dying owner may be freed. A type answers 0 to hold the final
  // freeing back.
  virtual u32 CanBeReallyDestroyed() { return 1; }
  // Back to the state the modifier was loaded in; nothing here.
  virtual void Reinit() {}
  // Passes run over worlds and objects after a reinitialisation and after
  // loading; nothing here.
  virtual void AfterReinitPass() {}
  virtual void ComputingPass() {}
  // The script type registers its one-shot initial-call callbacks here;
  // nothing in other types.
  virtual void AddInitCallCallbacks() {}
  // The render-viewpoint pass: a type that owns viewpoints adds them to the
  // engine's viewpoint list; nothing here.
  virtual void RenderVP() {}
  // The visual the modifier draws, or null (none here).
  virtual K3D_visual* po_GetVisual() { return nullptr; }

  u16 u16_GetType() const { return mu16_Type; }
  void SetType(u16 type) { mu16_Type = type; }
  u16 u16_GetID() const { return mu16_ID; }
  void SetID(u16 id) { mu16_ID = id; }
  // The owner object, or null when there is none or the owner is a world.
  OBJ* po_GetOwnerObject() const;

  // Pushes a new record at the head of the modifier's list; returns its
  // handle (the record's 32-bit address), 0 when it cannot be allocated.
  u32 u32_AddCallback(ViD_tdpfn_EngCallback function, u32 key, u32 p1, u32 p2, u32 p3, u32 p4, u32 flags);
  // Calls, head first, every record listening to `key`. Records marked for
  // deletion are freed on the way; records of keys 0x1BFFFF and 0x1CFFFF are
  // marked after their call (one-shot).
  void CallCallback(u32 key, void* data);
  // Frees the parameters the flags mark as owned, then the record (unless
  // it is not owned). Does not unlink.
  static void DestroyOneCallBack(ViD_tt_EngCallback_* record);
  // Frees every record of the list.
  void DelAllCallback();

  // Registers the script functions common to all modifiers (none yet).
  static void RegisterScriptBase();

  u32 mu32_Control;
  u16 mu16_Version;
  u16 mu16_Type;
  u16 mu16_ID;
  u16 mu16_HeaderExtra;
  u16 mu16_ApplyDistMin;
  u16 mu16_ApplyDistMax;
  u32 mu32_RefHandle;  // handle in the engine's reference registry; 0 when none
  void* mpo_Owner;     // an OBJ, or a WOR when the control word has 0x40
  ViD_tt_EngCallback_* mpt_CallbackList;
};

// Calls `call` on each modifier of an owner (an object or a world) in order,
// skipping empty slots. The count is read again at every step, so modifiers
// added meanwhile are reached too.
template <class Owner, class Call>
void MDF_ForEach(const Owner& owner, Call call) {
  for (u32 i = 0; i < owner.u32_GetModifierCount(); ++i)
    if (MDF* modifier = owner.po_GetModifier(i)) call(modifier);
}
