// The device and buffer calls: creation rules, duplicates, locks, cursors,
// controls, voices, 3D objects, property sets and injected faults.

#include "audio_fixture.h"

namespace audio_test {
namespace {

using SoundBuffers = RigTest;

TEST_F(SoundBuffers, CreationChecksTheDescription) {
  const WaveFormat mono = Pcm(1, 16, 44100);
  const WaveFormat stereo = Pcm(2, 16, 44100);
  // The mono 16-bit format has 2-byte frames, so an alignment of 4 contradicts its own channels
  // and bits. The copies below likewise change one field each, to keep the cause of a refusal
  // clear.
  WaveFormat wrongAlign = mono;
  wrongAlign.blockAlign = 4;
  WaveFormat threeChannels = mono;
  threeChannels.channels = 3;
  WaveFormat twentyFour = Pcm(1, 24, 44100);
  WaveFormat tooFast = Pcm(1, 16, 200001);
  // Each row differs from the plain one in what it names. 64 bytes are 32 mono frames, 63 cut the
  // last frame in half, and 2 are a whole frame but still too few.
  const struct {
    const char* what;
    u32 size, flags, bytes;
    const WaveFormat* format;
    Result result;
  } cases[] = {
      {"plain", kBufferDescSize, kPanFlags, 64, &mono, Ok},
      {"description size", 20, kPanFlags, 64, &mono, InvalidParam},
      {"no format", kBufferDescSize, kPanFlags, 64, nullptr, InvalidParam},
      {"block alignment", kBufferDescSize, kPanFlags, 64, &wrongAlign, BadFormat},
      {"channels", kBufferDescSize, kPanFlags, 64, &threeChannels, BadFormat},
      {"bits", kBufferDescSize, kPanFlags, 64, &twentyFour, BadFormat},
      {"rate", kBufferDescSize, kPanFlags, 64, &tooFast, BadFormat},
      {"partial frame", kBufferDescSize, kPanFlags, 63, &mono, InvalidParam},
      {"too small", kBufferDescSize, kPanFlags, 2, &mono, InvalidParam},
      {"3D stereo", kBufferDescSize, k3DFlags, 64, &stereo, InvalidParam},
      {"3D with pan", kBufferDescSize, k3DFlags | kBufCtrlPan, 64, &mono, InvalidParam},
      {"hardware without 3D hardware", kBufferDescSize, kPanFlags | kBufLocHardware, 64, &mono, Unsupported},
      {"two locations", kBufferDescSize, kPanFlags | kBufLocSoftware | kBufLocDefer, 64, &mono, InvalidParam},
      {"primary with a size", kBufferDescSize, kBufPrimary, 64, nullptr, InvalidParam},
      {"primary", kBufferDescSize, kBufPrimary | kBufCtrlVolume, 0, nullptr, Ok},
  };
  for (const auto& c : cases) {
    BufferDesc desc;
    desc.size = c.size;
    desc.flags = c.flags;
    desc.bufferBytes = c.bytes;
    desc.format = c.format;
    // Starts as a non-null dummy, so the null check on refused rows proves that the call cleared
    // the pointer itself.
    Buffer* b = reinterpret_cast<Buffer*>(1);
    EXPECT_EQ(Dev()->CreateSoundBuffer(&desc, &b, nullptr), c.result) << c.what;
    if (c.result == Ok) {
      ASSERT_NE(b, nullptr);
      b->Release();
    } else {
      EXPECT_EQ(b, nullptr) << c.what;
    }
  }
  // Each accepted buffer was released in the loop, so a voice still held here would come from a
  // refused creation or a release that kept it.
  EXPECT_EQ(u32_VoicesHeld(Dev()), 0u);
}

TEST_F(SoundBuffers, ControlsCheckTheirFlagAndRange) {
  Buffer* pan = po_MakeMono16(Dev(), std::vector<i16>(64));
  // Made with the 3D flags, which lack pan control, so both setting and reading the pan are
  // refused, even for the valid value 0.
  Buffer* noPan = po_MakeMono16(Dev(), std::vector<i16>(64), kMixRate, k3DFlags);  // 0xB0
  EXPECT_EQ(noPan->SetPan(0), ControlUnavailable);
  i32 level = 1;
  EXPECT_EQ(noPan->GetPan(&level), ControlUnavailable);
  BufferCaps caps{};
  ASSERT_EQ(noPan->GetCaps(&caps), Ok);
  EXPECT_EQ(caps.flags & kBufCtrlPan, 0u);
  // No location was asked for at creation; the caps report the software location the device chose.
  EXPECT_EQ(caps.flags & kBufLocSoftware, kBufLocSoftware);
  EXPECT_EQ(caps.bufferBytes, 128u);

  EXPECT_EQ(pan->SetPan(-10001), InvalidParam);
  EXPECT_EQ(pan->SetPan(2500), Ok);
  EXPECT_EQ(pan->GetPan(&level), Ok);
  EXPECT_EQ(level, 2500);
  // Volume only attenuates: 0 is the top, so 1 is already out of range, as is -10001 at the other
  // end.
  EXPECT_EQ(pan->SetVolume(1), InvalidParam);
  EXPECT_EQ(pan->SetVolume(-10001), InvalidParam);
  EXPECT_EQ(pan->SetVolume(-300), Ok);
  EXPECT_EQ(pan->GetVolume(&level), Ok);
  EXPECT_EQ(level, -300);
  u32 hertz = 0;
  EXPECT_EQ(pan->GetFrequency(&hertz), Ok);
  EXPECT_EQ(hertz, kMixRate);
  EXPECT_EQ(pan->SetFrequency(99), InvalidParam);
  EXPECT_EQ(pan->SetFrequency(200001), InvalidParam);
  EXPECT_EQ(pan->SetFrequency(22050), Ok);
  EXPECT_EQ(pan->GetFrequency(&hertz), Ok);
  EXPECT_EQ(hertz, 22050u);
  // kFrequencyOriginal is a request, not a rate: reading back gives the rate of the buffer's
  // format, here kMixRate, and not the 22050 set before.
  EXPECT_EQ(pan->SetFrequency(kFrequencyOriginal), Ok);
  EXPECT_EQ(pan->GetFrequency(&hertz), Ok);
  EXPECT_EQ(hertz, kMixRate);
  pan->Release();
  noPan->Release();
}

TEST_F(SoundBuffers, DuplicatesKeepTheirOwnCursorAndSettingsAndOutliveTheOriginal) {
  std::vector<i16> ramp(4800);
  // The last sample is 4799 * 6 = 28794, which still fits i16. Each sample differs from its
  // neighbours, so the output shows exactly which frame was played.
  for (u32 i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<i16>(i * 6);
  Buffer* original = po_MakeMono16(Dev(), ramp);
  ASSERT_EQ(original->SetVolume(-600), Ok);
  Buffer* dup = nullptr;
  ASSERT_EQ(Dev()->DuplicateSoundBuffer(original, &dup), Ok);
  i32 volume = 0;
  ASSERT_EQ(dup->GetVolume(&volume), Ok);
  EXPECT_EQ(volume, -600);  // copied at duplication
  ASSERT_EQ(dup->SetVolume(0), Ok);
  // The two are panned to opposite sides, so the output check below can tell the duplicate (right)
  // from the original (left). The duplicate's volume of 0 leaves its samples unscaled.
  ASSERT_EQ(dup->SetPan(10000), Ok);
  ASSERT_EQ(original->SetPan(-10000), Ok);
  ASSERT_EQ(original->GetVolume(&volume), Ok);
  EXPECT_EQ(volume, -600);  // not changed by the duplicate's setting

  ASSERT_EQ(original->Play(0, 0, kPlayLooping), Ok);
  m_Rig.Advance(10);
  ASSERT_EQ(dup->Play(0, 0, kPlayLooping), Ok);
  m_Rig.Advance(10);
  u32 a = 0, b = 0;
  ASSERT_EQ(original->GetCurrentPosition(&a, nullptr), Ok);
  ASSERT_EQ(dup->GetCurrentPosition(&b, nullptr), Ok);
  // Each Advance(10) moves a playing cursor by 480 frames. The original ran through both steps and
  // the duplicate only through the second, at 2 bytes a frame.
  EXPECT_EQ(a, 960u * 2);
  EXPECT_EQ(b, 480u * 2);

  // The original goes; its duplicate still plays the shared samples.
  EXPECT_EQ(original->Release(), 0u);
  // Drops what was rendered while both played, so output frame 0 is the first one after the
  // release.
  m_Rig.Sink().ClearOutput();
  m_Rig.Advance(5);
  const auto& out = m_Rig.Output();
  for (u32 i = 0; i < SoundTestRig::kStepFrames; ++i) {
    ASSERT_EQ(out[2 * i], 0.0f);
    // The duplicate goes on from frame 480, so the first right sample is 480 * 6 / 32768. Exact
    // equality holds because it plays at the mix rate, without attenuation.
    ASSERT_EQ(out[2 * i + 1], ramp[480 + i] / 32768.0f) << i;
  }
  EXPECT_EQ(u32_VoicesHeld(Dev()), 1u);
  dup->Release();
  EXPECT_EQ(u32_VoicesHeld(Dev()), 0u);
}

TEST_F(SoundBuffers, ALockAcrossTheEndComesInTwoPartsAndUnlockWritesThemBack) {
  const u32 ring = 96040;
  std::vector<i16> zero(ring / 2);
  Buffer* b = po_MakeMono16(Dev(), zero);
  Buffer* dup = nullptr;
  ASSERT_EQ(Dev()->DuplicateSoundBuffer(b, &dup), Ok);
  void* p1 = nullptr;
  void* p2 = nullptr;
  u32 n1 = 0, n2 = 0;
  // The lock starts at 95040 in a ring of 96040 bytes: 1000 bytes reach the end and the other 3000
  // go on from offset 0.
  ASSERT_EQ(b->Lock(ring - 1000, 4000, &p1, &n1, &p2, &n2, 0), Ok);
  EXPECT_EQ(n1, 1000u);
  EXPECT_EQ(n2, 3000u);
  ASSERT_NE(p2, nullptr);
  std::memset(p1, 0x11, n1);
  std::memset(p2, 0x22, n2);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), Ok);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), InvalidParam);  // already unlocked

  // Read back through the duplicate, which shares the memory.
  ASSERT_EQ(dup->Lock(0, 0, &p1, &n1, &p2, &n2, kLockEntireBuffer), Ok);
  ASSERT_EQ(n1, ring);
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(p2, nullptr);
  const u8* bytes = static_cast<const u8*>(p1);
  // The second part covers bytes 0 to 2999 and the first part the last 1000. The bytes just
  // outside, 3000 and ring - 1001, must still be zero.
  EXPECT_EQ(bytes[0], 0x22);
  EXPECT_EQ(bytes[2999], 0x22);
  EXPECT_EQ(bytes[3000], 0x00);
  EXPECT_EQ(bytes[ring - 1001], 0x00);
  EXPECT_EQ(bytes[ring - 1000], 0x11);
  EXPECT_EQ(bytes[ring - 1], 0x11);
  ASSERT_EQ(dup->Unlock(p1, 0, nullptr, 0), Ok);  // nothing written back

  // Refused are an offset equal to the size, a length of zero, and a length one frame longer than
  // the buffer.
  const struct {
    u32 offset, bytes;
  } refused[] = {{ring, 4}, {0, 0}, {0, ring + 2}};
  for (const auto& c : refused) {
    EXPECT_EQ(b->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2, 0), InvalidParam) << c.offset << " " << c.bytes;
  }
  // Writing back more than was locked is refused.
  ASSERT_EQ(b->Lock(0, 8, &p1, &n1, &p2, &n2, 0), Ok);
  // The refused call leaves the lock in place, so the same pointer can still be unlocked with the
  // right size on the next line.
  EXPECT_EQ(b->Unlock(p1, 10, nullptr, 0), InvalidParam);
  EXPECT_EQ(b->Unlock(p1, 8, nullptr, 0), Ok);
  dup->Release();
  b->Release();
}

TEST_F(SoundBuffers, CursorsArePublishedPerBlockAndPositionsRoundToFrames) {
  // The temporary vector lives until the end of this statement, which is long enough because
  // po_MakeBuffer copies its bytes into the buffer.
  Buffer* b = po_MakeBuffer(Dev(), Pcm(2, 16, 24000), std::vector<u8>(96000).data(), 96000);
  u32 play = 1, write = 1;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), Ok);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 256u * 4);  // 512 output frames are 256 source frames
  ASSERT_EQ(b->Play(0, 0, kPlayLooping), Ok);
  m_Rig.Advance(5);
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), Ok);
  // The step renders 240 output frames. At 24000 Hz that is 120 source frames of 4 bytes, so the
  // cursor stands at 480.
  EXPECT_EQ(play, 120u * 4);
  // 95999 lies inside the last frame and is rounded down to its start, 95996. The new position can
  // be read at once, without a rendered step.
  ASSERT_EQ(b->SetCurrentPosition(95999), Ok);
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), Ok);
  EXPECT_EQ(play, 95996u);
  // The write cursor stays 1024 bytes ahead: 95996 + 1024 = 97020, which wraps to 1020.
  EXPECT_EQ(write, (95996u + 1024u) % 96000u);  // wraps
  EXPECT_EQ(b->SetCurrentPosition(96000), InvalidParam);
  u32 status = 0;
  ASSERT_EQ(b->GetStatus(&status), Ok);
  EXPECT_EQ(status, kStatusPlaying | kStatusLooping | kStatusLocSoftware);
  ASSERT_EQ(b->Stop(), Ok);
  m_Rig.Advance(5);
  ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), Ok);
  EXPECT_EQ(play, 95996u);  // a stopped buffer keeps its cursor
  b->Release();
}

// Voice limit 3: every live secondary buffer holds a voice, except deferred
// ones until they are acquired or played; the primary holds none.
TEST(SoundVoices, AFourthLiveVoiceIsRefused) {
  DeviceConfig config;
  config.voiceLimit = 3;
  SoundTestRig rig(config);
  Device* device = rig.po_Device();
  const std::vector<i16> samples(32);
  BufferDesc primaryDesc;
  primaryDesc.flags = kBufPrimary;
  Buffer* primary = nullptr;
  // The primary buffer is made first and must not use up one of the three voices.
  ASSERT_EQ(device->CreateSoundBuffer(&primaryDesc, &primary, nullptr), Ok);
  Buffer* a = po_MakeMono16(device, samples);
  Buffer* b = po_MakeMono16(device, samples);
  Buffer* c = nullptr;
  ASSERT_EQ(device->DuplicateSoundBuffer(a, &c), Ok);
  // The duplicate c counts like a created buffer, so a, b and c fill the limit.
  EXPECT_EQ(u32_VoicesHeld(device), 3u);
  DeviceCaps caps{};
  ASSERT_EQ(device->GetCaps(&caps), Ok);
  EXPECT_EQ(caps.maxHwMixingAllBuffers, 3u);
  EXPECT_EQ(caps.freeHwMixingAllBuffers, 0u);

  const WaveFormat format = Pcm(1, 16, 44100);
  BufferDesc desc;
  desc.flags = kPanFlags;
  desc.bufferBytes = 64;
  desc.format = &format;
  Buffer* d = nullptr;
  // With no voice left, creating and duplicating fail alike, and d stays null.
  EXPECT_EQ(device->CreateSoundBuffer(&desc, &d, nullptr), Allocated);
  EXPECT_EQ(device->DuplicateSoundBuffer(a, &d), Allocated);
  EXPECT_EQ(d, nullptr);

  // A deferred buffer is made without a voice and fails to take one.
  desc.flags = kPanFlags | kBufLocDefer;
  Buffer* deferred = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&desc, &deferred, nullptr), Ok);
  Buffer* deferredDup = nullptr;
  ASSERT_EQ(device->DuplicateSoundBuffer(deferred, &deferredDup), Ok);
  EXPECT_EQ(deferredDup->AcquireResources(kAcquireLocHardware), Allocated);
  EXPECT_EQ(deferredDup->Play(0, 0, 0), Allocated);
  // Giving up one voice is enough for the deferred duplicate to acquire it.
  b->Release();
  EXPECT_EQ(deferredDup->AcquireResources(kAcquireLocHardware), Ok);
  EXPECT_EQ(deferredDup->Play(0, 0, 0), Ok);
  // Playing after AcquireResources uses the voice already held, so the count stays at 3 and does
  // not rise to 4.
  EXPECT_EQ(u32_VoicesHeld(device), 3u);
  // The deferred original needs a voice of its own. It gets one only after its duplicate is
  // released.
  EXPECT_EQ(deferred->Play(0, 0, 0), Allocated);
  deferredDup->Release();
  EXPECT_EQ(deferred->Play(0, 0, 0), Ok);
  deferred->Release();
  c->Release();
  a->Release();
  primary->Release();
  EXPECT_EQ(u32_VoicesHeld(device), 0u);
}

TEST(SoundProperties, QuerySupportAnswersGetAndSetOnlyWithEax5) {
  const Guid set{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The rows build up: without 3D there is no property set at all, with 3D alone it exists but
  // supports nothing, and with EAX 5 it answers get and set.
  const struct {
    bool has3D, eax5;
    Result setResult;
    u32 support;
  } cases[] = {{false, false, Unsupported, 0}, {true, false, Ok, 0}, {true, true, Ok, kSupportGet | kSupportSet}};
  for (const auto& c : cases) {
    DeviceConfig config;
    config.has3D = c.has3D;
    config.hasEax5 = c.eax5;
    SoundTestRig rig(config);
    // Hardware placement is asked for only when the device has 3D hardware, because creation is
    // refused otherwise.
    const u32 flags = k3DFlags | (c.has3D ? kBufLocHardware : 0);
    Buffer* b = po_MakeMono16(rig.po_Device(), std::vector<i16>(32), 44100, flags);
    ASSERT_NE(b, nullptr);
    Buffer3D* b3 = nullptr;
    ASSERT_EQ(b->Get3DBuffer(&b3), Ok);
    ASSERT_EQ(b3->SetPosition(0, 0, 0, kApplyImmediate), Ok);
    PropertySet* ps = nullptr;
    ASSERT_EQ(b3->GetPropertySet(&ps), c.setResult) << c.has3D << c.eax5;
    if (ps != nullptr) {
      // Starts at 99, so the expected 0 shows that QuerySupport writes its answer even when it
      // reports the property as unsupported.
      u32 support = 99;
      EXPECT_EQ(ps->QuerySupport(set, 1, &support), c.eax5 ? Ok : PropertyUnsupported);
      EXPECT_EQ(support, c.support);
      const u32 values[2] = {6, 4};
      EXPECT_EQ(ps->Set(set, 8, nullptr, 0, values, 8), c.eax5 ? Ok : PropertyUnsupported);
      EXPECT_EQ(ps->Set(set, 0x10003, nullptr, 0, values, 4), c.eax5 ? Ok : PropertyUnsupported);
      // Passing instance data is refused with or without EAX 5, and the refused call is not
      // logged: the log below holds only the two calls before it.
      EXPECT_EQ(ps->Set(set, 1, values, 4, values, 4), InvalidParam);  // instance data
      const auto log = GetPropertyLog(rig.po_Device());
      if (c.eax5) {
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].object, u32_ObjectId(b));
        EXPECT_TRUE(log[0].set == set);
        EXPECT_EQ(log[0].id, 8u);
        // The log keeps the raw bytes of the two u32 values 6 and 4, lowest byte first.
        EXPECT_EQ(log[0].data, std::vector<u8>({6, 0, 0, 0, 4, 0, 0, 0}));
        EXPECT_EQ(log[1].id, 0x10003u);
      } else {
        EXPECT_TRUE(log.empty());
      }
      ps->Release();
    }
    b3->Release();
    // The wrappers kept the buffer alive; this is its last reference.
    EXPECT_EQ(b->Release(), 0u);
  }
}

TEST_F(SoundBuffers, PrimaryBufferListenerAndDeferred3DPositions) {
  BufferDesc desc;
  desc.flags = kBufPrimary | kBufCtrlVolume | kBufCtrl3D;
  Buffer* primary = nullptr;
  ASSERT_EQ(Dev()->CreateSoundBuffer(&desc, &primary, nullptr), Ok);
  const WaveFormat format = Pcm(2, 16, 48000);
  // The format of the primary buffer can be set only after the cooperative level has been raised,
  // so the same call fails here and succeeds two lines on.
  EXPECT_EQ(primary->SetFormat(&format), PriorityLevelNeeded);
  ASSERT_EQ(Dev()->SetCooperativeLevel(1, kLevelExclusive), Ok);
  EXPECT_EQ(primary->SetFormat(&format), Ok);
  // The primary buffer accepts Play only with the looping flag.
  EXPECT_EQ(primary->Play(0, 0, 0), InvalidParam);
  EXPECT_EQ(primary->Play(0, 0, kPlayLooping), Ok);
  // The buffer was made without kBufCtrlFrequency, so this control is missing, just as pan was for
  // the 3D buffer above.
  EXPECT_EQ(primary->SetFrequency(44100), ControlUnavailable);
  void* p = nullptr;
  u32 n = 0;
  // The primary buffer offers no sample memory to lock, and it cannot be duplicated either.
  EXPECT_EQ(primary->Lock(0, 4, &p, &n, nullptr, nullptr, 0), InvalidCall);
  Buffer* dup = nullptr;
  EXPECT_EQ(Dev()->DuplicateSoundBuffer(primary, &dup), InvalidCall);

  Listener* listener = nullptr;
  ASSERT_EQ(primary->GetListener(&listener), Ok);
  Buffer* b = po_MakeMono16(Dev(), std::vector<i16>(32), 44100, k3DFlags);
  Buffer3D* b3 = nullptr;
  ASSERT_EQ(b->Get3DBuffer(&b3), Ok);
  ASSERT_EQ(listener->SetPosition(1, 2, 3, kApplyImmediate), Ok);
  // A deferred position is held back: GetPosition still answers the old 0 until the listener
  // commits. The commit goes through the listener but takes effect on the buffer.
  ASSERT_EQ(b3->SetPosition(4, 5, 6, kApplyDeferred), Ok);
  Vector3 v{};
  ASSERT_EQ(b3->GetPosition(&v), Ok);
  EXPECT_EQ(v.x, 0.0f);  // not yet committed
  ASSERT_EQ(listener->CommitDeferredSettings(), Ok);
  ASSERT_EQ(b3->GetPosition(&v), Ok);
  EXPECT_EQ(v.z, 6.0f);
  ASSERT_EQ(listener->GetPosition(&v), Ok);
  EXPECT_EQ(v.y, 2.0f);
  // 7 is neither the immediate nor the deferred mode, so the call is refused.
  EXPECT_EQ(b3->SetPosition(0, 0, 0, 7), InvalidParam);

  DeviceCaps caps{};
  ASSERT_EQ(Dev()->GetCaps(&caps), Ok);
  EXPECT_EQ(caps.flags & (kCapsPrimaryStereo | kCapsPrimary16Bit), kCapsPrimaryStereo | kCapsPrimary16Bit);
  b3->Release();
  b->Release();
  listener->Release();
  primary->Release();
}

TEST(SoundDevices, NoDeviceAndInjectedFaultsAnswerNegativeResults) {
  // Starts non-null, so the check below shows that a failed creation clears the pointer.
  Device* device = reinterpret_cast<Device*>(1);
  DeviceConfig none;
  none.kind = DeviceKind::None;
  EXPECT_EQ(CreateDevice(none, &device), NoDriver);
  EXPECT_EQ(device, nullptr);

  DeviceConfig failing;
  failing.kind = DeviceKind::Manual;
  failing.faults.createFails = true;
  EXPECT_LT(CreateDevice(failing, &device), 0);

  DeviceConfig config;
  config.faults.cooperativeLevelFails = true;
  config.faults.capsFails = true;
  // The limit counts created and duplicated buffers together: a and its duplicate b use up the
  // two, and then both ways of making a third one fail.
  config.faults.buffersBeforeFailure = 2;
  SoundTestRig rig(config);
  ASSERT_NE(rig.po_Device(), nullptr);
  // Only the sign is checked here, since injected faults promise a negative result but no
  // particular code.
  EXPECT_LT(rig.po_Device()->SetCooperativeLevel(1, kLevelExclusive), 0);
  DeviceCaps caps;
  EXPECT_LT(rig.po_Device()->GetCaps(&caps), 0);
  Buffer* a = po_MakeMono16(rig.po_Device(), std::vector<i16>(32));
  Buffer* b = nullptr;
  ASSERT_EQ(rig.po_Device()->DuplicateSoundBuffer(a, &b), Ok);
  Buffer* c = nullptr;
  EXPECT_LT(rig.po_Device()->DuplicateSoundBuffer(a, &c), 0);
  const WaveFormat format = Pcm(1, 16, 44100);
  BufferDesc desc;
  desc.flags = kPanFlags;
  desc.bufferBytes = 64;
  desc.format = &format;
  EXPECT_LT(rig.po_Device()->CreateSoundBuffer(&desc, &c, nullptr), 0);
  EXPECT_EQ(c, nullptr);
  // The two failed attempts must not keep a voice, so only a and b are counted.
  EXPECT_EQ(u32_VoicesHeld(rig.po_Device()), 2u);
  b->Release();
  a->Release();
}

TEST(SoundDevices, DeviceKindsParseFromTheirNames) {
  // Names must match exactly: upper case, a trailing space and an empty text are refused, and
  // "wav:" needs a path after the colon. In refused rows the config keeps its defaults, kind Auto
  // and an empty path.
  const struct {
    const char* text;
    bool ok;
    DeviceKind kind;
    const char* path;
  } cases[] = {
      {"none", true, DeviceKind::None, ""},       {"null", true, DeviceKind::Null, ""},
      {"sdl", true, DeviceKind::Sdl, ""},         {"manual", true, DeviceKind::Manual, ""},
      {"wav:out.wav", true, DeviceKind::Wav, "out.wav"},
      {"wav:", false, DeviceKind::Auto, ""},      {"", false, DeviceKind::Auto, ""},
      {"SDL", false, DeviceKind::Auto, ""},       {"null ", false, DeviceKind::Auto, ""},
  };
  for (const auto& c : cases) {
    // A fresh config for each row keeps the kind or path of an earlier row from hiding a failed
    // parse.
    DeviceConfig config;
    EXPECT_EQ(b_ParseDeviceKind(c.text, &config), c.ok) << c.text;
    EXPECT_EQ(config.kind, c.kind) << c.text;
    EXPECT_EQ(config.wavPath, c.path) << c.text;
  }
}

}  // namespace
}  // namespace audio_test
