// Snap, bone-snap and bone-sound events: their stored keys, the placement
// of slaves on master bones with and without interpolation, and the bone
// sounds stopped together with their animation.

#include <cmath>
#include <cstring>
#include <string>

#include "anim_test_support.h"
#include "base/config/cfg_text.h"
#include "eve_list_writer.h"
#include "eve_tracklist_test_support.h"
#include "math/math_transforms.h"
#include "modifiers/anim/anim_modifiers.h"
#include "modifiers/anim/eve_events.h"

namespace animtest {
namespace {

using evetest::ListWriter;

struct SoundCall {
  bool play;
  OBJ* object;
  i32 kit;
  i32 index;
  u32 flags;
};
std::vector<SoundCall> g_Sounds;
i32 RecordPlay(OBJ* o, i32 kit, i32 index, u32 flags) {
  g_Sounds.push_back({true, o, kit, index, flags});
  return 1;
}
i32 RecordStop(OBJ* o, i32 kit, i32 index, u32 flags) {
  g_Sounds.push_back({false, o, kit, index, flags});
  return 1;
}

// An in-memory list of one track of the kind, 10 frames per second, whose
// slave is default object 0.
template <class Key>
struct KeyList {
  std::vector<Key> keys;
  EVE_tt_Track track{};
  EVE_tt_ListTracks list{};
  EVE_tt_ObjArray defaults{};
  EVE_tt_ListParams params{};
  KeyList(u8 kind, std::vector<Key> k, OBJ* slave, OBJ* owner = nullptr) : keys(std::move(k)) {
    OneTrackList(&list, &track, kind, keys);
    if (slave != nullptr) defaults.b_Append(sys::ToU32(slave));
    EVE::InitParamsTrl(&params, &list, 1, &defaults);
    params.po_Owner = owner;
    params.pst_Params[0].po_Target = slave;
  }
  ~KeyList() {
    EVE::DestroyParamsTrl(&params, &list, 0);
    defaults.Clear();
  }
  EVE_tt_Param& P() { return params.pst_Params[0]; }
};

EVE_tt_SnapObjEvent Snap(u16 frame, OBJ* master, u32 flags, u16 masterChannel = 0xFFFF, u16 slaveChannel = 0xFFFF) {
  EVE_tt_SnapObjEvent e{};
  e.st_Frame.u16_Frame = frame;
  e.po_Master = master;
  e.u16_MasterChannel = masterChannel;
  e.u16_SlaveChannel = slaveChannel;
  e.u32_SnapFlags = flags;
  return e;
}

MTH_tt_Vector3 Pos(OBJ* o) { return o->pt_GetMatrix(0, 1)->t_Translation; }

OBJ* Turned(MTH_tt_Vector3 at, f32 angle) {
  OBJ* o = AnimTest::Obj(at);
  MTH_tt_TrMatrix m = *o->pt_GetMatrix(0, 1);
  const MTH_tt_Vector3 z{0, 0, 1};
  MTH_TrMatrixRotate(&m, angle, &z);
  m.t_Translation = at;
  o->SetMatrix(&m, 1, 1);
  return o;
}

class SnapTest : public TrackListTest {
 protected:
  SnapTest() : TrackListTest(0x4B0020) {}
  void SetUp() override {
    TrackListTest::SetUp();
    EVE_InstallSnapKinds();
    g_Sounds.clear();
    EVE::mpfn_PlayOnBoneWithSnk = &RecordPlay;
    EVE::mpfn_StopOnBoneWithSnk = &RecordStop;
  }
  void TearDown() override {
    EVE::mpfn_PlayOnBoneWithSnk = nullptr;
    EVE::mpfn_StopOnBoneWithSnk = nullptr;
    TrackListTest::TearDown();
  }
};

TEST_F(SnapTest, StoredKeysOfTheThreeKindsAndTheirRefusals) {
  // A snap key with an offset matrix, one without.
  ListWriter snaps(25, 0, EVE_kKindSnap, 2);
  MTH_tt_TrMatrix offset;
  MTH_TrMatrixSetIdentity(&offset);
  offset.t_Translation = {1, 2, 3};
  snaps.Key(0, 5).w.U32(0).U16(3).U16(0xFFFF).U32(0x05);
  snaps.w.Bytes(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&offset), reinterpret_cast<uint8_t*>(&offset) + 144));
  snaps.Key(0, 0).w.U32(0).U16(1).U16(2).U32(0x08);
  ListWriter bone(23, 0, EVE_kKindAnimSnap, 1);  // before version 24: no moved channel
  bone.Key(0, 0).w.U32(0).U16(4).U16(5);
  ListWriter sound(25, 0, EVE_kKindAnimSound, 1);
  sound.Key(0, 0).w.U16(3).U16(7).U32(2);
  ListWriter cut(25, 0, EVE_kKindSnap, 1);
  cut.Key(0, 0).w.U32(0).U16(3).U16(0xFFFF).U32(0x01).U32(0);  // offset cut short

  const auto* k = LoadKeys<EVE_tt_SnapObjEvent>(snaps.End());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k[0].u16_MasterChannel, 3);
  EXPECT_EQ(k[0].u32_SnapFlags, 0x05u);
  ASSERT_NE(k[0].pst_Offset.get(), nullptr);
  EXPECT_EQ(k[0].pst_Offset.get()->t_Translation.z, 3.0f);
  EXPECT_EQ(k[1].pst_Offset.get(), nullptr);
  EXPECT_EQ(k[1].u16_SlaveChannel, 2);

  const auto* bk = LoadKeys<EVE_tt_AnimSnapEvent>(bone.End());
  ASSERT_NE(bk, nullptr);
  EXPECT_EQ(bk->u16_AlignedChannel, 5);
  EXPECT_EQ(bk->u16_MovedChannel, 255);

  const auto* sk = LoadKeys<EVE_tt_AnimSoundKey>(sound.End());
  ASSERT_NE(sk, nullptr);
  EXPECT_EQ(sk->u16_Command, 3);
  EXPECT_EQ(sk->u16_Sound, 7);
  EXPECT_EQ(sk->u32_Kit, 2u);

  EXPECT_EQ(Load(cut.End()), nullptr);
  LOA_ClearReadFailed();
  EXPECT_NE(Reports().find("snap offset matrix cut short"), std::string::npos) << Reports();
}

TEST_F(SnapTest, TranslationOnlyMovesThePositionAndLeavesTheRotation) {
  OBJ* master = Turned({5, 0, 0}, 1.0f);
  OBJ* slave = Obj({0, 0, 0});
  KeyList<EVE_tt_SnapObjEvent> l(EVE_kKindSnap, {Snap(0, master, 0x04), Snap(10, master, 0x04)}, slave);
  l.P().f32_Time = 0.2f;
  EVE::SnapEvent_Play(&l.list, &l.track, 0, &l.params, &l.P(), 0.1f);
  EXPECT_NEAR(Pos(slave).x, 5.0f, 1e-6f);
  EXPECT_NEAR(slave->pt_GetMatrix(0, 1)->t_Rotation.m00, 1.0f, 1e-6f);
  EXPECT_NEAR(slave->pt_GetMatrix(0, 1)->t_Rotation.m01, 0.0f, 1e-6f);
  // Rotation only: the slave turns like the master and stays where it is.
  l.keys[0].u32_SnapFlags = 0x08;
  EVE::SnapEvent_Play(&l.list, &l.track, 0, &l.params, &l.P(), 0.1f);
  EXPECT_NEAR(Pos(slave).x, 5.0f, 1e-6f);
  EXPECT_NEAR(slave->pt_GetMatrix(0, 1)->t_Rotation.m01, master->pt_GetMatrix(0, 1)->t_Rotation.m01, 1e-6f);
  delete master;
  delete slave;
}

TEST_F(SnapTest, InterpolationTakesEachPartFromTheNearestKeysThatCarryIt) {
  OBJ* m0 = Turned({0, 0, 0}, 0.0f);
  OBJ* m1 = Turned({10, 0, 0}, 0.0f);
  OBJ* m2 = Turned({20, 0, 0}, 1.0f);
  OBJ* slave = Obj({0, 0, 0});
  // Key 1 carries no rotation: it comes from key 0 and blends towards key 2.
  KeyList<EVE_tt_SnapObjEvent> l(EVE_kKindSnap,
                                 {Snap(0, m0, 0x2C), Snap(10, m1, 0x24), Snap(20, m2, 0x2C), Snap(30, m2, 0x2C)},
                                 slave);
  l.P().u16_CurrentEvent = 1;
  l.P().f32_Time = 0.5f;  // halfway between keys 1 and 2
  MTH_tt_TrMatrix out;
  ASSERT_EQ(EVE::SnapEvent_ComputeSlaveTransform(&out, &l.list, &l.params, &l.track, &l.P(), 1, 0.1f, 1, 0), 1u);
  EXPECT_NEAR(out.t_Translation.x, 15.0f, 1e-4f);
  // Rotation: 3/4 of the way from key 0 (angle 0) to key 2 (angle 1).
  EXPECT_NEAR(std::atan2(out.t_Rotation.m01, out.t_Rotation.m00), 0.75f, 1e-3f);
  delete m0;
  delete m1;
  delete m2;
  delete slave;
}

TEST_F(SnapTest, FromCurrentKeysReachTheNextKeyAndJumpsBlendByAbsoluteTime) {
  OBJ* target = Obj({10, 0, 0});
  OBJ* slave = Obj({0, 0, 0});
  KeyList<EVE_tt_SnapObjEvent> l(EVE_kKindSnap,
                                 {Snap(0, target, 0x64), Snap(10, target, 0x24), Snap(20, target, 0x24)}, slave);
  // Steps of 0.1 s through the one-second key: the slave arrives exactly.
  for (int i = 1; i <= 10; ++i) {
    l.P().f32_Time = 0.1f * static_cast<f32>(i);
    EVE::SnapEvent_Play(&l.list, &l.track, 0, &l.params, &l.P(), 0.1f);
    if (i == 5) {
      EXPECT_GT(Pos(slave).x, 4.0f);
    }
  }
  EXPECT_NEAR(Pos(slave).x, 10.0f, 1e-4f);
  // A step never exceeds the time spent in the key: 0.1 s in, a step of
  // 0.5 s covers a tenth of the way.
  const MTH_tt_Vector3 origin{0, 0, 0};
  slave->SetMatrixTranslation(&origin, 1, 1);
  l.P().f32_Time = 0.1f;
  EVE::SnapEvent_Play(&l.list, &l.track, 0, &l.params, &l.P(), 0.5f);
  EXPECT_NEAR(Pos(slave).x, 1.0f, 1e-4f);
  // Jumping: by absolute time from the key's own frame.
  slave->SetMatrixTranslation(&origin, 1, 1);
  l.params.u32_Flags |= EVE_kParamsTimesSet;
  l.P().f32_Time = 0.5f;
  EVE::SnapEvent_Play(&l.list, &l.track, 0, &l.params, &l.P(), 0.1f);
  EXPECT_NEAR(Pos(slave).x, 5.0f, 1e-4f);
  delete target;
  delete slave;
}

TEST_F(SnapTest, BoneSnapsPlaceSlavesOnMasterBones) {
  OBJ* master = Obj({5, 5, 0});
  OBJ* owner = Obj({0, 0, 0});
  OBJ* root = Obj({0, 0, 0});
  OBJ* hand = Obj({1, 0, 0}, root);
  SKL* skl = MakeSkeleton(owner, Model({{root, SKL_kBoneDefault, 0, 0, 0xFFFF}, {hand, SKL_kBoneDefault, 0, 1, 0xFFFF}}));
  if (owner->po_ModifierFindByRank(SKL::kEngineType, 0) == nullptr) owner->b_AddModifier(skl);
  OBJ* bone = skl->po_GetBoneObjByChannel(1);
  ASSERT_NE(bone, nullptr);
  ASSERT_NEAR(Pos(bone).x, 1.0f, 1e-6f);
  // Kind 16: the owner moves so that its hand lands on the master.
  EVE_tt_AnimSnapEvent key{};
  key.po_Master = master;
  key.u16_MasterChannel = 255;
  key.u16_AlignedChannel = 1;
  key.u16_MovedChannel = 255;
  KeyList<EVE_tt_AnimSnapEvent> l(EVE_kKindAnimSnap, {key}, nullptr, owner);
  EVE::AnimSnapEvent_Play(&l.list, &l.track, 0, &l.params, &l.P(), 0.1f);
  EXPECT_NEAR(Pos(owner).x, 4.0f, 1e-5f);
  EXPECT_NEAR(Pos(owner).y, 5.0f, 1e-5f);
  EXPECT_NEAR(Pos(bone).x, 5.0f, 1e-5f);
  // Kind 20 with a slave bone: the slave object moves so that its bone is
  // on the master; before play it returns to its initial matrix.
  const MTH_tt_Vector3 origin{0, 0, 0};
  owner->SetMatrixTranslation(&origin, 1, 1);
  KeyList<EVE_tt_SnapObjEvent> s(EVE_kKindSnap, {Snap(0, master, 0x0C, 0xFFFF, 1), Snap(10, master, 0x0C, 0xFFFF, 1)},
                                 owner);
  s.P().f32_Time = 0.1f;
  EVE::SnapEvent_Play(&s.list, &s.track, 0, &s.params, &s.P(), 0.1f);
  EXPECT_NEAR(Pos(bone).x, 5.0f, 1e-5f);
  EXPECT_NEAR(Pos(bone).y, 5.0f, 1e-5f);
  EVE::SnapEvent_BeforePlay(&s.list, &s.track, &s.params, &s.P());
  EXPECT_NEAR(Pos(owner).x, 0.0f, 1e-6f);
  EXPECT_EQ(EVE::AnimationEvent_b_SnapMoveSklOwner(owner, &s.keys[0], owner), 1u);
  EXPECT_EQ(EVE::AnimationEvent_b_SnapMoveSklOwner(owner, &s.keys[0], master), 0u);
  skl->Destroy(1, 0);
  delete master;
}

TEST_F(SnapTest, CommandThreeBoneSoundsStopTogetherWithTheirList) {
  OBJ* o = Obj({0, 0, 0});
  auto key = [](u16 command, u16 sound, u32 kit, u16 flags = 0) {
    EVE_tt_AnimSoundKey k{};
    k.st_Frame.u16_Flags = flags;
    k.u16_Command = command;
    k.u16_Sound = sound;
    k.u32_Kit = kit;
    return k;
  };
  KeyList<EVE_tt_AnimSoundKey> l(EVE_kKindAnimSound,
                                 {key(3, 1, 2), key(1, 4, 0), key(3, 5, 1), key(2, 6, 0), key(3, 9, 0, 0x2)}, o);
  for (u16 i = 0; i < 4; ++i) EVE::AnimSoundEvent_Play(&l.track, &l.keys[i], &l.params, &l.P());
  ASSERT_EQ(g_Sounds.size(), 4u);
  EXPECT_TRUE(g_Sounds[0].play);
  EXPECT_EQ(g_Sounds[0].kit, 2);
  EXPECT_EQ(g_Sounds[0].index, 1);
  EXPECT_EQ(g_Sounds[0].flags, 4u);
  EXPECT_FALSE(g_Sounds[3].play);
  EXPECT_NE(l.params.u32_Flags & EVE_kParamsAnimSounds, 0u);
  g_Sounds.clear();
  EVE::AnimSoundEvent_StopSoundWithAnim(&l.list, &l.params);
  ASSERT_EQ(g_Sounds.size(), 2u);  // the two command-3 keys, not the one kept from play
  EXPECT_FALSE(g_Sounds[0].play);
  EXPECT_EQ(g_Sounds[0].index, 1);
  EXPECT_EQ(g_Sounds[1].index, 5);
  EXPECT_EQ(g_Sounds[1].object, o);
  EXPECT_EQ(l.params.u32_Flags & EVE_kParamsAnimSounds, 0u);
  g_Sounds.clear();
  EVE::AnimSoundEvent_StopSoundWithAnim(&l.list, &l.params);
  EXPECT_TRUE(g_Sounds.empty());
  delete o;
}

}  // namespace
}  // namespace animtest
