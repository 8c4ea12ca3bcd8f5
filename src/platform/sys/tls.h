// A thread-local storage index: one pointer-sized value per thread, 0 in
// every thread until that thread sets it. Indexes are made and freed while
// the program runs (a library that starts and stops several times makes a
// new one each time); a value set under an index that was freed is not seen
// under a new one. Nothing is run when a thread ends.
#pragma once

#include "platform/sys/types.h"

namespace sys {

class TlsIndex {
 public:
  TlsIndex() = default;
  ~TlsIndex() { Free(); }
  TlsIndex(const TlsIndex&) = delete;
  TlsIndex& operator=(const TlsIndex&) = delete;

  // False when the system has no index to give.
  bool b_Allocate();
  void Free();
  bool b_Valid() const { return mb_Valid; }

  // The calling thread's value (null without an index).
  void* Get() const;
  // False without an index.
  bool b_Set(void* value);

 private:
  unsigned int mu_Key = 0;  // the C library's key (pthread_key_t)
  bool mb_Valid = false;
};

}  // namespace sys
