// The event kinds that reach out of the animation system: value events
// (kinds 7, 8, 9: a float, a packed colour or a vector handed to the value
// setters of a modifier or of the engine), comment events (kind 11), sound
// events (kind 10: a sound the track follows), dialogue events (kind 21: a
// script trigger called with a text and its speaker) and post-effect events
// (kind 22: an effect instance switched on for the frame). The operations
// are members of EVE (eve_event_tracks.h).
#pragma once

#include "modifiers/anim/eve_event_tracks.h"

class K3D_material;

// Event flags these kinds read.
constexpr u16 EVE_kEventStep = 0x0010;   // the key's own value for the whole key
constexpr u16 EVE_kEventCurve = 0x0100;  // a time curve follows the value

// Load parameter a sound key stores as 0 stands for.
constexpr u32 EVE_kSoundDefaultLoad = 2;
// Frames a held sound lives on without the track's play step.
constexpr u16 EVE_kSoundKeepAlive = 6;
// Creation flags of a sound key's instance.
constexpr u32 EVE_kSoundCreateFlags = 4;

// Speaker indexes are held to this.
constexpr u32 EVE_kDialogSpeakerMax = 0xFFFF;
// Dialogue block flags.
constexpr u32 EVE_kDialogResolved = 0x1;

// The dialogue track block (the track's companion): flags, the trigger the
// keys call (a signal and its argument stock, loaded by the scripts) and
// the font material of the dialogue text, or null.
struct EVE_tt_DialogTrack {
  u32 u32_Flags;
  u32 b_HasTrigger;  // the stored block carried a trigger
  alignas(4) u8 au8_Trigger[EVE_kTriggerBytes];
  u32 h_FontMaterial;  // its key, queued once the list was read whole
  K3D_material* po_FontMaterial;
};

// Installs the loaders, play steps and destroys of kinds 7, 8, 9 and 11.
void EVE_InstallValueKinds();
// Installs those of kinds 10, 21 and 22 and the dialogue resolution.
void EVE_InstallMediaKinds();
// Installs those of kind 10 (part of EVE_InstallMediaKinds).
void EVE_InstallSoundKind();
// Queue the sound resources of a sound track and the font material of a
// dialogue track (EVE::mapfn_QueueTrack).
void EVE_QueueSoundTrack(EVE_tt_Track* track);
void EVE_QueueDialogTrack(EVE_tt_Track* track);

// The bone-sound key (kind 15), read over the kind's 12-byte record.
#pragma pack(push, 1)
struct EVE_tt_AnimSoundKey {
  EVE_tt_EventFrame st_Frame;
  u16 u16_Command;  // EVE_kBoneSound...
  u16 u16_Sound;    // index in the sound kit
  u32 u32_Kit;      // which sound kit of the object
};
#pragma pack(pop)
static_assert(sizeof(EVE_tt_AnimSoundKey) == sizeof(EVE_tt_AnimSoundEvent));

inline constexpr u16 EVE_kBoneSoundPlay = 1;
inline constexpr u16 EVE_kBoneSoundStop = 2;
inline constexpr u16 EVE_kBoneSoundPlayWithAnim = 3;  // stopped together when the animation stops
// Flags the bone sounds hand to the sound kit.
inline constexpr u32 EVE_kBoneSoundFlags = 4;

// Snap flags (kind 20).
inline constexpr u32 EVE_kSnapOffset = 0x01;
inline constexpr u32 EVE_kSnapMoveBone = 0x02;
inline constexpr u32 EVE_kSnapTranslation = 0x04;
inline constexpr u32 EVE_kSnapRotation = 0x08;
inline constexpr u32 EVE_kSnapScale = 0x10;
inline constexpr u32 EVE_kSnapInterpolate = 0x20;
inline constexpr u32 EVE_kSnapFromCurrent = 0x40;
// Channel that names the object itself: snap keys, bone-snap keys.
inline constexpr u16 EVE_kSnapObjectChannel = 0xFFFF;
inline constexpr u16 EVE_kAnimSnapObjectChannel = 255;

// Installs the loaders, play steps, resolutions and destroys of kinds 14,
// 15, 16 and 20.
void EVE_InstallSnapKinds();
