// The sound codecs against their peers, in one run, turn about:
// - multi-stream Ogg Vorbis: the codec's decode of a stereo stream file
//   (a seek before each decode, skipped when the decoders stand at the
//   target; bytes through the read cache, as the timer thread reads) against the decoder library reading
//   the same two streams from memory with sequential ov_read calls, 4096
//   frames a round (goal: at least 0.8);
// - DSP-ADPCM: the codec's sequential decode of a stereo file against a
//   memcpy of the same output size (goal: at least 0.02);
// - the cost of random ADPCM seeks in frame groups decoded, against one
//   seek-table span (printed after the benchmarks).

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "bigfile/bigfile_writer.h"
#include "common/compare.h"
#include "sound/slib_codec.h"
#include "sound/slib_wave.h"
#include "sound/sound_writers.h"

namespace {

using sndw::Bytes;

constexpr u32 kRate = 44100;
constexpr u32 kFrames = kRate * 20;
constexpr u32 kRoundFrames = 4096;
constexpr u32 kOggKey = 0x5A0000B1;
constexpr u32 kAdpcmKey = 0x5A0000B2;

std::vector<int16_t> Music(u32 n, double f, u32 seed) {
  std::vector<int16_t> s(n);
  std::mt19937 random(seed);
  for (u32 i = 0; i < n; ++i)
    s[i] = static_cast<int16_t>(9000.0 * std::sin(i * f) + 3000.0 * std::sin(i * f * 2.7) +
                                static_cast<int>(random() % 1001) - 500);
  return s;
}

struct Fixture {
  Fixture() {
    const std::vector<int16_t> left = Music(kFrames, 0.031, 1);
    const std::vector<int16_t> right = Music(kFrames, 0.047, 2);
    streams[0] = sndw::VorbisStream(left, kRate, 1);
    streams[1] = sndw::VorbisStream(right, kRate, 2);
    Bytes adpcm;
    const Bytes l = sndw::AdpcmEncode(std::vector<int16_t>(left.begin(), left.begin() + kRate * 2));
    const Bytes r = sndw::AdpcmEncode(std::vector<int16_t>(right.begin(), right.begin() + kRate * 2));
    for (size_t at = 0; at < l.size(); at += 8) {
      adpcm.insert(adpcm.end(), l.begin() + at, l.begin() + at + 8);
      adpcm.insert(adpcm.end(), r.begin() + at, r.begin() + at + 8);
    }
    char folder[] = "/tmp/sound-codec-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    mo_Folder = folder;
    mo_Path = mo_Folder + "/sound.bf";
    bfw::Writer writer;
    bfw::Entry ogg;
    ogg.name = "ogg";
    ogg.key = kOggKey;
    ogg.data = sndw::Riff({sndw::Chunk("fmt ", sndw::Fmt(0x3156, 2, kRate)),
                           sndw::Chunk("data", sndw::OggLayout({streams[0], streams[1]}, 32768))});
    writer.Add(std::move(ogg));
    bfw::Entry dsp;
    dsp.name = "adpcm";
    dsp.key = kAdpcmKey;
    dsp.data = sndw::Riff({sndw::Chunk("fmt ", sndw::Fmt(0x5050, 2, kRate)), sndw::Chunk("data", adpcm)});
    writer.Add(std::move(dsp));
    writer.Write(mo_Path);
    mpo_Big = new BIG_S_P4;
    if (!mpo_Big->b_Open(mo_Path.c_str(), 0, 1)) return;
    ok = oggData.b_ReadHeader(mpo_Big, kOggKey, SLib_kFileTypeStream) &&
         adpcmData.b_ReadHeader(mpo_Big, kAdpcmKey, SLib_kFileTypeStream);
    if (!ok) return;
    // As the timer thread reads stream files: through the read cache.
    SLib_ReadCache_Create(8);
    for (SLib_wave_data* data : {&oggData, &adpcmData}) {
      data->CreateReadSemaphore();
      data->po_Codec()->SetFlags(SLib_kCodecLocking | SLib_kCodecCached, 0);
    }
  }
  ~Fixture() {
    oggData.ReleaseAccess();
    adpcmData.ReleaseAccess();
    if (mpo_Big != nullptr) {
      mpo_Big->Destroy();
      delete mpo_Big;
    }
    std::remove(mo_Path.c_str());
    std::remove(mo_Folder.c_str());
  }
  Bytes streams[2];
  SLib_wave_data oggData;
  SLib_wave_data adpcmData;
  bool ok = false;
  std::string mo_Folder;
  std::string mo_Path;
  BIG_S_P4* mpo_Big = nullptr;
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

// The decoder library over one stream in memory.
class MemoryVorbis {
 public:
  explicit MemoryVorbis(const Bytes& bytes) : m_Bytes(bytes) {
    ov_callbacks callbacks{&Read, &Seek, nullptr, &Tell};
    m_Ok = ov_open_callbacks(this, &m_File, nullptr, 0, callbacks) == 0;
  }
  ~MemoryVorbis() {
    if (m_Ok) ov_clear(&m_File);
  }
  // Fills n bytes; at the end, starts again from the stream's start.
  void Fill(u8* out, u32 n) {
    u32 filled = 0;
    while (filled < n) {
      const long got = ov_read(&m_File, reinterpret_cast<char*>(out + filled), static_cast<int>(n - filled), 0, 2, 1,
                               &m_Section);
      if (got == OV_HOLE) continue;
      if (got <= 0) {
        ov_pcm_seek(&m_File, 0);
        continue;
      }
      filled += static_cast<u32>(got);
    }
  }

 private:
  static size_t Read(void* ptr, size_t size, size_t count, void* user) {
    MemoryVorbis* self = static_cast<MemoryVorbis*>(user);
    const size_t n = std::min(size * count, self->m_Bytes.size() - self->m_At) / size;
    std::memcpy(ptr, self->m_Bytes.data() + self->m_At, n * size);
    self->m_At += n * size;
    return n;
  }
  static int Seek(void* user, ogg_int64_t offset, int whence) {
    MemoryVorbis* self = static_cast<MemoryVorbis*>(user);
    const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(self->m_At)
                                                                          : static_cast<ogg_int64_t>(self->m_Bytes.size());
    const ogg_int64_t at = base + offset;
    if (at < 0 || at > static_cast<ogg_int64_t>(self->m_Bytes.size())) return -1;
    self->m_At = static_cast<size_t>(at);
    return 0;
  }
  static long Tell(void* user) { return static_cast<long>(static_cast<MemoryVorbis*>(user)->m_At); }

  const Bytes& m_Bytes;
  size_t m_At = 0;
  OggVorbis_File m_File{};
  int m_Section = 0;
  bool m_Ok = false;
};

// The codec decodes `bytes` a round from where it stopped (from the start
// again at the end), planar, against the peer's round.
template <class Peer>
void RunSequential(benchmark::State& state, SLib_codec* codec, u32 bytes, int batch, Peer&& peer) {
  std::vector<u8> ours(bytes);
  const u32 total = codec->u32_GetDecodedSize();
  u32 position = 0;
  bench::RunPaired(
      state, batch,
      [&](int) {
        if (position + bytes > total) position = 0;
        codec->u32_Decode(position, ours.data(), bytes, 0);
        position += bytes;
        benchmark::DoNotOptimize(ours[0]);
      },
      peer);
}

void BM_OggDecode(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok) return state.SkipWithError("no fixture");
  MemoryVorbis peers[2] = {MemoryVorbis(f.streams[0]), MemoryVorbis(f.streams[1])};
  const u32 bytes = kRoundFrames * 2 * 2;
  std::vector<u8> theirs(bytes);
  RunSequential(state, f.oggData.po_Codec(), bytes, 4, [&](int) {
    peers[0].Fill(theirs.data(), bytes / 2);
    peers[1].Fill(theirs.data() + bytes / 2, bytes / 2);
    benchmark::DoNotOptimize(theirs[0]);
  });
}
BENCHMARK(BM_OggDecode)->Repetitions(3);

void BM_AdpcmDecode(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok) return state.SkipWithError("no fixture");
  const u32 bytes = kRoundFrames / 14 * 14 * 2 * 2;
  std::vector<u8> source(bytes, 7), theirs(bytes);
  RunSequential(state, f.adpcmData.po_Codec(), bytes, 8, [&](int) {
    std::memcpy(theirs.data(), source.data(), bytes);
    benchmark::DoNotOptimize(theirs[0]);
  });
}
BENCHMARK(BM_AdpcmDecode)->Repetitions(3);

// Random ADPCM seeks: the groups decoded to reach each target, against the
// frames of one seek-table span.
void ReportAdpcmSeeks() {
  Fixture& f = Data();
  if (!f.ok) return;
  auto* codec = static_cast<SLib_codec_ngcadpcm_S*>(f.adpcmData.po_Codec());
  const u32 groups = f.adpcmData.mu32_DataSize / 16;
  std::vector<u8> out(56 * 2);
  codec->u32_Decode(0, out.data(), 56, 0);
  std::vector<u8> all(codec->u32_GetDecodedSize());
  codec->u32_Decode(0, all.data(), static_cast<u32>(all.size()), 0);  // every snapshot stored
  std::mt19937 random(5);
  u64 worst = 0;
  for (int i = 0; i < 2000; ++i) {
    const u32 g = static_cast<u32>(random() % groups);
    const u64 before = codec->u64_GroupsDecoded();
    codec->u32_Decode(g * 56, out.data(), 56, 0);
    worst = std::max<u64>(worst, codec->u64_GroupsDecoded() - before - 1);
  }
  std::printf("ADPCM random seeks: at most %llu groups decoded before the target (one span: %u)\n",
              static_cast<unsigned long long>(worst), codec->u32_FramesPerSeekEntry());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Comparison> comparisons = {
      {"Ogg decode vs sequential ov_read (goal >= 0.8)", "BM_OggDecode", ""},
      {"ADPCM decode vs memcpy of the output (goal >= 0.02)", "BM_AdpcmDecode", ""},
  };
  const int result = bench::RunAndCompare(argc, argv, comparisons);
  ReportAdpcmSeeks();
  return result;
}
