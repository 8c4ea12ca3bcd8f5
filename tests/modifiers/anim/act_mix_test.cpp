// The actions modifier's mix layers (weights, ramps, channel masks, blend and
// additive), the transition blend, signals with their triggers, copy-cats
// and the per-LOD track lists of the list players.

#include <algorithm>
#include <cmath>

#include "act_test_support.h"
#include "modifiers/anim/skl_skeleton.h"

namespace animtest {
namespace {

constexpr f32 kFrame = 1.0f / 60.0f;

class ActMixTest : public ActTest {
 protected:
  void TearDown() override {
    ACT::mb_CopyCatTest = 0;
    ACT::mpfn_CallTrigger = nullptr;
    ActTest::TearDown();
  }
  // Layer 0 holds the limb at x = 1, the mix action at x = 3.
  ACT* Start(Kit& kit, Clip& base, Clip& mix) {
    kit.Add(0, {Item(base)}, 0);
    kit.Add(1, {Item(mix)}, 0);
    ACT* act = NewAct(kit);
    act->SetAction(0, 0, 0);
    Frames(act, 1, kFrame);
    return act;
  }
  static const ACT_tt_Mix& Mix(ACT* act, u32 layer) { return act->mapst_Layers[layer]->st_Mix; }
};

TEST_F(ActMixTest, RampsInAndOutOverTheirLengths) {
  Clip base(60, 0, 1.0f), mix(60, 0, 3.0f);
  Kit kit;
  ACT* act = Start(kit, base, mix);
  // Fade-in 0: full weight after one sixtieth of a second.
  EXPECT_EQ(act->u32_AddMixAction(1, ACT_kMixAllChannels, 1.0f, 0, 0, 0, nullptr), 1u);
  Frames(act, 1, kFrame);
  EXPECT_FLOAT_EQ(Limb(), 3.0f);
  act->MixOff(1);
  Frames(act, 1, kFrame);  // fade-out 0 falls in one sixtieth too
  EXPECT_FLOAT_EQ(Limb(), 1.0f);
  EXPECT_EQ(Mix(act, 1).u8_Flags & ACT_kMixOn, 0);

  // Fade-in 5: the weight rises linearly over 0.1 s.
  EXPECT_EQ(act->u32_AddMixAction(1, ACT_kMixAllChannels, 1.0f, 5, 2, 0, nullptr), 1u);
  for (u32 k = 1; k <= 3; ++k) {
    Frames(act, 1, kFrame);
    EXPECT_NEAR(Limb(), 1.0f + 2.0f * static_cast<f32>(k) / 6.0f, 1e-4f) << k;
  }
  // Fade-out 2 from half the ramp: down to nothing in exactly 3/60 s.
  act->MixOff(1);
  Frames(act, 2, kFrame);
  EXPECT_NEAR(Limb(), 1.0f + 1.0f / 3.0f, 1e-4f);
  EXPECT_NE(Mix(act, 1).u8_Flags & ACT_kMixOn, 0);
  Frames(act, 1, kFrame);
  EXPECT_EQ(Mix(act, 1).u8_Flags & ACT_kMixOn, 0);
  EXPECT_FLOAT_EQ(Limb(), 1.0f);
}

TEST_F(ActMixTest, TinyWeightsSkipTheLayerAndValuesScaleIt) {
  Clip base(60, 0, 1.0f), mix(60, 0, 3.0f);
  Kit kit;
  ACT* act = Start(kit, base, mix);
  EXPECT_EQ(act->u32_AddMixAction(1, ACT_kMixAllChannels, 0.001f, 0, 0, 2, nullptr), 2u);
  Frames(act, 2, kFrame);
  EXPECT_FLOAT_EQ(Limb(), 1.0f);
  EXPECT_EQ(Time(act, 2), 0.0f);  // not even played
  act->SetMixValue(2, 0.25f);
  Frames(act, 1, kFrame);
  EXPECT_NEAR(Limb(), 1.5f, 1e-5f);
  EXPECT_GT(Time(act, 2), 0.0f);
  act->SetMixValue(2, 7.0f);  // held to 1
  EXPECT_EQ(Mix(act, 2).f32_Value, 1.0f);

  // Refusals: no such action, a layer mixing another action, layers past 4.
  EXPECT_EQ(act->u32_AddMixAction(512, 0, 1.0f, 0, 0, 0, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(act->u32_AddMixAction(0, 0, 1.0f, 0, 0, 2, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(act->u32_AddMixAction(1, 0, 1.0f, 0, 0, 5, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(act->u32_AddMixAction(7, 0, 1.0f, 0, 0, 0, nullptr), 0xFFFFFFFFu);  // empty slot
  // Layer 0 picks the first layer that is off or plays the action.
  EXPECT_EQ(act->u32_AddMixAction(1, 0, 1.0f, 0, 0, 0, nullptr), 1u);
  EXPECT_EQ(act->u32_AddMixAction(0, 0, 1.0f, 0, 0, 0, nullptr), 3u);
}

TEST_F(ActMixTest, ChannelMasksChooseTheBonesTheLayerTakes) {
  Clip base(60, 0, 1.0f), mix(60, 0, 3.0f);
  Kit kit;
  ACT* act = Start(kit, base, mix);
  u32 limbOnly[8] = {0x2};
  const struct {
    u32 flags;
    const u32* channels;
    f32 limb;
  } cases[] = {{ACT_kMixAllChannels, nullptr, 3.0f}, {0, nullptr, 1.0f}, {0, limbOnly, 3.0f}};
  for (const auto& c : cases) {
    act->u32_SetMixAction(1, c.flags, 1.0f, 0, 0, 1, 1, c.channels);
    Frames(act, 1, kFrame);
    EXPECT_FLOAT_EQ(Limb(), c.limb) << c.flags;
  }
  act->SetMixChannel(1, 1, 0);
  Frames(act, 1, kFrame);
  EXPECT_FLOAT_EQ(Limb(), 1.0f);
  // Channel 255 and the morph layer cannot be set.
  act->SetMixChannel(1, 255, 1);
  act->SetMixChannel(5, 3, 1);
  EXPECT_EQ(Mix(act, 1).au32_Channels[7], 0u);
  EXPECT_EQ(Mix(act, 5).au32_Channels[0], 0u);
  act->SetMixChannel(1, 254, 1);
  EXPECT_EQ(Mix(act, 1).au32_Channels[7], 0x40000000u);
  EXPECT_EQ(ACT::b_GetMixChannel(nullptr, 300), 1u);
}

TEST_F(ActMixTest, AdditiveMixAddsTheDifferenceFromTheInitialPose) {
  Clip base(60, 0, 1.0f), mix(60, 0, 3.0f);
  Kit kit;
  ACT* act = Start(kit, base, mix);
  // The difference the layer adds grows with its weight.
  act->u32_AddMixAction(1, ACT_kMixAdditive | ACT_kMixAllChannels, 1.0f, 0, 0, 1, nullptr);
  Frames(act, 1, kFrame);
  const f32 full = Limb() - 1.0f;
  EXPECT_GT(std::fabs(full), 0.5f);
  act->SetMixValue(1, 0.5f);
  Frames(act, 1, kFrame);
  EXPECT_NEAR(Limb() - 1.0f, 0.5f * full, 1e-4f);
  // Keeping the translation keeps the pose below.
  act->u32_SetMixAction(1, ACT_kMixAdditive | ACT_kMixAllChannels | ACT_kMixKeepTranslation, 0.5f, 0, 0, 1, 1,
                        nullptr);
  Frames(act, 1, kFrame);
  EXPECT_NEAR(Limb(), 1.0f, 1e-5f);
}

TEST_F(ActMixTest, BlendMatrixEndpointsAndKeptParts) {
  MTH_tt_TrMatrix a, b, out;
  MTH_TrMatrixSetIdentity(&a);
  MTH_TrMatrixSetIdentity(&b);
  a.t_Translation = {1, 2, 3};
  b.t_Translation = {5, 6, 7};
  MTH_tt_Quaternion q{0.0f, 0.0f, std::sin(0.5f), std::cos(0.5f)};
  MTH_TrMatrixSetRotation(&b, &q);
  MTH_TrMatrixSetScale(&b, 2.0f, 2.0f, 2.0f);
  ACT::PlayBlendMatrix(&out, &a, &b, 0.001f, 1, 1, 1);
  EXPECT_EQ(std::memcmp(&out, &a, sizeof out), 0);
  ACT::PlayBlendMatrix(&out, &a, &b, 0.999f, 1, 1, 1);
  EXPECT_EQ(std::memcmp(&out, &b, sizeof out), 0);
  ACT::PlayBlendMatrix(&out, &a, &b, 0.25f, 1, 1, 1);
  EXPECT_FLOAT_EQ(out.t_Translation.x, 2.0f);
  MTH_tt_Matrix44 s;
  MTH_TrMatrixGetScale(&s, &out);
  EXPECT_NEAR(s.m00, 1.25f, 1e-5f);
  // Without translation, rotation or scale the second one's is taken.
  ACT::PlayBlendMatrix(&out, &a, &b, 0.25f, 0, 0, 0);
  EXPECT_FLOAT_EQ(out.t_Translation.z, 7.0f);
  EXPECT_NEAR(out.t_Rotation.m01, b.t_Rotation.m01, 1e-6f);
  MTH_TrMatrixGetScale(&s, &out);
  EXPECT_NEAR(s.m11, 2.0f, 1e-5f);
}

TEST_F(ActMixTest, TransitionBlendFadesThePreviousPoseLinearly) {
  Clip a(60, 0, 1.0f), b(60, 0, 3.0f);
  Kit kit;
  kit.Add(0, {Item(a, 1, {{1, -1, 5, 0, 0}})}, 0);
  kit.Add(1, {Item(b)}, 0);
  ACT* act = NewAct(kit);
  act->SetAction(0, 0, 0);
  Frames(act, 2, kFrame);
  act->SetAction(0, 1, 0);  // (5 + 1)/60 s from the limb at 1
  // The request's own frame and the next one both stand one sixtieth in.
  for (u32 k = 1; k <= 5; ++k) {
    Frames(act, 1, kFrame);
    EXPECT_NEAR(Limb(), 3.0f - 2.0f * static_cast<f32>(6 - k) / 6.0f, 1e-4f) << k;
  }
  // The sixth frame ends the blend, or a rounding short of it the next.
  Frames(act, 1, kFrame);
  EXPECT_NEAR(Limb(), 3.0f, 1e-4f);
  Frames(act, 1, kFrame);
  EXPECT_FLOAT_EQ(Limb(), 3.0f);
  EXPECT_EQ(act->mapst_Layers[0]->u8_Blend, 0);
}

// ---- Signals.

struct TriggerCall {
  const void* trigger;
  i32 context, start, end;
  f32 startTime;
};
std::vector<TriggerCall> g_Triggers;
void RecordTrigger(void* trigger, u32) {
  g_Triggers.push_back({trigger, ACT::mi32_CBCallContext, ACT::mi32_CBStartFrame, ACT::mi32_CBEndFrame,
                        ACT::mf32_CBStartTime});
}

TEST_F(ActMixTest, SignalsAreCollectedAndTriggersRunOnEnterDuringAndExit) {
  Clip clip(60, 0, 1.0f);
  // Frames 10 to 14 carry signal 1 and four triggers.
  EVE_tt_Signal signal{1, 10, 5, 0};
  EVE_tt_SignalTrigger triggers[4]{};
  const u16 flags[4] = {0x2 | 0x100, 0x100, 0x200, 0x400};  // once (whatever else), enter, exit, during
  for (u32 i = 0; i < 4; ++i) triggers[i] = {{}, 10, 5, flags[i]};
  EVE_tt_SignalTrack track{7, 1, &signal, 4, triggers, 0, nullptr, 0};
  EVE_tt_ListSignalTracks tracks{0, 1, &track};
  clip.list.pst_SignalTracks = &tracks;
  clip.list.u32_Flags |= EVE_kListSignals;
  Kit kit;
  kit.Add(0, {Item(clip)}, 0);
  ACT* act = NewAct(kit);
  ACT::mpfn_CallTrigger = &RecordTrigger;
  g_Triggers.clear();
  act->SetAction(0, 0, 0);
  Frames(act, 9, kFrame);  // frames 0 to 9
  EXPECT_TRUE(g_Triggers.empty());
  EXPECT_EQ(act->pt_GetSignals(7), nullptr);

  const auto contexts = [] {
    std::vector<i32> out;
    for (const TriggerCall& c : g_Triggers) out.push_back(c.context);
    g_Triggers.clear();
    return out;
  };
  Frames(act, 1, kFrame);  // 9 -> 10: enter
  ASSERT_NE(act->pt_GetSignals(7), nullptr);
  EXPECT_EQ(act->pt_GetSignals(7)->size(), 1u);
  EXPECT_EQ(g_Triggers[0].trigger, triggers[0].au8_Trigger);
  EXPECT_EQ(g_Triggers[0].start, 10);
  EXPECT_EQ(g_Triggers[0].end, 14);
  EXPECT_FLOAT_EQ(g_Triggers[0].startTime, 10.0f / 60.0f);
  EXPECT_EQ(contexts(), (std::vector<i32>{23, 1, 2}));
  EXPECT_EQ(ACT::mi32_CBCallContext, 0);
  EXPECT_EQ(ACT::mi32_CBStartFrame, -1);
  Frames(act, 4, kFrame);  // to 14: during, and the exit on reaching 14
  EXPECT_EQ(contexts(), (std::vector<i32>{2, 2, 2, 4, 2}));
  ASSERT_NE(act->pt_GetSignals(7), nullptr);
  // 14 -> 15 still meets the triggers' span, but no longer collects the
  // signal.
  Frames(act, 1, kFrame);
  EXPECT_EQ(act->pt_GetSignals(7), nullptr);
  EXPECT_EQ(contexts(), (std::vector<i32>{2}));
  Frames(act, 1, kFrame);
  EXPECT_TRUE(contexts().empty());

  // Going back over the span within one arming: once and enter stay done.
  act->SetCurTime(0, 9.0f / 60.0f, 1);
  Frames(act, 1, kFrame);
  EXPECT_EQ(contexts(), (std::vector<i32>{2}));
  // The list's end re-arms them: one more of each on the second pass.
  Frames(act, 70, kFrame);
  const std::vector<i32> calls = contexts();
  for (i32 context : {23, 1, 4}) EXPECT_EQ(std::count(calls.begin(), calls.end(), context), 1) << context;
  act->mpst_Kit = nullptr;
}

// ---- Copy-cats.

class ActCopyCatTest : public ActMixTest {
 protected:
  // A second character at x = 20 with its own skeleton.
  ACT* NewOther(Kit& kit) {
    OBJ* owner = Obj({20, 0, 0});
    OBJ* root = Obj({0, 0, 0});
    OBJ* limb = Obj({0, 0, 0}, root);
    mpo_Other = MakeSkeleton(owner, Model({{root, SKL_kBoneDefault, 0, 0, 0xFFFF}, {limb, SKL_kBoneDefault, 0, 1, 0xFFFF}}));
    owner->b_AddModifier(mpo_Other);
    owner->mu32_Control |= 0x400;
    ACT* act = ACT::spo_GetNewACTInstance(owner, nullptr);
    act->mpo_Skeleton = mpo_Other;
    act->mpst_Kit = &kit.kit;
    act->mu32_Control |= MDF_kControlApply;
    mapo_Acts.push_back(act);
    return act;
  }
  void TearDown() override {
    for (ACT* act : mapo_Acts) {
      act->mpst_Kit = nullptr;
      act->Destroy(1, 0);
    }
    mapo_Acts.clear();
    if (mpo_Other != nullptr) mpo_Other->Destroy(1, 0);
    ActMixTest::TearDown();
  }
  f32 OtherLimb() const { return mpo_Other->po_GetBoneObjByChannel(1)->pt_GetMatrix(0, 1)->t_Translation.x - 20.0f; }
  SKL* mpo_Other = nullptr;
};

TEST_F(ActCopyCatTest, SlavesCopyAMasterInToleranceAtTheSameSpeed) {
  Clip walk(60, 0, 0.0f, 6.0f);
  Kit kit;
  kit.Add(0, {Item(walk)}, 0);
  ACT::mb_CopyCatTest = 1;
  const u32 masters = ACT::mu32_CurrentMasters;
  ACT* master = NewOther(kit);
  master->SetAction(0, 0, 0);
  EXPECT_EQ(ACT::mu32_CurrentMasters, masters + 1);
  mo_Owner->mu32_Control &= ~0x400u;  // this one never serves as a master
  ACT* slave = NewAct(kit);
  slave->SetAction(0, 0, 0);
  EXPECT_NE(slave->mapst_Layers[0]->u32_CopyCatFlags & ACT_kCopyCatSlave, 0u);
  EXPECT_EQ(ACT::mu32_CurrentMasters, masters + 1);
  TIM_gf_DT = 0.25f;
  master->Apply();
  slave->Apply();
  // The limb's local matrix is the master's (the slave's root is left as
  // it stands).
  EXPECT_NEAR(OtherLimb(), 1.5f, 1e-4f);
  EXPECT_NEAR(mpo_Skl->po_GetBoneObjByChannel(1)->pt_GetMatrixLocal()->t_Translation.x, 1.5f, 1e-4f);

  // Restarting leaves the master; at 0.25 s away, out of tolerance, the
  // layer plays for itself.
  slave->SetAction(0, 0, ACT_kSetForce);
  EXPECT_EQ(slave->mapst_Layers[0]->u32_CopyCatFlags & ACT_kCopyCatSlave, 0u);
  EXPECT_EQ(ACT::mu32_CurrentMasters, masters + 2);
  EXPECT_TRUE(master->mapst_Layers[0]->ast_Slaves.empty());
  // In tolerance but a speed differing even slightly: no copy either.
  master->SetAction(0, 0, ACT_kSetForce);
  master->SetPlaySpeed(0, 1.0001f);
  slave->SetAction(0, 0, ACT_kSetForce);
  EXPECT_EQ(slave->mapst_Layers[0]->u32_CopyCatFlags & ACT_kCopyCatSlave, 0u);
  // With copy-cats off each evaluates its own list.
  ACT::mb_CopyCatTest = 0;
  master->SetPlaySpeed(0, 1.0f);
  slave->SetAction(0, 0, ACT_kSetForce);
  EXPECT_EQ(slave->mapst_Layers[0]->u32_CopyCatFlags & ACT_kCopyCatSlave, 0u);
  EXPECT_EQ(ACT::mu32_CurrentMasters, masters + 2);
}

TEST_F(ActCopyCatTest, AMasterThatLeavesHandsItsSlavesOver) {
  Clip walk(60, 0, 0.0f, 6.0f), other(60, 0, 9.0f);
  Kit kit;
  kit.Add(0, {Item(walk)}, 0);
  kit.Add(1, {Item(other)}, 0);
  ACT::mb_CopyCatTest = 1;
  ACT* master = NewOther(kit);
  master->SetAction(0, 0, 0);
  TIM_gf_DT = 0.1f;
  master->Apply();
  mo_Owner->mu32_Control &= ~0x400u;
  ACT* slave = NewAct(kit);
  slave->SetAction(0, 0, 0);
  // 0.1 s apart is within the 0.166 s tolerance.
  ASSERT_NE(slave->mapst_Layers[0]->u32_CopyCatFlags & ACT_kCopyCatSlave, 0u);
  master->SetAction(0, 1, 0);
  // The slave plays on by itself from where its master stood.
  EXPECT_EQ(slave->mapst_Layers[0]->u32_CopyCatFlags & ACT_kCopyCatSlave, 0u);
  EXPECT_NEAR(Time(slave), 0.1f, 1e-4f);
  slave->Apply();
  EXPECT_NEAR(Limb(), 1.2f, 1e-4f);
}

// A master plays the bones its slaves show: unseen itself, it poses its
// level-2 limb while a slave is on screen, and leaves it once neither is.
TEST_F(ActCopyCatTest, AMasterPlaysTheBonesItsSlavesShow) {
  Clip walk(60, 0, 0.0f, 6.0f);
  Kit kit;
  kit.Add(0, {Item(walk)}, 0);
  SKL::mb_ActivateLOD = 1;
  ACT::mb_CopyCatTest = 1;
  ACT* master = NewOther(kit);
  const u8 thresholds[] = {0, 1, 1, 1, 1};  // seen: every level; unseen: level 0
  for (SKL* skl : {mpo_Skl, mpo_Other}) {
    skl->mpst_Model->ast_Bones[1].u16_LOD = 2;
    std::memcpy(skl->mau8_LODThresholds, thresholds, sizeof thresholds);
  }
  master->SetAction(0, 0, 0);
  mo_Owner->mu32_Control &= ~0x400u;  // this one never serves as a master
  ACT* slave = NewAct(kit);
  slave->SetAction(0, 0, 0);
  ASSERT_NE(slave->mapst_Layers[0]->u32_CopyCatFlags & ACT_kCopyCatSlave, 0u);
  mpo_Other->mpo_BoundsInstance->mf32_LastDisplayTime = TIM_gf_Time - 2.0f;

  TIM_gf_DT = 0.25f;
  slave->Apply();  // the slave's own level: it is seen
  master->Apply();
  EXPECT_EQ(mpo_Skl->mu32_PlayLevel, 4u);
  EXPECT_EQ(mpo_Other->mu32_PlayLevel, 4u);
  EXPECT_NEAR(OtherLimb(), 1.5f, 1e-4f);
  slave->Apply();
  EXPECT_NEAR(mpo_Skl->po_GetBoneObjByChannel(1)->pt_GetMatrixLocal()->t_Translation.x, 1.5f, 1e-4f);

  mpo_Skl->mpo_BoundsInstance->mf32_LastDisplayTime = TIM_gf_Time - 2.0f;
  slave->Apply();
  master->Apply();
  EXPECT_EQ(mpo_Other->mu32_PlayLevel, 0u);
  EXPECT_NEAR(OtherLimb(), 0.0f, 1e-4f);  // its initial pose
}

// ---- List players.

TEST_F(ActMixTest, LODTrackListsOverflowIntoLevelZeroAndReportOnce) {
  // The limb is a level-1 bone; 300 tracks drive it.
  mpo_Skl->mpst_Model->ast_Bones[1].u16_LOD = 1;
  std::vector<EVE_tt_Track> tracks(300);
  std::vector<uint8_t> events(sizeof(EVE_tt_TranslationEvent), 0);
  for (EVE_tt_Track& t : tracks) {
    t.u8_Kind = EVE_kKindTranslation;
    t.u8_Channel = 1;
    t.u16_ObjectIndex = 0xFFFF;
    t.p_Events = events.data();
    t.u16_EventCount = 1;
  }
  tracks[0].u8_Channel = 0;
  EVE_tt_ListTracks list{};
  list.pst_Tracks = tracks.data();
  list.u32_TrackCount = static_cast<u32>(tracks.size());
  list.u32_Flags = EVE_kListAnim | EVE_kListAfterLoaded;
  list.u8_FramesPerSecond = 60;
  EVE_tt_ListTracks* player = nullptr;
  EVE_tt_ListParams params{};
  worldtest::Reports().clear();
  ACT_InitListPlayer(mo_Owner, &list, &player, &params, mpo_Skl);
  EXPECT_EQ(player, &list);
  const SKL_tt_LODTrackList* level0 = mpo_Skl->mapst_LODTracks[0].get();
  const SKL_tt_LODTrackList* level1 = mpo_Skl->mapst_LODTracks[1].get();
  ASSERT_NE(level1, nullptr);
  // 251 indices and the 0xFFFF that closes them; the rest go to level 0.
  EXPECT_EQ(level1->u32_Count, 251u);
  EXPECT_EQ(level1->au16_Tracks[251], 0xFFFF);
  EXPECT_EQ(level0->u32_Count, 1u + 48u);
  EXPECT_EQ(level0->au16_Tracks[0], 0);
  EXPECT_EQ(level0->au16_Tracks[1], 252);
  EXPECT_EQ(level0->au16_Tracks[49], 0xFFFF);
  EXPECT_EQ(mpo_Skl->mapst_LODTracks[2]->u32_Count, 0u);
  EXPECT_EQ(worldtest::Reports().size(), 1u);
  ACT_ReleaseListPlayers(1, &player, &params, 0);
  EXPECT_EQ(player, nullptr);
}

}  // namespace
}  // namespace animtest
