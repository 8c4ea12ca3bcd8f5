/*
 * Checks processor identification against recorded CPUID answers instead of the machine's own.
 * RecordedCpu holds register values per leaf, Identify runs a fresh SystemInfo over them, and the
 * tests compare the resulting fields and how often a leaf was read. Vendor, family and model
 * decide whether the cache sizes may come from the extended leaves or have to come from the leaf 2
 * descriptors; a size that stays unknown is -1. The last test looks at the real record of the
 * process.
 */
#include "wisp/system/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/sys/cpuid.h"

namespace {

using sys::CpuidRegisters;

// Base of the extended leaves. Its own EAX answer gives the highest extended leaf that may be
// read.
constexpr u32 kExt = 0x80000000u;

// A processor given by recorded leaves. Leaf 2 answers its rounds in turn
// (the last one again when asked more often); leaves not recorded answer
// zeros; leaves listed as faulting fail.
class RecordedCpu : public sys::CpuidReader {
 public:
  // The vendor text must have at least 12 characters, as three groups of four are copied in the
  // order EBX, EDX, ECX. Leaf 1 carries the signature in EAX.
  RecordedCpu(const char* vendor, u32 signature, u32 leaf1Ebx = 0, u32 leaf1Edx = 0) {
    CpuidRegisters leaf0{2, 0, 0, 0};
    std::memcpy(&leaf0.ebx, vendor, 4);
    std::memcpy(&leaf0.edx, vendor + 4, 4);
    std::memcpy(&leaf0.ecx, vendor + 8, 4);
    m_Leaves[0] = leaf0;
    m_Leaves[1] = {signature, leaf1Ebx, 0, leaf1Edx};
  }
  RecordedCpu& Leaf(u32 leaf, CpuidRegisters r) {
    m_Leaves[leaf] = r;
    return *this;
  }
  RecordedCpu& Leaf2(CpuidRegisters r) {
    m_Leaf2.push_back(r);
    return *this;
  }
  RecordedCpu& Fault(u32 leaf) {
    m_Faults.insert(leaf);
    return *this;
  }
  // Counts attempts, including those that failed, and does not add an entry for a leaf that was
  // never asked for.
  int Reads(u32 leaf) const { return m_Reads.count(leaf) != 0 ? m_Reads.at(leaf) : 0; }

  bool b_Read(u32 leaf, CpuidRegisters* out) const override {
    const int n = m_Reads[leaf]++;
    if (m_Faults.count(leaf) != 0) return false;
    // Rounds given through Leaf2 come before anything stored for leaf 2 with Leaf. With no rounds,
    // the leaf is treated like the others and answers zeros unless recorded.
    if (leaf == 2 && !m_Leaf2.empty()) {
      *out = m_Leaf2[static_cast<std::size_t>(n) < m_Leaf2.size() ? n : m_Leaf2.size() - 1];
    } else {
      *out = m_Leaves.count(leaf) != 0 ? m_Leaves.at(leaf) : CpuidRegisters{};
    }
    return true;
  }

 private:
  std::map<u32, CpuidRegisters> m_Leaves;
  std::vector<CpuidRegisters> m_Leaf2;
  std::set<u32> m_Faults;
  // Mutable because b_Read is const but has to count its calls.
  mutable std::map<u32, int> m_Reads;
};

Wisp::SystemInfo Identify(const RecordedCpu& cpu) {
  Wisp::SystemInfo info;
  info.IdentifyProcessor(cpu);
  return info;
}

// The match is exact in case and length: one missing letter, or the missing last space of the UMC
// text, gives kCpuOther.
TEST(WispProcessor, VendorTexts) {
  struct Case {
    const char* text;
    Wisp::CpuVendor vendor;
  };
  const Case cases[] = {
      {"AuthenticAMD", Wisp::kCpuAmd},     {"AMD ISBETTER", Wisp::kCpuAmd},      {"GenuineIntel", Wisp::kCpuIntel},
      {"Geode By NSC", Wisp::kCpuNational}, {"UMC UMC UMC ", Wisp::kCpuUmc},     {"CyrixInstead", Wisp::kCpuCyrix},
      {"NexGenDriven", Wisp::kCpuNexGen},  {"CentaurHauls", Wisp::kCpuCentaur}, {"RiseRiseRise", Wisp::kCpuRise},
      {"GenuineTMx86", Wisp::kCpuTransmeta}, {"TransmetaCPU", Wisp::kCpuTransmeta},
      {"HygonGenuine", Wisp::kCpuOther},   {"GenuineInte", Wisp::kCpuOther},    {"genuineintel", Wisp::kCpuOther},
      {"UMC UMC UMC", Wisp::kCpuOther},    {"", Wisp::kCpuOther},
  };
  for (const Case& c : cases) EXPECT_EQ(Wisp::VendorFromText(c.text), c.vendor) << c.text;
  EXPECT_EQ(Identify(RecordedCpu("CentaurHauls", 0x6F0)).e_Vendor, Wisp::kCpuCentaur);  // EBX, EDX, ECX order
}

// Family is bits 8 to 11 of the signature and model bits 4 to 7. 0x000306C3 gives family 6 and
// model 12; the 3 in the extended model field is not added.
TEST(WispProcessor, FamilyAndModelIgnoreTheExtendedFields) {
  struct Case {
    u32 signature, family, model;
  };
  const Case cases[] = {{0x000006B1, 6, 11}, {0x000306C3, 6, 12}, {0x00A50F00, 15, 0}, {0x00000F12, 15, 1},
                        {0x00000543, 5, 4}};
  for (const Case& c : cases) {
    const Wisp::SystemInfo info = Identify(RecordedCpu("GenuineIntel", c.signature));
    EXPECT_EQ(info.u32_Family, c.family) << std::hex << c.signature;
    EXPECT_EQ(info.u32_Model, c.model) << std::hex << c.signature;
  }
}

// A processor whose extended leaves answer: the sizes come from them and
// leaf 2 is never read.
TEST(WispProcessor, ExtendedLeavesGiveTheSizes) {
  RecordedCpu cpu("AuthenticAMD", 0x00000F48, 0x00000800, 1u << 19);
  // The top byte of ECX and of EDX in leaf 5 is 0x40, so the two first-level halves of 64 KB add
  // up to 128. The upper 16 bits of ECX in leaf 6 are 0x0200, which is 512 KB.
  cpu.Leaf(kExt, {0x80000018, 0, 0, 0})
      .Leaf(kExt + 5, {0, 0, 0x40020140, 0x40020140})
      .Leaf(kExt + 6, {0, 0, 0x02008140, 0})
      .Leaf2({0x00000001, 0, 0, 0x0C040843});
  const Wisp::SystemInfo info = Identify(cpu);
  EXPECT_EQ(info.i32_Level1CacheKB, 128);
  EXPECT_EQ(info.i32_Level2CacheKB, 512);
  EXPECT_EQ(info.i32_Level3CacheKB, -1);
  EXPECT_EQ(info.u32_CacheLineSize, 64u);
  EXPECT_EQ(cpu.Reads(2), 0);
}

// One descriptor leaf per case, on a family-6 processor of the second vendor
// (whose extended leaves, though present, are not used).
TEST(WispProcessor, DescriptorTable) {
  // The low byte of EAX in the first round is the number of rounds, not a descriptor, so
  // 0x00430002 asks for a second read. A level of 0 means that the processor reports no such
  // cache, while -1 means that nothing was learned. An unknown byte discards the whole result:
  // 0x43 alone gives 512 KB, but not next to 0x49 or before an unknown byte in round two.
  struct Case {
    const char* what;
    std::vector<CpuidRegisters> rounds;
    i32 level1, level2, level3;
  };
  const Case cases[] = {
      {"two first-level halves and a second level; buffers and zero bytes change nothing",
       {{0x03020101, 0, 0, 0x0C040843}}, 32, 512, -1},
      {"data cache alone; 'no second level' loses to a larger one; trace cache unused",
       {{0x665B5001, 0, 0, 0x007B7040}}, 8, 512, -1},
      {"trace cache stands in for the first level", {{0x00407001, 0, 0, 0}}, 12, 0, -1},
      {"instruction cache alone, third level", {{0x22060001, 0x00000089, 0, 0}}, 8, -1, 4096},
      {"largest value per cache over two rounds",
       {{0x00430002, 0, 0, 0x00000010}, {0x41440002, 0x68000000, 0x8D000000, 0x8A000000}}, 32, 1024,
       8192},
      {"no descriptor at all", {{0x00000001, 0, 0, 0}}, -1, -1, -1},
      {"an unknown byte (0x49) leaves the sizes alone", {{0x49430001, 0, 0, 0}}, -1, -1, -1},
      {"an unknown byte in the second round", {{0x00430002, 0, 0, 0}, {0x00000002, 0, 0, 0xFF}}, -1, -1, -1},
  };
  for (const Case& c : cases) {
    RecordedCpu cpu("GenuineIntel", 0x000006D8);
    // These leaves hold other sizes, 16 KB and 256 KB, so using them by mistake would show in the
    // results as well as in the read count.
    cpu.Leaf(kExt, {0x80000008, 0, 0, 0}).Leaf(kExt + 5, {0, 0, 0x10000000, 0}).Leaf(kExt + 6, {0, 0, 0x01000000, 0});
    for (const CpuidRegisters& r : c.rounds) cpu.Leaf2(r);
    const Wisp::SystemInfo info = Identify(cpu);
    EXPECT_EQ(info.i32_Level1CacheKB, c.level1) << c.what;
    EXPECT_EQ(info.i32_Level2CacheKB, c.level2) << c.what;
    EXPECT_EQ(info.i32_Level3CacheKB, c.level3) << c.what;
    EXPECT_EQ(cpu.Reads(kExt + 5), 0) << c.what;
    EXPECT_EQ(cpu.Reads(2), static_cast<int>(c.rounds.size())) << c.what;
  }
}

// Which processors may use the extended leaves: those give a second level of
// 256 KB here, leaf 2 one of 512 KB.
TEST(WispProcessor, ProcessorsWhoseExtendedLeavesAreNotUsed) {
  struct Case {
    const char* vendor;
    u32 family, model;
    bool extended;
  };
  // The limits differ by vendor and are not one simple ordering. Cyrix family 5 is allowed from
  // model 4, yet family 6 model 4 is refused and model 5 allowed. Each pair of neighbouring rows
  // sits on both sides of such a limit where one is tested.
  const Case cases[] = {
      {"AuthenticAMD", 4, 15, false}, {"AuthenticAMD", 5, 5, false}, {"AuthenticAMD", 5, 6, true},
      {"AuthenticAMD", 6, 0, true},   {"GenuineIntel", 6, 15, false}, {"GenuineIntel", 15, 0, true},
      {"CyrixInstead", 4, 9, false},  {"CyrixInstead", 5, 3, false}, {"CyrixInstead", 5, 4, true},
      {"CyrixInstead", 6, 4, false},  {"CyrixInstead", 6, 5, true},  {"CentaurHauls", 5, 7, false},
      {"CentaurHauls", 5, 8, true},   {"CentaurHauls", 6, 0, true},  {"GenuineTMx86", 4, 0, false},
      {"TransmetaCPU", 5, 4, true},   {"RiseRiseRise", 0, 0, true},  {"Geode By NSC", 4, 0, true},
  };
  for (const Case& c : cases) {
    // Puts family and model into their signature fields; family 5, model 6 becomes 0x560.
    RecordedCpu cpu(c.vendor, c.family << 8 | c.model << 4);
    cpu.Leaf(kExt, {0x80000006, 0, 0, 0}).Leaf(kExt + 6, {0, 0, 0x01000000, 0}).Leaf2({0x00000001, 0, 0, 0x43});
    const Wisp::SystemInfo info = Identify(cpu);
    EXPECT_EQ(info.i32_Level2CacheKB, c.extended ? 256 : 512) << c.vendor << " " << c.family << "/" << c.model;
  }
}

// An extended range that ends below a leaf leaves that leaf unread.
TEST(WispProcessor, ExtendedRange) {
  // The range stops at leaf 5, so the first level is known, 32 + 32 = 64 KB, while the second
  // stays -1 because no leaf 2 rounds are recorded either.
  RecordedCpu upTo5("AuthenticAMD", 0x00000F00);
  upTo5.Leaf(kExt, {0x80000005, 0, 0, 0}).Leaf(kExt + 5, {0, 0, 0x20000000, 0x20000000});
  const Wisp::SystemInfo first = Identify(upTo5);
  EXPECT_EQ(first.i32_Level1CacheKB, 64);
  EXPECT_EQ(first.i32_Level2CacheKB, -1);
  EXPECT_EQ(upTo5.Reads(kExt + 6), 0);

  RecordedCpu upTo4("GenuineIntel", 0x00000F24);  // family 15: allowed, but the range ends at 4
  // With no usable size leaf in the range, identification falls back to leaf 2.
  upTo4.Leaf(kExt, {0x80000004, 0, 0, 0}).Leaf2({0x665B5001, 0, 0, 0x007B7040});
  const Wisp::SystemInfo second = Identify(upTo4);
  EXPECT_EQ(second.i32_Level1CacheKB, 8);
  EXPECT_EQ(second.i32_Level2CacheKB, 512);
  EXPECT_EQ(upTo4.Reads(kExt + 5), 0);
}

// Bits 8 to 15 of EBX count units of 8 bytes: 0x0800 gives 8 * 8 = 64 and 0x0400 gives 32. Without
// bit 19 of EDX the field is ignored and the size stays 0.
TEST(WispProcessor, CacheLineOnlyWhenReported) {
  EXPECT_EQ(Identify(RecordedCpu("GenuineIntel", 0x6F6, 0x00000800, 1u << 19)).u32_CacheLineSize, 64u);
  EXPECT_EQ(Identify(RecordedCpu("GenuineIntel", 0x6F6, 0x00000400, 1u << 19)).u32_CacheLineSize, 32u);
  EXPECT_EQ(Identify(RecordedCpu("GenuineIntel", 0x6F6, 0x00000800, 0)).u32_CacheLineSize, 0u);
}

// A failed read ends its step and leaves the fields as they were.
TEST(WispProcessor, FailedReadsEndTheirStep) {
  RecordedCpu noLeaf0("GenuineIntel", 0x6F6);
  noLeaf0.Fault(0);
  EXPECT_EQ(Identify(noLeaf0).e_Vendor, Wisp::kCpuOther);
  // Leaf 1 is recorded with family 6, but a failed leaf 0 stops identification before the family
  // is stored.
  EXPECT_EQ(Identify(noLeaf0).u32_Family, 0u);

  RecordedCpu noExtended("AuthenticAMD", 0xF00);
  noExtended.Fault(kExt).Leaf2({0x00000001, 0, 0, 0x0C040843});
  EXPECT_EQ(Identify(noExtended).i32_Level2CacheKB, 512);  // leaf 2 takes over

  RecordedCpu noLeaf2("GenuineIntel", 0x6F6);
  noLeaf2.Fault(2);
  const Wisp::SystemInfo info = Identify(noLeaf2);
  EXPECT_EQ(info.i32_Level1CacheKB, -1);
  EXPECT_EQ(info.i32_Level2CacheKB, -1);
  EXPECT_EQ(info.i32_Level3CacheKB, -1);
}

TEST(WispSystemInfo, ProcessRecord) {
  const Wisp::SystemInfo& info = Wisp::GetSystemInfo();
  // Equal addresses show that calls share one record instead of building a new one.
  EXPECT_EQ(&info, &Wisp::GetSystemInfo());
  EXPECT_EQ(info.u32_ProcessorCount, static_cast<u32>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(info.u32_ProcessorCount2, info.u32_ProcessorCount);
  EXPECT_EQ(info.u32_AllocationGranularity, 65536u);
  EXPECT_EQ(Wisp::GetAllocationGranularity(), 65536u);
  EXPECT_EQ(info.u64_AddressSpaceSize, info.u64_HighestAddress - info.u64_LowestAddress);
  EXPECT_GT(info.u64_HighestAddress, 0xFFFFFFFFull);
  // Compared as raw bytes because the list has zeros inside it: two backslashes, then a slash,
  // each ended by a zero, and one more zero to close the list.
  EXPECT_EQ(std::memcmp(info.ac_Drives, "\\\\\0/\0\0", 6), 0);
}

}  // namespace
