// Visual instances: pre-process (masks, mirrors, billboards, level of
// detail, back-buffer request), render-mask recomputation, colour-set
// selection, sort layers and planes, cull distance, the subsurface matrix
// and copies.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_camera.h"
#include "visual/k3d_material.h"

namespace {

using instancetest::FakeVisual;
using instancetest::InstanceFixture;
using instancetest::SceneTrace;

// Gives public access to the pre-process, as the visibility pass has it.
class Instance : public K3D_VisualInstance {
 public:
  using K3D_VisualInstance::Preprocess;
};

f32 Length(const MTH_tt_Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// Reads row i through a pointer to m00, so it relies on the sixteen floats lying one after
// another, row by row. The fourth float of the row is left out; for rows 0 to 2 the result is an
// axis.
MTH_tt_Vector3 Row(const MTH_tt_Matrix44& m, u32 i) {
  const f32* r = &m.m00 + 4 * i;
  return {r[0], r[1], r[2]};
}
f32 Dot(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

using VisualInstance = InstanceFixture;

TEST_F(VisualInstance, WithoutMaterialOrVisual) {
  FakeVisual visual;
  Instance instance;
  EXPECT_EQ(instance.u32_GetRenderMask(), K3D_kRM_NoMaterial);
  EXPECT_EQ(instance.mu32_DrawMask, 0xC42F5u);
  instance.Preprocess(1);  // no visual: nothing is drawn
  EXPECT_EQ(instance.u32_GetRenderMask(), 0u);
  // With a visual but still no material, the pre-process settles the mask by itself: 0x2002 is
  // reached while the visual's call count stays 0. Only the direct ComputeRenderMask below makes
  // the visual count a call.
  instance.mpo_Visual = &visual;
  instance.Preprocess(2);
  EXPECT_EQ(instance.u32_GetRenderMask(), 0x2002u);
  EXPECT_NE(instance.mu32_InternalDrawMask & K3D_kIDM_NoMaterial, 0u);
  EXPECT_EQ(instance.mpo_CurrentVisual, &visual);
  EXPECT_EQ(visual.mu32_MaskCalls, 0u);
  instance.ComputeRenderMask();  // forced: the visual answers for a null material
  EXPECT_EQ(visual.mu32_MaskCalls, 1u);
}

TEST_F(VisualInstance, RenderMaskFollowsTheMaterialsChanges) {
  FakeVisual visual;
  K3D_material material;
  material.mu32_ChangeCounter = 1;  // changed since the instance last looked
  Instance instance;
  instance.mpo_Visual = &visual;
  instance.mpo_Material = &material;
  visual.mu32_Mask = 0x2008;
  instance.UpdateRenderMask();
  instance.UpdateRenderMask();
  EXPECT_EQ(visual.mu32_MaskCalls, 1u);  // the stamp holds until the material changes
  EXPECT_EQ(instance.u32_GetRenderMask(), 0x2008u);
  // Changing the visual's answer alone goes unnoticed, because the instance compares only the
  // material's counter. The increment on the next line is what makes it ask again.
  visual.mu32_Mask = 0x2000;
  ++material.mu32_ChangeCounter;
  instance.UpdateRenderMask();
  EXPECT_EQ(visual.mu32_MaskCalls, 2u);
  EXPECT_EQ(instance.u32_GetRenderMask(), 0x2000u);

  // Animated sub-materials add their bit; Reinit destroys the clones and
  // forces the next recomputation.
  auto* clone = new K3D_material_atomic;
  // Two references: one for the instance's list, one for the test. Reinit gives up the first, so
  // the clone is still alive when its count is read as 1, and the test destroys it at the end.
  clone->mu32_RefCount = 2;
  instance.mo_SubMatAnims.push_back({clone, 0x1234});
  EXPECT_EQ(instance.po_FindSubMatAnim(0x1234), clone);
  EXPECT_EQ(instance.po_FindSubMatAnim(0x1235), nullptr);
  // The material's counter has not moved, so the visual is not asked: 0x80000000 is added to the
  // 0x2000 already held. That is why the count only reaches 3 after Reinit, not here.
  instance.UpdateRenderMask();
  EXPECT_EQ(instance.u32_GetRenderMask(), 0x80002000u);
  instance.Reinit();
  EXPECT_EQ(clone->mu32_RefCount, 1u);
  EXPECT_TRUE(instance.mo_SubMatAnims.empty());
  instance.UpdateRenderMask();
  EXPECT_EQ(visual.mu32_MaskCalls, 3u);
  EXPECT_EQ(instance.u32_GetRenderMask(), 0x2000u);
  K3D_material_atomic::Destroy(clone);
}

// Checks the rule bit by bit: 0x1 is the AND of the display's mask and the instance's, the other
// bits are their OR, and each mirrored axis then toggles 0x8. Own mask 0x8 with MirrorY therefore
// gives 0x8 ^ 0x8 = 0, and three mirrors toggle three times and leave 0x8 set.
TEST_F(VisualInstance, InternalDrawMaskCombinesDisplayAndInstance) {
  K3D_material material;
  struct Case {
    u32 global, own, flags, expected;
  };
  const Case cases[] = {
      {0xC42F5, 0xC42F5, 0, 0xC42F5},
      {0x442F4, 0x442F5, 0, 0x442F4},       // bit 0x1 needs both
      {0x00000, 0x100008, 0, 0x100008},     // other bits: either
      {0x80000, 0x0, 0, 0x80000},
      {0x0, 0x0, K3D_kInstFlag_MirrorX, 0x8},  // one mirrored axis inverts culling
      {0x0, 0x0, K3D_kInstFlag_MirrorX | K3D_kInstFlag_MirrorZ, 0x0},
      {0x0, 0x0, K3D_kInstFlag_Mirrors, 0x8},
      {0x0, 0x8, K3D_kInstFlag_MirrorY, 0x0},
  };
  for (const Case& c : cases) {
    Display().SetDrawGlobalMask(c.global);
    Instance instance;
    // Without a material the no-material bit would be added to the result and no row would match
    // its expected value.
    instance.mpo_Material = &material;
    instance.mu32_DrawMask = c.own;
    instance.mu32_Flags = c.flags;
    instance.UpdateInternalDrawMask();
    EXPECT_EQ(instance.mu32_InternalDrawMask, c.expected) << std::hex << c.global << " " << c.own << " " << c.flags;
  }
}

TEST_F(VisualInstance, MirrorsApplyOncePerSetMatrix) {
  Display();
  FakeVisual visual;
  Instance instance;
  instance.mpo_Visual = &visual;
  instance.mu32_Flags = K3D_kInstFlag_MirrorX | K3D_kInstFlag_MirrorY;
  MTH_tt_TrMatrix m = Identity();
  instance.SetMatrix(m);
  // No material is set in this test, so the no-material bit belongs to the expected mask.
  const u32 base = (Display().u32_GetDrawGlobalMask() & 0xC42F5) | K3D_kIDM_NoMaterial;
  // The matrix is set once and pre-processed three times. Mirroring on each pass would give m00 =
  // -1, +1, -1, so it is frame 2 that would show the mistake.
  for (u32 frame = 1; frame <= 3; ++frame) {
    instance.CheckPreprocess(frame);
    const MTH_tt_Matrix44& s = instance.GetMatrix().t_Scaled;
    EXPECT_EQ(s.m00, -1.0f) << frame;  // negated once, not every frame
    EXPECT_EQ(s.m11, -1.0f) << frame;
    EXPECT_EQ(s.m22, 1.0f) << frame;
    EXPECT_NE(instance.GetMatrix().hasScale(), 0u);
    EXPECT_EQ(instance.mu32_InternalDrawMask, base) << frame;  // two mirrors: culling unchanged
  }
  // A newly set matrix arrives without mirrors, so the next pre-process has to negate the same two
  // axes again, and the changed flag must be clear afterwards.
  instance.SetMatrix(m);
  instance.CheckPreprocess(4);
  EXPECT_EQ(instance.GetMatrix().t_Scaled.m00, -1.0f);
  EXPECT_EQ(instance.GetMatrix().t_Scaled.m11, -1.0f);
  EXPECT_EQ(instance.mu32_Flags & K3D_kInstFlag_MatrixChanged, 0u);
}

// The instances sit at the origin and the camera at (3, 4, 5), a distance of sqrt(9 + 16 + 25) =
// sqrt(50), so the unit direction to the camera is known exactly. Free billboards must point one
// row along it; those that keep an axis can only turn around that axis.
TEST_F(VisualInstance, BillboardsFaceTheCamera) {
  K3D_S& display = Display();
  MTH_tt_Matrix44 camera;
  MTH_Matrix44SetIdentity(&camera);
  camera.m30 = 3.0f, camera.m31 = 4.0f, camera.m32 = 5.0f;
  display.mo_Camera.SetMatrix(&camera);
  // The expected directions hold only if the global camera is the one just moved, so the test
  // stops here otherwise.
  ASSERT_EQ(K3D_gpo_Camera, &display.mo_Camera);
  const f32 n = std::sqrt(50.0f);
  const MTH_tt_Vector3 toCamera = {3 / n, 4 / n, 5 / n};
  struct Case {
    u32 flags;
    u32 facingRow;  // the row that points at the camera (3: none)
    f32 sign;
  };
  const Case full[] = {
      {K3D_kInstFlag_Billboard, 0, 1},
      {K3D_kInstFlag_Billboard | K3D_kInstFlag_BillboardAxisY, 1, 1},
      {K3D_kInstFlag_Billboard | K3D_kInstFlag_BillboardAxisZ, 2, 1},
      {K3D_kInstFlag_Billboard | K3D_kInstFlag_BillboardAway, 0, -1},
  };
  for (const Case& c : full) {
    Instance instance;
    instance.mu32_Flags = c.flags;
    MTH_tt_TrMatrix m = Identity();
    // A scale of 2 tells the two matrices apart: the rows of t_Rotation must stay at length 1
    // while those of t_Scaled keep length 2.
    MTH_TrMatrixSetScale(&m, 2, 2, 2);
    instance.SetMatrix(m);
    instance.Preprocess(1);
    const MTH_tt_Matrix44& r = instance.GetMatrix().t_Rotation;
    const MTH_tt_Vector3 facing = Row(r, c.facingRow);
    // Both vectors have length 1, so their dot product is 1 when the row points at the camera and
    // -1 when it points straight away from it.
    EXPECT_NEAR(Dot(facing, toCamera), c.sign, 1e-5f) << c.flags;
    // Besides facing the right way, the result must still be a rotation: unit rows, and the pairs
    // (0, 1), (1, 2) and (2, 0) at right angles.
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_NEAR(Length(Row(r, i)), 1.0f, 1e-5f);
      EXPECT_NEAR(Length(Row(instance.GetMatrix().t_Scaled, i)), 2.0f, 1e-4f);  // the scale is kept
      EXPECT_NEAR(Dot(Row(r, i), Row(r, (i + 1) % 3)), 0.0f, 1e-5f);
    }
  }
  // Keeping one axis of the stored rotation (the identity): the kept axis
  // stays, the facing axis turns towards the camera around it.
  struct KeepCase {
    u32 flags;
    u32 kept, facing;
    MTH_tt_Vector3 expected;
  };
  const u32 keep = K3D_kInstFlag_Billboard | K3D_kInstFlag_BillboardKeepAxis;
  // The facing axis is the camera direction with its part along the kept axis removed, then
  // normalised. Keeping Z turns (3, 4, 5) into (3, 4, 0) / 5 = (0.6, 0.8, 0); keeping Y turns it
  // into (3, 0, 5) / sqrt(34).
  const KeepCase kept[] = {
      {keep, 2, 0, {0.6f, 0.8f, 0.0f}},                                           // X faces, Z kept
      {keep | K3D_kInstFlag_BillboardOtherAxis, 1, 0, {3 / std::sqrt(34.0f), 0, 5 / std::sqrt(34.0f)}},  // Y kept
      {keep | K3D_kInstFlag_BillboardAxisY, 2, 1, {0.6f, 0.8f, 0.0f}},
      {keep | K3D_kInstFlag_BillboardAxisZ, 1, 2, {3 / std::sqrt(34.0f), 0, 5 / std::sqrt(34.0f)}},
  };
  for (const KeepCase& c : kept) {
    Instance instance;
    instance.mu32_Flags = c.flags;
    instance.SetMatrix(Identity());
    instance.Preprocess(1);
    const MTH_tt_Matrix44& r = instance.GetMatrix().t_Rotation;
    const MTH_tt_Vector3 axis = Row(r, c.kept);
    EXPECT_NEAR(Length(axis), 1.0f, 1e-6f) << c.flags;
    // The length is already known to be 1, so a component of 1 on the kept axis leaves nothing for
    // the other two, and one comparison covers the whole row.
    EXPECT_NEAR(c.kept == 2 ? axis.z : axis.y, 1.0f, 1e-6f) << c.flags;
    const MTH_tt_Vector3 facing = Row(r, c.facing);
    EXPECT_NEAR(facing.x, c.expected.x, 1e-5f) << c.flags;
    EXPECT_NEAR(facing.y, c.expected.y, 1e-5f) << c.flags;
    EXPECT_NEAR(facing.z, c.expected.z, 1e-5f) << c.flags;
  }
}

TEST_F(VisualInstance, PreprocessChoosesTheLevelAndAsksForTheBackBuffer) {
  K3D_S& display = Display();
  FakeVisual levels, lod;
  // Type 2 makes the pre-process take its current visual from mpo_Level instead of using the
  // visual itself.
  lod.mu8_Type = 2;
  lod.mpo_Level = &levels;
  K3D_material material;
  // A counter the instance has not seen yet makes the pre-process fetch the render mask, which
  // carries the back-buffer bit that must end up as a request on the display.
  material.mu32_ChangeCounter = 1;
  Instance instance;
  instance.mpo_Visual = &lod;
  instance.mpo_Material = &material;
  lod.mu32_Mask = 0x2000 | K3D_kRM_BackBufferCopy;
  // A slot left over from earlier; the pre-process must put it back to 0xFFFF, the value for no
  // slot.
  instance.mu16_InstancingSlot = 4;
  EXPECT_EQ(display.b_GetBackBufferCopyRequest(), 0u);
  instance.Preprocess(1);
  EXPECT_EQ(instance.mpo_CurrentVisual, &levels);
  EXPECT_EQ(instance.mu8_LODLevel, 1u);
  EXPECT_EQ(instance.mu16_InstancingSlot, 0xFFFFu);
  EXPECT_EQ(display.b_GetBackBufferCopyRequest(), 1u);

  // Not a level-of-detail visual: the visual itself; the clean-up goes to it.
  FakeVisual plain;
  instance.mpo_Visual = &plain;
  instance.Preprocess(2);
  EXPECT_EQ(instance.mpo_CurrentVisual, &plain);
  u32 count = 0;
  // The last pre-process was number 2, so at 400 the instance counts as old. The count is a
  // running total passed by reference, raised by one for this clean-up.
  instance.CheckCleanIfOld(400, count);
  EXPECT_EQ(plain.mu32_Cleans, 1u);
  EXPECT_EQ(count, 1u);
}

// Requests hold keys, selections hold indices into the mesh's colour sets: keys 7 and 9 become 1
// and 2. A request of -2 stands for the instance's own set and passes through unchanged, and -1
// means none. Usable entries are packed to the front, so when entry 0 drops out, entry 1 moves to
// slot 0.
TEST_F(VisualInstance, RLISelectionTable) {
  K3D_geometric mesh;  // colour sets of keys 5, 7 and 9
  mesh.mo_RLI.resize(3);
  mesh.mo_RLI[0].i32_Id = 5;
  mesh.mo_RLI[1].i32_Id = 7;
  mesh.mo_RLI[2].i32_Id = 9;
  FakeVisual visual;
  visual.mpo_Mesh = &mesh;
  struct Case {
    const char* what;
    i32 request[2];
    f32 weight[2];
    u8 flags;
    u32 drawMask;
    // A key survives when its entry is merely disabled or has weight 0, but is overwritten with -1
    // when it is 0 or the mesh has no such set.
    i32 requestAfter[2];
    i32 selected[2];
    // 1 when the selections stand in the order of the entries, which includes nothing being
    // selected; 0 when entry 1 took slot 0. The 7 in the last row is the starting value, left
    // alone because the order is not worked out when colour sets are not drawn.
    u32 inOrder;
  };
  const Case cases[] = {
      {"weight 0: nothing, the key stays", {7, -1}, {0, 0}, 0x33, 0xC42F5, {7, -1}, {-1, -1}, 1},
      {"both in order", {7, 9}, {1, 1}, 0x33, 0xC42F5, {7, 9}, {1, 2}, 1},
      {"entry 0 disabled: entry 1 first", {7, 9}, {1, 1}, 0x10, 0xC42F5, {7, 9}, {2, -1}, 0},
      {"request 0 means none for good", {0, 9}, {1, 1}, 0x33, 0xC42F5, {-1, 9}, {2, -1}, 0},
      {"unknown key dropped; own set", {4, -2}, {1, 1}, 0x33, 0xC42F5, {-1, -2}, {-2, -1}, 0},
      {"own set then a key", {-2, 5}, {1, 1}, 0x33, 0xC42F5, {-2, 5}, {-2, 0}, 1},
      {"no RLI drawing", {7, 9}, {1, 1}, 0x33, 0xC42F5 & ~K3D_kIDM_UseRLI, {7, 9}, {-1, -1}, 7},
  };
  for (const Case& c : cases) {
    Instance instance;
    instance.mpo_Visual = &visual;
    instance.mai32_RLIRequest[0] = c.request[0], instance.mai32_RLIRequest[1] = c.request[1];
    instance.maf32_RLIWeight[0] = c.weight[0], instance.maf32_RLIWeight[1] = c.weight[1];
    // Index 3 is outside the mesh's three sets, so a selection that is not rewritten cannot pass
    // for a valid result.
    instance.mai32_RLISelected[0] = instance.mai32_RLISelected[1] = 3;  // stale
    instance.mu8_RLIFlags = c.flags;
    instance.mu32_DrawMask = c.drawMask;
    instance.mu32_RLIInEntryOrder = 7;
    instance.Preprocess(1);
    EXPECT_EQ(instance.mai32_RLIRequest[0], c.requestAfter[0]) << c.what;
    EXPECT_EQ(instance.mai32_RLIRequest[1], c.requestAfter[1]) << c.what;
    EXPECT_EQ(instance.mai32_RLISelected[0], c.selected[0]) << c.what;
    EXPECT_EQ(instance.mai32_RLISelected[1], c.selected[1]) << c.what;
    EXPECT_EQ(instance.mu32_RLIInEntryOrder, c.inOrder) << c.what;
  }

  Instance instance;
  // These setters need neither a visual nor a pre-process. ForceUseFirstRLI and ForceUseNoRLI
  // write the selection directly, and SetOneRLI stores a key and silences the second entry with
  // weight 0.
  instance.ForceUseFirstRLI();
  EXPECT_EQ(instance.mai32_RLISelected[0], 0);
  EXPECT_EQ(instance.mai32_RLIRequest[1], -1);
  instance.SetOneRLI(9);
  EXPECT_EQ(instance.mai32_RLIRequest[0], 9);
  EXPECT_EQ(instance.maf32_RLIWeight[1], 0.0f);
  instance.ForceUseNoRLI();
  EXPECT_EQ(instance.mai32_RLIRequest[0], -1);
  EXPECT_EQ(instance.mai32_RLISelected[0], -1);
}

TEST_F(VisualInstance, SortLayersAndThePlane) {
  Display();
  Instance near, far;
  far.mu8_SortLayer = 0;
  MTH_tt_Vector3 centre;
  f32 nearDepth = 0, farDepth = 0;
  K3D_geometric_tt_SortingPlane_* plane = nullptr;
  near.GetSortInfo(centre, nearDepth, plane);
  EXPECT_EQ(plane, nullptr);
  far.GetSortInfo(centre, farDepth, plane);
  // Neither instance was given a matrix, so they share one position and the whole difference of
  // 15000 comes from the sort layer.
  EXPECT_EQ(farDepth - nearDepth, 15000.0f);

  K3D_geometric_tt_SortingPlane_ given;
  given.st_Point = {1, 2, 3};
  far.CreateSortingPlane(nullptr);  // the default plane
  ASSERT_NE(far.mpst_SortingPlane, nullptr);
  EXPECT_EQ(far.mpst_SortingPlane->st_Normal.z, 1.0f);
  // Creating is a no-op once a plane exists: the point's x stays at the default 0 and does not
  // become the given 1.
  far.CreateSortingPlane(&given);  // has one: unchanged
  EXPECT_EQ(far.mpst_SortingPlane->st_Point.x, 0.0f);
  far.GetSortInfo(centre, farDepth, plane);
  EXPECT_EQ(plane, far.mpst_SortingPlane.get());
  // Unlike CreateSortingPlane, duplicating from null makes no default plane; the instance stays
  // without one.
  near.DuplicateSortingPlane(nullptr);
  EXPECT_EQ(near.mpst_SortingPlane, nullptr);
  near.DuplicateSortingPlane(&given);
  EXPECT_EQ(near.mpst_SortingPlane->st_Point.z, 3.0f);
}

// The distance is reference x radius x factor: 100 x 2 x 1.5 = 300. The way back divides: 50 /
// (100 x 2) = 0.25. Without a usable radius the distance stays at 10000 and the scene is not asked
// to sort the instance again.
TEST_F(VisualInstance, CullDistanceFromFactorAndBack) {
  Display().SetAutoFarCullingDistRef(100.0f);
  Instance instance;
  instance.ComputeCullDistanceFromFactor();  // no volume
  EXPECT_EQ(instance.mf32_CullDistance, 10000.0f);
  BV_Sphere* flat = Sphere({0, 0, 0}, 0);
  instance.SetBV(flat);
  instance.ComputeCullDistanceFromFactor();  // zero radius
  EXPECT_EQ(instance.mf32_CullDistance, 10000.0f);
  EXPECT_TRUE(SceneTrace().empty());

  // The visual's volume replaces the instance's; the distance follows.
  BV_Sphere* volume = Sphere({0, 0, 0}, 2);
  FakeVisual visual;
  visual.mpo_BoundingVolume = volume;
  instance.mpo_Visual = &visual;
  instance.mf32_CullFactor = 1.5f;
  BV_Sphere* other = Sphere({0, 0, 0}, 9);
  instance.UpdateBVChange(other);  // not the instance's volume: ignored
  EXPECT_EQ(instance.GetBV(), flat);
  instance.UpdateBVChange(nullptr);
  EXPECT_EQ(instance.GetBV(), volume);
  // One reference belongs to the test and one to the instance; the visual's plain pointer is not
  // counted. The replaced volume is back to the test's single reference.
  EXPECT_EQ(volume->u32_GetRefCount(), 2u);
  EXPECT_EQ(flat->u32_GetRefCount(), 1u);
  EXPECT_FLOAT_EQ(instance.mf32_CullDistance, 300.0f);
  instance.mf32_CullDistance = 50.0f;
  instance.ComputeCullFactorFromDistance();
  EXPECT_FLOAT_EQ(instance.mf32_CullFactor, 0.25f);
  EXPECT_EQ(SceneTrace(), (std::vector<std::string>{"scene.sortInstance", "scene.sortInstance"}));
  // The instance lets go of its volume first, so that the loop gives back the last reference to
  // each sphere.
  instance.SetBV(nullptr);
  for (BV_Sphere* s : {flat, volume, other}) s->Release();
}

TEST_F(VisualInstance, SubsurfaceMatrix) {
  K3D_S& display = Display();
  MTH_Matrix44SetIdentity(&display.mst_View);
  MTH_Matrix44SetIdentity(&display.mst_ViewInv);
  MTH_Matrix44SetIdentity(&display.mst_WorldView);
  BV_Sphere* volume = Sphere({0, 0, 10}, 1);
  Instance instance;
  instance.SetMatrix(Identity());
  // An arbitrary start value, which shows that a call without a volume leaves the output
  // unwritten.
  u8 strength = 77;
  const MTH_tt_Vector3 away = {0, 0, 1};
  instance.CalculateSubsurfaceTexgenMatrix(2, 1, 0, &away, &strength);  // no volume: nothing
  EXPECT_EQ(strength, 77u);
  instance.SetBV(volume);

  // Lit from behind the sphere as seen along the direction: strength 0 and
  // the identity.
  display.mst_SubsurfaceTexgen.m00 = 9.0f;
  instance.CalculateSubsurfaceTexgenMatrix(2, 1, 0, &away, &strength);
  EXPECT_EQ(strength, 0u);
  // The 9 written beforehand is gone, so the identity was really stored and the old matrix not
  // just left in place.
  EXPECT_EQ(display.mst_SubsurfaceTexgen.m00, 1.0f);
  EXPECT_EQ(display.mst_SubsurfaceTexgen.m30, 0.0f);

  // Towards the camera: full strength, and the point half a radius before
  // the sphere on the line of sight maps to the centre of the texture; one
  // radius x scale to the side maps one texture width away.
  const MTH_tt_Vector3 towards = {0, 0, -1};
  instance.CalculateSubsurfaceTexgenMatrix(2, 1, 0, &towards, &strength);
  EXPECT_EQ(strength, 255u);
  // A reference to the display's own matrix, so the later call for the centre case changes what m
  // holds and needs no second fetch.
  const MTH_tt_Matrix44& m = display.mst_SubsurfaceTexgen;
  MTH_tt_Vector3 out, in = {0, 0, 10.5f};
  MTH_Matrix44Vertex3Transform(&out, &m, &in);
  EXPECT_FLOAT_EQ(out.x, 0.5f);
  EXPECT_FLOAT_EQ(out.y, 0.5f);
  in = {2, 0, 10.5f};
  MTH_Matrix44Vertex3Transform(&out, &m, &in);
  // Moving 2 to the side is radius 1 x scale 2, one full texture width: 0.5 + 2 / 2 = 1.5.
  EXPECT_FLOAT_EQ(out.x, 1.5f);

  // From the centre: the sphere's centre maps to the middle.
  instance.CalculateSubsurfaceTexgenMatrix(1, 1, 1, &towards, &strength);
  EXPECT_EQ(strength, 255u);
  in = {0, 0, 10};
  MTH_Matrix44Vertex3Transform(&out, &m, &in);
  EXPECT_FLOAT_EQ(out.x, 0.5f);
  EXPECT_FLOAT_EQ(out.y, 0.5f);
  volume->Release();
}

TEST_F(VisualInstance, DuplicateCopiesOptionsNotOwnedData) {
  FakeVisual visual;
  K3D_material material;
  Instance source;
  source.mpo_Visual = &visual;
  source.mpo_Material = &material;
  source.mu8_SortLayer = 1;
  source.mu8_RenderListOrder = 2;
  source.mai32_RLIRequest[0] = 7;
  source.mf32_RLIBlendWeight = 0.5f;
  // The slot and the per-frame mark describe the source's own place in the current frame. They are
  // set here so that the copy can be seen to start with no slot and no mark.
  source.mu16_InstancingSlot = 3;
  source.mu8_InstancedThisFrame = 1;
  K3D_geometric_tt_SortingPlane_ plane;
  plane.u8_Flag = 1;
  source.CreateSortingPlane(&plane);
  auto* clone = new K3D_material_atomic;
  source.mo_SubMatAnims.push_back({clone, 1});

  Instance copy;
  copy.Duplicate(source);
  EXPECT_EQ(copy.mpo_Visual, &visual);
  EXPECT_EQ(copy.mpo_Material, &material);
  EXPECT_EQ(copy.mu8_SortLayer, 1u);
  EXPECT_EQ(copy.mu8_RenderListOrder, 2u);
  EXPECT_EQ(copy.mai32_RLIRequest[0], 7);
  EXPECT_EQ(copy.mf32_RLIBlendWeight, 0.5f);
  EXPECT_EQ(copy.mu16_InstancingSlot, 0xFFFFu);
  EXPECT_EQ(copy.mu8_InstancedThisFrame, 0u);
  ASSERT_NE(copy.mpst_SortingPlane, nullptr);
  // The plane is held by an owning pointer, so the copy must have its own with equal contents; two
  // owners of one plane would both free it.
  EXPECT_NE(copy.mpst_SortingPlane.get(), source.mpst_SortingPlane.get());
  EXPECT_EQ(copy.mpst_SortingPlane->u8_Flag, 1u);
  EXPECT_TRUE(copy.mo_SubMatAnims.empty());
}

// The nested scopes follow the use count: 2 while source and copy share the format, 1 once the
// copy is gone, and no format left in the manager after the source goes too.
TEST_F(VisualInstance, VertexFormatIsSharedByCopiesAndGivenBack) {
  K3D_VertexFormatManager_S formats;
  Display().mpo_VertexFormats = &formats;
  {
    Instance source;
    formats.SetVertexFormat(&source.mpo_VertexFormat, 0x1Bu);
    {
      Instance copy;
      copy.Duplicate(source);
      ASSERT_EQ(copy.mpo_VertexFormat, source.mpo_VertexFormat);
      EXPECT_EQ(source.mpo_VertexFormat->mu16_UseCount, 2);
    }
    EXPECT_EQ(source.mpo_VertexFormat->mu16_UseCount, 1);
  }
  EXPECT_EQ(formats.u32_GetFormatCount(), 0u);
  // The manager lives on this test's stack while the display outlasts the test body, so the
  // pointer is cleared before it would dangle.
  Display().mpo_VertexFormats = nullptr;
}

}  // namespace
