// snd-tool: sound files by hand.
//   snd-tool info <file.wav>                 the head as the engine reads it
//   snd-tool decode <file.wav> <out.wav>     the engine's decode, as 16-bit PCM
//   snd-tool pack <out.bf> <key>=<file> ...  entries (hexadecimal keys) into a bigfile
//   snd-tool seeds <folder>                  seed inputs of the sound_wave_fuzz target
//   snd-tool demo-sounds <folder>            the demo's chime.wav and hum.wav (Ogg Vorbis)
//   snd-tool play <bigfile> <key> [loop]     plays an entry through the sound library on the
//                                            device ZEM_SOUND_DEVICE selects (Ctrl-C stops)
// info and decode wrap the file in a bigfile of one entry in a private
// temporary folder and load it as a memory file would.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "bigfile/bigfile_writer.h"
#include "sound/slib_instance.h"
#include "sound/slib_wave.h"
#include "sound/sound_writers.h"

namespace {

using sndw::Bytes;

// OneEntry stores its only entry under this key and Info and Decode look it up by the same key, so
// the two sides must keep sharing it.
constexpr uint32_t kKey = 0x5A000001;

// An empty file is a success with no bytes; false means the file could not be opened. Earlier
// contents of the output are replaced.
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

// main installs this as the report function, which keeps reported messages on stderr and leaves
// stdout to the results.
void Report(const char* text) { std::fputs(text, stderr); }

// A bigfile of one entry in a private folder, removed again.
class OneEntry {
 public:
  // A failure does not throw: it leaves m_Big null, so callers must test big() before using it.
  // The folder and path are recorded as soon as they are known, which lets the destructor clean up
  // after a partial setup too.
  explicit OneEntry(const Bytes& data) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array, not a
    // pointer to a literal.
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
  // The order matters: the bigfile is closed first, then its file is unlinked, and the folder goes
  // last because rmdir only removes an empty one.
  ~OneEntry() {
    if (m_Big != nullptr) {
      m_Big->Destroy();
      delete m_Big;
    }
    if (!m_Path.empty()) ::unlink(m_Path.c_str());
    if (!m_Folder.empty()) ::rmdir(m_Folder.c_str());
  }
  // Null after a failed setup. The object keeps ownership, so the pointer must not outlive it.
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
  // Declared after the entry, so it is destroyed first, while the bigfile it was read from is
  // still open.
  SLib_wave_data data;
  if (entry.big() == nullptr || !data.b_ReadHeader(entry.big(), kKey, SLib_kFileTypeMemory)) return 1;
  std::printf("format tag   0x%04x\nchannels     %u\nrate         %u\nchannel mask 0x%x\n", data.mu16_FormatTag,
              data.mu16_Channels, data.mu32_SamplesPerSecond, data.mu32_ChannelMask);
  std::printf("data         %u bytes at %u\nsamples      %u per channel\ndecoded      %u bytes\n", data.mu32_DataSize,
              data.mu32_DataOffset, data.mu32_SampleCount, data.u32_GetDecodedSize());
  // The order table holds indices into mat_Markers, so markers print in that order and not in
  // their storage order. The %.4s stops after four characters, so a prefix without a NUL is fine.
  for (u16 index : data.mau16_MarkerOrder) {
    const SLib_marker& m = data.mat_Markers[index];
    std::printf("marker %u at %u, length %u, prefix \"%.4s\", number %u\n", m.u32_Id, m.u32_Position, m.u32_Length,
                m.ac_Prefix, m.u32_Number);
  }
  return 0;
}

// Reads the header to size the buffer, decodes everything in one call, then wraps the samples in a
// new 16-bit PCM file with the source's channel count and rate.
int Decode(const char* path, const char* outPath) {
  Bytes file;
  if (!ReadFile(path, &file)) return std::fprintf(stderr, "snd-tool: cannot read %s\n", path), 1;
  OneEntry entry(file);
  SLib_wave_data data;
  if (entry.big() == nullptr || !data.b_ReadHeader(entry.big(), kKey, SLib_kFileTypeMemory)) return 1;
  const u32 size = data.u32_GetDecodedSize();
  // The size is in bytes and a sample takes two. An odd size is rounded down here and in the
  // decode call alike: 7 bytes give 3 samples and a request for 6 bytes.
  std::vector<int16_t> samples(size / 2);
  const u32 produced = data.po_Codec()->u32_Decode(0, samples.data(), size & ~1u, 1);
  // The codec may produce less than was asked for; without this the file would end in the zeros
  // the vector was filled with.
  samples.resize(produced / 2);
  const Bytes wave = sndw::Riff({sndw::Chunk("fmt ", sndw::Fmt(1, data.mu16_Channels, data.mu32_SamplesPerSecond)),
                                 sndw::Chunk("data", sndw::Samples16(samples))});
  if (!WriteFile(outPath, wave)) return std::fprintf(stderr, "snd-tool: cannot write %s\n", outPath), 1;
  std::printf("%u bytes decoded\n", produced);
  return 0;
}

int Pack(int argc, char** argv) {
  bfw::Writer writer;
  // argv[2] is the output, so entries start at 3; main requires argc >= 4, which guarantees at
  // least one.
  for (int i = 3; i < argc; ++i) {
    const char* equals = std::strchr(argv[i], '=');
    if (equals == nullptr) return std::fprintf(stderr, "snd-tool: expected <key>=<file>: %s\n", argv[i]), 1;
    bfw::Entry e;
    // strtoul stops at the '=', which is no hex digit, so the argument needs no splitting:
    // "1F=a.wav" gives key 0x1F and name "a.wav". Only the first '=' separates, so the path may
    // contain more.
    e.key = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 16));
    e.name = equals + 1;
    if (!ReadFile(equals + 1, &e.data)) return std::fprintf(stderr, "snd-tool: cannot read %s\n", equals + 1), 1;
    std::string error;
    if (!writer.Add(std::move(e), &error)) return std::fprintf(stderr, "snd-tool: %s\n", error.c_str()), 1;
  }
  std::string error;
  // Reached only when every entry was read and added, so a bad argument ends the command before
  // the output is written.
  if (!writer.Write(argv[2], &error)) return std::fprintf(stderr, "snd-tool: %s\n", error.c_str()), 1;
  return 0;
}

// Seeds: each head form and codec, as a memory file (first byte 0) and a
// stream file (1).
int Seeds(const char* folder) {
  using namespace sndw;
  std::vector<Bytes> files;
  const std::vector<int16_t> tone = Sine(4000, 440.0, 22050);
  // The 4000 tone samples are declared as two channels here, so they count as 2000 per channel.
  // The cue points and labels give the marker code something to read.
  files.push_back(Riff({Chunk("fmt ", Fmt(1, 2, 22050)), Chunk("cue ", CueContent({{1, 10}, {2, 5}})),
                        List("adtl", {Labl(1, "Loop12"), Ltxt(2, 100)}), Chunk("data", Samples16(tone))}));
  // The head is not the first chunk here, and the chunk before it has an odd length, which RIFF
  // pads to an even one.
  files.push_back(Riff({Chunk("junk", {1, 2, 3}), Chunk("fmt ", FmtExtensible(1, 1, 44100, 4)),
                        List("INFO", {Chunk("INAM", {'a', 0})}), Chunk("data", Samples16(tone))}));
  files.push_back(Riff({Chunk("fmt ", Fmt(0x5050, 1, 22050)), Chunk("data", AdpcmEncode(tone))}));
  const Bytes left = VorbisStream(tone, 22050, 1);
  const Bytes right = VorbisStream(Sine(4000, 660.0, 22050), 22050, 2);
  // Each channel is its own mono stream, so the number of streams must match the channel count
  // given to Fmt.
  files.push_back(Riff({Chunk("fmt ", Fmt(0x3156, 2, 22050)), Chunk("data", OggLayout({left, right}, 2048))}));
  int n = 0;
  // Four files in two kinds make seed-0 to seed-7: even numbers are memory files, odd ones stream
  // files.
  for (const Bytes& f : files) {
    for (uint8_t kind = 0; kind < 2; ++kind) {
      // The braces make a vector of one byte holding kind. Parentheses would make kind zero bytes
      // instead, so the leading byte would be lost for 0 and wrong for 1.
      Bytes input{kind};
      input.insert(input.end(), f.begin(), f.end());
      if (!WriteFile(std::string(folder) + "/seed-" + std::to_string(n++), input)) return 1;
    }
  }
  return 0;
}

// The demo's two sounds: a short PCM chime (two decaying partials, 16-bit
// mono at 22050 Hz) and a one-second Ogg Vorbis hum meant to loop.
int DemoSounds(const char* folder) {
  using namespace sndw;
  constexpr int kRate = 22050;
  // Evaluated from left to right: 22050 * 6 / 10 = 13230 samples, or 0.6 s. Grouping 6 / 10 first
  // would give 0 in integers.
  std::vector<int16_t> chime(kRate * 6 / 10);
  for (size_t i = 0; i < chime.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The partial weights add up to 1, so the scaled value stays within 14000 and fits 16 bits. By
    // 0.6 s the decay is exp(-3.6), about 0.03, so the chime ends close to silence.
    const double v = std::exp(-6.0 * t) * (0.7 * std::sin(2 * M_PI * 880.0 * t) + 0.3 * std::sin(2 * M_PI * 1320.0 * t));
    chime[i] = static_cast<int16_t>(v * 14000.0);
  }
  // One second holds exactly 110 and 220 cycles of the two partials, so the end runs into the
  // start without a jump. Other lengths or frequencies must keep whole cycles for the loop to stay
  // smooth. The peak is at most 7000.
  std::vector<int16_t> hum(kRate);
  for (size_t i = 0; i < hum.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    hum[i] = static_cast<int16_t>(5000.0 * std::sin(2 * M_PI * 110.0 * t) + 2000.0 * std::sin(2 * M_PI * 220.0 * t));
  }
  const Bytes wave = Riff({Chunk("fmt ", Fmt(1, 1, kRate)), Chunk("data", Samples16(chime))});
  const Bytes loop =
      Riff({Chunk("fmt ", Fmt(0x3156, 1, kRate)), Chunk("data", OggLayout({VorbisStream(hum, kRate, 1)}, 4096))});
  // The folder must already exist, since opening a file does not create it. When the chime fails,
  // the hum is not attempted.
  return WriteFile(std::string(folder) + "/chime.wav", wave) && WriteFile(std::string(folder) + "/hum.wav", loop) ? 0
                                                                                                                  : 1;
}

// Written by the signal handler and polled by the play loop; volatile sig_atomic_t is the type the
// language allows for that.
volatile sig_atomic_t g_Interrupted = 0;

// Only sets the flag: the library calls that stop the sound are left to PlayEntry, outside signal
// context.
void OnInterrupt(int) { g_Interrupted = 1; }

// Plays an entry as the engine would: loaded as a memory file when its
// decode fits the library's memory budget, else as a stream; created through
// po_CreateInstance and driven by the library's frame until it ends (or
// Ctrl-C ends a loop).
int PlayEntry(const char* path, const char* keyText, bool loop) {
  const u32 key = static_cast<u32>(std::strtoul(keyText, nullptr, 16));
  BIG_S_P4 big;
  if (!big.b_Open(path, 0, 1)) return std::fprintf(stderr, "snd-tool: cannot open the bigfile %s\n", path), 1;
  auto* library = dynamic_cast<SLib_S*>(SLib_gpo_Main);
  // The checks run in order, so the loader is initialised only once the device is up. The cast
  // gives null when the global is unset or of another type.
  if (library == nullptr || !library->b_InitDevice(nullptr) || !LOA_b_Init()) {
    big.Destroy();
    return std::fprintf(stderr, "snd-tool: no sound library\n"), 1;
  }
  // Stays 1 unless a voice was created and played; stopping with Ctrl-C still counts as success.
  int result = 1;
  u32 kind = SLib_kFileMemory;
  {
    // A header that cannot be read leaves the kind at memory, and the load below then reports the
    // problem. A decoded size equal to the budget still counts as fitting.
    SLib_wave_data probe;
    if (probe.b_ReadHeader(&big, key, SLib_kFileTypeMemory) && probe.u32_GetDecodedSize() > library->mu32_MemoryBudget)
      kind = SLib_kFileStream;
  }
  LOA_tt_Ref ref{};
  ref.p_Big = &big;
  ref.h_Key = key;
  ref.u32_Param = kind;
  auto* file = static_cast<SLib_file*>(SLib_p_Callback_LoadFile(&ref));
  if (file == nullptr) {
    std::fprintf(stderr, "snd-tool: the entry %x is not a sound\n", key);
  } else {
    if (kind == SLib_kFileMemory) file->b_LoadData();
    const SLib_wave_data* data = file->pt_GetData();
    SLib_instance* sound = library->po_CreateInstance(file, loop ? SLib_kCreateLoop : 0, nullptr, nullptr, nullptr);
    if (sound == nullptr) {
      std::fprintf(stderr, "snd-tool: no voice for the entry %x\n", key);
    } else {
      std::printf("playing %x: %s file, %u Hz, %u channels, %.2f s, %s sink\n", key,
                  kind == SLib_kFileMemory ? "memory" : "stream", data->mu32_SamplesPerSecond, data->mu16_Channels,
                  data->mu32_SamplesPerSecond != 0 ? static_cast<double>(data->mu32_SampleCount) / data->mu32_SamplesPerSecond : 0.0,
                  library->pz_SinkName());
      // A loop can run for a long time, and stdout is buffered when it is not a terminal, so the
      // line would otherwise appear only at exit.
      std::fflush(stdout);
      // The first frame sets the voices' levels at once.
      library->BeginFrame(1);
      library->OneFrame(1);
      // Installed only now, so Ctrl-C during loading still ends the process in the default way.
      signal(SIGINT, &OnInterrupt);
      // The instance can disappear once the sound ends, so the pointer is only handed to the
      // library for checking and never dereferenced here.
      while (!g_Interrupted && library->b_IsInstanceValid(sound)) {
        // About 62 frames a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        library->BeginFrame(1);
        library->OneFrame(1);
      }
      // Still valid here only when Ctrl-C ended the loop; a sound that finished by itself needs no
      // destroying.
      if (library->b_IsInstanceValid(sound)) library->DestroyInstanceNow(sound);
      library->OneFrame(1);
      result = 0;
    }
    // Comes after the instance is gone, and also runs when no voice was available. The device, the
    // loader and the bigfile follow, with the bigfile last because the file was loaded from it.
    library->ReleaseFile(file);
  }
  library->ShutdownDevice();
  LOA_Destroy();
  big.Destroy();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before any command runs, so that problems during opening and loading are reported too.
  CFG_SetReportFunction(&Report);
  // Without arguments the command is empty, matches nothing below and falls through to the usage
  // text. So does a wrong argument count; that exits with 2, while a failing command exits with 1.
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "info" && argc == 3) return Info(argv[2]);
  if (command == "decode" && argc == 4) return Decode(argv[2], argv[3]);
  if (command == "pack" && argc >= 4) return Pack(argc, argv);
  if (command == "seeds" && argc == 3) return Seeds(argv[2]);
  if (command == "demo-sounds" && argc == 3) return DemoSounds(argv[2]);
  if (command == "play" && (argc == 4 || (argc == 5 && std::strcmp(argv[4], "loop") == 0)))
    return PlayEntry(argv[2], argv[3], argc == 5);
  std::fprintf(stderr,
               "usage: snd-tool info <file.wav> | decode <file.wav> <out.wav> | pack <out.bf> <key>=<file> ... | "
               "seeds <folder> | demo-sounds <folder> | play <bigfile> <key> [loop]\n");
  return 2;
}
