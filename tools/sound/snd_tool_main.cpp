// snd-tool: sound files by hand.
//   snd-tool info <file.wav>                 the head as the engine reads it
//   snd-tool decode <file.wav> <out.wav>     the engine's decode, as 16-bit PCM
//   snd-tool pack <out.bf> <key>=<file> ...  entries (hexadecimal keys) into a bigfile
//   snd-tool seeds <folder>                  seed inputs of the sound_wave_fuzz target
// info and decode wrap the file in a bigfile of one entry in a private
// temporary folder and load it as a memory file would.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "bigfile/bigfile_writer.h"
#include "sound/slib_wave.h"
#include "sound/sound_writers.h"

namespace {

using sndw::Bytes;

constexpr uint32_t kKey = 0x5A000001;

bool ReadFile(const char* path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void Report(const char* text) { std::fputs(text, stderr); }

// A bigfile of one entry in a private folder, removed again.
class OneEntry {
 public:
  explicit OneEntry(const Bytes& data) {
    char folder[] = "/tmp/snd-tool-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    m_Folder = folder;
    m_Path = m_Folder + "/one.bf";
    bfw::Writer writer;
    bfw::Entry e;
    e.name = "sound";
    e.key = kKey;
    e.data = data;
    std::string error;
    if (!writer.Add(std::move(e), &error) || !writer.Write(m_Path, &error)) {
      std::fprintf(stderr, "snd-tool: %s\n", error.c_str());
      return;
    }
    m_Big = new BIG_S_P4;
    if (!m_Big->b_Open(m_Path.c_str(), 0, 1)) {
      delete m_Big;
      m_Big = nullptr;
    }
  }
  ~OneEntry() {
    if (m_Big != nullptr) {
      m_Big->Destroy();
      delete m_Big;
    }
    if (!m_Path.empty()) ::unlink(m_Path.c_str());
    if (!m_Folder.empty()) ::rmdir(m_Folder.c_str());
  }
  BIG* big() const { return m_Big; }

 private:
  std::string m_Folder;
  std::string m_Path;
  BIG_S_P4* m_Big = nullptr;
};

int Info(const char* path) {
  Bytes file;
  if (!ReadFile(path, &file)) return std::fprintf(stderr, "snd-tool: cannot read %s\n", path), 1;
  OneEntry entry(file);
  SLib_wave_data data;
  if (entry.big() == nullptr || !data.b_ReadHeader(entry.big(), kKey, SLib_kFileTypeMemory)) return 1;
  std::printf("format tag   0x%04x\nchannels     %u\nrate         %u\nchannel mask 0x%x\n", data.mu16_FormatTag,
              data.mu16_Channels, data.mu32_SamplesPerSecond, data.mu32_ChannelMask);
  std::printf("data         %u bytes at %u\nsamples      %u per channel\ndecoded      %u bytes\n", data.mu32_DataSize,
              data.mu32_DataOffset, data.mu32_SampleCount, data.u32_GetDecodedSize());
  for (u16 index : data.mau16_MarkerOrder) {
    const SLib_marker& m = data.mat_Markers[index];
    std::printf("marker %u at %u, length %u, prefix \"%.4s\", number %u\n", m.u32_Id, m.u32_Position, m.u32_Length,
                m.ac_Prefix, m.u32_Number);
  }
  return 0;
}

int Decode(const char* path, const char* outPath) {
  Bytes file;
  if (!ReadFile(path, &file)) return std::fprintf(stderr, "snd-tool: cannot read %s\n", path), 1;
  OneEntry entry(file);
  SLib_wave_data data;
  if (entry.big() == nullptr || !data.b_ReadHeader(entry.big(), kKey, SLib_kFileTypeMemory)) return 1;
  const u32 size = data.u32_GetDecodedSize();
  std::vector<int16_t> samples(size / 2);
  const u32 produced = data.po_Codec()->u32_Decode(0, samples.data(), size & ~1u, 1);
  samples.resize(produced / 2);
  const Bytes wave = sndw::Riff({sndw::Chunk("fmt ", sndw::Fmt(1, data.mu16_Channels, data.mu32_SamplesPerSecond)),
                                 sndw::Chunk("data", sndw::Samples16(samples))});
  if (!WriteFile(outPath, wave)) return std::fprintf(stderr, "snd-tool: cannot write %s\n", outPath), 1;
  std::printf("%u bytes decoded\n", produced);
  return 0;
}

int Pack(int argc, char** argv) {
  bfw::Writer writer;
  for (int i = 3; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (equals == nullptr) return std::fprintf(stderr, "snd-tool: expected <key>=<file>: %s\n", argv[i]), 1;
    bfw::Entry e;
    e.key = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 16));
    e.name = equals + 1;
    if (!ReadFile(equals + 1, &e.data)) return std::fprintf(stderr, "snd-tool: cannot read %s\n", equals + 1), 1;
    std::string error;
    if (!writer.Add(std::move(e), &error)) return std::fprintf(stderr, "snd-tool: %s\n", error.c_str()), 1;
  }
  std::string error;
  if (!writer.Write(argv[2], &error)) return std::fprintf(stderr, "snd-tool: %s\n", error.c_str()), 1;
  return 0;
}

// Seeds: each head form and codec, as a memory file (first byte 0) and a
// stream file (1).
int Seeds(const char* folder) {
  using namespace sndw;
  std::vector<Bytes> files;
  const std::vector<int16_t> tone = Sine(4000, 440.0, 22050);
  files.push_back(Riff({Chunk("fmt ", Fmt(1, 2, 22050)), Chunk("cue ", CueContent({{1, 10}, {2, 5}})),
                        List("adtl", {Labl(1, "Loop12"), Ltxt(2, 100)}), Chunk("data", Samples16(tone))}));
  files.push_back(Riff({Chunk("junk", {1, 2, 3}), Chunk("fmt ", FmtExtensible(1, 1, 44100, 4)),
                        List("INFO", {Chunk("INAM", {'a', 0})}), Chunk("data", Samples16(tone))}));
  files.push_back(Riff({Chunk("fmt ", Fmt(0x5050, 1, 22050)), Chunk("data", AdpcmEncode(tone))}));
  const Bytes left = VorbisStream(tone, 22050, 1);
  const Bytes right = VorbisStream(Sine(4000, 660.0, 22050), 22050, 2);
  files.push_back(Riff({Chunk("fmt ", Fmt(0x3156, 2, 22050)), Chunk("data", OggLayout({left, right}, 2048))}));
  int n = 0;
  for (const Bytes& f : files) {
    for (uint8_t kind = 0; kind < 2; ++kind) {
      Bytes input{kind};
      input.insert(input.end(), f.begin(), f.end());
      if (!WriteFile(std::string(folder) + "/seed-" + std::to_string(n++), input)) return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CFG_SetReportFunction(&Report);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "info" && argc == 3) return Info(argv[2]);
  if (command == "decode" && argc == 4) return Decode(argv[2], argv[3]);
  if (command == "pack" && argc >= 4) return Pack(argc, argv);
  if (command == "seeds" && argc == 3) return Seeds(argv[2]);
  std::fprintf(stderr,
               "usage: snd-tool info <file.wav> | decode <file.wav> <out.wav> | pack <out.bf> <key>=<file> ... | "
               "seeds <folder>\n");
  return 2;
}
