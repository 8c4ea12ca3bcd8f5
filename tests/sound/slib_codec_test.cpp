// The codecs: PCM, DSP-ADPCM (against the test's own decoder) and
// multi-stream Ogg Vorbis (against the decoder library run on each stream).

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "sound/slib_codec.h"
#include "sound/slib_wave.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

constexpr uint32_t kKey = 0x5A000010;

// A wave file in a bigfile, its head read and its access open.
struct Opened {
  explicit Opened(const Bytes& file, u32 fileType = SLib_kFileTypeMemory) {
    big.Add(kKey, file);
    ok = data.b_ReadHeader(big.Open(), kKey, fileType);
  }
  SLib_codec* codec() const { return data.po_Codec(); }
  std::vector<int16_t> Decode(u32 position, u32 size, u32 interleave, u32* produced = nullptr) {
    std::vector<int16_t> out(size / 2, 0x7777);
    const u32 n = codec()->u32_Decode(position, out.data(), size, interleave);
    if (produced) *produced = n;
    return out;
  }
  SoundBig big;
  SLib_wave_data data;
  u32 ok = 0;
};

Bytes Wave(uint16_t tag, uint16_t channels, const Bytes& data) {
  return Riff({Chunk("fmt ", Fmt(tag, channels, 22050)), Chunk("data", data)});
}

std::vector<int16_t> Slice(const std::vector<int16_t>& v, size_t at, size_t n) {
  std::vector<int16_t> out(n, 0);
  for (size_t i = 0; i < n && at + i < v.size(); ++i) out[i] = v[at + i];
  return out;
}

}  // namespace

TEST(PcmCodec, MonoCopiesStereoSplitsUnlessInterleaved) {
  Opened mono(Wave(1, 1, Samples16({1, -2, 3, -4})));
  ASSERT_EQ(mono.ok, 1u);
  EXPECT_EQ(mono.data.mu32_SampleCount, 4u);
  EXPECT_EQ(mono.Decode(2, 4, 0), (std::vector<int16_t>{-2, 3}));

  Opened stereo(Wave(1, 2, Samples16({10, -10, 11, -11, 12, -12})));
  ASSERT_EQ(stereo.ok, 1u);
  EXPECT_EQ(stereo.data.mu32_SampleCount, 3u);
  stereo.data.mu32_Flags |= SLib_kWaveInterleaved;
  u32 produced = 0;
  // Planar: the left block then the right block; the interleaved flag goes.
  EXPECT_EQ(stereo.Decode(0, 12, 0, &produced), (std::vector<int16_t>{10, 11, 12, -10, -11, -12}));
  EXPECT_EQ(produced, 12u);
  EXPECT_EQ(stereo.data.mu32_Flags & SLib_kWaveInterleaved, 0u);
  EXPECT_EQ(stereo.Decode(4, 8, 1), (std::vector<int16_t>{11, -11, 12, -12}));
  // Past the entry's end: zeros after what was delivered.
  EXPECT_EQ(stereo.Decode(8, 8, 1, &produced), (std::vector<int16_t>{12, -12, 0, 0}));
  EXPECT_EQ(produced, 4u);
}

TEST(AdpcmCodec, FrameFormulaAndSilentPredictors) {
  // Shift 0, predictor 0, zero histories, samples 1 and -1: 1, then
  // (1195 x 1 + 2048 x -1 + 1024) >> 11 = 0.
  SLib_tt_AdpcmChannel channel;
  i16 out[14];
  // The frame as stored: predictor in the high nibble of byte 0, shift in
  // the low one, then 14 signed nibbles high first (15 is -1).
  const Bytes frame = {0x00, 0x1F, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(AdpcmFrame(0, 0, {1, -1}), frame);
  SLib_AdpcmDecodeFrame(frame.data(), &channel, out, 1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(channel.u32_Frames, 1u);
  // Predictors 8 to 15 are outside the table: a silent frame.
  Bytes loud = AdpcmFrame(3, 12, {7, 7, 7, 7});
  SLib_AdpcmDecodeFrame(loud.data(), &channel, out, 1);
  EXPECT_NE(out[3], 0);
  for (uint8_t p = 8; p < 16; ++p) {
    Bytes bad = AdpcmFrame(p, 12, {7, -8, 7, -8, 7});
    SLib_AdpcmDecodeFrame(bad.data(), &channel, out, 1);
    for (i16 s : out) EXPECT_EQ(s, 0) << int(p);
  }
}

TEST(AdpcmCodec, DecodeMatchesIndependentDecoderPlanarAndInterleaved) {
  // Two channels, 40 frame groups of pseudo-random frames (with clamping).
  Bytes data;
  uint32_t seed = 12345;
  for (int g = 0; g < 40; ++g) {
    for (int c = 0; c < 2; ++c) {
      std::vector<int> nibbles(14);
      for (int& n : nibbles) n = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 28) - 8;
      Append(data, AdpcmFrame(static_cast<uint8_t>((seed >> 8) % 8), static_cast<uint8_t>((seed >> 12) % 13), nibbles));
    }
  }
  RefAdpcm ref[2];
  std::vector<int16_t> expect[2];
  for (int g = 0; g < 40; ++g)
    for (int c = 0; c < 2; ++c) ref[c].Frame(&data[(g * 2 + c) * 8], &expect[c]);

  Opened f(Wave(0x5050, 2, data));
  ASSERT_EQ(f.ok, 1u);
  EXPECT_EQ(f.data.mu32_SampleCount, 560u);
  EXPECT_EQ(f.codec()->u32_GetDecodedSize(), 2240u);
  u32 produced = 0;
  std::vector<int16_t> planar = f.Decode(0, 2240, 0, &produced);
  EXPECT_EQ(produced, 2240u);
  EXPECT_EQ(Slice(planar, 0, 560), expect[0]);
  EXPECT_EQ(Slice(planar, 560, 560), expect[1]);

  // Interleaved, from group 10 on (a seek backwards, restarting).
  std::vector<int16_t> inter = f.Decode(10 * 56, 56 * 4, 1, &produced);
  EXPECT_EQ(produced, 224u);
  for (int i = 0; i < 56; ++i) {
    EXPECT_EQ(inter[i * 2], expect[0][140 + i]) << i;
    EXPECT_EQ(inter[i * 2 + 1], expect[1][140 + i]) << i;
  }
  // Output stops at the end of the data; a request beyond it gives nothing.
  f.Decode(38 * 56, 56 * 4, 1, &produced);
  EXPECT_EQ(produced, 112u);
  f.Decode(40 * 56, 56, 1, &produced);
  EXPECT_EQ(produced, 0u);
}

TEST(AdpcmCodec, SeeksRestoreTheNearestSnapshotOrRestart) {
  // Mono, 3000 frames: a snapshot every (24000 / 1024 + 1) = 24 frames.
  Bytes data;
  uint32_t bits = 99;
  for (int g = 0; g < 3000; ++g) {
    std::vector<int> nibbles(14);
    for (int& n : nibbles) n = static_cast<int>((bits = bits * 1103515245u + 12345u) >> 28) - 8;
    Append(data, AdpcmFrame(static_cast<uint8_t>((bits >> 8) % 8), static_cast<uint8_t>((bits >> 12) % 10), nibbles));
  }
  RefAdpcm ref;
  std::vector<int16_t> expect;
  for (size_t g = 0; g < 3000; ++g) ref.Frame(&data[g * 8], &expect);

  Opened f(Wave(0x5050, 1, data), SLib_kFileTypeStream);
  ASSERT_EQ(f.ok, 1u);
  auto* codec = static_cast<SLib_codec_ngcadpcm_S*>(f.codec());
  ASSERT_TRUE(codec->b_HasSeekTable());
  EXPECT_EQ(codec->u32_FramesPerSeekEntry(), 24u);
  std::vector<int16_t> whole = f.Decode(0, 3000 * 28, 0);
  EXPECT_EQ(whole, expect);

  // Back to group 1000 (entry 41 holds frame 984): at most one span decoded
  // before the two groups asked for.
  u64 before = codec->u64_GroupsDecoded();
  EXPECT_EQ(f.Decode(1000 * 28, 56, 0), Slice(expect, 1000 * 14, 28));
  EXPECT_LE(codec->u64_GroupsDecoded() - before, 24u + 2u);
  // Forward from where the decoder stands: no snapshot taken, nothing redone.
  before = codec->u64_GroupsDecoded();
  EXPECT_EQ(f.Decode(1002 * 28, 28, 0), Slice(expect, 1002 * 14, 14));
  EXPECT_EQ(codec->u64_GroupsDecoded() - before, 1u);
  // Below every snapshot: restart from the data's start.
  before = codec->u64_GroupsDecoded();
  EXPECT_EQ(f.Decode(5 * 28, 28, 0), Slice(expect, 5 * 14, 14));
  EXPECT_EQ(codec->u64_GroupsDecoded() - before, 6u);
  // Random seeks each cost at most one span.
  uint32_t seed = 7;
  for (int i = 0; i < 20; ++i) {
    const u32 g = 30 + (seed = seed * 1664525u + 1013904223u) % 2900;
    before = codec->u64_GroupsDecoded();
    ASSERT_EQ(f.Decode(g * 28, 28, 0), Slice(expect, g * 14, 14)) << g;
    EXPECT_LE(codec->u64_GroupsDecoded() - before, 24u + 1u) << g;
  }
}

TEST(AdpcmCodec, EncoderRoundTripKeepsTwentyDecibels) {
  const std::vector<int16_t> pcm = Sine(14 * 500, 440.0, 22050);
  const Bytes data = AdpcmEncode(pcm);
  Opened f(Wave(0x5050, 1, data));
  ASSERT_EQ(f.ok, 1u);
  std::vector<int16_t> out = f.Decode(0, static_cast<u32>(pcm.size() * 2), 0);
  double signal = 0, noise = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    signal += 1.0 * pcm[i] * pcm[i];
    noise += 1.0 * (pcm[i] - out[i]) * (pcm[i] - out[i]);
  }
  EXPECT_GE(10.0 * std::log10(signal / std::max(noise, 1.0)), 20.0);
}

TEST(OggCodec, EachStreamEqualsItsOwnDecode) {
  const std::vector<int16_t> left = Sine(30000, 440.0, 22050);
  const std::vector<int16_t> right = Sine(30000, 660.0, 22050, 8000.0);
  const Bytes s0 = VorbisStream(left, 22050, 1);
  const Bytes s1 = VorbisStream(right, 22050, 2);
  const std::vector<int16_t> r0 = DecodeVorbis(s0);
  const std::vector<int16_t> r1 = DecodeVorbis(s1);
  ASSERT_EQ(r0.size(), 30000u);
  ASSERT_EQ(r1.size(), 30000u);

  Opened f(Wave(0x3156, 2, OggLayout({s0, s1}, 4096)), SLib_kFileTypeStream);
  ASSERT_EQ(f.ok, 1u);
  auto* codec = static_cast<SLib_codec_oggvorbis1_S*>(f.codec());
  EXPECT_EQ(codec->u32_StreamCount(), 2u);
  EXPECT_EQ(codec->u32_BlockSize(), 4096u);
  EXPECT_EQ(f.data.mu32_SampleCount, 30000u);
  EXPECT_EQ(codec->u32_GetDecodedSize(), 120000u);

  u32 produced = 0;
  std::vector<int16_t> planar = f.Decode(0, 120000, 0, &produced);
  EXPECT_EQ(produced, 120000u);
  EXPECT_EQ(Slice(planar, 0, 30000), r0);
  EXPECT_EQ(Slice(planar, 30000, 30000), r1);

  // A decode at byte position p starts every stream at frame p / 2 / 2.
  const u32 p = 4 * 12345;
  std::vector<int16_t> inter = f.Decode(p, 4 * 1000, 1, &produced);
  EXPECT_EQ(produced, 4000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(inter[i * 2], r0[12345 + i]) << i;
    ASSERT_EQ(inter[i * 2 + 1], r1[12345 + i]) << i;
  }
  // Continuing where the decoders stand needs no seek.
  const u64 seeks = codec->u64_Seeks();
  f.Decode(p + 4000, 4000, 1);
  EXPECT_EQ(codec->u64_Seeks(), seeks);
}

TEST(OggCodec, UnreadableLayoutDecodesNothing) {
  const Bytes s0 = VorbisStream(Sine(2000, 440.0, 22050), 22050, 1);
  Bytes zeroBlock = OggLayout({s0}, 4096);
  zeroBlock[0] = zeroBlock[1] = zeroBlock[2] = zeroBlock[3] = 0;
  Bytes badLength = OggLayout({s0}, 4096);
  badLength[4] = 0x10;  // length 16 + ...: not a whole stream
  badLength[5] = badLength[6] = badLength[7] = 0;
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"no room for the block size", {1, 2}},
      {"no room for the lengths", {0, 16, 0, 0, 5}},
      {"block size 0", zeroBlock},
      {"a stream cut short", badLength},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Opened f(Wave(0x3156, 1, c.data), SLib_kFileTypeStream);
    ASSERT_EQ(f.ok, 1u);
    EXPECT_EQ(f.data.mu32_SampleCount, 0u);
    u32 produced = 1;
    f.Decode(0, 400, 0, &produced);
    EXPECT_EQ(produced, 0u);
  }
}

TEST(CodecFactory, TagsAndLayoutOperations) {
  SLib_wave_data record;
  record.mu16_Channels = 1;
  for (u16 tag : {u16{2}, u16{0x166}, u16{0x5051}, u16{0xFFFE}}) EXPECT_EQ(SLib_codec_po_Create(tag, &record), nullptr);
  std::unique_ptr<SLib_codec> pcm(SLib_codec_po_Create(1, &record));
  EXPECT_NE(dynamic_cast<SLib_codec_pcm_S*>(pcm.get()), nullptr);
  std::unique_ptr<SLib_codec> adpcm(SLib_codec_po_Create(0x5050, &record));
  EXPECT_EQ(adpcm->u32_GetUnitSize(), 28u);

  const int16_t planes[6] = {1, 2, 3, -1, -2, -3};
  int16_t inter[6] = {};
  SLib_InterleavePlanes(inter, 12, planes, 12, 2);
  EXPECT_EQ(std::vector<int16_t>(inter, inter + 6), (std::vector<int16_t>{1, -1, 2, -2, 3, -3}));
  int16_t right[3] = {};
  SLib_ExtractChannel(right, inter, 6, 1, 2);
  EXPECT_EQ(std::vector<int16_t>(right, right + 3), (std::vector<int16_t>{-1, -2, -3}));
}

TEST(DecodeScratch, TwoThreadSlotsThenTheSharedBuffer) {
  SLib_DecodeScratch_Destroy();
  u8* mine = SLib_DecodeScratch_Create();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mine) % 32, 0u);
  EXPECT_EQ(SLib_DecodeScratch_p_Get(), mine);
  u8* second = nullptr;
  u8* third = nullptr;
  // Both threads live at once, so their ids differ.
  std::latch first(1);
  std::latch done(1);
  std::thread a([&] {
    second = SLib_DecodeScratch_p_Get();
    first.count_down();
    done.wait();
  });
  std::thread b([&] {
    first.wait();
    third = SLib_DecodeScratch_p_Get();
    done.count_down();
  });
  a.join();
  b.join();
  EXPECT_EQ(second, mine + SLib_kDecodeScratchBuffer);
  EXPECT_EQ(third, mine + 2 * SLib_kDecodeScratchBuffer);
  SLib_DecodeScratch_Destroy();
}

TEST(AdpcmCodec, BlocksOfOddSizeStayInsideTheOutput) {
  // Three channels, 4 frames asked for: 112 output bytes, blocks of 37 bytes
  // per channel; frame groups hold 28 bytes per channel, so the last
  // group's samples are cut at each block's end and nothing lands beyond.
  Bytes data;
  for (int g = 0; g < 4; ++g)
    for (int c = 0; c < 3; ++c) Append(data, AdpcmFrame(static_cast<uint8_t>(c), 3, {1, 2, 3, -4, 5, -6, 7}));
  RefAdpcm ref[3];
  std::vector<int16_t> expect[3];
  for (int g = 0; g < 4; ++g)
    for (int c = 0; c < 3; ++c) ref[c].Frame(&data[(g * 3 + c) * 8], &expect[c]);
  Opened f(Wave(0x5050, 3, data));
  ASSERT_EQ(f.ok, 1u);
  std::vector<u8> out(112 + 64, 0xAB);
  EXPECT_EQ(f.codec()->u32_Decode(0, out.data(), 112, 0), 112u);
  for (int c = 0; c < 3; ++c) {
    Bytes block(out.begin() + c * 37, out.begin() + c * 37 + 37);
    Bytes want = Samples16(expect[c]);
    want.resize(37);
    EXPECT_EQ(block, want) << c;
  }
  for (size_t i = 112; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
}
