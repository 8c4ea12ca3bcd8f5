// Page instances: default focus per controller and direction, read as
// element ids, resolved against the shown page, copied with the instance,
// served as a property, and used where a key move enters the shown page.
#include "page_fixture.h"

namespace velumtest {
namespace {

using Log = std::vector<std::string>;
constexpr UInt8 kAny = InputType::ANY_CONTROLLER;

class PageInstanceTest : public PageObjects {
 protected:
  PageInstance* NewInstance() {
    PageInstance* instance = factory().CreatePageInstance();
    if (instance != nullptr) instance->SetState(factory().CreateStateForWidget(&PageInstance::Type));
    return instance;
  }
};

TEST_F(PageInstanceTest, DefaultFocusIdsResolveOnceAgainstTheShownPage) {
  Page* inner = NewPage("I");
  Focusable* a = AddFocusable(inner, "A", Rect{0, 10, 0, 10});
  Focusable* b = AddFocusable(inner, "B", Rect{0, 10, 20, 30});
  Element* plain = factory().CreateElementFor(new FocusWidget(Rect{}, &log_, "E"));
  plain->SetName("E");
  inner->AddElement(plain);

  PageInstance* instance = NewInstance();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->m_areaLink.GetFlags(), 1 | 4);  // duplicate, clone focusables
  instance->SetPackageDefaultFocus(kAny, Focusable::DOWN, Id("A"));
  instance->SetPackageDefaultFocus(2, Focusable::DOWN, Id("Nope"));  // unknown: null, hides A for controller 2
  instance->SetPackageDefaultFocus(1, Focusable::UP, Id("E"));       // not focusable: null
  instance->SetPackageDefaultFocus(kAny, Focusable::UP, Id());       // id 0: no binding for any controller

  EXPECT_TRUE(instance->ResolveDefaultFocus());  // no page yet: nothing happens
  EXPECT_EQ(instance->GetPackageDefaultFocusCount(), 4u);
  std::unique_ptr<PageInstance> unresolved(NewInstance());
  unresolved->CopyFrom(*instance);
  EXPECT_EQ(unresolved->GetPackageDefaultFocusCount(), 4u);

  instance->m_areaLink.SetTargets(package_, inner);
  EXPECT_EQ(instance->GetPage(), inner);
  EXPECT_FALSE(instance->ResolveDefaultFocus());
  EXPECT_EQ(instance->GetPackageDefaultFocusCount(), 0u);
  EXPECT_EQ(instance->GetDefaultFocusCount(), 3u);
  EXPECT_EQ(instance->GetDefaultFocus(3, Focusable::DOWN), a);
  EXPECT_EQ(instance->GetDefaultFocus(2, Focusable::DOWN), nullptr);
  EXPECT_EQ(instance->GetDefaultFocus(1, Focusable::UP), nullptr);
  EXPECT_EQ(instance->GetDefaultFocus(0, Focusable::UP), nullptr);

  // "Default Focus Element" under a binding key.
  RefPtr<AnonymousType> key0Right = MakeValue(InputKey{0 * 5 + Focusable::RIGHT});
  EXPECT_TRUE(instance->SetProperty(GenericProperty(genericproperty::DEFAULT_FOCUS_ELEMENT, key0Right.GetPtr()),
                                    *MakeValue(static_cast<EngineObject*>(b))));
  EXPECT_EQ(instance->GetDefaultFocus(0, Focusable::RIGHT), b);
  RefPtr<AnonymousType> key2Down = MakeValue(InputKey{2 * 5 + Focusable::DOWN});
  RefPtr<AnonymousType> none =
      instance->GetProperty(GenericProperty(genericproperty::DEFAULT_FOCUS_ELEMENT, key2Down.GetPtr()));
  ASSERT_TRUE(none && none->As<EngineObject*>() != nullptr);
  EXPECT_EQ(*none->As<EngineObject*>(), kInvalidObject);

  std::unique_ptr<PageInstance> copy(NewInstance());
  copy->CopyFrom(*instance);
  EXPECT_EQ(copy->GetDefaultFocus(0, Focusable::RIGHT), b);
  EXPECT_EQ(copy->GetDefaultFocus(3, Focusable::DOWN), a);
  EXPECT_EQ(copy->GetPackageDefaultFocusCount(), 0u);
  delete instance;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// A key move into a shown page enters at the instance's default for the
// direction when that element can take focus, else at the page's default.
TEST_F(PageInstanceTest, AKeyMoveEntersAtTheInstancesDefaultForItsDirection) {
  for (const bool instanceDefaultEnabled : {true, false}) {
    SCOPED_TRACE(instanceDefaultEnabled);
    const std::string suffix = instanceDefaultEnabled ? "1" : "2";
    const NestedPages n = AddNestedPages(suffix);
    auto* instance = n.holder->GetWidget()->As<PageInstance>();
    instance->SetDefaultFocus(kAny, Focusable::DOWN, n.i1);
    instance->SetDefaultFocus(kAny, Focusable::UP, n.i2);
    n.i1->SetEnabled(instanceDefaultEnabled);

    InputData data;
    EXPECT_TRUE(n.outer->KeyPress(Key(7), data));
    EXPECT_EQ(n.outer->GetSelected(0), n.holder);
    EXPECT_EQ(n.inner->GetSelected(0), instanceDefaultEnabled ? n.i1 : n.i2);
  }
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
