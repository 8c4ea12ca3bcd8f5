// Keywords that compute and store values: conversions and constructors,
// operators on integers, floats and vectors, comparisons, operators with an
// inline constant, assignments, compound assignments and increments.
//
// Integer arithmetic wraps modulo 2^32. A division or remainder by zero gives
// 0, and the most negative integer divided by -1 gives itself (remainder 0):
// neither traps. A float outside the integer range (or NaN) converts to the
// most negative integer.

#include <climits>
#include <cmath>
#include <cstring>

#include "script/scr_kw.h"

using namespace scrkw;

namespace {

// ---- Integer operations.
i32 Add(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) + static_cast<u32>(b)); }
// Works in u32, where overflow wraps by definition, while signed overflow is undefined in C++:
// -2147483648 - 1 gives 2147483647.
i32 Sub(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) - static_cast<u32>(b)); }
i32 Mul(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) * static_cast<u32>(b)); }
i32 Div(i32 a, i32 b) {
  // Both special cases must be tested before the division, because C++ leaves x / 0 and INT_MIN /
  // -1 undefined. Other quotients truncate toward zero: -7 / 2 gives -3.
  if (b == 0) return 0;
  if (a == INT_MIN && b == -1) return INT_MIN;
  return a / b;
}
i32 Rem(i32 a, i32 b) {
  // A remainder by -1 is 0 for any dividend, so this early return also keeps INT_MIN % -1 from
  // being evaluated. Otherwise the sign follows the dividend: -7 % 3 gives -1.
  if (b == 0 || b == -1) return 0;
  return a % b;
}
// The count is taken modulo 32, since C++ leaves shifts by 32 or more undefined: a count of 33
// shifts by 1 and -1 shifts by 31.
i32 Shl(i32 a, i32 b) { return static_cast<i32>(static_cast<u32>(a) << (b & 31)); }
// The shift is on a signed value and keeps the sign, rounding toward negative infinity: Shr(-7, 1)
// gives -4 where Div(-7, 2) gives -3.
i32 Shr(i32 a, i32 b) { return a >> (b & 31); }
i32 Or(i32 a, i32 b) { return a | b; }
i32 And(i32 a, i32 b) { return a & b; }
i32 Xor(i32 a, i32 b) { return a ^ b; }
// Flips bits, so Not(1) is -2, which is still nonzero; LogicalNot below gives the truth value
// instead.
i32 Not(i32 a) { return ~a; }
i32 LogicalNot(i32 a) { return a == 0 ? 1 : 0; }
i32 Negate(i32 a) { return Sub(0, a); }
i32 Bool(i32 a) { return a != 0 ? 1 : 0; }
i32 Eq(i32 a, i32 b) { return a == b; }
i32 Ne(i32 a, i32 b) { return a != b; }
i32 Ge(i32 a, i32 b) { return a >= b; }
i32 Gt(i32 a, i32 b) { return a > b; }
i32 Le(i32 a, i32 b) { return a <= b; }
i32 Lt(i32 a, i32 b) { return a < b; }

// ---- Float operations.
f32 FAdd(f32 a, f32 b) { return a + b; }
f32 FSub(f32 a, f32 b) { return a - b; }
f32 FMul(f32 a, f32 b) { return a * b; }
// Has no zero test, unlike Div: with IEEE floats 1 / 0 gives infinity and 0 / 0 gives NaN.
f32 FDiv(f32 a, f32 b) { return a / b; }
f32 FNot(f32 a) { return a == 0.0f ? 1.0f : 0.0f; }
f32 FNeg(f32 a) { return -a; }
// Float comparisons answer with 1.0 or 0.0 as f32, so they fit the same f32 template as the
// arithmetic. If either side is NaN, only FNe gives 1.0.
f32 FBool(bool b) { return b ? 1.0f : 0.0f; }
f32 FEq(f32 a, f32 b) { return FBool(a == b); }
f32 FNe(f32 a, f32 b) { return FBool(a != b); }
f32 FGe(f32 a, f32 b) { return FBool(a >= b); }
f32 FGt(f32 a, f32 b) { return FBool(a > b); }
f32 FLe(f32 a, f32 b) { return FBool(a <= b); }
f32 FLt(f32 a, f32 b) { return FBool(a < b); }
// An f32 holds 24 significant bits, so larger integers may be rounded: 16777217 becomes 16777216.
f32 IntToFloat(i32 a) { return static_cast<f32>(a); }
i32 FloatToInt(f32 a) {
  // The test is a negated range so that NaN, which fails every ordered comparison, also lands on
  // INT_MIN. The lower bound is the next f32 below -2147483648, which lets that exact value
  // through; the upper bound is 2^31 itself and is excluded. Without the test the cast would be
  // undefined for values out of range.
  if (!(a > -2147483904.0f && a < 2147483648.0f)) return INT_MIN;
  return static_cast<i32>(a);
}

// ---- Vector operations.
Vec3 VAdd(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 VSub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 VMul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vec3 VScale(Vec3 a, f32 f) { return {a.x * f, a.y * f, a.z * f}; }
// The template takes the left operand's type first, so a float on the left needs this form with
// the parameters swapped.
Vec3 VScaleLeft(f32 f, Vec3 a) { return VScale(a, f); }
Vec3 VDivide(Vec3 a, f32 f) {
  // One division and three multiplications; the result can differ in the last bit from dividing
  // each component. With f = 0, (0, 2, 0) becomes (NaN, infinity, NaN).
  const f32 inverse = 1.0f / f;
  return VScale(a, inverse);
}
Vec3 VNeg(Vec3 a) { return {-a.x, -a.y, -a.z}; }
// Exact comparison with an integer result, unlike the float comparisons. A vector with a NaN
// component is not equal even to itself, and VNe then gives 1.
i32 VEq(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
i32 VNe(Vec3 a, Vec3 b) { return !VEq(a, b); }

// ---- Constructors.
u32* MakeVector(u32* node) {
  // The script pushes x first, so z is on top. The row's effect pops 12 bytes in 3 entries, the
  // numbers given to Replace below.
  const u8* z = Entry(0);
  const u8* y = Entry(1);
  const u8* x = Entry(2);
  if (x == nullptr || y == nullptr || z == nullptr) return Underflow();
  // Copied out before Replace, because the result may take the place of the operands it is built
  // from.
  const Vec3 v{Get<f32>(x), Get<f32>(y), Get<f32>(z)};
  u8* out = Replace<Vec3>(12, 3);
  if (out == nullptr) return Underflow();
  Put(out, v);
  return node + 1;
}

u32* MakeQuad(u32* node) {
  Quad q;
  for (u32 i = 0; i < 4; ++i) {
    // Entry counts from the top, so i = 0 reads entry 3, the deepest, and a[0] gets the value
    // pushed first.
    const u8* p = Entry(3 - i);
    if (p == nullptr) return Underflow();
    q.a[i] = Get<f32>(p);
  }
  u8* out = Replace<Quad>(16, 4);
  if (out == nullptr) return Underflow();
  Put(out, q);
  return node + 1;
}

u32* VectorZero(u32* node) { return Push(Vec3{0.0f, 0.0f, 0.0f}) ? node + 1 : End(); }
u32* VectorUp(u32* node) { return Push(Vec3{0.0f, 0.0f, 1.0f}) ? node + 1 : End(); }

u32* AddressOf(u32* node) {
  const u8* p = Entry(0);
  if (p == nullptr) return Underflow();
  const u32 address = sys::ToU32(p);
  u8* out = Replace<u32>(4, 1);
  if (out == nullptr) return Underflow();
  Put(out, address);
  return node + 1;
}

// ---- Assignments.

// Copies the top value (size bytes) to the entry below it, then drop to base.
template <u32 kSize>
u32* Assign(u32* node) {
  const u8* from = Entry(0);
  u8* to = Entry(1);
  if (from == nullptr || to == nullptr || SCR_gu32_NumGlobalStack_Val < kSize) return Underflow();
  // memcpy must not be given overlapping ranges, so the bytes go through a temporary in case both
  // entries share storage.
  u8 temporary[kSize];
  std::memcpy(temporary, from, kSize);
  std::memcpy(to, temporary, kSize);
  DropToBase();
  return node + 1;
}

u32* AssignSized(u32* node) {
  const u32 size = node[1];
  const u8* from = Entry(0);
  u8* to = Entry(1);
  if (from == nullptr || to == nullptr || SCR_gu32_NumGlobalStack_Val < size) return Underflow();
  // The size is known only at run time, so memmove deals with a possible overlap instead of a
  // fixed temporary.
  std::memmove(to, from, size);
  DropToBase();
  return node + 2;
}

u32* AssignConstant(u32* node) {
  u8* to = Entry(0);
  if (to == nullptr) return Underflow();
  // Copies the 32 bits of the inline word as they are, so the same node stores an integer or a
  // float constant.
  Put(to, node[1]);
  DropToBase();
  return node + 2;
}

// Vector *= float and /= float: pop the float and the vector entry, no drop.
template <Vec3 (*Op)(Vec3, f32)>
u32* ScaleAssign(u32* node) {
  const u8* fp = Entry(0);
  u8* vp = Entry(1);
  // 16 is the 12-byte vector plus the 4-byte float, the same amount popped below. Entries deeper
  // in the stack stay, whereas Assign drops to the base.
  if (fp == nullptr || vp == nullptr || SCR_gu32_NumGlobalStack_Val < 16) return Underflow();
  Put(vp, Op(Get<Vec3>(vp), Get<f32>(fp)));
  SCR_gu32_NumGlobalStack_Addr -= 2;
  SCR_gu32_NumGlobalStack_Val -= 16;
  return node + 1;
}

template <class T, T (*Op)(T, T), u32 kStep>
u32* Increment(u32* node) {
  u8* to = Entry(0);
  if (to == nullptr) return Underflow();
  // The cast turns step 1 into 1.0 for f32. At 16777216.0 adding 1.0 rounds back to the same
  // value, so the increment has no effect there.
  Put(to, Op(Get<T>(to), static_cast<T>(kStep)));
  DropToBase();
  return node + 1;
}

template <i32 kDelta>
u32* IncrementLocal(u32* node) {
  // The variable comes from the inline word, so the stack is neither read nor dropped, which the
  // empty effect in its row reflects.
  u8* p = SCR_pu8_LocalValue(node[1]);
  if (p == nullptr) return SCR_pu32_RunFault("no such local variable");
  Put(p, Add(Get<i32>(p), kDelta));
  return node + 2;
}

// ---- Rows.

template <class L, class R2, class Res>
constexpr SCR_tt_Effect BinaryEffect() {
  // Entry counts are fixed and bytes follow the types: vscale pops 12 + 4 = 16 bytes and pushes
  // 12, veq pops 24 and pushes 4.
  return {sizeof(L) + sizeof(R2), 2, sizeof(Res), 1};
}
// Fits any operator on two 4-byte values with a 4-byte result, so the float rows use it as well.
constexpr SCR_tt_NodeRow IntOp(u32 id, const char* name, SCR_tdpfn_Handler h) {
  return Row(id, name, h, SCR_Fixed(0), {8, 2, 4, 1});
}
constexpr SCR_tt_NodeRow IntUnary(u32 id, const char* name, SCR_tdpfn_Handler h) {
  return Row(id, name, h, SCR_Fixed(0), {4, 1, 4, 1});
}
// One entry is popped because the second operand is inline. For integers the role still names word
// 1, but its kind None asks for no resolving.
constexpr SCR_tt_NodeRow WithK(u32 id, const char* name, SCR_tdpfn_Handler h, bool isFloat = false) {
  return Row(id, name, h, SCR_Fixed(1), {4, 1, 4, 1}, {1, isFloat ? R::Float : R::None, 0});
}
// `bytes` covers both entries, so vector rows pass 24 for 12 + 12. Nothing is pushed, since the
// result goes to the destination.
constexpr SCR_tt_NodeRow CompoundRow(u32 id, const char* name, SCR_tdpfn_Handler h, u16 bytes = 8) {
  return Row(id, name, h, SCR_Fixed(0), {bytes, 2, 0, 0});
}
constexpr SCR_tt_NodeRow CompoundK(u32 id, const char* name, SCR_tdpfn_Handler h, bool isFloat = false) {
  return Row(id, name, h, SCR_Fixed(1), {4, 1, 0, 0}, {1, isFloat ? R::Float : R::None, 0});
}

template <i32 (*Op)(i32, i32)>
u32* IB(u32* n) {
  // These wrappers fix the operand types so that the table names just the operation: IB<Sub>
  // becomes Binary<i32, i32, i32, Sub>.
  return Binary<i32, i32, i32, Op>(n);
}
template <f32 (*Op)(f32, f32)>
u32* FB(u32* n) {
  return Binary<f32, f32, f32, Op>(n);
}
template <i32 (*Op)(i32, i32)>
u32* IC(u32* n) {
  return Compound<i32, i32, Op>(n);
}
template <f32 (*Op)(f32, f32)>
u32* FC(u32* n) {
  return Compound<f32, f32, Op>(n);
}
template <i32 (*Op)(i32, i32)>
u32* IK(u32* n) {
  return WithConstant<i32, Op>(n);
}
template <f32 (*Op)(f32, f32)>
u32* FK(u32* n) {
  return WithConstant<f32, Op>(n);
}
template <i32 (*Op)(i32, i32)>
u32* ICK(u32* n) {
  return CompoundConstant<i32, Op>(n);
}
template <f32 (*Op)(f32, f32)>
u32* FCK(u32* n) {
  return CompoundConstant<f32, Op>(n);
}

// clang-format off
const SCR_tt_NodeRow kRows[] = {
    // Conversions and constructors.
    Row(0x81D, "itof", Unary<i32, f32, IntToFloat>, SCR_Fixed(0), {4, 1, 4, 1}),
    Row(0x81E, "ftoi", Unary<f32, i32, FloatToInt>, SCR_Fixed(0), {4, 1, 4, 1}),
    Row(0xC5D, "bool", Unary<i32, i32, Bool>, SCR_Fixed(0), {4, 1, 4, 1}),
    Row(0x820, "mkvec", MakeVector, SCR_Fixed(0), {12, 3, 12, 1}),
    Row(0x833, "mkquad", MakeQuad, SCR_Fixed(0), {16, 4, 16, 1}),
    Row(0xC31, "vec.zero", VectorZero, SCR_Fixed(0), {0, 0, 12, 1}),
    Row(0xC32, "vec.up", VectorUp, SCR_Fixed(0), {0, 0, 12, 1}),
    Row(0xCB1, "addr", AddressOf, SCR_Fixed(0), {4, 1, 4, 1}),
    // Unary operators.
    IntUnary(0x9D4, "not.i", Unary<i32, i32, Not>),
    IntUnary(0xA2C, "lnot.i", Unary<i32, i32, LogicalNot>),
    IntUnary(0xA2D, "neg.i", Unary<i32, i32, Negate>),
    IntUnary(0xA90, "lnot.f", Unary<f32, f32, FNot>),
    IntUnary(0xA91, "neg.f", Unary<f32, f32, FNeg>),
    Row(0xAF7, "vneg", Unary<Vec3, Vec3, VNeg>, SCR_Fixed(0), {12, 1, 12, 1}),
    // Integer operators.
    IntOp(0xA29, "add.i", IB<Add>), IntOp(0xA28, "sub.i", IB<Sub>), IntOp(0xA2A, "mul.i", IB<Mul>),
    IntOp(0xA2B, "div.i", IB<Div>), IntOp(0x9D2, "rem.i", IB<Rem>), IntOp(0x9CE, "shl.i", IB<Shl>),
    IntOp(0x9CF, "shr.i", IB<Shr>), IntOp(0x9D0, "or.i", IB<Or>), IntOp(0x9D1, "and.i", IB<And>),
    IntOp(0x9D3, "xor.i", IB<Xor>),
    // Float operators.
    IntOp(0xA8D, "add.f", FB<FAdd>), IntOp(0xA8C, "sub.f", FB<FSub>), IntOp(0xA8E, "mul.f", FB<FMul>),
    IntOp(0xA8F, "div.f", FB<FDiv>),
    // Vector operators.
    Row(0xAF3, "vadd", Binary<Vec3, Vec3, Vec3, VAdd>, SCR_Fixed(0), BinaryEffect<Vec3, Vec3, Vec3>()),
    Row(0xAF2, "vsub", Binary<Vec3, Vec3, Vec3, VSub>, SCR_Fixed(0), BinaryEffect<Vec3, Vec3, Vec3>()),
    Row(0xAFE, "vmul", Binary<Vec3, Vec3, Vec3, VMul>, SCR_Fixed(0), BinaryEffect<Vec3, Vec3, Vec3>()),
    Row(0xAF4, "vscale", Binary<Vec3, f32, Vec3, VScale>, SCR_Fixed(0), BinaryEffect<Vec3, f32, Vec3>()),
    Row(0xAF5, "fscale", Binary<f32, Vec3, Vec3, VScaleLeft>, SCR_Fixed(0), BinaryEffect<f32, Vec3, Vec3>()),
    Row(0xAF6, "vdiv", Binary<Vec3, f32, Vec3, VDivide>, SCR_Fixed(0), BinaryEffect<Vec3, f32, Vec3>()),
    // Comparisons.
    IntOp(0xA46, "eq.i", IB<Eq>), IntOp(0xA47, "ne.i", IB<Ne>), IntOp(0xA48, "ge.i", IB<Ge>),
    IntOp(0xA49, "gt.i", IB<Gt>), IntOp(0xA4A, "le.i", IB<Le>), IntOp(0xA4B, "lt.i", IB<Lt>),
    IntOp(0xAAA, "eq.f", FB<FEq>), IntOp(0xAAB, "ne.f", FB<FNe>), IntOp(0xAAC, "ge.f", FB<FGe>),
    IntOp(0xAAD, "gt.f", FB<FGt>), IntOp(0xAAE, "le.f", FB<FLe>), IntOp(0xAAF, "lt.f", FB<FLt>),
    Row(0xAF0, "veq", Binary<Vec3, Vec3, i32, VEq>, SCR_Fixed(0), BinaryEffect<Vec3, Vec3, i32>()),
    Row(0xAF1, "vne", Binary<Vec3, Vec3, i32, VNe>, SCR_Fixed(0), BinaryEffect<Vec3, Vec3, i32>()),
    // Operators with an inline constant.
    WithK(0xC35, "add.ik", IK<Add>), WithK(0xC34, "sub.ik", IK<Sub>), WithK(0xC36, "mul.ik", IK<Mul>),
    WithK(0xC3B, "rem.ik", IK<Rem>), WithK(0xC37, "shl.ik", IK<Shl>), WithK(0xC38, "shr.ik", IK<Shr>),
    WithK(0xC39, "or.ik", IK<Or>), WithK(0xC3A, "and.ik", IK<And>), WithK(0xC3C, "xor.ik", IK<Xor>),
    WithK(0xC3E, "add.fk", FK<FAdd>, true), WithK(0xC3D, "sub.fk", FK<FSub>, true),
    WithK(0xC3F, "mul.fk", FK<FMul>, true),
    // Assignments.
    Row(0xC65, "set", Assign<4>, SCR_Fixed(0), {8, 2, 0, 0}),
    Row(0x9F6, "set.4", Assign<4>, SCR_Fixed(0), {8, 2, 0, 0}),
    Row(0x9F7, "set.n", AssignSized, SCR_Fixed(1), {0, 2, 0, 0}, {1, R::Size, 0}),
    Row(0xC33, "set.k", AssignConstant, SCR_Fixed(1), {4, 1, 0, 0}),
    Row(0xAF8, "vset", Assign<12>, SCR_Fixed(0), {24, 2, 0, 0}),
    Row(0xC2F, "mset", Assign<64>, SCR_Fixed(0), {128, 2, 0, 0}),
    // Compound assignments.
    CompoundRow(0xA2E, "addset.i", IC<Add>), CompoundRow(0xA30, "subset.i", IC<Sub>),
    CompoundRow(0xA32, "mulset.i", IC<Mul>), CompoundRow(0xA33, "divset.i", IC<Div>),
    CompoundRow(0x9D9, "remset.i", IC<Rem>), CompoundRow(0x9D5, "shlset.i", IC<Shl>),
    CompoundRow(0x9D6, "shrset.i", IC<Shr>), CompoundRow(0x9D7, "orset.i", IC<Or>),
    CompoundRow(0x9D8, "andset.i", IC<And>), CompoundRow(0x9DA, "xorset.i", IC<Xor>),
    CompoundRow(0xA92, "addset.f", FC<FAdd>), CompoundRow(0xA94, "subset.f", FC<FSub>),
    CompoundRow(0xA96, "mulset.f", FC<FMul>), CompoundRow(0xA97, "divset.f", FC<FDiv>),
    CompoundRow(0xAF9, "vaddset", Compound<Vec3, Vec3, VAdd>, 24),
    CompoundRow(0xAFA, "vsubset", Compound<Vec3, Vec3, VSub>, 24),
    Row(0xAFB, "vscaleset", ScaleAssign<VScale>, SCR_Fixed(0), {16, 2, 0, 0}),
    Row(0xAFC, "vdivset", ScaleAssign<VDivide>, SCR_Fixed(0), {16, 2, 0, 0}),
    CompoundK(0xC41, "addset.ik", ICK<Add>), CompoundK(0xC40, "subset.ik", ICK<Sub>),
    CompoundK(0xC42, "mulset.ik", ICK<Mul>), CompoundK(0xC47, "remset.ik", ICK<Rem>),
    CompoundK(0xC43, "shlset.ik", ICK<Shl>), CompoundK(0xC44, "shrset.ik", ICK<Shr>),
    CompoundK(0xC45, "orset.ik", ICK<Or>), CompoundK(0xC46, "andset.ik", ICK<And>),
    CompoundK(0xC48, "xorset.ik", ICK<Xor>),
    CompoundK(0xC4A, "addset.fk", FCK<FAdd>, true), CompoundK(0xC49, "subset.fk", FCK<FSub>, true),
    CompoundK(0xC4B, "mulset.fk", FCK<FMul>, true),
    // Increments.
    Row(0xA2F, "inc.i", Increment<i32, Add, 1>, SCR_Fixed(0), {4, 1, 0, 0}),
    Row(0xA31, "dec.i", Increment<i32, Sub, 1>, SCR_Fixed(0), {4, 1, 0, 0}),
    Row(0xA93, "inc.f", Increment<f32, FAdd, 1>, SCR_Fixed(0), {4, 1, 0, 0}),
    Row(0xA95, "dec.f", Increment<f32, FSub, 1>, SCR_Fixed(0), {4, 1, 0, 0}),
    Row(0xC4C, "inc.local", IncrementLocal<1>, SCR_Fixed(1), {}, {1, R::Local, 0}),
    Row(0xC4D, "dec.local", IncrementLocal<-1>, SCR_Fixed(1), {}, {1, R::Local, 0}),
};
// clang-format on

}  // namespace

// kRows has static storage, so the row pointers that SCR_RegisterRows keeps stay valid. The count
// goes out separately because the pointer loses the array's size.
const SCR_tt_NodeRow* SCR_pst_OperatorRows(u32* count) {
  *count = static_cast<u32>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}
