/*
 * Keeps equal-sized untyped elements in one arena block that is reallocated as the array fills.
 * Adding and inserting first call b_GrowForOne, which secures a slot past the count or fails
 * before anything changes; only then are bytes copied and the count raised. Growth may move the
 * block, so an address from p_GetValAt holds only until the next growth. Elements are handled as
 * raw bytes, with no constructors or destructors run.
 */
#include "base/containers/too_array.h"

#include <cstdint>
#include <cstring>

#include "base/memory/memory_arena.h"
#include "platform/sys/checked.h"

u32 TOOarray::b_SetCapacity(u32 capacity) {
  // Computed in 64 bits because a 32-bit product could wrap: 0x10000 elements of 0x10000 bytes
  // would give 0 and take the release path below.
  const u64 bytes = static_cast<u64>(capacity) * mu32_ElemSize;
  if (bytes > 0xFFFFFFFFu) return 0;
  if (bytes == 0) {
    MEM_gpo_Main->Free(mp_Data);
    mp_Data = nullptr;
    mu32_Capacity = capacity;
    return 1;
  }
  void* p = MEM_gpo_Main->p_Realloc(mp_Data, static_cast<u32>(bytes));
  if (p == nullptr) return 0;
  mp_Data = p;
  mu32_Capacity = capacity;
  return 1;
}

u32 TOOarray::b_GrowForOne() {
  if (mu32_Count < mu32_Capacity) return 1;
  // Step 0 makes the capacity fixed. The second test keeps the sum from wrapping: with step 10,
  // 0xFFFFFFF5 is the last capacity it lets through.
  if (mu32_Step == 0 || mu32_Capacity > 0xFFFFFFFFu - mu32_Step) return 0;
  return b_SetCapacity(mu32_Capacity + mu32_Step);
}

u32 TOOarray::b_GrowForOne(const void*& element) {
  const std::uintptr_t oldData = reinterpret_cast<std::uintptr_t>(mp_Data);
  // Taken before growing, as the old address means nothing once the block moves. An address below
  // the storage wraps to a huge offset, so one comparison rejects both sides.
  const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(element) - oldData;
  const bool inside = element != nullptr && mp_Data != nullptr && offset < mu32_Count * mu32_ElemSize;
  if (!b_GrowForOne()) return 0;
  if (inside) element = static_cast<const u8*>(mp_Data) + offset;
  return 1;
}

u32 TOOarray::b_Create(u32 elemSize, u32 step, u32 allocNow) {
  Destroy();
  mu32_ElemSize = elemSize;
  mu32_Step = step;
  if (!allocNow) return 1;
  if (step == 0) {
    mu32_Step = 10;
    return 1;
  }
  if (b_SetCapacity(step)) return 1;
  mu32_Capacity = 0;
  return 0;
}

void TOOarray::Destroy() {
  MEM_gpo_Main->Free(mp_Data);
  mp_Data = nullptr;
  mu32_Count = 0;
  mu32_Capacity = 0;
}

void TOOarray::ReadaptSize() {
  // With a count of 0 this releases the storage.
  if (mu32_Count != mu32_Capacity) b_SetCapacity(mu32_Count);
}

u32 TOOarray::x_Add(const void* element) {
  if (!b_GrowForOne(element)) return kTOO_BadIndex;
  const u32 index = mu32_Count;
  if (element != nullptr) std::memcpy(p_GetValAt(index), element, mu32_ElemSize);
  ++mu32_Count;
  return index;
}

u32 TOOarray::x_Add4(const void* value) {
  if (mu32_ElemSize != kTOO_PointerSize) {
    sys::ReportFault("TOOarray::x_Add4: the elements are not pointer-sized");
    return kTOO_BadIndex;
  }
  // Passes the address of the parameter, so x_Add copies the pointer value and not what it points
  // to.
  return x_Add(&value);
}

u32 TOOarray::x_InsertBefore(u32 index, const void* element) {
  if (mu32_Count == 0) return x_Add(element);
  if (!b_GrowForOne(element)) return kTOO_BadIndex;
  u8* at = static_cast<u8*>(p_GetValAt(index));
  // The element may be one of those about to move up.
  if (element != nullptr && element >= at && element < p_GetValAt(mu32_Count))
    element = static_cast<const u8*>(element) + mu32_ElemSize;
  // The ranges overlap, hence memmove. With a null element, slot `index` keeps the bytes of the
  // element that moved up.
  std::memmove(at + mu32_ElemSize, at, static_cast<std::size_t>(mu32_Count - index) * mu32_ElemSize);
  if (element != nullptr) std::memcpy(at, element, mu32_ElemSize);
  ++mu32_Count;
  return index;
}

u32 TOOarray::x_InsertAfter(u32 index, const void* element) {
  if (mu32_Count == 0 || index == mu32_Count - 1) return x_Add(element);
  if (index == kTOO_BadIndex) return x_InsertBefore(0, element);
  return x_InsertBefore(index + 1, element);
}

void TOOarray::ReplaceAt(u32 index, const void* element) {
  std::memmove(p_GetValAt(index), element, mu32_ElemSize);
}

void TOOarray::RemoveAt(u32 index) {
  const u32 last = mu32_Count - 1;
  if (index != last) std::memcpy(p_GetValAt(index), p_GetValAt(last), mu32_ElemSize);
  mu32_Count = last;
}

void TOOarray::RemoveAtOrdered(u32 index) {
  std::memmove(p_GetValAt(index), p_GetValAt(index + 1),
               static_cast<std::size_t>(mu32_Count - 1 - index) * mu32_ElemSize);
  --mu32_Count;
}

void TOOarray::RemoveLast() {
  if (mu32_Count != 0) --mu32_Count;
}

void TOOarray::Swap(u32 a, u32 b) {
  if (b_GrowForOne()) {
    void* scratch = p_GetValAt(mu32_Count);
    std::memcpy(scratch, p_GetValAt(a), mu32_ElemSize);
    // memmove because a and b may be the same slot.
    std::memmove(p_GetValAt(a), p_GetValAt(b), mu32_ElemSize);
    std::memcpy(p_GetValAt(b), scratch, mu32_ElemSize);
    return;
  }
  u8* pa = static_cast<u8*>(p_GetValAt(a));
  u8* pb = static_cast<u8*>(p_GetValAt(b));
  for (u32 i = 0; i < mu32_ElemSize && pa != pb; ++i) {
    const u8 t = pa[i];
    pa[i] = pb[i];
    pb[i] = t;
  }
}

u32 TOOarray::u32_Search(const void* element) const {
  for (u32 i = 0; i < mu32_Count; ++i)
    if (std::memcmp(p_GetValAt(i), element, mu32_ElemSize) == 0) return i;
  return kTOO_BadIndex;
}

void TOOarray::CopyFrom(const TOOarray* other) {
  // Destroy would otherwise release the very storage to be copied.
  if (other == this) return;
  Destroy();
  mu32_ElemSize = other->mu32_ElemSize;
  mu32_Step = other->mu32_Step;
  if (other->mu32_Capacity == 0 || other->mp_Data == nullptr) return;
  if (!b_SetCapacity(other->mu32_Capacity)) return;
  std::memcpy(mp_Data, other->mp_Data, static_cast<std::size_t>(mu32_Capacity) * mu32_ElemSize);
  // Set last, so a failed allocation leaves the count at 0.
  mu32_Count = other->mu32_Count;
}
