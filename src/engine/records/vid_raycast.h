// The ray-cast query and result record. The engine's ray casts (and the
// sector ray cast) prepare it with ViD::InitRayCast; the modifiers that cast
// (visuals, collision maps) write the nearest accepted hit into it. It sits
// low on the ladder because those modifiers fill it. Beside it, the
// parameters of the mesh-reaper casts that the collision maps read.
//
// An in-memory record, caller-owned: its pointers are native.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class MDF;

// Query flag bit 0: stop at the first hit instead of the nearest one; bit 1:
// mesh casts also accept triangles facing away from the ray.
inline constexpr u32 ViD_kRayCastFirstHit = 0x1;
inline constexpr u32 ViD_kRayCastBackFaces = 0x2;

struct ViD_tt_RayCast {
  MTH_tt_Vector3 st_HitPosition;
  MTH_tt_Vector3 st_HitNormal;
  u32 au32_Reserved[3];  // the mesh-reaper walk keeps its next normal here
  f32 f32_Length;        // every accepted hit shortens it to the hit distance
  i32 i32_Shape;         // -1: none
  u32 u32_QueryFlags;
  i32 i32_Element;   // -1: none
  i32 i32_Triangle;  // -1: none
  // Set by the casting modifier: during the cast, the table the material
  // filters look up; after a collision-map hit, the hit's game material.
  void* p_MaterialContext;
  void* p_MaterialContext2;
  i32 i32_MaterialId;  // material index of the hit triangle (-1: none)
  MDF* po_HitModifier;
  // The previous hit, tried first by the next cast with this record.
  MDF* po_CachedModifier;
  i32 i32_CachedElement;
  i32 i32_CachedTriangle;
  i32 ai32_SpareCache[2];
};

// The parameters of the mesh-reaper casts the collision maps run for
// scripts: pairs of a set flag and a value. ViD::ReinitMeshReaperParams
// writes the defaults (flags 0, integer values 0, float value 0 = 0.5,
// float values 1 to 4 = -1.0, then -1 and 100).
struct VID_tt_MeshReaperParams_ {
  struct IntParam {
    u32 u32_Set;
    u32 u32_Value;  // 0 or 1
  };
  struct FloatParam {
    u32 u32_Set;
    f32 f32_Value;
  };
  IntParam ast_Int[5];
  FloatParam ast_Float[5];
  i32 i32_Param5;
  i32 i32_Param6;
};
static_assert(sizeof(VID_tt_MeshReaperParams_) == 88);

// The one parameter record of the scripts' mesh-reaper casts (reset by the
// engine's creation and after every reaper cast).
extern VID_tt_MeshReaperParams_ VID_gst_MeshReaperParams;

// The scripts' ray cast: the record every script ray cast fills and the
// script getters read (zero before the first cast).
extern ViD_tt_RayCast VID_gst_ScriptRayCast;
// The mesh-reaper result: written by the mesh-reaper walk in the layout of a
// ray cast (position, normal, the next normal in the reserved words, element,
// triangle, and the edge points A and B in the two spare cache words).
extern ViD_tt_RayCast VID_gst_MeshReaperResult;
