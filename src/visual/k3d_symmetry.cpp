// Symmetry twins: the store, the stored record of an instance's mirror, the
// copy of a source into a twin and the routing of twins into the lists.

#include "visual/k3d_symmetry.h"

#include <cmath>

#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_render_list.h"

std::unique_ptr<K3D_SymmetryManager> K3D_SymmetryManager::ms_pInstance;

namespace {

K3D_VertexFormatManager* SymmetryVertexFormats() {
  return K3D_gpo_Display != nullptr ? K3D_gpo_Display->mpo_VertexFormats : nullptr;
}

// Gives back what a twin holds of its own: the deformed-geometry and skin
// streams it made when drawn and its count on the vertex format. Without
// the managers (the display's services are gone) they went with them.
void ReleaseTwinResources(K3D_VisualInstance& twin) {
  for (K3D_VertexBuffer** slot : {&twin.mapo_DynGeom[0], &twin.mapo_DynGeom[1], &twin.mapo_DynGeom[2],
                                  &twin.mapo_SkinStreams[0], &twin.mapo_SkinStreams[1], &twin.mapo_SkinStreams[2]}) {
    if (*slot != nullptr && K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->DestroyStorage(*slot);
    *slot = nullptr;
  }
  if (twin.mpo_VertexFormat != nullptr) {
    if (K3D_VertexFormatManager* formats = SymmetryVertexFormats()) formats->ReleaseVertexFormat(twin.mpo_VertexFormat);
    twin.mpo_VertexFormat = nullptr;
  }
}

}  // namespace

// ---- The store.

K3D_SymmetryManager::K3D_SymmetryManager() { MTH_TrMatrixSetIdentity(&mst_Reflection); }

K3D_SymmetryManager::~K3D_SymmetryManager() {
  for (K3D_VisualInstance& twin : mao_Twins) {
    // Must run before the members are destroyed: it lets go of the instance colours a twin shares
    // with its source, which the twin's own destructor would otherwise delete.
    twin.SymmetryClean();
    ReleaseTwinResources(twin);
  }
}

void K3D_SymmetryManager::Create() {
  if (ms_pInstance == nullptr) ms_pInstance = std::make_unique<K3D_SymmetryManager>();
}

void K3D_SymmetryManager::Destroy() { ms_pInstance.reset(); }

// ---- The stored record.

u32 K3D_SymmetryData::Load(char** cursor, u32 key) {
  const u32 enabled = LOA_u32_Read(cursor, LOA_kModeAlways);
  const f32 height = LOA_f32_Read(cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[K3D]ERR0125: symmetry data of $k%x is cut short (8 bytes needed)\n", key);
    return 0;
  }
  if (!std::isfinite(height)) {
    CFG_Report("[K3D]ERR0125: symmetry data of $k%x has a plane height that is not a number\n", key);
    return 0;
  }
  // Both fields are written only after the two checks, so a refused record leaves the earlier
  // values in place.
  u32_Enabled = enabled;
  f32_PlaneHeight = height;
  return 1;
}

// ---- Twins.

void K3D_SymmetryData::InitSymmetryInstances() {
  K3D_SymmetryManager* m = K3D_SymmetryManager::ms_pInstance.get();
  if (m == nullptr) return;
  // Last frame's twins forget their sources (which may be gone since).
  for (u32 i = 0; i < m->mu32_UsedCount; ++i) m->mao_Twins[i].SymmetryClean();
  // Only the borrowed pointers were dropped above; streams and vertex formats stay with the twins
  // for the next frame.
  m->mu32_UsedCount = 0;
  MTH_TrMatrixSetIdentity(&m->mst_Reflection);
  MTH_tt_Matrix44 scale;
  MTH_Matrix44SetIdentity(&scale);
  // Negating Z mirrors across the plane z = 0; the translation set for each source then moves the
  // mirror to the right height.
  scale.m22 = -1.0f;
  MTH_TrMatrixSetScale(&m->mst_Reflection, &scale);
}

// Takes the next unused twin and fills it from the source. After 25 twins in a frame, or without a
// store, the result is null and the count stays as it is.
K3D_VisualInstance* K3D_SymmetryData::po_RetrieveSymmetryInstance(const K3D_VisualInstance* source) {
  K3D_SymmetryManager* m = K3D_SymmetryManager::ms_pInstance.get();
  if (m == nullptr || source == nullptr) return nullptr;
  const u32 n = m->mu32_UsedCount;
  if (n >= K3D_SymmetryManager::kTwinCount) return nullptr;
  m->mu32_UsedCount = n + 1;
  K3D_VisualInstance& twin = m->mao_Twins[n];
  twin.SymmetryCopyFrom(*source);
  // A point at height z goes to 2h - z for a plane at h: with h = 3, z = 5 lands at 1, two units
  // below the plane instead of two above.
  m->mst_Reflection.t_Translation = MTH_tt_Vector3{0.0f, 0.0f, 2.0f * source->mst_Symmetry.f32_PlaneHeight};
  // Has to follow SymmetryCopyFrom, which puts the source's unmirrored matrix here.
  MTH_TrMatrixMul(&twin.mst_Matrix, &source->mst_Matrix, &m->mst_Reflection);
  // The mirror turns the triangles' winding over.
  twin.mu32_DrawMask ^= K3D_kIDM_InvertCulling;
  // Both masks are toggled rather than set, so a source that already draws with inverted culling
  // gets a twin with normal culling.
  twin.mu32_InternalDrawMask ^= K3D_kIDM_InvertCulling;
  return &twin;
}

void K3D_SymmetryData::ClearSymmetryInstances() {
  K3D_SymmetryManager* m = K3D_SymmetryManager::ms_pInstance.get();
  if (m == nullptr) return;
  // Visits all twins, not just the used ones, because a twin idle this frame can still hold
  // streams and a vertex format from an earlier one.
  for (K3D_VisualInstance& twin : m->mao_Twins) {
    twin.SymmetryClean();
    ReleaseTwinResources(twin);
    twin.Reinit();
  }
  m->mu32_UsedCount = 0;
}

void K3D_SymmetryData::Process(K3D_RenderList* list, K3D_GraphicInstance* instance) {
  const auto* visual = dynamic_cast<const K3D_VisualInstance*>(instance);
  if (list == nullptr || visual == nullptr || visual->mst_Symmetry.u32_Enabled == 0) return;
  if (K3D_VisualInstance* twin = po_RetrieveSymmetryInstance(visual)) list->Add(twin);
}

// ---- The copy into a twin.

void K3D_VisualInstance::SymmetryClean() {
  // Forgets what belongs to the source without freeing it: the colours are released from their
  // owning pointer, not deleted. Streams, vertex format and sorting plane are the twin's own and
  // stay.
  mpo_BV = nullptr;
  mpo_SectorLinks = nullptr;
  mu32_Flags &= ~(K3D_kInstFlag_Registered | K3D_kInstFlag_In2DList);
  mpo_Lightmap = nullptr;
  (void)mpst_InstanceColors.release();
  mo_SubMatAnims.clear();
}

void K3D_VisualInstance::SymmetryCopyFrom(const K3D_VisualInstance& s) {
  // Cleaning first would wipe the very pointers about to be copied.
  if (&s == this) return;
  // Needed before the colours are set below: resetting a pointer that still held the previous
  // source's colours would delete them.
  SymmetryClean();
  // The graphic part; the twin is in no scene.
  mpo_BV = s.mpo_BV;
  mu32_Flags = s.mu32_Flags & ~(K3D_kInstFlag_Registered | K3D_kInstFlag_In2DList);
  mu32_LastPreprocessFrame = s.mu32_LastPreprocessFrame;
  mu32_RenderMask = s.mu32_RenderMask;
  mu32_DrawMask = s.mu32_DrawMask;
  mu32_VisibilityStamp = s.mu32_VisibilityStamp;
  mf32_CullDistance = s.mf32_CullDistance;
  mf32_LastDisplayTime = s.mf32_LastDisplayTime;
  mst_Matrix = s.mst_Matrix;
  // The visual part.
  mpo_Visual = s.mpo_Visual;
  mpo_CurrentVisual = s.mpo_CurrentVisual;
  mpo_Material = s.mpo_Material;
  mu32_InternalDrawMask = s.mu32_InternalDrawMask;
  mu32_MaterialStamp = s.mu32_MaterialStamp;
  mu8_LODLevel = s.mu8_LODLevel;
  mu8_SortLayer = s.mu8_SortLayer;
  mu8_LightChannelMask = s.mu8_LightChannelMask;
  mu8_InstancedThisFrame = s.mu8_InstancedThisFrame;
  mu8_DynLightStrength = s.mu8_DynLightStrength;
  mu8_ObjectCategory = s.mu8_ObjectCategory;
  mu8_RenderListOrder = s.mu8_RenderListOrder;
  mu8_RLIFlags = s.mu8_RLIFlags;
  mu16_UserWord = s.mu16_UserWord;
  mu16_InstancingSlot = s.mu16_InstancingSlot;
  mf32_ShadingFactor1 = s.mf32_ShadingFactor1;
  mf32_CullFactor = s.mf32_CullFactor;
  mu32_FadeNearCullDistance = s.mu32_FadeNearCullDistance;
  mf32_FadeFactor = s.mf32_FadeFactor;
  mf32_ShadingFactor2 = s.mf32_ShadingFactor2;
  mf32_ShadingFactor3 = s.mf32_ShadingFactor3;
  mpo_Gizmos = s.mpo_Gizmos;
  mpo_Lightmap = s.mpo_Lightmap;
  // The plane is held by the twin itself: dropped when the source has none, made when the twin
  // lacks one, else overwritten in place.
  if (s.mpst_SortingPlane == nullptr) {
    DestroySortingPlane();
  } else if (mpst_SortingPlane == nullptr) {
    CreateSortingPlane(s.mpst_SortingPlane.get());
  } else {
    *mpst_SortingPlane = *s.mpst_SortingPlane;
  }
  for (u32 j = 0; j < 2; ++j) {
    mai32_RLIRequest[j] = s.mai32_RLIRequest[j];
    mai32_RLISelected[j] = s.mai32_RLISelected[j];
    maf32_RLIWeight[j] = s.maf32_RLIWeight[j];
  }
  mu32_RLIInEntryOrder = s.mu32_RLIInEntryOrder;
  mf32_RLIBlendWeight = s.mf32_RLIBlendWeight;
  mst_SharpShadow = s.mst_SharpShadow;
  mst_Symmetry = s.mst_Symmetry;
  // Goes through the manager, not a plain assignment, because formats are counted;
  // ReleaseTwinResources gives the count back.
  if (K3D_VertexFormatManager* formats = SymmetryVertexFormats())
    formats->SetVertexFormat(&mpo_VertexFormat, s.mpo_VertexFormat);
  mi32_InstanceColorKey = s.mi32_InstanceColorKey;
  // Two owning pointers now name the same colours, so SymmetryClean must run on the twin before it
  // is destroyed, reset or reused.
  mpst_InstanceColors.reset(s.mpst_InstanceColors.get());
  mu32_Spare1 = s.mu32_Spare1;
  mpo_ModifierLight = s.mpo_ModifierLight;
  mo_SubMatAnims = s.mo_SubMatAnims;
}
