// The processors a benchmark may use: what "all threads" means.
#pragma once

#include <sched.h>

#include <algorithm>
#include <vector>

namespace bench {

// The number of processors this process may run on (its affinity mask):
// under taskset or a container's limit, fewer than the machine has.
inline unsigned AllowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// The thread counts a benchmark runs with: 1, 2 and 4 where the process may
// run on more processors, then all of them.
inline std::vector<unsigned> ThreadCounts() {
  const unsigned all = AllowedProcessors();
  std::vector<unsigned> counts;
  for (const unsigned n : {1u, 2u, 4u})
    if (n < all) counts.push_back(n);
  counts.push_back(all);
  return counts;
}

}  // namespace bench
