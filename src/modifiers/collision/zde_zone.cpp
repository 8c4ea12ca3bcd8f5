// The detection zone's box: containment and relative points.

#include "modifiers/collision/collision_modifiers.h"
#include "world/obj_object.h"

MTH_tt_Vector3 ZDE::t_Origin() const {
  OBJ* owner = po_GetOwnerObject();
  const MTH_tt_Vector3* at = owner != nullptr ? owner->pt_GetTranslation(1) : nullptr;
  return at != nullptr ? *at : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
}

u32 ZDE::b_PosOverlap(const MTH_tt_Vector3* position) const {
  if (position == nullptr) return 0;
  const MTH_tt_Vector3 o = t_Origin();
  const f32 x = position->x - o.x, y = position->y - o.y, z = position->z - o.z;
  return x >= mt_Min.x && x <= mt_Max.x && y >= mt_Min.y && y <= mt_Max.y && z >= mt_Min.z && z <= mt_Max.z ? 1 : 0;
}

void ZDE::GetPointInZone(MTH_tt_Vector3* out, const MTH_tt_Vector3* relative) const {
  const MTH_tt_Vector3 o = t_Origin();
  out->x = o.x + mt_Min.x + relative->x * (mt_Max.x - mt_Min.x);
  out->y = o.y + mt_Min.y + relative->y * (mt_Max.y - mt_Min.y);
  out->z = o.z + mt_Min.z + relative->z * (mt_Max.z - mt_Min.z);
}
