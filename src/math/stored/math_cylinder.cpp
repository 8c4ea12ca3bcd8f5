/*
 * Fills a cylinder with defaults or from its stored record. The record comes either from a bounded
 * byte range, checked before anything is written, or through the typed readers, whose failure mark
 * the caller checks.
 */
#include "math/stored/math_cylinder.h"

#include <cstring>

#include "base/loader/loa_readers.h"

MTH_tt_Cylinder* MTH_CylinderInit(MTH_tt_Cylinder* cylinder) {
  cylinder->t_Center = {0.0f, 0.0f, 0.0f};
  cylinder->f32_Radius = 1.0f;
  cylinder->f32_Height = 2.0f;
  return cylinder;
}

const u8* MTH_p_CylinderLoadFromBuffer(MTH_tt_Cylinder* cylinder, const u8* cursor, const u8* end, u32 trailerPresent) {
  const u32 size = trailerPresent != 0 ? MTH_kCylinderStoredBytesWithTrailer : MTH_kCylinderStoredBytes;
  // end < cursor is tested on its own because the cast to size_t would turn a negative distance
  // into a huge one that passes the size test.
  if (cursor == nullptr || end < cursor || static_cast<std::size_t>(end - cursor) < size) return nullptr;
  // Little-endian f32 fields, as this machine holds them.
  f32 f[5];
  std::memcpy(f, cursor, sizeof f);
  cylinder->f32_Radius = f[0];
  cylinder->f32_Height = f[1];
  cylinder->t_Center = {f[2], f[3], f[4]};
  return cursor + size;
}

char* MTH_p_CylinderLoad(MTH_tt_Cylinder* cylinder, char** cursor) {
  cylinder->f32_Radius = LOA_f32_Read(cursor, LOA_kModeAlways, "radius");
  cylinder->f32_Height = LOA_f32_Read(cursor, LOA_kModeAlways, "height");
  LOA_ReadVector3(&cylinder->t_Center, cursor, LOA_kModeAlways);
  LOA_u32_Read(cursor, LOA_kModeNotIn23, "ignored");
  return cursor ? *cursor : nullptr;
}
