// Flexi: the flexible-bone modifier. Each frame (apply-always) it moves a
// list of bone objects, or its own object, by one of six kinds of secondary
// motion:
//   0 chain   - links dragged behind bone 0, turning towards their parent's
//               direction with speeds and bend weights that change along
//               the chain;
//   1 rope    - points integrated with gravity, a push, walls with friction
//               and distance relaxation;
//   2 blend   - the object placed at the weighted mean of the bones;
//   3 follow  - the object takes bone 0's position, rotation or scale;
//   4 aim     - one of the object's axes turned at bone 0's object;
//   5 springs - each bone lags behind its rigid rest position.
// Kinds above 5 carry no block and do nothing.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
struct LOA_tt_Ref;

inline constexpr u32 Flexi_kKindChain = 0;
inline constexpr u32 Flexi_kKindRope = 1;
inline constexpr u32 Flexi_kKindBlend = 2;
inline constexpr u32 Flexi_kKindFollow = 3;
inline constexpr u32 Flexi_kKindAim = 4;
inline constexpr u32 Flexi_kKindSprings = 5;

// Modifier flags of the blend (orient towards the aim bone) and the follow
// (take position, rotation, scale from bone 0; add the offset).
inline constexpr u32 Flexi_kOrient = 0x10000;
inline constexpr u32 Flexi_kFollowPosition = 0x10000;
inline constexpr u32 Flexi_kFollowRotation = 0x20000;
inline constexpr u32 Flexi_kFollowScale = 0x40000;
inline constexpr u32 Flexi_kFollowOffset = 0x80000;
// Rope: the x, y, z limits are upper limits (else floors).
inline constexpr u32 Flexi_kRopeUpperX = 0x10000;
inline constexpr u32 Flexi_kRopeUpperY = 0x20000;
inline constexpr u32 Flexi_kRopeUpperZ = 0x40000;

// Spring entry flags.
inline constexpr u32 Flexi_kSpringFixed = 0x1;
inline constexpr u32 Flexi_kSpringLimits = 0x3F0;

struct Flexi_tt_Bone {
  MTH_tt_TrMatrix st_Matrix;    // world matrix as last written or simulated
  sys::Ptr32<OBJ> po_Object;    // a data-store key until resolved
};

struct Flexi_tt_Chain {
  std::vector<f32> af32_RestLengths;  // one per bone, filled at reinit
  f32 f32_PosSpeed = 0, f32_DirSpeed = 0, f32_LenSpeed = 0;
  f32 f32_PosSpeedStep = 0, f32_DirSpeedStep = 0, f32_LenScale = 0;
  f32 f32_Bend1 = 0, f32_Bend2 = 0, f32_BendStep = 0;
  u8 u8_Axis = 0;
  f32 af32_AxisWeights[3] = {0, 0, 0};  // axes 3 and above; nothing sets them
};

struct Flexi_tt_Rope {
  MTH_tt_Vector3 st_Gravity{0, 0, 0};
  f32 f32_Segment = 0, f32_PushFalloff = 0, f32_PushStrength = 0, f32_Damping = 0;
  f32 af32_Limit[3] = {0, 0, 0};
  f32 af32_Friction[3] = {0, 0, 0};
  std::vector<MTH_tt_Vector3> ast_Corrections, ast_Velocities, ast_Previous;
  std::vector<MTH_tt_TrMatrix> ast_Matrices;
  u8 u8_Axis = 0;  // 0 X, 1 Y, 2 Z, 3 custom
  u8 u8_Iterations = 10;
  MTH_tt_Vector3 st_CustomAxis{0, 0, 1};
};

struct Flexi_tt_BlendEntry {
  u8 u8_Flags = 7;  // 0x1 position, 0x2 rotation, 0x4 scale
  f32 f32_Position = 1.0f, f32_Rotation = 1.0f, f32_Scale = 1.0f;
};

struct Flexi_tt_Blend {
  std::vector<Flexi_tt_BlendEntry> ast_Entries;
  u32 u32_AimBone = 0;
  u8 u8_OrientAxis = 0xFF;  // 0 X, 1 Y, 2 Z; other values: no orientation
};

struct Flexi_tt_Follow {
  MTH_tt_Vector3 st_Offset{0, 0, 0};
};

struct Flexi_tt_Aim {
  u8 u8_BuildMethod = 0;
  u8 u8_AimAxis = 0;
  u8 au8_Unused[2] = {0, 0};
};

struct Flexi_tt_SpringEntry {
  u32 u32_Flags = 0;
  i32 i32_Reference = -1;  // -1: the modifier's object
  f32 af32_Below[3] = {0, 0, 0};  // x, y, z distances below the rest position
  f32 af32_Above[3] = {0, 0, 0};
  f32 f32_Stiffness = 1.0f;
  f32 af32_Follow[3] = {1.0f, 1.0f, 1.0f};
};

struct Flexi_tt_Springs {
  std::vector<Flexi_tt_SpringEntry> ast_Entries;
  MTH_tt_Vector3 st_Force{0, 0, 0};
};

class Flexi : public MDF {
 public:
  static constexpr u16 kEngineType = 11;

  Flexi();

  void Destroy(u32 free, u32 keep) override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways; }
  void Reinit() override;
  void ApplyAlways() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void IFVSeti(i32 field, i32 value) override;
  void IFVSetf(i32 field, f32 value) override;
  void IFVSetv(i32 field, MTH_tt_Vector3* value) override;
  i32 IFVGeti(i32 field) override;
  f32 IFVGetf(i32 field) override;
  const MTH_tt_Vector3* IFVGetv(i32 field) override;
  void ChangeReference(OBJ* oldObject, OBJ* newObject) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;

  // Reads the ".tsr" record; null (with a report naming the key and the
  // fault) when it is cut short, its counts exceed the data or an axis is
  // out of range.
  static void* p_Callback_LoadTSR(LOA_tt_Ref* ref);

  // Sets the kind and makes its block (kinds above 5: none).
  void SetKind(u32 kind);
  // Resizes the bone array and the kind's per-bone arrays to n; new bone
  // entries are zeroed, new kind entries take their defaults.
  void ResizeBones(u32 n);
  // One step of the kind by the frame time dt.
  void Step(f32 dt);

  u32 mu32_Kind = Flexi_kKindChain;
  std::vector<Flexi_tt_Bone> mast_Bones;
  // The kind block: the one of mu32_Kind is set, the others are null.
  std::unique_ptr<Flexi_tt_Chain> mpst_Chain;
  std::unique_ptr<Flexi_tt_Rope> mpst_Rope;
  std::unique_ptr<Flexi_tt_Blend> mpst_Blend;
  std::unique_ptr<Flexi_tt_Follow> mpst_Follow;
  std::unique_ptr<Flexi_tt_Aim> mpst_Aim;
  std::unique_ptr<Flexi_tt_Springs> mpst_Springs;

 private:
  OBJ* po_Bone(u32 i) const { return i < mast_Bones.size() ? mast_Bones[i].po_Object.get() : nullptr; }
  void StepBlend();
  void StepFollow();
  void StepAim();
  // The solvers (flx_solvers.cpp).
  void StepChain(f32 dt);
  void StepRope(f32 dt);
  void StepSprings(f32 dt);
  void ReinitChain();
  void ReinitRope();
  void ReinitSprings();
};
