// Transform keys: the events of translation, rotation and scale tracks, their
// optional extension (control-point path, split-key incoming value, parent
// channel, time curve) and the compact storage forms of their values. The
// operations are members of EVE (eve_event_tracks.h); this header holds the
// records and the event-flag bits they share.
#pragma once

#include "math/math_records.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "platform/sys/address32.h"

struct EVE_tt_CtrlPts;

// Event flags read by the transform keys.
constexpr u16 EVE_kKeyStep = 0x0010;
constexpr u16 EVE_kKeyPath = 0x0020;
constexpr u16 EVE_kKeyPath2 = 0x0040;  // old lists only, folded into 0x0020
constexpr u16 EVE_kKeySplit = 0x0080;
constexpr u16 EVE_kKeyCurve = 0x0100;
constexpr u16 EVE_kKeyIK = 0x0200;
constexpr u16 EVE_kKeyRotU16 = 0x0400;
constexpr u16 EVE_kKeyIdentity = 0x0800;
constexpr u16 EVE_kKeyScaleDiag = 0x2000;
constexpr u16 EVE_kKeyIKFirst = 0x4000;
constexpr u16 EVE_kKeyParent = 0x8000;
// Any of these gives a key its extension.
constexpr u16 EVE_kKeyExtended = EVE_kKeyParent | EVE_kKeySplit | EVE_kKeyPath;

// Track flags read by the transform keys (0x0800 is EVE_kTrackHierarchy).
constexpr u16 EVE_kTrackFrameTargetInit = 0x0400;
constexpr u16 EVE_kTrackFrameOwnerInit = 0x8000;

// The channel of a parent reference that names the list owner itself.
constexpr u32 EVE_kParentOwner = 255;

// A key event of an uncompressed or compact track: the common frame, then
// the extension word (the key extension when the flags have any of 0x80A0,
// else the time curve when they have 0x0100, else null).
#pragma pack(push, 1)
struct EVE_tt_INTevent {
  EVE_tt_EventFrame st_Frame;
  sys::Ptr32<void> p_Extension;
};
#pragma pack(pop)
static_assert(sizeof(EVE_tt_INTevent) == 8);

// The key extension, an arena block zeroed when made; it owns its control
// points, the scale key's incoming matrix and the time curve.
struct EVE_tt_KeyExtension {
  u32 u32_PathMode;       // bits 0 and 1, handed to the path
  u32 u32_ParentChannel;  // low 16 bits: a bone channel of the owner's skeleton; 255: the owner
  union {
    MTH_tt_Vector3 st_Translation;    // split translation key
    MTH_tt_Quaternion st_Rotation;    // split rotation key
    MTH_tt_Matrix33* pst_Scale;       // split scale key (arena block)
  } u_Incoming;
  EVE_tt_CtrlPts* pst_CtrlPts;
  MTH_tt_Curve* pst_Curve;
};

// Control points of a list below version 9 (the camera keys read them too):
// from version 5 a count and the points, before it the points the path bits
// 0x0020 and 0x0040 of the flags imply (folded into 0x0020, their mode in
// *mode); joint times 1/3 and 2/3. Null when cut short or too many; the
// caller owns the record.
EVE_tt_CtrlPts* EVE_pt_LoadOldControlPoints(u32 version, u16* flags, u32* mode, char** cursor);

// The time ratio of a key at a time inside it: the time curve's value with
// its x range made [0, duration] and its y range [0, 1], or without a curve
// time / duration (0 for a zero duration).
f32 EVE_f32_KeyTimeRatio(MTH_tt_Curve* curve, f32 duration, f32 time);

// Installs the loaders, play steps and destroys of kinds 2, 3 and 4 and the
// translation keys' inverse kinematics into the player's tables.
void EVE_InstallKeyKinds();
