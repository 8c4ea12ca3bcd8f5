// The interpreter of decoded programs: structure-of-arrays over lanes, with
// IEEE single-precision arithmetic rounded after every operation and the
// transcendental functions of mathfn.h. A vertex program runs over up to 8
// vertices at once; a pixel program over one or two 2x2 quads (lanes 0-3 and
// 4-7, each quad in the order top-left, top-right, bottom-left,
// bottom-right), where dsx / dsy take right - left of the pixel's row and
// bottom - top of its column.
//
// Instruction semantics:
//   cmp = src0 >= 0 ? src1 : src2     lrp = src2 + src0 * (src1 - src2)
//   min = a < b ? a : b               max = a >= b ? a : b
//   slt / sge give 1 or 0             _sat = min(max(x, 0), 1)
//   dp3 / dp4 / dp2add sum products from x on, rounding each step
//   rcp = 1 / x   rsq = 1 / sqrt(|x|)   frc = x - floor(x)
//   exp = 2^x     log = log2(|x|)       pow = exp2(y * log2(|x|))
//   nrm: a zero vector gives 0         sincos writes cos to .x, sin to .y
//   mova rounds to nearest; relative reads outside c0-c255 give 0.
// `if bN` follows the bool constant for all lanes. Killed lanes keep running
// (for derivatives); the caller drops what they write.
#pragma once

#include "platform/gfx/shader/program.h"

namespace gfx::shader {

inline constexpr u32 kLanes = 8;

using LaneVector = f32[4][kLanes];

// A texture read of the lanes: coordinates (and for texldd the gradients)
// per lane; `control` is the texld control (plain, projected, biased) or
// kTexLod for texldl (LOD in w) or kTexGrad for texldd.
inline constexpr u32 kTexLod = 8, kTexGrad = 9;
struct TextureRequest {
  u32 sampler;      // s register
  u32 textureType;  // kTexture2D, kTextureCube, kTextureVolume
  u32 control;
  const LaneVector* coords;
  const LaneVector* ddx;  // kTexGrad only
  const LaneVector* ddy;
  u32 laneCount;
};

// A 2D level of float texels (r, g, b, a per texel, rows without padding)
// that compiled code filters itself for a plain read of all lanes: point or
// bilinear, each axis clamped, wrapped on a power-of-two size or bordered
// (a tap outside the level takes the border colour). The reads
// are Sample's for that request, operation for operation. (No member
// initializers here or in InlineMips: a sampler holds them for each of its
// bindings, is made for every primitive, and fills them before handing them
// out; zeroing them on every primitive cost a tenth of the tiny-triangle
// workload.)
struct InlineLevel {
  const f32* texels;
  i32 width, height;
  u32 clampU, clampV;    // 1: clamp (also under the border mode); 0: wrap (a mask)
  u32 borderU, borderV;  // 1: an index outside the level reads `border`
  u32 linear;            // 1: bilinear; 0: point
  f32 border[4];         // (r, g, b, a)
  // kInlineFloats: the texels are floats at `texels`. kInlineL8 and
  // kInlineA8: one byte a texel at `bytes` (rows without padding), read as
  // (l, l, l, 1) and (0, 0, 0, a) with l, a = byte / 255 (the sampler's
  // kUnorm8); only point levels are handed out in a byte store.
  u32 store;
  const u8* bytes;
};
inline constexpr u32 kInlineFloats = 0, kInlineL8 = 1, kInlineA8 = 2;

// The levels of a 2D float texture whose point mip filter picks one level
// per lane from the quad's gradients (no bias): levels[f][n] is level n
// read with the magnifying (f = 0) or minifying (f = 1) filter. Compiled
// code takes a plain read of all lanes that land on one level and filter
// from here, with the sampler's level choice (the exponent of the gradient
// length); reads near a level's edge, or spread over levels, go to Sample.
inline constexpr u32 kInlineMipLevels = 16;
struct InlineMips {
  InlineLevel levels[2][kInlineMipLevels];
  f32 width, height;  // of level 0: the gradients' scale
  u32 baseLevel, lastLevel;
  // The level and filter (f * kInlineMipLevels + n) the last read took,
  // written by compiled code: the next read filters it while it works out
  // its own choice, and filters again when the two differ. Starts as a
  // described pair (the base level, magnifying).
  u32 guess;
};

class TextureSource {
 public:
  virtual ~TextureSource() = default;
  virtual void Sample(const TextureRequest& request, LaneVector* out) = 0;
  // What compiled code asks once a run for each sampler it reads plainly:
  // sources[0] the InlineLevel a plain read of all lanes takes when it can
  // be read as one (coordinates within 2^22 texels of the origin),
  // sources[1] the InlineMips chain when there is no such level, each null
  // when none (the read then goes through Sample).
  virtual void InlineSources(u32 sampler, const void** sources) {
    (void)sampler;
    sources[0] = sources[1] = nullptr;
  }
};

// The constant registers of a draw (device state). Defs of the program
// replace the float registers they name.
struct ConstantFile {
  const f32 (*floats)[4] = nullptr;
  u32 floatCount = 0;
  const i32* bools = nullptr;  // 16
};

// Registers a run reads and writes. Vertex shaders: inputs v0-v15, outputs
// o0-o11. Pixel shaders: inputs v0-v9, misc[0] vPos, misc[1] vFace, outputs
// oC0-oC3 in outputs[0-3] and oDepth in outputs[4].x.
struct LaneRegisters {
  LaneVector inputs[16];
  LaneVector misc[2];
  LaneVector outputs[12];
  bool killed[kLanes];
  u32 laneCount = kLanes;
};

// How the lanes are computed: SSE2 over four lanes at a time, or one lane
// at a time. Both run the same IEEE operations in the same order and give
// identical bits (the SSE2 path uses no approximate instruction); the scalar
// path is kept as the reference the tests compare with. Compiled runs the
// program's machine code (jit.h), the same operations again, and falls back
// to Simd when the program has none.
enum class LaneMode : u8 { Simd, Scalar, Compiled };

inline LaneMode LaneModeFor(bool simd, bool compiled) {
  return !simd ? LaneMode::Scalar : compiled ? LaneMode::Compiled : LaneMode::Simd;
}

// The compiled form of a program: runs it over registers.laneCount lanes
// with the given constant registers (256 x 4, defs applied) and bools (16),
// like Executor::Run (the caller sets the shader float mode).
using CompiledProgram = void (*)(LaneRegisters* registers, TextureSource* textures, const f32 (*floats)[4],
                                 const bool* bools);

// Runs one program with one set of constants (a draw's snapshot).
class Executor {
 public:
  Executor(const Program& program, const ConstantFile& constants, LaneMode mode = LaneMode::Simd);
  // Runs the program over registers.laneCount lanes (1 to kLanes). Outputs
  // of lanes at and above laneCount are left as they were.
  void Run(LaneRegisters& registers, TextureSource* textures) const;
  // Run for a caller that already holds a ShaderFloatMode (the pixel and
  // vertex loops take it once per tile or chunk: setting and restoring the
  // control register on every run of 8 lanes cost several percent).
  void RunInFloatMode(LaneRegisters& registers, TextureSource* textures) const;
  // Whether runs go through compiled code.
  bool b_Compiled() const { return mp_Compiled != nullptr; }

 private:
  const Program& m_Program;
  f32 m_Floats[kVertexConsts][4];
  bool mb_Bools[kBoolConsts];
  LaneMode me_Mode;
  CompiledProgram mp_Compiled = nullptr;
};

}  // namespace gfx::shader
