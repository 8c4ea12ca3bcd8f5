// Global sound areas: the election of the listener's place among the global
// modifiers of a frame, the holder of a global bind and the owners of its
// sides, and the faults reported.

#include <gtest/gtest.h>

#include "world/obj_bits.h"
#include "snf_test_support.h"

namespace snftest {
namespace {

class Global : public SnfTest {
 protected:
  // A global copy of the level placed by `offset`; without binds when
  // `binds` is false.
  SNF* Area(OBJ* listener, V3 offset, bool binds = true, u32 meshKey = kMeshKey) {
    zonetool::SnfValues v = Level(SNF_kGlobal);
    v.zones.translation = {offset.x, offset.y, offset.z};
    v.zones.meshKey = meshKey;
    if (!binds) {
      for (zonetool::FaceValues& f : v.zones.faces) f.binds.clear();
      v.bindOrders[0].clear();
      v.bindOrders[1].clear();
    }
    SNF* snf = Follow(LoadRecord(zonetool::SnfBytes(v), kRecordKey + ++mu32_Keys), listener);
    EXPECT_NE(snf, nullptr);
    return snf;
  }
  // One frame: every modifier's apply (registering them), then the step.
  static void Frame(std::initializer_list<SNF*> areas) {
    for (SNF* snf : areas) snf->Apply();
    SNF_OneFrame();
  }
  static bool Reported(const char* text) {
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  u32 mu32_Keys = 0;
};

// Two modifiers placing the listener in an area: the higher ground wins;
// on equal heights the one registered first.
TEST_F(Global, HigherGroundWinsFirstOnTies) {
  OBJ* listener = Obj(V3{5, 5, 3});
  SNF* low = Area(listener, V3{0, 0, 0}, false);
  SNF* high = Area(listener, V3{0, 0, 1}, false);
  ASSERT_NE(high, nullptr);
  Frame({low, high});
  EXPECT_EQ(SNF_u32_GlobalCount(), 0u);  // emptied by the step
  EXPECT_EQ(high->mat_Faces[0].u16_State, 1);
  EXPECT_EQ(high->mat_Faces[0].u16_UID, 1);
  EXPECT_NE(high->mat_Faces[0].po_FirstSound, nullptr);
  EXPECT_EQ(low->mat_Faces[0].u16_State, 0);

  high->mpo_Zon->mt_Matrix.t_Translation = MTH_tt_Vector3{0, 0, 0};
  Frame({high, low});  // high registers first now
  EXPECT_EQ(high->mat_Faces[0].u16_State, 1);
  EXPECT_EQ(low->mat_Faces[0].u16_State, 0);
  Frame({low, high});
  EXPECT_EQ(low->mat_Faces[0].u16_State, 1);
  EXPECT_EQ(high->mat_Faces[0].u16_State, 0);
}

// The listener in X's doorway (top at z 3) above Y's ground (z -1): X,
// whose mesh is a strip under the doorway (x 8-12), holds the bind (state
// 2); Y, whose ground lies under side A (7, 5), and Z, under side B (13,
// 5), follow it (state 3) with its progression; W elsewhere is in state 0.
// A paused owner's modifier takes no part and keeps its state.
TEST_F(Global, BindHolderAndSideOwners) {
  constexpr u32 kStripKey = kMeshKey + 1;
  K3D_geometric strip;
  Ground(&strip, 8, 0, {1}, {3}, 4);
  K3D_visual::RegisterMesh(kStripKey, &strip);
  OBJ* listener = Obj(V3{8, 5, 0});
  SNF* x = Area(listener, V3{0, 0, 0}, true, kStripKey);
  SNF* y = Area(listener, V3{-10, 0, -1}, false);  // areas 1 and 2 over x -10 to 10
  SNF* z = Area(listener, V3{10, 0, -1}, false);   // areas 1 and 2 over x 10 to 30
  SNF* w = Area(listener, V3{100, 0, 0}, false);
  ASSERT_NE(w, nullptr);
  w->mat_Faces[0].u16_State = 1;  // left from an earlier frame
  w->mat_Faces[0].u16_UID = 1;
  Frame({x, y, z, w});
  EXPECT_EQ(SNF_po_GlobalBindHolder(0), x);
  const SNF_tt_Face& fx = x->mat_Faces[0];
  EXPECT_EQ(fx.u16_State, 2);
  EXPECT_EQ(fx.u16_UID, 10);
  EXPECT_FLOAT_EQ(fx.f32_Progression, 0.25f);
  EXPECT_EQ(fx.po_FirstSound, nullptr);  // neither side lies in X
  EXPECT_EQ(fx.po_SecondSound, nullptr);
  ASSERT_EQ(SNF_pt_GlobalTarget(0, 0)->po_Modifier, y);
  EXPECT_EQ(SNF_pt_GlobalTarget(0, 0)->u16_UID, 2);
  ASSERT_EQ(SNF_pt_GlobalTarget(0, 1)->po_Modifier, z);
  EXPECT_EQ(SNF_pt_GlobalTarget(0, 1)->u16_UID, 1);
  for (SNF* side : {y, z}) {
    const SNF_tt_Face& f = side->mat_Faces[0];
    EXPECT_EQ(f.u16_State, 3);
    EXPECT_EQ(f.u16_UID, 10);
    EXPECT_FLOAT_EQ(f.f32_Progression, 0.25f);
  }
  // Y plays its area 2 as side A, Z its area 1 as side B.
  ASSERT_NE(y->mat_Faces[0].po_FirstSound, nullptr);
  EXPECT_EQ(y->mat_Faces[0].po_FirstSound->mpo_File, &mao_Files[2]);
  EXPECT_EQ(y->mat_Faces[0].po_SecondSound, nullptr);
  ASSERT_NE(z->mat_Faces[0].po_SecondSound, nullptr);
  EXPECT_EQ(z->mat_Faces[0].po_SecondSound->mpo_File, &mao_Files[1]);
  EXPECT_EQ(w->mat_Faces[0].u16_State, 0);

  // Z's owner pauses: Z takes no part and keeps its state.
  OBJ* owner = Obj(V3{0, 0, 0});
  owner->mu32_Status |= OBJ_kStatusPaused0;
  z->mpo_Owner = owner;
  Move(listener, V3{15, 5, 0});
  Frame({x, y, z, w});
  EXPECT_EQ(z->mat_Faces[0].u16_State, 3);  // over Z's ground alone, but Z is out
  EXPECT_EQ(x->mat_Faces[0].u16_State, 0);
  EXPECT_EQ(y->mat_Faces[0].u16_State, 0);
  EXPECT_EQ(SNF_po_GlobalBindHolder(0), nullptr);
  z->mpo_Owner = nullptr;
  x->mpo_Zon.reset();  // gives back the strip before it goes
  K3D_visual::RegisterMesh(kStripKey, nullptr);
}

TEST_F(Global, FaultsReported) {
  OBJ* listener = Obj(V3{5, 5, 0});
  SNF* a = Area(listener, V3{0, 0, 0});
  SNF* b = Area(listener, V3{0, 0, 0});
  ASSERT_NE(b, nullptr);
  // A modifier owned by a world never takes part.
  b->mu32_Control |= MDF_kControlWorldOwned;
  b->Apply();
  EXPECT_TRUE(Reported("[SNF]ERR1006: Global SNF is not enabled on WORLD"));
  EXPECT_EQ(SNF_u32_GlobalCount(), 1u);
  worldtest::Reports().clear();
  SNF_OneFrame();
  EXPECT_TRUE(Reported("[SNF]ERR1006"));
  EXPECT_EQ(b->mat_Faces[0].u16_State, 0);
  b->mu32_Control &= ~MDF_kControlWorldOwned;

  // A second holder of a face replaces the first, reported.
  a->RegisterGlobalBind(0);
  EXPECT_FALSE(Reported("ERR1004"));
  b->RegisterGlobalBind(0);
  EXPECT_TRUE(Reported("[SNF]ERR1004: 2 global binds are overlapping on ID0"));
  EXPECT_EQ(SNF_po_GlobalBindHolder(0), b);
  a->UnregisterGlobalBind(0);
  EXPECT_EQ(SNF_po_GlobalBindHolder(0), b);
  b->Reinit();  // gives up the holdership and leaves the list
  EXPECT_EQ(SNF_po_GlobalBindHolder(0), nullptr);
  a->Apply();
  b->Apply();
  b->Destroy(0, 1);  // skipped: stays registered
  EXPECT_EQ(SNF_u32_GlobalCount(), 2u);
  b->Reinit();
  EXPECT_EQ(SNF_u32_GlobalCount(), 1u);
}

}  // namespace
}  // namespace snftest
