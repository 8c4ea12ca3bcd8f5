// Helpers of the sound device tests: buffers filled with given samples, and
// the measures the checks compare (RMS, zero crossings) over the rig's
// interleaved stereo output.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_debug.h"
#include "platform/audio/test_rig.h"

namespace audio_test {

using namespace audio;

inline WaveFormat Pcm(u16 channels, u16 bits, u32 rate) {
  const u16 align = static_cast<u16>(channels * bits / 8);
  return {kFormatPcm, channels, rate, rate * align, align, bits, 0};
}

inline constexpr u32 kPanFlags = kBufCtrlVolume | kBufCtrlPan | kBufCtrlFrequency;  // 0xE0
inline constexpr u32 k3DFlags = kBufCtrlVolume | kBufCtrlFrequency | kBufCtrl3D;    // 0xB0

// A secondary buffer holding exactly `bytes`, written through Lock/Unlock.
inline Buffer* po_MakeBuffer(Device* device, const WaveFormat& format, const void* bytes, u32 size,
                             u32 flags = kPanFlags) {
  BufferDesc desc;
  desc.flags = flags;
  desc.bufferBytes = size;
  desc.format = &format;
  Buffer* buffer = nullptr;
  EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), Ok);
  if (buffer == nullptr) return nullptr;
  void* p1 = nullptr;
  void* p2 = nullptr;
  u32 n1 = 0;
  u32 n2 = 0;
  EXPECT_EQ(buffer->Lock(0, size, &p1, &n1, &p2, &n2, 0), Ok);
  std::memcpy(p1, bytes, n1);
  EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), Ok);
  return buffer;
}

inline Buffer* po_MakeMono16(Device* device, const std::vector<i16>& samples, u32 rate = kMixRate,
                             u32 flags = kPanFlags) {
  return po_MakeBuffer(device, Pcm(1, 16, rate), samples.data(), static_cast<u32>(samples.size() * 2), flags);
}

// `frames` frames of a sine of `hertz` at `rate`, amplitude 0.5.
inline std::vector<i16> Sine(u32 frames, f64 hertz, u32 rate = kMixRate) {
  std::vector<i16> s(frames);
  for (u32 i = 0; i < frames; ++i) {
    s[i] = static_cast<i16>(std::lround(16384.0 * std::sin(2.0 * M_PI * hertz * i / rate)));
  }
  return s;
}

// One output channel (0 left, 1 right) of interleaved stereo.
inline std::vector<f32> Channel(const std::vector<f32>& stereo, u32 channel, size_t from = 0) {
  std::vector<f32> out;
  for (size_t i = from * 2 + channel; i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

inline f64 f64_Rms(const std::vector<f32>& v) {
  f64 sum = 0;
  for (f32 x : v) sum += static_cast<f64>(x) * x;
  return v.empty() ? 0.0 : std::sqrt(sum / static_cast<f64>(v.size()));
}

inline u32 u32_ZeroCrossings(const std::vector<f32>& v) {
  u32 count = 0;
  for (size_t i = 1; i < v.size(); ++i) {
    if ((v[i - 1] < 0.0f) != (v[i] < 0.0f)) ++count;
  }
  return count;
}

// A rig whose output is written to a WAV file when the test fails.
class RigTest : public testing::Test {
 protected:
  void TearDown() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string path = m_Rig.DumpIfFailed(HasFailure(), std::string(info->test_suite_name()) + "_" + info->name());
    if (!path.empty()) std::printf("rendered output written to %s\n", path.c_str());
  }

  Device* Dev() { return m_Rig.po_Device(); }

  SoundTestRig m_Rig;
};

}  // namespace audio_test
