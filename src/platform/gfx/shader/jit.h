// Decoded programs compiled to machine code (LLVM's ORC JIT). A program is
// lowered to one function that runs all 8 lanes of LaneRegisters at once
// (two 2x2 quads, or 8 vertices) in the widest vectors the CPU has (AVX2,
// else SSE4.1), with exactly the IEEE operations of the interpreter in its
// order: no fused multiply-add, no reassociation, no approximate
// instructions, the same flush-to-zero mode. exp2, log2 and pow run the
// double-precision polynomials of mathfn.cpp on all lanes at once; sine
// and cosine call the interpreter's own functions. Texture reads call the
// sampler, except plain reads of all lanes from a 2D float level with one
// filter (point or bilinear, clamp or power-of-two wrap), or from an L8 or
// A8 level read with point filtering (a video frame's planes), which a
// program or a function compiled once for all programs filters in place
// with the sampler's operations (TextureSource::InlineSources). Code is
// made once per function (keyed by its tokens) and kept for the life of
// the process.
//
// A program the compiler cannot take, or a machine without SSE4.1, gets no
// code: the caller runs the interpreter, and the reason goes to the log
// handler once per program.
#pragma once

#include <string>

#include "platform/gfx/shader/interpreter.h"

namespace gfx::shader {

// The compiled code of a program, made at the first call for its tokens;
// null when it cannot be compiled.
CompiledProgram p_CompiledProgram(const Program& program);

// Why a program cannot be compiled (empty when it can): checked before any
// code is made.
std::string JitRefusal(const Program& program);

// Programs longer than this many instructions are left to the interpreter:
// their compile time would outweigh what they gain.
inline constexpr u32 kJitMaxInstructions = 2048;

// Where fallback messages go (default: standard error). Null restores the
// default.
using JitLogHandler = void (*)(const std::string& line);
void SetJitLogHandler(JitLogHandler handler);

// Compile statistics of the process: programs compiled and the total
// milliseconds spent (lowering, optimisation and code generation), and the
// one-time cost of the code all programs share (the texture read that
// filters float levels in place). The total splits into its three steps:
// building the IR, the IR passes, and code generation with linking.
struct JitStats {
  u32 programs = 0;
  double milliseconds = 0;
  double loweringMilliseconds = 0;
  double optimisingMilliseconds = 0;
  double codeMilliseconds = 0;
  double slowestMilliseconds = 0;
  double sharedMilliseconds = 0;
};
JitStats GetJitStats();

}  // namespace gfx::shader
