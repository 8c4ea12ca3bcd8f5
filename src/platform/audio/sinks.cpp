// The four sinks and the WAV writer.

#include "platform/audio/sinks.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace audio {
namespace {

constexpr u32 kWavHeaderBytes = 44;

void PutU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
// Low byte first whatever the machine's order: 48000 (0xBB80) is stored as 80 BB 00 00.
void PutU32(u8* p, u32 v) {
  for (u32 i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

// The 44-byte header of a float 48 kHz WAV file with `frames` frames of
// `channels` samples (sizes saturate at the format's 32-bit limit).
void MakeWavHeader(u8 header[kWavHeaderBytes], u64 frames, u32 channels) {
  const u64 data64 = frames * channels * sizeof(f32);
  // The size field at offset 4 counts the 36 header bytes after it plus the data, so the data size
  // is capped 36 below the 32-bit limit; otherwise the sum would wrap to a small number.
  const u32 data = data64 > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<u32>(data64);
  std::memcpy(header, "RIFF", 4);
  PutU32(header + 4, 36 + data);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutU32(header + 16, 16);
  PutU16(header + 20, 3);  // IEEE float
  PutU16(header + 22, static_cast<u16>(channels));
  PutU32(header + 24, kMixRate);
  // Bytes per second, 48000 x 2 x 4 = 384000 for stereo; the next field is the bytes of one frame,
  // 8 for stereo.
  PutU32(header + 28, static_cast<u32>(kMixRate * channels * sizeof(f32)));
  PutU16(header + 32, static_cast<u16>(channels * sizeof(f32)));
  PutU16(header + 34, 32);
  std::memcpy(header + 36, "data", 4);
  PutU32(header + 40, data);
}

// Creates or truncates a regular file for writing: no shell, no link
// followed at the last name, no waiting on a pipe.
int i_CreateFile(const std::string& path) {
  if (path.empty()) return -1;
  // O_TRUNC is left out on purpose: the file is emptied only after fstat has shown it to be a
  // regular one. O_NONBLOCK makes opening a pipe that has no reader fail instead of hanging.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  // Non-blocking mode was wanted for the open only; the writes that follow use an ordinary
  // blocking descriptor.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated. On false, part of the data may already be in the file.
bool b_WriteAll(int fd, const void* data, size_t bytes) {
  const u8* p = static_cast<const u8*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd, p, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool b_WriteSamples(int fd, const f32* samples, u64 frames, u32 channels) {
  static_assert(sizeof(f32) == 4);
  // Little-endian machine: the floats' bytes are the file's bytes.
  return b_WriteAll(fd, samples, frames * channels * sizeof(f32));
}

}  // namespace

bool b_WriteWavFile(const std::string& path, const f32* samples, u64 frames, u32 channels) {
  if (channels == 0 || channels > kMixChannelsMax) return false;
  const int fd = i_CreateFile(path);
  if (fd < 0) return false;
  u8 header[kWavHeaderBytes];
  MakeWavHeader(header, frames, channels);
  const bool ok = b_WriteAll(fd, header, sizeof header) && b_WriteSamples(fd, samples, frames, channels);
  // close comes first in the condition so that the descriptor is released even when a write
  // failed; an error reported by close also counts as failure.
  return ::close(fd) == 0 && ok;
}

// ---- ManualSink ----

bool ManualSink::b_Start(RenderSource* source) {
  mpo_Source = source;
  if (source != nullptr) mu32_Channels = source->u32_Channels();
  return source != nullptr;
}

// The channel count and the samples stay, so the output can still be read or dumped after
// stopping.
void ManualSink::Stop() { mpo_Source = nullptr; }

void ManualSink::Render(u32 frames) {
  if (mpo_Source == nullptr || frames == 0) return;
  const size_t at = m_Output.size();
  // Growing the vector may move it, so the write pointer is taken afterwards and data pointers
  // taken earlier from Output() may no longer hold.
  m_Output.resize(at + static_cast<size_t>(frames) * mu32_Channels);
  mpo_Source->Render(m_Output.data() + at, frames);
  ++mu64_Blocks;
}

std::string ManualSink::DumpIfFailed(bool failed, const std::string& name) const {
  if (!failed) return {};
  const char* folder = std::getenv("ZEM_SOUND_DUMP_DIR");
  if (folder == nullptr || *folder == '\0') folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  std::string path = std::string(folder) + "/" + name + ".wav";
  return b_WriteWavFile(path, m_Output.data(), m_Output.size() / mu32_Channels, mu32_Channels) ? path : std::string();
}

// ---- PacedSink ----

PacedSink::~PacedSink() { PacedSink::Stop(); }

bool PacedSink::b_Start(RenderSource* source) {
  // Assigning to a joinable std::thread would end the program, so a running sink refuses a second
  // start. Stop joins the thread, after which a new start is possible.
  if (source == nullptr || m_Thread.joinable()) return false;
  // Set before b_Open, because the WAV sink writes this count into its header there.
  mu32_Channels = source->u32_Channels();
  if (!b_Open()) return false;
  mpo_Source = source;
  // Cleared before the thread exists; after an earlier Stop the flag is still true and Run would
  // leave at once.
  mb_Stop.store(false);
  m_Thread = std::thread([this] { Run(); });
  return true;
}

// Joining before Close means the sink's thread no longer touches the file or its counters. Derived
// destructors call this themselves, since by the time the base destructor runs their Close and
// Consume are gone; its repeated call finds no thread and returns.
void PacedSink::Stop() {
  if (!m_Thread.joinable()) return;
  mb_Stop.store(true);
  m_Thread.join();
  Close();
}

void PacedSink::Run() {
  std::vector<f32> block(static_cast<size_t>(kSinkBlockFrames) * mu32_Channels);
  // 512 frames give 10666666 ns, rounded down; the product before the division needs 64 bits.
  constexpr i64 kBlockNs = static_cast<i64>(kSinkBlockFrames) * 1000000000 / kMixRate;
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!mb_Stop.load()) {
    mpo_Source->Render(block.data(), kSinkBlockFrames);
    Consume(block.data(), kSinkBlockFrames);
    mu64_Blocks.fetch_add(1, std::memory_order_relaxed);
    // Blocks are due every 512 / 48000 s from the start: a late block is
    // followed at once by the next, as a sound card drains its queue.
    next.tv_nsec += kBlockNs;
    // clock_nanosleep rejects a nanosecond part of a full second or more, so the excess is carried
    // into the seconds.
    while (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    // The error is the return value, not errno. As the deadline is absolute, sleeping again after
    // a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
  }
}

// ---- WavFileSink ----

WavFileSink::~WavFileSink() { PacedSink::Stop(); }

bool WavFileSink::b_Open() {
  mi_File = i_CreateFile(m_Path);
  if (mi_File < 0) return false;
  u8 header[kWavHeaderBytes];
  MakeWavHeader(header, 0, mu32_Channels);
  mu64_Frames = 0;
  mu64_HeaderFrames = 0;
  // A failed header write does not refuse the start: the sink keeps its pace, drops the blocks,
  // and Close reports the failure.
  mb_WriteFailed = !b_WriteAll(mi_File, header, sizeof header);
  return true;
}

void WavFileSink::Consume(const f32* block, u32 frames) {
  if (mb_WriteFailed) return;
  if (!b_WriteSamples(mi_File, block, frames, mu32_Channels)) {
    mb_WriteFailed = true;
    return;
  }
  mu64_Frames += frames;
  // The header follows the samples every half second, so that a program
  // that is killed leaves a file that plays what it wrote until then.
  if (mu64_Frames - mu64_HeaderFrames >= kHeaderUpdateFrames) WriteHeader();
}

void WavFileSink::WriteHeader() {
  u8 header[kWavHeaderBytes];
  MakeWavHeader(header, mu64_Frames, mu32_Channels);
  // pwrite leaves the file offset at the end, so the next block is still appended after the
  // samples.
  if (::pwrite(mi_File, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
    mb_WriteFailed = true;
  else
    mu64_HeaderFrames = mu64_Frames;
}

void WavFileSink::Close() {
  if (mi_File < 0) return;
  if (!mb_WriteFailed) WriteHeader();
  // Tested again because WriteHeader just above may itself have set the flag.
  if (mb_WriteFailed) std::fprintf(stderr, "audio: writing the WAV file %s failed\n", m_Path.c_str());
  ::close(mi_File);
  mi_File = -1;
}

// ---- SdlSink ----

SdlSink::~SdlSink() { Stop(); }

void SdlSink::Callback(void* user, u8* stream, int bytes) {
  auto* sink = static_cast<SdlSink*>(user);
  // The size arrives in bytes: 4096 bytes of stereo floats are 512 frames.
  const u32 frames = static_cast<u32>(bytes / (sink->mu32_Channels * sizeof(f32)));
  sink->mpo_Source->Render(reinterpret_cast<f32*>(stream), frames);
  sink->mu64_Blocks.fetch_add(1, std::memory_order_relaxed);
}

bool SdlSink::b_Start(RenderSource* source) {
  if (source == nullptr || mu32_Device != 0) return false;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  mb_SubsystemStarted = true;
  // Source and channels are set before the device is opened, since the callback reads both. SDL
  // opens devices paused; the unpause at the end starts the pulling.
  mpo_Source = source;
  mu32_Channels = source->u32_Channels();
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kMixRate);
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<u8>(mu32_Channels);
  want.samples = kSinkBlockFrames;
  want.callback = &SdlSink::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No change allowed: SDL converts to whatever the card takes (a layout
  // wider than the card's is folded down by SDL).
  mu32_Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (mu32_Device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mb_SubsystemStarted = false;
    return false;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  m_Driver = driver != nullptr ? driver : "";
  SDL_PauseAudioDevice(mu32_Device, 0);
  return true;
}

void SdlSink::Stop() {
  if (mu32_Device != 0) {
    // Waits for a running callback to return.
    SDL_CloseAudioDevice(mu32_Device);
    mu32_Device = 0;
  }
  // SDL counts subsystem starts, so each successful one is matched by exactly one quit; the flag
  // keeps a repeated Stop from giving back a start held elsewhere.
  if (mb_SubsystemStarted) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mb_SubsystemStarted = false;
  }
  m_Driver.clear();
}

bool SdlSink::b_RealDeviceAvailable() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  bool real = false;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver != nullptr && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "disk") != 0) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kMixRate);
    want.format = AUDIO_F32SYS;
    want.channels = kMixChannels;
    want.samples = kSinkBlockFrames;
    want.callback = nullptr;  // queued audio: nothing is pulled while the probe lives
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (id != 0) {
      real = true;
      SDL_CloseAudioDevice(id);
    }
  }
  // Gives back only the probe's own start, so a sink already playing keeps its audio subsystem.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return real;
}

}  // namespace audio
