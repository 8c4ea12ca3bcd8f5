// Camera orders: the orient-to, rumble and shake commands scripts create,
// parameter and apply by handle. The engine keeps them in its camera-effect
// list. Here only what the script functions need of them: the three kinds
// with their parameters, their reset, and an apply that records its last
// call. The scene subsystem gives them their camera motion.
#pragma once

#include "engine/records/vid_camfx.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class OBJ;

// Kinds, as EVE::CameraOrderEvent_CreateOrder takes them.
inline constexpr u32 CAM_kOrderOrientTo = 1;
inline constexpr u32 CAM_kOrderRumble = 2;
inline constexpr u32 CAM_kOrderShake = 3;

class CAMOrder : public ViD_CamFX {
 public:
  explicit CAMOrder(u32 kind) : mu32_Kind(kind) {}
  // defaults != 0 sets the default parameters; state != 0 resets the state.
  virtual void Reset(u32 defaults, u32 state);
  // Applies the order to a view (event and object may be null).
  virtual void Apply(void* event, OBJ* object, f32 t1, f32 t2, u16 view);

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
  OBJ* mpo_Aim = nullptr;
  i32 mi32_FrameKind = 0;
  MTH_tt_Vector3 mst_Frame{};
  u8 mu8_Blend = 0;

 protected:
  void ResetParameters() override;
};

class CAMOrder_Rumble : public CAMOrder {
 public:
  CAMOrder_Rumble() : CAMOrder(CAM_kOrderRumble) {}
  i32 mi32_Begin = 0;
  i32 mi32_End = 0;
  f32 maf32_Frequencies[3] = {};
  f32 maf32_Amplitudes[3] = {};
  i32 mai32_RandomNoise[2] = {};

 protected:
  void ResetParameters() override;
};

// Shake option flags: bits 0 to 3.
class CAMOrder_Shake : public CAMOrder {
 public:
  CAMOrder_Shake() : CAMOrder(CAM_kOrderShake) {}
  u32 mu32_Flags = 0;
  MTH_tt_Vector3 mst_Axis{};
  f32 maf32_Frequencies[4] = {};
  f32 maf32_Amplitudes[4] = {};
  i32 mi32_Random = 0;

 protected:
  void ResetParameters() override;
};
