// Sound data fixtures written field by field: RIFF WAVE files (chunks in any
// order, odd sizes with their pad byte, the extensible format, cue points
// and labels), DSP-ADPCM frames, multi-stream Ogg Vorbis data chunks; and a
// bigfile that holds them, opened for the test.
#pragma once

#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "sound/slib_wave.h"

namespace sndtest {

using Bytes = std::vector<uint8_t>;

inline void U8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void U16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void U32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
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
inline Bytes AdpcmEncode(const std::vector<int16_t>& pcm) {
  static const int kC[8][2] = {{1195, -787},  {1929, -289},  {2466, -1307}, {3216, -1343},
                               {2125, -1372}, {2434, -521},  {2806, -1286}, {3046, -1035}};
  Bytes out;
  int h1 = 0, h2 = 0;
  for (size_t at = 0; at < pcm.size(); at += 14) {
    double best = 1e300;
    Bytes bestFrame;
    int bestH1 = 0, bestH2 = 0;
    for (int p = 0; p < 8; ++p) {
      for (int shift = 0; shift <= 12; ++shift) {
        int a = h1, b = h2;
        double error = 0;
        std::vector<int> nibbles;
        for (int i = 0; i < 14; ++i) {
          const int x = at + i < pcm.size() ? pcm[at + i] : 0;
          const long long predicted = 1LL * kC[p][0] * a + 1LL * kC[p][1] * b;
          int bestV = 0;
          long long bestErr = -1;
          int bestS = 0;
          for (int v = -8; v <= 7; ++v) {
            long long s = (predicted + (1LL * v * (1 << shift)) * 2048 + 1024) >> 11;
            s = std::max(-32768LL, std::min(32767LL, s));
            const long long e = (s - x) * (s - x);
            if (bestErr < 0 || e < bestErr) {
              bestErr = e;
              bestV = v;
              bestS = static_cast<int>(s);
            }
          }
          nibbles.push_back(bestV);
          error += static_cast<double>(bestErr);
          b = a;
          a = bestS;
        }
        if (error < best) {
          best = error;
          bestFrame = AdpcmFrame(static_cast<uint8_t>(p), static_cast<uint8_t>(shift), nibbles);
          bestH1 = a;
          bestH2 = b;
        }
      }
    }
    Append(out, bestFrame);
    h1 = bestH1;
    h2 = bestH2;
  }
  return out;
}

// ---- Ogg Vorbis.

// A complete mono Ogg Vorbis stream of the samples.
inline Bytes VorbisStream(const std::vector<int16_t>& pcm, int rate, int serial) {
  Bytes out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  EXPECT_EQ(vorbis_encode_init_vbr(&vi, 1, rate, 0.3f), 0);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  ogg_packet header, comments, codes;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codes);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codes);
  ogg_page page;
  auto put = [&](const ogg_page& pg) {
    out.insert(out.end(), pg.header, pg.header + pg.header_len);
    out.insert(out.end(), pg.body, pg.body + pg.body_len);
  };
  while (ogg_stream_flush(&os, &page)) put(page);
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) put(page);
      }
    }
  };
  for (size_t at = 0; at < pcm.size(); at += 1024) {
    const size_t n = std::min<size_t>(1024, pcm.size() - at);
    float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (size_t i = 0; i < n; ++i) buffer[0][i] = pcm[at + i] / 32768.0f;
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    drain();
  }
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &page)) put(page);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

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
inline std::vector<int16_t> DecodeVorbis(const Bytes& stream) {
  struct Source {
    const Bytes* bytes;
    size_t at;
  } source{&stream, 0};
  ov_callbacks callbacks{
      [](void* ptr, size_t size, size_t count, void* user) -> size_t {
        Source* s = static_cast<Source*>(user);
        const size_t n = std::min(size * count, s->bytes->size() - s->at) / size;
        std::memcpy(ptr, s->bytes->data() + s->at, n * size);
        s->at += n * size;
        return n;
      },
      nullptr, nullptr, nullptr};
  OggVorbis_File vf;
  std::vector<int16_t> out;
  if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) != 0) return out;
  char buffer[4096];
  int section = 0;
  for (;;) {
    const long n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
    if (n == OV_HOLE) continue;
    if (n <= 0) break;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) / 2);
    std::memcpy(out.data() + at, buffer, static_cast<size_t>(n));
  }
  ov_clear(&vf);
  return out;
}

inline std::vector<int16_t> Sine(size_t n, double frequency, int rate, double amplitude = 12000.0) {
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate)));
  return out;
}

// ---- A bigfile of sound entries.

class SoundBig {
 public:
  void Add(uint32_t key, const Bytes& data, std::vector<bfw::Ref> refs = {}) {
    bfw::Entry e;
    e.name = "snd";
    e.key = key;
    e.data = data;
    e.refs = std::move(refs);
    ASSERT_TRUE(mo_Writer.Add(std::move(e)));
  }
  // Writes and opens the bigfile.
  BIG_S_P4* Open() {
    const std::string path = mo_Folder.File("sound.bf");
    std::string error;
    EXPECT_TRUE(mo_Writer.Write(path, &error)) << error;
    mpo_Big.reset(new BIG_S_P4);
    EXPECT_TRUE(mpo_Big->b_Open(path.c_str(), 0, 1));
    return mpo_Big.get();
  }
  ~SoundBig() {
    if (mpo_Big) mpo_Big->Destroy();
  }
  BIG_S_P4* get() const { return mpo_Big.get(); }

 private:
  zemtest::TempFolder mo_Folder;
  bfw::Writer mo_Writer;
  struct Deleter {
    void operator()(BIG_S_P4* p) const { delete p; }
  };
  std::unique_ptr<BIG_S_P4, Deleter> mpo_Big;
};

// Collects the module error reports while it lives.
class Reports {
 public:
  Reports() { mpfn_Previous = CFG_SetReportFunction(&Take); }
  ~Reports() { CFG_SetReportFunction(mpfn_Previous); }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Take(const char* text) { Lines().push_back(text); }
  void Clear() { Lines().clear(); }

 private:
  CFG_tdpfn_Report mpfn_Previous = nullptr;
};

}  // namespace sndtest
