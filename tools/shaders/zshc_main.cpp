// zshc: compiles one entry point of a shader file and prints its disassembly
// and where its uniforms landed.
//   zshc [-D NAME[=VALUE]]... [-I ROOT] [-o OUT] [-d] [-r] [-Zpr] -E ENTRY -T PROFILE FILE
// -I ROOT   folder that #include names are resolved in (default: the file's folder)
// -o OUT    writes the function's tokens to OUT
// -d        prints the disassembly (the default when neither -d nor -r is given)
// -r        prints the register use
// -Zpr      packs matrices by rows (compile flag 0x8)
// Exit status 0 on success, 1 when the compile fails (diagnostics on stderr),
// 2 on bad arguments.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/gfxx.h"
#include "platform/gfx/hlsl/codegen.h"
#include "platform/gfx/hlsl/front_end.h"
#include "platform/gfx/shader/program.h"
#include "shaders/memory_include.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zshc [-D NAME[=VALUE]]... [-I ROOT] [-o OUT] [-d] [-r] [-Zpr] -E ENTRY -T PROFILE FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names, values;
  std::string root, out, entry, profile, file;
  bool disassemble = false, registers = false;
  u32 flags = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-D" && next(&v)) {
      const size_t eq = v.find('=');
      names.push_back(v.substr(0, eq));
      values.push_back(eq == std::string::npos ? "1" : v.substr(eq + 1));
    } else if (a == "-I" && next(&root)) {
    } else if (a == "-o" && next(&out)) {
    } else if (a == "-E" && next(&entry)) {
    } else if (a == "-T" && next(&profile)) {
    } else if (a == "-d") {
      disassemble = true;
    } else if (a == "-r") {
      registers = true;
    } else if (a == "-Zpr") {
      flags |= gfx::x::kCompilePackRowMajor;
    } else if (!a.empty() && a[0] != '-' && file.empty()) {
      file = a;
    } else {
      return Usage();
    }
  }
  if (entry.empty() || profile.empty() || file.empty()) return Usage();
  if (!disassemble && !registers) disassemble = true;
  std::string text;
  if (!shadertools::ReadWholeFile(file, &text)) {
    std::fprintf(stderr, "zshc: cannot read %s\n", file.c_str());
    return 2;
  }
  const std::filesystem::path base = root.empty() ? std::filesystem::path(file).parent_path() : std::filesystem::path(root);
  shadertools::MemoryInclude include;
  if (!base.empty()) include.AddFolder(base.string());
  std::vector<gfx::x::Macro> macros;
  for (size_t k = 0; k < names.size(); ++k) macros.push_back({names[k].c_str(), values[k].c_str()});
  macros.push_back({nullptr, nullptr});

  gfx::hlsl::FrontEnd front;
  gfx::hlsl::GeneratedCode code;
  bool ok = false;
  if (front.Parse(text, macros.data(), &include, flags)) {
    if (const gfx::hlsl::EntryInfo* info = front.AnalyzeEntry(entry, profile))
      ok = gfx::hlsl::GenerateCode(*info, front.Diags(), &code);
  }
  const std::string messages = front.Messages();
  if (!messages.empty()) std::fputs(messages.c_str(), stderr);
  if (!ok) return 1;
  if (disassemble) {
    std::string listing;
    gfx::shader::Disassemble(code.tokens.data(), static_cast<u32>(code.tokens.size()), &listing);
    std::fputs(listing.c_str(), stdout);
  }
  if (registers) {
    for (const gfx::hlsl::RegisterUse& r : code.registers)
      std::printf("// %s: %c%u%s\n", r.name.c_str(), r.registerClass, r.first,
                  r.count > 1 ? ("-" + std::string(1, r.registerClass) + std::to_string(r.first + r.count - 1)).c_str()
                              : "");
    std::printf("// %u instructions, %u temporaries, %zu bytes\n", code.instructions, code.temporaries,
                code.tokens.size() * 4);
  }
  if (!out.empty()) {
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(code.tokens.data()), static_cast<std::streamsize>(code.tokens.size() * 4));
    if (!o) {
      std::fprintf(stderr, "zshc: cannot write %s\n", out.c_str());
      return 2;
    }
  }
  return 0;
}
