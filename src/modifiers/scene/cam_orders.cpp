#include "modifiers/scene/cam_orders.h"

#include "base/bigfile/big_file.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "platform/sys/address32.h"

void CAMOrder::Reset(u32 defaults, u32 state) {
  if (defaults != 0) ResetParameters();
  if (state != 0) {
    mu32_ApplyCount = 0;
    mf32_LastT1 = 0.0f;
    mf32_LastT2 = 0.0f;
    mu16_LastView = 0;
  }
}

void CAMOrder::Apply(EVE_tt_ListParams*, EVE_tt_Param*, f32 t1, f32 t2, u16 view) {
  ++mu32_ApplyCount;
  mf32_LastT1 = t1;
  mf32_LastT2 = t2;
  mu16_LastView = view;
}

CAMOrder_OrientTo::~CAMOrder_OrientTo() { MTH_CurveFree(mpt_BlendCurve); }

void CAMOrder_OrientTo::ResetParameters() {
  mpo_Aim = nullptr;
  mu32_AimKey = 0;
  mu32_Bone = 0;
  mi32_FrameKind = 0;
  mst_Frame = {};
  mu8_Blend = 0;
  MTH_CurveFree(mpt_BlendCurve);
  mpt_BlendCurve = nullptr;
  mu32_Flags = 0;
}

char* CAMOrder_OrientTo::pu32_Load(char* cursor) {
  const u32 version = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mu32_AimKey = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mpo_Aim = nullptr;
  mu32_Bone = version >= 2 ? LOA_u32_Read(&cursor, LOA_kModeAlways) : 0;
  const u32 frame = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mi32_FrameKind = static_cast<i32>(frame);
  mst_Frame = frame != 0 || version < 2 ? LOA_tReadValue<MTH_tt_Vector3>(&cursor, LOA_kModeAlways) : MTH_tt_Vector3{};
  mu8_Blend = LOA_u8_Read(&cursor, LOA_kModeAlways);
  const u32 curve = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return nullptr;
  MTH_CurveFree(mpt_BlendCurve);
  mpt_BlendCurve = nullptr;
  if (curve != 0) {
    mpt_BlendCurve = MTH_pt_CurveLoadFromBuffer(&cursor);
    if (mpt_BlendCurve == nullptr) return nullptr;
  }
  mu32_Flags = version >= 3 ? LOA_u32_Read(&cursor, LOA_kModeAlways) : 0;
  return LOA_b_ReadFailed() ? nullptr : cursor;
}

void CAMOrder_OrientTo::Resolve(u32 parameter) {
  if (ViD_gpo_Engine == nullptr) return;
  u32 word = mu32_AimKey;
  ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &word, parameter);
  sys::Ptr32<OBJ> aim;
  aim.SetRaw(word);
  mpo_Aim = aim.get();
}

void CAMOrder_Rumble::ResetParameters() {
  mi32_Begin = 0;
  mi32_End = 0;
  for (u32 i = 0; i < 3; ++i) maf32_Frequencies[i] = maf32_Amplitudes[i] = 0.0f;
  mai32_RandomNoise[0] = mai32_RandomNoise[1] = 0;
  mu32_Flags = 0;
}

char* CAMOrder_Rumble::pu32_Load(char* cursor) {
  const u32 version = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mi32_Begin = static_cast<i32>(LOA_u32_Read(&cursor, LOA_kModeAlways));
  mi32_End = static_cast<i32>(LOA_u32_Read(&cursor, LOA_kModeAlways));
  for (f32& f : maf32_Frequencies) f = LOA_f32_Read(&cursor, LOA_kModeAlways);
  for (f32& a : maf32_Amplitudes) a = LOA_f32_Read(&cursor, LOA_kModeAlways);
  for (i32& r : mai32_RandomNoise) r = static_cast<i32>(LOA_u32_Read(&cursor, LOA_kModeAlways));
  mu32_Flags = version >= 2 ? LOA_u32_Read(&cursor, LOA_kModeAlways) : 0;
  if (LOA_b_ReadFailed()) return nullptr;
  Reset(0, 1);
  return cursor;
}

void CAMOrder_Shake::ResetParameters() {
  mu32_Flags = 0;
  mst_Axis = {};
  for (u32 i = 0; i < 4; ++i) maf32_Frequencies[i] = maf32_Amplitudes[i] = 0.0f;
  mi32_Random = 0;
}

char* CAMOrder_Shake::pu32_Load(char* cursor) {
  LOA_u32_Read(&cursor, LOA_kModeAlways);
  mu32_Flags = LOA_u32_Read(&cursor, LOA_kModeAlways);
  mst_Axis = LOA_tReadValue<MTH_tt_Vector3>(&cursor, LOA_kModeAlways);
  for (f32& f : maf32_Frequencies) f = LOA_f32_Read(&cursor, LOA_kModeAlways);
  for (f32& a : maf32_Amplitudes) a = LOA_f32_Read(&cursor, LOA_kModeAlways);
  mi32_Random = static_cast<i32>(LOA_u32_Read(&cursor, LOA_kModeAlways));
  if (LOA_b_ReadFailed()) return nullptr;
  Reset(0, 1);
  return cursor;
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

void SCN_InstallHooks() {
  EVE_tt_CameraOrderOps& ops = EVE::mst_CameraOrderOps;
  ops.pfn_Create = &EVE::CameraOrderEvent_CreateOrder;
  ops.pfn_Load = [](CAMOrder* order, char* cursor) { return order->pu32_Load(cursor); };
  ops.pfn_Resolve = [](CAMOrder* order, u32 parameter) { order->Resolve(parameter); };
  ops.pfn_Reset = [](CAMOrder* order, u32 defaults, u32 state) { order->Reset(defaults, state); };
  ops.pfn_Apply = [](CAMOrder* order, EVE_tt_ListParams* params, EVE_tt_Param* param, f32 time, f32 duration,
                     u16 view) { order->Apply(params, param, time, duration, view); };
  ops.pfn_Delete = [](CAMOrder* order) { delete order; };
  ops.pfn_GetCurve = [](const CAMOrder* order) -> MTH_tt_Curve* {
    const auto* orient = dynamic_cast<const CAMOrder_OrientTo*>(order);
    return orient != nullptr ? orient->mpt_BlendCurve : nullptr;
  };
}
