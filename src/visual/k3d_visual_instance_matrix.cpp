// Visual instances: the transform work of the pre-process (billboards and
// mirrors) and the subsurface texture-generation matrix.

#include <cstring>
#include <optional>

#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_generation.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "visual/k3d_camera.h"
#include "visual/k3d_display.h"
#include "visual/k3d_visual_instance.h"

namespace {

MTH_tt_Vector3 FrameCross(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  MTH_tt_Vector3 out;
  MTH_Vec3CrossProduct(&out, &a, &b);
  return out;
}

MTH_tt_Vector3 NormalizedCross(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  MTH_tt_Vector3 c = FrameCross(a, b);
  MTH_Vec3NormalizeEqual(&c);
  return c;
}

f32 FrameDot(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return MTH_VecDotProduct_C(&a, &b); }

MTH_tt_Vector3 AddScaled(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b, f32 s) {
  return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

// The facing frame of a billboard that keeps one axis of its stored
// rotation (rows X, Y, Z of `r`); T points from the instance to the camera.
void KeepAxisFrame(MTH_tt_Matrix44& r, u32 flags, const MTH_tt_Vector3& t) {
  // The kept row stays as it is and must have unit length, because the second cross product of
  // each case is not normalized. The first product gives the side axis and the second the facing
  // axis, reading the row just written, so the order matters. With Y facing, Z kept at (0,0,1) and
  // t = (3,4,5), X becomes (0.8,-0.6,0) and Y becomes (0.6,0.8,0): t flattened against Z.
  MTH_tt_Vector3& x = *MTH_Matrix44RowPtr(&r, 0);
  MTH_tt_Vector3& y = *MTH_Matrix44RowPtr(&r, 1);
  MTH_tt_Vector3& z = *MTH_Matrix44RowPtr(&r, 2);
  // Picks which row is kept: Z, or X with the flag, when Y faces; Y, or X, when Z faces; Z, or Y,
  // when X faces.
  const bool other = (flags & K3D_kInstFlag_BillboardOtherAxis) != 0;
  if ((flags & K3D_kInstFlag_BillboardAxisY) != 0) {
    if (!other)
      x = NormalizedCross(t, z);
    else
      z = NormalizedCross(x, t);
    y = FrameCross(z, x);
  } else if ((flags & K3D_kInstFlag_BillboardAxisZ) != 0) {
    if (!other)
      x = NormalizedCross(y, t);
    else
      y = NormalizedCross(t, x);
    z = FrameCross(x, y);
  } else {
    if (!other)
      y = NormalizedCross(z, t);
    else
      z = NormalizedCross(t, y);
    x = FrameCross(y, z);
  }
}

// Turning or mirroring the transform here does not place the instance
// again: when a linked instance's transform changes, the boxes its sector
// cells keep around their instances may no longer hold it.
class MatrixChangeNote {
 public:
  // Holds a full copy of the transform, so the destructor can compare bytes and stay silent when
  // the work ended on the same values. The instance must outlive the note.
  explicit MatrixChangeNote(const K3D_GraphicInstance& instance)
      : mo_Instance(instance), mt_Before(instance.mst_Matrix) {}
  ~MatrixChangeNote() {
    if (mo_Instance.mpo_SectorLinks != nullptr &&
        std::memcmp(&mo_Instance.mst_Matrix, &mt_Before, sizeof mt_Before) != 0)
      BV_NoteGeometryChange();
  }
  MatrixChangeNote(const MatrixChangeNote&) = delete;
  MatrixChangeNote& operator=(const MatrixChangeNote&) = delete;

 private:
  const K3D_GraphicInstance& mo_Instance;
  const MTH_tt_TrMatrix mt_Before;
};

}  // namespace

void K3D_VisualInstance::MatrixPreprocess() {
  // Only billboards and mirrors change the transform here: other instances
  // keep no copy of it.
  std::optional<MatrixChangeNote> note;
  // The optional lives to the end of the method, so its destructor runs on the early return as
  // well and sees the result of both the turn and the mirror.
  if (mpo_SectorLinks != nullptr && (mu32_Flags & (K3D_kInstFlag_Billboard | K3D_kInstFlag_MirrorX |
                                                   K3D_kInstFlag_MirrorY | K3D_kInstFlag_MirrorZ)) != 0)
    note.emplace(*this);
  if ((mu32_Flags & K3D_kInstFlag_Billboard) != 0 && K3D_gpo_Camera != nullptr) {
    const MTH_tt_Matrix44& camera = *K3D_gpo_Camera->pt_GetMatrix();
    MTH_tt_Vector3 t = {camera.m30 - mst_Matrix.t_Translation.x, camera.m31 - mst_Matrix.t_Translation.y,
                        camera.m32 - mst_Matrix.t_Translation.z};
    if ((mu32_Flags & K3D_kInstFlag_BillboardAway) != 0) t = {-t.x, -t.y, -t.z};
    MTH_tt_Matrix44 r = mst_Matrix.t_Rotation;
    if ((mu32_Flags & K3D_kInstFlag_BillboardKeepAxis) != 0) {
      KeepAxisFrame(r, mu32_Flags, t);
    } else {
      const MTH_tt_Vector3 roll = {-camera.m10, -camera.m11, -camera.m12};
      MTH_Matrix44SetIdentity(&r);
      if ((mu32_Flags & K3D_kInstFlag_BillboardAxisY) != 0)
        MTH_Matrix44MakeRotUsingY(&r, &t, &roll);
      else if ((mu32_Flags & K3D_kInstFlag_BillboardAxisZ) != 0)
        MTH_Matrix44MakeRotUsingZ(&r, &t, &roll);
      else
        MTH_Matrix44MakeRotUsingX(&r, &t, &roll);
    }
    MTH_TrMatrixSetRotation(&mst_Matrix, &r);
  }
  // A mirror is applied once per SetMatrix, not every frame.
  if ((mu32_Flags & K3D_kInstFlag_MatrixChanged) == 0) return;
  // Cleared before the rows are touched: a second pass over the same matrix would negate them
  // again and undo the mirror.
  mu32_Flags &= ~K3D_kInstFlag_MatrixChanged;
  const u32 axes[3] = {K3D_kInstFlag_MirrorX, K3D_kInstFlag_MirrorY, K3D_kInstFlag_MirrorZ};
  for (u32 i = 0; i < 3; ++i) {
    if ((mu32_Flags & axes[i]) == 0) continue;
    // The loop index is both the flag's place in the list and the row to negate: MirrorY turns a
    // row 1 of (0,2,0) into (0,-2,0).
    MTH_tt_Vector3& row = *MTH_Matrix44RowPtr(&mst_Matrix.t_Scaled, i);
    row = {-row.x, -row.y, -row.z};
    mst_Matrix.u32_Flags |= MTH_kTrMatrixHasScale;
  }
}

void K3D_VisualInstance::CalculateSubsurfaceTexgenMatrix(f32 scale, f32 spread, u32 fromCentre,
                                                         const MTH_tt_Vector3* direction, u8* strength) const {
  if (mpo_BV == nullptr || K3D_gpo_Display == nullptr) return;
  MTH_tt_Sphere sphere{};
  mpo_BV->ToAASphere(mst_Matrix, sphere);
  const f32 r = sphere.f32_Radius;
  // Written as a negated test so that a NaN radius is turned away too; the radius is a divisor
  // further down. Up to here neither the matrix nor *strength has been written.
  if (!(r > 0.0f)) return;
  K3D& display = *K3D_gpo_Display;
  MTH_tt_Matrix44& m = display.mst_SubsurfaceTexgen;
  m = display.mst_WorldView;
  const MTH_tt_Vector3& s = sphere.t_Center;
  MTH_tt_Vector3 p = s;
  // From the centre, direction is not read; otherwise it must point to a vector, and the sums
  // below expect unit length.
  if (fromCentre != 0) {
    *strength = 255;
  } else {
    const MTH_tt_Vector3& dir = *direction;
    const MTH_tt_Vector3 e = {display.mst_ViewInv.m30, display.mst_ViewInv.m31, display.mst_ViewInv.m32};
    const MTH_tt_Vector3 d = {s.x - e.x, s.y - e.y, s.z - e.z};
    p = AddScaled(d, dir, -0.37f * r);
    // For a unit dir this is d·dir - 0.37r. With r = 1, d·dir = 0.3 gives -0.07 and goes on, while
    // 0.5 gives 0.13 and ends with strength 0.
    if (FrameDot(dir, p) >= 0.0f) {
      *strength = 0;
      MTH_Matrix44SetIdentity(&m);
      return;
    }
    MTH_tt_Vector3 unit = p;
    MTH_Vec3NormalizeEqual(&unit);
    // Lies between -1 and 0 here, so c = -0.5 gives 127.5, cut to a strength of 127.
    const f32 c = FrameDot(dir, unit);
    *strength = static_cast<u8>(static_cast<i32>(c * -255.0f));
    // The point nearest the sphere's centre on the line through the eye along dir.
    MTH_tt_Vector3 q = AddScaled(e, dir, FrameDot(d, dir));
    if (spread != 1.0f) {
      // Pulls q toward the centre. With spread 0, c = -1 moves it halfway, and c near 0 moves it
      // almost all the way.
      const f32 k = (1.0f - spread) * (0.5f + 0.5f * (1.0f - c * c));
      q = {q.x + (s.x - q.x) * k, q.y + (s.y - q.y) * k, q.z + (s.z - q.z) * k};
    }
    p = AddScaled(q, dir, -0.5f * r);
  }
  MTH_tt_Vector3 v;
  MTH_Matrix44Vertex3Transform(&v, &display.mst_View, &p);
  // The shift comes before the scale and the 0.5 after it, so p lands at (0.5, 0.5). With r = 2
  // and scale = 1.5, a point 1.5 units beside p in view space lands at 1.0, the edge of the
  // texture.
  m.m30 -= v.x;
  m.m31 -= v.y;
  const f32 inverse = 1.0f / (r * scale);
  for (f32* row : {&m.m00, &m.m10, &m.m20, &m.m30}) {
    row[0] *= inverse;
    row[1] *= inverse;
  }
  m.m30 += 0.5f;
  m.m31 += 0.5f;
}
