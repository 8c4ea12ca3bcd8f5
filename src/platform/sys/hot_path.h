#pragma once

// Marks a function on the path of every small file read. The compiler places
// such functions together (in the hot text section), so that one read runs
// through few code pages: the kernel drops the process's address
// translations at every system call on machines that isolate its page tables,
// and each page a read touches afterwards costs a page-table walk.
#if defined(__GNUC__)
#define ZEM_HOT_PATH __attribute__((hot))
#else
#define ZEM_HOT_PATH
#endif
