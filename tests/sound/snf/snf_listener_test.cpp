// The listener's path over the level: areas, the doorway, the cellar bind
// below the ground, off the mesh; the area sounds, their volumes and
// positions frame by frame; the one cast per frame and no allocation once
// running; the speaker levels of a panning bind.

#include <gtest/gtest.h>

#include "base/memory/memory_arena.h"
#include "sound/slib_mix.h"
#include "snf_test_support.h"

namespace snftest {
namespace {

using Listener = SnfTest;

TEST_F(Listener, ScriptedPathThroughTheDoorway) {
  OBJ* listener = Obj(V3{5, 5, 0});
  SNF* snf = LevelArea(listener);
  ASSERT_NE(snf, nullptr);
  const SNF_tt_Face& f = snf->mat_Faces[0];

  // Area 1: its sound starts, silent in its first frame.
  Step(snf);
  EXPECT_EQ(f.u16_State, 1);
  EXPECT_EQ(f.u16_UID, 1);
  SLib_instance* area1 = f.po_FirstSound;
  ASSERT_NE(area1, nullptr);
  EXPECT_EQ(area1->mpo_File, &mao_Files[1]);
  EXPECT_EQ(area1->mi32_FrameVolume, -10000);
  EXPECT_EQ(area1->mu32_Flags & SLib_kInstReleaseWhenFinished, 0u);
  EXPECT_EQ(f.po_SecondSound, nullptr);

  // Across the doorway: x, progression, and where each sound is heard
  // (the first at the listener or on edge A-side, the second on the edge).
  struct Frame {
    f32 x;
    f32 progression;
    V3 first;
    V3 second;
  };
  const Frame path[] = {
      {8, 0.25f, {8, 5, 0}, {9, 5, 0}},    // band A: the far side heard on its edge
      {10, 0.5f, {10, 5, 0}, {10, 5, 0}},  // main quad
      {12, 0.75f, {11, 5, 0}, {12, 5, 0}}, // band B: the near side heard on its edge
  };
  SLib_instance* area2 = nullptr;
  for (const Frame& fr : path) {
    SCOPED_TRACE(fr.x);
    Move(listener, V3{fr.x, 5, 0});
    mpo_Lib->OneFrame(1);
    const i32 before = area1->mi32_FrameVolume;
    snf->Apply();
    EXPECT_EQ(f.u16_State, 2);
    EXPECT_EQ(f.u16_UID, 10);
    EXPECT_FLOAT_EQ(f.f32_Progression, fr.progression);
    EXPECT_EQ(f.po_FirstSound, area1);  // kept from the area
    ASSERT_NE(f.po_SecondSound, nullptr);
    if (area2 == nullptr) area2 = f.po_SecondSound;
    EXPECT_EQ(f.po_SecondSound, area2);
    EXPECT_EQ(area2->mpo_File, &mao_Files[2]);
    // Without curves: the gains 1 - p and p in hundredths of a decibel.
    EXPECT_EQ(f.i32_FirstVolume, SLib_i32_GainToLevel(1.0f - fr.progression));
    EXPECT_EQ(f.i32_SecondVolume, SLib_i32_GainToLevel(fr.progression));
    EXPECT_EQ(area1->mi32_FrameVolume - before, f.i32_FirstVolume);
    EXPECT_FLOAT_EQ(area1->mt_FixedPosition.x, fr.first.x);
    EXPECT_FLOAT_EQ(area2->mt_FixedPosition.x, fr.second.x);
    EXPECT_FLOAT_EQ(area2->mt_FixedPosition.y, 5.0f);
  }

  // Area 2: the face holds only area 2's sound.
  Move(listener, V3{15, 5, 0});
  Step(snf);
  EXPECT_EQ(f.u16_State, 1);
  EXPECT_EQ(f.u16_UID, 2);
  ASSERT_NE(f.po_FirstSound, nullptr);
  EXPECT_EQ(f.po_FirstSound->mpo_File, &mao_Files[2]);
  EXPECT_EQ(f.po_SecondSound, nullptr);
  EXPECT_EQ(f.i32_FirstVolume, 0);

  // Back into the doorway from area 2, whose far side B is area 2: its
  // sound moves to the second place and keeps playing.
  SLib_instance* kept = f.po_FirstSound;
  Move(listener, V3{12, 5, 0});
  Step(snf);
  EXPECT_EQ(f.u16_State, 2);
  EXPECT_EQ(f.po_SecondSound, kept);
  EXPECT_TRUE(mpo_Lib->b_IsInstanceValid(kept));
  EXPECT_NE(kept->mu32_Command, SLib_kCmdRelease);
  ASSERT_NE(f.po_FirstSound, nullptr);
  EXPECT_EQ(f.po_FirstSound->mpo_File, &mao_Files[1]);
}

// Above the cellar bind (its box top below the ground hit) the listener is
// placed in the ground's area.
TEST_F(Listener, BindBelowTheGroundIsIgnored) {
  OBJ* listener = Obj(V3{3, 5, 0});
  SNF* snf = LevelArea(listener);
  ASSERT_NE(snf, nullptr);
  snf->mu32_CurrentFace = 0;
  snf->UpdateListener();
  ASSERT_EQ(snf->b_InsideBind(snf->mpo_Zon->pt_GetBind(11, 0)->po_BindSlot()), 1u);  // the shape holds it
  Step(snf);
  EXPECT_EQ(snf->mat_Faces[0].u16_State, 1);
  EXPECT_EQ(snf->mat_Faces[0].u16_UID, 1);
}

// Off the mesh: state 0; the sound stays without flag bit 1 and is
// released with it.
TEST_F(Listener, OffTheMesh) {
  for (u32 flags : {0u, SNF_kSilenceOutside}) {
    SCOPED_TRACE(flags);
    OBJ* listener = Obj(V3{5, 5, 0});
    SNF* snf = LevelArea(listener, flags);
    ASSERT_NE(snf, nullptr);
    const SNF_tt_Face& f = snf->mat_Faces[0];
    Step(snf);
    SLib_instance* sound = f.po_FirstSound;
    ASSERT_NE(sound, nullptr);
    Move(listener, V3{50, 5, 0});
    Step(snf);
    EXPECT_EQ(f.u16_State, 0);
    EXPECT_EQ(f.u16_UID, 0xFFFF);
    if (flags == 0) {
      EXPECT_EQ(f.po_FirstSound, sound);
      EXPECT_NE(sound->mu32_Command, SLib_kCmdRelease);
    } else {
      EXPECT_EQ(f.po_FirstSound, nullptr);
      EXPECT_EQ(f.pt_FirstArea, nullptr);
    }
  }
}

// One cast per frame for both faces, and nothing allocated once the
// modifier runs (here in the doorway, whose shape uses no scratch, and on
// the ground).
TEST_F(Listener, OneCastPerFrameAndNoAllocation) {
  OBJ* listener = Obj(V3{8, 5, 0});
  SNF* snf = LevelArea(listener);
  ASSERT_NE(snf, nullptr);
  snf->Apply();
  for (V3 at : {V3{8, 5, 0}, V3{5, 5, 0}}) {
    Move(listener, at);
    snf->Apply();  // settles: a switch casts from the side points too
    const u32 casts = snf->mu32_RayCasts;
    const u32 free = MEM_gpo_Main->u32_GetTotalFreeSize();
    for (int i = 0; i < 5; ++i) snf->Apply();
    EXPECT_EQ(snf->mu32_RayCasts, casts + 5);
    EXPECT_EQ(MEM_gpo_Main->u32_GetTotalFreeSize(), free);
  }
}

// Face 1's doorway pans: a 4-channel sound gets channel offsets for the
// channels 2, 3, 0, 1 in that order, a 6-channel one none.
TEST_F(Listener, PanningBindSetsSpeakerLevels) {
  OBJ* listener = Obj(V3{5, 5, 0});
  SNF* snf = LevelArea(listener);
  ASSERT_NE(snf, nullptr);
  const SNF_tt_Face& f = snf->mat_Faces[1];
  Step(snf);
  ASSERT_EQ(f.u16_UID, 3);
  SLib_instance* sound = f.po_FirstSound;
  ASSERT_NE(sound, nullptr);
  sound->mu32_Channels = 4;
  sound->mat_Channels.clear();
  Move(listener, V3{12.5f, 5, 0});
  Step(snf);
  ASSERT_EQ(f.u16_State, 2);
  ASSERT_EQ(sound->mat_Channels.size(), 4u);
  const u32 order[] = {2, 3, 0, 1};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(sound->mat_Channels[i].u32_Id, order[i]);
    EXPECT_EQ(sound->mat_Channels[i].i32_VolumeOffset,
              std::clamp(f.ai32_FirstLevels[order[i]] + f.i32_FirstVolume, -10000, 600));
  }
  SLib_instance* other = f.po_SecondSound;
  ASSERT_NE(other, nullptr);
  other->mu32_Channels = 6;
  other->mat_Channels.clear();
  Step(snf);
  EXPECT_TRUE(other->mat_Channels.empty());
  for (i32 level : f.ai32_SecondLevels) EXPECT_EQ(level, 0);
}

// The value conversions without curves.
TEST(SoundAreaValues, DefaultCurves) {
  EXPECT_EQ(SNF_i32_Volume(nullptr, 1.0f), 0);
  EXPECT_EQ(SNF_i32_Volume(nullptr, 0.0f), -10000);
  const std::pair<f32, i32> cutOffs[] = {{-1.0f, 50}, {0.0f, 50}, {0.25f, 10025}, {0.5f, 20000}, {2.0f, 20000}};
  for (auto [x, hz] : cutOffs) EXPECT_EQ(SNF_i32_CutOff(nullptr, x), hz) << x;
  // Levels at angle 0: L(0) = L(90) = -10000 + 0.5 truncated = -9999, then
  // scaled by (x - 0.5) x 2 = 1 and + 0.5 truncated: -9998; L(180) and
  // L(270) are 0. Below x = 0.5 the scale is 0.
  i32 levels[4];
  SNF_Levels(nullptr, 0.0f, nullptr, 1.0f, levels);
  EXPECT_EQ(levels[0], -9998);
  EXPECT_EQ(levels[1], -9998);
  EXPECT_EQ(levels[3], 0);
  EXPECT_EQ(levels[2], 0);
  SNF_Levels(nullptr, 0.0f, nullptr, 0.25f, levels);
  for (i32 level : levels) EXPECT_EQ(level, 0);
}

}  // namespace
}  // namespace snftest
