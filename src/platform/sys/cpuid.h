// The processor identification instruction.
//
// A leaf is read through a reader object, so that code which interprets the
// answers can be fed recorded leaves of other processors in tests. The real
// reader executes the instruction on the calling processor; it cannot fault
// on x86-64, but a reader may report a failed read (a test's way of showing
// what happens when the instruction is refused).
#pragma once

#include "platform/sys/types.h"

namespace sys {

struct CpuidRegisters {
  u32 eax = 0;
  u32 ebx = 0;
  u32 ecx = 0;
  u32 edx = 0;
};

class CpuidReader {
 public:
  virtual ~CpuidReader() = default;
  // Reads a leaf (sub-leaf 0). False when the read failed; *out is then
  // unspecified.
  virtual bool b_Read(u32 leaf, CpuidRegisters* out) const;
};

// The reader of the processor the program runs on.
const CpuidReader& RunningProcessor();

}  // namespace sys
