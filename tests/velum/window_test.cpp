// Windows: nine sections drawn as quads through the recording render. Each
// case computes the rectangles and texture coordinates it expects from the
// window's size and the section textures, and compares them with what was
// recorded; a slider's parts are drawn through the same client.
#include <array>

#include "draw_fixture.h"
#include "velum/button.h"
#include "velum/slider.h"
#include "velum/window.h"

namespace velumtest {
namespace {

using UVs = std::array<float, 8>;  // u0, v0, u1, v1, u2, v2, u3, v3

UVs UVsOf(const uikit::QuadRecord& q) { return {q.u[0], q.v[0], q.u[1], q.v[1], q.u[2], q.v[2], q.u[3], q.v[3]}; }

struct ExpectedQuad {
  Rect box;
  UVs uv;
};

class WindowTest : public DrawTest {
 protected:
  // The recorded quads, in order, against the expected boxes and coordinates.
  template <std::size_t n>
  void ExpectQuads(const ExpectedQuad (&expected)[n]) {
    ASSERT_EQ(render().Quads().size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(QuadBox(render().Quads()[i]), expected[i].box) << "quad " << i;
      EXPECT_EQ(UVsOf(render().Quads()[i]), expected[i].uv) << "quad " << i;
    }
  }
  void TearDown() override {
    windows_.clear();
    materials_.clear();
    DrawTest::TearDown();
  }
  Window* NewWindow(Rect rect) {
    auto* window = static_cast<Window*>(client().Factory().CreateWidget(&Window::Type));
    static_cast<RectState*>(window->GetState())->SetRect(rect);
    windows_.emplace_back(window);
    return window;
  }
  static void SetMaterial(Window& window, std::initializer_list<UInt32> sections, Material* material,
                          Int32 stretchMode = 0) {
    for (UInt32 i : sections) {
      window.GetSection(i)->SetMaterial(material);
      if (auto* stretchable = window.GetSection(i)->As<StretchableWindowSection>())
        stretchable->SetStretchMode(stretchMode);
    }
  }
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<Material>> materials_;
  Material* Texture(const char* file, unsigned w, unsigned h, Region region = {0, 0, 1, 1}) {
    materials_.emplace_back(NewMaterial(file, w, h, region));
    return materials_.back().get();
  }
};

TEST_F(WindowTest, ANewWindowDrawsNothingButKeepsItsLevelsBalanced) {
  Window* window = NewWindow(Rect{0, 50, 0, 50});
  EXPECT_FALSE(window->GetSingleCorner());
  EXPECT_FALSE(window->GetSingleEdge());
  for (UInt32 i = 0; i < 9; ++i) {
    EXPECT_EQ(window->GetSection(i)->GetSectionType(), static_cast<Int32>(i));
    EXPECT_EQ(window->GetSection(i)->GetMaterial(), nullptr);
    EXPECT_EQ(window->GetSection(i)->IsCorner(), i >= 1 && i <= 4);
    EXPECT_EQ(window->GetSection(i)->IsEdge(), i >= 5);
    EXPECT_EQ(window->GetSection(i)->As<StretchableWindowSection>() != nullptr, i == 0 || i >= 5);
  }
  // A tint that would stay on the display stack if its level were not popped.
  window->GetCurrentState()->m_properties.m_color = ScreenColor{255, 0, 0, 128};
  const std::size_t depth = client().Matrices().Depth();
  const std::size_t pushes = client().Matrices().PushCount();
  window->Draw();
  EXPECT_TRUE(render().Quads().empty());
  EXPECT_EQ(client().Matrices().PushCount(), pushes + 1);
  EXPECT_EQ(client().Matrices().Depth(), depth);
  EXPECT_EQ(display().GetColor(), (ScreenColor{}));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  EXPECT_EQ(window->GetSection(9), nullptr);
  EXPECT_EQ(Reported("false"), 1u);
}

TEST_F(WindowTest, OneCornerTextureServesAllFourMirrored) {
  Window* window = NewWindow(Rect{10, 110, 20, 70});  // W 100, H 50
  SetMaterial(*window, {1, 2, 3, 4}, Texture("corner.tga", 16, 16));
  window->GetSection(2)->SetFlag(WindowSection::kRotate, true);  // overridden by the single corner
  window->SetSingleCorner(true);
  WindowDrawInfo insets;
  window->ComputeInsets(insets);
  EXPECT_EQ((std::array<Int16, 4>{insets.left, insets.right, insets.top, insets.bottom}),
            (std::array<Int16, 4>{16, 16, 16, 16}));
  window->Draw();
  const ExpectedQuad expected[] = {
      {{10, 26, 20, 36}, {0, 0, 1, 0, 1, 1, 0, 1}},     // top left: the reference
      {{94, 110, 20, 36}, {1, 0, 0, 0, 0, 1, 1, 1}},    // top right: mirrored in x
      {{10, 26, 54, 70}, {0, 1, 1, 1, 1, 0, 0, 0}},     // bottom left: mirrored in y
      {{94, 110, 54, 70}, {1, 1, 0, 1, 0, 0, 1, 0}},    // bottom right: both
  };
  ExpectQuads(expected);
  ExpectGolden("window_single_corner");
  EXPECT_EQ(render().Quads()[3].primitive, "Window");
  EXPECT_EQ(render().Quads()[3].addressingU, ADDRESSING_CLAMP);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(WindowTest, OneEdgeTextureServesAllFourTurnedAndMirrored) {
  Window* window = NewWindow(Rect{0, 100, 0, 60});
  SetMaterial(*window, {5, 6, 7, 8}, Texture("edge.tga", 8, 32));
  window->SetSingleEdge(true);
  WindowDrawInfo info;
  window->GetSectionTransform(*window->GetSection(Window::TOP), info);
  EXPECT_EQ(Window::GetSectionSize(*window->GetSection(Window::TOP), info), (Point{32, 8}));
  window->ComputeInsets(info);
  EXPECT_EQ((std::array<Int16, 4>{info.left, info.right, info.top, info.bottom}), (std::array<Int16, 4>{8, 8, 8, 8}));
  window->Draw();
  const ExpectedQuad expected[] = {
      {{8, 92, 0, 8}, {0, 1, 0, 0, 1, 0, 1, 1}},     // top: the left edge turned a quarter clockwise
      {{0, 8, 8, 52}, {0, 0, 1, 0, 1, 1, 0, 1}},     // left: the reference
      {{92, 100, 8, 52}, {1, 0, 0, 0, 0, 1, 1, 1}},  // right: the left edge mirrored
      {{8, 92, 52, 60}, {1, 1, 1, 0, 0, 0, 0, 1}},   // bottom: the top edge mirrored
  };
  ExpectQuads(expected);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(WindowTest, ATiledCentreClipsItsLastColumnAndRow) {
  Window* window = NewWindow(Rect{0, 100, 0, 50});
  SetMaterial(*window, {0}, Texture("big.tga", 64, 64, Region{0, 0, 0.5f, 0.5f}), 1);  // 32 x 32 pixels
  window->Draw();
  // Columns at 0, 32, 64, 96 (the last 4 wide), rows at 0, 32 (the last 18 high).
  ASSERT_EQ(render().Quads().size(), 8u);
  std::size_t n = 0;
  for (Int16 left = 0; left < 100; left += 32) {
    for (Int16 top = 0; top < 50; top += 32) {
      const Int16 right = left + 32 < 100 ? static_cast<Int16>(left + 32) : Int16{100};
      const Int16 bottom = top + 32 < 50 ? static_cast<Int16>(top + 32) : Int16{50};
      const uikit::QuadRecord& q = render().Quads()[n++];
      EXPECT_EQ(QuadBox(q), (Rect{left, right, top, bottom}));
      // Only the top-left part of the region that fits, unscaled.
      const float du = 0.5f * static_cast<float>(right - left) / 32.0f;
      const float dv = 0.5f * static_cast<float>(bottom - top) / 32.0f;
      EXPECT_EQ(UVsOf(q), (UVs{0, 0, du, 0, du, dv, 0, dv})) << left << "," << top;
    }
  }
  ExpectGolden("window_tiled_centre");
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(WindowTest, ATurnedTileIsCutAgainstItsDrawnSize) {
  // A 16 x 8 texture turned is drawn 8 x 16; a 100 x 10 window's centre
  // tiles 13 columns of one row 10 high, the last 4 wide.
  Window* window = NewWindow(Rect{0, 100, 0, 10});
  SetMaterial(*window, {0}, Texture("turned.tga", 16, 8), 1);
  window->GetSection(0)->SetFlag(WindowSection::kRotate, true);
  window->Draw();
  ASSERT_EQ(render().Quads().size(), 13u);
  const uikit::QuadRecord& last = render().Quads().back();
  EXPECT_EQ(QuadBox(last), (Rect{96, 100, 0, 10}));
  // Turned: vertex 0 shows (0, 1), 1 (0, 0), 2 (1, 0), 3 (1, 1); the width cut
  // (4 of 8) moves v of 1 and 2 half-way, the height cut (10 of 16) u of 2 and 3.
  EXPECT_EQ(UVsOf(last), (UVs{0, 1, 0, 0.5f, 0.625f, 0.5f, 0.625f, 1}));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(WindowTest, AWindowSmallerThanItsInsetsDrawsOnlyItsCorners) {
  Window* window = NewWindow(Rect{0, 20, 0, 20});
  Material* texture = Texture("frame.tga", 16, 16);
  SetMaterial(*window, {1, 2, 3, 4}, texture);
  SetMaterial(*window, {0, 5, 6, 7, 8}, texture, 1);
  window->SetSingleCorner(true);
  window->Draw();
  EXPECT_EQ(render().Quads().size(), 4u);  // the tiled places are reversed

  // A tiled section of no drawn size ends at once and draws nothing.
  render().Clear();
  Window* flat = NewWindow(Rect{0, 50, 0, 50});
  SetMaterial(*flat, {0}, Texture("flat.tga", 32, 32, Region{0, 0, 0, 1}), 1);
  flat->Draw();
  EXPECT_TRUE(render().Quads().empty());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(WindowTest, CopiesTakeFlagsStateAndIdsButNotMaterials) {
  Window* from = NewWindow(Rect{5, 45, 5, 25});
  Window* to = NewWindow(Rect{0, 10, 0, 10});
  Material* texture = Texture("frame.tga", 16, 16);
  SetMaterial(*from, {1, 5}, texture, 1);
  from->GetSection(5)->SetName("top");
  from->SetSingleCorner(true);
  from->SetSingleEdge(true);
  to->CopyFrom(*from);
  EXPECT_TRUE(to->GetSingleCorner());
  EXPECT_TRUE(to->GetSingleEdge());
  EXPECT_EQ(static_cast<RectState*>(to->GetState())->GetRect(), (Rect{5, 45, 5, 25}));
  EXPECT_TRUE(to->GetSection(5)->GetId() == from->GetSection(5)->GetId());
  EXPECT_EQ(to->GetSection(1)->GetMaterial(), nullptr);
  EXPECT_EQ(to->GetSection(5)->As<StretchableWindowSection>()->GetStretchMode(), 0);

  // The sections take the window's parent.
  to->SetParent(from);
  EXPECT_EQ(to->GetParent(), from);
  EXPECT_EQ(to->GetSection(8)->GetParent(), from);
}

TEST_F(WindowTest, PropertiesByIdAndEmptyValues) {
  Window* window = NewWindow(Rect{0, 10, 0, 10});
  Material* texture = Texture("frame.tga", 16, 16);
  EXPECT_TRUE(window->SetProperty(GenericProperty(genericproperty::SINGLE_EDGE, nullptr), *MakeValue(true)));
  EXPECT_TRUE(window->GetSingleEdge());
  RefPtr<AnonymousType> corner = window->GetProperty(GenericProperty(genericproperty::SINGLE_CORNER, nullptr));
  ASSERT_TRUE(corner && corner->As<bool>() != nullptr);
  EXPECT_FALSE(*corner->As<bool>());

  WindowSection* edge = window->GetSection(Window::LEFT);
  EXPECT_TRUE(edge->SetProperty(GenericProperty(genericproperty::MATERIAL_OBJECT, nullptr),
                                *MakeValue(static_cast<EngineObject*>(texture))));
  EXPECT_EQ(edge->GetMaterial(), texture);
  EXPECT_TRUE(edge->SetProperty(GenericProperty(genericproperty::TEXTURE_FLIP_Y, nullptr), *MakeValue(true)));
  EXPECT_TRUE(edge->HasFlag(WindowSection::kFlipY));
  EXPECT_TRUE(edge->SetProperty(GenericProperty(genericproperty::STRETCH_MODE, nullptr),
                                *MakeValue(static_cast<StretchMode::Type>(1))));
  EXPECT_EQ(static_cast<StretchableWindowSection*>(edge)->GetStretchMode(), 1);
  // Empty values: no material, the blending mode 27 and the stretch mode 2.
  edge->SetProperty(GenericProperty(genericproperty::MATERIAL_OBJECT, nullptr),
                    *SpecificType<EngineObject*>::Type.CreateValue());
  edge->SetProperty(GenericProperty(genericproperty::BLENDING_MODE, nullptr),
                    *SpecificType<BlendingMode>::Type.CreateValue());
  edge->SetProperty(GenericProperty(genericproperty::STRETCH_MODE, nullptr),
                    *SpecificType<StretchMode::Type>::Type.CreateValue());
  EXPECT_EQ(edge->GetMaterial(), nullptr);
  EXPECT_EQ(edge->GetBlendingMode(), 27);
  EXPECT_EQ(static_cast<StretchableWindowSection*>(edge)->GetStretchMode(), 2);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// A button that notes that it was drawn.
class DrawnButton : public Button {
 public:
  DrawnButton(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void Draw() override { log_->push_back(name_); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST_F(WindowTest, ASliderDrawsItsPartsAndTheKnobOnlyWhenActive) {
  std::vector<std::string> drawn;
  std::unique_ptr<Slider> slider(static_cast<Slider*>(client().Factory().CreateWidget(&Slider::Type)));
  std::vector<std::unique_ptr<DrawnButton>> parts;
  const char* names[4] = {"header", "footer", "knob", "track"};
  for (UInt32 i = 0; i < 4; ++i) {
    parts.emplace_back(new DrawnButton(&drawn, names[i]));
    parts.back()->SetStaticBoundingBox(Rect{0, static_cast<Int16>(i == 3 ? 100 : 10), 0, 10});
    slider->GetLink(i)->SetTargets(nullptr, parts.back().get());
  }
  slider->Draw();
  EXPECT_EQ(drawn, (std::vector<std::string>{"header", "footer", "track", "knob"}));
  EXPECT_EQ(client().Matrices().Depth(), 1u);
  drawn.clear();
  slider->SetRange(3, 3);
  slider->Draw();
  EXPECT_EQ(drawn, (std::vector<std::string>{"header", "footer", "track"}));
  // A transparent slider draws nothing unless the display stack forces it.
  drawn.clear();
  slider->GetCurrentState()->m_properties.m_color = ScreenColor{255, 255, 255, 0};
  slider->Draw();
  EXPECT_TRUE(drawn.empty());
  display().SetDrawEvenWhenTransparent(true);
  slider->Draw();
  EXPECT_EQ(drawn.size(), 3u);
  display().SetDrawEvenWhenTransparent(false);
  for (UInt32 i = 0; i < 4; ++i) slider->GetLink(i)->SetTargets(nullptr, nullptr);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
