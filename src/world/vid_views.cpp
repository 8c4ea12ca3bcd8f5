// The engine views: their reset, stored form and the level-of-detail queries
// made over them, and the per-frame viewpoint list.
//
// Stored view (little-endian): version (above 5: refused); before version 5
// a 144-byte transform (read mode 1, dropped); the camera matrix (16 floats);
// iso zoom; field of view; version 1: 4 floats, dropped; flags (perspective
// unless 0x10 or 0x20000); draw mask (before version 4 it gains 0x40000);
// before version 5 two 4x4 matrices (read mode 1, dropped); version 1 three
// more and four words (read mode 1, dropped).

#include <cstring>

#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_read_mark.h"
#include "math/bv/bv_bounding_volume.h"
#include "visual/k3d_display.h"
#include "visual/k3d_visual.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"

namespace {

// Starting value of the distance queries, just under the largest finite f32, so that a real
// measure replaces it; with no view on, it is what they return.
constexpr f32 kFarAway = 3.402822e38f;

// The views that are on, in order.
template <class Each>
void ForEachActiveView(ViD_tt_View* views, Each each) {
  // Only the off bit is tested: a view whose flags are all zero counts as on.
  for (u32 v = 0; v < ViD_kViewCount; ++v)
    if ((views[v].u32_Flags & ViD_kViewOff) == 0) each(views[v]);
}

}  // namespace

// The number is unsigned, so a negative value passed in turns into a large one and gets null. The
// pointer leads into the engine's own array and must not be freed.
ViD_tt_View* ViD::pt_GetEngineView(u32 n) { return n < ViD_kViewCount ? &mast_Views[n] : nullptr; }

void ViD::ViewReinitOne(ViD_tt_View* view) {
  // The clear comes first because it covers the camera as well; done after Reset, it would wipe
  // the camera's defaults.
  std::memset(static_cast<void*>(view), 0, sizeof *view);
  view->st_Camera.Reset();
  view->f32_Width = 1.0f;
  view->f32_Height = 1.0f;
  view->u32_DrawMask = ViD_kViewDefaultDrawMask;
}

// Empties the viewpoint list by its counts alone, leaving old entries in place, and leaves view 0
// as the one view that the level-of-detail queries measure. The flags are assigned, not merged, so
// flags loaded earlier are lost, while cameras and draw masks stay as they are.
void ViD::ViewEngineReinit() {
  mu32_ViewpointCount = 0;
  mu32_ViewpointKind5Count = 0;
  mast_Views[0].u32_Flags = ViD_kViewOn;
  for (u32 v = 1; v < ViD_kViewCount; ++v) mast_Views[v].u32_Flags = ViD_kViewOn | ViD_kViewOff;
}

void ViD::ViewContextOut(ViD_tt_View* view) {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr) return;
  display->mo_Camera.Set(&view->st_Camera);
  display->SetDrawGlobalMask(view->u32_DrawMask);
}

// Builds the view in a local copy and assigns it at the very end, so a refused version or a failed
// read leaves the caller's view untouched. Success returns the position just past the stored view;
// null means failure.
u8* ViD::pu8_ViewLoad(ViD_tt_View* view, u8* stored) {
  char* cursor = reinterpret_cast<char*>(stored);
  ViD_ReadMarkScope scope;
  const u32 version = LOA_u32_Read(&cursor, LOA_kModeAlways, "version");
  if (LOA_b_ReadFailed() || version > ViD_kViewMaxVersion) return nullptr;
  ViD_tt_View read;
  std::memset(static_cast<void*>(&read), 0, sizeof read);
  // Read only to move the cursor: skipped, the camera matrix below would be taken from the
  // transform's bytes.
  if (version < 5) LOA_ReadTrMatrix(nullptr, &cursor, LOA_kModeNotIn23);
  read.st_Camera.Reset();
  MTH_tt_Matrix44 matrix;
  LOA_ReadMatrix44(&matrix, &cursor, LOA_kModeAlways);
  read.st_Camera.SetMatrix(&matrix);
  read.st_Camera.SetIsoZoom(LOA_f32_Read(&cursor, LOA_kModeAlways, "iso zoom"));
  read.st_Camera.SetFieldOfVision(LOA_f32_Read(&cursor, LOA_kModeAlways, "field of view"));
  if (version == 1)
    for (u32 i = 0; i < 4; ++i) LOA_f32_Read(&cursor, LOA_kModeAlways);
  read.u32_Flags = LOA_u32_Read(&cursor, LOA_kModeAlways, "flags");
  // Must follow the read of the flags, since the projection is derived from them; flags of 0x10,
  // for example, give a camera without perspective.
  read.st_Camera.SetPerspective(ViD_b_ViewIsPerspective(&read));
  read.u32_DrawMask = LOA_u32_Read(&cursor, LOA_kModeAlways, "draw mask");
  // A version 3 mask of 0x1 becomes 0x40001, while a version 4 mask is kept as stored.
  if (version < 4) read.u32_DrawMask |= ViD_kViewOldDrawMaskBit;
  if (version < 5) {
    LOA_ReadMatrix44(nullptr, &cursor, LOA_kModeNotIn23);
    LOA_ReadMatrix44(nullptr, &cursor, LOA_kModeNotIn23);
  }
  // Version 1 passes through the branch above too, so five matrices in all follow its draw mask.
  // Their values are dropped, but the returned cursor depends on them.
  if (version == 1) {
    for (u32 i = 0; i < 3; ++i) LOA_ReadMatrix44(nullptr, &cursor, LOA_kModeNotIn23);
    for (u32 i = 0; i < 4; ++i) LOA_ReadU32(nullptr, &cursor, LOA_kModeNotIn23);
  }
  // The reads since the version are not checked one by one; this test answers for them before the
  // view is written.
  if (LOA_b_ReadFailed()) return nullptr;
  *view = read;
  return reinterpret_cast<u8*>(cursor);
}

// Both output pointers must be valid, as they are written without a test. When the number names no
// view, 0 is returned and they keep their old contents.
u32 ViD::b_ViewGetMatAndFov(u32 n, f32* fieldOfVision, MTH_tt_Matrix44* matrix, u32) {
  const ViD_tt_View* view = pt_GetEngineView(n);
  if (view == nullptr) return 0;
  *fieldOfVision = view->st_Camera.f32_GetFieldOfVision();
  *matrix = *view->st_Camera.pt_GetMatrix();
  return 1;
}

// The view that shows the box largest decides: ratios of 12, 40 and 7 give 40. With no view on the
// result is 0.
u8 ViD::u8_GetBoxRenderMaxRatio(const MTH_tt_TrMatrix* transform, const MTH_tt_Box* box) {
  u8 best = 0;
  ForEachActiveView(mast_Views, [&](const ViD_tt_View& view) {
    const u8 ratio = K3D_Camera::u8_ComputeVisibilityLODVP(&box->t_Min, &box->t_Max, transform,
                                                           view.st_Camera.pt_GetMatrix(),
                                                           view.st_Camera.f32_GetFieldOfVision());
    if (ratio > best) best = ratio;
  });
  return best;
}

// The nearest view decides: distances of 30 and 12.5 give 12.5.
f32 ViD::f32_GetBoxRenderMinDistance(const MTH_tt_TrMatrix* transform, const MTH_tt_Box* box) {
  f32 best = kFarAway;
  ForEachActiveView(mast_Views, [&](const ViD_tt_View& view) {
    const f32 distance = K3D_Camera::f32_ComputeVisibilityDistanceVP(&box->t_Min, &box->t_Max, transform,
                                                                     view.st_Camera.pt_GetMatrix(),
                                                                     view.st_Camera.f32_GetFieldOfVision());
    if (distance < best) best = distance;
  });
  return best;
}

// A result of 0 means there was nothing to measure: no modifier, volume or placed owner, or a
// negative number. A result of 1 can still come with ratio 0 and the far distance, when the volume
// lies outside the visible region.
u32 ViD::b_ViewGetVisualRatioAndDistance(i32 n, MDF* modifier, BV_BoundingVolume* volume, u8* ratio,
                                         f32* distance) {
  // Set before the first return, so that the caller finds defined values on each path.
  if (ratio != nullptr) *ratio = 0;
  if (distance != nullptr) *distance = kFarAway;
  if (modifier == nullptr || n < 0) return 0;
  if (volume == nullptr) {
    const K3D_visual* visual = modifier->po_GetVisual();
    if (visual != nullptr) volume = visual->mpo_BoundingVolume;
  }
  if (volume == nullptr) return 0;
  // Numbers from 10 on stand for view n - 10 with a further flag; every
  // view that is on is measured either way.
  OBJ* object = modifier->po_GetOwnerObject();
  if (object == nullptr || object->mpst_GlobalMatrix == nullptr) return 0;  // nothing places the volume
  // A stale matrix is brought up to date before its pointer is taken for the measures below.
  if ((object->mu32_Status & OBJ_kStatusMatrixStale) != 0) object->HieValidate(1, 1);
  const MTH_tt_TrMatrix* matrix = object->mpst_GlobalMatrix;
  const K3D_S* display = K3D_gpo_Display;
  if (display != nullptr && display->mpst_GlobalVisiRegion != nullptr &&
      volume->b_InVisiRegion(*matrix, *display->mpst_GlobalVisiRegion, display->mf32_VisiOffset,
                             display->mst_VisiPlane, display->mf32_VisiFactor) == 0)
    return 1;
  MTH_tt_Box box;
  volume->ToOOBox(box);
  // Each output costs its own walk over the views, so a null pointer saves that work.
  if (ratio != nullptr) *ratio = u8_GetBoxRenderMaxRatio(matrix, &box);
  if (distance != nullptr) *distance = f32_GetBoxRenderMinDistance(matrix, &box);
  return 1;
}

// ---- The viewpoint list.

void ViD::AddViewpoint(const K3D_tt_ViewPoint* viewpoint, const MTH_tt_TrMatrix* transform) {
  // With no display the viewpoint is still accepted; with one, only in viewport mode.
  if (K3D_gpo_Display != nullptr && K3D_gpo_Display->u32_GetRenderMode() != K3D_kRenderModeViewport) return;
  // A full list drops the viewpoint and leaves both counts as they were.
  if (mu32_ViewpointCount >= ViD_kMaxViewpoints) return;
  K3D_tt_ViewPoint& entry = mast_ViewPoints[mu32_ViewpointCount];
  // The whole entry is copied first and its matrix replaced afterwards; the other way round, the
  // copy would overwrite the matrix built here.
  entry = *viewpoint;
  // Rows: the object's x axis, its z axis negated, its y axis, its
  // position.
  const MTH_tt_Matrix44& r = transform->t_Rotation;
  const MTH_tt_Vector3& t = transform->t_Translation;
  MTH_tt_Matrix44& m = entry.st_Matrix;
  // With no rotation and a position of (1, 2, 3) the rows are (1, 0, 0, 0), (0, 0, -1, 0), (0, 1,
  // 0, 0) and (1, 2, 3, 1).
  m = MTH_tt_Matrix44{r.m00, r.m01, r.m02, 0.0f,  -r.m20, -r.m21, -r.m22, 0.0f,
                      r.m10, r.m11, r.m12, 0.0f,  t.x,    t.y,    t.z,    1.0f};
  ++mu32_ViewpointCount;
  // These viewpoints are counted in both totals, so this count never exceeds the other.
  if (viewpoint->u32_Kind == K3D_kViewPointAlways) ++mu32_ViewpointKind5Count;
}
