// The particle meta-surface: an emitter whose model is of type 3 turns up to
// 32 live particles into field sources (balls) and draws one smooth surface
// where their summed field reaches the iso level. The field is sampled
// lazily on a regular grid over the cube [-1, 1]^3 around the owner (one
// grid unit is half the model box's largest extent); starting from each
// ball the polygoniser follows the surface cell by cell (marching cubes by
// flood fill) and writes triangles in batches of 3000 indices into the
// emitter's generated-geometry holder. Every batch of a frame is kept: the
// holder's mesh is the whole surface, drawn through an instance of the
// emitter with the model's material.
//
// Grid point (i, j, k) lies at (i c - 1, j c - 1, k c - 1), c = 2 / N;
// cell (i, j, k) has that point as its lowest corner. Cube corners n:
// 0 (0,0,0), 1 (1,0,0), 2 (1,0,1), 3 (0,0,1), 4 (0,1,0), 5 (1,1,0),
// 6 (1,1,1), 7 (0,1,1); edges: 0 (0,1), 1 (1,2), 2 (3,2), 3 (0,3), 4 (4,5),
// 5 (5,6), 6 (7,6), 7 (4,7), 8 (0,4), 9 (1,5), 10 (3,7), 11 (2,6).
//
// The computed and visited marks are generation stamps: a new frame takes
// the next stamp instead of clearing (N + 1)^3 and N^3 words; the result is
// the same as with clears (mb_ClearEachFrame switches to clears, for
// measuring).
#pragma once

#include "base/memory/mem_owned.h"
#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class PAR_subsystem;
class K3D_VisualInstance;

struct PAR_tt_MetaBall {
  MTH_tt_Vector3 mv_Position;  // grid space
  f32 mf32_Strength;
  u32 mu32_Color;
};

struct PAR_tt_MetaVertex {
  MTH_tt_Vector3 mv_Position;  // grid space
  MTH_tt_Vector3 mv_Normal;
  f32 mf32_U, mf32_V;
  u32 mu32_Color;
};

struct PAR_tt_MetaCell {
  i32 i, j, k;
};

extern const i8 PAR_as8_MetaTriTable[256][16];
extern const u8 PAR_au8_MetaEdge[12][2];
extern const MTH_tt_Vector3 PAR_av_MetaCorner[8];
// Per configuration: 0x01 the +X face has corners on both sides, 0x02 -X,
// 0x04 +Y, 0x08 -Y, 0x10 +Z, 0x20 -Z.
extern u8 PAR_au8_MetaFaceMask[256];

class PAR_MetaSurface : public MEM_Allocator_S {
 public:
  static constexpr u32 kMaxBalls = 32;
  static constexpr u32 kBatch = 3000;
  static constexpr u32 kFlushAt = 2970;
  static constexpr u32 kMinGrid = 8;
  static constexpr u32 kMaxGrid = 128;

  PAR_MetaSurface() = default;
  ~PAR_MetaSurface() { Destroy(); }
  PAR_MetaSurface(const PAR_MetaSurface&) = delete;
  PAR_MetaSurface& operator=(const PAR_MetaSurface&) = delete;

  // The stack (32 cells) and both batches.
  void Init();
  // The model's grid size, iso level and persistence brought into range
  // (written back into the model), taken over, the grid made.
  void Setup();
  void AllocGrid(u32 n);
  void ResetField();
  void Destroy();

  f32 f32_FieldValue(f32 x, f32 y, f32 z) const;
  f32 f32_GridValue(i32 i, i32 j, i32 k);
  void MarkComputed(i32 i, i32 j, i32 k);
  u32 u32_PolygoniseCell(i32 i, i32 j, i32 k);
  void PushCell(i32 i, i32 j, i32 k);
  void PushNeighbours(u32 configuration, i32 i, i32 j, i32 k);
  void ShadeVertex(PAR_tt_MetaVertex* vertex) const;
  // One frame's surface from the balls held.
  void Polygonise();
  // The current batch appended to the holder's mesh.
  void Flush();

  // Grid-space unit in world units and the grid's centre (the owner's
  // world position).
  f32 f32_WorldUnit() const;
  MTH_tt_Vector3 v_Centre() const;

  f32 mf32_IsoLevel = 100.0f;
  f32 mf32_Persistence = 0.0f;
  u32 mu32_BallCount = 0;
  PAR_tt_MetaBall mast_Balls[kMaxBalls] = {};
  u32 mu32_StackCount = 0;
  u32 mu32_StackAlloc = 0;
  PAR_tt_MetaCell* mpst_Stack = nullptr;  // mo_Stack
  u32 mu32_GridSize = 0;
  f32 mf32_CellSize = 0.0f;
  f32* mpf32_Values = nullptr;     // mo_Values
  u32* mpu32_Computed = nullptr;   // mo_Computed: the stamp of the frame that computed the point
  u32* mpu32_Visited = nullptr;    // mo_Visited: stamp x 2, + 1 once polygonised
  u32 mu32_VertexCount = 0;
  u32 mu32_IndexCount = 0;
  PAR_tt_MetaVertex* mpst_Vertices = nullptr;  // mo_Vertices
  u16* mpu16_Indices = nullptr;                // mo_Indices
  PAR_subsystem* mpo_Emitter = nullptr;
  u32 mb_ClearEachFrame = 0;

  // ---- What the frame produced (the holder's mesh holds all of it).
  u32 mu32_MeshVertices = 0;
  u32 mu32_MeshTriangles = 0;
  u32 mu32_Flushes = 0;
  u32 mu32_CellsPolygonised = 0;
  // Batches dropped because the mesh's 16-bit indices were full.
  u32 mu32_Dropped = 0;
  // The instance that draws the holder's mesh (owned).
  K3D_VisualInstance* mpo_Instance = nullptr;

 private:
  u32 u32_PointIndex(i32 i, i32 j, i32 k) const {
    const u32 n = mu32_GridSize + 1;
    return static_cast<u32>(i) + n * (static_cast<u32>(j) + n * static_cast<u32>(k));
  }
  u32 u32_CellIndex(i32 i, i32 j, i32 k) const {
    const u32 n = mu32_GridSize;
    return static_cast<u32>(i) + n * (static_cast<u32>(j) + n * static_cast<u32>(k));
  }
  // Visited state of a cell this frame: 0 untouched, 2 on the stack, 1
  // polygonised.
  u32 u32_Visited(u32 cell) const;
  void SetVisited(u32 cell, u32 state);
  void NextStamp();

  u32 mu32_Stamp = 0;
  MEM_Owned<PAR_tt_MetaCell> mo_Stack;
  MEM_Owned<f32> mo_Values;
  MEM_Owned<u32> mo_Computed;
  MEM_Owned<u32> mo_Visited;
  MEM_Owned<PAR_tt_MetaVertex> mo_Vertices;
  MEM_Owned<u16> mo_Indices;
};
