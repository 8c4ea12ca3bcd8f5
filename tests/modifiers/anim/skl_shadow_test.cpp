// The skeleton's merged shadow: which bone shadows join it, its matrix and
// boxes following the bones, the follow-the-owner switch, its destruction,
// its place in the scene, and the bone table's rebuilds of it.

#include "anim_test_support.h"
#include "math/bv/bv_box_geometry.h"
#include "math/math_matrix44.h"
#include "modifiers/anim/tbo_bone_table.h"
#include "script/scr_natives_object.h"
#include "visual/k3d_shadow_instance.h"
#include "visual/materials/k3d_texture.h"
#include "world/grp_group.h"
#include "world/obj_bits.h"

namespace animtest {
namespace {

constexpr u16 kVisualType = 3;

// A visual modifier as far as the skeleton sees it: engine type 3 with a
// shadow of its own (built on its own visual instance, like the scene's
// visual modifier) that takes its owner's matrix and keeps a unit box.
class ShadowVisual : public MDF {
 public:
  ShadowVisual() {
    SetType(kVisualType);
    mo_Shadow.mst_CasterBox = {{0, 0, 0}, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    mo_Shadow.mu32_ShadowFlags &= ~K3D_kShadowDrawnAlone;
  }
  static K3D_ShadowInstance* Shadow(MDF* visual) { return &static_cast<ShadowVisual*>(visual)->mo_Shadow; }

  void UpdateDisplayMatrix() override {
    if (OBJ* owner = po_GetOwnerObject()) K3D_ShadowInstance::SetMatrix(&mo_Shadow, owner->pt_GetMatrix(0, 1));
  }
  void UpdateRenderState(u8) override {
    ++mu32_RenderUpdates;
    UpdateDisplayMatrix();
  }
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override {
    auto* copy = reuse != nullptr ? static_cast<ShadowVisual*>(reuse) : new ShadowVisual;
    Duplicate(owner, copy, mode);
    K3D_ShadowInstance::DuplicateShadow(&copy->mo_Shadow, &mo_Shadow);
    copy->mo_Shadow.mu32_ShadowFlags = mo_Shadow.mu32_ShadowFlags;
    return copy;
  }
  void Destroy(u32 free, u32 keep) override {
    if (keep != 0) return;
    MDF::Destroy(1, 0);
    if (free != 0) delete this;
  }

  K3D_VisualInstance mo_Instance;
  K3D_ShadowInstance mo_Shadow{&mo_Instance};
  u32 mu32_RenderUpdates = 0;
};

class SkeletonShadow : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    if (MEM_PoolAllocator_S<K3D_ShadowInstance>::spst_Pool == nullptr) {
      MEM_PoolAllocator_S<K3D_ShadowInstance>::InitPool(32);
      mb_OwnShadowPool = true;
    }
    SKL::mpfn_VisualShadow = &ShadowVisual::Shadow;
  }
  void TearDown() override {
    SKL::mpfn_VisualShadow = nullptr;
    if (mb_OwnShadowPool) MEM_PoolAllocator_S<K3D_ShadowInstance>::ReleasePool();
    AnimTest::TearDown();
  }

 public:
  // A visual with a mergeable, textured shadow on a drawn object.
  ShadowVisual* AddVisual(OBJ* o) {
    auto* v = new ShadowVisual;
    v->mpo_Owner = o;
    v->mo_Shadow.mu32_ShadowFlags |= K3D_kShadowMergeable;
    v->mo_Shadow.mpo_Texture = &mo_Texture;
    EXPECT_EQ(o->b_AddModifier(v), 1u);
    o->mu32_Status |= OBJ_kStatusRendered;
    v->UpdateDisplayMatrix();
    return v;
  }

  K3D_texture mo_Texture;

 private:
  bool mb_OwnShadowPool = false;
};

SKL_tt_BoneModel Bone(OBJ* o, u16 channel) { return {o, SKL_kBoneDefault, 0, channel, SKL_kNoSymmetric}; }

// An owner at the origin with a root and bones on channels 1 to n at x = 1,
// 3, 5, ... (children of the root).
SKL* Skeleton(OBJ* owner, u16 n) {
  OBJ* root = AnimTest::Obj({0, 0, 0});
  std::vector<SKL_tt_BoneModel> bones = {Bone(root, 0)};
  for (u16 c = 1; c <= n; ++c) bones.push_back(Bone(AnimTest::Obj({2.0f * c - 1.0f, 0, 0}, root), c));
  return AnimTest::MakeSkeleton(owner, AnimTest::Model(bones));
}

bool b_Member(const SKL* skl, const ShadowVisual* v) {
  const K3D_ShadowInstance* merged = skl->mpo_ShadowInstance;
  if (merged == nullptr) return false;
  for (const K3D_ShadowInstance* s : merged->mapo_Merged)
    if (s == &v->mo_Shadow) return true;
  return false;
}

void ExpectVec(const MTH_tt_Vector3& v, f32 x, f32 y, f32 z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// Each condition of the merge keeps one bone's shadow out; the others join
// in bone order, and only the members stop being drawn on their own.
TEST_F(SkeletonShadow, OnlyDrawnActiveTexturedCompatibleShadowsJoin) {
  OBJ* owner = Obj({0, 0, 0});
  SKL* skl = Skeleton(owner, 7);
  EXPECT_EQ(skl->mpo_ShadowInstance, nullptr);  // no visual: no merged shadow
  ShadowVisual* v[8] = {};
  for (u16 c = 1; c <= 7; ++c) v[c] = AddVisual(skl->po_GetBoneObjByChannel(c));
  v[1]->mo_Shadow.mf32_Length = 5.0f;  // the first member gives its parameters
  v[2]->mo_Shadow.mf32_Length = 5.0f;
  skl->po_GetBoneObjByChannel(3)->mu32_Status &= ~OBJ_kStatusRendered;  // bone not drawn
  v[4]->mu32_Control &= ~MDF_kControlRender;                            // visual not rendering
  v[5]->mo_Shadow.mu32_ShadowFlags &= ~K3D_kShadowMergeable;                  // shadow not active
  v[6]->mo_Shadow.mpo_Texture = nullptr;                                // no shadow texture
  // v[7] keeps the default length: it cannot be drawn with the first.
  skl->ComputeShadowInstance(1);

  K3D_ShadowInstance* merged = skl->mpo_ShadowInstance;
  ASSERT_NE(merged, nullptr);
  ASSERT_EQ(merged->mapo_Merged.size(), 2u);
  EXPECT_EQ(merged->mapo_Merged[0], &v[1]->mo_Shadow);
  EXPECT_EQ(merged->mapo_Merged[1], &v[2]->mo_Shadow);
  EXPECT_EQ(merged->mpo_Caster, nullptr);
  EXPECT_FLOAT_EQ(merged->mf32_Length, 5.0f);
  EXPECT_EQ(merged->mpo_Texture, &mo_Texture);
  EXPECT_NE(merged->mu32_ShadowFlags & K3D_kShadowDrawnAlone, 0u);
  for (u16 c = 1; c <= 7; ++c) {
    const bool member = c <= 2;
    EXPECT_EQ((v[c]->mo_Shadow.mu32_ShadowFlags & K3D_kShadowDrawnAlone) == 0, member) << c;
    // With update every visual with a shadow is refreshed.
    EXPECT_EQ(v[c]->mu32_RenderUpdates, 1u) << c;
  }
  // A shadow that becomes compatible joins at the next rebuild; without
  // update the visuals are not refreshed.
  v[7]->mo_Shadow.mf32_Length = 5.0f;
  skl->ComputeShadowInstance(0);
  EXPECT_EQ(skl->mpo_ShadowInstance, merged);
  EXPECT_TRUE(b_Member(skl, v[7]));
  EXPECT_EQ(merged->mapo_Merged.size(), 3u);
  EXPECT_EQ(v[7]->mu32_RenderUpdates, 1u);
  skl->Destroy(1, 0);
}

// The merged matrix is the members' blended halfway; the box holds every
// member's box in that frame and grows with the length and offset; both
// follow a bone that moves.
TEST_F(SkeletonShadow, MergedBoxAndMatrixFollowTheBones) {
  OBJ* owner = Obj({0, 0, 0});
  SKL* skl = Skeleton(owner, 2);
  OBJ* b1 = skl->po_GetBoneObjByChannel(1);
  OBJ* b2 = skl->po_GetBoneObjByChannel(2);
  ShadowVisual* v1 = AddVisual(b1);
  ShadowVisual* v2 = AddVisual(b2);
  v1->mo_Shadow.mf32_Offset = v2->mo_Shadow.mf32_Offset = 0.5f;
  skl->ComputeShadowInstance(0);
  skl->UpdateDisplayMatrix();
  const K3D_ShadowInstance* merged = skl->mpo_ShadowInstance;
  ASSERT_NE(merged, nullptr);
  // Bones at x = 1 and 3: the frame sits at x = 2.
  ExpectVec({merged->mst_ShadowMatrix.m30, merged->mst_ShadowMatrix.m31, merged->mst_ShadowMatrix.m32}, 2, 0, 0, "position");
  ExpectVec(merged->mst_Box.t_Min, -1.5f, -0.5f, -0.5f, "box min");
  ExpectVec(merged->mst_Box.t_Max, 1.5f, 0.5f, 0.5f, "box max");
  // Own volume: grown by length 2 + offset 0.5.
  ExpectVec(merged->mst_BV.t_Min, -4.0f, -3.0f, -3.0f, "volume min");
  ExpectVec(merged->mst_BV.t_Max, 4.0f, 3.0f, 3.0f, "volume max");

  // The second bone moves to (7, 0, 4), turned a quarter about Z; its
  // visual follows it, then the skeleton's display matrix.
  MTH_tt_TrMatrix moved;
  MTH_TrMatrixSetIdentity(&moved);
  MTH_tt_Matrix44 quarter;
  MTH_Matrix44SetIdentity(&quarter);
  quarter.m00 = 0, quarter.m01 = 1, quarter.m10 = -1, quarter.m11 = 0;
  MTH_TrMatrixSetRotation(&moved, &quarter);
  moved.t_Translation = {7, 0, 4};
  b2->SetMatrix(&moved, 1, 0);
  v2->UpdateDisplayMatrix();
  skl->UpdateDisplayMatrix();
  // Halfway: position (4, 0, 2), axes (0.5, 0.5, 0) and (-0.5, 0.5, 0).
  ExpectVec({merged->mst_ShadowMatrix.m30, merged->mst_ShadowMatrix.m31, merged->mst_ShadowMatrix.m32}, 4, 0, 2, "moved position");
  ExpectVec({merged->mst_ShadowMatrix.m00, merged->mst_ShadowMatrix.m01, merged->mst_ShadowMatrix.m02}, 0.5f, 0.5f, 0, "row 0");
  // Every corner of both members, in world space, lies in the merged box
  // brought to world space, and the box is no larger than that needs.
  MTH_tt_Box world;
  K3D_ShadowBoxSetEmpty(&world);
  MTH_tt_Box member;
  for (const K3D_ShadowInstance* s : merged->mapo_Merged) {
    MTH_BoxMatrixToAABox(&s->mst_Box, &member, &s->mst_ShadowMatrix);
    MTH_BoxMerge(&world, &member);
  }
  EXPECT_FLOAT_EQ(world.t_Max.x, 7.5f);
  EXPECT_FLOAT_EQ(world.t_Max.z, 4.5f);
  // World to merged frame by hand: the frame's rows are u = (0.5, 0.5, 0),
  // v = (-0.5, 0.5, 0), w = (0, 0, 1) at (4, 0, 2); a point p = o + a u +
  // b v + c w has a = (px - 4) + py, b = py - (px - 4), c = pz - 2.
  MTH_tt_Box expected;
  K3D_ShadowBoxSetEmpty(&expected);
  for (const K3D_ShadowInstance* s : merged->mapo_Merged)
    for (u32 k = 0; k < 8; ++k) {
      const MTH_tt_Vector3 c = {(k & 1) ? s->mst_Box.t_Max.x : s->mst_Box.t_Min.x,
                                (k & 2) ? s->mst_Box.t_Max.y : s->mst_Box.t_Min.y,
                                (k & 4) ? s->mst_Box.t_Max.z : s->mst_Box.t_Min.z};
      MTH_tt_Vector3 p;
      MTH_Matrix44Vertex3Transform(&p, &s->mst_ShadowMatrix, &c);
      const MTH_tt_Vector3 local = {(p.x - 4) + p.y, p.y - (p.x - 4), p.z - 2};
      MTH_tt_Box one = {{0, 0, 0}, local, local};
      MTH_BoxMerge(&expected, &one);
    }
  ExpectVec(merged->mst_Box.t_Min, expected.t_Min.x, expected.t_Min.y, expected.t_Min.z, "moved box min");
  ExpectVec(merged->mst_Box.t_Max, expected.t_Max.x, expected.t_Max.y, expected.t_Max.z, "moved box max");
  skl->Destroy(1, 0);
}

// Following the owner: the matrix is the owner's, set once per change; the
// choice survives a rebuild (whose first member's flags would drop it);
// switched off, the matrix is the members' again.
TEST_F(SkeletonShadow, FollowFlagTakesTheOwnersMatrixAndOutlastsRebuilds) {
  OBJ* owner = Obj({0, 0, 0});
  SKL* skl = Skeleton(owner, 2);
  ASSERT_EQ(owner->b_AddModifier(skl), 1u);  // the object natives reach it there
  OBJ_ShadowFollowBone_C(owner);             // nothing to switch yet
  AddVisual(skl->po_GetBoneObjByChannel(1));
  AddVisual(skl->po_GetBoneObjByChannel(2));
  skl->ComputeShadowInstance(0);
  K3D_ShadowInstance* merged = skl->mpo_ShadowInstance;
  ASSERT_NE(merged, nullptr);
  skl->UpdateDisplayMatrix();
  EXPECT_FLOAT_EQ(merged->mst_ShadowMatrix.m30, 2.0f);

  MTH_tt_Vector3 at = {-6, 1, 0};
  owner->SetMatrixTranslation(&at, 1, 0);
  OBJ_ShadowFollowMB_C(owner);
  EXPECT_NE(merged->mu32_ShadowFlags & K3D_kShadowMatrixGiven, 0u);
  ExpectVec(merged->mst_Position, -6, 1, 0, "followed position");
  // Box of the members (x 0.5 to 3.5) seen from the owner at x = -6.
  EXPECT_FLOAT_EQ(merged->mst_Box.t_Min.x, 6.5f);
  EXPECT_FLOAT_EQ(merged->mst_Box.t_Max.x, 9.5f);
  // No change, no new matrix: a hand-made matrix stays until the next
  // display update.
  merged->mst_ShadowMatrix.m30 = 100.0f;
  skl->ShadowFollowMB(1);
  EXPECT_FLOAT_EQ(merged->mst_ShadowMatrix.m30, 100.0f);

  skl->ComputeShadowInstance(0);
  EXPECT_NE(merged->mu32_ShadowFlags & K3D_kShadowMatrixGiven, 0u);
  EXPECT_FLOAT_EQ(merged->mst_ShadowMatrix.m30, -6.0f);

  OBJ_ShadowFollowBone_C(owner);
  EXPECT_EQ(merged->mu32_ShadowFlags & K3D_kShadowMatrixGiven, 0u);
  EXPECT_FLOAT_EQ(merged->mst_ShadowMatrix.m30, 2.0f);
  skl->ComputeShadowInstance(0);
  EXPECT_EQ(merged->mu32_ShadowFlags & K3D_kShadowMatrixGiven, 0u);
  owner->ModifierDestroy(skl);
}

// The merged shadow is linked into the owner's sectors with the bounds
// instance, leaves the scene and is deleted when its last member goes;
// DestroyBasicShadow and the skeleton's destruction take it away.
TEST_F(SkeletonShadow, SceneLinksAndDestruction) {
  OBJ* owner = Obj({0, 0, 0});
  owner->mu32_Status |= OBJ_kStatusRendered;
  owner->mau16_Sectors[0] = 4;
  owner->mau16_Sectors[1] = 9;
  owner->mu8_SectorCount = 2;
  SKL* skl = Skeleton(owner, 2);
  ShadowVisual* v1 = AddVisual(skl->po_GetBoneObjByChannel(1));
  // Made with update: linked at once.
  skl->ComputeShadowInstance(1);
  K3D_ShadowInstance* merged = skl->mpo_ShadowInstance;
  ASSERT_NE(merged, nullptr);
  EXPECT_TRUE(b_Linked(merged));
  // The skeleton stops rendering: both instances leave the scene.
  skl->mu32_Control &= ~MDF_kControlRender;
  skl->UpdateRenderState(0);
  EXPECT_FALSE(b_Linked(merged));
  EXPECT_FALSE(b_Linked(skl->mpo_BoundsInstance));
  skl->mu32_Control |= MDF_kControlRender;
  skl->UpdateRenderState(0);
  EXPECT_TRUE(b_Linked(merged));

  // The only member stops rendering: no merged shadow is left, and the
  // shadow is drawn on its own again.
  v1->mu32_Control &= ~MDF_kControlRender;
  skl->ComputeShadowInstance(0);
  EXPECT_EQ(skl->mpo_ShadowInstance, nullptr);
  EXPECT_NE(v1->mo_Shadow.mu32_ShadowFlags & K3D_kShadowDrawnAlone, 0u);

  v1->mu32_Control |= MDF_kControlRender;
  skl->ComputeShadowInstance(0);
  ASSERT_NE(skl->mpo_ShadowInstance, nullptr);
  skl->DestroyBasicShadow();
  EXPECT_EQ(skl->mpo_ShadowInstance, nullptr);
  skl->DestroyBasicShadow();  // none left: nothing
  skl->ShadowFollowMB(1);
  // The final destroy frees a merged shadow still there.
  skl->ComputeShadowInstance(0);
  ASSERT_NE(skl->mpo_ShadowInstance, nullptr);
  skl->Destroy(1, 0);
}

// Mode 2 refreshes the bones' render states and rebuilds the merged shadow
// from them in the same call: bones drawn with their owner merge, bones of
// an owner no longer drawn do not.
TEST_F(SkeletonShadow, RenderStateModeTwoRebuildsFromTheBones) {
  OBJ* owner = Obj({0, 0, 0});
  owner->mu32_Status |= OBJ_kStatusRendered | OBJ_kStatusRendered2;
  SKL* skl = Skeleton(owner, 2);
  ShadowVisual* v1 = AddVisual(skl->po_GetBoneObjByChannel(1));
  ShadowVisual* v2 = AddVisual(skl->po_GetBoneObjByChannel(2));
  skl->UpdateRenderState(2);
  for (ShadowVisual* v : {v1, v2}) {
    EXPECT_TRUE(b_Member(skl, v));
    EXPECT_EQ(v->mu32_RenderUpdates, 1u);  // the bone told its modifiers
  }
  owner->mu32_Status &= ~(OBJ_kStatusRendered | OBJ_kStatusRendered2);
  skl->UpdateRenderState(2);
  EXPECT_EQ(skl->mpo_ShadowInstance, nullptr);
  for (ShadowVisual* v : {v1, v2}) {
    EXPECT_EQ(v->po_GetOwnerObject()->mu32_Status & OBJ_kStatusRendered, 0u);
    EXPECT_NE(v->mo_Shadow.mu32_ShadowFlags & K3D_kShadowDrawnAlone, 0u);
  }
  skl->Destroy(1, 0);
}

// The bone table rebuilds the merged shadow whenever it changes the bones'
// visuals: a shape merges the sources' visuals (their shadows join), one
// bone by script adds one, a reset switches them off and the merged shadow
// goes.
TEST_F(SkeletonShadow, BoneTableRebuildsTheMergedShadow) {
  OBJ* owner = Obj({0, 0, 0});
  SKL* skl = Skeleton(owner, 2);
  for (u16 c = 0; c <= 2; ++c) skl->po_GetBoneObjByChannel(c)->mu32_Status |= OBJ_kStatusRendered;
  GRP_tt_Struct group{};
  GRP::InitGrp(&group);
  OBJ* sources[2] = {Obj({0, 0, 0}), Obj({0, 0, 0})};
  ShadowVisual* sourceVisuals[2] = {};
  for (u16 i = 0; i < 2; ++i) {
    sourceVisuals[i] = AddVisual(sources[i]);
    group.mst_Objects.x_Add4(sources[i]);
    const u16 id = 10 + i;
    group.mst_HieFlags.x_Add(&id);
  }
  TBL_tt_ShapeModel model;
  TBL_tt_Shape shape;
  shape.ast_Entries = {{1, 1, 10}};
  model.ast_Shapes = {shape};
  TBO* tbo = TBO::spo_GetNewTBOInstance(owner, nullptr);
  tbo->mpst_Group = &group;
  tbo->mpst_Model = &model;
  tbo->SetSkeleton(skl);

  auto visualOn = [&](u16 channel) -> ShadowVisual* {
    MDF* m = skl->po_GetBoneObjByChannel(channel)->po_ModifierGetByType(kVisualType, 0);
    return static_cast<ShadowVisual*>(m);
  };
  TBL_SetShape_C(tbo, 0);
  ASSERT_NE(visualOn(1), nullptr);
  ASSERT_NE(skl->mpo_ShadowInstance, nullptr);
  EXPECT_EQ(skl->mpo_ShadowInstance->mapo_Merged.size(), 1u);
  EXPECT_TRUE(b_Member(skl, visualOn(1)));
  // Made by the shape's rebuild, with update: the merged visual was
  // refreshed by it.
  EXPECT_GE(visualOn(1)->mu32_RenderUpdates, 2u);

  TBL_SetShapeOneBone_C(tbo, 2, 1, 2);
  ASSERT_NE(visualOn(2), nullptr);
  EXPECT_EQ(skl->mpo_ShadowInstance->mapo_Merged.size(), 2u);
  EXPECT_TRUE(b_Member(skl, visualOn(2)));

  // -1: the merged visuals are removed and every render bit is off.
  TBL_SetShape_C(tbo, -1);
  EXPECT_EQ(visualOn(1), nullptr);
  EXPECT_EQ(skl->mpo_ShadowInstance, nullptr);

  tbo->mpst_Group = nullptr;
  tbo->mpst_Model = nullptr;
  tbo->Destroy(1, 0);
  skl->Destroy(1, 0);
  for (u16 i = 0; i < 2; ++i) sources[i]->ModifierDestroy(sourceVisuals[i]);
  GRP::DestroyListGrp(&group);
}

}  // namespace
}  // namespace animtest
