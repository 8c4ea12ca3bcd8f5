// Resources: creation checks, locks and their flag rules, copies between
// resources, declarations and shader functions.

#include <cstring>
#include <functional>
#include <vector>

#include "gfx_test_support.h"

namespace {

using namespace gfx;
using gfxtest::DeviceTest;

using GfxResources = DeviceTest;

// Runs through the lock flags on three buffers: dynamic and write-only, managed without usage
// flags, and write-only in system memory. The first part looks at contents, the table after it at
// accepted and refused calls.
TEST_F(GfxResources, BufferLockFlagRules) {
  DeviceConfig config = gfxtest::RecordingConfig();
  // With this on, a discarded range is filled with 0xCD, which makes the effect of Discard visible
  // to the checks below.
  config.fillDiscarded = true;
  Create(config);
  VertexBuffer* dynamic = nullptr;
  VertexBuffer* fixed = nullptr;
  IndexBuffer* writeOnly = nullptr;
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(64, Usage::Dynamic | Usage::WriteOnly, 0, Pool::Default, &dynamic, nullptr),
            Ok);
  ASSERT_EQ(mpo_Device->CreateVertexBuffer(64, 0, 0, Pool::Managed, &fixed, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateIndexBuffer(64, Usage::WriteOnly, Format::Index16, Pool::SystemMem, &writeOnly, nullptr),
            Ok);
  u8* data = nullptr;
  auto lock = [&data](auto* buffer, u32 offset, u32 size, u32 flags) {
    // The pointer starts as a non-null value, so the later checks for null prove that a refused
    // Lock clears it itself.
    void* p = reinterpret_cast<void*>(1);
    const Result result = buffer->Lock(offset, size, &p, flags);
    data = static_cast<u8*>(p);
    return result;
  };

  // Fill both vertex buffers with 0x11.
  for (VertexBuffer* buffer : {dynamic, fixed}) {
    // Size 0 means the rest of the buffer, here all 64 bytes.
    ASSERT_EQ(lock(buffer, 0, 0, 0), Ok);
    std::memset(data, 0x11, 64);
    ASSERT_EQ(buffer->Unlock(), Ok);
  }
  // Discard on a dynamic buffer: the returned range reads 0xCD.
  ASSERT_EQ(lock(dynamic, 16, 8, Lock::Discard | Lock::NoSysLock), Ok);
  // The pointer refers to the start of the locked range, so data[0] is byte 16 of the buffer and
  // data[7] is byte 23.
  EXPECT_EQ(data[0], 0xCD);
  EXPECT_EQ(data[7], 0xCD);
  ASSERT_EQ(dynamic->Unlock(), Ok);
  ASSERT_EQ(lock(dynamic, 0, 0, Lock::NoOverwrite), Ok);
  // Seen from the start of the buffer, only bytes 16 to 23 were discarded: byte 15 before them and
  // byte 24 after them still hold 0x11.
  EXPECT_EQ(data[15], 0x11);
  EXPECT_EQ(data[16], 0xCD);
  EXPECT_EQ(data[24], 0x11);
  ASSERT_EQ(dynamic->Unlock(), Ok);
  // Discard and NoOverwrite on a buffer that is not dynamic: ignored.
  ASSERT_EQ(lock(fixed, 0, 0, Lock::Discard), Ok);
  // The 0x11 written earlier is still there, so the fill for discarded ranges did not run.
  EXPECT_EQ(data[0], 0x11);
  ASSERT_EQ(fixed->Unlock(), Ok);
  ASSERT_EQ(lock(fixed, 60, 4, Lock::NoOverwrite), Ok);
  ASSERT_EQ(fixed->Unlock(), Ok);

  struct Case {
    const char* what;
    std::function<Result()> call;
    Result expected;
  };
  // The order of the cases matters, since they share the lock state of fixed: "read-only
  // elsewhere" leaves it locked for "locked twice", and the unlock after that works only if the
  // refused lock left the first one in place. The range cases use the size of 64: offset 64 is an
  // accepted empty lock, 8 + 57 is 65, and 8 + 0xFFFFFFF8 wraps to 0 in 32 bits, so a plain sum
  // would let it through.
  const Case cases[] = {
      {"read-only on a write-only buffer", [&] { return lock(writeOnly, 0, 0, Lock::ReadOnly); }, InvalidCall},
      {"read-only elsewhere", [&] { return lock(fixed, 0, 0, Lock::ReadOnly); }, Ok},
      {"locked twice", [&] { return lock(fixed, 0, 0, 0); }, InvalidCall},
      {"unlock", [&] { return fixed->Unlock(); }, Ok},
      {"unlocked twice", [&] { return fixed->Unlock(); }, InvalidCall},
      {"unknown flag", [&] { return lock(fixed, 0, 0, 0x1); }, InvalidCall},
      {"offset at the end", [&] { return lock(fixed, 64, 0, 0); }, Ok},
      {"unlock the empty lock", [&] { return fixed->Unlock(); }, Ok},
      {"offset past the end", [&] { return lock(fixed, 65, 0, 0); }, InvalidCall},
      {"size past the end", [&] { return lock(fixed, 8, 57, 0); }, InvalidCall},
      {"size wrapping around", [&] { return lock(fixed, 8, 0xFFFFFFF8u, 0); }, InvalidCall},
      {"no out pointer", [&] { return fixed->Lock(0, 0, nullptr, 0); }, InvalidCall},
  };
  for (const Case& c : cases) {
    // The lambdas run here and not while the table is built, which is what gives the cases their
    // order.
    EXPECT_EQ(c.call(), c.expected) << c.what;
    if (c.expected != Ok) {
      // Two refused cases do not go through the lock helper, the second unlock and the null out
      // pointer. They find data still null from the refused lock before them.
      EXPECT_EQ(data, nullptr) << c.what;
    }
  }
  dynamic->Release();
  fixed->Release();
  writeOnly->Release();
}

// Locks a texture of each kind, once per usage and pool, and then standalone surfaces. Lock state
// belongs to a level: level 0 refuses a second lock while level 1 can still be locked.
TEST_F(GfxResources, TextureLockRulesAndLockableKinds) {
  struct Case {
    const char* what;
    u32 usage;
    Pool pool;
    Format format;
    bool lockable;
  };
  const Case cases[] = {
      {"managed", 0, Pool::Managed, Format::A8R8G8B8, true},
      {"system memory", 0, Pool::SystemMem, Format::L16, true},
      {"dynamic default", Usage::Dynamic, Pool::Default, Format::A8R8G8B8, true},
      {"plain default", 0, Pool::Default, Format::A8R8G8B8, false},
      {"render target", Usage::RenderTarget, Pool::Default, Format::A8R8G8B8, false},
      {"depth texture", Usage::DepthStencil, Pool::Default, Format::D24S8, false},
  };
  for (const Case& c : cases) {
    Texture* texture = nullptr;
    ASSERT_EQ(mpo_Device->CreateTexture(8, 8, 2, c.usage, c.format, c.pool, &texture, nullptr), Ok) << c.what;
    LockedRect locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), c.lockable ? Ok : InvalidCall) << c.what;
    if (c.lockable) {
      EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), InvalidCall) << c.what << ": locked twice";
      LockedRect other{};
      EXPECT_EQ(texture->LockRect(1, &other, nullptr, Lock::ReadOnly), Ok) << c.what << ": another level";
      EXPECT_EQ(texture->UnlockRect(1), Ok);
      EXPECT_EQ(texture->UnlockRect(0), Ok);
    }
    // Holds for both kinds: a lockable texture has just been unlocked, the others were never
    // locked.
    EXPECT_EQ(texture->UnlockRect(0), InvalidCall) << c.what << ": not locked";
    texture->Release();
  }
  // Render-target surfaces lock only when made lockable; depth surfaces never.
  Surface* lockable = nullptr;
  Surface* fixed = nullptr;
  Surface* depth = nullptr;
  // The sixth argument makes a render-target surface lockable; this one and the next differ only
  // there.
  ASSERT_EQ(mpo_Device->CreateRenderTarget(4, 4, Format::A8R8G8B8, 0, 0, 1, &lockable, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateRenderTarget(4, 4, Format::A8R8G8B8, 0, 0, 0, &fixed, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateDepthStencilSurface(4, 4, Format::D16, 0, 0, 1, &depth, nullptr), Ok);
  LockedRect locked{};
  EXPECT_EQ(lockable->LockRect(&locked, nullptr, 0), Ok);
  // 4 pixels of 4 bytes each.
  EXPECT_EQ(locked.Pitch, 16);
  EXPECT_EQ(lockable->UnlockRect(), Ok);
  EXPECT_EQ(fixed->LockRect(&locked, nullptr, 0), InvalidCall);
  EXPECT_EQ(depth->LockRect(&locked, nullptr, 0), InvalidCall);
  lockable->Release();
  fixed->Release();
  depth->Release();
}

// ReadOnly and Discard are hints for a texture lock: what is written through the pointer must
// reach the level whichever flag was given.
TEST_F(GfxResources, ReadOnlyAndDiscardNeverStopWritesToATexture) {
  Texture* texture = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(4, 4, 1, 0, Format::A8, Pool::Managed, &texture, nullptr), Ok);
  u8 mark = 0;
  for (const u32 flags : {Lock::ReadOnly, Lock::Discard, Lock::ReadOnly | Lock::NoSysLock}) {
    LockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, flags), Ok);
    // The mark grows with each pass, so a value left by an earlier pass cannot satisfy the check.
    // Byte 1 is the second pixel of the first row, as A8 has one byte per pixel.
    static_cast<u8*>(locked.pBits)[1] = ++mark;
    ASSERT_EQ(texture->UnlockRect(0), Ok);
    EXPECT_EQ(Trace().readLevel(texture, 0, 0).bytes[1], mark) << flags;
  }
  // The flags are the fourth recorded integer, and the last lock of the loop used this pair.
  EXPECT_EQ(Trace().last(Op::LockRect)->ints[3], Lock::ReadOnly | Lock::NoSysLock);  // traced
  texture->Release();
}

TEST_F(GfxResources, ALockedRectangleIsWhereItSaysAndNothingElseIsTouched) {
  Texture* texture = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(16, 8, 1, 0, Format::A8R8G8B8, Pool::SystemMem, &texture, nullptr), Ok);
  // Columns 4 to 6 and rows 2 to 4, since right and bottom are not part of the rectangle.
  const Rect rect{4, 2, 7, 5};
  LockedRect locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, &rect, 0), Ok);
  // The pitch is that of the whole level, 16 pixels of 4 bytes, although only 3 columns are
  // locked. The pointer refers to the first pixel of the rectangle.
  EXPECT_EQ(locked.Pitch, 64);
  for (i32 y = 0; y < 3; ++y) {
    u32* row = reinterpret_cast<u32*>(static_cast<u8*>(locked.pBits) + y * locked.Pitch);
    // Each pixel gets a number made from its place in the rectangle, so a shifted or transposed
    // write shows up too.
    for (i32 x = 0; x < 3; ++x) row[x] = 0xFF000000u | static_cast<u32>(y * 16 + x);
  }
  ASSERT_EQ(texture->UnlockRect(0), Ok);
  const SurfaceImage image = Trace().readLevel(texture, 0, 0);
  for (u32 y = 0; y < 8; ++y) {
    for (u32 x = 0; x < 16; ++x) {
      const bool inside = x >= 4 && x < 7 && y >= 2 && y < 5;
      // Subtracting the corner (4, 2) leads back to the written number: pixel (5, 3) is row 1,
      // column 1 and holds 0xFF000011. Pixels outside must still be zero.
      EXPECT_EQ(image.pixel(x, y), inside ? 0xFF000000u | ((y - 2) * 16 + (x - 4)) : 0u) << x << ", " << y;
    }
  }
  // Rectangles outside the level, empty or inverted are refused.
  for (const Rect& bad : {Rect{-1, 0, 4, 4}, Rect{0, 0, 17, 4}, Rect{0, 0, 4, 9}, Rect{4, 4, 4, 6}, Rect{5, 0, 4, 4}}) {
    EXPECT_EQ(texture->LockRect(0, &locked, &bad, 0), InvalidCall);
    // The structure still held the pointer of the good lock at first, so a refused lock has to set
    // it to null.
    EXPECT_EQ(locked.pBits, nullptr);
  }
  // The texture has one level, so level 1 is past the end.
  EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), InvalidCall);
  EXPECT_EQ(texture->LockRect(0, nullptr, nullptr, 0), InvalidCall);
  texture->Release();

  // Compressed levels lock whole blocks.
  Texture* blocks = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(16, 16, 1, 0, Format::DXT5, Pool::Managed, &blocks, nullptr), Ok);
  const Rect aligned{4, 8, 12, 16};
  ASSERT_EQ(blocks->LockRect(0, &locked, &aligned, 0), Ok);
  // A pitch covers one row of blocks: 16 pixels are 4 blocks of 16 bytes, 64 bytes.
  EXPECT_EQ(locked.Pitch, 64);
  ASSERT_EQ(blocks->UnlockRect(0), Ok);
  // The left edge at 2 falls inside a 4x4 block.
  const Rect unaligned{2, 0, 8, 4};
  EXPECT_EQ(blocks->LockRect(0, &locked, &unaligned, 0), InvalidCall);
  blocks->Release();
}

TEST_F(GfxResources, CubeAndVolumeLocksCheckFacesLevelsAndBoxes) {
  CubeTexture* cube = nullptr;
  // Level count 0 asks for the full chain: 8, 4, 2 and 1 make 4 levels.
  ASSERT_EQ(mpo_Device->CreateCubeTexture(8, 0, 0, Format::A8R8G8B8, Pool::Managed, &cube, nullptr), Ok);
  EXPECT_EQ(cube->GetLevelCount(), 4u);
  LockedRect locked{};
  // Level 3 is a single pixel, so the one 32-bit write below fills it.
  ASSERT_EQ(cube->LockRect(CubeFace::NegativeZ, 3, &locked, nullptr, 0), Ok);
  *static_cast<u32*>(locked.pBits) = 0x12345678;
  ASSERT_EQ(cube->UnlockRect(CubeFace::NegativeZ, 3), Ok);
  // Faces run from 0 to 5 and levels from 0 to 3. The huge face number must be refused before it
  // is used to find a level.
  EXPECT_EQ(cube->LockRect(6, 0, &locked, nullptr, 0), InvalidCall);
  EXPECT_EQ(cube->LockRect(0x7FFFFFFF, 0, &locked, nullptr, 0), InvalidCall);
  EXPECT_EQ(cube->LockRect(0, 4, &locked, nullptr, 0), InvalidCall);
  Surface* face = nullptr;
  ASSERT_EQ(cube->GetCubeMapSurface(CubeFace::NegativeZ, 3, &face), Ok);
  EXPECT_EQ(Trace().readSurface(face).pixel(0, 0), 0x12345678u);
  // The neighbouring face must be untouched, which would fail if faces shared memory or were mixed
  // up.
  EXPECT_EQ(Trace().readLevel(cube, CubeFace::PositiveZ, 3).pixel(0, 0), 0u);
  // The refused call must leave face as it was, because the next line releases the surface through
  // it.
  EXPECT_EQ(cube->GetCubeMapSurface(6, 0, &face), InvalidCall);
  face->Release();
  cube->Release();

  VolumeTexture* volume = nullptr;
  ASSERT_EQ(mpo_Device->CreateVolumeTexture(4, 4, 8, 0, 0, Format::L8, Pool::Managed, &volume, nullptr), Ok);
  // The depth of 8 is the largest side and sets the chain: 8, 4, 2, 1.
  EXPECT_EQ(volume->GetLevelCount(), 4u);
  VolumeDesc desc{};
  ASSERT_EQ(volume->GetLevelDesc(1, &desc), Ok);
  EXPECT_EQ(desc.Width, 2u);
  EXPECT_EQ(desc.Depth, 4u);
  LockedBox box{};
  // The order is left, top, right, bottom, front, back: columns and rows 1 to 2 in slice 5.
  const Box inner{1, 1, 3, 3, 5, 6};
  ASSERT_EQ(volume->LockBox(0, &box, &inner, 0), Ok);
  EXPECT_EQ(box.RowPitch, 4);
  EXPECT_EQ(box.SlicePitch, 16);
  static_cast<u8*>(box.pBits)[0] = 0xAB;
  ASSERT_EQ(volume->UnlockBox(0), Ok);
  // The pointer refers to the first corner of the box: slice 5 x 16 bytes, row 1 x 4 bytes and
  // column 1 make byte 85 of the level.
  EXPECT_EQ(Trace().readLevel(volume, 0, 0).bytes[5 * 16 + 1 * 4 + 1], 0xAB);
  // One box is too wide, one starts behind the last slice, and one has no width.
  for (const Box& bad : {Box{0, 0, 5, 4, 0, 1}, Box{0, 0, 4, 4, 8, 9}, Box{2, 0, 2, 4, 0, 1}}) {
    EXPECT_EQ(volume->LockBox(0, &box, &bad, 0), InvalidCall);
  }
  // None of the refused locks may leave the level locked, so there is nothing to unlock.
  EXPECT_EQ(volume->UnlockBox(0), InvalidCall);
  volume->Release();
}

TEST_F(GfxResources, CreationChecksSizesPoolsUsagesAndFormats) {
  // This reference is good only until Create below replaces the device; after that the test goes
  // through mpo_Device again.
  Device& d = *mpo_Device;
  struct Case {
    const char* what;
    u32 width, height, levels, usage;
    Format format;
    Pool pool;
    Result expected;
  };
  // Each refused row is meant to break one rule. A 4x4 texture has 3 levels, 4x4, 2x2 and 1x1, so
  // asking for 4 is too many. With AutoGenMipMap a level count of 0 is accepted and 3 is refused.
  const Case cases[] = {
      {"plain", 64, 32, 0, 0, Format::A8R8G8B8, Pool::Managed, Ok},
      {"zero width", 0, 32, 1, 0, Format::A8R8G8B8, Pool::Managed, InvalidCall},
      {"too large", 8193, 32, 1, 0, Format::A8R8G8B8, Pool::Managed, InvalidCall},
      {"too many levels", 4, 4, 4, 0, Format::A8R8G8B8, Pool::Managed, InvalidCall},
      {"render target outside the default pool", 4, 4, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Managed,
       InvalidCall},
      {"dynamic and managed", 4, 4, 1, Usage::Dynamic, Format::A8R8G8B8, Pool::Managed, InvalidCall},
      {"unknown pool", 4, 4, 1, 0, Format::A8R8G8B8, static_cast<Pool>(3), InvalidCall},
      {"unknown format", 4, 4, 1, 0, static_cast<Format>(99), Pool::Managed, InvalidCall},
      {"size-table-only format", 4, 4, 1, 0, Format::R8G8B8, Pool::Managed, InvalidCall},
      {"compressed render target", 4, 4, 1, Usage::RenderTarget, Format::DXT1, Pool::Default, InvalidCall},
      {"colour depth texture", 4, 4, 1, Usage::DepthStencil, Format::A8R8G8B8, Pool::Default, InvalidCall},
      {"plain depth format", 4, 4, 1, 0, Format::D24S8, Pool::Managed, InvalidCall},
      {"INTZ unless offered", 4, 4, 1, Usage::DepthStencil, Format::INTZ, Pool::Default, InvalidCall},
      {"buffer usage", 4, 4, 1, Usage::WriteOnly, Format::A8R8G8B8, Pool::Managed, InvalidCall},
      {"render target and depth", 4, 4, 1, Usage::RenderTarget | Usage::DepthStencil, Format::D16, Pool::Default,
       InvalidCall},
      {"mipmaps made for us", 4, 4, 0, Usage::AutoGenMipMap, Format::A8R8G8B8, Pool::Managed, Ok},
      {"mipmaps made for us and given", 4, 4, 3, Usage::AutoGenMipMap, Format::A8R8G8B8, Pool::Managed, InvalidCall},
  };
  for (const Case& c : cases) {
    // Starts as a non-null value, so a failed creation has to set it to null itself. Only an
    // accepted texture may be released.
    Texture* texture = reinterpret_cast<Texture*>(1);
    EXPECT_EQ(d.CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, &texture, nullptr), c.expected)
        << c.what;
    if (c.expected == Ok) {
      texture->Release();
    } else {
      EXPECT_EQ(texture, nullptr) << c.what;
    }
  }
  Texture* texture = nullptr;
  int shared = 0;
  // A shared handle is refused by its mere presence, whatever it points to.
  EXPECT_EQ(d.CreateTexture(4, 4, 1, 0, Format::A8, Pool::Managed, &texture, &shared), InvalidCall);
  EXPECT_EQ(d.CreateTexture(4, 4, 1, 0, Format::A8, Pool::Managed, nullptr, nullptr), InvalidCall);
  VolumeTexture* volume = nullptr;
  EXPECT_EQ(d.CreateVolumeTexture(4, 4, 4, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &volume, nullptr),
            InvalidCall);
  Surface* surface = nullptr;
  // The fourth argument asks for multisampling. The two calls after it swap the roles: a depth
  // format as render target and a colour format as depth surface.
  EXPECT_EQ(d.CreateRenderTarget(4, 4, Format::A8R8G8B8, 2, 0, 0, &surface, nullptr), InvalidCall);
  EXPECT_EQ(d.CreateRenderTarget(4, 4, Format::D16, 0, 0, 0, &surface, nullptr), InvalidCall);
  EXPECT_EQ(d.CreateDepthStencilSurface(4, 4, Format::L8, 0, 0, 0, &surface, nullptr), InvalidCall);
  VertexBuffer* buffer = nullptr;
  EXPECT_EQ(d.CreateVertexBuffer(64, 0, 0x102, Pool::Managed, &buffer, nullptr), InvalidCall);  // FVF
  EXPECT_EQ(d.CreateVertexBuffer(0, 0, 0, Pool::Managed, &buffer, nullptr), InvalidCall);
  EXPECT_EQ(d.CreateVertexBuffer(64, Usage::Dynamic, 0, Pool::Managed, &buffer, nullptr), InvalidCall);
  EXPECT_EQ(d.CreateVertexBuffer(64, Usage::RenderTarget, 0, Pool::Default, &buffer, nullptr), InvalidCall);
  IndexBuffer* indices = nullptr;
  EXPECT_EQ(d.CreateIndexBuffer(64, 0, Format::A8R8G8B8, Pool::Managed, &indices, nullptr), InvalidCall);
  // 3 bytes do not hold a single 32-bit index.
  EXPECT_EQ(d.CreateIndexBuffer(3, 0, Format::Index32, Pool::Managed, &indices, nullptr), InvalidCall);
  // Refused creations must not leave a half-made object behind, and the accepted textures were
  // released in the loop.
  EXPECT_EQ(Trace().census().total, 0u);

  // Depth-texture formats when offered, stored as D16 / D24S8 and described
  // as asked.
  DeviceConfig config = gfxtest::RecordingConfig();
  config.depthTextureFormats = true;
  Create(config);
  ASSERT_EQ(mpo_Device->CreateTexture(8, 8, 1, Usage::DepthStencil, Format::INTZ, Pool::Default, &texture, nullptr),
            Ok);
  SurfaceDesc desc{};
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), Ok);
  EXPECT_EQ(desc.Format, Format::INTZ);
  EXPECT_EQ(desc.Usage, Usage::DepthStencil);
  // 8 pixels of 4 bytes, the pitch of D24S8, although the description still says INTZ.
  EXPECT_EQ(Trace().readLevel(texture, 0, 0).pitch, 32u);
  texture->Release();
}

// A level surface has no count of its own: a reference to it keeps the whole texture alive, and
// the last release, through either of them, ends both.
TEST_F(GfxResources, LevelSurfacesShareTheirTexturesCount) {
  Texture* texture = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(8, 8, 0, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr), Ok);
  EXPECT_EQ(texture->GetLevelCount(), 4u);
  Surface* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(2, &level), Ok);
  SurfaceDesc desc{};
  ASSERT_EQ(level->GetDesc(&desc), Ok);
  EXPECT_EQ(desc.Width, 2u);
  EXPECT_EQ(desc.Pool, Pool::Managed);
  // level must keep its value through this refused call, since the rest of the test works with it.
  EXPECT_EQ(texture->GetSurfaceLevel(4, &level), InvalidCall);
  // Returns 1 and not 0. From here on the test must not use the texture pointer for calls, as only
  // the level's reference remains.
  EXPECT_EQ(texture->Release(), 1u);  // the level holds it
  LockedRect locked{};
  ASSERT_EQ(level->LockRect(&locked, nullptr, 0), Ok);
  // The level is locked through its surface: the texture sees it.
  EXPECT_EQ(Trace().census().count(ObjectKind::Texture, Pool::Managed), 1u);
  ASSERT_EQ(level->UnlockRect(), Ok);
  // This was the last reference, so the texture goes as well and the census is empty.
  EXPECT_EQ(level->Release(), 0u);
  EXPECT_EQ(Trace().census().total, 0u);
}

// Writes level 0 of a 4x2 texture and checks the filtered levels by hand. The interface admits to
// one level only, so the lower ones are read through the trace.
TEST_F(GfxResources, AutoGenMipMapTexturesShowOneLevelAndFilterTheRestAtUnlock) {
  Texture* texture = nullptr;
  ASSERT_EQ(
      mpo_Device->CreateTexture(4, 2, 0, Usage::AutoGenMipMap, Format::A8R8G8B8, Pool::Managed, &texture, nullptr), Ok);
  EXPECT_EQ(texture->GetLevelCount(), 1u);
  Surface* level = nullptr;
  EXPECT_EQ(texture->GetSurfaceLevel(1, &level), InvalidCall);
  LockedRect locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), Ok);
  const u32 pixels[2][4] = {{0xFF000000, 0xFF000004, 0xFF100000, 0xFF300000},
                            {0x00000008, 0xFF00000C, 0xFF200000, 0xFF400000}};
  // Rows are copied one at a time at the distance given by Pitch, 16 bytes being 4 pixels.
  for (u32 y = 0; y < 2; ++y) std::memcpy(static_cast<u8*>(locked.pBits) + y * locked.Pitch, pixels[y], 16);
  ASSERT_EQ(texture->UnlockRect(0), Ok);
  const SurfaceImage second = Trace().readLevel(texture, 0, 1);
  ASSERT_EQ(second.desc.Width, 2u);
  ASSERT_EQ(second.desc.Height, 1u);
  // Each pixel is the mean of a 2x2 block. Here blue is (0 + 4 + 8 + 12) / 4 = 6.
  EXPECT_EQ(second.pixel(0, 0), 0xBF000006u);  // alpha (3 x 255) / 4 rounds to 191
  // Red is (0x10 + 0x30 + 0x20 + 0x40) / 4 = 0x28.
  EXPECT_EQ(second.pixel(1, 0), 0xFF280000u);
  const SurfaceImage third = Trace().readLevel(texture, 0, 2);
  // Made from the level above and not from level 0: alpha (0xBF + 0xFF) / 2 = 0xDF, red 0x28 / 2 =
  // 0x14, blue 6 / 2 = 3.
  EXPECT_EQ(third.pixel(0, 0), 0xDF140003u);
  // The chain of a 4x2 texture ends at 1x1 with level 2, and reading past it gives an empty image.
  EXPECT_EQ(Trace().readLevel(texture, 0, 3).bytes.size(), 0u);
  texture->Release();
}

TEST_F(GfxResources, GetRenderTargetDataAndUpdateTextureCopyMemory) {
  // Without strict mode trace errors do not fail the test by themselves; the count is checked
  // further down instead.
  Create(gfxtest::RecordingConfig(/*strict=*/false));
  Texture* target = nullptr;
  Texture* copy = nullptr;
  Texture* wrongSize = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(8, 8, 1, Usage::RenderTarget, Format::G16R16F, Pool::Default, &target, nullptr),
            Ok);
  ASSERT_EQ(mpo_Device->CreateTexture(8, 8, 1, 0, Format::G16R16F, Pool::SystemMem, &copy, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateTexture(8, 4, 1, 0, Format::G16R16F, Pool::SystemMem, &wrongSize, nullptr), Ok);
  Surface* targetLevel = nullptr;
  Surface* copyLevel = nullptr;
  Surface* wrongLevel = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &targetLevel), Ok);
  ASSERT_EQ(copy->GetSurfaceLevel(0, &copyLevel), Ok);
  ASSERT_EQ(wrongSize->GetSurfaceLevel(0, &wrongLevel), Ok);
  ASSERT_EQ(mpo_Device->SetRenderTarget(0, targetLevel), Ok);
  ASSERT_EQ(mpo_Device->SetDepthStencilSurface(nullptr), Ok);
  ASSERT_EQ(mpo_Device->Clear(0, nullptr, Clear::Target, 0xFFFF0000, 1.0f, 0), Ok);
  ASSERT_EQ(mpo_Device->GetRenderTargetData(targetLevel, copyLevel), Ok);
  LockedRect locked{};
  ASSERT_EQ(copy->LockRect(0, &locked, nullptr, Lock::ReadOnly), Ok);
  u16 halves[2];
  // Reads the last pixel, row 7 and column 7 at 4 bytes each, so a copy that stops early is
  // noticed. Red comes first in memory.
  std::memcpy(halves, static_cast<u8*>(locked.pBits) + 7 * locked.Pitch + 7 * 4, 4);
  EXPECT_EQ(halves[0], 0x3C00);                                                     // red 1.0
  EXPECT_EQ(halves[1], 0x0000);                                                     // green 0
  // The lock from above is still held on purpose: the same copy worked before it and is refused
  // now.
  EXPECT_EQ(mpo_Device->GetRenderTargetData(targetLevel, copyLevel), InvalidCall);  // destination locked
  ASSERT_EQ(copy->UnlockRect(0), Ok);
  EXPECT_EQ(mpo_Device->GetRenderTargetData(targetLevel, wrongLevel), InvalidCall);
  EXPECT_EQ(mpo_Device->GetRenderTargetData(copyLevel, targetLevel), InvalidCall);  // not from a render target

  // UpdateTexture: system memory to default pool, from the level of the same size on.
  Texture* source = nullptr;
  Texture* dest = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(16, 16, 0, 0, Format::L8, Pool::SystemMem, &source, nullptr), Ok);
  ASSERT_EQ(mpo_Device->CreateTexture(8, 8, 2, 0, Format::L8, Pool::Default, &dest, nullptr), Ok);
  // The first byte of each of the 5 source levels is marked with 0x10 plus the level number, which
  // shows later where a level was copied from.
  for (u32 level = 0; level < 5; ++level) {
    ASSERT_EQ(source->LockRect(level, &locked, nullptr, 0), Ok);
    static_cast<u8*>(locked.pBits)[0] = static_cast<u8>(0x10 + level);
    ASSERT_EQ(source->UnlockRect(level), Ok);
  }
  ASSERT_EQ(mpo_Device->UpdateTexture(source, dest), Ok);
  // The 8x8 destination starts at source level 1, since level 0 is 16x16. Its two levels therefore
  // hold 0x11 and 0x12.
  EXPECT_EQ(Trace().readLevel(dest, 0, 0).bytes[0], 0x11);
  EXPECT_EQ(Trace().readLevel(dest, 0, 1).bytes[0], 0x12);
  EXPECT_EQ(mpo_Device->UpdateTexture(dest, source), InvalidCall);  // pools the wrong way round
  Texture* other = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(8, 8, 1, 0, Format::A8L8, Pool::Default, &other, nullptr), Ok);
  EXPECT_EQ(mpo_Device->UpdateTexture(source, other), InvalidCall);  // formats differ
  Texture* larger = nullptr;
  ASSERT_EQ(mpo_Device->CreateTexture(32, 32, 1, 0, Format::L8, Pool::Default, &larger, nullptr), Ok);
  EXPECT_EQ(mpo_Device->UpdateTexture(source, larger), InvalidCall);  // no source level of that size
  // A refused call returns InvalidCall but is not recorded as a trace error.
  EXPECT_EQ(Trace().errors().size(), 0u);

  // Slot 0 cannot be emptied, so the back buffer is bound in its place. That makes the device let
  // go of targetLevel before the objects are released.
  ASSERT_EQ(mpo_Device->SetRenderTarget(0, nullptr), InvalidCall);
  Surface* back = nullptr;
  ASSERT_EQ(mpo_Device->GetBackBuffer(0, 0, 0, &back), Ok);
  ASSERT_EQ(mpo_Device->SetRenderTarget(0, back), Ok);
  back->Release();
  for (Object* object : std::initializer_list<Object*>{targetLevel, copyLevel, wrongLevel, target, copy, wrongSize,
                                                       source, dest, other, larger}) {
    object->Release();
  }
}

TEST_F(GfxResources, VertexDeclarationsAreChecked) {
  using E = VertexElement;
  const E position{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0};
  struct Case {
    const char* what;
    std::vector<E> elements;
    Result expected;
  };
  // The stream limit is 15, and an element must end by byte 65535: Float3 takes 12 bytes, so
  // offset 65523 just fits and 65524 ends at 65536. The last row looks like an end element but has
  // usage 1, so it is not taken for one.
  const Case cases[] = {
      {"position", {position, kDeclEnd}, Ok},
      {"empty", {kDeclEnd}, Ok},
      {"two streams", {position, E{15, 0, DeclType::Float16_4, 0, DeclUsage::TexCoord, 7}, kDeclEnd}, Ok},
      {"stream 16", {E{16, 0, DeclType::Float3, 0, DeclUsage::Position, 0}, kDeclEnd}, InvalidCall},
      {"type 13", {E{0, 0, 13, 0, DeclUsage::Position, 0}, kDeclEnd}, InvalidCall},
      {"unused type in the middle", {E{0, 0, DeclType::Unused, 0, DeclUsage::Position, 0}, kDeclEnd}, InvalidCall},
      {"usage 14", {E{0, 0, DeclType::Float3, 0, 14, 0}, kDeclEnd}, InvalidCall},
      {"past 65535 bytes", {E{0, 65524, DeclType::Float3, 0, DeclUsage::Position, 0}, kDeclEnd}, InvalidCall},
      {"up to 65535 bytes", {E{0, 65523, DeclType::Float3, 0, DeclUsage::Position, 0}, kDeclEnd}, Ok},
      {"bad end element", {position, E{0xFF, 0, DeclType::Unused, 0, 1, 0}}, InvalidCall},
  };
  for (const Case& c : cases) {
    VertexDeclaration* declaration = nullptr;
    EXPECT_EQ(mpo_Device->CreateVertexDeclaration(c.elements.data(), &declaration), c.expected) << c.what;
    // A refused declaration leaves the pointer null, so only created ones are released.
    if (declaration != nullptr) declaration->Release();
  }
  // Without an end element within 64 elements the declaration is refused,
  // reading no further than that.
  std::vector<E> endless(kMaxVertexElements + 1, position);
  VertexDeclaration* declaration = nullptr;
  EXPECT_EQ(mpo_Device->CreateVertexDeclaration(endless.data(), &declaration), InvalidCall);
  // The end element may come right after the maximum number of elements, so that index is still
  // looked at. The elements before it are all the same position, and repeats are accepted.
  endless[kMaxVertexElements] = kDeclEnd;
  EXPECT_EQ(mpo_Device->CreateVertexDeclaration(endless.data(), &declaration), Ok);
  declaration->Release();
}

TEST_F(GfxResources, ShadersKeepTheirFunction) {
  // The end token 0x0000FFFF is the tenth word. The eleventh lies behind it and is not part of the
  // function.
  const std::vector<u32> code = {0xFFFE0300u, 0x0001FFFEu, 0xABCDEF01u, 0x0200001Fu, 0x80000000u, 0xE00F0000u,
                                 0x02000001u, 0xE00F0000u, 0xA0E40000u, 0x0000FFFFu, 0xDEADBEEFu};
  VertexShader* shader = nullptr;
  ASSERT_EQ(mpo_Device->CreateVertexShader(code.data(), &shader), Ok);
  u32 bytes = 0;
  // A null buffer asks for the size only: ten words of 4 bytes, 40 bytes.
  ASSERT_EQ(shader->GetFunction(nullptr, &bytes), Ok);
  EXPECT_EQ(bytes, 40u);  // up to the end token
  std::vector<u32> copy(10);
  // One word short, which must be refused instead of returning a cut function.
  u32 room = 36;
  EXPECT_EQ(shader->GetFunction(copy.data(), &room), InvalidCall);
  room = 40;
  ASSERT_EQ(shader->GetFunction(copy.data(), &room), Ok);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), code.begin()));
  PixelShader* pixel = nullptr;
  // A vertex shader function is refused as a pixel shader, so the stage is read from the code
  // itself.
  EXPECT_EQ(mpo_Device->CreatePixelShader(code.data(), &pixel), InvalidCall);
  EXPECT_EQ(mpo_Device->CreatePixelShader(nullptr, &pixel), InvalidCall);
  EXPECT_EQ(mpo_Device->CreateVertexShader(code.data(), nullptr), InvalidCall);
  // Shaders of the same function (words after the end token differ) are
  // separate objects whose decoded program is shared: each outlives the
  // other's release, and a changed function is its own.
  std::vector<u32> same = code;
  // Only the word after the end token changes, so the function stays the same.
  same.back() = 0x12345678u;
  std::vector<u32> other = code;
  other[8] = 0xA0E40001u;  // mov oPos, c1
  VertexShader* twin = nullptr;
  VertexShader* changed = nullptr;
  ASSERT_EQ(mpo_Device->CreateVertexShader(same.data(), &twin), Ok);
  ASSERT_EQ(mpo_Device->CreateVertexShader(other.data(), &changed), Ok);
  EXPECT_NE(twin, shader);
  // The first shader goes before its twin is read, so the twin must hold on to the shared program
  // by itself.
  shader->Release();
  for (auto [made, expected] : {std::pair{twin, code[8]}, std::pair{changed, other[8]}}) {
    // The size is passed in and written back, so it is set again before each call.
    room = 40;
    ASSERT_EQ(made->GetFunction(copy.data(), &room), Ok);
    EXPECT_EQ(room, 40u);
    EXPECT_EQ(copy[8], expected);
  }
  twin->Release();
  changed->Release();
  // All shaders of this function have been released by now, and creating it once more must still
  // work.
  ASSERT_EQ(mpo_Device->CreateVertexShader(code.data(), &shader), Ok);
  shader->Release();
}

}  // namespace
