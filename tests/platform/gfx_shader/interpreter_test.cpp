// Compiled expressions run by the interpreter equal a C++ reference of the
// same arithmetic bit for bit: IEEE single precision rounded after every
// operation (division as a reciprocal and a product, dot products summed
// from x on, no fused operations) and the shader's own transcendental
// functions.

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/shader/jit.h"
#include "platform/gfx/shader/mathfn.h"
#include "platform/gfx/shader/program.h"
#include "shader_test_support.h"

namespace {

namespace sh = gfx::shader;

using Ref = std::function<f32(const f32* a, const f32* b, u32 c)>;

// Compiles small shaders, validates the tokens into a Program, runs it through an Executor and
// checks the lane registers that come back. Registers are indexed by register, component and lane,
// so one run evaluates a shader for several separate inputs. kCases pairs an expression with a C++
// reference for it; the same expressions serve again where the scalar, SSE2 and compiled lanes are
// held against one another. The remaining tests cover branches, kills and derivatives, the math
// functions, and the compiled code with its fallback to the interpreter.
struct Case {
  const char* expr;  // of float4 a, b
  Ref ref;           // component c of the result
};

// Groups the sum as (x + y) + z. Float addition is not associative, so the grouping is part of the
// expected bits.
f32 Dot3(const f32* a, const f32* b) {
  f32 s = a[0] * b[0];
  s = s + a[1] * b[1];
  return s + a[2] * b[2];
}

// Adds the w product last, to the finished three-term sum, which keeps the order x, y, z, w.
f32 Dot4(const f32* a, const f32* b) { return Dot3(a, b) + a[3] * b[3]; }

// Takes the reciprocal of the reciprocal root: 4 gives 0.5 and then 2. Each of the two steps
// rounds, so std::sqrt could differ in the last bit.
f32 Sqrt(f32 x) { return sh::f32_Rcp(sh::f32_Rsq(x)); }

// A reference has to repeat the operations of the shader, not just its mathematics, because
// results are compared as bits. That is why a / b is a product with 1.0f / b[c], and lerp is a +
// 0.25 * (b - a). A new case must follow the same sequence of roundings as the compiled shader.
const Case kCases[] = {
    {"a + b", [](const f32* a, const f32* b, u32 c) { return a[c] + b[c]; }},
    {"a * b + a", [](const f32* a, const f32* b, u32 c) { return a[c] * b[c] + a[c]; }},
    {"a / b", [](const f32* a, const f32* b, u32 c) { return a[c] * (1.0f / b[c]); }},
    {"a - b * 3", [](const f32* a, const f32* b, u32 c) { return a[c] - b[c] * 3.0f; }},
    {"min(a, b) + max(a, b) * 2",
     [](const f32* a, const f32* b, u32 c) { return sh::f32_Min(a[c], b[c]) + sh::f32_Max(a[c], b[c]) * 2.0f; }},
    {"clamp(a, -1, 1)", [](const f32* a, const f32*, u32 c) { return sh::f32_Min(sh::f32_Max(a[c], -1.0f), 1.0f); }},
    {"saturate(a * b)", [](const f32* a, const f32* b, u32 c) { return sh::f32_Saturate(a[c] * b[c]); }},
    {"frac(a)", [](const f32* a, const f32*, u32 c) { return a[c] - std::floor(a[c]); }},
    {"floor(a) + ceil(b)", [](const f32* a, const f32* b, u32 c) { return std::floor(a[c]) + std::ceil(b[c]); }},
    {"abs(a) - b", [](const f32* a, const f32* b, u32 c) { return std::fabs(a[c]) - b[c]; }},
    {"lerp(a, b, 0.25)", [](const f32* a, const f32* b, u32 c) { return a[c] + 0.25f * (b[c] - a[c]); }},
    {"dot(a, b)", [](const f32* a, const f32* b, u32) { return Dot4(a, b); }},
    {"dot(a.xyz, b.zyx)",
     [](const f32* a, const f32* b, u32) {
       // Reverses b once so that Dot3 adds a.x * b.z first, then a.y * b.y, then a.z * b.x.
       const f32 bz[3] = {b[2], b[1], b[0]};
       return Dot3(a, bz);
     }},
    {"sqrt(abs(a))", [](const f32* a, const f32*, u32 c) { return Sqrt(std::fabs(a[c])); }},
    {"rsqrt(b)",
     [](const f32* a, const f32* b, u32 c) {
       (void)a;
       // Uses the standard root and a division instead of sh::f32_Rsq, so this case does not lean
       // on the function it checks. The sign of b is dropped, and a zero in b gives infinity.
       return 1.0f / std::sqrt(std::fabs(b[c]));
     }},
    {"exp2(a)", [](const f32* a, const f32*, u32 c) { return sh::f32_Exp2(a[c]); }},
    {"log2(abs(a) + 1)", [](const f32* a, const f32*, u32 c) { return sh::f32_Log2Abs(std::fabs(a[c]) + 1.0f); }},
    {"pow(abs(a), b)", [](const f32* a, const f32* b, u32 c) { return sh::f32_Pow(std::fabs(a[c]), b[c]); }},
    {"sin(a) * cos(b)", [](const f32* a, const f32* b, u32 c) { return sh::f32_Sin(a[c]) * sh::f32_Cos(b[c]); }},
    {"a < b ? a : b * 2", [](const f32* a, const f32* b, u32 c) { return a[c] < b[c] ? a[c] : b[c] * 2.0f; }},
    {"step(a, b) + sign(a)",
     [](const f32* a, const f32* b, u32 c) {
       // step is 1 where b >= a, equal values included; sign is the difference of two comparisons
       // and so 0 for either zero. With a = -2 and b = 3 the sum is 1 - 1 = 0.
       return (b[c] >= a[c] ? 1.0f : 0.0f) + static_cast<f32>((a[c] > 0.0f) - (a[c] < 0.0f));
     }},
    {"float4(normalize(a.xyz), length(b))",
     [](const f32* a, const f32* b, u32 c) {
       // The fourth component is the length of b, while the first three are a normalized.
       if (c == 3) return Sqrt(Dot4(b, b));
       const f32 d = Dot3(a, a);
       // A zero vector gives 0 without a reciprocal root being taken. Otherwise each component is
       // multiplied by that root, not divided by the length, which would round differently.
       return d == 0.0f ? 0.0f : a[c] * sh::f32_Rsq(d);
     }},
    {"float4(cross(a.xyz, b.xyz), 1)",
     [](const f32* a, const f32* b, u32 c) {
       switch (c) {
         case 0: return a[1] * b[2] - a[2] * b[1];
         case 1: return a[2] * b[0] - a[0] * b[2];
         case 2: return a[0] * b[1] - a[1] * b[0];
         default: return 1.0f;
       }
     }},
    {"mul(a, float4x4(b, b.yzwx, 1, 2, 3, 4, a.wzyx))",
     [](const f32* a, const f32* b, u32 c) {
       // The constructor fills the matrix row by row and a is a row vector, so component c runs
       // down column c. Component 0 is a.x * b.x + a.y * b.y + a.z * 1 + a.w * a.w.
       const f32 rows[4][4] = {
           {b[0], b[1], b[2], b[3]}, {b[1], b[2], b[3], b[0]}, {1, 2, 3, 4}, {a[3], a[2], a[1], a[0]}};
       f32 s = a[0] * rows[0][c];
       for (u32 k = 1; k < 4; ++k) s = s + a[k] * rows[k][c];
       return s;
     }},
    {"(int4)a / 3",
     [](const f32* a, const f32*, u32 c) {
       // The cast cuts toward zero before the division, and the quotient is cut again: 100.25
       // becomes 100 and then 33, and -7.5 becomes -7 and then -2.
       const f32 t = std::trunc(a[c]);
       return std::trunc(t * (1.0f / 3.0f));
     }},
    {"a.x > 0 ? a : (a == b ? 5 : b)",
     [](const f32* a, const f32* b, u32 c) { return a[0] > 0.0f ? a[c] : (a[c] == b[c] ? 5.0f : b[c]); }},
};

// The values each lane of the run gets.
const f32 kValues[][4] = {
    {1.5f, -2.25f, 0.0f, 3.0f},         {-0.75f, 4.0f, 1e-3f, -7.5f},       {2.0f, 2.0f, -2.0f, 0.5f},
    {100.25f, -0.001f, 6.28318f, 1.0f}, {-3.7f, 0.3f, 9.99f, -0.0f},        {0.1f, 0.2f, 0.3f, 0.4f},
    {-12.5f, 7.0f, 1.0f, 1.0f},         {3.14159f, -1.5708f, 42.0f, 0.25f},
};

// The run tests hold for the interpreter's SSE2 lanes and for the program's
// compiled code alike.
class ShaderRun : public testing::TestWithParam<sh::LaneMode> {};

// Each TEST_P of ShaderRun runs once per mode. The lambda supplies readable name endings in place
// of index numbers; gtest wants these unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, ShaderRun, testing::Values(sh::LaneMode::Simd, sh::LaneMode::Compiled),
                         [](const testing::TestParamInfo<sh::LaneMode>& mode) {
                           return mode.param == sh::LaneMode::Compiled ? std::string("Jit")
                                                                       : std::string("Interpreter");
                         });

TEST_P(ShaderRun, CompiledExpressionsEqualTheReferenceBitForBit) {
  for (const Case& c : kCases) {
    const std::string text =
        std::string("float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR { return ") + c.expr + "; }";
    const shadertest::Compiled ps = shadertest::Compile(text, "PS", "ps_3_0");
    ASSERT_TRUE(ps.ok) << c.expr << "\n" << ps.messages;
    sh::Program program;
    std::string why;
    // Validate fills program, which the Executor needs, so it has to succeed first.
    ASSERT_TRUE(sh::Validate(ps.tokens.data(), static_cast<u32>(ps.tokens.size()), &program, &why)) << why;
    const sh::ConstantFile constants;
    const sh::Executor executor(program, constants, GetParam());
    // Without this check a refused program would run on the interpreter, and the Jit variant would
    // pass without having run any compiled code.
    EXPECT_EQ(executor.b_Compiled(), GetParam() == sh::LaneMode::Compiled);
    sh::LaneRegisters regs{};
    for (u32 l = 0; l < sh::kLanes; ++l) {
      const f32* a = kValues[l];
      // b is taken three rows further on, wrapping at the end: lane 0 pairs rows 0 and 3, and with
      // eight lanes lane 5 pairs rows 5 and 0. The checking loop below must use the same pairing.
      const f32* b = kValues[(l + 3) % sh::kLanes];
      for (u32 k = 0; k < 4; ++k) {
        regs.inputs[0][k][l] = a[k];
        regs.inputs[1][k][l] = b[k];
      }
    }
    executor.Run(regs, nullptr);
    for (u32 l = 0; l < sh::kLanes; ++l) {
      const f32* a = kValues[l];
      const f32* b = kValues[(l + 3) % sh::kLanes];
      for (u32 k = 0; k < 4; ++k) {
        const f32 want = c.ref(a, b, k);
        const f32 got = regs.outputs[0][k][l];
        u32 wb, gb;
        // Bits are compared because == would accept 0 for -0 and would reject equal NaNs.
        std::memcpy(&wb, &want, 4);
        std::memcpy(&gb, &got, 4);
        EXPECT_EQ(gb, wb) << c.expr << " lane " << l << " component " << k << ": " << got << " vs " << want << "\n"
                          << shadertest::Disassembly(ps.tokens);
      }
    }
  }
}

TEST(ShaderMath, OwnFunctionsAreCloseToTheTrueValues) {
  for (f32 x = -20.0f; x <= 20.0f; x += 0.37f) {
    EXPECT_NEAR(sh::f32_Sin(x), std::sin(static_cast<f64>(x)), 2e-7) << x;
    EXPECT_NEAR(sh::f32_Cos(x), std::cos(static_cast<f64>(x)), 2e-7) << x;
    // The allowance is relative, about one unit in the last place: at a result of 1024 it is about
    // 1.2e-4. A fixed bound would be too tight for large results and too loose for small ones.
    EXPECT_NEAR(sh::f32_Exp2(x), std::exp2(static_cast<f64>(x)), std::exp2(static_cast<f64>(x)) * 1.2e-7) << x;
    // The offset keeps the argument away from 0, where the logarithm goes to minus infinity.
    const f64 ax = std::fabs(static_cast<f64>(x)) + 0.01;
    // Both sides get the argument already rounded to f32, so that rounding is not charged to the
    // function.
    EXPECT_NEAR(sh::f32_Log2Abs(static_cast<f32>(ax)), std::log2(static_cast<f64>(static_cast<f32>(ax))), 2e-6) << x;
  }
  EXPECT_EQ(sh::f32_Log2Abs(0.0f), -INFINITY);
  // 2 to the 200 is beyond the f32 range and gives infinity; 2 to the -200 is below it and gives
  // 0.
  EXPECT_EQ(sh::f32_Exp2(200.0f), INFINITY);
  EXPECT_EQ(sh::f32_Exp2(-200.0f), 0.0f);
  EXPECT_EQ(sh::f32_Exp2(3.0f), 8.0f);
  // The sign is dropped before the logarithm: 8 is 2 to the 3.
  EXPECT_EQ(sh::f32_Log2Abs(-8.0f), 3.0f);
  EXPECT_EQ(sh::f32_Pow(2.0f, 10.0f), 1024.0f);
  EXPECT_TRUE(std::isnan(sh::f32_Sin(INFINITY)));
}

TEST_P(ShaderRun, UniformBoolBranchesFollowTheBoolConstant) {
  const shadertest::Compiled ps = shadertest::Compile(R"(
    bool UseRed : register(b2);
    float4 Colour : register(c4);
    float4 PS(float4 a : TEXCOORD0) : COLOR {
      float4 r = a;
      if (UseRed && !(a.x > 100)) r = Colour; else r.y = 7;
      return r;
    })",
                                                      "PS", "ps_3_0");
  ASSERT_TRUE(ps.ok) << ps.messages;
  EXPECT_NE(shadertest::Disassembly(ps.tokens).find("if b2"), std::string::npos) << shadertest::Disassembly(ps.tokens);
  sh::Program program;
  ASSERT_TRUE(sh::Validate(ps.tokens.data(), static_cast<u32>(ps.tokens.size()), &program, nullptr));
  // Pixel shaders of version 3.0 have 224 float constants, c0 to c223. Row 4 is Colour, and its
  // four values differ so that a swapped component shows.
  static f32 floats[224][4] = {};
  floats[4][0] = 0.25f;
  floats[4][1] = 0.5f;
  floats[4][2] = 0.75f;
  floats[4][3] = 1.0f;
  for (i32 flag = 0; flag < 2; ++flag) {
    i32 bools[16] = {};
    bools[2] = flag;
    // The constants are handed over when the executor is built, so each flag value gets its own
    // executor over the one validated program.
    sh::ConstantFile constants;
    constants.floats = floats;
    constants.floatCount = 224;
    constants.bools = bools;
    const sh::Executor executor(program, constants, GetParam());
    EXPECT_EQ(executor.b_Compiled(), GetParam() == sh::LaneMode::Compiled);
    sh::LaneRegisters regs{};
    regs.laneCount = 2;
    regs.inputs[0][0][0] = 1.0f;    // a.x small: the condition holds when the flag is on
    regs.inputs[0][0][1] = 200.0f;  // a.x large: never
    executor.Run(regs, nullptr);
    // With the flag on, lane 0 passes the test 1 > 100 negated and takes Colour, (0.25, 0.5, ...).
    // With it off, the else branch keeps x at 1 and sets y to 7.
    EXPECT_EQ(regs.outputs[0][1][0], flag ? 0.5f : 7.0f);
    EXPECT_EQ(regs.outputs[0][0][0], flag ? 0.25f : 1.0f);
    // Lane 1 takes the else branch under both flags because 200 > 100. With the flag on, the two
    // lanes of one run therefore go different ways.
    EXPECT_EQ(regs.outputs[0][1][1], 7.0f);
    EXPECT_EQ(regs.outputs[0][0][1], 200.0f);
  }
}

TEST_P(ShaderRun, ClipKillsOnlyTheLanesWhereItsConditionHolds) {
  const shadertest::Compiled ps = shadertest::Compile(R"(
    float4 PS(float4 a : TEXCOORD0) : COLOR {
      if (a.y > 0) clip(a.x);
      if (a.z > 0) discard;
      return ddx(a) + ddy(a) * 10;
    })",
                                                      "PS", "ps_3_0");
  ASSERT_TRUE(ps.ok) << ps.messages;
  sh::Program program;
  ASSERT_TRUE(sh::Validate(ps.tokens.data(), static_cast<u32>(ps.tokens.size()), &program, nullptr));
  EXPECT_TRUE(program.usesKill);
  const sh::ConstantFile constants;
  const sh::Executor executor(program, constants, GetParam());
  EXPECT_EQ(executor.b_Compiled(), GetParam() == sh::LaneMode::Compiled);
  sh::LaneRegisters regs{};
  // Lane 0 has y > 0 and x < 0, so clip kills it. Lanes 1 and 3 also have a negative x, but their
  // y is not above 0 and clip is skipped. Lane 2 reaches clip with x = 1 and survives. Lane 5 is
  // killed by discard through z = 1.
  const f32 x[8] = {-1, -1, 1, -1, 2, 3, 5, 9}, y[8] = {1, 0, 1, -1, 0, 0, 0, 0}, z[8] = {0, 0, 0, 0, 0, 1, 0, 0};
  for (u32 l = 0; l < 8; ++l) {
    regs.inputs[0][0][l] = x[l];
    regs.inputs[0][1][l] = y[l];
    regs.inputs[0][2][l] = z[l];
  }
  executor.Run(regs, nullptr);
  const bool killed[8] = {true, false, false, false, false, true, false, false};
  for (u32 l = 0; l < 8; ++l) EXPECT_EQ(regs.killed[l], killed[l]) << l;
  // Derivatives within each quad: right - left of the row, bottom - top of the column.
  EXPECT_EQ(regs.outputs[0][0][4], (3.0f - 2.0f) + (5.0f - 2.0f) * 10.0f);
  // Lanes 4 to 7 form the quad 2, 3 over 5, 9. Lane 4 gets 1 + 3 * 10 = 31 and lane 7 gets 4 + 6 *
  // 10 = 64. Lane 5 is killed, yet its 3 still feeds the derivatives of both.
  EXPECT_EQ(regs.outputs[0][0][7], (9.0f - 5.0f) + (9.0f - 3.0f) * 10.0f);
}

// The SSE2 lanes, the compiled code and the scalar lanes give the same bits for every
// expression, including infinities, signed zeros and denormals (flushed by
// the shader float mode), and NaN where NaN, at full and partial lane
// counts; outputs of the lanes past the count stay untouched. (Which NaN an
// operation on two NaNs gives depends on the operand order the compiler
// picks for the scalar code, so NaN bits are not compared.) A vertex program with relative
// constant reads covers the address register.
TEST(ShaderInterpreter, SimdLanesAndCompiledCodeEqualScalarLanesBitForBit) {
  // den lies below the smallest normal f32, about 1.18e-38, which makes it a denormal.
  const f32 inf = INFINITY, nan = NAN, den = 1e-40f;
  const f32 specials[][4] = {
      {nan, -0.0f, inf, -inf},
      {0.0f, -0.0f, den, -den},
      {1e30f, -1e30f, 3e38f, 1e-30f},
      {-1.0f, 1.0f, -0.5f, 0.0f},
  };
  std::vector<std::string> exprs;
  for (const Case& c : kCases)
    exprs.push_back(std::string("float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : "
                                "COLOR { return ") +
                    c.expr + "; }");
  for (const char* e : {"1 / a", "saturate(a) + saturate(-b)", "float4(normalize(a.xyz * 0), 1)", "a >= b ? a : -b",
                        "max(a, -b) - min(-a, b)", "float4(dot(a.xy, b.yx) + b.z, 1, 2, 3)"})
    exprs.push_back(std::string("float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR { return ") + e + "; }");
  // In the first four lanes a.x is NaN, 0, 1e30 and -1, so the index also leaves the table. The
  // modes have to agree on those reads too.
  exprs.push_back(R"(
    float4 Table[8] : register(c10);
    float4 VS(float4 a : TEXCOORD0, float4 b : TEXCOORD1, out float4 t : TEXCOORD0) : POSITION {
      t = Table[(int)a.x] * b + Table[(int)b.y];
      return float4(a.xyz * b.w, 1);
    })");
  static f32 floats[256][4];
  // Register r holds r / 2 - k in component k, so c10 is (5, 4, 3, 2). Neighbouring registers
  // differ, and a read from the wrong one shows.
  for (u32 r = 0; r < 256; ++r)
    for (u32 k = 0; k < 4; ++k) floats[r][k] = static_cast<f32>(r) * 0.5f - static_cast<f32>(k);
  sh::ConstantFile constants;
  constants.floats = floats;
  constants.floatCount = 224;
  for (const std::string& text : exprs) {
    const bool vertex = text.find("VS(") != std::string::npos;
    const shadertest::Compiled code = shadertest::Compile(text, vertex ? "VS" : "PS", vertex ? "vs_3_0" : "ps_3_0");
    ASSERT_TRUE(code.ok) << text << "\n" << code.messages;
    sh::Program program;
    ASSERT_TRUE(sh::Validate(code.tokens.data(), static_cast<u32>(code.tokens.size()), &program, nullptr));
    // Vertex shaders see 256 constants and pixel shaders 224; the array is sized for the larger.
    constants.floatCount = vertex ? 256 : 224;
    const sh::Executor simd(program, constants, sh::LaneMode::Simd);
    // The scalar lanes are the yardstick: the other two modes are compared with them, not with
    // each other.
    const sh::Executor scalar(program, constants, sh::LaneMode::Scalar);
    const sh::Executor compiled(program, constants, sh::LaneMode::Compiled);
    EXPECT_TRUE(compiled.b_Compiled()) << text;
    // SSE2 works on four floats at a time, so 8 fills two groups, 5 leaves one lane over, 4 fills
    // one group and 1 is a single lane.
    for (const u32 laneCount : {8u, 5u, 4u, 1u}) {
      sh::LaneRegisters in{};
      in.laneCount = laneCount;
      for (u32 l = 0; l < sh::kLanes; ++l)
        for (u32 k = 0; k < 4; ++k) {
          // Lanes 0 to 3 put the special values in a and ordinary ones in b; the upper four swap
          // the roles. The shifts by 1 and 2 pair unlike columns: in lane 0, a is (NaN, -0, inf,
          // -inf) and b is (-2.25, 0, 3, 1.5).
          in.inputs[0][k][l] = l < 4 ? specials[l][k] : kValues[l][k];
          in.inputs[1][k][l] = l < 4 ? kValues[l][(k + 1) % 4] : specials[l - 4][(k + 2) % 4];
        }
      // The marker value makes a write to an inactive lane or an unused output visible.
      for (auto& out : in.outputs)
        for (auto& comp : out)
          for (f32& v : comp) v = 12345.0f;
      // Run writes into the registers it is given, so each run starts from its own copy of in.
      sh::LaneRegisters y = in;
      scalar.Run(y, nullptr);
      for (const sh::Executor* executor : {&simd, &compiled}) {
        sh::LaneRegisters x = in;
        executor->Run(x, nullptr);
        const char* name = executor == &simd ? "simd" : "compiled";
        // Covers all twelve output registers and the inactive lanes as well, so a stray write by
        // one mode shows even where the program has no output.
        for (u32 o = 0; o < 12; ++o)
          for (u32 k = 0; k < 4; ++k)
            for (u32 l = 0; l < sh::kLanes; ++l) {
              const f32 xv = x.outputs[o][k][l], yv = y.outputs[o][k][l];
              // Skips only when both are NaN; a NaN against a number goes on and fails, since the
              // bits differ.
              if (std::isnan(xv) && std::isnan(yv)) continue;
              u32 xb, yb;
              std::memcpy(&xb, &xv, 4);
              std::memcpy(&yb, &yv, 4);
              EXPECT_EQ(xb, yb) << name << ": " << text << " at " << laneCount << " lanes: output " << o
                                << " component " << k << " lane " << l << "\n"
                                << shadertest::Disassembly(code.tokens);
            }
        for (u32 l = laneCount; l < sh::kLanes; ++l) EXPECT_EQ(x.outputs[0][0][l], 12345.0f) << name << text;
      }
    }
  }
}

// exp2, log2 and pow of the compiled code (the one-lane polynomials run on
// all lanes at once) give the scalar lanes' bits over a sweep: every power of
// two's neighbourhood, the ends of each function's range, denormals, zeros,
// infinities and pseudo-random bit patterns, each value beside different
// neighbours in the other lanes.
TEST(ShaderJit, TranscendentalsOnAllLanesEqualTheOneLaneFunctionsBitForBit) {
  // Each output component has its own function, so the component in a failure message names it:
  // exp2, log2 and two forms of pow. The last takes its base from b and its exponent from a, the
  // reverse of the third.
  const shadertest::Compiled code = shadertest::Compile(
      "float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR {"
      " return float4(exp2(a.x), log2(a.y), pow(abs(a.z), b.z), pow(abs(b.w), a.w)); }",
      "PS", "ps_3_0");
  ASSERT_TRUE(code.ok) << code.messages;
  sh::Program program;
  ASSERT_TRUE(sh::Validate(code.tokens.data(), static_cast<u32>(code.tokens.size()), &program, nullptr));
  static f32 floats[256][4];
  sh::ConstantFile constants;
  constants.floats = floats;
  constants.floatCount = 224;
  const sh::Executor scalar(program, constants, sh::LaneMode::Scalar);
  const sh::Executor compiled(program, constants, sh::LaneMode::Compiled);
  // An assert, because after a fallback the rest of the test would no longer exercise compiled
  // code.
  ASSERT_TRUE(compiled.b_Compiled());
  // 128 is where 2 to the x first overflows an f32, and -126 is the exponent of the smallest
  // normal value. The entries around -150 lie where even denormals run out.
  std::vector<f32> values = {0.0f, -0.0f, 1e-40f, -1e-40f, INFINITY, -INFINITY, NAN, 1.0f, -1.0f,
                             128.99f, 129.0f, 128.0f, -150.99f, -151.0f, -149.5f, -126.0f, 1.17549435e-38f,
                             3.4028235e38f, 1.41421356f, 0.70710678f, 0.5f, 2.0f, 1e-3f, 1e3f};
  // Takes every third exponent, with multipliers at and right beside 1 and near the square root of
  // 2. At the ends ldexp leaves the f32 range: 2 to the -150 becomes 0 and 2 to the 129 infinity.
  for (i32 e = -150; e <= 129; e += 3)
    for (const f32 m : {1.0f, 1.0000001f, 0.99999994f, 1.4142135f, 1.4142137f})
      values.push_back(std::ldexp(m, e));
  u32 state = 12345u;
  for (u32 i = 0; i < 4000; ++i) {
    // The unsigned product wraps modulo 2 to the 32, which is well defined, and the fixed start
    // value gives the same sequence on each run.
    state = state * 1664525u + 1013904223u;
    f32 v;
    // The bits are copied, not converted, so NaNs, infinities and denormals can turn up as well.
    std::memcpy(&v, &state, 4);
    values.push_back(v);
    values.push_back(static_cast<f32>(static_cast<i32>(state >> 8) % 60000) / 200.0f);  // about -42 to 42
  }
  const u32 n = static_cast<u32>(values.size());
  u32 mismatches = 0;
  for (u32 start = 0; start < n; ++start) {
    sh::LaneRegisters in{};
    for (u32 l = 0; l < sh::kLanes; ++l)
      for (u32 k = 0; k < 4; ++k) {
        // For start 0 and lane 1, a.x is values[7] and b.z is values[5 + 22], that is values[27].
        // As start runs over all n, each value reaches each component of a in each lane. The
        // remainder keeps the index in range.
        in.inputs[0][k][l] = values[(start + l * 7 + k) % n];
        in.inputs[1][k][l] = values[(start * 3 + l * 5 + k * 11) % n];
      }
    sh::LaneRegisters x = in, y = in;
    compiled.Run(x, nullptr);
    scalar.Run(y, nullptr);
    for (u32 k = 0; k < 4; ++k)
      for (u32 l = 0; l < sh::kLanes; ++l) {
        const f32 xv = x.outputs[0][k][l], yv = y.outputs[0][k][l];
        if (std::isnan(xv) && std::isnan(yv)) continue;
        u32 xb, yb;
        std::memcpy(&xb, &xv, 4);
        std::memcpy(&yb, &yv, 4);
        // The counter rises only when the bits differ, and before the limit is tested, so it
        // counts every mismatch while only the first ten are printed.
        if (xb != yb && ++mismatches <= 10) {
          ADD_FAILURE() << "component " << k << " of a = (" << in.inputs[0][0][l] << ", " << in.inputs[0][1][l]
                        << ", " << in.inputs[0][2][l] << ", " << in.inputs[0][3][l] << "), b.z " << in.inputs[1][2][l]
                        << ", b.w " << in.inputs[1][3][l] << ": compiled " << xv << ", scalar " << yv;
        }
      }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace

namespace {

// A static inside a function can be reached by the log handler without a capture. It keeps its
// lines between uses, so the test clears it first.
std::vector<std::string>& JitLines() {
  static std::vector<std::string> lines;
  return lines;
}

// A program the compiler does not take (longer than its limit) runs on the
// interpreter, says so once in the log, and gives the interpreter's values.
TEST(ShaderJit, AProgramItCannotTakeFallsBackWithALogLine) {
  // Built by hand: the version, a mov that sets r0 to c1, the repeated mads, a mov to the colour
  // output and the end token.
  std::vector<u32> tokens = {sh::kPixelVersion};
  const u32 r0 = sh::DestToken(sh::RegType::Temp, 0, 0xF, false);
  tokens.insert(tokens.end(), {sh::InstructionToken(sh::Op::Mov, 0, 2), r0,
                               sh::SourceToken(sh::RegType::Const, 1, sh::kSwizzleIdentity, sh::kModNone, false)});
  // The <= gives one mad more than the limit, so the program is too long even without the two
  // movs. Each computes r0 * c0 - c1: x starts at 0.25, then becomes 0.125 - 0.25 = -0.125, then
  // -0.3125. The last argument of InstructionToken is the number of operand tokens, here a
  // destination and three sources.
  for (u32 i = 0; i <= sh::kJitMaxInstructions; ++i) {
    tokens.insert(tokens.end(), {sh::InstructionToken(sh::Op::Mad, 0, 4), r0,
                                 sh::SourceToken(sh::RegType::Temp, 0, sh::kSwizzleIdentity, sh::kModNone, false),
                                 sh::SourceToken(sh::RegType::Const, 0, sh::kSwizzleIdentity, sh::kModNone, false),
                                 sh::SourceToken(sh::RegType::Const, 1, sh::kSwizzleIdentity, sh::kModNegate, false)});
  }
  tokens.insert(tokens.end(),
                {sh::InstructionToken(sh::Op::Mov, 0, 2), sh::DestToken(sh::RegType::ColorOut, 0, 0xF, false),
                 sh::SourceToken(sh::RegType::Temp, 0, sh::kSwizzleIdentity, sh::kModNone, false), sh::kEndToken});
  sh::Program program;
  std::string why;
  ASSERT_TRUE(sh::Validate(tokens.data(), static_cast<u32>(tokens.size()), &program, &why)) << why;
  EXPECT_NE(sh::JitRefusal(program), "");
  JitLines().clear();
  // The handler has to be in place before the executors are built, since the log line is expected
  // from their construction.
  sh::SetJitLogHandler([](const std::string& line) { JitLines().push_back(line); });
  static f32 floats[224][4] = {{0.5f, 1.5f, -1.0f, 2.0f}, {0.25f, -3.0f, 8.0f, 0.125f}};
  sh::ConstantFile constants;
  constants.floats = floats;
  constants.floatCount = 224;
  const sh::Executor compiled(program, constants, sh::LaneMode::Compiled);
  // Builds a second executor over the same program; the single line expected below shows that the
  // refusal is not logged again.
  const sh::Executor again(program, constants, sh::LaneMode::Compiled);
  sh::SetJitLogHandler(nullptr);
  EXPECT_FALSE(compiled.b_Compiled());
  ASSERT_EQ(JitLines().size(), 1u);
  EXPECT_NE(JitLines()[0].find("runs on the interpreter"), std::string::npos) << JitLines()[0];
  EXPECT_NE(JitLines()[0].find("limit"), std::string::npos) << JitLines()[0];
  const sh::Executor scalar(program, constants, sh::LaneMode::Scalar);
  // Both register sets start zeroed, so outputs the program does not write are equal in the
  // comparison of raw memory.
  sh::LaneRegisters x{}, y{};
  compiled.Run(x, nullptr);
  scalar.Run(y, nullptr);
  EXPECT_EQ(std::memcmp(x.outputs, y.outputs, sizeof x.outputs), 0);
  // x moves toward -0.5, the fixed point of r * 0.5 - 0.25. A value other than the initial 0 shows
  // that the program ran, which the equality above would not.
  EXPECT_NE(x.outputs[0][0][0], 0.0f);
}

}  // namespace
