// The page stack's drawing: each active page in its package's frame, then
// the top page's cursor at every active pointer (less its hot spot).
#include "draw_fixture.h"
#include "velum/package.h"
#include "velum/pagestack.h"

namespace velumtest {
namespace {

// Draws one real page and cursor through a page stack and reads the recorded quads back. Both
// areas hold elements from the same helper, so only the pointer position and the hot spot can
// shift the cursor's box.
class PageRenderTest : public DrawTest {
 protected:
  Element* ShapeElement(const char* name, Rect rect) {
    RectShape* shape = client().Factory().CreateRectShape();
    shape->SetState(client().Factory().CreateRectShapeState());
    shape->GetCurrentState()->As<RectShapeState>()->SetRect(rect);
    Element* element = client().Factory().CreateElementFor(shape);
    element->SetName(name);
    // The keyframe gets a state object of its own with the same rectangle as the shape's current
    // state, so the box is the same whichever of the two is drawn.
    RectShapeState* state = client().Factory().CreateRectShapeState();
    state->SetRect(rect);
    element->AddKeyframe(client().Factory().CreateKeyframe(state));
    return element;
  }
};

TEST_F(PageRenderTest, ActivePagesDrawAndTheTopPageDrawsTheCursorAtThePointer) {
  auto* package = new Package();
  auto* page = new Page();
  page->SetName("page");
  page->AddElement(ShapeElement("body", Rect{10, 60, 20, 45}));
  package->AddArea(page);
  Cursor* cursor = client().Factory().CreateCursor();
  cursor->SetName("cursor");
  ASSERT_TRUE(cursor->SetProperty(GenericProperty(genericproperty::HOTSPOT, nullptr), *MakeValue(Point{5, 7})));
  cursor->AddElement(ShapeElement("arrow", Rect{0, 4, 0, 4}));
  package->AddArea(cursor);
  page->PushCursor(cursor, false);

  {
    PageStack stack(true, true);
    PageStack::SetCurrent(&stack);
    stack.Push(page, true, 0);
    // Must come before the move: the stack drops pointer input of a controller that is not active.
    stack.SetControllerState(0, true);
    PointerInput pointer;
    pointer.m_position = Point{100, 50};
    pointer.m_controller = 0;
    stack.PointerMove(pointer);
    stack.Render();
    EXPECT_EQ(render().Frames(), 1);
    ASSERT_EQ(render().Quads().size(), 2u);
    // 100 - 5 = 95 and 50 - 7 = 43; the 4 x 4 arrow then ends at 99 and 47.
    EXPECT_EQ(QuadBox(render().Quads()[0]), (Rect{10, 60, 20, 45}));
    // The cursor at the pointer, moved back by its hot spot.
    EXPECT_EQ(QuadBox(render().Quads()[1]), (Rect{95, 99, 43, 47}));
    // The stack is a local of this block, so the current pointer is cleared before it dangles.
    PageStack::SetCurrent(nullptr);
  }
  RefPtr<AnonymousType> hotSpot = cursor->GetProperty(GenericProperty(genericproperty::HOTSPOT, nullptr));
  ASSERT_TRUE(hotSpot && hotSpot->As<Point>() != nullptr);
  EXPECT_EQ(*hotSpot->As<Point>(), (Point{5, 7}));
  delete package;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
