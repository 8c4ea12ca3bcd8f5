// A UI frame: a synthetic menu of 5 pages and 500 elements (images, texts
// and area instances showing a small area) on the page stack, updated by
// a 60 Hz frame and drawn into the headless kit's recording render,
// against a plain loop that sends the very quads the frame recorded (the
// same vertex records) to the same render. Printed with the ratio: the
// frame time (goal: at most 0.5 ms) and the time per quad above the plain
// loop (goal: at most 200 ns).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/compare.h"
#include "common/velum_bench_font.h"
#include "common/velum_bench_setup.h"
#include "uikit/uikit_client.h"
#include "velum/engine.h"
#include "velum/factory.h"
#include "velum/font.h"
#include "velum/material.h"
#include "velum/render.h"
#include "velum/text.h"

namespace {

using namespace velum;  // NOLINT: the library's names

constexpr int kPages = 5;
constexpr int kElementsPerPage = 100;
constexpr Int32 kFrameMs = 16;

struct Menu {
  Menu() {
    bench::UseMallocForVelum();
    textures.Add("bench/tex.tga", {64, 64, true});
    textures.Add("bench/font.tga", {128, 64, true});
    client = std::make_unique<uikit::KitClientFactory>(textures, files);
    engine = new Engine(client.get());
    bench::StartVelumEngine(engine);
    render = static_cast<uikit::RecordingRender*>(Render::GetSingleton());
    Factory& f = Factory::S();
    package = bench::MakeBenchPackage("bench/tex.tga", &image);

    PixmapFont* font = f.CreatePixmapFont();
    bench::MakeBenchFont(*font);
    font->AddRef();  // the package takes over this reference
    package->AddFont(font);
    FontFamily* family = f.CreateFontFamily();
    family->SetName("Body");
    family->SetFont(font);
    package->AddFontFamily(family);

    // The area the instances show: one outlined rectangle.
    Area* tile = f.CreateArea(&Area::Type);
    tile->SetName("Tile");
    AddElement(tile, &RectShape::Type, 0, 0);
    package->AddArea(tile);

    for (int p = 0; p < kPages; ++p) {
      Page* page = f.CreatePage();
      page->SetName(("Page" + std::to_string(p)).c_str());
      for (int i = 0; i < kElementsPerPage; ++i) {
        const Int16 x = static_cast<Int16>((i % 10) * 60 + p * 4);
        const Int16 y = static_cast<Int16>((i / 10) * 44 + p * 4);
        switch (i % 3) {
          case 0: {
            Element* element = AddElement(page, &Image::Type, x, y);
            element->GetWidget()->As<Image>()->SetMaterial(image);
            break;
          }
          case 1: {
            Element* element = AddElement(page, &Text::Type, x, y);
            Text* text = element->GetWidget()->As<Text>();
            text->SetFontFamily(family);
            text->SetString(WString(u"Item 42"));
            break;
          }
          default: {
            Element* element = AddElement(page, &AreaInstance::Type, x, y);
            element->GetWidget()->GetLink(0)->SetTargets(package, tile);
            break;
          }
        }
      }
      package->AddArea(page);
      pages.push_back(page);
    }
    engine->GetRootObject().AddPackage(package);
    for (int p = 0; p < kPages; ++p) engine->GetPageStack().Push(pages[static_cast<std::size_t>(p)], false, static_cast<Int8>(p));
    Frame();
    recorded = render->Quads();
  }

  // An element whose one keyframe puts its widget at (x, y), 40 x 20.
  static Element* AddElement(Area* area, ObjectTypeInfo* widget, Int16 x, Int16 y) {
    Factory& f = Factory::S();
    Element* element = f.CreateElement(widget);
    Keyframe* keyframe = f.CreateKeyframeForWidget(widget);
    State* state = keyframe->GetState();
    if (RectState* rect = state->As<RectState>()) {
      rect->SetRect(Rect{x, static_cast<Int16>(x + 40), y, static_cast<Int16>(y + 20)});
    } else {
      state->SetPosition(Point{x, y});
    }
    element->AddKeyframe(keyframe);
    area->AddElement(element);
    return element;
  }

  void Frame() {
    engine->GetPageStack().Update(kFrameMs);
    render->Clear();
    engine->GetPageStack().Render();
  }

  // The recorded quads sent again, vertex by vertex, with nothing else.
  void PlainLoop() {
    render->Clear();
    Material* font = nullptr;
    for (const uikit::QuadRecord& q : recorded) {
      render->SetMaterial(q.hasUV ? (q.texture == "bench/tex.tga" ? image : font) : nullptr);
      for (UInt32 i = 0; i < 4; ++i) {
        render->SetVertexPosition(i, q.x[i], q.y[i], q.z);
        render->SetVertexColor(i, q.color[i]);
        if (q.hasUV) render->SetVertexUV(i, q.u[i], q.v[i]);
      }
      render->DrawQuad();
    }
  }

  uikit::TextureTable textures;
  uikit::FileStore files;
  std::unique_ptr<uikit::KitClientFactory> client;
  Engine* engine = nullptr;
  uikit::RecordingRender* render = nullptr;
  Package* package = nullptr;
  Material* image = nullptr;
  std::vector<Page*> pages;
  std::vector<uikit::QuadRecord> recorded;
};

Menu& TheMenu() {
  static Menu* menu = new Menu();
  return *menu;
}

void BM_MenuFrameVsQuadLoop(benchmark::State& state) {
  Menu& m = TheMenu();
  bench::RunPaired(
      state, 10, [&m](int) { m.Frame(); }, [&m](int) { m.PlainLoop(); });
  const double subject = state.counters["subject_ns"];
  const double reference = state.counters["reference_ns"];
  state.counters["frame_us"] = subject / 1000.0;
  state.counters["quads"] = static_cast<double>(m.recorded.size());
  if (!m.recorded.empty())
    state.counters["ns_per_quad_above_loop"] = (subject - reference) / static_cast<double>(m.recorded.size());
}

BENCHMARK(BM_MenuFrameVsQuadLoop);

}  // namespace

int main(int argc, char** argv) {
  Menu& m = TheMenu();
  // Every page draws: each element gives at least one quad, the texts one a glyph.
  m.Frame();
  const std::size_t frame = m.render->Quads().size();
  m.PlainLoop();
  const std::size_t plain = m.render->Quads().size();
  if (frame < static_cast<std::size_t>(kPages * kElementsPerPage) || frame != plain) {
    std::fprintf(stderr, "the frame drew %zu quads, the loop %zu, for %d elements\n", frame, plain,
                 kPages * kElementsPerPage);
    return 1;
  }
  std::printf("%zu quads a frame\n", frame);
  return bench::RunAndCompare(argc, argv, {{"a 500-element menu frame vs a plain quad loop", "BM_MenuFrameVsQuadLoop", ""}});
}
