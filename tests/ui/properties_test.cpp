// Property descriptors, parameter adaptation, components and the class
// mapper that dispatches them.
#include <cstring>

#include "velum_fixture.h"

namespace velumtest {
namespace {

// Checks the property table and the functions that work from it. A descriptor gives a property its
// value type and the prototypes for its parameter; parameters are checked against these prototypes
// or filled in from them. Component functions read or write one part of a compound value, choosing
// their code by the value's class, and the mapper behind such choices falls back to the nearest
// base class. The fixture starts the class registry before the property table, whose entries refer
// to registered classes. The mapper tests do without the table and start the registry with classes
// of their own.
class VelumProperties : public VelumTest {
 protected:
  void SetUp() override {
    VelumTest::SetUp();
    Start();
    StartProperties();
  }
};

TEST_F(VelumProperties, DescriptorsCarryTheList) {
  struct Row {
    UInt32 id;
    const char* name;
    const char* display;
    UInt8 flag;
    AnonymousType::ObjectTypeInfo* type;
  };
  const Row rows[] = {
      {1, "NAME", "Name", 0, &SpecificType<String>::Type},
      {12, "TEXTURE_REGION", "Region", 1, &SpecificType<Region>::Type},
      {32, "POSITION", "Position", 1, &SpecificType<Point>::Type},
      {56, "NEIGHBOR", "Neighbor", 0, &SpecificType<EngineObject*>::Type},
      {86, "INSTANCE_OBJECT_TIMING", "Instance Timing", 1, &SpecificType<TimingStrategyType>::Type},
      {108, "CHECKABLE_FRAME_INDEX", "Checked Frame Index", 1, &SpecificType<Int32>::Type},
      {115, "VISIBLE", "Visible", 0, &SpecificType<bool>::Type},
  };
  for (const Row& row : rows) {
    const GenericPropertyDefinition* d = GetPropertyDefinition(row.id);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, row.name);
    EXPECT_STREQ(d->displayName, row.display);
    EXPECT_EQ(d->flag, row.flag);
    EXPECT_EQ(d->valueType, row.type) << row.name;
  }
  // Starts at 0 although that id counts as invalid: it is reported, but still gives a descriptor
  // that can be read. The loop also checks that each descriptor's place in the table is its id and
  // that the stored length matches the name.
  for (UInt32 id = 0; id < genericproperty::COUNT; ++id) {
    const GenericPropertyDefinition* d = GetPropertyDefinition(id);
    EXPECT_EQ(std::strlen(d->name), d->m_nameLength);
    EXPECT_EQ(d->id, id);
  }
  EXPECT_EQ(Reported("IsValid(propertyId)"), 1u);  // id 0 reports but answers NONE
  EXPECT_EQ(GetPropertyDefinition(116), nullptr);
  // Reports add up over the test: one from id 0 in the loop and one from 116, the first id past
  // the end, which gives null.
  EXPECT_EQ(Reported("IsValid(propertyId)"), 2u);
  EXPECT_EQ(*GetPropertyDefinition(108)->prototypes[0]->As<checkableState::Type>(), 6);
}

TEST_F(VelumProperties, AdaptValueFillsDefaultParameters) {
  // An object that stands for "no parameter", not a null pointer.
  RefPtr<AnonymousType> none = MakeNone();
  RefPtr<AnonymousType> pressed = AdaptValue(genericproperty::PRESSED, none.GetPtr());
  ASSERT_TRUE(pressed);
  EXPECT_EQ(pressed->As<InputType>()->m_controller, InputType::ANY_CONTROLLER);
  // STRING has no default to offer, so the empty parameter comes back empty, while PRESSED and
  // NEIGHBOR replace it with a value from their prototype.
  EXPECT_TRUE(IsNone(AdaptValue(genericproperty::STRING, none.GetPtr()).GetPtr()));
  EXPECT_EQ(AdaptValue(genericproperty::NEIGHBOR, none.GetPtr())->As<InputKey>()->m_key, 44u);
  EXPECT_TRUE(IsNone(AdaptValue(genericproperty::NAME, none.GetPtr()).GetPtr()));
  // A new object every time: changing it leaves the prototype.
  pressed->As<InputType>()->m_controller = 3;
  EXPECT_EQ(AdaptValue(genericproperty::PRESSED, none.GetPtr())->As<InputType>()->m_controller, 255);
  RefPtr<AnonymousType> controller = MakeValue(InputType{2});
  RefPtr<AnonymousType> passed = AdaptValue(genericproperty::PRESSED, controller.GetPtr());
  // Even a parameter that already fits comes back as a new object with the same content, so the
  // caller may change the result without touching its own value.
  EXPECT_NE(passed.GetPtr(), controller.GetPtr());
  EXPECT_EQ(passed->As<InputType>()->m_controller, 2);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumProperties, ParametersMustMatchAPrototype) {
  // What counts is the type of the parameter, not that of the property's value: NAME holds a
  // string but accepts an integer here. NEIGHBOR refuses the same integer, since it asks for an
  // input key.
  EXPECT_TRUE(IsValidParameter(genericproperty::NAME, MakeValue(Int32{3}).GetPtr()));
  EXPECT_FALSE(IsValidParameter(genericproperty::NEIGHBOR, MakeValue(Int32{3}).GetPtr()));
  EXPECT_TRUE(IsValidParameter(genericproperty::NEIGHBOR, MakeValue(InputKey{7}).GetPtr()));
  EXPECT_TRUE(IsValidParameter(genericproperty::STRING, MakeNone().GetPtr()));
  EXPECT_TRUE(IsValidParameter(genericproperty::STRING, MakeValue(Id("x")).GetPtr()));
}

TEST_F(VelumProperties, RectComponents) {
  struct Case {
    Int32 component;
    Int32 value;
    Rect expected;
  };
  // The fields run left, right, top, bottom, so the start value is 20 wide and 20 high. Width and
  // height move the far edge: a width of 50 puts right at 10 + 50 = 60. X and Y move the whole
  // rectangle and keep its size: Y = -5 gives top -5 and bottom 15. Naming an edge moves that edge
  // alone, so left = 1 widens the rectangle to 29.
  const Case cases[] = {
      {COMPONENT_WIDTH, 50, {10, 60, 5, 25}}, {COMPONENT_HEIGHT, 1, {10, 30, 5, 6}},
      {COMPONENT_X, 0, {0, 20, 5, 25}},       {COMPONENT_Y, -5, {10, 30, -5, 15}},
      {COMPONENT_LEFT, 1, {1, 30, 5, 25}},    {COMPONENT_BOTTOM, 99, {10, 30, 5, 99}},
  };
  for (const Case& c : cases) {
    // A fresh rectangle for each case, so that no change carries over into the next.
    RefPtr<AnonymousType> rect = MakeValue(Rect{10, 30, 5, 25});
    SetComponent(*rect, c.component, *MakeValue(c.value));
    EXPECT_EQ(*rect->As<Rect>(), c.expected) << c.component;
  }
  RefPtr<AnonymousType> rect = MakeValue(Rect{10, 30, 5, 25});
  EXPECT_EQ(*GetComponent(*rect, COMPONENT_WIDTH)->As<Int32>(), 20);
  EXPECT_EQ(*GetComponent(*rect, COMPONENT_Y)->As<Int32>(), 5);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  SetComponent(*rect, COMPONENT_RIGHT, *MakeValue(Int32{40000}));  // reported, stored truncated
  EXPECT_EQ(Reported("componentData >= VELUM_MIN_INT16 && componentData <= VELUM_MAX_INT16"), 1u);
  // 40000 doesn't fit into 16 signed bits and wraps to 40000 - 65536 = -25536. The report is a
  // warning only; the write still happens.
  EXPECT_EQ(rect->As<Rect>()->right, static_cast<Int16>(40000));
  // A rectangle has no red component, which ends in the plain "false" report.
  SetComponent(*rect, COMPONENT_RED, *MakeValue(Int32{1}));
  EXPECT_EQ(Reported("false"), 1u);
}

TEST_F(VelumProperties, ColorComponentsKeepTheOtherChannels) {
  RefPtr<AnonymousType> color = MakeValue(ScreenColor{1, 2, 3, 0x80});
  SetComponent(*color, COMPONENT_RGB, *MakeValue(Int32{0x123456}));
  // The first field takes the lowest byte: 0x123456 splits into 0x56, 0x34 and 0x12. Alpha has no
  // place in the number and keeps 0x80.
  EXPECT_EQ(*color->As<ScreenColor>(), (ScreenColor{0x56, 0x34, 0x12, 0x80}));
  SetComponent(*color, COMPONENT_ALPHA, *MakeValue(Int32{7}));
  EXPECT_EQ(color->As<ScreenColor>()->alpha, 7);
  // Reads the same number as was written, although alpha has changed since.
  EXPECT_EQ(*GetComponent(*color, COMPONENT_RGB)->As<Int32>(), 0x123456);
  EXPECT_EQ(*GetComponent(*color, COMPONENT_GREEN)->As<Int32>(), 0x34);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  // One above the largest value a channel can hold.
  SetComponent(*color, COMPONENT_BLUE, *MakeValue(Int32{256}));
  EXPECT_EQ(Reported("componentData >= VELUM_MIN_UINT8 && componentData <= VELUM_MAX_UINT8"), 1u);
  SetComponent(*color, COMPONENT_RGB, *MakeValue(Int32{-1}));
  EXPECT_EQ(Reported("componentData >= 0 && componentData <= 0xffffff"), 1u);
}

TEST_F(VelumProperties, ComponentTypesAndFloatComponents) {
  // A point has no width of its own. Its x answers for width and its y for height, as the last
  // check of this test shows with {3, 4}.
  EXPECT_EQ(GetComponentType(genericproperty::POSITION, COMPONENT_WIDTH), &SpecificType<Int32>::Type);
  EXPECT_EQ(GetComponentType(genericproperty::POSITION, COMPONENT_NONE), &SpecificType<Point>::Type);
  EXPECT_EQ(GetComponentType(genericproperty::SCALE, COMPONENT_Y), &SpecificType<Float32>::Type);
  EXPECT_EQ(ReportCount(), 0u);
  // Two kinds of refusal follow. A region has components, but width is not among them, so its own
  // function reports "false"; a bool has no component function at all, which is reported before
  // any could be called.
  EXPECT_EQ(GetComponentType(genericproperty::TEXTURE_REGION, COMPONENT_WIDTH), nullptr);
  EXPECT_EQ(Reported("false"), 1u);
  EXPECT_EQ(GetComponentType(genericproperty::ENABLED, COMPONENT_X), nullptr);  // a bool has no components
  EXPECT_EQ(Reported("function != 0"), 1u);
  RefPtr<AnonymousType> region = MakeValue(Region{0, 0, 1, 1});
  SetComponent(*region, COMPONENT_REGION_RIGHT, *MakeValue(0.5f));
  SetComponent(*region, COMPONENT_Y, *MakeValue(0.25f));
  EXPECT_EQ(region->As<Region>()->right, 0.5f);
  // Y and the top edge of a region are the same field, so a value written under one name is read
  // back under the other.
  EXPECT_EQ(*GetComponent(*region, COMPONENT_REGION_TOP)->As<Float32>(), 0.25f);
  RefPtr<AnonymousType> scale = MakeValue(Vector2D<Float32>{1, 1});
  SetComponent(*scale, COMPONENT_X, *MakeValue(2.0f));
  EXPECT_EQ(*GetComponent(*scale, COMPONENT_X)->As<Float32>(), 2.0f);
  RefPtr<AnonymousType> point = MakeValue(Point{3, 4});
  EXPECT_EQ(*GetComponent(*point, COMPONENT_HEIGHT)->As<Int32>(), 4);
}

// Classes for the mapper: Base <- Mid <- Leaf, and Other.
struct MBase {
  VELUM_DECLARE_TYPE()
};
struct MMid {
  VELUM_DECLARE_TYPE()
};
struct MLeaf {
  VELUM_DECLARE_TYPE()
};
// Each class names the one before it as its parent, so a lookup for MLeaf can climb two levels to
// reach MBase.
ObjectTypeInfo MBase::Type("MBase", {});
ObjectTypeInfo MMid::Type("MMid", {&MBase::GetStaticType});
ObjectTypeInfo MLeaf::Type("MLeaf", {&MMid::GetStaticType});

class VelumMapper : public VelumTest {};

TEST_F(VelumMapper, LooksUpTheNearestBaseAndDropsTheCacheOnChanges) {
  Start({&MBase::Type, &MMid::Type, &MLeaf::Type});
  ObjectTypeMapper<int> mapper;
  const ObjectTypeMapper<int>::DataMap map[] = {{&MBase::Type, 1}};
  // One entry, for MBase, and a default of 0 for classes without their own.
  mapper.Init(map, 1, 0);
  EXPECT_EQ(mapper.Lookup(&MLeaf::Type), 1);
  // Get reads the class's own entry and nothing else. The 1 that Lookup has just found through
  // MBase doesn't show up here.
  EXPECT_EQ(mapper.Get(&MLeaf::Type), 0);
  mapper.Set(&MMid::Type, 2);  // the cached answer for Leaf goes
  EXPECT_EQ(mapper.Lookup(&MLeaf::Type), 2);
  // An entry affects its class and those below it; MBase keeps its own value.
  EXPECT_EQ(mapper.Lookup(&MBase::Type), 1);
  mapper.SetDefault(-1);  // classes that held the old default take the new one
  EXPECT_EQ(mapper.Get(&MLeaf::Type), -1);
  EXPECT_EQ(mapper.Lookup(&MLeaf::Type), 2);
  // A class outside the tree has no base with an entry, so the climb ends in the default.
  EXPECT_EQ(mapper.Lookup(&SpecificType<bool>::Type), -1);
  // The cache may save time but must not alter an answer.
  EXPECT_EQ(mapper.Lookup(&MLeaf::Type), mapper.LookupUncached(&MLeaf::Type));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
  // An entry equal to the default could not be told from a class without one, so Init reports it.
  const ObjectTypeMapper<int>::DataMap same[] = {{&MLeaf::Type, 5}};
  mapper.Init(same, 1, 5);
  EXPECT_EQ(Reported("!ObjectTypeMapperInternalCompare(dataMap->m_data, m_defaultData)"), 1u);
  mapper.Init(nullptr, 0, 0);
  EXPECT_EQ(Reported("dataMap != 0 && entriesCount != 0"), 1u);
  // Never registered or resolved, so it has no place in the mapper's table; Set reports this.
  ObjectTypeInfo unresolved("Unresolved", {});
  mapper.Set(&unresolved, 3);
  EXPECT_EQ(Reported("IsResolved()"), 1u);
}

}  // namespace
}  // namespace velumtest
