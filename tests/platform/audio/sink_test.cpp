// The sinks that run by themselves: the null sink's pace, the WAV file
// against a manual render, SDL's dummy driver, the choice of device and the
// safe creation of the WAV file.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "audio_fixture.h"
#include "platform/audio/sinks.h"

namespace audio_test {
namespace {

using Clock = std::chrono::steady_clock;

// An environment variable set for one scope.
class ScopedEnv {
 public:
  // Remembers the present value, then sets the new one; a null value removes the variable instead.
  // The old value is copied into a string because the pointer from getenv may not survive the
  // setenv that follows.
  ScopedEnv(const char* name, const char* value) : m_Name(name) {
    const char* old = getenv(name);
    mb_Had = old != nullptr;
    if (mb_Had) m_Old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was absent is removed again rather than left as an empty string. Nested scopes
  // unwind in reverse order, so each restores what it found.
  ~ScopedEnv() {
    if (mb_Had) {
      setenv(m_Name.c_str(), m_Old.c_str(), 1);
    } else {
      unsetenv(m_Name.c_str());
    }
  }

 private:
  std::string m_Name;
  std::string m_Old;
  bool mb_Had = false;
};

// mkdtemp overwrites the trailing X characters in place, so the string it was given becomes the
// directory's name. The caller has to empty and remove the directory.
std::string TempDir() {
  std::string pattern = std::string(getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp") + "/zem-audio-XXXXXX";
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  return pattern;
}

// A file that cannot be opened yields an empty vector, so callers check the size before they index
// into the header.
std::vector<u8> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, lowest first: 80 BB 00 00 in hex is 48000. The top byte is cast before its
// shift because a value of 0x80 or more would overflow a signed int. The caller guarantees that at
// + 3 is inside the vector.
u32 u32_At(const std::vector<u8>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}

// A loop whose every sample differs from silence.
std::vector<i16> Signature() {
  std::vector<i16> s(4410);
  // The values run from 1000 to at most 20999, so they are never zero and fit 16 bits.
  for (u32 i = 0; i < s.size(); ++i) s[i] = static_cast<i16>(1000 + (i * 37) % 20000);
  return s;
}

TEST(SoundSinks, TheNullSinkKeepsRealTimePace) {
  DeviceConfig config;
  config.kind = DeviceKind::Null;
  Device* device = nullptr;
  // The sink starts somewhere between the two clock readings. Time since the first is therefore
  // the upper bound on its running time, and time since the second the lower bound.
  const auto before = Clock::now();
  ASSERT_EQ(CreateDevice(config, &device), Ok);
  const auto after = Clock::now();  // the sink started in between
  EXPECT_EQ(device->e_Kind(), DeviceKind::Null);
  // The loop lasts a full second, so 300 ms of playing cannot bring the position back round to 0.
  Buffer* b = po_MakeMono16(device, std::vector<i16>(kMixRate, 1));
  ASSERT_EQ(b->Play(0, 0, kPlayLooping), Ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The count is read before the clock; in the other order, a pause between the two could let the
  // sink appear to run ahead.
  const u64 blocks = po_Sink(device)->u64_Blocks();
  const auto now = Clock::now();
  const f64 block = static_cast<f64>(kSinkBlockFrames) / kMixRate;
  const f64 rendered = static_cast<f64>(blocks) * block;
  // Never ahead of the clock by more than the block being rendered; and
  // moving (a busy machine may hold the thread back, so only half the pace
  // is asked).
  EXPECT_LE(rendered, std::chrono::duration<f64>(now - before).count() + 2 * block);
  EXPECT_GE(rendered, 0.5 * std::chrono::duration<f64>(now - after).count() - 2 * block);
  u32 play = 0;
  ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), Ok);
  EXPECT_GT(play, 0u);
  b->Release();
  device->Release();
}

// The same loop, rate and pan go once through the self-running WAV sink and once through the
// manual rig, and the samples must match bit for bit from the first audible one on.
TEST(SoundSinks, TheWavFileHoldsWhatAManualRenderGives) {
  const std::string dir = TempDir();
  const std::string path = dir + "/out.wav";
  const std::vector<i16> signature = Signature();
  DeviceConfig config;
  ASSERT_TRUE(b_ParseDeviceKind(("wav:" + path).c_str(), &config));
  Device* device = nullptr;
  ASSERT_EQ(CreateDevice(config, &device), Ok);
  Buffer* b = po_MakeMono16(device, signature, 44100);
  // The pan makes the channels differ, so swapped channels would not match the manual render.
  ASSERT_EQ(b->SetPan(-2500), Ok);
  ASSERT_EQ(b->Play(0, 0, kPlayLooping), Ok);
  while (po_Sink(device)->u64_Blocks() < 12) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  b->Release();
  device->Release();  // stops the sink and completes the file

  const std::vector<u8> file = ReadFile(path);
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  // The RIFF size leaves out the 8 bytes of the tag and the size field itself; the data size at
  // offset 40 leaves out the whole 44-byte header.
  EXPECT_EQ(u32_At(file, 4), file.size() - 8);
  EXPECT_EQ(file[20] | file[21] << 8, 3);  // float
  EXPECT_EQ(file[22] | file[23] << 8, 2);
  EXPECT_EQ(u32_At(file, 24), kMixRate);
  EXPECT_EQ(u32_At(file, 40), file.size() - 44);
  std::vector<f32> samples((file.size() - 44) / 4);
  std::memcpy(samples.data(), file.data() + 44, samples.size() * 4);
  // Blocks rendered before Play are silent; the sound starts on a block.
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0.0f) ++first;
  ASSERT_LT(first, samples.size());
  // The index counts interleaved samples, two to a frame. The loop's first sample is nonzero and
  // the pan lowers only the right side, so the first nonzero sample is the very start of the
  // sound.
  ASSERT_EQ(first % (2 * kSinkBlockFrames), 0u);

  SoundTestRig rig;
  Buffer* same = po_MakeMono16(rig.po_Device(), signature, 44100);
  ASSERT_EQ(same->SetPan(-2500), Ok);
  ASSERT_EQ(same->Play(0, 0, kPlayLooping), Ok);
  // The manual render is as long as what the file holds from the start of the sound, so the sizes
  // can be compared as well.
  const u32 frames = static_cast<u32>((samples.size() - first) / 2);
  rig.Sink().Render(frames);
  const auto& manual = rig.Output();
  ASSERT_EQ(manual.size(), samples.size() - first);
  for (size_t i = 0; i < manual.size(); ++i) ASSERT_EQ(samples[first + i], manual[i]) << i;
  same->Release();
  // rmdir removes only an empty directory, so the file has to go first.
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// A wider speaker layout: the file says eight channels and each frame
// holds eight samples, a plain voice on the front pair only.
TEST(SoundSinks, TheWavFileTakesTheOutputsChannels) {
  const std::string dir = TempDir();
  const std::string path = dir + "/wide.wav";
  DeviceConfig config;
  ASSERT_TRUE(b_ParseDeviceKind(("wav:" + path).c_str(), &config));
  config.has3D = true;
  config.hasEax5 = true;
  // Mode 5 is the eight-channel layout.
  config.speakerMode = 5;
  Device* device = nullptr;
  ASSERT_EQ(CreateDevice(config, &device), Ok);
  Buffer* b = po_MakeMono16(device, Signature(), 44100);
  ASSERT_EQ(b->Play(0, 0, kPlayLooping), Ok);
  while (po_Sink(device)->u64_Blocks() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  b->Release();
  device->Release();

  const std::vector<u8> file = ReadFile(path);
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(file[22] | file[23] << 8, 8);
  // Bytes per second: 48000 frames of 8 floats make 1536000; the field at offset 32 is the 32
  // bytes of one frame.
  EXPECT_EQ(u32_At(file, 28), kMixRate * 8 * 4);
  EXPECT_EQ(file[32] | file[33] << 8, 8 * 4);
  EXPECT_EQ(u32_At(file, 40), file.size() - 44);
  // The sink writes whole blocks only, so the data never stops inside one.
  ASSERT_EQ((file.size() - 44) % (8 * 4 * kSinkBlockFrames), 0u);
  std::vector<f32> samples((file.size() - 44) / 4);
  std::memcpy(samples.data(), file.data() + 44, samples.size() * 4);
  bool heard = false;
  for (size_t i = 0; i < samples.size(); ++i) {
    // The remainder is the channel: sample 9 is channel 1 of the second frame. Blocks from before
    // Play are silent here too, so the front pair needs just one nonzero sample, which keeps an
    // all-silent file from passing.
    if (i % 8 < 2) {
      heard = heard || samples[i] != 0.0f;
    } else {
      ASSERT_EQ(samples[i], 0.0f) << i;
    }
  }
  EXPECT_TRUE(heard);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// Each of the four paths must make CreateDevice fail: a link to an existing file, a FIFO, a
// directory, and a file in a directory that does not exist.
TEST(SoundSinks, TheWavFileIsNeverOpenedThroughALinkOrAsAnythingButAFile) {
  const std::string dir = TempDir();
  const std::string target = dir + "/target";
  { std::ofstream(target) << "keep"; }
  const std::string link = dir + "/link.wav";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string fifo = dir + "/fifo";
  // A plain open of a FIFO for writing waits until a reader appears, so a sink that opened it that
  // way would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {link, fifo, dir, std::string(dir + "/missing/out.wav")}) {
    DeviceConfig config;
    config.kind = DeviceKind::Wav;
    config.wavPath = path;
    // A pointer that is neither null nor valid, never followed, shows that a failed CreateDevice
    // sets the result to null.
    Device* device = reinterpret_cast<Device*>(1);
    EXPECT_EQ(CreateDevice(config, &device), NoDriver) << path;
    EXPECT_EQ(device, nullptr);
  }
  // Opening through the link with truncation would have left 0 bytes instead of the 4 of "keep".
  EXPECT_EQ(ReadFile(target).size(), 4u);  // untouched
  unlink(link.c_str());
  unlink(fifo.c_str());
  unlink(target.c_str());
  rmdir(dir.c_str());
}

TEST(SoundSinks, TheSdlSinkPullsBlocksFromTheDummyDriver) {
  // Declared before the device is made, so SDL finds the dummy driver when the sink opens it.
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  DeviceConfig config;
  config.kind = DeviceKind::Sdl;
  Device* device = nullptr;
  ASSERT_EQ(CreateDevice(config, &device), Ok);
  EXPECT_EQ(device->e_Kind(), DeviceKind::Sdl);
  Buffer* b = po_MakeMono16(device, std::vector<i16>(kMixRate, 1));
  ASSERT_EQ(b->Play(0, 0, kPlayLooping), Ok);
  // Counting from after Play means the three blocks awaited are rendered with the voice playing.
  // The ten-second limit turns a stalled driver into a failure instead of an endless wait.
  const u64 atPlay = po_Sink(device)->u64_Blocks();
  const auto limit = Clock::now() + std::chrono::seconds(10);
  while (po_Sink(device)->u64_Blocks() < atPlay + 3 && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(po_Sink(device)->u64_Blocks(), atPlay + 3);
  // The cast is valid only for a device of kind Sdl, which was checked above.
  EXPECT_EQ(static_cast<SdlSink*>(po_Sink(device))->DriverName(), "dummy");
  u32 play = 0;
  ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), Ok);
  EXPECT_GT(play, 0u);
  b->Release();
  device->Release();
}

// Unset, the device is SDL's only when SDL opens a real sound card: its
// dummy driver is no sound card, so the choice falls on the null device.
TEST(SoundSinks, TheEnvironmentChoosesTheDevice) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  {
    ScopedEnv unset("ZEM_SOUND_DEVICE", nullptr);
    const DeviceConfig config = ConfigFromEnvironment();
    // The configuration stays Auto; the real kind is settled in CreateDevice and read back from
    // the device.
    EXPECT_EQ(config.kind, DeviceKind::Auto);
    Device* device = nullptr;
    ASSERT_EQ(CreateDevice(config, &device), Ok);
    EXPECT_EQ(device->e_Kind(), DeviceKind::Null);
    device->Release();
  }
  {
    ScopedEnv none("ZEM_SOUND_DEVICE", "none");
    Device* device = nullptr;
    // "none" asks for no device at all, unlike the null device, which is created and runs
    // silently.
    EXPECT_EQ(CreateDevice(ConfigFromEnvironment(), &device), NoDriver);
  }
  {
    ScopedEnv wrong("ZEM_SOUND_DEVICE", "speakers");
    // An unknown name is treated like an unset variable.
    EXPECT_EQ(ConfigFromEnvironment().kind, DeviceKind::Auto);
  }
}

}  // namespace
}  // namespace audio_test
