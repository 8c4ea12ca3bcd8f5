/*
 * Both entry points end in the same check: a word stream is printed as text, assembled again and
 * compared with the original words. Binary input reaches it after two verifier runs whose verdicts
 * are ignored, while text must assemble first and may yield several streams.
 */
#include "fuzz/script_fuzz_driver.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scriptasm/script_asm.h"

namespace scriptfuzz {

namespace {

const scrasm::Symbols& Symbols() {
  static const scrasm::Symbols symbols = {{"M", 0x03000001}, {"L", 0x03000002}};
  return symbols;
}

int Back(const std::vector<uint32_t>& words) {
  const std::string text = scrasm::Disassemble({"S", words});
  std::vector<scrasm::Stream> back;
  scrasm::Error error;
  // The order matters: a failed assembly or a stream count other than one stops the test before
  // back[0] is read.
  if (!scrasm::Assemble(text, Symbols(), &back, &error) || back.size() != 1 || back[0].words != words) {
    std::fprintf(stderr, "script fuzz: the round trip changed the stream:\n%s\n(%u:%u %s)\n", text.c_str(), error.line,
                 error.column, error.text.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int RunStream(const uint8_t* data, size_t size) {
  // Division drops a partial word: 10 bytes give 2 words, and 3 bytes give an empty stream that
  // still makes the round trip.
  std::vector<uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, 4 * words.size());
  (void)scrasm::Verify(words);
  scrasm::VerifyOptions options;
  options.stackPass = true;
  options.localCount = options.plistCount = options.localSize = 4;
  (void)scrasm::Verify(words, options);
  return Back(words);
}

int RunText(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<scrasm::Stream> streams;
  scrasm::Error error;
  if (!scrasm::Assemble(text, Symbols(), &streams, &error)) return 0;
  for (const scrasm::Stream& s : streams)
    if (Back(s.words) != 0) return 1;
  return 0;
}

}  // namespace scriptfuzz
