// The intrinsic functions of the shader language and how their calls are
// typed.
#pragma once

#include <string_view>

#include "platform/gfx/hlsl/types.h"

namespace gfx::hlsl {

enum class Intrinsic : u8 {
  None,
  // arithmetic
  Abs, Ceil, Clamp, Exp, Exp2, Floor, Fmod, Frac, Lerp, Log, Log2, Log10, Max, Min, Pow, Round, Rsqrt, Saturate,
  Sign, Smoothstep, Sqrt, Step,
  // trigonometric
  Sin, Cos, Sincos, Tan, Degrees, Radians,
  // vector and matrix
  All, Any, Cross, Distance, Dot, Faceforward, Length, Mul, Normalize, Reflect, Refract, Transpose, ColorToUbyte4,
  // pixel shaders only
  Clip, Ddx, Ddy, Fwidth, Tex2D, Tex2Dbias, Tex2Dgrad, Tex2Dproj, Tex3D, TexCube, TexCubeBias,
  // both stages
  Tex2Dlod, Tex3Dlod, TexCubeLod,
};

// How the arguments and the result of an intrinsic are typed.
enum class IntrinsicForm : u8 {
  Componentwise,  // `arity` arguments merged to one shape; result of that shape
  Sincos,         // (x, out s, out c)
  Reduce,         // all, any: one argument, bool result
  Cross,          // (float3, float3) -> float3
  VectorToScalar, // dot, distance (2 args), length (1 arg): float result
  VectorToVector, // normalize (1), reflect (2), faceforward (3), refract (2 vectors + scalar)
  Mul,
  Transpose,
  ColorToUbyte4,  // float4 -> int4
  Clip,           // one argument, no result
  Texture,        // (sampler of `dim`, float coordinates of `coords` components[, extra float coordinates])
};

struct IntrinsicInfo {
  const char* name;
  Intrinsic id;
  IntrinsicForm form;
  u8 arity;            // number of arguments
  bool pixelOnly;      // not available in vertex shaders
  bool keepsInt;       // Componentwise: ints stay ints (abs, min, max, clamp, sign give int for int arguments)
  SamplerDim dim;      // Texture
  u8 coords;           // Texture: components of the coordinate arguments
};

// The intrinsic named `name`, or null.
const IntrinsicInfo* FindIntrinsic(std::string_view name);
const IntrinsicInfo& InfoOf(Intrinsic id);

}  // namespace gfx::hlsl
