// The UI engine's start, loading and removal of packages, and the library
// utilities (tag values, unique names, mask-mode support).

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "uipkg/uipkg_writer.h"
#include "velum/button.h"
#include "velum/displaystack.h"
#include "velum/fontserver.h"
#include "velum/util.h"

namespace velumtest {
namespace {

// A package without areas: a name and a reference size are all that the loading and removal tests
// need.
uipkg::PackageDesc Sized(const char* name, std::int16_t width, std::int16_t height) {
  uipkg::PackageDesc p;
  p.caller.name = name;
  p.width = width;
  p.height = height;
  return p;
}

// Records the order in which packages are removed.
class RecordingEngine : public Engine {
 public:
  using Engine::Engine;
  // The id is noted before the base call, while *package is sure to point at the package; the
  // record then does not depend on what the base call leaves in that pointer.
  void RemovePackage(Package** package) override {
    removed.push_back((*package)->GetId());
    Engine::RemovePackage(package);
  }
  std::vector<Id> removed;
};

// Derives from VelumTest and not from EngineTest, so no engine is running when a test body starts.
// Each test builds its own client and engine and has to delete the engine itself.
class EngineLifeTest : public VelumTest {
 protected:
  uikit::TextureTable textures_;
  uikit::FileStore files_;
};

TEST_F(EngineLifeTest, PackagesAreRemovedLastFirstAndTheReferenceSizeFollowsTheLastLoad) {
  // The two sizes differ in width and height, so the reference size shows which package was loaded
  // last.
  files_.Add("a.vlb", uipkg::Write(Sized("A", 800, 600)));
  files_.Add("b.vlb", uipkg::Write(Sized("B", 320, 240)));
  uikit::KitClientFactory client(textures_, files_);
  // The client is a local that outlives the engine: the engine is deleted in the body, the client
  // only at the end of the scope.
  auto* engine = new RecordingEngine(&client);
  Engine::SetSingleton(engine);
  ASSERT_TRUE(engine->Init());
  FileNameStd a, b;
  a.SetFullName("a.vlb");
  b.SetFullName("b.vlb");
  ASSERT_NE(engine->LoadPackageFile(&a, nullptr), nullptr);
  EXPECT_EQ(DisplayStack::S().GetReferenceWidth(), 800);
  ASSERT_NE(engine->LoadPackageFile(&b, nullptr), nullptr);
  EXPECT_EQ(DisplayStack::S().GetReferenceWidth(), 320);
  EXPECT_EQ(DisplayStack::S().GetReferenceHeight(), 240);
  engine->RemoveAllPackages();
  // Loaded A then B, so removal has to run B then A.
  EXPECT_EQ(engine->removed, (std::vector<Id>{Id("B"), Id("A")}));
  // After the start a check box serves its own property and those of its bases.
  std::unique_ptr<CheckBox> box(Factory::S().CreateCheckBox());
  // Bit 0 of the flags tells that the object serves the property. The slider margin, which a check
  // box does not have, answers 0 as a whole.
  for (UInt32 id : {genericproperty::CHECKABLE_FRAME_INDEX, genericproperty::FOCUSABLE_FRAME_INDEX,
                    genericproperty::FRAME_RATE})
    EXPECT_NE(box->GetPropertyFlags(GenericProperty(static_cast<genericproperty::Type>(id), nullptr)) & 1u, 0u) << id;
  EXPECT_EQ(box->GetPropertyFlags(GenericProperty(genericproperty::SLIDER_MARGIN, nullptr)), 0u);
  // The box has to go before the engine, because the factory that created it is no longer
  // available once the engine is deleted.
  box.reset();
  // Destroying the engine with a package still loaded removes it first.
  ASSERT_NE(engine->LoadPackageFile(&a, nullptr), nullptr);
  delete engine;
  EXPECT_FALSE(Factory::IsAvailable());
  EXPECT_FALSE(DisplayStack::IsAvailable());
}

// A client that leaves one of its four objects out.
class PartialClient : public ClientFactory {
 public:
  PartialClient(const uikit::TextureTable& t, const uikit::FileStore& f, int leaveOut)
      : kit_(t, f), leaveOut_(leaveOut) {}
  // The kit first creates all four objects; one is then deleted and its out pointer set to null.
  // With leaveOut 2, *matrixStack is deleted and objects[2], the same pointer, becomes null.
  void CreateObjects(Factory** factory, Render** render, MatrixStack** matrixStack, KeyMapper** keyMapper) override {
    kit_.CreateObjects(factory, render, matrixStack, keyMapper);
    // The order here must match the case labels below. leaveOut has to be 0 to 3: the default
    // label would take a larger number, but the index into this array would not.
    void** objects[4] = {reinterpret_cast<void**>(factory), reinterpret_cast<void**>(render),
                         reinterpret_cast<void**>(matrixStack), reinterpret_cast<void**>(keyMapper)};
    // The deletes go through the typed pointers, since deleting through void* would not run a
    // destructor.
    switch (leaveOut_) {
      case 0: delete *factory; break;
      case 1: delete *render; break;
      case 2: delete *matrixStack; break;
      default: delete *keyMapper; break;
    }
    *objects[leaveOut_] = nullptr;
  }

 private:
  uikit::KitClientFactory kit_;
  int leaveOut_;
};

// Two ways for the start to fail: a client that delivers null for one object, and allocations that
// run out. In both the engine is still deleted by the test after Init.
TEST_F(EngineLifeTest, InitStopsWhenACreationFails) {
  for (int leaveOut = 0; leaveOut < 4; ++leaveOut) {
    SCOPED_TRACE(leaveOut);
    PartialClient client(textures_, files_, leaveOut);
    auto* engine = new Engine(&client);
    Engine::SetSingleton(engine);
    EXPECT_FALSE(engine->Init());
    EXPECT_GE(ReportCount(), 1u);
    // Cleared in each round, so that the check for at least one report cannot be met by a report
    // of the round before.
    ClearReports();
    delete engine;
    EXPECT_FALSE(Render::IsAvailable());
    EXPECT_FALSE(FontServer::IsAvailable());
  }
  // Memory that runs out anywhere in the start: Init answers false or
  // true, and the engine goes without leaving a block behind.
  for (std::size_t allowed : {0u, 3u, 10u, 40u, 100u, 300u, 1000u}) {
    SCOPED_TRACE(allowed);
    uikit::KitClientFactory client(textures_, files_);
    auto* engine = new Engine(&client);
    Engine::SetSingleton(engine);
    // Armed only after the client and the engine object exist, so the budget is spent by Init
    // alone. It is lifted again before the delete, so the teardown does not run short of memory.
    uikit::HookScope::FailAllocationsAfter(allowed);
    engine->Init();
    uikit::HookScope::AllowAllocations();
    delete engine;
    ClearReports();
  }
}

using UtilTest = EngineTest;

// Lookups run from name to value, with -1 for a name or a tag type that is not known, and once
// from value to name.
TEST_F(UtilTest, TagValuesByName) {
  EXPECT_EQ(Util::GetTagValue(Util::TAG_MASK_MODE, "usemask"), 2);
  EXPECT_EQ(Util::GetTagValue(Util::TAG_MASK_MODE, "USEMASK_INVERTED"), 3);
  EXPECT_EQ(Util::GetTagValue(Util::TAG_MASK_MODE, "nomask!"), -1);
  EXPECT_EQ(Util::GetTagValue(Util::TAG_CONTROLLER_INPUT, "any controller"), 255);
  EXPECT_EQ(Util::GetTagValue(Util::TAG_BLENDING_MODE, "Custom4"), 26);
  EXPECT_EQ(Util::GetTagValue(Util::TAG_LOAD_RESULT, "Invalid binary format"), LOAD_INVALID_BINARY_FORMAT);
  EXPECT_EQ(Util::GetTagValue(Util::TAG_PARAMETER_TYPE, "Keyframe"), 21);
  EXPECT_STREQ(Util::GetTagName(Util::TAG_CHECKABLE_STATE, 11), "CHKOVER_SELECTED");
  EXPECT_EQ(Util::GetTagValue(Util::NB_TAG_TYPES, "x"), -1);
  EXPECT_EQ(Util::GetTagValue(Util::TAG_ORDER, ""), -1);
  // Three lookups above answer -1 but two reports are expected, so misses and reports do not match
  // one to one.
  EXPECT_EQ(ReportCount(), 2u);
}

TEST_F(UtilTest, UniqueNamesAmongSiblingsAndExtras) {
  uipkg::PackageDesc p;
  p.caller.name = "Names";
  uipkg::AreaDesc area;
  area.caller.name = "Main";
  // One name without digits, one with a leading zero in its number, one whose digit is not at the
  // end, and one made of digits only.
  for (const char* name : {"Button", "Item07", "Item8x", "42"}) {
    uipkg::ElementDesc element;
    element.caller.name = name;
    element.widget.cls = "Placeholder";
    area.elements.push_back(element);
  }
  p.areas.push_back(area);
  Package* package = Load("names.vlb", uipkg::Write(p));
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText();
  Area* main = package->FindArea("Main");
  Element* button = main->FindElement("Button");
  // The copy is never added to the area. That is why the area is passed to the calls below as the
  // place to look for siblings.
  std::unique_ptr<Element> copy(Factory::S().CreateElement(&Placeholder::Type));
  struct Case {
    const char* desired;
    const char* expected;
  };
  for (const Case& c : {Case{"Button", "Button1"}, Case{"Item07", "Item8"}, Case{"Fresh", "Fresh"},
                        Case{"42", "43"}}) {
    // A taken name has its trailing number raised, or gets a 1 if it has none. "Item07" reads as 7
    // and becomes "Item8", losing the zero; "Item8x" is another name and does not block it.
    // "Fresh" is free and stays.
    EXPECT_EQ(Util::MakeUniqueName(copy.get(), c.desired, main), c.expected) << c.desired;
  }
  // An extra object takes Button1 too; the object itself never blocks its name.
  std::unique_ptr<Element> another(Factory::S().CreateElement(&Placeholder::Type));
  another->SetId(Id("Button1"));
  NamedObject* extras[] = {another.get()};
  // "Button" is taken in the area and "Button1" by the extra object, so 2 is the first free
  // number.
  EXPECT_EQ(Util::MakeUniqueName(copy.get(), "Button", main, extras, 1), "Button2");
  EXPECT_EQ(Util::MakeUniqueName(button, "Button", main), "Button");
  Util::SetName(copy.get(), main, "Button");
  // No extras are passed to SetName, so "Button1" counts as free although the other loose element
  // bears it.
  EXPECT_EQ(copy->GetId(), Id("Button1"));
  EXPECT_EQ(Util::FindSibling(copy.get(), Id("Item07"), main), main->FindElement("Item07"));
}

TEST_F(UtilTest, MaskModesAndOwningPackages) {
  uipkg::PackageDesc p;
  p.caller.name = "Owner";
  p.materials.push_back({"Mat", "", {0, 0, 1, 1}});
  uipkg::AreaDesc area;
  area.caller.name = "Main";
  uipkg::ElementDesc instance;
  instance.caller.name = "Go";
  instance.widget.cls = "ButtonInstance";
  uipkg::ElementDesc image;
  image.caller.name = "Pic";
  area.elements = {instance, image};
  p.areas.push_back(area);
  Package* package = Load("owner.vlb", uipkg::Write(p));
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText();
  Package* other = Load("other.vlb", uipkg::Write(Sized("Other", 640, 480)));
  ASSERT_NE(other, nullptr);
  Area* main = package->FindArea("Main");
  const Element& go = *main->FindElement("Go");
  EXPECT_FALSE(Util::SupportsMaskMode(go, SETMASK));
  EXPECT_TRUE(Util::SupportsMaskMode(go, USEMASK));
  EXPECT_TRUE(Util::SupportsMaskMode(*main->FindElement("Pic"), USEMASK_INVERTED));
  Material* material = package->FindMaterial("Mat");
  // The package passed in is only where the search starts: from the other package the owner is
  // still found, and from the owner the answer is the same.
  EXPECT_EQ(Util::FindMaterialPackage(other, material), package);
  EXPECT_EQ(Util::FindMaterialPackage(package, material), package);
}

}  // namespace
}  // namespace velumtest
