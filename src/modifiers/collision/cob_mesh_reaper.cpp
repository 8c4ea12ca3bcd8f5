// The scripts' mesh-reaper query, in its least form: the start point is
// taken as the query describes, but no collision map can be walked yet and
// no dynamics modifier keeps contact reports, so no point is ever found and
// the directions (which only the walk uses) are not read.

#include "modifiers/collision/cob_collision.h"

namespace {

constexpr u32 kFromScriptHit = 0;
constexpr u32 kFromReaperResult = 4;

}  // namespace

u32 COB_u32_MeshReaperCast(OBJ*, MTH_tt_Vector3* out, MTH_tt_Vector3*, MTH_tt_Vector3*, u32 kind) {
  if (out != nullptr) *out = MTH_tt_Vector3{};
  if (kind != kFromScriptHit && kind != kFromReaperResult) return 0;  // 1 and 2: no contact reports yet
  const ViD_tt_RayCast& start = kind == kFromScriptHit ? VID_gst_ScriptRayCast : VID_gst_MeshReaperResult;
  if (start.po_HitModifier == nullptr) return 0;
  if (out != nullptr) *out = start.st_HitPosition;
  VID_tt_MeshReaperParams_::FloatParam& f0 = VID_gst_MeshReaperParams.ast_Float[0];
  if (f0.f32_Value == -1.0f) f0.f32_Value = 0.5f;
  return 0;
}
