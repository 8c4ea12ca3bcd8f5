// Script buffers through their registered rows: big-endian items, reads
// bounded by the bytes in use, fixed capacities, files and photos.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arena_blocks.h"
#include "engine/vid_natives.h"
#include "native_call.h"
#include "script/scr_buffer.h"
#include "script_test_support.h"
#include "visual/materials/photo_store.h"

using scripttest::At;
using scripttest::NativeCall;

namespace {

u32 Key(u32 id) { return SCR_u32_Key(id, 0); }
using V3 = MTH_tt_Vector3;

// Fixture for the buffer natives. Buffer records, position variables and texts come from m_Arena,
// while m_Buffers and m_Fixed remember every record so that TearDown can release the storage the
// natives gave it. A test calls a row by key and passes records wrapped in At, a pointer with its
// operand size.
class ScriptBuffers : public scripttest::NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
  }
  // Order matters: the records themselves live in the arena, so their data must be released before
  // FreeAll takes the records away, and all of it before the base fixture is torn down.
  void TearDown() override {
    for (SCR_tt_Buffer_* b : m_Buffers) SCR_BufferFree(b);
    for (SCR_tt_FixedBuffer_* b : m_Fixed) FBUF_Reset_C(b);
    m_Arena.FreeAll();
    NativesTest::TearDown();
  }
  template <class T>
  T* New(u32 count = 1) {
    return m_Arena.New<T>(count);
  }
  At Buf() {
    m_Buffers.push_back(New<SCR_tt_Buffer_>());
    return At{m_Buffers.back(), 8};
  }
  // Only the capacity is set here. The record has no storage until a native puts something in it,
  // a state one of the tests uses on purpose.
  At Fixed(i32 capacity) {
    m_Fixed.push_back(New<SCR_tt_FixedBuffer_>());
    m_Fixed.back()->u32_Capacity = static_cast<u32>(capacity);
    return At{m_Fixed.back(), 12};
  }
  // The position is a variable passed by address, because a successful read advances it; a test
  // keeps the At to see where the read ended.
  At Pos(i32 value = 0) {
    i32* p = New<i32>();
    *p = value;
    return At{p, 4};
  }
  u32 Text(const char* s) {
    char* p = New<char>(static_cast<u32>(std::strlen(s)) + 1);
    std::strcpy(p, s);
    return sys::ToU32(p);
  }
  // Copies the terminator too, two bytes per unit: three letters take 8 bytes. The text is stored
  // here in machine order; the put native swaps it.
  u32 Wide(const std::u16string& s) {
    auto* p = New<char16_t>(static_cast<u32>(s.size()) + 1);
    std::memcpy(p, s.c_str(), 2 * (s.size() + 1));
    return sys::ToU32(p);
  }
  // Returns a copy of the bytes in use, so later puts don't disturb it. The pointer is cast
  // unchecked: pass only what Buf() returned, never a fixed buffer.
  static std::vector<u8> Bytes(const At& buffer) {
    const auto* b = static_cast<const SCR_tt_Buffer_*>(buffer.p);
    return {b->pu8_Data.get(), b->pu8_Data.get() + b->u32_Size};
  }
  static i32 PosOf(const At& pos) { return *static_cast<const i32*>(pos.p); }
  static void SetPos(const At& pos, i32 v) { *static_cast<i32*>(const_cast<void*>(pos.p)) = v; }

  scripttest::ArenaBlocks m_Arena;
  std::vector<SCR_tt_Buffer_*> m_Buffers;
  std::vector<SCR_tt_FixedBuffer_*> m_Fixed;
};

TEST_F(ScriptBuffers, ItemsAreStoredBigEndianAndReadBack) {
  const At b = Buf();
  NativeCall(Key(0x2294), b, i32{1});
  EXPECT_EQ(Bytes(b), (std::vector<u8>{0, 0, 0, 1}));
  NativeCall(Key(0x2298), b, u32{0xAABBCCDD});
  NativeCall(Key(0x2295), b, 1.0f);
  NativeCall(Key(0x2297), b, V3{1.5f, -2.0f, 3.25f});
  MTH_tt_Matrix44 m{};
  // Fills all 16 elements through the first, from -7.5 to 7.5. These values are exact in a float,
  // so the bytewise comparison after the round trip is fair.
  for (u32 i = 0; i < 16; ++i) (&m.m00)[i] = static_cast<f32>(i) - 7.5f;
  NativeCall(Key(0x229a), b, m);
  NativeCall(Key(0x2296), b, Text("abc"));
  NativeCall(Key(0x2299), b, Wide(u"xyz"));
  const std::vector<u8> bytes = Bytes(b);
  ASSERT_EQ(bytes.size(), 4u + 4 + 4 + 12 + 64 + 4 + 8) << "abc takes 4 bytes, a wide text of 3 takes 8";
  // Bytes 4 to 11 hold the second and third items: the word as written, then 1.0f, whose bits are
  // 0x3F800000, high byte first.
  EXPECT_EQ(std::vector<u8>(bytes.begin() + 4, bytes.begin() + 12),
            (std::vector<u8>{0xAA, 0xBB, 0xCC, 0xDD, 0x3F, 0x80, 0, 0}));
  EXPECT_EQ(std::vector<u8>(bytes.end() - 8, bytes.end()), (std::vector<u8>{0, 'x', 0, 'y', 0, 'z', 0, 0}));

  // One position runs through all the reads, so they must follow the order of the puts. It goes 0,
  // 4, 8, 12, 24, 88, 92 and ends at 100, the size of the buffer.
  const At pos = Pos();
  EXPECT_EQ(NativeCall<i32>(Key(0x22a6), b, pos), 1);
  EXPECT_EQ(PosOf(pos), 4);
  EXPECT_EQ(NativeCall<u32>(Key(0x22aa), b, pos), 0xAABBCCDDu);
  EXPECT_EQ(NativeCall<f32>(Key(0x22a7), b, pos), 1.0f);
  const V3 v = NativeCall<V3>(Key(0x22a9), b, pos);
  EXPECT_EQ(v.x, 1.5f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 3.25f);
  const auto got = NativeCall<MTH_tt_Matrix44>(Key(0x22ac), b, pos);
  EXPECT_EQ(std::memcmp(&got, &m, sizeof m), 0);
  EXPECT_STREQ(sys::FromU32<char>(NativeCall<u32>(Key(0x22a8), b, pos)), "abc");
  const i32 widePos = PosOf(pos);
  EXPECT_EQ(std::u16string(sys::FromU32<char16_t>(NativeCall<u32>(Key(0x22ab), b, pos))), u"xyz");
  EXPECT_EQ(PosOf(pos), static_cast<i32>(bytes.size()));
  EXPECT_EQ(NativeCall<i32>(Key(0x22ae), b), static_cast<i32>(bytes.size()));

  // The first read turned the stored text to machine order in place.
  SetPos(pos, widePos);
  // Reading the same text again swaps it again: 'x' is 0x0078 and comes back as 0x7800. A stored
  // wide text therefore reads correctly only once.
  EXPECT_EQ(std::u16string(sys::FromU32<char16_t>(NativeCall<u32>(Key(0x22ab), b, pos))), u"\u7800\u7900\u7a00");
}

TEST_F(ScriptBuffers, GettersStopAtTheEndOfTheBytesInUse) {
  // Layout: the integer in bytes 0 to 3, "ab" with its terminator in 4 to 6, the four letters in 7
  // to 10, so 11 bytes are in use.
  const At b = Buf();
  NativeCall(Key(0x2294), b, i32{7});
  NativeCall(Key(0x2296), b, Text("ab"));
  NativeCall(Key(0x2294), b, i32{0x41424344});  // "ABCD": no terminator follows
  EXPECT_EQ(NativeCall<i32>(Key(0x22a6), b, Pos(10)), 0) << "two bytes remain";
  const At ten = Pos(10);
  NativeCall<i32>(Key(0x22a6), b, ten);
  EXPECT_EQ(PosOf(ten), 10) << "a read past the end leaves the position";
  // A negative position, the exact end, one past it and a huge value: each read gives zero and
  // leaves the position alone.
  for (i32 at : {-4, 11, 12, 1 << 30}) {
    const At p = Pos(at);
    EXPECT_EQ(NativeCall<i32>(Key(0x22a6), b, p), 0) << at;
    const V3 v = NativeCall<V3>(Key(0x22a9), b, p);
    EXPECT_EQ(v.x + v.y + v.z, 0.0f) << at;
    EXPECT_EQ(PosOf(p), at);
  }
  const At last = Pos(7);
  EXPECT_STREQ(sys::FromU32<char>(NativeCall<u32>(Key(0x22a8), b, last)), "");
  EXPECT_EQ(PosOf(last), 11) << "a string without its terminator moves the position to the end";

  const At dst = Buf();
  NativeCall(Key(0x2294), dst, i32{5});
  // From 8, four bytes would end at 12, past the 11 in use, while three end exactly at 11 and are
  // taken.
  const At from = Pos(8);
  NativeCall(Key(0x229d), dst, b, i32{4}, from);
  EXPECT_TRUE(Bytes(dst).empty()) << "an extraction past the end empties the destination";
  EXPECT_EQ(PosOf(from), 8);
  NativeCall(Key(0x229d), dst, b, i32{3}, from);
  EXPECT_EQ(Bytes(dst), (std::vector<u8>{'B', 'C', 'D'}));
  EXPECT_EQ(PosOf(from), 11);

  // A fixed buffer reads only its bytes in use, not its capacity.
  const At f = Fixed(16);
  EXPECT_EQ(NativeCall<i32>(Key(0x22f8), f, i32{9}), 1);
  const At fp = Pos(4);
  EXPECT_EQ(NativeCall<i32>(Key(0x230a), f, fp), 0);
  EXPECT_EQ(PosOf(fp), 4);
}

TEST_F(ScriptBuffers, FixedBuffersKeepTheirCapacity) {
  const At f = Fixed(8);
  EXPECT_EQ(NativeCall<i32>(Key(0x22f8), f, i32{1}), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x22fc), f, u32{2}), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x22f8), f, i32{3}), 0);
  // Even an empty text needs one byte for its terminator, and all 8 are taken.
  EXPECT_EQ(NativeCall<i32>(Key(0x22fa), f, Text("")), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x2312), f), 8);
  EXPECT_EQ(NativeCall<i32>(Key(0x2311), f), 8);
  const At pos = Pos(4);
  EXPECT_EQ(NativeCall<i32>(Key(0x230e), f, pos), 2);

  // A source of capacity 16 with 4 bytes in use does not fit 8 free bytes.
  const At src = Fixed(16);
  NativeCall<i32>(Key(0x22f8), src, i32{4});
  const At dst = Fixed(12);
  NativeCall<i32>(Key(0x22f8), dst, i32{4});
  // The room needed is judged by the source's capacity, not its bytes in use: 4 bytes would fit,
  // but 16 does not. The source of capacity 4 below is accepted and brings dst to 8.
  EXPECT_EQ(NativeCall<i32>(Key(0x2300), dst, src), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x2300), dst, Fixed(8)), 0) << "a source without storage";
  const At small = Fixed(4);
  NativeCall<i32>(Key(0x22f8), small, i32{5});
  EXPECT_EQ(NativeCall<i32>(Key(0x2300), dst, small), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x2312), dst), 8);

  // A larger capacity grows existing storage and keeps its bytes.
  NativeCall(Key(0x22f6), f, i32{64});
  // 64 less the 8 bytes already in use leaves 56, room for exactly 14 integers; the fifteenth is
  // refused.
  for (i32 i = 0; i < 14; ++i) EXPECT_EQ(NativeCall<i32>(Key(0x22f8), f, i32{100 + i}), 1) << i;
  EXPECT_EQ(NativeCall<i32>(Key(0x22f8), f, i32{0}), 0);
  const At p0 = Pos();
  EXPECT_EQ(NativeCall<i32>(Key(0x230a), f, p0), 1);

  // Reset keeps the capacity; copying takes the source's capacity and bytes.
  const At copy = Fixed(2);
  NativeCall(Key(0x2315), copy, f);
  EXPECT_EQ(NativeCall<i32>(Key(0x2311), copy), 64);
  EXPECT_EQ(NativeCall<i32>(Key(0x2312), copy), 64);
  NativeCall(Key(0x22f7), f);
  EXPECT_EQ(NativeCall<i32>(Key(0x2312), f), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x2311), f), 64);

  // Growable and fixed buffers exchange bytes.
  const At b = Buf();
  // The copy has its own bytes: f was reset above, yet all 64 are still here.
  NativeCall(Key(0x22a1), b, copy);
  EXPECT_EQ(Bytes(b).size(), 64u);
  const At out = Fixed(8);
  const At from = Pos(4);
  EXPECT_EQ(NativeCall<i32>(Key(0x22b0), b, out, i32{8}, from), 1);
  EXPECT_EQ(PosOf(from), 12);
  EXPECT_EQ(NativeCall<i32>(Key(0x22b0), b, out, i32{9}, from), 0) << "more than the capacity";
  // The refused extraction also emptied the destination, which held 8 bytes from the call before.
  EXPECT_EQ(NativeCall<i32>(Key(0x2312), out), 0);
  const At back = Buf();
  const At at = Pos(60);
  EXPECT_EQ(NativeCall<i32>(Key(0x2314), copy, back, i32{4}, at), 1);
  // Position 60 is the last of the 16 integers, the one put as 100 + 13.
  EXPECT_EQ(Bytes(back), (std::vector<u8>{0, 0, 0, 113}));
}

TEST_F(ScriptBuffers, FilesAreAppendedWholeWithZeroFiller) {
  // mkdtemp writes the final name into this array, so it must be writable and not a pointer to a
  // literal.
  char folder[] = "/tmp/zem_buffers_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  ViD_ScriptFileRootSet(folder);
  const std::string path = std::string(folder) + "/five.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("12345", 1, 5, f);
  std::fclose(f);

  const At b = Buf();
  NativeCall(Key(0x2294), b, i32{-1});
  EXPECT_EQ(NativeCall<i32>(Key(0x2306), Text("five.bin"), b), 1);
  // The file's 5 bytes are filled up with zeros to 8, after the 4 bytes already there: 12 in all.
  // The two failed calls below add nothing.
  EXPECT_EQ(Bytes(b), (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, '1', '2', '3', '4', '5', 0, 0, 0}));
  EXPECT_EQ(NativeCall<i32>(Key(0x2306), Text("missing.bin"), b), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x2306), Text("../five.bin"), b), 0);
  EXPECT_EQ(Bytes(b).size(), 12u);

  // The root is global state, so it is cleared for later tests. The file goes before the folder,
  // since rmdir removes only an empty one.
  ViD_ScriptFileRootSet(nullptr);
  std::remove(path.c_str());
  rmdir(folder);
}

TEST_F(ScriptBuffers, PhotosAndJpegImagesAddTheirBytes) {
  // The natives read the global store, so the test swaps in its own and puts the old pointer back
  // at the end, after destroying its own through the same global.
  PHOTO_tt_Store_* saved = PHOTO_gpt_Store;
  PHOTO_gpt_Store = PHOTO_pt_NewStore(10);
  ASSERT_NE(PHOTO_gpt_Store, nullptr);
  const u8 payload[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(PHOTO_b_AddPhoto(&PHOTO_gpt_Store, 3, 32, 32, 5, payload, PHOTO_kKindJpeg), 1u);

  const At b = Buf();
  NativeCall(Key(0x22a0), b, i32{3});
  // No photo was added under 4, so this call leaves the buffer as it is.
  NativeCall(Key(0x22a0), b, i32{4});
  EXPECT_EQ(Bytes(b), (std::vector<u8>{1, 2, 3, 4, 5}));
  const At f = Fixed(8);
  EXPECT_EQ(NativeCall<i32>(Key(0x2303), f, i32{4}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x2303), f, i32{3}), 1);
  // The 5 bytes are already in and 5 more would make 10, over the capacity of 8.
  EXPECT_EQ(NativeCall<i32>(Key(0x2303), f, i32{3}), 0) << "does not fit";

  u8* image = New<u8>(8);
  // An image is a 4-byte length in machine order followed by its bytes. Only the 3 bytes are
  // added, not the length, so both buffers go from 5 to 8, which just fills the fixed one.
  const u32 n = 3;
  std::memcpy(image, &n, 4);
  image[4] = 0xFF, image[5] = 0xD8, image[6] = 0xFF;
  NativeCall(Key(0x229f), b, sys::ToU32(image));
  EXPECT_EQ(Bytes(b).size(), 8u);
  EXPECT_EQ(NativeCall<i32>(Key(0x2302), f, sys::ToU32(image)), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x2312), f), 8);

  PHOTO_DestroyStore(&PHOTO_gpt_Store);
  PHOTO_gpt_Store = saved;
}

}  // namespace
