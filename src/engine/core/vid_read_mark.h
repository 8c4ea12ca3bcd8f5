// The read-failure mark around one loader's reads (base/loader/loa_readers.h):
// the mark starts clear, LOA_b_ReadFailed() then tells whether these reads
// went past the data, and at the end the caller's mark gets this scope's
// added back. The read bounds are the caller's.
#pragma once

#include "base/loader/loa_readers.h"

class ViD_ReadMarkScope {
 public:
  ViD_ReadMarkScope() : mb_Previous(LOA_b_ReadFailed()) { LOA_ClearReadFailed(); }
  ~ViD_ReadMarkScope() {
    if (mb_Previous) LOA_SetReadFailed();
  }
  ViD_ReadMarkScope(const ViD_ReadMarkScope&) = delete;
  ViD_ReadMarkScope& operator=(const ViD_ReadMarkScope&) = delete;
  // The advanced cursor, or null when a read of the scope failed.
  template <class Cursor>
  static Cursor* p_Result(Cursor* cursor) {
    return LOA_b_ReadFailed() ? nullptr : cursor;
  }

 private:
  u32 mb_Previous;
};
