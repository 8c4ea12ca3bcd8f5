// Stored shape records of the dynamics and the detection zones: a sphere and
// a pair of vectors, each followed by one ignored word.
#pragma once

#include "math/math_records.h"

// Stored sphere: f32 radius, then the centre (3 f32) in read mode 2, then
// one ignored u32 in read mode 1: 20 bytes.
constexpr u32 MTH_kSphereStoredBytes = 20;
// Reads a stored sphere with the typed readers (base/loader/loa_readers.h)
// and returns the cursor after it (unchanged while a load stream is open). A
// record cut short leaves the sphere unchanged and sets the readers' failure
// mark, which the caller checks.
char* MTH_p_SphereLoad(MTH_tt_Sphere* sphere, char* cursor);

// Stored pair of vectors: the record's second vector first, then its first
// (3 f32 each, read mode 2), then one ignored u32 in read mode 1: 28 bytes.
constexpr u32 MTH_kTwoVectorsStoredBytes = 28;
// Reads a stored pair into vectors[0] and vectors[1] as above; the cursor
// after it. A record cut short leaves both vectors unchanged and sets the
// failure mark.
char* MTH_p_TwoVectorsLoad(MTH_tt_Vector3 vectors[2], char* cursor);
