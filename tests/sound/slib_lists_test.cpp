// Instance handles, the three instance lists, creation, the release queue,
// priority order and what an object's destruction does to its sounds.

#include <cstdint>
#include <functional>
#include <new>

#include "slib_test_support.h"
#include "world/obj_object.h"

namespace {

using slibtest::SoundLibraryTest;
using slibtest::SoundProbe;

using SoundHandles = SoundLibraryTest;

TEST_F(SoundHandles, ZeroAndAllOnesNeverLookUp) {
  ASSERT_EQ(b_Start(), 1u);
  // Entry 0 holds the reserved mark with generation 0: handle 0 would match
  // it if it were looked up.
  EXPECT_EQ(SLib_po_GetInstance(0), nullptr);
  SoundProbe* sound = po_Play(&mo_Sample, SLib_kCreateLoop);
  // All ones names slot 511 with generation 0xFFFFF. Storing that generation there makes the
  // handle match, so the null below comes from refusing the value itself.
  SLib_SetHandleGeneration(511, 0xFFFFF);  // a value the counter never reaches
  EXPECT_EQ(SLib_po_GetInstance(0xFFFFFFFFu), nullptr);
  // The slot's generation is put back to 0 so that the planted value does not reach later
  // allocations.
  SLib_SetHandleGeneration(511, 0);
  EXPECT_EQ(SLib_h_AllocHandle(nullptr), 0u);
  // A handle holds the slot in bits 0-8 and the generation from bit 12 up.
  const SLib_Handle handle = SLib_h_AllocHandle(sound);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(handle & 0xE00u, 0u);  // bits 9-11 stay clear
  EXPECT_EQ(SLib_po_GetInstance(handle), sound);
  EXPECT_NE(sound->mu32_Flags & SLib_kInstHasHandle, 0u);
}

TEST_F(SoundHandles, AddressesEqualModulo512TakeNeighbouringSlotsAndStaleHandlesGiveNull) {
  ASSERT_EQ(b_Start(), 1u);
  // Instances 1024 bytes apart: equal modulo 512.
  static_assert(sizeof(SoundProbe) <= 1024);
  // The home slot is the address modulo 512. Aligning the block to 512 and spacing the instances
  // 1024 apart gives all three the same home slot, which forces the collisions.
  alignas(512) static unsigned char storage[3 * 1024];
  SoundProbe* a = new (storage) SoundProbe;
  SoundProbe* b = new (storage + 1024) SoundProbe;
  SoundProbe* c = new (storage + 2048) SoundProbe;
  // Their home slot is 0, which is reserved: they take 1, 2 and 3.
  const SLib_Handle ha = SLib_h_AllocHandle(a);
  const SLib_Handle hb = SLib_h_AllocHandle(b);
  const SLib_Handle hc = SLib_h_AllocHandle(c);
  EXPECT_EQ(ha & 0x1FFu, 1u);
  EXPECT_EQ(hb & 0x1FFu, 2u);
  EXPECT_EQ(hc & 0x1FFu, 3u);
  EXPECT_EQ(SLib_po_GetInstance(hb), b);
  // b goes; c is found past the free slot; a new holder of slot 2 gets a new
  // generation and b's handle stays dead.
  SLib_FreeHandle(b);
  EXPECT_EQ(b->mu32_Flags & SLib_kInstHasHandle, 0u);
  EXPECT_EQ(SLib_po_GetInstance(hb), nullptr);
  // c sits in slot 3 while slot 2 is now empty. Freeing it must search on past that gap; a search
  // that stopped at the first free slot would leave c's handle alive.
  SLib_FreeHandle(c);
  EXPECT_EQ(SLib_po_GetInstance(hc), nullptr);
  // The search starts again from the shared home slot: 1 is still held by a, so c takes slot 2,
  // where b was.
  const SLib_Handle again = SLib_h_AllocHandle(c);
  EXPECT_EQ(again & 0x1FFu, 2u);
  // The slot alone cannot tell b's old handle from c's new one, as both name slot 2. The
  // generation, one higher, does.
  EXPECT_EQ(again >> 12, (hb >> 12) + 1);
  EXPECT_EQ(SLib_po_GetInstance(hb), nullptr);
  EXPECT_EQ(SLib_po_GetInstance(again), c);
  // The handles are given up while the instances still exist, so the table keeps no pointer to a
  // destroyed one.
  SLib_FreeHandle(a);
  SLib_FreeHandle(c);
  // Placement new needs explicit destructor calls. The storage is static, so there is nothing to
  // delete.
  for (SoundProbe* p : {a, b, c}) p->~SoundProbe();
}

TEST_F(SoundHandles, TheGenerationWrapsFrom1048574To0) {
  ASSERT_EQ(b_Start(), 1u);
  SoundProbe* sound = po_Play(&mo_Sample, SLib_kCreateLoop);
  // The same modulo as the table's own home slot, so the test can set the generation of the slot
  // that the sound will get.
  const u32 slot = static_cast<u32>(reinterpret_cast<std::uintptr_t>(sound) % 512);
  // Slot 0 is reserved. A sound whose home is 0 would move on to another slot, and the generation
  // set below would be on the wrong one.
  ASSERT_NE(slot, 0u) << "arena blocks are not 512-aligned";
  // Allocation raises the counter before using it, so 1048573 gives a handle with 1048574. The
  // next value, 0xFFFFF, is skipped and the counter goes to 0.
  SLib_SetHandleGeneration(slot, 1048573);
  const SLib_Handle last = SLib_h_AllocHandle(sound);
  EXPECT_EQ(last, 1048574u << 12 | slot);
  SLib_FreeHandle(sound);
  const SLib_Handle wrapped = SLib_h_AllocHandle(sound);
  // With generation 0 the handle is just the slot number. It still cannot be the null handle,
  // because slot 0 is never given out.
  EXPECT_EQ(wrapped, slot);  // generation 0
  EXPECT_EQ(SLib_po_GetInstance(wrapped), sound);
  EXPECT_EQ(SLib_po_GetInstance(last), nullptr);
}

using SoundLists = SoundLibraryTest;

// The file's kind picks the list, and each list has its own limit: 512 sounds, 64 scene mixes and
// 32 microphones.
TEST_F(SoundLists, ListsAreFullAt512SoundsIndependentlyOfSceneMixesAndMicrophones) {
  ASSERT_EQ(b_Start(), 1u);
  SLib_file sceneMix;
  sceneMix.mu16_Kind = SLib_kFileSceneMix;
  SLib_file microphone;
  microphone.mu16_Kind = SLib_kFileMicrophone;
  for (u32 i = 0; i < 512; ++i) ASSERT_NE(po_Play(&mo_Sample, SLib_kCreateLoop), nullptr) << i;
  // One more is refused with null, and the count stays at 512. The scene mixes are then filled
  // while the sounds are still full, which shows that the limits are not shared.
  EXPECT_EQ(po_Play(&mo_Sample, SLib_kCreateLoop), nullptr);
  EXPECT_EQ(mpo_Lib->mo_Sounds.u32_GetCount(), 512u);
  for (u32 i = 0; i < 64; ++i) ASSERT_NE(po_PlayAny(&sceneMix, SLib_kCreateLoop), nullptr) << i;
  EXPECT_EQ(po_PlayAny(&sceneMix, SLib_kCreateLoop), nullptr);
  for (u32 i = 0; i < 32; ++i) ASSERT_NE(po_PlayAny(&microphone, SLib_kCreateLoop), nullptr) << i;
  EXPECT_EQ(po_PlayAny(&microphone, SLib_kCreateLoop), nullptr);
  EXPECT_EQ(mpo_Lib->mo_SceneMixes.u32_GetCount(), 64u);
  EXPECT_EQ(mpo_Lib->mo_Microphones.u32_GetCount(), 32u);
}

TEST_F(SoundLists, CreationAppliesItsFlagsAndRefusesQuietly) {
  ASSERT_EQ(b_Start(), 1u);
  EXPECT_EQ(po_Play(nullptr), nullptr);
  SLib_file refused;
  refused.mu16_Kind = 0xFFFF;  // the probe factory makes nothing
  EXPECT_EQ(po_Play(&refused), nullptr);

  // Keep takes away the release at the end that an instance otherwise gets, so the flag is
  // expected to be clear.
  SoundProbe* now = po_Play(&mo_Sample, SLib_kCreateLoop | SLib_kCreateKeep | SLib_kCreateRandomStart);
  EXPECT_EQ(now->mu32_Starts, 1u);  // started at once
  EXPECT_EQ(now->mu32_Loop, 1u);
  EXPECT_EQ(now->mu32_Flags & SLib_kInstReleaseWhenFinished, 0u);
  EXPECT_NE(now->mu32_Flags & SLib_kInstRandomStart, 0u);
  EXPECT_EQ(now->mpo_Lib, mpo_Lib.get());

  // A deferred start is stored as a pending command. The next frame both runs it and updates the
  // sound, so starts and updates each reach 1 in that one frame.
  SoundProbe* later = po_Play(&mo_Sample, SLib_kCreateDeferStart);
  EXPECT_EQ(later->mu32_Starts, 0u);
  EXPECT_EQ(later->mu32_Command, SLib_kCmdStart);
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(later->mu32_Starts, 1u);
  EXPECT_EQ(later->mu32_FrameUpdates, 1u);
  EXPECT_TRUE(mpo_Lib->b_IsInstanceValid(later));
  EXPECT_FALSE(mpo_Lib->b_IsInstanceValid(nullptr));
}

TEST_F(SoundLists, AFinishedSoundIsReleasedAtTheFrameAndItsHandleDies) {
  ASSERT_EQ(b_Start(), 1u);
  static u32 s_Ended = 0;
  // Reset by hand because a static keeps its value if the test is run again in the same process.
  s_Ended = 0;
  // The callback adds the number its data pointer leads to, here the sample's channel count. The
  // expected total of 1 therefore checks that it ran once and that the data pointer arrived
  // intact.
  SLib_instance* sound = mpo_Lib->po_CreateInstance(
      &mo_Sample, 0, [](SLib_instance*, void* data) { s_Ended += *static_cast<u32*>(data); }, &mo_Sample.mu32_Channels,
      nullptr);
  const SLib_Handle handle = SLib_h_AllocHandle(sound);
  mpo_Lib->OneFrame(1);  // still playing
  EXPECT_EQ(SLib_po_GetInstance(handle), sound);
  sound->Stop();
  mpo_Lib->OneFrame(1);  // ended: released and removed in the same frame
  EXPECT_EQ(s_Ended, 1u);
  EXPECT_EQ(SLib_po_GetInstance(handle), nullptr);
  // The instance has been released by now, so the pointer serves only as a value to look up and
  // must not be followed.
  EXPECT_FALSE(mpo_Lib->b_IsInstanceValid(sound));
  EXPECT_EQ(mpo_Lib->mo_Sounds.u32_GetCount(), 0u);

  // DestroyInstanceNow drops the end callback first; StopInstance too.
  SoundProbe* a = po_Play(&mo_Sample, SLib_kCreateLoop);
  // If this callback ran, the count would go to 2. It stays at 1, since destroying the instance
  // directly is not a natural end.
  a->mpfn_EndCallback = [](SLib_instance*, void*) { ++s_Ended; };
  mpo_Lib->DestroyInstanceNow(a);
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(s_Ended, 1u);
  // Keep would normally hold b after it stops. Stopping it with 1 turns the release back on, so it
  // is gone after one frame.
  SoundProbe* b = po_Play(&mo_Sample, SLib_kCreateLoop | SLib_kCreateKeep);
  mpo_Lib->StopInstance(b, 1);
  EXPECT_EQ(b->mu32_Command, SLib_kCmdStop);
  EXPECT_NE(b->mu32_Flags & SLib_kInstReleaseWhenFinished, 0u);
  // The counter is shared by all tests in the process, so the check uses the difference from this
  // value.
  const u32 destroyed = slibtest::g_Destroyed.load();
  mpo_Lib->OneFrame(1);  // the stop runs, then the release
  EXPECT_EQ(slibtest::g_Destroyed.load(), destroyed + 1);
  EXPECT_EQ(s_Ended, 1u);
  EXPECT_EQ(mpo_Lib->mo_Sounds.u32_GetCount(), 0u);
}

TEST_F(SoundLists, PrioritiesTakeEffectAtTheNextSortAndTiesGoByDescendingAddress) {
  ASSERT_EQ(b_Start(), 1u);
  SoundProbe* sounds[4];
  for (SoundProbe*& s : sounds) s = po_Play(&mo_Sample, SLib_kCreateLoop);
  mpo_Lib->OneFrame(1);
  // std::less gives a total order for pointers to separate objects, which the plain operator does
  // not promise. The order fails if an earlier entry has the lower address.
  auto addressOrder = [&] {
    for (u32 i = 1; i < 4; ++i)
      if (std::less<const void*>()(mpo_Lib->mo_Sounds.po_At(i - 1), mpo_Lib->mo_Sounds.po_At(i))) return false;
    return true;
  };
  EXPECT_TRUE(addressOrder());
  sounds[0]->SetPriority(10);
  sounds[3]->SetPriority(300);
  // 128 is the priority a new sound has. The list must not change its order between sorts, so the
  // new value waits in a separate field.
  EXPECT_EQ(sounds[3]->mi16_Priority, 128);  // pending until the sort
  EXPECT_EQ(sounds[3]->mi16_PendingPriority, 300);
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(mpo_Lib->mo_Sounds.po_At(0), sounds[3]);
  EXPECT_EQ(mpo_Lib->mo_Sounds.po_At(3), sounds[0]);
  EXPECT_EQ(sounds[3]->mi16_Priority, 300);
  // -1 marks that no change is waiting.
  EXPECT_EQ(sounds[3]->mi16_PendingPriority, -1);
  // Extremes of the 16-bit range compare without overflow.
  sounds[1]->SetPriority(-32768);
  // The two extremes are 65535 apart, which does not fit in 16 bits, so a comparison by 16-bit
  // subtraction would put them the wrong way round.
  sounds[2]->SetPriority(32767);
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(mpo_Lib->mo_Sounds.po_At(0), sounds[2]);
  EXPECT_EQ(mpo_Lib->mo_Sounds.po_At(3), sounds[1]);
}

TEST_F(SoundLists, ADestroyedOwnerStopsItsLoopsAndLeavesOneShotsWhereItWas) {
  ASSERT_EQ(b_Start(), 1u);
  OBJ* object = new OBJ;
  MTH_tt_TrMatrix place{};
  place.t_Translation = {1.0f, 2.0f, 3.0f};
  object->AllocMatrix(&place);
  // This flag on the file makes even a one-shot stop with its owner, unlike the plain one-shot.
  SLib_file stopsWithOwner;
  stopsWithOwner.mu32_Flags = SLib_kFileStopWithOwner;

  // Keep holds the loop after it stops, so its stop count can still be read after the frame.
  SoundProbe* loop = po_Play(&mo_Sample, SLib_kCreateLoop | SLib_kCreateKeep);
  SoundProbe* oneShot = po_Play(&mo_Sample);
  SoundProbe* flagged = po_Play(&stopsWithOwner);
  SoundProbe* child = po_Play(&mo_Sample, SLib_kCreateLoop);
  child->mu32_Flags |= SLib_kInstChild;
  for (SoundProbe* s : {loop, oneShot, flagged, child}) s->mpo_Owner = object;
  oneShot->mpo_PositionObject = object;
  oneShot->mpo_MatrixObject = object;
  // Slot 3 is bound through the object, slot 4 only to the same position without naming an object.
  // The destruction must clear slot 3 and leave slot 4 alone.
  mpo_Lib->mpo_Mix->BindMicrophone(3, object, &place.t_Translation, &place);
  mpo_Lib->mpo_Mix->BindMicrophone(4, nullptr, &place.t_Translation, nullptr);

  // Called directly while the object still exists, because its place has to be copied into the
  // one-shot before its matrix goes away.
  mpo_Lib->OwnerDestroyed(object);
  EXPECT_EQ(loop->mu32_Command, SLib_kCmdStop);
  EXPECT_EQ(flagged->mu32_Command, SLib_kCmdStop);
  // The child loops, yet gets no stop command. It loses its owner like the others.
  EXPECT_EQ(child->mu32_Command, SLib_kCmdNone);
  EXPECT_EQ(oneShot->mu32_Command, SLib_kCmdNone);
  for (SoundProbe* s : {loop, oneShot, flagged, child}) EXPECT_EQ(s->mpo_Owner, nullptr);
  EXPECT_EQ(oneShot->mpo_PositionObject, nullptr);
  EXPECT_EQ(oneShot->mpo_MatrixObject, nullptr);
  // The one-shot now reads its own copy, 1, 2, 3, so it can play on after the object is gone.
  EXPECT_EQ(oneShot->mt_FixedPosition.x, 1.0f);
  EXPECT_EQ(oneShot->mt_FixedPosition.z, 3.0f);
  EXPECT_EQ(oneShot->mt_FixedMatrix.t_Translation.y, 2.0f);
  const SLib_tt_MicrophoneSlot* bound = mpo_Lib->mpo_Mix->pt_Slot(3);
  EXPECT_EQ(bound->po_Object, nullptr);
  EXPECT_EQ(bound->pt_PositionSource, nullptr);
  EXPECT_EQ(bound->pt_MatrixSource, nullptr);
  EXPECT_NE(mpo_Lib->mpo_Mix->pt_Slot(4)->pt_PositionSource, nullptr);

  mpo_Lib->OneFrame(1);
  // OwnerDestroyed only leaves a stop command; the stop itself runs in this frame.
  EXPECT_EQ(loop->mu32_Stops, 1u);
  EXPECT_TRUE(oneShot->b_IsPlaying());
  delete object;
}

TEST_F(SoundLists, StopAllAndReinitEngineEmptyEveryList) {
  ASSERT_EQ(b_Start(), 1u);
  SLib_file sceneMix;
  sceneMix.mu16_Kind = SLib_kFileSceneMix;
  po_Play(&mo_Sample, SLib_kCreateLoop);
  SoundProbe* queued = po_Play(&mo_Sample, SLib_kCreateLoop);
  po_PlayAny(&sceneMix, SLib_kCreateLoop);
  mpo_Lib->DestroyInstanceNow(queued);
  // Read after the direct destruction, so the difference of 3 includes the queued sound: it was
  // still waiting and not yet destroyed.
  const u32 destroyed = slibtest::g_Destroyed.load();
  // A pause with no exempt owner, given so that the reinitialisation has a mask to clear.
  mpo_Lib->Command(4, 0);
  mpo_Lib->ReinitEngine();
  EXPECT_EQ(slibtest::g_Destroyed.load(), destroyed + 3);
  EXPECT_EQ(mpo_Lib->mo_Sounds.u32_GetCount(), 0u);
  EXPECT_EQ(mpo_Lib->mo_SceneMixes.u32_GetCount(), 0u);
  EXPECT_EQ(mpo_Lib->mu32_PauseMask, 0u);
  EXPECT_EQ(mpo_Lib->mpo_Prefetcher->mu32_Resets, 1u);
  EXPECT_EQ(mpo_Lib->mpo_Variables->u32_GetModifierCount(), 0u);
  mpo_Lib->OneFrame(1);  // the release queue was emptied: nothing left to free
}

}  // namespace
