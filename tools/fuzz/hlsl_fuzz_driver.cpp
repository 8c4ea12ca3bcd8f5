/*
 * Cuts one byte string into a main shader text and named include files, then parses and lints them
 * together. The pieces reach the include handler and the linter before parsing starts. Entry
 * points are analysed only after a successful parse, while messages, token text and lint run
 * either way.
 */
#include "fuzz/hlsl_fuzz_driver.h"

#include <string_view>

#include "platform/gfx/hlsl/front_end.h"
#include "platform/gfx/hlsl/preprocessor.h"
#include "shaders/memory_include.h"
#include "shaders/shader_lint.h"

namespace hlslfuzz {

namespace {

// Counts the main text too, so at most 7 include files come out.
constexpr size_t kMaxParts = 8;
constexpr size_t kMaxEntries = 16;

}  // namespace

// SplitInput returns the same pieces as long as none holds '\x01', no name holds a newline and
// there are at most 7 includes.
std::string MakeInput(const std::string& text, const std::vector<std::pair<std::string, std::string>>& includes) {
  std::string input = text;
  for (const auto& [name, body] : includes) input += '\x01' + name + '\n' + body;
  return input;
}

std::vector<std::pair<std::string, std::string>> SplitInput(const uint8_t* data, size_t size, std::string* text) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> includes;
  size_t start = 0;
  size_t cut = input.find('\x01');
  *text = std::string(input.substr(0, cut));
  while (cut != std::string_view::npos) {
    start = cut + 1;
    // With six includes stored, 6 + 2 < 8 fails, so the seventh takes all remaining bytes, later
    // '\x01' bytes included.
    cut = includes.size() + 2 < kMaxParts ? input.find('\x01', start) : std::string_view::npos;
    const std::string_view part = input.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    const size_t nl = part.find('\n');
    // A part without a newline becomes a name with an empty body.
    includes.emplace_back(std::string(part.substr(0, nl)),
                          std::string(nl == std::string_view::npos ? std::string_view() : part.substr(nl + 1)));
  }
  return includes;
}

uint32_t ExerciseFrontEnd(const uint8_t* data, size_t size) {
  std::string text;
  const auto includes = SplitInput(data, size, &text);
  shadertools::MemoryInclude include;
  shaderlint::Linter linter;
  linter.AddFile("fuzz.fx", text);
  linter.AddFile("VS_defines.txt", text);
  for (const auto& [name, body] : includes) {
    include.Add(name, body);
    linter.AddFile(name, body);
  }

  const gfx::x::Macro macros[] = {{"USE_MRT1", "1"}, {"GRD_DX9", nullptr}, {nullptr, nullptr}};
  gfx::hlsl::FrontEnd fe;
  uint32_t analysed = 0;
  // The input's size parity picks the flags, so one extra byte switches them.
  if (fe.Parse(text, macros, &include, size % 2 ? 0x8 : 0x8010)) {
    size_t entries = 0;
    for (gfx::hlsl::FunctionDecl* f : fe.Unit().functions) {
      if (entries++ >= kMaxEntries) break;
      analysed += fe.AnalyzeEntry(f->name, "vs_3_0") != nullptr;
      analysed += fe.AnalyzeEntry(f->name, "ps_2_0") != nullptr;
    }
    // The count carries over from the functions: after none, 32 compile states are analysed; after
    // more than 16 it stands at 17, leaving 15.
    for (gfx::hlsl::TechniqueDecl* t : fe.Unit().techniques)
      for (gfx::hlsl::PassDecl* p : t->passes)
        for (const gfx::hlsl::StateAssignment& s : p->states)
          if (s.kind == gfx::hlsl::StateAssignment::Kind::Compile && entries++ < 2 * kMaxEntries)
            analysed += fe.AnalyzeEntry(s.entry, s.profile) != nullptr;
  }
  (void)fe.Messages();
  (void)gfx::hlsl::TokensToText(fe.Tokens());
  for (const shaderlint::Finding& f : linter.Run(false)) (void)shaderlint::FormatFinding(f);
  return analysed;
}

}  // namespace hlslfuzz
