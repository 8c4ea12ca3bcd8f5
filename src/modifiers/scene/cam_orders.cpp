#include "modifiers/scene/cam_orders.h"

#include "modifiers/anim/eve_event_tracks.h"

void CAMOrder::Reset(u32 defaults, u32 state) {
  if (defaults != 0) ResetParameters();
  if (state != 0) {
    mu32_ApplyCount = 0;
    mf32_LastT1 = 0.0f;
    mf32_LastT2 = 0.0f;
    mu16_LastView = 0;
  }
}

void CAMOrder::Apply(void*, OBJ*, f32 t1, f32 t2, u16 view) {
  ++mu32_ApplyCount;
  mf32_LastT1 = t1;
  mf32_LastT2 = t2;
  mu16_LastView = view;
}

void CAMOrder_OrientTo::ResetParameters() {
  mpo_Aim = nullptr;
  mi32_FrameKind = 0;
  mst_Frame = {};
  mu8_Blend = 0;
}

void CAMOrder_Rumble::ResetParameters() {
  mi32_Begin = 0;
  mi32_End = 0;
  for (u32 i = 0; i < 3; ++i) maf32_Frequencies[i] = maf32_Amplitudes[i] = 0.0f;
  mai32_RandomNoise[0] = mai32_RandomNoise[1] = 0;
}

void CAMOrder_Shake::ResetParameters() {
  mu32_Flags = 0;
  mst_Axis = {};
  for (u32 i = 0; i < 4; ++i) maf32_Frequencies[i] = maf32_Amplitudes[i] = 0.0f;
  mi32_Random = 0;
}

// The event modifier creates camera orders; their classes live here, above
// it, so its creation function is defined with them.
CAMOrder* EVE::CameraOrderEvent_CreateOrder(u32 kind) {
  switch (kind) {
    case CAM_kOrderOrientTo: return new CAMOrder_OrientTo;
    case CAM_kOrderRumble: return new CAMOrder_Rumble;
    case CAM_kOrderShake: return new CAMOrder_Shake;
    default: return nullptr;
  }
}
