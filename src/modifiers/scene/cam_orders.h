// Camera orders: the orient-to, rumble and shake commands scripts create,
// parameter and apply by handle, and that camera keys of track lists load
// and apply while they play. The engine keeps the scripts' orders in its
// camera-effect list. Here only what the script functions and the camera
// keys need of them: the three kinds with their parameters, their stored
// form, their reset, and an apply that records its last call. The scene
// subsystem gives them their camera motion.
#pragma once

#include "engine/records/vid_camfx.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class OBJ;
struct EVE_tt_ListParams;
struct EVE_tt_Param;
struct MTH_tt_Curve;

// Kinds, as EVE::CameraOrderEvent_CreateOrder takes them.
inline constexpr u32 CAM_kOrderOrientTo = 1;
inline constexpr u32 CAM_kOrderRumble = 2;
inline constexpr u32 CAM_kOrderShake = 3;

class CAMOrder : public ViD_CamFX {
 public:
  explicit CAMOrder(u32 kind) : mu32_Kind(kind) {}
  // defaults != 0 sets the default parameters; state != 0 resets the state.
  virtual void Reset(u32 defaults, u32 state);
  // Applies the order at a time within a duration to a view: the playing
  // list's parameters and track parameter, both null from the scripts.
  virtual void Apply(EVE_tt_ListParams* params, EVE_tt_Param* param, f32 t1, f32 t2, u16 view);
  // Reads the order's stored parameters: the advanced cursor, or null when
  // they are cut short (the typed readers' failure mark is then set).
  virtual char* pu32_Load(char* cursor) { return cursor; }
  // Resolves the stored object keys once loading is done.
  virtual void Resolve(u32) {}

  u32 u32_GetKind() const { return mu32_Kind; }

  // The state: how often and how the order was applied last.
  u32 mu32_ApplyCount = 0;
  f32 mf32_LastT1 = 0.0f;
  f32 mf32_LastT2 = 0.0f;
  u16 mu16_LastView = 0;

 protected:
  virtual void ResetParameters() {}

 private:
  u32 mu32_Kind;
};

class CAMOrder_OrientTo : public CAMOrder {
 public:
  CAMOrder_OrientTo() : CAMOrder(CAM_kOrderOrientTo) {}
  // The blend curve is the order's own.
  ~CAMOrder_OrientTo() override;
  CAMOrder_OrientTo(const CAMOrder_OrientTo&) = delete;
  CAMOrder_OrientTo& operator=(const CAMOrder_OrientTo&) = delete;
  // Stored form: u32 version v; u32 aim key; u32 bone (v >= 2); u32 frame
  // kind; three f32 offset when the frame kind is not 0 or v < 2; u8 blend;
  // u32 curve present, then the curve; u32 flags (v >= 3).
  char* pu32_Load(char* cursor) override;
  void Resolve(u32 parameter) override;
  OBJ* mpo_Aim = nullptr;
  u32 mu32_AimKey = 0;  // the stored key, until resolved
  u32 mu32_Bone = 0;    // bit 31: the low 16 bits number a bone of the aim's skeleton
  i32 mi32_FrameKind = 0;
  MTH_tt_Vector3 mst_Frame{};
  u8 mu8_Blend = 0;
  MTH_tt_Curve* mpt_BlendCurve = nullptr;
  u32 mu32_Flags = 0;

 protected:
  void ResetParameters() override;
};

class CAMOrder_Rumble : public CAMOrder {
 public:
  CAMOrder_Rumble() : CAMOrder(CAM_kOrderRumble) {}
  // Stored form: u32 version v; u32 begin, end; three f32 frequencies;
  // three f32 amplitudes; u32 random, noise; u32 flags (v >= 2).
  char* pu32_Load(char* cursor) override;
  i32 mi32_Begin = 0;
  i32 mi32_End = 0;
  f32 maf32_Frequencies[3] = {};
  f32 maf32_Amplitudes[3] = {};
  i32 mai32_RandomNoise[2] = {};
  u32 mu32_Flags = 0;

 protected:
  void ResetParameters() override;
};

// Shake option flags: bits 0 to 3.
class CAMOrder_Shake : public CAMOrder {
 public:
  CAMOrder_Shake() : CAMOrder(CAM_kOrderShake) {}
  // Stored form: u32 version (not used); u32 flags; three f32 axis; four
  // f32 frequencies; four f32 amplitudes; u32 random.
  char* pu32_Load(char* cursor) override;
  u32 mu32_Flags = 0;
  MTH_tt_Vector3 mst_Axis{};
  f32 maf32_Frequencies[4] = {};
  f32 maf32_Amplitudes[4] = {};
  i32 mi32_Random = 0;

 protected:
  void ResetParameters() override;
};

// Installs the camera orders' operations the camera keys of track lists use
// (EVE::mst_CameraOrderOps); called by start-up.
void SCN_InstallHooks();
