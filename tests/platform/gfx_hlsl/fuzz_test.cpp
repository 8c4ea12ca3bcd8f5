// Seeded mutations of shader text run through the front end and the lint
// (the driver of the libFuzzer target tools/fuzz/hlsl_fuzz): every input must
// end in diagnostics, never in a fault the sanitizers report. A fixed seed
// keeps runs reproducible.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/hlsl_fuzz_driver.h"

namespace {

// Feeds damaged shader text to the front end and lint and relies on a crash or sanitizer report to
// show a fault. The test reads the effects and headers under ZEM_SHADERS_DIR, packs each effect
// with all headers into one input, and adds a handwritten seed. Each seed must first give a result
// above zero; then 2000 inputs are drawn from the seeds, changed by Mutate and run with their
// result ignored, since broken text may rightly be refused.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pieces that steer mutations into the preprocessor's, parser's and lint's
// corners.
const char* const kPieces[] = {
    "#define ", "#undef X\n", "#if ", "#ifdef A\n", "#elif 1\n", "#else\n", "#endif\n", "#include \"", "#include <",
    "##", "#", "\\\n", "/*", "*/", "//", "\"", "(", ")", "{", "}", "[", "]", ";", ",", "<", ">", "technique ",
    "pass ", "compile vs_3_0 ", "VertexShader = ", "sampler_state", "register(c", "register(b", ": POSITION",
    "float4x4 ", "bool ", "M_DECL_BCONST(bool, PS, B, ", "extern ", "for (int i = 0; i < 300; i++) ", "break;",
    "return ", "mul(", "tex2D(", "(S)0", ".xyzw", "._m00", "1e40", "0x", "\x01", "\x01system/common.fxh\n",
    "string VS_BOOL = \"", "1/0", "F(F(F(", "defined(", "USE_MRT1", "\0",
};

// Applies one to four random edits to its own copy of s. The seeds must not be empty, as one edit
// takes a random element of them.
std::string Mutate(std::string s, std::mt19937& random, const std::vector<std::string>& seeds) {
  const int steps = 1 + static_cast<int>(random() % 4);
  for (int k = 0; k < steps; ++k) {
    // The position may equal the size, which lets the inserts append; the single-byte edit has to
    // clamp it to the last character.
    const size_t at = s.empty() ? 0 : random() % (s.size() + 1);
    switch (random() % 6) {
      case 0:
        if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(random());
        break;
      case 1: {
        const char* piece = kPieces[random() % std::size(kPieces)];
        // The "\0" piece has length zero as a C string, so it is given length 1 here and inserts
        // one null byte instead of nothing.
        s.insert(at, piece, *piece ? std::char_traits<char>::length(piece) : 1);
        break;
      }
      case 2:
        s.erase(at, random() % 64);
        break;
      case 3: {
        const size_t from = s.empty() ? 0 : random() % s.size();
        // substr makes a copy first, so inserting a part of the string into itself is well
        // defined.
        s.insert(at, s.substr(from, random() % 128));
        break;
      }
      case 4: {
        const std::string& other = seeds[random() % seeds.size()];
        const size_t from = other.empty() ? 0 : random() % other.size();
        s.insert(at, other.substr(from, random() % 256));
        break;
      }
      default:
        // Cuts the text at the position, which leaves comments, strings and blocks open; it never
        // grows the text.
        s.resize(at);
        break;
    }
  }
  return s;
}

TEST(HlslFuzz, MutatedShadersNeverFaultTheFrontEnd) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> effects;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(ZEM_SHADERS_DIR)) {
    if (!e.is_regular_file()) continue;
    // Relative names with forward slashes match the way sources write their includes, such as
    // "system/common.fxh".
    const std::string name = fs::relative(e.path(), ZEM_SHADERS_DIR).generic_string();
    if (e.path().extension() == ".fxh") headers.emplace_back(name, ReadFile(e.path()));
    if (e.path().extension() == ".fx") effects.push_back(ReadFile(e.path()));
  }
  // The handwritten seed alone would keep the test running, so a wrong or empty shader folder has
  // to be caught here.
  ASSERT_FALSE(effects.empty());
  std::vector<std::string> seeds;
  // Must follow the folder walk, because each input carries the complete list of headers.
  for (const std::string& effect : effects) seeds.push_back(hlslfuzz::MakeInput(effect, headers));
  seeds.push_back(
      "struct S { float4 p : POSITION; float2 t : TEXCOORD0; };\n"
      "static const int N = 3;\n"
      "S VS(float4 p : POSITION, uniform bool b) { S s = (S)0; for (int i = 0; i < N; ++i) { if (i == 1) continue; "
      "s.p += mul(p, float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1)) * float2x2(1,2,3,4)._m11; } s.t = b ? p.xy : p.zw; return s; }\n"
      "technique t < string Script = \"x\"; > { pass { VertexShader = compile vs_3_0 VS(true); "
      "ZEnable = FALSE; ColorWriteEnable = RED | GREEN; } }\n");

  // Every seed is sound.
  for (const std::string& seed : seeds)
    EXPECT_GT(hlslfuzz::ExerciseFrontEnd(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), 0u);

  // Every draw comes from this one generator, so adding or removing a draw, or changing the list
  // of seeds, changes all later inputs.
  std::mt19937 random(20260126);
  for (int i = 0; i < 2000; ++i) {
    const std::string input = Mutate(seeds[random() % seeds.size()], random, seeds);
    hlslfuzz::ExerciseFrontEnd(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
}

}  // namespace
