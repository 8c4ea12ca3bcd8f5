// Camera keys: lists written field by field from the stored format's tables,
// loaded by the track-list loader and played on an engine view's camera or
// on a track's object; camera orders restarted only when their key starts.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim_test_support.h"
#include "base/config/cfg_text.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_view.h"
#include "eve_list_writer.h"
#include "eve_tracklist_test_support.h"
#include "math/math_quaternions.h"
#include "modifiers/anim/eve_ctrl_pts.h"
#include "modifiers/anim/eve_events_camera.h"
#include "modifiers/scene/cam_orders.h"

namespace {

using animtest::TrackListTest;
using evetest::ListWriter;

constexpr float kPi = 3.14159265f;

class CameraKeyTest : public TrackListTest {
 protected:
  CameraKeyTest() : TrackListTest(0x4C0001) {}
  void SetUp() override {
    TrackListTest::SetUp();
    mpt_View = ViD_gpo_Engine->pt_GetEngineView(1);
    ASSERT_NE(mpt_View, nullptr);
    ViD::ViewReinitOne(mpt_View);
  }
  // Parameters of a list whose track 0 drives target, running.
  EVE_tt_ListParams* Params(EVE_tt_ListTracks* list, OBJ* target = nullptr, OBJ* owner = nullptr) {
    EVE_tt_ListParams* params = TrackListTest::Params(list, target, owner);
    params->pst_Params[0].u16_Flags |= EVE_kParamRunning;
    return params;
  }
  // Plays key `index` of track 0 at a time inside it, as a first play.
  static void PlayAt(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u16 index, f32 time) {
    EVE_tt_Param* p = &params->pst_Params[0];
    p->u16_CurrentEvent = index;
    p->f32_Time = time;
    p->u16_Flags &= static_cast<u16>(~EVE_kParamPlayed);
    EVE_tt_Track* t = &list->pst_Tracks[0];
    EVE::mapfn_PlayEvent[t->u8_Kind](list, t, index, params, p, 0.0f);
  }
  // Advances track 0 through the track player.
  static void Step(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, f32 dt) {
    EVE::f32_PlayOneTrackTrl(list, params, 0, &params->pst_Params[0], dt, 0);
  }
  K3D_BasicCamera& Camera() { return mpt_View->st_Camera; }

  ViD_tt_View* mpt_View = nullptr;
};

// The common head of a camera key: base event, kind (with the format word
// when `format` is given), view index and camera flags.
ListWriter& Head(ListWriter& l, uint16_t flags, uint16_t delay, uint16_t kind, uint8_t view, uint8_t cameraFlags,
                 int64_t format = -1) {
  l.Key(flags, delay);
  if (format >= 0) l.w.U16(0xFFFF).U32(static_cast<uint32_t>(format));
  l.w.U16(kind).U8(view).U8(cameraFlags);
  return l;
}

struct Pose {
  rec::Vec3 position;
  float qz = 0.0f, qw = 1.0f;  // a turn about world z
  float fov = 1.0f;
};

// An interpolation block with its format word (format >= 0) or in the
// layout without one.
void Block(ListWriter& l, const Pose& p, int64_t format = 2) {
  if (format >= 0) l.w.U32(0xFFFFFFFFu).U32(static_cast<uint32_t>(format));
  l.w.Quaternion(0, 0, p.qz, p.qw).Vector3(p.position).F32(p.fov);
}

// A stored curve of version 3 through (0, 0), (0.5, 1) and (1, 1), linear
// segments: the time ratio reaches 1 at half the key.
void Curve(rec::Writer& w) {
  w.U32(3).F32(0).F32(0).F32(1).F32(1).U32(15).U32(0).U32(0).U32(0);
  w.F32(0).F32(0).F32(0).F32(0).U32(1);
  w.F32(0.5f).F32(1).F32(0).F32(0).U32(1);
  w.F32(1).F32(1).F32(0).F32(0).U32(0);
}

// The last key of a track: no block.
void End(ListWriter& l) { Head(l, EVE_kEventNoPlay2, 0, 1, 0, 0); }

EVE_tt_CameraEvent* Key(EVE_tt_ListTracks* list, u16 i) {
  return static_cast<EVE_tt_CameraEvent*>(EVE::pt_GetBaseEventTrl(&list->pst_Tracks[0], i));
}
EVE_tt_CameraInterpBlock* Interp(EVE_tt_ListTracks* list, u16 i) {
  return static_cast<EVE_tt_CameraInterpBlock*>(Key(list, i)->p_Block.get());
}
EVE_tt_CameraInterpExt* Ext(EVE_tt_ListTracks* list, u16 i) {
  return static_cast<EVE_tt_CameraInterpExt*>(Interp(list, i)->p_Extension.get());
}

void ExpectVec(const MTH_tt_Vector3& got, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, x, tol);
  EXPECT_NEAR(got.y, y, tol);
  EXPECT_NEAR(got.z, z, tol);
}

// The camera's turn about world z in radians, from its object-style
// transform (the camera's x axis in the world's xy plane).
float TurnOf(const K3D_BasicCamera& camera) {
  MTH_tt_TrMatrix m;
  camera.ComputeTrMatrix(m);
  return std::atan2(m.t_Rotation.m01, m.t_Rotation.m00);
}

TEST_F(CameraKeyTest, StoredKeysOfBothKindsLoadFieldByField) {
  ListWriter l(25, 0, EVE_kKindCamera, 5);
  // Key 0: format word 1, a block of format 1 with a control-point path, a
  // reference bone and a time curve.
  Head(l, 0x8000 | 0x0020 | 0x0100, 10, 1, 2, 0x01, 1);
  Block(l, {{1, 2, 3}, 0, 1, 0.7f}, 1);
  l.w.U32(4);                                  // path mode
  l.w.U32(1).Vector3({5, 5, 5});               // one inner point, no joint time
  l.w.U32(1).U32(0x2A).U32(0x10007);           // bone present, object key, channel word
  Curve(l.w);
  // Key 1: the layout without format word (rotation x = 0.5).
  Head(l, 0, 10, 1, 0, 0);
  l.w.F32(0.5f).F32(0).F32(0).F32(0.5f).Vector3({7, 8, 9}).F32(1.1f);
  // Key 2: a shake order, its block with format word 1.
  Head(l, 0, 10, 2, 3, 0);
  l.w.U32(0xFFFFFFFFu).U32(1).U32(3);
  l.w.U32(0).U32(0x5).Vector3({0, 0, -1}).F32(3).F32(2).F32(2).F32(2).F32(0.25f).F32(2.5f).F32(3).F32(2.5f).U32(20);
  // Key 3: an orient-to order of version 2 with frame kind 0 (no offset
  // stored) and a blend curve.
  Head(l, 0, 10, 2, 0, 0).w.U32(1);
  l.w.U32(2).U32(0x61).U32(0x80000002u).U32(0).U8(30).U32(1);
  Curve(l.w);
  End(l);
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();

  EXPECT_EQ(Key(list, 0)->i16_Kind, 1);
  EXPECT_EQ(Key(list, 0)->u8_View, 2);
  EXPECT_EQ(Key(list, 0)->u8_CameraFlags, 0x01);
  EXPECT_EQ(Interp(list, 0)->f32_FieldOfView, 0.7f);
  ExpectVec(Interp(list, 0)->st_Position, 1, 2, 3, 0.0f);
  EXPECT_EQ(Interp(list, 0)->st_Rotation.w, 1.0f);
  const EVE_tt_CameraInterpExt* ext = Ext(list, 0);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->u32_PathMode, 4u);
  ASSERT_NE(ext->pst_CtrlPts, nullptr);
  EXPECT_EQ(ext->pst_CtrlPts->u32_Count, 1u);
  EXPECT_EQ(ext->po_Reference.u32_Raw(), 0x2Au);
  EXPECT_EQ(ext->u32_Bone, 0x80000007u);  // low 16 bits of the channel, bit 31 set
  ASSERT_NE(ext->pst_Curve, nullptr);
  EXPECT_EQ(EVE::pt_GetCurveTrl_camera(Key(list, 0)), ext->pst_Curve);

  EXPECT_EQ(Interp(list, 1)->st_Rotation.x, 0.5f);
  ExpectVec(Interp(list, 1)->st_Position, 7, 8, 9, 0.0f);
  EXPECT_EQ(Interp(list, 1)->p_Extension.get(), nullptr);

  const auto* order = static_cast<EVE_tt_CameraOrderBlock*>(Key(list, 2)->p_Block.get());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->u32_OrderType, 3u);
  const auto* shake = dynamic_cast<CAMOrder_Shake*>(order->po_Order);
  ASSERT_NE(shake, nullptr);
  EXPECT_EQ(shake->mu32_Flags, 0x5u);
  EXPECT_EQ(shake->maf_Amplitude[3], 2.5f);
  EXPECT_EQ(shake->mu32_Random, 20u);

  const auto* orient = dynamic_cast<CAMOrder_OrientTo*>(
      static_cast<EVE_tt_CameraOrderBlock*>(Key(list, 3)->p_Block.get())->po_Order);
  ASSERT_NE(orient, nullptr);
  EXPECT_EQ(orient->mu32_AimKey, 0x61u);
  EXPECT_EQ(orient->mu32_Bone, 0x80000002u);
  EXPECT_EQ(orient->mu8_Blend, 30);
  ASSERT_NE(orient->mpt_BlendCurve, nullptr);
  EXPECT_EQ(EVE::pt_GetCurveTrl_camera(Key(list, 3)), orient->mpt_BlendCurve.get());

  EXPECT_EQ(Key(list, 4)->p_Block.get(), nullptr);
  f32 fov = 0.0f;
  EXPECT_EQ(EVE::b_GetNextEventFOV_camera(Key(list, 1), fov), 1u);
  EXPECT_EQ(fov, 1.1f);
  EXPECT_EQ(EVE::b_GetNextEventFOV_camera(Key(list, 2), fov), 0u);
}

TEST_F(CameraKeyTest, ReferenceFieldsAreReadByTheBlockFormat) {
  const struct {
    const char* name;
    int64_t format;       // -1: no format word, the rotation's x bits give it
    uint32_t rotationX;   // without format word
    std::vector<uint32_t> words;
    uint32_t key, bone;
  } cases[] = {
      {"format 0: the key alone", 0, 0, {0x31}, 0x31, 0},
      {"format 1 without bone", 1, 0, {0, 0x32}, 0x32, 0},
      {"format 1 with bone", 1, 0, {1, 0x33, 0xABCD0004}, 0x33, 0x80000004},
      {"format 2: key and bone word as stored", 2, 0, {0x34, 0x12345}, 0x34, 0x12345},
      {"no format word, x bits 1", -1, 1, {1, 0x35, 2}, 0x35, 0x80000002},
      {"no format word, x = 0.5", -1, 0x3F000000, {0x36, 9}, 0x36, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListWriter l(25, 0, EVE_kKindCamera, 2);
    Head(l, 0x8000, 10, 1, 0, 0);
    if (c.format >= 0)
      l.w.U32(0xFFFFFFFFu).U32(static_cast<uint32_t>(c.format)).Quaternion(0, 0, 0, 1);
    else
      l.w.U32(c.rotationX).F32(0).F32(0).F32(1);
    l.w.Vector3({0, 0, 0}).F32(1).U32(0);  // position, field of view, path mode
    for (uint32_t word : c.words) l.w.U32(word);
    End(l);
    EVE_tt_ListTracks* list = Load(l.End());
    ASSERT_NE(list, nullptr) << Reports();
    EXPECT_EQ(Ext(list, 0)->po_Reference.u32_Raw(), c.key);
    EXPECT_EQ(Ext(list, 0)->u32_Bone, c.bone);
  }
}

TEST_F(CameraKeyTest, NewerFormatsAndCutRecordsEndTheLoadNamingTheKeyAndTheFault) {
  // Key 0 is whole; key 1 is the faulty one.
  const auto list = [](void (*bad)(ListWriter&)) {
    ListWriter l(25, 0, EVE_kKindCamera, 3);
    Head(l, 0, 10, 1, 0, 0);
    Block(l, {});
    bad(l);
    return l.w.take();
  };
  const struct {
    const char* name;
    void (*bad)(ListWriter&);
    const char* fault;
  } cases[] = {
      {"camera key format 2", [](ListWriter& l) { Head(l, 0, 10, 1, 0, 0, 2); }, "camera key format not known (2)"},
      {"interpolation format 3",
       [](ListWriter& l) {
         Head(l, 0, 10, 1, 0, 0);
         Block(l, {}, 3);
       },
       "interpolation block format not known (3)"},
      {"order format 2",
       [](ListWriter& l) { Head(l, 0, 10, 2, 0, 0).w.U32(0xFFFFFFFFu).U32(2).U32(1); },
       "order block format not known (2)"},
      {"key cut after its kind", [](ListWriter& l) { l.Key(0, 10).w.U16(1).U8(0); }, "camera key cut short"},
      {"block cut in its position",
       [](ListWriter& l) { Head(l, 0, 10, 1, 0, 0).w.U32(0xFFFFFFFFu).U32(2).Quaternion(0, 0, 0, 1).F32(1); },
       "interpolation block cut short"},
      {"reference cut short",
       [](ListWriter& l) {
         Head(l, 0x8000, 10, 1, 0, 0);
         Block(l, {}, 1);
         l.w.U32(0).U32(1).U32(0x40);  // path mode, bone present, object key: no bone word
       },
       "interpolation extension cut short"},
      {"control points cut short",
       [](ListWriter& l) {
         Head(l, 0x0020, 10, 1, 0, 0);
         Block(l, {});
         l.w.U32(2).U32(4).Vector3({1, 1, 1});  // path mode, four points, one written
       },
       "control points cut short or too many"},
      {"time curve cut short",
       [](ListWriter& l) {
         Head(l, 0x0100, 10, 1, 0, 0);
         Block(l, {});
         l.w.U32(3).F32(0).F32(0);
       },
       "time curve cut short or refused"},
      {"order block cut short", [](ListWriter& l) { Head(l, 0, 10, 2, 0, 0).w.U16(0); }, "order block cut short"},
      {"orient-to parameters cut short",
       [](ListWriter& l) { Head(l, 0, 10, 2, 0, 0).w.U32(1).U32(3).U32(0x50).U32(0).U32(0); },
       "order parameters cut short (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reports().clear();
    EXPECT_EQ(Load(list(c.bad)), nullptr);
    EXPECT_NE(Reports().find(std::string("Camera key 1 refused: ") + c.fault), std::string::npos) << Reports();
    EXPECT_NE(Reports().find("$k4c0001"), std::string::npos) << Reports();
  }
}

// Key 0 at (0, 0, 0), no turn, field of view 1.0; key 1 at (10, 20, 0),
// turned 90 degrees about z, field of view 2.0; one second each.
std::vector<uint8_t> TwoPoses(uint8_t flags0 = 0, uint16_t events0 = 0, uint16_t trackFlags = 0) {
  ListWriter l(25, 0, EVE_kKindCamera, 3, 0, trackFlags);
  Head(l, events0, 10, 1, 1, flags0);
  Block(l, {{0, 0, 0}, 0, 1, 1.0f});
  if ((events0 & 0x0100) != 0) Curve(l.w);
  Head(l, 0, 10, 1, 1, 0);
  Block(l, {{10, 20, 0}, std::sin(kPi / 4), std::cos(kPi / 4), 2.0f});
  End(l);
  return l.End();
}

TEST_F(CameraKeyTest, KeysDriveTheViewCameraAndTheLastRealKeyBlendsTowardsTheFirst) {
  EVE_tt_ListTracks* list = Load(TwoPoses());
  ASSERT_NE(list, nullptr) << Reports();
  EVE_tt_ListParams* params = Params(list);
  PlayAt(list, params, 0, 0.25f);
  ExpectVec(*Camera().pt_GetTranslation(), 2.5f, 5.0f, 0.0f);
  EXPECT_NEAR(TurnOf(Camera()), kPi / 8, 1e-5f);
  EXPECT_NEAR(Camera().f32_GetFieldOfVision(), 1.25f, 1e-6f);
  EXPECT_NE(mpt_View->u32_Flags & ViD_kViewOn, 0u);
  // Key 1 is the last real key: it heads back to key 0.
  PlayAt(list, params, 1, 0.75f);
  ExpectVec(*Camera().pt_GetTranslation(), 2.5f, 5.0f, 0.0f);
  EXPECT_NEAR(TurnOf(Camera()), kPi / 8, 1e-5f);
  EXPECT_NEAR(Camera().f32_GetFieldOfVision(), 1.25f, 1e-6f);
  // A step key holds its pose; a time curve remaps the time.
  for (const auto& c : {std::pair<uint16_t, float>{0x0010, 0.0f}, {0x0100, 1.0f}}) {
    EVE_tt_ListTracks* other = Load(TwoPoses(0, c.first));
    ASSERT_NE(other, nullptr) << Reports();
    PlayAt(other, Params(other), 0, 0.5f);
    ExpectVec(*Camera().pt_GetTranslation(), 10 * c.second, 20 * c.second, 0.0f);
  }
}

TEST_F(CameraKeyTest, StartFromCurrentBlendsFromWhereTheCameraWasWhenTheKeyStarted) {
  EVE_tt_ListTracks* list = Load(TwoPoses(EVE_kCameraFromCurrent));
  ASSERT_NE(list, nullptr) << Reports();
  const MTH_tt_Vector3 from{-10, 0, 4};
  Camera().SetTranslation(&from);
  Camera().SetFieldOfVision(0.5f);
  EVE_tt_ListParams* params = Params(list);
  Step(list, params, 0.5f);
  // Half way from (-10, 0, 4), not from the stored (0, 0, 0).
  ExpectVec(*Camera().pt_GetTranslation(), 0.0f, 10.0f, 2.0f);
  EXPECT_NEAR(Camera().f32_GetFieldOfVision(), 1.25f, 1e-6f);
  // Moving the camera meanwhile changes nothing: the start was taken once.
  const MTH_tt_Vector3 elsewhere{100, 100, 100};
  Camera().SetTranslation(&elsewhere);
  Step(list, params, 0.25f);
  ExpectVec(*Camera().pt_GetTranslation(), 5.0f, 15.0f, 1.0f);
}

TEST_F(CameraKeyTest, CameraFlagsLeavePositionRotationOrFieldOfViewToOthers) {
  const struct {
    uint8_t flags;
    bool position, rotation, fov;
  } cases[] = {
      {EVE_kCameraNoPosition, false, true, true},
      {EVE_kCameraNoRotation, true, false, true},
      {EVE_kCameraNoPosition | EVE_kCameraNoRotation, false, false, true},
      {EVE_kCameraNoFieldOfView, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    EVE_tt_ListTracks* list = Load(TwoPoses(c.flags));
    ASSERT_NE(list, nullptr) << Reports();
    ViD::ViewReinitOne(mpt_View);
    MTH_tt_TrMatrix other;
    MTH_TrMatrixSetIdentity(&other);
    const MTH_tt_Vector3 z{0, 0, 1};
    MTH_TrMatrixRotate(&other, -kPi / 2, &z);
    other.t_Translation = {3, 3, 3};
    Camera().SetMatrix(&other);
    Camera().SetFieldOfVision(0.5f);
    PlayAt(list, Params(list), 0, 0.5f);
    const MTH_tt_Vector3 p = *Camera().pt_GetTranslation();
    if (c.position)
      ExpectVec(p, 5, 10, 0);
    else
      ExpectVec(p, 3, 3, 3);
    EXPECT_NEAR(TurnOf(Camera()), c.rotation ? kPi / 4 : -kPi / 2, 1e-5f);
    EXPECT_NEAR(Camera().f32_GetFieldOfVision(), c.fov ? 1.5f : 0.5f, 1e-6f);
  }
}

TEST_F(CameraKeyTest, ObjectModeMovesTheTrackObjectRelativeToTheReference) {
  // Key 0 relative to a reference object at (10, 0, 0); key 1 in the world.
  ListWriter l(25, 0, EVE_kKindCamera, 3);
  Head(l, 0x8000, 10, 1, 1, EVE_kCameraObjectMode);
  Block(l, {{1, 0, 0}, 0, 1, 1.0f});
  l.w.U32(0).U32(0x51).U32(0);  // path mode, object key, no bone
  Head(l, 0, 10, 1, 1, EVE_kCameraObjectMode);
  Block(l, {{0, 0, 0}, 0, 1, 2.0f});
  End(l);
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();
  OBJ* reference = Obj({10, 0, 0});
  Ext(list, 0)->po_Reference = reference;
  OBJ* moved = Obj({0, 0, 0});
  Camera().SetFieldOfVision(0.5f);
  EVE_tt_ListParams* params = Params(list, moved);
  PlayAt(list, params, 0, 0.5f);
  // Half way from (11, 0, 0) to (0, 0, 0); the view's camera is untouched.
  ExpectVec(moved->pt_GetMatrix(0, 1)->t_Translation, 5.5f, 0.0f, 0.0f);
  ExpectVec(*Camera().pt_GetTranslation(), 0, 0, 0);
  EXPECT_EQ(Camera().f32_GetFieldOfVision(), 0.5f);
  // Without a track object nothing moves.
  params->pst_Params[0].po_Target = nullptr;
  PlayAt(list, params, 0, 0.75f);
  ExpectVec(moved->pt_GetMatrix(0, 1)->t_Translation, 5.5f, 0.0f, 0.0f);
  // A track in object mode for all its keys: the frame is the list owner's
  // initial matrix, and the field of view stays the view's.
  EVE_tt_ListTracks* track = Load(TwoPoses(0, 0, EVE_kTrackObjectMode));
  ASSERT_NE(track, nullptr) << Reports();
  OBJ* owner = Obj({0, 0, 5});
  PlayAt(track, Params(track, moved, owner), 0, 0.5f);
  ExpectVec(moved->pt_GetMatrix(0, 1)->t_Translation, 5.0f, 10.0f, 5.0f);
  EXPECT_EQ(Camera().f32_GetFieldOfVision(), 0.5f);
  delete owner;
  delete moved;
  delete reference;
}

TEST_F(CameraKeyTest, AnOrderRestartsOnlyOnItsKeysFirstPlay) {
  ListWriter l(25, 0, EVE_kKindCamera, 2, 0, EVE_kTrackLoop);
  Head(l, 0, 10, 2, 3, 0).w.U32(2);  // a rumble of version 2 on view 3
  l.w.U32(2).U32(20).U32(20).F32(6).F32(3).F32(7).F32(0.15f).F32(0.2f).F32(0.25f).U32(15).U32(40).U32(0);
  End(l);
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();
  auto* order = static_cast<EVE_tt_CameraOrderBlock*>(Key(list, 0)->p_Block.get())->po_Order;
  ASSERT_NE(order, nullptr);
  EVE_tt_ListParams* params = Params(list);
  for (int i = 0; i < 3; ++i) Step(list, params, 0.2f);
  EXPECT_EQ(order->mu32_ApplyCount, 3u);  // one key spanning many frames: no restart
  EXPECT_NEAR(order->mf32_LastT1, 0.6f, 1e-6f);
  EXPECT_EQ(order->mf32_LastT2, 1.0f);
  EXPECT_EQ(order->mu16_LastView, 3);
  // Past the end the track loops: the key starts again and so does the order.
  Step(list, params, 0.5f);
  EXPECT_EQ(order->mu32_ApplyCount, 1u);
  EXPECT_NEAR(order->mf32_LastT1, 0.1f, 1e-5f);
}

}  // namespace
