// The UI manager's input and pages: pointer positions and buttons queued
// per controller and delivered to the page stack each frame, controllers
// switched on and off, joystick bindings, cursors; pages found by id and
// name in registry order, and the element display order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/io_joystick.h"
#include "input/io_test_support.h"
#include "platform/pad/pad_scripted.h"
#include "velum/area.h"
#include "velum/element.h"
#include "velum/handler.h"
#include "velum/id.h"
#include "velum/page.h"
#include "velum/pagestack.h"
#include "vlm_test_support.h"

namespace {

using vlmtest::VlmDisplayTest;

// What reaches a page: "P5@x,y c0" for a press with buttons 5, "R" a
// release, "M" a notified move.
class VlmPointerLog : public velum::PageHandler {
 public:
  explicit VlmPointerLog(std::vector<std::string>* log) : mpo_Log(log) {}
  bool OnPointerPress(velum::Page*, const velum::PointerInput& input) override { return Add('P', input); }
  bool OnPointerRelease(velum::Page*, const velum::PointerInput& input) override { return Add('R', input); }
  bool OnPointerMove(velum::Page*, const velum::PointerInput& input) override { return Add('M', input); }

 private:
  bool Add(char kind, const velum::PointerInput& input) {
    mpo_Log->push_back(std::string(1, kind) + std::to_string(input.m_buttonCode) + "@" +
                       std::to_string(input.m_position.x) + "," + std::to_string(input.m_position.y) + " c" +
                       std::to_string(input.m_controller));
    return false;
  }
  std::vector<std::string>* mpo_Log;
};

// Pages of three placeholders e0, e1, e2, and the cursor "arrow".
uipkg::PackageDesc VlmPages(const char* name, const std::vector<std::string>& pages) {
  uipkg::PackageDesc package = vlmtest::PagesDesc(name, pages);
  for (uipkg::AreaDesc& area : package.areas)
    for (const char* element : {"e0", "e1", "e2"}) {
      uipkg::ElementDesc e;
      e.caller.name = element;
      e.widget.cls = "Placeholder";
      area.elements.push_back(e);
    }
  uipkg::AreaDesc cursor;
  cursor.cls = "Cursor";
  cursor.caller.name = "arrow";
  package.areas.push_back(cursor);
  return package;
}

class VlmInputTest : public VlmDisplayTest {
 protected:
  void SetUp() override {
    VlmDisplayTest::SetUp();
    LoadPackage(0x600, VlmPages("menu", {"input_page"}), "menu.vlb");
    Manager().PushPageFromName("input_page", 0, 0);
    mpo_Page = Manager().FindPageByName("input_page");
    ASSERT_NE(mpo_Page, nullptr);
    mpo_Page->AttachHandler(new VlmPointerLog(&mo_Log));
    Manager().SetActiveController(0, 1);
    Frame();
  }
  void TearDown() override {
    Manager().PopAllPages();
    Manager().UnloadPackage(0x600);
    VlmDisplayTest::TearDown();
  }
  // One frame; what reached the page, emptied.
  std::vector<std::string> Frame() {
    Manager().Update(0.016f);
    std::vector<std::string> taken;
    taken.swap(mo_Log);
    return taken;
  }
  // The presses and releases of one frame.
  std::vector<std::string> Buttons() {
    std::vector<std::string> buttons;
    for (const std::string& e : Frame())
      if (e[0] != 'M') buttons.push_back(e);
    return buttons;
  }

  velum::Page* mpo_Page = nullptr;
  std::vector<std::string> mo_Log;
};

using Log = std::vector<std::string>;

// Positions are clamped to the screen and scaled to the reference size;
// unknown controllers and buttons are reported and change nothing.
TEST_F(VlmInputTest, PositionsAndButtonsAreCheckedAndQueued) {
  Manager().MouseMove(0, 1.5f, -0.2f);
  EXPECT_EQ(Manager().i16_GetPointerX(0), 640);
  EXPECT_EQ(Manager().i16_GetPointerY(0), 0);
  Manager().MouseMove(0, 0.5f, 0.3f);
  EXPECT_EQ(Manager().i16_GetPointerX(0), 320);
  EXPECT_EQ(Manager().i16_GetPointerY(0), 144);
  // Switching the pointer on re-sends the stack's last position (nowhere
  // yet), then the queued one goes.
  EXPECT_EQ(Frame(), (Log{"M0@-32768,-32768 c0", "M0@320,144 c0"}));

  struct Bad {
    void (*call)(VLM_Manager&);
    std::vector<const char*> report;
  };
  const Bad bad[] = {
      {[](VLM_Manager& m) { m.MouseMove(8, 0.5f, 0.5f); }, {"[VeLUm]WAR2009: MouseMove: Unknown controller id 8"}},
      {[](VLM_Manager& m) { m.MouseDown(8, 1); }, {"[VeLUm]WAR2009: MouseDown: Unknown controller id 8"}},
      {[](VLM_Manager& m) { m.MouseUp(-1, 1); }, {"[VeLUm]WAR2009: MouseUp: Unknown controller id -1"}},
      {[](VLM_Manager& m) { m.MouseDown(0, 3); }, {"[VeLUm]WAR2010: Mouse cursor: button 3 is unknown. Use LB(1), MB(4) or RB(2)"}},
      {[](VLM_Manager& m) { m.BindButtonToJoystick(8, 16); }, {"[VeLUm]WAR2011: Mouse binding: button 8 is unknown"}},
  };
  for (const Bad& b : bad) {
    worldtest::Reports().clear();
    b.call(Manager());
    EXPECT_TRUE(Reported({b.report[0]})) << b.report[0];
    EXPECT_EQ(Manager().u32_GetQueuedInput(0), 0u);
    EXPECT_EQ(Manager().b_IsInputPending(0), 0u);
  }
  EXPECT_EQ(Frame(), Log{});
  // Each binding drives its own button; defaults LB 1, MB 128, RB 2.
  EXPECT_EQ(Manager().u32_GetJoystickBinding(1), 1u);
  EXPECT_EQ(Manager().u32_GetJoystickBinding(4), 128u);
  EXPECT_EQ(Manager().u32_GetJoystickBinding(2), 2u);
  Manager().BindButtonToJoystick(4, 64);
  Manager().BindButtonToJoystick(2, 0);
  EXPECT_EQ(Manager().u32_GetJoystickBinding(4), 64u);
  EXPECT_EQ(Manager().u32_GetJoystickBinding(2), 0u);
  Manager().ResetControllers();
  EXPECT_EQ(Manager().u32_GetJoystickBinding(4), 128u);
}

// What one frame delivers of the buttons queued during it.
TEST_F(VlmInputTest, AFrameDeliversOneButtonEventOfWhatWasQueued) {
  struct Case {
    const char* what;
    std::vector<std::pair<char, i32>> queued;  // 'D' down, 'U' up
    Log delivered;
  };
  const Case cases[] = {
      {"LB then MB", {{'D', 1}, {'D', 4}}, {"P5@0,0 c0"}},
      {"press then release", {{'D', 2}, {'U', 2}}, {"R2@0,0 c0"}},
      {"release then press", {{'U', 1}, {'D', 1}}, {"P1@0,0 c0"}},
      {"a release alone", {{'U', 4}}, {"R4@0,0 c0"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    for (const auto& [kind, button] : c.queued) kind == 'D' ? Manager().MouseDown(0, button) : Manager().MouseUp(0, button);
    EXPECT_EQ(Buttons(), c.delivered) << c.what;
    EXPECT_EQ(Manager().u32_GetQueuedInput(0), 0u) << c.what;
  }
}

// With key input off the button stays queued while moves go on; it goes in
// the first frame with input pending once key input is back.
TEST_F(VlmInputTest, KeyInputOffHoldsTheButtonNotTheMoves) {
  Manager().SetKeyInput(0);
  Manager().MouseDown(0, 1);
  Manager().MouseMove(0, 0.25f, 0.25f);
  EXPECT_EQ(Frame(), (Log{"M0@-32768,-32768 c0", "M0@160,120 c0"}));
  EXPECT_EQ(Manager().u32_GetQueuedInput(0), 0x1001u);
  Manager().SetKeyInput(1);
  EXPECT_EQ(Frame(), Log{}) << "nothing pending";
  Manager().MouseMove(0, 0.5f, 0.5f);
  EXPECT_EQ(Buttons(), (Log{"P1@320,240 c0"}));
}

// An inactive controller's input waits; activating the controller lets it
// through, deactivating takes the pointer away first.
TEST_F(VlmInputTest, AnInactiveControllerDeliversNothingUntilActivated) {
  Manager().MouseMove(3, 0.5f, 0.5f);
  Manager().MouseDown(3, 2);
  EXPECT_EQ(Frame(), Log{});
  EXPECT_EQ(Manager().b_IsInputPending(3), 1u);
  const velum::PageStack& stack = Manager().po_GetEngine()->GetPageStack();
  EXPECT_FALSE(stack.IsControllerActive(3));
  Manager().SetActiveController(3, 1);
  EXPECT_TRUE(stack.IsControllerActive(3));
  EXPECT_TRUE(stack.IsPointerActive(3));
  EXPECT_EQ(Buttons(), (Log{"P2@320,240 c3"}));
  Manager().SetActiveController(3, 0);
  EXPECT_FALSE(stack.IsControllerActive(3));
  EXPECT_FALSE(stack.IsPointerActive(3));
  EXPECT_EQ(Manager().b_IsControllerActive(3), 0u);
  Manager().SetActiveController(9, 1);  // ignored
}

TEST_F(VlmInputTest, CursorsArePushedOnPagesFoundByName) {
  velum::Area* arrow = Manager().FindAreaByName("arrow");
  ASSERT_NE(arrow, nullptr);
  Manager().PushMouseCursor("input_page", "arrow");
  EXPECT_EQ(mpo_Page->PopCursor(), arrow);
  Manager().PushMouseCursor("input_page", "arrow");
  Manager().PopMouseCursor("input_page");
  EXPECT_EQ(mpo_Page->PopCursor(), nullptr);
  Manager().PushMouseCursor("nowhere", "arrow");
  EXPECT_TRUE(Reported({"[VeLUm]WAR2007: VLM_Manager: Unable to find page 'nowhere'"}));
  Manager().PushMouseCursor("input_page", "hand");
  EXPECT_TRUE(Reported({"[VeLUm]WAR2006: VLM_Manager: Unable to find cursor 'hand'"}));
  worldtest::Reports().clear();
  Manager().PopMouseCursor("nowhere");
  EXPECT_TRUE(Reported({"WAR2007", "'nowhere'"}));
}

// The input layer on a headless window with scripted pads, run inside a
// UI test.
class VlmInputRig : public iotest::InputTest {
 public:
  void Start(pad::Provider* provider) {
    SetUp();
    UseProvider(provider);
  }
  void Stop() { TearDown(); }
  using InputTest::Frame;
  using InputTest::Init;

 private:
  void TestBody() override {}
};

class VlmPadTest : public VlmInputTest {
 protected:
  void SetUp() override {
    VlmInputTest::SetUp();
    m_Rig.Start(&m_Provider);
    m_Provider.SetControllerConnected(0, true);
    m_Rig.Init();
  }
  void TearDown() override {
    m_Rig.Stop();
    VlmInputTest::TearDown();
  }
  VlmInputRig m_Rig;
  pad::ScriptedProvider m_Provider;
};

// The pad button of a pointer button's binding presses and releases that
// pointer button on the page.
TEST_F(VlmPadTest, ABindingsPadButtonPressesItsPointerButton) {
  ASSERT_NE(IO_b_JoystickHere(0, 0), 0u);
  pad::XInputGamepad& pad = *m_Provider.pst_Controller(0);
  pad.u16_Buttons = pad::kXInputA;  // logical button 1: LB's default binding
  m_Rig.Frame();
  ASSERT_NE(IO_b_JoystickButtonJustPressed(0, IO_kPadButtonA), 0u);
  EXPECT_EQ(Buttons(), (Log{"P1@0,0 c0"}));
  m_Rig.Frame();
  EXPECT_EQ(Buttons(), Log{}) << "held, not pressed again";
  pad.u16_Buttons = 0;
  m_Rig.Frame();
  EXPECT_EQ(Buttons(), (Log{"R1@0,0 c0"}));

  Manager().BindButtonToJoystick(1, 0);  // no emulation for LB
  Manager().BindButtonToJoystick(2, IO_kPadButtonA);
  pad.u16_Buttons = pad::kXInputA;
  m_Rig.Frame();
  EXPECT_EQ(Buttons(), (Log{"P2@0,0 c0"}));
}

// ---- Pages.

using VlmPagesTest = VlmDisplayTest;

// By id a stacked page is left alone without a word; an unknown id is
// reported. The package earlier in the registry wins a shared id.
TEST_F(VlmPagesTest, PagesAreFoundInRegistryOrder) {
  LoadPackage(0x600, VlmPages("first", {"shared", "only_first"}), "first.vlb");
  LoadPackage(0x601, VlmPages("second", {"shared"}), "second.vlb");
  const velum::PageStack& stack = Manager().po_GetEngine()->GetPageStack();
  const velum::Package* first = Manager().pt_FindPackage(0x600)->mpo_Package;
  const i32 shared = static_cast<i32>(velum::Id("shared").GetValue());
  EXPECT_EQ(Manager().GetTopLevelPageID(), -1);

  Manager().PushPageFromID(shared, 0, 0);
  ASSERT_EQ(stack.GetPageCount(), 1);
  EXPECT_EQ(stack.GetEntry(0)->m_page->GetParent(), first);
  worldtest::Reports().clear();
  Manager().PushPageFromID(shared, 0, 0);
  EXPECT_EQ(stack.GetPageCount(), 1);
  EXPECT_TRUE(worldtest::Reports().empty());
  Manager().PushPageFromID(0x1234, 0, 0);
  EXPECT_TRUE(Reported({"[VeLUm]WAR2005: VLM_Manager: Unable to find page with id '4660'"}));

  Manager().FindAndSetAreaVisibility(shared, 0);
  EXPECT_FALSE(Manager().FindPage(static_cast<u32>(shared))->IsVisible());
  EXPECT_TRUE(Manager().pt_FindPackage(0x601)->mpo_Package->FindArea(velum::Id("shared"))->IsVisible());

  Manager().PushPageFromName("only_first", 0, 5);
  EXPECT_EQ(static_cast<u32>(Manager().GetTopLevelPageID()), velum::Id("only_first").GetValue());
  Manager().PopAllPages();
  EXPECT_EQ(stack.GetPageCount(), 0);
  Manager().PopAllPages();
  Manager().UnloadPackage(0x601);
  Manager().UnloadPackage(0x600);
}

TEST_F(VlmPagesTest, DisplayOrderMovesElementsInTheirAreasList) {
  LoadPackage(0x600, VlmPages("menu", {"page"}), "menu.vlb");
  velum::Area* area = Manager().FindPageByName("page");
  ASSERT_NE(area, nullptr);
  velum::Element* e0 = area->FindElement("e0");
  velum::Element* e1 = area->FindElement("e1");
  velum::Element* e2 = area->FindElement("e2");
  const auto order = [&] {
    std::string names;
    for (u32 i = 0; i < area->GetElementCount(); ++i)
      names += area->GetElement(static_cast<velum::Int32>(i)) == e0 ? "0" : area->GetElement(static_cast<velum::Int32>(i)) == e1 ? "1" : "2";
    return names;
  };
  Manager().SetElementDisplayOrder(area, e2, 0);
  EXPECT_EQ(order(), "201");
  EXPECT_EQ(Manager().GetElementDisplayOrder(area, e0), 1);
  Manager().SetElementDisplayOrder(area, e2, 2);  // past the two others: the end
  EXPECT_EQ(order(), "012");
  Manager().SetElementDisplayOrder(area, e0, 1);
  EXPECT_EQ(order(), "102");
  Manager().BringElementToTop(area, e1);
  EXPECT_EQ(order(), "021");
  EXPECT_EQ(Manager().IsElementOnTop(area, e1), 1u);
  EXPECT_EQ(Manager().IsElementOnTop(area, e2), 0u);
  EXPECT_EQ(Manager().IsElementOnTop(nullptr, e1), 0u);

  worldtest::Reports().clear();
  Manager().SetElementDisplayOrder(nullptr, nullptr, -1);
  EXPECT_TRUE(Reported({"[VeLUm]ERR1118: SetElementDisplayOrder"}));
  EXPECT_FALSE(Reported({"ERR1117"})) << "the order is checked first";
  Manager().SetElementDisplayOrder(nullptr, e1, 0);
  EXPECT_TRUE(Reported({"[VeLUm]ERR1117: SetElementDisplayOrder"}));
  EXPECT_EQ(Manager().GetElementDisplayOrder(area, nullptr), -1);
  EXPECT_TRUE(Reported({"ERR1117: GetElementDisplayOrder"}));
  Manager().BringElementToTop(nullptr, e1);
  EXPECT_TRUE(Reported({"ERR1117: BringElementToTop"}));

  // An element of another page is not in this area's list.
  LoadPackage(0x601, VlmPages("other", {"elsewhere"}), "other.vlb");
  velum::Element* stranger = Manager().FindPageByName("elsewhere")->FindElement("e0");
  worldtest::Reports().clear();
  Manager().SetElementDisplayOrder(area, stranger, 0);
  EXPECT_EQ(order(), "021");
  EXPECT_TRUE(Reported({"[VeLUm]WAR2012: SetElementDisplayOrder: the main area"}));
  EXPECT_EQ(Manager().GetElementDisplayOrder(area, stranger), -1);
  EXPECT_TRUE(Reported({"WAR2012: GetElementDisplayOrder"}));
  Manager().BringElementToTop(area, stranger);  // found by its id: e0 of this area
  EXPECT_EQ(order(), "210");
  Manager().UnloadPackage(0x601);
  Manager().UnloadPackage(0x600);
}

}  // namespace
