// The library's byte string (`WispBasicString`): reference counted and copied
// on write. Copies share one representation; an operation that changes the
// text first makes the representation its own when others share it, so a
// representation whose count is above 1 is never written.
//
// Object: heap (null: the default heap), representation (null for a string
// that has never had storage), tag ("Wisp::WispBasicString"). The
// representation is one block (kind 1, the string's tag): reference count
// (changed by atomic increments and decrements), length, capacity (bytes for
// characters, one spare byte included where the operation gives one), data
// pointer, then the characters. The characters are zero-terminated only by
// CStr.
//
// Comparisons read bytes as signed 8-bit values; a string that is a prefix
// of another sorts first.
//
// When no memory is left an operation that needs a block answers false and
// leaves the string as it was (current error OutOfMemory).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>

#include "platform/sys/types.h"

namespace Wisp {

class Allocator;

class WispBasicString {
 public:
  static constexpr bool kBitwiseRelocatable = true;  // the representation moves with its pointer
  static constexpr const char* kTag = "Wisp::WispBasicString";

  struct Representation {
    std::atomic<i32> i32_Count;
    u32 u32_Length;
    u32 u32_Capacity;
    char* pz_Data;  // the characters, right after this header
  };

  explicit WispBasicString(Allocator* heap = nullptr) : mp_Heap(heap) {}
  // The text's bytes (a null or empty text gives a string without storage);
  // the capacity is the length.
  WispBasicString(const char* text, Allocator* heap = nullptr);
  // `count` bytes.
  WispBasicString(const char* bytes, u32 count, Allocator* heap = nullptr);
  // One character: length 1, capacity 2.
  explicit WispBasicString(char c, Allocator* heap = nullptr);
  // Shares the other's representation (count + 1), same heap.
  WispBasicString(const WispBasicString& other);
  WispBasicString(WispBasicString&& other) noexcept;
  WispBasicString& operator=(const WispBasicString& other) {
    Assign(other);
    return *this;
  }
  WispBasicString& operator=(WispBasicString&& other) noexcept;
  WispBasicString& operator=(const char* text) {
    AssignText(text);
    return *this;
  }
  ~WispBasicString() { Release(); }

  // Shares the other's representation and releases its own; nothing when
  // both are the same.
  void Assign(const WispBasicString& other);
  // Without storage: a representation of exactly the length; with a
  // capacity below the length: a new one of capacity length + 1; else the
  // representation made unique at the same capacity. Then the characters
  // are copied and the length set. A null text counts as empty.
  bool AssignText(const char* text);
  bool AssignBytes(const char* bytes, u32 count);
  // A new representation (count 1) of `length` fill bytes, capacity length +
  // 1; a length of 0 allocates nothing.
  bool Allocate(u32 length, char fill);
  // Without storage: Allocate. Length 0: the string becomes empty (its
  // representation released). The same length with the capacity equal to
  // it: nothing. Otherwise a new representation of the new length (capacity
  // + 1): the old characters up to the smaller length, the fill beyond.
  bool Resize(u32 length, char fill);
  // When the representation is shared or `extra` is not 0: a new unique one
  // of capacity length + extra + 1 with the characters copied.
  bool Reserve(u32 extra);
  // A private copy of the characters (same capacity) when shared.
  bool MakeUnique();
  // Without storage: capacity n, length 0; a capacity below n: Reserve(n -
  // length).
  bool EnsureCapacity(u32 n);
  // Count 0: nothing; else Reserve(count) and the bytes copied to the end (a
  // source inside the string's own characters is found again in the new
  // block).
  bool Append(const char* bytes, u32 count);
  bool Append(const char* text);
  bool Append(const WispBasicString& other);
  // The characters followed by a zero byte: without storage a block of
  // length 0 and capacity 2; when length = capacity the representation
  // grows to capacity length + 1; a shared representation is made unique
  // before its terminator is written (unless it already holds one).
  // Never null (an empty text when no memory is left).
  const char* CStr();
  // Formats with the library's formatter (format.h): measures the output,
  // makes room for the larger of the measured size (and its terminator) and
  // the capacity, formats into the characters; length := measured size.
  bool Format(const char* format, ...);
  bool FormatV(const char* format, va_list args);

  // The bytes [begin, end) as a new string (clamped to the length).
  WispBasicString Substring(u32 begin, u32 end) const;
  // `count` bytes from `start`, the count clamped to the length.
  WispBasicString SubstringCount(u32 start, u32 count) const;
  // The first occurrence in [start, length); -1 when none, when start is not
  // below the length, or without storage.
  i32 FindChar(char c, u32 start = 0) const;
  // The last occurrence among positions length - 1 down to start + 1 (start
  // itself is not examined; -1 examines them all); -1 when none or without
  // storage.
  i32 FindLastChar(char c, i32 start = -1) const;
  // 0 when neither has storage, or both hold equal bytes and lengths; 1
  // otherwise (a string without storage differs from any with storage).
  u32 Differs(const WispBasicString& other) const;
  // The comparison below is negative; a string without storage is less than
  // one with storage.
  bool Less(const WispBasicString& other) const;
  // -1, 0 or 1 by signed bytes then length; without and with case.
  i32 Compare(const WispBasicString& other) const;
  i32 CompareNoCase(const WispBasicString& other) const;

  // Count - 1, the block freed (kind 4) at 0; the string has no storage.
  void Release();

  u32 Length() const { return mp_Rep != nullptr ? mp_Rep->u32_Length : 0; }
  u32 Capacity() const { return mp_Rep != nullptr ? mp_Rep->u32_Capacity : 0; }
  bool HasStorage() const { return mp_Rep != nullptr; }
  bool IsEmpty() const { return Length() == 0; }
  // The characters (not terminated), null without storage.
  const char* Data() const { return mp_Rep != nullptr ? mp_Rep->pz_Data : nullptr; }
  char operator[](u32 i) const { return mp_Rep->pz_Data[i]; }
  i32 RefCount() const { return mp_Rep != nullptr ? mp_Rep->i32_Count.load(std::memory_order_acquire) : 0; }
  const Representation* GetRepresentation() const { return mp_Rep; }
  Allocator* GetHeap() const { return mp_Heap; }
  const char* GetTag() const { return mpz_Tag; }

 private:
  // A representation of `capacity` bytes holding `length` characters (not
  // written), count 1; null when no memory is left.
  Representation* NewRepresentation(u32 length, u32 capacity) const;
  static void Unref(Representation* rep);
  bool IsShared() const { return mp_Rep != nullptr && mp_Rep->i32_Count.load(std::memory_order_acquire) > 1; }
  // Puts `rep` in place of the representation, releasing the old one.
  void Replace(Representation* rep);
  // A unique representation of the capacity holding the current characters.
  bool Reallocate(u32 capacity);

  Allocator* mp_Heap;
  Representation* mp_Rep = nullptr;
  const char* mpz_Tag = kTag;
};

// -1, 0 or 1: bytes as signed 8-bit values over the common length, then the
// shorter first; strings without storage read as empty.
i32 CompareStrings(const WispBasicString& a, const WispBasicString& b);

struct StringLess {
  bool operator()(const WispBasicString& a, const WispBasicString& b) const { return a.Less(b); }
};

inline bool operator==(const WispBasicString& a, const WispBasicString& b) { return a.Differs(b) == 0; }
inline bool operator!=(const WispBasicString& a, const WispBasicString& b) { return a.Differs(b) != 0; }
inline bool operator<(const WispBasicString& a, const WispBasicString& b) { return a.Less(b); }

// A copy of the left part followed by the right part.
WispBasicString operator+(const WispBasicString& a, const char* b);
WispBasicString operator+(const char* a, const WispBasicString& b);
WispBasicString operator+(const WispBasicString& a, const WispBasicString& b);
WispBasicString Concat(const WispBasicString& a, const char* bytes, u32 count);

}  // namespace Wisp
