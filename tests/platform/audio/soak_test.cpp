// Buffers made, duplicated, written and released on the main thread while
// two threads mix and a timer thread refills a ring: run under
// ThreadSanitizer by `make tsan`.

#include <atomic>
#include <chrono>
#include <thread>

#include "audio_fixture.h"
#include "platform/audio/timer.h"

namespace audio_test {
namespace {

// Runs three activities against one Null device at once: a mixer thread rendering blocks of 256
// frames, a periodic timer callback refilling a looping ring buffer, and the main thread making,
// duplicating, changing and releasing buffers. The callback reaches the Ring through its user
// pointer, so the Ring must outlive the event. Shutdown therefore has an order: kill the event,
// join the mixer, count the voices, then release the ring buffer and the device.
struct Ring {
  Buffer* buffer;
  u32 write = 0;
  std::atomic<u32> refills{0};
};

// Writes one chunk behind the play cursor, as a stream refill does.
void Refill(u32, u32, void* user, u64, u64) {
  auto* ring = static_cast<Ring*>(user);
  u32 play = 0;
  if (Failed(ring->buffer->GetCurrentPosition(&play, nullptr))) return;
  void* p1 = nullptr;
  void* p2 = nullptr;
  u32 n1 = 0, n2 = 0;
  if (Failed(ring->buffer->Lock(ring->write, 1920, &p1, &n1, &p2, &n2, 0))) return;
  std::memset(p1, 0x10, n1);
  if (p2 != nullptr) std::memset(p2, 0x10, n2);
  ring->buffer->Unlock(p1, n1, p2, n2);
  // The ring holds 48000 samples of 2 bytes, 96000 bytes in all, which is exactly 50 chunks of
  // 1920, so the offset returns to 0 after 50 refills.
  ring->write = (ring->write + 1920) % 96000;
  ring->refills.fetch_add(1);
}

TEST(SoundSoak, BuffersComeAndGoWhileMixing) {
  DeviceConfig config;
  config.kind = DeviceKind::Null;
  config.voiceLimit = 64;
  Device* device = nullptr;
  ASSERT_EQ(CreateDevice(config, &device), Ok);

  std::atomic<bool> stop{false};
  std::thread mixer([&] {
    std::vector<f32> block(2 * 256);
    while (!stop.load()) po_RenderSource(device)->Render(block.data(), 256);
  });

  Ring ring{po_MakeMono16(device, std::vector<i16>(48000), 48000)};
  ASSERT_EQ(ring.buffer->Play(0, 0, kPlayLooping), Ok);
  TimerClock clock(TimerClock::Mode::Threaded);
  const u32 event = clock.u32_SetEvent(1, 0, &Refill, &ring, kTimePeriodic);
  ASSERT_NE(event, 0u);

  const std::vector<i16> sample = Sine(2000, 440.0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  u32 rounds = 0;
  // Runs for at least 400 ms and on until three refills have happened, so a slow timer thread
  // cannot leave the ring path unexercised.
  while (std::chrono::steady_clock::now() < end || ring.refills.load() < 3) {
    Buffer* original = po_MakeMono16(device, sample, 22050 + rounds % 3 * 11025);
    Buffer* dups[3] = {};
    for (auto& dup : dups) {
      ASSERT_EQ(device->DuplicateSoundBuffer(original, &dup), Ok);
      dup->SetVolume(-static_cast<i32>(rounds % 10) * 100);
      dup->SetPan(static_cast<i32>(rounds % 5) * 1000 - 2000);
      dup->SetFrequency(8000 + rounds % 7 * 6000);
      dup->Play(0, 0, rounds % 2 == 0 ? kPlayLooping : 0);
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    u32 n1 = 0, n2 = 0;
    if (Succeeded(original->Lock(1000, 3000, &p1, &n1, &p2, &n2, 0))) {
      std::memset(p1, 0x40, n1);
      original->Unlock(p1, n1, p2, n2);
    }
    original->Release();  // the duplicates play on
    u32 status = 0, play = 0;
    for (auto& dup : dups) {
      dup->GetStatus(&status);
      dup->GetCurrentPosition(&play, nullptr);
      // The offset is even and so falls on a 16-bit sample: round 1999 gives 3998, round 2000
      // wraps to 0.
      dup->SetCurrentPosition(rounds * 2 % 4000);
    }
    std::this_thread::yield();
    for (auto& dup : dups) dup->Release();
    ++rounds;
  }
  EXPECT_EQ(clock.KillEvent(event), Ok);
  stop = true;
  mixer.join();
  // The duplicates are all released by now; the one voice left is the looping ring's.
  EXPECT_EQ(u32_VoicesHeld(device), 1u);
  EXPECT_GT(rounds, 10u);
  ring.buffer->Release();
  device->Release();
}

}  // namespace
}  // namespace audio_test
