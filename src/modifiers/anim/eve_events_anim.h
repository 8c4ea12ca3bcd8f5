// The event kinds that drive other animation players: morphing keys (kind
// 5: weighted morph targets of a mesh, a skeleton or an actions modifier),
// sub-animation keys (kind 17: a second track list played on a skeleton,
// with its root motion handed to the object), morph sub-lists (kind 19:
// morph-expression tracks played through an actions modifier's morph
// context) and action keys (kind 13: actions and mix actions started on an
// actions modifier). The operations are members of EVE (eve_event_tracks.h).
#pragma once

#include "modifiers/anim/eve_event_tracks.h"

// Morphing keys: target slots of a key, and pairs of a blend of two keys.
inline constexpr u32 EVE_kMorphKeyTargets = 6;
inline constexpr u32 EVE_kMorphBlendPairs = 12;
inline constexpr u32 EVE_kMorphNoTarget = 0xFFFFFFFFu;
// The stored word that announces a morphing key's blend curve.
inline constexpr u32 EVE_kMorphCurveFollows = 1;

// Animation flags of kinds 17 and 19.
inline constexpr u16 EVE_kAniRootMotion = 0x0002;   // the root bone moves the object
inline constexpr u16 EVE_kAniFollowRoot = 0x0004;   // the object follows the root bone
inline constexpr u16 EVE_kAniStartMatrix = 0x0010;  // the object takes the stored matrix at the key's start
// Frame mode: the skeletal player gets the target's global matrix as its frame.
inline constexpr u8 EVE_kAniFrameGlobal = 1;
// List versions from which kinds 17 and 19 store u16 flags and a u8 frame mode.
inline constexpr u32 EVE_kAniSplitFlagsVersion = 23;
// Sub-animations playing inside sub-animations: deeper ones play nothing
// (a list that reaches itself through its keys would never end).
inline constexpr u32 EVE_kAniMaxNesting = 8;
// The number of sub-animation plays running now (the caller's included).
u32 EVE_u32_AniNesting();
// Counts one sub-animation play for its scope.
struct EVE_AniNestingScope {
  EVE_AniNestingScope();
  ~EVE_AniNestingScope();
  EVE_AniNestingScope(const EVE_AniNestingScope&) = delete;
  EVE_AniNestingScope& operator=(const EVE_AniNestingScope&) = delete;
};
// The player's state bits.
inline constexpr u32 EVE_kAniPlayerFinished = 0x2;

// Action keys: the byte that announces a format word and a mix layer, the
// newest format read, and the list version from which masks have eight words.
inline constexpr u8 EVE_kActionFormatMarker = 255;
inline constexpr u32 EVE_kActionFormatMax = 3;
inline constexpr u32 EVE_kActionFullMaskVersion = 6;
// Flags SetAction gets from a key: force and no transition; none when a key
// past the first continues without a start frame.
inline constexpr u32 EVE_kActionSetFlags = 5;
// Frames per second of the fade lengths.
inline constexpr f32 EVE_kActionFadeRate = 60.0f;

// The action key (kind 13), read over the kind's record.
#pragma pack(push, 1)
struct EVE_tt_ActionKey {
  EVE_tt_EventFrame st_Frame;
  u32 u32_Word;  // stored from format 2 on; not played
  u16 u16_Action;
  i16 i16_StartFrame;  // -1: none
  f32 f32_Speed;
  u8 u8_MixLayer;  // 0: the main action
  u8 u8_MixFlags;
  u8 u8_FadeIn;   // frames at 60 per second
  u8 u8_FadeOut;  // frames at 60 per second
  f32 f32_MixWeight;
  u32 au32_Channels[8];
};
#pragma pack(pop)
static_assert(sizeof(EVE_tt_ActionKey) == sizeof(EVE_tt_ActionEvent));

// The sub-animation player of a track of kind 17 or 19 (the extended
// parameter's player).
struct EVE_tt_AniPlayer {
  u16 u16_Event;                  // the key whose sub-animation the state plays; 0xFFFF: none
  u32 u32_State;                  // EVE_kAniPlayerFinished
  EVE_tt_ListParams* pst_Params;  // the sub-animation's player state, or null
};

// Installs the loaders, play steps, queues and destroys of kinds 5, 13, 17
// and 19.
void EVE_InstallAnimKinds();
