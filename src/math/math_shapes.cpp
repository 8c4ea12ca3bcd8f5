/*
 * Fills small shape records, hands out addresses inside them and tests whether two points are
 * near; the sphere initialisers differ only in radius.
 */
#include "math/math_shapes.h"

MTH_tt_Sphere* MTH_SphereInit(MTH_tt_Sphere* sphere) {
  sphere->t_Center = {0.0f, 0.0f, 0.0f};
  sphere->f32_Radius = 1.0f;
  return sphere;
}

MTH_tt_Sphere* MTH_SphereZero(MTH_tt_Sphere* sphere) {
  sphere->t_Center = {0.0f, 0.0f, 0.0f};
  sphere->f32_Radius = 0.0f;
  return sphere;
}

MTH_tt_FourVectors* MTH_FourVectorsInit(MTH_tt_FourVectors* shape) { return shape; }

MTH_tt_Vector3* MTH_pt_ShapeVector(MTH_tt_FourVectors* shape, u32 i) { return &shape->at_Vectors[i + 1]; }

f32* MTH_pf32_ShapeFloat(MTH_tt_FourVectors* shape, u32 i) { return &shape->af32_Floats[i]; }

// No square root is needed, so a negative d acts as its absolute value, and d = 0 gives 0 even for
// coincident points.
u32 MTH_b_PointsCloser(const MTH_tt_Vector3* a, f32 d, const MTH_tt_Vector3* b) {
  const f64 dx = static_cast<f64>(a->x) - b->x;
  const f64 dy = static_cast<f64>(a->y) - b->y;
  const f64 dz = static_cast<f64>(a->z) - b->z;
  return dx * dx + dy * dy + dz * dz < static_cast<f64>(d) * d ? 1u : 0u;
}
