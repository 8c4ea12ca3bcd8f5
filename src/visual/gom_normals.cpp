/*
 * Recomputes the owner's normals from the display's current points and makes the result the
 * display's current normals. Since it reads the points as they stand when Apply runs, modifiers
 * that move points must run before it.
 */
#include "visual/gom_normals.h"

#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

namespace {
// Display draw-infos bits: the normals changed; the normals are packed.
constexpr u32 kRecnorInfosNormalsChanged = 0x1000000;
constexpr u32 kRecnorInfosCompactNormals = 0x4000000;
}  // namespace

// The kind stores no data of its own, so the reader's cursor does not move.
GOM* GOM_recnor::po_CreateFromBuffer(GOM_Reader&) const { return new GOM_recnor; }

GOM* GOM_recnor::po_GetNewInstance(K3D_geometric* owner) const {
  auto* made = new GOM_recnor;
  made->mpo_Owner = owner;
  return made;
}

GOM* GOM_recnor::po_Duplicate() const {
  auto* copy = new GOM_recnor;
  copy->mu32_Flags = mu32_Flags;
  copy->mpo_Owner = mpo_Owner;
  return copy;
}

void GOM_recnor::Apply() {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || mpo_Owner == nullptr || d->mpt_CurrentPoints == nullptr) return;
  const u32 points = mpo_Owner->mo_Points.u32_GetCount();
  if (d->mu32_CurrentPointCount < points) return;
  // Without light points there is one normal per mesh point; otherwise the owner's own normal
  // count sets the size.
  const u32 entries = mpo_Owner->mo_LightPoints.empty() ? points : static_cast<u32>(mpo_Owner->mo_Normals.size());
  MTH_tt_Vector3* out = GOM_p_NormalOutput(entries);
  mpo_Owner->ComputeBasicNormals(d->mpt_CurrentPoints, out);
  d->mpt_CurrentNormals = out;
  d->mu32_CurrentNormalCount = entries;
  d->DrawInfosMaskOr(kRecnorInfosNormalsChanged);
  // The new normals are full floats, so a packed bit left set would describe them wrongly.
  d->DrawInfosMaskAnd(~kRecnorInfosCompactNormals);
}
