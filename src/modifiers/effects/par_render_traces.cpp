// Trace fills of the particle renderer: one ribbon a particle through its
// ring of recent points, or one ribbon through every live particle.

#include "modifiers/effects/par_model.h"
#include "modifiers/effects/par_renderer.h"

u32 K3D_PARticule_Elem::u32_TraceIndexBudget() {
  const u32 length = mpo_Model != nullptr ? mpo_Model->mu32_TrailLength : 0u;
  if (length == 0) return 0;
  u64 budget = static_cast<u64>(mu32_SlotCount) * length * 6;
  if (budget > PAR_kTraceIndexBudget) {
    mu32_SlotCount = 10922 / length;
    budget = static_cast<u64>(mu32_SlotCount) * length * 6;
  }
  return static_cast<u32>(budget);
}

void K3D_PARticule_Elem::RecomputeTrailPosCramp(K3D_tt_Particule* particle) { (void)particle; }

u32 K3D_PARticule_Elem::WriteTraces(PAR_p_VBdata* vertices, u16* indices) {
  (void)vertices;
  (void)indices;
  return 0;
}

void K3D_PARticule_Elem::FillTraceVertexBuffer() {}
