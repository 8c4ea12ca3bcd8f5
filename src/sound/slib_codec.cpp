// The codec base, the PCM and DSP-ADPCM codecs, the factory, the decode
// scratch and the sample layout operations.

#include "sound/slib_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <thread>

#include "sound/slib_wave.h"

// ---- Sample layout.

void SLib_InterleavePlanes(void* dest, u32 size, const void* src, u32 planeSize, u32 channels) {
  // This branch also takes a channel count of 0, so the divisions by channels below cannot divide
  // by zero.
  if (channels <= 1) {
    std::memcpy(dest, src, size);
    return;
  }
  // Rounding down to even keeps each plane starting on a whole sample: 4002 bytes in 2 channels
  // give 2001, so the second plane starts at byte 2000.
  const u32 plane = (planeSize / channels) & ~1u;
  const u8* planes = static_cast<const u8*>(src);
  u8* out = static_cast<u8*>(dest);
  // Counts samples per channel. A remainder of size that does not fill one sample for each channel
  // is left unwritten: 10 bytes in 2 channels give 2 samples each, 8 bytes in all.
  const u32 samples = size / channels / 2;
  for (u32 i = 0; i < samples; ++i)
    for (u32 c = 0; c < channels; ++c) std::memcpy(out + (i * channels + c) * 2, planes + c * plane + i * 2, 2);
}

// size counts the bytes of the one extracted channel, so src must span about channels times as
// much. Copying two bytes at a time lets both pointers have any alignment, and the size_t index
// keeps large offsets from wrapping at 32 bits. Channel 1 of 2 takes source samples 1, 3, 5 and so
// on.
void SLib_ExtractChannel(void* dest, const void* src, u32 size, u32 channel, u32 channels) {
  const u8* in = static_cast<const u8*>(src);
  u8* out = static_cast<u8*>(dest);
  for (u32 i = 0; i < size / 2; ++i) std::memcpy(out + i * 2, in + (static_cast<size_t>(channel) + static_cast<size_t>(i) * channels) * 2, 2);
}

// ---- Base.

void* SLib_codec::pv_PrepareHeader(void* headerWindow) { return mpt_Data->mu16_Channels != 0 ? headerWindow : nullptr; }

void SLib_codec::Deinterleave(i16* dest, const void* src, u32 bytes, u32 channel) {
  SLib_ExtractChannel(dest, src, bytes, channel, mpt_Data->mu16_Channels);
}

// The plane distance comes from the size of the whole decode, not from bytes, so src must be laid
// out as a full planar decode even when only its beginning is interleaved.
void SLib_codec::Interleave(i16* dest, u32 bytes, const void* src) {
  SLib_InterleavePlanes(dest, bytes, src, mpt_Data->u32_GetDecodedSize(), mpt_Data->mu16_Channels);
}

// A bit given in both masks ends up cleared, because the clear mask is applied last.
void SLib_codec::SetFlags(u32 set, u32 clear) { mu32_Flags = (mu32_Flags | set) & ~clear; }

void SLib_codec::UpdateSampleCount() { mpt_Data->mu32_SampleCount = u32_GetSampleCount(); }

// The prefetch flag is tested first and so wins when the cached flag is set as well. Positions
// count from the start of the wave file's entry, which is why the codecs add the data offset
// themselves.
u32 SLib_codec::u32_ReadRaw(void* dest, u32 position, u32 count) {
  if (mu32_Flags & SLib_kCodecPrefetchOnly) return mpt_Data->u32_ReadPrefetched(dest, position, count);
  if (mu32_Flags & SLib_kCodecCached) {
    const u32 read = mpt_Data->u32_ReadCached(dest, position, count);
    // The cache reports failure as 0xFFFFFFFF. Turning that into 0 lets callers use the result as
    // a plain byte count, for example in a division by the group size.
    return read == 0xFFFFFFFFu ? 0 : read;
  }
  return mpt_Data->u32_Read(dest, position, count);
}

// ---- PCM.

u32 SLib_codec_pcm_S::u32_GetSampleCount() {
  // The division drops an incomplete last sample frame: 1002 bytes in stereo give 1002 / 4 = 250
  // samples.
  return mpt_Data->mu16_Channels != 0 ? mpt_Data->mu32_DataSize / (mpt_Data->mu16_Channels * 2u) : 0;
}

u32 SLib_codec_pcm_S::u32_GetDecodedSize() { return mpt_Data->mu32_DataSize; }

// Stored and decoded bytes are the same for PCM, so a decode position is simply added to the data
// offset and no decoder state is kept between calls.
u32 SLib_codec_pcm_S::u32_Decode(u32 position, void* dest, u32 size, u32 interleave) {
  const u32 channels = mpt_Data->mu16_Channels;
  if (dest == nullptr || size == 0 || channels == 0) return 0;
  // The sum is made in 64 bits so that a position past the 32-bit range is refused instead of
  // wrapping round to the start of the entry.
  const u64 at = static_cast<u64>(mpt_Data->mu32_DataOffset) + position;
  if (at > 0xFFFFFFFFu) return 0;
  u32 read = 0;
  // With one channel both layouts are identical, so the bytes can go straight into dest.
  if (interleave || channels == 1) {
    read = u32_ReadRaw(dest, static_cast<u32>(at), size);
  } else {
    // Splitting the channels cannot be done in place, so the interleaved bytes are read into a
    // temporary block first. With size 8 and 2 channels, samples L0 R0 L1 R1 become L0 L1 R0 R1,
    // each channel taking 4 bytes.
    std::unique_ptr<u8[]> block(new u8[size]);
    read = u32_ReadRaw(block.get(), static_cast<u32>(at), size);
    const u32 perChannel = size / channels;
    for (u32 c = 0; c < channels; ++c)
      SLib_ExtractChannel(static_cast<u8*>(dest) + c * perChannel, block.get(), perChannel, c, channels);
  }
  // The flag lives in the shared record, so it changes for all users of that record. It is cleared
  // for mono too, and also when the read delivered nothing.
  if (!interleave) mpt_Data->mu32_Flags &= ~SLib_kWaveInterleaved;
  return read;
}

// ---- DSP-ADPCM.

const i16 SLib_kAdpcmCoefficients[8][2] = {{1195, -787},  {1929, -289},  {2466, -1307}, {3216, -1343},
                                           {2125, -1372}, {2434, -521},  {2806, -1286}, {3046, -1035}};

namespace {

// The frame's 14 signed nibbles scaled by its shift, in the decoder's fixed
// point, with the rounding term: (v << shift << 11) + 1024. In 32 bits:
// |c0 h1| + |c1 h2| + |v << 26| stays below 2^30. `scaled` has room for 16
// values (the last two are scratch). Four vectors of four instead of
// fourteen scalar extractions: the scaling is off the decode's dependency
// chain, so its instruction count is what the decode pays for it.
inline void ScaleNibbles(const u8* frame, i32* scaled) {
  // Loads the 8 bytes of the frame and shifts the header byte out, which leaves the 7 sample bytes
  // at the bottom and zeros above them.
  const __m128i bytes = _mm_srli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame)), 1);
  const __m128i low4 = _mm_set1_epi8(0x0F);
  // The shift works on 16-bit lanes and drags in bits of the neighbouring byte; the mask removes
  // them.
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low4);
  const __m128i low = _mm_and_si128(bytes, low4);
  // Sample 2i is the high nibble of byte i, sample 2i + 1 the low one.
  const __m128i eight = _mm_set1_epi8(8);
  // Sign extension of a 4-bit value: 0xF becomes 7 and then -1, 0x8 becomes 0 and then -8, 0x7
  // becomes 15 and then 7.
  const __m128i nibbles = _mm_sub_epi8(_mm_xor_si128(_mm_unpacklo_epi8(high, low), eight), eight);
  // Pairing each byte with itself puts it in the upper half of a 16-bit lane, and the arithmetic
  // shift then brings it down with its sign.
  const __m128i words0 = _mm_srai_epi16(_mm_unpacklo_epi8(nibbles, nibbles), 8);
  const __m128i words1 = _mm_srai_epi16(_mm_unpackhi_epi8(nibbles, nibbles), 8);
  // The low header nibble is the frame's scale, so the count runs from 11 to 26. With a scale of
  // 2, nibble 3 becomes 3 x 8192 + 1024 = 25600, and the decoder's final shift by 11 gives 12,
  // which is 3 << 2.
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>((frame[0] & 0xFu) + 11));
  const __m128i rounding = _mm_set1_epi32(1024);
  const auto store = [&](u32 at, __m128i words16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scaled + at),
                     _mm_add_epi32(_mm_sll_epi32(_mm_srai_epi32(words16, 16), shift), rounding));
  };
  store(0, _mm_unpacklo_epi16(words0, words0));
  store(4, _mm_unpackhi_epi16(words0, words0));
  store(8, _mm_unpacklo_epi16(words1, words1));
  store(12, _mm_unpackhi_epi16(words1, words1));
}

// To 16 bits, the rare case on a branch: the next sample's multiplication
// need not wait for a conditional move.
inline i32 Clamp16(i32 s) {
  // Adding 32768 maps the valid range to 0..65535, so a single unsigned comparison catches both
  // ends: 40000 gives 72768, and -40000 wraps to a huge value.
  if (__builtin_expect(static_cast<u32>(s + 32768) > 0xFFFFu, 0)) s = s < 0 ? -32768 : 32767;
  return s;
}

// Samples are stored in place only at even addresses; a caller's buffer at
// an odd one gets them through a copy.
inline u32 b_Aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 1u) == 0; }

}  // namespace

void SLib_AdpcmDecodeFrame(const u8* frame, SLib_tt_AdpcmChannel* channel, i16* out, u32 stride) {
  const u32 predictor = frame[0] >> 4;
  // Counted before the predictor test, so a silent frame moves the position as well. Seeking,
  // snapshots and the next read position depend on this count.
  channel->u32_Frames++;
  // The test also keeps the index within the 8 rows of the coefficient table.
  if (predictor >= 8) {
    // Not a predictor of the table: a silent frame.
    for (u32 i = 0; i < SLib_kAdpcmFrameSamples; ++i) out[i * stride] = 0;
    channel->i16_History1 = 0;
    channel->i16_History2 = 0;
    return;
  }
  const i32 c0 = SLib_kAdpcmCoefficients[predictor][0];
  const i32 c1 = SLib_kAdpcmCoefficients[predictor][1];
  i32 scaled[16];
  ScaleNibbles(frame, scaled);
  i32 h1 = channel->i16_History1;
  i32 h2 = channel->i16_History2;
#pragma GCC unroll 14
  for (u32 i = 0; i < SLib_kAdpcmFrameSamples; ++i) {
    // The coefficients have 11 fraction bits, so 2048 stands for 1.0. With predictor 0, histories
    // 1000 and 500 and a nibble of 0, the sum is 1195000 - 393500 + 1024 = 802524, and the shift
    // gives 391.
    const i32 s = Clamp16((c0 * h1 + (c1 * h2 + scaled[i])) >> 11);
    // The older history must take h1 before h1 is overwritten. Both hold clamped samples, so they
    // fit the 16-bit fields they are saved to after the loop.
    h2 = h1;
    h1 = s;
    out[i * stride] = static_cast<i16>(s);
  }
  channel->i16_History1 = static_cast<i16>(h1);
  channel->i16_History2 = static_cast<i16>(h2);
}

namespace {

// Two channels' frames at once: their histories are independent, so the two
// chains of multiplications overlap. The same arithmetic as
// SLib_AdpcmDecodeFrame, which decodes a pair holding a silent frame.
// kUnit: the samples of a channel follow each other (planar output); the
// stride is then 1 whatever is passed, and the stores need no index
// arithmetic.
template <bool kUnit>
void DecodeFramePairT(const u8* frameA, const u8* frameB, SLib_tt_AdpcmChannel* a, SLib_tt_AdpcmChannel* b, i16* outA,
                      i16* outB, u32 stride) {
  if (kUnit) stride = 1;
  const u32 pa = frameA[0] >> 4;
  const u32 pb = frameB[0] >> 4;
  // Nothing in either state has changed yet, so the single-frame decoder can take over completely,
  // including the frame counts. That is why the counts below are raised only at the end of the
  // paired path.
  if (pa >= 8 || pb >= 8) {
    SLib_AdpcmDecodeFrame(frameA, a, outA, stride);
    SLib_AdpcmDecodeFrame(frameB, b, outB, stride);
    return;
  }
  const i32 a0 = SLib_kAdpcmCoefficients[pa][0], a1 = SLib_kAdpcmCoefficients[pa][1];
  const i32 b0 = SLib_kAdpcmCoefficients[pb][0], b1 = SLib_kAdpcmCoefficients[pb][1];
  i32 ka[16];
  i32 kb[16];
  ScaleNibbles(frameA, ka);
  ScaleNibbles(frameB, kb);
  i32 ah1 = a->i16_History1, ah2 = a->i16_History2;
  i32 bh1 = b->i16_History1, bh2 = b->i16_History2;
#pragma GCC unroll 14
  for (u32 i = 0; i < SLib_kAdpcmFrameSamples; ++i) {
    const i32 xa = Clamp16((a0 * ah1 + (a1 * ah2 + ka[i])) >> 11);
    const i32 xb = Clamp16((b0 * bh1 + (b1 * bh2 + kb[i])) >> 11);
    ah2 = ah1;
    ah1 = xa;
    bh2 = bh1;
    bh1 = xb;
    outA[i * stride] = static_cast<i16>(xa);
    outB[i * stride] = static_cast<i16>(xb);
  }
  a->i16_History1 = static_cast<i16>(ah1);
  a->i16_History2 = static_cast<i16>(ah2);
  b->i16_History1 = static_cast<i16>(bh1);
  b->i16_History2 = static_cast<i16>(bh2);
  a->u32_Frames++;
  b->u32_Frames++;
}

// Chooses the instantiation once per pair, so the sample loop itself carries no test of the
// stride.
void DecodeFramePair(const u8* frameA, const u8* frameB, SLib_tt_AdpcmChannel* a, SLib_tt_AdpcmChannel* b, i16* outA,
                     i16* outB, u32 stride) {
  if (stride == 1)
    DecodeFramePairT<true>(frameA, frameB, a, b, outA, outB, 1);
  else
    DecodeFramePairT<false>(frameA, frameB, a, b, outA, outB, stride);
}

}  // namespace

// The channel states are not sized here. Until pv_PrepareHeader has run, mat_Channels is empty and
// u32_Decode returns 0.
SLib_codec_ngcadpcm_S::SLib_codec_ngcadpcm_S(SLib_wave_data* data) : SLib_codec(data) {}

SLib_codec_ngcadpcm_S::~SLib_codec_ngcadpcm_S() = default;

void* SLib_codec_ngcadpcm_S::pv_PrepareHeader(void* headerWindow) {
  const u32 channels = mpt_Data->mu16_Channels;
  if (channels == 0 || channels > SLib_kCodecMaxChannels) return nullptr;
  // Fresh states put the decoder at frame 0 with silent histories.
  mat_Channels.assign(channels, SLib_tt_AdpcmChannel{});
  // Spreads the snapshots over the file so that they fit the table: a channel has bytes / 8
  // frames, which gives at most 128 intervals. With 1024000 bytes in stereo, 512000 / 1024 + 1 =
  // 501 frames per entry, and the 64000 frames reach entry 127. Adding 1 also keeps the divisor
  // from being 0 for short files.
  mu32_FramesPerEntry = (mpt_Data->mu32_DataSize / channels) / 1024 + 1;
  // Zeroed entries have a frame count of 0, which b_SeekToGroup reads as not yet filled.
  if (!(mu32_Flags & SLib_kCodecWholeFile)) mat_SeekTable.assign(SLib_kAdpcmSeekEntries * channels, SLib_tt_AdpcmChannel{});
  return headerWindow;
}

u32 SLib_codec_ngcadpcm_S::u32_GetSampleCount() {
  const u32 channels = mpt_Data->mu16_Channels;
  if (channels == 0) return 0;
  // Each 8-byte frame holds 14 samples, a factor of 1.75 per byte: 800 bytes per channel give 1400
  // samples.
  const f32 samples = static_cast<f32>(mpt_Data->mu32_DataSize / channels) * 14.0f * 0.125f + 0.5f;
  return static_cast<u32>(samples);
}

u32 SLib_codec_ngcadpcm_S::u32_GetDecodedSize() {
  const f32 bytes = static_cast<f32>(mpt_Data->mu32_DataSize) * 14.0f * 0.125f * 2.0f + 0.5f;
  // 4294967040 is the largest f32 below 2^32. Capping there avoids converting a float that does
  // not fit in a u32.
  return bytes >= 4294967040.0f ? 0xFFFFFF00u : static_cast<u32>(bytes);
}

void SLib_codec_ngcadpcm_S::SetFlags(u32 set, u32 clear) {
  SLib_codec::SetFlags(set, clear);
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  // Clearing the flag later does not bring the table back; only pv_PrepareHeader builds it.
  if (mu32_Flags & SLib_kCodecWholeFile) std::vector<SLib_tt_AdpcmChannel>().swap(mat_SeekTable);
  if ((set & SLib_kCodecLocking) && !mpo_Lock) mpo_Lock = std::make_unique<std::recursive_mutex>();
  // Comes after the creation, so a bit in both masks leaves no lock, in line with the flag itself.
  // No decode may hold the mutex at this point, because it is destroyed here.
  if (clear & SLib_kCodecLocking) mpo_Lock.reset();
}

u32 SLib_codec_ngcadpcm_S::u32_GetMemorySize() {
  // A channel state takes 8 bytes, and its 129 seek entries take 1032 more, which makes 1040.
  return mpt_Data->mu16_Channels * (mat_SeekTable.empty() ? 8u : 1040u) + 52;
}

// Saves the states of all channels when the decoder reaches a multiple of the entry interval.
// Channel 0 speaks for all of them because this runs only after a complete group. With an interval
// of 501, frame 1002 goes to entry 2; entry 0 is never filled, as frame 0 needs no snapshot.
void SLib_codec_ngcadpcm_S::StoreSnapshot() {
  if (mat_SeekTable.empty() || mat_Channels.empty()) return;
  const u32 frames = mat_Channels[0].u32_Frames;
  if (frames % mu32_FramesPerEntry != 0) return;
  const u32 entry = frames / mu32_FramesPerEntry;
  if (entry >= SLib_kAdpcmSeekEntries) return;
  std::copy(mat_Channels.begin(), mat_Channels.end(), mat_SeekTable.begin() + entry * mat_Channels.size());
}

// A group is one 8-byte frame for each channel. The frame count of channel 0 serves as the read
// cursor, so the caller must have placed the decoder with b_SeekToGroup; afterwards the decoder
// stands behind the last group decoded.
u32 SLib_codec_ngcadpcm_S::u32_DecodeGroups(u32 groups, u8* dest, u32 size, u32 interleave, u32 perChannel,
                                            u32 outputStart) {
  const u32 channels = static_cast<u32>(mat_Channels.size());
  const u32 groupBytes = channels * SLib_kAdpcmFrameBytes;
  u8* scratch = SLib_DecodeScratch_p_Get();
  // Stereo gives 102400 / 16 = 6400 groups per read. The channel limit of 64 keeps this at 200 or
  // more, so the loop always asks for something.
  const u32 perRead = SLib_kDecodeScratchBuffer / groupBytes;
  u32 done = 0;
  i16 samples[SLib_kAdpcmFrameSamples];
  while (done < groups) {
    const u32 first = mat_Channels[0].u32_Frames;
    const u32 want = std::min(perRead, groups - done);
    const u64 at = static_cast<u64>(mpt_Data->mu32_DataOffset) + static_cast<u64>(first) * groupBytes;
    if (at > 0xFFFFFFFFu) break;
    // The division drops an incomplete group: 40 bytes delivered in stereo count as 2 groups, and
    // the remaining 8 bytes are not decoded.
    const u32 got = u32_ReadRaw(scratch, static_cast<u32>(at), want * groupBytes) / groupBytes;
    for (u32 g = 0; g < got; ++g) {
      const u32 index = outputStart + done + g;  // the group's place in the output
      const u8* frames = scratch + g * groupBytes;
      // Discarded groups still run through the decoder, since each sample depends on the two
      // before it.
      if (dest == nullptr) {
        for (u32 c = 0; c < channels; ++c)
          SLib_AdpcmDecodeFrame(frames + c * SLib_kAdpcmFrameBytes, &mat_Channels[c], samples, 1);
      } else if (interleave) {
        // Group base, stride of the channel count; inside the output only.
        const u64 base = static_cast<u64>(index) * SLib_kAdpcmFrameSamples * channels * 2;
        const u32 whole = base + static_cast<u64>(SLib_kAdpcmFrameSamples) * channels * 2 <= size &&
                          b_Aligned16(dest + base);
        for (u32 c = 0; c < channels; ++c) {
          // Channels go in pairs, the second one being skipped by the extra increment. The last
          // channel of an odd count falls through to the single decoder.
          if (whole && c + 1 < channels) {
            i16* out = reinterpret_cast<i16*>(dest + base);
            DecodeFramePair(frames + c * SLib_kAdpcmFrameBytes, frames + (c + 1) * SLib_kAdpcmFrameBytes,
                            &mat_Channels[c], &mat_Channels[c + 1], out + c, out + c + 1, channels);
            ++c;
            continue;
          }
          if (whole) {
            SLib_AdpcmDecodeFrame(frames + c * SLib_kAdpcmFrameBytes, &mat_Channels[c],
                                  reinterpret_cast<i16*>(dest + base) + c, channels);
            continue;
          }
          // A group that crosses the end of the output, or an unaligned one, is decoded in full
          // and only the samples that fit are copied, so the channel states still advance by a
          // whole frame.
          SLib_AdpcmDecodeFrame(frames + c * SLib_kAdpcmFrameBytes, &mat_Channels[c], samples, 1);
          for (u32 i = 0; i < SLib_kAdpcmFrameSamples; ++i) {
            const u64 byte = base + (static_cast<u64>(i) * channels + c) * 2;
            if (byte + 2 <= size) std::memcpy(dest + byte, &samples[i], 2);
          }
        }
      } else {
        const u64 inBlock = static_cast<u64>(index) * SLib_kAdpcmFrameSamples * 2;
        for (u32 c = 0; c < channels; ++c) {
          u8* block = dest + static_cast<size_t>(c) * perChannel;
          // A frame is written directly only if it ends inside this channel's block; otherwise it
          // would run into the next channel's.
          const u32 fits = inBlock + SLib_kAdpcmFrameSamples * 2 <= perChannel && b_Aligned16(block + inBlock);
          // The partner needs its own alignment test because perChannel can be odd: one frame of
          // output split over 3 channels gives 28 / 3 = 9 bytes.
          if (fits && c + 1 < channels && b_Aligned16(block + perChannel + inBlock)) {
            DecodeFramePair(frames + c * SLib_kAdpcmFrameBytes, frames + (c + 1) * SLib_kAdpcmFrameBytes,
                            &mat_Channels[c], &mat_Channels[c + 1], reinterpret_cast<i16*>(block + inBlock),
                            reinterpret_cast<i16*>(block + perChannel + inBlock), 1);
            ++c;
            continue;
          }
          if (fits) {
            SLib_AdpcmDecodeFrame(frames + c * SLib_kAdpcmFrameBytes, &mat_Channels[c],
                                  reinterpret_cast<i16*>(block + inBlock), 1);
            continue;
          }
          SLib_AdpcmDecodeFrame(frames + c * SLib_kAdpcmFrameBytes, &mat_Channels[c], samples, 1);
          if (inBlock < perChannel)
            std::memcpy(block + inBlock, samples,
                        static_cast<size_t>(std::min<u64>(SLib_kAdpcmFrameSamples * 2, perChannel - inBlock)));
        }
      }
      mu64_GroupsDecoded++;
      // Must follow the loop over the channels, so that the saved states all belong to the same
      // frame.
      StoreSnapshot();
    }
    done += got;
    if (got < want) break;
  }
  return done;
}

// Decoding can only go forward, so this picks the nearest usable state at or before the target,
// then decodes and discards the groups in between.
u32 SLib_codec_ngcadpcm_S::b_SeekToGroup(u32 group) {
  if (mat_Channels.empty()) return 0;
  if (mat_Channels[0].u32_Frames == group) return 1;
  const u32 channels = static_cast<u32>(mat_Channels.size());
  if (!mat_SeekTable.empty()) {
    // Starts at the entry just below the target and halves the index while entries are unfilled:
    // 100, 50, 25, 12, 6, 3, 1. An entry never lies past the target, since entry x interval <=
    // group.
    for (u32 entry = std::min(group / mu32_FramesPerEntry, SLib_kAdpcmSeekEntries - 1); entry >= 1; entry /= 2) {
      const SLib_tt_AdpcmChannel* snapshot = &mat_SeekTable[entry * channels];
      const u32 frames = snapshot->u32_Frames;
      if (frames == 0) continue;
      // The decoder's own place is kept when it lies between the snapshot
      // and the target.
      const u32 current = mat_Channels[0].u32_Frames;
      if (!(current <= group && current >= frames))
        std::copy(snapshot, snapshot + channels, mat_Channels.begin());
      break;
    }
  }
  // Still past the target means that no snapshot helped, so decoding restarts at frame 0. This
  // also keeps the unsigned subtraction below from wrapping.
  if (group < mat_Channels[0].u32_Frames) std::fill(mat_Channels.begin(), mat_Channels.end(), SLib_tt_AdpcmChannel{});
  const u32 left = group - mat_Channels[0].u32_Frames;
  return u32_DecodeGroups(left, nullptr, 0, 0, 0, 0) == left;
}

u32 SLib_codec_ngcadpcm_S::u32_Decode(u32 position, void* dest, u32 size, u32 interleave) {
  if (dest == nullptr || mat_Channels.empty()) return 0;
  const u32 channels = static_cast<u32>(mat_Channels.size());
  const u32 dataSize = mpt_Data->mu32_DataSize;
  // 28 output bytes correspond to one 8-byte frame, and the start is rounded down to a whole group
  // further on. In stereo, position 100 gives offset 24 and group 1, so output begins at decoded
  // byte 56.
  const u32 offset = (position / 28) * 8;
  u32 input = (size / 28) * 8;
  if (offset >= dataSize) return 0;
  input = std::min(input, dataSize - offset);
  if (input == 0) return 0;
  std::unique_lock<std::recursive_mutex> hold;
  // Taken before the seek and held to the end, because seeking and decoding both change the
  // channel states and the seek table.
  if (mpo_Lock) hold = std::unique_lock<std::recursive_mutex>(*mpo_Lock);
  const u32 group = offset / (channels * SLib_kAdpcmFrameBytes);
  if (!b_SeekToGroup(group)) return 0;
  const u32 expected = (input / 8) * 28;
  const u32 perChannel = expected / channels;
  const u32 groupOutput = channels * 28;
  // Rounded up so that a partly wanted group is decoded too. A stereo request of 84 bytes needs 2
  // groups of 56, and the return value is cut from 112 back to 84.
  const u32 groups = (expected + groupOutput - 1) / groupOutput;
  const u32 done = u32_DecodeGroups(groups, static_cast<u8*>(dest), std::min(size, expected), interleave, perChannel, 0);
  if (!interleave) mpt_Data->mu32_Flags &= ~SLib_kWaveInterleaved;
  return std::min(done * groupOutput, expected);
}

// ---- Factory.

SLib_codec* SLib_codec_po_Create(u16 formatTag, SLib_wave_data* record) {
  // The caller owns the returned codec. The Ogg constructor reads from the file at once, so the
  // record must already have its data offset and channel count.
  switch (formatTag) {
    case SLib_kTagPcm:
      return new SLib_codec_pcm_S(record);
    case SLib_kTagOggVorbis:
      return new SLib_codec_oggvorbis1_S(record);
    case SLib_kTagAdpcm:
      return new SLib_codec_ngcadpcm_S(record);
    default:
      return nullptr;
  }
}

// ---- Decode scratch.

namespace {

// Memory from aligned_alloc has to go back through free, not through the delete[] a plain
// unique_ptr would use.
struct AlignedFree {
  void operator()(u8* p) const { std::free(p); }
};

std::mutex g_ScratchLock;
std::unique_ptr<u8[], AlignedFree> g_Scratch;
// A default-constructed id marks a free slot, as no running thread has that id.
std::thread::id g_ScratchSlots[2];

// Expects g_ScratchLock to be held, since it may claim a slot. A claim lasts until the scratch is
// destroyed, so a thread gets the same buffer on each call.
u8* pu8_ScratchForCaller() {
  const std::thread::id self = std::this_thread::get_id();
  for (u32 i = 0; i < 2; ++i)
    if (g_ScratchSlots[i] == self) return g_Scratch.get() + i * SLib_kDecodeScratchBuffer;
  for (u32 i = 0; i < 2; ++i) {
    if (g_ScratchSlots[i] == std::thread::id()) {
      g_ScratchSlots[i] = self;
      return g_Scratch.get() + i * SLib_kDecodeScratchBuffer;
    }
  }
  return g_Scratch.get() + 2 * SLib_kDecodeScratchBuffer;
}

void CreateScratchLocked() {
  if (g_Scratch) return;
  // aligned_alloc wants a size that is a multiple of the alignment: 307200 = 9600 x 32.
  g_Scratch.reset(static_cast<u8*>(std::aligned_alloc(32, 3 * SLib_kDecodeScratchBuffer)));
  g_ScratchSlots[0] = std::thread::id();
  g_ScratchSlots[1] = std::thread::id();
}

}  // namespace

u8* SLib_DecodeScratch_Create() {
  std::lock_guard<std::mutex> hold(g_ScratchLock);
  CreateScratchLocked();
  return pu8_ScratchForCaller();
}

u8* SLib_DecodeScratch_p_Get() {
  std::lock_guard<std::mutex> hold(g_ScratchLock);
  CreateScratchLocked();
  return pu8_ScratchForCaller();
}

// Pointers handed out earlier become invalid, so no decode may be running. A later request
// allocates the buffers again and claims the slots afresh.
void SLib_DecodeScratch_Destroy() {
  std::lock_guard<std::mutex> hold(g_ScratchLock);
  g_Scratch.reset();
  g_ScratchSlots[0] = std::thread::id();
  g_ScratchSlots[1] = std::thread::id();
}

// The thread that calls this claims the first slot, unless another thread asked for scratch
// earlier.
void SLib_CodecInit() { SLib_DecodeScratch_Create(); }

void SLib_CodecShutdown() { SLib_DecodeScratch_Destroy(); }
