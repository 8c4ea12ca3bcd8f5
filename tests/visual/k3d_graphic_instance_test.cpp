// Graphic instances: the once-a-frame pre-process, the 300-frame clean-up,
// volume reference counts, copies, the transform and the scene, sort keys.

#include <gtest/gtest.h>

#include "instance_fixture.h"
#include "visual/k3d_scene.h"

namespace {

using instancetest::InstanceFixture;
using instancetest::SceneTrace;

// Counts the pre-processes and clean-ups it is asked for.
class CountingInstance : public K3D_GraphicInstance {
 public:
  CountingInstance() : K3D_GraphicInstance(K3D_kRM_EveryView) {}
  u32 mu32_Preprocesses = 0;
  u32 mu32_Cleans = 0;

 protected:
  // The count goes up first and then the base's work still runs, so the tests see real
  // pre-processing, not just a tally.
  void Preprocess(u32 frame) override {
    ++mu32_Preprocesses;
    K3D_GraphicInstance::Preprocess(frame);
  }
  // The base is not called, so a clean-up is only counted here. The stamp going back to 0 in the
  // 300-frame test therefore has to come from CheckCleanIfOld itself.
  void CleanIfOld() override { ++mu32_Cleans; }
};

using GraphicInstance = InstanceFixture;

TEST_F(GraphicInstance, ConstructionDefaults) {
  K3D_BasicGraphicInstance plain(K3D_kRM_EveryView);
  EXPECT_EQ(plain.u32_GetRenderMask(), K3D_kRM_EveryView);
  EXPECT_EQ(plain.GetBV(), nullptr);
  EXPECT_EQ(plain.mu32_Flags, 0u);
  EXPECT_EQ(plain.mu32_DrawMask, 0u);
  EXPECT_EQ(plain.mu32_LastPreprocessFrame, 0u);
  EXPECT_EQ(plain.mf32_CullDistance, 10000.0f);
}

TEST_F(GraphicInstance, PreprocessRunsOnceAFrameAndKeepsTheDisplayTime) {
  CountingInstance instance;
  // The display time is a static shared by all instances, so it must be set before the first check
  // for the instance to keep 12.5.
  K3D_GraphicInstance::mf_DisplayTime = 12.5f;
  instance.CheckPreprocess(5);
  // Frame 5 already equals the stamp, so this call must do nothing.
  instance.CheckPreprocess(5);
  EXPECT_EQ(instance.mu32_Preprocesses, 1u);
  EXPECT_EQ(instance.mu32_LastPreprocessFrame, 5u);
  EXPECT_EQ(instance.mf32_LastDisplayTime, 12.5f);
  instance.CheckPreprocess(6);
  EXPECT_EQ(instance.mu32_Preprocesses, 2u);
  EXPECT_EQ(instance.mu32_LastPreprocessFrame, 6u);
}

TEST_F(GraphicInstance, CleansAfterMoreThan300FramesOnce) {
  struct Case {
    u32 last, frame;
    u32 cleans;
  };
  // Ages are unsigned differences modulo 2^32, so a wrapped counter needs no special case.
  // 0xFFFFFFF0 lies 16 frames before zero: 0x200 is 512, giving 528, and 0x11C is 284, giving 300.
  // A stamp of 0 stands for no pre-process and has no age, however high the frame.
  const Case cases[] = {
      {10, 310, 0},              // exactly 300 frames: kept
      {10, 311, 1},              // 301: cleaned
      {0, 5000, 0},              // never pre-processed
      {0xFFFFFFF0u, 0x200, 1},   // the frame counter wrapped: 528 frames
      {0xFFFFFFF0u, 0x11C, 0},   // wrapped, 300 frames
  };
  for (const Case& c : cases) {
    CountingInstance instance;
    instance.mu32_LastPreprocessFrame = c.last;
    u32 count = 0;
    instance.CheckCleanIfOld(c.frame, count);
    EXPECT_EQ(instance.mu32_Cleans, c.cleans) << c.last << " " << c.frame;
    EXPECT_EQ(count, c.cleans);
    // A cleaned instance gets the same stamp as one never pre-processed, which is what makes the
    // repeated call below a no-op.
    EXPECT_EQ(instance.mu32_LastPreprocessFrame, c.cleans != 0 ? 0u : c.last);
    instance.CheckCleanIfOld(c.frame, count);  // once cleaned, never again
    EXPECT_EQ(instance.mu32_Cleans, c.cleans);
  }
}

TEST_F(GraphicInstance, SetBVCountsReferences) {
  // Each sphere starts with one reference held by the test, so a count of 2 means the instance
  // holds one as well.
  BV_Sphere* a = Sphere({0, 0, 0}, 1);
  BV_Sphere* b = Sphere({0, 0, 0}, 2);
  {
    K3D_BasicGraphicInstance instance;
    instance.SetBV(a);
    EXPECT_EQ(a->u32_GetRefCount(), 2u);
    instance.SetBV(a);  // the current one: unchanged
    EXPECT_EQ(a->u32_GetRefCount(), 2u);
    instance.SetBV(b);
    EXPECT_EQ(a->u32_GetRefCount(), 1u);
    EXPECT_EQ(b->u32_GetRefCount(), 2u);
    instance.SetBV(nullptr);
    EXPECT_EQ(b->u32_GetRefCount(), 1u);
    EXPECT_EQ(instance.GetBV(), nullptr);
    // The static form accepts a null instance. Here it also leaves the instance holding a
    // reference to the first sphere, so that its destructor has one to give back.
    K3D_GraphicInstance::SetBV(&instance, a);
    K3D_GraphicInstance::SetBV(nullptr, b);  // no instance: nothing
    EXPECT_EQ(b->u32_GetRefCount(), 1u);
  }
  EXPECT_EQ(a->u32_GetRefCount(), 1u);  // the destructor gave its reference back
  a->Release();
  b->Release();
}

TEST_F(GraphicInstance, DuplicateTakesNoVolumeNoStampAndNoScene) {
  BV_Sphere* volume = Sphere({0, 0, 0}, 1);
  K3D_BasicGraphicInstance source(0x2002);
  source.SetBV(volume);
  MTH_tt_TrMatrix m = Identity();
  m.t_Translation = {1, 2, 3};
  source.SetMatrix(m);
  const u16 sectors[] = {4};
  K3D_Scene::RegisterInstanceVisibility(&source, sectors, 1);
  // Or-ing the flag in keeps the bits that SetMatrix and the registration have set, so the copy's
  // flags show which of them are carried over.
  source.mu32_Flags |= K3D_kInstFlag_MirrorX;
  source.mu32_VisibilityStamp = 7;
  source.mu32_DrawMask = 0x55;
  source.mf32_CullDistance = 33;
  source.mu32_LastPreprocessFrame = 9;
  source.mf32_LastDisplayTime = 4;

  K3D_BasicGraphicInstance copy;
  // A value different from the source's 4 shows that Duplicate leaves this field alone.
  copy.mf32_LastDisplayTime = 8;
  copy.Duplicate(source);
  EXPECT_EQ(copy.GetBV(), nullptr);
  EXPECT_EQ(volume->u32_GetRefCount(), 2u);  // neither shared nor released
  EXPECT_EQ(copy.mu32_VisibilityStamp, 0u);
  EXPECT_EQ(copy.mpo_SectorLinks, nullptr);
  EXPECT_EQ(copy.mu32_Flags, K3D_kInstFlag_MirrorX | K3D_kInstFlag_MatrixChanged);
  EXPECT_EQ(copy.u32_GetRenderMask(), 0x2002u);
  EXPECT_EQ(copy.mu32_DrawMask, 0x55u);
  EXPECT_EQ(copy.mf32_CullDistance, 33.0f);
  EXPECT_EQ(copy.mu32_LastPreprocessFrame, 9u);
  EXPECT_EQ(copy.mf32_LastDisplayTime, 8.0f);
  EXPECT_EQ(copy.GetMatrix().t_Translation.z, 3.0f);
  // The test's reference goes first; the source still holds its own until it is destroyed at the
  // end of the scope.
  volume->Release();
}

TEST_F(GraphicInstance, SetMatrixPlacesOnlyRegisteredInstancesAgain) {
  MTH_tt_TrMatrix m = Identity();
  // A scale of 2 gives SetMatrixWithoutScale something to remove: the scaled m00 must come back as
  // 1.
  MTH_TrMatrixSetScale(&m, 2, 2, 2);
  {
    K3D_BasicGraphicInstance instance;
    instance.SetMatrix(m);
    EXPECT_TRUE(SceneTrace().empty());
    EXPECT_NE(instance.mu32_Flags & K3D_kInstFlag_MatrixChanged, 0u);

    const u16 sectors[] = {2, 3};
    K3D_Scene::RegisterInstanceVisibility(&instance, sectors, 2);
    EXPECT_NE(instance.mu32_Flags & K3D_kInstFlag_Registered, 0u);
    instance.SetMatrix(m);
    instance.SetMatrixWithoutScale(m);  // never placed again
    // Without a display there is no scene to link into: no links to place.
    EXPECT_EQ(SceneTrace(), (std::vector<std::string>{"scene.instance(2)", "scene.placeInstance(0)"}));
    EXPECT_EQ(instance.GetMatrix().hasScale(), 0u);
    EXPECT_EQ(instance.GetMatrix().t_Scaled.m00, 1.0f);
    // Emptied so that the trace checked after the scope holds just what the destructor adds.
    SceneTrace().clear();
  }
  // Destroyed while linked: unlinked from the scene.
  EXPECT_EQ(SceneTrace(), std::vector<std::string>{"scene.instance(0)"});
}

TEST_F(GraphicInstance, SortKeysComeFromTheVolumeCentreInViewSpace) {
  K3D_S& display = Display();
  MTH_Matrix44SetIdentity(&display.mst_View);
  // The third column gives the view depth, here y - 2. The translation's y of 10 gives 8; with the
  // volume's centre 5 higher, 15 gives 13.
  display.mst_View.m02 = 0.0f, display.mst_View.m12 = 1.0f, display.mst_View.m22 = 0.0f, display.mst_View.m32 = -2.0f;
  K3D_BasicGraphicInstance instance;
  MTH_tt_TrMatrix m = Identity();
  m.t_Translation = {1, 10, 0};
  instance.SetMatrix(m);
  MTH_tt_Vector3 centre;
  f32 depth = 0;
  K3D_geometric_tt_SortingPlane_ stale;
  // Starts non-null so that the check for null proves GetSortInfo writes the pointer.
  K3D_geometric_tt_SortingPlane_* plane = &stale;
  instance.GetSortInfo(centre, depth, plane);  // no volume: the translation
  EXPECT_EQ(centre.y, 10.0f);
  EXPECT_EQ(depth, 8.0f);
  EXPECT_EQ(plane, nullptr);

  BV_Sphere* volume = Sphere({0, 5, 0}, 1);
  instance.SetBV(volume);
  instance.GetSortInfo(centre, depth, plane);
  EXPECT_EQ(centre.y, 15.0f);
  EXPECT_EQ(depth, 13.0f);
  volume->Release();
}

}  // namespace
