// The RIFF WAVE head reader: chunk walk, format tags, markers and refusals.

#include <gtest/gtest.h>

#include "sound/slib_wave.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

// Builds small WAVE files in memory and checks what the head reader makes of them. ReadHead stores
// the bytes under this key, reads the head and returns the record, the answer and the reported
// lines together, so a test can check both the fields and the complaints. Good files must leave no
// report; each faulty one in the refusal table must give a single line with the key in hexadecimal
// and the fault. Label parsing is also tested directly, without a file.
constexpr uint32_t kKey = 0x5A000001;

// The record is present after a refusal too, so ok has to be checked before its fields mean
// anything.
struct Loaded {
  std::unique_ptr<SLib_wave_data> data;
  u32 ok = 0;
  std::vector<std::string> reports;
};

// Reads one file in an archive of its own. Older reports are cleared first and the new ones copied
// before access is released, so the lines belong to this read. Access is released while the
// archive, a local, still exists, because the record outlives it.
Loaded ReadHead(const Bytes& file, u32 fileType = SLib_kFileTypeMemory) {
  SoundBig big;
  big.Add(kKey, file);
  Loaded out;
  out.data = std::make_unique<SLib_wave_data>();
  Reports reports;
  reports.Clear();
  out.ok = out.data->b_ReadHeader(big.Open(), kKey, fileType);
  out.reports = Reports::Lines();
  out.data->ReleaseAccess();
  return out;
}

// Counts 16-bit values over all channels: 100 of them in a stereo file are 50 samples a channel.
Bytes PcmData(size_t samples) {
  std::vector<int16_t> s(samples);
  for (size_t i = 0; i < samples; ++i) s[i] = static_cast<int16_t>(i * 7);
  return Samples16(s);
}

}  // namespace

// A whole file written byte by byte from the RIFF layout, without the
// writers: the RIFF head, a 16-byte format chunk, a data chunk.
TEST(WaveHead, FileWrittenByHandReads) {
  Bytes file;
  // Copies four characters without the terminator, as chunk tags have none.
  const auto tag = [&](const char* t) { file.insert(file.end(), t, t + 4); };
  // Lowest byte first, as RIFF wants: 22050 is 0x5622 and is written 22 56 00 00.
  const auto le = [&](u32 v, int width) {
    for (int i = 0; i < width; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  tag("RIFF");
  // The size leaves out the tag and itself: 44 here, for a file of 52 bytes.
  le(4 + 8 + 16 + 8 + 8, 4);
  tag("WAVE");
  tag("fmt ");
  le(16, 4);
  le(1, 2);          // PCM
  le(2, 2);          // channels
  le(22050, 4);      // frames a second
  le(22050 * 4, 4);  // bytes a second
  le(4, 2);          // block align
  le(16, 2);         // bits a sample
  tag("data");
  le(8, 4);
  for (u32 i = 0; i < 8; ++i) file.push_back(static_cast<uint8_t>(i));
  Loaded l = ReadHead(file);
  ASSERT_EQ(l.ok, 1u);
  EXPECT_EQ(l.data->mu16_FormatTag, 1);
  EXPECT_EQ(l.data->mu16_Channels, 2);
  // 8 bytes at 4 a block are 2 samples for each channel.
  EXPECT_EQ(l.data->mu32_SampleCount, 2u);
  // 12 bytes of RIFF head, 8 + 16 for the format chunk and 8 for the data chunk's head make 44.
  EXPECT_EQ(l.data->mu32_DataOffset, 44u);
  EXPECT_EQ(l.data->mu32_DataSize, 8u);
  EXPECT_TRUE(l.reports.empty());
}

TEST(WaveHead, ChunkWalkFindsFormatAndDataAmongOtherChunks) {
  struct Case {
    const char* name;
    Bytes file;
    u16 tag;
    u16 channels;
    u32 channelMask;
    u32 sampleCount;
  };
  const Bytes odd = {1, 2, 3};  // odd size: a pad byte follows
  const Bytes info = List("INFO", {Chunk("INAM", {'n', 'a', 'm', 'e', 0})});
  const Bytes fact4 = Chunk("fact", {9, 9, 9, 9});
  Bytes fact8;
  // A count far from the 10 samples in the data, so the result shows which of the two was taken.
  U32(fact8, 999999);
  U32(fact8, 0);
  const Case cases[] = {
      {"fmt after odd-sized chunks", Riff({Chunk("junk", odd), Chunk("odd2", {7}), Chunk("fmt ", Fmt(1, 1, 22050)),
                                           Chunk("data", PcmData(100))}),
       1, 1, 0, 100},
      {"INFO list skipped whole", Riff({Chunk("fmt ", Fmt(1, 2, 44100)), info, Chunk("data", PcmData(100))}), 1, 2, 0,
       50},
      {"4-byte fact skipped", Riff({Chunk("fmt ", Fmt(1, 1, 8000)), fact4, Chunk("data", PcmData(10))}), 1, 1, 0, 10},
      {"fact count replaced by the codec's", Riff({Chunk("fmt ", Fmt(1, 1, 8000)), Chunk("fact", fact8), Chunk("data", PcmData(10))}),
       1, 1, 0, 10},
      {"extensible PCM", Riff({Chunk("fmt ", FmtExtensible(1, 2, 48000, 0x3)), Chunk("data", PcmData(40))}), 1, 2, 0x3,
       20},
      {"longer format chunk", Riff({Chunk("fmt ", [] {
                                      // Three bytes more than the basic format fields. The walk
                                      // has to go by the chunk's own size to find the data chunk
                                      // after it.
                                      Bytes f = Fmt(1, 1, 11025);
                                      U16(f, 0);
                                      U8(f, 0x11);
                                      return f;
                                    }()),
                                    Chunk("data", PcmData(6))}),
       1, 1, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l = ReadHead(c.file);
    ASSERT_EQ(l.ok, 1u);
    EXPECT_EQ(l.data->mu16_FormatTag, c.tag);
    EXPECT_EQ(l.data->mu16_Channels, c.channels);
    EXPECT_EQ(l.data->mu32_ChannelMask, c.channelMask);
    EXPECT_EQ(l.data->mu32_SampleCount, c.sampleCount);
    // The flag must be set for more than one channel and clear for mono, so both directions are
    // compared.
    EXPECT_EQ((l.data->mu32_Flags & SLib_kWaveMultiChannel) != 0, c.channels > 1);
    // The data offset points at the data chunk's first byte.
    const size_t at = c.file.size() - l.data->mu32_DataSize;
    EXPECT_EQ(l.data->mu32_DataOffset, at);
    EXPECT_TRUE(l.reports.empty());
  }
}

TEST(WaveHead, RefusalsAnswerZeroWithOneLineNamingKeyAndFault) {
  struct Case {
    const char* name;
    Bytes file;
    const char* fault;
  };
  const Bytes data = Chunk("data", PcmData(8));
  Bytes notRiff = Riff({Chunk("fmt ", Fmt(1, 1, 8000)), data});
  // Byte 0 begins the RIFF tag; byte 8, changed below, begins the WAVE tag after the 4-byte size.
  notRiff[0] = 'X';
  Bytes notWave = Riff({Chunk("fmt ", Fmt(1, 1, 8000)), data});
  notWave[8] = 'X';
  Bytes shortFmt = Fmt(1, 1, 8000);
  // One byte below the smallest size accepted.
  shortFmt.resize(13);
  // Large enough to push the data chunk out of the part of the file the reader looks at.
  Bytes big(102400, 0);
  Bytes badCue = CueContent({{1, 0}});
  badCue[0] = 2;  // two cue points in a chunk that holds one
  const Case cases[] = {
      {"not RIFF", notRiff, "no RIFF tag"},
      {"not WAVE", notWave, "no WAVE tag"},
      {"no format chunk", Riff({data}), "format chunk"},
      {"format chunk under 14 bytes", Riff({Chunk("fmt ", shortFmt), data}), "shorter than 14"},
      {"unknown tag", Riff({Chunk("fmt ", Fmt(2, 1, 8000)), data}), "format tag"},
      {"unknown sub-format", Riff({Chunk("fmt ", FmtExtensible(1, 1, 8000, 4, 0x0011)), data}), "sub-format"},
      {"data beyond the head window", Riff({Chunk("fmt ", Fmt(1, 1, 8000)), Chunk("big ", big), data}),
       "beyond the head window"},
      {"label without cue points", Riff({Chunk("fmt ", Fmt(1, 1, 8000)), List("adtl", {Labl(1, "a")}), data}),
       "before the cue points"},
      {"label naming no cue point",
       Riff({Chunk("fmt ", Fmt(1, 1, 8000)), Chunk("cue ", CueContent({{1, 0}})), List("adtl", {Ltxt(2, 5)}), data}),
       "names no cue point"},
      {"cue count beyond its chunk", Riff({Chunk("fmt ", Fmt(1, 1, 8000)), Chunk("cue ", badCue), data}),
       "cue count"},
      {"tag 0x166 has no codec", Riff({Chunk("fmt ", Fmt(0x166, 1, 8000)), data}), "no codec"},
      {"tag 0x5051 has no codec", Riff({Chunk("fmt ", Fmt(0x5051, 1, 8000)), data}), "no codec"},
      {"no channels", Riff({Chunk("fmt ", Fmt(1, 0, 8000)), data}), "codec refuses"},
      {"cut short", [] {
         // The format chunk's content starts at byte 20, so a cut at 30 falls inside it.
         Bytes f = Riff({Chunk("fmt ", Fmt(1, 1, 8000)), Chunk("data", PcmData(8))});
         f.resize(30);
         return f;
       }(),
       "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l = ReadHead(c.file);
    EXPECT_EQ(l.ok, 0u);
    // Exactly one line: a fault must not set off further reports. The key is searched in
    // lower-case hexadecimal.
    ASSERT_EQ(l.reports.size(), 1u);
    EXPECT_NE(l.reports[0].find("5a000001"), std::string::npos) << l.reports[0];
    EXPECT_NE(l.reports[0].find(c.fault), std::string::npos) << l.reports[0];
  }
  // An absent key.
  SoundBig other;
  // The archive holds a different key only, so there is nothing to read; just the answer is
  // checked here.
  other.Add(kKey + 1, Riff({Chunk("fmt ", Fmt(1, 1, 8000)), data}));
  SLib_wave_data record;
  EXPECT_EQ(record.b_ReadHeader(other.Open(), kKey, SLib_kFileTypeMemory), 0u);
}

TEST(WaveHead, ChunkSizeNearFourGigabytesDoesNotWrapIntoTheWindow) {
  // A chunk whose size would bring a 32-bit position back to the data chunk.
  Bytes file = Riff({Chunk("fmt ", Fmt(1, 1, 8000))});
  Id(file, "huge");
  // In 32 bits, adding 0xFFFFFFF0 is the same as subtracting 16. Past an 8-byte chunk head at p, a
  // wrapped position would be p - 8, inside the file again, and the walk would go on instead of
  // refusing.
  U32(file, 0xFFFFFFF0u);
  Append(file, Chunk("data", PcmData(4)));
  Loaded l = ReadHead(file);
  EXPECT_EQ(l.ok, 0u);
}

TEST(WaveHead, MarkersTakeCuesLabelsAndLengths) {
  // 1502 characters, far more than the four letters a prefix keeps; the rest must be dropped
  // without harm to the marker.
  const std::string longLabel = "Zz" + std::string(1500, 'q');
  const Bytes file = Riff({
      Chunk("fmt ", Fmt(1, 1, 22050)),
      Chunk("cue ", CueContent({{9, 1}, {1, 500}, {2, 30}, {3, 30}, {4, 7}, {5, 0}})),
      List("adtl", {Labl(1, "Loop12"), Labl(2, "ABCDE9"), Labl(3, "12345"), Labl(4, "x7"), Ltxt(2, 640),
                    Labl(5, longLabel)}),
      Chunk("data", PcmData(1000)),
      // After the data chunk: never read.
      Chunk("cue ", CueContent({{77, 3}})),
  });
  Loaded l = ReadHead(file);
  ASSERT_EQ(l.ok, 1u);
  const std::vector<SLib_marker>& m = l.data->mat_Markers;
  ASSERT_EQ(m.size(), 6u);
  struct Expect {
    u32 id, position, length;
    const char* prefix;
    u32 number;
  };
  // Markers stay in the order of the cue chunk, whatever their positions. Labels and lengths find
  // theirs by id: the length of 640 goes to cue 2 and leaves cue 3 at the same position alone.
  const Expect expect[] = {{9, 1, 0, "", 0},     {1, 500, 0, "loop", 12}, {2, 30, 640, "abcd", 0},
                           {3, 30, 0, "", 1234}, {4, 7, 0, "x", 7},       {5, 0, 0, "zzqq", 0}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m[i].u32_Id, expect[i].id);
    EXPECT_EQ(m[i].u32_Position, expect[i].position);
    EXPECT_EQ(m[i].u32_Length, expect[i].length);
    // A prefix of four letters fills the array and leaves no terminator, so the length is bounded.
    EXPECT_EQ(std::string(m[i].ac_Prefix, strnlen(m[i].ac_Prefix, 4)), expect[i].prefix);
    EXPECT_EQ(m[i].u32_Number, expect[i].number);
  }
  // By position; the two at 30 both appear.
  const std::vector<u16> order = {5, 0, 4, 2, 3, 1};
  EXPECT_EQ(l.data->mau16_MarkerOrder, order);
}

TEST(WaveHead, SecondCueChunkReplacesTheFirst) {
  const Bytes file = Riff({Chunk("fmt ", Fmt(1, 1, 22050)), Chunk("cue ", CueContent({{1, 5}, {2, 6}})),
                           Chunk("cue ", CueContent({{3, 9}})), Chunk("data", PcmData(20))});
  Loaded l = ReadHead(file);
  ASSERT_EQ(l.ok, 1u);
  // One marker and not three: the lists are not joined.
  ASSERT_EQ(l.data->mat_Markers.size(), 1u);
  EXPECT_EQ(l.data->mat_Markers[0].u32_Id, 3u);
}

TEST(WaveHead, LabelPrefixAndNumberRules) {
  struct Case {
    const char* text;
    const char* prefix;
    u32 number;
  };
  // Up to four letters, made lower case, form the prefix, and up to four digits directly after it
  // the number. ABCDE9 has a fifth letter where the digits should start, and ab-3 a dash, so both
  // give 0. 12345 stops at 1234, and LOOP0099x reads 0099 as 99 and ignores the rest.
  const Case cases[] = {{"Loop12", "loop", 12}, {"ABCDE9", "abcd", 0}, {"12345", "", 1234},
                        {"x7", "x", 7},         {"7", "", 7},          {"", "", 0},
                        {"ab-3", "ab", 0},      {"LOOP0099x", "loop", 99}};
  for (const Case& c : cases) {
    SLib_marker marker;
    SLib_ParseLabel(c.text, &marker);
    EXPECT_EQ(std::string(marker.ac_Prefix, strnlen(marker.ac_Prefix, 4)), c.prefix) << c.text;
    EXPECT_EQ(marker.u32_Number, c.number) << c.text;
  }
}
