// TOOsarray: a TOOarray of {u32 key, payload} elements kept sorted by key,
// searched by bisection.
//
// Keys compare as unsigned 32-bit integers, or, in float-key mode, as the
// 32-bit floats their bits hold (unordered floats compare equal). Outside
// fast mode the elements are sorted by ascending key and a key occurs at most
// once. Fast mode appends without searching (duplicates are kept); switching
// it off sorts. Lookups always assume sorted elements.
//
// An element is 4 + payload size bytes and the payload starts 4 bytes into
// it, so a payload is only 4-byte aligned: copy pointer-sized or 8-byte
// payloads with memcpy instead of dereferencing them in place.
#pragma once

#include "base/containers/too_array.h"
#include "platform/sys/types.h"

class TOOsarray : public TOOarray {
 public:
  TOOsarray() = default;

  u32 b_Create(u32 payloadSize, u32 step, u32 allocNow) { return TOOarray::b_Create(payloadSize + 4, step, allocNow); }

  // 1 with the element's address when the key is present; else 0 with the
  // address where it would be inserted (the first element with a greater
  // key, or one past the end).
  u32 b_Find(u32 key, void** position) const;
  // The payload of the element with that key (and its index when `index` is
  // not null); null and kTOO_BadIndex when absent.
  void* p_Find(u32 key, u32* index) const;
  // Adds or replaces; returns the payload address, null when the array
  // cannot grow. A null payload leaves the payload bytes as they are.
  void* p_Add(u32 key, const void* payload);
  // Removes the element with that key, keeping the order.
  void Remove(u32 key);
  // Sorts by key with the run-time quick sort (equal keys in no set order).
  void Sort();
  // Switching fast mode off sorts first.
  void SetFastMode(u32 on);
  u32 b_IsFastMode() const { return mu32_FastMode; }
  // Float-key mode: keys compare as floats. Set it before the array is
  // filled, or Sort after.
  void SetFloatKeys(u32 on) { mu32_FloatKeys = on ? 1 : 0; }
  u32 b_HasFloatKeys() const { return mu32_FloatKeys; }

  u32 u32_GetKeyAt(u32 index) const;
  void* p_GetValAt(u32 index) const { return static_cast<u8*>(TOOarray::p_GetValAt(index)) + 4; }
  // The address of the whole element (key first).
  void* p_GetElemAt(u32 index) const { return TOOarray::p_GetValAt(index); }

 private:
  // Index of the element at `element` (an address inside the storage).
  u32 u32_IndexOf(const void* element) const;

  u32 mu32_FastMode = 0;
  u32 mu32_FloatKeys = 0;
};
