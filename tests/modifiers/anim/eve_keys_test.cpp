// Transform keys: lists written field by field from the stored format's
// tables, loaded by the track-list loader and played key by key on objects.

#include <eigen3/Eigen/Geometry>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "anim_test_support.h"
#include "eve_list_writer.h"
#include "eve_tracklist_test_support.h"
#include "base/config/cfg_text.h"
#include "math/math_quaternions.h"
#include "math/stored/math_curves.h"
#include "modifiers/anim/eve_ctrl_pts.h"
#include "modifiers/anim/eve_keys.h"
#include "records/record_writer.h"

namespace {

using animtest::TrackListTest;
using evetest::ListWriter;

class KeyTest : public TrackListTest {
 protected:
  KeyTest() : TrackListTest(0x4B0001) {}
  // Plays key `index` of track 0 at a time inside it.
  static void PlayAt(EVE_tt_ListTracks* list, EVE_tt_ListParams* params, u16 index, f32 time) {
    EVE_tt_Param* p = &params->pst_Params[0];
    p->u16_CurrentEvent = index;
    p->f32_Time = time;
    EVE_tt_Track* t = &list->pst_Tracks[0];
    EVE::mapfn_PlayEvent[t->u8_Kind](list, t, index, params, p, 0.0f);
  }
};

MTH_tt_Vector3 Pos(OBJ* o) { return o->pt_GetMatrix(0, 1)->t_Translation; }
MTH_tt_Matrix44 Rot(OBJ* o) { return o->pt_GetMatrix(0, 1)->t_Rotation; }
MTH_tt_Matrix44 Scaled(OBJ* o) { return o->pt_GetMatrix(0, 1)->t_Scaled; }

void ExpectVec(const MTH_tt_Vector3& got, float x, float y, float z, float tol = 0.0f) {
  EXPECT_NEAR(got.x, x, tol);
  EXPECT_NEAR(got.y, y, tol);
  EXPECT_NEAR(got.z, z, tol);
}

// Three uncompressed translation keys of version 25, one second each.
std::vector<uint8_t> ThreeTranslations(uint16_t flags0 = 0) {
  ListWriter l(25, 0, EVE_kKindTranslation, 3);
  l.Key(flags0, 10).w.Vector3({1, 2, 3});
  l.Key(0, 10).w.Vector3({5, 6, 7});
  l.Key(0, 0).w.Vector3({9, 9, 9});
  return l.End();
}

TEST_F(KeyTest, TranslationEndpointsAreExactAndTheSecondToLastHeadsForTheFirst) {
  EVE_tt_ListTracks* list = Load(ThreeTranslations());
  ASSERT_NE(list, nullptr) << Reports();
  OBJ* o = Obj({0, 0, 0});
  EVE_tt_ListParams* params = Params(list, o);
  const struct {
    u16 key;
    f32 time;
    MTH_tt_Vector3 want;
    float tol;
  } cases[] = {
      {0, 0.0f, {1, 2, 3}, 0.0f},
      {0, 0.00009f, {1, 2, 3}, 0.0f},   // ratio below 0.0001: exactly the key
      {0, 0.99995f, {5, 6, 7}, 0.0f},   // above 0.9999: exactly the next key
      {0, 0.25f, {2, 3, 4}, 1e-6f},
      {1, 0.5f, {3, 4, 5}, 1e-6f},      // second-to-last: towards key 0, not key 2
  };
  for (const auto& c : cases) {
    PlayAt(list, params, c.key, c.time);
    ExpectVec(Pos(o), c.want.x, c.want.y, c.want.z, c.tol);
  }
  delete o;
}

TEST_F(KeyTest, ZeroDurationGivesTheKeyValue) {
  ListWriter l(25, 0, EVE_kKindTranslation, 3);
  l.Key(0, 0).w.Vector3({1, 1, 1});
  l.Key(0, 10).w.Vector3({4, 4, 4});
  l.Key(0, 0).w.Vector3({0, 0, 0});
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();
  OBJ* o = Obj({0, 0, 0});
  PlayAt(list, Params(list, o), 0, 0.5f);
  ExpectVec(Pos(o), 1, 1, 1);
  delete o;
}

// A compact animation list of version 25 (list flag 0x8): two stored keys of
// one form and a last key without data.
struct CompactCase {
  const char* name;
  uint8_t kind;
  uint32_t keyFlags;
  std::vector<uint8_t> key0;  // the stored value of key 0 (identity flag: none)
  bool key0Identity;
  std::vector<uint8_t> key1;
};

std::vector<uint8_t> Bytes16(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> b;
  for (uint16_t w : words) b.push_back(static_cast<uint8_t>(w)), b.push_back(static_cast<uint8_t>(w >> 8));
  return b;
}
std::vector<uint8_t> Bytes32(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}
std::vector<uint8_t> Floats(std::initializer_list<float> fs) {
  std::vector<uint8_t> b;
  for (float f : fs) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    auto x = Bytes32({w});
    b.insert(b.end(), x.begin(), x.end());
  }
  return b;
}

std::vector<uint8_t> CompactList(const CompactCase& c, uint16_t flags0) {
  ListWriter l(25, EVE_kListAnim, c.kind, 3, EVE_kKeyCompact | c.keyFlags, 0, 1);
  l.Key(static_cast<uint16_t>(flags0 | (c.key0Identity ? EVE_kKeyIdentity : 0)), 10);
  if (!c.key0Identity) l.w.Bytes(c.key0);
  l.Key(0, 10).w.Bytes(c.key1);
  l.Key(0, 0);  // the last key: nothing stored
  return l.End();
}

// The played value as one comparable row: translation, or the 3x3 part.
std::vector<float> Played(uint8_t kind, OBJ* o) {
  if (kind == EVE_kKindTranslation) {
    const MTH_tt_Vector3 p = Pos(o);
    return {p.x, p.y, p.z};
  }
  const MTH_tt_Matrix44 m = kind == EVE_kKindRotation ? Rot(o) : Scaled(o);
  return {m.m00, m.m01, m.m02, m.m10, m.m11, m.m12, m.m20, m.m21, m.m22};
}

TEST_F(KeyTest, EveryStorageFormHoldsAStepKeyAndBlendsOtherwise) {
  const std::vector<CompactCase> cases = {
      {"translation Vector48", EVE_kKindTranslation, EVE_kKeyFormat4, Bytes16({16384, 0, 0xC000}), false,
       Bytes16({0, 32767, 0})},
      {"translation Vector3", EVE_kKindTranslation, 0, Floats({1, 2, 3}), false, Floats({3, 2, 1})},
      // w dropped; x = 0.5 (code 524288 + 0.5 x 741454.5), y = z = 0 (code 524288).
      {"rotation Quaternion64", EVE_kKindRotation, EVE_kKeyFormat8, {}, true, Bytes32({0xCDA82780u, 0x00080000u})},
      {"rotation Quaternion48", EVE_kKindRotation, EVE_kKeyFormat4, {}, true, Bytes16({0x1000, 0x2000, 0x3000})},
      // w dropped; x code 874 (0.5), y and z code 512 (0).
      {"rotation Quaternion32", EVE_kKindRotation, EVE_kKeyFormat2, {}, true, Bytes32({0xF6A80200u})},
      {"rotation Quaternion", EVE_kKindRotation, 0, {}, true, Floats({0, 0, 0.70710678f, 0.70710678f})},
      {"scale Vector48", EVE_kKindScale, EVE_kKeyFormat2, {}, true, Bytes16({16384, 16384, 16384})},
      {"scale diagonal", EVE_kKindScale, EVE_kKeyFormat4, {}, true, Floats({2, 3, 4})},
      {"scale Matrix33b16", EVE_kKindScale, EVE_kKeyFormat8, {}, true,
       Bytes16({16384, 0, 0, 0, 16384, 0, 0, 0, 16384})},
      {"scale Matrix33", EVE_kKindScale, 0, {}, true, Floats({2, 0, 0, 0, 2, 0, 0, 0, 2})},
  };
  for (const CompactCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> held, blended, start;
    for (uint16_t flags0 : {uint16_t{EVE_kKeyStep}, uint16_t{0}}) {
      EVE_tt_ListTracks* list = Load(CompactList(c, flags0));
      ASSERT_NE(list, nullptr) << Reports();
      OBJ* o = Obj({0, 0, 0});
      EVE_tt_ListParams* params = Params(list, o);
      PlayAt(list, params, 0, 0.0f);
      start = Played(c.kind, o);
      PlayAt(list, params, 0, 0.5f);
      (flags0 != 0 ? held : blended) = Played(c.kind, o);
      delete o;
    }
    EXPECT_EQ(held, start);
    EXPECT_NE(blended, start);
  }
  // Identity forms expand to the identity.
  EVE_tt_ListTracks* list = Load(CompactList(cases[2], 0));
  ASSERT_NE(list, nullptr);
  for (const CompactCase* c : {&cases[2], &cases[3], &cases[4]}) {
    EVE_tt_ListTracks* l = Load(CompactList(*c, 0));
    MTH_tt_Quaternion q;
    EVE::RotationEvent_GetOrientation(&l->pst_Tracks[0], 0, &q);
    EXPECT_TRUE(MTH_b_IsQuaternionIdentity(&q, 1e-4f)) << c->name;
  }
}

TEST_F(KeyTest, CompactScaleOfOneStoresZeroInTheSixteenBitForms) {
  for (uint32_t form : {EVE_kKeyFormat2, EVE_kKeyFormat8}) {
    ListWriter l(25, EVE_kListAnim, EVE_kKindScale, 3, EVE_kKeyCompact | form, 0, 1);
    l.Key(EVE_kKeyScaleDiag, 10).w.F32(1.0f).F32(1.0f).F32(1.0f);
    l.Key(EVE_kKeyScaleDiag, 10).w.F32(1.5f).F32(1.0f).F32(0.5f);
    l.Key(0, 0);
    EVE_tt_ListTracks* list = Load(l.End());
    ASSERT_NE(list, nullptr) << Reports();
    const auto* slots = static_cast<const i16*>(list->pst_Tracks[0].p_Companion);
    const u32 words = form == EVE_kKeyFormat2 ? 3 : 9;
    for (u32 i = 0; i < words; ++i) EXPECT_EQ(slots[i], 0) << i;
    // (v - 1) x 32767 + 0.5, truncated.
    if (form == EVE_kKeyFormat2) {
      EXPECT_EQ(slots[3], 16384);
      EXPECT_EQ(slots[4], 0);
      EXPECT_EQ(slots[5], -16383);
    }
    MTH_tt_Matrix33 m;
    EVE::ScaleEvent_GetScale(&list->pst_Tracks[0], 0, &m);
    EXPECT_EQ(m.m00, 1.0f);
    EXPECT_EQ(m.m11, 1.0f);
    EXPECT_EQ(m.m22, 1.0f);
  }
}

// Stored diagonals outside the 32-bit code range (or NaN) load without an
// undefined conversion: held at the range's ends, NaN as 0, then kept in 16
// bits as any code is.
TEST_F(KeyTest, CompactScaleOutOfRangeIsHeldAtTheCodeRangeEnds) {
  ListWriter l(25, EVE_kListAnim, EVE_kKindScale, 2, EVE_kKeyCompact | EVE_kKeyFormat2, 0, 1);
  l.Key(EVE_kKeyScaleDiag, 10).w.F32(-std::numeric_limits<float>::infinity()).F32(std::nanf("")).F32(1e30f);
  l.Key(0, 0);
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();
  const auto* slots = static_cast<const i16*>(list->pst_Tracks[0].p_Companion);
  EXPECT_EQ(slots[0], 0);   // -2^31 keeps 0 in its low 16 bits
  EXPECT_EQ(slots[1], 0);   // NaN
  EXPECT_EQ(slots[2], -1);  // 2^31 - 1
}

TEST_F(KeyTest, AnimationListsFromVersion13NeverPlayTheUnstoredLastKey) {
  ListWriter l(13, EVE_kListAnim, EVE_kKindTranslation, 2);
  l.Key(0, 10).w.Vector3({1, 1, 1});
  l.Key(0x0010, 0);  // the last key's flags are replaced; nothing else is stored
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();
  EXPECT_EQ(EVE::u16_GetFlagsOfEventTrl(&list->pst_Tracks[0], 1), EVE_kEventNoPlay2);
  OBJ* o = Obj({7, 7, 7});
  EVE_tt_ListParams* params = Params(list, o);
  PlayAt(list, params, 1, 0.0f);
  ExpectVec(Pos(o), 7, 7, 7);
  delete o;
}

TEST_F(KeyTest, SplitKeyIsReachedWithItsIncomingValueAndLeftWithItsOwn) {
  ListWriter l(25, 0, EVE_kKindTranslation, 4);
  l.Key(0, 10).w.Vector3({0, 0, 0});
  l.Key(EVE_kKeySplit, 10).w.U32(0).Vector3({10, 0, 0}).Vector3({20, 0, 0});  // path mode, incoming, own
  l.Key(0, 10).w.Vector3({30, 0, 0});
  l.Key(0, 0).w.Vector3({0, 0, 0});
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();
  OBJ* o = Obj({0, 0, 0});
  EVE_tt_ListParams* params = Params(list, o);
  PlayAt(list, params, 0, 0.5f);
  ExpectVec(Pos(o), 5, 0, 0, 1e-6f);
  PlayAt(list, params, 0, 0.99999f);
  ExpectVec(Pos(o), 10, 0, 0);
  PlayAt(list, params, 1, 0.0f);
  ExpectVec(Pos(o), 20, 0, 0);
  PlayAt(list, params, 1, 0.5f);
  ExpectVec(Pos(o), 25, 0, 0, 1e-5f);
}

TEST_F(KeyTest, PathKeysFollowTheirControlPoints) {
  ListWriter l(25, 0, EVE_kKindTranslation, 3);
  // Path mode 1 (quadratic through one inner point), N = 1, no joint times.
  l.Key(EVE_kKeyPath, 10).w.U32(EVE_kCurveQuadratic).U32(1).Vector3({0, 4, 0}).Vector3({0, 0, 0});
  l.Key(0, 10).w.Vector3({4, 0, 0});
  l.Key(0, 0).w.Vector3({0, 0, 0});
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();
  OBJ* o = Obj({0, 0, 0});
  PlayAt(list, Params(list, o), 0, 0.5f);
  // 0.25 A + 0.5 P + 0.25 B.
  ExpectVec(Pos(o), 1, 2, 0, 1e-6f);
  delete o;
}

TEST_F(KeyTest, RotationBlendMatchesADoubleSlerp) {
  const double half = M_PI / 4.0;  // 90 degrees about z, 30 about x
  const Eigen::Quaterniond a(std::cos(half), 0, 0, std::sin(half));
  const Eigen::Quaterniond b(std::cos(M_PI / 12.0), std::sin(M_PI / 12.0), 0, 0);
  ListWriter l(25, 0, EVE_kKindRotation, 3);
  l.Key(0, 10).w.Quaternion(float(a.x()), float(a.y()), float(a.z()), float(a.w()));
  l.Key(0, 10).w.Quaternion(float(b.x()), float(b.y()), float(b.z()), float(b.w()));
  l.Key(0, 0).w.Quaternion(0, 0, 0, 1);
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();
  OBJ* o = Obj({0, 0, 0});
  EVE_tt_ListParams* params = Params(list, o);
  for (double t : {0.1, 0.37, 0.8}) {
    PlayAt(list, params, 0, static_cast<f32>(t));
    const Eigen::Matrix3d want = a.slerp(t, b).toRotationMatrix();
    const MTH_tt_Matrix44 got = Rot(o);
    const float g[3][3] = {{got.m00, got.m01, got.m02}, {got.m10, got.m11, got.m12}, {got.m20, got.m21, got.m22}};
    // Rows of ours are the images of the axes: the columns of the column-vector matrix.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(g[i][j], want(j, i), 2e-6) << t << " " << i << j;
  }
  delete o;
}

TEST_F(KeyTest, ReferenceFramesAndParentChannels) {
  // Each list moves its target by (1, 0, 0), or (1, 2, 3) under a parent
  // key, in the reference frame the case names.
  const struct {
    const char* what;
    uint16_t trackFlags;
    bool parentKey;
    MTH_tt_Vector3 start;
    bool withOwner;
    MTH_tt_Vector3 expected;
  } cases[] = {
      {"parent key, channel 255: the owner's global matrix", 0, true, {0, 0, 0}, true, {11, 2, 3}},
      {"track flag 0x0400: the target's initial matrix", EVE_kTrackFrameTargetInit, false, {0, 5, 0}, true, {1, 5, 0}},
      {"track flag 0x8000 without owner: the identity", EVE_kTrackFrameOwnerInit, false, {0, 5, 0}, false, {1, 0, 0}},
      {"track flag 0x8000: the owner's initial matrix", EVE_kTrackFrameOwnerInit, false, {0, 5, 0}, true, {11, 0, 0}},
  };
  OBJ* owner = Obj({10, 0, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListWriter l(25, 0, EVE_kKindTranslation, 2, 0, c.trackFlags);
    if (c.parentKey)
      l.Key(EVE_kKeyParent, 10).w.U32(0).U32(EVE_kParentOwner).Vector3({1, 2, 3});
    else
      l.Key(0, 10).w.Vector3({1, 0, 0});
    l.Key(0, 0).w.Vector3({0, 0, 0});
    EVE_tt_ListTracks* list = Load(l.End());
    ASSERT_NE(list, nullptr) << Reports();
    OBJ* o = Obj(c.start);
    PlayAt(list, Params(list, o, c.withOwner ? owner : nullptr), 0, 0.0f);
    ExpectVec(Pos(o), c.expected.x, c.expected.y, c.expected.z);
    delete o;
  }
  delete owner;
}

TEST_F(KeyTest, TimeCurvesRemapTheSegmentsTime) {
  ListWriter l(25, 0, EVE_kKindTranslation, 3);
  // A curve of version 3 over [0, 1] x [0, 1] with two linear keys from
  // (0, 1) to (1, 0): the segment runs backwards.
  l.Key(EVE_kKeyCurve, 10).w.U32(3).F32(0).F32(0).F32(1).F32(1).U32(10).U32(0).U32(0, evetest::kM1).U32(0, evetest::kM1);
  l.w.F32(0).F32(1).F32(0).F32(0).U32(1).F32(1).F32(0).F32(0).F32(0).U32(0);
  l.w.Vector3({0, 0, 0});
  l.Key(0, 10).w.Vector3({8, 0, 0});
  l.Key(0, 0).w.Vector3({0, 0, 0});
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();
  ASSERT_NE(EVE::InterpEvent_pt_GetCurve(&list->pst_Tracks[0], 0), nullptr);
  OBJ* o = Obj({0, 0, 0});
  PlayAt(list, Params(list, o), 0, 0.25f);
  ExpectVec(Pos(o), 6, 0, 0, 1e-5f);
  delete o;
}

TEST_F(KeyTest, IKFlagsMarkTheEndObject) {
  const struct {
    uint16_t flags;
    f32 time;
    bool marked;
  } cases[] = {
      {EVE_kKeyIK, 0.0f, false},
      {EVE_kKeyIK, 0.1f, true},
      {EVE_kKeyIKFirst, 0.0f, true},
      {EVE_kKeyIKFirst, 0.1f, false},
  };
  for (const auto& c : cases) {
    ListWriter l(25, 0, EVE_kKindTranslation, 2);
    l.Key(c.flags, 10).w.Vector3({1, 0, 0});
    l.Key(0, 0).w.Vector3({0, 0, 0});
    EVE_tt_ListTracks* list = Load(l.End());
    ASSERT_NE(list, nullptr) << Reports();
    OBJ* o = Obj({0, 0, 0});
    EVE_tt_ListParams* params = Params(list, o);
    PlayAt(list, params, 0, c.time);
    EXPECT_EQ((o->mu32_Status & 0x8) != 0, c.marked) << c.flags << " " << c.time;
    EXPECT_EQ(params->b_IKPending != 0, c.marked);
    delete o;
  }
}

TEST_F(KeyTest, OldVersionGates) {
  {
    // Version 6: the value before the extension; a rotation of three u16
    // (x, y, z / 32767, w rebuilt); 0x0200 keys gain 0x4000.
    ListWriter l(6, 0, EVE_kKindRotation, 2);
    l.Key(EVE_kKeyRotU16 | EVE_kKeyIK, 10).w.U16(0).U16(0).U16(23170).U32(0);  // value, path mode
    l.Key(EVE_kKeyIdentity, 0).w.Vector3({0, 0, 0});
    EVE_tt_ListTracks* list = Load(l.End());
    ASSERT_NE(list, nullptr) << Reports();
    MTH_tt_Quaternion q;
    EVE::RotationEvent_GetOrientation(&list->pst_Tracks[0], 0, &q);
    EXPECT_NEAR(q.z, 23170.0f / 32767.0f, 1e-6f);
    EXPECT_NEAR(q.w, std::sqrt(1.0f - q.z * q.z), 1e-6f);
    EXPECT_EQ(EVE::u16_GetFlagsOfEventTrl(&list->pst_Tracks[0], 0) & 0x4200, 0x4200);
    EXPECT_EQ(EVE::InterpEvent_pt_GetCurve(&list->pst_Tracks[0], 0), nullptr);
  }
  {
    // Version 4: flags 0x0060 are two inner points, mode bits 0 and 1 (bit 0
    // then dropped); 0x0040 folds into 0x0020.
    ListWriter l(4, 0, EVE_kKindTranslation, 2);
    l.Key(EVE_kKeyPath | EVE_kKeyPath2, 10).w.Vector3({0, 0, 0}).F32(0).Vector3({1, 0, 0}).Vector3({2, 0, 0});
    l.Key(0, 0).w.Vector3({0, 0, 0}).F32(0);
    EVE_tt_ListTracks* list = Load(l.End());
    ASSERT_NE(list, nullptr) << Reports();
    const u16 flags = EVE::u16_GetFlagsOfEventTrl(&list->pst_Tracks[0], 0);
    EXPECT_EQ(flags & (EVE_kKeyPath | EVE_kKeyPath2), EVE_kKeyPath);
    auto* key = static_cast<EVE_tt_INTevent*>(EVE::pt_GetBaseEventTrl(&list->pst_Tracks[0], 0));
    auto* ext = static_cast<EVE_tt_KeyExtension*>(key->p_Extension.get());
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->u32_PathMode, EVE_kCurveCubic);
    EXPECT_EQ(ext->pst_CtrlPts->u32_Count, 2u);
  }
}

// On loading, lists up to version 6 make the extension for the
// flags 0x4200 too, and free it again only when (flags & 0xC2A0) == 0x4200;
// 0x4000 is added to 0x0200 keys afterwards, so a key stored
// 0x0200 keeps its extension and its path mode. A kept extension without
// any of 0x80A0 is not read as the time curve its word would otherwise be:
// a curve goes into its word 7. Keys written field by field: base event,
// the value (version 6 and below: first), path mode (above version 4), curve.
TEST_F(KeyTest, OldKeysFreeTheirIKExtensionOnlyForBothBitsAlone) {
  const struct {
    const char* name;
    uint32_t version;
    uint8_t kind;
    uint16_t stored;  // event flags as stored
    uint32_t mode;    // path mode stored (above version 4)
    bool curve;       // a time curve follows
    bool kept;        // the key keeps its extension
    uint16_t flags;   // event flags after loading
  } cases[] = {
      {"v5 0x0200 keeps it", 5, EVE_kKindTranslation, 0x0200, 2, false, true, 0x4200},
      {"v5 0x4000 keeps it", 5, EVE_kKindTranslation, 0x4000, 1, false, true, 0x4000},
      {"v5 0x4200 frees it", 5, EVE_kKindTranslation, 0x4200, 2, false, false, 0x4200},
      {"v6 rotation 0x0200 keeps it", 6, EVE_kKindRotation, 0x0200, 2, false, true, 0x4200},
      {"v6 scale 0x0200 keeps it (no 0x4000 added)", 6, EVE_kKindScale, 0x0200, 2, false, true, 0x0200},
      {"v4 0x0200 keeps it, no path mode stored", 4, EVE_kKindTranslation, 0x0200, 0, false, true, 0x4200},
      {"v5 0x0200 with a curve keeps both", 5, EVE_kKindTranslation, 0x0300, 2, true, true, 0x4300},
      {"v5 0x4200 with a curve: the word is the curve", 5, EVE_kKindTranslation, 0x4300, 2, true, false, 0x4300},
      {"v7 0x0200: no extension from version 7", 7, EVE_kKindTranslation, 0x0200, 0, false, false, 0x4200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListWriter l(c.version, 0, c.kind, 3);
    const auto value = [&](float x) {
      if (c.version <= 6) {
        l.w.Vector3({x, 1, 1}).F32(c.kind == EVE_kKindRotation ? 0.0f : 1.0f);  // x, y, z, w
      } else {
        l.w.Vector3({x, 0, 0});
      }
    };
    l.Key(c.stored, 10);
    if (c.version <= 6) value(0);
    if (c.version <= 6 && c.version > 4) l.w.U32(c.mode);
    if (c.curve) {
      // A curve of version 3 over [0, 1] x [0, 1] from (0, 1) to (1, 0): the
      // segment runs backwards.
      l.w.U32(3).F32(0).F32(0).F32(1).F32(1).U32(10).U32(0).U32(0, evetest::kM1).U32(0, evetest::kM1);
      l.w.F32(0).F32(1).F32(0).F32(0).U32(1).F32(1).F32(0).F32(0).F32(0).U32(0);
    }
    if (c.version > 6) value(0);
    l.Key(0, 10);
    value(8);
    l.Key(0, 0);
    value(0);
    EVE_tt_ListTracks* list = Load(l.End());
    ASSERT_NE(list, nullptr) << Reports();
    EVE_tt_Track* track = &list->pst_Tracks[0];
    EXPECT_EQ(EVE::u16_GetFlagsOfEventTrl(track, 0), c.flags);
    auto* key = static_cast<EVE_tt_INTevent*>(EVE::pt_GetBaseEventTrl(track, 0));
    ASSERT_NE(key, nullptr);
    MTH_tt_Curve* curve = EVE::InterpEvent_pt_GetCurve(track, 0);
    EXPECT_EQ(curve != nullptr, c.curve);
    if (c.kept) {
      auto* ext = static_cast<EVE_tt_KeyExtension*>(key->p_Extension.get());
      ASSERT_NE(ext, nullptr);
      EXPECT_EQ(ext->u32_PathMode, c.mode);
      EXPECT_EQ(ext->pst_CtrlPts, nullptr);
      EXPECT_EQ(ext->pst_Curve, curve) << "the curve is in the kept extension's word 7";
    } else {
      EXPECT_EQ(key->p_Extension.get(), static_cast<void*>(curve)) << "the word is the curve, or null";
    }
    if (c.kind == EVE_kKindTranslation) {
      // The key plays as its flags say: a quarter of the way in, forwards
      // (2) or backwards along its curve (6).
      OBJ* o = Obj({0, 0, 0});
      PlayAt(list, Params(list, o), 0, 0.25f);
      EXPECT_NEAR(Pos(o).x, c.curve ? 6.0f : 2.0f, 1e-5f);
      delete o;
    }
    // Setting and clearing the curve goes through the kept extension too.
    if (c.kept) {
      EVE::InterpEvent_SetCurve(track, 0, nullptr);
      EXPECT_EQ(EVE::u16_GetFlagsOfEventTrl(track, 0) & EVE_kKeyCurve, 0);
      EXPECT_EQ(EVE::InterpEvent_pt_GetCurve(track, 0), nullptr);
      EXPECT_NE(key->p_Extension.get(), nullptr) << "the extension stays";
      if (curve != nullptr) MTH_CurveFree(curve);
    }
  }
}

TEST_F(KeyTest, BadKeysAreRefusedNamingTheKeyAndTheFault) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* fault;
  } cases[] = {
      {"value cut short",
       [] {
         ListWriter l(25, 0, EVE_kKindTranslation, 2);
         l.Key(0, 10).w.Vector3({1, 1, 1});
         l.Key(0, 0).w.F32(1);
         auto b = l.w.take();
         return b;
       }(),
       "Key 1 of a track of kind 2 refused: key value cut short"},
      {"extension cut short",
       [] {
         ListWriter l(25, 0, EVE_kKindRotation, 2);
         l.Key(EVE_kKeyParent, 10).w.U32(0);
         return l.w.take();
       }(),
       "Key 0 of a track of kind 3 refused: key extension cut short"},
      {"too many control points",
       [] {
         ListWriter l(25, 0, EVE_kKindTranslation, 2);
         l.Key(EVE_kKeyPath, 10).w.U32(1).U32(0x10000);
         return l.w.take();
       }(),
       "control points cut short or too many"},
      {"compact key outside an animation list",
       [] {
         ListWriter l(25, 0, EVE_kKindTranslation, 2, EVE_kKeyCompact);
         l.Key(0, 10).w.Vector3({1, 1, 1});
         l.Key(0, 0);
         return l.End();
       }(),
       "compact key without a value block"},
  };
  for (const auto& c : cases) {
    Reports().clear();
    EXPECT_EQ(Load(c.bytes), nullptr) << c.name;
    EXPECT_NE(Reports().find(c.fault), std::string::npos) << c.name << ": " << Reports();
    EXPECT_NE(Reports().find("$k4b0001"), std::string::npos) << c.name << ": " << Reports();
  }
}

TEST_F(KeyTest, KeyErrorsSpeedAndLookups) {
  ListWriter l(25, 0, EVE_kKindTranslation, 4, 0, 0, 0);
  l.Key(0, 10).w.Vector3({0, 0, 0});
  l.Key(0, 30).w.Vector3({1, 1, 0});  // a = 1/4 between keys 0 and 2
  l.Key(0, 10).w.Vector3({4, 0, 0});
  l.Key(0, 0).w.Vector3({0, 0, 0});
  EVE_tt_ListTracks* list = Load(l.End());
  ASSERT_NE(list, nullptr) << Reports();
  const EVE_tt_Track* t = &list->pst_Tracks[0];
  EXPECT_NEAR(EVE::f32_TraKeyError(t, 1), 1.0f, 1e-6f);  // |1 - 1| + |0 - 1| + 0
  EXPECT_EQ(EVE::f32_TraKeyError(t, 0), 1.0f);
  EXPECT_EQ(EVE::f32_TraKeyError(t, 3), 1.0f);
  // Distances over keys 0..2: sqrt(2) + sqrt(10), over 5 s.
  EXPECT_NEAR(EVE::InterpEvent_f32_GetMBSpeed(list), (std::sqrt(2.0f) + std::sqrt(10.0f)) / 5.0f, 1e-5f);
  EXPECT_EQ(EVE::u32_GetTrackByChannel(list, 0, EVE_kKindTranslation), 0u);
  EXPECT_EQ(EVE::u32_GetTrackByChannel(list, 0, EVE_kKindRotation), 0xFFFFFFFFu);
  EXPECT_EQ(EVE::u32_GetTrackByChannel(list, 256, EVE_kKindTranslation), 0u);  // compared as bytes
}

}  // namespace
