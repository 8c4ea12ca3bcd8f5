// Writers of sound data (sound_writers.h): the encoders.

#include "sound/sound_writers.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

namespace sndw {

// Greedy search carried frame to frame: for each of the 8 x 13 predictor and shift pairs, it picks
// the nibbles one at a time while simulating the decoder. A short last frame is filled up with
// zero samples, so 15 samples give two 8-byte frames and the caller must keep the true count.
// Empty input gives empty output.
Bytes AdpcmEncode(const std::vector<int16_t>& pcm) {
  // Must stay equal to the table in RefAdpcm::Frame, or decoded samples drift from those simulated
  // here.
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
            // Coefficients are scaled by 2048; adding 1024 before the shift rounds to nearest.
            // With zero history, v = 3 and shift 4 give (3 x 16 x 2048 + 1024) >> 11 = 48.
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
          // The history takes the decoded value, not the input x, because a decoder has only its
          // own output to predict from.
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
    // The next frame starts from the winning trial's last two samples, not from those of the last
    // pair tried.
    h1 = bestH1;
    h2 = bestH2;
  }
  return out;
}

Bytes VorbisStream(const std::vector<int16_t>& pcm, int rate, int serial) {
  Bytes out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // If the encoder refuses the settings, the result is an empty stream.
  if (vorbis_encode_init_vbr(&vi, 1, rate, 0.3f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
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
  // The three header packets must come first, in this order. The flush after them ends their page,
  // so audio starts on a new one.
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codes);
  ogg_page page;
  auto put = [&](const ogg_page& pg) {
    out.insert(out.end(), pg.header, pg.header + pg.header_len);
    out.insert(out.end(), pg.body, pg.body + pg.body_len);
  };
  while (ogg_stream_flush(&os, &page)) put(page);
  // Moves every block that is ready through analysis and bitrate management into pages; called
  // after each write.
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
  // A write of zero samples marks the end of input, letting the last drain produce the final
  // packets.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &page)) put(page);
  // The info structure is cleared last, since the other states refer to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

std::vector<int16_t> DecodeVorbis(const Bytes& stream) {
  struct Source {
    const Bytes* bytes;
    size_t at;
  } source{&stream, 0};
  // With no seek callback, the library reads the source as a forward-only stream.
  ov_callbacks callbacks{
      [](void* ptr, size_t size, size_t count, void* user) -> size_t {
        Source* s = static_cast<Source*>(user);
        // Counts whole items only; 0 at the end tells the library that the data is finished.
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
    // A gap in the data is skipped; any other error ends the loop and keeps the samples decoded so
    // far.
    if (n == OV_HOLE) continue;
    if (n <= 0) break;
    const size_t at = out.size();
    // n counts bytes, so a full buffer of 4096 adds 2048 samples.
    out.resize(at + static_cast<size_t>(n) / 2);
    std::memcpy(out.data() + at, buffer, static_cast<size_t>(n));
  }
  ov_clear(&vf);
  return out;
}

}  // namespace sndw
