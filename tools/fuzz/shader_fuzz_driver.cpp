/*
 * Input bytes become whole tokens that the validator judges first. A refusal ends the run, while
 * an accepted function must also disassemble and reflect its inputs before the interpreter runs it
 * twice. A stage that breaks this contract traps, so the fuzzer reports a crash.
 */
#include "fuzz/shader_fuzz_driver.h"

#include <cstring>
#include <string>

#include "platform/gfx/shader/interpreter.h"
#include "platform/gfx/shader/program.h"

namespace shaderfuzz {

bool ExerciseBytecode(const uint8_t* data, size_t size) {
  std::vector<u32> tokens(size / 4);
  if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
  const u32 count = static_cast<u32>(tokens.size());
  gfx::shader::Program program;
  std::string why;
  if (!gfx::shader::Validate(tokens.data(), count, &program, &why)) {
    if (why.empty()) __builtin_trap();  // a refusal always says why
    return false;
  }
  std::string text;
  if (!gfx::shader::Disassemble(tokens.data(), count, &text)) __builtin_trap();
  gfx::shader::InputSemantic semantics[64];
  if (gfx::shader::InputSemantics(tokens.data(), count, semantics, 64) < 0) __builtin_trap();
  // Run it over 8 lanes with both settings of every bool.
  static f32 floats[256][4];
  // Each constant component gets a fixed, mostly distinct value, so runs repeat exactly: register
  // 5, component 2 holds 1.25 - 2 = -0.75.
  for (u32 r = 0; r < 256; ++r)
    for (u32 c = 0; c < 4; ++c) floats[r][c] = static_cast<f32>(r) * 0.25f - static_cast<f32>(c);
  i32 bools[16];
  for (int pass = 0; pass < 2; ++pass) {
    for (i32& b : bools) b = pass;
    gfx::shader::ConstantFile constants;
    constants.floats = floats;
    constants.floatCount = 256;
    constants.bools = bools;
    const gfx::shader::Executor executor(program, constants);
    // Fresh zeroed registers keep the first pass's results out of the second.
    gfx::shader::LaneRegisters regs{};
    // Neighbouring lanes differ by one, so a comparison on an input can split them: register 1,
    // component 2 runs from -3 in lane 0 upwards.
    for (u32 r = 0; r < 16; ++r)
      for (u32 c = 0; c < 4; ++c)
        for (u32 l = 0; l < gfx::shader::kLanes; ++l) regs.inputs[r][c][l] = static_cast<f32>(l) - static_cast<f32>(r + c);
    regs.laneCount = gfx::shader::kLanes;
    executor.Run(regs, nullptr);
  }
  return true;
}

}  // namespace shaderfuzz
