// The process's fault filter: handlers for the fatal signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP), run on an alternate signal stack
// so that a thread whose stack overflowed can still be reported.
//
// Each signal is described to the filter as an exception record carrying the
// exception code of the table below and the faulting thread's registers.
// Signal (and si_code)                 Exception code
//   SIGSEGV                            0xC0000005 access violation
//   SIGSEGV near the stack pointer     0xC00000FD stack overflow
//   SIGBUS  BUS_ADRALN                 0x80000002 datatype misalignment
//   SIGBUS  otherwise                  0xC0000006 in-page error
//   SIGFPE  FPE_INTDIV / FPE_INTOVF    0xC0000094 / 0xC0000095
//   SIGFPE  FPE_FLTDIV, FLTOVF, FLTUND, FLTRES, FLTINV, FLTSUB
//                                      0xC000008E, 8F.., 0xC000008C (subscript)
//   SIGILL  ILL_PRVOPC / ILL_PRVREG    0xC0000096 privileged instruction
//   SIGILL  otherwise                  0xC000001D illegal instruction
//   SIGTRAP                            0x80000003 breakpoint
//   SIGABRT                            0x40000015 fatal application exit
//
// Everything here runs inside a signal handler: only async-signal-safe calls.
#pragma once

#include <csignal>
#include <cstdint>

#include "platform/sys/types.h"

namespace crash {

// Registers in DWARF numbering for x86-64: rax, rdx, rcx, rbx, rsi, rdi, rbp,
// rsp, r8 to r15, then the program counter (rip) at index 16.
inline constexpr u32 kRegisterCount = 17;
inline constexpr u32 kRegisterRbp = 6;
inline constexpr u32 kRegisterRsp = 7;
inline constexpr u32 kRegisterRip = 16;

struct ExceptionRecord {
  u32 u32_Code;    // exception code (table above)
  i32 i32_Signal;  // the signal and its si_code
  i32 i32_SignalCode;
  u64 u64_Address;   // the faulting data address (si_addr)
  u32 u32_ThreadId;  // kernel id of the faulting thread
  u64 au64_Registers[kRegisterCount];
};

// The exception pointers handed to the filter.
struct ExceptionPointers {
  ExceptionRecord* pst_Record;
};

// The filter's answers.
inline constexpr i32 kContinueSearch = 0;  // not handled: the signal ends the process as usual
inline constexpr i32 kExecuteHandler = 1;  // handled: the process ends quietly (exit code 255)

using Filter = i32 (*)(ExceptionPointers* exception);

// Exception codes named in the table above.
inline constexpr u32 kCodeAccessViolation = 0xC0000005;
inline constexpr u32 kCodeStackOverflow = 0xC00000FD;
inline constexpr u32 kCodeIntDivideByZero = 0xC0000094;
inline constexpr u32 kCodeBreakpoint = 0x80000003;
inline constexpr u32 kCodeFatalAppExit = 0x40000015;

// Builds the exception record of a signal (async-signal-safe).
void FillRecord(int signal, const siginfo_t* info, const void* ucontext, ExceptionRecord* record);

// Sets `filter` as the handler of every fatal signal and gives the calling
// thread an alternate signal stack. A null filter puts the default actions
// back. Returns 0 when a handler could not be set.
[[nodiscard]] u32 b_SetFilter(Filter filter);
// The filter set, or null.
Filter p_GetFilter();
// 1 when every fatal signal still runs the filter: a library may have set
// handlers of its own since.
u32 b_FilterInPlace();
// Gives the calling thread an alternate signal stack (each thread needs one
// for its stack overflows to reach the filter). Returns 0 on failure; 1 when
// the thread has one already.
u32 b_PrepareThread();

}  // namespace crash
