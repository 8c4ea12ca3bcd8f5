// Random numbers of the base library.
//
// RandomGenerator: the Ziggurat method (128 layers for the normal
// distribution, 256 for the exponential one) over the SHR3 xorshift step.
// RandomService: the library's service, built once during start-up; it holds
// a subtractive generator (Knuth's, in the ran3 form with 55 table entries)
// and a RandomGenerator, each behind its own lock, so any thread may draw.
#pragma once

#include "platform/sys/types.h"
#include "wisp/thread/sync.h"

namespace Wisp {

class RandomGenerator {
 public:
  // A seed of 0 is replaced by the calendar time in seconds.
  explicit RandomGenerator(u32 seed);
  RandomGenerator(const RandomGenerator&) = delete;
  RandomGenerator& operator=(const RandomGenerator&) = delete;

  // XORs seed into the state (seeding twice does not restore a sequence),
  // marks the generator seeded and rebuilds the tables.
  void Seed(u32 seed);
  // mean + deviation * (one standard normal draw), in single precision.
  float Normal(float mean, float deviation);
  // One draw of the exponential distribution with rate 1.
  float Exponential();
  // A uniform value in (0, 1), from the same state.
  float Uniform();

  // The tables, for tests.
  u32 NormalThreshold(u32 layer) const { return mau32_Kn[layer & 127]; }
  u32 ExponentialThreshold(u32 layer) const { return mau32_Ke[layer & 255]; }
  float NormalWidth(u32 layer) const { return maf_Wn[layer & 127]; }
  float NormalHeight(u32 layer) const { return maf_Fn[layer & 127]; }
  bool IsSeeded() const { return mu8_Seeded != 0; }

 private:
  u32 Shr3();
  float UniformLocked();
  float NormalLocked();
  float NormalFix();
  float ExponentialFix();
  void BuildTables();

  u8 mu8_Seeded = 0;
  u32 mu32_Previous = 0;
  u32 mu32_State = 0;
  i32 mi32_Last = 0;
  u32 mu32_Layer = 0;
  u32 mau32_Kn[128] = {};
  u32 mau32_Ke[256] = {};
  float maf_Wn[128] = {};
  float maf_Fn[128] = {};
  float maf_We[256] = {};
  float maf_Fe[256] = {};
  Lock* mp_Lock;
  Lock m_Lock;
};

class RandomService {
 public:
  static constexpr i32 kTableSize = 55;
  static constexpr i32 kModulus = 1000000000;

  // Seeds the subtractive generator with 0 (the performance counter), the
  // second generator with the calendar time, and becomes the global service.
  RandomService();
  ~RandomService();
  RandomService(const RandomService&) = delete;
  RandomService& operator=(const RandomService&) = delete;

  // Seeds the subtractive generator; s and -s give the same table, 0 takes
  // the low 32 bits of the performance counter.
  void Seed(i32 seed);
  // Next value of the subtractive generator, 0 .. 999,999,999.
  i32 NextInteger();
  // The same scaled into [0, 1).
  double NextUniform();
  // The second generator's draws.
  float Normal(float mean, float deviation) { return m_Generator.Normal(mean, deviation); }
  float Exponential() { return m_Generator.Exponential(); }
  RandomGenerator& Generator() { return m_Generator; }

  // Table entry 1..55 and the positions, for tests.
  i32 TableEntry(i32 index) const { return mai32_Table[index]; }
  i32 Next() const { return mi32_Next; }
  i32 NextPlus() const { return mi32_NextPlus; }
  i32 SeedWord() const { return mi32_SeedWord; }

 private:
  Lock* mp_Lock;
  Lock m_Lock;
  i32 mai32_Table[kTableSize + 1] = {};  // entries 1..55
  i32 mi32_Next = 0;
  i32 mi32_NextPlus = 0;
  i32 mi32_SeedWord = 0;
  RandomGenerator m_Generator;
};

// The service built by start-up (null before it and after shutdown).
RandomService* GetRandomService();

}  // namespace Wisp
