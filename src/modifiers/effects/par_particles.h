// The particle record of an emitter's pool, its look, and the record of a
// particle handed over to another emitter.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

// A particle's look: ARGB colour, three sizes and the texture window.
struct K3D_tt_ParBlend {
  u32 u32_Color;
  f32 f32_SizeX, f32_SizeY, f32_SizeZ;
  f32 f32_U0, f32_V0, f32_U1, f32_V1;
};

// An index of the pool's 16-bit lists that names no record.
inline constexpr u16 PAR_kNoParticle = 0xFFFF;
// Instance flags of a live record.
inline constexpr u16 PAR_kInstMirrorU = 0x1;
inline constexpr u16 PAR_kInstMirrorV = 0x2;
inline constexpr u16 PAR_kInstTileBackwards = 0x4;

// One record of the pool, zeroed at birth. A free record has the phase
// PAR_kNoParticle and its second word is the next free record; a live one
// is on the emitter's live list (new particles at its head).
struct K3D_tt_Particule {
  u16 u16_Phase;
  u16 u16_NextFreeOrFlags;
  u16 u16_PrevLive;
  u16 u16_NextLive;
  MTH_tt_Vector3 v_Position;  // world space, or emitter space with emitter flag 0x200
  MTH_tt_Vector3 v_Speed;
  MTH_tt_Vector3 v_Direction;
  MTH_tt_Vector3 v_AxisA, v_AxisB;
  MTH_tt_Vector3 v_Radial;
  MTH_tt_Vector3 v_PendingForce;
  MTH_tt_Vector3 v_BirthDirection;
  f32 f32_BirthSpeed;
  MTH_tt_Vector3 v_Acceleration;
  f32 f32_TimeLeft;  // -1 marks a particle a constraint killed
  f32 f32_InvDuration;
  f32 f32_PhaseTime;
  f32 f32_Age;
  K3D_tt_ParBlend st_Blend;
  K3D_tt_ParBlend st_StartBlend, st_EndBlend;
  f32 af32_Angles[3];
  f32 af32_RotSpeed[3];
  MTH_tt_Vector3 v_EmitterOffset;
  u32 au32_ColorKeys[8];
  // The ring of trace points: traces only, made by the renderer on first
  // use, owned by the particle (PAR_FreeTrail frees it with the particle).
  void* p_Trail;
  u16 u16_TrailOldest, u16_TrailNewest;
  f32 f32_TrailTimer;
  f32 f32_TraceLength;
  MTH_tt_Vector3 v_Slide;
  f32 f32_SlideLength;
  i32 i32_UserWord;
  f32 f32_TransferClock;
};

// A point of a trace's ring (mu32_TrailLength points from the oldest to the
// newest, in ring order): position and drift (applied and cleared by the
// update), then what the renderer copies from the particle when it sets
// the point: colour, X size, roll angle and, for a trace through the whole
// pool, the particle's index.
struct PAR_tt_TrailPoint {
  MTH_tt_Vector3 v_Position;
  MTH_tt_Vector3 v_Speed;
  u32 u32_Color;
  f32 f32_Size;
  f32 f32_Roll;
  u16 u16_Index;
};

// A particle handed over to an emitter: a copy of the whole record (its
// trail cleared) and the direction of the hand-over.
struct PAR_tt_Transfert_ {
  K3D_tt_Particule st_Particle;
  MTH_tt_Vector3 v_Direction;
};

// Frees a record's trace ring (engine arena) and clears it.
void PAR_FreeTrail(K3D_tt_Particule* particle);
