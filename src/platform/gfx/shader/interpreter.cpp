#include "platform/gfx/shader/interpreter.h"

#include <cmath>
#include <cstring>

#include "platform/gfx/shader/mathfn.h"

namespace gfx::shader {

namespace {

struct Temps {
  LaneVector r[kTempRegisters];
  i32 a0[4][kLanes];
};

}  // namespace

Executor::Executor(const Program& program, const ConstantFile& constants) : m_Program(program) {
  std::memset(m_Floats, 0, sizeof m_Floats);
  const u32 limit = program.vertex ? kVertexConsts : kPixelConsts;
  const u32 n = constants.floatCount < limit ? constants.floatCount : limit;
  if (constants.floats != nullptr) std::memcpy(m_Floats, constants.floats, sizeof(f32) * 4 * n);
  for (const Literal& l : program.literals) std::memcpy(m_Floats[l.number], l.value, sizeof l.value);
  for (u32 i = 0; i < kBoolConsts; ++i) mb_Bools[i] = constants.bools != nullptr && constants.bools[i] != 0;
}

void Executor::Run(LaneRegisters& regs, TextureSource* textures) const {
  const ShaderFloatMode floatMode;
  const u32 lanes = regs.laneCount > kLanes ? kLanes : regs.laneCount;
  const bool vs = m_Program.vertex;
  const u32 constLimit = vs ? kVertexConsts : kPixelConsts;
  Temps t;
  std::memset(&t, 0, sizeof t);
  for (u32 l = 0; l < kLanes; ++l) regs.killed[l] = false;
  LaneVector src[4];
  LaneVector result;

  auto readSource = [&](const Source& s, LaneVector& out) {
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
        if (!mb_Bools[ins.src[0].number]) pc = ins.jump;  // lands on else (then runs its body) or endif
        continue;
      case Op::Else:
        pc = ins.jump;
        continue;
      case Op::EndIf:
        continue;
      case Op::TexKill: {
        const LaneVector* r = ins.dest.type == RegType::Temp ? &t.r[ins.dest.number] : &regs.inputs[ins.dest.number];
        for (u32 c = 0; c < 4; ++c) {
          if (((ins.dest.mask >> c) & 1u) == 0) continue;
          for (u32 l = 0; l < lanes; ++l)
            if ((*r)[c][l] < 0.0f) regs.killed[l] = true;
        }
        continue;
      }
      default:
        break;
    }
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
    switch (ins.op) {
      case Op::Mov: each([&](u32 c, u32 l) { return a[c][l]; }); break;
      case Op::Add: each([&](u32 c, u32 l) { return a[c][l] + b[c][l]; }); break;
      case Op::Sub: each([&](u32 c, u32 l) { return a[c][l] - b[c][l]; }); break;
      case Op::Mul: each([&](u32 c, u32 l) { return a[c][l] * b[c][l]; }); break;
      case Op::Mad:
        each([&](u32 c, u32 l) {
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
          const f32 scale = d == 0.0f ? 0.0f : f32_Rsq(d);
          for (u32 c = 0; c < 4; ++c) result[c][l] = d == 0.0f ? 0.0f : a[c][l] * scale;
        }
        break;
      case Op::SinCos:
        for (u32 l = 0; l < lanes; ++l) {
          result[0][l] = (ins.dest.mask & 1u) ? f32_Cos(a[0][l]) : 0.0f;
          result[1][l] = (ins.dest.mask & 2u) ? f32_Sin(a[0][l]) : 0.0f;
          result[2][l] = result[3][l] = 0.0f;
        }
        break;
      case Op::Mova:
        for (u32 c = 0; c < 4; ++c) {
          if (((ins.dest.mask >> c) & 1u) == 0) continue;
          for (u32 l = 0; l < lanes; ++l) {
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
          const u32 q = l & ~3u, p = l & 3u;
          const u32 first = x ? q + (p & 2u) : q + (p & 1u);
          const u32 second = x ? first + 1 : first + 2;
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
          request.coords = &src[0];
          request.ddx = ins.op == Op::TexLdd ? &src[2] : nullptr;
          request.ddy = ins.op == Op::TexLdd ? &src[3] : nullptr;
          request.laneCount = lanes;
          textures->Sample(request, &result);
        } else {
          each([](u32 c, u32) { return c == 3 ? 1.0f : 0.0f; });
        }
        break;
      }
      default:
        continue;
    }
    LaneVector* d = destination(ins.dest);
    if (d == nullptr) continue;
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
