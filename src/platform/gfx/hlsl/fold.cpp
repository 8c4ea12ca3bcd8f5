/*
 * Evaluates conversions, operators and intrinsics on values known at compile time, one component
 * after another. Bools and ints are held as 32-bit floats like everything else, so the scalar kind
 * decides where results are truncated or reduced to 1 and 0. Matrices lie row after row in the
 * flat component array. The functions that return bool set the result's count before they know
 * whether they can fold, so the output means something only after true.
 */
#include "platform/gfx/hlsl/fold.h"

#include <cmath>

namespace gfx::hlsl {

namespace {

// Brings a float to the form its kind allows: -2.7 becomes -2 as an int and 1 as a bool. A NaN
// becomes 1 as a bool, because it compares unequal to zero.
f32 ToKind(f32 x, ScalarKind k) {
  switch (k) {
    case ScalarKind::Bool: return x != 0.0f ? 1.0f : 0.0f;
    case ScalarKind::Int: return std::trunc(x);
    default: return x;
  }
}

// In Min and Max a comparison with NaN is false and picks b, so Min(NaN, 2) is 2 but Min(2, NaN)
// is NaN. Swapping the operands or using std::min would change that.
f32 Min(f32 a, f32 b) { return a < b ? a : b; }
f32 Max(f32 a, f32 b) { return a >= b ? a : b; }

}  // namespace

// A single component is copied to every component of the target, matrices included. Other sources
// must be at least as large as the target for each result component to come from the source.
ConstValue FoldConvert(const ConstValue& v, const Type& from, const Type& to) {
  ConstValue out;
  const u32 n = to.Components();
  out.count = static_cast<u8>(n);
  if (from.Components() == 1) {
    for (u32 i = 0; i < n; ++i) out.v[i] = ToKind(v.v[0], to.scalar);
  } else if (from.shape == Shape::Matrix && to.shape == Shape::Matrix) {
    // Keeps the upper left part, so source and target need their own row strides: from 4x4 to 3x3,
    // the element at row 1, column 0 moves from v[4] to v[3].
    for (u32 r = 0; r < to.rows; ++r)
      for (u32 c = 0; c < to.cols; ++c) out.v[r * to.cols + c] = ToKind(v.v[r * from.cols + c], to.scalar);
  } else {
    for (u32 i = 0; i < n && i < v.count; ++i) out.v[i] = ToKind(v.v[i], to.scalar);
  }
  return out;
}

bool FoldBinary(BinaryOp op, const Type& t, const ConstValue& a, const ConstValue& b, ConstValue* out) {
  const u32 n = t.Components();
  out->count = static_cast<u8>(n);
  // Bool operands take the integer path too.
  const bool isInt = t.scalar != ScalarKind::Float;
  for (u32 i = 0; i < n; ++i) {
    const f32 x = a.v[i], y = b.v[i];
    f32 r = 0;
    switch (op) {
      case BinaryOp::Add: r = x + y; break;
      case BinaryOp::Sub: r = x - y; break;
      case BinaryOp::Mul: r = x * y; break;
      case BinaryOp::Div:
        if (isInt) {
          if (y == 0.0f) return false;
          // Dividing in double keeps a quotient just below a whole number from rounding up to it
          // first: 33554430 / 31 is about 1082400.97, which single precision would round to
          // 1082401 before the truncation, while this gives 1082400.
          r = static_cast<f32>(std::trunc(static_cast<f64>(x) / static_cast<f64>(y)));
        } else {
          // Two rounded steps can differ from x / y in the last bit, so this must not be
          // simplified to a plain division.
          r = x * (1.0f / y);
        }
        break;
      case BinaryOp::Mod:
        if (!isInt || y == 0.0f) return false;
        // The remainder takes the sign of the dividend: for -7 % 2 the quotient truncates to -3,
        // and -7 - 2 * -3 gives -1.
        r = static_cast<f32>(static_cast<f64>(x) - static_cast<f64>(y) * std::trunc(static_cast<f64>(x) / static_cast<f64>(y)));
        break;
      case BinaryOp::Less: r = x < y; break;
      case BinaryOp::Greater: r = x > y; break;
      case BinaryOp::LessEqual: r = x <= y; break;
      case BinaryOp::GreaterEqual: r = x >= y; break;
      case BinaryOp::Equal: r = x == y; break;
      case BinaryOp::NotEqual: r = x != y; break;
      case BinaryOp::LogicalAnd: r = (x != 0.0f) && (y != 0.0f); break;
      case BinaryOp::LogicalOr: r = (x != 0.0f) || (y != 0.0f); break;
      default: return false;
    }
    // Arithmetic on bools counts as int, so true + true stays 2 instead of collapsing to 1.
    // Comparisons and logic are left out because they already give 1 or 0.
    if (op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul) r = ToKind(r, t.scalar == ScalarKind::Bool ? ScalarKind::Int : t.scalar);
    out->v[i] = r;
  }
  return true;
}

bool FoldUnary(UnaryOp op, const Type& t, const ConstValue& a, ConstValue* out) {
  const u32 n = t.Components();
  out->count = static_cast<u8>(n);
  for (u32 i = 0; i < n; ++i) {
    switch (op) {
      case UnaryOp::Negate: out->v[i] = -a.v[i]; break;
      case UnaryOp::Plus: out->v[i] = a.v[i]; break;
      case UnaryOp::Not: out->v[i] = a.v[i] == 0.0f ? 1.0f : 0.0f; break;
      default: return false;
    }
  }
  return true;
}

// Folds only if every argument is itself folded. Componentwise functions go through the two
// lambdas below; the others index the argument arrays directly, since their result has a different
// shape or mixes components.
bool FoldIntrinsic(Intrinsic id, const std::vector<Expr*>& args, const Type& result, ConstValue* out) {
  for (const Expr* a : args)
    if (!a->folded) return false;
  const u32 n = result.Components();
  out->count = static_cast<u8>(n);
  // Reads component i of argument k, repeating a scalar for every i, so lerp of two vectors can
  // take a single weight.
  auto arg = [&](size_t k, u32 i) { return args[k]->value.v[args[k]->type.Components() == 1 ? 0 : i]; };
  auto each = [&](auto fn) {
    for (u32 i = 0; i < n; ++i) out->v[i] = fn(i);
    return true;
  };
  switch (id) {
    case Intrinsic::Abs: return each([&](u32 i) { return std::fabs(arg(0, i)); });
    case Intrinsic::Ceil: return each([&](u32 i) { return std::ceil(arg(0, i)); });
    case Intrinsic::Floor: return each([&](u32 i) { return std::floor(arg(0, i)); });
    case Intrinsic::Frac: return each([&](u32 i) { return arg(0, i) - std::floor(arg(0, i)); });
    case Intrinsic::Min: return each([&](u32 i) { return Min(arg(0, i), arg(1, i)); });
    case Intrinsic::Max: return each([&](u32 i) { return Max(arg(0, i), arg(1, i)); });
    // The upper bound is applied last and wins when the bounds are crossed: clamp(5, 3, 1) gives
    // 1.
    case Intrinsic::Clamp: return each([&](u32 i) { return Min(Max(arg(0, i), arg(1, i)), arg(2, i)); });
    case Intrinsic::Saturate: return each([&](u32 i) { return Min(Max(arg(0, i), 0.0f), 1.0f); });
    case Intrinsic::Sign:
      return each([&](u32 i) { return static_cast<f32>((arg(0, i) > 0.0f) - (arg(0, i) < 0.0f)); });
    case Intrinsic::Step: return each([&](u32 i) { return arg(1, i) >= arg(0, i) ? 1.0f : 0.0f; });
    case Intrinsic::Lerp: return each([&](u32 i) { return arg(0, i) + arg(2, i) * (arg(1, i) - arg(0, i)); });
    // As the code computes it: the reciprocal of the reciprocal square root.
    case Intrinsic::Sqrt: return each([&](u32 i) { return 1.0f / (1.0f / std::sqrt(std::fabs(arg(0, i)))); });
    case Intrinsic::Rsqrt: return each([&](u32 i) { return 1.0f / std::sqrt(std::fabs(arg(0, i))); });
    case Intrinsic::Radians: return each([&](u32 i) { return arg(0, i) * 0.0174532925199432957692f; });
    case Intrinsic::Degrees: return each([&](u32 i) { return arg(0, i) * 57.295779513082320876798f; });
    case Intrinsic::All:
    case Intrinsic::Any: {
      // The loop must run over the argument's components; n counts those of the result.
      const u32 m = args[0]->type.Components();
      bool all = true, any = false;
      for (u32 i = 0; i < m; ++i) {
        all = all && args[0]->value.v[i] != 0.0f;
        any = any || args[0]->value.v[i] != 0.0f;
      }
      out->v[0] = (id == Intrinsic::All ? all : any) ? 1.0f : 0.0f;
      return true;
    }
    case Intrinsic::Dot: {
      const u32 m = args[0]->type.Components();
      // Starting with the first product instead of 0 keeps a negative zero, and adding from left
      // to right matters because float sums depend on their order.
      f32 sum = args[0]->value.v[0] * args[1]->value.v[0];
      for (u32 i = 1; i < m; ++i) sum = sum + args[0]->value.v[i] * args[1]->value.v[i];
      out->v[0] = sum;
      return true;
    }
    case Intrinsic::Cross: {
      const f32* a = args[0]->value.v;
      const f32* b = args[1]->value.v;
      out->v[0] = a[1] * b[2] - a[2] * b[1];
      out->v[1] = a[2] * b[0] - a[0] * b[2];
      out->v[2] = a[0] * b[1] - a[1] * b[0];
      return true;
    }
    case Intrinsic::Transpose: {
      const Type& m = args[0]->type;
      // The result has m.rows columns, hence that stride: in a 2x3 matrix, row 0, column 2 moves
      // from v[2] to v[4].
      for (u32 r = 0; r < m.rows; ++r)
        for (u32 c = 0; c < m.cols; ++c) out->v[c * m.rows + r] = args[0]->value.v[r * m.cols + c];
      return true;
    }
    case Intrinsic::Mul: {
      const Type& a = args[0]->type;
      const Type& b = args[1]->type;
      if (a.Components() == 1 || b.Components() == 1) {
        return each([&](u32 i) { return arg(0, i) * arg(1, i); });
      }
      // As matrices: a vector on the left is a row, on the right a column.
      const u32 ar = a.shape == Shape::Matrix ? a.rows : 1, ac = a.shape == Shape::Matrix ? a.cols : a.cols;
      // A vector on the right has one column, so the index j * bc + c below simply walks its
      // components.
      const u32 bc = b.shape == Shape::Matrix ? b.cols : 1;
      const u32 k = ac;
      u32 o = 0;
      // Each result component is a row of a times a column of b, so b must have ac rows. A
      // 3-vector times a 3x4 matrix gives ar = 1, ac = 3 and bc = 4: four sums of three products,
      // written in row order through o.
      for (u32 r = 0; r < ar; ++r) {
        for (u32 c = 0; c < bc; ++c) {
          f32 sum = args[0]->value.v[r * ac] * args[1]->value.v[c];
          for (u32 j = 1; j < k; ++j) sum = sum + args[0]->value.v[r * ac + j] * args[1]->value.v[j * bc + c];
          out->v[o++] = sum;
        }
      }
      return true;
    }
    default:
      // Whatever has no case above, such as round, fmod or length, is left unfolded even when its
      // arguments are known.
      return false;
  }
}

}  // namespace gfx::hlsl
