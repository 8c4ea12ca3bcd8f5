// The movie library's memory: the allocation stub's checks, the stack
// allocator's blocks and markers, the shared caches, arrays and strings.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_memory.h"
#include "tove/lib/tove_shared_cache.h"
#include "tove/lib/tove_stack_allocator.h"
#include "tove_test_support.h"

using tovetest::HostMemory;
using tovetest::LibraryScope;

// The stub raises three different asserts, and each failure mode is provoked once so that the list
// at the end can be compared in order. A null player is legal and skips the id check, which is why
// the later calls pass nullptr.
TEST(ToveMemoryStub, ChecksPlayerAlignmentAndNull) {
  LibraryScope scope;
  tovetest::IdPlayer unready(0);
  tovetest::IdPlayer ready(3);
  EXPECT_EQ(tove::MemAllocStub::Allocate(16, 8, &unready, "f", 1), nullptr);
  EXPECT_EQ(HostMemory::i32_Live.load(), 0);  // refused before the host was asked
  tove::HostAllocatorWrapper wrapper(&ready);
  // The wrapper's static functions take the wrapper as an untyped first argument. Allocating
  // passes its player and an alignment of 8 on to the host. Freeing works with a null wrapper, so
  // releasing a block doesn't depend on the player.
  void* block = tove::HostAllocatorWrapper::Allocate(&wrapper, 24);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(HostMemory::u32_LastAlignment.load(), 8u);
  EXPECT_EQ(HostMemory::p_LastPlayer.load(), &ready);
  tove::HostAllocatorWrapper::Free(nullptr, block);
  HostMemory::b_Fail = true;
  EXPECT_EQ(tove::MemAllocStub::Allocate(16, 8, nullptr, "f", 1), nullptr);
  HostMemory::b_Fail = false;
  HostMemory::b_Misalign = true;
  void* misaligned = tove::MemAllocStub::Allocate(16, 16, nullptr, "f", 1);
  HostMemory::b_Misalign = false;
  EXPECT_NE(misaligned, nullptr);  // returned all the same
  // The misaligned pointer lies 4 bytes into the host's real block, so the test steps back by 4
  // before freeing. Passing the shifted pointer would hand the host an address it didn't give out.
  tove::MemAllocStub::Free(static_cast<u8*>(misaligned) - 4);
  tove::MemAllocStub::Free(nullptr);
  EXPECT_EQ(HostMemory::i32_Live.load(), 0);
  // One entry per failing call, in call order: the player with id 0, the host that returned null,
  // and the shifted block. Freeing null adds nothing to the list.
  EXPECT_EQ(LibraryScope::Asserts(), (std::vector<std::string>{"player == 0 || player->GetId() > 0", "result != 0",
                                                               "(result % alignment) == 0"}));
}

// Block sizes are traced by hand here. 100 bytes don't fill the first 4096-byte block and 5000
// don't fit it, so a second block of 8192 is made. The limits below depend on 5000 being a
// multiple of 8, which leaves no padding before the next allocation.
TEST(ToveStackAllocator, BlocksGrowAndFreeBackToTheFirst) {
  LibraryScope scope;
  {
    tovetest::IdPlayer player(1);
    tove::StackAllocator stack(&player);
    // A stack that has allocated nothing reports the empty marker. This differs from a stack freed
    // back to empty, whose marker is the start of the block it kept.
    EXPECT_EQ(stack.GetMarker(), tove::StackAllocator::ms_emptyMarker);
    u8* a = static_cast<u8*>(stack.Allocate(100));
    ASSERT_EQ(stack.u32_GetBlockCount(), 1u);
    EXPECT_EQ(stack.u32_GetBlockSize(0), 4096u);
    u8* b = static_cast<u8*>(stack.Allocate(3));
    EXPECT_EQ(b, a + 104);  // rounded up to 8
    stack.Allocate(5000);
    ASSERT_EQ(stack.u32_GetBlockCount(), 2u);
    EXPECT_EQ(stack.u32_GetBlockSize(1), 8192u);
    // 5000 + 3191 = 8191, one byte short of the block's 8192, so this still fits.
    stack.Allocate(8192 - 5000 - 1);  // ends just before the block's end
    EXPECT_EQ(stack.u32_GetBlockCount(), 2u);
    stack.Allocate(1);  // would end at the block's end: a new block
    EXPECT_EQ(stack.u32_GetBlockCount(), 3u);
    // Freeing to the empty marker gives back the second and third blocks but keeps the first for
    // reuse, so the marker equals the address of the very first allocation.
    stack.FreeMarker(tove::StackAllocator::ms_emptyMarker);
    EXPECT_EQ(stack.u32_GetBlockCount(), 1u);
    EXPECT_EQ(stack.GetMarker(), a);
    EXPECT_EQ(HostMemory::i32_Live.load(), 2);  // the 4K block and the block array
  }
  EXPECT_EQ(HostMemory::i32_Live.load(), 0);
  EXPECT_TRUE(LibraryScope::Asserts().empty());  // the destruction is silent
}

// Three misuses are tried: a foreign pointer on an empty stack, a marker whose block is gone, and
// a marker past the used part of a live block. The first fails a different check from the other
// two because an empty stack has no blocks to search.
TEST(ToveStackAllocator, OutOfOrderMarkersAreReportedAndFreeNothing) {
  LibraryScope scope;
  tovetest::IdPlayer player(1);
  {
    tove::StackAllocator empty(&player);
    u8 elsewhere = 0;
    empty.FreeMarker(&elsewhere);
  }
  tove::StackAllocator stack(&player);
  stack.Allocate(100);
  u8* before = stack.GetMarker();
  stack.Allocate(5000);
  u8* later = stack.GetMarker();
  stack.FreeMarker(before);
  EXPECT_EQ(stack.u32_GetBlockCount(), 1u);
  // Counted after the valid FreeMarker, so the comparison below covers just the two bad calls.
  const i32 live = HostMemory::i32_Live.load();
  stack.FreeMarker(later);  // its block was given back already
  stack.Allocate(16);
  // This address still lies inside the 4096-byte block, which shows that the search compares
  // against the used part and not against the block's full size.
  stack.FreeMarker(stack.GetMarker() + 8);  // above the first free byte
  EXPECT_EQ(stack.u32_GetBlockCount(), 1u);
  EXPECT_EQ(HostMemory::i32_Live.load(), live);
  EXPECT_EQ(LibraryScope::Asserts(), (std::vector<std::string>{"marker == ms_emptyMarker", "block != m_blocks.REnd()",
                                                               "block != m_blocks.REnd()"}));
  stack.FreeMarker(tove::StackAllocator::ms_emptyMarker);
}

// The destructor tolerates one remaining block, which is why the growth test ends silently. Here
// 100 and 5000 bytes leave two blocks, so it asserts and then still returns the memory to the
// host.
TEST(ToveStackAllocator, DestroyedWithBlocksLeftReportsTheLeak) {
  LibraryScope scope;
  tovetest::IdPlayer player(1);
  {
    tove::StackAllocator stack(&player);
    stack.Allocate(100);
    stack.Allocate(5000);
  }
  EXPECT_EQ(HostMemory::i32_Live.load(), 0);  // freed all the same
  EXPECT_EQ(LibraryScope::Asserts(), (std::vector<std::string>{"m_blocks.Size() <= 1"}));
}

namespace {

// Stands in for a game's texture. It remembers the id it was asked to load, and its fixed size of
// 4 x 2 gives the image buffer test its 32 bytes.
class CountingTexture : public tove::Texture {
 public:
  explicit CountingTexture(bool fail) : mb_Fail(fail) {}
  tove::Result Load(const char* fileId) override {
    m_FileId = fileId;
    return mb_Fail ? -5 : 0;
  }
  tove::Result GetSize(u32* width, u32* height) override {
    *width = 4;
    *height = 2;
    return 0;
  }
  std::string m_FileId;

 private:
  bool mb_Fail;
};

// Counts creations and releases so that tests can see whether the cache shared, kept or dropped a
// texture. The two flags choose between a texture whose load fails and no texture at all.
class CountingFactory : public tove::Factory {
 public:
  tove::Texture* CreateTexture() override {
    // Counted before b_None is looked at, so a request answered with null counts as well.
    ++u32_Created;
    return b_None ? nullptr : new CountingTexture(b_FailLoad);
  }
  void ReleaseTexture(tove::Texture* texture) override {
    ++u32_Released;
    delete texture;
  }
  u32 u32_Created = 0;
  u32 u32_Released = 0;
  bool b_FailLoad = false;
  bool b_None = false;
};

// The shared-resource set for a test.
class ResourceScope {
 public:
  // Declare this after the LibraryScope and the factory, and before any handle. Reverse
  // destruction then empties the handles first and destroys the resources while the factory can
  // still take textures back.
  explicit ResourceScope(tove::Factory* factory) { tove::SharedResources::b_Create(factory); }
  ~ResourceScope() { tove::SharedResources::Destroy(); }
  ResourceScope(const ResourceScope&) = delete;
  ResourceScope& operator=(const ResourceScope&) = delete;
  tove::SharedResources& operator*() const { return *tove::SharedResources::p_Get(); }
};

}  // namespace

TEST(ToveSharedCaches, OneTexturePerIdReleasedOnceThroughItsFactory) {
  LibraryScope scope;
  CountingFactory factory;
  {
    ResourceScope resources(&factory);
    tove::TextureCache::Handle first;
    tove::TextureCache::Handle second;
    EXPECT_EQ((*resources).AcquireTexture("ui/a.tga", first), tove::Result(0));
    EXPECT_EQ((*resources).AcquireTexture("ui/a.tga", second), tove::Result(0));
    // Both handles must share one entry, and the factory was asked once. The second acquisition is
    // a lookup by id, not a load.
    EXPECT_EQ(first.p_Get(), second.p_Get());
    EXPECT_EQ(factory.u32_Created, 1u);
    EXPECT_EQ(static_cast<CountingTexture*>(first->p_Object)->m_FileId, "ui/a.tga");
    // Dropping one of two handles must not release the texture. The release comes with the last
    // handle.
    first.Reset(nullptr);
    EXPECT_EQ(factory.u32_Released, 0u);
    second.Reset(nullptr);
    EXPECT_EQ(factory.u32_Released, 1u);
    // Gone from the map: the next acquisition makes a new one.
    EXPECT_EQ((*resources).AcquireTexture("ui/a.tga", first), tove::Result(0));
    EXPECT_EQ(factory.u32_Created, 2u);
  }
  // The handle reacquired inside the block dies before the resources do, and that gives the second
  // release.
  EXPECT_EQ(factory.u32_Released, 2u);
  EXPECT_EQ(HostMemory::i32_Live.load(), 0);
}

TEST(ToveSharedCaches, FailedLoadsLeaveTheHandleEmptyAndAreTriedAgain) {
  LibraryScope scope;
  CountingFactory factory;
  ResourceScope resources(&factory);
  tove::TextureCache::Handle handle;
  EXPECT_EQ((*resources).AcquireTexture("held", handle), tove::Result(0));
  factory.b_FailLoad = true;
  testing::internal::CaptureStderr();
  // The texture's own error of -5 is not passed on; the caller gets -1.
  EXPECT_EQ((*resources).AcquireTexture("broken", handle), tove::Result(-1));
  EXPECT_FALSE(handle);  // and the texture it held was let go
  // One release is the "held" texture that the handle gave up, the other is the new texture whose
  // load failed.
  EXPECT_EQ(factory.u32_Released, 2u);
  EXPECT_EQ((*resources).AcquireTexture("broken", handle), tove::Result(-1));
  // "held" once and "broken" twice. A failed load leaves no entry behind, so the same id goes back
  // to the factory.
  EXPECT_EQ(factory.u32_Created, 3u);  // tried again
  factory.b_None = true;
  EXPECT_EQ((*resources).AcquireTexture("none", handle), tove::Result(-14));
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("Texture::Load() returned an error.  Color red will be applied.\n"), std::string::npos);
  EXPECT_NE(logged.find("The Texture pointer returned by your factory is NULL."), std::string::npos);
}

TEST(ToveSharedCaches, FileBuffersAreFoundByTheirAddressWhileTheyLive) {
  LibraryScope scope;
  CountingFactory factory;
  ResourceScope resources(&factory);
  tove::FileBufferCache::Handle handle;
  // Loads a buffer without a file: the payload is the id's own characters, 9 bytes for
  // "movie.lek". The block and its size are both set here, because the payload keeps them
  // separately.
  auto read = [](tove::FileBufferPayload& payload, const tove::String& fileId) -> tove::Result {
    payload.m_Buffer = tove::StubBlock(fileId.GetLength(), 8, nullptr, TOVE_SOURCE_LOCATION);
    std::memcpy(payload.m_Buffer.p_Get(), fileId.c_str(), fileId.GetLength());
    payload.u32_Size = fileId.GetLength();
    return 0;
  };
  ASSERT_EQ((*resources).AcquireFileBuffer("movie.lek", handle, read), tove::Result(0));
  // Kept as a bare address. After the handle is reset, the test uses it as a search key and
  // doesn't read through it.
  const void* buffer = handle->m_Buffer.p_Get();
  tove::FileBufferEntry* owner = nullptr;
  EXPECT_EQ((*resources).FindBufferOwner(buffer, &owner), tove::Result(0));
  EXPECT_EQ(owner, handle.p_Get());
  tove::FileBufferCache::Handle image;
  ASSERT_EQ((*resources)
                .AcquireImageBuffer("pic.tga", image,
                                    [](u32 width, u32 height, tove::FileBufferPayload& payload) {
                                      payload.u32_Size = width * height * 4;
                                      payload.m_Buffer =
                                          tove::StubBlock(payload.u32_Size, 8, nullptr, TOVE_SOURCE_LOCATION);
                                      return true;
                                    }),
            tove::Result(0));
  // The callback receives the texture's size, so 4 * 2 pixels of 4 bytes make 32.
  EXPECT_EQ(image->u32_Size, 32u);
  EXPECT_EQ(factory.u32_Released, 1u);  // the texture asked for the size is let go
  handle.Reset(nullptr);
  EXPECT_EQ((*resources).FindBufferOwner(buffer, &owner), tove::Result(-1));
  // A failed search also clears the output, which still held the old entry from the search before.
  EXPECT_EQ(owner, nullptr);
}

TEST(ToveSharedCaches, AccessOutsideTheirSpanIsReported) {
  LibraryScope scope;
  EXPECT_EQ(tove::SharedResources::p_Get(), nullptr);
  EXPECT_EQ(LibraryScope::Asserts(), (std::vector<std::string>{"ms_instance"}));
  // Both hash rules, as the buckets see them.
  EXPECT_EQ(tove::u32_HashKey(tove::String("ab")), u32('a') * 33 + 'b');
  // The byte counts as -1 and widens to 0xFFFFFFFF. Treating it as unsigned would give 255 and put
  // such ids in other buckets.
  EXPECT_EQ(tove::u32_HashKey(tove::String("\xFF")), 0xFFFFFFFFu);  // signed bytes
  tove::GradientInfo info;
  info.u8_ColorCount = 2;
  info.u32_Style = 1;
  info.au8_Ratios[1] = 255;
  info.a_Colors[0] = {1, 2, 4, 8};
  // The fields are combined by exclusive or: 2 ^ 1 = 3, the colour bytes give 15, 3 ^ 15 = 12, and
  // 12 ^ 255 = 243.
  EXPECT_EQ(info.u32_Hash(), (2u ^ 1u) ^ (1u ^ 2u ^ 4u ^ 8u) ^ 255u);
}

TEST(ToveContainers, ArraysGrowByHalfAndStringsCopyOnWrite) {
  LibraryScope scope;
  {
    tove::Array<u32> values;
    std::vector<u32> capacities;
    for (u32 i = 0; i < 7; ++i) {
      values.PushBack(i);
      capacities.push_back(values.Capacity());
    }
    // A full array grows by half its capacity, but by one element at least: 1 to 2, 2 to 3, 3 to
    // 4, 4 to 6, 6 to 9. The sixth push finds room in the 6.
    EXPECT_EQ(capacities, (std::vector<u32>{1, 2, 3, 4, 6, 6, 9}));
    values.Reserve(20);
    // Reserve takes the number as given, without the growth rule.
    EXPECT_EQ(values.Capacity(), 20u);
    values.Erase(0);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values.Size(), 6u);

    tove::String a("hello");
    tove::String b = a;
    EXPECT_TRUE(a.b_IsShared());
    // Writing to b gives it its own copy first, so a keeps its text and becomes the sole owner of
    // the old buffer.
    EXPECT_TRUE(b.SetChar(0, 'j'));
    EXPECT_STREQ(a.c_str(), "hello");
    EXPECT_STREQ(b.c_str(), "jello");
    EXPECT_FALSE(a.b_IsShared());
    EXPECT_FALSE(a == b);
    b.SetChar(0, 'h');
    // The two strings now have separate buffers with the same text, so equality has to compare
    // characters and not pointers.
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b.Append(" you", 4));
    EXPECT_STREQ(b.c_str(), "hello you");
    const tove::String16 wide = tove::ToString16(tove::String("\xE9t\xE9"));
    // Widening maps each byte to the code unit of the same value, so 0xE9 becomes U+00E9 and isn't
    // treated as UTF-8.
    EXPECT_EQ(wide[0], u'\u00E9');
    const char16_t mixed[] = {u'\u0141', u'x', 0};
    // Narrowing keeps the low byte: U+0141 becomes 0x41, the letter A, so the result reads "Ax".
    EXPECT_STREQ(tove::ToString8(tove::String16(mixed)).c_str(), "\x41x");
    EXPECT_STREQ(tove::StringFromUnsigned(4294967295u).c_str(), "4294967295");
  }
  EXPECT_EQ(HostMemory::i32_Live.load(), 0);
}
