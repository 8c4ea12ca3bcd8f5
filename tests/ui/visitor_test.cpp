// Visitors: the universal walk's order and visit stack, the post-load
// passes, and the widget walk.
#include "velum/engineobjectgroup.h"
#include "velum/font.h"
#include "velum/genericobject.h"
#include "velum/slider.h"
#include "velum/stringtable.h"
#include "velum/universalvisitor.h"
#include "velum_objects_fixture.h"

namespace velumtest {
namespace {

// Records every object the walk enters, with the property id of the stack
// entry it was reached by.
class RecordingVisitor : public UniversalVisitor {
 public:
  using UniversalVisitor::Visit;
  // The entry is logged before the base class goes on to the children, so a parent stands ahead of
  // its children in the log. Without the base call at the end the walk would stop at the first
  // object.
  void VisitChild(EngineObject* object, const VisitContext& context) override {
    std::string name = object->GetType()->GetName();
    // Named objects add their id modulo 1000, the same short form that Short() builds, so both
    // places must change together. Two names whose ids agree modulo 1000 would look alike in the
    // log.
    if (const NamedObject* named = object->As<NamedObject>())
      if (named->GetId().IsValid()) name += "/" + std::to_string(named->GetId().GetValue() % 1000);
    if (context.m_propertyId != 0) name += "@" + std::to_string(context.m_propertyId);
    log.push_back(name);
    UniversalVisitor::VisitChild(object, context);
  }
  // A string id is no object and so never reaches VisitChild; what led to it is read from the top
  // of the visit stack. back() needs a non-empty stack, so the walk must have pushed an entry
  // before it visits the id.
  void Visit(ExternalStringId id) override {
    const StackEntry& top = m_visitStack.back();
    log.push_back("string " + std::to_string(id.m_stringId) + (top.m_object == nullptr ? " null@" : " ?@") +
                  std::to_string(top.m_propertyId));
  }
  std::vector<std::string> log;
};

std::string Short(const char* name) { return "/" + std::to_string(Id(name).GetValue() % 1000); }

TEST_F(VelumObjects, TheUniversalWalkFollowsThePackageOrder) {
  Package* package = factory().CreatePackage();
  package->SetName("pkg");
  Area* first = NewArea("first");
  first->AddElement(NewElement("e1", "k1"));
  Area* second = NewArea("second");
  package->AddArea(first);
  package->AddArea(second);

  RecordingVisitor walk;
  // The default context carries property id 0, so the root is logged without an "@" part.
  walk.VisitChild(package, VisitContext());
  // A package without tables ends its walk after the areas.
  EXPECT_EQ(walk.log, (std::vector<std::string>{"Package" + Short("pkg"), "Area" + Short("first"),
                                                 "Element" + Short("e1"), "Keyframe" + Short("k1"),
                                                 "ImageState", "Image", "Area" + Short("second")}));
  // What the walk pushed on the stack it has popped again, so the same visitor can walk once more
  // below.
  EXPECT_TRUE(walk.GetVisitStack().empty());

  // With a string table (after the areas) and a generic object table (last).
  StringTable* table = factory().CreateStringTable();
  table->SetName("strings");
  StringResource* hello = factory().CreateStringResource();
  hello->SetName("hello");
  table->AddString(hello);
  package->SetStringTable(table);
  GenericObjectTable* objects = new GenericObjectTable();
  GenericObject* handle = new GenericObject();
  handle->SetName("handle");
  objects->AddGenericObject(handle);
  package->SetGenericObjectTable(objects);
  walk.log.clear();
  walk.VisitChild(package, VisitContext());
  // The first walk's seven entries (0 to 6) come again, followed by four new ones. The generic
  // object table itself leaves no entry: its object follows the string resource directly.
  ASSERT_EQ(walk.log.size(), 11u);
  EXPECT_EQ(walk.log[7], "StringTable" + Short("strings"));
  EXPECT_EQ(walk.log[8], "StringResource" + Short("hello"));
  EXPECT_EQ(walk.log[9], "GenericObject" + Short("handle"));
  // The test gave the generic object no link; the FullLink is a child the object brings along
  // itself.
  EXPECT_EQ(walk.log[10], "FullLink");
  // This is the one delete for the areas, elements and tables added above; the fixture's check for
  // live blocks at teardown would show whatever the package left behind.
  delete package;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumObjects, ParametersLinksAndStringIdsAreVisitedByTheirKind) {
  UserData data;
  Variant v;
  v.SetString("plain");  // no child
  data.AddParameter(Id("text"), v);
  v.SetAreaFullLink(new FullLink());
  data.AddParameter(Id("link"), v);
  // The log names the second number, so 9 appears and 7 does not. The stack entry for the string
  // id has a null object and property id 22.
  v.SetStringResourceExternalId(7, 9);
  data.AddParameter(Id("label"), v);

  RecordingVisitor walk;
  walk.VisitChild(&data, VisitContext());
  // Three items appear for three parameters: the plain text adds nothing after its item, the link
  // adds a FullLink and the external id adds a string entry.
  EXPECT_EQ(walk.log, (std::vector<std::string>{"UserData", "UserDataItem", "UserDataItem", "FullLink",
                                                "UserDataItem", "string 9 null@22"}));

  // A slider with only its knob set: one child, by property 93.
  Area shown;
  Slider slider;
  slider.m_knob.SetTargets(nullptr, &shown);
  walk.log.clear();
  walk.VisitChild(&slider, VisitContext());
  // The walk enters the link but not the area it points to; otherwise an "Area" entry would
  // follow. That keeps a walk from leaving the tree through links.
  EXPECT_EQ(walk.log, (std::vector<std::string>{"Slider", "AreaLink@93"}));

  // An area instance without a target: only its string id.
  AreaInstance instance;
  instance.m_stringId = {1, 5};
  walk.log.clear();
  walk.VisitChild(&instance, VisitContext());
  EXPECT_EQ(walk.log, (std::vector<std::string>{"AreaInstance", "string 5 null@22"}));
  // With a target the link is entered too, by property 85, and it comes before the string id.
  instance.m_areaLink.SetTargets(nullptr, &shown);
  walk.log.clear();
  walk.VisitChild(&instance, VisitContext());
  EXPECT_EQ(walk.log, (std::vector<std::string>{"AreaInstance", "AreaLink@85", "string 5 null@22"}));
}

TEST_F(VelumObjects, ThePostLoadPassesReachActionsThenCallers) {
  std::vector<std::string> log;
  Package* package = factory().CreatePackage();
  Area* area = NewArea("area");
  area->SetActionExecuter(new RecordingExecuter(&log, "area"));
  Element* first = NewElement("e1", "k1");
  first->SetActionExecuter(new RecordingExecuter(&log, "e1"));
  first->GetKeyframe(0)->SetActionExecuter(new RecordingExecuter(&log, "k1"));
  Element* second = NewElement("e2", "k2");
  second->SetActionExecuter(new RecordingExecuter(&log, "e2"));
  second->GetKeyframe(0)->SetActionExecuter(new RecordingExecuter(&log, "k2"));
  area->AddElement(first);
  area->AddElement(second);
  package->AddArea(area);

  // Actions first: the action pass sends no event.
  class CountingAction : public Action {
   public:
    // The counter belongs to the test body and is only borrowed, so it has to outlive the action.
    explicit CountingAction(int* count) : count_(count) {}
    void OnPostLoad() override { ++*count_; }

   private:
    int* count_;
  };
  int postLoads = 0;
  // A null event list puts the action under no event, and -1 appends it. The post-load pass must
  // therefore find it through the executer's actions and not through an event.
  area->GetActionExecuter()->AddAction(new CountingAction(&postLoads), nullptr, -1);
  PostLoadVisitor actions(true);
  package->Accept(actions);
  EXPECT_EQ(postLoads, 1);
  EXPECT_TRUE(log.empty());

  // With false the visitor sends event 0 to the executers and leaves OnPostLoad alone, so the
  // count stays at 1. The order is depth first: e1 and its keyframe k1 come before e2.
  PostLoadVisitor events(false);
  package->Accept(events);
  EXPECT_EQ(postLoads, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"area:0", "e1:0", "k1:0", "e2:0", "k2:0"}));
  delete package;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

// Records the classes the widget walk reaches.
class WidgetRecorder : public WidgetVisitor {
 public:
  using WidgetVisitor::Visit;
  // The using-declaration keeps the base's other Visit overloads visible, which these overrides
  // would otherwise hide. Area and Element call the base to go deeper; Image and GenericObject do
  // not, so the walk ends at them.
  void Visit(Area* area) override {
    log.push_back("Area");
    WidgetVisitor::Visit(area);
  }
  void Visit(Element* element) override {
    log.push_back("Element");
    WidgetVisitor::Visit(element);
  }
  void Visit(Image*) override { log.push_back("Image"); }
  void Visit(GenericObject*) override { log.push_back("GenericObject"); }
  std::vector<std::string> log;
};

TEST_F(VelumObjects, TheWidgetWalkSeesGenericObjectsThenAreas) {
  Package* package = factory().CreatePackage();
  Area* area = NewArea("area");
  area->AddElement(NewElement("e", "k"));
  package->AddArea(area);
  GenericObjectTable* objects = new GenericObjectTable();
  objects->AddGenericObject(new GenericObject());
  package->SetGenericObjectTable(objects);
  WidgetRecorder walk;
  package->Accept(walk);
  // The generic object comes first although its table was set after the area was added. Keyframes
  // and tables have no override here, so the log would not show them.
  EXPECT_EQ(walk.log, (std::vector<std::string>{"GenericObject", "Area", "Element", "Image"}));
  delete package;
}

TEST_F(VelumObjects, ClassesWithoutAnOperationUseTheirNearestOnes) {
  // Each Accept overwrites the same string. Neighbouring checks expect different names, so a call
  // that reached none of these overloads would leave the old name and fail.
  struct Seen : Visitor {
    using Visitor::Visit;
    void Visit(Font*) override { last = "Font"; }
    void Visit(PixmapFont*) override { last = "PixmapFont"; }
    void Visit(RectState*) override { last = "RectState"; }
    void Visit(TextBaseState*) override { last = "TextBaseState"; }
    void Visit(UserData*) override { last = "UserData"; }
    std::string last;
  } seen;
  GlyphFont glyph;
  glyph.Accept(seen);
  EXPECT_EQ(seen.last, "Font");
  PixmapFont pixmap;
  pixmap.Accept(seen);
  EXPECT_EQ(seen.last, "PixmapFont");
  // Seen has an overload for TextBaseState too, yet the class's Accept lands in the one for
  // RectState. The class chooses the overload, not the visitor.
  TextBaseState textBase;
  textBase.Accept(seen);
  EXPECT_EQ(seen.last, "RectState");
  EngineObjectGroup* group = factory().CreateEngineObjectGroup();
  group->Accept(seen);
  EXPECT_EQ(seen.last, "UserData");
  delete group;
}

}  // namespace
}  // namespace velumtest
