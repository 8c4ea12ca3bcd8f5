// Small shape records that the dynamics and the detection zones keep beside
// the boxes: sphere initialisers, the four-vector record (an origin, three
// vectors and a few floats: an oriented box is its centre, its three unit
// axes and its three half-extents) and a strict distance test between points.
#pragma once

#include "math/math_records.h"

// Centre (0, 0, 0), radius 1. Returns sphere.
MTH_tt_Sphere* MTH_SphereInit(MTH_tt_Sphere* sphere);
// Centre (0, 0, 0), radius 0. Returns sphere.
MTH_tt_Sphere* MTH_SphereZero(MTH_tt_Sphere* sphere);

// Four vectors followed by an array of floats. For an oriented box: vector 0
// the centre, vectors 1 to 3 the unit axes, floats 0 to 2 the half-extents
// along them.
struct MTH_tt_FourVectors {
  MTH_tt_Vector3 at_Vectors[4];
  f32 af32_Floats[3];
};
static_assert(sizeof(MTH_tt_FourVectors) == 60);

// Makes the record without setting its values (they are whatever the storage
// held). Returns shape.
MTH_tt_FourVectors* MTH_FourVectorsInit(MTH_tt_FourVectors* shape);
// The address of vector i + 1 (i from 0 to 2: the axes of a box).
MTH_tt_Vector3* MTH_pt_ShapeVector(MTH_tt_FourVectors* shape, u32 i);
// The address of float i.
f32* MTH_pf32_ShapeFloat(MTH_tt_FourVectors* shape, u32 i);

// 1 when the squared distance between a and b is strictly below d x d
// (computed in double precision).
u32 MTH_b_PointsCloser(const MTH_tt_Vector3* a, f32 d, const MTH_tt_Vector3* b);
