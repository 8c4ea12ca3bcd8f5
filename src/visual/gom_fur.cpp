/*
 * Scales the number of fur shells with camera distance and leaves the result in the display for
 * the drawing code. Apply measures the distance to the owner's box, then Publish turns it into a
 * count through u32_ShellsAt and writes count and spacing to the display. The settings come from
 * b_Read or from the member defaults, and the count is worked out anew at each Apply.
 */
#include "visual/gom_fur.h"

#include "math/bv/bv_bounding_volume.h"
#include "visual/k3d_camera.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

GOM* GOM_fur::po_GetNewInstance(K3D_geometric* owner) const {
  auto* fur = new GOM_fur;
  fur->mpo_Owner = owner;
  return fur;
}

GOM* GOM_fur::po_Duplicate() const {
  auto* copy = new GOM_fur;
  copy->mu32_Flags = mu32_Flags;
  copy->mpo_Owner = mpo_Owner;
  copy->mf32_Near = mf32_Near;
  copy->mf32_Far = mf32_Far;
  copy->mf32_ShellLength = mf32_ShellLength;
  copy->maf32_Unused[0] = maf32_Unused[0];
  copy->maf32_Unused[1] = maf32_Unused[1];
  copy->mu32_MaxShells = mu32_MaxShells;
  return copy;
}

u32 GOM_fur::b_Read(GOM_Reader& r) {
  r.U32("fur version");  // not used
  mu32_Flags = r.U32("fur flags");
  mu32_MaxShells = r.U32("fur maximum shells");
  mf32_ShellLength = r.F32("fur shell length");
  maf32_Unused[0] = r.F32("fur spare value");
  maf32_Unused[1] = r.F32("fur spare value");
  mf32_Near = r.F32("fur near distance");
  mf32_Far = r.F32("fur far distance");
  return r.b_Ok();
}

u32 GOM_fur::u32_ShellsAt(f32 distance) const {
  f32 f = 1.0f;
  // A near distance of 0, or one equal to the far distance, turns fading off and keeps the
  // division from hitting zero. With near 10, far 30 and distance 25, t is 0.75 and f is 0.25, so
  // a maximum of 10 gives 2 shells.
  if (mf32_Near != 0.0f && mf32_Near != mf32_Far) {
    const f32 t = (distance - mf32_Near) / (mf32_Far - mf32_Near);
    f = 1.0f - t;
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
  }
  // Written as a negation so that a NaN fraction also ends as no shells.
  if (!(f > 0.0f)) return 0;
  // In double: a stored maximum near 2^32 rounds up past the u32 range as a
  // float, while maximum x f (f <= 1) is exact enough in double to stay in it.
  const u32 shells = static_cast<u32>(static_cast<f64>(mu32_MaxShells) * static_cast<f64>(f));
  return shells != 0 ? shells : 1;
}

void GOM_fur::Publish(f32 distance) {
  K3D_S* d = K3D_gpo_Display;
  // Both counts are cleared first, so an early return cannot leave an earlier draw's count behind.
  mu32_ShellCount = 0;
  if (d != nullptr) d->mu32_FurShellCount = 0;
  const u32 shells = u32_ShellsAt(distance);
  if (shells == 0) return;
  mu32_ShellCount = shells;
  if (d == nullptr) return;
  d->mu32_FurShellCount = shells;
  d->mf32_FurShellSpacing = mf32_ShellLength / 100.0f;
}

void GOM_fur::Apply() {
  K3D_S* d = K3D_gpo_Display;
  f32 distance = 0.0f;
  // The box is measured only when fading can use it. Otherwise the distance stays 0, which for 0 <
  // near < far clamps to the full count.
  if (d != nullptr && mf32_Near != 0.0f && mf32_Near != mf32_Far && mpo_Owner != nullptr &&
      mpo_Owner->mpo_BoundingVolume != nullptr && d->mpt_CurrentMatrix != nullptr) {
    MTH_tt_Box box;
    mpo_Owner->mpo_BoundingVolume->ToOOBox(box);
    distance = d->mo_Camera.f32_ComputeVisibilityDistance(&box.t_Min, &box.t_Max, d->mpt_CurrentMatrix);
  }
  Publish(distance);
}
