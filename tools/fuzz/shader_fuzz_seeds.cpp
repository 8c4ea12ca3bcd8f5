// Writes seed inputs of the bytecode fuzz target: every technique entry of
// the shader files named on the command line, compiled, as token files.
//   shader_fuzz_seeds OUTPUT_FOLDER SHADER_ROOT FILE.fx...

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gfx/gfxx.h"
#include "shaders/memory_include.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: shader_fuzz_seeds OUTPUT_FOLDER SHADER_ROOT FILE.fx...\n");
    return 2;
  }
  const std::filesystem::path out = argv[1], root = argv[2];
  shadertools::MemoryInclude include;
  // Everything under the root is read before the first compile, so includes can resolve from
  // memory. Keys are root-relative with forward slashes: ROOT/a/b.fxh is added as "a/b.fxh".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    include.Add(entry.path().lexically_relative(root).generic_string(), text.str());
  }
  int written = 0;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    // Entry names: every "compile xs_3_0 NAME(" of the file.
    size_t at = 0;
    while ((at = source.find("compile ", at)) != std::string::npos) {
      // Stepping past the 8 characters of "compile " also guarantees progress when a failed
      // compile continues the loop.
      at += 8;
      const size_t space = source.find(' ', at);
      const size_t paren = source.find('(', space);
      // Without a space or parenthesis ahead, no later match in this file could be complete
      // either. Otherwise "compile vs_3_0 Main(" yields profile vs_3_0 and entry Main.
      if (space == std::string::npos || paren == std::string::npos) break;
      const std::string profile = source.substr(at, space - at);
      const std::string entry = source.substr(space + 1, paren - space - 1);
      gfx::x::Buffer* code = nullptr;
      if (gfx::x::CompileShader(source.data(), static_cast<u32>(source.size()), nullptr, &include, entry.c_str(),
                                profile.c_str(), 0, &code, nullptr, nullptr) != gfx::Ok)
        continue;
      // The counter rises only after a successful compile and runs across all files, so names go
      // seed1, seed2 without gaps. The output folder must already exist, because ofstream creates
      // no directories.
      std::ofstream seed(out / ("seed" + std::to_string(++written)), std::ios::binary);
      seed.write(static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize());
      code->Release();
    }
  }
  std::printf("%d seeds\n", written);
  return 0;
}
