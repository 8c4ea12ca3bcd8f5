/*
 * Runs routines on pthreads and coordinates them through three futex words in the Thread object:
 * id known, resumed and ended. The creator waits for the id, the new thread waits for the resume,
 * and waiters sleep on the end word; each word goes from 0 to nonzero once and is then woken. An
 * object is freed only after its thread has been joined. A handle closed early is parked on a
 * global list, which later calls to p_Create and Close sweep.
 */
#include "platform/sys/thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/sys/address32.h"
#include "platform/sys/locks.h"
#include "platform/sys/low_memory.h"
#include "platform/sys/low_stack_thread.h"

namespace sys {

static_assert(sizeof(pthread_t) == sizeof(unsigned long), "the handle field holds a pthread_t");

namespace {

// Waits while *word == value, at most until `deadline` (null: no limit).
void FutexWaitUntil(std::atomic<u32>* word, u32 value, const timespec* deadline) {
  // The futex wait takes a relative time, so the deadline is converted anew on each call. A
  // deadline of 5.1 s at time 4.9 s gives 1000000000 - 800000000 = 200000000 ns left.
  timespec left{};
  const timespec* timeout = nullptr;
  if (deadline != nullptr) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    i64 ns = (deadline->tv_sec - now.tv_sec) * 1000000000ll + (deadline->tv_nsec - now.tv_nsec);
    if (ns <= 0) return;
    left.tv_sec = ns / 1000000000ll;
    left.tv_nsec = ns % 1000000000ll;
    timeout = &left;
  }
  // The kernel sleeps only if the word still equals value, so a store made just before this call
  // is not missed. The wait may also end early, on a signal for instance, so callers test the word
  // again in a loop.
  syscall(SYS_futex, reinterpret_cast<u32*>(word), FUTEX_WAIT_PRIVATE, value, timeout, nullptr, 0);
}

void FutexWakeAll(std::atomic<u32>* word) {
  syscall(SYS_futex, reinterpret_cast<u32*>(word), FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, nullptr, nullptr, 0);
}

i32 i32_NiceOf(u32 tid) {
  // -1 is a valid nice value, so only errno tells an error from a result; it must be cleared
  // first.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, tid);
  return errno == 0 ? nice : 0;
}

// Nice value of each level, relative to the creating thread (idle and time
// critical are absolute, as those two levels are on the original system).
struct PriorityNice {
  bool b_Absolute;
  i32 i32_Nice;
};
// Indexed by the value of ThreadPriority, so the rows must stay in the order of that enum.
constexpr PriorityNice kPriorityNice[] = {
    {true, 19},    // kIdle
    {false, 10},   // kLowest
    {false, 5},    // kBelowNormal
    {false, 0},    // kNormal
    {false, -5},   // kAboveNormal
    {false, -10},  // kHighest
    {true, -20},   // kTimeCritical
};

// Handles closed while their thread still ran; joined once it has ended.
Mutex g_ClosedLock;
// Linked through mp_NextClosed and guarded by g_ClosedLock.
Thread* g_pClosedHead = nullptr;

std::size_t DefaultStackBytes() {
  static const std::size_t bytes = [] {
    std::size_t size = LowStackThread::kDefaultStackBytes;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
      std::size_t fromSystem = 0;
      if (pthread_attr_getstacksize(&attr, &fromSystem) == 0 && fromSystem > size) size = fromSystem;
      pthread_attr_destroy(&attr);
    }
    return size;
  }();
  return bytes;
}

}  // namespace

Thread::~Thread() {
  if (mp_StackMapping == nullptr) return;
  // The region was registered from above the guard page, so the same address is used to remove it,
  // before the memory is unmapped.
  UnregisterAddress32Region(static_cast<u8*>(mp_StackMapping) + PageSize());
  UnmapLow(mp_StackMapping, m_StackMappingBytes);
}

void* Thread::Entry(void* self) {
  Thread* t = static_cast<Thread*>(self);
  t->mu32_Id.store(u32_CurrentThreadId(), std::memory_order_release);
  FutexWakeAll(&t->mu32_Id);
  while (t->mu32_Resumed.load(std::memory_order_acquire) == 0) FutexWaitUntil(&t->mu32_Resumed, 0, nullptr);
  const u32 code = t->mpfn_Routine(t->mp_Argument);
  // A plain field: it must be written before the release store to mu32_Ended, so that whoever sees
  // the thread ended also sees its code.
  t->mu32_ExitCode = code;
  t->mu32_Ended.store(1, std::memory_order_release);
  FutexWakeAll(&t->mu32_Ended);
  return nullptr;
}

Thread* Thread::p_Create(Routine routine, void* argument, const ThreadOptions& options) {
  ReapClosed();
  if (routine == nullptr) return nullptr;
  Thread* t = new (std::nothrow) Thread;
  if (t == nullptr) return nullptr;
  t->mpfn_Routine = routine;
  t->mp_Argument = argument;
  t->mi32_BaseNice = i32_NiceOf(u32_CurrentThreadId());

  const std::size_t page = PageSize();
  std::size_t stack = options.stackBytes > DefaultStackBytes() ? options.stackBytes : DefaultStackBytes();
  // Rounds up to whole pages: with 4096-byte pages, 10000000 becomes 10002432.
  stack = (stack + page - 1) & ~(page - 1);

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete t;
    return nullptr;
  }
  bool ok = true;
  if (options.b_LowStack) {
    // One guard page below the stack catches overflows.
    void* base = p_MapLow(stack + page, 0);
    ok = base != nullptr;
    if (ok) {
      t->mp_StackMapping = base;
      t->m_StackMappingBytes = stack + page;
      mprotect(base, page, PROT_NONE);
      ok = pthread_attr_setstack(&attr, static_cast<u8*>(base) + page, stack) == 0;
      // Addresses of the thread's locals may go into 32-bit slots.
      if (ok) b_RegisterAddress32Region(static_cast<u8*>(base) + page, stack);
    }
  } else {
    ok = pthread_attr_setstacksize(&attr, stack) == 0;
  }
  pthread_t handle{};
  ok = ok && pthread_create(&handle, &attr, &Entry, t) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) {
    delete t;
    return nullptr;
  }
  t->m_PThread = handle;
  t->m_StackBytes = stack;
  // The thread publishes its id first thing, before it waits to be resumed.
  while (t->mu32_Id.load(std::memory_order_acquire) == 0) FutexWaitUntil(&t->mu32_Id, 0, nullptr);

  if (options.name != nullptr && options.name[0] != 0) {
    char name[16];
    std::strncpy(name, options.name, sizeof name - 1);
    name[sizeof name - 1] = 0;
    pthread_setname_np(handle, name);
  }
  // Comes last, so the routine starts only after the pthread handle, stack size and name have been
  // set.
  if (!options.b_Suspended) t->b_Resume();
  return t;
}

bool Thread::b_Resume() {
  u32 expected = 0;
  // Only the call that changes 0 to 1 wakes the thread and returns true; later calls, or calls on
  // a thread created running, return false.
  if (!mu32_Resumed.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return false;
  FutexWakeAll(&mu32_Resumed);
  return true;
}

bool Thread::b_SetPriority(ThreadPriority priority) {
  const u32 level = static_cast<u32>(priority);
  if (level >= sizeof kPriorityNice / sizeof kPriorityNice[0] || b_Ended()) return false;
  i32 nice = kPriorityNice[level].i32_Nice;
  // With a creator at nice 5, kLowest gives 15; with a creator at 15 it gives 25, cut to 19 below.
  if (!kPriorityNice[level].b_Absolute) nice += mi32_BaseNice;
  if (nice < -20) nice = -20;
  if (nice > 19) nice = 19;
  if (setpriority(PRIO_PROCESS, mu32_Id.load(std::memory_order_relaxed), nice) != 0) return false;
  me_Priority = priority;
  return true;
}

bool Thread::b_SetIdealProcessor(u32 processor) {
  const long count = sysconf(_SC_NPROCESSORS_CONF);
  if (count <= 0 || processor >= static_cast<u64>(count)) return false;
  mu32_IdealProcessor = processor;
  return true;
}

bool Thread::b_SetAffinity(u64 mask) {
  if (b_Ended()) return false;
  return b_SetNativeThreadAffinity(m_PThread, mask);
}

NativeThread CurrentNativeThread() { return static_cast<NativeThread>(pthread_self()); }

bool b_SetNativeThreadAffinity(NativeThread thread, u64 mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (u32 cpu = 0; cpu < 64; ++cpu) {
    // Mask 5 selects processors 0 and 2.
    if (mask & (u64{1} << cpu)) CPU_SET(cpu, &set);
  }
  return pthread_setaffinity_np(static_cast<pthread_t>(thread), sizeof set, &set) == 0;
}

bool b_ThreadAlive(u32 threadId) {
  if (threadId == 0) return false;
  // The task's state letter follows the command name in parentheses; an
  // ended thread is gone, or a zombie (Z) or dead (X) until it is reaped.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", threadId);
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char text[512];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  // The command name may itself contain ')', so the last one in the text ends it. The state letter
  // is two characters on, after a space.
  const char* close = std::strrchr(text, ')');
  if (close == nullptr || close[1] == 0 || close[2] == 0) return false;
  return close[2] != 'Z' && close[2] != 'X';
}

bool Thread::b_Wait(u32 timeoutMs) {
  if (b_Ended()) return true;
  timespec deadline{};
  const timespec* limit = nullptr;
  if (timeoutMs != kWaitInfinite) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // 1500 ms adds 1 s and 500000000 ns; a nanosecond sum of a full second or more is carried
    // over.
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000l;
    if (deadline.tv_nsec >= 1000000000l) {
      deadline.tv_nsec -= 1000000000l;
      ++deadline.tv_sec;
    }
    limit = &deadline;
  }
  // Waking proves nothing by itself, so both the end and the deadline are checked on each turn.
  // With a timeout of 0 the first check of the clock already returns false.
  while (!b_Ended()) {
    if (limit != nullptr) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
        return false;
    }
    FutexWaitUntil(&mu32_Ended, 0, limit);
  }
  return true;
}

u32 Thread::u32_ExitCode() const { return b_Ended() ? mu32_ExitCode : kStillActive; }

void Thread::Close(Thread* thread) {
  if (thread != nullptr) {
    if (thread->b_Ended()) {
      pthread_join(static_cast<pthread_t>(thread->m_PThread), nullptr);
      delete thread;
    } else {
      // Once on the list the object may be deleted by any sweep, so the caller must not use it
      // again. If the thread ends right after the test above, the sweep below can already collect
      // it.
      ScopedLock<Mutex> hold(g_ClosedLock);
      thread->mp_NextClosed = g_pClosedHead;
      g_pClosedHead = thread;
    }
  }
  ReapClosed();
}

void Thread::ReapClosed() {
  ScopedLock<Mutex> hold(g_ClosedLock);
  // link points at the pointer that leads to the current entry, so removing the head needs no
  // special case; after a removal it stays put and already names the next entry.
  for (Thread** link = &g_pClosedHead; *link != nullptr;) {
    Thread* t = *link;
    if (!t->b_Ended()) {
      link = &t->mp_NextClosed;
      continue;
    }
    *link = t->mp_NextClosed;
    // The end word is set while Entry still runs on its stack and still has the wake to do, so
    // join before the object and its stack mapping go.
    pthread_join(static_cast<pthread_t>(t->m_PThread), nullptr);
    delete t;
  }
}

}  // namespace sys
