// Value objects, their defaults, equality, addition and enumeration;
// variants and parameter containers.
#include <cmath>

#include "velum_fixture.h"

namespace velumtest {
namespace {

// Fixture for tests of single values. Default reads a type's default through its type object, so
// the tests see what CreateValue builds, not what T's own constructor gives.
class VelumValues : public VelumTest {
 protected:
  // The base fixture is set up before Start runs, and both are done before a test body touches a
  // type object.
  void SetUp() override {
    VelumTest::SetUp();
    Start();
  }
  template <class T>
  static T Default() {
    // The value belongs to this RefPtr, so T is returned by copy: a reference into it would dangle
    // once the function ends.
    RefPtr<AnonymousType> value = SpecificType<T>::Type.CreateValue();
    EXPECT_EQ(value->GetType(), &SpecificType<T>::Type);
    return *value->As<T>();
  }
};

TEST_F(VelumValues, DefaultsOfTheValueTypes) {
  EXPECT_EQ(Default<Int32>(), INT32_MIN);
  EXPECT_FALSE(Default<bool>());
  EXPECT_EQ(Default<ScreenColor>().ToWord(), 0xFFFFFFFFu);
  // Compared as bits because 0x7FE00000 is a NaN (exponent all ones, mantissa not zero), and a NaN
  // is unequal even to itself.
  EXPECT_EQ(std::bit_cast<UInt32>(Default<Float32>()), 0x7FE00000u);
  EXPECT_EQ(Default<AddressingMode>(), 4);
  EXPECT_EQ(Default<BlendingMode>(), 27);
  EXPECT_EQ(Default<text::AlignmentY>(), 3);
  EXPECT_EQ(Default<InputType>().m_controller, 8);  // one past the last controller, not "any"
  EXPECT_EQ(Default<TimingStrategyType>(), nullptr);
  // The default is a marker address, not null, so a plain null check does not catch an unset
  // object.
  EXPECT_EQ(Default<EngineObject*>(), kInvalidObject);
  EXPECT_NE(Default<EngineObject*>(), nullptr);
  EXPECT_EQ(Default<Rect>(), (Rect{-32768, -32768, -32768, -32768}));
  EXPECT_EQ(Default<Point>(), (Point{-32768, -32768}));
  EXPECT_EQ(Default<Id>().GetValue(), 0xFFFFFFFFu);
  EXPECT_EQ(Default<InputKey>().m_key, 44u);
  EXPECT_EQ(Default<focusableState::Type>(), 6);
  EXPECT_EQ(Default<checkableState::Type>(), 12);
  EXPECT_EQ(Default<Vector2D<Int32>>().x, INT32_MIN);
  EXPECT_TRUE(std::isnan(Default<Region>().bottom));
  EXPECT_TRUE(Default<WString>().empty());
  EXPECT_TRUE(IsNone(SpecificType<void>::Type.CreateValue().GetPtr()));
}

TEST_F(VelumValues, EnumeratedTypesListTheirEntries) {
  ValueList list;
  SpecificType<InputType>::Type.GetEnumeratedValues(list);
  // Entry 0 is the any-controller value 255 and entry 8 is controller 7, so an entry's index is
  // not its controller number.
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0]->As<InputType>()->m_controller, InputType::ANY_CONTROLLER);
  EXPECT_EQ(list[8]->As<InputType>()->m_controller, 7);
  EXPECT_EQ(TypeTraits<InputType>::GetEntry(0).m_controller, 255);
  EXPECT_EQ(TypeTraits<InputType>::GetEntry(8).m_controller, 7);
  list.clear();
  SpecificType<checkableState::Type>::Type.GetEnumeratedValues(list);
  ASSERT_EQ(list.size(), 12u);
  // The entries run from 0 to 11. The default checked above, 12, is therefore one past the last
  // entry and is not listed.
  for (UInt32 i = 0; i < 12; ++i) EXPECT_EQ(*list[i]->As<checkableState::Type>(), static_cast<Int32>(i));
  list.clear();
  SpecificType<TimingStrategyType>::Type.GetEnumeratedValues(list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(*list[0]->As<TimingStrategyType>(), &NoTimingStrategy::Type);
  EXPECT_EQ(*list[3]->As<TimingStrategyType>(), &EventTriggeredTimingStrategy::Type);
  // Emptied first so that the check below proves that a type without enumeration adds nothing.
  list.clear();
  EXPECT_FALSE(SpecificType<Int32>::Type.IsEnumerated());
  SpecificType<Int32>::Type.GetEnumeratedValues(list);
  EXPECT_TRUE(list.empty());
  // Checked before the next call, which reports on purpose: the four entries have indices 0 to 3,
  // so index 4 gives null and a report.
  EXPECT_EQ(ReportCount(), 0u);
  EXPECT_EQ(TypeTraits<TimingStrategy>::GetEntry(4), nullptr);
  EXPECT_EQ(Reported("index < EnumeratedEntries"), 1u);
}

TEST_F(VelumValues, EqualityRules) {
  const Float32 e = 1e-8f;
  auto region = [](Float32 l, Float32 t, Float32 r, Float32 b) { return MakeValue(Region{l, t, r, b}); };
  // Regions compare with a tolerance. Near 1 a float cannot hold a step of 1e-8, so 1 + e and 1 -
  // e round back to 1 and only the left and top edges really differ.
  EXPECT_TRUE(region(0, 0, 1, 1)->IsEqual(*region(e, e, 1 + e, 1 - e)));
  EXPECT_FALSE(region(0, 0, 1, 1)->IsEqual(*region(0, 0, 1, 1.001f)));
  // Vectors get no such tolerance at this size: 2 + 2.5e-7 rounds to the very next float after 2,
  // and that single step already makes them unequal.
  EXPECT_FALSE(MakeValue(Vector2D<Float32>{1, 2})->IsEqual(*MakeValue(Vector2D<Float32>{1, 2 + 2.5e-7f})));
  EXPECT_TRUE(MakeValue(Vector2D<Float32>{1, 2})->IsEqual(*MakeValue(Vector2D<Float32>{1, 2})));
  // The casts give both elements one pointer type, which a braced list in a range-for needs.
  for (AnonymousType::ObjectTypeInfo* type : {static_cast<AnonymousType::ObjectTypeInfo*>(&SpecificType<Region>::Type),
                                              static_cast<AnonymousType::ObjectTypeInfo*>(
                                                  &SpecificType<Vector2D<Float32>>::Type)}) {
    RefPtr<AnonymousType> d = type->CreateValue();
    EXPECT_FALSE(d->IsEqual(*d));  // NaN fields never compare equal
  }
  // The type is part of equality: an integer 1 and a float 1 differ.
  EXPECT_FALSE(MakeValue(Int32{1})->IsEqual(*MakeValue(Float32{1})));
  EXPECT_TRUE(MakeValue(Id("a"))->IsEqual(*MakeValue(Id("a"))));
}

TEST_F(VelumValues, AdditionByType) {
  RefPtr<AnonymousType> i = MakeValue(Int32{40});
  i->Add(*MakeValue(Int32{2}));
  EXPECT_EQ(*i->As<Int32>(), 42);
  RefPtr<AnonymousType> p = MakeValue(Point{1, 2});
  p->Add(*MakeValue(Point{10, 20}));
  EXPECT_EQ(*p->As<Point>(), (Point{11, 22}));
  RefPtr<AnonymousType> r = MakeValue(Rect{0, 10, 0, 5});
  r->Add(*MakeValue(Point{3, 4}));
  // The point's x goes to the first two fields and its y to the last two: 0+3, 10+3, 0+4, 5+4. A
  // Rect thus keeps its horizontal pair first, unlike Region, whose order is left, top, right,
  // bottom.
  EXPECT_EQ(*r->As<Rect>(), (Rect{3, 13, 4, 9}));
  RefPtr<AnonymousType> g = MakeValue(Region{0, 0, 1, 1});
  g->Add(*MakeValue(Vector2D<Float32>{0.5f, 2}));
  EXPECT_EQ(g->As<Region>()->right, 1.5f);
  EXPECT_EQ(g->As<Region>()->bottom, 3.0f);
  RefPtr<AnonymousType> v = MakeValue(Vector2D<Int32>{1, 2});
  // A plain integer can be added to a vector; y becomes 2 + 5 = 7.
  v->Add(*MakeValue(Int32{5}));
  EXPECT_EQ(v->As<Vector2D<Int32>>()->y, 7);
  EXPECT_EQ(ReportCount(), 0u);
  // A float does not convert for an integer: the sum is refused with a report and the value stays
  // 42.
  i->Add(*MakeValue(Float32{1}));
  EXPECT_EQ(*i->As<Int32>(), 42);
  EXPECT_EQ(Reported("other != 0"), 1u);
}

TEST_F(VelumValues, ValuesComeFromTheirPoolAndCountReferences) {
  RefPtr<AnonymousType> a = MakeValue(Int32{7});
  EXPECT_TRUE(SpecificType<Int32>::ms_pool.Contains(a.GetPtr()));
  EXPECT_EQ(a->GetRefCount(), 1);
  RefPtr<AnonymousType> b = a;
  EXPECT_EQ(a->GetRefCount(), 2);
  // Assigning a RefPtr shares the object and raises its count, while Clone makes a separate, equal
  // object with a count of its own.
  RefPtr<AnonymousType> c = a->Clone();
  EXPECT_EQ(c->GetRefCount(), 1);
  EXPECT_NE(c.GetPtr(), a.GetPtr());
  EXPECT_TRUE(c->IsEqual(*a));
  // IsKindOf answers with the object's pointer or null, not with a bool.
  EXPECT_EQ(a->IsKindOf(&AnonymousType::Type), a.GetPtr());
  EXPECT_EQ(a->IsKindOf(&SpecificType<bool>::Type), nullptr);
  RefPtr<AnonymousType> s = MakeValue(WString(u"wide"));  // strings allocate their buffer through the hooks
  EXPECT_EQ(s->As<WString>()->size(), 4u);
}

TEST_F(VelumValues, VariantStringsAreReusedAndFreed) {
  Variant v;
  v.SetWString(u"first");
  const WString* object = v.GetWString();
  v.SetWString(u"second, longer");
  EXPECT_EQ(v.GetWString(), object);  // the same string object takes the text
  EXPECT_EQ(*v.GetWString(), WString(u"second, longer"));
  // Taken while the variant holds the long string, so the later counts are measured against a
  // string object plus its buffer.
  const std::size_t live = uikit::HookScope::LiveBlocks();
  v.SetInt32(-5);
  EXPECT_EQ(uikit::HookScope::LiveBlocks(), live - 2);  // the buffer and the string object
  EXPECT_EQ(v.GetInt32(), -5);
  v.SetString("narrow");
  Variant none;
  v.Set(none);
  EXPECT_EQ(v.GetVariableType(), Variant::TYPE_NONE);
  // The same level as with the integer, so the narrow string has left no block behind.
  EXPECT_EQ(uikit::HookScope::LiveBlocks(), live - 2);
  v.SetStringResourceExternalId(1, 2);
  const UInt32* block = v.GetStringResourceExternalId();
  v.SetStringResourceExternalId(3, 4);
  EXPECT_EQ(v.GetStringResourceExternalId(), block);
  // Read through the pointer taken before the second set, which works only because the block is
  // reused in place.
  EXPECT_EQ(block[0], 3u);
  // A copy gets its own block with the same two numbers, so changing or destroying one variant
  // leaves the other's alone.
  Variant copy(v);
  EXPECT_NE(copy.GetStringResourceExternalId(), block);
  EXPECT_EQ(copy.GetStringResourceExternalId()[1], 4u);
  EXPECT_EQ(ReportCount(), 0u);
}

TEST_F(VelumValues, VariantGettersCheckTheType) {
  Variant v;
  v.SetInt16(-2);
  EXPECT_EQ(v.GetInt16(), -2);
  // The stored type must match exactly. A mismatch is reported and gives zero, or null from a
  // pointer getter, with no conversion of the stored -2.
  EXPECT_EQ(v.GetUInt32(), 0u);
  EXPECT_EQ(Reported("m_variableType == TYPE_UINT32"), 1u);
  EXPECT_EQ(v.GetStringResourceExternalId(), nullptr);
  EXPECT_EQ(Reported("m_variableType == TYPE_STRINGRESOURCE_EXTERNALID"), 1u);
  v.SetColor(ScreenColor{1, 2, 3, 4});
  EXPECT_EQ(v.GetColor(), (ScreenColor{1, 2, 3, 4}));
  v.SetBool(true);
  EXPECT_TRUE(v.GetBool());
}

TEST_F(VelumValues, ContainersReplaceByNameAndOwnTheirItems) {
  UserDataItem::ms_pool.AllocateChunk(2);  // the package reader's reservation
  {
    // The inner scope destroys the container before the pool's chunks are counted.
    VariantContainer container;
    Variant v;
    v.SetInt32(1);
    container.Set(Id("speed"), v);
    v.SetString("fast");
    container.Set(Id("label"), v);
    v.SetInt32(2);
    container.Set(Id("speed"), v);
    // An id of zero stores nothing, and the second "speed" replaced the first, so four calls leave
    // two items.
    container.Set(Id(0u), v);
    EXPECT_EQ(container.GetParameterCount(), 2u);
    EXPECT_EQ(container.Find(Id("speed"))->GetInt32(), 2);
    EXPECT_TRUE(container.Contains(Id("label")));
    EXPECT_FALSE(container.Contains(Id("none")));
    EXPECT_TRUE(UserDataItem::ms_pool.Contains(container.GetParameter(0)));
    EXPECT_EQ(container.GetParameter(2), nullptr);
    EXPECT_EQ(Reported("index < m_data.size()"), 1u);
    // An item owns the link of a link parameter.
    Variant link;
    link.SetAreaFullLink(new FullLink());
    container.Set(Id("target"), link);  // a third item: from the heap (the reserved chunk is full)
    EXPECT_EQ(Reported("chunk->m_objectCount < chunk->m_maxObjectCount"), 1u);
  }
  EXPECT_EQ(UserDataItem::ms_pool.GetChunkCount(), 0u);  // emptied at its last item
}

TEST_F(VelumValues, TextUtilities) {
  std::string longText(9000, 'x');
  // The result is cut at 8191 characters, so the last 809 of the 9000 are dropped without failing.
  EXPECT_EQ(std::strlen(FormatString("%s", longText.c_str())), 8191u);
  EXPECT_STREQ(FormatString("%u_copy", 7u), "7_copy");
  // Only the part after the last dot counts, and a name without a dot gives an empty string rather
  // than null.
  EXPECT_STREQ(GetFileExtension(String("menu.main.vlb")), "vlb");
  EXPECT_STREQ(GetFileExtension(String("noext")), "");
  WString wide;
  WidenString(wide, "A\xe9");
  ASSERT_EQ(wide.size(), 2u);
  // The byte is widened as unsigned; sign extension would give 0xFFE9.
  EXPECT_EQ(wide[1], 0xE9);
}

}  // namespace
}  // namespace velumtest
