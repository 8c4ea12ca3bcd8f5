#include "platform/sys/cpuid.h"

#include <cpuid.h>

namespace sys {

bool CpuidReader::b_Read(u32 leaf, CpuidRegisters* out) const {
  if (out == nullptr) return false;
  // The instruction itself, without the leaf-range check of __get_cpuid:
  // a leaf beyond the processor's range answers what the processor gives
  // for it, and callers check the ranges themselves.
  __cpuid_count(leaf, 0, out->eax, out->ebx, out->ecx, out->edx);
  return true;
}

const CpuidReader& RunningProcessor() {
  static const CpuidReader reader;
  return reader;
}

}  // namespace sys
