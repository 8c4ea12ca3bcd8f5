// Sound codecs: what turns the bytes of a wave file's data chunk into 16-bit
// signed samples. Each memory or stream file's wave data record gets one
// codec when its head is read, chosen by the format tag: PCM (1),
// multi-stream Ogg Vorbis (0x3156) or DSP-ADPCM (0x5050).
//
// Positions and sizes of a decode count bytes of the decoded stream: all
// channels, 2 bytes per sample. Without interleave a decode delivers one
// block per channel (size / channels bytes each, channel after channel) and
// clears the record's interleaved flag; with it, the samples of the channels
// alternate.
//
// Codecs read their input through u32_ReadRaw, which goes to the prefetched
// head, the read cache or the bigfile (slib_wave.h). The main thread (full
// decode of memory files) and the timer thread (stream voices) may decode the
// same file: with flag bit 0 the decode takes the codec's own lock.
//
// Decode scratch: three buffers of 102400 bytes, one per thread slot (the
// main thread and the timer thread claim the first two); any further thread
// shares the third.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class SLib_wave_data;

// Format tags.
constexpr u16 SLib_kTagPcm = 1;
constexpr u16 SLib_kTagOggVorbis = 0x3156;
constexpr u16 SLib_kTagAdpcm = 0x5050;
constexpr u16 SLib_kTagNoCodec166 = 0x166;
constexpr u16 SLib_kTagNoCodec5051 = 0x5051;
constexpr u16 SLib_kTagExtensible = 0xFFFE;

// Codec flags.
constexpr u32 SLib_kCodecLocking = 0x1;
constexpr u32 SLib_kCodecCached = 0x2;
constexpr u32 SLib_kCodecPrefetchOnly = 0x4;
constexpr u32 SLib_kCodecWholeFile = 0x8;

// The Ogg and ADPCM codecs refuse more channels than this (each channel is a
// decoder or a slice of the scratch).
constexpr u32 SLib_kCodecMaxChannels = 64;

class SLib_codec : public MEM_Allocator_S {
 public:
  explicit SLib_codec(SLib_wave_data* data) : mpt_Data(data) {}
  virtual ~SLib_codec() = default;
  SLib_codec(const SLib_codec&) = delete;
  SLib_codec& operator=(const SLib_codec&) = delete;

  // Bytes of decoded output per decoding unit.
  virtual u32 u32_GetUnitSize() = 0;
  // Samples per channel.
  virtual u32 u32_GetSampleCount() = 0;
  // Bytes of the whole decode (all channels, 16-bit).
  virtual u32 u32_GetDecodedSize() = 0;
  // Decodes size bytes of output from a byte position of the decoded stream;
  // returns the bytes produced (never more than size).
  virtual u32 u32_Decode(u32 position, void* dest, u32 size, u32 interleave) = 0;
  // Called once with the head; null refuses the file. The base refuses a
  // record without channels.
  virtual void* pv_PrepareHeader(void* headerWindow);
  // One channel out of interleaved samples.
  virtual void Deinterleave(i16* dest, const void* src, u32 bytes, u32 channel);
  // Interleaved samples from one block per channel (the decoded size is the
  // plane size).
  virtual void Interleave(i16* dest, u32 bytes, const void* src);
  // flags = (flags | set) & ~clear.
  virtual void SetFlags(u32 set, u32 clear);
  // Stores the sample count in the record.
  void UpdateSampleCount();
  // Bytes held by the codec.
  virtual u32 u32_GetMemorySize() = 0;

  // Bytes of the wave file's entry at a position: from the prefetched head
  // only (bit 2), through the read cache (bit 1), else directly (zero-filled
  // past what was delivered). Returns the bytes delivered.
  u32 u32_ReadRaw(void* dest, u32 position, u32 count);

  u32 u32_Flags() const { return mu32_Flags; }
  SLib_wave_data* pt_Data() const { return mpt_Data; }

 protected:
  SLib_wave_data* mpt_Data;
  u32 mu32_Flags = 0;
};

class SLib_codec_pcm_S : public SLib_codec {
 public:
  using SLib_codec::SLib_codec;
  u32 u32_GetUnitSize() override { return 2; }
  u32 u32_GetSampleCount() override;
  u32 u32_GetDecodedSize() override;
  u32 u32_Decode(u32 position, void* dest, u32 size, u32 interleave) override;
  u32 u32_GetMemorySize() override { return 12; }
};

// One channel state of the ADPCM decoder.
struct SLib_tt_AdpcmChannel {
  u32 u32_Frames = 0;
  i16 i16_History1 = 0;
  i16 i16_History2 = 0;
};

constexpr u32 SLib_kAdpcmSeekEntries = 129;
constexpr u32 SLib_kAdpcmFrameBytes = 8;
constexpr u32 SLib_kAdpcmFrameSamples = 14;
extern const i16 SLib_kAdpcmCoefficients[8][2];

// Decodes one 8-byte frame of one channel into 14 samples and advances the
// channel's state. A predictor index of 8 to 15 gives a silent frame (and
// clears the histories).
void SLib_AdpcmDecodeFrame(const u8* frame, SLib_tt_AdpcmChannel* channel, i16* out, u32 stride);

class SLib_codec_ngcadpcm_S : public SLib_codec {
 public:
  explicit SLib_codec_ngcadpcm_S(SLib_wave_data* data);
  ~SLib_codec_ngcadpcm_S() override;
  u32 u32_GetUnitSize() override { return 28; }
  u32 u32_GetSampleCount() override;
  u32 u32_GetDecodedSize() override;
  u32 u32_Decode(u32 position, void* dest, u32 size, u32 interleave) override;
  void* pv_PrepareHeader(void* headerWindow) override;
  void SetFlags(u32 set, u32 clear) override;
  u32 u32_GetMemorySize() override;

  // Test access.
  const SLib_tt_AdpcmChannel& t_Channel(u32 channel) const { return mat_Channels[channel]; }
  u32 b_HasSeekTable() const { return !mat_SeekTable.empty(); }
  u32 u32_FramesPerSeekEntry() const { return mu32_FramesPerEntry; }
  // Frame groups decoded (read and run through the decoder) so far.
  u64 u64_GroupsDecoded() const { return mu64_GroupsDecoded; }

 private:
  // Moves the decoder to frame group g; 0 when a read falls short.
  u32 b_SeekToGroup(u32 group);
  // Decodes groups from the current one; output null discards. Stops after
  // `groups` groups or a short read; returns the groups decoded.
  u32 u32_DecodeGroups(u32 groups, u8* dest, u32 size, u32 interleave, u32 perChannel, u32 outputStart);
  void StoreSnapshot();

  std::vector<SLib_tt_AdpcmChannel> mat_Channels;
  std::vector<SLib_tt_AdpcmChannel> mat_SeekTable;  // entries x channels
  u32 mu32_FramesPerEntry = 1;
  u64 mu64_GroupsDecoded = 0;
  std::unique_ptr<std::recursive_mutex> mpo_Lock;
};

// Multi-stream Ogg Vorbis: one mono Ogg Vorbis stream per channel, stored in
// interleaved blocks (slib_codec_ogg.cpp).
class SLib_codec_oggvorbis1_S : public SLib_codec {
 public:
  explicit SLib_codec_oggvorbis1_S(SLib_wave_data* data);
  ~SLib_codec_oggvorbis1_S() override;
  u32 u32_GetUnitSize() override { return 2; }
  u32 u32_GetSampleCount() override;
  u32 u32_GetDecodedSize() override;
  u32 u32_Decode(u32 position, void* dest, u32 size, u32 interleave) override;
  void SetFlags(u32 set, u32 clear) override;
  u32 u32_GetMemorySize() override;

  struct Stream;
  u32 u32_BlockSize() const { return mu32_BlockSize; }
  u32 u32_StreamCount() const { return static_cast<u32>(mapt_Streams.size()); }
  // Seeks performed so far (a decode at the decoder's place needs none).
  u64 u64_Seeks() const { return mu64_Seeks; }

 private:
  void Clear();
  u32 mu32_BlockSize = 0;
  std::vector<std::unique_ptr<Stream>> mapt_Streams;
  std::unique_ptr<std::recursive_mutex> mpo_Lock;
  u64 mu64_Seeks = 0;
};

// The codec of a format tag (null for other tags).
SLib_codec* SLib_codec_po_Create(u16 formatTag, SLib_wave_data* record);

// ---- Decode scratch.

constexpr u32 SLib_kDecodeScratchBuffer = 102400;
constexpr u32 SLib_kDecodeScratchBytes = SLib_kDecodeScratchBuffer;
// Allocates the three buffers (once) and returns the calling thread's.
u8* SLib_DecodeScratch_Create();
// The calling thread's buffer (made on first use when Create was not called).
u8* SLib_DecodeScratch_p_Get();
void SLib_DecodeScratch_Destroy();
// The library's start-up and shutdown of the codec layer.
void SLib_CodecInit();
void SLib_CodecShutdown();

// ---- Sample layout operations (16-bit samples).

// With one channel, copies size bytes; otherwise the source holds the
// channels one after another, each planeSize / channels bytes (rounded down
// to even) apart, and dest receives them interleaved.
void SLib_InterleavePlanes(void* dest, u32 size, const void* src, u32 planeSize, u32 channels);
// dest sample i = src sample (channel + i x channels), for i below size / 2.
void SLib_ExtractChannel(void* dest, const void* src, u32 size, u32 channel, u32 channels);
