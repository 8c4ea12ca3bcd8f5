#include "fuzz/hlsl_fuzz_driver.h"

#include <string_view>

#include "platform/gfx/hlsl/front_end.h"
#include "platform/gfx/hlsl/preprocessor.h"
#include "shaders/memory_include.h"
#include "shaders/shader_lint.h"

namespace hlslfuzz {

namespace {

constexpr size_t kMaxParts = 8;
constexpr size_t kMaxEntries = 16;

}  // namespace

std::string MakeInput(const std::string& text, const std::vector<std::pair<std::string, std::string>>& includes) {
  std::string input = text;
  for (const auto& [name, body] : includes) input += '\x01' + name + '\n' + body;
  return input;
}

uint32_t ExerciseFrontEnd(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t cut = parts.size() + 1 < kMaxParts ? input.find('\x01', start) : std::string_view::npos;
    parts.push_back(input.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  shadertools::MemoryInclude include;
  shaderlint::Linter linter;
  linter.AddFile("fuzz.fx", std::string(parts[0]));
  linter.AddFile("VS_defines.txt", std::string(parts[0]));
  for (size_t i = 1; i < parts.size(); ++i) {
    const size_t nl = parts[i].find('\n');
    const std::string name(parts[i].substr(0, nl));
    const std::string body(nl == std::string_view::npos ? std::string_view() : parts[i].substr(nl + 1));
    include.Add(name, body);
    linter.AddFile(name, body);
  }

  const gfx::x::Macro macros[] = {{"USE_MRT1", "1"}, {"GRD_DX9", nullptr}, {nullptr, nullptr}};
  gfx::hlsl::FrontEnd fe;
  uint32_t analysed = 0;
  if (fe.Parse(parts[0], macros, &include, size % 2 ? 0x8 : 0x8010)) {
    size_t entries = 0;
    for (gfx::hlsl::FunctionDecl* f : fe.Unit().functions) {
      if (entries++ >= kMaxEntries) break;
      analysed += fe.AnalyzeEntry(f->name, "vs_3_0") != nullptr;
      analysed += fe.AnalyzeEntry(f->name, "ps_2_0") != nullptr;
    }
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
