// The two voice service lists that the timer thread walks: the stream list
// (room for max streams entries) and the refill list (128 entries), each
// behind its own lock. The main thread adds and removes voices and takes a
// voice's lock around changes to what the timer reads; the timer thread
// refills the listed voices, streams once and the refill list twice in each
// cycle of five ticks.

#include <mutex>
#include <thread>

#include "base/bigfile/big_file.h"
#include "engine/core/vid_engine.h"
#include "sound/slib_instance.h"
#include "sound/slib_parts.h"

struct SLib::ServiceLists {
  std::recursive_mutex o_RefillLock;
  SLib_instance_S* apo_Refill[SLib_kRefillListSize] = {};
  u32 u32_RefillCount = 0;
  std::recursive_mutex o_StreamLock;
  std::vector<SLib_instance_S*> apo_Streams;
  u32 u32_StreamCount = 0;
  // Set once both lists exist; read by the timer thread.
  std::atomic<u32> u32_Ready{0};
  // The timer thread has registered with the bigfile.
  u32 b_Registered = 0;
  // 0-2: which list the next voice-service tick walks (1: streams).
  u32 u32_RefillCounter = 0;
};

// Here, where the service lists' record is whole.
SLib::SLib() = default;

SLib::~SLib() {
  mo_Sounds.Clear();
  mo_SceneMixes.Clear();
  mo_Microphones.Clear();
}

void SLib::InitServiceLists() {
  mpt_Service = std::make_unique<ServiceLists>();
  mpt_Service->apo_Streams.assign(mu32_MaxStreams, nullptr);
  mpt_Service->u32_Ready.store(1, std::memory_order_release);
}

void SLib::ResizeStreamList() {
  if (!mpt_Service) return;
  std::lock_guard<std::recursive_mutex> hold(mpt_Service->o_StreamLock);
  // Voices listed beyond the new size leave the list.
  for (u32 i = 0; i < mpt_Service->u32_StreamCount; ++i)
    mpt_Service->apo_Streams[i]->mpt_Stream->u32_Membership.store(0, std::memory_order_release);
  mpt_Service->apo_Streams.assign(mu32_MaxStreams, nullptr);
  mpt_Service->u32_StreamCount = 0;
}

void SLib::DestroyServiceLists() {
  if (mpt_Service) mpt_Service->u32_Ready.store(0, std::memory_order_release);
  mpt_Service.reset();
}

u32 SLib::u32_StreamListCount() {
  if (!mpt_Service) return 0;
  std::lock_guard<std::recursive_mutex> hold(mpt_Service->o_StreamLock);
  return mpt_Service->u32_StreamCount;
}

u32 SLib::u32_RefillListCount() {
  if (!mpt_Service) return 0;
  std::lock_guard<std::recursive_mutex> hold(mpt_Service->o_RefillLock);
  return mpt_Service->u32_RefillCount;
}

namespace {

// Refills every listed voice; the caller holds the list's lock.
void RefillAll(SLib_instance_S* const* voices, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    SLib_instance_S* voice = voices[i];
    voice->mpt_Stream->u32_InService.store(1, std::memory_order_release);
    voice->Refill();
    voice->mpt_Stream->u32_InService.store(0, std::memory_order_release);
  }
}

}  // namespace

void SLib::VoiceService() {
  ServiceLists* lists = mpt_Service.get();
  if (lists == nullptr || !lists->u32_Ready.load(std::memory_order_acquire)) return;
  if (lists->u32_RefillCounter == 1) {
    if (!lists->b_Registered) {
      u32 streams = 0;
      {
        std::lock_guard<std::recursive_mutex> hold(lists->o_StreamLock);
        streams = lists->u32_StreamCount;
      }
      if (streams != 0) {
        if (ViD_gpo_Project != nullptr) ViD_gpo_Project->RegisterThread();
        lists->b_Registered = 1;
      }
    }
    std::lock_guard<std::recursive_mutex> hold(lists->o_StreamLock);
    RefillAll(lists->apo_Streams.data(), lists->u32_StreamCount);
  } else {
    std::lock_guard<std::recursive_mutex> hold(lists->o_RefillLock);
    RefillAll(lists->apo_Refill, lists->u32_RefillCount);
  }
  lists->u32_RefillCounter = (lists->u32_RefillCounter + 1) % 3;
}

u32 SLib::b_AddToService(SLib_instance_S* instance, u32 kind) {
  SLib_tt_StreamState* state = instance->mpt_Stream.get();
  if (state == nullptr || state->u32_Membership.load(std::memory_order_acquire) != 0) return 1;
  ServiceLists* lists = mpt_Service.get();
  if (lists == nullptr) return 0;
  if (kind == SLib_kServiceStream) {
    std::lock_guard<std::recursive_mutex> hold(lists->o_StreamLock);
    if (lists->u32_StreamCount >= lists->apo_Streams.size()) return 0;
    lists->apo_Streams[lists->u32_StreamCount++] = instance;
    state->u32_Membership.store(SLib_kServiceStream, std::memory_order_release);
  } else if (kind == SLib_kServiceRefill && instance->mu32_Regions) {
    std::lock_guard<std::recursive_mutex> hold(lists->o_RefillLock);
    if (lists->u32_RefillCount >= SLib_kRefillListSize) return 0;
    lists->apo_Refill[lists->u32_RefillCount++] = instance;
    state->u32_Membership.store(SLib_kServiceRefill, std::memory_order_release);
  }
  return 1;
}

namespace {

void RemoveEntry(SLib_instance_S** voices, u32* count, SLib_instance_S* instance) {
  for (u32 i = 0; i < *count; ++i) {
    if (voices[i] != instance) continue;
    voices[i] = voices[*count - 1];
    voices[--*count] = nullptr;
    return;
  }
}

}  // namespace

void SLib::RemoveFromService(SLib_instance_S* instance) {
  SLib_tt_StreamState* state = instance->mpt_Stream.get();
  ServiceLists* lists = mpt_Service.get();
  if (state == nullptr || lists == nullptr) return;
  const u32 membership = state->u32_Membership.load(std::memory_order_acquire);
  if (membership == SLib_kServiceStream) {
    std::lock_guard<std::recursive_mutex> hold(lists->o_StreamLock);
    RemoveEntry(lists->apo_Streams.data(), &lists->u32_StreamCount, instance);
    state->u32_Membership.store(0, std::memory_order_release);
  } else if (membership == SLib_kServiceRefill) {
    std::lock_guard<std::recursive_mutex> hold(lists->o_RefillLock);
    RemoveEntry(lists->apo_Refill, &lists->u32_RefillCount, instance);
    state->u32_Membership.store(0, std::memory_order_release);
  }
}

u32 SLib::u32_LockService(SLib_instance_S* instance) {
  ServiceLists* lists = mpt_Service.get();
  if (instance->mpt_Stream == nullptr || lists == nullptr) return 0;
  const u32 membership = instance->mpt_Stream->u32_Membership.load(std::memory_order_acquire);
  if (membership == SLib_kServiceStream) lists->o_StreamLock.lock();
  if (membership == SLib_kServiceRefill) lists->o_RefillLock.lock();
  return membership;
}

void SLib::UnlockService(u32 kind) {
  ServiceLists* lists = mpt_Service.get();
  if (lists == nullptr) return;
  if (kind == SLib_kServiceStream) lists->o_StreamLock.unlock();
  if (kind == SLib_kServiceRefill) lists->o_RefillLock.unlock();
}
