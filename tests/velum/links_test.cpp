// Full links resolved along their id path, area links by their tags, and
// generic objects found through the server and served by their target.
#include "velum/action.h"
#include "velum/genericobject.h"
#include "velum_objects_fixture.h"

namespace velumtest {
namespace {

// Two packages in the engine root: "menu" with an area "row" holding an
// element "label" (keyframe "on") and an element "inner" that shows the
// area "face" of package "menu" through an instance.
class Links : public VelumObjects {
 protected:
  void SetUp() override {
    VelumObjects::SetUp();
    menu_ = factory().CreatePackage();
    menu_->SetName("menu");
    other_ = factory().CreatePackage();
    other_->SetName("other");
    row_ = NewArea("row");
    face_ = NewArea("face");
    menu_->AddArea(row_);
    menu_->AddArea(face_);
    label_ = NewElement("label", "on");
    label_->GetWidget()->SetState(new ImageState());
    row_->AddElement(label_);
    auto* instance = new AreaInstance();
    instance->SetState(new ScaleState());
    instance->GetLink()->SetTargets(menu_, face_);
    inner_ = factory().CreateElementFor(instance);
    inner_->SetName("inner");
    row_->AddElement(inner_);
    face_->AddElement(NewElement("glyph", "lit"));
    root_ = new EngineRoot();
    root_->AddPackage(menu_);
    root_->AddPackage(other_);
    EngineRoot::SetCurrent(root_);
  }
  void TearDown() override {
    delete root_;  // no longer the current root
    EXPECT_EQ(EngineRoot::GetCurrent(), nullptr);
    delete menu_;
    delete other_;
    VelumObjects::TearDown();
  }

  static FullLink* NewLink(std::initializer_list<const char*> names, ObjectTypeInfo* lastType) {
    auto* link = new FullLink();
    for (const char* name : names) link->AddItem(Id(name));
    link->SetLastObjectType(lastType);
    return link;
  }

  EngineRoot* root_ = nullptr;
  Package* menu_ = nullptr;
  Package* other_ = nullptr;
  Area* row_ = nullptr;
  Area* face_ = nullptr;
  Element* label_ = nullptr;
  Element* inner_ = nullptr;
};

TEST_F(Links, FullLinksResolveAlongTheirPath) {
  // (package, area): the area, no element.
  FullLink* area = NewLink({"menu", "row"}, &Area::Type);
  EXPECT_TRUE(area->Resolve(other_));
  EXPECT_EQ(area->GetTargetArea(), row_);
  EXPECT_EQ(area->GetTargetElement(), nullptr);
  EXPECT_EQ(area->GetItemId(1), row_->GetId());

  // A keyframe link of four steps: one area, one element, the keyframe last.
  FullLink* keyframe = NewLink({"menu", "row", "label", "on"}, &Keyframe::Type);
  EXPECT_TRUE(keyframe->Resolve(nullptr));
  EXPECT_EQ(keyframe->GetAreaCount(), 1u);
  EXPECT_EQ(keyframe->GetElementCount(), 1u);
  EXPECT_EQ(keyframe->GetTargetElement(), label_);
  EXPECT_EQ(keyframe->GetKeyframe(), label_->FindKeyframe("on"));

  // Through an element's instance into the area it shows.
  FullLink* deep = NewLink({"menu", "row", "inner", "face", "glyph"}, &Element::Type);
  EXPECT_TRUE(deep->Resolve(menu_));
  EXPECT_EQ(deep->GetTargetArea(), face_);
  EXPECT_EQ(deep->GetTargetElement(), face_->FindElement("glyph"));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  delete area;
  delete keyframe;
  delete deep;
}

TEST_F(Links, AStepNotFoundNullsItAndWhatFollows) {
  FullLink* link = NewLink({"menu", "row", "missing", "face", "glyph"}, &Element::Type);
  EXPECT_FALSE(link->Resolve(nullptr));
  EXPECT_TRUE(link->IsResolved());
  EXPECT_EQ(link->GetArea(0), row_);  // step 1 still holds the area
  EXPECT_EQ(link->GetTargetElement(), nullptr);
  EXPECT_EQ(link->GetLastObject(), nullptr);
  EXPECT_EQ(link->GetItemId(2), Id());

  FullLink* noPackage = NewLink({"gone", "row"}, &Area::Type);
  EXPECT_FALSE(noPackage->Resolve(menu_));
  EXPECT_EQ(noPackage->GetTargetArea(), nullptr);

  // An accessor of an unresolved link is reported and answers null.
  FullLink unresolved;
  unresolved.AddItem(Id("menu"));
  EXPECT_EQ(unresolved.GetTargetArea(), nullptr);
  EXPECT_EQ(Reported("m_isResolved"), 1u);
  delete link;
  delete noPackage;
}

TEST_F(Links, AreaLinkTagsNameTheirTargets) {
  const struct {
    const char* package;
    const char* area;
    bool result;
    Package* expectedPackage;
    Area* expectedArea;
  } cases[] = {
      {nullptr, "row", true, nullptr, nullptr},  // package id 0 names nothing
      {"menu", nullptr, true, menu_, nullptr},    {"menu", "face", true, menu_, face_},
      {"menu", "nothing", false, menu_, nullptr}, {"absent", "row", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area != nullptr ? c.area : "-");
    AreaLink link;
    link.GetLinkTags()->m_packageId = c.package != nullptr ? Id(c.package) : Id();
    link.GetLinkTags()->m_areaId = c.area != nullptr ? Id(c.area) : Id();
    Package* package = other_;
    Area* area = row_;
    EXPECT_EQ(link.GetLinkTags()->Resolve(package, area, other_), c.result);
    EXPECT_EQ(package, c.expectedPackage);
    EXPECT_EQ(area, c.expectedArea);
  }
  // Targets set at run time write their ids into the tags; a copy keeps them.
  AreaLink link;
  link.SetTargets(menu_, row_);
  link.SetFlags(AreaLink::kDuplicate);
  AreaLink copy;
  copy.CopyFrom(link, face_);
  EXPECT_EQ(copy.GetLinkTags()->m_areaId, row_->GetId());
  EXPECT_EQ(copy.GetArea(), face_);
  EXPECT_EQ(copy.GetFlags(), AreaLink::kDuplicate);
  EXPECT_EQ(copy.GetTimingStrategy(), link.GetTimingStrategy());
}

TEST_F(Links, GenericObjectsAreFoundInRegistrationOrderAndServeTheirTarget) {
  auto* first = new GenericObjectTable();
  auto* second = new GenericObjectTable();
  GenericObject* handle = factory().CreateGenericObject();
  handle->SetName("title");
  handle->GetLink().AddItem(Id("menu"));
  handle->GetLink().AddItem(Id("row"));
  handle->GetLink().AddItem(Id("label"));
  handle->GetLink().SetLastObjectType(&Element::Type);
  ASSERT_TRUE(handle->GetLink().Resolve(nullptr));
  first->AddGenericObject(handle);
  GenericObject* twin = factory().CreateGenericObject();
  twin->SetName("title");
  second->AddGenericObject(twin);

  GenericObjectServer server;
  server.AddTable(second);
  server.AddTable(first);
  EXPECT_EQ(server.FindGenericObject("title"), twin);  // registered first answers
  server.RemoveTable(second);
  EXPECT_EQ(server.FindGenericObject("title"), handle);
  server.RemoveTable(second);  // not held: ignored
  EXPECT_EQ(server.GetTableCount(), 1u);
  EXPECT_EQ(server.FindGenericObject(Id("nothing")), nullptr);

  // The server's index follows the tables: an object added to a registered
  // table is found, a cleared table's objects are gone.
  GenericObject* late = factory().CreateGenericObject();
  late->SetName("late");
  first->AddGenericObject(late);
  EXPECT_EQ(server.FindGenericObject("late"), late);
  auto* third = new GenericObjectTable();
  GenericObject* shadow = factory().CreateGenericObject();
  shadow->SetName("late");
  third->AddGenericObject(shadow);
  server.AddTable(third);
  EXPECT_EQ(server.FindGenericObject("late"), late);
  first->Clear();
  EXPECT_EQ(server.FindGenericObject("late"), shadow);
  EXPECT_EQ(server.FindGenericObject("title"), nullptr);
  server.RemoveTable(third);
  delete third;
  handle = factory().CreateGenericObject();
  handle->SetName("title");
  first->AddGenericObject(handle);
  handle->GetLink().AddItem(Id("menu"));
  handle->GetLink().AddItem(Id("row"));
  handle->GetLink().AddItem(Id("label"));
  handle->GetLink().SetLastObjectType(&Element::Type);
  ASSERT_TRUE(handle->GetLink().Resolve(nullptr));

  // A handle on an element answers VISIBLE through the element.
  RefPtr<AnonymousType> hidden = MakeValue(false);
  EXPECT_TRUE(handle->SetProperty(GenericProperty(genericproperty::VISIBLE, nullptr), *hidden));
  EXPECT_FALSE(label_->IsVisible());
  RefPtr<AnonymousType> visible = handle->GetProperty(GenericProperty(genericproperty::VISIBLE, nullptr));
  ASSERT_TRUE(visible && visible->As<bool>());
  EXPECT_FALSE(*visible->As<bool>());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // An unresolved handle is reported and serves nothing.
  RefPtr<AnonymousType> none = twin->GetProperty(GenericProperty(genericproperty::VISIBLE, nullptr));
  EXPECT_GE(Reported("m_isResolved"), 1u) << ReportTexts();
  delete first;
  delete second;
}

TEST_F(Links, GotoKeyframeJumpsToTheKeyframeUnlessItWouldLoopOnIt) {
  Keyframe* on = label_->FindKeyframe("on");
  on->SetFrameIdx(4);
  auto* action = new ActionGotoKeyFrame();
  Variant link;
  link.SetKeyframeFullLink(NewLink({"menu", "row", "label", "on"}, &Keyframe::Type));
  ASSERT_TRUE(link.GetKeyframeFullLink()->Resolve(menu_));
  action->AddParameter(Id("Keyframe"), link);
  bool changed = false;
  action->Execute(nullptr, &changed);
  EXPECT_EQ(row_->GetCurrentTime(), 400u);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // Run by the label's own keyframe at that frame: reported, stopped, no jump.
  auto* executer = new ActionExecuter();
  executer->AddAction(action, nullptr, -1);
  label_->SetActionExecuter(executer);
  label_->AttachActions(label_);
  row_->SetCurrentFrame(450, true);
  ActionEvent fromKeyframe;
  fromKeyframe.m_index = 400;
  action->Execute(&fromKeyframe, &changed);
  EXPECT_EQ(Reported("!\"the action is trying to loop on its keyframe\""), 1u);
  EXPECT_FALSE(row_->IsPlaying());
  EXPECT_EQ(row_->GetCurrentTime(), 450u);
}

}  // namespace
}  // namespace velumtest
