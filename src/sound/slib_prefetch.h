// The stream prefetcher: the heads of chosen stream files read ahead into
// memory within a budget, so that they start without waiting for their first
// blocks.
//
// Callers request a file with a priority; each sound frame the main thread
// (Update) picks the most urgent request that has no buffer yet, sizes and
// allocates its buffer and makes it current; the timer thread (timer task 4)
// reads the current request's bytes; the next Update hands the finished
// buffer to the file's wave data record as its prefetched head. A request
// flagged synchronous is instead read at once when its file's data loads.
//
// Threads: the main thread owns the request table, the budget and the
// current pointer. The timer thread only reads the current request while the
// read state is 1, which it takes from 0 by compare-exchange, and publishes
// the end of the read by storing 2. The main thread touches the current
// request's buffer only after seeing 2, or after taking the state from 0 to 2
// itself (a cancel before the read began): a cancel waits only while a read
// runs, so nothing waits when no timer runs.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

class SLib;
class SLib_file;
struct SLib_tt_Prefetch;

// Bytes read per channel (the head's size is at most channels x this).
constexpr u32 SLib_kPrefetchBlock = 0x6000;
// Request flags: read when the file's data loads, not in the background.
constexpr u32 SLib_kPrefetchSynchronous = 0x1;
// Read states.
constexpr u32 SLib_kReadIdle = 0;
constexpr u32 SLib_kReadRunning = 1;
constexpr u32 SLib_kReadFinished = 2;

struct SLib_tt_PrefetchRequest : public MEM_Allocator_S {
  u32 u32_Key = 0;
  u32 u32_Priority = 0;  // highest asked so far (0-65535)
  u32 u32_Flags = 0;
  u32 u32_Size = 0;      // bytes of the buffer; 0 while not sized or refused
  // The head: owned by the request until it is linked to the file's wave
  // data record, which then frees it on detach.
  SLib_tt_Prefetch* pt_Buffer = nullptr;
  SLib_file* po_File = nullptr;
};

class SLib_prefetch : public MEM_Allocator_S {
 public:
  SLib_prefetch() = default;
  virtual ~SLib_prefetch();
  SLib_prefetch(const SLib_prefetch&) = delete;
  SLib_prefetch& operator=(const SLib_prefetch&) = delete;

  // Main thread, once per sound frame: picks and sizes the next request.
  virtual void Update();
  // Takes a request out of the read: current no more.
  virtual void Cancel(SLib_tt_PrefetchRequest* request);

  // A stream file's request found or made (nothing with a budget of 0); a
  // higher priority raises it and the flags become (flags | set) & ~clear.
  // Sets and sample containers pass it on to their members.
  void Request(SLib_file* file, u32 priority, u32 clear, u32 set) { RequestFile(file, priority, clear, set, 0); }
  // The same by key; with a budget of 0 only an existing request.
  const SLib_tt_PrefetchRequest* pt_RequestKey(u32 key, u32 priority, u32 clear, u32 set);
  void RequestKey(u32 key, u32 priority, u32 clear, u32 set) { (void)pt_RequestKey(key, priority, clear, set); }
  const SLib_tt_PrefetchRequest* pt_FindRequest(u32 key) const;
  // A stream file's request goes with its buffer (cancelled first when it is
  // being read); sets and sample containers drop their members'.
  void Drop(SLib_file* file) { DropFile(file, 0); }
  // 1 when the file's head is in memory (for a set: every member flagged
  // for prefetch; for a sample container: every stream or set member).
  u32 b_IsDone(SLib_file* file) const { return b_IsDoneFile(file, 0); }
  // The file's data loads: a synchronous request reads its head now. 1 when
  // it did.
  u32 LoadWithData(SLib_file* file);
  // The current request, plus the requests neither loaded nor synchronous.
  u32 u32_GetPendingCount() const;
  // Library shutdown: every request goes.
  void ReleaseAll();
  // Engine reinit: synchronous requests with their file stay; the rest go.
  void Reinit();
  // Timer thread: reads the current request's bytes.
  void TimerTask();

  // Prefetch streams now reading or waiting (the stream usage counts them).
  u32 u32_StreamsInUse() const { return u32_GetPendingCount(); }
  const SLib_tt_PrefetchRequest* pt_Current() const { return mpt_Current.load(std::memory_order_acquire); }
  u32 u32_ReadState() const { return mu32_ReadState.load(std::memory_order_acquire); }

  u32 mu32_BlockSize = SLib_kPrefetchBlock;
  u32 mu32_Budget = 0;
  u32 mu32_Used = 0;
  // Timer ticks served and engine reinits seen.
  std::atomic<u32> mu32_Services{0};
  u32 mu32_Resets = 0;

 protected:
  std::atomic<SLib_tt_PrefetchRequest*> mpt_Current{nullptr};
  std::atomic<u32> mu32_ReadState{SLib_kReadIdle};

 private:
  SLib_tt_PrefetchRequest* pt_Find(u32 key) const;
  void RequestFile(SLib_file* file, u32 priority, u32 clear, u32 set, u32 depth);
  void DropFile(SLib_file* file, u32 depth);
  u32 b_IsDoneFile(SLib_file* file, u32 depth) const;
  // Gives back the request's bytes and frees it with its buffer (through
  // the wave data record when the record holds the buffer).
  void FreeRequest(SLib_tt_PrefetchRequest* request, SLib_file* file);
  // A new head of the request's size for the request's file.
  void AllocateBuffer(SLib_tt_PrefetchRequest* request);

  std::vector<std::unique_ptr<SLib_tt_PrefetchRequest>> mapt_Requests;  // sorted by key
};

// The platform prefetcher: completes a finished read and waits for a running
// one on cancel.
class SLib_prefetch_S : public SLib_prefetch {
 public:
  void Update() override;
  void Cancel(SLib_tt_PrefetchRequest* request) override;
};

// Timer task 4 of the library.
void SLib_prefetch_TimerTask(SLib* library);
