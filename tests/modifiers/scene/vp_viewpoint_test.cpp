// The viewpoint modifier: records of every version row laid down field by
// field, refusals, the script list and modes, the requests a frame makes
// and the two conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/vid_engine.h"
#include "math/math_transforms.h"
#include "modifiers/scene/scene_record_test.h"
#include "modifiers/scene/vp_viewpoint.h"
#include "records/record_writer.h"
#include "visual/k3d_display.h"
#include "visual/k3d_render_target.h"
#include "visual/materials/k3d_texpro.h"
#include "visual/materials/k3d_texture.h"
#include "world/obj_object.h"

namespace {

// Checks the viewpoint modifier from three sides. Byte records built by VpBody go through Read,
// and the fields that come out are compared version by version. For drawing, the fixture puts its
// own display, render targets, texture and owner in place, so RenderVP can be called by hand and
// its requests counted in the global engine. The script functions and the world-to-screen
// conversions are called directly on a modifier. The display pointer and the engine's counters
// outlive a test, so the fixture restores the one and zeroes the others.
constexpr u32 kVpKey = 0x0C001800;

// The body of version v: width 64 (0x40), height 32, focal 0.75, tag 3,
// flags 0x20000, texture key 0 (a key would queue a texture), kind 4, list
// mode 2 (from v 3), parameters 11 to 14, the skipped words as 0xEE; then
// two object slots (keys 0) and list value 0xFF00FF00.
std::vector<uint8_t> VpBody(u32 v, bool versionFirst) {
  // Version 3, for example, gives 64 bytes: 8 for the size, 16 from the focal value to the texture
  // key, 4 for the kind, 4 for the list mode, 16 for the parameters and 16 for the list. Version 9
  // has the list alone, 16 bytes.
  rec::Writer w;
  // A header version of 0 sends the reader to the first body word for the real version, so that
  // word is written just for those records.
  if (versionFirst) w.U32(v);
  if (v <= 8) {
    if (v < 7) w.U32(64).U32(32);
    if (v >= 4 && v <= 6) w.U32(0xEE).U32(0xEE);
    w.F32(0.75f).U32(3).U32(0x20000).U32(0);
    if (v == 1 || v == 5) w.U32(0xEE);
    w.U32(4);
    if (v >= 3) w.U32(2);
    w.U32(11).U32(12).U32(13).U32(14);
    if (v >= 7) w.U16(0xEE).U16(0xEE);
  }
  w.U32(2).U32(0).U32(0).U32(0xFF00FF00u);
  return w.take();
}

// A display whose frame can be advanced.
class FrameDisplay : public K3D_S {
 public:
  // The one-request rule follows this counter, so raising it lets the same modifier be requested
  // again without a real frame being drawn.
  void NextFrame() { ++mu32_FrameCounter; }
};

class VpTest : public scenetest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    // The previous display is kept for TearDown, because the pointer is global and other tests
    // share it.
    mpo_Saved = K3D_gpo_Display;
    K3D_gpo_Display = mpo_Display = new FrameDisplay;
    mpo_Display->mpo_RenderTargets = &mo_Targets;
    // The texture is a member of the fixture and not a heap object, so it is flagged as never to
    // be released.
    mo_Texture.mu32_Flags = K3D_kTexFlag_NeverReleased;
    mo_Texture.mu32_ProKind = K3D_kTexProViewPoint;
    mo_Texture.mu16_Width = 64;
    mo_Texture.mu16_Height = 32;
    mo_Owner.b_Create(0, nullptr);
    mo_Owner.AllocMatrix(nullptr);
    MTH_TrMatrixSetIdentity(mo_Owner.mpst_GlobalMatrix);
    // The engine is shared between tests; stale counts would make the request totals below wrong.
    ViD_gpo_Engine->mu32_ViewpointCount = 0;
    ViD_gpo_Engine->mu32_ViewpointKind5Count = 0;
  }
  void TearDown() override {
    // The render target manager is a fixture member, so it is detached before the display that
    // points at it is deleted.
    mpo_Display->mpo_RenderTargets = nullptr;
    delete mpo_Display;
    K3D_gpo_Display = mpo_Saved;
    RecordTest::TearDown();
  }
  std::unique_ptr<VP, Destroy> NewVp(u32 kind) {
    // The temporary VP serves only as a factory; the instance it returns is on the heap and goes
    // through the Destroy deleter. Kind and texture are then set by hand in place of a loaded
    // record.
    std::unique_ptr<VP, Destroy> vp(static_cast<VP*>(VP().po_GetNewInstance(&mo_Owner, nullptr)));
    vp->mt_ViewPoint.u32_Kind = kind;
    vp->mpo_Texture = &mo_Texture;
    return vp;
  }
  // Forgets the test's texture before the modifier goes.
  static void Release(std::unique_ptr<VP, Destroy>& vp) {
    vp->mpo_Texture = nullptr;
    vp.reset();
  }
  u32 Requests() const { return ViD_gpo_Engine->mu32_ViewpointCount; }

  FrameDisplay* mpo_Display = nullptr;
  K3D_S* mpo_Saved = nullptr;
  K3D_RenderTargetManager_S mo_Targets;
  K3D_texture mo_Texture;
  OBJ mo_Owner;
};

TEST_F(VpTest, EveryVersionRowReadsItsFields) {
  for (u32 v = 0; v <= 9; ++v) {
    for (const bool zeroHeader : {false, true}) {
      // A header of 0 means that the version follows in the body, so version 0 can be tested in
      // that form only.
      if (v == 0 && !zeroHeader) continue;
      SCOPED_TRACE(testing::Message() << "version " << v << (zeroHeader ? " after a header of 0" : ""));
      std::vector<uint8_t> bytes = VpBody(v, zeroHeader);
      VP vp;
      // Read returns the bytes it consumed. Equality with the whole body proves that the skipped
      // words of each version were stepped over too.
      ASSERT_EQ(Read(vp, zeroHeader ? 0 : static_cast<u16>(v), bytes, kVpKey), static_cast<long>(bytes.size()));
      const K3D_tt_ViewPoint& d = vp.mt_ViewPoint;
      // Version 9 carries none of the description fields, so they must keep their zeros while the
      // list after them is still read.
      const bool known = v <= 8;
      EXPECT_EQ(d.u32_TargetWidth, known && v < 7 ? 64u : 0u) << "versions 7 and 8 take the texture's size";
      EXPECT_EQ(d.u32_TargetHeight, known && v < 7 ? 32u : 0u);
      EXPECT_EQ(d.f32_FieldOfVision, known ? 0.75f : 0.0f);
      EXPECT_EQ(vp.mu32_RenderTargetTag, known ? 3u : 0u);
      EXPECT_EQ(d.u32_Flags, known ? 0x20000u : 0u);
      EXPECT_EQ(d.u32_Kind, known ? 4u : 0u);
      EXPECT_EQ(d.u32_ObjectMode, known && v >= 3 ? 2u : 0u);
      EXPECT_EQ(d.au32_Params1[0], known ? 11u : 0u);
      EXPECT_EQ(d.au32_Params1[3], known ? 14u : 0u);
      EXPECT_EQ(vp.mpo_Texture, nullptr);
      EXPECT_EQ(vp.mu32_NbObjects, 2u);
      EXPECT_EQ(vp.mpu32_ObjectData.size(), 2u);
      EXPECT_EQ(vp.mu32_ListValue, 0xFF00FF00u);
    }
  }
}

// The photo natives find a viewpoint modifier's description as its first
// member after the modifier base.
TEST_F(VpTest, TheDescriptionIsTheFirstMemberAfterTheBase) {
  VP vp;
  constexpr std::uintptr_t kAlign = alignof(K3D_tt_ViewPoint);
  // Rounds the end of the base up to the description's alignment. With a base ending at 0x102C and
  // an alignment of 8, the sum 0x1033 is cut down to 0x1030.
  const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(&vp) + sizeof(MDF) + kAlign - 1) / kAlign * kAlign;
  EXPECT_EQ(reinterpret_cast<K3D_tt_ViewPoint*>(at), &vp.mt_ViewPoint);
}

TEST_F(VpTest, CutShortRecordsAndOversizedSlotCountsAreRefused) {
  const std::vector<uint8_t> whole = VpBody(3, false);
  // The cuts fall inside the width, before the texture key (20), before the slot count (48), one
  // byte into the first slot (53) and one byte short of the list value.
  for (const size_t cut : {size_t{2}, size_t{20}, size_t{48}, size_t{53}, whole.size() - 1}) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    VP vp;
    EXPECT_EQ(Read(vp, 3, bytes, kVpKey), -1) << cut;
    EXPECT_NE(worldtest::Reports().back().find("$kc001800"), std::string::npos) << worldtest::Reports().back();
  }
  rec::Writer w;
  // 0x40000000 slots of four bytes make 2^32 bytes, which is 0 in 32-bit arithmetic. The count
  // itself has to be refused before anything is allocated.
  w.U32(0x40000000u).U32(0);
  std::vector<uint8_t> huge = w.take();
  VP vp;
  EXPECT_EQ(Read(vp, 9, huge, kVpKey), -1);
  EXPECT_NE(worldtest::Reports().back().find("slot count"), std::string::npos) << worldtest::Reports().back();
  EXPECT_TRUE(vp.mpp_Objects.empty());
}

TEST_F(VpTest, ScriptListAndModes) {
  VP vp;
  OBJ a, b;
  EXPECT_EQ(VP_ListObjectInsert_C(&vp, &a), -1) << "mode 0 lists nothing";
  EXPECT_EQ(VP_ModeSet_C(&vp, 1, 5), 0) << "mode 1 is not for scripts";
  // The asked-for 150 slots are limited to 100, and the call still reports success.
  EXPECT_EQ(VP_ModeSet_C(&vp, 2, 150), 1);
  EXPECT_EQ(vp.mu32_NbObjects, 100u);
  EXPECT_EQ(vp.mpu32_ObjectData.size(), 100u);
  EXPECT_EQ(VP_ModeSet_C(&vp, 3, 2), 1);
  EXPECT_EQ(VP_ListObjectInsert_C(&vp, &a), 0);
  EXPECT_EQ(VP_ListObjectInsert_C(&vp, &a), 0) << "the same object keeps its slot";
  EXPECT_EQ(VP_ListObjectInsert_C(&vp, &b), 1);
  OBJ c;
  EXPECT_EQ(VP_ListObjectInsert_C(&vp, &c), -1) << "full";
  // Removal empties slot 0 and leaves b in slot 1; had b moved down, c would get index 1 on the
  // next line.
  VP_ListObjectRemove_C(&vp, &a);
  EXPECT_EQ(VP_ListObjectInsert_C(&vp, &c), 0);
  // Mode 0 drops the list and ignores the count of 10.
  EXPECT_EQ(VP_ModeSet_C(&vp, 0, 10), 1);
  EXPECT_EQ(vp.mu32_NbObjects, 0u);
  EXPECT_TRUE(vp.mpp_Objects.empty());
  // Scripts change flag 0x20000 only.
  VP_FlagsSet_C(&vp, -1, 0);
  // The second argument holds the bits to set and the third the bits to clear. All 32 were asked
  // for and one got through.
  EXPECT_EQ(vp.mt_ViewPoint.u32_Flags, 0x20000u);
  VP_FlagsSet_C(&vp, 0, -1);
  EXPECT_EQ(vp.mt_ViewPoint.u32_Flags, 0u);
}

// Two calls in one frame give one request for kinds 0 and 3 but two for kind 4. Kind 3 also turns
// the 64 x 32 texture into a square 64 x 64 target with the cube flags.
TEST_F(VpTest, OneRequestPerFrameExceptMirrors) {
  const struct {
    u32 kind;
    u32 perFrame;
    u32 width, height, flags;
  } cases[] = {
      {0, 1, 64, 32, VP::kTargetFlags}, {4, 2, 64, 32, VP::kTargetFlags}, {3, 1, 64, 64, VP::kCubeTargetFlags}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ViD_gpo_Engine->mu32_ViewpointCount = 0;
    std::unique_ptr<VP, Destroy> vp = NewVp(c.kind);
    vp->RenderVP();
    vp->RenderVP();
    EXPECT_EQ(Requests(), c.perFrame);
    ASSERT_NE(vp->mpo_RenderTarget, nullptr);
    EXPECT_STREQ(mo_Targets.pz_GetHolderId(vp->mpo_RenderTarget), K3D_kRT_Viewpoint);
    EXPECT_EQ(vp->mt_ViewPoint.u32_TargetWidth, c.width);
    EXPECT_EQ(vp->mt_ViewPoint.u32_TargetHeight, c.height);
    EXPECT_EQ(vp->mpo_RenderTarget->mu32_Flags & VP::kTargetMatch, c.flags);
    EXPECT_EQ(vp->mt_ViewPoint.po_Target, &mo_Texture);
    mpo_Display->NextFrame();
    vp->RenderVP();
    // After the frame advances, one more call adds one more request: 2 in total for kinds 0 and 3,
    // 3 for kind 4.
    EXPECT_EQ(Requests(), c.perFrame + 1);
    Release(vp);
    // Each case has to start from a 64 x 32 texture, whatever the one before did to its size.
    mo_Texture.mu16_Width = 64;
    mo_Texture.mu16_Height = 32;
  }
  // Suspended, without a viewpoint texture, or of another kind: nothing.
  ViD_gpo_Engine->mu32_ViewpointCount = 0;
  // One obstacle is lifted before the next is set up, so each call is stopped by a single cause.
  // The count is not reset in between, so a request from any of the three would show at the end.
  std::unique_ptr<VP, Destroy> vp = NewVp(0);
  vp->mt_ViewPoint.u32_Flags = VP::kFlagSuspended;
  vp->RenderVP();
  vp->mt_ViewPoint.u32_Flags = 0;
  mo_Texture.mu32_ProKind = K3D_kTexProPerlin;
  vp->RenderVP();
  mo_Texture.mu32_ProKind = K3D_kTexProViewPoint;
  vp->mt_ViewPoint.u32_Kind = 2;
  vp->RenderVP();
  EXPECT_EQ(Requests(), 0u);
  Release(vp);
}

TEST_F(VpTest, CrossFadesNeedAFactorAndOnlyTheFirstIsRequested) {
  // A screen size unlike the texture's 64 x 32 shows below that a cross-fade takes its target size
  // from the screen.
  mpo_Display->SetScreenWidth(320);
  mpo_Display->SetScreenHeight(240);
  std::unique_ptr<VP, Destroy> first = NewVp(K3D_kViewPointAlways);
  std::unique_ptr<VP, Destroy> second = NewVp(K3D_kViewPointAlways);
  first->RenderVP();
  EXPECT_EQ(Requests(), 0u) << "a fade factor of 0 requests nothing";
  VP_FadeFactorSet_C(first.get(), 0.5f);
  VP_FadeFactorSet_C(second.get(), 0.5f);
  // The same frame is still running, so the call refused at factor 0 did not use up the modifier's
  // turn.
  first->RenderVP();
  second->RenderVP();
  ASSERT_EQ(Requests(), 1u);
  EXPECT_EQ(ViD_gpo_Engine->mast_ViewPoints[0].p_Owner, first.get());
  EXPECT_EQ(ViD_gpo_Engine->mast_ViewPoints[0].u32_TargetWidth, 320u);
  EXPECT_EQ(ViD_gpo_Engine->mast_ViewPoints[0].u32_TargetHeight, 240u);
  Release(first);
  Release(second);
}

TEST_F(VpTest, ConversionsAndTheirAspectCorrection) {
  VP vp;
  vp.mpo_Owner = &mo_Owner;
  mo_Owner.mpst_GlobalMatrix->t_Translation = {10.0f, 0.0f, 0.0f};
  vp.mt_ViewPoint.f32_FieldOfVision = 1.2f;
  // Half of the 1.2 field of vision, negated: t is about -0.684. The local y axis is the depth, so
  // screen x is local x / (depth * t), here 1 / (2t).
  const f32 t = -std::tan(0.6f);
  MTH_tt_Vector3 out{0.0f, 0.0f, 7.0f};
  MTH_tt_Vector3 behind{11.0f, -1.0f, 0.0f};
  VP_View3Dto2D_C(&vp, &behind, &out);
  // A point at negative depth, here local y = -1, gets 2^31 in both screen coordinates as a
  // marker.
  EXPECT_EQ(out.x, 2147483648.0f);
  EXPECT_EQ(out.y, 2147483648.0f);
  EXPECT_EQ(out.z, 7.0f) << "z is left as it was";
  // (11, 2, 0.5): local (1, 2, 0.5), so (0.5 / t, 0.25 / t, 1).
  const struct {
    u32 width, height, onX;
    f32 x, y;
  } cases[] = {
      {640, 480, 1, 0.5f / t, 0.25f / t},   // 640 / 480 is 1 in integers
      {256, 128, 1, 0.25f / t, 0.25f / t},  // x divided by 2
      {128, 256, 0, 0.5f / t, 0.125f / t},  // the depth axis divided by 2
      {128, 256, 1, 0.5f / t, 0.25f / t},   // quotient 0: no correction
      {0, 128, 1, 0.5f / t, 0.25f / t},     // no size: no correction
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " on x " << c.onX);
    vp.mt_ViewPoint.u32_TargetWidth = c.width;
    vp.mt_ViewPoint.u32_TargetHeight = c.height;
    // This display flag picks the axis that takes the aspect correction: x when set, the other
    // screen axis when clear.
    mpo_Display->mb_VerticalCentering = c.onX;
    MTH_tt_Vector3 world{11.0f, 2.0f, 0.5f};
    VP_View3Dto2D_C(&vp, &world, &out);
    EXPECT_FLOAT_EQ(out.x, c.x);
    EXPECT_FLOAT_EQ(out.y, c.y);
    EXPECT_EQ(out.z, 1.0f);
    // And back at depth 2.
    MTH_tt_Vector3 screen{out.x, out.y, 2.0f}, back{};
    // The way back must undo the same correction. At 256 x 128 the halved x of 0.25 / t is doubled
    // again, and times t and depth 2 gives local 1, so world 11.
    VP_View2Dto3D_C(&vp, &screen, &back);
    EXPECT_NEAR(back.x, 11.0f, 1e-5f);
    EXPECT_NEAR(back.y, 2.0f, 1e-5f);
    EXPECT_NEAR(back.z, 0.5f, 1e-5f);
  }
}

}  // namespace
