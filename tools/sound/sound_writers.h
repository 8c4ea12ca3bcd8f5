// Writers of sound data, field by field from the stored layouts: RIFF WAVE
// files (chunks in any order, odd sizes with their pad byte, the extensible
// format, fact, cue points, labels and lengths, lists), DSP-ADPCM frames and
// an encoder, mono Ogg Vorbis streams and the multi-stream data chunk that
// interleaves them in blocks; and the reference decode of one Ogg Vorbis
// stream by the decoder library. For the tests, the fuzz seeds, the
// benchmark and snd-tool.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sndw {

using Bytes = std::vector<uint8_t>;

inline void U8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void U16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void U32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Byte by byte: a range insert of the four letters makes the optimiser warn of
// a copy past the end (a false report of GCC 12 at -O2).
inline void Id(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A chunk: id, size, content, and a pad byte after odd content.
inline Bytes Chunk(const char* id, const Bytes& content) {
  Bytes b;
  Id(b, id);
  U32(b, static_cast<uint32_t>(content.size()));
  Append(b, content);
  if (content.size() & 1) U8(b, 0xEE);
  return b;
}

// "RIFF", RIFF size, "WAVE", the chunks.
inline Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  for (const Bytes& c : chunks) Append(body, c);
  Bytes b;
  Id(b, "RIFF");
  U32(b, static_cast<uint32_t>(body.size() + 4));
  Id(b, "WAVE");
  Append(b, body);
  return b;
}

// Format chunk content: tag, channels, rate, average bytes per second, block
// align, bits per sample.
inline Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate) {
  Bytes b;
  U16(b, tag);
  U16(b, channels);
  U32(b, rate);
  U32(b, rate * channels * 2);
  U16(b, static_cast<uint16_t>(channels * 2));
  U16(b, 16);
  return b;
}

// Extensible format: the 16 bytes above with tag 0xFFFE, then extension
// size, valid bits, channel mask and the sub-format GUID (first field, two
// 16-bit fields, eight bytes).
inline Bytes FmtExtensible(uint16_t subTag, uint16_t channels, uint32_t rate, uint32_t mask,
                           uint16_t guidWord3 = 0x0010) {
  Bytes b = Fmt(0xFFFE, channels, rate);
  U16(b, 22);
  U16(b, 16);
  U32(b, mask);
  U32(b, subTag);
  U16(b, 0x0000);
  U16(b, guidWord3);
  for (uint8_t v : {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) U8(b, v);
  return b;
}

struct Cue {
  uint32_t id;
  uint32_t position;
};

// Cue chunk content: count, then per point id, position, chunk id "data",
// chunk start, block start, sample offset.
inline Bytes CueContent(const std::vector<Cue>& cues) {
  Bytes b;
  U32(b, static_cast<uint32_t>(cues.size()));
  for (const Cue& c : cues) {
    U32(b, c.id);
    U32(b, c.position);
    Id(b, "data");
    U32(b, 0);
    U32(b, 0);
    U32(b, c.position);
  }
  return b;
}

// Label: cue id and the terminated text.
inline Bytes Labl(uint32_t id, const std::string& text) {
  Bytes b;
  U32(b, id);
  b.insert(b.end(), text.begin(), text.end());
  U8(b, 0);
  return Chunk("labl", b);
}

// Labelled text: cue id, sample length, purpose, country, language,
// dialect, code page, text.
inline Bytes Ltxt(uint32_t id, uint32_t length) {
  Bytes b;
  U32(b, id);
  U32(b, length);
  Id(b, "rgn ");
  U16(b, 0);
  U16(b, 0);
  U16(b, 0);
  U16(b, 0);
  U8(b, 'x');
  return Chunk("ltxt", b);
}

// A list chunk: its type and the chunks inside.
inline Bytes List(const char* type, const std::vector<Bytes>& chunks) {
  Bytes b;
  Id(b, type);
  for (const Bytes& c : chunks) Append(b, c);
  return Chunk("LIST", b);
}

inline Bytes Samples16(const std::vector<int16_t>& samples) {
  Bytes b;
  for (int16_t s : samples) U16(b, static_cast<uint16_t>(s));
  return b;
}

// ---- DSP-ADPCM.

// One frame: predictor index and shift, then 14 nibbles (-8 to 7).
inline Bytes AdpcmFrame(uint8_t predictor, uint8_t shift, const std::vector<int>& nibbles) {
  Bytes b;
  U8(b, static_cast<uint8_t>(predictor << 4 | shift));
  for (int i = 0; i < 14; i += 2) {
    const int hi = i < static_cast<int>(nibbles.size()) ? nibbles[i] : 0;
    const int lo = i + 1 < static_cast<int>(nibbles.size()) ? nibbles[i + 1] : 0;
    U8(b, static_cast<uint8_t>((hi & 0xF) << 4 | (lo & 0xF)));
  }
  return b;
}

// The test's own decoder of one channel (the format's formula, written out).
struct RefAdpcm {
  int h1 = 0, h2 = 0;
  void Frame(const uint8_t* f, std::vector<int16_t>* out) {
    static const int kC[8][2] = {{1195, -787},  {1929, -289},  {2466, -1307}, {3216, -1343},
                                 {2125, -1372}, {2434, -521},  {2806, -1286}, {3046, -1035}};
    const int p = f[0] >> 4;
    const int scale = 1 << (f[0] & 15);
    for (int i = 0; i < 14; ++i) {
      int v = (i & 1) ? (f[1 + i / 2] & 15) : (f[1 + i / 2] >> 4);
      if (v >= 8) v -= 16;
      int s = 0;
      if (p < 8) {
        const long long sum = 1LL * kC[p][0] * h1 + 1LL * kC[p][1] * h2 + (1LL * v * scale) * 2048 + 1024;
        s = static_cast<int>(std::floor(static_cast<double>(sum) / 2048.0));
        s = std::max(-32768, std::min(32767, s));
      }
      h2 = p < 8 ? h1 : 0;
      h1 = s;
      out->push_back(static_cast<int16_t>(s));
    }
  }
};

// Encodes 16-bit samples of one channel into frames: each frame tries every
// predictor and shift and keeps the one with the least squared error.
Bytes AdpcmEncode(const std::vector<int16_t>& pcm);

// ---- Ogg Vorbis.

// A complete mono Ogg Vorbis stream of the samples.
Bytes VorbisStream(const std::vector<int16_t>& pcm, int rate, int serial);

// The multi-stream data chunk content: block size, each stream's length,
// then the streams' blocks in turn (block k of stream i at k x N + i); a
// stream that has run out leaves its block slot filled with 0x5A.
inline Bytes OggLayout(const std::vector<Bytes>& streams, uint32_t blockSize) {
  Bytes b;
  U32(b, blockSize);
  size_t blocks = 0;
  for (const Bytes& s : streams) {
    U32(b, static_cast<uint32_t>(s.size()));
    blocks = std::max(blocks, (s.size() + blockSize - 1) / blockSize);
  }
  for (size_t k = 0; k < blocks; ++k) {
    for (const Bytes& s : streams) {
      for (uint32_t j = 0; j < blockSize; ++j) {
        const size_t at = k * blockSize + j;
        b.push_back(at < s.size() ? s[at] : 0x5A);
      }
    }
  }
  return b;
}

// The whole decode of one Ogg Vorbis stream in memory by the decoder library
// (the test's reference).
std::vector<int16_t> DecodeVorbis(const Bytes& stream);

inline std::vector<int16_t> Sine(size_t n, double frequency, int rate, double amplitude = 12000.0) {
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate)));
  return out;
}

}  // namespace sndw
