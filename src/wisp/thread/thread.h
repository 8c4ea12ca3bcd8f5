// The library's threads. A `Thread` object is built stopped and keeps its
// settings (stack size, priority, priority boost, processor affinity, name)
// until `Start` creates the system thread suspended, applies them and lets
// it run `Run`, the body each thread class supplies. `LeechThread` adopts a
// thread the library did not start (the program's main thread).
//
// States: 0 never started, 1 finished, 2 running (or adopted), 3 created or
// suspended. `Suspend` and `Resume` move between 2 and 3 and keep the
// suspend count as the system the library was designed on does, but they
// never stop a running thread (this system has no way to stop another
// thread at an arbitrary point, and nothing in the program suspends one):
// only the gate a new thread waits at before its first instruction of `Run`
// really holds it back.
//
// The entry of every library thread: `ApplyName`; the thread takes its own
// thread record (tls.h) and stores itself as the current thread; sets the
// started event; `Run`; the state becomes 1 (an atomic exchange); the record
// is given back; the finished event is set. Before the library has started
// there is no record to take, and threads run all the same.
#pragma once

#include <atomic>

#include "platform/sys/thread.h"
#include "platform/sys/types.h"
#include "wisp/thread/sync.h"
#include "wisp/thread/tls.h"

namespace Wisp {

class Thread {
 public:
  enum State : u32 { kNotStarted = 0, kFinished = 1, kRunning = 2, kSuspended = 3 };
  static constexpr u32 kNameSize = 64;
  // The library's setting for thread stacks.
  static constexpr u32 kDefaultStackSize = 65536;
  // No affinity set: the thread may run on any processor.
  static constexpr u64 kNoAffinity = ~u64{0};
  // Priorities, in the values of the system the library was designed on.
  static constexpr i32 kPriorityIdle = -15;
  static constexpr i32 kPriorityLowest = -2;
  static constexpr i32 kPriorityBelowNormal = -1;
  static constexpr i32 kPriorityNormal = 0;
  static constexpr i32 kPriorityAboveNormal = 1;
  static constexpr i32 kPriorityHighest = 2;
  static constexpr i32 kPriorityTimeCritical = 15;

  // State 0, no name, both events (manual reset) not signalled, priority 0,
  // no affinity, a stack of 65536 bytes, priority boost on, no handle.
  Thread();
  // Clears state, handle and id and closes the events. The system thread
  // must have ended (or never been started).
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // The operations, in the order of the interface.
  // From another thread, in state 2 or 3: suspend count + 1, state 3. From
  // the thread itself: nothing.
  virtual void Suspend();
  // Only in state 3 (else false): count - 1; with `all`, repeated until the
  // count before was at most 1; without it, false (still suspended) when the
  // count before was 2 or more. Then state 2 unless the thread has finished
  // meanwhile; true.
  virtual bool Resume(bool all);
  // One bit per processor of the machine (all 64 bits at 64 and more).
  virtual u64 GetAllProcessorsMask();
  // True when the started event was signalled within the time.
  virtual bool WaitStarted(u32 milliseconds);
  // Waits for the system thread to end, 0 meaning without limit; true unless
  // the wait timed out (also when there is nothing to wait for).
  virtual bool Join(u32 milliseconds);
  // The body.
  virtual void Run() = 0;
  // Under the thread's lock, only in state 0 or 1: creates the system thread
  // suspended with the stored stack size, stores its id, state 3, then
  // ApplyAffinity, ApplyPriority, ApplyPriorityBoost, ApplyName and
  // Resume(true); true. On failure state, handle and id are 0; false.
  virtual bool Start();
  // 1 in every thread class.
  virtual u32 OnStart() { return 1; }
  // With a system thread: its priority from the stored one.
  virtual void ApplyPriority();
  // The system has no dynamic priority boost: the setting is kept only.
  virtual void ApplyPriorityBoost() {}
  // False when no mask is set. Without a system thread true (the mask is
  // applied at start); else whether the system took the mask.
  virtual bool ApplyAffinity();
  // Names are sent to a debugger only with the library's naming setting 2;
  // the setting is 1: nothing.
  virtual void ApplyName() {}

  // The names the second half of the library uses.
  u64 GetProcessorMask() { return GetAllProcessorsMask(); }
  u32 IsConcrete() { return OnStart(); }
  void ApplyBoost() { ApplyPriorityBoost(); }
  void NameForDebugger() { ApplyName(); }

  // State, handle and id to 0 (once the system thread has gone).
  void ResetIdentity();

  // Settings, applied at the next start (the name at once).
  void SetName(const char* name);
  void SetPriority(i32 priority) { mi32_Priority = priority; }
  void SetAffinityMask(u64 mask) { mu64_Affinity = mask; }
  void SetStackSize(u32 bytes) { mu32_StackSize = bytes; }
  void SetPriorityBoost(bool enabled) { mu8_Boost = enabled ? 1 : 0; }

  u32 GetState() const { return mu32_State.load(std::memory_order_acquire); }
  u32 GetId() const { return mu32_Id.load(std::memory_order_acquire); }
  const char* GetName() const { return mac_Name; }
  i32 GetPriority() const { return mi32_Priority; }
  u64 GetAffinityMask() const { return mu64_Affinity; }
  u32 GetStackSize() const { return mu32_StackSize; }
  bool GetPriorityBoost() const { return mu8_Boost != 0; }
  // The emulated suspend count.
  u32 GetSuspendCount();
  bool HasHandle() const { return mp_Handle != nullptr || mb_Adopted; }
  Event& GetStartedEvent() { return m_Started; }
  Event& GetFinishedEvent() { return m_Finished; }
  ThreadRecord& GetRecord() { return m_Record; }

  // 2^count - 1, all ones from 64 processors on.
  static u64 ProcessorMaskFor(u32 processorCount);
  // The system's level for a priority value (values between two levels
  // take the nearer one towards normal).
  static sys::ThreadPriority ToSystemPriority(i32 priority);

 protected:
  // For LeechThread: the calling thread becomes this object's thread.
  void Adopt();
  // For LeechThread's destructor: gives the record back and clears the
  // identity.
  void Abandon();

 private:
  static u32 Entry(void* self);
  // One step down of the emulated count; the count before.
  u32 ResumeOnce();

  ThreadRecord m_Record;
  std::atomic<u32> mu32_Id{0};
  std::atomic<u32> mu32_State{kNotStarted};
  Lock m_Lock;
  char mac_Name[kNameSize] = {};
  Event m_Started{false, false};
  Event m_Finished{false, false};
  i32 mi32_Priority = kPriorityNormal;
  u64 mu64_Affinity = kNoAffinity;
  u32 mu32_StackSize = kDefaultStackSize;
  u8 mu8_Boost = 1;
  sys::Thread* mp_Handle = nullptr;
  // An adopted thread has no sys::Thread, only its native handle.
  sys::NativeThread m_Native = 0;
  bool mb_Adopted = false;
  u32 mu32_SuspendCount = 0;
  bool mb_GateOpen = false;
};

// Adopts the calling thread: state 2, its id; when the processor mask holds
// processor 0, the affinity mask 1 is applied; the thread takes this
// object's record and it becomes the current thread; name
// "Wisp::LeechThread". Must be destroyed on the thread it adopted.
class LeechThread : public Thread {
 public:
  LeechThread();
  ~LeechThread() override;
  void Run() override {}
};

}  // namespace Wisp
