// Morphing, sub-animation and action keys: their stored records and
// refusals, the 12-pair morph blends onto a skeleton and an actions
// modifier's morph context, sub-animations played with their root motion up
// to their exact end, and action keys starting actions and mixes.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "act_test_support.h"
#include "base/config/cfg_text.h"
#include "base/memory/memory_arena.h"
#include "eve_list_writer.h"
#include "eve_tracklist_test_support.h"
#include "modifiers/anim/eve_events_anim.h"
#include "modifiers/anim/morph_context.h"
#include "visual/gom_morph.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"

namespace animtest {
namespace {

using evetest::ListWriter;

class AnimEventsTest : public TrackListFixture<ActTest> {
 protected:
  AnimEventsTest() : TrackListFixture(0x4B0030) {}
  void SetUp() override {
    TrackListFixture::SetUp();
    EVE_InstallAnimKinds();
  }
  void TearDown() override {
    EVE::mb_PlayEndPrevIfExactlyOnEvt = 0;
    TrackListFixture::TearDown();
  }
};

// An in-memory list of one track of keys of a kind, 10 frames per second,
// played on the owner.
template <class Key>
struct KeyTrack {
  std::vector<Key> keys;
  EVE_tt_Track track{};
  EVE_tt_ListTracks list{};
  EVE_tt_ListParams params{};
  KeyTrack(u8 kind, std::vector<Key> k, OBJ* owner, MDF* modifier, u16 trackFlags = 0) : keys(std::move(k)) {
    OneTrackList(&list, &track, kind, keys);
    track.u16_Flags = trackFlags;
    track.u16_ObjectIndex = 0xFFFF;
    EVE::InitParamsTrl(&params, &list, 1, nullptr);
    params.po_Owner = owner;
    P().po_Target = owner;
    P().po_Modifier = modifier;
    P().u16_Flags = EVE_kParamRunning;
  }
  ~KeyTrack() { EVE::DestroyParamsTrl(&params, &list, 0); }
  EVE_tt_Param& P() { return params.pst_Params[0]; }
};

// ---- Stored keys.

TEST_F(AnimEventsTest, StoredMorphingAndAnimationKeys) {
  ListWriter morph(25, 0, EVE_kKindMorphing, 2);
  morph.Key(0, 10).w.U32(7).U32(0xFFFFFFFF).U32(9).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0xFFFFFFFF);
  morph.w.F32(0.25f).F32(0).F32(0.5f).F32(0).F32(0).F32(0).F32(2.0f).F32(0.5f).U32(0);
  morph.Key(0, 0).w.Bytes(std::vector<uint8_t>(24, 0xFF)).Bytes(std::vector<uint8_t>(24, 0)).F32(1).F32(0).U32(7);
  const auto* mk = LoadKeys<EVE_tt_MORPHevent>(morph.End());
  ASSERT_NE(mk, nullptr);
  EXPECT_EQ(mk[0].au32_Targets[0], 7u);
  EXPECT_EQ(mk[0].au32_Targets[2], 9u);
  EXPECT_EQ(mk[0].af32_Weights[2], 0.5f);
  EXPECT_EQ(mk[0].f32_Amount, 2.0f);
  EXPECT_EQ(mk[0].f32_StartRatio, 0.5f);
  EXPECT_EQ(mk[1].pst_Curve.get(), nullptr);  // only 1 announces a curve

  // Version 25: u16 flags and u8 frame mode, a start matrix with 0x10.
  ListWriter ani(25, 0, EVE_kKindAnimation, 2);
  MTH_tt_TrMatrix start;
  MTH_TrMatrixSetIdentity(&start);
  start.t_Translation = {4, 5, 6};
  ani.Key(0, 10).w.U16(0x0016).U8(1).U32(0).U16(30).U16(5).F32(1.5f);
  ani.w.Bytes(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&start), reinterpret_cast<uint8_t*>(&start) + 144));
  ani.Key(0, 0).w.U16(0).U8(0).U32(0).U16(0).U16(0).F32(1);
  const auto* ak = LoadKeys<EVE_tt_AniEvent>(ani.End());
  ASSERT_NE(ak, nullptr);
  EXPECT_EQ(ak[0].u16_AnimFlags, 0x0016);
  EXPECT_EQ(ak[0].u8_FrameMode, 1);
  EXPECT_EQ(ak[0].u16_Length, 30);
  EXPECT_EQ(ak[0].u16_StartFrame, 5);
  EXPECT_EQ(ak[0].f32_Speed, 1.5f);
  ASSERT_NE(ak[0].pst_StartMatrix.get(), nullptr);
  EXPECT_EQ(ak[0].pst_StartMatrix.get()->t_Translation.y, 5.0f);

  // Before version 23: one u32 whose low half is the flags; frame mode 0.
  ListWriter old(22, 0, EVE_kKindMorph, 1);
  old.Key(0, 0).w.U32(0x00070004).U32(0).U16(8).U16(2).F32(1);
  const auto* ok = LoadKeys<EVE_tt_AniEvent>(old.End());
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok[0].u16_AnimFlags, 0x0004);
  EXPECT_EQ(ok[0].u8_FrameMode, 0);
  EXPECT_EQ(ok[0].u16_Length, 8);
}

TEST_F(AnimEventsTest, StoredActionKeysOfEachFormat) {
  // Format 0 (no marker: the byte is dropped, mix layer 0): a mix byte of
  // 50 is 0.5. Format 1: f32 weight. Format 3: speed (negative: 1.0) and
  // start frame. A list before version 6 stores four mask words.
  ListWriter keys(25, 0, EVE_kKindAction, 3);
  keys.Key(0, 10).w.U8(0).U16(12).U8(0x04).U8(50).U8(3).U8(4);
  for (u32 i = 0; i < 8; ++i) keys.w.U32(i + 1);
  keys.Key(0, 10).w.U8(255).U32(1).U8(2).U16(13).U8(0x01).F32(0.75f).U8(6).U8(8);
  for (u32 i = 0; i < 8; ++i) keys.w.U32(0xFF);
  keys.Key(0, 0).w.U8(255).U32(3).U8(0).U16(14).U32(0xABCD).F32(-2.0f).U16(7).U8(0).F32(1).U8(0).U8(0);
  for (u32 i = 0; i < 8; ++i) keys.w.U32(0);
  const auto* k = LoadKeys<EVE_tt_ActionKey>(keys.End());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k[0].u16_Action, 12);
  EXPECT_EQ(k[0].u8_MixLayer, 0);
  EXPECT_EQ(k[0].f32_MixWeight, 0.5f);
  EXPECT_EQ(k[0].u8_FadeIn, 3);
  EXPECT_EQ(k[0].u8_FadeOut, 4);
  EXPECT_EQ(k[0].au32_Channels[7], 8u);
  EXPECT_EQ(k[0].f32_Speed, 1.0f);
  EXPECT_EQ(k[0].i16_StartFrame, -1);
  EXPECT_EQ(k[1].u8_MixLayer, 2);
  EXPECT_EQ(k[1].f32_MixWeight, 0.75f);
  EXPECT_EQ(k[2].u32_Word, 0xABCDu);
  EXPECT_EQ(k[2].f32_Speed, 1.0f);
  EXPECT_EQ(k[2].i16_StartFrame, 7);

  ListWriter v5(5, 0, EVE_kKindAction, 1);
  v5.Key(0, 0).w.U8(255).U32(1).U8(1).U16(3).U8(0).F32(1).U8(0).U8(0).U32(9).U32(9).U32(9).U32(9);
  const auto* s = LoadKeys<EVE_tt_ActionKey>(v5.End());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0].au32_Channels[3], 9u);
  EXPECT_EQ(s[0].au32_Channels[4], 0u);
}

TEST_F(AnimEventsTest, CutShortOrUnknownKeysEndTheListLoadNamingTheKey) {
  struct Case {
    const char* fault;
    u8 kind;
    std::vector<uint8_t> body;  // after the first key's frame
  };
  rec::Writer morphCut;
  morphCut.U32(1).U32(2).U32(3);
  rec::Writer curveCut;
  curveCut.Bytes(std::vector<uint8_t>(48, 0)).F32(1).F32(0).U32(1).U32(5);
  rec::Writer aniCut;
  aniCut.U16(0).U8(0).U32(0).U16(5);
  rec::Writer matrixCut;
  matrixCut.U16(0x10).U8(0).U32(0).U16(5).U16(0).F32(1).Bytes(std::vector<uint8_t>(100, 0));
  rec::Writer actionCut;
  actionCut.U8(255).U32(1).U8(0).U16(3).U8(0).F32(1).U8(0).U8(0).U32(1);
  rec::Writer format4;
  format4.U8(255).U32(4).U8(0).U16(3).U8(0).F32(1).U8(0).U8(0).Bytes(std::vector<uint8_t>(32, 0));
  const Case cases[] = {
      {"morphing key cut short", EVE_kKindMorphing, morphCut.take()},
      {"morphing key's blend curve cut short", EVE_kKindMorphing, curveCut.take()},
      {"animation key cut short", EVE_kKindAnimation, aniCut.take()},
      {"animation key's start matrix cut short", EVE_kKindMorph, matrixCut.take()},
      {"action key cut short", EVE_kKindAction, actionCut.take()},
      {"action key of an unknown format (4)", EVE_kKindAction, format4.take()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Reports().clear();
    ListWriter list(25, 0, c.kind, 1);
    list.Key(0, 0).w.Bytes(c.body);
    EXPECT_EQ(Load(list.w.take()), nullptr);
    EXPECT_NE(Reports().find(std::string("Event 0 of a track of kind ") + std::to_string(c.kind)), std::string::npos)
        << Reports();
    EXPECT_NE(Reports().find(c.fault), std::string::npos) << Reports();
  }
}

// ---- Morphing keys.

EVE_tt_MORPHevent MorphKey(u16 frame, std::vector<std::pair<u32, f32>> targets, f32 amount = 1.0f, f32 start = 0.0f) {
  EVE_tt_MORPHevent key{};
  key.st_Frame.u16_Frame = frame;
  for (u32 i = 0; i < EVE_kMorphKeyTargets; ++i) key.au32_Targets[i] = EVE_kMorphNoTarget;
  for (size_t i = 0; i < targets.size(); ++i) {
    key.au32_Targets[i] = targets[i].first;
    key.af32_Weights[i] = targets[i].second;
  }
  key.f32_Amount = amount;
  key.f32_StartRatio = start;
  return key;
}

TEST_F(AnimEventsTest, MorphingKeysBlendTheirPairsOntoASkeleton) {
  mpo_Skl->mpst_Morph = std::make_unique<SKL_tt_MorphInstance>();
  mpo_Skl->InitMorphInstance();
  struct Case {
    const char* what;
    std::vector<EVE_tt_MORPHevent> keys;  // a second of 10 frames each, then the end key
    u16 trackFlags;
    u16 index;
    f32 time;
    std::vector<std::pair<u32, f32>> pairs;
  };
  const auto two = [](f32 start) {
    return std::vector<EVE_tt_MORPHevent>{MorphKey(0, {{1, 1.0f}}, 1.0f, start), MorphKey(10, {{2, 0.5f}}, 2.0f),
                                          MorphKey(20, {})};
  };
  const std::vector<EVE_tt_MORPHevent> shared{MorphKey(0, {{5, 0.4f}}), MorphKey(10, {{5, 0.8f}}), MorphKey(20, {})};
  const std::vector<EVE_tt_MORPHevent> tail{MorphKey(0, {{1, 1.0f}}), MorphKey(10, {{3, 0.8f}}, 0.5f),
                                            MorphKey(20, {})};
  const Case cases[] = {
      {"start ratio 0.5 holds the key's own targets", two(0.5f), 0, 0, 0.25f, {{1, 1.0f}, {2, 0.0f}}},
      {"then blends linearly", two(0.5f), 0, 0, 0.75f, {{1, 0.5f}, {2, 0.5f}}},
      {"without start ratio the blend runs the whole key", two(0.0f), 0, 0, 0.25f, {{1, 0.75f}, {2, 0.25f}}},
      {"a target of both keys sums", shared, 0, 0, 0.5f, {{5, 0.6f}}},
      {"the second-to-last key of a non-looping track blends to itself", tail, 0, 1, 0.5f, {{3, 0.4f}}},
      {"that of a looping track blends to the first key", tail, EVE_kTrackLoop, 1, 0.5f, {{3, 0.2f}, {1, 0.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyTrack<EVE_tt_MORPHevent> keys(EVE_kKindMorphing, c.keys, mo_Owner, mpo_Skl, c.trackFlags);
    keys.P().f32_Time = c.time;
    EVE::MorphingEvent_Play(&keys.list, &keys.track, c.index, &keys.params, &keys.P());
    const SKL_tt_MorphInstance& m = *mpo_Skl->mpst_Morph;
    EXPECT_EQ(m.f32_Factor, 1.0f);
    for (u32 i = 0; i < EVE_kMorphBlendPairs; ++i) {
      if (i < c.pairs.size()) {
        EXPECT_EQ(m.au32_Targets[i], c.pairs[i].first) << i;
        EXPECT_NEAR(m.af32_Weights[i], c.pairs[i].second, 1e-6f) << i;
      } else {
        EXPECT_EQ(m.au32_Targets[i], EVE_kMorphNoTarget) << i;
      }
    }
  }
}

// A visual modifier (type 3) showing a mesh.
class MorphMeshVisual : public K3D_visual {
 public:
  K3D_geometric* GetGeometric(i32 index) override { return index == 0 ? &mo_Mesh : nullptr; }
  K3D_geometric mo_Mesh;
};
class MorphVisualMdf : public MDF {
 public:
  MorphVisualMdf() {
    SetType(3);
    mo_Instance.mpo_Visual = &mo_Visual;
  }
  K3D_VisualInstance* po_GetVisualInstance() override { return &mo_Instance; }
  MorphMeshVisual mo_Visual;
  K3D_VisualInstance mo_Instance;
};

TEST_F(AnimEventsTest, MorphingKeysOnAVisualWriteItsMeshMorph) {
  GOM::RegisterAll();
  auto visual = std::make_unique<MorphVisualMdf>();
  K3D_geometric& mesh = visual->mo_Visual.mo_Mesh;
  ASSERT_NE(mesh.po_AddGOM(GOM_morph::kType), nullptr);
  auto* morph = static_cast<GOM_morph*>(mesh.po_AddGOM(GOM_morph::kType));  // the track's kind word picks it
  ASSERT_NE(morph, nullptr);
  morph->UseIt(&visual->mo_Instance, 1);
  KeyTrack<EVE_tt_MORPHevent> keys(
      EVE_kKindMorphing, {MorphKey(0, {{5, 0.4f}}, 1.0f, 0.5f), MorphKey(10, {{5, 0.8f}, {7, 1.0f}}), MorphKey(20, {})},
      mo_Owner, visual.get());
  keys.track.u32_KindWord = 1;
  keys.P().f32_Time = 0.75f;
  EVE::MorphingEvent_Play(&keys.list, &keys.track, 0, &keys.params, &keys.P());
  const MORPH_tt_Instance* record = morph->pt_GetInstance(&visual->mo_Instance);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->u32_Count, EVE_kMorphBlendPairs);
  EXPECT_EQ(record->f32_Factor, 1.0f);
  EXPECT_EQ(record->au32_Targets[0], 5u);
  EXPECT_NEAR(record->af32_Weights[0], 0.5f * 0.4f + 0.5f * 0.8f, 1e-6f);
  EXPECT_EQ(record->au32_Targets[1], 7u);
  EXPECT_NEAR(record->af32_Weights[1], 0.5f, 1e-6f);
  EXPECT_EQ(record->au32_Targets[2], MORPH_kNoTarget);
  mesh.DestroyGeometryModifiers();
  GOM::UnRegisterAll();
}

TEST_F(AnimEventsTest, MorphingKeysOnAnActionsModifierFeedItsMorphContext) {
  Kit kit;
  ACT* act = NewAct(kit);
  act->mpo_MorphContext = std::make_unique<MorphContext>(act);
  KeyTrack<EVE_tt_MORPHevent> keys(
      EVE_kKindMorphing, {MorphKey(0, {{5, 0.4f}, {6, 1.0f}}), MorphKey(10, {{5, 0.8f}, {7, 1.0f}}), MorphKey(20, {})},
      mo_Owner, act);
  keys.P().f32_Time = 0.25f;
  EVE::MorphingEvent_Play(&keys.list, &keys.track, 0, &keys.params, &keys.P());
  const ACT_tt_MorphChannel& c = act->mpo_MorphContext->mast_Channels[MorphContext::LAYER_ANIM];
  ASSERT_EQ(c.u32_Count, 3u);
  EXPECT_EQ(c.au32_Ids[0], 5u);
  EXPECT_NEAR(c.af32_Factors[0], 0.75f * 0.4f + 0.25f * 0.8f, 1e-6f);
  EXPECT_EQ(c.au32_Ids[1], 6u);
  EXPECT_NEAR(c.af32_Factors[1], 0.75f, 1e-6f);
  EXPECT_EQ(c.au32_Ids[2], 7u);
  EXPECT_NEAR(c.af32_Factors[2], 0.25f, 1e-6f);
}

// ---- Sub-animation keys.

// An after-loaded list of one track of the keys of a kind, on the main heap
// as a sub-animation key's list is (the key frees it).
template <class Key>
EVE_tt_ListTracks* NewSubList(u8 kind, const std::vector<Key>& keys, u8 channel = 255, u16 trackFlags = 0) {
  auto* list = static_cast<EVE_tt_ListTracks*>(MEM_gpo_Main->p_Alloc(sizeof(EVE_tt_ListTracks)));
  auto* track = static_cast<EVE_tt_Track*>(MEM_gpo_Main->p_Alloc(sizeof(EVE_tt_Track)));
  auto* events = static_cast<Key*>(MEM_gpo_Main->p_Alloc(keys.size() * sizeof(Key)));
  std::memset(static_cast<void*>(events), 0, keys.size() * sizeof(Key));
  for (size_t i = 0; i < keys.size(); ++i) events[i] = keys[i];
  *list = {};
  *track = {};
  OneTrackList(list, track, kind, events, keys.size());
  track->u8_Channel = channel;
  track->u16_Flags = trackFlags;
  track->u16_ObjectIndex = 0xFFFF;
  list->u32_Flags = EVE_kListAnim | EVE_kListAfterLoaded;
  return list;
}

// An arena list of one translation track of the root (channel 0), 10
// frames per second: from 0 at frame 0 to `peak` at frames / 2, and back
// (the second-to-last key of a key track blends towards the first) at
// `frames`. The key that holds it destroys it.
EVE_tt_ListTracks* NewRootClip(u16 frames, f32 peak) {
  std::vector<EVE_tt_TranslationEvent> keys(3, EVE_tt_TranslationEvent{});
  keys[1].st_Frame.u16_Frame = static_cast<u16>(frames / 2);
  keys[1].st_Value = {peak, 0, 0};
  keys[2].st_Frame.u16_Frame = frames;
  return NewSubList(EVE_kKindTranslation, keys, 0, EVE_kTrackHierarchy);
}

EVE_tt_AniEvent AniKey(u16 frame, EVE_tt_ListTracks* sub, u16 flags = 0, u16 length = 0, u16 start = 0) {
  EVE_tt_AniEvent key{};
  key.st_Frame.u16_Frame = frame;
  key.u16_AnimFlags = flags;
  key.pst_List = sub;
  key.u16_Length = length;
  key.u16_StartFrame = start;
  key.f32_Speed = 1.0f;
  return key;
}

struct AniTrack : KeyTrack<EVE_tt_AniEvent> {
  using KeyTrack::KeyTrack;
  ~AniTrack() {
    EVE::DestroyParamsTrl(&params, &list, 0);
    for (u16 i = 0; i < track.u16_EventCount; ++i) EVE::AnimationEvent_Destroy(&list, &track, i);
  }
};

f32 RootX(SKL* skl) { return skl->po_GetBoneObjByChannel(0)->pt_GetMatrixLocal()->t_Translation.x; }
f32 OwnerX(OBJ* owner) { return owner->pt_GetMatrix(0, 1)->t_Translation.x; }

TEST_F(AnimEventsTest, SubAnimationRootMotionMovesTheObjectUpToTheExactEnd) {
  // The root goes out by 1 and back over the sub-animation's second; the
  // key plays it once with root motion, then a key without data.
  AniTrack keys(EVE_kKindAnimation,
                {AniKey(0, NewRootClip(10, 1.0f), EVE_kAniRootMotion | EVE_kAniFollowRoot, 10), AniKey(10, nullptr),
                 AniKey(20, nullptr)},
                mo_Owner, nullptr);
  const MTH_tt_Vector3 rest{0, 0, 0};  // the root at rest on the object
  mpo_Skl->po_GetBoneObjByChannel(0)->SetLocalMatrixTranslation(&rest);
  for (int i = 0; i < 5; ++i) EVE::PlayTre(&keys.list, &keys.params, 0.1f, 0);
  EXPECT_NEAR(OwnerX(mo_Owner), kOwnerX + 1.0f, 1e-4f);
  // The step that lands on the sub-animation's end plays its last instant
  // before it wraps: the way back is not cut short by a frame.
  for (int i = 0; i < 5; ++i) EVE::PlayTre(&keys.list, &keys.params, 0.1f, 0);
  EXPECT_NEAR(OwnerX(mo_Owner), kOwnerX, 1e-4f);
  for (int i = 0; i < 5; ++i) EVE::PlayTre(&keys.list, &keys.params, 0.1f, 0);
  EXPECT_NEAR(OwnerX(mo_Owner), kOwnerX, 1e-4f);
}

TEST_F(AnimEventsTest, SubAnimationWithoutRootMotionPosesTheRootOnly) {
  // The object's actions modifier leaves the skeleton to the key: it skips
  // its own animation step once.
  Kit kit;
  ACT* act = NewAct(kit);
  mo_Owner->b_AddModifier(act);
  AniTrack keys(EVE_kKindAnimation, {AniKey(0, NewRootClip(10, 2.0f), 0, 10), AniKey(10, nullptr)}, mo_Owner, nullptr);
  for (int i = 0; i < 3; ++i) EVE::PlayTre(&keys.list, &keys.params, 0.1f, 0);
  EXPECT_NEAR(RootX(mpo_Skl), 1.2f, 1e-4f);
  EXPECT_NEAR(OwnerX(mo_Owner), kOwnerX, 1e-6f);
  EXPECT_NE(act->mu32_Control & ACT_kControlSkipAnim, 0u);
}

TEST_F(AnimEventsTest, SubAnimationShorterThanATenThousandthPlaysNothing) {
  // Every key of the sub-animation on frame 0: it lasts no time.
  AniTrack keys(EVE_kKindAnimation,
                {AniKey(0, NewRootClip(0, 5.0f), EVE_kAniRootMotion | EVE_kAniFollowRoot, 10), AniKey(10, nullptr)},
                mo_Owner, nullptr);
  const f32 rest = RootX(mpo_Skl);
  for (int i = 0; i < 3; ++i) EVE::PlayTre(&keys.list, &keys.params, 0.1f, 0);
  EXPECT_EQ(RootX(mpo_Skl), rest);
  EXPECT_EQ(OwnerX(mo_Owner), kOwnerX);
}

TEST_F(AnimEventsTest, ASubAnimationThatReachesItselfNestsABoundedNumberOfTimes) {
  // An animation list whose sub-animation key plays the list itself: each
  // player of it starts another one.
  EVE_tt_ListTracks* self =
      NewSubList(EVE_kKindAnimation, std::vector<EVE_tt_AniEvent>{AniKey(0, nullptr, 0, 2), AniKey(2, nullptr)}, 255,
                 EVE_kTrackRunAtReinit);
  auto* events = static_cast<EVE_tt_AniEvent*>(self->pst_Tracks[0].p_Events);
  events[0].pst_List = self;
  {
    AniTrack keys(EVE_kKindAnimation, {AniKey(0, self, 0, 200), AniKey(200, nullptr)}, mo_Owner, nullptr);
    for (int i = 0; i < 60; ++i) EVE::PlayTre(&keys.list, &keys.params, 0.1f, 0);
    u32 depth = 0;
    for (EVE_tt_Param* p = &keys.P(); p != nullptr && p->pst_Ext != nullptr && p->pst_Ext->pst_Player != nullptr;) {
      ++depth;
      EVE_tt_ListParams* inner = p->pst_Ext->pst_Player->pst_Params;
      p = inner != nullptr && inner->u32_Count != 0 ? &inner->pst_Params[0] : nullptr;
    }
    EXPECT_EQ(depth, 8u);          // then the nested ones play nothing
    events[0].pst_List.SetRaw(0);  // the list does not hold itself
  }
}

TEST_F(AnimEventsTest, SubAnimationKeyPlacesTheObjectOnItsStartMatrix) {
  auto* start = static_cast<MTH_tt_TrMatrix*>(MEM_gpo_Main->p_Alloc(sizeof(MTH_tt_TrMatrix)));
  MTH_TrMatrixSetIdentity(start);
  start->t_Translation = {3, 0, 0};
  EVE_tt_AniEvent key = AniKey(0, NewRootClip(10, 1.0f), EVE_kAniStartMatrix, 10);
  key.pst_StartMatrix = start;
  AniTrack keys(EVE_kKindAnimation, {key, AniKey(10, nullptr)}, mo_Owner, nullptr);
  EVE::PlayTre(&keys.list, &keys.params, 0.1f, 0);
  EXPECT_NEAR(OwnerX(mo_Owner), 3.0f, 1e-6f);
  // Later steps of the same key leave the object where it is.
  const MTH_tt_Vector3 moved{7, 0, 0};
  mo_Owner->SetMatrixTranslation(&moved, 1, 1);
  EVE::PlayTre(&keys.list, &keys.params, 0.1f, 0);
  EXPECT_NEAR(OwnerX(mo_Owner), 7.0f, 1e-6f);
}

TEST_F(AnimEventsTest, MorphSubListPlaysItsMorphingKeysIntoTheMorphContext) {
  Kit kit;
  ACT* act = NewAct(kit);
  act->mpo_MorphContext = std::make_unique<MorphContext>(act);
  mo_Owner->b_AddModifier(act);
  // The sub-list: a morphing track on the object's actions modifier, from
  // target 5 at frame 0 to target 6 at frame 10 (10 frames per second).
  EVE_tt_ListTracks* sub =
      NewSubList(EVE_kKindMorphing,
                 std::vector<EVE_tt_MORPHevent>{MorphKey(0, {{5, 1.0f}}), MorphKey(10, {{6, 1.0f}}), MorphKey(20, {})});
  sub->pst_Tracks[0].u32_ModifierRef = 1u | (static_cast<u32>(ACT::kEngineType) << 17);
  // Played from its frame 5, a quarter of a second into the key: the
  // sub-list stands at 0.75 s.
  AniTrack keys(EVE_kKindMorph, {AniKey(0, sub, 0, 20, 5), AniKey(20, nullptr)}, mo_Owner, act);
  keys.P().f32_Time = 0.25f;
  EVE::MorphEvent_Play(&keys.list, &keys.track, 0, &keys.params, &keys.P(), mo_Owner, 0.25f);
  const ACT_tt_MorphChannel& c = act->mpo_MorphContext->mast_Channels[MorphContext::LAYER_ANIM];
  ASSERT_EQ(c.u32_Count, 2u);
  EXPECT_EQ(c.au32_Ids[0], 5u);
  EXPECT_NEAR(c.af32_Factors[0], 0.25f, 1e-5f);
  EXPECT_EQ(c.au32_Ids[1], 6u);
  EXPECT_NEAR(c.af32_Factors[1], 0.75f, 1e-5f);
  EXPECT_EQ(c.f32_Duration, 0.0f);  // immediate blend
}

// ---- Action keys.

EVE_tt_ActionKey ActionKey(u16 frame, u16 action, u8 layer = 0, i16 startFrame = -1, f32 speed = 1.0f) {
  EVE_tt_ActionKey key{};
  key.st_Frame.u16_Frame = frame;
  key.u16_Action = action;
  key.u8_MixLayer = layer;
  key.i16_StartFrame = startFrame;
  key.f32_Speed = speed;
  key.f32_MixWeight = 0.5f;
  key.u8_FadeOut = 6;
  return key;
}

TEST_F(AnimEventsTest, ActionKeysStartActionsAndMixes) {
  Clip clip(60, 0.0f, 0.0f);
  Kit kit;
  kit.Add(4, {Item(clip)}, 0);
  kit.Add(9, {Item(clip)}, 0);
  ACT* act = NewAct(kit);

  // A main-action key: the action starts (at the end of the event step) on
  // layer 0 from the key's start frame at the key's speed.
  KeyTrack<EVE_tt_ActionKey> main(EVE_kKindAction, {ActionKey(0, 4, 0, 6, 2.0f), ActionKey(10, 0)}, mo_Owner, act);
  EVE::PlayTre(&main.list, &main.params, 0.05f, 0);
  EXPECT_EQ(act->mf32_TimeOverride, 0.05f);
  Frames(act, 1, 0.05f);
  EXPECT_EQ(Eval(act).u16_Action, 4);
  EXPECT_EQ(Eval(act).f32_Speed, 2.0f);
  // Only the key's first play starts it.
  EVE::PlayTre(&main.list, &main.params, 0.05f, 0);
  EXPECT_EQ(act->mapst_Layers[0]->u16_Pending, ACT_kNoAction);

  // A mix key on mix layer 1: the action mixes in until the time left in
  // the second-to-last key is below its fade-out, then the layer fades out.
  KeyTrack<EVE_tt_ActionKey> mix(EVE_kKindAction, {ActionKey(0, 9, 1), ActionKey(10, 0)}, mo_Owner, act);
  EVE::PlayTre(&mix.list, &mix.params, 0.5f, 0);
  const ACT_tt_Layer* layer1 = act->mapst_Layers[1];
  EXPECT_EQ(layer1->st_Eval.u16_Action, 9);
  EXPECT_NE(layer1->st_Mix.u8_Flags & ACT_kMixRising, 0);
  EXPECT_EQ(layer1->st_Mix.f32_Value, 0.5f);
  EVE::PlayTre(&mix.list, &mix.params, 0.45f, 0);  // 0.05 s left, below 6 frames
  EXPECT_EQ(layer1->st_Mix.u8_Flags & ACT_kMixRising, 0);
}

TEST_F(AnimEventsTest, ActionKeysOfALayerPastTheMixLayersPlayNothing) {
  Clip clip(60, 0.0f, 0.0f);
  Kit kit;
  kit.Add(9, {Item(clip)}, 0);
  ACT* act = NewAct(kit);
  for (const u8 layer : {5, 6, 200}) {
    SCOPED_TRACE(layer);
    KeyTrack<EVE_tt_ActionKey> keys(EVE_kKindAction, {ActionKey(0, 9, layer), ActionKey(10, 0)}, mo_Owner, act);
    EVE::PlayTre(&keys.list, &keys.params, 0.5f, 0);
    EVE::PlayTre(&keys.list, &keys.params, 0.45f, 0);
    for (u32 l = 0; l < ACT_kLayers; ++l) EXPECT_EQ(act->mapst_Layers[l]->st_Eval.u16_Action, ACT_kNoAction) << l;
  }
}

}  // namespace
}  // namespace animtest
