// Morph kits written field by field (their refusals, out-of-range entries,
// the curve hand-over of old versions) and the morph context: blends,
// channel weights, merging and the targets handed to the skeleton.

#include <cstdio>

#include "act_test_support.h"
#include "base/loader/loa_readers.h"
#include "modifiers/anim/morph_context.h"
#include "records/record_writer.h"

namespace animtest {
namespace {

constexpr u32 kKey = 0x0C00B001;
constexpr f32 kFrameDt = 1.0f / 60.0f;

void Name(rec::Writer& w, size_t n = 64) { w.Chars("", n, rec::kModeNotIn3); }

// Expression header: the name and, from version 1, one more word.
void Header(rec::Writer& w, u16 version) {
  Name(w);
  if (version != 0) w.U32(0, rec::kModeNotIn23);
}

// A version-2 kit: two target sets (slot 3, and slot 70 past the 64
// slots), targets {bone 5, bone 6, vertex ref 0}, a group on channel 1, one
// reference, and six expressions:
//   0 node, id 3: children 1 and 2 (then 99, out of range, and itself)
//   1 target 0 (type 0), 2 target 7 (past the targets)
//   3 folder holding 4; 4 target 1 of type 1; 5 node of id 600.
std::vector<uint8_t> KitV2() {
  rec::Writer w;
  w.U16(2).U8(2);
  w.U8(3).U32(1).U32(0xAB);
  Name(w, 24);
  w.U8(70).U32(0);
  Name(w, 24);
  w.U32(3);
  w.U32(1).U32(5);
  Name(w);
  w.U32(1).U32(6);
  Name(w);
  w.U32(0).U32(0);
  Name(w);
  w.U32(1).U16(1).U32(1).U16(9);
  w.U32(1).U32(0).U32(0).U32(4);
  w.U32(6).U32(0).U32(2).U32(2).U32(1).U32(2).U32(0);
  Header(w, 2);
  w.U32(4).U32(1).U8(0).U32(2).U8(0).U32(99).U8(0).U32(0).U8(0).U32(3);
  Header(w, 2);
  w.U32(0).U32(0);
  Header(w, 2);
  w.U32(7).U32(0);
  Header(w, 2);
  w.U32(1).U32(4).U8(0);
  Header(w, 2);
  w.U32(1).U32(1);
  Header(w, 2);
  w.U32(0).U32(600);
  return w.take();
}

std::unique_ptr<ACT_MorphKit> Read(std::vector<uint8_t> bytes, u32 key = kKey) {
  LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
  std::unique_ptr<ACT_MorphKit> kit = ACT_MorphKit::po_Read(reinterpret_cast<char*>(bytes.data()),
                                                            static_cast<u32>(bytes.size()), key);
  LOA_ClearReadFailed();
  return kit;
}

class ActMorphTest : public ActTest {
 protected:
  ACT* MorphAct(ACT_MorphKit* kit) {
    ACT* act = NewAct(mt_Kit);
    act->mpst_MorphKit = kit;
    act->mpo_MorphContext = std::make_unique<MorphContext>(act);
    return act;
  }
  void TearDown() override {
    for (ACT* act : mapo_Acts) act->mpst_MorphKit = nullptr;  // the kits are the test's
    ActTest::TearDown();
  }
  Kit mt_Kit;
};

TEST_F(ActMorphTest, ReadsTheKitAndSkipsWhatIsOutOfRange) {
  std::unique_ptr<ACT_MorphKit> kit = Read(KitV2());
  ASSERT_NE(kit, nullptr);
  EXPECT_EQ(kit->u16_Version, 2);
  ASSERT_NE(kit->apst_Sets[3], nullptr);
  EXPECT_EQ(kit->apst_Sets[3]->au32_Words, std::vector<u32>{0xAB});
  ASSERT_EQ(kit->ast_Targets.size(), 3u);
  EXPECT_EQ(kit->ast_Targets[1].u32_Index, 6u);
  ASSERT_EQ(kit->ast_Groups.size(), 1u);
  EXPECT_EQ(kit->ast_Groups[0].au16_Visuals, std::vector<u16>{9});
  EXPECT_EQ(kit->ast_Refs[0].u32_Morph, 4u);
  ASSERT_EQ(kit->apo_Expressions.size(), 6u);
  auto* node = static_cast<ACT_MorphExpressionNode*>(kit->apo_Expressions[0].get());
  EXPECT_EQ(kit->apo_ById[3], node);
  ASSERT_EQ(node->ast_Children.size(), 2u);  // 99 and the node itself are skipped
  EXPECT_EQ(node->ast_Children[1].po_Child, kit->apo_Expressions[2].get());
  EXPECT_EQ(kit->apo_Expressions[2]->po_Parent, node);
  EXPECT_EQ(kit->apo_Expressions[4]->po_Parent, kit->apo_Expressions[3].get());
  for (ACT_MorphExpression* e : kit->apo_ById) {
    if (e != nullptr) {
      EXPECT_EQ(e, node);  // the node of id 600 is in no slot
    }
  }

  // Translation: target 7 is past the targets and the folder's type-1
  // target adds nothing; the skeleton gets bone morph 5.
  ACT* act = MorphAct(kit.get());
  MorphContext& context = *act->mpo_MorphContext;
  context.b_AddExpression(MorphContext::LAYER_AI, 3, 0.5f);
  context.b_AddExpression(MorphContext::LAYER_AI, 0, 1.0f);  // names no node: the walk stops
  context.b_AddExpression(MorphContext::LAYER_AI, 3, 1.0f);
  mpo_Skl->mpst_Morph = std::make_unique<SKL_tt_MorphInstance>();
  mpo_Skl->InitMorphInstance();
  act->Apply();
  ASSERT_EQ(context.mst_Current.u32_Count, 2u);
  EXPECT_EQ(context.mst_Current.au32_Ids[0], 0u);
  EXPECT_EQ(context.mst_Current.au32_Ids[1], 7u);
  EXPECT_EQ(mpo_Skl->mpst_Morph->u32_UsedSlots, 1u);
  EXPECT_EQ(mpo_Skl->mpst_Morph->au32_Targets[0], 5u);
  EXPECT_FLOAT_EQ(mpo_Skl->mpst_Morph->af32_Weights[0], 0.5f);
  EXPECT_FLOAT_EQ(mpo_Skl->mpst_Morph->f32_Factor, 1.0f);
  // The next frame starts from a reset instance.
  act->ApplyAlways();
  act->Apply();
  EXPECT_EQ(mpo_Skl->mpst_Morph->u32_UsedSlots, 1u);
}

TEST_F(ActMorphTest, DuplicatesMergeByTheirMean) {
  std::unique_ptr<ACT_MorphKit> kit = Read(KitV2());
  ASSERT_NE(kit, nullptr);
  ACT* act = MorphAct(kit.get());
  MorphContext& context = *act->mpo_MorphContext;
  for (f32 f : {0.2f, 0.6f, 1.0f}) context.b_AddExpression(MorphContext::LAYER_AI, 3, f);
  context.ApplyExpressions(kFrameDt);
  ASSERT_EQ(context.mst_Current.u32_Count, 2u);
  EXPECT_FLOAT_EQ(context.f32_GetTargetFactor(0), 0.6f);
  EXPECT_FLOAT_EQ(context.f32_GetTargetFactor(1), 0.6f);
}

TEST_F(ActMorphTest, ChannelBlendsWeightAndRescale) {
  std::unique_ptr<ACT_MorphKit> kit = Read(KitV2());
  ASSERT_NE(kit, nullptr);
  ACT* act = MorphAct(kit.get());
  MorphContext& context = *act->mpo_MorphContext;
  // A blend of 12/60 s, a quarter run: to 24/60 s keeps the elapsed time
  // in proportion old / new.
  context.SetBlend(0, 12);
  context.mast_Channels[0].f32_Elapsed = 0.05f;
  context.SetBlend(0, 24);
  EXPECT_FLOAT_EQ(context.mast_Channels[0].f32_Duration, 0.4f);
  EXPECT_FLOAT_EQ(context.mast_Channels[0].f32_Elapsed, 0.025f);
  context.ResetBlend(0);
  EXPECT_EQ(context.mast_Channels[0].f32_Duration, 0.0f);

  // Channel 0 weighted by its blend; below 0.001 channel 1 waits.
  context.b_AddExpression(0, 3, 1.0f);
  context.b_AddExpression(1, 3, 0.6f);
  context.SetBlend(0, 600);  // 10 s
  context.ApplyExpressions(0.005f);
  EXPECT_EQ(context.mst_Current.u32_Count, 2u);
  context.mst_Current.u32_Count = 0;
  context.ApplyExpressions(4.995f);  // half way: 0.5 merged with 0.6
  ASSERT_EQ(context.mst_Current.u32_Count, 2u);
  EXPECT_FLOAT_EQ(context.f32_GetTargetFactor(0), 0.55f);

  // The blend with the captured targets.
  context.mst_Current.u32_Count = 0;
  context.b_AddTarget(0, 1.0f);
  context.SaveTargets();
  context.mst_Current.u32_Count = 0;
  context.b_AddTarget(0, 0.0f);
  context.b_AddTarget(2, 1.0f);
  context.ApplyTargetBlend(0.25f);
  EXPECT_FLOAT_EQ(context.f32_GetTargetFactor(0), 0.25f);
  EXPECT_FLOAT_EQ(context.f32_GetTargetFactor(1), 0.75f);
  // Full lists refuse more.
  for (u32 i = 0; i < ACT_kMorphEntries; ++i) context.b_AddExpression(1, 3, 0.0f);
  EXPECT_EQ(context.b_AddExpression(1, 3, 0.0f), 0u);
  EXPECT_EQ(context.mast_Channels[1].u32_Count, ACT_kMorphEntries);
}

// A version-0 curve y = 2x on [0, 1]: two linear keys.
std::vector<uint8_t> DoubleCurve() {
  rec::Writer w;
  w.U32(0).F32(0).F32(0).F32(1).F32(2).U32(10);
  w.F32(0).F32(0).F32(0).F32(0).F32(1.0f);  // kind 1 (linear), stored as a float
  w.F32(1).F32(1).F32(0).F32(0).F32(0.0f);
  return w.take();
}

TEST_F(ActMorphTest, OldKitsHandTheCurveToTheParent) {
  for (u16 version : {0, 1}) {
    rec::Writer w;
    w.U16(version).U8(0).U32(1).U32(1).U32(2);
    Name(w);
    w.U32(0).U32(0).U32(2).U32(0).U32(2);
    Header(w, version);
    w.U8(0).U32(1).U32(1).U32(0);  // node: no own curve, child 1, id 0
    Header(w, version);
    w.U32(0).U32(0).U32(1).Bytes(DoubleCurve());  // target 0 with its curve
    std::unique_ptr<ACT_MorphKit> kit = Read(w.take());
    ASSERT_NE(kit, nullptr) << version;
    auto* node = static_cast<ACT_MorphExpressionNode*>(kit->apo_Expressions[0].get());
    ASSERT_EQ(node->ast_Children.size(), 1u);
    EXPECT_NE(node->pst_GetCurve(0), nullptr);
    EXPECT_EQ(kit->apo_Expressions[1]->pst_Curve, nullptr);
    ACT* act = MorphAct(kit.get());
    act->mpo_MorphContext->b_AddExpression(1, 0, 0.25f);
    act->mpo_MorphContext->ApplyExpressions(kFrameDt);
    EXPECT_NEAR(act->mpo_MorphContext->f32_GetTargetFactor(0), 0.5f, 1e-5f) << version;
    act->mpst_MorphKit = nullptr;
  }
}

TEST_F(ActMorphTest, UnknownKindsEndTheKitAndShortKitsAreRefused) {
  rec::Writer w;
  w.U16(2).U8(0).U32(0).U32(0).U32(0).U32(3).U32(2).U32(9).U32(2);
  std::unique_ptr<ACT_MorphKit> kit = Read(w.take());
  ASSERT_NE(kit, nullptr);
  EXPECT_TRUE(kit->apo_Expressions.empty());

  const std::vector<uint8_t> full = KitV2();
  for (size_t n = 0; n < full.size(); ++n) {
    worldtest::Reports().clear();
    EXPECT_EQ(Read({full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)}), nullptr) << n;
    char key[32];
    std::snprintf(key, sizeof key, "$k%x", kKey);
    ASSERT_EQ(worldtest::Reports().size(), 1u) << n;
    EXPECT_NE(worldtest::Reports()[0].find(key), std::string::npos) << n;
    EXPECT_NE(worldtest::Reports()[0].find("cut short"), std::string::npos) << n;
  }
}

}  // namespace
}  // namespace animtest
