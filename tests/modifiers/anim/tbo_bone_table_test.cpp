// The bone-table modifier: shapes merge and restore modifiers on the bones
// of a skeleton, single bones change once per mode and rank, the shape
// model entry and the ".tbl" record.

#include "anim/animmods_writers.h"
#include "anim_test_support.h"
#include "animmods_load_support.h"
#include "modifiers/anim/anim_modifiers.h"
#include "world/grp_group.h"

namespace animtest {
namespace {

using BoneTable = AnimTest;

SKL_tt_BoneModel Bone(OBJ* o, u16 channel) { return {o, SKL_kBoneDefault, 0, channel, 0xFFFF}; }

u32 Merged(OBJ* o) {
  u32 n = 0;
  MDF_ForEach(*o, [&](MDF* m) { n += (m->mu32_Control & MDF_kControlMerged) != 0 ? 1 : 0; });
  return n;
}

// A skeleton of three channels (0, 1, 2), a group of two source objects
// with ids 10 and 11 (each carrying a look-at), and a table over both.
struct Dressed {
  OBJ* owner = AnimTest::Obj({0, 0, 0});
  SKL* skl;
  GRP_tt_Struct group{};
  OBJ* sources[2] = {AnimTest::Obj({0, 0, 0}), AnimTest::Obj({0, 0, 0})};
  TBL_tt_ShapeModel model;
  TBO* tbo;

  Dressed() {
    OBJ* root = AnimTest::Obj({0, 0, 0});
    OBJ* b1 = AnimTest::Obj({1, 0, 0}, root);
    OBJ* b2 = AnimTest::Obj({2, 0, 0}, root);
    skl = AnimTest::MakeSkeleton(owner, AnimTest::Model({Bone(root, 0), Bone(b1, 1), Bone(b2, 2)}));
    GRP::InitGrp(&group);
    for (u16 i = 0; i < 2; ++i) {
      sources[i]->b_AddModifier(LOO().po_GetNewInstance(sources[i], nullptr));
      group.mst_Objects.x_Add4(sources[i]);
      const u16 id = 10 + i;
      group.mst_HieFlags.x_Add(&id);
    }
    tbo = TBO::spo_GetNewTBOInstance(owner, nullptr);
    tbo->mpst_Group = &group;
    tbo->mpst_Model = &model;
    tbo->SetSkeleton(skl);
  }
  ~Dressed() {
    tbo->mpst_Group = nullptr;
    tbo->mpst_Model = nullptr;
    tbo->Destroy(1, 0);
    skl->Destroy(1, 0);
    GRP::DestroyListGrp(&group);
  }
  OBJ* BoneAt(u16 channel) const { return skl->po_GetBoneObjByChannel(channel); }
};

TEST_F(BoneTable, ShapesMergeTheChosenObjectsAndRestoreTheBones) {
  Dressed d;
  TBL_tt_Shape shape;
  // Channel 0 takes object 10, channel 1 names no group object, channel 7
  // lies past the skeleton.
  shape.ast_Entries = {{0, 1, 10}, {1, 2, 99}, {7, 1, 11}};
  TBL_tt_Shape other;
  other.ast_Entries = {{2, 6, 11}};
  d.model.ast_Shapes = {shape, other};
  TBL_SetShape_C(d.tbo, 0);
  EXPECT_EQ(Merged(d.BoneAt(0)), 1u);
  EXPECT_EQ(Merged(d.BoneAt(1)), 0u);
  EXPECT_EQ(Merged(d.BoneAt(2)), 0u);
  // Mode 6 keeps what was merged before and adds.
  TBL_SetShape_C(d.tbo, 1);
  EXPECT_EQ(Merged(d.BoneAt(2)), 1u);
  EXPECT_EQ(Merged(d.BoneAt(0)), 1u);
  // Resetting a row takes its merged modifiers away.
  TBL_ResetShape_C(d.tbo, 0);
  EXPECT_EQ(Merged(d.BoneAt(0)), 0u);
  // -1: every bone loses its merged modifiers and its render bits.
  TBL_SetShape_C(d.tbo, 0);
  TBL_SetShape_C(d.tbo, -1);
  for (u16 c = 0; c < 3; ++c) {
    EXPECT_EQ(Merged(d.BoneAt(c)), 0u) << c;
    MDF_ForEach(*d.BoneAt(c), [&](MDF* m) { EXPECT_EQ(m->mu32_Control & MDF_kControlRender, 0u) << c; });
  }
  // Shape numbers past the model and rows from scripts are ignored.
  TBL_SetShape_C(d.tbo, 5);
  TBL_ResetShape_C(d.tbo, 9);
  TBL_SetShape_C(d.tbo, -7);
  EXPECT_EQ(Merged(d.BoneAt(0)), 0u);
}

TEST_F(BoneTable, OneBoneChangesOncePerModeAndRank) {
  Dressed d;
  TBL_SetShapeOneBone_C(d.tbo, 1, 0, 1);
  EXPECT_EQ(Merged(d.BoneAt(1)), 1u);
  d.BoneAt(1)->DelMergeModifiers();
  TBL_SetShapeOneBone_C(d.tbo, 1, 0, 1);  // the same mode and rank: nothing
  EXPECT_EQ(Merged(d.BoneAt(1)), 0u);
  TBL_SetShapeOneBone_C(d.tbo, 1, 0, 2);
  EXPECT_EQ(Merged(d.BoneAt(1)), 1u);
  // By id; unknown ids, ranks past the group and channels past the skeleton
  // change nothing.
  TBL_SetShapeOneBoneByID_C(d.tbo, 2, 11, 1);
  EXPECT_EQ(Merged(d.BoneAt(2)), 1u);
  EXPECT_EQ(d.tbo->u32_GetRankOfObject(11), 1u);
  EXPECT_EQ(d.tbo->u32_GetRankOfObject(12), TBL_kNoObject);
  TBL_SetShapeOneBoneByID_C(d.tbo, 0, 12, 1);
  TBL_SetShapeOneBone_C(d.tbo, 0, 2, 1);
  TBL_SetShapeOneBone_C(d.tbo, 9, 0, 1);
  TBL_SetShapeOneBone_C(d.tbo, -1, 0, 1);
  EXPECT_EQ(Merged(d.BoneAt(0)), 0u);
  // Without a skeleton nothing happens.
  TBL_SetSkeleton_C(d.tbo, d.tbo);  // not a skeleton: none
  TBL_SetShapeOneBone_C(d.tbo, 0, 0, 1);
  EXPECT_EQ(Merged(d.BoneAt(0)), 0u);
}

// While its owner only starts to die the table keeps its group and model;
// they go with the final destroy.
TEST_F(BoneTable, AnOwnerStartingToDieKeepsTheTableWhole) {
  Dressed d;
  d.tbo->Destroy(0, 1);
  EXPECT_EQ(d.tbo->mpst_Group, &d.group);
  EXPECT_EQ(d.tbo->mpst_Model, &d.model);
  TBL_SetShapeOneBone_C(d.tbo, 1, 0, 1);
  EXPECT_EQ(Merged(d.BoneAt(1)), 1u);
}

TEST_F(BoneTable, ModelEntriesBecomeGroupIds) {
  Dressed d;
  TBL_tt_Shape shape;
  shape.ast_Entries = {{0, 1, 1}, {1, 1, 5}, {2, 1, TBL_kNoObject}};
  // Format 2 stores ranks (5 lies past the group); later formats ids.
  d.model.u16_Version = 2;
  d.model.ast_Shapes = {shape};
  d.tbo->AfterLoadingShape(&d.model);
  EXPECT_EQ(d.model.ast_Shapes[0].ast_Entries[0].u32_Object, 11u);
  EXPECT_EQ(d.model.ast_Shapes[0].ast_Entries[1].u32_Object, TBL_kNoObject);
  EXPECT_EQ(d.model.ast_Shapes[0].ast_Entries[2].u32_Object, TBL_kNoObject);
  d.tbo->AfterLoadingShape(&d.model);  // once per model
  EXPECT_EQ(d.model.ast_Shapes[0].ast_Entries[0].u32_Object, 11u);
  TBL_tt_ShapeModel ids;
  ids.u16_Version = 3;
  ids.ast_Shapes = {shape};
  d.tbo->AfterLoadingShape(&ids);
  EXPECT_EQ(ids.ast_Shapes[0].ast_Entries[1].u32_Object, 5u);
  // Format 0 stores object keys; without a loaded object under the key the
  // entry names no group object and merges nothing.
  TBL_tt_ShapeModel keys;
  keys.ast_Shapes = {shape};
  keys.ast_Shapes[0].ast_Entries[0].u32_Object = 0x0C000777;
  d.tbo->AfterLoadingShape(&keys);
  EXPECT_EQ(keys.ast_Shapes[0].ast_Entries[0].u32_Object, TBL_kNoObject);
  d.tbo->mpst_Model = &keys;
  TBL_SetShape_C(d.tbo, 0);
  EXPECT_EQ(Merged(d.BoneAt(0)), 0u);
  d.tbo->mpst_Model = &d.model;
}

constexpr u32 kTblKey = 0x0C000700;

using BoneTableLoad = AnimModsLoad;

TEST_F(BoneTableLoad, ModelsAndRecordsLoadFieldByField) {
  rec::Writer versioned;
  versioned.U16(0xC0DE).U16(1).U16(1).U16(0x3);  // marker, format 1, one shape, flags
  for (int i = 0; i < 16; ++i) versioned.U32(0xAAAAAAAA);  // 64 skipped bytes
  versioned.U16(1).U32(2);                                // kind, two entries
  versioned.U32(0x00050002).U32(4).U32(0x77).U32(1).U32(2).U32(0);
  rec::Writer old;
  old.U16(1).U16(0);                                      // one shape, flags
  for (int i = 0; i < 16; ++i) old.U32(0);
  old.U32(1).U32(3).U32(1).U32(0x55);                     // one entry (no kind in format 0)
  rec::Writer tbl;
  tbl.U32(0x1).U16(0).U16(7).U32(0).U32(kTblKey + 1).U32(2).U32(1);  // header; no group, model, shape 2, rank 1
  std::vector<uint8_t> shortTbl = tbl.take();
  std::vector<uint8_t> goodTbl = shortTbl;
  shortTbl.resize(shortTbl.size() - 1);
  animtool::ShapeModelValues huge;
  huge.shapes = {{0, {{1, 1, 1}}}};
  rec::Writer hugeW;
  animtool::WriteShapeModel(hugeW, huge);
  std::vector<uint8_t> hugeEntries = hugeW.take();
  hugeEntries[8 + 64 + 2 + 3] = 0x20;  // entry count's high byte
  std::vector<uint8_t> hugeShapes = versioned.take();
  std::vector<uint8_t> cutModel(hugeShapes.begin(), hugeShapes.end() - 4);
  std::vector<uint8_t> goodModel = hugeShapes;
  hugeShapes[5] = 0x40;  // shape count's high byte
  Open({wtool::MakeEntry("a.tbl", kTblKey, goodTbl), wtool::MakeEntry("m.shp", kTblKey + 1, goodModel),
        wtool::MakeEntry("o.shp", kTblKey + 2, old.take()), wtool::MakeEntry("b.tbl", kTblKey + 3, shortTbl),
        wtool::MakeEntry("c.shp", kTblKey + 4, cutModel), wtool::MakeEntry("d.shp", kTblKey + 5, hugeShapes),
        wtool::MakeEntry("e.shp", kTblKey + 6, hugeEntries)});
  TBO* tbo = Load<TBO>(kTblKey, TBO::p_Callback_LoadTBL);
  ASSERT_NE(tbo, nullptr);
  EXPECT_EQ(tbo->mu32_CurrentShape, 2u);
  EXPECT_EQ(tbo->mu32_SkeletonRank, 1u);
  ASSERT_NE(tbo->mpst_Model, nullptr);
  const TBL_tt_ShapeModel& m = *tbo->mpst_Model;
  EXPECT_EQ(m.u16_Version, 1u);
  EXPECT_EQ(m.u16_Flags, 0x2u);
  ASSERT_EQ(m.ast_Shapes.size(), 1u);
  EXPECT_EQ(m.ast_Shapes[0].u16_Kind, 1u);
  ASSERT_EQ(m.ast_Shapes[0].ast_Entries.size(), 2u);
  EXPECT_EQ(m.ast_Shapes[0].ast_Entries[0].u16_Channel, 2u);  // the low 16 bits
  EXPECT_EQ(m.ast_Shapes[0].ast_Entries[0].u32_Mode, 4u);
  EXPECT_EQ(m.ast_Shapes[0].ast_Entries[0].u32_Object, 0x77u);
  tbo->Destroy(1, 0);
  auto* o = Load<TBL_tt_ShapeModel>(kTblKey + 2, TBO::p_Callback_LoadShape);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->u16_Version, 0u);
  EXPECT_EQ(o->ast_Shapes[0].u16_Kind, 0u);
  EXPECT_EQ(o->ast_Shapes[0].ast_Entries[0].u32_Object, 0x55u);
  TBO::DestroyShape(o);
  struct Bad {
    u32 key;
    const char* fault;
  };
  EXPECT_EQ(Load<TBO>(kTblKey + 3, TBO::p_Callback_LoadTBL), nullptr);
  EXPECT_TRUE(Reported("bone table with key"));
  LOA_ClearReadFailed();
  for (const Bad& b : {Bad{kTblKey + 4, "cut short"}, Bad{kTblKey + 5, "shape count exceeds"},
                       Bad{kTblKey + 6, "entry count exceeds"}}) {
    EXPECT_EQ(Load<TBL_tt_ShapeModel>(b.key, TBO::p_Callback_LoadShape), nullptr) << b.fault;
    EXPECT_TRUE(Reported(b.fault)) << b.fault;
    LOA_ClearReadFailed();
  }
  EXPECT_TRUE(Reported("shape model with key"));
}

}  // namespace
}  // namespace animtest
