// Text widgets: their properties, where the string comes from, the quads a
// text draws with the built-in font (advance 6, native size 8), its
// vertical placement, the extent, fitting the box to the text and the
// area instance's bounds around a fitted text.
#include <cmath>

#include "draw_fixture.h"
#include "uifont/uifont_writer.h"
#include "velum/area.h"
#include "velum/font.h"
#include "velum/package.h"
#include "velum/stringtable.h"

namespace velumtest {
namespace {

// The built-in font: every glyph advances 6 pixels, its 8 x 8 cell's top
// 7 pixels above the baseline.
constexpr int kAdvance = 6;

// Fixture with a loaded font. It builds the font's bytes in memory, registers them with the
// client's files, loads them through the normal loader and wraps the font in a family that the
// texts share.
class TextTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    const std::vector<uint8_t> bytes = uifont::Write(uifont::AsciiFont("Ascii", "ascii.tga"), false);
    // The font file and its texture have to be registered before Load runs. The font names its
    // texture as ascii.tga, and the texture is registered in the font file's own folder.
    client().Files().Add("fonts/ascii.vft", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    client().Textures().Add("fonts/ascii.tga", {128, 48, true});
    package_.reset(client().Factory().CreatePackage());
    PixmapFont* font = client().Factory().CreatePixmapFont();
    FileNameStd name;
    name.SetFullName("fonts/ascii.vft");
    // A failed load stops the set-up here, so family_ stays empty and the reports are printed with
    // the failure.
    ASSERT_TRUE(font->Load(&name, "Ascii", package_.get())) << ReportTexts();
    family_ = std::make_unique<FontFamily>();
    family_->SetFont(font);  // the family's reference deletes it
    display().SetReferenceSize(640, 480);
  }
  // The family goes first because dropping it deletes the font, which was loaded with the package.
  // The package follows, and the base fixture is torn down last.
  void TearDown() override {
    family_.reset();
    package_.reset();
    DrawTest::TearDown();
  }

  // A text of the factory in the rectangle, at the font's own size (lines
  // 8 high, leading 10: a gap of 2).
  Text* NewText(Rect rect, const char16_t* string = u"AB", bool withFont = true) {
    // Gives null if the factory makes no widget or one that is not a Text. The caller owns the
    // result and deletes it, unless it is put into an element of an area.
    Widget* widget = client().Factory().CreateWidget(&Text::Type);
    Text* text = widget != nullptr ? widget->As<Text>() : nullptr;
    if (text == nullptr) return nullptr;
    TextState& state = StateOf(text);
    state.SetRect(rect);
    // Matches the font's native size, so the scale is 1 and widths in the tests are plain
    // multiples of 6. The default size of 10 would scale them.
    state.TextState::m_properties.m_fontSize = 8.0f;
    text->SetString(WString(string));
    if (withFont) text->SetFontFamily(family_.get());
    return text;
  }
  // Dereferences the cast without a check, so the text must already hold a TextState.
  static TextState& StateOf(Text* text) { return *text->GetState()->As<TextState>(); }
  // Drops the result of SetProperty, so a refused property shows up only when a later check reads
  // the value.
  static void Set(EngineObject& object, UInt32 id, const AnonymousType& value) {
    object.SetProperty(GenericProperty(id, nullptr), value);
  }
  // Falls back to T{} when there is no value or it has another type. A check that expects false, 0
  // or null therefore can't tell a missing property from a default one.
  template <class T>
  static T Get(EngineObject& object, UInt32 id) {
    RefPtr<AnonymousType> value = object.GetProperty(GenericProperty(id, nullptr));
    return value && value->As<T>() != nullptr ? *value->As<T>() : T{};
  }

  std::unique_ptr<Package> package_;
  // Declared after package_, so it is also destroyed before it if TearDown has not reset them.
  std::unique_ptr<FontFamily> family_;
};

// A new text with an empty string: the casts it supports, the flags and alignments it starts with,
// and the layout cache before a first draw.
TEST_F(TextTest, ClassesAndANewText) {
  Text* text = NewText({0, 100, 0, 40}, u"");
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->As<IScrollable>(), nullptr);
  EXPECT_NE(text->As<Widget>(), nullptr);
  EXPECT_EQ(GenericPropertiesBinding::FindClassBinding(&IScrollable::Type), &Widget::ms_binding)
      << "a scrollable serves its widget's properties";
  EXPECT_EQ(text->GetFlags(), TEXT_OVERFLOW) << "only the overflow flag at first";
  EXPECT_EQ(text->GetAlignmentX(), text::E_LEFT);
  EXPECT_EQ(text->GetAlignmentY(), text::E_TOP);
  EXPECT_EQ(text->GetStringResourceIds(), ExternalStringId{});
  EXPECT_EQ(text->GetBlendingMode(), BLENDING_NORMAL);
  const Int16* cache = text->GetLayoutCache();
  EXPECT_TRUE(cache[0] == -1 && cache[1] == -1 && cache[2] == -1);
  delete text;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Writes each property by its id and reads it back through the getter, through the id, or both, so
// a value routed to the wrong member is noticed.
TEST_F(TextTest, PropertiesByIdReachTheirMembers) {
  Text* text = NewText({0, 100, 0, 40});
  Set(*text, genericproperty::STRING, *MakeValue(WString(u"hello")));
  EXPECT_EQ(Get<WString>(*text, genericproperty::STRING), WString(u"hello"));
  Set(*text, genericproperty::ALIGNMENT_HORIZONTAL, *MakeValue(static_cast<text::AlignmentX>(text::E_RIGHT)));
  Set(*text, genericproperty::ALIGNMENT_VERTICAL, *MakeValue(static_cast<text::AlignmentY>(text::E_BOTTOM)));
  EXPECT_EQ(text->GetAlignmentX(), text::E_RIGHT);
  EXPECT_EQ(Get<text::AlignmentY>(*text, genericproperty::ALIGNMENT_VERTICAL), text::E_BOTTOM);
  const struct {
    UInt32 id;
    UInt8 flag;
  } flags[] = {{genericproperty::TEXT_WRAP, TEXT_WRAP},
               {genericproperty::TEXT_CLIP, TEXT_CLIP},
               {genericproperty::TEXT_ELLIPSIS, TEXT_ELLIPSIS},
               {genericproperty::TEXT_FIT_BBOX, TEXT_FIT_BBOX}};
  // Each flag is cleared again before the next one. The fitting flag changes no rectangle here,
  // because this text belongs to no element.
  for (const auto& f : flags) {
    Set(*text, f.id, *MakeValue(true));
    EXPECT_TRUE(text->HasFlag(f.flag)) << f.id;
    EXPECT_TRUE(Get<bool>(*text, f.id));
    Set(*text, f.id, *MakeValue(false));
    EXPECT_FALSE(text->HasFlag(f.flag)) << f.id;
  }
  const struct {
    UInt32 id;
    UInt8 bit;
  } styles[] = {{genericproperty::TEXT_BOLD, Text::kBold},
                {genericproperty::TEXT_UNDERLINE, Text::kUnderline},
                {genericproperty::TEXT_ITALIC, Text::kItalic}};
  for (const auto& s : styles) {
    Set(*text, s.id, *MakeValue(true));
    // Compares the whole style and not one bit, so the style set in the round before has to be
    // cleared at the end of the loop.
    EXPECT_EQ(text->GetStyle(), s.bit) << s.id;
    EXPECT_TRUE(Get<bool>(*text, s.id));
    Set(*text, s.id, *MakeValue(false));
  }
  Set(*text, genericproperty::BLENDING_MODE, *MakeValue(BLENDING_ONLY_ALPHA));
  EXPECT_EQ(Get<BlendingMode>(*text, genericproperty::BLENDING_MODE), BLENDING_ONLY_ALPHA);
  Set(*text, genericproperty::ALPHA_BLEND_FIRST, *MakeValue(true));
  EXPECT_TRUE(text->GetAlphaBlendFirst());
  EXPECT_EQ(Get<EngineObject*>(*text, genericproperty::FONTFAMILY_OBJECT), family_.get());
  // A value holding no object means no font family: nothing is drawn.
  Set(*text, genericproperty::FONTFAMILY_OBJECT, *MakeValue(kInvalidObject));
  EXPECT_EQ(text->GetFontFamily(), nullptr);
  EXPECT_EQ(Get<EngineObject*>(*text, genericproperty::FONTFAMILY_OBJECT), kInvalidObject);
  EXPECT_FALSE(text->HasFont());
  // Drawing without a font is allowed: it leaves no quads and, as checked below, no report.
  text->Draw();
  EXPECT_TRUE(render().Quads().empty());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // Empty values store the out-of-range defaults: 4 and 3 for the
  // alignments, 27 for the blending mode.
  Set(*text, genericproperty::ALIGNMENT_HORIZONTAL, *SpecificType<text::AlignmentX>::Type.CreateValue());
  Set(*text, genericproperty::ALIGNMENT_VERTICAL, *SpecificType<text::AlignmentY>::Type.CreateValue());
  Set(*text, genericproperty::BLENDING_MODE, *SpecificType<BlendingMode>::Type.CreateValue());
  EXPECT_EQ(text->GetAlignmentX(), 4);
  EXPECT_EQ(text->GetAlignmentY(), 3);
  EXPECT_EQ(text->GetBlendingMode(), 27);
  // Storing an out-of-range value is silent. An unknown alignment is reported when the text is
  // drawn, as a later test shows.
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  delete text;
}

// Walks through the sources of the string in order of precedence: the display's label, then the
// string resource, then the text's own string.
TEST_F(TextTest, TheStringComesFromTheLabelTheResourceOrItsOwn) {
  StringServer server;
  // The server is a local object, so the singleton must be cleared before the test returns or it
  // would point to a dead object.
  StringServer::SetSingleton(&server);
  StringTable* table = new StringTable();
  table->SetName("menu");
  StringResource* resource = new StringResource();
  resource->SetName("title");
  resource->SetString(WString(u"Title"));
  table->AddString(resource);
  // The text keeps a pair of ids, and the table has to be in the server for the ids to lead back
  // to the resource.
  server.AddTable(table);

  Text* text = NewText({0, 100, 0, 40}, u"own");
  EXPECT_EQ(text->GetSourceString(), WString(u"own"));
  // The cast makes the value hold an EngineObject pointer, the type used for object properties.
  // Without it the value would have the type of a StringResource pointer.
  Set(*text, genericproperty::STRING_RESOURCE, *MakeValue(static_cast<EngineObject*>(resource)));
  const ExternalStringId ids{Id("menu").GetValue(), Id("title").GetValue()};
  EXPECT_EQ(text->GetStringResourceIds(), ids) << "the table's id and the resource's";
  EXPECT_EQ(Get<EngineObject*>(*text, genericproperty::STRING_RESOURCE), resource);
  EXPECT_EQ(Get<WString>(*text, genericproperty::STRING), WString(u"Title"));
  EXPECT_TRUE(text->GetOwnString().empty()) << "applying a resource clears the own string";
  EXPECT_EQ(text->GetSourceString(), WString(u"Title"));

  // An area instance's label wins while it is set.
  display().PushLabel();
  // The label is set between push and pop, so it ends with the pop and can't leak into the checks
  // that follow.
  display().SetLabel(u"label", nullptr);
  EXPECT_EQ(text->GetSourceString(), WString(u"label"));
  display().PopLabel();

  // An object that is no string resource gives the ids (0, 0).
  Set(*text, genericproperty::STRING_RESOURCE, *MakeValue(static_cast<EngineObject*>(table)));
  EXPECT_EQ(text->GetStringResourceIds(), ExternalStringId{});
  EXPECT_EQ(text->GetStringResource(), nullptr);
  // Puts the resource back, because the step before cleared the ids and the next call needs one to
  // drop.
  text->SetStringResourceIds(ids, true);
  Set(*text, genericproperty::STRING, *MakeValue(WString(u"again")));
  EXPECT_EQ(text->GetStringResource(), nullptr) << "setting the string drops the resource";
  EXPECT_EQ(text->GetStringResourceIds(), ExternalStringId{});
  EXPECT_EQ(text->GetSourceString(), WString(u"again"));
  delete text;
  // The table is taken out before it is deleted, so the server holds no pointer to freed memory.
  server.RemoveTable(table);
  delete table;
  StringServer::ClearSingleton();
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// The source and the target differ in the string, rectangle, font and flags, so a value that was
// not copied can't match by accident.
TEST_F(TextTest, CopiesTakeTheLayoutFlagsButNotTheOverflow) {
  Text* from = NewText({0, 100, 0, 40}, u"copied");
  from->SetAlignmentX(text::E_CENTER);
  from->SetAlignmentY(text::E_BOTTOM);
  from->SetFlag(TEXT_WRAP, true);
  // The target still has this flag from its creation. Finding it set after the copy shows that it
  // was not taken from the source.
  from->SetFlag(TEXT_OVERFLOW, false);
  from->SetStyle(Text::kItalic, true);
  from->SetBlendingMode(BLENDING_ONLY_ALPHA);
  from->SetAlphaBlendFirst(true);
  Text* to = NewText({0, 10, 0, 10}, u"", false);
  to->CopyFrom(*from);
  EXPECT_EQ(to->GetOwnString(), WString(u"copied"));
  EXPECT_EQ(to->GetAlignmentX(), text::E_CENTER);
  EXPECT_EQ(to->GetAlignmentY(), text::E_BOTTOM);
  EXPECT_EQ(to->GetFlags(), TEXT_WRAP | TEXT_OVERFLOW) << "the copy keeps its own overflow flag";
  EXPECT_EQ(to->GetFontFamily(), family_.get());
  EXPECT_EQ(to->GetStyle(), Text::kItalic);
  EXPECT_EQ(to->GetBlendingMode(), BLENDING_ONLY_ALPHA);
  EXPECT_TRUE(to->GetAlphaBlendFirst());
  EXPECT_EQ(StateOf(to).GetRect(), (Rect{0, 100, 0, 40})) << "and the state";
  delete from;
  delete to;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Checks how size, tracking and leading become pixels for a pixmap font, for another kind of font
// and for no font.
TEST_F(TextTest, MetricsScaleOnlyPixmapFonts) {
  Text* text = NewText({0, 100, 0, 40});
  TextState& state = StateOf(text);
  state.TextState::m_properties.m_fontSize = 16.0f;
  state.TextState::m_properties.m_tracking = 500;
  state.TextState::m_properties.m_leading = 20;
  GlyphFont* unscaled = new GlyphFont();  // not a pixmap font: drawn at its own size
  const UInt8 noMargins[4] = {0, 0, 0, 0};
  unscaled->SetSize(12, noMargins);
  FontFamily other;
  other.SetFont(unscaled);  // the family's reference deletes it
  struct Case {
    const char* what;
    FontFamily* family;
    TextMetrics expected;
  };
  // For the pixmap font the scale is 16 / 8 = 2 and the tracking 500 thousandths of 16, which is
  // 8. The other font gives 500 thousandths of its own 12, which is 6. The gap is 20 - 16 = 4 in
  // each case: it uses the state's size, even where the line height is the font's 12.
  const Case cases[] = {
      {"pixmap font of size 8 at 16", family_.get(), {2.0f, 8.0f, 16, 4}},
      {"another font keeps its size 12", &other, {1.0f, 6.0f, 12, 4}},
      {"no font", nullptr, {1.0f, 0.0f, 16, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same text and state serve all the cases, so the family is the one thing that changes
    // between them.
    text->SetFontFamily(c.family);
    const TextMetrics m = text->GetMetrics(state);
    EXPECT_EQ(m.scale, c.expected.scale);
    EXPECT_EQ(m.tracking, c.expected.tracking);
    EXPECT_EQ(m.lineHeight, c.expected.lineHeight);
    EXPECT_EQ(m.gap, c.expected.gap) << "leading - size";
  }
  delete text;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Records the formats a text is drawn with and turns the text red.
class RedDrawHandler : public TextDrawHandler {
 public:
  // Runs before the glyphs are drawn and edits the format in place, which is why the new colour
  // reaches the quads. The shadow is a pointer that may be null, so its presence is recorded
  // instead of being assumed.
  void OnDrawText(Text&, FontStyle& format, FontStyle* shadow) override {
    ++calls;
    hadShadow = shadow != nullptr;
    scale = format.scale;
    format.color = ScreenColor{255, 0, 0, 255};
  }
  int calls = 0;
  bool hadShadow = false;
  float scale = 0;
};

// Draws the same text twice, first plain with a shadow and then at double size with a handler. The
// shadow's quads come first so that the text covers them.
TEST_F(TextTest, ATextIsDrawnInItsStateWithItsShadowFirst) {
  Text* text = NewText({10, 110, 20, 60}, u"AB");
  TextState& state = StateOf(text);
  state.TextState::m_properties.m_shadowX = 2;
  state.TextState::m_properties.m_shadowY = 3;
  state.TextState::m_properties.m_shadowColor = ScreenColor{0, 0, 0, 128};
  text->Draw();
  ASSERT_EQ(render().Quads().size(), 4u) << "two shadow glyphs, then two text glyphs";
  // The first line's baseline is one line (8) below the box's top; a cell
  // is drawn from 7 above the baseline, half a pixel to the upper left.
  const float baseline = 20 + 8;
  // Quads 0 and 1 are the shadow of A and B, and quads 2 and 3 are the letters themselves.
  const uikit::QuadRecord& a = render().Quads()[2];
  const uikit::QuadRecord& b = render().Quads()[3];
  EXPECT_EQ(a.x[0], 10 - 0.5f);
  EXPECT_EQ(a.y[0], baseline - 7 - 0.5f);
  EXPECT_EQ(b.x[0], 10 + kAdvance - 0.5f);
  EXPECT_EQ(a.color[0], 0xFFFFFFFFu);
  const uikit::QuadRecord& shadow = render().Quads()[0];
  EXPECT_EQ(shadow.x[0], a.x[0] + 2) << "the shadow moves right";
  EXPECT_EQ(shadow.y[0], a.y[0] + 3) << "and down";
  // The top byte of a quad's colour is the alpha: 128 is 0x80, and the black leaves the rest 0.
  EXPECT_EQ(shadow.color[0], 0x80000000u);
  // Must come before the quads are cleared for the second draw.
  ExpectGolden("text_shadowed");

  // A draw handler sees both formats first and may change them.
  RedDrawHandler handler;
  // The text is given the address of a local object, so it is deleted before the handler goes out
  // of scope.
  text->SetDrawHandler(&handler);
  state.TextState::m_properties.m_fontSize = 16.0f;
  // Without this the new quads would follow the old four, and indices 2 and 3 would still read the
  // first draw.
  render().Clear();
  text->Draw();
  EXPECT_EQ(handler.calls, 1);
  EXPECT_TRUE(handler.hadShadow);
  EXPECT_EQ(handler.scale, 2.0f) << "size 16 of a font of native size 8";
  ASSERT_EQ(render().Quads().size(), 4u);
  EXPECT_EQ(render().Quads()[2].color[0], 0xFF0000FFu);
  // At scale 2 the advance is 12, so the B starts at 10 + 12 - 0.5 = 21.5.
  EXPECT_EQ(render().Quads()[3].x[0], 10 + 2 * kAdvance - 0.5f) << "advances scale with the size";
  delete text;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// The origin stays at its default of (0, 0), so the turn is about the top left corner of the
// rectangle.
TEST_F(TextTest, ATurnedTextTurnsAboutTheStatesOrigin) {
  Text* text = NewText({10, 110, 20, 60}, u"A");
  StateOf(text).RotationState::m_properties.m_rotation = 90.0f;
  text->Draw();
  ASSERT_EQ(render().Quads().size(), 1u);
  // The cell's corner (-0.5, 8 - 7 - 0.5) turned a quarter about (0, 0),
  // then moved to the state's corner, as the state turns its points.
  const uikit::QuadRecord& a = render().Quads()[0];
  // A quarter turn takes (x, y) to (-y, x): the corner (-0.5, 0.5) becomes (-0.5, -0.5), and
  // adding (10, 20) gives (9.5, 19.5). The comparison has a tolerance because the turn is computed
  // in floating point.
  EXPECT_NEAR(a.x[0], 10 - 0.5f, 1e-4f);
  EXPECT_NEAR(a.y[0], 20 - 0.5f, 1e-4f);
  EXPECT_NEAR(a.x[1], 10 - 0.5f, 1e-4f) << "the cell's top edge runs downwards";
  // The cell's other top corner (7.5, 0.5) turns to (-0.5, 7.5), so it ends at (9.5, 27.5),
  // straight below the first.
  EXPECT_NEAR(a.y[1], 20 + 7.5f, 1e-4f);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  delete text;
}

// The baseline of the first glyph drawn (its cell's top is 7 above it).
float FirstBaseline(const uikit::RecordingRender& render) { return render.Quads().at(0).y[0] + 0.5f + 7; }

// Places two lines in a box 40 high and reads the baseline of the first glyph. The box starts at
// 0, so the expected numbers are also screen positions.
TEST_F(TextTest, VerticalAlignmentAndOffsetsPlaceTheLines) {
  struct Case {
    const char* what;
    Int32 alignment;
    UInt8 flags;
    float relative;
    Int16 absolute;
    float baseline;  // below the box's top (the box is 40 high)
  };
  // Two unwrapped lines are 2 x 8 plus one gap of 2, so 18 high, with no gap after the last line.
  // A baseline lies 8 below the top of its line. The relative case gives 8 - 0.5 x 18 = -1, which
  // is above the box.
  const Case cases[] = {
      {"top", text::E_TOP, 0, 0, 0, 8},
      {"an absolute offset moves the text up", text::E_TOP, 0, 0, 5, 3},
      {"a relative offset is a share of the text's height (18 / 2)", text::E_TOP, 0, 0.5f, 0, 8 - 9},
      {"bottom: 40 - 18 for two lines", text::E_BOTTOM, 0, 0, 0, 22 + 8},
      {"centred: (40 - 18) / 2", text::E_CENTER_VERT, 0, 0, 0, 11 + 8},
      // Wrapping "AB CD" in 20 pixels makes two lines of 10: placed by that
      // height, drawn without the wrapping.
      {"centred and wrapping", text::E_CENTER_VERT, TEXT_WRAP, 0, 0, 10 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool wraps = (c.flags & TEXT_WRAP) != 0;
    // The string of the wrapping case is 5 x 6 = 30 wide and has to break in a box of 20, while
    // 100 leaves ample room for the other cases.
    Text* text = NewText({0, static_cast<Int16>(wraps ? 20 : 100), 0, 40}, wraps ? u"AB CD" : u"AB\nCD");
    text->SetAlignmentY(c.alignment);
    // A case without flags passes 0 and false, which names no bit to change.
    text->SetFlag(c.flags, c.flags != 0);
    StateOf(text).TextBaseState::m_properties.m_relativeOffsetY = c.relative;
    StateOf(text).TextBaseState::m_properties.m_absoluteOffsetY = c.absolute;
    // The baseline is read from quad 0, so the quads of the case before must be gone.
    render().Clear();
    text->Draw();
    ASSERT_FALSE(render().Quads().empty());
    EXPECT_EQ(FirstBaseline(render()), c.baseline);
    if (wraps) {
      // The space is drawn as a quad of its own: 2 + 1 + 2.
      EXPECT_EQ(render().Quads().size(), 5u) << "one line of five glyphs";
    }
    delete text;
  }
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Drawing goes on after an unknown alignment. The checks allow several reports for the horizontal
// one but expect exactly one for the vertical.
TEST_F(TextTest, OutOfRangeAlignmentsAreReportedAndPlacedRightAndBottom) {
  Text* text = NewText({0, 100, 0, 40}, u"AB");
  text->SetAlignmentX(7);
  text->SetAlignmentY(9);
  text->Draw();
  EXPECT_GE(Reported("alignmentX == text::E_RIGHT || alignmentX == text::E_CENTER"), 1u);
  EXPECT_EQ(Reported("alignmentY == text::E_CENTER_VERT || alignmentY == text::E_BOTTOM"), 1u);
  ASSERT_EQ(render().Quads().size(), 2u);
  // Right alignment puts the start at 100 minus the width. With a width of 0, the text begins at
  // the right edge.
  EXPECT_EQ(render().Quads()[0].x[0], 100 - 0.5f) << "an unknown alignment is not measured: width 0";
  // Bottom alignment of one line: the top is 40 - 8 = 32, and the baseline is 8 further down.
  EXPECT_EQ(FirstBaseline(render()), 40.0f);
  delete text;
}

// First the overflow flag as drawing writes it, then the height functions, and last the calls that
// break a precondition and are reported.
TEST_F(TextTest, DrawingKeepsTheOverflowFlagAndHeightsFollowTheFlags) {
  Text* text = NewText({0, 100, 0, 25}, u"A\nB\nC");
  text->SetFlag(TEXT_CLIP, true);
  // The baselines are at 8, 18 and 28. The third passes the bottom at 25, so clipping leaves two
  // of the three glyphs.
  text->Draw();
  EXPECT_TRUE(text->IsOverflow()) << "the third line ends below the box";
  EXPECT_EQ(render().Quads().size(), 2u);
  EXPECT_TRUE(text->OverflowsHeight(WString(u"A\nB\nC"))) << "3 x 10 > 25";
  EXPECT_FALSE(text->OverflowsHeight(WString(u"A\nB")));
  // Enlarges the box and shortens the string, so the next draw has to turn the flag off again.
  StateOf(text).SetRect({0, 100, 0, 40});
  text->SetString(WString(u"A"));
  text->Draw();
  EXPECT_FALSE(text->IsOverflow()) << "the flag is written by every draw";
  EXPECT_EQ(text->GetTextHeight(WString(u"")), 8) << "one line";
  // Gaps count only between lines, which gives 28, while the overflow check above counts a full 10
  // for each of the three lines.
  EXPECT_EQ(text->GetTextHeight(WString(u"A\nB\nC")), 3 * 8 + 2 * 2);
  // Placed here because the calls further down are meant to report.
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  text->SetFlag(TEXT_ELLIPSIS, true);
  EXPECT_EQ(text->GetWrappedHeight(WString(u"A\nB\nC")), 10) << "with the ellipsis: one line and its gap";
  text->SetFlag(TEXT_ELLIPSIS, false);
  text->GetWrappedHeight(WString(u"A"));
  // The count is 1 after two calls, so the one with the ellipsis flag passed this condition
  // although the wrap flag was never set.
  EXPECT_EQ(Reported("IsWrapping()"), 1u);
  text->SetFontFamily(nullptr);
  text->GetWrappedHeight(WString(u"A"));
  EXPECT_EQ(Reported("m_fontFamily != 0 && m_fontFamily->GetFont() != 0"), 1u);
  // Drawing a string directly without a font is reported, unlike Draw, which skips such a text
  // silently.
  text->DrawString(WString(u"A"));
  EXPECT_EQ(Reported("font != 0"), 1u);
  delete text;
}

// The extent is passed in and out through the same rectangle, so each step sets the box afresh
// before it calls.
TEST_F(TextTest, TheExtentWidensTheRectangleToTheLongestLine) {
  Text* text = NewText({0, 10, 0, 5}, u"AB\nABC");
  TextState& state = StateOf(text);
  Rect box{0, 10, 0, 5};
  text->GetCurrentTextExtent(&box, &state);
  // Both sides grow here, the width from 10 to 18 for ABC and the height from 5 to 20.
  EXPECT_EQ(box, (Rect{0, 3 * kAdvance, 0, 2 * 10})) << "two lines of leading 10";
  box = Rect{0, 100, 0, 5};
  text->GetCurrentTextExtent(&box, &state);
  EXPECT_EQ(box.right, 100) << "the rectangle only widens";
  // Tracking 1000 thousandths of size 8 adds 8 pixels a character; the
  // line feed counts towards the next line's characters.
  state.TextState::m_properties.m_tracking = 1000;
  box = Rect{0, 10, 0, 5};
  text->GetCurrentTextExtent(&box, &state);
  // The second line counts four characters, the line feed and ABC, so 32 of tracking plus 18 of
  // advances gives 50.
  EXPECT_EQ(box.right, 4 * 8 + 3 * kAdvance);
  text->SetFontFamily(nullptr);
  box = Rect{3, 10, 4, 5};
  // Without a font the rectangle shrinks to its own top left corner (3, 4) and does not keep the
  // size passed in.
  text->GetCurrentTextExtent(&box, &state);
  EXPECT_EQ(box, (Rect{3, 3, 4, 4})) << "no font: empty";
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  // Each null argument is reported under its own condition, so the two calls can be told apart.
  text->GetCurrentTextExtent(nullptr, &state);
  text->GetCurrentTextExtent(&box, nullptr);
  EXPECT_EQ(Reported("rect != 0"), 1u);
  EXPECT_EQ(Reported("currentState != 0"), 1u);
  delete text;
}

// Adds an area, because fitting works on a text that sits in an element. The tests delete the area
// and leave the texts placed in it alone.
class TextFitTest : public TextTest {
 protected:
  // A text in an element of an area, with one keyframe state.
  Text* NewFittedText(Rect rect, const char16_t* string, Int32 alignment) {
    // Overwrites area_, so a test that calls this repeatedly must delete the previous area first.
    area_ = client().Factory().CreateArea();
    Text* text = NewText(rect, string);
    text->SetAlignmentX(alignment);
    Element* element = client().Factory().CreateElementFor(text);
    element->SetName("text");
    // A state separate from the text's current one, though with the same rectangle. The tests can
    // therefore see which of the two a fit has changed.
    auto* state = new TextState();
    state->SetRect(rect);
    // A new state starts at size 10. At 8 the font is unscaled, and 26 letters measure 26 x 6 =
    // 156.
    state->TextState::m_properties.m_fontSize = 8.0f;
    // A plain pointer for the tests to look at, valid as long as the keyframe that was given the
    // state.
    keyframe_ = state;
    element->AddKeyframe(client().Factory().CreateKeyframe(state));
    area_->AddElement(element);
    area_->SetCurrentFrame(0, true);
    return text;
  }
  void TearDown() override {
    // The area goes before the base fixture drops the font family its text uses. Deleting null is
    // harmless, so a test may already have deleted the area itself.
    delete area_;
    TextTest::TearDown();
  }
  Area* area_ = nullptr;
  TextState* keyframe_ = nullptr;
};

TEST_F(TextFitTest, FittingMovesEachKeyframeRectangleToTheAlignedText) {
  // 26 glyphs: 156 pixels in a box 100 wide, one line of leading 10.
  const char16_t* kLong = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    const char* what;
    Int32 alignment;
    Rect fitted;
  };
  // The edge named by the alignment stays in place: left keeps 10, right keeps 110 and centred
  // keeps the middle at 60. The top stays at 20, and the height becomes one leading, 20 + 10 = 30.
  const Case cases[] = {
      {"left: grows to the right", text::E_LEFT, {10, 166, 20, 30}},
      {"centred: grows by (156 - 100) / 2 on each side", text::E_CENTER, {-18, 138, 20, 30}},
      {"right: grows to the left", text::E_RIGHT, {-46, 110, 20, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Text* text = NewFittedText({10, 110, 20, 60}, kLong, c.alignment);
    // Set before the fit, because fitting rescales the origin together with the rectangle.
    keyframe_->RotationState::m_properties.m_origin = Point{50, 20};
    // Turning the flag on does the fitting at once; no draw or frame change is needed.
    Set(*text, genericproperty::TEXT_FIT_BBOX, *MakeValue(true));
    EXPECT_EQ(keyframe_->GetRect(), c.fitted);
    EXPECT_EQ(keyframe_->RotationState::m_properties.m_origin, (Point{78, 5})) << "50 x 156 / 100, 20 x 10 / 40";
    EXPECT_EQ(StateOf(text).GetRect(), (Rect{10, 110, 20, 60})) << "the current state waits for the timeline";
    delete area_;
    // Reset so that TearDown does not delete the area of the last case a second time.
    area_ = nullptr;
  }
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(TextFitTest, WithoutKeyframesTheCurrentStateIsFittedAndOutsideAnAreaNothing) {
  Text* loose = NewText({10, 110, 20, 60}, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // This text has a font and a string that is too long. What it lacks is an element, so the flag
  // alone moves nothing.
  loose->SetFlag(TEXT_FIT_BBOX, true);
  EXPECT_EQ(StateOf(loose).GetRect(), (Rect{10, 110, 20, 60})) << "no element: no fitting";
  delete loose;
  area_ = client().Factory().CreateArea();
  // Built by hand instead of with NewFittedText, which would add a keyframe and so keep the
  // current state out of the fit.
  Text* text = NewText({10, 110, 20, 60}, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  Element* element = client().Factory().CreateElementFor(text);
  element->SetName("bare");
  area_->AddElement(element);
  text->SetFlag(TEXT_FIT_BBOX, true);
  // The default left alignment keeps the corner (10, 20), so right is 10 + 156 and bottom is 20 +
  // 10.
  EXPECT_EQ(StateOf(text).GetRect(), (Rect{10, 166, 20, 30}));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Fitting moves the pivot, which would make a turned text jump unless the rectangle is shifted to
// make up for it.
TEST_F(TextFitTest, FittingATurnedTextKeepsThePivotOnTheScreen) {
  Text* text = NewFittedText({10, 110, 20, 60}, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", text::E_LEFT);
  keyframe_->RotationState::m_properties.m_origin = Point{50, 20};
  keyframe_->RotationState::m_properties.m_rotation = 90.0f;
  RectState before;
  // A copy taken before the fit, because fitting changes the keyframe's state in place.
  before.CopyFrom(*keyframe_);
  text->SetFlag(TEXT_FIT_BBOX, true);
  const Rect& r = keyframe_->GetRect();
  EXPECT_EQ(r.right - r.left, 156);
  EXPECT_EQ(r.bottom - r.top, 10);
  // The text's point under the new pivot is where the old state showed it.
  const Point pivot = keyframe_->RotationState::m_properties.m_origin;
  Point now = pivot;
  // The pivot maps onto itself plus the rectangle's corner, so this yields the corner that the fit
  // has chosen plus (78, 5).
  keyframe_->TransformPoint(&now);
  Point was = pivot;  // the left-aligned text starts at the old corner
  before.TransformPoint(&was);
  EXPECT_EQ(now, was);
  // The old state shows the point (78, 5) as follows: (28, -15) from the old pivot turns to (15,
  // 28), plus the pivot (50, 20) and the corner (10, 20) gives (75, 68). Taking off the new pivot
  // (78, 5) leaves the corner (-3, 63).
  EXPECT_EQ(r, (Rect{-3, 153, 63, 73}));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Asks an area instance for its bounds before and after the fitting flag is set on the text inside
// its area.
TEST_F(TextFitTest, AnAreaInstanceBoundsAFittedTextByItsText) {
  Text* text = NewFittedText({10, 110, 20, 60}, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", text::E_LEFT);
  AreaInstance* instance = client().Factory().CreateAreaInstance();
  instance->SetState(new ScaleState());
  instance->GetLink()->SetTargets(nullptr, area_);
  // Empties the area's static box, so the bounds checked below have to come from the text in the
  // area.
  area_->SetStaticBoundingBox(Rect{});
  Rect box{};
  instance->GetBoundingBox(&box);
  // The string is 156 wide, yet the bounds stop at 110: without the flag its real width is not
  // considered.
  EXPECT_EQ(box, (Rect{10, 110, 20, 60})) << "without fitting: the corners";
  text->SetFlag(TEXT_FIT_BBOX, true);
  instance->GetBoundingBox(&box);
  EXPECT_EQ(box, (Rect{10, 166, 20, 30}));
  // Deleted in the test itself, while the area it links to still exists; TearDown deletes that
  // area afterwards.
  delete instance;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
