#include "platform/crash/fault_signals.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
// Room for the filter's own frames (it formats paths and starts a process).
constexpr std::size_t kAltStackSize = 256 * 1024;
// A fault this close below the stack pointer (or just above it) is the stack
// running into its guard page.
constexpr u64 kStackReachBelow = 64 * 1024;
constexpr u64 kStackReachAbove = 256;

std::atomic<Filter> g_filter{nullptr};

u32 CodeOf(int signal, int code, u64 address, u64 sp) {
  switch (signal) {
    case SIGSEGV:
      if (address + kStackReachBelow >= sp && address < sp + kStackReachAbove) return kCodeStackOverflow;
      return kCodeAccessViolation;
    case SIGBUS: return code == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return kCodeIntDivideByZero;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTSUB: return 0xC000008Cu;
        default: return 0xC0000090u;  // invalid operation
      }
    case SIGILL: return (code == ILL_PRVOPC || code == ILL_PRVREG) ? 0xC0000096u : 0xC000001Du;
    case SIGTRAP: return kCodeBreakpoint;
    default: return kCodeFatalAppExit;
  }
}

void OnSignal(int signal, siginfo_t* info, void* ucontext) {
  const int savedErrno = errno;
  ExceptionRecord record;
  FillRecord(signal, info, ucontext, &record);
  ExceptionPointers pointers{&record};
  const Filter filter = g_filter.load();
  if (filter != nullptr) filter(&pointers);
  // Handled or not, the process now ends by the signal, as it would have
  // without a filter: a fault raised by the processor faults again when the
  // handler returns; a signal that was sent is sent again.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  errno = savedErrno;
  if (info == nullptr || info->si_code <= 0 || signal == SIGTRAP || signal == SIGABRT) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signal);
  }
}

}  // namespace

void FillRecord(int signal, const siginfo_t* info, const void* context, ExceptionRecord* record) {
  std::memset(record, 0, sizeof *record);
  record->i32_Signal = signal;
  record->u32_ThreadId = static_cast<u32>(syscall(SYS_gettid));
  if (info != nullptr) {
    record->i32_SignalCode = info->si_code;
    record->u64_Address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  }
  if (context != nullptr) {
    const mcontext_t& m = static_cast<const ucontext_t*>(context)->uc_mcontext;
    static constexpr int kOrder[kRegisterCount] = {REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI,
                                                   REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                                   REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (u32 i = 0; i < kRegisterCount; ++i) record->au64_Registers[i] = static_cast<u64>(m.gregs[kOrder[i]]);
  }
  record->u32_Code = CodeOf(signal, record->i32_SignalCode, record->u64_Address, record->au64_Registers[kRegisterRsp]);
}

u32 b_PrepareThread() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return 1;
  // Mapped once per thread and kept for the thread's life (and after: a
  // thread that ends leaves its few pages behind).
  void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return 0;
  stack_t stack;
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kAltStackSize);
    return 0;
  }
  return 1;
}

u32 b_SetFilter(Filter filter) {
  g_filter.store(filter);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  if (filter != nullptr) {
    if (!b_PrepareThread()) return 0;
    action.sa_sigaction = &OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  } else {
    action.sa_handler = SIG_DFL;
  }
  sigemptyset(&action.sa_mask);
  u32 all = 1;
  for (int signal : kSignals)
    if (sigaction(signal, &action, nullptr) != 0) all = 0;
  return all;
}

Filter p_GetFilter() { return g_filter.load(); }

u32 b_FilterInPlace() {
  if (g_filter.load() == nullptr) return 0;
  for (int signal : kSignals) {
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) != 0) return 0;
    if (!(action.sa_flags & SA_SIGINFO) || action.sa_sigaction != &OnSignal) return 0;
  }
  return 1;
}

}  // namespace crash
