/*
 * Fills one process-wide record with the processor count, address range, drive list and processor
 * details, built on first request and then shared. Processor identification reads the vendor and
 * family first, because they decide whether the extended cache leaves count. When those leaves
 * yield nothing, the descriptor bytes of leaf 2 are decoded through a table.
 */
#include "wisp/system/system_info.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/sys/cpuid.h"

namespace Wisp {
namespace {

// The allocation granularity the library's callers round to.
constexpr u32 kAllocationGranularity = 65536;
// The application address range of a 64-bit process: the 47-bit user space
// without its lowest and highest 64 KiB.
constexpr u64 kLowestAddress = 0x10000;
constexpr u64 kHighestAddress = 0x7FFFFFFEFFFFull;

// Extended leaves are numbered from here; their count is compared with this bit masked off.
constexpr u32 kExtendedBase = 0x80000000u;

struct VendorName {
  const char* text;
  CpuVendor vendor;
};
// Compared whole, so spaces matter, including the one that ends "UMC UMC UMC ".
constexpr VendorName kVendorNames[] = {
    {"AuthenticAMD", kCpuAmd},  {"AMD ISBETTER", kCpuAmd},       {"GenuineIntel", kCpuIntel},
    {"Geode By NSC", kCpuNational}, {"UMC UMC UMC ", kCpuUmc},   {"CyrixInstead", kCpuCyrix},
    {"NexGenDriven", kCpuNexGen}, {"CentaurHauls", kCpuCentaur}, {"RiseRiseRise", kCpuRise},
    {"GenuineTMx86", kCpuTransmeta}, {"TransmetaCPU", kCpuTransmeta},
};

// Caches of the leaf-2 descriptor table.
enum Cache : u8 { kInstruction, kData, kTrace, kLevel2, kLevel3, kCacheKinds, kNoCache = kCacheKinds };

struct Descriptor {
  u8 u8_Code;
  Cache e_Cache;
  i32 i32_Value;  // KB; thousands of micro-operations for the trace cache
};

// The order of entries does not matter, because the reader keeps the largest value of each kind. A
// code missing here ends the whole decoding, which is why the translation buffers are listed too.
constexpr Descriptor kDescriptors[] = {
    {0x06, kInstruction, 8},  {0x08, kInstruction, 16}, {0x15, kInstruction, 16}, {0x77, kInstruction, 16},
    {0x0A, kData, 8},         {0x66, kData, 8},         {0x0C, kData, 16},        {0x10, kData, 16},
    {0x67, kData, 16},        {0x68, kData, 32},        {0x70, kTrace, 12},       {0x71, kTrace, 16},
    {0x72, kTrace, 32},       {0x1A, kLevel2, 96},      {0x39, kLevel2, 128},     {0x41, kLevel2, 128},
    {0x79, kLevel2, 128},     {0x81, kLevel2, 128},     {0x3C, kLevel2, 256},     {0x42, kLevel2, 256},
    {0x7A, kLevel2, 256},     {0x7E, kLevel2, 256},     {0x82, kLevel2, 256},     {0x43, kLevel2, 512},
    {0x7B, kLevel2, 512},     {0x83, kLevel2, 512},     {0x44, kLevel2, 1024},    {0x7C, kLevel2, 1024},
    {0x84, kLevel2, 1024},    {0x45, kLevel2, 2048},    {0x85, kLevel2, 2048},
    {0x40, kLevel2, 0},  // no second-level cache: counts only when nothing larger is seen
    {0x22, kLevel3, 512},     {0x23, kLevel3, 1024},    {0x25, kLevel3, 2048},    {0x88, kLevel3, 2048},
    {0x29, kLevel3, 4096},    {0x89, kLevel3, 4096},    {0x8D, kLevel3, 3072},    {0x8A, kLevel3, 8192},
    // Translation buffers: known, and no cache.
    {0x01, kNoCache, 0},      {0x02, kNoCache, 0},      {0x03, kNoCache, 0},      {0x04, kNoCache, 0},
    {0x50, kNoCache, 0},      {0x51, kNoCache, 0},      {0x52, kNoCache, 0},      {0x5B, kNoCache, 0},
    {0x5C, kNoCache, 0},      {0x5D, kNoCache, 0},      {0x90, kNoCache, 0},      {0x96, kNoCache, 0},
    {0x9B, kNoCache, 0},
};

const Descriptor* p_FindDescriptor(u8 code) {
  for (const Descriptor& d : kDescriptors)
    if (d.u8_Code == code) return &d;
  return nullptr;
}

// Processors whose extended leaves do not describe their caches.
bool b_ExtendedLeavesUnreliable(const SystemInfo& info) {
  // The family is a four-bit field here, so an Intel processor passes only with family 15. Vendors
  // without a case below count as reliable.
  const u32 family = info.u32_Family;
  const u32 model = info.u32_Model;
  switch (info.e_Vendor) {
    case kCpuAmd: return family < 5 || (family == 5 && model < 6);
    case kCpuIntel: return family < 15;
    case kCpuCyrix: return family < 5 || (family == 5 && model < 4) || (family == 6 && model < 5);
    case kCpuCentaur: return family < 5 || (family == 5 && model < 8);
    case kCpuTransmeta: return family < 5;
    default: return false;
  }
}

// Step 2: vendor, family and model from leaves 0 and 1.
bool b_ReadSignature(const sys::CpuidReader& cpu, SystemInfo* info) {
  sys::CpuidRegisters r;
  if (!cpu.b_Read(0, &r)) return false;
  char vendor[13];
  // Leaf 0 spreads the name over ebx, edx and ecx in that order: "Genu", "ineI", "ntel".
  std::memcpy(vendor, &r.ebx, 4);
  std::memcpy(vendor + 4, &r.edx, 4);
  std::memcpy(vendor + 8, &r.ecx, 4);
  vendor[12] = 0;
  info->e_Vendor = VendorFromText(vendor);
  if (!cpu.b_Read(1, &r)) return false;
  // Only the base fields are taken: eax 0x000306A9 gives family 6 and model 10.
  info->u32_Family = (r.eax >> 8) & 0xF;
  info->u32_Model = (r.eax >> 4) & 0xF;
  return true;
}

// Step 3: cache sizes from the extended leaves. True when one of the first
// two levels became known.
bool b_ReadExtendedCaches(const sys::CpuidReader& cpu, SystemInfo* info) {
  sys::CpuidRegisters r;
  if (!cpu.b_Read(kExtendedBase, &r)) return false;
  // Leaf 0x80000000 reports the highest extended leaf, so 0x80000008 becomes 8 and both cache
  // leaves below exist.
  const u32 highest = r.eax & 0x7FFFFFFFu;
  const bool usable = !b_ExtendedLeavesUnreliable(*info);
  bool known = false;
  if (usable && highest >= 5) {
    if (!cpu.b_Read(kExtendedBase + 5, &r)) return false;
    // The top bytes hold the instruction cache (edx) and data cache (ecx) sizes in KB; 0x40 in
    // both gives 64 + 64 = 128.
    info->i32_Level1CacheKB = static_cast<i32>((r.edx >> 24) + (r.ecx >> 24));
    known = true;
  }
  if (usable && highest >= 6) {
    if (!cpu.b_Read(kExtendedBase + 6, &r)) return false;
    // The upper half of ecx is the size in KB: 0x02006140 gives 0x200, or 512.
    info->i32_Level2CacheKB = static_cast<i32>(r.ecx >> 16);
    known = true;
  }
  // These leaves are not asked for a third level, so it is marked unknown. If the caller falls
  // back to leaf 2, a completed decoding replaces this.
  info->i32_Level3CacheKB = -1;
  return known;
}

// Step 4 and 5: cache sizes from the descriptor bytes of leaf 2. A byte the
// table does not know leaves the sizes as they are.
void ReadDescriptorCaches(const sys::CpuidReader& cpu, SystemInfo* info) {
  // -1 means not seen, which keeps it apart from the 0 that descriptor 0x40 stores. If no cache
  // descriptor turns up, the -1 values are written to the record.
  i32 found[kCacheKinds] = {-1, -1, -1, -1, -1};
  sys::CpuidRegisters r;
  if (!cpu.b_Read(2, &r)) return;
  const u32 rounds = r.eax & 0xFF;
  for (u32 round = 0; round < rounds; ++round) {
    // The first round uses the registers read above. A failed later read abandons everything, as
    // the record is written only after the last round.
    if (round > 0 && !cpu.b_Read(2, &r)) return;
    u8 bytes[16];
    std::memcpy(bytes, &r.eax, 4);
    std::memcpy(bytes + 4, &r.ebx, 4);
    std::memcpy(bytes + 8, &r.ecx, 4);
    std::memcpy(bytes + 12, &r.edx, 4);
    for (int i = 1; i < 16; ++i) {  // byte 0 is the round count
      if (bytes[i] == 0) continue;
      const Descriptor* d = p_FindDescriptor(bytes[i]);
      if (d == nullptr) return;
      // kNoCache equals the array's length, so it must be ruled out before indexing. Of 0x43 (512)
      // and 0x45 (2048), the second level keeps 2048.
      if (d->e_Cache != kNoCache && d->i32_Value > found[d->e_Cache]) found[d->e_Cache] = d->i32_Value;
    }
  }
  const i32 instruction = found[kInstruction];
  const i32 data = found[kData];
  // Codes 0x06 and 0x0A give 8 + 8 = 16 KB. With only one of the two kinds, that one stands alone.
  // The trace cache counts only when neither is seen, and then the field holds thousands of
  // micro-operations, not KB.
  if (instruction >= 0 && data >= 0) {
    info->i32_Level1CacheKB = instruction + data;
  } else if (instruction >= 0 || data >= 0) {
    info->i32_Level1CacheKB = instruction >= 0 ? instruction : data;
  } else {
    info->i32_Level1CacheKB = found[kTrace];
  }
  info->i32_Level2CacheKB = found[kLevel2];
  info->i32_Level3CacheKB = found[kLevel3];
}

}  // namespace

CpuVendor VendorFromText(const char* text) {
  if (text == nullptr) return kCpuOther;
  for (const VendorName& v : kVendorNames)
    if (std::strcmp(text, v.text) == 0) return v.vendor;
  return kCpuOther;
}

void SystemInfo::IdentifyProcessor(const sys::CpuidReader& cpu) {
  // Must run before the cache step, which judges the extended leaves by vendor, family and model.
  // Its result is not checked, so after a failed read that step works with whatever the fields
  // already hold.
  b_ReadSignature(cpu, this);
  if (!b_ReadExtendedCaches(cpu, this)) ReadDescriptorCaches(cpu, this);
  sys::CpuidRegisters r;
  // Bit 19 of edx says the flush-line size in ebx is valid. It counts units of 8 bytes, so 8 gives
  // 64; without the bit the field keeps its value.
  if (cpu.b_Read(1, &r) && (r.edx & (1u << 19)) != 0) u32_CacheLineSize = ((r.ebx >> 8) & 0xFF) * 8;
}

void SystemInfo::Build(const sys::CpuidReader& cpu) {
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when it cannot tell, and the count then becomes 1.
  u32_ProcessorCount = processors > 0 ? static_cast<u32>(processors) : 1;
  u32_ProcessorCount2 = u32_ProcessorCount;
  u32_AllocationGranularity = kAllocationGranularity;
  u64_LowestAddress = kLowestAddress;
  u64_HighestAddress = kHighestAddress;
  u64_AddressSpaceSize = kHighestAddress - kLowestAddress;
  IdentifyProcessor(cpu);
  // One drive root, "/", after the two backslashes.
  static constexpr char kDrives[] = "\\\\\0/\0";
  // Copied by size because the list has zeros inside it, where a string copy would stop. The
  // literal's own terminator adds the second closing zero.
  std::memcpy(ac_Drives, kDrives, sizeof kDrives);
}

const SystemInfo& GetSystemInfo() {
  static SystemInfo info;
  static std::once_flag built;
  // Threads that arrive during the first call wait until the record is complete, so no caller sees
  // it half built.
  std::call_once(built, [] { info.Build(sys::RunningProcessor()); });
  return info;
}

u32 GetAllocationGranularity() { return GetSystemInfo().u32_AllocationGranularity; }

}  // namespace Wisp
