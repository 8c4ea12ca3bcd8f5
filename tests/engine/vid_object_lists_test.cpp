// Object lists: membership bits and frozen lists, resets at a known index,
// the matrix-change, dirty and ray-cast lists and their passes, camera
// effects.

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

using enginetest::EngineTest;
using enginetest::Joined;

TEST_F(EngineTest, SetAndResetKeepBitsAndListsTogether) {
  OBJ* o = NewObject("A", 7);  // set apply-able at rank 7
  // The search looks only in the list of the rank it is given and returns the position there. The
  // object is first in list 7, so the answer is 0; rank 6 and rank 64 both give kTOO_BadIndex.
  EXPECT_EQ(mpo_Engine->u32_SearchApplyAbleObject(o, 7), 0u);
  EXPECT_EQ(mpo_Engine->u32_SearchApplyAbleObject(o, 6), kTOO_BadIndex);
  EXPECT_EQ(mpo_Engine->u32_SearchApplyAbleObject(o, 64), kTOO_BadIndex);
  // The reset removes the entry by position, so the search has to run while the object is still
  // listed.
  mpo_Engine->ResetApplyAble(o, mpo_Engine->u32_SearchApplyAbleObject(o, 7));
  EXPECT_EQ(o->mu32_Control & OBJ_kControlApplyAble, 0u);
  EXPECT_EQ(mpo_Engine->mast_ApplyLists[7].u32_GetCount(), 0u);

  // Frozen lists: only the bit changes.
  mpo_Engine->mu32_Control |= ViD_kControlListsFrozen;
  // From here the object carries both bits without an entry in either list, and thawing the lists
  // below adds none.
  mpo_Engine->SetApplyAble(o);
  mpo_Engine->SetOldPosAble(o);
  EXPECT_NE(o->mu32_Control & OBJ_kControlApplyAble, 0u);
  EXPECT_NE(o->mu32_Control & OBJ_kControlOldPos, 0u);
  for (const TOOarray& list : mpo_Engine->mast_ApplyLists) EXPECT_EQ(list.u32_GetCount(), 0u);
  EXPECT_EQ(mpo_Engine->mst_OldPosList.u32_GetCount(), 0u);
  mpo_Engine->mu32_Control &= ~ViD_kControlListsFrozen;

  // A reset with the index of a failed search only clears the bit.
  mpo_Engine->SetApplyAlwaysAble(o);
  mpo_Engine->SetRenderVPAble(o);
  OBJ* other = NewObject("B", 7);
  mpo_Engine->SetApplyAlwaysAble(other);
  // The object is entry 0 of rank 7 and the other one entry 1. With a bad index the entry stays,
  // so the list still counts 2 and the other object keeps index 1.
  mpo_Engine->ResetApplyAlwaysAble(o, kTOO_BadIndex);
  mpo_Engine->ResetRenderVPAble(o, kTOO_BadIndex);
  // The old-position bit was set while the lists were frozen, so that list is empty and index 5
  // lies past its end; the bit is cleared all the same.
  mpo_Engine->ResetOldPosAble(o, 5);
  EXPECT_EQ(o->mu32_Control & (OBJ_kControlApplyAlwaysAble | OBJ_kControlRenderVPAble | OBJ_kControlOldPos), 0u);
  EXPECT_EQ(mpo_Engine->mast_ApplyAlwaysLists[7].u32_GetCount(), 2u);
  // The search goes by the list, not the bit: the object is still found at 0 although its bit is
  // now clear.
  EXPECT_EQ(mpo_Engine->u32_SearchRenderVPAbleObject(o), 0u);
  EXPECT_EQ(mpo_Engine->u32_SearchApplyAlwaysAbleObject(other, 7), 1u);

  mpo_Engine->SetRenderAble(o);
  EXPECT_NE(o->mu32_Control & OBJ_kControlRenderAble, 0u);
  mpo_Engine->ResetRenderAble(o);
  EXPECT_EQ(o->mu32_Control & OBJ_kControlRenderAble, 0u);
}

TEST_F(EngineTest, MatrixChangeListHoldsAnObjectOncePerFrame) {
  OBJ* a = NewObject("A", 0);
  OBJ* dying = NewObject("D", 0);
  mpo_Engine->AddToListObjectsMatrixChange(a, 0);
  mpo_Engine->AddToListObjectsMatrixChange(a, 1);  // the first entry's scale flag wins
  EXPECT_EQ(mpo_Engine->mst_MatrixChangeList.u32_GetCount(), 1u);
  EXPECT_EQ(a->mu32_Status & (OBJ_kStatusMatrixChange | OBJ_kStatusScaleChanged), OBJ_kStatusMatrixChange);
  // A dying object is still accepted by the add, which sets both bits; it is the update pass that
  // skips it, while emptying the whole list.
  dying->mu32_Status |= OBJ_kStatusDying;
  mpo_Engine->AddToListObjectsMatrixChange(dying, 1);
  mpo_Engine->UpdateDisplayMatrixChange();
  EXPECT_EQ(mpo_Engine->mst_MatrixChangeList.u32_GetCount(), 0u);
  EXPECT_EQ(a->mu32_Status & (OBJ_kStatusMatrixChange | OBJ_kStatusScaleChanged), 0u);
  // The dying object was skipped and keeps its bits.
  EXPECT_EQ(dying->mu32_Status & (OBJ_kStatusMatrixChange | OBJ_kStatusScaleChanged),
            OBJ_kStatusMatrixChange | OBJ_kStatusScaleChanged);

  mpo_Engine->AddToListObjectsMatrixChange(a, 1);
  mpo_Engine->RemoveToListObjectsMatrixChange(a);
  EXPECT_EQ(a->mu32_Status & (OBJ_kStatusMatrixChange | OBJ_kStatusScaleChanged), 0u);
  EXPECT_EQ(mpo_Engine->mst_MatrixChangeList.u32_GetCount(), 0u);
  // Clearing drops the entries without an update pass, yet must also take both bits off the
  // objects that were listed.
  mpo_Engine->AddToListObjectsMatrixChange(a, 1);
  mpo_Engine->ClearListObjectsMatrixChange();
  EXPECT_EQ(a->mu32_Status & (OBJ_kStatusMatrixChange | OBJ_kStatusScaleChanged), 0u);
}

TEST_F(EngineTest, DirtyListTellsEveryModifierOnce) {
  OBJ* a = NewObject("A", 0);
  // The null modifier must neither stop the pass nor show up in the log.
  a->b_AddModifier(nullptr);
  a->b_AddModifier(NewModifier("A2", a));
  OBJ* b = NewObject("B", 0);
  mpo_Engine->AddToListDirty(a);
  mpo_Engine->AddToListDirty(b);
  mpo_Engine->AddToListDirty(a);
  // Removal before the pass clears the bit and keeps B out of the log; A, added twice, is still
  // told once per modifier.
  mpo_Engine->RemoveFromListDirty(b);
  EXPECT_EQ(b->mu32_Status & OBJ_kStatusDirty, 0u);
  mpo_Engine->ManageDirtyList();
  EXPECT_EQ(Joined(), "dirty:Adirty:A2");
  EXPECT_EQ(a->mu32_Status & OBJ_kStatusDirty, 0u);
  EXPECT_EQ(mpo_Engine->mst_DirtyList.u32_GetCount(), 0u);
}

TEST_F(EngineTest, RayCastMoveListOnlyWhileTheTreeRuns) {
  OBJ* a = NewObject("A", 0);
  mpo_Engine->AddToListObjectsRaycastMatrixChange(a);  // tree off (-1)
  EXPECT_EQ(a->mu32_Status & OBJ_kStatusRayCastMove, 0u);
  EXPECT_EQ(mpo_Engine->mst_RayCastMatrixChangeList.u32_GetCount(), 0u);
  // State 0 is enough for the add to accept objects; this test builds no tree.
  mpo_Engine->mo_RayCastManager.mi32_State = 0;
  mpo_Engine->AddToListObjectsRaycastMatrixChange(a);
  mpo_Engine->AddToListObjectsRaycastMatrixChange(a);  // may be listed twice
  EXPECT_EQ(mpo_Engine->mst_RayCastMatrixChangeList.u32_GetCount(), 2u);
  // One call removes one entry but clears the bit, so the count goes from 2 to 1 and the next call
  // returns early.
  mpo_Engine->RemoveToListObjectsRaycastMatrixChange(a);
  EXPECT_EQ(mpo_Engine->mst_RayCastMatrixChangeList.u32_GetCount(), 1u);
  EXPECT_EQ(a->mu32_Status & OBJ_kStatusRayCastMove, 0u);
  mpo_Engine->RemoveToListObjectsRaycastMatrixChange(a);  // bit clear: nothing happens
  EXPECT_EQ(mpo_Engine->mst_RayCastMatrixChangeList.u32_GetCount(), 1u);
}

u32 g_CamFXDeleted = 0;
class CountedCamFX : public ViD_CamFX {
 public:
  // Counts deletions made through the list, which must reach the derived destructor.
  ~CountedCamFX() override { ++g_CamFXDeleted; }
};

TEST_F(EngineTest, CameraEffectsAreDeletedWithTheirList) {
  ASSERT_EQ(mpo_Engine->b_CreateCamFXLists(), 1u);
  mpo_Engine->mst_CamFXList.x_Add4(new CountedCamFX);
  mpo_Engine->mst_CamFXList.x_Add4(nullptr);
  mpo_Engine->mst_CamFXList.x_Add4(new CountedCamFX);
  g_CamFXDeleted = 0;
  mpo_Engine->ClearCamFXLists();
  EXPECT_EQ(g_CamFXDeleted, 2u);
  EXPECT_EQ(mpo_Engine->mst_CamFXList.u32_GetCount(), 0u);
  // The list stays usable after a clear. Destroying it deletes what it still holds, taking the
  // running count from 2 to 3.
  mpo_Engine->mst_CamFXList.x_Add4(new CountedCamFX);
  mpo_Engine->DestroyCamFXLists();
  EXPECT_EQ(g_CamFXDeleted, 3u);
}

}  // namespace
