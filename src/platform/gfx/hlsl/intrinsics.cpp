/*
 * Holds the fixed table of built-in functions and the two ways to look into it: by the name
 * written in the source and by the id. A name lookup can fail, which is how a caller tells a
 * built-in from another identifier, while an id lookup always yields a row. Both scan the table
 * from the front and hand out references into constant data, so the results stay valid for the
 * whole run and nothing needs to be set up first.
 */
#include "platform/gfx/hlsl/intrinsics.h"

namespace gfx::hlsl {

namespace {

using F = IntrinsicForm;
// Fills the sampler column of rows that do not read a texture; their last column is 0.
constexpr SamplerDim kNo = SamplerDim::Any;

// After name, id and form comes the number of arguments, which for texture reads includes the
// sampler: tex2D has 2, and tex2Dgrad has 4 with its two gradients. The first flag marks clip, the
// derivatives and the texture reads without an explicit level, which shader model 3 offers to
// pixel shaders only. The second marks abs, clamp, max, min and sign, componentwise functions that
// HLSL also defines on integers. The last number is the width of the texture coordinate: 2 for
// tex2D, but 4 for the bias, proj and lod forms, which carry an extra value in w.
const IntrinsicInfo kIntrinsics[] = {
    {"", Intrinsic::None, F::Componentwise, 0, false, false, kNo, 0},
    {"abs", Intrinsic::Abs, F::Componentwise, 1, false, true, kNo, 0},
    {"ceil", Intrinsic::Ceil, F::Componentwise, 1, false, false, kNo, 0},
    {"clamp", Intrinsic::Clamp, F::Componentwise, 3, false, true, kNo, 0},
    {"exp", Intrinsic::Exp, F::Componentwise, 1, false, false, kNo, 0},
    {"exp2", Intrinsic::Exp2, F::Componentwise, 1, false, false, kNo, 0},
    {"floor", Intrinsic::Floor, F::Componentwise, 1, false, false, kNo, 0},
    {"fmod", Intrinsic::Fmod, F::Componentwise, 2, false, false, kNo, 0},
    {"frac", Intrinsic::Frac, F::Componentwise, 1, false, false, kNo, 0},
    {"lerp", Intrinsic::Lerp, F::Componentwise, 3, false, false, kNo, 0},
    {"log", Intrinsic::Log, F::Componentwise, 1, false, false, kNo, 0},
    {"log2", Intrinsic::Log2, F::Componentwise, 1, false, false, kNo, 0},
    {"log10", Intrinsic::Log10, F::Componentwise, 1, false, false, kNo, 0},
    {"max", Intrinsic::Max, F::Componentwise, 2, false, true, kNo, 0},
    {"min", Intrinsic::Min, F::Componentwise, 2, false, true, kNo, 0},
    {"pow", Intrinsic::Pow, F::Componentwise, 2, false, false, kNo, 0},
    {"round", Intrinsic::Round, F::Componentwise, 1, false, false, kNo, 0},
    {"rsqrt", Intrinsic::Rsqrt, F::Componentwise, 1, false, false, kNo, 0},
    {"saturate", Intrinsic::Saturate, F::Componentwise, 1, false, false, kNo, 0},
    {"sign", Intrinsic::Sign, F::Componentwise, 1, false, true, kNo, 0},
    {"smoothstep", Intrinsic::Smoothstep, F::Componentwise, 3, false, false, kNo, 0},
    {"sqrt", Intrinsic::Sqrt, F::Componentwise, 1, false, false, kNo, 0},
    {"step", Intrinsic::Step, F::Componentwise, 2, false, false, kNo, 0},
    {"sin", Intrinsic::Sin, F::Componentwise, 1, false, false, kNo, 0},
    {"cos", Intrinsic::Cos, F::Componentwise, 1, false, false, kNo, 0},
    {"sincos", Intrinsic::Sincos, F::Sincos, 3, false, false, kNo, 0},
    {"tan", Intrinsic::Tan, F::Componentwise, 1, false, false, kNo, 0},
    {"degrees", Intrinsic::Degrees, F::Componentwise, 1, false, false, kNo, 0},
    {"radians", Intrinsic::Radians, F::Componentwise, 1, false, false, kNo, 0},
    {"all", Intrinsic::All, F::Reduce, 1, false, false, kNo, 0},
    {"any", Intrinsic::Any, F::Reduce, 1, false, false, kNo, 0},
    {"cross", Intrinsic::Cross, F::Cross, 2, false, false, kNo, 0},
    {"distance", Intrinsic::Distance, F::VectorToScalar, 2, false, false, kNo, 0},
    {"dot", Intrinsic::Dot, F::VectorToScalar, 2, false, false, kNo, 0},
    {"faceforward", Intrinsic::Faceforward, F::VectorToVector, 3, false, false, kNo, 0},
    {"length", Intrinsic::Length, F::VectorToScalar, 1, false, false, kNo, 0},
    {"mul", Intrinsic::Mul, F::Mul, 2, false, false, kNo, 0},
    {"normalize", Intrinsic::Normalize, F::VectorToVector, 1, false, false, kNo, 0},
    {"reflect", Intrinsic::Reflect, F::VectorToVector, 2, false, false, kNo, 0},
    {"refract", Intrinsic::Refract, F::VectorToVector, 3, false, false, kNo, 0},
    {"transpose", Intrinsic::Transpose, F::Transpose, 1, false, false, kNo, 0},
    {"D3DCOLORtoUBYTE4", Intrinsic::ColorToUbyte4, F::ColorToUbyte4, 1, false, false, kNo, 0},
    {"clip", Intrinsic::Clip, F::Clip, 1, true, false, kNo, 0},
    {"ddx", Intrinsic::Ddx, F::Componentwise, 1, true, false, kNo, 0},
    {"ddy", Intrinsic::Ddy, F::Componentwise, 1, true, false, kNo, 0},
    {"fwidth", Intrinsic::Fwidth, F::Componentwise, 1, true, false, kNo, 0},
    {"tex2D", Intrinsic::Tex2D, F::Texture, 2, true, false, SamplerDim::Tex2D, 2},
    {"tex2Dbias", Intrinsic::Tex2Dbias, F::Texture, 2, true, false, SamplerDim::Tex2D, 4},
    {"tex2Dgrad", Intrinsic::Tex2Dgrad, F::Texture, 4, true, false, SamplerDim::Tex2D, 2},
    {"tex2Dproj", Intrinsic::Tex2Dproj, F::Texture, 2, true, false, SamplerDim::Tex2D, 4},
    {"tex3D", Intrinsic::Tex3D, F::Texture, 2, true, false, SamplerDim::Tex3D, 3},
    {"texCUBE", Intrinsic::TexCube, F::Texture, 2, true, false, SamplerDim::Cube, 3},
    {"texCUBEbias", Intrinsic::TexCubeBias, F::Texture, 2, true, false, SamplerDim::Cube, 4},
    {"tex2Dlod", Intrinsic::Tex2Dlod, F::Texture, 2, false, false, SamplerDim::Tex2D, 4},
    {"tex3Dlod", Intrinsic::Tex3Dlod, F::Texture, 2, false, false, SamplerDim::Tex3D, 4},
    {"texCUBElod", Intrinsic::TexCubeLod, F::Texture, 2, false, false, SamplerDim::Cube, 4},
};

}  // namespace

// Matches the whole name and its case, so tex2d does not find tex2D. The None row is skipped, so a
// hit always carries a real id. The rows need no sorting, but a name must occur only once, because
// the first match wins.
const IntrinsicInfo* FindIntrinsic(std::string_view name) {
  for (const IntrinsicInfo& i : kIntrinsics)
    if (i.id != Intrinsic::None && name == i.name) return &i;
  return nullptr;
}

// Does not fail: an id without a row gets the None row. That row must therefore stay first in the
// table, since the fallback takes it by position and not by id.
const IntrinsicInfo& InfoOf(Intrinsic id) {
  for (const IntrinsicInfo& i : kIntrinsics)
    if (i.id == id) return i;
  return kIntrinsics[0];
}

}  // namespace gfx::hlsl
