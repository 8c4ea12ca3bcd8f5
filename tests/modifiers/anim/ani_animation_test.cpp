// The animation modifier: the two rings of lists (order, time handed on,
// three steps a frame), the magic box and its frame-time gate, the life
// cycle's references, and the ".ani" record.

#include <array>
#include <cstring>
#include <memory>

#include "anim/animmods_writers.h"
#include "anim_test_support.h"
#include "animmods_load_support.h"
#include "base/timer/tim_frame_timer.h"
#include "eve_list_writer.h"
#include "modifiers/anim/anim_modifiers.h"

namespace animtest {
namespace {

MTH_tt_Vector3 AniPos(OBJ* o) { return o->pt_GetMatrix(0, 1)->t_Translation; }

// A list of one translation track on a channel (255: the list's owner):
// two keys `frames` apart (60 per second) holding the target at x, known to
// the loader under a key (the test keeps that reference).
struct MoveList {
  EVE_tt_TranslationEvent keys[2]{};
  EVE_tt_Track track{};
  EVE_tt_ListTracks list{};
  MoveList(u32 key, u8 channel, u16 frames, f32 x) {
    keys[0].st_Frame.u16_Frame = 0;
    keys[0].st_Value = {x, 0, 0};
    keys[1].st_Frame.u16_Frame = frames;
    keys[1].st_Value = {x, 0, 0};
    track.p_Events = keys;
    track.u16_EventCount = 2;
    track.u8_Kind = EVE_kKindTranslation;
    track.u8_Channel = channel;
    track.u16_ObjectIndex = 0xFFFF;
    list.pst_Tracks = &track;
    list.u32_TrackCount = 1;
    list.u32_Flags = EVE_kListAnim;
    list.u8_FramesPerSecond = 60;
    LOA_AddAddress(key, &list);
  }
  ~MoveList() { (void)LOA_b_DeleteAddress(&list); }
  MoveList(const MoveList&) = delete;
  MoveList& operator=(const MoveList&) = delete;
};

using Slots = std::array<MoveList*, 3>;

class AniTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    mf32_SavedDt = TIM_gf_DT;
  }
  void TearDown() override {
    if (mpo_Skeleton != nullptr) mpo_Skeleton->Destroy(1, 0);
    TIM_gf_DT = mf32_SavedDt;
    AnimTest::TearDown();
  }

  // An owner at the origin with a skeleton: the root (channel 0) at the
  // owner, bones of channels 1 and 2 under it.
  void MakeOwner(MTH_tt_Vector3 root = {0, 0, 0}) {
    if (mpo_Skeleton != nullptr) mpo_Skeleton->Destroy(1, 0);
    mpo_Owner = Obj({0, 0, 0});
    OBJ* r = Obj(root);
    OBJ* a = Obj({0, 0, 0}, r);
    OBJ* b = Obj({0, 0, 0}, r);
    mpo_Skeleton = MakeSkeleton(mpo_Owner, Model({{r, SKL_kBoneDefault, 0, 0, 0xFFFF},
                                                  {a, SKL_kBoneDefault, 0, 1, 0xFFFF},
                                                  {b, SKL_kBoneDefault, 0, 2, 0xFFFF}}));
    if (mpo_Owner->po_ModifierFindByRank(SKL::kEngineType, 0) == nullptr) mpo_Owner->b_AddModifier(mpo_Skeleton);
  }
  OBJ* Bone(u32 channel) const { return mpo_Skeleton->po_GetBoneObjByChannel(channel); }

  // An animation modifier of the owner holding the lists (one reference
  // each), reinitialised.
  ANI* NewAni(const Slots& skeletal, const Slots& plain = {}, u32 options = 0) {
    ANI* ani = ANI::spo_GetNewANIInstance(mpo_Owner, nullptr);
    ani->mu32_Control |= options;
    for (u32 i = 0; i < 3; ++i) {
      MoveList* lists[2] = {skeletal[i], plain[i]};
      for (u32 r = 0; r < 2; ++r) {
        if (lists[r] == nullptr) continue;
        ani->mast_Rings[r].apst_Lists[i] = &lists[r]->list;
        LOA_AddRefToAddress(&lists[r]->list, 1);
      }
    }
    ani->Reinit();
    return ani;
  }
  static f32 CurTime(ANI* ani, u32 ring) {
    ANI_tt_Ring& r = ani->mast_Rings[ring];
    return EVE::f32_GetCurTimeTrackTrl(r.apst_Lists[r.u32_Current], &r.ast_Params[r.u32_Current], 0);
  }
  void Frame(ANI* ani, f32 dt) {
    TIM_gf_DT = dt;
    ani->Apply();
  }

  OBJ* mpo_Owner = nullptr;
  SKL* mpo_Skeleton = nullptr;
  f32 mf32_SavedDt = 0.0f;
};

TEST_F(AniTest, SlotsZeroAndTwoRingZeroTwoZeroTwo) {
  MakeOwner();
  // Six frames each (0.1 s), holding bone 1 at x = 1 and x = 2.
  MoveList first(0x0C001401, 1, 6, 1);
  MoveList third(0x0C001402, 1, 6, 2);
  ANI* ani = NewAni({&first, nullptr, &third});
  EXPECT_EQ(ani->mpo_Skeleton, mpo_Skeleton);
  // A list ends exactly at the end of a frame; the next frame's time all
  // goes to the next list present.
  const u32 slots[4] = {0, 2, 0, 2};
  for (u32 f = 0; f < 4; ++f) {
    Frame(ani, 0.1f);
    EXPECT_EQ(ani->mast_Rings[ANI_kRingSkeletal].u32_Current, slots[f]) << f;
    EXPECT_NEAR(AniPos(Bone(1)).x, slots[f] == 0 ? 1.0f : 2.0f, 1e-5f) << f;
  }
  ani->Destroy(1, 0);
}

// The skeleton's play level follows the owner's place on screen, as under
// the actions modifier: every level while it is seen or has no thresholds,
// level 0 alone once it is unseen past a second.
TEST_F(AniTest, SkeletalRingSetsThePlayLevelFromThePlaceOnScreen) {
  MakeOwner();
  MoveList first(0x0C001403, 1, 6, 1);
  ANI* ani = NewAni({&first, nullptr, nullptr});
  SKL::mb_ActivateLOD = 1;
  struct Case {
    const char* name;
    u8 threshold;  // of levels 1 to 4
    f32 unseen;    // seconds since the visibility pass last saw the bounds
    u32 level;
  };
  for (const Case& c : {Case{"no thresholds, unseen", 0, 2.0f, 4}, Case{"seen", 1, 0.0f, 4},
                        Case{"unseen past a second", 1, 2.0f, 0}}) {
    SCOPED_TRACE(c.name);
    std::memset(mpo_Skeleton->mau8_LODThresholds + 1, c.threshold, SKL_kLODLevels - 1);
    mpo_Skeleton->mpo_BoundsInstance->mf32_LastDisplayTime = TIM_gf_Time - c.unseen;
    Frame(ani, 0.01f);
    EXPECT_EQ(mpo_Skeleton->mu32_PlayLevel, c.level);
  }
  ani->Destroy(1, 0);
}

TEST_F(AniTest, LeftoverTimeGoesOnToTheNextListForAtMostThreeSteps) {
  struct Case {
    const char* name;
    u16 frames;           // length of each list
    u32 present;          // bit i: slot i holds a list (x = i + 1)
    f32 dt;
    u32 current;          // the slot current after the frame
    f32 time;             // its list's time
    f32 x;                // bone 1: the last list played
  };
  const Case cases[] = {
      {"the rest of the frame plays the next list", 6, 0x7, 0.15f, 1, 0.05f, 2},
      {"three steps end on a list reset to its start", 1, 0x7, 1.0f, 0, 0.0f, 3},
      {"an empty slot counts as a step", 1, 0x5, 1.0f, 0, 0.0f, 3},
      {"a single list restarts and the rest is not played", 6, 0x1, 0.15f, 0, 0.0f, 1},
  };
  for (const Case& c : cases) {
    MakeOwner();
    std::unique_ptr<MoveList> lists[3];
    Slots slots{};
    for (u32 i = 0; i < 3; ++i)
      if ((c.present >> i) & 1u) {
        lists[i] = std::make_unique<MoveList>(0x0C001410 + i, 1, c.frames, f32(i + 1));
        slots[i] = lists[i].get();
      }
    ANI* ani = NewAni(slots);
    Frame(ani, c.dt);
    EXPECT_EQ(ani->mast_Rings[ANI_kRingSkeletal].u32_Current, c.current) << c.name;
    EXPECT_NEAR(CurTime(ani, ANI_kRingSkeletal), c.time, 1e-5f) << c.name;
    EXPECT_NEAR(AniPos(Bone(1)).x, c.x, 1e-5f) << c.name;
    ani->Destroy(1, 0);
  }
}

TEST_F(AniTest, PlainRingPlaysWithoutSkeletonAndSkeletalRingNeedsOne) {
  MakeOwner();
  // Plain lists hold their owner (channel 255) at x = 3, then 10; the
  // skeletal list would move bone 1.
  MoveList skeletal(0x0C001420, 1, 6, 7);
  MoveList plainA(0x0C001421, 255, 6, 3);
  MoveList plainB(0x0C001422, 255, 6, 10);
  ANI* ani = NewAni({&skeletal}, {&plainA, &plainB});
  ani->mpo_Skeleton = nullptr;
  Frame(ani, 0.05f);
  EXPECT_NEAR(AniPos(mpo_Owner).x, 3.0f, 1e-5f);
  EXPECT_NEAR(Bone(1)->pt_GetMatrixLocal()->t_Translation.x, 0.0f, 1e-6f);
  Frame(ani, 0.1f);
  EXPECT_EQ(ani->mast_Rings[ANI_kRingPlain].u32_Current, 1u);
  EXPECT_NEAR(CurTime(ani, ANI_kRingPlain), 0.05f, 1e-5f);
  EXPECT_NEAR(AniPos(mpo_Owner).x, 10.0f, 1e-4f);
  EXPECT_EQ(ani->mast_Rings[ANI_kRingSkeletal].u32_Current, 0u);
  EXPECT_NEAR(CurTime(ani, ANI_kRingSkeletal), 0.0f, 1e-6f);
  ani->Destroy(1, 0);
}

TEST_F(AniTest, MagicBoxMovesTheObjectOnlyWhenTimePasses) {
  // The root stands one unit above the owner and no track moves it: the
  // root's motion is that unit each frame.
  MakeOwner({0, 0, 1});
  MoveList limbs(0x0C001430, 1, 60, 4);
  ANI* ani = NewAni({&limbs}, {}, ANI_kControlMagicTranslation);
  Frame(ani, 0.02f);
  EXPECT_NEAR(AniPos(mpo_Owner).z, 1.0f, 1e-5f);
  // dt = 0: the skeleton plays (bone 1 is put back on its key), the
  // object stays.
  const MTH_tt_Vector3 away{9, 9, 9};
  Bone(1)->SetMatrixTranslation(&away, 1, 1);
  Frame(ani, 0.0f);
  EXPECT_NEAR(AniPos(Bone(1)).x, 4.0f, 1e-5f);
  EXPECT_NEAR(AniPos(mpo_Owner).z, 1.0f, 1e-5f);
  Frame(ani, 0.02f);
  EXPECT_NEAR(AniPos(mpo_Owner).z, 2.0f, 1e-5f);
  // Without the translation option the object keeps its place.
  ani->mu32_Control &= ~ANI_kControlMagicTranslation;
  Frame(ani, 0.02f);
  EXPECT_NEAR(AniPos(mpo_Owner).z, 2.0f, 1e-5f);
  ani->Destroy(1, 0);
}

TEST_F(AniTest, NoLimbTranslationOptionSkipsChannelsPastOne) {
  MakeOwner();
  MoveList one(0x0C001440, 1, 60, 3);
  MoveList two(0x0C001441, 2, 60, 5);
  // Two tracks in one list: channel 1 and channel 2.
  EVE_tt_Track tracks[2] = {one.track, two.track};
  EVE_tt_ListTracks* list = &one.list;
  list->pst_Tracks = tracks;
  list->u32_TrackCount = 2;
  ANI* ani = NewAni({&one}, {}, ANI_kControlNoLimbTranslation);
  Frame(ani, 0.02f);
  EXPECT_NEAR(AniPos(Bone(1)).x, 3.0f, 1e-5f);
  EXPECT_NEAR(AniPos(Bone(2)).x, 0.0f, 1e-6f);
  ani->mu32_Control &= ~ANI_kControlNoLimbTranslation;
  Frame(ani, 0.02f);
  EXPECT_NEAR(AniPos(Bone(2)).x, 5.0f, 1e-5f);
  ani->Destroy(1, 0);
  list->pst_Tracks = &one.track;
  list->u32_TrackCount = 1;
}

TEST_F(AniTest, DuplicateSharesTheListsAndDestroyReleasesThem) {
  MakeOwner();
  // A second skeleton on the owner: rank 1.
  SKL* second = MakeSkeleton(mpo_Owner, Model({{Obj({0, 0, 0}), SKL_kBoneDefault, 0, 0, 0xFFFF}}));
  if (mpo_Owner->po_ModifierFindByRank(SKL::kEngineType, 1) == nullptr) mpo_Owner->b_AddModifier(second);
  MoveList a(0x0C001450, 1, 6, 1);
  MoveList b(0x0C001451, 255, 6, 0);
  ANI* ani = NewAni({nullptr, &a}, {&b});
  ani->mu32_SkeletonRank = 1;
  ani->mast_Rings[ANI_kRingSkeletal].u32_Current = 1;
  OBJ* other = Obj({0, 0, 0});
  auto* copy = static_cast<ANI*>(ani->po_Duplicate(other, 0, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(LOA_u32_GetRefCount(&a.list), 3u);
  EXPECT_EQ(LOA_u32_GetRefCount(&b.list), 3u);
  EXPECT_EQ(copy->mast_Rings[ANI_kRingSkeletal].apst_Lists[1], &a.list);
  EXPECT_EQ(copy->mast_Rings[ANI_kRingPlain].apst_Lists[0], &b.list);
  EXPECT_EQ(copy->mpo_Skeleton, nullptr);
  EXPECT_EQ(copy->mu32_SkeletonRank, 1u);
  EXPECT_EQ(copy->mast_Rings[ANI_kRingSkeletal].u32_Current, 1u);
  EXPECT_EQ(copy->mast_Rings[ANI_kRingPlain].ast_Params[0].pst_Params, nullptr);
  // Reinit: the skeleton of the stored rank, fresh player states bound to
  // the owner with the list's length cached, slots and magic box reset.
  ani->mst_MagicBox.t_Translation = {1, 2, 3};
  ani->Reinit();
  EXPECT_EQ(ani->mpo_Skeleton, second);
  EXPECT_EQ(ani->mast_Rings[ANI_kRingSkeletal].u32_Current, 0u);
  EXPECT_EQ(ani->mst_MagicBox.t_Translation.x, 0.0f);
  EXPECT_EQ(ani->mast_Rings[ANI_kRingPlain].ast_Params[0].po_Owner, mpo_Owner);
  EXPECT_EQ(ani->mast_Rings[ANI_kRingPlain].ast_Params[0].u32_Count, 1u);
  EXPECT_NEAR(b.list.f32_TotalTime, 0.1f, 1e-6f);
  // Kept while the data store holds another reference to it.
  LOA_AddAddress(0x0C00145F, copy);
  LOA_AddRefToAddress(copy, 1);
  copy->Destroy(1, 0);
  EXPECT_EQ(LOA_u32_GetRefCount(&a.list), 3u);
  copy->Destroy(1, 1);
  EXPECT_EQ(LOA_u32_GetRefCount(&a.list), 3u);
  copy->Destroy(1, 0);
  EXPECT_EQ(LOA_u32_GetRefCount(&a.list), 2u);
  ani->Destroy(1, 0);
  EXPECT_EQ(LOA_u32_GetRefCount(&a.list), 1u);
  EXPECT_EQ(LOA_u32_GetRefCount(&b.list), 1u);
  second->Destroy(1, 0);
  delete other;
}

// ---- The ".ani" record.

using AniLoad = AnimModsLoad;

constexpr u32 kAniKey = 0x0C001500;
constexpr u32 kListKeys[4] = {0x0C001510, 0x0C001511, 0x0C001512, 0x0C001513};

// The record written field by field: header (control, data version,
// type 14), the skeletal keys, from version 3 the plain keys, the skeleton
// rank, from version 2 five floats and four words.
std::vector<uint8_t> AniRecord(u16 version, u32 control = 0x3000F) {
  rec::Writer w;
  w.U32(control).U16(version).U16(14);
  w.U32(kListKeys[0]).U32(0).U32(kListKeys[1]);
  if (version >= 3) w.U32(kListKeys[2]).U32(0).U32(0);
  w.U32(2);
  if (version >= 2) w.F32(0.5f).F32(1.5f).F32(2.5f).F32(3.5f).F32(4.5f).U32(6).U32(7).U32(8).U32(9);
  return w.take();
}

std::vector<uint8_t> OneList() {
  evetest::ListWriter l(25, EVE_kListAnim, EVE_kKindTranslation, 0);
  return l.End();
}

TEST_F(AniLoad, RecordsOfEachVersionLoadTheirFieldsAndLists) {
  const u16 versions[3] = {1, 2, 3};
  std::vector<bfw::Entry> entries;
  for (u32 k : kListKeys) entries.push_back(wtool::MakeEntry("l.trl", k, OneList()));
  for (u32 i = 0; i < 3; ++i) entries.push_back(wtool::MakeEntry("a.ani", kAniKey + i, AniRecord(versions[i])));
  Open(entries);
  for (u32 i = 0; i < 3; ++i) {
    const u16 v = versions[i];
    ANI* ani = Load<ANI>(kAniKey + i, ANI::p_Callback_LoadANI);
    ASSERT_NE(ani, nullptr) << v;
    EXPECT_EQ(ani->mu16_Version, v);
    EXPECT_EQ(ani->mu32_Control & 0x70000u, 0x30000u);
    const ANI_tt_Ring& s = ani->mast_Rings[ANI_kRingSkeletal];
    const ANI_tt_Ring& p = ani->mast_Rings[ANI_kRingPlain];
    EXPECT_NE(s.apst_Lists[0], nullptr) << v;
    EXPECT_EQ(s.apst_Lists[1], nullptr) << v;
    EXPECT_NE(s.apst_Lists[2], nullptr) << v;
    EXPECT_EQ(p.apst_Lists[0] != nullptr, v >= 3) << v;
    EXPECT_EQ(ani->mu32_SkeletonRank, 2u) << v;
    EXPECT_EQ(ani->maf32_Stored[4], v >= 2 ? 4.5f : 0.0f) << v;
    EXPECT_EQ(ani->mau32_Stored[3], v >= 2 ? 9u : 0u) << v;
    ani->Destroy(1, 0);
  }
  // The tool's writer gives the same bytes.
  for (u16 v : versions) {
    animtool::AniValues values;
    values.headerControl = 0x3000F;
    values.version = v;
    values.skeletalKeys[0] = kListKeys[0];
    values.skeletalKeys[2] = kListKeys[1];
    values.plainKeys[0] = kListKeys[2];
    values.skeletonRank = 2;
    const float floats[5] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f};
    std::memcpy(values.floats, floats, sizeof floats);
    const uint32_t words[4] = {6, 7, 8, 9};
    std::memcpy(values.words, words, sizeof words);
    rec::Writer w;
    animtool::WriteAni(w, values);
    EXPECT_EQ(w.take(), AniRecord(v)) << v;
  }
}

TEST_F(AniLoad, TruncatedRecordsAreRefusedNamingKeyAndFault) {
  const std::vector<uint8_t> whole = AniRecord(3);
  // Cut inside each part: the header, the skeletal keys, the plain keys,
  // the rank, the trailing values.
  struct Cut {
    size_t bytes;
    const char* fault;
  };
  const Cut cuts[] = {{6, "header refused"},
                      {8 + 11, "skeletal list keys"},
                      {8 + 12 + 4, "plain list keys"},
                      {8 + 24 + 2, "skeleton rank"},
                      {whole.size() - 1, "five floats and four words"}};
  std::vector<bfw::Entry> entries;
  for (u32 i = 0; i < 5; ++i)
    entries.push_back(wtool::MakeEntry("c.ani", kAniKey + i,
                                       std::vector<uint8_t>(whole.begin(), whole.begin() + cuts[i].bytes)));
  Open(entries);
  for (u32 i = 0; i < 5; ++i) {
    worldtest::Reports().clear();
    EXPECT_EQ(Load<ANI>(kAniKey + i, ANI::p_Callback_LoadANI), nullptr) << cuts[i].fault;
    LOA_ClearReadFailed();
    EXPECT_TRUE(Reported("animation with key")) << cuts[i].fault;
    EXPECT_TRUE(Reported(cuts[i].fault)) << cuts[i].fault;
  }
}

}  // namespace
}  // namespace animtest
