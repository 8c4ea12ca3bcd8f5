#include "platform/sys/address32.h"

#include <cstdio>
#include <cstdlib>

namespace sys {

void AddressDoesNotFit(const void* p) {
  std::fprintf(stderr,
               "zem: fatal: address %p does not fit a 32-bit slot (it was not allocated from the "
               "engine arena or static data)\n",
               p);
  std::fflush(stderr);
  std::abort();
}

}  // namespace sys
