/*
 * Executes decoded shader programs over up to eight lanes in lockstep. The constructor builds the
 * constant registers once, and each run then either hands everything to compiled code or steps
 * through the instructions itself. A step copies the sources, swizzled and modified, into scratch
 * lanes, computes a scratch result, and writes it through the mask and saturation to the
 * destination. In Simd mode OpSimd gets the first try at an instruction and the scalar switch
 * takes what it declines, so both must keep the same operations in the same order to give
 * identical bits.
 */
#include "platform/gfx/shader/interpreter.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "platform/gfx/shader/jit.h"
#include "platform/gfx/shader/mathfn.h"

namespace gfx::shader {

namespace {

// The registers private to one run, indexed by component and then by lane. a0 holds integers
// already rounded by mova, ready to be added to a constant register number.
struct Temps {
  LaneVector r[kTempRegisters];
  i32 a0[4][kLanes];
};

// The SSE2 lanes: four lanes per vector, `groups` vectors per component.
// Every operation is the exact IEEE instruction the scalar path compiles to
// (addps/subps/mulps/divps/sqrtps and compares); min and max keep the
// scalar definitions (a < b ? a : b and a >= b ? a : b) for NaN and signed
// zeros.
using V = __m128;

// Unaligned loads and stores are needed because LaneVector is a plain float array with no promise
// of 16-byte alignment.
inline V Load(const f32* p) { return _mm_loadu_ps(p); }
inline void Store(f32* p, V v) { _mm_storeu_ps(p, v); }
// -0.0f has just the sign bit set, which makes it the mask for negation and absolute value.
inline V SignBit() { return _mm_set1_ps(-0.0f); }
// Picks bit by bit, so each lane of the mask has to be all ones or all zeros, as the SSE compares
// produce.
inline V Select(V mask, V yes, V no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }
inline V Min(V a, V b) { return _mm_min_ps(a, b); }  // minps: a < b ? a : b
// maxps computes a > b ? a : b and would return b for equal operands: with a = +0 and b = -0 it
// gives -0, where the definition used here gives +0. Hence the explicit compare.
inline V Max(V a, V b) { return Select(_mm_cmpge_ps(a, b), a, b); }
inline V Abs(V a) { return _mm_andnot_ps(SignBit(), a); }
// The compare is false for negative values and NaN, so the mask turns both into 0 before the upper
// bound is applied: -2 gives 0, NaN gives 0, 1.5 gives 1.
inline V Saturate(V a) { return Min(_mm_and_ps(_mm_cmpge_ps(a, _mm_setzero_ps()), a), _mm_set1_ps(1.0f)); }
// Uses the exact square root and division, since rsqrtps is only an approximation and would break
// the match with the scalar path. Either zero gives +infinity, because Abs clears the sign first.
inline V Rsq(V a) { return _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(Abs(a))); }

// Applies a source modifier to one component's lanes.
void ModifySimd(u8 modifier, f32* lanes, u32 groups) {
  if (modifier != kModNegate && modifier != kModAbs && modifier != kModAbsNegate) return;
  for (u32 g = 0; g < groups; ++g) {
    const V v = Load(lanes + 4 * g);
    // Only the sign bit changes: flipped for negate, cleared for abs, set for the negated abs.
    const V r = modifier == kModNegate ? _mm_xor_ps(v, SignBit())
                : modifier == kModAbs  ? Abs(v)
                                       : _mm_or_ps(v, SignBit());
    Store(lanes + 4 * g, r);
  }
}

// The component-wise and dot-product instructions on vectors; false for the
// ones left to the scalar path (transcendentals, frc, derivatives, texture
// reads, address loads).
bool OpSimd(Op op, const LaneVector (&src)[4], LaneVector& result, u32 groups) {
  const LaneVector& a = src[0];
  const LaneVector& b = src[1];
  const LaneVector& c3 = src[2];
  // Calls fn with a component and the index of a group's first lane, for instructions that treat
  // components independently.
  auto each = [&](auto fn) {
    for (u32 c = 0; c < 4; ++c)
      for (u32 g = 0; g < groups; ++g) Store(result[c] + 4 * g, fn(c, 4 * g));
  };
  // For instructions with one value per lane: it is copied to all four components, and the write
  // mask picks among them later.
  auto all = [&](auto fn) {
    for (u32 g = 0; g < groups; ++g) {
      const V v = fn(4 * g);
      for (u32 c = 0; c < 4; ++c) Store(result[c] + 4 * g, v);
    }
  };
  const V one = _mm_set1_ps(1.0f);
  switch (op) {
    case Op::Mov: each([&](u32 c, u32 l) { return Load(a[c] + l); }); return true;
    case Op::Add: each([&](u32 c, u32 l) { return _mm_add_ps(Load(a[c] + l), Load(b[c] + l)); }); return true;
    case Op::Sub: each([&](u32 c, u32 l) { return _mm_sub_ps(Load(a[c] + l), Load(b[c] + l)); }); return true;
    case Op::Mul: each([&](u32 c, u32 l) { return _mm_mul_ps(Load(a[c] + l), Load(b[c] + l)); }); return true;
    case Op::Mad:
      each([&](u32 c, u32 l) { return _mm_add_ps(_mm_mul_ps(Load(a[c] + l), Load(b[c] + l)), Load(c3[c] + l)); });
      return true;
    case Op::Rcp: all([&](u32 l) { return _mm_div_ps(one, Load(a[0] + l)); }); return true;
    case Op::Rsq: all([&](u32 l) { return Rsq(Load(a[0] + l)); }); return true;
    case Op::Dp3:
    case Op::Dp4:
    case Op::Dp2Add:
      all([&](u32 l) {
        // One running sum serves three instructions: dp2add leaves after two products, dp3 after
        // three, dp4 takes all four. Each addition rounds, so a regrouped sum could differ from
        // the scalar path in the last bit.
        V s = _mm_mul_ps(Load(a[0] + l), Load(b[0] + l));
        s = _mm_add_ps(s, _mm_mul_ps(Load(a[1] + l), Load(b[1] + l)));
        if (op == Op::Dp2Add) return _mm_add_ps(s, Load(c3[0] + l));
        s = _mm_add_ps(s, _mm_mul_ps(Load(a[2] + l), Load(b[2] + l)));
        if (op == Op::Dp3) return s;
        return _mm_add_ps(s, _mm_mul_ps(Load(a[3] + l), Load(b[3] + l)));
      });
      return true;
    case Op::Min: each([&](u32 c, u32 l) { return Min(Load(a[c] + l), Load(b[c] + l)); }); return true;
    case Op::Max: each([&](u32 c, u32 l) { return Max(Load(a[c] + l), Load(b[c] + l)); }); return true;
    case Op::Slt:
      // The compare yields all ones or all zeros per lane, and masking the bits of 1.0f with it
      // leaves 1 or 0. A NaN operand gives 0 here and in Sge.
      each([&](u32 c, u32 l) { return _mm_and_ps(_mm_cmplt_ps(Load(a[c] + l), Load(b[c] + l)), one); });
      return true;
    case Op::Sge:
      each([&](u32 c, u32 l) { return _mm_and_ps(_mm_cmpge_ps(Load(a[c] + l), Load(b[c] + l)), one); });
      return true;
    case Op::Lrp:
      each([&](u32 c, u32 l) {
        // With a = 0.25, b = 8 and z = 4 this is 4 + 0.25 * 4 = 5. The form a * b + (1 - a) * z
        // would round differently.
        const V z = Load(c3[c] + l);
        return _mm_add_ps(z, _mm_mul_ps(Load(a[c] + l), _mm_sub_ps(Load(b[c] + l), z)));
      });
      return true;
    case Op::Abs: each([&](u32 c, u32 l) { return Abs(Load(a[c] + l)); }); return true;
    case Op::Cmp:
      each([&](u32 c, u32 l) {
        // -0.0 counts as >= 0 and takes the second source; NaN fails the compare and takes the
        // third.
        return Select(_mm_cmpge_ps(Load(a[c] + l), _mm_setzero_ps()), Load(b[c] + l), Load(c3[c] + l));
      });
      return true;
    case Op::Crs:
      for (u32 g = 0; g < groups; ++g) {
        const u32 l = 4 * g;
        const V ax = Load(a[0] + l), ay = Load(a[1] + l), az = Load(a[2] + l);
        const V bx = Load(b[0] + l), by = Load(b[1] + l), bz = Load(b[2] + l);
        Store(result[0] + l, _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by)));
        Store(result[1] + l, _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz)));
        Store(result[2] + l, _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx)));
        Store(result[3] + l, _mm_setzero_ps());
      }
      return true;
    case Op::Nrm:
      for (u32 g = 0; g < groups; ++g) {
        const u32 l = 4 * g;
        const V x = Load(a[0] + l), y = Load(a[1] + l), z = Load(a[2] + l);
        V d = _mm_mul_ps(x, x);
        d = _mm_add_ps(d, _mm_mul_ps(y, y));
        d = _mm_add_ps(d, _mm_mul_ps(z, z));
        // Where the squared length is 0, Rsq gives infinity and 0 * infinity would be NaN, so
        // those lanes are masked to 0. The length comes from x, y and z, but w is scaled too: (3,
        // 4, 0, 5) has d = 25 and scale 0.2, giving about (0.6, 0.8, 0, 1).
        const V zero = _mm_cmpeq_ps(d, _mm_setzero_ps());
        const V scale = _mm_andnot_ps(zero, Rsq(d));
        for (u32 c = 0; c < 4; ++c) Store(result[c] + l, _mm_andnot_ps(zero, _mm_mul_ps(Load(a[c] + l), scale)));
      }
      return true;
    default:
      // result is still untouched here, so the caller can run the scalar switch on the same
      // sources.
      return false;
  }
}

}  // namespace

// Keeps a reference to the program, which must outlive the executor. The constants are copied, so
// their arrays are needed only during construction.
Executor::Executor(const Program& program, const ConstantFile& constants, LaneMode mode)
    : m_Program(program), me_Mode(mode) {
  std::memset(m_Floats, 0, sizeof m_Floats);
  const u32 limit = program.vertex ? kVertexConsts : kPixelConsts;
  // The count is cut to the stage's limit: a pixel program takes 224 registers even if 256 are
  // supplied. Registers beyond the count keep the zeros written above.
  const u32 n = constants.floatCount < limit ? constants.floatCount : limit;
  if (constants.floats != nullptr) std::memcpy(m_Floats, constants.floats, sizeof(f32) * 4 * n);
  // Literals go in after the draw's constants so that a def wins over a device value for the same
  // register.
  for (const Literal& l : program.literals) std::memcpy(m_Floats[l.number], l.value, sizeof l.value);
  for (u32 i = 0; i < kBoolConsts; ++i) mb_Bools[i] = constants.bools != nullptr && constants.bools[i] != 0;
  if (mode == LaneMode::Compiled) {
    // A program without compiled code runs in Simd mode. The null pointer is also what sends
    // RunInFloatMode to the interpreter loop.
    mp_Compiled = p_CompiledProgram(program);
    if (mp_Compiled == nullptr) me_Mode = LaneMode::Simd;
  }
}

void Executor::Run(LaneRegisters& regs, TextureSource* textures) const {
  // Looks unused, but its lifetime is the point: the float mode has to hold for the whole call
  // below.
  const ShaderFloatMode floatMode;
  RunInFloatMode(regs, textures);
}

void Executor::RunInFloatMode(LaneRegisters& regs, TextureSource* textures) const {
  if (mp_Compiled != nullptr) {
    mp_Compiled(&regs, textures, m_Floats, mb_Bools);
    return;
  }
  const u32 lanes = regs.laneCount > kLanes ? kLanes : regs.laneCount;
  const bool vs = m_Program.vertex;
  const u32 constLimit = vs ? kVertexConsts : kPixelConsts;
  // Zeroed for each run, so a temporary or address register read before it is written gives 0 and
  // nothing carries over from an earlier run.
  Temps t;
  std::memset(&t, 0, sizeof t);
  for (u32 l = 0; l < kLanes; ++l) regs.killed[l] = false;
  // Sources are copied here and results built in a separate array, so an instruction may read the
  // register it writes: mov r0, r0.yxzw sees the old values throughout.
  LaneVector src[4];
  LaneVector result;

  const bool simd = me_Mode == LaneMode::Simd;
  // Rounded up to whole vectors: 5 lanes need 2 groups. The vector code then also computes the
  // spare lanes of the last group, and the write-back drops them.
  const u32 groups = (lanes + 3) / 4;
  auto readSource = [&](const Source& s, LaneVector& out) {
    // A relative constant can have a different index in each lane, which SSE2 has no gather load
    // for, so it takes the scalar loop below even in Simd mode.
    if (simd && !(s.type == RegType::Const && s.relative)) {
      for (u32 c = 0; c < 4; ++c) {
        // Two bits per component, x lowest: swizzle 0x1B selects 3, 2, 1, 0, that is w, z, y, x.
        const u32 comp = (s.swizzle >> (2 * c)) & 3u;
        const f32* from = s.type == RegType::Temp    ? t.r[s.number][comp]
                          : s.type == RegType::Input ? regs.inputs[s.number][comp]
                          : s.type == RegType::Misc  ? regs.misc[s.number][comp]
                                                     : nullptr;
        for (u32 g = 0; g < groups; ++g) {
          // A null pointer means there are no per-lane values to load: a constant is spread over
          // the vector, and other register types read as 0.
          const V v = from != nullptr               ? Load(from + 4 * g)
                      : s.type == RegType::Const ? _mm_set1_ps(m_Floats[s.number][comp])
                                                 : _mm_setzero_ps();
          Store(out[c] + 4 * g, v);
        }
        ModifySimd(s.modifier, out[c], groups);
      }
      return;
    }
    for (u32 c = 0; c < 4; ++c) {
      const u32 comp = (s.swizzle >> (2 * c)) & 3u;
      switch (s.type) {
        case RegType::Temp:
          for (u32 l = 0; l < lanes; ++l) out[c][l] = t.r[s.number][comp][l];
          break;
        case RegType::Input:
          for (u32 l = 0; l < lanes; ++l) out[c][l] = regs.inputs[s.number][comp][l];
          break;
        case RegType::Misc:
          for (u32 l = 0; l < lanes; ++l) out[c][l] = regs.misc[s.number][comp][l];
          break;
        case RegType::Const:
          if (s.relative) {
            for (u32 l = 0; l < lanes; ++l) {
              // Computed in 64 bits so that the sum cannot wrap. A negative offset is fine while
              // the sum stays in range: c10 with -3 reads c7, while c250 with 10 gives 260,
              // outside the file, and reads 0.
              const i64 index = i64{s.number} + t.a0[s.relComponent][l];
              out[c][l] = index >= 0 && index < constLimit ? m_Floats[index][comp] : 0.0f;
            }
          } else {
            for (u32 l = 0; l < lanes; ++l) out[c][l] = m_Floats[s.number][comp];
          }
          break;
        default:
          for (u32 l = 0; l < lanes; ++l) out[c][l] = 0.0f;
          break;
      }
      switch (s.modifier) {
        case kModNegate:
          for (u32 l = 0; l < lanes; ++l) out[c][l] = -out[c][l];
          break;
        case kModAbs:
          for (u32 l = 0; l < lanes; ++l) out[c][l] = std::fabs(out[c][l]);
          break;
        case kModAbsNegate:
          for (u32 l = 0; l < lanes; ++l) out[c][l] = -std::fabs(out[c][l]);
          break;
        default:
          break;
      }
    }
  };

  // Maps a register to the lanes it is stored in. Depth sits behind the four colour outputs, at
  // outputs[4]. A null result makes the write-back skip the instruction.
  auto destination = [&](const Dest& d) -> LaneVector* {
    switch (d.type) {
      case RegType::Temp: return &t.r[d.number];
      case RegType::Output: return &regs.outputs[d.number];
      case RegType::ColorOut: return &regs.outputs[d.number];
      case RegType::DepthOut: return &regs.outputs[4];
      default: return nullptr;
    }
  };

  const std::vector<Instruction>& code = m_Program.code;
  const u32 count = static_cast<u32>(code.size());
  for (u32 pc = 0; pc < count; ++pc) {
    const Instruction& ins = code[pc];
    switch (ins.op) {
      case Op::If:
        // The loop's ++pc still runs after continue, so execution resumes just behind the jump
        // target: a jump of 5 goes on at 6.
        if (!mb_Bools[ins.src[0].number]) pc = ins.jump;  // lands on else (then runs its body) or endif
        continue;
      case Op::Else:
        // Reached only from the end of a taken if body, since a false condition resumes behind the
        // else. The jump skips the other body.
        pc = ins.jump;
        continue;
      case Op::EndIf:
        continue;
      case Op::TexKill: {
        // texkill carries its operand in dest, but it is read here and not written.
        const LaneVector* r = ins.dest.type == RegType::Temp ? &t.r[ins.dest.number] : &regs.inputs[ins.dest.number];
        for (u32 c = 0; c < 4; ++c) {
          if (((ins.dest.mask >> c) & 1u) == 0) continue;
          // One negative component among those in the mask is enough to kill a lane. -0.0 and NaN
          // do not compare below 0 and leave it alive. The flag is never cleared again within the
          // run.
          for (u32 l = 0; l < lanes; ++l)
            if ((*r)[c][l] < 0.0f) regs.killed[l] = true;
        }
        continue;
      }
      default:
        break;
    }
    // A sampler operand names a register and has no lane values, so its src slot is not filled;
    // the texture case reads the number from the instruction.
    for (u32 i = 0; i < ins.sourceCount; ++i)
      if (ins.src[i].type != RegType::Sampler) readSource(ins.src[i], src[i]);
    const LaneVector& a = src[0];
    const LaneVector& b = src[1];
    const LaneVector& c3 = src[2];
    auto each = [&](auto fn) {
      for (u32 c = 0; c < 4; ++c)
        for (u32 l = 0; l < lanes; ++l) result[c][l] = fn(c, l);
    };
    auto all = [&](auto fn) {
      for (u32 l = 0; l < lanes; ++l) {
        const f32 v = fn(l);
        for (u32 c = 0; c < 4; ++c) result[c][l] = v;
      }
    };
    // The scalar switch runs in Scalar mode and for whatever OpSimd declined. It covers the SIMD
    // instructions too, so a change to one of them has to be made in both places.
    if (!(simd && OpSimd(ins.op, src, result, groups))) switch (ins.op) {
      case Op::Mov: each([&](u32 c, u32 l) { return a[c][l]; }); break;
      case Op::Add: each([&](u32 c, u32 l) { return a[c][l] + b[c][l]; }); break;
      case Op::Sub: each([&](u32 c, u32 l) { return a[c][l] - b[c][l]; }); break;
      case Op::Mul: each([&](u32 c, u32 l) { return a[c][l] * b[c][l]; }); break;
      case Op::Mad:
        each([&](u32 c, u32 l) {
          // The product is rounded before the addition, as mulps followed by addps does. A fused
          // multiply-add would round once and could change the last bit.
          const f32 p = a[c][l] * b[c][l];
          return p + c3[c][l];
        });
        break;
      case Op::Rcp: all([&](u32 l) { return f32_Rcp(a[0][l]); }); break;
      case Op::Rsq: all([&](u32 l) { return f32_Rsq(a[0][l]); }); break;
      case Op::Dp3:
        all([&](u32 l) {
          f32 s = a[0][l] * b[0][l];
          s = s + a[1][l] * b[1][l];
          return s + a[2][l] * b[2][l];
        });
        break;
      case Op::Dp4:
        all([&](u32 l) {
          f32 s = a[0][l] * b[0][l];
          s = s + a[1][l] * b[1][l];
          s = s + a[2][l] * b[2][l];
          return s + a[3][l] * b[3][l];
        });
        break;
      case Op::Dp2Add:
        all([&](u32 l) {
          f32 s = a[0][l] * b[0][l];
          s = s + a[1][l] * b[1][l];
          return s + c3[0][l];
        });
        break;
      case Op::Min: each([&](u32 c, u32 l) { return f32_Min(a[c][l], b[c][l]); }); break;
      case Op::Max: each([&](u32 c, u32 l) { return f32_Max(a[c][l], b[c][l]); }); break;
      case Op::Slt: each([&](u32 c, u32 l) { return a[c][l] < b[c][l] ? 1.0f : 0.0f; }); break;
      case Op::Sge: each([&](u32 c, u32 l) { return a[c][l] >= b[c][l] ? 1.0f : 0.0f; }); break;
      // Exp, Log and Pow read just the first swizzled component of their sources and copy the
      // result to all four.
      case Op::Exp: all([&](u32 l) { return f32_Exp2(a[0][l]); }); break;
      case Op::Log: all([&](u32 l) { return f32_Log2Abs(a[0][l]); }); break;
      case Op::Pow: all([&](u32 l) { return f32_Pow(a[0][l], b[0][l]); }); break;
      case Op::Lrp: each([&](u32 c, u32 l) { return c3[c][l] + a[c][l] * (b[c][l] - c3[c][l]); }); break;
      case Op::Frc: each([&](u32 c, u32 l) { return f32_Frc(a[c][l]); }); break;
      case Op::Abs: each([&](u32 c, u32 l) { return std::fabs(a[c][l]); }); break;
      case Op::Cmp: each([&](u32 c, u32 l) { return a[c][l] >= 0.0f ? b[c][l] : c3[c][l]; }); break;
      case Op::Crs:
        for (u32 l = 0; l < lanes; ++l) {
          result[0][l] = a[1][l] * b[2][l] - a[2][l] * b[1][l];
          result[1][l] = a[2][l] * b[0][l] - a[0][l] * b[2][l];
          result[2][l] = a[0][l] * b[1][l] - a[1][l] * b[0][l];
          result[3][l] = 0.0f;
        }
        break;
      case Op::Nrm:
        for (u32 l = 0; l < lanes; ++l) {
          f32 d = a[0][l] * a[0][l];
          d = d + a[1][l] * a[1][l];
          d = d + a[2][l] * a[2][l];
          // The zero test keeps a zero vector from becoming 0 * infinity, matching the mask in
          // OpSimd.
          const f32 scale = d == 0.0f ? 0.0f : f32_Rsq(d);
          for (u32 c = 0; c < 4; ++c) result[c][l] = d == 0.0f ? 0.0f : a[c][l] * scale;
        }
        break;
      case Op::SinCos:
        for (u32 l = 0; l < lanes; ++l) {
          // The mask is checked here to avoid computing a sine or cosine that would not be
          // written; the 0 put in its place is dropped by the write-back.
          result[0][l] = (ins.dest.mask & 1u) ? f32_Cos(a[0][l]) : 0.0f;
          result[1][l] = (ins.dest.mask & 2u) ? f32_Sin(a[0][l]) : 0.0f;
          result[2][l] = result[3][l] = 0.0f;
        }
        break;
      case Op::Mova:
        // Writes a0 directly and then continues, because destination has no entry for address
        // registers.
        for (u32 c = 0; c < 4; ++c) {
          if (((ins.dest.mask >> c) & 1u) == 0) continue;
          for (u32 l = 0; l < lanes; ++l) {
            // The range test keeps the cast to i32 defined and also fails for NaN. The substitute
            // 1 << 20 lies far past the constant limit, so a relative read through it gives 0.
            // nearbyint follows the current rounding mode; under round-to-nearest, 2.5 becomes 2.
            const f32 v = a[c][l];
            // Far outside the constant file (and NaN) reads nothing.
            t.a0[c][l] = (v > -65536.0f && v < 65536.0f) ? static_cast<i32>(std::nearbyint(v)) : 1 << 20;
          }
        }
        continue;
      case Op::Dsx:
      case Op::Dsy: {
        const bool x = ins.op == Op::Dsx;
        each([&](u32 c, u32 l) {
          // q is the first lane of the quad and p the pixel's place in it. For lane 6, q = 4 and p
          // = 2: dsx takes lane 7 minus lane 6, dsy lane 6 minus lane 4. Both pixels of a row, or
          // of a column, therefore share one difference.
          const u32 q = l & ~3u, p = l & 3u;
          const u32 first = x ? q + (p & 2u) : q + (p & 1u);
          const u32 second = x ? first + 1 : first + 2;
          // In a partly filled quad the second lane may not exist; with 3 lanes, dsx of lane 2
          // would need lane 3 and gives 0.
          return second < lanes ? a[c][second] - a[c][first] : 0.0f;
        });
        break;
      }
      case Op::Tex:
      case Op::TexLdl:
      case Op::TexLdd: {
        const u32 s = ins.src[1].number;
        if (textures != nullptr) {
          TextureRequest request{};
          request.sampler = s;
          request.textureType = m_Program.samplerTypes[s];
          request.control = ins.op == Op::Tex ? ins.control : ins.op == Op::TexLdl ? kTexLod : kTexGrad;
          // The request points into the scratch sources, after swizzle and modifiers, so these
          // pointers hold only until the next instruction overwrites them.
          request.coords = &src[0];
          request.ddx = ins.op == Op::TexLdd ? &src[2] : nullptr;
          request.ddy = ins.op == Op::TexLdd ? &src[3] : nullptr;
          // Sample fills the scratch result rather than the register, so the write mask and
          // saturation still apply to texture reads.
          request.laneCount = lanes;
          textures->Sample(request, &result);
        } else {
          // Without a texture source a read gives opaque black, (0, 0, 0, 1).
          each([](u32 c, u32) { return c == 3 ? 1.0f : 0.0f; });
        }
        break;
      }
      default:
        continue;
    }
    LaneVector* d = destination(ins.dest);
    if (d == nullptr) continue;
    if (simd) {
      // Whole vectors, the last one only up to the lane count.
      const u32 full = lanes / 4;
      for (u32 c = 0; c < 4; ++c) {
        if (((ins.dest.mask >> c) & 1u) == 0) continue;
        for (u32 g = 0; g < groups; ++g) {
          V v = Load(result[c] + 4 * g);
          if (ins.dest.saturate) v = Saturate(v);
          if (g < full) {
            Store((*d)[c] + 4 * g, v);
          } else {
            // The last group may be partial, and lanes at or above the count must keep their old
            // contents, so it goes through a buffer. With 6 lanes, full is 1 and group 1 copies
            // part[0] and part[1] to lanes 4 and 5.
            f32 part[4];
            Store(part, v);
            for (u32 l = 4 * g; l < lanes; ++l) (*d)[c][l] = part[l - 4 * g];
          }
        }
      }
      continue;
    }
    // The scalar write-back visits active lanes only, so it needs no special case for a partial
    // group.
    for (u32 c = 0; c < 4; ++c) {
      if (((ins.dest.mask >> c) & 1u) == 0) continue;
      if (ins.dest.saturate) {
        for (u32 l = 0; l < lanes; ++l) (*d)[c][l] = f32_Saturate(result[c][l]);
      } else {
        for (u32 l = 0; l < lanes; ++l) (*d)[c][l] = result[c][l];
      }
    }
  }
}

}  // namespace gfx::shader
