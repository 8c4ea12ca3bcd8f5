// The particle renderer: the visual embedded in the particle modifier
// (K3D_PARticule, visual type 8) with one render element per emitter
// (K3D_PARticule_Elem, embedded in the emitter). Every frame the modifier
// hands each element its pool, counts, matrices and settings; when the
// renderer draws the visual's instance, each element turns the live
// particles into vertices in the display's discardable ring and draws them:
//
// - sprites (types 0 and 4): four vertices a particle, grouped by phase so
//   that each phase is one draw of a contiguous range of the display's
//   shared quad index set (6 indices a particle, replaced when a larger
//   pool needs more). Plain sprites write 24-byte vertices (position, UV,
//   colour), lit ones 28 (a packed normal more), tile-blended ones 36 (the
//   next tile's UV and a blend weight more);
// - traces (type 1): one ribbon a particle through its ring of recent
//   points (modes 0 and 1; mode 1 re-bends the oldest end toward the
//   emitter), or one ribbon through every live particle (mode 2), with
//   28-byte vertices and indices in the display's shared 16-bit ring.
//
// Geometry and meta-surface particles are drawn by the emitter itself.
// Elements always fill the discardable ring (buffer kind 3): an emitter
// owns no vertex memory. Main thread only.
#pragma once

#include "base/memory/mem_owned.h"
#include "math/math_records.h"
#include "modifiers/effects/par_particles.h"
#include "platform/sys/types.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/k3d_visual.h"

class K3D_material;
class K3D_texture;
class K3D_PArticleModel;
class K3D_VertexFormat;
class K3D_VisualInstance;
class K3D_renderer;
class BV_BoundingVolume;
struct K3D_geometric_tt_UV_;

// The vertex layouts, byte for byte (little-endian, packed).
// Word 11: position, UV, ARGB colour.
struct PAR_p_VBdataNOL {
  f32 x, y, z;
  f32 u, v;
  u32 u32_Color;
};
// Word 27: the same and a normal packed into bytes 0-2.
struct PAR_p_VBdata {
  f32 x, y, z;
  f32 u, v;
  u32 u32_Color;
  u32 u32_Normal;
};
// Word 47: position, the tile's UV, the next tile's UV, colour, blend
// weight (alpha byte).
struct PAR_p_VBdataBLD {
  f32 x, y, z;
  f32 u, v;
  f32 u2, v2;
  u32 u32_Color;
  u32 u32_Blend;
};
static_assert(sizeof(PAR_p_VBdataNOL) == 24 && sizeof(PAR_p_VBdata) == 28 && sizeof(PAR_p_VBdataBLD) == 36);

// Vertex-format words of the three layouts.
inline constexpr u32 PAR_kFormatPlain = 11;
inline constexpr u32 PAR_kFormatLit = 27;
inline constexpr u32 PAR_kFormatBlend = 47;
// Model flags that choose the sprite layout.
inline constexpr u32 PAR_kModelTileBlendFlag = 0x200000;
inline constexpr u32 PAR_kModelLitFlag = 0x800000;
// The most indices one trace fill reserves (16-bit ring).
inline constexpr u32 PAR_kTraceIndexBudget = 65535;

class K3D_PARticule_Elem {
 public:
  // Result of the lock operations.
  enum eLock : u32 { kLockNone = 0, kLockCurrent = 1, kLockWrite = 2 };

  K3D_PARticule_Elem() = default;
  ~K3D_PARticule_Elem() { ReleaseContent(); }
  K3D_PARticule_Elem(const K3D_PARticule_Elem&) = delete;
  K3D_PARticule_Elem& operator=(const K3D_PARticule_Elem&) = delete;

  // The emitter clocks restart and the draw counters clear; the buffers
  // are made again for the model's pool.
  void Reinit();
  // Lets go of the material (one loader reference), the phase counts and
  // the buffers.
  void ReleaseContent();
  // Takes the material with one more loader reference, releasing the one
  // held before (null allowed).
  void SetMaterial(K3D_material* material);
  void SetTexture(K3D_texture* texture) { mpo_Texture = texture; }
  // The per-phase counts: reallocated and zeroed when the count changes.
  void SetPhaseCount(u32 count);
  u32 u32_GetPhaseCount() const { return mu32_PhaseCount; }
  u32* pu32_PhaseCounts() const { return mo_PhaseCounts.Get(); }

  // ---- Buffers.
  // Draw and vertex counts 0, the trace set's index buffers removed.
  void Clear();
  // Counts of this frame by the model's type: sprites draw once a phase
  // with 4 vertices a live particle, traces once with 4 x trail length.
  void SetParams();
  // The trace index set and the per-phase sub-material table for the
  // model's pool (nothing without a model or pool); the display's shared
  // sprite index set is made larger when it holds fewer than 6 x pool
  // indices. A pool whose quads would pass vertex index 65535 is refused.
  void CreateBuffers();
  void DestroyBuffers();
  void InitBuffer();

  // ---- Locks: the discardable ring, mu32_NumVertices vertices of the
  // layout's size; kLockWrite with `out` set, or kLockNone.
  eLock LockVertexBuffer(K3D_VertexBuffer* record, PAR_p_VBdata** out);
  eLock LockVertexBufferNOL(K3D_VertexBuffer* record, PAR_p_VBdataNOL** out);
  eLock LockVertexBufferBLD(K3D_VertexBuffer* record, PAR_p_VBdataBLD** out);
  // The record becomes the buffer drawn.
  void UnLockVertexBuffer(K3D_VertexBuffer* record);

  // ---- Fills (`orbit` lets rotating sprites orbit their centre).
  void FillParticuleVertexBuffer(u32 orbit);
  void FillParticuleVertexBufferLight(u32 orbit);
  void FillParticuleVertexBufferBLD(u32 orbit);
  void FillTraceVertexBuffer();
  // The sprite fill into memory the caller gives (room for
  // mu32_NumVertices vertices of the layout's size: 24, 28 or 36 bytes);
  // the index ranges of each phase go into the display's sprite set when
  // there is one. The locking fills call it.
  void WriteSprites(void* out, u32 format, u32 orbit);
  // The trace fill into vertex and index memory the caller gives (room for
  // mu32_NumVertices vertices and the budget's indices); the number of
  // indices written. `firstIndex` is where the indices start in their
  // buffer.
  u32 WriteTraces(PAR_p_VBdata* vertices, u16* indices);
  // The index budget of this frame's traces (mu32_NumParticles is cut
  // first when the budget would pass 65535).
  u32 u32_TraceIndexBudget();

  // Right, up and normal of a particle's quad, scaled by its sizes.
  void ComputeOrientationQuad(K3D_tt_Particule* particle, MTH_tt_Vector3* right, MTH_tt_Vector3* up,
                              MTH_tt_Vector3* normal);
  // The next tile's window of a tile-blended sprite.
  void ComputeUV2(K3D_tt_Particule* particle, K3D_geometric_tt_UV_* start, K3D_geometric_tt_UV_* end);
  // Trace mode 1: the oldest points follow a cubic from the emission point.
  void RecomputeTrailPosCramp(K3D_tt_Particule* particle);
  // b = 0xFFFFFFFF: a; b = 0: 0; else each channel (a x b) >> 8.
  static u32 u32MulColor(u32 a, u32 b);

  // ---- Drawing.
  // Fills this frame's vertices and binds them; 0 when nothing is drawn.
  u32 SetPARticuleGeometry(K3D_VisualInstance* instance);
  void Render(K3D_VisualInstance* instance);
  void DrawElements(K3D_VisualInstance* instance, K3D_material* material, K3D_renderer* pass);

  // ---- Accessors the emitter sets each frame.
  void SetCurNbrParticuleActive(u32 n) { mu32_LiveCount = n; }
  u32 u32_GetCurNbrParticuleActive() const { return mu32_LiveCount; }
  void SetCurNbrParticule(u32 n) { mu32_SlotCount = n; }
  void SetFirstAliveParticule(u16 i) { mu16_LiveHead = i; }
  void SetGlobalSize(f32 size) { mf32_ObjectScale = size; }
  void SetGlobalColor(u32 colour) { mu32_TintColor = colour; }
  void SetObjectMatrix(const MTH_tt_TrMatrix& m) { mst_OwnerMatrix = m; }
  void SetMatrix(const MTH_tt_TrMatrix& m) { mst_DisplayMatrix = m; }
  void SetInvertMatrix(const MTH_tt_TrMatrix& m) { mst_DisplayMatrixInv = m; }

  // ---- What the emitter hands over.
  K3D_material* mpo_Material = nullptr;  // one loader reference held
  K3D_texture* mpo_Texture = nullptr;    // the model's
  u32 mu32_GeomDrawFlags = 0;            // bit 0 must be set for anything to be drawn
  u8 mu8_GeomParam = 1;                  // the model's geometry-particle parameter
  u32 mu32_SpriteMode = 0;
  u32 mu32_SpriteParam = 0;
  f32 mf32_SpriteParam = 0.0f;
  K3D_tt_Particule* mpst_Particles = nullptr;  // the emitter's pool
  u32 mu32_Capacity = 0;
  K3D_PArticleModel* mpo_Model = nullptr;
  MTH_tt_TrMatrix mst_Matrix = {};  // the emitter's world matrix
  f32 mf32_ObjectScale = 0.0f;      // the size factor of every particle
  u32 mu32_TintColor = 0xFFFFFFFF;  // colour factor of lit and blended sprites
  u32 mu32_SlotCount = 0;           // particles in use
  u32 mu32_LiveCount = 0;           // live particles
  u16 mu16_LiveHead = PAR_kNoParticle;
  MTH_tt_TrMatrix mst_OwnerMatrix = {};
  MTH_tt_TrMatrix mst_DisplayMatrix = {};     // particle space: the world matrix drawn with
  MTH_tt_TrMatrix mst_DisplayMatrixInv = {};  // and its inverse
  // Hand-offs to be drawn since the last Reinit, and the type of the last.
  u32 mu32_HandOffs = 0;
  u32 mu32_LastHandOffType = 0xFFFFFFFF;

  // ---- Emitter clocks.
  f32 mf32_RunningTime = 0.0f;
  f32 mf32_LoopTimer = 0.0f;
  u32 mu32_Generated = 0;
  f32 mf32_PreWarmDone = 0.0f;
  u32 mb_Visible = 0;
  f32 mf32_CameraDistance = 0.0f;  // written by the renderer

  // ---- Draw state.
  K3D_VertexBuffer* mpo_VertexBuffer = nullptr;  // the record last filled
  K3D_IndexBufferSet* mpo_TraceIndexSet = nullptr;
  u32* mpt_PhaseSubMaterials = nullptr;  // high 16 bits: the phase's sub-material
  u8 mu8_BufferKind = 3;
  u32 mu32_NumVertices = 0;
  u32 mu32_NumDraws = 0;
  u32 mu32_PoolSize = 0;
  u32 mb_Trace = 0;
  MTH_tt_Vector3 mv_CamRight = {1, 0, 0}, mv_CamUp = {0, 1, 0}, mv_CamDir = {0, 0, 1};
  MTH_tt_Vector3 mv_CamLeft = {-1, 0, 0}, mv_CamDown = {0, -1, 0}, mv_CamBack = {0, 0, -1};
  MTH_tt_Vector3 mv_CamPosition = {};
  // The third column of the view matrix (orientations 18 and 19).
  MTH_tt_Vector3 mv_ViewColumn = {0, 0, 1};
  // The camera's matrix (traces of orientation 26).
  MTH_tt_TrMatrix mst_CameraMatrix = {};
  // The frame stamp of the trace UV windows (trace mode 2).
  u32 mu32_TraceFrame = 0;
  // 1 once the trace set has an index buffer of its own.
  u32 b_TraceOwnIndices() const { return mb_TraceOwnIndices; }
  // Indices, vertices and traced particles of the last trace fill.
  u32 mu32_TraceIndices = 0;
  u32 mu32_TraceVertices = 0;
  u32 mu32_Traced = 0;

 private:
  // The shared tail of the three sprite fills: lock by layout, write,
  // unlock.
  void FillSprites(u32 format, u32 orbit);
  // A trace's ring brought up to this frame (modes 0 and 1) or rebuilt
  // from the live list (mode 2); null without room for it.
  PAR_tt_TrailPoint* pt_TraceRing(K3D_tt_Particule* particle, u32 mode);
  // The indices of one frame's traces: the shared ring when the budget fits
  // what one draw may take of it, else the set's own buffer.
  u16* pu16_LockTraceIndices(u32 budget, u32* first);

  MEM_Owned<u32> mo_PhaseCounts;
  u32 mu32_PhaseCount = 0;
  MEM_Owned<u32> mo_PhaseSubMaterials;
  K3D_VertexBuffer mst_FillRecord;  // the discardable record of every fill
  K3D_IndexBufferSet* mpo_OwnTraceSet = nullptr;
  K3D_IndexBufferSet* mpo_DrawSet = nullptr;  // the set bound by the last geometry
  u32 mb_TraceOwnIndices = 0;                 // the trace set has its own index buffer
};

// The visual: an element per emitter, drawn through its embedded instance.
class K3D_PARticule : public K3D_visual {
 public:
  static constexpr u8 kVisualType = 8;
  // The embedded instance's draw flags and instance bytes at construction.
  static constexpr u32 kInstanceDrawFlags = 0x010C4271;

  K3D_PARticule();
  ~K3D_PARticule() override;
  K3D_PARticule(const K3D_PARticule&) = delete;
  K3D_PARticule& operator=(const K3D_PARticule&) = delete;

  // ---- K3D_visual.
  void Reinit(K3D_VisualInstance* instance) override;
  u32 UpdateVertexFormat() override;
  u8 u8_GetType() const override { return kVisualType; }
  void Render(K3D_VisualInstance* instance) override;
  u32 GetRenderMask(K3D_VisualInstance* instance, K3D_material* material) override;

  // The element table takes `count` entries, new ones null.
  void SetNumberSubSystemElement(u32 count);
  u32 u32_GetElementCount() const { return mu32_ElementCount; }
  K3D_PARticule_Elem* po_GetElement(u32 i) const { return i < mu32_ElementCount ? mo_Elements[i] : nullptr; }
  void SetElement(u32 i, K3D_PARticule_Elem* element) {
    if (i < mu32_ElementCount) mo_Elements[i] = element;
  }
  // The instance's set-up: the empty material made, the instance's
  // volume and matrix; the current format 27 when none.
  void InitVisualInstance();
  // The element table freed.
  void ReleaseContent();
  // The render settings copied into `into` (no element, no box).
  void Duplicate(K3D_PARticule* into) const;
  // The bounding volume built from a world box.
  void BuildBV(const MTH_tt_Box& box);
  // Registration of the instance in the owner's sectors (visible), or in
  // none.
  void RegisterSectors(u32 visible, const u16* sectors, u32 count);
  // A bounding volume handed to the visual instance.
  void UpdateBVChange(BV_BoundingVolume* volume) {
    mpo_LastBVChange = volume;
    ++mu32_BVChanges;
  }
  // Walks the elements and draws each with its vertex format.
  void DrawElements();
  K3D_VisualInstance* po_GetInstance() const { return mpo_Instance; }

  // ---- Render settings of the owner (stored in the modifier record).
  u8 mu8_RenderByte1 = 0;
  u8 mu8_RenderByte2 = 0;
  u8 mu8_RenderByte3 = 0;
  u32 mu32_DrawWord = 0;
  // The visibility manager's draw count when the visual was last drawn.
  u32 mu32_LastDrawCount = 0;
  // The bounding volume's box and how often it was built.
  MTH_tt_Box mst_WorldBox = {};
  u32 mu32_BoxBuilds = 0;
  u32 mu32_SectorCount = 0;
  u16 mau16_Sectors[8] = {};
  u32 mb_Registered = 0;
  BV_BoundingVolume* mpo_LastBVChange = nullptr;
  u32 mu32_BVChanges = 0;

  K3D_material* mpo_Material = nullptr;  // owned, empty
  K3D_VertexFormat* mpo_CurFormat = nullptr;
  K3D_VertexFormat* mpo_FormatLit = nullptr;
  K3D_VertexFormat* mpo_FormatBlend = nullptr;
  K3D_VertexFormat* mpo_FormatPlain = nullptr;

 private:
  void ReleaseFormats();
  K3D_VisualInstance* mpo_Instance = nullptr;  // owned
  MEM_Owned<K3D_PARticule_Elem*> mo_Elements;  // not owned: each is an emitter's
  u32 mu32_ElementCount = 0;
};
