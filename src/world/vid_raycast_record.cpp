// Preparing a ray-cast record (the ray casts themselves come with the
// ray-cast queries).

#include <cmath>

#include "engine/core/vid_engine.h"

// Clears the results of an earlier cast. The cached fields keep their values unless resetCache is
// non-zero, so a record whose cache was never set needs it on first use.
void ViD::InitRayCast(ViD_tt_RayCast* record, u32 flags, const MTH_tt_Vector3* ray, u32 resetCache) {
  record->st_HitPosition = MTH_tt_Vector3{};
  record->st_HitNormal = MTH_tt_Vector3{};
  for (u32& word : record->au32_Reserved) word = 0;
  record->f32_Length = 0.0f;
  record->u32_QueryFlags = flags;
  record->i32_Shape = -1;
  record->i32_Element = -1;
  record->i32_Triangle = -1;
  record->p_MaterialContext = nullptr;
  record->p_MaterialContext2 = nullptr;
  record->po_HitModifier = nullptr;
  // The squares are summed in f64, so large components do not overflow f32; a ray of (3, 4, 0)
  // gives 5, and a null ray leaves the length 0.
  if (ray != nullptr)
    record->f32_Length = static_cast<f32>(std::sqrt(static_cast<f64>(ray->x) * ray->x +
                                                    static_cast<f64>(ray->y) * ray->y +
                                                    static_cast<f64>(ray->z) * ray->z));
  if (resetCache != 0) {
    record->po_CachedModifier = nullptr;
    record->i32_CachedElement = -1;
    record->i32_CachedTriangle = -1;
    record->ai32_SpareCache[0] = -1;
    record->ai32_SpareCache[1] = -1;
  }
}
