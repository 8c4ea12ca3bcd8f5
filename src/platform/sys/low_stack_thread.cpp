/*
 * Runs a routine on a pthread whose stack is mapped at a low address, with the stack range
 * registered as a 32-bit address region while the thread exists. Starting maps, registers and
 * creates in that order, and joining undoes it in reverse. The started flag guards both, so the
 * object can be started again after a join.
 */
#include "platform/sys/low_stack_thread.h"

#include <sys/mman.h>

#include "platform/sys/address32.h"
#include "platform/sys/low_memory.h"

namespace sys {

LowStackThread::~LowStackThread() {
  if (mb_Started) u32_Join();
}

void* LowStackThread::Entry(void* self) {
  LowStackThread* t = static_cast<LowStackThread*>(self);
  // The result needs no lock: it is written before the thread ends and read only after
  // pthread_join returns.
  t->mu32_Result = t->mpfn_Routine(t->mp_User);
  return nullptr;
}

bool LowStackThread::b_Start(Routine routine, void* user, std::size_t stackBytes) {
  if (mb_Started || routine == nullptr) return false;
  const std::size_t page = PageSize();
  if (stackBytes == 0) stackBytes = kDefaultStackBytes;
  if (stackBytes < 16 * page) stackBytes = 16 * page;
  // With 4096-byte pages, a request of 70000 bytes passes the 16-page minimum and becomes 18
  // pages, 73728 bytes.
  stackBytes = (stackBytes + page - 1) & ~(page - 1);

  // One guard page below the stack catches overflows.
  const std::size_t mapping = stackBytes + page;
  void* base = p_MapLow(mapping, 0);
  if (base == nullptr) return false;
  mprotect(base, page, PROT_NONE);

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    UnmapLow(base, mapping);
    return false;
  }
  void* stack = static_cast<unsigned char*>(base) + page;
  // Addresses of the thread's locals may go into 32-bit slots.
  b_RegisterAddress32Region(stack, stackBytes);
  // Routine and user are stored before pthread_create because Entry may read them at once.
  const bool ok = pthread_attr_setstack(&attr, stack, stackBytes) == 0 &&
                  (mpfn_Routine = routine, mp_User = user, pthread_create(&m_Thread, &attr, &Entry, this) == 0);
  pthread_attr_destroy(&attr);
  if (!ok) {
    UnregisterAddress32Region(stack);
    UnmapLow(base, mapping);
    return false;
  }
  mp_Mapping = base;
  m_MappingBytes = mapping;
  mp_Stack = stack;
  m_StackBytes = stackBytes;
  mb_Started = true;
  return true;
}

u32 LowStackThread::u32_Join() {
  if (!mb_Started) return 0;
  pthread_join(m_Thread, nullptr);
  // The stack may be given up only after the join, since the thread runs on it until then.
  UnregisterAddress32Region(mp_Stack);
  UnmapLow(mp_Mapping, m_MappingBytes);
  mp_Mapping = nullptr;
  mp_Stack = nullptr;
  m_MappingBytes = m_StackBytes = 0;
  mb_Started = false;
  return mu32_Result;
}

bool b_RunOnLowStack(LowStackThread::Routine routine, void* user, u32* result, std::size_t stackBytes) {
  LowStackThread t;
  if (!t.b_Start(routine, user, stackBytes)) return false;
  const u32 r = t.u32_Join();
  if (result != nullptr) *result = r;
  return true;
}

}  // namespace sys
