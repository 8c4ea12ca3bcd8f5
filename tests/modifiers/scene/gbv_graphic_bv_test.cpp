// The graphic bounding-volume modifier: records of each volume kind written
// field by field, refusals of records cut short, the default box and the
// natives that move it, and the visibility natives over displayed frames.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "math/bv/bv_boxes.h"
#include "math/bv/bv_sphere.h"
#include "modifiers/scene/gbv_graphic_bv.h"
#include "records/record_writer.h"
#include "scene_record_test.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Exercises GBV through three routes: byte records built with rec::Writer, the C natives that read
// and change the volume, and the render state taken from an owner object. A new GBV holds a box of
// kind 1 reaching from -1 to 1, so a refused or unknown record is recognised by that box still
// being there. The builders Sphere and Box fix the field order, and a good read must consume the
// record to its last byte. Visibility is driven by hand: the test sets the shared display time and
// stamps the instance itself.
constexpr u32 kGbvKey = 0x0C005300;

class GbvTest : public scenetest::RecordTest {
 protected:
  // Gives the number of bytes consumed, or -1 when the record is refused.
  static long Read(GBV& gbv, std::vector<uint8_t> bytes) { return ReadRecord(gbv, 0, bytes, kGbvKey); }
  static MTH_tt_Vector3 Get(void (*native)(GBV*, MTH_tt_Vector3*), GBV& gbv) {
    MTH_tt_Vector3 v{};
    native(&gbv, &v);
    return v;
  }
};

// Uses EXPECT rather than ASSERT, so one call can report all three components.
void ExpectVec(const MTH_tt_Vector3& v, f32 x, f32 y, f32 z, const char* what) {
  EXPECT_FLOAT_EQ(v.x, x) << what;
  EXPECT_FLOAT_EQ(v.y, y) << what;
  EXPECT_FLOAT_EQ(v.z, z) << what;
}

// Threshold, kind, then the volume's record: spare word, flags, kind
// version and the body.
std::vector<uint8_t> Sphere() {
  rec::Writer w;
  w.F32(0.25f).U32(0).U32(0).U32(0).U32(0).F32(1).F32(2).F32(3).F32(4);
  return w.take();
}
std::vector<uint8_t> Box() {
  rec::Writer w;
  // The body is a centre (5, 0, 0) followed by half extents (1, 2, 3), so the corners read back
  // are 5 - 1 = 4, -2, -3 and 5 + 1 = 6, 2, 3.
  w.F32(0.5f).U32(1).U32(0).U32(0).U32(0).F32(5).F32(0).F32(0).F32(1).F32(2).F32(3);
  return w.take();
}

TEST_F(GbvTest, RecordsOfEachKind) {
  GBV sphere;
  std::vector<uint8_t> bytes = Sphere();
  ASSERT_EQ(Read(sphere, bytes), static_cast<long>(bytes.size()));
  EXPECT_FLOAT_EQ(sphere.mf_TimeThreshold, 0.25f);
  // Must stop the test on failure, because the static_cast below is valid only when the volume
  // held is a sphere.
  ASSERT_EQ(GBV_TypeGet_C(&sphere), 0);
  const auto* s = static_cast<BV_Sphere*>(sphere.po_GetVolume());
  ExpectVec(s->t_Center, 1, 2, 3, "sphere centre");
  EXPECT_FLOAT_EQ(s->f32_Radius, 4.0f);

  GBV box;
  bytes = Box();
  ASSERT_EQ(Read(box, bytes), static_cast<long>(bytes.size()));
  EXPECT_EQ(GBV_TypeGet_C(&box), 1);
  ExpectVec(Get(GBV_MinGet_C, box), 4, -2, -3, "box min");
  ExpectVec(Get(GBV_MaxGet_C, box), 6, 2, 3, "box max");

  // Kind 7 reads nothing more and keeps the default box.
  GBV other;
  rec::Writer w;
  w.F32(1.0f).U32(7);
  bytes = w.take();
  // Eight bytes are the threshold and the kind word. The type native then answers 1, not the 7
  // found in the record.
  ASSERT_EQ(Read(other, bytes), 8);
  EXPECT_EQ(GBV_TypeGet_C(&other), 1);
  ExpectVec(Get(GBV_MaxGet_C, other), 1, 1, 1, "default max");
}

TEST_F(GbvTest, RecordsCutShortAreRefusedNamingTheField) {
  const std::vector<uint8_t> box = Box();
  // Cuts by offset: 2 falls inside the threshold (bytes 0 to 3), 6 inside the kind (4 to 7), 12
  // leaves only the spare word of the volume's record, and the last case lacks a single byte.
  const struct {
    size_t keep;
    const char* field;
  } cases[] = {{2, "time threshold"}, {6, "volume kind"}, {12, "volume data"}, {box.size() - 1, "volume data"}};
  for (const auto& c : cases) {
    // Two cases expect the same "volume data" text, so a report left from the earlier one would
    // satisfy the later check.
    worldtest::Reports().clear();
    GBV gbv;
    EXPECT_EQ(Read(gbv, std::vector<uint8_t>(box.begin(), box.begin() + static_cast<long>(c.keep))), -1) << c.keep;
    EXPECT_TRUE(Reported(std::string("graphic volume $kc005300 is cut short at its ") + c.field)) << c.keep;
    EXPECT_EQ(GBV_TypeGet_C(&gbv), 1) << "the default box stays";
  }
}

TEST_F(GbvTest, DefaultBoxAndTheNativesThatMoveIt) {
  GBV gbv;
  EXPECT_EQ(gbv.u32_GetAbleFlags(), 0x20u);
  EXPECT_EQ(gbv.mo_Instance.u32_GetRenderMask(), 0x1000000u);
  ExpectVec(Get(GBV_MinGet_C, gbv), -1, -1, -1, "min");
  ExpectVec(Get(GBV_MaxGet_C, gbv), 1, 1, 1, "max");
  ExpectVec(Get(GBV_CenterGet_C, gbv), 0, 0, 0, "centre");
  EXPECT_EQ(GBV_TypeGet_C(&gbv), 1);

  MTH_tt_Vector3 centre{10, 0, 0};
  // Moving the centre keeps the half extents of 1, so x now runs from 9 to 11.
  GBV_CenterSet_C(&gbv, &centre);
  ExpectVec(Get(GBV_MinGet_C, gbv), 9, -1, -1, "moved min");
  ExpectVec(Get(GBV_MaxGet_C, gbv), 11, 1, 1, "moved max");
  MTH_tt_Vector3 inside{10.5f, 0, 0}, outside{0, 0, 0};
  EXPECT_EQ(GBV_IsPointInside_C(&gbv, &inside), 1);
  EXPECT_EQ(GBV_IsPointInside_C(&gbv, &outside), 0);
  MTH_tt_Vector3 max{13, 1, 1};
  // Setting the maximum leaves the minimum at 9, which moves the centre to (9 + 13) / 2 = 11.
  GBV_MaxSet_C(&gbv, &max);
  ExpectVec(Get(GBV_CenterGet_C, gbv), 11, 0, 0, "after max set");

  // A non-zero flag answers 0 and leaves the box alone.
  MTH_tt_Box box{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
  // The sevens are a marker: one still in place shows that the output was not written.
  EXPECT_EQ(gbv.b_GetAABox(&box, 1), 0u);
  EXPECT_EQ(box.t_Min.x, 7.0f);
  // Without an owner (or owned by a world) the identity places the box.
  ASSERT_EQ(gbv.b_GetAABox(&box, 0), 1u);
  EXPECT_FLOAT_EQ(box.t_Min.x, 9.0f);
  EXPECT_EQ(gbv.po_UpdateBVChange(nullptr), gbv.po_GetVolume());

  // A duplicate copies the volume, not the threshold.
  GBV_TimeThresholdSet_C(&gbv, 3.0f);
  std::unique_ptr<MDF> copy(gbv.po_Duplicate(nullptr, 0, nullptr));
  auto* twin = static_cast<GBV*>(copy.get());
  EXPECT_NE(twin->po_GetVolume(), gbv.po_GetVolume());
  ExpectVec(Get(GBV_MaxGet_C, *twin), 13, 1, 1, "copied max");
  EXPECT_FLOAT_EQ(twin->mf_TimeThreshold, 0.1f);
}

TEST_F(GbvTest, VisibilityFollowsTheDisplayStamp) {
  GBV gbv;
  // A negative threshold is held as 0, so in the loop below only a frame that was itself stamped
  // counts as visible.
  GBV_TimeThresholdSet_C(&gbv, -2.0f);
  EXPECT_EQ(GBV_TimeThresholdGet_C(&gbv), 0.0f);
  // Frames of 1/30 s; the visibility pass stamps the instance in frames 1
  // and 2 only.
  const f32 step = 1.0f / 30.0f;
  const bool displayed[] = {true, true, false, false};
  for (u32 frame = 1; frame <= 4; ++frame) {
    // The time has to be set before the stamp, so that the stamp carries this frame's time.
    K3D_GraphicInstance::mf_DisplayTime = static_cast<f32>(frame) * step;
    if (displayed[frame - 1]) gbv.mo_Instance.CheckPreprocess(frame);
    EXPECT_EQ(GBV_IsVisible_C(&gbv), displayed[frame - 1] ? 1 : 0) << frame;
  }
  // The time now is 4/30 and the last stamp 2/30, which leaves about 0.067 s out of view.
  EXPECT_FLOAT_EQ(GBV_TimeInvisibleGet_C(&gbv), 2 * step);
  GBV_TimeThresholdSet_C(&gbv, 0.1f);
  EXPECT_EQ(GBV_IsVisible_C(&gbv), 1) << "two frames out of view are within 0.1 s";

  // A negative view measures nothing.
  EXPECT_EQ(GBV_RatioInViewportGet_C(&gbv, -1), 0);
  EXPECT_EQ(GBV_DistanceInViewportGet_C(&gbv, -1), 3.402822e38f);
}

TEST_F(GbvTest, RenderStateLinksWhileTheObjectIsRendered) {
  OBJ* owner = new OBJ;
  owner->b_Create(0, nullptr);
  // The object is put into sector 1 by hand, since the instance is linked through its owner's
  // sectors.
  owner->mu8_SectorCount = 1;
  owner->mau16_Sectors[0] = 1;
  GBV gbv;
  gbv.mpo_Owner = owner;
  // Linking needs this control bit and the owner's rendered status together. With the bit alone
  // the first update links nothing, and clearing it later unlinks the instance at the next update.
  gbv.mu32_Control |= MDF_kControlRender;
  gbv.UpdateRenderState(0);
  EXPECT_EQ(gbv.mo_Instance.mu32_Flags & K3D_kInstFlag_Registered, 0u) << "object not rendered";
  owner->mu32_Status |= OBJ_kStatusRendered;
  gbv.UpdateRenderState(0);
  EXPECT_NE(gbv.mo_Instance.mu32_Flags & K3D_kInstFlag_Registered, 0u);
  gbv.mu32_Control &= ~MDF_kControlRender;
  gbv.UpdateRenderState(0);
  EXPECT_EQ(gbv.mo_Instance.mu32_Flags & K3D_kInstFlag_Registered, 0u);
  // A world's modifier joins no sector and takes the identity.
  gbv.mu32_Control |= MDF_kControlRender | MDF_kControlWorldOwned;
  // Also drops the pointer before the owner is deleted below, as gbv itself lives until the end of
  // the test.
  gbv.mpo_Owner = nullptr;
  gbv.UpdateRenderState(0);
  EXPECT_EQ(gbv.mo_Instance.mu32_Flags & K3D_kInstFlag_Registered, 0u);
  EXPECT_EQ(gbv.mo_Instance.GetMatrix().t_Translation.x, 0.0f);
  delete owner;
}

}  // namespace
