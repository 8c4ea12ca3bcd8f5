// Brush texels per second: one stroke of a 64 x 64 stamp over a 512 x 512
// canvas (a flat 16 x 16 grid of quads mapped onto the whole canvas, the
// stamp covering most of it, so the walk paints nearly every triangle)
// against a memcpy of the bytes of the texels the stroke touches, in one
// run. The canvas and stamp are lockable textures of the Soft device
// behind a display on a headless window. The ratio printed is the stroke's
// texels a second over the copy's: the share of plain memory bandwidth a
// stroke reaches (goal: 0.02 or more), from the fastest round of each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "common/compare.h"
#include "driver/grd_texture.h"
#include "math/math_vectors.h"
#include "platform/gfx/gfx_debug.h"
#include "platform/window/window.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material_brush.h"
#include "visual/k3d_material_paint.h"
#include "visual/materials/k3d_texture.h"

namespace {

namespace fs = std::filesystem;

constexpr u32 kCanvas = 512;
constexpr u32 kStamp = 64;
constexpr u32 kGrid = 16;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "brush_bench: %s\n", what);
  std::exit(1);
}

class Scene {
 public:
  Scene() {
    MTH_Init();
    mo_Folder = fs::temp_directory_path() / ("zem-brush-bench-" + std::to_string(::getpid()));
    fs::create_directories(mo_Folder);
    wnd::b_ForceHeadless(true);
    wnd::WindowDesc desc;
    desc.className = "ZeM";
    desc.title = "brush";
    desc.width = 64;
    desc.height = 64;
    mpo_Window = wnd::Window::p_Create(desc);
    if (mpo_Window == nullptr) Fail("no headless window");
    gfx::DeviceConfig config;
    config.backend = gfx::BackendKind::Soft;
    config.workers = 1;
    config.windowSink = false;
    config.modes = {{64, 64, 60, gfx::Format::X8R8G8B8}};
    gfx::SetConfig(config);
    mpo_Display = new K3D_S;
    mpo_Display->SetDriverFolders(ZEM_SHADERS_DIR, (mo_Folder / "Cache").c_str());
    if (mpo_Display->b_Create(mpo_Window->u32_Id(), 0) == 0) Fail("the display cannot be made");

    Make(mo_Canvas, kCanvas, [](u32, u32, u8* p) { std::memset(p, 0, 4); });
    Make(mo_Stamp, kStamp, [](u32 x, u32 y, u8* p) {
      p[0] = static_cast<u8>(x * 4);
      p[1] = static_cast<u8>(y * 4);
      p[2] = static_cast<u8>(255 - x * 2);
      p[3] = 255;
    });
    mo_Brush.mast_Layers[0].po_BaseTexture = &mo_Canvas;
    mo_Brush.mast_Layers[0].u32_Flags |= 0x2;

    // A flat grid of kGrid x kGrid quads over uv [0, 1].
    const u32 side = kGrid + 1;
    mo_Mesh.b_Create(side * side, 0, 0, side * side, 1, 0, 0, 0, 0);
    for (u32 y = 0; y < side; ++y)
      for (u32 x = 0; x < side; ++x) {
        const f32 u = static_cast<f32>(x) / kGrid, v = static_cast<f32>(y) / kGrid;
        mo_Mesh.SetPoint(y * side + x, u, v, 0.0f);
        mo_Mesh.SetUV(y * side + x, u, v, 0);
      }
    mo_Mesh.SetElement(0, 2 * kGrid * kGrid, 0, 0xFFFF, 0);
    u32 t = 0;
    for (u32 y = 0; y < kGrid; ++y)
      for (u32 x = 0; x < kGrid; ++x) {
        const u16 a = static_cast<u16>(y * side + x), b = static_cast<u16>(a + 1), c = static_cast<u16>(a + side + 1),
                  d = static_cast<u16>(a + side);
        const K3D_geometric_tt_IT_ first{{a, b, c}, {a, b, c}}, second{{a, c, d}, {a, c, d}};
        mo_Mesh.SetTriangle(0, t++, &first);
        mo_Mesh.SetTriangle(0, t++, &second);
      }
    mo_Brush.SetCurrentMesh(&mo_Mesh);

    // The hit point: in the first triangle of quad (8, 8), weights 0.5,
    // 0.25, 0.25 of corners (8, 8), (9, 8), (9, 9): uv (8.5, 8.25) / 16.
    K3D_material_template_PaintItemDef def;
    def.u = 0.5f + 0.5f / kGrid;
    def.v = 0.5f + 0.25f / kGrid;
    def.u32_Element = 0;
    def.u32_Triangle = 2 * (8 * kGrid + 8);
    def.f32_B = 0.25f;
    def.f32_C = 0.25f;
    const MTH_tt_Vector3 size{0.9f, 0.9f, 0.0f};
    K3D_material_WiiPaint::BuildItemInfos(&mo_Item, &mo_Stamp, &def, &size, 30.0f, 0xFFFFFFFFu,
                                          K3D_material_WiiBrush::kNoBackup);
    // Touched texels: those the stamp makes opaque on a clear canvas.
    Stroke();
    void* bits = nullptr;
    u32 pitch = 0;
    if (mo_Canvas.b_Lock(&bits, &pitch, 0, 0, 0) == 0) Fail("the canvas does not lock");
    for (u32 y = 0; y < kCanvas; ++y)
      for (u32 x = 0; x < kCanvas; ++x) mu32_Touched += static_cast<u8*>(bits)[y * pitch + 4 * x + 3] != 0 ? 1u : 0u;
    mo_Canvas.Unlock();
    if (mu32_Touched == 0) Fail("the stroke touches nothing");
    mo_From.assign(static_cast<size_t>(mu32_Touched) * 4, 7);
    mo_To.assign(mo_From.size(), 0);
    std::printf("brush stroke touches %u of %u texels\n", mu32_Touched, kCanvas * kCanvas);
  }
  ~Scene() {
    K3D_material_WiiPaint::ReleaseItemInfos(&mo_Item, 0);
    mo_Brush.mast_Layers[0].po_BaseTexture = nullptr;
    mpo_Display->TexReleaseDevice(&mo_Canvas);
    mpo_Display->TexReleaseDevice(&mo_Stamp);
    mpo_Display->Destroy();
    delete mpo_Display;
    wnd::Shutdown();
    std::error_code ignored;
    fs::remove_all(mo_Folder, ignored);
  }

  void Stroke() { mo_Brush.DoDrawItem(&mo_Item); }
  void Copy() {
    std::memcpy(mo_To.data(), mo_From.data(), mo_From.size());
    benchmark::DoNotOptimize(mo_To.data());
    benchmark::ClobberMemory();
  }
  u32 u32_Touched() const { return mu32_Touched; }

 private:
  template <class F>
  static void Make(K3D_texture& t, u32 size, F fill) {
    t.mpo_DeviceTexture = GRD_po_CreateTexture(size, size, K3D_kTexFormatBGRA, 1, GRD_kTexture_DeviceTexture);
    if (t.mpo_DeviceTexture == nullptr) Fail("no device texture");
    t.mu16_Width = t.mu16_Height = static_cast<u16>(size);
    t.mu8_Format = K3D_kTexFormatBGRA;
    void* bits = nullptr;
    u32 pitch = 0;
    if (t.b_Lock(&bits, &pitch, 0, 1, 0) == 0) Fail("a texture does not lock");
    for (u32 y = 0; y < size; ++y)
      for (u32 x = 0; x < size; ++x) fill(x, y, static_cast<u8*>(bits) + y * pitch + 4 * x);
    t.Unlock();
  }

  fs::path mo_Folder;
  wnd::Window* mpo_Window = nullptr;
  K3D_S* mpo_Display = nullptr;
  K3D_texture mo_Canvas, mo_Stamp;
  K3D_geometric mo_Mesh;
  K3D_material_WiiBrush mo_Brush;
  K3D_material_template_PaintItemInfos mo_Item;
  u32 mu32_Touched = 0;
  std::vector<u8> mo_From, mo_To;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// Wall-clock and processor time of one call, in nanoseconds.
struct Times {
  double wall, processor;
};
template <class Op>
Times Time(Op&& op) {
  timespec cpu0{}, cpu1{};
  const auto wall0 = std::chrono::steady_clock::now();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
  op();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
  const auto wall1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::nano>(wall1 - wall0).count(),
          1e9 * static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) + static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec)};
}

// One round: a stroke and a copy of the touched texels, the first of the
// two alternating. A busy machine stretches single rounds of either side
// (the copy's by up to three times), so the ratio compares the fastest
// round of each side, by wall clock and by processor time; the median of
// the rounds' ratios is kept beside them.
void BM_BrushStroke_vs_memcpy(benchmark::State& state) {
  Scene& scene = TheScene();
  std::vector<double> ratios;
  double stroke = 1e300, copy = 1e300, strokeCpu = 1e300, copyCpu = 1e300;
  bool strokeFirst = false;
  for (auto _ : state) {
    Times s{}, c{};
    if (strokeFirst) {
      s = Time([&scene] { scene.Stroke(); });
      c = Time([&scene] { scene.Copy(); });
    } else {
      c = Time([&scene] { scene.Copy(); });
      s = Time([&scene] { scene.Stroke(); });
    }
    strokeFirst = !strokeFirst;
    stroke = std::min(stroke, s.wall);
    copy = std::min(copy, c.wall);
    strokeCpu = std::min(strokeCpu, s.processor);
    copyCpu = std::min(copyCpu, c.processor);
    ratios.push_back(c.wall / s.wall);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  state.counters["texels"] = scene.u32_Touched();
  state.counters["stroke_ns"] = stroke;
  state.counters["copy_ns"] = copy;
  state.counters["stroke_cpu_ns"] = strokeCpu;
  state.counters["copy_cpu_ns"] = copyCpu;
  state.counters["ratio"] = copy / stroke;
  state.counters["ratio_cpu"] = copyCpu / strokeCpu;
  state.counters["median_ratio"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_BrushStroke_vs_memcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto& [name, k] : reporter.pairs)
    std::printf("\nbrush stroke texels/s vs memcpy of them (512 x 512) throughput ratio %.4f (fastest rounds, wall "
                "clock; processor time %.4f; median of rounds %.4f; stroke %.4g ns vs copy %.4g ns)\n",
                k["ratio"].value, k["ratio_cpu"].value, k["median_ratio"].value, k["stroke_ns"].value,
                k["copy_ns"].value);
  benchmark::Shutdown();
  return 0;
}
