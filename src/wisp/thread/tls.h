// The library's thread-local storage: every thread that touches the library
// gets a thread record holding eight values (value slots), reached through
// one thread-local index. Two slots are taken at start-up: the current
// thread object and the thread's error code (ThreadErrorSlots below), so
// that the library's current error is kept per thread once it has started.
//
// Records come from a pool of 16 kept in the manager; a thread object of
// the library brings its own record (Thread, thread.h), which takes over the
// values of a pooled record the thread may have used before. A record whose
// thread ended without giving it back is reclaimed by PurgeDeadThreads (a
// request that finds the pool empty purges first, then makes a new record:
// a request never fails).
//
// Changes to the records, the pool and the slot mask happen under the
// manager's lock; a thread reads and writes its own values without it.
// Listeners run under the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sys/tls.h"
#include "platform/sys/types.h"
#include "wisp/container/intrusive_tree.h"
#include "wisp/thread/sync.h"

namespace Wisp {

class Thread;

// A thread's record: its thread id is the tree key.
struct ThreadRecord : IntrusiveTreeNode {
  static constexpr u32 kValueCount = 8;
  enum Origin : u8 { kExternal = 0, kPooled = 1, kFromSystem = 2 };

  ThreadRecord() = default;
  ThreadRecord(const ThreadRecord&) = delete;
  ThreadRecord& operator=(const ThreadRecord&) = delete;

  u32 GetThreadId() const { return u32_Key; }

  // Values are written by the record's own thread and read by others.
  std::atomic<std::uintptr_t> au_Values[kValueCount] = {};
  u8 mu8_Origin = kExternal;
};

class TlsManager {
 public:
  static constexpr u32 kPoolSize = 16;
  static constexpr u32 kListenerCount = 8;
  static constexpr i32 kNoSlot = -1;

  // Listener events.
  enum Event : u32 { kRecordCreated = 0, kRecordReleased = 1 };
  using Callback = u32 (*)(u32 event, ThreadRecord* record, void* user);
  // An object listener: called in place of a callback.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual u32 OnRecordEvent(u32 event, ThreadRecord* record) = 0;
  };

  // Takes the thread-local index and fills the pool.
  TlsManager();
  // Clears: every record leaves, the pool is emptied and its area zeroed;
  // then the index is given back.
  ~TlsManager();
  TlsManager(const TlsManager&) = delete;
  TlsManager& operator=(const TlsManager&) = delete;

  // The calling thread's record, made (event 0) when it has none.
  ThreadRecord* GetRecord();
  // Makes `record` the calling thread's: a record the thread had takes its
  // values over and is given back; event 0 only when there was none.
  void AttachThread(ThreadRecord* record);
  // Gives back the record of the thread (event 1), when it has one.
  void DetachThread(u32 threadId);
  // Releases the records of threads that have ended (event 1 each).
  void PurgeDeadThreads();

  // The first free slot 0..7, its value cleared in every record; -1 when
  // all eight are in use.
  i32 AllocValueSlot();
  // Gives a slot back.
  void FreeValueSlot(i32 slot);
  // A value of another thread's record: 0 when it has none (or for a slot
  // out of range).
  std::uintptr_t GetValue(i32 slot, u32 threadId);
  std::uintptr_t GetOwnValue(i32 slot);
  void SetOwnValue(i32 slot, std::uintptr_t value);

  // Up to 8 listeners per event, called in order; false when full or for an
  // unknown event. Their results are OR-ed.
  bool AddListener(u32 event, Callback callback, void* user);
  bool AddListener(u32 event, Listener* listener);
  bool RemoveListener(u32 event, Callback callback, void* user);
  bool RemoveListener(u32 event, Listener* listener);

  // For tests and diagnostics.
  u32 GetRecordCount();
  u32 GetFreePoolCount();
  u32 GetSlotMask();
  bool IsValid() const { return m_Index.b_Valid(); }

 private:
  struct ListenerEntry {
    Callback pfn_Callback = nullptr;
    void* p_User = nullptr;
    Listener* p_Object = nullptr;
  };
  struct ListenerArray {
    u32 u32_Count = 0;
    ListenerEntry a_Entries[kListenerCount];
  };

  // Lock held.
  u32 Notify(u32 event, ThreadRecord* record);
  ThreadRecord* TakeRecord();
  void ReleaseRecord(ThreadRecord* record);
  ThreadRecord* FindRecord(u32 threadId) const;
  bool AddEntry(u32 event, const ListenerEntry& entry);
  bool RemoveEntry(u32 event, const ListenerEntry& entry);
  void PurgeLocked();

  ListenerArray ma_Listeners[2];
  ThreadRecord ma_Pool[kPoolSize];
  ThreadRecord* mp_FreeList = nullptr;
  Lock m_Lock;
  u32 mu32_SlotMask = 0;
  IntrusiveTree<IntrusiveTreeNode> m_Records;
  sys::TlsIndex m_Index;
};

// The manager built by start-up (null before it and after shutdown).
TlsManager* GetTlsManager();
// Publishes the manager (start-up and shutdown, tests); the one replaced.
TlsManager* SetTlsManager(TlsManager* manager);

// The per-thread error slots: the current-thread slot, taken first, then the
// error-code slot. While they exist the library's error hook keeps the
// current error in the calling thread's record.
class ThreadErrorSlots {
 public:
  // Takes both slots from `tls` and installs the per-thread error hook.
  explicit ThreadErrorSlots(TlsManager& tls);
  // Puts the hook it replaced back and gives the slots back.
  ~ThreadErrorSlots();
  ThreadErrorSlots(const ThreadErrorSlots&) = delete;
  ThreadErrorSlots& operator=(const ThreadErrorSlots&) = delete;

  i32 GetCurrentThreadSlot() const { return mi32_CurrentThreadSlot; }
  i32 GetErrorSlot() const { return mi32_ErrorSlot; }

  // The error hook: with `get` set copies the calling thread's error code to
  // *value, else stores *value as it.
  static void ErrorCodeHook(u8 get, u32* value);

 private:
  TlsManager* mp_Tls;
  i32 mi32_CurrentThreadSlot;
  i32 mi32_ErrorSlot;
  void (*mpfn_Previous)(u8, u32*);
};

// The slots published by start-up (null before it and after shutdown).
ThreadErrorSlots* GetThreadErrorSlots();

// The library thread object of the calling thread (its own thread, or an
// adopted one), null when there is none or the library has not started.
Thread* GetCurrentThread();
// Stores the calling thread's thread object in its record (nothing before
// start-up).
void SetCurrentThread(Thread* thread);

}  // namespace Wisp
