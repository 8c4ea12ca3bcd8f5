// Constant folding. Folded results are those the shader's own arithmetic
// gives at run time (IEEE single precision, every operation rounded, no
// contraction), so that folding never changes a result:
//   a / b          float: a * (1 / b) (the rcp and mul the code would run);
//                  int: the quotient truncated toward zero (not folded for b = 0)
//   a % b          int: a - b * trunc(a / b) (not folded for b = 0); float: not folded
//   min(a, b)      a < b ? a : b;   max(a, b): a >= b ? a : b
//   clamp(x, a, b) min(max(x, a), b);  saturate(x): clamp(x, 0, 1)
//   frac(x)        x - floor(x);  sign(x): (x > 0) - (x < 0);  step(a, x): x >= a ? 1 : 0
//   lerp(a, b, t)  a + t * (b - a);  rsqrt(x): 1 / sqrt(|x|);  sqrt(x): 1 / rsqrt(x)
//   dot, mul       products summed from the first component on
//   radians(x)     x * (pi / 180) as a float constant; degrees likewise
//   conversion     to int truncates toward zero, to bool gives x != 0
// Transcendental functions (exp, log, pow, sin, ...) are never folded.
#pragma once

#include <vector>

#include "platform/gfx/hlsl/ast.h"
#include "platform/gfx/hlsl/intrinsics.h"

namespace gfx::hlsl {

ConstValue FoldConvert(const ConstValue& v, const Type& from, const Type& to);
// Operands already converted to `operandType`; comparisons and logic give 1 or 0.
bool FoldBinary(BinaryOp op, const Type& operandType, const ConstValue& a, const ConstValue& b, ConstValue* out);
bool FoldUnary(UnaryOp op, const Type& type, const ConstValue& a, ConstValue* out);
// Arguments already converted to the intrinsic's parameter types.
bool FoldIntrinsic(Intrinsic id, const std::vector<Expr*>& args, const Type& result, ConstValue* out);

}  // namespace gfx::hlsl
