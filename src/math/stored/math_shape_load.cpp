/*
 * Reads each shape into locals and copies them out once the whole record was read, so a short
 * record leaves no half-filled shape.
 */
#include "math/stored/math_shape_load.h"

#include "base/loader/loa_readers.h"

char* MTH_p_SphereLoad(MTH_tt_Sphere* sphere, char* cursor) {
  // The mark may already be set by earlier reads: it is cleared so the test below sees this record
  // alone, then put back.
  const u32 failedBefore = LOA_b_ReadFailed();
  LOA_ClearReadFailed();
  MTH_tt_Sphere read;
  read.f32_Radius = LOA_f32_Read(&cursor, LOA_kModeAlways, "radius");
  LOA_ReadVector3(&read.t_Center, &cursor, LOA_kModeAlways);
  LOA_u32_Read(&cursor, LOA_kModeNotIn23, "ignored");
  if (!LOA_b_ReadFailed()) *sphere = read;
  if (failedBefore) LOA_SetReadFailed();
  return cursor;
}

char* MTH_p_TwoVectorsLoad(MTH_tt_Vector3 vectors[2], char* cursor) {
  const u32 failedBefore = LOA_b_ReadFailed();
  LOA_ClearReadFailed();
  MTH_tt_Vector3 second, first;
  LOA_ReadVector3(&second, &cursor, LOA_kModeAlways);
  LOA_ReadVector3(&first, &cursor, LOA_kModeAlways);
  LOA_u32_Read(&cursor, LOA_kModeNotIn23, "ignored");
  if (!LOA_b_ReadFailed()) {
    vectors[0] = first;
    vectors[1] = second;
  }
  if (failedBefore) LOA_SetReadFailed();
  return cursor;
}
