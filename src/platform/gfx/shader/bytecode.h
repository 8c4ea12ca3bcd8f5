// The shader bytecode: a stream of 32-bit tokens in the documented vs_3_0 /
// ps_3_0 layout, restricted to the instructions and registers this device
// runs. The compiler writes it, the validator checks it, the decoder turns it
// into a Program, the disassembler prints it.
//
//   version    0xFFFE0300 (vertex) / 0xFFFF0300 (pixel)
//   instruction  opcode bits 0-15, control bits 16-23, following tokens bits 24-27
//   destination  register number bits 0-10, type bits 28-30 and 11-12, write
//                mask bits 16-19, saturate bit 20, bit 31 set
//   source       number and type as above, relative addressing bit 13 (then an
//                a0.x token), swizzle bits 16-23, modifier bits 24-27, bit 31
//   comment      opcode 0xFFFE, length bits 16-30 (skipped)
//   end          0x0000FFFF
#pragma once

#include "platform/sys/types.h"

namespace gfx::shader {

inline constexpr u32 kVertexVersion = 0xFFFE0300u;
inline constexpr u32 kPixelVersion = 0xFFFF0300u;
inline constexpr u32 kEndToken = 0x0000FFFFu;
inline constexpr u32 kCommentOpcode = 0xFFFEu;
// Longest function the validator reads, in tokens (1 MiB).
inline constexpr u32 kMaxTokens = 1u << 18;

enum class Op : u16 {
  Mov = 1, Add = 2, Sub = 3, Mad = 4, Mul = 5, Rcp = 6, Rsq = 7, Dp3 = 8, Dp4 = 9, Min = 10, Max = 11, Slt = 12,
  Sge = 13, Exp = 14, Log = 15, Lrp = 18, Frc = 19, Dcl = 31, Pow = 32, Crs = 33, Abs = 35, Nrm = 36, SinCos = 37,
  If = 40, Else = 42, EndIf = 43, Mova = 46, TexKill = 65, Tex = 66, Def = 81, Cmp = 88, Dp2Add = 90, Dsx = 91,
  Dsy = 92, TexLdd = 93, TexLdl = 95,
};

enum class RegType : u8 {
  Temp = 0, Input = 1, Const = 2, Address = 3, Output = 6, ColorOut = 8, DepthOut = 9, Sampler = 10,
  ConstBool = 14, Misc = 17,
};

// texld control values.
inline constexpr u32 kTexPlain = 0, kTexProjected = 1, kTexBiased = 2;
// Sampler texture types of a dcl.
inline constexpr u32 kTexture2D = 2, kTextureCube = 3, kTextureVolume = 4;
// Source modifiers.
inline constexpr u32 kModNone = 0, kModNegate = 1, kModAbs = 11, kModAbsNegate = 12;
// Misc registers of a pixel shader.
inline constexpr u32 kMiscPosition = 0, kMiscFace = 1;
// Identity swizzle (x y z w, 2 bits each).
inline constexpr u8 kSwizzleIdentity = 0xE4;

// Per-stage limits.
inline constexpr u32 kTempRegisters = 32;
inline constexpr u32 kVertexConsts = 256, kPixelConsts = 224, kBoolConsts = 16;
inline constexpr u32 kVertexInputs = 16, kVertexOutputs = 12, kPixelInputs = 10, kPixelColorOutputs = 4;
inline constexpr u32 kVertexSamplers = 4, kPixelSamplers = 16;
inline constexpr u32 kMaxInstructionSlots = 4096;
inline constexpr u32 kMaxBytes = 65535;

// Declaration usages (as in vertex declarations).
enum Usage : u8 {
  UsagePosition = 0, UsageBlendWeight = 1, UsageBlendIndices = 2, UsageNormal = 3, UsagePSize = 4,
  UsageTexCoord = 5, UsageTangent = 6, UsageBinormal = 7, UsageTessFactor = 8, UsagePositionT = 9,
  UsageColor = 10, UsageFog = 11, UsageDepth = 12, UsageSample = 13,
};

inline u32 InstructionToken(Op op, u32 control, u32 following) {
  return static_cast<u32>(op) | (control << 16) | (following << 24);
}
inline u32 RegisterBits(RegType type, u32 number) {
  const u32 t = static_cast<u32>(type);
  return (number & 0x7FFu) | ((t & 7u) << 28) | ((t >> 3) << 11);
}
inline RegType TypeOf(u32 token) { return static_cast<RegType>(((token >> 28) & 7u) | (((token >> 11) & 3u) << 3)); }
inline u32 NumberOf(u32 token) { return token & 0x7FFu; }
inline u32 DestToken(RegType type, u32 number, u32 mask, bool saturate) {
  return 0x80000000u | RegisterBits(type, number) | (mask << 16) | (saturate ? 1u << 20 : 0u);
}
inline u32 SourceToken(RegType type, u32 number, u8 swizzle, u32 modifier, bool relative) {
  return 0x80000000u | RegisterBits(type, number) | (relative ? 1u << 13 : 0u) | (u32{swizzle} << 16) |
         (modifier << 24);
}

}  // namespace gfx::shader
