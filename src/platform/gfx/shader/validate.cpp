// The validator and decoder of shader functions (see bytecode.h). Every
// token is read inside [0, maxTokens); any fault refuses the whole function.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/gfx/shader/program.h"

namespace gfx::shader {

namespace {

// Turns a shader token stream into a Program, or refuses it with a message. Validate clears the
// Program and hands it to a Validator, whose Run walks the tokens once: declarations and literals
// are recorded as they are met, and other instructions are looked up in kOps, have their operands
// decoded and are appended to the code. Declarations set bits that later operands are tested
// against, so a dcl must come before the first use of its register. FunctionTokens only steps over
// the stream to find its length, while InputSemantics does a full validation and reads the
// declarations back.
struct OpInfo {
  Op op;
  u8 sources;
  bool dest;
  bool vertex;  // allowed in vertex shaders
  bool pixel;   // allowed in pixel shaders
  bool scalarSources;  // sources need a replicate swizzle
};

// Operand counts here drive the decoding, so a row must match the token layout exactly. TexKill
// has a destination and no sources because its one operand sits in the destination position,
// although it is read. Dcl and Def have no row: Run handles them before the lookup.
constexpr OpInfo kOps[] = {
    {Op::Mov, 1, true, true, true, false},     {Op::Add, 2, true, true, true, false},
    {Op::Sub, 2, true, true, true, false},     {Op::Mad, 3, true, true, true, false},
    {Op::Mul, 2, true, true, true, false},     {Op::Rcp, 1, true, true, true, true},
    {Op::Rsq, 1, true, true, true, true},      {Op::Dp3, 2, true, true, true, false},
    {Op::Dp4, 2, true, true, true, false},     {Op::Min, 2, true, true, true, false},
    {Op::Max, 2, true, true, true, false},     {Op::Slt, 2, true, true, true, false},
    {Op::Sge, 2, true, true, true, false},     {Op::Exp, 1, true, true, true, true},
    {Op::Log, 1, true, true, true, true},      {Op::Lrp, 3, true, true, true, false},
    {Op::Frc, 1, true, true, true, false},     {Op::Pow, 2, true, true, true, true},
    {Op::Crs, 2, true, true, true, false},     {Op::Abs, 1, true, true, true, false},
    {Op::Nrm, 1, true, true, true, false},     {Op::SinCos, 1, true, true, true, true},
    {Op::If, 1, false, true, true, false},     {Op::Else, 0, false, true, true, false},
    {Op::EndIf, 0, false, true, true, false},  {Op::Mova, 1, true, true, false, false},
    {Op::TexKill, 0, true, false, true, false}, {Op::Tex, 2, true, false, true, false},
    {Op::Cmp, 3, true, true, true, false},     {Op::Dp2Add, 3, true, true, true, false},
    {Op::Dsx, 1, true, false, true, false},    {Op::Dsy, 1, true, false, true, false},
    {Op::TexLdd, 4, true, false, true, false}, {Op::TexLdl, 2, true, true, true, false},
};

// Linear search; null means the opcode has no row, which Run reports as unknown.
const OpInfo* FindOp(u32 opcode) {
  for (const OpInfo& o : kOps)
    if (static_cast<u32>(o.op) == opcode) return &o;
  return nullptr;
}

// Builds the swizzle that repeats the lowest two-bit component four times and compares. 0x55 gives
// c = 1 and 1 + 4 + 16 + 64 = 0x55, so it passes; 0xE4 gives c = 0 and 0x00, so it does not.
bool IsReplicate(u8 swizzle) {
  const u8 c = swizzle & 3;
  return swizzle == static_cast<u8>(c | (c << 2) | (c << 4) | (c << 6));
}

// Good for one Run on a freshly cleared Program: the register bits are not reset, and results are
// appended to the Program's vectors. After a failure the Program holds a partial decode, which
// Validate wipes.
class Validator {
 public:
  Validator(const u32* tokens, u32 maxTokens, Program* program, std::string* error)
      : t_(tokens), max_(maxTokens), p_(program), error_(error) {}

  bool Run() {
    // The shortest stream that can pass this test is a version token and an end token. It also
    // makes the read of t_[0] valid.
    if (t_ == nullptr || max_ < 2) return Fail("no tokens");
    if (t_[0] == kVertexVersion) {
      p_->vertex = true;
    } else if (t_[0] == kPixelVersion) {
      p_->vertex = false;
    } else {
      return Fail("unknown version token 0x%08X", t_[0]);
    }
    vs_ = p_->vertex;
    u32 at = 1;
    // Counts decoded instructions only; dcl, def and comments do not use up slots.
    u32 slots = 0;
    // Each entry is the instruction whose jump is still unknown: an if, or its else once one has
    // been seen.
    std::vector<u32> ifs;  // open if instructions (index into code)
    for (;;) {
      if (at >= max_) return Fail("no end token");
      const u32 token = t_[at];
      if (token == kEndToken) {
        at += 1;
        break;
      }
      const u32 opcode = token & 0xFFFFu;
      if (opcode == kCommentOpcode) {
        const u32 length = (token >> 16) & 0x7FFFu;
        if ((token & 0x80000000u) != 0) return Fail("bad comment token at %u", at);
        // Written as a subtraction because at is below max_ here, so it cannot wrap, while at +
        // length could not be trusted for every max_. At most, at lands on max_, and the loop then
        // reports the missing end token.
        if (length >= max_ - at) return Fail("comment at %u runs past the function", at);
        at += 1 + length;
        continue;
      }
      if ((token & 0xF0000000u) != 0) return Fail("bad instruction token 0x%08X at %u", token, at);
      const u32 following = (token >> 24) & 0xFu;
      const u32 control = (token >> 16) & 0xFFu;
      // The last operand must lie inside the buffer. With max_ = 14 and at = 10, three operands
      // fill tokens 11 to 13 and pass; four are refused. Everything that reads args relies on
      // this.
      if (following >= max_ - at) return Fail("instruction at %u runs past the function", at);
      const u32* args = t_ + at + 1;
      // Kept so that the operand checks can name the offending instruction in their messages.
      at_ = at;
      if (opcode == static_cast<u32>(Op::Dcl)) {
        if (control != 0 || following != 2) return Fail("bad dcl at %u", at);
        if (!Declare(args[0], args[1])) return false;
      } else if (opcode == static_cast<u32>(Op::Def)) {
        if (control != 0 || following != 5) return Fail("bad def at %u", at);
        if (!Define(args)) return false;
      } else {
        const OpInfo* info = FindOp(opcode);
        if (info == nullptr) return Fail("unknown opcode %u at %u", opcode, at);
        if (!(vs_ ? info->vertex : info->pixel)) return Fail("opcode %u not allowed in this stage at %u", opcode, at);
        // Only Tex may carry control bits, up to kTexBiased; on other instructions they must be
        // zero.
        if (control != 0 && !(info->op == Op::Tex && control <= kTexBiased))
          return Fail("bad control bits at %u", at);
        Instruction ins;
        ins.op = info->op;
        ins.control = static_cast<u8>(control);
        ins.hasDest = info->dest;
        ins.sourceCount = info->sources;
        if (!Operands(*info, args, following, &ins)) return false;
        if (++slots > kMaxInstructionSlots) return Fail("more than %u instructions", kMaxInstructionSlots);
        // The position this instruction will take, since it is pushed only after the jumps are
        // patched. With if at 3, else at 6 and endif at 9, code[3].jump becomes 6 and code[6].jump
        // becomes 9; without the else, code[3].jump becomes 9.
        const u32 index = static_cast<u32>(p_->code.size());
        if (ins.op == Op::If) {
          if (ifs.size() >= 24) return Fail("if nested too deeply at %u", at);
          ifs.push_back(index);
        } else if (ins.op == Op::Else) {
          // The top entry must still be an if. After an else it is the else itself, so a second
          // else for the same if is refused.
          if (ifs.empty() || p_->code[ifs.back()].op != Op::If) return Fail("else without if at %u", at);
          p_->code[ifs.back()].jump = index;
          // The else takes the place of its if, so the endif patches the else and the nesting
          // depth stays the same.
          ifs.back() = index;
        } else if (ins.op == Op::EndIf) {
          if (ifs.empty()) return Fail("endif without if at %u", at);
          p_->code[ifs.back()].jump = index;
          ifs.pop_back();
        }
        p_->code.push_back(ins);
      }
      at += 1 + following;
    }
    if (!ifs.empty()) return Fail("if without endif");
    // Checked at the end because the write may come anywhere in the function. It needs an output
    // declared as position with index 0 whose bit is set in writtenOutputs_; declaring it alone is
    // not enough.
    if (vs_) {
      bool written = false;
      for (const Declaration& d : p_->outputs)
        if (d.usage == UsagePosition && d.usageIndex == 0) written = written || (writtenOutputs_ >> d.number) & 1;
      if (!written) return Fail("the vertex shader does not write its position");
    }
    p_->tokenCount = at;
    // Copies everything from the version token through the end token, comments included, so the
    // Program does not depend on the caller's buffer. Tokens after the end token are left out.
    p_->function.assign(t_, t_ + at);
    return true;
  }

 private:
  // Returns false so that callers can write return Fail(...). Messages longer than 159 characters
  // are cut. The format attribute counts from 2 because the implicit this is argument 1.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (error_ != nullptr) {
      char text[160];
      va_list args;
      va_start(args, format);
      std::vsnprintf(text, sizeof text, format, args);
      va_end(args);
      *error_ = text;
    }
    return false;
  }

  bool Declare(u32 usageToken, u32 reg) {
    if ((usageToken & 0x80000000u) == 0 || (reg & 0x80000000u) == 0) return Fail("bad dcl tokens at %u", at_);
    if ((reg & 0x0FF0E000u) != 0) return Fail("bad dcl register at %u", at_);
    const RegType type = TypeOf(reg);
    const u32 n = NumberOf(reg);
    const u32 mask = (reg >> 16) & 0xFu;
    // Samplers use another layout of the usage token: the texture type is in bits 27 to 30 and the
    // lower bits must be zero. They are recorded in samplerTypes, not in the declaration lists.
    if (type == RegType::Sampler) {
      const u32 textureType = (usageToken >> 27) & 0xFu;
      if ((usageToken & 0x07FFFFFFu) != 0 || mask != 0xF) return Fail("bad sampler dcl at %u", at_);
      if (textureType != kTexture2D && textureType != kTextureCube && textureType != kTextureVolume)
        return Fail("bad texture type at %u", at_);
      if (n >= (vs_ ? kVertexSamplers : kPixelSamplers)) return Fail("sampler s%u out of range", n);
      // Zero marks an undeclared sampler, so a nonzero entry means a duplicate.
      if (p_->samplerTypes[n] != 0) return Fail("sampler s%u declared twice", n);
      p_->samplerTypes[n] = static_cast<u8>(textureType);
      return true;
    }
    // Leaves only the usage in bits 0 to 4, the usage index in bits 16 to 19 and the marker in bit
    // 31. 0x80010005 passes and decodes to usage 5, index 1.
    if ((usageToken & 0x7FF0FFE0u) != 0 || mask == 0) return Fail("bad usage token at %u", at_);
    Declaration d;
    d.type = type;
    d.number = static_cast<u16>(n);
    d.mask = static_cast<u8>(mask);
    d.usage = static_cast<u8>(usageToken & 0x1Fu);
    d.usageIndex = static_cast<u8>((usageToken >> 16) & 0xFu);
    if (d.usage > UsageSample) return Fail("bad usage %u at %u", d.usage, at_);
    if (type == RegType::Input) {
      // The range test must stay ahead of the shift below, which is valid only for n under 32. The
      // same order is kept for the misc and output registers.
      if (n >= (vs_ ? kVertexInputs : kPixelInputs)) return Fail("input v%u out of range", n);
      if ((declaredInputs_ >> n) & 1) return Fail("input v%u declared twice", n);
      declaredInputs_ |= 1u << n;
      p_->inputs.push_back(d);
    } else if (type == RegType::Misc && !vs_) {
      if (n > kMiscFace) return Fail("misc register %u out of range", n);
      if ((declaredMisc_ >> n) & 1) return Fail("misc register %u declared twice", n);
      declaredMisc_ |= 1u << n;
      p_->inputs.push_back(d);
    } else if (type == RegType::Output && vs_) {
      if (n >= kVertexOutputs) return Fail("output o%u out of range", n);
      if ((declaredOutputs_ >> n) & 1) return Fail("output o%u declared twice", n);
      // Two o registers may not share a usage and index pair, so a semantic identifies at most one
      // output.
      for (const Declaration& o : p_->outputs)
        if (o.usage == d.usage && o.usageIndex == d.usageIndex) return Fail("output semantic declared twice");
      declaredOutputs_ |= 1u << n;
      p_->outputs.push_back(d);
    } else {
      return Fail("register type %u cannot be declared at %u", static_cast<u32>(type), at_);
    }
    return true;
  }

  // Expects five arguments, a register token with full write mask and four values; Run has checked
  // the count.
  bool Define(const u32* args) {
    const u32 reg = args[0];
    if ((reg & 0x80000000u) == 0 || TypeOf(reg) != RegType::Const || ((reg >> 16) & 0xFu) != 0xF ||
        (reg & 0x0FF0E000u) != 0)
      return Fail("bad def register at %u", at_);
    const u32 n = NumberOf(reg);
    if (n >= (vs_ ? kVertexConsts : kPixelConsts)) return Fail("def c%u out of range", n);
    for (const Literal& l : p_->literals)
      if (l.number == n) return Fail("c%u defined twice", n);
    Literal l;
    l.number = static_cast<u16>(n);
    // Copies the raw bits, as the tokens hold the floats' bit patterns and a numeric conversion
    // would change them.
    std::memcpy(l.value, args + 1, sizeof l.value);
    p_->literals.push_back(l);
    return true;
  }

  // Decodes the destination and also records its effects on the Program: temp count, colour
  // outputs, depth and kill. Mova and TexKill return early because the registers they accept are
  // refused by the general switch.
  bool DestOperand(const OpInfo& info, u32 token, Dest* d) {
    if ((token & 0x80000000u) == 0) return Fail("bad destination token at %u", at_);
    // Bits 13-15 (relative, reserved) and 21-27 (other result modifiers and shift) must be clear.
    if ((token & 0x0FE0E000u) != 0) return Fail("bad destination modifiers at %u", at_);
    d->type = TypeOf(token);
    d->number = static_cast<u16>(NumberOf(token));
    d->mask = static_cast<u8>((token >> 16) & 0xFu);
    d->saturate = (token >> 20) & 1u;
    if (d->mask == 0) return Fail("empty write mask at %u", at_);
    const u32 n = d->number;
    if (info.op == Op::Mova) {
      if (d->type != RegType::Address || n != 0 || d->saturate) return Fail("mova must write a0 at %u", at_);
      return true;
    }
    // This operand is read, not written, so it may be a temp or an input that has been declared.
    if (info.op == Op::TexKill) {
      if ((d->type != RegType::Temp && d->type != RegType::Input) || d->saturate) return Fail("bad texkill operand at %u", at_);
      if (d->type == RegType::Temp && n >= kTempRegisters) return Fail("r%u out of range", n);
      if (d->type == RegType::Input && (n >= kVertexInputs || !((declaredInputs_ >> n) & 1)))
        return Fail("v%u used before its dcl", n);
      p_->usesKill = true;
      return true;
    }
    switch (d->type) {
      case RegType::Temp:
        if (n >= kTempRegisters) return Fail("r%u out of range", n);
        // The count is the highest number plus one: r5 raises a count of 3 to 6, and a later r2
        // leaves it at 6.
        if (n + 1 > p_->tempCount) p_->tempCount = n + 1;
        break;
      case RegType::Output:
        if (!vs_ || n >= kVertexOutputs) return Fail("bad output register at %u", at_);
        if (!((declaredOutputs_ >> n) & 1)) return Fail("o%u written before its dcl", n);
        writtenOutputs_ |= 1u << n;
        break;
      case RegType::ColorOut:
        if (vs_ || n >= kPixelColorOutputs) return Fail("bad colour output at %u", at_);
        p_->colorOutputs |= 1u << n;
        break;
      case RegType::DepthOut:
        if (vs_ || n != 0) return Fail("bad depth output at %u", at_);
        p_->writesDepth = true;
        break;
      default:
        return Fail("cannot write register type %u at %u", static_cast<u32>(d->type), at_);
    }
    // A mask of 0x7 leaves 0x4 after clearing x and y, so a sincos that also writes z is refused.
    if (info.op == Op::SinCos && (d->mask & ~3u) != 0) return Fail("sincos writes x and y only at %u", at_);
    if (info.op == Op::Crs && (d->mask & ~7u) != 0) return Fail("crs writes x, y and z only at %u", at_);
    if (d->type != RegType::Temp && d->type != RegType::Output && d->type != RegType::ColorOut &&
        d->type != RegType::DepthOut)
      return Fail("bad destination at %u", at_);
    return true;
  }

  // Takes one token from args, or two when the operand is relative, and advances used to match.
  // That is why used is shared by all operands of an instruction and slot is passed separately.
  bool SourceOperand(const OpInfo& info, u32 slot, const u32* args, u32 count, u32* used, Source* s) {
    if (*used >= count) return Fail("missing operand at %u", at_);
    const u32 token = args[(*used)++];
    if ((token & 0x80000000u) == 0 || (token & 0x0000C000u) != 0)
      return Fail("bad source token at %u", at_);
    s->type = TypeOf(token);
    s->number = static_cast<u16>(NumberOf(token));
    s->swizzle = static_cast<u8>((token >> 16) & 0xFFu);
    s->modifier = static_cast<u8>((token >> 24) & 0xFu);
    s->relative = (token >> 13) & 1u;
    if (s->modifier != kModNone && s->modifier != kModNegate && s->modifier != kModAbs && s->modifier != kModAbsNegate)
      return Fail("bad source modifier at %u", at_);
    const u32 n = s->number;
    // The texture reads carry their sampler as the second source. Any other operand naming a
    // sampler falls through to the switch and is refused.
    const bool samplerSlot = (info.op == Op::Tex || info.op == Op::TexLdl || info.op == Op::TexLdd) && slot == 1;
    const bool plain = s->modifier == kModNone && s->swizzle == kSwizzleIdentity && !s->relative;
    if (s->relative) {
      if (!vs_ || s->type != RegType::Const) return Fail("relative addressing only on vertex constants at %u", at_);
      // The address token is an extra operand, so the count is tested again before it is read.
      if (*used >= count) return Fail("missing address token at %u", at_);
      const u32 a = args[(*used)++];
      if ((a & 0x80000000u) == 0 || TypeOf(a) != RegType::Address || NumberOf(a) != 0 || (a & 0x0F00E000u) != 0 ||
          !IsReplicate(static_cast<u8>((a >> 16) & 0xFFu)))
        return Fail("bad address token at %u", at_);
      // With a replicate swizzle, the low two bits name the one a0 component: 0xAA gives 2, which
      // is z.
      s->relComponent = static_cast<u8>((a >> 16) & 3u);
    }
    if (samplerSlot) {
      if (s->type != RegType::Sampler || !plain) return Fail("bad sampler operand at %u", at_);
      // The limit guards the array index. It also serves vertex shaders: Declare refuses their
      // samplers from kVertexSamplers up, so those entries stay zero and are refused here.
      if (n >= kPixelSamplers || p_->samplerTypes[n] == 0) return Fail("s%u used before its dcl", n);
      return true;
    }
    // An if accepts only a plain b register, and its number must be in range before it becomes a
    // bit of usedBools.
    if (info.op == Op::If) {
      if (s->type != RegType::ConstBool || s->modifier != kModNone || s->relative || n >= kBoolConsts)
        return Fail("if needs a b register at %u", at_);
      p_->usedBools |= 1u << n;
      return true;
    }
    if (info.scalarSources && !IsReplicate(s->swizzle)) return Fail("scalar operand needs one component at %u", at_);
    switch (s->type) {
      case RegType::Temp:
        if (n >= kTempRegisters) return Fail("r%u out of range", n);
        if (n + 1 > p_->tempCount) p_->tempCount = n + 1;
        break;
      case RegType::Input:
        if (n >= kVertexInputs || !((declaredInputs_ >> n) & 1)) return Fail("v%u used before its dcl", n);
        break;
      case RegType::Const:
        // For a relative operand this limits only the base number, as the value of a0 is not known
        // until the shader runs.
        if (n >= (vs_ ? kVertexConsts : kPixelConsts)) return Fail("c%u out of range", n);
        break;
      case RegType::Misc:
        if (vs_ || n > kMiscFace || !((declaredMisc_ >> n) & 1)) return Fail("misc register used before its dcl");
        break;
      default:
        return Fail("cannot read register type %u at %u", static_cast<u32>(s->type), at_);
    }
    return true;
  }

  // Decodes the destination first, then the sources in slot order, matching the token order.
  bool Operands(const OpInfo& info, const u32* args, u32 count, Instruction* ins) {
    u32 used = 0;
    if (info.dest) {
      if (count == 0) return Fail("missing destination at %u", at_);
      if (!DestOperand(info, args[used++], &ins->dest)) return false;
    }
    for (u32 i = 0; i < info.sources; ++i)
      if (!SourceOperand(info, i, args, count, &used, &ins->src[i])) return false;
    // Leftover tokens are a fault too. An add with one relative source needs four tokens,
    // destination, two sources and an address token, so a count of five is refused.
    if (used != count) return Fail("operand count of instruction at %u is %u, not %u", at_, count, used);
    return true;
  }

  const u32* t_;
  const u32 max_;
  Program* p_;
  std::string* error_;
  // Set from the version token before any operand is decoded; it selects the register limits and
  // the allowed types.
  bool vs_ = true;
  u32 at_ = 0;
  // One bit per register number, bit n for register n, so numbers are range-checked before they
  // are used as a shift.
  u32 declaredInputs_ = 0, declaredOutputs_ = 0, declaredMisc_ = 0, writtenOutputs_ = 0;
};

}  // namespace

// The program must not be null and loses its old contents even on failure, when it ends up empty.
// On success error is left untouched.
bool Validate(const u32* tokens, u32 maxTokens, Program* program, std::string* error) {
  *program = Program{};
  Validator v(tokens, maxTokens, program, error);
  if (v.Run()) return true;
  *program = Program{};
  return false;
}

// Takes the operand counts at face value, so a nonzero result does not mean that Validate will
// accept the function.
u32 FunctionTokens(const u32* tokens, u32 maxTokens) {
  if (tokens == nullptr || maxTokens < 2) return 0;
  if (tokens[0] != kVertexVersion && tokens[0] != kPixelVersion) return 0;
  u32 at = 1;
  while (at < maxTokens) {
    const u32 token = tokens[at];
    if (token == kEndToken) return at + 1;
    const u32 opcode = token & 0xFFFFu;
    // The low half matches the end token's opcode but the whole token did not equal kEndToken, so
    // the stream is malformed.
    if (opcode == 0xFFFFu) return 0;
    u32 following;
    if (opcode == kCommentOpcode) {
      following = (token >> 16) & 0x7FFFu;
    } else {
      if ((token & 0x80000000u) != 0) return 0;
      following = (token >> 24) & 0xFu;
    }
    // Stricter than the test in Run: a further token must remain for the end token. With maxTokens
    // = 5 and at = 2, one operand moves on to token 4, while two would leave nothing to read.
    if (following >= maxTokens - at - 1) return 0;
    at += 1 + following;
  }
  return 0;
}

// Counting goes on past capacity, so a result larger than capacity tells the caller that out was
// cut short. Passing a null out gives the count alone.
i32 InputSemantics(const u32* tokens, u32 maxTokens, InputSemantic* out, u32 capacity) {
  Program p;
  if (!Validate(tokens, maxTokens, &p, nullptr)) return -1;
  u32 n = 0;
  for (const Declaration& d : p.inputs) {
    if (d.type != RegType::Input) continue;
    if (out != nullptr && n < capacity) out[n] = {d.usage, d.usageIndex};
    ++n;
  }
  return static_cast<i32>(n);
}

}  // namespace gfx::shader
