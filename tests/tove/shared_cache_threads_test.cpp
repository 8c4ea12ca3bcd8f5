// The shared caches from several threads: entries are made, shared and let
// go concurrently; every texture made is released once through its factory.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tove/lib/tove_shared_cache.h"
#include "tove_test_support.h"

namespace {

class ThreadTexture : public tove::Texture {
 public:
  tove::Result Load(const char*) override { return 0; }
};

// The counters are atomic because the test's threads can reach the factory at the same time.
// Textures are made with new, so releasing one has to delete it.
class ThreadFactory : public tove::Factory {
 public:
  tove::Texture* CreateTexture() override {
    u32_Created.fetch_add(1);
    return new ThreadTexture;
  }
  void ReleaseTexture(tove::Texture* texture) override {
    u32_Released.fetch_add(1);
    delete texture;
  }
  std::atomic<u32> u32_Created{0};
  std::atomic<u32> u32_Released{0};
};

}  // namespace

TEST(ToveSharedCacheThreads, HandlesComeAndGoOnManyThreads) {
  tovetest::LibraryScope scope;
  ThreadFactory factory;
  ASSERT_TRUE(tove::SharedResources::b_Create(&factory));
  tove::SharedResources& resources = *tove::SharedResources::p_Get();
  const char* const ids[] = {"a", "b", "c"};
  std::vector<std::thread> threads;
  std::atomic<u32> failures{0};
  for (u32 t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread alternates between two slots and usually acquires into one that is still
      // occupied. With t = 1, round 0 puts "b" in slot 0 and round 1 puts "c" in slot 1.
      tove::TextureCache::Handle handles[2];
      for (u32 i = 0; i < 400; ++i) {
        tove::TextureCache::Handle& handle = handles[i % 2];
        if (!resources.AcquireTexture(ids[(i + t) % 3], handle).IsSuccess() || !handle) failures.fetch_add(1);
        if (i % 5 == 0) handle.Reset(nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0u);
  // The handles are local to each thread's function, so they are gone once the threads are joined.
  // The counts must therefore match before Destroy runs, not because of it.
  EXPECT_EQ(factory.u32_Created.load(), factory.u32_Released.load());
  EXPECT_GE(factory.u32_Created.load(), 3u);
  tove::SharedResources::Destroy();
  EXPECT_EQ(tovetest::HostMemory::i32_Live.load(), 0);
}
