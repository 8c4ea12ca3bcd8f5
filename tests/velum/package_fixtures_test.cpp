// Small packages written by hand, field by field, from the stored records:
// a page with an image, a button instance with an executer, a text whose
// string comes from the package's string table. They load through the
// engine and give the objects the bytes describe.

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "package_bytes.h"
#include "uipkg/uipkg_dump.h"
#include "velum/actionexecuter.h"
#include "velum/arealink.h"
#include "velum/button.h"
#include "velum/buttoninstance.h"
#include "velum/displaystack.h"
#include "velum/material.h"
#include "velum/page.h"
#include "velum/stringtable.h"
#include "velum/text.h"

namespace velumtest {
namespace {

// The header shared by the fixtures: little-endian, version 2010200.
constexpr const char* kHeaderStart =
    "56 45 4C 55 4D     # magic VELUM\n"
    "00 00 00 AB        # endian word 0xAB000000\n"
    "58 AC 1E 00        # version 2010200\n"
    "00                 # data-asserts flag\n";

// 65 object counts with the given (index, count) pairs set.
std::string Counts(std::initializer_list<std::pair<int, int>> set) {
  // Slots not named in the argument stay 0. An index has to lie in 0 to 64, as nothing checks it
  // before the write.
  int counts[65] = {};
  // When an index is given twice, the later pair wins.
  for (auto [index, count] : set) counts[index] = count;
  std::string hex;
  char word[16];
  // The loop writes the slots in index order, 65 words of 4 bytes, so the text always stands for
  // 260 bytes whatever was set. The package record can therefore follow at a fixed distance.
  for (int count : counts) {
    // Only the low byte comes from the count; the three zero bytes after it complete a
    // little-endian word. A count of 2 becomes "02 00 00 00 ". This holds for 0 to 255: 256 would
    // print three digits and spoil the byte pairs.
    std::snprintf(word, sizeof(word), "%02X 00 00 00 ", count);
    hex += word;
  }
  return hex + "\n";
}

// N is one more than the number of classes because indices start at 1: two classes give 3, as
// PackageBytes::Header also writes it. Later records name a class by that index alone, so the
// order of the class keys matters. Values are little-endian: width 640 is 0x0280, stored as 80 02,
// and the id bytes AD 95 37 DD appear in the dump as dd3795ad. When a field is added or dropped,
// everything after it shifts, so the bytes have to follow the reader's order exactly.
const std::string kPageWithImage = std::string(kHeaderStart) +
    "03                 # N: class indices 1, 2\n"
    "1E 19 38 B4        # 1 = Page\n"
    "5B 2B FC 04        # 2 = Image\n" +
    Counts({{1, 1}, {5, 1}, {15, 2}, {17, 1}, {31, 1}}) +
    "AD 95 37 DD 00 00 00 00   # package: id Menu, 0 parameters\n"
    "80 02 E0 01 00 00 00 00   # size 640 x 480, origin 0, 0\n"
    "01 00 00 00 01 00 00 00   # 1 material, 1 texture\n"
    "42 28 8D AC               # material Mat\n"
    "07 00 00 00 74 65 78 2E 74 67 61   # texture file tex.tga\n"
    "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 80 3F   # region 0, 0, 1, 1\n"
    "00 00 00 00 00 00 00 00 00 00 00 00   # no substitutes, external fonts, families\n"
    "01 00 00 00               # 1 area\n"
    "01                        # class index 1: Page\n"
    "5A 62 1A 1F 00 00 00 00 00   # id Main, 0 parameters, no executer\n"
    "0A 00 00 00 00 00 00 00   # 10 frames a second, current frame 0\n"
    "01 00 00 00               # 1 element\n"
    "02                        # widget class index 2: Image\n"
    "AE 17 79 F3 00 00 00 00 00   # element Pic, 0 parameters, no executer\n"
    "00 00 00 00 00 00         # shown, no clone flag, mask mode 0\n"
    "01 00 00 00               # 1 keyframe\n"
    "9D B4 8D 74 00 00 00 00 00   # keyframe K0, 0 parameters, no executer\n"
    "00 00 00 00 00 00 00 00   # frame 0, interpolation 0\n"
    "00 00 00 00 FF FF FF FF   # state: mask 0, colour white\n"
    "00 00 00 00 00 00 00 00   # rotation 0, origin 0, 0\n"
    "0A 00 6E 00 14 00 3C 00   # rectangle left 10, right 110, top 20, bottom 60\n"
    "00 00 00 00 00 00         # shadow colour 0, offset 0, 0\n"
    "00 00 00 3F 00 00 80 3E 00 00 80 3E 00 00 00 3F   # region w .5, h .25, u .25, v .5\n"
    "00 01 00                  # flip y only\n"
    "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF   # corner colours\n"
    "01 42 28 8D AC 00 00 00 00   # material Mat, this package\n"
    "00 00 00 00 00            # blending 0, alpha first 0\n"
    "02 00 00 00 02 00 00 00   # addressing clamp, clamp\n"
    "00 00 80 02 00 00 E0 01   # area box 0, 640, 0, 480\n"
    "00 00 00 00 00            # page: no default elements, no single selection\n"
    "00 00                     # no string table, no generic objects\n"
    "03 00 00 00 4D 61 74      # default material Mat\n";

// The order of the class keys is independent of the order of use: Button has index 5, yet its area
// is stored first. "Btn" names both an area and an element, and both carry the same id bytes,
// since an id depends on the name alone. The 14 event entries are a count each, followed by action
// indices: an empty event takes 4 bytes, while event 13 takes 8, count 1 and then action 0.
const std::string kButtonWithExecuter = std::string(kHeaderStart) +
    "06                 # N: class indices 1 to 5\n"
    "1E 19 38 B4        # 1 = Page\n"
    "DC 17 29 D5        # 2 = ButtonInstance\n"
    "F4 36 20 BC        # 3 = ActionExecuterFocusable\n"
    "6D BC 6A A1        # 4 = NoTimingStrategy\n"
    "0B A9 AA 3D        # 5 = Button\n" +
    Counts({{1, 1}, {2, 1}, {6, 1}, {11, 2}, {28, 1}, {31, 1}, {58, 1}}) +
    "AD 95 37 DD 00 00 00 00   # package Menu\n"
    "80 02 E0 01 00 00 00 00   # size, origin\n"
    "00 00 00 00 00 00 00 00   # no materials, no textures\n"
    "00 00 00 00 00 00 00 00 00 00 00 00   # no fonts\n"
    "02 00 00 00               # 2 areas\n"
    "05                        # Button\n"
    "11 70 06 6D 00 00 00 00 00   # id Btn\n"
    "14 00 00 00 00 00 00 00   # 20 frames a second, frame 0\n"
    "00 00 00 00               # no elements\n"
    "00 00 64 00 00 00 20 00   # box 0, 100, 0, 32\n"
    "00 00 00 00 05 00 00 00 0A 00 00 00 0F 00 00 00 14 00 00 00 19 00 00 00   # frames 0 5 10 15 20 25\n"
    "01                        # Page\n"
    "5A 62 1A 1F 00 00 00 00 00   # id Main\n"
    "0A 00 00 00 00 00 00 00   # 10 frames a second\n"
    "01 00 00 00               # 1 element\n"
    "02                        # ButtonInstance\n"
    "11 70 06 6D 00 00 00 00   # element Btn, 0 parameters\n"
    "01 03                     # executer: ActionExecuterFocusable\n"
    "01 00 00 00               # 1 action\n"
    "88 B9 64 19               # kind Stop\n"
    "F4 B7 EC 23 00 00 00 00   # action Go, 0 parameters\n"
    "0E 00 00 00               # 14 events\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   # events 0-6 empty\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   # events 7-12 empty\n"
    "01 00 00 00 00 00 00 00   # event 13: action 0\n"
    "00 01 00 00 00 00         # shown, clone, mask mode 0\n"
    "01 00 00 00               # 1 keyframe\n"
    "9D B4 8D 74 00 00 00 00 00   # keyframe K0\n"
    "00 00 00 00 00 00 00 00   # frame 0, interpolation 0\n"
    "00 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 00   # state, rotation\n"
    "1E 00 28 00               # position 30, 40\n"
    "00 00 00 40 00 00 80 3F   # scale 2, 1\n"
    "00                        # widget: inline label\n"
    "02 00 00 00 4F 00 4B 00   # label OK\n"
    "00                        # no material\n"
    "01 04 11 70 06 6D 00 00   # link: NoTimingStrategy, area Btn, no second id, no duplicate\n"
    "03 00 00 00               # instance frame 3\n"
    "00 00 00 00 01            # no neighbours, enabled\n"
    "00 00 80 02 00 00 E0 01   # area box\n"
    "00 00 00 00 00            # page: no defaults, no single selection\n"
    "00 00 00 00 00 00         # no tables, no default material\n";

// The string table is stored after the area that uses it. The text can only carry the ids of
// Strings and Hello when it is read, and the string has to be bound once the table is known. The
// string's length, 3, counts 16-bit units and not bytes, so 6 bytes follow it.
const std::string kTextFromStringTable = std::string(kHeaderStart) +
    "03                 # N\n"
    "1E 19 38 B4        # 1 = Page\n"
    "F9 08 B9 9B        # 2 = Text\n" +
    Counts({{1, 1}, {5, 1}, {13, 2}, {18, 1}, {31, 1}, {49, 1}}) +
    "AD 95 37 DD 00 00 00 00 80 02 E0 01 00 00 00 00   # package Menu, size, origin\n"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   # no materials, fonts\n"
    "01 00 00 00 01            # 1 area: Page\n"
    "5A 62 1A 1F 00 00 00 00 00 0A 00 00 00 00 00 00 00   # Main, 10 frames a second\n"
    "01 00 00 00 02            # 1 element: Text\n"
    "E0 89 0E 95 00 00 00 00 00   # element Lbl\n"
    "00 00 00 00 00 00 01 00 00 00   # shown, mask 0, 1 keyframe\n"
    "9D B4 8D 74 00 00 00 00 00 00 00 00 00 00 00 00 00   # keyframe K0, frame 0, none\n"
    "00 00 00 00 FF FF FF FF 00 00 00 00 00 00 00 00   # state, rotation\n"
    "00 00 C8 00 00 00 20 00   # rectangle 0, 200, 0, 32\n"
    "00 00 00 00 00 00         # relative offset 0, absolute offset 0\n"
    "00 00 00 00 0C 00 00 00 0E 00 00 00   # shadow 0, size 12, offset 0 0, leading 14, tracking 0\n"
    "01 69 53 27 7B 82 89 D1 F7   # from the string table: Strings, Hello\n"
    "01 00 00 00 00 00 00 00   # centred, top\n"
    "00 00 00 00 00            # no flags, no extra word\n"
    "00 00 00 00 00 00 00 00 00   # no font family, no styles, blending 0, alpha 0\n"
    "00 00 80 02 00 00 E0 01 00 00 00 00 00   # box; page: no defaults, no single selection\n"
    "01 69 53 27 7B 01 00 00 00   # string table Strings, 1 string\n"
    "82 89 D1 F7 03 00 00 00 48 00 69 00 21 00   # Hello: Hi!\n"
    "00 00 00 00 00            # no generic objects, no default material\n";

using PackageFixtureTest = EngineTest;

// Covers the path from material to texture, widget and keyframe state, first through the getters
// and then as one dump of the whole graph.
TEST_F(PackageFixtureTest, PageWithAnImage) {
  // The package stores the bare name tex.tga and is loaded from menus/, so the texture is
  // registered under the package's folder.
  textures().Add("menus/tex.tga", {64, 32});
  // Starts at a value other than 0, so that the 0 expected after the load shows that Load wrote
  // it.
  Int32 error = -1;
  Package* package = Load("menus/page.vlb", Hex(kPageWithImage), &error);
  // A failed ASSERT leaves the test at once, which keeps the dereferences below from running on a
  // null package. The message adds the engine's own error text and the collected reports.
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText() << ReportTexts();
  EXPECT_EQ(error, 0);
  EXPECT_EQ(package->GetId(), Id("Menu"));
  ASSERT_EQ(package->GetMaterialCount(), 1u);
  Material* material = package->FindMaterial("Mat");
  ASSERT_NE(material, nullptr);
  ASSERT_NE(material->GetTexture(), nullptr);
  EXPECT_EQ(material->GetTexture()->GetWidth(), 64);
  // The default material is stored as the text "Mat", whereas the image refers to it by id. Both
  // ways have to end at the same object.
  EXPECT_EQ(package->GetDefaultMaterial(), material);
  // The static_cast checks nothing and passes null through; the class is only confirmed by the
  // type comparison after the null check.
  Page* page = static_cast<Page*>(package->FindArea("Main"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetType(), &Page::Type);
  // The record holds a rate and the area a duration: 10 frames a second give 1000 / 10 = 100.
  EXPECT_EQ(page->GetFrameDuration(), 100);
  ASSERT_EQ(page->GetElementCount(), 1u);
  Element* element = page->FindElement("Pic");
  ASSERT_NE(element, nullptr);
  auto* image = element->GetWidget()->As<Image>();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetMaterial(), material);
  EXPECT_EQ(image->GetAddressingModeU(), ADDRESSING_CLAMP);
  auto* state = element->GetKeyframe(0)->GetState()->As<ImageState>();
  ASSERT_NE(state, nullptr);
  // Rect lists left, right, top, bottom, in the stored order, unlike Region, whose order is left,
  // top, right, bottom.
  EXPECT_EQ(state->GetRect(), (Rect{10, 110, 20, 60}));
  // The record stores w, h, u, v as 0.5, 0.25, 0.25, 0.5. Left and top take u and v, while right
  // and bottom take w and h as they are: right is 0.5 and not u + w = 0.75. All this makes a
  // bottom smaller than the top valid here.
  const Region& region = state->ImageState::m_properties.m_region;
  EXPECT_EQ(region.left, 0.25f);
  EXPECT_EQ(region.top, 0.5f);
  EXPECT_EQ(region.right, 0.5f);
  EXPECT_EQ(region.bottom, 0.25f);
  // Of the stored flag bytes 00 01 00, the first is flip x and the second flip y. Checking both
  // catches a reader that swaps them.
  EXPECT_FALSE(state->ImageState::m_properties.m_flipX);
  EXPECT_TRUE(state->ImageState::m_properties.m_flipY);
  // The widget starts in the first keyframe's state.
  EXPECT_EQ(image->GetState()->As<ImageState>()->GetRect(), (Rect{10, 110, 20, 60}));
  EXPECT_EQ(DisplayStack::S().GetReferenceWidth(), 640);
  // The whole object graph as the dump prints it (ids: Menu, Mat, Main, Pic, K0).
  EXPECT_EQ(uipkg::Dump(*package),
            "package dd3795ad size 640,480 origin 0,0 default material ac8d2842\n"
            "material ac8d2842 texture 1 region 0,0,1,1\n"
            "fonts 0\n"
            "area Page 1f1a625a duration 100 time 0 box 0,640,0,480 elements 1\n"
            "  page defaults 0 single 0\n"
            "  element Element f37917ae visible 1 clone 0 mask 0 keyframes 1\n"
            "    keyframe 748db49d frame 0 interpolation 0\n"
            "      state ImageState mask 0 color ffffffff rotation 0 origin 0,0 rect 10,110,20,60 region "
            "0.25,0.5,0.5,0.25 flips 010 corners ffffffff ffffffff ffffffff ffffffff shadow 00000000 0,0\n"
            "    widget Image material ac8d2842 blend 0 first 0 address 2,2\n");
}

// Covers the record with the most nesting: an executer inside the element, then the widget with
// its link to another area of the same package.
TEST_F(PackageFixtureTest, ButtonInstanceWithAnExecuter) {
  Package* package = Load("menus/button.vlb", Hex(kButtonWithExecuter));
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText() << ReportTexts();
  auto* button = package->FindArea("Btn")->As<Button>();
  ASSERT_NE(button, nullptr);
  // 20 frames a second give 1000 / 20 = 50.
  EXPECT_EQ(button->GetFrameDuration(), 50);
  // Index 5 is the last of the six state frames 0, 5, 10, 15, 20, 25, so a frame too few or a
  // shifted read shows here.
  EXPECT_EQ(button->GetTiming(5), 25u);
  Element* element = package->FindArea("Main")->FindElement("Btn");
  // The element record gives just the widget's class, ButtonInstance, and the element still has to
  // come out as a Focusable, which holds the enabled flag and the neighbours.
  auto* focusable = element->As<Focusable>();
  ASSERT_NE(focusable, nullptr);
  EXPECT_TRUE(focusable->IsEnabled());
  // Cast to the event executer for its event getters; the type comparison below then confirms the
  // exact class, ActionExecuterFocusable.
  auto* executer = static_cast<ActionExecuterEvent*>(element->GetActionExecuter());
  ASSERT_NE(executer, nullptr);
  EXPECT_EQ(executer->GetType(), &ActionExecuterFocusable::Type);
  ASSERT_EQ(executer->GetNbActions(), 1u);
  EXPECT_EQ(executer->GetAction(0)->GetId(), Id("Go"));
  EXPECT_EQ(executer->GetAction(0)->GetType(), &ActionStop::Type);
  // Event 13 is the last of the 14 and the only one with an action. Together with the empty event
  // 12, this catches a list that is off by one.
  EXPECT_EQ(executer->GetNbEventActions(13), 1u);
  EXPECT_EQ(executer->GetNbEventActions(12), 0u);
  auto* instance = element->GetWidget()->As<ButtonInstance>();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->GetInstanceFrame(), 3u);
  EXPECT_EQ(instance->GetOwnLabel().size(), 2u);
  EXPECT_EQ(instance->GetLink()->GetTimingStrategy()->GetType(), &NoTimingStrategy::Type);
  // The link solver put the targets in place of the stored ids.
  EXPECT_EQ(instance->GetLink()->GetLinkTags(), nullptr);
  ASSERT_NE(instance->GetLink()->GetArea(), nullptr);
  EXPECT_EQ(instance->GetLink()->GetArea()->GetId(), Id("Btn"));
  // The link stores no package id, so its target is looked up in the package that holds the link.
  EXPECT_EQ(instance->GetLink()->GetPackage(), package);
  auto* state = element->GetKeyframe(0)->GetState()->As<ScaleState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->GetPosition(), (Point{30, 40}));
  EXPECT_EQ(state->ScaleState::m_properties.m_scaleX, 2.0f);
}

TEST_F(PackageFixtureTest, TextFromTheStringTable) {
  Package* package = Load("menus/text.vlb", Hex(kTextFromStringTable));
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText() << ReportTexts();
  ASSERT_NE(package->GetStringTable(), nullptr);
  auto* text = package->FindArea("Main")->FindElement("Lbl")->GetWidget()->As<Text>();
  ASSERT_NE(text, nullptr);
  // Not null only once the ids of table and string have been resolved to an entry of the table.
  ASSERT_NE(text->GetStringResource(), nullptr);
  const WString& string = text->GetStringResource()->GetString();
  ASSERT_EQ(string.size(), 3u);
  EXPECT_EQ(string[0], 'H');
  EXPECT_EQ(string[2], '!');
  EXPECT_EQ(text->GetAlignmentX(), 1);
  auto* state = text->GetState()->As<TextState>();
  // The record holds the integer 12; the state keeps the size as a float.
  EXPECT_EQ(state->TextState::m_properties.m_fontSize, 12.0f);
  EXPECT_EQ(state->TextState::m_properties.m_leading, 14);
  // Removing the package takes its table out of the string server.
  engine().RemovePackage(&package);
  // RemovePackage takes the pointer's address and clears it. The text, state and string obtained
  // above belong to the removed package and must not be used from here on.
  EXPECT_EQ(package, nullptr);
  // The string server is shared through S(), so a count of 0 also needs tables of earlier tests to
  // be gone.
  EXPECT_EQ(StringServer::S().GetTableCount(), 0u);
}

// The cursor record: the Area part, then Int16 x, Int16 y; the cursor
// stores the hot spot as (-x, -y): hot spot (3, 4) is stored as (-3, -4).
// Written field by field in both byte orders.
TEST_F(PackageFixtureTest, CursorHotSpotIsStoredNegated) {
  // The mixed signs of (5, -7) tell a negation from an absolute value, and the unequal numbers
  // show swapped axes. 32767 is the largest Int16 and its negation still fits; -32768 is not in
  // the table, as its negation, 32768, lies outside Int16.
  const struct {
    std::int16_t x, y;  // as stored
    Point hotSpot;      // as the cursor reports it
  } cases[] = {{-3, -4, {3, 4}}, {5, -7, {-5, 7}}, {0, 0, {0, 0}}, {32767, -32767, {-32767, 32767}}};
  // Each order runs through the four cases, eight loads in all. Single bytes are the same in both;
  // the endian word is written 00 00 00 AB in little-endian and AB 00 00 00 in big-endian.
  for (bool big : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (big ? "big-endian" : "little-endian") << ", stored " << c.x << ", " << c.y);
      // A new builder for each pass, because the bytes only ever accumulate.
      PackageBytes b(big);
      b.Header({"Cursor"}).Counts();
      b.Name("Menu").U32(0).I16(640).I16(480).I16(0).I16(0);  // package: id, no parameters, size, origin
      b.U32(0).U32(0);                                        // materials, textures
      b.U32(0).U32(0).U32(0);                                 // substitutes, external fonts, families
      b.U32(1);                                               // one area
      // The leading 1 is the class index of Cursor, the sole key in the header.
      b.U8(1).Caller("Pointer").I32(10).I32(0).I32(0);        // Cursor: caller, rate, frame, no elements
      b.I16(0).I16(16).I16(0).I16(16);                        // box left, right, top, bottom
      // Written as listed, without a sign change, so the negation under test is entirely the
      // reader's or the cursor's.
      b.I16(c.x).I16(c.y);                                    // the hot spot, stored negated
      b.Bool(false).Bool(false).String8("");                  // no string table, no generic objects, no material
      Int32 error = -1;
      Package* package = Load(big ? "menus/cursor_be.vlb" : "menus/cursor.vlb", b.Get(), &error);
      ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText() << ReportTexts();
      EXPECT_EQ(error, 0);
      auto* cursor = package->FindArea("Pointer")->As<Cursor>();
      ASSERT_NE(cursor, nullptr);
      EXPECT_EQ(cursor->GetHotSpot(), c.hotSpot);
      // The hot spot read as a generic property has to agree with the getter, so both ways of
      // access see the negated value.
      RefPtr<AnonymousType> property = cursor->GetProperty(GenericProperty(genericproperty::HOTSPOT, nullptr));
      // The null test comes first, so As is not called on an empty property.
      ASSERT_TRUE(property && property->As<Point>() != nullptr);
      EXPECT_EQ(*property->As<Point>(), c.hotSpot);
      // Each pass loads a package with the id Menu, and passes of one byte order also share the
      // file name, so the package goes before the next load.
      engine().RemovePackage(&package);
    }
  }
}

}  // namespace
}  // namespace velumtest
