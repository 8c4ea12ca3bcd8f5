/*
 * Checks two sources of random numbers: a service that is seeded into a table and yields integers
 * and uniform values, and a generator that yields normal and exponential values from layer tables.
 * The exact tests compare tables or sequences after reseeding. The statistical ones average many
 * draws and compare the result with the known moments. A living service is also reachable through
 * a global pointer, so each test keeps its service as a local and leaves none behind.
 */
#include "wisp/random/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

using Wisp::RandomGenerator;
using Wisp::RandomService;

// Entries are numbered from 1 to kTableSize inclusive, so entry n lands at index n - 1 of the
// vector.
std::vector<i32> Table(const RandomService& service) {
  std::vector<i32> table;
  for (i32 i = 1; i <= RandomService::kTableSize; ++i) table.push_back(service.TableEntry(i));
  return table;
}

TEST(WispRandomService, SeedSignAndRepeatGiveTheSameTable) {
  RandomService service;
  // 2147483647 is the largest i32 and its negation still fits; the smallest i32 could not be used
  // here, as it has no positive counterpart.
  for (i32 seed : {1, 7, 12345, 161803398, 999999999, 2147483647}) {
    service.Seed(seed);
    const std::vector<i32> positive = Table(service);
    EXPECT_EQ(service.SeedWord(), -seed);
    service.Seed(-seed);
    EXPECT_EQ(Table(service), positive) << seed;
    service.Seed(seed);
    EXPECT_EQ(Table(service), positive) << seed;
    // Read before any draw, so these are the values that seeding itself sets.
    EXPECT_EQ(service.Next(), 0);
    EXPECT_EQ(service.NextPlus(), 31);
    for (i32 value : positive) {
      EXPECT_GE(value, 0);
      EXPECT_LT(value, RandomService::kModulus);
    }
  }
  service.Seed(3);
  const std::vector<i32> three = Table(service);
  service.Seed(4);
  EXPECT_NE(Table(service), three);
}

TEST(WispRandomService, DrawsRepeatAfterReseedAndStayInRange) {
  RandomService service;
  EXPECT_EQ(Wisp::GetRandomService(), &service);
  service.Seed(-42);
  std::vector<i32> first;
  double sum = 0;
  for (int i = 0; i < 200; ++i) first.push_back(service.NextInteger());
  service.Seed(42);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(service.NextInteger(), first[static_cast<size_t>(i)]);
  const int count = 100000;
  for (int i = 0; i < count; ++i) {
    const double u = service.NextUniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
  }
  // The mean of 100000 uniform values has a standard error of 0.289 / 316, about 0.0009, so 0.005
  // leaves more than five of them.
  EXPECT_NEAR(sum / count, 0.5, 0.005);
}

TEST(WispRandomService, GlobalPointerClearedWithTheService) {
  { RandomService service; }
  EXPECT_EQ(Wisp::GetRandomService(), nullptr);
}

TEST(WispRandomGenerator, TablesHaveTheirFixedLayers) {
  RandomGenerator generator(99);
  EXPECT_TRUE(generator.IsSeeded());
  EXPECT_EQ(generator.NormalThreshold(1), 0u);
  EXPECT_EQ(generator.ExponentialThreshold(1), 0u);
  EXPECT_FLOAT_EQ(generator.NormalHeight(0), 1.0f);
  EXPECT_FLOAT_EQ(generator.NormalHeight(127), static_cast<float>(std::exp(-0.5 * 3.442619855899 * 3.442619855899)));
  EXPECT_FLOAT_EQ(generator.NormalWidth(127), static_cast<float>(3.442619855899 / 2147483648.0));
  // Heights grow towards the base strip; thresholds are fractions of 2^31.
  for (u32 i = 2; i < 128; ++i) {
    // Heights fall as the index rises, from 1 at index 0 to about 0.0027 at 127. The loop starts
    // at 2 because entry 1 has the threshold 0.
    EXPECT_GT(generator.NormalHeight(i - 1), generator.NormalHeight(i)) << i;
    EXPECT_GT(generator.NormalThreshold(i), 0u) << i;
    EXPECT_LE(generator.NormalThreshold(i), 0x80000000u) << i;
  }
}

TEST(WispRandomGenerator, ZeroDeviationGivesTheMean) {
  RandomGenerator generator(5);
  for (float mean : {0.0f, 1.5f, -3.25f, 1000.0f})
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(generator.Normal(mean, 0.0f), mean);
}

TEST(WispRandomGenerator, ReseedingXorsIntoTheState) {
  RandomGenerator a(1234);
  RandomGenerator b(1234);
  EXPECT_EQ(a.Normal(0, 1), b.Normal(0, 1));
  a.Seed(1234);
  // The second seed is XORed into the advanced state: the sequence does not restart.
  RandomGenerator fresh(1234);
  bool allSame = true;
  // The && stops drawing at the first difference, after which only the flag matters.
  for (int i = 0; i < 8; ++i) allSame = allSame && a.Normal(0, 1) == fresh.Normal(0, 1);
  EXPECT_FALSE(allSame);
}

TEST(WispRandomGenerator, MomentsOverAMillionDraws) {
  RandomGenerator generator(2024);
  const int count = 1000000;
  double m1 = 0, m2 = 0, m3 = 0, m4 = 0, tail = 0;
  for (int i = 0; i < count; ++i) {
    const double z = generator.Normal(0.0f, 1.0f);
    m1 += z;
    m2 += z * z;
    m3 += z * z * z;
    m4 += z * z * z * z;
    if (std::fabs(z) > 3.442619855899) tail += 1;
  }
  m1 /= count;
  m2 /= count;
  m3 /= count;
  m4 /= count;
  // With a million draws the standard errors are about 0.001, 0.0014, 0.004 and 0.01 for the four
  // moments, so each tolerance allows at least five.
  EXPECT_NEAR(m1, 0.0, 0.005);
  EXPECT_NEAR(m2, 1.0, 0.01);
  EXPECT_NEAR(m3, 0.0, 0.02);
  EXPECT_NEAR(m4, 3.0, 0.05);
  // P(|z| > 3.4426) = 5.76e-4: the tail is drawn.
  EXPECT_NEAR(tail / count, 5.76e-4, 1.5e-4);

}

TEST(WispRandomGenerator, ScaledAndExponentialDraws) {
  RandomGenerator generator(77);
  const int count = 200000;
  double sum = 0, squares = 0, exponential = 0;
  for (int i = 0; i < count; ++i) {
    const double v = generator.Normal(10.0f, 2.0f);
    sum += v;
    squares += (v - 10.0) * (v - 10.0);
    const double e = generator.Exponential();
    ASSERT_GE(e, 0.0);
    exponential += e;
  }
  EXPECT_NEAR(sum / count, 10.0, 0.02);
  EXPECT_NEAR(squares / count, 4.0, 0.06);
  EXPECT_NEAR(exponential / count, 1.0, 0.01);
}

TEST(WispRandomThreads, ConcurrentDrawsOnBothGenerators) {
  RandomService service;
  std::vector<std::thread> threads;
  std::vector<double> sums(4, 0.0);
  // Each thread adds to its own element, and t is captured by value because the loop goes on
  // changing it. The vector has its full size beforehand, so no element moves while threads write.
  for (size_t t = 0; t < sums.size(); ++t) {
    threads.emplace_back([&service, &sums, t] {
      for (int i = 0; i < 20000; ++i) {
        sums[t] += service.Normal(0.0f, 1.0f);
        sums[t] += service.NextUniform() - 0.5;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  double total = 0;
  for (double s : sums) total += s;
  EXPECT_LT(std::fabs(total / 80000.0), 0.02);
}

}  // namespace
