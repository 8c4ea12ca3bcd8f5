// EVE: the event modifier and its track lists: the list, its tracks and
// event records, parameter blocks, signal tracks, the frame arithmetic of
// tracks, the stored form and the track player (event road and animation
// road), and the events modifier with its labels and global effects. The
// event kinds install their loaders, play steps, destroys, resolutions and
// resource queues in the kinds' tables.
#pragma once

#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "platform/sys/types.h"
#include "engine/records/vid_stock.h"
#include "world/mdf_modifier.h"

class OBJ;
class CAMOrder;
struct EVE_tt_CtrlPts;
struct LOA_tt_Ref;

// ---- Track lists.
//
// A track list is a shared resource of the data store: a list of tracks, each
// a row of timed events of one kind. Every event record begins with its
// frame (u16 frame, then u16 event flags); records of a track follow one
// another a fixed stride apart (the stride of the track's kind, below). A
// user of a list keeps its own play state, a parameter block with one
// parameter per track.

// List flags.
constexpr u32 EVE_kListAfterLoaded = 0x1;
constexpr u32 EVE_kListSignals = 0x2;         // signal tracks follow the tracks
constexpr u32 EVE_kListAnim = 0x8;            // animation list
constexpr u32 EVE_kListNoMagic = 0x10;        // second list kind (excludes 0x8)
constexpr u32 EVE_kListDefaultObjects = 0x20; // the list has a default-object table
constexpr u32 EVE_kListFailed = 0x80;
constexpr u32 EVE_kListBeforePlay = 0x100;    // tracks of kinds 16, 20, 22

// Track flags.
constexpr u16 EVE_kTrackModByID = 0x20;
constexpr u16 EVE_kTrackModWorld = 0x40;
constexpr u16 EVE_kTrackExtra = 0x80;
constexpr u16 EVE_kTrackRunAtReinit = 0x100;
constexpr u16 EVE_kTrackLoop = 0x200;
constexpr u16 EVE_kTrackHierarchy = 0x800;
constexpr u16 EVE_kTrackOff = 0x1000;
constexpr u16 EVE_kTrackSharedFlags = 0x4000;  // every event uses the flags of event 0
constexpr u16 EVE_kTrackObjectMode = 0x8000;

// Key flags.
constexpr u32 EVE_kKeyTrack0Only = 0x10000;
constexpr u32 EVE_kKeyCompact = 0x20000;
constexpr u32 EVE_kKeyFormat1 = 0x1000000;
constexpr u32 EVE_kKeyFormat2 = 0x2000000;
constexpr u32 EVE_kKeyFormat4 = 0x4000000;
constexpr u32 EVE_kKeyFormat8 = 0x8000000;
constexpr u32 EVE_kKeyByteFrames = 0x80000000;

// Event flags common to every kind.
constexpr u16 EVE_kEventNoPlay2 = 0x2;
constexpr u16 EVE_kEventNoPlay4 = 0x4;
constexpr u16 EVE_kEventOnce = 0x8;  // played only when the current event was not played yet
constexpr u16 EVE_kEventByteDelay = 0x1000;

// Parameter flags.
constexpr u16 EVE_kParamRunning = 0x1;
constexpr u16 EVE_kParamTimeChanged = 0x2;
constexpr u16 EVE_kParamPlayed = 0x4;
constexpr u16 EVE_kParamExtended = 0x8;

// Parameter-block flags.
constexpr u32 EVE_kParamsHeldBack = 0x1;
constexpr u32 EVE_kParamsInit = 0x2;
constexpr u32 EVE_kParamsTimesSet = 0x4;   // the times were set: the list jumps
constexpr u32 EVE_kParamsAnimSounds = 0x8;  // sounds started by bone-sound command 3 may be playing

// Event kinds.
enum : u8 {
  EVE_kKindScript = 1,
  EVE_kKindTranslation = 2,
  EVE_kKindRotation = 3,
  EVE_kKindScale = 4,
  EVE_kKindMorphing = 5,
  EVE_kKindValueFloat = 7,
  EVE_kKindValueColour = 8,
  EVE_kKindValueVector = 9,
  EVE_kKindSound = 10,
  EVE_kKindComment = 11,
  EVE_kKindCamera = 12,
  EVE_kKindAction = 13,
  EVE_kKindOldBoneSnap = 14,
  EVE_kKindAnimSound = 15,
  EVE_kKindAnimSnap = 16,
  EVE_kKindAnimation = 17,
  EVE_kKindReserved = 18,
  EVE_kKindMorph = 19,
  EVE_kKindSnap = 20,
  EVE_kKindDialogue = 21,
  EVE_kKindAfx = 22,
  EVE_kKindCount = 23,
};

// The newest stored version the loader reads.
constexpr u32 EVE_kTrlVersionMax = 25;

class MDF;
class SKL;
class ACT;
class GOM_morph;
class SLib_instance;
struct EVE_tt_ListTracks;
struct MTH_tt_Curve;
struct K3D_HLSL_Instance;

// Event records, one packed record per kind, with the stride of the kind as
// their size. Address words are 32-bit slots; what they point at comes from
// the engine arena.
#pragma pack(push, 1)
struct EVE_tt_EventFrame {
  u16 u16_Frame;
  u16 u16_Flags;
};
static_assert(sizeof(EVE_tt_EventFrame) == 4);

// Kind 1: the compiled node block (u32 word count, then the node words).
struct EVE_tt_ScriptEvent {
  EVE_tt_EventFrame st_Frame;
  sys::Ptr32<u32> pu32_Nodes;
};
static_assert(sizeof(EVE_tt_ScriptEvent) == 8);

// Kinds 2, 3 and 4: the extension word (key extension or time curve), then
// the value.
struct EVE_tt_TranslationEvent {
  EVE_tt_EventFrame st_Frame;
  sys::Ptr32<void> p_Extension;
  MTH_tt_Vector3 st_Value;
};
static_assert(sizeof(EVE_tt_TranslationEvent) == 20);

struct EVE_tt_RotationEvent {
  EVE_tt_EventFrame st_Frame;
  sys::Ptr32<void> p_Extension;
  MTH_tt_Quaternion st_Value;
};
static_assert(sizeof(EVE_tt_RotationEvent) == 24);

struct EVE_tt_ScaleEvent {
  EVE_tt_EventFrame st_Frame;
  sys::Ptr32<void> p_Extension;
  MTH_tt_Matrix33 st_Value;
};
static_assert(sizeof(EVE_tt_ScaleEvent) == 44);

// Kinds 2, 3 and 4 with compact keys: the value lives in the companion block.
struct EVE_tt_CompactEvent {
  EVE_tt_EventFrame st_Frame;
  sys::Ptr32<void> p_Extension;
};
static_assert(sizeof(EVE_tt_CompactEvent) == 8);

// Kinds 2, 3 and 4 with byte frames: the frame's low byte.
struct EVE_tt_ByteFrameEvent {
  u8 u8_Frame;
};
static_assert(sizeof(EVE_tt_ByteFrameEvent) == 1);

// Kind 5.
struct EVE_tt_MORPHevent {
  EVE_tt_EventFrame st_Frame;
  u32 au32_Targets[6];  // 0xFFFFFFFF: no target
  f32 af32_Weights[6];
  f32 f32_Amount;
  f32 f32_StartRatio;
  sys::Ptr32<MTH_tt_Curve> pst_Curve;
};
static_assert(sizeof(EVE_tt_MORPHevent) == 64);

// Kinds 7, 8 and 9.
struct EVE_tt_ValueEvent {
  EVE_tt_EventFrame st_Frame;
  u32 au32_Value[3];
  sys::Ptr32<MTH_tt_Curve> pst_Curve;
};
static_assert(sizeof(EVE_tt_ValueEvent) == 20);

// Kind 10.
struct EVE_tt_SoundEvent {
  EVE_tt_EventFrame st_Frame;
  u32 h_Sound;
  u32 u32_LoadParam;
  sys::Ptr32<void> p_Resource;
};
static_assert(sizeof(EVE_tt_SoundEvent) == 16);

// Kind 11.
struct EVE_tt_CommentEvent {
  EVE_tt_EventFrame st_Frame;
  char az_Text[136];
};
static_assert(sizeof(EVE_tt_CommentEvent) == 140);

// Kind 12.
struct EVE_tt_CameraEvent {
  EVE_tt_EventFrame st_Frame;
  i16 i16_Kind;
  u8 u8_View;
  u8 u8_CameraFlags;
  sys::Ptr32<void> p_Block;
};
static_assert(sizeof(EVE_tt_CameraEvent) == 12);

// Records whose fields this module does not read: the frame, then a body
// of N bytes that belongs to the kind's own events. Kind 13: the action
// key; kind 15: the bone-sound key; kind 18: never read nor played (zeros).
template <u32 N>
struct EVE_tt_OpaqueEvent {
  EVE_tt_EventFrame st_Frame;
  u8 au8_Body[N];
};
using EVE_tt_ActionEvent = EVE_tt_OpaqueEvent<52>;
using EVE_tt_AnimSoundEvent = EVE_tt_OpaqueEvent<8>;
using EVE_tt_ReservedEvent = EVE_tt_OpaqueEvent<168>;
static_assert(sizeof(EVE_tt_ActionEvent) == 56);
static_assert(sizeof(EVE_tt_AnimSoundEvent) == 12);
static_assert(sizeof(EVE_tt_ReservedEvent) == 172);

// Kind 16.
struct EVE_tt_AnimSnapEvent {
  EVE_tt_EventFrame st_Frame;
  sys::Ptr32<OBJ> po_Master;  // a data-store key until resolved
  u16 u16_MasterChannel;
  u16 u16_AlignedChannel;
  u16 u16_MovedChannel;
  u16 u16_Unused;
};
static_assert(sizeof(EVE_tt_AnimSnapEvent) == 16);

// Kinds 17 and 19.
struct EVE_tt_AniEvent {
  EVE_tt_EventFrame st_Frame;
  u16 u16_AnimFlags;
  u8 u8_FrameMode;
  u8 u8_Pad;
  sys::Ptr32<EVE_tt_ListTracks> pst_List;
  u16 u16_Length;
  u16 u16_StartFrame;
  f32 f32_Speed;
  sys::Ptr32<MTH_tt_TrMatrix> pst_StartMatrix;
  u32 h_ListKey;  // the sub-animation's key until its load is queued
};
static_assert(sizeof(EVE_tt_AniEvent) == 28);

// Kind 20.
struct EVE_tt_SnapObjEvent {
  EVE_tt_EventFrame st_Frame;
  sys::Ptr32<OBJ> po_Master;  // a data-store key until resolved
  u16 u16_MasterChannel;
  u16 u16_SlaveChannel;
  u32 u32_SnapFlags;
  sys::Ptr32<MTH_tt_TrMatrix> pst_Offset;
};
static_assert(sizeof(EVE_tt_SnapObjEvent) == 20);

// Kind 21. The speaker indexes the default objects (at most 0xFFFF).
struct EVE_tt_DialogEvent {
  EVE_tt_EventFrame st_Frame;
  u32 u32_TextId;
  u32 h_TextGroup;
  u32 u32_Speaker;
};
static_assert(sizeof(EVE_tt_DialogEvent) == 16);

// Kind 22.
struct EVE_tt_AfxEvent {
  EVE_tt_EventFrame st_Frame;
  u16 u16_Mode;
  u8 u8_Viewports;
  u8 u8_Pad;
  sys::Ptr32<K3D_HLSL_Instance> po_Instance;
};
static_assert(sizeof(EVE_tt_AfxEvent) == 12);
#pragma pack(pop)

// Object keys until resolved, then objects: {u32 count, 32-bit entries}.
struct EVE_tt_ObjArray {
  u32 u32_Count;
  sys::Ptr32<OBJ>* pst_Entries;  // arena block of u32_Count entries, or null

  // Makes this table a copy of `from` (the raw 32-bit words); 0 without memory.
  u32 Copy(const EVE_tt_ObjArray& from);
  // Appends one raw word; 0 without memory.
  u32 b_Append(u32 word);
  // Frees the entries (count 0).
  void Clear();
};

struct EVE_tt_ListSignalTracks;

// A track of a list.
struct EVE_tt_Track {
  void* p_Events;     // arena block of event count x stride bytes, or null
  void* p_Companion;  // compact key values (kinds 2-4), or the dialogue block (kind 21)
  u16 u16_EventCount;
  u16 u16_Flags;
  u8 u8_Kind;
  u8 u8_Channel;  // 255: no channel
  u8 u8_SkeletonRank;
  u32 u32_ModifierRef;  // bit 0 targets a modifier; bits 1-15 rank or id; bits 17-31 engine type
  u32 u32_KindWord;
  u32 u32_KeyFlags;
  u16 u16_SharedFlags;  // with byte frames: the flags of every event
  u16 u16_ObjectIndex;  // into the default objects; 0xFFFF: none
};

// A user of a list: told when the list is destroyed.
struct EVE_tt_TrlUser {
  u16 u16_Kind;
  u16 u16_Value;
  void* p_User;
};

struct EVE_tt_ListTracks {
  EVE_tt_Track* pst_Tracks;
  u32 u32_TrackCount;
  u32 u32_Flags;
  u8 u8_FramesPerSecond;  // 60 for lists stored before version 4
  EVE_tt_ListSignalTracks* pst_SignalTracks;
  u32 u32_Version;  // 0xFFFFFFFF: the load failed
  f32 f32_TotalTime;
  EVE_tt_TrlUser* pst_Users;
  u32 u32_UserCount;
  void* p_Evaluator;  // 16-byte aligned block of u32_EvaluatorSize bytes, or null
  u32 u32_EvaluatorSize;
  EVE_tt_ObjArray* pst_DefaultObjects;
};

struct EVE_tt_AniPlayer;

// The pose a camera key starts from when it starts from the current camera.
struct EVE_tt_CameraPose {
  MTH_tt_Vector3 st_Position;
  MTH_tt_Quaternion st_Rotation;
  f32 f32_FieldOfView;
};

// The extended block of a parameter, zeroed when created; each track kind
// uses its own members. It lives in memory only (no stored form holds it).
struct EVE_tt_ExtParam {
  // Sound track: the playing sound (null: none) and the key it plays.
  SLib_instance* po_Sound;
  const void* p_SoundKey;
  // Camera track: the pose captured by a key with camera flag 0x01.
  EVE_tt_CameraPose st_CameraStart;
  // Kinds 17 and 19: the animation player (null: none), released with the
  // parameter.
  EVE_tt_AniPlayer* pst_Player;
};

// The player state of one track.
struct EVE_tt_Param {
  f32 f32_Time;  // within the current event
  u16 u16_CurrentEvent;
  u16 u16_Flags;
  OBJ* po_Target;
  MDF* po_Modifier;
  u32 u32_BoneRank;  // 0xFFFFFFFF: none
  EVE_tt_ExtParam* pst_Ext;
  f32 f32_Duration;  // of the current event
};

// The player state of one user of a list.
struct EVE_tt_ListParams {
  OBJ* po_Owner;
  u32 u32_Flags;
  u32 u32_Count;
  EVE_tt_Param* pst_Params;
  u32 b_IKPending;
  f32 f32_Consumed;  // of the last play step
  f32 f32_Remaining;
  EVE_tt_ObjArray* pst_DefaultObjects;
  u32 u32_SoundMaster;  // track index + 1; 0: none
};

// ---- Signal tracks: named rows of signals (spans of frames marked with an
// id), with script triggers and engine callbacks attached to the row.

struct EVE_tt_Signal {
  u16 u16_Id;
  u16 u16_Frame;   // first frame
  u16 u16_Length;  // in frames, at least 1
  u16 u16_Flags;
};

// Size of the script trigger record a trigger carries (a signal and its stock).
constexpr u32 EVE_kTriggerBytes = 224;

struct EVE_tt_SignalTrigger {
  alignas(4) u8 au8_Trigger[EVE_kTriggerBytes];  // the script trigger, loaded by the scripts
  u16 u16_Start;
  u16 u16_Length;
  u16 u16_Flags;
};

struct EVE_tt_SignalCallback {
  ViD_tt_Stock_ st_Stock;
  u32 u32_Word;
  u16 u16_Start;
  u16 u16_Length;
  u16 u16_Flags;
};

struct EVE_tt_SignalTrack {
  u32 u32_Id;
  u32 u32_SignalCount;
  EVE_tt_Signal* pst_Signals;
  u32 u32_TriggerCount;
  EVE_tt_SignalTrigger* pst_Triggers;
  u32 u32_CallbackCount;
  EVE_tt_SignalCallback* pst_Callbacks;
  u32 u32_Word;
};

struct EVE_tt_ListSignalTracks {
  u16 u16_Word;
  u32 u32_Count;
  EVE_tt_SignalTrack* pst_Tracks;
};

// The signal span around a frame: the previous signal and the next boundary.
struct EVE_tt_SignalInterval {
  u32 u32_Word;  // left to the caller
  EVE_tt_Signal st_Prev;
  EVE_tt_Signal st_Next;
};

// The sound library's operations on the sounds the player holds; installed
// from above the sound library at start-up (null: no sound library, nothing
// is valid, nothing loads or plays).
struct EVE_tt_SoundOps {
  u32 (*pfn_IsInstanceValid)(const SLib_instance* instance);
  // Marks the instance (flag 0x10000000) and stops it: the library then
  // releases it.
  void (*pfn_StopInstance)(SLib_instance* instance);
  // The sound library's load callback of a sound resource (the reference's
  // parameter is the load parameter), and the release of one reference.
  void* (*pfn_LoadResource)(LOA_tt_Ref* ref);
  void (*pfn_ReleaseResource)(void* resource);
  // The resource an instance plays.
  const void* (*pfn_GetResource)(const SLib_instance* instance);
  // A new instance of a resource (creation flags 4) bound to an object
  // (position, orientation and owner), or null.
  SLib_instance* (*pfn_NewInstance)(void* resource, OBJ* object);
  // Sets keep-alive (flag 0x10) with a countdown of frames.
  void (*pfn_KeepAlive)(SLib_instance* instance, u16 frames);
  // The instance's state (0 once it ended) and its play position in seconds.
  u32 (*pfn_GetState)(SLib_instance* instance);
  f32 (*pfn_GetPlayTime)(SLib_instance* instance);
};

// The scripts' and texts' operations the dialogue events use; installed from
// above at start-up (null: none).
struct EVE_tt_DialogOps {
  // Runs a loaded trigger with a fresh script frame (frame count 0, first
  // frame cleared).
  void (*pfn_CallTrigger)(void* trigger);
  // The data-store key of the object that speaks text `id` of a loaded
  // language group (0: none).
  u32 (*pfn_TextSpeakerKey)(void* group, u32 id);
};

// The camera orders' operations the camera keys use; installed by the scene
// modifiers at start-up (null: no order is made, and an order key of a type
// that has an order refuses its list).
struct EVE_tt_CameraOrderOps {
  // A new order of a type (1 orient-to, 2 rumble, 3 shake), null for others.
  CAMOrder* (*pfn_Create)(u32 type);
  // Reads the order's own parameters; the advanced cursor, or null when
  // they are cut short.
  char* (*pfn_Load)(CAMOrder* order, char* cursor);
  // Resolves the order's stored object keys once the list is loaded.
  void (*pfn_Resolve)(CAMOrder* order, u32 parameter);
  // Restarts the order (defaults != 0: default parameters; state != 0:
  // running state).
  void (*pfn_Reset)(CAMOrder* order, u32 defaults, u32 state);
  // Applies the order at a time within its duration to a view.
  void (*pfn_Apply)(CAMOrder* order, EVE_tt_ListParams* params, EVE_tt_Param* param, f32 time, f32 duration,
                    u16 view);
  void (*pfn_Delete)(CAMOrder* order);
  // The time curve an orient-to order carries, else null.
  MTH_tt_Curve* (*pfn_GetCurve)(const CAMOrder* order);
};

// A kind's event loader: reads event `index` of the track (its common frame
// through EVE::pu32_LoadBaseEventTrl, then its own fields); the advanced
// cursor, or null on failure.
using EVE_tdpfn_LoadEvent = char* (*)(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                      u16* running);
// A kind's play step: (list, track, event index, parameters, parameter, dt).
using EVE_tdpfn_PlayEvent = void (*)(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index,
                                     EVE_tt_ListParams* params, EVE_tt_Param* param, f32 dt);
// Releases what an event owns (the kind's own content).
using EVE_tdpfn_DestroyEvent = void (*)(EVE_tt_Track* track, void* event);

// Most global effects at once.
constexpr u32 EVE_kMaxEffects = 256;

struct EVE_tt_Label {
  f32 f32_Time;
  u32 h_Key;
};

class EVE : public MDF {
 public:
  static constexpr u16 kEngineType = 13;

  // Engine type 13; every member zero or null.
  EVE();
  // Releases nothing: what the modifier owns is released by its Destroy.
  ~EVE() override = default;
  // Applied every frame.
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  // Not copyable: a copy would share the object array, track list, labels
  // and player state, and both could then release them. Duplicates share
  // the track list by reference count instead.
  EVE(const EVE&) = delete;
  EVE& operator=(const EVE&) = delete;

  // The engine's start of the event effects; 1.
  static u32 b_VidInit();
  // Releases every global effect (parameters and list); none remain.
  static void CloseEffects();
  // Plays every global effect by the frame time step; an effect without
  // parameters or whose first track stopped is released and the last one
  // takes its slot (played from the next frame). A frame test may link a
  // recording version of eve_frame.cpp in place of this one.
  static void ApplyEffects();

  // Frame of event i of the track: 0 when the track has no events, 0xFFFF
  // when the event does not exist.
  static u16 u16_GetFrameOfEventTrl(const EVE_tt_Track* track, u16 i);
  // Frames from the start of event i to the start of event i + 1, modulo
  // 65536; 0 without event data and for the last event.
  static u16 u16_GetDelayOfEventTrl(const EVE_tt_Track* track, u16 i);
  // frame / rate as a 32-bit float.
  static f32 f32_FrameToTimeTrl(u16 frame, u16 rate);
  // Length in seconds of event i of a track of the list: the frame delay
  // divided by the list's frame rate. A list with a frame rate of 0 gives
  // +infinity: no elapsed time ever matches it, so the player detects no
  // event end on such a list (and never divides by zero).
  static f32 f32_GetDelayOfEventTrl(const EVE_tt_ListTracks* list, const EVE_tt_Track* track, u16 i);

  // A new camera order of a kind (1 orient-to, 2 rumble, 3 shake; null for
  // other kinds, or without memory). Defined with the camera orders
  // (modifiers/scene/cam_orders.cpp).
  static CAMOrder* CameraOrderEvent_CreateOrder(u32 kind);

  // ---- Track lists (eve_trl_load.cpp, eve_event_tracks.cpp).

  // Data-store load callback: the list of the entry, or null (refused data
  // is reported naming the key and the fault).
  static void* p_Callback_LoadTrl(LOA_tt_Ref* ref);
  // A new list read from data inside the thread's read bounds (or from the
  // open load stream); null when refused.
  static EVE_tt_ListTracks* pt_LoadTrl(u32 key, const u32* data);
  // Reads the stored list into a zeroed list (version 0xFFFFFFFF or flag
  // 0x80 on failure); `key` names the entry in reports.
  static void LoadTrl(EVE_tt_ListTracks* list, const u32* data, u32 key = 0);
  static char* pu32_LoadEventTrl(EVE_tt_ListTracks* list, EVE_tt_Track* track, char* cursor);
  static char* pu32_LoadBaseEventTrl(EVE_tt_Track* track, u16 index, char* cursor, u16* running);
  // Once per list: the kinds' and the default objects' resolution.
  static void AfterLoadingTrl(EVE_tt_ListTracks* list);
  static void AfterLoadingSpecific(EVE_tt_ListTracks* list);
  static void TrlAddUser(EVE_tt_ListTracks* list, void* user, u16 value, u16 kind);
  static void TrlRemoveUser(EVE_tt_ListTracks* list, void* user);
  // Drops one data-store reference; the last one destroys the list.
  static void DestroyTrl(EVE_tt_ListTracks* list);
  static void DestroyTrlForce(EVE_tt_ListTracks* list, u32 force);
  static void DestroyContentTrl(EVE_tt_ListTracks* list);
  static void DestroyTrackTrl(EVE_tt_Track* track, EVE_tt_ListTracks* list);
  static void DestroySpecificContentTrl(EVE_tt_ListTracks* list);
  // Kinds' hooks, filled by the event kinds (null: the kind reads its common
  // frame only, plays nothing, owns nothing).
  static EVE_tdpfn_LoadEvent mapfn_LoadEvent[EVE_kKindCount];
  static EVE_tdpfn_PlayEvent mapfn_PlayEvent[EVE_kKindCount];
  static EVE_tdpfn_DestroyEvent mapfn_DestroyEvent[EVE_kKindCount];
  // Told when a list with users of kind 0 is destroyed (the actions).
  static void (*mpfn_DeleteRefToDestroyedAnimation)(EVE_tt_ListTracks* list);
  // Reads a stored script trigger into a trigger record; installed by the
  // scripts (null: a signal track with triggers is refused).
  static char* (*mpfn_LoadTrigger)(void* trigger, char* cursor);
  static void (*mpfn_ResolveTrigger)(void* trigger);
  static EVE_tt_SoundOps mst_SoundOps;
  static EVE_tt_DialogOps mst_DialogOps;

  // ---- Event access.
  static u32 u32_GetSizeOfEventTrl(const EVE_tt_Track* track);
  // 1 when the track's events are one-byte frames (compact keys of kinds 2-4).
  static u32 b_ByteFramesTrl(const EVE_tt_Track* track);
  static void* pt_GetBaseEventTrl(const EVE_tt_Track* track, u16 index);
  // Event i as the record of its track's kind (null as pt_GetBaseEventTrl).
  template <class T>
  static T* pt_GetEventTrl(const EVE_tt_Track* track, u16 index) {
    return static_cast<T*>(pt_GetBaseEventTrl(track, index));
  }
  static u16 u16_GetFrameOfEventTrl(const EVE_tt_Track* track, const void* event);
  // Flags of event i (the shared flags with byte frames).
  static u16 u16_GetFlagsOfEventTrl(const EVE_tt_Track* track, u16 i);
  static void MoveTrack(EVE_tt_ListTracks* list, u32 from, u32 to);

  // ---- Parameter blocks.
  static void InitParamsTrl(EVE_tt_ListParams* params, EVE_tt_ListTracks* list, u32, EVE_tt_ObjArray* defaults);
  static void ReinitParamsTrl(OBJ* owner, EVE_tt_ListParams* params, EVE_tt_ListTracks* list, u32 sort);
  static void DestroyParamsTrl(EVE_tt_ListParams* params, EVE_tt_ListTracks* list, u32);
  static void CreateExtendedParam(EVE_tt_Param* param);
  static void InitExtendedParam(EVE_tt_ExtParam* ext);
  static void DestroyExtendedParam(EVE_tt_Param* param);
  // Target: the owner or its default object, or the group member of the channel.
  static void ComputeObjParamsTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, EVE_tt_Track* track,
                                  EVE_tt_Param* param);
  // Swaps track and parameter with those of track `other`.
  static void SwapTrlParams(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, EVE_tt_Track* track,
                            EVE_tt_Param* param, u32 other);
  // Channel-0 tracks first, a father's tracks before its children's.
  static void SortTrl(EVE_tt_ListParams* params, EVE_tt_ListTracks* list);
  // The first three tracks whose target is the object (channel is the
  // channel); -1 where fewer exist.
  static void GetRankObjTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, const OBJ* object, u32* out0,
                            u32* out1, u32* out2);
  static void GetRankChannelTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u8 channel, u32* out0,
                                u32* out1, u32* out2);
  // Replaces old by new as owner and as track target, and in snap events.
  static void ChangeReferenceTrl(EVE_tt_ListParams* params, EVE_tt_ListTracks* list, OBJ* oldObject,
                                 OBJ* newObject);
  static void SetSpecific(EVE_tt_ListTracks* list);
  // Copies the parameters' object table into the list's own (lists without
  // 0x8 and 0x10).
  static void SetDefaultObjOnTrack(EVE_tt_ListTracks* list, EVE_tt_ListParams* params);
  // Gives every track whose object slot a later track also uses a slot of
  // its own, appended to `objects`.
  static void SetIndependantObjTrack(EVE_tt_ListTracks* list, EVE_tt_ObjArray* objects);
  static void DestroySpecificContentTrl_Cinematic(EVE_tt_ListTracks* list);
  // Companion null; for a dialogue track a zeroed block of `bytes`.
  static void AllocTrackSpecific(EVE_tt_Track* track, u32 bytes);
  static void DestroyTrackSpecific(EVE_tt_Track* track);
  static EVE_tt_ObjArray* pt_TRLGetDefaultObjects(EVE_tt_ListTracks* list);

  // ---- Signal tracks (eve_trl_signals.cpp).
  static char* pu32_LoadListSignalTracks(char* cursor, EVE_tt_ListSignalTracks& list);
  static char* pu32_LoadSignalTrack(char* cursor, EVE_tt_SignalTrack& track);
  static void DuplicateSignalTrack(EVE_tt_SignalTrack* dst, const EVE_tt_SignalTrack* src);
  static void DuplicateListSignalTracks(EVE_tt_ListSignalTracks* dst, const EVE_tt_ListSignalTracks* src);
  static void InitListSignalTracks(EVE_tt_ListSignalTracks* list);
  static void InitSignalTrack(EVE_tt_SignalTrack* track);
  static void DestroySignalTrack(EVE_tt_SignalTrack* track);
  static void DestroyListSignalTracks(EVE_tt_ListSignalTracks* list);
  static void RemoveListSignalTracks(EVE_tt_ListTracks* list);
  static EVE_tt_SignalTrack* pt_FindSignalTrack(EVE_tt_ListTracks* list, u32 id);
  static u32 u32_FindSignal(const EVE_tt_SignalTrack* track, u16 id, u32 after);
  static u32 b_GetSignalAtFrame(EVE_tt_SignalTrack* track, u16 frame, EVE_tt_Signal** out);
  static u32 b_HasSignalsAtFrameRange(const EVE_tt_SignalTrack* track, u16 from, u16 to);
  static u32 b_HasSignalIdAtFrameRange(const EVE_tt_SignalTrack* track, u16 id, u16 from, u16 to);
  static u32 b_GetSignalsAroundFrame(const EVE_tt_SignalTrack* track, u16 frame, EVE_tt_SignalInterval& out);
  static f32 f32_FindMostRelevantTime(const EVE_tt_ListTracks* list, const EVE_tt_SignalTrack* track,
                                      const EVE_tt_SignalInterval& interval, f32 time);

  // ---- Track player, event road (eve_trl_player.cpp).
  static f32 f32_GetTotalTimeTrackTrl(const EVE_tt_ListTracks* list, u32 track);
  static u16 u16_GetTotalFramesTrackTrl(const EVE_tt_ListTracks* list, u32 track);
  static f32 f32_GetCurTimeTrackTrl(const EVE_tt_ListTracks* list, const EVE_tt_ListParams* params, u32 track);
  static u16 u16_GetCurFrameTrackTrl(const EVE_tt_ListTracks* list, const EVE_tt_ListParams* params, u32 track);
  static u16 u16_FrameToEvent(const EVE_tt_Track* track, u16 frame, u16* offset);
  static u16 u16_TimeToFrameTrl(f32 time, u16 fps, u32 nearest);
  static void ReinitOneTrackTrl(EVE_tt_ListTracks* list, EVE_tt_Track* track, EVE_tt_Param* param);
  static void ResetTimeTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params);
  static void SetTimeToEndTrackTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u32 track);
  static void SetCurTimeTrackTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u32 track, f32 time,
                                 u32 forward, u32 snap);
  static void SetCurTimeTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 time, u32 toStart, u32 toEnd,
                            u32 framePlusOne, u32 forward, u32 snap);
  static void PlayTre(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt, u32);
  static void PlayTreEvts(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt);
  static void SyncWithSoundTrack(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt);
  static f32 f32_PlayOneTrackTrl(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u32 track, EVE_tt_Param* param,
                                 f32 dt, u8);
  static void AllTracksBeforePlay(EVE_tt_ListTracks* list, EVE_tt_ListParams* params);
  // Jumps over the events a step passes: the event before the first one
  // starting at or after the step's target becomes current (1), with the
  // parameters' remaining time reduced by the time skipped; 0 when no event
  // starts after the target.
  static u32 b_JumpToGoodEvent(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 event, EVE_tt_ListParams* params,
                               EVE_tt_Param* param);

  // ---- Track player, animation road (eve_trl_anim.cpp).
  // Flags: 0x2 pose-evaluator mode (root tracks only), 0x10 no bone
  // re-parenting pass, 0x80 translation tracks of channels other than 0
  // and 1 are not played; the low byte goes to the kinds.
  static f32 f32_PlayTrlAni(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt, u32 flags, SKL* skl,
                            MTH_tt_TrMatrix* rootMotion, MTH_tt_TrMatrix* keyMatrix);
  static f32 f32_PlayTrlAniEvts(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt, u32 flags, SKL* skl,
                                MTH_tt_TrMatrix* keyMatrix);
  static f32 f32_PlayOneTrackTrlAni(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u32 track,
                                    EVE_tt_Param* param, f32 dt, u32 flags, MTH_tt_TrMatrix* keyMatrix);
  static void PlayTrlAniSpecialTracks(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt, u32 flags);
  static void PlayTrlIK(EVE_tt_ListTracks* list, EVE_tt_ListParams* params);
  // The root's transform at the list's current position (root motion).
  static void GetMagicBoxCurrentInfos(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, MTH_tt_TrMatrix* out);
  static void SetInitTrackTrl(EVE_tt_Track* track, EVE_tt_Param* param);
  // The translation keys' inverse kinematics of a target (the transform
  // keys install it; null: none).
  static u32 (*mpfn_ComputeIK)(OBJ* target, u32 flag, u32);
  // Poses a skeleton from the list's evaluator block at a time (the pose
  // evaluator installs it; null: none).
  static void (*mpfn_EvaluatePose)(EVE_tt_ListTracks* list, SKL* skl, f32 time);
  // The engine's fixed time step (0 without an engine).
  static f32 f32_FixedTimeStep();

  // The player's globals.
  static u32 mb_EventPlayTrl;
  static f32 mf32_EventPlayTrlDT;
  static f32 mf32_CurEventRatio;
  static u32 mb_DisableIK;
  static u32 mb_PlayEndPrevIfExactlyOnEvt;

  // ---- Control-point curves (eve_ctrl_pts.h).

  // Reads u32 N, N points and K joint times (all mode 2). Null, with a
  // report, when the data is cut short or N is above EVE_kCtrlPtsMax; the
  // caller owns the record (DestroyControlPoints, then delete).
  static EVE_tt_CtrlPts* pt_LoadControlPoints(char** cursor);
  static void DestroyControlPoints(EVE_tt_CtrlPts* points);
  static u32 u32_GetNumTimeKeys(const EVE_tt_CtrlPts* points);
  static u32 u32_GetNumSegments(const EVE_tt_CtrlPts* points);
  // The segment of time t (the number of joint times <= t, at most S - 1)
  // and the local time inside it; -1 for null or no segment.
  static u32 u32_GetSegmentAt(const EVE_tt_CtrlPts* points, f32 t, f32* local);
  // The four points of a segment: into the record, or A and B.
  static void GetSegmentPts(const EVE_tt_CtrlPts* points, u32 segment, const MTH_tt_Vector3* a,
                            const MTH_tt_Vector3* b, const MTH_tt_Vector3** p0, const MTH_tt_Vector3** p1,
                            const MTH_tt_Vector3** p2, const MTH_tt_Vector3** p3);
  // The multi-segment curve at t (cubic Bernstein form); a curve without
  // segment gives the straight blend from A to B.
  static void GetBezierPosAt(const EVE_tt_CtrlPts* points, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, f32 t,
                             MTH_tt_Vector3* out);
  // By shape: 0x2 one cubic A, P[0], P[1], B; else 0x1 the quadratic A,
  // P[0], B; else 0x4 the multi-segment curve; no bit: out unchanged.
  static void GetControlPointPosAt(const EVE_tt_CtrlPts* points, u32 shape, const MTH_tt_Vector3* a,
                                   const MTH_tt_Vector3* b, f32 t, MTH_tt_Vector3* out);

  // ---- The modifier, labels and global effects (eve_modifier.cpp).
  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  void Apply() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewEVEInstance(owner, reuse); }
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void ChangeReference(OBJ* oldObject, OBJ* newObject) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;
  static MDF* spo_GetNewEVEInstance(OBJ* owner, MDF* existing);
  // Reads the ".eve" record; null (with a report naming the key and the
  // fault) when it is cut short or its header is refused.
  static void* p_Callback_LoadEVE(LOA_tt_Ref* ref);
  // The record reader behind it: a new modifier of owner read from the
  // cursor (inside the thread's read bounds), or null with the report.
  static EVE* po_ReadEVE(u32 key, OBJ* owner, char* cursor);
  // First label with that id, or null.
  EVE_tt_Label* pt_SearchLabel(u32 id) const;
  // Starts a list as a global effect of an owner: its slot, or
  // EVE_kMaxEffects (nothing started) when every slot is in use.
  static u32 AddEffect(OBJ* owner, EVE_tt_ListTracks* list);
  // Sets the target of one track of an effect; nothing out of range.
  static void EffectSetObj(u32 slot, u32 track, OBJ* object);
  static EVE_tt_ListTracks* mapt_EffTrl[256];
  static EVE_tt_ListParams mat_EffParams[256];
  static u32 mu32_NumEffects;

  // ---- Script events, kind 1 (defined by the scripts, script/scr_eve_events.cpp,
  // which install them at start-up).
  static char* ScriptEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                     u16* running);
  static void ScriptTrack_Resolve(EVE_tt_ListTracks* list, EVE_tt_Track* track);
  static void ScriptEvent_Play(EVE_tt_Track* track, void* event, EVE_tt_ListParams* params, EVE_tt_Param* param);
  static void ScriptEvent_Destroy(EVE_tt_Track* track, u16 index);
  // Resolution of a kind's references once its list is loaded (null: none).
  static void (*mapfn_ResolveTrack[EVE_kKindCount])(EVE_tt_ListTracks* list, EVE_tt_Track* track);
  // Queues the resources a kind's track names, once its whole list was read
  // (null: none). A refused list queues nothing: no queued slot outlives
  // the records it points into.
  static void (*mapfn_QueueTrack[EVE_kKindCount])(EVE_tt_Track* track);

  // ---- Snap, bone-snap and bone-sound events (eve_events_snap.cpp; keys
  // in eve_events.h). A snap key places a slave object or bone on a master
  // bone; a bone-snap key moves part of the list owner's skeleton so that
  // one of its bones lands on a master bone; a bone-sound key plays or stops
  // a sound of a sound kit on the track's object.
  static char* SnapEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                   u16* running);
  static char* AnimSnapEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                       u16* running);
  static char* AnimSnapEvent_pu32_LoadDeprecated(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index,
                                                 char* cursor, u16* running);
  static char* AnimSoundEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                        u16* running);
  static void SnapTrack_Resolve(EVE_tt_ListTracks* list, EVE_tt_Track* track);
  static void AnimSnapTrack_Resolve(EVE_tt_ListTracks* list, EVE_tt_Track* track);
  static void SnapEvent_BeforePlay(EVE_tt_ListTracks* list, EVE_tt_Track* track, EVE_tt_ListParams* params,
                                   EVE_tt_Param* param);
  static void AnimSnapEvent_BeforePlay(EVE_tt_ListTracks* list, EVE_tt_Track* track, EVE_tt_ListParams* params,
                                       EVE_tt_Param* param);
  static void SnapEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                             EVE_tt_Param* param, f32 dt);
  // The slave's transform at key `index`; 0 when master or slave bone is
  // missing (nothing to write).
  static u32 SnapEvent_ComputeSlaveTransform(MTH_tt_TrMatrix* out, EVE_tt_ListTracks* list, EVE_tt_ListParams* params,
                                             EVE_tt_Track* track, EVE_tt_Param* param, u16 index, f32 dt,
                                             u32 interpolate, u32 jumping);
  static void SnapEvent_ComputeMasterTransform(MTH_tt_TrMatrix* out, OBJ* slaveBone, const MTH_tt_TrMatrix* frame);
  static OBJ* SnapEvent_po_GetBone(OBJ* object, u16 channel);
  static void AnimSnapEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                                 EVE_tt_Param* param, f32 dt);
  static void AnimSnapEvent_ComputeTransform(const MTH_tt_TrMatrix* moved, MTH_tt_TrMatrix* out, OBJ* aligned,
                                             const MTH_tt_TrMatrix* frame);
  static OBJ* AnimSnapEvent_po_GetBone(OBJ* object, u16 channel);
  static void AnimSoundEvent_Play(EVE_tt_Track* track, void* key, EVE_tt_ListParams* params, EVE_tt_Param* param);
  // Stops every sound the list's command-3 keys started (list params flag
  // 0x8), and clears the flag.
  static void AnimSoundEvent_StopSoundWithAnim(const EVE_tt_ListTracks* list, EVE_tt_ListParams* params);
  static u32 AnimationEvent_b_SnapMoveSklOwner(OBJ* object, const EVE_tt_SnapObjEvent* key, OBJ* other);
  static void SnapEvent_Destroy(EVE_tt_Track* track, u16 index);
  static void AnimSnapEvent_Destroy(EVE_tt_Track* track, u16 index);
  // The sound kit's play and stop on an object's bone (object, kit number,
  // sound index, flags); installed from above the animation library (null:
  // no sound).
  static i32 (*mpfn_PlayOnBoneWithSnk)(OBJ* object, i32 kit, i32 index, u32 flags);
  static i32 (*mpfn_StopOnBoneWithSnk)(OBJ* object, i32 kit, i32 index, u32 flags);

  // ---- Morphing, sub-animation, morph sub-list and action events
  // (eve_events_anim.cpp, eve_events_morph.cpp, eve_events_subanim.cpp;
  // records in eve_events_anim.h). Loaders: the advanced cursor, or null
  // with a report naming the key and the fault (an action key of an unknown
  // format is refused too).
  static char* MorphingEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                       u16* running);
  static char* AnimationEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                        u16* running);
  static char* ActionEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                     u16* running);
  static void MorphingEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                                 EVE_tt_Param* param);
  // The blend of a key towards the next one by x: at most 12 (id, weight)
  // pairs, the entries left over with id 0xFFFFFFFF.
  static void MorphingEvent_BlendPairs(const EVE_tt_MORPHevent* key, const EVE_tt_MORPHevent* next, f32 x, u32* ids,
                                       f32* weights);
  static void MorphingEvent_PlayVertex(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                       const EVE_tt_MORPHevent* key, const EVE_tt_MORPHevent* next, f32 x);
  static void MorphingEvent_PlayBone(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                     const EVE_tt_MORPHevent* key, const EVE_tt_MORPHevent* next, f32 x);
  static void MorphingEvent_PlayAct(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                    const EVE_tt_MORPHevent* key, const EVE_tt_MORPHevent* next, f32 x);
  static GOM_morph* MorphingEvent_po_GetModifier(EVE_tt_Param* param, EVE_tt_Track* track);
  static SKL* MorphingEvent_po_GetSkl(EVE_tt_Param* param, EVE_tt_Track* track);
  static ACT* MorphingEvent_GetAct(EVE_tt_Param* param, EVE_tt_Track* track);
  static void MorphingEvent_Destroy(EVE_tt_Track* track, u16 index);
  static void AnimationEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                                  EVE_tt_Param* param, OBJ* object, f32 dt);
  static void MorphEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                              EVE_tt_Param* param, OBJ* object, f32 dt);
  static void AnimationEvent_PlayAnimation(OBJ* object, EVE_tt_Track* track, EVE_tt_Param* param, u32 first,
                                           u32 restart, u32 followPrevious, EVE_tt_ListTracks* list);
  // The root transform (channel 0) of a list at a time.
  static void AnimationEvent_GetRootTransform(const EVE_tt_ListTracks* list, f32 time, MTH_tt_TrMatrix* out);
  static EVE_tt_ListTracks* AnimationEvent_pt_GetAnimation(const EVE_tt_ListTracks* list, const EVE_tt_Track* track,
                                                         u16 index);
  static void AnimationEvent_SetAnimation(EVE_tt_AniEvent* key, EVE_tt_ListTracks* animation);
  static void AnimationEvent_InitializePlayer(EVE_tt_Param* param);
  static void AnimationEvent_SetPlayerEvent(EVE_tt_Param* param, u16 index);
  static void AnimationEvent_DestroyPlayer(EVE_tt_ListTracks* list, EVE_tt_Param* param, EVE_tt_Track* track);
  static void AnimationEvent_UpdateParameters(OBJ* object, EVE_tt_ListTracks* oldList, EVE_tt_ListTracks* newList,
                                              EVE_tt_ListParams*& params);
  static void AnimationEvent_Destroy(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index);
  static void ActionEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                               EVE_tt_Param* param, f32 dt);
  // ---- Camera events, kind 12 (eve_events_camera.cpp; blocks in
  // eve_events_camera.h). Loaders return the advanced cursor, or null with a
  // report naming the key and the fault.
  static char* CameraEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                     u16* running);
  static char* CameraInterpEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_CameraEvent* key, char* cursor);
  static char* CameraOrderEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_CameraEvent* key, char* cursor);
  // Play steps; the parameter's duration is the key's (set by the kind's
  // registered play step).
  static void CameraEvent_Play(EVE_tt_Track* track, EVE_tt_CameraEvent* key, EVE_tt_ListParams* params,
                               EVE_tt_Param* param);
  static void CameraInterpEvent_Play(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                     EVE_tt_CameraEvent* key);
  static void CameraOrderEvent_Play(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                    EVE_tt_CameraEvent* key);
  static void CameraEvent_Destroy(EVE_tt_Track* track, u16 index);
  static void CameraInterpEvent_Destroy(EVE_tt_CameraEvent* key);
  static void CameraInterpEvent_DestroyExtended(EVE_tt_CameraEvent* key);
  static void CameraOrderEvent_Destroy(EVE_tt_CameraEvent* key);
  static void ResolveEventTrl_camera(EVE_tt_ListTracks* list, EVE_tt_Track* track);
  static void CameraInterpEvent_Resolve(EVE_tt_Track* track, EVE_tt_CameraEvent* key, u32 parameter);
  static void CameraOrderEvent_Resolve(EVE_tt_Track* track, EVE_tt_CameraEvent* key, u32 parameter);
  // The key after the parameter's current one; the first key when the
  // current one is at or past the second-to-last.
  static EVE_tt_CameraEvent* pt_GetNextEvent_camera(const EVE_tt_Track* track, const EVE_tt_Param* param);
  // 1 with the field of view of an interpolation key, else 0.
  static u32 b_GetNextEventFOV_camera(const EVE_tt_CameraEvent* key, f32& out);
  static f32 f32_InterpoleTimeTrl_camera(const EVE_tt_Param* param, const EVE_tt_CameraEvent* key);
  static MTH_tt_Curve* pt_GetCurveTrl_camera(const EVE_tt_CameraEvent* key);
  // The key's reference frame (orders leave out untouched).
  static void GetEventObjMatrix_camera(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                       const EVE_tt_CameraEvent* key, MTH_tt_TrMatrix* out);
  // The next key's position and rotation in the space of the current key's
  // frame; 0 when the next key is no interpolation key.
  static u32 b_GetNextEventPos_camera(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                      const EVE_tt_CameraEvent* key, const EVE_tt_CameraEvent* next,
                                      const MTH_tt_TrMatrix* frame, MTH_tt_Vector3* out);
  static u32 b_GetNextEventRot_camera(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                      const EVE_tt_CameraEvent* key, const EVE_tt_CameraEvent* next,
                                      const MTH_tt_TrMatrix* frame, MTH_tt_Quaternion* out);
  static EVE_tt_CameraOrderOps mst_CameraOrderOps;

  // ---- Value and comment events (eve_events_values.cpp, eve_events.h).
  static char* ValueEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                    u16* running);
  static void ValueEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                              EVE_tt_Param* param);
  static void ValueEvent_Destroy(EVE_tt_Track* track, u16 index);
  static char* CommentEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                      u16* running);

  // ---- Sound, dialogue and post-effect events (eve_events_sound.cpp,
  // eve_events_dialog.cpp; records and blocks in eve_events.h).
  static char* SoundEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                    u16* running);
  static void SoundEvent_Play(EVE_tt_Track* track, void* event, EVE_tt_ListParams* params, EVE_tt_Param* param);
  static void SoundEvent_Destroy(EVE_tt_Track* track, u16 index);
  static char* DialogEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                     u16* running);
  // Reads the dialogue track block into the track's block (made here when
  // missing); the advanced cursor, or null with a report.
  static char* DialogTrack_pu32_Load(EVE_tt_Track* track, char* cursor);
  static void DialogTrack_Resolve(EVE_tt_ListTracks* list, EVE_tt_Track* track);
  static void DialogEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                               EVE_tt_Param* param, f32 dt);
  static char* AFXEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                  u16* running);
  static void AFXEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index);
  static void AFXEvent_Destroy(EVE_tt_Track* track, u16 index);

  // ---- Transform keys, kinds 2, 3 and 4 (eve_keys.cpp, records in eve_keys.h).
  // Loaders: (list, track, event index, cursor, running frame) -> cursor, or
  // null with a report naming the track, the key and the fault.
  static char* InterpEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                     u16* running);
  static char* TranslationEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                          u16* running);
  static char* RotationEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                       u16* running);
  static char* ScaleEvent_pu32_Load(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, char* cursor,
                                    u16* running);
  // Play steps; `frame` is the destination frame of the skeletal player, or
  // null. The list gives the key's duration.
  static void TranslationEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index,
                                    EVE_tt_ListParams* params, EVE_tt_Param* param, MTH_tt_TrMatrix* frame);
  static void RotationEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                                 EVE_tt_Param* param, MTH_tt_TrMatrix* frame);
  static void ScaleEvent_Play(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params,
                              EVE_tt_Param* param, MTH_tt_TrMatrix* frame);
  // The destination frame the registered play steps hand on (null: none).
  static MTH_tt_TrMatrix* mpst_KeyDestFrame;
  // Value getters: pointers into the stored data (null for compressed forms
  // or no value), and expanding forms that write zero, identity quaternion
  // or identity matrix when there is no value (they return 0 then).
  static const MTH_tt_Vector3* pt_GetPosTrl_tra(const EVE_tt_Track* track, u16 index);
  static const MTH_tt_Vector3* pt_GetNextPosTrl_tra(const EVE_tt_Track* track, u16 index);
  static const MTH_tt_Quaternion* RotationEvent_pt_GetOrientation(const EVE_tt_Track* track, u16 index);
  static const MTH_tt_Quaternion* RotationEvent_pt_GetNextOrientation(const EVE_tt_Track* track, u16 index);
  static const MTH_tt_Matrix33* ScaleEvent_pt_GetScale(const EVE_tt_Track* track, u16 index);
  static const MTH_tt_Matrix33* ScaleEvent_pt_GetNextScale(const EVE_tt_Track* track, u16 index, const void* current);
  static u32 GetPosTrl_tra(const EVE_tt_Track* track, u16 index, MTH_tt_Vector3* out);
  static u32 GetNextPosTrl_tra(const EVE_tt_Track* track, u16 index, MTH_tt_Vector3* out);
  static u32 RotationEvent_GetOrientation(const EVE_tt_Track* track, u16 index, MTH_tt_Quaternion* out);
  static u32 RotationEvent_GetNextOrientation(const EVE_tt_Track* track, u16 index, MTH_tt_Quaternion* out);
  static u32 ScaleEvent_GetScale(const EVE_tt_Track* track, u16 index, MTH_tt_Matrix33* out);
  static u32 ScaleEvent_GetNextScale(const EVE_tt_Track* track, u16 index, MTH_tt_Matrix33* out);
  // Time curve of a key (extension word 7 with 0x80A0, else the word).
  static MTH_tt_Curve* InterpEvent_pt_GetCurve(const EVE_tt_Track* track, u16 index);
  static void InterpEvent_SetCurve(EVE_tt_Track* track, u16 index, MTH_tt_Curve* curve);
  static f32 InterpEvent_f32_EvaluateTime(EVE_tt_ListTracks* list, EVE_tt_Track* track, u16 index,
                                          EVE_tt_Param* param);
  static OBJ* InterpEvent_po_GetParent(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param, u16 index);
  static void InterpEvent_SetParent(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param, u16 index);
  // The reference frame of a key into out; the object whose matrix was
  // taken (null for the identity).
  static OBJ* InterpEvent_po_GetObjectMatrix(EVE_tt_ListParams* params, EVE_tt_Track* track, EVE_tt_Param* param,
                                             u16 index, MTH_tt_TrMatrix* out);
  static u32 InterpEvent_b_ComputeIK(OBJ* end, u32 flag, u32 ignored);
  static void InterpEvent_Destroy(EVE_tt_Track* track, u16 index);
  static void InterpEvent_DestroyExtended(EVE_tt_Track* track, void* event);
  static f32 f32_TraKeyError(const EVE_tt_Track* track, u16 key);
  static f32 RotationEvent_f32_GetKeyError(const EVE_tt_Track* track, u16 key);
  static f32 ScaleEvent_f32_GetKeyError(const EVE_tt_Track* track, u16 key);
  static f32 InterpEvent_f32_GetMBSpeed(const EVE_tt_ListTracks* list);
  static OBJ* InterpEvent_po_GetMB(const EVE_tt_ListTracks* list, const EVE_tt_ListParams* params);
  static u32 u32_GetTrackByChannel(const EVE_tt_ListTracks* list, u16 channel, u16 type);
  static void GetTrackByChannel(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u16 channel, u16 type,
                                EVE_tt_Track** track, EVE_tt_Param** param);
  static u32 u32_GetTrackByObj(const EVE_tt_ListTracks* list, const EVE_tt_ListParams* params, const OBJ* object,
                               u16 type);
  static void GetTrackByObj(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, const OBJ* object, u16 type,
                            EVE_tt_Track** track, EVE_tt_Param** param);
  // The value a key of a list up to version 6 stores before its extension.
  static MTH_tt_Quaternion mt_OldIntEventData;

  EVE_tt_ObjArray* mpst_ObjArray;
  EVE_tt_ListTracks* mpst_ListTracks;
  EVE_tt_ListParams mst_Params;
  EVE_tt_Label* mpst_Labels;
  u32 mu32_LabelCount;
  u32 mu32_ExtraKeyCount;
  sys::Ptr32<OBJ>* mpst_ExtraKeys;
};

// The compressed pose evaluator singleton (eve_anim_evaluator.cpp): its
// spill-cache table, the work area the pose stack spills into and the
// output buffer that holds the pose stack, all made once.
struct EVE_AnimPoseCache;
class EVE_AnimEvaluator {
 public:
  // Creates the singleton on first use.
  static EVE_AnimEvaluator* po_Get();
  // Destroys the singleton when it exists (at engine shutdown).
  static void Release();
  void Destroy();
  // Poses the skeleton's bones from 1 on (within its play level) from the
  // clip at a time, over the model's evaluator skeleton.
  void EvaluatePose(SKL* skl, const void* clip, u32 clipSize, f32 time);

  EVE_AnimPoseCache* mpst_Cache = nullptr;
  u8* mpu8_WorkArea = nullptr;
  u8* mpu8_Output = nullptr;

 private:
  EVE_AnimEvaluator();
  ~EVE_AnimEvaluator();
};
