// Area duplication, the cloning visitors and the link solvers on small
// menus built in memory: marked links get copies of their own, unmarked
// links inside a copy share one copy per area, copies are named after
// their source and go again with their package; clones take every value
// and point links into the copied area at the copy; the solvers clear and
// count what no loaded package provides or what a link may not show.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "velum/action.h"
#include "velum/actionexecuter.h"
#include "velum/button.h"
#include "velum/buttoninstance.h"
#include "velum/cloningvisitor.h"
#include "velum/duplicateareamanager.h"
#include "velum/factory.h"
#include "velum/linksolvervisitor.h"
#include "velum/material.h"
#include "velum/page.h"
#include "velum/pageinstance.h"
#include "velum/slider.h"
#include "velum/text.h"

namespace velumtest {
namespace {

std::string CopyName(const char* source) { return std::to_string(Id(source).GetValue()) + "_copy"; }

class DuplicationTest : public EngineTest {
 protected:
  Package* MakePackage(const char* name) {
    Package* package = Factory::S().CreatePackage();
    package->SetName(name);
    engine().GetRootObject().AddPackage(package);
    return package;
  }
  static Area* AddArea(Package* package, const char* name, ObjectTypeInfo* cls = &Area::Type) {
    Area* area = Factory::S().CreateArea(cls);
    area->SetName(name);
    package->AddArea(area);
    area->SetSourceAreaId(area->GetId());
    return area;
  }
  static Element* AddElement(Area* area, const char* name, ObjectTypeInfo* widget, bool clone) {
    Element* element = Factory::S().CreateElement(widget);
    element->SetName(name);
    element->SetCloneOnDuplication(clone);
    area->AddElement(element);
    return element;
  }
  // An area instance element showing the area; marked links are registered.
  static AreaLink* Show(Area* in, const char* name, Package* package, Area* shown, bool marked, bool clone = true) {
    Element* element = AddElement(in, name, &AreaInstance::Type, clone);
    AreaLink* link = element->GetWidget()->GetLink(0);
    link->SetTargets(package, shown);
    if (marked) {
      link->SetFlags(static_cast<UInt8>(link->GetFlags() | AreaLink::kDuplicate));
      DuplicateAreaManager::S().AddAreaToDuplicate(link);
    }
    return link;
  }
};

TEST_F(DuplicationTest, MarkedLinksGetCopiesAndUnmarkedOnesShareOnePerCopy) {
  Package* package = MakePackage("P");
  Area* row = AddArea(package, "Row");
  Area* face = AddArea(package, "Face");
  Area* menu = AddArea(package, "Menu");
  Element* shared = AddElement(row, "Back", &RectShape::Type, false);
  Show(row, "Left", package, face, false);
  Show(row, "Right", package, face, false);
  AddElement(face, "Dot", &RectShape::Type, false);
  AreaLink* first = Show(menu, "First", package, row, true);
  AreaLink* second = Show(menu, "Second", package, row, true);

  // The counting run sees what the copies will need: per marked link the
  // row and one copy of the face its cloned instances show.
  ObjectCountVisitor counter;
  {
    AreaCloningCountProcess process(&counter);
    DuplicateRecursiveVisitor recursive(&process);
    DuplicateAreaVisitor walk(&recursive);
    package->Accept(walk);
  }
  EXPECT_EQ(counter.GetCount(0), 4u);   // areas
  EXPECT_EQ(counter.GetCount(5), 4u);   // cloned elements
  EXPECT_EQ(counter.GetCount(26), 4u);  // their area instances
  EXPECT_EQ(package->GetAreaCount(), 3u);

  EXPECT_EQ(DuplicateAreaManager::S().DuplicateAreas(package, false), 0u);
  EXPECT_EQ(DuplicateAreaManager::S().GetAreasToDuplicateCount(), 0u);
  ASSERT_EQ(package->GetAreaCount(), 7u);
  Area* rowCopy = first->GetArea();
  Area* rowCopy1 = second->GetArea();
  ASSERT_NE(rowCopy, row);
  ASSERT_NE(rowCopy1, rowCopy);
  EXPECT_EQ(rowCopy->GetId(), Id(CopyName("Row").c_str()));
  EXPECT_EQ(rowCopy1->GetId(), Id((CopyName("Row") + "1").c_str()));
  EXPECT_EQ(rowCopy->GetSourceAreaId(), row->GetId());
  // The marks are gone from the registered links.
  EXPECT_EQ(first->GetFlags() & AreaLink::kDuplicated, 0);
  EXPECT_EQ(second->GetFlags() & AreaLink::kDuplicated, 0);

  for (Area* copy : {rowCopy, rowCopy1}) {
    ASSERT_EQ(copy->GetElementCount(), 3u);
    EXPECT_EQ(copy->GetElement(0), shared);  // the same object, still the row's
    EXPECT_EQ(shared->GetParent(), row);
    Element* left = copy->FindElement("Left");
    Element* right = copy->FindElement("Right");
    EXPECT_NE(left, row->FindElement("Left"));
    EXPECT_EQ(left->GetParent(), copy);
    // Both instances of the copy show one and the same copy of the face.
    Area* faceCopy = left->GetWidget()->GetLink(0)->GetArea();
    EXPECT_NE(faceCopy, face);
    EXPECT_EQ(right->GetWidget()->GetLink(0)->GetArea(), faceCopy);
    EXPECT_EQ(faceCopy->GetElement(0), face->GetElement(0));
  }
  EXPECT_NE(rowCopy->FindElement("Left")->GetWidget()->GetLink(0)->GetArea(),
            rowCopy1->FindElement("Left")->GetWidget()->GetLink(0)->GetArea());
  const DuplicatedAreaList* list = DuplicateAreaManager::S().FindDuplicatedAreas(package);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].m_area->GetSourceAreaId(), face->GetId());  // sub-copies first
  EXPECT_EQ((*list)[1].m_area, rowCopy);

  // Releasing the package deletes the copies and leaves the sources whole.
  DuplicateAreaManager::S().ReleasePackage(package);
  EXPECT_EQ(package->GetAreaCount(), 3u);
  EXPECT_EQ(row->GetElementCount(), 3u);
  EXPECT_EQ(row->GetElement(0), shared);
  EXPECT_EQ(face->GetElementCount(), 1u);
  EXPECT_EQ(DuplicateAreaManager::S().FindDuplicatedAreas(package), nullptr);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(DuplicationTest, WithoutMarkedLinksAnEmptyListIsStoredAndTakenNamesAreAvoided) {
  Package* package = MakePackage("P");
  Area* row = AddArea(package, "Row");
  AddElement(row, "Back", &RectShape::Type, true);
  EXPECT_EQ(DuplicateAreaManager::S().DuplicateAreas(package, false), 0u);
  ASSERT_NE(DuplicateAreaManager::S().FindDuplicatedAreas(package), nullptr);
  EXPECT_TRUE(DuplicateAreaManager::S().FindDuplicatedAreas(package)->empty());
  EXPECT_EQ(package->GetAreaCount(), 1u);

  // "<id>_copy" is taken: the copy gets a name of its own.
  AddArea(package, CopyName("Row").c_str());
  Area* menu = AddArea(package, "Menu");
  AreaLink* link = Show(menu, "One", package, row, true);
  DuplicateAreaManager::S().DuplicateAreas(package, false);
  EXPECT_EQ(link->GetArea()->GetId(), Id((CopyName("Row") + "1").c_str()));
  EXPECT_NE(link->GetArea()->GetElement(0), row->GetElement(0));  // cloned
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(DuplicationTest, AreasMarkingEachOtherEndAndCountTheCycle) {
  Package* package = MakePackage("P");
  Area* a = AddArea(package, "A");
  Area* b = AddArea(package, "B");
  Area* menu = AddArea(package, "Menu");
  Show(a, "ToB", package, b, true);
  Show(b, "ToA", package, a, true);
  DuplicateAreaManager::S().ForgetAreasToDuplicate();  // only the menu's link is registered
  AreaLink* top = Show(menu, "Top", package, a, true);

  ObjectCountVisitor counter;
  {
    AreaCloningCountProcess process(&counter);
    DuplicateRecursiveVisitor recursive(&process);
    DuplicateAreaVisitor walk(&recursive);
    package->Accept(walk);
  }
  EXPECT_GT(Reported("duplication cycle: an area is shown inside its own copy"), 0u);
  ClearReports();

  EXPECT_EQ(DuplicateAreaManager::S().DuplicateAreas(package, false), 1u);
  EXPECT_EQ(Reported("duplication cycle: an area is shown inside its own copy"), 1u);
  // A copy of A holds a copy of B, whose link back to A shows nothing.
  Area* aCopy = top->GetArea();
  Area* bCopy = aCopy->FindElement("ToB")->GetWidget()->GetLink(0)->GetArea();
  ASSERT_NE(bCopy, nullptr);
  EXPECT_NE(bCopy, b);
  EXPECT_EQ(bCopy->FindElement("ToA")->GetWidget()->GetLink(0)->GetArea(), nullptr);
  EXPECT_EQ(package->GetAreaCount(), 5u);
}

TEST_F(DuplicationTest, MarkedLinksDoublingAtEveryLevelStopAtTheCopyLimit) {
  // Twelve levels, each showing the next twice through marked links: 4095 copies unchecked.
  Package* package = MakePackage("P");
  std::vector<Area*> levels;
  for (int i = 0; i < 12; ++i) levels.push_back(AddArea(package, ("L" + std::to_string(i)).c_str()));
  for (int i = 0; i + 1 < 12; ++i) {
    Show(levels[i], "One", package, levels[i + 1], true);
    Show(levels[i], "Two", package, levels[i + 1], true);
  }
  DuplicateAreaManager::S().ForgetAreasToDuplicate();
  Area* menu = AddArea(package, "Menu");
  Show(menu, "Top", package, levels[0], true);
  EXPECT_GT(DuplicateAreaManager::S().DuplicateAreas(package, false), 0u);
  EXPECT_EQ(package->GetAreaCount(), 13u + DuplicationCallback::kMaxCopies);
  EXPECT_GT(Reported("duplication stopped: too many copies"), 0u);
  ClearReports();
}

// ---------------------------------------------------------------------------
// Cloning

TEST_F(DuplicationTest, AClonedElementHasItsOwnKeyframesStatesAndLinks) {
  Package* package = MakePackage("P");
  Area* source = AddArea(package, "Src");
  Area* other = AddArea(package, "Other");
  Area* copy = Factory::S().CreateArea(&Area::Type);
  copy->SetName("Copy");

  Element* element = AddElement(source, "Pic", &AreaInstance::Type, true);
  for (Int32 frame : {10, 0, 5}) {
    Keyframe* keyframe = Factory::S().CreateKeyframeForWidget(&AreaInstance::Type);
    keyframe->SetFrameIdx(frame);
    keyframe->SetInterpolationType(Keyframe::SQUARE);
    static_cast<ScaleState*>(keyframe->GetState())->SetPosition(Point{static_cast<Int16>(frame), 7});
    element->AddKeyframe(keyframe);
  }
  element->GetWidget()->GetLink(0)->SetTargets(package, source);  // shows the area being copied
  auto link = [](const char* area, const char* leaf) {
    auto* full = new FullLink();
    for (const char* step : {"P", area, leaf}) full->AddItem(Id(step));
    return full;
  };
  Variant here;
  here.SetElementFullLink(link("Src", "Pic"));
  element->AddParameter(Id("Here"), here);
  Variant there;
  there.SetElementFullLink(link("Other", "Pic"));
  element->AddParameter(Id("There"), there);

  // An executer binding event 3 to its second action.
  ActionExecuterEvent* executer = Factory::S().CreateActionExecuterInputable();
  executer->CreateEventLists();
  executer->AddAction(Factory::S().CreateAction(Id("Stop")), nullptr, -1);
  executer->AddAction(Factory::S().CreateAction(Id("PopPage")), nullptr, -1);
  executer->AddActionIndexToEvent(3, 1);
  element->SetActionExecuter(executer);
  element->AttachActions(element);

  CloningVisitor cloner(copy, source);
  Element* clone = cloner.CloneElement(element);
  ASSERT_NE(clone, nullptr);
  copy->AddElement(clone);
  EXPECT_EQ(clone->GetId(), element->GetId());
  ASSERT_EQ(clone->GetNbKeyframe(), 3);
  for (Int32 i = 0; i < 3; ++i) {
    const Keyframe* from = element->GetKeyframe(i);
    const Keyframe* to = clone->GetKeyframe(i);
    EXPECT_NE(to, from);
    EXPECT_NE(to->GetState(), from->GetState());
    EXPECT_EQ(to->GetFrameIdx(), from->GetFrameIdx());
    EXPECT_EQ(to->GetInterpolationType(), Keyframe::SQUARE);
    EXPECT_EQ(to->GetState()->GetPosition(), from->GetState()->GetPosition());
  }
  // The instance shows the copy; links into other areas keep their target.
  EXPECT_EQ(clone->GetWidget()->GetLink(0)->GetArea(), copy);
  FullLink* cloneHere = nullptr;
  FullLink* cloneThere = nullptr;
  ASSERT_NE(clone->FindParameter(Id("Here")), nullptr);
  cloneHere = clone->FindParameter(Id("Here"))->GetElementFullLink();
  cloneThere = clone->FindParameter(Id("There"))->GetElementFullLink();
  EXPECT_NE(cloneHere, here.GetElementFullLink());
  EXPECT_EQ(cloneHere->GetItemId(1), copy->GetId());
  EXPECT_EQ(cloneHere->GetItemId(2), Id("Pic"));
  EXPECT_EQ(cloneThere->GetItemId(1), other->GetId());
  // The executer's event 3 names the clone's own second action.
  auto* clonedExecuter = static_cast<ActionExecuterEvent*>(clone->GetActionExecuter());
  ASSERT_NE(clonedExecuter, nullptr);
  EXPECT_NE(clonedExecuter, executer);
  ASSERT_EQ(clonedExecuter->GetNbActions(), 2u);
  ASSERT_EQ(clonedExecuter->GetNbEventActions(3), 1u);
  EXPECT_EQ(clonedExecuter->GetEventAction(0, 3), clonedExecuter->GetAction(1));
  EXPECT_EQ(clonedExecuter->GetAction(1)->GetType(), &ActionPopPage::Type);
  EXPECT_EQ(clonedExecuter->GetAction(1)->GetParent(), clone);
  delete copy;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Records what the counting walk hands over, beside the counts.
class RecordingCounter : public ObjectCountVisitor {
 public:
  using ObjectCountVisitor::Visit;
  void Visit(const Action*) override { ++actions; }
  int actions = 0;
};

TEST_F(DuplicationTest, TheCountingWalkHandsOverExecutersWithActionsButNeverActions) {
  Package* package = MakePackage("P");
  Area* area = AddArea(package, "Src");
  Element* idle = AddElement(area, "Idle", &RectShape::Type, true);
  idle->SetActionExecuter(Factory::S().CreateActionExecuterBase());  // no actions: not handed over
  Element* busy = AddElement(area, "Busy", &RectShape::Type, true);
  ActionExecuterEvent* executer = Factory::S().CreateActionExecuterEvent();
  executer->CreateEventLists();
  executer->AddAction(Factory::S().CreateAction(Id("Stop")), nullptr, -1);
  executer->AddAction(Factory::S().CreateAction(Id("Stop")), nullptr, -1);
  busy->SetActionExecuter(executer);
  RecordingCounter counter;
  CloningCountVisitor walk(&counter);
  area->Accept(walk);
  for (UInt32 i = 0; i < area->GetElementCount(); ++i) area->GetElement(static_cast<Int32>(i))->Accept(walk);
  EXPECT_EQ(counter.GetCount(5), 2u);   // elements
  EXPECT_EQ(counter.GetCount(20), 2u);  // rectangle shapes
  EXPECT_EQ(counter.GetCount(55), 0u);  // the plain executer had no action
  EXPECT_EQ(counter.GetCount(56), 1u);
  EXPECT_EQ(counter.GetCount(ObjectCountVisitor::kEventListSlot), 3u);
  EXPECT_EQ(counter.actions, 0);
}

// ---------------------------------------------------------------------------
// Link solving

TEST_F(DuplicationTest, TheLinkSolverDropsWhatNoLoadedPackageHas) {
  Package* package = MakePackage("P");
  Area* area = AddArea(package, "Src");
  Material* stray = Factory::S().CreateMaterial();  // in no package
  stray->SetName("Stray");
  auto* image = AddElement(area, "Pic", &Image::Type, false)->GetWidget()->As<Image>();
  image->SetMaterial(stray);
  auto* text = AddElement(area, "Txt", &Text::Type, false)->GetWidget()->As<Text>();
  text->SetStringResourceIds(ExternalStringId{0, 5}, false);  // half an id: not looked up
  auto* shown = AddElement(area, "Show", &AreaInstance::Type, false)->GetWidget()->As<AreaInstance>();
  shown->GetLink()->GetLinkTags()->m_packageId = Id("P");
  shown->GetLink()->GetLinkTags()->m_areaId = Id("Src");

  LinkSolverVisitor solver(package);
  package->Accept(solver);
  EXPECT_EQ(solver.GetUnresolvedCount(), 1u);
  EXPECT_EQ(image->GetMaterial(), nullptr);
  EXPECT_EQ(shown->GetLink()->GetArea(), area);
  EXPECT_EQ(shown->GetLink()->GetLinkTags(), nullptr);  // solved once
  delete stray;
}

TEST_F(DuplicationTest, InvalidLinksAreThoseTheirOwnerCannotShow) {
  Package* package = MakePackage("P");
  Area* plain = AddArea(package, "Plain");
  Area* box = AddArea(package, "Box", &CheckBox::Type);
  Area* page = AddArea(package, "Page", &Page::Type);
  Area* holder = AddArea(package, "Holder");
  struct Case {
    ObjectTypeInfo* widget;
    UInt32 link;
    Area* target;
    bool kept;
  } cases[] = {
      {&ButtonInstance::Type, 0, plain, false},
      {&ButtonInstance::Type, 0, box, true},
      {&CheckBoxInstance::Type, 0, box, true},
      {&Slider::Type, 2, page, true},  // a page is an area: a knob may show it
      {&AreaInstance::Type, 0, page, true},
  };
  std::vector<AreaLink*> links;
  for (const Case& c : cases) {
    Element* made = Factory::S().CreateElement(c.widget);
    made->SetName("E");
    holder->AddElement(made);
    AreaLink* link = made->GetWidget()->GetLink(c.link);
    link->SetTargets(package, c.target);
    links.push_back(link);
  }
  InvalidLinkSolverVisitor solver;
  package->Accept(solver);
  EXPECT_EQ(solver.GetInvalidCount(), 1u);
  for (std::size_t i = 0; i < links.size(); ++i) {
    EXPECT_EQ(links[i]->GetArea() != nullptr, cases[i].kept) << i;
    EXPECT_EQ(links[i]->GetPackage() != nullptr, cases[i].kept) << i;
  }
  ClearReports();
}

TEST_F(DuplicationTest, APageShownInsideItselfIsClearedAndDefaultFocusCountsOnlyForInstances) {
  Package* package = MakePackage("P");
  auto* outer = AddArea(package, "Outer", &Page::Type)->As<Page>();
  auto* inner = AddArea(package, "Inner", &Page::Type)->As<Page>();
  auto* self = AddElement(outer, "Self", &PageInstance::Type, false)->GetWidget()->As<PageInstance>();
  self->GetLink()->SetTargets(package, outer);
  auto* down = AddElement(outer, "Down", &PageInstance::Type, false)->GetWidget()->As<PageInstance>();
  down->GetLink()->SetTargets(package, inner);
  auto* back = AddElement(inner, "Back", &PageInstance::Type, false)->GetWidget()->As<PageInstance>();
  back->GetLink()->SetTargets(package, outer);  // the inner page would show its ancestor

  InvalidLinkSolverVisitor invalid;
  package->Accept(invalid);
  // Self, and the first link of the ring that Down and Back close.
  EXPECT_EQ(invalid.GetInvalidCount(), 2u);
  EXPECT_EQ(self->GetLink()->GetArea(), nullptr);
  EXPECT_EQ(down->GetLink()->GetArea(), nullptr);
  EXPECT_EQ(back->GetLink()->GetArea(), outer);
  EXPECT_EQ(Reported("a page instance shows its own page"), 2u);
  ClearReports();

  // Default focus naming an element the page lacks: the instance counts, the page does not.
  down->GetLink()->SetTargets(package, inner);
  down->SetPackageDefaultFocus(0, 4, Id("Gone"));
  inner->SetPackageDefaultFocus(0, Id("Gone"));
  PostDuplicationLinkSolverVisitor post(package);
  package->Accept(post);
  EXPECT_EQ(post.GetUnresolvedCount(), 1u);
  ClearReports();
}

}  // namespace
}  // namespace velumtest
