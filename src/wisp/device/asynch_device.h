// Asynchronous devices: files read in the background by a worker thread.
//
// An `AsynchDevice` owns a worker thread, a fixed table of read requests, a
// cache of equal-sized data clusters and a pool of buffer nodes. Callers
// open files on it (`AsynchDiskFile`), queue reads by position and later ask
// for their outcome by request identifier. The worker serves each request
// from cached clusters, fills clusters from the underlying file in one
// transfer each, or reads large requests with a destination straight into
// it (rounded up to the block size; the device never writes past the bytes
// the request asked for).
//
// Requests submitted with a completion callback are notification requests:
// when they end, the worker calls the callback (outside the device lock) as
// callback(result = bytes read or 0, user data, file, value = request id) and
// the record goes back to the free table; the others stay finished until
// `Result` or `TakeResult` collects them.
//
// A device kind supplies its raw open, close and block read; the worker
// performs the block reads outside the device lock. `AsynchGeneric`
// ("asynchgeneric:") reads ordinary files through the device manager.
#pragma once

#include <atomic>
#include <condition_variable>

#include "platform/sys/types.h"
#include "wisp/container/intrusive_list.h"
#include "wisp/container/mbuf_pool.h"
#include "wisp/device/device.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/thread/sync.h"
#include "wisp/thread/thread.h"

namespace Wisp {

class AsynchDevice;
class AsynchDiskFile;

// Completion callback of a request: (result, user data, file, value).
using AsynchCallback = void (*)(u32 result, void* user, void* file, u32 value);

namespace Asynch {

// One underlying open of a file name, shared by every `AsynchDiskFile` of
// that name while the device's file-entry cache is on.
struct FileEntry {
  FileEntry* p_Next = nullptr;
  char az_Name[256] = {};
  u64 u64_Size = 0;
  u64 u64_BaseOffset = 0;
  void* p_Handle = nullptr;
  u32 u32_RefCount = 0;
  u32 u32_Hash = 0;
  bool b_Shared = false;  // in the device's entry list (cache on)
};

// A data cluster: the device holds one reference, each buffer node pointing
// into its data one more.
struct Cluster : public RefCounted {
  Cluster* p_Prev = nullptr;  // device-wide list, least recently used first
  Cluster* p_Next = nullptr;
  FileEntry* p_Owner = nullptr;
  u8* pu8_Data = nullptr;
  i64 i64_Offset = -1;  // -1 when empty
  u32 u32_Valid = 0;
  u32 u32_Use = 0;
};

enum RequestState : u32 {
  kFree = 0,
  kQueuedNormal = 1,
  kQueuedUrgent = 2,
  kReading = 3,
  kFinished = 4,
  kNotified = 5,
  kAborting = 6,
};

struct Request {
  Request* p_Next = nullptr;
  u64 u64_Position = 0;  // absolute, advances while the request is served
  AsynchDiskFile* p_File = nullptr;
  bool b_KeepForNotification = false;
  u8* pu8_Destination = nullptr;  // null: delivered by buffer nodes
  u8* pu8_Start = nullptr;
  MBuf* p_Chain = nullptr;
  u32 u32_State = kFree;
  bool b_DirectAllowed = true;
  bool b_Aligned = false;
  u32 u32_Error = 0;
  u32 u32_Remaining = 0;
  u32 u32_Read = 0;
  u32 u32_Size = 0;
  u32 u32_Id = 0;
  u32 u32_Flags = 0x8000;  // free mark and 15-bit use counter
  u32 u32_Slot = 0;        // index in the device's in-progress table
  AsynchCallback pfn_Callback = nullptr;
  void* p_User = nullptr;
  Event o_Done{false, false};  // manual reset, set when the request has ended
};

// A transfer: one read of the underlying file by the device kind.
struct Transfer {
  FileEntry* p_Entry = nullptr;
  u8* pu8_Buffer = nullptr;
  u32 u32_Size = 0;      // bytes asked of the device (whole blocks)
  u32 u32_Capacity = 0;  // bytes the buffer takes (never written past)
  u64 u64_Position = 0;
  u32 u32_Count = 0;  // bytes transferred
  u32 u32_Error = 0;
  u32 u32_ClusterSize = 0;
};

// A caller's handle on the cluster reads of a file: the request in flight
// (0 none), the range it asks for and two buffer-node chains (the nodes
// received and the node being consumed).
struct ReadHandle {
  u32 u32_Request = 0;
  u64 u64_Position = 0;
  u32 u32_Size = 0;
  MBuf* p_Received = nullptr;
  MBuf* p_Consuming = nullptr;
};

using RequestQueue = IntrusiveQueue<Request, &Request::p_Next>;

}  // namespace Asynch

// An open file of an asynchronous device. Read and Seek make it usable as
// any file of the library: a read is a synchronous request at the current
// position.
class AsynchDiskFile : public File {
 public:
  AsynchDiskFile(AsynchDevice* device, Asynch::FileEntry* entry);

  // Requests at start offset + position, the length clamped to the file.
  // A position at or beyond the end: OutOfRange, the error callback, 0.
  u32 ReadAt(void* buffer, u32 length, u64 position, AsynchCallback callback, void* user, u8 priority);
  // As ReadAt at the current position, which advances on success.
  u32 ReadNext(void* buffer, u32 length, AsynchCallback callback, void* user, u8 priority);
  // Without a buffer: the data arrive as buffer nodes into the clusters.
  u32 ReadClustersAt(u32 length, u64 position, AsynchCallback callback, void* user, u8 priority);
  u32 ReadClustersNext(u32 length, AsynchCallback callback, void* user, u8 priority);
  // Reads and waits: the bytes read, 0 on failure (after the failure report).
  u32 ReadSync(void* buffer, u32 length, u64 position, u8 priority);
  u32 ReadSyncNext(void* buffer, u32 length, u8 priority);

  bool Read(void* buffer, u32 size, u32* count) override;
  bool Write(const void* buffer, u32 size, u32* count) override;
  bool Remaining(u64* bytes) override;
  bool Seek(i64 position) override;
  bool Tell(u64* position) override;
  u64 Size() override { return mu64_Size; }
  bool AtEnd() override { return mu64_Position >= mu64_Size; }

  AsynchDevice* GetAsynchDevice() const { return mp_Device; }
  Asynch::FileEntry* GetEntry() const { return mp_Entry; }
  u64 GetBaseOffset() const { return mu64_BaseOffset; }
  u64 GetPosition() const { return mu64_Position; }

 private:
  friend class AsynchDevice;
  AsynchDevice* mp_Device;
  Asynch::FileEntry* mp_Entry;
  u64 mu64_Size;
  u64 mu64_BaseOffset;
  u64 mu64_Position = 0;
  AsynchDiskFile* mp_Next = nullptr;
};

class AsynchDevice : public Device {
 public:
  static constexpr u32 kTypeId = 169;
  static constexpr u32 kMaxOpenMode = 256;
  static constexpr u32 kRetryForever = 0x80000000u;
  static constexpr u32 kGrowNodes = 16;

  struct Setup {
    const char* pz_ThreadName = "Wisp::AsynchDevice";
    u32 u32_Alignment = 8;
    u32 u32_BlockSize = 2048;
    u32 u32_BlocksPerCluster = 64;
    u32 u32_ClusterCount = 17;
    u32 u32_NodeCount = 34;  // 0: the pool grows by 16 nodes when empty
    u32 u32_RequestCount = 34;
    i32 i32_Priority = Thread::kPriorityNormal;
    bool b_FileEntryCache = true;
    u32 u32_Retry = 0;  // low 31 bits the limit, top bit retry forever
    u32 u32_Rate = 0;   // idle calls per second, 0 none
    // Kept for the device kind, which gives them their meaning (the
    // generic device: 150 and 1).
    u32 u32_Parameter = 0;
    u32 u32_KindFlag = 0;
  };

  explicit AsynchDevice(const Setup& setup);
  // Stops and joins the worker, closes the files still open and releases
  // the tables.
  ~AsynchDevice() override;

  const char* GetTypeName() const override { return "Asynch"; }
  // A mode of 256 or more: Unsupported. Null with the error set on failure.
  File* Open(const char* name, u32 mode) override;
  void Close(File* file) override { CloseFile(static_cast<AsynchDiskFile*>(file)); }
  // Cancels the file's requests, waits while the worker serves one of them,
  // releases its entry and frees it.
  void CloseFile(AsynchDiskFile* file);

  // Queues a read of `size` bytes at the absolute position; priority 1 is
  // urgent. The request id, or 0 (OutOfRequests and the error callback when
  // every record is in use).
  u32 SubmitRequest(AsynchDiskFile* file, void* buffer, u32 size, u64 position, AsynchCallback callback, void* user,
                    u8 priority, bool directAllowed = true);

  // True when the request has ended: *bytes the bytes read (0 on failure,
  // its error becoming the current error) and the record is freed. False
  // while it runs. An invalid id: *bytes 0, TimeOut, true.
  bool Result(u32 id, u32* bytes);
  // As Result, handing the request's buffer-node chain to the caller (who
  // releases it with ReleaseChain).
  bool TakeResult(u32 id, u32* bytes, MBuf** chain);
  bool IsFinished(u32 id);
  // Waits until the request has ended (or the id is no longer valid).
  void Wait(u32 id);
  // A request kept for notification goes, once read, to the notified list
  // (NthRequest) rather than the finished one, and stays there until it is
  // cancelled. Only for a request not yet finished; false otherwise.
  bool SetKeepForNotification(u32 id, bool keep);
  // Cancels the handle's request when it still names one, releases both
  // its chains and clears its position, size and request.
  void ResetReadHandle(Asynch::ReadHandle* handle);
  // 0 for an invalid id; for a request being read: whether its transfer is
  // no longer pending; else true.
  bool Cancel(u32 id);
  void CancelAll(AsynchDiskFile* file);

  // While a request is being served: its size plus 52 bytes of record;
  // else 0.
  u32 PendingSize();
  // The id of the n-th (0-based) request of the list of a state (queued
  // normal or urgent, finished, notified); 0 when the list is shorter.
  u32 NthRequest(u32 state, u32 n);

  // Empties the clusters of the file that overlap the range.
  void InvalidateRange(AsynchDiskFile* file, u64 start, u64 length);

  u32 GetRequestCount() const { return mu32_RequestCount; }
  u32 GetClusterSize() const { return mu32_ClusterSize; }
  u32 GetClusterCount() const { return mu32_ClusterCount; }
  u32 GetBlockSize() const { return mu32_BlockSize; }
  u32 GetAlignment() const { return mu32_Alignment; }
  u32 GetParameter() const { return mu32_Parameter; }
  u32 GetKindFlag() const { return mu32_KindFlag; }
  u32 GetFreeRequestCount();
  // The requests taken from the pool and not yet returned to it (queued,
  // being read, finished or kept for notification).
  u32 GetInProgressCount();
  // Callers inside the device lock or waiting for it.
  u32 GetBusyCount() const { return mu32_Busy.load(); }
  // Times a caller woke the worker.
  u64 GetWakeCount() const { return mu64_Wakes.load(); }
  // True when the worker has started within the time.
  bool WaitWorkerStarted(u32 milliseconds) { return m_Worker.WaitStarted(milliseconds); }
  // The worker's completion callbacks: count and total duration in ticks.
  u64 GetCallbackCount() const { return mu64_Callbacks.load(); }

  // The file's error callback with code, after recording it.
  static void Report(AsynchDiskFile* file, u32 code);

 protected:
  // The device kind: opens name, giving its size, base offset and handle.
  virtual bool RawOpen(const char* name, u64* size, u64* baseOffset, void** handle) = 0;
  virtual void RawClose(void* handle) = 0;
  // Reads transfer.u32_Size bytes at transfer.u64_Position of the entry,
  // storing at most transfer.u32_Capacity of them; sets u32_Count, and
  // u32_Error on failure. Runs on the worker outside the device lock.
  virtual bool TransferBlock(Asynch::Transfer& transfer) = 0;
  // Called by the worker when its wait times out (with a rate).
  virtual void Idle() {}
  // Asked by the device of its transfer in flight; the base does nothing.
  virtual void Abort() {}
  // Looks at a transfer that has ended, under the device lock, before the
  // request is served on; an error it sets is a failed transfer (retried
  // as any other). The base checks nothing.
  virtual void CompletionCheck(Asynch::Transfer& transfer) { static_cast<void>(transfer); }
  // The underlying file's size now; false when the kind cannot tell.
  virtual bool RawSize(void* handle, u64* size) {
    static_cast<void>(handle);
    static_cast<void>(size);
    return false;
  }
  // The completion check of kinds whose files may shrink beneath them: a
  // transfer whose data end past the file's present end fails with
  // LowLevelError. A kind that cannot tell the size records Unsupported
  // and lets the transfer stand.
  void CheckAgainstFileSize(Asynch::Transfer& transfer);

  // Stops and joins the worker and closes the files still open. Every
  // device kind calls it from its destructor, while its own operations
  // still exist.
  void Shutdown();

 private:
  class Worker : public Thread {
   public:
    explicit Worker(AsynchDevice* device) : mp_Device(device) {}
    void Run() override { mp_Device->WorkerLoop(); }

   private:
    AsynchDevice* mp_Device;
  };

  // The device lock as callers take it: the busy counter is raised while
  // they wait for the lock and hold it.
  class BusyScope {
   public:
    explicit BusyScope(AsynchDevice* device) : mp_Device(device) {
      ++mp_Device->mu32_Busy;
      mp_Device->m_Lock.Enter();
    }
    ~BusyScope() {
      mp_Device->m_Lock.Leave();
      --mp_Device->mu32_Busy;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    AsynchDevice* mp_Device;
  };

  bool ValidId(u32 id) const;
  void AddInProgress(Asynch::Request* r);
  void RemoveInProgress(Asynch::Request* r);
  Asynch::Request* FromId(u32 id) const;
  void WorkerLoop();
  void ServiceStep();
  void TransferEnded();
  void Serve(Asynch::Request* r);
  void StartTransfer(u8* buffer, u32 size, u32 capacity, u64 position);
  void Finish(Asynch::Request* r);
  void Fail(Asynch::Request* r, u32 error);
  void FreeRecord(Asynch::Request* r);
  void DrainCompletions();
  bool FinishedLike(Asynch::Request* r, u32* bytes, MBuf** chain);
  Asynch::Cluster* FindCluster(Asynch::FileEntry* entry, u64 position);
  Asynch::Cluster* ChooseCluster();
  void MoveToBack(Asynch::Cluster* c);
  void Empty(Asynch::Cluster* c);
  MBuf* TakeNode();
  Asynch::FileEntry* AcquireEntry(const char* name);
  void ReleaseEntry(Asynch::FileEntry* entry);
  Asynch::RequestQueue* QueueOf(u32 state);

  Lock m_Lock;
  Worker m_Worker;
  Event m_Wake{false, true};
  std::atomic<bool> mb_Stop{false};
  std::atomic<u8> mu8_Done{0};
  bool mb_Started = false;
  u32 mu32_Alignment;
  u32 mu32_BlockSize;
  u32 mu32_ClusterSize;
  u32 mu32_ClusterCount;
  u32 mu32_RequestCount;
  u32 mu32_DirectThreshold;
  u32 mu32_RetryLimit;
  bool mb_RetryForever;
  u32 mu32_IdleMs;
  bool mb_Cache;
  bool mb_GrowPool;
  u32 mu32_Parameter;
  u32 mu32_KindFlag;
  MBufPool m_Pool;
  Asynch::Request* mp_Requests = nullptr;
  // The in-progress table: every record taken from the pool, in no order
  // (each record knows its slot).
  Asynch::Request** mpp_InProgress = nullptr;
  u32 mu32_InProgress = 0;
  std::atomic<u32> mu32_Busy{0};
  // Set by the worker while it serves (under the lock): a caller that
  // queues meanwhile need not wake it.
  bool mb_Running = false;
  std::atomic<u64> mu64_Wakes{0};
  u8* mpu8_Data = nullptr;
  Asynch::Cluster* mp_Clusters = nullptr;
  Asynch::Cluster* mp_LruHead = nullptr;
  Asynch::Cluster* mp_LruTail = nullptr;
  Asynch::RequestQueue m_Urgent;
  Asynch::RequestQueue m_Normal;
  Asynch::RequestQueue m_Finished;
  Asynch::RequestQueue m_Notified;
  Asynch::RequestQueue m_Completions;
  AsynchDiskFile* mp_Files = nullptr;
  Asynch::FileEntry* mp_Entries = nullptr;
  // The request being served (changed under the lock, through SetCurrent,
  // which wakes CloseFile waiting for a transfer of its file) and its
  // transfer.
  Asynch::Request* mp_Current = nullptr;
  std::condition_variable_any m_CurrentChanged;
  // m_Lock as the condition's lock.
  struct LockHold {
    Lock* p_Lock;
    void lock() { p_Lock->Enter(); }
    void unlock() { p_Lock->Leave(); }
  };
  void SetCurrent(Asynch::Request* r);
  Asynch::Cluster* mp_Filling = nullptr;
  Asynch::Transfer m_Transfer;
  bool mb_InFlight = false;
  bool mb_TransferPending = false;
  u32 mu32_Retries = 0;
  std::atomic<u64> mu64_Callbacks{0};
};

// The generic asynchronous device over the files of the device manager,
// under "asynchgeneric:". Its files open with read, binary and random
// access; an unreadable file is refused with Unsupported.
class AsynchGeneric : public AsynchDevice {
 public:
  static constexpr u32 kRawOpenMode = kOpenRead | kOpenBinary | kOpenRandom;
  AsynchGeneric();
  explicit AsynchGeneric(const Setup& setup);
  ~AsynchGeneric() override;

  static Setup DefaultSetup();

 protected:
  bool RawOpen(const char* name, u64* size, u64* baseOffset, void** handle) override;
  void RawClose(void* handle) override;
  bool TransferBlock(Asynch::Transfer& transfer) override;
};

// A file record over a range of a file opened on some device: reads and
// writes address the range, relative to its start, in pieces of at most the
// chunk size, and never pass its end. An empty record has no file, chunk
// size 4096 and start and end -1; an end of -1 is no end.
struct MemoryRange {
  File* p_File = nullptr;
  u32 u32_ChunkSize = 4096;
  i64 i64_Start = -1;
  i64 i64_End = -1;
  u32 u32_Flag = 0;
};

// The range [start, start + length) of file (end -1 when the sum overflows
// or passes the largest position).
MemoryRange MakeMemoryRange(File* file, u64 start, u64 length, u32 flag);
// The bytes transferred (clamped to the range's end), or -1 when the range
// has no file on a device or the device's operation fails.
i64 RangeRead(MemoryRange* range, u64 offset, void* buffer, u32 size);
i64 RangeWrite(MemoryRange* range, u64 offset, const void* buffer, u32 size);
// As RangeRead and RangeWrite, then the file is closed through its device
// and the record emptied (also when the transfer failed).
i64 RangeReadClose(MemoryRange* range, u64 offset, void* buffer, u32 size);
i64 RangeWriteClose(MemoryRange* range, u64 offset, const void* buffer, u32 size);

// Opens path for asynchronous reads: on its own device when that is an
// asynchronous one, else through "asynchgeneric:". Null with the error set.
AsynchDiskFile* OpenAsynch(const char* path, u32 mode);

// A read-ahead stream over a device file: it keeps up to `capacity` bytes
// requested ahead of the reader, as buffer nodes into the device's clusters.
class AsynchReadStream {
 public:
  AsynchReadStream(AsynchDiskFile* file, u32 capacity, u8 priority = 0);
  ~AsynchReadStream();
  AsynchReadStream(const AsynchReadStream&) = delete;
  AsynchReadStream& operator=(const AsynchReadStream&) = delete;

  // Starts a read of the next bytes when none is in flight and fewer than
  // the capacity are buffered.
  void Refill();
  // Takes the read in flight when it has ended; true when it took one.
  bool Take();
  // Copies up to size bytes, waiting for the reads it needs; the count.
  u32 Read(void* buffer, u32 size);
  // Inside the buffered window: skips forward in it. Elsewhere: drops the
  // buffer and the read in flight and restarts at position.
  bool Seek(u64 position);
  // Reads only [start, start + length).
  bool SetRange(u64 start, u64 length);

  // The position of the next byte Read gives.
  u64 Tell() const { return mu64_Position - mu32_Buffered; }
  u32 GetBuffered() const { return mu32_Buffered; }
  u32 GetRequest() const { return mu32_Request; }
  u32 GetRequestsMade() const { return mu32_Requests; }

 private:
  void Drop();
  void Consume(u32 n, u8* out);

  AsynchDiskFile* mp_File;
  u64 mu64_RangeEnd = ~u64{0};
  u64 mu64_Position = 0;  // the next byte to request
  u8 mu8_Priority;
  u32 mu32_Request = 0;
  MBuf* mp_Head = nullptr;
  MBuf* mp_Tail = nullptr;
  u32 mu32_Buffered = 0;
  u32 mu32_Capacity;
  u32 mu32_Requests = 0;
};

}  // namespace Wisp
