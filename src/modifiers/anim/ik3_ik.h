// IK3: the three-point inverse kinematics modifier, and the two-bone solver
// it shares with the translation keys that carry inverse-kinematics flags.
//
// The solver bends a chain root - middle - end so that it reaches the end's
// current position while both bones keep the rest lengths of the objects'
// initial matrices: it moves only the middle joint and, on request, turns
// both bones towards their children.
#pragma once

#include "platform/sys/address32.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
struct LOA_tt_Ref;

// Solver options, in the modifier's control word.
inline constexpr u32 IK3_kKeepSide = 0x80000;   // the middle joint stays on its current side
inline constexpr u32 IK3_kOrient = 0x800000;    // both bones turned towards their children
inline constexpr u32 IK3_kControlDefault = 0x240000;

// Places the middle joint M of the chain R - M - E. 0 when the end is out of
// reach, when the root and the end coincide, or when an object is missing
// (nothing moves then); else 1.
u32 IK3_u32_Solve(OBJ* root, OBJ* middle, OBJ* end, u32 flags);

class IK3 : public MDF {
 public:
  static constexpr u16 kEngineType = 12;

  IK3();

  void Destroy(u32 free, u32 dying) override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  void Reinit() override;
  void Apply() override;
  void ApplyAlways() override { Apply(); }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void ChangeReference(OBJ* oldObject, OBJ* newObject) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  // Reads the ".ik3" record; null (with a report naming the key) when it is
  // cut short or its header is refused.
  static void* p_Callback_LoadIK3(LOA_tt_Ref* ref);

  // The same walk and solve as Apply; 0 when the chain was not solved.
  u32 b_ApplyChain();

  sys::Ptr32<OBJ> mpo_Root;  // a data-store key until resolved
  sys::Ptr32<OBJ> mpo_End;
  f32 mf32_Weight = 1.0f;
};
