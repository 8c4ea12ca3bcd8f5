/*
 * Gives scripts control over the engine's views and over camera orders (orient-to, rumble, shake),
 * and registers these functions with the script system. View functions turn a view number into a
 * view or its embedded camera; order functions turn an integer handle into an entry of the
 * engine's shared order list. An order is created first, then given its parameters, applied to a
 * view as often as wanted, and destroyed through the same handle. A bad number, a bad handle or an
 * absent engine makes a call do nothing or return a neutral value, and output vectors are then
 * left unwritten.
 */
#include "modifiers/scene/scr_natives_camera.h"

#include <iterator>

#include "engine/core/vid_engine.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/scene/cam_orders.h"
#include "modifiers/scene/scene_modifiers.h"
#include "script/scr_adapter.h"
#include "visual/k3d_display.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Negative numbers are refused before the cast, which would turn -1 into 4294967295. Null also
// when there is no engine, so callers test only the result.
ViD_tt_View* pt_View(i32 n) {
  return ViD_gpo_Engine != nullptr && n >= 0 ? ViD_gpo_Engine->pt_GetEngineView(static_cast<u32>(n)) : nullptr;
}

// The camera is a member of the view, so the pointer is good only as long as the view is.
K3D_BasicCamera* pt_Camera(i32 n) {
  ViD_tt_View* view = pt_View(n);
  return view != nullptr ? &view->st_Camera : nullptr;
}

TOOarray* pt_Orders() { return ViD_gpo_Engine != nullptr ? &ViD_gpo_Engine->mst_CamFXList : nullptr; }

// A handle is simply an index into the order list, checked against the current count. Entries are
// stored untyped, so nothing but CAMOrder pointers may be added to that list.
CAMOrder* po_Order(i32 handle) {
  const TOOarray* orders = pt_Orders();
  if (orders == nullptr || handle < 0 || static_cast<u32>(handle) >= orders->u32_GetCount()) return nullptr;
  return static_cast<CAMOrder*>(orders->p_GetPointerAt(static_cast<u32>(handle)));
}

// The order of a handle when it is of kind T.
template <class T>
T* po_OrderOf(i32 handle, u32 kind) {
  // The kind test is what makes the downcast valid. A rumble handle given to a shake setter yields
  // null, and the setter does nothing.
  CAMOrder* order = po_Order(handle);
  return order != nullptr && order->u32_GetKind() == kind ? static_cast<T*>(order) : nullptr;
}

// Makes an order, resets it and lists it. Each failure returns -1, a value that po_Order and
// Destroy refuse, so a script may pass it on without harm.
i32 i32_Create(u32 kind) {
  TOOarray* orders = pt_Orders();
  if (orders == nullptr) return -1;
  CAMOrder* order = EVE::CameraOrderEvent_CreateOrder(kind);
  if (order == nullptr) return -1;
  order->Reset(1, 1);
  const u32 handle = orders->x_Add4(order);
  if (handle == kTOO_BadIndex) {
    // The list did not take the order, so nothing else would ever delete it.
    delete order;
    return -1;
  }
  return static_cast<i32>(handle);
}

// Accepts an order of any kind, which is why the three destroy natives can share it.
void Destroy(i32 handle) {
  TOOarray* orders = pt_Orders();
  if (orders == nullptr || handle < 0 || static_cast<u32>(handle) >= orders->u32_GetCount()) return;
  // The order is looked up and deleted while its slot still exists; after RemoveAt the handle no
  // longer leads to it.
  delete po_Order(handle);
  orders->RemoveAt(static_cast<u32>(handle));
}

void Apply(i32 handle, f32 t1, f32 t2, i32 view) {
  // The view number is narrowed to 16 bits, so -1 reaches the order as 65535.
  if (CAMOrder* order = po_Order(handle)) order->Apply(nullptr, nullptr, t1, t2, static_cast<u16>(view));
}

// Caps on the signed value before the cast: 150 becomes 100, 40 stays 40.
u32 u32_AtMost100(i32 v) { return static_cast<u32>(v > 100 ? 100 : v); }

// The view being rendered, when there is one: conversions need it.
bool b_Rendering() { return ViD_gpo_Engine != nullptr && ViD_gpo_Engine->mpst_CurrentView != nullptr; }

}  // namespace

void CAM_ViewMatrixSet_C(i32 n, OBJ* object) {
  ViD_tt_View* view = pt_View(n);
  if (view == nullptr || object == nullptr || object->mpst_GlobalMatrix == nullptr) return;
  // A stale matrix is brought up to date first, otherwise the view would take the object's
  // previous position.
  if ((object->mu32_Status & OBJ_kStatusMatrixStale) != 0) object->HieValidate(1, 1);
  view->st_Camera.SetMatrix(object->mpst_GlobalMatrix);
  // Placing a view also switches it on; a script that wants it off must clear the flag afterwards.
  view->u32_Flags |= ViD_kViewOn;
}

void CAM_ViewFocalSet_C(i32 n, f32 fieldOfVision) {
  if (K3D_BasicCamera* camera = pt_Camera(n)) camera->SetFieldOfVision(fieldOfVision);
}

void CAM_ViewVecLocalToGlobal_C(i32 n, MTH_tt_Vector3* local, MTH_tt_Vector3* out) {
  const K3D_BasicCamera* camera = pt_Camera(n);
  if (camera == nullptr) return;
  // Local x runs along the camera's X axis, local y along its Z axis and local z against its Y
  // axis. So (0,1,0) gives the vector of CAM_ViewSightGet_C and (0,0,1) that of
  // CAM_ViewBankingGet_C. The camera's position is not added: this turns directions, not points.
  const MTH_tt_Vector3 &h = *camera->pt_GetXAxis(), &s = *camera->pt_GetZAxis(), &y = *camera->pt_GetYAxis();
  // Copied out before the result is written, so local and out may be the same vector.
  const f32 x = local->x, v = local->y, z = local->z;
  *out = {x * h.x + v * s.x - z * y.x, x * h.y + v * s.y - z * y.y, x * h.z + v * s.z - z * y.z};
}

// The four values are the left, top, width and height that the 2D and 3D conversions below hand to
// the camera.
void CAM_ViewRectSet_C(i32 n, f32 a, f32 b, f32 c, f32 d) {
  if (ViD_tt_View* view = pt_View(n)) {
    view->f32_X = a;
    view->f32_Y = b;
    view->f32_Width = c;
    view->f32_Height = d;
  }
}

void CAM_ViewFlagsSet_C(i32 n, i32 set, i32 clear) {
  // Clearing happens before setting, so a bit given in both masks ends up set: flags 6 with set 1
  // and clear 2 become 5.
  if (ViD_tt_View* view = pt_View(n))
    view->u32_Flags = (view->u32_Flags & ~static_cast<u32>(clear)) | static_cast<u32>(set);
}

i32 CAM_ViewFlagsGet_C(i32 n) {
  const ViD_tt_View* view = pt_View(n);
  // 0 stands both for no flags and for no such view.
  return view != nullptr ? static_cast<i32>(view->u32_Flags) : 0;
}

void CAM_ViewHorizonGet_C(i32 n, MTH_tt_Vector3* out) {
  if (const K3D_BasicCamera* camera = pt_Camera(n)) *out = *camera->pt_GetXAxis();
}

void CAM_ViewSightGet_C(i32 n, MTH_tt_Vector3* out) {
  if (const K3D_BasicCamera* camera = pt_Camera(n)) *out = *camera->pt_GetZAxis();
}

void CAM_ViewBankingGet_C(i32 n, MTH_tt_Vector3* out) {
  if (const K3D_BasicCamera* camera = pt_Camera(n)) {
    // Negated to agree with CAM_ViewVecLocalToGlobal_C, where local z also runs against the
    // camera's Y axis.
    const MTH_tt_Vector3& y = *camera->pt_GetYAxis();
    *out = {-y.x, -y.y, -y.z};
  }
}

// Needs some view to be rendering, but converts with the camera and rectangle of view n, which
// need not be that one.
void CAM_View2Dto3D_C(i32 n, MTH_tt_Vector3* in, MTH_tt_Vector3* out) {
  const ViD_tt_View* view = pt_View(n);
  if (view == nullptr || !b_Rendering()) return;
  view->st_Camera.Cam2Dto3D_4IA(view->f32_X, view->f32_Y, view->f32_Width, view->f32_Height, out, in);
}

// Same conversion as CAM_View2Dto3D_C; the script table registers that function directly under
// this name.
void CAM_View2Dto3DOnCamObject_C(i32 n, MTH_tt_Vector3* in, MTH_tt_Vector3* out) { CAM_View2Dto3D_C(n, in, out); }

void CAM_View3Dto2D_C(i32 n, MTH_tt_Vector3* in, MTH_tt_Vector3* out) {
  const ViD_tt_View* view = pt_View(n);
  if (view == nullptr || !b_Rendering()) return;
  view->st_Camera.Cam3Dto2D_4IA(view->f32_X, view->f32_Y, view->f32_Width, view->f32_Height, out, in, 1);
}

void CAM_ViewPosGet_C(i32 n, MTH_tt_Vector3* out) {
  if (const K3D_BasicCamera* camera = pt_Camera(n)) *out = *camera->pt_GetTranslation();
}

f32 CAM_ViewFocalGet_C(i32 n) {
  const K3D_BasicCamera* camera = pt_Camera(n);
  // A missing view answers 0, as does CAM_ViewIsoZoomGet_C.
  return camera != nullptr ? camera->f32_GetFieldOfVision() : 0.0f;
}

void CAM_ViewIsoZoomSet_C(i32 n, f32 zoom) {
  if (K3D_BasicCamera* camera = pt_Camera(n)) camera->SetIsoZoom(zoom);
}

f32 CAM_ViewIsoZoomGet_C(i32 n) {
  const K3D_BasicCamera* camera = pt_Camera(n);
  return camera != nullptr ? camera->f32_GetIsoZoom() : 0.0f;
}

void CAM_NearPlaneSet_C(f32) {}

// The three create natives differ only in the kind they pass; the handles all index one list and
// return -1 on failure.
i32 CAM_OrientToCreate_C() { return i32_Create(CAM_kOrderOrientTo); }
i32 CAM_RumbleCreate_C() { return i32_Create(CAM_kOrderRumble); }
i32 CAM_ShakeCreate_C() { return i32_Create(CAM_kOrderShake); }
void CAM_OrientToDestroy_C(i32 handle) { Destroy(handle); }
void CAM_RumbleDestroy_C(i32 handle) { Destroy(handle); }
void CAM_ShakeDestroy_C(i32 handle) { Destroy(handle); }
// Orient-to, rumble and shake are applied alike, as the order's own Apply tells them apart. The
// table therefore binds all three script names to this one function.
void CAM_OrientTo_C(i32 handle, f32 t1, f32 t2, i32 view) { Apply(handle, t1, t2, view); }
void CAM_Rumble_C(i32 handle, f32 t1, f32 t2, i32 view) { Apply(handle, t1, t2, view); }
void CAM_Shake_C(i32 handle, f32 t1, f32 t2, i32 view) { Apply(handle, t1, t2, view); }

void CAM_OrientToAimSet_C(i32 handle, OBJ* aim) {
  // The order keeps the pointer itself and not a copy of the object's position.
  if (auto* o = po_OrderOf<CAMOrder_OrientTo>(handle, CAM_kOrderOrientTo)) o->mpo_Aim = aim;
}

void CAM_OrientToFrameSet_C(i32 handle, i32 kind, MTH_tt_Vector3* frame) {
  if (auto* o = po_OrderOf<CAMOrder_OrientTo>(handle, CAM_kOrderOrientTo)) {
    o->mu32_Frame = static_cast<u32>(kind);
    // The offset is copied, so the script's vector may change afterwards. It is set together with
    // the frame kind.
    o->mt_Offset = *frame;
  }
}

void CAM_OrientToBlendSet_C(i32 handle, i32 blend) {
  // Kept in 8 bits, so only the low byte counts: 256 is stored as 0.
  if (auto* o = po_OrderOf<CAMOrder_OrientTo>(handle, CAM_kOrderOrientTo)) o->mu8_Blend = static_cast<u8>(blend);
}

void CAM_RumbleFrequenciesSet_C(i32 handle, f32 a, f32 b, f32 c) {
  if (auto* o = po_OrderOf<CAMOrder_Rumble>(handle, CAM_kOrderRumble)) {
    o->maf_Frequency[0] = a;
    o->maf_Frequency[1] = b;
    o->maf_Frequency[2] = c;
  }
}

void CAM_RumbleAmplitudesSet_C(i32 handle, f32 a, f32 b, f32 c) {
  if (auto* o = po_OrderOf<CAMOrder_Rumble>(handle, CAM_kOrderRumble)) {
    o->maf_Amplitude[0] = a;
    o->maf_Amplitude[1] = b;
    o->maf_Amplitude[2] = c;
  }
}

// Begin and end are capped at 100 separately; their order relative to each other is not checked.
void CAM_RumbleBeginEndSet_C(i32 handle, i32 begin, i32 end) {
  if (auto* o = po_OrderOf<CAMOrder_Rumble>(handle, CAM_kOrderRumble)) {
    o->mu32_Begin = u32_AtMost100(begin);
    o->mu32_End = u32_AtMost100(end);
  }
}

void CAM_RumbleRandomNoiseSet_C(i32 handle, i32 a, i32 b) {
  if (auto* o = po_OrderOf<CAMOrder_Rumble>(handle, CAM_kOrderRumble)) {
    o->mu32_Random = u32_AtMost100(a);
    o->mu32_Noise = u32_AtMost100(b);
  }
}

void CAM_ShakeParamsSet_C(i32 handle, i32 a, i32 b, i32 c, i32 d) {
  auto* o = po_OrderOf<CAMOrder_Shake>(handle, CAM_kOrderShake);
  if (o == nullptr) return;
  const i32 options[4] = {a, b, c, d};
  // Option a drives bit 0, b bit 1, c bit 2 and d bit 3. Non-zero sets the bit, zero clears it,
  // and higher bits are kept: 1, 0, 1, 0 leaves the low four bits at 5.
  for (u32 bit = 0; bit < 4; ++bit)
    o->mu32_Flags = options[bit] != 0 ? o->mu32_Flags | (1u << bit) : o->mu32_Flags & ~(1u << bit);
}

// Shake orders take four frequencies and four amplitudes, where rumble orders take three of each.
void CAM_ShakeFrequenciesSet_C(i32 handle, f32 a, f32 b, f32 c, f32 d) {
  if (auto* o = po_OrderOf<CAMOrder_Shake>(handle, CAM_kOrderShake)) {
    const f32 v[4] = {a, b, c, d};
    for (u32 i = 0; i < 4; ++i) o->maf_Frequency[i] = v[i];
  }
}

void CAM_ShakeAmplitudesSet_C(i32 handle, f32 a, f32 b, f32 c, f32 d) {
  if (auto* o = po_OrderOf<CAMOrder_Shake>(handle, CAM_kOrderShake)) {
    const f32 v[4] = {a, b, c, d};
    for (u32 i = 0; i < 4; ++i) o->maf_Amplitude[i] = v[i];
  }
}

void CAM_ShakeRandomSet_C(i32 handle, i32 random) {
  if (auto* o = po_OrderOf<CAMOrder_Shake>(handle, CAM_kOrderShake)) o->mu32_Random = static_cast<u32>(random);
}

void CAM_ShakeAxisSet_C(i32 handle, MTH_tt_Vector3* axis) {
  if (auto* o = po_OrderOf<CAMOrder_Shake>(handle, CAM_kOrderShake)) o->mt_Axis = *axis;
}

// Acts on the display as a whole, so it takes no view number, and does nothing while there is no
// display.
void CAM_ForceRatio_C(i32 ratio) {
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->mu32_ForceRatio = static_cast<u32>(ratio);
}

namespace {
// clang-format off
const SCR_tt_NodeRow kCameraRows[] = {
    //         id      owner receiver native                          result arguments
    SCR_NATIVE(0x1c84, 0,    None,    CAM_ViewMatrixSet_C,            None,  I32, Ref<OBJ>),
    SCR_NATIVE(0x1c85, 0,    None,    CAM_ViewFocalSet_C,             None,  I32, F32),
    SCR_NATIVE(0x1c87, 0,    None,    CAM_ViewVecLocalToGlobal_C,     Vec,   I32, Vec),
    SCR_NATIVE(0x1c88, 0,    None,    CAM_ViewRectSet_C,              None,  I32, F32, F32, F32, F32),
    SCR_NATIVE(0x1c89, 0,    None,    CAM_ViewFlagsSet_C,             None,  I32, I32, I32),
    SCR_NATIVE(0x1c8a, 0,    None,    CAM_ViewFlagsGet_C,             I32,   I32),
    SCR_NATIVE_AS(0x1c8b, 0, "DBG_CamViewFlagsGet_C", None, CAM_ViewFlagsGet_C, I32, I32),
    SCR_NATIVE(0x1c8d, 0,    None,    CAM_ViewHorizonGet_C,           Vec,   I32),
    SCR_NATIVE(0x1c8e, 0,    None,    CAM_ViewSightGet_C,             Vec,   I32),
    SCR_NATIVE(0x1c8f, 0,    None,    CAM_ViewBankingGet_C,           Vec,   I32),
    SCR_NATIVE(0x1c90, 0,    None,    CAM_View2Dto3D_C,               Vec,   I32, Vec),
    SCR_NATIVE(0x1c91, 0,    None,    CAM_View3Dto2D_C,               Vec,   I32, Vec),
    SCR_NATIVE(0x1c92, 0,    None,    CAM_ViewPosGet_C,               Vec,   I32),
    SCR_NATIVE(0x1c94, 0,    None,    CAM_ViewFocalGet_C,             F32,   I32),
    SCR_NATIVE(0x1c95, 0,    None,    CAM_ViewIsoZoomSet_C,           None,  I32, F32),
    SCR_NATIVE(0x1c96, 0,    None,    CAM_ViewIsoZoomGet_C,           F32,   I32),
    SCR_NATIVE(0x1c97, 0,    None,    CAM_NearPlaneSet_C,             None,  F32),
    SCR_NATIVE_AS(0x1c98, 0, "CAM_View2Dto3DOnCamObject_C", None, CAM_View2Dto3D_C, Vec, I32, Vec),
    SCR_NATIVE(0x1ce8, 0,    None,    CAM_OrientToCreate_C,           I32),
    SCR_NATIVE(0x1ce9, 0,    None,    CAM_OrientToDestroy_C,          None,  I32),
    SCR_NATIVE(0x1cea, 0,    None,    CAM_OrientToAimSet_C,           None,  I32, Ref<OBJ>),
    SCR_NATIVE(0x1ceb, 0,    None,    CAM_OrientToFrameSet_C,         None,  I32, I32, Vec),
    SCR_NATIVE(0x1cec, 0,    None,    CAM_OrientToBlendSet_C,         None,  I32, I32),
    SCR_NATIVE(0x1ced, 0,    None,    CAM_OrientTo_C,                 None,  I32, F32, F32, I32),
    SCR_NATIVE(0x1cee, 0,    None,    CAM_RumbleCreate_C,             I32),
    SCR_NATIVE_AS(0x1cef, 0, "CAM_RumbleDestroy_C", None, CAM_OrientToDestroy_C, None, I32),
    SCR_NATIVE(0x1cf0, 0,    None,    CAM_RumbleFrequenciesSet_C,     None,  I32, F32, F32, F32),
    SCR_NATIVE(0x1cf1, 0,    None,    CAM_RumbleAmplitudesSet_C,      None,  I32, F32, F32, F32),
    SCR_NATIVE(0x1cf2, 0,    None,    CAM_RumbleBeginEndSet_C,        None,  I32, I32, I32),
    SCR_NATIVE(0x1cf3, 0,    None,    CAM_RumbleRandomNoiseSet_C,     None,  I32, I32, I32),
    SCR_NATIVE_AS(0x1cf4, 0, "CAM_Rumble_C", None, CAM_OrientTo_C, None, I32, F32, F32, I32),
    SCR_NATIVE(0x1cf5, 0,    None,    CAM_ShakeCreate_C,              I32),
    SCR_NATIVE_AS(0x1cf6, 0, "CAM_ShakeDestroy_C", None, CAM_OrientToDestroy_C, None, I32),
    SCR_NATIVE(0x1cf7, 0,    None,    CAM_ShakeParamsSet_C,           None,  I32, I32, I32, I32, I32),
    SCR_NATIVE(0x1cf8, 0,    None,    CAM_ShakeFrequenciesSet_C,      None,  I32, F32, F32, F32, F32),
    SCR_NATIVE(0x1cf9, 0,    None,    CAM_ShakeAmplitudesSet_C,       None,  I32, F32, F32, F32, F32),
    SCR_NATIVE(0x1cfa, 0,    None,    CAM_ShakeRandomSet_C,           None,  I32, I32),
    SCR_NATIVE(0x1cfb, 0,    None,    CAM_ShakeAxisSet_C,             None,  I32, Vec),
    SCR_NATIVE_AS(0x1cfc, 0, "CAM_Shake_C", None, CAM_OrientTo_C, None, I32, F32, F32, I32),
    SCR_NATIVE(0x1cfd, 0,    None,    CAM_ForceRatio_C,               None,  I32),
};
// clang-format on
}  // namespace

// The table is local to its namespace block, so this accessor is the way other code reaches the
// rows; count must point to a variable.
const SCR_tt_NodeRow* SCR_pst_CameraRows(u32* count) {
  *count = static_cast<u32>(std::size(kCameraRows));
  return kCameraRows;
}

// The rows carry owner 0 and no receiver, unlike the occluder's: the natives are not given a
// camera modifier and find their target through view numbers and handles alone.
void CAM::RegisterScript() {
  u32 count = 0;
  const SCR_tt_NodeRow* rows = SCR_pst_CameraRows(&count);
  SCR_RegisterRows(rows, count);
}
