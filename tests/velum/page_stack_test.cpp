// The page stack: layers, covering and activation on push and pop, time
// sub-steps, which page a pointer is over, and the built-in page actions.
#include "page_fixture.h"
#include "velum/action.h"

namespace velumtest {
namespace {

using Log = std::vector<std::string>;

class PageStackTest : public PageObjects {};

TEST_F(PageStackTest, PushesCoverOrDeactivateTheActiveRangeAndKeepLayerOrder) {
  PageStack& stack = Stack();
  Page* a = NewPage("A");
  Page* b = NewPage("B");
  Page* c = NewPage("C");
  Page* d = NewPage("D");

  stack.Push(a, false, 0);  // onto an empty stack: blocking and active
  EXPECT_EQ(Take(), (Log{"A:11"}));
  ASSERT_EQ(stack.GetPageCount(), 1);
  EXPECT_EQ(stack.GetEntry(0)->m_blocking, 1);
  EXPECT_TRUE(a->IsOnStack());

  stack.Push(b, false, 0);  // non-exclusive: the page below is covered, both stay active
  EXPECT_EQ(Take(), (Log{"A:13", "B:11"}));
  EXPECT_EQ(stack.GetFirstActiveIndex(), 0);
  EXPECT_EQ(stack.GetEntry(1)->m_blocking, 0);
  EXPECT_TRUE(a->IsCovered());

  stack.Push(c, false, 5);
  Take();
  stack.Push(d, false, 0);  // goes below the layer-5 page
  EXPECT_EQ(Take(), (Log{"B:13", "A:13", "D:11"}));
  const Page* order[] = {a, b, d, c};
  for (Int32 i = 0; i < 4; ++i) EXPECT_EQ(stack.GetEntry(i)->m_page, order[i]) << i;
  EXPECT_EQ(stack.FindTopPage(false, 4), d);
  EXPECT_EQ(stack.FindTopPage(true, 127), a);
  EXPECT_EQ(stack.GetEntry(4), nullptr);
  EXPECT_EQ(Reported("index >= 0 && index < GetPageCount()"), 1u);
}

TEST_F(PageStackTest, PopsUncoverDownToABlockingPageAndReactivateBelowABlockingOne) {
  PageStack& stack = Stack();
  Page* a = NewPage("A");
  Page* b = NewPage("B");
  Page* c = NewPage("C");
  stack.Push(a, true, 0);
  stack.Push(b, false, 0);
  Take();

  stack.Pop(false, 127, false);
  EXPECT_EQ(Take(), (Log{"B:12", "A:14"}));
  EXPECT_FALSE(b->IsOnStack());
  EXPECT_FALSE(a->IsCovered());

  stack.Push(c, true, 0);  // exclusive: the page below is deactivated
  EXPECT_EQ(Take(), (Log{"A:12", "C:11"}));
  EXPECT_EQ(stack.GetFirstActiveIndex(), 1);
  stack.Pop(false, 127, false);
  EXPECT_EQ(Take(), (Log{"C:12", "A:11"}));
  EXPECT_EQ(stack.GetFirstActiveIndex(), 0);

  stack.Pop(false, -1, false);  // nothing at or below the layer
  EXPECT_EQ(stack.GetPageCount(), 1);
  stack.Pop(true, 127, true);  // quiet: nobody is told
  EXPECT_EQ(Take(), Log{});
  EXPECT_EQ(stack.GetPageCount(), 0);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(PageStackTest, PopAllOverNonBlockingPagesKeepsTheActiveRangeInsideTheStack) {
  PageStack& stack = Stack();
  stack.Push(NewPage("A"), true, 5);
  stack.Push(NewPage("B"), false, 0);  // below A, not blocking
  stack.Push(NewPage("C"), true, 5);
  EXPECT_EQ(stack.GetFirstActiveIndex(), 2);
  stack.Pop(true, 0, true);  // removes B only, then runs out of pages at layer 0
  ASSERT_EQ(stack.GetPageCount(), 2);
  EXPECT_EQ(stack.GetFirstActiveIndex(), 1);
  EXPECT_NE(stack.FindTopPage(true, 127), nullptr);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// A page that logs the steps it is updated by.
class SteppingPage : public Page {
 public:
  bool Update(UInt32 elapsed) override {
    steps.push_back(elapsed);
    return Page::Update(elapsed);
  }
  std::vector<UInt32> steps;
};

TEST_F(PageStackTest, AnUpdateRunsInStepsShorterThanTheShortestFrameDuration) {
  EngineRoot root;
  EngineRoot::SetCurrent(&root);
  Package* other = new Package();
  Area* fast = NewArea("fast", 33);
  other->AddArea(fast);
  root.AddPackage(package_);
  root.AddPackage(other);
  auto* page = static_cast<SteppingPage*>(NewPage("P", new SteppingPage()));  // duration 100
  ASSERT_EQ(package_->GetSmallestFrameDuration(), 100);
  ASSERT_EQ(other->GetSmallestFrameDuration(), 33);
  Stack().Push(page, true, 0);
  Take();

  Stack().Update(100);
  EXPECT_EQ(page->steps, (std::vector<UInt32>{32, 32, 32, 4}));
  EXPECT_EQ(Take(), (Log{"P:15"}));  // one notification with the whole time
  EXPECT_EQ(page->GetCurrentTime(), 100u);
  root.RemovePackage(other);
  root.RemovePackage(package_);
  delete other;
}

TEST_F(PageStackTest, APointerIsOverThePageWhoseBoxHoldsIt) {
  PageStack& stack = Stack();
  Page* a = NewPage("A");
  a->SetStaticBoundingBox(Rect{0, 100, 0, 100});
  stack.Push(a, true, 0);
  stack.SetControllerState(0, true);  // placed nowhere until the client moves it
  EXPECT_EQ(stack.GetPointerPage(0), nullptr);
  Take();

  stack.PointerMove(Pointer(50, 50));
  EXPECT_EQ(stack.GetPointerPage(0), a);
  EXPECT_EQ(Take(), (Log{"A:9", "A:8"}));
  stack.PointerMove(Pointer(300, 300));
  EXPECT_EQ(stack.GetPointerPage(0), nullptr);
  EXPECT_EQ(Take(), (Log{"A:10", "A:8"}));
  EXPECT_EQ(stack.GetPointerPosition(0), (Point{300, 300}));

  // Input of an inactive controller or pointer is dropped.
  EXPECT_FALSE(stack.PointerMove(Pointer(50, 50, 0, 1)));
  EXPECT_EQ(Take(), Log{});
  stack.SetControllerActive(0, false);  // the pointer must be switched off first
  EXPECT_EQ(Reported("active || !m_activePointers.IsActive(controllerId)"), 1u);
}

// A page without a static box is as large as its elements' widgets: each
// widget counts with its current state's rectangle.
TEST_F(PageStackTest, APageWithoutAStaticBoxSpansItsWidgetsStateRectangles) {
  Page* page = NewPage("P");
  const Rect rects[] = {{10, 110, 20, 60}, {200, 240, 100, 120}, {-5, 0, 30, 40}};
  for (const Rect& r : rects) {
    Widget* widget = factory().CreatePlaceholder();
    widget->SetState(factory().CreateStateForWidget(&Placeholder::Type));
    widget->GetCurrentState()->As<RectState>()->m_properties.m_rect = r;
    Element* element = factory().CreateElementFor(widget);
    element->SetName(("E" + std::to_string(page->GetElementCount())).c_str());
    page->AddElement(element);
  }
  EXPECT_EQ(page->GetBoundingBox(true), (Rect{-5, 240, 20, 120}));
  EXPECT_EQ(page->GetBoundingBox(false), (Rect{-5, 240, 0, 120})) << "grown from the origin";
}

// A pointer that crosses a page enters it once and leaves it once, its
// box coming from the widgets; an update of no time still notifies the
// active pages once each and moves the pointers again.
TEST_F(PageStackTest, APointerCrossingAPageEntersAndLeavesOnceAndNoTimeStillNotifies) {
  PageStack& stack = Stack();
  Page* below = NewPage("B");
  Page* page = NewPage("P");
  Widget* widget = factory().CreatePlaceholder();
  widget->SetState(factory().CreateStateForWidget(&Placeholder::Type));
  widget->GetCurrentState()->As<RectState>()->m_properties.m_rect = Rect{100, 200, 100, 200};
  Element* element = factory().CreateElementFor(widget);
  element->SetName("E");
  page->AddElement(element);
  stack.Push(below, true, 0);
  stack.Push(page, false, 0);
  stack.SetControllerState(0, true);
  Take();
  for (Int16 x : {Int16{150}, Int16{160}, Int16{250}, Int16{300}}) stack.PointerMove(Pointer(x, 150));
  Log enters;
  for (const std::string& entry : Take())
    if (entry == "P:9" || entry == "P:10") enters.push_back(entry);
  EXPECT_EQ(enters, (Log{"P:9", "P:10"}));

  stack.PointerMove(Pointer(150, 150));
  Take();
  stack.Update(0);
  EXPECT_EQ(Take(), (Log{"B:15", "P:15"})) << "the re-sent move notifies nobody";
  EXPECT_EQ(stack.GetPointerPage(0), page);
  stack.Update(-1);
  EXPECT_EQ(Take(), Log{});
}

class PageActions : public PageStackTest {
 protected:
  void SetUp() override {
    PageStackTest::SetUp();
    server_ = new ActionServer();
    ActionServer::SetSingleton(server_);
    server_->RegisterBuiltInActions();
  }
  void TearDown() override {
    ActionServer::ClearSingleton();
    delete server_;
    PageStackTest::TearDown();
  }
  Action* MakePush(Page* page, bool exclusive, Int32 layer, bool select) {
    Action* push = server_->CreateAction(Id("PushPage"));
    auto* link = new FullLink();
    link->AddItem(package_->GetId());
    link->AddItem(page->GetId());
    link->SetLastObjectType(&Area::Type);
    link->Resolve(package_);
    Variant variant;
    variant.SetAreaFullLink(link);
    push->AddParameter(Id("Page"), variant);
    variant.SetBool(exclusive);
    push->AddParameter(Id("Exclusive"), variant);
    variant.SetInt32(layer);
    push->AddParameter(Id("Layer"), variant);
    variant.SetBool(select);
    push->AddParameter(Id("Select"), variant);
    return push;
  }
  ActionServer* server_ = nullptr;
};

TEST_F(PageActions, PushPageSelectsTheDefaultsAndPopPageUsesTheLowBitsOfTheLayer) {
  Page* menu = NewPage("Menu");
  AddFocusable(menu, "first", Rect{0, 10, 0, 10});
  Focusable* chosen = AddFocusable(menu, "chosen", Rect{0, 10, 20, 30});
  menu->SetDefaultFocus(InputType::ANY_CONTROLLER, chosen, true);
  Page* top = NewPage("Top");
  PageStack& stack = Stack();

  Action* push = MakePush(menu, true, 300, true);  // layer 300: 44
  push->Execute(nullptr, nullptr);
  ASSERT_EQ(stack.GetPageCount(), 1);
  EXPECT_EQ(stack.GetEntry(0)->m_layer, 44);
  EXPECT_EQ(menu->GetSelected(0), chosen);
  EXPECT_TRUE(chosen->IsSelected(0));
  stack.Push(top, false, 50);

  Action* pop = server_->CreateAction(Id("PopPage"));
  Variant layer;
  layer.SetInt32(300);
  pop->AddParameter(Id("Layer"), layer);
  pop->Execute(nullptr, nullptr);
  EXPECT_EQ(stack.GetPageCount(), 1);
  EXPECT_EQ(stack.GetEntry(0)->m_page, top);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  delete push;
  delete pop;
}

}  // namespace
}  // namespace velumtest
