// Engine views: reset, the stored view in every version (written by the
// tools' writer), the level-of-detail queries over the views, and the
// viewpoint list.

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <vector>

#include "base/loader/loa_readers.h"
#include "engine_test_support.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "records/view_writer.h"
#include "visual/k3d_display.h"
#include "visual/k3d_visual.h"

namespace {

using enginetest::CameraAt;
using enginetest::DisplayTest;

// Sends stored view records through the loader, and asks the engine questions that combine the
// cameras in its shared view array. The fixture resets that array before each test, which leaves
// view 0 alone taking part in the box queries; the tests then switch views through their flags.
// Expected distances come from VisibilityDistance, which holds while the cameras keep the reset
// field of vision of 1.2. Small subclasses supply the visual and a preset visibility answer. kFar
// is the distance reported when nothing contributes.
constexpr f32 kFar = 3.402822e38f;

// Loads a stored view; returns the bytes consumed, or -1 when refused.
long Load(const std::vector<uint8_t>& bytes, ViD_tt_View* view) {
  std::vector<u8> data(bytes.begin(), bytes.end());
  // The load call gets a bare pointer, so the size of the buffer is announced here, and the scope
  // has to be open around the call.
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  u8* end = ViD::pu8_ViewLoad(view, data.data());
  return end == nullptr ? -1 : end - data.data();
}

std::vector<uint8_t> Written(u32 version, const rec::ViewValues& values = {}) {
  rec::Writer w;
  rec::WriteView(w, version, values);
  return w.take();
}

MTH_tt_TrMatrix Translation(f32 x, f32 y, f32 z) {
  MTH_tt_TrMatrix t;
  MTH_TrMatrixSetIdentity(&t);
  t.t_Translation = MTH_tt_Vector3{x, y, z};
  return t;
}


class Views : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // The order matters: ViewReinitOne sets the flags to 0, so running it after ViewEngineReinit
    // would wipe the 0x800 and 0x880 that the queries depend on.
    for (ViD_tt_View& view : mpo_Engine->mast_Views) ViD::ViewReinitOne(&view);
    mpo_Engine->ViewEngineReinit();
  }
};

TEST_F(Views, ResetAndEngineReinit) {
  ViD_tt_View view;
  // The fill shows that the values found below were written by the reset and were not there by
  // chance.
  std::memset(static_cast<void*>(&view), 0x77, sizeof view);
  ViD::ViewReinitOne(&view);
  EXPECT_EQ(view.f32_X, 0.0f);
  EXPECT_EQ(view.f32_Width, 1.0f);
  EXPECT_EQ(view.f32_Height, 1.0f);
  EXPECT_EQ(view.u32_Flags, 0u);
  EXPECT_EQ(view.u32_DrawMask, 0xC42F5u);
  EXPECT_EQ(view.st_Camera.f32_GetFieldOfVision(), 1.2f);
  EXPECT_EQ(view.st_Camera.pt_GetMatrix()->m12, -1.0f);  // the default camera looks along world +Y

  mpo_Engine->mu32_ViewpointCount = 3;
  mpo_Engine->mu32_ViewpointKind5Count = 1;
  mpo_Engine->ViewEngineReinit();
  // Each view carries 0x800, and those after the first also 0x80; the box tests show that the
  // extra bit leaves a view out of their queries.
  EXPECT_EQ(mpo_Engine->mast_Views[0].u32_Flags, 0x800u);
  for (u32 v = 1; v < ViD_kViewCount; ++v) EXPECT_EQ(mpo_Engine->mast_Views[v].u32_Flags, 0x880u);
  EXPECT_EQ(mpo_Engine->mu32_ViewpointCount, 0u);
  EXPECT_EQ(mpo_Engine->mu32_ViewpointKind5Count, 0u);
  EXPECT_EQ(mpo_Engine->pt_GetEngineView(4), &mpo_Engine->mast_Views[4]);
  EXPECT_EQ(mpo_Engine->pt_GetEngineView(5), nullptr);
}

// Every stored version; what each leaves out or adds.
TEST_F(Views, StoredViewsOfEveryVersion) {
  // One row per version. The flags are written into the record and expected back unchanged, while
  // the mask depends on the version: 1 to 3 come out with 0x40000 on top of 0x12, 4 and 5 without
  // it. The sizes add up to 580 bytes for version 1, 356 for versions 2 to 4 and 84 for version 5.
  struct Case {
    u32 u32_Version;
    long l_Size;
    u32 u32_Flags;
    u32 u32_DrawMask;  // as loaded
    // In these rows the flags 0x10 and 0x20000 each give a camera without perspective, 0x800 and
    // 0x880 one with it.
    u32 b_Perspective;
  };
  const rec::ViewValues v;
  // 144-byte transform and two matrices before version 5; version 1 adds 4
  // floats, three matrices and 4 words.
  for (const Case& c : {Case{1, 84 + 144 + 128 + 16 + 192 + 16, 0x800, 0x12 | 0x40000, 1},
                        Case{2, 84 + 144 + 128, 0x10, 0x12 | 0x40000, 0},
                        Case{3, 84 + 144 + 128, 0x20000, 0x12 | 0x40000, 0},
                        Case{4, 84 + 144 + 128, 0x800, 0x12, 1},
                        Case{5, 84, 0x880, 0x12, 1}}) {
    rec::ViewValues values = v;
    values.flags = c.u32_Flags;
    ViD_tt_View view;
    ViD::ViewReinitOne(&view);
    view.f32_Width = 0.25f;
    ASSERT_EQ(Load(Written(c.u32_Version, values), &view), c.l_Size) << c.u32_Version;
    EXPECT_EQ(view.u32_Flags, c.u32_Flags);
    EXPECT_EQ(view.u32_DrawMask, c.u32_DrawMask) << c.u32_Version;
    EXPECT_EQ(view.st_Camera.b_IsPerspective(), c.b_Perspective);
    // Row 3 of the matrix holds the translation, so m31 is its y, and the inverse has the opposite
    // sign. Version 5 must deliver both too, from its shorter record.
    EXPECT_EQ(view.st_Camera.pt_GetMatrix()->m31, 20.0f);
    EXPECT_EQ(view.st_Camera.pt_GetInvMatrix()->m31, -20.0f);
    EXPECT_EQ(view.st_Camera.f32_GetIsoZoom(), v.isoZoom);
    EXPECT_EQ(view.st_Camera.f32_GetFieldOfVision(), v.fieldOfVision);
    EXPECT_EQ(view.f32_Width, 0.0f);  // the view is zeroed first
  }
  // The field of view is clamped as it is set.
  rec::ViewValues wide = v;
  // Above the upper limit: the record is still accepted, and 2.8 is stored in place of 3.5.
  wide.fieldOfVision = 3.5f;
  ViD_tt_View view;
  ASSERT_EQ(Load(Written(5, wide), &view), 84);
  EXPECT_EQ(view.st_Camera.f32_GetFieldOfVision(), 2.8f);
}

TEST_F(Views, StoredViewTooRecentOrCutIsRefused) {
  ViD_tt_View view;
  ViD::ViewReinitOne(&view);
  // A refused load must leave the view byte for byte as it was. Nothing restores it between
  // attempts, so the comparison at cut 0 also catches a change made by the version 6 attempt.
  const ViD_tt_View before = view;
  EXPECT_EQ(Load(Written(6), &view), -1);
  const std::vector<uint8_t> full = Written(3);
  // Tries each shorter prefix, from no bytes at all to one byte missing, so a read past the end is
  // caught wherever the data stops.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    ASSERT_EQ(Load(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(cut)), &view), -1) << cut;
    ASSERT_EQ(std::memcmp(&view, &before, sizeof view), 0) << cut;
  }
}

TEST_F(Views, MatrixAndFieldOfViewOfAView) {
  // View 2 has flags 0x880 after the set-up and still answers: this query goes by index and does
  // not ask whether the view is on.
  mpo_Engine->mast_Views[2].st_Camera.SetFieldOfVision(0.7f);
  const MTH_tt_Matrix44 camera = CameraAt(1, 2, 3);
  mpo_Engine->mast_Views[2].st_Camera.SetMatrix(&camera);
  f32 fov = 0;
  MTH_tt_Matrix44 m{};
  EXPECT_EQ(mpo_Engine->b_ViewGetMatAndFov(2, &fov, &m, 0), 1u);
  EXPECT_EQ(fov, 0.7f);
  EXPECT_EQ(m.m32, 3.0f);
  // A marker: a refused index must leave the caller's variable alone.
  fov = -1;
  EXPECT_EQ(mpo_Engine->b_ViewGetMatAndFov(5, &fov, &m, 0), 0u);  // no view 5
  EXPECT_EQ(fov, -1.0f);
}

// The visibility distance of the unit box (diagonal sqrt(12)) at a distance,
// seen with the default field of vision: fov x (distance - diagonal).
f32 VisibilityDistance(f32 d) { return 1.2f * (d - std::sqrt(12.0f)); }

TEST_F(Views, BoxRatioAndDistanceOverTheViewsThatAreOn) {
  const MTH_tt_Box box{{0, 0, 0}, {-1, -1, -1}, {1, 1, 1}};
  const MTH_tt_TrMatrix at = Translation(0, 100, 0);
  const MTH_tt_Matrix44 near = CameraAt(0, 90, 0), far = CameraAt(0, 0, 0);
  mpo_Engine->mast_Views[0].st_Camera.SetMatrix(&far);
  mpo_Engine->mast_Views[1].st_Camera.SetMatrix(&near);
  // View 1 stands nearer but still has 0x880, so view 0 alone counts, at 1.2 x (100 - 3.464),
  // about 115.84.
  const u8 farRatio = mpo_Engine->u8_GetBoxRenderMaxRatio(&at, &box);
  EXPECT_FLOAT_EQ(mpo_Engine->f32_GetBoxRenderMinDistance(&at, &box), VisibilityDistance(100.0f));
  mpo_Engine->mast_Views[1].u32_Flags = 0x800;  // view 1 on, nearer
  EXPECT_GT(mpo_Engine->u8_GetBoxRenderMaxRatio(&at, &box), farRatio);
  // The smallest distance wins: 1.2 x (10 - 3.464), about 7.84 from view 1, against 115.84 from
  // view 0.
  EXPECT_FLOAT_EQ(mpo_Engine->f32_GetBoxRenderMinDistance(&at, &box), VisibilityDistance(10.0f));
  for (ViD_tt_View& view : mpo_Engine->mast_Views) view.u32_Flags = 0x880;
  EXPECT_EQ(mpo_Engine->u8_GetBoxRenderMaxRatio(&at, &box), 0u);
  EXPECT_EQ(mpo_Engine->f32_GetBoxRenderMinDistance(&at, &box), kFar);
}

class VisualMdf : public enginetest::RecordingMdf {
 public:
  using RecordingMdf::RecordingMdf;
  K3D_visual* po_GetVisual() override { return mpo_Visual; }
  K3D_visual* mpo_Visual = nullptr;
};

// A volume that answers the visibility test as told and records the
// arguments it was given.
class TestBox : public BV_AABox {
 public:
  u32 b_InVisiRegion(const MTH_tt_TrMatrix&, const BV_VisibilityRegion& region, f32 offset, const MTH_tt_Plane&,
                     f32 factor) override {
    mpt_Region = &region;
    mf32_Offset = offset;
    mf32_Factor = factor;
    return mb_Visible;
  }
  u32 mb_Visible = 1;
  const BV_VisibilityRegion* mpt_Region = nullptr;
  f32 mf32_Offset = 0, mf32_Factor = 0;
};

TEST_F(Views, VisualRatioAndDistance) {
  MTH_tt_TrMatrix at = Translation(0, 50, 0);
  OBJ* object = new OBJ;
  // The query finds the position through the modifier's owner, so this local matrix has to outlive
  // the calls below.
  object->mpst_GlobalMatrix = &at;
  VisualMdf modifier("V");
  modifier.mpo_Owner = object;
  TestBox volume;
  const MTH_tt_Box box{{0, 0, 0}, {-1, -1, -1}, {1, 1, 1}};
  volume.Build(box);

  // Neither start value is a valid outcome here: even a call that answers 0 must overwrite them,
  // with ratio 0 and kFar.
  u8 ratio = 99;
  f32 distance = 0;
  EXPECT_EQ(mpo_Engine->b_ViewGetVisualRatioAndDistance(0, nullptr, &volume, &ratio, &distance), 0u);
  EXPECT_EQ(ratio, 0u);
  EXPECT_EQ(distance, kFar);
  EXPECT_EQ(mpo_Engine->b_ViewGetVisualRatioAndDistance(-1, &modifier, &volume, &ratio, &distance), 0u);
  EXPECT_EQ(mpo_Engine->b_ViewGetVisualRatioAndDistance(0, &modifier, nullptr, &ratio, &distance), 0u);  // no visual

  // The visual's volume, and view numbers from 10 on.
  K3D_visual visual;
  visual.mpo_BoundingVolume = &volume;
  modifier.mpo_Visual = &visual;
  for (i32 n : {0, 12}) {
    EXPECT_EQ(mpo_Engine->b_ViewGetVisualRatioAndDistance(n, &modifier, nullptr, &ratio, &distance), 1u);
    EXPECT_EQ(ratio, mpo_Engine->u8_GetBoxRenderMaxRatio(&at, &box));
    EXPECT_FLOAT_EQ(distance, VisibilityDistance(50.0f));
  }
  EXPECT_EQ(mpo_Engine->b_ViewGetVisualRatioAndDistance(0, &modifier, &volume, nullptr, nullptr), 1u);

  // With a global visibility reference the volume tests itself first; out
  // of sight it answers 1 with ratio 0 and no distance.
  BV_VisibilityRegion region{};
  mpo_Display->mpst_GlobalVisiRegion = &region;
  mpo_Display->mf32_VisiOffset = 3.0f;
  mpo_Display->mf32_VisiFactor = 0.5f;
  volume.mb_Visible = 0;
  // The answer 1 means that the query was carried out, not that the object can be seen; that is
  // told by the ratio.
  EXPECT_EQ(mpo_Engine->b_ViewGetVisualRatioAndDistance(1, &modifier, &volume, &ratio, &distance), 1u);
  EXPECT_EQ(ratio, 0u);
  EXPECT_EQ(distance, kFar);
  EXPECT_EQ(volume.mpt_Region, &region);
  EXPECT_EQ(volume.mf32_Offset, 3.0f);
  EXPECT_EQ(volume.mf32_Factor, 0.5f);
  volume.mb_Visible = 1;
  EXPECT_EQ(mpo_Engine->b_ViewGetVisualRatioAndDistance(1, &modifier, &volume, &ratio, &distance), 1u);
  EXPECT_FLOAT_EQ(distance, VisibilityDistance(50.0f));
  // The region is a local while the display belongs to the fixture, so the pointer is cleared
  // before the region goes away.
  mpo_Display->mpst_GlobalVisiRegion = nullptr;
  delete object;
}

TEST_F(Views, ViewpointListBuildsCamerasAndKeepsTen) {
  K3D_tt_ViewPoint vp{};
  vp.u32_Kind = K3D_kViewPointAlways;
  MTH_tt_TrMatrix t;
  MTH_TrMatrixSetIdentity(&t);
  // A rotation with distinct rows: x = (0,1,0), y = (-1,0,0), z = (0,0,1).
  t.t_Rotation.m00 = 0, t.t_Rotation.m01 = 1, t.t_Rotation.m10 = -1, t.t_Rotation.m11 = 0;
  t.t_Translation = MTH_tt_Vector3{4, 5, 6};
  mpo_Engine->AddViewpoint(&vp, &t);
  ASSERT_EQ(mpo_Engine->mu32_ViewpointCount, 1u);
  // The kind used here raises this second counter as well; the mirrors added below do not.
  EXPECT_EQ(mpo_Engine->mu32_ViewpointKind5Count, 1u);
  const MTH_tt_Matrix44& m = mpo_Engine->mast_ViewPoints[0].st_Matrix;
  // The camera's rows are x, minus z, y and the position: z = (0,0,1) becomes (0,0,-1) in the
  // second row, and y = (-1,0,0) moves to the third.
  const f32 expected[16] = {0, 1, 0, 0, 0, 0, -1, 0, -1, 0, 0, 0, 4, 5, 6, 1};
  f32 got[16];
  std::memcpy(got, &m, sizeof got);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(got[i], expected[i]) << i;  // -0 equals 0

  // Nothing is listed while a viewpoint renders.
  mpo_Display->SetRenderMode(K3D_kRenderModeViewpoint);
  mpo_Engine->AddViewpoint(&vp, &t);
  EXPECT_EQ(mpo_Engine->mu32_ViewpointCount, 1u);
  mpo_Display->SetRenderMode(K3D_kRenderModeViewport);

  vp.u32_Kind = K3D_kViewPointMirror;
  // With the one already listed this makes 13 attempts: nine of these twelve are taken and the
  // last three are dropped.
  for (u32 i = 0; i < 12; ++i) mpo_Engine->AddViewpoint(&vp, &t);
  EXPECT_EQ(mpo_Engine->mu32_ViewpointCount, 10u);  // the eleventh is ignored
  EXPECT_EQ(mpo_Engine->mu32_ViewpointKind5Count, 1u);
}

}  // namespace
