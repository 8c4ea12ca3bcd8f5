// The action server and the built-in actions on areas; executers' event
// lists through inserts, removals and swaps, and which hook each event
// reaches; area handlers around an area's drawing.
#include <string>
#include <vector>

#include "logging_handler.h"
#include "velum/action.h"
#include "velum_objects_fixture.h"

namespace velumtest {
namespace {

// An action that logs its hook calls and runs, declining every hook.
class LoggingAction : public Action {
 public:
  LoggingAction(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  // False is returned and the changed flag is left untouched, so a test sees only what the
  // executer does with the flag.
  bool Execute(ActionEvent*, bool*) override {
    log_->push_back(name_);
    return false;
  }
  // False means the hook did not take the event over, so Execute still follows: event 3 logs
  // "A.key" and then "A".
  bool OnKeyPress(const KeyInput*) override {
    log_->push_back(name_ + ".key");
    return false;
  }
  // Controller and repeat count go into the entry so that a test can see which key input arrived;
  // controller 255 with count 1 gives "S.slider255/1".
  bool OnSliderValueChanged(const KeyInput& key, UInt32) override {
    log_->push_back(name_ + ".slider" + std::to_string(key.m_controller) + "/" + std::to_string(key.GetRepeatCount()));
    return true;  // taken over: no Execute
  }

 private:
  // Borrowed from the test or its fixture, so the log must outlive the action.
  std::vector<std::string>* log_;
  std::string name_;
};

class Actions : public VelumObjects {
 protected:
  // The server is made after the base has registered and resolved the classes, because the
  // built-in actions are classes of the library.
  void SetUp() override {
    VelumObjects::SetUp();
    server_ = new ActionServer();
    ActionServer::SetSingleton(server_);
    server_->RegisterBuiltInActions();
  }
  // The singleton is cleared before the server is deleted, so it never points at freed memory.
  // Both happen before the base shuts the pools down and counts the live blocks.
  void TearDown() override {
    ActionServer::ClearSingleton();
    delete server_;
    VelumObjects::TearDown();
  }

  // A resolved link to the area (package, area).
  static FullLink* AreaLinkTo(Package* package, Area* area, ObjectTypeInfo* lastType = &Area::Type) {
    // The path runs from the package's id to the area's, and the ids are read here. Callers
    // therefore name both and add the area to the package before they ask for a link.
    auto* link = new FullLink();
    link->AddItem(package->GetId());
    link->AddItem(area->GetId());
    link->SetLastObjectType(lastType);
    link->Resolve(package);
    return link;
  }
  static void AddLinkParameter(Action* action, const char* name, FullLink* link, bool keyframe = false) {
    Variant variant;
    if (keyframe)
      variant.SetKeyframeFullLink(link);
    else
      variant.SetAreaFullLink(link);
    action->AddParameter(Id(name), variant);
  }
  // Parameters are keyed by the id of their name, so their order does not matter, but a name that
  // differs in one letter is another parameter.
  static void AddIntParameter(Action* action, const char* name, Int32 value) {
    Variant variant;
    variant.SetInt32(value);
    action->AddParameter(Id(name), variant);
  }

  ActionServer* server_ = nullptr;
};

TEST_F(Actions, KindsAreCreatedByIdAndAnUnknownIdGivesAPlainAction) {
  // Six entries match the first six rows below; the seventh row is a name without an entry, which
  // falls back to the base class Action.
  EXPECT_EQ(server_->GetEntryCount(), 6u);
  const struct {
    const char* name;
    ObjectTypeInfo* type;
  } kinds[] = {
      {"Stop", &ActionStop::Type},
      {"Continue", &ActionContinue::Type},
      {"PushPage", &ActionPushPage::Type},
      {"PopPage", &ActionPopPage::Type},
      {"GotoFrameIndex", &ActionGotoFrameIndex::Type},
      {"GotoKeyframe", &ActionGotoKeyFrame::Type},
      {"NobodyRegisteredThis", &Action::Type},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Action* action = factory().CreateAction(Id(kind.name));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetType(), kind.type);
    delete action;
  }
  Action* plain = server_->CreateAction(Id("Unknown"));
  // Starting from true shows that a plain action's Execute leaves the flag as it was; a false
  // start could not tell this from clearing it.
  bool changed = true;
  EXPECT_FALSE(plain->Execute(nullptr, &changed));
  EXPECT_TRUE(changed);
  delete plain;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // A second "Stop" is reported and stays behind the first.
  server_->RegisterAction("Stop", nullptr);
  // The duplicate has a null create function. That "Stop" still gives an ActionStop shows that the
  // lookup ends at the first entry.
  EXPECT_EQ(Reported("FindActionCreateFunc(id) == -1"), 1u);
  Action* stop = server_->CreateAction(Id("Stop"));
  EXPECT_EQ(stop->GetType(), &ActionStop::Type);
  delete stop;
}

TEST_F(Actions, StopRestsTheAreaOnTheKeyframeThatStoppedIt) {
  Package* package = factory().CreatePackage();
  package->SetName("p");
  Area* area = NewArea("a");
  package->AddArea(area);
  // Times are in milliseconds and a frame lasts 100 by default, so 1250 lies in the middle of
  // frame 12, past the keyframe time 1200 used below.
  area->SetCurrentFrame(1250, true);

  Action* stop = server_->CreateAction(Id("Stop"));
  AddLinkParameter(stop, "Area", AreaLinkTo(package, area));
  ActionEvent fromKeyframe;
  // The event's index holds a time here: the area goes back from 1250 to exactly 1200, so a
  // keyframe that was overshot by 50 ms is still the one shown.
  fromKeyframe.m_index = 1200;
  bool changed = true;
  stop->Execute(&fromKeyframe, &changed);
  EXPECT_FALSE(area->IsPlaying());
  EXPECT_EQ(area->GetCurrentTime(), 1200u);

  // From an input event (index -1) it only stops.
  area->SetPlaying(true, 0);
  area->SetCurrentFrame(1700, true);
  ActionEvent input;
  changed = true;
  // Nothing in this event names a time, so the area stays at 1700. The flag was set to true again
  // beforehand, which makes the false below the action's own doing.
  stop->Execute(&input, &changed);
  EXPECT_FALSE(area->IsPlaying());
  EXPECT_EQ(area->GetCurrentTime(), 1700u);
  EXPECT_FALSE(changed);

  // "Continue" plays it again; with a parameter of another type it does nothing.
  Action* resume = server_->CreateAction(Id("Continue"));
  // This kind reads "Area to start", not the "Area" that "Stop" uses.
  AddLinkParameter(resume, "Area to start", AreaLinkTo(package, area));
  resume->Execute(nullptr, &changed);
  EXPECT_TRUE(area->IsPlaying());
  Action* wrong = server_->CreateAction(Id("Continue"));
  AddIntParameter(wrong, "Area to start", 1);
  // The area is stopped first, so that a start by the badly typed parameter would be seen.
  area->SetPlaying(false, 0);
  wrong->Execute(nullptr, &changed);
  EXPECT_FALSE(area->IsPlaying());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  // The actions hold links resolved into the package, so they go before it.
  delete stop;
  delete resume;
  delete wrong;
  delete package;
}

TEST_F(Actions, GotoFrameIndexJumpsWithNotificationAndFrameZeroWhenMissing) {
  Package* package = factory().CreatePackage();
  package->SetName("p");
  Area* area = NewArea("a");
  package->AddArea(area);
  // Starting at 900 makes the jump to 0 visible.
  area->SetCurrentFrame(900, true);

  Action* noFrame = server_->CreateAction(Id("GotoFrameIndex"));
  AddLinkParameter(noFrame, "Area", AreaLinkTo(package, area));
  // "Other" is no parameter of this kind and is passed over. Taken by position instead of by name,
  // its 7 would have put the area at 700.
  AddIntParameter(noFrame, "Other", 7);
  noFrame->Execute(nullptr, nullptr);
  EXPECT_EQ(area->GetCurrentTime(), 0u);

  Action* third = server_->CreateAction(Id("GotoFrameIndex"));
  AddLinkParameter(third, "Area", AreaLinkTo(package, area));
  AddIntParameter(third, "Frame", 3);
  // Frame 3 at 100 ms a frame gives 300. Both the event and the changed flag may be null for this
  // kind.
  third->Execute(nullptr, nullptr);
  EXPECT_EQ(area->GetCurrentTime(), 300u);
  EXPECT_EQ(area->GetCurrentFrameIndex(), 3);  // notified
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // "PushPage" whose link names a plain area does nothing.
  Action* push = server_->CreateAction(Id("PushPage"));
  AddLinkParameter(push, "Page", AreaLinkTo(package, area));
  Variant flag;
  flag.SetBool(true);
  push->AddParameter(Id("Exclusive"), flag);
  AddIntParameter(push, "Layer", 300);
  push->AddParameter(Id("Select"), flag);
  // The other parameters are well formed, so the refusal comes from the link: its target is an
  // area but no page. The time of 300 from the step before stays.
  EXPECT_FALSE(push->Execute(nullptr, nullptr));
  EXPECT_EQ(area->GetCurrentTime(), 300u);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  delete noFrame;
  delete third;
  delete push;
  delete package;
}

// An executer with actions A (index 0) and B (index 1), both listed under event 3.
class Executers : public Actions {
 protected:
  // The event lists are created before the actions are added, since both actions are entered under
  // an event at once.
  void SetUp() override {
    Actions::SetUp();
    executer_ = factory().CreateActionExecuterPage();
    executer_->CreateEventLists();
    a_ = new LoggingAction(&log_, "A");
    b_ = new LoggingAction(&log_, "B");
    // The list is passed without a length, so the end mark is required; without it the executer
    // would read past the array.
    const UInt32 events[] = {3, ActionExecuterEvent::kEndOfEvents};
    executer_->AddAction(a_, events, -1);
    executer_->AddAction(b_, events, -1);
  }
  void TearDown() override {
    // Deleting the executer also disposes of the actions it still holds. A test deletes an action
    // itself only after RemoveAction has taken it out.
    delete executer_;
    Actions::TearDown();
  }
  // Entries are indexes into the executer's actions, not pointers, which is why each insert,
  // removal or swap has to renumber them.
  std::vector<UInt32> List(UInt32 event) const {
    std::vector<UInt32> entries;
    for (UInt32 i = 0; i < executer_->GetNbEventActions(event); ++i)
      entries.push_back(executer_->GetActionIndex(i, event));
    return entries;
  }

  ActionExecuterPage* executer_ = nullptr;
  LoggingAction* a_ = nullptr;
  LoggingAction* b_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(Executers, EventListsFollowTheirActionsThroughInsertsRemovalsAndSwaps) {
  EXPECT_EQ(List(3), std::vector<UInt32>({0, 1}));
  auto* n = new LoggingAction(&log_, "N");
  // Inserting at 0 moves A from 0 to 1 and B from 1 to 2, so the entries of event 3 go from {0, 1}
  // to {1, 2}. N itself is under no event.
  executer_->AddAction(n, nullptr, 0);
  EXPECT_EQ(List(3), std::vector<UInt32>({1, 2}));  // still A and B
  // A's own entry goes away and B moves from 2 down to 1, which leaves {1}. A now belongs to the
  // caller, who deletes it below.
  executer_->RemoveAction(a_);
  EXPECT_EQ(List(3), std::vector<UInt32>({1}));
  EXPECT_EQ(executer_->GetEventAction(0, 3), b_);
  delete a_;

  // Event 5 lists only N; after the swap its entry names N's new place.
  executer_->AddActionToEvent(5, n);
  // N moves from 0 to 1 and B from 1 to 0, so event 5 changes from {0} to {1} and event 3 from {1}
  // to {0}.
  executer_->SwapActions(n, b_);
  EXPECT_EQ(executer_->GetAction(1), n);
  EXPECT_EQ(List(5), std::vector<UInt32>({1}));
  EXPECT_EQ(List(3), std::vector<UInt32>({0}));
  EXPECT_EQ(executer_->GetEventAction(0, 3), b_);

  // Entries are kept in ascending order whatever order they are added in.
  executer_->AddActionIndexToEvent(7, 1);
  executer_->AddActionIndexToEvent(7, 0);
  EXPECT_EQ(List(7), std::vector<UInt32>({0, 1}));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // An action it does not hold is reported and changes nothing.
  LoggingAction stranger(&log_, "S");
  executer_->RemoveAction(&stranger);
  EXPECT_EQ(Reported("!\"Action not found\""), 1u);
  EXPECT_EQ(executer_->GetNbActions(), 2u);
}

TEST_F(Executers, EventsReachTheirHookThenExecuteAndDisabledActionsAreSkipped) {
  KeyInput key;
  ActionEvent data;
  data.m_keyInput = &key;
  executer_->TriggerEvent(3, &data, nullptr);
  // The actions run one after the other, each with its hook followed by its Execute, and not with
  // the hooks of both first.
  EXPECT_EQ(log_, std::vector<std::string>({"A.key", "A", "B.key", "B"}));

  log_.clear();
  b_->SetEnabled(false);
  executer_->TriggerEvent(3, &data, nullptr);
  EXPECT_EQ(log_, std::vector<std::string>({"A.key", "A"}));

  // Out of range events run nothing.
  log_.clear();
  executer_->TriggerEvent(16, &data, nullptr);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(Reported("event < GetNbEvents()"), 1u);

  // A plain event executer knows only three events.
  ActionExecuterEvent plain;
  plain.CreateEventLists();
  auto* c = new LoggingAction(&log_, "C");
  plain.AddAction(c, nullptr, -1);
  // The valid ids are 0 to 2, so 3 is the first one refused. Reports add up over the test, hence
  // the 2 below after the 1 above.
  plain.TriggerEvent(3, &data, nullptr);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(Reported("event < GetNbEvents()"), 2u);

  // A slider's event 15 without a key input gets the default key input.
  ActionExecuterSlider slider;
  slider.CreateEventLists();
  auto* s = new LoggingAction(&log_, "S");
  const UInt32 events[] = {15, ActionExecuterEvent::kEndOfEvents};
  slider.AddAction(s, events, -1);
  ActionEvent bare;
  slider.TriggerEvent(15, &bare, nullptr);
  // The single entry shows two things: the event carried no key input and the hook still got one,
  // and its true result kept Execute from logging "S".
  EXPECT_EQ(log_, std::vector<std::string>({"S.slider255/1"}));

  // The changed flag is false after an event whose actions are all "Continue".
  ActionExecuterEvent continues;
  continues.CreateEventLists();
  continues.AddAction(server_->CreateAction(Id("Continue")), nullptr, -1);
  continues.AddActionIndexToEvent(0, 0);
  bool changed = false;
  EXPECT_FALSE(continues.TriggerEvent(0, nullptr, &changed));
  EXPECT_FALSE(changed);
}

TEST_F(Actions, AreaHandlersAreToldOfTheDrawingLastToFirst) {
  std::vector<std::string> log;
  Area* area = NewArea("a");
  area->AttachHandler(new LoggingAreaHandler(&log, "first", false));
  area->AttachHandler(new LoggingAreaHandler(&log, "second", false));
  AreaHandler* made = factory().CreateAreaHandler();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsEnabled());
  made->SetEnabled(false);
  area->AttachHandler(made);
  area->Draw();
  // Each phase runs from the last handler attached to the first, and both begins come before
  // either end. The calls are not nested: "second" begins first and also ends first.
  EXPECT_EQ(log, std::vector<std::string>({"second.begin", "first.begin", "second.end", "first.end"}));
  // The area takes its attached handlers with it, including the disabled one from the factory.
  delete area;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

}  // namespace
}  // namespace velumtest
