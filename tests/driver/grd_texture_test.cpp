// The texture factory (kinds, mip counts, depth formats, pools), memory
// sizes, and locks of 2D levels, rectangles, cube faces and volume boxes.

#include <cstring>
#include <vector>

#include "driver/grd_format.h"
#include "driver/grd_texture.h"
#include "driver_test_support.h"

namespace {

using gfx::Op;
using grdtest::DriverTest;

class TextureTest : public DriverTest {
 protected:
  // The description is taken by value, so the factory writes its corrections into this copy and
  // the caller's table row stays unchanged. The copy is saved even when the factory returns null,
  // but a null is not put in the list.
  GRD_BaseTexture* Make(GRD_tt_TextureDesc desc, u32 flags) {
    GRD_BaseTexture* t = GRD_po_CreateTexture(&desc, flags);
    mt_LastDesc = desc;
    if (t != nullptr) mo_Textures.push_back(t);
    return t;
  }
  GRD_tt_TextureDesc mt_LastDesc;
};

// A mip count of 0 asks for a full chain, which ends when the smaller side reaches 1: 256 x 64
// gives 7 levels (64, 32, 16, 8, 4, 2, 1), not the 9 that 256 alone would give. Render targets and
// textures without a device texture get one level whatever was asked.
TEST_F(TextureTest, FactoryChoosesKindLevelsAndDepthFlag) {
  ASSERT_EQ(Create(), 1u);
  enum What { Texture2D, Texture2DRT, Cube, CubeRT, Volume, Null };
  const struct {
    const char* name;
    GRD_tt_TextureDesc desc;
    u32 flags;
    What kind;
    u32 levels;       // the description's mip count afterwards
    // Bit 0x40 follows the format, not the caller: format 8 turns flags 3 into 0x43, and format 0
    // turns 0x42 into 2. The other bits pass through, as 0x4B2 shows.
    u32 storedFlags;  // what the texture keeps
    bool deviceTexture;
  } cases[] = {
      {"full chain", {256, 64, 0, 0, 1, 1}, 2, Texture2D, 7, 2, true},
      {"render target: one level", {256, 64, 0, 0, 1, 1}, 3, Texture2DRT, 1, 3, true},
      {"no device texture: one level", {256, 64, 0, 0, 1, 1}, 0, Texture2D, 1, 0, false},
      {"six faces: cube target", {32, 32, 0, 1, 6, 1}, 1, CubeRT, 1, 1, true},
      {"six faces: cube, full chain", {32, 32, 0, 0, 6, 1}, 2, Cube, 6, 2, true},
      {"target of depth 4: nothing", {32, 32, 0, 1, 1, 4}, 1, Null, 1, 0, false},
      {"depth 4: volume", {16, 16, 0, 3, 1, 4}, 2, Volume, 3, 2, true},
      {"format 8 is depth", {64, 48, 8, 1, 1, 1}, 3, Texture2DRT, 1, 0x43, true},
      {"format 8 without flag 2: plain surface", {64, 48, 8, 1, 1, 1}, 1, Texture2DRT, 1, 0x41, false},
      {"format 0 loses the depth flag", {8, 8, 0, 1, 1, 1}, 0x42, Texture2D, 1, 2, true},
      {"bits without meaning are kept", {8, 8, 0, 1, 1, 1}, 0x4B2, Texture2D, 1, 0x4B2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GRD_BaseTexture* t = Make(c.desc, c.flags);
    // The remaining columns of such a row have no texture to be compared with, so the loop goes on
    // before anything is dereferenced.
    if (c.kind == Null) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    // The factory writes the level count back into the description, and it has to agree with the
    // count the texture reports.
    EXPECT_EQ(mt_LastDesc.u8_MipCount, c.levels);
    EXPECT_EQ(t->ux_GetMipCount(), c.levels);
    EXPECT_EQ(t->mu32_Flags, c.storedFlags);
    EXPECT_EQ(t->po_GetDeviceTexture() != nullptr, c.deviceTexture);
    // The plain kinds first prove that they are not render targets, then fall through to the
    // base-class check they share with the target kinds. This relies on the target classes
    // deriving from the plain ones.
    switch (c.kind) {
      case Texture2D: EXPECT_EQ(dynamic_cast<GRD_Texture2DRT*>(t), nullptr); [[fallthrough]];
      case Texture2DRT: EXPECT_NE(dynamic_cast<GRD_Texture2D*>(t), nullptr); break;
      case Cube: EXPECT_EQ(dynamic_cast<GRD_TextureCubeRT*>(t), nullptr); [[fallthrough]];
      case CubeRT: EXPECT_NE(dynamic_cast<GRD_TextureCube*>(t), nullptr); break;
      case Volume: EXPECT_NE(dynamic_cast<GRD_Texture3D_DX9_PC*>(t), nullptr); break;
      case Null: break;
    }
    // The switch proved only the base class for the target kinds, so the derived class is checked
    // separately here and below.
    if (c.kind == CubeRT) {
      EXPECT_NE(dynamic_cast<GRD_TextureCubeRT*>(t), nullptr);
    }
    if (c.kind == Texture2DRT) {
      EXPECT_NE(dynamic_cast<GRD_Texture2DRT*>(t), nullptr);
    }
  }
}

TEST_F(TextureTest, DeviceCallsCarryUsageAndPool) {
  ASSERT_EQ(Create(), 1u);
  // Depth render target with a device texture: DEPTHSTENCIL in the default
  // pool; without one, a depth-stencil surface (discard on).
  ASSERT_NE(Make({64, 48, 8, 1, 1, 1}, 3), nullptr);
  auto made = Trace().last(Op::CreateTexture);
  ASSERT_TRUE(made);
  // In the recorded CreateTexture call, ints[3] holds the usage and ints[5] the pool.
  EXPECT_EQ(made->ints[3], gfx::Usage::DepthStencil);
  EXPECT_EQ(made->ints[5], static_cast<i64>(gfx::Pool::Default));
  // Only the difference from this count matters, so depth surfaces made earlier, for the device or
  // by the first texture, do not disturb the check.
  const u32 surfaces = Trace().count(Op::CreateDepthStencilSurface);
  GRD_BaseTexture* plain = Make({64, 48, 8, 1, 1, 1}, 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Trace().count(Op::CreateDepthStencilSurface), surfaces + 1);
  EXPECT_NE(plain->po_GetSurface(), nullptr);
  // Dynamic, auto-mipmapped, system-memory and managed colour textures.
  const struct {
    // Flags 6 are bit 2 plus bit 4, and bit 4 moves the texture from the managed to the default
    // pool. Flag 8 gives a device texture even without bit 2. In Direct3D 9 dynamic and
    // render-target textures cannot live in the managed pool.
    u32 flags;
    u32 usage;
    gfx::Pool pool;
  } cases[] = {{2, 0, gfx::Pool::Managed},
               {6, gfx::Usage::Dynamic, gfx::Pool::Default},
               {8, 0, gfx::Pool::SystemMem},
               {0x102, gfx::Usage::AutoGenMipMap, gfx::Pool::Managed},
               {3, gfx::Usage::RenderTarget, gfx::Pool::Default}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_NE(Make({16, 16, 0, 1, 1, 1}, c.flags), nullptr);
    // Each row expects a pool or usage different from the row before it, so a creation that never
    // reached the device would leave the previous call here and fail.
    made = Trace().last(Op::CreateTexture);
    EXPECT_EQ(made->ints[3], c.usage);
    EXPECT_EQ(made->ints[5], static_cast<i64>(c.pool));
  }
}

TEST_F(TextureTest, MemorySizeSumsTheLevels) {
  ASSERT_EQ(Create(), 1u);
  GRD_BaseTexture* dxt = Make({256, 256, 9, 9, 1, 1}, 2);  // engine format 9 is DXT1
  ASSERT_NE(dxt, nullptr);
  u32 expected = 0;
  // DXT1 takes half a byte per texel, and the sizes are counted by texels, not by whole 4 x 4
  // blocks: the 2 x 2 level adds 2 bytes and the 1 x 1 level adds 1 / 2 = 0. The nine levels give
  // 43690. Halving 1 gives 0, which ends the loop.
  for (u32 side = 256; side >= 1; side /= 2) expected += side * side / 2;
  EXPECT_EQ(dxt->mu32_Size, expected);
  GRD_BaseTexture* argb = Make({64, 16, 0, 0, 1, 1}, 2);  // 64x16, 32x8, 16x4, 8x2, 4x1
  ASSERT_NE(argb, nullptr);
  // The chain stops at 4 x 1 because the smaller side has reached 1; there is no 2 x 1 level. The
  // sum is 4 * 1364 = 5456 bytes.
  EXPECT_EQ(argb->mu32_Size, 4u * (64 * 16 + 32 * 8 + 16 * 4 + 8 * 2 + 4 * 1));
  // Cube and volume textures count 0.
  EXPECT_EQ(Make({16, 16, 0, 1, 6, 1}, 2)->mu32_Size, 0u);
  // The half-byte table: DXT1 one half, DXT5 1, R16F 2, R8G8B8 3, A32B32G32R32F 16, NULL 0, others 4.
  EXPECT_EQ(GRD_u32_GetFormatHalfBytes(gfx::Format::DXT1), 1u);
  EXPECT_EQ(GRD_u32_GetFormatHalfBytes(gfx::Format::DXT5), 2u);
  EXPECT_EQ(GRD_u32_GetFormatHalfBytes(gfx::Format::R16F), 4u);
  EXPECT_EQ(GRD_u32_GetFormatHalfBytes(gfx::Format::R8G8B8), 6u);
  EXPECT_EQ(GRD_u32_GetFormatHalfBytes(gfx::Format::A32B32G32R32F), 32u);
  EXPECT_EQ(GRD_u32_GetFormatHalfBytes(gfx::Format::Null), 0u);
  // V16U16 stands for the formats without an entry of their own, which count 8 half bytes, or 4
  // bytes.
  EXPECT_EQ(GRD_u32_GetFormatHalfBytes(gfx::Format::V16U16), 8u);
}

TEST_F(TextureTest, RectangleLockCoversXYToXPlusWYPlusH) {
  ASSERT_EQ(Create(), 1u);
  GRD_BaseTexture* t = Make({32, 32, 0, 1, 1, 1}, 2);
  ASSERT_NE(t, nullptr);
  GRD_tt_TextureLockInfo whole(0, 0, 0);
  ASSERT_EQ(t->b_Lock(&whole), 1u);
  // Only the address and pitch of the whole lock are used later, for comparison. The level has to
  // be unlocked before the rectangle can be locked.
  t->Unlock(whole);
  GRD_tt_Rect rect;
  rect.u16_X = 4;
  rect.u16_Y = 4;
  rect.u16_W = 8;
  rect.u16_H = 8;
  GRD_tt_TextureLockInfo part(0, 0, 0);
  part.pt_Rect = &rect;
  ASSERT_EQ(part.u8_Spare, 0u);
  ASSERT_EQ(t->b_Lock(&part), 1u);
  // Top-left at (4, 4); an 8 x 8 area, so right 12 and bottom 12.
  EXPECT_EQ(static_cast<u8*>(part.p_Data) - static_cast<u8*>(whole.p_Data), 4 * static_cast<i64>(whole.u32_Pitch) + 4 * 4);
  EXPECT_EQ(part.u32_Pitch, whole.u32_Pitch);
  EXPECT_EQ(part.u32_SlicePitch, 0u);
  const auto lock = Trace().last(Op::LockRect);
  // ints[3] of the recorded lock holds the device flags, and ints[4] and ints[5] the width and
  // height of the area. They read 8 and 8, where passing W and H on as right and bottom would give
  // 12 - 4 - 4 = 4.
  EXPECT_EQ(lock->ints[3], gfx::Lock::NoSysLock);
  EXPECT_EQ(lock->ints[4], 8);
  EXPECT_EQ(lock->ints[5], 8);
  t->Unlock(part);
  // Engine flag bits 0 and 1 are read-only and discard.
  GRD_tt_TextureLockInfo readOnly(GRD_kTextureLock_ReadOnly, 0, 0);
  ASSERT_EQ(t->b_Lock(&readOnly), 1u);
  // NoSysLock is added to every converted set of flags, also when the engine flags are 0 as in the
  // locks above.
  EXPECT_EQ(Trace().last(Op::LockRect)->ints[3], gfx::Lock::NoSysLock | gfx::Lock::ReadOnly);
  t->Unlock(readOnly);
  // Discard is checked on the conversion alone, because Direct3D 9 allows a discard lock only on
  // dynamic textures and flags 2 make a managed one.
  EXPECT_EQ(t->u32_ConvertLockFlags(GRD_kTextureLock_Discard), gfx::Lock::NoSysLock | gfx::Lock::Discard);
}

TEST_F(TextureTest, CubeFacesAndVolumeSlicesReadBackWhatWasWritten) {
  ASSERT_EQ(Create(), 1u);
  GRD_BaseTexture* cube = Make({4, 4, 0, 1, 6, 1}, 2);
  ASSERT_NE(cube, nullptr);
  for (u32 face = 0; face < 6; ++face) {
    // The arguments are the engine lock flags, the level and the face.
    GRD_tt_TextureLockInfo lock(0, 0, face);
    ASSERT_EQ(cube->b_Lock(&lock), 1u) << face;
    for (u32 y = 0; y < 4; ++y)
      for (u32 x = 0; x < 4; ++x) {
        // Face, row and column each get a byte of their own, so a texel that lands in the wrong
        // place shows where it came from.
        const u32 v = 0xFF000000u | (face << 16) | (y << 8) | x;
        // Rows are u32_Pitch bytes apart, which may be more than the 16 bytes that four texels
        // take.
        std::memcpy(static_cast<u8*>(lock.p_Data) + y * lock.u32_Pitch + x * 4, &v, 4);
      }
    cube->Unlock(lock);
  }
  for (u32 face = 0; face < 6; ++face) {
    const gfx::SurfaceImage image = Trace().readLevel(cube->po_GetDeviceTexture(), face, 0);
    ASSERT_EQ(image.desc.Width, 4u);
    // For face 5 the expected texel is 0xFF050203. All faces are written before any is read, so a
    // face that overwrote another would be noticed.
    EXPECT_EQ(image.pixel(3, 2), 0xFF000000u | (face << 16) | (2u << 8) | 3u) << face;
  }
  // A face outside 0 to 5 is refused by the device.
  GRD_tt_TextureLockInfo bad(0, 0, 6);
  EXPECT_EQ(cube->b_Lock(&bad), 0u);
  EXPECT_EQ(bad.p_Data, nullptr);

  GRD_BaseTexture* volume = Make({4, 2, 0, 1, 1, 3}, 2);
  ASSERT_NE(volume, nullptr);
  GRD_tt_TextureLockInfo box(0, 0, 0);
  ASSERT_EQ(volume->b_Lock(&box), 1u);
  // A slice has to hold both of its rows; with a smaller slice pitch the writes below would
  // overlap.
  ASSERT_GE(box.u32_SlicePitch, 2 * box.u32_Pitch);
  for (u32 z = 0; z < 3; ++z)
    for (u32 y = 0; y < 2; ++y)
      for (u32 x = 0; x < 4; ++x) {
        const u32 v = (z << 16) | (y << 8) | x;
        std::memcpy(static_cast<u8*>(box.p_Data) + z * box.u32_SlicePitch + y * box.u32_Pitch + x * 4, &v, 4);
      }
  volume->Unlock(box);
  const gfx::SurfaceImage slices = Trace().readLevel(volume->po_GetDeviceTexture(), 0, 0);
  ASSERT_EQ(slices.rows, 6u);  // every slice, row after row
  // Slice z starts at row z * 2, so this reads column 1 of its second row: for z = 2 that is row 5
  // with the value 0x020101.
  for (u32 z = 0; z < 3; ++z) EXPECT_EQ(slices.pixel(1, z * 2 + 1), (z << 16) | (1u << 8) | 1u) << z;
}

TEST_F(TextureTest, FailedLockGivesNullAndPitchZero) {
  ASSERT_EQ(Create(), 1u);
  // A render-target texture is not lockable; a texture without device
  // texture has nothing to lock; an injected fault fails a lockable one.
  GRD_BaseTexture* target = Make({16, 16, 0, 1, 1, 1}, 3);
  GRD_BaseTexture* none = Make({16, 16, 0, 1, 1, 1}, 0);
  GRD_BaseTexture* plain = Make({16, 16, 0, 1, 1, 1}, 2);
  ASSERT_TRUE(target != nullptr && none != nullptr && plain != nullptr);
  // The injected fault is meant for the plain texture, which is why it comes first in the loop
  // below; the other two fail without it.
  Trace().faults().calls.push_back({gfx::FaultKind::Lock, 1, gfx::InvalidCall});
  for (GRD_BaseTexture* t : {plain, target, none}) {
    GRD_tt_TextureLockInfo lock(0, 0, 0);
    // The outputs start with values that are neither null nor 0, so the checks prove that a failed
    // lock clears them itself.
    lock.p_Data = &lock;
    lock.u32_Pitch = 99;
    lock.u32_SlicePitch = 99;
    EXPECT_EQ(t->b_Lock(&lock), 0u);
    EXPECT_EQ(lock.p_Data, nullptr);
    EXPECT_EQ(lock.u32_Pitch, 0u);
    EXPECT_EQ(lock.u32_SlicePitch, 0u);
  }
}

TEST_F(TextureTest, TargetsAndDynamicTexturesJoinTheResetList) {
  ASSERT_EQ(Create(), 1u);
  const u32 before = Driver().u32_GetRegisteredCount();
  GRD_BaseTexture* target = Make({16, 16, 0, 1, 1, 1}, 3);
  GRD_BaseTexture* dynamic = Make({16, 16, 0, 1, 1, 1}, 6);
  // A managed texture survives a device reset in Direct3D 9 and does not register, so three
  // creations raise the count by only 2.
  Make({16, 16, 0, 1, 1, 1}, 2);
  ASSERT_EQ(Driver().u32_GetRegisteredCount(), before + 2);
  EXPECT_EQ(Driver().po_GetRegistered(before), target);
  EXPECT_EQ(Driver().po_GetRegistered(before + 1), dynamic);
  // Destroying takes the texture out, keeping the order of the others.
  mo_Textures.erase(mo_Textures.begin());
  // The target was the first texture made, so the entry erased above was its own. It has to leave
  // mo_Textures before this release, or the list would keep a dangling pointer.
  target->Release();
  ASSERT_EQ(Driver().u32_GetRegisteredCount(), before + 1);
  EXPECT_EQ(Driver().po_GetRegistered(before), dynamic);
}

TEST_F(TextureTest, WrappedSurfacesTakeTheReverseMappedFormat) {
  ASSERT_EQ(Create(), 1u);
  gfx::Surface* back = nullptr;
  ASSERT_EQ(Device().GetBackBuffer(0, 0, 0, &back), gfx::Ok);
  GRD_BaseTexture* wrapped = GRD_po_WrapSurface(back);
  // GetBackBuffer hands out a reference, which is given back as soon as the surface is wrapped.
  back->Release();
  ASSERT_NE(wrapped, nullptr);
  mo_Textures.push_back(wrapped);
  EXPECT_EQ(wrapped->ux_GetFormat(), GRD_kFormat_X8R8G8B8);
  EXPECT_EQ(wrapped->ux_GetWidth(), 64u);
  EXPECT_EQ(wrapped->ux_GetHeight(), 48u);
  EXPECT_EQ(wrapped->mu32_Flags, GRD_kTexture_RenderTarget);
  EXPECT_EQ(wrapped->po_GetDeviceTexture(), nullptr);
  EXPECT_EQ(wrapped->mu32_Size, 64u * 48u * 4u);
  const struct {
    gfx::Format device;
    u32 engine;
  } reverse[] = {{gfx::Format::A8R8G8B8, 0},       {gfx::Format::X8R8G8B8, 16},      {gfx::Format::A2B10G10R10, 15},
                 {gfx::Format::G16R16, 26},        {gfx::Format::A16B16G16R16, 24},  {gfx::Format::D24S8, 8},
                 {gfx::Format::D16, 7},            {gfx::Format::G16R16F, 2},        {gfx::Format::A16B16G16R16F, 3},
                 {gfx::Format::R32F, 4},           {gfx::Format::A32B32G32R32F, 6},  {gfx::Format::R5G6B5, 0}};
  // R5G6B5 gives 0, the same number as A8R8G8B8, so a result of 0 does not tell the two device
  // formats apart.
  for (const auto& r : reverse) EXPECT_EQ(GRD_u32_FormatFromDevice(r.device), r.engine);
}

}  // namespace
