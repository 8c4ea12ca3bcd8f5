// The actions modifier: items repeat and chain, loop items and the finished
// state, transitions (blend lengths, via actions, time-ratio modes),
// requests made during event play, levels of detail with balanced frame
// groups, static actions and root motion.

#include <cstring>
#include <memory>

#include "act_test_support.h"
#include "engine/core/vid_engine.h"

namespace animtest {
namespace {

TEST_F(ActTest, ItemsRepeatAndChainAndLoopItem255HoldsTheLastPose) {
  Clip a(6, 0, 1.0f), b(6, 0, 2.0f);  // 0.1 s each
  Kit kit;
  kit.Add(0, {Item(a, 2), Item(b, 1)});
  kit.Add(1, {Item(a, 2), Item(b, 1)}, 1);  // loops on its second item
  ACT* act = NewAct(kit);
  act->SetAction(0, 0, 0);
  EXPECT_EQ(Eval(act).u16_Action, 0);
  EXPECT_EQ(Eval(act).u8_Item, 0);
  EXPECT_FLOAT_EQ(Limb(), 1.0f);
  Frames(act, 3, 0.04f);  // 0.12 s: the first item plays its second time
  EXPECT_EQ(Eval(act).u8_Item, 0);
  EXPECT_EQ(Eval(act).u8_Repeat, 1);
  EXPECT_NEAR(Time(act), 0.02f, 1e-4f);
  Frames(act, 3, 0.04f);  // 0.24 s: the second item
  EXPECT_EQ(Eval(act).u8_Item, 1);
  EXPECT_NEAR(Time(act), 0.04f, 1e-4f);
  EXPECT_FLOAT_EQ(Limb(), 2.0f);
  EXPECT_EQ(act->b_IsFinished(0), 0u);
  Frames(act, 3, 0.04f);  // 0.36 s: past the end
  EXPECT_EQ(act->b_IsFinished(0), 1u);
  EXPECT_EQ(Eval(act).u8_Item, 1);
  const f32 held = Time(act);
  Frames(act, 2, 0.04f);
  EXPECT_EQ(act->b_IsFinished(0), 1u);
  EXPECT_FLOAT_EQ(Limb(), 2.0f);
  EXPECT_EQ(Time(act), held);  // held at the end, time no longer passes

  act->SetAction(0, 1, 0);  // a finished action is left at once
  Frames(act, 9, 0.04f);
  EXPECT_EQ(act->b_IsFinished(0), 0u);
  EXPECT_EQ(Eval(act).u8_Item, 1);
  EXPECT_NEAR(Time(act), 0.06f, 1e-4f);
}

TEST_F(ActTest, TransitionBlendsOverItsLengthOrNotAtAll) {
  Clip a(12, 0, 1.0f), b(12, 0, 3.0f), c(12, 0, 5.0f);
  Kit kit;
  kit.Add(0, {Item(a, 1, {{1, -1, 5, 0, 0}, {2, -1, 0, 0, 0}})}, 0);
  kit.Add(1, {Item(b)}, 0);
  kit.Add(2, {Item(c)}, 0);
  ACT* act = NewAct(kit);
  act->SetAction(0, 0, 0);
  Frames(act, 2, 1.0f / 60.0f);
  // Length 0: no blend, the new pose at once.
  act->SetAction(0, 2, 0);
  EXPECT_EQ(act->mapst_Layers[0]->u8_Blend, 0);
  EXPECT_FLOAT_EQ(Limb(), 5.0f);
  act->SetAction(0, 0, 0);
  Frames(act, 2, 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(Limb(), 1.0f);
  // Length 5: (5 + 1) / 60 s of blend from the previous pose.
  act->SetAction(0, 1, 0);
  EXPECT_EQ(act->mapst_Layers[0]->u8_Blend, 5);
  f32 last = Limb();
  EXPECT_LT(last, 3.0f);
  u32 frames = 0;
  while (act->mapst_Layers[0]->u8_Blend != 0 && frames < 20) {
    Frames(act, 1, 1.0f / 60.0f);
    ++frames;
    EXPECT_GE(Limb(), last - 1e-5f);
    last = Limb();
  }
  // 0.1 s of frames of 1/60 s: the first started with the request, the
  // last may fall a rounding short of the end.
  EXPECT_GE(frames, 4u);
  EXPECT_LE(frames, 7u);
  EXPECT_FLOAT_EQ(Limb(), 3.0f);
  // The same length lasts a sixtieth less on the morph layer.
  EXPECT_EQ(ACT::f32_BlendDuration(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(ACT::f32_BlendDuration(0, 5), 0.1f);
  EXPECT_FLOAT_EQ(ACT::f32_BlendDuration(ACT_kMorphLayer, 5), 5.0f / 60.0f);
  EXPECT_EQ(ACT::f32_BlendDuration(ACT_kMorphLayer, 0), 0.0f);
}

TEST_F(ActTest, ViaActionsAndTimeRatioModes) {
  Clip a(6, 0, 1.0f), b(6, 0, 2.0f), c(12, 0, 3.0f);
  Kit kit;
  kit.Add(0, {Item(a, 1, {{2, 1, 0, 0, 0}, {3, -1, 0, ACT_kTransKeepRatio, 0}, {4, -1, 0, ACT_kTransMirrorRatio, 0}})},
          0);
  kit.Add(1, {Item(b)});
  kit.Add(2, {Item(c)}, 0);
  kit.Add(3, {Item(c)}, 0);
  kit.Add(4, {Item(c)}, 0);
  ACT* act = NewAct(kit);
  act->SetAction(0, 0, 0);
  // Via: action 1 plays now, the destination follows when it ends.
  act->SetAction(0, 2, 0);
  EXPECT_EQ(Eval(act).u16_Action, 1);
  EXPECT_EQ(act->b_IsTransition(0), 1u);
  EXPECT_EQ(act->mapst_Layers[0]->u16_Destination, 2);
  // Asking again for the destination changes nothing.
  act->SetAction(0, 2, 0);
  EXPECT_EQ(Eval(act).u16_Action, 1);
  // SetAction on the running action only drops the running transition...
  Frames(act, 2, 0.02f);
  act->SetAction(0, 1, 0);
  EXPECT_EQ(act->b_IsTransition(0), 0u);
  EXPECT_EQ(Eval(act).u16_Action, 1);
  EXPECT_NEAR(Time(act), 0.04f, 1e-4f);
  // ... unless forced: it restarts.
  act->SetAction(0, 1, ACT_kSetForce);
  EXPECT_NEAR(Time(act), 0.0f, 1e-6f);

  act->SetAction(0, 0, ACT_kSetForce);
  act->SetAction(0, 2, 0);
  Frames(act, 6, 0.02f);  // 0.12 s: the via action (0.1 s) ended
  EXPECT_EQ(Eval(act).u16_Action, 2);
  EXPECT_NEAR(Time(act), 0.02f, 1e-4f);

  // Time-ratio modes: a quarter into action 0 gives a quarter (mode 1) or
  // three quarters (mode 2) into the new list.
  const struct {
    u32 target;
    f32 want;
  } modes[] = {{3, 0.05f}, {4, 0.15f}};
  for (const auto& m : modes) {
    act->SetAction(0, 0, ACT_kSetForce);
    act->SetCurTime(0, 0.025f, 1);
    act->SetAction(0, m.target, 0);
    EXPECT_EQ(Eval(act).u16_Action, m.target);
    EXPECT_NEAR(Time(act), m.want, 1e-4f) << m.target;
  }
}

TEST_F(ActTest, RequestDuringEventPlayAppliesAtTheNextPlayWithTheTimeLeft) {
  Clip a(60, 0, 1.0f), b(60, 0, 2.0f);
  Kit kit;
  kit.Add(0, {Item(a)}, 0);
  kit.Add(1, {Item(b)}, 0);
  ACT* act = NewAct(kit);
  act->SetAction(0, 0, 0);
  EVE::mb_EventPlayTrl = 1;
  EVE::mf32_EventPlayTrlDT = 0.01f;
  act->SetAction(0, 1, 0);
  EVE::mb_EventPlayTrl = 0;
  EXPECT_EQ(Eval(act).u16_Action, 0);
  EXPECT_EQ(act->mapst_Layers[0]->u16_Pending, 1);
  Frames(act, 1, 0.05f);
  EXPECT_EQ(Eval(act).u16_Action, 1);
  EXPECT_EQ(act->mapst_Layers[0]->u16_Pending, ACT_kNoAction);
  EXPECT_NEAR(Time(act), 0.04f, 1e-4f);
  EXPECT_FLOAT_EQ(Limb(), 2.0f);
}

TEST_F(ActTest, LevelsOfDetailBalanceFrameGroupsAndSkipFrames) {
  Kit kit;
  ACT* acts[3] = {NewAct(kit), NewAct(kit), NewAct(kit)};
  for (ACT* act : acts) act->SetLODLevel(3);
  EXPECT_EQ(acts[0]->mi8_FrameGroup, 1);
  EXPECT_EQ(acts[1]->mi8_FrameGroup, 0);
  EXPECT_EQ(acts[2]->mi8_FrameGroup, 2);
  // Levels out of range are held to 1..3; leaving level 3 frees the group.
  acts[2]->SetLODLevel(0);
  EXPECT_EQ(acts[2]->mu32_LODLevel, 1u);
  EXPECT_EQ(ACT::mi8_SizeInLODGroup[4], 0);
  acts[2]->SetLODLevel(40);
  EXPECT_EQ(acts[2]->mu32_LODLevel, 3u);
  EXPECT_EQ(acts[2]->mi8_FrameGroup, 2);

  ACT::mpfn_FrameCounter = &FrameCounter;
  for (g_Frame = 0; g_Frame < 3; ++g_Frame) {
    acts[0]->BeforeApply();
    const bool plays = g_Frame % 3 == 1;
    EXPECT_EQ(acts[0]->mb_Ticked, plays ? 1u : 0u) << g_Frame;
    EXPECT_EQ((acts[0]->mu8_PlayFlags & ACT_kPlayRootOnly) != 0, !plays) << g_Frame;
  }
  EXPECT_EQ(acts[0]->mu32_Skipped, 1u);
}

// The skeleton's level of detail follows the character's place on screen:
// the limb, a level-2 bone, takes the clip only while the character is seen
// near enough; otherwise it stays in its initial pose.
TEST_F(ActTest, BonesAboveThePlayLevelAreLeftWhenFarOrUnseen) {
  SKL::mb_ActivateLOD = 1;
  mpo_Skl->mpst_Model->ast_Bones[1].u16_LOD = 2;
  Clip walk(60, 0, 0.0f, 6.0f);  // the limb goes from 0 to 6 in a second
  Kit kit;
  kit.Add(0, {Item(walk)}, 0);
  kit.Add(1, {Item(walk)}, 0, ACT_kActionNotOffScreen);
  ACT* act = NewAct(kit);
  // View 0 looks from the origin; the character stands 10 away.
  mpo_Skl->MeasureVisibilityRatio();
  const u8 near = mpo_Skl->mu8_VisibilityRatio;
  ASSERT_GT(near, 10);
  const u8 thresholds[] = {0, 1, near, near, near};
  std::memcpy(mpo_Skl->mau8_LODThresholds, thresholds, sizeof thresholds);
  K3D_BasicGraphicInstance* bounds = mpo_Skl->mpo_BoundsInstance;
  ViD_tt_View& view = ViD_gpo_Engine->mast_Views[0];

  struct Case {
    const char* name;
    f32 camera;  // x of the camera
    f32 unseen;  // seconds since the visibility pass last saw the bounds
    u32 level;
    bool posed;
  };
  act->SetAction(0, 0, 0);
  f32 time = 0.0f;
  for (const Case& c :
       {Case{"near", 0, 0, 4, true}, Case{"ten times farther", -90, 0, 1, false}, Case{"seen lately", 0, 0.9f, 4, true},
        Case{"unseen past a second", 0, 1.5f, 0, false}, Case{"seen again", 0, 0, 4, true}}) {
    SCOPED_TRACE(c.name);
    const MTH_tt_Matrix44 camera = enginetest::CameraAt(c.camera, 0, 0);
    view.st_Camera.SetMatrix(&camera);
    bounds->mf32_LastDisplayTime = TIM_gf_Time - c.unseen;
    Frames(act, 1, 0.1f);
    time += 0.1f;
    EXPECT_EQ(mpo_Skl->mu32_PlayLevel, c.level);
    // The root, a level-0 bone, plays on at every level.
    EXPECT_NEAR(Time(act), time, 1e-4f);
    EXPECT_NEAR(Limb(), c.posed ? 6.0f * time : 0.0f, 1e-4f);
  }

  // An action kept from playing off screen does not advance while unseen.
  act->SetAction(0, 1, 0);
  Frames(act, 1, 0.1f);
  EXPECT_NEAR(Time(act), 0.1f, 1e-4f);
  bounds->mf32_LastDisplayTime = TIM_gf_Time - 1.5f;
  Frames(act, 2, 0.1f);
  EXPECT_EQ(mpo_Skl->mu8_VisibilityRatio, 0u);
  EXPECT_NEAR(Time(act), 0.1f, 1e-4f);
}

TEST_F(ActTest, StaticActionsSkipTheirUnchangedFrames) {
  Clip a(60, 0, 1.0f);
  Kit kit;
  kit.Add(0, {Item(a)}, 0, ACT_kActionStatic);
  ACT* act = NewAct(kit);
  act->SetAction(0, 0, 0);
  Frames(act, 1, 0.05f);  // records the action as seen
  EXPECT_NEAR(Time(act), 0.05f, 1e-5f);
  Frames(act, 3, 0.05f);
  EXPECT_NEAR(Time(act), 0.05f, 1e-5f);
}

TEST_F(ActTest, RootMotionBecomesADynamicsVelocityOrTheObjectsMatrix) {
  Clip walk(12, 6.0f, 0.0f);  // the root moves 6 units in 0.1 s, then back
  Kit kit;
  kit.Add(0, {Item(walk, 1, {}, ACT_kMagicTranslation)}, 0);
  ACT* act = NewAct(kit);
  ACT::mpfn_SetDynVelocity = &RecordDyn;
  act->SetAction(0, 0, 0);
  Frames(act, 1, 1.0f / 60.0f);
  ASSERT_EQ(g_DynCalls.size(), 1u);
  EXPECT_EQ(g_DynCalls[0].object, mo_Owner);
  EXPECT_NEAR(g_DynCalls[0].velocity.x, 60.0f, 1e-2f);
  EXPECT_NEAR(g_DynCalls[0].velocity.y, 0.0f, 1e-4f);
  EXPECT_NEAR(mo_Owner->pt_GetMatrix(0, 1)->t_Translation.x, kOwnerX, 1e-6f);
  // Without dynamics the object itself moves.
  ACT::mpfn_SetDynVelocity = nullptr;
  Frames(act, 2, 1.0f / 60.0f);
  EXPECT_NEAR(mo_Owner->pt_GetMatrix(0, 1)->t_Translation.x, kOwnerX + 2.0f, 1e-3f);
}

TEST_F(ActTest, ReinitStartsActionZeroAndMergedActionsComeAndGo) {
  Clip a(60, 0, 1.0f), b(60, 0, 2.0f);
  Kit kit, other;
  kit.Add(0, {Item(a)}, 0);
  ACT_tt_Action* merged = other.Add(3, {Item(b)}, 0);
  LOA_AddAddress(0x0C00AC01, merged);  // the other kit's reference
  ACT* act = NewAct(kit);
  act->mpo_Skeleton = nullptr;
  act->Reinit();  // finds the skeleton and starts action 0
  EXPECT_EQ(act->mpo_Skeleton, mpo_Skl);
  EXPECT_EQ(Eval(act).u16_Action, 0);
  EXPECT_FLOAT_EQ(Limb(), 1.0f);
  // A merged action can be played; the next reinit takes it out again.
  ACT::MergeAck(&kit.kit, &other.kit, 0, act);
  EXPECT_EQ(kit.kit.apst_Actions[3], merged);
  EXPECT_EQ(LOA_u32_GetRefCount(merged), 2u);
  act->SetAction(0, 3, 0);
  EXPECT_FLOAT_EQ(Limb(), 2.0f);
  act->Reinit();
  EXPECT_EQ(kit.kit.apst_Actions[3], nullptr);
  EXPECT_EQ(LOA_u32_GetRefCount(merged), 1u);  // the other kit's, untouched
  EXPECT_EQ(Eval(act).u16_Action, 0);
  EXPECT_EQ(LOA_b_DeleteAddress(merged), 1u);
}

TEST_F(ActTest, SignalMatchedBlendTimeFallsBackWithoutMatchingSignals) {
  Clip before(60, 0, 1.0f), now(60, 0, 2.0f);
  Kit kit;
  ACT* act = NewAct(kit);
  ACT_tt_Layer* l = act->mapst_Layers[0];
  l->pst_KeptList = &before.list;
  l->pst_List = &now.list;
  EXPECT_EQ(act->f32_FindBlendTime(0, 0.5f), 0.0f);  // the new list has no signals
  EVE_tt_ListSignalTracks none{};
  none.u16_Word = 30;  // the default signal frame
  now.list.pst_SignalTracks = &none;
  EXPECT_FLOAT_EQ(act->f32_FindBlendTime(0, 0.5f), 0.5f);  // no signal track: 30 / 60
  EVE_tt_SignalTrack track{};
  track.u32_Id = 4;
  EVE_tt_ListSignalTracks one{};
  one.u16_Word = 12;
  one.u32_Count = 1;
  one.pst_Tracks = &track;
  now.list.pst_SignalTracks = &one;
  EXPECT_EQ(act->f32_FindBlendTime(0, 0.5f), 0.0f);  // the previous list has none
  EVE_tt_SignalTrack other{};
  other.u32_Id = 9;  // no track of that id in the new list
  EVE_tt_ListSignalTracks previous{};
  previous.u32_Count = 1;
  previous.pst_Tracks = &other;
  before.list.pst_SignalTracks = &previous;
  EXPECT_FLOAT_EQ(act->f32_FindBlendTime(0, 0.5f), 0.2f);  // 12 / 60
  EXPECT_EQ(act->f32_FindBlendTime(6, 0.5f), 0.0f);
  l->pst_KeptList = nullptr;
  l->pst_List = nullptr;
}

TEST_F(ActTest, LayerIdsAndRequestsOutOfRangeAreIgnored) {
  Clip a(6, 0, 1.0f);
  Kit kit;
  kit.Add(0, {Item(a)}, 7);  // a loop item past the items ends the action
  kit.Add(1, {});            // no items
  ACT* act = NewAct(kit);
  act->SetAction(6, 0, 0);
  act->SetAction(0, 512, 0);
  act->SetAction(0, 3, 0);  // empty slot
  act->SetAction(0, 1, 0);
  EXPECT_EQ(Eval(act).u16_Action, ACT_kNoAction);
  act->SetPlaySpeed(6, 2.0f);
  act->SetCurTime(9, 1.0f, 0);
  EXPECT_EQ(act->b_IsFinished(6), 0u);
  EXPECT_EQ(act->b_IsTransition(6), 0u);
  act->SetAction(0, 0, 0);
  Frames(act, 4, 0.04f);
  EXPECT_EQ(act->b_IsFinished(0), 1u);
  act->IFVSetf(100, 0.5f);
  EXPECT_FLOAT_EQ(act->IFVGetf(100), 0.5f);
  EXPECT_EQ(act->IFVGetf(3), 0.0f);
}

}  // namespace
}  // namespace animtest
