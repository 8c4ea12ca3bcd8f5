// What the library knows of the machine: processors, caches, allocation
// granularity, address space and drives, gathered once into one record.
#pragma once

#include "platform/sys/types.h"

namespace sys {
class CpuidReader;
}

namespace Wisp {

enum CpuVendor : u32 {
  kCpuAmd = 0,          // "AuthenticAMD", "AMD ISBETTER"
  kCpuIntel = 1,        // "GenuineIntel"
  kCpuNational = 2,     // "Geode By NSC"
  kCpuUmc = 3,          // "UMC UMC UMC "
  kCpuCyrix = 4,        // "CyrixInstead"
  kCpuNexGen = 5,       // "NexGenDriven"
  kCpuCentaur = 6,      // "CentaurHauls"
  kCpuRise = 7,         // "RiseRiseRise"
  kCpuTransmeta = 8,    // "GenuineTMx86", "TransmetaCPU"
  kCpuOther = 9,
};

// The vendor of a 12-character vendor text (leaf 0's EBX, EDX, ECX); the
// whole text must match.
CpuVendor VendorFromText(const char* text);

struct SystemInfo {
  u32 u32_ProcessorCount = 0;
  u32 u32_ProcessorCount2 = 0;  // the same count
  u32 u32_CacheLineSize = 0;    // bytes; 0 when the processor does not report it
  i32 i32_Level1CacheKB = -1;   // instruction plus data; -1 when not reported
  i32 i32_Level2CacheKB = -1;
  i32 i32_Level3CacheKB = -1;
  u32 u32_AllocationGranularity = 0;
  u64 u64_AddressSpaceSize = 0;  // highest minus lowest application address
  u64 u64_LowestAddress = 0;
  u64 u64_HighestAddress = 0;
  u32 u32_Family = 0;  // 4 bits of the processor's signature
  u32 u32_Model = 0;   // 4 bits
  CpuVendor e_Vendor = kCpuOther;
  // Two backslashes and a 0, then the drive roots, each ended by a 0, and
  // an empty string after the last.
  char ac_Drives[256] = {};

  // Fills the record: the system's figures, then the processor's through
  // `cpu` (steps that fail keep the fields they have).
  void Build(const sys::CpuidReader& cpu);
  // The processor steps alone: vendor, family and model, cache sizes and
  // cache line.
  void IdentifyProcessor(const sys::CpuidReader& cpu);
};

// The process-wide record, built on the first call.
const SystemInfo& GetSystemInfo();

// Its allocation granularity (65536).
u32 GetAllocationGranularity();

}  // namespace Wisp
