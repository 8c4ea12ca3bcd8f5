/*
 * Finds or makes the calling thread's record and keeps values in it, among them the thread object
 * and the error code. A request first tries the thread-local index, without the lock; on a miss it
 * looks the thread id up in the tree, then takes a record from the free list, and stores the
 * result in the index. Records in use are in the tree; waiting pool records are chained through
 * p_Left. The manager must be built before ThreadErrorSlots, which takes two slots from it, and
 * must outlive it, since its destructor gives them back.
 */
#include "wisp/thread/tls.h"

#include "platform/sys/locks.h"
#include "platform/sys/thread.h"
#include "wisp/core/error.h"

namespace Wisp {
namespace {

std::atomic<TlsManager*> g_pTlsManager{nullptr};
std::atomic<ThreadErrorSlots*> g_pErrorSlots{nullptr};

// Also turns away kNoSlot, so the result of a failed AllocValueSlot can be passed on without
// effect.
bool ValidSlot(i32 slot) { return slot >= 0 && slot < static_cast<i32>(ThreadRecord::kValueCount); }

void ClearValues(ThreadRecord* record) {
  for (auto& value : record->au_Values) value.store(0, std::memory_order_relaxed);
}

}  // namespace

// --- The manager ---

TlsManager::TlsManager() {
  m_Index.b_Allocate();
  // Pushed from the last to the first, so ma_Pool[0] is handed out first.
  for (u32 i = kPoolSize; i > 0; --i) {
    ThreadRecord* record = &ma_Pool[i - 1];
    record->mu8_Origin = ThreadRecord::kPooled;
    record->p_Left = mp_FreeList;
    mp_FreeList = record;
  }
}

TlsManager::~TlsManager() {
  {
    LockScope hold(&m_Lock);
    while (!m_Records.IsEmpty()) {
      auto* record = static_cast<ThreadRecord*>(m_Records.Root());
      m_Records.Remove(record->GetThreadId());
      // Pooled records need no release here, as the whole pool is cleared below; listeners get no
      // event.
      if (record->mu8_Origin != ThreadRecord::kPooled) ReleaseRecord(record);
    }
    mp_FreeList = nullptr;
    for (ThreadRecord& record : ma_Pool) {
      record.p_Left = record.p_Right = nullptr;
      record.u32_Key = 0;
      ClearValues(&record);
    }
  }
  m_Index.Free();
}

ThreadRecord* TlsManager::FindRecord(u32 threadId) const {
  return static_cast<ThreadRecord*>(m_Records.Find(threadId).p_Node);
}

u32 TlsManager::Notify(u32 event, ThreadRecord* record) {
  u32 result = 0;
  const ListenerArray& array = ma_Listeners[event];
  // The count is read on each turn, so a listener added during the pass is called in it too.
  for (u32 i = 0; i < array.u32_Count; ++i) {
    const ListenerEntry& e = array.a_Entries[i];
    if (e.p_Object != nullptr) {
      result |= e.p_Object->OnRecordEvent(event, record);
    } else if (e.pfn_Callback != nullptr) {
      result |= e.pfn_Callback(event, record, e.p_User);
    }
  }
  return result;
}

// A record from the pool; with the pool empty, after a purge; then a new
// one.
ThreadRecord* TlsManager::TakeRecord() {
  if (mp_FreeList == nullptr) PurgeLocked();
  ThreadRecord* record = mp_FreeList;
  if (record != nullptr) {
    mp_FreeList = static_cast<ThreadRecord*>(record->p_Left);
  } else {
    // From the system's heap, not the library's: a counting memory manager
    // keeps its figures in the very record being made, and the library's
    // heap goes before the records do at shutdown.
    record = new ThreadRecord;
    record->mu8_Origin = ThreadRecord::kFromSystem;
  }
  // p_Left still holds the free-list link, and the values may be a former thread's.
  record->p_Left = record->p_Right = nullptr;
  ClearValues(record);
  return record;
}

// The record must be out of the tree by now: a pooled one has p_Left overwritten, and one from the
// heap is deleted.
void TlsManager::ReleaseRecord(ThreadRecord* record) {
  switch (record->mu8_Origin) {
    case ThreadRecord::kPooled:
      record->p_Right = nullptr;
      record->p_Left = mp_FreeList;
      mp_FreeList = record;
      break;
    case ThreadRecord::kFromSystem:
      delete record;
      break;
    default:
      break;  // a thread object's own record
  }
}

ThreadRecord* TlsManager::GetRecord() {
  if (auto* own = static_cast<ThreadRecord*>(m_Index.Get())) return own;
  const u32 id = sys::u32_CurrentThreadId();
  ThreadRecord* record;
  {
    LockScope hold(&m_Lock);
    record = FindRecord(id);
    if (record == nullptr) {
      record = TakeRecord();
      record->u32_Key = id;
      m_Records.Insert(record);
      // Inserted before the event, so a listener asking for its own record finds this one by id,
      // the index still being empty, and does not make a second.
      Notify(kRecordCreated, record);
    }
  }
  m_Index.b_Set(record);
  return record;
}

void TlsManager::AttachThread(ThreadRecord* record) {
  if (record == nullptr) return;
  const u32 id = sys::u32_CurrentThreadId();
  {
    LockScope hold(&m_Lock);
    ThreadRecord* earlier = FindRecord(id);
    if (earlier != record) {
      record->u32_Key = id;
      if (earlier != nullptr) {
        for (u32 i = 0; i < ThreadRecord::kValueCount; ++i)
          record->au_Values[i].store(earlier->au_Values[i].load(std::memory_order_relaxed),
                                     std::memory_order_relaxed);
        // The old record goes before the new one comes in, as both have the same key.
        m_Records.Remove(id);
        ReleaseRecord(earlier);
      }
      m_Records.Insert(record);
      if (earlier == nullptr) Notify(kRecordCreated, record);
    }
  }
  // Replaces any pointer to the earlier record, which may by now be back in the pool or deleted.
  m_Index.b_Set(record);
}

void TlsManager::DetachThread(u32 threadId) {
  LockScope hold(&m_Lock);
  ThreadRecord* record = FindRecord(threadId);
  if (record == nullptr) return;
  // Only the calling thread's own index can be cleared; another thread
  // finds its record gone at its next request.
  if (threadId == sys::u32_CurrentThreadId()) m_Index.b_Set(nullptr);
  // Sent first, while the record is still in the tree and holds its values.
  Notify(kRecordReleased, record);
  m_Records.Remove(threadId);
  ReleaseRecord(record);
}

void TlsManager::PurgeLocked() {
  // One dead record at a time: removing relinks the tree under the walk.
  for (;;) {
    ThreadRecord* dead = nullptr;
    IntrusiveTreeIterator<IntrusiveTreeNode> it(m_Records);
    for (IntrusiveTreeNode* n = it.Begin(); n != nullptr; n = it.Next()) {
      if (!sys::b_ThreadAlive(n->Key())) {
        dead = static_cast<ThreadRecord*>(n);
        break;
      }
    }
    // Each removal starts a new walk, so three dead threads take four walks; the last one finds
    // none.
    if (dead == nullptr) return;
    Notify(kRecordReleased, dead);
    m_Records.Remove(dead->GetThreadId());
    ReleaseRecord(dead);
  }
}

void TlsManager::PurgeDeadThreads() {
  LockScope hold(&m_Lock);
  PurgeLocked();
}

i32 TlsManager::AllocValueSlot() {
  LockScope hold(&m_Lock);
  // The lowest clear bit wins: with mask 5 (slots 0 and 2 in use) this gives slot 1, and the mask
  // becomes 7.
  i32 slot = 0;
  while (slot < static_cast<i32>(ThreadRecord::kValueCount) && (mu32_SlotMask & (1u << slot)) != 0) ++slot;
  if (slot == static_cast<i32>(ThreadRecord::kValueCount)) return kNoSlot;
  mu32_SlotMask |= 1u << slot;
  // Values left by the slot's previous user are wiped here, because FreeValueSlot clears only the
  // mask bit.
  IntrusiveTreeIterator<IntrusiveTreeNode> it(m_Records);
  for (IntrusiveTreeNode* n = it.Begin(); n != nullptr; n = it.Next())
    static_cast<ThreadRecord*>(n)->au_Values[slot].store(0, std::memory_order_relaxed);
  return slot;
}

void TlsManager::FreeValueSlot(i32 slot) {
  if (!ValidSlot(slot)) return;
  LockScope hold(&m_Lock);
  mu32_SlotMask &= ~(1u << slot);
}

std::uintptr_t TlsManager::GetValue(i32 slot, u32 threadId) {
  if (!ValidSlot(slot)) return 0;
  // The lock keeps the record from being released while it is read. Unlike GetOwnValue, this makes
  // no record for a thread without one.
  LockScope hold(&m_Lock);
  const ThreadRecord* record = FindRecord(threadId);
  return record != nullptr ? record->au_Values[slot].load(std::memory_order_relaxed) : 0;
}

std::uintptr_t TlsManager::GetOwnValue(i32 slot) {
  if (!ValidSlot(slot)) return 0;
  return GetRecord()->au_Values[slot].load(std::memory_order_relaxed);
}

void TlsManager::SetOwnValue(i32 slot, std::uintptr_t value) {
  if (!ValidSlot(slot)) return;
  GetRecord()->au_Values[slot].store(value, std::memory_order_relaxed);
}

bool TlsManager::AddEntry(u32 event, const ListenerEntry& entry) {
  if (event > kRecordReleased) return false;
  LockScope hold(&m_Lock);
  ListenerArray& array = ma_Listeners[event];
  if (array.u32_Count == kListenerCount) return false;
  array.a_Entries[array.u32_Count++] = entry;
  return true;
}

bool TlsManager::RemoveEntry(u32 event, const ListenerEntry& entry) {
  if (event > kRecordReleased) return false;
  LockScope hold(&m_Lock);
  ListenerArray& array = ma_Listeners[event];
  for (u32 i = 0; i < array.u32_Count; ++i) {
    const ListenerEntry& e = array.a_Entries[i];
    // All three fields have to match, and one entry goes per call: a listener added twice must be
    // removed twice.
    if (e.pfn_Callback != entry.pfn_Callback || e.p_User != entry.p_User || e.p_Object != entry.p_Object) continue;
    for (u32 j = i + 1; j < array.u32_Count; ++j) array.a_Entries[j - 1] = array.a_Entries[j];
    --array.u32_Count;
    return true;
  }
  return false;
}

bool TlsManager::AddListener(u32 event, Callback callback, void* user) {
  // Null is refused, so a stored entry has either a callback or an object, and Notify tells the
  // two kinds apart by that.
  return callback != nullptr && AddEntry(event, ListenerEntry{callback, user, nullptr});
}

bool TlsManager::AddListener(u32 event, Listener* listener) {
  return listener != nullptr && AddEntry(event, ListenerEntry{nullptr, nullptr, listener});
}

bool TlsManager::RemoveListener(u32 event, Callback callback, void* user) {
  return RemoveEntry(event, ListenerEntry{callback, user, nullptr});
}

bool TlsManager::RemoveListener(u32 event, Listener* listener) {
  return RemoveEntry(event, ListenerEntry{nullptr, nullptr, listener});
}

u32 TlsManager::GetRecordCount() {
  LockScope hold(&m_Lock);
  u32 n = 0;
  IntrusiveTreeIterator<IntrusiveTreeNode> it(m_Records);
  for (IntrusiveTreeNode* node = it.Begin(); node != nullptr; node = it.Next()) ++n;
  return n;
}

u32 TlsManager::GetFreePoolCount() {
  LockScope hold(&m_Lock);
  u32 n = 0;
  for (const IntrusiveTreeNode* r = mp_FreeList; r != nullptr; r = r->p_Left) ++n;
  return n;
}

u32 TlsManager::GetSlotMask() {
  LockScope hold(&m_Lock);
  return mu32_SlotMask;
}

TlsManager* GetTlsManager() { return g_pTlsManager.load(std::memory_order_acquire); }

TlsManager* SetTlsManager(TlsManager* manager) { return g_pTlsManager.exchange(manager, std::memory_order_acq_rel); }

// --- Per-thread error codes ---

ThreadErrorSlots::ThreadErrorSlots(TlsManager& tls)
    : mp_Tls(&tls), mi32_CurrentThreadSlot(tls.AllocValueSlot()), mi32_ErrorSlot(tls.AllocValueSlot()) {
  // Published before the hook goes in, since the hook falls back to the default one while this
  // pointer is null. On a fresh manager the slots taken are 0 and 1.
  g_pErrorSlots.store(this, std::memory_order_release);
  mpfn_Previous = SetErrorHook(&ErrorCodeHook);
}

ThreadErrorSlots::~ThreadErrorSlots() {
  // The hook goes first, so that later errors are not sent to slots about to be freed.
  SetErrorHook(mpfn_Previous);
  ThreadErrorSlots* self = this;
  // Clears the pointer only if it still names this object; a failed exchange writes to its first
  // argument, hence the local copy.
  g_pErrorSlots.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  mp_Tls->FreeValueSlot(mi32_ErrorSlot);
  mp_Tls->FreeValueSlot(mi32_CurrentThreadSlot);
}

void ThreadErrorSlots::ErrorCodeHook(u8 get, u32* value) {
  if (value == nullptr) return;
  const ThreadErrorSlots* slots = g_pErrorSlots.load(std::memory_order_acquire);
  if (slots == nullptr) {
    DefaultErrorHook(get, value);
    return;
  }
  // Both branches go through GetRecord, so a thread's first error call may make its record.
  if (get != 0) {
    *value = static_cast<u32>(slots->mp_Tls->GetOwnValue(slots->mi32_ErrorSlot));
  } else {
    slots->mp_Tls->SetOwnValue(slots->mi32_ErrorSlot, *value);
  }
}

ThreadErrorSlots* GetThreadErrorSlots() { return g_pErrorSlots.load(std::memory_order_acquire); }

Thread* GetCurrentThread() {
  const ThreadErrorSlots* slots = GetThreadErrorSlots();
  TlsManager* tls = GetTlsManager();
  // The slot number belongs to the manager the slots were built on, so that manager has to be the
  // published one.
  if (slots == nullptr || tls == nullptr) return nullptr;
  return reinterpret_cast<Thread*>(tls->GetOwnValue(slots->GetCurrentThreadSlot()));
}

void SetCurrentThread(Thread* thread) {
  const ThreadErrorSlots* slots = GetThreadErrorSlots();
  TlsManager* tls = GetTlsManager();
  if (slots == nullptr || tls == nullptr) return;
  tls->SetOwnValue(slots->GetCurrentThreadSlot(), reinterpret_cast<std::uintptr_t>(thread));
}

}  // namespace Wisp
