// Start-up of the PC library on the devices a machine may have: none (the
// library runs silently), one whose set-up fails (everything is released),
// and working ones with and without 3D hardware and the effect extension.

#include "platform/audio/audio_debug.h"
#include "slib_test_support.h"

namespace {

using slibtest::ManualDevice;
using slibtest::SoundLibraryTest;

using SoundDevice = SoundLibraryTest;

TEST_F(SoundDevice, WithoutADeviceTheLibraryStartsSilently) {
  audio::DeviceConfig config;
  config.kind = audio::DeviceKind::None;
  // Having no device is not a failure: b_Start still answers 1, and the null device, the zero
  // ready mark and the empty pool are what tell this state apart from a working one.
  ASSERT_EQ(b_Start(config), 1u);
  EXPECT_EQ(mpo_Lib->po_Device(), nullptr);
  EXPECT_EQ(SLib_po_GetDirectSound(), nullptr);
  EXPECT_EQ(mpo_Lib->mu32_DeviceReady.load(), 0u);
  EXPECT_EQ(mpo_Lib->u32_VoicePoolSize(), 0u);
  EXPECT_STREQ(mpo_Lib->pz_SinkName(), "none");
  // The timer runs, but its ticks do nothing without a voice pool.
  EXPECT_EQ(mo_Clock.u32_LiveEvents(), 1u);
  EXPECT_EQ(mo_Clock.u32_Tick(), 1u);
  // A tick returns the number of callbacks it ran, so the callback did run here, yet the task
  // index has not moved on from 0.
  EXPECT_EQ(mpo_Lib->u32_TimerTaskIndex(), 0u);
}

TEST_F(SoundDevice, AFailingSetUpReleasesEverythingAndAnswers0) {
  // Each case holds a function that changes one setting of an otherwise working configuration. The
  // lambdas capture nothing, which is what lets them convert to plain function pointers.
  struct Case {
    const char* what;
    void (*fault)(audio::DeviceConfig*);
  };
  const Case cases[] = {
      {"cooperative level", [](audio::DeviceConfig* c) { c->faults.cooperativeLevelFails = true; }},
      {"capabilities", [](audio::DeviceConfig* c) { c->faults.capsFails = true; }},
      {"primary buffer", [](audio::DeviceConfig* c) { c->faults.buffersBeforeFailure = 1; }},
      {"no voice at all", [](audio::DeviceConfig* c) { c->voiceLimit = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The clock is declared before the library because locals are destroyed in reverse order, so
    // the library never outlives the clock it was given. Both are new for each case, so nothing
    // carries over from one fault to the next.
    audio::TimerClock clock(audio::TimerClock::Mode::Manual);
    SLib_S library;
    library.UseTimerClock(&clock);
    audio::DeviceConfig config = ManualDevice();
    c.fault(&config);
    library.UseDevice(config);
    EXPECT_EQ(library.b_InitDevice(nullptr), 0u);
    EXPECT_EQ(library.po_Device(), nullptr);
    EXPECT_EQ(library.po_Primary(), nullptr);
    EXPECT_EQ(library.po_Eax(), nullptr);
    EXPECT_EQ(library.u32_VoicePoolSize(), 0u);
    EXPECT_EQ(SLib_po_GetDirectSound(), nullptr);
    EXPECT_EQ(clock.u32_LiveEvents(), 0u);
    // Shutting down after a failed set-up must also work, with no device, buffer or timer event
    // left to release.
    library.ShutdownDevice();
  }
}

TEST_F(SoundDevice, AWorkingDeviceGivesAPrimaryBufferAndAVoicePool) {
  ASSERT_EQ(b_Start(ManualDevice(12)), 1u);
  ASSERT_NE(mpo_Lib->po_Device(), nullptr);
  EXPECT_EQ(SLib_po_GetDirectSound(), mpo_Lib->po_Device());
  EXPECT_STREQ(mpo_Lib->pz_SinkName(), "manual");
  // The format starts zeroed, so the values checked below can only come from GetFormat.
  audio::WaveFormat format{};
  ASSERT_EQ(mpo_Lib->po_Primary()->GetFormat(&format), audio::Ok);
  EXPECT_EQ(format.samplesPerSec, 48000u);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_EQ(format.bitsPerSample, 16u);
  u32 status = 0;
  mpo_Lib->po_Primary()->GetStatus(&status);
  // The status is masked because other bits may be set as well; both of these must be present
  // together.
  EXPECT_EQ(status & (audio::kStatusPlaying | audio::kStatusLooping), audio::kStatusPlaying | audio::kStatusLooping);
  // No 3D hardware: voices get volume, pan and frequency control.
  EXPECT_EQ(mpo_Lib->u32_HardwareFlags(), 0u);
  EXPECT_EQ(mpo_Lib->u32_VoiceCreateFlags(), 0xE0u);
  EXPECT_EQ(mpo_Lib->u32_VoicePoolSize(), 12u);
  EXPECT_EQ(mpo_Lib->mu32_DeviceReady.load(), 1u);
  // The probes are released: every voice is free for the instances.
  EXPECT_EQ(audio::u32_VoicesHeld(mpo_Lib->po_Device()), 0u);
  EXPECT_EQ(mpo_Lib->u32_TimerPeriod(), 5u);
}

// Stereo and 16 bits are refused separately from the rate: the format falls to one channel and 8
// bits while 48000 stays.
TEST_F(SoundDevice, PrimaryFormatFollowsTheCapabilityMasks) {
  audio::DeviceConfig config = ManualDevice();
  config.primaryStereo = false;
  config.primary16Bit = false;
  ASSERT_EQ(b_Start(config), 1u);
  audio::WaveFormat format{};
  ASSERT_EQ(mpo_Lib->po_Primary()->GetFormat(&format), audio::Ok);
  EXPECT_EQ(format.samplesPerSec, 48000u);
  EXPECT_EQ(format.channels, 1u);
  EXPECT_EQ(format.bitsPerSample, 8u);
}

TEST_F(SoundDevice, ThreeDHardwareWithTheExtensionOpensTheEaxBackEnd) {
  audio::DeviceConfig config = ManualDevice(10);
  config.has3D = true;
  config.hasEax5 = true;
  ASSERT_EQ(b_Start(config), 1u);
  EXPECT_EQ(mpo_Lib->u32_HardwareFlags(), SLib_kHw3D | SLib_kHwHardware | SLib_kHwEaxActive);
  // Compared with 0xE0 on the device without 3D, bit 0x40 is gone and bit 0x10 is set: 0x80 + 0x20
  // + 0x10 = 0xB0.
  EXPECT_EQ(mpo_Lib->u32_VoiceCreateFlags(), 0xB0u);
  ASSERT_NE(mpo_Lib->po_Listener(), nullptr);
  // Starting from 1 rather than 0 proves that GetPosition wrote the zeros.
  audio::Vector3 at{1, 1, 1};
  mpo_Lib->po_Listener()->GetPosition(&at);
  EXPECT_EQ(at.x, 0.0f);
  EXPECT_EQ(at.z, 0.0f);
  ASSERT_NE(mpo_Lib->po_Eax(), nullptr);
  EXPECT_EQ(mpo_Lib->po_Eax()->u32_Level(), 6u);
  // The back end's carrier buffer holds one voice; the pool has the rest.
  EXPECT_EQ(mpo_Lib->u32_VoicePoolSize(), 9u);
  const std::vector<audio::PropertyWrite> log = audio::GetPropertyLog(mpo_Lib->po_Device());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].id, SLib_kEaxContextVersion);
  // With EAX level 6 every speaker mode is kept.
  mpo_Lib->SetSpeakerMode(5);
  EXPECT_EQ(mpo_Lib->u32_GetSpeakerMode(), 5u);
}

TEST_F(SoundDevice, ThreeDWithoutTheExtensionKeepsTheEaxBackEndClosed) {
  audio::DeviceConfig config = ManualDevice(10);
  config.has3D = true;
  ASSERT_EQ(b_Start(config), 1u);
  EXPECT_EQ(mpo_Lib->u32_HardwareFlags(), SLib_kHw3D | SLib_kHwHardware);
  // The back end object exists even when closed, so callers must ask b_IsActive and not test the
  // pointer. With no carrier buffer held, all 10 voices go to the pool, against 9 when it is open.
  EXPECT_EQ(mpo_Lib->po_Eax()->b_IsActive(), 0u);
  EXPECT_EQ(mpo_Lib->u32_VoicePoolSize(), 10u);
}

TEST_F(SoundDevice, ShutdownKillsTheTimerAndEmptiesTheLists) {
  ASSERT_EQ(b_Start(), 1u);
  slibtest::SoundProbe* sound = po_Play(&mo_Sample, SLib_kCreateLoop);
  ASSERT_NE(sound, nullptr);
  sound->UseStreamState();
  // The sound is now on two lists, the sounds and the stream service, and shutdown has to take it
  // off both.
  ASSERT_EQ(sound->b_AddToService(SLib_kServiceStream), 1u);
  // The counter is global and may already hold earlier sounds, so the test compares the difference
  // across the shutdown.
  const u32 destroyed = slibtest::g_Destroyed.load();
  mpo_Lib->ShutdownDevice();
  // The library was shut down by hand, so the fixture's mark is taken back to match.
  mb_Started = false;
  EXPECT_EQ(slibtest::g_Destroyed.load(), destroyed + 1);
  EXPECT_EQ(mpo_Lib->mo_Sounds.u32_GetCount(), 0u);
  EXPECT_EQ(mpo_Lib->u32_StreamListCount(), 0u);
  EXPECT_EQ(mo_Clock.u32_LiveEvents(), 0u);
  EXPECT_EQ(mo_Clock.u32_PeriodsBegun(), 0u);
  EXPECT_EQ(mo_Clock.u32_Tick(), 0u);  // no callback is left
  EXPECT_EQ(mpo_Lib->po_Device(), nullptr);
  EXPECT_EQ(mpo_Lib->mpo_Prefetcher, nullptr);
  EXPECT_EQ(SLib_gpo_HoleFile, nullptr);
}

}  // namespace
