// Start-up of the shader database with a warm cache folder (50 effects,
// 2,000 cached permutations: nothing is compiled) against plain reads of
// the two cache files it reads, in the same run. The start-up reads the
// shader folder and the description, merges, compacts the compiled-shader
// cache and makes 2,000 device shaders; the ratio printed is the plain
// reads' time over the start-up's (the goal: no worse than 1/3).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "driver/grd_driver.h"
#include "driver/grd_shader_database.h"
#include "math/math_records.h"
#include "platform/gfx/gfx_debug.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEffects = 50;
constexpr u32 kMasks = 20;  // permutations per effect, each a vertex and a pixel shader

std::string gs_Root;

std::string Effect(int n) {
  std::string text = "float4 VS_E(float4 p : POSITION) : POSITION { return p * " + std::to_string(n + 1) + ".0; }\n";
  text += "float4 PS_E() : COLOR0 {\n  float4 c = float4(0, 0, 0, 1);\n";
  for (u32 d = 0; d < 5; ++d) text += "#ifdef USE_D" + std::to_string(d) + "\n  c.x += 0.1;\n#endif\n";
  text += "  return c;\n}\ntechnique tech_E { pass p0 { VertexShader = compile vs_3_0 VS_E(); PixelShader = compile ps_3_0 PS_E(); } }\n";
  return text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fills the shader and cache folders: every permutation compiled once.
bool Prepare() {
  gs_Root = (fs::temp_directory_path() / "zem-shader-startup-bench").string();
  std::error_code ignored;
  fs::remove_all(gs_Root, ignored);
  fs::create_directories(gs_Root + "/Shaders/bench");
  for (int n = 0; n < kEffects; ++n)
    std::ofstream(gs_Root + "/Shaders/bench/effect" + std::to_string(n) + ".fx") << Effect(n);
  auto* db = new GRD_ShaderDatabase((gs_Root + "/Shaders").c_str(), (gs_Root + "/Cache").c_str(), nullptr);
  db->StartUp();
  for (int n = 0; n < kEffects; ++n) {
    const GRD_FX_HANDLE fx(("bench/effect" + std::to_string(n) + ".fx").c_str());
    for (u32 m = 0; m < kMasks; ++m) {
      GRD_ShaderKey key;
      key.u8_Effect = fx.mu8_Index;
      key.u8_Technique = GRD_TECH_HANDLE(fx, "tech_E").mu8_Index;
      key.u32_VertexMask = m << 8;  // distinct vertex permutations of the same code
      key.u32_PixelMask = m & 31;
      GRD_VertexShader* vs = nullptr;
      GRD_PixelShader* ps = nullptr;
      db->GetShaders(key, &vs, &ps);
    }
  }
  delete db;
  return true;
}

void BM_StartUp(benchmark::State& state) {
  u64 sink = 0;
  bench::RunPaired(
      state, 1,
      [&](int) {
        auto* db = new GRD_ShaderDatabase((gs_Root + "/Shaders").c_str(), (gs_Root + "/Cache").c_str(), nullptr);
        db->StartUp();
        sink += db->u32_GetCompileCount() + db->po_GetDescription()->mo_Effects.size();
        delete db;
      },
      [&](int) {
        sink += ReadAll(gs_Root + "/Cache/FxDescription_PC.fxd").size();
        sink += ReadAll(gs_Root + "/Cache/fxlist_PC.fxl").size();
      });
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_StartUp)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  // A warm heap for both sides: blocks come from the heap and freed memory
  // stays with it. Otherwise the C library moves its mmap and trim
  // thresholds after large frees, and the plain reads (whose string grows
  // past 128 KB) run up to four times slower or faster depending on what the
  // start-up freed before them, not on their own work.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  MTH_Init();
  GRD_tt_DeviceSettings settings;
  settings.u32_Width = 64;
  settings.u32_Height = 48;
  settings.u32_Flags = GRD_kSettings_Windowed;
  settings.u32_Window = 1;
  gfx::DeviceConfig config;
  gfx::SetConfig(config);
  if (!GRD_b_CreateDriver(&settings, "no-shaders", (fs::temp_directory_path() / "zem-bench-driver-cache").c_str(), nullptr,
                          0, 0, 0, 0) &&
      GRD_gpo_Driver == nullptr)
    return 1;
  if (!Prepare()) return 1;
  const int result = bench::RunAndCompare(argc, argv, {{"shader start-up vs reading its cache files", "BM_StartUp/iterations:30", ""}});
  GRD_DestroyDriver();
  std::error_code ignored;
  fs::remove_all(gs_Root, ignored);
  return result;
}
