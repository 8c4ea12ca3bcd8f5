// The trail renderer: buffers, capacities and the four fills.

#include "modifiers/effects/trg_renderer.h"

#include <cmath>
#include <cstring>

#include "base/loader/loa_loader.h"
#include "math/bv/bv_boxes.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_renderer.h"

namespace {

MTH_tt_Vector3 trgr_Add(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MTH_tt_Vector3 trgr_Sub(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MTH_tt_Vector3 trgr_Scale(const MTH_tt_Vector3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
MTH_tt_Vector3 trgr_Cross(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  MTH_tt_Vector3 out;
  MTH_Vec3CrossProduct(&out, &a, &b);
  return out;
}
// A zero vector comes back unchanged instead of being divided by zero, so a caller that crosses
// two parallel vectors goes on with a zero axis, not NaNs.
MTH_tt_Vector3 trgr_Normalised(MTH_tt_Vector3 v) {
  const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length > 0.0f ? trgr_Scale(v, 1.0f / length) : v;
}
f32 trgr_Length(const MTH_tt_Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
MTH_tt_Vector3 trgr_Mid(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}
// v times the 3 x 3 part of the matrix (rows of row vectors).
MTH_tt_Vector3 trgr_Mul3(const MTH_tt_Vector3& v, const MTH_tt_Matrix44& m) {
  // The translation row plays no part here. Points need the matrix's translation added afterwards,
  // while directions use this result as it is.
  return {v.x * m.m00 + v.y * m.m10 + v.z * m.m20, v.x * m.m01 + v.y * m.m11 + v.z * m.m21,
          v.x * m.m02 + v.y * m.m12 + v.z * m.m22};
}

void trgr_Put(TRG_tt_Vertex* v, const MTH_tt_Vector3& p, f32 u, f32 tv, u32 colour, u32 normal) {
  v->st_Position = p;
  v->f32_U = u;
  v->f32_V = tv;
  v->u32_Color = colour;
  v->u32_Normal = normal;
}

// Writes two triangles as six indices, each cut to 16 bits. The indices are relative to the start
// of the trail's own vertices, and the capacity limits have to keep them below 65536.
void trgr_Quad(u16* out, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) {
  out[0] = static_cast<u16>(a), out[1] = static_cast<u16>(b), out[2] = static_cast<u16>(c);
  out[3] = static_cast<u16>(d), out[4] = static_cast<u16>(e), out[5] = static_cast<u16>(f);
}

}  // namespace

// Smoothing moves each known sample this share of the way to its
// neighbours' midpoint.
f32 TRG_gf_SmoothFactor = 0.5f;

// Each component is clamped to -1..1, mapped to 0..255 and truncated, with x in the low byte and
// the top byte left 0. The normal (0, 0, 1) gives bytes 127, 127 and 255, so the result is
// 0xFF7F7F.
u32 K3D_u32_PackNormalColor(const MTH_tt_Vector3& normal) {
  const auto byte = [](f32 c) -> u32 {
    const f32 clamped = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    return static_cast<u32>((clamped * 0.5f + 0.5f) * 255.0f);
  };
  return byte(normal.x) | byte(normal.y) << 8 | byte(normal.z) << 16;
}

K3D_TRG::K3D_TRG() {
  mu8_Type = kType;
  mo_Instance.mpo_Visual = mo_Instance.mpo_CurrentVisual = this;
  MTH_tt_Box empty = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  mst_Box = empty;
  mpo_BoundingVolume = new BV_OOBox(empty);
  mo_Instance.SetBV(mpo_BoundingVolume);
  mo_Instance.mu8_SortLayer = 3;
  mo_Instance.mu32_DrawMask = kDrawMask;
}

// Destroy may already have released the content. ReleaseContent nulls the pointers it gives up, so
// a second run finds no buffers, format, volume or material left to release.
K3D_TRG::~K3D_TRG() { ReleaseContent(); }

// The shared format is requested once, while the pointer is still null. Without a display the
// pointer stays null, and Render then needs the instance's own format to draw anything.
u32 K3D_TRG::UpdateVertexFormat() {
  K3D_S* d = K3D_gpo_Display;
  if (d != nullptr && d->mpo_VertexFormats != nullptr && mpo_VertexFormat == nullptr)
    d->mpo_VertexFormats->SetVertexFormat(&mpo_VertexFormat, kVertexWord);
  mu32_VertexComponents = kVertexWord;
  return kVertexWord;
}

void K3D_TRG::Destroy() {
  if (LOA_b_DeleteAddress(this) == 0) return;
  ReleaseContent();
}

// The fills write finished positions, with linked rectangles already moved by their object's
// matrix. The instance matrix is therefore set to identity, so that drawing doesn't move them a
// second time.
void K3D_TRG::InitVisualInstance() {
  mo_Instance.ForceUseFirstRLI();
  MTH_tt_TrMatrix identity{};
  MTH_TrMatrixSetIdentity(&identity);
  mo_Instance.SetMatrix(identity);
  mo_Instance.SetBV(mpo_BoundingVolume);
  K3D_S* d = K3D_gpo_Display;
  if (mo_Instance.mpo_VertexFormat == nullptr && d != nullptr && d->mpo_VertexFormats != nullptr)
    d->mpo_VertexFormats->SetVertexFormat(&mo_Instance.mpo_VertexFormat, kVertexWord);
}

void K3D_TRG::Clear() {
  if (mpo_IBSet != nullptr) mpo_IBSet->RemoveAllIndexBuffers();
}

// The index buffers are emptied before their set is deleted. The instance also lets go of the
// bounding volume before the volume is released, so it never points at one that has been given up.
void K3D_TRG::ReleaseContent() {
  Clear();
  DestroyBuffers();
  K3D_S* d = K3D_gpo_Display;
  if (mpo_VertexFormat != nullptr && d != nullptr && d->mpo_VertexFormats != nullptr)
    d->mpo_VertexFormats->ReleaseVertexFormat(mpo_VertexFormat);
  mpo_VertexFormat = nullptr;
  mo_Instance.SetBV(nullptr);
  if (mpo_BoundingVolume != nullptr) mpo_BoundingVolume->Release();
  mpo_BoundingVolume = nullptr;
  SetMaterial(nullptr);
}

// Setting the same material again returns early and leaves its references alone. Otherwise the new
// material gains its reference before the old one is given up.
void K3D_TRG::SetMaterial(K3D_material* material) {
  K3D_material* old = mo_Instance.mpo_Material;
  if (material == old) return;
  if (material != nullptr) LOA_AddRefToAddress(material, 1);
  mo_Instance.mpo_Material = material;
  K3D_material::DestroyMat(old);
}

// The target gets its own reference on the material and its own copy of the bounding volume. Mode,
// mode record and capacities are not copied, so the CreateBuffers call below works from whatever
// the target already holds.
void K3D_TRG::Duplicate(K3D_TRG* target) {
  target->SetMaterial(mo_Instance.mpo_Material);
  target->mst_Box = mst_Box;
  if (mpo_BoundingVolume != nullptr) {
    target->mo_Instance.SetBV(nullptr);
    if (target->mpo_BoundingVolume != nullptr) target->mpo_BoundingVolume->Release();
    target->mpo_BoundingVolume = mpo_BoundingVolume->po_Duplicate();
  }
  // Has to follow the volume swap, because it hands the target's current bounding volume to the
  // target's instance. It also resets the target's matrix to identity rather than taking over this
  // trail's matrix.
  target->InitVisualInstance();
  target->mo_Instance.mu8_SortLayer = mo_Instance.mu8_SortLayer;
  target->mu8_ViewIndex = mu8_ViewIndex;
  target->CreateBuffers();
  target->mo_Instance.mu32_RenderMask = mo_Instance.mu32_RenderMask;
}

// The order matters: SetVertexBufferInfo reads the capacities from the mode record, CreateBuffers
// sizes the buffers from them, and GetRenderMask needs the element array that CreateBuffers
// allocates. The material is reinitialised even when the trail is disabled.
void K3D_TRG::ReInit() {
  if (K3D_material* m = mo_Instance.mpo_Material) m->Reinit();
  if (mb_Enabled == 0) return;
  Clear();
  DestroyBuffers();
  SetVertexBufferInfo();
  CreateBuffers();
  if (mo_Elements) mo_Elements[0].u16_MaterialIndex = static_cast<u16>(mi16_MaterialIndex);
  mo_Instance.mu32_RenderMask = GetRenderMask(&mo_Instance, mo_Instance.mpo_Material);
}

// Once the elements are gone, FillVertexBuffer and DrawElements return early and GetRenderMask
// gives its fallback, so nothing is drawn until CreateBuffers has run again.
u32 K3D_TRG::DestroyBuffers() {
  delete mpo_IBSet;
  mpo_IBSet = nullptr;
  mo_Elements.Reset();
  return 1;
}

// Needs the capacities from SetVertexBufferInfo. With a vertex capacity of 0 it returns before
// DestroyBuffers, so buffers that already exist stay as they are.
u32 K3D_TRG::CreateBuffers() {
  if (mu32_VertexCapacity == 0) return 0;
  DestroyBuffers();
  mu32_ElementCount = 1;
  mo_Elements = MEM_Owned<K3D_TRG_tt_ElementParam>::Alloc(mu32_ElementCount);
  if (!mo_Elements) return 0;
  mo_Elements[0] = {0, static_cast<u16>(mi16_MaterialIndex)};
  mpo_IBSet = new K3D_IndexBufferSet(mu32_ElementCount, 1, K3D_kTopologyIndexedList);
  if (mpo_IBSet == nullptr) return 0;
  // The index pattern of rectangles never changes, so it is written once here. The other modes
  // join their vertices differently from frame to frame. They get an empty buffer, and
  // u32_FillMode reserves index space for them at each fill.
  if (mu32_Mode == TRG_kModeRectangles) {
    mpo_IBSet->AddIndexBuffer(0, mu32_IndexCapacity, 2, K3D_kTopologyIndexedList, 0);
    FillIndexBuffer();
  } else {
    mpo_IBSet->AddEmptyIndexBuffer(0, mu32_IndexCapacity, 2, K3D_kTopologyIndexedList);
  }
  return 1;
}

void K3D_TRG::FillIndexBuffer() {
  if (mpo_IBSet == nullptr || mpo_IBSet->pGetIndexBuffer(0) == nullptr || mu32_IndexCapacity == 0) return;
  // Rectangles hold 16-bit indices: at most 16384 slots are drawn.
  const u32 slots = mu32_IndexCapacity / 6;
  MEM_Owned<u16> indices = MEM_Owned<u16>::Alloc(slots * 6);
  if (!indices) return;
  // Each slot owns four consecutive vertices. Slot 1, for example, gets 4, 5, 6 and 6, 7, 4.
  // Because Rectangles_Write packs the alive rectangles at the front, drawing the first 6 x alive
  // indices covers exactly those.
  for (u32 i = 0; i < slots; ++i) trgr_Quad(&indices[6 * i], 4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 2, 4 * i + 3, 4 * i);
  mpo_IBSet->FillIndexBuffer(0, indices.Get(), mu32_VertexCapacity);
}

// Derives capacities and provisional counts from the mode record. For skid marks, profiles and
// ribbons the counts are placeholders that let SetGeometry go on, and the mode's Count method
// replaces them before anything is locked. Without a record everything stays 0 and Render draws
// nothing.
void K3D_TRG::SetVertexBufferInfo() {
  mu32_ElementCount = 1;
  mu32_VertexCount = mu32_TriangleCount = mu32_IndexCount = 0;
  mu32_VertexCapacity = mu32_IndexCapacity = mu32_DynamicIndices = 0;
  if (mp_ModeData == nullptr) return;
  switch (mu32_Mode) {
    case TRG_kModeRectangles: {
      const auto* d = static_cast<const TRG_tt_RectangleData*>(mp_ModeData);
      // 16-bit indices reach 16384 rectangles.
      const u32 capacity = d->u32_Capacity < 16384 ? d->u32_Capacity : 16384;
      // At the limit of 16384 rectangles this is 65536 vertices, so the highest index is 65535,
      // the last one that 16 bits can hold.
      mu32_VertexCapacity = 4 * capacity;
      mu32_IndexCapacity = 6 * capacity;
      const u32 alive = d->u32_Alive < capacity ? d->u32_Alive : capacity;
      mu32_VertexCount = 4 * alive;
      mu32_TriangleCount = 2 * alive;
      mu32_IndexCount = 6 * alive;
      break;
    }
    case TRG_kModeSkidmarks: {
      const auto* d = static_cast<const TRG_tt_SkidData*>(mp_ModeData);
      const u32 capacity = d->u32_Capacity < 16384 ? d->u32_Capacity : 16384;
      mu32_VertexCapacity = 4 * capacity;
      mu32_IndexCapacity = 6 * capacity;
      mu32_DynamicIndices = 1;
      mu32_VertexCount = 4 * capacity;
      mu32_TriangleCount = 6 * capacity;
      break;
    }
    case TRG_kModeProfiler: {
      const auto* d = static_cast<const TRG_tt_ProfilerData*>(mp_ModeData);
      mu32_VertexCapacity = d->u32_PointCount * d->u32_SliceCount;
      // Slices form a ring in which the first may join the last, so there can be as many joins as
      // slices. Each join takes six indices per segment.
      mu32_IndexCapacity = 6 * d->u32_SliceCount * d->u32_SegmentCount;
      mu32_DynamicIndices = 1;
      mu32_VertexCount = mu32_VertexCapacity;
      mu32_TriangleCount = 2 * d->u32_SliceCount * d->u32_SegmentCount;
      break;
    }
    case TRG_kModeXMen: {
      const auto* d = static_cast<const TRG_tt_XMenData*>(mp_ModeData);
      // Sized for smoothing, which turns each sample into four pairs of two vertices. With
      // exponent 5 a ribbon has 32 samples and 256 vertices. The 4 joins between newest and oldest
      // are left out, so 124 quads remain, which is 248 triangles or 744 indices.
      const u32 ring = 1u << d->u32_Exponent;
      mu32_VertexCapacity = d->u32_RibbonCount * 8 * ring;
      mu32_IndexCapacity = 3 * d->u32_RibbonCount * (8 * ring - 8);
      mu32_DynamicIndices = 1;
      mu32_VertexCount = 8 * ring;
      mu32_TriangleCount = 8 * ring - 8;
      break;
    }
    default: break;
  }
}

// Reserves room for mu32_VertexCount vertices, so the mode's Count method must have set the final
// number first. On failure the output pointer stays null and the result is 0.
u32 K3D_TRG::LockVertexBuffer(K3D_VertexBuffer* record, TRG_p_VBdata* out) {
  out->pst_Vertices = nullptr;
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  if (manager == nullptr) return 0;
  void* p = nullptr;
  if (manager->LockDiscardable(mu32_VertexCount * sizeof(TRG_tt_Vertex), record, &p) == 0 || p == nullptr) return 0;
  out->pst_Vertices = static_cast<TRG_tt_Vertex*>(p);
  return 1;
}

// Besides unlocking, this makes the record the buffer that SetGeometry will draw. A fill that has
// failed must therefore clear mpo_DrawVB again after calling it.
void K3D_TRG::UnLockVertexBuffer(K3D_VertexBuffer* record) {
  if (K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->UnlockDiscardable(record);
  mpo_DrawVB = record;
}

// Copies this frame's counts into the index buffer set, so it must run after the mode's Count
// method. DrawElements skips an element whose index count is 0.
void K3D_TRG::SetIndexInfo(u32 first, u32 element) {
  if (mpo_IBSet == nullptr || element >= mpo_IBSet->u32_GetElementCount()) return;
  K3D_IndexBufferElementParam& e = mpo_IBSet->t_GetElement(element);
  e.mu16_FirstIndex = static_cast<u16>(first);
  e.mu16_IndexCount = static_cast<u16>(mu32_IndexCount);
  if (K3D_IndexBuffer* ib = mpo_IBSet->pGetIndexBuffer(0)) ib->mu32_VertexCount = mu32_VertexCount;
}

// More than a query: the mode's method also stores the vertex, triangle and index counts that the
// locks, Write and SetIndexInfo rely on. A result of 0 means there is nothing to draw.
u32 K3D_TRG::u32_Count() {
  switch (mu32_Mode) {
    case TRG_kModeRectangles: return Rectangles_Count();
    case TRG_kModeSkidmarks: return Skidmarks_Count();
    case TRG_kModeProfiler: return Profiler_Count();
    case TRG_kModeXMen: return XMen_Count();
    default: return 0;
  }
}

void K3D_TRG::Write(const TRG_p_VBdata& out) {
  switch (mu32_Mode) {
    case TRG_kModeRectangles: Rectangles_Write(out); break;
    case TRG_kModeSkidmarks: Skidmarks_Write(out); break;
    case TRG_kModeProfiler: Profiler_Write(out); break;
    case TRG_kModeXMen: XMen_Write(out); break;
    default: break;
  }
}

u32 K3D_TRG::FillVertexBuffer() {
  if (mu32_VertexCount == 0 || !mo_Elements) return 0;
  // Refreshed at every fill, so a changed material index takes effect without rebuilding the
  // buffers.
  mo_Elements[0].u16_MaterialIndex = static_cast<u16>(mi16_MaterialIndex);
  return u32_FillMode();
}

// Runs one fill in a fixed order: count, lock the vertices, reserve indices if the mode needs
// them, write, then unlock. mpo_DrawVB is cleared first, so an early return can't leave the
// previous frame's buffer to be drawn.
u32 K3D_TRG::u32_FillMode() {
  mpo_DrawVB = nullptr;
  if (u32_Count() == 0) return 0;
  // Each mode fills its own record; the buffer drawn is the last one filled.
  static K3D_VertexBuffer s_Records[5];
  // The records are static, so all trails of one mode share the same one. This works because
  // Render fills and draws a trail within one call, before the next trail fills the record again.
  K3D_VertexBuffer* record = &s_Records[mu32_Mode < 5 ? mu32_Mode : 0];
  TRG_p_VBdata out;
  if (LockVertexBuffer(record, &out) == 0) return 0;
  u32 first = 0;
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  K3D_IndexBuffer* ib = mpo_IBSet != nullptr ? mpo_IBSet->pGetIndexBuffer(0) : nullptr;
  if (mu32_DynamicIndices != 0) {
    void* p = nullptr;
    // The returned position says where this trail's indices begin in the shared buffer.
    // SetIndexInfo passes it on to the draw. Rectangles use their own fixed indices and keep 0.
    if (ib != nullptr) first = manager->u_LockIndexBufferShared(mu32_IndexCount, 2, ib, &p);
    if (p == nullptr) {
      // Nothing may be drawn from a ring reservation that failed.
      std::memset(out.pst_Vertices, 0, mu32_VertexCount * sizeof(TRG_tt_Vertex));
      UnLockVertexBuffer(record);
      // UnLockVertexBuffer has just set this pointer, so it has to be cleared again here.
      mpo_DrawVB = nullptr;
      return 0;
    }
    out.pu16_Indices = static_cast<u16*>(p);
  }
  Write(out);
  if (mu32_DynamicIndices != 0) manager->UnlockIndexBufferShared(ib);
  SetIndexInfo(first, 0);
  mu32_FirstIndex = first;
  UnLockVertexBuffer(record);
  return 1;
}

u32 K3D_TRG::SetGeometry(K3D_VisualInstance* instance, K3D_VertexFormat* format) {
  (void)instance;
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr) return 0;
  d->DrawCurrentMaskOr(0x800);
  // Brings back the provisional counts, since an earlier fill has left its own numbers in these
  // fields. If they were 0, the check below would return before the new fill could count again.
  SetVertexBufferInfo();
  if (mu32_VertexCount == 0) return 0;
  if (FillVertexBuffer() == 0 || mpo_DrawVB == nullptr) return 0;
  const K3D_renderer* pass = d->mpo_CurrentPass;
  K3D_VertexBuffer* streams[1] = {mpo_DrawVB};
  d->mpo_CurrentVertexFormat = format;
  d->SetGeometricStreams(format, mpo_IBSet, streams, 1, pass != nullptr ? pass->mu8_PassByte : 0u);
  return 1;
}

void K3D_TRG::DrawElements(K3D_VisualInstance* instance, K3D_material* material, K3D_renderer* renderer) {
  (void)instance;
  if (material == nullptr || material->mu16_SubMaterialCount == 0 || renderer == nullptr || mpo_IBSet == nullptr ||
      !mo_Elements)
    return;
  for (u32 e = 0; e < mu32_ElementCount && e < mpo_IBSet->u32_GetElementCount(); ++e) {
    K3D_material_atomic* sub = material->po_GetElementSub(e, mo_Elements[e].u16_MaterialIndex, nullptr);
    // A sub-material is drawn in this pass only if its render mask shares a bit with the pass's
    // element mask.
    if (sub == nullptr || (sub->mu32_RenderMask & renderer->mu32_ElementMask) == 0) continue;
    if (mpo_IBSet->t_GetElement(e).mu16_IndexCount == 0) continue;
    renderer->DrawElement(e, sub);
  }
}

// Combines the masks of the sub-materials that the elements use, after refreshing the material's
// own mask if it is stale. Without a material, sub-materials or elements it returns a fixed mask.
u32 K3D_TRG::GetRenderMask(K3D_VisualInstance* instance, K3D_material* material) {
  (void)instance;
  if (material == nullptr || material->mu16_SubMaterialCount == 0 || !mo_Elements) return 0x2002;
  if (material->mb_RenderMaskStale != 0) material->u32_ComputeRenderMask();
  u32 mask = 0;
  for (u32 e = 0; e < mu32_ElementCount; ++e)
    if (const K3D_material_atomic* sub = material->po_GetSubMin(mo_Elements[e].u16_MaterialIndex))
      mask |= sub->mu32_RenderMask;
  return mask;
}

// Sets up the display state, fills the buffers through SetGeometry and draws them in the current
// pass. Once mpo_CurrentVisualInstance is set, both ways out have to reset it to null.
void K3D_TRG::Render(K3D_VisualInstance* instance) {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || instance == nullptr) return;
  if (mu32_Mode == TRG_kModeXMen && mp_ModeData != nullptr &&
      static_cast<const TRG_tt_XMenData*>(mp_ModeData)->u32_Hidden != 0)
    return;
  // A trail without room (a capacity of 0) leaves the display untouched.
  SetVertexBufferInfo();
  if (mu32_VertexCapacity == 0) return;
  d->mpo_CurrentVisualInstance = instance;
  d->SetDrawCurrentMaterial(instance->mpo_Material);
  d->mpt_CurrentMatrix = &instance->mst_Matrix;
  d->SetDrawCurrentMatrix(&instance->mst_Matrix);
  d->SetWorldTrMatrix(&instance->mst_Matrix);
  UpdateVertexFormat();
  // A format held by the instance takes precedence over the visual's own.
  K3D_VertexFormat* format = instance->mpo_VertexFormat != nullptr ? instance->mpo_VertexFormat : mpo_VertexFormat;
  d->SetDrawCurrentMask(instance->mu32_InternalDrawMask);
  if (format == nullptr || SetGeometry(instance, format) == 0) {
    d->mpo_CurrentVisualInstance = nullptr;
    return;
  }
  K3D_renderer* pass = d->mpo_CurrentPass;
  if (pass != nullptr) {
    pass->BeginInstance();
    DrawElements(instance, d->mpo_DrawCurrentMaterial, pass);
    pass->EndInstance();
  }
  if (K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->EndDraw();
  d->mpo_CurrentVisualInstance = nullptr;
}

// ---- Rectangles.

void K3D_TRG::ComputeRectanglesOrientation(const TRG_tt_Rectangle_Link_& rect, MTH_tt_Matrix44* out) {
  // Builds rows x (across), y (normal) and z (opposite to the travel direction). With the
  // recompute flag, y starts as world up and is then made square to the direction. Otherwise the
  // stored normal is kept and z is made square to it. For direction (0, 1, 0) and normal (0, 0,
  // 1), both branches give x = (-1, 0, 0) and z = (0, -1, 0). If direction and up or normal are
  // parallel, x is zero and the rectangle has no width.
  MTH_tt_Vector3 x, y, z = trgr_Normalised(rect.st_Direction);
  if ((rect.u32_Flags & TRG_kRectRecomputeNormal) != 0) {
    y = trgr_Normalised({0.0f, 0.0f, 1.0f});
    x = trgr_Normalised(trgr_Cross(y, z));
    y = trgr_Normalised(trgr_Cross(z, x));
    z = trgr_Scale(z, -1.0f);
  } else {
    y = trgr_Normalised(rect.st_Normal);
    x = trgr_Normalised(trgr_Cross(y, z));
    z = trgr_Normalised(trgr_Cross(y, x));
  }
  MTH_tt_Matrix44 m{};
  m.m00 = x.x, m.m01 = x.y, m.m02 = x.z;
  m.m10 = y.x, m.m11 = y.y, m.m12 = y.z;
  m.m20 = z.x, m.m21 = z.y, m.m22 = z.z;
  m.m33 = 1.0f;
  *out = m;
}

// The count comes from u32_Alive, while the fill goes by the flag of each record. The two have to
// agree, or the draw covers more or fewer quads than were written.
u32 K3D_TRG::Rectangles_Count() {
  const auto* d = static_cast<const TRG_tt_RectangleData*>(mp_ModeData);
  if (d == nullptr || d->u32_Alive == 0 || d->pst_Rects == nullptr) return 0;
  SetVertexBufferInfo();
  return mu32_VertexCount;
}

void K3D_TRG::Rectangles_Write(const TRG_p_VBdata& out) {
  auto* d = static_cast<TRG_tt_RectangleData*>(mp_ModeData);
  TRG_tt_Vertex* v = out.pst_Vertices;
  u32 written = 0;
  // Dead slots are skipped without leaving a gap, which packs the quads as the fixed index pattern
  // expects.
  for (u32 i = 0; i < d->u32_Used && written < mu32_VertexCount; ++i) {
    const TRG_tt_Rectangle_Link_& r = d->pst_Rects[i];
    if ((r.u32_Flags & TRG_kRectAlive) == 0) continue;
    MTH_tt_Matrix44 o;
    ComputeRectanglesOrientation(r, &o);
    MTH_tt_Vector3 q = r.st_Position;
    MTH_tt_Vector3 s = {-o.m00, -o.m01, -o.m02};
    MTH_tt_Vector3 l = {o.m20, o.m21, o.m22};
    MTH_tt_Vector3 n = {o.m10, o.m11, o.m12};
    // A linked rectangle is stored in its object's space and moved into place at every fill, so it
    // follows the object. The axes take the 3 x 3 part alone, which means a scaled object also
    // scales the rectangle.
    if (r.pt_LinkedMatrix != nullptr) {
      const MTH_tt_Matrix44& m = r.pt_LinkedMatrix->t_Scaled;
      q = trgr_Add(trgr_Mul3(q, m), r.pt_LinkedMatrix->t_Translation);
      s = trgr_Mul3(s, m), l = trgr_Mul3(l, m), n = trgr_Mul3(n, m);
    }
    // The corners lie at plus and minus these vectors, so the stored sizes are half sizes: a width
    // of 0.5 gives a rectangle 1 unit wide.
    s = trgr_Scale(s, r.f32_Width);
    l = trgr_Scale(l, r.f32_Height);
    u32 colour = r.u32_Color;
    if ((r.u32_Flags & TRG_kRectFading) != 0 && r.f32_Fade > 0.0f) {
      // Alpha is full when the life left is 0 and falls to nothing at a distance of f32_Fade from
      // 0, on either side. With a fade of 2 and a life left of -0.5 the share is 1.5 / 2 = 0.75,
      // so an alpha of 200 becomes 150. The other colour bytes stay as they are.
      const f32 left = r.f32_Fade - std::fabs(r.f32_LifeLeft);
      const f32 share = (left > 0.0f ? left : 0.0f) / r.f32_Fade;
      colour = (colour & 0x00FFFFFFu) | static_cast<u32>(share * static_cast<f32>(colour >> 24)) << 24;
    }
    const u32 packed = K3D_u32_PackNormalColor(n);
    trgr_Put(v++, trgr_Sub(trgr_Sub(q, s), l), 0.0f, 1.0f, colour, packed);
    trgr_Put(v++, trgr_Add(trgr_Sub(q, s), l), 0.0f, 0.0f, colour, packed);
    trgr_Put(v++, trgr_Add(trgr_Add(q, s), l), 1.0f, 0.0f, colour, packed);
    trgr_Put(v++, trgr_Sub(trgr_Add(q, s), l), 1.0f, 1.0f, colour, packed);
    written += 4;
  }
  d->u32_Dirty = 0;
}

// ---- Skid marks.

namespace {

// The first point of the walk over a skid trail.
u32 trgr_SkidStart(const TRG_tt_SkidData& d) {
  // Until every slot is in use, the walk starts at point 0. In a full trail point 0 may lie in the
  // middle of a strip, so the walk starts at the first point found that opens one, or at 0 if
  // there is none.
  if (d.u32_Alive != d.u32_Capacity) return 0;
  for (u32 i = 0; i < d.u32_Alive && i < d.u32_Used; ++i)
    if (d.pst_Points[i].u32_LaidState == TRG_kSkidFirstOfStrip) return i;
  return 0;
}

}  // namespace

// Walks the u32_Next links, where each join within a strip costs 2 triangles and 2 vertices, plus
// 2 vertices for the strip's first point. A strip of 3 points followed by one of 2 gives 6 + 4 =
// 10 vertices and 6 triangles. A strip of a single point adds nothing.
u32 K3D_TRG::Skidmarks_Count() {
  const auto* d = static_cast<const TRG_tt_SkidData*>(mp_ModeData);
  if (d == nullptr || d->u32_Alive == 0 || d->pst_Points == nullptr) return 0;
  u32 triangles = 0, vertices = 0;
  u32 c = trgr_SkidStart(*d);
  for (u32 k = 0; k + 1 < d->u32_Alive; ++k) {
    const u32 n = d->pst_Points[c].u32_Next;
    // A link outside the used points ends the trail. Both walks in Skidmarks_Write stop on the
    // same test.
    if (n >= d->u32_Used) break;
    if (d->pst_Points[n].u32_LaidState != TRG_kSkidFirstOfStrip) {
      triangles += 2, vertices += 2;
      if (d->pst_Points[c].u32_LaidState == TRG_kSkidFirstOfStrip) vertices += 2;
    }
    c = n;
  }
  mu32_TriangleCount = triangles;
  mu32_VertexCount = vertices;
  mu32_ElementCount = 1;
  mu32_IndexCount = 3 * triangles;
  return triangles != 0 ? vertices : 0;
}

void K3D_TRG::Skidmarks_Write(const TRG_p_VBdata& out) {
  const auto* d = static_cast<const TRG_tt_SkidData*>(mp_ModeData);
  const TRG_tt_SkidPoint* p = d->pst_Points;
  const u32 start = trgr_SkidStart(*d);
  // Indices.
  u16* ix = out.pu16_Indices;
  // b is the first vertex of the current point's pair. For strips of 3 and 2 points the quads
  // start at b = 0 and 2, and the strip change moves b from 4 to 6, past the last pair of the
  // first strip. A strip of a single point wrote no vertices, so b stays where it is.
  u32 b = 0, written = 0, c = start;
  for (u32 k = 0; k + 1 < d->u32_Alive && written < mu32_IndexCount; ++k) {
    const u32 n = p[c].u32_Next;
    if (n >= d->u32_Used) break;
    if (p[n].u32_LaidState != TRG_kSkidFirstOfStrip) {
      trgr_Quad(ix + written, b, b + 2, b + 3, b + 3, b + 1, b);
      written += 6;
      b += 2;
    } else if (p[c].u32_LaidState == TRG_kSkidFollowing) {
      b += 2;
    }
    c = n;
  }
  // Vertices.
  TRG_tt_Vertex* v = out.pst_Vertices;
  u32 count = 0, pair = 0;
  c = start;
  const f32 spread = d->u32_Alive != 0 ? 1.0f / static_cast<f32>(d->u32_Alive) : 0.0f;
  for (u32 k = 0; k + 1 < d->u32_Used && count < mu32_VertexCount; ++k) {
    const u32 n = p[c].u32_Next;
    if (n >= d->u32_Used) break;
    const TRG_tt_SkidPoint& pc = p[c];
    const TRG_tt_SkidPoint& pn = p[n];
    c = n;
    // A join whose far end opens a new strip is the gap between two strips. It gets no vertices,
    // just as it got no indices above.
    if ((pc.u32_Flags & TRG_kSkidAlive) == 0 || pn.u32_LaidState == TRG_kSkidFirstOfStrip) continue;
    MTH_tt_Vector3 sideC, sideN, normal;
    // In side mode 0 the sides are the points' stored directions, each scaled by its own width. In
    // other modes the side is built square to the line between the two points and to the normal or
    // world up, and both ends take the current point's width. The width is applied to both sides
    // of the position, so it is a half width.
    if (d->u32_SideMode == 0) {
      sideC = trgr_Scale(pc.st_Direction, pc.f32_Width);
      sideN = trgr_Scale(pn.st_Direction, pn.f32_Width);
      normal = pc.u32_NormalMode == 0
                   ? pc.st_Normal
                   : trgr_Normalised(trgr_Cross(trgr_Normalised(trgr_Sub(pc.st_Position, pn.st_Position)), pc.st_Direction));
    } else {
      MTH_tt_Vector3 z = trgr_Normalised(trgr_Sub(pn.st_Position, pc.st_Position)), x, y;
      if (pc.u32_NormalMode != 0) {
        y = {0.0f, 0.0f, 1.0f};
        x = trgr_Normalised(trgr_Cross(y, z));
        y = trgr_Normalised(trgr_Cross(z, x));
      } else {
        y = trgr_Normalised(pc.st_Normal);
        x = trgr_Normalised(trgr_Cross(y, z));
      }
      sideC = sideN = trgr_Scale(x, -pc.f32_Width);
      normal = y;
    }
    const u32 packed = K3D_u32_PackNormalColor(normal);
    const auto vOf = [&](const TRG_tt_SkidPoint& point, u32 ordinal, u32 walk) -> f32 {
      switch (d->u32_TextureMode) {
        // The point's length is measured in texture lengths, so a length of 5 with a texture
        // length of 2 gives 2.5. Mode 1 spreads the texture once over the alive points, and other
        // modes advance by one whole texture per point within the strip.
        case 0: return d->f32_TextureLength != 0.0f ? point.f32_Length / d->f32_TextureLength : 0.0f;
        case 1: return static_cast<f32>(walk) * spread;
        default: return static_cast<f32>(ordinal);
      }
    };
    // The first join of a strip writes the pairs of both its ends. Later joins write just the far
    // pair and share the near one with the join before, which is the layout the index walk
    // assumes.
    if (pc.u32_LaidState == TRG_kSkidFirstOfStrip && count + 4 <= mu32_VertexCount) {
      pair = 0;
      const f32 vc = vOf(pc, 0, k);
      trgr_Put(v++, trgr_Add(pc.st_Position, sideC), 1.0f, vc, pc.u32_Color, packed);
      trgr_Put(v++, trgr_Sub(pc.st_Position, sideC), 0.0f, vc, pc.u32_Color, packed);
      count += 2;
    }
    if (count + 2 > mu32_VertexCount) break;
    ++pair;
    const f32 vn = vOf(pn, pair, k + 1);
    // The second point of a strip takes the first point's colour, so the opening segment has one
    // even colour. From then on each point uses its own.
    const u32 colour = pc.u32_LaidState == TRG_kSkidFirstOfStrip ? pc.u32_Color : pn.u32_Color;
    trgr_Put(v++, trgr_Add(pn.st_Position, sideN), 1.0f, vn, colour, packed);
    trgr_Put(v++, trgr_Sub(pn.st_Position, sideN), 0.0f, vn, colour, packed);
    count += 2;
  }
}

// ---- Profiler.

u32 K3D_TRG::Profiler_Count() {
  const auto* d = static_cast<const TRG_tt_ProfilerData*>(mp_ModeData);
  if (d == nullptr || d->u32_Active == 0 || d->pu32_SliceFlags == nullptr) return 0;
  // With separate vertices per segment the number is worked out here, as two per segment for each
  // filled slice. Otherwise the number stored in the record is used.
  if (d->u32_PerSegmentVertices != 0) {
    u32 filled = 0;
    for (u32 i = 0; i < d->u32_SliceCount; ++i) filled += d->pu32_SliceFlags[i] != 0 ? 1u : 0u;
    mu32_VertexCount = filled * d->u32_SegmentCount * 2;
  } else {
    mu32_VertexCount = d->u32_VertexCount;
  }
  mu32_TriangleCount = d->u32_TriangleCount;
  mu32_ElementCount = 1;
  mu32_IndexCount = 3 * mu32_TriangleCount;
  return mu32_TriangleCount != 0 ? mu32_VertexCount : 0;
}

void K3D_TRG::Profiler_Write(const TRG_p_VBdata& out) {
  const auto* d = static_cast<const TRG_tt_ProfilerData*>(mp_ModeData);
  const u32 points = d->u32_PointCount, segments = d->u32_SegmentCount, slices = d->u32_SliceCount;
  const TRG_tt_ProfileSegment* seg = d->pst_Segments;
  TRG_tt_Vertex* v = out.pst_Vertices;
  u32 count = 0;
  f32 u = 1.0f;
  const f32 step = d->u16_VSteps != 0 ? 1.0f / static_cast<f32>(d->u16_VSteps) : 0.0f;
  for (u32 i = 0; i < slices; ++i) {
    // The coordinate moves on for empty slices too, so a slice's value depends on its place in the
    // ring. With 4 steps the slices get 1, 0.75, 0.5, 0.25, 0 and then 1 again. The small
    // tolerance keeps a rounded 0 from restarting too early. With 0 steps it stays at 1.
    const f32 cu = u;
    u -= step;
    if (u < -0.0001f) u = 1.0f;
    if (d->pu32_SliceFlags[i] == 0) continue;
    const TRG_tt_ProfileState* states = d->pst_States + i * points;
    if (d->u32_PerSegmentVertices == 0) {
      for (u32 k = 0; k < points && count < mu32_VertexCount; ++k, ++count) {
        // Point k takes the start value of segment k, and the point after the last segment takes
        // that segment's end value. This relies on segment k starting at point k. With 3 segments
        // and 4 points, point 3 gets the end value of segment 2.
        const f32 tv = k < segments ? seg[k].f32_U0 : (k == segments && segments != 0 ? seg[segments - 1].f32_U1 : 0.0f);
        trgr_Put(v++, states[k].st_Position, cu, tv, states[k].u32_Color, K3D_u32_PackNormalColor(states[k].st_Normal));
      }
    } else {
      for (u32 k = 0; k < segments && count + 2 <= mu32_VertexCount; ++k, count += 2) {
        // Here both ends of a segment get their own vertices, so a point shared by two segments
        // can carry a different texture value in each.
        const TRG_tt_ProfileState& a = states[seg[k].u32_First];
        const TRG_tt_ProfileState& b = states[seg[k].u32_Second];
        trgr_Put(v++, a.st_Position, cu, seg[k].f32_U0, a.u32_Color, K3D_u32_PackNormalColor(a.st_Normal));
        trgr_Put(v++, b.st_Position, cu, seg[k].f32_U1, b.u32_Color, K3D_u32_PackNormalColor(b.st_Normal));
      }
    }
  }
  u16* ix = out.pu16_Indices;
  u32 written = 0;
  // Starting from the last slice lets slice 0 join it across the end of the array. A slice with
  // flag 0 is empty and breaks the surface on both its sides.
  u32 previous = slices != 0 ? d->pu32_SliceFlags[slices - 1] : 0;
  for (u32 i = 0; i < slices; ++i) {
    const u32 flag = d->pu32_SliceFlags[i];
    if (flag != 0 && previous != 0) {
      // The flag without its lowest bit is the slice's first vertex, counted with one vertex per
      // point. The lowest bit lets a slice starting at vertex 0 still differ from an empty one.
      // Empty slices write no vertices, so these starts must count the filled slices alone.
      const u32 s = flag >> 1, p = previous >> 1;
      for (u32 k = 0; k < segments && written + 6 <= mu32_IndexCount; ++k, written += 6) {
        if (d->u32_PerSegmentVertices == 0) {
          const u32 i0 = seg[k].u32_First, i1 = seg[k].u32_Second;
          trgr_Quad(ix + written, s + i0, s + i1, p + i1, p + i1, p + i0, s + i0);
        } else {
          // Converts the start from per-point to per-segment vertices. With 4 points and 3
          // segments, a flag of 17 gives 8, which is the third filled slice (8 / 4 = 2), and that
          // slice starts at vertex 2 x 3 x 2 = 12.
          const u32 so = points != 0 ? s / points * segments * 2 : 0, po = points != 0 ? p / points * segments * 2 : 0;
          trgr_Quad(ix + written, po + 2 * k, po + 2 * k + 1, so + 2 * k + 1, so + 2 * k + 1, so + 2 * k, po + 2 * k);
        }
      }
    }
    previous = flag;
  }
}

// ---- Bone ribbons.

u32 K3D_TRG::XMen_Count() {
  const auto* d = static_cast<const TRG_tt_XMenData*>(mp_ModeData);
  if (d == nullptr || d->pst_Ribbons == nullptr || d->pst_Ring == nullptr || d->u32_RingLength == 0) return 0;
  const u32 ring = 1u << d->u32_Exponent;
  const u32 perRibbon = (d->u32_Flags & TRG_kXMenSmooth) != 0 ? 8 * ring : 2 * ring;
  // The ring is open between its newest and oldest sample. That leaves out one quad (2 triangles),
  // or four quads (8 triangles) when smoothed. With 8 samples a plain ribbon has 16 vertices and
  // 14 triangles, and a smoothed one has 64 and 56.
  const u32 gap = (d->u32_Flags & TRG_kXMenSmooth) != 0 ? 8u : 2u;
  u32 active = 0;
  for (u32 r = 0; r < d->u32_RibbonCount; ++r) active += d->pst_Ribbons[r].u32_State != TRG_kBoneHidden ? 1u : 0u;
  mu32_VertexCount = active * perRibbon;
  mu32_TriangleCount = active * (perRibbon - gap);
  mu32_IndexCount = 3 * mu32_TriangleCount;
  mu32_ElementCount = 1;
  return active != 0 ? mu32_VertexCount : 0;
}

// Places the samples at every fourth pair and fills the gaps in two passes, first the middle pair
// and then the ones between. The output needs room for 4 x samples pairs.
void K3D_TRG::SmoothRibbon(const TRG_tt_XMenData& d, const TRG_tt_PointPair* ring, u32 samples, TRG_tt_PointPair* out) {
  const u32 m = 4 * samples;
  std::memset(out, 0, m * sizeof(TRG_tt_PointPair));
  for (u32 i = 0; i < samples; ++i) out[4 * i] = ring[i];
  // The head is the slot of the oldest sample, and the newest sits just before it in the ring.
  // With 8 samples and a head of 3, the oldest is in slot 3 and the newest in slot 2.
  const u32 oldest = d.u32_Head % samples, newest = (d.u32_Head + samples - 1) % samples;
  const f32 f = TRG_gf_SmoothFactor;
  const auto toward = [f](MTH_tt_Vector3& p, const MTH_tt_Vector3& target) {
    p = trgr_Add(p, trgr_Scale(trgr_Sub(target, p), f));
  };
  for (const u32 s : {4u, 2u}) {
    const u32 h = s / 2, last = m - s;
    out[last + h].st_A = trgr_Mid(out[0].st_A, out[last].st_A);
    out[last + h].st_B = trgr_Mid(out[0].st_B, out[last].st_B);
    for (u32 k = 0; k < last; k += s) {
      out[k + h].st_A = trgr_Mid(out[k].st_A, out[k + s].st_A);
      out[k + h].st_B = trgr_Mid(out[k].st_B, out[k + s].st_B);
    }
    toward(out[0].st_A, trgr_Mid(out[last + h].st_A, out[h].st_A));
    toward(out[0].st_B, trgr_Mid(out[last + h].st_B, out[h].st_B));
    // All midpoints of a pass are set before any known pair moves, so each move uses unmoved
    // neighbours. A value of 4 between two neighbours at 0 sees midpoints of 2 on both sides and
    // moves to 3 with a factor of 0.5.
    for (u32 k = s; k <= last; k += s) {
      toward(out[k].st_A, trgr_Mid(out[k - h].st_A, out[k + h].st_A));
      toward(out[k].st_B, trgr_Mid(out[k - h].st_B, out[k + h].st_B));
    }
    // The passes treat the ring as closed, which pulls the two ends of the ribbon towards each
    // other. Putting both back after each pass keeps the ribbon starting and ending exactly at its
    // real samples.
    out[4 * oldest] = ring[oldest];
    out[4 * newest] = ring[newest];
  }
}

void K3D_TRG::XMen_Write(const TRG_p_VBdata& out) {
  auto* d = static_cast<TRG_tt_XMenData*>(mp_ModeData);
  const u32 samples = 1u << d->u32_Exponent;
  const u32 smooth = (d->u32_Flags & TRG_kXMenSmooth) != 0 ? 1u : 0u;
  const u32 m = smooth != 0 ? 4 * samples : samples;
  const u32 steps = m / samples;
  const u32 packed = K3D_u32_PackNormalColor({0.0f, 0.0f, 1.0f});
  TRG_tt_Vertex* v = out.pst_Vertices;
  u16* ix = out.pu16_Indices;
  u32 base = 0, written = 0;
  for (u32 r = 0; r < d->u32_RibbonCount; ++r) {
    if (d->pst_Ribbons[r].u32_State == TRG_kBoneHidden) continue;
    if (base + 2 * m > mu32_VertexCount) break;
    const TRG_tt_PointPair* ring = d->pst_Ring + r * samples;
    const TRG_tt_PointPair* pairs = ring;
    if (smooth != 0 && d->pst_Scratch != nullptr) {
      // All ribbons share one scratch buffer, so the vertices of this ribbon have to be written
      // before the next one is smoothed.
      SmoothRibbon(*d, ring, samples, d->pst_Scratch);
      pairs = d->pst_Scratch;
    }
    // First pair of the oldest sample, and below it that of the newest. With 8 samples, smoothing
    // and a head of 3, m is 32, o is 12 and n is (12 + 32 - 4) % 32 = 8.
    const u32 o = (d->u32_Head % samples) * steps;
    const u32 n = (o + m - steps) % m;
    // Indices: every join but those across the gap from the newest to the
    // oldest sample.
    for (u32 c = 0; c < m && written + 6 <= mu32_IndexCount; ++c) {
      const u32 q = (c + m - 1) % m;
      // Leaves out the joins that start at the newest sample's pair or at the filler pairs after
      // it. In the example above these are q = 8 to 11, which would otherwise tie the newest end
      // to the oldest.
      if ((q + m - n) % m < steps) continue;
      trgr_Quad(ix + written, base + 2 * c, base + 2 * c + 1, base + 2 * q + 1, base + 2 * c, base + 2 * q + 1,
                base + 2 * q);
      written += 6;
    }
    // Texture v along the A edge from the oldest pair to the newest.
    f32 total = 0.0f;
    // Measured first so that the texture runs from 0 at the oldest pair to 1 at the newest,
    // whatever the ribbon's length. A ribbon that hasn't moved has a total of 0 and keeps 0
    // throughout.
    for (u32 j = o; j != n; j = (j + 1) % m) total += trgr_Length(trgr_Sub(pairs[(j + 1) % m].st_A, pairs[j].st_A));
    f32 vAt = 0.0f;
    for (u32 j = o, walked = 0; walked < m; j = (j + 1) % m, ++walked) {
      if (walked != 0) {
        const u32 before = (j + m - 1) % m;
        vAt += total > 0.0f ? trgr_Length(trgr_Sub(pairs[j].st_A, pairs[before].st_A)) / total : 0.0f;
      }
      // Stored by ring position rather than by walking order, because the indices above refer to
      // ring positions. The filler pairs after the newest sample are written too, but no index
      // uses them.
      trgr_Put(v + base + 2 * j, pairs[j].st_A, 0.0f, vAt, d->u32_Color, packed);
      trgr_Put(v + base + 2 * j + 1, pairs[j].st_B, 1.0f, vAt, d->u32_Color, packed);
    }
    // Moves on for drawn ribbons alone, matching XMen_Count, which leaves hidden ones out of the
    // vertex total.
    base += 2 * m;
  }
}
