// The shader's own transcendental functions: range-reduced polynomials in
// double precision, rounded once to single precision. They never call libm
// and give the same bits on every machine of the project kind, so that
// interpreted shaders and their C++ references agree exactly.
#pragma once

#include "platform/sys/types.h"

namespace gfx::shader {

f32 f32_Exp2(f32 x);        // 2^x
f32 f32_Log2Abs(f32 x);     // log2(|x|); -inf for 0
f32 f32_Pow(f32 x, f32 y);  // exp2(y * log2(|x|)) (the product in double)
f32 f32_Sin(f32 x);
f32 f32_Cos(f32 x);
// Exact IEEE operations the instructions are defined with.
// The one-line ones are inline: the sampler and the pixel pipeline call
// them per pixel.
inline f32 f32_Rcp(f32 x) { return 1.0f / x; }
f32 f32_Rsq(f32 x);  // 1 / sqrt(|x|)
f32 f32_Frc(f32 x);  // x - floor(x)
inline f32 f32_Min(f32 a, f32 b) { return a < b ? a : b; }
inline f32 f32_Max(f32 a, f32 b) { return a >= b ? a : b; }
inline f32 f32_Saturate(f32 x) { return f32_Min(f32_Max(x, 0.0f), 1.0f); }

// Sets the floating-point control of the calling thread to round to nearest
// with flush-to-zero and denormals-are-zero for its lifetime, then restores it.
class ShaderFloatMode {
 public:
  ShaderFloatMode();
  ~ShaderFloatMode();
  ShaderFloatMode(const ShaderFloatMode&) = delete;
  ShaderFloatMode& operator=(const ShaderFloatMode&) = delete;

 private:
  u32 mu32_Saved;
};

}  // namespace gfx::shader
