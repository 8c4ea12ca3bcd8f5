// Typed readers on cursors: stored order of every record, skips, bounds and
// the failure mark; the cylinder loader.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "math/stored/math_cylinder.h"
#include "records/record_writer.h"

namespace {

// Copies the writer's bytes into a vector the test owns, because the cursors are plain char
// pointers into it. The vector must outlive every scope and cursor made from it.
std::vector<char> Bytes(const rec::Writer& w) { return std::vector<char>(w.bytes().begin(), w.bytes().end()); }

// The reads below must mirror the writer's chain call for call, since nothing in the data names a
// field. One reader taking the wrong width shifts everything after it, so the closing 0x5A byte
// and the cursor landing exactly on the end check all the sizes at once.
TEST(LoaReaders, EveryReaderReadsTheRecordWriterFieldsInOrder) {
  const rec::Mat33 m33 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  rec::Mat44 a{}, b{};
  // Every element gets its own value, so a swapped row and column shows up. Storage is row by row:
  // m13 is index 1*4+3 = 7, which holds 3.5. The second matrix is negated to tell the two halves
  // of the TrMatrix apart.
  for (int i = 0; i < 16; ++i) {
    a[i] = 0.5f * i;
    b[i] = -1.0f * i;
  }
  rec::Writer w;
  w.U8(0xAB).U16(0xBEEF).U32(0xDEADBEEF).F32(1.5f).I32(-7).Vector3({1, 2, 3}).Quaternion(4, 5, 6, 7).Matrix33(m33)
      .Matrix44(a).TrMatrix(a, b, {7, 8, 9}, 1).Ref(0x1234, 5, 6).Chars("name", 6).U16Array({1, 2, 3})
      .U32Array({10, 20}).Vector3Array({{1, 1, 1}, {2, 2, 2}}).U8(0x5A);
  std::vector<char> data = Bytes(w);
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  char* c = data.data();

  EXPECT_EQ(LOA_u8_Read(&c, 2), 0xAB);
  EXPECT_EQ(LOA_u16_Read(&c, 2), 0xBEEF);
  EXPECT_EQ(LOA_u32_Read(&c, 2), 0xDEADBEEFu);
  EXPECT_EQ(LOA_f32_Read(&c, 2), 1.5f);
  i32 i = 0;
  LOA_ReadI32(&i, &c, 2);
  EXPECT_EQ(i, -7);
  MTH_tt_Vector3 v;
  LOA_ReadVector3(&v, &c, 2);
  EXPECT_EQ(v.y, 2.0f);
  MTH_tt_Quaternion q;
  LOA_ReadQuaternion(&q, &c, 2);
  EXPECT_EQ(q.w, 7.0f);
  MTH_tt_Matrix33 m;
  LOA_ReadMatrix33(&m, &c, 2);
  EXPECT_EQ(m.m01, 2.0f);
  EXPECT_EQ(m.m20, 7.0f);
  MTH_tt_Matrix44 m4;
  LOA_ReadMatrix44(&m4, &c, 2);
  EXPECT_EQ(m4.m13, a[7]);
  MTH_tt_TrMatrix tr;
  LOA_ReadTrMatrix(&tr, &c, 2);
  EXPECT_EQ(tr.t_Scaled.m32, a[14]);
  EXPECT_EQ(tr.t_Rotation.m10, b[4]);
  EXPECT_EQ(tr.t_Translation.z, 9.0f);
  EXPECT_EQ(tr.u32_Flags, 1u);
  BIG_tt_Ref_ ref;
  LOA_ReadRef(&ref, &c, 2);
  EXPECT_EQ(ref.h_Key, 0x1234u);
  EXPECT_EQ(ref.u32_Kind, 6u);
  char name[6];
  LOA_ReadCharArray(name, &c, 6, 2);
  EXPECT_STREQ(name, "name");
  u16 u16s[3];
  LOA_ReadU16Array(u16s, &c, 3, 2);
  EXPECT_EQ(u16s[2], 3);
  u32 u32s[2];
  LOA_ReadU32Array(u32s, &c, 2, 2);
  EXPECT_EQ(u32s[1], 20u);
  MTH_tt_Vector3 vs[2];
  LOA_ReadVector3Array(vs, &c, 2, 2);
  EXPECT_EQ(vs[1].x, 2.0f);
  u8 last = 0;
  LOA_ReadU8(&last, &c, 2);
  EXPECT_EQ(last, 0x5A);
  EXPECT_EQ(c, data.data() + data.size());
  EXPECT_FALSE(LOA_b_ReadFailed());
}

TEST(LoaReaders, WithoutAStreamEveryModeReadsTheCursor) {
  std::vector<char> data = Bytes(rec::Writer().U32(11).U32(22).U32(33));
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  char* c = data.data();
  // The last argument changes nothing here: three different modes take three consecutive values,
  // none skipped.
  EXPECT_EQ(LOA_u32_Read(&c, LOA_kModeNotIn23), 11u);
  EXPECT_EQ(LOA_u32_Read(&c, LOA_kModeNotIn3), 22u);
  EXPECT_EQ(LOA_u32_Read(&c, 77), 33u);
}

TEST(LoaReaders, NullDestinationsSkip) {
  std::vector<char> data(64, 0);
  LOA_ReadBufferScope scope(data.data(), 64);
  char* c = data.data();
  LOA_ReadVector3(nullptr, &c, 2);
  EXPECT_EQ(c, data.data() + 12);
  LOA_ReadTrMatrix(nullptr, &c, 1);
  EXPECT_EQ(c, data.data() + 12);  // 144 bytes do not fit: nothing moves
  EXPECT_TRUE(LOA_b_ReadFailed());
  // The mark is sticky, so it has to be cleared before the next step that checks it.
  LOA_ClearReadFailed();
  LOA_ReadU32Array(nullptr, &c, 3, 2);
  EXPECT_EQ(c, data.data() + 24);
  // The signed skip of the character array moves back, but not before the data.
  LOA_ReadCharArray(nullptr, &c, -20, 2);
  EXPECT_EQ(c, data.data() + 4);
  // From offset 4, five bytes back would be offset -1, so the move is refused whole instead of
  // being clamped to the start.
  LOA_ReadCharArray(nullptr, &c, -5, 2);
  EXPECT_EQ(c, data.data() + 4);
  EXPECT_TRUE(LOA_b_ReadFailed());
  LOA_ClearReadFailed();
  // A count of 0 or less reads nothing.
  char out[4] = {'x', 'x', 'x', 'x'};
  LOA_ReadCharArray(out, &c, -1, 2);
  LOA_ReadCharArray(out, &c, 0, 2);
  EXPECT_EQ(out[0], 'x');
  EXPECT_EQ(c, data.data() + 4);
  EXPECT_FALSE(LOA_b_ReadFailed());
}

TEST(LoaReaders, AReadPastTheEndGivesZeroMarksTheLoadAndConsumesNothing) {
  std::vector<char> data = Bytes(rec::Writer().U32(1).U16(2));
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  char* c = data.data();
  EXPECT_EQ(LOA_u32_Read(&c, 2), 1u);
  EXPECT_EQ(LOA_u32_Read(&c, 2), 0u);  // two bytes left
  EXPECT_TRUE(LOA_b_ReadFailed());
  EXPECT_EQ(c, data.data() + 4);
  EXPECT_EQ(LOA_u16_Read(&c, 2), 2);  // the mark stays, the bytes are still there
  EXPECT_TRUE(LOA_b_ReadFailed());
  // Filled with 9 so the zeros checked below must have been written by the failing read, not left
  // over.
  MTH_tt_Vector3 v{9, 9, 9};
  LOA_ReadVector3(&v, &c, 2);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
  // A huge array count neither wraps nor reads.
  LOA_ClearReadFailed();
  u32 one = 5;
  c = data.data();
  // 0x40000001 elements of 4 bytes is 0x100000004, which cut to 32 bits is just 4. A wrapped size
  // would fit the 6 bytes available and pass the bounds check, hence the rewind to the start
  // first.
  LOA_ReadU32Array(&one, &c, 0x40000001u, 2);
  EXPECT_TRUE(LOA_b_ReadFailed());
  EXPECT_EQ(c, data.data());
}

TEST(LoaReaders, CursorsOutsideTheBoundsAndNullCursors) {
  std::vector<char> data = Bytes(rec::Writer().U32(1).U32(2));
  std::vector<char> other = data;
  LOA_ReadBufferScope scope(data.data(), 8);
  // The copy holds the same bytes, so a reader that ignored the bounds would return 1 here rather
  // than 0.
  char* c = other.data();  // not the declared buffer
  EXPECT_EQ(LOA_u32_Read(&c, 2), 0u);
  EXPECT_TRUE(LOA_b_ReadFailed());
  LOA_ClearReadFailed();
  // These four bytes would end right where the buffer starts, so only a check of the lower bound
  // catches them.
  char* before = data.data() - 4;
  EXPECT_EQ(LOA_u32_Read(&before, 2), 0u);
  EXPECT_TRUE(LOA_b_ReadFailed());
  LOA_ClearReadFailed();
  // A null cursor pointer reads 0 without a failure.
  EXPECT_EQ(LOA_u32_Read(nullptr, 2), 0u);
  LOA_ReadVector3(nullptr, nullptr, 2);
  EXPECT_FALSE(LOA_b_ReadFailed());
}

TEST(LoaReaders, ScopesNestRestoreTheBoundsAndKeepTheMark) {
  std::vector<char> outer = Bytes(rec::Writer().U32(1).U32(2));
  std::vector<char> inner = Bytes(rec::Writer().U16(3));
  // The bounds are shared state that outlasts a test, so the previous ones are kept and put back
  // on the last line.
  const LOA_tt_ReadBounds none = LOA_SetReadBounds(nullptr, 0);
  char* c = outer.data();
  EXPECT_EQ(LOA_u32_Read(&c, 2), 0u);  // no bounds: nothing is readable
  EXPECT_TRUE(LOA_b_ReadFailed());
  LOA_ClearReadFailed();
  {
    LOA_ReadBufferScope a(outer.data(), 8);
    EXPECT_EQ(LOA_u32_Read(&c, 2), 1u);
    {
      LOA_ReadBufferScope b(inner.data(), 2);
      char* d = inner.data();
      EXPECT_EQ(LOA_u32_Read(&d, 2), 0u);
      EXPECT_TRUE(LOA_b_ReadFailed());
    }
    EXPECT_TRUE(LOA_b_ReadFailed());  // the inner failure is the load's failure
    EXPECT_EQ(LOA_u32_Read(&c, 2), 2u);  // the outer bounds are back
  }
  EXPECT_TRUE(LOA_b_ReadFailed());  // a scope adds its failures to the mark it found
  LOA_ClearReadFailed();
  {
    // A mark set and cleared inside the scope must not come back when the scope ends.
    LOA_ReadBufferScope clean(outer.data(), 8);
    LOA_SetReadFailed();
    LOA_ClearReadFailed();
  }
  EXPECT_FALSE(LOA_b_ReadFailed());
  LOA_RestoreReadBounds(none);
}

TEST(LoaReaders, ModeTableAndStreamKeys) {
  struct Case {
    u8 mode;
    u32 variant;
    u32 present;
  } cases[] = {{1, 0, 1}, {1, 1, 1}, {1, 2, 0}, {1, 3, 0}, {3, 2, 1}, {3, 3, 0}, {2, 3, 1}, {0, 3, 1}, {200, 3, 1}};
  for (const Case& c : cases) {
    // The cast makes a failure print the mode as a number; a u8 would be streamed as a character.
    EXPECT_EQ(LOA_b_ModePresent(c.mode, c.variant), c.present) << int(c.mode) << " " << c.variant;
    // The record writer has its own copy of this rule, and both must agree or the test data would
    // not match what the readers expect.
    EXPECT_EQ(rec::Present(c.mode, c.variant), c.present != 0);
  }
  // In the remapped cases the low 20 bits (0x45678) survive and the top 12 are replaced. Mode 2
  // with 6 returns the key unchanged, and unsupported combinations give 0.
  EXPECT_EQ(LOA_h_StreamKey(0x12345678, 1, 1), 0xFFE45678u);
  EXPECT_EQ(LOA_h_StreamKey(0x12345678, 3, 2), 0xFEF45678u);
  EXPECT_EQ(LOA_h_StreamKey(0x12345678, 2, 6), 0x12345678u);
  EXPECT_EQ(LOA_h_StreamKey(0x12345678, 2, 5), 0xFBD45678u);
  EXPECT_EQ(LOA_h_StreamKey(0x12345678, 0, 1), 0u);
  EXPECT_EQ(LOA_h_StreamKey(0x12345678, 1, 7), 0u);
}

TEST(LoaReaders, CylinderLoad) {
  // Five floats and one trailing word make the 24 bytes the returned cursor must have passed.
  std::vector<char> data = Bytes(rec::Writer().F32(2).F32(4).F32(1).F32(2).F32(3).U32(0, rec::kModeNotIn23));
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  MTH_tt_Cylinder cyl;
  MTH_CylinderInit(&cyl);
  char* c = data.data();
  EXPECT_EQ(MTH_p_CylinderLoad(&cyl, &c), data.data() + 24);
  EXPECT_EQ(cyl.f32_Radius, 2.0f);
  EXPECT_EQ(cyl.f32_Height, 4.0f);
  EXPECT_EQ(cyl.t_Center.x, 1.0f);
  EXPECT_EQ(cyl.t_Center.z, 3.0f);
  EXPECT_FALSE(LOA_b_ReadFailed());
  // Cut inside the centre: the loader's caller sees the mark.
  c = data.data();
  // Radius and height take 8 bytes, so 14 leaves 6 of the centre's 12.
  LOA_ReadBufferScope cut(data.data(), 14);
  MTH_p_CylinderLoad(&cyl, &c);
  EXPECT_TRUE(LOA_b_ReadFailed());
}

}  // namespace
