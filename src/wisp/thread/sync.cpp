/*
 * Wraps the platform semaphore and builds the one-shot reply on top of it. A poster fills in the
 * slot's two plain fields and then releases one unit; the waiter waits for that unit before it
 * reads them.
 */
#include "wisp/thread/sync.h"

#include "platform/sys/semaphore.h"

namespace Wisp {

Semaphore::Semaphore(i32 initialCount, i32 maximumCount)
    : mp_Semaphore(sys::p_CreateSemaphore(nullptr, initialCount, maximumCount)) {}

void Semaphore::Close() {
  sys::b_CloseSemaphore(mp_Semaphore);
  mp_Semaphore = nullptr;
}

u32 Semaphore::Wait() { return sys::b_WaitSemaphore(mp_Semaphore, sys::kWaitInfinite) ? kWaitSignalled : kWaitFailed; }

bool Semaphore::Release() { return sys::b_ReleaseSemaphore(mp_Semaphore, 1); }

bool Semaphore::TryWait() { return sys::b_WaitSemaphore(mp_Semaphore, 0); }

void ReplySlot::Post(u32 result, u32 value) {
  mu32_Result = result;
  mu32_Value = value;
  m_Semaphore.Release();
}

u32 ReplySlot::WaitReply(u32* value) {
  m_Semaphore.Wait();
  if (value != nullptr) *value = mu32_Value;
  return mu32_Result;
}

void ReplySlotCallback(u32 result, void* slot, void*, u32 value) {
  // Without a slot there is nobody to tell, and the reply is dropped.
  if (slot != nullptr) static_cast<ReplySlot*>(slot)->Post(result, value);
}

}  // namespace Wisp
