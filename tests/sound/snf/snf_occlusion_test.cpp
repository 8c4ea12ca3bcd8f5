// The sound occlusion over the level: the cut-off by where the sound and
// the listener stand, the election among occluders, the parameters, and the
// cache's life.

#include <gtest/gtest.h>

#include "snf_test_support.h"

namespace snftest {
namespace {

class Occlusion : public SnfTest {
 protected:
  // A sound playing at a world position.
  SLib_instance* Sound(V3 at) {
    SLib_instance* sound = mpo_Lib->po_CreateInstance(&mao_Files[1], 0, nullptr, nullptr, nullptr);
    EXPECT_NE(sound, nullptr);
    if (sound != nullptr) sound->mt_Position = at;
    return sound;
  }
  // The level as a face-0 occluder with the listener at x.
  SNF* Occluder(f32 x) {
    mpo_Listener = Obj(V3{x, 5, 0});
    SNF* snf = LevelArea(mpo_Listener, SNF_kOccluderFace0);
    EXPECT_NE(snf, nullptr);
    if (snf != nullptr) snf->Apply();
    return snf;
  }
  OBJ* mpo_Listener = nullptr;
};

TEST_F(Occlusion, CutOffByTheListenersPlace) {
  // No occluder: nothing is muffled.
  EXPECT_EQ(SNF_OcclusionQuery(Sound(V3{15, 5, 1})), 0u);

  SNF* snf = Occluder(5);  // listener in area 1
  ASSERT_TRUE(SNF_b_IsOccluder(snf));
  EXPECT_EQ(SNF_OcclusionQuery(Sound(V3{15, 5, 1})), 800u);  // another area
  EXPECT_EQ(SNF_OcclusionQuery(Sound(V3{5, 5, 1})), 0u);     // the listener's area
  EXPECT_EQ(SNF_OcclusionQuery(Sound(V3{50, 5, 1})), 0u);    // over no mesh

  // In the doorway at progression 0.25: the first area's sounds get
  // 800 + 19200 x 0.75, the second's 800 + 19200 x 0.25.
  Move(mpo_Listener, V3{8, 5, 0});
  snf->Apply();
  ASSERT_FLOAT_EQ(snf->mat_Faces[0].f32_Progression, 0.25f);
  EXPECT_EQ(SNF_OcclusionQuery(Sound(V3{5, 5, 1})), 15200u);
  EXPECT_EQ(SNF_OcclusionQuery(Sound(V3{15, 5, 1})), 5600u);
  // The occluder's own area sounds are known without a cast.
  const u32 casts = snf->mu32_RayCasts;
  EXPECT_EQ(SNF_OcclusionQuery(snf->mat_Faces[0].po_SecondSound), 5600u);
  EXPECT_EQ(snf->mu32_RayCasts, casts);

  // Off the mesh (state 0): nothing.
  Move(mpo_Listener, V3{50, 5, 0});
  snf->Apply();
  EXPECT_EQ(SNF_OcclusionQuery(Sound(V3{15, 5, 1})), 0u);
}

// Of two occluders under a sound the higher hit wins; on equal heights the
// later one in the set's order (by key).
TEST_F(Occlusion, HighestHitWinsLaterOnTies) {
  SNF* low = Occluder(5);
  SNF* high = Occluder(5);
  ASSERT_NE(low, nullptr);
  ASSERT_NE(high, nullptr);
  MTH_tt_Vector3 up{0, 0, 2};
  high->mpo_Zon->mt_Matrix.t_Translation = up;
  SNF_tt_OcclusionEntry e{};
  SLib_instance* sound = Sound(V3{15, 5, 5});
  SNF_OcclusionQuery(sound);
  ASSERT_EQ(SNF_b_OcclusionEntry(sound, &e), 1u);
  EXPECT_EQ(e.po_Occluder, high);
  EXPECT_EQ(e.i32_Area, 2);

  high->mpo_Zon->mt_Matrix.t_Translation = MTH_tt_Vector3{0, 0, 0};
  SLib_instance* tied = Sound(V3{15, 5, 5});
  SNF_OcclusionQuery(tied);
  ASSERT_EQ(SNF_b_OcclusionEntry(tied, &e), 1u);
  EXPECT_EQ(e.po_Occluder, sys::ToU32(low) > sys::ToU32(high) ? low : high);
}

TEST_F(Occlusion, ParametersClampTheFrequencyOnly) {
  struct Case {
    u32 code;
    i32 value;
    i32 result;
    i32 frequency;
    i32 period;
  };
  const Case cases[] = {
      {0, 10, -1, 50, 20}, {0, 30000, -1, 20000, 20}, {0, 1234, -1, 1234, 20},
      {2, -3, 0, 1234, -3}, {2, 0, 0, 1234, 0},       {7, 99, -1, 1234, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.value);
    i32 value = c.value;
    EXPECT_EQ(SNF_OcclusionParams(c.code, &value), c.result);
    i32 read = 0;
    EXPECT_EQ(SNF_OcclusionParams(1, &read), -1);
    EXPECT_EQ(read, c.frequency);
    EXPECT_EQ(SNF_OcclusionParams(3, &read), 0);
    EXPECT_EQ(read, c.period);
  }
}

// A live entry spares the search; its life runs out with the ageing. A
// period of 0 or below caches nothing; an entry goes with its instance and
// is not reused once its occluder has left the set.
TEST_F(Occlusion, CacheLife) {
  SNF* snf = Occluder(5);
  ASSERT_NE(snf, nullptr);
  struct Case {
    i32 period;
    u32 casts[3];     // casts made by three queries, each followed by an ageing
    bool kept[3];     // an entry remains after each ageing
  };
  const Case cases[] = {
      {2, {1, 0, 1}, {true, false, true}},
      {1, {1, 1, 1}, {false, false, false}},
      {0, {1, 1, 1}, {false, false, false}},
      {-2, {1, 1, 1}, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    i32 period = c.period;
    SNF_OcclusionParams(2, &period);
    SLib_instance* sound = Sound(V3{15, 5, 1});
    SNF_tt_OcclusionEntry e{};
    for (u32 q = 0; q < 3; ++q) {
      const u32 before = snf->mu32_RayCasts;
      EXPECT_EQ(SNF_OcclusionQuery(sound), 800u);
      EXPECT_EQ(snf->mu32_RayCasts - before, c.casts[q]) << q;
      SNF_OcclusionCacheAge();
      EXPECT_EQ(SNF_b_OcclusionEntry(sound, &e) == 1, c.kept[q]) << q;
    }
  }

  i32 period = 20;
  SNF_OcclusionParams(2, &period);
  SLib_instance* released = Sound(V3{15, 5, 1});
  SNF_OcclusionQuery(released);
  SNF_tt_OcclusionEntry e{};
  ASSERT_EQ(SNF_b_OcclusionEntry(released, &e), 1u);
  released->Release();
  EXPECT_EQ(SNF_b_OcclusionEntry(released, &e), 0u);

  SLib_instance* sound = Sound(V3{15, 5, 1});
  SNF_OcclusionQuery(sound);
  snf->RemoveOccluder();
  EXPECT_EQ(SNF_OcclusionQuery(sound), 0u);
  ASSERT_EQ(SNF_b_OcclusionEntry(sound, &e), 1u);
  EXPECT_EQ(e.po_Occluder, nullptr);
  SNF_OcclusionCacheAge();
  snf->AddOccluder();
}

}  // namespace
}  // namespace snftest
