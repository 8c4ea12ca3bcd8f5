// The camera orders' motions on an engine view's camera and on objects,
// and the camera modifier: its record written field by field, its refusals,
// the camera following its object and duplication.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/math_all.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/anim/skl_skeleton.h"
#include "modifiers/scene/cam_camera.h"
#include "modifiers/scene/cam_orders.h"
#include "platform/sys/random.h"
#include "records/record_writer.h"
#include "world/obj_object.h"
#include "world/world_load_support.h"

namespace {

// Degrees to radians: 45 degrees times this is about 0.785.
constexpr f32 kDeg = 3.14159265f / 180.0f;

// Runs the orders on the camera of engine view 0. That view is shared, so a test calls Camera()
// before an Apply it wants to measure from the default pose, and reads the result with Pose().
class CamOrders : public worldtest::LoadTest {
 protected:
  // If the view is missing, the failed ASSERT keeps the test body from running, so the helpers may
  // use mpt_View without checking it.
  void SetUp() override {
    LoadTest::SetUp();
    MTH_Init();
    mpt_View = ViD_gpo_Engine->pt_GetEngineView(0);
    ASSERT_NE(mpt_View, nullptr);
  }
  // View 0's camera back at the default pose (origin, looking along +y).
  K3D_BasicCamera& Camera() {
    // The reset happens on every call, so this cannot be used to look at a pose an order has just
    // written.
    mpt_View->st_Camera.Reset();
    return mpt_View->st_Camera;
  }
  // Computes the matrix from the camera's present state without resetting it, so it can be called
  // repeatedly after one Apply.
  MTH_tt_TrMatrix Pose() const {
    MTH_tt_TrMatrix m;
    mpt_View->st_Camera.ComputeTrMatrix(m);
    return m;
  }
  // The caller owns the object. The matrix has to be allocated before the identity and the
  // position can be written through its pointer.
  static OBJ* Object(const MTH_tt_Vector3& at) {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    o->AllocMatrix(nullptr);
    MTH_TrMatrixSetIdentity(o->mpst_GlobalMatrix);
    o->mpst_GlobalMatrix->t_Translation = at;
    return o;
  }
  // The angle about local X of a rotation that started at the identity.
  static f32 PitchOf(const MTH_tt_Matrix44& r) { return std::atan2(r.m12, r.m11); }
  // Rumble about X alone (Y and Z amplitudes 0), no variation.
  static void RumbleX(CAMOrder_Rumble& r, u32 begin, u32 end) {
    // Reset writes the default values, so it must come before the fields set below. With two axes
    // silenced the whole rumble is one angle, which PitchOf can read back.
    r.Reset(1, 1);
    r.mu32_Begin = begin;
    r.mu32_End = end;
    r.mu32_Random = 0;
    r.maf_Amplitude[1] = r.maf_Amplitude[2] = 0.0f;
  }
  // The pitch the rumble gives at p, from a fresh state and a seeded
  // generator (the same draws every time).
  f32 RumblePitch(CAMOrder_Rumble& r, f32 p) {
    // Clearing the state makes the next Apply draw again, and the fixed seed makes those draws
    // repeat, so two calls differ only by the order's settings and p. The duration is 2 s: p 0.1
    // is applied at 0.2 s.
    Camera();
    sys::SeedRand(7);
    r.ResetState();
    r.Apply(nullptr, nullptr, p * 2.0f, 2.0f, 0);
    return PitchOf(Pose().t_Rotation);
  }

  ViD_tt_View* mpt_View = nullptr;
};

// The second row of the rotation is the local Y axis, along which the camera looks. The direction
// may have any length, since the copy is normalised: (3, 0, -4) is compared as (0.6, 0, -0.8). A
// tolerance of 0 demands exact values.
void ExpectSight(const MTH_tt_Matrix44& r, MTH_tt_Vector3 d, f32 tolerance, const char* what) {
  MTH_Vec3NormalizeEqual(&d);
  EXPECT_NEAR(r.m10, d.x, tolerance) << what;
  EXPECT_NEAR(r.m11, d.y, tolerance) << what;
  EXPECT_NEAR(r.m12, d.z, tolerance) << what;
}

TEST_F(CamOrders, DefaultsAreThePartsValues) {
  CAMOrder_Rumble r;
  // The field is spoiled first, so the value found afterwards must come from Reset and not from
  // the constructor. The other two orders are treated the same way.
  r.mu32_Begin = 0;
  r.Reset(1, 0);
  EXPECT_EQ(r.mu32_Begin, 20u);
  EXPECT_EQ(r.mu32_Noise, 40u);
  EXPECT_EQ(r.maf_Frequency[2], 7.0f);
  CAMOrder_Shake s;
  s.mu32_Flags = 0;
  s.Reset(1, 0);
  EXPECT_EQ(s.mu32_Flags, 15u);
  EXPECT_EQ(s.mt_Axis.z, -1.0f);
  EXPECT_EQ(s.maf_Amplitude[2], 3.0f);
  CAMOrder_OrientTo o;
  o.mu8_Blend = 0;
  o.Reset(1, 0);
  EXPECT_EQ(o.mu8_Blend, 50);
}

TEST_F(CamOrders, RumbleFadesInAndOutOverItsBeginAndEnd) {
  CAMOrder_Rumble faded, plain;
  RumbleX(faded, 20, 20);
  RumbleX(plain, 0, 0);
  // Begin and end are percentages of the duration. With 20 and 20 the factor at p 0.1 is 0.1 / 0.2
  // = 0.5, in the middle it is 1, and at p 0.9 it is (1 - 0.9) / 0.2 = 0.5.
  const struct {
    f32 p, factor;
  } cases[] = {{0.1f, 0.5f}, {0.5f, 1.0f}, {0.9f, 0.5f}};
  for (const auto& c : cases) {
    const f32 full = RumblePitch(plain, c.p);
    // The unfaded angle is the divisor below, so it must not be near zero at the chosen times.
    // Both angles come from the same draws, which leaves the fade as the only difference in the
    // ratio.
    ASSERT_GT(std::fabs(full), 1e-5f) << c.p;
    EXPECT_NEAR(RumblePitch(faded, c.p) / full, c.factor, 1e-3f) << "p " << c.p;
  }
  // Begin 0: no fade-in, whatever the end.
  CAMOrder_Rumble open;
  // An end of 20 starts to act at p 0.8, so at p 0.1 the angle must equal that of the rumble
  // without any fade.
  RumbleX(open, 0, 20);
  EXPECT_NEAR(RumblePitch(open, 0.1f), RumblePitch(plain, 0.1f), 1e-6f);
  // Past the duration nothing is applied.
  Camera();
  plain.Apply(nullptr, nullptr, 2.5f, 2.0f, 0);
  EXPECT_EQ(PitchOf(Pose().t_Rotation), 0.0f);
}

TEST_F(CamOrders, RumbleDrawsOncePerResetState) {
  CAMOrder_Rumble r;
  r.Reset(1, 1);
  Camera();
  r.Apply(nullptr, nullptr, 0.5f, 1.0f, 0);
  const MTH_tt_Matrix44 first = Pose().t_Rotation;
  Camera();
  r.Apply(nullptr, nullptr, 0.5f, 1.0f, 0);
  const MTH_tt_Matrix44 again = Pose().t_Rotation;
  // The bits are compared, not near values: at the same time with the same draws the calculation
  // has to repeat exactly. No seed is needed, because the redraw further down only has to differ.
  EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0) << "same draws, same angles";
  r.ResetState();
  Camera();
  r.Apply(nullptr, nullptr, 0.5f, 1.0f, 0);
  const MTH_tt_Matrix44 redrawn = Pose().t_Rotation;
  EXPECT_NE(std::memcmp(&first, &redrawn, sizeof first), 0) << "new draws";
}

TEST_F(CamOrders, ShakeAttackMovesAndPitchesByHalfAtHalfTheAttack) {
  CAMOrder_Shake s;
  s.Reset(1, 1);
  // Without the random variation the movement depends on the amplitudes and the time alone, so
  // exact values can be expected.
  s.mu32_Random = 0;
  Camera();
  // 0.025 s is half of the attack, which therefore ends at 0.05 s for this duration of 1 s.
  s.Apply(nullptr, nullptr, 0.025f, 1.0f, 0);
  const MTH_tt_TrMatrix pose = Pose();
  // Along the axis (0, 0, -1) by half of amplitude 0.
  EXPECT_NEAR(pose.t_Translation.x, 0.0f, 1e-6f);
  EXPECT_NEAR(pose.t_Translation.y, 0.0f, 1e-6f);
  EXPECT_NEAR(pose.t_Translation.z, -0.5f * s.maf_Amplitude[0], 1e-6f);
  // Pitch of minus half of amplitude 1 degrees; no yaw, no roll.
  EXPECT_NEAR(PitchOf(pose.t_Rotation), -0.5f * s.maf_Amplitude[1] * kDeg, 1e-5f);
  // The local X axis is still the world's X axis, so the turn was about X only; yaw or roll would
  // have tilted or swung it.
  EXPECT_NEAR(pose.t_Rotation.m00, 1.0f, 1e-6f);
  EXPECT_NEAR(pose.t_Rotation.m01, 0.0f, 1e-6f);
  EXPECT_NEAR(pose.t_Rotation.m02, 0.0f, 1e-6f);
  EXPECT_NEAR(pose.t_Rotation.m10, 0.0f, 1e-6f);
  // The decay moves and turns about all three axes, and ends where it
  // started.
  Camera();
  s.Apply(nullptr, nullptr, 0.3f, 1.0f, 0);
  EXPECT_NE(Pose().t_Rotation.m01, 0.0f);
  Camera();
  // At the full duration the offset has to be back at zero, or the camera would jump when the
  // order stops.
  s.Apply(nullptr, nullptr, 1.0f, 1.0f, 0);
  EXPECT_NEAR(Pose().t_Translation.z, 0.0f, 1e-6f);
}

TEST_F(CamOrders, OrientBlendsToTheAimAndKeepsIt) {
  std::unique_ptr<OBJ> aim(Object({10.0f, 10.0f, 0.0f}));
  CAMOrder_OrientTo o;
  o.Reset(1, 1);
  o.mpo_Aim = aim.get();
  // The aim lies 45 degrees from +y. Blend is a percentage of the 2 s duration, so 50 ends at 1 s:
  // at 0.5 s the sight has turned 22.5 degrees, to about (0.38, 0.92, 0), and at 1.7 s it is still
  // on the aim. Blend 0 gets there at once.
  const struct {
    u8 blend;
    f32 time;
    f32 towards;  // of the way from +y to the aim, in angle
  } cases[] = {{50, 0.5f, 0.5f}, {50, 1.0f, 1.0f}, {50, 1.7f, 1.0f}, {0, 0.1f, 1.0f}};
  for (const auto& c : cases) {
    o.mu8_Blend = c.blend;
    Camera();
    o.Apply(nullptr, nullptr, c.time, 2.0f, 0);
    const f32 a = c.towards * 45.0f * kDeg;
    ExpectSight(Pose().t_Rotation, {std::sin(a), std::cos(a), 0.0f}, 1e-4f, "sight");
    // m02 is the height of the camera's local X axis; 0 means it does not lean to either side.
    EXPECT_NEAR(Pose().t_Rotation.m02, 0.0f, 1e-5f) << "the horizon stays level";
  }
  // The camera's roll is kept.
  Camera();
  MTH_tt_TrMatrix rolled = Pose();
  MTH_Matrix44RotateAroundLocalYAxis(&rolled.t_Rotation, 0.3f);
  // Camera() must not be called between this and the Apply, as it would clear the roll being
  // tested. A roll of 0.3 gives m02 = -sin 0.3, about -0.296, and turning to a level aim leaves
  // that height alone.
  mpt_View->st_Camera.SetMatrix(&rolled);
  o.mu8_Blend = 0;
  o.Apply(nullptr, nullptr, 0.1f, 2.0f, 0);
  EXPECT_NEAR(std::asin(Pose().t_Rotation.m02), -0.3f, 1e-3f);
}

TEST_F(CamOrders, OrientAimsAtTheObjectWhenTheBoneIsOutsideTheSkeleton) {
  std::unique_ptr<OBJ> aim(Object({0.0f, 5.0f, 5.0f}));
  SKL* skl = SKL::spo_GetNewSKLInstance(aim.get(), nullptr);
  ASSERT_NE(skl, nullptr);
  ASSERT_EQ(aim->b_AddModifier(skl), 1u);
  CAMOrder_OrientTo o;
  o.Reset(1, 1);
  o.mpo_Aim = aim.get();
  o.mu8_Blend = 0;
  // The number in the low bits lies past the skeleton's bone count, so there is no bone to aim at
  // and the object's own position is used: (0, 5, 5) seen from the origin.
  o.mu32_Bone = 0x80000000u | (skl->u32_GetBoneCount() + 3);
  Camera();
  o.Apply(nullptr, nullptr, 0.5f, 1.0f, 0);
  ExpectSight(Pose().t_Rotation, {0.0f, 1.0f, 1.0f}, 1e-4f, "at the object");
  // The skeleton is taken off the object's list before it is destroyed, so the object does not
  // keep a pointer to it when it goes away itself.
  aim->ModifierListRemove(skl);
  skl->Destroy(1, 0);
}

TEST_F(CamOrders, OrientTurnsTheEventsObjectWithItsFlag) {
  std::unique_ptr<OBJ> aim(Object({-5.0f, 0.0f, 0.0f}));
  std::unique_ptr<OBJ> moved(Object({0.0f, 0.0f, 0.0f}));
  CAMOrder_OrientTo o;
  o.Reset(1, 1);
  o.mpo_Aim = aim.get();
  o.mu8_Blend = 0;
  // With this flag the order turns the target object of the event's parameters and leaves the
  // view's camera alone. Without parameters there is no target, so the first Apply does nothing.
  o.mu32_Flags = 1;
  Camera();
  o.Apply(nullptr, nullptr, 0.5f, 1.0f, 0);  // no event object: nothing
  EXPECT_NEAR(moved->pt_GetMatrix(0, 1)->t_Rotation.m11, 1.0f, 1e-6f);
  EVE_tt_Param param{};
  param.po_Target = moved.get();
  o.Apply(nullptr, &param, 0.5f, 1.0f, 0);
  ExpectSight(moved->pt_GetMatrix(0, 1)->t_Rotation, {-1.0f, 0.0f, 0.0f}, 1e-5f, "object");
  ExpectSight(Pose().t_Rotation, {0.0f, 1.0f, 0.0f}, 0.0f, "the view is untouched");
  // At the end of the event, with time left in the list, nothing.
  EVE_tt_ListParams params{};
  // The time equals the event's duration while the list still has 0.5 left. The aim is moved to
  // the other side first, so an Apply that still acted would turn the object to +x.
  params.f32_Remaining = 0.5f;
  aim->mpst_GlobalMatrix->t_Translation = {5.0f, 0.0f, 0.0f};
  o.Apply(&params, &param, 1.0f, 1.0f, 0);
  ExpectSight(moved->pt_GetMatrix(0, 1)->t_Rotation, {-1.0f, 0.0f, 0.0f}, 1e-5f, "kept");
}

// Sound faults: no duration, a vertical sight, values that are not finite.
TEST_F(CamOrders, NoOrderWritesANonFiniteMatrix) {
  std::unique_ptr<OBJ> aim(Object({3.0f, 0.0f, -4.0f}));
  CAMOrder_OrientTo o;
  o.Reset(1, 1);
  o.mpo_Aim = aim.get();
  CAMOrder_Rumble r;
  r.Reset(1, 1);
  CAMOrder_Shake s;
  s.Reset(1, 1);
  for (CAMOrder* order : std::initializer_list<CAMOrder*>{&o, &r, &s}) {
    // With a duration of 0, dividing the time 0 by it would give a value that is not a number. The
    // pose must stay exactly the default, hence the tolerance of 0.
    for (const f32 duration : {0.0f, -1.0f}) {
      Camera();
      order->Apply(nullptr, nullptr, 0.0f, duration, 0);
      ExpectSight(Pose().t_Rotation, {0.0f, 1.0f, 0.0f}, 0.0f, "no duration, nothing applied");
      EXPECT_EQ(Pose().t_Translation.z, 0.0f);
    }
  }
  // A camera looking straight down: roll 0, and a finite, level result.
  MTH_tt_TrMatrix down = Pose();
  // The rows keep X, point the sight along -z and put +y in the third row. A vertical sight has no
  // heading to measure a roll against, so the roll counts as 0 and the new pose must come out
  // level.
  down.t_Rotation = MTH_tt_Matrix44{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  Camera().SetMatrix(&down);
  o.mu8_Blend = 0;
  o.Apply(nullptr, nullptr, 0.5f, 1.0f, 0);
  ExpectSight(Pose().t_Rotation, {3.0f, 0.0f, -4.0f}, 1e-4f, "from above");
  EXPECT_NEAR(Pose().t_Rotation.m02, 0.0f, 1e-5f);
  // A shake with an amplitude that is not finite writes nothing.
  s.maf_Amplitude[0] = std::nanf("");
  // The state is cleared so that the order starts afresh with the bad amplitude. 0.02 s is within
  // the attack, where this amplitude scales the movement along the axis and would reach the
  // translation.
  s.ResetState();
  Camera();
  s.Apply(nullptr, nullptr, 0.02f, 1.0f, 0);
  EXPECT_EQ(Pose().t_Translation.z, 0.0f);
  EXPECT_TRUE(std::isfinite(Pose().t_Rotation.m11));
}

TEST_F(CamOrders, ClonesCopyParametersAndStateAndOwnTheirCurve) {
  rec::Writer w;
  w.U32(3).F32(0).F32(0).F32(1).F32(1).U32(15).U32(0).U32(0).U32(0);
  w.F32(0).F32(0).F32(0).F32(0).U32(1);
  w.F32(0.5f).F32(1).F32(0).F32(0).U32(1);
  w.F32(1).F32(1).F32(0).F32(0).U32(0);
  std::vector<uint8_t> curve = w.take();
  // The scope must be open while the curve is read from the buffer; the loader takes the cursor by
  // address.
  LOA_ReadBufferScope scope(curve.data(), static_cast<u32>(curve.size()));
  char* cursor = reinterpret_cast<char*>(curve.data());
  auto orient = std::make_unique<CAMOrder_OrientTo>();
  orient->Reset(1, 1);
  orient->mpt_BlendCurve.reset(MTH_pt_CurveLoadFromBuffer(&cursor));
  ASSERT_NE(orient->mpt_BlendCurve, nullptr);
  orient->mu8_Blend = 30;
  std::unique_ptr<CAMOrder> copy(orient->po_Clone());
  auto* clone = dynamic_cast<CAMOrder_OrientTo*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->mu8_Blend, 30);
  ASSERT_NE(clone->mpt_BlendCurve, nullptr);
  EXPECT_NE(clone->mpt_BlendCurve.get(), orient->mpt_BlendCurve.get());
  // The value is taken while the source still exists, then compared after the source is gone. A
  // clone that shared the curve would be reading freed memory at that point.
  const f32 before = MTH_f32_CurveGetValue(orient->mpt_BlendCurve.get(), 0.5f);
  orient.reset();
  EXPECT_EQ(MTH_f32_CurveGetValue(clone->mpt_BlendCurve.get(), 0.5f), before) << "the copy's curve outlives the source";

  CAMOrder_Rumble r;
  r.Reset(1, 1);
  Camera();
  // One Apply makes the draws, so the clone has a state worth copying. Its first-apply mark must
  // be 0 as well, or it would draw again and part from the source.
  r.Apply(nullptr, nullptr, 0.5f, 1.0f, 0);
  std::unique_ptr<CAMOrder> rc(r.po_Clone());
  const auto* rumble = static_cast<CAMOrder_Rumble*>(rc.get());
  EXPECT_EQ(rumble->u32_GetKind(), CAM_kOrderRumble);
  EXPECT_EQ(rumble->mu32_FirstApply, 0u);
  EXPECT_EQ(rumble->maf_Phase[2], r.maf_Phase[2]);
}

// Stored orders cut short are refused with the field named.
TEST_F(CamOrders, TruncatedOrderRecordsAreRefused) {
  rec::Writer w;
  w.U32(2).U32(20).U32(20).F32(6).F32(3).F32(7).F32(0.15f).F32(0.2f).F32(0.25f).U32(15).U32(40).U32(1);
  const std::vector<uint8_t> rumble = w.take();
  // The record is 12 words, 48 bytes. The cuts leave one word, five words, and all but the last
  // byte.
  for (size_t cut : {size_t{4}, size_t{20}, rumble.size() - 1}) {
    std::vector<uint8_t> bytes(rumble.begin(), rumble.begin() + static_cast<long>(cut));
    LOA_ClearReadFailed();
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    CAMOrder_Rumble r;
    EXPECT_EQ(r.pu32_Load(reinterpret_cast<char*>(bytes.data())), nullptr) << cut;
  }
  // This looks at the latest report, which belongs to the last cut.
  EXPECT_NE(worldtest::Reports().back().find("rumble order cut short at its random"), std::string::npos);
  LOA_ClearReadFailed();
  std::vector<uint8_t> whole = rumble;
  LOA_ReadBufferScope scope(whole.data(), static_cast<u32>(whole.size()));
  CAMOrder_Rumble r;
  char* end = r.pu32_Load(reinterpret_cast<char*>(whole.data()));
  EXPECT_EQ(end, reinterpret_cast<char*>(whole.data()) + whole.size());
  EXPECT_EQ(r.mu32_Flags, 1u);
  // Loading leaves the draws to the first Apply, unlike the clone above, which takes over draws
  // already made.
  EXPECT_EQ(r.mu32_FirstApply, 1u);
}

// ---- The camera modifier.

class CamModifier : public CamOrders {
 protected:
  static std::vector<uint8_t> Record(u32 flags, f32 fov, f32 zoom, u32 extra) {
    rec::Writer w;
    w.U32(flags).F32(fov).F32(zoom).U32(extra);
    return w.take();
  }
  // Returns the number of bytes read, or -1 when the record is refused. The key passed to the
  // loader is the one its reports name, as $kc006100.
  static long Read(CAM& cam, std::vector<uint8_t>& bytes) {
    LOA_ClearReadFailed();
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    char* begin = reinterpret_cast<char*>(bytes.data());
    char* end = cam.pc_LoadRecord(begin, 0x0C006100);
    return end == nullptr ? -1 : end - begin;
  }
};

TEST_F(CamModifier, RecordLoadsClampsAndRefusesTruncation) {
  // The field of vision is held between 0.05 and 2.8: 0.01 is raised to the lower limit, 3.5
  // lowered to the upper one, and 0.9 passes unchanged.
  const struct {
    f32 fov, expected;
  } cases[] = {{0.9f, 0.9f}, {0.01f, 0.05f}, {3.5f, 2.8f}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = Record(0, c.fov, 2.5f, 0xABCD);
    CAM cam;
    ASSERT_EQ(Read(cam, bytes), 16);
    EXPECT_EQ(cam.mst_Camera.f32_GetFieldOfVision(), c.expected);
    EXPECT_EQ(cam.mst_Camera.f32_GetIsoZoom(), 2.5f);
    EXPECT_EQ(cam.mst_Camera.u32_GetFlags(), 0u) << "the stored flags replace the camera's";
    EXPECT_EQ(cam.mu32_Extra, 0xABCDu);
  }
  const char* fields[] = {"camera flags", "field of vision", "iso zoom", "extra word"};
  for (size_t cut = 0; cut < 4; ++cut) {
    std::vector<uint8_t> bytes = Record(1, 1.0f, 1.0f, 0);
    // Leaves 2, 6, 10 or 14 bytes, so the record ends halfway through the field whose name the
    // report must give.
    bytes.resize(cut * 4 + 2);
    CAM cam;
    EXPECT_EQ(Read(cam, bytes), -1);
    EXPECT_NE(worldtest::Reports().back().find(std::string("$kc006100 is cut short at its ") + fields[cut]),
              std::string::npos)
        << worldtest::Reports().back();
  }
  // The refusals above were intended, so their failure mark is removed before the test ends.
  LOA_ClearReadFailed();
}

TEST_F(CamModifier, FollowsItsOwnerAndDuplicatesItsFields) {
  std::unique_ptr<OBJ> owner(Object({1.0f, 2.0f, 3.0f}));
  // Turning by 0.5 about Z takes the owner's Y axis to about (-0.48, 0.88, 0), which the camera
  // must then look along.
  MTH_Matrix44RotateAroundLocalZAxis(&owner->mpst_GlobalMatrix->t_Rotation, 0.5f);
  // The temporary CAM serves only to make the instance. The test owns the result and ends it with
  // Destroy.
  auto* cam = static_cast<CAM*>(CAM().po_GetNewInstance(owner.get(), nullptr));
  EXPECT_EQ(cam->u32_GetAbleFlags(), 0x80u);
  EXPECT_EQ(cam->mst_Camera.f32_GetFieldOfVision(), 1.2f);
  cam->ApplyAlways();
  MTH_tt_TrMatrix m;
  cam->mst_Camera.ComputeTrMatrix(m);
  EXPECT_NEAR(m.t_Translation.y, 2.0f, 1e-6f);
  ExpectSight(m.t_Rotation, {-std::sin(0.5f), std::cos(0.5f), 0.0f}, 1e-5f, "the owner's Y axis");

  // The values are moved away from those of a new camera, whose field of vision is 1.2, so the
  // copy can only have them from its source.
  cam->mst_Camera.SetFieldOfVision(0.7f);
  cam->mst_Camera.SetIsoZoom(3.0f);
  cam->mst_Camera.SetFlags(0);
  cam->mu32_Extra = 9;
  auto* copy = static_cast<CAM*>(cam->po_Duplicate(owner.get(), 0, nullptr));
  ASSERT_NE(copy, cam);
  EXPECT_EQ(copy->mst_Camera.f32_GetFieldOfVision(), 0.7f);
  EXPECT_EQ(copy->mst_Camera.f32_GetIsoZoom(), 3.0f);
  EXPECT_EQ(copy->mst_Camera.u32_GetFlags(), 0u);
  EXPECT_EQ(copy->mu32_Extra, 9u);
  EXPECT_EQ(copy->u16_GetType(), CAM::kEngineType);
  copy->Destroy(1, 0);
  cam->Destroy(1, 0);
}

}  // namespace
