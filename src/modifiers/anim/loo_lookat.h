// LOO: the look-at modifier. It turns its object so that one of the
// object's axes points at a target object.
//
// Simple mode (the mode word non-zero, applied always): the aim axis points
// straight at the target every frame. Full mode (the mode word 0, applied
// with the other modifiers): a target offset, a limit angle beyond which the
// target counts as absent, a cone that keeps the aim near a rest axis, a dead
// zone in which small target motions are ignored, and smoothing towards the
// aim. Directions of an object with a hierarchy record are worked in its
// father's space and written into its local rotation.
#pragma once

#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
struct LOA_tt_Ref;

// Aim axes: 0 +X, 1 +Y, 2 +Z, 3 -X, 4 -Y, 5 -Z.
inline constexpr u8 LOO_kAimAxisCount = 6;
// Rest axes of the limits: 0 -X, 1 -Y, 2 -Z, 3 +X, 4 +Y, 5 +Z.
inline constexpr u8 LOO_kRestAxisCount = 6;

class LOO : public MDF {
 public:
  static constexpr u16 kEngineType = 16;

  LOO();

  void Destroy(u32 free, u32 keep) override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply | MDF_kAbleApplyAlways; }
  void Apply() override;
  void ApplyAlways() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void ChangeReference(OBJ* oldObject, OBJ* newObject) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  // Reads the ".loo" record; null (with a report naming the key and the
  // fault) when it is cut short, names an axis out of range or its header
  // is refused.
  static void* p_Callback_LoadLOO(LOA_tt_Ref* ref);

  // The limit, cone and dead-zone angles with their cosines.
  void SetAngles(f32 limit, f32 cone, f32 deadZone);

  u8 mu8_Kind = 1;
  u8 mu8_BuildMethod = 0;
  u8 mu8_AimAxis = 0;
  u8 mu8_Unused = 0;
  sys::Ptr32<OBJ> mpo_Target;  // a data-store key until resolved
  u32 mu32_Simple = 1;
  u8 mu8_RestAxis = 0;
  f32 mf32_LimitAngle = 0.0f;
  f32 mf32_ConeAngle = 0.0f;
  f32 mf32_DeadZoneAngle = 0.0f;
  f32 mf32_Blend = 1.0f;
  MTH_tt_Vector3 mst_Offset{0.0f, 0.0f, 0.0f};
  f32 mf32_CosLimit = 1.0f;
  f32 mf32_CosCone = 1.0f;
  f32 mf32_CosDeadZone = 1.0f;
  MTH_tt_Vector3 mst_Direction{0.0f, 0.0f, 0.0f};  // the zero vector: none
  MTH_tt_Vector3 mst_Roll{0.0f, 0.0f, 0.0f};
  u32 mb_InDeadZone = 0;
};

// Turns one axis of object straight at target (aim axes 3 to 5 the negative
// axis), about a kept axis (build method 0) or with the target's Z axis as
// roll reference (1); other methods leave the rotation. Under a father the
// local rotation turns. roll receives the roll reference used. The simple
// look-at and the flexible bones' aim kind.
void LOO_AimAtObject(OBJ* object, OBJ* target, u8 buildMethod, u8 aimAxis, MTH_tt_Vector3* roll);

// The look-at natives (keys (n << 16) | 16).
void LOO_SetLookAtTarget_C(LOO* loo, OBJ* target);
void LOO_SetLookAtTargetOffset_C(LOO* loo, MTH_tt_Vector3* offset);
void LOO_SetLookAtDeadZoneAngle_C(LOO* loo, f32 angle);
