// The multi-stream Ogg Vorbis codec. The data chunk holds the block size B,
// the byte length of each of the N streams (N = channels), then blocks of B
// bytes: block k of stream i at 4 + 4N + (k x N + i) x B. Each stream is a
// complete mono Ogg Vorbis stream read through the decoder library's custom
// callbacks over the codec's raw read.

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "sound/slib_codec.h"
#include "sound/slib_wave.h"

// Decodes one mono Vorbis stream per channel and joins the results into planar or interleaved
// samples. Each Stream pairs a decoder with a cursor into its own bytes, and the callbacks
// translate that cursor into positions among the interleaved blocks before reading through the
// codec. The constructor opens all the streams or keeps none. A decode first marks a seek target
// on each stream, then lets each one seek if needed and fill its own block. The decoders and
// cursors are shared state, which the optional lock guards during a decode.
struct SLib_codec_oggvorbis1_S::Stream {
  u32 u32_Start = 0;
  u32 u32_Length = 0;
  OggVorbis_File t_Decoder{};
  u32 b_Open = 0;
  u64 u64_SeekTarget = 0;
  u32 u32_SeekPending = 0;
  u32 u32_ReadPosition = 0;
  i32 i32_Section = 0;
  SLib_codec_oggvorbis1_S* po_Codec = nullptr;
  u32 u32_BlockSize = 0;
  u32 u32_StreamCount = 0;
};

namespace {

using OggStream = SLib_codec_oggvorbis1_S::Stream;

size_t OggRead(void* ptr, size_t size, size_t count, void* source) {
  OggStream* stream = static_cast<OggStream*>(source);
  if (size == 0 || stream->u32_ReadPosition >= stream->u32_Length) return 0;
  const u64 left = stream->u32_Length - stream->u32_ReadPosition;
  // Only whole items are read, as with fread, so the result of the division at the end is exact
  // unless a read falls short.
  const u64 wanted = std::min<u64>(left / size, count) * size;
  const u32 blockSize = stream->u32_BlockSize;
  const u64 stride = static_cast<u64>(blockSize) * stream->u32_StreamCount;
  u8* out = static_cast<u8*>(ptr);
  u64 done = 0;
  while (done < wanted) {
    // Maps the stream's own offset to the file. With blocks of 1000 bytes and 2 streams, offset
    // 2500 is byte 500 of block 2, which lies at start + 2 x 2000 + 500.
    const u32 at = stream->u32_ReadPosition + static_cast<u32>(done);
    const u32 block = at / blockSize;
    const u32 inBlock = at % blockSize;
    const u64 source64 = stream->u32_Start + block * stride + inBlock;
    if (source64 > 0xFFFFFFFFu) break;
    // A read stops at the end of the block, because the bytes after it belong to the next stream.
    const u32 n = static_cast<u32>(std::min<u64>(wanted - done, blockSize - inBlock));
    const u32 got = stream->po_Codec->u32_ReadRaw(out + done, static_cast<u32>(source64), n);
    done += got;
    if (got < n) break;
  }
  stream->u32_ReadPosition += static_cast<u32>(done);
  return static_cast<size_t>(done / size);
}

int OggSeek(void* source, ogg_int64_t offset, int whence) {
  OggStream* stream = static_cast<OggStream*>(source);
  i64 position = 0;
  switch (whence) {
    case SEEK_SET:
      position = offset;
      break;
    case SEEK_CUR:
      position = static_cast<i64>(stream->u32_ReadPosition) + offset;
      break;
    case SEEK_END:
      position = static_cast<i64>(stream->u32_Length) + offset;
      break;
    default:
      return -1;
  }
  if (position < 0) return -1;
  // The end itself is a valid target, which the decoder library uses to find the length. A target
  // past the end still moves the cursor but reports failure, and reads from there return 0.
  stream->u32_ReadPosition = position > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<u32>(position);
  return position > static_cast<i64>(stream->u32_Length) ? -1 : 0;
}

// There is no file handle to close, since the data belongs to the codec's record; only the cursor
// and the seek state are reset.
int OggClose(void* source) {
  OggStream* stream = static_cast<OggStream*>(source);
  stream->u32_ReadPosition = 0;
  stream->u64_SeekTarget = 0;
  stream->u32_SeekPending = 0;
  return 0;
}

long OggTell(void* source) { return static_cast<long>(static_cast<OggStream*>(source)->u32_ReadPosition); }

// Providing seek and tell makes the library treat the source as seekable, which ov_pcm_total and
// ov_pcm_seek need.
const ov_callbacks kOggCallbacks = {&OggRead, &OggSeek, &OggClose, &OggTell};

}  // namespace

SLib_codec_oggvorbis1_S::SLib_codec_oggvorbis1_S(SLib_wave_data* data) : SLib_codec(data) {
  const u32 channels = data->mu16_Channels;
  // No streams for a record without channels or with more than the codec
  // takes: it then reports 0 samples and decodes nothing.
  if (channels == 0 || channels > SLib_kCodecMaxChannels) return;
  const u32 base = data->mu32_DataOffset;
  u32 blockSize = 0;
  // The flags are still 0 during construction, so these reads go directly to the file. A block
  // size of 0 is refused because OggRead divides by it.
  if (u32_ReadRaw(&blockSize, base, 4) != 4 || blockSize == 0) return;
  std::vector<u32> lengths(channels);
  for (u32 i = 0; i < channels; ++i)
    if (u32_ReadRaw(&lengths[i], base + 4 + 4 * i, 4) != 4) return;
  mu32_BlockSize = blockSize;
  for (u32 i = 0; i < channels; ++i) {
    // With the data at 100, 2 channels and blocks of 1000 bytes, stream 1 starts at 100 + 4 + 8 +
    // 1000 = 1112.
    const u64 start = static_cast<u64>(base) + 4 + 4ull * channels + static_cast<u64>(i) * blockSize;
    auto stream = std::make_unique<Stream>();
    stream->u32_Start = start > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(start);
    stream->u32_Length = start > 0xFFFFFFFFu ? 0 : lengths[i];
    stream->po_Codec = this;
    stream->u32_BlockSize = blockSize;
    stream->u32_StreamCount = channels;
    // The decoder keeps this address for its callbacks. It stays valid while the vector grows, as
    // the vector moves only the owning pointers.
    Stream* raw = stream.get();
    mapt_Streams.push_back(std::move(stream));
    if (ov_open_callbacks(raw, &raw->t_Decoder, nullptr, 0, kOggCallbacks) != 0) {
      // The stream that failed still has b_Open at 0, so Clear closes only the ones opened before
      // it.
      Clear();
      return;
    }
    raw->b_Open = 1;
  }
}

// ov_clear calls OggClose on the Stream, so the decoders must be cleared before the streams are
// freed.
void SLib_codec_oggvorbis1_S::Clear() {
  for (std::unique_ptr<Stream>& stream : mapt_Streams)
    if (stream->b_Open) ov_clear(&stream->t_Decoder);
  mapt_Streams.clear();
}

SLib_codec_oggvorbis1_S::~SLib_codec_oggvorbis1_S() { Clear(); }

void SLib_codec_oggvorbis1_S::SetFlags(u32 set, u32 clear) {
  SLib_codec::SetFlags(set, clear);
  // The lock is kept when the flag is cleared, which is why its users test the flag as well as the
  // pointer.
  if ((set & SLib_kCodecLocking) && !mpo_Lock) mpo_Lock = std::make_unique<std::recursive_mutex>();
}

u32 SLib_codec_oggvorbis1_S::u32_GetSampleCount() {
  std::unique_lock<std::recursive_mutex> hold;
  if (mpo_Lock && (mu32_Flags & SLib_kCodecLocking)) hold = std::unique_lock<std::recursive_mutex>(*mpo_Lock);
  if (mapt_Streams.empty()) return 0;
  // The first stream speaks for all channels; -1 asks for the total over all its logical sections.
  const ogg_int64_t total = ov_pcm_total(&mapt_Streams[0]->t_Decoder, -1);
  return total < 0 ? 0 : total > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<u32>(total);
}

u32 SLib_codec_oggvorbis1_S::u32_GetDecodedSize() {
  const u64 bytes = static_cast<u64>(u32_GetSampleCount()) * mpt_Data->mu16_Channels * 2;
  // The cap is even, so it still counts whole 16-bit samples.
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFEu : static_cast<u32>(bytes);
}

u32 SLib_codec_oggvorbis1_S::u32_GetMemorySize() { return mpt_Data->mu16_Channels * 738u + 48; }

u32 SLib_codec_oggvorbis1_S::u32_Decode(u32 position, void* dest, u32 size, u32 interleave) {
  if (dest == nullptr || size == 0) return 0;
  std::unique_lock<std::recursive_mutex> hold;
  if (mpo_Lock && (mu32_Flags & SLib_kCodecLocking)) hold = std::unique_lock<std::recursive_mutex>(*mpo_Lock);
  const u32 channels = mpt_Data->mu16_Channels;
  if (channels == 0) return 0;
  for (std::unique_ptr<Stream>& stream : mapt_Streams) {
    // Turns a byte position into a sample of each channel: 4000 in stereo gives sample 1000.
    stream->u64_SeekTarget = position / 2 / channels;
    stream->u32_SeekPending = 1;
  }
  if (mapt_Streams.empty() || !mapt_Streams[0]->b_Open) return 0;
  const u32 count = static_cast<u32>(mapt_Streams.size());
  const u32 perStream = size / count;
  std::unique_ptr<u8[]> temporary;
  u8* out = static_cast<u8*>(dest);
  if (interleave && count > 1) {
    // The streams decode one after another, so interleaved output needs a planar buffer first. It
    // is zeroed so that a stream that ends early gives silence.
    temporary.reset(new u8[size]());
    out = temporary.get();
  }
  u32 total = 0;
  for (u32 i = 0; i < count; ++i) {
    Stream& stream = *mapt_Streams[i];
    u8* block = out + static_cast<size_t>(i) * perStream;
    if (stream.u32_SeekPending) {
      stream.u32_SeekPending = 0;
      // A decoder that stands at the target needs no seek.
      if (ov_pcm_tell(&stream.t_Decoder) != static_cast<ogg_int64_t>(stream.u64_SeekTarget)) {
        ++mu64_Seeks;
        // When the seek fails, this stream adds nothing to the total and the others still decode.
        if (ov_pcm_seek(&stream.t_Decoder, static_cast<ogg_int64_t>(stream.u64_SeekTarget)) != 0) continue;
      }
    }
    u32 filled = 0;
    u32 holes = 0;
    while (filled < perStream) {
      // The arguments after the length ask for little-endian, 2-byte, signed samples. One call may
      // return less than requested, hence the loop.
      const long got = ov_read(&stream.t_Decoder, reinterpret_cast<char*>(block + filled),
                               static_cast<int>(std::min<u32>(perStream - filled, 0x7FFFFFF0u)), 0, 2, 1,
                               &stream.i32_Section);
      // A hole is skipped and the read repeated (a stream of nothing but
      // holes ends after a few).
      if (got == OV_HOLE && ++holes < 64) continue;
      if (got <= 0) break;
      filled += static_cast<u32>(got);
    }
    total += filled;
  }
  if (interleave && count > 1) {
    // Passing size as the plane size as well makes the planes size / count bytes apart, which
    // matches the blocks filled above.
    SLib_InterleavePlanes(dest, size, out, size, count);
  } else if (!interleave) {
    mpt_Data->mu32_Flags &= ~SLib_kWaveInterleaved;
  }
  return total;
}
