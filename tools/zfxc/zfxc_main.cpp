// zfxc: flattens an effect for the bigfile: includes resolved within a root
// folder, macros expanded, comments removed, every pass compiled; writes the
// self-contained text.
//   zfxc [-D NAME[=VALUE]]... [-I ROOT] [-o OUT] FILE
// -I ROOT   folder that #include names are resolved in (default: the file's
//           folder); names that leave it are refused by the compiler
// -o OUT    the flattened text (default: standard output)
// Exit status 0 on success, 1 when the effect does not create (diagnostics
// on stderr), 2 on bad arguments or files.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shaders/memory_include.h"
#include "zfxc/effect_flatten.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zfxc [-D NAME[=VALUE]]... [-I ROOT] [-o OUT] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names, values;
  std::string root, out, file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasNext = i + 1 < argc;
    if (a == "-D" && hasNext) {
      const std::string v = argv[++i];
      const size_t eq = v.find('=');
      names.push_back(v.substr(0, eq));
      values.push_back(eq == std::string::npos ? "1" : v.substr(eq + 1));
    } else if (a == "-I" && hasNext) {
      root = argv[++i];
    } else if (a == "-o" && hasNext) {
      out = argv[++i];
    } else if (!a.empty() && a[0] != '-' && file.empty()) {
      file = a;
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();
  std::string source;
  if (!shadertools::ReadWholeFile(file, &source)) {
    std::fprintf(stderr, "zfxc: cannot read %s\n", file.c_str());
    return 2;
  }
  // Every file under the root, by its '/'-separated name relative to it.
  const std::filesystem::path base =
      root.empty() ? std::filesystem::path(file).parent_path() : std::filesystem::path(root);
  shadertools::MemoryInclude include;
  if (!base.empty()) include.AddFolder(base.string());
  std::vector<gfx::x::Macro> macros;
  for (size_t k = 0; k < names.size(); ++k) macros.push_back({names[k].c_str(), values[k].c_str()});
  macros.push_back({nullptr, nullptr});

  const effecttools::FlattenResult result = effecttools::FlattenEffect(source, macros.data(), &include);
  if (!result.messages.empty()) std::fputs(result.messages.c_str(), stderr);
  if (!result.ok) return 1;
  if (out.empty()) {
    std::fputs(result.text.c_str(), stdout);
  } else {
    std::ofstream o(out, std::ios::binary);
    o << result.text;
    if (!o) {
      std::fprintf(stderr, "zfxc: cannot write %s\n", out.c_str());
      return 2;
    }
  }
  std::fprintf(stderr, "zfxc: %u techniques, %u passes\n", result.techniques, result.passes);
  return 0;
}
