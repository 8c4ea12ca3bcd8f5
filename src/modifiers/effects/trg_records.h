// The mode records of the trail generator (TRG). The modifier fills the
// record of its current mode every frame and the trail renderer (K3D_TRG)
// reads the same record when it draws. Records are plain data: the arrays
// they point at belong to the modifier's holders (trg_modifier.h).
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class OBJ;
struct MTH_tt_Curve;

// Trail modes.
inline constexpr u32 TRG_kModeNone = 0;
inline constexpr u32 TRG_kModeRectangles = 1;
inline constexpr u32 TRG_kModeSkidmarks = 2;
inline constexpr u32 TRG_kModeProfiler = 3;
inline constexpr u32 TRG_kModeXMen = 4;

// ---- Mode 1: rectangles.

// Rectangle flags.
inline constexpr u32 TRG_kRectAlive = 0x1;
inline constexpr u32 TRG_kRectRecomputeNormal = 0x2;
inline constexpr u32 TRG_kRectFading = 0x4;
// No slot (free-list ends).
inline constexpr i32 TRG_kNoSlot = -1;

struct TRG_tt_Rectangle_Link_ {
  MTH_tt_Vector3 st_Position;
  MTH_tt_Vector3 st_Normal;
  MTH_tt_Vector3 st_Direction;
  f32 f32_Width;
  f32 f32_Height;
  u32 u32_Flags;
  f32 f32_LifeLeft;
  f32 f32_Fade;
  u32 u32_Color;
  i32 i32_Id;
  OBJ* po_Linked;
  const MTH_tt_TrMatrix* pt_LinkedMatrix;  // null when not linked
  // A free slot: u32_Free is 1 and i32_NextFree the next free slot.
  u32 u32_Free;
  i32 i32_NextFree;
  // The rectangle holds a loader reference on its linked object.
  u32 u32_HoldsRef;
};

struct TRG_tt_RectangleData {
  u8 u8_CreateRequest;
  f32 f32_Width;
  f32 f32_Height;
  u32 u32_Capacity;
  u32 u32_Used;
  u32 u32_Alive;
  i32 i32_FreeHead;
  u32 u32_Flags;
  u32 u32_Dirty;
  u32 u32_Color;
  MTH_tt_Vector3 st_Position;
  MTH_tt_Vector3 st_Direction;
  MTH_tt_Vector3 st_Normal;
  f32 f32_Life;
  f32 f32_Fade;
  i32 i32_Id;
  TRG_tt_Rectangle_Link_* pst_Rects;  // capacity records
  OBJ* po_Linked;
};

// ---- Mode 2: skid marks.

// Skid data and point flags.
inline constexpr u32 TRG_kSkidAlphaCurve = 0x1;
inline constexpr u32 TRG_kSkidWidthCurve = 0x4;
inline constexpr u32 TRG_kSkidAlive = 0x8;
// Skid states and states at laying.
inline constexpr u32 TRG_kSkidStopped = 0;
inline constexpr u32 TRG_kSkidStarted = 1;
inline constexpr u32 TRG_kSkidRunning = 2;
inline constexpr u32 TRG_kSkidFirstOfStrip = 1;
inline constexpr u32 TRG_kSkidFollowing = 2;

struct TRG_tt_SkidPoint {
  MTH_tt_Vector3 st_Position;
  MTH_tt_Vector3 st_Anchor;
  MTH_tt_Vector3 st_Normal;
  MTH_tt_Vector3 st_Direction;
  f32 f32_Width;
  u32 u32_NormalMode;
  u16 u16_Zero;
  u32 u32_Flags;
  f32 f32_Length;
  u32 u32_Color;
  u32 u32_Next;
  u32 u32_LaidState;
  f32 f32_Age;
};

struct TRG_tt_SkidData {
  u32 u32_SideMode;
  i32 i32_Command;
  f32 f32_TextureLength;
  f32 f32_Width;
  f32 f32_MinDistance;
  f32 f32_Length;
  i32 i32_Current;
  u32 u32_Capacity;
  u32 u32_Used;
  u32 u32_Alive;
  i32 i32_FreeHead;
  u32 u32_Oldest;
  u32 u32_Flags;
  u32 u32_Dirty;
  u32 u32_NormalMode;
  u32 u32_Color;
  MTH_tt_Vector3 st_Position;
  MTH_tt_Vector3 st_Normal;
  MTH_tt_Vector3 st_Direction;
  u32 u32_State;
  u32 u32_TextureMode;
  MTH_tt_Curve* pt_AlphaCurve;
  MTH_tt_Curve* pt_WidthCurve;
  TRG_tt_SkidPoint* pst_Points;  // capacity records
  u32 u32_Cleared;
};

// ---- Mode 3: profiler.

struct TRG_tt_ProfilePoint {
  MTH_tt_Vector3 st_Position;
  MTH_tt_Vector3 st_Velocity;
  MTH_tt_Vector3 st_PositionJitter;
  MTH_tt_Vector3 st_VelocityJitter;
  MTH_tt_Vector3 st_Acceleration;
  f32 f32_Floor;
  u32 u32_Color;
  u32 u32_Extra;
};

struct TRG_tt_ProfileSegment {
  u32 u32_First;
  u32 u32_Second;
  f32 f32_U0;
  f32 f32_U1;
};

struct TRG_tt_ProfileState {
  MTH_tt_Vector3 st_Position;
  MTH_tt_Vector3 st_Velocity;
  MTH_tt_Vector3 st_Normal;
  f32 af32_Rotation[4];
  u32 u32_Color;
  f32 f32_Floor;
};

// The spray wake's 21 words.
struct TRG_tt_SprayState {
  MTH_tt_Vector3 st_Direction;
  MTH_tt_Vector3 st_Side;
  f32 af32_Words[2];
  f32 f32_SurfaceHeight;
  f32 f32_OuterSideSpeed;
  f32 f32_InnerSideSpeed;
  f32 f32_OuterLift;
  f32 f32_InnerLift;
  f32 f32_Speed;
  f32 f32_Jitter;
  f32 f32_OuterHalfWidth;
  f32 f32_MiddleHalfWidth;
  f32 f32_InnerHalfWidth;
  f32 af32_FloorParts[2];
  f32 f32_UseObjectFrame;
};

// Profile kinds.
inline constexpr u32 TRG_kProfileLine = 1;
inline constexpr u32 TRG_kProfileSpray = 2;
inline constexpr u32 TRG_kProfileLineWake = 3;
inline constexpr u32 TRG_kProfileCircle = 4;
inline constexpr u32 TRG_kProfileCircleSplash = 5;

// The point template applied to stored points.
struct TRG_tt_ProfileTemplate {
  MTH_tt_Vector3 st_Velocity;
  MTH_tt_Vector3 st_PositionJitter;
  MTH_tt_Vector3 st_VelocityJitter;
  MTH_tt_Vector3 st_Acceleration;
  f32 f32_Floor;
  u32 u32_Color;
  u32 u32_Extra;
};

struct TRG_tt_ProfilerData {
  u32 u32_Kind;
  u32 u32_Centred;
  u32 u32_Axis;
  f32 f32_Spacing;
  f32 f32_Radius;
  u32 u32_RequestedPoints;
  MTH_tt_Vector3 st_CentreOffset;
  TRG_tt_SprayState* pst_Spray;  // kind 2 only
  f32 f32_Gravity;
  MTH_tt_Vector3 st_Damping;
  u32 u32_Active;
  f32 f32_MinSpacing;
  u16 u16_VSteps;
  MTH_tt_Vector3 st_Normal;
  f32 af32_Rotation[4];
  u32 u32_ComputeNormals;
  u32 u32_PerSegmentVertices;
  u32 u32_PointCount;
  TRG_tt_ProfilePoint* pst_Points;
  u32 u32_SegmentCount;
  TRG_tt_ProfileSegment* pst_Segments;
  u32 u32_SliceCount;
  u32 u32_CurrentSlice;
  u32* pu32_SliceFlags;
  TRG_tt_ProfileState* pst_States;  // slice count x point count
  u32 u32_TriangleCount;
  u32 u32_VertexCount;
  MTH_tt_Vector3 st_FrameX;
  MTH_tt_Vector3 st_FrameY;
  MTH_tt_Vector3 st_FrameZ;
  MTH_tt_Vector3 st_FrameOrigin;
  u32 u32_SelectedPoint;
  u32 u32_SelectedSegment;
  u32 u32_Hold;
  u32 u32_DefaultsPending;
  u32 u32_FollowObject;
  u32 u32_StoredPointCount;
  u32 u32_StoredSegmentCount;
  u32 u32_StoredSliceCount;
  TRG_tt_ProfilePoint* pst_StoredPoints;
  TRG_tt_ProfileSegment* pst_StoredSegments;
  TRG_tt_ProfileTemplate st_Template;
  u32 u32_PresetPending;
  u32 u32_NewSliceFlag;
  u32 u32_HasProfile;
};

// Profiles are drawn with 16-bit indices: points x slices stays below this.
inline constexpr u32 TRG_kMaxProfileVertices = 65535;

// ---- Mode 4: bone ribbons.

inline constexpr u32 TRG_kXMenSmooth = 0x1;
inline constexpr u32 TRG_kXMenCentred = 0x10;
// Ribbon states.
inline constexpr u32 TRG_kBoneHidden = 0;
inline constexpr u32 TRG_kBoneRunning = 1;
inline constexpr u32 TRG_kBoneStopping = 2;
inline constexpr u32 TRG_kBoneStopped = 3;
// Ring exponents Reinit accepts; ribbons x 8 x 2^exponent vertices stay
// within 16-bit indices.
inline constexpr u32 TRG_kMaxRingExponent = 10;
inline constexpr u32 TRG_kMaxRibbonVertices = 65536;

struct TRG_tt_PointPair {
  MTH_tt_Vector3 st_A;
  MTH_tt_Vector3 st_B;
};

struct TRG_tt_XMenBone {
  u32 u32_Bone;
  f32 f32_Length;
  MTH_tt_Vector3 st_Offset;
  MTH_tt_Vector3 st_Direction;
  u32 u32_State;
  TRG_tt_PointPair st_Frozen;
  u32 u32_FrozenSlot;
};

struct TRG_tt_XMenData {
  u32 u32_Hidden;
  u32 u32_Flags;
  u32 u32_RibbonCount;
  u32 u32_Head;
  u32 u32_WidthMode;
  f32 f32_Period;
  f32 f32_Timer;
  u32 u32_LastFrame;
  u32 u32_FrameCounter;
  u32 u32_Exponent;
  u32 u32_Color;
  TRG_tt_XMenBone* pst_Ribbons;
  TRG_tt_PointPair* pst_Ring;  // ribbon count x 2^exponent pairs
  // The renderer's smoothing scratch: 4 x 2^exponent pairs.
  TRG_tt_PointPair* pst_Scratch;
  // Ring length the buffers were made for (0: no ring yet).
  u32 u32_RingLength;
};
