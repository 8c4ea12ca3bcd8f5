/*
 * Hands requests from callers to one worker thread through a linked list. Queue appends under the
 * lock and then sets the wake event; Loop takes items from the head, and Serve runs the handler
 * and sets the item's event, which releases its waiter. Nothing is served until Start has
 * succeeded.
 */
#include "wisp/device/sync_work_queue.h"

#include "platform/sys/locks.h"
#include "wisp/core/error.h"

namespace Wisp {

SyncWorkQueue::SyncWorkQueue(const char* threadName) : m_Worker(this) { m_Worker.SetName(threadName); }

SyncWorkQueue::~SyncWorkQueue() {
  if (mb_Running) {
    // Set before the wake, so the thread sees it on leaving its wait; an item being served is
    // finished first.
    mb_Stop = true;
    m_Wake.Set();
    m_Worker.Join(0);
    mb_Running = false;
  }
  // Nobody serves what is left: its waiters learn that it was abandoned.
  while (SyncWorkItem* item = Take()) {
    item->u32_Error = Error::OperationAborted;
    item->o_Done.Set();
  }
}

bool SyncWorkQueue::Start() {
  if (!mb_Running) mb_Running = m_Worker.Start();
  return mb_Running;
}

void SyncWorkQueue::Queue(SyncWorkItem* item, SyncWorkHandler* handler, u64 position, u32 size) {
  // The item is filled before it is linked, since the thread may take it at once.
  item->o_Done.Reset();
  item->p_Handler = handler;
  item->u64_Position = position;
  item->u32_Size = size;
  item->u32_Error = 0;
  item->u32_Result = 0;
  item->p_Next = nullptr;
  {
    LockScope scope(&m_Lock);
    if (mp_Tail != nullptr) {
      mp_Tail->p_Next = item;
    } else {
      mp_Head = item;
    }
    mp_Tail = item;
  }
  m_Wake.Set();
}

SyncWorkItem* SyncWorkQueue::Take() {
  LockScope scope(&m_Lock);
  SyncWorkItem* item = mp_Head;
  if (item != nullptr) {
    mp_Head = item->p_Next;
    if (mp_Head == nullptr) mp_Tail = nullptr;
    item->p_Next = nullptr;
  }
  return item;
}

void SyncWorkQueue::Serve(SyncWorkItem* item) {
  SyncWorkHandler* handler = item->p_Handler;
  if (handler == nullptr || (handler->GetSyncFlags() & SyncWorkHandler::kServesSync) == 0) {
    item->u32_Error = Error::Unsupported;
  } else if (item->u64_Position == 0 || item->u32_Size == 0) {
    item->u32_Error = Error::BadParameter;
  } else {
    item->u32_Result = handler->ServeSync(*item);
  }
  if (item->u32_Error != 0) SetError(item->u32_Error);
  // Comes last: from here on the waiter may free the item.
  item->o_Done.Set();
}

void SyncWorkQueue::Loop() {
  mu32_ThreadId = sys::u32_CurrentThreadId();
  m_Started.Set();
  while (!mb_Stop) {
    m_Wake.Wait();
    // One wake can stand for several items, so the list is drained before the next wait.
    while (!mb_Stop) {
      SyncWorkItem* item = Take();
      if (item == nullptr) break;
      Serve(item);
    }
  }
}

}  // namespace Wisp
