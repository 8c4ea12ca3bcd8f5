// The resource loader.
//
// Resources refer to one another by 32-bit bigfile keys. A loader that needs
// another resource queues a reference (LOA_MakeFileRef): the key, the field
// that receives the resource's address and the load callback of the
// resource's kind. A resolve pass (LOA_Resolve) handles the queue first in,
// first out, including references that callbacks queue meanwhile: a key
// already loaded gets its address and one more reference; a new key is
// loaded by its callback, which reads the stored file through LOA_p_LoadRef
// and the typed readers (loa_readers.h) and returns the new object. Two
// tables, key -> {address, count} and address -> key, share resources and
// release them by count: an owner that lets go of a resource calls
// LOA_b_DeleteAddress and frees the object only when that returns 1.
//
// Fields. The field that receives an address is either a native pointer
// field (void**, T**) or a 32-bit slot of a stored record (u32*, or a
// sys::Ptr32<T>) that held the key; a 32-bit slot receives sys::ToU32 of the
// address, so resources fixed up into such slots come from the engine arena.
//
// A load callback, sketched:
//   void* p_Callback_LoadThing(LOA_tt_Ref* ref) {
//     u32 size;
//     char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
//     if (!cursor) return nullptr;
//     Thing* t = new Thing;                       // from the arena
//     t->count = LOA_u32_Read(&cursor, 2);
//     ...
//     if (LOA_b_ReadFailed()) { delete t; return nullptr; }  // data cut short
//     return t;
//   }
// The data lives in the thread's read buffer until the thread's next
// temporary read (also a reference table read without the persistent flag):
// copy what is kept. While a load stream is open the result is the marker 1
// and the readers take the fields from the stream.
//
// Queuing and resolving run on one thread at a time (the main thread, or the
// loading thread under the engine's loading lock).
#pragma once

#include <cstddef>

#include "base/bigfile/big_format.h"
#include "platform/sys/address32.h"
#include "platform/sys/types.h"

class BIG;
struct LOA_tt_Ref;

// Returns the loaded object's address, or null for failure.
using LOA_tdpfn_LoadCallback = void* (*)(LOA_tt_Ref* ref);
using LOA_tdpfn_InterResolve = void (*)();

// Flag bit 0: call only. The key is neither swapped nor tested for 0 and the
// pass only calls the callback (its result is dropped).
inline constexpr u32 LOA_kRefCallOnly = 0x1;

// One queued reference. The callback receives a copy that stays valid while
// it runs, whatever it queues.
struct LOA_tt_Ref {
  BIG* p_Big;        // written by the resolve pass
  u32 h_Key;
  u32 u32_Param;     // handed to the callback unchanged
  void* p_Out;       // the field that receives the address, or null
  u32 b_Out32;       // 1: p_Out is a 32-bit slot; 0: a native pointer field
  LOA_tdpfn_LoadCallback pfn_Callback;
  u32 u32_Flags;
};

struct LOA_tt_KeyAdr {
  void* p_Address;
  u32 u32_RefCount;
};

// Pending references a ring holds before it grows (it is allocated on the
// first reference queued and freed at the end of each pass).
inline constexpr u32 LOA_kRingSize = 15000;

// The key whose callback is running (0 otherwise).
extern u32 LOA_gh_CurFile;

// Creates both tables empty (2^15 slots) and the swap table (room for 100
// pairs); 1 when the swap table was created.
u32 LOA_b_Init();
// Frees both tables, the ring and the swap table.
void LOA_Destroy();

// Queues a reference. Unless flags has LOA_kRefCallOnly, key 0 writes null
// into the field at once and queues nothing, and the key is replaced by its
// swap (big_swap_table.h).
void LOA_MakeFileRef(u32 key, void** out, LOA_tdpfn_LoadCallback callback, u32 param, u32 flags);
// The same for a 32-bit slot.
void LOA_MakeFileRef(u32 key, u32* out, LOA_tdpfn_LoadCallback callback, u32 param, u32 flags);
template <class T>
inline void LOA_MakeFileRef(u32 key, T** out, LOA_tdpfn_LoadCallback callback, u32 param, u32 flags) {
  LOA_MakeFileRef(key, reinterpret_cast<void**>(out), callback, param, flags);
}
template <class T>
inline void LOA_MakeFileRef(u32 key, sys::Ptr32<T>* out, LOA_tdpfn_LoadCallback callback, u32 param, u32 flags) {
  LOA_MakeFileRef(key, reinterpret_cast<u32*>(out), callback, param, flags);
}
// No field.
inline void LOA_MakeFileRef(u32 key, std::nullptr_t, LOA_tdpfn_LoadCallback callback, u32 param, u32 flags) {
  LOA_MakeFileRef(key, static_cast<void**>(nullptr), callback, param, flags);
}

// Runs a resolve pass over every pending reference. With noAddRef set, keys
// already loaded do not gain a reference. While the thread has a load stream
// open, each reference that is not call-only takes its record {key, body
// size, body} from the stream; records of other keys are skipped, and a
// stream that runs out leaves the remaining keys unloaded (their fields
// null). Each load callback starts with a clear failure mark; the mark after
// the pass is set when it was set before or any callback's was. The calling
// thread's read bounds are the caller's again after the pass.
void LOA_Resolve(BIG* bigfile, u32 noAddRef);
// Drops every pending reference (ring freed, LOA_gh_CurFile 0).
void LOA_Reset();
// The number of pending references (inside a load callback its own
// reference still counts).
u32 LOA_u32_PendingCount();
// Takes back the references queued last until `count` are pending (nothing
// when no more are): a load callback that refuses its entry takes back what
// it queued into the records it then frees, whose fields would otherwise be
// written after they are freed.
void LOA_DropPending(u32 count);
// The function called after each resolved reference; returns the previous.
LOA_tdpfn_InterResolve STD_IOSetInterResolveCallback(LOA_tdpfn_InterResolve callback);

// What a callback needs of the reference's stored file:
// - table 0: the data, in the thread's read buffer (whatever `persistent`
//   says); *size = its bytes; the calling thread's read bounds become that
//   data. With a stream: the marker 1 and *size = the stored data size.
// - table 1: the reference table (*size = its record count), persistent
//   (arena block, the caller frees it) or in the thread's read buffer. With a
//   stream the count comes from the stream and is checked against what the
//   stream holds.
// A byte limit below 5120 counts as 5120 (0xFFFFFFFF: none): plain data is
// cut there. Null for an absent key or a failure.
void* LOA_p_LoadRef(BIG* bigfile, const LOA_tt_Ref* ref, u32* size, u32 table, u32 persistent, u32 byteLimit);

// key <-> address with count 1 (an existing key is overwritten).
void LOA_AddAddress(u32 key, void* address);
// Drops one reference: 1 tells the caller to free the object (the last
// reference, or an address the loader does not know), 0 that others use it.
u32 LOA_b_DeleteAddress(void* address);
// Count changes without removal (the count stops at 0).
void LOA_AddRefToAddress(void* address, u32 n);
void LOA_SubRefToAddress(void* address, u32 n);
// 0 for an address not recorded (null and 0xFFFFFFFF are never recorded).
u32 LOA_u32_GetRefCount(void* address);
// The key of an address, 0 when not recorded; *branch (when not null) = 0.
u32 LOA_h_AddressSearchKey(void* address, u32* branch);
// The branch argument is not used (branch 0 is the only one).
LOA_tt_KeyAdr* LOA_pt_KeySearchAddress(u32 key, u32 branch);
LOA_tt_KeyAdr* LOA_pt_KeySearchAddressInBranch(u32 key, u32 branch);
void* LOA_pt_KeySearchRealAddress(u32 key, u32 branch);
u32 LOA_u32_KeyRefCount(u32 key, u32 branch);

// Replaces a 32-bit key slot by the address loaded for its key (swapped
// first), or 0 when it is not loaded; key 0 stays 0. The last two arguments
// are not read.
void LOA_ResolveKey(BIG* bigfile, u32* keyField, u32 = 0, u32 = 0);
