// A sound library of its own for each test: a manual device (or the one the
// test asks for), a manual timer clock, and probe instances that count what
// the library asks of them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/audio/audio.h"
#include "platform/audio/timer.h"
#include "sound/slib_instance.h"
#include "sound/slib_parts.h"
#include "sound/slib_sound.h"
#include "world/obj_object.h"

namespace slibtest {

inline std::atomic<u32> g_Destroyed{0};

// An instance that counts its starts, stops, frame updates and refills.
template <class Base>
class Probe : public Base {
 public:
  ~Probe() override {
    // Its stream state goes with it: it leaves its service list first.
    this->LeaveService();
    this->mpt_Stream = nullptr;
    g_Destroyed.fetch_add(1);
  }
  void UseStreamState() { this->mpt_Stream = std::make_unique<SLib_tt_StreamState>(); }
  // No voices: the probe "plays" from its start until it is stopped.
  u32 b_Setup(SLib*, SLib_file*) override { return 1; }
  void Play(u32 loop) override {
    ++mu32_Starts;
    SLib_instance::Play(loop);
  }
  void Stop() override {
    ++mu32_Stops;
    SLib_instance::Stop();
  }
  u32 b_IsPlaying() override { return this->mu32_PlayState == SLib_kPlayPlaying; }
  u32 u32_GetPlayState() override { return b_IsPlaying() ? 3 : 0; }
  void PauseVoices() override {}
  void ResumeVoices() override {}
  void FrameUpdate(SLib*) override { ++mu32_FrameUpdates; }
  void Refill() override { mu32_Refills.fetch_add(1); }
  u32 mu32_Starts = 0;
  u32 mu32_Stops = 0;
  u32 mu32_FrameUpdates = 0;
  std::atomic<u32> mu32_Refills{0};
};

using SoundProbe = Probe<SLib_instance_S>;

// The instance class of the file's kind; null for kind 0xFFFF (a factory
// that refuses).
inline SLib_instance* po_ProbeFactory(SLib_file* file) {
  if (file->mu16_Kind == SLib_kFileSceneMix) return new Probe<SLib_smx_instance>;
  if (file->mu16_Kind == SLib_kFileMicrophone) return new Probe<SLib_mic_instance>;
  if (file->mu16_Kind == 0xFFFF) return nullptr;
  return new SoundProbe;
}

inline audio::DeviceConfig ManualDevice(u32 voices = 16) {
  audio::DeviceConfig config;
  config.kind = audio::DeviceKind::Manual;
  config.voiceLimit = voices;
  return config;
}

class SoundLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mpo_Saved = SLib_gpo_Main;
    if (OBJ::spst_Pool == nullptr) {
      OBJ::InitPool(16);
      mb_OwnObjectPool = true;
    }
    SLib_gpfn_InstanceFactory = po_ProbeFactory;
    mpo_Lib.reset(new SLib_S);
    mpo_Lib->UseTimerClock(&mo_Clock);
  }
  void TearDown() override {
    if (mb_Started) mpo_Lib->ShutdownDevice();
    mpo_Lib.reset();
    SLib_gpo_Main = mpo_Saved;
    SLib_gpfn_InstanceFactory = SLib_po_CreateVoiceInstance;
    if (mb_OwnObjectPool) OBJ::ReleasePool();
  }
  u32 b_Start(const audio::DeviceConfig& config = ManualDevice()) {
    mpo_Lib->UseDevice(config);
    mb_Started = true;
    return mpo_Lib->b_InitDevice(nullptr);
  }
  // An ordinary sound (kind other than 5 and 6).
  SoundProbe* po_Play(SLib_file* file, u32 flags = 0, SLib_tt_PlayContext* context = nullptr) {
    return static_cast<SoundProbe*>(po_PlayAny(file, flags, context));
  }
  SLib_instance* po_PlayAny(SLib_file* file, u32 flags = 0, SLib_tt_PlayContext* context = nullptr) {
    return mpo_Lib->po_CreateInstance(file, flags, nullptr, nullptr, context);
  }

  audio::TimerClock mo_Clock{audio::TimerClock::Mode::Manual};
  std::unique_ptr<SLib_S> mpo_Lib;
  SLib* mpo_Saved = nullptr;
  bool mb_Started = false;
  bool mb_OwnObjectPool = false;
  SLib_file mo_Sample;  // kind 0: an ordinary memory sample
};

}  // namespace slibtest
