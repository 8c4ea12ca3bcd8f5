// Pages, focusables and widgets of the page and focus tests: a widget with
// a box of the test's choice that answers input as the test tells it and
// logs what reaches it, focusables made around it, and pages owned by one
// package.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "velum/pagestack.h"
#include "velum_objects_fixture.h"

namespace velumtest {

class FocusWidget : public Image {
 public:
  FocusWidget(Rect box, std::vector<std::string>* log, std::string name)
      : box_(box), log_(log), name_(std::move(name)) {}
  bool HitTest(Point p) const override { return box_.Contains(p); }
  void GetBoundingBox(Rect* box) const override { *box = box_; }
  Rect GetBounds() const override { return box_; }

  // What the widget answers to a key press and a key release.
  bool keyPressHandled = false;
  UInt8 keyPressFlags = 0;
  UInt32 keyPressDirection = 4;
  bool keyReleaseHandled = false;
  UInt8 keyReleaseFlags = 0;
  bool pointerHandled = false;

  bool OnKeyPress(Element*, const Input& input, InputData& data) override {
    Log("press", static_cast<const KeyInput&>(input).m_keyCode);
    data.m_flags = keyPressFlags;
    data.m_direction = keyPressDirection;
    return keyPressHandled;
  }
  bool OnKeyRelease(Element*, const Input& input, InputData& data) override {
    Log("release", static_cast<const KeyInput&>(input).m_keyCode);
    data.m_flags = keyReleaseFlags;
    return keyReleaseHandled;
  }
  bool OnPointerPress(Element*, const Input& input, InputData&) override { return LogPointer("down", input); }
  bool OnPointerRelease(Element*, const Input& input, InputData&) override { return LogPointer("up", input); }
  bool OnPointerMove(Element*, const Input& input, InputData&) override { return LogPointer("move", input); }
  bool OnPointerEnter(Element*, const Input& input, InputData&) override { return LogPointer("enter", input); }
  bool OnPointerLeave(Element*, const Input& input, InputData&) override { return LogPointer("leave", input); }

 private:
  void Log(const char* what, UInt32 code) { log_->push_back(name_ + "." + what + std::to_string(code)); }
  bool LogPointer(const char* what, const Input& input) {
    const auto& pointer = static_cast<const PointerInput&>(input);
    log_->push_back(name_ + "." + what + std::to_string(pointer.m_buttonCode));
    return pointerHandled;
  }
  Rect box_;
  std::vector<std::string>* log_;
  std::string name_;
};

class PageObjects : public VelumObjects {
 protected:
  void SetUp() override {
    VelumObjects::SetUp();
    package_ = new Package();
    package_->SetName("pkg");
  }
  void TearDown() override {
    PageStack::SetCurrent(nullptr);
    delete stack_;
    delete package_;
    VelumObjects::TearDown();
  }

  PageStack& Stack() {
    if (stack_ == nullptr) {
      stack_ = new PageStack(true, true);
      PageStack::SetCurrent(stack_);
    }
    return *stack_;
  }
  // A page of the package whose executer logs "name:event".
  Page* NewPage(const char* name, Area* page = nullptr) {
    if (page == nullptr) page = factory().CreatePage();
    page->SetName(name);
    page->SetActionExecuter(new RecordingExecuter(&log_, name));
    package_->AddArea(page);
    return page->As<Page>();
  }
  // A focusable of the page with a widget over the box, whose executer logs "name:event".
  template <class F = Focusable>
  F* AddFocusable(Page* page, const char* name, Rect box) {
    auto* widget = new FocusWidget(box, &log_, name);
    F* focusable = nullptr;
    if constexpr (std::is_same_v<F, Focusable>) {
      focusable = factory().CreateFocusableFor(widget);
    } else if constexpr (std::is_same_v<F, PageFocusable>) {
      focusable = factory().CreatePageFocusableFor(widget);
    } else {
      focusable = new F();
      focusable->SetWidget(widget);
    }
    focusable->SetName(name);
    focusable->SetActionExecuter(new RecordingExecuter(&log_, name));
    page->AddElement(focusable);
    return focusable;
  }
  // A page focusable of the outer page showing the inner page.
  PageFocusable* AddPageFocusable(Page* outer, Page* inner, const char* name) {
    auto* instance = factory().CreatePageInstance();
    instance->m_areaLink.SetTargets(package_, inner);
    auto* holder = factory().CreatePageFocusableFor(instance);
    holder->SetName(name);
    holder->SetActionExecuter(new RecordingExecuter(&log_, name));
    outer->AddElement(holder);
    if (inner->GetParentElement() == nullptr) inner->SetParentElement(holder);
    return holder;
  }
  // An outer page whose focusable "F" (selected for controller 0) moves
  // down on a key press, to a page focusable "PF" that shows an inner page
  // of two focusables, "I1" and "I2" (the inner page's default).
  struct NestedPages {
    Page* outer;
    Page* inner;
    Focusable* top;
    PageFocusable* holder;
    Focusable* i1;
    Focusable* i2;
  };
  NestedPages AddNestedPages(const std::string& suffix) {
    NestedPages n{};
    n.outer = NewPage(("O" + suffix).c_str());
    n.inner = NewPage(("I" + suffix).c_str());
    n.top = AddFocusable(n.outer, "F", Rect{0, 10, 0, 10});
    n.holder = AddPageFocusable(n.outer, n.inner, "PF");
    n.i1 = AddFocusable(n.inner, "I1", Rect{0, 10, 0, 10});
    n.i2 = AddFocusable(n.inner, "I2", Rect{0, 10, 20, 30});
    n.inner->SetDefaultFocus(InputType::ANY_CONTROLLER, n.i2, true);
    n.top->BindNeighbor(InputType::ANY_CONTROLLER, Focusable::DOWN, n.holder);
    FocusWidget* widget = WidgetOf(n.top);
    widget->keyPressHandled = true;
    widget->keyPressFlags = InputData::kMove;
    widget->keyPressDirection = Focusable::DOWN;
    n.outer->Select(0, n.top);
    return n;
  }
  static FocusWidget* WidgetOf(Element* element) { return static_cast<FocusWidget*>(element->GetWidget()); }
  // The log so far, emptied.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(log_);
    return taken;
  }

  Package* package_ = nullptr;
  PageStack* stack_ = nullptr;
  std::vector<std::string> log_;
};

inline KeyInput Key(UInt32 code, UInt8 controller = 0) {
  KeyInput key;
  key.m_keyCode = code;
  key.m_controller = controller;
  return key;
}

inline PointerInput Pointer(Int16 x, Int16 y, UInt32 button = 0, UInt8 controller = 0) {
  PointerInput pointer;
  pointer.m_position = Point{x, y};
  pointer.m_buttonCode = button;
  pointer.m_controller = controller;
  return pointer;
}

}  // namespace velumtest
