// scr-pkg: packs a script package text into a bigfile.
//   scr-pkg <package.txt> <out.bf>
// The streams in the text are assembled with the engine's registration rows.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "scriptasm/script_asm.h"
#include "scriptpkg/script_pkg.h"

namespace {
int Run(int argc, char** argv);
}  // namespace

int main(int argc, char** argv) {
  // Run holds the whole job so that every return path, failures included, comes back here; its
  // locals are already destroyed when StopRegistration takes the registration down.
  const int rc = Run(argc, argv);
  scrasm::StopRegistration();
  return rc;
}

namespace {
int Run(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scr-pkg <package.txt> <out.bf>\n");
    return 2;
  }
  // Has to come before BuildPackage: without registered rows the assembler would know no mnemonic.
  if (!scrasm::StartRegistration()) {
    std::fprintf(stderr, "scr-pkg: the engine's registration failed\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scr-pkg: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<bfw::Entry> entries;
  std::string error;
  if (!scrpkg::BuildPackage(text, &entries, &error)) {
    // The error text already starts with its line number, so the report reads as path:12: reason.
    std::fprintf(stderr, "%s:%s\n", argv[1], error.c_str());
    return 1;
  }
  bfw::Writer writer;
  // BuildPackage's order is kept, with the models last; each entry is moved out and not used
  // again.
  for (bfw::Entry& e : entries) {
    if (!writer.Add(std::move(e), &error)) {
      std::fprintf(stderr, "scr-pkg: %s\n", error.c_str());
      return 1;
    }
  }
  if (!writer.Write(argv[2], &error)) {
    std::fprintf(stderr, "scr-pkg: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
}  // namespace
