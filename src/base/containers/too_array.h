// TOOarray: an untyped growable array of fixed-size elements.
//
// The storage comes from the engine arena and grows by a fixed step chosen per
// array. Nothing here checks indices: an index below the count is the
// caller's duty. Operations that return an index return kTOO_BadIndex
// (all ones) on failure.
//
// The array has no destructor: its owner calls Destroy. A plain copy of the
// record copies the five fields (both copies then name one storage); use
// CopyFrom for an independent copy.
//
// Arrays of pointers: elements are native pointers, so such arrays are created
// with an element size of kTOO_PointerSize (sizeof(void*)); x_Add4 appends a
// pointer value and p_GetPointerAt reads one back.
#pragma once

#include "platform/sys/types.h"

// The failure index of every container.
inline constexpr u32 kTOO_BadIndex = 0xFFFFFFFFu;
// Element size of arrays that hold pointers.
inline constexpr u32 kTOO_PointerSize = static_cast<u32>(sizeof(void*));

class TOOarray {
 public:
  TOOarray() = default;

  // Sets element size and step with no elements. With allocNow and a
  // non-zero step, storage for `step` elements is taken at once (0 when that
  // fails: the array then has no storage). With allocNow and step 0 the step
  // becomes 10 and nothing is taken. Storage the array held before is
  // released first.
  u32 b_Create(u32 elemSize, u32 step, u32 allocNow);
  // Releases the storage; element size and step stay.
  void Destroy();
  // Shrinks (or grows) the storage to exactly the count.
  void ReadaptSize();

  // Appends one element (copied from `element` unless it is null, in which
  // case the slot keeps whatever bytes it held). Returns its index, or
  // kTOO_BadIndex when the storage cannot grow (the array is unchanged).
  u32 x_Add(const void* element);
  // Appends the pointer value itself to an array of kTOO_PointerSize
  // elements. kTOO_BadIndex on failure or when the elements are not
  // pointer-sized.
  u32 x_Add4(const void* value);
  u32 x_InsertBefore(u32 index, const void* element);
  // index kTOO_BadIndex inserts before element 0.
  u32 x_InsertAfter(u32 index, const void* element);
  void ReplaceAt(u32 index, const void* element);
  // The last element moves into slot `index` (order not kept).
  void RemoveAt(u32 index);
  void RemoveAtOrdered(u32 index);
  void RemoveLast();
  // Exchanges two elements through the scratch slot past the end (growing by
  // the step when full); when that slot cannot be had the bytes are exchanged
  // in place.
  void Swap(u32 a, u32 b);
  // Index of the first element with the same bytes, or kTOO_BadIndex.
  u32 u32_Search(const void* element) const;
  // An independent copy of `other`: its element size, step, count and
  // capacity, and all of its storage's bytes. When the storage cannot be had
  // the array is left empty without storage.
  void CopyFrom(const TOOarray* other);

  void* p_GetValAt(u32 index) const { return static_cast<u8*>(mp_Data) + index * mu32_ElemSize; }
  void* p_GetPointerAt(u32 index) const { return *static_cast<void**>(p_GetValAt(index)); }
  void* p_GetArray() const { return mp_Data; }
  void IncCount() { ++mu32_Count; }
  void DecCount() { --mu32_Count; }
  u32 b_IsEmpty() const { return mu32_Count == 0; }
  void Clear() { mu32_Count = 0; }
  void SetCount(u32 n) { mu32_Count = n; }
  u32 u32_GetCount() const { return mu32_Count; }
  u32 u32_GetCapacity() const { return mu32_Capacity; }
  u32 u32_GetElemSize() const { return mu32_ElemSize; }
  u32 u32_GetStep() const { return mu32_Step; }

 protected:
  // Makes room for one more element, growing the capacity by the step.
  // Returns 0 when the storage cannot grow.
  u32 b_GrowForOne();
  // The same for an element about to be stored: when it lies among the
  // elements and the storage moves, it is pointed at its new address.
  u32 b_GrowForOne(const void*& element);
  // Reallocates the storage to `capacity` elements; 0 (nothing changed) when
  // that fails or the byte size does not fit 32 bits.
  u32 b_SetCapacity(u32 capacity);

  void* mp_Data = nullptr;
  u32 mu32_ElemSize = 0;
  u32 mu32_Step = 0;
  u32 mu32_Count = 0;
  u32 mu32_Capacity = 0;
};
