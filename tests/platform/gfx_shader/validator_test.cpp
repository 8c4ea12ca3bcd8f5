// The validator refuses every corrupt variant of a valid function, and
// seeded mutations of compiled functions run through the validator, decoder,
// disassembler and interpreter (the driver of the libFuzzer target
// tools/fuzz/shader_fuzz) end in a clean refusal or a clean run.

#include <random>

#include "fuzz/shader_fuzz_driver.h"
#include "platform/gfx/gfx_test_support.h"
#include "platform/gfx/shader/bytecode.h"
#include "platform/gfx/shader/program.h"
#include "shader_test_support.h"

namespace {

namespace sh = gfx::shader;
using sh::Op;
using sh::RegType;

// A valid vertex function whose token positions the cases below name.
std::vector<u32> BaseFunction() {
  // These are the IEEE single-precision bit patterns of 1.0, 0.5 and 2.0, since a def carries its
  // four values as raw words.
  const u32 one = 0x3F800000u, half = 0x3F000000u, two = 0x40000000u;
  // The function copies v0 to r0, adds c255 = (1, 0, 0.5, 2) when b3 is set, and writes r0 to the
  // position output o0. It has 27 tokens, indexed 0 to 26. The numbers in the comments are those
  // indices, and the tests below address tokens by them, so inserting or removing a token here
  // means renumbering the corruption table and the t[24] edit in the device test.
  return {
      sh::kVertexVersion,
      /*1*/ sh::InstructionToken(Op::Dcl, 0, 2), 0x80000000u, sh::DestToken(RegType::Input, 0, 0xF, false),
      /*4*/ sh::InstructionToken(Op::Dcl, 0, 2), 0x80000000u, sh::DestToken(RegType::Output, 0, 0xF, false),
      /*7*/ sh::InstructionToken(Op::Def, 0, 5), sh::DestToken(RegType::Const, 255, 0xF, false), one, 0, half, two,
      /*13*/ sh::InstructionToken(Op::Mov, 0, 2), sh::DestToken(RegType::Temp, 0, 0xF, false),
      sh::SourceToken(RegType::Input, 0, sh::kSwizzleIdentity, 0, false),
      /*16*/ sh::InstructionToken(Op::If, 0, 1), sh::SourceToken(RegType::ConstBool, 3, sh::kSwizzleIdentity, 0, false),
      /*18*/ sh::InstructionToken(Op::Add, 0, 3), sh::DestToken(RegType::Temp, 0, 0xF, false),
      sh::SourceToken(RegType::Temp, 0, sh::kSwizzleIdentity, 0, false),
      sh::SourceToken(RegType::Const, 255, sh::kSwizzleIdentity, 0, false),
      /*22*/ sh::InstructionToken(Op::EndIf, 0, 0),
      /*23*/ sh::InstructionToken(Op::Mov, 0, 2), sh::DestToken(RegType::Output, 0, 0xF, false),
      sh::SourceToken(RegType::Temp, 0, sh::kSwizzleIdentity, 0, false),
      /*26*/ sh::kEndToken,
  };
}

// One edit of the base function. With remove 0 the tokens are purely inserted, and with an empty
// insert they are purely deleted; otherwise the two lengths may differ, which shifts everything
// after the edit.
struct Corruption {
  const char* what;
  u32 at;                  // first token replaced
  u32 remove;              // tokens removed there
  std::vector<u32> insert;  // tokens put in their place
};

// Each case breaks the base function by a single edit, so a refusal can be put down to that edit.
// A new case should leave the rest of the function valid for the same reason.
TEST(ShaderValidator, RefusesEveryCorruptTokenVariant) {
  const u32 sampler0 = sh::SourceToken(RegType::Sampler, 0, sh::kSwizzleIdentity, 0, false);
  const u32 r0 = sh::SourceToken(RegType::Temp, 0, sh::kSwizzleIdentity, 0, false);
  const u32 o0 = sh::DestToken(RegType::Output, 0, 0xF, false);
  // Positions refer to the unedited function. The inserted comment token claims 16 tokens, but
  // only the 14 from old index 13 to 26 follow it. The mov at 23 claims 15 operands with three
  // tokens left. The sampler case replaces the whole final mov with a texldl that still writes o0,
  // so the missing sampler declaration is the fault and not an unwritten position. The repeated
  // output semantic comes from turning the first dcl into o1, after which o1 and o0 both claim
  // usage 0, index 0.
  const Corruption cases[] = {
      {"version 2_0", 0, 1, {0xFFFE0200u}},
      {"pixel version with a vertex output", 0, 1, {sh::kPixelVersion}},
      {"end token with bits", 26, 1, {0x0001FFFFu}},
      {"no end token", 26, 1, {}},
      {"operand count too large", 13, 1, {sh::InstructionToken(Op::Mov, 0, 3)}},
      {"operand count too small", 18, 1, {sh::InstructionToken(Op::Add, 0, 2)}},
      {"count running past the end", 23, 1, {sh::InstructionToken(Op::Mov, 0, 15)}},
      {"comment running past the end", 13, 0, {0x0010FFFEu}},
      {"unknown opcode", 13, 1, {sh::InstructionToken(static_cast<Op>(17), 0, 2)}},
      {"control bits on mov", 13, 1, {sh::InstructionToken(Op::Mov, 1, 2)}},
      {"instruction token with bit 31", 18, 1, {0x80000000u | sh::InstructionToken(Op::Add, 0, 3)}},
      {"texkill in a vertex shader", 13, 3, {sh::InstructionToken(Op::TexKill, 0, 1), sh::DestToken(RegType::Temp, 0, 0xF, false)}},
      {"dsx in a vertex shader", 13, 1, {sh::InstructionToken(Op::Dsx, 0, 2)}},
      {"write to an input", 14, 1, {sh::DestToken(RegType::Input, 0, 0xF, false)}},
      {"write to a constant", 14, 1, {sh::DestToken(RegType::Const, 0, 0xF, false)}},
      {"write to a colour output in a vertex shader", 14, 1, {sh::DestToken(RegType::ColorOut, 0, 0xF, false)}},
      {"empty write mask", 19, 1, {sh::DestToken(RegType::Temp, 0, 0, false)}},
      {"destination without bit 31", 19, 1, {0x000F0000u}},
      {"input used before its dcl", 15, 1, {sh::SourceToken(RegType::Input, 1, sh::kSwizzleIdentity, 0, false)}},
      {"input declared twice", 5, 2, {0x80000005u, sh::DestToken(RegType::Input, 0, 0xF, false)}},
      {"output semantic declared twice", 3, 1, {sh::DestToken(RegType::Output, 1, 0xF, false)}},
      {"output written before its dcl", 24, 1, {sh::DestToken(RegType::Output, 3, 0xF, false)}},
      {"position never written", 24, 1, {sh::DestToken(RegType::Temp, 1, 0xF, false)}},
      {"if without endif", 22, 1, {sh::InstructionToken(Op::Else, 0, 0)}},
      {"endif without if", 16, 2, {sh::InstructionToken(Op::EndIf, 0, 0)}},
      {"if on a float constant", 17, 1, {sh::SourceToken(RegType::Const, 0, sh::kSwizzleIdentity, 0, false)}},
      {"if on b16", 17, 1, {sh::SourceToken(RegType::ConstBool, 16, sh::kSwizzleIdentity, 0, false)}},
      {"temp r32", 19, 1, {sh::DestToken(RegType::Temp, 32, 0xF, false)}},
      {"constant c256", 21, 1, {sh::SourceToken(RegType::Const, 256, sh::kSwizzleIdentity, 0, false)}},
      {"def of c256", 8, 1, {sh::DestToken(RegType::Const, 256, 0xF, false)}},
      {"bad source modifier", 20, 1, {sh::SourceToken(RegType::Temp, 0, sh::kSwizzleIdentity, 5, false)}},
      {"relative addressing on a temp", 20, 1, {sh::SourceToken(RegType::Temp, 0, sh::kSwizzleIdentity, 0, true),
                                                sh::SourceToken(RegType::Address, 0, 0, 0, false)}},
      {"relative read without its address token", 18, 4,
       {sh::InstructionToken(Op::Add, 0, 3), sh::DestToken(RegType::Temp, 0, 0xF, false), r0,
        sh::SourceToken(RegType::Const, 5, sh::kSwizzleIdentity, 0, true)}},
      {"sampler used before its dcl", 23, 3, {sh::InstructionToken(Op::TexLdl, 0, 3), o0, r0, sampler0}},
      {"rcp of a vector operand", 18, 4,
       {sh::InstructionToken(Op::Rcp, 0, 2), sh::DestToken(RegType::Temp, 0, 0xF, false), r0}},
      {"sincos writing z", 18, 4,
       {sh::InstructionToken(Op::SinCos, 0, 2), sh::DestToken(RegType::Temp, 0, 0x7, false),
        sh::SourceToken(RegType::Temp, 0, 0x00, 0, false)}},
  };
  // The untouched function has to pass first, as otherwise the refusals below would prove nothing.
  // That is why this is an ASSERT.
  const std::vector<u32> base = BaseFunction();
  sh::Program program;
  std::string why;
  ASSERT_TRUE(sh::Validate(base.data(), static_cast<u32>(base.size()), &program, &why)) << why;
  EXPECT_EQ(program.tokenCount, base.size());
  // The five are mov, if, add, endif and mov: declarations, the def and the end token are not
  // counted as code.
  EXPECT_EQ(program.code.size(), 5u);
  // The only boolean register read is b3, in the if at token 16, so just bit 3 is set and the mask
  // is 8.
  EXPECT_EQ(program.usedBools, 1u << 3);
  for (const Corruption& c : cases) {
    std::vector<u32> t = base;
    // Erasing comes before inserting, so c.at still names the same place for both steps. The edit
    // is made on a fresh copy, so cases do not build on each other.
    t.erase(t.begin() + c.at, t.begin() + c.at + c.remove);
    t.insert(t.begin() + c.at, c.insert.begin(), c.insert.end());
    // The text is emptied before each call, so a reason left by the previous case cannot satisfy
    // the check that this refusal gives one.
    why.clear();
    EXPECT_FALSE(sh::Validate(t.data(), static_cast<u32>(t.size()), &program, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

class ShaderValidatorDevice : public gfxtest::DeviceTest {};

// The same checks seen through the device: a valid vertex function is created, refused as a pixel
// shader, and then refused as a vertex shader once corrupted.
TEST_F(ShaderValidatorDevice, CreationRefusesACorruptFunctionAndTheWrongStage) {
  gfxtest::StrictHandler handler;
  std::vector<u32> t = BaseFunction();
  gfx::VertexShader* vs = nullptr;
  gfx::PixelShader* ps = nullptr;
  ASSERT_EQ(mpo_Device->CreateVertexShader(t.data(), &vs), gfx::Ok);
  // Release does not change vs, which still holds the old address. The later check for null
  // therefore shows that a refused creation writes null to its output pointer.
  vs->Release();
  EXPECT_EQ(mpo_Device->CreatePixelShader(t.data(), &ps), gfx::InvalidCall);
  // Token 24 is the destination of the last mov. Pointing it at r1 leaves o0 declared but never
  // written, while every token remains well formed.
  t[24] = sh::DestToken(RegType::Temp, 1, 0xF, false);  // position never written
  EXPECT_EQ(mpo_Device->CreateVertexShader(t.data(), &vs), gfx::InvalidCall);
  EXPECT_EQ(vs, nullptr);
  // Refusals are warnings that say why, not trace errors.
  EXPECT_TRUE(Trace().errors().empty());
  const std::vector<gfx::TraceMessage> messages = Trace().messages();
  ASSERT_FALSE(messages.empty());
  // The last message is the one examined, so the call refused for its missing position must stay
  // the final device call before the messages are fetched.
  EXPECT_NE(messages.back().text.find("does not write its position"), std::string::npos) << messages.back().text;
}

// Three seeds are mutated: the handwritten function and the compiled VS and PS. The snippet mixes
// relative constant addressing, a boolean branch, a function call, samplers, clip, derivatives,
// pow and normalize, to give the mutations varied code to damage.
TEST(ShaderFuzz, SeededMutationsOfCompiledFunctionsEndCleanly) {
  std::vector<std::vector<u32>> seeds = {BaseFunction()};
  const std::string snippet = R"(
    float4 C[8]; bool B : register(b1); sampler2D S; sampler2D T : register(s3);
    float4 Swap(float4 p) { return p.wzyx; }
    float4 VS(float4 p : POSITION, float i : BLENDINDICES) : POSITION { return B ? p * C[(int)i] : Swap(p); }
    float4 PS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR {
      clip(c.a - 0.1);
      return tex2D(S, uv) * tex2Dlod(T, float4(uv, 0, 2)) + ddx(c) * pow(abs(c), 2) + normalize(c.xyz).xyzz;
    })";
  for (const char* entry : {"VS", "PS"}) {
    // The profile follows from the first letter of the entry name, so a further entry point must
    // begin with V if it is a vertex function.
    const shadertest::Compiled c = shadertest::Compile(snippet, entry, entry[0] == 'V' ? "vs_3_0" : "ps_3_0");
    ASSERT_TRUE(c.ok) << c.messages;
    seeds.push_back(c.tokens);
  }
  // The seed is fixed and the sequence of mt19937 is defined by the standard, so a failing round
  // comes back on every run. Adding or reordering a random() call changes all later mutations.
  std::mt19937 random(0x5EEDu);
  // Counts the rounds for which the driver returned true. Requiring more than 10 guards against a
  // run in which nearly everything is refused early and little else is exercised.
  u32 accepted = 0;
  for (u32 round = 0; round < 3000; ++round) {
    // Rounds take the seeds in turn, so 3000 rounds give each of the three 1000 mutated copies.
    std::vector<u32> t = seeds[round % seeds.size()];
    const u32 steps = 1 + random() % 3;
    // One to three edits are stacked on a copy. The loop stops once the copy is empty, because the
    // modulo by t.size() would then divide by zero.
    for (u32 k = 0; k < steps && !t.empty(); ++k) {
      const size_t at = random() % t.size();
      // The edits are a flipped bit, a random word, a removed token, a token copied from elsewhere
      // in the same function, a truncation and a swap. Truncating at index 0 empties the function,
      // which is then passed on with size 0.
      switch (random() % 6) {
        case 0: t[at] ^= 1u << (random() % 32); break;
        case 1: t[at] = static_cast<u32>(random()); break;
        case 2: t.erase(t.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 3: t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), t[random() % t.size()]); break;
        case 4: t.resize(at); break;
        default: std::swap(t[at], t[random() % t.size()]); break;
      }
    }
    // The driver takes bytes, hence the token count times 4.
    accepted += shaderfuzz::ExerciseBytecode(reinterpret_cast<const uint8_t*>(t.data()), t.size() * 4) ? 1 : 0;
  }
  // Some mutations keep the function valid (and so were run).
  EXPECT_GT(accepted, 10u);
}

}  // namespace
