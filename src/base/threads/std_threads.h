// Critical sections, semaphores and threads for engine modules.
//
// Thin wrappers: each call does what the platform's own call does, with the
// engine's argument order and the thread priority kinds below.
// Waiting on and releasing a semaphore go through platform/sys/semaphore.h
// (sys::b_WaitSemaphore, sys::b_ReleaseSemaphore) with the holder's handle.
#pragma once

#include "base/memory/memory_arena.h"
#include "platform/sys/locks.h"
#include "platform/sys/semaphore.h"
#include "platform/sys/thread.h"
#include "platform/sys/types.h"

// A critical section owned by the caller: a lock that the thread holding it
// may enter again.
using STD_CriticalSection = sys::RecursiveLock;

void STD_InitializeCriticalSection(STD_CriticalSection* section);
void STD_DeleteCriticalSection(STD_CriticalSection* section);
// Waits for the section; the thread holding it may enter again.
void STD_EnterCriticalSection(STD_CriticalSection* section);
// Leaves one level. Returns 0.
i32 STD_LeaveCriticalSection(STD_CriticalSection* section);

// A semaphore holder: one word holding the semaphore handle.
using STD_SemaphoreHolder = sys::Semaphore*;

// Creates a semaphore with the counts and the name (null for an unnamed one;
// a name already in use opens that semaphore), stores the handle in *holder
// and returns it. Null (stored too) when the counts are invalid.
sys::Semaphore* STD_CreateSemaphore(STD_SemaphoreHolder* holder, const char* name, i32 initialCount,
                                    i32 maximumCount);
// Closes the handle in *holder and clears the holder. 1, or 0 when the
// holder held no handle.
i32 STD_CloseSyncHandle(STD_SemaphoreHolder* holder);

// Priority kinds of STD_Thread::b_Create.
enum STD_ThreadPriorityKind : u32 {
  STD_ThreadPriority_Idle = 0,
  STD_ThreadPriority_Lowest = 1,
  STD_ThreadPriority_BelowNormal = 2,
  STD_ThreadPriority_Normal = 3,  // and any value not listed here
  STD_ThreadPriority_AboveNormal = 4,
  STD_ThreadPriority_Highest = 5,
  STD_ThreadPriority_TimeCritical = 6,
};

// A thread record, allocated by the caller (from the arena: `new STD_Thread`).
// The start routine receives the record itself and finds its data in
// mp_UserData; its result is the thread's exit code.
struct STD_Thread : MEM_Allocator_S {
  using Routine = u32 (*)(void* record);

  void* mp_UserData = nullptr;
  u32 mu32_Unused = 0;  // set to 0 at creation, read by nobody
  sys::Thread* mh_Thread = nullptr;
  u32 mu32_ThreadId = 0;

  // Creates the thread suspended with the record as the routine's argument,
  // sets its priority from the kind and its ideal processor, then lets it
  // run. stackSize is the least stack wanted (0: the default; smaller sizes
  // than the default do not shrink it). lowStack != 0 maps the stack below
  // 4 GiB, for threads whose stack addresses go into 32-bit words. The name
  // is given to the system thread for debuggers. Returns this, or null (and
  // no thread) when the thread cannot be created.
  STD_Thread* b_Create(Routine routine, const char* name, void* userData, u32 idealProcessor, u32 priorityKind,
                       u32 stackSize, u32 lowStack = 0);
  // Releases the handle (the thread runs on if it has not ended): 1, or 0
  // when there was no handle.
  i32 Close();
  // Waits without time limit for the thread to end and returns its exit code;
  // 0 when there is no handle.
  u32 u32_WaitExit();
};

// The platform priority of a kind (3 and unknown kinds: normal).
sys::ThreadPriority STD_ThreadPriorityOfKind(u32 priorityKind);
