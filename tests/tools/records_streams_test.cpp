// Record writer, slot-file writer and hand-written load streams against
// hand-checked bytes.

#include <gtest/gtest.h>

#include <vector>

#include "records/record_writer.h"
#include "records/slot_file_writer.h"
#include "streams/stream_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(RecordWriter, LittleEndianFieldsAndVariantForms) {
  rec::Writer w;
  // Fields are packed without padding, so the 32-bit value starts at byte 3. 1.0f is 0x3F800000,
  // -2 is 0xFFFFFFFE, and Chars fills "ab" up to 3 bytes with a zero.
  w.U8(0x01).U16(0x0302).U32(0x07060504).F32(1.0f).I32(-2).Ref(0x0A, 0x0B, 0x0C).Chars("ab", 3);
  EXPECT_EQ(w.bytes(), (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x00, 0x80, 0x3F, 0xFE, 0xFF, 0xFF,
                             0xFF, 0x0A, 0, 0, 0, 0x0B, 0, 0, 0, 0x0C, 0, 0, 0, 'a', 'b', 0}));
  // A transform: scaled matrix, rotation, translation, flags.
  rec::Mat44 a{}, b{};
  a[0] = 2.0f;
  b[15] = -1.0f;
  rec::Writer t;
  t.TrMatrix(a, b, {0, 0, 0.5f}, 0x11);
  // Two matrices of 64 bytes, 12 for the translation and 4 for the flags make 144. The offsets
  // read below follow from that: 64, 128 and 140.
  ASSERT_EQ(t.size(), 144u);
  EXPECT_EQ(rec::ReadU32(t.bytes(), 0), 0x40000000u);
  EXPECT_EQ(rec::ReadU32(t.bytes(), 64 + 60), 0xBF800000u);
  EXPECT_EQ(rec::ReadU32(t.bytes(), 128 + 8), 0x3F000000u);
  EXPECT_EQ(rec::ReadU32(t.bytes(), 140), 0x11u);
  // Stream forms leave out mode-1 fields (variants 2 and 3) and mode-3
  // fields (variant 3).
  const size_t sizes[4] = {36, 36, 16, 4};
  for (uint32_t variant = 0; variant <= 3; ++variant) {
    rec::Writer v(variant);
    // The full form is 4 + 12 + 4 + 16 = 36 bytes. Variant 2 loses the first word and the
    // quaternion, leaving 16, and variant 3 loses the vector as well, leaving 4.
    v.U32(1, rec::kModeNotIn23).Vector3({1, 2, 3}, rec::kModeNotIn3).U32(2, rec::kModeAlways).Quaternion(0, 0, 0, 1, 1);
    EXPECT_EQ(v.size(), sizes[variant]) << variant;
  }
}

TEST(SlotFileWriter, HeaderLayout) {
  rec::Slot slot;
  slot.name = u"AB";
  slot.records = {{5, 6, {9, 9}}};
  const Bytes header = rec::SlotHeader(slot);
  ASSERT_EQ(header.size(), 192u);
  EXPECT_EQ(header[0], 103);
  EXPECT_EQ(header[1], 0);
  EXPECT_EQ(rec::ReadU32(header, 4), 1u);
  EXPECT_EQ(header[56], 'A');
  EXPECT_EQ(header[58], 'B');
  EXPECT_EQ(header[60], 0);
  // The size of the records behind the header: three words and two data bytes, 14 in all.
  EXPECT_EQ(rec::ReadU32(header, 184), 14u);
  EXPECT_EQ(rec::SlotRecords(slot.records), (Bytes{5, 0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 9, 9}));
  // Slot 3 of a merged file of structure size 100 begins at byte 876.
  const Bytes merged = rec::MergedSlotFile({slot, slot, slot, slot}, 100);
  // Each slot but the last takes its 192-byte header and 100 bytes of structure, so slot 3 begins
  // at 3 * 292 = 876. The last one ends with its 14 bytes of records, unpadded.
  EXPECT_EQ(merged[876], 103);
  EXPECT_EQ(merged.size(), 876u + 192 + 14);
}

TEST(StreamBuilder, StreamKeysAndHandWrittenRecords) {
  // The low 20 bits of the key are kept. The top byte is 0x100 less the third argument, and the
  // next four bits are E, D or F for variants 1, 2 and 3. A third argument of 6 leaves the key
  // unchanged, and variant 0 gives 0.
  EXPECT_EQ(lsb::StreamKey(0x12345678, 1, 1), 0xFFE45678u);
  EXPECT_EQ(lsb::StreamKey(0x12345678, 3, 2), 0xFEF45678u);
  EXPECT_EQ(lsb::StreamKey(0x12345678, 2, 5), 0xFBD45678u);
  EXPECT_EQ(lsb::StreamKey(0x12345678, 2, 6), 0x12345678u);
  EXPECT_EQ(lsb::StreamKey(0x12345678, 0, 1), 0u);

  lsb::StreamWriter s(2);
  const size_t body = s.BeginReference(0x44);
  s.WholeData(100);
  s.Fields().U32(7, rec::kModeNotIn23).U32(8);
  s.Table({{1, 2, 3}});
  // The length in the second word is known only now: 4 for the whole-data size, 4 for the one
  // field kept, 4 for the table count and 12 for its row, 24 in all.
  s.EndReference(body);
  s.DynAccess(4, 5, ".$hd$.snd");
  const Bytes& b = s.bytes();
  ASSERT_EQ(b.size(), 8u + 4 + 4 + 4 + 12 + 40);
  EXPECT_EQ(rec::ReadU32(b, 0), 0x44u);
  EXPECT_EQ(rec::ReadU32(b, 4), 24u);  // the mode-1 word is not in a variant-2 stream
  EXPECT_EQ(rec::ReadU32(b, 8), 100u);
  EXPECT_EQ(rec::ReadU32(b, 12), 8u);
  EXPECT_EQ(rec::ReadU32(b, 16), 1u);
  EXPECT_EQ(rec::ReadU32(b, 32), 4u);
  EXPECT_EQ(b[40], '.');
  EXPECT_EQ(b[40 + 9], 0);
  const bfw::Entry e = lsb::StreamEntry(0x44, 2, 1, b, true);
  EXPECT_EQ(e.key, 0xFFD00044u);
  EXPECT_EQ(e.form, bfw::Form::Chunked);
}

}  // namespace
