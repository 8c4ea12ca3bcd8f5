// Camera events (kind 12): a key moves a camera, either the camera of one of
// the engine's views or, in object mode, the track's object. An
// interpolation key holds a pose (rotation, position, field of view),
// optionally relative to an object or one of its bones, and blends towards
// the next key along a straight line or a control-point path, in time
// remapped by an optional curve; an order key hands its time to a camera
// order (orient-to, rumble, shake), which the scene modifiers own and
// install through EVE::mst_CameraOrderOps. The operations are members of
// EVE (eve_event_tracks.h); this header holds the blocks and the flags.
#pragma once

#include "math/math_records.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "platform/sys/address32.h"

// Kinds of camera keys.
inline constexpr i16 EVE_kCameraInterp = 1;
inline constexpr i16 EVE_kCameraOrder = 2;

// Camera flags (the key's u8).
inline constexpr u8 EVE_kCameraFromCurrent = 0x01;  // the first play captures the current pose as the start
inline constexpr u8 EVE_kCameraNoPosition = 0x02;
inline constexpr u8 EVE_kCameraNoRotation = 0x04;
inline constexpr u8 EVE_kCameraNoFieldOfView = 0x08;
inline constexpr u8 EVE_kCameraObjectMode = 0x10;  // drive the track's object, not the view's camera

// Event flags of interpolation keys.
inline constexpr u16 EVE_kCameraStep = 0x0010;
inline constexpr u16 EVE_kCameraPath = 0x0020;
inline constexpr u16 EVE_kCameraCurve = 0x0100;
inline constexpr u16 EVE_kCameraReference = 0x8000;
// Any of these gives the block its extension.
inline constexpr u16 EVE_kCameraExtended = 0x80A0;

// The stored formats the loaders read.
inline constexpr u32 EVE_kCameraKeyFormatMax = 1;
inline constexpr u32 EVE_kCameraInterpFormatMax = 2;
inline constexpr u32 EVE_kCameraOrderFormatMax = 1;

// Reference bone word: bit 31 names a bone, its low 16 bits the channel.
inline constexpr u32 EVE_kCameraBoneNamed = 0x80000000u;

// The extension of an interpolation block, an arena block zeroed when made;
// it owns its control points and its time curve.
struct EVE_tt_CameraInterpExt {
  u32 u32_PathMode;
  sys::Ptr32<OBJ> po_Reference;  // a data-store key until resolved
  u32 u32_Bone;
  MTH_tt_Curve* pst_Curve;
  EVE_tt_CtrlPts* pst_CtrlPts;
};

// The block of an interpolation key (an arena block). The last word is the
// extension when the key's flags have any of 0x80A0, else its time curve
// (flag 0x0100), else null.
struct EVE_tt_CameraInterpBlock {
  MTH_tt_Quaternion st_Rotation;
  MTH_tt_Vector3 st_Position;
  f32 f32_FieldOfView;
  sys::Ptr32<void> p_Extension;
};

// The block of an order key (an arena block): the order type and the order
// (null for types no order has).
struct EVE_tt_CameraOrderBlock {
  u32 u32_OrderType;
  CAMOrder* po_Order;
};

// Installs the loader, play step, destroy and resolution of kind 12.
void EVE_InstallCameraKind();
