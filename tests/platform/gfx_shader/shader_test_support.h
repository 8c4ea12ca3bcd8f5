// Helpers of the shader tests: compiling text (with the files of Shaders/
// available to #include) and running a compiled pixel or vertex function on
// the interpreter.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/gfxx.h"
#include "platform/gfx/shader/interpreter.h"
#include "shaders/memory_include.h"

namespace shadertest {

// An unopenable path gives an empty string, with no error raised. Binary mode keeps the bytes and
// line endings as they are on disk.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An include handler holding every file of Shaders/.
inline shadertools::MemoryInclude ShaderFolder() {
  shadertools::MemoryInclude include;
  const std::filesystem::path root = ZEM_SHADERS_DIR;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // The key is the path relative to the root with forward slashes on every platform, so a file
    // in a subfolder is found as folder/name.
    include.Add(entry.path().lexically_relative(root).generic_string(), ReadFile(entry.path()));
  }
  return include;
}

struct Compiled {
  bool ok = false;
  std::vector<u32> tokens;
  std::string messages;
};

// Both buffers are looked at whatever the result, so messages can be filled even when ok is true.
// Each is copied out before its Release, which leaves the caller nothing to free.
inline Compiled Compile(const std::string& text, const char* entry, const char* profile,
                        const gfx::x::Macro* macros = nullptr, gfx::x::Include* include = nullptr, u32 flags = 0) {
  Compiled c;
  gfx::x::Buffer* code = nullptr;
  gfx::x::Buffer* errors = nullptr;
  c.ok = gfx::x::CompileShader(text.data(), static_cast<u32>(text.size()), macros, include, entry, profile, flags,
                               &code, &errors, nullptr) == gfx::Ok;
  if (code != nullptr) {
    const u32* p = static_cast<const u32*>(code->GetBufferPointer());
    // GetBufferSize counts bytes and a token is four of them, so 108 bytes become 27 tokens.
    c.tokens.assign(p, p + code->GetBufferSize() / 4);
    code->Release();
  }
  if (errors != nullptr) {
    c.messages = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return c;
}

// No token count is passed, so the tokens must finish with an end token for the reader to know
// where to stop.
inline std::string Disassembly(const std::vector<u32>& tokens) {
  gfx::x::Buffer* text = nullptr;
  if (gfx::x::DisassembleShader(tokens.data(), false, nullptr, &text) != gfx::Ok) return "<invalid>";
  std::string s = static_cast<const char*>(text->GetBufferPointer());
  text->Release();
  return s;
}

}  // namespace shadertest
