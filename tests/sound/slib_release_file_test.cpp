// Releasing a sound file: at its last reference every instance playing it
// (its own file or a region of it) is released, a child first detached from
// its parent, a stream file's prefetch request goes, and a voice that the
// timer thread refills leaves its service list before the file is freed.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "slib_test_support.h"
#include "sound/slib_set_instance.h"

namespace {

using slibtest::SoundProbe;

class SoundReleaseFile : public slibtest::SoundLibraryTest {};

}  // namespace

TEST_F(SoundReleaseFile, TheLastReferenceReleasesEveryInstancePlayingTheFile) {
  ASSERT_EQ(b_Start(), 1u);
  SLib_file played;
  played.mu16_Kind = SLib_kFileMemory;
  played.mu32_Key = 0x10;
  SLib_file other;
  other.mu16_Kind = SLib_kFileMemory;
  other.mu32_Key = 0x11;
  SLib_file scene;
  scene.mu16_Kind = SLib_kFileSceneMix;
  scene.mu32_Key = 0x12;
  for (SLib_file* file : {&played, &other, &scene}) mpo_Lib->AddFile(file);
  played.mu32_RefCount = 2;

  SoundProbe* first = po_Play(&played);
  SoundProbe* keeps = po_Play(&other);
  SoundProbe* parent = po_Play(&other);
  SoundProbe* child = po_Play(&played);
  parent->AttachChild(child);
  SoundProbe* regions = po_Play(&other);
  const SLib_tt_Region region{&played, 0};
  ASSERT_EQ(regions->b_SetRegions(0, 1, &region), 1u);
  SLib_instance* mix = po_PlayAny(&scene);
  ASSERT_NE(mix, nullptr);
  const SLib_Handle handle = SLib_h_AllocHandle(first);

  // Not the last reference: nothing changes.
  mpo_Lib->ReleaseFile(&played);
  EXPECT_EQ(first->mu32_Command, SLib_kCmdNone);
  EXPECT_EQ(mpo_Lib->po_FindFile(0x10), &played);

  mpo_Lib->ReleaseFile(&played);
  EXPECT_EQ(mpo_Lib->po_FindFile(0x10), nullptr);
  for (SoundProbe* gone : {first, child, regions}) {
    EXPECT_EQ(gone->mu32_Command, SLib_kCmdRelease);
    EXPECT_EQ(gone->mu32_Stops, 1u + (gone == child ? 1u : 0u));
    EXPECT_EQ(gone->mpo_File, nullptr);
  }
  EXPECT_EQ(SLib_po_GetInstance(handle), nullptr);
  // The child left its parent.
  EXPECT_EQ(child->mpo_Parent, nullptr);
  EXPECT_FALSE(child->mu32_Flags & (SLib_kInstChild | SLib_kInstAttachedChild));
  EXPECT_EQ(keeps->mu32_Command, SLib_kCmdNone);
  EXPECT_EQ(parent->mu32_Command, SLib_kCmdNone);

  // The scene mix's instance leaves its own list, though it no longer names
  // its file.
  scene.mu32_RefCount = 1;
  mpo_Lib->ReleaseFile(&scene);
  EXPECT_EQ(mpo_Lib->mo_SceneMixes.mu32_Count, 1u);
  const u32 destroyed = slibtest::g_Destroyed.load();
  mpo_Lib->ReleaseQueued();
  EXPECT_EQ(slibtest::g_Destroyed.load(), destroyed + 4);
  EXPECT_EQ(mpo_Lib->mo_SceneMixes.mu32_Count, 0u);
  EXPECT_EQ(mpo_Lib->mo_Sounds.mu32_Count, 2u);
  EXPECT_TRUE(mpo_Lib->b_IsInstanceValid(keeps));
  EXPECT_TRUE(mpo_Lib->b_IsInstanceValid(parent));
  mpo_Lib->RemoveFile(&other);
}

TEST_F(SoundReleaseFile, AStreamFileLeavesThePrefetcherAndASetInstanceForgetsItsMember) {
  ASSERT_EQ(b_Start(), 1u);
  SLib_prefetch_S* prefetcher = mpo_Lib->mpo_Prefetcher;
  prefetcher->mu32_Budget = 0x10000;
  prefetcher->RequestKey(0x20, 50, 0, 0);
  prefetcher->RequestKey(0x21, 50, 0, 0);
  SLib_file stream;
  stream.mu16_Kind = SLib_kFileStream;
  stream.mu32_Key = 0x20;
  mpo_Lib->AddFile(&stream);
  mpo_Lib->ReleaseFile(&stream);
  EXPECT_EQ(prefetcher->pt_FindRequest(0x20), nullptr);
  EXPECT_NE(prefetcher->pt_FindRequest(0x21), nullptr);

  // A set instance's member that is detached leaves the member places.
  SLib_set_instance set;
  SoundProbe single;
  SoundProbe atOnce;
  set.mpo_Member = &single;
  set.mapo_Members = {&atOnce, &single};
  set.DetachChild(&single);
  EXPECT_EQ(set.mpo_Member, nullptr);
  EXPECT_EQ(set.mapo_Members, (std::vector<SLib_instance*>{&atOnce, nullptr}));
}

namespace {

// A file freed at its last reference.
class HeapFile : public SLib_file {
 public:
  void Destroy() override { delete this; }
};

// A stream voice whose refill reads its file on the timer thread.
class ReadingProbe : public SoundProbe {
 public:
  void Refill() override {
    if (mpo_File != nullptr) mu32_Seen.store(mpo_File->mu32_Key);
    SoundProbe::Refill();
  }
  std::atomic<u32> mu32_Seen{0};
};

SLib_instance* po_ReadingFactory(SLib_file*) { return new ReadingProbe; }

class SoundReleaseThread : public SoundReleaseFile {};

}  // namespace

TEST_F(SoundReleaseThread, AFileIsFreedOnlyOnceTheTimerHasLeftItsVoices) {
  audio::TimerClock clock(audio::TimerClock::Mode::Threaded);
  mpo_Lib->UseTimerClock(&clock);
  ASSERT_EQ(b_Start(), 1u);
  SLib_gpfn_InstanceFactory = po_ReadingFactory;
  for (u32 round = 0; round < 5; ++round) {
    HeapFile* file = new HeapFile;
    file->mu16_Kind = SLib_kFileStream;
    file->mu32_Key = 0x30 + round;
    mpo_Lib->AddFile(file);
    auto* voice = static_cast<ReadingProbe*>(po_PlayAny(file));
    ASSERT_NE(voice, nullptr);
    voice->UseStreamState();
    ASSERT_EQ(voice->b_AddToService(SLib_kServiceStream), 1u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (voice->mu32_Seen.load() != file->mu32_Key && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(voice->mu32_Seen.load(), 0x30 + round);
    // Frees the file while the timer keeps running.
    mpo_Lib->ReleaseFile(file);
    EXPECT_EQ(mpo_Lib->u32_StreamListCount(), 0u);
    const u32 refills = voice->mu32_Refills.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(voice->mu32_Refills.load(), refills);
    mpo_Lib->ReleaseQueued();
  }
  mpo_Lib->ShutdownDevice();
  mb_Started = false;
}
