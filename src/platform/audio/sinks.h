// Sinks: what takes the mixer's output (48 kHz float, interleaved, as many
// channels as the source's u32_Channels(): stereo, or up to eight for the
// extension's speaker modes) and at what pace. A device owns one sink from
// creation to its end.
//
// - ManualSink: nothing runs by itself; Render(frames) pulls one block on the
//   calling thread and keeps it (tests read the samples, and write them to a
//   WAV file to listen to when a check fails).
// - NullSink: a thread pulls 512-frame blocks at real-time pace (absolute
//   sleeps on the monotonic clock) and drops them, so cursors move as they
//   would on a sound card.
// - WavFileSink: the same pace, the blocks written to a WAV file (32-bit
//   float, 48 kHz, stereo). The file is created or truncated with a plain
//   open (never following a link at its last name, refusing anything but a
//   regular file); the header's sizes follow the samples every half second
//   and are written whole when the sink stops, so a program that is killed
//   leaves a file that plays what it wrote but the last half second at most.
//   The file has the source's channels.
// - SdlSink: SDL2's audio device, 48 kHz, float, 512-frame blocks, opened
//   with the source's channels (SDL folds them down when the card has
//   fewer); SDL calls the mixer on its own thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/mixer.h"

namespace audio {

class Sink {
 public:
  virtual ~Sink() = default;
  // Starts pulling from source (which outlives the sink's run). False when
  // the output cannot be opened.
  virtual bool b_Start(RenderSource* source) = 0;
  // Stops pulling; no Render call is running or follows once it returns.
  virtual void Stop() = 0;
  // Blocks pulled since the start.
  virtual u64 u64_Blocks() const = 0;
};

// Writes interleaved float samples at 48 kHz, `channels` (1-8) per frame, as
// a WAV file (format 3, 32-bit float) through the safe open described above.
// False on any failure.
bool b_WriteWavFile(const std::string& path, const f32* samples, u64 frames, u32 channels = kMixChannels);

class ManualSink final : public Sink {
 public:
  bool b_Start(RenderSource* source) override;
  void Stop() override;
  u64 u64_Blocks() const override { return mu64_Blocks; }

  // Renders `frames` frames (one block) and appends them to the output.
  // Nothing happens before b_Start or after Stop.
  void Render(u32 frames);
  // Everything rendered so far: interleaved, u32_Channels() per frame.
  const std::vector<f32>& Output() const { return m_Output; }
  // The source's channels (stereo before b_Start).
  u32 u32_Channels() const { return mu32_Channels; }
  void ClearOutput() { m_Output.clear(); }
  // Writes the output as a WAV file into $ZEM_SOUND_DUMP_DIR (or
  // $TMPDIR, or /tmp) as "<name>.wav" when failed is true; returns the path
  // written, empty when nothing was.
  std::string DumpIfFailed(bool failed, const std::string& name) const;

 private:
  RenderSource* mpo_Source = nullptr;
  u32 mu32_Channels = kMixChannels;
  std::vector<f32> m_Output;
  u64 mu64_Blocks = 0;
};

// The real-time pace of the null and WAV sinks.
class PacedSink : public Sink {
 public:
  ~PacedSink() override;
  bool b_Start(RenderSource* source) override;
  void Stop() override;
  u64 u64_Blocks() const override { return mu64_Blocks.load(std::memory_order_relaxed); }

 protected:
  // Called on the sink's thread with each block.
  virtual void Consume(const f32* block, u32 frames) = 0;
  // Called by b_Start before the thread runs; false refuses the start.
  virtual bool b_Open() { return true; }
  // Called by Stop after the thread has ended.
  virtual void Close() {}

  u32 mu32_Channels = kMixChannels;  // of the source, set by b_Start

 private:
  void Run();

  RenderSource* mpo_Source = nullptr;
  std::thread m_Thread;
  std::atomic<bool> mb_Stop{false};
  std::atomic<u64> mu64_Blocks{0};
};

class NullSink final : public PacedSink {
 public:
  ~NullSink() override { Stop(); }

 protected:
  void Consume(const f32*, u32) override {}
};

class WavFileSink final : public PacedSink {
 public:
  explicit WavFileSink(std::string path) : m_Path(std::move(path)) {}
  ~WavFileSink() override;

 protected:
  bool b_Open() override;
  void Consume(const f32* block, u32 frames) override;
  void Close() override;

 private:
  static constexpr u64 kHeaderUpdateFrames = kMixRate / 2;

  // Writes the header with the frames written so far.
  void WriteHeader();

  std::string m_Path;
  int mi_File = -1;
  u64 mu64_Frames = 0;
  u64 mu64_HeaderFrames = 0;  // the frames the header on file counts
  bool mb_WriteFailed = false;
};

class SdlSink final : public Sink {
 public:
  ~SdlSink() override;
  bool b_Start(RenderSource* source) override;
  void Stop() override;
  u64 u64_Blocks() const override { return mu64_Blocks.load(std::memory_order_relaxed); }
  // The name of the SDL audio driver in use (empty when stopped).
  std::string DriverName() const { return m_Driver; }

  // Whether SDL opens a real sound card: its audio starts with a driver other
  // than its dummy or disk driver and the default output opens.
  static bool b_RealDeviceAvailable();

 private:
  static void Callback(void* user, u8* stream, int bytes);

  RenderSource* mpo_Source = nullptr;
  u32 mu32_Channels = kMixChannels;
  u32 mu32_Device = 0;
  bool mb_SubsystemStarted = false;
  std::string m_Driver;
  std::atomic<u64> mu64_Blocks{0};
};

}  // namespace audio
