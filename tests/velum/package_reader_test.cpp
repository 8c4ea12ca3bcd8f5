// The package reader through the engine, on packages from the writer: every
// record kind in both byte orders, the header's result codes, the faults
// that stop a body (each naming the file and record, nothing added to the
// engine root, every block given back), cuts at every record boundary.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine_fixture.h"
#include "uipkg/uipkg_dump.h"
#include "uifont/uifont_writer.h"
#include "uipkg/uipkg_writer.h"
#include "velum/font.h"
#include "velum/fontserver.h"
#include "velum/actionexecuter.h"
#include "velum/button.h"
#include "velum/buttoninstance.h"
#include "velum/genericobject.h"
#include "velum/material.h"
#include "velum/memorypoolimpl.h"
#include "velum/page.h"
#include "velum/stringtable.h"
#include "velum/text.h"

namespace velumtest {
namespace {

using uipkg::PackageDesc;
using uipkg::WriteOptions;

// The smallest package: no areas, materials or tables.
PackageDesc Empty() {
  // No material, area, string table or class is added, so the written file ends in its fixed
  // trailing fields. HeaderEdges counts back from the end of these bytes.
  PackageDesc p;
  p.caller.name = "Empty";
  return p;
}

// One page with one image element.
PackageDesc OnePage() {
  // Other tests change this package by position: areas[0] is the page and areas[0].elements[0] the
  // image. A new ElementDesc already holds one keyframe, so keyframes[0] exists without being
  // added here.
  PackageDesc p = Empty();
  // The texture name is empty, so tests that build on this package need no entry in textures().
  p.materials.push_back({"Mat", "", {0, 0, 1, 1}});
  uipkg::AreaDesc page;
  page.cls = "Page";
  page.caller.name = "Main";
  uipkg::ElementDesc image;
  image.caller.name = "Pic";
  image.widget.material = {"Mat", ""};
  page.elements.push_back(image);
  p.areas.push_back(page);
  return p;
}

// Adds the check for a refused load to the engine fixture. It needs a running engine, and no
// loaded package may have a string table registered when it is called.
class PackageReaderTest : public EngineTest {
 protected:
  // Loads and expects a failure with the result code, nothing added.
  void ExpectRefused(const std::vector<unsigned char>& bytes, Int32 code, const std::string& textPart = "") {
    // Compared with the count after the load, so packages loaded earlier do not upset the check.
    const Int32 packagesBefore = engine().GetRootObject().GetPackageCount();
    // Starts at a value other than the expected codes, so a load that fails without writing its
    // result is noticed.
    Int32 error = -1;
    Package* package = Load("menus/bad.vlb", bytes, &error);
    EXPECT_EQ(package, nullptr);
    EXPECT_EQ(error, code);
    EXPECT_EQ(engine().GetRootObject().GetPackageCount(), packagesBefore);
    // Unlike the package count this is checked against zero, not against a value taken before the
    // load. A caller with a string table still registered would fail here.
    EXPECT_EQ(StringServer::S().GetTableCount(), 0u);
    // The header cases pass no text and check the code alone; the body faults pass the part of the
    // message that names the record or the rule.
    if (!textPart.empty()) {
      const std::string text = engine().GetLastLoadErrorText();
      // The file was loaded as menus/bad.vlb, but the message spells the path with a backslash.
      EXPECT_NE(text.find("menus\\bad.vlb: "), std::string::npos) << text;
      EXPECT_NE(text.find(textPart), std::string::npos) << text;
    }
  }
};

// Writes one description twice, once in each byte order, and compares the loaded packages as
// dumped text. The single values are then read from the little-endian package only; the equal
// dumps carry them over to the other one as far as Dump prints them.
TEST_F(PackageReaderTest, EveryRecordKindLoadsAlikeInBothByteOrders) {
  textures().Add("menus/tex.tga", {32, 32});
  const PackageDesc every = uipkg::EveryKindPackage();
  Package* little = Load("menus/little.vlb", uipkg::Write(every));
  ASSERT_NE(little, nullptr) << engine().GetLastLoadErrorText() << ReportTexts();
  WriteOptions big;
  big.bigEndian = true;
  Package* bigPackage = Load("menus/big.vlb", uipkg::Write(every, big));
  ASSERT_NE(bigPackage, nullptr) << engine().GetLastLoadErrorText();
  EXPECT_EQ(uipkg::Dump(*little), uipkg::Dump(*bigPackage));

  // Values of the records, read back.
  // Six areas read, and the copy of "Plain" made for the slider's marked track link.
  EXPECT_EQ(little->GetAreaCount(), 7u);
  // The copy is named after the decimal value of the source area's id, so an id value of 123 would
  // give "123_copy". It can be found by that name like an area from the file.
  const std::string copyName = std::to_string(Id("Plain").GetValue()) + "_copy";
  Area* copy = little->FindArea(copyName.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetSourceAreaId(), Id("Plain"));
  auto* cursor = little->FindArea("Pointer")->As<Cursor>();
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->GetHotSpot(), (Point{3, 4}));
  auto* check = little->FindArea("Check")->As<CheckBox>();
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->GetTiming(11), 55u);
  Area* main = little->FindArea("Main");
  ASSERT_NE(main, nullptr);
  // Starts at 0 so that -7 can only come from the stored parameter; the negative value also checks
  // that the sign is kept.
  Int32 count = 0;
  EXPECT_TRUE(main->GetInt("Count", count));
  EXPECT_EQ(count, -7);
  FullLink* target = nullptr;
  EXPECT_TRUE(main->GetAreaLink("Target", target));
  EXPECT_EQ(target->GetItemCount(), 2u);
  auto* label = main->FindElement("Label")->GetWidget()->As<Text>();
  ASSERT_NE(label->GetStringResource(), nullptr);
  EXPECT_NE(label->GetFontFamily(), nullptr);
  EXPECT_TRUE(label->HasFlag(TEXT_WRAP));
  EXPECT_EQ(main->FindElement("Pic")->GetNbKeyframe(), 2);
  EXPECT_EQ(main->FindElement("Pic")->GetKeyframe(1)->GetInterpolationType(), 6);
  EXPECT_FALSE(main->FindElement("Spot")->IsVisible());
  ASSERT_NE(little->GetGenericObjectTable(), nullptr);
  EXPECT_EQ(little->GetGenericObjectTable()->GetGenericObjectCount(), 2u);
  EXPECT_EQ(little->GetFontSubstituteCount(), 1u);
  // Both packages' string tables are registered; removal is last first.
  EXPECT_EQ(StringServer::S().GetTableCount(), 2u);
  engine().RemoveAllPackages();
  EXPECT_EQ(engine().GetRootObject().GetPackageCount(), 0);
  EXPECT_EQ(StringServer::S().GetTableCount(), 0u);
}

// Each case changes or shortens a good file in one place, so the code can only come from that
// place. The last two checks depend on the file name, not on the content.
TEST_F(PackageReaderTest, HeaderResults) {
  const std::vector<unsigned char> good = uipkg::Write(OnePage());
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    Int32 code;
  };
  // Overwrites bytes in a copy of the good file and keeps its length. The offset plus the patch
  // size must stay inside the file, as memcpy does not extend it.
  auto patched = [&](std::size_t at, std::vector<unsigned char> with) {
    std::vector<unsigned char> bytes = good;
    std::memcpy(bytes.data() + at, with.data(), with.size());
    return bytes;
  };
  // The patches show where the leading fields lie: the magic in bytes 0 to 4, the byte order mark
  // in 5 to 8, the version in 9 to 12. The last case leaves neither byte 5 nor byte 8 as 0xAB, so
  // no byte order can be chosen.
  const Case cases[] = {
      {"magic", patched(0, {'V', 'E', 'L', 'U', 'X'}), LOAD_INVALID_HEADER},
      {"short file", std::vector<unsigned char>(good.begin(), good.begin() + 3), LOAD_INVALID_HEADER},
      {"version", patched(9, {0x59, 0xAC, 0x1E, 0x00}), LOAD_INVALID_VERSION},
      {"neither end 0xAB", patched(5, {0x00, 0x00, 0xAC, 0x00}), LOAD_INVALID_BINARY_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.bytes, c.code);
  }
  // A file that is not there does not open.
  FileNameStd missing;
  missing.SetFullName("menus/missing.vlb");
  Int32 error = -1;
  EXPECT_EQ(engine().LoadPackageFile(&missing, &error), nullptr);
  EXPECT_EQ(error, LOAD_OPEN_FILE_FAILED);
  // The text form of packages is not supported.
  files().Add("menus/text.vlm", good);
  FileNameStd text;
  text.SetFullName("menus/text.vlm");
  EXPECT_EQ(engine().LoadPackageFile(&text, &error), nullptr);
  EXPECT_EQ(error, LOAD_XML_SUPPORT_DISABLED);
  EXPECT_EQ(engine().GetRootObject().GetPackageCount(), 0);
}

// A factory that has no byte-swapping serializer.
class NoSwapFactory : public uikit::KitFactory {
 public:
  using KitFactory::KitFactory;
  // The loader asks for this serializer when the file's byte order is not the machine's; null is
  // how the lack of one reaches it.
  Serializer* CreateInvertReadSerializer() override { return nullptr; }
};
// Gives the engine a NoSwapFactory while the kit's own client factory is still called for the
// other objects.
class NoSwapClient : public ClientFactory {
 public:
  // Keeps references, so the texture table and the file store must outlive this client and the
  // engine that uses it.
  NoSwapClient(const uikit::TextureTable& t, const uikit::FileStore& f) : t_(t), f_(f) {}
  void CreateObjects(Factory** factory, Render** render, MatrixStack** matrixStack, KeyMapper** keyMapper) override {
    *factory = new NoSwapFactory(t_, f_);
    // The same out pointers are passed on with *factory already set. The test below gets its
    // out-of-memory result only if the NoSwapFactory is still in place after this call.
    uikit::KitClientFactory(t_, f_).CreateObjects(factory, render, matrixStack, keyMapper);
  }

 private:
  const uikit::TextureTable& t_;
  const uikit::FileStore& f_;
};

// Replaces the fixture's engine with one whose factory cannot swap bytes. The same package is then
// loaded in both byte orders, so the byte order is the only difference between the failure and the
// success.
TEST_F(PackageReaderTest, WithoutASwappingSerializerTheOtherByteOrderIsOutOfMemory) {
  // The fixture's engine has to go first, because the test installs its own engine as the
  // singleton.
  StopEngine();
  uikit::TextureTable textures;
  uikit::FileStore files;
  WriteOptions big;
  big.bigEndian = true;
  files.Add("menus/big.vlb", uipkg::Write(OnePage(), big));
  files.Add("menus/little.vlb", uipkg::Write(OnePage()));
  NoSwapClient client(textures, files);
  auto* engine = new Engine(&client);
  Engine::SetSingleton(engine);
  ASSERT_TRUE(engine->Init());
  FileNameStd name;
  name.SetFullName("menus/big.vlb");
  Int32 error = -1;
  EXPECT_EQ(engine->LoadPackageFile(&name, &error), nullptr);
  EXPECT_EQ(error, LOAD_OUT_OF_MEMORY);
  // Loading this one on the same engine shows that the failed load leaves it usable and that a
  // file in the machine's own order needs no swapping serializer.
  name.SetFullName("menus/little.vlb");
  EXPECT_NE(engine->LoadPackageFile(&name, &error), nullptr);
  // Deleted here, before the client and the two stores leave scope, since the engine's factory
  // refers to them. The fixture's engine is then started again so that its teardown finds one.
  delete engine;
  StartEngine();
}

TEST_F(PackageReaderTest, HeaderEdges) {
  // N of 0 or 1 reads no keys: a package without classes loads either way.
  std::vector<unsigned char> bytes = uipkg::Write(Empty());
  // Byte 14 is N, which also counts index 0, for which no key is stored: the file holds N - 1 keys
  // of four bytes. Here N is 1 and no key follows; OnePage has N = 3 and eight bytes of keys.
  ASSERT_EQ(bytes[14], 1);
  for (unsigned char n : {0, 1}) {
    bytes[14] = n;
    EXPECT_NE(Load("menus/n.vlb", bytes), nullptr) << engine().GetLastLoadErrorText();
  }
  // A has-string-table byte of 2 is no table (the bytes after it are the
  // generic-object flag and the default material).
  bytes = uipkg::Write(Empty());
  // Six from the end: one byte for this flag, one for the generic-object flag, and four for the
  // length of the empty default material name.
  bytes[bytes.size() - 6] = 2;
  Package* package = Load("menus/two.vlb", bytes);
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText();
  EXPECT_EQ(package->GetStringTable(), nullptr);
  // Counts of 0, and counts below the real objects, only send objects to the heap.
  WriteOptions zero;
  // Replaces the counts the writer would work out with 65 zeros, while the body still holds every
  // record kind.
  zero.counts = std::array<std::int32_t, 65>{};
  EXPECT_NE(Load("menus/zero.vlb", uipkg::Write(uipkg::EveryKindPackage(), zero)), nullptr)
      << engine().GetLastLoadErrorText();
  WriteOptions few;
  // The counts come from the small package but are written with the large one, so they are too low
  // for many kinds. The loop cuts each used count to 1, and entry 5 is set to 0 to have a kind
  // with no room at all.
  few.counts = uipkg::CountObjects(OnePage());
  for (std::int32_t& c : *few.counts) c = c > 0 ? 1 : 0;
  (*few.counts)[5] = 0;
  EXPECT_NE(Load("menus/few.vlb", uipkg::Write(uipkg::EveryKindPackage(), few)), nullptr);
  // After loading no pool serves: run-time objects come from the heap.
  EXPECT_FALSE(Element::ms_pool.IsEnabled());
  EXPECT_FALSE(ImageState::ms_pool.IsEnabled());
}

// A name that finds nothing does not stop the load; it is only counted. An empty name is no
// reference at all, so of the three names below two count.
TEST_F(PackageReaderTest, ReferencesCountWhenTheyFindNothing) {
  PackageDesc p = OnePage();
  p.fontFamilies.push_back({"NoFont", "", ""});                      // empty font name: absent
  p.fontFamilies.push_back({"Lost", "Unknown", ""});                 // named, not found: 1
  p.areas[0].elements[0].widget.material = {"Missing", ""};          // present, not found: 1
  p.areas[0].elements[0].keyframes.push_back(uipkg::KeyframeDesc{});  // (frame 0 twice is allowed)
  // Index 1 is the keyframe just added, as the element already had one. Moving it to frame 5 gives
  // the element two different frames, and neither adds to the unresolved count.
  p.areas[0].elements[0].keyframes[1].frame = 5;
  ASSERT_NE(Load("menus/refs.vlb", uipkg::Write(p)), nullptr) << engine().GetLastLoadErrorText();
  EXPECT_EQ(engine().GetLastUnresolvedCount(), 2u);
}

TEST_F(PackageReaderTest, ExternalFontsComeFromFilesUnlessSubstituted) {
  // Stored under menus/ while the package names only "ascii.vft": font files are looked up in the
  // folder of the package, here menus/fonts.vlb.
  files().Add("menus/ascii.vft", uifont::Write(uifont::AsciiFont("Ascii", "ascii.tga"), false));
  PackageDesc p = Empty();
  // The last name, "Taken", is the font being replaced. It has to match the external font's name
  // below for that file to be skipped.
  p.substitutes.push_back({"PixmapFont", "Sub", "Taken"});
  p.externalFonts.push_back({"PixmapFont", "Ascii", "ascii.vft"});
  p.externalFonts.push_back({"PixmapFont", "Taken", "missing.vft"});  // substituted: not loaded
  p.externalFonts.push_back({"PixmapFont", "Gone", "missing.vft"});   // no file: no font
  p.fontFamilies.push_back({"Body", "Ascii", ""});
  p.fontFamilies.push_back({"Alias", "Taken", ""});
  Package* package = Load("menus/fonts.vlb", uipkg::Write(p));
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText();
  // Three external fonts are listed, but one is substituted and one has no file, so only Ascii is
  // counted.
  EXPECT_EQ(package->GetFontCount(), 1);
  ASSERT_NE(package->FindFontFamily("Body")->GetFont(), nullptr);
  EXPECT_EQ(package->FindFontFamily("Body")->GetFont()->GetId(), Id("Ascii"));
  // The family asks for "Taken" and receives the very font object held by the substitute entry.
  EXPECT_EQ(package->FindFontFamily("Alias")->GetFont(), package->GetFontSubstitute(0)->m_font);
  EXPECT_EQ(engine().GetLastUnresolvedCount(), 0u);
  // The package goes first, because its families use the loaded font; only after that can the font
  // server treat the font as unused.
  engine().RemovePackage(&package);
  FontServer::S().ReleaseUnusedFonts();
}

TEST_F(PackageReaderTest, ATextDescriptionBuildsAPackage) {
  // Lines apply to what was opened last: the first param belongs to the package, while the one
  // after "action" belongs to that action. The order of the lines is therefore part of their
  // meaning, and "event 13 0" ties event 13 to action 0.
  const char* description =
      "# a small menu\n"
      "package Menu size 320 240\n"
      "param Mode int 3\n"
      "material Mat tex.tga region 0 0 0.5 0.5\n"
      "area Button Btn rate 20 frames 0 5 10 15 20 25\n"
      "area Page Main single\n"
      "default 255 Go\n"
      "element ButtonInstance Go\n"
      "executer ActionExecuterFocusable\n"
      "action Stop Halt\n"
      "param Frame int 4\n"
      "event 13 0\n"
      "keyframe K0 0 pos 10 20\n"
      "keyframe K1 10 interp 1 pos 30 20\n"
      "text table Strings Hello\n"
      "link NoTimingStrategy Btn\n"
      "element Text Title\n"
      "text \"Main menu\"\n"
      "strings Strings\n"
      "string Hello \"Hello\"\n"
      "default-material Mat\n";
  PackageDesc p;
  std::string error;
  ASSERT_TRUE(uipkg::ParseDescription(description, p, error)) << error;
  Package* package = Load("menus/menu.vlb", uipkg::Write(p));
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText();
  EXPECT_EQ(package->GetWidth(), 320);
  Int32 mode = 0;
  EXPECT_TRUE(package->GetInt("Mode", mode));
  EXPECT_EQ(mode, 3);
  Element* go = package->FindArea("Main")->FindElement("Go");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->GetNbKeyframe(), 2);
  // This cast is unchecked and relies on the executer class named in the description. A null
  // pointer stays null through it, so the assertion below still works.
  auto* executer = static_cast<ActionExecuterEvent*>(go->GetActionExecuter());
  ASSERT_NE(executer, nullptr);
  EXPECT_EQ(executer->GetNbEventActions(13), 1u);
  Int32 frame = 0;
  EXPECT_TRUE(executer->GetAction(0)->GetInt("Frame", frame));
  EXPECT_EQ(frame, 4);
  EXPECT_NE(go->GetWidget()->As<ButtonInstance>()->GetDefaultLabelStringResource(), nullptr);
  // A fault names its line.
  PackageDesc bad;
  EXPECT_FALSE(uipkg::ParseDescription("package P\nelement Image Lost\n", bad, error));
  EXPECT_EQ(error, "line 2: no area before this line");
}

// Floats from the file that no 16-bit coordinate holds (NaN, 1e30) give
// coordinates held to the range instead of undefined conversions.
TEST_F(PackageReaderTest, StoredFloatsOutOfRangeGiveCoordinatesInRange) {
  textures().Add("menus/tex.tga", {64, 32});
  PackageDesc p = OnePage();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With a 64 by 32 texture the right edge would be 1e30 * 64 and is held to 32767, while the NaN
  // edges become 0. That gives the box and the pixel size of 32767 by 0 checked below.
  p.materials[0] = {"Mat", "tex.tga", {nan, 0, 1e30f, nan}};
  uipkg::ElementDesc scaled;
  scaled.caller.name = "Scaled";
  // The widget has to be of a class whose state is a ScaleState, since the default image would not
  // take the scale and rotation set below.
  scaled.widget.cls = "AreaInstance";
  scaled.keyframes[0].state.scaleX = nan;
  scaled.keyframes[0].state.scaleY = -1e30f;
  scaled.keyframes[0].state.rotation = 1e30f;
  p.areas[0].elements.push_back(scaled);
  Package* package = Load("menus/floats.vlb", uipkg::Write(p));
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText();
  Rect box;
  package->FindArea("Main")->FindElement("Pic")->GetWidget()->GetBoundingBox(&box);
  EXPECT_EQ(box.right, 32767);
  EXPECT_EQ(box.bottom, 0);
  EXPECT_EQ(package->FindMaterial("Mat")->GetPixelSize(), (Point{32767, 0}));
  State* state = package->FindArea("Main")->FindElement("Scaled")->GetWidget()->GetState();
  Point point{10, 10};
  // No result is compared: both directions only have to run to the end with a NaN scale, a huge
  // negative scale and a huge rotation.
  state->As<ScaleState>()->TransformPoint(&point);
  state->As<ScaleState>()->InverseTransformPoint(&point);
}

// Each case makes one change to a fresh OnePage, so faults do not add up. The writer stores the
// bad values as given, and the reader has to find them. The lambdas capture nothing, which lets
// them be held as plain function pointers.
TEST_F(PackageReaderTest, BadBodiesAreRefusedNamingTheRecord) {
  struct Case {
    const char* what;
    void (*change)(PackageDesc& p);
    const char* text;
  };
  // The numeric cases sit just outside the limits: 2048 keyframes against 2047, rates 0 and 1001
  // against 1 to 1000, frame 65536 against 65535.
  const Case cases[] = {
      {"keyframe count 0", [](PackageDesc& p) { p.areas[0].elements[0].keyframes.clear(); },
       "Element at offset"},
      {"keyframe count 2048",
       [](PackageDesc& p) { p.areas[0].elements[0].keyframes.resize(2048); }, "keyframe count outside 1 to 2047"},
      {"frame rate 0", [](PackageDesc& p) { p.areas[0].frameRate = 0; }, "frame rate outside 1 to 1000"},
      {"frame rate 1001", [](PackageDesc& p) { p.areas[0].frameRate = 1001; }, "frame rate outside 1 to 1000"},
      {"interpolation 7", [](PackageDesc& p) { p.areas[0].elements[0].keyframes[0].interpolation = 7; },
       "Keyframe at offset"},
      {"frame index 65536", [](PackageDesc& p) { p.areas[0].elements[0].keyframes[0].frame = 65536; },
       "frame index outside 0 to 65535"},
      {"unknown parameter code",
       [](PackageDesc& p) {
         uipkg::ParamDesc param;
         param.name = "Odd";
         param.code = 3;
         p.areas[0].caller.params.push_back(param);
       },
       "unknown parameter type code"},
      {"no events", [](PackageDesc& p) { p.areas[0].caller.executer = uipkg::ExecuterDesc{"ActionExecuterPage", {}, {}}; },
       "event count outside"},
      {"more events than the kind has",
       [](PackageDesc& p) {
         p.areas[0].caller.executer = uipkg::ExecuterDesc{"ActionExecuterPage", {}, {}};
         p.areas[0].caller.executer->events.resize(17);
       },
       "event count outside"},
      {"action index at the count",
       [](PackageDesc& p) {
         // One action and one event that refers to action 1. With a count of 1 the only valid
         // index is 0.
         p.areas[0].caller.executer = uipkg::ExecuterDesc{"ActionExecuterPage", {{"Stop", "S", {}}}, {{1}}};
       },
       "action index at or above the count"},
      {"256 actions",
       [](PackageDesc& p) {
         p.areas[0].caller.executer = uipkg::ExecuterDesc{};
         p.areas[0].caller.executer->actions.resize(256);
         // An executer without events is refused as well, but with another message. Expecting the
         // text about actions therefore also fixes that the action count is checked first.
         p.areas[0].caller.executer->events.clear();
       },
       "more than 255 actions"},
      {"mask mode 4", [](PackageDesc& p) { p.areas[0].elements[0].maskMode = 4; }, "mask mode outside 0 to 3"},
      {"page default of controller 9", [](PackageDesc& p) { p.areas[0].defaults.push_back({9, "Pic"}); },
       "controller outside 0 to 7 and 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageDesc p = OnePage();
    c.change(p);
    ExpectRefused(uipkg::Write(p), LOAD_INVALID_BINARY_FORMAT, c.text);
  }
}

// Patches one class key or count in a written file.
TEST_F(PackageReaderTest, BadClassIndicesAndCountsAreRefused) {
  // With N = 3 the two keys lie at bytes 15 to 18 (Page) and 19 to 22 (Image), and the object
  // counts start at 23. The offsets below hold only for this package, so a change to OnePage or to
  // the header layout must be followed here.
  const std::vector<unsigned char> good = uipkg::Write(OnePage());
  // Keys: index 1 is Page (the first area), index 2 Image.
  ASSERT_EQ(good[14], 3);
  std::vector<unsigned char> unused = good;
  // A key of zero marks its index as unused, yet the first area still refers to index 1.
  std::memset(unused.data() + 15, 0, 4);
  ExpectRefused(unused, LOAD_INVALID_BINARY_FORMAT, "class index not in use");
  std::vector<unsigned char> wrongKind = good;
  std::memcpy(wrongKind.data() + 19, good.data() + 15, 4);  // the element's widget class is a page
  ExpectRefused(wrongKind, LOAD_INVALID_BINARY_FORMAT, "class of the wrong kind");
  // A negative count, a count beyond the file.
  const std::size_t counts = 15 + 8;
  std::vector<unsigned char> negative = good;
  // Four bytes of 0xFF read as -1 in a signed 32-bit count.
  std::memset(negative.data() + counts, 0xFF, 4);
  ExpectRefused(negative, LOAD_INVALID_BINARY_FORMAT, "object counts at offset");
  std::vector<unsigned char> huge = good;
  // This is the top byte of the little-endian first count, which becomes at least 0x40000000, over
  // a thousand million objects.
  huge[counts + 3] = 0x40;
  ExpectRefused(huge, LOAD_INVALID_BINARY_FORMAT, "larger than the file");
  // A string length beyond the rest of the file (the default material's).
  std::vector<unsigned char> longName = good;
  // The file ends with the length of the empty default material name. Setting its top byte turns 0
  // into 0x7F000000, with no bytes left after it.
  longName[longName.size() - 1] = 0x7F;
  ExpectRefused(longName, LOAD_INVALID_BINARY_FORMAT, "longer than the rest of the file");
}

TEST_F(PackageReaderTest, ACutAtEveryRecordBoundaryIsRefused) {
  const PackageDesc every = uipkg::EveryKindPackage();
  const std::vector<unsigned char> bytes = uipkg::Write(every);
  const std::vector<std::size_t> offsets = uipkg::RecordOffsets(every);
  // Keeps the test from passing on an empty or very short list, in which case the loop would check
  // little or nothing.
  ASSERT_GT(offsets.size(), 40u);
  for (std::size_t offset : offsets) {
    SCOPED_TRACE(offset);
    // The file ends right before the record at this offset, so earlier records are whole and the
    // reader runs out at the start of the next. The expected code is that of a bad body, so the
    // offsets lie past the point where a short file counts as an invalid header.
    ExpectRefused(std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(offset)),
                  LOAD_INVALID_BINARY_FORMAT, " at offset ");
  }
}

}  // namespace
}  // namespace velumtest
