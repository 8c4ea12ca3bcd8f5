// Ids and the class registry: CRC-32 ids, class ids in registration order,
// the resolved tree (depths, child lists, two parents), the key map, the
// walks and the usage-counted type sets.
#include <zlib.h>

#include <cstring>
#include <utility>
#include <vector>

#include "velum_fixture.h"

namespace velumtest {
namespace {

// A small tree: Area <- Page, Area and Other <- Both (two parents).
struct TArea {
  // The macro declares the static Type defined below and the GetStaticType function through which
  // a child names this class as its parent.
  VELUM_DECLARE_TYPE()
};
struct TPage {
  VELUM_DECLARE_TYPE()
};
struct TOther {
  VELUM_DECLARE_TYPE()
};
struct TBoth {
  // Its parent list puts TArea in slot 0 and TOther in slot 1. The slot matters below, where each
  // parent's child list has its own link to the next sibling.
  VELUM_DECLARE_TYPE()
};
// Parents are named by function, not by descriptor, so a descriptor can be built without reading
// its parent's.
ObjectTypeInfo TArea::Type("Area", {&EngineObject::GetStaticType});
ObjectTypeInfo TPage::Type("Page", {&TArea::GetStaticType});
ObjectTypeInfo TOther::Type("Other", {&EngineObject::GetStaticType});
ObjectTypeInfo TBoth::Type("Both", {&TArea::GetStaticType, &TOther::GetStaticType});

// A chain of 16 classes, each the parent of the next.
template <int N>
struct Deep {
  // Each N has its own descriptor, though all of them carry the name "Deep".
  static ObjectTypeInfo Type;
  static ObjectTypeInfo* Get() { return &Type; }
};
// Ends the recursion. The general definition below refers to N - 1, and without a parentless
// Deep<0> it would go on into negative numbers.
template <>
ObjectTypeInfo Deep<0>::Type("Deep", {});
template <int N>
ObjectTypeInfo Deep<N>::Type("Deep", {&Deep<N - 1>::Get});

// The fold over the comma operator runs from left to right, so Deep<0> is registered first and
// each parent comes before its child.
template <int... N>
void RegisterDeep(std::integer_sequence<int, N...>) {
  (objecttypemanager::RegisterType(&Deep<N>::Type), ...);
}

TEST(VelumId, IsTheStandardCrc32OfTheName) {
  uikit::HookScope hooks;  // the library strings allocate through the hooks
  // The CRC-32 of no bytes is 0, the value that also marks an invalid id, so an empty name can't
  // serve as a key.
  EXPECT_EQ(Id("").GetValue(), 0u);
  EXPECT_FALSE(Id("").IsValid());
  EXPECT_EQ(Id("abc").GetValue(), 0x352441C2u);
  // The name with bytes above 0x7F matters where char is signed: a table index made from a
  // negative char would give another checksum.
  for (const char* name : {"BaseObject", "Page", "SpecificType<ClassType>", "a", "Package Main Menu", "\xff\x80 ",
                           "The quick brown fox jumps over the lazy dog"}) {
    // zlib serves as the independent reference, and both ways of making an id, from a C string and
    // from the library's String, must agree with it.
    const uLong expected = crc32(0, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(std::strlen(name)));
    EXPECT_EQ(Id(name).GetValue(), expected) << name;
    EXPECT_EQ(Id(String(name)).GetValue(), expected) << name;
  }
}

class VelumRegistry : public VelumTest {};


TEST_F(VelumRegistry, NullNameReportsAndGivesTheInvalidId) {
  // Null gives the same value as the empty name, but unlike that one it is reported.
  EXPECT_EQ(Id(static_cast<const char*>(nullptr)).GetValue(), 0u);
  EXPECT_EQ(Reported("str"), 1u);
}

TEST_F(VelumRegistry, ClassIdsFollowRegistrationAndRepeatsTakeOneSlot) {
  // Empties the table, so the count of 2 below comes from these two registrations alone.
  objecttypemanager::Reset();
  objecttypemanager::RegisterType(&SpecificType<Int32>::Type);
  objecttypemanager::RegisterType(&BaseObject::Type);
  EXPECT_EQ(objecttypemanager::GetInternalRegisteredCount(), 2);
  Start({&TArea::Type, &TPage::Type, &TOther::Type, &TBoth::Type});
  const UInt8 count = objecttypemanager::GetInternalRegisteredCount();
  // TPage is in the table since Start, so none of these calls may take another slot.
  for (int i = 0; i < 3; ++i) objecttypemanager::RegisterType(&TPage::Type);  // three constructor levels
  EXPECT_EQ(objecttypemanager::GetInternalRegisteredCount(), count);
  EXPECT_EQ(BaseObject::Type.GetIdentifier(), 0);
  EXPECT_EQ(SpecificType<Int32>::Type.GetIdentifier(), 1);
  EXPECT_EQ(SpecificType<String>::Type.GetIdentifier(), 19);
  EXPECT_EQ(objecttypemanager::GetTypeByClassId(TBoth::Type.GetIdentifier()), &TBoth::Type);
  // Ids run from 0 to count - 1, so count itself is the first one out of range: reported, with
  // null as the answer.
  EXPECT_EQ(objecttypemanager::GetTypeByClassId(count), nullptr);
  EXPECT_EQ(Reported("classId < GetInternalRegisteredCount()"), 1u);
}

TEST_F(VelumRegistry, ResolvesDepthsChildListsAndKinds) {
  Start({&TArea::Type, &TPage::Type, &TOther::Type, &TBoth::Type});
  EXPECT_EQ(Acceptor::Type.GetDepth(), 1);
  EXPECT_EQ(TArea::Type.GetDepth(), 3);
  EXPECT_EQ(TPage::Type.GetDepth(), 4);
  // Both parents have depth 3, so the class lies at 4 by either route.
  EXPECT_EQ(TBoth::Type.GetDepth(), 4);
  // Both is in the child lists of both parents.
  auto children = [](const ObjectTypeInfo& parent, UInt8 slotOfParent) {
    std::vector<const ObjectTypeInfo*> list;
    // Follows a child list linked through the descriptors themselves. A class with two parents
    // sits in two lists and has one next link for each, so p must be the slot in which this parent
    // stands. For TBoth under TOther that is 1; link 0 would lead on into TArea's list, to TPage.
    // The search for p needs no bound, because every class in the list has this parent in one of
    // its slots.
    for (ObjectTypeInfo* c = parent.GetData().firstChild; c != nullptr;) {
      list.push_back(c);
      UInt8 p = 0;
      while (c->GetParent(p) != &parent) ++p;
      c = c->GetData().nextSiblings[p];
    }
    (void)slotOfParent;
    return list;
  };
  const auto areaChildren = children(TArea::Type, 0);
  EXPECT_EQ(areaChildren, (std::vector<const ObjectTypeInfo*>{&TBoth::Type, &TPage::Type}));  // newest at the head
  // A class with two parents counts as a full child of each.
  EXPECT_EQ(TArea::Type.GetData().childCount, 2);
  EXPECT_EQ(children(TOther::Type, 1), (std::vector<const ObjectTypeInfo*>{&TBoth::Type}));
  EXPECT_TRUE(TBoth::Type.IsKindOf(&TOther::Type));
  EXPECT_TRUE(TPage::Type.IsKindOf(&EngineObject::Type));
  EXPECT_FALSE(TArea::Type.IsKindOf(&TPage::Type));
  // TPage and TBoth share the parent TArea, but TOther is a parent of TBoth alone. Kinship runs
  // upwards, never sideways through a sibling.
  EXPECT_FALSE(TPage::Type.IsKindOf(&TOther::Type));
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(VelumRegistry, KeyMapMapsClassNamesToIds) {
  Start({&TArea::Type, &TPage::Type});
  EXPECT_EQ(objecttypemanager::FindTypeByKey(Id("Page")), TPage::Type.GetIdentifier());
  EXPECT_EQ(objecttypemanager::FindTypeByKey(Id("EngineObject")), EngineObject::Type.GetIdentifier());
  EXPECT_EQ(objecttypemanager::FindTypeByKey(Id("SpecificType<ClassType>")), 0);  // value types get no key
  // 0 is the answer for an unknown key and BaseObject's own id as well, so a caller can't tell the
  // two apart.
  EXPECT_EQ(objecttypemanager::FindTypeByKey(Id("BaseObject")), 0);
  EXPECT_EQ(objecttypemanager::FindTypeByKey(Id("Nowhere")), 0);
  objecttypemanager::DestroyKeyMap();
  EXPECT_EQ(objecttypemanager::FindTypeByKey(Id("Page")), 0);
  // Without a map the lookup still answers 0, the value for an unknown key, but reports that the
  // map is gone.
  EXPECT_EQ(Reported("hashMap != 0"), 1u);
  objecttypemanager::ResolveAll();  // a later start rebuilds the key map only
  EXPECT_EQ(objecttypemanager::FindTypeByKey(Id("Page")), TPage::Type.GetIdentifier());
}

TEST_F(VelumRegistry, WalksTowardsParentsAndChildren) {
  Start({&TArea::Type, &TPage::Type, &TOther::Type, &TBoth::Type});
  auto walk = [](HierarchyIterator it) {
    std::vector<std::string> names;
    for (; !it.IsEndOfList(); it.Next()) names.push_back(it.GetCurrent()->GetName());
    return names;
  };
  EXPECT_EQ(walk(HierarchyIterator(&TPage::Type, &TArea::Type, HierarchyIterator::TOWARDS_PARENTS)),
            (std::vector<std::string>{"Page", "Area"}));
  // The walk goes depth first, finishing the line through Area before it turns to Other. It
  // doesn't remember where it has been, so EngineObject and Acceptor, reached by both lines,
  // appear twice; code that acts on each step must allow for repeats.
  EXPECT_EQ(walk(HierarchyIterator(&TBoth::Type, &AnonymousType::Type, HierarchyIterator::TOWARDS_PARENTS)),
            (std::vector<std::string>{"Both", "Area", "EngineObject", "Acceptor", "Other", "EngineObject",
                                      "Acceptor"}));
  // Children come in the order of the child list, where the class registered last stands first,
  // hence Both before Page.
  EXPECT_EQ(walk(HierarchyIterator(&TArea::Type, nullptr, HierarchyIterator::TOWARDS_CHILDREN)),
            (std::vector<std::string>{"Area", "Both", "Page"}));
  // The last argument limits the walk to one level, leaving the class and its direct parents.
  EXPECT_EQ(walk(HierarchyIterator(&TBoth::Type, &AnonymousType::Type, HierarchyIterator::TOWARDS_PARENTS, 1)),
            (std::vector<std::string>{"Both", "Area", "Other"}));
  // Start and end are the same class, so there is one step to take. The first Next reaches the
  // end, and the second is reported.
  HierarchyIterator end(&TPage::Type, &TPage::Type, HierarchyIterator::TOWARDS_PARENTS);
  end.Next();
  EXPECT_TRUE(end.IsEndOfList());
  end.Next();
  EXPECT_EQ(Reported("!IsEndOfList()"), 1u);
}

TEST_F(VelumRegistry, TheTableHolds255Classes) {
  Start();
  // The table refers to these descriptors by address. Holding them through unique_ptr keeps each
  // in place while the vector grows.
  std::vector<std::unique_ptr<ObjectTypeInfo>> extra;
  while (objecttypemanager::GetInternalRegisteredCount() < VELUM_MAX_CLASSID) {
    extra.push_back(std::make_unique<ObjectTypeInfo>("Extra", std::initializer_list<GetTypeFunction>{}));
    objecttypemanager::RegisterType(extra.back().get());
  }
  EXPECT_EQ(ReportCount(), 0u);
  ObjectTypeInfo last("Last", {});
  // The table already holds 255 classes, so this one is reported and left out, and the count
  // doesn't move.
  objecttypemanager::RegisterType(&last);
  EXPECT_EQ(Reported("registeredCount < VELUM_MAX_CLASSID"), 1u);
  EXPECT_EQ(objecttypemanager::GetInternalRegisteredCount(), 255);
  objecttypemanager::Reset();  // the extra descriptors leave the table before they go
  // Puts the library's own classes back, leaving a working registry without the extras.
  RegisterLibraryTypes();
  objecttypemanager::ResolveAll();
}

TEST_F(VelumRegistry, ClassesNestedTooDeepAreReported) {
  Start();
  objecttypemanager::Reset();
  RegisterLibraryTypes();
  RegisterDeep(std::make_integer_sequence<int, 16>());
  objecttypemanager::ResolveAll();
  // The parentless Deep<0> lies at depth 1, so Deep<N> lies at N + 1 until the limit is met.
  EXPECT_EQ(Deep<13>::Type.GetDepth(), 14);
  EXPECT_EQ(Reported("currentDepth < MAX_DEPTH"), 2u);  // the 15th and 16th levels
  // A class nested too deep gets a depth below the limit in place of its true one.
  EXPECT_LT(Deep<15>::Type.GetDepth(), MAX_DEPTH);
}

TEST_F(VelumRegistry, TypeSetsCountUses) {
  Start({&TArea::Type, &TPage::Type});
  // The constructor skips null and enters a repeated class once with a usage of 1, whereas Add
  // raises the usage each time: TPage added twice has 2.
  TypeSet set(&TArea::Type, nullptr, &TArea::Type);
  EXPECT_EQ(set.GetCount(), 1u);
  EXPECT_EQ(set.GetUsage(&TArea::Type), 1);
  set.Add(&TPage::Type);
  set.Add(&TPage::Type);
  set.Add(nullptr);
  EXPECT_EQ(set.GetUsage(&TPage::Type), 2);
  // This was the only use of TArea, so its entry goes and TPage is now found at index 0. Removing
  // TArea once more finds nothing and is reported.
  set.Remove(&TArea::Type);
  EXPECT_EQ(set.GetCount(), 1u);
  EXPECT_EQ(set.GetEntry(0).m_type, &TPage::Type);
  set.Remove(&TArea::Type);
  EXPECT_EQ(Reported("false"), 1u);
  std::vector<std::unique_ptr<ObjectTypeInfo>> many;
  // TPage still holds one place, so the 32nd descriptor is the one refused. All share the name
  // "Many" and still take separate entries: the set compares addresses, not names.
  for (int i = 0; i < 32; ++i) {
    many.push_back(std::make_unique<ObjectTypeInfo>("Many", std::initializer_list<GetTypeFunction>{}));
    set.Add(many.back().get());
  }
  EXPECT_EQ(set.GetCount(), TypeSet::MAX_TYPES);
  EXPECT_EQ(Reported("m_list.size() < MAX_TYPES"), 1u);
}

}  // namespace
}  // namespace velumtest
