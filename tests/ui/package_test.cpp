// Packages and the engine root: display defaults, the smallest frame
// duration, areas, fonts and substitutes, the root's lookups.
#include "velum/font.h"
#include "velum_objects_fixture.h"

namespace velumtest {
namespace {

// Checks the containers at the top of the object tree, packages with their areas and fonts and the
// engine root with its packages, together with the file names by which packages are found. Adding
// an area or a package counts its class in the container's type set; removing it undoes this and
// returns the object, which the caller must then delete. A package keeps its smallest frame
// duration current as areas come, go or change. Fonts in its list are shared by reference count
// instead.
TEST_F(VelumObjects, ANewPackageHasTheDefaultDisplay) {
  Package* package = factory().CreatePackage();
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->GetWidth(), 640);
  EXPECT_EQ(package->GetHeight(), 480);
  EXPECT_EQ(package->GetOriginX(), 0);
  EXPECT_EQ(package->GetOriginY(), 0);
  // -1 stands for a package without areas; the value comes back below when the last area has been
  // removed.
  EXPECT_EQ(package->GetSmallestFrameDuration(), -1);
  // The file name object exists from the start, before a name has been set.
  ASSERT_NE(package->GetFileName(), nullptr);
  // A single point value sets both dimensions, x as the width and y as the height.
  RefPtr<AnonymousType> size = MakeValue(Point{800, 600});
  package->SetProperty(GenericProperty(genericproperty::SIZE, nullptr), *size);
  EXPECT_EQ(package->GetWidth(), 800);
  EXPECT_EQ(package->GetHeight(), 600);
  delete package;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, TheSmallestFrameDurationFollowsTheAreas) {
  Package* package = factory().CreatePackage();
  Area* slow = NewArea("slow", 100);
  Area* fast = NewArea("fast", 33);
  package->AddArea(slow);
  EXPECT_EQ(package->GetSmallestFrameDuration(), 100);
  package->AddArea(fast);
  EXPECT_EQ(package->GetSmallestFrameDuration(), 33);
  EXPECT_EQ(slow->GetParent(), package);
  EXPECT_EQ(package->FindArea("fast"), fast);
  EXPECT_EQ(package->GetTypeSet().GetUsage(&Area::Type), 2);
  // An area's new duration reaches its package.
  slow->SetFrameDuration(20);
  EXPECT_EQ(package->GetSmallestFrameDuration(), 20);
  // Back to 100, so that removing the 33 area must bring a fresh search of those left: the answer
  // has to be 100, not the old minimum.
  slow->SetFrameDuration(100);

  EXPECT_EQ(package->RemoveArea(fast), fast);
  EXPECT_EQ(package->GetSmallestFrameDuration(), 100);
  EXPECT_EQ(fast->GetParent(), nullptr);
  // Removing an area that isn't listed gives null and no report, as the zero count at the end
  // confirms.
  EXPECT_EQ(package->RemoveArea(fast), nullptr);  // not listed
  EXPECT_EQ(package->RemoveArea(slow), slow);
  EXPECT_EQ(package->GetSmallestFrameDuration(), -1);
  EXPECT_EQ(package->GetTypeSet().GetCount(), 0u);
  // Both areas left the package before this point, so deleting it can't reach them and the test
  // has to.
  delete fast;
  delete slow;
  delete package;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, FontsAreFoundBySubstituteFirst) {
  Package* package = factory().CreatePackage();
  Font* listed = new PixmapFont();
  listed->SetName("Title");
  listed->AddRef();  // the caller's reference, handed to the package
  package->AddFont(listed);
  // The count is still 1: the package took over the caller's reference and added none of its own.
  EXPECT_EQ(listed->GetRefCount(), 1);
  EXPECT_EQ(package->FindFont("Title"), listed);
  EXPECT_EQ(listed->GetRefCount(), 1);  // no reference added

  Font* stand = new PixmapFont();
  package->AddFontSubstitute("Title", stand);
  // Two fonts now answer to "Title", and the substitute wins over the listed one.
  EXPECT_EQ(package->FindFont("Title"), stand);
  EXPECT_EQ(package->FindFont("title"), nullptr);  // exact bytes only

  // Access by index goes to the list, past the substitute. Unlike FindFont it adds a reference,
  // which the caller must give back; otherwise the font would outlive the package.
  Font* got = package->GetFont(0);
  EXPECT_EQ(got, listed);
  EXPECT_EQ(listed->GetRefCount(), 2);
  got->Release();
  delete package;  // releases the list's reference and deletes the substitute's font
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, TheEngineRootListsPackagesInOrder) {
  EngineRoot root;
  Package* menu = factory().CreatePackage();
  menu->SetName("menu");
  menu->SetFileName("UI/Menu.vlb");
  Package* hud = factory().CreatePackage();
  hud->SetName("hud");
  hud->SetFileName("ui/hud.vlb");
  root.AddPackage(menu);
  root.AddPackage(hud);
  EXPECT_EQ(root.GetPackageCount(), 2);
  EXPECT_EQ(root.FindPackage(Id("hud")), hud);
  FileNameStd name;
  // Differs from the name set for the menu in both case and separators, and still finds it.
  name.SetFullName("ui\\MENU.VLB");
  EXPECT_EQ(root.FindPackage(name), menu);
  EXPECT_EQ(name.GetFileKind(), 2u);

  Package other;
  // A package that was never added gives null and leaves the usage count at 2.
  EXPECT_EQ(root.RemovePackage(&other), nullptr);
  EXPECT_EQ(root.GetTypeSet().GetUsage(&Package::Type), 2);
  EXPECT_EQ(root.RemovePackage(menu), menu);
  // The list closes the gap, so the index of a later package changes when an earlier one is
  // removed.
  EXPECT_EQ(root.GetPackage(0), hud);
  EXPECT_EQ(root.GetTypeSet().GetUsage(&Package::Type), 1);
  delete menu;
  root.RemovePackage(hud);
  delete hud;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, FileNamesJoinRelativeNames) {
  FileNameStd base;
  base.SetFullName("data/ui/menus/main.vlb");
  EXPECT_STREQ(base.GetFullName(), "data\\ui\\menus\\main.vlb");
  const struct {
    const char* base;
    const char* relative;
    const char* full;
    UInt32 kind;
  } cases[] = {
      {"data/ui/menus/main.vlb", "font.vft", "data\\ui\\menus\\font.vft", 6},
      {"data/ui/menus/main.vlb", "./tex/a.DDS", "data\\ui\\menus\\tex\\a.DDS", 3},
      {"data/ui/menus/main.vlb", "../../common.vlm", "data\\common.vlm", 1},
      {"data/ui/menus/main.vlb", "..\\shared\\b.tga", "data\\ui\\shared\\b.tga", 4},
      {"data/ui/menus/main.vlb", "readme", "data\\ui\\menus\\readme", 0},
      {"data\\ui\\main.vlm", "..\\fonts/big.vft", "data\\fonts\\big.vft", 6},
      {"data\\ui\\main.vlm", "/x.tga", "data\\ui\\x.tga", 4},
      {"data\\ui\\main.vlm", "", "", 0},
      {"data\\ui\\main.vlm", "a/./b/.\\./c.VLB", "data\\ui\\a\\b\\c.VLB", 2},
      {"", "menu.vlb", "menu.vlb", 2},
      {"main.vlm", "../../x.b.tga", "x.b.tga", 4},
  };
  for (const auto& c : cases) {
    FileNameStd from;
    from.SetFullName(c.base);
    FileNameStd name;
    name.SetFromBase(from, c.relative);
    EXPECT_STREQ(name.GetFullName(), c.full) << c.base << " + " << c.relative;
    // The kind follows the text after the last dot, whatever its case: a.DDS is 3, x.b.tga is 4,
    // and a name without a dot is 0.
    EXPECT_EQ(name.GetFileKind(), c.kind) << c.full;
  }
}

// Equal ignoring case, or equal as written with the two separators
// matching, but not both at once.
TEST_F(VelumObjects, FileNamesCompareIgnoringCaseOrSeparatorsNotBoth) {
  struct StoredName : FileName {
    const char* text;
    explicit StoredName(const char* t) : text(t) {}
    void SetFromBase(const FileName&, const char*) override {}
    void SetFullName(const char*) override {}
    const char* GetFullName() const override { return text; }
    UInt32 GetFileKind() const override { return 0; }
    bool IsEqual(const FileName&) const override { return false; }
  };
  FileNameStd name;
  name.SetFullName("A\\b.vlm");
  // Differs from the name in case and separator together, so neither way of comparing accepts it.
  // The next two differ in one respect each and pass.
  EXPECT_FALSE(name.IsEqual(StoredName("a/b.vlm")));
  EXPECT_TRUE(name.IsEqual(StoredName("a\\b.vlm")));
  EXPECT_TRUE(name.IsEqual(StoredName("A/b.vlm")));
  // One character longer, so matching the start of a name is not enough.
  EXPECT_FALSE(name.IsEqual(StoredName("A\\b.vlmx")));
}

}  // namespace
}  // namespace velumtest
