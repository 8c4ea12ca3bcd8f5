// Asynchronous devices: requests served from clusters, direct reads, the
// file-entry cache, retries, request identifiers, ReadAt, the read-ahead
// stream and the generic device over disk files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "container_test_support.h"
#include "wisp/core/error.h"
#include "wisp/device/asynch_device.h"
#include "wisp/device/device_manager.h"
#include "wisp/device/disk_device.h"

namespace {

using wisp_test::DefaultHeapTest;

// Drives the asynchronous device through a fake whose files are computed: byte i is 7i + 3 modulo
// 256, so data can be checked from its position alone. A read returns an identifier, the worker
// fills clusters or the caller's buffer through TransferBlock, and Collect waits for the
// identifier and takes the result, which frees the record. Tests that need requests to stay queued
// call Hold, start one read, call WaitInside, queue the others and then call Release. The
// remaining tests cover the read-ahead stream, the generic device over disk files and ranges
// within a file.
u8 ByteAt(u64 i) { return static_cast<u8>((i * 7 + 3) & 0xFF); }

// An asynchronous device over generated files "<size>" (the name is the
// size in bytes). It notes every transfer's size, can fail transfers and can
// hold the worker inside a transfer until released.
class FakeAsynch : public Wisp::AsynchDevice {
 public:
  explicit FakeAsynch(const Setup& setup) : AsynchDevice(setup) {}
  // Release comes first because a worker held inside TransferBlock could not finish. Shutdown
  // belongs here and not in the base alone, as the worker uses this class's override, mutex and
  // list, which are gone once this destructor ends.
  ~FakeAsynch() override {
    Release();
    Shutdown();
  }

  // Clusters of 512 * 8 = 4096 bytes make boundaries easy to place: a read of 1000 bytes at 4000
  // touches two of them. The two parameters let a test run out of clusters or of request records.
  static Setup Small(u32 clusters = 4, u32 requests = 8) {
    Setup s;
    s.u32_BlockSize = 512;
    s.u32_BlocksPerCluster = 8;  // clusters of 4096 bytes
    s.u32_ClusterCount = clusters;
    s.u32_RequestCount = requests;
    s.u32_NodeCount = 0;
    return s;
  }

  // Takes effect at the wait inside TransferBlock, so it has to be called before the read that
  // should stop there.
  void Hold() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    mb_Held = true;
  }
  void Release() {
    std::lock_guard<std::mutex> guard(m_Mutex);
    mb_Held = false;
    m_Changed.notify_all();
  }
  // Waits until the worker is inside a held transfer.
  void WaitInside() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The condition is tested under the lock, so a worker that got there before this call is
    // noticed too. It is true during a transfer that is not held as well, hence the need for Hold
    // beforehand.
    m_Changed.wait(lock, [&] { return mb_Inside; });
  }
  std::vector<u32> Transfers() {
    // The list is copied under the lock because the worker appends to it.
    std::lock_guard<std::mutex> guard(m_Mutex);
    return a_Transfers;
  }

  std::atomic<u32> u32_Opens{0};
  std::atomic<u32> u32_Closes{0};
  // Set by the test and read by the worker inside TransferBlock, hence atomic.
  std::atomic<u32> u32_FailAll{0};

 protected:
  // The name is parsed as the size, so opening "10000" gives a file of 10000 bytes. The open does
  // not fail, whatever the name.
  bool RawOpen(const char* name, u64* size, u64* base, void** handle) override {
    ++u32_Opens;
    *size = std::strtoull(name, nullptr, 10);
    *base = 0;
    *handle = this;
    return true;
  }
  void RawClose(void*) override { ++u32_Closes; }
  bool TransferBlock(Wisp::Asynch::Transfer& t) override {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Noted before the hold and before the failure check, so held and failed attempts count as
    // transfers too.
    a_Transfers.push_back(t.u32_Size);
    mb_Inside = true;
    m_Changed.notify_all();
    // The wait gives up the mutex while it sleeps, which is what lets the test call Release or
    // Transfers in the meantime.
    m_Changed.wait(lock, [&] { return !mb_Held; });
    mb_Inside = false;
    if (u32_FailAll != 0) {
      t.u32_Error = Wisp::Error::LowLevelError;
      return false;
    }
    const u64 size = t.p_Entry->u64_Size;
    // The size may be rounded up to whole blocks beyond the room in the buffer, so the capacity
    // bounds the copy. The loop also stops at the end of the file and counts just the bytes it
    // delivered.
    const u32 wanted = std::min(t.u32_Size, t.u32_Capacity);
    for (u32 i = 0; i < wanted && t.u64_Position + i < size; ++i) {
      t.pu8_Buffer[i] = ByteAt(t.u64_Position + i);
      ++t.u32_Count;
    }
    return true;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<u32> a_Transfers;
  bool mb_Held = false;
  bool mb_Inside = false;
};

// Appends the code to the vector given as p_ErrorUser, so a test can check how many errors were
// reported and which.
u32 CountErrors(void* user, Wisp::ErrorOwner*, void*, u32 code) {
  static_cast<std::vector<u32>*>(user)->push_back(code);
  return 0;
}

// Waits for the request and collects it: the bytes read.
u32 Collect(Wisp::AsynchDevice& device, u32 id, Wisp::MBuf** chain = nullptr) {
  device.Wait(id);
  u32 bytes = 0;
  // Taking the result ends the life of the identifier, so one request is collected once. A failed
  // request also gives true here, with 0 bytes and the reason in GetError.
  EXPECT_TRUE(device.TakeResult(id, &bytes, chain));
  return bytes;
}

// position is where data[0] lies in the file, not an offset into data.
bool Matches(const u8* data, u64 position, u32 n) {
  for (u32 i = 0; i < n; ++i)
    if (data[i] != ByteAt(position + i)) return false;
  return true;
}

class WispAsynchDevice : public DefaultHeapTest {
 protected:
  Wisp::AsynchDiskFile* Open(FakeAsynch& device, const char* name) {
    auto* file = static_cast<Wisp::AsynchDiskFile*>(device.Open(name, Wisp::kOpenRead));
    EXPECT_NE(file, nullptr);
    return file;
  }
};

TEST_F(WispAsynchDevice, CachedDataIsServedWithoutTransfer) {
  FakeAsynch device(FakeAsynch::Small());
  Wisp::AsynchDiskFile* file = Open(device, "10000");
  std::vector<u8> buffer(1000);
  ASSERT_EQ(Collect(device, file->ReadAt(buffer.data(), 1000, 4000, nullptr, nullptr, 0)), 1000u);
  EXPECT_TRUE(Matches(buffer.data(), 4000, 1000));
  // The read crossed a cluster boundary: two cluster fills.
  EXPECT_EQ(device.Transfers(), (std::vector<u32>{4096, 4096}));

  // Wiped so the next check cannot pass on bytes left from the first read. The range 4050 to 4950
  // lies in the two clusters already loaded.
  std::fill(buffer.begin(), buffer.end(), 0);
  ASSERT_EQ(Collect(device, file->ReadAt(buffer.data(), 900, 4050, nullptr, nullptr, 0)), 900u);
  EXPECT_TRUE(Matches(buffer.data(), 4050, 900));
  EXPECT_EQ(device.Transfers().size(), 2u);

  // Cluster reads hand out nodes into the clusters, merged where contiguous.
  Wisp::MBuf* chain = nullptr;
  ASSERT_EQ(Collect(device, file->ReadClustersAt(200, 4000, nullptr, nullptr, 0), &chain), 200u);
  ASSERT_NE(chain, nullptr);
  // The 200 bytes from 4000 split at the cluster boundary: 4096 - 4000 = 96 in the first node and
  // 104 in the second.
  EXPECT_EQ(chain->u32_Length, 96u);
  ASSERT_NE(chain->p_Next, nullptr);
  EXPECT_EQ(chain->p_Next->u32_Length, 104u);
  EXPECT_TRUE(Matches(chain->pu8_Data, 4000, 96));
  Wisp::ReleaseChain(chain);
  // The last cluster of the file is trimmed to its end.
  ASSERT_EQ(Collect(device, file->ReadAt(buffer.data(), 100, 9900, nullptr, nullptr, 0)), 100u);
  // The cluster starts at 8192, and 1808 bytes remain up to the end of the file.
  EXPECT_EQ(device.Transfers().back(), 10000u - 8192u);
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, LargeReadGoesStraightToTheDestinationInWholeBlocks) {
  FakeAsynch device(FakeAsynch::Setup{});  // blocks of 2048, clusters of 131072
  Wisp::AsynchDiskFile* file = Open(device, "300000");
  // The 64 spare bytes hold a pattern that shows a write beyond the 100000 asked for.
  std::vector<u8> buffer(100000 + 64, 0xEE);
  ASSERT_EQ(Collect(device, file->ReadAt(buffer.data(), 100000, 0, nullptr, nullptr, 0)), 100000u);
  // 100000 bytes round up to 49 blocks of 2048, which is 100352. A cluster fill would have shown
  // 131072 instead.
  EXPECT_EQ(device.Transfers(), (std::vector<u32>{100352}));
  EXPECT_TRUE(Matches(buffer.data(), 0, 100000));
  // The rounding never writes past the bytes asked for.
  for (u32 i = 100000; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, OneUnderlyingOpenPerNameWithTheCache) {
  for (bool cache : {true, false}) {
    FakeAsynch::Setup setup = FakeAsynch::Small();
    setup.b_FileEntryCache = cache;
    FakeAsynch device(setup);
    Wisp::AsynchDiskFile* a = Open(device, "5000");
    Wisp::AsynchDiskFile* b = Open(device, "5000");
    // With the cache, both handles share one entry. It is closed along with the last handle, so
    // the first CloseFile leaves the count of closes at 0.
    EXPECT_EQ(device.u32_Opens.load(), cache ? 1u : 2u);
    EXPECT_EQ(a->GetEntry() == b->GetEntry(), cache);
    device.CloseFile(a);
    EXPECT_EQ(device.u32_Closes.load(), cache ? 0u : 1u);
    device.CloseFile(b);
    EXPECT_EQ(device.u32_Closes.load(), cache ? 1u : 2u);
  }
  FakeAsynch device(FakeAsynch::Small());
  // Cleared so that the error checked below comes from this Open, which refuses the mode 256.
  Wisp::SetError(0);
  EXPECT_EQ(device.Open("10", 256), nullptr);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unsupported);
}

TEST_F(WispAsynchDevice, EveryClusterReferencedGivesOutOfMemory) {
  FakeAsynch device(FakeAsynch::Small(2));
  Wisp::AsynchDiskFile* file = Open(device, "20000");
  Wisp::MBuf* held[2] = {};
  // Each chain keeps its cluster referenced until it is released. Two reads from different
  // clusters therefore use up this device's two clusters.
  ASSERT_EQ(Collect(device, file->ReadClustersAt(10, 0, nullptr, nullptr, 0), &held[0]), 10u);
  ASSERT_EQ(Collect(device, file->ReadClustersAt(10, 4096, nullptr, nullptr, 0), &held[1]), 10u);
  // The request is accepted and gets an identifier; the lack of a cluster shows in its result.
  const u32 id = file->ReadClustersAt(10, 8192, nullptr, nullptr, 0);
  EXPECT_EQ(Collect(device, id), 0u);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::OutOfMemory);
  // Once the nodes are released the clusters serve again.
  Wisp::ReleaseChain(held[0]);
  Wisp::ReleaseChain(held[1]);
  std::vector<u8> buffer(10);
  EXPECT_EQ(Collect(device, file->ReadAt(buffer.data(), 10, 8192, nullptr, nullptr, 0)), 10u);
  EXPECT_TRUE(Matches(buffer.data(), 8192, 10));
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, RetryLimitTwoStartsThreeTransfers) {
  FakeAsynch::Setup setup = FakeAsynch::Small();
  // Two retries after the first attempt make three transfers.
  setup.u32_Retry = 2;
  FakeAsynch device(setup);
  std::vector<u32> errors;
  device.pfn_ErrorCallback = &CountErrors;
  device.p_ErrorUser = &errors;
  Wisp::AsynchDiskFile* file = Open(device, "8000");
  // Set after the file is open and before the read, so all attempts of this read fail.
  device.u32_FailAll = 1;
  std::vector<u8> buffer(100);
  EXPECT_EQ(Collect(device, file->ReadAt(buffer.data(), 100, 0, nullptr, nullptr, 0)), 0u);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::LowLevelError);
  EXPECT_EQ(device.Transfers().size(), 3u);
  // The callback hears of the request's final failure once, not of each attempt.
  EXPECT_EQ(errors, (std::vector<u32>{Wisp::Error::LowLevelError}));
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, IdentifiersOfReusedRecordsAnswerTimeOut) {
  FakeAsynch device(FakeAsynch::Small(4, 1));
  Wisp::AsynchDiskFile* file = Open(device, "8000");
  std::vector<u8> buffer(10);
  const u32 first = file->ReadAt(buffer.data(), 10, 0, nullptr, nullptr, 0);
  ASSERT_EQ(Collect(device, first), 10u);
  // The device has a single record, so this request must reuse it. The low 16 bits of the
  // identifier name the record, and the rest changes with each use, which is how the old
  // identifier is told apart.
  const u32 second = file->ReadAt(buffer.data(), 10, 0, nullptr, nullptr, 0);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_EQ(second & 0xFFFF, first & 0xFFFF);  // the same record
  u32 bytes = 99;
  Wisp::SetError(0);
  // A stale identifier counts as finished: the call returns true, sets the bytes to 0 and leaves
  // TimeOut as the error. A caller polling it therefore does not wait forever.
  EXPECT_TRUE(device.Result(first, &bytes));
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::TimeOut);
  EXPECT_TRUE(device.IsFinished(0));
  EXPECT_EQ(Collect(device, second), 10u);
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, ReadAtClampsToTheFileAndRefusesItsEnd) {
  FakeAsynch device(FakeAsynch::Small());
  std::vector<u32> errors;
  device.pfn_ErrorCallback = &CountErrors;
  device.p_ErrorUser = &errors;
  Wisp::AsynchDiskFile* file = Open(device, "1000");
  std::vector<u8> buffer(100, 0xEE);
  // 990 + 100 would pass the end at 1000, so 10 bytes are read and the rest of the buffer keeps
  // its pattern.
  EXPECT_EQ(Collect(device, file->ReadAt(buffer.data(), 100, 990, nullptr, nullptr, 0)), 10u);
  EXPECT_TRUE(Matches(buffer.data(), 990, 10));
  EXPECT_EQ(buffer[10], 0xEE);
  // A read that starts at the end is refused at once. It returns 0 instead of an identifier, and
  // the error callback is called.
  EXPECT_EQ(file->ReadAt(buffer.data(), 100, 1000, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::OutOfRange);
  EXPECT_EQ(errors, (std::vector<u32>{Wisp::Error::OutOfRange}));
  // Synchronous reads through the file interface walk the file.
  std::string all;
  // 300 does not divide 1000, so the walk ends with a short read of 100 bytes, which still has to
  // be appended.
  char chunk[300];
  u32 got = 0;
  while (Wisp::FileRead(file, chunk, sizeof(chunk), &got)) all.append(chunk, got);
  EXPECT_EQ(all.size(), 1000u);
  EXPECT_TRUE(Matches(reinterpret_cast<const u8*>(all.data()), 0, 1000));
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, EmptyPoolGivesOutOfRequestsAndQueuesNothing) {
  FakeAsynch device(FakeAsynch::Small(4, 1));
  std::vector<u32> errors;
  device.pfn_ErrorCallback = &CountErrors;
  device.p_ErrorUser = &errors;
  Wisp::AsynchDiskFile* file = Open(device, "8000");
  std::vector<u8> buffer(10);
  // Keeps the only record in use for as long as the test needs it.
  device.Hold();
  const u32 busy = file->ReadAt(buffer.data(), 10, 0, nullptr, nullptr, 0);
  device.WaitInside();
  // The urgent flag does not help when no record is free: the call returns 0 and reports
  // OutOfRequests. The transfer count of 1 below shows that nothing was queued for later.
  EXPECT_EQ(file->ReadAt(buffer.data(), 10, 5000, nullptr, nullptr, 1), 0u);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::OutOfRequests);
  EXPECT_EQ(errors, (std::vector<u32>{Wisp::Error::OutOfRequests}));
  device.Release();
  EXPECT_EQ(Collect(device, busy), 10u);
  EXPECT_EQ(device.Transfers().size(), 1u);
  EXPECT_EQ(device.GetFreeRequestCount(), 1u);
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, PendingSizeAndTheRequestsOfEachList) {
  FakeAsynch device(FakeAsynch::Small());
  Wisp::AsynchDiskFile* file = Open(device, "8000");
  std::vector<u8> buffer(300);
  EXPECT_EQ(device.PendingSize(), 0u);
  device.Hold();
  const u32 serving = file->ReadAt(buffer.data(), 100, 0, nullptr, nullptr, 0);
  device.WaitInside();
  EXPECT_EQ(device.PendingSize(), 152u);
  const u32 normal = file->ReadAt(buffer.data() + 100, 100, 5000, nullptr, nullptr, 0);
  const u32 urgent = file->ReadAt(buffer.data() + 200, 100, 6000, nullptr, nullptr, 1);
  // The request being served has left its queue, so index 0 is the one queued after it.
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kQueuedNormal, 0), normal);
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kQueuedNormal, 1), 0u);
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kQueuedUrgent, 0), urgent);
  // Being served does not put the first request on the reading list.
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kReading, 0), 0u);
  device.Release();
  // All three must be done before the finished list is looked at, as its order is the subject of
  // the next checks.
  for (u32 id : {serving, urgent, normal}) device.Wait(id);
  // Finished in service order: the urgent request before the normal one.
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kFinished, 0), serving);
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kFinished, 1), urgent);
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kFinished, 2), normal);
  EXPECT_EQ(device.PendingSize(), 0u);
  for (u32 id : {serving, urgent, normal}) EXPECT_EQ(Collect(device, id), 100u);
  // Collecting the results took the requests off the finished list.
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kFinished, 0), 0u);
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, CancelAndCallbacks) {
  FakeAsynch device(FakeAsynch::Small(4, 4));
  Wisp::AsynchDiskFile* file = Open(device, "8000");
  std::vector<u8> a(10), b(10);
  device.Hold();
  const u32 reading = file->ReadClustersAt(10, 0, nullptr, nullptr, 0);
  device.WaitInside();
  // Stays in its queue while the worker is held, so it can be cancelled at once.
  const u32 queued = file->ReadAt(b.data(), 10, 5000, nullptr, nullptr, 0);
  EXPECT_TRUE(device.Cancel(queued));
  EXPECT_FALSE(device.Cancel(queued));  // no longer a valid id
  // The read in flight cannot be called back at once.
  EXPECT_FALSE(device.Cancel(reading));
  device.Release();
  u32 bytes = 1;
  while (!device.Result(reading, &bytes)) device.Wait(reading);
  // The loop may have ended on an identifier that is already stale, which Result answers with true
  // and TimeOut.
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::TimeOut);  // freed by the abort

  // A synchronous read completes through the callback and frees its record.
  EXPECT_EQ(file->ReadSync(a.data(), 10, 100, 0), 10u);
  EXPECT_TRUE(Matches(a.data(), 100, 10));
  // The queued and cancelled reads did not go through the callback, so the synchronous one is the
  // first counted.
  EXPECT_EQ(device.GetCallbackCount(), 1u);
  EXPECT_EQ(device.GetFreeRequestCount(), 4u);
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, RequestsQueuedWhileTheWorkerServesNeedNoWakeUp) {
  FakeAsynch device(FakeAsynch::Small(4, 8));
  Wisp::AsynchDiskFile* file = Open(device, "20000");
  std::vector<u8> buffer(40);
  device.Hold();
  std::vector<u32> ids{file->ReadAt(buffer.data(), 10, 0, nullptr, nullptr, 0)};
  device.WaitInside();
  // Taken once the worker is inside a transfer, so the wake-up for the first request is already in
  // the number.
  const u64 wakes = device.GetWakeCount();
  for (u64 position : {5000u, 9000u, 13000u})
    ids.push_back(file->ReadAt(buffer.data() + ids.size() * 10, 10, position, nullptr, nullptr, 0));
  EXPECT_EQ(device.GetWakeCount(), wakes);
  // The request being served counts as well: one in the transfer and three in the queue.
  EXPECT_EQ(device.GetInProgressCount(), 4u);
  device.Release();
  // Each queued request is still served: the worker looks at the queues
  // before it waits again.
  for (u32 id : ids) EXPECT_EQ(Collect(device, id), 10u);
  // The fourth request has its destination at offset 30, since each one gets the 10 bytes after
  // those of the requests before it.
  EXPECT_TRUE(Matches(buffer.data() + 30, 13000, 10));
  EXPECT_EQ(device.GetInProgressCount(), 0u);
  // An idle worker is woken by the next request.
  EXPECT_EQ(Collect(device, file->ReadAt(buffer.data(), 10, 17000, nullptr, nullptr, 0)), 10u);
  EXPECT_EQ(device.GetWakeCount(), wakes + 1);
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, ClosingAFileCancelsOnlyItsRequestsInProgress) {
  FakeAsynch device(FakeAsynch::Small(4, 8));
  Wisp::AsynchDiskFile* kept = Open(device, "8000");
  Wisp::AsynchDiskFile* closed = Open(device, "9000");
  std::vector<u8> buffer(30);
  // Holding the worker on the other file keeps the requests of the closed file in their queues
  // until CloseFile runs.
  device.Hold();
  const u32 serving = kept->ReadAt(buffer.data(), 10, 0, nullptr, nullptr, 0);
  device.WaitInside();
  const u32 a = closed->ReadAt(buffer.data() + 10, 10, 0, nullptr, nullptr, 0);
  // The urgent flag puts this one in the other queue, so closing the file has to search both.
  const u32 b = closed->ReadClustersAt(10, 5000, nullptr, nullptr, 1);
  const u32 c = kept->ReadAt(buffer.data() + 20, 10, 5000, nullptr, nullptr, 0);
  EXPECT_EQ(device.GetInProgressCount(), 4u);
  device.CloseFile(closed);
  // a and b are gone, one from each queue. The request being served and c belong to the other file
  // and stay.
  EXPECT_EQ(device.GetInProgressCount(), 2u);
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kQueuedUrgent, 0), 0u);
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kQueuedNormal, 0), c);
  u32 bytes = 1;
  EXPECT_TRUE(device.Result(a, &bytes));  // no longer a valid id
  EXPECT_TRUE(device.Result(b, &bytes));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::TimeOut);
  device.Release();
  EXPECT_EQ(Collect(device, serving), 10u);
  EXPECT_EQ(Collect(device, c), 10u);
  EXPECT_TRUE(Matches(buffer.data() + 20, 5000, 10));
  // The cancelled requests gave their records back too, as all eight are free.
  EXPECT_EQ(device.GetFreeRequestCount(), 8u);
  device.CloseFile(kept);
}

// A fake device whose files can shrink after they were opened: its
// completion check compares each transfer with the size now.
class ShrinkingAsynch : public FakeAsynch {
 public:
  explicit ShrinkingAsynch(const Setup& setup) : FakeAsynch(setup) {}
  // Repeats the steps of the base destructor because the worker may still call the overrides of
  // this class and read u64_SizeNow. FakeAsynch's destructor then runs the same two calls again,
  // so both have to bear a second call.
  ~ShrinkingAsynch() override {
    Release();
    Shutdown();
  }
  // Written by the test while the device is running and read through RawSize, hence atomic.
  std::atomic<u64> u64_SizeNow{0};

 protected:
  void CompletionCheck(Wisp::Asynch::Transfer& t) override { CheckAgainstFileSize(t); }
  bool RawSize(void*, u64* size) override {
    *size = u64_SizeNow;
    return true;
  }
};

TEST_F(WispAsynchDevice, CompletionCheckFailsDataPastTheFilesPresentEnd) {
  ShrinkingAsynch device(FakeAsynch::Small());
  device.u64_SizeNow = 8000;
  Wisp::AsynchDiskFile* file = Open(device, "8000");
  std::vector<u8> buffer(100);
  // Fills the cluster from 4096 up to 8000, which ends exactly at the present size and passes.
  EXPECT_EQ(Collect(device, file->ReadAt(buffer.data(), 100, 5000, nullptr, nullptr, 0)), 100u);
  EXPECT_TRUE(Matches(buffer.data(), 5000, 100));
  // The cluster [0, 4096) would now end past the file.
  device.u64_SizeNow = 3000;
  // The 100 bytes asked for still lie inside the file, but the check looks at the whole transfer,
  // and that ends at 4096, past 3000. The request gives 0 bytes.
  EXPECT_EQ(Collect(device, file->ReadAt(buffer.data(), 100, 0, nullptr, nullptr, 0)), 0u);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::LowLevelError);
  EXPECT_EQ(device.Transfers().size(), 2u);
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, RequestsKeptForNotificationWaitOnTheNotifiedList) {
  FakeAsynch device(FakeAsynch::Small());
  Wisp::AsynchDiskFile* file = Open(device, "8000");
  std::vector<u8> buffer(20);
  device.Hold();
  const u32 serving = file->ReadAt(buffer.data(), 10, 0, nullptr, nullptr, 0);
  device.WaitInside();
  const u32 kept = file->ReadAt(buffer.data() + 10, 10, 5000, nullptr, nullptr, 0);
  // The mark is accepted while the request is in progress; once it has run, the same call returns
  // false, as shown below.
  EXPECT_TRUE(device.SetKeepForNotification(kept, true));
  device.Release();
  // Wait returns once the request is on the notified list, with its data already in the buffer.
  // IsFinished and Result still answer false for it.
  device.Wait(kept);
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kNotified, 0), kept);
  EXPECT_TRUE(Matches(buffer.data() + 10, 5000, 10));
  u32 bytes = 0;
  EXPECT_FALSE(device.IsFinished(kept));
  EXPECT_FALSE(device.Result(kept, &bytes));
  EXPECT_FALSE(device.SetKeepForNotification(kept, false));  // no longer running
  EXPECT_EQ(Collect(device, serving), 10u);
  // Cancel is what takes the request off the notified list here. Its identifier is invalid from
  // then on, so marking it again is refused.
  EXPECT_TRUE(device.Cancel(kept));
  EXPECT_EQ(device.NthRequest(Wisp::Asynch::kNotified, 0), 0u);
  EXPECT_EQ(device.GetInProgressCount(), 0u);
  EXPECT_FALSE(device.SetKeepForNotification(kept, true));
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, ResettingAReadHandleReleasesItsRequestAndChains) {
  FakeAsynch device(FakeAsynch::Small(2));
  Wisp::AsynchDiskFile* file = Open(device, "20000");
  Wisp::Asynch::ReadHandle handle;
  // The two chains hold one cluster each, which is all this device has.
  ASSERT_EQ(Collect(device, file->ReadClustersAt(10, 0, nullptr, nullptr, 0), &handle.p_Received), 10u);
  ASSERT_EQ(Collect(device, file->ReadClustersAt(10, 4096, nullptr, nullptr, 0), &handle.p_Consuming), 10u);
  handle.u64_Position = 100;
  handle.u32_Size = 10;
  // Position 100 lies in the cluster already held by the first chain, so this read can be served
  // although no cluster is free.
  handle.u32_Request = file->ReadClustersAt(10, 100, nullptr, nullptr, 0);
  device.Wait(handle.u32_Request);
  device.ResetReadHandle(&handle);
  EXPECT_EQ(handle.u32_Request, 0u);
  EXPECT_EQ(handle.u64_Position, 0u);
  EXPECT_EQ(handle.u32_Size, 0u);
  EXPECT_EQ(handle.p_Received, nullptr);
  EXPECT_EQ(handle.p_Consuming, nullptr);
  EXPECT_EQ(device.GetInProgressCount(), 0u);
  // Both clusters are free again for a read that needs one.
  std::vector<u8> buffer(10);
  // Position 8192 needs a third cluster. Had the reset left both chains referenced, the read would
  // return 0 bytes for lack of memory.
  EXPECT_EQ(Collect(device, file->ReadAt(buffer.data(), 10, 8192, nullptr, nullptr, 0)), 10u);
  device.ResetReadHandle(&handle);  // an empty handle stays empty
  device.CloseFile(file);
}

TEST_F(WispAsynchDevice, ReadAheadStreamSeeksInsideItsWindow) {
  FakeAsynch device(FakeAsynch::Small(8, 8));
  Wisp::AsynchDiskFile* file = Open(device, "20000");
  // The stream asks for data ahead of the reader, with a window of 6000 bytes here.
  Wisp::AsynchReadStream stream(file, 6000);
  std::vector<u8> buffer(3000);
  ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000u);
  EXPECT_TRUE(Matches(buffer.data(), 0, 1000));
  // Kept for comparison: a seek inside the received data must not raise this number.
  const u32 made = stream.GetRequestsMade();
  // Inside what has been received: no new request, the data follow.
  ASSERT_TRUE(stream.Seek(2500));
  EXPECT_EQ(stream.GetRequestsMade(), made);
  // Runs from 2500 to 5500, which is still within the first 6000 bytes.
  ASSERT_EQ(stream.Read(buffer.data(), 3000), 3000u);
  EXPECT_TRUE(Matches(buffer.data(), 2500, 3000));
  // Outside it: a fresh start at the position.
  ASSERT_TRUE(stream.Seek(15000));
  ASSERT_EQ(stream.Read(buffer.data(), 3000), 3000u);
  EXPECT_TRUE(Matches(buffer.data(), 15000, 3000));
  // A range ends the reads at its end.
  ASSERT_TRUE(stream.SetRange(100, 50));
  // 3000 bytes are asked for, but the range holds 50 from position 100, so the read stops at 150.
  EXPECT_EQ(stream.Read(buffer.data(), 3000), 50u);
  EXPECT_TRUE(Matches(buffer.data(), 100, 50));
  EXPECT_FALSE(stream.Seek(20001));
}

class WispAsynchGeneric : public DefaultHeapTest {
 protected:
  // Declared first and so destroyed last: the manager and the disk device are gone before the
  // folder is removed.
  zemtest::TempFolder m_Folder{"zem-wisp-asynch"};
  Wisp::DeviceManager m_Manager;
  Wisp::DiskDevice m_Disk;
};

TEST_F(WispAsynchGeneric, ReadsDiskFilesThroughTheGenericDevice) {
  Wisp::AsynchGeneric generic;
  std::string content(300000, 0);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(ByteAt(i));
  m_Folder.Write("data.bin", content);
  const std::string path = "disk:" + m_Folder.File("data.bin");

  // The path names the disk device alone, yet the file that comes back belongs to the generic
  // device.
  Wisp::AsynchDiskFile* file = Wisp::OpenAsynch(path.c_str(), Wisp::kOpenRead);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetDevice(), &generic);
  EXPECT_EQ(file->Size(), content.size());
  std::vector<u8> buffer(content.size());
  // Direct reads and a read served by a cluster.
  EXPECT_EQ(file->ReadSync(buffer.data(), 200000, 0, 0), 200000u);
  EXPECT_EQ(file->ReadSync(buffer.data() + 200000, 1000, 200000, 1), 1000u);
  EXPECT_EQ(file->ReadSync(buffer.data() + 201000, 99000, 201000, 0), 99000u);
  EXPECT_EQ(std::memcmp(buffer.data(), content.data(), content.size()), 0);
  // Naming the device in front of the same path leads to the same entry, so both spellings share
  // one underlying open.
  Wisp::AsynchDiskFile* again = Wisp::OpenAsynch(("asynchgeneric:" + path).c_str(), Wisp::kOpenRead);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetEntry(), file->GetEntry());
  m_Manager.Close(again);
  m_Manager.Close(file);

  EXPECT_EQ(Wisp::OpenAsynch(("disk:" + m_Folder.File("missing")).c_str(), Wisp::kOpenRead), nullptr);
}

TEST_F(WispAsynchGeneric, MemoryRangesReadAndWriteInsideTheirRange) {
  Wisp::MemoryRange empty;
  EXPECT_EQ(empty.u32_ChunkSize, 4096u);
  EXPECT_EQ(empty.i64_Start, -1);
  EXPECT_EQ(empty.i64_End, -1);
  char byte = 0;
  // Without a file, reads and writes give -1, unlike the 0 for a position at the end of a range.
  EXPECT_EQ(Wisp::RangeRead(&empty, 0, &byte, 1), -1);
  EXPECT_EQ(Wisp::RangeWrite(&empty, 0, &byte, 1), -1);
  // A size of all ones gives an end of -1 instead of a sum with the start.
  EXPECT_EQ(Wisp::MakeMemoryRange(nullptr, 5, ~u64{0}, 0).i64_End, -1);

  m_Folder.Write("range.bin", std::string(200, '.'));
  const std::string path = "disk:" + m_Folder.File("range.bin");
  Wisp::File* file = m_Manager.Open(path.c_str(), Wisp::kOpenRead | Wisp::kOpenWrite);
  ASSERT_NE(file, nullptr);
  // Starts at 100 and holds 50 bytes, so it ends at 150. Positions passed to the range calls count
  // from its start.
  Wisp::MemoryRange range = Wisp::MakeMemoryRange(file, 100, 50, 1);
  EXPECT_EQ(range.i64_End, 150);
  // The 40 bytes written below take six pieces, five of 7 and one of 5, so the joins between
  // pieces are tested as well.
  range.u32_ChunkSize = 7;  // pieces smaller than the transfers
  const std::string text(60, 'x');
  EXPECT_EQ(Wisp::RangeWrite(&range, 10, text.data(), 60), 40);  // clamped to the range
  // Position 50 is the end of the range, where a write gives 0 and is no error.
  EXPECT_EQ(Wisp::RangeWrite(&range, 50, text.data(), 1), 0);
  char out[100] = {};
  EXPECT_EQ(Wisp::RangeRead(&range, 0, out, sizeof(out)), 50);
  EXPECT_EQ(std::string(out, 50), std::string(10, '.') + std::string(40, 'x'));
  // Writes, closes the file and clears the pointer, so the range behaves like an empty one
  // afterwards.
  EXPECT_EQ(Wisp::RangeWriteClose(&range, 0, "ab", 2), 2);
  EXPECT_EQ(range.p_File, nullptr);
  EXPECT_EQ(Wisp::RangeRead(&range, 0, out, 1), -1);
  // Position 0 of the range is byte 100 of the file, where "ab" now stands. The 40 letters from
  // position 10 fill bytes 110 to 149, and the bytes outside the range are untouched.
  EXPECT_EQ(m_Folder.Read("range.bin"),
            std::string(100, '.') + "ab" + std::string(8, '.') + std::string(40, 'x') + std::string(50, '.'));

  // A read-only file refuses the write through its device.
  file = m_Manager.Open(path.c_str(), Wisp::kOpenRead);
  ASSERT_NE(file, nullptr);
  // The range is longer than the 200-byte file, so the file's end limits the read: from 190 there
  // are 10 bytes left.
  range = Wisp::MakeMemoryRange(file, 0, 1000, 0);
  EXPECT_EQ(Wisp::RangeWrite(&range, 0, "z", 1), -1);
  EXPECT_EQ(Wisp::RangeReadClose(&range, 190, out, 100), 10);  // the file's end
  EXPECT_EQ(range.p_File, nullptr);
}

}  // namespace
