// The object hierarchy and matrices: lazy recomputation of the global
// matrices below a moved father, detaching and reattaching, moving a father
// without its children, restoring from the initial matrix, the previous-frame
// block, descendants by generation, the children record, and the refusal of
// links that would close a cycle or cross worlds.

#include <gtest/gtest.h>

#include <vector>

#include "math/math_transforms.h"
#include "world/world_test_support.h"
#include "modifiers/anim/anim_modifiers.h"
#include "world/wor_world.h"

namespace {

using worldtest::Reports;

MTH_tt_Vector3 V(f32 x, f32 y, f32 z) { return {x, y, z}; }

void ExpectAt(OBJ* o, f32 x, f32 y, f32 z) {
  const MTH_tt_Vector3* p = o->pt_GetTranslation(1);
  EXPECT_NEAR(p->x, x, 1e-4f);
  EXPECT_NEAR(p->y, y, 1e-4f);
  EXPECT_NEAR(p->z, z, 1e-4f);
}

class Hierarchy : public worldtest::WorldTest {
 protected:
  // A bare object with a global matrix at (x, y, z).
  OBJ* Obj(f32 x = 0.0f, f32 y = 0.0f, f32 z = 0.0f, u32 control = 0) {
    OBJ* o = new OBJ;
    o->mu32_Control = control;
    o->AllocMatrix(nullptr);
    const MTH_tt_Vector3 p = V(x, y, z);
    o->SetMatrixTranslation(&p, 0, 1);
    return o;
  }
  static void MoveTo(OBJ* o, f32 x, f32 y, f32 z) {
    const MTH_tt_Vector3 p = V(x, y, z);
    o->SetMatrixTranslation(&p, 1, 1);
  }
};

TEST_F(Hierarchy, GrandchildIsRecomputedLazilyAfterItsFatherMoves) {
  OBJ* root = Obj(1, 0, 0);
  OBJ* child = Obj(3, 0, 0);
  OBJ* grandchild = Obj(6, 0, 0);
  SetFather(child, root);
  SetFather(grandchild, child);
  EXPECT_NEAR(child->pt_GetMatrixLocal()->t_Translation.x, 2.0f, 1e-5f);
  EXPECT_NEAR(grandchild->pt_GetMatrixLocal()->t_Translation.x, 3.0f, 1e-5f);

  MoveTo(root, 11, 5, 0);
  // The whole subtree is stale, nothing recomputed yet.
  EXPECT_NE(child->mu32_Status & OBJ_kStatusMatrixStale, 0u);
  EXPECT_NE(grandchild->mu32_Status & OBJ_kStatusMatrixStale, 0u);
  EXPECT_EQ(grandchild->pt_GetTranslation(0)->x, 6.0f);

  // Reading the grandchild with validation brings the father up first.
  ExpectAt(grandchild, 16, 5, 0);
  EXPECT_EQ(child->mu32_Status & OBJ_kStatusMatrixStale, 0u);
  EXPECT_NEAR(child->pt_GetTranslation(0)->x, 13.0f, 1e-4f);

  // A local write moves the object and its descendants lazily too.
  const MTH_tt_Vector3 local = V(0, 1, 0);
  child->SetLocalMatrixTranslation(&local);
  EXPECT_NE(grandchild->mu32_Status & OBJ_kStatusMatrixStale, 0u);
  ExpectAt(grandchild, 14, 6, 0);
  ExpectAt(child, 11, 6, 0);
}

TEST_F(Hierarchy, DetachedChildStaysAndReattachesWithoutAJump) {
  OBJ* father = Obj(0, 0, 0);
  OBJ* child = Obj(2, 0, 0);
  SetFather(child, father);
  child->HieActivationSet(0);
  MoveTo(father, 10, 0, 0);
  EXPECT_EQ(child->mu32_Status & OBJ_kStatusMatrixStale, 0u);
  ExpectAt(child, 2, 0, 0);

  child->HieActivationSet(1);  // the local matrix follows the world placement
  ExpectAt(child, 2, 0, 0);
  EXPECT_NEAR(child->pt_GetMatrixLocal()->t_Translation.x, -8.0f, 1e-4f);
  MoveTo(father, 20, 0, 0);
  ExpectAt(child, 12, 0, 0);

  // A locked link keeps its state.
  child->HieLockSet(1);
  child->HieActivationSet(0);
  MoveTo(father, 30, 0, 0);
  ExpectAt(child, 22, 0, 0);
}

TEST_F(Hierarchy, SpecialMoveLeavesTheChildrenInPlace) {
  OBJ* father = Obj(0, 0, 0);
  OBJ* child = Obj(4, 0, 0);
  SetFather(child, father);
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  m.t_Translation = V(0, 7, 0);
  father->SetMatrixSpecial(&m);
  EXPECT_EQ(child->mu32_Status & OBJ_kStatusMatrixStale, 0u);
  ExpectAt(child, 4, 0, 0);
  ExpectAt(father, 0, 7, 0);
  MoveTo(father, 0, 8, 0);  // the child follows from its new local matrix
  ExpectAt(child, 4, 1, 0);
}

TEST_F(Hierarchy, RestoreFromInitWorksOnceUntilSomethingMoves) {
  OBJ* o = Obj(0, 0, 0, OBJ_kControlInitMatrix);
  MTH_tt_TrMatrix init;
  MTH_TrMatrixSetIdentity(&init);
  init.t_Translation = V(5, 0, 0);
  o->SetMatrixInit(&init);
  MoveTo(o, 9, 0, 0);

  mpo_Engine->ClearListObjectsMatrixChange();
  o->RestoreMatrixFromInit();
  ExpectAt(o, 5, 0, 0);
  EXPECT_EQ(o->mu32_MatrixState & OBJ_kMatrixRestored, OBJ_kMatrixRestored);
  EXPECT_EQ(o->mu32_MatrixState & OBJ_kMatrixRestoredGlobal, OBJ_kMatrixRestoredGlobal);

  // Nothing moved: the second restore does nothing (not even queue a change).
  mpo_Engine->ClearListObjectsMatrixChange();
  o->pt_GetMatrix(0, 0)->t_Translation.x = 6;  // a write that bypasses the setters
  o->RestoreMatrixFromInit();
  EXPECT_EQ(o->pt_GetTranslation(1)->x, 6.0f);
  EXPECT_EQ(mpo_Engine->mst_MatrixChangeList.u32_GetCount(), 0u);

  MoveTo(o, 9, 0, 0);  // a move with local recomputation
  o->RestoreMatrixFromInit();
  ExpectAt(o, 5, 0, 0);

  o->RestoreMatrixFromInit();  // restored again ...
  init.t_Translation = V(1, 0, 0);
  o->SetMatrixInit(&init);  // ... but the initial matrix changed
  o->RestoreMatrixFromInit();
  ExpectAt(o, 1, 0, 0);
}

TEST_F(Hierarchy, ReinitReturnsToTheInitialFatherAndPlacement) {
  OBJ* a = Obj(10, 0, 0);
  OBJ* b = Obj(20, 0, 0);
  OBJ* child = Obj(12, 0, 0);
  child->mu32_Control |= OBJ_kControlInitMatrix;
  child->AllocMatrixInit(1);
  child->HieCreate(a, a, 1);  // initial matrix relative to a: (2, 0, 0)
  EXPECT_NEAR(child->pt_GetMatrixInit()->t_Translation.x, 2.0f, 1e-4f);
  child->HieSetFather(b);
  EXPECT_EQ(a->u32_GetChildCount(), 0u);
  EXPECT_EQ(b->u32_GetChildIdx(child), 0u);
  ExpectAt(child, 12, 0, 0);  // kept its world placement
  MoveTo(a, 30, 0, 0);
  child->Reinit();
  EXPECT_EQ(child->po_HieGetFather(), a);
  EXPECT_EQ(b->u32_GetChildCount(), 0u);
  EXPECT_EQ(a->u32_GetChildIdx(child), 0u);
  ExpectAt(child, 32, 0, 0);
}

TEST_F(Hierarchy, PreviousMatrixBlock) {
  OBJ* bare = Obj(1, 0, 0);
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  m.t_Translation = V(3, 0, 0);
  bare->SetMatrixOld(&m);  // no previous block: lands in the global matrix
  EXPECT_EQ(bare->pt_GetTranslation(0)->x, 3.0f);

  OBJ* kept = Obj(1, 0, 0, OBJ_kControlInitMatrix);
  kept->AllocMatrixOld(1);
  ASSERT_NE(kept->pt_GetMatrixOld(), kept->mpst_GlobalMatrix);
  EXPECT_EQ(kept->pt_GetMatrixOld(), kept->mpst_GlobalMatrix + 2);
  EXPECT_NE(mpo_Engine->u32_SearchOldPosAbleObject(kept), kTOO_BadIndex);
  kept->SetMatrixOld(&m);
  EXPECT_EQ(kept->pt_GetTranslation(0)->x, 1.0f);
  EXPECT_EQ(kept->pt_GetTranslationOld()->x, 3.0f);
  kept->AllocMatrixOld(0);
  EXPECT_EQ(mpo_Engine->u32_SearchOldPosAbleObject(kept), kTOO_BadIndex);
  EXPECT_EQ(kept->pt_GetTranslation(0)->x, 1.0f);
}

TEST_F(Hierarchy, DescendantsByGeneration) {
  // root: children c0 (grandchildren g0, g1) and c1 (grandchildren g2, g3, g4).
  OBJ* root = Obj();
  std::vector<OBJ*> c, g;
  for (int i = 0; i < 2; ++i) {
    c.push_back(Obj());
    SetFather(c.back(), root);
  }
  for (int i = 0; i < 5; ++i) {
    g.push_back(Obj());
    SetFather(g.back(), c[i < 2 ? 0 : 1]);
  }
  EXPECT_EQ(root->u32_GetNumberOfDescendants(0), 2u);
  EXPECT_EQ(root->u32_GetNumberOfDescendants(1), 5u);
  EXPECT_EQ(root->u32_GetNumberOfDescendants(2), 0u);
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(root->u32_GetRankOfDescendant(1, g[i]), i);
    EXPECT_EQ(root->po_GetDescendantByRank(1, i), g[i]);
  }
  EXPECT_EQ(root->u32_GetRankOfDescendant(1, c[0]), kTOO_BadIndex);
  EXPECT_EQ(root->po_GetDescendantByRank(1, 5), nullptr);
  // Two generations down the ranks restart for each child.
  OBJ* deep0 = Obj();
  OBJ* deep1 = Obj();
  SetFather(deep0, g[1]);
  SetFather(deep1, g[3]);
  EXPECT_EQ(root->u32_GetRankOfDescendant(2, deep0), 0u);
  EXPECT_EQ(root->u32_GetRankOfDescendant(2, deep1), 0u);
}

TEST_F(Hierarchy, ChildrenRecordGrowsKeepsOrderAndGoesWithTheLastChild) {
  OBJ* father = Obj();
  std::vector<OBJ*> kids;
  for (int i = 0; i < 9; ++i) {
    kids.push_back(Obj());
    SetFather(kids.back(), father);
  }
  father->ChildAdd(kids[3]);  // entries are unique
  ASSERT_EQ(father->u32_GetChildCount(), 9u);
  father->ChildDel(kids[2]);
  EXPECT_EQ(kids[2]->po_HieGetFather(), nullptr);
  EXPECT_EQ(father->u32_GetChildIdx(kids[3]), 2u);
  EXPECT_EQ(father->u32_GetChildIdx(kids[8]), 7u);
  for (OBJ* k : kids) father->ChildDel(k);
  EXPECT_EQ(father->mpst_Children, nullptr);
}

TEST_F(Hierarchy, DestroyingAFatherKeepsChildrenWhereTheyAre) {
  OBJ* father = Obj(10, 0, 0);
  OBJ* loaded = Obj(11, 0, 0, OBJ_kControlInitMatrix);
  loaded->AllocMatrixInit(1);
  loaded->HieCreate(father, father, 1);
  OBJ* adopted = Obj(12, 0, 0);
  SetFather(adopted, father);
  father->ChildDestroy(0);
  EXPECT_EQ(father->mpst_Children, nullptr);
  // The child of its initial father drops its record; its initial matrix is
  // world-space now.
  EXPECT_EQ(loaded->mpst_Hierarchy, nullptr);
  EXPECT_NEAR(loaded->pt_GetMatrixInit()->t_Translation.x, 11.0f, 1e-4f);
  ExpectAt(loaded, 11, 0, 0);
  ASSERT_NE(adopted->mpst_Hierarchy, nullptr);
  EXPECT_EQ(adopted->po_HieGetFather(), nullptr);
  ExpectAt(adopted, 12, 0, 0);
}

TEST_F(Hierarchy, CyclesAndOtherWorldsAreRefused) {
  OBJ* a = Obj();
  OBJ* b = Obj();
  OBJ* c = Obj();
  SetFather(b, a);
  SetFather(c, b);
  Reports().clear();
  a->HieCreate(nullptr, c, 0);  // a -> c -> b -> a
  EXPECT_EQ(a->po_HieGetFather(), nullptr);
  a->HieSetFather(a);
  EXPECT_EQ(a->po_HieGetFather(), nullptr);
  a->HieSetFatherInit(b);
  EXPECT_EQ(a->po_HieGetFatherInit(), nullptr);
  c->HieChangeReference(b, c);
  EXPECT_EQ(c->po_HieGetFather(), b);
  EXPECT_EQ(Reports().size(), 4u);
  EXPECT_EQ(c->b_HieHasAncestor(a), 1u);
  EXPECT_EQ(a->b_HieHasAncestor(c), 0u);
  EXPECT_EQ(c->b_HieIsLinkedTo(a), 1u);

  WOR first, second;
  OBJ* here = Obj();
  OBJ* there = Obj();
  here->mpo_World = &first;
  there->mpo_World = &second;
  Reports().clear();
  SetFather(here, there);
  EXPECT_EQ(here->po_HieGetFather(), nullptr);
  EXPECT_EQ(there->u32_GetChildCount(), 0u);
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(Hierarchy, DuplicateCopiesTheLinkAndJoinsTheFather) {
  OBJ* father = Obj(1, 0, 0);
  OBJ* source = Obj(3, 0, 0);
  SetFather(source, father);
  source->HieActivationSet(0);
  OBJ* copy = Obj();
  copy->HieDuplicate(source->mpst_Hierarchy);
  EXPECT_EQ(copy->po_HieGetFather(), father);
  EXPECT_EQ(father->u32_GetChildIdx(copy), 1u);
  EXPECT_EQ(copy->mpst_Hierarchy->u32_Flags, u32{OBJ_kHieDetached});
  EXPECT_NE(copy->pt_GetMatrixLocal(), source->pt_GetMatrixLocal());
  EXPECT_EQ(copy->pt_GetMatrixLocal()->t_Translation.x, 2.0f);
  copy->HieActivationSet(1);
  copy->HieDestroy(0, 1);
  EXPECT_EQ(copy->mpst_Hierarchy, nullptr);
  EXPECT_EQ(father->u32_GetChildIdx(copy), kTOO_BadIndex);
}

// Identity writes are skipped while the identity bits say nothing would
// change.
TEST_F(Hierarchy, IdentityWritesAreSkippedWhenAlreadyIdentity) {
  OBJ* o = Obj(4, 0, 0);
  o->SetMatrixIdentity(0, 1);
  EXPECT_EQ(o->mu32_MatrixState & OBJ_kMatrixGlobalIdentity, OBJ_kMatrixGlobalIdentity);
  ExpectAt(o, 0, 0, 0);
  o->pt_GetMatrix(0, 0)->t_Translation.x = 5;  // bypasses the setters
  o->SetMatrixIdentity(0, 1);
  o->SetMatrixTranslationNull(0, 1);
  EXPECT_EQ(o->pt_GetTranslation(0)->x, 5.0f);
  MoveTo(o, 6, 0, 0);  // a translation write clears its identity bit
  o->SetMatrixTranslationNull(0, 1);
  ExpectAt(o, 0, 0, 0);
}

TEST_F(Hierarchy, ForcedLinksFollowDetachedFathers) {
  OBJ* father = Obj(0, 0, 0);
  OBJ* child = Obj(1, 0, 0);
  SetFather(child, father);
  child->HieActivationSet(0);
  EXPECT_EQ(child->po_HieGetEffectiveFather(), nullptr);
  ACT_gu32_ForceLinks = 1;
  EXPECT_EQ(child->po_HieGetEffectiveFather(), father);
  MoveTo(father, 5, 0, 0);
  ExpectAt(child, 6, 0, 0);
  ACT_gu32_ForceLinks = 0;
}

}  // namespace
