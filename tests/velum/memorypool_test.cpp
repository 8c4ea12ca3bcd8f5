// The typed pools' chunks: objects handed out and taken back, and frees
// that must not touch the free list (a second free, a pointer inside an
// object) reported and refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "velum/memory.h"
#include "velum/memorypoolimpl.h"

namespace {

std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

class MemoryPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reports().clear();
    m_Previous = g_pfnVelumAssert;
    m_PreviousAlloc = g_pfnVelumAlloc;
    m_PreviousFree = g_pfnVelumFree;
    g_pfnVelumAssert = [](const char* expression, const char*, velum::Int32) { Reports().emplace_back(expression); };
    g_pfnVelumAlloc = [](velum::UInt32 size, velum::UInt32) { return std::malloc(size); };
    g_pfnVelumFree = [](void* block) { std::free(block); };
  }
  void TearDown() override {
    g_pfnVelumAssert = m_Previous;
    g_pfnVelumAlloc = m_PreviousAlloc;
    g_pfnVelumFree = m_PreviousFree;
  }

  VelumAssertFunction m_Previous = nullptr;
  VelumAllocFunction m_PreviousAlloc = nullptr;
  VelumFreeFunction m_PreviousFree = nullptr;
};

TEST_F(MemoryPoolTest, BadFreesAreRefusedAndLeaveTheChunkIntact) {
  // A reserved pool (no recurrent chunks): one chunk of 70 objects, so the
  // in-use bits span two words.
  velum::MemoryPoolImpl pool(24, 1, 0, "test");
  pool.CreateChunkList();
  ASSERT_TRUE(pool.AllocateChunk(70));
  std::vector<char*> objects;
  for (int i = 0; i < 70; ++i) objects.push_back(static_cast<char*>(pool.Allocate()));
  EXPECT_EQ(std::set<char*>(objects.begin(), objects.end()).size(), 70u);
  EXPECT_TRUE(Reports().empty());

  pool.Free(objects[65]);
  pool.Free(objects[3]);
  const struct {
    const char* what;
    char* object;
  } refused[] = {
      {"second free", objects[65]},
      {"second free in the first word", objects[3]},
      {"inside an object", objects[10] + 16},
  };
  for (const auto& c : refused) {
    Reports().clear();
    pool.Free(c.object);
    EXPECT_EQ(Reports().size(), 1u) << c.what;
  }
  EXPECT_EQ(pool.GetChunk(0)->m_objectCount, 68);
  // The two freed objects come back once each, then the chunk is full.
  Reports().clear();
  const std::set<void*> again = {pool.Allocate(), pool.Allocate()};
  EXPECT_EQ(again, (std::set<void*>{objects[3], objects[65]}));
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(pool.Allocate(), nullptr);

  // Freeing every object gives the reserved chunk back.
  Reports().clear();
  for (char* o : objects) pool.Free(o);
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(pool.GetChunkCount(), 0u);
  pool.DestroyChunkList();
}

}  // namespace
