// scr-asm: the node-stream assembler, disassembler and verifier.
//   scr-asm assemble <in.txt> <out.bin>     every stream, one after the other
//   scr-asm disassemble <in.bin> [name]     one stored stream to the text form
//   scr-asm verify <in.bin>                 the verifier's findings; exit 1 on any
//                                           that is not a note
// Stored streams are little-endian 32-bit words.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "scriptasm/script_asm.h"

namespace {

// Binary mode keeps the bytes unchanged. An empty file succeeds with an empty string; a failed
// open leaves the output untouched.
bool ReadFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// One to three trailing bytes are dropped without an error: 10 bytes give 2 words.
std::vector<uint32_t> Words(const std::string& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  // The casts to uint8_t stop a negative char from spreading its sign into the higher bytes, and
  // the top byte is widened to unsigned before its shift into bit 31.
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint8_t>(bytes[4 * i]) | static_cast<uint8_t>(bytes[4 * i + 1]) << 8 |
               static_cast<uint8_t>(bytes[4 * i + 2]) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 3])) << 24;
  return words;
}

int Usage() {
  std::fprintf(stderr, "usage: scr-asm assemble <in.txt> <out.bin> | disassemble <in.bin> [name] | verify <in.bin>\n");
  return 2;
}

}  // namespace

namespace {
// Declared ahead so that main can call it; the definition follows main.
int Run(int argc, char** argv);
}  // namespace

// Run has many early returns, so the registration is stopped here, once, after all of them. That
// includes a usage error returned before registration began.
int main(int argc, char** argv) {
  const int rc = Run(argc, argv);
  scrasm::StopRegistration();
  return rc;
}

namespace {
// Exit codes are 0 for success, 1 for a failure or a refused stream, and 2 for wrong usage.
// Registration and reading the input come before the command is matched, so an unknown command
// with an unreadable file reports the file and returns 1.
int Run(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (!scrasm::StartRegistration()) {
    std::fprintf(stderr, "scr-asm: the engine's registration failed\n");
    return 1;
  }
  std::string input;
  if (!ReadFile(argv[2], &input)) {
    std::fprintf(stderr, "scr-asm: cannot read %s\n", argv[2]);
    return 1;
  }
  if (command == "assemble" && argc == 4) {
    std::vector<scrasm::Stream> streams;
    scrasm::Error error;
    // The output is opened only after assembly succeeds, so a source error leaves an existing
    // output file as it was.
    if (!scrasm::Assemble(input, {}, &streams, &error)) {
      std::fprintf(stderr, "%s:%u:%u: %s\n", argv[2], error.line, error.column, error.text.c_str());
      return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    for (const scrasm::Stream& s : streams)
      for (uint32_t w : s.words) {
        // Bytes are split by shifts, independent of host order: 0x11223344 is written as 44 33 22
        // 11, which Words reads back.
        const char b[4] = {static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                           static_cast<char>(w >> 24)};
        out.write(b, 4);
      }
    return out ? 0 : 1;
  }
  // The whole input is taken as a single stream, named "Stream" unless a name is given.
  if (command == "disassemble" && argc <= 4) {
    const std::string text = scrasm::Disassemble({argc == 4 ? argv[3] : "Stream", Words(input)});
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (command == "verify" && argc == 3) {
    const std::vector<scrasm::Finding> findings = scrasm::Verify(Words(input));
    bool refused = false;
    for (const scrasm::Finding& f : findings) {
      std::printf("word %u: %s%s\n", f.word, f.note ? "note: " : "", f.text.c_str());
      // The loop goes on after a refusal so that every finding is printed. Two notes alone return
      // 0; a note and one other finding return 1.
      refused = refused || !f.note;
    }
    return refused ? 1 : 0;
  }
  return Usage();
}
}  // namespace
