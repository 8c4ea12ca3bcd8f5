// The resource loader: the reference ring, the resolve pass and the
// key <-> address tables.

#include "base/loader/loa_loader.h"

#include <cstdio>
#include <unordered_map>

#include "base/bigfile/big_file.h"
#include "base/bigfile/big_swap_table.h"
#include "base/containers/too_hash.h"
#include "base/loader/loa_stream.h"
#include "base/memory/memory_arena.h"
#include "base/text/std_memory.h"
#include "platform/sys/checked.h"

u32 LOA_gh_CurFile = 0;

namespace {

constexpr u32 kEmptyKey = 0xFFFFFFFFu;
void* const kEmptyAddress = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xFFFFFFFFu));
constexpr u32 kTableBits = 15;
// The smallest byte limit of LOA_p_LoadRef.
constexpr u32 kMinByteLimit = 5120;

TOOhash<u32, LOA_tt_KeyAdr, 4> g_Keys;
TOOhash<void*, u32, 4> g_Addresses;
// The load callback that made each key's recorded address; a key its owner
// recorded (LOA_AddAddress) has none, and references of any callback find it.
std::unordered_map<u32, LOA_tdpfn_LoadCallback> g_Loaders;

// Pending references, [head, tail) modulo the capacity.
LOA_tt_Ref* g_Ring = nullptr;
u32 g_Capacity = 0;
u32 g_Head = 0;
u32 g_Tail = 0;

LOA_tdpfn_InterResolve g_InterResolve = nullptr;

// The data the calling thread's last LOA_p_LoadRef delivered.
thread_local const void* tp_LoadedData = nullptr;

void FreeRing() {
  if (g_Ring && MEM_gpo_Main) MEM_gpo_Main->Free(g_Ring);
  g_Ring = nullptr;
  g_Capacity = g_Head = g_Tail = 0;
}

// Makes room for one more reference: the ring is allocated on first use and
// doubles (in order, from the head) instead of overwriting pending ones.
bool b_RingRoom() {
  if (!g_Ring) {
    g_Ring = static_cast<LOA_tt_Ref*>(MEM_gpo_Main->p_Alloc(LOA_kRingSize * sizeof(LOA_tt_Ref)));
    if (!g_Ring) return false;
    g_Capacity = LOA_kRingSize;
    g_Head = g_Tail = 0;
    return true;
  }
  if ((g_Tail + 1) % g_Capacity != g_Head) return true;
  if (g_Capacity > 0x7FFFFFFFu / sizeof(LOA_tt_Ref) / 2) return false;
  const u32 capacity = g_Capacity * 2;
  auto* ring = static_cast<LOA_tt_Ref*>(MEM_gpo_Main->p_Alloc(capacity * sizeof(LOA_tt_Ref)));
  if (!ring) return false;
  const u32 count = (g_Tail + g_Capacity - g_Head) % g_Capacity;
  for (u32 i = 0; i < count; ++i) ring[i] = g_Ring[(g_Head + i) % g_Capacity];
  MEM_gpo_Main->Free(g_Ring);
  g_Ring = ring;
  g_Capacity = capacity;
  g_Head = 0;
  g_Tail = count;
  return true;
}

void WriteOut(void* out, u32 out32, void* address) {
  if (!out) return;
  if (out32)
    *static_cast<u32*>(out) = sys::ToU32(address);
  else
    *static_cast<void**>(out) = address;
}

void Queue(u32 key, void* out, u32 out32, LOA_tdpfn_LoadCallback callback, u32 param, u32 flags) {
  if (!(flags & LOA_kRefCallOnly)) {
    if (key == 0) {
      WriteOut(out, out32, nullptr);
      return;
    }
    key = LOA_h_SwapRef(key);
  }
  if (!MEM_gpo_Main || !b_RingRoom()) {
    sys::ReportFault("LOA_MakeFileRef: no memory for a pending reference; it is dropped");
    WriteOut(out, out32, nullptr);
    return;
  }
  LOA_tt_Ref& ref = g_Ring[g_Tail];
  ref.p_Big = nullptr;
  ref.h_Key = key;
  ref.u32_Param = param;
  ref.p_Out = out;
  ref.b_Out32 = out32;
  ref.pfn_Callback = callback;
  ref.u32_Flags = flags;
  g_Tail = (g_Tail + 1) % g_Capacity;
}

// Runs a callback on a copy of the reference with a clear failure mark;
// `failed` collects the mark it leaves. A load whose reads went past its
// data is refused, whatever its callback returned: it read zeros where its
// data should have been. It gets no address and is named on standard error.
void* p_Call(LOA_tt_Ref ref, u32* failed) {
  if (!ref.pfn_Callback) return nullptr;
  LOA_ClearReadFailed();
  void* result = ref.pfn_Callback(&ref);
  if (!LOA_b_ReadFailed()) return result;
  *failed = 1;
  if (ref.h_Key != 0 && (ref.u32_Flags & LOA_kRefCallOnly) == 0) {
    std::fprintf(stderr, "zem: resource %08X refused: its loader read past the end of its data\n", ref.h_Key);
    return nullptr;
  }
  return result;
}

void RecordHeader(LOA_Recorder* recorder, u32 key, u32 bodySize) {
  const u32 header[2] = {key, bodySize};
  recorder->Append(header, sizeof(header));
}

// One reference with a key: the address it receives.
void* p_ResolveOne(const LOA_tt_Ref& ref, u32 noAddRef, u32* failed) {
  const u32 key = ref.h_Key;
  const bool streaming = LOA_b_IsStreaming() != 0;
  LOA_Recorder* recorder = LOA_p_GetRecorder();
  u32 streamKey = 0;
  u32 bodySize = 0;
  bool header = false;
  if (streaming) {
    header = LOA_b_StreamReadRecordHeader(&streamKey, &bodySize) != 0;
    if (!header) *failed = 1;
  }
  if (LOA_tt_KeyAdr* known = g_Keys.getPtrValue(key)) {
    if (header) LOA_StreamSkip(bodySize);
    if (recorder) RecordHeader(recorder, key, 0);
    // Stored references are outside input: one that names a resource loaded
    // as another kind (another callback made it) gets nothing, as for a
    // missing entry, never an object of the wrong type.
    const auto loader = g_Loaders.find(key);
    if (loader != g_Loaders.end() && ref.pfn_Callback != nullptr && loader->second != ref.pfn_Callback) {
      std::fprintf(stderr, "zem: resource %08X refused: it is loaded as another kind of resource\n", key);
      return nullptr;
    }
    if (!noAddRef) ++known->u32_RefCount;
    return known->p_Address;
  }
  u32 bodyEnd = 0;
  if (streaming) {
    // Records of keys the load does not want are passed over; a stream that
    // runs out ends the search and the key stays unloaded.
    while (header && streamKey != key) {
      LOA_StreamSkip(bodySize);
      header = LOA_b_StreamReadRecordHeader(&streamKey, &bodySize) != 0;
    }
    if (!header) {
      *failed = 1;
      return nullptr;
    }
    if (bodySize == 0) return nullptr;
    bodyEnd = LOA_u32_StreamBeginBody(bodySize);
  }
  u32 at = 0;
  if (recorder) {
    at = recorder->u32_Size();
    RecordHeader(recorder, key, 0);
  }
  LOA_gh_CurFile = key;
  void* result = p_Call(ref, failed);
  if (streaming) LOA_StreamEndBody(bodyEnd);
  if (recorder) recorder->PatchU32(at + 4, recorder->u32_Size() - at - 8);
  if (result) {
    LOA_AddAddress(key, result);
    if (ref.pfn_Callback != nullptr) g_Loaders[key] = ref.pfn_Callback;
  }
  return result;
}

// An entry the bigfile holds but cannot deliver (a file header whose sizes
// do not fit the file, corrupt compressed data, ...): its load is refused,
// and standard error says which entry and why.
void ReportUnreadable(u32 key) {
  std::fprintf(stderr, "zem: resource %08X refused: %s\n", key, BIG_pz_GetLastError());
}

// The key of a recorded address, or 0.
u32 h_KeyOf(void* address) {
  if (!address || address == kEmptyAddress) return 0;
  const u32* key = g_Addresses.getPtrValue(address);
  return key ? *key : 0;
}

// The record of an address; *keyOut (when given) receives the address's key,
// 0 when none. An address whose key was since recorded with another address
// has no record: its counts are not the other object's.
LOA_tt_KeyAdr* pt_RecordOf(void* address, u32* keyOut = nullptr) {
  const u32 key = h_KeyOf(address);
  if (keyOut) *keyOut = key;
  LOA_tt_KeyAdr* record = key ? g_Keys.getPtrValue(key) : nullptr;
  return record && record->p_Address == address ? record : nullptr;
}

}  // namespace

u32 LOA_b_Init() {
  g_Keys.Create(kTableBits, kEmptyKey);
  g_Addresses.Create(kTableBits, kEmptyAddress);
  return LOA_b_CreateSwapRef(100);
}

void LOA_Destroy() {
  {
    TOOhash<u32, LOA_tt_KeyAdr, 4> keys;
    g_Keys.swap(keys);
    TOOhash<void*, u32, 4> addresses;
    g_Addresses.swap(addresses);
  }
  g_Loaders.clear();
  FreeRing();
  LOA_gh_CurFile = 0;
  LOA_go_SwapRef.Destroy();
  LOA_go_SwapRef.Clear();
}

void LOA_MakeFileRef(u32 key, void** out, LOA_tdpfn_LoadCallback callback, u32 param, u32 flags) {
  Queue(key, out, 0, callback, param, flags);
}

void LOA_MakeFileRef(u32 key, u32* out, LOA_tdpfn_LoadCallback callback, u32 param, u32 flags) {
  Queue(key, out, 1, callback, param, flags);
}

void LOA_Resolve(BIG* bigfile, u32 noAddRef) {
  LOA_gh_CurFile = 0;
  u32 failed = LOA_b_ReadFailed();
  // The callbacks' loads move the read bounds; the caller's come back after
  // the pass.
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  while (g_Head != g_Tail) {
    // The head is read again after each callback: callbacks queue references
    // (the ring may grow and move) and the pass handles them too.
    g_Ring[g_Head].p_Big = bigfile;
    const LOA_tt_Ref ref = g_Ring[g_Head];
    if (ref.u32_Flags & LOA_kRefCallOnly) {
      p_Call(ref, &failed);
    } else if (ref.h_Key == 0) {
      WriteOut(ref.p_Out, ref.b_Out32, nullptr);
    } else {
      void* result = p_ResolveOne(ref, noAddRef, &failed);
      WriteOut(ref.p_Out, ref.b_Out32, result);
      if (g_InterResolve) g_InterResolve();
    }
    g_Head = (g_Head + 1) % g_Capacity;
  }
  FreeRing();
  LOA_gh_CurFile = 0;
  LOA_RestoreReadBounds(bounds);
  if (failed)
    LOA_SetReadFailed();
  else
    LOA_ClearReadFailed();
}

void LOA_Reset() {
  FreeRing();
  LOA_gh_CurFile = 0;
}

u32 LOA_u32_PendingCount() { return g_Capacity == 0 ? 0u : (g_Tail + g_Capacity - g_Head) % g_Capacity; }

void LOA_DropPending(u32 count) {
  for (u32 pending = LOA_u32_PendingCount(); pending > count; --pending)
    g_Tail = (g_Tail + g_Capacity - 1) % g_Capacity;
}

LOA_tdpfn_InterResolve STD_IOSetInterResolveCallback(LOA_tdpfn_InterResolve callback) {
  const LOA_tdpfn_InterResolve previous = g_InterResolve;
  g_InterResolve = callback;
  return previous;
}

void* LOA_p_LoadRef(BIG* bigfile, const LOA_tt_Ref* ref, u32* size, u32 table, u32 persistent, u32 byteLimit) {
  u32 ignored;
  if (!size) size = &ignored;
  *size = 0;
  LOA_gu32_MaxBytesRead = byteLimit < kMinByteLimit ? kMinByteLimit : byteLimit;
  void* result = nullptr;
  if (LOA_b_IsStreaming()) {
    if (!table) {
      *size = LOA_u32_Read(nullptr, LOA_kModeAlways);
      result = reinterpret_cast<void*>(static_cast<std::uintptr_t>(1));
    } else {
      const u32 count = LOA_u32_Read(nullptr, LOA_kModeAlways);
      const u64 bytes = static_cast<u64>(count) * BIG_kRefSize;
      if (bytes > LOA_u32_StreamBytesLeft()) {
        LOA_SetReadFailed();
      } else {
        const u32 blockSize = count ? static_cast<u32>(bytes) : BIG_kRefSize;
        if (persistent) {
          result = MEM_gpo_Main->p_Alloc(blockSize);
        } else if (bigfile) {
          BIG_tt_TmpBuffer_* buffer = bigfile->GetBigAccess()->p_BufRead;
          if (BIG::b_RequestTmpBuf(buffer, blockSize)) {
            buffer->u32_Size = blockSize;
            result = buffer->p_Data;
          }
        }
        if (result) {
          auto* refs = static_cast<BIG_tt_Ref_*>(result);
          if (count == 0) STD_memclear(refs, BIG_kRefSize);
          for (u32 i = 0; i < count; ++i) LOA_ReadRef(&refs[i], nullptr, LOA_kModeAlways);
          *size = count;
        }
      }
    }
  } else if (bigfile && ref) {
    const i64_ position = bigfile->i64_KeySearchPos(ref->h_Key);
    if (!position.b_IsAbsent()) {
      if (table) {
        auto* refs = bigfile->pt_RefsReadFileTmpWPos(position, size, persistent);
        if (!refs) ReportUnreadable(ref->h_Key);
        result = refs;
        if (refs && !persistent && LOA_GetReadBounds().pc_Begin == tp_LoadedData && tp_LoadedData) {
          // The data the bounds cover was in the read buffer, which now holds
          // the table: later cursor reads of it must fail.
          LOA_SetReadBounds(nullptr, 0);
          tp_LoadedData = nullptr;
        }
        if (refs) {
          LOA_Record(size, 4);
          LOA_Record(refs, *size * BIG_kRefSize);
        }
      } else {
        result = bigfile->p_ReadFileTmpWPos(position, size, 0, 0);
        if (!result) ReportUnreadable(ref->h_Key);
        if (result) {
          LOA_SetReadBounds(result, *size);
          tp_LoadedData = result;
          LOA_Record(size, 4);
        }
      }
    }
  }
  LOA_gu32_MaxBytesRead = 0xFFFFFFFFu;
  return result;
}

void LOA_AddAddress(u32 key, void* address) {
  LOA_tt_KeyAdr record{address, 1};
  g_Keys.bAddValue(key, record);
  g_Loaders.erase(key);
  g_Addresses.bAddValue(address, key);
}

u32 LOA_b_DeleteAddress(void* address) {
  u32 key;
  LOA_tt_KeyAdr* record = pt_RecordOf(address, &key);
  if (!record) {
    if (key) g_Addresses.bRemoveValue(address);  // a stale entry
    return 1;
  }
  // A count already at 0 (lowered by LOA_SubRefToAddress) is the last
  // reference too, instead of wrapping round.
  if (record->u32_RefCount > 1) {
    --record->u32_RefCount;
    return 0;
  }
  g_Keys.bRemoveValue(key);
  g_Addresses.bRemoveValue(address);
  return 1;
}

void LOA_AddRefToAddress(void* address, u32 n) {
  if (LOA_tt_KeyAdr* record = pt_RecordOf(address)) record->u32_RefCount += n;
}

void LOA_SubRefToAddress(void* address, u32 n) {
  if (LOA_tt_KeyAdr* record = pt_RecordOf(address))
    record->u32_RefCount = record->u32_RefCount > n ? record->u32_RefCount - n : 0;
}

u32 LOA_u32_GetRefCount(void* address) {
  const LOA_tt_KeyAdr* record = pt_RecordOf(address);
  return record ? record->u32_RefCount : 0;
}

u32 LOA_h_AddressSearchKey(void* address, u32* branch) {
  if (branch) *branch = 0;
  u32 key;
  return pt_RecordOf(address, &key) ? key : 0;
}

LOA_tt_KeyAdr* LOA_pt_KeySearchAddress(u32 key, u32) { return g_Keys.getPtrValue(key); }

LOA_tt_KeyAdr* LOA_pt_KeySearchAddressInBranch(u32 key, u32 branch) { return LOA_pt_KeySearchAddress(key, branch); }

void* LOA_pt_KeySearchRealAddress(u32 key, u32 branch) {
  const LOA_tt_KeyAdr* record = LOA_pt_KeySearchAddress(key, branch);
  return record ? record->p_Address : nullptr;
}

u32 LOA_u32_KeyRefCount(u32 key, u32 branch) {
  const LOA_tt_KeyAdr* record = LOA_pt_KeySearchAddress(key, branch);
  return record ? record->u32_RefCount : 0;
}

void LOA_ResolveKey(BIG*, u32* keyField, u32, u32) {
  if (!keyField || *keyField == 0) return;
  *keyField = sys::ToU32(LOA_pt_KeySearchRealAddress(LOA_h_SwapRef(*keyField), 0));
}
