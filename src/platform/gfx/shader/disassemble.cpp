// The disassembler: the decoded program as text, one statement per line.

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/gfx/shader/program.h"

namespace gfx::shader {

namespace {

// The control value matters just for Tex, where it picks between texld, texldp and texldb. Opcodes
// without a case, Dcl and Def among them, give "?"; Disassemble prints declarations and literals
// from their own lists.
const char* OpName(Op op, u32 control) {
  switch (op) {
    case Op::Mov: return "mov";
    case Op::Add: return "add";
    case Op::Sub: return "sub";
    case Op::Mad: return "mad";
    case Op::Mul: return "mul";
    case Op::Rcp: return "rcp";
    case Op::Rsq: return "rsq";
    case Op::Dp3: return "dp3";
    case Op::Dp4: return "dp4";
    case Op::Min: return "min";
    case Op::Max: return "max";
    case Op::Slt: return "slt";
    case Op::Sge: return "sge";
    case Op::Exp: return "exp";
    case Op::Log: return "log";
    case Op::Lrp: return "lrp";
    case Op::Frc: return "frc";
    case Op::Pow: return "pow";
    case Op::Crs: return "crs";
    case Op::Abs: return "abs";
    case Op::Nrm: return "nrm";
    case Op::SinCos: return "sincos";
    case Op::If: return "if";
    case Op::Else: return "else";
    case Op::EndIf: return "endif";
    case Op::Mova: return "mova";
    case Op::TexKill: return "texkill";
    case Op::Tex: return control == kTexProjected ? "texldp" : control == kTexBiased ? "texldb" : "texld";
    case Op::Cmp: return "cmp";
    case Op::Dp2Add: return "dp2add";
    case Op::Dsx: return "dsx";
    case Op::Dsy: return "dsy";
    case Op::TexLdd: return "texldd";
    case Op::TexLdl: return "texldl";
    default: return "?";
  }
}

// The table is indexed by the Usage values, so its order has to follow that enum. A usage past the
// last entry gives "?" instead of reading beyond the table.
const char* UsageName(u32 usage) {
  static const char* const kNames[] = {"position", "blendweight", "blendindices", "normal",   "psize",
                                       "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                       "color",    "fog",         "depth",        "sample"};
  return usage < std::size(kNames) ? kNames[usage] : "?";
}

// The buffer has room for the longest case: a two-letter prefix, the ten digits of a large u32 and
// the terminator. A Misc number other than kMiscPosition prints as vFace.
std::string RegisterName(RegType type, u32 number) {
  char text[24];
  switch (type) {
    case RegType::Temp: std::snprintf(text, sizeof text, "r%u", number); break;
    case RegType::Input: std::snprintf(text, sizeof text, "v%u", number); break;
    case RegType::Const: std::snprintf(text, sizeof text, "c%u", number); break;
    case RegType::Address: std::snprintf(text, sizeof text, "a%u", number); break;
    case RegType::Output: std::snprintf(text, sizeof text, "o%u", number); break;
    case RegType::ColorOut: std::snprintf(text, sizeof text, "oC%u", number); break;
    case RegType::DepthOut: return "oDepth";
    case RegType::Sampler: std::snprintf(text, sizeof text, "s%u", number); break;
    case RegType::ConstBool: std::snprintf(text, sizeof text, "b%u", number); break;
    case RegType::Misc: return number == kMiscPosition ? "vPos" : "vFace";
    default: std::snprintf(text, sizeof text, "?%u", number); break;
  }
  return text;
}

// A full mask is the default and prints nothing. Otherwise bit 0 stands for x up to bit 3 for w,
// so 0x5 gives .xz.
std::string MaskText(u32 mask) {
  if (mask == 0xF) return "";
  std::string s = ".";
  for (u32 c = 0; c < 4; ++c)
    if ((mask >> c) & 1u) s += "xyzw"[c];
  return s;
}

std::string SwizzleText(u8 swizzle) {
  if (swizzle == kSwizzleIdentity) return "";
  std::string s = ".";
  const u32 first = swizzle & 3u;
  // Multiplying by 0x55 copies the 2-bit component into all four fields: first = 2 gives 0xAA,
  // which prints as .z.
  if (swizzle == static_cast<u8>(first * 0x55u)) return s + "xyzw"[first];
  // Trailing repeats of the last component are left out (.xyyy is .xy).
  u32 shown = 4;
  while (shown > 1 && ((swizzle >> (2 * (shown - 1))) & 3u) == ((swizzle >> (2 * (shown - 2))) & 3u)) --shown;
  // For .xyyy (0x54) the loop above lowers shown from 4 to 2, stopping where y differs from x, and
  // .xy is printed.
  for (u32 c = 0; c < shown; ++c) s += "xyzw"[(swizzle >> (2 * c)) & 3u];
  return s;
}

// The sign goes before the register and _abs after it, so kModAbsNegate shows both, and the
// swizzle comes last: -c4[a0.x]_abs.xy.
std::string SourceText(const Source& s) {
  std::string r;
  if (s.modifier == kModNegate || s.modifier == kModAbsNegate) r += "-";
  r += RegisterName(s.type, s.number);
  if (s.relative) r += std::string("[a0.") + "xyzw"[s.relComponent] + "]";
  if (s.modifier == kModAbs || s.modifier == kModAbsNegate) r += "_abs";
  return r + SwizzleText(s.swizzle);
}

// The shortest text that reads back as the same float.
std::string FloatText(f32 v) {
  char text[40];
  // Nine significant digits are enough to tell any two floats apart, so the search ends there;
  // 0.1f already stops at one digit. A NaN compares unequal even to itself, so it goes through all
  // nine tries and keeps the last text.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<f64>(v));
    if (std::strtof(text, nullptr) == v) break;
  }
  return text;
}

}  // namespace

bool Disassemble(const u32* tokens, u32 maxTokens, std::string* text) {
  Program p;
  // Validate also decodes into p. A failure returns before *text is touched, so the caller keeps
  // its old string.
  if (!Validate(tokens, maxTokens, &p, nullptr)) return false;
  std::string& out = *text;
  out = p.vertex ? "vs_3_0\n" : "ps_3_0\n";
  auto declaration = [&](const Declaration& d) {
    if (d.type == RegType::Misc) {
      out += "dcl " + RegisterName(d.type, d.number) + MaskText(d.mask) + "\n";
      return;
    }
    out += std::string("dcl_") + UsageName(d.usage);
    // Index 0 is implied: dcl_texcoord is the first set, dcl_texcoord3 carries its index.
    if (d.usageIndex != 0) out += std::to_string(d.usageIndex);
    out += " " + RegisterName(d.type, d.number) + MaskText(d.mask) + "\n";
  };
  for (const Declaration& d : p.inputs) declaration(d);
  for (const Declaration& d : p.outputs) declaration(d);
  // samplerTypes is indexed by s register, and 0 marks one without a declaration. The bound is the
  // pixel limit for both stages.
  for (u32 s = 0; s < kPixelSamplers; ++s) {
    const u32 type = p.samplerTypes[s];
    if (type == 0) continue;
    out += std::string(type == kTextureCube ? "dcl_cube" : type == kTextureVolume ? "dcl_volume" : "dcl_2d") + " s" +
           std::to_string(s) + "\n";
  }
  for (const Literal& l : p.literals) {
    out += "def c" + std::to_string(l.number);
    for (f32 v : l.value) out += ", " + FloatText(v);
    out += "\n";
  }
  u32 depth = 0;
  for (const Instruction& ins : p.code) {
    // Else and EndIf step out before they are printed, and If and Else step in afterwards, so an
    // else lines up with its if. depth is unsigned and relies on each of them having an open if.
    if (ins.op == Op::Else || ins.op == Op::EndIf) --depth;
    out.append(2 * depth, ' ');
    out += OpName(ins.op, ins.control);
    if (ins.hasDest && ins.dest.saturate) out += "_sat";
    bool first = true;
    auto separator = [&]() {
      out += first ? " " : ", ";
      first = false;
    };
    if (ins.hasDest) {
      separator();
      out += RegisterName(ins.dest.type, ins.dest.number) + MaskText(ins.dest.mask);
    }
    for (u32 i = 0; i < ins.sourceCount; ++i) {
      separator();
      out += SourceText(ins.src[i]);
    }
    out += "\n";
    if (ins.op == Op::If || ins.op == Op::Else) ++depth;
  }
  // The count covers the entries of p.code, including if, else and endif, but not the declarations
  // and defs printed above.
  out += "// " + std::to_string(p.code.size()) + " instructions\n";
  return true;
}

}  // namespace gfx::shader
