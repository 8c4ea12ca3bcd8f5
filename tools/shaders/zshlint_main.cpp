// zshlint: checks a shader folder against the rules of our shader sources
// and compiles every technique's entry points.
//   zshlint [--text-only] <shader folder>
// Prints one line per finding; exits 0 when there is none, 1 otherwise.

#include <cstdio>
#include <cstring>

#include "shaders/shader_lint.h"

int main(int argc, char** argv) {
  bool compile = true;
  const char* root = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--text-only") == 0) compile = false;
    else if (!root) root = argv[i];
    else root = nullptr, i = argc;
  }
  if (!root) {
    std::fprintf(stderr, "usage: zshlint [--text-only] <shader folder>\n");
    return 2;
  }
  const std::vector<shaderlint::Finding> findings = shaderlint::LintFolder(root, compile);
  for (const shaderlint::Finding& f : findings) std::printf("%s\n", shaderlint::FormatFinding(f).c_str());
  if (findings.empty()) std::printf("%s: no findings\n", root);
  return findings.empty() ? 0 : 1;
}
