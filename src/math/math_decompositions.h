// Re-orthonormalisation of drifted rotations and the decomposition of an
// affine matrix with scale into a symmetric scale matrix and a rotation.
//
// For M3 = S R (scale first, then rotation), M3 M3^T = S^2 = V diag(l) V^T
// with the eigenvectors in V's columns; S = V diag(sqrt l) V^T and
// R = S^-1 M3. The scale vectors returned are (sqrt l0, sqrt l1, sqrt l2) in
// the eigen-solver's order (not sorted). A matrix built as a scale along the
// object's own axes times a rotation has a diagonal M3 M3^T: the solvers then
// return at once. Matrices with a zero-length axis give non-finite rotations.
//
// Unless stated, destinations must not be sources and only the named
// elements are written.
#pragma once

#include "math/math_records.h"

// Re-orthonormalises the axis rows keeping the direction of X (rows 1 and 2
// become zero when row 2 is parallel to row 0); writes the 3x3 part only.
void MTH_Matrix44Orthonormalize(MTH_tt_Matrix44* m);
// 0 (nothing changed) when every axis row's length is within e of 1 (strict);
// otherwise orthonormalises and returns 1.
u32 MTH_b_Matrix44OrthonormalizeWithEpsilon(MTH_tt_Matrix44* m, f32 e);

// Jacobi eigen-solver for a symmetric 3x3 part (read through its diagonal and
// a01, a12, a20): A = V diag(eigenvalues) V^T. Only V's 3x3 part is written.
// Return 0 when A is already diagonal, else 1. The fast form does one sweep,
// the accurate one up to ten.
u32 MTH_Matrix44SpectralDecFast(MTH_tt_Matrix44* v, MTH_tt_Vector3* eigenvalues, const MTH_tt_Matrix44* a);
u32 MTH_Matrix44SpectralDecAccurate(MTH_tt_Matrix44* v, MTH_tt_Vector3* eigenvalues, const MTH_tt_Matrix44* a);

// out3 = V diag(s) V^T; translation 0, column 3 (0, 0, 0, 1).
void MTH_Matrix44ComposeScale(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* v, const MTH_tt_Vector3* s);
// out3 = V diag(f32(1/s)) V^T (the inverse for an orthonormal V); translation
// 0, column 3 (0, 0, 0, 1).
void MTH_Matrix44ComposeScaleInverse(MTH_tt_Matrix44* out, const MTH_tt_Matrix44* v, const MTH_tt_Vector3* s);
// Diagonal (s.x, s.y, s.z, 1), every other element 0.
void MTH_Matrix44SetScaleDiag(MTH_tt_Matrix44* out, const MTH_tt_Vector3* s);

// Scale matrix S of m; translation 0, column 3 (0, 0, 0, 1).
void MTH_Matrix44DecomposeScaleFast(MTH_tt_Matrix44* scale, MTH_tt_Vector3* s, const MTH_tt_Matrix44* m);
void MTH_Matrix44DecomposeScaleAccurate(MTH_tt_Matrix44* scale, MTH_tt_Vector3* s, const MTH_tt_Matrix44* m);
// Rotation R3 = S^-1 m3; translation 0, column 3 (0, 0, 0, 1).
void MTH_Matrix44DecomposeRotFast(MTH_tt_Matrix44* rotation, MTH_tt_Vector3* s, const MTH_tt_Matrix44* m);
void MTH_Matrix44DecomposeRotAccurate(MTH_tt_Matrix44* rotation, MTH_tt_Vector3* s, const MTH_tt_Matrix44* m);
// Both; the rotation keeps m's translation row, S^-1 is
// MTH_Matrix44InvertScaled of S.
void MTH_Matrix44DecomposeScaleAndRotFast(MTH_tt_Matrix44* scale, MTH_tt_Matrix44* rotation, MTH_tt_Vector3* s,
                                          const MTH_tt_Matrix44* m);
void MTH_Matrix44DecomposeScaleAndRotAccurate(MTH_tt_Matrix44* scale, MTH_tt_Matrix44* rotation, MTH_tt_Vector3* s,
                                              const MTH_tt_Matrix44* m);
