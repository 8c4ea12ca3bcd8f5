// Text drawing: a paragraph of about 1500 characters laid out wrapped and
// justified in a 300-pixel box and drawn glyph by glyph into the headless
// kit's recording render, against a plain loop that sends one quad a
// character to the same render (no measuring, breaking or justifying).
// Both draw about one quad a character (checked before timing). The
// subject's glyph rate is printed with the ratio (goal: at least 5 M
// glyphs/s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/compare.h"
#include "common/velum_bench_font.h"
#include "uikit/uikit_client.h"
#include "velum/classregistration.h"
#include "velum/genericproperties.h"
#include "velum/memorypoolimpl.h"
#include "velum/objecttype.h"
#include "velum/textlayout.h"

namespace {

using namespace velum;  // NOLINT: the library's names

struct Fixture {
  Fixture() {
    g_pfnVelumAlloc = [](UInt32 size, UInt32) { return std::malloc(size); };
    g_pfnVelumFree = [](void* p) { std::free(p); };
    objecttypemanager::Reset();
    GenericPropertiesBinding::ResetClassBindings();
    RegisterAllClasses();
    MemoryPoolManager::Get().Initialize();
    objecttypemanager::ResolveAll();
    GenericPropertiesBinding::Initialize();
    client = std::make_unique<uikit::ClientScope>();
    font = std::make_unique<PixmapFont>();
    bench::MakeBenchFont(*font);
    const std::u16string words[] = {u"the ", u"quick ", u"brown ", u"fox ",  u"jumps ", u"over ",
                                    u"a ",   u"lazy ",  u"dog, ",  u"then ", u"rests. "};
    for (int i = 0; text.size() < 1500; ++i) text += words[(i * 7) % 11];
    glyphs = text.size();
  }

  TextLayout Layout() const {
    TextMetrics m;
    m.lineHeight = 8;
    m.gap = 2;
    return TextLayout(*font, m, 300, 2000, 480, text::E_JUSTIFIED, TEXT_WRAP);
  }
  void DrawLaidOut() {
    client->Render().Clear();
    FontRunSink sink(*font, FontStyle(), BLENDING_NORMAL, false);
    Layout().Draw(text, 0, sink);
  }
  // One quad a character along one line, the same corners and colours.
  void DrawPlainLoop() {
    client->Render().Clear();
    Render& render = client->Render();
    render.SetPrimitive(&PixmapFont::Type);
    render.SetBlendingMode(BLENDING_NORMAL, false);
    Material* material = font->GetPageMaterial(0);
    float x = 0;
    for (char16_t c : text) {
      const Glyph* g = font->GetCharGlyph(c);
      {
        render.SetMaterial(material);
        render.SetVertexPosition(0, x - 0.5f, 464.5f, 0);
        render.SetVertexPosition(1, x + 7.5f, 464.5f, 0);
        render.SetVertexPosition(2, x + 7.5f, 472.5f, 0);
        render.SetVertexPosition(3, x - 0.5f, 472.5f, 0);
        for (UInt32 i = 0; i < 4; ++i) render.SetVertexColor(i, 0xFFFFFFFFu);
        render.SetVertexUV(0, g->texLeft, g->texTop);
        render.SetVertexUV(1, g->texRight, g->texTop);
        render.SetVertexUV(2, g->texRight, g->texBottom);
        render.SetVertexUV(3, g->texLeft, g->texBottom);
        render.DrawQuad();
      }
      x += static_cast<float>(g->advance);
    }
  }

  std::unique_ptr<uikit::ClientScope> client;
  std::unique_ptr<PixmapFont> font;
  std::u16string text;
  std::size_t glyphs = 0;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_WrappedJustifiedVsQuadLoop(benchmark::State& state) {
  Fixture& f = TheFixture();
  bench::RunPaired(
      state, 20, [&f](int) { f.DrawLaidOut(); }, [&f](int) { f.DrawPlainLoop(); });
  const double ns = state.counters["subject_ns"];
  if (ns > 0) state.counters["Mglyphs_per_s"] = static_cast<double>(f.glyphs) / ns * 1000.0;
}

BENCHMARK(BM_WrappedJustifiedVsQuadLoop);

}  // namespace

int main(int argc, char** argv) {
  Fixture& f = TheFixture();
  f.DrawLaidOut();
  const std::size_t laidOut = f.client->Render().Quads().size();
  f.DrawPlainLoop();
  const std::size_t plain = f.client->Render().Quads().size();
  // The layout drops the blanks its soft breaks replace: one a line.
  if (plain != f.glyphs || laidOut > plain || laidOut + plain / 40 < plain) {
    std::fprintf(stderr, "the layout drew %zu quads, the loop %zu, for %zu glyphs\n", laidOut, plain, f.glyphs);
    return 1;
  }
  return bench::RunAndCompare(argc, argv,
                              {{"wrapped justified text vs a plain quad loop", "BM_WrappedJustifiedVsQuadLoop", ""}});
}
