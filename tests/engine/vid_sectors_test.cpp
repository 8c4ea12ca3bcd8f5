// Engine sectors and portals: apply counts with neighbours and the change
// stamp, invisibility, moving apply references, the rebuild of the
// renderer's sectors and portals, portal states, names and the sector ray
// cast. Sector numbers from outside are range-checked.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "math/math_matrix44.h"
#include "modifiers/collision/cob_collision.h"
#include "startup/stu_startup.h"
#include "visual/k3d_display.h"
#include "visual/k3d_trace.h"
#include "world/wor_world.h"

namespace {

using enginetest::DisplayTest;

std::vector<std::string> g_Trace;
void Trace(const char* entry) { g_Trace.emplace_back(entry); }

std::string Joined() {
  std::string s;
  for (const std::string& e : g_Trace) s += (s.empty() ? "" : " ") + e;
  return s;
}

class Sectors : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // Sector 3: a box from 0 to 10; 4: an oriented box around x = 100 with
    // neighbours; 5: convex points around y = 50.
    Sector(3).st_Box.t_Max = MTH_tt_Vector3{10, 10, 10};
    WOR_tt_OneSector& s4 = Sector(4);
    s4.u8_BVKind = WOR_kSectorOOBox;
    s4.st_Box.t_Min = MTH_tt_Vector3{-5, -5, -5};
    s4.st_Box.t_Max = MTH_tt_Vector3{5, 5, 5};
    MTH_Matrix44SetIdentity(&s4.st_Matrix);
    s4.st_Matrix.m30 = 100;
    const u16 neighbours[] = {5, 300, 7, 0, 3};
    std::memcpy(s4.au16_Neighbours, neighbours, sizeof neighbours);
    WOR_tt_OneSector& s5 = Sector(5);
    s5.u8_BVKind = WOR_kSectorConvex;
    for (u32 i = 0; i < WOR_kConvexPoints; ++i)
      s5.ast_Convex[i] = MTH_tt_Vector3{(i & 1) ? 1.0f : -1.0f, 50.0f + ((i & 2) ? 1.0f : -1.0f), (i & 4) ? 1.0f : -1.0f};
    std::strcpy(s5.az_Name, "hall");
    mpfn_SavedTrace = K3D_SetTrace(Trace);
    g_Trace.clear();
  }
  void TearDown() override {
    K3D_SetTrace(mpfn_SavedTrace);
    DisplayTest::TearDown();
  }

  WOR_tt_OneSector& Sector(u32 n) {
    mast_Records[n] = WOR_tt_OneSector{0, 0};
    mpo_Engine->mapst_Sectors[n] = &mast_Records[n];
    return mast_Records[n];
  }
  i32 Count(u32 n) const { return mast_Records[n].i32_ApplyCount; }
  u32 Stamp() const { return mpo_Engine->mu32_SectoStamp; }

  K3D_tdpfn_Trace mpfn_SavedTrace = nullptr;
  WOR_tt_OneSector mast_Records[8] = {};
};

TEST_F(Sectors, ApplyCountsNeighboursAndTheStamp) {
  // Numbers without an entry, 0 and numbers past the table change nothing.
  for (u32 n : {0u, 6u, 255u, 256u, 300u, 0xFFFFFFFFu}) mpo_Engine->AddRemoveSectorApply(n, 1);
  EXPECT_EQ(Stamp(), 0u);

  mpo_Engine->AddRemoveSectorApply(3, 1);  // 0 -> 1: the stamp moves once
  EXPECT_EQ(Count(3), 1);
  EXPECT_EQ(Stamp(), 1u);
  mpo_Engine->AddRemoveSectorApply(3, 1);  // 1 -> 2: it does not
  EXPECT_EQ(Stamp(), 1u);
  mpo_Engine->AddRemoveSectorApply(3, -2);  // back to 0: it does
  EXPECT_EQ(Stamp(), 2u);

  // Sector 4 and its neighbours with entries (5 and 3; 300 is past the
  // table, 7 has no entry, 0 is none), each crossing 0 once.
  mpo_Engine->AddRemoveSectorApply(4, 1);
  EXPECT_EQ(Count(4), 1);
  EXPECT_EQ(Count(5), 1);
  EXPECT_EQ(Count(3), 1);
  EXPECT_EQ(Stamp(), 5u);
  mpo_Engine->AddRemoveSectorApply(3, 1);
  mpo_Engine->AddRemoveSectorApply(4, -1);  // 3 stays active through its own reference
  EXPECT_EQ(Count(3), 1);
  EXPECT_EQ(Stamp(), 7u);

  // The stamp counts to 0x0FFFFFFE and wraps to 0.
  mpo_Engine->mu32_SectoStamp = 0x0FFFFFFD;
  mpo_Engine->OBJAllWarnSectoChanged();
  EXPECT_EQ(Stamp(), 0x0FFFFFFEu);
  mpo_Engine->OBJAllWarnSectoChanged();
  EXPECT_EQ(Stamp(), 0u);
}

TEST_F(Sectors, InvisibleSectorsAreInactiveForApply) {
  mpo_Engine->UpdateRenderSecto();
  OBJ* object = new OBJ;
  object->mu32_Control = OBJ_kControlApplyEnabled;
  object->mau16_Sectors[0] = 3;
  mpo_Engine->AddRemoveSectorApply(3, 1);
  EXPECT_EQ(mpo_Engine->b_OBJCanApply(object), 1u);

  const u32 stamp = Stamp();
  mpo_Engine->SectoSetInvisible(300, 1);  // past the table: nothing
  EXPECT_EQ(Stamp(), stamp);
  mpo_Engine->SectoSetInvisible(256, 1);  // every sector with an entry
  EXPECT_EQ(Stamp(), stamp + 3);
  for (u32 n : {3u, 4u, 5u}) {
    EXPECT_EQ(mast_Records[n].u8_Invisible, 1u);
    EXPECT_EQ(mpo_Display->mo_Scene.pt_GetSector(n)->b_Invisible, 1u);
  }
  EXPECT_EQ(mpo_Engine->b_OBJCanApply(object), 0u);
  mpo_Engine->SectoSetInvisible(256, 1);  // no change: no stamp
  EXPECT_EQ(Stamp(), stamp + 3);
  mpo_Engine->SectoSetInvisible(3, 0);
  EXPECT_EQ(mpo_Engine->b_OBJCanApply(object), 1u);
  EXPECT_EQ(mast_Records[4].u8_Invisible, 1u);
}

TEST_F(Sectors, ApplyReferencesFollowPositions) {
  mpo_Engine->UpdateRenderSecto();
  const MTH_tt_Vector3 inBox{5, 5, 5}, inOriented{102, 0, 0}, inConvex{0, 50.5f, 0}, nowhere{-50, 0, 0};
  EXPECT_EQ(mpo_Engine->GetSectorByPos(&inBox), 3u);
  EXPECT_EQ(mpo_Engine->GetSectorByPos(&inOriented), 4u);
  EXPECT_EQ(mpo_Engine->GetSectorByPos(&inConvex), 5u);
  EXPECT_EQ(mpo_Engine->GetSectorByPos(&nowhere), 256u);

  u32 sector = 256;
  mpo_Engine->UpdateSectorApply(&sector, &inBox);
  EXPECT_EQ(sector, 3u);
  EXPECT_EQ(Count(3), 1);
  mpo_Engine->UpdateSectorApply(&sector, &inBox);  // same sector: no change
  EXPECT_EQ(Count(3), 1);
  mpo_Engine->mu32_ForceSectorUpdate = 1;  // forced: out and in again
  const u32 stamp = Stamp();
  mpo_Engine->UpdateSectorApply(&sector, &inBox);
  EXPECT_EQ(Count(3), 1);
  EXPECT_EQ(Stamp(), stamp + 2);
  EXPECT_EQ(mpo_Engine->mu32_ForceSectorUpdate, 0u);
  mpo_Engine->UpdateSectorApply(&sector, &nowhere);  // outside every sector
  EXPECT_EQ(sector, 256u);
  EXPECT_EQ(Count(3), 0);

  // A stored number past the table is harmless.
  sector = 5000;
  mpo_Engine->UpdateSectorApply(&sector, &inBox);
  EXPECT_EQ(sector, 3u);
  EXPECT_EQ(Count(3), 1);
}

TEST_F(Sectors, RebuildHandsTheRendererSectorsAndPortals) {
  WOR_tt_OneSector& s3 = mast_Records[3];
  s3.u8_RenderKind = WOR_kSectorGrid;
  s3.u8_MaskBit = 2;
  s3.u32_Flags = WOR_kSectorNoOcclPerInst | WOR_kSectorBVUsage1;
  const u16 visible[] = {5, 0, 7};
  std::memcpy(s3.au16_AlwaysVisible, visible, sizeof visible);
  mast_Records[4].u32_Flags = WOR_kSectorBVUsage2;
  mast_Records[5].u8_RenderKind = WOR_kSectorKDTree;
  mast_Records[5].u8_MaskBit = 9;  // cut to 8 bits: no mask

  // Two worlds; the second has a hash mesh placed by its object.
  MTH_tt_TrMatrix matrix;
  OBJ* holder = new OBJ;
  holder->mpst_GlobalMatrix = &matrix;
  holder->mu32_Status = OBJ_kStatusMatrixStale;
  WOR_tt_Secto secto{mast_Records, 8, &matrix, holder, nullptr};
  WOR_tt_OnePortal first[] = {{0x10, &secto, {3, 4}, WOR_kPortalOpen, 0}, {0x11, &secto, {4, 5}, 0, 0}};
  WOR_tt_OnePortal second[] = {{0x12, &secto, {5, 3}, WOR_kPortalOpen, 0}};
  WOR a, b;
  a.mpst_Portals = first;
  a.mu32_PortalCount = 2;
  b.mpst_Secto = &secto;
  b.mpst_Portals = second;
  b.mu32_PortalCount = 1;
  mpo_Engine->b_AddWorld(&a);
  mpo_Engine->b_AddWorld(&b);

  mpo_Engine->UpdateRenderSecto();
  EXPECT_EQ(Joined(),
            "scene.sectors(256) scene.grid(3) scene.simple(4) scene.kdtree(5) "
            "scene.vis(3:5,7) scene.aabox(3) scene.mask(3,0x4) scene.occl(3,0) scene.usage(3,1,0) "
            "scene.invisible(3,0) "
            "scene.vis(4) scene.oobox(4) scene.mask(4,0x1) scene.occl(4,1) scene.usage(4,0,1) scene.invisible(4,0) "
            "scene.vis(5) scene.convex(5) scene.mask(5,0) scene.occl(5,1) scene.usage(5,0,0) scene.invisible(5,0) "
            "scene.hash scene.preprocess scene.portal(4,3,4,1) scene.portal(4,4,5,0) scene.portal(4,5,3,1)");
  EXPECT_EQ(holder->mu32_Status & OBJ_kStatusMatrixStale, 0u);  // validated before use
  EXPECT_EQ(first[1].u16_ScenePortal, 1u);
  EXPECT_EQ(second[0].u16_ScenePortal, 2u);
  EXPECT_EQ(mpo_Display->mo_Scene.pt_GetSector(3)->u8_VisCount, 2u);

  // Portal states go to the scene by the portal's scene number.
  g_Trace.clear();
  mpo_Engine->SectoSetPortalState(0x11, 1);
  mpo_Engine->SectoSetPortalState(0x99, 1);  // no such portal
  EXPECT_EQ(Joined(), "scene.portalState(1,1)");
  EXPECT_EQ(first[1].u32_Flags, WOR_kPortalOpen);
  EXPECT_EQ(mpo_Display->mo_Scene.b_IsPortalOpen(1), 1u);

  // A reinitialisation shows every sector and opens every portal again.
  mpo_Engine->SectoSetInvisible(256, 1);
  mpo_Engine->SectoSetPortalState(0x10, 0);
  const u32 stamp = Stamp();
  mpo_Engine->SectoReinit();
  EXPECT_EQ(Stamp(), stamp + 3 + 1);  // three sectors shown again, then the reinitialisation
  for (u32 n : {3u, 4u, 5u}) EXPECT_EQ(mast_Records[n].u8_Invisible, 0u);
  EXPECT_EQ(first[0].u32_Flags, WOR_kPortalOpen);
  EXPECT_EQ(mpo_Display->mo_Scene.b_IsPortalOpen(0), 1u);
  ForgetWorlds();
}

TEST_F(Sectors, PortalsWithTheSameKeyInTwoWorlds) {
  WOR_tt_OnePortal first[] = {{0x20, nullptr, {0x10001, 0x20002}, WOR_kPortalOpen, 0}};
  WOR_tt_OnePortal second[] = {{0x21, nullptr, {1, 2}, 0, 0}, {0x20, nullptr, {2, 3}, WOR_kPortalOpen, 7}};
  WOR a, b;
  a.mpst_Portals = first;
  a.mu32_PortalCount = 1;
  b.mpst_Portals = second;
  b.mu32_PortalCount = 2;
  mpo_Engine->b_AddWorld(&a);
  mpo_Engine->b_AddWorld(&b);
  EXPECT_EQ(mpo_Engine->pt_GetPortalByNameID(0x20), &second[1]);
  EXPECT_EQ(mpo_Engine->pt_GetPortalByNameID(0x30), nullptr);
  mpo_Engine->SectoSetPortalState(0x20, 0);
  EXPECT_EQ(second[1].u32_Flags, 0u);
  EXPECT_EQ(first[0].u32_Flags, WOR_kPortalOpen);  // the earlier world's portal is left alone
  K3D_tt_PortalDesc description;
  ViD::SectoK3DPortal(&description, &first[0]);
  EXPECT_EQ(description.u32_Kind, 4u);
  EXPECT_EQ(description.au16_Sectors[0], 1u);  // the low 16 bits of the stored numbers
  EXPECT_EQ(description.au16_Sectors[1], 2u);
  EXPECT_EQ(description.b_Open, 1u);
  ForgetWorlds();
}

TEST_F(Sectors, NamesOfSectorNumbers) {
  EXPECT_STREQ(mpo_Engine->pz_GetSectorName(5), "hall");
  EXPECT_STREQ(mpo_Engine->pz_GetSectorName(3), "");
  EXPECT_STREQ(mpo_Engine->pz_GetSectorName(6), "");    // no entry
  EXPECT_STREQ(mpo_Engine->pz_GetSectorName(256), "");  // past the table
  EXPECT_STREQ(mpo_Engine->pz_GetSectorName(0xFFFFFFFF), "");
}

// A collision map that hits at a set distance with a set material id (the
// sector number), and notes the ray-cast type in force during its cast.
class SectorMap : public COB {
 public:
  SectorMap(f32 distance, i32 sector) : mf32_Distance(distance), mi32_Sector(sector) {}
  u32 b_RayCast(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction, ViD_tt_RayCast* record) override {
    mu16_TypeSeen = COB::mu16_RayCastType;
    mt_Origin = *origin;
    mt_Direction = *direction;
    if (mu16_TypeSeen != 1 || mf32_Distance >= record->f32_Length) return 0;
    record->f32_Length = mf32_Distance;
    record->i32_MaterialId = mi32_Sector;
    record->po_HitModifier = this;
    return 1;
  }
  f32 mf32_Distance;
  i32 mi32_Sector;
  u16 mu16_TypeSeen = 0;
  MTH_tt_Vector3 mt_Origin{}, mt_Direction{};
};

TEST_F(Sectors, SectorRayCastKeepsTheNearestHitWithASector) {
  SectorMap far(5.0f, 7), noSector(1.0f, 0), pastTable(2.0f, 256), nearest(4.0f, 9);
  WOR_tt_Secto sectos[4] = {{nullptr, 0, nullptr, nullptr, &far},
                            {nullptr, 0, nullptr, nullptr, &noSector},
                            {nullptr, 0, nullptr, nullptr, &pastTable},
                            {nullptr, 0, nullptr, nullptr, &nearest}};
  WOR worlds[5];
  for (u32 i = 0; i < 4; ++i) {
    worlds[i].mpst_Secto = &sectos[i];
    mpo_Engine->b_AddWorld(&worlds[i]);
  }
  mpo_Engine->b_AddWorld(&worlds[4]);  // no sectorisation
  mpo_Engine->AddFilter(0, 1, 2, 3, 4);
  STU_InstallSubsystems();  // clearing the filters resets the collision maps' ray-cast type
  COB::mu16_RayCastType = 6;

  const MTH_tt_Vector3 from{1, 2, 3};
  u32 sector = 99;
  EXPECT_EQ(mpo_Engine->SectorRayCast(&from, &sector), &worlds[3]);
  EXPECT_EQ(sector, 9u);
  EXPECT_EQ(far.mu16_TypeSeen, 1u);  // ray-cast type 1 during the cast
  EXPECT_EQ(nearest.mt_Origin.z, 3.0f);
  EXPECT_EQ(nearest.mt_Direction.z, -1.0f);  // downward
  EXPECT_EQ(COB::mu16_RayCastType, 0u);  // the filters were cleared
  EXPECT_EQ(mpo_Engine->mast_Filters[0].u32_Count, 0u);

  // No hit with a sector: no world, sector 0.
  nearest.mi32_Sector = 0;
  far.mi32_Sector = -3;
  EXPECT_EQ(mpo_Engine->SectorRayCast(&from, &sector), nullptr);
  EXPECT_EQ(sector, 0u);
  ForgetWorlds();
}

}  // namespace
