// The two-package menu and the cycle fixtures, loaded through the engine:
// copies named after their source and made unique, neighbours bound again
// inside each copy, the unresolved and invalid counts the bytes call for,
// everything released again when the packages go.

#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "menu_fixture.h"
#include "velum/buttoninstance.h"
#include "velum/duplicateareamanager.h"
#include "velum/genericobject.h"
#include "velum/page.h"
#include "velum/pageinstance.h"

namespace velumtest {
namespace {

std::string CopyName(const char* source, const char* suffix = "") {
  return std::to_string(Id(source).GetValue()) + "_copy" + suffix;
}

using MenuFixtureTest = EngineTest;

TEST_F(MenuFixtureTest, TheTwoPackageMenuLoadsWithItsCopiesAndCounts) {
  Package* common = Load("menus/common.vlb", CommonPackageBytes());
  ASSERT_NE(common, nullptr) << engine().GetLastLoadErrorText() << ReportTexts();
  EXPECT_EQ(engine().GetLastUnresolvedCount(), 0u);
  EXPECT_EQ(engine().GetLastInvalidLinkCount(), 0u);
  ASSERT_EQ(common->GetAreaCount(), 2u);
  Area* row = common->FindArea("Row");
  auto* hit = row->FindElement("Hit")->As<Focusable>();
  auto* hit2 = row->FindElement("Hit2")->As<Focusable>();
  EXPECT_EQ(hit->GetNeighbor(0, 3), hit2);  // plain areas bind their neighbours too

  Package* menu = Load("menus/menu.vlb", MenuPackageBytes());
  ASSERT_NE(menu, nullptr) << engine().GetLastLoadErrorText() << ReportTexts();
  // The label "Nope", the focus binding "Gone" and the generic object "Lost".
  EXPECT_EQ(engine().GetLastUnresolvedCount(), 3u);
  // "Wrong": a button instance cannot show a plain area.
  EXPECT_EQ(engine().GetLastInvalidLinkCount(), 1u);
  Area* main = menu->FindArea("Main");
  EXPECT_EQ(main->FindElement("Wrong")->GetWidget()->GetLink(0)->GetArea(), nullptr);

  // Each row shows a copy of its own, in the package of the row area; the
  // cloned buttons of each copy share one copy of the button area.
  ASSERT_EQ(common->GetAreaCount(), 6u);
  Area* copy = common->FindArea(CopyName("Row").c_str());
  Area* copy1 = common->FindArea(CopyName("Row", "1").c_str());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy1, nullptr);
  EXPECT_NE(common->FindArea(CopyName("Btn").c_str()), nullptr);
  EXPECT_NE(common->FindArea(CopyName("Btn", "1").c_str()), nullptr);
  EXPECT_EQ(main->FindElement("Row1")->GetWidget()->GetLink(0)->GetArea(), copy);
  EXPECT_EQ(main->FindElement("Row2")->GetWidget()->GetLink(0)->GetArea(), copy1);
  for (Area* c : {copy, copy1}) {
    EXPECT_EQ(c->FindElement("Back"), row->FindElement("Back"));  // shared
    auto* cloned = c->FindElement("Hit")->As<Focusable>();
    auto* cloned2 = c->FindElement("Hit2")->As<Focusable>();
    ASSERT_NE(cloned, hit);
    EXPECT_EQ(cloned->GetNeighbor(0, 3), cloned2);
    EXPECT_EQ(cloned2->GetNeighbor(0, 2), cloned);
    Area* button = cloned->GetWidget()->GetLink(0)->GetArea();
    EXPECT_NE(button, common->FindArea("Btn"));
    EXPECT_EQ(cloned2->GetWidget()->GetLink(0)->GetArea(), button);
  }
  EXPECT_EQ(hit->GetNeighbor(0, 3), hit2);  // the source keeps its own

  // Labels from the other package's table; links and generic objects resolved.
  auto* row1 = main->FindElement("Row1")->GetWidget()->As<AreaInstance>();
  EXPECT_NE(row1->GetDefaultLabelStringResource(), nullptr);
  const GenericObject* theRow = menu->GetGenericObjectTable()->GetGenericObject(0);
  EXPECT_EQ(theRow->GetLink().GetLastObject(), main->FindElement("Row1"));
  Element* picked = nullptr;
  EXPECT_TRUE(static_cast<const UserData*>(main)->GetElement("Pick", picked));
  EXPECT_EQ(picked, main->FindElement("Row2"));
  auto* sub = main->FindElement("Sub")->GetWidget()->As<PageInstance>();
  EXPECT_EQ(sub->GetDefaultFocus(255, 1), menu->FindArea("Inner")->FindElement("Ok"));

  // Unloading the menu takes its copies out of Common and leaves the rows whole.
  engine().RemovePackage(&menu);
  EXPECT_EQ(common->GetAreaCount(), 2u);
  EXPECT_EQ(row->GetElementCount(), 3u);
  EXPECT_EQ(row->FindElement("Back")->GetParent(), row);
  engine().RemovePackage(&common);
  ClearReports();
}

TEST_F(MenuFixtureTest, AMaterialOfAPackageNotLoadedIsDroppedAndCountedOnce) {
  PackageBytes b;
  b.Header({"Page", "Image"}).Counts();
  b.Name("Pics").U32(0).I16(640).I16(480).I16(0).I16(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  b.U32(1).U8(1).Caller("Main").I32(10).I32(0).I32(1);
  b.U8(2).ElementStart("Pic", false);
  b.U32(0).U32(0xFFFFFFFFu).F32(0.0f).I16(0).I16(0).I16(0).I16(20).I16(0).I16(20);  // rect state
  b.U32(0).U8(0).U8(0).F32(1.0f).F32(1.0f).F32(0.0f).F32(0.0f).Bool(false).Bool(false).Bool(false);
  for (int i = 0; i < 4; ++i) b.U32(0xFFFFFFFFu);
  b.Bool(true).Name("Mat").String8("absent.vlb");  // the material of a package that is not loaded
  b.I32(0).Bool(false).I32(2).I32(2);
  b.I16(0).I16(640).I16(0).I16(480).U32(0).Bool(false);
  b.Bool(false).Bool(false).String8("");
  Package* package = Load("menus/pics.vlb", b.Get());
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText();
  EXPECT_EQ(engine().GetLastUnresolvedCount(), 1u);
  EXPECT_EQ(package->FindArea("Main")->FindElement("Pic")->GetWidget()->As<Image>()->GetMaterial(), nullptr);
}

TEST_F(MenuFixtureTest, CycleFixturesLoadAndReportTheCycle) {
  // Two areas marking each other, reached from a page.
  PackageBytes loop;
  loop.Header({"Area", "Page", "AreaInstance", "NoTimingStrategy"}).Counts();
  loop.Name("Loop").U32(0).I16(640).I16(480).I16(0).I16(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  loop.U32(3);
  const struct {
    std::uint8_t cls;
    const char* name;
    const char* child;
    const char* target;
  } areas[] = {{1, "A", "ToB", "B"}, {1, "B", "ToA", "A"}, {2, "Top", "Start", "A"}};
  for (const auto& a : areas) {
    loop.U8(a.cls).Caller(a.name).I32(10).I32(0).I32(1);
    loop.U8(3).ElementStart(a.child, true).ScaleState(0, 0);
    loop.Bool(false).String16("").Bool(false).Bool(true).Link(4, a.target, nullptr, true).U32(0);
    loop.I16(0).I16(10).I16(0).I16(10);
    if (a.cls == 2) loop.U32(0).Bool(false);
  }
  loop.Bool(false).Bool(false).String8("");
  Package* package = Load("menus/loop.vlb", loop.Get());
  ASSERT_NE(package, nullptr) << engine().GetLastLoadErrorText();
  EXPECT_GE(engine().GetLastUnresolvedCount(), 1u);
  EXPECT_GT(Reported("duplication cycle: an area is shown inside its own copy"), 0u);
  ClearReports();
  engine().RemovePackage(&package);

  // A page instance showing its own page.
  PackageBytes self;
  self.Header({"Page", "PageInstance", "NoTimingStrategy"}).Counts();
  self.Name("Self").U32(0).I16(640).I16(480).I16(0).I16(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  self.U32(1).U8(1).Caller("Home").I32(10).I32(0).I32(1);
  self.U8(2).ElementStart("Me", false).ScaleState(0, 0);
  self.Bool(false).String16("").Bool(false).Bool(true).Link(3, "Home", nullptr, false).U32(0);
  self.U32(0).U32(0).Bool(true);
  self.I16(0).I16(10).I16(0).I16(10).U32(0).Bool(false);
  self.Bool(false).Bool(false).String8("");
  Package* home = Load("menus/self.vlb", self.Get());
  ASSERT_NE(home, nullptr) << engine().GetLastLoadErrorText();
  EXPECT_EQ(engine().GetLastInvalidLinkCount(), 1u);
  EXPECT_EQ(Reported("a page instance shows its own page"), 1u);
  EXPECT_EQ(home->FindArea("Home")->FindElement("Me")->GetWidget()->GetLink(0)->GetArea(), nullptr);
  ClearReports();
}

}  // namespace
}  // namespace velumtest
