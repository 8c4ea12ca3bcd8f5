// A UI frame through the engine's UI services: a page of 2000 images on the
// page stack of the UI library started with the engine's client factory,
// updated by a 60 Hz frame and drawn through VLM_Render into the display's
// 2D renderer, against a plain loop that hands the same 2000 quads (the
// corners, coordinates, colours and codes the frame produced) straight to
// K3D_2DRenderer::AddDirectQuad in the same run. Goal: under 0.5 ms a frame
// and at most 3 times the plain loop; the ratio is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/compare.h"
#include "common/velum_bench_setup.h"
#include "ui/vlm_files.h"
#include "ui/vlm_services.h"
#include "velum/factory.h"
#include "velum/material.h"
#include "velum/package.h"
#include "velum/page.h"
#include "velum/pagestack.h"
#include "velum/state.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_display.h"

namespace {

using namespace velum;  // NOLINT: the library's names

constexpr int kQuads = 2000;
constexpr Int32 kFrameMs = 16;

// Holds the engine, the page and a recording of its first frame. The constructor builds the page,
// draws it once and copies the quads out, so PlainLoop can replay the same output that Frame
// produces.
struct UiPage {
  UiPage() {
    bench::UseMallocForVelum();
    display = new K3D_S;
    display->SetScreenWidth(1280);
    display->SetScreenHeight(960);
    K3D_gpo_Display = display;
    renderer = K3D_po_Get2DRenderer(display);
    renderer->mu32_PassFlags = K3D_k2DPassScreen;
    engine = new VLM_Engine(&client);
    bench::StartVelumEngine(engine);
    Factory& f = Factory::S();
    package = bench::MakeBenchPackage("bench\\tex.tga", &image);
    page = f.CreatePage();
    page->SetName("Page");
    for (int i = 0; i < kQuads; ++i) {
      Element* element = f.CreateElement(&Image::Type);
      Keyframe* keyframe = f.CreateKeyframeForWidget(&Image::Type);
      // Quads sit on a 12-pixel grid, 50 to a row, and are 10 pixels wide, so neighbours never
      // overlap. The last one, i = 1999, is column 49, row 39: x 588 to 598, y 468 to 478, inside
      // the 1280 x 960 screen.
      const auto x = static_cast<Int16>((i % 50) * 12);
      const auto y = static_cast<Int16>((i / 50) * 12);
      keyframe->GetState()->As<RectState>()->SetRect(Rect{x, static_cast<Int16>(x + 10), y, static_cast<Int16>(y + 10)});
      element->AddKeyframe(keyframe);
      element->GetWidget()->As<Image>()->SetMaterial(image);
      page->AddElement(element);
    }
    package->AddArea(page);
    engine->GetRootObject().AddPackage(package);
    engine->GetPageStack().Push(page, true, 0);
    // The recording needs a drawn frame, so this runs after the page is pushed. Only pool entry 0
    // is kept: PlainLoop sends every quad with that one entry's textures and modes, which relies
    // on all images sharing one material.
    Frame();
    for (u32 i = 0; i < renderer->u32_GetQuadCount(); ++i) quads.push_back(renderer->GetQuad(i));
    if (renderer->u32_GetPoolCount() > 0) entry = renderer->t_GetPoolEntry(0);
  }

  // Clearing first keeps the quad count to one frame's worth. The time step is fixed, so each call
  // advances the page by 16 ms however long the drawing took.
  void Frame() {
    renderer->ClearAll();
    engine->GetPageStack().Update(kFrameMs);
    engine->GetPageStack().Render();
  }

  void PlainLoop() {
    renderer->ClearAll();
    // The first byte goes into the high half: bytes 5 and 6 give 0x0506.
    const u16 modes = static_cast<u16>(entry.au8_Bytes[0] << 8 | entry.au8_Bytes[1]);
    for (const K3D_tt_2DQuad& q : quads) {
      // Colours 1 and 3 trade places on the way in, while the corners are passed as stored. The
      // texture rectangle is given by two opposite corners, 1 and 3.
      const u32 colours[4] = {q.au32_Colors[0], q.au32_Colors[3], q.au32_Colors[2], q.au32_Colors[1]};
      renderer->AddDirectQuad(q.ast_Corners, 0.0f, q.af32_TexCoords[1][0], q.af32_TexCoords[1][1], q.af32_TexCoords[3][0],
                              q.af32_TexCoords[3][1], colours, entry.po_Texture, entry.po_SecondTexture, entry.u32_Value,
                              modes, entry.u16_MaskIndex, K3D_k2DEntryKept);
    }
  }

  VLM_ClientFactory client;
  K3D_S* display = nullptr;
  K3D_2DRenderer* renderer = nullptr;
  VLM_Engine* engine = nullptr;
  Package* package = nullptr;
  Material* image = nullptr;
  Page* page = nullptr;
  std::vector<K3D_tt_2DQuad> quads;
  K3D_tt_2DPoolEntry entry{};
};

// Built on the first call, which main makes before the benchmarks run, so setup is not timed. The
// page is never deleted.
UiPage& ThePage() {
  static UiPage* page = new UiPage();
  return *page;
}

void BM_UiFrameVsDirectQuads(benchmark::State& state) {
  UiPage& p = ThePage();
  bench::RunPaired(
      state, 10, [&p](int) { p.Frame(); }, [&p](int) { p.PlainLoop(); });
  // Read after RunPaired, which fills in subject_ns; the goal of 0.5 ms shows here as 500.
  state.counters["frame_us"] = state.counters["subject_ns"] / 1000.0;
  state.counters["quads"] = static_cast<double>(p.quads.size());
}

BENCHMARK(BM_UiFrameVsDirectQuads);

}  // namespace

int main(int argc, char** argv) {
  UiPage& p = ThePage();
  p.Frame();
  std::vector<K3D_tt_2DQuad> frame;
  // Copied out now because PlainLoop clears the renderer before adding its own quads.
  for (u32 i = 0; i < p.renderer->u32_GetQuadCount(); ++i) frame.push_back(p.renderer->GetQuad(i));
  p.PlainLoop();
  // The counts are compared first; if they differ, the loop below is skipped and no quad is read
  // past the end. Floats are compared exactly, since the replay passes on recorded values.
  bool same = frame.size() == static_cast<std::size_t>(kQuads) && p.renderer->u32_GetQuadCount() == frame.size();
  for (u32 i = 0; same && i < frame.size(); ++i) {
    const K3D_tt_2DQuad q = p.renderer->GetQuad(i);
    for (u32 c = 0; c < 4; ++c)
      same = same && q.ast_Corners[c].x == frame[i].ast_Corners[c].x && q.ast_Corners[c].y == frame[i].ast_Corners[c].y &&
             q.af32_TexCoords[c][0] == frame[i].af32_TexCoords[c][0] &&
             q.af32_TexCoords[c][1] == frame[i].af32_TexCoords[c][1] && q.au32_Colors[c] == frame[i].au32_Colors[c];
  }
  if (!same) {
    std::fprintf(stderr, "answers differ: the frame gave %zu quads, the plain loop %u, or other quads\n", frame.size(),
                 p.renderer->u32_GetQuadCount());
    return 1;
  }
  std::printf("%zu quads a frame, equal in both\n", frame.size());
  return bench::RunAndCompare(argc, argv, {{"a 2000-quad UI page frame vs the same quads handed straight to the 2D renderer",
                                            "BM_UiFrameVsDirectQuads", "", "equal quads"}});
}
