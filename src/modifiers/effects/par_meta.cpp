/*
 * Turns an emitter's live particles into one closed triangle surface each time RenderMeta runs.
 * Particles become balls in grid space, Polygonise walks outwards from each ball through the cells
 * the surface crosses, and full batches of vertices and indices go through Flush into the
 * emitter's mesh in world space. The grid arrays, the stamp and the batch counters are shared
 * state: NextStamp must run before a frame samples a point, and Flush relies on the mesh totals
 * Polygonise zeroed. Init, then the emitter pointer, then Setup must come before the first frame,
 * because Setup reads the model through the emitter. RenderMeta finally hands the mesh to an
 * instance that the surface owns.
 */
#include "modifiers/effects/par_meta.h"

#include <cmath>
#include <cstring>

#include "base/config/cfg_text.h"
#include "math/bv/bv_boxes.h"
#include "math/math_colors.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/effects/par_math.h"
#include "modifiers/effects/par_modifier.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visual_instance.h"
#include "world/obj_object.h"

namespace pm = par_math;

// Each pair runs from the lower to the higher corner along its axis, for example 3 to 2 along +X.
// Cells that share an edge therefore interpolate it in the same direction from the same two values
// and get matching vertices.
const u8 PAR_au8_MetaEdge[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                                    {7, 6}, {4, 7}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};
// Used twice: cast to integers as grid offsets of a cell's corners, and as floats when a vertex is
// interpolated along an edge.
const MTH_tt_Vector3 PAR_av_MetaCorner[8] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                             {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
// All zero until Setup fills it; with a zero mask PushNeighbours would not leave the starting
// cell.
u8 PAR_au8_MetaFaceMask[256] = {};

namespace {

// Bit n of a configuration is set when corner n is inside. For each face the mask picks its four
// corners: +X has corners 1, 2, 5 and 6, which gives 0x66.
void ParMeta_FillFaceMask() {
  static constexpr u8 kFaces[6][2] = {{0x66, 0x01}, {0x99, 0x02}, {0xF0, 0x04}, {0x0F, 0x08}, {0xCC, 0x10}, {0x33, 0x20}};
  for (u32 m = 0; m < 256; ++m) {
    u8 bits = 0;
    for (const auto& f : kFaces) {
      const u32 side = m & f[0];
      // The surface crosses a face just when some, but not all, of its corners are inside.
      // Configuration 1 (corner 0 alone) mixes the -X, -Y and -Z faces and gives 0x02 | 0x08 |
      // 0x20 = 0x2A; configurations 0 and 255 give 0.
      if (side != 0 && side != f[0]) bits |= f[1];
    }
    PAR_au8_MetaFaceMask[m] = bits;
  }
}

// Returns the raw pointer the hot loops use while the holder keeps ownership; it is null if the
// allocation failed.
template <class T>
T* ParMeta_Alloc(MEM_Owned<T>& holder, u32 count) {
  // The old block goes first, so old and new are not held at the same time.
  holder.Reset();
  holder = MEM_Owned<T>::Alloc(count);
  return holder.Get();
}

}  // namespace

// ---- State.

void PAR_MetaSurface::Init() {
  mf32_IsoLevel = 100.0f;
  mf32_Persistence = 0.0f;
  mu32_BallCount = mu32_StackCount = 0;
  mpst_Stack = ParMeta_Alloc(mo_Stack, 32);
  // A failed allocation leaves the capacity at 0, and PushCell then tries again with 32 cells.
  mu32_StackAlloc = mpst_Stack != nullptr ? 32 : 0;
  mpst_Vertices = ParMeta_Alloc(mo_Vertices, kBatch);
  mpu16_Indices = ParMeta_Alloc(mo_Indices, kBatch);
  mu32_VertexCount = mu32_IndexCount = 0;
}

// Without a model the levels from Init stay and the smallest grid is made.
void PAR_MetaSurface::Setup() {
  K3D_PArticleModel* m = mpo_Emitter != nullptr ? mpo_Emitter->mpo_Model : nullptr;
  if (m != nullptr) {
    if (m->mu32_MetaGridSize < kMinGrid) m->mu32_MetaGridSize = kMinGrid;
    if (m->mu32_MetaGridSize > kMaxGrid) m->mu32_MetaGridSize = kMaxGrid;
    // An iso level of at least 1 keeps the grid's border points, whose value is 0, outside the
    // surface, and it keeps the division in ShadeVertex away from zero.
    if (m->mf32_MetaParamA < 1.0f) m->mf32_MetaParamA = 1.0f;
    if (m->mf32_MetaParamB < 0.0f) m->mf32_MetaParamB = 0.0f;
    if (m->mf32_MetaParamB > 1.0f) m->mf32_MetaParamB = 1.0f;
    mf32_IsoLevel = m->mf32_MetaParamA;
    mf32_Persistence = m->mf32_MetaParamB;
  }
  AllocGrid(m != nullptr ? m->mu32_MetaGridSize : kMinGrid);
  ParMeta_FillFaceMask();
}

// N cells per axis need N + 1 points. For N = 8 the cell size is 0.25, with 729 points and 512
// cells.
void PAR_MetaSurface::AllocGrid(u32 n) {
  mu32_GridSize = n;
  mf32_CellSize = 2.0f / static_cast<f32>(n);
  const u32 points = (n + 1) * (n + 1) * (n + 1);
  mpf32_Values = ParMeta_Alloc(mo_Values, points);
  mpu32_Computed = ParMeta_Alloc(mo_Computed, points);
  mpu32_Visited = ParMeta_Alloc(mo_Visited, n * n * n);
  // All three arrays or none: after a partial failure everything is released, and grid size 0
  // makes Polygonise return early.
  if (mpf32_Values == nullptr || mpu32_Computed == nullptr || mpu32_Visited == nullptr) {
    mo_Values.Reset();
    mo_Computed.Reset();
    mo_Visited.Reset();
    mpf32_Values = nullptr;
    mpu32_Computed = mpu32_Visited = nullptr;
    mu32_GridSize = 0;
    return;
  }
  // The values must start at zero because f32_GridValue reads the old value for persistence before
  // it writes a new one.
  std::memset(mpf32_Values, 0, points * sizeof(f32));
  std::memset(mpu32_Computed, 0, points * sizeof(u32));
  std::memset(mpu32_Visited, 0, n * n * n * sizeof(u32));
  // Stamp 0 matches the cleared marks, so NextStamp has to raise it to 1 before the first sample.
  mu32_Stamp = 0;
}

// Forgets the field carried over between frames. The computed marks may stay, since Polygonise
// takes a new stamp before it samples again.
void PAR_MetaSurface::ResetField() {
  if (mpf32_Values == nullptr) return;
  const u32 n = mu32_GridSize + 1;
  std::memset(mpf32_Values, 0, n * n * n * sizeof(f32));
}

// Can be called again after it has run, because each pointer and size is reset. The destructor
// relies on this.
void PAR_MetaSurface::Destroy() {
  if (mpo_Instance != nullptr) {
    // The instance is taken out of its sectors and detached from the mesh's bounding volume before
    // it is deleted, so neither link outlives it.
    K3D_Scene::RegisterInstanceVisibility(mpo_Instance, nullptr, 0);
    mpo_Instance->SetBV(nullptr);
    delete mpo_Instance;
    mpo_Instance = nullptr;
  }
  mo_Stack.Reset();
  mo_Values.Reset();
  mo_Computed.Reset();
  mo_Visited.Reset();
  mo_Vertices.Reset();
  mo_Indices.Reset();
  mpst_Stack = nullptr;
  mpf32_Values = nullptr;
  mpu32_Computed = mpu32_Visited = nullptr;
  mpst_Vertices = nullptr;
  mpu16_Indices = nullptr;
  mu32_StackAlloc = mu32_StackCount = mu32_GridSize = 0;
}

// ---- Stamps.

void PAR_MetaSurface::NextStamp() {
  const u32 n = mu32_GridSize;
  // Visited words hold the stamp shifted left by one, so it has to fit in 31 bits. Before it could
  // outgrow them, both arrays are cleared and counting restarts at 1.
  if (mb_ClearEachFrame != 0 || mu32_Stamp >= 0x7FFFFFFEu) {
    std::memset(mpu32_Computed, 0, (n + 1) * (n + 1) * (n + 1) * sizeof(u32));
    std::memset(mpu32_Visited, 0, n * n * n * sizeof(u32));
    mu32_Stamp = 0;
  }
  ++mu32_Stamp;
}

// With stamp 5, word 11 means polygonised and word 10 means on the stack. In the next frame the
// stamp is 6, so both words read as untouched.
u32 PAR_MetaSurface::u32_Visited(u32 cell) const {
  const u32 w = mpu32_Visited[cell];
  if ((w >> 1) != mu32_Stamp) return 0;
  return (w & 1u) != 0 ? 1u : 2u;
}

void PAR_MetaSurface::SetVisited(u32 cell, u32 state) { mpu32_Visited[cell] = (mu32_Stamp << 1) | (state == 1 ? 1u : 0u); }

void PAR_MetaSurface::MarkComputed(i32 i, i32 j, i32 k) { mpu32_Computed[u32_PointIndex(i, j, k)] = mu32_Stamp; }

// ---- Field.

f32 PAR_MetaSurface::f32_FieldValue(f32 x, f32 y, f32 z) const {
  // Each ball adds strength / distance². A lone ball of strength 1 reaches iso level 100 at
  // distance 0.1 in grid units.
  f32 sum = 0.0f;
  for (u32 b = 0; b < mu32_BallCount; ++b) {
    const MTH_tt_Vector3& q = mast_Balls[b].mv_Position;
    const f32 dx = x - q.x, dy = y - q.y, dz = z - q.z;
    f32 d2 = dx * dx + dy * dy + dz * dz;
    // Keeps the sum finite at a ball's centre: a ball of strength 0.04 adds at most 400.
    if (d2 < 0.0001f) d2 = 0.0001f;
    sum += mast_Balls[b].mf32_Strength / d2;
  }
  return sum;
}

f32 PAR_MetaSurface::f32_GridValue(i32 i, i32 j, i32 k) {
  const u32 at = u32_PointIndex(i, j, k);
  // Neighbouring cells share points. Besides saving work, this early return keeps persistence from
  // being applied twice to a point in one frame.
  if (mpu32_Computed[at] == mu32_Stamp) return mpf32_Values[at];
  const i32 n = static_cast<i32>(mu32_GridSize);
  f32 value = 0.0f;
  // Border points are forced to 0, which closes the surface inside the cube. It also means no
  // outer face has mixed corners, so the flood fill cannot step outside the grid.
  if (i != 0 && j != 0 && k != 0 && i != n && j != n && k != n) {
    const f32 c = mf32_CellSize;
    // The earlier value fades by the persistence factor and the present field is added: 0.5 x 80 +
    // 60 = 100. A point that no cell samples in a frame keeps its old value unfaded.
    value = mf32_Persistence * mpf32_Values[at] +
            f32_FieldValue(static_cast<f32>(i) * c - 1.0f, static_cast<f32>(j) * c - 1.0f, static_cast<f32>(k) * c - 1.0f);
  }
  mpf32_Values[at] = value;
  MarkComputed(i, j, k);
  return value;
}

// ---- Polygonisation.

void PAR_MetaSurface::ShadeVertex(PAR_tt_MetaVertex* vertex) const {
  const MTH_tt_Vector3 p = vertex->mv_Position;
  MTH_tt_Vector3 normal = {};
  u32 colour = 0;
  for (u32 b = 0; b < mu32_BallCount; ++b) {
    const PAR_tt_MetaBall& ball = mast_Balls[b];
    const MTH_tt_Vector3 d = pm::Sub(p, ball.mv_Position);
    const f32 d2 = pm::Dot(d, d);
    // This is the negative gradient of strength / d², namely 2 x strength x d / d⁴, so the summed
    // normal points away from the balls. A vertex exactly on a ball's centre gets nothing from
    // that ball.
    if (d2 > 0.0f) normal = pm::Add(normal, pm::Scale(d, 2.0f * ball.mf32_Strength / (d2 * d2)));
    const f32 strength = ball.mf32_Strength / (d2 > 0.0001f ? d2 : 0.0001f);
    // The weight is the ball's own field as a share of the iso level: 40 of 100 blends with 0.4.
    if (strength < mf32_IsoLevel) colour = COLOR_u32_Blend(colour, ball.mu32_Color, strength / mf32_IsoLevel);
  }
  MTH_Vec3NormalizeEqual(&normal);
  vertex->mv_Normal = normal;
  vertex->mu32_Color = colour;
  // Texture coordinates follow the normal, not the position: normal (0, 1, 0) gives U 0.5 and V 0.
  vertex->mf32_U = normal.x * 0.5f + 0.5f;
  vertex->mf32_V = 0.5f - normal.y * 0.5f;
}

// Samples the eight corners, writes the cell's triangles into the batch and returns the
// configuration, from which PushNeighbours picks the faces to cross.
u32 PAR_MetaSurface::u32_PolygoniseCell(i32 i, i32 j, i32 k) {
  f32 value[8];
  u32 m = 0;
  for (u32 n = 0; n < 8; ++n) {
    const MTH_tt_Vector3& o = PAR_av_MetaCorner[n];
    value[n] = f32_GridValue(i + static_cast<i32>(o.x), j + static_cast<i32>(o.y), k + static_cast<i32>(o.z));
    // A value equal to the iso level counts as outside.
    if (value[n] > mf32_IsoLevel) m |= 1u << n;
  }
  const f32 c = mf32_CellSize;
  const MTH_tt_Vector3 origin = {static_cast<f32>(i) * c - 1.0f, static_cast<f32>(j) * c - 1.0f, static_cast<f32>(k) * c - 1.0f};
  // Maps each cube edge to its vertex in the batch, so triangles of this cell share vertices;
  // 0xFFFF means not made yet. The cache lasts for one cell, so neighbouring cells write their own
  // copies.
  u16 cache[12];
  for (u16& e : cache) e = 0xFFFF;
  const i8* row = PAR_as8_MetaTriTable[m];
  // A negative entry ends the row of edge numbers.
  for (u32 r = 0; r < 16 && row[r] >= 0; ++r) {
    const u32 e = static_cast<u32>(row[r]);
    if (cache[e] == 0xFFFF) {
      const u32 a = PAR_au8_MetaEdge[e][0], b = PAR_au8_MetaEdge[e][1];
      // Fraction of the way from corner a to corner b: values 60 and 160 at iso 100 give t = 0.4.
      // On an edge the surface cuts, one end is above the level and the other is not, so the
      // divisor is not zero.
      const f32 t = (mf32_IsoLevel - value[a]) / (value[b] - value[a]);
      const MTH_tt_Vector3 unit = pm::Add(pm::Scale(PAR_av_MetaCorner[b], t), pm::Scale(PAR_av_MetaCorner[a], 1.0f - t));
      PAR_tt_MetaVertex& v = mpst_Vertices[mu32_VertexCount];
      v.mv_Position = pm::Add(pm::Scale(unit, c), origin);
      ShadeVertex(&v);
      cache[e] = static_cast<u16>(mu32_VertexCount++);
    }
    mpu16_Indices[mu32_IndexCount++] = cache[e];
  }
  SetVisited(u32_CellIndex(i, j, k), 1);
  ++mu32_CellsPolygonised;
  // Checked after a complete cell, so no triangle spans two batches. A cell adds at most 16
  // indices, and from 2969 that ends at 2985, still within the 3000 entries. Vertices cannot
  // outnumber indices.
  if (mu32_IndexCount >= kFlushAt) {
    Flush();
    mu32_VertexCount = mu32_IndexCount = 0;
  }
  return m;
}

void PAR_MetaSurface::PushCell(i32 i, i32 j, i32 k) {
  const u32 cell = u32_CellIndex(i, j, k);
  // Cells on the stack are refused as well as finished ones, so a cell is not queued twice in a
  // frame.
  if (u32_Visited(cell) != 0) return;
  if (mu32_StackCount == mu32_StackAlloc) {
    const u32 grown = mu32_StackAlloc != 0 ? 2 * mu32_StackAlloc : 32;
    MEM_Owned<PAR_tt_MetaCell> bigger = MEM_Owned<PAR_tt_MetaCell>::Alloc(grown);
    // If the stack cannot grow, the cell is left out and stays unmarked, and the old stack remains
    // usable.
    if (!bigger) return;
    // Copied before the holder is replaced, because mpst_Stack points into the block that the
    // holder gives up.
    if (mu32_StackCount != 0) std::memcpy(bigger.Get(), mpst_Stack, mu32_StackCount * sizeof(PAR_tt_MetaCell));
    mo_Stack = static_cast<MEM_Owned<PAR_tt_MetaCell>&&>(bigger);
    mpst_Stack = mo_Stack.Get();
    mu32_StackAlloc = grown;
  }
  mpst_Stack[mu32_StackCount++] = {i, j, k};
  SetVisited(cell, 2);
}

void PAR_MetaSurface::PushNeighbours(u32 m, i32 i, i32 j, i32 k) {
  const u8 faces = PAR_au8_MetaFaceMask[m & 0xFF];
  if (faces & 0x01) PushCell(i + 1, j, k);
  if (faces & 0x02) PushCell(i - 1, j, k);
  if (faces & 0x04) PushCell(i, j + 1, k);
  if (faces & 0x08) PushCell(i, j - 1, k);
  if (faces & 0x10) PushCell(i, j, k + 1);
  if (faces & 0x20) PushCell(i, j, k - 1);
}

void PAR_MetaSurface::Polygonise() {
  mu32_VertexCount = mu32_IndexCount = 0;
  mu32_MeshVertices = mu32_MeshTriangles = mu32_Flushes = mu32_CellsPolygonised = mu32_Dropped = 0;
  if (mu32_GridSize == 0 || mpst_Vertices == nullptr || mpu16_Indices == nullptr) return;
  NextStamp();
  const f32 c = mf32_CellSize;
  // The mesh totals run on across balls; a ball whose surface was already reached from an earlier
  // ball adds no second copy.
  for (u32 b = 0; b < mu32_BallCount; ++b) {
    MTH_tt_Vector3& q = mast_Balls[b].mv_Position;
    for (f32* axis : {&q.x, &q.y, &q.z}) {
      // Keeps a ball one cell away from the border: with N = 8 each coordinate is held within
      // -0.75 and 0.75. The clamp is written back, so sampling and shading use the moved position.
      if (*axis < c - 1.0f) *axis = c - 1.0f;
      if (*axis > 1.0f - c) *axis = 1.0f - c;
    }
    // Rounds to the nearest grid point: 0 with cell size 0.25 gives 4.5, cut to 4. The limit to N
    // - 1 keeps the number a valid cell.
    i32 i = static_cast<i32>((q.x + 1.0f) / c + 0.5f);
    i32 j = static_cast<i32>((q.y + 1.0f) / c + 0.5f);
    i32 k = static_cast<i32>((q.z + 1.0f) / c + 0.5f);
    const i32 last = static_cast<i32>(mu32_GridSize) - 1;
    i = i > last ? last : i;
    j = j > last ? last : j;
    k = k > last ? last : k;
    if (u32_Visited(u32_CellIndex(i, j, k)) == 1) continue;
    u32 m = u32_PolygoniseCell(i, j, k);
    // A ball usually starts deep inside, where all corners are in and nothing is drawn. Stepping
    // towards -Z must meet the surface, since the border points at k = 0 are outside. If the walk
    // ends at a finished cell, m is still 255 and pushes no neighbours.
    while (m == 255 && k > 0) {
      --k;
      if (u32_Visited(u32_CellIndex(i, j, k)) == 1) break;
      m = u32_PolygoniseCell(i, j, k);
    }
    PushNeighbours(m, i, j, k);
    while (mu32_StackCount != 0) {
      const PAR_tt_MetaCell cell = mpst_Stack[--mu32_StackCount];
      PushNeighbours(u32_PolygoniseCell(cell.i, cell.j, cell.k), cell.i, cell.j, cell.k);
    }
  }
  // What is left of the last batch belongs to the surface as well.
  if (mu32_IndexCount != 0) Flush();
  mu32_VertexCount = mu32_IndexCount = 0;
}

// Half the largest extent of the model box: extents 4, 3 and 2 give 2. Without a model it is 1.
f32 PAR_MetaSurface::f32_WorldUnit() const {
  const K3D_PArticleModel* m = mpo_Emitter != nullptr ? mpo_Emitter->mpo_Model : nullptr;
  if (m == nullptr) return 1.0f;
  const MTH_tt_Box& box = m->mst_Box;
  const f32 ex[3] = {std::fabs(box.t_Max.x - box.t_Min.x), std::fabs(box.t_Max.y - box.t_Min.y),
                     std::fabs(box.t_Max.z - box.t_Min.z)};
  f32 largest = ex[0] > ex[1] ? ex[0] : ex[1];
  largest = largest > ex[2] ? largest : ex[2];
  return largest * 0.5f;
}

// Falls back to the world origin when there is no owner or no matrix.
MTH_tt_Vector3 PAR_MetaSurface::v_Centre() const {
  OBJ* owner = mpo_Emitter != nullptr && mpo_Emitter->mpo_PAR != nullptr ? mpo_Emitter->mpo_PAR->po_GetOwnerObject() : nullptr;
  const MTH_tt_TrMatrix* om = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  return om != nullptr ? om->t_Translation : MTH_tt_Vector3{0, 0, 0};
}

// Appends the batch behind what this frame has already written. The totals advance at the end, so
// an early return leaves them as they were, and the caller empties the batch either way.
void PAR_MetaSurface::Flush() {
  PAR_subsystem* e = mpo_Emitter;
  if (e == nullptr || e->mpo_Model == nullptr) return;
  const K3D_PArticleModel* model = e->mpo_Model;
  const u32 v = mu32_VertexCount;
  const u32 n = mu32_IndexCount / 3;
  // The mesh's triangles name points with 16-bit numbers.
  if (mu32_MeshVertices + v > 0xFFFF) {
    // The counter is zeroed for each frame, so the report appears at most once per frame.
    if (mu32_Dropped++ == 0) CFG_Report("[PAR]WAR0004: meta-surface larger than 65535 vertices: the rest is not drawn\n");
    return;
  }
  const u32 vertices = mu32_MeshVertices + v, triangles = mu32_MeshTriangles + n;
  K3D_tt_DumObj_* holder = &e->mst_DumObj;
  if (K3D::DO_NeedGeom(holder, 1, vertices, vertices) == 0) return;
  K3D::DO_NeedElem(holder, 0, triangles);
  K3D_geometric& mesh = *holder->mpo_Geometric;
  if (mesh.mo_Elements.empty()) return;
  K3D_geometric_tt_ElementIT_& element = mesh.mo_Elements[0];
  element.u16_MaterialId = model->mpt_Phases != nullptr && model->mu32_NumPhases != 0 ? model->mpt_Phases[0].mu16_SubMaterial : u16{0};
  const f32 f = f32_WorldUnit();
  const MTH_tt_Vector3 t = v_Centre();
  mesh.mo_Points.SetSize(vertices);
  mesh.mo_Normals.resize(vertices);
  mesh.mo_UVs.resize(vertices);
  mesh.mo_RLI[0].mo_Colours.resize(vertices);
  for (u32 i = 0; i < v; ++i) {
    const PAR_tt_MetaVertex& src = mpst_Vertices[i];
    const u32 at = mu32_MeshVertices + i;
    // Grid to world, the reverse of the mapping in RenderMeta. Uniform scale and translation leave
    // directions alone, so normals are copied as they are.
    mesh.mo_Points[at] = pm::Add(pm::Scale(src.mv_Position, f), t);
    mesh.mo_Normals[at] = src.mv_Normal;
    mesh.mo_RLI[0].mo_Colours[at] = src.mu32_Color;
    mesh.mo_UVs[at] = {src.mf32_U, src.mf32_V};
  }
  element.mo_Triangles.resize(triangles);
  for (u32 r = 0; r < n; ++r) {
    // Indices count from the start of the batch, so the vertices already in the mesh are added:
    // index 5 after 2000 vertices becomes 2005.
    K3D_geometric_tt_IT_& tri = element.mo_Triangles[mu32_MeshTriangles + r];
    for (u32 c = 0; c < 3; ++c)
      tri.au16_Points[c] = tri.au16_UVs[c] = static_cast<u16>(mu32_MeshVertices + mpu16_Indices[3 * r + c]);
  }
  mu32_MeshVertices = vertices;
  mu32_MeshTriangles = triangles;
  ++mu32_Flushes;
  if (K3D_S* d = K3D_gpo_Display) d->SetDrawCurrentMask(d->u32_GetDrawGlobalMask());
  // The model box at the owner's place.
  OBJ* owner = e->mpo_PAR != nullptr ? e->mpo_PAR->po_GetOwnerObject() : nullptr;
  const MTH_tt_TrMatrix* om = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  MTH_tt_Box box = model->mst_Box;
  if (om != nullptr) {
    MTH_TrMatrixVertex3TransformEqual(&box.t_Center, om);
    MTH_TrMatrixVertex3TransformEqual(&box.t_Min, om);
    MTH_TrMatrixVertex3TransformEqual(&box.t_Max, om);
  }
  if (mesh.mpo_BoundingVolume == nullptr)
    mesh.mpo_BoundingVolume = new BV_AABox(box);
  else
    mesh.mpo_BoundingVolume->Build(box);
  mesh.SynchroniseITindex();
  if (K3D_S* d = K3D_gpo_Display) d->SetColorObject(0xFFFFFFFFu);
}

// ---- The emitter's hand-off.

void PAR_subsystem::RenderMeta() {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr) return;
  auto* meta = static_cast<PAR_MetaSurface*>(mpst_Meta);
  if (meta == nullptr) {
    // The type is tested just for creation; a surface that exists goes on being drawn from the
    // balls.
    if (m->me_Type != PAR_kTypeMeta) return;
    meta = new PAR_MetaSurface;
    meta->Init();
    meta->mpo_Emitter = this;
    meta->Setup();
    mpst_Meta = meta;
  }
  const f32 f = meta->f32_WorldUnit();
  const MTH_tt_Vector3 t = meta->v_Centre();
  meta->mu32_BallCount = 0;
  const f32 scale = mpo_PAR != nullptr ? mpo_PAR->mf32_ObjectScale : 1.0f;
  // Slots are taken in order until 32 balls are filled; particles after that do not shape the
  // surface.
  for (u32 i = 0; i < mu32_SlotCount && mpst_Particles != nullptr && meta->mu32_BallCount < PAR_MetaSurface::kMaxBalls; ++i) {
    const K3D_tt_Particule& p = mpst_Particles[i];
    if (p.u16_Phase == PAR_kNoParticle) continue;
    // Size in grid units. A zero unit gives strength 0, and the next test skips the particle
    // before the division by f below.
    const f32 strength = f > 0.0f ? p.st_Blend.f32_SizeX * scale / f : 0.0f;
    // Written as a negation so that NaN is rejected too.
    if (!(strength >= 0.0001f)) continue;
    PAR_tt_MetaBall& ball = meta->mast_Balls[meta->mu32_BallCount++];
    ball.mv_Position = pm::Scale(pm::Sub(p.v_Position, t), 1.0f / f);
    ball.mf32_Strength = strength;
    ball.mu32_Color = p.st_Blend.u32_Color;
  }
  meta->Polygonise();
  // The holder's mesh is drawn by an instance of the emitter, with the
  // model's material.
  K3D_geometric* mesh = mst_DumObj.mpo_Geometric.get();
  if (mesh == nullptr) return;
  mesh->RemoveVertexBuffers();
  mesh->UpdateVertexFormat();
  if (meta->mpo_Instance == nullptr) meta->mpo_Instance = new K3D_VisualInstance;
  K3D_VisualInstance* in = meta->mpo_Instance;
  if (in == nullptr) return;
  in->mpo_Visual = in->mpo_CurrentVisual = mesh;
  in->mpo_Material = m->mpo_Material;
  in->mu32_DrawMask = m->mu32_GeomDrawFlags;
  // The vertices are already in world space, so the instance must not move them again.
  MTH_tt_TrMatrix identity;
  MTH_TrMatrixSetIdentity(&identity);
  in->SetMatrix(identity);
  in->SetBV(mesh->mpo_BoundingVolume);
  in->mu32_RenderMask = mesh->GetRenderMask(in, m->mpo_Material);
  OBJ* owner = po_Owner();
  // A frame without triangles does not call Flush, so the mesh can still hold an earlier surface;
  // the triangle count hides it.
  const bool shown = mo_Elem.mb_Visible != 0 && owner != nullptr && meta->mu32_MeshTriangles != 0;
  K3D_Scene::RegisterInstanceVisibility(in, shown ? owner->mau16_Sectors : nullptr, shown ? owner->mu8_SectorCount : 0u);
}

void PAR_subsystem::DestroyMeta() {
  // The cast gives delete the real type, so the destructor runs and releases the instance and the
  // arrays.
  delete static_cast<PAR_MetaSurface*>(mpst_Meta);
  mpst_Meta = nullptr;
}

void PAR_subsystem::ResetMeta() {
  if (auto* meta = static_cast<PAR_MetaSurface*>(mpst_Meta)) meta->ResetField();
}
