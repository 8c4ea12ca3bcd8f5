// The lips modifier: lips lists play only against a visual with morph
// data, expressions report their end, and the ".lip" record.

#include <cstring>

#include "anim_test_support.h"
#include "animmods_load_support.h"
#include "base/timer/tim_frame_timer.h"
#include "modifiers/anim/anim_modifiers.h"
#include "visual/gom_morph.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"

namespace animtest {
namespace {

using Lips = AnimTest;

// A list of one track (script, or a key kind for expressions) with events
// at the given frames (60 per second), known to the loader under a key so
// that users share it by count.
struct MemList {
  std::vector<uint8_t> events;
  EVE_tt_Track track{};
  EVE_tt_ListTracks list{};
  explicit MemList(u32 key, const std::vector<u16>& frames, u8 kind = EVE_kKindScript) {
    track.u8_Kind = kind;
    track.u8_Channel = 255;
    const u32 stride = EVE::u32_GetSizeOfEventTrl(&track);
    events.assign(frames.size() * stride, 0);
    for (size_t i = 0; i < frames.size(); ++i) std::memcpy(&events[i * stride], &frames[i], 2);
    track.p_Events = events.data();
    track.u16_EventCount = static_cast<u16>(frames.size());
    list.pst_Tracks = &track;
    list.u32_TrackCount = 1;
    list.u8_FramesPerSecond = 60;
    LOA_AddAddress(key, &list);
  }
  ~MemList() { (void)LOA_b_DeleteAddress(&list); }
};

// A visual modifier (type 3) with an id, showing a mesh that may carry a
// morph.
class MeshVisual : public K3D_visual {
 public:
  K3D_geometric* GetGeometric(i32 index) override { return index == 0 ? &mo_Mesh : nullptr; }
  K3D_geometric mo_Mesh;
};
class VisualMdf : public MDF {
 public:
  explicit VisualMdf(u16 id) {
    SetType(3);
    SetID(id);
    mo_Instance.mpo_Visual = &mo_Visual;
  }
  K3D_VisualInstance* po_GetVisualInstance() override { return &mo_Instance; }
  MeshVisual mo_Visual;
  K3D_VisualInstance mo_Instance;
};

class LipsTest : public Lips {
 protected:
  void SetUp() override {
    Lips::SetUp();
    mf32_SavedDt = TIM_gf_DT;
    TIM_gf_DT = 1.0f / 60.0f;
  }
  void TearDown() override {
    TIM_gf_DT = mf32_SavedDt;
    Lips::TearDown();
  }
  f32 mf32_SavedDt = 0.0f;
};

TEST_F(LipsTest, LipsPlayOnlyWithMorphDataAndANullListReleases) {
  OBJ* owner = Obj({0, 0, 0});
  VisualMdf* visual = new VisualMdf(5);
  owner->b_AddModifier(visual);
  MemList lips(0x0C002701, {0, 600});
  LIP* lip = LIP::spo_GetNewLIPInstance(owner, nullptr);
  ASSERT_EQ(lip->SetLips(&lips.list, 0.0f, 5), 1u);
  EXPECT_EQ(LOA_u32_GetRefCount(&lips.list), 2u);
  EXPECT_NE(lips.track.u16_Flags & 0x320, 0u);
  // No morph on the visual's mesh: nothing plays.
  lip->Apply();
  EXPECT_EQ(lip->mst_LipsParams.pst_Params[0].f32_Time, 0.0f);
  GOM::RegisterAll();
  auto* morph = static_cast<GOM_morph*>(visual->mo_Visual.mo_Mesh.po_AddGOM(GOM_morph::kType));
  ASSERT_NE(morph, nullptr);
  morph->UseIt(&visual->mo_Instance, 1);
  // Another id names no visual.
  lip->mu32_VisualId = 6;
  lip->Apply();
  EXPECT_EQ(lip->mst_LipsParams.pst_Params[0].f32_Time, 0.0f);
  lip->mu32_VisualId = 5;
  lip->Apply();
  EXPECT_NEAR(lip->mst_LipsParams.pst_Params[0].f32_Time, 1.0f / 60.0f, 1e-6);
  GOM_morph* found = nullptr;
  EXPECT_NE(LIP::po_GetLipsMorph(&found, owner, 5), nullptr);
  EXPECT_EQ(found, morph);
  // A null list lets go of the list and keeps the new visual id.
  LIP_LipsSet_C(lip, 0, 0.0f, 9);
  EXPECT_EQ(lip->mpst_Lips, nullptr);
  EXPECT_EQ(lip->mu32_VisualId, 9u);
  EXPECT_EQ(LOA_u32_GetRefCount(&lips.list), 1u);
  visual->mo_Visual.mo_Mesh.DestroyGeometryModifiers();
  lip->Destroy(1, 0);
  GOM::UnRegisterAll();
}

TEST_F(LipsTest, ExpressionEndReadsOneUntilANewExpressionIsSet) {
  OBJ* owner = Obj({0, 0, 0});
  MemList expression(0x0C002702, {0, 3}, EVE_kKindTranslation);
  MemList next(0x0C002703, {0, 600}, EVE_kKindTranslation);
  LIP* lip = LIP::spo_GetNewLIPInstance(owner, nullptr);
  LIP_ExpressionSet_C(lip, sys::ToU32(&expression.list), 0.0f);
  lip->Apply();
  EXPECT_EQ(LIP_ExpressionFinished_C(lip), 0);
  for (int i = 0; i < 4; ++i) lip->Apply();  // past the 3-frame list
  EXPECT_EQ(LIP_ExpressionFinished_C(lip), 1);
  LIP_ExpressionSet_C(lip, sys::ToU32(&next.list), 0.0f);
  EXPECT_EQ(LIP_ExpressionFinished_C(lip), 0);
  EXPECT_EQ(LOA_u32_GetRefCount(&expression.list), 1u);
  // A null expression releases the list; a second one does nothing.
  LIP_ExpressionSet_C(lip, 0, 0.0f);
  EXPECT_EQ(lip->mpst_Expression, nullptr);
  EXPECT_EQ(LOA_u32_GetRefCount(&next.list), 1u);
  LIP_ExpressionSet_C(lip, 0, 0.0f);
  EXPECT_EQ(LOA_u32_GetRefCount(&next.list), 1u);
  lip->Destroy(1, 0);
}

TEST_F(LipsTest, ResetMorphsReinitialisesTheBonesMorphs) {
  OBJ* owner = Obj({0, 0, 0});
  OBJ* root = Obj({0, 0, 0});
  SKL* skl = MakeSkeleton(owner, Model({{root, SKL_kBoneDefault, 0, 0, 0xFFFF}}));
  VisualMdf* visual = new VisualMdf(1);
  skl->po_GetBoneObjByChannel(0)->b_AddModifier(visual);
  GOM::RegisterAll();
  auto* morph = static_cast<GOM_morph*>(visual->mo_Visual.mo_Mesh.po_AddGOM(GOM_morph::kType));
  ASSERT_NE(morph, nullptr);
  morph->UseIt(&visual->mo_Instance, 1);
  MORPH_tt_Instance* record = morph->pt_GetInstance(&visual->mo_Instance);
  const u32 ids[2] = {3, 4};
  const f32 weights[2] = {0.5f, 1.0f};
  GOM_morph::SetInstanceChannels(record, ids, weights, 2);
  LIP* lip = LIP::spo_GetNewLIPInstance(owner, nullptr);
  lip->mpo_Skeleton = skl;
  lip->ResetMorphs();
  EXPECT_EQ(record->u32_Count, 0u);
  EXPECT_EQ(record->po_Instance, &visual->mo_Instance);
  visual->mo_Visual.mo_Mesh.DestroyGeometryModifiers();
  lip->Destroy(1, 0);
  skl->Destroy(1, 0);
  GOM::UnRegisterAll();
}

using LipsLoad = AnimModsLoad;

TEST_F(LipsLoad, RecordIsTheCommonHeaderOnly) {
  rec::Writer good;
  good.U32(0x1).U16(0).U16(27);  // control, version, type 27
  rec::Writer cut;
  cut.U32(0x1).U16(0);
  Open({wtool::MakeEntry("a.lip", 0x0C002700, good.take()), wtool::MakeEntry("b.lip", 0x0C002701, cut.take())});
  LIP* lip = Load<LIP>(0x0C002700, LIP::p_Callback_LoadLIP);
  ASSERT_NE(lip, nullptr);
  EXPECT_EQ(lip->u32_GetAbleFlags(), 0x10u);
  lip->Destroy(1, 0);
  EXPECT_EQ(Load<LIP>(0x0C002701, LIP::p_Callback_LoadLIP), nullptr);
  LOA_ClearReadFailed();
  EXPECT_TRUE(Reported("lips with key"));
}

}  // namespace
}  // namespace animtest
