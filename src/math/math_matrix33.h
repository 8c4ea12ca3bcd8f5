// Operations of MTH_tt_Matrix33 (nine f32, row-major, row-vector convention)
// and its 18-byte stored form MTH_tt_Matrix33b16 (each row compressed as by
// MTH_Vec3Compress48; components must lie in [-1, 1], as in a rotation).
// A 3x3 matrix is widened into a 4x4 one by MTH_Matrix44Copy.
// The destination must not be the source, except in MTH_Matrix33Copy.
#pragma once

#include "math/math_records.h"

void MTH_Matrix33SetIdentity(MTH_tt_Matrix33* m);
void MTH_Matrix33Copy(MTH_tt_Matrix33* dst, const MTH_tt_Matrix33* src);
f32 MTH_f32_Matrix33Det(const MTH_tt_Matrix33* m);
// Inverse through the f32 reciprocal of the f32 determinant; a zero
// determinant gives the identity.
void MTH_Matrix33InvertReal(MTH_tt_Matrix33* dst, const MTH_tt_Matrix33* src);
void MTH_Matrix33Transp(MTH_tt_Matrix33* dst, const MTH_tt_Matrix33* src);
// Inverse of a rotation: the transpose.
void MTH_Matrix33Invert(MTH_tt_Matrix33* dst, const MTH_tt_Matrix33* src);
void MTH_Matrix33Compressb16(MTH_tt_Matrix33b16* out, const MTH_tt_Matrix33* m);
void MTH_Matrix33Uncompressb16(MTH_tt_Matrix33* out, const MTH_tt_Matrix33b16* packed);
