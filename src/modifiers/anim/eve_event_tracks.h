// EVE: the event modifier and its track lists. Here only what the engine core
// needs of them today: the modifier's members, its start and end calls with
// the engine, and the frame arithmetic of event tracks that the animation-
// event player uses. The animation subsystem gives track lists their
// loading, players and event kinds.
#pragma once

#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class OBJ;
class CAMOrder;
struct EVE_tt_CtrlPts;
struct LOA_tt_Ref;

// A track of timed events. Every event record starts with its u16 frame;
// records follow one another `u16_EventStride` bytes apart (the stride of
// the track's event kind).
struct EVE_tt_Track {
  void* p_Events;  // null when the track has no event data
  u16 u16_EventCount;
  u16 u16_EventStride;
};

// A list of tracks played together.
struct EVE_tt_ListTracks {
  EVE_tt_Track* pst_Tracks;
  u32 u32_TrackCount;
  u32 u32_Flags;
  u8 u8_FramesPerSecond;  // 60 for lists stored before version 4
};

// Object keys until resolved, then objects.
struct EVE_tt_ObjArray {
  u32 u32_Count;
  sys::Ptr32<OBJ>* pst_Entries;
};

// The player state of one track: time spent in the current event and the
// current event's index.
struct EVE_tt_Param {
  f32 f32_Time;
  u16 u16_CurrentEvent;
};

// The player state of a list: one parameter record per track.
struct EVE_tt_ListParams {
  EVE_tt_Param* pst_Params;
  u32 u32_Count;
};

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
  // Destroys all global effect track lists and their parameters (none yet).
  static void CloseEffects();
  // Plays every global effect track list by the frame time (none yet). Weak,
  // so that a test program may replace it with a recording double.
  static void ApplyEffects();

  // Frame of event i of the track: 0 when the track has no event data,
  // 0xFFFF when the event does not exist.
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

  // Track lists as resources (the animation subsystem gives them their
  // stored format): the load callback, the resolution of a loaded list, and
  // its release at the loader's last reference. No track list loads yet:
  // the callback yields null and the slot stays empty.
  static void* p_Callback_LoadTrl(LOA_tt_Ref* ref);
  static void AfterLoadingTrl(EVE_tt_ListTracks* list);
  static void DestroyTrl(EVE_tt_ListTracks* list);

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

  EVE_tt_ObjArray* mpst_ObjArray;
  EVE_tt_ListTracks* mpst_ListTracks;
  EVE_tt_ListParams mst_Params;
  EVE_tt_Label* mpst_Labels;
  u32 mu32_LabelCount;
  u32 mu32_ExtraKeyCount;
  sys::Ptr32<OBJ>* mpst_ExtraKeys;
};

// The skeletal-animation evaluator singleton.
class EVE_AnimEvaluator {
 public:
  // Destroys the singleton when it exists (none is created yet).
  static void Release();
};
