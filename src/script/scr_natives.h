// Script libraries of the script modifier: the scalar and bit-array math
// functions, vectors, matrices, curves and averages, colours and image pixels,
// and the process-wide flag set. Every native is an ordinary function that
// compiled scripts call directly; the interpreter reaches them through the
// rows registered by SCR::RegisterFunctions under key (id << 16) | 0.
#pragma once

#include "base/containers/too_bitfield.h"
#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class OBJ;
class MDF;

// ---- Flags: 10000 flags, bit n & 31 of word n / 32 (313 words, 1252 bytes).
inline constexpr u32 SF_kCount = 10000;
extern TOObitfield SF_go_Flags;
void SF_Create();
void SF_Destroy();
// SF_ClearAll (scr_module.h) clears every flag.
// Ids outside 0 to 9999 are ignored: setting does nothing, testing gives 0.
void SF_Set_C(i32 flag);
void SF_Reset_C(i32 flag);
void SF_Swap_C(i32 flag);
i32 SF_Test_C(i32 flag);
i32 SF_IsNull_C(i32 flag);

// ---- Scalar math.
// An angle in radians brought into [0, T], T the float nearest 2 pi: a
// negative exact multiple of T gives T itself.
f32 MTH_f32_WrapAngle(f32 x);
// x rounded to a multiple of step, a remainder of exactly half a step going
// toward zero; a negative x gives the negated result of |x|.
f32 MTH_f32_RoundStep(f32 x, f32 step);

f32 MTH_FloatAbs_C(f32 x);
f32 MTH_FloatSign_C(f32 x);
f32 MTH_FloatSqrt_C(f32 x);
f32 MTH_FloatMin_C(f32 a, f32 b);
f32 MTH_FloatMax_C(f32 a, f32 b);
f32 MTH_FloatMid_C(f32 a, f32 b, f32 c);
f32 MTH_FloatLimit_C(f32 x, f32 min, f32 max);
f32 MTH_FloatBlend_C(f32 a, f32 b, f32 t);
f32 MTH_FloatRatioGet_C(f32 min, f32 max, f32 x);
f32 MTH_FloatRand_C(f32 a, f32 b);
f32 MTH_FloatRound_C(f32 x, f32 step);
f32 MTH_FloatTrunc_C(f32 x, f32 step);
f32 MTH_FloatModulo_C(f32 x, f32 m);
i32 MTH_FloatNullEpsilon_C(f32 x);
i32 MTH_FloatNullToler_C(f32 x, f32 tol);
i32 MTH_FloatIsValid_C(f32 x);
f32 MTH_FloatSin_C(f32 angle);
f32 MTH_FloatCos_C(f32 angle);
f32 MTH_FloatTan_C(f32 angle);
f32 MTH_FloatASin_C(f32 x);
f32 MTH_FloatACos_C(f32 x);
f32 MTH_FloatATan_C(f32 x);
f32 MTH_FloatATan2_C(f32 y, f32 x);
f32 MTH_FloatExp_C(f32 x);
f32 MTH_FloatLn_C(f32 x);
f32 MTH_FloatTanH_C(f32 x);
f32 MTH_FloatPow_C(f32 base, f32 exponent);

i32 MTH_IntAbs_C(i32 a);
i32 MTH_IntSign_C(i32 a);
i32 MTH_IntMin_C(i32 a, i32 b);
i32 MTH_IntMax_C(i32 a, i32 b);
// The remainder's sign follows a; a remainder by 0 or -1 gives 0.
i32 MTH_IntModulo_C(i32 a, i32 b);
i32 MTH_IntRand_C(i32 a, i32 b);
i32 MTH_UIntShiftL_C(i32 value, i32 count);
i32 MTH_UIntShiftR_C(i32 value, i32 count);

// Bit arrays: bit n in word n >> 5 under 1 << (n & 31). The arrays carry no
// length: the caller keeps the indices inside its array.
void MTH_ArrayIntBitChange_C(i32* bits, i32 n);
void MTH_ArrayIntBitSet_C(i32* bits, i32 n);
void MTH_ArrayIntBitClear_C(i32* bits, i32 n);
i32 MTH_ArrayIntBitTest_C(i32* bits, i32 n);
void MTH_ArrayIntBitSetRange_C(i32* bits, i32 first, i32 last);
void MTH_ArrayIntBitClearRange_C(i32* bits, i32 first, i32 last);
i32 MTH_ArrayIntBitAnd_C(i32* bits, i32* indices, i32* states, i32 count, i32 skip);
i32 MTH_ArrayIntBitOr_C(i32* bits, i32* indices, i32* states, i32 count, i32 skip);

void MTH_ArrayReset_C(u8* array, i32 bytes);
void MTH_ArrayIntReset_C(i32* array, i32 n);
void MTH_ArrayFloatReset_C(f32* array, i32 n);
void MTH_ArrayObjectReset_C(sys::Ptr32<OBJ>* array, i32 n);
void MTH_ArrayModifierReset_C(sys::Ptr32<MDF>* array, i32 n);
void MTH_ArrayVectorReset_C(MTH_tt_Vector3* array, i32 n);

// ---- Rows of each library (id order).
const SCR_tt_NodeRow* SCR_pst_MathRows(u32* count);
const SCR_tt_NodeRow* SCR_pst_FlagRows(u32* count);

// ---- Vectors, matrices, curves and averages. Record results go through the
// trailing out pointer; the forms with Set in their names change their first
// argument in place.
f32 MTH_VecNorm_C(MTH_tt_Vector3* v);
f32 MTH_VecDistance_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b);
f32 MTH_VecSqrDistance_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b);
void MTH_VecCrossProduct_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* out);
void MTH_VecNormalize_C(MTH_tt_Vector3* v, MTH_tt_Vector3* out);
void MTH_VecSetNormalize_C(MTH_tt_Vector3* v);
void MTH_VecSetHorzNormalize_C(MTH_tt_Vector3* v);
void MTH_VecSetNorm_C(MTH_tt_Vector3* v, f32 length);
void MTH_VecSetNull_C(MTH_tt_Vector3* v);
f32 MTH_VecHorzSet_SqrNormGet_C(MTH_tt_Vector3* v);
void MTH_VecSetRound_C(MTH_tt_Vector3* v, f32 step);
i32 MTH_VecNull_C(MTH_tt_Vector3* v);
i32 MTH_VecNullEpsilon_C(MTH_tt_Vector3* v);
i32 MTH_VecNullToler_C(MTH_tt_Vector3* v, f32 tol);
i32 MTH_VecIsValid_C(MTH_tt_Vector3* v);
void MTH_VecBlend_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, f32 t, MTH_tt_Vector3* out);
void MTH_VecDtBlendSet_C(MTH_tt_Vector3* v, MTH_tt_Vector3* target, f32 speed);
void MTH_VecBlendRotate_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, f32 t, MTH_tt_Vector3* out);
void MTH_VecDtBlendRotateSet_C(MTH_tt_Vector3* v, MTH_tt_Vector3* target, f32 speed);
void MTH_VecRotate_C(MTH_tt_Vector3* v, f32 angle, MTH_tt_Vector3* axis, MTH_tt_Vector3* out);
void MTH_VecInCone_C(MTH_tt_Vector3* v, MTH_tt_Vector3* axis, f32 halfAngle, MTH_tt_Vector3* out);
f32 MTH_VecAngle_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* axis);
f32 MTH_VecAbsAngle_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b);
void MTH_VecProjSegmentOnPlan_C(MTH_tt_Vector3* v, MTH_tt_Vector3* normal, MTH_tt_Vector3* out);
void MTH_VecProjSegmentOnSegment_C(MTH_tt_Vector3* v, MTH_tt_Vector3* direction, MTH_tt_Vector3* out);

void MTH_VecLocalToGlobal_C(OBJ* o, MTH_tt_Vector3* v, MTH_tt_Vector3* out);
void MTH_VecLocalToGlobalNoScale_C(OBJ* o, MTH_tt_Vector3* v, MTH_tt_Vector3* out);
void MTH_VecGlobalToLocal_C(OBJ* o, MTH_tt_Vector3* v, MTH_tt_Vector3* out);
void MTH_VecGlobalToLocalNoScale_C(OBJ* o, MTH_tt_Vector3* v, MTH_tt_Vector3* out);

void MTH_M44Mul_C(MTH_tt_Matrix44* a, MTH_tt_Matrix44* b, MTH_tt_Matrix44* out);
void MTH_M44Invert_C(MTH_tt_Matrix44* m, MTH_tt_Matrix44* out);
void MTH_M44PositionGet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* out);
void MTH_M44PositionSet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v);
void MTH_M44HorizonGet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* out);
void MTH_M44SightGet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* out);
void MTH_M44BankingGet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* out);
void MTH_M44HorizonSet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v);
void MTH_M44SightSet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v);
void MTH_M44BankingSet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v);
void MTH_M44RotationGet_C(MTH_tt_Matrix44* m, MTH_tt_Matrix44* out);
void MTH_M44RotationSet_C(MTH_tt_Matrix44* m, MTH_tt_Matrix44* source);
void MTH_M44FromRotation_C(MTH_tt_Vector3* axis, f32 angle, MTH_tt_Matrix44* out);
void MTH_M44FromEulerAngles_C(MTH_tt_Vector3* angles, MTH_tt_Matrix44* out);
void MTH_M44EulerAnglesGet_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* out);
void MTH_M44TargetGeneral_C(MTH_tt_Vector3* direction, MTH_tt_Vector3* roll, MTH_tt_Matrix44* out);
void MTH_M44Blend_C(MTH_tt_Matrix44* a, MTH_tt_Matrix44* b, f32 t, MTH_tt_Matrix44* out);
void MTH_M44TransformVector_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v, MTH_tt_Vector3* out);
void MTH_M44TransformVertex_C(MTH_tt_Matrix44* m, MTH_tt_Vector3* v, MTH_tt_Vector3* out);

// Average record: {average, previous sample, previous step}.
void MTH_AvgInit_C(MTH_tt_Vector3* record, f32 value);
f32 MTH_AvgUpdate_C(MTH_tt_Vector3* record, f32 step, f32 sample, f32 window);
i32 MTH_INT_TriangleAABBox_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c, MTH_tt_Vector3* min,
                             MTH_tt_Vector3* max);
// MTH_FloatCurve_C and the other curve readers are in math/stored/math_curves.h;
// the marker functions do nothing.
void MTH_FloatCurveMarkerSet_C(MTH_tt_Curve* curve, f32 x);
void MTH_FloatCurveMarkerColorSet_C(MTH_tt_Curve* curve, f32 x, i32 a, i32 b);

const SCR_tt_NodeRow* SCR_pst_VectorRows(u32* count);

// ---- Colours (red in bits 0-7, green 8-15, blue 16-23, alpha 24-31) and the
// pixels of loaded TGA blocks (18 header bytes, then width x height u32
// pixels in the file's byte order). A null image gives 0 or does nothing, and
// so do coordinates outside the image.
u32 COLOR_SetRGBA_C(i32 red, i32 green, i32 blue, i32 alpha);
i32 COLOR_GetRed_C(u32 colour);
i32 COLOR_GetGreen_C(u32 colour);
i32 COLOR_GetBlue_C(u32 colour);
i32 COLOR_GetAlpha_C(u32 colour);
u32 COLOR_Blend_C(u32 a, u32 b, f32 t);
u32 COLOR_White_C();
u32 COLOR_Black_C();
i32 TGA_WidthGet_C(u8* image);
i32 TGA_HeightGet_C(u8* image);
u32 TGA_ColorGet_C(u8* image, i32 x, i32 y);
void TGA_ColorSet_C(u8* image, i32 x, i32 y, u32 colour);

const SCR_tt_NodeRow* SCR_pst_ColourRows(u32* count);
