// Configuration lookups rescan the whole text every time. This measures 100
// lookups of keys spread over a 100 KB text with directives (what start-up
// does once) against 100 plain substring searches of the same text, the
// floor of any design without an index.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/config/cfg_text.h"
#include "common/compare.h"

namespace {

std::string MakeText() {
  std::string text;
  int i = 0;
  while (text.size() < 100 * 1024) {
    if (i % 50 == 0) text += "#ifdef PC\n";
    text += "KEY_" + std::to_string(i) + " = " + std::to_string(i * 7) + "   // value " + std::to_string(i) + "\n";
    if (i % 50 == 49) text += "#endif\n";
    ++i;
  }
  return text + "#endif\n";
}

std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int k = 0; k < 100; ++k) keys.push_back("KEY_" + std::to_string(k * 29) + " ");
  return keys;
}

void BM_ConfigLookups(benchmark::State& state) {
  const std::string text = MakeText();
  CFG_LoadText(text.c_str(), static_cast<u32>(text.size()), "demo.bf");
  const std::vector<std::string> keys = Keys();
  for (auto _ : state)
    for (const std::string& key : keys) benchmark::DoNotOptimize(CFG_GetVal(key.c_str()));
  CFG_Reset(0);
}
BENCHMARK(BM_ConfigLookups)->Unit(benchmark::kMicrosecond);

void BM_SubstringSearches(benchmark::State& state) {
  const std::string text = MakeText();
  const std::string_view view(text);
  const std::vector<std::string> keys = Keys();
  for (auto _ : state)
    for (const std::string& key : keys) benchmark::DoNotOptimize(view.find("\n" + key));
}
BENCHMARK(BM_SubstringSearches)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunAndCompare(argc, argv,
                              {{"config lookups vs substring searches", "BM_ConfigLookups", "BM_SubstringSearches"}});
}
