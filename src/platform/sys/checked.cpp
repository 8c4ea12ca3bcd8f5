/*
 * Prints prefixed messages to standard error; the fatal path flushes first because abort need not
 * flush streams.
 */
#include "platform/sys/checked.h"

#include <cstdio>
#include <cstdlib>

namespace sys {

void Fatal(const char* text) {
  std::fprintf(stderr, "zem: fatal: %s\n", text);
  std::fflush(stderr);
  std::abort();
}

void ReportFault(const char* text) {
#if ZEM_CHECKED
  std::fprintf(stderr, "zem: %s\n", text);
#else
  (void)text;
#endif
}

}  // namespace sys
