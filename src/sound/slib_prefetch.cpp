// The stream prefetcher: requests, the main thread's choice of the next
// read, the timer thread's read and the synchronous read at data load.

#include "sound/slib_prefetch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "sound/slib_file_kinds.h"
#include "sound/slib_file_set.h"
#include "sound/slib_files.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"

namespace {

// Sets and containers may name each other: walks of their members stop at
// this depth.
constexpr u32 kMemberDepth = 8;

// The members of a set or a sample container, else null.
const std::vector<SLib_file*>* pt_Members(SLib_file* file) {
  // The kind selects the cast and the cast confirms it; a mismatch yields null like any file
  // without members.
  if (file->mu16_Kind == SLib_kFileSet) {
    if (auto* set = dynamic_cast<SLib_set*>(file)) return &set->mapo_Members;
  } else if (file->mu16_Kind == SLib_kFileSampleParams) {
    if (auto* container = dynamic_cast<SLib_smp*>(file)) return &container->mapo_Members;
  }
  return nullptr;
}

// The head's size: a block per channel, at most the data.
u32 u32_HeadSize(const SLib_wave_data* data) {
  // The product is formed in 64 bits so it can't wrap. Two channels ask for 0xC000 bytes, but a
  // stream of only 0x9000 bytes gets a head of 0x9000.
  const u64 blocks = static_cast<u64>(data->u32_Channels()) * SLib_kPrefetchBlock;
  return static_cast<u32>(std::min<u64>(blocks, data->mu32_DataSize));
}

}  // namespace

SLib_prefetch::~SLib_prefetch() { ReleaseAll(); }

// ---- Requests.

SLib_tt_PrefetchRequest* SLib_prefetch::pt_Find(u32 key) const {
  // The binary search relies on the table staying sorted by key, which insertion and Reinit both
  // preserve.
  auto at = std::lower_bound(mapt_Requests.begin(), mapt_Requests.end(), key,
                             [](const std::unique_ptr<SLib_tt_PrefetchRequest>& r, u32 k) { return r->u32_Key < k; });
  return at != mapt_Requests.end() && (*at)->u32_Key == key ? at->get() : nullptr;
}

const SLib_tt_PrefetchRequest* SLib_prefetch::pt_FindRequest(u32 key) const { return pt_Find(key); }

const SLib_tt_PrefetchRequest* SLib_prefetch::pt_RequestKey(u32 key, u32 priority, u32 clear, u32 set) {
  if (mu32_Budget == 0) return pt_Find(key);
  auto at = std::lower_bound(mapt_Requests.begin(), mapt_Requests.end(), key,
                             [](const std::unique_ptr<SLib_tt_PrefetchRequest>& r, u32 k) { return r->u32_Key < k; });
  if (at == mapt_Requests.end() || (*at)->u32_Key != key) {
    auto request = std::make_unique<SLib_tt_PrefetchRequest>();
    request->u32_Key = key;
    // Inserting at the lower bound keeps the order. Requests are held by pointer, so their
    // addresses survive the vector's moves and the current pointer stays valid.
    at = mapt_Requests.insert(at, std::move(request));
  }
  SLib_tt_PrefetchRequest* request = at->get();
  priority = std::min<u32>(priority, 0xFFFF);
  // Only a strictly higher priority changes the flags. A new request starts at priority 0, so
  // asking with 0 creates it but leaves its flags at 0.
  if (priority > request->u32_Priority) {
    request->u32_Priority = priority;
    // A bit present in both masks ends up cleared: flags 1 with set 2 and clear 1 give (1 | 2) &
    // ~1 = 2.
    request->u32_Flags = ((request->u32_Flags | set) & ~clear) & 0xFFFF;
  }
  return request;
}

void SLib_prefetch::RequestFile(SLib_file* file, u32 priority, u32 clear, u32 set, u32 depth) {
  if (file == nullptr || mu32_Budget == 0 || depth > kMemberDepth) return;
  if (file->mu16_Kind == SLib_kFileStream) {
    RequestKey(file->mu32_Key, priority, clear, set);
    return;
  }
  if (const std::vector<SLib_file*>* members = pt_Members(file))
    for (SLib_file* member : *members) RequestFile(member, priority, clear, set, depth + 1);
}

void SLib_prefetch::FreeRequest(SLib_tt_PrefetchRequest* request, SLib_file* file) {
  // The file recorded when the buffer was made takes precedence over the caller's.
  if (request->po_File != nullptr) file = request->po_File;
  if (request->pt_Buffer != nullptr) {
    // The min keeps the unsigned total from wrapping below 0.
    mu32_Used -= std::min(mu32_Used, request->u32_Size);
    SLib_wave_data* data = file != nullptr ? file->pt_GetData() : nullptr;
    // If the wave data record holds this very buffer, detaching frees it; deleting it here as well
    // would free it twice. A buffer the record does not hold still belongs to the request.
    if (data != nullptr && data->mpt_Prefetch == request->pt_Buffer)
      data->DetachPrefetch();
    else
      delete request->pt_Buffer;
    request->pt_Buffer = nullptr;
  }
}

void SLib_prefetch::DropFile(SLib_file* file, u32 depth) {
  if (file == nullptr || depth > kMemberDepth) return;
  if (file->mu16_Kind == SLib_kFileStream) {
    auto at = std::find_if(mapt_Requests.begin(), mapt_Requests.end(),
                           [&](const std::unique_ptr<SLib_tt_PrefetchRequest>& r) { return r->u32_Key == file->mu32_Key; });
    if (at == mapt_Requests.end()) return;
    // The timer thread may be writing into the buffer, so the read is ended before the buffer is
    // freed and the request erased.
    Cancel(at->get());
    FreeRequest(at->get(), file);
    mapt_Requests.erase(at);
    return;
  }
  if (const std::vector<SLib_file*>* members = pt_Members(file))
    for (SLib_file* member : *members) DropFile(member, depth + 1);
}

u32 SLib_prefetch::b_IsDoneFile(SLib_file* file, u32 depth) const {
  if (file == nullptr || depth > kMemberDepth) return 0;
  if (file->mu16_Kind == SLib_kFileStream) {
    const SLib_wave_data* data = file->pt_GetData();
    // Both parts count: a head with no request in the table is not reported as done.
    return pt_Find(file->mu32_Key) != nullptr && data != nullptr && data->mpt_Prefetch != nullptr;
  }
  if (file->mu16_Kind == SLib_kFileSet) {
    auto* set = dynamic_cast<SLib_set*>(file);
    if (set == nullptr) return 0;
    // Members and parameters are walked in step up to the shorter list. A set with no flagged
    // members counts as done.
    for (size_t i = 0; i < set->mapo_Members.size() && i < set->mat_Params.size(); ++i)
      if ((set->mat_Params[i].u32_Flags & 0xC) != 0 && !b_IsDoneFile(set->mapo_Members[i], depth + 1)) return 0;
    return 1;
  }
  if (file->mu16_Kind == SLib_kFileSampleParams) {
    for (SLib_file* member : *pt_Members(file))
      if (member != nullptr && (member->mu16_Kind == SLib_kFileStream || member->mu16_Kind == SLib_kFileSet) &&
          !b_IsDoneFile(member, depth + 1))
        return 0;
    return 1;
  }
  return 0;
}

u32 SLib_prefetch::u32_GetPendingCount() const {
  // The current request already has its buffer, so the loop below skips it and it is counted here
  // exactly once.
  u32 count = pt_Current() != nullptr ? 1 : 0;
  for (const auto& r : mapt_Requests)
    if (r->pt_Buffer == nullptr && (r->u32_Flags & SLib_kPrefetchSynchronous) == 0) ++count;
  return count;
}

void SLib_prefetch::AllocateBuffer(SLib_tt_PrefetchRequest* request) {
  // The request's size and file must be set beforehand. The budget is charged here and given back
  // in FreeRequest.
  mu32_Used += request->u32_Size;
  auto* buffer = new SLib_tt_Prefetch;
  buffer->u32_Length = request->u32_Size;
  // At least one byte is allocated, and the trailing parentheses zero the block.
  buffer->pu8_Bytes.reset(new u8[std::max<u32>(request->u32_Size, 1)]());
  buffer->po_File = request->po_File;
  request->pt_Buffer = buffer;
}

// ---- The main thread's frame.

void SLib_prefetch::Update() {
  // One read is in flight at a time; nothing new is chosen until the current request is completed
  // or cancelled.
  if (mu32_Budget == 0 || pt_Current() != nullptr) return;
  SLib_tt_PrefetchRequest* chosen = nullptr;
  for (const auto& r : mapt_Requests) {
    if (r->pt_Buffer != nullptr || (r->u32_Flags & SLib_kPrefetchSynchronous) != 0) continue;
    // The strict comparison lets the lowest key win among equal priorities, as the table is sorted
    // by key.
    if (chosen == nullptr || r->u32_Priority > chosen->u32_Priority) chosen = r.get();
  }
  if (chosen == nullptr || SLib_gpo_Main == nullptr) return;
  SLib_file* file = SLib_gpo_Main->po_FindFile(chosen->u32_Key);
  SLib_wave_data* data = file != nullptr ? file->pt_GetData() : nullptr;
  if (data == nullptr) return;
  chosen->u32_Size = u32_HeadSize(data);
  chosen->po_File = file;
  // The sum is taken in 64 bits to avoid wrapping. With a budget of 0x400000 and 0x3FA000 used, a
  // head of 0xC000 would reach 0x406000 and is refused.
  if (static_cast<u64>(mu32_Used) + chosen->u32_Size > mu32_Budget) {
    // Stays pending (and chosen again next frame).
    chosen->u32_Size = 0;
    return;
  }
  AllocateBuffer(chosen);
  // Published last: the release store pairs with the timer thread's acquire load, which then sees
  // the size, file and buffer complete.
  mpt_Current.store(chosen, std::memory_order_release);
}

void SLib_prefetch::Cancel(SLib_tt_PrefetchRequest* request) {
  if (request != nullptr && pt_Current() == request) {
    // The pointer is cleared before the state returns to idle. In the other order the timer thread
    // could claim the idle state and still find the old request.
    mpt_Current.store(nullptr, std::memory_order_release);
    mu32_ReadState.store(SLib_kReadIdle, std::memory_order_release);
  }
}

void SLib_prefetch_S::Update() {
  SLib_tt_PrefetchRequest* current = mpt_Current.load(std::memory_order_acquire);
  if (current != nullptr && mu32_ReadState.load(std::memory_order_acquire) == SLib_kReadFinished) {
    SLib_wave_data* data = current->po_File != nullptr ? current->po_File->pt_GetData() : nullptr;
    // A record that holds another head keeps it; this one stays the
    // request's.
    if (data != nullptr) data->b_AttachPrefetch(current->pt_Buffer);
    mpt_Current.store(nullptr, std::memory_order_release);
    mu32_ReadState.store(SLib_kReadIdle, std::memory_order_release);
  }
  // The slot is free again by now, so the next request can be chosen in the same frame.
  SLib_prefetch::Update();
}

void SLib_prefetch_S::Cancel(SLib_tt_PrefetchRequest* request) {
  if (request == nullptr || pt_Current() != request) return;
  // Before the read began the state is taken back at once; while it runs,
  // the read is waited for.
  for (;;) {
    // Set anew on each pass, because a failed exchange overwrites it with the state it found.
    u32 state = SLib_kReadIdle;
    // Moving from idle to finished shuts the timer thread out, since it can start only from idle.
    if (mu32_ReadState.compare_exchange_strong(state, SLib_kReadFinished, std::memory_order_acq_rel)) break;
    if (state == SLib_kReadFinished) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SLib_prefetch::Cancel(request);
}

// ---- Reads.

void SLib_prefetch::TimerTask() {
  // Counts each tick, including those with nothing to read.
  mu32_Services.fetch_add(1, std::memory_order_relaxed);
  if (pt_Current() == nullptr) return;
  u32 state = SLib_kReadIdle;
  // Claims the read; if the state is already running or finished, this tick does nothing.
  if (!mu32_ReadState.compare_exchange_strong(state, SLib_kReadRunning, std::memory_order_acq_rel)) return;
  // Read again under state 1: the main thread changes it only at state 0 or
  // 2.
  SLib_tt_PrefetchRequest* current = mpt_Current.load(std::memory_order_acquire);
  if (current == nullptr) {
    mu32_ReadState.store(SLib_kReadIdle, std::memory_order_release);
    return;
  }
  SLib_wave_data* data = current->po_File->pt_GetData();
  data->u32_ReadCached(current->pt_Buffer->pu8_Bytes.get(), data->mu32_DataOffset, current->u32_Size);
  // The release store makes the bytes just read visible to the main thread once it loads the
  // finished state.
  mu32_ReadState.store(SLib_kReadFinished, std::memory_order_release);
}

void SLib_prefetch_TimerTask(SLib* library) {
  if (library != nullptr && library->mpo_Prefetcher != nullptr) library->mpo_Prefetcher->TimerTask();
}

u32 SLib_prefetch::LoadWithData(SLib_file* file) {
  SLib_wave_data* data = file != nullptr ? file->pt_GetData() : nullptr;
  if (data == nullptr) return 0;
  SLib_tt_PrefetchRequest* request = pt_Find(file->mu32_Key);
  // Background requests are left to the timer thread, and a request that already has a buffer is
  // not read twice.
  if (request == nullptr || request->pt_Buffer != nullptr || (request->u32_Flags & SLib_kPrefetchSynchronous) == 0)
    return 0;
  request->po_File = file;
  request->u32_Size = u32_HeadSize(data);
  if (static_cast<u64>(mu32_Used) + request->u32_Size > mu32_Budget) {
    request->u32_Size = 0;
    return 0;
  }
  AllocateBuffer(request);
  // Reads on the calling thread and attaches the head only afterwards, without touching the
  // current pointer or the read state.
  data->u32_Read(request->pt_Buffer->pu8_Bytes.get(), data->mu32_DataOffset, request->u32_Size);
  data->b_AttachPrefetch(request->pt_Buffer);
  return 1;
}

// ---- Reinit and release.

void SLib_prefetch::Reinit() {
  ++mu32_Resets;
  // The current request may be among those freed below, so its read has to end first.
  Cancel(mpt_Current.load(std::memory_order_acquire));
  std::vector<std::unique_ptr<SLib_tt_PrefetchRequest>> kept;
  for (auto& r : mapt_Requests) {
    if ((r->u32_Flags & SLib_kPrefetchSynchronous) != 0 && r->po_File != nullptr) {
      // Kept requests retain their buffers and their relative order, so the new table is still
      // sorted by key.
      kept.push_back(std::move(r));
      continue;
    }
    FreeRequest(r.get(), nullptr);
  }
  mapt_Requests = std::move(kept);
}

void SLib_prefetch::ReleaseAll() {
  Cancel(mpt_Current.load(std::memory_order_acquire));
  // Null is enough for the file, because both places that allocate a buffer record the file in the
  // request first.
  for (auto& r : mapt_Requests) FreeRequest(r.get(), nullptr);
  mapt_Requests.clear();
  mapt_Requests.shrink_to_fit();
}
