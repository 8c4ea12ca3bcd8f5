// Graphic instances: construction, transform and volume, the per-frame
// tests and the sort keys.

#include "visual/k3d_graphic_instance.h"

#include "base/timer/tim_frame_timer.h"
#include "math/math_matrix44.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_generation.h"
#include "visual/k3d_display.h"
#include "visual/k3d_scene.h"

f32 K3D_GraphicInstance::mf_DisplayTime = 0.0f;

K3D_GraphicInstance::K3D_GraphicInstance(u32 renderMask)
    : mu32_RenderMask(renderMask), mf32_LastDisplayTime(TIM_gf_Time) {}

K3D_GraphicInstance::~K3D_GraphicInstance() {
  if (mpo_SectorLinks != nullptr || (mu32_Flags & K3D_kInstFlag_Registered) != 0)
    K3D_Scene::RegisterInstanceVisibility(this, nullptr, 0);
  if ((mu32_Flags & K3D_kInstFlag_In2DList) != 0) K3D_Scene::ForgetInstance2D(this);
  if (mpo_BV != nullptr) mpo_BV->Release();
  mpo_BV = nullptr;
}

K3D_BasicGraphicInstance::~K3D_BasicGraphicInstance() = default;

void K3D_GraphicInstance::SetMatrix(const MTH_tt_TrMatrix& matrix) {
  mst_Matrix = matrix;
  mu32_Flags |= K3D_kInstFlag_MatrixChanged;
  if ((mu32_Flags & K3D_kInstFlag_Registered) != 0)
    K3D_Scene::UpdateHierarchicalVisibility(this);
  else if (mpo_SectorLinks != nullptr)
    BV_NoteGeometryChange();  // linked but not re-placed: its cells' boxes may be stale
}

void K3D_GraphicInstance::SetMatrixWithoutScale(const MTH_tt_TrMatrix& matrix) {
  mst_Matrix = matrix;
  mst_Matrix.u32_Flags &= ~MTH_kTrMatrixHasScale;
  mst_Matrix.t_Scaled = mst_Matrix.t_Rotation;
  mu32_Flags |= K3D_kInstFlag_MatrixChanged;
  // Not placed again: the boxes its cells keep around their instances may
  // no longer hold it.
  if (mpo_SectorLinks != nullptr) BV_NoteGeometryChange();
}

void K3D_GraphicInstance::SetBV(BV_BoundingVolume* volume) {
  if (volume == mpo_BV) return;
  if (mpo_BV != nullptr) mpo_BV->Release();
  mpo_BV = volume;
  if (volume != nullptr) volume->po_IncRefCount();
  // The sectors are not told of a new volume.
  if (mpo_SectorLinks != nullptr) BV_NoteGeometryChange();
}

void K3D_GraphicInstance::Preprocess(u32 frame) {
  mu32_LastPreprocessFrame = frame;
  if (K3D_gpo_Display == nullptr || K3D_gpo_Display->u32_GetRenderDepth() <= 1) mf32_LastDisplayTime = mf_DisplayTime;
}

void K3D_GraphicInstance::CheckCleanIfOld(u32 frame, u32& count) {
  if (mu32_LastPreprocessFrame == 0 || frame - mu32_LastPreprocessFrame <= K3D_kInstanceCleanAge) return;
  CleanIfOld();
  mu32_LastPreprocessFrame = 0;
  ++count;
}

void K3D_GraphicInstance::Duplicate(const K3D_GraphicInstance& other) {
  // The copy is in no scene: an instance registered before leaves it (else
  // the visibility manager would keep it past its destruction).
  if (&other != this && (mpo_SectorLinks != nullptr || (mu32_Flags & K3D_kInstFlag_Registered) != 0))
    K3D_Scene::RegisterInstanceVisibility(this, nullptr, 0);
  mpo_BV = nullptr;
  if (&other != this) mst_Matrix = other.mst_Matrix;
  mu32_LastPreprocessFrame = other.mu32_LastPreprocessFrame;
  mu32_RenderMask = other.mu32_RenderMask;
  mu32_DrawMask = other.mu32_DrawMask;
  // The copy is in no scene yet: the scene's own flags stay clear.
  mu32_Flags = other.mu32_Flags & ~(K3D_kInstFlag_Registered | K3D_kInstFlag_In2DList);
  mf32_CullDistance = other.mf32_CullDistance;
  mu32_VisibilityStamp = 0;
  mpo_SectorLinks = nullptr;
}

void K3D_GraphicInstance::GetSortInfo(MTH_tt_Vector3& centre, f32& depth,
                                      K3D_geometric_tt_SortingPlane_*& plane) const {
  if (mpo_BV != nullptr)
    mpo_BV->GetWorldCenter(centre, mst_Matrix);
  else
    centre = mst_Matrix.t_Translation;
  MTH_tt_Matrix44 identity;
  MTH_Matrix44SetIdentity(&identity);
  const MTH_tt_Matrix44& v = K3D_gpo_Display != nullptr ? K3D_gpo_Display->mst_View : identity;
  depth = centre.x * v.m02 + centre.y * v.m12 + centre.z * v.m22 + v.m32;
  plane = nullptr;
}
