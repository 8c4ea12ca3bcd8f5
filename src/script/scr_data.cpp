// Keywords that reach data: local variables, procedure-list variables,
// member variables of a script modifier (by offset or by name), fields of
// records, elements of fixed arrays, growable lists and raw arrays through a
// 4-byte address. Each pushes a reference (an address entry with its size
// reserved) or reads and writes through one.
//
// Array and list indexes are checked where the dimensions or the count are
// known: an index outside them ends the run with code 3 (reported once). A
// raw array through an address has no known bound.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "base/memory/memory_arena.h"
#include "script/scr_chain.h"
#include "script/scr_kw.h"
#include "script/scr_modifier.h"
#include "script/scr_records.h"

using namespace scrkw;

namespace {

// The fault call returns a node pointer like the handlers do, so a handler can return this result
// directly in place of its next node.
u32* OutOfRange() { return SCR_pu32_RunFault("an index outside its array or list"); }

// Pushes a reference to p with `size` bytes reserved.
[[gnu::always_inline]] inline u32* PushRef(u8* p, u32 size, u32* next) {
  // A null address is stopped here, so the callers that compute an address need no check of their
  // own before pushing it.
  if (p == nullptr) return SCR_pu32_RunFault("a reference to nothing");
  // The value bytes are reserved before the address entry is pushed. If either push fails the run
  // ends through End(), so no later node works on half an entry.
  if (SCR_PushValue(size) == nullptr || SCR_PushRef(p) == 0) return End();
  return next;
}

// Pops `count` indexes (the last first) into idx[0 .. count-1].
bool b_PopIndexes(u32 count, i32* idx) {
  // The last index lies on top of the stack, so filling from the end puts the first one pushed in
  // idx[0]: pushing 2 then 1 gives idx = {2, 1}.
  for (u32 a = count; a-- > 0;)
    if (!Pop(&idx[a])) return false;
  return true;
}

// The byte offset of element idx of an array of `total` bytes with `count`
// dimensions d; false when an index lies outside its dimension.
bool b_ElementOffset(u32 total, const u32* d, u32 count, const i32* idx, u32* offset, u32* elementSize) {
  u32 product = 1;
  for (u32 a = 0; a < count; ++a) product *= d[a];
  // The product is the divisor that yields the element size below, so a zero dimension has to be
  // refused first.
  if (product == 0) return false;
  u32 linear = 0;
  for (u32 a = 0; a < count; ++a) {
    // The cast turns a negative index into a large unsigned one (-1 becomes 0xFFFFFFFF), so this
    // single comparison rejects both ends of the range.
    if (static_cast<u32>(idx[a]) >= d[a]) return false;
    // Row-major order, the last dimension varying fastest. With d = {3, 4}, idx = {2, 1} and 48
    // bytes in total, linear goes 2, then 2 * 4 + 1 = 9; elements are 48 / 12 = 4 bytes, so the
    // offset is 36.
    linear = linear * d[a] + static_cast<u32>(idx[a]);
  }
  *elementSize = total / product;
  *offset = *elementSize * linear;
  return true;
}

// Pops the indexes of an array and pushes a reference to the element.
u32* PushElement(u8* base, u32 total, const u32* d, u32 count, u32* next) {
  // Three is the highest dimension count the rows below instantiate; a fourth dimension would need
  // this array, and the d[3] arrays of the callers, enlarged.
  i32 idx[3];
  if (!b_PopIndexes(count, idx)) return Underflow();
  u32 offset = 0, size = 0;
  if (base == nullptr) return SCR_pu32_RunFault("a reference to nothing");
  if (!b_ElementOffset(total, d, count, idx, &offset, &size)) return OutOfRange();
  return PushRef(base + offset, size, next);
}

// ---- Local variables.

template <u32 kDims>
u32* Local(u32* node) {
  // node[1] is the number of the local within the current procedure, and node + 2 is where
  // execution goes on.
  const SCR_tt_VarInfo_* info = SCR_pt_LocalInfo(node[1]);
  if (info == nullptr) return SCR_pu32_RunFault("no such local variable");
  u8* slot = SCR_pu8_LocalSlot(*info);
  if (slot == nullptr) return SCR_pu32_RunFault("a local outside its frame");
  if constexpr (kDims == 0) {
    u8* value = slot;
    // A reference local keeps a 4-byte address in its slot. The pushed reference must lead to the
    // variable at that address, not to the slot, while u32_Size still describes the variable
    // referred to.
    if ((info->u16_Flags & SCR_kVarLocalRef) != 0) {
      sys::Ptr32<u8> p;
      std::memcpy(&p, slot, 4);
      value = p.get();
    }
    return PushRef(value, info->u32_Size, node + 2);
  } else {
    if (kDims == 1 && (info->u16_Flags & SCR_kVarLocalArrayPtr) != 0) {
      // The slot points at the first element; elements have the variable's size.
      i32 i;
      if (!Pop(&i)) return Underflow();
      sys::Ptr32<u8> first;
      std::memcpy(&first, slot, 4);
      if (first.get() == nullptr) return SCR_pu32_RunFault("a reference to nothing");
      return PushRef(first.get() + info->u32_Size * static_cast<u32>(i), info->u32_Size, node + 2);
    }
    // Here u32_Size covers the whole array and PushElement divides it by the dimensions, unlike
    // the array-pointer case above, where it is the size of one element.
    const u32 d[3] = {info->u32_D0, info->u32_D1, info->u32_D2};
    return PushElement(slot, info->u32_Size, d, kDims, node + 2);
  }
}

// ---- Procedure-list variables.

template <u32 kDims>
u32* Plist(u32* node) {
  const SCR_tt_CallFrame_& f = SCR_CurFrame();
  const SCR_tt_Var_* vars =
      f.pt_Proc != nullptr && f.pt_Proc->pt_List != nullptr ? f.pt_Proc->pt_List->pt_Vars : nullptr;
  // The block address is fetched through the frame's reference at each access instead of being
  // kept, so a change of the entry it reads is seen by the next access.
  u8* block = f.ppu8_BlockRef != nullptr ? f.ppu8_BlockRef[f.u32_BlockIndex] : nullptr;
  if (vars == nullptr || block == nullptr || node[1] >= vars->u32_Count)
    return SCR_pu32_RunFault("no such procedure-list variable");
  const SCR_tt_VarInfo_& info = vars->pt_Infos[node[1]];
  // Offsets in the table count from the table's base, which is taken off to get a position inside
  // the block.
  const u32 offset = info.u32_Offset - SCR_u32_BaseOf(*vars);
  // Written as a subtraction so that offset + size cannot wrap. With a 64-byte block, offset 60
  // and size 8, the test is 8 > 4 and the access faults.
  if (offset > vars->u32_BlockSize || info.u32_Size > vars->u32_BlockSize - offset)
    return SCR_pu32_RunFault("a variable outside its block");
  if constexpr (kDims == 0) {
    return PushRef(block + offset, info.u32_Size, node + 2);
  } else {
    const u32 d[3] = {info.u32_D0, info.u32_D1, info.u32_D2};
    return PushElement(block + offset, info.u32_Size, d, kDims, node + 2);
  }
}

// ---- Member variables of the receiver.

// The receiver's variable block; the current modifier goes back to the default.
u8* ReceiverBlock(SCR** script) {
  // The modifier must be read before the next two lines put the default back. A selected modifier
  // therefore serves one member access, and the reset happens even when that access then faults.
  MDF* m = SCR_po_CurrentModifier();
  SCR_gst_Context.po_CurModifier = SCR_gst_Context.po_DefaultModifier;
  SCR_gst_Context.u32_CurModifierRef = 0;
  // The type is tested before the downcast, because a modifier of another engine type has no
  // script block. Callers treat the null as a fault.
  if (m == nullptr || m->mu16_Type != SCR::kEngineType) return nullptr;
  *script = static_cast<SCR*>(m);
  return (*script)->mpu8_CurBlock;
}

// Offset, total size and dimensions all sit in the node itself, so this form consults no variable
// table at run time. The name-based form below does the lookup instead.
template <u32 kDims>
u32* Member(u32* node) {
  SCR* script = nullptr;
  u8* block = ReceiverBlock(&script);
  if (block == nullptr) return SCR_pu32_RunFault("a member of no script modifier");
  if constexpr (kDims == 0) {
    return PushRef(block + node[1], node[2], node + 3);
  } else {
    // 1 dimension: o, S, n; 2: o, S, d0, d1; 3: o, S, d0, d1, d2.
    const u32 d[3] = {node[3], kDims > 1 ? node[4] : 0u, kDims > 2 ? node[5] : 0u};
    // The step passes the keyword, o, S and the dimensions: node + 5 for two dimensions, which
    // agrees with the four operand words in that keyword's row.
    return PushElement(block + node[1], node[2], d, kDims, node + 3 + kDims);
  }
}

// The first execution searches the variable by name and stores the address of its description in
// node[1]; later executions of the same node skip the search. The node is thus written at run
// time, and the program's words must stay writable.
template <u32 kDims>
u32* MemberByName(u32* node) {
  SCR* script = nullptr;
  u8* block = ReceiverBlock(&script);
  if (block == nullptr) return SCR_pu32_RunFault("a member of no script modifier");
  // The masked part of node[2] is the length of the name in 4-byte words. A name of 3 words
  // occupies node[3] to node[5], and execution goes on at node + 6.
  u32* next = node + 3 + (node[2] & SCR_kLengthMask);
  if (node[1] == SCR_kUnresolved) {
    const u32 bytes = 4 * (node[2] & SCR_kLengthMask);
    const char* name = reinterpret_cast<const char*>(node + 3);
    // The search takes a zero-terminated string, so a terminator must be found within the name's
    // own words before the name is handed over.
    if (bytes == 0 || std::memchr(name, 0, bytes) == nullptr) return SCR_pu32_RunFault("a member name without end");
    const SCR_tt_VarInfo_* found = script->pt_SearchVarInfoVarByName(name);
    if (found == nullptr) return SCR_pu32_RunFault("a member name no model holds");
    // A failed search returns above without touching node[1], so the node stays unresolved and
    // nothing invalid is cached.
    node[1] = sys::ToU32(found);
  }
  const SCR_tt_VarInfo_* info = sys::FromU32<SCR_tt_VarInfo_>(node[1]);
  if constexpr (kDims == 0) {
    return PushRef(block + info->u32_Offset, info->u32_Size, next);
  } else {
    const u32 d[3] = {info->u32_D0, info->u32_D1, info->u32_D2};
    return PushElement(block + info->u32_Offset, info->u32_Size, d, kDims, next);
  }
}

// ---- Fields and fixed arrays under a reference.

u32* Field(u32* node) {
  // The record's address is moved forward in place: the entry is neither popped nor pushed again,
  // so the stack keeps its depth and nested fields simply add up their offsets.
  u8* p = Entry(0);
  if (p == nullptr) return Underflow();
  SCR_gpapu8_GlobalStack_Addr[SCR_gu32_NumGlobalStack_Addr - 1].Set(p + node[1]);
  return node + 2;
}

// Works on an array that lies node[1] bytes into the record under the reference. With node[1] = 8,
// 40 bytes in total, 10 elements and index 3, elements are 4 bytes and the entry moves forward by
// 8 + 12 = 20.
template <u32 kDims>
u32* ArrayUnder(u32* node) {
  i32 idx[3];
  // The indexes lie above the array's reference, so they have to be popped before Entry(0) can
  // give the array.
  if (!b_PopIndexes(kDims, idx)) return Underflow();
  u8* array = Entry(0);
  if (array == nullptr) return Underflow();
  const u32 d[3] = {node[3], kDims > 1 ? node[4] : 0u, kDims > 2 ? node[5] : 0u};
  u32 offset = 0, size = 0;
  if (!b_ElementOffset(node[2], d, kDims, idx, &offset, &size)) return OutOfRange();
  SCR_gpapu8_GlobalStack_Addr[SCR_gu32_NumGlobalStack_Addr - 1].Set(array + node[1] + offset);
  return node + 3 + kDims;
}

// ---- Lists.

SCR_tt_List_* ListAt(u8* p) { return reinterpret_cast<SCR_tt_List_*>(p); }

// Reallocates the list's data to `capacity` bytes (contents kept).
bool b_Reserve(SCR_tt_List_* list, u32 capacity) {
  void* grown = MEM_gpo_Main->p_Realloc(list->pu8_Data.get(), capacity);
  // Returning before the assignments leaves the list's pointer, capacity and count describing its
  // previous data.
  if (grown == nullptr) return false;
  list->pu8_Data = static_cast<u8*>(grown);
  list->u32_Capacity = capacity;
  return true;
}

// Grows a full list by its step (100 elements when the step is 0).
bool b_GrowWhenFull(SCR_tt_List_* list, u32 size) {
  // Refuses a zero size before it is used as a divisor; ListAppend and ListInsert rely on this
  // test.
  if (size == 0) return false;
  // The capacity is in bytes, the count in elements. With 8-byte elements, 800 bytes and 100
  // elements the list is full, and a step of 0 takes it to 1600 bytes. An empty list without data
  // also counts as full (0 equals 0), which is how its first allocation comes about.
  if (list->u32_Capacity / size != list->u32_Count) return true;
  const u32 step = list->u32_Step != 0 ? list->u32_Step : 100u;
  return b_Reserve(list, list->u32_Capacity + size * step);
}

// Data and capacity are kept, so appends after a clear reuse the memory; ListFree is the one that
// gives it back.
u32* ListClear(u32* node) {
  u8* p = Entry(0);
  if (p == nullptr) return Underflow();
  ListAt(p)->u32_Count = 0;
  return node + 1;
}

// The step is left alone, so a list filled again after this grows by the same amount. Zero
// capacity and zero count make the next append allocate.
u32* ListFree(u32* node) {
  u8* p = Entry(0);
  if (p == nullptr) return Underflow();
  SCR_tt_List_* list = ListAt(p);
  MEM_gpo_Main->Free(list->pu8_Data.get());
  list->pu8_Data = nullptr;
  list->u32_Capacity = 0;
  list->u32_Count = 0;
  return node + 1;
}

u32* ListAppend(u32* node) {
  const u32 size = node[1];
  const u8* value = Entry(0);
  u8* p = Entry(1);
  // The value's bytes are about to be copied from the stack's top entry, so at least `size` bytes
  // must be on the value stack.
  if (value == nullptr || p == nullptr || SCR_gu32_NumGlobalStack_Val < size) return Underflow();
  SCR_tt_List_* list = ListAt(p);
  const std::vector<u8> copy(value, value + size);  // it may lie in the list's data
  if (!b_GrowWhenFull(list, size)) return SCR_pu32_RunFault("a list that cannot grow");
  // The data pointer is read again after the growth, since reallocation may have moved the
  // elements.
  std::memcpy(list->pu8_Data.get() + size * list->u32_Count, copy.data(), size);
  ++list->u32_Count;
  // Entry looked at the operands without popping them, so the stack is brought back here.
  DropToBase();
  return node + 2;
}

// The operands of a set or an insert: the value (copied: it may lie in the
// list's own data, which can move), the index and the list below them.
struct ValueAtIndex {
  std::vector<u8> value;
  i32 i32_Index;
  SCR_tt_List_* pt_List;
};
// Expects the value on top, then the index, then the list. The value is copied out, but pt_List
// points at the real list record, which the caller edits in place.
bool b_ValueAtIndex(u32 size, ValueAtIndex* out) {
  const u8* value = Entry(0);
  const u8* index = Entry(1);
  u8* p = Entry(2);
  if (value == nullptr || index == nullptr || p == nullptr || SCR_gu32_NumGlobalStack_Val < size) return false;
  out->value.assign(value, value + size);
  out->i32_Index = Get<i32>(index);
  out->pt_List = ListAt(p);
  return true;
}

// An index below the count overwrites one element. An index at or past it extends the list, and
// the gap is filled with the same value: setting index 5 in a list of 2 writes elements 2 to 5 and
// makes the count 6.
u32* ListSet(u32* node) {
  const u32 size = node[1];
  ValueAtIndex op;
  if (!b_ValueAtIndex(size, &op)) return Underflow();
  SCR_tt_List_* list = op.pt_List;
  if (op.i32_Index < 0 || size == 0) return OutOfRange();
  const u32 at = static_cast<u32>(op.i32_Index);
  if (at < list->u32_Count) {
    std::memcpy(list->pu8_Data.get() + size * at, op.value.data(), size);
  } else {
    // The extra 1 is room for element `at` itself, so a full step of spare elements remains after
    // it.
    const u32 step = list->u32_Step != 0 ? list->u32_Step + 1 : 101u;
    // Computed in 64 bits so that a large index is caught by the limit below instead of wrapping
    // to a small allocation. Size 4, index 5 and step 0 give 4 * (101 + 5) = 424 bytes. The result
    // does not depend on the old capacity; existing elements still fit, as `at` is not below the
    // count.
    const u64 capacity = static_cast<u64>(size) * (static_cast<u64>(step) + at);
    if (capacity > 0x7FFFFFFF) return OutOfRange();
    if (!b_Reserve(list, static_cast<u32>(capacity))) return SCR_pu32_RunFault("a list that cannot grow");
    for (u32 e = list->u32_Count; e <= at; ++e) std::memcpy(list->pu8_Data.get() + size * e, op.value.data(), size);
    list->u32_Count = at + 1;
  }
  DropToBase();
  return node + 2;
}

// Keeps the order of the elements, moving those from the index on up by one. An index equal to the
// count is accepted and amounts to an append.
u32* ListInsert(u32* node) {
  const u32 size = node[1];
  ValueAtIndex op;
  if (!b_ValueAtIndex(size, &op)) return Underflow();
  SCR_tt_List_* list = op.pt_List;
  if (op.i32_Index < 0 || static_cast<u32>(op.i32_Index) > list->u32_Count) return OutOfRange();
  // The growth must come before the move below, which writes one element past the current end.
  if (!b_GrowWhenFull(list, size)) return SCR_pu32_RunFault("a list that cannot grow");
  u8* data = list->pu8_Data.get();
  const u32 at = static_cast<u32>(op.i32_Index);
  // Source and destination overlap, hence memmove. With 5 elements and index 2, elements 2 to 4
  // move to 3 to 5 and slot 2 becomes free for the value.
  std::memmove(data + size * (at + 1), data + size * at, size * (list->u32_Count - at));
  std::memcpy(data + size * at, op.value.data(), size);
  ++list->u32_Count;
  DropToBase();
  return node + 2;
}

// The last element takes the place of the removed one, so the cost does not depend on the length
// but the order changes: removing index 1 from a, b, c, d leaves a, d, c. A script that removes
// while walking upward has to look at the same index again. The capacity is kept.
u32* ListRemove(u32* node) {
  const u32 size = node[1];
  i32 i;
  if (!Pop(&i)) return Underflow();
  // The reference was pushed with the whole list record reserved, so the pop gives back that many
  // value bytes.
  u8* p = SCR_PopRef(sizeof(SCR_tt_List_));
  if (p == nullptr) return Underflow();
  SCR_tt_List_* list = ListAt(p);
  if (i < 0 || static_cast<u32>(i) >= list->u32_Count) return OutOfRange();
  u8* data = list->pu8_Data.get();
  const u32 last = list->u32_Count - 1;
  if (static_cast<u32>(i) != last) std::memmove(data + size * static_cast<u32>(i), data + size * last, size);
  list->u32_Count = last;
  DropToBase();
  return node + 2;
}

// Takes the list's reference and its reserved bytes off the stack and leaves the count there as a
// plain i32.
u32* ListCount(u32* node) {
  u8* p = SCR_PopRef(sizeof(SCR_tt_List_));
  if (p == nullptr) return Underflow();
  return Push(static_cast<i32>(ListAt(p)->u32_Count)) ? node + 1 : End();
}

// The reference leads straight into the list's data. A later append, insert or set that
// reallocates, or a free, leaves it pointing at storage the list no longer uses.
u32* ListElement(u32* node) {
  const u32 size = node[1];
  i32 i;
  if (!Pop(&i)) return Underflow();
  u8* p = SCR_PopRef(sizeof(SCR_tt_List_));
  if (p == nullptr) return Underflow();
  SCR_tt_List_* list = ListAt(p);
  if (i < 0 || static_cast<u32>(i) >= list->u32_Count) return OutOfRange();
  return PushRef(list->pu8_Data.get() + size * static_cast<u32>(i), size, node + 2);
}

// ---- Raw arrays through a 4-byte address.

// Pops i and p: the address p + scale * i, null when p is none.
bool b_PopRaw(u32 scale, u8** at) {
  i32 i;
  u32 p;
  // The index was pushed after the address, so it comes off first.
  if (!Pop(&i) || !Pop(&p)) return false;
  // The offset is computed signed and in 64 bits, so a negative index steps back from the base:
  // scale 2 and index -3 give -6 bytes. A null base stays null whatever the index, which lets
  // callers test the result alone.
  u8* base = sys::FromU32<u8>(p);
  *at = base != nullptr ? base + static_cast<i64>(scale) * i : nullptr;
  return true;
}

// T is the type on the stack and Stored the type in memory. For the 16-bit form the value is
// narrowed to its low half: 70000 is stored as 4464.
template <class T, class Stored, u32 kScale>
u32* RawStore(u32* node) {
  T v;
  if (!Pop(&v)) return Underflow();
  u8* at = nullptr;
  if (!b_PopRaw(kScale, &at)) return Underflow();
  if (at == nullptr) return SCR_pu32_RunFault("a raw array at no address");
  Put(at, static_cast<Stored>(v));
  DropToBase();
  return node + 1;
}

// The type in memory comes first here, the reverse of RawStore. A 16-bit element is widened with
// its sign, so the bytes of 0xFFFF are pushed as -1.
template <class Stored, class T, u32 kScale>
u32* RawLoad(u32* node) {
  u8* at = nullptr;
  if (!b_PopRaw(kScale, &at)) return Underflow();
  if (at == nullptr) return SCR_pu32_RunFault("a raw array at no address");
  return Push(static_cast<T>(Get<Stored>(at))) ? node + 1 : End();
}

// Computes the address without touching memory. A null base therefore gives the value 0, where the
// load and the store end the run.
template <u32 kScale>
u32* RawAddress(u32* node) {
  u8* at = nullptr;
  if (!b_PopRaw(kScale, &at)) return Underflow();
  return Push(at != nullptr ? sys::ToU32(at) : 0u) ? node + 1 : End();
}

// ---- Rows.

constexpr SCR_tt_Role kLocal = {1, R::Local, 0};
// The leading number of a role is the node word it describes: word 1 is the variable number that
// Plist reads from node[1].
constexpr SCR_tt_Role kPlist = {1, R::Plist, 0};
// Word 1 is the byte offset that Member adds to the receiver's block; the size and count roles
// given in the rows describe words 2 and 3 in the same way.
constexpr SCR_tt_Role kMemberOffset = {1, R::Offset, SCR_kOffsetMembers};

// clang-format off
const SCR_tt_NodeRow kRows[] = {
    Row(0xBBA, "local", Local<0>, SCR_Fixed(1), {0, 0, 4, 1}, kLocal),
    Row(0xBBB, "local.at", Local<1>, SCR_Fixed(1), {4, 1, 4, 1}, kLocal),
    Row(0xBBC, "local.at2", Local<2>, SCR_Fixed(1), {8, 2, 4, 1}, kLocal),
    Row(0xBBD, "local.at3", Local<3>, SCR_Fixed(1), {12, 3, 4, 1}, kLocal),
    Row(0xBEC, "plist", Plist<0>, SCR_Fixed(1), {0, 0, 4, 1}, kPlist),
    Row(0xBED, "plist.at", Plist<1>, SCR_Fixed(1), {4, 1, 4, 1}, kPlist),
    Row(0xBEE, "plist.at2", Plist<2>, SCR_Fixed(1), {8, 2, 4, 1}, kPlist),
    Row(0xBEF, "plist.at3", Plist<3>, SCR_Fixed(1), {12, 3, 4, 1}, kPlist),
    Row(0xC1E, "member", Member<0>, SCR_Fixed(2), {0, 0, 4, 1}, kMemberOffset, {2, R::Size, 0}),
    Row(0xC1F, "member.at", Member<1>, SCR_Fixed(3), {4, 1, 4, 1}, kMemberOffset, {2, R::Size, 0}, {3, R::Count, 0}),
    Row(0xC20, "member.at2", Member<2>, SCR_Fixed(4), {8, 2, 4, 1}, kMemberOffset, {2, R::Size, 0}),
    Row(0xC21, "member.at3", Member<3>, SCR_Fixed(5), {12, 3, 4, 1}, kMemberOffset, {2, R::Size, 0}),
    Row(0xC28, "member.name", MemberByName<0>, SCR_Named(), {0, 0, 4, 1}, {1, R::Cache, 0}),
    Row(0xC29, "member.name.at", MemberByName<1>, SCR_Named(), {4, 1, 4, 1}, {1, R::Cache, 0}),
    Row(0xC2A, "member.name.at2", MemberByName<2>, SCR_Named(), {8, 2, 4, 1}, {1, R::Cache, 0}),
    Row(0xC2B, "member.name.at3", MemberByName<3>, SCR_Named(), {12, 3, 4, 1}, {1, R::Cache, 0}),
    Row(0x828, "field", Field, SCR_Fixed(1), {4, 1, 4, 1}, {1, R::Offset, SCR_kOffsetMembers}),
    Row(0x829, "array.at", ArrayUnder<1>, SCR_Fixed(3), {4, 1, 0, 0}, {2, R::Size, 0}, {3, R::Count, 0}),
    Row(0x82A, "array.at2", ArrayUnder<2>, SCR_Fixed(4), {8, 2, 0, 0}, {2, R::Size, 0}),
    Row(0x82B, "array.at3", ArrayUnder<3>, SCR_Fixed(5), {12, 3, 0, 0}, {2, R::Size, 0}),
    Row(0xC60, "list.clear", ListClear, SCR_Fixed(0)),
    Row(0xC61, "list.free", ListFree, SCR_Fixed(0)),
    Row(0xC62, "list.add", ListAppend, SCR_Fixed(1), {0, 1, 0, 0}, {1, R::Size, 0}),
    Row(0xC63, "list.count", ListCount, SCR_Fixed(0), {20, 1, 4, 1}),
    Row(0xC64, "list.at", ListElement, SCR_Fixed(1), {24, 2, 0, 1}, {1, R::Size, 0}),
    Row(0xC66, "list.remove", ListRemove, SCR_Fixed(1), {24, 2, 0, 0}, {1, R::Size, 0}),
    Row(0xC67, "list.set", ListSet, SCR_Fixed(1), {4, 2, 0, 0}, {1, R::Size, 0}),
    Row(0xC68, "list.insert", ListInsert, SCR_Fixed(1), {4, 2, 0, 0}, {1, R::Size, 0}),
    Row(0xCB2, "raw.set.i", RawStore<i32, i32, 4>, SCR_Fixed(0), {12, 3, 0, 0}),
    Row(0xCB3, "raw.get.i", RawLoad<i32, i32, 4>, SCR_Fixed(0), {8, 2, 4, 1}),
    Row(0xCB4, "raw.addr.i", RawAddress<4>, SCR_Fixed(0), {8, 2, 4, 1}),
    Row(0xCBC, "raw.set.f", RawStore<f32, f32, 4>, SCR_Fixed(0), {12, 3, 0, 0}),
    Row(0xCBD, "raw.get.f", RawLoad<f32, f32, 4>, SCR_Fixed(0), {8, 2, 4, 1}),
    Row(0xCBE, "raw.addr.f", RawAddress<4>, SCR_Fixed(0), {8, 2, 4, 1}),
    Row(0xCBF, "raw.set.h", RawStore<i32, i16, 2>, SCR_Fixed(0), {12, 3, 0, 0}),
    Row(0xCC0, "raw.get.h", RawLoad<i16, i32, 2>, SCR_Fixed(0), {8, 2, 4, 1}),
    Row(0xCC1, "raw.addr.h", RawAddress<2>, SCR_Fixed(0), {8, 2, 4, 1}),
};

// The field selectors of the script modifier's records.
#define SCR_FIELD(id) Row(id, "field." #id, Field, SCR_Fixed(1), {4, 1, 4, 1}, {1, R::Offset, SCR_kOffsetMembers})
// All these keywords run the same handler and differ in nothing but their id, because the offset
// to add is in the node. The macro builds the name from the id as written, for example
// "field.0xFD2".
const SCR_tt_NodeRow kFieldRows[] = {
    SCR_FIELD(0xFD2), SCR_FIELD(0xFD3), SCR_FIELD(0xFD4), SCR_FIELD(0xFD5), SCR_FIELD(0xFD6), SCR_FIELD(0xFD7),
    SCR_FIELD(0xFD8), SCR_FIELD(0xFD9), SCR_FIELD(0xFDA), SCR_FIELD(0xFDB), SCR_FIELD(0xFDC), SCR_FIELD(0xFDD),
    SCR_FIELD(0xFDE), SCR_FIELD(0xFDF), SCR_FIELD(0xFE0),
    SCR_FIELD(0xFE6), SCR_FIELD(0xFE7), SCR_FIELD(0xFE8), SCR_FIELD(0xFE9), SCR_FIELD(0xFEA), SCR_FIELD(0xFEB),
    SCR_FIELD(0xFEC), SCR_FIELD(0xFED), SCR_FIELD(0xFEE), SCR_FIELD(0xFEF),
    SCR_FIELD(0x1004), SCR_FIELD(0x1005), SCR_FIELD(0x1006), SCR_FIELD(0x1007), SCR_FIELD(0x1008),
    SCR_FIELD(0x1009), SCR_FIELD(0x100A), SCR_FIELD(0x100E), SCR_FIELD(0x100F), SCR_FIELD(0x1010),
    SCR_FIELD(0x1012), SCR_FIELD(0x1013), SCR_FIELD(0x1014), SCR_FIELD(0x1015), SCR_FIELD(0x1016),
    SCR_FIELD(0x1017), SCR_FIELD(0x1018), SCR_FIELD(0x1019), SCR_FIELD(0x101A), SCR_FIELD(0x101B),
    SCR_FIELD(0x101C),
};
#undef SCR_FIELD
// clang-format on

}  // namespace

// The count comes from the array itself, so a row added to kRows is reported without another edit.
const SCR_tt_NodeRow* SCR_pst_DataRows(u32* count) {
  *count = static_cast<u32>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

// The field selectors are handed out as a table of their own, apart from the general data
// keywords.
const SCR_tt_NodeRow* SCR_pst_FieldRows(u32* count) {
  *count = static_cast<u32>(sizeof kFieldRows / sizeof kFieldRows[0]);
  return kFieldRows;
}

// ---- The room of an array argument.

namespace {

// The bytes from p to the end of the variable of `table` that holds it, the
// variable of offset o lying at block + o - base with `slotOf` bytes; 0 when
// none holds p.
template <class SlotBytes>
u32 u32_BytesFrom(const SCR_tt_Var_* table, const u8* block, u32 base, const u8* p, SlotBytes slotOf) {
  if (table == nullptr || table->pt_Infos == nullptr || block == nullptr) return 0;
  // Addresses of unrelated storage are ordered by std::less (a total order,
  // where the built-in comparison of such pointers is unspecified).
  const std::less<const u8*> before;
  for (u32 i = 0; i < table->u32_Count; ++i) {
    const SCR_tt_VarInfo_& info = table->pt_Infos[i];
    // The subtraction is done in signed 64 bits, so an offset below the base gives a negative
    // distance instead of a wrapped one.
    const u8* start = block + (static_cast<i64>(info.u32_Offset) - static_cast<i64>(base));
    const u32 bytes = slotOf(info);
    // The range includes its start and excludes its end, so a variable with 0 bytes holds no
    // address. For a 40-byte variable with p 12 bytes in, the result is 28.
    if (!before(p, start) && before(p, start + bytes)) return static_cast<u32>(bytes - static_cast<u32>(p - start));
  }
  return 0;
}

}  // namespace

// Tells how many elements fit from p to the end of the script variable holding it. Locals of the
// active frames are searched first, then the member variables of their instances, stopping at the
// first match. Storage found in neither, such as a list's data, gives SCR_kUnknownRoom.
u32 SCR_u32_ArrayRoom(const void* p, u32 elementSize) {
  if (p == nullptr || elementSize == 0 || SCR_gst_Context.pt_CurFrame == nullptr) return SCR_kUnknownRoom;
  const u8* at = static_cast<const u8*>(p);
  u32 bytes = 0;
  // The depth is itself a frame index, hence the inclusive test; the second bound keeps d inside
  // the frame array.
  for (u32 d = 0; d <= SCR_gst_Context.u32_Depth && d < SCR_kFrameCount && bytes == 0; ++d) {
    const SCR_tt_CallFrame_& f = SCR_gst_Context.ast_Frames[d];
    if (f.pt_Locals == nullptr || f.pu8_Locals == nullptr) continue;
    // A reference or array-pointer local holds only the 4-byte address.
    bytes = u32_BytesFrom(f.pt_Locals, f.pu8_Locals, SCR_u32_BaseOf(*f.pt_Locals), at, [&](const SCR_tt_VarInfo_& i) {
      const u32 size = (i.u16_Flags & (SCR_kVarLocalRef | SCR_kVarLocalArrayPtr)) != 0 ? 4u : i.u32_Size;
      const u32 offset = i.u32_Offset - SCR_u32_BaseOf(*f.pt_Locals);
      // A local's room is cut at the end of the frame's storage: with 32 bytes of locals, a
      // 40-byte variable at offset 24 counts for 8. One that starts past the end counts for 0 and
      // so matches nothing.
      return offset > f.u32_LocalSize ? 0u : std::min(size, f.u32_LocalSize - offset);
    });
  }
  // Member variables lie at their offset in the instance's block.
  for (u32 d = 0; d <= SCR_gst_Context.u32_Depth && d < SCR_kFrameCount && bytes == 0; ++d) {
    const SCR* instance = SCR_gst_Context.ast_Frames[d].po_Instance;
    // Frames without a script instance or a model have no member tables to search and are passed
    // over.
    if (instance == nullptr || instance->mpt_Model == nullptr) continue;
    SCR_tt_Model_* chain[SCR_kMaxChain];
    const u32 n = SCR_u32_Chain(instance->mpt_Model, chain);
    // Each model of the chain has its own variable table, but all are searched against the same
    // instance block, with offsets from its start; hence the base of 0.
    for (u32 m = 0; m < n && bytes == 0; ++m)
      bytes = u32_BytesFrom(chain[m]->pt_Vars, instance->mpu8_CurBlock, 0, at,
                            [](const SCR_tt_VarInfo_& i) { return i.u32_Size; });
  }
  // The division rounds down, so a partial element at the end is not offered: 28 bytes hold three
  // elements of 8.
  return bytes == 0 ? SCR_kUnknownRoom : bytes / elementSize;
}
