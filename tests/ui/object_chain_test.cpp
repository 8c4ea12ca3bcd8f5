// The object chain: parents and ancestry, named parameters of user data,
// action callers and their executers, and engine-object groups.
#include "velum/engineobjectgroup.h"
#include "velum_objects_fixture.h"

namespace velumtest {
namespace {

// Follows the links between engine objects: parameters held by user data, parents above an object,
// executers behind a caller and members of a group. A lookup that finds nothing answers false or
// null without a report and leaves the output alone, while misuse raises a report that the tests
// count. Ownership differs by link: a caller disposes of the executer it is given, but a group
// merely refers to its members, so these can live on the stack.
TEST_F(VelumObjects, UserDataWithoutParametersAnswersFalseWithoutAContainer) {
  UserData data;
  Int32 i = 7;
  Float32 f = 1;
  bool b = true;
  String s;
  FullLink* link = nullptr;
  Area* area = nullptr;
  Element* element = nullptr;
  EXPECT_EQ(data.GetNbParameters(), 0u);
  EXPECT_FALSE(data.GetInt("count", i));
  EXPECT_FALSE(data.GetFloat("count", f));
  EXPECT_FALSE(data.GetBool("count", b));
  EXPECT_FALSE(data.GetString("count", s));
  EXPECT_FALSE(data.GetAreaLink("count", link));
  EXPECT_FALSE(data.GetArea("count", area));
  EXPECT_FALSE(data.GetElement("count", element));
  EXPECT_FALSE(data.HasParameter(Id("count")));
  // Reading must not create the container. It is still null after every getter has been tried, so
  // user data without parameters doesn't pay for one.
  EXPECT_EQ(data.GetContainer(), nullptr);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, TypedGettersReadOnlyTheirOwnVariantType) {
  UserData data;
  // One variant is refilled for each parameter. "count" still reads 42 after v has become a string
  // and then a link, so the stored values don't depend on v.
  Variant v;
  v.SetInt32(42);
  data.AddParameter(Id("count"), v);
  v.SetString("label");
  data.AddParameter(Id("text"), v);
  v.SetElementFullLink(new FullLink());  // not resolved: no target
  data.AddParameter(Id("target"), v);

  Int32 i = 0;
  Float32 f = 5;
  String s;
  Element* element = nullptr;
  FullLink* link = nullptr;
  EXPECT_TRUE(data.GetInt("count", i));
  EXPECT_EQ(i, 42);
  EXPECT_FALSE(data.GetFloat("count", f));  // no conversion
  // The output keeps its starting value of 5, as a refused read writes nothing.
  EXPECT_EQ(f, 5);
  EXPECT_TRUE(data.GetString("text", s));
  EXPECT_STREQ(s.c_str(), "label");
  // The parameter exists and has the right type, but its link has no target, so there is no
  // element to give.
  EXPECT_FALSE(data.GetElement("target", element));
  EXPECT_FALSE(data.GetAreaLink("target", link));  // an element link is not an area link
  EXPECT_EQ(data.GetNbParameters(), 3u);

  // A second value of one name replaces the first.
  v.SetInt32(43);
  data.AddParameter(Id("count"), v);
  EXPECT_EQ(data.GetNbParameters(), 3u);
  EXPECT_TRUE(data.GetInt(Id("count"), i));
  EXPECT_EQ(i, 43);
}

TEST_F(VelumObjects, ParentsAndAncestors) {
  Area* area = NewArea("area");
  Element* element = NewElement("element", "key");
  area->AddElement(element);
  // An element from the fixture already has a keyframe, which provides a chain of four: area,
  // element, keyframe, state.
  Keyframe* keyframe = element->GetKeyframe(0);

  EXPECT_TRUE(keyframe->IsChildOf(element));
  EXPECT_TRUE(keyframe->IsChildOf(area));
  EXPECT_FALSE(area->IsChildOf(element));
  // An object is not its own child, but FindAncestor below starts at the object itself: asked for
  // a keyframe, the keyframe gives itself.
  EXPECT_FALSE(keyframe->IsChildOf(keyframe));
  EXPECT_EQ(keyframe->FindAncestor(&Area::Type), area);
  EXPECT_EQ(keyframe->FindAncestor(&Keyframe::Type), keyframe);
  // No package stands above the area. The walk runs out of parents and gives null, which is no
  // error and raises no report.
  EXPECT_EQ(keyframe->FindAncestor(&Package::Type), nullptr);
  EXPECT_EQ(keyframe->GetState()->FindAncestor(&Element::Type), element);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  EXPECT_FALSE(keyframe->IsChildOf(nullptr));
  EXPECT_EQ(Reported("parentObject != 0"), 1u);
  // A class without a parent field refuses one.
  FullLink link;
  link.SetParent(area);
  EXPECT_EQ(link.GetParent(), nullptr);
  EXPECT_EQ(Reported("!\"This method need to be overwritten!\""), 1u);
  delete area;
}

TEST_F(VelumObjects, CopyFromTakesTheIdAndTheActionsEnabledFlag) {
  Action from;
  from.SetName("go");
  from.SetEnabled(false);
  Variant v;
  v.SetBool(true);
  from.AddParameter(Id("fast"), v);
  Action to;
  to.CopyFrom(from);
  EXPECT_EQ(to.GetId(), Id("go"));
  EXPECT_FALSE(to.IsEnabled());
  // Starts as false, so the true read below can only come from the copied parameter: CopyFrom
  // takes the parameters along too.
  bool fast = false;
  EXPECT_TRUE(to.GetBool("fast", fast));
  EXPECT_TRUE(fast);
}

TEST_F(VelumObjects, ActionCallersSendEventsOnlyToEventExecuters) {
  // Declared before the callers and so destroyed after them, because the recording executer writes
  // to it through a pointer.
  std::vector<std::string> log;
  ActionCaller caller;
  EXPECT_FALSE(caller.SendEvent(3, nullptr));  // no executer
  EXPECT_FALSE(caller.ExecuteActions(nullptr));

  ActionCaller plain;
  plain.SetActionExecuter(new ActionExecuter());
  EXPECT_FALSE(plain.SendEvent(3, nullptr));  // not an event executer

  caller.SetActionExecuter(new RecordingExecuter(&log, "caller"));
  EXPECT_TRUE(caller.SendEvent(3, nullptr));
  EXPECT_EQ(log, (std::vector<std::string>{"caller:3"}));

  // AttachActions makes the named object every action's parent.
  Action* first = new Action();
  Action* second = new Action();
  // The first action goes into an empty list. The second is then put at index 0, ahead of it, so
  // list order need not be the order of adding.
  caller.GetActionExecuter()->AddAction(first, nullptr, -1);
  caller.GetActionExecuter()->AddAction(second, nullptr, 0);
  EXPECT_EQ(caller.GetActionExecuter()->GetAction(0), second);
  NamedObject owner;
  caller.AttachActions(&owner);
  EXPECT_EQ(first->GetParent(), &owner);
  EXPECT_EQ(second->GetParent(), &owner);

  // A second executer is reported and replaces the first, which goes.
  caller.SetActionExecuter(new ActionExecuter());
  EXPECT_EQ(Reported("m_actionExecuter == 0"), 1u);
  // The same call returned true while the recording executer was in place. Its replacement is a
  // plain executer, so events are refused again.
  EXPECT_FALSE(caller.SendEvent(3, nullptr));
}

TEST_F(VelumObjects, GroupsSetAndReadTheirMembersTogether) {
  Area a;
  Area b;
  NamedObject other;  // serves no frame rate
  EngineObjectGroup* group = factory().CreateEngineObjectGroup();
  ASSERT_NE(group, nullptr);
  // An empty group has no member to ask, so it answers NONE and raises no report.
  EXPECT_EQ(group->GetOverride(GenericProperty(genericproperty::FRAME_RATE, nullptr)), StateOverride::NONE);
  group->AddMember(&a);
  group->AddMember(&other);
  group->AddMember(&b);
  // The type set counts members by class: a and b make 2, and the third member falls under its own
  // class.
  EXPECT_EQ(group->GetTypeSet().GetUsage(&Area::Type), 2);

  const GenericProperty rate(genericproperty::FRAME_RATE, nullptr, COMPONENT_NONE, 1);
  RefPtr<AnonymousType> twenty = MakeValue(Int32{20});
  // The result is the number of members that took the value: 2 of 3, since the named object has no
  // frame rate.
  EXPECT_EQ(group->SetPropertyCount(rate, *twenty), 2u);
  EXPECT_EQ(GetInt(a, genericproperty::FRAME_RATE), 20);
  // The areas agree on 20, and the member without a frame rate doesn't spoil the common value.
  // Once b holds 25 there is none, and the group returns an empty pointer.
  EXPECT_EQ(GetInt(*group, genericproperty::FRAME_RATE), 20);
  // Members that differ give no common value.
  SetInt(b, genericproperty::FRAME_RATE, 25);
  EXPECT_FALSE(group->GetProperty(rate));
  EXPECT_EQ(group->GetOverride(rate), StateOverride::NONE);

  // A copy holds the same members; neither group owns them.
  EngineObjectGroup* copy = factory().CreateEngineObjectGroup();
  copy->CopyFrom(*group);
  EXPECT_EQ(copy->GetMemberCount(), 3u);
  EXPECT_EQ(copy->GetTypeSet().GetUsage(&Area::Type), 2);
  // The source goes first, so the copy must have a member list of its own. The areas outlive both
  // groups, as the read of a shows.
  delete group;
  delete copy;
  EXPECT_EQ(GetInt(a, genericproperty::FRAME_RATE), 20);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, PropertyFlagsTellWhoServesAProperty) {
  Area area;
  // "Frame Rate": marked, read and write; bit 0 says it is served.
  EXPECT_EQ(area.GetPropertyFlags(GenericProperty(genericproperty::FRAME_RATE, nullptr)),
            Property::MARKED | Property::HAS_READ_ACCESS | Property::HAS_WRITE_ACCESS | 1u);
  // Read access without write access, and not marked, but still served, so bit 0 is set.
  EXPECT_EQ(area.GetPropertyFlags(GenericProperty(genericproperty::BOUNDING_BOX, nullptr)),
            Property::HAS_READ_ACCESS | 1u);
  // An area has no slider margin. Bit 0 is clear along with the rest, so 0 means not served.
  EXPECT_EQ(area.GetPropertyFlags(GenericProperty(genericproperty::SLIDER_MARGIN, nullptr, COMPONENT_NONE, 1)), 0u);
}

}  // namespace
}  // namespace velumtest
