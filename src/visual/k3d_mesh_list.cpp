/*
 * Draws one mesh many times by sending an array of per-instance records to the graphics device
 * beside the mesh's own vertex buffer. The records come from stored data, from matrices set slot
 * by slot, or from visual instances added one after another, where the first one added decides the
 * mesh, the vertex format and the start of the bounding box. Drawing first turns the records that
 * must face the camera, then copies them batch by batch into the discardable ring and lets the
 * current pass draw the mesh's elements for each batch. The active count says how many records
 * take part and is kept within the capacity; a draw needs a mesh with a static vertex buffer and
 * an index set.
 */
#include "visual/k3d_mesh_list.h"

#include <cstring>
#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "math/bv/bv_boxes.h"
#include "math/math_rotations.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_renderer.h"
#include "visual/k3d_visual_instance.h"

namespace {

constexpr u32 kUsageWords[3] = {0x40000, 0x83000, 0x41000};
// The part of the mesh's own format word that goes into the list's word. The usage words above
// have these twelve bits clear, so the two parts never overlap.
constexpr u32 kMeshLowBits = 0xFFF;
// Vertex-colour option bits the colour usages clear.
constexpr u32 kColorOptionSet0 = 0x8;
constexpr u32 kColorOptionSet1 = 0x10;
constexpr u32 kRecordBytes = sizeof(K3D_tt_MeshListInstance);
// Records one lock of the discardable ring may take.
constexpr u32 kRecordsPerBatch = K3D_kDiscardableMargin / kRecordBytes;

// The instance-stream record the lists bind (one draw at a time).
K3D_VertexBuffer& InstanceStream() {
  // One stream record serves all lists: each b_SetGeometry locks it anew, and Render puts its
  // instance step back to 0 when done.
  static K3D_VertexBuffer record;
  return record;
}

// The neutral record: identity rows without translation, white, first value 1 and the other two 0.
void InitRecord(K3D_tt_MeshListInstance& r) {
  std::memset(&r, 0, sizeof r);
  r.af32_Rows[0][0] = r.af32_Rows[1][1] = r.af32_Rows[2][2] = 1.0f;
  r.u32_Color = 0xFFFFFFFFu;
  r.af32_Values[0] = 1.0f;
}

// Each record row takes a column of the matrix and ends with that axis's translation, so a row
// times (x, y, z, 1) gives one coordinate. An unrotated, unscaled transform at x = 5 gives the
// first row 1, 0, 0, 5.
void WriteTransform(K3D_tt_MeshListInstance& r, const MTH_tt_TrMatrix& t) {
  const MTH_tt_Matrix44& m = t.t_Scaled;
  const f32 rows[3][4] = {{m.m00, m.m10, m.m20, t.t_Translation.x},
                          {m.m01, m.m11, m.m21, t.t_Translation.y},
                          {m.m02, m.m12, m.m22, t.t_Translation.z}};
  std::memcpy(r.af32_Rows, rows, sizeof rows);
}

// Built byte by byte, so the source needs no alignment and is read as little-endian on any host.
u32 u32_Load32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

f32 f32_Load(const u8* p) {
  const u32 bits = u32_Load32(p);
  f32 v;
  std::memcpy(&v, &bits, 4);
  return v;
}

}  // namespace

K3D_MeshList::K3D_MeshList() {
  mu8_Type = kTypeMeshList;
  mpo_BoundingVolume = new BV_AABox;
}

K3D_MeshList::~K3D_MeshList() {
  ReleaseContent();
  if (mpo_BoundingVolume != nullptr) mpo_BoundingVolume->Release();
  mpo_BoundingVolume = nullptr;
}

// Drops the former content first, so the active count is 0 afterwards and callers set it later.
// Without orientation the second array stays empty and Orient returns at once.
void K3D_MeshList::Init(u32 capacity, u32 colorUsage, u32 withOrientation, u32 initialise) {
  ReleaseContent();
  mu32_ColorUsage = colorUsage;
  mo_Instances.assign(capacity, K3D_tt_MeshListInstance{});
  if (initialise != 0)
    for (K3D_tt_MeshListInstance& r : mo_Instances) InitRecord(r);
  if (withOrientation != 0) mo_Orientations.assign(capacity, K3D_tt_MeshListOrientation{});
}

// Only grows: existing records keep their values. The orientation array keeps its size, which is
// why the code that uses it checks that size and not the capacity.
void K3D_MeshList::Enlarge(u32 n) {
  const u32 old = u32_GetCapacity();
  if (n <= old) return;
  mo_Instances.resize(n);
  for (u32 i = old; i < n; ++i) InitRecord(mo_Instances[i]);
}

// Swapping with an empty vector gives the memory back, which clear() would not do. The format
// pointer is nulled even when the display is already gone, and mpo_Mesh is left as it was.
void K3D_MeshList::ReleaseContent() {
  mu32_ActiveCount = 0;
  std::vector<K3D_tt_MeshListInstance>().swap(mo_Instances);
  std::vector<K3D_tt_MeshListOrientation>().swap(mo_Orientations);
  if (mpo_VertexFormat != nullptr && K3D_gpo_Display != nullptr && K3D_gpo_Display->mpo_VertexFormats != nullptr)
    K3D_gpo_Display->mpo_VertexFormats->ReleaseVertexFormat(mpo_VertexFormat);
  mpo_VertexFormat = nullptr;
}

u32 K3D_MeshList::b_SetInstanceMatrix(u32 slot, const MTH_tt_TrMatrix& transform) {
  if (slot >= u32_GetCapacity()) return 0;
  WriteTransform(mo_Instances[slot], transform);
  // Orient turns a record in place and only once, so a newly written matrix has to be marked to be
  // turned again.
  if (slot < mo_Orientations.size()) mo_Orientations[slot].u32_Dirty = 1;
  return 1;
}

void K3D_MeshList::SetActiveCount(u32 count) {
  if (count > u32_GetCapacity()) {
    CFG_Report("[K3D]ERR0124: mesh list: active count %u is above the capacity %u (cut to it)\n", count,
               u32_GetCapacity());
    count = u32_GetCapacity();
  }
  mu32_ActiveCount = count;
}

// The header is three words, of which the capacity at byte 4 and the record count at byte 8 are
// used. On failure the list is emptied and null returned; otherwise the result points past the
// stored records.
const u8* K3D_MeshList::pu32_LoadFromBuffer(const u8* cursor, u32 remaining, u32 key) {
  if (cursor == nullptr || remaining < 12) {
    CFG_Report("[K3D]ERR0124: mesh list %08X: header runs past the end of the resource\n", key);
    ReleaseContent();
    return nullptr;
  }
  const u32 capacity = u32_Load32(cursor + 4);
  const u32 stored = u32_Load32(cursor + 8);
  cursor += 12;
  remaining -= 12;
  // Checked before Init, which allocates that many records.
  if (capacity > K3D_kMeshListMaxStoredCapacity) {
    CFG_Report("[K3D]ERR0124: mesh list %08X: capacity %u is above the limit %u\n", key, capacity,
               K3D_kMeshListMaxStoredCapacity);
    ReleaseContent();
    return nullptr;
  }
  // Dividing the remaining size avoids the product of count and record size, which could wrap in
  // 32 bits and pass the test.
  if (remaining / K3D_kMeshListStoredRecord < stored) {
    CFG_Report("[K3D]ERR0124: mesh list %08X: %u instance records run past the end of the resource\n", key, stored);
    ReleaseContent();
    return nullptr;
  }
  // Slots past the stored records stay neutral. Init also zeroes the active count, so it is set
  // only after the loop.
  Init(capacity, K3D_kMeshListColorInstance, 0, 1);
  u32 active = stored;
  if (active > capacity) {
    CFG_Report("[K3D]ERR0124: mesh list %08X: active count %u is above the capacity %u (cut to it)\n", key, stored,
               capacity);
    active = capacity;
  }
  for (u32 i = 0; i < active; ++i) {
    const u8* p = cursor + i * K3D_kMeshListStoredRecord;
    K3D_tt_MeshListInstance& r = mo_Instances[i];
    for (u32 row = 0; row < 3; ++row)
      for (u32 c = 0; c < 4; ++c) r.af32_Rows[row][c] = f32_Load(p + (row * 4 + c) * 4);
    r.u32_Color = u32_Load32(p + 48);
    for (u32 v = 0; v < 3; ++v) r.af32_Values[v] = f32_Load(p + 52 + v * 4);
  }
  mu32_ActiveCount = active;
  // Skips all stored records, also those cut off: with capacity 10 and 12 stored, 10 are loaded
  // but the cursor moves on by 12.
  return cursor + stored * K3D_kMeshListStoredRecord;
}

// ---- K3D_visual

u32 K3D_MeshList::UpdateVertexFormat() {
  // A usage of 3 or more takes the two-set entry instead of reading past the table.
  u32 word = kUsageWords[mu32_ColorUsage < 3 ? mu32_ColorUsage : K3D_kMeshListColorTwoSets];
  // A mesh without colour sets draws alone without colour streams: its
  // instances take none either (the default colour stream would darken
  // them).
  if (mpo_Mesh != nullptr && mpo_Mesh->mo_RLI.empty()) word &= ~(K3D_kVF_RLI1 | K3D_kVF_RLI2);
  if (mpo_Mesh != nullptr) word |= mpo_Mesh->UpdateVertexFormat() & kMeshLowBits;
  mu32_VertexComponents = word;
  K3D_S* d = K3D_gpo_Display;
  if (d != nullptr && d->mpo_VertexFormats != nullptr && (mpo_VertexFormat == nullptr || mpo_VertexFormat->mu32_Flags != word))
    d->mpo_VertexFormats->SetVertexFormat(&mpo_VertexFormat, word);
  return word;
}

// The list may be gone after this call, so callers must not touch it again.
void K3D_MeshList::Destroy() {
  if (LOA_b_DeleteAddress(this)) delete this;
}

K3D_MeshList* K3D_MeshList::po_LoadFromEntry(const u8* cursor, u32 remaining, u32 key, u32 variant) {
  // kind, load flags, three vectors, and the box word in the entry.
  const u32 envelope = 4 + 2 + 36 + (variant < 2 ? 4 : 0);
  // The envelope is 46 bytes for variants 0 and 1 and 42 from 2 on; the list's own header follows
  // it.
  if (cursor == nullptr || remaining < envelope || u32_Load32(cursor) != kTypeMeshList) {
    CFG_Report("[K3D]ERR0124: mesh list %08X: not a mesh-list entry\n", key);
    return nullptr;
  }
  // Held by the unique_ptr until loading succeeds, so a failed load deletes it; on success the
  // caller owns the list.
  auto list = std::make_unique<K3D_MeshList>();
  list->mu16_LoadFlags = static_cast<u16>(cursor[4] | (cursor[5] << 8));
  if (list->pu32_LoadFromBuffer(cursor + envelope, remaining - envelope, key) == nullptr) return nullptr;
  return list.release();
}

void K3D_MeshList::CleanGeometricData() {
  if (mpo_Mesh != nullptr) mpo_Mesh->CleanGeometricData();
}

u32 K3D_MeshList::CleanIfOld() { return mpo_Mesh != nullptr ? mpo_Mesh->CleanIfOld() : 0u; }

u32 K3D_MeshList::u32_GetElementCount() const { return mpo_Mesh != nullptr ? mpo_Mesh->u32_GetElementCount() : 0u; }

K3D_geometric_tt_ElementIT_* K3D_MeshList::pt_GetElement(u32 i) {
  return mpo_Mesh != nullptr ? mpo_Mesh->pt_GetElement(i) : nullptr;
}

// Joins the masks of all sub-materials the mesh's elements use, first and second layer alike; the
// instance plays no part.
u32 K3D_MeshList::GetRenderMask(K3D_VisualInstance*, K3D_material* material) {
  if (material == nullptr || material->mu16_SubMaterialCount == 0 || material->mapo_SubMaterials == nullptr ||
      mpo_Mesh == nullptr)
    return K3D_kRM_NoMaterial;
  // The loop below reads stored masks, so a stale material is recomputed first.
  if (material->mb_RenderMaskStale) material->u32_ComputeRenderMask();
  u32 mask = 0;
  for (u32 i = 0; i < mpo_Mesh->u32_GetElementCount(); ++i) {
    const K3D_geometric_tt_ElementIT_& e = *mpo_Mesh->pt_GetElement(i);
    if (const K3D_material_atomic* sub = material->po_GetSubMin(e.u16_MaterialId)) mask |= sub->mu32_RenderMask;
    if (e.u16_SecondMaterialId == 0xFFFF) continue;
    if (const K3D_material_atomic* sub = material->po_GetSubMin(e.u16_SecondMaterialId)) mask |= sub->mu32_RenderMask;
  }
  return mask;
}

// Takes the next free slot; a full list drops the instance without a report. Only the rows and the
// first value are written, so the colour and the other values stay as the slot held them.
void K3D_MeshList::DynInst_AddInstance(K3D_VisualInstance* instance) {
  if (instance == nullptr || mu32_ActiveCount >= u32_GetCapacity()) return;
  K3D_tt_MeshListInstance& r = mo_Instances[mu32_ActiveCount++];
  WriteTransform(r, instance->mst_Matrix);
  r.af32_Values[0] = instance->mf32_ShadingFactor1;

  K3D_geometric* mesh = instance->mpo_CurrentVisual != nullptr ? instance->mpo_CurrentVisual->GetCurGeometric(instance)
                                                               : nullptr;
  MTH_tt_Box box{};
  const bool hasBox = mesh != nullptr && mesh->mpo_BoundingVolume != nullptr;
  if (hasBox) mesh->mpo_BoundingVolume->ToAABox(instance->mst_Matrix, box);
  // Only the first instance sets the mesh and format; later ones are drawn with that mesh and just
  // widen the box.
  if (mu32_ActiveCount == 1) {
    mpo_Mesh = mesh;
    UpdateVertexFormat();
    mb_BoxBuilt = 0;
    if (hasBox && mpo_BoundingVolume != nullptr) mpo_BoundingVolume->Build(box);
  } else if (hasBox && mpo_BoundingVolume != nullptr) {
    mpo_BoundingVolume->AddBox(box);
  }
}

// Both buffers are required because b_SetGeometry binds them directly.
u32 K3D_MeshList::b_IsMeshInstanciable(const K3D_geometric* mesh) {
  return mesh != nullptr && mesh->mpo_StaticVB != nullptr && mesh->mpo_IBSet != nullptr && mesh->mpo_FirstGOM == nullptr &&
                 mesh->b_GetUseTranspSorting() == 0
             ? 1u
             : 0u;
}

// Render draws the whole list with the state of a single instance, so whatever is taken from it
// must agree here. mf32_ShadingFactor1 is not compared, since DynInst_AddInstance stores it in
// each record.
u32 K3D_MeshList::b_DynInst_AreCompatible(const K3D_VisualInstance* a, const K3D_VisualInstance* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a->mpo_Material != b->mpo_Material || a->mu32_InternalDrawMask != b->mu32_InternalDrawMask ||
      a->mu32_RenderMask != b->mu32_RenderMask)
    return 0;
  K3D_visual* visual = a->mpo_CurrentVisual;
  auto* self = const_cast<K3D_VisualInstance*>(a);
  if (visual == nullptr || b_IsMeshInstanciable(visual->GetCurGeometric(self)) == 0) return 0;
  if (a->mu8_LightChannelMask != b->mu8_LightChannelMask || a->mu8_DynLightStrength != b->mu8_DynLightStrength ||
      a->mf32_ShadingFactor2 != b->mf32_ShadingFactor2 || a->mf32_ShadingFactor3 != b->mf32_ShadingFactor3 ||
      a->mpo_Lightmap != b->mpo_Lightmap)
    return 0;
  constexpr u8 kEnable[2] = {K3D_kRLIFlag_Entry0, K3D_kRLIFlag_Entry1};
  for (u32 i = 0; i < 2; ++i) {
    if (a->mai32_RLISelected[i] != b->mai32_RLISelected[i]) return 0;
    // With no selection on either side the weights and enable flags do not matter: weights 0.5 and
    // 1 still match.
    if (a->mai32_RLISelected[i] == K3D_kRLINone) continue;
    if (a->maf32_RLIWeight[i] != b->maf32_RLIWeight[i] || (a->mu8_RLIFlags & kEnable[i]) != (b->mu8_RLIFlags & kEnable[i]))
      return 0;
  }
  return 1;
}

// ---- Drawing

void K3D_MeshList::Orient() {
  const K3D_S* d = K3D_gpo_Display;
  if (mo_Orientations.empty() || d == nullptr) return;
  const MTH_tt_Matrix44& camera = d->mo_Camera.mst_Matrix;
  const MTH_tt_Vector3 axis = {-camera.m10, -camera.m11, -camera.m12};
  // After Enlarge there can be more active records than orientation entries.
  const u32 n = mu32_ActiveCount < mo_Orientations.size() ? mu32_ActiveCount : static_cast<u32>(mo_Orientations.size());
  for (u32 i = 0; i < n; ++i) {
    K3D_tt_MeshListOrientation& o = mo_Orientations[i];
    if (o.u32_Dirty == 0) continue;
    // Turning multiplies the record's own rows, so a second pass would add to the first. A camera
    // move alone therefore does not turn a record again.
    o.u32_Dirty = 0;
    if (o.u32_Kind < K3D_kMeshListOrientX || o.u32_Kind > K3D_kMeshListOrientZ) continue;
    K3D_tt_MeshListInstance& r = mo_Instances[i];
    // From the record's position to the camera's: camera at (0, 0, 10) and record at (0, 0, 4)
    // give (0, 0, 6), or (0, 0, -6) when reversed.
    MTH_tt_Vector3 toward = {camera.m30 - r.af32_Rows[0][3], camera.m31 - r.af32_Rows[1][3], camera.m32 - r.af32_Rows[2][3]};
    if (o.u32_Reverse != 0) toward = {-toward.x, -toward.y, -toward.z};
    MTH_tt_Matrix44 frame{};
    if (o.u32_Kind == K3D_kMeshListOrientX) MTH_Matrix44MakeRotUsingX(&frame, &toward, &axis);
    if (o.u32_Kind == K3D_kMeshListOrientY) MTH_Matrix44MakeRotUsingY(&frame, &toward, &axis);
    if (o.u32_Kind == K3D_kMeshListOrientZ) MTH_Matrix44MakeRotUsingZ(&frame, &toward, &axis);
    const f32 f[3][3] = {{frame.m00, frame.m01, frame.m02}, {frame.m10, frame.m11, frame.m12}, {frame.m20, frame.m21, frame.m22}};
    f32 out[3][3];
    // The frame's transpose times the record's 3x3 part.
    for (u32 row = 0; row < 3; ++row)
      for (u32 c = 0; c < 3; ++c)
        out[row][c] = f[0][row] * r.af32_Rows[0][c] + f[1][row] * r.af32_Rows[1][c] + f[2][row] * r.af32_Rows[2][c];
    // Copied only once all nine values are known, since each needs all three old rows. The fourth
    // column, the position, is untouched.
    for (u32 row = 0; row < 3; ++row)
      for (u32 c = 0; c < 3; ++c) r.af32_Rows[row][c] = out[row][c];
  }
}

// Binds the mesh's vertices, then a stream for each colour set in the format, then the instance
// records last: at most four, the size of the array. Returns 0 when nothing could be bound; the
// caller has already checked the display and the mesh.
u32 K3D_MeshList::b_SetGeometry(K3D_VisualInstance* instance, u32 first, u32 count) {
  K3D_S* d = K3D_gpo_Display;
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  if (manager == nullptr || mpo_VertexFormat == nullptr) return 0;
  K3D_VertexBuffer* streams[4] = {};
  u32 n = 0;
  streams[n++] = mpo_Mesh->mpo_StaticVB;
  const u32 flags = mpo_VertexFormat->mu32_Flags;
  for (u32 s = 0; s < 2; ++s) {
    if ((flags & (s == 0 ? K3D_kVF_RLI1 : K3D_kVF_RLI2)) == 0) continue;
    const i32 selection = instance->mai32_RLISelected[s];
    K3D_VertexBuffer* vb = selection >= 0 ? mpo_Mesh->po_GetColorVertexBuffer(selection, nullptr) : nullptr;
    // A set named by the format must still fill its stream place, or the instance records would
    // move into it.
    streams[n++] = vb != nullptr ? vb : d->mpo_DefaultColorStream;
  }
  K3D_VertexBuffer& stream = InstanceStream();
  void* out = nullptr;
  if (manager->LockDiscardable(count * kRecordBytes, &stream, &out) == 0 || out == nullptr) return 0;
  std::memcpy(out, mo_Instances.data() + first, count * kRecordBytes);
  manager->UnlockDiscardable(&stream);
  stream.mu32_InstanceStep = count;
  streams[n++] = &stream;
  const K3D_renderer* pass = d->mpo_CurrentPass;
  d->mu32_VertexColorOptions = pass != nullptr ? pass->mu32_PassWord3 : 0u;
  d->SetGeometricStreams(mpo_VertexFormat, mpo_Mesh->mpo_IBSet, streams, n, pass != nullptr ? pass->mu8_PassByte : 0u);
  return 1;
}

// The given instance supplies material, matrix, masks and colour selections for every record in
// the list.
void K3D_MeshList::Render(K3D_VisualInstance* instance) {
  mu32_LastBatches = 0;
  K3D_S* d = K3D_gpo_Display;
  if (mu32_ActiveCount == 0 || instance == nullptr || d == nullptr || mpo_Mesh == nullptr) return;
  if (mpo_Mesh->mpo_StaticVB == nullptr || mpo_Mesh->mpo_IBSet == nullptr) return;
  if (mpo_VertexFormat == nullptr) UpdateVertexFormat();
  d->mpo_CurrentVisualInstance = instance;
  d->SetDrawCurrentMaterial(instance->mpo_Material);
  d->mpo_CurrentGeometric = mpo_Mesh;
  d->mpt_CurrentMatrix = &instance->mst_Matrix;
  d->SetDrawCurrentMatrix(&instance->mst_Matrix);
  d->SetDrawCurrentMask(instance->mu32_InternalDrawMask);
  d->mu32_CurrentLevel = instance->mu8_LODLevel;
  d->SetWorldTrMatrix(&instance->mst_Matrix);
  d->mpo_CurrentVertexFormat = mpo_VertexFormat;
  // Must come before the batches, which copy the records as they stand.
  Orient();
  K3D_renderer* pass = d->mpo_CurrentPass;
  instance->mu8_LightChannelMask = mu8_LightChannelMask;
  // More records than one lock of the ring may take are drawn in batches.
  for (u32 first = 0; first < mu32_ActiveCount; first += kRecordsPerBatch) {
    const u32 left = mu32_ActiveCount - first;
    // If a lock could take 1000 records, 2500 would go out as 1000, 1000 and 500.
    const u32 count = left < kRecordsPerBatch ? left : kRecordsPerBatch;
    // A failed lock ends the drawing, but the clean-up after the loop still runs.
    if (b_SetGeometry(instance, first, count) == 0) break;
    // b_SetGeometry rewrites these options from the pass for each batch, so the bits are cleared
    // after it and before the draw.
    if (mu32_ColorUsage == K3D_kMeshListColorInstance) d->mu32_VertexColorOptions &= ~(kColorOptionSet0 | kColorOptionSet1);
    if (mu32_ColorUsage == K3D_kMeshListColorOneSet) d->mu32_VertexColorOptions &= ~kColorOptionSet1;
    if (pass != nullptr) {
      pass->BeginInstance();
      mpo_Mesh->DrawElements(instance, d->mpo_DrawCurrentMaterial, pass);
      pass->EndInstance();
    }
    ++mu32_LastBatches;
    // Each batch is a draw of its own: the ring may restart before the next.
    if (K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->EndDraw();
  }
  // The stream record is shared, so the step of this draw must not stay in it.
  InstanceStream().mu32_InstanceStep = 0;
  d->mpo_CurrentVisualInstance = nullptr;
}
