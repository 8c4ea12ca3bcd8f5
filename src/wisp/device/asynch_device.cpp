/*
 * Serves file reads in the background: callers queue requests under the device lock, and one
 * worker thread carries them out in turn, straight into the caller's buffer or through a set of
 * cached clusters. SubmitRequest fills a record and wakes the worker; Serve uses cached data and
 * starts a transfer for what is lacking, and TransferEnded judges the outcome. A finished request
 * goes to its callback or waits until its id is redeemed. The read-ahead stream builds on these
 * requests, while memory ranges use plain file calls.
 */
#include "wisp/device/asynch_device.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "wisp/device/device_manager.h"
#include "wisp/hash/checksum.h"
#include "wisp/string/text_routines.h"

namespace Wisp {

using Asynch::Cluster;
using Asynch::FileEntry;
using Asynch::Request;
using Asynch::RequestQueue;

namespace {

// u32_Flags of a request record: bit 15 marks it free, the 15 bits below count its uses. The count
// becomes the upper half of the id.
constexpr u32 kFreeMark = 0x8000;
constexpr u32 kUseMask = 0x7FFF;


bool SameName(const char* a, const char* b, bool ignoreCase) {
  if (!ignoreCase) return std::strcmp(a, b) == 0;
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  return *a == *b;
}

// Lower case is used when the device ignores case, so names that SameName treats as equal hash
// alike. Only the first 255 characters count; AcquireEntry compares the names as well.
u32 NameHash(const char* name, bool ignoreCase) {
  char lowered[256];
  std::size_t n = 0;
  for (; name[n] != 0 && n < sizeof(lowered) - 1; ++n) lowered[n] = ignoreCase ? AsciiLower(name[n]) : name[n];
  lowered[n] = 0;
  return Crc32String(lowered);
}

u32 Min32(u64 a, u64 b) { return static_cast<u32>(a < b ? a : b); }

}  // namespace

// ---------------------------------------------------------------------------
// Device

void AsynchDevice::SetCurrent(Request* r) {
  // CloseFile waits on this condition until the worker has left its file, so a change of
  // mp_Current must be announced here.
  mp_Current = r;
  m_CurrentChanged.notify_all();
}

// Zero alignment, block size and blocks per cluster become 1. The request count stops at 0xFFFF
// because an id keeps the record's index in 16 bits. A rate of 4 gives an idle wait of 1000 / 4 =
// 250 ms; 0 or a rate above 1000 gives 0, and the worker then waits without a limit.
// mu32_ClusterSize is computed from mu32_BlockSize, which must therefore be declared before it.
AsynchDevice::AsynchDevice(const Setup& setup)
    : m_Worker(this),
      mu32_Alignment(setup.u32_Alignment != 0 ? setup.u32_Alignment : 1),
      mu32_BlockSize(setup.u32_BlockSize != 0 ? setup.u32_BlockSize : 1),
      mu32_ClusterSize(mu32_BlockSize * (setup.u32_BlocksPerCluster != 0 ? setup.u32_BlocksPerCluster : 1)),
      mu32_ClusterCount(setup.u32_ClusterCount),
      mu32_RequestCount(setup.u32_RequestCount < 0xFFFF ? setup.u32_RequestCount : 0xFFFF),
      mu32_DirectThreshold(mu32_ClusterSize / 2),
      mu32_RetryLimit(setup.u32_Retry & ~kRetryForever),
      mb_RetryForever((setup.u32_Retry & kRetryForever) != 0),
      mu32_IdleMs(setup.u32_Rate != 0 ? 1000 / setup.u32_Rate : 0),
      mb_Cache(setup.b_FileEntryCache),
      mb_GrowPool(setup.u32_NodeCount == 0),
      mu32_Parameter(setup.u32_Parameter),
      mu32_KindFlag(setup.u32_KindFlag),
      m_Pool(nullptr, setup.u32_NodeCount) {
  SetId(kTypeId);
  mp_Requests = NewArray<Request>(mu32_RequestCount, nullptr, "Wisp::AsynchDevice::Requests");
  mpu8_Data = static_cast<u8*>(MemoryFacade::Allocate(kAllocateRaw,
                                                      static_cast<std::size_t>(mu32_ClusterCount) * mu32_ClusterSize,
                                                      nullptr, mu32_Alignment, "Wisp::AsynchDevice::DataCluster"));
  mp_Clusters = NewArray<Cluster>(mu32_ClusterCount, nullptr, "Wisp::AsynchDevice::Cluster");
  mpp_InProgress = NewArray<Request*>(mu32_RequestCount, nullptr, "Wisp::AsynchDevice::InProgress");
  if (mp_Requests == nullptr || mpu8_Data == nullptr || mp_Clusters == nullptr ||
      (mpp_InProgress == nullptr && mu32_RequestCount != 0)) {
    // Without its tables the device takes no request.
    SetError(Error::OutOfMemory);
    // Zero counts keep the loops here and in the destructor away from missing tables, and make
    // ValidId refuse every id.
    mu32_RequestCount = 0;
    mu32_ClusterCount = 0;
  }
  for (u32 i = 0; i < mu32_RequestCount; ++i) {
    mp_Requests[i].u32_Flags = kFreeMark | 1;
    // Record 3 starts with the id (1 << 16) | 3 = 65539. The use count starts at 1, so 0 can mean
    // "no request".
    mp_Requests[i].u32_Id = (1u << 16) | i;
  }
  for (u32 i = 0; i < mu32_ClusterCount; ++i) {
    Cluster* c = &mp_Clusters[i];
    c->pu8_Data = mpu8_Data + static_cast<std::size_t>(i) * mu32_ClusterSize;
    c->p_Prev = mp_LruTail;
    if (mp_LruTail != nullptr) {
      mp_LruTail->p_Next = c;
    } else {
      mp_LruHead = c;
    }
    mp_LruTail = c;
  }
  m_Worker.SetName(setup.pz_ThreadName);
  m_Worker.SetPriority(setup.i32_Priority);
  mb_Started = m_Worker.Start();
}

// The worker must have ended before its tables go, and the chains are released while the clusters
// their nodes point into still exist.
AsynchDevice::~AsynchDevice() {
  Shutdown();
  for (u32 i = 0; i < mu32_RequestCount; ++i) {
    ReleaseChain(mp_Requests[i].p_Chain);
    mp_Requests[i].p_Chain = nullptr;
  }
  DeleteArray(mp_Requests);
  DeleteArray(mpp_InProgress);
  DeleteArray(mp_Clusters);
  if (mpu8_Data != nullptr) MemoryFacade::Free(kFreeRaw, mpu8_Data);
}

void AsynchDevice::Shutdown() {
  if (mb_Started) {
    mb_Stop = true;
    m_Wake.Set();
    m_Worker.Join(0);
    mb_Started = false;
  }
  while (mp_Files != nullptr) CloseFile(mp_Files);
}

void AsynchDevice::Report(AsynchDiskFile* file, u32 code) {
  if (file != nullptr) {
    SetErrorAndNotify(code, file);
  } else {
    SetError(code);
  }
}

// ---------------------------------------------------------------------------
// Files and entries

FileEntry* AsynchDevice::AcquireEntry(const char* name) {
  const u32 hash = NameHash(name, NamesIgnoreCase());
  // With the cache on, opening a name again shares the entry and with it the cached clusters; with
  // it off, each open gets an entry of its own.
  if (mb_Cache) {
    for (FileEntry* e = mp_Entries; e != nullptr; e = e->p_Next) {
      if (e->u32_Hash == hash && SameName(e->az_Name, name, NamesIgnoreCase())) {
        ++e->u32_RefCount;
        return e;
      }
    }
  }
  if (std::strlen(name) >= sizeof(FileEntry::az_Name)) {
    SetError(Error::Overflow);
    return nullptr;
  }
  u64 size = 0;
  u64 base = 0;
  void* handle = nullptr;
  if (!RawOpen(name, &size, &base, &handle)) return nullptr;
  FileEntry* e = NewObject<FileEntry>(nullptr, "Wisp::Asynch::FileEntry");
  if (e == nullptr) {
    RawClose(handle);
    SetError(Error::OutOfMemory);
    return nullptr;
  }
  std::strcpy(e->az_Name, name);
  e->u64_Size = size;
  e->u64_BaseOffset = base;
  e->p_Handle = handle;
  e->u32_RefCount = 1;
  e->u32_Hash = hash;
  if (mb_Cache) {
    e->b_Shared = true;
    e->p_Next = mp_Entries;
    mp_Entries = e;
  }
  return e;
}

// The last release closes the raw file. The clusters must forget the entry before it is deleted:
// FindCluster matches by address, and a later entry at the same address would be served this
// file's data.
void AsynchDevice::ReleaseEntry(FileEntry* entry) {
  if (--entry->u32_RefCount != 0) return;
  RawClose(entry->p_Handle);
  if (entry->b_Shared) {
    for (FileEntry** at = &mp_Entries; *at != nullptr; at = &(*at)->p_Next) {
      if (*at == entry) {
        *at = entry->p_Next;
        break;
      }
    }
  }
  for (u32 i = 0; i < mu32_ClusterCount; ++i)
    if (mp_Clusters[i].p_Owner == entry) Empty(&mp_Clusters[i]);
  DeleteObject(entry);
}

File* AsynchDevice::Open(const char* name, u32 mode) {
  if (mode >= kMaxOpenMode) {
    SetError(Error::Unsupported);
    return nullptr;
  }
  BusyScope scope(this);
  FileEntry* entry = AcquireEntry(name);
  if (entry == nullptr) return nullptr;
  AsynchDiskFile* file = NewObject<AsynchDiskFile>(nullptr, "Wisp::AsynchDiskFile", this, entry);
  if (file == nullptr) {
    ReleaseEntry(entry);
    SetError(Error::OutOfMemory);
    if (pfn_ErrorCallback != nullptr) pfn_ErrorCallback(p_ErrorUser, this, nullptr, Error::OutOfMemory);
    return nullptr;
  }
  file->mp_Next = mp_Files;
  mp_Files = file;
  return file;
}

// Cancels the file's requests, waits for the worker to let go of the file, and only then releases
// the entry, because a running transfer still uses its raw handle. Raising mu32_Busy makes the
// worker yield after a transfer.
void AsynchDevice::CloseFile(AsynchDiskFile* file) {
  if (file == nullptr) return;
  ++mu32_Busy;
  m_Lock.Enter();
  CancelAll(file);
  // The worker may be inside a transfer for the file: wait until it has
  // moved on (the lock is left while waiting).
  LockHold held{&m_Lock};
  m_CurrentChanged.wait(held, [&] { return mp_Current == nullptr || mp_Current->p_File != file; });
  for (AsynchDiskFile** at = &mp_Files; *at != nullptr; at = &(*at)->mp_Next) {
    if (*at == file) {
      *at = file->mp_Next;
      break;
    }
  }
  ReleaseEntry(file->mp_Entry);
  m_Lock.Leave();
  --mu32_Busy;
  DeleteObject(file);
}

// ---------------------------------------------------------------------------
// Requests

bool AsynchDevice::ValidId(u32 id) const {
  // The whole id must match, not just the index. FreeRecord changes the use count, so an id kept
  // after its request was freed fails here even when the record is in use again.
  const u32 index = id & 0xFFFF;
  return id != 0 && index < mu32_RequestCount && mp_Requests[index].u32_Id == id &&
         mp_Requests[index].u32_State != Asynch::kFree;
}

Request* AsynchDevice::FromId(u32 id) const { return &mp_Requests[id & 0xFFFF]; }

u32 AsynchDevice::GetFreeRequestCount() {
  BusyScope scope(this);
  return mu32_RequestCount - mu32_InProgress;
}

u32 AsynchDevice::GetInProgressCount() {
  BusyScope scope(this);
  return mu32_InProgress;
}

void AsynchDevice::AddInProgress(Request* r) {
  r->u32_Slot = mu32_InProgress;
  mpp_InProgress[mu32_InProgress++] = r;
}

void AsynchDevice::RemoveInProgress(Request* r) {
  // The last entry fills the gap, so removal needs no search. Removing A from [A, B, C] gives [C,
  // B], and C's slot changes from 2 to 0. A record that is not in the array is ignored.
  const u32 slot = r->u32_Slot;
  if (slot >= mu32_InProgress || mpp_InProgress[slot] != r) return;
  Request* last = mpp_InProgress[--mu32_InProgress];
  mpp_InProgress[slot] = last;
  last->u32_Slot = slot;
}

// Priority 1 goes to the urgent queue, any other value to the normal one. A null buffer asks for
// cluster memory, which Serve links into a chain instead of copying. Returns 0 when no record is
// free.
u32 AsynchDevice::SubmitRequest(AsynchDiskFile* file, void* buffer, u32 size, u64 position, AsynchCallback callback,
                                void* user, u8 priority, bool directAllowed) {
  Request* r = nullptr;
  bool wake = false;
  {
    BusyScope scope(this);
    for (u32 i = 0; i < mu32_RequestCount && r == nullptr; ++i)
      if (mp_Requests[i].u32_State == Asynch::kFree) r = &mp_Requests[i];
    if (r == nullptr) {
      Report(file, Error::OutOfRequests);
      return 0;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    r->b_Aligned = buffer != nullptr && address % mu32_Alignment == 0 && position % mu32_BlockSize == 0 &&
                   size % mu32_BlockSize == 0;
    r->u32_Flags &= ~kFreeMark;
    r->u64_Position = position;
    r->p_File = file;
    r->b_KeepForNotification = false;
    r->pu8_Destination = static_cast<u8*>(buffer);
    r->pu8_Start = static_cast<u8*>(buffer);
    r->p_Chain = nullptr;
    r->b_DirectAllowed = directAllowed;
    r->u32_Error = 0;
    r->u32_Remaining = size;
    r->u32_Read = 0;
    r->u32_Size = size;
    r->pfn_Callback = callback;
    r->p_User = user;
    r->o_Done.Reset();
    AddInProgress(r);
    if (priority == 1) {
      r->u32_State = Asynch::kQueuedUrgent;
      m_Urgent.PushBack(r);
    } else {
      r->u32_State = Asynch::kQueuedNormal;
      m_Normal.PushBack(r);
    }
    // A worker that is serving takes the request when its step ends.
    wake = !mb_Running;
  }
  const u32 id = r->u32_Id;
  if (wake) {
    ++mu64_Wakes;
    m_Wake.Set();
  }
  return id;
}

// Hands over the result and frees the record, so an id can be redeemed once. A failed request
// yields 0 bytes even if part of it was read. A chain given to the caller is detached from the
// record first, or FreeRecord would release it too.
bool AsynchDevice::FinishedLike(Request* r, u32* bytes, MBuf** chain) {
  if (r->u32_State != Asynch::kFinished) return false;
  if (!m_Finished.Remove(r)) return false;  // a notification request: the worker frees it
  *bytes = r->u32_Error != 0 ? 0 : r->u32_Read;
  if (r->u32_Error != 0) SetError(r->u32_Error);
  if (chain != nullptr) {
    *chain = r->p_Chain;
    r->p_Chain = nullptr;
  }
  FreeRecord(r);
  return true;
}

bool AsynchDevice::Result(u32 id, u32* bytes) { return TakeResult(id, bytes, nullptr); }

// False means the request is still under way. An unknown or already redeemed id gives true with 0
// bytes and a TimeOut error, so a caller that polls until true comes to an end.
bool AsynchDevice::TakeResult(u32 id, u32* bytes, MBuf** chain) {
  BusyScope scope(this);
  if (chain != nullptr) *chain = nullptr;
  if (!ValidId(id)) {
    *bytes = 0;
    SetError(Error::TimeOut);
    return true;
  }
  return FinishedLike(FromId(id), bytes, chain);
}

bool AsynchDevice::IsFinished(u32 id) {
  BusyScope scope(this);
  if (!ValidId(id)) {
    SetError(Error::TimeOut);
    return true;
  }
  return FromId(id)->u32_State == Asynch::kFinished;
}

// The event belongs to the record, not to the request, so each round looks the id up again under
// the lock. Once the request is freed its id no longer matches and the wait ends.
void AsynchDevice::Wait(u32 id) {
  for (;;) {
    Event* done = nullptr;
    {
      BusyScope scope(this);
      if (!ValidId(id)) return;
      const u32 state = FromId(id)->u32_State;
      if (state == Asynch::kFinished || state == Asynch::kNotified) return;
      done = &FromId(id)->o_Done;
    }
    // The record may be reused meanwhile: wait briefly and look again.
    done->WaitFor(10);
  }
}

// Works only until the request ends, since Finish reads the flag to choose the queue. With a
// callback set the flag has no effect.
bool AsynchDevice::SetKeepForNotification(u32 id, bool keep) {
  BusyScope scope(this);
  if (!ValidId(id)) return false;
  Request* r = FromId(id);
  if (r->u32_State != Asynch::kQueuedNormal && r->u32_State != Asynch::kQueuedUrgent &&
      r->u32_State != Asynch::kReading)
    return false;
  r->b_KeepForNotification = keep;
  return true;
}

void AsynchDevice::ResetReadHandle(Asynch::ReadHandle* handle) {
  if (handle->u32_Request != 0) Cancel(handle->u32_Request);
  ReleaseChain(handle->p_Received);
  ReleaseChain(handle->p_Consuming);
  *handle = Asynch::ReadHandle{};
}

u32 AsynchDevice::PendingSize() {
  BusyScope scope(this);
  return mp_Current != nullptr ? mp_Current->u32_Size + 52 : 0;
}

u32 AsynchDevice::NthRequest(u32 state, u32 n) {
  BusyScope scope(this);
  const RequestQueue* queue = state == Asynch::kFinished ? &m_Finished : QueueOf(state);
  if (queue == nullptr) return 0;
  const Request* r = queue->Head();
  for (; r != nullptr && n != 0; --n) r = r->p_Next;
  return r != nullptr ? r->u32_Id : 0;
}

// kFinished is left out because such requests sit in either m_Finished or m_Completions. A request
// being read is in no queue.
RequestQueue* AsynchDevice::QueueOf(u32 state) {
  switch (state) {
    case Asynch::kQueuedNormal: return &m_Normal;
    case Asynch::kQueuedUrgent: return &m_Urgent;
    case Asynch::kNotified: return &m_Notified;
    default: return nullptr;
  }
}

// A queued or finished request is freed at once, and a callback still due is not called. One being
// read is only marked kAborting; TransferEnded lets the worker free it later. False means an
// unknown id or a transfer still in flight, during which the buffer must stay valid.
bool AsynchDevice::Cancel(u32 id) {
  BusyScope scope(this);
  if (!ValidId(id)) return false;
  Request* r = FromId(id);
  if (r->u32_State == Asynch::kReading) {
    r->u32_State = Asynch::kAborting;
    Abort();
    ReleaseChain(r->p_Chain);
    r->p_Chain = nullptr;
    return !(mp_Current == r && mb_InFlight);
  }
  if (r->u32_State == Asynch::kFinished) {
    if (!m_Finished.Remove(r) && !m_Completions.Remove(r)) return true;
    FreeRecord(r);
    return true;
  }
  RequestQueue* queue = QueueOf(r->u32_State);
  if (queue != nullptr) {
    queue->Remove(r);
    FreeRecord(r);
  }
  return true;
}

void AsynchDevice::CancelAll(AsynchDiskFile* file) {
  BusyScope scope(this);
  // Backwards: a cancelled entry leaves its slot to the last entry, which
  // has been visited already.
  for (u32 i = mu32_InProgress; i-- > 0;) {
    if (i >= mu32_InProgress) continue;
    Request* r = mpp_InProgress[i];
    if (file == nullptr || r->p_File == file) Cancel(r->u32_Id);
  }
}

// The record must already be out of its queue. Its use count runs from 1 to 0x7FFF and then
// returns to 1: 1 % 0x7FFF + 1 = 2, but 0x7FFF % 0x7FFF + 1 = 1. Setting the event releases a
// thread in Wait whose request was cancelled.
void AsynchDevice::FreeRecord(Request* r) {
  RemoveInProgress(r);
  ReleaseChain(r->p_Chain);
  r->p_Chain = nullptr;
  r->u32_State = Asynch::kFree;
  r->p_File = nullptr;
  r->pfn_Callback = nullptr;
  r->p_User = nullptr;
  const u32 use = (r->u32_Flags & kUseMask) % kUseMask + 1;
  r->u32_Flags = kFreeMark | use;
  r->u32_Id = (use << 16) | static_cast<u32>(r - mp_Requests);
  r->o_Done.Set();
}

void AsynchDevice::Finish(Request* r) {
  r->o_Done.Set();
  if (r->pfn_Callback != nullptr) {
    r->u32_State = Asynch::kFinished;
    m_Completions.PushBack(r);
  } else if (r->b_KeepForNotification) {
    r->u32_State = Asynch::kNotified;
    m_Notified.PushBack(r);
  } else {
    r->u32_State = Asynch::kFinished;
    m_Finished.PushBack(r);
  }
}

// An aborted request is freed without a report or a callback. Any other error is reported, and the
// request then finishes like a successful one so that its owner learns of it.
void AsynchDevice::Fail(Request* r, u32 error) {
  if (mp_Current == r) SetCurrent(nullptr);
  r->u32_Error = error;
  ReleaseChain(r->p_Chain);
  r->p_Chain = nullptr;
  if (error == Error::OperationAborted) {
    FreeRecord(r);
    return;
  }
  Report(r->p_File, error);
  Finish(r);
}

// Empties the file's clusters that overlap the range, so later reads fetch the bytes anew. Ends
// are exclusive: a cluster holding bytes 0 to 65535 survives an invalidation from 65536. An end
// that overflows becomes the largest value.
void AsynchDevice::InvalidateRange(AsynchDiskFile* file, u64 start, u64 length) {
  BusyScope scope(this);
  const u64 from = file->mu64_BaseOffset + start;
  u64 end = from + length;
  if (end < from) end = ~u64{0};
  for (u32 i = 0; i < mu32_ClusterCount; ++i) {
    Cluster* c = &mp_Clusters[i];
    if (c->p_Owner != file->mp_Entry || c->i64_Offset < 0) continue;
    const u64 offset = static_cast<u64>(c->i64_Offset);
    if (offset < end && from < offset + c->u32_Valid) Empty(c);
  }
}

// ---------------------------------------------------------------------------
// Clusters and nodes

Cluster* AsynchDevice::FindCluster(FileEntry* entry, u64 position) {
  for (u32 i = 0; i < mu32_ClusterCount; ++i) {
    Cluster* c = &mp_Clusters[i];
    if (c->p_Owner != entry || c->i64_Offset < 0 || c->u32_Valid == 0) continue;
    const u64 offset = static_cast<u64>(c->i64_Offset);
    if (position >= offset && position < offset + c->u32_Valid) return c;
  }
  return nullptr;
}

// Picks the cluster to refill. A reference count above 1 means nodes still point into it, so it is
// passed over. u32_Use holds the retries its data cost: the first cluster from the old end with 0
// is taken, otherwise the one with the fewest. With 2, 1, 1 from the head the second wins. Null
// means all are in use.
Cluster* AsynchDevice::ChooseCluster() {
  Cluster* best = nullptr;
  for (Cluster* c = mp_LruHead; c != nullptr; c = c->p_Next) {
    if (c->GetRefCount() != 1) continue;
    if (c->u32_Use == 0) return c;
    if (best == nullptr || c->u32_Use < best->u32_Use) best = c;
  }
  return best;
}

void AsynchDevice::MoveToBack(Cluster* c) {
  if (c == mp_LruTail) return;
  if (c->p_Prev != nullptr) {
    c->p_Prev->p_Next = c->p_Next;
  } else {
    mp_LruHead = c->p_Next;
  }
  c->p_Next->p_Prev = c->p_Prev;
  c->p_Prev = mp_LruTail;
  c->p_Next = nullptr;
  mp_LruTail->p_Next = c;
  mp_LruTail = c;
}

void AsynchDevice::Empty(Cluster* c) {
  c->p_Owner = nullptr;
  c->i64_Offset = -1;
  c->u32_Valid = 0;
  c->u32_Use = 0;
}

MBuf* AsynchDevice::TakeNode() {
  MBuf* node = m_Pool.Pop();
  if (node == nullptr && mb_GrowPool && m_Pool.Grow(kGrowNodes)) node = m_Pool.Pop();
  return node;
}

// ---------------------------------------------------------------------------
// Worker

void AsynchDevice::StartTransfer(u8* buffer, u32 size, u32 capacity, u64 position) {
  // Only describes the transfer; WorkerLoop carries it out after leaving the lock. The retry count
  // starts afresh with each new transfer.
  m_Transfer.p_Entry = mp_Current->p_File->mp_Entry;
  m_Transfer.pu8_Buffer = buffer;
  m_Transfer.u32_Size = size;
  m_Transfer.u32_Capacity = capacity;
  m_Transfer.u64_Position = position;
  m_Transfer.u32_Count = 0;
  m_Transfer.u32_Error = 0;
  m_Transfer.u32_ClusterSize = mu32_ClusterSize;
  mu32_Retries = 0;
  mb_InFlight = true;
  mb_TransferPending = true;
}

// Runs on the worker under the lock. It takes what the clusters already hold, then finishes or
// fails the request or starts one transfer; ServiceStep calls it again after that has ended.
void AsynchDevice::Serve(Request* r) {
  FileEntry* entry = r->p_File->mp_Entry;
  while (r->u32_Remaining != 0) {
    Cluster* c = FindCluster(entry, r->u64_Position);
    if (c == nullptr) break;
    MoveToBack(c);
    const u64 offset = static_cast<u64>(c->i64_Offset);
    // With offset 65536, 65536 valid bytes and position 131000 this is at most 72 bytes; the loop
    // then looks for the next cluster.
    const u32 n = Min32(r->u32_Remaining, offset + c->u32_Valid - r->u64_Position);
    u8* source = c->pu8_Data + (r->u64_Position - offset);
    if (r->pu8_Destination != nullptr) {
      std::memcpy(r->pu8_Destination, source, n);
      r->pu8_Destination += n;
    } else {
      MBuf* last = r->p_Chain;
      while (last != nullptr && last->p_Next != nullptr) last = last->p_Next;
      if (last != nullptr && last->p_Source == c && last->pu8_Data + last->u32_Length == source) {
        last->u32_Length += n;
      } else {
        MBuf* node = TakeNode();
        if (node == nullptr) return Fail(r, Error::OutOfMBufs);
        // This reference keeps ChooseCluster from refilling the cluster while the receiver reads
        // its bytes in place.
        c->AddRef();
        node->u32_Length = n;
        node->p_Source = c;
        node->pu8_Data = source;
        if (last != nullptr) {
          last->p_Next = node;
        } else {
          r->p_Chain = node;
        }
      }
    }
    r->u64_Position += n;
    r->u32_Remaining -= n;
    r->u32_Read += n;
  }
  if (r->u32_Remaining != 0) {
    // A rest of at least half a cluster may go straight to the caller's buffer, without a copy.
    // With blocks of 2048, 5000 bytes round up to a size of 6144, while the capacity stays at
    // 5000, the room left in the buffer.
    if (r->pu8_Destination != nullptr && r->b_DirectAllowed && r->u32_Remaining >= mu32_DirectThreshold) {
      const u64 rounded = (static_cast<u64>(r->u32_Remaining) + mu32_BlockSize - 1) / mu32_BlockSize * mu32_BlockSize;
      mp_Filling = nullptr;
      StartTransfer(r->pu8_Destination, Min32(rounded, 0xFFFFFFFFu), r->u32_Remaining, r->u64_Position);
      return;
    }
    Cluster* c = ChooseCluster();
    if (c == nullptr) return Fail(r, Error::OutOfMemory);
    // The transfer covers the whole cluster around the position, cut to the file. With clusters of
    // 65536, position 70000 gives 65536 to 131072, or to 100000 if the file ends there.
    u64 start = r->u64_Position / mu32_ClusterSize * mu32_ClusterSize;
    u64 end = start + mu32_ClusterSize;
    const u64 fileStart = entry->u64_BaseOffset;
    const u64 fileEnd = entry->u64_BaseOffset + entry->u64_Size;
    if (start < fileStart) start = fileStart;
    if (end > fileEnd) end = fileEnd;
    // Nothing of the file lies there: the request asks past its end.
    if (r->u64_Position >= end || r->u64_Position < start) return Fail(r, Error::OutOfRange);
    // The old contents are forgotten before they are overwritten. With u32_Valid at 0, FindCluster
    // passes the cluster over until the transfer has succeeded.
    Empty(c);
    c->p_Owner = entry;
    c->i64_Offset = static_cast<i64>(start);
    mp_Filling = c;
    StartTransfer(c->pu8_Data, static_cast<u32>(end - start), static_cast<u32>(end - start), start);
    return;
  }
  // A read into the caller's buffer gets a node too, so TakeResult can return a chain for it.
  // pu8_Destination has moved on, hence pu8_Start.
  if (r->pu8_Start != nullptr && r->p_Chain == nullptr) {
    MBuf* node = TakeNode();
    if (node == nullptr) return Fail(r, Error::OutOfMBufs);
    node->u32_Length = r->u32_Size;
    node->pu8_Data = r->pu8_Start;
    r->p_Chain = node;
  }
  SetCurrent(nullptr);
  Finish(r);
}

// Repeats the transfer, fails the request or records what arrived. With a retry limit of 2, the
// first two failures are repeated and the third fails the request. A device that retries forever
// reports that one and repeats it as well. An abort ends the retries at once.
void AsynchDevice::TransferEnded() {
  mb_InFlight = false;
  Request* r = mp_Current;
  if (r == nullptr) return;
  Cluster* filling = mp_Filling;
  if (m_Transfer.u32_Error != 0) {
    const bool passed = mu32_Retries >= mu32_RetryLimit;
    if (r->u32_State == Asynch::kAborting || (passed && !mb_RetryForever)) {
      mp_Filling = nullptr;
      if (filling != nullptr) Empty(filling);
      return Fail(r,
                  r->u32_State == Asynch::kAborting ? static_cast<u32>(Error::OperationAborted) : m_Transfer.u32_Error);
    }
    if (passed) Report(r->p_File, Error::LowLevelError);
    ++mu32_Retries;
    m_Transfer.u32_Count = 0;
    m_Transfer.u32_Error = 0;
    mb_InFlight = true;
    mb_TransferPending = true;
    return;
  }
  mp_Filling = nullptr;
  if (filling != nullptr) {
    // The data is kept even if this request was aborted meanwhile, so other requests can use it.
    filling->u32_Valid = m_Transfer.u32_Count;
    filling->u32_Use = mu32_Retries;
    if (filling->u32_Valid == 0) Empty(filling);
  }
  if (r->u32_State == Asynch::kAborting) return Fail(r, Error::OperationAborted);
  if (filling != nullptr) {
    // The data ended before the file's end: the file changed beneath us.
    if (m_Transfer.u32_Count == 0) Fail(r, Error::LowLevelError);
    return;  // the service step goes on serving the request from the cluster
  }
  const u32 n = Min32(m_Transfer.u32_Count, r->u32_Remaining);
  if (n < r->u32_Remaining) return Fail(r, Error::LowLevelError);
  r->pu8_Destination += n;
  r->u64_Position += n;
  r->u32_Read += n;
  r->u32_Remaining = 0;
}

// Goes on until a transfer is in flight or both queues are empty. An urgent request goes before
// the normal ones but does not interrupt the current one.
void AsynchDevice::ServiceStep() {
  while (!mb_InFlight) {
    if (mp_Current == nullptr) {
      Request* r = m_Urgent.PopFront();
      if (r == nullptr) r = m_Normal.PopFront();
      if (r == nullptr) return;
      r->u32_State = Asynch::kReading;
      SetCurrent(r);
    }
    Serve(mp_Current);
  }
}

// The record is freed and the lock left before the callback runs, so a callback can submit new
// requests. The id it receives can no longer be redeemed with TakeResult.
void AsynchDevice::DrainCompletions() {
  for (;;) {
    AsynchCallback callback = nullptr;
    u32 result = 0;
    void* user = nullptr;
    void* file = nullptr;
    u32 value = 0;
    {
      LockScope scope(&m_Lock);
      Request* r = m_Completions.PopFront();
      if (r == nullptr) return;
      callback = r->pfn_Callback;
      result = r->u32_Error != 0 ? 0 : r->u32_Read;
      user = r->p_User;
      file = r->p_File;
      value = r->u32_Id;
      FreeRecord(r);
    }
    ++mu64_Callbacks;
    callback(result, user, file, value);
  }
}

// Locked steps judge the last transfer and serve the queues; callbacks and the transfer itself run
// unlocked. mb_Running is cleared under the lock, so a new request is either seen by ServiceStep
// or its caller finds false and sets the wake event.
void AsynchDevice::WorkerLoop() {
  while (!mb_Stop) {
    const bool woke = mu32_IdleMs != 0 ? m_Wake.WaitFor(mu32_IdleMs) : m_Wake.Wait() == kWaitSignalled;
    if (mb_Stop) break;
    if (!woke) {
      Idle();
      continue;
    }
    for (;;) {
      {
        LockScope scope(&m_Lock);
        mb_Running = true;
        if (mu8_Done.exchange(0) != 0) {
          CompletionCheck(m_Transfer);
          TransferEnded();
        }
        ServiceStep();
        // Nothing in flight: the worker goes back to its wait, so callers
        // that queue from now on wake it.
        if (!mb_TransferPending) mb_Running = false;
      }
      DrainCompletions();
      if (!mb_TransferPending || mb_Stop) break;
      // The transfer runs outside the lock: callers go on queueing.
      if (!TransferBlock(m_Transfer) && m_Transfer.u32_Error == 0) m_Transfer.u32_Error = Error::LowLevelError;
      mb_TransferPending = false;
      mu8_Done = 1;
      // Callers waiting for the lock go first.
      if (mu32_Busy.load() != 0) std::this_thread::yield();
    }
  }
}

// Fails a transfer that reached past the file's present size: 200 bytes from position 900 end at
// 1100, beyond a size of 1000. If the size cannot be read, the transfer stands.
void AsynchDevice::CheckAgainstFileSize(Asynch::Transfer& transfer) {
  if (transfer.u32_Error != 0 || transfer.p_Entry == nullptr) return;
  u64 size = 0;
  if (!RawSize(transfer.p_Entry->p_Handle, &size)) {
    SetError(Error::Unsupported);
    return;
  }
  const u64 end = transfer.p_Entry->u64_BaseOffset + size;
  if (transfer.u64_Position + transfer.u32_Count > end) transfer.u32_Error = Error::LowLevelError;
}

// ---------------------------------------------------------------------------
// Files

AsynchDiskFile::AsynchDiskFile(AsynchDevice* device, Asynch::FileEntry* entry)
    : File(device, kFileReadable | kFileSeekable),
      mp_Device(device),
      mp_Entry(entry),
      mu64_Size(entry->u64_Size),
      mu64_BaseOffset(entry->u64_BaseOffset) {}

// Callers count positions from the start of the file, requests from the start of the raw file,
// hence the base offset. The length is cut to the file: 200 bytes at 900 of 1000 become 100.
u32 AsynchDiskFile::ReadAt(void* buffer, u32 length, u64 position, AsynchCallback callback, void* user, u8 priority) {
  if (position >= mu64_Size) {
    AsynchDevice::Report(this, Error::OutOfRange);
    return 0;
  }
  const u32 granted = Min32(length, mu64_Size - position);
  return mp_Device->SubmitRequest(this, buffer, granted, mu64_BaseOffset + position, callback, user, priority);
}

u32 AsynchDiskFile::ReadNext(void* buffer, u32 length, AsynchCallback callback, void* user, u8 priority) {
  const u32 id = ReadAt(buffer, length, mu64_Position, callback, user, priority);
  // The position moves when the request is queued, so calls in a row read successive parts. It
  // stays advanced if the read fails later.
  if (id != 0) mu64_Position += Min32(length, mu64_Size - mu64_Position);
  return id;
}

// The null buffer makes Serve link the cached clusters into a chain instead of copying them.
u32 AsynchDiskFile::ReadClustersAt(u32 length, u64 position, AsynchCallback callback, void* user, u8 priority) {
  return ReadAt(nullptr, length, position, callback, user, priority);
}

u32 AsynchDiskFile::ReadClustersNext(u32 length, AsynchCallback callback, void* user, u8 priority) {
  return ReadNext(nullptr, length, callback, user, priority);
}

// The callback fills a slot on this stack, so the reply has to be awaited. Callbacks run on the
// worker thread; a call from one would wait for the very thread that must answer.
u32 AsynchDiskFile::ReadSync(void* buffer, u32 length, u64 position, u8 priority) {
  ReplySlot slot;
  if (ReadAt(buffer, length, position, &ReplySlotCallback, &slot, priority) == 0) return 0;
  return slot.WaitReply(nullptr);
}

u32 AsynchDiskFile::ReadSyncNext(void* buffer, u32 length, u8 priority) {
  const u32 n = ReadSync(buffer, length, mu64_Position, priority);
  mu64_Position += n;
  return n;
}

bool AsynchDiskFile::Read(void* buffer, u32 size, u32* count) {
  *count = 0;
  if (AtEnd()) return false;
  *count = ReadSyncNext(buffer, size, 0);
  return *count != 0;
}

bool AsynchDiskFile::Write(const void*, u32, u32* count) {
  *count = 0;
  SetError(Error::Unsupported);
  return false;
}

bool AsynchDiskFile::Remaining(u64* bytes) {
  *bytes = mu64_Position < mu64_Size ? mu64_Size - mu64_Position : 0;
  return true;
}

bool AsynchDiskFile::Seek(i64 position) {
  if (position == -1) {
    mu64_Position = mu64_Size;
    return true;
  }
  if (position < 0 || static_cast<u64>(position) > mu64_Size) {
    SetErrorAndNotify(Error::OutOfRange, this);
    return false;
  }
  mu64_Position = static_cast<u64>(position);
  return true;
}

bool AsynchDiskFile::Tell(u64* position) {
  *position = mu64_Position;
  return true;
}

// ---------------------------------------------------------------------------
// Generic device

AsynchDevice::Setup AsynchGeneric::DefaultSetup() {
  Setup setup;
  setup.pz_ThreadName = "Wisp::AsynchGeneric";
  setup.i32_Priority = Thread::kPriorityAboveNormal;
  setup.u32_Parameter = 150;
  setup.u32_KindFlag = 1;
  return setup;
}

AsynchGeneric::AsynchGeneric() : AsynchGeneric(DefaultSetup()) {}

AsynchGeneric::AsynchGeneric(const Setup& setup) : AsynchDevice(setup) {
  SetPrefixes("asynchgeneric:\0");
  if (GetDeviceManager() != nullptr) GetDeviceManager()->RegisterDevice(this);
}

// The base destructor would be too late: the worker and the closing of files use TransferBlock and
// RawClose, and this class's overrides are out of reach once its destructor is done.
AsynchGeneric::~AsynchGeneric() { Shutdown(); }

bool AsynchGeneric::RawOpen(const char* name, u64* size, u64* baseOffset, void** handle) {
  DeviceManager* manager = GetDeviceManager();
  if (manager == nullptr) {
    SetError(Error::DeviceNotFound);
    return false;
  }
  File* file = manager->Open(name, kRawOpenMode);
  if (file == nullptr) return false;
  if ((file->GetCapabilities() & kFileReadable) == 0) {
    manager->Close(file);
    SetError(Error::Unsupported);
    return false;
  }
  *size = FileSize(file);
  *baseOffset = 0;
  *handle = file;
  return true;
}

void AsynchGeneric::RawClose(void* handle) {
  auto* file = static_cast<File*>(handle);
  file->GetDevice()->Close(file);
}

bool AsynchGeneric::TransferBlock(Asynch::Transfer& transfer) {
  auto* file = static_cast<File*>(transfer.p_Entry->p_Handle);
  if (!FileSeek(file, static_cast<i64>(transfer.u64_Position))) {
    transfer.u32_Error = Error::LowLevelError;
    return false;
  }
  // The size may be rounded up to whole blocks; the capacity keeps the read inside the buffer. A
  // read that fails ends the loop without an error, and TransferEnded judges by the count.
  const u32 wanted = transfer.u32_Size < transfer.u32_Capacity ? transfer.u32_Size : transfer.u32_Capacity;
  while (transfer.u32_Count < wanted) {
    u32 got = 0;
    if (!FileRead(file, transfer.pu8_Buffer + transfer.u32_Count, wanted - transfer.u32_Count, &got)) break;
    transfer.u32_Count += got;
  }
  return true;
}

// The cast is valid only for files of a device whose type name is "Asynch". A path on any other
// device is opened with "asynchgeneric:" in front, which reads it through the generic device.
AsynchDiskFile* OpenAsynch(const char* path, u32 mode) {
  DeviceManager* manager = GetDeviceManager();
  if (manager == nullptr) {
    SetError(Error::DeviceNotFound);
    return nullptr;
  }
  Device* device = manager->FindDevice(path);
  if (device != nullptr && std::strcmp(device->GetTypeName(), "Asynch") == 0)
    return static_cast<AsynchDiskFile*>(manager->Open(path, mode));
  char generic[DeviceManager::kMaxPath + 1];
  const int n = std::snprintf(generic, sizeof(generic), "asynchgeneric:%s", path);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof(generic)) {
    SetError(Error::Overflow);
    return nullptr;
  }
  device = manager->FindDevice(generic);
  if (device == nullptr || std::strcmp(device->GetTypeName(), "Asynch") != 0) {
    SetError(Error::DeviceNotFound);
    return nullptr;
  }
  return static_cast<AsynchDiskFile*>(manager->Open(generic, kOpenWrite | kOpenCreate | kOpenBinary));
}

// ---------------------------------------------------------------------------
// Memory ranges

MemoryRange MakeMemoryRange(File* file, u64 start, u64 length, u32 flag) {
  MemoryRange range;
  range.p_File = file;
  range.i64_Start = static_cast<i64>(start);
  const u64 end = start + length;
  constexpr u64 kLargest = 0x7FFFFFFFFFFFFFFFull;
  // An end of -1 means no limit. Start 100 with the largest 64-bit length wraps to 99, below the
  // start, so that range is open-ended.
  range.i64_End = end < start || end > kLargest ? -1 : static_cast<i64>(end);
  range.u32_Flag = flag;
  return range;
}

namespace {

// The bytes of the range from offset on that a transfer of size may
// touch; false when the range cannot be addressed.
bool RangeSpan(MemoryRange* range, u64 offset, u32 size, u64* position, u32* bytes) {
  // With start 100, end 150, offset 30 and size 50, the position is 130 and 20 bytes remain. At or
  // past the end 0 bytes remain, which succeeds without a seek.
  if (range->p_File == nullptr || range->p_File->GetDevice() == nullptr || range->i64_Start < 0) {
    SetError(Error::BadParameter);
    return false;
  }
  *position = static_cast<u64>(range->i64_Start) + offset;
  if (*position < offset) {
    SetError(Error::OutOfRange);
    return false;
  }
  *bytes = size;
  if (range->i64_End >= 0) {
    const u64 end = static_cast<u64>(range->i64_End);
    *bytes = *position >= end ? 0 : Min32(size, end - *position);
  }
  return *bytes == 0 || FileSeek(range->p_File, static_cast<i64>(*position));
}

u32 Chunk(const MemoryRange* range, u32 left) {
  return range->u32_ChunkSize != 0 && range->u32_ChunkSize < left ? range->u32_ChunkSize : left;
}

void CloseRange(MemoryRange* range) {
  if (range->p_File != nullptr && range->p_File->GetDevice() != nullptr)
    range->p_File->GetDevice()->Close(range->p_File);
  *range = MemoryRange{};
}

}  // namespace

i64 RangeRead(MemoryRange* range, u64 offset, void* buffer, u32 size) {
  u64 position = 0;
  u32 bytes = 0;
  if (!RangeSpan(range, offset, size, &position, &bytes)) return -1;
  auto* out = static_cast<u8*>(buffer);
  u32 done = 0;
  while (done < bytes) {
    u32 got = 0;
    if (!FileRead(range->p_File, out + done, Chunk(range, bytes - done), &got)) {
      // The end of the file ends the read; anything else fails it.
      if (FileAtEnd(range->p_File)) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

i64 RangeWrite(MemoryRange* range, u64 offset, const void* buffer, u32 size) {
  u64 position = 0;
  u32 bytes = 0;
  if (!RangeSpan(range, offset, size, &position, &bytes)) return -1;
  const auto* in = static_cast<const u8*>(buffer);
  u32 done = 0;
  while (done < bytes) {
    u32 put = 0;
    // A write without progress is a failure, even though earlier chunks have already been written.
    if (!FileWrite(range->p_File, in + done, Chunk(range, bytes - done), &put) || put == 0) return -1;
    done += put;
  }
  return done;
}

// The range is closed and emptied even when the read fails, so the caller must not use its file
// afterwards.
i64 RangeReadClose(MemoryRange* range, u64 offset, void* buffer, u32 size) {
  const i64 n = RangeRead(range, offset, buffer, size);
  CloseRange(range);
  return n;
}

i64 RangeWriteClose(MemoryRange* range, u64 offset, const void* buffer, u32 size) {
  const i64 n = RangeWrite(range, offset, buffer, size);
  CloseRange(range);
  return n;
}

// ---------------------------------------------------------------------------
// Read-ahead stream

AsynchReadStream::AsynchReadStream(AsynchDiskFile* file, u32 capacity, u8 priority)
    : mp_File(file), mu8_Priority(priority), mu32_Capacity(capacity) {
  Refill();
}

AsynchReadStream::~AsynchReadStream() { Drop(); }

// Keeps at most one read under way and asks for the free room, cut to the rest of the file and of
// the range. Capacity 65536 with 16384 buffered allows 49152; 10000 bytes left in the file make it
// 10000. If no request could be queued, the id stays 0 and a later call tries again.
void AsynchReadStream::Refill() {
  if (mu32_Request != 0 || mu32_Buffered >= mu32_Capacity) return;
  const u64 size = mp_File->Size();
  if (mu64_Position >= size) return;
  u64 next = mu32_Capacity - mu32_Buffered;
  if (next > size - mu64_Position) next = size - mu64_Position;
  if (mu64_RangeEnd != ~u64{0}) {
    if (mu64_Position >= mu64_RangeEnd) return;
    if (next > mu64_RangeEnd - mu64_Position) next = mu64_RangeEnd - mu64_Position;
  }
  if (next == 0) return;
  mu32_Request = mp_File->ReadClustersAt(static_cast<u32>(next), mu64_Position, nullptr, nullptr, mu8_Priority);
  if (mu32_Request != 0) ++mu32_Requests;
}

// True means only that the request is over. A failed one adds nothing to the buffer and starts no
// further read.
bool AsynchReadStream::Take() {
  if (mu32_Request == 0 || !mp_File->GetAsynchDevice()->IsFinished(mu32_Request)) return false;
  u32 bytes = 0;
  MBuf* chain = nullptr;
  mp_File->GetAsynchDevice()->TakeResult(mu32_Request, &bytes, &chain);
  mu32_Request = 0;
  if (bytes == 0) {
    ReleaseChain(chain);
    return true;
  }
  if (mp_Tail != nullptr) {
    mp_Tail->p_Next = chain;
  } else {
    mp_Head = chain;
  }
  for (mp_Tail = chain; mp_Tail->p_Next != nullptr;) mp_Tail = mp_Tail->p_Next;
  mu32_Buffered += bytes;
  mu64_Position += bytes;
  Refill();
  return true;
}

void AsynchReadStream::Consume(u32 n, u8* out) {
  while (n != 0 && mp_Head != nullptr) {
    MBuf* node = mp_Head;
    const u32 k = node->u32_Length < n ? node->u32_Length : n;
    if (out != nullptr) {
      std::memcpy(out, node->pu8_Data, k);
      out += k;
    }
    node->pu8_Data += k;
    node->u32_Length -= k;
    mu32_Buffered -= k;
    n -= k;
    if (node->u32_Length == 0) {
      mp_Head = node->p_Next;
      // The node is cut off first, since ReleaseChain would otherwise give back the nodes still to
      // be read.
      node->p_Next = nullptr;
      ReleaseChain(node);
      if (mp_Head == nullptr) mp_Tail = nullptr;
    }
  }
}

u32 AsynchReadStream::Read(void* buffer, u32 size) {
  auto* out = static_cast<u8*>(buffer);
  u32 copied = 0;
  while (copied < size) {
    if (mu32_Buffered != 0) {
      const u32 n = mu32_Buffered < size - copied ? mu32_Buffered : size - copied;
      Consume(n, out + copied);
      copied += n;
      Refill();
      continue;
    }
    Refill();
    // An empty buffer and no request mean that nothing is left to read or no read could be queued.
    if (mu32_Request == 0) break;
    const u32 request = mu32_Request;
    mp_File->GetAsynchDevice()->Wait(request);
    Take();
    if (mu32_Buffered == 0) break;  // the read failed
  }
  return copied;
}

void AsynchReadStream::Drop() {
  if (mu32_Request != 0) {
    // Cluster reads have no destination: an aborted one frees itself.
    mp_File->GetAsynchDevice()->Cancel(mu32_Request);
    mu32_Request = 0;
  }
  ReleaseChain(mp_Head);
  mp_Head = nullptr;
  mp_Tail = nullptr;
  mu32_Buffered = 0;
}

bool AsynchReadStream::Seek(u64 position) {
  // A target within the buffered data is reached by skipping, and a read in flight stays useful
  // because it continues from mu64_Position. Any other target drops the buffer and the read.
  if (position >= Tell() && position <= mu64_Position) {
    Consume(static_cast<u32>(position - Tell()), nullptr);
    Refill();
    return true;
  }
  Drop();
  if ((mp_File->GetCapabilities() & kFileSeekable) == 0) {
    SetError(Error::Unsupported);
    SetError(Error::OutOfRange);
    return false;
  }
  if (position > mp_File->Size()) {
    SetError(Error::OutOfRange);
    return false;
  }
  mu64_Position = position;
  Refill();
  return true;
}

bool AsynchReadStream::SetRange(u64 start, u64 length) {
  // The largest value stands for "no end". A sum that overflows gets it too, so a huge length sets
  // no limit.
  mu64_RangeEnd = start + length < start ? ~u64{0} : start + length;
  // Data buffered or in flight may lie beyond the new end: start afresh.
  Drop();
  mu64_Position = start;
  return Seek(start);
}

}  // namespace Wisp
