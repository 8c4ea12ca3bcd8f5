// Class bindings: inheritance at the property start, delegation through a
// bind function with override notification, the checks of a set, the
// iterator and the interpolation flags.
#include "velum/interpolationflags.h"
#include "velum_fixture.h"

namespace velumtest {
namespace {

// Area <- Page; Element delegates to its Widget.
class BArea : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_NONE()
  ObjectTypeInfo* GetType() const override { return &Type; }
  // The lookup goes through the virtual GetType, so the derived classes reach their own registered
  // binding without overriding this method.
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override {
    return GenericPropertiesBinding::FindClassBinding(GetType());
  }
  Int32 frameRate = 10;
  Int32 time = 0;
};
class BPage : public BArea {
 public:
  VELUM_DECLARE_TYPE()
  ObjectTypeInfo* GetType() const override { return &Type; }
  bool single = false;
};
// The C++ base is BArea, but the registered parent is EngineObject. The base supplies the binding
// lookup and the accept code; it does not make this class a BArea in the type descriptors.
class BWidget : public BArea {
 public:
  VELUM_DECLARE_TYPE()
  ObjectTypeInfo* GetType() const override { return &Type; }
  Point position{0, 0};
};
// Has no property records of its own. Its binding asks ElementWidget for the object that serves a
// property and keeps the override state here, in the element.
class BElement : public BArea {
 public:
  VELUM_DECLARE_TYPE()
  ObjectTypeInfo* GetType() const override { return &Type; }
  // Borrowed, not owned: the tests point it at a local widget. Null means that nothing serves the
  // element's properties.
  BWidget* widget = nullptr;
  // One word for the override flags of all properties, changed by ElementSetOverride and read by
  // ElementGetOverride.
  UInt32 overrideBits = 0;
};
ObjectTypeInfo BArea::Type("BArea", {&EngineObject::GetStaticType});
// BArea as the registered parent is what lets a page inherit the area's records when the
// properties start.
ObjectTypeInfo BPage::Type("BPage", {&BArea::GetStaticType});
ObjectTypeInfo BWidget::Type("BWidget", {&EngineObject::GetStaticType});
ObjectTypeInfo BElement::Type("BElement", {&EngineObject::GetStaticType});

RefPtr<AnonymousType> GetFrameRate(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<BArea*>(o)->frameRate);
}
// Dereferences the converted value without a check. This relies on the binding refusing a value of
// another type before it calls a setter.
void SetFrameRate(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  static_cast<BArea*>(o)->frameRate = *v.As<Int32>();
}
RefPtr<AnonymousType> GetTime(EngineObject* o, const AnonymousType*) { return MakeValue(static_cast<BArea*>(o)->time); }
RefPtr<AnonymousType> GetSingle(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<BPage*>(o)->single);
}
void SetSingle(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  static_cast<BPage*>(o)->single = *v.As<bool>();
}
RefPtr<AnonymousType> GetPosition(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<BWidget*>(o)->position);
}
void SetPosition(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  static_cast<BWidget*>(o)->position = *v.As<Point>();
}
// The parameter is dereferenced unchecked: the binding replaces a missing one with a default and
// refuses one of another type. Only controller 1 reads as pressed.
RefPtr<AnonymousType> GetPressed(EngineObject*, const AnonymousType* controller) {
  return MakeValue(controller->As<InputType>()->m_controller == 1);
}
// A null widget is passed on as it is, and the binding then treats the property as unserved.
EngineObject* ElementWidget(EngineObject* o) { return static_cast<BElement*>(o)->widget; }
bool ElementSetOverride(EngineObject* o, const GenericProperty& property, UInt32 code) {
  return InterpolationFlags::ApplyOverride(static_cast<BElement*>(o)->overrideBits, property, code);
}
UInt32 ElementGetOverride(EngineObject* o, const GenericProperty& property) {
  return InterpolationFlags::QueryOverride(static_cast<BElement*>(o)->overrideBits, property);
}

// Builds a small class tree with its own bindings. The record arrays are declared before the
// bindings that point to them, so they are constructed first and destroyed last.
class VelumBindings : public VelumTest {
 protected:
  // The records of each class start with an empty one.
  const Property areaRecords_[4] = {
      {},
      {genericproperty::FRAME_RATE, Property::MARKED, GetFrameRate, SetFrameRate},
      {genericproperty::CURRENT_TIME, 0, GetTime, nullptr},
      {genericproperty::PRESSED, 0, GetPressed, nullptr},
  };
  const Property pageRecords_[2] = {{}, {genericproperty::SINGLE_GLOBAL_SELECTION, 0, GetSingle, SetSingle}};
  const Property widgetRecords_[2] = {
      {}, {genericproperty::POSITION, Property::IS_INTERPOLABLE, GetPosition, SetPosition}};
  // The count includes the empty first record, so 4 stands for three real properties.
  GenericPropertiesBinding area_{areaRecords_, 4};
  GenericPropertiesBinding page_{pageRecords_, 2};
  GenericPropertiesBinding widgetBinding_{widgetRecords_, 2};
  // No records at all: the three functions find the serving object, change the override state and
  // read it.
  GenericPropertiesBinding element_{nullptr, 0, ElementWidget, ElementSetOverride, ElementGetOverride};

  void SetUp() override {
    VelumTest::SetUp();
    Start({&BArea::Type, &BPage::Type, &BWidget::Type, &BElement::Type});
    GenericPropertiesBinding::RegisterClassBinding(&BArea::Type, &area_);
    GenericPropertiesBinding::RegisterClassBinding(&BPage::Type, &page_);
    GenericPropertiesBinding::RegisterClassBinding(&BWidget::Type, &widgetBinding_);
    GenericPropertiesBinding::RegisterClassBinding(&BElement::Type, &element_);
    // Has to follow the registrations, because this start merges each base's records into the
    // classes derived from it.
    StartProperties();
  }

  // Builds a reference without a parameter. A silent value other than 0 suppresses the report for
  // an unserved property.
  static GenericProperty Ref(UInt32 id, Int32 component = COMPONENT_NONE, UInt32 silent = 0) {
    return GenericProperty(id, nullptr, component, silent);
  }
};

TEST_F(VelumBindings, APageAnswersItsBasesPropertiesAfterTheStart) {
  BPage page;
  page.frameRate = 25;
  EXPECT_EQ(*page.GetProperty(Ref(genericproperty::FRAME_RATE))->As<Int32>(), 25);
  EXPECT_TRUE(page.SetProperty(Ref(genericproperty::SINGLE_GLOBAL_SELECTION), *MakeValue(true)));
  EXPECT_TRUE(page.single);
  // One own property and three inherited from BArea; the empty records are not counted.
  EXPECT_EQ(page_.GetPropertyCount(), 4);
  EXPECT_EQ(page_.GetMarkedPropertyCount(), 1);
  EXPECT_EQ(page.GetPropertyFlags(Ref(genericproperty::FRAME_RATE)), 0x1Bu);  // marked, read, write, served
  // Compared with 0x1B this lacks 0x12, the marked and write bits, since the record has no mark
  // and no setter.
  EXPECT_EQ(page.GetPropertyFlags(Ref(genericproperty::CURRENT_TIME)), 0x9u);
  EXPECT_EQ(page.GetPropertyFlags(Ref(genericproperty::VISIBLE, COMPONENT_NONE, 1)), 0u);
  // The parameter reaches the getter adapted: none becomes "any controller".
  EXPECT_FALSE(*page.GetProperty(Ref(genericproperty::PRESSED))->As<bool>());
  // The temporary reference lives until the end of the full expression, so the raw pointer stays
  // valid during the call.
  EXPECT_TRUE(*page.GetProperty(GenericProperty(genericproperty::PRESSED, MakeValue(InputType{1}).GetPtr()))
                   ->As<bool>());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  // The inheritance happens once in the process.
  GenericPropertiesBinding::Initialize();
  EXPECT_EQ(page_.GetPropertyCount(), 4);
}

TEST_F(VelumBindings, AnElementDelegatesToItsWidgetAndTracksOverrides) {
  BWidget widget;
  BElement element;
  element.widget = &widget;
  EXPECT_TRUE(element.SetProperty(Ref(genericproperty::POSITION), *MakeValue(Point{5, 6}), StateOverride::SET));
  EXPECT_EQ(widget.position, (Point{5, 6}));
  // The override of the whole point sets the flags of both components. Setting X alone, further
  // down, gives 0x302, so 0xC04 of this value is not X's.
  EXPECT_EQ(element.overrideBits, 0xF06u);
  EXPECT_EQ(element.GetOverride(Ref(genericproperty::POSITION)), StateOverride::SET);
  // A component read takes one Int32 out of the Point that the widget returns.
  EXPECT_EQ(*element.GetProperty(Ref(genericproperty::POSITION, COMPONENT_Y))->As<Int32>(), 6);
  // The serving object is the widget even though the call starts at the element; this is the
  // delegation itself.
  EXPECT_EQ(element.GetPropertiesBinding()->FindServingObject(Ref(genericproperty::POSITION), &element), &widget);
  EXPECT_TRUE(element.ReleaseOverride(Ref(genericproperty::POSITION)));
  EXPECT_EQ(element.overrideBits, 0u);
  EXPECT_EQ(element.GetOverride(Ref(genericproperty::POSITION)), StateOverride::NOT_SET);
  // A component set reads, changes and writes back the whole value.
  EXPECT_TRUE(
      element.SetProperty(Ref(genericproperty::POSITION, COMPONENT_X), *MakeValue(Int32{9}), StateOverride::SET));
  // Y is still 6 from the first set, which also shows that releasing the override cleared the
  // flags but left the value alone.
  EXPECT_EQ(widget.position, (Point{9, 6}));
  EXPECT_EQ(element.overrideBits, 0x302u);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  element.ReleaseOverride(Ref(genericproperty::POSITION, COMPONENT_Y));  // only the X bits were set
  EXPECT_EQ(Reported("widget->GetOverrideFlags() & flag"), 1u);
}

TEST_F(VelumBindings, UnservedPropertiesReportUnlessSilent) {
  BArea area;
  BElement element;  // no widget: the bind function answers null
  EXPECT_FALSE(area.SetProperty(Ref(genericproperty::VISIBLE), *MakeValue(true)));
  EXPECT_EQ(area.GetProperty(Ref(genericproperty::VISIBLE)).GetPtr(), nullptr);
  EXPECT_EQ(element.GetProperty(Ref(genericproperty::POSITION)).GetPtr(), nullptr);
  // Three reports for the three calls above: the set and the get on the area, and the get on the
  // element without a widget.
  EXPECT_EQ(Reported("m_map[property.m_propertyId] != 0"), 3u) << ReportTexts();
  ClearReports();
  EXPECT_FALSE(area.SetProperty(Ref(genericproperty::VISIBLE, COMPONENT_NONE, 1), *MakeValue(true)));
  EXPECT_EQ(area.GetProperty(Ref(genericproperty::VISIBLE, COMPONENT_NONE, 1)).GetPtr(), nullptr);
  EXPECT_EQ(ReportCount(), 0u);
}

TEST_F(VelumBindings, ASetChecksAccessOverrideTypeAndParameter) {
  BArea area;
  // Read only: reported, and the missing setter is not called.
  EXPECT_FALSE(area.SetProperty(Ref(genericproperty::CURRENT_TIME), *MakeValue(Int32{3})));
  EXPECT_EQ(Reported("prop->GetFlags() & Property::HAS_WRITE_ACCESS"), 1u);
  // Not interpolable, set with an override code.
  area.SetProperty(Ref(genericproperty::FRAME_RATE), *MakeValue(Int32{30}), StateOverride::SET);
  // FRAME_RATE is not interpolable and the override is not NONE, so both sides are false and the
  // inequality fails. A plain set gives false against true and passes.
  EXPECT_EQ(Reported("(!!(prop->GetFlags() & Property::IS_INTERPOLABLE)) != (override == StateOverride::NONE)"), 1u);
  // A value of another type is refused.
  area.SetProperty(Ref(genericproperty::FRAME_RATE), *MakeValue(1.5f));
  EXPECT_EQ(Reported("GetType() == value.GetType()"), 1u);
  // The 30 comes from the set with the override code: that check reports but still stores the
  // value, while the type check stops the float.
  EXPECT_EQ(area.frameRate, 30);
  // A parameter of another type is refused.
  EXPECT_EQ(area.GetProperty(GenericProperty(genericproperty::PRESSED, MakeValue(Int32{1}).GetPtr())).GetPtr(),
            nullptr);
  EXPECT_EQ(Reported("IsValidParameter(parameter)"), 1u);
}

TEST_F(VelumBindings, IteratorWalksIdsInOrder) {
  std::vector<UInt32> ids;
  for (PropertyIterator it(page_); !it.IsEndOfList(); it.Next()) ids.push_back(it.GetCurrent()->GetId());
  // The order is that of the ids, not of the records: PRESSED is last in the area's records but
  // comes first here, and the page's own property follows the inherited ones.
  EXPECT_EQ(ids, (std::vector<UInt32>{genericproperty::PRESSED, genericproperty::FRAME_RATE,
                                      genericproperty::CURRENT_TIME, genericproperty::SINGLE_GLOBAL_SELECTION}));
  EXPECT_EQ(page_.NextPropertyId(115), 116u);
  // A binding without records must put the iterator at its end at once.
  GenericPropertiesBinding empty;
  PropertyIterator none(empty);
  EXPECT_TRUE(none.IsEndOfList());
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumBindings, InterpolationFlags) {
  EXPECT_EQ(InterpolationFlags::Get(genericproperty::TEXTURE_REGION, COMPONENT_RIGHT), 0x1000u);
  EXPECT_EQ(InterpolationFlags::Get(genericproperty::TEXTURE_REGION, COMPONENT_TOP), 0x8000u);
  EXPECT_EQ(InterpolationFlags::Get(genericproperty::POSITION, COMPONENT_NONE), 0xF06u);
  EXPECT_EQ(InterpolationFlags::Get(genericproperty::SHADOW_OFFSET, COMPONENT_Y), 0x20000000u);
  EXPECT_EQ(InterpolationFlags::Get(genericproperty::COLOR_0, COMPONENT_NONE), 0x800001u);
  EXPECT_EQ(InterpolationFlags::Get(genericproperty::TEXTURE_FLIP_Y, COMPONENT_NONE), 0x80000000u);
  // Checked before the failing lookups below, which add reports of their own.
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  // Unlike POSITION, TEXTURE_REGION has no flags for the whole value, so a lookup without a
  // component reports and answers 0.
  EXPECT_EQ(InterpolationFlags::Get(genericproperty::TEXTURE_REGION, COMPONENT_NONE), 0u);
  EXPECT_EQ(Reported("currentNode.interpolationFlags != 0"), 1u);
  // The three failing lookups stop at different checks. ROTATION has no components, while POSITION
  // below has some, but none for a colour channel.
  EXPECT_EQ(InterpolationFlags::Get(genericproperty::ROTATION, COMPONENT_X), 0u);
  EXPECT_EQ(Reported("currentNode.componentIndex != COMPONENT_NONE"), 1u);
  EXPECT_EQ(InterpolationFlags::Get(genericproperty::POSITION, COMPONENT_RED), 0u);
  EXPECT_EQ(Reported("m_component[currentNode.componentIndex + componentType] != 0"), 1u);
}

}  // namespace
}  // namespace velumtest
