// Object loading: entries of every version, the modifier reference table
// (skipped, unregistered and failing entries), refusals, after-loading.

#include <gtest/gtest.h>

#include "world_load_support.h"

namespace worldtest {
namespace {

constexpr u32 kObjectKey = 0x0B000001;
constexpr u32 kFatherKey = 0x0B000002;
constexpr u32 kMdfA = 0x0C000001;
constexpr u32 kMdfB = 0x0C000002;
constexpr u32 kMdfC = 0x0C000003;

using ObjectLoad = LoadTest;

// Every version loads; the fields the version holds arrive, the others keep
// their defaults. Entries written for a variant-3 stream would lack the
// mode-3 fields: the entry form carries everything.
TEST_F(ObjectLoad, EveryVersionLoadsItsFields) {
  for (u32 version = 0; version <= 9; ++version) {
    SCOPED_TRACE(version);
    wtool::ObjectValues v;
    v.version = version;
    v.control = 0x1;
    v.customBits = 0xABCD;
    v.visual = 7;
    v.sectorMask = 0x0F;
    v.exceptions = {3, 0xFFFD};
    v.scriptLists = 0x5;
    v.applyRank = 12;
    v.applyAlwaysRank = 40;
    v.spare = 9;
    v.blend = 4;
    v.sectors[0] = 17;
    v.translation = {1, 2, 3};
    Open({wtool::MakeEntry("o.gao", kObjectKey, Object(v))});
    OBJ* o = Load<OBJ>(kObjectKey, OBJ::p_Callback_LoadObject);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->mu32_Control, 0x1u | OBJ_kControlLoadedOr);
    EXPECT_EQ(o->mu32_CustomBits, 0xABCDu);
    EXPECT_EQ(o->mu32_CustomBitsInit, 0xABCDu);
    EXPECT_EQ(o->mu8_Visual, version >= 6 ? 7 : 0xFF);
    EXPECT_EQ(o->mu8_SectorMask, version >= 7 ? 0x0F : 0xFF);
    EXPECT_EQ(o->mu8_SectorExceptionCount, version >= 8 ? 2 : 0);
    EXPECT_EQ(o->mu16_ScriptListsInit, version >= 9 ? 0x5 : 0);
    EXPECT_EQ(o->mu8_ApplyPrio, 12);
    EXPECT_EQ(o->mu8_ApplyAlwaysPrio, 40);
    EXPECT_EQ(o->mu8_Spare, 9);
    EXPECT_EQ(o->mu8_AnimTuningBlend, 4);
    EXPECT_EQ(o->mau16_Sectors[0], version >= 2 ? 17 : 0);
    EXPECT_EQ(o->mpst_GlobalMatrix->t_Translation.y, 2.0f);
    EXPECT_EQ(o->mu32_Key, kObjectKey);
    EXPECT_EQ(LOA_b_ReadFailed(), 0u);
    ViD::OBJScriptListSet(o, 0);
    o->Destroy(0, 1);
    LOA_Reset();
    LOA_Destroy();
    ASSERT_EQ(LOA_b_Init(), 1u);
  }
}

// Flagged references take no slot; an unregistered type takes a slot that
// stays null; a modifier whose entry fails leaves its slot null. After
// loading the null slots are gone and every loaded modifier was told once.
TEST_F(ObjectLoad, ModifierReferencesFillTheListAndNullSlotsGoAfterLoading) {
  wtool::ObjectValues v;
  v.modifierCount = 4;
  Open({wtool::MakeEntry("o.gao", kObjectKey, Object(v),
                         {{kMdfA, 0, kLoadingType},
                          {0x0C0000FF, wtool::kRefSkipped, kLoadingType},
                          {0x0C0000FE, 0, kUnregisteredType},
                          {kMdfB, 0, kLoadingType},
                          {kMdfC, 0, kLoadingType}}),
        wtool::MakeEntry("a.mdf", kMdfA, Word(1)), wtool::MakeEntry("b.mdf", kMdfB, Word(kFailWord)),
        wtool::MakeEntry("c.mdf", kMdfC, Word(3))});
  OBJ* o = Load<OBJ>(kObjectKey, OBJ::p_Callback_LoadObject);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->u32_ModifierGetCount(), 4u);
  EXPECT_NE(o->po_ModifierGetAt(0), nullptr);
  EXPECT_EQ(o->po_ModifierGetAt(1), nullptr);  // unregistered type
  EXPECT_EQ(o->po_ModifierGetAt(2), nullptr);  // its entry failed
  ASSERT_NE(o->po_ModifierGetAt(3), nullptr);
  o->AfterLoading();
  o->AfterLoading();
  ASSERT_EQ(o->u32_ModifierGetCount(), 2u);
  auto* a = static_cast<RecordingMdf*>(o->po_ModifierGetAt(0));
  auto* c = static_cast<RecordingMdf*>(o->po_ModifierGetAt(1));
  EXPECT_EQ(a->mu32_Key, kMdfA);
  EXPECT_EQ(c->mu32_Key, kMdfC);
  EXPECT_EQ(a->mu32_AfterLoading, 1u);
  EXPECT_EQ(c->mu32_AfterLoading, 1u);
  EXPECT_EQ(o->pGetMin(), nullptr);  // no ray-cast box after loading
}

// The list has room for exactly the declared count.
TEST_F(ObjectLoad, NoMoreModifiersThanDeclared) {
  wtool::ObjectValues v;
  v.modifierCount = 1;
  Open({wtool::MakeEntry("o.gao", kObjectKey, Object(v), {{kMdfA, 0, kLoadingType}, {kMdfC, 0, kLoadingType}}),
        wtool::MakeEntry("a.mdf", kMdfA, Word(1)), wtool::MakeEntry("c.mdf", kMdfC, Word(3))});
  OBJ* o = Load<OBJ>(kObjectKey, OBJ::p_Callback_LoadObject);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->u32_ModifierGetCount(), 1u);
  EXPECT_EQ(static_cast<RecordingMdf*>(o->po_ModifierGetAt(0))->mu32_Key, kMdfA);
}

// Refused entries: a version of 10, an apply rank above 63, and an entry cut
// short anywhere. Nothing is read past the data.
TEST_F(ObjectLoad, BadEntriesAreRefusedWithTheirErrors) {
  wtool::ObjectValues tooNew;
  tooNew.version = 10;
  wtool::ObjectValues rank;
  rank.applyRank = 64;
  wtool::ObjectValues full;
  full.hierarchy = true;
  full.fatherKey = kFatherKey;
  full.exceptions = {1, 2, 3};
  const std::vector<uint8_t> whole = Object(full);
  struct Case {
    std::vector<uint8_t> data;
    const char* error;
  };
  std::vector<Case> cases = {{Object(tooNew), "ERR4009"}, {Object(rank), "ERR4011"}};
  for (size_t cut : {size_t{2}, size_t{12}, size_t{30}, size_t{100}, whole.size() - 8, whole.size() - 1})
    cases.push_back({std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)), "ERR4010"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    Reports().clear();
    Open({wtool::MakeEntry("o.gao", kObjectKey, c.data)});
    EXPECT_EQ(Load<OBJ>(kObjectKey, OBJ::p_Callback_LoadObject), nullptr);
    if (c.data.size() > 4) {
      ASSERT_EQ(Reports().size(), 1u);
      EXPECT_NE(Reports()[0].find(c.error), std::string::npos) << Reports()[0];
    }
    LOA_ClearReadFailed();
  }
}

// The hierarchy block names the initial father by key; after loading the
// father is that object and the stored matrix is the matrix relative to it.
TEST_F(ObjectLoad, TheHierarchyResolvesAfterLoading) {
  wtool::ObjectValues father;
  father.translation = {10, 0, 0};
  wtool::ObjectValues child;
  child.hierarchy = true;
  child.fatherKey = kFatherKey;
  child.linkFlags = OBJ_kHieLocked;
  child.translation = {1, 0, 0};
  Open({wtool::MakeEntry("f.gao", kFatherKey, Object(father)), wtool::MakeEntry("c.gao", kObjectKey, Object(child))});
  OBJ* f = Load<OBJ>(kFatherKey, OBJ::p_Callback_LoadObject);
  OBJ* c = Load<OBJ>(kObjectKey, OBJ::p_Callback_LoadObject);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->mpst_Hierarchy, nullptr);
  EXPECT_EQ(c->mpst_Hierarchy->u32_Flags, OBJ_kHieLocked);
  EXPECT_EQ(c->po_HieGetFather(), nullptr);
  f->AfterLoading();
  c->AfterLoading();
  EXPECT_EQ(c->po_HieGetFather(), f);
  EXPECT_EQ(c->po_HieGetFatherInit(), f);
  c->Reinit();
  EXPECT_FLOAT_EQ(c->pt_GetMatrix(0, 1)->t_Translation.x, 11.0f);
}

}  // namespace
}  // namespace worldtest
