// The engine-type registry and the modifier-list operations.

#include "world/vid_engine_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/modifier_ref.h"
#include "script/scr_module.h"
#include "world/mdf_modifier.h"
#include "world/wor_world.h"
#include "world_test_support.h"

namespace {

using worldtest::Reports;
using worldtest::WorldTest;

ViD_tt_EngineType Entry(u32 type) {
  ViD_tt_EngineType e{};
  EXPECT_TRUE(ViD_b_GetEngineType(type, &e));
  return e;
}

TEST_F(WorldTest, TheRegistryHoldsOnePrototypePerTypeSortedById) {
  ASSERT_EQ(ViD_go_Modifiers.u32_GetCount(), ViD_kEngineTypeCount);
  u32 previous = 0;
  for (u32 i = 0; i < ViD_go_Modifiers.u32_GetCount(); ++i) {
    const u32 type = ViD_go_Modifiers.u32_GetKeyAt(i);
    if (i > 0) {
      EXPECT_LT(previous, type);
    }
    previous = type;
    const ViD_tt_EngineType e = Entry(type);
    SCOPED_TRACE(e.pz_Prefix);
    EXPECT_EQ(e.u32_Type, type);
    ASSERT_NE(e.po_Prototype, nullptr);
    // Each constructor writes its own id; the script type and the
    // placeholder keep the 0 of the base.
    EXPECT_EQ(e.po_Prototype->u16_GetType(), type == ViD_kEngineTypePlaceholder ? 0u : type);
    EXPECT_EQ(e.u32_Order, 255u);
    EXPECT_EQ(e.i32_Reserved, type == 45 ? 1 : -1);
    EXPECT_EQ(std::string(e.pz_EnumName).rfind("ViD_ENGTYPE_", 0), 0u);
    // The inverse kinematics type adds its solver options (0x240000), the
    // collision map its three follow bits (0x700000), the constraint its
    // "references resolved" bit (0x40000000), the save positions their
    // not-merged bit (0x80), and so do the local gizmos.
    const u32 own = type == 12   ? 0x240000u
                    : type == 20 ? 0x700000u
                    : type == 26 ? 0x40000000u
                    : type == 37 || type == 31 ? 0x80u
                                 : 0u;
    // The water is rendered but never applied (control 0xC).
    const u32 control = type == 38 ? MDF_kControlRenderInit | MDF_kControlRender : MDF_kControlDefault | own;
    EXPECT_EQ(e.po_Prototype->mu32_Control, control);
  }
  // Type 57 is made before 56, yet the registry visits 56 first.
  u32 index56 = 0, index57 = 0;
  ASSERT_NE(ViD_go_Modifiers.p_Find(56, &index56), nullptr);
  ASSERT_NE(ViD_go_Modifiers.p_Find(57, &index57), nullptr);
  EXPECT_LT(index56, index57);
}

TEST_F(WorldTest, AnUnregisteredTypeLooksUpThePlaceholder) {
  for (u32 type : {25u, 30u, 47u, 64u, 67u, 0xFFFFu}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(ViD_b_FindEngineType(type, nullptr));
    const ViD_tt_EngineType e = Entry(type);
    EXPECT_EQ(e.u32_Type, 17u);
    EXPECT_STREQ(e.pz_EnumName, "ViD_ENGTYPE_DUMMY");
    EXPECT_STREQ(e.pz_Prefix, "MDF");
    EXPECT_EQ(e.u32_Flags, 2048u);
    EXPECT_EQ(ViD_po_GetPrototype(type), e.po_Prototype);
  }
  // The placeholder is a bare modifier: it loads nothing and cannot be made
  // by a script.
  MDF* placeholder = ViD_po_GetPrototype(25);
  void* slot = &slot;
  EXPECT_EQ(placeholder->Load(nullptr, 0x100, &slot), 1u);
  EXPECT_EQ(slot, &slot);
  EXPECT_EQ(placeholder->po_Duplicate(nullptr, 1, nullptr), nullptr);
  EXPECT_EQ(placeholder->u32_GetAbleFlags(), 0u);
}

TEST_F(WorldTest, PrototypesAnswerTheirTypesAbleFlags) {
  struct Case {
    u32 type;
    u32 able;
  };
  const Case cases[] = {{1, 0},     {2, 0x10},   {3, 0x20},  {6, 0x90},  {10, 0xB0}, {13, 0x10},
                        {20, 0x50}, {24, 0x400}, {38, 0xA0}, {46, 0x80}, {48, 0},    {56, 0xB0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(ViD_po_GetPrototype(c.type)->u32_GetAbleFlags(), c.able);
  }
  // A script modifier is applied, or applied always in its own mode.
  SCR script;
  EXPECT_EQ(script.u32_GetAbleFlags(), 0x10u);
  script.mu32_Control |= SCR_kControlApplyAlways;
  EXPECT_EQ(script.u32_GetAbleFlags(), 0x80u);
}

// ---- Modifier lists.

// A list of modifiers of the given types (0xFFFF: a null slot).
class List {
 public:
  explicit List(std::initializer_list<u16> types) {
    mo_List.b_Create(kTOO_PointerSize, 4, 0);
    for (u16 type : types) {
      MDF* m = nullptr;
      if (type != 0xFFFF) {
        m = new MDF;
        m->SetType(type);
        m->SetID(static_cast<u16>(mo_Owned.size()));
        mo_Owned.push_back(m);
      }
      mo_List.x_Add4(m);
    }
  }
  ~List() {
    for (MDF* m : mo_Owned) delete m;
    mo_List.Destroy();
  }
  MDF* at(u32 i) const { return static_cast<MDF*>(mo_List.p_GetPointerAt(i)); }

  TOOarray mo_List;
  std::vector<MDF*> mo_Owned;
};

constexpr u16 kVIS = 3;
constexpr u16 kDST = 1;
constexpr u16 kNull = 0xFFFF;

TEST_F(WorldTest, LookupsByTypeAndRankSkipNullSlots) {
  List l{kVIS, kNull, kDST, kVIS};
  EXPECT_EQ(ViD::po_ModifierFindByRank(&l.mo_List, kVIS, 1), l.at(3));
  EXPECT_EQ(ViD::po_ModifierGetByType(&l.mo_List, kVIS, 1), l.at(3));
  EXPECT_EQ(ViD::po_ModifierFindByRank(&l.mo_List, kVIS, 0), l.at(0));
  EXPECT_EQ(ViD::po_ModifierFindByRank(&l.mo_List, kVIS, 2), nullptr);
  EXPECT_EQ(ViD::po_ModifierGetByType(&l.mo_List, kVIS, 2), nullptr);
  EXPECT_EQ(ViD::po_ModifierFindByRank(&l.mo_List, kDST, 0), l.at(2));
  EXPECT_EQ(ViD::u32_ModifierFindByType(&l.mo_List, kVIS, kTOO_BadIndex), 0u);
  EXPECT_EQ(ViD::u32_ModifierFindByType(&l.mo_List, kVIS, 0), 3u);
  EXPECT_EQ(ViD::u32_ModifierFindByType(&l.mo_List, kVIS, 3), kTOO_BadIndex);

  // From the last index on, nothing is read: a list with a count but no
  // storage shows it.
  TOOarray hollow;
  hollow.b_Create(kTOO_PointerSize, 4, 0);
  hollow.SetCount(3);
  EXPECT_EQ(ViD::u32_ModifierFindByType(&hollow, kVIS, 2), kTOO_BadIndex);
  hollow.SetCount(0);

  // A descriptor names the same modifier.
  const u32 ref = SCR_u32_ModifierRef(kVIS, 1, 0);
  EXPECT_EQ(ViD::po_ModifierFindByRank(&l.mo_List, SCR_u16_ModifierRefType(ref), SCR_u16_ModifierRefRank(ref)),
            l.at(3));
}

TEST_F(WorldTest, FindingAModifierCountsItsRankAmongItsType) {
  List l{kVIS, kDST, kVIS, kVIS, kNull};
  u32 count = 99;
  EXPECT_EQ(ViD::u32_ModifierFind(&l.mo_List, l.at(3), &count), 3u);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ViD::u32_ModifierFind(&l.mo_List, l.at(1), &count), 1u);
  EXPECT_EQ(count, 0u);
  MDF absent;
  absent.SetType(kVIS);
  EXPECT_EQ(ViD::u32_ModifierFind(&l.mo_List, &absent, &count), kTOO_BadIndex);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(ViD::u32_ModifierFind(&l.mo_List, l.at(2), nullptr), 2u);
  EXPECT_EQ(ViD::u32_ModifierFind(&l.mo_List, nullptr, &count), kTOO_BadIndex);
  EXPECT_EQ(count, 0u);
}

TEST_F(WorldTest, LookupsByIDCompareTheLow16Bits) {
  List l{kVIS, kDST, kDST};  // IDs 0, 1, 2
  EXPECT_EQ(ViD::po_ModifierFindByID(&l.mo_List, kDST, 2), l.at(2));
  EXPECT_EQ(ViD::po_ModifierFindByID(&l.mo_List, kDST, 0x10002), l.at(2));
  EXPECT_EQ(ViD::po_ModifierFindByID(&l.mo_List, kDST, 0), nullptr);
  EXPECT_EQ(ViD::po_ModifierFindByID(&l.mo_List, kVIS, 0), l.at(0));
}

TEST_F(WorldTest, InsertionAppendsAndRemovalKeepsTheOrder) {
  List l{};
  MDF a, b, c;
  a.SetType(kVIS);
  b.SetType(25);  // unregistered: the placeholder's order
  c.SetType(kDST);
  ViD::ModifierListInsert(&l.mo_List, &a);
  EXPECT_EQ(l.at(0), &a);
  ViD::ModifierListInsert(&l.mo_List, &b);
  ViD::ModifierListInsert(&l.mo_List, &c);
  ASSERT_EQ(l.mo_List.u32_GetCount(), 3u);
  EXPECT_EQ(l.at(1), &b);
  EXPECT_EQ(l.at(2), &c);
  ViD::ModifierListRemove(&l.mo_List, &a);
  MDF stranger;
  ViD::ModifierListRemove(&l.mo_List, &stranger);
  ASSERT_EQ(l.mo_List.u32_GetCount(), 2u);
  EXPECT_EQ(l.at(0), &b);
  EXPECT_EQ(l.at(1), &c);
  ViD::ModifierListRemoveAt(&l.mo_List, 0);
  EXPECT_EQ(l.at(0), &c);
}

// Counts the deleting calls of Destroy.
class Destroyed : public MDF {
 public:
  void Destroy(u32 free, u32 dying) override {
    MDF::Destroy(free, dying);
    mu32_Frees += free;
  }
  u32 mu32_Frees = 0;
};

TEST_F(WorldTest, DestroyingAModifierTakesItOutOfItsList) {
  List l{kVIS};
  Destroyed d;
  ViD::ModifierListInsert(&l.mo_List, &d);
  ViD::ModifierDestroy(&l.mo_List, &d);
  EXPECT_EQ(d.mu32_Frees, 1u);
  ASSERT_EQ(l.mo_List.u32_GetCount(), 1u);
  EXPECT_EQ(l.at(0), l.mo_Owned[0]);
}

TEST_F(WorldTest, TheNewestWorldWinsALookupByWorldAndID) {
  WOR older, newer;
  List first{kDST, kDST}, second{kVIS, kDST};  // IDs 0, 1 in each
  older.mst_Modifiers.CopyFrom(&first.mo_List);
  newer.mst_Modifiers.CopyFrom(&second.mo_List);
  ASSERT_TRUE(mpo_Engine->b_AddWorld(&older));
  mpo_Engine->mst_Worlds.x_Add4(nullptr);  // an empty world slot is skipped
  ASSERT_TRUE(mpo_Engine->b_AddWorld(&newer));
  EXPECT_EQ(mpo_Engine->po_ModifierFindByWorldID(kDST, 1), second.at(1));
  EXPECT_EQ(mpo_Engine->po_ModifierFindByWorldID(kDST, 0), first.at(0));
  EXPECT_EQ(mpo_Engine->po_ModifierFindByWorldID(kVIS, 1), nullptr);

  // A world descriptor of rank 1 for the data store names the second one of
  // the list it is resolved against.
  const u32 ref = SCR_u32_ModifierRef(kDST, 1, 1);
  EXPECT_EQ(SCR_b_ModifierRefInWorld(ref), 1u);
  EXPECT_EQ(
      ViD::po_ModifierFindByRank(&older.mst_Modifiers, SCR_u16_ModifierRefType(ref), SCR_u16_ModifierRefRank(ref)),
      first.at(1));
  mpo_Engine->mst_Worlds.Clear();
}

// ---- Creation failure.

TEST_F(WorldTest, TheRegistryIsNotBuiltWhenAPrototypeCannotBeAllocated) {
  ViD::DestroyModifiers();
  // A small arena: the registry's storage and the first prototypes fit,
  // the later ones do not.
  const u32 storage = ViD_kEngineTypeCapacity * (4 + static_cast<u32>(sizeof(ViD_tt_EngineType)));
  MEM_S small;
  ASSERT_EQ(small.b_Create(storage + 1024), 1u);
  MEM* main = MEM_gpo_Main;
  MEM_gpo_Main = &small;
  const u32 freeBefore = small.u32_GetTotalFreeSize();
  const u32 built = ViD::RegisterModifiers();
  const u32 freeAfter = small.u32_GetTotalFreeSize();
  MEM_gpo_Main = main;
  small.Destroy();
  EXPECT_EQ(built, 0u);
  EXPECT_EQ(freeAfter, freeBefore);  // what was built is freed again
  EXPECT_EQ(ViD_go_Modifiers.u32_GetCount(), 0u);
  EXPECT_EQ(ViD_po_GetPrototype(3), nullptr);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].rfind("[MDF]ERR0004: Can't create the prototype of engine type ", 0), 0u);
  ASSERT_EQ(ViD::RegisterModifiers(), 1u);  // for the fixture
}

}  // namespace
