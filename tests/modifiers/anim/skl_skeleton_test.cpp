
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "anim_test_support.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"
#include "modifiers/anim/anim_modifiers.h"
#include "script/scr_natives_skl.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_visual.h"

namespace animtest {
namespace {

using Skeleton = AnimTest;

SKL_tt_BoneModel Bone(OBJ* o, u16 channel, u16 flags = SKL_kBoneDefault) {
  return {o, flags, 0, channel, SKL_kNoSymmetric};
}

TEST_F(Skeleton, SparseChannelsInstantiateUnderTheOwnerInHierarchyOrder) {
  OBJ* owner = Obj({10, 0, 0});
  OBJ* root = Obj({0, 0, 0});
  OBJ* a = Obj({0, 0, 1}, root);
  OBJ* b = Obj({0, 0, 2}, a);
  OBJ* none = Obj({0, 1, 0}, root);  // channel 0xFFFF: no channel
  // The channel-0 bone is last, the child before its father.
  SKL* skl = MakeSkeleton(owner, Model({Bone(b, 7), Bone(none, 0xFFFF), Bone(a, 3), Bone(root, 0)}));

  ASSERT_EQ(skl->u32_GetBoneCount(), 4u);
  EXPECT_EQ(skl->mpst_Model->ast_Bones[0].po_Bone, root);
  EXPECT_EQ(skl->mpst_Model->ast_Bones[1].po_Bone, a);
  EXPECT_EQ(skl->mpst_Model->ast_Bones[2].po_Bone, b);
  ASSERT_EQ(skl->u16_GetNumChannels(), 8u);
  for (u32 c : {1u, 2u, 4u, 5u, 6u, 8u, 100u}) EXPECT_EQ(skl->po_GetBoneObjByChannel(c), nullptr) << c;
  OBJ* r0 = skl->po_GetBoneObjByChannel(0);
  OBJ* r3 = skl->po_GetBoneObjByChannel(3);
  OBJ* r7 = skl->po_GetBoneObjByChannel(7);
  EXPECT_EQ(r0, skl->po_GetBoneObjByRank(0));
  EXPECT_NE(r0, root);  // an instance bone, not the model's
  EXPECT_EQ(r0->po_HieGetFather(), owner);
  EXPECT_EQ(r3->po_HieGetFather(), r0);
  EXPECT_EQ(r7->po_HieGetFather(), r3);
  EXPECT_NE(r0->mu32_Status & SKL_kStatusInstanceBone, 0u);
  EXPECT_EQ(r0->mu32_Status & OBJ_kStatusModelBone, 0u);
  EXPECT_NE(root->mu32_Status & OBJ_kStatusModelBone, 0u);
  EXPECT_EQ(r7->po_GetSklOwner(), owner);
  // The root instance keeps the model root's place (the players move it);
  // the others follow it as the model's bones follow their fathers.
  const MTH_tt_Vector3* t = r7->pt_GetTranslation(1);
  EXPECT_FLOAT_EQ(t->x, 0.0f);
  EXPECT_FLOAT_EQ(t->z, 2.0f);
  EXPECT_EQ(skl->u16_GetChannelByBone(r7), 7u);
  EXPECT_EQ(skl->u16_GetChannelByBone(owner), SKL_kNoChannel);
  EXPECT_EQ(skl->u16_GetChannelByBone(skl->po_GetBoneObjByRank(3)), SKL_kNoChannel);
  EXPECT_EQ(skl->u32_FindObjInstance(r3), 1u);
  EXPECT_EQ(skl->u32_FindObjInstance(owner), 0xFFFFFFFFu);
  skl->Destroy(1, 0);
}

TEST_F(Skeleton, SortPutsSiblingsInChannelOrderAndDestroysOrphansAndCycles) {
  OBJ* outsider = Obj({5, 5, 5});
  OBJ* root = Obj({0, 0, 0});
  OBJ* s4 = Obj({1, 0, 0}, root);
  OBJ* s2 = Obj({2, 0, 0}, root);
  OBJ* below4 = Obj({1, 0, 1}, s4);
  OBJ* orphan = Obj({0, 1, 0}, outsider);
  OBJ* c1 = Obj({0, 2, 0}, outsider);
  OBJ* c2 = Obj({0, 3, 0}, outsider);
  // A father cycle c1 -> c2 -> c1, which no stored hierarchy may build
  // through the object links.
  outsider->ChildDel(c1);
  outsider->ChildDel(c2);
  c1->mpst_Hierarchy->po_Father = c1->mpst_Hierarchy->po_FatherInit = c2;
  c2->mpst_Hierarchy->po_Father = c2->mpst_Hierarchy->po_FatherInit = c1;
  c2->ChildAdd(c1);
  c1->ChildAdd(c2);

  SKL_tt_Model* model = Model({Bone(c1, 8), Bone(s4, 4), Bone(orphan, 5), Bone(below4, 1), Bone(root, 0),
                               Bone(c2, 9), Bone(s2, 2)});
  SKL::AfterLoadingSkn(model);
  std::vector<OBJ*> order;
  for (const SKL_tt_BoneModel& b : model->ast_Bones) order.push_back(b.po_Bone);
  EXPECT_EQ(order, (std::vector<OBJ*>{root, s2, s4, below4}));
  EXPECT_EQ(outsider->u32_GetChildCount(), 0u);
  SKL::DestroyModel(model, 0, nullptr);
  outsider->Destroy(0, 0);
}

TEST_F(Skeleton, PlayLevelFollowsTheVisibilityRatio) {
  SKL* skl = SKL::spo_GetNewSKLInstance(Obj({0, 0, 0}), nullptr);
  const u8 thresholds[] = {0, 10, 20, 30, 40};
  std::memcpy(skl->mau8_LODThresholds, thresholds, 5);
  for (auto& list : skl->mapst_LODTracks) list = std::make_unique<SKL_tt_LODTrackList>();
  struct Case {
    u32 lod;
    u8 ratio;
    u32 level;
  };
  for (const Case& c : {Case{1, 25, 2}, Case{1, 5, 0}, Case{1, 40, 4}, Case{1, 255, 4}, Case{0, 5, 4}}) {
    SKL::mb_ActivateLOD = c.lod;
    skl->mu8_VisibilityRatio = c.ratio;
    EXPECT_EQ(skl->u32_GetPlayMiniPrio(), c.level) << int(c.ratio);
  }
  SKL::mb_ActivateLOD = 1;
  for (auto& list : skl->mapst_LODTracks) list->u32_State = 0;
  skl->mu8_VisibilityRatio = 25;
  skl->u32_GetPlayMiniPrio();
  // Levels 4 and 3 were passed over.
  EXPECT_EQ(skl->mapst_LODTracks[4]->u32_State, SKL_kLODSkipped);
  EXPECT_EQ(skl->mapst_LODTracks[3]->u32_State, SKL_kLODSkipped);
  EXPECT_EQ(skl->mapst_LODTracks[2]->u32_State, 0u);
  // Without thresholds every level plays, unseen as well.
  std::memset(skl->mau8_LODThresholds, 0, sizeof skl->mau8_LODThresholds);
  skl->mu8_VisibilityRatio = 0;
  EXPECT_EQ(skl->u32_GetPlayMiniPrio(), 4u);
  skl->Destroy(1, 0);
}

// A new skeleton has everything not listed null or zero, its
// play level among them; the level is the visibility's only once computed.
TEST_F(Skeleton, ANewSkeletonStartsAtPlayLevelZero) {
  struct Case {
    const char* name;
    u32 lod;
    u32 computed;  // after u32_GetPlayMiniPrio with a ratio of 25
  };
  const u32 activate = SKL::mb_ActivateLOD;
  for (const Case& c : {Case{"levels of detail on", 1, 2}, Case{"levels of detail off", 0, 4}}) {
    SCOPED_TRACE(c.name);
    SKL::mb_ActivateLOD = c.lod;
    SKL* skl = SKL::spo_GetNewSKLInstance(Obj({0, 0, 0}), nullptr);
    EXPECT_EQ(skl->mu32_PlayLevel, 0u);
    const u8 thresholds[] = {0, 10, 20, 30, 40};
    std::memcpy(skl->mau8_LODThresholds, thresholds, 5);
    skl->mu8_VisibilityRatio = 25;
    EXPECT_EQ(skl->u32_GetPlayMiniPrio(), c.computed);
    EXPECT_EQ(skl->mu32_PlayLevel, c.computed);
    // A duplicate is a new skeleton too: its level is not copied.
    auto* copy = static_cast<SKL*>(skl->po_Duplicate(Obj({0, 0, 0}), 0, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mu32_PlayLevel, 0u);
    copy->Destroy(1, 0);
    skl->Destroy(1, 0);
  }
  SKL::mb_ActivateLOD = activate;
}

TEST_F(Skeleton, PlayLevelRisesToActiveCopyCats) {
  SKL::mb_ActivateLOD = 1;
  auto skeleton = [&](u8 ratio) {
    SKL* skl = SKL::spo_GetNewSKLInstance(Obj({0, 0, 0}), nullptr);
    const u8 thresholds[] = {0, 10, 20, 30, 40};
    std::memcpy(skl->mau8_LODThresholds, thresholds, 5);
    skl->mu8_VisibilityRatio = ratio;
    return skl;
  };
  SKL* skl = skeleton(25);  // its own level: 2
  SKL* three = skeleton(0);
  SKL* four = skeleton(0);
  three->mu32_PlayLevel = 3;
  four->mu32_PlayLevel = 4;
  ACT withThree, withFour, withoutSkeleton;
  withThree.mpo_Skeleton = three;
  withFour.mpo_Skeleton = four;
  EVE_tt_CopyCatEntry entries[] = {{1, &withFour}, {0, &withoutSkeleton}, {0, &withThree}, {0, nullptr}};
  EVE_tt_CopyCat copycats{4, entries};
  struct Case {
    u16 fourInactive;
    const EVE_tt_CopyCat* list;
    u32 level;
  };
  // An inactive copy-cat and one whose action has no skeleton count for
  // nothing; no list leaves the own level.
  for (const Case& c : {Case{1, &copycats, 3}, Case{0, &copycats, 4}, Case{0, nullptr, 2}}) {
    entries[0].u16_Inactive = c.fourInactive;
    skl->ComputePlayMiniPrioWithCopyCat(c.list);
    EXPECT_EQ(skl->mu32_PlayLevel, c.level) << c.fourInactive;
  }
  // The copy-cats' levels are read, not recomputed.
  EXPECT_EQ(three->mu32_PlayLevel, 3u);
  for (SKL* s : {skl, three, four}) s->Destroy(1, 0);
}

TEST_F(Skeleton, RenderStateAndForwardingReachTheBonesAndTheScene) {
  OBJ* owner = Obj({0, 0, 0});
  OBJ* root = Obj({0, 0, 0});
  OBJ* arm = Obj({0, 0, 1}, root);
  OBJ* loose = Obj({0, 1, 0}, root);  // on no channel
  SKL* skl = MakeSkeleton(owner, Model({Bone(root, 0), Bone(arm, 2), Bone(loose, 0xFFFF)}));
  K3D_BasicGraphicInstance* bounds = skl->mpo_BoundsInstance;
  ASSERT_NE(bounds, nullptr);
  owner->mau16_Sectors[0] = 3;
  owner->mau16_Sectors[1] = 5;
  owner->mu8_SectorCount = 2;
  struct Case {
    u32 ownerRendered, worldOwned, renders;
    u8 sectors;
  };
  // Linked into the owner's sectors only while it is drawn and the skeleton
  // renders its current state. A skeleton whose owner is a world has no
  // owner object and so no sectors to be linked into.
  for (const Case& c : {Case{1, 0, 1, 2}, Case{1, 0, 0, 0}, Case{0, 0, 1, 0}, Case{1, 1, 1, 0}}) {
    owner->mu32_Status =
        c.ownerRendered != 0 ? owner->mu32_Status | OBJ_kStatusRendered : owner->mu32_Status & ~OBJ_kStatusRendered;
    skl->mu32_Control &= ~(MDF_kControlWorldOwned | MDF_kControlRender);
    if (c.worldOwned != 0) skl->mu32_Control |= MDF_kControlWorldOwned;
    if (c.renders != 0) skl->mu32_Control |= MDF_kControlRender;
    // Linked before: the update decides afresh (without a display the
    // scene records only whether the instance is linked).
    bounds->mu32_Flags |= K3D_kInstFlag_Registered;
    skl->UpdateRenderState(0);
    EXPECT_EQ(b_Linked(bounds), c.sectors != 0) << c.ownerRendered << c.worldOwned << c.renders;
  }

  OBJ* boneRoot = skl->po_GetBoneObjByChannel(0);
  OBJ* boneArm = skl->po_GetBoneObjByChannel(2);
  OBJ* boneLoose = skl->po_GetBoneObjByRank(2);
  ASSERT_EQ(skl->u16_GetChannelByBone(boneLoose), SKL_kNoChannel);
  // Sectors go to the channel bones.
  u16 sectors[] = {7, 8};
  skl->PropagateSecto(sectors, 2);
  EXPECT_EQ(boneArm->mu8_SectorCount, 2u);
  EXPECT_EQ(boneArm->mau16_Sectors[1], 8u);
  EXPECT_EQ(boneLoose->mu8_SectorCount, 0u);
  // Leaving the active sectors marks the channel bones, coming back clears
  // the mark; the apply switch follows the bones' own apply bit.
  skl->ChangeControlApply(0, 1);
  EXPECT_NE(boneRoot->mu32_Status & OBJ_kStatusOutOfSectors, 0u);
  EXPECT_EQ(boneLoose->mu32_Status & OBJ_kStatusOutOfSectors, 0u);
  skl->ChangeControlApply(1, 1);
  EXPECT_EQ(boneRoot->mu32_Status & OBJ_kStatusOutOfSectors, 0u);
  boneRoot->mu32_Control |= OBJ_kControlApply;
  boneArm->mu32_Control &= ~OBJ_kControlApply;
  skl->ChangeControlApply(1, 0);
  EXPECT_NE(boneRoot->mu32_Control & OBJ_kControlApplyEnabled, 0u);
  EXPECT_EQ(boneArm->mu32_Control & OBJ_kControlApplyEnabled, 0u);
  skl->ChangeControlApply(0, 0);
  EXPECT_EQ(boneRoot->mu32_Control & OBJ_kControlApplyEnabled, 0u);
  // The volume change answers the bounds instance's volume.
  EXPECT_EQ(skl->po_UpdateBVChange(nullptr), bounds->mpo_BV);
  skl->Destroy(1, 0);
}

// A constraint modifier (engine type 26) carrying its record and the object
// it links, as the constraint library answers them.
class TestJoint : public MDF {
 public:
  TestJoint(void* record, OBJ* linked) : mp_Record(record), mpo_Linked(linked) { SetType(26); }
  void* mp_Record;
  OBJ* mpo_Linked;
};

TEST_F(Skeleton, JointsToDriveAreTheBonesConstraintRecords) {
  OBJ* owner = Obj({0, 0, 0});
  OBJ* root = Obj({0, 0, 0});
  OBJ* a = Obj({0, 0, 1}, root);
  OBJ* b = Obj({0, 0, 2}, a);
  SKL* skl = MakeSkeleton(owner, Model({Bone(root, 0), Bone(a, 1), Bone(b, 2)}));
  OBJ* rootBone = skl->po_GetBoneObjByRank(0);
  OBJ* boneA = skl->po_GetBoneObjByRank(1);
  OBJ* boneB = skl->po_GetBoneObjByRank(2);
  OBJ* ragdollPart = Obj({1, 1, 1});
  OBJ* prop = Obj({2, 2, 2});
  for (OBJ* o : {rootBone, boneA, ragdollPart}) o->mu8_Spare = 1;  // kind 1; boneB and prop are not
  int records[6] = {};
  rootBone->b_AddModifier(new TestJoint(&records[0], nullptr));     // rank 0: not looked at
  boneA->b_AddModifier(new TestJoint(&records[1], nullptr));        // no linked object
  boneA->b_AddModifier(new TestJoint(&records[2], ragdollPart));    // linked object of kind 1
  boneA->b_AddModifier(new TestJoint(&records[3], prop));           // linked object of another kind
  boneA->b_AddModifier(new TestJoint(nullptr, nullptr));            // no record
  boneB->b_AddModifier(new TestJoint(&records[4], nullptr));        // bone of another kind
  SKL::mpfn_JointQuery = [](MDF* joint, OBJ** linked) {
    *linked = static_cast<TestJoint*>(joint)->mpo_Linked;
    return static_cast<TestJoint*>(joint)->mp_Record;
  };
  skl->DriveModeSet(1);
  skl->RecomputeListOfJointsToDrive();
  EXPECT_EQ(skl->mapv_JointsToDrive, (std::vector<void*>{&records[1], &records[2]}));
  EXPECT_EQ(skl->mu32_Control & SKL_kControlJointsDirty, 0u);
  // Only rebuilt when asked to, and emptied only while the joints are driven.
  boneA->b_AddModifier(new TestJoint(&records[5], nullptr));
  skl->RecomputeListOfJointsToDrive();
  EXPECT_EQ(skl->mapv_JointsToDrive.size(), 2u);
  skl->DriveModeSet(3);
  skl->RecomputeListOfJointsToDrive();
  EXPECT_EQ(skl->mapv_JointsToDrive.size(), 2u);
  skl->DriveModeSet(0);
  skl->RecomputeListOfJointsToDrive();
  EXPECT_EQ(skl->mapv_JointsToDrive.size(), 3u);
  SKL::mpfn_JointQuery = nullptr;
  skl->Destroy(1, 0);
  for (OBJ* o : {ragdollPart, prop}) o->Destroy(0, 0);
}

TEST_F(Skeleton, PlayedBitsAnswerTheBitValue) {
  SKL* skl = SKL::spo_GetNewSKLInstance(Obj({0, 0, 0}), nullptr);
  for (auto& set : skl->mau8_Played) set.assign(2, 0);
  EXPECT_EQ(skl->u32_HasBeenPlayed(9, 1, 1), 2u);
  EXPECT_EQ(skl->mau8_Played[0][1], 2u);
  EXPECT_EQ(skl->mau8_Played[1][1], 0u);
  EXPECT_EQ(skl->u32_HasBeenPlayed(9, 7, 0), 2u);
  EXPECT_EQ(skl->u32_HasBeenPlayed(9, 1, 2), 0u);
  EXPECT_EQ(skl->u32_HasBeenPlayed(0xFFFFFFFFu, 7, 1), 0u);
  skl->HasBeenPlayedAll();
  EXPECT_EQ(skl->u32_HasBeenPlayed(3, 4, 0), 8u);
  EXPECT_EQ(skl->mb_AllPlayed, 1u);
  skl->HasBeenPlayedReset();
  EXPECT_EQ(skl->u32_HasBeenPlayed(3, 7, 0), 0u);
  skl->Destroy(1, 0);
}

// A random rigid transform with a uniform scale.
MTH_tt_TrMatrix RandomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  MTH_tt_Quaternion q{u(rng), u(rng), u(rng), u(rng)};
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q = {q.x / n, q.y / n, q.z / n, q.w / n};
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  MTH_TrMatrixSetRotation(&m, &q);
  const float s = 0.5f + (u(rng) + 1.0f);
  MTH_TrMatrixSetScale(&m, s, s, s);
  MTH_tt_Vector3 t{5 * u(rng), 5 * u(rng), 5 * u(rng)};
  MTH_TrMatrixSetTranslation(&m, &t);
  return m;
}

// A 4x4 matrix in double precision, rows as the engine stores them (the
// translation in the last row): the test's own oracle of the gizmo matrices.
using Mat4d = std::array<double, 16>;

Mat4d Affine(const MTH_tt_TrMatrix& m) {
  const f32* r = &m.t_Scaled.m00;
  Mat4d out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i * 4 + j] = r[i * 4 + j];
  out[12] = m.t_Translation.x, out[13] = m.t_Translation.y, out[14] = m.t_Translation.z, out[15] = 1.0;
  return out;
}

Mat4d Multiply(const Mat4d& a, const Mat4d& b) {
  Mat4d out{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) out[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
  return out;
}

// The inverse of an affine matrix [R 0; t 1]: [R^-1 0; -t R^-1 1], with R^-1
// from the adjugate.
Mat4d InverseAffine(const Mat4d& m) {
  auto at = [&m](int i, int j) { return m[i * 4 + j]; };
  Mat4d out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      out[i * 4 + j] = at(r0, c0) * at(r1, c1) - at(r0, c1) * at(r1, c0);
    }
  const double det = at(0, 0) * out[0] + at(0, 1) * out[4] + at(0, 2) * out[8];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i * 4 + j] /= det;
  for (int j = 0; j < 3; ++j) out[12 + j] = -(at(3, 0) * out[j] + at(3, 1) * out[4 + j] + at(3, 2) * out[8 + j]);
  out[15] = 1.0;
  return out;
}

TEST_F(Skeleton, GizmoMatricesAreBonesInTheOwnersSpace) {
  OBJ* owner = Obj({0, 0, 0});
  OBJ* root = Obj({0, 0, 0});
  OBJ* a = Obj({0, 0, 1}, root);
  OBJ* b = Obj({0, 1, 1}, a);
  OBJ* c = Obj({1, 1, 1}, b);
  OBJ* hidden = Obj({1, 0, 0}, root);  // its channel is taken by c, a later rank
  OBJ* d = Obj({2, 0, 0}, root);
  SKL* skl = MakeSkeleton(owner, Model({Bone(root, 0), Bone(a, 1), Bone(b, 2), Bone(hidden, 3), Bone(c, 3), Bone(d, 5)}));
  skl->ReinitGizmos();
  K3D_GizmosArray* gizmos = skl->mpo_Gizmos;
  ASSERT_NE(gizmos, nullptr);
  EXPECT_EQ(gizmos->u32_GetGizmosNumber(), 4u);  // channels 1, 2, 3, 5
  EXPECT_EQ(gizmos->mau8_Index[0], 0u);
  EXPECT_EQ(gizmos->mau8_Index[3], 0xFFu);  // channel 4: no bone
  EXPECT_EQ(gizmos->mau8_Index[4], 3u);
  u32 unmapped = 0;
  for (u32 r = 1; r < skl->u32_GetBoneCount(); ++r)
    if (skl->u16_GetChannelByBone(skl->po_GetBoneObjByRank(r)) == SKL_kNoChannel) {
      EXPECT_EQ(skl->mau8_GizmoMap[r - 1], 0xFFu);
      ++unmapped;
    }
  EXPECT_EQ(unmapped, 1u);

  std::mt19937 rng(7);
  for (int pose = 0; pose < 20; ++pose) {
    const MTH_tt_TrMatrix ownerMatrix = RandomMatrix(rng);
    owner->SetMatrix(&ownerMatrix, 0, 1);
    for (u32 r = 0; r < skl->u32_GetBoneCount(); ++r) {
      const MTH_tt_TrMatrix local = RandomMatrix(rng);
      skl->po_GetBoneObjByRank(r)->SetLocalMatrix(&local);
    }
    skl->ComputeGizmosMatrix();
    const Mat4d ownerInverse = InverseAffine(Affine(*owner->pt_GetMatrix(0, 1)));
    for (u32 ch : {1u, 2u, 3u, 5u}) {
      OBJ* bone = skl->po_GetBoneObjByChannel(ch);
      const Mat4d expected = Multiply(Affine(*bone->pt_GetMatrix(0, 1)), ownerInverse);
      MTH_tt_Matrix44 got;
      ASSERT_EQ(K3D_GizmosArray::b_CopyGizmos2Matrix44(gizmos, gizmos->mau8_Index[ch - 1], &got), 1u);
      const f32* g = &got.m00;
      double scale = 1.0;
      for (double e : expected) scale = std::max(scale, 1.0 + std::abs(e));
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(g[i * 4 + j], expected[i * 4 + j], 2e-5 * scale) << pose << " " << ch;
      const f32* stored = &gizmos->mast_Matrices[gizmos->mau8_Index[ch - 1]].m00;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(stored[i * 4 + 3], i == 3 ? 1.0f : 0.0f);
      // The same values as the library's 3x3 product and vector transform.
      const MTH_tt_TrMatrix& inverse = gizmos->mst_OwnerInverse;
      const MTH_tt_TrMatrix* global = bone->pt_GetMatrix(0, 1);
      MTH_tt_Matrix44 rotation;
      MTH_Matrix44Mul33(&rotation, &global->t_Scaled, &inverse.t_Scaled);
      MTH_tt_Vector3 t;
      MTH_Matrix44Vec3Transform(&t, &inverse.t_Scaled, &global->t_Translation);
      const f32 library[12] = {rotation.m00, rotation.m01, rotation.m02, rotation.m10, rotation.m11, rotation.m12,
                               rotation.m20, rotation.m21, rotation.m22, t.x + inverse.t_Translation.x,
                               t.y + inverse.t_Translation.y, t.z + inverse.t_Translation.z};
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(g[i * 4 + j], library[i * 3 + j]) << pose << " " << ch;
    }
  }
  MTH_tt_Matrix44 none;
  EXPECT_EQ(K3D_GizmosArray::b_CopyGizmos2Matrix44(gizmos, 4, &none), 0u);
  skl->Destroy(1, 0);
}

TEST_F(Skeleton, MorphTargetsAveragePerChannel) {
  OBJ* owner = Obj({0, 0, 0});
  OBJ* root = Obj({0, 0, 0});
  OBJ* bone = Obj({0, 0, 1}, root);
  SKL_tt_Model* model = Model({Bone(root, 0), Bone(bone, 7, SKL_kBoneDefault | SKL_kBoneMorph)});
  model->pst_MorphData = std::make_unique<SKL_tt_MorphData>();
  model->pst_MorphData->ast_Targets.resize(4);
  MTH_tt_Matrix44 identity;
  MTH_Matrix44SetIdentity(&identity);
  model->pst_MorphData->ast_Targets[3].ast_Entries = {{7, SKL_kMorphTranslation, {2, 0, 0}, identity},
                                                      {7, SKL_kMorphTranslation, {4, 2, 0}, identity}};
  SKL* skl = MakeSkeleton(owner, model);
  ASSERT_NE(skl->mpst_Morph, nullptr);

  const u32 targets[] = {0xFFFFFFFFu, 3, 0xFFFFFFFFu};
  const f32 weights[] = {0, 1, 0};
  skl->SetMorphTargets(targets, weights, 3);
  EXPECT_EQ(skl->mpst_Morph->u32_UsedSlots, 2u);
  skl->SetMorphFactor(1.0f);
  OBJ* instance = skl->po_GetBoneObjByChannel(7);
  skl->ApplyMorph();
  const MTH_tt_Vector3 t = instance->pt_GetMatrixLocal()->t_Translation;
  EXPECT_FLOAT_EQ(t.x, 3.0f);
  EXPECT_FLOAT_EQ(t.y, 1.0f);
  EXPECT_FLOAT_EQ(t.z, 1.0f);
  // Applied again each frame from the initial matrix: no drift.
  skl->ApplyMorph();
  EXPECT_FLOAT_EQ(instance->pt_GetMatrixLocal()->t_Translation.x, 3.0f);
  skl->Destroy(1, 0);
}

}  // namespace
}  // namespace animtest

namespace animtest {
namespace {

TEST_F(Skeleton, ScriptFunctions) {
  u32 count = 0;
  SCR_pst_SkeletonRows(&count);
  EXPECT_EQ(count, 13u);
  OBJ* owner = Obj({0, 0, 0});
  OBJ* root = Obj({0, 0, 0});
  OBJ* a = Obj({0, 0, 1}, root);
  OBJ* b = Obj({0, 0, 2}, a);
  SKL* skl = MakeSkeleton(owner, Model({{root, 1, 0, 0, 255}, {a, 1, 0, 3, 255}, {b, 1, 0, 7, 255}}));
  EXPECT_EQ(SKL_GetNumChannels_C(skl), 8);
  EXPECT_EQ(SKL_ObjGetByChannel_C(skl, 0x10003), skl->po_GetBoneObjByChannel(3));  // low 16 bits
  EXPECT_EQ(SKL_ObjGetByChannel_C(skl, 4), nullptr);
  EXPECT_EQ(SKL_ObjGetByChannel_C(skl, 8), nullptr);
  SKL_AnimTuningBlend_C(skl, 0x1FF);
  EXPECT_EQ(skl->po_GetBoneObjByRank(2)->mu8_AnimTuningBlend, 0xFFu);
  EXPECT_EQ(skl->po_GetBoneObjByRank(1)->mu8_AnimTuningBlend, 0u);
  SKL_DriveModeSet_C(skl, 3);
  EXPECT_EQ(skl->mu32_Control & (SKL_kControlJointsDirty | SKL_kControlJointsDriven), SKL_kControlJointsDirty);
  SKL_DriveModeSet_C(skl, 1);
  EXPECT_NE(skl->mu32_Control & SKL_kControlJointsDriven, 0u);
  MTH_tt_Vector3 corner{4, 5, 6};
  SKL_BVMaxSet_C(skl, &corner);
  MTH_tt_Box box;
  skl->mpo_BoundsInstance->mpo_BV->ToOOBox(box);
  EXPECT_FLOAT_EQ(box.t_Max.y, 5.0f);
  EXPECT_FLOAT_EQ(box.t_Min.y, -1.0f);
  // Without a bounds instance nothing happens.
  delete skl->mpo_BoundsInstance;
  skl->mpo_BoundsInstance = nullptr;
  SKL_BVMinSet_C(skl, &corner);
  SKL_ActivateLOD_C(0);
  EXPECT_EQ(SKL::mb_ActivateLOD, 0u);
  SKL_ActivateLOD_C(5);
  EXPECT_EQ(SKL::mb_ActivateLOD, 1u);
  skl->Destroy(1, 0);
}

}  // namespace
}  // namespace animtest
