// The processors the test process may run on (its affinity), for tests that
// pin threads.
#pragma once

#include <sched.h>

namespace zem_test {

// The lowest processor the process may run on (below 64), or -1.
inline int FirstAllowedProcessor() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return -1;
}

// How many processors the calling thread may run on, or -1.
inline int AllowedProcessorCount() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

}  // namespace zem_test
