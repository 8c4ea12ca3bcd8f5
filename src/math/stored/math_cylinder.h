// The cylinder record and its stored form.
#pragma once

#include "math/math_records.h"

struct MTH_tt_Cylinder {
  MTH_tt_Vector3 t_Center;
  f32 f32_Radius;
  f32 f32_Height;
};
static_assert(sizeof(MTH_tt_Cylinder) == 20);

// Centre (0, 0, 0), radius 1, height 2. Returns cylinder.
MTH_tt_Cylinder* MTH_CylinderInit(MTH_tt_Cylinder* cylinder);

// Stored cylinder, little-endian: f32 radius, f32 height, 3 x f32 centre,
// then one ignored u32 that load streams of variants 2 and 3 leave out.
constexpr u32 MTH_kCylinderStoredBytes = 20;
constexpr u32 MTH_kCylinderStoredBytesWithTrailer = 24;

// Reads a stored cylinder from the bytes [cursor, end): the trailing ignored
// word is read only when `trailerPresent` is non-zero. Returns the cursor
// after the record, or null (cylinder untouched) when the bytes are too few.
const u8* MTH_p_CylinderLoadFromBuffer(MTH_tt_Cylinder* cylinder, const u8* cursor, const u8* end, u32 trailerPresent);

// Reads a stored cylinder with the typed readers (base/loa_readers.h):
// radius, height and centre in read mode 2, then the ignored word in read
// mode 1. Returns the cursor after the record (unchanged while a load stream
// is open). A record cut short leaves zeros and sets the readers' failure
// mark, which the caller checks.
char* MTH_p_CylinderLoad(MTH_tt_Cylinder* cylinder, char** cursor);
